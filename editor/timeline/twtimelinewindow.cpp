#include "twtimelinewindow.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "twobserver.h"
#include "twproject.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twtimelinetracks.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "twundohook.h"
#include "xohistory.h"
#include "xoprompter.h"
#include "xorecord.h"

bool TwTimePairValid(double from, double to)
{
    return std::isfinite(from) && std::isfinite(to) && from < to && from >= 0 && to <= TW_TIME_MAX;
}

namespace {

bool readFloat(XoRecordIn& r, double* v)
{
    uint32_t bits;
    if (!r.readU32(&bits)) return false;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    *v = f;
    return true;
}

int writeFloat(FILE* f, double v)
{
    const float x = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return XoWriteU32(f, bits);
}

// The stored selection: clamped into [0, 356400], then taken only when it is a proper range.
bool selectionFromFile(double* from, double* to)
{
    if (!std::isfinite(*from) || !std::isfinite(*to)) return false;
    *to = std::min(*to, TW_TIME_MAX);
    *from = std::max(*from, 0.0);
    return *from < *to;
}

// Values of one segments record; each "has" flag tells it was present.
struct Segments {
    double limFrom = 0, limTo = 0, selFrom = 0, selTo = 0, visFrom = 0, visTo = 0, cur = 0;
    bool hasSel = false, hasVis = false, hasCur = false;
};

// The segments record at the file position: the limits, then each further pair or value only
// when the record is larger than 14, 22 and 30 bytes.
int readSegments(FILE* f, Segments* s)
{
    XoRecordIn r(f);
    if (!r.ok() || !readFloat(r, &s->limFrom) || !readFloat(r, &s->limTo)) return 0;
    if (r.size() > 14) {
        if (!readFloat(r, &s->selFrom) || !readFloat(r, &s->selTo)) return 0;
        s->hasSel = true;
    }
    if (r.size() > 22) {
        if (!readFloat(r, &s->visFrom) || !readFloat(r, &s->visTo)) return 0;
        s->hasVis = true;
    }
    if (r.size() > 30) {
        if (!readFloat(r, &s->cur)) return 0;
        s->hasCur = true;
    }
    return 1;
}

// The walk shared by both readers. onRecord handles one sub-record at the stream (returns 0 to
// fail); the stream is moved past it by its size whatever was read. *isBlock is false when the
// first header was of another type (its 6 bytes are consumed, 1 is returned).
template <class F>
int walkBlock(FILE* f, bool* isBlock, F onRecord)
{
    *isBlock = false;
    XoRecordHeader h;
    if (!XoPeekRecordHeader(f, &h)) return 0;
    if (h.type != TW_REC_TLHOSTINFO) {
        return XoReadRecordHeader(f, &h) ? 1 : 0;
    }
    XoRecordIn block(f);
    if (!block.ok()) return 0;
    *isBlock = true;
    XoRecordHeader sub;
    while (block.nextSub(&sub)) {
        if (!onRecord(sub)) return 0;
        if (!block.skipSub()) return 0;
    }
    return block.failed() ? 0 : 1;
}

int readBgRender(FILE* f, uint32_t* v)
{
    XoRecordIn r(f);
    return r.ok() && r.readU32(v) ? 1 : 0;
}

} // namespace

