/*
 * Stores the progress reports of a running export and puts them into a modal dialog at a limited
 * rate. Texts, times and the fraction are only stored when reported; a posted event later has them
 * written to the widgets, at once or through a single-shot timer when the last refresh is too
 * recent. Pictures take a separate path: they are copied into the image area under its lock, and
 * painting works from that copy. Pressing Stop or closing the window only sets stopRequested, and
 * nothing here ends the export itself.
 */
#include "xoripwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exportxpm.h"
#include "twimagearea.h"
#include "twvideoone.h"
#include "vmevents.h"
#include "xopic.h"
#include "xorip.h"
#include "xotimetext.h"

int showExportedFrame = 1;
XoRIPWindow* RIPwindow = nullptr;

QPixmap XoRender20Pixmap() { return QPixmap(XpmRender20); }
QPixmap XoVmPixmap() { return QPixmap(XpmVm); }

// ---------------------------------------------------------------------------------------------

RIPImageArea::RIPImageArea(QWidget* parent) : QFrame(parent), paintLock(new QRecursiveMutex)
{
    setObjectName(QStringLiteral("RIPimgArea"));
    setAttribute(Qt::WA_OpaquePaintEvent); // not erased before a repaint
}

RIPImageArea::~RIPImageArea()
{
    dropShown();
    delete paintLock;
}

// Callers other than the destructor hold paintLock. The QImage goes first because it only points
// into the pixels of shownPic or shownFrame and must not outlive them.
void RIPImageArea::dropShown()
{
    delete shownImage;
    shownImage = nullptr;
    XoPicDelete(shownPic);
    shownPic = nullptr;
    TwVideoOneDelete(shownFrame);
    shownFrame = nullptr;
}

// QImage neither copies nor frees a buffer passed this way, so pixels must belong to shownPic or
// shownFrame and stay until dropShown. Rows must be packed, w * 4 bytes apart.
void RIPImageArea::adoptImage(uint8_t* pixels, int w, int h)
{
    // B, G, R, A bytes read as one little-endian 32-bit colour; alpha is not shown.
    shownImage = new QImage(pixels, w, h, w * 4, QImage::Format_RGB32);
}

void RIPImageArea::setPicture(TwVideoOne* frame, double aspect)
{
    {
        // paintEvent takes the same lock, so a repaint cannot read a buffer while it is being
        // replaced.
        QMutexLocker lock(paintLock);
        dropShown();
        if (frame && frame->width > 0 && frame->height > 0) {
            TwVideoOne* copy = TwVideoOneCreate(TW_LAYOUT_BGRA, frame->width, frame->height);
            // A failed conversion leaves the area without a picture; the previous one has already
            // been dropped.
            if (copy && !TwVideoOneConvert(copy, frame, 0, 0)) {
                TwVideoOneDelete(copy);
                copy = nullptr;
            }
            shownFrame = copy;
        }
        shownAspect = aspect;
        if (shownFrame) adoptImage(shownFrame->planeBuffer, int(shownFrame->width), int(shownFrame->height));
    }
    update();
}

void RIPImageArea::setPicture(t_XoPic* pic, double aspect)
{
    {
        QMutexLocker lock(paintLock);
        dropShown();
        // A null picture, one without 32-bit pixels or one with an empty size clears the area.
        shownPic = (pic && pic->pix32 && pic->width > 0 && pic->height > 0) ? XoPicCopy(pic) : nullptr;
        shownAspect = aspect;
        if (shownPic) adoptImage(reinterpret_cast<uint8_t*>(shownPic->pix32), shownPic->width, shownPic->height);
    }
    update();
}

// Scales by the tighter of the two directions and centres the result. 1280 x 720 pixels with
// aspect 1 in a 640 x 480 area give rx = 2 and ry = 1.5, so s = 2 and the rectangle is 640 x 360
// at (0, 60). With aspect 2 the height halves to 180 and the top moves to 150.
QRect RIPImageArea::fitRect(int iw, int ih, double a, int w, int h)
{
    // The negated comparison also catches NaN, for which a <= 0 would be false.
    if (!(a > 0) || !std::isfinite(a)) a = 1.0; // presets hold positive aspects; anything else is drawn square
    if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return QRect();
    const double rx = double(iw) / w;
    const double ry = (ih / a) / h;
    const double s = ry > rx ? ry : rx;
    const int dw = int(iw / s);
    const int dh = int(ih / (a * s));
    return QRect((w - dw) / 2, (h - dh) / 2, dw, dh);
}

