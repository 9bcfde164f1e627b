// HDV HD2: the hold step that lets an anchor picture leave with the B pictures
// that follow it, the AUX-V and AUX-A records it queues for every released
// group, and the auxiliary packets (PIDs 0x811 and 0x815) written from them.
#include "muxer_internal.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr int kAuxVPid = 0x811;
constexpr int kAuxAPid = 0x815;

uint8_t bcd(int64_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

// A 33-bit 90 kHz time: 32 bits least significant byte first, then bit 32.
void putPts(uint8_t* p, uint64_t pts)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(pts >> (8 * i));
    p[4] = uint8_t((pts >> 32) & 1);
}

void put24(uint8_t* p, int64_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

int queueUnit(muxStream* s, const muxVideoEntry& e)
{
    bufstream* w = &s->queue->writer;
    return w->copy(w, const_cast<muxVideoEntry*>(&e), 60) == 60 ? 0 : -1;
}

// The video's first time in 1/300 s (25 Hz) or 1/300.3 s units.
int64_t videoBase(const muxStream* v)
{
    if (!v) return 0;
    return v->frameRateCode == 3 ? muxCeil(v->startTime / 90000.0) : muxCeil(v->startTime / 90090.0);
}

int writeAux(mpegMuxer* m, const uint8_t* body, int n, int pid, uint8_t& counter, const char* message)
{
    uint8_t* pk = m->pack;
    const int hl = mux_write_ts_packet(m, pk, 1, 0, pid, counter, n, -1);
    counter = uint8_t((counter + 1) & 15);
    std::memcpy(pk + hl, body, size_t(n));
    if (mux_write_out(m, pk, 188)) {
        m->err_printf("%s", message);
        return 16;
    }
    return 0;
}

} // namespace

