// Records of data forms (0xCF30) and data blocks (0xBFDA), and conversion between forms.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "blockbytes.h"
#include "dform.h"
#include "twmedia.h"
#include "xorecord.h"
#include "xostring.h"

using blockbytes::getAs;
using blockbytes::putAs;

namespace {

// Length in bytes without the terminator. Null and empty both give 0 and therefore look the same
// in a record.
int wstrBytes(const unsigned short* s) { return s ? 2 * Xowcslen(s) : 0; }

// Accumulates sizes in the size pass and writes in the real pass.
struct Writer {
    // Null selects the size pass, in which nothing is written.
    FILE* f;
    // Meaningful as a record size only after the size pass, since record() adds to it only then.
    uint64_t size = 0;
    bool ok = true;
    // After the first failed write nothing more goes out, so callers can chain calls and test ok
    // once at the end.
    void bytes(const void* p, size_t n)
    {
        size += n;
        if (f && ok) ok = XoWriteBytes(f, p, n);
    }
    template <typename T>
    void value(T v)
    {
        bytes(&v, sizeof v);
    }
    void string(const char* s)
    {
        size += static_cast<uint64_t>(XoStringSize(s));
        if (f && ok) ok = XoSaveString(f, s);
    }
    // Embeds a sub-record. The saver must follow the two-pass convention: given null it returns
    // its size in bytes, given a stream it returns nonzero for success.
    template <typename Fn>
    void record(Fn&& saver)
    {
        if (!f) {
            size += static_cast<uint64_t>(saver(nullptr));
        } else if (ok) {
            ok = saver(f) != 0;
        }
    }
};

int saveCurve(FILE* f, t_Keyfloat* kf) { return XoKfSave(f, kf); }

} // namespace

// ---------------------------------------------------------------- form description

int DForm::save(FILE* f) const
{
    // 14 is the 6-byte header plus data size and field count; each field adds 4 for the offset, 2
    // for the type and 4 for the dimension, besides its name record. One field thus takes 24 bytes
    // plus the name.
    uint32_t size = 14;
    for (int i = 0; i < count_; ++i) size += 10 + XoStringSize(fields_[i].name);
    if (!f) return static_cast<int>(size);
    if (!XoWriteRecordHeader(f, XO_REC_DFORM, size) || !XoWriteU32(f, dataSize_) || !XoWriteI32(f, count_)) return 0;
    for (int i = 0; i < count_; ++i) {
        const _datafield& fd = fields_[i];
        if (!XoWriteU32(f, fd.offset) || !XoWriteU16(f, static_cast<uint16_t>(fd.type)) ||
            !XoWriteI32(f, fd.dimension) || !XoSaveString(f, fd.name))
            return 0;
    }
    return 1;
}

// Returns 1 on success, 0 when memory runs out, -1 for damaged content and -2 when the record is
// too short or of another type. Failures found before reset() leave the form as it was; later ones
// leave it empty.
int DForm::load(FILE* f)
{
    XoRecordIn rec(f);
    if (!rec.ok() || rec.left() < 8) return -2;
    uint32_t size;
    int32_t count;
    if (!rec.readU32(&size) || !rec.readI32(&count)) return -1;
    // Only the current type stores a dimension and a name with each field.
    const bool current = rec.type() == XO_REC_DFORM;
    if (!current && rec.type() != XO_REC_DFORM_OLD) return -2;
    // Each field takes at least 6 bytes of the record: a count that cannot fit is damage.
    if (count < 0 || static_cast<long long>(count) * 6 > rec.left()) return -1;
    reset();
    if (count == 0) {
        rec.seekEnd();
        return 1;
    }
    // Zeroed memory matters: names, texts and item lists start as null, so reset() can release an
    // array that was only partly filled.
    auto* arr = static_cast<_datafield*>(std::calloc(size_t(count), sizeof(_datafield)));
    if (!arr) return 0;
    // The form takes the array over before the fields are read, which lets each failure below
    // clean up through reset().
    fields_ = arr;
    count_ = count;
    int result = 1;
    for (int i = 0; i < count; ++i) {
        _datafield& fd = arr[i];
        uint32_t offset;
        uint16_t type;
        // The record holds neither bounds nor flags, so a loaded field starts with the range 0 to
        // 1 and no flags.
        fd.bottom = 0.0;
        fd.top = 1.0;
        fd.dimension = 1;
        if (!rec.readU32(&offset) || !rec.readU16(&type)) {
            result = -1;
            break;
        }
        fd.type = type;
        if (current) {
            int32_t dim;
            if (!rec.readI32(&dim)) {
                result = -1;
                break;
            }
            // A stored dimension of zero or less becomes 1, which keeps the unsigned
            // multiplication in the layout loop meaningful.
            fd.dimension = dim > 0 ? dim : 1;
            fd.name = XoLoadString(f, 0x10000);
        }
    }
    // The layout is recomputed: stored offsets and sizes may come from another build.
    uint64_t running = 0;
    for (int i = 0; i < count_; ++i) {
        fields_[i].offset = static_cast<uint32_t>(running);
        running += uint64_t(DFtypeSize(fields_[i].type)) * uint32_t(fields_[i].dimension);
        if (running > 0x7FFFFFFFu) {
            reset();
            return -1;
        }
    }
    dataSize_ = static_cast<uint32_t>(running);
    if (result != 1) {
        reset();
        return result;
    }
    rec.seekEnd();
    return 1;
}

