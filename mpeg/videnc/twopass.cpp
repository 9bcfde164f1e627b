// Two-pass rate data: the first pass's rate records, the analysis that plans
// the bits of every picture over the whole sequence, and the second-pass forms
// of the planning operations. The analysis tables belong to the instance's run.
#include "planning.h"
#include "ratecontrol.h"
#include "videnc_run.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace videnc {

namespace {

// The fallback of 25 keeps the divisions by the frame rate away from zero.
double fpsOf(const videoEncoder* enc) { return enc->cfg.fps > 0 ? enc->cfg.fps : 25.0; }

// Without a stream or handler the result is -1, which callers treat like any failed operation
// because they compare with 0.
int side(videoEncoder* enc, uint32_t channel, uint32_t code, void* buffer = nullptr, uint32_t size = 0)
{
    bufstream* s = enc->rateStream;
    if (!s || !s->notice) return -1;
    return s->notice(s, channel, code, buffer, size);
}

// A record of a picture type 1 to 3; anything else ends the file (a stream that
// claims reads without data, or a damaged file).
bool readRecord(videoEncoder* enc, int channel, rateRecord* r)
{
    *r = rateRecord{};
    // The record was cleared first, so a handler that reports success without filling it leaves
    // type 0 and ends the reading here.
    return side(enc, uint32_t(channel), SIDEFILE_READ, r, sizeof *r) == 0 && r->w[0] >= 1 && r->w[0] <= 3;
}

// Channel 1 opens for reading and starts with a record (then it is rewound).
bool openRateRecords(videoEncoder* enc)
{
    // On success the channel stays open at its first record, ready for intakeSecondPass; a failed
    // probe closes it again.
    if (side(enc, 1, SIDEFILE_OPEN_READ) != 0) return false;
    rateRecord r;
    if (!readRecord(enc, 1, &r) || side(enc, 1, SIDEFILE_REWIND) != 0) {
        side(enc, 1, SIDEFILE_CLOSE);
        return false;
    }
    return true;
}

void writeRecord(videoEncoder* enc, int channel, rateRecord* r)
{
    side(enc, uint32_t(channel), SIDEFILE_WRITE, r, sizeof *r);
}

// Records of channel 0 (coding order) to channel 1 in display order: each anchor
// waits for the next; B records pass at once. planned: the bits per record, or none.
int reorderToDisplay(videoEncoder* enc, const std::vector<passElement>* planned)
{
    // Coding order I0 P3 B1 B2 P6 comes out as I0 B1 B2 P3 P6. The result is the number of records
    // read, 0 when channel 0 can't be opened.
    if (side(enc, 0, SIDEFILE_OPEN_READ) != 0) return 0;
    side(enc, 1, SIDEFILE_OPEN_WRITE);
    rateRecord r, held{};
    bool holding = false;
    int n = 0;
    while (readRecord(enc, 0, &r)) {
        // The index counts records in coding order, so the planned list must be in that order too,
        // not in display order.
        if (planned && size_t(n) < planned->size()) r.w[11] = (*planned)[size_t(n)].bits;
        ++n;
        if (r.w[0] == 3) {
            writeRecord(enc, 1, &r);
            continue;
        }
        if (holding) writeRecord(enc, 1, &held);
        held = r;
        holding = true;
    }
    // The last anchor has no successor to push it out, so it is written here.
    if (holding) writeRecord(enc, 1, &held);
    side(enc, 0, SIDEFILE_CLOSE);
    side(enc, 1, SIDEFILE_CLOSE);
    return n;
}

} // namespace

