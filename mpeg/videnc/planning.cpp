// GOP planning over a ring of entries, one per frame, and the target bits.
#include "planning.h"
#include "ratecontrol.h"
#include "videnc_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace videnc {

namespace {

// Maps an index any distance before or after the ring into 0..kPlanRing-1. The second modulo is
// needed because C++ keeps the sign of a negative remainder: -1 becomes kPlanRing-1, not -1.
inline int wrap(int i) { return ((i % kPlanRing) + kPlanRing) % kPlanRing; }

// The top byte of state marks occupancy: 0x1000000 is set when planIntake creates the entry and
// 0x2000000 once its picture is coded. The low bits tell how good the numbers are: bit 0 means
// measured, 0x20 estimated, and 0x10 keeps the estimate passes from overwriting the entry.
inline bool inUse(const planEntry& e) { return (e.state & 0xFF000000u) != 0; }

double fpsOf(const videoEncoder* enc) { return enc->cfg.fps > 0 ? enc->cfg.fps : 25.0; }

int gopLength(const videoEncoder* enc) { return std::max(1, enc->cfg.s.i_frame_distance); }

// Clamped to at least 1 because planReset divides by it and the type countdown reloads from it.
int anchorDistance(const videoEncoder* enc) { return std::max(1, enc->cfg.s.p_frame_distance); }

} // namespace

// Prepares the ring for a run that begins a frames into a GOP; a of 0 is a fresh start with a
// closed first GOP. No entry survives, so this has to come before the first planIntake.
void planReset(videoEncoder* enc, int a)
{
    planContext& c = enc->run->plan;
    const mpeg_v_settings& s = enc->cfg.s;
    for (planEntry& e : c.e) e = planEntry{};
    c.H = 16;
    c.L = 16;
    c.lastAnchorScene = false;
    const int N = gopLength(enc), M = anchorDistance(enc);
    // Rounded up, so a partial last group still gets its anchor: N=12, M=3 gives 4, N=13 gives 5.
    c.anchorsPerGop = (N + M - 1) / M;
    if (a == 0) {
        c.closedGop = true;
        c.firstGop = true;
        c.closedCountdown = 0;
        c.startWithoutB = !(s.option_flags & 0x80);
    } else {
        c.closedGop = false;
        c.startWithoutB = false;
        c.firstGop = true;
        c.closedCountdown = 0;
    }
    // Places frame 0 a frames inside its GOP, so later distances from gopStart include the part
    // before the join.
    c.gopStart = -a;
    // planIntake advances the head before using it, so the first frame lands in entry 0.
    c.head = kPlanRing - 1;
    c.anchorCounter = c.anchorsPerGop - (N - a) / M;
    if (c.anchorCounter < 0 || c.anchorCounter >= c.anchorsPerGop) c.anchorCounter = 0;
    c.frameBase = 0;
    c.heldB = 0;
    // A history for the first estimates; frame numbers no picture has.
    for (int i = kPlanRing - 1; i >= kPlanRing - 16; --i) {
        // These sixteen entries lie directly behind entry 0. Their state has 0x2000000 set, so
        // planFillEstimates averages them, but not bit 0, so planEstimate passes over them and
        // uses real measurements alone.
        planEntry& e = c.e[i];
        e.frame = -1000 - i;
        e.iEstimate = 90000;
        e.state = 0x3000030;
    }
    vobuReset(&enc->rate.vobu);
}

// Looks backwards from the head, newest first, for the entry of a frame. A frame that isn't found
// yields the head's index rather than an error, so callers get a valid entry but can't tell the
// two cases apart.
int planFind(const planContext& c, int frame)
{
    for (int i = 0; i < c.H + 2 * c.L; ++i) {
        const int k = wrap(c.head - i);
        if ((c.e[k].state & 0xFF000000u) && c.e[k].frame == frame) return k;
    }
    return c.head;
}

// Takes the frame in queue slot qi into the ring: one call moves the head by one entry, so frames
// must arrive singly and in display order. An empty slot returns before the head moves. With M=3,
// L=16 and frame 10 at the head, entries for frames 10 to 29 exist afterwards.
void planIntake(videoEncoder* enc, int qi)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    videoFrameSlot* slot = r->queue[qi].load();
    if (!slot) return;
    c.head = wrap(c.head + 1);
    const int M = anchorDistance(enc);
    // The entry of the frame and the next M + L ones, created ahead of their frames.
    for (int k = 0; k <= M + c.L; ++k) {
        const int i = wrap(c.head + k);
        planEntry& x = c.e[i];
        const int want = slot->display + k;
        if (!inUse(x)) {
            // planAssignTypes writes types into entries that have no frame yet, so the type has to
            // be carried over when the entry is cleared.
            const int type = x.type; // planned by the GOP's type assignment
            x = planEntry{};
            x.frame = want;
            x.type = type;
            x.state = 0x1000000;
        } else if (x.frame != want) {
            // The ring and the queue disagree on the frame number. The queue wins, and the rest of
            // the entry is kept.
            enc->rc.inf_printf("SANITY: Planning queue err, idx=%d, frame =%d (%d)", i, x.frame, want);
            x.frame = want;
        }
    }
    planEntry& e = c.e[c.head];
    e.sourceFlags = slot->state;
    // Marks of this frame and of the queued frames after it that are already dispatched.
    const int dispatched = r->qDispatch.load();
    for (int k = 0; k <= M + c.L; ++k) {
        const int q = qIndex(qi + k);
        // The frame's own slot is read even when it equals the dispatch position; the scan stops
        // there for later ones.
        if (k > 0 && q == dispatched) break;
        videoFrameSlot* sl = r->queue[q].load();
        planEntry& x = c.e[wrap(c.head + k)];
        if (!sl || !inUse(x)) break;
        if (x.frame != sl->display) continue;
        // A mark of 3 comes from the forced GOP list and outranks what the slot reports, so it is
        // not overwritten.
        if (x.sceneMark < 3) x.sceneMark = sl->noticeDecision;
        x.flags = (x.flags & ~1u) | (uint32_t(sl->noticeEcho) & 1);
    }
    // Bit 0x10000 records that the picture code was taken, so it is copied once per entry.
    if (!(e.state & 0x10000)) {
        e.codedWord = slot->pictureCode;
        e.state |= 0x10000;
    }
    // The list holds pairs of frame number and GOP word, ended by -1, and must ascend, since the
    // search stops at the first number not below the frame. With {48, 2, 96, 0, -1}, frame 48 gets
    // mark 3 and word 2, while frame 50 passes 48, meets 96 and gets nothing. Frame 0 can't be
    // forced, and the bound on i ends the walk if the terminator is absent.
    if (const int32_t* list = enc->forcedGopList) {
        for (int k = 0; k <= M + c.L; ++k) {
            planEntry& x = c.e[wrap(c.head + k)];
            if (!inUse(x)) break;
            for (int i = 0; list[i] != -1 && i < 1 << 20; i += 2) {
                if (list[i] < x.frame) continue;
                if (list[i] == x.frame && x.frame != 0) {
                    x.sceneMark = 3;
                    x.gopWord = uint32_t(list[i + 1]);
                }
                break;
            }
        }
    }
    planFillEstimates(enc);
}

