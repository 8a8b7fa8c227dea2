/*
 * Stands in for the person at the screen. Scripted services replace the application's message
 * boxes, file dialogs and modal loops, answer from queues filled beforehand and log what they were
 * asked. The functions in user check that a control can be used, move the focus and then send real
 * Qt events or call the control's own click. Each of them opens an Action, and the nesting count
 * lets only the outermost one raise a failure that a script left with the application.
 */
#include "platform/ui/test_hooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include "platform/ui/buttons.h"
#include "platform/ui/components.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace plat::ui {

// ---- TScriptedMessages

TScriptedMessages::TScriptedMessages() : previous_(Application->SetMessageService(this)) {}

// Puts back whatever service was there before, so nested instances must end in the reverse order
// of their creation.
TScriptedMessages::~TScriptedMessages() { Application->SetMessageService(previous_); }

const TScriptedMessages::Record& TScriptedMessages::Last() const {
  if (log_.empty()) throw ETestHookError("no message box was shown");
  return log_.back();
}

void TScriptedMessages::Clear() {
  answers_.clear();
  log_.clear();
  unanswered_ = 0;
}

int TScriptedMessages::MessageBox(const std::u16string& text, const std::u16string& caption,
                                  int flags) {
  // Boxes other than Yes/No take no scripted answer and return IDOK, so they cannot use up an
  // answer queued for a later question.
  int answer = IDOK;
  // The low four bits of the flags select the buttons; icon and default-button bits are masked
  // off.
  if ((flags & 0xF) == MB_YESNO) {
    if (answers_.empty()) {
      ++unanswered_;
      answer = IDNO;
    } else {
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  log_.push_back({text, caption, flags, answer});
  return answer;
}

// ---- TScriptedFileDialogs

TScriptedFileDialogs::TScriptedFileDialogs()
    : previous_(Application->SetFileDialogService(this)) {}

TScriptedFileDialogs::~TScriptedFileDialogs() { Application->SetFileDialogService(previous_); }

bool TScriptedFileDialogs::Execute(const TFileDialogRequest& request, std::u16string& fileName) {
  // Stays empty both for a scripted Cancel and when the queue has run out. Either way the log
  // shows it as not confirmed and fileName is left untouched.
  std::optional<std::u16string> answer;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  log_.push_back({request, answer.has_value()});
  if (!answer) return false;
  fileName = *answer;
  return true;
}

// ---- TModalScripts

TModalScripts::TModalScripts() : previous_(Application->ModalScripts()) {
  Application->SetModalScripts(this);
}

TModalScripts::~TModalScripts() { Application->SetModalScripts(previous_); }

void TModalScripts::When(TForm& form, TScript script) {
  // Scripts queue up per form, keyed by its address: two calls for one form serve its next two
  // showings in that order.
  scripts_[&form].push_back(std::move(script));
}

void TModalScripts::Run(TForm& form) {
  shown_.push_back(&form);
  auto found = scripts_.find(&form);
  TScript script;
  if (found == scripts_.end() || found->second.empty()) {
    unscripted_.push_back(&form);
    if (!otherwise_) return;
    // Copied, not moved, because the same script must serve later showings too.
    script = otherwise_;
  } else {
    // Taken off the queue before it runs, so a script that shows the same form again gets the next
    // one and not itself.
    script = std::move(found->second.front());
    found->second.pop_front();
  }
  try {
    script(form);
  } catch (...) {
    Application->KeepTestFailure(std::current_exception());
  }
}

// ---- user actions

namespace user {

namespace {

int depth = 0;

// Counts nested actions; the outermost one raises a kept failure.
class Action {
 public:
  Action() { ++depth; }
  // Destructors are noexcept by default, and rethrowing from one would then end the program.
  ~Action() noexcept(false) {
    // The count drops in every case, but nothing is thrown while another exception is unwinding,
    // since that would terminate. The kept failure then stays with the application.
    if (--depth == 0 && std::uncaught_exceptions() == 0) {
      if (std::exception_ptr failure = Application->TakeTestFailure()) {
        std::rethrow_exception(failure);
      }
    }
  }
};

std::string NameOf(const TComponent& component) {
  return QString::fromStdU16String(component.Name()).toStdString();
}

void RequireUsable(const TControl& control) {
  if (!control.Usable()) {
    throw ETestHookError("control " + NameOf(control) + " is not visible and enabled");
  }
}

// Gives the focus to control as a click into it would; false when refused.
bool FocusByUser(TWinControl& control) {
  RequireUsable(control);
  if (control.Focused()) return true;
  TForm* form = control.ParentForm();
  if (form == nullptr) throw ETestHookError("control " + NameOf(control) + " has no form");
  return form->SetFocusTo(&control);
}

int QtKeyOf(char16_t key) {
  switch (key) {
    case 13: return Qt::Key_Return;
    case 8: return Qt::Key_Backspace;
    case 27: return Qt::Key_Escape;
    case 9: return Qt::Key_Tab;
    default: break;
  }
  // Qt numbers letter keys by their capitals: 'c' is 99 - 97 + 65 = 67, Qt::Key_C. Other printable
  // ASCII characters are their own key code.
  if (key >= u'a' && key <= u'z') return key - u'a' + Qt::Key_A;
  if (key >= 32 && key < 127) return key;
  return Qt::Key_unknown;
}

// Where the keyboard sends keys for control: the widget inside it that has
// the focus (a grid's open cell editor), else its focus widget.
QWidget* KeyTarget(TWinControl& control) {
  QWidget* focused = QApplication::focusWidget();
  if (focused != nullptr && TControl::FromWidget(focused) == &control) return focused;
  return control.FocusWidget();
}

void SendKeyEvent(TWinControl& control, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QWidget* target = KeyTarget(control);
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  // The target is looked up again because the press may have opened or closed an inner editor, or
  // moved the focus within the control.
  QCoreApplication::sendEvent(KeyTarget(control), &release);
}

// Types one character (a surrogate pair is one character).
void SendKey(TWinControl& control, std::u16string_view character) {
  const char16_t key = character.front();
  // Control characters other than these five kinds of key text are sent without text.
  const QString text = key >= 32 || key == 13 || key == 8 || key == 27 || key == 9
                           ? QString::fromUtf16(character.data(), static_cast<qsizetype>(character.size()))
                           : QString();
  SendKeyEvent(control, character.size() == 1 ? QtKeyOf(key) : Qt::Key_unknown, Qt::NoModifier, text);
}

// The text a key with Ctrl types: Ctrl+A to Ctrl+Z their control characters.
QString ControlText(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
    // Ctrl+A gives character 1 and Ctrl+Z gives 26. With Alt held as well, no control character is
    // made.
    return QString(QChar(static_cast<char16_t>(key - Qt::Key_A + 1)));
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Escape: return QString(QChar(27));
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Backspace: return QString(QChar(8));
    default: return QString();
  }
}

}  // namespace

void Type(TWinControl& control, std::u16string_view text) {
  Action action;
  if (!FocusByUser(control)) return;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!control.Focused()) break;  // a handler moved the focus away
    // Half of a pair standing alone does not count as a pair and is sent as a single unit.
    const bool pair = QChar::isHighSurrogate(text[i]) && i + 1 < text.size() &&
                      QChar::isLowSurrogate(text[i + 1]);
    SendKey(control, text.substr(i, pair ? 2 : 1));
    if (pair) ++i;
  }
}

