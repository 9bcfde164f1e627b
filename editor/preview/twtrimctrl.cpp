/*
 * Shows one media at a time and keeps its position (t1) and marks (t0, t2) in media_. Steps, jumps
 * and bar drags go through mediaSetTime or mediaSetIO, which set the trim bar first and copy its
 * values back into the record. requestFrame then hands the time to the shared video thread, whose
 * event makes the picture area repaint. The picture and the open handles are shared with that
 * thread under the image area's lock, so mediaClose takes the thread off the control before it
 * frees them. A set format_ is what marks the control as open.
 */
#include "twtrimctrl.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>
#include <QWheelEvent>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "iformat.h"
#include "natreplay.h"
#include "twdndplace.h"
#include "twimagearea.h"
#include "twmedia.h"
#include "twmodifiers.h"
#include "twtoolbutton.h"
#include "twtrimpics.h"
#include "vmevents.h"
#include "vmpreviewpics.h"
#include "xopaths.h"
#include "xopic.h"
#include "xostylebuttons.h"
#include "xotrimbar.h"

namespace {

using OpenFn = void* (*)(t_XoHostInfo*, t_TwMedia*);
using CloseFn = void (*)(t_XoHostInfo*, void*);

// Bits tested in the result of TwModifierState.
constexpr int kShift = 0x100;
constexpr int kControl = 0x200;

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

struct ButtonRow {
    // Becomes the object name, by which button() finds the widget again.
    const char* name;
    const char* const* picture;
    int kind; // 0 push, 1 toggle, 2 push with auto-repeat
    int stretch;
    // Only marked for translation here; the constructor translates it with tr.
    const char* tip;
};

// The order is the left-to-right order in the row. A renamed entry must also be renamed in every
// button() call, because the lookup goes by string.
const ButtonRow kButtons[] = {
    {"tbb_markall", XpmMarkAll, 0, 1, QT_TRANSLATE_NOOP("TwTrimCtrl", "Mark IN-OUT all (U)")},
    {"tbb_inpoint", XpmInpoint, 0, 1, QT_TRANSLATE_NOOP("TwTrimCtrl", "Set IN-point (I)\nGoto IN-point (Shift+I)")},
    {"tbb_outpoint", XpmOutpoint, 0, 1, QT_TRANSLATE_NOOP("TwTrimCtrl", "Set OUT-point (O)\nGoto OUT-point (Shift+O)")},
    {"tbb_playio", XpmPlayIO, 1, 1, QT_TRANSLATE_NOOP("TwTrimCtrl", "Play IN-OUT segment (P)")},
    {"tbb_play", XpmPlay, 1, 2, QT_TRANSLATE_NOOP("TwTrimCtrl", "Playback (Space)")},
    {"tbb_back", XpmBack, 2, 1,
     QT_TRANSLATE_NOOP("TwTrimCtrl", "Frame step backward (Left arrow)\n10 frames backward (Shift+Left arrow)")},
    {"tbb_next", XpmNext, 2, 1,
     QT_TRANSLATE_NOOP("TwTrimCtrl", "Frame step forward (Right arrow)\n10 frames forward (Shift+Right arrow)")},
    {"tbb_loop", XpmLoop, 1, 1, QT_TRANSLATE_NOOP("TwTrimCtrl", "Toggle loop on/off")},
};

} // namespace

