// The about box TForm198: the product, its maker, and a few facts about
// the computer measured each time the box is shown. The processor's speed
// takes half a second to measure: that runs beside the window, which opens
// at once and shows the speed when it is known.
#pragma once

#include <future>

#include "platform/ui/buttons.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

class TForm198 : public plat::ui::TForm {
 public:
  TForm198();

  plat::ui::TPanel* Panel1;
  plat::ui::TPanel* Panel2;
  plat::ui::TLabel* Label1;   // "Termék / Szolgáltatás"
  plat::ui::TLabel* Label2;   // product name
  plat::ui::TLabel* Label3;   // version
  plat::ui::TLabel* Label4;   // maker
  plat::ui::TLabel* Label5;   // address
  plat::ui::TLabel* Label6;   // mail link
  plat::ui::TLabel* Label17;  // telephone
  plat::ui::TLabel* Label18;  // web link
  plat::ui::TLabel* Label12;  // operating system
  plat::ui::TLabel* Label13;  // processor type
  plat::ui::TLabel* Label14;  // processor speed
  plat::ui::TLabel* Label15;  // physical memory
  plat::ui::TLabel* Label16;  // memory load
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TTimer* Timer1;  // looks for the end of the speed measurement

  void FormShow();
  // Waits for the running speed measurement, if any, and shows its result.
  void ShowCpuSpeed();
  void BitBtn2Click();
  void Label6Click();
  void Label18Click();

 private:
  std::future<double> cpu_mhz_;
};

extern TForm198* Form198;

// The system information tool "MS Infó" starts.
inline constexpr const char* kSystemInfoTool = "/usr/bin/hardinfo";

}  // namespace app
