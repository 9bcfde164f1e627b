/*
 * Describes a form's parameters as an array of fields, and makes, copies and frees the packed data
 * blocks that hold their values. fieldAdd gives a field its offset and dataCreate then makes
 * blocks of that layout, so the fields must stay unchanged while a block lives. A block does not
 * describe itself: the data methods find a value from the form, a field number and an index.
 * Texts, buffers, lists and curves own memory outside the block, which is why dataDelete of the
 * same form releases it. Inputs also have a running number across fields, which the input methods
 * translate.
 */
#include "dform.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "blockbytes.h"
#include "formcopy.h"
#include "twmedia.h"
#include "xostring.h"

using blockbytes::getAs;
using blockbytes::putAs;

namespace {

// A malloc copy, to be released with std::free. Null gives null, so callers test the source as
// well to tell an absent text from a failed allocation.
char* dupText(const char* s)
{
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    auto* d = static_cast<char*>(std::malloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}

unsigned short* dupWText(const unsigned short* s)
{
    if (!s) return nullptr;
    size_t n = static_cast<size_t>(Xowcslen(s)) + 1;
    auto* d = static_cast<unsigned short*>(std::malloc(n * 2));
    if (d) std::memcpy(d, s, n * 2);
    return d;
}

// Each byte, taken as a signed 8-bit value, widened to one 16-bit unit.
unsigned short* widen(const char* s)
{
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    auto* d = static_cast<unsigned short*>(std::malloc((n + 1) * 2));
    if (!d) return nullptr;
    // The sign is extended: 0x41 becomes 0x0041, but 0xE9 becomes 0xFFE9.
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(s[i])));
    d[n] = 0;
    return d;
}

bool hasItems(int type) { return type == DF_SELECTOR || type == DF_POPUP || type == DF_HGROUP || type == DF_VGROUP; }

// Number of components a curve of this type carries; dataCreate and releaseField write it into the
// curve.
int curveQuantity(int type)
{
    switch (type) {
        case DF_RGBCOLOR:
        case DF_POSITION:
        case DF_ANGLE3:
        case DF_SCALE3:
        case DF_OFFSET3:
        case DF_HLSCOLOR:
            return 3;
        default:
            return 1;
    }
}

} // namespace

// Bytes one element takes in a data block. Offsets, element addresses and copies are computed from
// it, so a changed size must match what the getters read; dataIntGet has its widths written out
// instead of calling this.
unsigned DFtypeSize(int type)
{
    switch (type) {
        case DF_CHAR:
        case DF_BOOL:
            return 1;
        case DF_WORD:
            return 2;
        case DF_LONG:
        case DF_STATBUF:
        case DF_INPUT:
        case DF_SELECTOR:
        case DF_HGROUP:
        case DF_VGROUP:
        case DF_POPUP:
            return 4;
        case DF_FLOAT:
        case DF_DOUBLE:
        case DF_TIME:
            return 8;
        case DF_KEYFLOAT:
        case DF_RGBCOLOR:
        case DF_ANGLE:
        case DF_POSITION:
        case DF_ANGLE3:
        case DF_SCALE3:
        case DF_OFFSET3:
        case DF_HLSCOLOR:
            return sizeof(t_Keyfloat);
        case DF_FLOATA:
            return sizeof(_XoFloatA);
        case DF_GEOMETRY:
            return sizeof(_XoGeoElement);
        case DF_STRING:
        case DF_BUFFER:
        case DF_TEXT:
        case DF_GEOLIST:
        case DF_WSTRING:
        case DF_RICHTEXT:
            return sizeof(void*);
        case DF_INPUTS:
            return sizeof(_XoParamInputs);
        case DF_DATASET:
            return sizeof(_XoDataSet);
        case DF_MEDIA:
            return sizeof(t_TwMedia);
        default:
            // Types from 256 up take 4 bytes. Another type not listed above takes none, so its
            // field shares its offset with the field that follows.
            return type >= 256 ? 4 : 0;
    }
}

bool DFisCurve(int type)
{
    switch (type) {
        case DF_KEYFLOAT:
        case DF_RGBCOLOR:
        case DF_FLOATA:
        case DF_ANGLE:
        case DF_POSITION:
        case DF_ANGLE3:
        case DF_SCALE3:
        case DF_OFFSET3:
        case DF_HLSCOLOR:
            return true;
        default:
            return false;
    }
}

// Frees the texts and items a field owns and clears those pointers. Type, offset and dimension
// stay as they are, so the caller still has to drop the field itself.
void twDatafieldResetDefault(_datafield* fd)
{
    std::free(fd->name);
    std::free(fd->dname);
    std::free(fd->help);
    fd->name = nullptr;
    fd->dname = fd->help = nullptr;
    for (_XoSelectorItem* it = fd->items; it;) {
        _XoSelectorItem* n = it->next;
        std::free(it->name);
        std::free(it->dname);
        std::free(it);
        it = n;
    }
    fd->items = nullptr;
}

DForm::~DForm() { reset(); }

namespace {

// The registries reach the forms they hold through these.
struct RegistryFormHooks {
    // Runs during static initialisation, so the table is filled without a start-up call.
    RegistryFormHooks()
    {
        TwForms.copy = [](const DForm* source) -> DForm* {
            auto* copy = new (std::nothrow) DForm;
            // A null source passes as an empty form. A copy that ran out of memory is deleted, so
            // the caller gets a whole form or null.
            if (copy && !copy->copyFrom(source)) {
                delete copy;
                return nullptr;
            }
            return copy;
        };
        TwForms.dataCreate = [](DForm* form) { return form->dataCreate(); };
        TwForms.dataDelete = [](DForm* form, void* data) { form->dataDelete(data); };
        TwForms.inputs = [](const DForm* form) { return form->inputsNumber(); };
    }
} g_registryFormHooks;

} // namespace

// Data blocks must be released before this: dataDelete finds what they own through the fields
// freed here.
void DForm::reset()
{
    for (int i = 0; i < count_; ++i) twDatafieldResetDefault(&fields_[i]);
    std::free(fields_);
    fields_ = nullptr;
    count_ = 0;
    dataSize_ = 0;
}

// Appends a field and returns its number, or -1 with the form unchanged. Fields are packed without
// padding: a DF_BOOL followed by a DF_LONG of dimension 3 puts the second at offset 1 and brings
// the data size to 13. A block created earlier keeps its old size, so fields are added before
// blocks are made.
int DForm::fieldAdd(int type, const char* name, unsigned dimension)
{
    if (dimension == 0) dimension = 1;
    // The dimension is stored as a signed 32-bit number, and the size is worked out in 64 bits so
    // that a large product cannot wrap past the limit test.
    if (dimension > 0x7FFFFFFFu) return -1;
    const uint64_t grow = uint64_t(DFtypeSize(type)) * dimension;
    if (uint64_t(dataSize_) + grow > 0x7FFFFFFFu) return -1;
    auto* arr = static_cast<_datafield*>(std::malloc(sizeof(_datafield) * (count_ + 1)));
    if (!arr) return -1;
    char* nm = nullptr;
    if (name && !(nm = dupText(name))) {
        std::free(arr);
        return -1;
    }
    // A plain byte copy hands the names, texts and items over to the new array; the old array is
    // then freed without releasing them. References to the old fields go stale.
    if (count_) std::memcpy(arr, fields_, sizeof(_datafield) * count_);
    _datafield& f = arr[count_];
    std::memset(&f, 0, sizeof f);
    f.type = type;
    f.offset = dataSize_;
    f.name = nm;
    f.dimension = static_cast<int32_t>(dimension);
    f.bottom = 0.0;
    f.top = 1.0;
    std::free(fields_);
    fields_ = arr;
    dataSize_ += static_cast<uint32_t>(grow);
    return count_++;
}

