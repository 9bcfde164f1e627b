// Layer I/II frame coding: subband analysis, scale factors, bit allocation,
// quantisation, CRC and the frame's bit stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "audenc_internal.h"
#include "cpufeatures.h"

namespace audenc {

namespace {

constexpr int kJsBound[4] = {4, 8, 12, 16};
constexpr int kScfSent[4] = {3, 2, 1, 2};

// MSB-first bit packer over the object's frame buffer.
struct BitPacker {
    uint8_t* buf;
    int cap;
    int pos = 0;      // whole bytes
    uint64_t acc = 0; // pending bits, newest lowest
    int fill = 0;     // bits in acc

    void put(uint32_t value, int n)
    {
        if (n <= 0) {
            return;
        }
        value &= (n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1);
        // fill stays below 32 between calls, so 32 + 32 bits fit the accumulator
        acc = (acc << n) | value;
        fill += n;
        if (fill >= 32) {
            fill -= 32;
            const uint32_t word = uint32_t(acc >> fill);
            if (pos + 4 <= cap) {
                const uint32_t be = __builtin_bswap32(word);
                std::memcpy(buf + pos, &be, 4);
                pos += 4;
            } else {
                for (int k = 3; k >= 0 && pos < cap; --k) {
                    buf[pos++] = uint8_t(word >> (8 * k));
                }
            }
            acc &= (uint64_t(1) << fill) - 1;
        }
    }
    // Writes out the whole bytes held back, leaving fewer than 8 bits.
    void flush()
    {
        while (fill >= 8) {
            fill -= 8;
            if (pos < cap) {
                buf[pos++] = uint8_t(acc >> fill);
            }
        }
        acc &= (uint64_t(1) << fill) - 1;
    }
    int bits() const { return pos * 8 + fill; }
};

struct Crc16 {
    uint32_t crc = 0xFFFF;
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            uint32_t bit = (value >> i) & 1;
            uint32_t msb = (crc >> 15) & 1;
            crc = (crc << 1) & 0xFFFF;
            if (msb ^ bit) {
                crc ^= 0x8005;
            }
        }
    }
};

// out[i] = sum_m a[m] cos((2i+1) m pi / 2N), by even/odd splitting.
template <int N>
struct Dct3 {
    static const double* inv2cos()
    {
        static const auto table = [] {
            struct T {
                double v[N / 2];
            } t{};
            for (int i = 0; i < N / 2; ++i) {
                t.v[i] = 0.5 / std::cos((2 * i + 1) * M_PI / (2.0 * N));
            }
            return t;
        }();
        return table.v;
    }
    static void run(const double* a, double* out)
    {
        double ev[N / 2], od[N / 2], e[N / 2], o[N / 2];
        for (int p = 0; p < N / 2; ++p) {
            ev[p] = a[2 * p];
            od[p] = a[2 * p + 1] + (p ? a[2 * p - 1] : 0.0);
        }
        Dct3<N / 2>::run(ev, e);
        Dct3<N / 2>::run(od, o);
        const double* k = inv2cos();
        for (int i = 0; i < N / 2; ++i) {
            double t = o[i] * k[i];
            out[i] = e[i] + t;
            out[N - 1 - i] = e[i] - t;
        }
    }
};
template <>
struct Dct3<1> {
    static void run(const double* a, double* out) { out[0] = a[0]; }
};

} // namespace

