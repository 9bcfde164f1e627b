/*
 * Keeps a doubly linked list of markers in time order and reads and writes it as nested records.
 * Markers made by add or copyFrom point back to their list, so linking, unlinking and deleting one
 * keeps the list's first pointer right. add and move choose the place by time, load goes through
 * add, and isMarkIn relies on the resulting order. Writing a marker's time directly, without move,
 * can break that order.
 */
#include "twtlmarks.h"

#include <QCoreApplication>
#include <cmath>
#include <new>
#include <vector>

#include "xorecord.h"

namespace {

constexpr double kSameTime = 1e-5;
constexpr double kTimeAxisEnd = 356400; // the open end of every time axis
// Far above any real marker name; a longer one is a damaged file.
constexpr uint32_t kMaxNameBytes = 64 * 1024;

// Returns 0 so that a caller can set the message and fail in one return statement; a null err just
// drops the message.
int fail(QString* err, const char* text)
{
    if (err) *err = QCoreApplication::translate("Error", text);
    return 0;
}

} // namespace

TwtlMark::~TwtlMark() { unlink(); }

void TwtlMark::unlink()
{
    // The neighbours and the list head are repaired before next and prev are cleared. marks stays
    // set, so move can link the marker in again.
    if (next) next->prev = prev;
    if (prev) prev->next = next;
    if (marks && marks->first == this) marks->first = next;
    next = prev = nullptr;
}

void TwtlMark::linkAfter(TwtlMark* p)
{
    // p must already be linked. Going in after another marker can't change the head, so first
    // needs no care here.
    prev = p;
    next = p->next;
    if (next) next->prev = this;
    p->next = this;
}

void TwtlMark::linkBefore(TwtlMark* p)
{
    next = p;
    prev = p->prev;
    // Without a predecessor p was the head, so this marker takes over as first.
    if (prev)
        prev->next = this;
    else if (marks)
        marks->first = this;
    p->prev = this;
}

void TwtlMark::move(double t)
{
    const double old = time;
    if (t < old) {
        // Stops at the nearest marker not later than t; the links change only if that isn't the
        // present neighbour. With times 1, 2, 3, 4, moving the 4 to 2 stops at the old 2 and gives
        // 1, 2, 2, 3.
        TwtlMark* q = prev;
        while (q && q->time > t) q = q->prev;
        if (q != prev) {
            unlink();
            if (q) {
                linkAfter(q);
            } else if (marks) {
                TwtlMark* head = marks->first;
                if (head)
                    linkBefore(head);
                else
                    marks->first = this;
            }
        }
    } else if (t > old) {
        TwtlMark* q = next;
        // last trails q by one, so there is still a marker to link after when q runs off the end.
        TwtlMark* last = this;
        while (q && q->time < t) {
            last = q;
            q = q->next;
        }
        if (q != next) {
            unlink();
            if (q)
                linkBefore(q);
            else
                linkAfter(last);
        }
    }
    // Linking never reads time, so one assignment here serves the moves that relink and those that
    // stay in place.
    time = t;
}

int TwtlMark::save(FILE* f, QString*) const
{
    const uint32_t n = uint32_t(name.size());
    // Four headers of 6 bytes, 4 for the id, 8 for the time, 2 for the terminating zero unit, and
    // 2 for each name unit: a name of 5 units gives 48.
    const uint32_t size = 38 + 2 * n;
    if (!f) return int(size);
    if (!XoWriteRecordHeader(f, TW_REC_MARKER, size) || !XoWriteRecordHeader(f, TW_REC_MARKER_ID, 10) ||
        !XoWriteU32(f, id) || !XoWriteRecordHeader(f, TW_REC_MARKER_TIME, 14) || !XoWriteDouble(f, time) ||
        !XoWriteRecordHeader(f, TW_REC_MARKER_NAME, 8 + 2 * n))
        return 0;
    for (QChar c : name)
        if (!XoWriteU16(f, c.unicode())) return 0;
    return XoWriteU16(f, 0);
}

// Deleting a marker unlinks it, which moves first on, so the loop ends with an empty list.
TwtlMarks::~TwtlMarks()
{
    while (first) delete first;
}

int TwtlMarks::number() const
{
    int n = 0;
    for (TwtlMark* m = first; m; m = m->next) ++n;
    return n;
}

unsigned TwtlMarks::findMaxId() const
{
    unsigned most = 0;
    for (TwtlMark* m = first; m; m = m->next)
        if (m->id > most) most = m->id;
    return most;
}

TwtlMark* TwtlMarks::find(int n) const
{
    TwtlMark* m = first;
    for (int i = 0; m && i < n; ++i) m = m->next;
    return m;
}

int TwtlMarks::isMarkIn(double t) const
{
    // The first marker that isn't more than the tolerance before t decides alone: earlier ones are
    // too far back, and if this one is too late, so are the rest.
    for (TwtlMark* m = first; m; m = m->next)
        if (t <= m->time + kSameTime) return std::fabs(m->time - t) <= kSameTime ? 1 : 0;
    return 0;
}

