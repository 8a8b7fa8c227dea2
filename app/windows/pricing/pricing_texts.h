// The captions, hints and messages of the price list, the quotation and
// their marking windows.
#pragma once

#include <string_view>

namespace app::pricing_texts {

using T = std::u16string_view;

// Each inline constexpr view is one object for the whole program and points at a literal, so it
// can be kept for the length of the run without a copy. The windows take UTF-16 text; the reports
// at the end of the list take narrow text.
inline constexpr T kFinish = u"Befejezés";
inline constexpr T kFinishHint = u"Befejezés !";
inline constexpr T kMake = u"Elkészít";
inline constexpr T kAttention = u"Figyelem:";
inline constexpr T kStoredProducts = u"Tárolt termékek / szolgáltatások száma";

// The marking windows.
inline constexpr T kForm72Caption = u"Termék / szolgáltatás megjelölése árlistára kerülés miatt:";
// Differs from the caption above it only in the document it names, the quotation instead of the
// price list. The mark in the table is the same "X" for both, so the caption is what tells the
// user which one the marking is for.
inline constexpr T kForm74Caption = u"Termék / szolgáltatás megjelölése árajánlatra kerülés miatt:";
inline constexpr T kToggle = u"Megjelöl / Visszav.";
inline constexpr T kToggleHint = u"Adatrekord megjelőlése árlistára !";
// The bar splits the hint in the VCL manner: the short hint stands before it, the long one after
// it. A text without a bar serves as both.
inline constexpr T kMarkGridHint = u"Dupla klikk: Megjelöl|Dupla klikk: Adatrekord megjelölése árlistára !";
inline constexpr T kFilterHint = u"Szűrés|Megjelenítendő adatrekordok körének szűrése !";

// Grid titles. The report headings further down name some of the same fields, but with a colon and
// as narrow text, so the two sets cannot stand in for each other.
inline constexpr T kColProductFlag = u"Term. / Szolg.";
inline constexpr T kColArticle = u"Cikkszám";
inline constexpr T kColCode = u"Kódszám";
inline constexpr T kColName = u"Megnevezés";
inline constexpr T kColType = u"Típus";
inline constexpr T kColUnit = u"Menny. egység";
inline constexpr T kColVat = u"ÁFA - %";
inline constexpr T kColOtherA = u"Egyéb - A";
inline constexpr T kColOtherB = u"Egyéb - B";
inline constexpr T kColPrice1 = u"Ár - 1";
inline constexpr T kColPrice2 = u"Ár - 2";
inline constexpr T kColPrice3 = u"Ár - 3";
inline constexpr T kColCalcDate = u"Kalk. dátuma";

// The price-list dialog.
inline constexpr T kForm70Caption = u"Termék / szolgáltatás árjegyzék készítése:";
inline constexpr T kPriceListHint = u"Árjegyzék elkészítése !";
// The blanks around a group's caption are part of the text and keep the words clear of the frame
// line.
inline constexpr T kLayoutGroup = u" Típus ";
inline constexpr T kSimple = u"Egyszerű";
inline constexpr T kExtended = u"Bővített";
inline constexpr T kRangeGroup = u" Tételek ";
inline constexpr T kProducts = u"Termékek";
inline constexpr T kServices = u"Szolgáltatások";
inline constexpr T kAll = u"Mind";
inline constexpr T kSelected = u"Kiválasztott";
inline constexpr T kPricesGroup = u" Árak ";
// The leading blank makes these different strings from kColPrice1 to kColPrice3, which matters
// wherever a caption is compared.
inline constexpr T kPrice1 = u" Ár - 1";
inline constexpr T kPrice2 = u" Ár - 2";
inline constexpr T kPrice3 = u" Ár - 3";
inline constexpr T kVat = u"ÁFA - %";
inline constexpr T kCommentAboveGroup = u" Megjegyzés a lista előtt ";
inline constexpr T kCommentBelowGroup = u" Megjegyzés a lista után";
inline constexpr T kValidityGroup = u" Érvényesség ";
// In a VCL edit mask each 9 takes an optional digit, the 1 after the first semicolon keeps the
// dots in the edit's text, and the last part is the character shown in unfilled places.
inline constexpr T kValidityMask = u"9999.99.99;1;_";
// An untouched edit with this mask holds four blanks, a dot, two blanks, a dot and two blanks;
// with the outer blanks trimmed, a dot, two blanks and a dot remain. Change it together with the
// mask.
inline constexpr T kUntouchedDate = u".  .";
inline constexpr T kNoValidityDate = u"Nincs megadva az érvényesség dátuma !";
inline constexpr T kNothingToList = u"Nincs listázhtaó termék / szolgáltatás adatrekord !";

// The quotation dialog.
inline constexpr T kForm73Caption = u"Árajánlat készítése:";
inline constexpr T kQuotationHint = u"Árajánlat elkészítése !";
inline constexpr T kIssuerTitle = u"Árajánlatot adja:";
inline constexpr T kRecipientTitle = u"Árajánlatot kapja:";
inline constexpr T kCommentBefore = u"Megjegyzés az ajánlat előtt:";
inline constexpr T kCommentAfter = u"Megjegyzés az ajánlat után:";
inline constexpr T kValidUntil = u"Az ajánlat érévényes:";
inline constexpr T kTier1 = u"Ár-1";
inline constexpr T kTier2 = u"Ár-2";
inline constexpr T kTier3 = u"Ár-3";
inline constexpr T kNothingMarked = u"Nincs árajánlatra megjelölt termék !";

// Both reports.
inline constexpr std::string_view kValidPrefix = "Érvényes: ";
// Narrow text is measured in bytes. In UTF-8 this title has nine letters but a size() of 11, as Á
// and É take two bytes each, so size() does not give a printed width.
inline constexpr std::string_view kPriceListTitle = "ÁRJEGYZÉK";
inline constexpr std::string_view kQuotationTitle = "ÁRAJÁNLAT";
inline constexpr std::string_view kHeadArticle = "Cikkszám:";
inline constexpr std::string_view kHeadName = "Megnevezés:";
inline constexpr std::string_view kHeadUnit = "Menny. egys.:";
inline constexpr std::string_view kHeadVat = "ÁFA - %:";
inline constexpr std::string_view kHeadPrice1 = "Ár - 1:";
inline constexpr std::string_view kHeadPrice2 = "Ár - 2:";
inline constexpr std::string_view kHeadPrice3 = "Ár - 3:";
inline constexpr std::string_view kHeadPrice = "Ár";
inline constexpr std::string_view kHeadOtherA = "Egyéb - A";
inline constexpr std::string_view kHeadOtherB = "Egyéb - B";
inline constexpr std::string_view kFooterProgram = "Termék / Szolgáltatás Quendaril Program";
// Starts with the dot because the page number goes in front: 3 gives "3. oldal".
inline constexpr std::string_view kPageSuffix = ". oldal";
inline constexpr std::string_view kIssuerHead = "Ajánlatot adja:";
inline constexpr std::string_view kRecipientHead = "Címzett:";
inline constexpr std::string_view kNetTotal = "Nettó végösszeg:";
inline constexpr std::string_view kVatTotal = "ÁFA végösszeg:";
// The amount to pay, net and VAT totals together: 1000 and 270 make 1270.
inline constexpr std::string_view kGrossTotal = "Fizetendő bruttó végösszeg:";

}  // namespace app::pricing_texts