// ---------------------------------------------------------------- sub-records

int DForm::XoParamInputsSave(FILE* f, const _XoParamInputs* in)
{
    // A missing list, a null array and a negative count are all saved as an empty list, which is
    // still a complete 10-byte record. Three references make 22 bytes.
    const int count = in && in->refs && in->count > 0 ? in->count : 0;
    const uint32_t size = 10 + 4 * uint32_t(count);
    if (!f) return static_cast<int>(size);
    if (!XoWriteRecordHeader(f, XO_REC_PARAMINPUTS, size) || !XoWriteI32(f, count)) return 0;
    for (int i = 0; i < count; ++i)
        if (!XoWriteU32(f, in->refs[i])) return 0;
    return 1;
}

int DForm::GeoListSave(FILE* f, const _TwGeoListItem* head)
{
    // The record has no count: after the 6-byte header come the numbers alone, and the loader
    // works out how many there are from the size. Two shapes give 14 bytes.
    uint32_t size = 6;
    for (const _TwGeoListItem* it = head; it; it = it->next) size += 4;
    if (!f) return static_cast<int>(size);
    if (!XoWriteRecordHeader(f, XO_REC_GEOLIST, size)) return 0;
    for (const _TwGeoListItem* it = head; it; it = it->next)
        if (!XoWriteU32(f, it->number)) return 0;
    return 1;
}

// Appends to the list that *head already holds and does not clear it. After a failure the nodes
// added so far remain in the list and belong to the caller.
int DForm::GeoListLoad(FILE* f, _TwGeoListItem** head)
{
    XoRecordIn rec(f);
    if (!rec.ok()) return 0;
    // The link moves along with each append, so a long list is not walked again from its head for
    // each number.
    _TwGeoListItem** end = head;
    while (rec.left() >= 4) {
        int32_t n;
        if (!rec.readI32(&n)) return 0;
        // Negative numbers are skipped without failing. The node gets only its number; its shape
        // pointer starts as null.
        if (n >= 0 && !GeoListAddAt(&end, nullptr, static_cast<uint32_t>(n))) return 0;
    }
    rec.seekEnd();
    return 1;
}