int TwTlHiLoad(FILE* file, VmTimeline* timeline, int version)
{
    TwTimelineHostData* hd = TwTimelineHostDataOf(timeline);
    if (!file || !hd) return 0;
    bool isBlock;
    const int r = walkBlock(file, &isBlock, [&](const XoRecordHeader& h) {
        switch (h.type) {
            case TW_REC_TLBGRENDER: {
                uint32_t v;
                return readBgRender(file, &v);
            }
            case TW_REC_TLSEGMENTS: {
                Segments s;
                if (!readSegments(file, &s)) return 0;
                if (s.hasSel && selectionFromFile(&s.selFrom, &s.selTo)) {
                    hd->selFrom = s.selFrom;
                    hd->selTo = s.selTo;
                }
                if (s.hasVis && TwTimePairValid(s.visFrom, s.visTo)) {
                    hd->visFrom = s.visFrom;
                    hd->visTo = s.visTo;
                }
                if (s.hasCur && std::isfinite(s.cur) && s.cur >= 0 && s.cur <= TW_TIME_MAX) hd->curTime = s.cur;
                return 1;
            }
            case XO_REC_OUTPUTPRESET:
                return hd->preset.load(file, version) >= 1 ? 1 : 0;
            case TW_REC_MARKER:
                return timeline->marks.load(file, nullptr) == 1 ? 1 : 0;
            default:
                return 1;
        }
    });
    if (r) hd->hiLoaded = 1;
    return r;
}

TwTimelineWindow::TwTimelineWindow(VmTimeline* timeline, QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    tracks_ = new TwTimelineTracks(timeline, this);
    tracks_->hide();
    tracks_->SetClipDropMode(mode_);
    ReplaceTimeline(timeline);
    if (visTo_ > limitTo) limitTo = visTo_ + (visTo_ - limitFrom) * 0.25;
    const double rate = preset.Timebase > 0 ? preset.Timebase : 25.0;
    SetTimesnap(rate, preset.Timealign ? 2 * rate : rate);
    TimeLimitsRefresh();
    fragmMake();
}

TwTimelineWindow::~TwTimelineWindow()
{
    if (graph_) graph_->renderBreak(1);
}

void TwTimelineWindow::ReplaceTimeline(VmTimeline* timeline)
{
    timeline_ = timeline;
    if (tracks_) tracks_->timeline = timeline;
    takeHostData();
    const double rate = preset.Timebase > 0 ? preset.Timebase : 25.0;
    SetTimesnap(rate, preset.Timealign ? 2 * rate : rate);
    TimeLimitsRefresh();
    fragmMake();
}

void TwTimelineWindow::takeHostData()
{
    TwTimelineHostData* hd = timeline_ ? TwTimelineHostDataOf(timeline_) : nullptr;
    if (!hd || !hd->hiLoaded) return;
    hd->preset.CopyTo(&preset);
    if (TwTimePairValid(hd->visFrom, hd->visTo)) SetVTimeSegment(hd->visFrom, hd->visTo);
    SetSelSegment(hd->selFrom, hd->selTo);
    if (std::isfinite(hd->curTime)) curTime_ = std::clamp(hd->curTime, 0.0, TW_TIME_MAX);
}

void TwTimelineWindow::SetSelSegment(double from, double to)
{
    if (!TwTimePairValid(from, to)) return;
    selFrom_ = from;
    selTo_ = to;
}

void TwTimelineWindow::GetSelSegment(double* from, double* to) const
{
    *from = selFrom_;
    *to = selTo_;
}

void TwTimelineWindow::SetVTimeSegment(double from, double to)
{
    if (std::fabs(from - visFrom_) <= 1e-5 && std::fabs(to - visTo_) <= 1e-5) return;
    visFrom_ = from;
    visTo_ = to;
    if (tracks_) {
        tracks_->timeFrom = from;
        tracks_->timeTo = to;
    }
    emit timeVSegmentChanged(from, to);
}

void TwTimelineWindow::GetVTimeSegment(double* from, double* to) const
{
    if (from) *from = visFrom_;
    if (to) *to = visTo_;
}

void TwTimelineWindow::SetTimesnap(double rate, double snap)
{
    timeRate = rate;
    timeSnap = snap > 0 ? snap : 25.0;
    setCurrentTime(curTime_);
}

double TwTimelineWindow::grid(double t) const { return std::trunc(t * timeSnap + 1e-5) / timeSnap; }

