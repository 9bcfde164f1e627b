// Render-graph nodes: construction, links, parameter table writers and readers.
#include "umpnode.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "paramaccess.h"
#include "umphost.h"
#include "umpproject.h"
#include "xostring.h"

namespace {

// Builds the nodes of a render graph and keeps each node's parameter table, an array of records
// tagged with a field type and a form. paramsSet allocates the table; the paramSet overloads then
// fill single records through writeRecord, which also renews the node's serial. Readers check the
// type first, then take the plain value, the curve or the access object that the form selects.
// paramsSetBy fills a whole table from a data form, placing the items of list fields behind the
// records of the fields themselves. A node enters its project's list on construction and leaves it
// on destruction.
bool isIntType(int t) { return t == 1 || t == 2 || t == 3 || t == 35 || t == 36 || t == 49; }
bool isCurveFloatType(int t) { return t == 6 || t == 33 || t == 34; }
bool isPlainFloatType(int t) { return t == 9 || t == 15 || t == 16; }
bool isCurveType(int t) { return t == 6 || t == 32 || t == 33 || t == 34 || t == 53; }
bool isText8(int t) { return t == 11 || t == 38; }
bool isText16(int t) { return t == 54 || t == 55; }

// Zeroing gives a plain record of type 0 with null pointers, which releaseRecord can take even if
// nothing was ever written. The limits 0 and 1 let a curve value through unscaled.
void clearRecord(UMP_NodeParam& r)
{
    std::memset(&r, 0, sizeof r);
    r.curveTop = 1.0;
    r.curveBottom = 0.0;
}

// Frees what a record owns, for a table that goes: the record itself is left as it is. Most
// records own nothing, so each part is looked at before a call.
void releaseRecord(UMP_NodeParam& r)
{
    delete r.access;
    if (r.media) std::free(r.media);
    if (r.curve.first) XoKfReset(&r.curve);
    // Texts and buffer blocks are the record's own copies; shapes are not.
    if (r.pointer && r.type != 10) std::free(r.pointer);
}

} // namespace

void UMP_Node::renewSerial()
{
    // The counter is shared by all nodes and its first result is 1, so 0 never names a constructed
    // node. Relaxed order is enough because only the uniqueness of the number matters, not its
    // order against other memory.
    static std::atomic<uint64_t> next{0};
    serial_ = next.fetch_add(1, std::memory_order_relaxed) + 1;
}

void UMP_Node::initNode(UMP_Project* p)
{
    renewSerial();
    project = p;
    // A null project is allowed: the node then belongs to no list, and the destructor skips the
    // removal.
    if (p) p->addToList(this);
}

UMP_Node::UMP_Node(UMP_Project* p, TwEffect* e)
{
    kind = Effect;
    effect = e;
    initNode(p);
}

UMP_Node::UMP_Node(UMP_Project* p, NodeKind k, UMP_Node* summand)
{
    kind = k;
    // The summand is only referred to; the destructor does not delete it.
    summandNode_ = summand;
    initNode(p);
}

UMP_Node::~UMP_Node()
{
    if (project) project->removeFromList(this);
    // Only data stored in the node itself goes to the effect's callback. Data reached through the
    // extra data access is left to that object, which is deleted further down. The callback gets a
    // prepared call without a render block, since no render is running for it.
    if (userData && effect && effect->DeleteUserData) {
        VaVavureCall call(effect);
        umpHostInfoPrepare(&call, nullptr);
        reinterpret_cast<int (*)(t_XoHostInfo*, void*)>(effect->DeleteUserData)(call.hi(), userData);
        userData = nullptr;
    }
    freeParams();
    std::free(tsSegments);
    tsSegments = nullptr;
    tsSegmentCount = 0;
    delete extraDataAccess_;
    extraDataAccess_ = nullptr;
}

void UMP_Node::freeParams()
{
    if (params) {
        for (int i = paramCount - 1; i >= 0; --i) releaseRecord(params[i]);
        std::free(params);
    }
    // Pointer and count are reset together, so rec() refuses every index and a second call does
    // nothing.
    params = nullptr;
    paramCount = 0;
}

int UMP_Node::tsSegmentsSet(int n)
{
    if (n < 1) return 0;
    // The old rules are freed only after the new array exists, so a failed allocation keeps them.
    // New entries are zeroed: an empty range from 0 to 0 with no node, until tsSegmentSet fills
    // them.
    auto* s = static_cast<UMP_TsSegment*>(std::calloc(size_t(n), sizeof(UMP_TsSegment)));
    if (!s) return 0;
    std::free(tsSegments);
    tsSegments = s;
    tsSegmentCount = n;
    return 1;
}