// The largest index j <= 62 whose scale factor is not below mag (0 when none is).
int scaleIndexSearch(double mag)
{
    if (kScalefactor[62] >= mag) {
        return 62;
    }
    int lo = 0, hi = 62; // kScalefactor[hi] < mag
    if (kScalefactor[0] < mag) {
        return 0;
    }
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (kScalefactor[mid] >= mag) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The same by the binary exponent: a magnitude's index is at most that of the power of two
// below it, and the scale factors step by a third of an octave, so a few steps down find it.
int scaleIndex(double mag)
{
    static const auto byExponent = [] {
        struct T {
            int8_t v[2048];
        } t{};
        for (int e = 0; e < 2048; ++e) {
            t.v[e] = int8_t(scaleIndexSearch(e == 0 ? 0.0 : std::ldexp(1.0, e - 1023)));
        }
        return t;
    }();
    uint64_t bits;
    std::memcpy(&bits, &mag, sizeof bits);
    // At most four steps (three double the scale factor, and the table's rounding adds one at
    // 2^-17; the top of every binade checked), counted without branches: the scale factors fall
    // as the index grows, so those below mag among j .. j - 3 are the steps that the walk down,
    // which stops at index 0, would take.
    const int j = byExponent.v[(bits >> 52) & 2047];
    const int k1 = std::max(j - 1, 0), k2 = std::max(j - 2, 0), k3 = std::max(j - 3, 0);
    return j - int(j >= 1 && kScalefactor[j] < mag) - int(j >= 2 && kScalefactor[k1] < mag) -
           int(j >= 3 && kScalefactor[k2] < mag) - int(j >= 4 && kScalefactor[k3] < mag);
}

namespace {

int diffClass(int d)
{
    if (d <= -3) return 0;
    if (d < 0) return 1;
    if (d == 0) return 2;
    if (d <= 2) return 3;
    return 4;
}

} // namespace

int fsIndexOf(int rate)
{
    switch (rate) {
        case 44100:
            return 0;
        case 48000:
            return 1;
        case 32000:
            return 2;
        default:
            return -1;
    }
}

int bitrateKbps(int layer, int code)
{
    static const int l1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    static const int l2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    if (code < 1 || code > 14) {
        return 0;
    }
    return layer == 1 ? l1[code] : l2[code];
}

int chooseAllocTable(int kbps, int channels, int rate)
{
    int r = kbps / std::max(channels, 1);
    int f = rate / 1000;
    if ((f == 48 && r >= 56) || (r >= 56 && r <= 80)) return 0;
    if (f != 48 && r >= 96) return 1;
    if (f != 32 && r <= 48) return 2;
    return 3;
}

void fastMatrix(const double y[64], double s[32])
{
    double a[32];
    a[0] = y[16];
    for (int m = 1; m <= 16; ++m) {
        a[m] = y[16 + m] + y[16 - m];
    }
    for (int m = 17; m < 32; ++m) {
        a[m] = y[16 + m] - y[80 - m];
    }
    Dct3<32>::run(a, s);
}

void analyse32(audenc_object* e, int ch, const int16_t* in, double out[32])
{
    CoderState& c = e->coder;
    int pos = c.historyPos[ch] + 32;
    if (pos + 512 > kHistoryLen) {
        std::memmove(c.history[ch], c.history[ch] + pos, 480 * sizeof(double));
        pos = 0;
    }
    c.historyPos[ch] = pos;
    const double* h = c.history[ch] + pos;
    for (int i = 0; i < 32; ++i) {
        c.history[ch][pos + 480 + i] = in[i];
    }
    // X[i] = h[511 - i] (X[0] newest); Y[k] = sum_j C[k + 64j] X[k + 64j], summed in that
    // order over contiguous history runs: yr[t] = Y[63 - t] takes h[448 - 64j + t].
    // Two lanes of t a step, the sum kept in a register from +0 as the scalar form does.
    const double* w = c.windowRev;
    double y[64];
    if (e->wide) {
        analysisWindowWide(w, h, y);
        fastMatrix(y, out);
        return;
    }
    for (int t = 0; t < 64; t += 2) {
        __m128d acc = _mm_setzero_pd();
        for (int j = 0; j < 8; ++j) {
            const int at = 448 - 64 * j + t;
            acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(w + at), _mm_loadu_pd(h + at)));
        }
        // y[k] = yr[63 - k]
        _mm_storeu_pd(y + 62 - t, _mm_shuffle_pd(acc, acc, 1));
    }
    fastMatrix(y, out);
}

