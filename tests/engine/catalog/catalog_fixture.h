// A catalog on a directory database in a temporary directory, with helpers
// that create tables on disk the way a database's files look, for the
// catalog's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/support/catalog_session.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::testing_support {

// Two columns: an Int32 and a wide string of 20.
inline std::vector<TColumnSpec> SimpleColumns() { return {{u"Id", ctLongInt}, {u"Name", ctWideString, 20}}; }

class CatalogTest : public ::testing::Test {
 protected:
  CatalogTest() { InitRelationList(); }
  ~CatalogTest() override {
    catalog_.reset();
    FinalizeRelationList();
  }

  // The catalog on the session's directory, opened.
  TVazCatalog& OpenCatalog() {
    catalog_->SetLocation(Utf8ToUtf16(session_.Dir()));
    catalog_->Open();
    return *catalog_;
  }
  // A table on disk, closed again.
  void MakeTable(std::u16string_view name, const std::vector<TColumnSpec>& columns = SimpleColumns(),
                 const TTableOptions& options = {}) {
    ASSERT_NE(session_.Create(name, 6, columns, {}, options), nullptr) << session_.LastError();
  }
  TVazServices& Services() { return session_.Services(); }
  int16_t LastError() { return Services().LastErrorCode(); }
  std::string LastErrorText() { return Utf16ToUtf8(Services().LastErrorMsg()); }

  TTableSession session_;
  std::unique_ptr<TVazCatalog> catalog_ = std::make_unique<TVazCatalog>(&session_.Services());
};

}  // namespace vaz::testing_support
