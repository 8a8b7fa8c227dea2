// Walking tables without the windows' controls following every step. A
// run that moves a table over many records (a recalculation, a summary, a
// report) would otherwise have every data-aware control on it, in windows
// shown or not, show each record in turn. These scopes keep the controls
// quiet for the walk and let them show, once at its end, where the tables
// stand.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "app/data/data_module.h"

namespace app {

// Disables the controls of tables for the scope; a table's detail tables
// do not follow it meanwhile and catch up when the scope ends.
class TQuietControls {
 public:
  explicit TQuietControls(std::initializer_list<TVazTable*> tables);
  ~TQuietControls();
  TQuietControls(const TQuietControls&) = delete;
  TQuietControls& operator=(const TQuietControls&) = delete;

 private:
  std::vector<TVazTable*> tables_;
};

// Takes data sources off their tables for the scope: the controls on them
// neither follow every step nor make the tables read a grid's worth of rows
// at each. Put back at the end, the controls show where the tables stand,
// their columns and settings kept.
class TSourcesAside {
 public:
  explicit TSourcesAside(std::initializer_list<plat::dataset::TDataSource*> sources);
  ~TSourcesAside();
  TSourcesAside(const TSourcesAside&) = delete;
  TSourcesAside& operator=(const TSourcesAside&) = delete;

 private:
  std::vector<std::pair<plat::dataset::TDataSource*, plat::dataset::TDataSet*>> sources_;
};

// The line tables follow the calculations through a source of the scope's
// own while the source that the windows' controls share is set aside (as
// above); at the end the line tables go back to the shared source.
class TLinesFollowAlone {
 public:
  TLinesFollowAlone(TVazTable& calculations, plat::dataset::TDataSource& shared,
                    std::initializer_list<TVazTable*> lines);
  ~TLinesFollowAlone();
  TLinesFollowAlone(const TLinesFollowAlone&) = delete;
  TLinesFollowAlone& operator=(const TLinesFollowAlone&) = delete;

 private:
  plat::dataset::TDataSource own_;
  plat::dataset::TDataSource& shared_;
  std::vector<TVazTable*> lines_;
  std::optional<TSourcesAside> aside_;
};

}  // namespace app
