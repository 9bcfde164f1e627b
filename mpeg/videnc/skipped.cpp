// Skipped pictures: a P picture that repeats its reference with zero motion.
// Only the first and last macroblock of each row are coded (forward, zero
// vector, no residual); the others are skipped.
#include "blockcoder.h"
#include "videnc_internal.h"

#include <cstdio>

namespace videnc {

namespace {

// motion_code and motion_residual of one vector difference.
template <typename Sink>
void putMotionDelta(Sink& s, int delta, int fcode)
{
    const int rSize = fcode - 1;
    const int f = 1 << rSize;
    const int range = 32 * f;
    if (delta < -16 * f)
        delta += range;
    else if (delta > 16 * f - 1)
        delta -= range;
    if (delta == 0) {
        s.put(kMotionCodeVlc[0].code, kMotionCodeVlc[0].len);
        return;
    }
    const int a = (delta < 0 ? -delta : delta) - 1;
    const int code = (a >> rSize) + 1;
    const Vlc& v = kMotionCodeVlc[code > 16 ? 16 : code];
    s.put((v.code << 1) | (delta < 0 ? 1 : 0), v.len + 1);
    if (rSize) s.put(static_cast<uint32_t>(a & (f - 1)), static_cast<uint32_t>(rSize));
}

} // namespace

// Frame-picture vectors of one direction; the predictors take the vector.
template <typename Sink>
void mbWriteVectors(Sink& s, const videoEncoder* enc, int pmv[2][2][2], int dir, int hf, int vf, int mx, int my)
{
    if (enc->pic.pictureStructure != 3) {
        std::fputs("FIXME", stdout);
        return;
    }
    putMotionDelta(s, mx - pmv[0][dir][0], hf);
    putMotionDelta(s, my - pmv[0][dir][1], vf);
    pmv[0][dir][0] = pmv[1][dir][0] = mx;
    pmv[0][dir][1] = pmv[1][dir][1] = my;
}

int videoCodeSkippedPicture(videoEncoder* enc)
{
    if (!startPicture(enc, "V008:Unable to write a skipped picture header to the output file")) return 0;
    bsWriter* w = enc->writer;
    const videoPictureValues& p = enc->pic;
    const int q = 8;
    const uint32_t room = 64;
    int pmv[2][2][2] = {};
    int addrInc = 1;
    for (int row = 0; row < enc->mbRows; ++row) {
        for (int col = 0; col < enc->mbCols; ++col) {
            if (w->error || (room < w->areaSize && bsFlushToSink(w, room) != 0)) {
                enc->rc.err_printf("V009:Unable to write skipped picture data to the output file");
                return 0;
            }
            if (col == 0 && (enc->mpeg2 || row == 0)) {
                writeSliceHeader(enc, row, q);
                addrInc = col + 1;
                pmv[0][0][0] = pmv[0][0][1] = pmv[1][0][0] = pmv[1][0][1] = 0;
            }
            if (col != 0 && col != enc->mbCols - 1) {
                // Skipped: zero motion from the reference, predictors reset.
                ++addrInc;
                pmv[0][0][0] = pmv[0][0][1] = pmv[1][0][0] = pmv[1][0][1] = 0;
                continue;
            }
            CheckedSink s(w);
            uint64_t before = w->bitCount;
            putAddressIncrement(s, addrInc);
            const Vlc& t = kMbTypePVlc[8];
            s.put(t.code, t.len);
            if (enc->mpeg2 && !p.framePredFrameDct) s.put(2, 2); // frame motion
            mbWriteVectors(s, enc, pmv, 0, p.fcode[0][0], p.fcode[0][1], 0, 0);
            enc->headerBits += w->bitCount - before;
            addrInc = 1;
        }
    }
    if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
    simdEnd();
    return 1;
}

} // namespace videnc
