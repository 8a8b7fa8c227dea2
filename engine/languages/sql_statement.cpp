/*
 * Turns SQL text into a list of commands, prepares them and runs them under table locks. A
 * statement parses its text into syntax trees, and the command list wraps each tree in the command
 * class that can run it. Preparing takes the whole list through splitting, table setup and a
 * second resolving phase, and must succeed before Execute runs. Commands can hold lists of
 * sub-commands, so most calls pass down recursively. Failures travel as negative codes, with
 * details usually left in the catalog's services. Once prepared state is released, the trees are
 * parsed anew from the kept text.
 */
#include "engine/languages/sql_statement.h"

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_definition_execution.h"
#include "engine/languages/sql_definition_statements.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_result_set.h"
#include "engine/languages/sql_text_values.h"
#include "engine/languages/sql_write_execution.h"
#include "engine/languages/sql_write_statements.h"
#include "engine/scanner/raz_literal.h"

namespace vaz {

namespace {

constexpr int16_t kResultParamNotFound = -43;
constexpr int16_t kResultNotPrepared = -46;
constexpr int16_t kResultLockFailed = -47;
constexpr int16_t kResultSyntaxError = -59;
constexpr int16_t kResultExecFailed = -60;
constexpr int16_t kResultEngineError = -100;
constexpr int16_t kResultPrepareFailed = -64;
constexpr int16_t kResultException = -102;

// An empty vector: its first entry ends it, and each entry added ends it
// anew, so the rest is never written.
void InitVector(TVazRltnIdxVector& vector) { vector[0] = -1; }

}  // namespace

// ---- visitors -------------------------------------------------------------------------------------

bool TVazResetAggregationsVisitor::PerformOperation(TObject* node) {
  // Other nodes are passed over, and the answer is true for each node, whether or not it was an
  // aggregate.
  if (auto* function = dynamic_cast<TVazFunction*>(node); function != nullptr && function->IsAggregation())
    function->ResetAggregations();
  return true;
}

bool TVazCalcAggregationsVisitor::PerformOperation(TObject* node) {
  if (auto* function = dynamic_cast<TVazFunction*>(node); function != nullptr && function->IsAggregation())
    function->CalcAggregations();
  return true;
}

// ---- command --------------------------------------------------------------------------------------

TVazCommand::TVazCommand(TVazCatalog* catalog, TVazSqlCommand* sql_command)
    : FCatalog(catalog), FSqlCommand(sql_command) {}

// The order is spelled out: sub-commands go first, then the context, and last the accessors, since
// the context is what gives access to the accessor set.
TVazCommand::~TVazCommand() {
  FSubCommands.reset();
  FContext.reset();
  FContextAccessors.reset();
}

// Null before a context exists and again after Unprepare.
TVazAccessorSet* TVazCommand::GetAccessorSet() const { return FContext ? FContext->AccessorSet() : nullptr; }

// The base answer: no name refers to an outer query. Setup and InitExecution pass this method to
// both resolving phases as their lookup for names.
bool TVazCommand::CheckForOuterReference(const std::u16string&, TVazSqlVariable*&) { return false; }

int16_t TVazCommand::CreateResultSet(TVazSqlVariableList*) { return 0; }

// Second resolving phase, run once Setup has succeeded for the whole list. The command's own tree
// comes before its sub-commands, and exceptions stop here: callers see a negative code and find
// the details in the last error.
int16_t TVazCommand::InitExecution() {
  TVazServices* services = FCatalog->Services();
  try {
    FSqlCommand->PreparePhase2(GetContext(), 0, [this](const std::u16string& name, TVazSqlVariable*& variable) {
      return CheckForOuterReference(name, variable);
    });
    if (FSubCommands) return FSubCommands->InitExecution();
    return 0;
  } catch (const EVazEngine& e) {
    services->SetLastError(e);
    return kResultPrepareFailed;
  } catch (const std::exception& e) {
    // what() gives plain chars, so each is widened to one char16_t to fit the error argument.
    services->SetLastError(52, FormatArg(std::u16string(e.what(), e.what() + std::char_traits<char>::length(e.what()))));
    return kResultException;
  }
}

void TVazCommand::UpdateParameterValues(TVazSqlVariableList* parameters) {
  if (FSubCommands) FSubCommands->UpdateParameterValues(parameters);
}

// A plain command has no work of its own; the count comes from its sub-commands, or is 0 without
// them.
int32_t TVazCommand::Execute() { return FSubCommands ? FSubCommands->Execute() : 0; }

// The context goes before its accessors, as in the destructor. The sub-command list itself stays,
// with its commands unprepared or handed over to their results.
void TVazCommand::Unprepare() {
  FContext.reset();
  FContextAccessors.reset();
  if (FSubCommands) FSubCommands->Unprepare();
}

void TVazCommand::GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                                      TVazRltnIdxVector& managed_relations, int32_t& read_count,
                                      int32_t& write_count, int32_t& managed_count) {
  if (FSubCommands)
    FSubCommands->GetTouchedRelations(read_relations, write_relations, managed_relations, read_count, write_count,
                                      managed_count);
}

