// A small database directory for the tests of the dataset components: the
// table T (CIKKSZ primary key named CIKKSZ, MEGNEV with its own index, ARA,
// LEIR wide memo, ID automatic number), filled through the engine interface.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/components/engine_interface.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "platform/dataset/text.h"
#include "tests/support/temp_dir.h"

namespace vaz::components::testing {

template <size_t N>
void Put(char16_t (&dest)[N], std::u16string_view text) {
  std::fill(std::begin(dest), std::end(dest), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), dest);
}

inline TVazFieldSpec Field(const char16_t* name, int16_t type, int32_t param = 0, std::u16string_view select = {},
                           uint16_t options = 0) {
  TVazFieldSpec spec;
  Put(spec.Name, name);
  spec.FldType = type;
  spec.Param = param;
  spec.Options = options;
  Put(spec.SelectOrLink, select);
  return spec;
}

inline constexpr uint16_t kNullable = 0x20;

// While another session or process edits record 5 of T: the edit of record
// 5 through table handle h of session sess is refused with the session's
// last error 105, and record 4 is free.
inline void ExpectRecordFiveRefused(int16_t sess, int16_t h) {
  ASSERT_EQ(VazTableSetRecNo(h, 5), 5);
  EXPECT_EQ(VazTableEdit(h), -31);
  int16_t code = 0;
  std::u16string msg;
  VazSessGetLastError(sess, code, msg, 200);
  EXPECT_EQ(code, 105);
  EXPECT_EQ(msg, u"Record is being edited by another user");
  // Another record is free.
  ASSERT_EQ(VazTableSetRecNo(h, 4), 4);
  EXPECT_EQ(VazTableEdit(h), 0);
  EXPECT_EQ(VazTableEditCancel(h), 0);
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { VazInterfaceInitialize(); }
  void TearDown() override { VazInterfaceFinalize(); }

  // Creates a table in the directory through a session of its own.
  void CreateTable(const std::u16string& name, std::span<const TVazFieldSpec> fields,
                   std::span<const TVazKeySpec> keys, const std::vector<std::u16string>& indexes = {}) {
    const int16_t sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    TVazTableInfo info;
    Put(info.FileName, name);
    info.Level = 6;
    info.Capacity = 100;
    ASSERT_EQ(VazSessCreateTable(sess, info, u"", fields, keys, {}, {}), 0);
    const int16_t rltn = VazSessOpenTable(sess, name, u"", 0xF8FF, false, false);
    ASSERT_GT(rltn, 0);
    for (const auto& index : indexes) ASSERT_EQ(VazRltnCreateIndex(rltn, index, index, false, 0, nullptr), 0);
    VazSessDelete(sess);
  }

  // T with `rows` rows: CIKKSZ "C00001".., MEGNEV running backwards, ARA.
  // Another name makes an empty table of the same columns.
  void CreateT(int rows = 0, const std::u16string& name = u"T") {
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20),
                                    Field(u"MEGNEV", ctWideString, 40, {}, kNullable),
                                    Field(u"ARA", ctFloat, 2, {}, kNullable), Field(u"LEIR", ctWideMemo, 0, {}, kNullable),
                                    Field(u"ID", ctRecordId, 0, u"ID")};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"CIKKSZ");
    Put(key.Fields, u"CIKKSZ");
    CreateTable(name, fields, std::span(&key, 1), {u"MEGNEV"});
    if (rows > 0 && name == u"T") FillT(rows);
  }

  static std::string Cikk(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "C%05d", i);
    return text;
  }
  static std::string Megnev(int i, int rows) {
    char text[16];
    std::snprintf(text, sizeof text, "N%05d", rows - i);
    return text;
  }

  void FillT(int rows) {
    TVazTable table;
    table.SetDatabaseName(temp.path());
    table.SetTableName("T");
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      table.FieldByName("MEGNEV")->SetAsString(Megnev(i, rows));
      table.FieldByName("ARA")->SetAsFloat(i * 10.0);
      table.Post();
    }
    table.Close();
  }

  testsupport::TempDir temp;
};

// A database component "DB" on the test directory (LockingTimeout 10) for
// the table components of a test.
class DatabaseComponentTest : public ComponentTest {
 protected:
  void TearDown() override {
    db.Close();
    ComponentTest::TearDown();
  }
  void OpenDb() {
    db.SetDatabaseName("DB");
    db.SetLocation(temp.path());
    db.SetLockingTimeout(10);
    db.Open();
  }
  // Opens `table` on the table `name` of DB, in the order of `index`.
  void PrepareTable(TVazTable& table, const std::string& name = "T", const std::string& index = {}) {
    table.SetDatabaseName("DB");
    table.SetTableName(name);
    if (!index.empty()) table.SetIndexName(index);
    table.Open();
  }

  TVazDatabase db;
};

}  // namespace vaz::components::testing
