// The real clock and shell.
#include "app/windows/main/main_services.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace app {

namespace {

TMainServices RealServices() {
  TMainServices services;
  services.Now = [] { return plat::dataset::Now(); };
  services.OpenAddress = [](const std::u16string& address) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdU16String(address)));
  };
  return services;
}

}  // namespace

// Built on the first call and returned by reference, so a test can replace one member and leave
// the other as it is.
TMainServices& MainServices() {
  static TMainServices services = RealServices();
  return services;
}

// Assigns a fresh set, undoing replacements of both members.
void RestoreMainServices() { MainServices() = RealServices(); }

}  // namespace app
