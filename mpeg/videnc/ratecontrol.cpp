// Rate control and the decoder-buffer model.
#include "ratecontrol.h"
#include "motion/mbinfo.h"
#include "videnc_run.h"
#include "vlc_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace videnc {

namespace {

// Steers coded picture sizes by choosing quantisers and keeps a running model of the decoder
// buffer. The shared state is enc->rate: rcSequenceInit fills it, rcPictureStart turns the
// picture's target and complexity into a quantiser curve, and rcMacroblockQuant evaluates that
// curve against the bits written so far. For one picture rcVbvDelay has to run before rcVbvUpdate,
// which tests the decoding time it set, and rcVbvUpdate before rcPictureEnd, which learns from the
// size it measured. The VOBU functions work on the verifier passed to them.
double fpsOf(const videoEncoder* enc) { return enc->cfg.fps > 0 ? enc->cfg.fps : 25.0; }

// Quantiser value 1..112 to the code tables of the two scale types.
constexpr int linearCode(int q)
{
    // Entry c is the largest quantiser value that still gets code c + 1. For example 6 and 7 both
    // stop at the entry 7, the sixth, and give code 6.
    constexpr int kUpTo[] = {1,  2,  3,  4,  5,  7,  9,  11, 13, 15, 17, 19, 22, 25,  28, 31,
                             34, 38, 42, 46, 50, 55, 60, 65, 70, 76, 82, 89, 96, 104, 112};
    for (int c = 0; c < 31; ++c)
        if (q <= kUpTo[c]) return c + 1;
    return 31;
}

constexpr int nonLinearCodeOf(int q)
{
    constexpr int kUpTo[] = {1,  2,  3,  4,  5,  6,  7,  9,  11, 13, 15, 17, 19,  21,  23, 26,
                             29, 33, 37, 41, 45, 49, 53, 60, 67, 75, 83, 90, 100, 107, 112};
    for (int c = 0; c < 31; ++c)
        if (q <= kUpTo[c]) return c + 1;
    return 31;
}

// The codes of quantiser values 0..112 by scale type (looked up per macroblock).
struct QuantCodes {
    // The first index is the scale type, 0 linear and 1 non-linear. Values 0 and 1 share code 1,
    // so code 0 never comes out of this table.
    uint8_t code[2][113];
    constexpr QuantCodes() : code{}
    {
        for (int q = 0; q <= 112; ++q) {
            code[0][q] = uint8_t(linearCode(q));
            code[1][q] = uint8_t(nonLinearCodeOf(q));
        }
    }
};
constexpr QuantCodes kQuantCodes;

} // namespace

// Maps a scale back onto the internal axis by linear interpolation between run middles. For v = 13
// the code position is 6.5, halfway between 6.5 (code 6) and 8.5 (code 7), which gives 7.5.
double rcLinearValueOf(double v)
{
    // Internal values at the middle of each code's run, code 0 at 0.
    static const double kMid[32] = {0,  1,  2,  3,  4,  5,  6.5,  8.5,  10.5, 12.5, 14.5, 16.5, 18.5, 21,   24,  27,
                                    30, 33, 36.5, 40.5, 44.5, 48.5, 53, 58, 63,   68,   73.5, 79.5, 86, 93, 100.5, 108.5};
    const double c = std::max(v, 0.0) / 2; // the linear code of quantiser_scale v
    // Past the last code the value grows in proportion instead of stopping at 108.5, so v = 124
    // gives 217. The return also keeps i + 1 inside the table.
    if (c >= 31) return kMid[31] * c / 31;
    const int i = int(c);
    return kMid[i] + (kMid[i + 1] - kMid[i]) * (c - i);
}

int rcScaleOf(int q, int qScaleType)
{
    // The clamp keeps the index inside the 113-entry tables. With the linear type, q = 6 has code
    // 6 and so scale 12.
    q = std::clamp(q, 1, 112);
    return qScaleType ? kNonLinearScale[kQuantCodes.code[1][q]] : 2 * kQuantCodes.code[0][q];
}

