// Psychoacoustic model 2: unpredictability-weighted spreading over threshold
// partitions of a 1024-line spectrum, giving the signal-to-mask ratio per subband.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "audenc_internal.h"

namespace audenc {

namespace {

const double kBmax[27] = {20,  20,  20,  20,  20,  17,  15,  10,  7,   4.4, 4.5, 4.5, 4.5, 4.5,
                          4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 3.5, 3.5, 3.5};
const double kBandEdgeHz[27] = {0,    100,  200,  300,  400,  510,  630,  770,  920,  1080,  1270,  1480,  1720, 2000,
                                2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};
constexpr double kFirstPrevThr = 60802371420160.0;

double barkOf(double f)
{
    for (int i = 0; i < 26; ++i) {
        if (f < kBandEdgeHz[i + 1]) {
            return i + (f - kBandEdgeHz[i]) / (kBandEdgeHz[i + 1] - kBandEdgeHz[i]);
        }
    }
    return 26.0;
}

double spreading(double dz)
{
    double t = 1.05 * dz;
    double x = 0;
    if (t >= 0.5 && t <= 2.5) {
        double u = t - 0.5;
        x = 8.0 * (u * u - 2.0 * u);
    }
    t += 0.474;
    double y = 15.811389 + 7.5 * t - 17.5 * std::sqrt(1.0 + t * t);
    if (y <= -100.0) {
        return 0.0;
    }
    return std::pow(10.0, (x + y) / 10.0);
}

// 10^(-SNR/10) of partition b for the weighted unpredictability v (0.05 <= v <= 0.5).
double thresholdFactor(const Model2State& m, int b, double v)
{
    double tb = -0.434294482 * std::log(v) - 0.301029996;
    double snr = std::max(m.partMinSnr[b], tb * m.partTmn[b] + (1.0 - tb) * 5.5);
    return std::pow(10.0, -snr / 10.0);
}

// One 1024-sample block of channel ch; writes the block's SMR per subband.
void runBlock(audenc_object* e, int ch, const int16_t* block, double smr[32])
{
    Model2State& m = e->m2;
    double* re = m.re;
    double* im = m.im;
    m.fft.runWindowed(block, m.window, re, im, e->wide);

    // t-1 and t-2; this block's lines are written over t-2
    const int t1 = m.newest[ch], t2 = 1 - t1;
    m.newest[ch] = t2;
    const double* r1 = m.r[ch][t1];
    double* r2 = m.r[ch][t2];
    const double* u1r = m.ur[ch][t1];
    const double* u1i = m.ui[ch][t1];
    double* u2r = m.ur[ch][t2];
    double* u2i = m.ui[ch][t2];
    // Two lines a step; each lane does the scalar line's operations in the same order.
    if (e->wide) {
        model2LinesWide(re, im, r1, r2, u1r, u1i, u2r, u2i, m.unpred, m.energy);
    }
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    for (int k = e->wide ? 512 : 0; k < 512; k += 2) {
        const __m128d vre = _mm_loadu_pd(re + k), vim = _mm_loadu_pd(im + k);
        const __m128d en = _mm_add_pd(_mm_mul_pd(vre, vre), _mm_mul_pd(vim, vim));
        const __m128d r = _mm_sqrt_pd(en);
        const __m128d pos = _mm_cmpgt_pd(r, zero);
        const __m128d cr = _mm_or_pd(_mm_and_pd(pos, _mm_div_pd(vre, r)), _mm_andnot_pd(pos, one));
        const __m128d ci = _mm_and_pd(pos, _mm_div_pd(vim, r));
        const __m128d a1r = _mm_loadu_pd(u1r + k), a1i = _mm_loadu_pd(u1i + k);
        const __m128d a2r = _mm_loadu_pd(u2r + k), a2i = _mm_loadu_pd(u2i + k);
        const __m128d m1 = _mm_loadu_pd(r1 + k);
        const __m128d rp = _mm_sub_pd(_mm_mul_pd(two, m1), _mm_loadu_pd(r2 + k));
        const __m128d pr = _mm_sub_pd(_mm_mul_pd(a1r, a1r), _mm_mul_pd(a1i, a1i));
        const __m128d pi = _mm_mul_pd(_mm_mul_pd(two, a1r), a1i);
        const __m128d qr = _mm_add_pd(_mm_mul_pd(pr, a2r), _mm_mul_pd(pi, a2i));
        const __m128d qi = _mm_sub_pd(_mm_mul_pd(pi, a2r), _mm_mul_pd(pr, a2i));
        const __m128d dr = _mm_sub_pd(vre, _mm_mul_pd(rp, qr));
        const __m128d di = _mm_sub_pd(vim, _mm_mul_pd(rp, qi));
        const __m128d den = _mm_add_pd(r, _mm_and_pd(rp, absMask));
        const __m128d q = _mm_div_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dr, dr), _mm_mul_pd(di, di))), den);
        _mm_storeu_pd(m.unpred + k, _mm_and_pd(_mm_cmpneq_pd(den, zero), q));
        _mm_storeu_pd(m.energy + k, en);
        _mm_storeu_pd(r2 + k, r);
        _mm_storeu_pd(u2r + k, cr);
        _mm_storeu_pd(u2i + k, ci);
    }
    {
        const int k = 512;
        double en = re[k] * re[k] + im[k] * im[k];
        double r = std::sqrt(en);
        double cr = 1, ci = 0;
        if (r > 0) {
            cr = re[k] / r;
            ci = im[k] / r;
        }
        // polar prediction: magnitude 2r1 - r2, phase 2 phi1 - phi2
        double rp = 2.0 * r1[k] - r2[k];
        double pr = u1r[k] * u1r[k] - u1i[k] * u1i[k];
        double pi = 2.0 * u1r[k] * u1i[k];
        double qr = pr * u2r[k] + pi * u2i[k];
        double qi = pi * u2r[k] - pr * u2i[k];
        double dr = re[k] - rp * qr;
        double di = im[k] - rp * qi;
        double den = r + std::fabs(rp);
        m.unpred[k] = den != 0 ? std::sqrt(dr * dr + di * di) / den : 0.0;
        m.energy[k] = en;
        r2[k] = r;
        u2r[k] = cr;
        u2i[k] = ci;
    }

    // The AVX form sums four partitions side by side: each lane adds its partition's lines in
    // order from 0, then zeros, which leave a non-negative sum as it is.
    double eb[64], cb[64], nb[63];
    if (e->wide) {
        model2PartSumsWide(m.energy, m.unpred, m.partGather, m.partRows, m.partGroups, eb, cb);
    }
    for (int b = e->wide ? m.partCount : 0; b < m.partCount; ++b) {
        double se = 0, sc = 0;
        for (int k = m.partLow[b]; k <= m.partHigh[b]; ++k) {
            se += m.energy[k];
            sc += m.energy[k] * m.unpred[k];
        }
        eb[b] = se;
        cb[b] = sc;
    }
    // Spreading, two maskees a lane pair. A row's weights are exactly zero outside its
    // [spreadLow, spreadHigh], and adding +0 to a non-negative sum leaves it unchanged, so
    // summing a pair over the union of their ranges gives each row's own sum bit for bit.
    double ecbs[64], cts[64];
    if (e->wide) {
        model2SpreadWide(m.spreadT, m.spreadLowQuad, m.spreadHighQuad, m.partCount, eb, cb, ecbs, cts);
    }
    for (int b = e->wide ? m.partCount : 0; b < m.partCount; b += 2) {
        const int lo = m.spreadLowPair[b >> 1], hi = m.spreadHighPair[b >> 1];
        __m128d ecb = _mm_setzero_pd(), ct = _mm_setzero_pd();
        const double* w = &m.spreadT[0][b];
        for (int k = lo; k <= hi; ++k) {
            const __m128d s = _mm_loadu_pd(w + 64 * k);
            ecb = _mm_add_pd(ecb, _mm_mul_pd(s, _mm_set1_pd(eb[k])));
            ct = _mm_add_pd(ct, _mm_mul_pd(s, _mm_set1_pd(cb[k])));
        }
        _mm_storeu_pd(ecbs + b, ecb);
        _mm_storeu_pd(cts + b, ct);
    }
    for (int b = 0; b < m.partCount; ++b) {
        const double ecb = ecbs[b], ct = cts[b];
        double v = ecb != 0 ? ct / ecb : 0.0;
        // at either clamp the factor is the partition's own constant
        double f;
        if (v < 0.05) {
            f = m.clampFactor[b][0];
        } else if (v > 0.5) {
            f = m.clampFactor[b][1];
        } else if (v >= m.bmaxFrom[b]) {
            f = m.bmaxFactor[b]; // the required SNR is surely the bmax value
        } else {
            f = thresholdFactor(m, b, v);
        }
        nb[b] = m.partNorm[b] != 0 ? ecb / m.partNorm[b] * f : 0.0;
    }
    const bool l1 = e->set.audio_layer == 1;
    if (l1) {
        for (int k = 0; k <= 512; ++k) {
            const double thr = std::max(nb[m.lineToPart[k]], m.absThr[k]);
            m.thr[k] = std::max(std::min(thr, m.prevThr[ch][k]), thr * 0.00316);
            m.prevThr[ch][k] = 32.0 * thr;
        }
        for (int n = 0; n < 32; ++n) {
            double en = 0, least = 1e300, sum = 0;
            for (int k = 16 * n; k <= 16 * n + 16; ++k) {
                en += m.energy[k];
                least = std::min(least, m.thr[k]);
                sum += m.thr[k];
            }
            en = std::max(en, 0.5);
            double level = n < 13 ? 17.0 * least : sum;
            smr[n] = 10.0 * std::log10(en / level);
        }
        return;
    }
    // Layer II: the previous thresholds serve the pre-echo control of Layer I only, and each
    // line's threshold is made where the subband reads it (the last line of one is the first of
    // the next); the low subbands take the least, the others the sum.
    // The maximum and minimum without branches (their outcome follows the signal): maxsd(a, b)
    // is a > b ? a : b and minsd(a, b) a < b ? a : b, so thrOf(k) is std::max(nb, absThr) and
    // minsd(t, least) std::min(least, t), NaN and equal values alike.
    const double* energy = m.energy;
    const uint8_t* part = m.lineToPart;
    const double* absThr = m.absThr;
    auto thrOf = [&](int k) { return _mm_max_sd(_mm_load_sd(absThr + k), _mm_load_sd(nb + part[k])); };
    for (int n = 0; n < 32; ++n) {
        double en = 0, level;
        if (n < 13) {
            __m128d least = _mm_set_sd(1e300);
            for (int k = 16 * n; k <= 16 * n + 16; ++k) {
                en += energy[k];
                least = _mm_min_sd(thrOf(k), least);
            }
            level = 17.0 * _mm_cvtsd_f64(least);
        } else {
            double sum = 0;
            for (int k = 16 * n; k <= 16 * n + 16; ++k) {
                en += energy[k];
                sum += _mm_cvtsd_f64(thrOf(k));
            }
            level = sum;
        }
        en = std::max(en, 0.5);
        smr[n] = 10.0 * std::log10(en / level);
    }
}

} // namespace