// Flags are added to those already set; paramSetFlags replaces the whole set.
void DForm::paramSetDimensions(int field, double bottom, double top, unsigned flags)
{
    if (!valid(field)) return;
    fields_[field].bottom = bottom;
    fields_[field].top = top;
    fields_[field].flags |= flags;
}

void DForm::paramSetFlags(int field, unsigned flags)
{
    if (valid(field)) fields_[field].flags = flags;
}

// An empty or null text counts as success and keeps the help already there. The new copy is made
// before the old one is freed, so a failed allocation loses nothing and the current text may
// itself be passed in.
int DForm::paramHelpSet(int field, const unsigned short* text)
{
    if (!valid(field)) return 0;
    if (!text || !*text) return 1;
    unsigned short* c = dupWText(text);
    if (!c) return 0;
    std::free(fields_[field].help);
    fields_[field].help = c;
    return 1;
}

// Works as paramHelpSet does. A name set here is what paramDisplayName returns in place of the
// widened field name.
int DForm::paramDnameSet(int field, const unsigned short* text)
{
    if (!valid(field)) return 0;
    if (!text || !*text) return 1;
    unsigned short* c = dupWText(text);
    if (!c) return 0;
    std::free(fields_[field].dname);
    fields_[field].dname = c;
    return 1;
}

// Adds to the end, so item numbers follow the order of the calls. The item takes over both texts
// on success; on 0 they still belong to the caller.
static int appendItem(_datafield& f, char* name, unsigned short* dname, unsigned value, unsigned short flags)
{
    auto* it = static_cast<_XoSelectorItem*>(std::calloc(1, sizeof(_XoSelectorItem)));
    if (!it) return 0;
    it->name = name;
    it->dname = dname;
    it->value = value;
    it->flags = flags;
    _XoSelectorItem** at = &f.items;
    while (*at) at = &(*at)->next;
    *at = it;
    return 1;
}

// Stores a plain name and no display name; selectorAddItemW does the reverse. copyFrom depends on
// this when it picks which of the two to call.
int DForm::selectorAddItem(int field, const char* name, unsigned value, unsigned short flags)
{
    if (!valid(field) || !hasItems(fields_[field].type)) return 0;
    char* n = nullptr;
    if (name && !(n = dupText(name))) return 0;
    if (!appendItem(fields_[field], n, nullptr, value, flags)) {
        std::free(n);
        return 0;
    }
    return 1;
}

int DForm::selectorAddItemW(int field, const unsigned short* dname, unsigned value, unsigned short flags)
{
    if (!valid(field) || !hasItems(fields_[field].type)) return 0;
    unsigned short* n = nullptr;
    if (dname && !(n = dupWText(dname))) return 0;
    if (!appendItem(fields_[field], nullptr, n, value, flags)) {
        std::free(n);
        return 0;
    }
    return 1;
}

void DForm::selectorReset(int field)
{
    if (!valid(field) || !hasItems(fields_[field].type)) return;
    for (_XoSelectorItem* it = fields_[field].items; it;) {
        _XoSelectorItem* n = it->next;
        std::free(it->name);
        std::free(it->dname);
        std::free(it);
        it = n;
    }
    fields_[field].items = nullptr;
}

const char* DForm::paramName(int field) const
{
    // Name, quantity and type throw on a bad field number, while paramFlags and paramHelp return 0
    // and null for one.
    if (!valid(field)) throw DFormError("Invalid parameter number");
    return fields_[field].name;
}

int DForm::paramQuantity(int field) const
{
    if (!valid(field)) throw DFormError("Invalid parameter number");
    return fields_[field].dimension;
}

int DForm::paramType(int field) const
{
    if (!valid(field)) throw DFormError("Invalid parameter number");
    return fields_[field].type;
}

unsigned DForm::paramFlags(int field) const { return valid(field) ? fields_[field].flags : 0; }

const unsigned short* DForm::paramHelp(int field) const { return valid(field) ? fields_[field].help : nullptr; }

int DForm::paramIsBottomLimited(int field) const
{
    return valid(field) && (fields_[field].flags & XodfMinLimit) ? 1 : 0;
}

int DForm::paramIsTopLimited(int field) const { return valid(field) && (fields_[field].flags & XodfMaxLimit) ? 1 : 0; }

void DForm::paramDimensions(int field, double* bottom, double* top) const
{
    if (!valid(field)) return;
    if (bottom) *bottom = fields_[field].bottom;
    if (top) *top = fields_[field].top;
}

const unsigned short* DForm::paramDisplayName(int field)
{
    if (!valid(field)) return nullptr;
    _datafield& f = fields_[field];
    // The widened name is kept in the field, which is why this method is not const. The form owns
    // it and frees it with the field.
    if (!f.dname && f.name) f.dname = widen(f.name);
    return f.dname;
}

int DForm::selectorItems(int field) const
{
    if (!valid(field) || !hasItems(fields_[field].type)) return 0;
    int n = 0;
    for (_XoSelectorItem* it = fields_[field].items; it; it = it->next) ++n;
    return n;
}

// The outputs are cleared first, so they are defined on failure too. The texts handed out belong
// to the form and last until the items are reset. A negative index gives the first item, since the
// walk does not start.
int DForm::selectorItemGet(int field, int index, char** name, unsigned* value, unsigned* flags,
                           unsigned short** dname) const
{
    if (name) *name = nullptr;
    if (value) *value = 0;
    if (flags) *flags = 0;
    if (dname) *dname = nullptr;
    if (!valid(field) || !hasItems(fields_[field].type)) return 0;
    _XoSelectorItem* it = fields_[field].items;
    for (int i = 0; it && i < index; ++i) it = it->next;
    if (!it) return 0;
    if (name) *name = it->name;
    if (value) *value = it->value;
    if (flags) *flags = it->flags;
    if (dname) *dname = it->dname;
    return 1;
}

// A result of -1 means the number is open: a DF_INPUTS list keeps its length in the data block,
// which dataInputsNumber reads.
int DForm::inputsNumber() const
{
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        if (fields_[i].type == DF_INPUTS) return -1;
        if (fields_[i].type == DF_INPUT) n += fields_[i].dimension;
    }
    return n;
}