int UMP_Node::tsSegmentSet(int i, double from, double to, UMP_Node* node)
{
    if (!tsSegments || i < 0 || i >= tsSegmentCount) return 0;
    tsSegments[i] = {from, to, node};
    return 1;
}

void* UMP_Node::userDataGet(UMP_RenderBlock* b)
{
    // An access object replaces the node's own field completely; userData is then neither read nor
    // written here.
    return extraDataAccess_ ? extraDataAccess_->userDataGet(b) : userData;
}

int UMP_Node::userDataSet(UMP_RenderBlock* b, void* v)
{
    if (extraDataAccess_) return extraDataAccess_->userDataSet(v, b);
    userData = v;
    return 1;
}

QString UMP_Node::title() const
{
    switch (kind) {
        case Transparent:
            return QStringLiteral("Transparent node");
        case TimeSwitch:
            return QStringLiteral("Timeswitch node");
        case TimeScale:
            return QStringLiteral("Timescale node");
        case AudioSummator:
            return QStringLiteral("Audiosummator node");
        case Effect: {
            if (!effect) return QStringLiteral("NULL effect node");
            // The name may carry a group path, of which only the last part is shown: "Blur/Soft"
            // gives "Soft".
            const int slash = effect->name.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? effect->name : effect->name.mid(slash + 1);
        }
        default:
            return QStringLiteral("Illegal node");
    }
}

void UMP_Node::addDependency(UMP_Node* n, double a, double b)
{
    // The used node and its time a go first, then this node and its time b. Without a project, a
    // callback or a used node nothing is reported.
    if (project && project->dependencyCallback && n)
        project->dependencyCallback(project->dependencyData, n->depTag, a, depTag, b);
}

// ------------------------------------------------------------------ writers

UMP_NodeParam* UMP_Node::writeRecord(int i, int type, uint32_t form)
{
    // The serial is renewed even if the same value is written again. Only form and type change
    // here; the value fields keep what they held, so releasing or replacing an old value is up to
    // the calling writer.
    UMP_NodeParam* r = rec(i);
    if (!r) return nullptr;
    renewSerial();
    r->form = form;
    r->type = type;
    return r;
}

void UMP_Node::dropPointer(UMP_NodeParam* r)
{
    // Type 10 marks a shape, which the record does not own. The test needs the type under which
    // the pointer was stored, so this must run before the type is overwritten.
    if (r->type != 10) std::free(r->pointer);
    r->pointer = nullptr;
}

int UMP_Node::paramSet(int i, int type, int v)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_PLAIN);
    if (r) r->intValue = v;
    return r ? 1 : 0;
}

int UMP_Node::paramSet(int i, int type, double v)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_PLAIN);
    if (r) r->doubleValue = v;
    return r ? 1 : 0;
}

int UMP_Node::paramSet(int i, int type, _color_t c)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_PLAIN);
    if (r) r->colour = c;
    return r ? 1 : 0;
}

int UMP_Node::paramSet(int i, int type, int first, int count)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_PLAIN);
    if (!r) return 0;
    r->intValue = first;
    r->intValue2 = count;
    return 1;
}

int UMP_Node::paramSet(int i, int type, TwGeo* g)
{
    UMP_NodeParam* r = rec(i);
    if (!r) return 0;
    // Must come before writeRecord: once the type is 10, an old text copy would be taken for a
    // shape and never freed.
    dropPointer(r);
    writeRecord(i, type, UMP_PARAM_PLAIN)->pointer = g;
    return 1;
}

int UMP_Node::paramSet(int i, int type, UMP_Node* n)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_NODE);
    if (r) r->node = n;
    return r ? 1 : 0;
}

int UMP_Node::paramSet(int i, int type, UMP_ParamAccess* a)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_ACCESS);
    if (!r) return 0;
    // Setting the same object again must not delete it, as the record would then keep a dangling
    // pointer.
    if (r->access != a) delete r->access;
    r->access = a;
    return 1;
}

