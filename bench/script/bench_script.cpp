// Script engine speed: declaration statements per second (bare, and records declared as the
// plug-ins declare theirs) and a 100,000-round loop,
// interpreted and compiled to stack-machine code.
#include "scriptengine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

// Runs script text through the engine and reports its speed, with stub native functions behind the
// declared names. The stubs' addresses are formatted into the text, and a stub given a _myretval
// writes its script result through that pointer while its C++ return value is 1. The _scriptinfo
// carries the settings, the failure flag and a message, which the caller frees after a run and
// before the struct is used again. The three loop benchmarks run the same script text, so their
// times can be compared directly.
int nativeCos(_scriptinfo*, _myretval* rv, void*)
{
    *static_cast<float*>(rv->value) = 1.0f;
    return 1;
}

// The figure is the process's high-water mark, in KiB on Linux, and it never falls. A difference
// of two readings therefore shows growth past the earlier peak, and is 0 when a benchmark before
// it already used more.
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
            // The number makes 100 distinct names per batch, bcos0 to bcos99. The functions are
            // declared and not called.
            ScriptExecuteEx(&si, "#global float bcos%d( float f ) = " VM_SCRIPT_ADDR ";", i, fn);
            free(si.message);
            si.message = nullptr;
        }
        // Clean-up between batches stays out of the measured time, and the same 100 names can be
        // declared afresh in the next batch.
        state.PauseTiming();
        ScriptFreeAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DeclarationStatements);

int fieldAdd(_scriptinfo*, _myretval* rv, void*, void*, void*, void*, void*)
{
    *static_cast<int*>(rv->value) = 1;
    return 1;
}

int recordAdd(_scriptinfo*, _myretval* rv, void*)
{
    *static_cast<int*>(rv->value) = 1;
    return 1;
}

int formConvert(_scriptinfo*, void* dst, void* src)
{
    std::memcpy(dst, src, sizeof(void*));
    return 1;
}

int formDelete(_scriptinfo*, void*) { return 1; }

// Records declared the way the plug-ins declare theirs at start-up: one statement a run, in an
// environment that keeps the record between runs; member assignments, fields added through a
// pointer to a member, the record handed to a native by value. 20 records of 12 statements.
void BM_DeclarationRecords(benchmark::State& state)
{
    // The lambda accepts any function signature, so the compiler can't catch a stub whose
    // parameters differ from its script declaration; the two must be kept in step by hand.
    const auto addr = [](auto* fn) { return reinterpret_cast<uintptr_t>(fn); };
    const auto setup = [&] {
        _scriptinfo si{};
        si.globalDefs = 1;
        // The addresses fill the placeholders in text order: Conversion, DeleteValue, FieldAdd,
        // RecAdd. Form has to come before the lines that use it, and Rec before RecAdd.
        const bool ok =
            ScriptExecuteEx(&si,
                            "#global typedef unsigned *Form;"
                            "#global Form Conversion( Form f ) = " VM_SCRIPT_ADDR ";"
                            "#global int DeleteValue( Form f ) = " VM_SCRIPT_ADDR ";"
                            "#global typedef struct { string Name; string Sign; unsigned Version; unsigned Init;"
                            " unsigned Render; Form df; } Rec;"
                            "#global int FieldAdd( Form *f, string kind, string name, string label, unsigned flags ) = "
                            VM_SCRIPT_ADDR ";"
                            "#global int RecAdd( Rec r ) = " VM_SCRIPT_ADDR ";",
                            addr(&formConvert), addr(&formDelete), addr(&fieldAdd), addr(&recordAdd));
        free(si.message);
        return ok && !si.failed;
    };
    if (!setup()) {
        state.SkipWithError("declarations failed");
        ScriptFreeAll();
        return;
    }
    // The script writes FieldAdd's result here through the raw address, so the variable must
    // outlive the loop.
    int cell = 0;
    const uintptr_t cellAddr = reinterpret_cast<uintptr_t>(&cell);
    bool failed = false;
    for (auto _ : state) {
        _scriptinfo si{};
        si.envId = 0x5eed;
        const auto run = [&](const char* format, auto... args) {
            ScriptExecuteEx(&si, format, args...);
            free(si.message);
            si.message = nullptr;
        };
        for (int r = 0; r < 20; ++r) {
            run("Rec obj; obj.Name = \"Record %d\"; obj.Sign = \"REC%d\"; obj.Version = 0x%X;", r, r, 0x100 + r);
            run("obj.Init = " VM_SCRIPT_ADDR ";", addr(&recordAdd));
            run("obj.Render = " VM_SCRIPT_ADDR ";", addr(&fieldAdd));
            for (int f = 0; f < 8; ++f)
                run("*((int *)" VM_SCRIPT_ADDR ") = FieldAdd( &obj.df, \"Input\", \"Field %d\", \"&Field %d\", 0x%X );",
                    cellAddr, f, f, 0x10 * f);
            run("RecAdd( obj );");
        }
        failed = failed || si.failed;
        // Every iteration uses the same environment id, so the environment is deleted here to let
        // the next one start without the obj of this one.
        script_env_delete_id(0, 0x5eed);
    }
    if (failed) state.SkipWithError("a statement failed");
    // One record takes 12 runs: the first assignments, Init, Render, eight fields and RecAdd.
    // Twenty records make 240 counted items an iteration.
    state.SetItemsProcessed(state.iterations() * 20 * 12);
    ScriptFreeAll();
}
BENCHMARK(BM_DeclarationRecords);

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
        // The compile's message is released here, before the run can store its own in the same
        // field.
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