// Gives frames that are not yet analysed the average of recent ones. It walks back from the head
// over at most H coded or measured entries, averages per picture type, and writes the result to
// the entries from the head onwards.
void planFillEstimates(videoEncoder* enc)
{
    planContext& c = enc->run->plan;
    int64_t sx = 0, sp[6] = {}, sb[4] = {};
    int n = 0, np = 0, nb = 0;
    for (int i = 0, used = 0; i < kPlanRing && used < c.H; ++i) {
        const planEntry& x = c.e[wrap(c.head - i)];
        if (!inUse(x)) break;
        // Entries that are neither coded nor measured hold estimates themselves; averaging them
        // would feed guesses back into the guess.
        if (!(x.state & 0x2000001)) continue;
        ++used;
        sx += int64_t(x.iEstimate);
        ++n;
        if (x.type == 2) {
            for (int k = 0; k < 6; ++k) sp[k] += x.pw[k];
            ++np;
        } else if (x.type == 3) {
            for (int k = 0; k < 4; ++k) sb[k] += x.bw[k];
            ++nb;
        }
        // The flagged entry begins new content, so it is counted and everything older is left out.
        if (x.flags & 1) break;
    }
    const planEntry reset;
    // Adding n/2 rounds to nearest: 80000 and 80001 give 80001. Without any history the start
    // value 90000 is used, and a type with no sample takes the defaults of planEntry.
    const uint32_t X = n ? uint32_t((sx + n / 2) / n) : 90000;
    uint32_t pw[6], bw[4];
    for (int k = 0; k < 6; ++k) pw[k] = np ? uint32_t((sp[k] + np / 2) / np) : reset.pw[k];
    for (int k = 0; k < 4; ++k) bw[k] = nb ? uint32_t((sb[k] + nb / 2) / nb) : reset.bw[k];
    for (int k = 0; k < 2 * c.L; ++k) {
        planEntry& x = c.e[wrap(c.head + k)];
        if (!inUse(x) || (x.state & 0x10)) continue;
        x.iEstimate = X;
        std::copy(pw, pw + 6, x.pw);
        std::copy(bw, bw + 4, x.bw);
        // Clears bits 4 to 7 and marks the numbers as estimated; the occupancy and measured bits
        // stay as they were.
        x.state = (x.state & ~0xF0u) | 0x20;
    }
}

// Averages measured pictures around start, separately for I, P and B. Unlike planFillEstimates it
// changes nothing in the ring. With no measured picture, count stays 0 and the defaults of
// planEstimates are returned.
planEstimates planEstimate(const planContext& c, int start, bool includeCurrent)
{
    int list[kPlanRing];
    int n = 0;
    if (includeCurrent) {
        list[n++] = start;
    } else {
        // Coding order differs from display order: the anchor shown after a B picture is coded
        // before it. The nearest coded entry ahead is therefore the freshest sample and goes first
        // in the list.
        for (int i = 0; i < c.L; ++i) {
            const int k = wrap(start + i);
            if (inUse(c.e[k]) && (c.e[k].state & 0x2000000)) {
                list[n++] = k;
                break;
            }
        }
    }
    for (int i = 1; i < kPlanRing && n < c.H; ++i) {
        const int k = wrap(start - i);
        if (!inUse(c.e[k])) break;
        if (c.e[k].state & 0x2000000) list[n++] = k;
    }
    planEstimates r;
    int64_t sx = 0, sI = 0, sp[6] = {}, sb[4] = {}, spS[2] = {}, sbS[3] = {};
    for (int j = 0; j < n; ++j) {
        const planEntry& x = c.e[list[j]];
        // Coded but unmeasured entries, such as the history from planReset, use a place in the
        // list but add nothing to the sums.
        if (!(x.state & 1)) continue;
        ++r.count;
        sx += int32_t(x.iEstimate);
        if (x.type == 1) {
            ++r.n[0];
            sI += int32_t(x.s1);
        } else if (x.type == 2) {
            ++r.n[1];
            for (int k = 0; k < 6; ++k) sp[k] += x.pw[k];
            spS[0] += int32_t(x.s1);
            spS[1] += int32_t(x.s2);
        } else if (x.type == 3) {
            ++r.n[2];
            for (int k = 0; k < 4; ++k) sb[k] += x.bw[k];
            sbS[0] += int32_t(x.s1);
            sbS[1] += int32_t(x.s2);
            sbS[2] += int32_t(x.s3);
        }
        // The list runs from newest to oldest, so stopping after a flagged entry drops the content
        // from before the scene change.
        if (x.flags & 1) break;
    }
    auto avg = [](int64_t sum, int k) { return uint32_t((sum + k / 2) / k); };
    if (r.count) r.X = avg(sx, r.count);
    r.iS1 = r.n[0] ? avg(sI, r.n[0]) : r.X;
    const uint32_t X = r.X;
    if (r.n[1]) {
        for (int k = 0; k < 6; ++k) r.pw[k] = avg(sp[k], r.n[1]);
        for (int k = 0; k < 2; ++k) r.pS[k] = avg(spS[k], r.n[1]);
    } else if (r.count) {
        // No P picture was measured, so its values are derived from the mean X: 90000 gives 9000,
        // 36000 and 8. The six places hold two triples of the same layout, hence k % 3.
        const uint32_t w[3] = {X / 10, uint32_t(int(0.4 * X)), 8};
        for (int k = 0; k < 6; ++k) r.pw[k] = w[k % 3];
        r.pS[0] = X / 10;
        r.pS[1] = 0.4 * X;
    }
    if (r.n[2]) {
        for (int k = 0; k < 4; ++k) r.bw[k] = avg(sb[k], r.n[2]);
        for (int k = 0; k < 3; ++k) r.bS[k] = avg(sbS[k], r.n[2]);
    } else if (r.count) {
        // The same for B pictures: X of 90000 gives 4500, 9000, 18000 and 12.
        const uint32_t w[4] = {X / 20, X / 10, X / 5, 12};
        std::copy(w, w + 4, r.bw);
        r.bS[0] = X / 20;
        r.bS[1] = X / 10;
        r.bS[2] = X / 5;
    }
    return r;
}

