// Input header analysis: what a video, audio or subpicture input carries, the
// decoder buffer it needs, its identifiers and its data rate.
#include "muxer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The index is the frame rate code of the sequence header. Entry 0 is not a rate:
// mux_parse_video_header refuses codes outside 1 to 8, and avcHeader uses 0 to mean that no table
// rate fits.
const double kFrameRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
// Both bit rate tables are in kbit/s. Index 15 does not exist in them, and index 0 holds no usable
// rate, so the caller refuses both before looking anything up.
const int kLayer1Rates[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
const int kLayer2Rates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const int kMpaRates[3] = {44100, 48000, 32000};
// Indexed by half the frame-size code, because two neighbouring codes share a bit rate: codes 0 to
// 37 cover these 19 entries.
const int kAc3Rates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
const int kAc3SampleRates[3] = {48000, 44100, 32000};
const int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// AC-3 words per frame by sample-rate code and frame-size code (ATSC A/52 table 5.18).
int ac3Words(int fscod, int frmsizecod)
{
    const int kbps = kAc3Rates[frmsizecod / 2];
    if (fscod == 0) return kbps * 2;
    if (fscod == 2) return kbps * 3;
    // At 44.1 kHz a frame of 1536 samples is not a whole number of words, so the quotient is cut
    // and the odd code of each pair means one word more. At 32 kbit/s the codes 0 and 1 give 69
    // and 70 words.
    return kbps * 1536000 / 44100 / 16 + (frmsizecod & 1);
}

// Hands out the first non-zero identifier and zeroes its place, so that no second stream receives
// it from the same pool. A result of 0 means that the pool is used up.
uint8_t takeFromPool(uint8_t* pool, int n)
{
    for (int i = 0; i < n; ++i)
        if (pool[i]) {
            uint8_t v = pool[i];
            pool[i] = 0;
            return v;
        }
    return 0;
}

// Longest look-ahead a reader gives, from 'want' down to 'least' bytes.
const uint8_t* peekUpTo(bufstream* r, uint32_t want, uint32_t least, uint32_t& got)
{
    // Halves the request until the reader can serve it, with one last try at exactly 'least'. From
    // 84 down to 4 the sizes are 84, 42, 21, 10, 5 and 4. If 'want' is below 'least' nothing is
    // tried and the result is null. Nothing is committed, so the bytes stay in the reader.
    for (uint32_t n = want; n >= least; n = n > least && n / 2 < least ? least : n / 2) {
        if (const uint8_t* p = r->request(r, n)) {
            got = n;
            return p;
        }
        if (n == least) break;
    }
    got = 0;
    return nullptr;
}

// Scales the elementary data rate by whole sector bytes over payload bytes in a pack. It reads
// accountingPayload, so any reduction for private header bytes must be made before this is called.
int64_t programBandwidth(const mpegMuxer* m, const muxStream* s)
{
    const double v =
        double(s->dataRate) * m->set.sector_size / (double(m->set.packets_per_pack) * s->accountingPayload);
    return muxCeil(v);
}

// Frees the stream's earlier model before allocating, so analysing a stream again does not leave
// two queues behind. Callers treat a non-zero result as failure.
int createModel(muxStream* s, int32_t bytes)
{
    mpegMuxer* m = s->mux;
    mux_queue_free(m, &s->model);
    return mux_queue_alloc(m, &s->model, bytes);
}

// Audio under private stream 1 (AC-3, LPCM): its header bytes, buffer and sub-stream.
void privateAudioStream(muxStream* s, int headerLen, int capacityLoss, int payloadLoss, int kb, uint8_t* pool)
{
    // The two losses are subtracted from the current values, not set, so this must run once per
    // analysed stream; a second run would shrink the packet again.
    s->privHeaderLen = headerLen;
    s->packetCapacity -= capacityLoss;
    s->accountingPayload -= payloadLoss;
    s->pstdScale = 1;
    // With scale 1 the size counts units of 1024 bytes. The caller reads the value back, so that
    // the default of 58 also reaches bufferBytes.
    s->pstdSize = kb > 0 ? kb : 58;
    // Identifiers that are already set are kept. An empty pool leaves substreamId at 0, which
    // mux_parse_audio_header turns into an error at its end.
    if (!s->streamId) s->streamId = 0xBD;
    if (!s->substreamId) s->substreamId = takeFromPool(pool, 8);
}

uint32_t rd32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// What MPEG and AVC video share: periods, decoder buffer, rates and identifier.
int videoCommon(muxStream* s, int vbv, int64_t bitrate)
{
    mpegMuxer* m = s->mux;
    s->halfPeriod = s->framePeriod / 2;
    // One and a half frame periods, the length of three fields. At 25 frames per second the values
    // are 1080000, 540000 and 1620000 ticks of 27 MHz.
    s->period15 = s->framePeriod + s->halfPeriod;
    // The first video stream sets the reference period for the whole multiplex. The test on
    // videoCount covers a stream that is analysed before it has been entered in the list.
    if (m->videoCount == 0 || m->video[0] == s) m->refPeriod = s->framePeriod;
    int kb = s->ss.buffer_size;
    if (kb <= 0) {
        const int t = m->set.mplex_type;
        // A size given with the input wins. Otherwise some multiplex types have a fixed size, and
        // the rest use the stream's own VBV value, which counts 2048-byte units and is therefore
        // doubled to get kilobytes: 112 becomes 224.
        kb = (t == 1 || t == 13 || t == 15) ? 46 : t == 3 ? 230 : (t == 4 || t == 14) ? 232 : 2 * vbv;
    }
    // Reached when the stream states a VBV size of zero, so that the model is not created empty.
    if (kb <= 0) kb = 46;
    s->pstdScale = 1;
    s->pstdSize = kb;
    s->bufferBytes = kb * 1024;
    if (createModel(s, s->bufferBytes)) return 16;
    // The bit rate arrives in units of 400 bit/s, and 400 / 8 = 50 gives bytes per second. A value
    // of 15000 is 6 Mbit/s, or 750000 bytes per second.
    s->dataRate = bitrate * 50;
    s->bandwidth = programBandwidth(m, s);
    if (!s->streamId) s->streamId = takeFromPool(m->poolVideo, 8);
    if (!s->streamId) return 16;
    return 0;
}

// AVC byte stream: the sequence parameter set is the stored header; the frame
// rate and bit rate come with the input.
int avcHeader(muxStream* s, const uint8_t* p, uint32_t n)
{
    // The mask 0x9F drops the two nal_ref_idc bits, so 0x67 and 0x27 both match type 7. The limit
    // of five bytes guarantees that the profile byte at sps + 4 is inside the look-ahead.
    uint32_t sps = 0;
    for (; sps + 5 <= n; ++sps)
        if (p[sps] == 0 && p[sps + 1] == 0 && p[sps + 2] == 1 && (p[sps + 3] & 0x9F) == 7) break;
    if (sps + 5 > n) return 16;
    const double rate = s->ss.frame_rate; // a packed field: read by value
    // The parameter set is not decoded for timing or rate, so without both values from the input
    // the stream cannot be scheduled.
    if (rate <= 0 || s->givenBitrate <= 0) return 16;
    // Takes in the extra zero byte of a four-byte start code, so that the stored header can be
    // repeated exactly as it stood.
    const uint32_t from = sps > 0 && p[sps - 1] == 0 ? sps - 1 : sps;
    // Searches from behind the NAL header byte for 00 00 00 or 00 00 01, which end the unit. If
    // neither is in the look-ahead, the unit is taken to reach to the end of it.
    uint32_t end = sps + 4;
    while (end + 3 <= n && !(p[end] == 0 && p[end + 1] == 0 && p[end + 2] <= 1)) ++end;
    if (end + 3 > n) end = n;
    const uint32_t len = end - from;
    // A header that does not fit the 256-byte limit is not cut but dropped; length 0 then tells
    // later code that there is none.
    s->seqHeaderLen = len <= 256 ? int(len) : 0;
    std::memcpy(s->seqHeader, p + from, size_t(s->seqHeaderLen));
    s->avcs.profile = p[sps + 4];
    s->avcs.level = sps + 6 < n ? p[sps + 6] : 0;
    s->avc = true;
    // Set for AVC as well, so mpeg2 alone does not tell the two formats apart; avc does.
    s->mpeg2 = true;
    const double r = rate;
    // Rounding finds the nominal rate, and comparing with the whole number then picks the 1001
    // variant: 23.976 rounds to 24 but lies below it, giving code 1. A rate such as 15 matches
    // nothing and keeps code 0.
    const long whole = std::lround(r);
    int code = 0;
    if (whole == 24)
        code = r >= 24.0 ? 2 : 1;
    else if (whole == 25)
        code = 3;
    else if (whole == 30)
        code = r >= 30.0 ? 5 : 4;
    else if (whole == 50)
        code = 6;
    else if (whole == 60)
        code = r >= 60.0 ? 8 : 7;
    s->frameRateCode = code;
    // With a code the exact table rate is used, so an input given as 29.97 is timed as 30000/1001
    // and does not drift. With code 0 the given rate itself is divided.
    s->framePeriod = code ? int64_t(27000000.0 / kFrameRates[code]) : int64_t(27000000.0 / r);
    const int64_t given = s->givenBitrate;
    // Without a given VBV size one second of data is assumed. At 8000000 bit/s that is 1000000
    // bytes, rounded up to 489 units of 2048 bytes.
    const int64_t vbvBytes = s->givenVbv > 0 ? s->givenVbv : given / 8;
    s->vbvSize = int((vbvBytes + 2047) / 2048);
    return videoCommon(s, s->vbvSize, (given + 399) / 400);
}
} // namespace

