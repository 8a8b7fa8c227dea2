// A session's catalog on a directory database whose files are reached
// through a file system that fails the calls a test tells it to, with the
// table T open: for tests of what a failing write leaves behind.
#pragma once

#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/session.h"
#include "tests/support/catalog_session.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::testing_support {

struct TFaultCatalog {
  // With lock_files_too the table's lock file is reached through a sibling
  // of faults, on the same disk.
  TFaultCatalog(const std::string& dir, uint32_t station, bool lock_files_too = false)
      : session(dir, 1, station), faults(session.FileSystem()), stubs(session.Services()) {
    session.UseFileSystem(&faults);
    if (lock_files_too) {
      auto locks = std::make_unique<TvwOSFileSystem>();
      locks->SetBaseDirectory(Utf8ToUtf16(dir));
      session.UseLockFileSystem(faults.Sibling(std::move(locks)));
    }
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    handle = SessionList()->AddSession(new CatalogSession(*catalog, session.Services()));
    catalog->SetLocation(Utf8ToUtf16(dir));
    catalog->Open();
    t = catalog->OpenTable(u"T", u"", kAccessRights, false, false, false);
  }
  ~TFaultCatalog() {
    catalog->Close();
    SessionList()->DeleteSession(handle);
    catalog.reset();
  }
  TFaultCatalog(const TFaultCatalog&) = delete;
  TFaultCatalog& operator=(const TFaultCatalog&) = delete;

  TVazBaseTable& Table() { return *catalog->GetRelation(t)->AsBaseTable(); }
  std::string LastError() { return Utf16ToUtf8(session.Services().LastErrorMsg()); }

  TTableSession session;
  testsupport::FaultFileSystem faults;
  testsupport::StubExpressionFactory stubs;
  std::unique_ptr<TVazCatalog> catalog;
  int16_t handle = 0;
  // T, or the negative failure of opening it.
  TVazRltnIdx t = 0;
};

}  // namespace vaz::testing_support
