// The master link the table component does not offer yet.
#include "app/data/table_seams.h"

namespace app {

namespace {

using vaz::components::TVazTable;

// Keeps the detail's range on the master's current key.
class TMasterRangeLink : public plat::dataset::TDataLink {
 public:
  // The link holds the detail by reference and takes over its AfterOpen, replacing a handler set
  // before, so the detail must outlive the link.
  TMasterRangeLink(TVazTable& detail, plat::dataset::TDataSource* master, std::string master_field)
      : detail_(detail), master_field_(std::move(master_field)) {
    SetDataSource(master);
    // A closed cursor lost its range.
    detail_.AfterOpen = [this](plat::dataset::TDataSet*) {
      applied_ = false;
      Follow();
    };
  }
  // The handler captures this; left in place, the detail's next opening would call into a
  // destroyed link.
  ~TMasterRangeLink() override { detail_.AfterOpen = nullptr; }

  void Follow() {
    if (!Active() || !detail_.Active()) return;
    plat::dataset::TDataSet* master = DataSet();
    const std::string key = master->IsEmpty() ? std::string() : master->FieldByName(master_field_)->AsString();
    // Scrolling to a record with the same key costs no new range. The applied_ flag is needed
    // because key_ starts empty: without it, an empty first key would look already set.
    if (applied_ && key == key_) return;
    detail_.SetRange({plat::dataset::Variant(key)}, {plat::dataset::Variant(key)});
    key_ = key;
    applied_ = true;
  }

 protected:
  void ActiveChanged() override {
    // Forces the range to be set again even if the key is unchanged.
    applied_ = false;
    Follow();
  }
  void DataSetScrolled(int) override { Follow(); }
  void RecordChanged(plat::dataset::TField* field) override {
    if (field == nullptr) Follow();
  }

 private:
  TVazTable& detail_;
  std::string master_field_;
  std::string key_;
  bool applied_ = false;
};

}  // namespace

std::unique_ptr<plat::dataset::TDataLink> LinkToMaster(TVazTable& detail, plat::dataset::TDataSource* master,
                                                       std::string master_field) {
  return std::make_unique<TMasterRangeLink>(detail, master, std::move(master_field));
}

}  // namespace app