// Estimates the quantiser from x, the bits available per macroblock, and y, the picture's
// complexity: more bits lower it, more complexity raises it. Pictures above 900 macroblocks use a
// second set of constants.
double rcQuantModel(double x, double y, int mbCount)
{
    // The floor of 8 keeps x - 7 at 1 or more, so the angle stays between 0 and a quarter turn for
    // y >= 0 and does not jump for tiny budgets.
    x = std::max(x, 8.0);
    if (mbCount <= 900) {
        const double e = 1.991 * std::atan2(1.41 * y, x - 7) + 0.0058 * y - 0.0081 * x;
        return 2.10785 * std::exp(e);
    }
    const double e = 1.7165 * std::atan2(2.9294 * y, x - 7) + 0.001652 * y - 0.004464 * x;
    return 4.3622 * std::exp(e);
}

// Compresses q along a square root, so 16 becomes 1 + 1.2 * 3 = 4.6. rcPictureStart uses the
// result as the low end of its quantiser curve.
double rcCompressQuant(double q, double L)
{
    const double qq = std::max(q, 1.0);
    const double c = 1 + 1.2 * (std::sqrt(qq) - 1);
    // Above L part of q itself is blended in. The weight starts at 0 when q = L, so there is no
    // step, and approaches one half for large q; q = 80 with L = 40 gives one third.
    if (qq > L) {
        const double w = (qq - L) / (2 * qq - L);
        return qq * w + c * (1 - w);
    }
    return c;
}