// Makes this form a deep copy of src, which must be a different form because reset comes first.
// Returns 0 when memory runs out: a lost text leaves the fields in place with that text null, a
// lost item empties the form. RegistryFormHooks deletes the copy in both cases.
int DForm::copyFrom(const DForm* src)
{
    reset();
    if (!src) return 1;
    if (!src->fields_ || src->count_ <= 0) {
        dataSize_ = src->dataSize_;
        count_ = 0;
        return 1;
    }
    fields_ = static_cast<_datafield*>(std::malloc(sizeof(_datafield) * src->count_));
    if (!fields_) return 0;
    dataSize_ = src->dataSize_;
    count_ = src->count_;
    // The byte copy brings over src's own pointers. Name, texts and items are replaced in the loop
    // below before anything can call reset, which would otherwise free what src still uses.
    std::memcpy(fields_, src->fields_, sizeof(_datafield) * count_);
    int result = 1;
    for (int i = 0; i < count_; ++i) {
        _datafield& f = fields_[i];
        const _datafield& s = src->fields_[i];
        f.name = dupText(s.name);
        f.dname = dupWText(s.dname);
        f.help = dupWText(s.help);
        if ((s.name && !f.name) || (s.dname && !f.dname) || (s.help && !f.help)) result = 0;
        f.items = nullptr;
    }
    for (int i = 0; i < count_; ++i) {
        if (!hasItems(fields_[i].type)) continue;
        for (const _XoSelectorItem* it = src->fields_[i].items; it; it = it->next) {
            int ok = it->dname ? selectorAddItemW(i, it->dname, it->value, static_cast<unsigned short>(it->flags))
                               : selectorAddItem(i, it->name, it->value, static_cast<unsigned short>(it->flags));
            if (!ok) {
                reset();
                return 0;
            }
        }
    }
    return result;
}

// Equal types and dimensions in the same order give equal offsets, so blocks of equal forms have
// the same layout. Flags, ranges and texts other than the name are not compared. Two empty forms
// count as different, and so do forms with an unnamed field.
int DForm::DFequal(const DForm* a, const DForm* b)
{
    if (!a || !b || a->count_ != b->count_ || a->count_ == 0) return 0;
    for (int i = 0; i < a->count_; ++i) {
        const _datafield& x = a->fields_[i];
        const _datafield& y = b->fields_[i];
        if (x.type != y.type || x.dimension != y.dimension) return 0;
        if (!x.name || !y.name || std::strcmp(x.name, y.name) != 0) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- data blocks

uint8_t* DForm::elem(void* block, int field, int index) const
{
    // Address of one element, or null when the block is null or field or index is out of range.
    // With a DF_LONG field at offset 1, index 2 lies at 1 + 4 * 2 = 9, so addresses need not be
    // aligned and scalars go through getAs and putAs.
    if (!block || !valid(field)) return nullptr;
    const _datafield& f = fields_[field];
    if (index < 0 || index >= f.dimension) return nullptr;
    return static_cast<uint8_t*>(block) + f.offset + size_t(DFtypeSize(f.type)) * unsigned(index);
}

// Returns null both for a form whose data size is 0 and when memory runs out. Release the result
// with dataDelete of the same form.
void* DForm::dataCreate() const
{
    if (dataSize_ == 0) return nullptr;
    auto* b = static_cast<uint8_t*>(std::calloc(1, dataSize_));
    if (!b) return nullptr;
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        // Only input lists and curves start other than all zero (a media field starts as
        // TwMediaInit leaves it: calloc made it so).
        if (f.type != DF_INPUTS && (f.type == DF_KEYFLOAT || !DFisCurve(f.type))) continue;
        const unsigned sz = DFtypeSize(f.type);
        for (int e = 0; e < f.dimension; ++e) {
            uint8_t* at = b + f.offset + size_t(sz) * unsigned(e);
            if (f.type == DF_INPUTS) {
                auto* in = reinterpret_cast<_XoParamInputs*>(at);
                auto* refs = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
                if (!refs) {
                    // calloc left the fields not reached yet at zero, so the part-built block can
                    // go through the normal release.
                    dataDelete(b);
                    return nullptr;
                }
                // A new list has one entry, set to 0. It needs refs from the start because
                // dataCopyTo refuses a list without them.
                in->refs = refs;
                in->count = 1;
            } else if (DFisCurve(f.type) && f.type != DF_KEYFLOAT) {
                auto* kf = reinterpret_cast<t_Keyfloat*>(at);
                kf->quantity = static_cast<uint8_t>(curveQuantity(f.type));
                // Flag value 1 marks the curve as hidden; dataCurvesEnabled counts the curves
                // without it.
                if (f.flags & XodfHideCurve) kf->flags |= 1;
                if (f.type == DF_FLOATA) {
                    auto* fa = reinterpret_cast<_XoFloatA*>(at);
                    fa->top = f.top;
                    fa->bottom = f.bottom;
                }
            }
        }
    }
    return b;
}

// Frees what one element owns and leaves the element empty. A curve gets its quantity and hidden
// flag written again after XoKfReset, since they come from the field and not from the keys.
void DForm::releaseField(const _datafield& f, uint8_t* at)
{
    switch (f.type) {
        case DF_STRING:
        case DF_TEXT:
        case DF_BUFFER:
        case DF_WSTRING:
        case DF_RICHTEXT: {
            void* p = getAs<void*>(at);
            std::free(p);
            putAs<void*>(at, nullptr);
            break;
        }
        case DF_INPUTS: {
            auto* in = reinterpret_cast<_XoParamInputs*>(at);
            std::free(in->refs);
            in->refs = nullptr;
            in->count = 0;
            break;
        }
        case DF_GEOLIST: {
            _TwGeoListItem* head = getAs<_TwGeoListItem*>(at);
            GeoListFree(&head);
            putAs<_TwGeoListItem*>(at, nullptr);
            break;
        }
        case DF_DATASET:
            XoDataSetReset(reinterpret_cast<_XoDataSet*>(at));
            break;
        default:
            if (DFisCurve(f.type)) {
                auto* kf = reinterpret_cast<t_Keyfloat*>(at);
                XoKfReset(kf);
                kf->quantity = static_cast<uint8_t>(curveQuantity(f.type));
                if (f.flags & XodfHideCurve) kf->flags |= 1;
            }
            break;
    }
}

namespace {
// Fields that own memory outside the block (texts, buffers, lists, curves).
bool ownsMemory(int type)
{
    // This list has to match the cases of releaseField: a type that owns memory but is missing
    // here would be passed over by dataReset and dataDelete.
    switch (type) {
        case DF_STRING:
        case DF_TEXT:
        case DF_BUFFER:
        case DF_WSTRING:
        case DF_RICHTEXT:
        case DF_INPUTS:
        case DF_GEOLIST:
        case DF_DATASET:
            return true;
        case DF_MEDIA:
            return false;
        default:
            return DFisCurve(type);
    }
}
} // namespace

// Empties a block without freeing it: owned memory is released and plain values are zeroed. Media
// fields and types from 256 up keep their contents.
void DForm::dataReset(void* block) const
{
    if (!block) return;
    auto* b = static_cast<uint8_t*>(block);
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        const unsigned sz = DFtypeSize(f.type);
        const bool owns = ownsMemory(f.type);
        if (!owns && (f.type == DF_MEDIA || f.type >= 256)) continue;
        for (int e = 0; e < f.dimension; ++e) {
            uint8_t* at = b + f.offset + size_t(sz) * unsigned(e);
            if (owns)
                releaseField(f, at);
            else
                std::memset(at, 0, sz);
        }
    }
}

void DForm::dataDelete(void* block) const
{
    if (!block) return;
    // What the fields own is freed; the block itself needs no clearing before it goes.
    auto* b = static_cast<uint8_t*>(block);
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        if (!ownsMemory(f.type)) continue;
        const unsigned sz = DFtypeSize(f.type);
        for (int e = 0; e < f.dimension; ++e) releaseField(f, b + f.offset + size_t(sz) * unsigned(e));
    }
    std::free(block);
}

