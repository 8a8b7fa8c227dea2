/*
 * Runs SQL statements through the engine's statement handles, either opening a result table as a
 * dataset or just executing. Changed SQL lines close the query and rebuild its parameter list;
 * Prepare then creates a statement on the database's session and declares the parameters, and
 * their values are sent before each execution. A statement prepared only for one run is released
 * after it, while one the caller prepared is kept for the caller. A data link to a master dataset
 * fills unbound parameters and reopens the query when the master's record changes.
 */
#include "engine/components/vaz_query.h"

#include <cmath>

#include "engine/components/result_codes.h"
#include "engine/components/session_operations.h"
#include "engine/components/statement_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_database.h"
#include "platform/dataset/date_time.h"
#include "platform/dataset/format_settings.h"
#include "platform/dataset/text.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

constexpr int16_t kSqlSyntaxError = Code(TVazResultCode::vrcSqlSyntaxError);
constexpr int16_t kColumnTypeString = 1;
constexpr int16_t kColumnTypeWideString = 18;

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// Numbers, dates and times as the engine reads them, whatever the
// application's own settings are.
const plat::dataset::TFormatSettings& InvariantSettings() {
  // Built once, on the first call, and shared by all later conversions.
  static const plat::dataset::TFormatSettings settings = [] {
    plat::dataset::TFormatSettings s;
    s.DecimalSeparator = '.';
    s.DateSeparator = '.';
    s.TimeSeparator = ':';
    return s;
  }();
  return settings;
}

std::u16string DateTimeText(const TParam& param, TDateTime value) {
  const char* format = "d.m.yyyy_hh:nn:ss.zzz";
  const double days = std::trunc(value);
  // The whole part of the value is the day and the fraction the time. Unless the parameter's type
  // is date or time, 0.5 is written as a time, 45000.0 as a date and 45000.5 as both. A date
  // parameter drops its fraction, and a time parameter drops its day.
  if (param.DataType() == ftTime || (param.DataType() != ftDate && days == 0))
    format = "hh:nn:ss.zzz";
  else if (param.DataType() == ftDate || value == days)
    format = "dd.mm.yyyy";
  return W(FormatDateTime(format, value, InvariantSettings()));
}

// Bytes one to a text unit, as the engine's blob parameters take them.
std::u16string BytesText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Rows of a text are separated by CR, LF or CR LF: the part of row `row`
// (from 1) before column `col` (from 1).
std::u16string RowExcerpt(const std::u16string& text, int32_t row, int32_t col) {
  // For "select\r\nfrom x" with row 2 and column 6, the loop steps over CR and LF to index 8, and
  // the result is the five units "from ". A row past the end gives an empty text.
  size_t start = 0;
  for (int32_t r = 1; r < row && start < text.size(); ++r) {
    const size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) return {};
    start = end + 1;
    if (text[end] == u'\r' && start < text.size() && text[start] == u'\n') ++start;
  }
  size_t end = text.find_first_of(u"\r\n", start);
  if (end == std::u16string::npos) end = text.size();
  const size_t length = col > 1 ? static_cast<size_t>(col - 1) : 0;
  return text.substr(start, std::min(length, end - start));
}

}  // namespace