void rcSequenceInit(videoEncoder* enc)
{
    rcState& r = enc->rate;
    const mpeg_v_settings& s = enc->cfg.s;
    const double fps = fpsOf(enc);
    r.vS = r.vW = 0;
    // The factors are configured in percent, and 0 stands for the neutral 1.0.
    auto factor = [](int v) { return v ? v / 100.0 : 1.0; };
    r.d[0] = factor(s.d0i);
    r.d[1] = factor(s.d0p);
    r.d[2] = factor(s.d0b);
    const bool imx = (s.option_flags & 0x1000000) != 0;
    if (imx) {
        if (enc->cfg.targetRate < 10000000) {
            enc->rc.inf_printf("bit_rate (%d) is too low for IMX encoding. Used 10 MBit instead.",
                               int(enc->cfg.targetRate));
            enc->cfg.targetRate = enc->cfg.maxRate = 10000000;
        }
        // IMX sets its coefficient regardless of what was there; the other modes choose a default
        // only while k is still 0, so a value set beforehand survives.
        r.k = 0.003;
    } else if (r.k == 0) {
        r.k = s.motion_estimation ? 0.7 : 0.35;
    }
    r.kp = r.k;
    r.constantQuality = enc->cfg.rateMode == 1;
    const uint32_t target = std::max<uint32_t>(enc->cfg.targetRate, 1);
    const int configured = std::max(1, enc->cfg.vbvSize);
    int64_t B = int64_t(configured) * 16384;
    auto limitSize = [&](uint32_t rate, const char* message) {
        // The time to fill the buffer plus one picture period must stay within 65500 ticks of 90
        // kHz, because vbv_delay is a 16-bit field. At 1 Mbit/s and 25 pictures/s a configured
        // size of 112 needs about 165150 + 3600 ticks, so B drops to 687777 bits and 41 is
        // reported.
        if (double(B) * 90000.0 / rate + 90000.0 / fps > 65500) {
            B = int64_t(double(rate) * (65500 - 90000.0 / fps) / 90000.0);
            enc->rc.inf_printf(message, configured, int(B >> 14));
        }
    };
    if (enc->cfg.rateMode == 0) {
        limitSize(target, "vbv_buffer_size(%d) is too big for given bitrate. Used %d");
    } else {
        const int t = s.video_type;
        if (t == 1 || t == 3 || t == 4 || t == 13 || t == 14 || t == 15)
            limitSize(std::max<uint32_t>(enc->cfg.maxRate, 1),
                      "vbv_buffer_size(%d) is too big for given max bitrate. Used %d");
    }
    r.R = target;
    r.vbvBits = int(B);
    // The ceiling is 15/16 of the buffer less one picture's worth of bits. With B = 1835008, 6
    // Mbit/s and 25 pictures/s it is 1720320 - 240000 = 1480320.
    r.Fmax = int32_t(((B * 15) >> 4) - int64_t(r.R / fps));
    const int32_t m = s.vbv_start_margin;
    if (m < 0) {
        // A negative margin carries a bit count in its lower 31 bits, taken off the configured
        // size and not off the reduced B.
        r.F0 = int32_t(int64_t(configured) * 16384 - (m & 0x7FFFFFFF));
    } else {
        r.F0 = int32_t((100 - m) * B / 100);
        // A percentage margin that would start at or above the ceiling is halved and applied to
        // the ceiling instead. Continuing the numbers above, m = 10 first gives 1651507, then 95
        // percent of 1480320, which is 1406304.
        if (r.F0 >= r.Fmax) r.F0 = int32_t(int64_t(r.Fmax) * (100 - m / 2) / 100);
    }
    // For IMX the start level and the ceiling are both one picture's bits, rounded down to whole
    // bytes.
    if (imx) r.Fmax = r.F0 = int32_t(int64_t(r.R / fps)) & ~7;
    r.F = r.F0;
    // The decoding clock runs in 90 kHz ticks. It starts one picture period plus the time needed
    // to deliver F0 bits at rate R.
    r.decodingTime = 90000.0 / fps + double(r.F0) * 90000.0 / r.R;
    r.endOfLast = 0;
    r.anchorDuration = s.fieldpic ? double(int(90000.0 / fps + 0.3)) : 0.0;
    r.reaction = s.reaction_parameter ? s.reaction_parameter : 200;
    r.surplus = r.surplusAtI = 0;
    r.surplusAcc = r.fillAcc = 0;
    // Bits per picture in 16.16 fixed point, so that rounding does not drift over a long run. 4
    // Mbit/s at 30000/1001 pictures/s splits into 133466 and 43691, and rcVbvUpdate carries the
    // fraction over.
    const uint64_t bpp = uint64_t(double(r.R) * 65536.0 / fps + 0.5);
    r.bppInt = uint32_t(bpp >> 16);
    r.bppFrac = uint32_t(bpp & 0xFFFF);
    // The minima start very high and the maxima at 0, so the first measured picture or window
    // replaces both.
    r.minRate = 200000000, r.maxRate = 0, r.minFrame = 200000000, r.maxFrame = 0;
    r.windowCount = 0;
    r.windowStart = r.lastFrameBits = 0;
    r.underflows = r.overflows = 0;
    r.picturesCoded = 0;
    r.alignment = int(enc->cfg.pictureAlignment ? enc->cfg.pictureAlignment : 1);
    const int pd = s.pulldown;
    if (pd == 1 || pd == 2 || pd == 4 || pd == 5)
        r.windowLength = 24;
    else if (pd == 6 || pd == 7)
        r.windowLength = 25;
    else {
        static const int kW[9] = {25, 24, 24, 25, 30, 30, 50, 60, 60};
        r.windowLength = kW[std::clamp(s.frame_rate_code, 0, 8)];
    }
    vobuReset(&r.vobu);
}

