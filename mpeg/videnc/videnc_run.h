// The run of the encoder: source slots, the display-order queue, the encoding
// thread and the planning operations it calls.
#pragma once
#include "common/fifo.h"
#include "common/mpegthread.h"
#include "output/output.h"
#include "planning.h"
#include "scenedetect.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Slot state bits.
enum : uint32_t {
    kSlotCoded = 0x80,
    kSlotKeep = 0x40,
    kSlotPicture = 0x20,
    kSlotRepeat = 0x10,
    kSlotCopied = 0x08,
    kSlotCodedInput = 0x04,
    kSlotPassedThrough = 0x100,
};

struct videoFrameSlot {
    std::atomic<uint32_t> state{0};
    int queuePos = 0;
    int qi = 0; // its own queue index
    uint32_t frameFlags = 0;
    int display = 0;
    uint8_t* block = nullptr;
    size_t blockSize = 0;
    uint8_t* planes[3]{};
    uint8_t* origin[3]{};
    int pitch[3]{}, width[3]{}, height[3]{};
    videoOutputDescriptor* sourceDesc = nullptr;  // 0x1000
    videoOutputDescriptor* decodedDesc = nullptr; // 0x2000
    videoCompletionRecord* completion = nullptr;
    uint32_t reportValues[2]{};
    void (*reportCallback)(const videoPictureStats*) = nullptr;
    int32_t noticeDecision = 0, noticeEcho = 0;
    // Coded input.
    uint32_t codedOffset = 0, codedReserved = 0, codedLength = 0, codedWord = 0, pictureCode = 0;
};

struct planeSet {
    uint8_t* p[3]{};
};

// The eight planning operations through which the pipeline reaches GOP planning
// and rate control.
struct videoPlanOps {
    void (*intake)(videoEncoder* enc, int queueIndex);
    // Returns n (< 0: hold the frame as a B picture); fills the type and the entry.
    int (*decide)(videoEncoder* enc, int count, int flush, int* type, int* entry);
    uint32_t (*frameFlags)(videoEncoder* enc, int display);
    int (*sceneMark)(videoEncoder* enc, int base);
    int (*reconsider)(videoEncoder* enc, int display, int scene, const int averages[4]);
    double (*targetBits)(videoEncoder* enc, int display, int bufferValue);
    void (*pictureDone)(videoEncoder* enc, int display);
    void (*release)(videoEncoder* enc, int entry);
};

constexpr int kQueueSize = 128;

namespace videnc {
struct rawpicDecoder;
}

struct videoTypeStats {
    double quantSum = 0, complexitySum = 0, bufferSum = 0, bitSum = 0, bitSum2 = 0, bitSum3 = 0;
    int frames = 0, count = 0;
};

// The search of a batch's next picture, made while the current one is coded: the picture's
// slot, its search as started and with its results, and its windows.
struct videoSearchAhead {
    bool active = false;
    const videoFrameSlot* slot = nullptr;
    videnc::mePicture inputs, pic;
    int window[4] = {1, 1, 1, 1};
};

