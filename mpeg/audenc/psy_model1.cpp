// Psychoacoustic model 1: FFT spectrum, tonal and non-tonal maskers, global
// masking threshold and the signal-to-mask ratio per subband.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "audenc_internal.h"

namespace audenc {

namespace {

constexpr double kNone = -200.0;

constexpr double kDbToExp = 0.23025850929940458; // ln(10) / 10
inline double dbToPow(double db) { return std::exp(db * kDbToExp); }
inline double powToDb(double p) { return 10.0 * std::log10(p); }

struct Masker {
    int line;
    double level;
    bool tonal;
};

const Model1Table& tableOf(const audenc_object* e)
{
    return kModel1Tables[e->set.audio_layer - 1][fsIndexOf(e->sampleRate)];
}

} // namespace

void model1Init(audenc_object* e)
{
    Model1State& m = e->m1;
    std::memset(m.ring, 0, sizeof m.ring);
    m.writePos[0] = m.writePos[1] = 0;
    int n = e->set.audio_layer == 1 ? 512 : 1024;
    m.fftSize = n;
    for (int i = 0; i < n; ++i) {
        const double w = std::sqrt(8.0 / 3.0) * 0.5 * (1.0 - std::cos(2.0 * M_PI * i / n)) / n;
        m.window[i] = w * (1.0 / 32768.0);
    }
    m.fft.init(n);
    m.quietReady = 0;
    const Model1Table& t = tableOf(e);
    for (int i = 0; i < t.count; ++i) {
        m.recZ[i] = t.rec[i].z;
    }
    const int linesPerSb = n / 64;
    for (int sb = 0, j = 0; sb < 32; ++sb) {
        m.sbFirst[sb] = int16_t(j);
        while (j < t.count - 1 && t.rec[j].line / linesPerSb == sb) {
            ++j;
        }
        m.sbEnd[sb] = int16_t(j);
    }
    int rec = 0;
    for (int k = 0; k <= n / 2; ++k) {
        while (rec + 1 < t.count && t.rec[rec + 1].line <= k) {
            ++rec;
        }
        m.lineRecord[k] = int16_t(rec);
    }
}

void model1Run(audenc_object* e, double smr[2][32])
{
    Model1State& m = e->m1;
    const CoderState& c = e->coder;
    const Model1Table& t = tableOf(e);
    const bool l1 = e->set.audio_layer == 1;
    const int n = m.fftSize, half = n / 2;
    const int ringSize = l1 ? 640 : 1408;
    const int fresh = l1 ? 384 : 1152;
    const int lead = l1 ? 448 : 1216;
    const int linesPerSb = l1 ? 8 : 16;
    const int peakEnd = l1 ? 249 : 499;
    const int widthEnd = l1 ? 250 : 500;
    const double offset =
        (e->channels ? bitrateKbps(e->set.audio_layer, e->set.audio_bitrate) / e->channels : 0) > 95 ? -12.0 : 0.0;

    for (int ch = 0; ch < e->channels; ++ch) {
        int16_t* ring = m.ring[ch];
        int wp = m.writePos[ch];
        // the two runs either side of the ring's end
        const int16_t* in = e->chanBuf[ch];
        const int first = std::min(fresh, ringSize - wp);
        std::memcpy(ring + wp, in, size_t(first) * sizeof(int16_t));
        std::memcpy(ring, in + first, size_t(fresh - first) * sizeof(int16_t));
        // The block in time order; sample * 2^-15 * window is sample * (window * 2^-15), both
        // exact scalings of one product, so the windowed values are those of the scaled samples.
        int16_t block[1024];
        const int start = (wp + lead) % ringSize;
        const int head = std::min(n, ringSize - start);
        std::memcpy(block, ring + start, size_t(head) * sizeof(int16_t));
        std::memcpy(block + head, ring, size_t(n - head) * sizeof(int16_t));
        m.writePos[ch] = (wp + fresh) % ringSize;
        double re[513], im[513];
        m.fft.runWindowed(block, m.window, re, im, e->wide);

        double* P = m.power;
        // P[k] is the power of level X[k] = 10 log10(p) + 90.309 dB; the level itself is
        // only needed where a component is formed, so compare powers instead.
        for (int k = 0; k < half; ++k) {
            double p = std::max(re[k] * re[k] + im[k] * im[k], 1e-20);
            P[k] = p * 1073742145.6088848;
        }
        double lsb[32];
        for (int sb = 0; sb < 32; ++sb) {
            double s = 1e-20;
            for (int k = sb * linesPerSb; k < (sb + 1) * linesPerSb && k < half; ++k) {
                s += P[k];
            }
            lsb[sb] = powToDb(s);
        }

        // tonal components, found on the untouched spectrum
        Masker mk[600];
        int nm = 0;
        int tonalLines[300];
        int tonalWidth[300];
        int nt = 0;
        // local maxima as bits, two lines a step, then visited in line order
        uint64_t peaks[8] = {};
        for (int k = 2; k <= peakEnd; k += 2) {
            const __m128d c = _mm_loadu_pd(P + k);
            const int bits = _mm_movemask_pd(
                _mm_and_pd(_mm_cmpgt_pd(c, _mm_loadu_pd(P + k - 1)), _mm_cmpge_pd(c, _mm_loadu_pd(P + k + 1))));
            peaks[k >> 6] |= uint64_t(bits) << (k & 63);
        }
        for (int word = 0; word < 8 && nt < 300; ++word) {
            for (uint64_t bitsLeft = peaks[word]; bitsLeft && nt < 300; bitsLeft &= bitsLeft - 1) {
                const int k = 64 * word + __builtin_ctzll(bitsLeft);
                if (k > peakEnd) {
                    break;
                }
                int w = k < 63 ? 2 : k < 127 ? 3 : k < 255 ? 6 : 12;
                bool tonal = true;
                if (k >= 3 && k <= widthEnd) {
                    // no line at k -+ 2 .. w more than 7 dB below: the largest of them, without branches
                    const double limit = P[k] * 0.19952623149688797;
                    double most = 0;
                    for (int j = k - w; j <= k - 2; ++j) {
                        most = std::max(most, P[j]);
                    }
                    for (int j = k + 2, end = std::min(k + w, half - 1); j <= end; ++j) {
                        most = std::max(most, P[j]);
                    }
                    tonal = !(most > limit);
                }
                if (tonal) {
                    tonalLines[nt] = k;
                    tonalWidth[nt] = w;
                    ++nt;
                }
            }
        }
        for (int i = 0; i < nt; ++i) {
            int k = tonalLines[i];
            double lvl = powToDb(P[k - 1] + P[k] + P[k + 1]);
            mk[nm++] = {k, lvl, true};
        }
        bool isTonal[512] = {};
        for (int i = 0; i < nt; ++i) {
            isTonal[tonalLines[i]] = true;
            int k = tonalLines[i], w = tonalWidth[i];
            for (int j = std::max(0, k - w); j <= std::min(half - 1, k + w); ++j) {
                P[j] = 0; // cleared
            }
        }
        // non-tonal components per critical band
        for (int b = 0; b + 1 < t.bandEdges; ++b) {
            int lo = t.rec[t.bandEdge[b]].line;
            int hi = t.rec[t.bandEdge[b + 1]].line - (b + 2 < t.bandEdges ? 1 : 0);
            hi = std::min(hi, half - 1);
            if (hi < lo) {
                continue;
            }
            double sum = 0, wsum = 0;
            for (int k = lo; k <= hi; ++k) {
                if (P[k] > 0) {
                    sum += P[k];
                    wsum += P[k] * (t.rec[m.lineRecord[k]].z - b);
                    P[k] = 0;
                }
            }
            int width = hi - lo + 1;
            int line;
            if (sum > 0) {
                double frac = std::clamp(wsum / sum, 0.0, 1.0);
                line = lo + int(width * frac);
            } else {
                line = lo + width / 2;
            }
            line = std::clamp(line, lo, hi);
            if (isTonal[line]) {
                line = (line + 1 < half && !isTonal[line + 1]) ? line + 1 : std::max(line - 1, 0);
            }
            mk[nm++] = {line, sum > 0 ? powToDb(sum) : kNone, false};
        }
        // decimation: below the threshold in quiet, then tonal pairs closer than 0.5 Bark
        int kept = 0;
        for (int i = 0; i < nm; ++i) {
            double thr = t.rec[m.lineRecord[mk[i].line]].absThrDb + offset;
            if (mk[i].level > kNone && mk[i].level >= thr) {
                mk[kept++] = mk[i];
            }
        }
        nm = kept;
        std::sort(mk, mk + nm, [](const Masker& a, const Masker& b) { return a.line < b.line; });
        int prev = -1;
        for (int i = 0; i < nm; ++i) {
            if (!mk[i].tonal) {
                continue;
            }
            if (prev >= 0 && t.rec[m.lineRecord[mk[i].line]].z - t.rec[m.lineRecord[mk[prev].line]].z < 0.5) {
                if (mk[i].level > mk[prev].level) {
                    mk[prev].level = kNone;
                    prev = i;
                } else {
                    mk[i].level = kNone;
                }
            } else {
                prev = i;
            }
        }
        // individual and global masking thresholds on the table records
        // The maskers left, in line order, with what the sum needs of each. Their Bark values
        // rise with the line, so the maskers within -3 <= dz < 8 of a record form one run whose
        // ends only move up from record to record; summing that run in order adds the same
        // terms in the same order as testing every masker.
        struct Active {
            double z, x, av, lower, upper; // upper: 17 - 0.15 x, lower: 0.4 x + 6
        };
        Active act[600];
        int na = 0;
        for (int j = 0; j < nm; ++j) {
            if (mk[j].level <= kNone) {
                continue;
            }
            const double zj = t.rec[m.lineRecord[mk[j].line]].z;
            const double x = mk[j].level;
            act[na++] = {zj, x, mk[j].tonal ? -1.525 - 0.275 * zj - 4.5 : -1.525 - 0.175 * zj - 0.5, 0.4 * x + 6.0,
                         17.0 - 0.15 * x};
        }
        // the quiet threshold's power is the same every frame: made once per offset
        if (!m.quietReady || m.quietOffset != offset) {
            for (int i = 0; i < t.count; ++i) {
                m.quietPow[i] = dbToPow(t.rec[i].absThrDb + offset);
            }
            m.quietOffset = offset;
            m.quietReady = 1;
        }
        // Which maskers reach each record: a run [from, to) whose ends only move up.
        int from[140], to[140];
        {
            int lo = 0, hi = 0;
            for (int i = 0; i < t.count; ++i) {
                const double zi = t.rec[i].z;
                while (lo < na && zi - act[lo].z >= 8.0) {
                    ++lo;
                }
                if (hi < lo) {
                    hi = lo;
                }
                while (hi < na && !(zi - act[hi].z < -3.0)) {
                    ++hi;
                }
                from[i] = lo;
                to[i] = hi;
            }
        }
        // exponent of the power of masker j's threshold at record i
        const auto termArg = [&](int i, int j) {
            const Active& a = act[j];
            const double dz = t.rec[i].z - a.z;
            double vf;
            if (dz < -1.0) {
                vf = 17.0 * (dz + 1.0) - a.lower;
            } else if (dz < 0.0) {
                vf = a.lower * dz;
            } else if (dz < 1.0) {
                vf = -17.0 * dz;
            } else {
                vf = -(dz - 1.0) * a.upper - 17.0;
            }
            return (a.x + a.av + vf) * kDbToExp;
        };
        // The global threshold of a record: the threshold in quiet and every term as powers,
        // summed in masker order, in dB.
        double ltg[140];
        const auto globalThreshold = [&](int i) {
            double sum = m.quietPow[i];
            for (int j = from[i]; j < to[i]; ++j) {
                sum += std::exp(termArg(i, j));
            }
            ltg[i] = powToDb(sum);
        };
        const int last = t.count - 1;
        const int16_t* sbFirst = m.sbFirst;
        const int16_t* sbEnd = m.sbEnd;
        // Only a subband's least threshold is used. Near sums (every power within a relative
        // 2e-7) pick the records that can hold it: those within a relative 1e-5 of the
        // subband's least near sum; only they get the exact sum.
        bool need[140] = {};
        if (e->fused) {
            Model1Maskers& soa = m.maskers;
            for (int j = 0; j < na; ++j) {
                soa.z[j] = act[j].z;
                soa.xav[j] = act[j].x + act[j].av;
                soa.lower[j] = act[j].lower;
                soa.upper[j] = act[j].upper;
            }
            for (int j = na; j < na + 3; ++j) {
                soa.z[j] = soa.xav[j] = soa.lower[j] = soa.upper[j] = 0;
            }
            double nearSum[140];
            model1NearSums(m.recZ, from, to, last, soa, m.quietPow, nearSum);
            for (int sb = 0; sb < 32 && sbFirst[sb] < last; ++sb) {
                if (sbEnd[sb] == sbFirst[sb]) {
                    need[sbFirst[sb]] = true;
                    continue;
                }
                double least = nearSum[sbFirst[sb]];
                for (int r = sbFirst[sb]; r < sbEnd[sb]; ++r) {
                    least = std::min(least, nearSum[r]);
                }
                for (int r = sbFirst[sb]; r < sbEnd[sb]; ++r) {
                    need[r] = need[r] || nearSum[r] <= least * (1.0 + 1e-5);
                }
            }
        } else {
            std::fill(need, need + last, true);
        }
        for (int i = 0; i < last; ++i) {
            if (need[i]) {
                globalThreshold(i);
            }
        }
        // minimum threshold per subband and the ratio
        for (int sb = 0; sb < 32; ++sb) {
            double ltmin;
            if (sbFirst[sb] >= last) {
                ltmin = t.rec[last].absThrDb + offset;
            } else if (sbEnd[sb] == sbFirst[sb]) {
                ltmin = ltg[sbFirst[sb]];
            } else {
                ltmin = HUGE_VAL;
                for (int r = sbFirst[sb]; r < sbEnd[sb]; ++r) {
                    if (need[r]) {
                        ltmin = std::min(ltmin, ltg[r]);
                    }
                }
            }
            double lvl = lsb[sb];
            double sf = c.scfMax[ch][sb];
            if (sf > 0) {
                lvl = std::max(lvl, 20.0 * std::log10(sf * 32768.0) - 10.0);
            }
            smr[ch][sb] = lvl - ltmin;
        }
    }
}

} // namespace audenc
