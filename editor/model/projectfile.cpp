// Records of projects, timelines, tracks and clips, and the effect references they use.

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twgeo.h"
#include "twprojectcallbacks.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "xorecord.h"
#include "xostring.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FileError", text); }

// Replaces whatever text is there, so the outermost caller that reports has the last word:
// TwProject::load turns loadEffects' "Wrong record type" into "File read error". A null err is
// allowed.
void setErr(QString* err, const char* text)
{
    if (err) *err = tr(text);
}

// Appends instead of replacing, so the texts of several failing tracks of one timeline are kept
// together.
void addErr(QString* err, const QString& text)
{
    if (err) *err += text;
}

// Accumulates a record body: counts bytes in the size pass (null stream), writes otherwise.
struct Body {
    FILE* f;
    // Complete only after the size pass: while writing, rec and event do not add to it.
    uint32_t n = 0;
    // Once false it stays false: later values are not written, and rec and event no longer call
    // their savers.
    bool ok = true;

    void u8(uint8_t v)
    {
        n += 1;
        if (f && ok) ok = XoWriteU8(f, v);
    }
    void u16(uint16_t v)
    {
        n += 2;
        if (f && ok) ok = XoWriteU16(f, v);
    }
    void u32(uint32_t v)
    {
        n += 4;
        if (f && ok) ok = XoWriteU32(f, v);
    }
    void i32(int32_t v)
    {
        n += 4;
        if (f && ok) ok = XoWriteI32(f, v);
    }
    void f64(double v)
    {
        n += 8;
        if (f && ok) ok = XoWriteDouble(f, v);
    }
    void f32(float v)
    {
        n += 4;
        if (f && ok) ok = XoWriteBytes(f, &v, 4);
    }
    void header(uint16_t type, uint32_t size)
    {
        n += 6;
        if (f && ok) ok = XoWriteRecordHeader(f, type, size);
    }
    // A saver that follows the two-pass rule: size with a null stream, > 0 on success.
    template <typename Saver>
    void rec(Saver&& saver)
    {
        if (!ok) return;
        if (!f) {
            int s = saver(nullptr);
            if (s > 0)
                n += uint32_t(s);
            else
                ok = false;
            return;
        }
        ok = saver(f) > 0;
    }
    // An observer save event: its size in the size pass; 0 or less in the real pass fails.
    template <typename Event>
    void event(Event&& ev)
    {
        // The observer is called in both passes, first with a null stream. What it writes must
        // match the size it gave, because the headers of the enclosing records have gone out with
        // that size counted in.
        if (!ok) return;
        int32_t r = ev(f);
        if (!f) {
            if (r > 0) n += uint32_t(r);
        } else if (r <= 0) {
            ok = false;
        }
    }
};

// The sizes of the records inside a record being written, in the order the size pass met them,
// so that the writing pass takes each nested record's size from there instead of sizing its
// body again at every level.
struct SizePlan {
    // The stream of the record that owns the plan; a record written to another stream does not
    // draw on it.
    FILE* f;
    std::vector<std::pair<uint16_t, uint32_t>> sizes; // type, whole size; 0 where sizing failed
    // Index of the size the writing pass hands out next.
    size_t next = 0;
    bool recording = true;
    bool broken = false; // the writing pass met another record than planned: each sizes itself
};
// Points to the plan on the stack of the writeRecord call that is writing an outermost record, and
// is null outside such a call. One pointer per thread keeps saves on different threads from mixing
// their sizes.
thread_local SizePlan* t_plan = nullptr;

// Writes one record of the type whose body is produced by fill; two-pass.
template <typename Fill>
int writeRecord(FILE* f, uint16_t type, Fill&& fill)
{
    // There are three ways through. With a null stream it returns the whole size, header included.
    // When writing inside a record that has a plan, it takes its size from the plan and runs fill
    // once. Otherwise it makes a plan of its own, running fill once to size and once to write.
    // Writing returns 1, and failure in either pass 0. As fill runs more than once, it must
    // produce the same records each time.
    SizePlan* plan = t_plan;
    if (!f) {
        size_t at = 0;
        const bool record = plan && plan->recording;
        if (record) {
            // The slot is taken before fill runs, so a record stands ahead of the records inside
            // it, which is the order the writing pass asks in. It is kept as an index because
            // nested records can make the vector move its elements.
            at = plan->sizes.size();
            plan->sizes.emplace_back(type, 0);
        }
        Body size{nullptr};
        fill(size);
        if (!size.ok) return 0;
        // The header takes 6 bytes, a 2-byte type and a 4-byte size: a record holding one u32
        // comes to 10.
        const uint32_t total = size.n + 6;
        if (record) plan->sizes[at].second = total;
        return int(total);
    }
    if (plan && plan->f == f && !plan->recording && !plan->broken) {
        if (plan->next < plan->sizes.size() && plan->sizes[plan->next].first == type &&
            plan->sizes[plan->next].second > 0) {
            // The index moves on before fill runs, so that the first nested record finds its own
            // entry and not this one's.
            const uint32_t total = plan->sizes[plan->next++].second;
            if (!XoWriteRecordHeader(f, type, total)) return 0;
            Body b{f};
            fill(b);
            return b.ok ? 1 : 0;
        }
        // After one mismatch the remaining entries could go to the wrong records, so the rest of
        // the plan is given up and this record goes on to size itself.
        plan->broken = true;
    }
    // Use puts this plan in place of the outer one and its destructor puts the outer one back on
    // each return below, so t_plan does not keep pointing to a plan that has left the stack.
    SizePlan own{f, {}};
    struct Use {
        SizePlan* outer;
        explicit Use(SizePlan* p) : outer(t_plan) { t_plan = p; }
        ~Use() { t_plan = outer; }
    } use(&own);
    Body size{nullptr};
    fill(size);
    if (!size.ok) return 0;
    // From here on nested records read sizes instead of adding them; this has to come before the
    // second fill.
    own.recording = false;
    const uint32_t total = size.n + 6;
    if (!XoWriteRecordHeader(f, type, total)) return 0;
    Body b{f};
    fill(b);
    return b.ok ? 1 : 0;
}