void rcPictureStart(videoEncoder* enc)
{
    rcState& r = enc->rate;
    const videoPictureValues& p = enc->pic;
    r.headerBits = 0;
    r.prevQuant = 0;
    r.pictureStart = enc->writer->bitCount;
    r.type = std::clamp(p.pictureCodingType, 1, 3);
    const int M = std::max(enc->mbCount, 1);
    const double T = std::max(r.T, 1.0); // a target of 0 still divides safely
    r.Tmb = T / M;
    // The added 1 keeps the mean activity above 0, since rcMacroblockQuant divides by it.
    r.Aavg = double(int64_t(enc->me.activitySum / 256) / M) + 1.0;
    const double d = r.d[r.type - 1];
    // The type factor d bends the coefficient in three pieces that meet at 1.6 and 0.5. A factor
    // of 3 gives k / 2.4, and 0.3 gives two thirds of k.
    if (d > 1.6)
        r.kp = r.k / (d - 0.6);
    else if (d >= 0.5)
        r.kp = r.k;
    else
        r.kp = r.k * (d + 0.1) * 1.6666666666666667;
    double v = std::min(rcQuantModel(std::max(r.Tmb, 8.0), r.complexity, M) + 0.5, 65536.0) * d;
    // The model gives quantiser_scale values (the non-linear table's internal values are
    // those scales); the linear table reaches the same scale at other internal values.
    if (!p.qScaleType) v = rcLinearValueOf(v);
    // d0 is the starting level of a virtual buffer. cq is chosen so that d0 * cq returns the
    // expected quantiser v, or the limit L below when v exceeds it.
    r.d0 = T * r.kp;
    if (v < 1) {
        v = 1;
        r.cq = 1 / r.d0;
    } else {
        r.cq = v / r.d0;
    }
    const double L = p.qScaleType ? 224 : 124;
    if (v > L) r.cq = L / r.d0;
    const double t = rcCompressQuant(v, p.qScaleType ? 55 : 40);
    // t and m become the lowest and highest quantisers of the curve around v. For v = 16 on the
    // linear type, t is 4.6 and m is min(55.7, 32) = 32.
    double m = std::min(v * v / t, 2 * v);
    // At v = 1 both t and m would be 1 and the four coefficients all 0. Lifting m to 1.5 leaves NB
    // = ND = 0.5, hence a constant factor of 1.
    if (m < 2) m = m / 2 + 1;
    // The factor (NA * N + NB) / (NC * N + ND) is t / v at N = 0, exactly 1 at N = 1, and tends to
    // m / v for large N. With v = 16 and N = 2 it is 803.2 / 620.8, about 1.29, so v becomes
    // roughly 20.7.
    r.NA = m * (v - t);
    r.NB = t * (m - v);
    r.NC = v * (v - t);
    r.ND = v * (m - v);
}

// Returns the quantiser_scale for macroblock j, with j counting the macroblocks before it. Needs
// the values rcPictureStart prepared for this picture.
int rcMacroblockQuant(videoEncoder* enc, int j, const mb_info* mb)
{
    rcState& r = enc->rate;
    const videoPictureValues& p = enc->pic;
    const uint32_t wmin = mb->minMeasure, wact = uint32_t(mb->activity), wcost = uint32_t(mb->cost);
    int q;
    const bool cq = r.constantQuality;
    if (cq) {
        const uint32_t u = ((wmin + std::min(8 * wmin, wact)) >> 1) + (wact >> 5);
        const double a = u / 256 + 1;
        // N lies between one half and 2, so activity moves the configured quantiser by at most a
        // factor of two. At four times the mean N is 9 / 6 = 1.5.
        const double N = (2 * a + r.Aavg) / (a + 2 * r.Aavg);
        q = int(N * 2 * enc->cfg.s.vbr_quantiser);
    } else {
        uint32_t u;
        // Intra macroblocks are weighed by their own activity. Macroblocks predicted both ways
        // lean three quarters on activity, other predicted ones three quarters on the prediction
        // cost.
        if (mb->type & 1)
            u = r.type == 3 ? ((wact + wmin) >> 1) + (wact >> 5)
                            : (((8 * wmin <= wact) ? 9 * wmin : wmin + wact) >> 1) + (wact >> 5);
        else if ((mb->type & 12) == 12)
            u = (3 * wact + wcost) >> 2;
        else
            u = (3 * wcost + wact) >> 2;
        const double N = std::sqrt((u / 256 + 1) / r.Aavg);
        // The virtual buffer holds d0 plus the overspend so far. With 300 bits planned per
        // macroblock, 33000 bits written at j = 100 raise it by 3000, which coarsens the following
        // macroblocks.
        const double D = double(enc->writer->bitCount - r.pictureStart) + r.d0 - r.Tmb * j;
        const double den = r.NC * N + r.ND;
        const double f = den != 0 ? (r.NA * N + r.NB) / den : 1.0;
        const double qd = f * D * r.cq + 0.5;
        // The limits come before the conversion because a double outside the range of int has no
        // defined result as an int.
        q = qd > 1e6 ? 1000000 : qd < -1e6 ? -1000000 : int(qd);
    }
    q = std::clamp(q, 1, 112);
    int s = rcScaleOf(q, p.qScaleType);
    const int P = r.prevQuant;
    // Keeps the previous scale when the new one is close, which saves coding a change. A new scale
    // of 16 accepts a previous one from 13 to 19; the 0 set at picture start never passes the
    // test.
    if (!cq && s - ((s + 1) >> 2) < P && P < s + ((s + 3) >> 2)) s = P;
    int minimum;
    const uint32_t wmax = mb->maxMeasure;
    if (p.qScaleType)
        minimum = wmax < 0x71D ? 1 : wmax < 0x2000 ? 2 : wmax < 0x4000 ? 3 : 4;
    else
        minimum = wmax < 0x2000 ? 2 : 4;
    // The floor from the largest block measure comes last, so keeping the previous scale cannot
    // undercut it.
    s = std::max(s, minimum);
    return s;
}