// Builds the widgets from top to bottom and leaves the control closed: the bar and the row stay
// disabled until setMedia succeeds.
TwTrimCtrl::TwTrimCtrl(QWidget* parent, bool* processFields, bool offerClose)
    : QFrame(parent), processFields_(processFields), offerClose_(offerClose)
{
    setObjectName(QStringLiteral("TwTrimCtrl"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setContentsMargins(16, 16, 16, 16);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(320);
    TwMediaInit(&media_);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);

    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("mediainfo"));
    info_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    info_->setIndent(4);
    info_->setFocusPolicy(Qt::StrongFocus);
    // A click on the text gives the focus to the control, so its keys go on working.
    info_->setFocusProxy(this);
    info_->setTextFormat(Qt::RichText);
    QFont f(QStringLiteral("Helvetica"));
    f.setPointSize(8);
    info_->setFont(f);
    box->addWidget(info_);

    place_ = new TwDNDPlace(this, &media_);
    QPalette pal = place_->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    place_->setPalette(pal);
    place_->setAutoFillBackground(true);
    place_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    box->addWidget(place_);

    bar_ = new XoTrimBar(this);
    connect(bar_, &XoTrimBar::currentTimeChanged, this, &TwTrimCtrl::mediaSetTime);
    connect(bar_, &XoTrimBar::ioSegmentChanged, this, &TwTrimCtrl::mediaSetIO);
    box->addWidget(bar_);

    row_ = new QFrame(this);
    row_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_->setFixedHeight(24);
    VmSetToolRowBackground(row_, 24);
    auto* rowBox = new QHBoxLayout(row_);
    rowBox->setContentsMargins(1, 1, 1, 1);
    for (const ButtonRow& b : kButtons) {
        auto* tb = new TwToolButton(row_, b.name);
        tb->setIcon(QPixmap(b.picture));
        tb->setCheckable(b.kind == 1);
        tb->setAutoRepeat(b.kind == 2);
        tb->setToolTip(tr(b.tip));
        rowBox->addWidget(tb, b.stretch);
    }
    connect(button("tbb_markall"), &QToolButton::clicked, this, &TwTrimCtrl::mediaMarkall);
    connect(button("tbb_inpoint"), &QToolButton::clicked, this, &TwTrimCtrl::mediaSetin);
    connect(button("tbb_outpoint"), &QToolButton::clicked, this, &TwTrimCtrl::mediaSetout);
    connect(button("tbb_playio"), &QToolButton::clicked, this, &TwTrimCtrl::mediaPlayIO);
    connect(button("tbb_play"), &QToolButton::clicked, this, &TwTrimCtrl::mediaPlay);
    connect(button("tbb_back"), &QToolButton::clicked, this, &TwTrimCtrl::mediaBack);
    connect(button("tbb_next"), &QToolButton::clicked, this, &TwTrimCtrl::mediaNext);
    // Connected to toggled, not clicked, so loop_ also follows a setChecked made in code.
    connect(button("tbb_loop"), &QToolButton::toggled, this, &TwTrimCtrl::mediaLoop);
    fieldButton_ = new XoFieldStyleButton(row_, 0xffff);
    connect(fieldButton_, &XoFieldStyleButton::fieldstyleChanged, this, &TwTrimCtrl::setFieldstyle);
    rowBox->addWidget(fieldButton_, 1);
    box->addWidget(row_);

    VmAudioReplay();
    // One thread serves all controls; the first control to find none starts it.
    if (!PBthread) {
        PBthread = new TwTrimCtrlVPlaybackThread;
        PBthread->start();
    }

    bar_->setRange(0, 0);
    bar_->setIO(0, 0);
    bar_->setTime(0, false);
    bar_->setEnabled(false);
    row_->setEnabled(false);
}

// mediaClose returns early when nothing is open, yet a closed control may have become the thread's
// target by taking the focus. The thread therefore has to forget it here as well.
TwTrimCtrl::~TwTrimCtrl()
{
    mediaClose();
    emit mediaChanged();
    if (PBthread) PBthread->forget(this);
}

