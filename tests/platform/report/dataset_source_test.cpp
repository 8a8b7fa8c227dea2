// Reports over datasets of the dataset framework: the layout walks the
// dataset in its order and under its filter, moves its current record (with
// the scroll events) and prints the fields' display texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"
#include "platform/report/dataset_record_source.h"
#include "tests/platform/report/list_report.h"
#include "tests/platform/report/vector_source.h"
#include "tests/support/dataset/memory_dataset.h"

namespace plat::report {
namespace {

using plat::dataset::TDataSet;
using plat::dataset::Variant;
using testsupport::TMemoryDataSet;

// Products: NAME (wide), PRICE (float), TPSZ (boolean); `count` rows.
std::unique_ptr<TMemoryDataSet> Products(int count) {
  // Row i holds "Sor őű i", i + 0.5 and whether i is even; row 3, for example, is "Sor őű 3", 3.5,
  // false. Tests count on these values and on getting the dataset open at row 0.
  auto ds = std::make_unique<TMemoryDataSet>();
  ds->AddColumn("NAME", plat::dataset::ftWideString, 40);
  ds->AddColumn("PRICE", plat::dataset::ftFloat);
  ds->AddColumn("TPSZ", plat::dataset::ftBoolean);
  std::vector<TMemoryDataSet::Row> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back({Variant(plat::dataset::Utf8ToUtf16("Sor őű " + std::to_string(i))), Variant(i + 0.5),
                    Variant(i % 2 == 0)});
  ds->SetRows(rows);
  ds->Open();
  return ds;
}

// The test list over a dataset of the framework.
struct DataSetList : reporttest::ListReport {
  // The base is built with nullptr, then the report and the name field are both pointed at the
  // dataset: the one decides which rows are walked, the other where the text comes from. The
  // dataset must outlive the list.
  explicit DataSetList(TDataSet* dataset) : ListReport(nullptr, 11.4, 10, 10.6) {
    report.DataSet = dataset;
    name->DataSet = dataset;
  }
};

// Keeps the texts that begin with "Sor ", in page order, so titles, prices and page texts drop
// out. Any name a test puts into a row must keep that beginning to be counted.
std::vector<std::string> Names(const TPageModel& model) {
  std::vector<std::string> names;
  for (const std::string& text : model.Texts())
    if (text.rfind("Sor ", 0) == 0) names.push_back(text);
  return names;
}

TEST(ReportOverDataSet, ListPrintsEveryRowInOrderWithDisplayTexts) {
  auto products = Products(120);
  DataSetList list(products.get());
  auto* price = list.detail->Add<TQRDBText>();
  price->DataSet = products.get();
  price->DataField = "PRICE";
  price->Left = 120;
  auto* kind = list.detail->Add<TQRDBText>();
  kind->DataSet = products.get();
  kind->DataField = "TPSZ";
  kind->Left = 150;
  // The dataset has no column of this name; the layout has to get through all rows without an
  // exception all the same.
  auto* missing = list.detail->Add<TQRDBText>();
  missing->DataSet = products.get();
  missing->DataField = "EGYSAR";
  int scrolls = 0;
  products->AfterScroll = [&](TDataSet*) { ++scrolls; };

  TPageModel model = list.report.CreatePages();
  ASSERT_EQ(model.PageCount(), 5);
  std::vector<std::string> expected;
  for (int i = 0; i < 120; ++i) expected.push_back("Sor őű " + std::to_string(i));
  EXPECT_EQ(Names(model), expected);
  // Prices are expected as display texts with a decimal comma: 0.5 of row 0 on the first page,
  // 119.5 of row 119 on the last.
  EXPECT_TRUE(model.Pages[0].HasText("0,5"));
  EXPECT_TRUE(model.Pages[0].HasText("True"));
  EXPECT_TRUE(model.Pages[0].HasText("False"));
  EXPECT_TRUE(model.Pages[4].HasText("119,5"));
  // Going from the first to the last of 120 records takes 119 moves. The bound is a lower one
  // because the return to the start may raise events too.
  EXPECT_GE(scrolls, 119);
  // The walk ends where it began.
  EXPECT_EQ(products->FieldByName("NAME")->AsString(), "Sor őű 0");
}

// Counts what a control on the dataset hears.
class CountingLink : public plat::dataset::TDataLink {
 public:
  int scrolled = 0;
  int changed = 0;

