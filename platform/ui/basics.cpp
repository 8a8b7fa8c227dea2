/*
 * Turns colour numbers into QColor, carries text between UTF-16 and QString, and splits hints at
 * their first bar, without keeping any state.
 */
#include "platform/ui/basics.h"

namespace plat::ui {

namespace {

// The classic desktop scheme for the system colours the application uses.
QColor SystemColor(uint32_t index) {
  switch (index) {
    case 3: return QColor(0xBF, 0xCD, 0xDB);   // inactive caption
    case 5: return QColor(0xFF, 0xFF, 0xFF);   // window
    case 8: return QColor(0x00, 0x00, 0x00);   // window text
    case 15: return QColor(0xF0, 0xF0, 0xF0);  // button face
    case 24: return QColor(0xFF, 0xFF, 0xE1);  // info background
    default: return QColor(0x80, 0x80, 0x80);
  }
}

}  // namespace

QColor ToQColor(TColor color) {
  // Just the exact high byte 0x80 selects the system table: 0x8000000F has low byte 15 and gives
  // F0F0F0. In other values the lowest byte is red, so 0x0000FF is pure red.
  if ((color & 0xFF000000u) == 0x80000000u) return SystemColor(color & 0xFFu);
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QString ToQ(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string FromQ(const QString& text) { return text.toStdU16String(); }

std::u16string FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

std::u16string GetShortHint(std::u16string_view hint) {
  // Without a bar find returns npos, and substr then takes the whole hint. "Open|Open a file"
  // gives "Open".
  return std::u16string(hint.substr(0, hint.find(u'|')));
}

std::u16string GetLongHint(std::u16string_view hint) {
  const auto bar = hint.find(u'|');
  if (bar == std::u16string_view::npos) return std::u16string(hint);
  return std::u16string(hint.substr(bar + 1));
}

}  // namespace plat::ui