// Gives null for a name that is not in kButtons. The callers use the result unchecked, so they may
// only pass names from that table.
TwToolButton* TwTrimCtrl::button(const char* name) const
{
    return row_->findChild<TwToolButton*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// ---- opening and closing ----

int TwTrimCtrl::setMedia(void* cookie, t_TwMedia* media)
{
    // 1.
    mediaClose();
    // Counted here too, since mediaClose leaves the number alone when nothing was open.
    ++generation_;
    if (media)
        TwMediaCopy(&media_, media);
    else
        TwMediaInit(&media_);
    // 2.
    relative_ = startsWith(media_.fname, "<hostdir>") || startsWith(media_.fname, "<homedir>") ? 1 : 0;
    char expanded[XO_PATH_SIZE];
    if (pathTranslate(media_.fname, expanded)) std::memcpy(media_.fname, expanded, sizeof media_.fname);
    // 3.
    char full[XO_PATH_SIZE] = "";
    // Asks for the complete file name; an empty answer ends the opening. On each return of 0
    // format_ is still null, while media_ already holds the new copy.
    TwMediaGetSet(&media_, 0, 0, "fullfname", full, nullptr, nullptr);
    if (!full[0]) return 0;
    // Names that begin with twnbtp: are not looked up in the file system; any other must exist and
    // be readable.
    if (!startsWith(full, "twnbtp:") && (::access(full, F_OK) != 0 || ::access(full, R_OK) != 0)) return 0;
    // 4. A media that names its format keeps the marks it brought.
    TwPlugIFormat* fmt = nullptr;
    if (media_.flags && media_.format[0]) {
        fmt = TwMediaFormat(&media_);
        if (!fmt) fmt = TwPlugIFormat::findBySignature(media_.format);
        // Second try with the signature in reserved, which is terminated first because the text
        // could fill the whole array.
        if (!fmt && media_.reserved[0]) {
            media_.reserved[sizeof media_.reserved - 1] = 0;
            fmt = TwPlugIFormat::findBySignature(media_.reserved);
        }
    }
    if (!fmt) {
        fmt = TwPlugIFormat::findByMedia(nullptr, &media_, false);
        // The marks go around the whole media and the cursor to its start, even when no format is
        // found.
        media_.t0 = media_.t1 = media_.start;
        media_.t2 = media_.end;
        if (!fmt) return 0;
    }
    // 5.
    call_.hi()->renderFlags = 2;
    videoCall_.hi()->renderFlags = 2;
    format_ = fmt;
    // -1 stands for no such stream. When two slots have the same kind, the later one wins.
    video_ = audio_ = meta_ = geometry_ = -1;
    for (int i = 0; i < 4; ++i) {
        switch (media_.stream[i].kind) {
            case 1:
                video_ = i;
                break;
            case 2:
                audio_ = i;
                break;
            case 8:
                meta_ = i;
                break;
            case 4:
                geometry_ = i;
                break;
            default:
                break;
        }
    }
    // 6.
    bar_->setEnabled(true);
    row_->setEnabled(true);
    // 7.
    if (video_ >= 0) {
        // A record with digits and no time range gets the fallback rate as its timebase. This
        // comes before frameRate_ is read from the stream just below.
        if (media_.digits && media_.start == 0 && media_.end == 0) {
            double tb = fallbackRate_;
            TwMediaGetSet(&media_, unsigned(video_), 1, "timebase", nullptr, &tb, nullptr);
        }
        frameRate_ = media_.stream[video_].u.timebase;
    } else {
        frameRate_ = 0;
    }
    // Covers media without video and streams with a timebase of 0, so that later divisions by the
    // rate work.
    if (frameRate_ == 0) frameRate_ = fallbackRate_;
    // 8.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Tried even without a video stream; a handle that comes back then gets a picture of 240 x
    // 180.
    if (fmt->VideoOpen) videoHandle_ = reinterpret_cast<OpenFn>(fmt->VideoOpen)(videoCall_.hi(), &media_);
    if (videoHandle_) {
        const int w = video_ >= 0 ? int(media_.stream[video_].width) : 240;
        const int h = video_ >= 0 ? int(media_.stream[video_].height) : 180;
        // Sizes from the file: a picture the control could not hold stays absent.
        pic_ = w > 0 && h > 0 && w <= 16384 && h <= 16384 ? XoPicCreate(w, h, 32) : nullptr;
        if (pic_) {
            // The image is a view of pic_'s pixels, not a copy, so pic_ must outlive it. The video
            // call writes to the same buffer through output, and a frame it reads is in the image
            // at once.
            image_ = new QImage(reinterpret_cast<uchar*>(pic_->pix32), pic_->width, pic_->height, pic_->width * 4,
                                QImage::Format_RGB32);
            image_->fill(Qt::black);
            t_XoHostInfo* vh = videoCall_.hi();
            vh->output = pic_->pix32;
            vh->width = uint32_t(pic_->width);
            vh->height = uint32_t(pic_->height);
        }
        area_ = new TwImageArea(place_);
        {
            // The video thread works under this lock, so the pointer is changed only while holding
            // it.
            QMutexLocker lock(area_->imageLock());
            area_->image = image_;
        }
        resizeFrame();
        // A child made after its parent was shown stays hidden until it is shown itself.
        area_->show();
    }
    // 9.
    if (audio_ >= 0 && fmt->AudioOpen) audioHandle_ = reinterpret_cast<OpenFn>(fmt->AudioOpen)(call_.hi(), &media_);
    QApplication::restoreOverrideCursor();
    // 10.
    const char* const* icon =
        videoHandle_ ? (audioHandle_ ? XpmVAFile : XpmVideoFile) : (audioHandle_ ? XpmAudioFile : XpmMediaFile);
    place_->setPixmap(QPixmap(icon));
    // 11.
    enableTools(media_.start != media_.end);
    // 12.
    bar_->setTimebase(frameRate_);
    bar_->setRange(media_.start, media_.end);
    bar_->setIO(media_.t0, media_.t2);
    bar_->setTime(media_.t1, false);
    // 13.
    if (video_ >= 0) fieldButton_->SetFieldstyle(XoFieldStyle(media_.stream[video_].fields));
    fieldButton_->setEnabled(video_ >= 0);
    // 14.
    loop_ = button("tbb_loop")->isChecked();
    // 15.
    const double keep = media_.t1;
    // Forces the first frame. With t1 still at keep, mediaSetTime would see no change and return
    // without a request; -1 makes the difference large enough.
    media_.t1 = -1;
    mediaSetTime(keep);
    // 16.
    info_->setText(mediaInfo(&media_, 0));
    // The new text can change the label's height. Activating the layout now gives place_ its final
    // size before the picture is fitted into it.
    if (layout()) layout()->activate();
    resizeFrame();
    // 17.
    cookie_ = cookie;
    emit mediaOpened();
    return 1;
}

// Returns 1 in every case, also for a null out, which is left alone. The name is made relative
// only if the opened record began with one of the two directory marks.
int TwTrimCtrl::getMedia(t_TwMedia* out)
{
    if (!out) return 1;
    TwMediaCopy(out, &media_);
    if (relative_) pathMakeRelative(out->fname, 0);
    return 1;
}

// Does nothing when no media is open, so it can be called repeatedly. The record in media_ keeps
// its values; only handles, picture and format go.
void TwTrimCtrl::mediaClose()
{
    if (!format_) return;
    ++generation_;
    // 1.
    if (playMode_) mediaStop();
    // The thread is done with this control before anything of it goes.
    if (PBthread) PBthread->forget(this);
    {
        // Held through a pointer because there may be no area and then no lock. The block ends
        // before area_ is deleted, since the mutex belongs to area_ and must not be destroyed
        // while locked.
        std::unique_ptr<QMutexLocker<QRecursiveMutex>> lock;
        if (area_) lock = std::make_unique<QMutexLocker<QRecursiveMutex>>(area_->imageLock());
        // 2.
        if (videoHandle_ && format_->VideoClose)
            reinterpret_cast<CloseFn>(format_->VideoClose)(videoCall_.hi(), videoHandle_);
        if (audioHandle_ && format_->AudioClose)
            reinterpret_cast<CloseFn>(format_->AudioClose)(call_.hi(), audioHandle_);
        videoHandle_ = audioHandle_ = nullptr;
        // 3.
        if (area_) area_->image = nullptr;
        // The area lets go of the image first, then the image goes, and last the pixels it looks
        // at.
        delete image_;
        image_ = nullptr;
        XoPicDelete(pic_);
        pic_ = nullptr;
        videoCall_.hi()->output = nullptr;
        // Cleared after the two close calls, which are reached through it.
        format_ = nullptr;
    }
    // 4.
    delete area_;
    area_ = nullptr;
    // 5.
    setPlayButtons(false, false);
    bar_->setEnabled(false);
    row_->setEnabled(false);
    info_->setText(QString());
    emit mediaClosed();
}

// ---- time and marks ----

double TwTrimCtrl::barFrameDuration() const { return bar_->seekBar()->frameDuration; }
double TwTrimCtrl::barFrameRate() const { return bar_->seekBar()->timebase; }

// Turns the position into a file number of a numbered sequence. With files 10 to 19 over 0 to 5 s,
// t1 = 2.5 gives 10 + trunc(10 * 0.5) = 15. At t1 = 5 the sum is 20 and is held at 19.
void TwTrimCtrl::updateSequenceFrame()
{
    if (!media_.digits || media_.end <= media_.start) return;
    // Computed in double, so that the unsigned numbers cannot wrap.
    const double n = double(media_.sqto) - double(media_.sqfrom) + 1;
    double c = double(media_.sqfrom) + std::trunc(n * (media_.t1 - media_.start) / (media_.end - media_.start));
    if (c > double(media_.sqto)) c = media_.sqto;
    if (c < double(media_.sqfrom)) c = media_.sqfrom;
    media_.sqcurrent = uint32_t(c);
}

// Limits t to the span from the start to the beginning of the last frame, moves the bar and asks
// for the picture. A jump during playback stops it.
void TwTrimCtrl::mediaSetTime(double t)
{
    const double fr = frameRate_ > 0 ? frameRate_ : 25.0;
    // With end 10 and 25 fps this is 250 / 25 - 0.04 = 9.96. The small addend keeps a product such
    // as 249.9999999 from being cut to 249, which would lose a frame.
    const double last = std::trunc(media_.end * fr + 0.00001) / fr - 1 / fr;
    const double target = t < media_.start ? media_.start : (t > last ? last : t);
    if (std::fabs(target - media_.t1) < 0.00001) return;
    bar_->setTime(target, true);
    // Without an open media only the bar moves and media_.t1 stays.
    if (!format_) return;
    // mediaStop calls back into this method, but clears playMode_ first, so the recursion ends
    // there.
    if (playMode_) mediaStop();
    media_.t1 = bar_->seekBar()->current;
    updateSequenceFrame();
    setPlayButtons(false, false);
    requestFrame(media_.t1);
}

void TwTrimCtrl::requestFrame(double t)
{
    // Kept even when there is no picture to read, as with sound alone, because mediaStop returns
    // to this time.
    requested_ = t;
    call_.hi()->time = t;
    if (area_ && pic_ && PBthread) PBthread->request(this, t);
}

// The bar decides the final marks: callers set them there and then copy back what it holds.
void TwTrimCtrl::marksFromBar()
{
    media_.t0 = bar_->seekBar()->in;
    media_.t2 = bar_->seekBar()->out;
}

// During playback the report is put off; mediaStop sends one mediaChanged for all the changes made
// until then.
void TwTrimCtrl::marksSet()
{
    if (playMode_)
        marksChanged_ = true;
    else
        emit mediaChanged();
}

// With Shift it goes to IN instead of setting it.
void TwTrimCtrl::mediaSetin()
{
    if (TwModifierState() & kShift) {
        mediaSetTime(media_.t0);
        return;
    }
    const double c = bar_->seekBar()->current;
    const double in = media_.t0, out = media_.t2;
    if (c <= out - 0.00001) {
        bar_->setIO(c, out);
    } else {
        // The cursor is at or behind OUT, so the segment moves there with its length, cut at the
        // end. Marks 2 to 5 with the cursor at 8 in a media of 10 s become 8 to 10.
        const double len = out - in;
        bar_->setIO(c, c + len > media_.end ? media_.end : c + len);
    }
    marksFromBar();
    marksSet();
}

// OUT lies behind the last frame of the segment. At 25 fps a cursor at 4.00 sets OUT to 4.04, and
// going to OUT with Shift therefore lands one frame before it.
void TwTrimCtrl::mediaSetout()
{
    const double d = barFrameDuration();
    if (TwModifierState() & kShift) {
        mediaSetTime(media_.t2 - d);
        return;
    }
    const double n = bar_->seekBar()->current + d;
    const double in = media_.t0, out = media_.t2;
    if (in + 0.00001 <= n) {
        bar_->setIO(in, n);
    } else {
        // The new OUT is not behind IN, so the segment moves back with its length, cut at the
        // start. Marks 6 to 8 with n = 2 become 0 to 2.
        const double len = out - in;
        bar_->setIO(n - len < media_.start ? media_.start : n - len, n);
    }
    marksFromBar();
    marksSet();
}

void TwTrimCtrl::mediaSetIO(double fr, double to)
{
    // Unchanged marks neither stop playback nor send a signal.
    if (fr == media_.t0 && to == media_.t2) return;
    bar_->setIO(fr, to);
    marksFromBar();
    media_.t1 = bar_->seekBar()->current;
    if (format_) {
        updateSequenceFrame();
        setPlayButtons(false, false);
        mediaStop();
        mediaSetTime(media_.t1);
    }
    // With a media open, mediaStop has already cleared playMode_, so the change is reported at
    // once.
    marksSet();
}

void TwTrimCtrl::mediaMarkall() { mediaSetIO(media_.start, media_.end); }

// Moves both marks and the cursor by the same amount and keeps the segment's length. The offset is
// cut at the ends of the media: marks 1 to 4 in 0 to 10 with off = -2 move by -1, to 0 and 3.
void TwTrimCtrl::mediaShiftIO(double off)
{
    if (media_.t0 + off < media_.start) off = media_.start - media_.t0;
    if (media_.t2 + off > media_.end) off = media_.end - media_.t2;
    // Saved first, because mediaSetIO takes the cursor from the bar.
    const double pos = media_.t1;
    mediaSetIO(media_.t0 + off, media_.t2 + off);
    mediaSetTime(pos + off);
}

void TwTrimCtrl::mediaNext()
{
    const double d = barFrameDuration() * ((TwModifierState() & kShift) ? 10 : 1);
    mediaSetTime(media_.t1 + d);
}

void TwTrimCtrl::mediaBack()
{
    const double d = barFrameDuration() * ((TwModifierState() & kShift) ? 10 : 1);
    mediaSetTime(media_.t1 - d);
}

void TwTrimCtrl::mediaLoop(bool on) { loop_ = on; }

void TwTrimCtrl::setTimestyle(XoTimeStyle ts) { bar_->setTimestyle(ts); }

// Leaves frameRate_ as it is; setMedia uses the new value at the next opening.
void TwTrimCtrl::setTimebaseOrg(double tb) { fallbackRate_ = tb; }

void TwTrimCtrl::setFieldstyle(XoFieldStyle fs)
{
    if (video_ < 0 || media_.stream[video_].fields == uint32_t(fs)) return;
    {
        // The video thread reads the mode under the same lock.
        std::unique_ptr<QMutexLocker<QRecursiveMutex>> lock;
        // The lock ends with this block, before the frame is requested again.
        if (area_) lock = std::make_unique<QMutexLocker<QRecursiveMutex>>(area_->imageLock());
        media_.stream[video_].fields = uint32_t(fs);
    }
    const double keep = media_.t1;
    // The time is the same but the picture is not: -1 gets past the no-change check in
    // mediaSetTime and has the frame read in the new mode.
    media_.t1 = -1;
    mediaSetTime(keep);
    emit mediaChanged();
    info_->setText(mediaInfo(&media_, 0));
}

// ---- playback switches ----

void TwTrimCtrl::setPlayButtons(bool play, bool playio)
{
    // setChecked does not emit clicked, so this shows a state without starting playback.
    button("tbb_play")->setChecked(play);
    button("tbb_playio")->setChecked(playio);
}

void TwTrimCtrl::enableTools(bool on)
{
    // Off for a media whose start equals its end. The field style button is not in the list;
    // setMedia switches it by the presence of video.
    for (const char* n :
         {"tbb_play", "tbb_playio", "tbb_inpoint", "tbb_outpoint", "tbb_markall", "tbb_next", "tbb_back", "tbb_loop"})
        button(n)->setEnabled(on);
}

// Goes back to the last frame asked for, waits until the video thread has served it and then
// reports marks changed during playback.
void TwTrimCtrl::mediaStop()
{
    // Has to come first, or mediaSetTime below would call this method again.
    playMode_ = 0;
    setPlayButtons(false, false);
    mediaSetTime(requested_);
    if (PBthread) PBthread->waitIdle();
    if (marksChanged_) {
        // Cleared before the signal, so a receiver that stops again causes no second report.
        marksChanged_ = false;
        emit mediaChanged();
    }
}

// The button has already changed when clicked arrives, so checked means start. Unchecked leaves
// playMode_ at 0.
void TwTrimCtrl::mediaPlay()
{
    playMode_ = 0;
    button("tbb_playio")->setChecked(false);
    if (button("tbb_play")->isChecked()) {
        playMode_ = 1;
        runPlayback();
    }
}

// The same as mediaPlay for the segment between the marks, in mode 2; each of the two releases the
// other's button.
void TwTrimCtrl::mediaPlayIO()
{
    playMode_ = 0;
    button("tbb_play")->setChecked(false);
    if (button("tbb_playio")->isChecked()) {
        playMode_ = 2;
        runPlayback();
    }
}

// ---- events ----

void TwTrimCtrl::shiftKey(double frames)
{
    // With Control, frames become seconds: one frame at 25 fps is 0.04 s, or 0.4 s with Shift.
    // Without it only the sign of frames counts, as mediaNext and mediaBack find the step
    // themselves.
    const double f = barFrameRate() > 0 ? barFrameRate() : 25.0;
    const int mods = TwModifierState();
    if (mods & kControl)
        mediaShiftIO(frames / f * ((mods & kShift) ? 10 : 1));
    else if (frames > 0)
        mediaNext();
    else
        mediaBack();
}

std::span<const XoKeyRow<TwTrimCtrl>> TwTrimCtrl::keyTable()
{
    using H = XoKeyHeld;
    using P = XoKeyPress;
    using W = TwTrimCtrl;
    static const auto rate = [](const W& w) { return w.barFrameRate() > 0 ? w.barFrameRate() : 25.0; };
    // Static, because the returned span points into the array. Left and Right have two rows each
    // so that both meanings are listed; shiftKey tells them apart by the modifiers.
    static const XoKeyRow<W> rows[] = {
        {{{Qt::Key_Escape}, H::Any, "Stops playback"}, [](W& w, P&) { w.mediaStop(); }},
        {{{Qt::Key_Space}, H::Any, "Plays the media from the cursor, or stops it (not with Control)"},
         [](W& w, P& p) {
             // The row is enabled only while a media is open.
             if (!w.row_->isEnabled() || p.control()) return;
             // The button is set before the call, because mediaPlay reads it to decide whether to
             // start.
             w.button("tbb_play")->setChecked(w.playMode_ == 0);
             if (w.playMode_)
                 w.mediaStop();
             else
                 w.mediaPlay();
         }},
        {{{Qt::Key_P, Qt::Key_Return, Qt::Key_Enter}, H::Any, "Plays the media from IN to OUT, or stops it"},
         [](W& w, P&) {
             if (!w.row_->isEnabled()) return;
             // mediaPlayIO reads this button in the same way.
             w.button("tbb_playio")->setChecked(w.playMode_ == 0);
             if (w.playMode_)
                 w.mediaStop();
             else
                 w.mediaPlayIO();
         }},
        {{{Qt::Key_I, Qt::Key_BracketLeft}, H::Any, "Sets IN at the cursor"}, [](W& w, P&) { w.mediaSetin(); }},
        {{{Qt::Key_O, Qt::Key_BracketRight}, H::Any, "Sets OUT at the cursor"}, [](W& w, P&) { w.mediaSetout(); }},
        {{{Qt::Key_PageUp}, H::Any, "Goes to IN"}, [](W& w, P&) { w.mediaSetTime(w.media_.t0); }},
        {{{Qt::Key_PageDown}, H::Any, "Goes to the last frame before OUT"},
         [](W& w, P&) { w.mediaSetTime(w.media_.t2 - w.barFrameDuration()); }},
        {{{Qt::Key_U}, H::Any, "Sets IN and OUT around the whole media"},
         [](W& w, P&) { w.mediaSetIO(w.media_.start, w.media_.end - 1 / rate(w)); }},
        {{{Qt::Key_Home}, H::Any, "Goes to the first frame"}, [](W& w, P&) { w.mediaSetTime(w.media_.start); }},
        {{{Qt::Key_End}, H::Any, "Goes to the last frame"},
         [](W& w, P&) { w.mediaSetTime(w.media_.end - 1 / rate(w)); }},
        {{{Qt::Key_Left}, H::NoControl, "One frame back (ten with Shift)"}, [](W& w, P&) { w.shiftKey(-1); }},
        {{{Qt::Key_Right}, H::NoControl, "One frame on (ten with Shift)"}, [](W& w, P&) { w.shiftKey(1); }},
        {{{Qt::Key_Left}, H::Control, "Moves IN and OUT one frame earlier (ten with Shift)"},
         [](W& w, P&) { w.shiftKey(-1); }},
        {{{Qt::Key_Right}, H::Control, "Moves IN and OUT one frame later (ten with Shift)"},
         [](W& w, P&) { w.shiftKey(1); }},
    };
    return rows;
}

void TwTrimCtrl::keyPressEvent(QKeyEvent* e) { XoKeyDispatch(keyTable(), *this, e, TwModifierState()); }

// An ignored key event would travel on to the parent widget.
void TwTrimCtrl::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

void TwTrimCtrl::wheelEvent(QWheelEvent* e)
{
    e->accept();
    // One wheel notch is 120 units. The whole-number division makes 240 two steps and anything
    // below 120 none.
    const int steps = e->angleDelta().y() / 120;
    const double d = barFrameDuration() * ((TwModifierState() & kShift) ? 10 : 1);
    if (steps) mediaSetTime(media_.t1 + steps * d);
}

void TwTrimCtrl::customEvent(QEvent* e)
{
    // An event posted before closing can still arrive afterwards, when area_ is already null.
    if (e->type() == vmEventType(kTrimFrameEventCode) && area_) area_->update();
}

void TwTrimCtrl::focusInEvent(QFocusEvent* e)
{
    QFrame::focusInEvent(e);
    // The sunken frame shows which control has the focus; focusOutEvent raises it again.
    place_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (PBthread) PBthread->setTarget(this);
}

void TwTrimCtrl::focusOutEvent(QFocusEvent* e)
{
    QFrame::focusOutEvent(e);
    place_->setFrameStyle(QFrame::Panel | QFrame::Raised);
}

void TwTrimCtrl::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    resizeFrame();
}

