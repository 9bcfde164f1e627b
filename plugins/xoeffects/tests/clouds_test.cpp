// The Clouds spectrum and FFT against numpy (a model of the C library's generator draws the
// phases and amplitudes; numpy's FFT transforms them).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clouds.h"
#include "ffjudge.h"

// The generator starts anew from the seed in every case, and the script receives that same seed,
// so both sides can draw the same sequence and no case depends on an earlier one.
TEST(Clouds, SpectrumAndFftAgainstNumpy)
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status != 0) {
        if (vmtest::judgeRequired()) FAIL() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
        GTEST_SKIP() << "numpy missing";
    }
    struct Case {
        int N;
        unsigned seed;
        double D, y;
    } cases[] = {{8, 12345, 0.8, 0.3}, {64, 7, 0.5, 0.0}, {512, 65535, 0.95, 2.75}, {2, 1, 0.8, 0.1}};
    for (const Case& c : cases) {
        xoclouds::Grid grid(size_t(c.N) * size_t(c.N));
        xo::Rand rng(c.seed);
        xoclouds::spectrum(grid, c.N, c.D, c.y, rng);
        const std::string spec = vmtest::tempPath("clouds_spec.c64");
        const std::string out = vmtest::tempPath("clouds_fft.c64");
        ASSERT_TRUE(vmtest::writeFile(spec, grid.data(), grid.size() * 8));
        // The transform overwrites the grid, so the spectrum has to be on disk before this call.
        // One script run then judges both stages from the two files.
        xoclouds::fft2(grid, c.N);
        ASSERT_TRUE(vmtest::writeFile(out, grid.data(), grid.size() * 8));
        char d[32], y[32];
        // Seventeen significant digits carry a double through text without loss, so the script
        // computes with exactly the D and y used here.
        std::snprintf(d, sizeof d, "%.17g", c.D);
        std::snprintf(y, sizeof y, "%.17g", c.y);
        const auto r = vmtest::run({"/usr/bin/python3", XOEFFECTS_JUDGES, "clouds", spec, out, std::to_string(c.N),
                                    std::to_string(c.seed), d, y},
                                   true);
        EXPECT_EQ(r.output, "spectrum ok\nfft ok\n") << "N = " << c.N;
    }
}
