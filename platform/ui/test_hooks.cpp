#include "platform/ui/test_hooks.h"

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
  int answer = IDOK;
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
  scripts_[&form].push_back(std::move(script));
}

void TModalScripts::Run(TForm& form) {
  shown_.push_back(&form);
  auto found = scripts_.find(&form);
  if (found == scripts_.end() || found->second.empty()) {
    unscripted_.push_back(&form);
    return;
  }
  TScript script = std::move(found->second.front());
  found->second.pop_front();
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
  ~Action() noexcept(false) {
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
  if (key >= u'a' && key <= u'z') return key - u'a' + Qt::Key_A;
  if (key >= 32 && key < 127) return key;
  return Qt::Key_unknown;
}

void SendKey(TWinControl& control, char16_t key) {
  QWidget* target = control.FocusWidget();
  const QString text = key >= 32 || key == 13 || key == 8 || key == 27 || key == 9
                           ? QString(QChar(key)) : QString();
  QKeyEvent press(QEvent::KeyPress, QtKeyOf(key), Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, QtKeyOf(key), Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &release);
}

}  // namespace

void Type(TWinControl& control, std::u16string_view text) {
  Action action;
  if (!FocusByUser(control)) return;
  for (char16_t ch : text) {
    if (!control.Focused()) break;  // a handler moved the focus away
    SendKey(control, ch);
  }
}

void TypeMask(TMaskEdit& edit, int place, std::u16string_view text) {
  Action action;
  if (!FocusByUser(edit)) return;
  edit.SetSelStart(place - 1);
  Type(edit, text);
}

void PressKey(TWinControl& control, char16_t key) {
  Action action;
  if (!FocusByUser(control)) return;
  SendKey(control, key);
}

void PressEnter(TWinControl& control) { PressKey(control, 13); }

void Click(TControl& control) {
  Action action;
  RequireUsable(control);
  auto* win = dynamic_cast<TWinControl*>(&control);
  if (win != nullptr && win->TakesFocusOnClick() && !FocusByUser(*win)) return;
  control.UserClick();
}

void Click(TMenuItem& item) {
  Action action;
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
  RequireUsable(box);
  if (box.Checked() != checked) Click(box);
}

void Choose(TComboBox& combo, int index) {
  Action action;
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
  return form.ShowModal();
}

}  // namespace user

}  // namespace plat::ui