// Writes the planned types of the GOP beginning at start, with k B pictures before its I, and of
// the GOP after it. The caller must have set c.L first, as it is the length of the first GOP's
// run. With N=12, M=3, k=2 and L=12 both runs read BBI BBP BBP BBP; with k=0, L is 10 and the
// first is I BBP BBP BBP.
void planAssignTypes(videoEncoder* enc, int start, int k)
{
    planContext& c = enc->run->plan;
    const int N = gopLength(enc), M = anchorDistance(enc);
    int i = start;
    auto mark = [&](int count, int countdown) {
        bool first = true;
        for (int j = 0; j < count; ++j, i = wrap(i + 1)) {
            planEntry& x = c.e[i];
            if (--countdown == 0) {
                x.type = first ? 1 : 2;
                first = false;
                countdown = M;
            } else {
                x.type = 3;
            }
        }
    };
    mark(c.L, k + 1);
    mark(N, M);
}

// Decides the frame at the head. It returns -1 when the frame is held as a B picture, 0 when it
// becomes an anchor, and 1 when the frame before it was made an anchor instead. In the last case
// the head is still undecided and needs another call.
int planDecide(videoEncoder* enc, int q, int flush, int* type, int* entry)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    const mpeg_v_settings& s = enc->cfg.s;
    const int N = gopLength(enc), M = anchorDistance(enc);
    planEntry& e = c.e[c.head];
    bool noHold = false;
    bool gopHere = false;
    const bool coded = (e.sourceFlags & 0x04) != 0;
    if (!coded) {
        if (e.sceneMark == 3) {
            gopHere = true;
        } else if (e.sceneMark == 2) {
            // A detected scene change, unlike a forced one, gives way when the vobu check refuses
            // the length or the GOP so far is shorter than M frames (M + 1 with planning_option
            // set).
            const int d = e.frame - c.gopStart;
            gopHere = !(vobuCheck(&enc->rate.vobu, d) == -1 || d < M + (s.planning_option ? 1 : 0));
        }
    }
    if (gopHere) {
        planEntry& before = c.e[wrap(c.head - 1)];
        if (q > 1 && inUse(before) && before.type == 3 && c.heldB > 0) {
            // The held frame before the GOP start becomes the last anchor of the old GOP.
            before.type = 2;
            *type = c.anchorCounter == 0 ? 1 : 2;
            *entry = wrap(c.head - 1);
            // With no B pictures held any more, the next call for the same head skips this branch
            // and starts the GOP.
            c.heldB = 0;
            return 1;
        }
        c.anchorCounter = 0;
        // The comma keeps both assignments under the condition.
        if (!(e.gopWord & 1)) c.closedGop = false, c.closedCountdown = 0;
        if (e.gopWord & 2) {
            c.closedCountdown = 0;
            noHold = true;
        }
        // Chosen so that adding it to the frame number gives the number in the word's upper bits:
        // 0x6404 at frame 40 carries 100, so frameBase becomes 60.
        if (e.gopWord & 4) c.frameBase = int(e.gopWord >> 8) - e.frame;
    }
    // An already coded picture keeps its type; its B pictures are held.
    const int codedType = int(e.codedWord & 7);
    // Bits 8 to 17 hold the coded picture's position in its GOP, so zero opens a new one, even if
    // that picture is a B shown before its I.
    if (coded && ((e.codedWord >> 8) & 0x3FF) == 0) {
        vobuAdd(&enc->rate.vobu, e.frame - c.gopStart);
        c.gopStart = e.frame;
        c.anchorCounter = 0;
    }
    const bool hold = coded ? codedType != 1 && codedType != 2
                            : N != 1 && flush != 1 && !noHold && !(c.startWithoutB && c.anchorCounter == 0) &&
                                  !(c.firstGop && !c.startWithoutB && c.anchorCounter == 0 && q == M) && q <= M;
    if (hold) {
        e.type = 3;
        ++c.heldB;
        *type = 3;
        *entry = c.head;
        return -1;
    }
    if (c.anchorCounter == 0) c.startWithoutB = false;
    const int t = coded ? codedType : c.anchorCounter == 0 ? 1 : 2;
    e.type = t;
    if (t == 1) {
        if (coded && (e.codedWord & 0x10))
            c.closedCountdown = 0;
        else if (coded && c.closedCountdown == 0)
            c.closedCountdown = 1;
        // Counts the B pictures shown before this I; the GOP starts at the first of them in
        // display order.
        const int k = std::min(c.heldB, std::max(q - 1, 0));
        const int start = e.frame - k;
        if (!coded || start != c.gopStart) vobuAdd(&enc->rate.vobu, start - c.gopStart);
        c.gopStart = start;
        // H takes the old L, the span of the GOP just ended, so it must be set before L changes.
        // planAssignTypes then needs the new L.
        c.H = k + c.L;
        c.L = std::max(1, k + 1 + N - M);
        planAssignTypes(enc, wrap(c.head - k), k);
        c.firstGop = false;
        // A countdown of 0 makes this GOP closed, and so does having no B pictures before the I.
        // For a coded picture its own bit decides.
        c.closedGop = coded ? (e.codedWord & 0x10) != 0 : c.closedCountdown == 0 || k == 0;
        if (gopHere && e.gopWord & 2) c.closedGop = true;
    }
    if (e.sceneMark == 3) vobuReset(&enc->rate.vobu);
    c.heldB = 0;
    *type = t;
    *entry = c.head;
    r->closedGop = c.closedGop;
    return 0;
}

