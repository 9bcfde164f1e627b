// The disk frame pool: a timeline window's cache of rendered frames in a temporary file, filled
// ahead by a thread of its own.
#pragma once

#include <QEvent>
#include <QString>
#include <QThread>
#include <QMutexLocker>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <list>
#include <vector>

#include "umpproject.h"
#include "xoframepool.h"

class VmTimeline;

// The folder of the pools' temporary files (the per-user temporary folder unless set).
extern QString XoBRDir;

struct FrameEntry {
    int64_t offset = 0;
    int32_t size = 0; // 0: not stored
};

struct FreeExtent {
    int64_t offset;
    int64_t size; // merged holes of a long pool can pass 2 GiB
};

class XoDiskFramePool : public XoFramePool {
    Q_OBJECT
public:
    XoDiskFramePool();
    ~XoDiskFramePool() override;

    void clear() override;
    void clear(double from, double to) override;
    void setRange(double from, double to) override;
    void setTimeBase(double fps) override;
    bool setTime(double t) override;
    // Fills buffer (width x height pixels) with the frame of t; false when it is not stored.
    bool copyFrame(double t, t_XoPic* buffer);
    bool isReady(double, double) override;
    bool addImage(t_XoPic* pic, double t, bool clearAll) override;
    void setVisibleRange(double from, double to) override;
    // Makes the strip widget through widgetFactory (installed by the GUI library).
    void createWidget(QWidget* parent) override;
    static QWidget* (*widgetFactory)(XoDiskFramePool* pool, QWidget* parent);

    void setResolution(int width, int height, double aspect, int fields);
    void slumber();
    void _kick();
    int _clearImmediately(bool all);

    // Graph and timeline are set by the timeline window; the graph may be replaced at any time
    // (the old one broken with renderBreak(1) by its owner).
    void setProject(UMP_Project* graph);
    void setTimeline(VmTimeline* line);

    bool ok() const { return fd >= 0; }
    // The frame settings an export compares with its preset.
    double timeBase() const { return fps; }
    double pixelAspect() const { return aspect; }
    int fieldMode() const { return fields; }
    QString filePath() const { return path; }
    int frameCount() const;
    bool stored(int index) const;
    int storedFrameCount() const;
    std::list<FreeExtent> extents() const;
    FrameEntry entry(int index) const;

    std::atomic<bool> enabled{true};
    std::atomic<int> renderMode{1};

signals:
    void framePoolError(int errorCode);

protected:
    void run();

public:
    int _save(int i, t_XoPic* picture);
    int _load(int i, t_XoPic* picture);
    int64_t _preparetosave(int i, int32_t size);
    void _removeframe(int i);

private:
    class Thread;
    void _allocate(int n);
    int _clearImmediatelyOutzoned();
    bool _addImg(t_XoPic* picture, double t, int64_t renderedIn = -1);
    void _renderSegment(int first, int end);
    bool _checkIfInzoned(double t);
    int probe(double t, double* next);
    void report(int code);
    void repaint();
    bool frameTime(double t, int* index) const;

    // Standard mutexes, so that the thread checker sees every lock.
    mutable std::recursive_mutex mutex;
    std::condition_variable wakeUp;
    std::mutex wakeMutex;
    Thread* thread = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<bool> kicked{false};
    std::atomic<bool> slumbering{false};

    t_XoPic* pic = nullptr;
    std::vector<uint8_t> rleBuffer;
    int currentIndex = -1;
    int64_t generation = 0; // bumped by clears, resolution and graph changes: older renders are not stored
    int storedFrames = 0;
    double rangeFrom = 0, rangeTo = 0;
    double visibleFrom = 0, visibleTo = 1;
    double fps = 25;
    double aspect = 1;
    int fields = 0;
    UMP_ProjectHandle project; // keeps a replaced graph alive while a frame renders
    VmTimeline* timeline = nullptr;
    QString path;
    int fd = -1;
    std::vector<FrameEntry> frameTable;
    std::list<FreeExtent> freeExtents;

    friend class XoDFPWidget;
};

// A save or load error of a pool, posted to its strip widget (event 999002).
class XoFramePoolErrorEvent : public QEvent {
public:
    explicit XoFramePoolErrorEvent(int code);
    int code;
};

// Makes (or checks) the private folder of this user under dir; empty when it is unsafe.
QString XoPoolFolder(const QString& dir);
