// The export progress window: six text lines, a progress bar, the picture just exported and a
// Stop button. Texts, times and the fraction are stored when reported and put into the widgets
// only when the refresh event (VM_EV_RENDER_REFRESH) arrives.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QRecursiveMutex>

class QImage;
class QTimer;
class QHideEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QCheckBox;
struct t_XoPic;
struct TwVideoOne;

class RIPImageArea : public QFrame {
public:
    explicit RIPImageArea(QWidget* parent);
    ~RIPImageArea() override;

    // Keeps its own copy of the frame or picture (null clears); aspect is the pixel aspect.
    void setPicture(TwVideoOne* frame, double aspect);
    void setPicture(t_XoPic* pic, double aspect);
    // Where a picture of iw x ih pixels with pixel aspect a is drawn in a w x h area.
    static QRect fitRect(int iw, int ih, double a, int w, int h);

    QRecursiveMutex* paintLock;
    QImage* shownImage = nullptr;
    t_XoPic* shownPic = nullptr;
    TwVideoOne* shownFrame = nullptr;
    double shownAspect = 1.0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void dropShown();
    void adoptImage(uint8_t* pixels, int w, int h);
};

class XoRIPWindow : public QDialog {
    Q_OBJECT
public:
    explicit XoRIPWindow(QWidget* parent);
    ~XoRIPWindow() override = default;

    void updateText(const char* text, int line);
    void updateTemperature(double fraction);
    void updateRETimes();
    void updateImage(TwVideoOne* frame, double aspect);
    void updateImage(t_XoPic* pic, double aspect);
    // Whether updateImage would show a picture given now (a shown window takes one a pace).
    bool wantsImage() const;
    // Posts the refresh event to the window.
    void postRefresh();
    // Applies a refresh that was held back (see customEvent).
    void flushRefresh();
    // The times line for an elapsed and a remaining time (remaining 0: no estimate).
    static QByteArray timesLine(double elapsed, double remaining);

    int stopRequested = 0;
    double remainingTime = 0.0;
    double elapsedTime = 0.0;
    int estimateCounter = 0;
    QElapsedTimer reClock;
    double temperature = 0.0;
    char lineText[6][256] = {};
    int lineChanged[6] = {};
    int totalSteps = 100;
    QProgressBar* progressBar = nullptr;
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;
    QLabel* label3 = nullptr;
    QLabel* label4 = nullptr;
    QLabel* label5 = nullptr;
    QLabel* label6 = nullptr;
    QPushButton* buttonStop = nullptr;
    QFrame* imageFrame = nullptr;
    RIPImageArea* imageArea = nullptr;

private slots:
    void stoprender();
    void showhideframe(bool on);

protected:
    void customEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void applyRefresh();
    QLabel* labels_[6] = {};
    // A shown window follows a fast export at the screen's pace: refreshes and pictures that come
    // within the pace of the last ones shown are held back (texts) or skipped (pictures). Nobody
    // looks at the window of a batch render: it keeps up once a second.
    static constexpr int kPaceMs = 40, kBatchPaceMs = 1000;
    int pace() const;
    QElapsedTimer refreshed_, pictured_;
    QTimer* pending_ = nullptr;
};

// Whether exported frames are shown (1 at program start, not saved).
extern int showExportedFrame;
// The window of the running interactive export; null in batch mode.
extern XoRIPWindow* RIPwindow;

// The product picture and the film-strip icon of the export windows.
QPixmap XoRender20Pixmap();
QPixmap XoVmPixmap();