// Returns the value as the text the engine takes and sets size to go with it. Null and empty
// values give an empty text with size -1, which sets them apart from an empty string with size 0.
std::u16string ParamValueText(const TParam& param, int32_t& size) {
  const Variant& value = param.Value();
  std::u16string text;
  switch (value.VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      size = -1;
      return {};
    case TVarType::varByteArray:
      text = param.DataType() == ftBlob ? BytesText(value.ToBytes()) : value.ToWideString();
      size = static_cast<int32_t>(text.size());
      return text;
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varByte:
    case TVarType::varInt64:
    case TVarType::varString:
      text = value.ToWideString();
      size = static_cast<int32_t>(text.size());
      return text;
    case TVarType::varDouble:
    case TVarType::varCurrency:
      text = W(FloatToStr(value.ToDouble(), InvariantSettings()));
      break;
    case TVarType::varDate:
      text = DateTimeText(param, value.ToDateTime());
      break;
    case TVarType::varBoolean:
      text = value.ToBoolean() ? u"true" : u"false";
      break;
    case TVarType::varOleStr:
      text = value.ToWideString();
      if (param.DataType() == ftBlob) {
        // A marker unit, then the text's bytes.
        const std::string bytes = Utf16ToUtf8(text);
        text = std::u16string(1, u'\0') + BytesText(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        // The marker unit counts as two bytes and each text byte as one, so "abc" makes four units
        // but a size of 5.
        size = static_cast<int32_t>(bytes.size()) + 2;
        return text;
      }
      break;
    default:
      DatabaseError("Unknown SQL parameter type.");
  }
  size = static_cast<int32_t>(text.size());
  return text;
}

// ---- the SQL lines ------------------------------------------------------------------------

void TVazSqlLines::Add(const std::string& line) {
  lines_.push_back(line);
  Changed();
}

void TVazSqlLines::Clear() {
  // Clearing an empty list reports no change, so an open query is not closed for nothing.
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

std::string TVazSqlLines::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

// Splits at CR, LF or CR LF. "a\r\n\r\nb" gives "a", "" and "b", and a break at the very end adds
// no empty line.
void TVazSqlLines::SetText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n' && (start == end || text[end] == '\r')) ++start;
  }
  Assign(lines);
}

void TVazSqlLines::Assign(const std::vector<std::string>& lines) {
  lines_ = lines;
  Changed();
}

void TVazSqlLines::EndUpdate() {
  // Updates nest, and only the outermost end reports, once, however many changes were made. The
  // flag is cleared before the call so that a change made by the handler starts afresh. A surplus
  // EndUpdate does nothing.
  if (update_count_ > 0 && --update_count_ == 0 && changed_in_update_) {
    changed_in_update_ = false;
    if (OnChange) OnChange();
  }
}

void TVazSqlLines::Changed() {
  if (update_count_ > 0) {
    changed_in_update_ = true;
    return;
  }
  if (OnChange) OnChange();
}

// ---- the data link --------------------------------------------------------------------------

TDataSet* TQueryDataLink::GetDetailDataSet() { return query_; }

// Also runs when the master closes, but RefreshParams then leaves the query as it is.
void TQueryDataLink::ActiveChanged() {
  if (query_->Active()) query_->RefreshParams();
}

void TQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

void TQueryDataLink::RecordChanged(TField* field) {
  // A null field means the record as a whole changed. An edit of a single field does not rerun the
  // query.
  if (field == nullptr && query_->Active()) query_->RefreshParams();
}

// ---- the query ------------------------------------------------------------------------------

TVazQuery::TVazQuery(TComponent* owner)
    : TVazDataSet(owner),
      params_(std::make_unique<TParams>(this)),
      data_link_(std::make_unique<TQueryDataLink>(this)) {
  sql_.OnChange = [this] { QueryChanged(); };
}

TVazQuery::~TVazQuery() {
  // The statement is released before the database is let go, because it lives in that database's
  // session.
  BeginDestroy();
  UnPrepare();
  DisconnectDatabase();
  sql_.OnChange = nullptr;
}

void TVazQuery::SetSQL(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // Equal text returns early, so setting the same SQL again neither closes the query nor drops its
  // prepared statement.
  if (text == sql_.Text()) return;
  Disconnect();
  sql_.BeginUpdate();
  sql_.Assign(lines);
  sql_.EndUpdate();
}

void TVazQuery::SetSQLW(const std::string& value) {
  if (value == sqlw_) return;
  Disconnect();
  sqlw_ = value;
  // While this is set, QueryChanged leaves sqlw_ alone. Otherwise "select 1" would be replaced by
  // the lines' text "select 1\n", and the value as given would be lost.
  sqlw_changing_ = true;
  try {
    sql_.BeginUpdate();
    sql_.SetText(value);
    sql_.EndUpdate();
  } catch (...) {
    sqlw_changing_ = false;
    throw;
  }
  sqlw_changing_ = false;
}