// The order matters. Sub-commands are set up first because their result sets serve as tables here:
// SetupSetOpTables, for one, looks for its operands among them. Then the command's own tables are
// opened, the tree is tied to the parameters and resolved, and the result set comes last, once the
// columns are known.
int16_t TVazCommand::Setup(TVazSqlVariableList* parameters) {
  if (FSubCommands) {
    const int16_t r = FSubCommands->SetupTables(parameters);
    if (r < 0) return r;
  }
  ReplaceSubQueries();
  int16_t r = SetupTables();
  if (r < 0) return r;
  TVazInitNodesVisitor visitor(parameters);
  FSqlCommand->TraverseDepthFirst(visitor);
  try {
    FSqlCommand->PreparePhase1(GetContext(), tpoCaseInsensitive,
                               [this](const std::u16string& name, TVazSqlVariable*& variable) {
                                 return CheckForOuterReference(name, variable);
                               });
  } catch (const EVazEngine& e) {
    return FCatalog->Services()->SetLastError(e);
  }
  return CreateResultSet(parameters);
}

// ---- command list ---------------------------------------------------------------------------------

TVazCommandList::~TVazCommandList() { Clear(); }

// Moves a command into its result set when that result is still being read, so that what the
// reader depends on outlives this list. On true the list's pointer has been given away and must
// not be used again; on false the command is untouched and the caller has to unprepare it.
bool TVazCommandList::HandOverToReadResult(std::unique_ptr<TVazCommand>& command) {
  TVazQuery* query = command->AsQuery();
  TVazResultSet* result = query != nullptr ? query->LetGoOfReadResult() : nullptr;
  if (result == nullptr) return false;
  result->KeepEvaluated(std::move(command));
  return true;
}

// Goes from the last command to the first, releasing or handing over each one before the list is
// emptied.
void TVazCommandList::Clear() {
  for (auto it = FCommands.rbegin(); it != FCommands.rend(); ++it)
    if (!HandOverToReadResult(*it)) (*it)->Unprepare();
  FCommands.clear();
}

// Takes ownership of the tree in every case: a kind without a command class is deleted and gives
// null. The returned pointer is borrowed and lasts as long as the command stays in the list.
TVazCommand* TVazCommandList::AddSqlCommand(TVazCatalog* catalog, TVazSqlCommand* sql_command) {
  std::unique_ptr<TVazCommand> command;
  if (dynamic_cast<TVazSqlQuery*>(sql_command) != nullptr) {
    command = std::make_unique<TVazQuery>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlUpdateCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazUpdateCommand>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlInsertCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazInsertCommand>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlDeleteCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazDeleteCommand>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlCreateTableCommand*>(sql_command) != nullptr ||
             dynamic_cast<TVazSqlCreateIndexCommand*>(sql_command) != nullptr ||
             dynamic_cast<TVazSqlCreateFulltextIndexCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazCreateCommand>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlAlterTableCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazAlterTableCommand>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlDropCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazDropCommand>(catalog, sql_command);
  } else if (dynamic_cast<TVazSqlUpdateIndexCommand*>(sql_command) != nullptr) {
    command = std::make_unique<TVazUpdateIndexCommand>(catalog, sql_command);
  } else {
    delete sql_command;
    return nullptr;
  }
  FCommands.push_back(std::move(command));
  return FCommands.back().get();
}

