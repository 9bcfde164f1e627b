// Rate control: the quantiser model, per-macroblock quantisers around a virtual
// buffer, the decoder-buffer (VBV) model with vbv_delay and stuffing, the
// one-second rate windows and the DVD VOBU check.
#pragma once
#include <cstdint>

struct videoEncoder;

namespace videnc {

struct mb_info;

struct vobuVerifier {
    int32_t pending[30]{};
    int count = 0, open = 0;
    int vMax = 0, vMin = 0, kind = 0;
};

struct rcState {
    uint32_t R = 0; // working rate, bit/s
    uint32_t bppInt = 0, bppFrac = 0, fillAcc = 0;
    int reaction = 200;
    double d[3] = {1, 1, 1}; // fullness factors of I, P, B
    double k = 0, kp = 0;    // base and working coefficient
    // Picture values.
    double T = 0, Tmb = 0, Aavg = 1, d0 = 0, cq = 0, NA = 0, NB = 0, NC = 0, ND = 0;
    uint64_t pictureStart = 0;
    uint64_t headerBits = 0; // macroblock-header bits of the picture
    int prevQuant = 0;       // quantiser of the macroblock before (0 at picture start)
    int complexity = 0; // Y of the current picture
    int type = 1;
    bool constantQuality = false;
    bool zeroMotionPicture = false;
    // VBV.
    int32_t F = 0, Fmax = 0, F0 = 0;
    int vbvBits = 0; // buffer size in bits (possibly reduced)
    int64_t surplus = 0, surplusAtI = 0;
    uint32_t surplusAcc = 0;
    uint64_t endOfLast = 0;
    int32_t lastBits = 0, sincePictureStart = 0;
    double decodingTime = 0, anchorDuration = 0;
    int vbvDelay = 0xFFFF;
    int underflows = 0, overflows = 0;
    int alignment = 1;
    uint64_t lastFrameBits = 0, windowStart = 0;
    int windowCount = 0, windowLength = 25;
    uint32_t minFrame = 200000000, maxFrame = 0, minRate = 200000000, maxRate = 0;
    int picturesCoded = 0;
    // Variable rate smoothing.
    double vS = 0, vW = 0;
    // Quality ratios and complexity weights of I, P, B (rcUpdatePlan).
    double q[3] = {1, 1, 1}, alpha[3] = {1, 1, 1}, beta[3] = {0, 0, 0}, gamma[3] = {0, 0, 0};
    // Corrections of the P and B ratios from the quantisers coded, and the recent mean
    // quantiser_scale of each type.
    double gain[3] = {1, 1, 1}, typeQ[3] = {0, 0, 0};
    // Time stamps of the current picture, 27 MHz.
    int64_t dts = 0, pts = 0;
    int32_t gopOffset = 0;
    vobuVerifier vobu;
};

double rcQuantModel(double x, double y, int mbCount);
double rcCompressQuant(double q, double L);
void rcSequenceInit(videoEncoder* enc);
void rcPictureStart(videoEncoder* enc);
int rcMacroblockQuant(videoEncoder* enc, int j, const mb_info* mb);
void rcPictureEnd(videoEncoder* enc);
void rcVbvDelay(videoEncoder* enc);
void rcVbvUpdate(videoEncoder* enc);
void rcStuffBytes(videoEncoder* enc, int n);
void rcRateWindow(videoEncoder* enc);
// Quantiser value to quantiser_scale of the scale type.
int rcScaleOf(int q, int qScaleType);
// The internal value of the linear table whose quantiser_scale is v (continuous).
double rcLinearValueOf(double v);
// Working rate of a variable-rate run from the mean complexity of the coming pictures.
uint32_t rcVbrRate(videoEncoder* enc, double c);

// Decoding and presentation time stamps of the picture just coded.
void rcPictureTimes(videoEncoder* enc);

int vobuCheck(vobuVerifier* v, int d);
int vobuAdd(vobuVerifier* v, int length);
void vobuReset(vobuVerifier* v);

} // namespace videnc