void RIPImageArea::paintEvent(QPaintEvent*)
{
    QMutexLocker lock(paintLock);
    QPainter p;
    if (!p.begin(this)) return;
    if (shownImage) {
        const QRect r = fitRect(shownImage->width(), shownImage->height(), shownAspect, width(), height());
        // Truncation in fitRect can bring a very thin picture down to zero width or height;
        // nothing is drawn then.
        if (!r.isEmpty()) TwImageArea::myOptimizedStretchBlt(&p, r.x(), r.y(), r.width(), r.height(), shownImage);
    } else {
        p.fillRect(rect(), QBrush(palette().color(QPalette::Window)));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

QLabel* makeLine(QWidget* box, const char* name)
{
    auto* l = new QLabel(box);
    l->setObjectName(QString::fromLatin1(name));
    l->setIndent(4);
    QFont f(QStringLiteral("verdana"));
    f.setPointSize(10);
    f.setItalic(false);
    l->setFont(f);
    // Reported texts are parsed as markup, so a literal < or & in them has to arrive escaped.
    l->setTextFormat(Qt::RichText);
    return l;
}

} // namespace

XoRIPWindow::XoRIPWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RIP"));
    setModal(true);
    // CustomizeWindowHint switches off the default title bar hints, so only those listed here are
    // requested; a close button is not among them.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    const bool batch = XoExportBatch();
    if (batch) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    if (!batch) {
        setWindowIcon(XoRender20Pixmap());
    } else {
        // The icon follows the title bar height of the style, with 23 pixels as the fallback when
        // the metric leaves nothing positive.
        const int side = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) - 3;
        const QImage vm = XoVmPixmap().toImage();
        setWindowIcon(QPixmap::fromImage(
            vm.scaled(side > 0 ? side : 23, side > 0 ? side : 23, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    setWindowTitle(QStringLiteral("Velmira") + tr(" - Exporting..."));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* textBox = new QFrame(this);
    textBox->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    textBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    textBox->setAutoFillBackground(true);
    QPalette boxPal = textBox->palette();
    const QColor boxColour(180, 180, 190);
    boxPal.setColor(QPalette::Window, boxColour);
    textBox->setPalette(boxPal);
    auto* textLayout = new QVBoxLayout(textBox);
    textLayout->setContentsMargins(2, 2, 2, 2);
    textLayout->setSpacing(0);
    static const char* const names[6] = {"label1", "label2", "label3", "label4", "label5", "label6"};
    for (int i = 0; i < 6; ++i) {
        labels_[i] = makeLine(textBox, names[i]);
        textLayout->addWidget(labels_[i]);
    }
    // The named members are aliases of the array entries; applyRefresh writes through the array,
    // so both must keep pointing to the same labels.
    label1 = labels_[0];
    label2 = labels_[1];
    label3 = labels_[2];
    label4 = labels_[3];
    label5 = labels_[4];
    label6 = labels_[5];
    label6->setAutoFillBackground(true);
    QPalette p6 = label6->palette();
    p6.setColor(QPalette::Window, boxColour.lighter(120));
    label6->setPalette(p6);
    layout->addWidget(textBox);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setAlignment(Qt::AlignCenter);
    // applyRefresh scales by totalSteps too, so a later change of totalSteps needs a new range
    // here as well.
    progressBar->setRange(0, totalSteps);
    progressBar->setValue(0);
    layout->addWidget(progressBar);

    auto* check = new QCheckBox(tr("Show exporting &frame"), this);
    check->setObjectName(QStringLiteral("showExpFrame"));
    check->setChecked(showExportedFrame != 0);
    layout->addWidget(check);

    imageFrame = new QFrame(this);
    imageFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    imageFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    imageFrame->setAutoFillBackground(true);
    QPalette framePal = imageFrame->palette();
    framePal.setColor(QPalette::Window, QColor(160, 160, 160));
    imageFrame->setPalette(framePal);
    auto* frameLayout = new QVBoxLayout(imageFrame);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    imageArea = new RIPImageArea(imageFrame);
    imageArea->setPalette(framePal);
    frameLayout->addWidget(imageArea);
    layout->addWidget(imageFrame);

    auto* bubox = new QHBoxLayout;
    bubox->setObjectName(QStringLiteral("bubox"));
    bubox->setSpacing(8);
    bubox->addStretch();
    buttonStop = new QPushButton(tr("&Stop"), this);
    buttonStop->setObjectName(QStringLiteral("buttonStop"));
    buttonStop->setFixedWidth(96);
    bubox->addWidget(buttonStop);
    bubox->addStretch();
    layout->addLayout(bubox);

    connect(buttonStop, &QPushButton::clicked, this, &XoRIPWindow::stoprender);
    connect(check, &QCheckBox::toggled, this, &XoRIPWindow::showhideframe);

    // The box was checked before its signal was connected, so showhideframe has not run and the
    // starting layout is set by hand.
    if (check->isChecked()) {
        resize(520, 400);
    } else {
        imageFrame->hide();
        resize(520, 200);
    }
}

// Only stores the text and marks the line; the label changes in applyRefresh. Lines outside 0 to 5
// are ignored, null becomes an empty text, and anything beyond 255 bytes is cut off. The bytes are
// later decoded as local 8-bit text.
void XoRIPWindow::updateText(const char* text, int line)
{
    if (line < 0 || line > 5) return;
    std::snprintf(lineText[line], sizeof lineText[line], "%s", text ? text : "");
    lineChanged[line] = 1;
}

void XoRIPWindow::updateTemperature(double fraction)
{
    // The fraction never goes back, and a NaN is ignored because the comparison fails. There is no
    // upper limit here.
    if (fraction > temperature) temperature = fraction;
}

QByteArray XoRIPWindow::timesLine(double elapsed, double remaining)
{
    auto plural = [](int n) { return n == 1 ? "" : "s"; };
    // Shows the two largest units only: 1 h 2 min 5 s reads "1 hour 2 minutes", 1 min 5 s reads "1
    // minute 05 sec". Below a minute the elapsed form puts a space in place of the plural s, so
    // the text after it does not shift between 1 and 2 seconds.
    auto form = [&](double t, bool remainingForm) {
        int h = 0, m = 0, s = 0, f = 0;
        XoTimeText::timeSmpte(t, 25.0, &h, &m, &s, &f);
        char buf[96];
        if (h)
            std::snprintf(buf, sizeof buf, "%d hour%s %d minute%s", h, plural(h), m, plural(m));
        else if (m)
            std::snprintf(buf, sizeof buf, "%d minute%s %.2d sec", m, plural(m), s);
        else if (remainingForm)
            std::snprintf(buf, sizeof buf, "%d second%s", s, plural(s));
        else
            std::snprintf(buf, sizeof buf, "%d second%c", s, s == 1 ? ' ' : 's');
        return QByteArray(buf);
    };
    QByteArray line = "Time elapsed: " + form(elapsed, false);
    // No finite estimate (nothing reported done yet) shows like no estimate.
    if (remaining != 0.0 && std::isfinite(remaining)) line += ",  remaining: " + form(remaining, true);
    return line;
}

// Adds the time since the previous call, so it has to be called regularly while the export runs.
// The first call finds no running clock and adds nothing.
void XoRIPWindow::updateRETimes()
{
    // In nanoseconds: frames that take less than a millisecond each would add nothing in whole
    // milliseconds.
    const double dt = reClock.isValid() ? double(reClock.nsecsElapsed()) / 1e9 : 0.0;
    reClock.start();
    elapsedTime += dt;
    // The estimate is renewed on every fifth call and kept in between. With 30 s elapsed and a
    // fraction of 0.25 it is 30 * 0.75 / 0.25 = 90 s.
    if (++estimateCounter >= 5) {
        estimateCounter = 0;
        // Nothing done yet gives no estimate (the quotient has no finite value).
        remainingTime = temperature > 0 ? elapsedTime * (1.0 - temperature) / temperature : 0.0;
    }
    updateText(timesLine(elapsedTime, remainingTime).constData(), 5);
}

// Refuses only when the window is visible and the last picture is younger than the pace; a hidden
// window takes each one.
bool XoRIPWindow::wantsImage() const { return !(isVisible() && pictured_.isValid() && pictured_.elapsed() < pace()); }

// A picture that follows the last shown one within the pace is not copied: nobody could see it.
void XoRIPWindow::updateImage(TwVideoOne* frame, double aspect)
{
    // Null gets past the pace check because it clears the area. Clearing restarts the clock too,
    // so a picture arriving right after it can be skipped.
    if (frame && !wantsImage()) return;
    imageArea->setPicture(frame, aspect);
    pictured_.start();
}

void XoRIPWindow::updateImage(t_XoPic* pic, double aspect)
{
    if (pic && !wantsImage()) return;
    imageArea->setPicture(pic, aspect);
    pictured_.start();
}

int XoRIPWindow::pace() const { return XoExportBatch() ? kBatchPaceMs : kPaceMs; }

// The event queue takes ownership of the event. Posting returns at once, and customEvent runs
// later in the window's own thread.
void XoRIPWindow::postRefresh() { QApplication::postEvent(this, new VmCustomEvent(VM_EV_RENDER_REFRESH)); }

void XoRIPWindow::stoprender() { stopRequested = 1; }

void XoRIPWindow::showhideframe(bool on)
{
    if (on) {
        resize(width(), height() + imageFrame->height());
        imageFrame->show();
        showExportedFrame = 1;
    } else {
        // The height is read before hiding so that the window shrinks by just the space the frame
        // took. The global keeps the choice for the next window built in this run.
        const int h = imageFrame->height();
        imageFrame->hide();
        resize(width(), height() - h);
        showExportedFrame = 0;
    }
}

void XoRIPWindow::closeEvent(QCloseEvent* e)
{
    stoprender();
    // Ignoring the event keeps the window open until other code hides or destroys it.
    e->ignore();
}

void XoRIPWindow::customEvent(QEvent* e)
{
    if (VmCustomEvent::codeOf(e) != VM_EV_RENDER_REFRESH) return;
    // A shown window repaints at most once a pace; a refresh within it waits for the pace's end.
    if (isVisible() && refreshed_.isValid() && refreshed_.elapsed() < pace()) {
        if (!pending_) {
            pending_ = new QTimer(this);
            pending_->setSingleShot(true);
            connect(pending_, &QTimer::timeout, this, &XoRIPWindow::flushRefresh);
        }
        // A timer already running keeps its deadline, so several refreshes merge into one. With a
        // pace of 40 ms and a refresh at 0, events at 10 and 25 ms lead to one update at about 40
        // ms, showing the texts stored last.
        if (!pending_->isActive()) pending_->start(int(pace() - refreshed_.elapsed()));
        return;
    }
    applyRefresh();
}

void XoRIPWindow::flushRefresh()
{
    if (pending_ && pending_->isActive()) pending_->stop();
    applyRefresh();
}

void XoRIPWindow::hideEvent(QHideEvent* e)
{
    // The texts of the end of the run stay in the labels.
    if (pending_ && pending_->isActive()) flushRefresh();
    // Without this, the first refresh and picture after the window is shown again could be held to
    // the pace of its previous run. It comes after the flush, which starts refreshed_ again.
    pictured_.invalidate();
    refreshed_.invalidate();
    QDialog::hideEvent(e);
}

void XoRIPWindow::applyRefresh()
{
    refreshed_.start();
    for (int i = 0; i < 6; ++i)
        if (lineChanged[i]) labels_[i]->setText(QString::fromLocal8Bit(lineText[i]));
    // The small addend keeps rounding from losing a step: 100 * 0.29 comes out just below 29 in
    // binary and would be cut to 28.
    progressBar->setValue(int(totalSteps * temperature + 0.001));
    imageArea->update();
    std::memset(lineChanged, 0, sizeof lineChanged);
}
