// Sorted split times that cut a time axis into segments.
#pragma once

#include <cstdint>

// The open end of every time axis of the model (99 hours).
constexpr double TW_TIME_END = 356400.0;
// Two times closer than this are equal.
constexpr double TW_TIME_EPS = 1e-5;

struct t_TwSplitEntry {
    double time;
    int32_t selCapacity;
    void** sel; // tracks whose segment starting here is selected; empty slots null
};

class TwSplitArray {
public:
    TwSplitArray();
    ~TwSplitArray();
    TwSplitArray(const TwSplitArray&) = delete;
    TwSplitArray& operator=(const TwSplitArray&) = delete;

    void clean();
    int points() const { return count; }
    int segments() const { return count > 0 ? count - 1 : 0; }
    double point(int i) const;
    int segment(int i, double* from, double* to) const;
    int add(double t); // index of the point; -1 when growing fails
    int findSegment(double t) const;
    int nearestIndex(double t) const;
    double stepLeft(double t) const;
    double stepRight(double t) const;
    void selectSegment(int i, void* track);
    int segmentIsSelected(int i, void* track) const;
    int firstSelectedOnTrack(void* track) const;

    // Fields, in order.
    int32_t capacity = 0;
    int32_t count = 0;
    t_TwSplitEntry* entries = nullptr;

private:
    int firstNotBelow(double t) const;
    // Points whose time is not a number: they break the order a halving search relies on.
    int32_t unordered_ = 0;
    // Index the last add returned: points are mostly added in time order, often again.
    int32_t lastAdded_ = 0;
};
