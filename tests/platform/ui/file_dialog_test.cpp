// The toolkit's file dialog behind the file-dialog service, answered by a
// timer: one dialog serves every request, and nothing of one request (its
// title, filter, directory, chosen or typed name) is left for the next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/basics.h"
#include "platform/ui/form.h"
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

// The toolkit lists a directory on a thread of its own: waits, a bounded
// number of rounds, until the dialog's list shows every name of names with
// its date; the list's rows by name.
std::map<QString, QModelIndex> Listed(QTreeView& view, const QStringList& names) {
  std::map<QString, QModelIndex> rows;
  for (int round = 0; round < 5000 && static_cast<qsizetype>(rows.size()) < names.size(); ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    rows.clear();
    const QAbstractItemModel* model = view.model();
    for (int r = 0; r < model->rowCount(view.rootIndex()); ++r) {
      const QModelIndex name = model->index(r, 0, view.rootIndex());
      if (names.contains(name.data().toString()) && !name.siblingAtColumn(3).data().toString().isEmpty()) {
        rows[name.data().toString()] = name;
      }
    }
    if (static_cast<qsizetype>(rows.size()) < names.size()) QThread::msleep(2);
  }
  return rows;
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
    const auto rows = Listed(*view, {QStringLiteral("árlista.pdf")});
    if (!rows.empty()) {
      size = rows.begin()->second.siblingAtColumn(1).data().toString();
      date = rows.begin()->second.siblingAtColumn(3).data().toString();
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

// The size, kind and date of every file listed are read whole: each column
// is as wide as its widest cell, and the window shows every column.
TEST(FileDialogService, SizesKindsAndDatesAreNotCutShort) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::ofstream(dir.filePath(QStringLiteral("mentés.zip")).toStdString()) << std::string(31250, 'x');
  {
    QFile large(dir.filePath(QStringLiteral("árlista.pdf")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(1048575));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("régi mentések")));
  TQtFileDialogService service;
  TFileDialogRequest open;
  open.Title = u"Állomány megnyitása";
  open.Filter = u"Mind|*.*";
  open.InitialDir = FromQ(dir.path());
  std::u16string chosen;
  bool result = false;
  std::map<QString, std::vector<QString>> cells;
  std::vector<std::pair<int, int>> widths;  // the section's and its cells'
  int last_column_end = 0;
  int viewport_width = 0;
  Ask(service, open, chosen, result, [&](QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return dialog.reject();
    const auto rows = Listed(*view, {QStringLiteral("mentés.zip"), QStringLiteral("árlista.pdf"),
                                     QStringLiteral("régi mentések")});
    for (const auto& [name, row] : rows) {
      for (int column = 1; column <= 3; ++column) cells[name].push_back(row.siblingAtColumn(column).data().toString());
    }
    last_column_end = view->header()->sectionViewportPosition(3) + view->header()->sectionSize(3);
    viewport_width = view->viewport()->width();
    for (int column = 1; column <= 3; ++column) {
      widths.emplace_back(view->header()->sectionSize(column),
                          static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column));
    }
    if (const char* shots = std::getenv("QUENDARIL_SHOTS")) {
      dialog.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/file_dialog_columns.png"));
    }
    dialog.reject();
  });
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[QStringLiteral("mentés.zip")][0].toStdString(), "30,52 KiB");
  EXPECT_EQ(cells[QStringLiteral("mentés.zip")][1].toStdString(), "ZIP állomány");
  EXPECT_EQ(cells[QStringLiteral("árlista.pdf")][1].toStdString(), "PDF állomány");
  ASSERT_EQ(widths.size(), 3u);
  for (int column = 1; column <= 3; ++column) {
    const auto [section, cell] = widths[column - 1];
    EXPECT_GE(section, cell) << "column " << column;
  }
  // The window is wide enough to show the last column without scrolling.
  EXPECT_LE(last_column_end, viewport_width);
}

// Saving over a file asks first, in the toolkit's words, under the
// dialog's title, in a box wide enough to show that title whole; No keeps
// the dialog open.
TEST(FileDialogService, TheOverwriteQuestionShowsTheTitleWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::ofstream(dir.filePath(QStringLiteral("mentés.zip")).toStdString()) << "PK";
  TQtFileDialogService service;
  TFileDialogRequest save;
  save.Save = true;
  save.Title = u"Létrehozandó archív állomány:";
  save.Filter = u"ZIP állomány|*.zip";
  save.DefaultExt = u"zip";
  save.InitialDir = FromQ(dir.path());
  struct Asked {
    QString title;
    QString text;
    int width = 0;
  };
  std::vector<Asked> asked;
  // Answers the question that the dialog's accept shows: No, then Yes.
  auto answer = [&](bool yes) {
    QTimer::singleShot(0, [&asked, yes] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      asked.push_back({box->windowTitle(), box->text(), box->width()});
      if (const char* shots = std::getenv("QUENDARIL_SHOTS")) {
        box->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/overwrite_question.png"));
        // On a real display, the screen once the window manager framed the
        // box: its title bar.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
          screen->grabWindow(0).save(QString::fromLocal8Bit(shots) + QStringLiteral("/overwrite_question_screen.png"));
        }
      }
      for (QAbstractButton* button : box->buttons()) {
        if ((box->buttonRole(button) == QMessageBox::YesRole) == yes) return button->click();
      }
    });
  };
  std::u16string chosen;
  bool result = false;
  bool open_after_no = false;
  Ask(service, save, chosen, result, [&](QFileDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return dialog.reject();
    name->setText(QStringLiteral("mentés"));
    answer(false);
    static_cast<QDialog&>(dialog).accept();
    open_after_no = dialog.isVisible();
    answer(true);
    static_cast<QDialog&>(dialog).accept();
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(open_after_no);
  EXPECT_TRUE(result);
  EXPECT_EQ(ToQ(chosen), QDir(dir.path()).absoluteFilePath(QStringLiteral("mentés.zip")));
  for (const Asked& a : asked) {
    EXPECT_EQ(a.title, QStringLiteral("Létrehozandó archív állomány:"));
    EXPECT_TRUE(a.text.contains(QStringLiteral("mentés.zip"))) << a.text.toStdString();
    EXPECT_GE(a.width, CaptionFitWidth(u"Létrehozandó archív állomány:"));
  }
}

}  // namespace
}  // namespace plat::ui
