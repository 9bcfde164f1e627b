// Script engine speed: declaration statements per second and a 100,000-round loop,
// interpreted and compiled to stack-machine code.
#include "scriptengine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

int nativeCos(_scriptinfo*, _myretval* rv, void*)
{
    *static_cast<float*>(rv->value) = 1.0f;
    return 1;
}

long peakKiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void BM_DeclarationStatements(benchmark::State& state)
{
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

void BM_Loop100k(benchmark::State& state)
{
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

const char* const kLoop = "n = 0; s = 0; while (n < 100000) { n = n + 1; s = s + n * 2; }";

// The same loop compiled once and run on the stack machine each round.
void BM_Loop100kCompiled(benchmark::State& state)
{
    _scriptinfo si{};
    si.globalDefs = 1;
    _mycode* code = ScriptCompile(&si, kLoop);
    free(si.message);
    si.message = nullptr;
    if (!code || si.failed) {
        state.SkipWithError("compilation failed");
        ScriptCodeDelete(code);
        return;
    }
    for (auto _ : state) {
        if (ScriptCodeExecute(&si, code) != 1) state.SkipWithError("run failed");
        free(si.message);
        si.message = nullptr;
    }
    ScriptCodeDelete(code);
    ScriptFreeAll();
}
BENCHMARK(BM_Loop100kCompiled)->Unit(benchmark::kMillisecond);

// Compilation and run together, against the interpreter's one pass.
void BM_Loop100kCompileAndRun(benchmark::State& state)
{
    _scriptinfo si{};
    si.globalDefs = 1;
    for (auto _ : state) {
        _mycode* code = ScriptCompile(&si, kLoop);
        free(si.message);
        si.message = nullptr;
        ScriptCodeExecute(&si, code);
        free(si.message);
        si.message = nullptr;
        ScriptCodeDelete(code);
    }
    ScriptFreeAll();
}
BENCHMARK(BM_Loop100kCompileAndRun)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
