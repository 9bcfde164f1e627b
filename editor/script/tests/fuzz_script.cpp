// Script text from the fuzzer, run with a bounded number of loop rounds and calls.
#include "script_internal.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  ScriptStepBudget = 2000;
  _scriptinfo si{};
  si.globalDefs = 1;
  si.envId = 5;
  ScriptExecute(&si, text.c_str());
  free(si.message);
  ScriptFreeAll();
  return 0;
}