extern "C" {

int mux_parse_video_header(muxStream* s, bufstream* r, int)
{
    // The header is looked at but not committed, so the multiplexer still reads the stream from
    // its first byte. Twelve bytes are the least that hold the fixed fields parsed below.
    uint32_t want = uint32_t(std::min(2 * s->packetCapacity, 512));
    uint32_t n = 0;
    const uint8_t* p = peekUpTo(r, want, 12, n);
    if (!p) return 16;
    // The input must begin exactly at a start code. Four bytes 00 00 00 01 select AVC, while MPEG
    // video needs the sequence header code at offset 0, without extra zeros before it.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return avcHeader(s, p, n);
    if (!(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3)) return 16;
    const int frc = p[7] & 0x0F;
    // The 18-bit rate and the 10-bit VBV size share byte 10. Bytes 8 to 11 of 0E A6 23 80 give
    // 14336 + 664 + 0 = 15000 units of 400 bit/s, and a VBV size of 96 + 16 = 112.
    int64_t bitrate = (int64_t(p[8]) << 10) | (int64_t(p[9]) << 2) | (p[10] >> 6);
    const int vbv = ((p[10] & 0x1F) << 5) | (p[11] >> 3);
    s->width = (p[4] << 4) | (p[5] >> 4);
    if (frc < 1 || frc > 8) return 16;
    // All ones means that the stream states no fixed rate. The given bit rate must then take its
    // place, converted to the same units of 400 bit/s.
    if (bitrate == 0x3FFFF) {
        if (s->givenBitrate <= 0) return 16;
        bitrate = s->givenBitrate / 400;
    }
    // Stored sequence header: up to the GOP (or the first picture) start code.
    uint32_t end = 12;
    for (; end + 4 <= n; ++end)
        if (p[end] == 0 && p[end + 1] == 0 && p[end + 2] == 1 && (p[end + 3] == 0xB8 || p[end + 3] == 0x00)) break;
    // No GOP or picture code in the look-ahead: everything seen so far counts as header, subject
    // to the length limit below.
    if (end + 4 > n) end = n;
    // Extension code B5 with identifier 1 is the sequence extension, which MPEG-1 streams do not
    // have, so finding it decides the format. Bit 3 of the next byte is the progressive flag.
    for (uint32_t i = 4; i + 6 <= end; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB5 && (p[i + 4] >> 4) == 1) {
            s->mpeg2 = true;
            if (p[i + 5] & 0x08) s->progressive = true;
            break;
        }
    s->seqHeaderLen = end <= 256 ? int(end) : 0;
    std::memcpy(s->seqHeader, p, size_t(s->seqHeaderLen));
    s->frameRateCode = frc;
    s->vbvSize = vbv;
    const double given = s->ss.frame_rate; // a packed field: read by value
    const double fps = given > 0 ? given : kFrameRates[frc];
    s->framePeriod = int64_t(27000000.0 / kFrameRates[frc]);
    // A given rate replaces the coded one only when they differ by more than 0.01. Given 29.97
    // against 30000/1001 keeps the exact table period, while 23.976 against 24 changes it.
    // frameRateCode keeps the coded value either way.
    if (given > 0 && std::fabs(fps - kFrameRates[frc]) > 0.01) s->framePeriod = int64_t(27000000.0 / fps);
    return videoCommon(s, vbv, bitrate);
}

int mux_parse_audio_header(muxStream* s, bufstream* r, bufstream* side)
{
    mpegMuxer* m = s->mux;
    uint32_t n = 0;
    const uint8_t* p = peekUpTo(r, 84, 4, n);
    if (!p) return 16;
    // The zero filling lets the tests below read fixed offsets even if the reader gave as few as 4
    // bytes.
    uint8_t head[84]{};
    std::memcpy(head, p, n);
    int consumed = 0;
    bool lpcm = false;
    int lpcmRate = 0, lpcmChannels = 0;
    int kb = s->ss.buffer_size;
    // Eleven sync bits alone would also match AAC in ADTS framing. ADTS has layer bits 00, so
    // requiring them to be non-zero leaves it to the next branch.
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && ((head[1] >> 1) & 3) != 0) {
        const int layerBits = (head[1] >> 1) & 3;
        if (!(head[1] & 0x08) || layerBits == 1)
            return 16; // the lower sampling frequencies and Layer III are not taken
        const int layer = 4 - layerBits;
        const int bri = head[2] >> 4, sri = (head[2] >> 2) & 3;
        if (bri == 0 || bri == 15 || sri == 3) return 16;
        const int kbps = layer == 1 ? kLayer1Rates[bri] : kLayer2Rates[bri];
        const int sr = kMpaRates[sri];
        s->audioKind = layer;
        if (layer == 1) {
            s->frameSize[0] = 4 * (12000 * kbps / sr);
            s->frameSize[1] = s->frameSize[0] + 4;
        } else {
            // 192 kbit/s at 44100 Hz gives 626 bytes, or 627 with the padding byte.
            s->frameSize[0] = 144000 * kbps / sr;
            s->frameSize[1] = s->frameSize[0] + 1;
        }
        s->srCode = sri;
        // Durations are in ticks of 27 MHz and stay fractional, because 1152 samples at 44100 Hz
        // are not a whole number of ticks. At 48000 Hz the value is 648000.
        s->unitDuration = (layer == 1 ? 384.0 : 1152.0) * 27000000.0 / sr;
        s->dataRate = int64_t(kbps) * 125;
        if (kb <= 0) kb = 4;
        // With scale 0 the size counts units of 128 bytes, hence eight per kilobyte: the default
        // of 4 becomes 32 units, 4096 bytes.
        s->pstdScale = 0;
        s->pstdSize = kb * 8;
    } else if (head[0] == 0xFF && (head[1] & 0xF0) == 0xF0) {
        if (head[1] & 0x08) return 16;
        const int sfi = (head[2] >> 2) & 0x0F;
        // The ADTS header gives no bit rate for the stream, so it has to come with the input.
        if (sfi > 12 || s->givenBitrate <= 0) return 16;
        s->audioKind = 7;
        s->unitDuration = 1024.0 * 27000000.0 / kAacRates[sfi];
        s->dataRate = s->givenBitrate / 8;
        if (kb <= 0) kb = 4;
        s->pstdScale = 0;
        s->pstdSize = kb * 8;
    } else if ((head[0] == 0x0B && head[1] == 0x77) || (head[0] == 0x77 && head[1] == 0x0B)) {
        s->swapped = head[0] == 0x77;
        if (s->swapped) {
            // Only this local copy is swapped, so that the fields can be read in normal order.
            // swapData marks the stream itself as still needing the swap.
            for (int i = 0; i + 1 < 84; i += 2) std::swap(head[i], head[i + 1]);
            if (side && side->notice) side->notice(side, 0, 0xF00004, nullptr, 0);
            s->swapData = true;
        }
        const int fscod = head[4] >> 6, frmsizecod = head[4] & 0x3F;
        if (fscod == 3 || frmsizecod > 37) return 16;
        s->audioKind = 5;
        s->srCode = fscod;
        // Clearing the low bit gives the shorter frame of the pair; the longer one has one word, 2
        // bytes, more. At 448 kbit/s and 44.1 kHz the sizes are 1950 and 1952.
        s->frameSize[0] = 2 * ac3Words(fscod, frmsizecod & ~1);
        s->frameSize[1] = s->frameSize[0] + 2;
        s->unitDuration = 1536.0 * 27000000.0 / kAc3SampleRates[fscod];
        s->dataRate = int64_t(kAc3Rates[frmsizecod / 2]) * 128;
        privateAudioStream(s, 4, 4, 4, kb, m->poolAc3);
        kb = s->pstdSize;
    } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        if (m->transport) return 16;
        bool fmt = false;
        uint32_t pos = 12;
        // Walks the RIFF chunks inside the look-ahead, so the data chunk's header must lie within
        // the first 84 bytes. In the plain layout "fmt " is at 12 with length 16, "data" follows
        // at 36, and 44 bytes are consumed.
        while (pos + 8 <= n) {
            const uint32_t len = rd32le(head + pos + 4);
            if (std::memcmp(head + pos, "fmt ", 4) == 0) {
                if (pos + 8 + 16 > n) return 16;
                const uint8_t* f = head + pos + 8;
                const int tag = f[0] | (f[1] << 8), ch = f[2] | (f[3] << 8);
                const uint32_t rate = rd32le(f + 4);
                const int bits = f[14] | (f[15] << 8);
                if (tag != 1 || bits != 16 || ch < 1 || ch > 2 || (rate != 48000 && rate != 96000)) return 16;
                lpcmRate = int(rate);
                lpcmChannels = ch;
                fmt = true;
            } else if (std::memcmp(head + pos, "data", 4) == 0) {
                consumed = int(pos + 8);
                break;
            }
            // Besides refusing a chunk that leaves the look-ahead, this keeps the 32-bit addition
            // below from wrapping on a huge length.
            if (len > n) return 16;
            // Chunks start at even offsets, so an odd length is followed by one padding byte.
            pos += 8 + len + (len & 1);
        }
        if (!fmt || !consumed) return 16;
        lpcm = true;
        s->lpcmHeader[0] = 0;
        s->lpcmHeader[1] = uint8_t((lpcmRate == 96000 ? 0x10 : 0) | (lpcmChannels - 1));
        s->lpcmHeader[2] = 0x80;
        s->swapData = true; // WAV samples are little-endian, LPCM big-endian
    } else if (head[0] == 'C' && (head[1] == 'P' || head[1] == 'Q')) {
        if (m->transport) return 16;
        // The second letter carries a flag in its lowest bit: 'P' is 0x50, without emphasis, and
        // 'Q' is 0x51, with it.
        const int emphasis = head[1] & 1;
        const int mute = head[2] >> 7, quant = (head[2] >> 5) & 3, ch = ((head[2] >> 2) & 7) + 1;
        const int src = head[2] & 3;
        if (quant != 0 || ch > 2 || src > 1) return 16;
        lpcmRate = src ? 96000 : 48000;
        lpcmChannels = ch;
        consumed = 4;
        lpcm = true;
        s->lpcmHeader[0] = uint8_t((emphasis << 7) | (mute << 6));
        s->lpcmHeader[1] = uint8_t((src << 4) | (ch - 1));
        s->lpcmHeader[2] = head[3];
    } else {
        return 16;
    }
    if (lpcm) {
        s->audioKind = 4;
        // A unit lasts 45000 ticks, 1/600 second. At 48 kHz that is 80 samples of 2 bytes, 160
        // bytes per channel, so stereo has 320 bytes per unit and 192000 bytes per second.
        const int perChannel = lpcmRate == 96000 ? 320 : 160;
        s->frameSize[0] = s->frameSize[1] = perChannel * lpcmChannels;
        s->unitDuration = 45000.0;
        s->dataRate = int64_t(lpcmRate == 96000 ? 192000 : 96000) * lpcmChannels;
        privateAudioStream(s, 7, 12, 9, kb, m->poolLpcm);
        kb = s->pstdSize;
        // Drops the WAV or four-byte header so that the reader stands at the first sample. The
        // other formats leave their first frame in place.
        if (consumed) r->commit(r, uint32_t(consumed));
    }
    s->headerConsumed = consumed;
    std::memcpy(s->header84, head, 84);
    s->bufferBytes = s->pstdScale ? kb * 1024 : s->pstdSize * 128;
    // For DVD the model is fixed at 4096 bytes, whatever buffer size the stream signals in
    // pstdSize.
    int32_t model = muxDvd(m) ? 4096 : s->bufferBytes;
    // A transport stream's decoder has the buffer its system target decoder gives:
    // 3584 bytes for MPEG audio (ISO/IEC 13818-1 2.4.2.3), 2592 for AC-3 (ATSC A/52 Annex A).
    if (m->transport) model = std::min(model, s->audioKind == 5 ? 2592 : 3584);
    if (createModel(s, model)) return 16;
    // Private streams already carry 0xBD here, so they do not use up one of the eight audio
    // identifiers.
    if (!s->streamId) s->streamId = takeFromPool(m->poolAudio, 8);
    if (!s->streamId || (s->streamId == 0xBD && !s->substreamId)) return 16;
    s->bandwidth = programBandwidth(m, s);
    return 0;
}