struct videoRun {
    int N = 0, H = 0;                // source slots, hold-back
    videoFrameSlot* slots = nullptr; // N + 4
    std::atomic<videoFrameSlot*> queue[kQueueSize]{};
    std::atomic<int> qWrite{1}, qRelease{1}, qDispatch{1}, qRead{1}, qLastAnchor{0};
    fifo* rawRef = nullptr;
    fifo* rawB = nullptr;
    uint8_t* mbInfo = nullptr;
    uint8_t* mbPInfo = nullptr;
    // The search made ahead: the batch's next picture (queue index, its number j among the B
    // pictures; -1 none), the decision records and prediction store it fills (swapped with
    // the current ones when taken), and the anchor's reconstructed rows it waits for.
    videoSearchAhead ahead;
    int aheadNext = -1, aheadJ = 0;
    uint8_t* mbInfoAhead = nullptr;
    uint8_t* predAhead = nullptr;
    std::atomic<int> anchorRows{0};
    thrSemaphore queued{}, freeSlots{};
    bool semaphores = false;
    thrHandle thread{};
    bool threadStarted = false;
    std::atomic<int> stop{0}, error{0};
    std::atomic<int> skipLevel{0};
    int batchLevel = 0, zeroMotionMode = 0, pendingB = 0, bIndex = 0;
    int framesPut = 0, dropCounter = 0;
    int curDisplay = 0, gopIDisplay = 0, codedCount = 0, trBase = 0, framesCoded = 0;
    planeSet A, B, C, scratch, work, prevSrc, newSrc, curSrc;
    videoFrameSlot* curSlot = nullptr;
    int refIndex[2] = {0, 1};
    int timingPictures = 0, timingBits = 0;
    int progressiveFrame = 1, topFieldFirst = 0, repeatFirstField = 0;
    // Filled by motion estimation and rate control once they exist.
    uint64_t motionSum = 0;  // first motion-search sum of the picture
    int32_t vbvFullness = 0; // decoder-buffer value, bits
    int32_t rcWords[2] = {0, 0};
    uint32_t rcReportWord = 0;
    uint32_t pictureDuration = 0;
    videoPlanOps ops{};
    int anchorCounter = 0;
    bool closedGop = true;
    videnc::planContext plan;
    int batchAnchorType = 1;
    videnc::vcsd* detector = nullptr; // with a hold-back of 2
    int window[4] = {1, 1, 1, 1};     // search windows of the picture, pels
    // Statistics.
    uint64_t totalBits = 0;
    uint32_t minBits = 0xFFFFFFFFu, maxBits = 0;
    uint64_t quantSum = 0;
    uint32_t quantCount = 0, quantMin = 0xFFFFFFFFu, quantMax = 0;
    uint32_t windowMin = 200000000, windowMax = 0;
    int skipped = 0, rcRequested = 0, vbvOverflows = 0, vbvUnderflows = 0;
    videoTypeStats typeStats[4];
    long startTime = 0;
    bool sequenceWritten = false;
    bool fieldPicturesReported = false;
    videnc::rawpicDecoder* coded = nullptr; // the coded-picture decoder, from the first coded picture
};

namespace videnc {

// Run set-up and end.
int videoInitEncoder(videoEncoder* enc, bsWriter* writer);
void videoInitRateControl(videoEncoder* enc, int n);
void planSetRate(videoEncoder* enc, double frameRate, int kind);
int videoDoneInternal(videoEncoder* enc, int abort);
int videoAllocPicture(videoEncoder* enc, videoFrameSlot* slot, int w, int h, int chromaFormat);
void videoFreeRun(videoEncoder* enc);

// Intake.
int videoPutFrameInternal(videoEncoder* enc, const uint8_t* buffer, int pitch, int width, int height, uint32_t fourcc,
                          uint32_t flags, void* const* descriptors);

// The pipeline.
void* videoEncoderThread(void* arg);
int videoLoopBody(videoEncoder* enc, int flush);
int videoEncodeBatch(videoEncoder* enc, int x, int type);
int videoEncodeFrame(videoEncoder* enc, int i, int p);
int videoEncodePicture(videoEncoder* enc, videoFrameSlot* slot, int p);
int videoPreparePicture(videoEncoder* enc, videoFrameSlot* slot);
int videoPutRawHeader(videoEncoder* enc, const uint8_t* data, uint32_t length);
void videoReleaseSlot(videoEncoder* enc, int queueIndex, bool post);
void videoPlanRelease(videoEncoder* enc, int entry);
void prefilterPlane(uint8_t* plane, int pitch, int width, int lines, int strength);
void filter161Plane(uint8_t* plane, int pitch, int width, int lines);

// Descriptor flags are polled by callers: set them with a release OR.
inline void videoDescriptorDone(videoOutputDescriptor* d, uint32_t bits)
{
    std::atomic_ref<uint32_t>(d->flags).fetch_or(bits, std::memory_order_release);
}

inline int qIndex(int i) { return ((i % kQueueSize) + kQueueSize) % kQueueSize; }

} // namespace videnc
