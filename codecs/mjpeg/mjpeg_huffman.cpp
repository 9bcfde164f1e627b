// Encoder code words derived from the typical Huffman tables.
#include "mjpeg_internal.h"
#include "mjpegtables.h"

namespace mjpg {
namespace {

struct TableDef {
    const uint8_t* bits;
    const uint8_t* vals;
};

TableDef tableDef(bool ac, int chroma)
{
    if (ac) return chroma ? TableDef{kAcChromaBits, kAcChromaVals} : TableDef{kAcLumaBits, kAcLumaVals};
    return chroma ? TableDef{kDcChromaBits, kDcChromaVals} : TableDef{kDcLumaBits, kDcLumaVals};
}

HuffEncTable buildEnc(TableDef sp)
{
    // Starts zeroed, so a symbol that has no code keeps length 0.
    HuffEncTable t{};
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        // Codes of one length are consecutive, and the shift below moves on to the next length, as
        // canonical JPEG codes require. Each word holds the code above its length in the low byte:
        // the 3-bit code 101 becomes 0x503.
        for (int i = 0; i < sp.bits[len - 1]; ++i, ++k) t.word[sp.vals[k]] = (code++ << 8) | uint32_t(len);
        code <<= 1;
    }
    return t;
}

struct Tables {
    HuffEncTable enc[2][2]; // [ac][chroma]
    Tables()
    {
        for (int ac = 0; ac < 2; ++ac)
            for (int c = 0; c < 2; ++c) {
                enc[ac][c] = buildEnc(tableDef(ac, c));
            }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

// Any non-zero chroma selects the second table.
const HuffEncTable& dcEncTable(int chroma) { return tables().enc[0][chroma ? 1 : 0]; }
const HuffEncTable& acEncTable(int chroma) { return tables().enc[1][chroma ? 1 : 0]; }

} // namespace mjpg
