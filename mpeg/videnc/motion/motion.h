// Motion estimation: the instance's search state, the search methods, the
// macroblock decisions and the per-picture driver with its row jobs.
#pragma once
#include "match.h"
#include "mbinfo.h"
#include "prediction.h"

#include <atomic>
#include <cstdint>

struct videoEncoder;

namespace videnc {

// The flatness measures of the current macroblock's blocks as the searches take them (the
// field and frame searches of a macroblock take the same blocks several times); emptied
// before each macroblock, the blocks must not change meanwhile.
struct BlockMeasures {
    int n = 0;
    struct Entry {
        const uint8_t* cur;
        int step, rows, mean, largest, sum;
    } e[4];
};

// One reference of the search (luma): source plane, reconstruction, block-sum map, and the
// searching thread's block measures (null: none kept).
struct me_reference {
    const uint8_t* src;
    const uint8_t* rec;
    const uint8_t* map;
    BlockMeasures* measures = nullptr;
};

// One block search: the reference (the field offset, 0 or one line length, selects its field
// in every plane and the map), the current block (rows 16 or 8 at the line step) and the sum
// of its pixels, the start, the window half-widths and the inclusive bounds (pels, vertical
// in field lines for field blocks, absolute plane coordinates).
struct BlockSearchArgs {
    const me_reference* ref;
    const uint8_t* cur;
    int fieldOffset, lineStep, rows, blockSum;
    int sx, sy, wx, wy;
    int xmin, xmax, ymin, ymax;
};
// Returns the cost (a SAD); the position found in absolute half-pels.
using BlockSearchFn = int (*)(videoEncoder* enc, const BlockSearchArgs& a, int* outX, int* outY);
struct mePicture;
using DecideFn = void (*)(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                          const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                          mb_info* mb);
using MapBuilderFn = void (*)(videoEncoder* enc, uint8_t* map, const uint8_t* src);

// The picture a search works on, as the pipeline sets it before the search (its rows only read
// it), and what the search leaves for the picture's coding: f_codes, predictions, statistics.
// Several pictures' searches can be under way, each with its own.
struct mePicture {
    int type = 1; // picture coding type: 1 I, 2 P, 3 B
    int codingKind = 1, bCount = 0, bIndex = 0, zeroMotion = 0;
    int framePredFrameDct = 1, pictureStructure = 3, topFieldFirst = 0;
    int fcode[2][2] = {{15, 15}, {15, 15}}; // the type's; after the search those of the vectors found
    int limit[2][2]{};                      // [forward, backward][x, y] pels
    int32_t scale[8]{};
    me_reference ref[2]{};
    const uint8_t* curPlanes[3]{};
    const uint8_t* fwdRec[3]{};
    const uint8_t* bwdRec[3]{};
    uint8_t* predStore = nullptr;
    // Picture statistics.
    int intraCount = 0, singleCount = 0, bidirCount = 0;
    uint64_t activitySum = 0, intraCost = 0, singleCost = 0, bidirCost = 0;
};

struct SearchCrew;
struct SearchRun;

// The run's search: its method, kernels, maps and threads; as a picture, the one the coding
// takes its decisions from.
struct meState : mePicture {
    matchKernels k{};
    MotionCompFn motionComp = nullptr;
    DecideFn decide = nullptr;
    BlockSearchFn blockSearch = nullptr; // the form, or the half-pel wrapper
    BlockSearchFn form = nullptr;        // the integer form under the wrapper
    MapBuilderFn mapBuilder = nullptr;
    bool fieldSearchInstalled = false;
    int method = 0, formIndex = 0, flatness = 64;
    uint8_t* mapBuffer[2]{};
    // The installed form's spiral positions as plane offsets at the frame and the field
    // line step, and the lattice they are for.
    int32_t* spiralOffsets[2]{};
    int spiralLattice = -1;
    int mapForward = 0; // index of the forward map; the other is the backward one
    // A map still to build from its source plane (null: none): searches that do not read it
    // build it on their threads beside their rows, the others before they start.
    uint8_t* pendingMap = nullptr;
    const uint8_t* pendingMapSrc = nullptr;
    // Threads of a picture's search: 0 one a band, taking rows of any band; more than 0 that many
    // (tests); less than 0 one a band, each on its own band alone.
    int rowThreads = 0;
    uint8_t* pInfo = nullptr; // mb_p_info of the last P picture
    // The threads that take rows beside the caller's, kept for the run, and the search they run
    // while the caller does other work (null: none).
    SearchCrew* crew = nullptr;
    SearchRun* running = nullptr;
};

// Installs the method of motion_search_mode; 0, or 2 after a message when a map buffer is missing.
int selectMotionSearch(videoEncoder* enc);
void freeMotionSearch(videoEncoder* enc);
// Ends the crew's threads (after the search under way, whose reference rows must be final).
void freeSearchThreads(videoEncoder* enc);
void buildBlockSumMaps(videoEncoder* enc, uint8_t* map, const uint8_t* src);
// One field's half of buildBlockSumMaps (0 top, 1 bottom); the two write apart.
void buildBlockSumMapField(videoEncoder* enc, uint8_t* map, const uint8_t* src, int field);
// The maps of the new backward reference: with the installed builder of block sums, left
// pending for the next search (src must not change until then), else built at once.
void buildMapsBesideSearch(videoEncoder* enc, uint8_t* map, const uint8_t* src);
// Builds a pending map now.
void finishPendingMaps(videoEncoder* enc);

// The bare form S1-S8 (no refinement) whatever the method installed.
int blockSearchForm(int form, videoEncoder* enc, const BlockSearchArgs& a, int* outX, int* outY);

// The winner of the half-pel refinement's tournament over its nine SADs (each below 2^16,
// index (dy + 1) * 3 + dx + 1).
int halfPelWinner(const int sad[9]);

struct fieldSearchResult {
    int frameX, frameY, firstX, firstY, secondX, secondY; // half-pels, absolute
    int frameCost, fieldCost, firstSelect, secondSelect;
};
// dir 0 forward, 1 backward; px, py the predicted position (pels).
void fieldSearch(videoEncoder* enc, const mePicture& p, const me_reference* ref, int dir, const uint8_t* cur, int x,
                 int y, int wx, int wy, int px, int py, const mb_info* mb, fieldSearchResult* out);

void decideFull(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                mb_info* mb);
void decideReduced(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                   const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                   mb_info* mb);
void decideFrameOnly(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                     const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                     mb_info* mb);
void decideZeroVector(videoEncoder* enc, const mePicture& p, const me_reference* fwd, const me_reference* bwd,
                      const uint8_t* cur, int x, int y, const mb_info* above, int fwx, int fwy, int bwx, int bwy,
                      mb_info* mb);

// The activity measure and field/frame DCT choice of a macroblock; returns the luma measure.
uint32_t mbSpatialActivity(videoEncoder* enc, const mePicture& p, mb_info* mb, const uint8_t* const src[3], int x,
                           int y);

int fcodeForRange(int r);
void fieldScaleTable(int32_t out[8], int type, int bCount, int bIndex, bool topFieldFirst);
// The search of the picture in enc->me, its values (type, prediction and structure, f_codes)
// taken from enc->pic; the f_codes found go back there.
int motionEstimatePicture(videoEncoder* enc, mb_info* info, int fwx, int fwy, int bwx, int bwy);
// The search of picture p into info and p's prediction store, its f_codes left in p.
int motionEstimate(videoEncoder* enc, mePicture& p, mb_info* info, int fwx, int fwy, int bwx, int bwy);
int fillZeroMotion(videoEncoder* enc, mePicture& p, mb_info* info);
// The search of picture p on the crew's threads alone, while the caller does other work;
// refRows, when given, counts the macroblock rows of p's backward reconstruction that are
// final (a row's search waits until those it can reach are). One at a time.
void motionSearchStart(videoEncoder* enc, mePicture& p, mb_info* info, int fwx, int fwy, int bwx, int bwy,
                       const std::atomic<int>* refRows);
// The caller takes the search's remaining rows and waits for it: p holds its results.
void motionSearchFinish(videoEncoder* enc);
// Whether a search started alone can run (a crew of at least one thread).
bool motionSearchCanRunAlone(videoEncoder* enc);

} // namespace videnc
