// The encoder instance and the routines shared by the encoder's parts.
#pragma once
#include "common/bswriter.h"
#include "common/mpeg_v_settings.h"
#include "common/mpegkit.h"
#include "kernels.h"
#include "motion/motion.h"
#include "ratecontrol.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
bool videoIsMpeg1Type(int type);
void videoPresetTables(mpeg_v_settings* s, int sx, int sy);
int videoCheckSettings(mpegPrintfFn printer, const mpeg_v_settings* s, unsigned options);
int videoCheckMpeg1Constrained(mpegPrintfFn printer, const mpeg_v_settings* s, unsigned options);
int videoNullPrinter(const char* format, ...);
uint32_t cpuFeatureFlags(void);
}

// Values the encoder takes from the settings record and derives from them.
struct videoSettingsCopy {
    mpeg_v_settings s; // the record as handed in (fields kept unchanged)
    int anchorsPerGop;
    double fps;
    uint16_t intraMatrix[64];
    uint16_t nonIntraMatrix[64];
    int vbvSize;  // units of 16384 bits
    int rateMode; // 0 constant, 1 variable by quantiser, 2 variable with target
    uint32_t targetRate;
    uint32_t maxRate;
    uint32_t minRate;
    uint32_t pictureAlignment; // bytes
    double d0i, d0p, d0b;
    int16_t frameCentreH[3];
    int16_t frameCentreV[3];
    int noiseSearch, noiseFilter, noiseOriginal;
};

// Per-picture syntax values set before a picture is coded.
struct videoPictureValues {
    int pictureCodingType = 1;
    int temporalReference = 0;
    int vbvDelay = 0xFFFF;
    int fcode[2][2] = {{15, 15}, {15, 15}};
    int pictureStructure = 3;
    int topFieldFirst = 0;
    int repeatFirstField = 0;
    int progressiveFrame = 1;
    int framePredFrameDct = 1;
    int qScaleType = 0;
    int intraVlcFormat = 0;
    int alternateScan = 0;
    int intraDcPrecision = 0;
};

struct videoRun;

// A mutex that copies of an instance do not share (each copy gets its own).
struct videoLock {
    std::mutex m;
    videoLock() = default;
    videoLock(const videoLock&) {}
    videoLock& operator=(const videoLock&) { return *this; }
    void lock() { m.lock(); }
    void unlock() { m.unlock(); }
};

struct videoEncoder {
    uint32_t cpuFlags = 0;
    mpegKitResources rc{};
    bsWriter* writer = nullptr;
    int32_t user1 = 0, user2 = 0;
    videoSettingsCopy cfg{};
    bool mpeg2 = false;
    bool intra422 = false;

    // Run values.
    int mbCols = 0, mbRows = 0, mbCount = 0, blocksPerMb = 6;
    int codedWidth = 0, codedHeight = 0, chromaWidth = 0, chromaHeight = 0;
    int loadIntraMatrix = 0, loadNonIntraMatrix = 0;
    uint16_t intraMatrix[64]{};
    uint16_t nonIntraMatrix[64]{};
    videnc::kernelTable k{};
    int kernelClass = 0;
    videnc::simdQuantTables* simdQuant = nullptr;
    videoPictureValues pic;
    int intraDcPrecision = 0;
    bool reconstruct = false;
    int fixedQuant = 8; // quantiser value used until rate control sets one
    int lastQuant = 0;  // P: the quantiser value last put into the stream

    // Access-unit bookkeeping (byte positions of the writer).
    uint32_t headerFlags = 0;
    uint64_t unitStart = 0, pictureStart = 0, headerEnd = 0;
    uint32_t sequenceStartInfo[6]{};
    uint32_t pictureStartInfo[4]{};
    uint32_t gopStartInfo[4]{};
    uint32_t sliceRow = 0;

    // Stored sequence user data.
    std::vector<uint8_t> seqUserData;
    bool seqUserDataRepeat = false;
    videoLock seqUserDataLock;

    // Planes of the current source picture and of the reconstruction (coded size).
    std::vector<uint8_t> src[3];
    std::vector<uint8_t> rec[3];
    int lumaPitch = 0, chromaPitch = 0;
    uint64_t headerBits = 0;
    int pictures = 0;
    // The picture coder reads codeSrc and reconstructs into codeRec.
    const uint8_t* codeSrc[3]{};
    uint8_t* codeRec[3]{};
    uint64_t pictureQuantSum = 0; // quantiser values of the picture's macroblocks
    // Where the picture coder counts the macroblock rows it has reconstructed (null: nowhere).
    std::atomic<int>* reconstructedRows = nullptr;

    // The progressive_frame flag of the picture being coded, for the caller's imports.
    int importProgressive = 1;
    // Kept from one Init to the next.
    int noiseStrength = 0;
    const int32_t* forcedGopList = nullptr;
    bufstream* rateStream = nullptr;
    bufstream* sideFileStream = nullptr; // created by an Init of mode 0x800
    uint32_t multiPassMode = 0;
    int passNumber = 0;
    uint32_t maxBitrate = 0;
    // Motion search and rate control of the run.
    videnc::meState me;
    videnc::rcState rate;
    // The run between Init and Done (null in the created state).
    videoRun* run = nullptr;
};