// Changes the bits in place so that a buffer starting at F0, refilled by Bmax per picture and
// capped at Fmax, doesn't run empty. Each round marks the tight stretches, rescales them, hands
// the difference to the other pictures and simulates again. Returns 0 once a round ends without
// underflow, else the underflow left after 11 rounds; an empty list gives 0.
int64_t passBalanceVbv(passElement* list, int n, int F0, int Fmax, int Bmax)
{
    int64_t underflow = 0;
    for (int round = 0; round < 11 && n > 0; ++round) {
        int64_t f = F0;
        for (int k = 0; k < n; ++k) {
            list[k].fullness = int32_t(f);
            int64_t d = f - list[k].bits;
            list[k].mark = 0;
            // A picture that leaves less than an eighth of the buffer is marked together with its
            // predecessors, back to one that started above three quarters full or is already
            // marked. The level is then reset to that eighth, so later pictures are judged as if
            // this dip were solved.
            if (d < Fmax / 8) {
                list[k].mark = 1;
                for (int b = k - 1, taken = 0;
                     b >= 0 && taken < k && !list[b].mark && list[b].fullness <= 3 * int64_t(Fmax) / 4; --b, ++taken)
                    list[b].mark = 1;
                d = Fmax / 8;
            }
            f = std::min<int64_t>(d + Bmax, Fmax);
        }
        int64_t total = 0;
        int unmarked = 0;
        for (int s = 0; s < n;) {
            if (!list[s].mark) {
                ++unmarked;
                ++s;
                continue;
            }
            int e = s;
            while (e + 1 < n && list[e + 1].mark) ++e;
            int64_t W = 0;
            for (int k = s; k <= e; ++k) W += list[k].bits;
            if (W > 0) {
                // What the stretch may spend: its starting level plus the refills between its
                // pictures, less the eighth to be left. With Bmax 100, Fmax 800, level 500 and
                // three pictures of 300 bits, room is 200 + 500 - 100 = 600, so each gets 200 and
                // the level ends at 100.
                const int64_t room = int64_t(Bmax) * (e - s) + list[s].fullness - Fmax / 8;
                for (int k = s; k <= e; ++k) {
                    const int32_t b = int32_t(std::max<int64_t>(0, int64_t(list[k].bits) * room / W));
                    total += list[k].bits - b;
                    list[k].bits = b;
                }
            }
            s = e + 1;
        }
        // The net change goes evenly to the unmarked pictures. The remainder of the division is
        // dropped, and so is the whole amount when every picture is marked.
        if (unmarked > 0)
            for (int k = 0; k < n; ++k)
                if (!list[k].mark) list[k].bits += int32_t(total / unmarked);
        underflow = 0;
        f = F0;
        for (int k = 0; k < n; ++k) {
            list[k].fullness = int32_t(f);
            f -= list[k].bits;
            // The shortfall is added up and the buffer restarts from empty, so one bad picture
            // doesn't count again in those after it.
            if (f < 0) {
                underflow -= f;
                f = Bmax;
            } else {
                f += Bmax;
            }
            f = std::min<int64_t>(f, Fmax);
        }
        if (underflow == 0) return 0;
    }
    return underflow;
}

