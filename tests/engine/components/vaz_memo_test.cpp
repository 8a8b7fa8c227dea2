// Memo, wide memo and blob values through the blob cache and streams.
#include "engine/components/vaz_table.h"

#include <fstream>

#include "engine/components/component_errors.h"
#include "engine/components/component_table_operations.h"
#include "platform/dataset/field_classes.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::TBlobField;

class Memos : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    const TVazFieldSpec fields[] = {Field(u"K", ctLongInt, 0, {}, kNullable), Field(u"W", ctWideMemo, 0, {}, kNullable),
                                    Field(u"M", ctMemo, 0, {}, kNullable), Field(u"BL", ctBlob, 0, {}, kNullable)};
    CreateTable(u"MEMOS", fields, {});
    db.SetDatabaseName("DB");
    db.SetLocation(temp.path());
    db.Open();
    table.SetDatabaseName("DB");
    table.SetTableName("MEMOS");
    table.Open();
  }
  void TearDown() override {
    table.Close();
    db.Close();
    ComponentTest::TearDown();
  }
  static std::u16string LongHungarian() {
    std::u16string text;
    const std::u16string pattern = u"őűŐŰ árvíz ";
    while (text.size() < 70000) text += pattern;
    text.resize(70000);
    return text;
  }
  TBlobField* Blob(const char* name) { return dynamic_cast<TBlobField*>(table.FieldByName(name)); }

  TVazDatabase db;
  TVazTable table;
};

TEST_F(Memos, AWideMemoReadsBackWhole) {
  const std::u16string text = LongHungarian();
  for (int k = 1; k <= 3; ++k) {
    table.Append();
    table.FieldByName("K")->SetAsInteger(k);
    if (k == 2) table.FieldByName("W")->SetAsWideString(text);
    table.Post();
  }
  // Scrolling away and back.
  table.First();
  table.Next();
  EXPECT_EQ(table.FieldByName("W")->AsWideString(), text);
  table.Last();
  EXPECT_TRUE(table.FieldByName("W")->IsNull());
  table.Prior();
  EXPECT_EQ(table.FieldByName("W")->AsWideString(), text);
  // After reopening.
  table.Close();
  table.Open();
  table.First();
  table.Next();
  EXPECT_EQ(table.FieldByName("W")->AsWideString(), text);
  // In a second process (started with nothing open here).
  table.Close();
  db.Close();
  const std::string location = temp.path();
  testsupport::ChildProcess child([location, text](testsupport::ChildChannel& channel) {
    VazInterfaceInitialize();
    int result = 1;
    try {
      TVazDatabase other_db;
      other_db.SetDatabaseName("Masik");
      other_db.SetLocation(location);
      TVazTable other;
      other.SetDatabaseName("Masik");
      other.SetTableName("MEMOS");
      other.Open();
      other.First();
      other.Next();
      const std::u16string read = other.FieldByName("W")->AsWideString();
      if (read == text) result = 0;
      channel.Signal(std::to_string(read.size()));
      other.Close();
    } catch (const std::exception& e) {
      channel.Signal(e.what());
    }
    VazInterfaceFinalize();
    return result;
  });
  const std::string answer = child.Expect();
  EXPECT_EQ(child.Join(), 0) << answer;
}