void rcPictureEnd(videoEncoder* enc)
{
    rcState& r = enc->rate;
    // The type ratios of a constant-rate allocation aim at quantisers in the proportions
    // P : I = 1.1 and B : P = 1.5; how the model's weights meet them varies with the content
    // many times over (static pictures re-code their references' noise in every B picture,
    // zooms starve their B pictures), so the ratios follow the mean quantiser_scale coded
    // in the pictures of each type.
    const double qm = enc->mbCount > 0 ? double(enc->pictureQuantSum) / enc->mbCount : 0;
    if (qm > 0 && r.type >= 1 && r.type <= 3 && !r.zeroMotionPicture && enc->cfg.rateMode == 0) {
        static const double kAim[3] = {1, 1.1, 1.5};
        const int t = r.type - 1;
        r.typeQ[t] = r.typeQ[t] > 0 ? 0.5 * (r.typeQ[t] + qm) : qm;
        if (t > 0 && r.typeQ[t - 1] > 0) {
            const double step = std::clamp(std::sqrt(r.typeQ[t] / r.typeQ[t - 1] / kAim[t]), 0.8, 1.25);
            r.gain[t] = std::clamp(r.gain[t] * step, t == 1 ? 1.0 : 0.2, 5.0);
        }
    }
    double d = r.d[r.type - 1];
    if (!r.zeroMotionPicture) {
        const double S = r.sincePictureStart, T = r.T;
        const double den = r.kp * (0.3 * S + 2 * T);
        // A picture larger than its target raises the factor for the next one of its type, and
        // hitting the target leaves it alone. S = 1.2 T with kp = 0.7 raises d by about 28 percent
        // before the clamp.
        if (den > 0) d = d * (1 + 2.3 * (S - T) / den);
    }
    r.d[r.type - 1] = std::clamp(d, 0.3, 3.0);
}

// Scales the target rate by how the coming complexity c compares with its running mean, then
// corrects for bits saved or overspent. The result is also stored as the working rate R.
uint32_t rcVbrRate(videoEncoder* enc, double c)
{
    rcState& r = enc->rate;
    const double fps = fpsOf(enc);
    double rho = 1;
    if (r.vW == 0) {
        r.vS = c;
        r.vW = 1;
    } else {
        const double a = 1.0 / std::max(r.reaction, 1);
        r.vS = a * c + (1 - a) * r.vS;
        r.vW = (1 - a) * r.vW + a;
        const double m = r.vS / r.vW;
        // The ratio is bounded by 1/8 and 8. When c is large and twice the mean it is close to 17
        // / 10.
        rho = (8 * c + m + 1) / (8 * m + c + 1);
    }
    const double target = std::max<uint32_t>(enc->cfg.targetRate, 1);
    double R0 = rho * target;
    // Spreads the surplus over the reaction length in pictures. A surplus of 4.8 Mbit at 6 Mbit/s,
    // 25 pictures/s and a reaction of 200 gives 1.1.
    const double v = double(r.surplus) * fps / (target * std::max(r.reaction, 1)) + 1;
    // The correction is left out when it would push the same way as the complexity ratio, which
    // keeps the two from compounding.
    if (!((rho < 1 && v < 1) || (rho > 1 && v > 1))) R0 *= v;
    R0 = std::min(R0, double(std::max(enc->cfg.maxRate, enc->cfg.targetRate)));
    // Applied after the upper limit, so the minimum wins if the two conflict.
    R0 = std::max(R0, double(enc->cfg.minRate));
    r.R = uint32_t(std::max(R0, 1.0));
    return r.R;
}