// Leaves channel 1 in display order with the planned bits in word 11. The order of the steps
// matters: the means need all records, the histograms must be complete before bits are dealt out,
// and channel 1 is rewritten last from channel 0. An early return leaves no new plan in the
// records.
void videoAnalyseFirstPass(videoEncoder* enc)
{
    // 1. Display order into channel 1.
    if (reorderToDisplay(enc, nullptr) == 0) return;
    // 2. Histograms of complexities and overheads (the instance's own tables).
    struct Tables {
        std::vector<int32_t> hist[3], overhead;
        std::vector<double> bits[3];
        Tables() : overhead(1024, 0)
        {
            for (int t = 0; t < 3; ++t) {
                hist[t].assign(1024, 0);
                bits[t].assign(1024, 0);
            }
        }
    } tab;
    rcUpdatePlan(enc);
    const rcState& w = enc->rate;
    auto complexityOf = [&](const rateRecord& r) {
        // Words 8 to 10 hold square roots, so they are squared again before weighting. With
        // non-negative weights the + 1 keeps the result at 1 or more, so the mean of a type that
        // occurs can serve as a divisor.
        const double e8 = r.w[8], e9 = r.w[9], e10 = r.w[10];
        switch (r.w[0]) {
            case 1:
                return std::sqrt(w.alpha[0] * e8 * e8 + 1);
            case 2:
                return std::sqrt(e8 * e8 + 0.8 * e9 * e9 + 1);
            default:
                return std::sqrt(w.alpha[2] * e8 * e8 + w.beta[2] * e9 * e9 + w.beta[2] * e10 * e10 + 1);
        }
    };
    if (side(enc, 1, SIDEFILE_OPEN_READ) != 0) return;
    std::vector<rateRecord> records;
    rateRecord r;
    while (readRecord(enc, 1, &r)) records.push_back(r);
    side(enc, 1, SIDEFILE_CLOSE);
    const int n = int(records.size());
    if (n == 0) return;
    double sumO = 0, m[3] = {0, 0, 0};
    int nt[3] = {0, 0, 0};
    for (const rateRecord& x : records) {
        const int t = std::clamp(x.w[0], 1, 3) - 1;
        const double c = complexityOf(x);
        ++tab.overhead[size_t(std::clamp(x.w[6], 0, 1023))];
        sumO += x.w[6];
        m[t] += c;
        ++nt[t];
        ++tab.hist[t][size_t(std::clamp(int(c), 0, 1023))];
    }
    for (int t = 0; t < 3; ++t) m[t] = nt[t] ? m[t] / nt[t] : 0;
    const double o = sumO / n;
    // 4.-7. Bits per macroblock of each type.
    const double fps = fpsOf(enc);
    const int M = std::max(enc->mbCount, 1);
    const double R = enc->cfg.targetRate;
    const double p = R / (M * fps);
    // Limits the overhead to a third of the bits per macroblock: p = 6 and o = 4 give kappa 0.5,
    // so overhead takes 2 and pp is 4.
    const double kappa = p < 3 * o ? p / (3 * o) : 1;
    const double pp = p - kappa * o;
    const double Tb = pp * n;
    const double sumMN = m[0] * nt[0] + m[1] * nt[1] + m[2] * nt[2];
    // Bits per unit of complexity, chosen so that the three types together use exactly Tb.
    double lambda = sumMN > 0 ? Tb / sumMN : 0;
    double x[3] = {m[0] * lambda, m[1] * lambda, m[2] * lambda};
    double Q[3] = {planModelQuant(x[0], m[0], M), 0, 0};
    if (nt[0] && Q[0] > 15) {
        for (int round = 0; round < 3 && (round == 0 || Q[0] > 35); ++round) {
            const double sigma = round == 0 ? 3 : 1.5, L = round == 0 ? 15 : 35;
            x[0] = x[0] * ((sigma + 1) * Q[0] - L) / (sigma * Q[0]);
            const double cap = m[0] * n * pp / (0.5 * (m[1] * nt[1] + m[2] * nt[2]) + m[0] * nt[0]);
            x[0] = std::min(x[0], cap);
            Q[0] = planModelQuant(x[0], m[0], M);
            const double den = x[0] * nt[0] / std::max(lambda, 1e-9) + m[1] * nt[1] + m[2] * nt[2];
            lambda = den > 0 ? Tb / den : lambda;
        }
    }
    x[1] = m[1] * lambda;
    x[2] = m[2] * lambda;
    Q[1] = planModelQuant(x[1], m[1], M);
    Q[2] = planModelQuant(x[2], m[2], M);
    if (nt[1] && nt[2]) {
        const int mq = int((Q[2] + 3 * Q[0]) / 4);
        if (mq < Q[1]) {
            const double xp = std::min((x[1] * nt[1] + x[2] * nt[2]) / nt[1], (2 * Q[1] - mq) * x[1] / Q[1]);
            // Must come before x[1] is overwritten, as it keeps the sum of the P and B bits
            // unchanged.
            x[2] = (x[2] * nt[2] + x[1] * nt[1] - nt[1] * xp) / nt[2];
            x[1] = xp;
        }
    }
    // 8. Bits of each complexity bin.
    for (int t = 0; t < 3; ++t) {
        // A skipped type keeps zero in its bins, so its pictures are weighted by overhead alone.
        if (!nt[t] || x[t] <= 0) continue;
        const double u = m[t] / x[t];
        double sum = 0;
        for (int i = 0; i < 1024; ++i) {
            tab.bits[t][size_t(i)] = std::pow(8 * u + i, 0.57 * std::sqrt(u));
            sum += tab.bits[t][size_t(i)] * tab.hist[t][size_t(i)];
        }
        // Scales the curve so that its sum over the histogram equals the type's total, nt[t] *
        // x[t].
        const double scale = sum > 0 ? nt[t] * x[t] / sum : 0;
        for (double& b : tab.bits[t]) b *= scale;
    }
    // 9. The planned bits of every picture, in display order.
    std::vector<passElement> list(static_cast<size_t>(n));
    double rem = R * n / fps;
    for (int k = 0; k < n; ++k) {
        const rateRecord& x2 = records[size_t(k)];
        const int t = std::clamp(x2.w[0], 1, 3) - 1;
        double D = 0;
        // D is the weight of the pictures not yet planned, including this one, because its bins
        // are decremented only afterwards. Rounding errors thus pass on to later pictures: with
        // rem 1000000, share 50 and D 200 this one gets 250000.
        for (int i = 0; i < 1024; ++i)
            D += kappa * i * tab.overhead[size_t(i)] + tab.bits[0][size_t(i)] * tab.hist[0][size_t(i)] +
                 tab.bits[1][size_t(i)] * tab.hist[1][size_t(i)] + tab.bits[2][size_t(i)] * tab.hist[2][size_t(i)];
        const int j = std::clamp(int(complexityOf(x2)), 0, 1023), oj = std::clamp(x2.w[6], 0, 1023);
        const double share = double(int(oj * kappa + int(tab.bits[t][size_t(j)])));
        const int bits = D > 0 ? int(rem * share / D) : int(R / fps);
        --tab.hist[t][size_t(j)];
        --tab.overhead[size_t(oj)];
        rem -= bits;
        list[size_t(k)] = passElement{x2.w[0], bits, 0, 0};
    }
    // 10.-11. Buffer balance in display order, then in coding order.
    const rcState& rs = enc->rate;
    const int Bmax = int(double(std::max(enc->cfg.maxRate, enc->cfg.targetRate)) / fps);
    passBalanceVbv(list.data(), n, rs.F0, rs.Fmax, Bmax);
    std::vector<passElement> coding;
    coding.reserve(list.size());
    // Puts each anchor before the B pictures shown ahead of it: I0 B1 B2 P3 becomes I0 P3 B1 B2. B
    // pictures at the end without an anchor keep their place. The result lines up with channel 0
    // for the final rewrite.
    for (int k = 0; k < n;) {
        int a = k;
        while (a < n && list[size_t(a)].type == 3) ++a;
        if (a < n) coding.push_back(list[size_t(a)]);
        for (int b = k; b < a; ++b) coding.push_back(list[size_t(b)]);
        k = a + 1;
    }
    passBalanceVbv(coding.data(), int(coding.size()), rs.F0, rs.Fmax, Bmax);
    // 12. Channel 1 again, with the planned bits.
    reorderToDisplay(enc, &coding);
}

