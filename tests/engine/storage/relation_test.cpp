/*
 * Checks the base behaviour of relations through an in-memory relation: how handles are calculated
 * and registered, how listeners are told of changes, what opening and closing leave behind, how
 * columns and standard names are found, and how checks are prepared. Most tests get a relation
 * from OpenTable, which they must open themselves before they use its records. The recording
 * listener turns notifications into lines of text, so that their number and order can be compared
 * as a whole. The standard name is tested twice, against fixed examples and against a simple model
 * fed with random names.
 */
#include "engine/storage/relation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "engine/storage/relation_registry.h"
#include "tests/engine/storage/relation_fixture.h"
#include "tests/support/fakes/fake_expressions.h"

namespace vaz {
namespace {

using testing_support::TMemoryRelation;

// Records what a relation tells it, one line per call.
class TRecordingListener : public IRelationListener {
 public:
  std::u16string GetTag() override { return u"rec"; }
  void RecordDeleted(int32_t r, int32_t m) override { calls.push_back("deleted " + std::to_string(r) + " " + std::to_string(m)); }
  void RecordChanged(int32_t r) override { calls.push_back("changed " + std::to_string(r)); }
  void RelationChanged() override { calls.push_back("relation"); }
  void RelationEmptied() override { calls.push_back("emptied"); }
  // Leaves the answer as it came in, so this listener does not object to a removal.
  void CanRemoveIndex(TVazIndexNo, bool&) override {}
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t) override { return false; }
  std::vector<std::string> calls;
};

// The relation comes back with its one column but still closed, so that a test can register it,
// make its opening fail or add checks first. The caller owns it.
TMemoryRelation* OpenTable(TVazServices* services, int16_t level = 6) {
  auto* r = new TMemoryRelation(services, u"Kunden", level);
  r->AddColumn(testing_support::MakeColumn(u"NAME", TVazDataType::GetDataType(ctLongInt, true, level), true));
  return r;
}

TEST(RelationHandles, ArithmeticAndDecomposition) {
  struct Case {
    int16_t sess, idx, hdl;
  };
  // The handle is (session - 1) * 256 + index: session 2 with index 1 gives 257, session 100 with
  // index 254 gives 99 * 256 + 254 = 25598. An index of 0 or -1 comes back unchanged, whatever the
  // session.
  for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 257}, Case{100, 254, 25598}, Case{5, 0, 0}, Case{5, -1, -1}})
    EXPECT_EQ(CalcRltnHdl(c.sess, c.idx), c.hdl) << c.sess << "," << c.idx;
  EXPECT_EQ(GetSessionHandle(257), 2);
  EXPECT_EQ(GetRltnIdx(257), 1);
  // Goes through all 25400 pairs of session and index. The largest handle, 25598, still fits an
  // int16_t. ASSERT ends the test at the first wrong pair instead of reporting thousands.
  for (int16_t s = 1; s <= 100; ++s)
    for (int16_t i = 1; i <= 254; ++i) {
      const int16_t h = CalcRltnHdl(s, i);
      ASSERT_EQ(GetSessionHandle(h), s);
      ASSERT_EQ(GetRltnIdx(h), i);
    }
}

