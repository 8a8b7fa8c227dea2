// Components without a control of their own: the timer, the main menu with
// its items, and the open and save dialogs.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/control.h"

class QAction;
class QMenu;
class QMenuBar;
class QTimer;

namespace plat::ui {

class TForm;

class TTimer : public TComponent {
 public:
  // Enabled from the start with an interval of 1000 ms.
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  TNotifyEvent OnTimer;
  // Runs OnTimer through the dispatcher (what the Qt timer does each
  // interval; tests call it instead of waiting).
  void Tick();

 private:
  void Restart();
  QTimer* timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};

class TMenuItem;

// The menu bar of a form. Its items are created with it (or an item) as
// owner.
class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TForm* form);
  ~TMainMenu() override;
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(index); }
  QMenuBar* MenuBar() const { return bar_; }

 private:
  friend class TMenuItem;
  QMenuBar* bar_;
  std::vector<TMenuItem*> items_;
};

// A command or a submenu; a caption of "-" makes a separator.
class TMenuItem : public TComponent {
 public:
  TMenuItem(TMainMenu* menu, const std::u16string& caption);
  TMenuItem(TMenuItem* parent, const std::u16string& caption);
  ~TMenuItem() override;

  std::u16string Caption() const { return caption_; }
  void SetCaption(const std::u16string& caption);
  std::u16string Hint() const { return hint_; }
  void SetHint(std::u16string hint) { hint_ = std::move(hint); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(index); }
  TMenuItem* Parent() const { return parent_; }
  bool IsSeparator() const { return caption_ == u"-"; }

  TNotifyEvent OnClick;
  // Runs OnClick through the dispatcher when the item is enabled; false
  // when it raised.
  bool Click();
  // The mouse rests on the item: its hint becomes the application's hint.
  void Hover();

 private:
  void Attach(QWidget* container);
  void BecomeSubmenu();
  TMainMenu* menu_ = nullptr;
  TMenuItem* parent_ = nullptr;
  QAction* action_ = nullptr;
  QMenu* submenu_ = nullptr;
  std::vector<TMenuItem*> items_;
  std::u16string caption_;
  std::u16string hint_;
  bool enabled_ = true;
  bool visible_ = true;
};

// Open and save dialogs through the application's file-dialog service.
class TFileDialog : public TComponent {
 public:
  std::u16string FileName() const { return file_name_; }
  void SetFileName(std::u16string name) { file_name_ = std::move(name); }
  std::u16string Filter() const { return filter_; }
  void SetFilter(std::u16string filter) { filter_ = std::move(filter); }
  std::u16string Title() const { return title_; }
  void SetTitle(std::u16string title) { title_ = std::move(title); }
  std::u16string InitialDir() const { return initial_dir_; }
  void SetInitialDir(std::u16string dir) { initial_dir_ = std::move(dir); }
  std::u16string DefaultExt() const { return default_ext_; }
  void SetDefaultExt(std::u16string ext) { default_ext_ = std::move(ext); }
  // True when the user chose a file; FileName is then that file and is left
  // as it was otherwise.
  bool Execute();

 protected:
  TFileDialog(TComponent* owner, bool save) : TComponent(owner), save_(save) {}

 private:
  bool save_;
  std::u16string file_name_;
  std::u16string filter_;
  std::u16string title_;
  std::u16string initial_dir_;
  std::u16string default_ext_;
};

class TOpenDialog : public TFileDialog {
 public:
  explicit TOpenDialog(TComponent* owner) : TFileDialog(owner, false) {}
};

class TSaveDialog : public TFileDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TFileDialog(owner, true) {}
};

}  // namespace plat::ui
