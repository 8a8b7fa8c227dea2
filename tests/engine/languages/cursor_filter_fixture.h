// Cursors of a local session whose filter texts, locates and links are
// compiled by the languages' own factory: a directory database in a
// temporary directory with table P (CIKKSZ, MEGNEV, AR, TIP); row i has
// CIKKSZ "K0001"..., MEGNEV "N" + a scrambled number (so record order and
// name order differ), AR = i and TIP "A" for every fifth row, "B" for the
// rows after those, "C" for the rest.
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
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/language_factory.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {

enum : int16_t { pCikksz = 1, pMegnev, pAr, pTip };

inline std::string CikkszOf(int32_t i) {
  char key[16];
  std::snprintf(key, sizeof key, "K%04d", i);
  return key;
}
inline std::string MegnevOf(int32_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "N%04d", (i * 7919) % 10007);
  return name;
}
inline std::string TipOf(int32_t i) { return i % 5 == 0 ? "A" : i % 5 == 1 ? "B" : "C"; }

class CursorFilterTest : public ::testing::Test {
 protected:
  CursorFilterTest() {
    InitRelationList();
    InitSessionList();
    InstallLanguageFactory();
    InitTableHandles();
  }
  ~CursorFilterTest() override {
    FinalizeTableHandles();
    FinalizeSessionList();
    SetLanguageFactory(nullptr);
    FinalizeRelationList();
  }

  void SetUp() override {
    session_ = new TVazLocalSession;
    const int16_t handle = SessionList()->AddSession(session_);
    ASSERT_GT(handle, 0);
    session_->Initialize(handle);
    session_->Catalog()->SetLocation(Utf8ToUtf16(dir_.path()));
    ASSERT_EQ(session_->OpenDb(), 0) << Error();
    session_->Services()->SetLockingTimeout(10);
  }

  TVazCatalog& Catalog() { return *dynamic_cast<TVazCatalog*>(session_->Catalog()); }
  std::string Error() { return Utf16ToUtf8(session_->Services()->LastErrorMsg()); }

  // Creates and opens a level-6 table of wide-string (20 characters) and
  // other columns with the given indexes ({name, specification}).
  // `column_options` are the options of every column (kColNullable, for
  // columns that hold nulls; without it a column not set holds 0 or "").
  TVazRltnIdx MakeTable(const std::u16string& name, const std::vector<std::pair<std::u16string, int16_t>>& columns,
                        const std::vector<std::pair<std::u16string, std::u16string>>& indexes,
                        uint16_t column_options = 0) {
    TVazColumnDefs defs;
    for (const auto& [column, type] : columns)
      defs.Add(column,
               type != ctWideString ? TVazDataType::GetDataType(type, true, 6)
                                    : TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6),
               column_options);
    EXPECT_EQ(Catalog().CreateTable(name, u"", temNone, u"", 6, 1000, defs, nullptr, nullptr, nullptr, nullptr,
                                    rfmAll, nullptr),
              0)
        << Error();
    const TVazRltnIdx idx = Catalog().OpenTable(name, u"", kAccessRights, false, false, false);
    EXPECT_GT(idx, 0) << Error();
    for (const auto& [index, spec] : indexes)
      EXPECT_GE(Catalog().GetRelation(idx)->CreateIndex(index, spec, false, 1000, nullptr), 0) << Error();
    return idx;
  }

  // Table P with rows 1..rows (index TIP on TIP when asked, MEGNEV always).
  TVazRltnIdx MakeP(int32_t rows, bool tip_index, const std::u16string& name = u"P") {
    std::vector<std::pair<std::u16string, std::u16string>> indexes{{u"MEGNEV", u"MEGNEV"}};
    if (tip_index) indexes.push_back({u"TIP", u"TIP"});
    const TVazRltnIdx idx =
        MakeTable(name, {{u"CIKKSZ", ctWideString}, {u"MEGNEV", ctWideString}, {u"AR", ctFloat}, {u"TIP", ctWideString}},
                  indexes);
    TVazAccessor* a = Catalog().GetAccessor(idx);
    for (int32_t i = 1; i <= rows; ++i) Append(*a, {CikkszOf(i), MegnevOf(i), std::to_string(i), TipOf(i)});
    return idx;
  }

  void Append(TVazAccessor& a, const std::vector<std::string>& values) {
    ASSERT_EQ(a.Append(), 0);
    for (size_t f = 0; f < values.size(); ++f)
      ASSERT_EQ(a.SetAsStringW(static_cast<int16_t>(f + 1), Utf8ToUtf16(values[f]), false), 0) << Error();
    ASSERT_EQ(a.Post(), 0) << Error();
  }

  TVazCursor& Open(TVazRltnIdx idx) {
    const int16_t hdl = CreateTableHandle(session_, idx, u"cursor");
    EXPECT_GT(hdl, 0);
    return *GetTableCursor(hdl);
  }

  static std::string Text(TVazAccessor& a, int16_t field_no) {
    std::u16string s;
    a.GetAsString(field_no, s);
    return Utf16ToUtf8(s);
  }
  static std::string Text(TVazCursor& c, int16_t field_no) { return Text(c.Accessor(), field_no); }
  static std::vector<int32_t> Walk(TVazCursor& c) { return WalkRecordNos(c); }
  static std::vector<std::string> Column(TVazCursor& c, int16_t field_no) {
    return WalkTexts(c, [field_no](TVazCursor& at) { return Text(at, field_no); });
  }
  static std::vector<int32_t> Marks(const TVazCursor& c) {
    TVazBookmarkList list(10);
    c.GetMarks(list);
    std::vector<int32_t> rec_nos;
    for (int32_t slot = list.FindFirst(); slot >= 0; slot = list.FindNext(slot)) rec_nos.push_back(list.GetItem(slot));
    return rec_nos;
  }
  void Filter(TVazCursor& c, const std::u16string& text, int16_t mode, bool background) {
    c.SetUserSqlFilter(&text, tesVivedSQL, mode, background);
  }

  testsupport::TempDir dir_;
  TVazLocalSession* session_ = nullptr;
};

}  // namespace vaz::testing_support