namespace videnc {

void videoCopySettings(videoEncoder* enc, const mpeg_v_settings* s);
// Sizes, matrices, kernel table and quantiser tables of a run.
int videoSetUpCoding(videoEncoder* enc, bsWriter* writer);
// Run set-up for intra coding: the above and the instance's own planes.
int videoInitIntraRun(videoEncoder* enc, bsWriter* writer);

// Headers.
void writeSequenceHeader(videoEncoder* enc);
void writeGopHeader(videoEncoder* enc, int frameNumber, int closed);
void writePictureHeader(videoEncoder* enc);
// Picture start code, temporal_reference, picture_coding_type and vbv_delay.
void writePictureHeaderStart(videoEncoder* enc);
void writeUserData(videoEncoder* enc, const uint8_t* bytes, uint32_t length);
uint32_t gopTimeCode(const videoEncoder* enc, int frameNumber);
int sequenceFrameRateCode(const videoEncoder* enc);

// Ends a coded unit: aligns, sends its accessUnitInfo, restarts the byte positions.
// 0, or 2 when the stream has failed.
int videoSendAccessUnit(videoEncoder* enc);

// Picture coding of the current source planes; 1 success, 0 output failed.
int videoCodePicture(videoEncoder* enc, const uint8_t* userData, uint32_t userLength);

// Picture coding from the motion estimation's decisions (every picture type).
int videoCodePictureMc(videoEncoder* enc, mb_info* info, const uint8_t* userData, uint32_t userLength);

// A P picture repeating its reference with zero motion; 1 success, 0 output failed.
int videoCodeSkippedPicture(videoEncoder* enc);

// A B picture repeating a reference with the zero-motion decisions; 1 success, 0 output failed.
int videoCodeCopyPicture(videoEncoder* enc, mb_info* info);

// A P picture predicted from the reference with zero vectors (residual coded).
int videoCodeZeroMotionPicture(videoEncoder* enc);

// Quantiser normalisation and codes.
int normaliseQuant(int v, int qScaleType);
int quantCode(int v, int qScaleType);

// Makes room for the picture header, writes it and fills up its last byte.
// 0 after reporting failMessage where the output failed, else 1.
inline int startPicture(videoEncoder* enc, const char* failMessage)
{
    bsWriter* w = enc->writer;
    if (w->error || (256 < w->areaSize && bsFlushToSink(w, 256) != 0)) {
        enc->rc.err_printf(failMessage);
        return 0;
    }
    writePictureHeader(enc);
    if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
    enc->headerEnd = w->bitCount / 8;
    return 1;
}

// Slice header of macroblock row 'row' with quantiser value q.
inline void writeSliceHeader(videoEncoder* enc, int row, int q)
{
    bsWriter* w = enc->writer;
    const bool tall = enc->mpeg2 && enc->cfg.s.vertical_size > 2800;
    enc->sliceRow = static_cast<uint32_t>(tall ? (row & 127) : row);
    bsPutStartCode(w, 0x101 + (tall ? (row & 127) : row), &enc->sliceRow);
    if (tall) bsPutBits(w, static_cast<uint32_t>(row >> 7), 3);
    bsPutBits(w, static_cast<uint32_t>(quantCode(q, enc->pic.qScaleType)), 5);
    bsPutBits(w, 0, 1);
    enc->lastQuant = q;
}

// Whether field DCT suits the 16x16 luma area at (x, y) of Y (pitch lp).
inline bool fieldDctWanted(const kernelTable& k, const videoPictureValues& p, const uint8_t* Y, int lp, int x, int y)
{
    if (p.framePredFrameDct || p.pictureStructure != 3) return false;
    uint32_t v, s, V = 0;
    const int off[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    for (auto& o : off) {
        k.kVariance8x8(Y + (y + o[1]) * lp + x + o[0], lp, &v, &s);
        V += v;
    }
    if (V <= 147455) return false;
    uint32_t F = 0;
    const int foff[4][2] = {{0, 0}, {8, 0}, {0, 1}, {8, 1}};
    for (auto& o : foff) {
        k.kVariance8x8(Y + (y + o[1]) * lp + x + o[0], 2 * lp, &v, &s);
        F += v;
    }
    return F + F / 64 < V;
}

} // namespace videnc

// Intra-picture encoding runs (the part of the encoder built so far): a run
// writes a sequence of I pictures into a bufstream.
videoEncoder* videoEncoderCreate(get_rc rc, const mpeg_v_settings* settings, int simdMode);
void videoEncoderFree(videoEncoder* enc);
int videoIntraRunStart(videoEncoder* enc, bufstream* out);
// planes: Y, U, V of horizontal_size x vertical_size (chroma by chroma_format).
int videoIntraPutFrame(videoEncoder* enc, const uint8_t* const planes[3], const int pitches[3]);
int videoIntraRunEnd(videoEncoder* enc);
// A picture that repeats the previous one (a skipped P picture inside a GOP).
int videoPutRepeatedFrame(videoEncoder* enc);
// A P picture of new source planes predicted from the previous picture with zero vectors.
int videoPutZeroMotionFrame(videoEncoder* enc, const uint8_t* const planes[3], const int pitches[3]);
