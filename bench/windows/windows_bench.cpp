// Opens and closes every window the main menu reaches (dialogs, overviews,
// statistics, report previews), the line windows of the calculation and
// the file dialog of "Mentés PDF-be...", offscreen on a screen of 1366 x 768
// over a small data directory. A window counts from the command until it
// is shown, painted and closed again. Prints the median of kRuns openings
// per window, one line `ms <window>: <n>`. With QUENDARIL_SHOTS naming a
// directory, the first showing of each window is saved there as PNG.
// Names given as arguments measure only those windows (for profiling).
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/program/program_windows.h"
#include "app/windows/calculation/calculation_windows.h"
#include "app/windows/calculation/line_form.h"
#include "app/windows/main/main_form.h"
#include "app/windows/main/main_menu_items.h"
#include "engine/components/engine_interface.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "platform/ui/test_hooks.h"

namespace {

using plat::ui::Application;
using vaz::components::TVazTable;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

std::string g_window;      // the window being measured
std::set<std::string> g_shot;  // windows saved already
std::set<std::string> g_only;  // the windows to measure; empty: all

// Paints the window as the screen would and, when asked, saves the picture.
void Settle(QWidget* widget) {
  QCoreApplication::processEvents();
  const QImage image = widget->window()->grab().toImage();
  const char* dir = std::getenv("QUENDARIL_SHOTS");
  if (dir == nullptr || !g_shot.insert(g_window).second) return;
  const std::string path = std::string(dir) + "/" + g_window;
  image.save(QString::fromStdString(path + ".png"));
  // A window that scrolls is also saved scrolled to its end, to show what
  // lies below the fold is reached.
  auto* scroll = widget->window()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  if (scroll == nullptr || scroll->verticalScrollBar()->maximum() == 0) return;
  const int top = scroll->verticalScrollBar()->value();
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  widget->window()->grab().save(QString::fromStdString(path + ".end.png"));
  scroll->verticalScrollBar()->setValue(top);
}

void Row(TVazTable& table, const std::vector<std::pair<const char*, std::string>>& fields) {
  table.Append();
  for (const auto& [field, value] : fields) table.FieldByName(field)->SetAsString(value);
  table.Post();
}

// One record in every table a menu guard looks at, with the list entries
// and the lines of a stored calculation the entry windows would have made.
void FillData() {
  app::TDataModule2& m = *app::DataModule2;
  const QDate today = QDate::currentDate();
  const std::string date = plat::os::Utf16ToUtf8(
      app::DateText(plat::dataset::EncodeDate(today.year(), today.month(), today.day())));
  for (const char* unit : {"db", "m2", "óra"}) Row(*m.tbl_T_Term_Me, {{"MEEGYS", unit}});
  Row(*m.tbl_T_Term_Tip, {{"TIP", "Bútor"}});
  Row(*m.tbl_T_Anyag_Tip, {{"TIP", "Faanyag"}});
  Row(*m.tbl_E_Onkolts_Tip, {{"TIP", "Fuvar"}});
  Row(*m.tbl_Jov_ossz_tip, {{"TIP", "Árrés"}});
  Row(*m.tbl_T_Termek, {{"TPSZ", "True"}, {"CIKKSZ", "P1"}, {"MEGNEV", "Asztal"}, {"MEEGYS", "db"}, {"TIP", "Bútor"},
                        {"AFASZ", "27"}, {"ARA", "12345,5"}, {"ARB", "13580,05"}, {"ARC", "14814,6"},
                        {"KALKDAT", date}});
  Row(*m.tbl_Anyag_Alk, {{"APA", "True"}, {"CIKKSZ", "A1"}, {"MEGNEV", "Lap"}, {"TIP", "Faanyag"},
                         {"MEEGYS", "m2"}, {"EGYSAR", "3,33"}});
  Row(*m.tbl_E_Onkolts, {{"AZON", "E1"}, {"MEGNEV", "Szállítás"}, {"TIP", "Fuvar"}, {"MEEGYS", "óra"},
                         {"EGYSAR", "4500"}});
  Row(*m.tbl_Jov_ossz, {{"AZON", "J1"}, {"MEGNEV", "Haszon"}, {"TIP", "Árrés"}, {"X_MEEGYS", "False"},
                        {"X_ONKSZAZ", "True"}, {"ONKSZAZ", "20"}});
  Row(*m.tbl_Kalk, {{"TCIKKSZ", "P1"}, {"TMEGNEV", "Asztal"}, {"TTIP", "Bútor"}, {"TMEEGYS", "db"},
                    {"KALKDAT", date}, {"OANYAGALK", "6,66"}, {"OEGYEBK", "4500"}, {"OSSZKOLTS", "4506,66"},
                    {"OJOVOSSZ", "901,33"}, {"ARA", "5407,99"}, {"ARB", "5948,79"}, {"ARC", "6489,59"}});
  Row(*m.tbl_Kalk_Anyag_Alk, {{"T_CIKKSZ", "P1"}, {"T_MEGNEV", "Asztal"}, {"K_CIKKSZ", "A1"}, {"K_MEGNEV", "Lap"},
                              {"K_MEEGYS", "m2"}, {"K_EGYSAR", "3,33"}, {"K_FH_MENNY", "2"}, {"K_FH_ERT", "6,66"}});
  Row(*m.tbl_Kalk_E_Onk, {{"T_CIKKSZ", "P1"}, {"T_MEGNEV", "Asztal"}, {"K_AZON", "E1"}, {"K_MEGNEV", "Szállítás"},
                          {"K_MEEGYS", "óra"}, {"K_EGYSAR", "4500"}, {"K_FH_MENNY", "1"}, {"K_FH_ERT", "4500"}});
  Row(*m.tbl_Kalk_Jov_ossz, {{"T_CIKKSZ", "P1"}, {"T_MEGNEV", "Asztal"}, {"K_AZON", "J1"}, {"K_MEGNEV", "Haszon"},
                             {"K_ONKSZAZ", "20"}, {"K_FH_OSSZ", "901,33"}});
  Row(*m.tbl_HInaplo, {{"DAT", date}, {"TIME", "08:00"}, {"SZOV", "Árajánlat"}, {"OK", "False"}});
}

constexpr const char* kListed = "benchListed";

// Marks a file dialog (property kListed) once its file list holds its
// directory: at its showing when it listed that directory before (a dialog
// may serve again), else when the listing ends. Watched from the showing
// on, before its event loop runs.
class TListingWatch : public QObject {
 public:
  TListingWatch() { qApp->installEventFilter(this); }
  ~TListingWatch() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* dialog = qobject_cast<QFileDialog*>(object);
    if (event->type() != QEvent::Show || dialog == nullptr) return false;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model == nullptr) return false;
    if (watched_.insert(model).second) {
      connect(model, &QFileSystemModel::directoryLoaded, dialog, [this, dialog](const QString& path) {
        listed_.insert(path);
        if (path == dialog->directory().absolutePath()) dialog->setProperty(kListed, true);
      });
    }
    dialog->setProperty(kListed, listed_.count(dialog->directory().absolutePath()) > 0);
    return false;
  }

 private:
  std::set<QObject*> watched_;
  std::set<QString> listed_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Measure(const std::string& window, const std::function<void()>& open,
             std::vector<std::pair<std::string, double>>& results) {
  if (!g_only.empty() && g_only.count(window) == 0) return;
  g_window = window;
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const Clock::time_point start = Clock::now();
    open();
    runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  results.emplace_back(window, Median(runs));
  std::printf("ms %s: %.1f\n", window.c_str(), results.back().second);
  std::fflush(stdout);
}

