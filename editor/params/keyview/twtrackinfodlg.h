// The window "Geometry animation": the key view of one timeline with a time scale above it, the
// row names to its left and a scroll bar below (steps of 1/25 s). One window at most; closing it
// hides it. Delete deletes the selected keys; other keys go on to the window's parent.
#pragma once

#include <QFrame>
#include <QMainWindow>

class QGridLayout;
class QMenu;
class QScrollBar;
class VmTimeline;
class XoTimeScale;
class XoTrackInfoKeys;

// The row names of the key view: "All Keys" (bold) and the animation tracks.
class XoTrackInfoTNames : public QFrame {
    Q_OBJECT
public:
    explicit XoTrackInfoTNames(QWidget* parent);
    ~XoTrackInfoTNames() override = default;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    int rowHeight = 0;

signals:
    void RightClick();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

class TwTrackInfoDlg : public QMainWindow {
    Q_OBJECT
public:
    static void oneCreate(QWidget* parent, VmTimeline* timeline);
    static TwTrackInfoDlg* one();
    static void oneDelete();

    TwTrackInfoDlg(QWidget* parent, VmTimeline* timeline);
    ~TwTrackInfoDlg() override;

    void SetTimeline(VmTimeline* timeline);
    void SetTime(double t);
    void Refresh();
    // The window's menu, built and not run.
    QMenu* buildMenu();

    // Fields, in order.
    QGridLayout* grid = nullptr;
    XoTrackInfoKeys* keys = nullptr;
    XoTimeScale* scale = nullptr;
    XoTrackInfoTNames* names = nullptr;
    QScrollBar* scroll = nullptr;
    int rightWidth = 0, sliderWidth = 0;
    double curTime = 0.0;

public slots:
    void RefreshScroll();
    void TimeLimitsChange(double f, double t);
    void TimeVLimitsChange(double f, double t);
    void Scrolling(int v);
    void Menu();
    void TimeWasChanged(double t);
    void rightPartSetWidth(int w, int slider_w);

signals:
    void TimeChange(double t);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};