void TwTimelineWindow::setCurrentTime(double t)
{
    if (!std::isfinite(t)) return;
    double g = grid(t);
    if (g < limitFrom)
        g = limitFrom;
    else if (g > limitTo - 1 / timeSnap)
        g = limitTo - 1 / timeSnap;
    if (std::fabs(g - curTime_) <= 1e-5) return;
    curTime_ = g;
    tscroll(g);
    if (tracks_) tracks_->curTime = g;
    emit CurrentTimeChanged(g);
}

void TwTimelineWindow::setCurrentTimeFalse(double t)
{
    if (!std::isfinite(t)) return;
    curTime_ = grid(t);
    if (tracks_) tracks_->curTime = curTime_;
    emit CurrentTimeChanged(curTime_);
    if (curTime_ >= visTo_) tscroll(curTime_ + (visTo_ - visFrom_) / 2);
}

void TwTimelineWindow::tscroll(double t)
{
    if (t + 1e-5 < visFrom_) {
        const double s = std::max(0.0, grid(t));
        if (s < limitFrom) SetTimeSegment(s, limitTo);
        const double w = visTo_ - visFrom_;
        SetVTimeSegment(s, s + w);
    } else if (t + 1e-5 >= visTo_) {
        const double e = std::min(TW_TIME_MAX, std::trunc(t * timeSnap + 1 + 1e-5) / timeSnap);
        if (e > limitTo) SetTimeSegment(limitFrom, e);
        const double w = visTo_ - visFrom_;
        SetVTimeSegment(e - w, e);
    }
}

void TwTimelineWindow::SetTimeSegment(double s, double e)
{
    double a = visFrom_, b = visTo_;
    if (b - a >= e - s) {
        a = s;
        b = e;
    } else if (s > a) {
        b += s - a;
        a = s;
    } else if (b > e) {
        a -= b - e;
        b = e;
    }
    limitFrom = s;
    limitTo = e;
    emit timeSegmentChanged(s, e);
    SetVTimeSegment(a, b);
}

void TwTimelineWindow::zoomin()
{
    const double w = visTo_ - visFrom_;
    const double h = w / 2;
    const double f = preset.Timebase > 0 ? preset.Timebase : 25.0;
    const double d = h * f >= 3 ? grid(h) : 3 / f;
    if (std::fabs(w - d) <= 1e-5) return;
    const double a = grid(GetCursorTime() - d / 2);
    if (a < limitFrom)
        SetVTimeSegment(limitFrom, limitFrom + d);
    else if (a + d > limitTo)
        SetVTimeSegment(limitTo - d, limitTo);
    else
        SetVTimeSegment(a, a + d);
}

void TwTimelineWindow::zoomout()
{
    const double w = visTo_ - visFrom_;
    if (limitTo - limitFrom <= w) return;
    if (2 * w >= limitTo - limitFrom) {
        SetVTimeSegment(limitFrom, limitTo);
        return;
    }
    const double m = GetCursorTime();
    if (m - w < limitFrom)
        SetVTimeSegment(limitFrom, limitFrom + 2 * w);
    else if (m + w > limitTo)
        SetVTimeSegment(limitTo - 2 * w, limitTo);
    else
        SetVTimeSegment(m - w, m + w);
}

void TwTimelineWindow::zoomAll()
{
    double s = 0, e = 0;
    if (timeline_) timeline_->timeLimits(&s, &e, 0);
    if (e - s <= 1e-5) {
        s = limitFrom;
        e = limitTo;
    }
    SetSelSegment(s, e);
    TimeLimitsRefresh();
}