TEST(RelationRegistry, ValidOnlyWhileRegisteredAndActive) {
  TVazServices services(100);
  TRelationList list;
  std::unique_ptr<TMemoryRelation> r(OpenTable(&services));
  // The index has to be set before the handle is asked for, since the handle is made from it: 99 *
  // 256 + 200 = 25544.
  r->SetRltnIdx(200);
  const int16_t h = r->GetRltnHdl();
  EXPECT_EQ(h, CalcRltnHdl(100, 200));
  list.SetRelation(h, r.get());
  EXPECT_FALSE(list.IsValidRltnHdl(h));  // registered but not open
  // GetRelation looks at the registration alone and finds a closed relation too, while
  // IsValidRltnHdl also wants it to be active.
  EXPECT_EQ(list.GetRelation(h), r.get());
  ASSERT_EQ(r->Open(false), 0);
  EXPECT_TRUE(list.IsValidRltnHdl(h));
  EXPECT_TRUE(list.IsValidRelation(100, 200));
  EXPECT_EQ(list.GetSessionRelation(100, 200), r.get());
  r->Close();
  EXPECT_FALSE(list.IsValidRltnHdl(h));
  // Opened again so that the handle's invalidity after RemoveRelation comes from the missing
  // registration and not from a closed relation.
  r->Open(false);
  list.RemoveRelation(h);
  EXPECT_EQ(list.GetRelation(h), nullptr);
  EXPECT_FALSE(list.IsValidRltnHdl(h));
  // 25599 is one past the largest handle, 25598; the values outside the range must be answered
  // with false rather than looked up.
  for (int16_t bad : {0, -5, 25599, 32767}) EXPECT_FALSE(list.IsValidRltnHdl(bad)) << bad;
  EXPECT_EQ(list.GetRelation(-5), nullptr);
  // With no relation registered, session 1 gets the handle of its highest index: 0 * 256 + 254.
  EXPECT_EQ(list.GetTemporaryHandle(1), 254);
}

TEST(RelationNotifications, NestedDisablesSendOneRelationChanged) {
  TVazServices services(1);
  std::unique_ptr<TMemoryRelation> r(OpenTable(&services));
  ASSERT_EQ(r->Open(false), 0);
  TRecordingListener a;
  TRecordingListener b;
  r->AddAccessor(&a);
  r->AddAccessor(&b);
  std::vector<uint8_t> rec(r->RecordSize(), 0);
  // Disabling is counted. After two disables the append, replace and delete are held back, the
  // first enable still sends nothing, and the second sends a single "relation" in place of the
  // three changes.
  r->EnableNotifications(false);
  r->EnableNotifications(false);
  r->AppendRecord(rec.data(), nullptr);
  r->ReplaceRecord(rec.data(), rec.data(), nullptr, 1);
  r->DeleteRecord(rec.data(), 1);
  r->EnableNotifications(true);
  EXPECT_TRUE(a.calls.empty());
  r->EnableNotifications(true);
  // One enable more than there were disables sends nothing further, and the appends below are
  // reported as usual.
  r->EnableNotifications(true);
  EXPECT_EQ(a.calls, std::vector<std::string>{"relation"});
  r->AppendRecord(rec.data(), nullptr);
  r->AppendRecord(rec.data(), nullptr);
  r->DeleteRecord(rec.data(), 1);
  r->ClearDat();
  // The first entry stands for the three held back changes, the next two for the appends. Record 1
  // is deleted while there are two records, hence "deleted 1 2".
  EXPECT_EQ(b.calls, (std::vector<std::string>{"relation", "relation", "relation", "deleted 1 2", "emptied"}));
  r->RemoveAccessor(&a);
  EXPECT_EQ(r->GetCountAccessors(), 1);
  // The listener behind the removed one moves up to position 0.
  EXPECT_EQ(r->GetClientAccessor(0), &b);
}

TEST(RelationLife, FailedOpenClosesAndFailedCloseKeepsTheDefinition) {
  TVazServices services(1);
  std::unique_ptr<TMemoryRelation> r(OpenTable(&services));
  EXPECT_EQ(r->IndexCount(), 0);
  EXPECT_EQ(r->LastIndexNo(), -1);
  // A failing open must undo itself: the result is passed on, error 1 is recorded, and the columns
  // added before are gone, so the same object could not simply be opened again.
  r->FailOpenWith(-1);
  EXPECT_EQ(r->Open(false), -1);
  EXPECT_FALSE(r->Active());
  EXPECT_EQ(r->ColumnCount(), 0);  // Close ran and cleared the definition
  EXPECT_EQ(services.LastErrorCode(), 1);

  std::unique_ptr<TMemoryRelation> t(OpenTable(&services));
  ASSERT_EQ(t->Open(false), 0);
  EXPECT_EQ(t->StdName(), u"Kunden");
  // A failing close leaves the columns and the record buffer in place, so that Close can be called
  // again; the second call, which succeeds, releases them.
  t->FailCloseWith(-7);
  EXPECT_EQ(t->Close(), -7);
  EXPECT_EQ(t->ColumnCount(), 1);
  EXPECT_NE(t->RecBuffer(), nullptr);
  t->FailCloseWith(0);
  EXPECT_EQ(t->Close(), 0);
  EXPECT_EQ(t->RecBuffer(), nullptr);
}