void model2Init(audenc_object* e)
{
    Model2State& m = e->m2;
    std::memset(m.save, 0, sizeof m.save);
    std::memset(m.r, 0, sizeof m.r);
    m.newest[0] = m.newest[1] = 0;
    for (int ch = 0; ch < 2; ++ch) {
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k <= 512; ++k) {
                m.ur[ch][t][k] = 1.0;
                m.ui[ch][t][k] = 0.0;
                m.prevThr[ch][k] = kFirstPrevThr;
            }
        }
    }
    for (int i = 0; i < 1024; ++i) {
        m.window[i] = 0.5 * (1.0 - std::cos(2.0 * M_PI * (i - 0.5) / 1024.0));
    }
    m.fft.init(1024);
    int fsi = fsIndexOf(e->sampleRate);
    m.absThr = kModel2AbsThreshold[fsi < 0 ? 0 : fsi];

    // threshold partitions of about a third of a Bark
    double bark[513];
    for (int k = 0; k <= 512; ++k) {
        bark[k] = barkOf(k * double(e->sampleRate) / 1024.0);
    }
    int count = 0;
    int first = 0;
    for (int k = 0; k <= 512; ++k) {
        if (k == 0 || (bark[k] - bark[first] > 0.33 && count < 63)) {
            m.partLow[count] = k;
            first = k;
            ++count;
        }
        m.partHigh[count - 1] = k;
        m.lineToPart[k] = uint8_t(count - 1);
    }
    m.partCount = count;
    m.energy[513] = 0;
    m.unpred[513] = 0;
    m.partGroups = (count + 3) / 4;
    for (int g = 0, row = 0; g < m.partGroups; ++g) {
        int rows = 0;
        for (int b = 4 * g; b < std::min(4 * g + 4, count); ++b) {
            rows = std::max(rows, m.partHigh[b] - m.partLow[b] + 1);
        }
        m.partRows[g] = uint8_t(rows);
        for (int t = 0; t < rows; ++t, ++row) {
            for (int l = 0; l < 4; ++l) {
                const int b = 4 * g + l;
                const bool in = b < count && m.partLow[b] + t <= m.partHigh[b];
                m.partGather[row][l] = int16_t(in ? m.partLow[b] + t : 513);
            }
        }
    }
    for (int b = 0; b < count; ++b) {
        double s = 0;
        for (int k = m.partLow[b]; k <= m.partHigh[b]; ++k) {
            s += bark[k];
        }
        m.partLines[b] = m.partHigh[b] - m.partLow[b] + 1;
        m.partBval[b] = s / m.partLines[b];
        m.partTmn[b] = std::max(15.5 + m.partBval[b], 24.5);
        int bi = std::clamp(int(std::lround(m.partBval[b])), 0, 26);
        m.partMinSnr[b] = kBmax[bi];
    }
    for (int i = 0; i < count; ++i) {
        double rowSum = 0;
        m.spreadLow[i] = count;
        m.spreadHigh[i] = -1;
        for (int j = 0; j < count; ++j) {
            // maskee i, masker j
            double s = spreading(m.partBval[i] - m.partBval[j]);
            m.spread[i][j] = s;
            rowSum += s;
            if (s != 0) {
                m.spreadLow[i] = std::min(m.spreadLow[i], j);
                m.spreadHigh[i] = std::max(m.spreadHigh[i], j);
            }
        }
        m.partNorm[i] = rowSum * m.partLines[i];
    }
    // the factors at the clamps, by the run's own log and pow (the bounds are read at run
    // time so that no compiler folds them with other rounding)
    volatile double clampLow = 0.05, clampHigh = 0.5;
    for (int b = 0; b < count; ++b) {
        m.clampFactor[b][0] = thresholdFactor(m, b, clampLow);
        m.clampFactor[b][1] = thresholdFactor(m, b, clampHigh);
        // Above bmaxFrom the weighted term stays a billionth below the bmax value, whatever the
        // rounding, and the factor is that of the bmax value (none when it is below 5.5).
        volatile double bmaxSnr = m.partMinSnr[b];
        m.bmaxFactor[b] = std::pow(10.0, -bmaxSnr / 10.0);
        const double tbMax = (m.partMinSnr[b] - 5.5) / (m.partTmn[b] - 5.5) - 1e-9;
        m.bmaxFrom[b] = tbMax > 0 ? std::exp(-(tbMax + 0.301029996) / 0.434294482) * (1.0 + 1e-9) : HUGE_VAL;
    }
    // transposed weights, zero past the last partition, and the summing range of each row pair
    std::memset(m.spreadT, 0, sizeof m.spreadT);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            m.spreadT[j][i] = m.spread[i][j];
        }
    }
    for (int p = 0; 2 * p < count; ++p) {
        const int a = 2 * p, b = std::min(2 * p + 1, count - 1);
        m.spreadLowPair[p] = std::min(m.spreadLow[a], m.spreadLow[b]);
        m.spreadHighPair[p] = std::max(m.spreadHigh[a], m.spreadHigh[b]);
    }
    for (int q = 0; 4 * q < count; ++q) {
        m.spreadLowQuad[q] = count;
        m.spreadHighQuad[q] = -1;
        for (int i = 4 * q; i < std::min(4 * q + 4, count); ++i) {
            m.spreadLowQuad[q] = std::min(m.spreadLowQuad[q], m.spreadLow[i]);
            m.spreadHighQuad[q] = std::max(m.spreadHighQuad[q], m.spreadHigh[i]);
        }
    }
}

void model2Run(audenc_object* e, int ch, double smr[32])
{
    Model2State& m = e->m2;
    int16_t* save = m.save[ch];
    const int16_t* in = e->chanBuf[ch];
    if (e->set.audio_layer == 1) {
        std::memmove(save, save + 384, 576 * sizeof(int16_t));
        std::memcpy(save + 576, in, 448 * sizeof(int16_t));
        runBlock(e, ch, save, smr);
        return;
    }
    double second[32];
    for (int blk = 0; blk < 2; ++blk) {
        std::memmove(save, save + 576, 480 * sizeof(int16_t));
        std::memcpy(save + 480, in + 576 * blk, 576 * sizeof(int16_t));
        runBlock(e, ch, save, blk == 0 ? smr : second);
    }
    for (int n = 0; n < 32; ++n) {
        smr[n] = std::max(smr[n], second[n]);
    }
}

} // namespace audenc
