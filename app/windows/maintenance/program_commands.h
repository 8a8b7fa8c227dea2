// The manual ("Segítség"), the updater ("Frissítés") and the services they
// and the about box start outside programs through, which tests replace.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

struct TShellServices {
  // Opens a document, program or address with the desktop's handler; false
  // when it could not.
  std::function<bool(const std::string& target)> Open;
  // Starts a program detached with one argument in the given directory;
  // false when it could not.
  std::function<bool(const std::string& program, const std::string& argument, const std::string& dir)> StartDetached;
};

TShellServices& ShellServices();
void RestoreShellServices();

// The program's files the commands use.
inline constexpr std::string_view kManualFile = "Leírás.pdf";
inline constexpr std::string_view kUpdaterProgram = "Update.exe";
inline constexpr std::string_view kUpdateInfoFile = "update.nfo";

// One uuencoded line of text taken as bytes (at most 63): the length
// character, then four characters per three bytes, 0 written as '`'.
std::string UuencodeLine(std::string_view bytes);
// The twelve plain lines of the updater's information file.
const std::string_view* UpdateInfoLines();
inline constexpr int kUpdateInfoLineCount = 12;

// Writes update.nfo into dir (CR LF after each line); raises
// std::ios_base::failure when it cannot be created or written.
void WriteUpdateInfo(const std::string& dir);

// The commands, on the program directory dir.
void ShowManual(const std::string& dir);
// Writes the information file, starts the updater and ends the application
// without asking; a file that cannot be written raises, and nothing starts.
void StartUpdater(const std::string& dir);

}  // namespace app
