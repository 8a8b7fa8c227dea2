// Local sessions in the process-wide session list over databases in a
// temporary directory, with a fake language factory that records what it
// made and freed and which expressions it was asked for.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/local_session.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {

// Makes opaque objects that log their end, and stub expressions.
class FakeLanguageFactory : public IVazLanguageFactory {
 public:
  // Writes to the log of the factory that made it through a reference, so it must be destroyed
  // before that factory.
  class Object : public TObject {
   public:
    // The body reads kind_ and not kind, because the parameter has already been moved from by
    // then.
    Object(std::string kind, std::vector<std::string>& log) : kind_(std::move(kind)), log_(log) {
      log_.push_back("make " + kind_);
    }
    ~Object() override { log_.push_back("free " + kind_); }
    const std::string& Kind() const { return kind_; }

   private:
    std::string kind_;
    std::vector<std::string>& log_;
  };

  std::unique_ptr<TObject> CreateProgram(TVazLocalSession&) override { return Make("program"); }
  std::unique_ptr<TObject> CreateMachine(TVazLocalSession&) override { return Make("machine"); }
  std::unique_ptr<TObject> CreateCompiler(TVazLocalSession&) override { return Make("compiler"); }
  std::unique_ptr<TObject> CreateInterpreter(TVazLocalSession&) override { return Make("interpreter"); }
  std::unique_ptr<TObject> CreateEnvironment(TVazLocalSession&) override { return Make("environment"); }
  std::unique_ptr<TObject> CreateContext(TVazLocalSession&) override { return Make("context"); }
  // The request is recorded before the stub is made, so calculations lists them in the order they
  // were asked for. The factory keeps no pointer to the stub it returns.
  TVazCalculation* CreateCalculation(TVazLocalSession&, TVazExpressionSyntax kind,
                                     const std::u16string& source) override {
    calculations.push_back({kind, source});
    return new testsupport::StubCalculation(kind, source);
  }
  TVazCondition* CreateCondition(TVazLocalSession&, TVazExpressionSyntax kind, const std::u16string& source) override {
    conditions.push_back({kind, source});
    return new testsupport::StubCondition(kind, source);
  }
  // Goes into the same list as CreateCondition and ignores the accessor, so the recorded requests
  // don't show which of the two methods was called.
  TVazCondition* CreateOwnContextCondition(TVazLocalSession&, TVazExpressionSyntax kind, const std::u16string& source,
                                           TVazAccessor&) override {
    conditions.push_back({kind, source});
    return new testsupport::StubCondition(kind, source);
  }
  // The "code" is just the source as UTF-8. RunStatements gets it back as text, so compiling and
  // then running u"x" adds "run x" to compiled.
  std::string CompileStatements(TVazLocalSession&, const std::u16string& source, TVazRltnIdx) override {
    return Utf16ToUtf8(source);
  }
  void RunStatements(TVazLocalSession&, const std::string& code) override { compiled.push_back("run " + code); }
  // Records the search path and the number of units: u"lib" with two units gives "lib:2".
  void CompileProgram(TVazLocalSession&, const TRazUnitList& unit_list, const std::u16string& search_path) override {
    compiled.push_back(Utf16ToUtf8(search_path) + ":" + std::to_string(unit_list.size()));
  }

  std::vector<std::string> log;
  std::vector<testsupport::StubRequest> calculations;
  std::vector<testsupport::StubRequest> conditions;
  std::vector<std::string> compiled;

 private:
  // Passes log itself, not a copy, so the object's "free" entry lands in the same list as its
  // "make" entry.
  std::unique_ptr<TObject> Make(const std::string& kind) { return std::make_unique<Object>(kind, log); }
};

class LocalSessionTest : public ::testing::Test {
 protected:
  LocalSessionTest() {
    InitRelationList();
    InitSessionList();
    SetLanguageFactory(&languages_);
    // Taken last, so file systems that the set-up itself adds don't count in FileSystemsAdded.
    baseline_file_systems_ = GetPageManager().FileSystemCount();
  }
  // The session list goes first, while the factory is still set and the relation list still
  // exists. The members outlive this body, so language objects freed here can still write to the
  // factory's log. Clearing the factory leaves no global pointer to languages_ once the fixture is
  // gone.
  ~LocalSessionTest() override {
    FinalizeSessionList();
    SetLanguageFactory(nullptr);
    FinalizeRelationList();
  }