// A record of a saver of its own that can take its size from the size pass (saver(f, size),
// size 0 when unknown): planned as writeRecord plans its records.
template <typename Saver>
int writePlanned(FILE* f, uint16_t type, Saver&& saver)
{
    SizePlan* plan = t_plan;
    if (!f) {
        const int size = saver(nullptr, 0);
        // The entry is added after the saver has run, so the order fits a saver that records no
        // sizes of its own. A failed sizing is entered as 0, which the writing pass does not
        // accept as a size.
        if (plan && plan->recording) plan->sizes.emplace_back(type, size > 0 ? uint32_t(size) : 0);
        return size;
    }
    if (plan && plan->f == f && !plan->recording && !plan->broken) {
        if (plan->next < plan->sizes.size() && plan->sizes[plan->next].first == type &&
            plan->sizes[plan->next].second > 0)
            return saver(f, int(plan->sizes[plan->next++].second));
        plan->broken = true;
    }
    return saver(f, 0);
}

// A text in Latin-1 as QString::toLatin1 makes it (a character beyond it becomes '?'); a short
// one is converted on the stack, without a string of its own.
class Latin1Text {
public:
    explicit Latin1Text(const QString& s)
    {
        const qsizetype n = s.size();
        // The buffer also needs room for the terminator, so 127 characters still fit and 128 go to
        // the heap.
        if (n >= qsizetype(sizeof small_)) {
            large_ = s.toLatin1();
            text_ = large_.constData();
            return;
        }
        const QChar* u = s.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i].unicode();
            small_[i] = c > 0xFF ? '?' : char(c);
        }
        small_[n] = 0;
        text_ = small_;
    }
    // text_ can point into this object's own small_, so a copied pointer would still refer to the
    // buffer of the source object.
    Latin1Text(const Latin1Text&) = delete;
    Latin1Text& operator=(const Latin1Text&) = delete;
    const char* text() const { return text_; }

private:
    char small_[128];
    QByteArray large_;
    const char* text_;
};

int saveWName(FILE* f, uint16_t type, const QString& s) { return XoString(s).save(f, type); }

int saveU32Record(FILE* f, uint16_t type, uint32_t v)
{
    return writeRecord(f, type, [&](Body& b) { b.u32(v); });
}

// XoStringSize has to agree with what XoFileStringSave writes, since the enclosing record counts
// it. Neither pass makes a plan entry, so the order of the planned sizes is not disturbed.
int saveText8(FILE* f, uint16_t type, const char* s)
{
    if (!f) return XoStringSize(s);
    return XoFileStringSave(f, type, s);
}

// Reads the 8-bit body of the record at the stream into a QString (Latin-1), at most maxlen.
bool loadText8(FILE* f, int maxlen, QString* out)
{
    // The returned text belongs to this function and is released with free. On failure out is
    // emptied, so an earlier value does not survive an unreadable record.
    char* t = XoLoadString(f, maxlen);
    if (!t) {
        out->clear();
        return false;
    }
    *out = QString::fromLatin1(t);
    std::free(t);
    return true;
}

// Every time of the edit model lies on the axis from 0 to its open end, 356400 s. A time off it
// by no more than rounding (a sum of times that should give 0) is put on its end; farther off, or
// not a number, it is refused.
bool toTimeAxis(double* t)
{
    constexpr double kRounding = 1e-9;
    // The finite test is needed because a NaN compares false with both limits and would pass them.
    // As examples, -5e-10 is accepted and becomes 0, while 356400.5 is refused.
    if (!std::isfinite(*t) || *t < -kRounding || *t > TW_TIME_END + kRounding) return false;
    *t = std::clamp(*t, 0.0, double(TW_TIME_END));
    return true;
}

// Puts both times on the axis in place and compares them afterwards, so a start of 0 with an end
// of -5e-10 becomes an empty span at 0 and is valid. Equal times are allowed.
bool clipTimesValid(double* start, double* end) { return toTimeAxis(start) && toTimeAxis(end) && *start <= *end; }

bool readU32Rec(FILE* f, uint32_t* v)
{
    // Ten bytes are the header and one u32. On a shorter record v is left as it was, so callers
    // set it beforehand or test the result.
    XoRecordIn r(f);
    if (!r.ok() || r.size() < 10) return false;
    return r.readU32(v);
}

// Two effects without a form (the nested-timeline effect) have equal forms.
bool formsEqual(const DForm* a, const DForm* b)
{
    if (!a || !b) return !a && !b;
    return DForm::DFequal(a, b) != 0;
}

void freeRefs(TwEffect** list)
{
    // The loop advances because deleting the head entry unlinks it from *list. The form is deleted
    // first by hand, and the pointer cleared so that the destructor does not meet a freed form.
    while (*list) {
        TwEffect* e = *list;
        delete e->df;
        e->df = nullptr;
        delete e; // unlinks itself
    }
}

} // namespace

// ------------------------------------------------------------------ effect references

namespace {
// 1048576 bytes, compared with the dataSize of a form read from a file.
constexpr unsigned kMaxSavedFormBytes = 1u << 20;
}

// Writes a reference to the effect, not its code: name, signature, version and, if there is one,
// the parameter form. loadEffects uses the signature and form to match it against the effects
// present when the file is read.
int TwEffect::save(FILE* f, QString*)
{
    const TwEffect* e = this;
    return writeRecord(f, TW_REC_EFFECT, [&](Body& b) {
        b.rec([&](FILE* s) { return saveWName(s, TW_REC_NAME, e->name); });
        b.rec([&](FILE* s) { return saveText8(s, TW_REC_SIGN, e->sign ? e->sign : ""); });
        b.rec([&](FILE* s) { return saveU32Record(s, TW_REC_VERSION, e->version); });
        if (e->df)
            b.rec([&](FILE* s) {
                // The form's own record sits in a wrapper record, which is why loadEffects opens
                // two levels before it loads the form. Without a form no wrapper is written and
                // the reader leaves df null.
                return writeRecord(s, 0xCF2F, [&](Body& fb) { fb.rec([&](FILE* s2) { return e->df->save(s2); }); });
            });
    });
}

