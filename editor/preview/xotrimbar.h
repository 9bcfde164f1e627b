// The time bar under a picture: XoSeekBar shows a time range with ticks, the IN-OUT segment and
// a frame cursor; XoTrimBar puts the IN, current-time and OUT texts above it. The bar only
// reports requests (signals); its owner seeks and confirms with setTime and setIO.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPen>
#include <QBrush>
#include <QTimer>
#include <QWidget>

#include "xotimetext.h"

class TwToolButton;

class XoSeekBar : public QWidget {
    Q_OBJECT
    // For the real-window tests' widget file.
    Q_PROPERTY(double rangeStart MEMBER rangeStart)
    Q_PROPERTY(double rangeEnd MEMBER rangeEnd)
    Q_PROPERTY(double current MEMBER current)
    Q_PROPERTY(double in MEMBER in)
    Q_PROPERTY(double out MEMBER out)
    Q_PROPERTY(double timebase MEMBER timebase)
public:
    explicit XoSeekBar(QWidget* parent);
    ~XoSeekBar() override = default;

    // Confirms a current time: clamped to [range start, range end - one frame]; the blinking
    // request ends.
    void setTime(double t);
    void draw(QPainter* p, bool withCursor);
    void drawCursor(QPainter* p, double t, const QPen* pen, bool on);

    // Scale length L = W - 30; the column of a time and the time of a column.
    int scaleLength() const { return width() - 30; }
    int column(double t) const;
    double timeAt(int x) const;
    // Pixels between ticks for a number of pixels per frame at a time base.
    static double tickStep(double pixelsPerFrame, double timebase);
    // The picture the bar shows (its back image).
    const QImage& picture();

    // Values the owner reads (and changes through the operations of the trim bar).
    double rangeStart = 0;
    double rangeEnd = 4.0;
    double timebase = 25.0;
    double frameDuration = 0.04;
    double in = 0;
    double current = 0;
    double out = 4.0;
    double shifted = 0;
    int dragMode() const { return dragMode_; }
    bool blinking() const { return blink_.isActive(); }
    int blinkCount() const { return blinkCounter_; }

    QColor backgroundColour{128, 128, 136};
    QPen framePen;
    QBrush segmentBrush{QColor(164, 164, 148)};
    QPen cursorPen{QColor(0, 250, 0), 0};
    QPen oldCursorPen{QColor(64, 128, 64), 0};

    // Redraws the whole bar on the next paint.
    void redrawAll();
    // Moves the requested cursor to t (clamped) and starts its blinking.
    void showShifted(double t);

signals:
    void currentTimeChanged(double newt1);
    void segmentChanged(double newt0, double newt2);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void drawShifted();

private:
    double clampCursor(double t) const;
    double pixelsPerFrame() const;
    // A painter on the back image (rebuilt first when stale); the bar is updated later.
    bool ensureBack();
    void touch(double t);

    QImage back_;
    bool stale_ = true;
    double grabTime_ = 0, inAtGrab_ = 0, outAtGrab_ = 0;
    int dragMode_ = 0;
    int blinkCounter_ = 0;
    QTimer blink_;
};

class XoTrimBar : public QFrame {
    Q_OBJECT
public:
    explicit XoTrimBar(QWidget* parent);
    ~XoTrimBar() override = default;

    void setIO(double in, double out);
    void setTimebase(double fps);
    void setTime(double t, bool fieldMark);
    void setRange(double from, double to);
    void setShiftedTime(double t);

    XoSeekBar* seekBar() const { return seek_; }
    TwToolButton* inButton() const { return in_; }
    TwToolButton* currentButton() const { return cur_; }
    TwToolButton* outButton() const { return out_; }
    XoTimeStyle timeStyle() const { return style_; }
    // The field mark of t at a time base: "+" in the second half of its frame, else a blank.
    static QString fieldMark(double t, double timebase);

    // The time dialog the entry buttons open (tests answer it): 1 with *t set, 0 cancelled.
    using TimeChooser = int (*)(QWidget* parent, QString caption, double* t, double timebase, XoTimeStyle style);
    static TimeChooser chooseTime;

public slots:
    void sbTimeChanged(double t);
    void sbSegChanged(double t0, double t2);
    void setTimestyle(XoTimeStyle nts);
    void tb_inpoint_text();
    void tb_cur_text();
    void tb_outpoint_text();
    void setEnabled(bool on);

signals:
    void currentTimeChanged(double t);
    void ioSegmentChanged(double fr, double to);

private:
    QString text(double t) const;
    void entry(int which);

    TwToolButton* in_ = nullptr;
    TwToolButton* cur_ = nullptr;
    TwToolButton* out_ = nullptr;
    XoSeekBar* seek_ = nullptr;
    XoTimeStyle style_ = XO_TIME_SMPTE;
};
