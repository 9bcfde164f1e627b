// Constant code tables of the Layer I/II encoder (values generated into audenc_tables.cpp).
#pragma once
#include <cstdint>

namespace audenc {

// Scale factors 2 * 2^(-i/3), i = 0..62, and a negative last entry that stops every search at 62.
extern const double kScalefactor[64];
// Analysis window coefficients times 2^21 (all are exact multiples of 2^-21).
extern const int32_t kAnalysisWindow21[512];
// Signal-to-noise ratios in dB: Layer II by quantisation class + 1 (0 = not allocated),
// Layer I by allocation value.
extern const double kSnrLayer2[18];
extern const double kSnrLayer1[15];
// Layer I quantiser Y = A*X + B by allocation value 1..14.
extern const double kLayer1A[15];
extern const double kLayer1B[15];

struct AllocEntry {
    uint32_t steps;   // quantisation steps, 0 = not allocated
    uint8_t bits;     // bits of one code (group 3) or of one codeword of three samples (group 1)
    uint8_t group;    // 3: three separate codes, 1: one grouped codeword
    uint8_t snrIndex; // index into kSnrLayer2
    uint8_t pad = 0;
};
struct AllocSubband {
    int nbal;  // width of the allocation field
    int count; // usable entries (allocation values 0..count-1)
    AllocEntry entry[16];
};
struct AllocTable {
    int sblimit;
    AllocSubband sb[30];
};
extern const AllocTable kAllocTables[4];

struct ScfPattern {
    int8_t used[3]; // 1, 2, 3 = index of that part; 4 = the smaller index of parts 1 and 3
    int8_t scfsi;
};
// By class of (index1 - index2) and class of (index2 - index3).
extern const ScfPattern kScfPatterns[5][5];

struct Model1Record {
    int line;        // FFT line (0 = DC)
    double z;        // critical band rate in Bark
    double absThrDb; // threshold in quiet
};
struct Model1Table {
    const Model1Record* rec;
    int count;
    const int16_t* bandEdge; // record indices of the critical band boundaries
    int bandEdges;
};
// [layer - 1][sampling_frequency index: 0 = 44.1 kHz, 1 = 48 kHz, 2 = 32 kHz]
extern const Model1Table kModel1Tables[2][3];

// Threshold in quiet per FFT line 0..512 as energies of a 1024-point transform of Hann-windowed
// raw 16-bit samples, by sampling_frequency index.
extern const double kModel2AbsThreshold[3][513];

} // namespace audenc
