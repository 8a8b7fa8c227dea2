// Master-detail links between cursors: a calculation's material lines
// follow the calculation's record through a link text, sorted by name; a
// self-link through a temporary alias; the refusals of a master of another
// session and of a relation-column link on a plain column.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vaz_messages.h"
#include "tests/engine/languages/cursor_filter_fixture.h"

namespace vaz {
namespace {

using testing_support::CursorFilterTest;

constexpr char16_t kLink[] = u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk[TCIKKSZ]";
enum : int16_t { kTcikksz = 1, kTmegnev };
enum : int16_t { aTcikksz = 1, aKmegnev, aMenny };

class CursorLinks : public CursorFilterTest {
 protected:
  void SetUp() override {
    CursorFilterTest::SetUp();
    kalk_ = MakeTable(u"Kalk", {{u"TCIKKSZ", ctWideString}, {u"TMEGNEV", ctWideString}}, {{u"TCIKKSZ", u"TCIKKSZ"}});
    lines_ = MakeTable(u"Kalk_Anyag_alk", {{u"T_CIKKSZ", ctWideString}, {u"K_MEGNEV", ctWideString}, {u"MENNY", ctFloat}},
                       {{u"TCIKKSZ", u"T_CIKKSZ"}, {u"KMEGNEV", u"K_MEGNEV"}});
    TVazAccessor& k = *Catalog().GetAccessor(kalk_);
    for (const char* product : {"P0", "P1", "P2", "P3"}) Append(k, {product, std::string("Termek ") + product});
    TVazAccessor& a = *Catalog().GetAccessor(lines_);
    // Lines in an order that is neither record nor name order per product.
    const std::vector<std::vector<std::string>> lines{
        {"P1", "Zsinor", "1"}, {"P2", "Csavar", "2"}, {"P1", "Anyacsavar", "3"}, {"P3", "Lemez", "4"},
        {"P1", "Lakk", "5"},   {"P2", "Alatet", "6"}, {"P1", "Festek", "7"},      {"P2", "Rugo", "8"}};
    for (const auto& line : lines) Append(a, line);
  }

  // The master cursor on the record of the product.
  int32_t MasterOn(TVazCursor& master, const std::string& product) {
    for (int16_t r = master.First(); r == 1; r = master.Next() == 0 ? 1 : -1)
      if (Text(master, kTcikksz) == product) return master.RecordNo();
    return 0;
  }

  TVazRltnIdx kalk_ = 0;
  TVazRltnIdx lines_ = 0;
};

TEST_F(CursorLinks, TheDetailFollowsItsMastersRecordInNameOrder) {
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  struct Case {
    std::string product;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{{"P1", {"Anyacsavar", "Festek", "Lakk", "Zsinor"}},
                                {"P2", {"Alatet", "Csavar", "Rugo"}},
                                {"P0", {}},
                                {"P3", {"Lemez"}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.product);
    const int32_t rec_no = MasterOn(master, k.product);
    ASSERT_GT(rec_no, 0);
    ASSERT_EQ(detail.SetLink(master.TableHdl(), rec_no, kLink, u"K_MEGNEV"), 0) << Error();
    EXPECT_EQ(Column(detail, aKmegnev), k.names);
    for (const std::string& product : Column(detail, aTcikksz)) EXPECT_EQ(product, k.product);
    EXPECT_EQ(detail.RecordCount(), static_cast<int32_t>(k.names.size()));
  }
  // Master record 0: no lines.
  ASSERT_EQ(detail.SetLink(master.TableHdl(), 0, kLink, u"K_MEGNEV"), 0) << Error();
  EXPECT_TRUE(Walk(detail).empty());
  // Without a sort text the lines come in the order of the link index.
  ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P2"), kLink, u""), 0) << Error();
  std::vector<std::string> names = Column(detail, aKmegnev);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alatet", "Csavar", "Rugo"}));
  // A filter on the detail narrows its lines.
  const std::u16string filter = u"MENNY > 2";
  detail.SetUserSqlFilter(&filter, tesVivedSQL, 65, true);
  EXPECT_EQ(detail.ActivateFilter(), 0);
  ASSERT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P1"), kLink, u"K_MEGNEV"), 0) << Error();
  EXPECT_EQ(Column(detail, aKmegnev), (std::vector<std::string>{"Anyacsavar", "Festek", "Lakk"}));
  // No master: every line the filter lets through, then every line.
  ASSERT_EQ(detail.SetLink(0, 0, u"", u""), 0) << Error();
  EXPECT_EQ(Walk(detail).size(), 6u);
  detail.DeactivateFilter();
  EXPECT_EQ(Walk(detail).size(), 8u);
}

TEST_F(CursorLinks, ASelfLinkGoesThroughAnAliasThatIsClosedAgain) {
  TVazCursor& master = Open(lines_);
  TVazCursor& detail = Open(lines_);
  const int32_t relations = Catalog().RelationCount();
  ASSERT_EQ(master.First(), 1);
  ASSERT_EQ(Text(master, aTcikksz), "P1");
  ASSERT_EQ(detail.SetLink(master.TableHdl(), master.RecordNo(),
                           u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk_Anyag_alk[T_CIKKSZ]", u"K_MEGNEV"),
            0)
      << Error();
  EXPECT_EQ(Column(detail, aKmegnev), (std::vector<std::string>{"Anyacsavar", "Festek", "Lakk", "Zsinor"}));
  EXPECT_EQ(Catalog().RelationCount(), relations);
}

TEST_F(CursorLinks, RefusedLinks) {
  TVazCursor& master = Open(kalk_);
  TVazCursor& detail = Open(lines_);
  // "[]" on a column that is no Relation column.
  EXPECT_EQ(detail.SetLink(master.TableHdl(), MasterOn(master, "P1"), u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk[]", u""),
            -154);
  EXPECT_EQ(session_->Services()->LastErrorCode(), 154);
  EXPECT_NE(Error().find("T_CIKKSZ"), std::string::npos) << Error();

  // A master in another session's database.
  testsupport::TempDir other_dir;
  auto* other = new TVazLocalSession;
  const int16_t other_hdl = SessionList()->AddSession(other);
  ASSERT_GT(other_hdl, 0);
  other->Initialize(other_hdl);
  other->Catalog()->SetLocation(Utf8ToUtf16(other_dir.path()));
  ASSERT_EQ(other->OpenDb(), 0);
  TVazColumnDefs defs;
  defs.Add(u"TCIKKSZ", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6), 0);
  auto& other_catalog = *dynamic_cast<TVazCatalog*>(other->Catalog());
  ASSERT_EQ(other_catalog.CreateTable(u"Kalk", u"", temNone, u"", 6, 100, defs, nullptr, nullptr, nullptr, nullptr,
                                      rfmAll, nullptr),
            0);
  const TVazRltnIdx other_kalk = other_catalog.OpenTable(u"Kalk", u"", kAccessRights, false, false, false);
  ASSERT_GT(other_kalk, 0);
  const int16_t other_cursor = CreateTableHandle(other, other_kalk, u"other");
  ASSERT_GT(other_cursor, 0);
  EXPECT_EQ(detail.SetLink(other_cursor, 1, kLink, u""), -16);
  EXPECT_EQ(session_->Services()->LastErrorCode(), 16);
  EXPECT_NE(Error().find("Kalk_Anyag_alk<->Kalk"), std::string::npos) << Error();
  CloseTableHandle(other_cursor);
}

}  // namespace
}  // namespace vaz