int UMP_Node::paramSet(int i, int type, void* p)
{
    UMP_NodeParam* r = rec(i);
    if (!r) return 0;
    // The old type is still in place here. Dropping after the write would free a shape the record
    // does not own, if one was stored before.
    dropPointer(r);
    writeRecord(i, type, UMP_PARAM_PLAIN);
    // Null clears the value and counts as success. On the failures below the pointer also stays
    // null, but the result is 0.
    if (!p) return 1;
    size_t size;
    if (isText8(type)) {
        size = std::strlen(static_cast<const char*>(p)) + 2;
    } else if (type == 14) {
        // The block starts with its total size, which includes these 4 bytes: 6 bytes of data make
        // a total of 10. A total of 4 or less holds no data and is refused. The copy through
        // memcpy asks no alignment of the caller's block.
        uint32_t total;
        std::memcpy(&total, p, 4);
        if (total <= 4) return 0;
        size = total;
    } else if (isText16(type)) {
        // The length is in 16-bit units without the terminator, so 3 units need 8 bytes.
        size = size_t(Xowcslen(static_cast<unsigned short*>(p))) * 2 + 2;
    } else {
        return 0;
    }
    void* copy = std::malloc(size);
    if (!copy) return 0;
    if (isText8(type))
        std::strcpy(static_cast<char*>(copy), static_cast<const char*>(p));
    else
        std::memcpy(copy, p, size);
    r->pointer = copy;
    return 1;
}

int UMP_Node::paramSet(int i, int type, t_Keyfloat* k, double bottom, double top, unsigned flags)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_CURVE);
    if (!r) return 0;
    r->curveBottom = bottom;
    r->curveTop = top;
    r->curveFlags = flags;
    // The old keys go before the new ones are copied in. With a null curve the record stays a
    // curve without keys, and the result is 0.
    XoKfReset(&r->curve);
    return k ? XoKfCopyTo(&r->curve, k) : 0;
}

int UMP_Node::paramSet(int i, int type, t_TwMedia* m)
{
    UMP_NodeParam* r = writeRecord(i, type, UMP_PARAM_PLAIN);
    if (!r) return 0;
    t_TwMedia* copy = m ? TwMediaCopy(r->media, m) : nullptr;
    // The record's pointer is replaced only by a successful copy, so a null result does not lose
    // the old one.
    if (copy) r->media = copy;
    return copy ? 1 : 0;
}

int UMP_Node::paramInputSet(int k, UMP_Node* n)
{
    for (int i = 0; params && i < paramCount; ++i) {
        // k counts only records of type 30, in table order and including list items, because it is
        // decremented only after the type matched. With types 30, 9, 30 a k of 1 reaches record 2.
        // The record's form is left alone.
        if (params[i].type == 30 && k-- == 0) {
            renewSerial();
            params[i].node = n;
            return 1;
        }
    }
    return 0;
}

int UMP_Node::paramsSet(int n)
{
    if (n < 1) return 0;
    renewSerial();
    // The old table goes before the new one is allocated, so a failed allocation leaves the node
    // without a table. A count below 1 returns earlier and keeps the old one.
    freeParams();
    auto* t = static_cast<UMP_NodeParam*>(std::malloc(sizeof(UMP_NodeParam) * size_t(n)));
    if (!t) return 0;
    for (int i = 0; i < n; ++i) clearRecord(t[i]);
    params = t;
    paramCount = n;
    return 1;
}

// ------------------------------------------------------------------ readers

double UMP_Node::curveValue(const UMP_NodeParam& r, double t) const
{
    // Three slots are passed because a colour curve delivers three channels; a real value uses the
    // first.
    double v[3] = {0, 0, 0};
    XoKfValue(const_cast<t_Keyfloat*>(&r.curve), t, v);
    // An angle curve holds turns as they are, as the data form gives them back; only the other
    // real curves hold fractions of their limits.
    double x = r.type == DF_ANGLE ? v[0] : r.curveBottom + (r.curveTop - r.curveBottom) * v[0];
    // Clamping depends on the flags. With limits 10 and 20 a curve value of 0.25 gives 12.5, while
    // 1.2 gives 22, or 20 if bit 1 is set. An angle uses the limits for clamping alone.
    if ((r.curveFlags & 1) && x < r.curveBottom) x = r.curveBottom;
    if ((r.curveFlags & 2) && x > r.curveTop) x = r.curveTop;
    return x;
}

int UMP_Node::paramIntGet(int i, UMP_RenderBlock* b) const
{
    const UMP_NodeParam* r = rec(i);
    // A wrong type or a bad index gives 0, which the caller cannot tell from a stored 0.
    if (!r || !isIntType(r->type)) return 0;
    if (r->form == UMP_PARAM_ACCESS) return r->access ? r->access->paramIntGet(b) : 0;
    return r->intValue;
}

