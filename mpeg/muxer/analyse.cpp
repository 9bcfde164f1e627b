// Unit analysers of file-fed inputs: each call consumes one access unit from the
// unit reader and answers with its unit entry, times included.
#include "muxer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The unit reader as the analysers see it: its own read (saved before the
// analyser took the slot), its look-ahead, and the count of bytes consumed.
struct UnitInput {
    // An analyser makes a new UnitInput for each unit, so b counts from the unit's start: it gives
    // offsets while parsing and the unit's size at the end.
    bufstream* r;
    muxReadFn read;
    uint32_t b = 0;

    bool get(uint8_t& v)
    {
        if (read(r, &v, 1) != 1) return false;
        ++b;
        return true;
    }
    bool get(uint8_t* v, uint32_t n)
    {
        // Bytes read before a failure stay consumed and counted.
        for (uint32_t i = 0; i < n; ++i)
            if (!get(v[i])) return false;
        return true;
    }
    // Looks ahead without consuming or counting; callers treat null as fewer than n bytes left.
    const uint8_t* peek(uint32_t n) { return r->request(r, n); }
    bool skip(uint32_t n)
    {
        uint8_t scratch[4];
        while (n) {
            // Reads pieces of 4, 2 and 1 bytes into the small scratch buffer: a skip of 7 takes
            // one of each.
            uint32_t k = n >= 4 ? 4 : n >= 2 ? 2 : 1;
            if (read(r, scratch, k) != k) return false;
            b += k;
            n -= k;
        }
        return true;
    }
    // Consumes up to the first position where 00 00 01 xx is followed by one of
    // the codes that 'stop' accepts; false when the input ends first (the bytes
    // before the end are consumed).
    template <typename Stop>
    bool scanTo(Stop stop)
    {
        for (;;) {
            uint32_t avail = r->available ? r->available(r) : 0;
            if (avail < 4) {
                // Asking for four bytes makes the reader load more. If even those are not there,
                // no start code fits any more, and the rest is drained so that it counts towards
                // the unit.
                if (!peek(4)) {
                    uint8_t v;
                    while (get(v)) {
                    }
                    return false;
                }
                avail = r->available(r);
            }
            const uint8_t* p = peek(avail);
            if (!p) return false;
            uint32_t i = 0;
            for (; i + 4 <= avail; ++i) {
                // A third byte above 1 cannot be in the 00 00 01 of a code starting at any of
                // these three positions, so the scan moves on by three in all (two here, one in
                // the loop).
                if (p[i + 2] > 1) {
                    i += 2;
                    continue;
                }
                if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && stop(p[i + 3])) break;
            }
            if (i + 4 <= avail) {
                // The position is left on the code's first zero, so the caller can still peek at
                // the code or consume it.
                if (i) consume(i);
                return true;
            }
            // The last three bytes stay, as they may begin a code that continues in the next load.
            // avail is at least 4, so each round makes progress.
            consume(avail - 3);
        }
    }
    void consume(uint32_t n)
    {
        // Commit and count go together; consuming past this method would make the unit's size
        // wrong.
        r->commit(r, n);
        b += n;
    }
};

// The reader's noticeOwner must be the muxStream it feeds, since the cast is unchecked.
muxStream* streamOf(bufstream* r) { return static_cast<muxStream*>(r->noticeOwner); }

void lowerReorder(muxStream* s, int64_t pts)
{
    mpegMuxer* m = s->mux;
    // Keeps the smallest picture time seen in the whole muxer, because the fields belong to the
    // mux and not to the stream. haveReorder marks the first value, as any number may be a real
    // time.
    if (!m->haveReorder || pts < m->videoReorder) {
        m->videoReorder = pts;
        m->haveReorder = true;
    }
}

// ---- AVC ----