int TwtlMarks::selNumber() const
{
    int n = 0;
    for (TwtlMark* m = first; m; m = m->next)
        if (m->selected) ++n;
    return n;
}

int TwtlMarks::delSelected()
{
    int n = 0;
    for (;;) {
        // The search restarts from the head because the deleted marker's links are gone.
        TwtlMark* m = first;
        while (m && !m->selected) m = m->next;
        if (!m) return n;
        delete m;
        ++n;
    }
}

TwtlMark* TwtlMarks::add(unsigned id, double time, QString name)
{
    TwtlMark* m = new (std::nothrow) TwtlMark;
    if (!m) return nullptr;
    m->id = id;
    m->time = time;
    m->name = std::move(name);
    m->marks = this;
    if (!first) {
        first = m;
        return m;
    }
    // Stops at the first marker not earlier than time, or at the last one. Adding a 2 to 1, 2, 2,
    // 3 therefore puts it between the two old ones.
    TwtlMark* p = first;
    while (p->time < time && p->next) p = p->next;
    if (p->time > time)
        m->linkBefore(p);
    else
        m->linkAfter(p);
    return m;
}

// The old markers are deleted first, so other must be a different list. Copies are appended
// without a search, as the source is already in order; moving is not copied.
int TwtlMarks::copyFrom(const TwtlMarks& other)
{
    while (first) delete first;
    TwtlMark* last = nullptr;
    for (const TwtlMark* m = other.first; m; m = m->next) {
        TwtlMark* c = new (std::nothrow) TwtlMark;
        if (!c) {
            while (first) delete first;
            return 0;
        }
        c->id = m->id;
        c->time = m->time;
        c->name = m->name;
        c->selected = m->selected;
        c->marks = this;
        if (last)
            c->linkAfter(last);
        else
            first = c;
        last = c;
    }
    return 1;
}

int TwtlMarks::load(FILE* f, QString* err)
{
    XoRecordHeader h;
    if (!f || !XoReadRecordHeader(f, &h)) return fail(err, "File read error");
    if (h.type != TW_REC_MARKER) return 1;
    if (h.size < uint32_t(XO_RECORD_HEADER_SIZE)) return fail(err, "File read error");
    long long remaining = (long long)h.size - XO_RECORD_HEADER_SIZE;
    unsigned id = 0;
    double time = 0;
    QString name;
    while (remaining > 0) {
        // Remembered so that the seek below can go to start plus size, however much of the payload
        // was read. Unknown types are passed over this way.
        const off_t pos = ftello(f);
        XoRecordHeader sub;
        // A size of 0 would keep the loop from advancing, and one above remaining would run out of
        // the outer record.
        if (pos < 0 || !XoPeekRecordHeader(f, &sub) || sub.size < uint32_t(XO_RECORD_HEADER_SIZE) ||
            sub.size > remaining)
            return fail(err, "File read error");
        if (sub.type == TW_REC_MARKER_ID && sub.size >= 10) {
            uint32_t v;
            if (!XoReadRecordHeader(f, &sub) || fread(&v, 4, 1, f) != 1) return fail(err, "File read error");
            id = v;
        } else if (sub.type == TW_REC_MARKER_TIME && sub.size >= 14) {
            double v;
            if (!XoReadRecordHeader(f, &sub) || fread(&v, 8, 1, f) != 1) return fail(err, "File read error");
            time = v;
        } else if (sub.type == TW_REC_MARKER_NAME) {
            const uint32_t payload = sub.size - XO_RECORD_HEADER_SIZE;
            if (payload < 2 || payload > kMaxNameBytes) return fail(err, "File read error");
            std::vector<uint16_t> units(payload / 2);
            if (!XoReadRecordHeader(f, &sub) || fread(units.data(), 2, units.size(), f) != units.size())
                return fail(err, "File read error");
            // The last unit is the terminator and is dropped: 12 payload bytes are 6 units and
            // give a name of 5.
            name = QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size() - 1));
        }
        remaining -= sub.size;
        if (fseeko(f, pos + off_t(sub.size), SEEK_SET) != 0) return fail(err, "File read error");
    }
    // The negated range also refuses NaN. A record without a time part keeps 0, which passes.
    if (!(time >= 0 && time <= kTimeAxisEnd)) {
        fail(err, "Illegal file format");
        return -1;
    }
    if (!add(id, time, name)) return fail(err, "Memory allocation error");
    return 1;
}

int TwtlMarks::save(FILE* f, QString* err) const
{
    if (!f) {
        int size = 0;
        for (TwtlMark* m = first; m; m = m->next) size += m->save(nullptr, err);
        return size;
    }
    for (TwtlMark* m = first; m; m = m->next)
        if (!m->save(f, err)) return 0;
    return 1;
}