// Advances the decoding clock by one picture and stores the ticks between the arrival of the bits
// written so far and that moment.
void rcVbvDelay(videoEncoder* enc)
{
    rcState& r = enc->rate;
    const mpeg_v_settings& s = enc->cfg.s;
    const videoPictureValues& p = enc->pic;
    const double R = std::max<uint32_t>(r.R, 1);
    const double b = double(enc->writer->bitCount);
    const double tcur = b * 90000.0 / R;
    double f = fpsOf(enc);
    if (s.pulldown == 7)
        f = 2 * f;
    else if (s.pulldown)
        f = s.progressive_sequence ? 2.5 * f : 1.25 * f;
    double delta;
    // Picture duration in 90 kHz ticks, counted in fields: one for a field picture, two for a
    // frame, three with a repeated field. At 25 pictures/s these are 1800, 3600 and 5400.
    if (!s.progressive_sequence)
        delta = p.pictureStructure != 3 ? 90000 / (2 * f) : (p.repeatFirstField ? 270000 : 180000) / (2 * f);
    else
        delta = p.repeatFirstField ? (p.topFieldFirst ? 270000 / f : 180000 / f) : 90000 / f;
    if (p.pictureCodingType == 3) {
        r.decodingTime += delta;
    } else {
        r.decodingTime += r.anchorDuration;
        r.anchorDuration = delta;
    }
    const double diff = r.decodingTime - tcur;
    int v = int(std::clamp(diff, -1e9, 1e9));
    const bool fixed = s.fixed_vbv_delay != 0;
    const int frame = r.picturesCoded;
    // A delay longer than the time to fill the whole buffer means the buffer would overflow.
    // Fixed-delay streams skip the warnings and counts, but the 16-bit limits below still apply.
    if (!fixed && diff > double(r.vbvBits) * 90000.0 / R) {
        if (enc->rc.wrn_printf)
            enc->rc.wrn_printf(
                "V024:vbv_delay overflow! (decoding_time=%.1f, cur_time=%.0f, bit_rate=%.0f, "
                "vbv_buffer_size=%d, bitcount=%.0f, frame=%d)",
                r.decodingTime, tcur, R, enc->cfg.vbvSize, b, frame);
        ++r.overflows;
    }
    if (v < 0) {
        if (!fixed) {
            if (enc->rc.wrn_printf)
                enc->rc.wrn_printf("V025:vbv_delay underflow=%d, bitcount=%.0f, frame=%d", v, b, frame);
            ++r.underflows;
        }
        v = 0;
    } else if (v > 0xFFFF) {
        if (!fixed) {
            if (enc->rc.wrn_printf)
                enc->rc.wrn_printf("V026:vbv_delay overflow=%d, bitcount=%.0f, frame=%d", v, b, frame);
            ++r.overflows;
        }
        v = 0xFFFF;
    }
    r.vbvDelay = v;
    enc->pic.vbvDelay = v;
}

void rcStuffBytes(videoEncoder* enc, int n)
{
    rcState& r = enc->rate;
    bsWriter* w = enc->writer;
    if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
    for (int i = 0; i < n; ++i) {
        bsPutBits(w, 0, 8);
        r.F -= 8;
    }
    const uint64_t c = w->bitCount >> 3;
    const int A = r.alignment;
    // The mask arithmetic needs a power of two as alignment. With A = 4, 10 bytes take 2 more and
    // 12 take none.
    const int pad = int((A - (c & uint64_t(A - 1))) & uint64_t(A - 1));
    for (int i = 0; i < pad; ++i) {
        bsPutBits(w, 0, 8);
        r.F -= 8;
    }
}