void analyseSlots(audenc_object* e, int ch, const int16_t* in, int count, double (*out)[32])
{
    if (!e->wide || count % 4) {
        for (int s = 0; s < count; ++s) {
            analyse32(e, ch, in + 32 * s, out[s]);
        }
        return;
    }
    static const double* const factors[6] = {
        nullptr, Dct3<2>::inv2cos(), Dct3<4>::inv2cos(), Dct3<8>::inv2cos(), Dct3<16>::inv2cos(), Dct3<32>::inv2cos()};
    CoderState& c = e->coder;
    double* h = c.history[ch];
    int pos = c.historyPos[ch]; // start of the last window; slot s starts at pos + 32 (s + 1)
    if (pos + 32 * count + 512 > kHistoryLen) {
        std::memmove(h, h + pos + 32, 480 * sizeof(double));
        pos = -32;
    }
    for (int i = 0; i < 32 * count; ++i) {
        h[pos + 512 + i] = in[i];
    }
    for (int s = 0; s < count; s += 4) {
        analysisSlotsWide(c.windowRev, h + pos + 32 * (s + 1), factors, out + s);
    }
    c.historyPos[ch] = pos + 32 * count;
}

// Outside the AVX file: this runs on every processor.
bool wideAvailable()
{
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}

bool fusedAvailable()
{
    static const bool fused = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return fused;
}

Forms formsFor(uint32_t word)
{
    const bool simd = (word & VM_CPU_SSE2) != 0;
    return {simd && wideAvailable(), simd && fusedAvailable()};
}

void coderInit(audenc_object* e)
{
    CoderState& c = e->coder;
    std::memset(c.history, 0, sizeof c.history);
    c.historyPos[0] = c.historyPos[1] = 0;
    for (int i = 0; i < 512; ++i) {
        c.window[i] = kAnalysisWindow21[i] / 2097152.0 / 32768.0;
    }
    for (int i = 0; i < 512; ++i) {
        c.windowRev[i] = c.window[511 - i];
    }
    for (int i = 0; i < 63; ++i) {
        c.scfInv[i] = 1.0 / kScalefactor[i];
    }
    c.scfInv[63] = 0;
    c.snr = e->set.audio_layer == 1 ? kSnrLayer1 : kSnrLayer2;
    c.crcBits = e->set.error_protection ? 16 : 0;
    std::memset(c.scfMax, 0, sizeof c.scfMax);
}

namespace {

struct FrameCtx {
    audenc_object* e;
    int layer, nch, sblimit;
};

const AllocEntry& entryOf(const audenc_object* e, int sb, int a) { return e->allocTable->sb[sb].entry[a]; }

double snrOf(const audenc_object* e, int sb, int a)
{
    if (e->set.audio_layer == 1) {
        return kSnrLayer1[a];
    }
    return kSnrLayer2[entryOf(e, sb, a).snrIndex];
}

int maxAlloc(const audenc_object* e, int sb) { return e->set.audio_layer == 1 ? 14 : e->allocTable->sb[sb].count - 1; }

int allocFieldBits(const audenc_object* e, int jsbound)
{
    int bits = 0;
    for (int sb = 0; sb < e->sblimit; ++sb) {
        int nbal = e->set.audio_layer == 1 ? 4 : e->allocTable->sb[sb].nbal;
        bits += nbal * (sb < jsbound ? e->channels : 1);
    }
    return bits;
}

int scfBits(const audenc_object* e, int ch, int sb)
{
    if (e->set.audio_layer == 1) {
        return 6;
    }
    return 6 * kScfSent[e->coder.scfsi[ch][sb]] + 2;
}

// Bits of a frame coded without audible noise for the given bound.
int noNoiseBits(const audenc_object* e, int jsbound)
{
    const CoderState& c = e->coder;
    int layer = e->set.audio_layer;
    int bits = 32 + allocFieldBits(e, jsbound) + (layer == 2 ? c.crcBits : 0);
    for (int sb = 0; sb < e->sblimit; ++sb) {
        int chans = sb < jsbound ? e->channels : 1;
        for (int ch = 0; ch < chans; ++ch) {
            double smr = sb < jsbound ? c.smr[ch][sb] : std::max(c.smr[0][sb], c.smr[1][sb]);
            int top = std::min(14, maxAlloc(e, sb));
            int a = 0;
            while (a < top && snrOf(e, sb, a) - smr < 0) {
                ++a;
            }
            if (a == 0) {
                continue;
            }
            if (layer == 1) {
                bits += 12 * (a + 1) + 6 * (sb < jsbound ? 1 : e->channels);
            } else {
                const AllocEntry& en = entryOf(e, sb, a);
                bits += 12 * en.bits * en.group;
                if (sb < jsbound) {
                    bits += scfBits(e, ch, sb);
                } else {
                    for (int k = 0; k < e->channels; ++k) {
                        bits += scfBits(e, k, sb);
                    }
                }
            }
        }
    }
    return bits;
}

void jointStereoDecision(audenc_object* e)
{
    audenc_frame_header& h = e->header;
    h.mode = 0;
    h.mode_extension = 0;
    e->jsbound = e->sblimit;
    if (noNoiseBits(e, e->sblimit) <= e->availableBits) {
        return;
    }
    h.mode = 1;
    for (int ext = 3; ext >= 0; --ext) {
        h.mode_extension = ext;
        e->jsbound = kJsBound[ext];
        if (ext == 0 || noNoiseBits(e, kJsBound[ext]) <= e->availableBits) {
            break;
        }
    }
}

} // namespace