void TwTimelineWindow::TimeLimitsRefresh()
{
    double s0 = 0, e0 = 0;
    if (timeline_) timeline_->timeLimits(&s0, &e0, 0);
    double S = 0, E = e0;
    if (E < 1e-5)
        E = 4;
    else
        E = std::trunc((E + std::max(E / 4, 1.0)) * timeSnap + 1e-5) / timeSnap;
    if (curTime_ < 0)
        S = curTime_;
    else if (curTime_ + 1 / timeSnap > E)
        E = curTime_ + 1 / timeSnap;
    if (selFrom_ < S)
        S = selFrom_;
    else if (selTo_ > E)
        E = selTo_;
    double ns = visFrom_, ne = visTo_;
    if (visFrom_ - limitFrom <= 1e-5) ns = S;
    if (E - visTo_ <= 1e-5) ne = E;
    if (limitTo - visTo_ < 1e-5) ne = E;
    ns = std::max(ns, S);
    ne = std::min(ne, E);
    if (ne - ns < 1) {
        const double m = (ns + ne) / 2;
        ns = m - 0.5;
        ne = m + 0.5;
        if (ns < S) {
            ns = S;
            ne = S + 1;
        } else if (ne > E) {
            ns = E - 1;
            ne = E;
        }
    }
    if (S != limitFrom || E != limitTo) {
        SetTimeSegment(S, E);
        SetVTimeSegment(ns, ne);
    }
}

double TwTimelineWindow::GetCursorTime() const
{
    if (tracks_ && tracks_->curTime >= visFrom_ && tracks_->curTime < visTo_) return tracks_->curTime;
    return (visFrom_ + visTo_) / 2;
}

void TwTimelineWindow::fragmMake()
{
    fragm_.clean();
    fragm_.add(0);
    if (!timeline_) return;
    for (VmTrack* t = timeline_->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            fragm_.add(c->start);
            fragm_.add(c->end);
            if (c->isTransition()) {
                const double cp = TwClipEx(c).cutpoint();
                if (cp >= c->start && cp <= c->end) fragm_.add(cp);
            }
        }
    for (TwtlMark* m = timeline_->marks.first; m; m = m->next) fragm_.add(m->time);
}

void TwTimelineWindow::StepLeft()
{
    const int i = fragm_.findSegment(curTime_);
    const double p = fragm_.point(i);
    setCurrentTime(curTime_ - p < 1e-5 && i > 0 ? fragm_.point(i - 1) : p);
}

void TwTimelineWindow::StepRight()
{
    const int i = fragm_.findSegment(curTime_);
    double next, q;
    if (i + 1 < fragm_.points()) {
        next = fragm_.point(i + 1);
        q = grid(next);
    } else {
        next = fragm_.point(i);
        q = std::trunc(next * timeSnap + 1 - 1e-5) / timeSnap;
    }
    if (q - curTime_ < 1e-5 && i + 2 < fragm_.points()) next = fragm_.point(i + 2);
    setCurrentTime(next);
}

void TwTimelineWindow::ProjectRefresh()
{
    TimeLimitsRefresh();
    fragmMake();
}

int TwTimelineWindow::SegmentsSave(FILE* file)
{
    if (!file) return 34;
    double sf, st, vf, vt;
    GetSelSegment(&sf, &st);
    GetVTimeSegment(&vf, &vt);
    const double v[7] = {limitFrom, limitTo, sf, st, vf, vt, curTime_};
    if (!XoWriteRecordHeader(file, TW_REC_TLSEGMENTS, 34)) return 0;
    for (double x : v)
        if (!writeFloat(file, x)) return 0;
    return 1;
}

int TwTimelineWindow::SaveHI(FILE* file)
{
    const TwtlMarks* marks = timeline_ ? &timeline_->marks : nullptr;
    const int m = marks ? marks->save(nullptr, nullptr) : 0;
    if (!file) return 6 + 34 + preset.save(nullptr) + 10 + m;
    if (!XoWriteRecordHeader(file, TW_REC_TLHOSTINFO, SaveHI(nullptr))) return 0;
    const int seg = SegmentsSave(file);
    const int pre = preset.save(file);
    if (!XoWriteRecordHeader(file, TW_REC_TLBGRENDER, 10) || !XoWriteU32(file, bgRender ? 1 : 0)) return 0;
    if (marks && !marks->save(file, nullptr)) return 0;
    return seg * pre;
}

