/*
 * Checks the measured word, the parser of override texts and the choice between the two, on the
 * processor the tests run on.
 */
#include "cpufeatures.h"

#include <gtest/gtest.h>
#include <cstdlib>

TEST(CpuFeatures, DetectsThisMachine)
{
    uint32_t w = vmCpuDetect();
    EXPECT_TRUE(w & VM_CPU_CPUID);
    EXPECT_FALSE(w & 0x400u);
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_TRUE(w & VM_CPU_MMX);
    EXPECT_TRUE(w & VM_CPU_SSEINT);
    EXPECT_TRUE(w & VM_CPU_SSE2);
}

TEST(CpuFeatures, OverrideParsing)
{
    struct Case {
        const char* text;
        int ok;
        uint32_t word;
    } cases[] = {
        {"0", 1, 0},         {"0x20", 1, 0x20}, {"0xA0", 1, 0xA0}, {"544", 1, 0x220},
        {"0x600", 1, 0x200}, // bit 0x400 never appears
        {"", 0, 0},          {"mmx", 0, 0},     {"0x20 ", 0, 0},   {"0x1FFFFFFFF", 0, 0},
    };
    for (const Case& c : cases) {
        // A filler value that no accepted case expects, so a parser that returned 1 without
        // storing would be noticed.
        uint32_t w = 0xDEAD;
        EXPECT_EQ(vmCpuParseOverride(c.text, &w), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(w, c.word) << c.text;
    }
}

TEST(CpuFeatures, EnvironmentForcesWord)
{
    setenv("VM_CPU_FEATURES", "0x80", 1);
    EXPECT_EQ(vmCpuFeatures(), 0x80u);
    // The setting belongs to the whole process, so it must go before the measured word can show
    // through again.
    unsetenv("VM_CPU_FEATURES");
    EXPECT_EQ(vmCpuFeatures(), vmCpuDetect());
}
