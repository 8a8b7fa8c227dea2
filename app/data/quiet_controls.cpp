/*
 * Three scope guards rewire tables and data sources in their constructors and undo it in their
 * destructors. The destructors swallow exceptions, because one escaping during unwinding would end
 * the program.
 */
#include "app/data/quiet_controls.h"

namespace app {

TQuietControls::TQuietControls(std::initializer_list<TVazTable*> tables) : tables_(tables) {
  for (TVazTable* table : tables_) table->DisableControls();
}

TQuietControls::~TQuietControls() {
  for (TVazTable* table : tables_) {
    // Caught per table, so one failure does not leave the rest disabled.
    try {
      table->EnableControls();
    } catch (...) {
    }
  }
}

TSourcesAside::TSourcesAside(std::initializer_list<plat::dataset::TDataSource*> sources) {
  for (plat::dataset::TDataSource* source : sources) {
    sources_.emplace_back(source, source->DataSet());
    source->SetDataSet(nullptr);
  }
}

TSourcesAside::~TSourcesAside() {
  for (auto& [source, dataset] : sources_) {
    try {
      source->SetDataSet(dataset);
    } catch (...) {
    }
  }
}

TLinesFollowAlone::TLinesFollowAlone(TVazTable& calculations, plat::dataset::TDataSource& shared,
                                     std::initializer_list<TVazTable*> lines)
    : shared_(shared), lines_(lines) {
  own_.SetDataSet(&calculations);
  // The lines move to own_ before the shared source loses its table.
  for (TVazTable* table : lines_) table->SetMasterSource(&own_);
  aside_.emplace(std::initializer_list<plat::dataset::TDataSource*>{&shared_});
}

TLinesFollowAlone::~TLinesFollowAlone() {
  try {
    // The shared source regains its table before the lines return to it.
    aside_.reset();
    for (TVazTable* table : lines_) table->SetMasterSource(&shared_);
  } catch (...) {
  }
}

}  // namespace app
