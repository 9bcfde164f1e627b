#include "twtimelinewindow.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "twobserver.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "xohistory.h"
#include "xorecord.h"

bool TwTimePairValid(double from, double to)
{
    return std::isfinite(from) && std::isfinite(to) && from < to && from >= 0 && to <= TW_TIME_MAX;
}

namespace {

bool readFloat(XoRecordIn& r, double* v)
{
    uint32_t bits;
    if (!r.readU32(&bits))
        return false;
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
    if (!std::isfinite(*from) || !std::isfinite(*to))
        return false;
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
    if (!r.ok() || !readFloat(r, &s->limFrom) || !readFloat(r, &s->limTo))
        return 0;
    if (r.size() > 14) {
        if (!readFloat(r, &s->selFrom) || !readFloat(r, &s->selTo))
            return 0;
        s->hasSel = true;
    }
    if (r.size() > 22) {
        if (!readFloat(r, &s->visFrom) || !readFloat(r, &s->visTo))
            return 0;
        s->hasVis = true;
    }
    if (r.size() > 30) {
        if (!readFloat(r, &s->cur))
            return 0;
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
    if (!XoPeekRecordHeader(f, &h))
        return 0;
    if (h.type != TW_REC_TLHOSTINFO) {
        return XoReadRecordHeader(f, &h) ? 1 : 0;
    }
    XoRecordIn block(f);
    if (!block.ok())
        return 0;
    *isBlock = true;
    XoRecordHeader sub;
    while (block.nextSub(&sub)) {
        if (!onRecord(sub))
            return 0;
        if (!block.skipSub())
            return 0;
    }
    return block.failed() ? 0 : 1;
}

int readBgRender(FILE* f, uint32_t* v)
{
    XoRecordIn r(f);
    return r.ok() && r.readU32(v) ? 1 : 0;
}

}  // namespace

int TwTlHiLoad(FILE* file, VmTimeline* timeline, int version)
{
    TwTimelineHostData* hd = TwTimelineHostDataOf(timeline);
    if (!file || !hd)
        return 0;
    bool isBlock;
    const int r = walkBlock(file, &isBlock, [&](const XoRecordHeader& h) {
        switch (h.type) {
        case TW_REC_TLBGRENDER: {
            uint32_t v;
            return readBgRender(file, &v);
        }
        case TW_REC_TLSEGMENTS: {
            Segments s;
            if (!readSegments(file, &s))
                return 0;
            if (s.hasSel && selectionFromFile(&s.selFrom, &s.selTo)) {
                hd->selFrom = s.selFrom;
                hd->selTo = s.selTo;
            }
            if (s.hasVis && TwTimePairValid(s.visFrom, s.visTo)) {
                hd->visFrom = s.visFrom;
                hd->visTo = s.visTo;
            }
            if (s.hasCur && std::isfinite(s.cur) && s.cur >= 0 && s.cur <= TW_TIME_MAX)
                hd->curTime = s.cur;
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
    if (r)
        hd->hiLoaded = 1;
    return r;
}

TwTimelineWindow::TwTimelineWindow(VmTimeline* timeline, QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    tracks_ = new TwTimelineTracks(timeline, this);
    tracks_->hide();
    ReplaceTimeline(timeline);
}

TwTimelineWindow::~TwTimelineWindow() = default;

void TwTimelineWindow::ReplaceTimeline(VmTimeline* timeline)
{
    timeline_ = timeline;
    if (tracks_)
        tracks_->timeline = timeline;
    takeHostData();
}

void TwTimelineWindow::takeHostData()
{
    TwTimelineHostData* hd = timeline_ ? TwTimelineHostDataOf(timeline_) : nullptr;
    if (!hd || !hd->hiLoaded)
        return;
    hd->preset.CopyTo(&preset);
    SetVTimeSegment(hd->visFrom, hd->visTo);
    SetSelSegment(hd->selFrom, hd->selTo);
    setCurrentTime(hd->curTime);
}

void TwTimelineWindow::SetSelSegment(double from, double to)
{
    if (!TwTimePairValid(from, to))
        return;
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
    if (!TwTimePairValid(from, to))
        return;
    visFrom_ = from;
    visTo_ = to;
    if (tracks_) {
        tracks_->timeFrom = from;
        tracks_->timeTo = to;
    }
    emit timeSegmentChanged(from, to);
}

void TwTimelineWindow::GetVTimeSegment(double* from, double* to) const
{
    *from = visFrom_;
    *to = visTo_;
}

void TwTimelineWindow::SetTimesnap(double rate, double snap)
{
    timeRate = rate;
    timeSnap = snap;
}

void TwTimelineWindow::setCurrentTime(double t)
{
    if (!std::isfinite(t))
        return;
    curTime_ = std::clamp(t, 0.0, TW_TIME_MAX);
    if (tracks_)
        tracks_->curTime = curTime_;
    emit CurrentTimeChanged(curTime_);
}

void TwTimelineWindow::slotOnEndOperation()
{
    emit EndOperationSignal();
}

int TwTimelineWindow::SegmentsSave(FILE* file)
{
    if (!file)
        return 34;
    double sf, st, vf, vt;
    GetSelSegment(&sf, &st);
    GetVTimeSegment(&vf, &vt);
    const double v[7] = {limitFrom, limitTo, sf, st, vf, vt, curTime_};
    if (!XoWriteRecordHeader(file, TW_REC_TLSEGMENTS, 34))
        return 0;
    for (double x : v)
        if (!writeFloat(file, x))
            return 0;
    return 1;
}

int TwTimelineWindow::SaveHI(FILE* file)
{
    const TwtlMarks* marks = timeline_ ? &timeline_->marks : nullptr;
    const int m = marks ? marks->save(nullptr, nullptr) : 0;
    if (!file)
        return 6 + 34 + preset.save(nullptr) + 10 + m;
    if (!XoWriteRecordHeader(file, TW_REC_TLHOSTINFO, SaveHI(nullptr)))
        return 0;
    const int seg = SegmentsSave(file);
    const int pre = preset.save(file);
    if (!XoWriteRecordHeader(file, TW_REC_TLBGRENDER, 10) || !XoWriteU32(file, bgRender ? 1 : 0))
        return 0;
    if (marks && !marks->save(file, nullptr))
        return 0;
    return seg * pre;
}

int TwTimelineWindow::SegmentsLoad(FILE* file)
{
    Segments s;
    if (!readSegments(file, &s))
        return 0;
    if (s.hasSel && selectionFromFile(&s.selFrom, &s.selTo))
        SetSelSegment(s.selFrom, s.selTo);
    if (s.hasVis)
        SetVTimeSegment(s.visFrom, s.visTo);
    return 1;
}

int TwTimelineWindow::LoadHI(FILE* file)
{
    if (!file)
        return 0;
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
    if (r)
        bgRender = bg & 1;
    return r;
}
