// Script text from the fuzzer, run with bounded loop rounds, calls and text sizes:
// interpreted, then compiled and run on the stack machine.
#include "script_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Text allocations go through the engine's hooks; huge ones are refused.
void* boundedMalloc(size_t n) { return n > (1u << 20) ? nullptr : malloc(n); }
void plainFree(void* p) { free(p); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    // Pointers are raw addresses by the language's contract with its trusted scripts (plug-in
    // declarations pass host addresses): pointer types and dereferences stay out of the fuzz run.
    if (text.find('*') != std::string::npos) return 0;
    _scriptinfo si{};
    si.globalDefs = 1;
    ScriptExecuteEx(&si, "#global int Malloc() = " VM_SCRIPT_ADDR "; #global int Free() = " VM_SCRIPT_ADDR ";",
                    reinterpret_cast<uintptr_t>(&boundedMalloc), reinterpret_cast<uintptr_t>(&plainFree));
    free(si.message);
    si.message = nullptr;
    ScriptStepBudget = 2000;
    si.envId = 5;
    ScriptExecute(&si, text.c_str());
    free(si.message);
    si.message = nullptr;
    // the same text through the compiler and the stack machine
    ScriptStepBudget = 2000;
    _mycode* code = ScriptCompile(&si, text.c_str());
    free(si.message);
    si.message = nullptr;
    if (code) {
        ScriptCodeExecute(&si, code);
        free(si.message);
        si.message = nullptr;
        ScriptCodeExecute(&si, code); // a code record runs any number of times
        free(si.message);
        ScriptCodeDelete(code);
    }
    ScriptStepBudget = 0;
    ScriptFreeAll();
    return 0;
}
