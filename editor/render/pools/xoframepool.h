// Frame pools: caches of rendered frames of one timeline, for playback and export.
#pragma once

#include <QObject>

class QImage;
class QWidget;
struct t_XoPic;

class XoFramePool : public QObject {
    Q_OBJECT
public:
    XoFramePool() = default;
    ~XoFramePool() override = default;

    virtual void clear() = 0;
    virtual void clear(double from, double to) = 0;
    virtual void setRange(double from, double to) = 0;
    virtual void setTimeBase(double fps) = 0;
    virtual bool setTime(double t) = 0;
    virtual bool isReady(double, double) = 0;
    virtual bool addImage(t_XoPic* pic, double t, bool clearAll) = 0;
    virtual void createWidget(QWidget*) {}
    virtual void setVisibleRange(double, double) {}

    QWidget* widget = nullptr;
    QImage* image = nullptr; // over the current frame's pixels, or null
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    double time = -1;
};
