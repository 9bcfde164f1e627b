// libscaler.so: loads by name, exports exactly the three entry points, and gives the
// same bytes as the scaler code compiled into the editor.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <random>
#include <string>
#include <vector>

#include "scaler.h"

namespace {

using ScalerFn = decltype(&Scaler);
using WrapFn = decltype(&Scaler_BGRA_FourCC);

// Calls the same conversions twice, through pointers taken from the loaded library and through the
// Scaler linked into this program, and compares the output bytes. The pointer types come from
// scaler.h by decltype, so they follow its signatures.
TEST(LibScaler, ExportsMatchTheEditorsScaler)
{
    const std::string path = std::string(VM_BIN_DIR) + "/libscaler.so";
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the library's names out of the global scope.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto scaler = reinterpret_cast<ScalerFn>(dlsym(lib, "Scaler"));
    auto toFourCC = reinterpret_cast<WrapFn>(dlsym(lib, "Scaler_BGRA_FourCC"));
    auto toBgra = reinterpret_cast<WrapFn>(dlsym(lib, "Scaler_FourCC_BGRA"));
    ASSERT_TRUE(scaler && toFourCC && toBgra);
    EXPECT_EQ(dlsym(lib, "CalcScale"), nullptr); // internal names stay hidden
    EXPECT_EQ(dlsym(lib, "vmCpuFeatures"), nullptr);

    const int sw = 64, sh = 48, dw = 40, dh = 30;
    std::vector<uint8_t> src(sw * sh * 4);
    std::mt19937 rng(3);
    for (auto& b : src) b = uint8_t(rng());
    for (uint32_t flags : {0u, 1u, 2u}) {
        std::vector<uint8_t> a(dw * dh * 2), b(dw * dh * 2);
        ASSERT_EQ(scaler(0, FOURCC_BGRA, src.data(), sw * 4, sw, sh, FOURCC_YUYV, a.data(), dw * 2, dw, dh, nullptr,
                         flags, nullptr, nullptr),
                  1);
        Scaler(0, FOURCC_BGRA, src.data(), sw * 4, sw, sh, FOURCC_YUYV, b.data(), dw * 2, dw, dh, nullptr, flags,
               nullptr, nullptr);
        EXPECT_EQ(a, b) << "flags " << flags;
        std::vector<uint8_t> c(dw * dh * 3), d(dw * dh * 3);
        // The wrapper is asked for RGB3 and must give the same bytes as the direct call with BGR3.
        ASSERT_EQ(toFourCC(0, FOURCC_RGB3, src.data(), sw * 4, sw, sh, c.data(), dw * 3, dw, dh, nullptr, flags,
                           nullptr, nullptr),
                  1);
        Scaler(0, FOURCC_BGRA, src.data(), sw * 4, sw, sh, FOURCC_BGR3, d.data(), dw * 3, dw, dh, nullptr, flags,
               nullptr, nullptr);
        EXPECT_EQ(c, d);
        std::vector<uint8_t> e(dw * dh * 4);
        // Feeds the YUYV picture made above back at equal size; success is the sole condition.
        ASSERT_EQ(
            toBgra(0, FOURCC_YUYV, a.data(), dw * 2, dw, dh, e.data(), dw * 4, dw, dh, nullptr, 0, nullptr, nullptr),
            1);
    }
    // Must come last, since the three pointers are invalid once the library is unloaded.
    dlclose(lib);
}

} // namespace
