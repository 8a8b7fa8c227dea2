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
// spent (at least 3 runs), and the mean is compared. Prints, each on a line
// of its own, `ratio <program> vs lua: <RuzurAZ / Lua>`, `ms <program>
// <language>: <mean>`, the walk over the table alone, and the peak resident
// memory. A text given on the command line runs only the programs whose
// names contain it.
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

constexpr char16_t kRazSource[] =
    u"vardef result: integer;\n"
    u"vardef numbers: integer[];\n"
    u"procedure Loop\n"
    u"  vardef i, s: integer;\n"
    u"  i := 0;\n"
    u"  s := 0;\n"
    u"  while i < 1000000 do\n"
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
    u"  Fib(24, result, 0);\n"
    u"endproc;\n"
    u"procedure Strings\n"
    u"  vardef s: string;\n"
    u"  vardef i, total: integer;\n"
    u"  total := 0;\n"
    u"  s := '';\n"
    u"  for i := 1 to 100000 do\n"
    u"    s := s + 'x';\n"
    u"    if Length(s) = 10000 then\n"
    u"      total := total + Length(s);\n"
    u"      s := '';\n"
    u"    end;\n"
    u"  next;\n"
    u"  result := total + Length(s);\n"
    u"endproc;\n"
    u"procedure Fill\n"
    u"  vardef i: integer;\n"
    u"  numbers.Redim(99999);\n"
    u"  for i := 0 to 99999 do\n"
    u"    numbers[i] := i;\n"
    u"  next;\n"
    u"endproc;\n"
    u"procedure Arrays\n"
    u"  vardef i, s: integer;\n"
    u"  s := 0;\n"
    u"  for i := 0 to 99999 do\n"
    u"    s := s + numbers[i] * 3 - 1;\n"
    u"  next;\n"
    u"  result := s;\n"
    u"endproc;\n";

constexpr char kLuaSource[] =
    "function Loop()\n"
    "  local i, s = 0, 0\n"
    "  while i < 1000000 do\n"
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
    "  return fib(24)\n"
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
    "  fibvar(24, r)\n"
    "  return r[1]\n"
    "end\n"
    "function Strings()\n"
    "  local parts, n, total = {}, 0, 0\n"
    "  for i = 1, 100000 do\n"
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
    "for i = 0, 99999 do numbers[i + 1] = i end\n"
    "function Arrays()\n"
    "  local a, s = numbers, 0\n"
    "  for i = 1, 100000 do\n"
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

int64_t ExpectedArrays() {
  int64_t s = 0;
  for (int64_t i = 0; i < kRecords; ++i) s += i * 3 - 1;
  return s;
}

int64_t ExpectedCondition() {
  int64_t n = 0;
  for (int64_t ar = 1; ar <= kRecords; ++ar) n += (ar * 3 + 1 > 150000 && ar < 90000) ? 1 : 0;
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
    return type->GetInteger(*module->GetVariable(0)->DataValuePtr());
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
};

struct Scratch {
  Scratch() {
    char templ[] = "/tmp/quendaril-raz-bench-XXXXXX";
    dir = mkdtemp(templ);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

// A session on a scratch database with the table T (AR = 1 .. 100,000).
struct Table {
  Scratch scratch;
  TVazLocalSession* session = nullptr;
  TVazCatalog* catalog = nullptr;
  TVazRltnIdx idx = 0;
  Table() {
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
    TVazColumnDefs defs;
    defs.Add(u"AR", TVazDataType::GetDataType(ctLongInt, true, 6), 0);
    Check(catalog->CreateTable(u"T", u"", temNone, u"", 6, kRecords, defs, nullptr, nullptr, nullptr, nullptr, rfmAll,
                               nullptr) == 0,
          "CreateTable");
    idx = catalog->OpenTable(u"T", u"", kAccessRights, false, false, false);
    Check(idx > 0, "OpenTable");
    TVazRelation* relation = catalog->GetRelation(idx);
    Check(relation->WaitWrite() == 0, "WaitWrite");
    TVazAccessor& a = *catalog->GetAccessor(idx);
    for (int i = 1; i <= kRecords; ++i) {
      Check(a.Append() == 0, "Append");
      a.SetAsStringW(1, Utf8ToUtf16(std::to_string(i)), false);
      Check(a.Post() == 0, "Post");
    }
    relation->EndWrite();
  }
  ~Table() {
    FinalizeTableHandles();
    FinalizeSessionList();
    SetLanguageFactory(nullptr);
    FinalizeRelationList();
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  // A program name given on the command line runs only the programs whose
  // names contain it.
  const std::string only = argc > 1 ? argv[1] : "";
  Raz raz;
  Lua lua;
  Table table;
  raz.Run(u"Fill");

  std::unique_ptr<TVazCondition> condition(table.session->Services()->CreateCondition(tesRuzurAZ, kRazCondition));
  condition->Prepare(SingleRltnIdxSet(table.idx), table.idx, 0);
  TVazAccessor& accessor = *table.catalog->GetAccessor(table.idx);
  lua_getglobal(lua.state, "values");
  for (int16_t r = accessor.First(); r == 0; r = accessor.Next()) {
    int32_t ar = 0;
    Check(accessor.ReadInt32(1, ar), "ReadInt32");
    lua_pushinteger(lua.state, ar);
    lua_rawseti(lua.state, -2, static_cast<lua_Integer>(lua_rawlen(lua.state, -2)) + 1);
  }
  lua_pop(lua.state, 1);

  struct Program {
    const char* name;
    int64_t expected;
    std::function<int64_t()> raz;
    std::function<int64_t()> lua;
  };
  const std::vector<Program> programs{
      {"while 1e6", 499999500000, [&] { return raz.Run(u"Loop"); }, [&] { return lua.Run("Loop"); }},
      {"fib24", 46368, [&] { return raz.Run(u"Fib24"); }, [&] { return lua.Run("Fib24"); }},
      {"fib24 var", 46368, [&] { return raz.Run(u"Fib24"); }, [&] { return lua.Run("Fib24Var"); }},
      {"strings", kRecords, [&] { return raz.Run(u"Strings"); }, [&] { return lua.Run("Strings"); }},
      {"array", ExpectedArrays(), [&] { return raz.Run(u"Arrays"); }, [&] { return lua.Run("Arrays"); }},
      {"condition", ExpectedCondition(),
       [&] {
         int64_t n = 0;
         for (int16_t r = accessor.First(); r == 0; r = accessor.Next()) n += condition->Evaluate() ? 1 : 0;
         return n;
       },
       [&] { return lua.Run("Condition"); }},
  };
  for (const Program& program : programs) {
    if (std::string(program.name).find(only) == std::string::npos) continue;
    const double raz_ms = MeanMs(program.name, program.expected, program.raz);
    const double lua_ms = MeanMs(program.name, program.expected, program.lua);
    std::printf("ms %s raz: %.2f\n", program.name, raz_ms);
    std::printf("ms %s lua: %.2f\n", program.name, lua_ms);
    std::printf("ratio %s vs lua: %.2f\n", program.name, raz_ms / lua_ms);
    std::fflush(stdout);
  }
  // The share of the condition program that is the walk over the records.
  const double walk_ms = MeanMs("walk", kRecords, [&] {
    int64_t n = 0;
    for (int16_t r = accessor.First(); r == 0; r = accessor.Next()) ++n;
    return n;
  });
  std::printf("ms condition walk alone: %.2f\n", walk_ms);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb raz_vs_lua: %ld\n", usage.ru_maxrss / 1024);
  return 0;
}