// Reads the effect references of a project. Those entered in *list belong to the caller, also when
// this returns 0 halfway, and TwProject::load releases them with freeRefs.
int TwEffect::loadEffects(FILE* f, TwEffect** list, QString* err)
{
    XoRecordIn rec(f);
    if (!rec.ok()) {
        setErr(err, "File read error");
        return 0;
    }
    if (rec.type() != TW_REC_EFFECTS) {
        setErr(err, "Wrong record type");
        return 0;
    }
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        if (h.type == TW_REC_EFFECT) {
            XoRecordIn ref(f);
            if (!ref.ok()) {
                setErr(err, "File read error");
                return 0;
            }
            QString name;
            char sign[256] = {0};
            uint32_t version = 0;
            DForm* df = nullptr;
            XoRecordHeader sh;
            bool bad = false;
            // The parts are told apart by type, so their order does not matter, and of a repeated
            // part the last one counts.
            while (ref.nextSub(&sh)) {
                if (sh.type == TW_REC_NAME) {
                    XoString s;
                    s.load(f);
                    name = s;
                } else if (sh.type == TW_REC_SIGN) {
                    if (XoLoadStringInBuffer(f, sign, sizeof sign) < 0) bad = true;
                } else if (sh.type == TW_REC_VERSION) {
                    readU32Rec(f, &version);
                } else if (sh.type == 0xCF2F) {
                    XoRecordIn fr(f);
                    XoRecordHeader fh;
                    if (fr.ok() && fr.nextSub(&fh)) {
                        // A second form record replaces the first, which would otherwise be lost.
                        delete df;
                        df = new DForm;
                        // a saved form sizes the blocks made from it: keep it to what
                        // an effect's parameters can need
                        if (df->load(f) != 1 || df->dataSize() > kMaxSavedFormBytes) {
                            delete df;
                            df = nullptr;
                            bad = true;
                        }
                    }
                }
                // Moves to the end of the part by its header, whether the case above read the
                // whole of it, some of it or nothing.
                if (!ref.skipSub()) bad = true;
            }
            // No effect owns the form yet, so it has to be deleted here.
            if (bad || ref.failed()) {
                delete df;
                setErr(err, "File read error");
                return 0;
            }
            auto* e = new TwEffect(name, sign, version, nullptr);
            e->df = df;
            e->hasCode = false;
            TwEffect* same = nullptr;
            // Looks for an effect with the same signature and an equal form before the new
            // reference is entered in a list. The result picks one of three ways. A match that has
            // code makes the reference needless, and it is deleted. A match without code sends it
            // to the caller's list. Without a match it goes through addList(nullptr), outside the
            // list that freeRefs empties.
            for (TwEffect* r = TwEffect::llist; r; r = r->next)
                if (r->sign && std::strcmp(r->sign, sign) == 0 && formsEqual(r->df, df)) {
                    same = r;
                    break;
                }
            if (same && same->hasCode) {
                delete e->df;
                e->df = nullptr;
                delete e;
            } else if (same) {
                e->addList(list);
            } else {
                e->addList(nullptr);
            }
        }
        if (!rec.skipSub()) {
            setErr(err, "File read error");
            return 0;
        }
    }
    if (rec.failed()) {
        setErr(err, "File read error");
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ writers

int TwProject::effectsSave(FILE* f)
{
    // The record is written even when no effect is marked used; it is then just a header of 6
    // bytes.
    return writeRecord(f, TW_REC_EFFECTS, [&](Body& b) {
        for (TwEffect* e = TwEffect::llist; e; e = e->next)
            if (e->used) b.rec([&](FILE* s) { return e->save(s, nullptr); });
    });
}

int TwProject::save(FILE* f, QString* err)
{
    // The marks are set when the project is sized, and effectsSave picks the effects by them. A
    // caller therefore calls save with a null stream first and with the file afterwards, without
    // changing the project between the two.
    if (!f) markUsedEffects();
    int r = writeRecord(f, TW_REC_PROJECT, [&](Body& b) {
        if (!name.isEmpty()) b.rec([&](FILE* s) { return saveWName(s, TW_REC_PRJNAME, name); });
        b.rec([&](FILE* s) { return saveU32Record(s, TW_REC_VERSION, TwProCb ? TwProCb->version : 5506); });
        // Must come before the timelines: load hands each timeline the references it has read so
        // far, and clips need them to interpret their saved parameters. The version stands ahead
        // of the timelines for the same reason.
        b.rec([&](FILE* s) { return effectsSave(s); });
        for (VmTimeline* t = first; t; t = t->next) b.rec([&](FILE* s) { return t->save(s, err); });
    });
    // The text is set only when writing; a failed size pass shows just as a result of 0.
    if (f && !r) setErr(err, "Error writing file");
    return r;
}

int VmTimeline::geosSave(FILE* f)
{
    return writeRecord(f, TW_REC_GEOLIST, [&](Body& b) {
        for (TwGeo* g = geoFirst; g; g = g->next) b.rec([&](FILE* s) { return g->save(s); });
    });
}

int VmTimeline::save(FILE* f, QString* err)
{
    // Done once per writing call, before the shape list and the clips go out, since load ties
    // clips to shapes by number.
    if (f) geoNumerate();
    int r = writeRecord(f, TW_REC_TIMELINE, [&](Body& b) {
        if (geoFirst) b.rec([&](FILE* s) { return geosSave(s); });
        // Tracks go out from the top down, so the loadIndex given on reading counts from the
        // uppermost track.
        for (VmTrack* t = upperTrack(); t; t = t->below) b.rec([&](FILE* s) { return t->save(s, err); });
        if (!name.isEmpty()) b.rec([&](FILE* s) { return saveWName(s, TW_REC_NAME, name); });
        b.rec([&](FILE* s) { return saveU32Record(s, TW_REC_ID, id); });
        if (TwProCb && TwProCb->timelineCb)
            b.event([&](FILE* s) {
                t_TwTimelineCbInfo info{TW_CB_SAVE, this, this, s, 0};
                return TwProCb->timelineCb(&info);
            });
    });
    if (f && !r) setErr(err, "File writing error");
    return r;
}

int VmTrack::save(FILE* f, QString* err)
{
    return writeRecord(f, TW_REC_TRACK, [&](Body& b) {
        // Kind 0 is what a reader assumes without this record, so it is left out. The first u16 is
        // the role, 0 here, which keeps load from treating the track as one of the older special
        // tracks.
        if (kind != 0)
            b.rec([&](FILE* s) {
                return writeRecord(s, TW_REC_TRACKKIND, [&](Body& kb) {
                    kb.u16(0);
                    kb.u16(uint16_t(kind));
                });
            });
        // Clips go out in the order of the track's list, which is the order the placing cursor in
        // load relies on for speed.
        for (TwClip* c = first; c; c = c->next) b.rec([&](FILE* s) { return c->save(s, err); });
        b.rec([&](FILE* s) { return saveWName(s, TW_REC_NAME, name); });
        b.rec([&](FILE* s) { return saveU32Record(s, TW_REC_ID, uint32_t(id)); });
        if (TwProCb && TwProCb->trackCb)
            b.event([&](FILE* s) {
                t_XoTrackUcbInfo info{TW_CB_SAVE, this, this, s};
                return TwProCb->trackCb(&info);
            });
    });
}

int TwClip::save(FILE* f, QString* err)
{
    int r = writeRecord(f, TW_REC_CLIP, [&](Body& b) {
        if (effect && !effect->name.isEmpty()) {
            const Latin1Text l1(effect->name);
            b.rec([&](FILE* s) { return saveText8(s, TW_REC_EFFNAME, l1.text()); });
        }
        // The signature is what load finds the effect by; it does not read the name record. It has
        // to stand before the parameters, because load refuses a data block while the clip has no
        // effect.
        if (effect && effect->sign) b.rec([&](FILE* s) { return saveText8(s, TW_REC_SIGN, effect->sign); });
        b.rec([&](FILE* s) {
            // Four doubles and the header make 38 bytes. A record of 22 bytes holds only start and
            // end, and load accepts that too.
            return writeRecord(s, TW_REC_CLIPTIMES, [&](Body& tb) {
                tb.f64(start);
                tb.f64(end);
                tb.f64(sourceInT);
                tb.f64(sourceOutT);
            });
        });
        if (id) b.rec([&](FILE* s) { return saveU32Record(s, TW_REC_ID, id); });
        b.rec([&](FILE* s) {
            // Five bytes and the header make 11; load takes the fifth byte only from a record
            // longer than 10.
            return writeRecord(s, TW_REC_CLIPFLAGS, [&](Body& fb) {
                fb.u8(uint8_t(transition));
                fb.u8(uint8_t(flag2));
                fb.u8(leftSelected);
                fb.u8(rightSelected);
                fb.u8(uint8_t(backgroundRender));
            });
        });
        if (data && form())
            b.rec([&](FILE* s) {
                // The size found in the size pass is handed to dataSave when writing, so the
                // parameter block need not be measured again.
                return writePlanned(s, XO_REC_DATABLOCK,
                                    [&](FILE* o, int size) { return form()->dataSave(o, data, size); });
            });
        if (TwProCb && TwProCb->clipCb)
            b.event([&](FILE* s) {
                t_XoClipUcbInfo info{TW_CLIP_CB_SAVE, this, this, s, 0};
                return TwProCb->clipCb(&info);
            });
        // Only the number of the nested timeline is written here; the timeline has a record of its
        // own in the project.
        if (nested && nestedByRef) b.rec([&](FILE* s) { return saveU32Record(s, TW_REC_NESTED, nested->id); });
        // Filters are clip records inside this clip's record, so save calls itself for each, and
        // load follows the same nesting down to kMaxClipNesting.
        for (TwClip* fl = filters; fl; fl = fl->next) b.rec([&](FILE* s) { return fl->save(s, err); });
    });
    if (f && !r) setErr(err, "File write error");
    return r;
}

// ------------------------------------------------------------------ readers

int TwProject::load(FILE* f, QString* err, int keepGoing)
{
    XoRecordHeader ph;
    if (!XoPeekRecordHeader(f, &ph)) {
        setErr(err, "File read error");
        return 0;
    }
    // A size counts its own 6-byte header, so a smaller one is a fault of the format and gets a
    // text of its own.
    if (ph.size < 6) {
        setErr(err, "Illegal record format");
        return 0;
    }
    XoRecordIn rec(f);
    if (!rec.ok()) {
        setErr(err, "File read error");
        return 0;
    }
    // The references read from the file belong to this call. From here on each return has to pass
    // freeRefs first, and not before the last timeline has been read, since clips look up their
    // saved forms in this list.
    TwEffect* effects = nullptr;
    int result = 1;
    XoRecordHeader h;
    bool stop = false;
    while (!stop && rec.nextSub(&h)) {
        switch (h.type) {
            case TW_REC_EFFECTS:
                if (!TwEffect::loadEffects(f, &effects, err)) {
                    setErr(err, "File read error");
                    freeRefs(&effects);
                    return 0;
                }
                break;
            case TW_REC_VERSION: {
                uint32_t v;
                // A version record that is too short is passed over and fileVersion keeps its
                // value. Timelines receive the version known when they are reached.
                if (h.size >= 10 && readU32Rec(f, &v)) fileVersion = v;
                break;
            }
            case TW_REC_PRJNAME: {
                XoString s;
                // When nothing can be loaded from a body of at most 2 bytes, the name is taken as
                // empty and not as a read fault.
                if (!s.load(f) && h.size > 8) {
                    setErr(err, "File read error");
                    freeRefs(&effects);
                    return 0;
                }
                name = s;
                break;
            }
            case TW_REC_PRJNAME_OLD:
                loadText8(f, 255, &name);
                break;
            case TW_REC_TIMELINE: {
                // The timeline joins the project before it is read, so after a failure what was
                // read of it stays there and goes with the project.
                VmTimeline* tl = addTimeline(nullptr);
                if (!tl) {
                    setErr(err, "Memory allocation error");
                    freeRefs(&effects);
                    return 0;
                }
                if (!tl->load(f, effects, int(fileVersion), err)) {
                    result = 0;
                    // With keepGoing the walk continues with the next record, and the failure is
                    // remembered in result.
                    if (!keepGoing) stop = true;
                }
                break;
            }
            default:
                break;
        }
        if (!stop && !rec.skipSub()) {
            setErr(err, "File read error");
            freeRefs(&effects);
            return 0;
        }
    }
    if (rec.failed() && !stop) {
        setErr(err, "File read error");
        freeRefs(&effects);
        return 0;
    }
    if (result || keepGoing) {
        // bind nested timelines now that every timeline of the project exists
        std::unordered_map<uint32_t, VmTimeline*> byId; // timelineFind's first match
        // emplace keeps the entry already there, so of two timelines with the same id the first is
        // used.
        for (VmTimeline* t = first; t; t = t->next) byId.emplace(t->id, t);
        // Visits each clip and then the filters in its list. A clip may name a timeline that
        // stands later in the file, which is why the numbers wait until here.
        for (VmTimeline* t = first; t; t = t->next)
            for (VmTrack* tr = t->bottom; tr; tr = tr->above)
                for (TwClip* c = tr->first; c; c = c->next)
                    for (TwClip* x = c; x; x = (x == c ? c->filters : x->next)) {
                        if (!x->nestedId) continue;
                        auto found = byId.find(x->nestedId);
                        VmTimeline* n = found == byId.end() ? nullptr : found->second;
                        // Refuses a timeline nested in itself and nesting in a circle. If timeline
                        // 1 holds a clip that names 2, and 2 one that names 1, the first is bound;
                        // for the second, 1 already contains 2 and the clip stays unbound. An
                        // unknown number also leaves the clip unbound and does not fail the load.
                        if (n && n != t && !n->contains(t)) x->subProjectSet(n, 0, 0);
                    }
    }
    freeRefs(&effects);
    // A failed timeline gives 0 with keepGoing as well; what keepGoing changes is how much has
    // been read and bound by then.
    if (!result && !keepGoing) return 0;
    return result;
}

// Returns a project that the caller owns, or null. On failure the partly read project is deleted
// together with the timelines it had taken in.
TwProject* TwProject::TwProjectLoad(FILE* f, QString* err)
{
    auto* p = new (std::nothrow) TwProject;
    if (!p) {
        setErr(err, "Memory allocation error");
        return nullptr;
    }
    if (!p->load(f, err, 0)) {
        delete p;
        return nullptr;
    }
    return p;
}

// Walks the records at the top level of the file and returns the last project among them; earlier
// ones are deleted, and records of other types are skipped. A file that ends without a project
// gives null with no error text.
TwProject* TwProject::TwProjectLoadFile(FILE* f, QString* err)
{
    TwProject* last = nullptr;
    for (;;) {
        XoRecordHeader h;
        const long long pos = std::ftell(f);
        if (!XoPeekRecordHeader(f, &h)) {
            // a clean end of the file ends the walk
            std::fseek(f, 0, SEEK_END);
            // The header could not be read. If the file ends exactly at pos, the last record was
            // complete; with 3 stray bytes after it the two positions differ and the file is
            // refused.
            if (pos >= 0 && std::ftell(f) == pos) return last;
            std::fseek(f, pos, SEEK_SET);
            setErr(err, "File read error");
            delete last;
            return nullptr;
        }
        // The step to the next record is the size itself, so a size of 0 would keep the walk at
        // the same place for ever.
        if (h.size < 6) {
            setErr(err, "File read error");
            delete last;
            return nullptr;
        }
        if (h.type == TW_REC_PROJECT) {
            TwProject* p = TwProjectLoad(f, err);
            if (!p) {
                delete last;
                return nullptr;
            }
            // The earlier project is kept until its successor has loaded, and replaced then.
            delete last;
            last = p;
        }
        // The step counts from the start of the record, so it does not matter where the loader
        // left the stream.
        if (std::fseek(f, pos + h.size, SEEK_SET) != 0) {
            setErr(err, "File read error");
            delete last;
            return nullptr;
        }
    }
}

namespace {
// Looks for a version among the records up to end, or without a bound when end is negative. It
// goes into projects one level deep. The result is the version, 0 when a bounded walk finds none,
// or -1 when a header or a value cannot be read.
int fileVersionWalk(FILE* f, long long end, int depth)
{
    int found = 0;
    for (;;) {
        const long long pos = std::ftell(f);
        // Fewer than 6 bytes before end cannot hold another header.
        if (end >= 0 && pos + 6 > end) return found;
        XoRecordHeader h;
        if (!XoPeekRecordHeader(f, &h)) return -1;
        if (h.size < 6) return found;
        if (h.type == TW_REC_VERSION) {
            uint32_t v;
            XoRecordIn r(f);
            if (!r.readU32(&v)) return -1;
            return int(v);
        }
        // An old version record is only remembered, as a newer one may follow and takes
        // precedence. Values below 101 are scaled by ten to match the others: 55 becomes 550, and
        // 101 stays 101.
        if (h.type == TW_REC_VERSION_OLD && !found) {
            uint32_t v;
            XoRecordIn r(f);
            if (r.readU32(&v)) found = int(v < 101 ? v * 10 : v);
        } else if (h.type == TW_REC_PROJECT && depth == 0) {
            // Steps over the project's header so that the nested walk starts at the first record
            // inside it. The seek after it counts from pos again.
            std::fseek(f, pos + 6, SEEK_SET);
            int r = fileVersionWalk(f, pos + h.size, depth + 1);
            if (r > 0) return r;
        }
        if (std::fseek(f, pos + h.size, SEEK_SET) != 0) return -1;
    }
}
} // namespace

// Puts the stream back where it was, so the caller can ask for the version and then load from the
// same place.
int TwProject::TwProjectFileVersion(FILE* f)
{
    const long long pos = std::ftell(f);
    int r = fileVersionWalk(f, -1, 0);
    std::fseek(f, pos, SEEK_SET);
    return r;
}

// Reads the records first, then ties shape numbers to shapes, and last turns tracks of older kinds
// into present ones. A track that fails makes the result 0, but the remaining tracks are still
// read and the later steps still run; other faults return at once.
int VmTimeline::load(FILE* f, TwEffect* effects, int version, QString* err)
{
    XoRecordIn rec(f);
    if (!rec.ok()) {
        addErr(err, tr("File read error."));
        return 0;
    }
    int result = 1;
    int trackIndex = 0;
    // Shared by the tracks of this timeline, so the clip ids are collected once and not again for
    // each track.
    VmTrackPlaceCursor cursor;
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        switch (h.type) {
            case TW_REC_TRACK: {
                VmTrack* t = addTrack(nullptr);
                if (!t) {
                    addErr(err, tr("Memory allocation error."));
                    return 0;
                }
                if (!t->load(f, effects, version, err, &cursor)) result = 0;
                if (t->id > trackIdTop) trackIdTop = t->id; // the file may give any id
                // Records the place in the file, on the track and on its clips, before the steps
                // below move clips to other tracks and delete tracks.
                t->loadIndex = trackIndex;
                for (TwClip* c = t->first; c; c = c->next) c->loadTrackIndex = trackIndex;
                ++trackIndex;
                break;
            }
            case TW_REC_ID: {
                uint32_t v;
                if (h.size >= 10 && readU32Rec(f, &v)) id = v;
                break;
            }
            case TW_REC_NAME: {
                XoString s;
                s.load(f);
                name = s;
                break;
            }
            case TW_REC_GEOLIST:
                if (!TwGeo::tlLoad(f, this)) {
                    addErr(err, tr("File read error."));
                    return 0;
                }
                break;
            case TW_REC_TIMELINEVIEW:
                if (TwProCb && TwProCb->timelineCb) {
                    t_TwTimelineCbInfo info{TW_CB_LOAD, nullptr, this, f, version};
                    // A negative answer from the observer ends the load. It need not read the
                    // record to its end, as skipSub below sets the position.
                    if (TwProCb->timelineCb(&info) < 0) {
                        addErr(err, tr("Illegal file format"));
                        return 0;
                    }
                }
                break;
            default:
                break;
        }
        if (!rec.skipSub()) {
            addErr(err, tr("File read error."));
            return 0;
        }
    }
    if (rec.failed()) {
        addErr(err, tr("File read error."));
        return 0;
    }

    // shape references of clips, found through one index of the shapes (geoFind's first match)
    std::unordered_map<int32_t, TwGeo*> shapeByNumber;
    for (TwGeo* g = geoFirst; g; g = g->next) shapeByNumber.emplace(g->number, g);
    auto shapeFind = [&](uint32_t number) -> TwGeo* {
        auto it = shapeByNumber.find(int32_t(number));
        return it == shapeByNumber.end() ? nullptr : it->second;
    };
    // Runs after the whole record has been read, so the shape list may stand before or after the
    // tracks. It has to come before the filter tracks are dissolved, while their clips still stand
    // in tracks.
    for (VmTrack* t = upperTrack(); t; t = t->below)
        for (TwClip* c = t->first; c; c = c->next) {
            DForm* df = c->form();
            if (!df || !c->data) continue;
            for (int i = 0; i < df->fieldsNumber(); ++i) {
                const _datafield* fd = df->field(i);
                if (fd->type == DF_GEOMETRY) {
                    for (int q = 0; q < fd->dimension; ++q) {
                        _XoGeoElement* e = df->dataGeoGet(c->data, i, q);
                        // Fills in a shape only where none is set yet; the numbers 0 and
                        // 0xFFFFFFFF are not looked up. A number without a shape leaves the
                        // pointer null.
                        if (e && !e->geo && e->number != 0 && e->number != 0xFFFFFFFFu)
                            e->geo = reinterpret_cast<_XoParamGeo*>(shapeFind(e->number));
                    }
                } else if (fd->type == DF_GEOLIST) {
                    for (int q = 0; q < fd->dimension; ++q) {
                        for (_TwGeoListItem* it = TwGeoListHead(df, c->data, i, q); it; it = it->next)
                            if (!it->geo && it->number != 0) it->geo = shapeFind(it->number);
                    }
                }
            }
        }

    // older transition tracks: their clips are transitions
    for (VmTrack* t = bottom; t; t = t->above)
        if (t->oldRole == 1)
            for (TwClip* c = t->first; c; c = c->next) c->transition = 1;

    // older filter tracks: their clips become filters of the clips above them
    for (;;) {
        // The search starts anew each round because the round deletes the track it found. Going
        // from the top down, the track above has already been dealt with and is not a filter track
        // itself. This must finish before the next step, which takes whatever two tracks lie
        // directly above.
        VmTrack* ft = nullptr;
        for (VmTrack* t = upperTrack(); t; t = t->below)
            if (t->oldRole == 2) {
                ft = t;
                break;
            }
        if (!ft) break;
        // A filter track at the top has no clips above it to serve. It stays as an ordinary track
        // with its clips, and clearing the role keeps the search from finding it again.
        if (!ft->above) {
            ft->oldRole = 0;
            continue;
        }
        while (TwClip* c = ft->first) {
            // Taking the first clip out is what lets the loop end. The clip belongs to no track
            // until filterAdd takes it, so it is deleted when there is no host.
            c->removeFromTimeline();
            // The middle of the clip decides its host: a filter clip from 2 to 6 goes to the clip
            // above that covers 4.
            TwClip* host = ft->above->clipFindByTime((c->start + c->end) / 2);
            if (host)
                host->filterAdd(c, nullptr);
            else
                delete c;
        }
        delete ft;
    }

    // older transition tracks: the two tracks above move into them
    for (;;) {
        VmTrack* tt = nullptr;
        for (VmTrack* t = upperTrack(); t; t = t->below)
            if (t->oldRole == 1) {
                tt = t;
                break;
            }
        if (!tt) break;
        // Either track may be missing. From the top down, tracks A, B and T with T the transition
        // track become the single track T, which holds the clips of all three.
        VmTrack* a1 = tt->above;
        VmTrack* a2 = a1 ? a1->above : nullptr;
        for (VmTrack* src : {a2, a1}) {
            if (!src) continue;
            while (TwClip* c = src->first) {
                c->removeFromTimeline();
                tt->clipPlace(c, c->start, c->end);
            }
        }
        // Both tracks are empty by now, so no clip goes with them; deleting a null pointer does
        // nothing.
        delete a2;
        delete a1;
        // Ends the search for this track; without it the next round would find it again and take
        // in two more tracks.
        tt->oldRole = 0;
    }
    return result;
}