 protected:
  void DataSetScrolled(int) override { ++scrolled; }
  void DataSetChanged() override { ++changed; }
};

// Two kinds of listeners are told apart here: the dataset's own AfterScroll event must fire during
// the walk, while a linked control must not follow it and is told once at the end.
TEST(ReportOverDataSet, LayoutReturnsToTheRecordAndKeepsItsControlsQuiet) {
  auto products = Products(300);
  plat::dataset::TDataSource source;
  source.SetDataSet(products.get());
  CountingLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(20);
  products->MoveBy(11);  // row 12, in the middle of the first window
  // The window of 20 records starts at row 0, so after 11 moves the position in it is 11, counted
  // from 0, while RecNo counts from 1 and gives 12.
  const int window_row = grid.ActiveRecord();
  ASSERT_EQ(window_row, 11);
  int scrolls = 0;
  products->AfterScroll = [&](TDataSet*) { ++scrolls; };
  // Linking the grid and moving to row 12 may already have been counted; only what the layout
  // causes is of interest.
  grid.scrolled = grid.changed = 0;

  DataSetList list(products.get());
  TPageModel model = list.report.CreatePages();
  EXPECT_EQ(Names(model).size(), 300u);
  EXPECT_EQ(products->RecNo(), 12);
  EXPECT_EQ(products->FieldByName("NAME")->AsString(), "Sor őű 11");
  // The grid was told once that the data changed, shows the same window,
  // and never scrolled; the dataset's own scroll events came per record.
  EXPECT_EQ(grid.scrolled, 0);
  EXPECT_EQ(grid.changed, 1);
  EXPECT_EQ(grid.ActiveRecord(), window_row);
  EXPECT_FALSE(products->ControlsDisabled());
  EXPECT_GE(scrolls, 300);

  // Filtered: the walk visits what passes and comes back all the same.
  products->SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("TPSZ")->AsBoolean(); });
  // Even rows pass, 150 of the 300. Five moves from the first one go over 2, 4, 6 and 8 to row 10,
  // so the steps count only rows that pass.
  products->SetFiltered(true);
  products->First();
  products->MoveBy(5);  // "Sor őű 10"
  EXPECT_EQ(Names(list.report.CreatePages()).size(), 150u);
  EXPECT_EQ(products->FieldByName("NAME")->AsString(), "Sor őű 10");
}

// A control that holds typed text until the dataset asks for it.
class PendingTextLink : public plat::dataset::TDataLink {
 public:
  std::u16string pending;

 protected:
  // Clearing the text after handing it over makes a second request harmless, and the test for an
  // empty text keeps a control with nothing typed from blanking the field.
  void UpdateData() override {
    if (!pending.empty()) DataSet()->FieldByName("NAME")->SetAsWideString(pending);
    pending.clear();
  }
};

TEST(ReportOverDataSet, AControlsPendingTextIsPostedBeforeTheWalk) {
  auto products = Products(5);
  plat::dataset::TDataSource source;
  source.SetDataSet(products.get());
  PendingTextLink edit;
  edit.SetDataSource(&source);
  products->MoveBy(2);
  // The dataset is in edit state but the new name is still only in the control. The layout has to
  // collect it and post the record before its first move, or the list would print the old name.
  products->Edit();
  edit.pending = u"Sor javított őű";
  DataSetList list(products.get());
  const std::vector<std::string> names = Names(list.report.CreatePages());
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[2], "Sor javított őű");
  EXPECT_EQ(products->State(), plat::dataset::dsBrowse);
  // Reads the stored row itself, column 0 being NAME, to show that the text was posted and not
  // just held in the record being edited.
  EXPECT_EQ(products->StoredRow(2)[0].ToWideString(), u"Sor javított őű");
  EXPECT_EQ(products->FieldByName("NAME")->AsString(), "Sor javított őű");
}