namespace {

void pictureDoneFirstPass(videoEncoder* enc, int display)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    const planEntry& e = c.e[planFind(c, display)];
    rateRecord rec{};
    rec.w[0] = enc->pic.pictureCodingType;
    rec.w[1] = enc->pic.pictureCodingType == 1 ? (r->closedGop ? 1 : 0) : 0;
    rec.w[2] = e.sceneMark;
    rec.w[3] = int32_t(e.flags);
    rec.w[4] = e.frame + enc->cfg.s.timecode_start + c.frameBase;
    rec.w[5] = int32_t(e.complexity);
    rec.w[6] = int32_t(enc->rate.headerBits / uint64_t(std::max(enc->mbCount, 1)));
    rec.w[7] = int32_t(std::sqrt(std::max(e.iEstimate, 0.0)));
    // Square roots keep large sums within 32 bits at the cost of precision: 1000 is stored as 31
    // and read back as 961. The max prevents the root of a negative value.
    rec.w[8] = int32_t(std::sqrt(std::max(e.s1, 0.0)));
    rec.w[9] = int32_t(std::sqrt(std::max(e.s2, 0.0)));
    rec.w[10] = int32_t(std::sqrt(std::max(e.s3, 0.0)));
    writeRecord(enc, 0, &rec);
    planPictureDone(enc, display);
}

void intakeSecondPass(videoEncoder* enc, int qi)
{
    planIntake(enc, qi);
    planContext& c = enc->run->plan;
    planEntry& e = c.e[c.head];
    rateRecord r;
    // With no record left, the entry stays as planIntake made it and decideSecondPass picks a type
    // if it has none.
    if (!readRecord(enc, 1, &r)) return;
    e.type = std::clamp(r.w[0], 1, 3);
    e.firstPassClosed = r.w[1];
    e.sceneMark = r.w[2];
    e.flags = uint32_t(r.w[3]);
    e.gopWord = (uint32_t(r.w[4]) << 8) | 4;
    e.complexity = r.w[5];
    e.overhead = r.w[6];
    e.iEstimate = double(r.w[7]) * r.w[7];
    e.s1 = double(r.w[8]) * r.w[8];
    e.s2 = double(r.w[9]) * r.w[9];
    e.s3 = double(r.w[10]) * r.w[10];
    e.target = r.w[11];
    e.state |= 0x10;
}

