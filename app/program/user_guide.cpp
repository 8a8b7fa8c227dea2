/*
 * Lays out the built-in Hungarian guide as text items on pages and writes them to a PDF. The
 * paragraphs are walked once from top to bottom with a running height in millimetres; each is
 * wrapped with Qt font metrics, placed line by line and moved to a new page when it would pass the
 * bottom edge. Because of those metrics a QGuiApplication must exist before the pages are made,
 * not just before they are written. The start-up path writes the file only if it is absent and
 * swallows a failure, while the direct write lets the exception through.
 */
#include "app/program/user_guide.h"

#include <QFontMetricsF>
#include <QString>

#include "app/windows/maintenance/program_commands.h"
#include "platform/report/qt/page_output.h"

namespace app {

namespace {

constexpr double kLeft = 20;       // mm
constexpr double kTop = 20;
constexpr double kWidth = 170;
// The lowest edge a line may reach, measured from the top of the page. With A4's 297 mm this
// leaves 20 mm below, as kLeft and kWidth leave 20 mm at the right of its 210 mm.
constexpr double kBottom = 277;
constexpr double kLineHeight = 5.2;
constexpr double kHeadingHeight = 9;
// Turns font sizes in points into millimetres: 10.5 points are about 3.7 mm.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Splits a paragraph into lines that fit the text width in the font.
std::vector<QString> Wrap(const QString& paragraph, const plat::report::TReportFont& font) {
  QFont qfont(QString::fromStdString(font.Name));
  qfont.setPointSizeF(font.Size);
  qfont.setBold(font.Bold);
  const QFontMetricsF metrics(qfont);
  // Metrics are in pixels of a 96 dpi device; the width in mm at 96 dpi.
  const double room = kWidth / 25.4 * 96.0 * 0.97;
  std::vector<QString> lines;
  QString line;
  // Skipping empty parts makes several spaces in a row count as one.
  for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // The room is about 623 pixels. A word that alone is wider gets a line to itself and is not
    // split; the test for an empty line keeps an empty entry from being pushed before it.
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  // The last line has not been pushed by the loop. A paragraph without words yields no lines at
  // all.
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

}  // namespace

const std::vector<std::u16string>& UserGuideText() {
  // Built once, on the first call, so the returned reference stays valid. Adjacent literals join
  // into one paragraph and the comma ends it; a lost comma would silently merge two paragraphs.
  static const std::vector<std::u16string> text = {
      u"# Quendaril – rövid felhasználói leírás",
      u"A program termékek és szolgáltatások árának kalkulálására szolgál. Az adatok a program könyvtárában, "
      u"az adatállományokban tárolódnak; egy adatkönyvtáron egyszerre több munkahely is dolgozhat.",
      u"A menüpontok fölé állva az állapotsorban rövid súgó olvasható. Az adatbeviteli ablakokban az Enter "
      u"billentyű a következő mezőre lép. A számokat tizedesvesszővel kell megadni (például 4500,5); "
      u"a mezőbe kattintva a beírás az első helyen kezdődik.",
      u"# 1. Törzsadatok",
      u"Az Adatbázis karbantartás > Törzsadatok menüben vehetők fel a termékek és szolgáltatások, az anyagok "
      u"és alkatrészek, az egyéb önköltség összetevők és a jövedelem összetevők. A típus- és mennyiségegység-"
      u"listák a Típus és a Mennyiség egység menüpontokban bővíthetők.",
      u"Felvételkor a színes hátterű mezők kitöltése kötelező. A Tárol gomb menti az adatokat, az Elvet gomb "
      u"törli a beírtakat. Módosítás és törlés a Módosítás és a Törlés menüpontok ablakaiban történik.",
      u"A jövedelem összetevő vagy mennyiségegységre vetített összeg, vagy az önköltség százaléka.",
      u"# 2. Kalkuláció",
      u"Az Adatbázis karbantartás > Kalkuláció > Kalkuláció ablakban előbb ki kell választani a terméket "
      u"(keresés cikkszám, kódszám vagy megnevezés szerint, majd dupla kattintás a sorra).",
      u"A Hozzáad gombokkal adható a kalkulációhoz felhasznált anyag, egyéb költség és jövedelem összetevő. "
      u"A sorablakban a felhasznált mennyiséget kell megadni; az érték a mező elhagyásakor számítódik.",
      u"Az ablak jobb oldalán látható az anyagköltség, az egyéb költség, az önköltség és a jövedelem összege, "
      u"valamint a három ár. Az Ár-2 és az Ár-3 az előző árból képezhető: előjel és százalék választásával "
      u"vagy összeg beírásával. A Tárol gomb elmenti a kalkulációt, és beírja az árakat a termékhez.",
      u"A tárolt kalkuláció a Módosítás menüpontban módosítható, a Törlés menüpontban törölhető.",
      u"# 3. Újrakalkulálás",
      u"Ha az anyagok, egyéb költségek vagy jövedelem összetevők ára megváltozik, az Újra kalkulálás ablak "
      u"Végrehajt gombja minden tárolt kalkulációt az új árakkal számol újra. Az ablak mutatja a feldolgozott "
      u"kalkulációk számát és a költségek, valamint az Ár-1 változásának összegét.",
      u"# 4. Árjegyzék",
      u"Az Árjegyzék ablakban választható, hogy minden termék vagy csak a megjelöltek kerüljenek a listára, "
      u"és mely árak jelenjenek meg. Az Elkészít gomb megjeleníti a nyomtatási képet, amelyből nyomtatni "
      u"vagy PDF állományba menteni lehet.",
      u"# 5. Árajánlat",
      u"Az Árajánlat ablakban meg kell adni a kibocsátó és a címzett adatait, a megjegyzést, az érvényességet "
      u"és az árszintet. Az Elkészít gomb után a megjelölő ablakban kell kiválasztani az ajánlatba kerülő "
      u"termékeket. Az ajánlat a nettó, az ÁFA és a bruttó végösszeget fillérre kerekítve tartalmazza.",
      u"# 6. Határidő napló",
      u"A Határidő napló > Karbantartás ablakban a naptárban kiválasztott napra vehetők fel bejegyzések "
      u"időponttal, szöveggel és leírással. Az OK gomb elintézettként jelöli meg a bejegyzést.",
      u"A program indításakor a főablak felett megjelennek a mai napra szóló, el nem végzett feladatok. "
      u"Az Aktuális határidők menüben a heti, havi, éves és a lejárt feladatok is listázhatók.",
      u"# 7. Mentés és visszaállítás",
      u"Az Archiválás menüben az adatállományokról zip mentés készíthető a választott helyre, és egy korábbi "
      u"mentés visszaállítható. Minden mentés és visszaállítás bekerül a mentési naplóba, amely szintén ebben "
      u"a menüben tekinthető meg. Visszaállítás előtt érdemes friss mentést készíteni.",
      u"Az Újraindexelés és a Helyreállítás menüpont az adatállományok indexeit építi újra, illetve a sérült "
      u"állományokat javítja; ezek futása alatt más munkahely ne dolgozzon az adatokkal.",
  };
  return text;
}

plat::report::TPageModel UserGuidePages() {
  plat::report::TPageModel model;
  // The first page is made up front because items go to Pages.back().
  model.Pages.emplace_back();
  double y = kTop;
  for (const std::u16string& paragraph : UserGuideText()) {
    const bool heading = paragraph.starts_with(u"# ");
    plat::report::TReportFont font;
    font.Size = heading ? 14 : 10.5;
    font.Bold = heading;
    const QString text = QString::fromStdU16String(heading ? paragraph.substr(2) : paragraph);
    const std::vector<QString> lines = Wrap(text, font);
    const double line_height = heading ? kHeadingHeight : kLineHeight;
    // A heading keeps at least two lines of its text with it.
    const double needed = line_height * static_cast<double>(lines.size()) + (heading ? 2 * kLineHeight : 0);
    // A block moves to a new page whole. A one-line heading needs 9 + 10.4 = 19.4 mm, so it starts
    // no lower than 257.6. The minimum caps the need at 257 mm: a longer paragraph at the top of a
    // page then does not leave that page empty.
    if (y + std::min(needed, kBottom - kTop) > kBottom) {
      model.Pages.emplace_back();
      y = kTop;
    }
    for (const QString& line : lines) {
      // Reached by a paragraph taller than a page, which is broken between lines.
      if (y + line_height > kBottom) {
        model.Pages.emplace_back();
        y = kTop;
      }
      plat::report::TPageItem item;
      item.Kind = plat::report::TPageItemKind::Text;
      // The box height is the font size in millimetres plus 30 percent: about 4.8 mm for body text
      // and 6.4 mm for a heading, both below their line heights, so boxes do not overlap.
      item.Box = plat::report::TRectMM{kLeft, y, kWidth, font.Size / kPointsPerMm * 1.3};
      item.Text = line.toStdString();
      item.Font = font;
      model.Pages.back().Items.push_back(item);
      y += line_height;
    }
    // The gap after the block: 1 mm ties a heading to its text, about 3.1 mm parts paragraphs.
    y += heading ? 1 : kLineHeight * 0.6;
  }
  return model;
}

void WriteUserGuide(const std::filesystem::path& dir) {
  // The same constant names the file EnsureUserGuide looks for; the two must agree, or the guide
  // would be written again at each start.
  const std::filesystem::path path = dir / std::string(kManualFile);
  plat::report::qt::WritePdf(UserGuidePages(), QString::fromStdString(path.string()),
                             QStringLiteral("Quendaril – felhasználói leírás"));
}

void EnsureUserGuide(const std::filesystem::path& dir) {
  std::error_code error;
  // A check that fails counts like a file that is there: nothing is written when the state of the
  // directory is unknown.
  if (std::filesystem::exists(dir / std::string(kManualFile), error) || error) return;
  try {
    WriteUserGuide(dir);
  } catch (const std::exception&) {
    // Left to the help command's message.
  }
}

}  // namespace app