// Records that a picture has been coded and advances the GOP counters. The type comes from
// enc->pic, which must still describe this picture.
void planPictureDone(videoEncoder* enc, int display)
{
    planContext& c = enc->run->plan;
    planEntry& e = c.e[planFind(c, display)];
    e.state |= 0x2000000;
    const int t = enc->pic.pictureCodingType;
    // planReconsider reads this for a later anchor, to avoid a second scene change on weak
    // evidence.
    if (t == 1 || t == 2) c.lastAnchorScene = (e.flags & 1) != 0;
    if (t == 1) {
        c.anchorCounter = 0;
        // Spaces closed GOPs by planning_option. With 3, the countdown goes from 0 to 2 after the
        // first I, then 1, then 0, so GOPs 1, 4, 7 are closed. With 1 it returns to 0 after each
        // I; with 0 it goes to -1, so the countdown closes no further GOP by itself.
        if (c.closedCountdown <= 0) c.closedCountdown = enc->cfg.s.planning_option;
        --c.closedCountdown;
    }
    if (t == 1 || t == 2) {
        ++c.anchorCounter;
        if (c.anchorCounter >= c.anchorsPerGop) c.anchorCounter = 0;
    }
}

int planReconsider(videoEncoder* enc, int display, int allow, const int* m)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    const int idx = planFind(c, display);
    planEntry& e = c.e[idx];
    const int t = enc->pic.pictureCodingType;
    const int a = m[0], b = m[1], cc = m[2], d = m[3];
    // The picture itself is left out, as it is to be compared with its neighbours.
    const planEstimates est = planEstimate(c, idx, false);
    const int64_t X = est.X;
    int flag = 0;
    if (t == 1 || t == 2) {
        // With an average of 90000, values above 270000 or below 30000 count as a break in
        // content.
        if (a > 3 * X) flag |= 1;
        if (3 * int64_t(a) < X) flag |= 2;
    }
    if (t == 2) {
        // Adding a quarter to cc before comparing with half of b puts the limit near 0.4 of b: for
        // b = 10000, 3999 sets the flag and 4000 does not.
        if (cc + (cc >> 2) < (b >> 1)) flag |= 8;
        if (6 * int64_t(a) < 3 * int64_t(d) + 5 * int64_t(b) + 4 * int64_t(cc)) flag |= 0x10;
    }
    if (flag) e.flags |= 1;
    if (flag & 0x18) e.flags |= 4;
    e.type = t;
    if (e.state & 0x30) {
        // After a break the averages describe the old content, so the P and B values are derived
        // from a by the same ratios planEstimate uses. The values of the picture's own type are
        // then replaced by the measured ones.
        if (flag) {
            e.pw[0] = e.pw[3] = uint32_t(a / 10);
            e.pw[1] = e.pw[4] = uint32_t(int(0.4 * a));
            e.bw[0] = uint32_t(a / 20);
            e.bw[1] = uint32_t(a / 10);
            e.bw[2] = uint32_t(a / 5);
        }
        if (t == 1) {
            e.iEstimate = b;
            e.s1 = b;
            e.s2 = e.s3 = 0;
        } else if (t == 2) {
            e.iEstimate = a;
            e.pw[0] = e.pw[3] = uint32_t(b);
            e.pw[1] = e.pw[4] = uint32_t(cc);
            e.s1 = b;
            e.s2 = cc;
            e.s3 = 0;
        } else {
            e.iEstimate = a;
            e.bw[0] = uint32_t(b);
            e.bw[1] = uint32_t(cc);
            e.bw[2] = uint32_t(d);
            e.s1 = b;
            e.s2 = cc;
            e.s3 = d;
        }
        // Bit 0 makes the entry count in planEstimate and stops prepareWindow from replacing its
        // values.
        e.state = (e.state & ~0xF0u) | 0x21;
    } else {
        e.state |= 1;
    }
    // Directly after an anchor flagged as a scene change, only the comparison with the average
    // (flags 1 and 2) may start another GOP; the P picture tests are ignored.
    const int usable = c.lastAnchorScene ? flag & 3 : flag;
    if (!allow || !usable) return 0;
    const int held = r->pendingB;
    if (vobuCheck(&enc->rate.vobu, display - held - c.gopStart) == -1) return 0;
    // A scene change: the picture becomes the I picture of a new GOP that starts
    // with the B pictures held before it.
    const int N = gopLength(enc), M = anchorDistance(enc);
    if (held == 0)
        c.closedCountdown = 0;
    else if (c.closedCountdown == 0)
        c.closedCountdown = 1;
    vobuAdd(&enc->rate.vobu, display - held - c.gopStart);
    c.gopStart = display - held;
    c.H = held + c.L;
    c.L = std::max(1, held + 1 + N - M);
    planAssignTypes(enc, wrap(idx - held), held);
    c.closedGop = c.closedCountdown == 0 || held == 0;
    c.anchorCounter = 0;
    e.type = 1;
    r->closedGop = c.closedGop;
    return 1;
}

void videoPlanRelease(videoEncoder* enc, int entry)
{
    // Entries more than H behind the decided one are no longer needed for estimates.
    planContext& c = enc->run->plan;
    // Frees entries from H + 1 behind the given one back to the first free entry; for entry 40 and
    // H 16 it starts at 23. Freed places can be taken again by planIntake, which would otherwise
    // meet old frame numbers there. The count n ends the walk when the ring has no free entry.
    for (int i = wrap(entry - c.H - 1), n = 0; n < kPlanRing && (c.e[i].state & 0xFF000000u); i = wrap(i - 1), ++n)
        c.e[i] = planEntry{};
}

int planSceneMarkOf(videoEncoder* enc, int display)
{
    const planContext& c = enc->run->plan;
    return c.e[planFind(c, display)].sceneMark;
}

