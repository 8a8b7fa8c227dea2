// How long a long list takes to lay out, and to write as PDF.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <string>
#include <vector>

#include "platform/report/qt/page_output.h"
#include "platform/report/report_template.h"

namespace {

using namespace plat::report;

// Rows are made up on request from the row number, so no list is held in memory and the source's
// own cost stays small. Field "ARA" on row 3 reads "ARA 3"; a count of zero is at its end from the
// start.
class RowSource : public IRecordSource {
 public:
  explicit RowSource(int count) : count_(count) {}
  void First() override { row_ = 0; }
  void Next() override { ++row_; }
  bool Eof() const override { return row_ >= count_; }
  std::string FieldText(const std::string& field) const override { return field + " " + std::to_string(row_); }

 private:
  int count_;
  int row_ = 0;
};

// A price-list-like template: header, a two-row detail of eight fields,
// footer with the page number.
struct PriceList {
  // Declared before the report, so it is destroyed after it: the report and its fields are given
  // this object's address.
  RowSource source;
  TQuickReport report;

  explicit PriceList(int rows) : source(rows) {
    report.Units = TReportUnits::ruPixels;
    report.DataSet = &source;
    auto* header = report.AddBand(TQRBandType::rbPageHeader);
    header->Height = 145;
    header->Add<TQRLabel>()->Caption = "ÁRJEGYZÉK";
    auto* detail = report.AddBand(TQRBandType::rbDetail);
    detail->Height = 42;
    const char* fields[] = {"CIKKSZ", "MEGNEV", "MEEGYS", "AFASZ", "ARA", "ARB", "ARC", "EA"};
    int left = 9;
    for (const char* name : fields) {
      auto* field = detail->Add<TQRDBText>();
      field->DataSet = &source;
      field->DataField = name;
      field->Left = left;
      // Only "EA" starts with E, so it alone drops to the second row; left still advances, putting
      // it at 9 + 7 * 80 = 569.
      field->Top = name[0] == 'E' ? 23 : 4;
      left += 80;
    }
    auto* footer = report.AddBand(TQRBandType::rbPageFooter);
    footer->Height = 40;
    footer->FrameTop = true;
    footer->Add<TQRSysData>()->Data = TQRSysDataType::qrsPageNumber;
  }
};

void BM_LayoutList(benchmark::State& state) {
  PriceList list(static_cast<int>(state.range(0)));
  // The template is built once above, so the timing covers layout alone.
  for (auto _ : state) benchmark::DoNotOptimize(list.report.CreatePages());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayoutList)->Arg(100)->Arg(10000);

void BM_WritePdf(benchmark::State& state) {
  PriceList list(static_cast<int>(state.range(0)));
  // Laid out before the loop, which leaves only the PDF writing in the measurement.
  TPageModel pages = list.report.CreatePages();
  QString path = QDir::tempPath() + "/report_bench.pdf";
  for (auto _ : state) qt::WritePdf(pages, path);
  QFile::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WritePdf)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  // Must run before QApplication, which picks its platform plugin when constructed. Offscreen
  // needs no display; a non-empty setting from the environment is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