namespace {

// Smallest key over 64 leaves in scan order; ties go to the leaf scanned first.
struct MinTree {
    double key[128];
    int8_t leaf[128];
    void set(int i, double v)
    {
        int n = i + 64;
        double k = v;
        int8_t l = int8_t(i);
        key[n] = k;
        leaf[n] = l;
        // the winner so far stays in registers; only the untouched siblings are read
        uint64_t kb;
        std::memcpy(&kb, &k, sizeof kb);
        while (n > 1) {
            const int s = n ^ 1;
            const double ks = key[s];
            const bool sibLeft = ks <= k, curLeft = k <= ks;
            // selects by masks: the winner is unpredictable, a branch would miss half the time
            const uint64_t take = uint64_t(0) - uint64_t((n & 1) ? sibLeft : !curLeft);
            uint64_t sb;
            std::memcpy(&sb, &ks, sizeof sb);
            kb = (kb & ~take) | (sb & take);
            std::memcpy(&k, &kb, sizeof k);
            l = int8_t((l & ~int(take)) | (leaf[s] & int(take)));
            n >>= 1;
            key[n] = k;
            leaf[n] = l;
        }
    }
    void build()
    {
        for (int n = 63; n; --n) {
            int pick = 2 * n + int(!(key[2 * n] <= key[2 * n + 1]));
            key[n] = key[pick];
            leaf[n] = leaf[pick];
        }
    }
};

} // namespace

