// Script engine speed: declaration statements per second and a 100,000-round loop.
#include "scriptengine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

int nativeCos(_scriptinfo*, _myretval* rv, void*) {
  *static_cast<float*>(rv->value) = 1.0f;
  return 1;
}

long peakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_DeclarationStatements(benchmark::State& state) {
  _scriptinfo si{};
  si.globalDefs = 1;
  const uintptr_t fn = reinterpret_cast<uintptr_t>(&nativeCos);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      ScriptExecuteEx(&si, "#global float bcos%d( float f ) = " VM_SCRIPT_ADDR ";", i, fn);
      free(si.message);
      si.message = nullptr;
    }
    state.PauseTiming();
    ScriptFreeAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DeclarationStatements);

void BM_Loop100k(benchmark::State& state) {
  _scriptinfo si{};
  si.globalDefs = 1;
  const long before = peakKiB();
  for (auto _ : state) {
    ScriptExecute(&si, "n = 0; s = 0; while (n < 100000) { n = n + 1; s = s + n * 2; }");
    free(si.message);
    si.message = nullptr;
  }
  state.counters["peak_rss_KiB"] = double(peakKiB());
  state.counters["peak_growth_KiB"] = double(peakKiB() - before);
  ScriptFreeAll();
}
BENCHMARK(BM_Loop100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
