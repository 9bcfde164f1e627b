// DV audio: extraction of 16- and 12-bit audio and embedding of 16-bit stereo audio.
#include <cstring>
#include <initializer_list>

#include "dvframe.h"

namespace {

// Bytes in one DIF sequence: 150 blocks of 80 bytes.
constexpr int kSeq = 12000;

// Samples are stored high byte first in the frame and low byte first in PCM, so the copies between
// the two go through these helpers.
int16_t rd16be(const unsigned char* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }
void wr16le(unsigned char* p, int16_t v)
{
    p[0] = uint8_t(uint16_t(v));
    p[1] = uint8_t(uint16_t(v) >> 8);
}
int16_t rd16le(const unsigned char* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// Expands a 12-bit code to 16 bits; the top four bits pick the segment. Code 0x200 is in segment 2
// and gives (512 - 256) * 2 = 512. Code 0x800 gives (-2048 + 1537) * 64 - 1 = -32705, the value
// decodeGroup treats as an error. The step is a multiplication because the sum can be negative.
int16_t expand12(int code)
{
    static const int kAdd[16] = {0, 0, -256, -512, -768, -1024, -1280, -1536, 1537, 1281, 1025, 769, 513, 257, 0, 0};
    static const int kShift[16] = {0, 0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0, 0};
    static const int kSub[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
    int seg = (code >> 8) & 15;
    int x = (code & 0x800) ? code - 4096 : code;
    return int16_t(uint16_t(((x + kAdd[seg]) * (1 << kShift[seg])) - kSub[seg]));
}

const int kRate[4] = {48000, 44100, 32000, 0};
// Codes 3 to 7 have no rate and give 0.
int rateOf(int smp) { return smp < 4 ? kRate[smp] : 0; }

struct GroupInfo {
    uint32_t word;
    int afSize, mode, chn, qu, smp, n;
    bool decodable;
};

// The word is pack bytes 1 to 4 with the low byte first, as create_pack lays them out: chn sits at
// bits 5 and 6 of pack[2] and so at bits 13 and 14 here.
GroupInfo groupInfo(uint32_t w, int system50)
{
    GroupInfo g;
    g.word = w;
    g.afSize = int(w & 0x3F);
    g.mode = int((w >> 8) & 15);
    g.chn = int((w >> 13) & 3);
    g.qu = int((w >> 24) & 7);
    g.smp = int((w >> 27) & 7);
    // The sample count never exceeds the position table of the group's format.
    int n = g.afSize + dv_min_samples(system50, g.smp);
    int limit = dv_audio_table_length(system50, g.chn == 1);
    g.n = n > limit ? limit : n;
    // Two layouts pass: 16-bit samples with chn 0, and 12-bit pairs with chn 1.
    g.decodable = g.chn == g.qu && g.qu <= 1;
    return g;
}

// Fills in 16-bit PCM. nBlockAlign must be set before the byte rate that uses it: stereo at 48000
// gives 4 bytes a frame and 192000 bytes a second.
void describe(tWAVEFORMATEX* f, int channels, int rate)
{
    if (!f) return;
    f->wFormatTag = 1;
    f->nChannels = uint16_t(channels);
    f->nSamplesPerSec = uint32_t(rate);
    f->nBlockAlign = uint16_t(2 * channels);
    f->nAvgBytesPerSec = uint32_t(rate) * f->nBlockAlign;
    f->wBitsPerSample = 16;
}

// Decodes one group into out; returns bytes written.
unsigned long decodeGroup(const unsigned char* frame, const GroupInfo& g, int group, int system50, unsigned char* out,
                          tWAVEFORMATEX* format, bool monoFor16)
{
    // A 16-bit group carries one channel. It is written once or copied to both sides, so 1600
    // samples become 3200 or 6400 bytes.
    if (g.chn == 0) {
        for (int i = 0; i < g.n; ++i) {
            int16_t v = rd16be(frame + dv_audio_position(system50, false, group, i));
            if (monoFor16)
                wr16le(out + 2 * i, v);
            else {
                wr16le(out + 4 * i, v);
                wr16le(out + 4 * i + 2, v);
            }
        }
        describe(format, monoFor16 ? 1 : (g.n ? 2 : 1), rateOf(g.smp));
        return static_cast<unsigned long>(g.n) * (monoFor16 ? 2 : 4);
    }
    int16_t prevL = 0, prevR = 0;
    for (int i = 0; i < g.n; ++i) {
        unsigned long pair;
        decode_sample_12b(pair, const_cast<unsigned char*>(frame + dv_audio_position(system50, true, group, i)));
        int16_t l = int16_t(pair & 0xFFFF), r = int16_t(pair >> 16);
        // -32705 is what the error code 0x800 expands to. It is replaced by the previous output of
        // the same channel, so a run of errors holds the last good value; the first sample has
        // nothing before it and is kept.
        if (i > 0) {
            if (l == -32705) l = prevL;
            if (r == -32705) r = prevR;
        }
        wr16le(out + 4 * i, l);
        wr16le(out + 4 * i + 2, r);
        prevL = l;
        prevR = r;
    }
    describe(format, 2, rateOf(g.smp));
    return static_cast<unsigned long>(g.n) * 4;
}

// Chooses what the two groups yield: silence, one group alone, one stereo stream made from both,
// or a separate stream for each. The result is the byte count of the first output; that of the
// second goes only through bytes2.
unsigned long decodeFrameAudio(const t_dv_frame& f, unsigned char* out, tWAVEFORMATEX* format, unsigned long* bytes,
                               unsigned char* out2, tWAVEFORMATEX* format2, unsigned long* bytes2, bool variant)
{
    if (!f.data) return 0;
    if (variant && !out) return 0;
    tr_dv_info packs;
    f.get_packs(&packs, 0xF);
    int system50 = int((packs.word[0] >> 21) & 1);
    GroupInfo g0 = groupInfo(packs.word[0], system50), g1 = groupInfo(packs.word[2], system50);
    // A frame shorter than the system its pack names has no samples we could reach.
    if (dv_system_bytes(system50) > f.readable()) g0.decodable = g1.decodable = false;
    // Both outputs get silence of the same length, taken from group 0's sample count as 16-bit
    // stereo.
    unsigned long silence = static_cast<unsigned long>(g0.n) * 4;
    auto produceSilence = [&]() -> unsigned long {
        if (out) {
            describe(format, 2, rateOf(g0.smp));
            if (bytes) *bytes = silence;
            std::memset(out, 0, silence);
        }
        if (out2) {
            describe(format2, 2, rateOf(g1.smp));
            if (bytes2) *bytes2 = silence;
            std::memset(out2, 0, silence);
        }
        return silence;
    };
    auto finish = [&](unsigned long n) {
        if (bytes) *bytes = n;
        return n;
    };
    // Mode 0xF marks a group without audio, so group 1 takes the first output here.
    if (g0.mode == 0xF) {
        if (g1.mode == 0xF) return produceSilence();
        if (!g1.decodable) return variant ? 0 : produceSilence();
        if (!out) return 0;
        return finish(decodeGroup(f.data, g1, 1, system50, out, format, variant && g1.chn == 0));
    }
    if (!g0.decodable) return produceSilence();
    if (!out) return 0;
    if (g1.mode == 0xF) return finish(decodeGroup(f.data, g0, 0, system50, out, format, variant && g0.chn == 0));
    // Detects a left and right pair. Masking with 0xEF leaves at most 1 only for chn 0 with mode 0
    // or 1. The long mask compares size, rate, system and the rest of pack[2] but skips bit 8, so
    // modes 0 and 1 may differ. A match means equal sample counts and makes group 1 decodable as
    // well.
    uint32_t pc2a = (g0.word >> 8) & 0xEF, pc2b = (g1.word >> 8) & 0xEF;
    if (pc2a <= 1 && pc2b <= 1 && (g0.word & 0x3F20FE3F) == (g1.word & 0x3F20FE3F) && g0.qu == 0) {
        for (int i = 0; i < g0.n; ++i) {
            wr16le(out + 4 * i, rd16be(f.data + dv_audio_position(system50, false, 0, i)));
            wr16le(out + 4 * i + 2, rd16be(f.data + dv_audio_position(system50, false, 1, i)));
        }
        describe(format, 2, rateOf(g0.smp));
        return finish(static_cast<unsigned long>(g0.n) * 4);
    }
    if (out2) {
        // A second group that cannot be decoded silences both outputs, even though group 0 is
        // usable. Without out2 group 1 is not examined and group 0 is decoded alone.
        if (!g1.decodable) return produceSilence();
        unsigned long n2 = decodeGroup(f.data, g1, 1, system50, out2, format2, variant && g1.chn == 0);
        if (bytes2) *bytes2 = n2;
    }
    return finish(decodeGroup(f.data, g0, 0, system50, out, format, variant && g0.chn == 0));
}

// First sample index placed in sequence b / 9, audio block b % 9 of a half.
int firstIndex(int system50, int b)
{
    // Searches for the inverse of the formulas in dv_audio_position. The first M samples fall one
    // into each block of a half, so every b from 0 to M - 1 has a match. With system50 0, b = 1
    // gives 15: 15 / 3 % 5 is sequence 0 and 15 / 15 is block 1.
    int S = system50 ? 6 : 5, M = system50 ? 54 : 45;
    for (int n = 0; n < M; ++n) {
        int seq = (n / 3 + 2 * (n % 3)) % S;
        int blk = 3 * (n % 3) + (n % M) / (M / 3);
        if (seq == b / 9 && blk == b % 9) return n;
    }
    return 0;
}

// Six blocks precede the first audio block of a sequence, and audio blocks are 16 apart. The last
// 8 skips three ID bytes and the five-byte pack. b = 10 gives 12000 + 22 * 80 + 8 = 13768.
long blockDataOffset(int b) { return long(b / 9) * kSeq + long(6 + 16 * (b % 9)) * 80 + 8; }

} // namespace

// Gives the byte offset of sample n in the frame, or -1 outside the table. Neighbouring samples go
// to different sequences, and every M samples move one unit further into the blocks. With system50
// 0, 16-bit, group 1 and n = 16: sequence 7, block 4, offset 84000 + 5600 + 8 = 89608.
long dv_audio_position(int system50, bool twelveBit, int group, int n)
{
    int S = system50 ? 6 : 5, M = system50 ? 54 : 45;
    if (n < 0 || n >= dv_audio_table_length(system50, twelveBit)) return -1;
    int seq = (n / 3 + 2 * (n % 3)) % S + (group ? S : 0);
    int blk = 3 * (n % 3) + (n % M) / (M / 3);
    int byte = 8 + (twelveBit ? 3 : 2) * (n / M);
    return long(seq) * kSeq + long(6 + 16 * blk) * 80 + byte;
}

// Each block holds 72 audio bytes, which is 36 samples of two bytes or 24 pairs of three; 45 or 54
// blocks give the totals.
int dv_audio_table_length(int system50, bool twelveBit)
{
    return twelveBit ? (system50 ? 1296 : 1080) : (system50 ? 1944 : 1620);
}

// The first two bytes are the high parts of the two codes and the third holds both low nibbles: 12
// 34 56 in hex gives 0x125 and 0x346. Going through uint16_t keeps a negative first sample from
// spilling into the upper half.
void decode_sample_12b(unsigned long& out, unsigned char* unit)
{
    int a = unit[0] << 4 | unit[2] >> 4, b = unit[1] << 4 | (unit[2] & 15);
    out = static_cast<unsigned long>(uint16_t(expand12(a))) | static_cast<unsigned long>(uint16_t(expand12(b))) << 16;
}

// A 16-bit group decoded alone comes out as stereo with equal sides, so every result is made of
// 4-byte frames.
unsigned long t_dv_frame::decode_audio0(unsigned char* out, tWAVEFORMATEX* format, unsigned long* bytes,
                                        unsigned char* out2, tWAVEFORMATEX* format2, unsigned long* bytes2) const
{
    return decodeFrameAudio(*this, out, format, bytes, out2, format2, bytes2, false);
}

// A 16-bit group decoded alone comes out as one channel here, at two bytes a sample, and a null
// out gives 0 at once.
unsigned long t_dv_frame::decode_audio(unsigned char* out, tWAVEFORMATEX* format, unsigned long* bytes,
                                       unsigned char* out2, tWAVEFORMATEX* format2, unsigned long* bytes2) const
{
    return decodeFrameAudio(*this, out, format, bytes, out2, format2, bytes2, true);
}

// Works in place on 16-bit stereo; bytes past the last full 4-byte frame are left alone.
void processAudio16(unsigned char* pcm, long bytes, AUDIOMODE mode)
{
    if (!pcm || bytes <= 0) return;
    long frames = bytes / 4;
    if (mode == AUDIOMODE_MIX_MONO) {
        for (long i = 0; i < frames; ++i) {
            int l = rd16le(pcm + 4 * i), r = rd16le(pcm + 4 * i + 2);
            // Subtracting the product keeps loud sums down: 16384 and 16384 give 32768 - 4096 =
            // 28672 where the plain sum would overflow. The limit of -32767 below keeps the result
            // off -32768, the value the other mode repairs.
            int m = l + r - ((l * r) >> 16);
            m = m < -32767 ? -32767 : m > 32767 ? 32767 : m;
            wr16le(pcm + 4 * i, int16_t(m));
            wr16le(pcm + 4 * i + 2, int16_t(m));
        }
    } else if (mode == AUDIOMODE_CONCEAL) {
        // -32768 marks a bad sample. It takes the previous frame's value in the same channel,
        // already repaired since the loop runs forward; the first frame takes half of the next
        // one.
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) {
                unsigned char* p = pcm + 4 * i + 2 * c;
                if (rd16le(p) != -32768) continue;
                // A single frame has no neighbour to borrow from: silence.
                int16_t v = i > 0 ? rd16le(p - 4) : (frames > 1 ? int16_t(rd16le(p + 4) / 2) : int16_t(0));
                wr16le(p, v);
            }
    }
}

// decode_audio0 is used because the repair step walks stereo frames. pcm needs room for up to 1944
// * 4 = 7776 bytes.
int Frame::ExtractAudio(void* pcm) const
{
    unsigned long n = decode_audio0(static_cast<unsigned char*>(pcm), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (n) processAudio16(static_cast<unsigned char*>(pcm), long(n), AUDIOMODE_CONCEAL);
    return int(n);
}

void DecompressBuffer_DVAudio(unsigned char* frame, unsigned char* pcm, unsigned long* bytes, unsigned long* rate)
{
    DecompressBuffer_DVAudio(frame, dv_frame_bytes(frame), pcm, bytes, rate);
}

void DecompressBuffer_DVAudio(unsigned char* frame, unsigned long frameBytes, unsigned char* pcm, unsigned long* bytes,
                              unsigned long* rate)
{
    unsigned long n = 0;
    // Zeroed so that the rate comes back as 0 when there is no frame to decode.
    tWAVEFORMATEX fmt{};
    if (frame && frameBytes) {
        t_dv_frame f;
        f.data = frame;
        f.size = frameBytes;
        n = f.decode_audio0(pcm, &fmt, nullptr, nullptr, nullptr, nullptr);
        if (n) processAudio16(pcm, long(n), AUDIOMODE_CONCEAL);
    }
    if (bytes) *bytes = n;
    if (rate) *rate = fmt.nSamplesPerSec;
}

void collect_adta(tr_dv_aux* aux, unsigned char* channels, unsigned char* frame)
{
    collect_adta(aux, channels, frame, dv_frame_bytes(frame));
}

// Gathers the scattered units into one array per group in sample order, still in the frame's own
// coding; mix_audio can then read them in sequence. channels must hold 6480 bytes, or 7776 with
// system_50 set.
void collect_adta(tr_dv_aux* aux, unsigned char* channels, unsigned char* frame, unsigned long frameBytes)
{
    int system50 = aux->system_50 ? 1 : 0;
    if (!frame || dv_system_bytes(system50) > frameBytes) return;
    int blocks = system50 ? 54 : 45;
    long half = system50 ? 72000 : 60000, second = system50 ? 3888 : 3240;
    int M = system50 ? 54 : 45;
    // Both groups are checked before any copying, so an unknown layout leaves channels untouched.
    for (int g = 0; g < 2; ++g)
        if (aux->group[g].chn > 1) return;
    for (int b = 0; b < blocks; ++b)
        for (int g = 0; g < 2; ++g) {
            bool twelve = aux->group[g].chn == 1;
            int unit = twelve ? 3 : 2, units = twelve ? 24 : 36;
            const unsigned char* src = frame + (g ? half : 0) + blockDataOffset(b);
            unsigned char* dst = channels + (g ? second : 0);
            int f = firstIndex(system50, b);
            // Unit j of this block is sample f + M * j. With f = 15, M = 45 and j = 2 that is
            // sample 105, at byte 210 for 16-bit audio.
            for (int j = 0; j < units; ++j) std::memcpy(dst + long(f + M * j) * unit, src + j * unit, size_t(unit));
        }
}

namespace {

// Walks one group's array a frame at a time. Formats with one channel set v1 alone, so the caller
// has to zero v2 beforehand.
struct MixReader {
    const unsigned char* p;
    const unsigned char* end;
    int format, mode;
    bool silent;
    // Format 0x01 packs two codes into three bytes over two frames, so next must know which half
    // it is at. mix_audio flips this after each frame; next does not.
    bool phase = true;
    // Reads this frame's values of the group (v1, v2); false when it gives none.
    bool next(int16_t& v1, int16_t& v2)
    {
        if (silent) return false;
        // Counts the bytes a call looks at, not those it moves past: format 0x01 reads p[2] in its
        // first half but advances by one.
        long need = format == 0x00 ? 2 : format == 0x01 ? (phase ? 3 : 2) : format == 0x02 ? (phase ? 2 : 3) : 3;
        if (end - p < need) return false; // the channel array is used up
        // Code 0x800 is read as 0x801, giving -32641 in place of the error value -32705.
        auto code12 = [](int c) { return expand12(c == 0x800 ? 0x801 : c); };
        switch (format) {
            case 0x00: {
                int16_t v = rd16be(p);
                v1 = v == -32768 ? int16_t(-32767) : v;
                p += 2;
                return true;
            }
            case 0x01:
                if (phase) {
                    v1 = code12(p[0] << 4 | p[2] >> 4);
                    p += 1;
                } else {
                    v1 = code12(p[0] << 4 | (p[1] & 15));
                    p += 2;
                }
                return true;
            case 0x02:
                if (phase) {
                    v1 = rd16be(p);
                    p += 2;
                } else {
                    v1 = rd16be(p + 1);
                    p += 3;
                }
                return true;
            case 0x11:
                v1 = code12(p[0] << 4 | p[2] >> 4);
                v2 = code12(p[1] << 4 | (p[2] & 15));
                p += 3;
                return true;
            default:
                return false;
        }
    }
};

} // namespace

// Merges the arrays of both groups into 16-bit stereo. Group 1 is placed first and group 0 after
// it, so group 0 wins on a side both of them set; a side neither sets stays 0.
void mix_audio(tr_dv_aux* aux, unsigned char* pcm, unsigned char* group0, unsigned char* group1)
{
    MixReader r[2];
    unsigned char* arrays[2] = {group0, group1};
    for (int g = 0; g < 2; ++g) {
        const tr_dv_audio& a = aux->group[g];
        r[g].p = arrays[g];
        r[g].end = arrays[g] + dv_channel_bytes;
        r[g].format = a.chn * 16 + a.qu;
        // Joins three fields into one number for the choices below: chn 1 with audio_mode 0 gives
        // 0x010, a pair for left and right.
        r[g].mode = a.pc2_msb * 256 + a.chn * 16 + a.audio_mode;
        r[g].silent = a.audio_mode == 0xF;
    }
    int frames = aux->group[0].samples < aux->group[1].samples ? aux->group[0].samples : aux->group[1].samples;
    if (frames < 1) frames = 1;
    // AF_SIZE can claim more samples than the position table holds.
    int most = dv_audio_table_length(aux->system_50, false);
    if (frames > most) frames = most;
    for (int i = 0; i < frames; ++i) {
        int16_t a1 = 0, a2 = 0, b1 = 0, b2 = 0, L = 0, R = 0;
        // Both readers advance on every frame, whatever their modes, which keeps the groups in
        // step.
        bool hb = r[1].next(b1, b2), ha = r[0].next(a1, a2);
        if (hb) {
            switch (r[1].mode) {
                case 0x000:
                    L = b1;
                    break;
                case 0x001:
                    R = b1;
                    break;
                case 0x002:
                case 0x011:
                    L = R = b1;
                    break;
                case 0x010:
                case 0x012:
                    L = b1;
                    R = b2;
                    break;
                default:
                    break;
            }
        }
        // With mode 0x000 here and 0x001 in group 1, the right side is already set and only the
        // left is written, giving plain stereo.
        if (ha) {
            int m = r[0].mode;
            if (m == 0x000)
                L = a1;
            else if (m == 0x001)
                R = a1;
            else if (m == 0x002 || m == 0x011 || m == 0x016)
                L = R = a1;
            else if (m == 0x010 || m == 0x012 || (m >= 0x100 && m <= 0x104) || (m >= 0x110 && m <= 0x114)) {
                L = a1;
                R = a2;
            }
        }
        wr16le(pcm + 4 * i, L);
        wr16le(pcm + 4 * i + 2, R);
        r[0].phase = !r[0].phase;
        r[1].phase = !r[1].phase;
    }
}

// Encoding.

void separate_audio(tr_dv_aux* aux, unsigned char* pcm, unsigned char* left, unsigned char* right)
{
    // Both arrays take group 0's count and get their bytes high first, since store_adta copies
    // them into the frame unchanged.
    for (int i = 0; i < aux->group[0].samples; ++i) {
        int16_t l = rd16le(pcm + 4 * i), r = rd16le(pcm + 4 * i + 2);
        left[2 * i] = uint8_t(uint16_t(l) >> 8);
        left[2 * i + 1] = uint8_t(l);
        right[2 * i] = uint8_t(uint16_t(r) >> 8);
        right[2 * i + 1] = uint8_t(r);
    }
}

void store_adta(tr_dv_aux* aux, unsigned char* frame, unsigned char* channels)
{
    store_adta(aux, frame, dv_frame_bytes(frame), channels);
}

// The reverse of collect_adta for 16-bit samples: 36 units of two bytes fill the 72 bytes of each
// block. The groups' layout fields are not consulted, so the packs must be made to say 16-bit as
// well.
void store_adta(tr_dv_aux* aux, unsigned char* frame, unsigned long frameBytes, unsigned char* channels)
{
    int system50 = aux->system_50 ? 1 : 0;
    if (!frame || dv_system_bytes(system50) > frameBytes) return;
    int blocks = system50 ? 54 : 45, M = system50 ? 54 : 45;
    long half = system50 ? 72000 : 60000, second = system50 ? 3888 : 3240;
    for (int b = 0; b < blocks; ++b) {
        int f = firstIndex(system50, b);
        for (int g = 0; g < 2; ++g) {
            unsigned char* dst = frame + (g ? half : 0) + blockDataOffset(b);
            const unsigned char* src = channels + (g ? second : 0);
            for (int j = 0; j < 36; ++j) std::memcpy(dst + 2 * j, src + 2 * long(f + M * j), 2);
        }
    }
}

unsigned long CompressBuffer_DVAudio(unsigned char* frame, unsigned char* pcm, unsigned long bytes, unsigned long rate)
{
    return CompressBuffer_DVAudio(frame, dv_frame_bytes(frame), pcm, bytes, rate);
}

// Replaces a frame's audio with 16-bit stereo. The frame's own info is read first, because it
// decides the system and supplies the fields not set here. The result is the byte count passed in,
// even when the samples were cut to the table, or 0 when the frame is null or too short.
unsigned long CompressBuffer_DVAudio(unsigned char* frame, unsigned long frameBytes, unsigned char* pcm,
                                     unsigned long bytes, unsigned long rate)
{
    if (!frame) return 0;
    tag_DVINFO info;
    frame2dvinfo(frame, frameBytes, &info);
    tr_dv_aux aux{};
    dvinfo2r_dv_aux(&info, &aux);
    if (dv_system_bytes(aux.system_50) > frameBytes) return 0; // the frame cannot hold its system's audio
    int samples = int(bytes / 4);
    int limit = dv_audio_table_length(aux.system_50, false);
    if (samples > limit) samples = limit; // the channel arrays hold one table each
    for (int g = 0; g < 2; ++g) {
        tr_dv_audio& a = aux.group[g];
        a.lf = 1;
        a.samples = samples;
        a.pc2_msb = 0;
        a.chn = 0;
        a.pa = 0;
        // Group 0 becomes mode 0, left, and group 1 mode 1, right: the pair decodeFrameAudio joins
        // back into stereo.
        a.audio_mode = uint8_t(g);
        a.ml = 1;
        a.ef = 1;
        a.qu = 0;
        a.cmp = 3;
        // The codes follow the order of kRate. Any other rate leaves the code the frame already
        // had.
        if (rate == 48000)
            a.smp = 0;
        else if (rate == 44100)
            a.smp = 1;
        else if (rate == 32000)
            a.smp = 2;
    }
    r_dv_aux2dvinfo(&aux, &info);
    // Zeroed so that positions past the supplied samples are stored as silence. The size fits the
    // larger system; the right channel starts at second, where store_adta looks for it.
    unsigned char channels[2 * 3888] = {};
    long second = aux.system_50 ? 3888 : 3240;
    separate_audio(&aux, pcm, channels, channels + second);
    store_adta(&aux, frame, frameBytes, channels);
    dvinfo2frame(frame, frameBytes, &info);
    return bytes;
}

int Frame::EmbedAudio(void* pcm, int bytes, int rate)
{
    // A negative count would turn into a huge unsigned length.
    if (bytes < 0) return 0;
    return int(CompressBuffer_DVAudio(data, readable(), static_cast<unsigned char*>(pcm),
                                      static_cast<unsigned long>(bytes), static_cast<unsigned long>(rate)));
}

void create_pack(unsigned char* pack, tr_dv_aux* aux, unsigned int group, unsigned int id)
{
    const tr_dv_audio& a = aux->group[group & 1];
    if (id == 0x50) {
        pack[0] = 0x50;
        // Stores only the excess over the minimum count, which groupInfo adds back. It has six
        // bits, so it must stay within 0 to 63: an excess of 20 with lf 1 gives 128 + 64 + 20 =
        // 212.
        pack[1] = uint8_t(a.lf * 128 + 0x40 + (a.samples - dv_min_samples(aux->system_50, a.smp)));
        pack[2] = uint8_t(a.pc2_msb * 128 + a.chn * 32 + a.pa * 16 + a.audio_mode);
        pack[3] = uint8_t(0x80 + a.ml * 64 + aux->stype_bits);
        pack[4] = uint8_t(a.ef * 128 + a.tc * 64 + a.smp * 8 + a.qu);
    } else if (id == 0x51) {
        pack[0] = 0x51;
        pack[1] = uint8_t(a.cmp * 4 + 0x33);
        pack[2] = 0xCF;
        pack[3] = 0xA0;
        pack[4] = 0xFF;
    } else {
        std::memset(pack, 0xFF, 5);
    }
}

void store_audio(unsigned char* frame, tr_dv_aux* aux, unsigned char* raw)
{
    store_audio(frame, dv_frame_bytes(frame), aux, raw);
}

// Fills the blocks by their own IDs and writes the packs too. raw is in block order, nine payloads
// of 72 bytes to a sequence, unlike the sample order store_adta takes.
void store_audio(unsigned char* frame, unsigned long frameBytes, tr_dv_aux* aux, unsigned char* raw)
{
    int blocks = aux->system_50 ? 1800 : 1500;
    if (!frame) return;
    if (long(frameBytes / 80) < blocks) blocks = int(frameBytes / 80);
    int halfSeq = aux->system_50 ? 6 : 5;
    long second = aux->system_50 ? 3888 : 3240;
    for (int i = 0; i < blocks; ++i) {
        unsigned char* blk = frame + 80 * i;
        if ((blk[0] >> 5) != 3) continue;
        int seq = blk[1] >> 4, dbn = blk[2];
        if (dbn > 8 || seq >= 2 * halfSeq) continue; // a damaged ID cannot point outside the payloads
        int half = seq >= halfSeq ? 1 : 0;
        // With system_50 0, sequence 7 and block 4 read from 3240 + 2 * 648 + 4 * 72 = 4824.
        std::memcpy(blk + 8, raw + (half ? second : 0) + (seq - half * halfSeq) * 648 + dbn * 72, 72);
        unsigned id = 0xFF;
        // The two packs sit in blocks 3 and 4 of even sequences and 0 and 1 of odd ones; the
        // remaining blocks get a pack of 0xFF bytes.
        if (seq % 2 == 0)
            id = dbn == 3 ? 0x50 : dbn == 4 ? 0x51 : 0xFF;
        else
            id = dbn == 0 ? 0x50 : dbn == 1 ? 0x51 : 0xFF;
        create_pack(blk + 3, aux, unsigned(half), id);
    }
}

void kill_DVAudio(unsigned char* frame) { kill_DVAudio(frame, dv_frame_bytes(frame)); }

// Silences a frame without touching its samples: the four data bytes of both packs become 0xFF, so
// the mode reads 0xF, no audio. The pack's ID byte stays, and a sequence cut off by the frame's
// end is skipped.
void kill_DVAudio(unsigned char* frame, unsigned long frameBytes)
{
    if (!frame) return;
    tr_dv_aux aux{};
    analyze_fr0(&aux, frame, frameBytes);
    int n = aux.system_50 ? 12 : 10;
    for (int s = 0; s < n && long(s + 1) * kSeq <= long(frameBytes); ++s) {
        int a = (s & 1) ? 0 : 3, b = (s & 1) ? 1 : 4;
        std::memset(frame + s * kSeq + (6 + 16 * a) * 80 + 4, 0xFF, 4);
        std::memset(frame + s * kSeq + (6 + 16 * b) * 80 + 4, 0xFF, 4);
    }
}

// The reverse of decode_sample_12b, with the first sample in the low 16 bits of pair.
void encode_sample_12b(unsigned char* unit, unsigned long pair)
{
    auto code = [](int16_t s) {
        static const struct {
            int add, shift, offset;
        } kRows[] = {{0, 0, 0},    {0, 1, 256},  {0, 2, 512},   {0, 3, 768},   {0, 4, 1024},
                     {0, 5, 1280}, {0, 6, 1536}, {1, 6, -1537}, {1, 5, -1281}, {1, 4, -1025},
                     {1, 3, -769}, {1, 2, -513}, {1, 1, -257},  {0, 0, 0}};
        int hb = uint16_t(s) >> 8;
        // The unsigned high byte picks the row, with negative samples from 0x80 up. 512 has high
        // byte 2 and takes row 1: (512 >> 1) + 256 = 512, which expand12 turns back into 512.
        int row = hb < 0x02   ? 0
                  : hb < 0x04 ? 1
                  : hb < 0x08 ? 2
                  : hb < 0x10 ? 3
                  : hb < 0x20 ? 4
                  : hb < 0x40 ? 5
                  : hb < 0x80 ? 6
                  : hb < 0xC0 ? 7
                  : hb < 0xE0 ? 8
                  : hb < 0xF0 ? 9
                  : hb < 0xF8 ? 10
                  : hb < 0xFC ? 11
                  : hb < 0xFE ? 12
                              : 13;
        int v = ((s + kRows[row].add) >> kRows[row].shift) + kRows[row].offset;
        // -32768 works out at -2049, one below the 12-bit range, and is held at -2048, code 0x800.
        if (v < -2048) v = -2048;
        return v & 0xFFF;
    };
    int a = code(int16_t(pair & 0xFFFF)), b = code(int16_t(pair >> 16));
    unit[0] = uint8_t(a >> 4);
    unit[1] = uint8_t(b >> 4);
    unit[2] = uint8_t((a & 15) << 4 | (b & 15));
}

namespace {
// Samples per frame in a repeating cycle: 1600 + 4 * 1602 = 8008, exactly five frames at 48000 Hz
// and 30000/1001 frames a second.
const int32_t kLocked60_48[5] = {1600, 1602, 1602, 1602, 1602};
const int32_t kLocked50_48[1] = {1920};
const int32_t kLocked50_44[1] = {1764};
const int32_t kLocked50_32[1] = {1280};
const int32_t kLocked60_32[15] = {1066, 1068, 1068, 1068, 1068, 1068, 1068, 1066,
                                  1068, 1068, 1068, 1068, 1068, 1068, 1068};
struct Locked44 {
    int32_t v[34];
    Locked44()
    {
        for (int i = 0; i < 34; ++i) v[i] = 1472;
        // Nine frames of 1470 and 25 of 1472 make 50030 samples, against 50029.98 for 34 frames at
        // 44100 Hz.
        for (int i : {0, 3, 7, 11, 15, 18, 22, 26, 30}) v[i] = 1470;
    }
};
const Locked44 kLocked60_44;
} // namespace

// Each entry is a cycle length and its table. Rates run 48000, 44100, 32000, with the 60 system
// before the 50 system in each.
const dv_locked_audio ar_dv_locked_audio_mod_num[6] = {
    {5, kLocked60_48}, {1, kLocked50_48},  {34, kLocked60_44.v},
    {1, kLocked50_44}, {15, kLocked60_32}, {1, kLocked50_32},
};