// Gathers the ids of the clips and filters already in the timeline, and the highest of them. It
// works once per cursor, so calling it before each clip costs nothing, but it does not pick up
// clips placed later. A null timeline leaves the cursor unprepared.
void VmTrackPlaceCursor::prepare(const VmTimeline* tl)
{
    if (ready || !tl) return;
    ready = true;
    for (VmTrack* t = tl->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next)
            for (TwClip* x = c; x; x = (x == c ? c->filters : x->next)) {
                ids.insert(x->id);
                if (x->id > maxId) maxId = x->id;
            }
}

// Reads one track and places its clips as they come. On a fault it returns 0 and leaves the clips
// placed so far in the track. Without a shared cursor it uses one of its own.
int VmTrack::load(FILE* f, TwEffect* effects, int version, QString* err, VmTrackPlaceCursor* shared)
{
    XoRecordIn rec(f);
    if (!rec.ok()) {
        addErr(err, tr("File read error"));
        return 0;
    }
    // Clips come in time order: placing them through a cursor keeps loading linear.
    VmTrackPlaceCursor own;
    VmTrackPlaceCursor& cursor = shared ? *shared : own;
    // The hint may stem from the track read before this one and must not steer placing here, while
    // the collected ids stay valid.
    cursor.hint = nullptr;
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        switch (h.type) {
            case TW_REC_CLIP: {
                auto* c = new (std::nothrow) TwClip(nullptr);
                if (!c) {
                    addErr(err, tr("Memory allocation error"));
                    return 0;
                }
                // the clip reads as a member of this track so that its timeline is known
                c->trackp = this;
                QString cerr;
                // The clip's load replaces its error text, so it gets a string of its own, and the
                // track appends that to what earlier tracks reported.
                if (!c->load(f, effects, version, &cerr)) {
                    // The clip was never linked into the track's list, so it must not name the
                    // track when it is deleted. For the same reason the pointer is cleared again
                    // before clipPlace.
                    c->trackp = nullptr;
                    delete c;
                    addErr(err, cerr);
                    return 0;
                }
                c->trackp = nullptr;
                // Kept across clipPlace and put back, so that the value from the file stands
                // whatever placing does to it.
                const uint32_t tflag = c->transition;
                cursor.prepare(timeline);
                clipPlace(c, c->start, c->end, timeline ? &cursor : nullptr);
                c->transition = tflag;
                break;
            }
            case XO_REC_STRING8:
                loadText8(f, 1 << 16, &name);
                break;
            case TW_REC_NAME: {
                XoString s;
                s.load(f);
                name = s;
                break;
            }
            case TW_REC_TRACKFLAGS_OLD: {
                uint32_t v;
                if (readU32Rec(f, &v)) selected = (v & 0x8) ? 1 : 0;
                break;
            }
            case TW_REC_ID: {
                uint32_t v;
                if (readU32Rec(f, &v)) id = int32_t(v);
                break;
            }
            case TW_REC_TRACKKIND: {
                XoRecordIn r(f);
                uint16_t role = 0, k = 0;
                if (r.readU16(&role)) {
                    oldRole = role;
                    // A record of 8 bytes holds just the role; the kind is read from a longer one.
                    // A kind of 3 or more is ignored and the track keeps the one it has.
                    if (r.size() > 8 && r.readU16(&k) && k < 3) kind = k;
                }
                break;
            }
            case TW_REC_TRACKVIEW:
                if (TwProCb && TwProCb->trackCb) {
                    t_XoTrackUcbInfo info{TW_CB_LOAD, nullptr, this, f};
                    TwProCb->trackCb(&info);
                }
                break;
            default:
                break;
        }
        if (!rec.skipSub()) {
            addErr(err, tr("File read error"));
            return 0;
        }
    }
    if (rec.failed()) {
        addErr(err, tr("File read error"));
        return 0;
    }
    return 1;
}