double UMP_Node::paramFloatGet(int i, double t, UMP_RenderBlock* b) const
{
    const UMP_NodeParam* r = rec(i);
    if (!r) return 0.0;
    // These types may be animated, so all of plain value, access object and curve are possible.
    // The plain real types below have no curve branch.
    if (isCurveFloatType(r->type)) {
        if (r->form == UMP_PARAM_ACCESS) return r->access ? r->access->paramDoubleGet(t, b) : 0.0;
        if (r->form == UMP_PARAM_CURVE) return curveValue(*r, t);
        return r->doubleValue;
    }
    if (isPlainFloatType(r->type)) {
        if (r->form == UMP_PARAM_ACCESS) return r->access ? r->access->paramDoubleGet(t, b) : 0.0;
        return r->doubleValue;
    }
    return 0.0;
}

int UMP_Node::paramColorRGBGet(int i, _color_t* out, double t, UMP_RenderBlock* b) const
{
    const UMP_NodeParam* r = rec(i);
    if (!r || r->type != 32 || !out) return 0;
    switch (r->form) {
        case UMP_PARAM_PLAIN:
            // Stored and curve colours come out opaque, whatever alpha was set; a colour from an
            // access object keeps its own alpha.
            out->b = r->colour.b;
            out->g = r->colour.g;
            out->r = r->colour.r;
            out->a = 255;
            return 1;
        case UMP_PARAM_ACCESS:
            if (!r->access) return 0;
            *out = r->access->paramColor32Get(t, b);
            return 1;
        case UMP_PARAM_CURVE: {
            double v[3] = {0, 0, 0};
            XoKfValue(const_cast<t_Keyfloat*>(&r->curve), t, v);
            out->r = umpColourChannel(v[0]);
            out->g = umpColourChannel(v[1]);
            out->b = umpColourChannel(v[2]);
            out->a = 255;
            return 1;
        }
        default:
            return 0;
    }
}

double UMP_Node::paramFloatGet(int i, int item, double t, UMP_RenderBlock* b) const
{
    const UMP_NodeParam* r = rec(i);
    // For a list of type 48, intValue is the index of its first item and intValue2 the number of
    // items. With first 5 and count 3, item 2 reads record 7, while item 9 is out of range and
    // falls back to record 5. For other types the item is ignored.
    if (r && r->type == 48) return paramFloatGet(r->intValue + (item >= 0 && item < r->intValue2 ? item : 0), t, b);
    return paramFloatGet(i, t, b);
}

int UMP_Node::paramColorRGBGet(int i, int item, _color_t* out, double t, UMP_RenderBlock* b) const
{
    const UMP_NodeParam* r = rec(i);
    if (r && r->type == 48)
        return paramColorRGBGet(r->intValue + (item >= 0 && item < r->intValue2 ? item : 0), out, t, b);
    return paramColorRGBGet(i, out, t, b);
}

UMP_Node* UMP_Node::paramNodeGet(int i, int item) const
{
    const UMP_NodeParam* r = rec(i);
    if (!r) return nullptr;
    // An input returns its node directly. The list types 31 and 48 first pick the item's record,
    // falling back to the first item if the index is out of range, and then read that record as an
    // input.
    if (r->type == 30) return r->node;
    if (r->type == 31 || r->type == 48) {
        const int first = r->intValue + (item >= 0 && item < r->intValue2 ? item : 0);
        // A sub-record that is itself a list would recurse forever.
        if (first == i) return nullptr;
        return paramNodeGet(first, 0);
    }
    return nullptr;
}

// Counts inputs by the same test as paramInputNode and paramInputSet, so their k runs from 0 to
// this number minus 1.
int UMP_Node::paramInputs() const
{
    int n = 0;
    for (int i = 0; params && i < paramCount; ++i)
        if (params[i].type == 30) ++n;
    return n;
}

UMP_Node* UMP_Node::paramInputNode(int k) const
{
    for (int i = 0; params && i < paramCount; ++i)
        if (params[i].type == 30 && k-- == 0) return params[i].node;
    return nullptr;
}

t_TwMedia* UMP_Node::paramMDGet(int i)
{
    UMP_NodeParam* r = rec(i);
    if (!r || r->type != 37) return nullptr;
    // The description made here belongs to the record and is freed with the table. Making it does
    // not renew the serial, as no parameter was written.
    if (!r->media) r->media = static_cast<t_TwMedia*>(std::calloc(1, sizeof(t_TwMedia))); // as never set: empty
    return r->media;
}

