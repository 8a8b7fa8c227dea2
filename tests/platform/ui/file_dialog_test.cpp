// The toolkit's file dialog behind the file-dialog service, answered by a
// timer: one dialog serves every request, and nothing of one request (its
// title, filter, directory, chosen or typed name) is left for the next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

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

}  // namespace
}  // namespace plat::ui