TEST(ReportOverDataSet, FailedLayoutReturnsToTheRecordToo) {
  auto products = Products(50);
  products->MoveBy(3);
  plat::dataset::TDataSource source;
  source.SetDataSet(products.get());
  CountingLink grid;
  grid.SetDataSource(&source);
  // The read fails at index 40 of 50, in the middle of the walk. The exception must reach the
  // caller, yet the controls must be enabled again and the record restored on the way out.
  products->OnFetch = [](int index) {
    if (index == 40) plat::dataset::DatabaseError("Read error");
  };
  DataSetList list(products.get());
  EXPECT_THROW(list.report.CreatePages(), plat::dataset::EDatabaseError);
  // Taken off before the checks, so that no later read can fail because of it.
  products->OnFetch = nullptr;
  EXPECT_FALSE(products->ControlsDisabled());
  EXPECT_EQ(products->FieldByName("NAME")->AsString(), "Sor őű 3");
}

// Logs the walk's begin and end; a detail follows its master.
class WalkLog {
 public:
  std::vector<std::string> entries;
};

// Notes each begin and end in a log shared by several sources, so the order between them can be
// seen. The log is held by reference and must outlive them.
class LoggedSource : public reporttest::VectorSource {
 public:
  LoggedSource(std::string name, WalkLog& log, const IRecordSource* master = nullptr)
      : VectorSource(reporttest::NamedRows(2)), name_(std::move(name)), log_(log), master_(master) {}
  void BeginWalk(bool quiet) override { log_.entries.push_back("begin " + name_ + (quiet ? " quiet" : "")); }
  void EndWalk() override { log_.entries.push_back("end " + name_); }
  // Compares addresses, not contents. A source built without a master follows none, as the address
  // of a reference is never null.
  bool Follows(const IRecordSource& master) const override { return &master == master_; }

 private:
  std::string name_;
  WalkLog& log_;
  const IRecordSource* master_;
};

// "linked" feeds two bands but may begin and end only once. "master" begins without "quiet"
// because "linked" follows it and has to hear its moves; the other two have no follower and are
// silenced. The ends come in the same order as the begins.
TEST(ReportWalk, EachSourceOnceMastersFirstAndAFollowedOneStaysAudible) {
  WalkLog log;
  LoggedSource master("master", log);
  LoggedSource linked("linked", log, &master);
  LoggedSource other("other", log);
  TQuickReport report;
  report.DataSet = &master;
  report.AddBand(TQRBandType::rbDetail)->Height = 5;
  TQRSubDetail* first = report.AddSubDetail(nullptr);
  first->DataSet = &linked;
  first->Height = 5;
  TQRSubDetail* second = report.AddSubDetail(first);
  second->DataSet = &other;
  second->Height = 5;
  TQRSubDetail* again = report.AddSubDetail(nullptr);
  again->DataSet = &linked;
  again->Height = 5;
  report.CreatePages();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"begin master", "begin linked quiet", "begin other quiet",
                                                   "end master", "end linked", "end other"}));
}

TEST(ReportOverDataSet, FilteredDataSetPrintsOnlyWhatPasses) {
  auto products = Products(10);
  products->SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("TPSZ")->AsBoolean(); });
  products->SetFiltered(true);
  DataSetList list(products.get());
  EXPECT_EQ(Names(list.report.CreatePages()),
            (std::vector<std::string>{"Sor őű 0", "Sor őű 2", "Sor őű 4", "Sor őű 6", "Sor őű 8"}));

  // A filter that lets nothing through: the sheet without a record.
  products->SetOnFilterRecord([](TDataSet*, bool& accept) { accept = false; });
  // Filtering was already on when the function was exchanged, so the rows are read again for the
  // new one to decide.
  products->Refresh();
  TPageModel empty = list.report.CreatePages();
  ASSERT_EQ(empty.PageCount(), 1);
  EXPECT_TRUE(Names(empty).empty());
  EXPECT_TRUE(empty.Pages[0].HasText(". oldal"));
}