// Greedy allocation by the smallest noise-to-mask ratio; returns the bits left.
int allocateBits(audenc_object* e)
{
    CoderState& c = e->coder;
    const int layer = e->set.audio_layer;
    const int nch = e->channels;
    const int jsb = e->jsbound;
    int avail = e->availableBits - 32 - c.crcBits - allocFieldBits(e, jsb);
    double mnr[2][32];
    // scan order: Layer I subband by subband (channel 0, then 1), Layer II channel by channel
    auto order = [&](int ch, int sb) { return layer == 1 ? sb * 2 + ch : ch * 32 + sb; };
    MinTree tree;
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb < 32; ++sb) {
            c.alloc[ch][sb] = 0;
            mnr[ch][sb] = (layer == 1 ? kSnrLayer1[0] : kSnrLayer2[0]) - c.smr[ch][sb];
            bool open = ch < nch && sb < e->sblimit;
            int o = order(ch, sb);
            tree.key[64 + o] = open ? mnr[ch][sb] : HUGE_VAL;
            tree.leaf[64 + o] = int8_t(o);
        }
    }
    tree.build();
    for (;;) {
        // Layer II takes nothing at or above 999999; Layer I nothing at or above MNR(0, 0) + 1
        const double limit = layer == 1 ? mnr[0][0] + 1 : 999999.0;
        if (!(tree.key[1] < limit)) {
            break;
        }
        const int o = tree.leaf[1];
        const int ch = layer == 1 ? o & 1 : o >> 5;
        const int sb = layer == 1 ? o >> 1 : o & 31;
        const bool joint = nch == 2 && sb >= jsb;
        auto finish = [&] {
            tree.set(order(ch, sb), HUGE_VAL);
            if (joint) {
                tree.set(order(1 - ch, sb), HUGE_VAL);
            }
        };
        int a = c.alloc[ch][sb];
        if (a >= maxAlloc(e, sb)) {
            finish();
            continue;
        }
        int cost;
        if (layer == 1) {
            cost = a == 0 ? 24 + 6 * (joint ? 2 : 1) : 12;
        } else {
            const AllocEntry& nw = entryOf(e, sb, a + 1);
            const AllocEntry& old = entryOf(e, sb, a);
            cost = 12 * nw.bits * nw.group - (a ? 12 * old.bits * old.group : 0);
            if (a == 0) {
                cost += scfBits(e, ch, sb);
                if (joint) {
                    cost += scfBits(e, 1 - ch, sb);
                }
            }
        }
        if (cost > avail) {
            finish();
            continue;
        }
        avail -= cost;
        ++a;
        for (int k = 0; k < nch; ++k) {
            if (k == ch || joint) {
                c.alloc[k][sb] = a;
                mnr[k][sb] = snrOf(e, sb, a) - c.smr[k][sb];
                tree.set(order(k, sb), a >= maxAlloc(e, sb) ? HUGE_VAL : mnr[k][sb]);
            }
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = e->sblimit; sb < 32; ++sb) {
            c.alloc[ch][sb] = 0;
        }
    }
    return avail;
}

namespace {

void scalefactorsLayer2(audenc_object* e)
{
    CoderState& c = e->coder;
    for (int ch = 0; ch < e->channels; ++ch) {
        // largest magnitude per part and subband, the subbands side by side
        // (the samples are finite, so the SSE2 maximum is std::max)
        alignas(16) double mags[3][32];
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        for (int p = 0; p < 3; ++p) {
            for (int sb = 0; sb < 32; sb += 2) {
                __m128d m = _mm_setzero_pd();
                for (int s = 0; s < 12; ++s) {
                    m = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(&c.sb[ch][p][s][sb]), absMask), m);
                }
                _mm_store_pd(&mags[p][sb], m);
            }
        }
        for (int sb = 0; sb < 32; ++sb) {
            if (sb >= e->sblimit) {
                c.scfMax[ch][sb] = 1e-20;
                continue;
            }
            int best = 62;
            for (int p = 0; p < 3; ++p) {
                c.scf[ch][p][sb] = scaleIndex(mags[p][sb]);
                best = std::min(best, c.scf[ch][p][sb]);
            }
            c.scfMax[ch][sb] = kScalefactor[best];
        }
    }
}

void jointSum(audenc_object* e, int parts)
{
    CoderState& c = e->coder;
    for (int sb = 0; sb < e->sblimit; ++sb) {
        for (int p = 0; p < parts; ++p) {
            double mag = 0;
            for (int s = 0; s < 12; ++s) {
                double v = (c.sb[0][p][s][sb] + c.sb[1][p][s][sb]) * 0.5;
                c.jsb[p][s][sb] = v;
                mag = std::max(mag, std::fabs(v));
            }
            c.jscf[p][sb] = scaleIndex(mag);
        }
    }
}

