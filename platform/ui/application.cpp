#include "platform/ui/application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/dataset/exceptions.h"
#include "platform/ui/form.h"

namespace plat::ui {

namespace {

TApplication the_application;
TScreen the_screen;

// Watches Qt's keyboard focus so that focus moved by the mouse or the
// keyboard runs OnExit/OnEnter like focus moved by code.
class FocusWatch : public QObject {
 public:
  explicit FocusWatch(std::function<void(QWidget*, QWidget*)> on_change)
      : on_change_(std::move(on_change)) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old_widget, QWidget* now) {
      Application->Dispatch(Application, [&] { on_change_(old_widget, now); });
    });
  }

 private:
  std::function<void(QWidget*, QWidget*)> on_change_;
};

// The toolkit's style with its standard icons made once each: the stock
// style reads and decodes the icon images anew at every request, and a
// file dialog asks for dozens of them each time it opens.
class TIconKeepingStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (option != nullptr) return QProxyStyle::standardIcon(which, option, widget);
    auto kept = icons_.find(which);
    if (kept == icons_.end()) kept = icons_.emplace(which, QProxyStyle::standardIcon(which, option, widget)).first;
    return kept->second;
  }

 private:
  mutable std::map<StandardPixmap, QIcon> icons_;
};

// Set while the message loop runs.
std::atomic<bool> g_loop_running{false};

// The toolkit ends the process with exit() from inside the loop when it
// loses its display. The windows and tables of the running program are
// then still in use on the stack: tearing the static objects down under
// them would crash, so the process leaves at once with exit's status.
void LeaveWhenEndedInTheLoop() {
  if (!g_loop_running) return;
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

TApplication* const Application = &the_application;
TScreen* const Screen = &the_screen;

TApplication::TApplication() = default;

TApplication::~TApplication() { Finalize(); }

void TApplication::Initialize(int& argc, char** argv) {
  if (QApplication::instance() == nullptr) {
    qt_app_ = std::make_unique<QApplication>(argc, argv);
  }
  if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))) {
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
  }
  QApplication::setQuitOnLastWindowClosed(false);
  if (dynamic_cast<TIconKeepingStyle*>(QApplication::style()) == nullptr) QApplication::setStyle(new TIconKeepingStyle);
  // The program speaks Hungarian: the toolkit's own texts (file dialogs,
  // buttons), month and day names, Monday as the first day of the week.
  const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
  QLocale::setDefault(hungarian);
  if (translator_ == nullptr) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(hungarian, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QApplication::installTranslator(translator.get());
      translator_ = std::move(translator);
    }
  }
  focus_watch_ = std::make_unique<FocusWatch>(
      [this](QWidget* old_widget, QWidget* now) { OnFocusChanged(old_widget, now); });
  // What the dataset framework cannot raise to a caller comes here.
  plat::dataset::SetApplicationExceptionHandler(
      [this](std::exception_ptr error) { HandleException(this, error); });
  terminated_ = false;
}

void TApplication::Finalize() {
  while (!forms_.empty()) {
    TForm* form = forms_.back();
    forms_.pop_back();
    delete form;
  }
  main_form_ = nullptr;
  plat::dataset::SetApplicationExceptionHandler(nullptr);
  focus_watch_.reset();
  if (translator_ != nullptr) QApplication::removeTranslator(translator_.get());
  translator_.reset();
  qt_messages_.reset();
  qt_file_dialogs_.reset();
  qt_app_.reset();
}

void TApplication::RegisterForm(TForm* form) {
  forms_.push_back(form);
  if (main_form_ == nullptr) main_form_ = form;
  Dispatch(form, [form] {
    if (form->OnCreate) form->OnCreate(form);
  });
}

void TApplication::FormDestroyed(TForm* form) {
  std::erase(forms_, form);
  if (main_form_ == form) main_form_ = nullptr;
}