uint32_t planFlagsOf(videoEncoder* enc, int display)
{
    const planContext& c = enc->run->plan;
    return c.e[planFind(c, display)].flags;
}

// Sets the bit weights q and the complexity weights alpha, beta and gamma per type, in the order
// I, P, B. It must run before planComplexity and planAllocate use them.
void rcUpdatePlan(videoEncoder* enc)
{
    rcState& rs = enc->rate;
    const float fps = float(fpsOf(enc)), M = float(std::max(enc->mbCount, 1));
    // Both are bits per macroblock and picture, p from the configured rate and pw from rs.R.
    // prepareWindow calls this before planTarget stores a new R, so pw rests on the earlier rate.
    const float p = float(enc->cfg.targetRate) / (fps * M), pw = float(rs.R) / (fps * M);
    rs.q[0] = 1;
    rs.q[1] = 1 / 1.05f;
    // The B weight grows with the rate and meets its ceiling without a step: at p = 90 both forms
    // give 1/1.3, and at p = 50 it is about 0.53. The beta and gamma curves below join their
    // limits in the same way.
    rs.q[2] = p >= 90 ? 1 / 1.3f : 91 / (1.3f * (181 - p));
    // The ratios as the coded quantisers correct them (rcPictureEnd).
    rs.q[1] *= rs.gain[1];
    rs.q[2] *= rs.gain[2];
    rs.alpha[0] = rs.alpha[1] = rs.alpha[2] = 1;
    rs.beta[0] = 0;
    rs.beta[1] = pw >= 90 ? 0.9f : 0.9f * pw / (180 - pw);
    rs.beta[2] = pw >= 100 ? 0.8f : 0.8f * pw / (200 - pw);
    rs.gamma[0] = rs.gamma[1] = 0;
    rs.gamma[2] = pw >= 110 ? 0.4f : 0.4f * pw / (220 - pw);
}

double planComplexity(const videoEncoder* enc, const planEntry& e)
{
    const rcState& rs = enc->rate;
    const int t = e.type >= 1 && e.type <= 3 ? e.type - 1 : 1;
    return std::sqrt(rs.alpha[t] * e.s1 + rs.beta[t] * e.s2 + rs.gamma[t] * e.s3 + 1);
}

// Predicts the quantiser for x bits per macroblock at complexity y, at most 512. The floor of 8
// bits also keeps x - 7 positive. For pictures of up to 900 macroblocks, very high complexity at
// few bits returns 512 without asking the model: x = 8 and y = 2000 give about 14.7, above the
// limit of 10.
double planModelQuant(double x, double y, int mbCount)
{
    x = std::max(x, 8.0);
    if (mbCount <= 900 && 1.991 * std::atan2(1.41 * y, x - 7) + 0.0058 * y - 0.0081 * x > 10) return 512;
    return std::min(rcQuantModel(x, y, mbCount) + 0.5, 512.0);
}

// Lists the pictures still to be coded from eIdx on, in coding order, while the ring is in display
// order. For B1 B2 I3 B4 B5 P6 with I3 current and two held, the result is I3 B1 B2 P6 B4 B5. The
// length is at most L and the capacity, and eIdx is always first.
int planWindow(videoEncoder* enc, int eIdx, int* list, int capacity)
{
    planContext& c = enc->run->plan;
    const planEntry& e = c.e[eIdx];
    const int L = std::clamp(c.L, 1, capacity);
    int n = 0;
    list[n++] = eIdx;
    const bool anchor = e.type != 3;
    const int held = anchor ? std::max(enc->run->pendingB, 0) : 0;
    int reserved = -1;
    bool afterAnchor = false;
    // For an anchor the walk begins at its held B pictures, which are coded right after it. For a
    // B picture it begins at the next frame.
    for (int k = anchor ? -held : 1; k < kPlanRing / 2; ++k) {
        const int i = wrap(eIdx + k);
        if (i == eIdx) {
            afterAnchor = true;
            continue;
        }
        const planEntry& x = c.e[i];
        if (!inUse(x)) break;
        if (n >= L && reserved < 0) break;
        if (x.type == 3) {
            if (n >= L) continue; // only the anchor of the reserved place is still wanted
            if (afterAnchor && reserved < 0) {
                if (n + 1 >= L) break; // no room for the anchor and a B
                // This B needs the next anchor, which is coded earlier but found later in the
                // walk. Its place is kept with -1 and filled when the anchor turns up.
                reserved = n;
                list[n++] = -1;
            }
            list[n++] = i;
            continue;
        }
        if (x.state & 0x2000000) { // an anchor already coded
            afterAnchor = true;
            continue;
        }
        if (reserved >= 0) {
            list[reserved] = i;
            reserved = -1;
        } else {
            list[n++] = i;
        }
        afterAnchor = true;
    }
    if (reserved >= 0) { // no anchor came: drop the place
        // The -1 must not remain, since callers use the list values as ring indices.
        for (int j = reserved; j + 1 < n; ++j) list[j] = list[j + 1];
        --n;
    }
    return n;
}

