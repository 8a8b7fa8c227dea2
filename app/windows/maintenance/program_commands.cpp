/*
 * Opens the manual and hands over to the updater, both through the replaceable ShellServices. For
 * an update, the fixed lines of kUpdateInfo are uuencoded one by one into a file, the updater is
 * started on it, and the application ends.
 */
#include "app/windows/maintenance/program_commands.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <array>
#include <fstream>
#include <ios>

#include "app/windows/maintenance/maintenance_texts.h"
#include "platform/ui/application.h"

namespace app {

namespace {

TShellServices RealServices() {
  TShellServices services;
  services.Open = [](const std::string& target) {
    const QString text = QString::fromStdString(target);
    // A colon marks a URL; text without one is taken as a local path, so a path given here must
    // contain no colon.
    const QUrl url = text.contains(u':') ? QUrl(text) : QUrl::fromLocalFile(text);
    return QDesktopServices::openUrl(url);
  };
  services.StartDetached = [](const std::string& program, const std::string& argument, const std::string& dir) {
    return QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(argument)},
                                   QString::fromStdString(dir));
  };
  return services;
}

// The values a program of ours chooses: the kind of installation and the
// update server's information file.
constexpr std::array<std::string_view, kUpdateInfoLineCount> kUpdateInfo = {
    "PROGRAM NAME    : Quendaril program",
    "PROGRAM VERSION : 1.0.0.0",
    "PROGRAM TYPE    : FULL",
    "SERVER DIR      : anon_ftp/updatesb",
    "SERVER INF FILE : quendaril.inf",
    "AFTER RUN       : Ordelvanta.exe",
    "PROXY USING     : 0",
    "PROXY HOST      : Nil",
    "PROXY USER      : Nil",
    "PROXY PASSWORD  : Nil",
    "PROXY PORT      : Nil",
    "PROXY TYPE      : Nil",
};

// Zero becomes a backquote instead of a space, which could get lost at a line's end; 1 gives '!'
// and 63 gives '_'.
char UuChar(unsigned value) { return value == 0 ? '`' : static_cast<char>(32 + value); }

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

TShellServices& ShellServices() {
  static TShellServices services = RealServices();
  return services;
}

void RestoreShellServices() { ShellServices() = RealServices(); }

std::string UuencodeLine(std::string_view bytes) {
  // The length must fit in 6 bits: 64 would give the same character as 0. 'Cat' becomes '#0V%T',
  // with '#' standing for 3.
  std::string line(1, UuChar(static_cast<unsigned>(bytes.size())));
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned group[3] = {0, 0, 0};
    // The unsigned cast keeps bytes above 127 from spilling into the higher bits. Missing bytes
    // stay 0, and the length character tells a decoder to drop them.
    for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k) group[k] = static_cast<unsigned char>(bytes[i + k]);
    const unsigned bits = (group[0] << 16) | (group[1] << 8) | group[2];
    for (int shift = 18; shift >= 0; shift -= 6) line += UuChar((bits >> shift) & 0x3F);
  }
  return line;
}

const std::string_view* UpdateInfoLines() { return kUpdateInfo.data(); }

void WriteUpdateInfo(const std::string& dir) {
  std::ofstream out;
  // Set before opening, so a failed open, write or close throws.
  out.exceptions(std::ios::failbit | std::ios::badbit);
  out.open(Join(dir, kUpdateInfoFile), std::ios::binary | std::ios::trunc);
  for (const std::string_view line : kUpdateInfo) out << UuencodeLine(line) << "\r\n";
  // Closed explicitly because the destructor would swallow a failing last write.
  out.close();
}

void ShowManual(const std::string& dir) {
  if (!ShellServices().Open(Join(dir, kManualFile))) {
    plat::ui::Application->MessageBox(std::u16string(maintenance_texts::kManualMissing),
                                      std::u16string(maintenance_texts::kCaptionErrorHappened), plat::ui::MB_OK);
  }
}

void StartUpdater(const std::string& dir) {
  // Comes first: if writing throws, no updater starts and the application keeps running.
  WriteUpdateInfo(dir);
  // Whether it started is not looked at: the application ends all the same.
  ShellServices().StartDetached(Join(dir, kUpdaterProgram), std::string(kUpdateInfoFile), dir);
  plat::ui::Application->Terminate();
}

}  // namespace app