int DForm::XoDataSetSave(FILE* f, const _XoDataSet* set)
{
    const uint32_t count = set && set->items ? set->count : 0;
    Writer w{f};
    if (f) {
        // The header comes first and needs the full size, so the function calls itself once
        // without a stream to measure.
        const int size = XoDataSetSave(nullptr, set);
        if (!XoWriteRecordHeader(f, XO_REC_DATASET, static_cast<uint32_t>(size))) return 0;
    }
    // Starts at 6 for the header, which is written outside the Writer.
    w.size = 6;
    w.value<uint32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        _XoDataSetItem& it = set->items[i];
        w.value<int32_t>(it.type);
        // A reserved word that the loader reads and drops. With type, flags and two bounds it
        // makes 28 bytes; a bare 6-byte string header brings an item to the 34 that the loader
        // takes as the minimum.
        w.value<uint32_t>(0);
        w.value<uint32_t>(it.flags);
        w.value<double>(it.defBottom);
        w.value<double>(it.defTop);
        w.string(it.name);
        if (it.type == DF_INPUT) {
            w.value<uint32_t>(it.value.input);
        } else if (it.type == DF_FLOATA) {
            w.value<uint32_t>(it.value.fa.spare);
            // Top goes before bottom and both before the curve; the loader reads in this order.
            w.value<double>(it.value.fa.top);
            w.value<double>(it.value.fa.bottom);
            // The curve is the first member of _XoFloatA, so value.kf and value.fa.kf name the
            // same bytes of the union.
            w.record([&](FILE* s) { return saveCurve(s, &it.value.kf); });
        } else if (DFisCurve(it.type)) {
            w.record([&](FILE* s) { return saveCurve(s, &it.value.kf); });
        }
    }
    if (!f) return static_cast<int>(w.size);
    return w.ok ? 1 : 0;
}

// ---------------------------------------------------------------- block record

int DForm::dataSave(FILE* f, void* block, int known) const
{
    if (!block) return 0;
    if (f) {
        // A known size avoids another measuring pass. It goes into the header unchecked, so the
        // block must not change between measuring and writing.
        const int size = known > 0 ? known : dataSave(nullptr, block);
        if (!XoWriteRecordHeader(f, XO_REC_DATABLOCK, static_cast<uint32_t>(size))) return 0;
    }
    Writer w{f};
    w.size = 6;
    auto* b = static_cast<uint8_t*>(block);
    for (int i = 0; i < count_ && w.ok; ++i) {
        const _datafield& fd = fields_[i];
        const int n = fd.dimension;
        const unsigned sz = n > 1 ? DFtypeSize(fd.type) : 0; // only elements after the first need it
        uint8_t* at = b + fd.offset;
        // Address of element e. Blocks are packed, so it may be unaligned, which is why pointers
        // and doubles are read through getAs.
        auto el = [&](int e) { return at + size_t(sz) * unsigned(e); };
        switch (fd.type) {
            case DF_CHAR:
            case DF_BOOL:
                w.bytes(at, size_t(n));
                break;
            case DF_WORD:
                w.bytes(at, size_t(n) * 2);
                break;
            case DF_LONG:
            case DF_SELECTOR:
            case DF_HGROUP:
            case DF_VGROUP:
            case DF_POPUP:
            case DF_INPUT:
                w.bytes(at, size_t(n) * 4);
                break;
            case DF_FLOAT:
                // The block holds these as doubles but the record keeps 4-byte floats, so a value
                // such as 0.1 comes back slightly changed.
                for (int e = 0; e < n; ++e) w.value<float>(static_cast<float>(getAs<double>(el(e))));
                break;
            case DF_DOUBLE:
            case DF_TIME:
                w.bytes(at, size_t(n) * 8);
                break;
            case DF_GEOMETRY:
                // The pointer has no meaning outside the running program, so just the number is
                // stored.
                for (int e = 0; e < n; ++e) w.value<uint32_t>(reinterpret_cast<_XoGeoElement*>(el(e))->number);
                break;
            case DF_STRING:
            case DF_TEXT:
                for (int e = 0; e < n; ++e) w.string(getAs<const char*>(el(e)));
                break;
            case DF_BUFFER: {
                const uint8_t* buf = getAs<const uint8_t*>(at);
                // A buffer begins with a 32-bit total that counts itself: 10 bytes of content have
                // the total 14. A null buffer is stored as the bare word 4.
                const uint32_t total = buf ? getAs<uint32_t>(buf) : 4;
                if (buf && total >= 4)
                    w.bytes(buf, total);
                else
                    w.value<uint32_t>(4);
                break;
            }
            case DF_INPUTS: {
                auto* in = reinterpret_cast<_XoParamInputs*>(at);
                w.record([&](FILE* s) { return XoParamInputsSave(s, in); });
                break;
            }
            case DF_FLOATA:
                for (int e = 0; e < n; ++e) {
                    auto* fa = reinterpret_cast<_XoFloatA*>(el(e));
                    w.value<uint32_t>(fa->spare);
                    w.value<double>(fa->top);
                    w.value<double>(fa->bottom);
                    w.record([&](FILE* s) { return saveCurve(s, &fa->kf); });
                }
                break;
            case DF_MEDIA:
                for (int e = 0; e < n; ++e) {
                    auto* m = reinterpret_cast<t_TwMedia*>(el(e));
                    w.record([&](FILE* s) { return TwMediaSave(s, m); });
                }
                break;
            case DF_GEOLIST:
                for (int e = 0; e < n; ++e) {
                    _TwGeoListItem* head = getAs<_TwGeoListItem*>(el(e));
                    w.record([&](FILE* s) { return GeoListSave(s, head); });
                }
                break;
            case DF_DATASET: {
                auto* set = reinterpret_cast<_XoDataSet*>(at);
                w.record([&](FILE* s) { return XoDataSetSave(s, set); });
                break;
            }
            case DF_WSTRING:
            case DF_RICHTEXT:
                for (int e = 0; e < n; ++e) {
                    const unsigned short* t = getAs<const unsigned short*>(el(e));
                    const int bytes = wstrBytes(t);
                    // The prefix counts bytes, not units, and no terminator follows: "abc" is
                    // stored as 6 and then 6 bytes.
                    w.value<uint32_t>(static_cast<uint32_t>(bytes));
                    if (bytes) w.bytes(t, size_t(bytes));
                }
                break;
            default:
                // Curve types without a case of their own end up here; codes such as labels and
                // buttons add nothing to the record.
                if (DFisCurve(fd.type))
                    for (int e = 0; e < n; ++e) {
                        auto* kf = reinterpret_cast<t_Keyfloat*>(el(e));
                        w.record([&](FILE* s) { return saveCurve(s, kf); });
                    }
                break;
        }
    }
    if (!f) return static_cast<int>(w.size);
    return w.ok ? 1 : 0;
}

