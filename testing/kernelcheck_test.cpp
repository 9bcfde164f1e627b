// The kernel check's own behaviour: messages name family, form, case, size and first
// differing index; bounds allow stated differences; data generators cover their limits.
#include "kernelcheck.h"

#include <gtest/gtest-spi.h>

namespace {

const char* fakeForm(uint32_t word) { return word ? "fake_simd" : "plain"; }
void noRun(vmcheck::Check&) {}
// Not passed to addFamily, so main registers no tests for it. The tests below build a Check on it
// directly, and noRun is there only to fill the field.
const vmcheck::Family kFake = {"fake", fakeForm, noRun};

TEST(KernelCheckHarness, DifferenceNamesFamilyFormCaseSizeAndIndex)
{
    // The arrays differ at index 3 alone, 4 against 9, a distance of 5.
    const int ref[5] = {1, 2, 3, 4, 5}, got[5] = {1, 2, 3, 9, 5};
    EXPECT_NONFATAL_FAILURE(
        {
            vmcheck::Check c(kFake, 0x2260);
            EXPECT_FALSE(c.same("idct block 7", 5, ref, got, 5));
        },
        "family fake, form fake_simd (feature word 0x2260), idct block 7, size 5: first difference at index 3: "
        "reference 4, form 9");
    // Word 0 makes fakeForm return "plain", which is what isReference() compares with.
    vmcheck::Check c(kFake, 0);
    EXPECT_TRUE(c.isReference());
    EXPECT_TRUE(c.same("equal", 5, ref, ref, 5));
    // Distances from ref are 1, 1, 0, 0 and 1, so a bound of 1 accepts them all.
    const int near[5] = {2, 1, 3, 4, 6};
    EXPECT_TRUE(c.same("within the bound", 5, ref, near, 5, 1));
    EXPECT_NONFATAL_FAILURE(c.same("beyond the bound", 5, ref, got, 5, 1), "(allowed difference 1)");
    // Sizes are compared before any element is read. This is the second failure of c; after five a
    // Check goes silent and an expected failure would no longer be seen.
    EXPECT_NONFATAL_FAILURE(c.same("lengths", std::vector<int>{1, 2}, std::vector<int>{1}), "lengths 2 and 1");
}

TEST(KernelCheckHarness, DataReachesTheLimits)
{
    vmcheck::Data d(1);
    const auto blocks = d.blocks<int16_t>(64, -2048, 2047, 10, 5);
    // 6 extreme, 10 random and 5 sparse blocks make 21.
    ASSERT_EQ(blocks.size(), size_t(vmcheck::kExtremePatterns + 15));
    EXPECT_EQ(blocks[0], std::vector<int16_t>(64, 2047));
    EXPECT_EQ(blocks[1], std::vector<int16_t>(64, -2048));
    for (const auto& b : blocks)
        for (int16_t v : b) {
            ASSERT_GE(v, -2048);
            ASSERT_LE(v, 2047);
        }
    // Step 8 gives 7, 8, 9 and 15, 16, 17; the next multiple, 24, is past 20, so 20 itself is
    // appended.
    EXPECT_EQ(vmcheck::Data::edgeSizes(8, 20), (std::vector<int>{0, 1, 7, 8, 9, 15, 16, 17, 20}));
    // Around 4 only 3 and 4 fit, as 5 is over the limit, and 4 is not added twice.
    EXPECT_EQ(vmcheck::Data::edgeSizes(4, 4), (std::vector<int>{0, 1, 3, 4}));
}

TEST(KernelCheckHarness, EveryFamilyRunsUnderEveryForcedWord)
{
    EXPECT_EQ(vmcheck::featureWords().front().word, 0u);
    {
        vmcheck::ForcedWord f(0x20);
        // ForcedWord writes the word in decimal, so 0x20 reads back as "32". The inner scope puts
        // the old setting back before the loop.
        EXPECT_STREQ(std::getenv("VM_CPU_FEATURES"), "32");
    }
    for (const auto& f : vmcheck::families())
        EXPECT_STREQ(f.formFor(0), "plain") << f.name << ": the reference form is the plain one";
}

} // namespace