void selectScfsi(audenc_object* e)
{
    CoderState& c = e->coder;
    for (int ch = 0; ch < e->channels; ++ch) {
        for (int sb = 0; sb < e->sblimit; ++sb) {
            int i1 = c.scf[ch][0][sb], i2 = c.scf[ch][1][sb], i3 = c.scf[ch][2][sb];
            const ScfPattern& pt = kScfPatterns[diffClass(i1 - i2)][diffClass(i2 - i3)];
            int src[5] = {0, i1, i2, i3, std::min(i1, i3)};
            c.scf[ch][0][sb] = src[pt.used[0]];
            c.scf[ch][1][sb] = src[pt.used[1]];
            c.scf[ch][2][sb] = src[pt.used[2]];
            c.scfsi[ch][sb] = pt.scfsi;
        }
    }
}

void writeHeader(audenc_object* e, BitPacker& bp)
{
    const audenc_frame_header& h = e->header;
    bp.put(0xFFF, 12);
    bp.put(h.ID, 1);
    bp.put(4 - h.layer, 2);
    bp.put(h.error_protection ? 0 : 1, 1);
    bp.put(h.bitrate_index, 4);
    bp.put(h.sampling_frequency, 2);
    bp.put(h.padding_bit, 1);
    bp.put(h.private_bit, 1);
    bp.put(h.mode, 2);
    bp.put(h.mode_extension, 2);
    bp.put(h.copyright, 1);
    bp.put(h.original, 1);
    bp.put(h.emphasis, 2);
}

uint32_t headerCrc(const audenc_object* e)
{
    const audenc_frame_header& h = e->header;
    const CoderState& c = e->coder;
    Crc16 crc;
    crc.put(h.bitrate_index, 4);
    crc.put(h.sampling_frequency, 2);
    crc.put(h.padding_bit, 1);
    crc.put(h.private_bit, 1);
    crc.put(h.mode, 2);
    crc.put(h.mode_extension, 2);
    crc.put(h.copyright, 1);
    crc.put(h.original, 1);
    crc.put(h.emphasis, 2);
    for (int sb = 0; sb < e->sblimit; ++sb) {
        int nbal = e->set.audio_layer == 1 ? 4 : e->allocTable->sb[sb].nbal;
        int chans = sb < e->jsbound ? e->channels : 1;
        for (int ch = 0; ch < chans; ++ch) {
            crc.put(c.alloc[ch][sb], nbal);
        }
    }
    if (e->set.audio_layer == 2) {
        for (int sb = 0; sb < e->sblimit; ++sb) {
            for (int ch = 0; ch < e->channels; ++ch) {
                if (c.alloc[ch][sb]) {
                    crc.put(c.scfsi[ch][sb], 2);
                }
            }
        }
    }
    return crc.crc;
}

inline uint32_t quantLayer1(double x, double inv, int n)
{
    double y = kLayer1A[n] * (x * inv) + kLayer1B[n];
    double scale = double(1u << n);
    uint32_t code;
    if (y >= 0) {
        code = (1u << n) + uint32_t(std::min(y * scale, scale - 1.0));
    } else {
        code = uint32_t(std::max((y + 1.0) * scale, 0.0));
    }
    // all ones would imitate a sync word
    return std::min(code, (2u << n) - 2);
}

void writeLayer1(audenc_object* e, BitPacker& bp)
{
    CoderState& c = e->coder;
    int nch = e->channels, jsb = e->jsbound;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < jsb ? nch : 1); ++ch) {
            bp.put(c.alloc[ch][sb], 4);
        }
    }
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (c.alloc[ch][sb]) {
                bp.put(c.scf[ch][0][sb], 6);
            }
        }
    }
    for (int s = 0; s < 12; ++s) {
        for (int sb = 0; sb < 32; ++sb) {
            int n = c.alloc[0][sb];
            if (sb < jsb) {
                for (int ch = 0; ch < nch; ++ch) {
                    n = c.alloc[ch][sb];
                    if (n) {
                        bp.put(quantLayer1(c.sb[ch][0][s][sb], c.scfInv[c.scf[ch][0][sb]], n), n + 1);
                    }
                }
            } else if (n) {
                bp.put(quantLayer1(c.jsb[0][s][sb], c.scfInv[c.jscf[0][sb]], n), n + 1);
            }
        }
    }
}

