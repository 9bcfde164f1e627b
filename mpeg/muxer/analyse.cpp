// Unit analysers of file-fed inputs: each call consumes one access unit from the
// unit reader and answers with its unit entry, times included.
#include "muxer_internal.h"

#include <cmath>
#include <cstring>

namespace {

// The unit reader as the analysers see it: its own read (saved before the
// analyser took the slot), its look-ahead, and the count of bytes consumed.
struct UnitInput {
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
        for (uint32_t i = 0; i < n; ++i)
            if (!get(v[i])) return false;
        return true;
    }
    const uint8_t* peek(uint32_t n) { return r->request(r, n); }
    bool skip(uint32_t n)
    {
        uint8_t scratch[4];
        while (n) {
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
                if (p[i + 2] > 1) {
                    i += 2;
                    continue;
                }
                if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && stop(p[i + 3])) break;
            }
            if (i + 4 <= avail) {
                if (i) consume(i);
                return true;
            }
            consume(avail - 3);
        }
    }
    void consume(uint32_t n)
    {
        r->commit(r, n);
        b += n;
    }
};

muxStream* streamOf(bufstream* r) { return static_cast<muxStream*>(r->noticeOwner); }

void lowerReorder(muxStream* s, int64_t pts)
{
    mpegMuxer* m = s->mux;
    if (!m->haveReorder || pts < m->videoReorder) {
        m->videoReorder = pts;
        m->haveReorder = true;
    }
}

} // namespace

// Unit times of an MPEG video picture, with or without pulldown timing.
void muxVideoTimes(const muxStream* s, int c, int d, int t, int g, int64_t& dts, int64_t& pts, int32_t& origin)
{
    const int64_t P = s->framePeriod;
    const int mode = s->pulldown;
    if (mode == 0 || mode == 3) {
        dts = int64_t(c) * P;
        pts = int64_t(d + 1) * P;
        origin = g == 0 ? int32_t(int64_t(t) * P) : 0;
        return;
    }
    const bool second = mode == 2 || mode == 5;
    int64_t A, B, H;
    if (s->progressive) {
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
    if (!second && c != 0) dts -= H;
    pts = (A + B) * (d / 2) + A;
    if (d & 1) pts += second ? B : A;
    origin = 0;
    if (g == 0) {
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
                w = 0xFFFFFFFF;
                break;
            }
            case 0xB3:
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
                tr = (x[0] << 2) | (x[1] >> 6);
                type = (x[1] >> 3) & 7;
                if (s->mpeg2) {
                    if (!in.scanTo([](uint8_t c) { return c == 0xB5; })) return 0;
                    uint8_t ext[5];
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
            if (p && p[3] == 0xB2 && (p[4] == 0x10 || p[5] == 0x0E))
                field = dist;
            else
                field = -dist;
            if (field >= -32768 && field <= 32767) e.offset1 = int16_t(field);
        }
    }
    // Unit end: before the next unit's first header, or after a sequence end code.
    if (in.scanTo([](uint8_t c) { return c == 0xB3 || c == 0xB8 || c == 0x00 || c == 0xB7; })) {
        if (in.peek(4)[3] == 0xB7) {
            in.consume(4);
            s->endCodeFlag = 1;
            if (!in.peek(4)) {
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
        s->gopCounter = 0;
        s->pictureCount += s->ss.frame_periods;
    } else {
        ++s->gopCounter;
        ++s->pictureCount;
    }
    std::memcpy(out, &e, sizeof e);
    return 60;
}

uint32_t mux_analyse_avc_unit(bufstream*, void*, uint32_t)
{
    // AVC inputs are refused by the header analysis; nothing reaches here.
    return 0;
}

uint32_t mux_analyse_audio_unit(bufstream* r, void* out, uint32_t)
{
    muxStream* s = streamOf(r);
    UnitInput in{r, s->unitRead};
    uint8_t h[6];
    if (!in.get(h, 2)) return 0;
    int F = 0;
    switch (s->audioKind) {
        case 4:
            F = s->frameSize[0];
            break;
        case 5: {
            if (!s->swapped ? (h[0] != 0x0B || h[1] != 0x77) : (h[0] != 0x77 || h[1] != 0x0B)) return 0;
            if (!in.get(h + 2, 4)) return 0;
            const uint8_t code = s->swapped ? h[5] : h[4];
            F = (s->srCode == 1 && (code & 1)) ? s->frameSize[1] : s->frameSize[0];
            break;
        }
        case 1:
        case 2:
        case 3: {
            if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return 0;
            const int layerBits = (h[1] >> 1) & 3;
            if (layerBits == 0 && !(h[1] & 0x08)) {
                if (!in.get(h + 2, 4)) return 0;
                F = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
                break;
            }
            if (layerBits == 0 || (4 - layerBits) != s->audioKind) {
                // A frame of another layer (or a reserved one) inside the stream.
                s->unitError = 1;
                return 0;
            }
            if (!in.get(h[2])) return 0;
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
    if (F < int(in.b)) {
        // A frame shorter than its own header: the input is broken.
        s->unitError = 1;
        return 0;
    }
    if (!in.skip(uint32_t(F) - in.b)) return 0;
    muxAudioEntry e{};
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
        for (int i = 0; i < 8; ++i) v = (v << 8) | t[i];
        e.pts = v;
    } else {
        e.pts = int64_t(s->unitCounter + 1) * int64_t(s->unitDuration);
    }
    const uint32_t headerBytes = in.b;
    uint8_t z[2];
    if (!in.get(z, 2)) {
        s->ended = true;
        return 0;
    }
    ++s->unitCounter;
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
