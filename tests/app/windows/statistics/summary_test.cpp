// The calculation summary: minimum, maximum and average of the non-zero
// values, the ratios, the product-type count, and a filter on Kalk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"

#include "tests/app/windows/statistics/statistics_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Stores calculations, opens Form76 as a modal window, clicks its BitBtn2 and reads the figures
// from the labels by name. The calculations have to be stored, and a filter set, before Collect is
// called, because the click makes the scan. The product-type count comes from the scripted query
// and so follows grouped_rows_, whatever the stored types are, while the minimum, maximum and
// average come from the rows of tbl_Kalk.
class Summary : public testing::StatisticsTest {
 protected:
  void AddCalculation(const std::string& number, const std::string& type, const std::string& date, double material,
                      double income) {
    TVazTable& kalk = *module_->tbl_Kalk;
    kalk.Append();
    kalk.FieldByName("TCIKKSZ")->SetAsString(number);
    kalk.FieldByName("TTIP")->SetAsString(type);
    kalk.FieldByName("KALKDAT")->SetAsString(date);
    kalk.FieldByName("OANYAGALK")->SetAsFloat(material);
    // Material and total cost get the same amount, so a test gives one number for both.
    kalk.FieldByName("OSSZKOLTS")->SetAsFloat(material);
    kalk.FieldByName("OJOVOSSZ")->SetAsFloat(income);
    kalk.Post();
  }
  std::u16string Value(const char16_t* label) { return Form76->ValueLabel(label)->Caption(); }
  void Collect() {
    scripts_.When(*Form76, [this](TForm&) {
      user::Click(*Form76->BitBtn2);
      EXPECT_FALSE(Form76->BitBtn2->Enabled());
      Shot(*Form76, "form76");
    });
    user::ShowModal(*Form76);
  }
};

TEST_F(Summary, FiguresOfTheScannedCalculations) {
  grouped_rows_ = 2;
  AddCalculation("K1", "A", "2024.05.01", 0, 0);
  AddCalculation("K2", "A", "2023.01.15", 120, 0);
  AddCalculation("K3", "", "2025.02.02", 80, 0);
  Collect();
  EXPECT_EQ(Value(u"Label4"), u"2");
  EXPECT_EQ(log_.Filters.back(), "TTIP <> '' and CTTIP > 0");
  EXPECT_EQ(Value(u"Label6"), u"2023.01.15");
  EXPECT_EQ(Value(u"Label8"), u"2025.02.02");
  EXPECT_EQ(Value(u"Label10"), u"80");
  EXPECT_EQ(Value(u"Label12"), u"120");
  // The zero of K1 is left out of the minimum but counts in the divisor: (0 + 120 + 80) / 3 =
  // 66,67.
  EXPECT_EQ(Value(u"Label14"), u"66,67");
  // All zero: "0" three times; no income: the ratios show "0".
  EXPECT_EQ(Value(u"Label16"), u"0");
  EXPECT_EQ(Value(u"Label18"), u"0");
  EXPECT_EQ(Value(u"Label20"), u"0");
  EXPECT_EQ(Value(u"Label47"), u"0");
  EXPECT_EQ(Value(u"Label45"), u"0");
}

TEST_F(Summary, AFilterNarrowsTheScanAndTheAverageDividesByWhatWasScanned) {
  grouped_rows_ = 3;
  AddCalculation("K1", "A", "2024.05.01", 100, 50);
  AddCalculation("K2", "B", "2024.06.01", 300, 50);
  AddCalculation("K3", "C", "2024.07.01", 1000, 0);
  module_->tbl_Kalk->SetFilter("OANYAGALK < 500");
  module_->tbl_Kalk->SetFiltered(true);
  Collect();
  EXPECT_EQ(Form76->Label2->Caption(), u"2");
  EXPECT_EQ(Value(u"Label4"), u"3");
  EXPECT_EQ(Value(u"Label12"), u"300");
  // K3 with 1000 is filtered out, so the average is (100 + 300) / 2 = 200.
  EXPECT_EQ(Value(u"Label14"), u"200");
  // Cost 400 over income 100 gives 4; with K3 it would be 14.
  EXPECT_EQ(Value(u"Label47"), u"4");
}

// The numbers of the calculations a control on the calculations' shared
// source is shown.
class TShownNumbers : public plat::dataset::TDataLink {
 public:
  std::vector<std::string> Numbers;

 protected:
  void RecordChanged(plat::dataset::TField* field) override {
    // A null field stands for a change of the whole record, such as a cursor move; a change of one
    // field is skipped. The active check comes before the dataset is read.
    if (field == nullptr && Active()) Numbers.push_back(DataSet()->FieldByName("TCIKKSZ")->AsString());
  }
};

// The scan passes every calculation, but the windows' controls are shown
// only where it ends, and the line tables follow it there.
TEST_F(Summary, TheControlsAndTheLinesCatchUpWithTheLastCalculationOnly) {
  grouped_rows_ = 1;
  AddCalculation("K1", "A", "2024.05.01", 10, 1);
  AddCalculation("K2", "A", "2024.05.02", 20, 1);
  AddCalculation("K3", "A", "2024.05.03", 30, 1);
  TVazTable& lines = *module_->tbl_Kalk_Anyag_Alk;
  lines.Append();
  lines.FieldByName("T_CIKKSZ")->SetAsString("K3");
  lines.FieldByName("K_CIKKSZ")->SetAsString("M3");
  lines.Post();
  // Starts on K1, so the scan has to pass K2 to reach K3, and a K2 in the list would mean that the
  // controls were told along the way.
  module_->tbl_Kalk->First();
  TShownNumbers shown;
  shown.SetDataSource(module_->dsr_Kalk);
  Collect();
  shown.SetDataSource(nullptr);
  EXPECT_EQ(Value(u"Label12"), u"30");
  ASSERT_FALSE(shown.Numbers.empty());
  EXPECT_EQ(std::count(shown.Numbers.begin(), shown.Numbers.end(), "K2"), 0);
  EXPECT_EQ(shown.Numbers.back(), "K3");
  EXPECT_EQ(module_->tbl_Kalk->FieldByName("TCIKKSZ")->AsString(), "K3");
  // The only line belongs to K3, so it is found here only if the line table followed the
  // calculations to the last one.
  lines.First();
  EXPECT_FALSE(lines.Eof());
  EXPECT_EQ(lines.FieldByName("K_CIKKSZ")->AsString(), "M3");
}

}  // namespace
}  // namespace app