TEST(RelationColumns, FindColumnRecordIdAndStandardNames) {
  TVazServices services(1);
  TMemoryRelation r(&services, u"T", 6);
  r.AddColumn(testing_support::MakeColumn(u"NAME", TVazDataType::GetDataType(ctLongInt, true, 6), true));
  r.AddColumn(new TVazRecordIdColumnDef(u"ID1", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u"A"));
  r.AddColumn(new TVazRecordIdColumnDef(u"ID2", TVazDataType::GetDataType(ctRecordId, false, 6), 0x40, u"B"));
  r.AddColumn(testing_support::MakeColumn(u"M", TVazDataType::GetStringType(ctMemo, true, 0, u"", 6), true));
  ASSERT_EQ(r.Open(false), 0);
  // The second argument asks for an exact match of case. A name that is not found gives 0, which
  // is no field number, as fields count from 1.
  EXPECT_EQ(r.FindColumn(u"name", false), 1);
  EXPECT_EQ(r.FindColumn(u"name", true), 0);
  EXPECT_EQ(r.FindColumn(u"NAME", true), 1);
  // Of the two record id columns the later one, field 3, is reported, together with its own
  // expression B.
  EXPECT_EQ(r.RecordIdFieldNo(), 3);
  EXPECT_EQ(r.IdIndexExpression(), u"B");
  EXPECT_TRUE(r.IdUnique());
  EXPECT_TRUE(r.HasMemo());
  EXPECT_FALSE(r.HasBlob());
  EXPECT_EQ(TVazRelation::CalcStdTableName(u"D:\\x\\Kunden.VAZT"), u"Kunden");
  EXPECT_EQ(TVazRelation::CalcStdTableName(u"Kunden.rel"), u"Kunden.rel");
  EXPECT_EQ(TVazRelation::CalcStdTableName(u"Kunden"), u"Kunden");
}

// The standard name is the last part of a path (either separator), without
// a table file's extension in any case; another extension, a dot of a
// directory and a dot before the extension stay.
TEST(RelationStdName, LastPartWithoutTheTableExtension) {
  const struct {
    std::u16string_view path, name;
  } cases[] = {
      {u"Kunden.dat", u"Kunden"},
      {u"Kunden.Dat", u"Kunden"},
      {u"a/b\\Kunden.vAzT", u"Kunden"},
      {u"a\\b/Kunden", u"Kunden"},
      {u"x.vazt/Kunden", u"Kunden"},
      {u"Kunden.dat.rel", u"Kunden.dat.rel"},
      {u"Kunden.rel.dat", u"Kunden.rel"},
      {u"Kunden.datx", u"Kunden.datx"},
      {u".vazt", u""},
      {u"dir/", u""},
      {u"", u""},
      {u"Kund\u00e9n.D\u00c1T", u"Kund\u00e9n.D\u00c1T"},
      // Names of eight units and more, the marks at either end of a run of
      // eight.
      {u"ABCDEFGH", u"ABCDEFGH"},
      {u"SimpleResultSet12", u"SimpleResultSet12"},
      {u"Tabelle1.dat", u"Tabelle1"},
      {u".ABCDEFGH.vazt", u".ABCDEFGH"},
      {u"abcdefgh/", u""},
      {u"/abcdefghijklmnop", u"abcdefghijklmnop"},
      {u"d.x/longer.name\\Eintraege.VAZT", u"Eintraege"},
      {u"dir.with.dots/abcdefgh.rel.dat", u"abcdefgh.rel"},
  };
  // Where the last part is nothing but the extension, or the path ends in a separator, the name is
  // empty. "Kundén.DÁT" keeps its ending because Á is not a case form of A.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    EXPECT_EQ(TVazRelation::StdTableNameOf(c.path), c.name);
  }
}

