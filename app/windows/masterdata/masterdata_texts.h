// The Hungarian captions, labels, hints and messages of the master-data
// entry windows and the type and unit list windows, verbatim as the user
// sees them.
#pragma once

#include <string_view>

namespace app::masterdata_texts {

using T = std::u16string_view;

// Keeps the user-visible texts as compile-time views of char16_t literals, which live as long as
// the program, so descriptors can hold them without copying. Windows pass them on as captions,
// labels, hints and message texts. Messages that end in a question mark are worded for a Yes/No
// box, the others for a plain OK box. The texts contain letters such as ő and ű, so the compiler
// must read the source in the encoding it is saved in.
inline constexpr T kCaptionAttention = u"Figyelem:";

// Window captions.
inline constexpr T kForm2Caption = u"Termék / szolgáltatás adatok felvétele:";
inline constexpr T kForm8Caption = u"Termék / szolgáltatás adatok módosítása:";
inline constexpr T kForm9Caption = u"Termék / szolgáltatás adatok törlése:";
// Form6 also uses its caption as the title of the message shown when a duplicate search fails, and
// Form2 does the same with its own.
inline constexpr T kForm6Caption = u"Anyag - Alkatrész adatok felvétele:";
inline constexpr T kForm10Caption = u"Anyag - Alkatrész adatok módosítása:";
inline constexpr T kForm11Caption = u"Anyag - Alkatrész adatok törlése:";
inline constexpr T kForm17Caption = u"Anyag - Alkatrész adatok áttekintése:";
inline constexpr T kForm12Caption = u"Egyéb önköltség összetevők karbantartása:";
inline constexpr T kForm14Caption = u"Jövedelem összetevők karbantartása:";
inline constexpr T kForm20Caption = u"Egyéb önköltség összetevők áttekintése:";
inline constexpr T kForm22Caption = u"Jövedelem összetevők áttekintése:";
inline constexpr T kForm4Caption = u"Termék / Szolgáltatás - Típus törzs:";
inline constexpr T kForm5Caption = u"Termék / Szolgáltatás - Menny. egység törzs:";
inline constexpr T kForm7Caption = u"Anyag / Alkatrész - Típus törzs:";
inline constexpr T kForm13Caption = u"Egyéb önköltség összetevő - Típus törzs:";
inline constexpr T kForm15Caption = u"Jövedelem összetevő - Típus törzs:";

// Count labels.
inline constexpr T kProductCount = u"Tárolt termékek száma";
// Shared by the list windows and the materials add window; only the products window has its own
// count text.
inline constexpr T kRecordCount = u"Tárolt rekordok száma";

// Field labels.
inline constexpr T kProductFlag = u"Term. / Szolg.:";
// The flag captions carry their own colon because they are set on the check box itself and not on
// a separate row label.
inline constexpr T kMaterialFlag = u"Anyag / Alkatr.:";
inline constexpr T kArticleNumber = u"Cikkszám";
inline constexpr T kCodeNumber = u"Kódszám";
// Used both as a row label in the add windows and as the grid column title in four of the five
// list windows.
inline constexpr T kType = u"Típus";
inline constexpr T kName = u"Megnevezés";
inline constexpr T kUnit = u"Menny. egység";
// The full form is the column title in the unit list, where 322 pixels are available; the short
// form above has to fit a row label of 114.
inline constexpr T kUnitLong = u"Mennyiség egység";
inline constexpr T kVat = u"ÁFA - %";
inline constexpr T kOtherA = u"Egyéb - A";
inline constexpr T kOtherB = u"Egyéb - B";
inline constexpr T kPrice1 = u"Ár - 1";
inline constexpr T kPrice2 = u"Ár - 2";
inline constexpr T kPrice3 = u"Ár - 3";
inline constexpr T kCalcDate = u"Kalk. dátuma";
inline constexpr T kDescription = u"Leírás";
inline constexpr T kUnitPrice = u"Egységár";
inline constexpr T kIdentifier = u"Azonosító";
inline constexpr T kAmount = u"Összeg";
inline constexpr T kPercent = u"Önköltség %-a:";
// The same words as the label above without the colon, so a change of wording belongs in both.
inline constexpr T kPercentColumn = u"Önköltség %-a";
inline constexpr T kOther = u"Egyéb";

// Buttons and their hints.
inline constexpr T kStore = u"Tárol";
// The kBeingEdited message quotes this caption and the one of the store button, so renaming either
// button means changing that message too.
inline constexpr T kDiscard = u"Elvet";
inline constexpr T kFinish = u"Befejezés";
inline constexpr T kEdit = u"Szerkeszt";
inline constexpr T kDelete = u"Töröl";
inline constexpr T kTypeButton = u"T";
inline constexpr T kStoreHint = u"Megadott adatok tárolása !";
inline constexpr T kDiscardHint = u"Megadott adatok elvetése !";
inline constexpr T kFinishHint = u"Befejezés !";
inline constexpr T kEditHint = u"Aktuális rekord módosítása !";
inline constexpr T kDeleteHint = u"Aktuális rekord törlése !";
// By the VCL hint convention, the part before the bar is the short pop-up hint and the part after
// it the long one; a bar inside the text itself would split it wrongly.
inline constexpr T kTypeHint = u"Típusok karbantartása|Típusok karbantartása !";

// Add windows.
inline constexpr T kArticleRequired = u"A cikkszám megadása kötelező !!!";
inline constexpr T kNameRequired = u"A megnevezés megadása kötelező !!!";
// The add windows check article, name and unit in this order and stop at the first empty one, so
// the user sees one of these messages at a time.
inline constexpr T kUnitRequired = u"A mennyiség egység megadása kötelező !!!";
// Says nothing about which search failed; the box title does, which is why the searches take a
// caption.
inline constexpr T kSearchError = u"Hiba történt !!!";
inline constexpr T kUnitSearchCaption = u"Mennyiség egység adatok keresése:";
// Title of the error box when looking up the type in its list fails. By then the master record is
// already posted, so the error concerns the list only.
inline constexpr T kTypeSearchCaption = u"Típus adatok keresése:";
inline constexpr T kProductNumberExists = u"Már szerepel ilyen cikkszámú termék / szolgáltatás az adatállományban !!!";
// Asked with Yes and No: Yes stores a second record of the same name, No goes back with the
// entries kept. The text therefore has to remain a question.
inline constexpr T kProductNameExists =
    u"Már szerepel ilyen nevű termék / szolgáltatás az adatállományban !   Biztosan folytatjuk ?";
// The materials counterparts of the two product messages; the descriptor hands over the pair, so
// the store code is the same for both windows.
inline constexpr T kMaterialNumberExists = u"Már szerepel ilyen cikkszámú Anyag - Alkatrész az adatállományban !!!";
inline constexpr T kMaterialNameExists =
    u"Már szerepel ilyen nevű Anyag - Alkatrész az adatállományban !   Biztosan folytatjuk ?";
// Appears for an empty price box as well as for a malformed one.
inline constexpr T kBadUnitPriceData = u"Hibás az egységár adat !!!";

// Modify windows.
inline constexpr T kNoArticle = u"Nincs megadva a cikkszám !!!";
// Differs in wording from kNameRequired, which the add windows show for the same empty field, so
// changing one leaves the other as it is.
inline constexpr T kNoName = u"Nincs megadva a megnevezés !!!";
inline constexpr T kNoUnit = u"Nincs megadva a mennyiség egység !!!";
inline constexpr T kArticleChanged = u"Megváltozott a cikkszám !  Biztosan tároljuk a módosításokat ?";
// Like the article text above, it asks whether to store the changes and so needs a Yes/No box.
inline constexpr T kNameChanged = u"Megváltozott a megnevezés !  Biztosan tároljuk a módosításokat ?";
// Names the store and discard buttons by their captions, which are typed out here and do not
// follow kStore and kDiscard.
inline constexpr T kBeingEdited = u"Az adatrekord szerkesztés alatt áll, előbb fejezze be azt (Tárol vagy Elvet) !!!";

// Component maintenance windows.
inline constexpr T kIdentifierRequired = u"Azonosító megadása kötelező !!!";
inline constexpr T kComponentNameRequired = u"Megnevezés megadása kötelező !!!";
inline constexpr T kComponentUnitRequired = u"Mennyiség egység megadása kötelező !!!";
inline constexpr T kOtherCostAddCaption = u"Egyéb önköltség összetevő adatok felvétele:";
inline constexpr T kIncomeAddCaption = u"Jövedelem összetevő adatok felvétele:";
inline constexpr T kIdentifierExists = u"Már szerepel ilyen azonosítójú összetevő az adatállományban !!!";
// A repeated name is put as a question and a repeated identifier as a plain statement, the same
// split as between name and article number in the add windows.
inline constexpr T kComponentNameExists =
    u"Már szerepel ilyen nevű összetevő az adatállományban !   Biztosan folytatjuk ?";
inline constexpr T kNothingToEdit = u"Nincs szerkeszthető adatrekord !!!";
inline constexpr T kAlreadyEditing = u"Az adatrekord már szerkesztés alatt áll !!!";
inline constexpr T kNothingToDelete = u"Nincs törölhető adatrekord !!!";
// The only one of the delete texts here that needs an answer; kNothingToDelete just informs.
inline constexpr T kDeleteComponent = u"Biztosan töröljük az összetevőt ?";
// Our own refusals of number texts that are not numbers.
inline constexpr T kBadAmountData = u"Hibás az összeg adat !!!";
inline constexpr T kBadPercentData = u"Hibás az önköltség százalék adat !!!";
// Our own refusal of an amount the nine-digit box cannot hold.
inline constexpr T kAmountTooLarge = u"Az összeg nem fér el a beviteli mezőben, itt nem szerkeszthető !!!";

}  // namespace app::masterdata_texts
