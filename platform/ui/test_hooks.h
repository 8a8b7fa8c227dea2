// Hooks that let tests drive windows offscreen: scripted message boxes and
// file dialogs that record what they were asked, scripts that run in place
// of a modal window's loop, and the user's actions (type, click, choose,
// press Enter) going through the same paths as real input.
//
// The scripted services and the modal scripts install themselves in the
// application object while they live. A failure inside a script or a user
// action (ETestHookError, or any exception a script lets out) is kept and
// raised again when the outermost user action returns, so that it reaches
// the test rather than the application's exception handler.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/services.h"

namespace plat::ui {

class TCheckBox;
class TComboBox;
class TControl;
class TRadioButton;
class TForm;
class TMaskEdit;
class TMenuItem;
class TWinControl;

class TScriptedMessages : public TMessageService {
 public:
  struct Record {
    std::u16string Text;
    std::u16string Caption;
    int Flags;
    int Answer;
  };

  TScriptedMessages();
  ~TScriptedMessages() override;
  TScriptedMessages(const TScriptedMessages&) = delete;
  TScriptedMessages& operator=(const TScriptedMessages&) = delete;

  // The answer to the next Yes/No question (IDYES or IDNO). A question
  // without a scripted answer gets IDNO and is counted as unanswered.
  void Answer(int answer) { answers_.push_back(answer); }
  const std::vector<Record>& Log() const { return log_; }
  const Record& Last() const;
  int Unanswered() const { return unanswered_; }
  void Clear();

  int MessageBox(const std::u16string& text, const std::u16string& caption, int flags) override;

 private:
  TMessageService* previous_;
  std::deque<int> answers_;
  std::vector<Record> log_;
  int unanswered_ = 0;
};

class TScriptedFileDialogs : public TFileDialogService {
 public:
  struct Record {
    TFileDialogRequest Request;
    bool Confirmed;
  };

  TScriptedFileDialogs();
  ~TScriptedFileDialogs() override;
  TScriptedFileDialogs(const TScriptedFileDialogs&) = delete;
  TScriptedFileDialogs& operator=(const TScriptedFileDialogs&) = delete;

  // The next dialog confirms this file; Cancel: the next one is cancelled.
  // An unscripted dialog is cancelled.
  void Choose(std::u16string path) { answers_.push_back(std::move(path)); }
  void Cancel() { answers_.push_back(std::nullopt); }
  const std::vector<Record>& Log() const { return log_; }

  bool Execute(const TFileDialogRequest& request, std::u16string& fileName) override;

 private:
  TFileDialogService* previous_;
  std::deque<std::optional<std::u16string>> answers_;
  std::vector<Record> log_;
};

class TModalScripts {
 public:
  using TScript = std::function<void(TForm& form)>;

  TModalScripts();
  ~TModalScripts();
  TModalScripts(const TModalScripts&) = delete;
  TModalScripts& operator=(const TModalScripts&) = delete;

  // Runs script, once, the next time form is shown modally. After the
  // script the form is closed as by its close button unless the script
  // closed it. A form shown without a script is closed at once.
  void When(TForm& form, TScript script);
  // Runs script for every showing that has no script of its own (it still
  // counts as unscripted).
  void Otherwise(TScript script) { otherwise_ = std::move(script); }

  // Every modal showing, in order.
  const std::vector<TForm*>& Shown() const { return shown_; }
  // Showings that found no script.
  const std::vector<TForm*>& Unscripted() const { return unscripted_; }
  // Forms that refused to close after their script (they were hidden).
  const std::vector<TForm*>& Unclosed() const { return unclosed_; }

  // For ShowModal.
  void Run(TForm& form);
  void NoteUnclosed(TForm& form) { unclosed_.push_back(&form); }

 private:
  TModalScripts* previous_;
  std::map<TForm*, std::deque<TScript>> scripts_;
  TScript otherwise_;
  std::vector<TForm*> shown_;
  std::vector<TForm*> unscripted_;
  std::vector<TForm*> unclosed_;
};

// The user's actions. Controls must be visible and enabled (else
// ETestHookError).
namespace user {

// Moves the focus to control and types each character as a key press at
// the caret (OnKeyPress, then the control's own handling, OnChange). Any
// Unicode text: a character outside the basic plane is one key press.
void Type(TWinControl& control, std::u16string_view text);
// Types into a masked edit starting at place (1-based).
void TypeMask(TMaskEdit& edit, int place, std::u16string_view text);
// A key press in the focused control: 13 Enter, 8 Backspace, 27 Escape.
void PressKey(TWinControl& control, char16_t key);
// A key that types no character (F2, Escape, Enter, Tab, the arrows,
// Home/End, Insert, Delete), or a key with Ctrl: moves the focus to the
// control, then presses the key at the widget that has the keyboard focus
// inside it (a grid's cell editor once it is open).
void PressKey(TWinControl& control, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void PressEnter(TWinControl& control);
// Moves the focus to the control when it takes the focus on a click
// (OnExit of the old control, OnEnter), then clicks it; a refused focus
// change clicks nothing.
void Click(TControl& control);
void Click(TMenuItem& item);
// Clicks a radio button (checking it), or a check box when its state is
// not already the one wanted.
void Check(TRadioButton& radio);
void Check(TCheckBox& box, bool checked);
// Picks an item from the list of a combo box.
void Choose(TComboBox& combo, int index);
void Choose(TComboBox& combo, const std::u16string& item);
// The mouse rests on a control or menu item (its hint goes to the status
// bar).
void Hover(TControl& control);
void Hover(TMenuItem& item);
// The window's close button.
void CloseWindow(TForm& form);
// Shows form modally and raises what its script let out.
int ShowModal(TForm& form);

}  // namespace user

}  // namespace plat::ui