int mux_setup_subpic_stream(muxStream* s, bufstream* r)
{
    mpegMuxer* m = s->mux;
    // Only proves that the input has data; the four bytes are neither examined nor consumed.
    if (!r->request(r, 4)) return 16;
    const int kb = s->ss.buffer_size > 0 ? s->ss.buffer_size : 52;
    s->pstdScale = 1;
    s->pstdSize = kb;
    s->bufferBytes = kb * 1024;
    // One byte of each packet goes to the sub-stream number.
    s->packetCapacity -= 1;
    s->accountingPayload -= 1;
    // Timing is borrowed from the first video stream, whose header must therefore have been
    // analysed before. Without video the stream keeps the periods it came with.
    if (m->videoCount > 0) {
        s->framePeriod = m->video[0]->framePeriod;
        s->halfPeriod = m->video[0]->halfPeriod;
        s->period15 = m->video[0]->period15;
    }
    s->unitDuration = double(s->framePeriod);
    if (createModel(s, s->bufferBytes)) return 16;
    // A sub-stream number is drawn only when the stream identifier is open too. A preset
    // identifier with no sub-stream number ends in the error below.
    if (!s->streamId) {
        s->streamId = 0xBD;
        if (!s->substreamId) s->substreamId = takeFromPool(m->poolSubpic, 32);
    }
    return s->substreamId ? 0 : 16;
}

} // extern "C"