void writeLayer2(audenc_object* e, BitPacker& bp)
{
    CoderState& c = e->coder;
    int nch = e->channels, jsb = e->jsbound, sbl = e->sblimit;
    for (int sb = 0; sb < sbl; ++sb) {
        int nbal = e->allocTable->sb[sb].nbal;
        for (int ch = 0; ch < (sb < jsb ? nch : 1); ++ch) {
            bp.put(c.alloc[ch][sb], nbal);
        }
    }
    for (int sb = 0; sb < sbl; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (c.alloc[ch][sb]) {
                bp.put(c.scfsi[ch][sb], 2);
            }
        }
    }
    for (int sb = 0; sb < sbl; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (!c.alloc[ch][sb]) {
                continue;
            }
            const int* s0 = &c.scf[ch][0][sb];
            int i1 = s0[0], i2 = c.scf[ch][1][sb], i3 = c.scf[ch][2][sb];
            switch (c.scfsi[ch][sb]) {
                case 0:
                    bp.put(i1, 6);
                    bp.put(i2, 6);
                    bp.put(i3, 6);
                    break;
                case 1:
                    bp.put(i1, 6);
                    bp.put(i3, 6);
                    break;
                case 2:
                    bp.put(i1, 6);
                    break;
                default:
                    bp.put(i1, 6);
                    bp.put(i2, 6);
                    break;
            }
        }
    }
    // Every sample's code first, two subbands a step: min(max(v, 0), steps - 1) truncated is
    // the scalar quantiser's code (truncation is monotonic and steps - 1 a whole number).
    alignas(16) int32_t codes[2][3][12][32];
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    for (int ch = 0; ch < nch; ++ch) {
        alignas(16) double half[32], top[32], invs[3][32];
        for (int sb = 0; sb < 32; ++sb) {
            const bool joint = nch == 2 && sb >= jsb;
            const int a = sb < sbl ? c.alloc[ch][sb] : 0;
            const uint32_t steps = a ? entryOf(e, sb, a).steps : 2;
            half[sb] = steps * 0.5;
            top[sb] = double(steps - 1);
            for (int p = 0; p < 3; ++p) {
                invs[p][sb] = c.scfInv[sb >= sbl ? 63 : joint ? c.jscf[p][sb] : c.scf[ch][p][sb]];
            }
        }
        const int own = nch == 2 ? std::min(jsb, sbl) : sbl;
        for (int p = 0; p < 3; ++p) {
            for (int s = 0; s < 12; ++s) {
                for (int sb = 0; sb < sbl; sb += 2) {
                    // a pair may straddle the joint bound: take each lane from its own source
                    const double x0 = sb < own ? c.sb[ch][p][s][sb] : c.jsb[p][s][sb];
                    const double x1 = sb + 1 < own ? c.sb[ch][p][s][sb + 1] : c.jsb[p][s][sb + 1];
                    const __m128d x = _mm_set_pd(x1, x0);
                    const __m128d v =
                        _mm_mul_pd(_mm_add_pd(_mm_mul_pd(x, _mm_load_pd(invs[p] + sb)), one), _mm_load_pd(half + sb));
                    const __m128i q = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, zero), _mm_load_pd(top + sb)));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(&codes[ch][p][s][sb]), q);
                }
            }
        }
    }
    // the coded (subband, channel) pairs in stream order, with their code shapes
    struct Coded {
        const int32_t* codes; // codes[ch][0][0] + sb
        uint32_t steps;
        int bits, group;
    };
    Coded coded[64];
    int nc = 0;
    for (int sb = 0; sb < sbl; ++sb) {
        const bool joint = nch == 2 && sb >= jsb;
        for (int ch = 0; ch < (joint ? 1 : nch); ++ch) {
            const int a = c.alloc[ch][sb];
            if (a) {
                const AllocEntry& en = entryOf(e, sb, a);
                coded[nc++] = {&codes[ch][0][0][sb], en.steps, en.bits, en.group};
            }
        }
    }
    for (int p = 0; p < 3; ++p) {
        for (int g = 0; g < 4; ++g) {
            const int row = 32 * (12 * p + 3 * g); // codes[ch][p][3g][sb] from codes[ch][0][0][sb]
            for (int i = 0; i < nc; ++i) {
                const Coded& cd = coded[i];
                const uint32_t q0 = uint32_t(cd.codes[row]);
                const uint32_t q1 = uint32_t(cd.codes[row + 32]);
                const uint32_t q2 = uint32_t(cd.codes[row + 64]);
                if (cd.group == 3) {
                    bp.put(q0, cd.bits);
                    bp.put(q1, cd.bits);
                    bp.put(q2, cd.bits);
                } else {
                    bp.put(q0 + cd.steps * (q1 + cd.steps * q2), cd.bits);
                }
            }
        }
    }
}

} // namespace

