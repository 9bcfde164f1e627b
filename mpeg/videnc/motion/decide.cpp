// Macroblock prediction decisions: intra, no motion compensation, forward,
// backward or bidirectional, frame or field prediction, and their costs.
#include "motion.h"
#include "videnc_internal.h"

#include <algorithm>
#include <cstdlib>

namespace videnc {

namespace {

// Chooses how a macroblock is predicted and writes type, vectors, field selects and cost into its
// mb_info. Four entry points share one contract: mb->cost holds the intra cost on entry and the
// cost of the chosen mode on return. An entry point builds a Ctx for the macroblock, measures or
// searches candidates through it, weighs the best against intra, then stores the vectors. Left and
// above neighbours seed the searches, so macroblocks must be decided in raster order within a row
// and after the row above where that is used. Type bits are 1 intra, 8 forward, 4 backward; 0 is a
// zero-vector forward prediction.
struct Bounds {
    int x0, x1, y0, y1;
};

// Per-macroblock working state, built afresh for a decision and discarded after it. Positions
// passed to the measures are absolute, not relative: horizontally in half-pels of the picture,
// vertically in half-pels for frames or in half-lines of one field. Storing into mb converts them
// to relative vectors.
struct Ctx {
    videoEncoder* enc;
    const meState& me;
    const mePicture& p;
    const uint8_t* cur;
    int x, y, ls;
    mb_info* mb;
    // Null in the first column. It points at the preceding array element, so that macroblock must
    // already hold its final decision.
    const mb_info* left;
    const mb_info* above;
    // Search limits in whole pels for forward (0) and backward (1). A block whose corner stays
    // inside them lies within the coded picture.
    Bounds b[2];
    int kind;