// Shares G bits among the listed pictures in proportion to type weight times complexity, then
// adjusts the weights until the predicted quantisers of the types are in balance. Targets are left
// in the entries and the first is returned. For complexities 300 and 100 with weights 1 and 0.5, a
// million bits split into 857142 and 142857.
int planAllocate(videoEncoder* enc, const int* list, int n, double G, const double qIn[3])
{
    planContext& c = enc->run->plan;
    const rcState& rs = enc->rate;
    const int M = std::max(enc->mbCount, 1);
    int64_t ovh = 0;
    for (int i = 0; i < n; ++i) ovh += int64_t(c.e[list[i]].overhead);
    const double O = double(ovh) * M;
    if (O < G) G -= O;
    // Worked on as a copy, so the corrections hold for this window and don't build up in the
    // caller's weights.
    double q[3] = {qIn[0], qIn[1], qIn[2]};
    auto typeOf = [&](int i) {
        const int t = c.e[list[i]].type;
        return t >= 1 && t <= 3 ? t - 1 : 1;
    };
    for (int round = 0; round < 5; ++round) {
        int64_t K = 0;
        for (int i = 0; i < n; ++i) K += int64_t(q[typeOf(i)] * c.e[list[i]].complexity);
        double sum[3] = {0, 0, 0};
        int cnt[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            planEntry& x = c.e[list[i]];
            const int t = typeOf(i);
            const double ti = K > 0 ? double(int(G * q[t] * x.complexity / double(K))) : double(int(G / n));
            x.target = ti;
            sum[t] += planModelQuant(ti / M, x.complexity, M) * rs.d[t];
            ++cnt[t];
        }
        double Q[3];
        for (int t = 0; t < 3; ++t) Q[t] = cnt[t] ? sum[t] / cnt[t] : 255;
        // The fifth pass only computes targets from the last correction; changing the weights here
        // would have no effect on them.
        if (round == 4) break;
        bool changed = false;
        if (cnt[0] && cnt[1]) {
            if (Q[0] > 0.85 * Q[1] && Q[0] > 4) {
                q[0] *= std::min(Q[0] / (0.85 * Q[1]), 1.2);
                changed = true;
            } else if (1.5 * Q[0] < Q[1] && Q[0] <= 18) {
                q[0] /= std::min(Q[1] / (1.5 * Q[0]), 1.15);
                changed = true;
            }
        }
        if (!changed && cnt[1] && cnt[2]) {
            if (Q[1] > 0.85 * Q[2] && Q[1] > 10) {
                q[2] /= std::min(Q[1] / (0.85 * Q[2]), 1.2);
                changed = true;
            } else if (1.6 * Q[1] < Q[2] && Q[1] < 22) {
                q[2] *= std::min(Q[2] / (1.6 * Q[1]), 1.15);
                changed = true;
            }
        }
        if (!changed) break;
    }
    if (G > O)
        for (int i = 0; i < n; ++i) {
            planEntry& x = c.e[list[i]];
            x.target += double(int(x.overhead * M));
        }
    return n > 0 ? int(c.e[list[0]].target) : 0;
}

namespace {

// Steps shared by both target operations: the window, the estimates of its
// pictures, their statistics and complexities. Returns the window length.
int prepareWindow(videoEncoder* enc, int eIdx, int* list, int capacity)
{
    planContext& c = enc->run->plan;
    planEntry& e = c.e[eIdx];
    const int n = planWindow(enc, eIdx, list, capacity);
    // The current picture joins the averages only if it has been measured; otherwise its own
    // values are still estimates.
    const planEstimates est = planEstimate(c, eIdx, (e.state & 1) != 0);
    uint32_t X = est.X;
    if (est.n[0] > 0) X = (uint32_t(int(est.iS1)) + X + 1) >> 1;
    for (int j = 0; j < n; ++j) {
        planEntry& x = c.e[list[j]];
        // Entries with 0x10 keep their values; for the others the overhead places are refreshed
        // even if the picture was measured.
        if (x.state & 0x10) continue;
        x.pw[2] = est.pw[2];
        x.pw[5] = est.pw[5];
        x.bw[3] = est.bw[3];
        if (!(x.state & 1)) {
            x.iEstimate = X;
            // An unmeasured P keeps the P values planFillEstimates gave it, and a B likewise keeps
            // its B values on the next line.
            if (x.type != 2) x.pw[0] = est.pw[0], x.pw[1] = est.pw[1], x.pw[3] = est.pw[3], x.pw[4] = est.pw[4];
            if (x.type != 3) x.bw[0] = est.bw[0], x.bw[1] = est.bw[1], x.bw[2] = est.bw[2];
        }
        x.state = (x.state & ~0xF0u) | 0x20;
    }
    // Has to come before the loop below, because planComplexity reads the weights it sets.
    rcUpdatePlan(enc);
    for (int j = 0; j < n; ++j) {
        planEntry& x = c.e[list[j]];
        if (x.type == 1) {
            x.s1 = x.iEstimate;
            x.s2 = x.s3 = x.overhead = 0;
        } else if (x.type == 3) {
            x.s1 = x.bw[0], x.s2 = x.bw[1], x.s3 = x.bw[2], x.overhead = x.bw[3];
        } else {
            x.s1 = x.pw[0], x.s2 = x.pw[1], x.s3 = 0, x.overhead = x.pw[2];
        }
        x.complexity = planComplexity(enc, x);
    }
    enc->rate.complexity = int(e.complexity);
    return n;
}

// Takes k sixteenths of c, rounded down. The 64-bit product keeps a large buffer size times k from
// overflowing.
int int16ths(int64_t c, int k) { return int((c * k) >> 4); }

} // namespace

// Fits a target to the buffer fullness F and reports through flagOut how hard it was limited. Flag
// 1 makes planTarget leave the skip level alone. The result is at least 8 bits per macroblock plus
// M / 2, so 13770 for 1620 macroblocks, even when F is negative.
double planFinalLimit(double Te, int F, int Fmax, uint32_t bpp, bool intra, int M, int* flagOut)
{
    const int64_t cF = F;
    int flag = 0;
    if (double(Fmax) < double(bpp) + Te) {
        Te = double(Fmax) - double(bpp);
        flag = 1;
    } else if (F < 0) {
        Te = 0;
        flag = 3;
    } else {
        // Scales by fullness: a full buffer keeps the whole target, a half full one 0.9 and an
        // empty one 0.8 of it.
        const double Tp = double(int(float(Te * (4.0 * Fmax + double(cF)) / (5.0 * Fmax))));
        Te = Tp;
        if (Tp > int16ths(cF, 9)) {
            static const int kBound[11] = {35, 29, 20, 17, 16, 15, 14, 13, 12, 11, 9};
            static const int kI[11] = {15, 14, 14, 13, 13, 12, 12, 11, 11, 0, 0};
            static const int kPB[11] = {15, 14, 13, 12, 11, 11, 10, 10, 10, 10, 9};
            for (int i = 0; i < 11; ++i)
                if (Tp > int16ths(cF, kBound[i])) {
                    const int v = intra ? kI[i] : kPB[i];
                    Te = v ? int16ths(cF, v) : Tp;
                    break;
                }
            flag = 2;
            // The flag is judged by Tp, the value before the table cut it.
            if (intra) {
                if (Tp <= int16ths(cF, 12))
                    flag = 0;
                else if (Tp <= double(cF) && double(Fmax) < 4.0 * double(cF))
                    flag = 1;
            } else if (Tp <= int16ths(cF, 13) && double(Fmax) < 3.0 * double(cF)) {
                flag = 1;
            }
        }
    }
    if (flagOut) *flagOut = flag;
    return std::max(Te, 8.0 * M + M / 2);
}

