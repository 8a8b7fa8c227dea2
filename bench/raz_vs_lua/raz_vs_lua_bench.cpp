// The RuzurAZ interpreter against an embedded Lua 5.4 on the same small
// programs, each written as that language writes it best:
// - while 1e6: a while loop of 1,000,000 integer steps;
// - fib24: Fib(24); RuzurAZ hands the result back through a var parameter
//   (its procedures return no value), Lua returns it;
// - fib24 var: Fib(24) through a var parameter in both (in Lua a
//   one-element table stands for the var cell);
// - strings: 100,000 appends of one character to a text, then its length
//   (RuzurAZ texts hold at most 16,382 characters, so both languages start
//   a new text every 10,000 appends and add up the lengths; Lua collects
//   the pieces in a table and joins them, its fastest way);
// - array: a loop over an array of 100,000 integers with arithmetic;
// - condition: a RuzurAZ condition evaluated on each of the 100,000
//   records of a table, walked by the table's accessor, against a Lua
//   function called on the same values held in a Lua table.
// Every program is compiled once, outside the timing. The processor time of
// each run is measured; each program runs until at least 0.3 s have been
// spent (at least 3 runs), and the mean is compared. Each program then runs
// at ten times its size (ten times the steps, Fib(24) ten times, ten times
// the appends, an array and a table of ten times the elements) and the
// growth of RuzurAZ's mean from one size to the other is printed. Prints,
// each on a line of its own, `ratio <program> vs lua: <RuzurAZ / Lua>`,
// `growth <program>: <RuzurAZ at 10x / at 1x>`, `ms <program> <language>:
// <mean>`, the walk over the table alone, and the peak resident memory. A
// text given on the command line runs only the programs whose names
// contain it; `--profile=<program>` runs only RuzurAZ's side of that
// program, at its first size, for about three seconds, for a profiler, and
// prints the number of runs.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "engine/catalog/catalog.h"
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/language_factory.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"