int TwTimelineWindow::SegmentsLoad(FILE* file)
{
    Segments s;
    if (!readSegments(file, &s)) return 0;
    if (s.hasSel && selectionFromFile(&s.selFrom, &s.selTo)) SetSelSegment(s.selFrom, s.selTo);
    if (s.hasVis && TwTimePairValid(s.visFrom, s.visTo)) SetVTimeSegment(s.visFrom, s.visTo);
    return 1;
}

int TwTimelineWindow::LoadHI(FILE* file)
{
    if (!file) return 0;
    uint32_t bg = 0;
    bool isBlock;
    const int r = walkBlock(file, &isBlock, [&](const XoRecordHeader& h) {
        switch (h.type) {
            case TW_REC_TLBGRENDER:
                return readBgRender(file, &bg);
            case TW_REC_TLSEGMENTS:
                return SegmentsLoad(file) == 1 ? 1 : 0;
            case XO_REC_OUTPUTPRESET:
                preset.load(file, Vmprj ? static_cast<int>(Vmprj->fileVersion) : 0);
                return 1;
            default:
                return 1;
        }
    });
    if (r) bgRender = bg & 1;
    return r;
}

void TwTimelineWindow::rebuildUMPProject()
{
    UMP_Project* old = graph_;
    graph_ = timeline_ ? TwProjectToUMP(timeline_, 0, TW_TIME_MAX) : nullptr;
    if (graph_) {
        TwumpDependencySet(graph_);
        TwumpSplitMake(timeline_);
    }
    if (old) old->renderBreak(1);
}

void TwTimelineWindow::slotOnEndOperation()
{
    rebuildUMPProject();
    pendingFrom = 1e10;
    pendingTo = -1.0;
    pendingCount = 0;
    emit EndOperationSignal();
}

int TwTimelineWindow::slotSegmentCorrection(VmTrack* track, double from, double to)
{
    if (!timeline_ || !track || !timeline_->contains(track)) return 0;
    pendingFrom = std::min(pendingFrom, from);
    pendingTo = std::max(pendingTo, to);
    ++pendingCount;
    return 1;
}

void TwTimelineWindow::onFramePoolError(int code)
{
    bgRender = false;
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = this;
    q.caption = "Velmira";
    q.text = (code == 28 ? tr("There is no free space left on device to store temporary frames.")
                         : tr("There was a file write error on device while storing temporary frame.")) +
             tr("<br><br>The <i>Background Rendering</i> is now turned off. You can activate it again "
                "whenever you want.");
    XoAsk(q);
}

double TwTimelineWindow::markSnap(double t, double k) const
{
    double d = 1.5e308;
    for (int i = 0; i < fragm_.points(); ++i) {
        const double x = fragm_.point(i) - t;
        if (std::fabs(x) < std::fabs(d)) d = x;
        if (std::fabs(x) < 1e-6) break;
    }
    if (std::fabs(curTime_ - t) < std::fabs(d)) d = curTime_ - t;
    const double r = d != 0 && std::fabs(d) * k < 8 ? t + d : grid(t);
    return std::max(r, 0.0);
}

void TwTimelineWindow::marksMovedDone()
{
    fragmMake();
    if (timeline_) XoHoldProject(timeline_->project, tr("Move markers"));
}

void TwTimelineWindow::SetMode(TimelineMode mode)
{
    mode_ = mode;
    if (tracks_) tracks_->SetClipDropMode(mode);
}

void TwTimelineWindow::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
        case Qt::Key_A:
        case Qt::Key_S:
        case Qt::Key_W:
        case Qt::Key_X:
        case Qt::Key_Z:
        case Qt::Key_Tab:
        case Qt::Key_Backspace:
            e->accept();
            break;
        default:
            e->ignore();
    }
}

bool TwTimelineWindow::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}
