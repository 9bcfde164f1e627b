// Code words and decoder look-ups derived from the typical Huffman tables.
#include "mjpeg_internal.h"
#include "mjpegtables.h"


namespace mjpg {
namespace {

struct Spec {
    const uint8_t* bits;
    const uint8_t* vals;
};

Spec spec(bool ac, int chroma)
{
    if (ac) return chroma ? Spec{kAcChromaBits, kAcChromaVals} : Spec{kAcLumaBits, kAcLumaVals};
    return chroma ? Spec{kDcChromaBits, kDcChromaVals} : Spec{kDcLumaBits, kDcLumaVals};
}

HuffEncTable buildEnc(Spec sp)
{
    HuffEncTable t{};
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < sp.bits[len - 1]; ++i, ++k) t.word[sp.vals[k]] = (code++ << 8) | uint32_t(len);
        code <<= 1;
    }
    return t;
}

HuffDecTable buildDec(Spec sp)
{
    HuffDecTable t{};
    int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        int n = sp.bits[len - 1];
        t.valptr[len] = k;
        t.mincode[len] = code;
        for (int i = 0; i < n; ++i, ++k, ++code) {
            t.vals[k] = sp.vals[k];
            if (len <= 9) {
                int shift = 9 - len;
                for (int j = 0; j < (1 << shift); ++j)
                    t.fast[(code << shift) | j] = uint16_t((len << 8) | sp.vals[k]);
            }
        }
        t.maxcode[len] = n ? code - 1 : -1;
        code <<= 1;
    }
    t.maxcode[17] = 0x7FFFFFFF;
    return t;
}

struct Tables {
    HuffEncTable enc[2][2]; // [ac][chroma]
    HuffDecTable dec[2][2];
    Tables()
    {
        for (int ac = 0; ac < 2; ++ac)
            for (int c = 0; c < 2; ++c) {
                enc[ac][c] = buildEnc(spec(ac, c));
                dec[ac][c] = buildDec(spec(ac, c));
            }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

const HuffEncTable& dcEncTable(int chroma) { return tables().enc[0][chroma ? 1 : 0]; }
const HuffEncTable& acEncTable(int chroma) { return tables().enc[1][chroma ? 1 : 0]; }
const HuffDecTable& dcDecTable(int chroma) { return tables().dec[0][chroma ? 1 : 0]; }
const HuffDecTable& acDecTable(int chroma) { return tables().dec[1][chroma ? 1 : 0]; }

} // namespace mjpg