int16_t TVazCommandList::SplitCommands() {
  for (auto& command : FCommands) {
    const int16_t r = command->SplitCommands();
    if (r < 0) return r;
  }
  return 0;
}

// Commands are set up in list order, and the first failure ends the loop with the later ones
// untouched. SplitCommands and InitExecution work the same way; Prepare cleans up after a failure.
int16_t TVazCommandList::SetupTables(TVazSqlVariableList* parameters) {
  for (auto& command : FCommands) {
    const int16_t r = command->Setup(parameters);
    if (r < 0) return r;
  }
  return 0;
}

int16_t TVazCommandList::InitExecution() {
  for (auto& command : FCommands) {
    const int16_t r = command->InitExecution();
    if (r < 0) return r;
  }
  return 0;
}

void TVazCommandList::UpdateParameterValues(TVazSqlVariableList* parameters) {
  for (auto& command : FCommands) command->UpdateParameterValues(parameters);
}

// Goes down through sub-commands at every depth, since a correlated query can sit below one that
// is not. Marking the outer reference as modified makes the next use compute anew.
void TVazCommandList::ForgetCorrelatedResults() {
  for (auto& command : FCommands) {
    if (auto* query = command->AsQuery(); query != nullptr && query->IsCorrelated())
      if (TVazSqlQuery* sql_query = query->GetSqlQuery()) sql_query->OuterReferenceModified();
    if (TVazCommandList* sub_commands = command->SubCommands()) sub_commands->ForgetCorrelatedResults();
  }
}

// Adds up the counts of the commands: 3 and 2 give 5. The first negative code ends the run and is
// returned in place of the sum.
int32_t TVazCommandList::Execute() {
  int32_t sum = 0;
  for (auto& command : FCommands) {
    // A correlated query depends on the current outer row, so it has no single run of its own here
    // and is skipped.
    if (auto* query = command->AsQuery(); query != nullptr && query->IsCorrelated()) continue;
    const int32_t r = command->Execute();
    if (r < 0) return r;
    sum += r;
  }
  return sum;
}

void TVazCommandList::GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                                          TVazRltnIdxVector& managed_relations, int32_t& read_count,
                                          int32_t& write_count, int32_t& managed_count) {
  for (auto& command : FCommands)
    command->GetTouchedRelations(read_relations, write_relations, managed_relations, read_count, write_count,
                                 managed_count);
}

// Commands that stay are released but remain in the list. Those handed over to a result leave null
// pointers behind, which are erased at the end so that later loops can use each entry unchecked.
void TVazCommandList::Unprepare() {
  for (auto& command : FCommands)
    if (!HandOverToReadResult(command)) command->Unprepare();
  std::erase(FCommands, nullptr);
}

void TVazCommandList::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  for (auto& command : FCommands) command->SqlCommand()->TraverseDepthFirst(visitor);
}

// ---- statement ------------------------------------------------------------------------------------

TVazStatement::TVazStatement(TVazCatalog* catalog) : FCatalog(catalog) {}

// Clearing in the body releases the commands while the other members, such as the parameters,
// still exist.
TVazStatement::~TVazStatement() { FCommands.Clear(); }