// Computes the bits for one picture with F bits in the decoder buffer: the window's budget is
// shared out, corrected against a simulated buffer, and the first target is then limited by F. It
// changes the window's entries, the rate state and possibly the skip level, so it is not a
// repeatable query.
double planTarget(videoEncoder* enc, int display, int F)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    rcState& rs = enc->rate;
    const int M = std::max(enc->mbCount, 1);
    const double fps = fpsOf(enc);
    const int eIdx = planFind(c, display);
    planEntry& e = c.e[eIdx];
    int list[128];
    const int n = prepareWindow(enc, eIdx, list, 128);
    e.fullness = F;
    // The rate of the window.
    if (enc->cfg.rateMode == 2) {
        // With variable rate the mean complexity of the window sets rs.R, so it must come before R
        // is read below.
        double sum = 0;
        for (int j = 0; j < n; ++j) sum += c.e[list[j]].complexity;
        rcVbrRate(enc, sum / n);
    } else {
        rs.R = enc->cfg.targetRate;
    }
    const double R = rs.R;
    // Twelve pictures at 25 per second and 4000000 bits per second make 1920000 bits. Constant
    // rate adds half the recorded surplus.
    const double G = n / fps * R + double(enc->cfg.rateMode == 0 ? rs.surplusAtI >> 1 : 0);
    planAllocate(enc, list, n, G, rs.q);
    auto target = [&](int j) -> double& { return c.e[list[j]].target; };
    // No picture above what the buffer can hold besides one picture's arrival.
    const int Bf = int(R / fps);
    const double Lp = double(rs.Fmax) - Bf;
    {
        double E = 0;
        int below = 0;
        for (int j = 0; j < n; ++j) {
            if (target(j) > Lp) {
                E += target(j) - Lp;
                target(j) = Lp;
            } else {
                ++below;
            }
        }
        // What was cut from the large pictures goes in equal parts to the smaller ones. It is a
        // single pass, so bits that would lift a picture above Lp are dropped.
        if (E > 0 && below > 0) {
            const double share = double(int64_t(E) / below);
            for (int j = 0; j < n; ++j)
                if (target(j) < Lp) target(j) = std::min(target(j) + share, Lp);
        }
    }
    // A joined stream: reach the buffer level of the stream at its joining picture.
    if (r->timingPictures != 0) {
        // Counts down once per call until the joining picture. The correction is applied when that
        // picture lies inside the window and is spread evenly: a difference of 300000 with nj = 2
        // adds 100000 to each of three targets.
        const int nj = --r->timingPictures;
        if (nj < n - 1) {
            const double Gj = double(enc->cfg.vbvSize) * 16384 - r->timingBits;
            const double fj = c.e[list[nj]].fullness;
            for (int j = 0; j <= nj; ++j) {
                target(j) += (fj - Gj) / (nj + 1);
                c.e[list[j]].fullness += int32_t((j + 1) * (Gj - fj) / (nj + 1));
            }
        }
    }
    // The decoder buffer over the window.
    auto simulate = [&](double* underflow, int* last) {
        // Each picture's bits leave first, then one period's Bf bits arrive, capped at Fmax. An
        // underflow is added up and the level restarts at Bf, so one shortage is not counted again
        // for the next picture. The level before each picture is stored in its entry.
        double f = F;
        for (int j = 0; j < n; ++j) {
            c.e[list[j]].fullness = int32_t(f);
            f -= target(j);
            if (f < 0) {
                if (underflow) *underflow -= f;
                if (last) *last = j;
                f = Bf;
            } else {
                f += Bf;
            }
            f = std::min(f, double(rs.Fmax));
        }
    };
    double U = 0;
    int lastU = -1;
    simulate(&U, &lastU);
    double Te = target(0);
    if (U > 0) {
        double S[3] = {0, 0, 0};
        int cnt[3] = {0, 0, 0};
        auto typeOf = [&](int j) { return std::clamp(c.e[list[j]].type, 1, 3) - 1; };
        for (int j = 0; j <= lastU; ++j) {
            S[typeOf(j)] += target(j);
            ++cnt[typeOf(j)];
        }
        // Even removing all bits up to the last underflow would not cover the shortage. The zero
        // is raised to the least picture size by planFinalLimit.
        if (S[0] + S[1] + S[2] < U) {
            enc->rc.inf_printf("can't maintain vbv-integrity on frame: %d", e.frame);
            Te = 0;
        } else {
            double w[3];
            if (U < 0.4 * S[2])
                w[0] = 0, w[1] = 0, w[2] = 1;
            else if (U < 0.5 * S[2] + 0.3 * S[1])
                w[0] = 0, w[1] = 1, w[2] = 1.6;
            else
                w[0] = 1, w[1] = 1.2, w[2] = 1.8;
            const double den = w[0] * S[0] + w[1] * S[1] + w[2] * S[2];
            if (den > 0)
                for (int j = 0; j <= lastU; ++j) {
                    const int t = typeOf(j);
                    // The cuts of all types add up to U, apart from rounding, and pictures of one
                    // type lose equal amounts.
                    target(j) -= double(int64_t(w[t] * S[t] / den * U / cnt[t]));
                }
            simulate(nullptr, nullptr);
            Te = target(0);
        }
    } else if (Te > e.fullness) {
        enc->rc.inf_printf("vbv-clamped on frame: %d", e.frame);
        Te = e.fullness;
    } else if (enc->cfg.rateMode == 0) {
        // Constant rate: move bits that would overflow the buffer into the window.
        const double Flim = double((int64_t(rs.Fmax) * 31) >> 5);
        auto excess = [&](double* S) {
            // Repeats the buffer walk without touching the entries and sums the bits above 31/32
            // of Fmax, while S receives the sum of the targets.
            double f = F, Ex = 0;
            *S = 0;
            for (int j = 0; j < n; ++j) {
                *S += target(j);
                f -= target(j);
                f = f < 0 ? Bf : f + Bf;
                if (f > Flim) {
                    Ex += f - Flim;
                    f = Flim;
                }
            }
            return Ex;
        };
        double S;
        double Ex = excess(&S);
        for (int round = 0; round < 8 && Ex > 0 && S > 0; ++round) {
            const double E = Ex / n;
            // A picture's part shrinks with its share of the window: for E = 10000, a picture
            // holding a fifth of the bits gains 8000.
            const int more = int((1 - Te / S) * E);
            if (more < 1) break;
            if (e.fullness < Te + more) {
                Te = e.fullness;
                break;
            }
            // The targets change the buffer course, so the excess is measured again after each
            // round, up to eight times.
            for (int j = 0; j < n; ++j) target(j) = double(int(target(j) + E * (1 - target(j) / S)));
            Te = target(0);
            Ex = excess(&S);
        }
    }
    // An I picture without a history of its content (the first of the run, or after a scene
    // change) has no measured complexity for the model, whose estimate leaves it the worst
    // picture of its GOP. It takes the share of the buffer the final limits keep whole, at
    // most half the GOP's budget so that the pictures after it are not starved; where the
    // rate is low beside the buffer, up to 0.6 of the fullness, which leaves room for the
    // overshoot of a picture whose complexity is a guess.
    if (e.type == 1 && F > 0 && (r->codedCount == 0 || (e.flags & 1) || e.sceneMark >= 2)) {
        // The last factor undoes the scaling in planFinalLimit. For F = 800000 and Fmax = 1600000
        // this gives about 666667, which the 0.9 there turns into 600000, exactly 12 sixteenths of
        // F.
        const double share = 12.0 * F / 16 * 5.0 * rs.Fmax / (4.0 * rs.Fmax + F);
        Te = std::max(Te, std::min(share, std::max(0.5 * gopLength(enc) * R / fps, 0.6 * F)));
    }
    // Limits by the buffer fullness now.
    int flag = 0;
    const int64_t cF = F;
    Te = planFinalLimit(Te, F, rs.Fmax, rs.bppInt, e.type == 1, M, &flag);
    e.target = Te;
    // Skipped B pictures when even these bits predict a very coarse quantiser.
    const int t = std::clamp(e.type, 1, 3) - 1;
    double Q = planModelQuant(Te / M, e.complexity, M) * rs.d[t];
    // A negative fullness means there are no bits to give, so the quantiser is set coarse whatever
    // the model predicts.
    if (F < 0 && e.complexity != 0) Q = 255;
    const int h = std::max(r->pendingB, 0);
    // Repeating pictures is the last resort of a buffer that cannot take their bits: the
    // model's quantiser alone overestimates pictures of high complexity many times over,
    // and a full buffer would repeat them for nothing.
    const bool bufferLow = F < rs.Fmax / 4;
    static const int kLin[4] = {60, 55, 50, 45}, kNonLin[4] = {80, 70, 60, 50};
    // The linear table ends at quantiser_scale 62: a picture that needs coarser steps than
    // it reaches would take more than its bits or repeat its reference, so it is coded
    // with the non-linear table, which reaches 112.
    if (!enc->pic.qScaleType && enc->mpeg2 && enc->cfg.rateMode != 1 && Q > 62)
        enc->pic.qScaleType = 1;
    // Skipping is decided at anchors, since the pictures affected are the h B pictures coded after
    // one.
    if (e.type != 3 && flag != 1 && gopLength(enc) >= 2) {
        int level = 0;
        if (enc->cfg.rateMode != 1 && bufferLow) {
            // The four limits map to levels 15 down to 12. A value of 57 gives level 14 with the
            // linear table but 12 with the non-linear one.
            const double v = rcCompressQuant(Q, 50);
            const int* lim = enc->pic.qScaleType ? kNonLin : kLin;
            for (int i = 0; i < 4; ++i)
                if (v > lim[i]) {
                    level = 15 - i;
                    break;
                }
        }
        if (level == 15)
            r->rcRequested += h + 1;
        else if (level == 14)
            r->rcRequested += h;
        else if (level == 13 && h >= 3)
            r->rcRequested += 2;
        else if ((level == 12 && h >= 2) || (level == 13 && h == 2))
            r->rcRequested += 1;
        // The level is only raised here, so a higher one set before stays in force.
        if (level > r->skipLevel.load()) r->skipLevel.store(level);
    }
    // Uses the stored level, not the one just found, so an earlier request still counts at this
    // picture.
    const int lvl = r->skipLevel.load();
    int k = 0;
    if (lvl >= 15)
        k = h + 1;
    else if (lvl == 14)
        k = h;
    else if (lvl > 12 && h > 1)
        k = 2;
    else if (lvl > 11 && h > 0)
        k = 1;
    if (k > 0 && e.type != 3) {
        const char letter = e.type == 1 ? 'I' : e.type == 2 ? 'P' : e.type == 3 ? 'B' : '?';
        enc->rc.inf_printf("%c:local_skipped = %d, base_min=%d, enc_comp=%d, T= %d", letter, k, int(Q),
                           int(e.complexity), int(Te));
        // The k pictures after this one in coding order are the ones to be skipped, so 70 percent
        // of their targets goes to the anchor, within 14 sixteenths of the fullness.
        for (int j = 1; j <= k && j < n; ++j) Te += double(int(0.7 * target(j)));
        Te = std::min(Te, double(int16ths(cF, 14)));
        // An empty buffer or cut targets never take the picture below its least.
        Te = std::max(Te, 8.0 * M + M / 2);
        e.target = Te;
    }
    return Te;
}

// Fixed picture size: the target is Bf less 4096 whatever the content. prepareWindow still runs
// because it updates the complexities and enc->rate.complexity.
double planTargetImx(videoEncoder* enc, int display, int Bf)
{
    planContext& c = enc->run->plan;
    const int eIdx = planFind(c, display);
    int list[128];
    prepareWindow(enc, eIdx, list, 128);
    const double T = double(Bf - 4096);
    c.e[eIdx].target = T;
    return T;
}

} // namespace videnc