// Follows each reported change of the SQL lines. Outside reading, the query is closed and
// unprepared first, since its statement belongs to the old text.
void TVazQuery::QueryChanged() {
  const std::string text = sql_.Text();
  if (IsReading()) {
    text_ = params_->ParseSQL(text, false);
  } else {
    Disconnect();
    if (param_check_ || IsDesigning()) {
      auto list = std::make_unique<TParams>(this);
      text_ = list->ParseSQL(text, true);
      // Values are carried over before the old list is freed by the next line. Pointers to the old
      // parameters do not survive a change of the SQL.
      list->AssignValues(*params_);
      params_ = std::move(list);
    } else {
      // With parameter checking off, the text is taken unparsed and the existing parameter list
      // stays.
      text_ = text;
    }
    DataEvent(dePropertyChange, nullptr);
  }
  if (!sqlw_changing_) sqlw_ = text;
}

void TVazQuery::SetParams(const TParams& value) { params_->AssignValues(value); }

void TVazQuery::SetDataSource(TDataSource* value) {
  // The source's dataset, its master and so on must not reach this query.
  int depth = 0;
  // The step limit ends the walk when the chain loops among other datasets without ever reaching
  // this query.
  for (TDataSet* dataset = value != nullptr ? value->DataSet() : nullptr; dataset != nullptr && depth++ < 1000;) {
    if (dataset == this)
      DatabaseError(Format("DataSource property of query %s refers to a data source that is itself linked to %s",
                           Name(), Name()),
                    this);
    TDataSource* source = dataset->GetDataSource();
    dataset = source != nullptr ? source->DataSet() : nullptr;
  }
  // The old source's notification is removed before the new one is requested, so setting the same
  // source again still ends with a notification in place.
  if (TDataSource* old = data_link_->DataSource()) RemoveFreeNotification(old);
  data_link_->SetDataSource(value);
  if (value != nullptr) FreeNotification(value);
}

void TVazQuery::Notification(TComponent* component, TOperation operation) {
  TVazDataSet::Notification(component, operation);
  // Drops the link when the data source is being removed, so the query does not keep a pointer to
  // a freed component.
  if (operation == opRemove && component != nullptr && component == data_link_->DataSource())
    data_link_->SetDataSource(nullptr);
}

void TVazQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TVazQuery::Prepare() {
  if (prepared_) UnPrepare();
  TVazDatabase* database = Database();
  // A statement must not outlive its session: the query lets go of it, and
  // of the database, when the database disconnects.
  database->RegisterClient(this, [this](plat::dataset::TCustomConnection*, bool connecting) {
    if (connecting) return;
    Disconnect();
    DisconnectDatabase();
  });
  const int16_t sess_hdl = database->Handle();
  // A statement left by an earlier failure goes first.
  UnPrepare();
  const int16_t stmt = VazSessCreateStatement(sess_hdl);
  if (stmt <= 0) RaiseEngineError(sess_hdl, "Preparing SQL statement", stmt);
  stmt_handle_ = stmt;
  try {
    int16_t result = VazStmtSetSqlText(stmt, W(sqlw_));
    // Raised while the statement still exists, because the error position is read from it; the
    // handler below deletes it afterwards.
    if (result == kSqlSyntaxError) RaiseSqlError(sess_hdl, stmt, sqlw_);
    if (result < 0) RaiseEngineError(sess_hdl, "Preparing SQL statement", result);
    for (int i = 0; i < params_->Count(); ++i) {
      const TParam* param = params_->Items(i);
      const int16_t type = FieldTypeToColumnType(param->DataType());
      // Only the two string types send a size: the declared one, or else the length of the current
      // value. A string parameter without a declared size that holds "Smith" is declared with 5.
      int32_t size = 0;
      if (type == kColumnTypeString)
        size = param->Size() >= 1 ? param->Size() : static_cast<int32_t>(param->Value().ToString().size());
      else if (type == kColumnTypeWideString)
        size = param->Size() >= 1 ? param->Size() : static_cast<int32_t>(param->Value().ToWideString().size());
      VazStmtAddParam(stmt, W(param->Name()), type, size);
    }
    // A query that is not live asks for cursor type 0, a live one for 1 when stable and 2
    // otherwise.
    const int16_t cursor_type = !request_live_ ? 0 : request_stable_ ? 1 : 2;
    result = VazStmtPrepare(stmt, cursor_type);
    if (result == kSqlSyntaxError) RaiseSqlError(sess_hdl, stmt, sqlw_);
    if (result < 0) RaiseEngineError(sess_hdl, "Preparing SQL statement", result);
  } catch (...) {
    // prepared_ is still false here, so this only deletes the statement and skips the unprepare
    // call.
    UnPrepare();
    throw;
  }
  prepared_ = true;
}