namespace {

using namespace vaz;

constexpr int kRecords = 100000;

// The size of a run is a multiple of the program's size, in the global
// `scale` of both languages.
constexpr char16_t kRazSource[] =
    u"vardef result, scale: integer;\n"
    u"vardef numbers: integer[];\n"
    u"procedure Loop\n"
    u"  vardef i, s, limit: integer;\n"
    u"  limit := 1000000 * scale;\n"
    u"  i := 0;\n"
    u"  s := 0;\n"
    u"  while i < limit do\n"
    u"    s := s + i;\n"
    u"    i := i + 1;\n"
    u"  end;\n"
    u"  result := s;\n"
    u"endproc;\n"
    u"procedure Fib(n: integer; var r: integer; a: integer)\n"
    u"  if n < 2 then\n"
    u"    r := n;\n"
    u"  else\n"
    u"    Fib(n - 1, a, 0);\n"
    u"    Fib(n - 2, r, 0);\n"
    u"    r := r + a;\n"
    u"  end;\n"
    u"endproc;\n"
    u"procedure Fib24\n"
    u"  vardef k: integer;\n"
    u"  for k := 1 to scale do\n"
    u"    Fib(24, result, 0);\n"
    u"  next;\n"
    u"endproc;\n"
    u"procedure Strings\n"
    u"  vardef s: string;\n"
    u"  vardef i, total, limit: integer;\n"
    u"  limit := 100000 * scale;\n"
    u"  total := 0;\n"
    u"  s := '';\n"
    u"  for i := 1 to limit do\n"
    u"    s := s + 'x';\n"
    u"    if Length(s) = 10000 then\n"
    u"      total := total + Length(s);\n"
    u"      s := '';\n"
    u"    end;\n"
    u"  next;\n"
    u"  result := total + Length(s);\n"
    u"endproc;\n"
    u"procedure Fill\n"
    u"  vardef i, last: integer;\n"
    u"  last := 100000 * scale - 1;\n"
    u"  numbers.Redim(last);\n"
    u"  for i := 0 to last do\n"
    u"    numbers[i] := i;\n"
    u"  next;\n"
    u"endproc;\n"
    u"procedure Arrays\n"
    u"  vardef i, s, last: integer;\n"
    u"  last := 100000 * scale - 1;\n"
    u"  s := 0;\n"
    u"  for i := 0 to last do\n"
    u"    s := s + numbers[i] * 3 - 1;\n"
    u"  next;\n"
    u"  result := s;\n"
    u"endproc;\n";

constexpr char kLuaSource[] =
    "scale = 1\n"
    "function Loop()\n"
    "  local i, s, limit = 0, 0, 1000000 * scale\n"
    "  while i < limit do\n"
    "    s = s + i\n"
    "    i = i + 1\n"
    "  end\n"
    "  return s\n"
    "end\n"
    "local function fib(n)\n"
    "  if n < 2 then return n end\n"
    "  return fib(n - 1) + fib(n - 2)\n"
    "end\n"
    "function Fib24()\n"
    "  local r = 0\n"
    "  for k = 1, scale do r = fib(24) end\n"
    "  return r\n"
    "end\n"
    "local function fibvar(n, r)\n"
    "  if n < 2 then\n"
    "    r[1] = n\n"
    "  else\n"
    "    local a = {0}\n"
    "    fibvar(n - 1, a)\n"
    "    fibvar(n - 2, r)\n"
    "    r[1] = r[1] + a[1]\n"
    "  end\n"
    "end\n"
    "function Fib24Var()\n"
    "  local r = {0}\n"
    "  for k = 1, scale do fibvar(24, r) end\n"
    "  return r[1]\n"
    "end\n"
    "function Strings()\n"
    "  local parts, n, total = {}, 0, 0\n"
    "  for i = 1, 100000 * scale do\n"
    "    n = n + 1\n"
    "    parts[n] = 'x'\n"
    "    if n == 10000 then\n"
    "      total = total + #table.concat(parts)\n"
    "      parts, n = {}, 0\n"
    "    end\n"
    "  end\n"
    "  return total + #table.concat(parts)\n"
    "end\n"
    "numbers = {}\n"
    "function Fill()\n"
    "  numbers = {}\n"
    "  for i = 0, 100000 * scale - 1 do numbers[i + 1] = i end\n"
    "  return 0\n"
    "end\n"
    "function Arrays()\n"
    "  local a, s = numbers, 0\n"
    "  for i = 1, #a do\n"
    "    s = s + a[i] * 3 - 1\n"
    "  end\n"
    "  return s\n"
    "end\n"
    "values = {}\n"
    "local function matches(ar)\n"
    "  return ar * 3 + 1 > 150000 and ar < 90000\n"
    "end\n"
    "function Condition()\n"
    "  local t, n = values, 0\n"
    "  for i = 1, #t do\n"
    "    if matches(t[i]) then n = n + 1 end\n"
    "  end\n"
    "  return n\n"
    "end\n";

// The RuzurAZ form of the Lua function `matches`.
constexpr char16_t kRazCondition[] = u"AR * 3 + 1 > 150000 and AR < 90000";

int64_t ExpectedArrays(int64_t count) {
  int64_t s = 0;
  for (int64_t i = 0; i < count; ++i) s += i * 3 - 1;
  return s;
}

int64_t ExpectedCondition(int64_t count) {
  int64_t n = 0;
  for (int64_t ar = 1; ar <= count; ++ar) n += (ar * 3 + 1 > 150000 && ar < 90000) ? 1 : 0;
  return n;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::exit(1);
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The mean processor milliseconds of a run; every run must give `expected`.
double MeanMs(const char* what, int64_t expected, const std::function<int64_t()>& run) {
  double total = 0;
  int runs = 0;
  while (runs < 3 || total < 300) {
    const double start = CpuMs();
    const int64_t result = run();
    total += CpuMs() - start;
    ++runs;
    if (result != expected) {
      std::fprintf(stderr, "%s: %lld instead of %lld\n", what, static_cast<long long>(result),
                   static_cast<long long>(expected));
      std::exit(1);
    }
  }
  return total / runs;
}

// A library with its routines, an environment and a context of their own.
struct Raz {
  TRazProgram program;
  TRazInterpreter interpreter;
  TRazDbEnvironment environment{GetRazLibrary(), nullptr};
  TRazContext context{GetRazLibrary(), nullptr};
  TRazModule* module = nullptr;
  Raz() {
    TRazUnitList units{{u"Bench.raz", u"", u"", kRazSource}};
    TRazCompiler compiler;
    compiler.Compile(units, u"", &environment, program);
    module = program.GetModule(0);
  }
  int64_t Run(std::u16string_view procedure) {
    interpreter.StartProcedure(procedure, &context, &program, u"Bench");
    interpreter.Run(tdmRun);
    const TVazDataType* type = TVazDataType::GetRuzurAZDataType(ctInt64);
    return type->GetInteger(*module->GetVariable(module->FindGlobalVariable(u"result"))->DataValuePtr());
  }
  void SetScale(int64_t scale) {
    TVazDataType::GetRuzurAZDataType(ctInt64)->SetInteger(
        *module->GetVariable(module->FindGlobalVariable(u"scale"))->DataValuePtr(), scale);
  }
};

struct Lua {
  lua_State* state = luaL_newstate();
  Lua() {
    luaL_openlibs(state);
    if (luaL_dostring(state, kLuaSource) != LUA_OK) throw std::runtime_error(lua_tostring(state, -1));
  }
  ~Lua() { lua_close(state); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;
  int64_t Run(const char* function) {
    lua_getglobal(state, function);
    if (lua_pcall(state, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(state, -1));
    const int64_t result = lua_tointeger(state, -1);
    lua_pop(state, 1);
    return result;
  }
  void SetScale(int64_t scale) {
    lua_pushinteger(state, scale);
    lua_setglobal(state, "scale");
  }
};

struct Scratch {
  Scratch() {
    char templ[] = "/tmp/quendaril-raz-bench-XXXXXX";
    dir = mkdtemp(templ);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

// A session on a scratch database, with tables T<n> of the column AR
// (1 .. n).
struct Tables {
  Scratch scratch;
  TVazLocalSession* session = nullptr;
  TVazCatalog* catalog = nullptr;
  Tables() {
    InitRelationList();
    InitSessionList();
    InstallLanguageFactory();
    InitTableHandles();
    session = new TVazLocalSession;
    const int16_t session_hdl = SessionList()->AddSession(session);
    session->Initialize(session_hdl);
    session->Catalog()->SetLocation(Utf8ToUtf16(scratch.dir));
    Check(session->OpenDb() == 0, "OpenDb");
    catalog = dynamic_cast<TVazCatalog*>(session->Catalog());
  }
  ~Tables() {
    FinalizeTableHandles();
    FinalizeSessionList();
    SetLanguageFactory(nullptr);
    FinalizeRelationList();
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  // The table of `records` records, opened.
  TVazRltnIdx Create(int records) {
    const std::u16string name = u"T" + Utf8ToUtf16(std::to_string(records));
    TVazColumnDefs defs;
    defs.Add(u"AR", TVazDataType::GetDataType(ctLongInt, true, 6), 0);
    Check(catalog->CreateTable(name, u"", temNone, u"", 6, records, defs, nullptr, nullptr, nullptr, nullptr, rfmAll,
                               nullptr) == 0,
          "CreateTable");
    const TVazRltnIdx idx = catalog->OpenTable(name, u"", kAccessRights, false, false, false);
    Check(idx > 0, "OpenTable");
    TVazRelation* relation = catalog->GetRelation(idx);
    Check(relation->WaitWrite() == 0, "WaitWrite");
    TVazAccessor& a = *catalog->GetAccessor(idx);
    for (int i = 1; i <= records; ++i) {
      Check(a.Append() == 0, "Append");
      a.SetAsStringW(1, Utf8ToUtf16(std::to_string(i)), false);
      Check(a.Post() == 0, "Post");
    }
    relation->EndWrite();
    return idx;
  }
};

// The condition on one table, and the Lua table of the same values.
struct ConditionRun {
  TVazAccessor* accessor = nullptr;
  std::unique_ptr<TVazCondition> condition;
  ConditionRun(Tables& tables, TVazRltnIdx idx) {
    condition.reset(tables.session->Services()->CreateCondition(tesRuzurAZ, kRazCondition));
    condition->Prepare(SingleRltnIdxSet(idx), idx, 0);
    accessor = tables.catalog->GetAccessor(idx);
  }
  int64_t Evaluate() {
    int64_t n = 0;
    for (int16_t r = accessor->First(); r == 0; r = accessor->Next()) n += condition->Evaluate() ? 1 : 0;
    return n;
  }
  // The Lua global `values` holds AR of every record.
  void FillLua(Lua& lua) {
    lua_newtable(lua.state);
    lua_Integer n = 0;
    for (int16_t r = accessor->First(); r == 0; r = accessor->Next()) {
      int32_t ar = 0;
      Check(accessor->ReadInt32(1, ar), "ReadInt32");
      lua_pushinteger(lua.state, ar);
      lua_rawseti(lua.state, -2, ++n);
    }
    lua_setglobal(lua.state, "values");
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A program name given on the command line runs only the programs whose
  // names contain it.
  std::string only = argc > 1 ? argv[1] : "";
  const bool profile = only.rfind("--profile=", 0) == 0;
  if (profile) only = only.substr(10);
  auto selected = [&](const char* name) { return std::string(name).find(only) != std::string::npos; };
  Raz raz;
  Lua lua;
  Tables tables;
  ConditionRun small(tables, tables.Create(kRecords));
  std::unique_ptr<ConditionRun> large;
  // Sets the size of both languages' runs and refills what depends on it.
  auto set_scale = [&](int64_t scale, bool fill) {
    raz.SetScale(scale);
    lua.SetScale(scale);
    if (!fill) return;
    raz.Run(u"Fill");
    lua.Run("Fill");
    if (scale == 1) {
      small.FillLua(lua);
      return;
    }
    if (!large) large = std::make_unique<ConditionRun>(tables, tables.Create(kRecords * static_cast<int>(scale)));
    large->FillLua(lua);
  };

  struct Program {
    const char* name;
    // The result at a scale.
    std::function<int64_t(int64_t)> expected;
    std::function<int64_t(int64_t)> raz;
    std::function<int64_t()> lua;
    bool fills;  // runs on the array or the table, which the scale sizes
  };
  const std::vector<Program> programs{
      {"while 1e6", [](int64_t k) { return (1000000 * k) * (1000000 * k - 1) / 2; },
       [&](int64_t) { return raz.Run(u"Loop"); }, [&] { return lua.Run("Loop"); }, false},
      {"fib24", [](int64_t) { return 46368; }, [&](int64_t) { return raz.Run(u"Fib24"); },
       [&] { return lua.Run("Fib24"); }, false},
      {"fib24 var", [](int64_t) { return 46368; }, [&](int64_t) { return raz.Run(u"Fib24"); },
       [&] { return lua.Run("Fib24Var"); }, false},
      {"strings", [](int64_t k) { return kRecords * k; }, [&](int64_t) { return raz.Run(u"Strings"); },
       [&] { return lua.Run("Strings"); }, false},
      {"array", [](int64_t k) { return ExpectedArrays(kRecords * k); }, [&](int64_t) { return raz.Run(u"Arrays"); },
       [&] { return lua.Run("Arrays"); }, true},
      {"condition", [](int64_t k) { return ExpectedCondition(kRecords * k); },
       [&](int64_t k) { return k == 1 ? small.Evaluate() : large->Evaluate(); },
       [&] { return lua.Run("Condition"); }, true},
  };
  for (const Program& program : programs) {
    if (!selected(program.name)) continue;
    set_scale(1, program.fills);
    if (profile) {
      const double start = CpuMs();
      int64_t runs = 0;
      for (; CpuMs() - start < 3000; ++runs) Check(program.raz(1) == program.expected(1), program.name);
      std::printf("runs %s: %lld\n", program.name, static_cast<long long>(runs));
      return 0;
    }
    const double raz_ms = MeanMs(program.name, program.expected(1), [&] { return program.raz(1); });
    const double lua_ms = MeanMs(program.name, program.expected(1), program.lua);
    std::printf("ms %s raz: %.2f\n", program.name, raz_ms);
    std::printf("ms %s lua: %.2f\n", program.name, lua_ms);
    std::printf("ratio %s vs lua: %.2f\n", program.name, raz_ms / lua_ms);
    set_scale(10, program.fills);
    const double raz_10x_ms = MeanMs(program.name, program.expected(10), [&] { return program.raz(10); });
    std::printf("ms %s raz 10x: %.2f\n", program.name, raz_10x_ms);
    std::printf("growth %s: %.2f\n", program.name, raz_10x_ms / raz_ms);
    std::fflush(stdout);
  }
  set_scale(1, false);
  // The share of the condition program that is the walk over the records.
  if (selected("condition")) {
    const double walk_ms = MeanMs("walk", kRecords, [&] {
      int64_t n = 0;
      for (int16_t r = small.accessor->First(); r == 0; r = small.accessor->Next()) ++n;
      return n;
    });
    std::printf("ms condition walk alone: %.2f\n", walk_ms);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb raz_vs_lua: %ld\n", usage.ru_maxrss / 1024);
  return 0;
}
