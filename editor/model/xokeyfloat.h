// Key-frame curves: a time-sorted chain of keys with Kochanek-Bartels interpolation.
#pragma once

#include <cstdint>
#include <cstdio>

struct t_Keyfloat;

struct t_Key {
    double time;
    double v[3];
    double tension;
    double continuity;
    double bias;
    double easeFrom;
    double easeTo;
    t_Key* next;
    t_Key* prev;
    t_Keyfloat* owner;
    uint8_t quantity; // copy of the curve's values per key
    uint32_t flags;   // XoKeyLoopEnd, XoKeySelected, XoKeyMarked
};

enum : uint32_t {
    XoKeyLoopEnd = 1,
    XoKeySelected = 2,
    XoKeyMarked = 4,
    // Components 0, 1 and 2 selected in a curve editor; a key with any of them is selected there.
    XoKeyComponentsSelected = 8 | 16 | 32,
};

// Embedded in data blocks at any byte offset, so it is packed; 16 bytes.
struct __attribute__((packed)) t_Keyfloat {
    t_Key* first;
    uint32_t flags;   // bit 0: curve switched off
    uint8_t quantity; // values per key: 1, 2 or 3
    uint8_t pad[3];
};
static_assert(sizeof(t_Keyfloat) == 16);

enum : uint16_t {
    XO_REC_KEYFLOAT = 0xCF3A,
    XO_REC_KEYFLOAT_OLD = 0xBF09,
};

// Two key times closer than this are the same time.
constexpr double XoKfTimeTolerance = 1e-5;

void XoKfValue(t_Keyfloat* kf, double time, double* values);
// The value at time between key a and its next key of a curve without a loop end, as XoKfValue
// gives it there; a walk over the intervals (drawing) uses it instead of searching the chain.
void XoKfIntervalValue(const t_Key* a, double time, int quantity, double* values);
t_Key* XoKfKeyAdd(t_Keyfloat* kf, double time, unsigned char unused, double v0, double v1, double v2);
t_Key* XoKfNearestKey(t_Keyfloat* kf, double time);
double XoKeyValue(t_Key* key, double* values);
int XoKfQuantity(const t_Keyfloat* kf);
int XoKfKeysNumber(const t_Keyfloat* kf);
int XoKfTrim(t_Keyfloat* kf, double from, double to);
void XoKfOrder(t_Keyfloat* kf, double tolerance, int mask);
void XoKeyDelete(t_Key* key);
void XoKfReset(t_Keyfloat* kf);
void XoKfDelete(t_Keyfloat* kf);
t_Key* XoKeyCopy(t_Key* key);
int XoKfCopyTo(t_Keyfloat* dst, t_Keyfloat* src);
void XoKfRepair(t_Keyfloat* kf);
int XoKfSave(FILE* f, t_Keyfloat* kf);
int XoKfLoad(FILE* f, t_Keyfloat* kf);
