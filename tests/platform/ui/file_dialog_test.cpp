// The toolkit's file dialog behind the file-dialog service, answered by a
// timer: one dialog serves every request, and nothing of one request (its
// title, filter, directory, chosen or typed name) is left for the next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/basics.h"
#include "platform/ui/services.h"

namespace plat::ui {
namespace {

// What the shown dialog looked like before `answer` ran in it.
struct Seen {
  QFileDialog* Dialog = nullptr;
  QString Title;
  QFileDialog::AcceptMode Mode = QFileDialog::AcceptOpen;
  QStringList Filters;
  QString Directory;
  QString TypedName;
  QStringList Selected;
};

Seen Ask(TQtFileDialogService& service, const TFileDialogRequest& request, std::u16string& chosen, bool& result,
         const std::function<void(QFileDialog&)>& answer) {
  Seen seen;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    seen.Dialog = dialog;
    seen.Title = dialog->windowTitle();
    seen.Mode = dialog->acceptMode();
    seen.Filters = dialog->nameFilters();
    seen.Directory = dialog->directory().absolutePath();
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) seen.TypedName = name->text();
    seen.Selected = dialog->selectedFiles();
    answer(*dialog);
  });
  result = service.Execute(request, chosen);
  return seen;
}

TEST(FileDialogService, OneDialogServesEveryRequestWithNothingLeftOfTheOneBefore) {
  QTemporaryDir first_dir;
  QTemporaryDir second_dir;
  ASSERT_TRUE(first_dir.isValid() && second_dir.isValid());
  std::ofstream(first_dir.filePath(QStringLiteral("régi.pdf")).toStdString()) << "%PDF-";
  std::ofstream(second_dir.filePath(QStringLiteral("mentés.zip")).toStdString()) << "PK";
  TQtFileDialogService service;

  TFileDialogRequest open;
  open.Title = u"Állomány megnyitása";
  open.Filter = u"PDF állomány|*.pdf";
  open.InitialDir = FromQ(first_dir.path());
  open.FileName = u"régi.pdf";
  std::u16string chosen;
  bool result = false;
  const Seen opening = Ask(service, open, chosen, result, [](QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); });
  ASSERT_NE(opening.Dialog, nullptr);
  EXPECT_EQ(opening.Title, QStringLiteral("Állomány megnyitása"));
  EXPECT_EQ(opening.Mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(opening.Filters, QStringList{QStringLiteral("PDF állomány (*.pdf)")});
  EXPECT_EQ(opening.Directory, QDir(first_dir.path()).absolutePath());
  EXPECT_EQ(opening.TypedName, QStringLiteral("régi.pdf"));
  EXPECT_TRUE(result);
  EXPECT_EQ(ToQ(chosen), QDir(first_dir.path()).absoluteFilePath(QStringLiteral("régi.pdf")));

  // The next request, elsewhere, has chosen and typed nothing yet.
  TFileDialogRequest save;
  save.Save = true;
  save.Title = u"Archív állomány mentése";
  save.Filter = u"ZIP állomány|*.zip";
  save.DefaultExt = u"zip";
  save.InitialDir = FromQ(second_dir.path());
  chosen.clear();
  const Seen saving = Ask(service, save, chosen, result, [](QFileDialog& dialog) { static_cast<QDialog&>(dialog).reject(); });
  EXPECT_EQ(saving.Dialog, opening.Dialog);
  EXPECT_EQ(saving.Title, QStringLiteral("Archív állomány mentése"));
  EXPECT_EQ(saving.Mode, QFileDialog::AcceptSave);
  EXPECT_EQ(saving.Filters, QStringList{QStringLiteral("ZIP állomány (*.zip)")});
  EXPECT_EQ(saving.Directory, QDir(second_dir.path()).absolutePath());
  EXPECT_EQ(saving.TypedName, QString());
  for (const QString& file : saving.Selected) EXPECT_FALSE(file.endsWith(QStringLiteral("régi.pdf"))) << file.toStdString();
  EXPECT_FALSE(result);
  EXPECT_TRUE(chosen.empty());
  // Between requests the dialog belongs to no window.
  EXPECT_EQ(service.Dialog().parentWidget(), nullptr);
}

// The dates and sizes of the listed files are written in the program's
// language, whatever locale the environment gives the process: the month
// by its Hungarian name, a decimal comma in the size.
TEST(FileDialogService, DatesAndSizesOfTheListedFilesAreHungarian) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("árlista.pdf"));
  std::ofstream(path.toStdString()) << std::string(1536, 'x');
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7)), QFileDevice::FileModificationTime));
  }
  TQtFileDialogService service;
  TFileDialogRequest open;
  open.Title = u"Állomány megnyitása";
  open.Filter = u"PDF állomány|*.pdf";
  open.InitialDir = FromQ(dir.path());
  std::u16string chosen;
  bool result = false;
  QString date;
  QString size;
  Ask(service, open, chosen, result, [&](QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return dialog.reject();
    // The toolkit lists the directory on a thread of its own: wait for the
    // file's row, a bounded number of rounds.
    QModelIndex row;
    for (int round = 0; round < 5000 && (!row.isValid() || date.isEmpty()); ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      const QAbstractItemModel* model = view->model();
      for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
        const QModelIndex name = model->index(r, 0, view->rootIndex());
        if (name.data().toString() != QStringLiteral("árlista.pdf")) continue;
        row = name;
        size = name.siblingAtColumn(1).data().toString();
        date = name.siblingAtColumn(3).data().toString();
      }
      if (date.isEmpty()) QThread::msleep(2);
    }
    if (const char* shots = std::getenv("QUENDARIL_SHOTS")) {
      dialog.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/file_dialog.png"));
    }
    dialog.reject();
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(date.toStdString(), "2024. márc. 5. 9:07");
  EXPECT_EQ(size.toStdString(), "1,50 KiB");
}

}  // namespace
}  // namespace plat::ui