void* DForm::dataCopy(void* block) const
{
    if (!block || dataSize_ == 0) return nullptr;
    void* c = std::calloc(1, dataSize_);
    if (!c) return nullptr;
    if (!dataCopyTo(c, block)) {
        // A failed copy is part-filled with the rest still zero, so dataDelete can free it like a
        // finished block.
        dataDelete(c);
        return nullptr;
    }
    return c;
}

static int copyDataSet(_XoDataSet* dst, const _XoDataSet* src)
{
    dst->count = 0;
    dst->items = nullptr;
    if (!src->count || !src->items) return 1;
    auto* items = static_cast<_XoDataSetItem*>(std::calloc(src->count, sizeof(_XoDataSetItem)));
    if (!items) return 0;
    // Items and count are attached before filling, so that on failure the caller's dataDelete
    // reaches the texts and curves copied so far.
    dst->items = items;
    dst->count = src->count;
    for (uint32_t i = 0; i < src->count; ++i) {
        const _XoDataSetItem& s = src->items[i];
        _XoDataSetItem& d = items[i];
        d.type = s.type;
        d.flags = s.flags;
        if (s.name && !(d.name = dupText(s.name))) return 0;
        if (DFisCurve(s.type)) {
            t_Keyfloat skf = s.value.kf;
            if (!XoKfCopyTo(&d.value.kf, &skf)) return 0;
            if (s.type == DF_FLOATA) {
                d.value.fa.top = s.value.fa.top;
                d.value.fa.bottom = s.value.fa.bottom;
                d.value.fa.spare = s.value.fa.spare;
            }
        }
    }
    return 1;
}