void TypeMask(TMaskEdit& edit, int place, std::u16string_view text) {
  Action action;
  if (!FocusByUser(edit)) return;
  // Places count from 1 and the selection from 0, so place 1 becomes 0. The nested Type finds the
  // edit focused already and leaves the caret where it was put.
  edit.SetSelStart(place - 1);
  Type(edit, text);
}

void PressKey(TWinControl& control, char16_t key) {
  Action action;
  if (!FocusByUser(control)) return;
  SendKey(control, std::u16string_view(&key, 1));
}

void PressKey(TWinControl& control, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  Action action;
  if (!FocusByUser(control)) return;
  SendKeyEvent(control, key, modifiers, ControlText(key, modifiers));
}

void PressEnter(TWinControl& control) { PressKey(control, 13); }

void Click(TControl& control) {
  Action action;
  RequireUsable(control);
  auto* win = dynamic_cast<TWinControl*>(&control);
  // Controls that are not windowed, or do not take the focus on a click, skip the focus step and
  // are clicked directly.
  if (win != nullptr && win->TakesFocusOnClick() && !FocusByUser(*win)) return;
  control.UserClick();
}

void Click(TMenuItem& item) {
  Action action;
  // Walks up to the top menu, because an item under a disabled or hidden parent cannot be reached
  // by a user either.
  for (const TMenuItem* i = &item; i != nullptr; i = i->Parent()) {
    if (!i->Enabled() || !i->Visible()) {
      throw ETestHookError("menu item " + NameOf(item) + " is not visible and enabled");
    }
  }
  item.Click();
}

void Check(TRadioButton& radio) { Click(radio); }

void Check(TCheckBox& box, bool checked) {
  Action action;
  // Checked here as well as in Click, so an unusable box fails even when it already has the wanted
  // state.
  RequireUsable(box);
  if (box.Checked() != checked) Click(box);
}

void Choose(TComboBox& combo, int index) {
  Action action;
  // Tested before the focus moves, so a bad index runs no focus handlers.
  if (index < 0 || index >= combo.Items().Count()) {
    throw ETestHookError("combo box " + NameOf(combo) + " has no item " + std::to_string(index));
  }
  if (!FocusByUser(combo)) return;
  combo.SetItemIndex(index);
}

void Choose(TComboBox& combo, const std::u16string& item) {
  const int index = combo.Items().IndexOf(item);
  if (index < 0) throw ETestHookError("combo box " + NameOf(combo) + " lacks the item");
  Choose(combo, index);
}

void Hover(TControl& control) {
  Action action;
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(control.Widget(), &enter);
}

void Hover(TMenuItem& item) {
  Action action;
  item.Hover();
}

void CloseWindow(TForm& form) {
  Action action;
  form.Widget()->close();
}

int ShowModal(TForm& form) {
  Action action;
  // The result is lost when the script failed: the Action's destructor then throws in place of the
  // return.
  return form.ShowModal();
}

}  // namespace user

}  // namespace plat::ui