// Handles a statement that was created but never prepared as well as a complete one. Both marks
// are reset, so calling it again does nothing.
void TVazQuery::UnPrepare() {
  if (prepared_) {
    prepared_ = false;
    VazStmtUnprepare(stmt_handle_);
  }
  if (stmt_handle_ > 0) {
    VazStmtDelete(stmt_handle_);
    stmt_handle_ = 0;
  }
}

void TVazQuery::TransferParams() {
  // Values from an earlier execution are removed first, so each run starts with the current ones
  // only.
  VazStmtClearParams(stmt_handle_);
  for (int i = 0; i < params_->Count(); ++i) {
    const TParam* param = params_->Items(i);
    int32_t size = 0;
    const std::u16string text = ParamValueText(*param, size);
    const int16_t result = VazStmtSetParam(stmt_handle_, W(param->Name()), text, size);
    if (result < 0)
      RaiseEngineErrorFmt(SessionHandle(), result, "Cannot set parameter \"%s\" to \"%s\"", param->Name(),
                          Utf16ToUtf8(text));
  }
}

void TVazQuery::SetParamsFromCursor() {
  TDataSet* master = data_link_->DataSource() != nullptr ? data_link_->DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < params_->Count(); ++i) {
    TParam* param = params_->Items(i);
    // A bound parameter has a value of its own, which the master must not overwrite.
    if (param->Bound()) continue;
    if (TField* field = master->FindField(param->Name())) {
      param->AssignField(*field);
      // The flag is put back so that the next master record can fill this parameter again; left
      // bound, it would be skipped above.
      param->SetBound(false);
    }
  }
}

void TVazQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = data_link_->DataSource() != nullptr ? data_link_->DataSource()->DataSet() : nullptr;
    // Reopening runs the statement again with the master's new values. While the master is closed
    // or in dsSetKey state, the query keeps the rows it has.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TVazQuery::OpenTableHandle() {
  if (sqlw_.empty()) DatabaseError("The SQL statement contains no text", this);
  const int16_t sess_hdl = Database()->Handle();
  // Remembers who prepared the statement: one prepared here is released here, on success and on
  // failure alike.
  const bool was_prepared = prepared_;
  int32_t result = 0;
  try {
    if (!prepared_) Prepare();
    if (data_link_->DataSource() != nullptr) SetParamsFromCursor();
    TransferParams();
    result = VazStmtExecute(stmt_handle_);
    if (result < 0) {
      rows_affected_ = -1;
    } else {
      rows_affected_ = result;
      // From here on result holds the table handle instead of the row count, which is already kept
      // in rows_affected_.
      result = VazStmtCreateResultTableHdl(stmt_handle_);
    }
  } catch (...) {
    if (!was_prepared) UnPrepare();
    throw;
  }
  // The result's table handle outlives the statement.
  if (!was_prepared) UnPrepare();
  if (result < 0) RaiseEngineError(sess_hdl, "Opening VivedAZ query", result);
  // Zero means that the statement ran but produced no table, as distinct from a negative error
  // code.
  if (result == 0) throw ENoResultSet(sqlw_);
  table_hdl_ = static_cast<int16_t>(result);
  out_of_table_ = ootBOT;
}

void TVazQuery::InternalOpen() {
  TVazDataSet::InternalOpen();
  // request_live_ can only narrow what the base class found: a result that cannot be modified
  // stays read-only even when a live one was requested.
  can_modify_ = can_modify_ && request_live_;
  // The filter is passed on before the query goes to the first record, so that positioning takes
  // place with the filter set.
  PassFilter();
  InternalFirst();
}

void TVazQuery::InternalClose() {
  // Closing also gives up a statement that the caller prepared, so the next Open prepares again.
  if (prepared_) UnPrepare();
  TVazDataSet::InternalClose();
}

