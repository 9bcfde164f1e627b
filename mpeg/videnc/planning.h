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
    // Allocation of the GOP being coded (bits left, pictures left by type).
    double gopBits = 0;
    int left[3] = {0, 0, 0};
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
int pictureComplexity(const videoEncoder* enc);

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
