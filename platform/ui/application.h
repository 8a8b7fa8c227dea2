// The application object: the one dispatcher through which every event
// handler runs, the exception handler, the message service, hints, the end
// of the message loop; and the screen's single-valued cursor.
//
// No exception may reach Qt. Every event of every control is run through
// TApplication::Dispatch: an exception ends that handler only and goes to
// the application's exception handler with the control that raised it as
// sender. A silent abort (ESilentAbort, the dataset framework's EAbort, or
// whatever an installed silent-abort test accepts) shows nothing. The
// dataset framework's own handler of exceptions it cannot raise to a caller
// is pointed here by Initialize, with the application as sender.
#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/basics.h"
#include "platform/ui/services.h"

class QApplication;
class QTranslator;

namespace plat::ui {

class TForm;
class TModalScripts;

// Raised to end an action without any message (refused close, declined
// retry question).
class ESilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Raised only by the test hooks (a disabled control clicked, a script that
// failed); the dispatcher does not show it but keeps it for the test.
class ETestHookError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TSilentAbortTest = std::function<bool(const std::exception& E)>;

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication() override;

  // Creates the QApplication when there is none yet (argc and argv must
  // outlive it), sets the application's base font and takes over the
  // dataset framework's exception handler.
  void Initialize(int& argc, char** argv);

  // Creates a form, runs its OnCreate through the dispatcher and returns it.
  // The first form created becomes the main form.
  template <typename F>
  F* CreateForm() {
    F* form = new F();
    RegisterForm(form);
    return form;
  }
  TForm* MainForm() const { return main_form_; }
  // Called by a form's destructor.
  void FormDestroyed(TForm* form);
  // Destroys the forms made by CreateForm, then the QApplication made by
  // Initialize.
  void Finalize();

  // Runs handler; an exception becomes a call of HandleException with the
  // sender. Returns false when the handler ended by an exception.
  bool Dispatch(TObject* sender, const std::function<void()>& handler);
  // Hands the exception to OnException, or shows its text when none is set;
  // a silent abort is dropped.
  void HandleException(TObject* sender, std::exception_ptr error);
  void ShowException(const std::exception& error);
  bool IsSilentAbort(const std::exception& error) const;
  // Accepts further exceptions as silent aborts (ESilentAbort and the
  // dataset framework's EAbort always are).
  void SetSilentAbortTest(TSilentAbortTest test) { silent_abort_test_ = std::move(test); }
  TExceptionEvent OnException;

  // Message boxes through the installed service (Qt when none is).
  int MessageBox(const std::u16string& text, const std::u16string& caption, int flags);
  // A plain message under the application's title.
  void ShowMessage(const std::u16string& text);
  TMessageService& Messages();
  TFileDialogService& FileDialogs();
  // Installs a service (nullptr: back to Qt's); returns the previous one.
  TMessageService* SetMessageService(TMessageService* service);
  TFileDialogService* SetFileDialogService(TFileDialogService* service);

  std::u16string Title() const { return title_; }
  void SetTitle(std::u16string title) { title_ = std::move(title); }

  // The hint under the mouse; status bars with AutoHint show its long part.
  std::u16string Hint() const { return hint_; }
  void SetHint(const std::u16string& hint);
  using THintListener = std::function<void(const std::u16string& hint)>;
  int AddHintListener(THintListener listener);
  void RemoveHintListener(int id);

  // Shows the main form and runs the message loop until Terminate or the
  // main form's close.
  int Run();
  // Ends every running message loop; forms are not closed.
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();

  // Test hooks: when set, ShowModal runs a script instead of a loop.
  TModalScripts* ModalScripts() const { return modal_scripts_; }
  void SetModalScripts(TModalScripts* scripts) { modal_scripts_ = scripts; }
  // A test-hook failure raised inside a handler, kept for the test.
  void KeepTestFailure(std::exception_ptr error);
  std::exception_ptr TakeTestFailure();

 private:
  void RegisterForm(TForm* form);
  void OnFocusChanged(QWidget* old_widget, QWidget* new_widget);

  std::unique_ptr<QApplication> qt_app_;
  std::unique_ptr<QObject> focus_watch_;
  std::unique_ptr<QTranslator> translator_;
  TForm* main_form_ = nullptr;
  std::vector<TForm*> forms_;
  TSilentAbortTest silent_abort_test_;
  std::unique_ptr<TMessageService> qt_messages_;
  std::unique_ptr<TFileDialogService> qt_file_dialogs_;
  TMessageService* messages_ = nullptr;
  TFileDialogService* file_dialogs_ = nullptr;
  std::u16string title_ = u"Quendaril";
  std::u16string hint_;
  std::vector<std::pair<int, THintListener>> hint_listeners_;
  int next_listener_id_ = 1;
  bool terminated_ = false;
  TModalScripts* modal_scripts_ = nullptr;
  std::exception_ptr test_failure_;
};

// The cursor of the whole screen. It holds one value: setting the hourglass
// twice and the default once gives the default cursor back.
class TScreen : public TObject {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = crDefault;
};

extern TApplication* const Application;
extern TScreen* const Screen;

}  // namespace plat::ui
