// Cursors behind table handles on a catalog: table P (CIKKSZ String 20,
// MEGNEV String 40, AR Float, LEIR Memo, TIP String 4, WM WideMemo; indexes
// CIKKSZ unique, MEGNEV, TIPMEG over TIP and MEGNEV) with rows "K0001",
// "Nev0001", price i, TIP "A"/"B"/"C" by i mod 3; a session registered in
// the session list; the handle table made and cleared around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "tests/engine/catalog/cursor_walks.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/session.h"
#include "tests/engine/catalog/catalog_fixture.h"

namespace vaz::testing_support {

enum : int16_t { cCikksz = 1, cMegnev, cAr, cLeir, cTip, cWm };

inline std::string KeyOf(int32_t i) {
  char key[16];
  std::snprintf(key, sizeof key, "K%04d", i);
  return key;
}

inline std::string TipOf(int32_t i) { return std::string(1, static_cast<char>('A' + i % 3)); }

// Another process: the same directory in a session of its own.
class OtherProcess {
 public:
  explicit OtherProcess(const std::string& dir, int16_t session_hdl = 2)
      : session_(dir, session_hdl, static_cast<uint32_t>(4711 + session_hdl)),
        catalog_(&session_.Services()),
        local_(catalog_, session_.Services()) {
    catalog_.SetLocation(Utf8ToUtf16(dir));
    catalog_.Open();
    session_.Services().SetLockingTimeout(10);
  }
  ~OtherProcess() { catalog_.Close(); }

  TVazRltnIdx OpenTable(const std::u16string& name) {
    return catalog_.OpenTable(name, u"", kAccessRights, false, false, false);
  }
  TVazCatalog& catalog() { return catalog_; }
  IVazLocalSession* local() { return &local_; }

 private:
  TTableSession session_;
  TVazCatalog catalog_;
  CatalogSession local_;
};

class CursorTest : public CatalogTest {
 protected:
  CursorTest() {
    InitSessionList();
    local_session_ = new CatalogSession(*catalog_, Services());
    handle_ = SessionList()->AddSession(local_session_);
    InitTableHandles();
  }
  ~CursorTest() override {
    FinalizeTableHandles();
    catalog_->Close();
    SessionList()->DeleteSession(handle_);
    FinalizeSessionList();
  }

  void SetUp() override {
    OpenCatalog();
    Services().SetLockingTimeout(10);
  }

  // Table P with `rows` rows, open in the catalog.
  TVazRltnIdx MakeP(int32_t rows) {
    std::vector<TColumnSpec> columns{{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"AR", ctFloat, 2},
                                     {u"LEIR", ctMemo},         {u"TIP", ctString, 4},     {u"WM", ctWideMemo}};
    {
      std::unique_ptr<TVazBaseTable> made = session_.Create(
          u"P", 6, columns, {{u"CIKKSZ", u"CIKKSZ", true}, {u"MEGNEV", u"MEGNEV"}, {u"TIPMEG", u"TIP, MEGNEV"}});
      EXPECT_NE(made, nullptr);
    }
    const TVazRltnIdx idx = catalog_->OpenTable(u"P", u"", kAccessRights, false, false, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    if (idx > 0) Fill(*catalog_->GetRelation(idx), 1, rows);
    return idx;
  }

  // Rows first..last appended under one write lock.
  static void Fill(TVazRelation& relation, int32_t first, int32_t last) {
    ASSERT_EQ(relation.WaitWrite(), 0);
    {
      TVazAccessor a(&relation, u"fill");
      for (int32_t i = first; i <= last; ++i) {
        ASSERT_EQ(a.Append(), 0);
        a.SetAsStringA(cCikksz, KeyOf(i), false);
        a.SetAsStringA(cMegnev, "Nev" + KeyOf(i).substr(1), false);
        a.SetAsStringA(cAr, std::to_string(i), false);
        a.SetAsStringA(cTip, TipOf(i), false);
        ASSERT_EQ(a.Post(), 0);
      }
    }
    relation.EndWrite();
  }

  // A new handle's cursor on the relation.
  TVazCursor& Open(TVazRltnIdx idx) {
    const int16_t hdl = CreateTableHandle(local_session_, idx, u"cursor");
    EXPECT_GT(hdl, 0);
    return *GetTableCursor(hdl);
  }

  static std::string Text(TVazCursor& c, int16_t field_no) {
    std::string s;
    c.Accessor().GetAsString(field_no, s);
    return s;
  }
  // The record numbers of a walk from First through Next.
  static std::vector<int32_t> Walk(TVazCursor& c) { return WalkRecordNos(c); }
  static std::vector<std::string> Column(TVazCursor& c, int16_t field_no) {
    return WalkTexts(c, [field_no](TVazCursor& at) { return Text(at, field_no); });
  }

  CatalogSession* local_session_ = nullptr;
  int16_t handle_ = 0;
};

}  // namespace vaz::testing_support
