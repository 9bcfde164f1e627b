// Linked into every benchmark that uses the judge (vm_add_bench): benchmarks time ffmpeg as a user
// runs it, with its SIMD and threads, so its commands run as given (ffjudge.h, ffmpegArgs).
#include "ffjudge.h"

namespace {
const bool native = (vmtest::setFfmpegMachineFree(false), true);
} // namespace