// Bits of a parameter set or slice header window, most significant first; bits
// past the end read as 0.
class AvcBits {
public:
    AvcBits(const uint8_t* data, int len) : d_(data), n_(len * 8) {}
    int bit()
    {
        // Past the end the position no longer moves, so a truncated header reads as zeros and
        // never outside the buffer.
        if (pos_ >= n_) return 0;
        const int b = (d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    uint32_t bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | uint32_t(bit());
        return v;
    }
    uint32_t ue()
    {
        // Exp-Golomb: z zero bits, a one, then z more bits. 00101 has z = 2 and a tail of 01,
        // giving 3 + 1 = 4.
        int z = 0;
        while (bit() == 0) {
            // Needed because bit() returns 0 for ever past the end, which would otherwise look
            // like more leading zeros.
            if (pos_ >= n_) return 0;
            // Keeps the shift below 32; the largest result is then 2^32 - 2, so k + 1 in se()
            // cannot wrap.
            if (++z > 31) return 0;
        }
        return (z ? (1u << z) - 1 + bits(z) : 0);
    }
    int32_t se()
    {
        const uint32_t k = ue();
        // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }

private:
    const uint8_t* d_;
    int n_;
    int pos_ = 0;
};

// The payload of a NAL unit without its emulation-prevention bytes.
int avcPayload(const uint8_t* p, int len, uint8_t* out, int cap)
{
    int n = 0, zeros = 0;
    for (int i = 0; i < len && n < cap; ++i) {
        // A 3 after two zeros is dropped and the zero count restarts, so 00 00 03 01 becomes 00 00
        // 01 and a second escape right behind the first is found too.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out[n++] = p[i];
    }
    return n;
}

// Also the limit of what is parsed: fields of a long parameter set that lie beyond the window read
// as zeros.
constexpr uint32_t kAvcWindow = 96; // start code, NAL header and the fields read
constexpr uint32_t kAvcMaxMbs = 65535; // picture width or height in macroblocks, beyond any level

// The NAL unit at the reader's position: its start code length, header and payload.
struct AvcNal {
    // Kept because the header byte lies directly behind the code, and callers consume exactly this
    // many bytes to get past it.
    int codeLen = 0;
    int type = 0, refIdc = 0;
    bool forbidden = false;
    uint8_t rbsp[kAvcWindow];
    int rbspLen = 0;
};

// Consumes bytes up to the next start code (00 00 01, or 00 00 00 01 taken
// whole); false when the input ends first (everything left is consumed).
bool avcNextStart(UnitInput& in, int& codeLen)
{
    for (;;) {
        uint32_t avail = in.r->available ? in.r->available(in.r) : 0;
        if (avail < 4) {
            if (!in.peek(4)) {
                uint8_t v;
                while (in.get(v)) {
                }
                return false;
            }
            avail = in.r->available(in.r);
        }
        const uint8_t* p = in.peek(avail);
        if (!p) return false;
        uint32_t i = 0;
        for (; i + 4 <= avail; ++i) {
            // The same three-byte step as in scanTo; it cannot jump over a four-byte code either,
            // since the first three bytes of that are zeros.
            if (p[i + 2] > 1) {
                i += 2;
                continue;
            }
            if (p[i] == 0 && p[i + 1] == 0) {
                if (p[i + 2] == 1) {
                    codeLen = 3;
                    break;
                }
                // The extra zero is counted with the code it precedes, so it goes to the unit that
                // begins there and not to the one before.
                if (p[i + 2] == 0 && p[i + 3] == 1) {
                    codeLen = 4;
                    break;
                }
            }
        }
        if (i + 4 <= avail) {
            if (i) in.consume(i);
            return true;
        }
        // Three bytes are held back for a code split across two loads.
        in.consume(avail - 3);
    }
}

// Looks at the NAL unit at the position (a start code found by avcNextStart).
bool avcLook(UnitInput& in, int codeLen, AvcNal& nal)
{
    const uint8_t* p = in.peek(kAvcWindow);
    uint32_t n = kAvcWindow;
    if (!p) {
        // Near the end of the input a full window no longer exists, so whatever remains is used,
        // provided the header byte is there.
        n = in.r->available ? in.r->available(in.r) : 0;
        if (n < uint32_t(codeLen) + 1) return false;
        p = in.peek(n);
        if (!p) return false;
    }
    nal.codeLen = codeLen;
    const uint8_t h = p[codeLen];
    nal.forbidden = (h & 0x80) != 0;
    // For a header byte of 0x65, refIdc is 3 and type is 5.
    nal.refIdc = (h >> 5) & 3;
    nal.type = h & 31;
    // The window is not cut at the next start code, so behind a short NAL unit rbsp also holds
    // bytes of the following one. Nothing is consumed here.
    nal.rbspLen = avcPayload(p + codeLen + 1, int(n) - codeLen - 1, nal.rbsp, int(sizeof nal.rbsp));
    return true;
}

void avcSequence(muxAvcState& a, const AvcNal& nal)
{
    // Fields can only be reached by reading the ones before them, so each discarded read below is
    // needed; dropping one would shift all that follow.
    AvcBits b(nal.rbsp, nal.rbspLen);
    a.profile = int(b.bits(8));
    b.bits(8);
    a.level = int(b.bits(8));
    // The id is not kept: the latest sequence parameter set applies to all slices after it.
    b.ue(); // seq_parameter_set_id
    if (a.profile == 100 || a.profile == 110 || a.profile == 122 || a.profile == 244 || a.profile == 44 ||
        a.profile == 83 || a.profile == 86 || a.profile == 118 || a.profile == 128) {
        // The high profiles' chroma and depth fields come first; scaling lists are not expected.
        const uint32_t chroma = b.ue();
        if (chroma == 3) b.bit();
        b.ue();
        b.ue();
        b.bit();
        if (b.bit()) { // seq_scaling_matrix_present_flag
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
                if (b.bit()) {
                    int last = 8, next = 8;
                    // The first six lists have 16 entries and the others 64. A next of 0 ends the
                    // list in the stream, so reading must stop there to stay aligned.
                    for (int j = 0; j < (i < 6 ? 16 : 64) && next; ++j) {
                        // The clamp keeps the sum between 0 and 511 or so small that it cannot
                        // overflow, and adding 256 keeps it positive before the remainder.
                        next = (last + std::clamp(b.se(), -128, 127) + 256) % 256; // delta_scale
                        if (next) last = next;
                    }
                }
        }
    }
    // Fields taken to the ranges the standard gives them (log2_max_..._minus4 up to 12), so that
    // nothing computed from them overflows.
    a.log2MaxFrameNum = int(std::min<uint32_t>(b.ue(), 12)) + 4;
    // Not limited to known values; avcPoc answers -1 for types above 2.
    a.pocType = int(b.ue());
    if (a.pocType == 0) {
        a.log2MaxPocLsb = int(std::min<uint32_t>(b.ue(), 12)) + 4;
    } else if (a.pocType == 1) {
        a.deltaPicOrderAlwaysZero = b.bit();
        a.offsetForNonRefPic = b.se();
        a.offsetForTopToBottom = b.se();
        // The cap bounds the loop that fills offsetForRefFrame, whatever the stream says.
        a.refFramesInCycle = int(std::min<uint32_t>(b.ue(), 255));
        for (int i = 0; i < a.refFramesInCycle; ++i) a.offsetForRefFrame[i] = b.se();
    }
    a.numRefFrames = int(b.ue());
    a.gapsAllowed = b.bit();
    a.widthMbs = int(std::min<uint32_t>(b.ue(), kAvcMaxMbs)) + 1;
    a.heightMapUnits = int(std::min<uint32_t>(b.ue(), kAvcMaxMbs)) + 1;
    // Decides whether slice headers carry field flags, so avcSlice depends on it.
    a.frameMbsOnly = b.bit();
    // The pictures a decoder holds back for display (bitstream restriction of the
    // usability information); one when the stream does not say.
    a.reorder = 1;
    if (!a.frameMbsOnly) b.bit();
    b.bit(); // direct_8x8_inference_flag
    if (b.bit())
        for (int i = 0; i < 4; ++i) b.ue();
    if (b.bit()) { // vui_parameters_present_flag
        // Aspect ratio code 255 is followed by an explicit width and height of 16 bits each.
        if (b.bit() && b.bits(8) == 255) b.bits(32);
        if (b.bit()) b.bit();
        if (b.bit()) {
            b.bits(4);
            if (b.bit()) b.bits(24);
        }
        if (b.bit()) {
            b.ue();
            b.ue();
        }
        if (b.bit()) {
            b.bits(32);
            b.bits(32);
            b.bit();
        }
        bool hrd = false;
        // Two blocks of the same layout may follow; the single flag after them is present when at
        // least one of them is.
        for (int k = 0; k < 2; ++k)
            if (b.bit()) {
                hrd = true;
                const uint32_t count = std::min<uint32_t>(b.ue(), 31) + 1;
                b.bits(8);
                for (uint32_t i = 0; i < count; ++i) {
                    b.ue();
                    b.ue();
                    b.bit();
                }
                b.bits(20);
            }
        if (hrd) b.bit();
        b.bit(); // pic_struct_present_flag
        if (b.bit()) {
            b.bit();
            for (int i = 0; i < 4; ++i) b.ue();
            // Taken to 1..16, because avcUnit adds it to the display index to keep presentation
            // behind decoding.
            a.reorder = int(std::min<uint32_t>(b.ue(), 16));
            if (a.reorder < 1) a.reorder = 1;
        }
    }
}

void avcPicture(muxAvcState& a, const AvcNal& nal)
{
    AvcBits b(nal.rbsp, nal.rbspLen);
    b.ue(); // pic_parameter_set_id
    b.ue(); // seq_parameter_set_id
    // One picture parameter set is remembered, whatever its id; a later one replaces it.
    a.entropyCoding = b.bit();
    a.picOrderPresent = b.bit();
}

muxAvcSlice avcSlice(const muxAvcState& a, const AvcNal& nal)
{
    // The lengths and presence of these fields depend on the parameter sets in the state, so those
    // must have been parsed before the slice.
    AvcBits b(nal.rbsp, nal.rbspLen);
    muxAvcSlice s;
    s.valid = true;
    s.nalType = nal.type;
    s.nalRefIdc = nal.refIdc;
    b.ue(); // first_mb_in_slice
    // Types 5 to 9 mean the same as 0 to 4, with the promise that the whole picture uses that
    // type.
    s.sliceType = int(b.ue() % 5);
    s.ppsId = int(b.ue());
    s.frameNum = int(b.bits(a.log2MaxFrameNum));
    if (!a.frameMbsOnly) {
        s.fieldPic = b.bit();
        if (s.fieldPic) s.bottomField = b.bit();
    }
    if (nal.type == 5) s.idrPicId = int(b.ue());
    if (a.pocType == 0) {
        s.pocLsb = int(b.bits(a.log2MaxPocLsb));
        if (a.picOrderPresent && !s.fieldPic) s.deltaPocBottom = b.se();
    } else if (a.pocType == 1 && !a.deltaPicOrderAlwaysZero) {
        s.deltaPoc[0] = b.se();
        if (a.picOrderPresent && !s.fieldPic) s.deltaPoc[1] = b.se();
    }
    return s;
}

// Whether a slice begins a new picture after the previous one.
bool avcNewPicture(const muxAvcState& a, const muxAvcSlice& p, const muxAvcSlice& s)
{
    // The previous slice is not valid at the start of a stream, so the first slice seen always
    // opens a picture.
    if (!p.valid) return true;
    if (p.frameNum != s.frameNum || p.fieldPic != s.fieldPic) return true;
    if (s.fieldPic && p.bottomField != s.bottomField) return true;
    // Differing reference values count only when one of them is 0: 2 then 1 is the same picture, 2
    // then 0 is a new one.
    if (p.nalRefIdc != s.nalRefIdc && (p.nalRefIdc == 0 || s.nalRefIdc == 0)) return true;
    if (a.pocType == 0 && (p.pocLsb != s.pocLsb || p.deltaPocBottom != s.deltaPocBottom)) return true;
    if (a.pocType == 1 && (p.deltaPoc[0] != s.deltaPoc[0] || p.deltaPoc[1] != s.deltaPoc[1])) return true;
    if (p.nalType == 5 && s.nalType == 5 && p.idrPicId != s.idrPicId) return true;
    if ((p.nalType == 5) != (s.nalType == 5)) return true;
    return false;
}

// Picture order count of a slice; with 'commit' the state moves on to this picture. Counted in 64
// bits: the offsets a stream gives can reach the ends of their 32-bit range, so a count of a broken
// stream is taken to the nearest int.
int avcPoc(muxAvcState& a, const muxAvcSlice& s, bool commit)
{
    const bool idr = s.nalType == 5;
    const int64_t maxFrameNum = int64_t(1) << a.log2MaxFrameNum;
    int64_t top = 0, bottom = 0;
    if (a.pocType == 0) {
        const int64_t maxLsb = int64_t(1) << a.log2MaxPocLsb;
        // An IDR picture starts counting afresh, whatever came before it.
        const int64_t prevMsb = idr ? 0 : a.prevPocMsb, prevLsb = idr ? 0 : a.prevPocLsb;
        int64_t msb = prevMsb;
        // Only the low bits are sent, so a big step back means that they wrapped. With maxLsb 16,
        // 2 after 14 differs by 12, at least 8, so msb grows by 16 and the count is 18. The other
        // branch handles a step back across the wrap.
        if (s.pocLsb < prevLsb && prevLsb - s.pocLsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (s.pocLsb > prevLsb && s.pocLsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        top = msb + s.pocLsb;
        bottom = s.fieldPic ? top : top + s.deltaPocBottom;
        // For this type only reference pictures move the state; others are counted from the last
        // reference.
        if (commit && s.nalRefIdc) {
            a.prevPocMsb = msb;
            a.prevPocLsb = s.pocLsb;
        }
    } else if (a.pocType == 1 || a.pocType == 2) {
        if (idr && s.frameNum != 0) return -1;
        // frame_num also wraps: with maxFrameNum 16, 0 after 15 raises the offset by 16.
        const int64_t offset = idr                           ? 0
                               : a.prevFrameNum > s.frameNum ? a.prevFrameNumOffset + maxFrameNum
                                                             : a.prevFrameNumOffset;
        if (a.pocType == 1) {
            // Zero when the cycle is empty, which also guards the divisions by refFramesInCycle
            // below.
            int64_t abs = a.refFramesInCycle ? offset + s.frameNum : 0;
            if (!s.nalRefIdc && abs > 0) --abs;
            int64_t expected = 0;
            if (abs > 0) {
                int64_t cycleDelta = 0;
                for (int i = 0; i < a.refFramesInCycle; ++i) cycleDelta += a.offsetForRefFrame[i];
                const int64_t cycles = (abs - 1) / a.refFramesInCycle;
                const int inCycle = int((abs - 1) % a.refFramesInCycle);
                // Whole cycles plus the part of the current one. With offsets 2 and 4 and abs 5,
                // there are 2 cycles and inCycle is 0, so expected is 2 * 6 + 2 = 14.
                expected = cycles * cycleDelta;
                for (int i = 0; i <= inCycle; ++i) expected += a.offsetForRefFrame[i];
            }
            if (!s.nalRefIdc) expected += a.offsetForNonRefPic;
            top = expected + s.deltaPoc[0];
            bottom = s.fieldPic ? expected + a.offsetForTopToBottom + s.deltaPoc[0]
                                : top + a.offsetForTopToBottom + s.deltaPoc[1];
        } else {
            // A non-reference picture comes one below the even number: frame number 3 gives 6 for
            // a reference and 5 otherwise.
            top = bottom = idr ? 0 : s.nalRefIdc ? 2 * (offset + s.frameNum) : 2 * (offset + s.frameNum) - 1;
        }
        // Unlike type 0, every committed picture moves the state here, reference or not.
        if (commit) {
            a.prevFrameNumOffset = offset;
            a.prevFrameNum = s.frameNum;
        }
    } else {
        return -1;
    }
    // A frame counts as its earlier field; a single field uses its own value.
    const int64_t poc = !s.fieldPic ? std::min(top, bottom) : s.bottomField ? bottom : top;
    return int(std::clamp<int64_t>(poc, INT32_MIN, INT32_MAX));
}

// Primary picture type of the set of slice types (bits: 1 P, 2 B, 4 I, 8 SP, 16 SI).
int avcPrimaryType(int set)
{
    static const int allowed[8] = {4, 4 | 1, 4 | 1 | 2, 16, 16 | 8, 4 | 16, 4 | 16 | 1 | 8, 31};
    for (int t = 0; t < 8; ++t)
        if ((set & ~allowed[t]) == 0) return t;
    return 0;
}

uint32_t avcUnit(muxStream* s, bufstream* r, void* out)
{
    UnitInput in{r, s->unitRead};
    // The parameter sets, the previous slice and the order count state carry over from one unit to
    // the next.
    muxAvcState& a = s->avcs;
    // Offsets in the unit, -1 while unset: start is its first header NAL unit, sliceStart the
    // picture's first slice.
    int64_t start = -1, sliceStart = -1;
    bool hasSps = false, hasAud = false;
    int type = 0, p = 0, typeSet = 0;
    AvcNal nal;
    int codeLen = 0;
    // First part: parameter sets and the like, up to the first slice of a new picture.
    for (;;) {
        // Input that ends before a slice gives no unit: the result is 0 and the counters do not
        // advance.
        if (!avcNextStart(in, codeLen)) return 0;
        if (!avcLook(in, codeLen, nal)) return 0;
        // Taken before anything is consumed, so it is the offset of the start code itself.
        const int64_t here = int64_t(in.b);
        if (nal.forbidden || nal.type > 18) {
            in.consume(uint32_t(codeLen));
            continue;
        }
        const int t = nal.type;
        bool picture = false;
        if (t == 6 || (t >= 13 && t <= 18)) {
            if (start < 0) start = here;
        } else if (t == 7) {
            // Parameter sets begin a new group, so the next picture is number 0 in it.
            s->gopCounter = 0;
            if (start < 0) start = here;
            hasSps = true;
            avcSequence(a, nal);
        } else if (t == 8) {
            s->gopCounter = 0;
            if (start < 0) start = here;
            avcPicture(a, nal);
        } else if (t == 9) {
            if (start < 0) start = here;
            hasAud = true;
        } else if (t == 10) {
            // End of sequence before any slice: a unit without a picture.
            in.consume(uint32_t(codeLen) + 1);
            muxVideoEntry e{};
            e.size = e.size2 = int32_t(in.b);
            e.flags = int16_t((hasSps ? 1 : 0) | (hasAud ? 0x40 : 0));
            e.pictureCount = s->pictureCount;
            // Without a picture the entry takes the time of the next coded picture, and
            // pictureCount is not advanced.
            e.dts = e.pts = int64_t(s->pictureCount) * s->framePeriod;
            std::memcpy(out, &e, sizeof e);
            return 60;
        } else if (t == 1 || t == 2 || t == 5) {
            const muxAvcSlice sl = avcSlice(a, nal);
            // Must be evaluated before a.prev is replaced below. It also decides the commit, so
            // further slices of one picture do not move the count again.
            const bool fresh = avcNewPicture(a, a.prev, sl);
            const int poc = avcPoc(a, sl, fresh);
            // Field pictures open a unit only on an even count; a field with an odd one is taken
            // as the second half of a frame and passed over here.
            if (fresh && (!sl.fieldPic || (poc & 1) == 0)) {
                if (t == 5) s->gopCounter = 0; // an IDR picture starts a new count
                sliceStart = here;
                // From slice type (P, B, I, SP, SI) to MPEG picture type: 1 is I, 2 is P and 3 is
                // B.
                static const int kCoding[5] = {2, 3, 1, 2, 1};
                type = kCoding[sl.sliceType];
                // The order count goes up by two per frame, so half of it is the picture's place
                // in display order.
                p = poc / 2;
                typeSet = 1 << sl.sliceType;
                picture = true;
            }
            a.prev = sl;
        }
        // Only the start code is consumed; that is enough for the next search not to find it
        // again.
        in.consume(uint32_t(codeLen));
        if (picture) break;
    }
    // Second part: the rest of the picture, up to the next unit's first NAL unit.
    for (;;) {
        // At the end of the input the remaining bytes were consumed by the search, so they count
        // towards this last unit.
        if (!avcNextStart(in, codeLen)) break;
        if (!avcLook(in, codeLen, nal)) break;
        if (nal.forbidden || nal.type > 18) {
            in.consume(uint32_t(codeLen));
            continue;
        }
        const int t = nal.type;
        // These belong to the next picture. Breaking before consuming leaves the position on their
        // start code, where the next call begins.
        if (t == 6 || t == 7 || t == 8 || t == 9 || (t >= 13 && t <= 18)) break;
        if (t == 10 || t == 11) {
            in.consume(uint32_t(codeLen) + 1); // end of sequence or stream closes the unit
            if (t == 10) s->endCodeFlag = 1;
            // The stream is marked ended only when nothing at all follows the end code.
            if (!in.peek(1)) s->ended = true;
            break;
        }
        if (t == 1 || t == 2 || t == 5) {
            const muxAvcSlice sl = avcSlice(a, nal);
            if (avcNewPicture(a, a.prev, sl)) {
                muxAvcState trial = a;
                const int poc = avcPoc(trial, sl, false);
                // Fields counted 8 and 9 stay in one unit: 9 is odd and continues the frame, while
                // 10 would open the next unit.
                if (!sl.fieldPic || (poc & 1) == 0) break; // the next picture
                avcPoc(a, sl, true);                       // the second field of this frame
            }
            typeSet |= 1 << sl.sliceType;
            a.prev = sl;
        }
        in.consume(uint32_t(codeLen));
    }
    static const int kSetBit[5] = {1, 2, 4, 8, 16}; // P, B, I, SP, SI
    int set = 0;
    for (int i = 0; i < 5; ++i)
        if (typeSet & (1 << i)) set |= kSetBit[i];
    const int c = s->pictureCount, g = s->gopCounter;
    // c - g is the coded number of the group's first picture, and p is the place within the group:
    // c = 12, g = 2, p = 4 gives 14.
    const int d = p - g + c;
    const int64_t P = s->framePeriod;
    muxVideoEntry e{};
    e.size = e.size2 = int32_t(in.b);
    e.type = int16_t(type);
    e.flags = int16_t((hasSps ? 1 : 0) | (hasAud ? 0x40 : 0));
    e.offset1 = int16_t(avcPrimaryType(set));
    // The length of the headers in front of the first slice, 0 when the unit has none.
    e.offset2 = int16_t(start >= 0 ? sliceStart - start : 0);
    e.displayIndex = d;
    e.pictureCount = c;
    e.temporalReference = p;
    e.repeatFirstField = 0;
    e.dts = int64_t(c) * P;
    // Presentation is delayed by the pictures held back, at least one, to leave time for decoding:
    // with a reorder of 1, picture 0 is decoded at 0 and shown at one period.
    e.pts = int64_t(d + std::max(a.reorder, 1)) * P;
    e.timeOrigin = g == 0 ? int32_t(int64_t(p) * P) : 0;
    lowerReorder(s, e.pts);
    // Advanced only after the entry is filled in, since its index and times use the values from
    // before this picture.
    ++s->gopCounter;
    ++s->pictureCount;
    std::memcpy(out, &e, sizeof e);
    return 60;
}

} // namespace

// Unit times of an MPEG video picture, with or without pulldown timing.
void muxVideoTimes(const muxStream* s, int c, int d, int t, int g, int64_t& dts, int64_t& pts, int32_t& origin)
{
    const int64_t P = s->framePeriod;
    const int mode = s->pulldown;
    // Mode 3 is timed plainly because its cadence is still unknown; mux_analyse_video_unit
    // replaces it at the first repeated field.
    if (mode == 0 || mode == 3) {
        dts = int64_t(c) * P;
        pts = int64_t(d + 1) * P;
        origin = g == 0 ? int32_t(int64_t(t) * P) : 0;
        return;
    }
    // In these modes the first picture of each displayed pair is the long one, in the others the
    // second.
    const bool second = mode == 2 || mode == 5;
    int64_t A, B, H;
    if (s->progressive) {
        // Two pictures together last A + B, in the ratio 2 to 3; H is the extra part of the long
        // one, so B - H equals A.
        A = 2 * P;
        B = 3 * P;
        H = P;
    } else {
        A = P;
        B = P + P / 2;
        H = P / 2;
    }
    dts = (A + B) * (c / 2);
    if (c & 1) dts += second ? A : B;
    // Takes off the extra part so that decode time c equals the presentation time of display index
    // c - 1. For c = 2 that is A + B - H = 2A.
    if (!second && c != 0) dts -= H;
    pts = (A + B) * (d / 2) + A;
    if (d & 1) pts += second ? B : A;
    origin = 0;
    if (g == 0) {
        // The same cadence applied to the place within the group, without the delay of A that pts
        // has.
        int64_t o = (A + B) * (t / 2);
        if (t & 1) o += second ? B : A;
        origin = int32_t(o);
    }
}

extern "C" {

uint32_t mux_analyse_video_unit(bufstream* r, void* out, uint32_t count)
{
    muxStream* s = streamOf(r);
    if (s->avc) return mux_analyse_avc_unit(r, out, count);
    UnitInput in{r, s->unitRead};
    muxVideoEntry e{};
    int64_t start = -1, picStart = -1;
    bool hasSeq = false, hasGop = false;
    int tr = 0, type = 0, rff = 0, tff = 0;
    // All ones, so that no start code can match before four real bytes have been read.
    uint32_t w = 0xFFFFFFFF;
    bool picture = false;
    while (!picture) {
        uint8_t v;
        if (!in.get(v)) return 0;
        w = (w << 8) | v;
        if ((w >> 8) != 1) continue;
        switch (v) {
            case 0xB5: {
                s->mpeg2 = true;
                uint8_t x[2];
                if (!in.get(x, 2)) return 0;
                if ((x[0] >> 4) == 1 && (x[1] & 0x08)) s->progressive = true;
                // The two bytes just read never went through w, so its history is broken and has
                // to restart.
                w = 0xFFFFFFFF;
                break;
            }
            case 0xB3:
                // The code has already been consumed, hence the - 4. A sequence header sets start
                // even if it was set before, while the other headers only fill it in when unset.
                start = int64_t(in.b) - 4;
                hasSeq = true;
                break;
            case 0xB8:
                s->gopCounter = 0;
                if (start < 0) start = int64_t(in.b) - 4;
                hasGop = true;
                break;
            case 0xB7:
                if (start < 0) start = int64_t(in.b) - 4;
                s->endCodeFlag = 1;
                // Fewer than four bytes cannot hold another start code, so the stream is over.
                if (!in.peek(4)) s->ended = true;
                // A unit of headers and the end code only: no picture, no times.
                e.size = e.size2 = int32_t(in.b);
                e.flags = int16_t((hasSeq ? 1 : 0) | (hasGop ? 2 : 0));
                e.pictureCount = s->pictureCount;
                e.dts = e.pts = int64_t(s->pictureCount) * s->framePeriod;
                std::memcpy(out, &e, sizeof e);
                return 60;
            case 0x00: {
                picStart = int64_t(in.b) - 4;
                uint8_t x[2];
                if (!in.get(x, 2)) return 0;
                // Ten bits of temporal reference, then three of picture type: 01 50 gives
                // reference 5 and type 2, a P picture.
                tr = (x[0] << 2) | (x[1] >> 6);
                type = (x[1] >> 3) & 7;
                if (s->mpeg2) {
                    if (!in.scanTo([](uint8_t c) { return c == 0xB5; })) return 0;
                    uint8_t ext[5];
                    // scanTo stops on the start code, so its four bytes are skipped to reach the
                    // extension's data.
                    if (!in.skip(4) || !in.get(ext, 5)) return 0;
                    if ((ext[0] >> 4) != 8) {
                        s->mux->err_printf("M020:Invalid MPEG2 Video stream, no picture coding extension present");
                        return 0;
                    }
                    rff = (ext[3] >> 1) & 1;
                    tff = (ext[3] >> 7) & 1;
                }
                picture = true;
                break;
            }
            default:
                break;
        }
    }
    const int c = s->pictureCount;
    const int g = s->gopCounter;
    const int d = tr - g + c;
    // Runs once per stream, as it replaces mode 3. Interlaced material picks the mode by whether
    // the long picture has an even display index; progressive material goes by the top-field-first
    // flag.
    if (s->pulldown == 3 && rff) {
        if (s->progressive)
            s->pulldown = tff ? 5 : 4;
        else
            s->pulldown = (d % 2 == 0) ? 2 : 1;
    }
    const int64_t u = start >= 0 ? start : picStart;
    // SVCD: where the scan information of an I picture lies, or where it must go.
    if (s->mux->set.svcd_offsets && type == 1) {
        if (in.scanTo([](uint8_t c) { return c == 0xB2 || c == 0x01; })) {
            const uint8_t* p = in.peek(6);
            const int64_t dist = int64_t(in.b) - u;
            int64_t field = 0;
            // p can be null close to the end of the input, in which case the distance is stored as
            // negative.
            if (p && p[3] == 0xB2 && (p[4] == 0x10 || p[5] == 0x0E))
                field = dist;
            else
                field = -dist;
            // A distance that does not fit the 16-bit field leaves offset1 at 0.
            if (field >= -32768 && field <= 32767) e.offset1 = int16_t(field);
        }
    }
    // Unit end: before the next unit's first header, or after a sequence end code.
    if (in.scanTo([](uint8_t c) { return c == 0xB3 || c == 0xB8 || c == 0x00 || c == 0xB7; })) {
        // The peek cannot fail, because scanTo has just seen these four bytes. An end code is
        // consumed into this unit; any other header is left for the next call.
        if (in.peek(4)[3] == 0xB7) {
            in.consume(4);
            s->endCodeFlag = 1;
            if (!in.peek(4)) {
                // A tail too short for a start code is drained, so that it counts in the size
                // taken below.
                uint8_t v;
                while (in.get(v)) {
                }
                s->ended = true;
            }
        }
    }
    if (s->ss.flags & MUX_INPUT_OWN_TIMES) s->endCodeFlag = 1;
    e.size = e.size2 = int32_t(in.b);
    e.type = int16_t(type);
    e.flags = int16_t((hasSeq ? 1 : 0) | (hasGop ? 2 : 0));
    e.offset2 = int16_t(start >= 0 ? picStart - u : 0);
    e.displayIndex = d;
    e.pictureCount = c;
    e.temporalReference = tr;
    e.repeatFirstField = rff;
    muxVideoTimes(s, c, d, tr, g, e.dts, e.pts, e.timeOrigin);
    lowerReorder(s, e.pts);
    if (s->ss.flags & MUX_INPUT_OWN_TIMES) {
        // With its own times each unit is a group of its own, and the count advances by the
        // periods the unit covers instead of by one.
        s->gopCounter = 0;
        s->pictureCount += s->ss.frame_periods;
    } else {
        ++s->gopCounter;
        ++s->pictureCount;
    }
    std::memcpy(out, &e, sizeof e);
    return 60;
}

uint32_t mux_analyse_avc_unit(bufstream* r, void* out, uint32_t) { return avcUnit(streamOf(r), r, out); }

uint32_t mux_analyse_audio_unit(bufstream* r, void* out, uint32_t)
{
    muxStream* s = streamOf(r);
    UnitInput in{r, s->unitRead};
    uint8_t h[6];
    if (!in.get(h, 2)) return 0;
    int F = 0;
    switch (s->audioKind) {
        case 4:
            // The size is fixed for this kind and the two bytes read are not checked.
            F = s->frameSize[0];
            break;
        case 5: {
            if (!s->swapped ? (h[0] != 0x0B || h[1] != 0x77) : (h[0] != 0x77 || h[1] != 0x0B)) return 0;
            if (!in.get(h + 2, 4)) return 0;
            // In a swapped stream the bytes of each pair change places, so byte 4 is found at
            // index 5.
            const uint8_t code = s->swapped ? h[5] : h[4];
            // At the rate with code 1 frames come in two lengths, and the low bit of the size code
            // tells which one this is.
            F = (s->srCode == 1 && (code & 1)) ? s->frameSize[1] : s->frameSize[0];
            break;
        }
        case 1:
        case 2:
        case 3: {
            if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return 0;
            const int layerBits = (h[1] >> 1) & 3;
            // Layer bits of 0 with the ID bit clear mean an ADTS frame, which states its own
            // length.
            if (layerBits == 0 && !(h[1] & 0x08)) {
                if (!in.get(h + 2, 4)) return 0;
                // A 13-bit length spread over three bytes: 0, 0x2E and 0x60 give 368 + 3 = 371,
                // header included.
                F = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
                break;
            }
            // The layer is coded backwards, so bits 3, 2, 1 stand for layers 1, 2, 3.
            if (layerBits == 0 || (4 - layerBits) != s->audioKind) {
                // A frame of another layer (or a reserved one) inside the stream.
                s->unitError = 1;
                return 0;
            }
            if (!in.get(h[2])) return 0;
            // The padding bit selects the longer of the two frame sizes.
            F = (h[2] & 0x02) ? s->frameSize[1] : s->frameSize[0];
            break;
        }
        case 7:
            if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0 || ((h[1] >> 1) & 3) != 0 || (h[1] & 0x08)) return 0;
            if (!in.get(h + 2, 4)) return 0;
            F = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
            break;
        default:
            return 0;
    }
    // Also protects the subtraction below, which is unsigned and would turn a too small F into a
    // huge skip.
    if (F < int(in.b)) {
        // A frame shorter than its own header: the input is broken.
        s->unitError = 1;
        return 0;
    }
    if (!in.skip(uint32_t(F) - in.b)) return 0;
    muxAudioEntry e{};
    // Multiplied from the unit count instead of added up, so rounding does not build up over a
    // long stream. It is rounded up to a whole tick.
    const long double t = (long double)s->unitCounter * (long double)s->unitDuration;
    e.pts = int64_t(std::ceil(t));
    ++s->unitCounter;
    e.size = e.size2 = F;
    std::memcpy(out, &e, sizeof e);
    return 16;
}

uint32_t mux_analyse_subpic_unit(bufstream* r, void* out, uint32_t)
{
    muxStream* s = streamOf(r);
    UnitInput in{r, s->unitRead};
    muxAudioEntry e{};
    if (s->ss.flags & MUX_INPUT_UNIT_FILE) {
        uint8_t t[8];
        if (!in.get(t, 8)) {
            s->ended = true;
            return 0;
        }
        int64_t v = 0;
        // The time is stored big-endian, most significant byte first.
        for (int i = 0; i < 8; ++i) v = (v << 8) | t[i];
        e.pts = v;
    } else {
        // Without stored times the units are spaced evenly, the first one a full duration after
        // zero.
        e.pts = int64_t(s->unitCounter + 1) * int64_t(s->unitDuration);
    }
    const uint32_t headerBytes = in.b;
    uint8_t z[2];
    if (!in.get(z, 2)) {
        s->ended = true;
        return 0;
    }
    ++s->unitCounter;
    // The size counts its own two bytes, so the smallest valid value is 2 and S - 2 bytes remain
    // to skip.
    const int S = (z[0] << 8) | z[1];
    if (S < 2) {
        s->unitError = 1;
        return 0;
    }
    if (!in.skip(uint32_t(S - 2))) return 0;
    // The 8-byte time of a unit file is not part of the unit the data reader delivers.
    (void)headerBytes;
    e.size = e.size2 = S;
    std::memcpy(out, &e, sizeof e);
    return 16;
}

} // extern "C"