void rcVbvUpdate(videoEncoder* enc)
{
    rcState& r = enc->rate;
    const mpeg_v_settings& s = enc->cfg.s;
    const double fps = fpsOf(enc);
    bsWriter* w = enc->writer;
    const int64_t Sall = int64_t(w->bitCount - r.endOfLast);
    // Measured before any stuffing is written, so rcPictureEnd does not take stuffing for picture
    // data.
    r.sincePictureStart = int32_t(w->bitCount - r.pictureStart);
    r.lastBits = int32_t(Sall);
    ++r.picturesCoded;
    if (r.constantQuality) {
        rcStuffBytes(enc, 0);
        r.endOfLast = w->bitCount;
        return;
    }
    if (enc->cfg.rateMode != 0 && Sall > r.F)
        r.F = 0;
    else
        r.F = int32_t(r.F - Sall);
    if (enc->cfg.rateMode == 0) {
        r.fillAcc += r.bppFrac;
        // Adds one picture period of bits at constant rate, including a whole bit whenever the
        // accumulated fractions reach 65536.
        r.F += int32_t(r.bppInt + (r.fillAcc >> 16));
        r.fillAcc &= 0xFFFF;
        if (s.option_flags & 0x1000000) r.F &= ~7;
        int n = 0;
        // Rounds the excess up to whole bytes: 20 bits over the ceiling take 3 stuffing bytes,
        // which brings the level back below it.
        if (r.F > r.Fmax) n = (r.F - r.Fmax + 7) >> 3;
        rcStuffBytes(enc, std::max(n, 0));
    } else {
        const int pfill = s.min_picture_fill;
        if (pfill == 0) {
            rcStuffBytes(enc, 0);
        } else {
            int n = int(r.T * pfill * 0.01 - double(Sall));
            if (n < 1) {
                rcStuffBytes(enc, 0);
            } else {
                // Filling up a small picture may take at most about half of what the buffer still
                // holds.
                if (r.F < 2 * n) n = r.F >> 1;
                rcStuffBytes(enc, (n + 7) >> 3);
            }
        }
        // At variable rate the buffer refills at the maximum rate and simply stops at the ceiling,
        // so no stuffing is needed there.
        r.F = std::min(int32_t(enc->cfg.maxRate / fps + r.F), r.Fmax);
    }
    r.surplusAcc += r.bppFrac;
    r.surplus += int64_t(r.bppInt) - int64_t(w->bitCount - r.endOfLast) + int64_t(r.surplusAcc >> 16);
    r.surplusAcc &= 0xFFFF;
    // Set after the stuffing, which rcStuffBytes has already taken from F, so that the next
    // picture is not charged for it again.
    r.endOfLast = w->bitCount;
    const float tEop = float(double(w->bitCount) * 90000.0 / std::max<uint32_t>(r.R, 1));
    if (!s.fixed_vbv_delay && float(r.decodingTime) < tEop) {
        if (enc->rc.wrn_printf)
            enc->rc.wrn_printf("V022:vbv_delay underflow! (decoding_time=%.1f, t_EOP=%.1f, bitcount=%.1f, frame=%d)",
                               r.decodingTime, double(tEop), double(w->bitCount), r.picturesCoded - 1);
        ++r.underflows;
    }
}

void rcRateWindow(videoEncoder* enc)
{
    rcState& r = enc->rate;
    const uint64_t b = enc->writer->bitCount;
    const uint32_t size = uint32_t(b - r.lastFrameBits);
    r.minFrame = std::min(r.minFrame, size);
    r.maxFrame = std::max(r.maxFrame, size);
    r.lastFrameBits = b;
    if (enc->pic.pictureCodingType == 1) {
        // Bits written plus buffer level approximate what the channel has delivered, so rates are
        // compared on delivery and not on picture sizes.
        const uint64_t B = b + uint64_t(std::max(r.F, 0));
        if (r.windowCount >= r.windowLength && r.windowCount > 0) {
            const uint32_t rate = uint32_t(uint64_t(r.windowLength) * (B - r.windowStart) / uint64_t(r.windowCount));
            r.minRate = std::min(r.minRate, rate);
            r.maxRate = std::max(r.maxRate, rate);
            r.windowCount = 0;
        }
        if (r.windowCount == 0) r.windowStart = B;
    }
    ++r.windowCount;
}