void TVazQuery::ExecSQL() {
  // An open query is refused here, so executing never disturbs a result in use.
  CheckInactive();
  if (sqlw_.empty()) DatabaseError("The SQL statement contains no text", this);
  TVazDatabase* database = Database();
  const int16_t sess_hdl = database->Handle();
  const bool was_prepared = prepared_;
  int32_t result = 0;
  try {
    if (!prepared_) Prepare();
    database->RegisterClient(this);
    TransferParams();
    result = VazStmtExecute(stmt_handle_);
    rows_affected_ = result < 0 ? -1 : result;
  } catch (...) {
    if (!was_prepared) UnPrepare();
    DisconnectDatabase();
    throw;
  }
  // The statement goes while its session surely lives.
  if (!was_prepared) UnPrepare();
  if (result < 0) {
    // The error is raised with the session's handle, so the database is let go only after the
    // exception has been made.
    try {
      RaiseEngineError(sess_hdl, "Executing SQL statement", result);
    } catch (...) {
      DisconnectDatabase();
      throw;
    }
  }
  DisconnectDatabase();
}

// Runs another statement through this query and then puts back its SQL, parameters and open state,
// on failure too. The result is the number of rows affected.
int32_t TVazQuery::PSExecuteStatement(const std::string& sql, const TParams& params) {
  const bool was_active = Active();
  const std::string old_sql = sqlw_;
  TParams old_params(this);
  old_params.Assign(*params_);
  auto restore = [&] {
    // The SQL comes first because setting it can rebuild the parameter list, which would undo
    // parameters restored earlier. Open comes last, as it needs both.
    SetSQLW(old_sql);
    params_->Assign(old_params);
    if (was_active) Open();
  };
  try {
    std::string text = sql;
    size_t from = 0;
    for (int n = 0; n < params.Count(); ++n) {
      // Each marker becomes a named parameter in order: "a=? and b=?" turns into "a=:P0 and
      // b=:P1". The search goes on behind the inserted name.
      const size_t marker = text.find('?', from);
      if (marker == std::string::npos)
        DatabaseError(Format("The SQL text holds no marker for parameter %d", n + 1), this);
      const std::string name = Format(":%s", Format("P%d", n));
      text.replace(marker, 1, name);
      from = marker + name.size();
    }
    SetSQLW(text);
    for (int n = 0; n < params.Count(); ++n) {
      TParam* param = params_->ParamByName(Format("P%d", n));
      const TParam* given = params.Items(n);
      param->SetDataType(given->DataType());
      param->SetParamType(given->ParamType());
      param->SetValue(given->Value());
    }
    ExecSQL();
  } catch (...) {
    restore();
    throw;
  }
  // Saved before restore, because reopening the query overwrites rows_affected_.
  const int32_t rows = rows_affected_;
  restore();
  return rows;
}

std::string TVazQuery::PSGetTableName() {
  // Without an open table, or when the engine cannot give a name, the result is empty rather than
  // an error.
  if (table_hdl_ <= 0) return {};
  std::u16string name;
  if (VazTableGetRltnName(table_hdl_, name, 255, false) < 0) return {};
  return Utf16ToUtf8(name);
}

void TVazQuery::RaiseSqlError(int16_t sess_hdl, int16_t stmt_hdl, const std::string& sql_text) {
  int32_t row = 0;
  int32_t col = 0;
  // Needs a statement that has not been deleted yet, so callers must raise before they unprepare.
  VazStmtGetErrorPos(stmt_hdl, row, col);
  const std::string message = Format(Utf16ToUtf8(ResultCodeText(kSqlSyntaxError)), row, col);
  int16_t reason = 0;
  std::u16string reason_text;
  // If the session has no error to report, the reason falls back to 0 and the exception is still
  // thrown with its position.
  if (VazSessGetLastError(sess_hdl, reason, reason_text, 255) < 0) reason = 0;
  const std::string excerpt = Utf16ToUtf8(RowExcerpt(W(sql_text), row, col));
  // The exception takes the column before the row, the reverse of the order in which the position
  // was read.
  throw EVivedSQLError(kSqlSyntaxError, Format("%s: \r\n%s\r\n%s.", message, excerpt, Utf16ToUtf8(reason_text)),
                       col, row, reason);
}

}  // namespace vaz::components
