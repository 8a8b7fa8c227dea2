// A catalog registered as the local session of its services, so that the
// storage finds it (calculated columns, full-text indexes), with the stub
// expression factories of the test fakes installed.
#pragma once

#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/storage/session.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/fakes/fake_expressions.h"

namespace vaz::testing_support {

// Every field of every record of the relation as text ("|" after each),
// memos by their contents, in record order.
inline std::vector<std::string> RecordTexts(TVazRelation* relation) {
  std::vector<std::string> rows;
  TVazAccessor a(relation, u"read");
  for (int16_t r = a.First(); r >= 0; r = a.Next()) {
    std::string row;
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
      std::string text;
      if (relation->GetDataType(f) == ctMemo)
        a.GetMemo(f, text, 1000);
      else
        a.GetAsString(f, text);
      row += text + "|";
    }
    rows.push_back(row);
  }
  return rows;
}

class LocalCatalogTest : public CatalogTest {
 protected:
  LocalCatalogTest() : stubs_(Services()) {
    InitSessionList();
    handle_ = SessionList()->AddSession(new CatalogSession(*catalog_, Services()));
  }
  ~LocalCatalogTest() override {
    catalog_->Close();
    SessionList()->DeleteSession(handle_);
    FinalizeSessionList();
  }

  // The records of the relation at idx, as RecordTexts gives them.
  std::vector<std::string> Rows(TVazRltnIdx idx) { return RecordTexts(catalog_->GetRelation(idx)); }

  testsupport::StubExpressionFactory stubs_;
  int16_t handle_ = 0;
};

}  // namespace vaz::testing_support
