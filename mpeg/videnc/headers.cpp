// Sequence, GOP and picture headers and user data.
#include "videnc_internal.h"

#include <mutex>
#include "vlc_tables.h"

#include <cmath>
#include <cstring>

namespace videnc {

namespace {

// Writes the headers of the stream bit by bit through enc->writer, from the settings in enc->cfg
// and the picture values in enc->pic. The order and width of the puts are the bitstream syntax, so
// a put that is moved or resized shifts everything behind it. Values too wide for the MPEG-1
// fields are split, with their upper bits going into the MPEG-2 extension. What has been written
// is recorded in enc->headerFlags, and some values are also collected in arrays that go along with
// the start codes. User data that contains a start code prefix is left out.
inline void put(videoEncoder* enc, uint32_t v, uint32_t n) { bsPutBits(enc->writer, v, n); }

bool containsStartPrefix(const uint8_t* b, uint32_t n)
{
    // Written as i + 2 < n because n is unsigned: n - 2 would wrap for lengths 0 and 1.
    for (uint32_t i = 0; i + 2 < n; ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return true;
    return false;
}

uint32_t bitRateUnits(double rate)
{
    // Counts in units of 400 bit/s, rounded up: 1000001 gives 2501. The negated test below also
    // turns NaN into 0, and the cap is the 30 bits that header and extension hold together.
    double v = std::ceil(rate * 0.0025);
    if (!(v > 0)) return 0;
    return v >= 1073741823.0 ? 0x3FFFFFFFu : static_cast<uint32_t>(v);
}

} // namespace

int sequenceFrameRateCode(const videoEncoder* enc)
{
    const mpeg_v_settings& s = enc->cfg.s;
    // With pulldown the header carries the display rate instead of the coded one: frame_rate_code
    // 1 becomes 4 for interlaced and 7 for progressive sequences, other codes become 5 and 8.
    if (s.pulldown == 0) return s.frame_rate_code;
    if (s.pulldown == 6 || s.pulldown == 7) return 6;
    if (s.progressive_sequence == 0) return s.frame_rate_code == 1 ? 4 : 5;
    return s.frame_rate_code == 1 ? 7 : 8;
}

void writeSequenceHeader(videoEncoder* enc)
{
    const videoSettingsCopy& c = enc->cfg;
    const mpeg_v_settings& s = c.s;
    bsWriter* w = enc->writer;
    enc->sequenceStartInfo[0] = static_cast<uint32_t>(s.video_type);
    enc->sequenceStartInfo[1] = static_cast<uint32_t>(s.frame_rate_code);
    enc->sequenceStartInfo[2] = c.targetRate;
    enc->sequenceStartInfo[3] = c.maxRate;
    enc->sequenceStartInfo[4] = static_cast<uint32_t>(s.pulldown);
    enc->sequenceStartInfo[5] = static_cast<uint32_t>(c.vbvSize);
    bsPutStartCode(w, 0x1B3, enc->sequenceStartInfo);
    // Only the low 12 bits fit here; the sequence extension takes the next two. A width of 5000 is
    // written as 904 here and 1 there.
    put(enc, s.horizontal_size & 0xFFF, 12);
    put(enc, s.vertical_size & 0xFFF, 12);
    put(enc, s.aspect_ratio_code & 0xF, 4);
    put(enc, sequenceFrameRateCode(enc) & 0xF, 4);
    uint32_t rate;
    // Constant rate states the target. Otherwise MPEG-2 states the maximum, and MPEG-1 writes all
    // ones, its mark for variable rate.
    if (c.rateMode == 0)
        rate = bitRateUnits(c.targetRate);
    else
        rate = enc->mpeg2 ? bitRateUnits(c.maxRate) : 0x3FFFF;
    put(enc, rate & 0x3FFFF, 18);
    put(enc, 1, 1);
    put(enc, c.vbvSize & 0x3FF, 10);
    put(enc, s.constrained_parameters_flag ? 1 : 0, 1);
    put(enc, enc->loadIntraMatrix ? 1 : 0, 1);
    // The matrices are held in raster order but sent in zigzag order, hence the lookup.
    if (enc->loadIntraMatrix)
        for (int i = 0; i < 64; ++i) put(enc, enc->intraMatrix[kZigzag[i]], 8);
    put(enc, enc->loadNonIntraMatrix ? 1 : 0, 1);
    if (enc->loadNonIntraMatrix)
        for (int i = 0; i < 64; ++i) put(enc, enc->nonIntraMatrix[kZigzag[i]], 8);

    if (enc->mpeg2) {
        bsPutStartCode(w, 0x1B5, nullptr);
        put(enc, 1, 4);
        uint32_t pl = 0;
        // Profile goes in the upper four bits and level in the lower: profile 4 with level 8 gives
        // 0x48. Profile 7 has fixed codes for levels 4 and 8, and other combinations give 0.
        if (s.profile == 1 || s.profile == 4 || s.profile == 5)
            pl = static_cast<uint32_t>(s.profile * 16 + s.level);
        else if (s.profile == 7)
            pl = s.level == 4 ? 0x82 : s.level == 8 ? 0x85 : 0;
        put(enc, pl & 0xFF, 8);
        put(enc, s.progressive_sequence ? 1 : 0, 1);
        put(enc, s.chroma_format & 3, 2);
        put(enc, (s.horizontal_size >> 12) & 3, 2);
        put(enc, (s.vertical_size >> 12) & 3, 2);
        const bool imx = s.video_type >= 20 && s.video_type <= 23;
        // The upper part of the rate: 150000000 bit/s is 375000 units, sent as 112856 in the
        // header and 1 here.
        put(enc, imx ? 0 : (rate >> 18) & 0xFFF, 12);
        put(enc, 1, 1);
        put(enc, (c.vbvSize >> 10) & 0xFF, 8);
        put(enc, 0, 1);
        put(enc, 0, 2);
        put(enc, 0, 5);
        if (s.write_seq_display_ext) {
            bsPutStartCode(w, 0x1B5, nullptr);
            put(enc, 2, 4);
            put(enc, s.video_format & 7, 3);
            put(enc, 1, 1);
            put(enc, s.color_primaries & 0xFF, 8);
            put(enc, s.transfer_characteristics & 0xFF, 8);
            put(enc, s.matrix_coefficients & 0xFF, 8);
            put(enc, s.display_horizontal_size & 0x3FFF, 14);
            put(enc, 1, 1);
            put(enc, s.display_vertical_size & 0x3FFF, 14);
        }
    }
    enc->headerFlags |= 1;
    // The caller may store new user data while the encoding thread writes.
    std::lock_guard<videoLock> lock(enc->seqUserDataLock);
    if (!enc->seqUserData.empty()) {
        enc->headerFlags |= 8;
        const uint8_t* b = enc->seqUserData.data();
        const uint32_t n = static_cast<uint32_t>(enc->seqUserData.size());
        if (!containsStartPrefix(b, n)) {
            bsPutStartCode(w, 0x1B2, const_cast<uint8_t*>(b));
            bsPutBytes(w, n, b);
        }
        // Data without repeat is dropped after one header, even if the prefix test kept it from
        // being written. This must happen under the lock, or data stored in the meantime could be
        // lost.
        if (!enc->seqUserDataRepeat) enc->seqUserData.clear();
    }
}

uint32_t gopTimeCode(const videoEncoder* enc, int n)
{
    const mpeg_v_settings& s = enc->cfg.s;
    const bool drop = s.drop_frame_timecode && (s.frame_rate_code == 4 || (s.frame_rate_code == 1 && s.pulldown != 0));
    if (drop) {
        // Four coded pictures are shown as five frames, so 24 of them count as 30.
        long long f = s.pulldown != 0 ? (5LL * n) / 4 : n;
        // Ten minutes of drop-frame time hold 17982 frames: a first minute of 1800, then nine of
        // 1798 whose numbering starts at 2. Frame 1800 leaves r at 0 and M at 1, and the added 2
        // gives minute 1, second 0, picture 2.
        long long T = f / 17982, r = f - 17982 * T, M = 10 * T;
        if (r > 1799) {
            r -= 1800;
            M += 1;
            while (r > 1797) {
                r -= 1798;
                M += 1;
            }
            r += 2;
        }
        // The constant sets the drop-frame flag in bit 24 and the marker in bit 12.
        return static_cast<uint32_t>((((M / 60) % 24) << 19) | ((M % 60) << 13) | ((r / 30) << 6) | (r % 30) |
                                     0x1001000);
    }
    long long pictures, sec;
    if (s.pulldown == 0 || s.pulldown == 6 || s.pulldown == 7) {
        // Time code counts whole pictures, so 23.976 counts as 24; an unset rate falls back to 25.
        long long R = static_cast<long long>(enc->cfg.fps + 0.5);
        if (R <= 0) R = 25;
        pictures = n % R;
        sec = (n - pictures) / R;
    } else {
        long long R = s.progressive_sequence ? 60 : 30;
        // 24 coded pictures become 60 shown frames at 60 per second, or 30 at 30, so both give one
        // second.
        long long m = s.progressive_sequence ? static_cast<long long>(std::floor(2.5 * n))
                                             : static_cast<long long>(std::floor(1.25 * n));
        pictures = m % R;
        sec = (m - pictures) / R;
    }
    long long seconds = sec % 60, minutes = (sec / 60) % 60, hours = (sec / 3600) % 24;
    return static_cast<uint32_t>((hours << 19) | (minutes << 13) | (1 << 12) | (seconds << 6) | pictures);
}

void writeGopHeader(videoEncoder* enc, int frameNumber, int closed)
{
    bsPutStartCode(enc->writer, 0x1B8, nullptr);
    put(enc, gopTimeCode(enc, frameNumber) & 0x1FFFFFF, 25);
    put(enc, closed ? 1 : 0, 1);
    put(enc, 0, 1);
    enc->headerFlags |= 2;
}

void writePictureHeaderStart(videoEncoder* enc)
{
    const videoPictureValues& p = enc->pic;
    bsWriter* w = enc->writer;
    enc->pictureStartInfo[0] = static_cast<uint32_t>(p.pictureCodingType);
    enc->pictureStartInfo[1] = static_cast<uint32_t>(p.temporalReference);
    enc->pictureStartInfo[2] = static_cast<uint32_t>(p.repeatFirstField);
    enc->pictureStartInfo[3] = static_cast<uint32_t>(p.vbvDelay);
    bsPutStartCode(w, 0x100, enc->pictureStartInfo);
    // The count already includes the 32-bit start code, so taking it off gives the byte position
    // where the picture begins.
    enc->pictureStart = (w->bitCount - 32) / 8;
    put(enc, p.temporalReference & 0x3FF, 10);
    put(enc, p.pictureCodingType & 7, 3);
    put(enc, enc->cfg.s.fixed_vbv_delay ? 0xFFFF : (p.vbvDelay & 0xFFFF), 16);
}

void writePictureHeader(videoEncoder* enc)
{
    const mpeg_v_settings& s = enc->cfg.s;
    const videoPictureValues& p = enc->pic;
    bsWriter* w = enc->writer;
    writePictureHeaderStart(enc);
    if (p.pictureCodingType == 2 || p.pictureCodingType == 3) {
        put(enc, 0, 1);
        // MPEG-2 requires 7 here and carries the real f codes in the picture coding extension
        // below.
        put(enc, enc->mpeg2 ? 7 : p.fcode[0][0] & 7, 3);
    }
    if (p.pictureCodingType == 3) {
        put(enc, 0, 1);
        put(enc, enc->mpeg2 ? 7 : p.fcode[1][0] & 7, 3);
    }
    put(enc, 0, 1);
    if (!enc->mpeg2) return;
    bsPutStartCode(w, 0x1B5, nullptr);
    put(enc, 8, 4);
    put(enc, p.fcode[0][0] & 15, 4);
    put(enc, p.fcode[0][1] & 15, 4);
    put(enc, p.fcode[1][0] & 15, 4);
    put(enc, p.fcode[1][1] & 15, 4);
    put(enc, p.intraDcPrecision & 3, 2);
    put(enc, p.pictureStructure & 3, 2);
    put(enc, p.pictureStructure == 3 ? (p.topFieldFirst & 1) : 0, 1);
    put(enc, p.framePredFrameDct & 1, 1);
    put(enc, 0, 1);
    put(enc, p.qScaleType & 1, 1);
    put(enc, p.intraVlcFormat & 1, 1);
    put(enc, p.alternateScan & 1, 1);
    put(enc, p.repeatFirstField & 1, 1);
    // This flag must equal progressiveFrame in 4:2:0 and be 0 in other chroma formats.
    put(enc, s.chroma_format == 1 ? (p.progressiveFrame & 1) : 0, 1);
    put(enc, p.progressiveFrame & 1, 1);
    put(enc, 0, 1);
    if (s.write_seq_display_ext && s.write_pic_display_ext) {
        bsPutStartCode(w, 0x1B5, nullptr);
        put(enc, 7, 4);
        int count;
        // One centre offset is sent for each frame or field shown. A progressive sequence repeats
        // whole frames, 1 to 3 of them; an interlaced frame picture shows 2 fields, or 3 with a
        // repeat.
        if (s.progressive_sequence)
            count = p.repeatFirstField ? (p.topFieldFirst ? 3 : 2) : 1;
        else if (p.pictureStructure == 3)
            count = p.repeatFirstField ? 3 : 2;
        else
            count = 1;
        for (int i = 0; i < count; ++i) {
            // The cast keeps the low 16 bits in two's complement, so -8 is sent as 0xFFF8. The
            // marker bit after each value prevents a false start code.
            put(enc, static_cast<uint16_t>(enc->cfg.frameCentreH[i]), 16);
            put(enc, 1, 1);
            put(enc, static_cast<uint16_t>(enc->cfg.frameCentreV[i]), 16);
            put(enc, 1, 1);
        }
    }
}

void writeUserData(videoEncoder* enc, const uint8_t* bytes, uint32_t length)
{
    if (length == 0 || containsStartPrefix(bytes, length)) return;
    bsPutStartCode(enc->writer, 0x1B2, const_cast<uint8_t*>(bytes));
    bsPutBytes(enc->writer, length, bytes);
}

} // namespace videnc
