// Names, kinds and file names of indexes at the table levels 6 and 3.
#include <gtest/gtest.h>

#include "engine/storage/index_names.h"
#include "tests/support/relation/memory_relation.h"

namespace vaz {
namespace {

using testing_support::TMemoryRelation;

// Pins down how the table level decides what an index name means and which file it goes to. At
// level 6 a name is judged by its own prefix, while at level 3 its extension decides. The tests
// build a named in-memory relation for each level, opened on construction, and put the same kinds
// of question to them. Name building and name parsing are checked against each other, and the
// search for a free index number runs on a relation with faked slots.
struct TNamedRelation {
  TNamedRelation(std::u16string name, int16_t level) : services(1), relation(&services, std::move(name), level) {
    relation.OpenForTranslate();
  }
  // Declared before relation, which receives its address: members are built in this order and
  // destroyed in reverse, so the services outlive their user.
  TVazServices services;
  TMemoryRelation relation;
};

TEST(IndexNamesTest, KindsOfNamesAtLevelsSixAndThree) {
  struct Case {
    int16_t level;
    const char16_t* name;
    TVazIndexKind kind;
  };
  // Letter case counts for some names only: SYS_ID is still a system name, but TMP001 is a user
  // index while tmp001 is temporary. The digit matters too, as sys_In3 is tikAdl and sys_In0 a
  // constraint.
  const Case cases[] = {
      {6, u"SYS_ID", tikAdl},          {6, u"sys_Inr", tikAdl},          {6, u"sys_In3", tikAdl},
      {6, u"sys_In0", tikConstraint},  {6, u"sys_Primary", tikConstraint}, {6, u"sys_FKOrders", tikConstraint},
      {6, u"sys_Unique0", tikConstraint}, {6, u"TMP001", tikUser},       {6, u"tmp001", tikTemporary},
      {6, u"tmpPreise", tikUser},      {6, u"tmp", tikUser},             {6, u"x.ind", tikUser},
      {6, u"MEGNEV", tikUser},         {3, u"a.$07", tikTemporary},      {3, u"a.in0", tikUnknown},
      {3, u"a.inx", tikUnknown},       {3, u"a.inr", tikAdl},            {3, u"a.ID", tikAdl},
      {3, u"a.in2", tikAdl},           {3, u"a", tikUser},               {3, u"a.IND", tikUser},
      {3, u"a.$$i", tikUser},          {3, u"a.$xy", tikUnknown},        {3, u"a.abc", tikUnknown},
  };
  TNamedRelation six(u"T_Termek", 6);
  TNamedRelation three(u"orders", 3);
  for (const Case& c : cases) {
    // Any level other than 6 lands on the level 3 relation, so a case for a further level needs
    // its own relation here.
    TVazRelation& r = c.level == 6 ? static_cast<TVazRelation&>(six.relation) : three.relation;
    EXPECT_EQ(r.GetIndexKind(c.name), c.kind) << "level " << c.level << " name "
                                              << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
}

TEST(IndexNamesTest, SystemAndTemporaryNamesRoundTrip) {
  TNamedRelation six(u"T_Termek", 6);
  TNamedRelation three(u"orders", 3);
  const TVazRelation& r6 = six.relation;
  const TVazRelation& r3 = three.relation;

  EXPECT_EQ(r6.SysIndexName(-1), u"sys_Inr");
  EXPECT_EQ(r6.SysIndexName(3), u"sys_In3");
  EXPECT_EQ(r6.SysIndexName(0), u"");
  EXPECT_EQ(r3.SysIndexName(-2), u"orders.id");
  EXPECT_EQ(r3.SysIndexName(2), u"orders.in2");
  // At level 3, type -3 yields the bare table name without an extension, so the level 3 round trip
  // below leaves it out.
  EXPECT_EQ(r3.SysIndexName(-3), u"orders");
  for (int16_t t : {-3, -2, -1, 1, 5, 9}) EXPECT_EQ(r6.SysIndexType(r6.SysIndexName(t)), t) << t;
  for (int16_t t : {-2, -1, 1, 9}) EXPECT_EQ(r3.SysIndexType(r3.SysIndexName(t)), t) << t;
  // Only one digit may follow sys_In: 9 round-trips above, 10 is no system index.
  EXPECT_EQ(r6.SysIndexType(u"sys_In10"), kNoSysIndexType);
  EXPECT_EQ(r6.SysIndexType(u"SYS_PRIMARY"), -3);
  EXPECT_EQ(r6.SysIndexType(u"MEGNEV"), kNoSysIndexType);

  // The number is padded to three digits at level 6 and to two at level 3.
  EXPECT_EQ(r6.TempIndexName(7), u"tmp007");
  EXPECT_EQ(r3.TempIndexName(7), u"orders.$07");
  EXPECT_EQ(r6.TempIndexNumber(u"tmp007"), 7);
  EXPECT_EQ(r3.TempIndexNumber(u"orders.$07"), 7);
  // Names that only look temporary carry no number and raise nothing.
  EXPECT_EQ(r6.TempIndexNumber(u"tmpPreise"), 0);
  EXPECT_EQ(r6.TempIndexNumber(u"tmp"), 0);
  EXPECT_EQ(r3.TempIndexNumber(u"orders.$ab"), 0);
}

TEST(IndexNamesTest, TableAndFileNames) {
  EXPECT_EQ(TVazRelation::CalcStdTableName(u"D:\\x\\Kunden.VAZT"), u"Kunden");
  // Only the table extension is cut off; .rel stays part of the name.
  EXPECT_EQ(TVazRelation::CalcStdTableName(u"Kunden.rel"), u"Kunden.rel");
  EXPECT_EQ(TVazRelation::CalcStdTableName(u"Kunden"), u"Kunden");
  EXPECT_EQ(TVazRelation::CalcRelTableFileName(u"Kunden", u"Tags", 6), u"Kunden!rel_Tags.vazt");
  EXPECT_EQ(TVazRelation::CalcRelTableFileName(u"Kunden", u"Tags", 5), u"Tags.rel");

  TNamedRelation six(u"T_Termek", 6);
  TNamedRelation five(u"T_Termek", 5);
  TNamedRelation three(u"orders", 3);
  TNamedRelation restructured(u"~orders", 3);
  EXPECT_EQ(six.relation.CalcIndexFileName(u"MEGNEV"), u"T_Termek!MEGNEV.vazi");
  EXPECT_EQ(five.relation.CalcIndexFileName(u"MEGNEV"), u"T_Termek!MEGNEV.ind");
  EXPECT_EQ(three.relation.CalcIndexFileName(u"byname"), u"byname.ind");
  // A name that already carries a system extension is the file name as it stands.
  EXPECT_EQ(three.relation.CalcIndexFileName(u"orders.id"), u"orders.id");
  // The leading ~ of the table name switches the extension from .ind to .$$i.
  EXPECT_EQ(restructured.relation.CalcIndexFileName(u"byname"), u"byname.$$i");
  EXPECT_TRUE(six.relation.IsSameTableName(u"/data/t_termek.vazt"));
  EXPECT_FALSE(six.relation.IsSameTableName(u"T_Termek.rel"));
  EXPECT_EQ(six.relation.CalcRelTableFileName(u"Tags"), u"T_Termek!rel_Tags.vazt");
}

// A relation whose first `used` index slots are taken.
class TSlotRelation : public TMemoryRelation {
 public:
  TSlotRelation(TVazServices* services, int16_t level, int32_t used)
      : TMemoryRelation(services, u"Slots", level), used_(used) {}
  TVazIndexFile* GetIndexFile(TVazIndexNo index) override {
    // The address only makes a slot look taken. No index file stands behind it, so it must never
    // be dereferenced.
    return index < used_ ? reinterpret_cast<TVazIndexFile*>(&marker_) : nullptr;
  }

 private:
  int32_t used_;
  int marker_ = 0;
};

TEST(IndexNamesTest, FreeIndexNoSearchesTheSlotsOfTheLevel) {
  TVazServices services(1);
  EXPECT_EQ(TSlotRelation(&services, 6, 0).FreeIndexNo(), 0);
  // Slots count from 0, so with 49 taken the last of the 50 at level 6 is number 49; level 3 ends
  // at 14.
  EXPECT_EQ(TSlotRelation(&services, 6, 49).FreeIndexNo(), 49);
  EXPECT_EQ(TSlotRelation(&services, 6, 50).FreeIndexNo(), kNoFreeIndexNo);
  EXPECT_EQ(TSlotRelation(&services, 3, 14).FreeIndexNo(), 14);
  EXPECT_EQ(TSlotRelation(&services, 3, 15).FreeIndexNo(), kNoFreeIndexNo);
}

}  // namespace
}  // namespace vaz