// Deep-copies src into dst, which must have dataSize_ bytes and own nothing, as it is zeroed
// without a release. On 0, dst may hold what was copied so far, and the caller still has to
// release that, as dataCopy does.
int DForm::dataCopyTo(void* dst, void* src) const
{
    if (!dst || !src) return 0;
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<uint8_t*>(src);
    std::memset(d, 0, dataSize_);
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        const unsigned sz = DFtypeSize(f.type);
        for (int e = 0; e < f.dimension; ++e) {
            uint8_t* dt = d + f.offset + size_t(sz) * unsigned(e);
            uint8_t* st = s + f.offset + size_t(sz) * unsigned(e);
            switch (f.type) {
                // Fields of these types are not carried over; whatever space they have in the copy
                // stays zero.
                case DF_STATBUF:
                case DF_BUTTON:
                case DF_LABEL:
                case DF_MASK:
                case DF_UNICOLOR:
                case DF_PRS:
                    break;
                case DF_STRING:
                case DF_TEXT: {
                    const char* t = getAs<const char*>(st);
                    char* c = dupText(t);
                    if (t && !c) return 0;
                    putAs<char*>(dt, c);
                    break;
                }
                case DF_WSTRING:
                case DF_RICHTEXT: {
                    const unsigned short* t = getAs<const unsigned short*>(st);
                    unsigned short* c = dupWText(t);
                    if (t && !c) return 0;
                    putAs<unsigned short*>(dt, c);
                    break;
                }
                case DF_BUFFER: {
                    const uint8_t* buf = getAs<const uint8_t*>(st);
                    uint8_t* c = nullptr;
                    if (buf) {
                        // A buffer starts with a 32-bit length that counts its own 4 bytes: 10
                        // data bytes give 14. A length under 4 cannot cover even itself and is
                        // copied as null.
                        uint32_t total = getAs<uint32_t>(buf);
                        if (total >= 4) {
                            c = static_cast<uint8_t*>(std::malloc(total));
                            if (!c) return 0;
                            std::memcpy(c, buf, total);
                        }
                    }
                    putAs<uint8_t*>(dt, c);
                    break;
                }
                case DF_INPUTS: {
                    auto* si = reinterpret_cast<_XoParamInputs*>(st);
                    auto* di = reinterpret_cast<_XoParamInputs*>(dt);
                    if (!si->refs) return 0;
                    size_t n = si->count > 0 ? size_t(si->count) : 0;
                    // One entry is allocated even for an empty list, because a copy with null refs
                    // could not be copied again.
                    auto* refs = static_cast<uint32_t*>(std::calloc(n ? n : 1, sizeof(uint32_t)));
                    if (!refs) return 0;
                    if (n) std::memcpy(refs, si->refs, n * sizeof(uint32_t));
                    di->refs = refs;
                    di->count = si->count;
                    break;
                }
                case DF_MEDIA:
                    std::memcpy(dt, st, sz);
                    break;
                case DF_GEOLIST: {
                    _TwGeoListItem* head = nullptr;
                    _TwGeoListItem** end = &head;
                    // end keeps pointing at the last link, so an append does not walk the list
                    // again and the order is kept.
                    for (auto* it = getAs<_TwGeoListItem*>(st); it; it = it->next)
                        if (!GeoListAddAt(&end, it->geo, it->number)) {
                            GeoListFree(&head);
                            return 0;
                        }
                    putAs<_TwGeoListItem*>(dt, head);
                    break;
                }
                case DF_DATASET:
                    if (!copyDataSet(reinterpret_cast<_XoDataSet*>(dt), reinterpret_cast<_XoDataSet*>(st))) return 0;
                    break;
                default:
                    if (DFisCurve(f.type)) {
                        if (!XoKfCopyTo(reinterpret_cast<t_Keyfloat*>(dt), reinterpret_cast<t_Keyfloat*>(st))) return 0;
                        // XoKfCopyTo takes the curve part; the range that DF_FLOATA adds to it is
                        // copied by hand.
                        if (f.type == DF_FLOATA) {
                            auto* dfa = reinterpret_cast<_XoFloatA*>(dt);
                            auto* sfa = reinterpret_cast<_XoFloatA*>(st);
                            dfa->top = sfa->top;
                            dfa->bottom = sfa->bottom;
                            dfa->spare = sfa->spare;
                        }
                    } else {
                        // Plain values, shape elements and types from 256 up are copied as bytes,
                        // so a shape pointer in the copy refers to the same shape.
                        std::memcpy(dt, st, sz);
                    }
                    break;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- scalars and texts

int DForm::dataIntGet(void* block, int field, int index) const
{
    // A bad block, field, index or type also returns 0, which cannot be told from a stored 0. In a
    // data set, index picks the item, and an item other than DF_INPUT reads as 0.
    if (!block || !valid(field)) return 0;
    const _datafield& f = fields_[field];
    if (f.type == DF_DATASET) {
        auto* set = reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + f.offset);
        if (index < 0 || uint32_t(index) >= set->count) return 0;
        const _XoDataSetItem& it = set->items[index];
        return it.type == DF_INPUT ? static_cast<int>(it.value.input) : 0;
    }
    if (f.type == DF_INPUT) {
        if (index < 0 || index >= f.dimension) return 0;
        return getAs<int32_t>(static_cast<uint8_t*>(block) + f.offset);
    }
    if (index < 0 || index >= f.dimension) return 0;
    // The element's place from the width each type reads (its DFtypeSize).
    uint8_t* at = static_cast<uint8_t*>(block) + f.offset;
    const size_t i = unsigned(index);
    switch (f.type) {
        case DF_CHAR:
        case DF_BOOL:
            // Small types are sign-extended: a stored byte of 255 reads as -1.
            return getAs<int8_t>(at + i);
        case DF_WORD:
            return getAs<int16_t>(at + 2 * i);
        case DF_LONG:
        case DF_SELECTOR:
        case DF_HGROUP:
        case DF_VGROUP:
        case DF_POPUP:
            return getAs<int32_t>(at + 4 * i);
        default:
            return 0;
    }
}

// Returns 1 when the value was stored. DF_CHAR and DF_WORD can be read by dataIntGet but are
// refused here.
int DForm::dataIntSet(void* block, int field, int index, int value) const
{
    if (!block || !valid(field)) return 0;
    const _datafield& f = fields_[field];
    if (f.type == DF_DATASET) {
        auto* set = reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + f.offset);
        if (index < 0 || uint32_t(index) >= set->count) return 0;
        _XoDataSetItem& it = set->items[index];
        if (it.type != DF_INPUT) return 0;
        it.value.input = static_cast<uint32_t>(value);
        return 1;
    }
    if (f.type == DF_INPUT) {
        if (index < 0 || index >= f.dimension) return 0;
        putAs<int32_t>(static_cast<uint8_t*>(block) + f.offset, value);
        return 1;
    }
    uint8_t* at = elem(block, field, index);
    if (!at) return 0;
    switch (f.type) {
        case DF_LONG:
        case DF_SELECTOR:
        case DF_HGROUP:
        case DF_VGROUP:
        case DF_POPUP:
            putAs<int32_t>(at, value);
            return 1;
        case DF_BOOL:
            putAs<int8_t>(at, static_cast<int8_t>(value));
            return 1;
        default:
            return 0;
    }
}

// The old text is freed before the copy is made, so text must not point into it. If memory runs
// out, the field is left null.
int DForm::dataStringSet(void* block, int field, int index, const char* text) const
{
    uint8_t* at = elem(block, field, index);
    if (!at || !text || (fields_[field].type != DF_STRING && fields_[field].type != DF_TEXT)) return 0;
    std::free(getAs<char*>(at));
    putAs<char*>(at, nullptr);
    char* c = dupText(text);
    if (!c) return 0;
    putAs<char*>(at, c);
    return 1;
}

// Returns the text held in the block, which still belongs to the block, and optionally copies it
// to out. size is in bytes with the terminator: for "hello" and a size of 4, out gets "hel" and
// size stays 4; with no out, size becomes 6. Without size, out must have room for the whole text.
const char* DForm::dataStringGet(void* block, int field, int index, char* out, int* size) const
{
    uint8_t* at = elem(block, field, index);
    if (!at || (fields_[field].type != DF_STRING && fields_[field].type != DF_TEXT)) return nullptr;
    const char* t = getAs<const char*>(at);
    if (!t) {
        if (out && (!size || *size > 0)) out[0] = 0;
        if (size) *size = 0;
        return nullptr;
    }
    int full = static_cast<int>(std::strlen(t)) + 1;
    if (out) {
        int n = full;
        if (size && *size < n) n = *size;
        if (n > 0) {
            std::memcpy(out, t, size_t(n - 1));
            out[n - 1] = 0;
        }
        if (size) *size = n;
    } else if (size) {
        *size = full;
    }
    return t;
}

int DForm::dataWStringSet(void* block, int field, int index, const unsigned short* text) const
{
    uint8_t* at = elem(block, field, index);
    if (!at || !text || (fields_[field].type != DF_WSTRING && fields_[field].type != DF_RICHTEXT)) return 0;
    std::free(getAs<unsigned short*>(at));
    putAs<unsigned short*>(at, nullptr);
    unsigned short* c = dupWText(text);
    if (!c) return 0;
    putAs<unsigned short*>(at, c);
    return 1;
}

// Unlike dataStringGet, this does not cut: out is filled when size is given and the whole text
// fits. size then reports the units needed, terminator included, so a caller must remember the
// size passed in to know whether out was written.
const unsigned short* DForm::dataWStringGet(void* block, int field, int index, unsigned short* out, int* size) const
{
    uint8_t* at = elem(block, field, index);
    if (!at || (fields_[field].type != DF_WSTRING && fields_[field].type != DF_RICHTEXT)) return nullptr;
    const unsigned short* t = getAs<const unsigned short*>(at);
    if (!t) {
        if (out && (!size || *size > 0)) out[0] = 0;
        if (size) *size = 0;
        return nullptr;
    }
    int full = Xowcslen(t) + 1;
    if (out && size && *size >= full) std::memcpy(out, t, size_t(full) * 2);
    if (size) *size = full;
    return t;
}

// Reuses the buffer when it is large enough. After 100 bytes the stored length is 104; setting 40
// needs 44, so the same buffer is used and the length drops to 44. A later 60 needs 64 and gets a
// new buffer, because the length is also the one record of capacity.
int DForm::dataAllocbufSet(void* block, int field, int index, const void* bytes, int n) const
{
    uint8_t* at = elem(block, field, index);
    if (!at || fields_[field].type != DF_BUFFER || n <= 0 || !bytes) return 0;
    auto* buf = getAs<uint8_t*>(at);
    const uint32_t need = uint32_t(n) + 4;
    if (buf && getAs<uint32_t>(buf) >= need) {
        // memmove, since bytes may lie within this same buffer.
        std::memmove(buf + 4, bytes, size_t(n));
        putAs<uint32_t>(buf, need);
        return 1;
    }
    auto* nb = static_cast<uint8_t*>(std::malloc(need));
    if (!nb) return 0;
    std::free(buf);
    putAs<uint32_t>(nb, need);
    std::memcpy(nb + 4, bytes, size_t(n));
    putAs<uint8_t*>(at, nb);
    return 1;
}

// size is required. It goes in as the room in out and comes back as the data length; out is left
// untouched when the room is too small. The returned pointer skips the 4-byte length and belongs
// to the block.
const void* DForm::dataAllocbufGet(void* block, int field, int index, void* out, int* size) const
{
    if (!size) return nullptr;
    uint8_t* at = elem(block, field, index);
    const uint8_t* buf = at && fields_[field].type == DF_BUFFER ? getAs<const uint8_t*>(at) : nullptr;
    const uint32_t total = buf ? getAs<uint32_t>(buf) : 0;
    if (total <= 4) {
        *size = 0;
        return nullptr;
    }
    const int m = static_cast<int>(total - 4);
    if (out && *size >= m) std::memcpy(out, buf + 4, size_t(m));
    *size = m;
    return buf + 4;
}

t_TwMedia* DForm::dataMediaGet(void* block, int field, int index) const
{
    uint8_t* at = elem(block, field, index);
    if (!at || fields_[field].type != DF_MEDIA) return nullptr;
    return reinterpret_cast<t_TwMedia*>(at);
}

int DForm::dataMediaSet(void* block, int field, int index, const t_TwMedia* media) const
{
    t_TwMedia* m = dataMediaGet(block, field, index);
    if (!m || !media) return 0;
    return TwMediaCopy(m, media) ? 1 : 0;
}

// ---------------------------------------------------------------- shapes

_XoGeoElement* DForm::dataGeoGet(void* block, int field, int index) const
{
    // Bad numbers throw here, and so through dataGeoSet too, while a wrong type or a null block
    // gives null.
    if (!valid(field)) throw DFormError("Invalid parameter number");
    if (index < 0 || index >= fields_[field].dimension) throw DFormError("Invalid parameter index");
    if (fields_[field].type != DF_GEOMETRY || !block) return nullptr;
    return reinterpret_cast<_XoGeoElement*>(elem(block, field, index));
}

int DForm::dataGeoSet(void* block, int field, int index, _XoParamGeo* geo) const
{
    _XoGeoElement* e = dataGeoGet(block, field, index);
    if (!e) return 0;
    // The pointer alone is stored: dataReset and dataDelete do not free the shape.
    e->geo = geo;
    return 1;
}

_TwGeoListItem* DForm::GeoListAdd(_TwGeoListItem** head, void* geo, uint32_t number)
{
    _TwGeoListItem** end = head;
    return GeoListAddAt(&end, geo, number);
}

_TwGeoListItem* DForm::GeoListAddAt(_TwGeoListItem*** end, void* geo, uint32_t number)
{
    auto* it = static_cast<_TwGeoListItem*>(std::calloc(1, sizeof(_TwGeoListItem)));
    if (!it) return nullptr;
    it->geo = geo;
    it->number = number;
    // The loop covers an end that is not the last link, such as the head passed by GeoListAdd,
    // which walks the list on each call. A kept end finds null at once.
    _TwGeoListItem** at = *end;
    while (*at) at = &(*at)->next;
    *at = it;
    *end = &it->next;
    return it;
}

void DForm::GeoListFree(_TwGeoListItem** head)
{
    // Frees the items but not the shapes they point to.
    for (_TwGeoListItem* it = *head; it;) {
        _TwGeoListItem* n = it->next;
        std::free(it);
        it = n;
    }
    *head = nullptr;
}

_TwGeoListItem* DForm::dataListItemAdd(void* block, int field, int, void* geo) const
{
    if (!block || !valid(field) || fields_[field].type != DF_GEOLIST) return nullptr;
    uint8_t* at = static_cast<uint8_t*>(block) + fields_[field].offset;
    // The head is worked on as a local, as its place in the block may be unaligned. It must be
    // written back because the first add changes it.
    _TwGeoListItem* head = getAs<_TwGeoListItem*>(at);
    _TwGeoListItem* it = GeoListAdd(&head, geo, 0);
    putAs<_TwGeoListItem*>(at, head);
    return it;
}

int DForm::dataListItemRemove(void* block, int field, int, void* geo) const
{
    if (!block || !valid(field) || fields_[field].type != DF_GEOLIST) return 0;
    uint8_t* at = static_cast<uint8_t*>(block) + fields_[field].offset;
    _TwGeoListItem* head = getAs<_TwGeoListItem*>(at);
    int removed = 0;
    // p points at the link that leads to the current item, so the head needs no special case.
    // After a removal p stays where it is, which catches neighbours: removing A from A, A, B
    // unlinks both and returns 2.
    for (_TwGeoListItem** p = &head; *p;) {
        if ((*p)->geo == geo) {
            _TwGeoListItem* dead = *p;
            *p = dead->next;
            std::free(dead);
            ++removed;
        } else {
            p = &(*p)->next;
        }
    }
    putAs<_TwGeoListItem*>(at, head);
    return removed;
}

// ---------------------------------------------------------------- curves

static _XoDataSetItem* dataSetItem(const DForm* form, void* block, int field, int index)
{
    // Null for another field type, a null block or an index past the items, so callers test the
    // result alone. The pointer goes stale when DataSetItemAdd replaces the array.
    const _datafield* f = form->field(field);
    if (!block || !f || f->type != DF_DATASET) return nullptr;
    auto* set = reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + f->offset);
    if (index < 0 || uint32_t(index) >= set->count) return nullptr;
    return &set->items[index];
}