void* UMP_Node::paramPtrGet(int i) const
{
    const UMP_NodeParam* r = rec(i);
    if (!r) return nullptr;
    // For type 14 the pointer is to the whole block, with its 4-byte size in front, whereas
    // paramBufferGet hands out the data behind it. The record still owns the memory, so the
    // pointer ends with the next write to this parameter or the release of the table.
    return isText8(r->type) || r->type == 14 || isText16(r->type) ? r->pointer : nullptr;
}

TwGeo* UMP_Node::paramGeoGet(int i) const
{
    const UMP_NodeParam* r = rec(i);
    return r && r->type == 10 ? static_cast<TwGeo*>(r->pointer) : nullptr;
}

// Without a destination the result is the full size in bytes, terminator included for texts, so a
// caller can ask first and allocate. With one it is the number of bytes copied, and a cut text has
// no terminator: "abc" needs 4, and a max of 2 copies "ab" and returns 2.
int UMP_Node::paramBufferGet(int i, void* dst, int max) const
{
    const UMP_NodeParam* r = rec(i);
    if (!r) return 0;
    const uint8_t* from;
    int count;
    if (isText8(r->type)) {
        from = static_cast<const uint8_t*>(r->pointer);
        count = from ? int(std::strlen(reinterpret_cast<const char*>(from))) + 1 : 0;
    } else if (r->type == 14) {
        uint32_t total = 0;
        if (r->pointer) std::memcpy(&total, r->pointer, 4);
        // The size in front is skipped: a block with a total of 10 gives 6 bytes from offset 4.
        from = r->pointer ? static_cast<const uint8_t*>(r->pointer) + 4 : nullptr;
        count = total > 4 ? int(total - 4) : 0;
    } else if (isText16(r->type)) {
        from = static_cast<const uint8_t*>(r->pointer);
        count = from ? Xowcslen(static_cast<unsigned short*>(r->pointer)) * 2 + 2 : 0;
        if (max < 1) return count;
    } else {
        return 0;
    }
    if (!dst || count < 1) return count;
    const int n = std::min(count, max);
    if (n >= 1) std::memcpy(dst, from, size_t(n));
    return n;
}

// Returns the full length without terminator even if the copy was cut, so a result of max or more
// tells of a cut. A text of 5 characters with max 4 writes 3 and a terminator and returns 5.
int UMP_Node::paramStringGet(int i, char* dst, int max) const
{
    const UMP_NodeParam* r = rec(i);
    if (!r) return 0;
    if (isText8(r->type)) {
        const char* s = static_cast<const char*>(r->pointer);
        const int len = s ? int(std::strlen(s)) : 0;
        if (dst && len > 0 && max > 0) {
            const int n = std::min(len, max - 1);
            std::memcpy(dst, s, size_t(n));
            dst[n] = 0;
        }
        return len;
    }
    if (isText16(r->type)) {
        const auto* s = static_cast<const unsigned short*>(r->pointer);
        const int len = s ? Xowcslen(const_cast<unsigned short*>(s)) : 0;
        if (dst && len > 0 && max > 0) {
            int n = std::min(len, max);
            // Only the low byte of each unit is kept, so the copy is exact just for codes up to
            // 255.
            for (int k = 0; k < n; ++k) dst[k] = char(s[k] & 0xff);
            if (n == max) --n; // the last unit gives way to the terminator
            dst[n] = 0;
        }
        return len;
    }
    return 0;
}

// ------------------------------------------------------------------ filling from a form

int UMP_Node::paramsNumberTranslate(DForm* f, void* data, int n)
{
    if (!f) return 0;
    const int fields = f->fieldsNumber();
    const int upto = n < 0 ? fields : std::min(n, fields);
    // Every field has a record of its own, and the list items counted below come after all of
    // them. With 4 fields, where field 1 lists 2 items and field 3 lists 3, n = -1 gives the table
    // size 9. With n = 3 only the lists before field 3 count, which gives 6, the index of its
    // first item.
    int total = fields;
    for (int i = 0; i < upto; ++i) {
        const int type = f->paramType(i);
        if (type == 31)
            total += f->DataInputsItemsNumber(data, i);
        else if (type == 48)
            total += f->DataSetItemsNumber(data, i);
    }
    return total;
}