// Parses the text into commands but prepares nothing. The parameters are left alone, so values
// declared earlier serve the new text too.
int16_t TVazStatement::SetText(const std::u16string& text) {
  // The commands of the old text go, and with them what preparing made:
  // the new text runs only once it is prepared itself.
  FCommands.Clear();
  FPrepared = false;
  FParseAgain = false;
  TSqlParser parser;
  parser.SetIsOdbcCompatible(FCompat >= 1);
  parser.SetAllowLocalFormats(false);
  parser.SetStatementText(text);
  // The statement keeps the parser's copy of the text once the parser is
  // done with it, however the parse ends: one copy of the text, not two.
  struct TKeepText {
    // Holds references, so it must be declared after the parser: it is then destroyed first, while
    // the parser can still give its text back.
    TSqlParser& parser;
    std::u16string& text;
    ~TKeepText() { text = parser.TakeStatementText(); }
  } keep_text{parser, FText};
  try {
    for (std::unique_ptr<TVazSqlCommand> statement = parser.ParseFirstStatement(FCatalog); statement;
         statement = parser.ParseNextStatement(FCatalog)) {
      statement->Optimize();
      // The list owns the tree from here on, hence the release.
      FCommands.AddSqlCommand(FCatalog, statement.release());
    }
  } catch (const ESqlParser& e) {
    // The position is kept along with the error so that the caller can point at the place in the
    // text. Exceptions of other kinds pass through to the caller.
    FLastErrorRow = e.ErrorLineNo();
    FLastErrorCol = e.ErrorCharNo();
    FCatalog->Services()->SetLastError(e);
    return kResultSyntaxError;
  }
  return 0;
}

// Runs a tree that was built without text, and takes ownership of it. The empty FText tells
// Prepare and Unprepare that there is nothing to parse again, so the same tree is used for the
// next preparation.
void TVazStatement::SetSqlCommand(TVazSqlCommand* sql_command) {
  FCommands.Clear();
  FPrepared = false;
  FText.clear();
  FParseAgain = false;
  FCommands.AddSqlCommand(sql_command->Catalog(), sql_command);
}

// Declares a parameter; a name already in use gives -71 and leaves the first declaration as it
// was.
int16_t TVazStatement::AddParameter(const std::u16string& param_name, int8_t param_type, int32_t param_spec) {
  if (FParameters.FindVariable(param_name) != nullptr) return -71;
  const TVazDataType* data_type = nullptr;
  switch (param_type) {
    // No type is set for these two: the first text value given to SetParamValue decides it.
    case -99:
    case 0:
      break;
    case ctString:
      // The size picks the type: 0 or less gives a string of 255, 32764 is still a string, and
      // 32765 becomes a memo.
      data_type = param_spec > 32764 ? TVazDataType::GetDataType(ctMemo, true, 0, 6)
                                     : TVazDataType::GetStringType(ctString, true, param_spec <= 0 ? 255 : param_spec, u"", 6);
      break;
    case ctMemo:
      // The requested size is not used for memo parameters; they are declared as strings of length
      // 0.
      data_type = TVazDataType::GetStringType(ctString, true, 0, u"", 6);
      break;
    case ctBlob:
    case 22:
      data_type = TVazDataType::GetRuzurAZDataType(ctBlob);
      break;
    case ctWideString:
      // Half the limit of ctString, as a wide character takes two bytes: 16382 of them fill 32764
      // bytes.
      data_type = param_spec > 16382
                      ? TVazDataType::GetDataType(ctWideMemo, true, 0, 6)
                      : TVazDataType::GetStringType(ctWideString, true, param_spec <= 0 ? 255 : param_spec, u"", 6);
      break;
    case ctWideMemo:
      data_type = TVazDataType::GetStringType(ctWideString, true, 0, u"", 6);
      break;
    default:
      data_type = TVazDataType::GetDataType(param_type, true, 6);
      break;
  }
  FParameters.AddVariable(new TVazSqlVariable(param_name, data_type));
  return 0;
}

// The parameters stay declared; each one is cleared in place.
void TVazStatement::ClearParams() {
  for (int32_t i = 0; i < FParameters.Count(); ++i) FParameters.GetVariable(i)->Clear();
}