// In a data set, index is the item number, otherwise the element number. A data set item that is
// not a curve gives null.
t_Keyfloat* DForm::dataKfGet(void* block, int field, int index) const
{
    if (!valid(field)) return nullptr;
    if (fields_[field].type == DF_DATASET) {
        _XoDataSetItem* it = dataSetItem(this, block, field, index);
        return it && DFisCurve(it->type) ? &it->value.kf : nullptr;
    }
    if (!DFisCurve(fields_[field].type)) return nullptr;
    return reinterpret_cast<t_Keyfloat*>(elem(block, field, index));
}

// Fills one value for plain numbers, where time is not used, and the curve's components otherwise.
// The caller provides the room for them.
int DForm::dataVectorGet(void* block, int field, int index, double time, double* values) const
{
    if (!valid(field) || !values) return 0;
    const _datafield& f = fields_[field];
    if (f.type == DF_FLOAT || f.type == DF_DOUBLE || f.type == DF_TIME) {
        uint8_t* at = elem(block, field, index);
        if (!at) return 0;
        values[0] = getAs<double>(at);
        return 1;
    }
    t_Keyfloat* kf = dataKfGet(block, field, index);
    if (!kf) return 0;
    XoKfValue(kf, time, values);
    if (f.type == DF_FLOATA) {
        const int q = XoKfQuantity(kf);
        for (int i = 0; i < q; ++i) {
            // A DF_FLOATA curve is stretched from a 0 to 1 scale to the field's range: bottom 10
            // and top 20 turn 0.25 into 12.5. A curve value of 1.2 gives 22, cut to 20 when
            // XodfMaxLimit is set.
            double v = f.bottom + (f.top - f.bottom) * values[i];
            if ((f.flags & XodfMinLimit) && v < f.bottom) v = f.bottom;
            if ((f.flags & XodfMaxLimit) && v > f.top) v = f.top;
            values[i] = v;
        }
    }
    return 1;
}

int DForm::dataVectorSet(void* block, int field, int index, double time, const double* values) const
{
    if (!valid(field) || !values) return 0;
    const _datafield& f = fields_[field];
    if (f.type == DF_FLOAT || f.type == DF_DOUBLE || f.type == DF_TIME) {
        uint8_t* at = elem(block, field, index);
        if (at) putAs<double>(at, values[0]);
        return 0;
    }
    t_Keyfloat* kf = dataKfGet(block, field, index);
    if (!kf) return 0;
    // Three values are read whatever the curve type, so a caller with a single-component curve
    // still passes an array of 3.
    double v[3] = {values[0], values[1], values[2]};
    if (f.type == DF_FLOATA) {
        const int q = XoKfQuantity(kf);
        const double range = f.top - f.bottom;
        // The reverse of the scaling in dataVectorGet: 15 in a range of 10 to 20 is stored as 0.5.
        // A range of zero width cannot be divided by and stores 0.
        for (int i = 0; i < 3; ++i) v[i] = i < q ? (range != 0 ? (values[i] - f.bottom) / range : 0.0) : f.bottom;
    }
    return XoKfKeyAdd(kf, time, 0, v[0], v[1], v[2]) ? 1 : 0;
}

int DForm::dataVectorNearestGet(void* block, int field, int index, double time, double* values) const
{
    t_Keyfloat* kf = dataKfGet(block, field, index);
    if (!kf) return 0;
    // The time moves to that of the nearest key; when no key is found, the time given is kept.
    if (t_Key* k = XoKfNearestKey(kf, time)) time = k->time;
    return dataVectorGet(block, field, index, time, values);
}