void TApplication::OnFocusChanged(QWidget* /*old_widget*/, QWidget* now) {
  if (now == nullptr) return;
  auto* control = dynamic_cast<TWinControl*>(TControl::FromWidget(now));
  if (control == nullptr) return;
  TForm* form = control->ParentForm();
  if (form != nullptr && control != form) form->FocusChangedByQt(control);
}

bool TApplication::Dispatch(TObject* sender, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const ETestHookError&) {
    KeepTestFailure(std::current_exception());
  } catch (...) {
    HandleException(sender, std::current_exception());
  }
  return false;
}

bool TApplication::IsSilentAbort(const std::exception& error) const {
  if (dynamic_cast<const ESilentAbort*>(&error) != nullptr) return true;
  if (dynamic_cast<const plat::dataset::EAbort*>(&error) != nullptr) return true;
  return silent_abort_test_ && silent_abort_test_(error);
}

void TApplication::HandleException(TObject* sender, std::exception_ptr error) {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      if (IsSilentAbort(e)) return;
      if (OnException) {
        OnException(sender, e);
      } else {
        ShowException(e);
      }
    } catch (...) {
      const std::runtime_error unknown("Unknown exception");
      if (OnException) {
        OnException(sender, unknown);
      } else {
        ShowException(unknown);
      }
    }
  } catch (const ETestHookError&) {
    KeepTestFailure(std::current_exception());
  } catch (...) {
    // The handler itself failed: nothing more can be shown safely.
  }
}

void TApplication::ShowException(const std::exception& error) {
  ShowMessage(FromUtf8(error.what()));
}

void TApplication::KeepTestFailure(std::exception_ptr error) {
  if (!test_failure_) test_failure_ = error;
}

std::exception_ptr TApplication::TakeTestFailure() {
  std::exception_ptr error = test_failure_;
  test_failure_ = nullptr;
  return error;
}

TMessageService& TApplication::Messages() {
  if (messages_ != nullptr) return *messages_;
  if (!qt_messages_) qt_messages_ = std::make_unique<TQtMessageService>();
  return *qt_messages_;
}

TFileDialogService& TApplication::FileDialogs() {
  if (file_dialogs_ != nullptr) return *file_dialogs_;
  if (!qt_file_dialogs_) qt_file_dialogs_ = std::make_unique<TQtFileDialogService>();
  return *qt_file_dialogs_;
}

TMessageService* TApplication::SetMessageService(TMessageService* service) {
  return std::exchange(messages_, service);
}

TFileDialogService* TApplication::SetFileDialogService(TFileDialogService* service) {
  return std::exchange(file_dialogs_, service);
}

int TApplication::MessageBox(const std::u16string& text, const std::u16string& caption,
                             int flags) {
  return Messages().MessageBox(text, caption, flags);
}

void TApplication::ShowMessage(const std::u16string& text) { MessageBox(text, title_, MB_OK); }

void TApplication::SetHint(const std::u16string& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  const auto listeners = hint_listeners_;
  for (const auto& [id, listener] : listeners) listener(hint_);
}

int TApplication::AddHintListener(THintListener listener) {
  hint_listeners_.emplace_back(next_listener_id_, std::move(listener));
  return next_listener_id_++;
}

void TApplication::RemoveHintListener(int id) {
  std::erase_if(hint_listeners_, [id](const auto& entry) { return entry.first == id; });
}

int TApplication::Run() {
  terminated_ = false;
  if (main_form_ == nullptr) return 0;
  main_form_->Show();
  if (terminated_) return 0;
  static const bool guarded = std::atexit(LeaveWhenEndedInTheLoop) == 0;
  (void)guarded;
  g_loop_running = true;
  const int result = QApplication::exec();
  g_loop_running = false;
  return result;
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
  cursor_ = cursor;
  switch (cursor) {
    case crDefault: break;
    case crHourGlass: QApplication::setOverrideCursor(Qt::WaitCursor); break;
    case crHandPoint: QApplication::setOverrideCursor(Qt::PointingHandCursor); break;
  }
}

}  // namespace plat::ui
