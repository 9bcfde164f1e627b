// Copy of the settings into the encoder instance, with the derived values.
#include "videnc_internal.h"

#include <algorithm>
#include <cstring>

namespace videnc {

namespace {

// Fills enc->cfg from the caller's settings: videoCopySettings copies the whole struct, then
// derives frame rate, bit rates, VBV size and offsets from it. truncRate turns NaN and negative
// rates into 0 and saturates at 0xFFFFFFFF, since casting such doubles directly would be
// undefined. The mpeg2 flag set at the end must be in place before videoSetUpCoding picks the
// picture geometry and kernels.
uint32_t truncRate(double r)
{
    if (!(r > 0)) return 0;
    if (r >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(r);
}

// Levels 4, 6, 8 and 10 map to columns 0 to 3. Profile 4 at level 8 gives 112; a zero entry, such
// as profile 1 at level 10, or an unlisted profile gives 597.
int vbvTableOf(int profile, int level)
{
    int li = (level - 4) / 2;
    if (li < 0 || li > 3) li = 0;
    static const int k[4][4] = {{746, 597, 149, 0}, {597, 448, 112, 29}, {0, 0, 112, 0}, {2880, 0, 576, 0}};
    int row = profile == 1 ? 0 : profile == 4 ? 1 : profile == 5 ? 2 : profile == 7 ? 3 : -1;
    int v = row < 0 ? 0 : k[row][li];
    return v ? v : 597;
}

} // namespace

void videoCopySettings(videoEncoder* enc, const mpeg_v_settings* s)
{
    videoSettingsCopy& c = enc->cfg;
    std::memcpy(&c.s, s, sizeof c.s);
    const int n = s->i_frame_distance, m = s->p_frame_distance;
    // Rounds up, so 13 pictures at distance 3 give 15 / 3 = 5; distance 0 would divide by zero.
    c.anchorsPerGop = m == 0 ? 1 : (n + m - 1) / m;
    static const double kFps[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    c.fps = s->frame_rate_code >= 1 && s->frame_rate_code <= 8 ? kFps[s->frame_rate_code] : 0.0;
    for (int i = 0; i < 64; ++i) {
        c.intraMatrix[i] = s->intra_quantiser_matrix[i];
        c.nonIntraMatrix[i] = s->non_intra_quantiser_matrix[i];
    }
    const int type = s->video_type;
    if (s->vbv_buffer_size >= 1) {
        c.vbvSize = s->vbv_buffer_size;
    } else if (type == 1 || type == 13 || type == 15) {
        c.vbvSize = 20;
    } else if (type == 3 || type == 4) {
        c.vbvSize = 112;
    } else {
        const double r = s->constant_bitrate != 0 ? s->bit_rate : s->max_bit_rate;
        double v = r * 0.000023;
        // Capped before the cast to keep it within int. A rate of 6100000 gives 140, which the
        // profile 4, level 8 limit then lowers to 112.
        int iv = v >= 1e9 ? 1000000000 : v <= 0 ? 0 : static_cast<int>(v);
        const int limit = type == 0 ? 1023 : vbvTableOf(s->profile, s->level);
        iv = std::min(iv, limit);
        if (type == 11 || type == 12) iv = std::min(iv, 488);
        c.vbvSize = iv;
    }
    c.rateMode = s->constant_bitrate != 0 ? 0 : s->avg_bit_rate != 0 ? 2 : 1;
    c.targetRate = truncRate(c.rateMode == 0 ? s->bit_rate : s->avg_bit_rate);
    // In mode 1 the average rate is 0, so targetRate is 0 and this is simply the truncated
    // maximum.
    c.maxRate = std::max(c.targetRate, truncRate(s->max_bit_rate));
    c.minRate = truncRate(s->min_bit_rate);
    c.pictureAlignment = s->picture_alignment >= 1 && s->picture_alignment <= 10 ? 1u << s->picture_alignment : 1u;
    c.d0i = 0.01 * s->d0i;
    c.d0p = 0.01 * s->d0p;
    c.d0b = 0.01 * s->d0b;
    for (int i = 0; i < 3; ++i) {
        c.frameCentreH[i] = static_cast<int16_t>(s->frame_centre_horizontal_offset & 0xFFFF);
        c.frameCentreV[i] = static_cast<int16_t>(s->frame_centre_vertical_offset & 0xFFFF);
    }
    c.noiseSearch = c.noiseFilter = c.noiseOriginal = s->noise_level;
    enc->mpeg2 = !videoIsMpeg1Type(type);
    enc->intra422 = type >= 20 && type <= 23;
}

} // namespace videnc
