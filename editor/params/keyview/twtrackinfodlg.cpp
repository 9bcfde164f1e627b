/*
 * Assembles the key view, time scale, row names and scroll bar into one window and keeps them on
 * the same stretch of time. The key view holds the segment and its limits; the scale is given the
 * same segment, and the scroll bar is derived from it in RefreshScroll. Time picked in the key
 * view or the scale leaves through TimeChange, and a time set from outside enters through SetTime.
 * An open key info dialog is kept up to date with the timeline and the time as well.
 */
#include "twtrackinfodlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "twgeo.h"
#include "twparamctrl.h"
#include "xokeyinfo.h"
#include "xotcbdisplay.h"
#include "xotimescale.h"
#include "xotrackinfokeys.h"

namespace {

// Set by oneCreate and cleared by the destructor, so it does not dangle when a Qt parent deletes
// the window.
TwTrackInfoDlg* TwTrackInfoDlgOne = nullptr;

// The scroll bar counts steps of 1/25 s.
int steps(double seconds) { return int(std::clamp(std::trunc(seconds * 25 + 0.00001), -2147483647.0, 2147483647.0)); }

QString trackName(int index)
{
    const TwAnitrack* a = TwAnitrack::byindex(index);
    return a ? a->name : QString();
}

} // namespace

// ------------------------------------------------------------------ row names

XoTrackInfoTNames::XoTrackInfoTNames(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("XoTrackInfoTNames"));
    // Must be set before the size hint is asked for below, as the hint multiplies by it.
    rowHeight = std::max(1, fontMetrics().height());
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // A fixed minimum, taken from the tracks known at construction.
    setMinimumSize(minimumSizeHint());
}

QSize XoTrackInfoTNames::minimumSizeHint() const
{
    const int N = std::max(0, TwAnitrack::cnt);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    // The heading is measured in bold, as it is painted, since bold text can be wider than the
    // names in the normal font.
    int w = QFontMetrics(bold).horizontalAdvance(tr("All Keys"));
    for (int i = 0; i < N; ++i) w = std::max(w, fontMetrics().horizontalAdvance(trackName(i)));
    return {w + 8, (N + 1) * rowHeight + 3};
}

void XoTrackInfoTNames::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(Qt::black);
    const int N = std::max(0, TwAnitrack::cnt);
    // Row 0 is the heading, so track i - 1 stands in row i. The baseline is one pixel above the
    // row's lower end: with a row height of 16, at 15 for the heading and 31 for the first track.
    for (int i = 0; i <= N; ++i) {
        QFont f = font();
        if (i == 0) {
            p.fillRect(0, 1, width(), rowHeight, palette().brush(QPalette::Window));
            f.setWeight(QFont::Bold);
        } else {
            f.setWeight(QFont::Normal);
        }
        p.setFont(f);
        p.drawText(4, (i + 1) * rowHeight - 1, i == 0 ? tr("All Keys") : trackName(i - 1));
    }
}

void XoTrackInfoTNames::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) emit RightClick();
}

// ------------------------------------------------------------------ window

void TwTrackInfoDlg::oneCreate(QWidget* parent, VmTimeline* timeline)
{
    // A further call changes nothing, not even the timeline; SetTimeline is the way to switch an
    // existing window.
    if (!TwTrackInfoDlgOne) TwTrackInfoDlgOne = new TwTrackInfoDlg(parent, timeline);
}

// Null before oneCreate, after deletion and while the application shuts down, so callers have to
// test the result.
TwTrackInfoDlg* TwTrackInfoDlg::one() { return QApplication::closingDown() ? nullptr : TwTrackInfoDlgOne; }

void TwTrackInfoDlg::oneDelete() { delete TwTrackInfoDlgOne; }

TwTrackInfoDlg::TwTrackInfoDlg(QWidget* parent, VmTimeline* timeline) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TwTrackInfoDlg"));
    // CustomizeWindowHint turns off the default decorations, leaving the title, system menu and
    // close button named here.
    if (!parent)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Geometry animation"));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("TwTrackInfoCentral"));
    setCentralWidget(central);

    keys = new XoTrackInfoKeys(central, timeline);
    keys->setFixedHeight(keys->MinSize().height());
    keys->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(keys, &XoTrackInfoKeys::TimeLimitsChange, this, &TwTrackInfoDlg::TimeLimitsChange);
    connect(keys, &XoTrackInfoKeys::RightClick, this, &TwTrackInfoDlg::Menu);
    connect(keys, &XoTrackInfoKeys::TimeChange, this, &TwTrackInfoDlg::TimeWasChanged);

    scale = new XoTimeScale(central);
    connect(scale, &XoTimeScale::TimeChanged, this, &TwTrackInfoDlg::TimeWasChanged);

    names = new XoTrackInfoTNames(central);
    names->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(names, &XoTrackInfoTNames::RightClick, this, &TwTrackInfoDlg::Menu);

    scroll = new QScrollBar(Qt::Horizontal, central);
    scroll->setObjectName(QStringLiteral("XoTrackInfoSlider"));
    connect(scroll, &QScrollBar::valueChanged, this, &TwTrackInfoDlg::Scrolling);

    grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(scale, 0, 1);
    grid->addWidget(names, 1, 0, Qt::AlignTop);
    grid->addWidget(keys, 1, 1, Qt::AlignTop);
    grid->addWidget(scroll, 2, 1);
    // The empty row 3 takes the spare height, so the rows above stay together at the top.
    grid->setRowStretch(3, 1);
    // Needs both the key view and the scroll bar, so it comes after they are built.
    RefreshScroll();
}

