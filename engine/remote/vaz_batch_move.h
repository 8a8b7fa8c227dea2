// The batch move: a component that moves records between a table component
// (VazDataSet) and either a file of the data exchange (dBase, delimited
// text, XML data packet, another database table) or any other dataset,
// with column mappings, a filter, five modes and progress events.
//
// Mapping lines read "target=source". Between two datasets each side is a
// field name or "$" with a field number (from 1); for a file import the
// target is a column name or "$n" and the source must be "$" with the file's
// column number. A file export writes every column in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/external_table.h"
#include "engine/components/table_exchange.h"
#include "engine/components/vaz_dataset.h"
#include "engine/components/vaz_table.h"
#include "platform/dataset/component.h"
#include "platform/dataset/dataset.h"

namespace vaz {

enum TBatchMoveDirection : uint8_t { bmdImport, bmdExport };
// How Link and Relation columns move between two datasets: by their
// indication texts, or by record ids (relations then stay empty).
enum TVazAdlBatchMode : uint8_t { tamIndication, tamRecordId };

class TVazBatchMove : public plat::dataset::TComponent {
 public:
  // (sender, percent done, stop flag a handler may set).
  using TVazProgressEvent = std::function<void(TVazBatchMove* sender, int32_t percent, bool& stop)>;

  explicit TVazBatchMove(plat::dataset::TComponent* owner = nullptr);
  ~TVazBatchMove() override;

  components::TVazDataSet* VazDataSet() const { return vaz_data_set_; }
  void SetVazDataSet(components::TVazDataSet* value);
  plat::dataset::TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(plat::dataset::TDataSet* value);
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& value) { file_name_ = value; }
  TVazTableFormat FileType() const { return file_type_; }
  void SetFileType(TVazTableFormat value) { file_type_ = value; }
  TVazCharSet CharSet() const { return char_set_; }
  void SetCharSet(TVazCharSet value) { char_set_ = value; }
  char Quote() const { return quote_; }
  void SetQuote(char value) { quote_ = value; }
  char Separator() const { return separator_; }
  void SetSeparator(char value) { separator_ = value; }
  TBatchMoveDirection Direction() const { return direction_; }
  void SetDirection(TBatchMoveDirection value) { direction_ = value; }
  bool RecalcAutoInc() const { return recalc_auto_inc_; }
  void SetRecalcAutoInc(bool value) { recalc_auto_inc_ = value; }
  bool ColumnNames() const { return column_names_; }
  void SetColumnNames(bool value) { column_names_ = value; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& value) { filter_ = value; }
  const std::string& FilterW() const { return filter_; }
  void SetFilterW(const std::string& value) { filter_ = value; }
  const std::vector<std::string>& Mappings() const { return mappings_; }
  void SetMappings(const std::vector<std::string>& value) { mappings_ = value; }
  components::TVazBatchMode Mode() const { return mode_; }
  void SetMode(components::TVazBatchMode value) { mode_ = value; }
  TVazAdlBatchMode AdlBatchMode() const { return adl_batch_mode_; }
  void SetAdlBatchMode(TVazAdlBatchMode value) { adl_batch_mode_ = value; }
  const TVazProgressEvent& OnProgress() const { return on_progress_; }
  void SetOnProgress(TVazProgressEvent value) { on_progress_ = std::move(value); }
  int32_t MovedCount() const { return moved_count_; }
  int32_t ProblemCount() const { return problem_count_; }

  // Runs the move; every refusal raises a database error with its text.
  void Execute();

  // The progress relay the engine interface calls during a file transfer
  // of the batch move executing on this thread: (done, total) as a rounded
  // percentage to OnProgress; 1 when the handler asked to stop, else 0.
  static int16_t ProgressRelay(int32_t done, int32_t total);
  // The percentage the relay reports: done x 100 / total, rounded half to
  // even; a total of 0 counts as done, and as 100 when done is 0 too.
  static int32_t RelayPercent(int32_t done, int32_t total);

 protected:
  void Notification(plat::dataset::TComponent* component, plat::dataset::TOperation operation) override;

 private:
  void FileTransfer();
  void ExportToFile();
  void ImportFromFile();
  std::vector<int16_t> ImportColumns();
  void MoveDataSet(plat::dataset::TDataSet& source, plat::dataset::TDataSet& target);
  std::vector<int> FieldMap(plat::dataset::TDataSet& source, plat::dataset::TDataSet& target);
  void CreateTarget(plat::dataset::TDataSet& source, components::TVazTable& target);
  void CopyField(plat::dataset::TField& from, plat::dataset::TField& to);
  bool Report(int32_t percent);

  components::TVazDataSet* vaz_data_set_ = nullptr;
  plat::dataset::TDataSet* data_set_ = nullptr;
  std::string file_name_;
  TVazTableFormat file_type_ = tffDBase;
  TVazCharSet char_set_ = tcsAnsi;
  char quote_ = 0;
  char separator_ = 0;
  TBatchMoveDirection direction_ = bmdImport;
  bool recalc_auto_inc_ = true;
  bool column_names_ = false;
  std::string filter_;
  std::vector<std::string> mappings_;
  components::TVazBatchMode mode_ = components::tbmAppend;
  TVazAdlBatchMode adl_batch_mode_ = tamRecordId;
  TVazProgressEvent on_progress_;
  int32_t moved_count_ = 0;
  int32_t problem_count_ = 0;
};

}  // namespace vaz