int decideSecondPass(videoEncoder* enc, int, int flush, int* type, int* entry)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    planEntry& e = c.e[c.head];
    if (e.type == 0) e.type = c.anchorCounter == 0 ? 1 : 2; // past the end of the records
    // When flushing, a B picture becomes a P picture, and the new type is kept in the entry.
    if (flush && e.type == 3) e.type = 2;
    *type = e.type;
    *entry = c.head;
    if (e.type == 1) {
        c.closedGop = e.firstPassClosed != 0;
        r->closedGop = c.closedGop;
    }
    return e.type == 3 ? -1 : 0;
}

// Replaces the recorded measures with those of this pass. Terms that the picture type doesn't use
// are set to zero, so m[2] is read only for P and B and m[3] only for B.
int storeSecondPass(videoEncoder* enc, int display, int, const int* m)
{
    planContext& c = enc->run->plan;
    planEntry& e = c.e[planFind(c, display)];
    const int t = enc->pic.pictureCodingType;
    e.iEstimate = m[0];
    e.s1 = m[1];
    e.s2 = t == 1 ? 0 : m[2];
    e.s3 = t == 3 ? m[3] : 0;
    if (t == 1) {
        c.closedGop = e.firstPassClosed != 0;
        enc->run->closedGop = c.closedGop;
    }
    return 0;
}

// Corrects the planned bits by about 1/32 of the surplus, at most F/8 upwards and half the plan
// downwards, then caps the result at 13/16 of F. A plan of 100000 with surplus 640000 and F =
// 80000 gives 110000, capped to 65000. Without a plan the average per picture is used.
double targetSecondPass(videoEncoder* enc, int display, int F)
{
    planContext& c = enc->run->plan;
    planEntry& e = c.e[planFind(c, display)];
    rcState& rs = enc->rate;
    const int Pb = int(e.target > 0 ? e.target : rs.R / fpsOf(enc));
    rs.bppInt = uint32_t(std::max(Pb, 0));
    rs.bppFrac = 0;
    int64_t corr = (rs.surplus + 15) >> 5;
    corr = std::min<int64_t>(corr, F >> 3);
    corr = std::max<int64_t>(corr, -(Pb >> 1));
    double T = std::min<double>(double(Pb + corr), double((int64_t(F) * 13) >> 4));
    rcUpdatePlan(enc);
    // Applied after the cap, so the floor of 7 bits per macroblock wins if the two conflict.
    T = std::max(T, 7.0 * enc->mbCount);
    e.type = enc->pic.pictureCodingType;
    rs.complexity = int(planComplexity(enc, e));
    e.complexity = rs.complexity;
    return T;
}

} // namespace

void videoChoosePass(videoEncoder* enc)
{
    videoRun* r = enc->run;
    const bool imx = (enc->cfg.s.option_flags & 0x1000000) != 0;
    int& pass = enc->passNumber;
    // The analysis has to run before channel 1 is probed below, because it writes that channel.
    // The probe is closed first since the analysis opens channel 0 itself.
    if (pass != 0 && side(enc, 0, SIDEFILE_OPEN_READ) == 0) {
        side(enc, 0, SIDEFILE_CLOSE);
        videoAnalyseFirstPass(enc);
    }
    if (imx || pass == 0) return;
    // Usable records in channel 1 select the second pass whatever non-zero pass was asked for, and
    // pass is a reference, so the instance remembers it.
    if (openRateRecords(enc)) {
        pass = 2;
        r->ops.intake = intakeSecondPass;
        r->ops.decide = decideSecondPass;
        r->ops.reconsider = storeSecondPass;
        r->ops.targetBits = targetSecondPass;
        return;
    }
    // Only the completion step is replaced here; the first pass keeps the other planning
    // operations and just adds a record per picture.
    if (pass == 1 && side(enc, 0, SIDEFILE_OPEN_WRITE) == 0) r->ops.pictureDone = pictureDoneFirstPass;
}

} // namespace videnc