int DForm::dataVectorNearestSet(void* block, int field, int index, double time, const double* values) const
{
    t_Keyfloat* kf = dataKfGet(block, field, index);
    if (!kf) return 0;
    if (t_Key* k = XoKfNearestKey(kf, time)) time = k->time;
    return dataVectorSet(block, field, index, time, values);
}

namespace {
const t_Key* firstSelectedKey(const t_Keyfloat* kf)
{
    // Keys are taken in list order, so with several selected the first in the list wins. With none
    // selected, the two callers below use the time they were given.
    for (const t_Key* k = kf ? kf->first : nullptr; k; k = k->next)
        if (k->flags & XoKeyComponentsSelected) return k;
    return nullptr;
}
} // namespace

int DForm::dataVectorSelectedGet(void* block, int field, int index, double time, double* values) const
{
    t_Keyfloat* kf = dataKfGet(block, field, index);
    if (!kf) return 0;
    if (const t_Key* k = firstSelectedKey(kf)) time = k->time;
    return dataVectorGet(block, field, index, time, values);
}

int DForm::dataVectorSelectedSet(void* block, int field, int index, double time, const double* values) const
{
    t_Keyfloat* kf = dataKfGet(block, field, index);
    if (!kf) return 0;
    if (const t_Key* k = firstSelectedKey(kf)) time = k->time;
    return dataVectorSet(block, field, index, time, values);
}

// Changes the nearest key however far it is from time, and returns 0 if there is none. tcb holds
// tension, continuity and bias in that order.
int DForm::dataTCBSet(void* block, int field, int index, double time, const double* tcb) const
{
    t_Keyfloat* kf = dataKfGet(block, field, index);
    t_Key* k = kf ? XoKfNearestKey(kf, time) : nullptr;
    if (!k || !tcb) return 0;
    k->tension = tcb[0];
    k->continuity = tcb[1];
    k->bias = tcb[2];
    return 1;
}

int DForm::dataFloatABottomTopGet(void* block, int field, int index, double* bottom, double* top) const
{
    if (!valid(field)) return 0;
    const int type = fields_[field].type;
    if (type == DF_DATASET) {
        _XoDataSetItem* it = dataSetItem(this, block, field, index);
        if (!it || it->type != DF_FLOATA) return 0;
        if (bottom) *bottom = it->value.fa.bottom;
        if (top) *top = it->value.fa.top;
        return 1;
    }
    uint8_t* at = elem(block, field, index);
    if (!at) return 0;
    // A DF_KEYFLOAT stores no range and reports 0 to 1. The remaining types except DF_FLOATA
    // return 0 with the outputs untouched.
    if (type == DF_KEYFLOAT) {
        if (bottom) *bottom = 0.0;
        if (top) *top = 1.0;
        return 1;
    }
    if (type != DF_FLOATA) return 0;
    auto* fa = reinterpret_cast<_XoFloatA*>(at);
    if (bottom) *bottom = fa->bottom;
    if (top) *top = fa->top;
    return 1;
}

int DForm::dataFloatABottomTopSet(void* block, int field, int index, double bottom, double top) const
{
    if (!valid(field)) return 0;
    if (fields_[field].type == DF_DATASET) {
        _XoDataSetItem* it = dataSetItem(this, block, field, index);
        if (!it || it->type != DF_FLOATA) return 0;
        it->value.fa.bottom = bottom;
        it->value.fa.top = top;
        return 1;
    }
    uint8_t* at = elem(block, field, index);
    if (!at || fields_[field].type != DF_FLOATA) return 0;
    auto* fa = reinterpret_cast<_XoFloatA*>(at);
    fa->bottom = bottom;
    fa->top = top;
    return 1;
}

// ---------------------------------------------------------------- inputs

int DForm::dataInputsNumber(void* block) const
{
    // Without a block the lengths of lists and data sets are unknown, and the result covers the
    // DF_INPUT fields alone.
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        if (f.type == DF_INPUT)
            ++n;
        else if (!block)
            continue;
        else if (f.type == DF_INPUTS) {
            auto* in = reinterpret_cast<_XoParamInputs*>(static_cast<uint8_t*>(block) + f.offset);
            n += in->count > 0 ? in->count : 0;
        } else if (f.type == DF_DATASET) {
            auto* set = reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + f.offset);
            for (uint32_t k = 0; k < set->count; ++k)
                if (set->items[k].type == DF_INPUT) ++n;
        }
    }
    return n;
}

// Finds input n by subtracting the inputs of the fields passed. With a DF_INPUT field followed by
// a DF_INPUTS list of 3, n = 2 becomes 1 after the first field and gives refs[1]. The pointer
// leads into the block or its lists, so it goes stale when those are released or replaced.
uint32_t* DForm::dataInputPtrByIN(void* block, int n) const
{
    if (!block || n < 0) return nullptr;
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        uint8_t* at = static_cast<uint8_t*>(block) + f.offset;
        if (f.type == DF_INPUT) {
            if (n == 0) return reinterpret_cast<uint32_t*>(at);
            --n;
        } else if (f.type == DF_INPUTS) {
            auto* in = reinterpret_cast<_XoParamInputs*>(at);
            const int c = in->count > 0 ? in->count : 0;
            if (n < c) return in->refs ? &in->refs[n] : nullptr;
            n -= c;
        } else if (f.type == DF_DATASET) {
            auto* set = reinterpret_cast<_XoDataSet*>(at);
            for (uint32_t k = 0; k < set->count; ++k) {
                if (set->items[k].type != DF_INPUT) continue;
                if (n == 0) return &set->items[k].value.input;
                --n;
            }
        }
    }
    return nullptr;
}

// Turns field and index into the running input number. With a one-element DF_INPUT in field 0 and
// a DF_INPUTS list of 3 in field 1, field 1 index 2 gives 1 + 2 = 3. An index past the end is held
// at the field's input count, which gives the number after its last input. A field without inputs
// gives the count before it.
int DForm::dataINbyPN(void* block, int field, int index) const
{
    if (!block || !valid(field)) return -1;
    int n = 0;
    for (int i = 0; i <= field; ++i) {
        const _datafield& f = fields_[i];
        uint8_t* at = static_cast<uint8_t*>(block) + f.offset;
        if (f.type == DF_INPUT) {
            if (i == field) return n + std::min(index, f.dimension);
            n += f.dimension;
        } else if (f.type == DF_INPUTS) {
            auto* in = reinterpret_cast<_XoParamInputs*>(at);
            const int c = in->count > 0 ? in->count : 0;
            if (i == field) return n + std::min(index, c);
            n += c;
        } else if (f.type == DF_DATASET) {
            auto* set = reinterpret_cast<_XoDataSet*>(at);
            int before = 0;
            for (uint32_t k = 0; k < set->count; ++k) {
                // In the field asked for, just the items before index count: for the items curve,
                // input, input, index 2 gives 1.
                if (i == field && int(k) >= index) break;
                if (set->items[k].type == DF_INPUT) ++before;
            }
            if (i == field) return n + before;
            n += before;
        } else if (i == field) {
            return n;
        }
    }
    return n;
}

