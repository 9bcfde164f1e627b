// The macroblock block coder built with BMI1 and BMI2 (three-operand shifts, bit clears):
// the same code as blockcoder.h's, on a sink of a type of this file, so that every function
// it instantiates stays internal to this file.
#include "blockcoder.h"

#include <cstdlib>

namespace videnc {

namespace {
struct Bmi2;
}

void codeMacroblockBlocksBmi2(DirectSink& out, const int16_t (*blk)[64], const uint64_t* raster, int blocks,
                              int pattern, bool intra, const BlockCodeTables& t, int dc[3])
{
    BasicDirectSink<Bmi2> s(out);
    codeMacroblockBlocks(s, blk, raster, blocks, pattern, intra, t, dc);
    out.take(s);
}

} // namespace videnc