int UMP_Node::paramsSetBy(DForm* f, void* data)
{
    if (!f) return 0;
    const int n = paramsNumberTranslate(f, data, -1);
    // The table must have its full size before any record is written, as list items land behind
    // the fields. A return of 0 further down leaves the table in place, filled up to the field
    // that failed.
    if (!paramsSet(n)) return 0;
    const int fields = f->fieldsNumber();
    for (int i = 0; i < fields; ++i) {
        const int type = f->paramType(i);
        if (isIntType(type)) {
            paramSet(i, type, f->dataIntGet(data, i, 0));
        } else if (isCurveType(type)) {
            t_Keyfloat* kf = f->dataKfGet(data, i, 0);
            if (!kf) return 0;
            // Limits 0 and 1 without flags make curveValue return the curve's own value.
            paramSet(i, type, kf, 0.0, 1.0, 0);
        } else if (type == 9 || type == 15) {
            double v[3] = {0, 0, 0};
            if (!f->dataVectorGet(data, i, 0, 0.0, v)) return 0;
            paramSet(i, type, v[0]);
        } else if (isText8(type)) {
            paramSet(i, type, static_cast<void*>(const_cast<char*>(f->dataStringGet(data, i, 0, nullptr, nullptr))));
        } else if (isText16(type)) {
            paramSet(i, type,
                     static_cast<void*>(const_cast<unsigned short*>(f->dataWStringGet(data, i, 0, nullptr, nullptr))));
        } else if (type == 14) {
            int size = 0;
            const void* bytes = f->dataAllocbufGet(data, i, 0, nullptr, &size);
            if (bytes && size > 0) {
                // Builds the layout the copying writer expects, size first: 10 bytes of data make
                // a block of 14. The writer takes its own copy, so this one may go at the end of
                // the scope.
                std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(size) + 4]);
                const uint32_t total = uint32_t(size) + 4;
                std::memcpy(block.get(), &total, 4);
                std::memcpy(block.get() + 4, bytes, size_t(size));
                paramSet(i, 14, static_cast<void*>(block.get()));
            } else {
                // The cast picks the overload; a bare nullptr would fit several pointer types and
                // not compile.
                paramSet(i, 14, static_cast<void*>(nullptr));
            }
        } else if (type == 30) {
            paramSet(i, 30, static_cast<UMP_Node*>(nullptr));
            // The writer has marked the record as a node link; the still unconnected input is put
            // back to plain. The readers of inputs go by type 30 and not by the form, so
            // paramInputSet can connect it later by setting the node alone.
            params[i].form = UMP_PARAM_PLAIN;
        } else if (type == 31 || type == 48) {
            const int count = f->dataFieldItemsNumber(data, i);
            // Counting only the lists before field i gives the index of its first item, so the
            // items of successive lists follow each other without overlap.
            const int first = paramsNumberTranslate(f, data, i);
            paramSet(i, type, first, count);
            for (int j = 0; j < count; ++j) {
                const int it = f->dataFieldItemType(data, i, j);
                // Curve and input items are filled in; an item of another type keeps its cleared
                // record.
                if (isCurveType(it)) {
                    t_Keyfloat* kf = f->dataKfGet(data, i, j);
                    if (!kf) return 0;
                    paramSet(first + j, it, kf, 0.0, 1.0, 0);
                } else if (it == 30) {
                    paramSet(first + j, 30, static_cast<UMP_Node*>(nullptr));
                    params[first + j].form = UMP_PARAM_PLAIN;
                }
            }
        } else if (type == 37) {
            t_TwMedia* m = f->dataMediaGet(data, i, 0);
            if (!m) return 0;
            paramSet(i, 37, m);
        }
    }
    return 1;
}

int UMP_Node::paramsSetByDefault()
{
    if (!effect || !effect->df) return 0;
    DForm* f = effect->df;
    void* data = f->dataCreate();
    if (!data) return 0;
    // The effect's own initialiser runs on the temporary data through the call's block, so values
    // it sets there are in place before the table is filled.
    if (effect->InitFunction) {
        VaVavureCall call(effect);
        call.kcb()->dataBlock = data;
        call.kcb()->form = f;
        effect->InitFunction(call.hi());
    }
    const int r = paramsSetBy(f, data);
    // The data block can go now, whatever the result, because the table holds its own copies of
    // texts, buffers, curves and media.
    f->dataDelete(data);
    return r;
}
