// GOP planning: which frames are held as B pictures, I or P anchors, GOP starts
// and closed GOPs, and the target bits of each picture.
#pragma once
#include <cstdint>

struct videoEncoder;

namespace videnc {

struct planEntry {
    int32_t frame = 0;
    uint32_t sourceFlags = 0;
    uint32_t state = 0;
    int32_t sceneMark = 0;
    uint32_t flags = 0;
    uint32_t gopWord = 1;
    int type = 0;
    double target = 0;
    int32_t fullness = 0;
    // Measured by motion estimation (means per macroblock) and kept for a second pass.
    double iEstimate = 0, s1 = 0, s2 = 0, s3 = 0, complexity = 0, overhead = 0;
    int firstPassClosed = 0;
    uint32_t codedWord = 0; // an already coded picture: type | 0x10 closed GOP | 0x20 broken link | tr << 8
    // Estimate words: P (intra cost, single cost, overhead, and a second copy), B
    // (intra, single, bidirectional cost, overhead). iEstimate is the I estimate word.
    uint32_t pw[6] = {900, 13456, 8, 900, 13456, 8};
    uint32_t bw[4] = {256, 900, 5476, 12};
};

// Counts and averages of the recent pictures' estimates (planEstimate).
struct planEstimates {
    int count = 0;        // measured pictures of all types
    int n[3] = {0, 0, 0}; // per type
    uint32_t X = 90000;   // I estimate over all types
    uint32_t iS1 = 90000; // I pictures' s1
    uint32_t pw[6] = {900, 13456, 8, 900, 13456, 8};
    uint32_t bw[4] = {256, 900, 5476, 12};
    double pS[2] = {900, 13456};
    double bS[3] = {256, 900, 5476};
};

constexpr int kPlanRing = 512;

struct planContext {
    int H = 16, L = 16;
    int head = kPlanRing - 1;
    int gopStart = 0;
    int anchorCounter = 0, anchorsPerGop = 1;
    bool startWithoutB = true, firstGop = true;
    int closedCountdown = 0;
    bool closedGop = true;
    int heldB = 0;
    int frameBase = 0;
    bool lastAnchorScene = false;
    planEntry e[kPlanRing];
};

void planReset(videoEncoder* enc, int a);
int planFind(const planContext& c, int frame);
void planIntake(videoEncoder* enc, int queueIndex);
int planDecide(videoEncoder* enc, int count, int flush, int* type, int* entry);
void planPictureDone(videoEncoder* enc, int display);
int planReconsider(videoEncoder* enc, int display, int allow, const int means[4]);
double planTarget(videoEncoder* enc, int display, int F);
double planTargetImx(videoEncoder* enc, int display, int Bf);
int planSceneMarkOf(videoEncoder* enc, int display);
uint32_t planFlagsOf(videoEncoder* enc, int display);
void planFillEstimates(videoEncoder* enc);
planEstimates planEstimate(const planContext& c, int start, bool includeCurrent);
// Types of the L entries from the GOP start (k held B pictures first) and of the next GOP.
void planAssignTypes(videoEncoder* enc, int start, int k);
// Window of planned pictures in coding order, e first; returns the count.
int planWindow(videoEncoder* enc, int e, int* list, int capacity);
// Targets of the window's entries so that the predicted quantisers keep the type
// ratios; returns the first entry's target.
int planAllocate(videoEncoder* enc, const int* list, int n, double G, const double q[3]);
void rcUpdatePlan(videoEncoder* enc);
// A target limited by the buffer fullness F before the picture; flag 1 or 3 when
// the buffer bound it, 2 when it was compressed. At least 8.5 bits per macroblock.
double planFinalLimit(double T, int F, int Fmax, uint32_t bitsPerPicture, bool intra, int mbCount, int* flag);
// The quantiser model rounded and capped for the allocation.
double planModelQuant(double x, double y, int mbCount);
// Complexity sqrt(alpha s1 + beta s2 + gamma s3 + 1) of an entry by its type.
double planComplexity(const videoEncoder* enc, const planEntry& e);

// Two passes: the first writes a rate record per picture, the analysis plans the
// bits of every picture, the second codes towards them.
struct rateRecord {
    int32_t w[12];
};
static_assert(sizeof(rateRecord) == 48);
struct passElement {
    int32_t type, bits, fullness, mark;
};
// Chooses the pass and installs the planning operations (after the reset).
void videoChoosePass(videoEncoder* enc);
void videoAnalyseFirstPass(videoEncoder* enc);
int64_t passBalanceVbv(passElement* list, int n, int F0, int Fmax, int Bmax);

} // namespace videnc
