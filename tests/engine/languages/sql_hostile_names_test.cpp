// Table and index names in statements that no file can have here: a NUL,
// which the system would cut the name at, another control character, a
// drive, a name longer than a file name. Every such statement is refused
// before a file is touched; neither a file beside the database (a canary)
// nor the database's own files change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/languages/sql_write_test_support.h"

namespace vaz {
namespace {

using testing_support::Rows;

class SqlHostileNames : public testing_support::SqlWriteTest {
 protected:
  void SetUp() override {
    testing_support::SqlWriteTest::SetUp();
    testsupport::WriteFileText(outside_.File("canary.txt"), "keep me");
    ASSERT_EQ(Run(u"CREATE TABLE Good (A INTEGER)"), 0) << LastErrorText();
    ASSERT_EQ(Run(u"CREATE INDEX ByA ON Good (A)"), 0) << LastErrorText();
    ASSERT_EQ(Run(u"INSERT INTO Good VALUES (7)"), 1) << LastErrorText();
    // Open from here on, with its lock file.
    ASSERT_EQ(TableRows(u"Good"), (Rows{"7"}));
  }

  static std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Names that lead out of the database to the canary once cut at a NUL,
  // or onto the database's own table.
  std::vector<std::u16string> HostileNames() const {
    const std::u16string nul(1, u'\0');
    const std::u16string relative =
        u"../" + Utf8ToUtf16(std::filesystem::path(outside_.path()).filename().string()) + u"/canary.txt";
    const std::u16string absolute = Utf8ToUtf16(outside_.File("canary.txt"));
    return {relative + nul + u"/a",
            absolute + nul + u"/a",
            relative + nul,
            u"Good.vazt" + nul + u"/a",
            u"Good" + nul + u"x",
            u"T\x01",
            u"T\nU",
            u"T\x1b[31m",
            u"T\x7F",
            u"C:Drv",
            u"Z:\\x\\T",
            std::u16string(300, u'L')};
  }

  testsupport::TempDir outside_;
};

TEST_F(SqlHostileNames, AreRefusedBeforeAnyFileIsTouched) {
  const std::vector<std::string> data_files = Listing(Dir());
  const std::vector<std::string> outside_files = Listing(outside_.path());
  const std::u16string statements[] = {
      u"CREATE TABLE \"%\" (A INTEGER)", u"SELECT * FROM \"%\"",     u"DROP TABLE \"%\"",
      u"CREATE INDEX I ON \"%\" (A)",    u"CREATE INDEX \"%\" ON Good (A)",
  };
  for (const std::u16string& name : HostileNames()) {
    for (std::u16string text : statements) {
      text.replace(text.find(u'%'), 1, name);
      std::string shown = Utf16ToUtf8(text);
      std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
      SCOPED_TRACE(shown);
      EXPECT_LT(Run(text), 0);
      // A query tells of the table it cannot have as one not found.
      EXPECT_EQ(LastError(), text.starts_with(u"SELECT") ? 88 : 58) << LastErrorText();
      EXPECT_EQ(testsupport::ReadFileText(outside_.File("canary.txt")), "keep me");
      EXPECT_EQ(Listing(outside_.path()), outside_files);
      EXPECT_EQ(Listing(Dir()), data_files);
    }
  }
  EXPECT_EQ(TableRows(u"Good", u"ByA"), (Rows{"7"}));
}

}  // namespace
}  // namespace vaz