TEST_F(Memos, AnAnsiMemoAndABlobStream) {
  table.Append();
  table.FieldByName("M")->SetAsString("árvíztűrő tükörfúrógép");
  {
    auto stream = table.CreateBlobStream(table.FieldByName("BL"), plat::dataset::bmWrite);
    const uint8_t bytes[] = {1, 2, 3};
    stream->Write(bytes, 3);
  }
  table.Post();
  table.Close();
  table.Open();
  table.First();
  EXPECT_EQ(table.FieldByName("M")->AsString(), "árvíztűrő tükörfúrógép");
  // The blob went in with its type word 0 in front, which the engine keeps
  // as the blob's type and the read stream hides.
  EXPECT_EQ(Blob("BL")->AsBytes(), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_GT(table.Handle(), 0);
  int16_t type = -1;
  ASSERT_EQ(VazTableInitGetBlob(table.Handle(), 4, -1, type), 3);
  EXPECT_EQ(type, 0);
  std::vector<uint8_t> stored(3);
  ASSERT_GE(VazTablePerformGetBlob(table.Handle(), stored.data(), 3), 0);
  EXPECT_EQ(stored, (std::vector<uint8_t>{1, 2, 3}));
}

// A caller stores a typed blob by setting the write stream's format: the
// value goes to the engine with the type word Format * 2 - 1 (+1 embedded),
// and a read stream gives the format back and hides the word.
TEST_F(Memos, ABlobStreamStoresAndReadsItsFormat) {
  const struct {
    TVazBlobFormat format;
    int16_t type_word;
  } cases[] = {{tbfUnknown, 0}, {tbfBMP, 2}, {tbfGIF, 10}, {tbfJPG, 12}, {tbfPNG, 14}};
  const std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  // The current record's stored type word, and what a read stream makes of it.
  auto expect_stored = [&](TVazBlobFormat format, int16_t type_word) {
    int16_t type = -99;
    ASSERT_EQ(VazTableInitGetBlob(table.Handle(), 4, -1, type), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(type, type_word) << int{format};
    auto stream = table.CreateBlobStream(table.FieldByName("BL"), plat::dataset::bmRead);
    auto* blob_stream = dynamic_cast<TVazBlobStream*>(stream.get());
    ASSERT_NE(blob_stream, nullptr);
    EXPECT_EQ(blob_stream->Format(), format);
    EXPECT_TRUE(blob_stream->Embedded());
    EXPECT_EQ(stream->ReadAll(), bytes);
  };
  for (const auto& c : cases) {
    table.Append();
    table.FieldByName("K")->SetAsInteger(c.type_word);
    {
      auto stream = table.CreateBlobStream(table.FieldByName("BL"), plat::dataset::bmWrite);
      auto* blob_stream = dynamic_cast<TVazBlobStream*>(stream.get());
      ASSERT_NE(blob_stream, nullptr);
      EXPECT_EQ(blob_stream->Format(), tbfUnknown);
      EXPECT_TRUE(blob_stream->Embedded());
      blob_stream->SetFormat(c.format);
      stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    table.Post();
    expect_stored(c.format, c.type_word);
  }
  // The type word is stored with the value: it reads back after a reopen.
  table.Close();
  table.Open();
  for (const auto& c : cases) {
    ASSERT_TRUE(table.Locate("K", plat::dataset::Variant(int32_t{c.type_word}), {})) << c.type_word;
    expect_stored(c.format, c.type_word);
  }
}

// A linked blob's word 1 reads as not embedded, of the first format; a
// memo has no type word and reads as an embedded value of no format.
TEST_F(Memos, ReadStreamsOfALinkedBlobAndOfAMemo) {
  const std::string file = temp.File("kep.jpg");
  { std::ofstream(file, std::ios::binary) << "JFIF"; }
  table.Append();
  table.FieldByName("K")->SetAsInteger(1);
  table.FieldByName("M")->SetAsString("szöveg");
  table.LinkBlob(table.FieldByName("BL"), file);
  table.Post();
  table.First();
  auto linked = table.CreateBlobStream(table.FieldByName("BL"), plat::dataset::bmRead);
  auto* blob_stream = dynamic_cast<TVazBlobStream*>(linked.get());
  ASSERT_NE(blob_stream, nullptr);
  EXPECT_FALSE(blob_stream->Embedded());
  EXPECT_EQ(blob_stream->Format(), tbfBMP);
  const std::vector<uint8_t> contents = linked->ReadAll();
  EXPECT_EQ(std::string(contents.begin(), contents.end()), "JFIF");
  auto memo = table.CreateBlobStream(table.FieldByName("M"), plat::dataset::bmRead);
  auto* memo_stream = dynamic_cast<TVazBlobStream*>(memo.get());
  ASSERT_NE(memo_stream, nullptr);
  EXPECT_TRUE(memo_stream->Embedded());
  EXPECT_EQ(memo_stream->Format(), tbfUnknown);
  EXPECT_EQ(memo->ReadAll(), (std::vector<uint8_t>{'s', 'z', 0xC3, 0xB6, 'v', 'e', 'g'})) << "the text, no type word";
}

TEST_F(Memos, RefusedValuesStoreNothing) {
  table.Append();
  table.FieldByName("K")->SetAsInteger(1);
  Blob("W")->SetAsBytes({0x41, 0x00, 0x42});
  try {
    table.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Wide memo \"W\" is invalid, must have even number of bytes.");
  }
  table.Cancel();
  table.Append();
  table.FieldByName("K")->SetAsInteger(2);
  table.FieldByName("M")->SetAsString("Tokió 東京");
  try {
    table.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("U+6771"), std::string::npos) << e.Message();
  }
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 0);
}

}  // namespace
}  // namespace vaz::components::testing
