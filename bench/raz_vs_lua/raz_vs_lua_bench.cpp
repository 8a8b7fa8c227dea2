// The RuzurAZ interpreter against an embedded Lua 5.4 on the same work: a
// while loop of 1,000,000 integer steps, and Fib(24) recursing through a
// var parameter (in Lua a one-element table stands for the var cell). Both
// programs are compiled once, outside the timing; each run starts the
// procedure and runs it to its end. The summary prints both times and their
// ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "engine/foundation/column_types.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"

namespace {

using namespace vaz;

constexpr char16_t kRazSource[] =
    u"vardef result: integer;\n"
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
    "local function fib(n, r)\n"
    "  if n < 2 then\n"
    "    r[1] = n\n"
    "  else\n"
    "    local a = {0}\n"
    "    fib(n - 1, a)\n"
    "    fib(n - 2, r)\n"
    "    r[1] = r[1] + a[1]\n"
    "  end\n"
    "end\n"
    "function Fib24()\n"
    "  local r = {0}\n"
    "  fib(24, r)\n"
    "  return r[1]\n"
    "end\n";

constexpr int64_t kLoopResult = 499999500000;
constexpr int64_t kFib24 = 46368;

std::map<std::string, std::map<std::string, double>> g_times;  // workload -> language -> ms per run

struct Raz {
  TRazProgram program;
  TRazInterpreter interpreter;
  TRazModule* module = nullptr;
  Raz() {
    TRazUnitList units{{u"Bench.raz", u"", u"", kRazSource}};
    TRazCompiler compiler;
    compiler.Compile(units, u"", nullptr, program);
    module = program.GetModule(0);
  }
  int64_t Run(std::u16string_view procedure) {
    interpreter.StartProcedure(procedure, nullptr, &program, u"Bench");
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

Raz* g_raz = nullptr;
Lua* g_lua = nullptr;

template <typename F>
void Timed(benchmark::State& state, const char* workload, const char* language, int64_t expected, F run) {
  double total_ms = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t result = run();
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    if (result != expected) {
      state.SkipWithError("wrong result");
      return;
    }
  }
  if (runs > 0) g_times[workload][language] = total_ms / static_cast<double>(runs);
}

void BM_RazLoop(benchmark::State& s) { Timed(s, "while 1e6", "raz", kLoopResult, [] { return g_raz->Run(u"Loop"); }); }
void BM_LuaLoop(benchmark::State& s) { Timed(s, "while 1e6", "lua", kLoopResult, [] { return g_lua->Run("Loop"); }); }
void BM_RazFib(benchmark::State& s) { Timed(s, "Fib(24)", "raz", kFib24, [] { return g_raz->Run(u"Fib24"); }); }
void BM_LuaFib(benchmark::State& s) { Timed(s, "Fib(24)", "lua", kFib24, [] { return g_lua->Run("Fib24"); }); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Raz raz;
  Lua lua;
  g_raz = &raz;
  g_lua = &lua;
  for (auto* b : {benchmark::RegisterBenchmark("raz/while", BM_RazLoop),
                  benchmark::RegisterBenchmark("lua/while", BM_LuaLoop),
                  benchmark::RegisterBenchmark("raz/fib24", BM_RazFib),
                  benchmark::RegisterBenchmark("lua/fib24", BM_LuaFib)})
    b->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nworkload        RuzurAZ ms      Lua ms   RuzurAZ/Lua\n");
  for (const char* workload : {"while 1e6", "Fib(24)"}) {
    const double r = g_times[workload]["raz"], l = g_times[workload]["lua"];
    std::printf("%-12s %13.2f %11.2f %13.1f\n", workload, r, l, l > 0 ? r / l : 0.0);
  }
  return 0;
}