int codeFrame(audenc_object* e)
{
    CoderState& c = e->coder;
    int layer = e->set.audio_layer;
    int nch = e->channels;
    audenc_frame_header& h = e->header;
    h.padding_bit = e->padding;
    h.mode = e->actualMode;
    h.mode_extension = 0;
    e->jsbound = (e->actualMode == 1) ? kJsBound[0] : e->sblimit;

    auto runModel = [&] {
        if (e->set.psych_model == 1) {
            model1Run(e, c.smr);
        } else {
            for (int ch = 0; ch < nch; ++ch) {
                model2Run(e, ch, c.smr[ch]);
            }
        }
        if (nch == 1) {
            for (int sb = 0; sb < 32; ++sb) {
                c.smr[1][sb] = c.smr[0][sb];
            }
        }
    };

    if (layer == 1) {
        for (int ch = 0; ch < nch; ++ch) {
            analyseSlots(e, ch, e->chanBuf[ch], 12, c.sb[ch][0]);
            for (int sb = 0; sb < 32; ++sb) {
                double mag = 0;
                for (int s = 0; s < 12; ++s) {
                    mag = std::max(mag, std::fabs(c.sb[ch][0][s][sb]));
                }
                c.scf[ch][0][sb] = scaleIndex(mag);
            }
        }
        if (nch == 2 && e->actualMode == 1) {
            jointSum(e, 1);
        }
        for (int ch = 0; ch < nch; ++ch) {
            for (int sb = 0; sb < 32; ++sb) {
                c.scfMax[ch][sb] = kScalefactor[c.scf[ch][0][sb]];
            }
        }
        runModel();
    } else {
        runModel();
        for (int ch = 0; ch < nch; ++ch) {
            analyseSlots(e, ch, e->chanBuf[ch], 36, c.sb[ch][0]);
        }
        scalefactorsLayer2(e);
        if (nch == 2 && e->actualMode == 1) {
            jointSum(e, 3);
        }
        selectScfsi(e);
    }

    if (e->actualMode == 1 && nch == 2) {
        jointStereoDecision(e);
    }
    allocateBits(e);

    BitPacker bp{e->frameBytes, kMaxFrameBytes};
    writeHeader(e, bp);
    if (h.error_protection) {
        bp.put(headerCrc(e), 16);
    }
    if (layer == 1) {
        writeLayer1(e, bp);
    } else {
        writeLayer2(e, bp);
    }
    int frameBytes = std::min(e->availableBits / 8, kMaxFrameBytes);
    // pad the last byte, then zero bytes up to the frame length
    bp.flush();
    if (bp.fill) {
        bp.put(0, 8 - bp.fill);
        bp.flush();
    }
    if (bp.pos < frameBytes) {
        std::memset(e->frameBytes + bp.pos, 0, frameBytes - bp.pos);
    }
    return frameBytes;
}

} // namespace audenc