extern "C" {

int mux_hd2_picture(mpegMuxer* m, muxStream* s, int32_t vbvDelay)
{
    if (vbvDelay == 0xFFFF) {
        m->err_printf("Illegal fixed vbv_delay for HDV HD2!");
        return -1;
    }
    s->hd2VbvDelay = vbvDelay;
    return 0;
}

int mux_hd2_hold(mpegMuxer* m, muxStream* s, muxVideoEntry* e)
{
    e->vbvDelay = s->hd2VbvDelay;
    int32_t words[15];
    if (s->hd2Held > 0 && e->type != 3) {
        // An anchor releases the group held before it, a step after each entry.
        const int n = s->hd2Held;
        s->hd2Held = 0;
        for (int i = 0; i < n; ++i) {
            muxVideoEntry held;
            if (!mux_hd2_unit_get(m, &s->hd2Hold, words)) return -1;
            std::memcpy(&held, words, 60);
            held.held = uint8_t(n);
            if (i == 0) {
                ++s->hd2AuxVCounter;
                const uint64_t t = uint64_t(held.dts);
                const int32_t record[8] = {
                    int32_t(uint32_t(t)),     int32_t(uint32_t(t >> 32)), held.vbvDelay, held.offset2, held.type, n,
                    m->hd2FirstGroup ? 1 : 0, s->hd2AuxVCounter};
                m->hd2FirstGroup = false;
                if (mux_hd2_aux_v_put(m, &s->hd2AuxV, record)) return -1;
                if (m->audioCount) {
                    const int32_t aux[2] = {n, s->hd2AuxVCounter};
                    if (mux_hd2_aux_a_put(m, &m->audio[0]->hd2AuxA, aux)) return -1;
                }
            }
            if (queueUnit(s, held)) return -1;
            if (mpegOutMux(m) == 16) m->failed = true;
        }
    }
    std::memcpy(words, e, 60);
    if (mux_hd2_unit_put(m, &s->hd2Hold, words)) return -1;
    ++s->hd2Held;
    return 0;
}

void mux_hd2_flush(mpegMuxer* m)
{
    if (m->set.mplex_type != 19 || !m->encoderFed || !m->videoCount) return;
    muxStream* s = m->video[0];
    const int n = s->hd2Held;
    int32_t words[15];
    for (int i = 0; i < n && mux_hd2_unit_get(m, &s->hd2Hold, words); ++i) {
        muxVideoEntry e;
        std::memcpy(&e, words, 60);
        e.held = uint8_t(n);
        if (queueUnit(s, e)) break;
        s->dataEnded = false; // the input ran dry while these were held
    }
    s->hd2Held = 0;
}

void mux_hd2_release(mpegMuxer* m, muxStream* s)
{
    std::lock_guard<std::mutex> g(m->hd2Lock);
    mux_queue_free(m, &s->hd2Hold);
    mux_queue_free(m, &s->hd2AuxV);
    mux_queue_free(m, &s->hd2AuxA);
    s->hd2Held = 0;
}

int output_audio_ts(mpegMuxer* m, muxStream* a)
{
    // The lists lock themselves: the encoder's thread only adds records, so one
    // counted here is still there to take.
    if (!a || mux_hd2_aux_a_count(m, &a->hd2AuxA) == 0) return 0;
    const int64_t T = a->startOffset + a->hd2AuxTime;
    const int64_t start = m->videoCount ? m->video[0]->startOffset : 0;
    if (T - start - muxCeil(25 * m->packDuration) - 27000 > m->iclock) return 0;
    if (!mux_hd2_aux_a_get(m, &a->hd2AuxA, a->hd2Record)) {
        m->err_printf("output_audio_ts hd2 audio MISSING AUX_A_INFO");
        return 0;
    }
    return mux_write_hd2_aux_a(m, a, m->videoCount ? m->video[0] : nullptr) ? 16 : 1;
}

int mux_write_hd2_aux_a(mpegMuxer* m, muxStream* a, muxStream* v)
{
    const int64_t k = a->hd2Record[0];
    const int64_t period = v ? v->framePeriod : 0;
    const double D = a->unitDuration;
    const int64_t frames = D > 0 ? muxCeil((double(k * period) - double(a->hd2Remainder)) / D) : 0;
    a->hd2Frames = int(frames & 0xFF);
    const int64_t T = a->startOffset + a->hd2AuxTime;
    const int64_t N = videoBase(v) + (v && v->frameRateCode == 3 ? 12 : 10) * a->hd2VideoFrames;
    uint8_t body[23] = {0, 0, 1, 0xBF, 0x00, 0x11, 0x40, 0x0F};
    put24(body + 8, N);
    body[11] = uint8_t(a->hd2Frames);
    putPts(body + 12, uint64_t(T < 0 ? 0 : T) / 300);
    body[19] = 0xE1;
    body[20] = 0x20;
    body[21] = 0x00;
    body[22] = a->hd2AuxASent ? 0x20 : 0x00;
    if (writeAux(m, body, 23, kAuxAPid, m->ts.ccAuxA, "M031:Unable to write a HD2_AUX_A pack to program file"))
        return 16;
    const int64_t d = muxCeil(double(a->hd2Frames) * D);
    a->hd2Remainder = d + a->hd2Remainder - k * period;
    a->hd2AuxTime += d;
    a->hd2FrameTotal += a->hd2Frames;
    a->hd2VideoFrames += k;
    a->hd2AuxASent = true;
    return 0;
}

int mux_send_hd2_aux_v(mpegMuxer* m, muxStream* v)
{
    if (!v) return 0;
    int32_t record[8];
    if (!mux_hd2_aux_v_due(m, &v->hd2AuxV, v, m->iclock) || !mux_hd2_aux_v_get(m, &v->hd2AuxV, record)) return 0;
    int64_t t;
    std::memcpy(&t, record, 8);
    t += v->startOffset;
    std::memcpy(record, &t, 8);
    if (mux_write_hd2_aux_v(m, v, record)) return 16;
    v->hd2AuxVBytes += record[3];
    return 1;
}

int mux_write_hd2_aux_v(mpegMuxer* m, muxStream* v, const int32_t* r)
{
    int64_t time;
    std::memcpy(&time, r, 8);
    const int32_t vbv = r[2], size = r[3], mode = r[4], F = r[5], flag = r[6];
    const int frc = v->frameRateCode;
    const uint64_t pts = uint64_t(time < 0 ? 0 : time) / 300;
    const int64_t N = frc == 3 ? muxCeil(double(pts) / 300.0) : muxCeil(double(pts) / 300.3);
    uint8_t body[65] = {0, 0, 1, 0xBF, 0x00, 0x3B};
    uint8_t* b = body + 6;
    b[0] = 0x44;
    b[1] = 0x39;
    put24(b + 2, N);
    b[5] = uint8_t(F);
    b[6] = mode == 1 ? 0x01 : 0x03;
    b[7] = uint8_t(vbv >> 8);
    b[8] = uint8_t(vbv);
    b[9] = uint8_t(muxCeil((double(size) + 4) * 0.0288));
    putPts(b + 10, pts);
    b[15] = uint8_t(0x40 + frc);
    const uint8_t fixed1[5] = {0x00, 0xA0, 0x05, 0x38, 0x04};
    std::memcpy(b + 16, fixed1, 5);
    b[21] = uint8_t(0x30 + frc);
    const uint8_t fixed2[7] = {0x24, 0xF4, 0x00, 0xC0, 0x01, 0x46, 0x04};
    std::memcpy(b + 22, fixed2, 7);
    b[29] = frc == 4 ? 0x7B : 0x63;
    b[30] = 0x01;
    // Time code of the picture since the video's start.
    const int64_t c = std::max<int64_t>(0, (N - videoBase(v)) / (frc == 3 ? 12 : 10));
    const int64_t f = frc == 3 ? 25 : 30;
    b[31] = uint8_t(bcd(c % f) | (frc == 3 ? 0xC0 : 0x80));
    b[32] = uint8_t(bcd(c / f % 60) | 0x80);
    b[33] = uint8_t(bcd(c / (60 * f) % 60) | 0x80);
    b[34] = uint8_t(bcd(c / (3600 * f)) | 0xC0);
    std::memset(b + 35, 0xFF, 8);
    b[43] = flag ? 0x10 : 0x30;
    std::memset(b + 44, 0xFF, 15);
    return writeAux(m, body, 65, kAuxVPid, m->ts.ccAuxV, "M031:Unable to write a HD2_AUX_V pack to program file");
}

} // extern "C"