// Against a walk of one unit at a time, over names of separators, dots and
// the letters of the extensions, up to five runs of eight units long.
TEST(RelationStdName, AgreesWithAUnitByUnitWalk) {
  // Walks back from the end to the nearest separator and notes the first dot it meets, which is
  // the last dot of the last part; dots of directories are never reached. For "Kunden.rel.dat" the
  // dot is at 10, the extension folds to ".DAT", and the first ten units, "Kunden.rel", remain.
  const auto model = [](std::u16string_view name) {
    size_t start = name.size();
    size_t dot = std::u16string_view::npos;
    for (; start > 0 && name[start - 1] != u'/' && name[start - 1] != u'\\'; --start)
      if (name[start - 1] == u'.' && dot == std::u16string_view::npos) dot = start - 1;
    if (dot != std::u16string_view::npos) {
      std::u16string ext(name.substr(dot));
      // Only a to z are folded, so a letter outside ASCII cannot turn into part of an extension.
      for (char16_t& c : ext) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
      if (ext == u".DAT" || ext == u".VAZT") return name.substr(start, dot - start);
    }
    return name.substr(start);
  };
  const std::u16string_view alphabet = u"./\\datvzDATVZx";
  // A fixed seed gives the same names in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Every other name holds a mark seldom, so that runs of eight without
    // one are passed over too.
    const bool sparse = i % 2 == 0;
    std::u16string name(random() % 41, u' ');
    // In a sparse name about eleven units of twelve become x without a draw from the alphabet.
    // Lengths run from 0 to 40.
    for (char16_t& c : name) c = sparse && random() % 12 != 0 ? u'x' : alphabet[random() % alphabet.size()];
    SCOPED_TRACE(Utf16ToUtf8(name));
    ASSERT_EQ(TVazRelation::StdTableNameOf(name), model(name));
  }
}

// A check whose preparation is counted and may fail.
class TCountingCondition : public testsupport::StubCondition {
 public:
  TCountingCondition(int* prepared, bool fail, TVazRltnIdx* seen)
      : StubCondition(tesVivedSQL, u"$A > 1"), prepared_(prepared), fail_(fail), seen_(seen) {}
  void Prepare(const TVazRltnIdxSet&, TVazRltnIdx primary, TVazPrepareOptions) override {
    // Counted and noted before the throw, so that a failing preparation shows in the count as
    // well.
    ++*prepared_;
    *seen_ = primary;
    if (fail_) throw EVazEngine(50, u"A");
  }

 private:
  int* prepared_;
  bool fail_;
  TVazRltnIdx* seen_;
};

TEST(RelationSetup, PreparesEveryCheckPastAFailingOne) {
  TVazServices services(1);
  std::unique_ptr<TMemoryRelation> r(OpenTable(&services));
  int prepared = 0;
  TVazRltnIdx seen = 0;
  // The failing check comes first: a count of 2 then shows that Setup went on to the second one,
  // and its result stays 0 in spite of the exception.
  r->AddConstraint(new TVazCheckDef(u"C1", new TCountingCondition(&prepared, true, &seen)));
  r->AddConstraint(new TVazCheckDef(u"C2", new TCountingCondition(&prepared, false, &seen)));
  r->SetRltnIdx(7);
  ASSERT_EQ(r->Open(false), 0);
  EXPECT_EQ(r->Setup(false), 0);
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(seen, 7);
  // The path is reduced to its standard name and compared without regard to case.
  EXPECT_TRUE(r->IsSameTableName(u"dir\\KUNDEN.vazt"));
  EXPECT_FALSE(r->IsSameTableName(u"Kunden2"));
}

TEST(RelationErrors, HelpersRecordAndUnwind) {
  TVazServices services(1);
  TMemoryRelation r(&services, u"T", 6);
  // The result is the general -9999; the code passed in, 19, is found in the services.
  EXPECT_EQ(r.ErrorResult(19, {}), -9999);
  EXPECT_EQ(services.LastErrorCode(), 19);
  EXPECT_EQ(TVazRelation::CreateInternalError().Code(), 9999);
  EXPECT_EQ(TVazRelation::CreateError(47, {u"X"}).Code(), 47);
  EXPECT_THROW(r.GetCapacity(), EAbstractError);
}

}  // namespace
}  // namespace vaz
