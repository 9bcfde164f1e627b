// The private generator draws the C library's srand/rand sequence, apart for every instance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "xorand.h"

// Compares a private generator draw by draw with the C library after seeding both alike, then
// checks that reseeding restarts the sequence. Another caller of std::rand during the loop would
// break the comparison.
TEST(Rand, SameSequenceAsTheCLibrary)
{
    for (unsigned seed : {0u, 1u, 2u, 12345u, 65535u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        std::srand(seed);
        xo::Rand r(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(r.next(), std::rand()) << "seed " << seed << " draw " << i;
    }
    EXPECT_EQ(xo::Rand::kMax, RAND_MAX);
}

TEST(Rand, ReseedingRestarts)
{
    xo::Rand a(99), b(7);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i) first.push_back(a.next());
    b.seed(99);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(b.next(), first[size_t(i)]);
}