TwTrackInfoDlg::~TwTrackInfoDlg()
{
    // The dialog keeps a pointer to a key view. It goes first, while this window's child widgets,
    // which Qt deletes after this body, still exist.
    XoKeyinfoDlg::oneDelete();
    // The constructor is public, so a window other than the shared one may be ending here and must
    // not clear the pointer.
    if (TwTrackInfoDlgOne == this) TwTrackInfoDlgOne = nullptr;
}

void TwTrackInfoDlg::SetTimeline(VmTimeline* timeline)
{
    keys->SetTimeline(timeline);
    if (XoKeyinfoDlg* d = XoKeyinfoDlg::one()) {
        d->panel->timeline = timeline;
        // ScanValues reads the panel's timeline, so the assignment has to come before it. The
        // preview is repainted explicitly because a scan asks for that only under certain
        // conditions.
        d->panel->ScanValues();
        d->panel->preview->update();
    }
}

// Emits no TimeChange itself; it passes the time down to the parts and remembers it.
void TwTrackInfoDlg::SetTime(double t)
{
    keys->SetTime(t);
    scale->SetTime(t);
    curTime = t;
    if (XoKeyinfoDlg* d = XoKeyinfoDlg::one()) {
        d->panel->time = t;
        d->panel->ScanValues();
        d->panel->preview->update();
    }
}

void TwTrackInfoDlg::Refresh() { keys->Refresh(); }

void TwTrackInfoDlg::RefreshScroll()
{
    const double S = keys->segStart, E = keys->segEnd, L = E - S;
    // The bar shows the segment; its own signal would move the segment onto its steps.
    const QSignalBlocker block(scroll);
    // The bar's value is the start of the segment, so its range ends one segment length before the
    // upper limit. With limits 0 to 10 s and a segment 2 to 6 s, the range is 0 to 150, the page
    // 100 and the value 50.
    scroll->setRange(steps(keys->limitLow), steps(keys->limitHigh - L));
    scroll->setPageStep(steps(L));
    scroll->setValue(steps(S));
}

void TwTrackInfoDlg::TimeLimitsChange(double f, double t)
{
    keys->SetSegment(f, t);
    scale->SetSegment(f, t);
    RefreshScroll();
}

// Like TimeLimitsChange, but the scroll bar keeps its range and position until RefreshScroll runs.
void TwTrackInfoDlg::TimeVLimitsChange(double f, double t)
{
    keys->SetSegment(f, t);
    scale->SetSegment(f, t);
}

// Moves the segment to the bar's position, keeping its length L and staying inside the limits.
// With limits 0 to 10 s and L = 4, v = 50 gives 2 to 6; v = 160 would give 6.4 to 10.4 and is held
// at 6 to 10. The bar is not refreshed, as it is the source of the move.
void TwTrackInfoDlg::Scrolling(int v)
{
    const double s = v / 25.0;
    const double L = keys->segEnd - keys->segStart;
    const double lo = keys->limitLow, hi = keys->limitHigh;
    double f, t;
    // Tested first, because a segment as long as the limits or longer could not be fitted by the
    // cases below.
    if (L >= hi - lo) {
        f = lo;
        t = hi;
    } else if (s < lo) {
        f = lo;
        t = lo + L;
    } else if (s + L > hi) {
        f = hi - L;
        t = hi;
    } else {
        f = s;
        t = s + L;
    }
    keys->SetSegment(f, t);
    scale->SetSegment(f, t);
}

QMenu* TwTrackInfoDlg::buildMenu()
{
    // Entries with ids, run after the menu has closed (as the key view's menu).
    auto* m = new QMenu(this);
    // The number in the action's data is what Menu compares after the run; text and order can
    // change without touching it. The caller deletes the menu.
    m->addAction(tr("Delete selected keys"))->setData(2);
    m->addSeparator();
    m->addAction(tr("Key info"))->setData(1);
    m->addSeparator();
    QAction* snap = m->addAction(tr("Snap"));
    snap->setData(3);
    snap->setCheckable(true);
    snap->setChecked(keys->snapOn != 0);
    return m;
}

void TwTrackInfoDlg::Menu()
{
    QMenu* m = buildMenu();
    const QPointer<TwTrackInfoDlg> self(this);
    QAction* a = TwRunParamMenu(m, QCursor::pos());
    // Read before the menu is deleted, since the actions belong to it. A menu closed without a
    // choice gives 0, which matches no entry.
    const int id = a ? a->data().toInt() : 0;
    delete m;
    if (!self) return;
    if (id == 1) keys->KeyInfo();
    if (id == 2) keys->DeleteKeys();
    if (id == 3) keys->SnapInvert();
}

void TwTrackInfoDlg::TimeWasChanged(double t) { emit TimeChange(t); }

void TwTrackInfoDlg::rightPartSetWidth(int w, int slider_w)
{
    rightWidth = w;
    sliderWidth = slider_w;
    // Only the key view's width is applied here; the slider width is just stored.
    keys->setFixedWidth(w);
}

void TwTrackInfoDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) Menu();
}

void TwTrackInfoDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) {
        keys->DeleteKeys();
        return;
    }
    // sendEvent delivers at once and does not take ownership, so the event of this call can be
    // passed on as it is.
    if (QObject* p = parent()) QApplication::sendEvent(p, e);
}

void TwTrackInfoDlg::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps Qt from closing the window; hiding it instead leaves its segment,
    // time and connections ready for the next show.
    e->ignore();
    hide();
}
