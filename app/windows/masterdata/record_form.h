// The windows that show the current record of a master table through
// data-aware controls: modify (Form8, Form10), delete (Form9, Form11) and
// view (Form17, Form20, Form22). One class; a descriptor names the table,
// the controls and the texts, and the mode says what the navigator may do.
#pragma once

#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_navigator.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

enum class TRecordMode { Modify, Delete, View };

// One labelled data-aware control.
struct TRecordField {
  enum TKind { Check, Edit, Lookup, Memo };
  TKind Kind;
  const char16_t* Name;  // DBEdit1
  std::u16string_view Label;
  const char* Field;
  int MaxLength = 0;
  bool Required = false;
  // Read-only in every mode (prices, dates); in the delete and view modes
  // every control is.
  bool ReadOnly = false;
  plat::dataset::TDataSource* TDataModule2::*List = nullptr;
};

struct TRecordFormDesc {
  const char16_t* Name;  // Form8
  std::u16string_view Caption;
  std::u16string_view CountCaption;
  TRecordMode Mode;
  TVazTable* TDataModule2::*Table;
  plat::dataset::TDataSource* TDataModule2::*Source;
  const char16_t* NavigatorName;
  bool NavigatorHints;
  std::vector<TRecordField> Fields;
  // Modify mode: the keys kept when the edit began, and the add window's
  // text for an article number another record holds.
  std::string TDataModule2::*OldNumber = nullptr;
  std::string TDataModule2::*OldName = nullptr;
  std::u16string_view NumberExists = {};
};

extern const TRecordFormDesc kForm8Desc;
extern const TRecordFormDesc kForm9Desc;
extern const TRecordFormDesc kForm10Desc;
extern const TRecordFormDesc kForm11Desc;
extern const TRecordFormDesc kForm17Desc;
extern const TRecordFormDesc kForm20Desc;
extern const TRecordFormDesc kForm22Desc;

class TRecordForm : public TCountedWindow {
 public:
  explicit TRecordForm(const TRecordFormDesc& desc);

  const TRecordFormDesc& Desc() const { return desc_; }

  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TDBNavigator* Navigator;
  // The controls by their component names (DBEdit1, DBLookupComboBox2).
  plat::ui::TControl* Control(std::u16string_view name) const;
  template <typename T>
  T* ControlAs(std::u16string_view name) const {
    return dynamic_cast<T*>(Control(name));
  }

  void FormShow();
  void FormClose(plat::ui::TCloseAction& Action);
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  void BitBtn1Click();

 private:
  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }
  bool Editing() const;
  void WriteCount();
  // Modify mode: the checks before the navigator posts; false refuses.
  bool PostAllowed();

  const TRecordFormDesc& desc_;
  std::vector<plat::ui::TControl*> controls_;
};

}  // namespace app