// Goes from a running input number to field and index, the opposite way to dataINbyPN. Returns the
// field number, or -1 with the outputs untouched when the block has no such input.
int DForm::dataPNbyIN(void* block, int n, int* field, int* index) const
{
    if (!block || n < 0) return -1;
    for (int i = 0; i < count_; ++i) {
        const _datafield& f = fields_[i];
        uint8_t* at = static_cast<uint8_t*>(block) + f.offset;
        int c = 0;
        if (f.type == DF_INPUT) {
            if (n == 0) {
                if (field) *field = i;
                if (index) *index = 0;
                return i;
            }
            c = 1;
        } else if (f.type == DF_INPUTS) {
            auto* in = reinterpret_cast<_XoParamInputs*>(at);
            c = in->count > 0 ? in->count : 0;
            if (n < c) {
                if (field) *field = i;
                if (index) *index = n;
                return i;
            }
        } else if (f.type == DF_DATASET) {
            auto* set = reinterpret_cast<_XoDataSet*>(at);
            for (uint32_t k = 0; k < set->count; ++k) {
                if (set->items[k].type != DF_INPUT) continue;
                if (n == c) {
                    if (field) *field = i;
                    // This is the item's place in the data set, not its rank among the inputs: for
                    // curve, input, input, the second input gives 2.
                    if (index) *index = int(k);
                    return i;
                }
                ++c;
            }
        }
        n -= c;
    }
    return -1;
}

int DForm::DataInputsItemsNumber(void* block, int field) const
{
    if (!block || !valid(field) || fields_[field].type != DF_INPUTS) return 0;
    auto* in = reinterpret_cast<_XoParamInputs*>(static_cast<uint8_t*>(block) + fields_[field].offset);
    return in->count;
}

// ---------------------------------------------------------------- data sets

void XoDataSetReset(_XoDataSet* set)
{
    // Releases the items with their texts and curves and leaves an empty set that can be filled
    // again. The _XoDataSet itself sits in the block and is not freed.
    if (!set) return;
    for (uint32_t i = 0; set->items && i < set->count; ++i) {
        _XoDataSetItem& it = set->items[i];
        std::free(it.name);
        std::free(it.wname);
        if (DFisCurve(it.type)) {
            t_Keyfloat kf = it.value.kf;
            XoKfReset(&kf);
        }
    }
    std::free(set->items);
    set->items = nullptr;
    set->count = 0;
}

// Adds an item at the end and returns its number, which is the old count, or -1 with the set
// unchanged. A successful call replaces the array, so item and curve pointers obtained earlier are
// no longer valid.
int DForm::DataSetItemAdd(void* block, int field, int type, const char* name, unsigned flags, const double* bottom,
                          const double* top) const
{
    if (!block || !valid(field) || fields_[field].type != DF_DATASET) return -1;
    auto* set = reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + fields_[field].offset);
    char* nm = nullptr;
    if (name && !(nm = dupText(name))) return -1;
    auto* items = static_cast<_XoDataSetItem*>(std::calloc(set->count + 1, sizeof(_XoDataSetItem)));
    if (!items) {
        std::free(nm);
        return -1;
    }
    if (set->count) std::memcpy(items, set->items, sizeof(_XoDataSetItem) * set->count);
    // The curves now sit at new addresses, so they are passed to XoKfRepair before the old array
    // goes.
    for (uint32_t i = 0; i < set->count; ++i)
        if (DFisCurve(items[i].type)) XoKfRepair(&items[i].value.kf);
    std::free(set->items);
    set->items = items;
    _XoDataSetItem& it = items[set->count];
    it.type = type;
    it.name = nm;
    it.flags = flags;
    if (type == DF_FLOATA) {
        it.value.fa.bottom = it.defBottom = bottom ? *bottom : 0.0;
        it.value.fa.top = it.defTop = top ? *top : 1.0;
    }
    if (type == DF_RGBCOLOR || type == DF_HLSCOLOR) it.value.kf.quantity = 3;
    return static_cast<int>(set->count++);
}

int DForm::DataSetItemsNumber(void* block, int field) const
{
    if (!block || !valid(field) || fields_[field].type != DF_DATASET) return 0;
    return static_cast<int>(reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + fields_[field].offset)->count);
}

int DForm::DataSetItemType(void* block, int field, int item) const
{
    _XoDataSetItem* it = dataSetItem(this, block, field, item);
    return it ? it->type : 0;
}

// The wide name is made on first use and kept in the item; XoDataSetReset frees it.
const unsigned short* DForm::DataSetItemName(void* block, int field, int item) const
{
    _XoDataSetItem* it = dataSetItem(this, block, field, item);
    if (!it || !it->name) return nullptr;
    if (!it->wname) it->wname = widen(it->name);
    return it->wname;
}

void DForm::DataSetReset(void* block, int field) const
{
    if (!block || !valid(field) || fields_[field].type != DF_DATASET) return;
    XoDataSetReset(reinterpret_cast<_XoDataSet*>(static_cast<uint8_t*>(block) + fields_[field].offset));
}

// ---------------------------------------------------------------- introspection

int DForm::dataFieldType(void* block, int field, int item) const
{
    if (!valid(field)) return 0;
    if (fields_[field].type == DF_DATASET) return DataSetItemType(block, field, item);
    return fields_[field].type;
}

// Differs from dataFieldType for DF_INPUTS: an existing entry counts as DF_INPUT, and one out of
// range gives 0.
int DForm::dataFieldItemType(void* block, int field, int item) const
{
    if (!valid(field)) return 0;
    const int type = fields_[field].type;
    if (type == DF_DATASET) return DataSetItemType(block, field, item);
    if (type == DF_INPUTS) return item >= 0 && item < DataInputsItemsNumber(block, field) ? DF_INPUT : 0;
    return type;
}

int DForm::dataFieldItemsNumber(void* block, int field) const
{
    if (!valid(field)) return 0;
    const int type = fields_[field].type;
    if (type == DF_INPUTS) return DataInputsItemsNumber(block, field);
    if (type == DF_DATASET) return DataSetItemsNumber(block, field);
    return fields_[field].dimension;
}

// Address of the field's first element; the item number is ignored and the type is not checked.
void* DForm::dataValuePtrGet(void* block, int field, int) const
{
    if (!block || !valid(field)) return nullptr;
    return static_cast<uint8_t*>(block) + fields_[field].offset;
}

// Works from the field types alone: one curve per element, however many components it has, and
// three for DF_PRS. The 3D vector types and curves inside data sets are not counted.
int DForm::dataCurves(void*) const
{
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        const int t = fields_[i].type;
        if (t == DF_KEYFLOAT || t == DF_RGBCOLOR || t == DF_FLOATA || t == DF_ANGLE || t == DF_HLSCOLOR)
            n += fields_[i].dimension;
        else if (t == DF_PRS)
            n += 3 * fields_[i].dimension;
    }
    return n;
}

// Needs the block because the hidden flag is kept in the curve of each element. DF_PRS is passed
// over here, unlike in dataCurves.
int DForm::dataCurvesEnabled(void* block) const
{
    if (!block) return 0;
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        const int t = fields_[i].type;
        if (t != DF_KEYFLOAT && t != DF_RGBCOLOR && t != DF_FLOATA && t != DF_ANGLE && t != DF_HLSCOLOR) continue;
        for (int e = 0; e < fields_[i].dimension; ++e)
            if (!(reinterpret_cast<t_Keyfloat*>(elem(block, i, e))->flags & 1)) ++n;
    }
    return n;
}