namespace {

// A text of a string record, bounded by the enclosing record; an empty record gives an
// allocated empty text, damage gives null.
char* loadText(FILE* f, int limit)
{
    // Peeking leaves the header in the stream, because XoLoadString reads it itself.
    XoRecordHeader h;
    if (!XoPeekRecordHeader(f, &h)) return nullptr;
    if (h.size <= 6) {
        // The header is consumed here so that the stream stands at the next item. Returning null
        // for a header-only record would make the callers report damage.
        if (!XoReadRecordHeader(f, &h)) return nullptr;
        return static_cast<char*>(std::calloc(1, 1));
    }
    return XoLoadString(f, limit);
}

bool loadCurve(FILE* f, t_Keyfloat* kf)
{
    // The old keys are dropped before reading, so they are gone even when the load fails.
    XoKfReset(kf);
    return XoKfLoad(f, kf) == 1;
}

} // namespace

// The content has no field tags; the form's order and types alone decide how the bytes are read,
// so the form has to match the one used for saving. A 0 returned midway leaves the fields before
// that point already replaced. The version argument has no effect.
int DForm::dataLoad(FILE* f, void* block, int) const
{
    if (!f || !block) return 0;
    XoRecordIn rec(f);
    if (!rec.ok()) return 0;
    const long long content = rec.size() - 6;
    const long long base = XoStreamTell(f);
    auto* b = static_cast<uint8_t*>(block);
    const int limit = content > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(content);
    for (int i = 0; i < count_; ++i) {
        // Running out of content between two fields counts as success, and the remaining fields
        // keep their values. A record holding one long, loaded with a form of a long and a double,
        // fills the long and leaves the double alone.
        if (rec.inPlace() ? rec.left() == 0 : XoStreamTell(f) - base >= content) {
            rec.seekEnd();
            return 1;
        }
        const _datafield& fd = fields_[i];
        const unsigned sz = DFtypeSize(fd.type);
        const int n = fd.dimension;
        uint8_t* at = b + fd.offset;
        auto el = [&](int e) { return at + size_t(sz) * unsigned(e); };
        switch (fd.type) {
            case DF_CHAR:
            case DF_BOOL:
                if (!rec.read(at, size_t(n))) return 0;
                break;
            case DF_WORD:
                if (!rec.read(at, size_t(n) * 2)) return 0;
                break;
            case DF_LONG:
            case DF_SELECTOR:
            case DF_HGROUP:
            case DF_VGROUP:
            case DF_POPUP:
            case DF_INPUT:
                if (!rec.read(at, size_t(n) * 4)) return 0;
                break;
            case DF_FLOAT:
                for (int e = 0; e < n; ++e) {
                    float v;
                    // Infinities and NaN are refused here, before they reach the block.
                    if (!rec.read(&v, 4) || !std::isfinite(v)) return 0;
                    putAs<double>(el(e), v);
                }
                break;
            case DF_DOUBLE:
            case DF_TIME:
                if (!rec.read(at, size_t(n) * 8)) return 0;
                for (int e = 0; e < n; ++e)
                    if (!std::isfinite(getAs<double>(el(e)))) return 0;
                break;
            case DF_GEOMETRY:
                for (int e = 0; e < n; ++e) {
                    auto* g = reinterpret_cast<_XoGeoElement*>(el(e));
                    // Read into a local first, since a member of a packed struct may be unaligned
                    // and its address should not be passed as a plain uint32_t pointer.
                    uint32_t num;
                    if (!rec.readU32(&num)) return 0;
                    g->number = num;
                    g->geo = nullptr;
                }
                break;
            case DF_STRING:
            case DF_TEXT:
                for (int e = 0; e < n; ++e) {
                    // The new text is complete before the old one is freed, so a failed read
                    // leaves the element with its previous text.
                    char* t = loadText(f, limit);
                    if (!t) return 0;
                    std::free(getAs<char*>(el(e)));
                    putAs<char*>(el(e), t);
                }
                break;
            case DF_BUFFER: {
                uint32_t total;
                if (!rec.readU32(&total) || total < 4) return 0;
                // A total of 4 means no content, and the field keeps the buffer it has.
                if (total == 4) break;
                // Compared with what the record still holds before allocating, so a damaged total
                // cannot ask for a huge buffer.
                if (total - 4 > static_cast<unsigned long long>(rec.left())) return 0;
                auto* buf = static_cast<uint8_t*>(std::malloc(total));
                if (!buf) return 0;
                // The size word is put back in front of the content, giving the same form in
                // memory as in the record.
                putAs<uint32_t>(buf, total);
                if (!rec.read(buf + 4, total - 4)) {
                    std::free(buf);
                    return 0;
                }
                std::free(getAs<uint8_t*>(at));
                putAs<uint8_t*>(at, buf);
                break;
            }
            case DF_INPUTS: {
                XoRecordHeader h;
                if (!XoPeekRecordHeader(f, &h)) return 0;
                if (h.type != XO_REC_PARAMINPUTS) break; // not ours: the field keeps its list
                XoRecordIn sub(f);
                int32_t count;
                if (!sub.ok() || !sub.readI32(&count) || count < 0 || static_cast<long long>(count) * 4 > sub.left())
                    return 0;
                auto* in = reinterpret_cast<_XoParamInputs*>(at);
                // The field is emptied before anything else can fail, so an early return leaves an
                // empty list and no pointer to freed memory.
                std::free(in->refs);
                in->refs = nullptr;
                in->count = 0;
                // At least one slot is requested, because calloc for zero elements may return null
                // and would look like a lack of memory.
                auto* refs = static_cast<uint32_t*>(std::calloc(count ? size_t(count) : 1, sizeof(uint32_t)));
                if (!refs) return 0;
                if (count && !sub.read(refs, size_t(count) * 4)) {
                    std::free(refs);
                    return 0;
                }
                in->refs = refs;
                in->count = count;
                sub.seekEnd();
                break;
            }
            case DF_FLOATA:
                for (int e = 0; e < n; ++e) {
                    auto* fa = reinterpret_cast<_XoFloatA*>(el(e));
                    uint32_t spare;
                    double top, bottom;
                    if (!rec.readU32(&spare) || !rec.readDouble(&top) || !rec.readDouble(&bottom) ||
                        !std::isfinite(top) || !std::isfinite(bottom))
                        return 0;
                    fa->spare = spare;
                    fa->top = top;
                    fa->bottom = bottom;
                    if (!loadCurve(f, &fa->kf)) return 0;
                }
                break;
            case DF_MEDIA:
                for (int e = 0; e < n; ++e)
                    if (!TwMediaLoad(f, reinterpret_cast<t_TwMedia*>(el(e)))) return 0;
                break;
            case DF_GEOLIST:
                for (int e = 0; e < n; ++e) {
                    _TwGeoListItem* head = getAs<_TwGeoListItem*>(el(e));
                    int ok = GeoListLoad(f, &head);
                    // Stored back before the result is tested: nodes may have been added to an
                    // empty list before the failure, and without this they would be lost.
                    putAs<_TwGeoListItem*>(el(e), head);
                    if (!ok) return 0;
                }
                break;
            case DF_DATASET: {
                XoRecordIn sub(f);
                uint32_t count;
                if (!sub.ok() || !sub.readU32(&count)) return 0;
                // every item takes at least 34 bytes
                if (static_cast<long long>(count) * 34 > sub.left()) return 0;
                auto* set = reinterpret_cast<_XoDataSet*>(at);
                XoDataSetReset(set);
                if (count == 0) {
                    sub.seekEnd();
                    break;
                }
                auto* items = static_cast<_XoDataSetItem*>(std::calloc(count, sizeof(_XoDataSetItem)));
                if (!items) return 0;
                // The zeroed array is attached before it is filled, so after a failure halfway the
                // items read so far still belong to the block and are freed with it.
                set->items = items;
                set->count = count;
                for (uint32_t k = 0; k < count; ++k) {
                    _XoDataSetItem& it = items[k];
                    uint32_t reserved;
                    if (!sub.readI32(&it.type) || !sub.readU32(&reserved) || !sub.readU32(&it.flags) ||
                        !sub.readDouble(&it.defBottom) || !sub.readDouble(&it.defTop) || !std::isfinite(it.defBottom) ||
                        !std::isfinite(it.defTop))
                        return 0;
                    // Texts and curves are read from the stream while the numbers come through
                    // sub, so the order of these reads must be exactly the saver's.
                    it.name = loadText(f, limit);
                    if (!it.name) return 0;
                    if (it.type == DF_INPUT) {
                        if (!sub.readU32(&it.value.input)) return 0;
                    } else if (it.type == DF_FLOATA) {
                        uint32_t spare;
                        double top, bottom;
                        if (!sub.readU32(&spare) || !sub.readDouble(&top) || !sub.readDouble(&bottom) ||
                            !std::isfinite(top) || !std::isfinite(bottom))
                            return 0;
                        it.value.fa.spare = spare;
                        it.value.fa.top = top;
                        it.value.fa.bottom = bottom;
                        if (!loadCurve(f, &it.value.kf)) return 0;
                    } else if (DFisCurve(it.type)) {
                        if (!loadCurve(f, &it.value.kf)) return 0;
                    }
                }
                sub.seekEnd();
                break;
            }
            case DF_WSTRING:
            case DF_RICHTEXT:
                for (int e = 0; e < n; ++e) {
                    uint32_t len;
                    if (!rec.readU32(&len)) return 0;
                    // An empty text is not stored as such: the element keeps what it held before
                    // the load.
                    if (len == 0) continue;
                    if (len > static_cast<unsigned long long>(rec.left())) return 0;
                    // Two extra bytes make room for the terminator. With 6 bytes it lands on bytes
                    // 6 and 7; with an odd 5 it lands on 4 and 5, dropping the half unit.
                    auto* t = static_cast<uint8_t*>(std::calloc(size_t(len) + 2, 1));
                    if (!t) return 0;
                    if (!rec.read(t, len)) {
                        std::free(t);
                        return 0;
                    }
                    // terminate at the last whole 16-bit unit
                    t[len & ~1u] = 0;
                    t[(len & ~1u) + 1] = 0;
                    std::free(getAs<void*>(el(e)));
                    putAs<void*>(el(e), t);
                }
                break;
            default:
                if (DFisCurve(fd.type))
                    for (int e = 0; e < n; ++e)
                        if (!loadCurve(f, reinterpret_cast<t_Keyfloat*>(el(e)))) return 0;
                break;
        }
    }
    // Content beyond the form's last field is skipped, so a record saved with more fields at the
    // end can still be read.
    rec.seekEnd();
    return 1;
}