// For values that already have a type. An unknown name sets error 50 and gives the not-found code.
int16_t TVazStatement::SetParamValue(const std::u16string& name, const TVazDataValue& data_value,
                                     const TVazDataType* data_type) {
  TVazSqlVariable* variable = FParameters.FindVariable(name);
  if (variable == nullptr) {
    FCatalog->Services()->SetLastError(50, FormatArg(name));
    return kResultParamNotFound;
  }
  variable->SetValue(data_value, data_type);
  return 0;
}

// For values that come as text. The parameter's declared type decides how the text is read;
// without one, the text itself does.
int16_t TVazStatement::SetParamValue(const std::u16string& name, const std::u16string& param_value,
                                     int32_t param_size) {
  TVazSqlVariable* variable = FParameters.FindVariable(name);
  TVazServices* services = FCatalog->Services();
  if (variable == nullptr) {
    services->SetLastError(50, FormatArg(name));
    return kResultParamNotFound;
  }
  const int8_t column_type = variable->ColumnType();
  // A size of -1 stands for null, whatever the text holds; other sizes are not looked at. An
  // untyped parameter first gets the null type, so that SetNull has a type to work with.
  if (param_size == -1) {
    if (variable->DataType() == nullptr) variable->SetDataType(TVazDataType::GetNullType(6));
    variable->SetNull();
    return 0;
  }
  TOwnedValue value;
  if (variable->DataType() == nullptr) {
    try {
      ParseRazLiteral(param_value, value.value, value.type);
    } catch (const EVazEngine&) {
      // The failed parse may have left something in the value, so it is released before being
      // filled again. Text that is no literal is then taken whole as a wide string, which means an
      // untyped parameter does not fail for its spelling.
      value.Release();
      const TVazDataType* wide = TVazDataType::GetRuzurAZDataType(ctWideString);
      TextToDataValue(param_value, ctWideString, value.value, false, wide);
      value.type = wide;
    }
    // A parameter declared without a type takes the literal's.
    variable->SetDataType(value.type);
    variable->SetValue(value.value, value.type);
    return 0;
  }
  try {
    const TVazDataType* type = variable->DataType();
    // Text that does not fit the declared type throws before SetValue is reached, so the parameter
    // keeps its former value and the caller gets the engine error code.
    TextToDataValue(param_value, column_type, value.value, false, type);
    value.type = type;
    variable->SetValue(value.value, value.type);
  } catch (const EVazEngine& e) {
    services->SetLastError(e);
    return kResultEngineError;
  }
  return 0;
}

// Brings the statement to a state Execute accepts, or leaves it released after a failure.
int16_t TVazStatement::Prepare() {
  // Prepared again: what the last preparation opened and built (aliases,
  // result tables, the resolved tree) is released first, so that the new
  // one starts from the text as a first one does.
  if (FPrepared) Unprepare();
  if (FParseAgain) {
    // A copy is needed because SetText assigns FText itself while working from its argument.
    const std::u16string text = FText;
    if (const int16_t r = SetText(text); r < 0) return r;
  }
  // Set ahead of the three passes below, so the requested cursor type is known when result sets
  // are created. This comes after the parse, which replaces the query objects.
  for (int32_t i = 0; i < FCommands.GetCommandCount(); ++i)
    if (auto* query = FCommands.GetCommand(i)->AsQuery())
      query->SetRequestedCursorType(FRequestedCursorType);
  // Each pass runs over the whole list before the next begins, and a failure skips the remaining
  // passes.
  int16_t r = FCommands.SplitCommands();
  if (r >= 0) r = FCommands.SetupTables(&FParameters);
  if (r >= 0) r = FCommands.InitExecution();
  if (r < 0) {
    // The failed attempt may already have split and rewritten the trees, so the next Prepare
    // starts from the text, provided there is one.
    FCommands.Unprepare();
    FParseAgain = !FText.empty();
    return r;
  }
  FPrepared = true;
  return r;
}

void TVazStatement::Unprepare() {
  // A query whose result a cursor still reads leaves the list with that
  // result; the text gives it anew at the next preparation.
  FCommands.Unprepare();
  FParseAgain = !FText.empty();
  FPrepared = false;
}

