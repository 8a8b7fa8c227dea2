// Services through which the windows talk to the user outside their own
// controls: message boxes and file dialogs. The application object holds one
// of each; tests install scripted ones (test_hooks.h) in place of the Qt ones.
#pragma once

#include <memory>
#include <string>

class QFileDialog;
class QMessageBox;
class QFileIconProvider;

namespace plat::ui {

// Buttons of a message box and its answers (the values of the desktop API
// the windows were written against).
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_YESNO = 0x4;
// The icon of a message box's kind. Without one a Yes/No box asks (the
// question icon); an OK box under a caption that begins with "Hiba" shows the
// error icon, with "Figyelem" the warning icon, else the information icon.
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_ICONMASK = 0xF0;
// A Yes/No box whose default (Enter) and escape answer is No.
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class TMessageService {
 public:
  virtual ~TMessageService() = default;
  // Shows text under caption with the buttons of flags (MB_OK or MB_YESNO,
  // with an MB_ICON... kind or none) and returns the button chosen (IDOK,
  // IDYES, IDNO).
  virtual int MessageBox(const std::u16string& text, const std::u16string& caption, int flags) = 0;
};

// What an open or save dialog asks for. Filter is "description|pattern" pairs
// joined by '|' ("ZIP állomány|*.zip").
struct TFileDialogRequest {
  bool Save = false;
  std::u16string Title;
  std::u16string Filter;
  std::u16string FileName;
  std::u16string InitialDir;
  std::u16string DefaultExt;
};

class TFileDialogService {
 public:
  virtual ~TFileDialogService() = default;
  // Asks for a file; on confirmation sets fileName and returns true.
  virtual bool Execute(const TFileDialogRequest& request, std::u16string& fileName) = 0;
};

// The kind of a message box (one of MB_ICON...), from its flags or, when they
// name none, from its buttons and caption.
int MessageBoxKind(const std::u16string& caption, int flags);

// The real services: modal Qt dialogs with Hungarian button texts. A message
// box belongs to the active modal window, or to the main form when no modal
// window shows, and stays above it; it has no minimise or maximise button.
class TQtMessageService : public TMessageService {
 public:
  int MessageBox(const std::u16string& text, const std::u16string& caption, int flags) override;
};

// The message box TQtMessageService shows, made but not shown (a test can
// look at it): icon, caption, text and Hungarian buttons, the default one
// as the flags say.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::u16string& text, const std::u16string& caption, int flags);

class TQtFileDialogService : public TFileDialogService {
 public:
  TQtFileDialogService();
  ~TQtFileDialogService() override;
  bool Execute(const TFileDialogRequest& request, std::u16string& fileName) override;
  // The one dialog every request is asked in, made at the first request.
  // Making a dialog reads the toolkit's settings file, loads its icons and
  // starts its listing threads; destroying one writes that file to disk
  // again: that is done once, not at every request.
  QFileDialog& Dialog();

 private:
  std::unique_ptr<QFileIconProvider> kinds_;
  std::unique_ptr<QFileDialog> dialog_;
};

// "ZIP állomány|*.zip|Mind|*.*" as a Qt name filter list
// ("ZIP állomány (*.zip);;Mind (*.*)").
std::u16string ToQtNameFilters(const std::u16string& filter);

}  // namespace plat::ui