// ---------------------------------------------------------------- conversion

namespace {

bool isInt32Code(int t)
{
    return t == DF_LONG || t == DF_SELECTOR || t == DF_HGROUP || t == DF_VGROUP || t == DF_POPUP;
}

bool isDoubleCode(int t) { return t == DF_FLOAT || t == DF_DOUBLE || t == DF_TIME; }

// Casting a double outside the range of int64_t is undefined in C++, so such values are clamped
// first and NaN becomes 0. Fractions are cut towards zero: -2.7 gives -2.
int64_t truncToInt64(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(std::trunc(v));
}

} // namespace

// Fills a block already created for the new form from a block of the old one, converting types
// where a rule exists. Fields without a source or a rule keep the new block's values. Returns 0
// for a null argument or when an allocation failed; in the second case the other fields are still
// converted.
int DForm::DataConvert(const DForm* oldForm, void* oldBlock, const DForm* newForm, void* newBlock, bool byPosition)
{
    if (!oldForm || !newForm || !oldBlock || !newBlock) return 0;
    int result = 1;
    for (int i = 0; i < newForm->count_; ++i) {
        const _datafield& nf = newForm->fields_[i];
        const int nt = nf.type;
        // These types are not carried over; the new block keeps what it was created with.
        if (nt == DF_GEOMETRY || nt == DF_STATBUF || nt == DF_INPUT || nt == DF_INPUTS || nt == DF_GEOLIST ||
            nt == DF_DATASET)
            continue;
        const _datafield* of = nullptr;
        // Names must match exactly, including case, and the first match wins when the old form
        // repeats a name.
        if (nf.name)
            for (int k = 0; k < oldForm->count_; ++k)
                if (oldForm->fields_[k].name && std::strcmp(oldForm->fields_[k].name, nf.name) == 0) {
                    of = &oldForm->fields_[k];
                    break;
                }
        // The position counts only when the name was not found: a new third field with an unknown
        // name then takes the old third field, whatever that one is called.
        if (!of && byPosition && i < oldForm->count_) of = &oldForm->fields_[i];
        if (!of) continue;
        const int ot = of->type;
        const unsigned osz = DFtypeSize(ot), nsz = DFtypeSize(nt);
        // Only elements present on both sides are converted. Going from 2 to 3 elements leaves the
        // third at its starting value.
        const int dims = std::min(of->dimension, nf.dimension);
        for (int e = 0; e < dims; ++e) {
            uint8_t* src = static_cast<uint8_t*>(oldBlock) + of->offset + size_t(osz) * unsigned(e);
            uint8_t* dst = static_cast<uint8_t*>(newBlock) + nf.offset + size_t(nsz) * unsigned(e);
            const bool oByte = ot == DF_CHAR || ot == DF_BOOL;
            const bool oInt = ot == DF_LONG || ot == DF_SELECTOR || ot == DF_POPUP;
            const bool oDbl = isDoubleCode(ot);
            // Wider integers keep just their low byte here, so 300 becomes 44.
            if (nt == DF_CHAR || nt == DF_BOOL) {
                if (oByte)
                    dst[0] = src[0];
                else if (oInt)
                    dst[0] = static_cast<uint8_t>(getAs<uint32_t>(src));
                else if (oDbl)
                    dst[0] = static_cast<uint8_t>(truncToInt64(getAs<double>(src)));
            } else if (nt == DF_WORD) {
                if (oByte)
                    putAs<uint16_t>(dst, src[0]);
                else if (oInt)
                    putAs<uint16_t>(dst, static_cast<uint16_t>(getAs<uint32_t>(src)));
                else if (oDbl)
                    putAs<uint16_t>(dst, static_cast<uint16_t>(truncToInt64(getAs<double>(src))));
            } else if (isInt32Code(nt)) {
                if (oByte)
                    putAs<uint32_t>(dst, src[0]);
                else if (isInt32Code(ot))
                    putAs<uint32_t>(dst, getAs<uint32_t>(src));
                else if (oDbl)
                    putAs<uint32_t>(dst, static_cast<uint32_t>(truncToInt64(getAs<double>(src))));
            } else if (isDoubleCode(nt)) {
                if (oDbl)
                    putAs<double>(dst, getAs<double>(src));
                else if (ot == DF_LONG)
                    putAs<double>(dst, static_cast<double>(getAs<uint32_t>(src)));
            } else if (DFisCurve(nt)) {
                // Curves are filled from curves only; a constant in the old field does not become
                // a key.
                if (!DFisCurve(ot)) continue;
                auto* nkf = reinterpret_cast<t_Keyfloat*>(dst);
                XoKfReset(nkf);
                t_Keyfloat tmp{};
                if (!XoKfCopyTo(&tmp, reinterpret_cast<t_Keyfloat*>(src))) {
                    result = 0;
                    continue;
                }
                // The bytes move from the local to the block and with them the ownership of the
                // keys, so tmp must not be released. The keys still name tmp as their owner until
                // XoKfRepair points them at the new place.
                std::memcpy(nkf, &tmp, sizeof tmp);
                XoKfRepair(nkf);
                // Keys are positions between the bounds, so the bounds must come along: 0.5 means
                // 15 between 10 and 20 but 0.5 between 0 and 1.
                if (nt == DF_FLOATA && ot == DF_FLOATA) {
                    auto* nfa = reinterpret_cast<_XoFloatA*>(dst);
                    auto* ofa = reinterpret_cast<_XoFloatA*>(src);
                    nfa->top = ofa->top;
                    nfa->bottom = ofa->bottom;
                    nfa->spare = ofa->spare;
                }
            } else if ((nt == DF_STRING || nt == DF_TEXT) && (ot == DF_STRING || ot == DF_TEXT)) {
                const char* t = getAs<const char*>(src);
                // The old text goes first, and the element is then set to the copy or to null, so
                // it does not keep the freed pointer even if the allocation fails.
                std::free(getAs<char*>(dst));
                char* c = nullptr;
                if (t) {
                    size_t len = std::strlen(t) + 1;
                    c = static_cast<char*>(std::malloc(len));
                    if (c)
                        std::memcpy(c, t, len);
                    else
                        result = 0;
                }
                putAs<char*>(dst, c);
            } else if ((nt == DF_WSTRING || nt == DF_RICHTEXT) && (ot == DF_WSTRING || ot == DF_RICHTEXT)) {
                const unsigned short* t = getAs<const unsigned short*>(src);
                std::free(getAs<unsigned short*>(dst));
                unsigned short* c = nullptr;
                if (t) {
                    // Xowcslen counts units, so the terminator is added before doubling: three
                    // letters need 8 bytes.
                    size_t len = (size_t(Xowcslen(t)) + 1) * 2;
                    c = static_cast<unsigned short*>(std::malloc(len));
                    if (c)
                        std::memcpy(c, t, len);
                    else
                        result = 0;
                }
                putAs<unsigned short*>(dst, c);
            } else if (nt == DF_BUFFER && ot == DF_BUFFER) {
                const uint8_t* buf = getAs<const uint8_t*>(src);
                std::free(getAs<uint8_t*>(dst));
                uint8_t* c = nullptr;
                // The leading total counts itself, so a single copy of that many bytes takes both
                // size and content. Without a buffer, or with a total below 4, the new element
                // becomes null.
                const uint32_t total = buf ? getAs<uint32_t>(buf) : 0;
                if (buf && total >= 4) {
                    c = static_cast<uint8_t*>(std::malloc(total));
                    if (c)
                        std::memcpy(c, buf, total);
                    else
                        result = 0;
                }
                putAs<uint8_t*>(dst, c);
            } else if (nt == DF_MEDIA && ot == DF_MEDIA) {
                // Media lies in the block itself rather than behind a pointer, so its bytes are
                // copied in place with no allocation.
                std::memcpy(dst, src, sizeof(t_TwMedia));
            }
        }
    }
    return result;
}
