// Basic types of the UI layer: the sender base class, events, colours,
// alignments, cursors and the text conversions between our UTF-16 strings
// and Qt's.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plat::ui {

// Base of every object that can be the sender of an event.
class TObject {
 public:
  virtual ~TObject() = default;
};

// A list of a control (combo items, memo lines) reached outside its range.
class EListIndexError : public std::out_of_range {
 public:
  explicit EListIndexError(int index)
      : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
// Key is the typed character (13 for Enter); a handler that sets it to 0
// swallows the key.
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;

// Colours: 0x00BBGGRR, or a system colour (high byte 0x80, low byte the
// system colour index).
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clInactiveCaption = 0x80000003;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clInfoBk = 0x80000018;

// The colour drawn for a TColor; system colours get the classic desktop
// scheme's values.
QColor ToQColor(TColor color);

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using enum TAlign;

// The sides of its parent a control keeps its distance to when the parent
// is resized: left and top keep the place; right (or bottom) too keeps the
// right edge's distance, stretching the control when left is set as well,
// else moving it.
enum TAnchorKind : unsigned { akLeft = 1u << 0, akTop = 1u << 1, akRight = 1u << 2, akBottom = 1u << 3 };
using TAnchors = unsigned;

enum class TCursor { crDefault, crHourGlass, crHandPoint };
using enum TCursor;

// Text conversions at the border to Qt.
QString ToQ(std::u16string_view text);
std::u16string FromQ(const QString& text);
// UTF-8 (exception texts) to UTF-16; invalid bytes become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// Hints are "short|long": the tooltip shows the short part, the status bar
// the long part; a hint without '|' is both.
std::u16string GetShortHint(std::u16string_view hint);
std::u16string GetLongHint(std::u16string_view hint);

}  // namespace plat::ui