// Reads a clip and, by calling itself, the filters inside it. The signature sets the effect and so
// has to come before the parameters. On 0 the clip may be half filled, and the caller deletes it.
int TwClip::load(FILE* f, TwEffect* effects, int version, QString* err, int depth)
{
    // Each level of filters uses another level of the stack, so the depth a file can ask for is
    // limited.
    if (depth > kMaxClipNesting) {
        setErr(err, "Illegal project structure");
        return 0;
    }
    XoRecordIn rec(f);
    if (!rec.ok()) {
        setErr(err, "Read error");
        return 0;
    }
    bool haveTimes = false;
    char sign[256] = {0};
    XoRecordHeader h;
    for (;;) {
        // Fewer than 6 bytes cannot hold a header and end the clip normally.
        if (rec.left() < 6) break;
        if (!rec.nextSub(&h)) {
            // A header below its own size is a format fault; a header that cannot be read or
            // that runs past the clip, a read fault.
            XoRecordHeader bad;
            setErr(err, XoPeekRecordHeader(f, &bad) && bad.size < 6 ? "Illegal file format" : "Read error");
            return 0;
        }
        switch (h.type) {
            case TW_REC_SIGN: {
                int n = XoLoadStringInBuffer(f, sign, sizeof sign);
                // An empty signature sets no effect, and the check at the end then refuses the
                // clip. A signature that matches no effect stops the load here.
                if (n > 0) {
                    TwEffect* e = TwEffect::TwEffectFindSignAF(sign);
                    if (!e) {
                        if (err)
                            *err = tr("Unknown effect: ") + QStringLiteral("\"") + QString::fromLatin1(sign) +
                                   QStringLiteral("\"");
                        return 0;
                    }
                    if (!effectSet(e)) {
                        setErr(err, "Memory allocation error");
                        return 0;
                    }
                }
                break;
            }
            case TW_REC_CLIPTIMES: {
                XoRecordIn r(f);
                if (!r.readDouble(&start) || !r.readDouble(&end)) {
                    setErr(err, "Read error");
                    return 0;
                }
                // The two source times are read when the record is longer than 22 bytes, the
                // header and two doubles; otherwise they keep their values.
                if (r.size() > 22 && (!r.readDouble(&sourceInT) || !r.readDouble(&sourceOutT))) {
                    setErr(err, "Read error");
                    return 0;
                }
                if (!clipTimesValid(&start, &end) || !toTimeAxis(&sourceInT) || !toTimeAxis(&sourceOutT)) {
                    setErr(err, "Illegal file format");
                    return 0;
                }
                haveTimes = true;
                break;
            }
            case TW_REC_CLIP_OLD: {
                XoRecordIn r(f);
                // The older layout has start and end as floats and a count n, then n values of 4
                // bytes that are passed over, and in longer records a 16-bit word and the flags.
                float s, e;
                uint32_t n;
                if (!r.read(&s, 4) || !r.read(&e, 4) || !r.readU32(&n)) {
                    setErr(err, "Read error");
                    return 0;
                }
                start = s;
                end = e;
                if (!clipTimesValid(&start, &end)) {
                    setErr(err, "Illegal file format");
                    return 0;
                }
                haveTimes = true;
                // bounded by what the record holds
                if (uint64_t(n) * 4 > uint64_t(r.left())) {
                    setErr(err, "Illegal file format");
                    return 0;
                }
                std::vector<uint8_t> skip(size_t(n) * 4);
                if (n && !r.read(skip.data(), skip.size())) {
                    setErr(err, "Read error");
                    return 0;
                }
                // the thresholds count the whole record, header included
                const uint64_t recLen = r.size();
                uint16_t w;
                // The header, two floats and the count take 18 bytes, so with n = 3 the values end
                // at 30, the word at 32 and the flags at 36. The word is read only to reach the
                // flags.
                if (recLen >= 20 + uint64_t(n) * 4) r.readU16(&w);
                uint32_t flags;
                if (recLen >= 24 + uint64_t(n) * 4 && r.readU32(&flags)) {
                    leftSelected = (flags & 0x20) ? 1 : 0;
                    rightSelected = (flags & 0x40) ? 1 : 0;
                    if (flags & 0x800) flag2 = 1;
                }
                break;
            }
            case TW_REC_ID: {
                uint32_t v;
                if (readU32Rec(f, &v)) id = v;
                break;
            }
            case TW_REC_CLIPFLAGS: {
                XoRecordIn r(f);
                // The last byte stays 0 for a record of 10 bytes, which ends before
                // backgroundRender.
                uint8_t b[5] = {0, 0, 0, 0, 0};
                if (!r.read(b, 4)) {
                    setErr(err, "Read error");
                    return 0;
                }
                if (r.size() > 10) r.readU8(&b[4]);
                transition = b[0];
                flag2 = b[1];
                leftSelected = b[2];
                rightSelected = b[3];
                backgroundRender = b[4];
                break;
            }
            case XO_REC_DATABLOCK: {
                if (!effect) {
                    setErr(err, "Illegal file format");
                    return 0;
                }
                // The reference holds the form the parameters were saved with. If there is none,
                // or it is the clip's effect itself or has an equal form, the block is read
                // straight into the clip's data. Otherwise it is read by the saved form into a
                // block of its own and carried over.
                TwEffect* ref = TwEffect::TwEffectFindSign(sign, effects);
                DForm* df = form();
                if (!ref || ref == effect || formsEqual(ref->df, df)) {
                    if (!df || !data || df->dataLoad(f, data, version) != 1) {
                        setErr(err, "Read error");
                        return 0;
                    }
                } else {
                    // This temporary block is laid out by the saved form, so the same form has to
                    // delete it on each way out.
                    void* old = ref->df ? ref->df->dataCreate() : nullptr;
                    if (!old) {
                        setErr(err, "Memory allocation error");
                        return 0;
                    }
                    if (ref->df->dataLoad(f, old, version) != 1) {
                        ref->df->dataDelete(old);
                        setErr(err, "Read error");
                        return 0;
                    }
                    // Carries values from the old block to the clip's data first, so that
                    // ConvertOld, if the effect has one, finds them there.
                    if (df && data) DForm::DataConvert(ref->df, old, df, data, !effect->ConvertOld);
                    int ok = 1;
                    if (effect->ConvertOld) {
                        VaVavureCall mine{VaVavureCall::Unset{}};
                        callInit(mine);
                        VaVavureCall saved;
                        // Describes the old form and block to the effect's converter, beside mine
                        // for the clip as it is now. The converter also gets the version the file
                        // was saved with, and an answer of 0 fails the load.
                        saved.init(-1, project(), nullptr, nullptr);
                        saved.kcb()->form = ref->df;
                        saved.kcb()->dataBlock = old;
                        ok = reinterpret_cast<TwConvertOldFn>(effect->ConvertOld)(mine.hi(), saved.hi(), ref->version);
                    }
                    // Only now, as the converter works on the block through saved.
                    ref->df->dataDelete(old);
                    if (!ok) {
                        setErr(err, "Old effect parameters conversion error");
                        return 0;
                    }
                }
                break;
            }
            case TW_REC_CLIP: {
                auto* fc = new (std::nothrow) TwClip(nullptr);
                if (!fc) {
                    setErr(err, "Memory allocation error");
                    return 0;
                }
                // The filter shares err, so its text reaches the caller as it is. Until filterAdd
                // takes the filter it belongs to this function, which deletes it on failure.
                if (!fc->load(f, effects, version, err, depth + 1)) {
                    delete fc;
                    return 0;
                }
                filterAdd(fc, nullptr);
                break;
            }
            case TW_REC_CLIPVIEW:
                if (TwProCb && TwProCb->clipCb) {
                    t_XoClipUcbInfo info{TW_CLIP_CB_LOAD, nullptr, this, f, 0};
                    TwProCb->clipCb(&info);
                }
                break;
            case TW_REC_NESTED: {
                uint32_t v;
                if (readU32Rec(f, &v)) {
                    // Just the number is kept, since the timeline may not have been read yet;
                    // TwProject::load looks it up at the end.
                    nestedId = v;
                    nestedByRef = 1;
                }
                break;
            }
            default:
                break;
        }
        if (!rec.skipSub()) {
            setErr(err, "Read error");
            return 0;
        }
    }
    // Checked after the last record because the parts may come in different orders: a clip without
    // an effect or without times is refused.
    if (!effect || !haveTimes) {
        setErr(err, "Illegal project file format");
        return 0;
    }
    return 1;
}
