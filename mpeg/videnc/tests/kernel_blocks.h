// Blocks and encoder instances shared by the video encoder's kernel tests.
#pragma once
#include "kernelcheck.h"
#include "kernels.h"
#include "videnc_internal.h"
#include "vlc_tables.h"

#include <cstring>
#include <vector>

namespace videnc {

// Fills the table through the forced feature word, as a run would; cls receives the class.
inline kernelTable tableFor(uint32_t word, bool mpeg2, int* cls = nullptr)
{
    uint32_t flags;
    {
        vmcheck::ForcedWord forced(word);
        flags = cpuFlagsOfSimdMode(-1);
    }
    EXPECT_EQ(flags, word);
    kernelTable t;
    const int c = fillKernelTable(&t, flags, mpeg2);
    if (cls) *cls = c;
    return t;
}

struct alignas(16) Block {
    int16_t v[64];
};

inline Block randomBlock(vmcheck::Data& data, int lo, int hi)
{
    Block b;
    const auto d = data.random<int16_t>(64, lo, hi);
    std::memcpy(b.v, d.data(), sizeof b.v);
    return b;
}

// Six residual blocks from position i through the scaled transform, twice: a for the reference,
// b for the form under test, with the block lists the quantisers take.
struct SixBlocks {
    Block a[6], b[6];
    int16_t *la[6], *lb[6];
    SixBlocks(const std::vector<Block>& residual, size_t i)
    {
        for (int k = 0; k < 6; ++k) {
            a[k] = residual[i + size_t(k)];
            fdctScaledRef(a[k].v);
            b[k] = a[k];
            la[k] = a[k].v;
            lb[k] = b[k].v;
        }
    }
    SixBlocks(const SixBlocks&) = delete;
    SixBlocks& operator=(const SixBlocks&) = delete;
};

// The harness's extreme, random and sparse blocks.
inline std::vector<Block> dataSet(vmcheck::Data& data, int lo, int hi, int randomCount = 300)
{
    std::vector<Block> v;
    for (const auto& d : data.blocks<int16_t>(64, lo, hi, randomCount)) {
        Block b;
        std::memcpy(b.v, d.data(), sizeof b.v);
        v.push_back(b);
    }
    return v;
}

// The harness's blocks, then blocks whose values lie only in the upper four rows or only
// in the lower four (dense and sparse), where the kernels pass zero rows by.
inline std::vector<Block> coefficientSet(vmcheck::Data& data, int lo, int hi)
{
    std::vector<Block> v = dataSet(data, lo, hi);
    for (int upper : {1, 0}) {
        for (int k = 0; k < 24; ++k) {
            Block b = randomBlock(data, lo, hi);
            const bool sparse = k >= 12;
            for (int i = 0; i < 64; ++i)
                if ((i < 32) != (upper == 1) || (sparse && (i * 7 + k) % 5 != 0)) b.v[i] = 0;
            v.push_back(b);
        }
    }
    return v;
}

// An encoder with the default intra matrix and a varied non-intra matrix, SIMD tables built.
inline videoEncoder quantInstance(bool nonLinear, int dcp)
{
    videoEncoder e;
    e.blocksPerMb = 6;
    for (int i = 0; i < 64; ++i) {
        e.intraMatrix[i] = kDefaultIntraMatrix[i];
        e.nonIntraMatrix[i] = uint16_t(16 + (i % 7));
    }
    e.intraDcPrecision = dcp;
    e.pic.qScaleType = nonLinear ? 1 : 0;
    e.simdQuant = new simdQuantTables;
    buildSimdQuantTables(e.simdQuant, e.intraMatrix, e.nonIntraMatrix);
    return e;
}

} // namespace videnc
