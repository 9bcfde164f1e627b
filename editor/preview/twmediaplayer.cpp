/*
 * Hosts one trim control in a window of its own and keeps the title, frame rate and marks in step
 * with it. Media enters through setMedia, and changes in the control come back as signals that
 * setMarks passes on as marksSet. Keys are forwarded to the control, and playback stops when focus
 * leaves the window. A single shared instance is made by oneCreate and reached through one.
 */
#include "twmediaplayer.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QStyle>

#include "twmedia.h"
#include "twstorydlg.h"
#include "twtrimctrl.h"
#include "twtrimpics.h"
#include "xopaths.h"
#include "xotrimbar.h"
#if VM_HAVE_EFFECTS_WINDOW
#include "twparamdlg.h"
#endif

// Cleared by the destructor as well as by oneDelete, so it does not dangle when a parent deletes
// the window.
TwMediaPlayer* TwMediaPlayerOne = nullptr;
int (*TwMediaPlayerHelp)(QWidget* parent, const char* file, const char* topic) = nullptr;

// Once the shared player exists, further calls do nothing and their arguments are ignored.
void TwMediaPlayer::oneCreate(QWidget* parent, bool* processFields)
{
    if (!TwMediaPlayerOne) TwMediaPlayerOne = new TwMediaPlayer(parent, processFields);
}

// Gives null while the application shuts down, even if the player still exists, so callers must
// test the result.
TwMediaPlayer* TwMediaPlayer::one() { return QApplication::closingDown() ? nullptr : TwMediaPlayerOne; }

void TwMediaPlayer::oneDelete()
{
    delete TwMediaPlayerOne;
    TwMediaPlayerOne = nullptr;
}

TwMediaPlayer::TwMediaPlayer(QWidget* parent, bool* processFields)
    : QMainWindow(parent, parent ? Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint : Qt::Dialog)
{
    setObjectName(QStringLiteral("TwMediaPlayer"));
    setWindowTitle(tr("Media Player"));
    const int side = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) - 3);
    setWindowIcon(QPixmap(XpmWMPlayer).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    trim_ = new TwTrimCtrl(this, processFields, true);
    followTimeline();
    setCentralWidget(trim_);
    connect(trim_, &TwTrimCtrl::mediaChanged, this, &TwMediaPlayer::setMarks);
    connect(trim_, &TwTrimCtrl::mediaClosed, this, &TwMediaPlayer::mediaWasClosed);
    // Focus events go to the control and not to this window, so eventFilter has to watch them
    // there.
    trim_->installEventFilter(this);
#if VM_HAVE_EFFECTS_WINDOW
    if (TwParamDlg* fx = TwParamDlg::one()) {
        connect(this, &TwMediaPlayer::marksSet, fx, &TwParamDlg::mediaHasTrimmed);
        connect(fx, &TwParamDlg::clipMediaSetToPlayer, this, &TwMediaPlayer::setMedia);
    }
#endif
}

TwMediaPlayer::~TwMediaPlayer()
{
    // The control's last mediaChanged comes while it goes: nobody hears it from here on.
    disconnect(trim_, nullptr, this, nullptr);
    if (TwMediaPlayerOne == this) TwMediaPlayerOne = nullptr;
}

void TwMediaPlayer::followTimeline()
{
    // Without a current story window the control keeps the rate it had.
    if (TwStoryDlg* story = TwStoryDlg::one(); story && story->currentWindow()) trim_->setFrameRate(story->timebase());
}

void TwMediaPlayer::lookUpdate() {}

// Sends a null media when the control is closed, which tells listeners that there are no marks to
// apply.
void TwMediaPlayer::setMarks() { emit marksSet(trim_->cookie(), trim_->isOpen() ? trim_->media() : nullptr, false); }

void TwMediaPlayer::setTimestyle(XoTimeStyle ts)
{
    XoTrimBar* bar = trim_->trimBar();
    bar->setTimestyle(ts);
    // The position and the in and out marks are handed back unchanged, after the new style is in
    // place.
    bar->setTime(bar->seekBar()->current, false);
    bar->setIO(bar->seekBar()->in, bar->seekBar()->out);
}

void TwMediaPlayer::setMedia(void* owner, TwMedia* media)
{
    // 1.
    if (trim_->isOpen()) {
        // The old media is closed and announced first, while the control still has the old cookie
        // to send along.
        trim_->mediaClose();
        emit trim_->mediaChanged();
    }
    // 2.
    followTimeline();
    // 3, 4, 5.
    const int ok = trim_->setMedia(owner, media);
    char name[XO_PATH_SIZE] = "";
    if (ok && media && media->fname[0]) TwMediaGetSet(media, 0, 0, "fname.fext", name, nullptr, nullptr);
    if (!ok || !media || !media->fname[0])
        setWindowTitle(tr("Media Player"));
    else
        setWindowTitle(tr("Media Player") + QStringLiteral(": '") + QString::fromLocal8Bit(name) + QStringLiteral("'"));
}

void TwMediaPlayer::mediaWasClosed() { setWindowTitle(tr("Media Player")); }

void TwMediaPlayer::keyPressEvent(QKeyEvent* e)
{
    trim_->keyPressEvent(e);
    // The control sees the key first; F1 opens help only if the control left the event unaccepted.
    if (!e->isAccepted() && e->key() == Qt::Key_F1) {
        e->accept();
        if (TwMediaPlayerHelp) TwMediaPlayerHelp(this, nullptr, "media_player");
    }
}

void TwMediaPlayer::keyReleaseEvent(QKeyEvent* e) { trim_->keyReleaseEvent(e); }

void TwMediaPlayer::focusOutEvent(QFocusEvent* e)
{
    QMainWindow::focusOutEvent(e);
    trim_->mediaStop();
}

bool TwMediaPlayer::eventFilter(QObject* watched, QEvent* e)
{
    // Focus that moves to a popup, to this window or to a widget inside it lets playback go on.
    // The event is not consumed here; it goes on to the base class.
    if (watched == trim_ && e->type() == QEvent::FocusOut && trim_->playMode()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        QWidget* next = QApplication::focusWidget();
        // Another application or window took the focus, or a widget outside this window did.
        if (reason == Qt::ActiveWindowFocusReason ||
            (reason != Qt::PopupFocusReason && (!next || (next != this && !isAncestorOf(next)))))
            trim_->mediaStop();
    }
    return QMainWindow::eventFilter(watched, e);
}