// Materials per product, filtered by the product's current name: each
// product is followed by its own lines.
TEST(ReportOverDataSet, SubDetailFollowsTheMastersCurrentRecord) {
  auto products = Products(3);
  auto lines = std::make_unique<TMemoryDataSet>();
  lines->AddColumn("OWNER", plat::dataset::ftWideString, 40);
  lines->AddColumn("LINE", plat::dataset::ftWideString, 40);
  lines->SetRows({{Variant(u"Sor őű 0"), Variant(u"a1")},
                  {Variant(u"Sor őű 2"), Variant(u"c1")},
                  {Variant(u"Sor őű 0"), Variant(u"a2")}});
  // The answer depends on where products stands at the time of the call, so the lines have to be
  // filtered afresh for each product. The lambda refers to products, which is declared before
  // lines and therefore destroyed after it.
  lines->SetOnFilterRecord([&](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName("OWNER")->AsString() == products->FieldByName("NAME")->AsString();
  });
  lines->Open();
  lines->SetFiltered(true);

  TQuickReport report;
  report.DataSet = products.get();
  auto* detail = report.AddBand(TQRBandType::rbDetail);
  detail->Height = 6;
  auto* name = detail->Add<TQRDBText>();
  name->DataSet = products.get();
  name->DataField = "NAME";
  TQRSubDetail* sub = report.AddSubDetail(nullptr);
  sub->Height = 6;
  sub->DataSet = lines.get();
  auto* line = sub->Add<TQRDBText>();
  line->DataSet = lines.get();
  line->DataField = "LINE";
  // "Sor őű 0" owns the first and third line, so a1 and a2 come together though c1 is stored
  // between them. "Sor őű 1" owns none and prints no detail band, and c1 follows "Sor őű 2".
  EXPECT_EQ(report.CreatePages().Texts(),
            (std::vector<std::string>{"Sor őű 0", "a1", "a2", "Sor őű 1", "Sor őű 2", "c1"}));
}

TEST(ReportOverDataSet, DataSetPropertyOwnsOneAdapterPerDataSet) {
  auto first = Products(1);
  auto second = Products(2);
  TRecordSourceRef ref;
  ref = first.get();
  IRecordSource* adapter = ref;
  ASSERT_NE(adapter, nullptr);
  // The cast holds only because ref was assigned a dataset; a source assigned directly need not be
  // a TDataSetRecordSource.
  EXPECT_EQ(static_cast<TDataSetRecordSource*>(adapter)->DataSet(), first.get());
  // Assigning the same dataset again must keep the adapter, so pointers to it taken earlier stay
  // good. Another dataset replaces it, and the old pointer is not used after that.
  ref = first.get();
  EXPECT_EQ(ref.get(), adapter);
  ref = second.get();
  EXPECT_EQ(static_cast<TDataSetRecordSource*>(ref.get())->DataSet(), second.get());
  // The cast chooses the assignment from a dataset, so a null dataset pointer is tried as well as
  // the bare nullptr below; both must leave the reference empty.
  ref = static_cast<TDataSet*>(nullptr);
  EXPECT_EQ(ref.get(), nullptr);
  ref = nullptr;
  EXPECT_EQ(ref.get(), nullptr);
}

// The layout does not open a dataset for the caller: a closed one raises the dataset framework's
// exception and is not taken for an empty list, which would print a sheet.
TEST(ReportOverDataSet, ClosedDataSetIsAnError) {
  auto products = Products(1);
  products->Close();
  TQuickReport report;
  report.DataSet = products.get();
  EXPECT_THROW(report.CreatePages(), plat::dataset::EDatabaseError);
}

}  // namespace
}  // namespace plat::report