  // A new session in the session list, initialised; the list owns it.
  TVazLocalSession& NewSession() {
    auto* session = new TVazLocalSession;
    // The session is added before it is initialised because Initialize needs the handle that
    // AddSession returns.
    const int16_t handle = SessionList()->AddSession(session);
    // An ASSERT can't be used in a function that returns a value, so a bad handle is reported and
    // the test carries on.
    EXPECT_GT(handle, 0);
    session->Initialize(handle);
    return *session;
  }
  // Opens `location` (a path below the temporary directory when relative).
  int16_t Open(TVazLocalSession& session, const std::u16string& location, bool exclusive = false) {
    session.Catalog()->SetLocation(location);
    // Set on every call, so an exclusive open doesn't carry over to the next Open of the same
    // session.
    session.Catalog()->SetExclusive(exclusive);
    return session.OpenDb();
  }
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(dir_.File(name)); }
  std::string LastErrorText(TVazLocalSession& session) { return Utf16ToUtf8(session.Services()->LastErrorMsg()); }
  int32_t FileSystemsAdded() const { return GetPageManager().FileSystemCount() - baseline_file_systems_; }

  // A level-6 table of the open database: Id Int32, Name wide string 20,
  // and the extra columns; created closed.
  static int16_t CreateTable(TVazLocalSession& session, const std::u16string& name, int32_t extra_columns = 0) {
    TVazColumnDefs defs;
    // The order fixes the field numbers: AppendRows writes Id as 1 and Name as 2, and the extra
    // columns start at 3.
    defs.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
    defs.Add(u"Name", TVazDataType::GetStringType(ctWideString, false, 20, u"VivedAZ", 6), 0);
    for (int32_t i = 0; i < extra_columns; ++i)
      defs.Add(u"Extra" + Utf8ToUtf16(std::to_string(i + 1)), TVazDataType::GetDataType(ctLongInt, false, 6), 0);
    return session.Catalog()->CreateTable(name, u"", temNone, u"", 6, 1000, defs, nullptr, nullptr, nullptr, nullptr,
                                          rfmAll, nullptr);
  }
  // Appends rows (Id, Name) through the table's default accessor.
  static void AppendRows(TVazLocalSession& session, TVazRltnIdx idx, const std::vector<std::u16string>& names) {
    TVazAccessor* accessor = session.Catalog()->GetAccessor(idx);
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks
    // HasFatalFailure.
    ASSERT_NE(accessor, nullptr);
    // Ids restart at 1 on every call, so a second call on the same table repeats them. Names a and
    // b become (1, a) and (2, b).
    int32_t id = 0;
    for (const std::u16string& name : names) {
      ASSERT_EQ(accessor->Append(), 0);
      accessor->SetAsStringW(1, Utf8ToUtf16(std::to_string(++id)), false);
      accessor->SetAsStringW(2, name, false);
      ASSERT_EQ(accessor->Post(), 0) << Utf16ToUtf8(session.Services()->LastErrorMsg());
    }
  }
  // Every row of the relation at idx, its columns as texts joined by "|"
  // (a null column as "<null>").
  static std::vector<std::string> Rows(TVazLocalSession& session, TVazRltnIdx idx) {
    std::vector<std::string> rows;
    TVazRelation* relation = session.Catalog()->GetRelation(idx);
    // A missing relation gives the same empty result as a table without rows.
    if (relation == nullptr) return rows;
    TVazAccessor accessor(relation, u"Test");
    // Any negative result ends the walk, so an error while reading shows up only as missing rows.
    for (int16_t r = accessor.First(); r >= 0; r = accessor.Next()) {
      std::string row;
      for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
        if (f > 1) row += "|";
        const TVazColumnDef* def = relation->GetColumnDef(f);
        // Tested before any conversion to text, so a null differs from an empty string in the
        // result.
        if (def->Nullable() && def->DataType->IsNull(accessor.GetField(f))) {
          row += "<null>";
          continue;
        }
        if (relation->GetDataType(f) == ctEnum) {
          // The ordinal: some have no name.
          uint8_t ordinal = 0;
          relation->GetUInt8(accessor.RecordBuffer(), f, ordinal);
          // to_string widens the byte to an int and gives digits; appending the byte itself would
          // add a character.
          row += std::to_string(ordinal);
          continue;
        }
        std::u16string text;
        accessor.GetAsString(f, text);
        row += Utf16ToUtf8(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  testsupport::TempDir dir_;
  FakeLanguageFactory languages_;
  int32_t baseline_file_systems_ = 0;
};

}  // namespace vaz::testing_support