// The offscreen platform with one laptop screen, unless a platform is set.
void ChooseScreen(const std::filesystem::path& dir) {
  if (std::getenv("QT_QPA_PLATFORM") != nullptr) return;
  const std::filesystem::path config = dir / "screen.json";
  std::ofstream(config) << R"({"windowFrameMargins": true, "screens": [{"name": "Laptop", "x": 0, "y": 0,
    "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) g_only.insert(argv[i]);
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("windows_bench_" + std::to_string(getpid()));
  const std::filesystem::path data = root / "data";
  std::filesystem::create_directories(root);
  ChooseScreen(root);
  app::CreateDataDirectory(data);
  std::filesystem::current_path(data);
  vaz::components::VazInterfaceInitialize();
  app::InstallAppLocale();
  Application->Initialize(argc, argv);
  std::vector<std::pair<std::string, double>> results;
  {
    plat::ui::TScriptedMessages messages;  // questions are answered No
    plat::ui::TModalScripts modal;
    modal.Otherwise([](plat::ui::TForm& form) { Settle(form.Widget()); });
    app::TProgramWindows windows;
    // A report preview counts until its first page is painted.
    windows.Previewer().ModalScript = [](plat::report::qt::TPreviewWindow& preview) { Settle(&preview); };
    {
      // Dialogs of the toolkit (file dialogs, message boxes) close once
      // they have painted; a file dialog once it lists its directory.
      TListingWatch listing;
      QTimer closer;
      closer.setInterval(0);
      QObject::connect(&closer, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        if (qobject_cast<QFileDialog*>(dialog) != nullptr && !dialog->property(kListed).toBool()) return;
        Settle(dialog);
        dialog->reject();
      });
      closer.start();

      g_window = "TForm1";
      app::Form1->Show();
      Settle(app::Form1->Widget());
      FillData();
      std::set<std::string_view> measured;
      for (const app::TMenuItemDesc& item : app::kMainMenuItems) {
        if (item.Opens.empty() || !measured.insert(item.Opens).second) continue;
        plat::ui::TMenuItem* menu = app::Form1->MenuItem(item.Name);
        Measure(std::string(item.Opens), [menu] { plat::ui::user::Click(*menu); }, results);
      }
      for (auto [name, form] : std::initializer_list<std::pair<const char*, app::TLineForm*>>{
               {"TForm18", app::Form18}, {"TForm19", app::Form19}, {"TForm21", app::Form21},
               {"TForm23", app::Form23}, {"TForm24", app::Form24}, {"TForm25", app::Form25}}) {
        form->v_az = 1;
        Measure(name, [form] { form->ShowModal(); }, results);
      }
      Measure("PdfSaveDialog", [] {
        plat::ui::TFileDialogRequest request;
        request.Title = u"Mentés PDF-be...";
        request.Save = true;
        request.Filter = u"PDF (*.pdf)|*.pdf";
        std::u16string file;
        Application->FileDialogs().Execute(request, file);
      }, results);
      closer.stop();
    }
    app::Form1->Hide();
  }
  vaz::components::VazInterfaceFinalize();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