// Locks the tables, runs the commands and releases the locks, giving the summed count or a
// negative code. Exceptions from the run are caught inside, so the locks are released on that path
// too.
int32_t TVazStatement::Execute() {
  if (!FPrepared) return kResultNotPrepared;
  TVazRltnIdxVector read_relations;
  TVazRltnIdxVector write_relations;
  TVazRltnIdxVector managed_relations;
  InitVector(read_relations);
  InitVector(write_relations);
  InitVector(managed_relations);
  int32_t read_count = 0;
  int32_t write_count = 0;
  int32_t managed_count = 0;
  FCommands.GetTouchedRelations(read_relations, write_relations, managed_relations, read_count, write_count,
                                managed_count);
  // Managed relations are taken out of the lock lists by writing 0 over them, which keeps the
  // other positions and the end mark in place: a read list of 5, 7, -1 with 7 managed becomes 5,
  // 0, -1.
  for (int32_t m = 0; m < managed_count; ++m) {
    for (int32_t i = 0; i < read_count; ++i)
      if (read_relations[static_cast<size_t>(i)] == managed_relations[static_cast<size_t>(m)])
        read_relations[static_cast<size_t>(i)] = 0;
    for (int32_t i = 0; i < write_count; ++i)
      if (write_relations[static_cast<size_t>(i)] == managed_relations[static_cast<size_t>(m)])
        write_relations[static_cast<size_t>(i)] = 0;
  }
  // Write locks come first. If the read locks then fail, the write locks are given back before
  // returning, so a failed start holds nothing.
  if (FCatalog->AcquireWriteLocks(write_relations) < 0) return kResultLockFailed;
  if (FCatalog->AcquireReadLocks(read_relations) < 0) {
    FCatalog->ReleaseWriteLocks(write_relations);
    return kResultLockFailed;
  }
  TVazServices* services = FCatalog->Services();
  int32_t result = 0;
  try {
    // Parameters may have changed since the last run without a new Prepare, so their values are
    // passed down before each execution.
    FCommands.UpdateParameterValues(&FParameters);
    // What a correlated sub-query found for an outer value in the last run
    // was found on the tables and parameters as they were then: the first
    // outer row of this run may bring the same value.
    FCommands.ForgetCorrelatedResults();
    result = FCommands.Execute();
  } catch (const EVazEngine& e) {
    result = services->SetLastError(e);
  } catch (const std::exception& e) {
    services->SetLastError(52, FormatArg(std::u16string(e.what(), e.what() + std::char_traits<char>::length(e.what()))));
    result = -52;
  }
  FCatalog->ReleaseReadLocks(read_relations);
  // The changes made under the statement's write locks reach the files when
  // the locks end: a change that cannot be written there (a full disk) is
  // taken back, and the statement failed, with the write's error.
  const int16_t written = FCatalog->ReleaseWriteLocks(write_relations);
  // An error from the run itself takes precedence; the write's error counts only when the commands
  // had succeeded.
  if (written < 0 && result >= 0) result = written;
  // Failures of the run are folded into one code; the precise error is in the services.
  return result < 0 ? kResultExecFailed : result;
}

// With several queries in the text, the last one provides the statement's result; null when the
// list holds no query.
TVazQuery* TVazStatement::LastQuery() const {
  for (int32_t i = FCommands.GetCommandCount() - 1; i >= 0; --i)
    if (auto* query = FCommands.GetCommand(i)->AsQuery()) return query;
  return nullptr;
}

// 0 stands for no result, as when the statement holds just updates.
TVazRltnIdx TVazStatement::ResultRltnIdx() const {
  TVazQuery* query = LastQuery();
  return query != nullptr ? query->GetResultRltnIdx() : 0;
}

// Asks the same query as ResultRltnIdx, so the index number belongs to that relation.
TVazIndexNo TVazStatement::ResultIndexNo() const {
  TVazQuery* query = LastQuery();
  return query != nullptr ? query->LiveResultIndexNo() : 0;
}

}  // namespace vaz
