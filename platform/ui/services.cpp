#include "platform/ui/services.h"

#include <QApplication>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTreeView>

#include "platform/ui/application.h"
#include "platform/ui/basics.h"
#include "platform/ui/form.h"

namespace plat::ui {

int MessageBoxKind(const std::u16string& caption, int flags) {
  const int kind = flags & MB_ICONMASK;
  if (kind == MB_ICONERROR || kind == MB_ICONQUESTION || kind == MB_ICONWARNING || kind == MB_ICONINFORMATION) {
    return kind;
  }
  if ((flags & 0xF) == MB_YESNO) return MB_ICONQUESTION;
  if (caption.starts_with(u"Hiba")) return MB_ICONERROR;
  if (caption.starts_with(u"Figyelem")) return MB_ICONWARNING;
  return MB_ICONINFORMATION;
}

namespace {

// The window a message box belongs to.
QWidget* MessageOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  TForm* main = Application->MainForm();
  if (main != nullptr && main->Showing()) return main->Widget();
  return QApplication::activeWindow();
}

QMessageBox::Icon IconOf(int kind) {
  switch (kind) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    default: return QMessageBox::Information;
  }
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const std::u16string& text, const std::u16string& caption, int flags) {
  auto box = std::make_unique<QMessageBox>(MessageOwner());
  box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
  box->setWindowModality(Qt::ApplicationModal);
  box->setIcon(IconOf(MessageBoxKind(caption, flags)));
  box->setWindowTitle(ToQ(caption));
  box->setText(ToQ(text));
  box->setTextFormat(Qt::PlainText);
  // A caption longer than the text still shows whole in the title bar.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    grid->addItem(new QSpacerItem(CaptionFitWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  if ((flags & 0xF) == MB_YESNO) {
    QPushButton* yes = box->addButton(QStringLiteral("Igen"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QStringLiteral("Nem"), QMessageBox::NoRole);
    box->setDefaultButton((flags & MB_DEFBUTTON2) != 0 ? no : yes);
    box->setEscapeButton(no);
    return box;
  }
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  return box;
}

int TQtMessageService::MessageBox(const std::u16string& text, const std::u16string& caption,
                                  int flags) {
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(text, caption, flags);
  box->exec();
  if ((flags & 0xF) != MB_YESNO) return IDOK;
  QAbstractButton* clicked = box->clickedButton();
  return clicked != nullptr && box->buttonRole(clicked) == QMessageBox::YesRole ? IDYES : IDNO;
}

std::u16string ToQtNameFilters(const std::u16string& filter) {
  const QStringList parts = ToQ(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return FromQ(filters.join(QStringLiteral(";;")));
}

namespace {

// The file dialog's icons, and its type column from the name's extension:
// the toolkit's own type reads the start of every file listed and the
// whole file type catalogue to name it, which makes a directory of tables
// list slowly.
class TFileKinds : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);
    return Kind(info.suffix().toUpper());
  }
  // The kind of a file with that (upper-case) extension.
  static QString Kind(const QString& suffix) {
    return suffix.isEmpty() ? QStringLiteral("Állomány") : suffix + QStringLiteral(" állomány");
  }
};

constexpr QStringView kFileDateFormat = u"yyyy. MMM d. H:mm";

// The file dialog. A save over an existing file asks first, as the
// toolkit's dialog does and with its words, in a box of our own whose title
// bar has room for the dialog's title.
class TFileDialog : public QFileDialog {
 public:
  TFileDialog() { setOption(QFileDialog::DontConfirmOverwrite); }

  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptMode() == QFileDialog::AcceptSave && !files.isEmpty()) {
      const QFileInfo info(files.first());
      if (info.exists() && !info.isDir()) {
        const QString question = QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName());
        const std::unique_ptr<QMessageBox> box =
            MakeMessageBox(FromQ(question), FromQ(windowTitle()), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        box->exec();
        QAbstractButton* clicked = box->clickedButton();
        if (clicked == nullptr || box->buttonRole(clicked) != QMessageBox::YesRole) return;
      }
    }
    QFileDialog::accept();
  }

 protected:
  // The list's columns are as wide as their texts: the window widens, once,
  // until every column shows without scrolling (within the screen).
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return;
    const QHeaderView* header = view->header();
    int columns = 0;
    for (int i = 0; i < header->count(); ++i) {
      if (!header->isSectionHidden(i)) columns += header->sectionSize(i);
    }
    const int missing = columns - view->viewport()->width();
    if (missing <= 0) return;
    int room = missing;
    if (const QScreen* screen = this->screen()) room = std::min(missing, screen->availableGeometry().width() - width());
    if (room > 0) resize(width() + room, height());
  }
};

