// A frame pool in memory under one process-wide memory limit shared by all memory pools.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "xoframepool.h"

struct tag_ramfpi {
    t_XoPic* pic = nullptr;
    QImage* image = nullptr;
    double time = 0;
};

class XoRAMFramePool : public XoFramePool {
    Q_OBJECT
public:
    XoRAMFramePool();
    ~XoRAMFramePool() override;

    void clear() override;
    void clear(double from, double to) override;
    void setRange(double from, double to) override;
    void setTimeBase(double fps) override;
    bool setTime(double t) override;
    bool isReady(double, double) override;
    // 1 stored; 2 or 3 stored after evicting frames outside the range or other than the current one.
    bool addImage(t_XoPic* pic, double t, bool clearAll) override { return addImageResult(pic, t, clearAll) != 0; }
    int addImageResult(t_XoPic* pic, double t, bool clearAll);

    int frameCount() const { return int(slotTable.size()); }
    bool stored(int index) const;

    static std::mutex access;
    static int64_t memoryLimit; // bytes; 0 or less: no limit
    static int64_t bytesAllocated;
    static int32_t framesAllocated;

private:
    int time2index(double t) const;
    tag_ramfpi* nearest(double t);
    void allocate(int n);
    void remove(tag_ramfpi& slot);
    int find_and_free(int64_t bytes);
    int free_some_memory(int64_t bytes);
    void clearLocked();
    void clearLocked(double from, double to);
    void setRangeLocked(double from, double to);

    std::vector<tag_ramfpi> slotTable;
    double rangeFrom = 0;
    double rangeTo = 0;
    double fps = 25;
    XoRAMFramePool* next = nullptr;
    XoRAMFramePool* prev = nullptr;
    static XoRAMFramePool* list;
};
