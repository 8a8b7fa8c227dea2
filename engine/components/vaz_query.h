// The query component: one SQL statement of the engine's dialect on a
// database component. A query (SELECT) is opened as a dataset that reads its
// result through an ordinary table handle; any other statement is run with
// ExecSQL. Parameters are written in the text as a colon and a name
// (":Kezd"); they are parsed again whenever the text changes, keeping the
// values of the names that stay, and reach the engine as texts before every
// execution. A data source can supply the values of unbound parameters from
// the fields of the same name of its dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/vaz_dataset.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/params.h"

namespace vaz::components {

class TVazQuery;

// A syntax error of the SQL text: where it stands (row and column from 1)
// and the engine's reason.
class EVivedSQLError : public plat::dataset::EDatabaseError {
 public:
  EVivedSQLError(int16_t vaz_error, std::string message, int32_t col, int32_t row, int16_t reason)
      : EDatabaseError(std::move(message)), vaz_error_(vaz_error), reason_(reason), error_row_(row), error_col_(col) {}
  int16_t VazError() const { return vaz_error_; }
  int16_t Reason() const { return reason_; }
  int32_t ErrorRow() const { return error_row_; }
  int32_t ErrorCol() const { return error_col_; }

 private:
  int16_t vaz_error_;
  int16_t reason_;
  int32_t error_row_;
  int32_t error_col_;
};

// Opening a statement that delivers no result (a write or definition
// statement); the message is the SQL text.
class ENoResultSet : public plat::dataset::Exception {
 public:
  using Exception::Exception;
};

// The lines of a query's SQL text. Every change (outside a
// BeginUpdate/EndUpdate pair, or at its final EndUpdate) calls OnChange.
class TVazSqlLines {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Strings(int index) const { return lines_.at(static_cast<size_t>(index)); }
  void Add(const std::string& line);
  void Clear();
  // Every line followed by a line break ("\n").
  std::string Text() const;
  // Splits at CR, LF and CR LF.
  void SetText(const std::string& text);
  void Assign(const std::vector<std::string>& lines);
  void BeginUpdate() { ++update_count_; }
  void EndUpdate();

  std::function<void()> OnChange;

 private:
  void Changed();
  std::vector<std::string> lines_;
  int update_count_ = 0;
  bool changed_in_update_ = false;
};

// The link of a query to the dataset that supplies its parameter values: a
// new master record or a master that opens or closes runs the query again.
class TQueryDataLink : public plat::dataset::TDetailDataLink {
 public:
  explicit TQueryDataLink(TVazQuery* query) : query_(query) {}
  plat::dataset::TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(plat::dataset::TField* field) override;

 private:
  TVazQuery* query_;
};

class TVazQuery : public TVazDataSet {
 public:
  explicit TVazQuery(plat::dataset::TComponent* owner = nullptr);
  ~TVazQuery() override;

  // The text as lines; a change closes the query and parses the parameters.
  TVazSqlLines& SQL() { return sql_; }
  void SetSQL(const std::vector<std::string>& lines);
  // The text as one string.
  const std::string& SQLW() const { return sqlw_; }
  void SetSQLW(const std::string& value);
  // The text with every parameter marker replaced by "?".
  const std::string& Text() const { return text_; }

  // Replaced as a whole when the text changes: take it anew afterwards.
  plat::dataset::TParams& Params() { return *params_; }
  // Takes the values of the given parameters by name.
  void SetParams(const plat::dataset::TParams& value);
  plat::dataset::TParam* ParamByName(const std::string& name) { return params_->ParamByName(name); }
  int ParamCount() const { return params_->Count(); }
  // Parameters are made anew from the text when it changes.
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }

  plat::dataset::TDataSource* DataSource() const { return data_link_->DataSource(); }
  // Refuses a source whose dataset follows this query.
  void SetDataSource(plat::dataset::TDataSource* value);

  bool Local() const { return local_; }
  void SetLocal(bool value) { local_ = value; }
  // A live (changeable) result, or with RequestStable a key-set result;
  // neither: a static copy.
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool value) { request_live_ = value; }
  bool RequestStable() const { return request_stable_; }
  void SetRequestStable(bool value) { request_stable_ = value; }
  bool UniDirectional() const { return uni_directional_; }
  void SetUniDirectional(bool value) { uni_directional_ = value; }

  bool Prepared() const { return prepared_; }
  // Rows the last execution affected; -1 after a failed one.
  int32_t RowsAffected() const { return rows_affected_; }
  // The engine statement while one exists; 0 otherwise.
  int16_t StmtHandle() const { return stmt_handle_; }

  // Makes the engine statement, hands it the text and declares the
  // parameters. The query stays prepared until it is closed, its text
  // changes or UnPrepare.
  void Prepare();
  void UnPrepare();
  // Runs a statement without a result on a closed query.
  void ExecSQL();
  // Closes the query and gives up its statement.
  virtual void Disconnect();
  // Runs `sql`, whose "?" markers take the given parameters by position;
  // the query's text, parameters and state are restored afterwards. Result:
  // the rows affected.
  int32_t PSExecuteStatement(const std::string& sql, const plat::dataset::TParams& params);
  // The name of the result's relation, for a query that is open.
  std::string PSGetTableName();

  plat::dataset::TDataSource* GetDataSource() const override { return DataSource(); }
  void Notification(plat::dataset::TComponent* component, plat::dataset::TOperation operation) override;

 protected:
  void OpenTableHandle() override;
  void InternalOpen() override;
  void InternalClose() override;

 private:
  friend class TQueryDataLink;
  void QueryChanged();
  // Unbound parameters take the values of the master's fields of their name.
  void SetParamsFromCursor();
  // Hands every parameter's value to the statement as text.
  void TransferParams();
  // Closes and opens the query again with the master's values.
  void RefreshParams();
  // Raises EVivedSQLError for the statement's last syntax error.
  [[noreturn]] void RaiseSqlError(int16_t sess_hdl, int16_t stmt_hdl, const std::string& sql_text);

  bool local_ = true;
  bool request_live_ = true;
  bool request_stable_ = false;
  bool uni_directional_ = false;
  std::unique_ptr<plat::dataset::TParams> params_;
  int16_t stmt_handle_ = 0;
  TVazSqlLines sql_;
  std::string sqlw_;
  std::string text_;
  std::unique_ptr<TQueryDataLink> data_link_;
  bool param_check_ = true;
  bool prepared_ = false;
  bool sqlw_changing_ = false;
  int32_t rows_affected_ = 0;
};

// The value of a parameter as the text (and size) the engine takes: -1 for
// null, "true"/"false", dates "dd.mm.yyyy", times "hh:nn:ss.zzz", numbers
// with ".". Raises "Unknown SQL parameter type." for a value of no known kind.
std::u16string ParamValueText(const plat::dataset::TParam& param, int32_t& size);

}  // namespace vaz::components