// The file dialog's size and date columns in the program's language. The
// toolkit's file model writes them in the locale of the process's
// environment (English month names under a plain C locale); these follow
// the default locale, with the month's name in the date.
class TLocalFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  static constexpr int kSizeColumn = 1;
  static constexpr int kKindColumn = 2;
  static constexpr int kDateColumn = 3;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || !index.isValid())
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == kDateColumn) {
      const QDateTime modified = files->lastModified(source);
      return modified.isValid() ? QLocale().toString(modified, kFileDateFormat) : QString();
    }
    if (index.column() == kSizeColumn && !files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

TQtFileDialogService::TQtFileDialogService() : kinds_(std::make_unique<TFileKinds>()) {}

TQtFileDialogService::~TQtFileDialogService() = default;

QFileDialog& TQtFileDialogService::Dialog() {
  if (!dialog_) {
    dialog_ = std::make_unique<TFileDialog>();
    // The dialog of the toolkit's own widgets everywhere, so that it speaks
    // the program's language whatever the desktop offers.
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setIconProvider(kinds_.get());
    dialog_->setProxyModel(new TLocalFileColumns(dialog_.get()));
    // Room for the longest size, kind and date (month name included).
    if (auto* view = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"))) {
      const QFontMetrics metrics = view->fontMetrics();
      auto fit = [&](int column, const QStringList& samples) {
        int width = 0;
        for (const QString& sample : samples) width = std::max(width, metrics.horizontalAdvance(sample));
        view->header()->resizeSection(column, width + metrics.averageCharWidth() * 3);
      };
      QStringList sizes;
      for (qint64 unit = 1; unit <= (qint64(1) << 40); unit <<= 10) {
        sizes << QLocale().formattedDataSize(unit == 1 ? 1023 : 1023 * unit + (unit - 1));
      }
      fit(TLocalFileColumns::kSizeColumn, sizes);
      fit(TLocalFileColumns::kKindColumn,
          {kinds_->type(QFileInfo(QDir::tempPath())), TFileKinds::Kind(QStringLiteral("VAZT")), TFileKinds::Kind({})});
      fit(TLocalFileColumns::kDateColumn,
          {QLocale().toString(QDateTime(QDate(2000, 9, 30), QTime(23, 59)), kFileDateFormat)});
    }
  }
  return *dialog_;
}

bool TQtFileDialogService::Execute(const TFileDialogRequest& request, std::u16string& fileName) {
  QFileDialog& dialog = Dialog();
  dialog.setParent(QApplication::activeModalWidget(), Qt::Dialog);
  dialog.setWindowTitle(ToQ(request.Title));
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(ToQ(request.DefaultExt));
  const QString filters = ToQ(ToQtNameFilters(request.Filter));
  dialog.setNameFilters(filters.isEmpty() ? QStringList() : filters.split(QStringLiteral(";;")));
  if (filters.isEmpty()) {
    if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters({});
  }
  if (!request.InitialDir.empty()) dialog.setDirectory(ToQ(request.InitialDir));
  // Nothing chosen or typed for the request before stays chosen.
  for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) view->clearSelection();
  if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
  if (!request.FileName.empty()) dialog.selectFile(ToQ(request.FileName));
  const int result = dialog.exec();
  // Back to no owner: the window that asked may go before the next request.
  dialog.setParent(nullptr, Qt::Dialog);
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = FromQ(dialog.selectedFiles().first());
  return true;
}

}  // namespace plat::ui