void rcPictureTimes(videoEncoder* enc)
{
    rcState& r = enc->rate;
    const videoRun* run = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    const int64_t u = run->pictureDuration;
    const int64_t first = enc->user1, coded = run->codedCount, shown = run->curDisplay;
    const int64_t tr = enc->pic.temporalReference;
    const bool intra = enc->pic.pictureCodingType == 1;
    const int pd = s.pulldown;
    if (pd == 0 || pd == 6 || pd == 7) {
        r.dts = u * (first + coded);
        r.pts = u * (first + 1 + shown);
        r.gopOffset = intra ? int32_t(u * tr) : 0;
        return;
    }
    // Pictures alternate between two durations.
    const bool progressive = s.progressive_sequence != 0;
    // Pulldown alternates a short duration a and a long one b, and h is their difference.
    const int64_t a = progressive ? 2 * u : u, b = progressive ? 3 * u : u + u / 2, h = progressive ? u : u / 2;
    const int64_t second = (pd == 2 || pd == 5) ? b : a, firstDuration = (pd == 2 || pd == 5) ? a : b;
    auto timeOf = [&](int64_t k, int64_t odd) { return (k / 2) * (a + b) + ((k & 1) ? odd : 0); };
    const int64_t k = first + coded;
    // Subtracting h when the long duration comes first in decoding order lines both clocks up:
    // without reordering, each picture's pts equals the dts of the next. For k = 1 the dts is b -
    // h = a, the pts of picture 0.
    r.dts = timeOf(k, firstDuration) - ((k != 0 && (pd == 1 || pd == 4)) ? h : 0);
    r.pts = timeOf(first + shown, second) + a;
    r.gopOffset = intra ? int32_t(timeOf(tr, second)) : 0;
}

// Tells whether a piece of length d suits the open unit: 0 is acceptable, 1 means the open unit is
// too short to close or d exceeds a whole unit, -1 means d is too short to start its own. With
// limits 40 to 100 and 70 open, d = 20 and d = 60 give 0, 35 gives -1 and 120 gives 1.
int vobuCheck(vobuVerifier* v, int d)
{
    if (v->kind != 4) return 0;
    if (d < v->vMax - v->open) return 0;
    if (v->open < v->vMin) return 1;
    if (d < v->vMin) return -1;
    return d > v->vMax ? 1 : 0;
}

// Packs the pending lengths greedily into units and returns the room left in the open one, or -1
// if a unit closes too short. With limits 40 to 100, adding 60, 30 and 50 returns 40, 10 and 50,
// as the third closes a unit of 90.
int vobuAdd(vobuVerifier* v, int length)
{
    if (v->kind != 4) return 0;
    // The list holds 30 lengths; a full list first drops its oldest.
    if (v->count == 30) {
        for (int i = 1; i < 30; ++i) v->pending[i - 1] = v->pending[i];
        --v->count;
    }
    v->pending[v->count++] = length;
    int start = 0;
    for (;;) {
        int sum = 0, i = start;
        bool closed = false;
        for (; i < v->count; ++i) {
            if (sum + v->pending[i] > v->vMax) {
                // With vMin above 0, a single length beyond vMax also ends here, because sum is
                // still 0.
                if (sum < v->vMin) {
                    const int left = v->count - start;
                    for (int k = 0; k < left; ++k) v->pending[k] = v->pending[start + k];
                    v->count = left;
                    std::fputs("VOBU_Verifier error", stdout);
                    return -1;
                }
                start = i;
                closed = true;
                break;
            }
            sum += v->pending[i];
            if (sum == v->vMax) {
                start = i + 1;
                closed = true;
                break;
            }
        }
        if (closed && start < v->count) continue;
        if (closed) {
            v->count = 0;
            v->open = 0;
            return v->vMax;
        }
        // Moves the open unit's lengths to the front, which drops the closed units from the list.
        const int left = v->count - start;
        for (int k = 0; k < left; ++k) v->pending[k] = v->pending[start + k];
        v->count = left;
        v->open = sum;
        return v->vMax - v->open;
    }
}

// Empties the list but keeps vMax, vMin and kind.
void vobuReset(vobuVerifier* v)
{
    v->count = 0;
    v->open = 0;
}

} // namespace videnc