    Ctx(videoEncoder* e, const mePicture& pic, const uint8_t* c, int x_, int y_, const mb_info* ab, mb_info* m)
        : enc(e),
          me(e->me),
          p(pic),
          cur(c + y_ * e->lumaPitch + x_),
          x(x_),
          y(y_),
          ls(e->lumaPitch),
          mb(m),
          left(x_ > 0 ? m - 1 : nullptr),
          above(ab)
    {
        // The pitch serves as the picture width here. With x = 0, a limit of 32 and a pitch of
        // 720, the range is 0 to 32; with x = 704 it is 672 to 704, so the 16 pels of the block
        // end exactly at the pitch.
        for (int d = 0; d < 2; ++d) {
            const int Lx = p.limit[d][0], Ly = p.limit[d][1];
            b[d] = {std::max(0, x - Lx), std::min(x + Lx, ls - 16), std::max(0, y - Ly),
                    std::min(y + Ly, e->codedHeight - 16)};
        }
        kind = p.codingKind;
        // Unknown kinds fall back to 5, backward prediction alone, which needs no forward
        // reference.
        if (kind != 1 && kind != 2 && kind != 3) kind = 5;
    }
    // Squared differences at absolute half-pel (hx, hy), frame.
    int E(const me_reference* r, int hx, int hy) const
    {
        // The shift takes the whole pel and the low bit the half: hx = 33 reads from pel 16 with
        // horizontal interpolation.
        return me.k.kSseHalfPel(r->rec + (hy >> 1) * ls + (hx >> 1), cur, ls, hx & 1, hy & 1, 16);
    }
    // One field f of the current block from reference field sel at (hx, field half-line fy).
    int Ef(const me_reference* r, int f, int sel, int hx, int fy) const
    {
        return me.k.kSseHalfPel(r->rec + sel * ls + (fy >> 1) * 2 * ls + (hx >> 1), cur + f * ls, 2 * ls, hx & 1,
                                fy & 1, 8);
    }
    // The four E2/S2 variants average a forward and a backward block: E2 gives squared
    // differences, S2 absolute ones, and the suffix f means one field of eight rows. Results of
    // the two kinds are on different scales and must not be compared directly.
    int E2(const me_reference* f, int fx, int fy, const me_reference* g, int gx, int gy) const
    {
        return me.k.kSseBidir(f->rec + (fy >> 1) * ls + (fx >> 1), g->rec + (gy >> 1) * ls + (gx >> 1), cur, ls, fx & 1,
                              fy & 1, gx & 1, gy & 1, 16);
    }
    int S2(const me_reference* f, int fx, int fy, const me_reference* g, int gx, int gy) const
    {
        return me.k.kSadBidir(f->rec + (fy >> 1) * ls + (fx >> 1), g->rec + (gy >> 1) * ls + (gx >> 1), cur, ls, fx & 1,
                              fy & 1, gx & 1, gy & 1, 16);
    }
    int S2f(const me_reference* f, int fsel, int fx, int fy, const me_reference* g, int gsel, int gx, int gy,
            int field) const
    {
        return me.k.kSadBidir(f->rec + fsel * ls + (fy >> 1) * 2 * ls + (fx >> 1),
                              g->rec + gsel * ls + (gy >> 1) * 2 * ls + (gx >> 1), cur + field * ls, 2 * ls, fx & 1,
                              fy & 1, gx & 1, gy & 1, 8);
    }
    int E2f(const me_reference* f, int fsel, int fx, int fy, const me_reference* g, int gsel, int gx, int gy,
            int field) const
    {
        return me.k.kSseBidir(f->rec + fsel * ls + (fy >> 1) * 2 * ls + (fx >> 1),
                              g->rec + gsel * ls + (gy >> 1) * 2 * ls + (gx >> 1), cur + field * ls, 2 * ls, fx & 1,
                              fy & 1, gx & 1, gy & 1, 8);
    }
    int sadZero(const me_reference* r) const
    {
        sadBlockDesc d{cur, ls, 16, 0xFFFF};
        return me.k.kSadLimit16(r->rec + y * ls + x, &d);
    }
    // Spatial predictor (pels) of direction bit (8 forward, 4 backward); false without one.
    bool spatial(int bit, int d, bool useAbove, int* px, int* py) const
    {
        int vx[2], vy[2];
        auto take = [&](const mb_info* m, int i) {
            // An intra neighbour may still hold vectors from earlier use, because the intra exits
            // return before clearVectors. The type test is what keeps them out.
            if (!m || !(m->type & bit) || (m->type & 1)) return false;
            if (m->motionType == 2) {
                vx[i] = (m->mv[0][d][0] + 1) >> 1;
                vy[i] = (m->mv[0][d][1] + 1) >> 1;
            } else {
                // Both field vectors are in half-pels, vertical ones included since setField
                // doubles them, so a quarter of their sum is their mean in pels: 5 and 6 give (11
                // + 3) >> 2 = 3.
                vx[i] = (m->mv[0][d][0] + m->mv[1][d][0] + 3) >> 2;
                vy[i] = (m->mv[0][d][1] + m->mv[1][d][1] + 3) >> 2;
            }
            return true;
        };
        const bool l = take(left, 0), a = useAbove && take(above, 1);
        int sx = 0, sy = 0;
        if (l && a) {
            // The horizontal part leans on the above neighbour and the vertical part on the left
            // one. With left (4, 8) and above (8, 0) the result is (30 >> 2, 26 >> 2) = (7, 6).
            sx = (vx[0] + 3 * vx[1] + 2) >> 2;
            sy = (vy[1] + 3 * vy[0] + 2) >> 2;
        } else if (l) {
            sx = vx[0], sy = vy[0];
        } else if (a) {
            sx = vx[1], sy = vy[1];
        } else {
            *px = x, *py = y;
            return false;
        }
        *px = std::clamp(x + sx, b[d].x0, b[d].x1);
        *py = std::clamp(y + sy, b[d].y0, b[d].y1);
        return true;
    }
    // Takes the start in pels and returns the position found in half-pels, ready for E and
    // setFrame. The start is clamped because predictors and neighbour vectors can point outside
    // the window allowed for this macroblock.
    int search(const me_reference* r, int d, int sx, int sy, int wx, int wy, int* ox, int* oy) const
    {
        const BlockSearchArgs a{r,  cur, 0, ls, 16, mb->sums[0] + mb->sums[1], std::clamp(sx, b[d].x0, b[d].x1),
                                std::clamp(sy, b[d].y0, b[d].y1), wx, wy, b[d].x0, b[d].x1, b[d].y0, b[d].y1};
        return me.blockSearch(enc, a, ox, oy);
    }
    // The field search finds its frame vector only near the mean of the field vectors;
    // where those miss the frame's motion (progressive pictures, repeating patterns) the
    // frame vector of the search from the predictor over the whole window is better. A
    // frame vector already within the noise level (where a search itself stops) is kept.
    void searchFrameToo(const me_reference* r, int d, int sx, int sy, int wx, int wy, fieldSearchResult* f) const
    {
        if (f->frameCost < enc->cfg.s.noise_level * 64) return;
        int hx, hy;
        const int v = search(r, d, sx, sy, wx, wy, &hx, &hy);
        // A frameCost of 65535 marks a missing frame vector, so a result below that replaces it
        // and makes frame prediction eligible again.
        if (v < f->frameCost) f->frameX = hx, f->frameY = hy, f->frameCost = v;
    }
    // Turns an absolute half-pel position into a vector: at x = 16, hx = 35 is stored as 3.
    void setFrame(int d, int hx, int hy)
    {
        mb->mv[0][d][0] = int16_t(hx - 2 * x);
        mb->mv[0][d][1] = int16_t(hy - 2 * y);
    }
    void setField(int d, const fieldSearchResult& f)
    {
        mb->mv[0][d][0] = int16_t(f.firstX - 2 * x);
        // Field half-lines are doubled to frame half-pels, so vertical field vectors are always
        // even here. At y = 32 a firstY of 33 is stored as 2. Readers can then average frame and
        // field vectors on one scale, and code needing the field value halves it.
        mb->mv[0][d][1] = int16_t(2 * (f.firstY - y));
        mb->mv[1][d][0] = int16_t(f.secondX - 2 * x);
        mb->mv[1][d][1] = int16_t(2 * (f.secondY - y));
        mb->fieldSelect[0][d] = uint8_t(f.firstSelect);
        mb->fieldSelect[1][d] = uint8_t(f.secondSelect);
    }
    int fieldE(const me_reference* r, const fieldSearchResult& f) const
    {
        return Ef(r, 0, f.firstSelect, f.firstX, f.firstY) + Ef(r, 1, f.secondSelect, f.secondX, f.secondY);
    }
    // Must run before setFrame or setField. Directions that are not used have to read as zero,
    // since leftCandidate and the left start in decideFrameOnly read vectors without testing the
    // direction bit.
    void clearVectors()
    {
        for (auto& a : mb->mv)
            for (auto& b2 : a) b2[0] = b2[1] = 0;
        for (auto& s : mb->fieldSelect) s[0] = s[1] = 0;
    }
};

// Intra cost up to which a block counts as flat and skips the search. The constant keeps a floor
// of 1536 when the noise level is 0.
int tFlat(const videoEncoder* enc)
{
    const int t = enc->cfg.s.noise_level;
    return enc->me.flatness * t * t + 1536;
}

// Prediction errors below this never lead to intra, however small the intra cost. A noise level of
// 2 gives 512 * 4 + 2304 = 4352.
int tIntra(const videoEncoder* enc)
{
    const int t = enc->cfg.s.noise_level;
    return 512 * t * t + 2304;
}

// Left neighbour's frame vector moved to this macroblock, limited to the upper bounds doubled.
bool leftCandidate(const Ctx& c, int d, int* hx, int* hy)
{
    const mb_info* l = c.left;
    if (!l || (l->type & 1) || l->motionType != 2) return false;
    *hx = std::min(2 * c.x + l->mv[0][d][0], 2 * c.b[d].x1);
    *hy = std::min(2 * c.y + l->mv[0][d][1], 2 * c.b[d].y1);
    *hx = std::max(*hx, 2 * c.b[d].x0);
    *hy = std::max(*hy, 2 * c.b[d].y0);
    return true;
}

// Forward prediction decision. The best candidate cost e is compared first with intra, then with
// the zero vector. Reduced drops the above predictor, the left candidate on flat blocks and the
// penalty on field prediction.
template <bool Reduced>
void decideP(Ctx& c, const me_reference* fwd, int wx, int wy)
{
    videoEncoder* enc = c.enc;
    mb_info* mb = c.mb;
    const int A = mb->cost;
    int e;
    int hx = 2 * c.x, hy = 2 * c.y;
    bool field = false;
    fieldSearchResult fs{};
    if (A <= tFlat(enc)) {
        e = c.E(fwd, hx, hy);
        int cx, cy;
        // A flat block is not searched, but the left vector is tried so that neighbouring flat
        // blocks can share a motion. A candidate equal to the zero position is skipped as already
        // measured.
        if (!Reduced && c.left && (c.left->type & 8) && leftCandidate(c, 0, &cx, &cy) &&
            (cx != 2 * c.x || cy != 2 * c.y)) {
            const int ec = c.E(fwd, cx, cy);
            if (ec < e) e = ec, hx = cx, hy = cy;
        }
    } else if (c.p.framePredFrameDct || !c.me.fieldSearchInstalled) {
        int px, py;
        c.spatial(8, 0, !Reduced, &px, &py);
        c.search(fwd, 0, px, py, wx, wy, &hx, &hy);
        e = c.E(fwd, hx, hy);
    } else {
        int px, py;
        c.spatial(8, 0, !Reduced, &px, &py);
        fieldSearch(enc, c.p, fwd, 0, c.cur, c.x, c.y, wx, wy, px, py, mb, &fs);
        c.searchFrameToo(fwd, 0, px, py, wx, wy, &fs);
        // Distance of the field vectors from the predictor. Horizontal terms use 2 * px because x
        // is in half-pels; vertical ones use py as it is, because a pel row and a field half-line
        // have the same number.
        const int dev = std::abs(fs.firstX - 2 * px) + std::abs(fs.secondX - 2 * px) + std::abs(fs.firstY - py) +
                        std::abs(fs.secondY - py);
        // Field prediction must beat the frame by a margin that grows with the distance. With dev
        // = 4 the margin is 24: a field cost of 980 against a frame cost of 1000 keeps the frame.
        // A missing frame vector forces field.
        const bool useField = Reduced ? (fs.frameCost > fs.fieldCost || fs.frameCost == 65535)
                                      : (fs.frameCost > 3 * (dev + 4) + fs.fieldCost || fs.frameCost == 65535);
        if (useField) {
            field = true;
            e = c.fieldE(fwd, fs);
        } else {
            hx = fs.frameX, hy = fs.frameY;
            e = (Reduced || fs.frameCost <= fs.fieldCost) ? c.E(fwd, hx, hy) : c.fieldE(fwd, fs);
        }
    }
    // Intra needs both a lower cost and a prediction error at or above tIntra, so a well predicted
    // block stays inter even when its intra cost is lower still.
    if (e > A && e >= tIntra(enc)) {
        mb->type = 1;
        mb->cost = A;
        return;
    }
    const int e0 = c.E(fwd, 2 * c.x, 2 * c.y);
    c.clearVectors();
    // A coded vector has to reduce the error clearly: the zero vector stays if its error is under
    // 2304 or at most 5/4 of e. With e0 = 5000, e = 4000 keeps type 0 (20000 is not above 20000),
    // while e = 3900 takes the vector.
    if (e0 >= 2304 && 4 * e0 > 5 * e) {
        mb->type = 8;
        if (field) {
            mb->motionType = 1;
            c.setField(0, fs);
        } else {
            mb->motionType = 2;
            c.setFrame(0, hx, hy);
        }
        mb->cost = e;
    } else {
        mb->type = 0;
        mb->motionType = 2;
        mb->cost = e0;
    }
}

// B pictures with both references.
template <bool Reduced>
void decideB(Ctx& c, const me_reference* fwd, const me_reference* bwd, int fwx, int fwy, int bwx, int bwy)
{
    videoEncoder* enc = c.enc;
    mb_info* mb = c.mb;
    const meState& me = c.me;
    const int A = mb->cost;
    const int zx = 2 * c.x, zy = 2 * c.y;
    int type, e;
    bool field = false;
    int f[2] = {zx, zy}, g[2] = {zx, zy};
    fieldSearchResult ff{}, fb{};
    if (A <= tFlat(enc)) {
        const int ef = c.E(fwd, zx, zy), eb = c.E(bwd, zx, zy), ei = c.E2(fwd, zx, zy, bwd, zx, zy);
        // On equal costs forward wins over backward, and a single direction over bidirectional.
        if (ef <= eb && ef <= ei)
            type = 8, e = ef;
        else if (eb <= ei)
            type = 4, e = eb;
        else
            type = 12, e = ei;
        const mb_info* l = c.left;
        // The left vectors are tried only if that macroblock uses exactly the directions just
        // chosen.
        if (!Reduced && l && l->motionType == 2 && !(l->type & 1) && (l->type & 12) == type) {
            int lf[2], lb[2];
            // Both calls succeed or fail together, since the tests inside do not depend on the
            // direction. After a failure lf and lb are unset, and mag = -1 keeps them from being
            // used.
            const bool hf = leftCandidate(c, 0, &lf[0], &lf[1]);
            const bool hb = leftCandidate(c, 1, &lb[0], &lb[1]);
            int cost = 0, mag = 0;
            if (type == 12 && hf && hb) {
                cost = c.E2(fwd, lf[0], lf[1], bwd, lb[0], lb[1]);
                mag = std::abs(lf[0] - zx) + std::abs(lf[1] - zy) + std::abs(lb[0] - zx) + std::abs(lb[1] - zy);
            } else if (type == 8 && hf) {
                cost = c.E(fwd, lf[0], lf[1]);
                mag = std::abs(lf[0] - zx) + std::abs(lf[1] - zy);
            } else if (type == 4 && hb) {
                cost = c.E(bwd, lb[0], lb[1]);
                mag = std::abs(lb[0] - zx) + std::abs(lb[1] - zy);
            } else {
                mag = -1;
            }
            // The left vector may cost more than the zero one, by up to 256 for each half-pel of
            // displacement. With e = 1000 and mag = 4, a cost up to 2023 is accepted. A zero mag
            // means the same position, so nothing changes.
            if (mag > 0 && cost < e + 256 * mag) {
                e = cost;
                f[0] = lf[0], f[1] = lf[1], g[0] = lb[0], g[1] = lb[1];
            }
        }
    } else {
        int pfx, pfy, pbx, pby;
        const mb_p_info* pi = reinterpret_cast<const mb_p_info*>(me.pInfo);
        const mb_p_info* co = pi ? pi + (c.x >> 4) + (c.y >> 4) * enc->mbCols : nullptr;
        // Uses the vector recorded for the same macroblock position in pInfo if it is forward, not
        // intra and short. Otherwise, and in the first column, the neighbours provide the start.
        if (c.x > 0 && co && (co->type & 8) && !(co->type & 1) && std::abs(co->mv[0]) + std::abs(co->mv[1]) < 14) {
            const int n = c.p.bCount, i = c.p.bIndex, D = 2 * n + 2;
            const int vx = co->mv[0], vy = co->mv[1];
            // The vector spans n + 1 picture steps in half-pels, so dividing by 2n + 2 scales it
            // and converts to pels at once. For n = 2, i = 0 and vx = 12, D is 6: forward starts
            // at x + 2 and backward at x - 4.
            pfx = std::clamp(c.x + vx * (i + 1) / D, c.b[0].x0, c.b[0].x1);
            pfy = std::clamp(c.y + vy * (i + 1) / D, c.b[0].y0, c.b[0].y1);
            pbx = std::clamp(c.x - vx * (n - i) / D, c.b[1].x0, c.b[1].x1);
            pby = std::clamp(c.y - vy * (n - i) / D, c.b[1].y0, c.b[1].y1);
            // A scaled start is trusted enough to shrink the windows passed in: vx = 12 with D = 6
            // leaves 13 / 6 + 1 = 3.
            fwx = bwx = (std::abs(vx) + 1) / D + 1;
            fwy = bwy = (std::abs(vy) + 1) / D + 1;
        } else {
            c.spatial(8, 0, !Reduced, &pfx, &pfy);
            c.spatial(4, 1, !Reduced, &pbx, &pby);
        }
        // Reduced tries field prediction only where the activity measure already found the field
        // DCT better.
        const bool frameOnly = c.p.framePredFrameDct || !me.fieldSearchInstalled || (Reduced && mb->dctType != 1);
        if (frameOnly) {
            c.search(fwd, 0, pfx, pfy, fwx, fwy, &f[0], &f[1]);
            c.search(bwd, 1, pbx, pby, bwx, bwy, &g[0], &g[1]);
            const int ef = c.E(fwd, f[0], f[1]), eb = c.E(bwd, g[0], g[1]), ei = c.E2(fwd, f[0], f[1], bwd, g[0], g[1]);
            if (ef <= eb && ef <= ei)
                type = 8, e = ef;
            else if (eb <= ei)
                type = 4, e = eb;
            else
                type = 12, e = ei;
        } else {
            fieldSearch(enc, c.p, fwd, 0, c.cur, c.x, c.y, fwx, fwy, pfx, pfy, mb, &ff);
            fieldSearch(enc, c.p, bwd, 1, c.cur, c.x, c.y, bwx, bwy, pbx, pby, mb, &fb);
            c.searchFrameToo(fwd, 0, pfx, pfy, fwx, fwy, &ff);
            c.searchFrameToo(bwd, 1, pbx, pby, bwx, bwy, &fb);
            const int bF = (ff.frameCost == 65535 || fb.frameCost == 65535)
                               ? (Reduced ? 65535 : 131070)
                               : c.S2(fwd, ff.frameX, ff.frameY, bwd, fb.frameX, fb.frameY);
            const int bI =
                c.S2f(fwd, ff.firstSelect, ff.firstX, ff.firstY, bwd, fb.firstSelect, fb.firstX, fb.firstY, 0) +
                c.S2f(fwd, ff.secondSelect, ff.secondX, ff.secondY, bwd, fb.secondSelect, fb.secondX, fb.secondY, 1);
            int tot[6];
            if (Reduced) {
                tot[0] = bF, tot[1] = bI, tot[2] = ff.frameCost, tot[3] = ff.fieldCost, tot[4] = fb.frameCost,
                tot[5] = fb.fieldCost;
            } else {
                // Field vectors are penalised half as much when the macroblock uses field DCT.
                // Even with vectors on the predictor, field costs 4 * w extra, 16 or 32, against 2
                // or 4 for frame.
                const int w = mb->dctType == 1 ? 4 : 8;
                const int dF = std::abs(ff.frameX - 2 * pfx) + std::abs(ff.frameY - 2 * pfy);
                const int dB = std::abs(fb.frameX - 2 * pbx) + std::abs(fb.frameY - 2 * pby);
                const int PF = (std::abs(ff.firstX - 2 * pfx) + std::abs(ff.firstY - pfy) +
                                std::abs(ff.secondX - 2 * pfx) + std::abs(ff.secondY - pfy) + 4) *
                               w;
                const int PB = (std::abs(fb.firstX - 2 * pbx) + std::abs(fb.firstY - pby) +
                                std::abs(fb.secondX - 2 * pbx) + std::abs(fb.secondY - pby) + 4) *
                               w;
                tot[0] = bF + dF + dB + 4, tot[1] = bI + PF + PB, tot[2] = ff.frameCost + dF + 2,
                tot[3] = ff.fieldCost + PF, tot[4] = fb.frameCost + dB + 2, tot[5] = fb.fieldCost + PB;
            }
            // Finds the minimum, and on ties its last occurrence, because an entry must be
            // strictly below the later ones. Totals 900, 800, 800, 950, 990, 990 give choice 2,
            // forward frame rather than bidirectional field.
            int choice = 5;
            for (int i = 0; i < 5; ++i) {
                bool below = true;
                for (int j = i + 1; j < 6; ++j) below = below && tot[i] < tot[j];
                if (below) {
                    choice = i;
                    break;
                }
            }
            static const int kType[6] = {12, 12, 8, 8, 4, 4};
            type = kType[choice];
            // Odd entries of tot are the field variants; the order must stay in step with kType.
            field = choice & 1;
            f[0] = ff.frameX, f[1] = ff.frameY, g[0] = fb.frameX, g[1] = fb.frameY;
            if (!field) {
                // The totals contain penalties and absolute differences, so the winner is measured
                // again in squared differences before it is compared with the intra cost.
                e = type == 12  ? c.E2(fwd, f[0], f[1], bwd, g[0], g[1])
                    : type == 8 ? c.E(fwd, f[0], f[1])
                                : c.E(bwd, g[0], g[1]);
            } else if (type == 12) {
                e = c.E2f(fwd, ff.firstSelect, ff.firstX, ff.firstY, bwd, fb.firstSelect, fb.firstX, fb.firstY, 0) +
                    c.E2f(fwd, ff.secondSelect, ff.secondX, ff.secondY, bwd, fb.secondSelect, fb.secondX, fb.secondY,
                          1);
            } else {
                e = type == 8 ? c.fieldE(fwd, ff) : c.fieldE(bwd, fb);
            }
        }
    }
    if (e > A && e >= tIntra(enc)) {
        mb->type = 1;
        mb->cost = A;
        return;
    }
    c.clearVectors();
    mb->type = uint8_t(type);
    if (field) {
        mb->motionType = 1;
        c.setField(0, ff);
        c.setField(1, fb);
        // Both directions were stored above, so the one the type leaves out is zeroed again.
        if (!(type & 8)) {
            mb->mv[0][0][0] = mb->mv[0][0][1] = mb->mv[1][0][0] = mb->mv[1][0][1] = 0;
            mb->fieldSelect[0][0] = mb->fieldSelect[1][0] = 0;
        }
        if (!(type & 4)) {
            mb->mv[0][1][0] = mb->mv[0][1][1] = mb->mv[1][1][0] = mb->mv[1][1][1] = 0;
            mb->fieldSelect[0][1] = mb->fieldSelect[1][1] = 0;
        }
    } else {
        mb->motionType = 2;
        if (type & 8) c.setFrame(0, f[0], f[1]);
        if (type & 4) c.setFrame(1, g[0], g[1]);
    }
    mb->cost = e;
}

// B pictures before the I picture of a closed GOP: backward prediction only.
void decideBackward(Ctx& c, const me_reference* bwd, int bwx, int bwy)
{
    videoEncoder* enc = c.enc;
    mb_info* mb = c.mb;
    const int A = mb->cost;
    int hx = 2 * c.x, hy = 2 * c.y, e;
    bool field = false;
    fieldSearchResult fb{};
    if (A <= tFlat(enc)) {
        e = c.E(bwd, hx, hy);
    } else {
        int px = c.x, py = c.y;
        const mb_info* l = c.left;
        if (l && (l->type & 4) && !(l->type & 1)) {
            int vx, vy;
            if (l->motionType == 2) {
                vx = (l->mv[0][1][0] + 1) >> 1, vy = (l->mv[0][1][1] + 1) >> 1;
            } else {
                // Rounds differently from spatial: a sum of 10 gives 11 >> 2 = 2 here and 13 >> 2
                // = 3 there.
                vx = (l->mv[0][1][0] + l->mv[1][1][0] + 1) >> 2, vy = (l->mv[0][1][1] + l->mv[1][1][1] + 1) >> 2;
            }
            px = std::clamp(c.x + vx, c.b[1].x0, c.b[1].x1);
            py = std::clamp(c.y + vy, c.b[1].y0, c.b[1].y1);
        }
        if (c.p.framePredFrameDct || !c.me.fieldSearchInstalled) {
            c.search(bwd, 1, px, py, bwx, bwy, &hx, &hy);
            e = c.E(bwd, hx, hy);
        } else {
            fieldSearch(enc, c.p, bwd, 1, c.cur, c.x, c.y, bwx, bwy, px, py, mb, &fb);
            c.searchFrameToo(bwd, 1, px, py, bwx, bwy, &fb);
            if (fb.frameCost < fb.fieldCost && fb.frameCost != 65535) {
                hx = fb.frameX, hy = fb.frameY;
                e = c.E(bwd, hx, hy);
            } else {
                field = true;
                e = c.fieldE(bwd, fb);
            }
        }
    }
    if (e > A && e >= tIntra(enc)) {
        mb->type = 1;
        mb->cost = A;
        return;
    }
    c.clearVectors();
    mb->type = 4;
    if (field) {
        mb->motionType = 1;
        c.setField(1, fb);
    } else {
        mb->motionType = 2;
        c.setFrame(1, hx, hy);
    }
    mb->cost = e;
}

template <bool Reduced>
void decideWith(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                mb_info* mb)
{
    Ctx c(enc, p, cur, x, y, above, mb);
    // Set before the decision so that intra macroblocks, whose paths return early, also carry
    // frame motion type.
    mb->motionType = 2;
    switch (c.kind) {
        case 1:
            mb->type = 1;
            break;
        case 2:
            decideP<Reduced>(c, fwd, fwx, fwy);
            break;
        case 3:
            decideB<Reduced>(c, fwd, bwd, fwx, fwy, bwx, bwy);
            break;
        default:
            decideBackward(c, bwd, bwx, bwy);
            break;
    }
}

// Brings a sum of absolute differences to the scale of squared ones, about s * s / 256. A
// difference of 4 on 256 pels gives s = 1024, and 256 * 256 >> 4 = 4096 = 256 * 16. Shifting
// before squaring keeps even 65535 within int.
inline int qOf(int s) { return ((s >> 2) * (s >> 2)) >> 4; }

} // namespace

void decideFull(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                mb_info* mb)
{
    decideWith<false>(enc, p, fwd, bwd, cur, x, y, above, fwx, fwy, bwx, bwy, mb);
}

void decideReduced(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                   const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                   mb_info* mb)
{
    decideWith<true>(enc, p, fwd, bwd, cur, x, y, above, fwx, fwy, bwx, bwy, mb);
}

// Frame prediction on absolute differences alone, converted by qOf. It works at half the scale of
// mb->cost: the intra cost is halved on entry and results are doubled on return, so both
// conversions must change together. The above neighbour is ignored.
void decideFrameOnly(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                     const uint8_t* cur, int x, int y, const mb_info*, int fwx, int fwy, int bwx, int bwy,
                     mb_info* mb)
{
    Ctx c(enc, p, cur, x, y, nullptr, mb);
    const int A1 = mb->cost >> 1;
    const bool flat = A1 <= tFlat(enc);
    mb->motionType = 2;
    if (c.kind == 1) {
        mb->type = 1;
        return;
    }
    const int sum = mb->sums[0] + mb->sums[1];
    auto startFromLeft = [&](int d, int* px, int* py) {
        *px = c.x, *py = c.y;
        const mb_info* l = c.left;
        if (l && !(l->type & 1)) {
            // A direction the left macroblock does not use contributes zero, thanks to
            // clearVectors. Just the upper bounds are applied here; the search lambda below clamps
            // both ends.
            const int vx = l->motionType == 2 ? l->mv[0][d][0] : (l->mv[0][d][0] + l->mv[1][d][0] + 1) >> 1;
            const int vy = l->motionType == 2 ? l->mv[0][d][1] : (l->mv[0][d][1] + l->mv[1][d][1] + 1) >> 1;
            *px = std::min(c.x + (vx >> 1), c.b[d].x1);
            *py = std::min(c.y + (vy >> 1), c.b[d].y1);
        }
    };
    auto search = [&](const me_reference* r, int d, int px, int py, int wx, int wy, int* hx, int* hy) {
        const BlockSearchArgs a{r,  c.cur, 0, c.ls, 16, sum, std::clamp(px, c.b[d].x0, c.b[d].x1),
                                std::clamp(py, c.b[d].y0, c.b[d].y1), wx, wy, c.b[d].x0, c.b[d].x1, c.b[d].y0, c.b[d].y1};
        return enc->me.blockSearch(enc, a, hx, hy);
    };
    int q, hx = 2 * x, hy = 2 * y, gx = 2 * x, gy = 2 * y, type;
    if (c.kind == 2) {
        const int s0 = c.sadZero(fwd);
        if (flat) {
            // The later test 4 * q0 <= 5 * q then always holds, so a flat block that is not intra
            // ends as type 0.
            q = qOf(s0);
        } else {
            int px, py;
            startFromLeft(0, &px, &py);
            q = qOf(search(fwd, 0, px, py, fwx, fwy, &hx, &hy));
        }
        if (q > A1 && q >= tIntra(enc)) {
            mb->type = 1;
            mb->cost = 2 * A1;
            return;
        }
        const int q0 = qOf(s0);
        c.clearVectors();
        if (q0 < 2304 || 4 * q0 <= 5 * q) {
            mb->type = 0;
            q = q0;
        } else {
            mb->type = 8;
            c.setFrame(0, hx, hy);
        }
        mb->cost = 2 * q;
        return;
    }
    // The forward reference is not touched in this case. The largest int stands in for the two
    // costs that need it, so the comparison below settles on type 4.
    const bool backOnly = c.kind == 5;
    int qf, qb, qi;
    if (flat) {
        qb = qOf(c.sadZero(bwd));
        qf = backOnly ? 0x7FFFFFFF : qOf(c.sadZero(fwd));
        qi = backOnly ? 0x7FFFFFFF : qOf(c.S2(fwd, hx, hy, bwd, gx, gy));
    } else {
        int pfx, pfy, pbx, pby;
        startFromLeft(0, &pfx, &pfy);
        startFromLeft(1, &pbx, &pby);
        qb = qOf(search(bwd, 1, pbx, pby, bwx, bwy, &gx, &gy));
        if (backOnly) {
            qf = qi = 0x7FFFFFFF;
        } else {
            qf = qOf(search(fwd, 0, pfx, pfy, fwx, fwy, &hx, &hy));
            // Measured on the vectors just found, so both searches must come first.
            qi = qOf(c.S2(fwd, hx, hy, bwd, gx, gy));
        }
    }
    if (qf <= qb && qf <= qi)
        type = 8, q = qf;
    else if (qb <= qi)
        type = 4, q = qb;
    else
        type = 12, q = qi;
    if (q > A1 && q >= tIntra(enc)) {
        mb->type = 1;
        mb->cost = 2 * A1;
        return;
    }
    c.clearVectors();
    mb->type = uint8_t(type);
    if (type & 8) c.setFrame(0, hx, hy);
    if (type & 4) c.setFrame(1, gx, gy);
    mb->cost = 2 * q;
}

// No search: the zero vector is measured in the directions the picture kind allows, and the window
// arguments are ignored. Vectors are cleared before any exit, so intra macroblocks hold zeros as
// well.
void decideZeroVector(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                      const uint8_t* cur, int x, int y, const mb_info*, int, int, int, int, mb_info* mb)
{
    Ctx c(enc, p, cur, x, y, nullptr, mb);
    const int A1 = mb->cost >> 1;
    mb->motionType = 2;
    c.clearVectors();
    if (c.kind == 1) {
        mb->type = 1;
        return;
    }
    int s, type;
    if (c.kind == 2) {
        s = c.sadZero(fwd);
        type = 0;
    } else if (c.kind == 3) {
        int sf, sb, si;
        // The optional kernel returns the bidirectional sum and fills in the two single-direction
        // sums in one call; without it three separate measures give them.
        if (enc->me.k.kSadBidirFast) {
            si = enc->me.k.kSadBidirFast(fwd->rec + y * c.ls + x, bwd->rec + y * c.ls + x, c.cur, c.ls, 16, &sf, &sb);
        } else {
            sf = c.sadZero(fwd);
            sb = c.sadZero(bwd);
            si = c.S2(fwd, 2 * x, 2 * y, bwd, 2 * x, 2 * y);
        }
        if (sf <= sb && sf <= si)
            type = 8, s = sf;
        else if (sb <= si)
            type = 4, s = sb;
        else
            type = 12, s = si;
    } else {
        s = c.sadZero(bwd);
        type = 4;
    }
    const int q = qOf(s);
    // The fixed limit equals tIntra at noise level 0, so the noise setting has no influence here.
    if (q > A1 && q > 2303) {
        mb->type = 1;
        mb->cost = 2 * A1;
        return;
    }
    mb->type = uint8_t(type);
    mb->cost = 2 * q;
}

} // namespace videnc
