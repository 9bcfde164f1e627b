// The encoder object and the internal entry points of libaudenc's coder and models.
#pragma once
#include <cstdint>
#include <type_traits>

#include "audenc.h"
#include "audenc_fft.h"
#include "audenc_tables.h"
#include "common/bswriter.h"

namespace audenc {

constexpr int kMaxFrameBytes = 1729; // Layer II, 384 kbit/s at 32 kHz, with padding
constexpr int kHistoryLen = 2048;    // analysis input as doubles; the last 480 move to the front when full

// Filterbank state and per-frame coding arrays of one object (Layer I uses part 0 only).
struct CoderState {
    double history[2][kHistoryLen]; // the window is history[ch][historyPos[ch] ...][0..511], newest last
    int historyPos[2];
    double window[512];      // analysis window * 2^-15
    double windowRev[512];   // the same, reversed: windowRev[m] = window[511 - m]
    double sb[2][3][12][32]; // subband samples [ch][part][sample][subband]
    double jsb[3][12][32];   // joint-stereo sum signal
    int scf[2][3][32];       // scale factor indices
    int jscf[3][32];
    double scfMax[2][32]; // largest scale factor of the frame per subband
    int scfsi[2][32];
    int alloc[2][32];
    double smr[2][32];
    double scfInv[64];
    const double* snr; // by allocation (Layer I) or SNR index (Layer II)
    int crcBits;       // 16 or 0
};

// Psychoacoustic model 1 state (sized for Layer II; Layer I uses the front).
struct Model1State {
    int16_t ring[2][1408]; // input samples; as values, sample * 2^-15
    int writePos[2];
    double window[1024];   // analysis window * 2^-15 (the scale is exact)
    RealFft fft;
    double power[512];
    int16_t lineRecord[513]; // FFT line -> table record
    double recZ[140];        // Bark value per record
    // the records that a subband's least threshold reads: [sbFirst, sbEnd), or sbFirst alone
    // when both are equal (a subband without records of its own)
    int16_t sbFirst[32], sbEnd[32];
    Model1Maskers maskers; // this channel's maskers side by side, for the near sums
    double quietPow[140];  // threshold in quiet per record as a power, for quietOffset
    double quietOffset;
    int quietReady;
    int fftSize;
};

// Psychoacoustic model 2 state.
struct Model2State {
    int16_t save[2][1056];
    double window[1024];
    RealFft fft;
    double r[2][2][513];                 // magnitudes [ch][block][line]: block newest[ch] is t-1, the other t-2
    double ur[2][2][513], ui[2][2][513]; // unit phase vectors of the same lines
    int newest[2];                       // the new block goes over t-2, which then becomes t-1
    double prevThr[2][513];
    int partCount;
    int partLow[63], partHigh[63], partLines[63];
    double partBval[63], partNorm[63], partTmn[63], partMinSnr[63];
    int spreadLow[63], spreadHigh[63];
    double spread[63][63];                     // [maskee][masker]
    double spreadT[63][64];                    // [masker][maskee], maskee 63 zero
    int spreadLowPair[32], spreadHighPair[32]; // masker range of maskees 2p and 2p + 1
    int spreadLowQuad[16], spreadHighQuad[16]; // masker range of maskees 4q .. 4q + 3
    double clampFactor[63][2];                 // threshold factor at unpredictability 0.05 and 0.5
    double bmaxFactor[63], bmaxFrom[63];       // the factor when bmax decides, and the least value where it surely does
    uint8_t lineToPart[513];
    const double* absThr;
    // work arrays
    double re[1024], im[1024];
    double energy[514], unpred[514], thr[513]; // line 513 stays zero
    // the partitions four a group for the AVX sums: row t of group g holds line partLow[4g + l] + t
    // of each lane l, or line 513 (always zero) past a partition's end
    int partGroups;
    uint8_t partRows[16];
    int16_t partGather[513][4];
};

} // namespace audenc

struct audenc_object {
    mpeg_a_settings set;
    int32_t sampleRate;
    audenc::CoderState coder;
    bool wide;  // AVX forms of the floating-point loops (same bits as the SSE2 forms)
    bool fused; // AVX2 and FMA form of the near exp that model 1 compares with
    audenc::Model1State m1;
    audenc::Model2State m2;
    audenc_frame_header header;
    // frame parameters
    int32_t actualMode;
    int32_t channels;
    const audenc::AllocTable* allocTable;
    int32_t tableNumber;
    int32_t sblimit;
    int32_t jsbound;
    // slot accounting
    int32_t bitsPerSlot;
    int32_t samplesPerFrame;
    double avgSlots;
    int32_t wholeSlots;
    double fracSlots;
    double slotLag;
    int32_t padding;
    int32_t availableBits;
    uint32_t frameCount;
    double totalBits;
    uint32_t lastFrameBits;
    // input staging
    int16_t staging[2304];
    int32_t stagingFill;
    int32_t readIndex;
    int16_t chanBuf[2][1152];
    // bit writer
    bsWriter writer;
    bsWriter* bw;
    int32_t running;
    uint8_t frameBytes[audenc::kMaxFrameBytes + 8];
    mpegPrintfFn err_printf, prg_printf, wrn_printf, inf_printf;
    mpegMallocFn malloc_fn;
    mpegFreeFn free_fn;
};

static_assert(std::is_trivially_copyable_v<audenc_object>);

namespace audenc {

int fsIndexOf(int rate);              // 0 44.1 kHz, 1 48 kHz, 2 32 kHz, -1 other
int bitrateKbps(int layer, int code); // 0 when the code is outside 1..14
int chooseAllocTable(int bitrateKbps, int channels, int rate);

// The largest index j <= 62 whose scale factor is not below mag (0 when none is): by halving,
// and by the binary exponent and a few steps (the coder's), exposed for tests.
int scaleIndexSearch(double mag);
int scaleIndex(double mag);

void coderInit(audenc_object* e);
// Codes one frame from chanBuf into frameBytes (header included); returns the byte count.
int codeFrame(audenc_object* e);

// Bit allocation from coder.smr for the frame's available bits and jsbound; returns the bits left.
int allocateBits(audenc_object* e);

void model1Init(audenc_object* e);
void model1Run(audenc_object* e, double smr[2][32]);
void model2Init(audenc_object* e);
void model2Run(audenc_object* e, int ch, double smr[32]);

// Subband analysis of 32 new samples (in time order) of channel ch into out[32]; exposed for tests.
void analyse32(audenc_object* e, int ch, const int16_t* in, double out[32]);
void fastMatrix(const double y[64], double s[32]);
// The same for count slots of 32 samples, in[32 * count] into out[count][32].
void analyseSlots(audenc_object* e, int ch, const int16_t* in, int count, double (*out)[32]);

} // namespace audenc