void TwTrimCtrl::hideEvent(QHideEvent* e)
{
    QFrame::hideEvent(e);
    // Playback must not go on in a control that can't be seen.
    if (playMode_) mediaStop();
}

// Fits the largest picture of the right proportions into place_ and centres it. For 400 x 200
// inside and a = 0.75 the height limits: 200 / 0.75 gives 266 wide, cut to 264, and the rectangle
// is 260 x 196 at (70, 2).
void TwTrimCtrl::resizeFrame()
{
    // 1.
    const int w = place_->width() - 2;
    const int h = place_->height() - 2;
    // 2.
    if (video_ < 0 && meta_ < 0 && geometry_ < 0) return;
    // 3.
    double a = displayAspect_;
    if (video_ >= 0 && a == 0) {
        const t_TwMediaStream& s = media_.stream[video_];
        if (s.width && s.height) {
            a = s.aspect >= 0.0001 ? double(s.height) / (double(s.width) * s.aspect) : double(s.height) / s.width;
        }
    }
    // Also prevents a division by 0 below when neither source gave a value.
    if (a == 0) a = 0.75;
    // 4.
    int pw, ph;
    if (h / a <= w) {
        pw = int(std::trunc(h / a));
        ph = h;
    } else {
        pw = w;
        ph = int(std::trunc(w * a));
    }
    // 5.
    const int pw4 = pw & ~3;
    picRect_ = QRect((w - pw4) / 2 + 2, (h - ph) / 2 + 2, pw4 - 4, ph - 4);
    // 6.
    if (area_) area_->setGeometry(picRect_);
}
