// Script natives on clip parameters. Each stores its neutral result first and keeps it for a null
// clip, a field of another type or an index outside the form; nothing thrown inside leaves a
// native. Those that touch the data block hold the model lock; none records an undo point.
#include "paramscript.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "declhelpers.h"
#include "dform.h"
#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "scriptnative.h"
#include "twclip.h"
#include "twmedia.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xopaths.h"
#include "xostring.h"

using namespace twnative;

namespace {

// One parameter of a clip, read under the model lock.
struct Param {
    // The pointers are borrowed from the clip for one withParam call; Param owns nothing and must
    // not outlive that call.
    TwClip* clip;
    DForm* form;
    void* data;
    // The field number in the form, and below it the item number within that field, both passed on
    // as the script gave them.
    int fn;
    int nn;

    // The type code of the item (fn, nn): a list field's item type, else the field's.
    int type() const { return form->dataFieldItemType(data, fn, nn); }
};

// The model lock for a scope, when asked for.
class OptionalLock {
public:
    // The choice is kept in on_, so the destructor leaves the lock exactly when the constructor
    // entered it.
    explicit OptionalLock(bool on) : on_(on)
    {
        if (on_) XoAccessEnter();
    }
    ~OptionalLock()
    {
        if (on_) XoAccessLeave();
    }
    // A copy would leave the lock a second time, so copying is ruled out.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    bool on_;
};

bool oneOf(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type) return true;
    return false;
}

// Runs body(Param&) on the clip's parameter (fn, nn), under the lock when asked, when the clip
// has a form and a data block.
template <typename F>
int withParam(void* cpSlot, int fn, int nn, bool lock, F&& body)
{
    // A null clip skips the body, so whatever neutral result the native stored before the call
    // stands. The return value is 1 on every path; it tells the script nothing about success.
    auto* c = objectOf<TwClip>(cpSlot);
    if (!c) return 1;
    guarded([&] {
        // The lock lives inside the guarded lambda, so an exception from the body releases it
        // while unwinding. It is also taken before the clip's form and data pointers are read.
        OptionalLock locker(lock);
        Param p{c, c->form(), c->data, fn, nn};
        // A clip without a form or a data block is passed over, so bodies can use both pointers
        // without testing them.
        if (p.form && p.data) body(p);
    });
    return 1;
}

// The form most natives use: it takes the script's number arguments by pointer and always asks for
// the lock. The other overload is called directly where plain numbers are at hand or the lock is
// not wanted.
template <typename F>
int withParam(void* cpSlot, const int32_t* fn, const int32_t* nn, F&& body)
{
    return withParam(cpSlot, intOf(fn), intOf(nn), true, std::forward<F>(body));
}

// Returns the type name a script sees, or null for a code that is not in the table. DF_WSTRING and
// DF_RICHTEXT share the name "RichText", so a name cannot always be turned back into one code.
const char* typeName(int code)
{
    static const struct {
        int code;
        const char* name;
    } kNames[] = {
        {DF_CHAR, "char"},         {DF_WORD, "word"},         {DF_LONG, "long"},        {DF_KEYFLOAT, "Keyfloat"},
        {DF_FLOAT, "float"},       {DF_GEOMETRY, "geometry"}, {DF_STRING, "string"},    {DF_STATBUF, "Statbuf"},
        {DF_BUFFER, "Buffer"},     {DF_DOUBLE, "double"},     {DF_TIME, "time"},        {DF_INPUT, "Input"},
        {DF_INPUTS, "Inputs"},     {DF_RGBCOLOR, "RGBcolor"}, {DF_FLOATA, "FloatA"},    {DF_ANGLE, "Angle"},
        {DF_SELECTOR, "Selector"}, {DF_BOOL, "bool"},         {DF_MEDIA, "Media"},      {DF_TEXT, "Text"},
        {DF_BUTTON, "button"},     {DF_POSITION, "Position"}, {DF_ANGLE3, "Angle3"},    {DF_SCALE3, "Scale3"},
        {DF_OFFSET3, "Offset3"},   {DF_GEOLIST, "Geolist"},   {DF_HGROUP, "HGroup"},    {DF_VGROUP, "VGroup"},
        {DF_DATASET, "Dataset"},   {DF_POPUP, "Popup"},       {DF_LABEL, "Label"},      {DF_MASK, "Mask"},
        {DF_UNICOLOR, "unicolor"}, {DF_HLSCOLOR, "HLScolor"}, {DF_WSTRING, "RichText"}, {DF_RICHTEXT, "RichText"},
        {DF_PRS, "PRS"},
    };
    for (const auto& n : kNames)
        if (n.code == code) return n.name;
    return nullptr;
}

// An unknown code writes nothing, so the caller must have stored null beforehand.
int setTypeName(_myretval* rv, int code)
{
    if (const char* name = typeName(code)) setPointer(rv, textCopy(name, std::strlen(name)));
    return 1;
}

// The media record of a clip for the media getters: the item (fn, nn) when it is a media item,
// else the first media item of the form (a Media field with nn, or the first media item of a
// Dataset). An item that holds no record does not end the search.
t_TwMedia* locateMedia(const Param& p)
{
    // The named item is tried first. If field 0 is a float and field 1 a Media field, asking for
    // (0, 0) misses here and the loop below finds field 1, so the getters can answer for a field
    // that is not media at all.
    if (p.type() == DF_MEDIA)
        if (t_TwMedia* m = p.form->dataMediaGet(p.data, p.fn, p.nn)) return m;
    for (int f = 0; f < p.form->fieldsNumber(); ++f) {
        const int type = p.form->field(f)->type;
        if (type == DF_MEDIA) {
            if (t_TwMedia* m = p.form->dataMediaGet(p.data, f, p.nn)) return m;
        } else if (type == DF_DATASET) {
            // In a Dataset every item is tried in order and `nn` plays no part, unlike in the
            // Media case above.
            const int items = p.form->DataSetItemsNumber(p.data, f);
            for (int i = 0; i < items; ++i)
                if (p.form->DataSetItemType(p.data, f, i) == DF_MEDIA)
                    if (t_TwMedia* m = p.form->dataMediaGet(p.data, f, i)) return m;
        }
    }
    return nullptr;
}

// The "fields" value of the last video stream, 0 without one.
int mediaFields(t_TwMedia* m)
{
    // TwMediaGetSet takes a stream number, 0 to read or 1 to write, a key, and then one slot each
    // for text, a double and an unsigned, with the unused slots null. Starting from 0 means an
    // unanswered query runs no loop.
    unsigned streams = 0;
    TwMediaGetSet(m, 0, 0, "streams", nullptr, nullptr, &streams);
    int fields = 0;
    // Looks at the first four streams at most and does not stop at a match. When streams 0 and 2
    // are both of kind 1, the value of stream 2 is the one returned.
    for (unsigned s = 0; s < streams && s < 4; ++s) {
        // Reset for each stream, so one that gives no answer is not taken for the kind of the
        // stream before it.
        unsigned kind = 0;
        TwMediaGetSet(m, s, 0, "streamtype", nullptr, nullptr, &kind);
        if (kind != 1) continue;
        unsigned f = 0;
        TwMediaGetSet(m, s, 0, "fields", nullptr, nullptr, &f);
        fields = int(f);
    }
    return fields;
}

// Reads a time of stream 0 by its key, giving 0 when the record does not fill it in.
double mediaTime(t_TwMedia* m, const char* name)
{
    double t = 0;
    TwMediaGetSet(m, 0, 0, name, nullptr, &t, nullptr);
    return t;
}

// Shared by the three "fields" natives, which differ just in how many indexes the script passes;
// those left out arrive as 0. The result stays 0 when the clip has no media.
int getMediaFields(_myretval* rv, void* cp, int fn, int nn)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, true, [&](Param& p) {
        if (t_TwMedia* m = locateMedia(p)) TwSetResultInt(rv, mediaFields(m));
    });
}

// Works like getMediaFields for a time key: the in-point natives pass "t0" and the out-point
// natives "t2", the keys setMedia writes.
int getMediaTime(_myretval* rv, void* cp, int fn, int nn, const char* name)
{
    setFloat(rv, 0.0);
    return withParam(cp, fn, nn, true, [&](Param& p) {
        if (t_TwMedia* m = locateMedia(p)) setFloat(rv, mediaTime(m, name));
    });
}

// Key number kn of the curve (0 = first), null when there are not that many.
t_Key* keyAt(t_Keyfloat* kf, int kn)
{
    // Without this test a negative number would skip the loop and return the first key. At the
    // other end, asking for key 2 of a curve with two keys walks off the list and returns null.
    if (kn < 0) return nullptr;
    t_Key* k = kf->first;
    for (; k && kn > 0; --kn) k = k->next;
    return k;
}

// 0..255 from a colour value of 0..1 (truncated, then clamped).
uint8_t colourByte(double v)
{
    const double scaled = v * 255.0;
    // Written as a negated test so that NaN also ends here. With the next line it keeps the cast
    // below within 0 to 255, since converting a double outside the target's range is undefined.
    // For example, 0.5 scales to 127.5 and becomes 127.
    if (!(scaled > 0)) return 0;
    if (scaled >= 255.0) return 255;
    return uint8_t(scaled);
}

// XoParamSet with a shape or a track. The engine takes TwGeo * and TwTrack * for one type, so
// both forms reach whichever native it finds: the field's type decides. A track is stored as
// its id, -9 for the back track, 0 for none.
int setObject(_myretval* rv, void* cp, const int32_t* fn, const int32_t* nn, void* objectSlot)
{
    TwSetResultInt(rv, 0);
    // Left untyped on purpose: whether this is a shape or a track is not known until the field's
    // type has been read.
    void* object = objectOf<void>(objectSlot);
    return withParam(cp, fn, nn, [&](Param& p) {
        // The type of the item, not the native that was called, picks this branch. A null object
        // is passed to paramGeoSet as null.
        if (p.type() == DF_GEOMETRY) {
            p.clip->paramGeoSet(p.fn, p.nn, static_cast<TwGeo*>(object));
            return;
        }
        auto* tr = static_cast<VmTrack*>(object);
        const int32_t id = !tr ? 0 : (tr == VmTrack::TRACKback ? TW_TRACK_BACK_ID : int32_t(tr->id));
        p.form->dataIntSet(p.data, p.fn, p.nn, id);
    });
}

// An RGB colour from the bytes blue, green, red, alpha (alpha ignored): a key at the time, or
// without one the key nearest to 0.
int setColour(_myretval* rv, void* cp, const int32_t* fn, const int32_t* nn, const float* time, const void* colour)
{
    TwSetResultInt(rv, 0);
    if (!colour) return 1;
    const auto* bgra = static_cast<const uint8_t*>(colour);
    return withParam(cp, fn, nn, [&](Param& p) {
        if (p.type() != DF_RGBCOLOR) return;
        // The bytes are turned round into red, green, blue and scaled to 0..1. The bytes 0, 128,
        // 255, 255 become 1.0, about 0.502 and 0.0.
        const double v[3] = {bgra[2] / 255.0, bgra[1] / 255.0, bgra[0] / 255.0};
        // The presence of `time` picks the call, not its value: a time of 0 still sets a key at 0,
        // while a null one changes the nearest key.
        TwSetResultInt(rv, time ? p.form->dataVectorSet(p.data, p.fn, p.nn, *time, v)
                                : p.form->dataVectorNearestSet(p.data, p.fn, p.nn, 0.0, v));
    });
}

using InitByMediaFn = int (*)(t_XoHostInfo*, t_TwMedia*);

// Probes the file for the clip's effect, whose InitByMedia alone changes the clip (the field
// named in the call is not where the media goes); 1 when the effect took the media.
int setMedia(_myretval* rv, void* cpSlot, char** file, const float* trimIn, const float* trimOut, const int32_t* fields)
{
    TwSetResultInt(rv, 0);
    auto* c = objectOf<TwClip>(cpSlot);
    const char* name = file ? *file : nullptr;
    if (!c || !name || !*name) return 1;
    guarded([&] {
        // The record is temporary and is deleted on every way out, including an exception. It is
        // declared before the lock, so it is destroyed after the lock has been released.
        const std::unique_ptr<t_TwMedia, void (*)(t_TwMedia*)> media(TwMediaCreate(0), &TwMediaDelete);
        if (!media) return;
        // The probe runs with this call, which has no clip attached. Only InitByMedia gets the one
        // built from the clip further down.
        VaVavureCall plain;
        XoAccessLocker lock;
        t_TwMedia* m = media.get();
        // The name goes in first, because the format lookup and the start time that follow both
        // work from this record. The cast is needed because the same text slot also receives text
        // when reading.
        TwMediaGetSet(m, 0, 1, "fullfname", const_cast<char*>(name), nullptr, nullptr);
        TwPlugIFormat::findByMedia(nullptr, m, false);
        // Without a trim-in the media's own start is used, and without a trim-out the clip keeps
        // its length. For a clip from 10 to 14 with a trim-in of 2.5, t0 is 2.5 and t2 is 2.5 + 4
        // = 6.5.
        double t0 = trimIn ? double(*trimIn) : mediaTime(m, "start");
        double t2 = trimOut ? double(*trimOut) : t0 + (c->end - c->start);
        TwMediaGetSet(m, 0, 1, "t0", nullptr, &t0, nullptr);
        TwMediaGetSet(m, 0, 1, "t2", nullptr, &t2, nullptr);
        // Null comes from the form without this argument and leaves the record's own "fields"
        // value alone.
        if (fields) {
            unsigned f = unsigned(*fields);
            TwMediaGetSet(m, 0, 1, "fields", nullptr, nullptr, &f);
        }
        TwEffect* e = c->effect;
        // The effect must accept the file in Probe before InitByMedia may run. A missing effect or
        // function, or a refusal, leaves the clip as it was and the result 0.
        if (!e || !e->Probe || !e->Probe(plain.hi(), m) || !e->InitByMedia) return;
        VaVavureCall call(c);
        // InitByMedia is stored under another type, so its real signature has to agree with
        // InitByMediaFn; the compiler cannot check that here.
        if (reinterpret_cast<InitByMediaFn>(e->InitByMedia)(call.hi(), m)) TwSetResultInt(rv, 1);
    });
    return 1;
}

} // namespace

extern "C" {

int myTwClipParamSetInt(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* value)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) { p.form->dataIntSet(p.data, p.fn, p.nn, intOf(value)); });
}

int myTwClipParamSetTrack(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, void* tr)
{
    return setObject(rv, cp, fn, nn, tr);
}

int myTwClipParamSetGeo(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, void* geo)
{
    return setObject(rv, cp, fn, nn, geo);
}

// The script's result is whatever dataStringSet reports. A null argument pointer is passed on as a
// null string.
int myTwClipParamSetString(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, char** s)
{
    TwSetResultInt(rv, 0);
    return withParam(
        cp, fn, nn, [&](Param& p) { TwSetResultInt(rv, p.form->dataStringSet(p.data, p.fn, p.nn, s ? *s : nullptr)); });
}

int myTwClipParamSetUnistring(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, uint16_t** us)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        TwSetResultInt(rv, p.form->dataWStringSet(p.data, p.fn, p.nn, us ? *us : nullptr));
    });
}

int myTwClipParamSetFloat(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time, float* value)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        if (!oneOf(p.type(), {DF_FLOAT, DF_DOUBLE, DF_KEYFLOAT, DF_RGBCOLOR, DF_FLOATA, DF_ANGLE})) return;
        // The form takes three components, so the single value goes first and the others are 0. A
        // value of 0.5 is passed as 0.5, 0, 0, even for a colour.
        const double v[3] = {floatOf(value), 0, 0};
        TwSetResultInt(rv, p.form->dataVectorSet(p.data, p.fn, p.nn, floatOf(time), v));
    });
}

// Takes no time. On a curve it changes the key nearest to time 0, through the clip and not the
// form.
int myTwClipParamSetFloat_t0(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* value)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        const int type = p.type();
        if (!oneOf(type, {DF_FLOAT, DF_DOUBLE, DF_KEYFLOAT, DF_RGBCOLOR, DF_FLOATA, DF_ANGLE})) return;
        double v[3] = {floatOf(value), 0, 0};
        // A plain number has no key to be nearest to: the value itself is set.
        if (!DFisCurve(type))
            TwSetResultInt(rv, p.form->dataVectorSet(p.data, p.fn, p.nn, 0.0, v));
        else
            TwSetResultInt(rv, p.clip->paramVectorSetNearestKey(p.fn, p.nn, 0.0, v));
    });
}

int myXoClipParamSetColor32(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time, void* colour)
{
    return setColour(rv, cp, fn, nn, time, colour);
}

int myXoClipParamSetColor32t0(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, void* colour)
{
    return setColour(rv, cp, fn, nn, nullptr, colour);
}

// Sets tension, continuity and bias at a time. Plain float and double fields are refused, as they
// have no keys to carry them.
int myXoClipParamSetTCB(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time, float* tens,
                        float* cont, float* bias)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        if (!oneOf(p.type(), {DF_KEYFLOAT, DF_RGBCOLOR, DF_FLOATA, DF_ANGLE, DF_UNICOLOR})) return;
        // Continuity changes sign between the script and the form: a script passing 0.2, 0.3, 0.1
        // hands over 0.2, -0.3, 0.1.
        const double tcb[3] = {floatOf(tens), -double(floatOf(cont)), floatOf(bias)};
        TwSetResultInt(rv, p.form->dataTCBSet(p.data, p.fn, p.nn, floatOf(time), tcb));
    });
}

// The unnamed parameters, the two indexes and the second string, are accepted to fit the script's
// prototype and are not used.
int myXoClipParamSetMedia8(_scriptinfo*, _myretval* rv, void* cp, int32_t*, int32_t*, char** file, char**,
                           float* trimIn, float* trimOut, int32_t* fields)
{
    return setMedia(rv, cp, file, trimIn, trimOut, fields);
}

int myXoClipParamSetMedia7(_scriptinfo*, _myretval* rv, void* cp, int32_t*, int32_t*, char** file, char**,
                           float* trimIn, float* trimOut)
{
    return setMedia(rv, cp, file, trimIn, trimOut, nullptr);
}

// Addresses exactly the named item. Unlike the media getters it does not search the form for
// another one, so a wrong index leaves 0.
int myXoClipParamSetMediaFields(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* fields)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        t_TwMedia* m = p.form->dataMediaGet(p.data, p.fn, p.nn);
        unsigned f = unsigned(intOf(fields));
        if (m) TwSetResultInt(rv, TwMediaGetSet(m, 0, 1, "fields", nullptr, nullptr, &f));
    });
}

int myXoClipParamType(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    setPointer(rv, nullptr);
    return withParam(cp, intOf(fn), intOf(nn), false, [&](Param& p) { setTypeName(rv, p.type()); });
}

// Asks the form for the type by field number alone, so no item number is involved; the 0 passed to
// withParam is just a filler. myXoClipParamType asks for the type of a single item instead.
int myXoClipParamType2(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn)
{
    setPointer(rv, nullptr);
    return withParam(cp, intOf(fn), 0, false, [&](Param& p) { setTypeName(rv, p.form->paramType(p.fn)); });
}

int myXoClipParamName2(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn)
{
    setPointer(rv, nullptr);
    return withParam(cp, intOf(fn), 0, false, [&](Param& p) {
        if (const char* name = p.form->paramName(p.fn)) setPointer(rv, textCopy(name, std::strlen(name)));
    });
}

int myXoClipParamQuantity2(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, intOf(fn), 0, false, [&](Param& p) { TwSetResultInt(rv, p.form->paramQuantity(p.fn)); });
}

int myXoClipParamGetInt(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) { TwSetResultInt(rv, p.form->dataIntGet(p.data, p.fn, p.nn)); });
}

int myXoClipParamGetGeo(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    setPointer(rv, nullptr);
    return withParam(cp, fn, nn, [&](Param& p) { setPointer(rv, p.clip->paramGeoGet(p.fn, p.nn)); });
}

int myXoClipParamGetTrack(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    setPointer(rv, nullptr);
    return withParam(cp, fn, nn, [&](Param& p) { setPointer(rv, p.clip->paramInputGet(p.fn, p.nn)); });
}

// What comes back depends on the field: its text for text and string fields, the parameter's name
// for a label, and the full file name for media. Any other type keeps null.
int myXoClipParamGetString(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    setPointer(rv, nullptr);
    return withParam(cp, fn, nn, [&](Param& p) {
        const int type = p.type();
        if (type == DF_TEXT || type == DF_STRING) {
            // The text is read from the clip's data block, so the copy for the script is made
            // while the lock is still held.
            if (const char* t = p.form->dataStringGet(p.data, p.fn, p.nn, nullptr, nullptr))
                setPointer(rv, textCopy(t, std::strlen(t)));
        } else if (type == DF_LABEL) {
            if (const char* name = p.form->paramName(p.fn)) setPointer(rv, textCopy(name, std::strlen(name)));
        } else if (type == DF_MEDIA) {
            t_TwMedia* m = p.form->dataMediaGet(p.data, p.fn, p.nn);
            // Starts out empty, and the length is taken with a bound, so reading stops at the end
            // of the buffer even without a terminator.
            char name[XO_PATH_SIZE] = "";
            if (m && TwMediaGetSet(m, 0, 0, "fullfname", name, nullptr, nullptr))
                setPointer(rv, textCopy(name, strnlen(name, sizeof name)));
        }
    });
}

int myXoClipParamGetStringW(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    setPointer(rv, nullptr);
    return withParam(cp, fn, nn, [&](Param& p) {
        const int type = p.type();
        if (type == DF_MEDIA) {
            t_TwMedia* m = p.form->dataMediaGet(p.data, p.fn, p.nn);
            if (!m) return;
            // Each byte of the 8-bit name becomes one 16-bit code.
            const size_t n = strnlen(m->fname, sizeof m->fname);
            // One code per byte of fname is enough room, as the bounded length cannot exceed the
            // array. No terminator is written because wideCopy is given the length.
            uint16_t wide[sizeof m->fname];
            // Going through uint8_t keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, where
            // a signed char would give 0xFFE9.
            for (size_t i = 0; i < n; ++i) wide[i] = uint8_t(m->fname[i]);
            setPointer(rv, wideCopy(wide, n));
        } else if (type == DF_WSTRING || type == DF_RICHTEXT) {
            const unsigned short* t = p.form->dataWStringGet(p.data, p.fn, p.nn, nullptr, nullptr);
            if (t) setPointer(rv, wideCopy(reinterpret_cast<const uint16_t*>(t), size_t(Xowcslen(t))));
        }
    });
}

int myXoClipParamGetFloatT(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time)
{
    setFloat(rv, 0.0);
    return withParam(cp, fn, nn, [&](Param& p) {
        // Accepts more types than the float setters, among them times, positions and the
        // three-part vectors. For those with several components, just the first is returned.
        if (!oneOf(p.type(), {DF_KEYFLOAT, DF_FLOAT, DF_DOUBLE, DF_TIME, DF_RGBCOLOR, DF_FLOATA, DF_ANGLE, DF_POSITION,
                              DF_ANGLE3, DF_SCALE3, DF_OFFSET3, DF_HLSCOLOR}))
            return;
        double v[3] = {0, 0, 0};
        if (p.form->dataVectorGet(p.data, p.fn, p.nn, floatOf(time), v)) setFloat(rv, v[0]);
    });
}

int myXoClipParamGetColor32T(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time)
{
    uint8_t bgra[4] = {0, 0, 0, 0};
    // The neutral colour is four zero bytes written straight into the result storage, so both
    // pointers are tested first. The same test comes again before the final write.
    if (rv && rv->value) std::memcpy(rv->value, bgra, sizeof bgra);
    return withParam(cp, fn, nn, [&](Param& p) {
        const int type = p.type();
        if (type != DF_RGBCOLOR && type != DF_HLSCOLOR) return;
        double v[3] = {0, 0, 0};
        if (!p.form->dataVectorGet(p.data, p.fn, p.nn, floatOf(time), v)) return;
        // Red, green and blue go back into the byte order setColour reads, and alpha stays 0. The
        // components 1.0, 0.5, 0.0 give the bytes 0, 127, 255, 0.
        bgra[2] = colourByte(v[0]);
        bgra[1] = colourByte(v[1]);
        bgra[0] = colourByte(v[2]);
        if (rv && rv->value) std::memcpy(rv->value, bgra, sizeof bgra);
    });
}

// -1 means there is no curve at that place, which keeps it apart from a count of 0 for a curve
// without keys.
int myXoClipParamKeys(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    TwSetResultInt(rv, -1);
    return withParam(cp, fn, nn, [&](Param& p) {
        if (t_Keyfloat* kf = p.form->dataKfGet(p.data, p.fn, p.nn)) TwSetResultInt(rv, XoKfKeysNumber(kf));
    });
}

// A missing curve or key gives 0.0, the same as a key at time 0. Scripts can tell the two apart by
// comparing the number with myXoClipParamKeys first.
int myXoClipParamKeyTime(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* kn)
{
    setFloat(rv, 0.0);
    return withParam(cp, fn, nn, [&](Param& p) {
        t_Keyfloat* kf = p.form->dataKfGet(p.data, p.fn, p.nn);
        if (t_Key* k = kf ? keyAt(kf, intOf(kn)) : nullptr) setFloat(rv, k->time);
    });
}

// Key numbers are positions in the list, so the keys after the deleted one move down: once key 1
// is gone, the former key 2 is key 1. A script deleting several should go from the last to the
// first.
int myXoClipParamKeyDeleteI(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, int32_t* kn)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        t_Keyfloat* kf = p.form->dataKfGet(p.data, p.fn, p.nn);
        t_Key* k = kf ? keyAt(kf, intOf(kn)) : nullptr;
        if (!k) return;
        XoKeyDelete(k);
        TwSetResultInt(rv, 1);
        // XoKeyDelete is given just the key, so the clip is told here, after the curve has its new
        // state.
        p.clip->beenChanged(TW_CLIP_PARAMS, p.fn, 0);
    });
}

int myXoClipParamKeyDeleteT(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn, float* time)
{
    TwSetResultInt(rv, 0);
    const double t = floatOf(time);
    return withParam(cp, fn, nn, [&](Param& p) {
        t_Keyfloat* kf = p.form->dataKfGet(p.data, p.fn, p.nn);
        t_Key* k = kf ? XoKfNearestKey(kf, t) : nullptr;
        // The nearest key may be far from the time asked for, so it is deleted only when it lies
        // within the tolerance. Otherwise nothing changes and the result stays 0.
        if (!k || std::fabs(k->time - t) > XoKfTimeTolerance) return;
        XoKeyDelete(k);
        TwSetResultInt(rv, 1);
        p.clip->beenChanged(TW_CLIP_PARAMS, p.fn, 0);
    });
}

int myXoClipParamReset(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    TwSetResultInt(rv, 0);
    return withParam(cp, fn, nn, [&](Param& p) {
        // The loop below removes the first key until none is left, so it depends on XoKeyDelete
        // moving kf->first on. A curve that is already empty still gives 1 and reports a change.
        t_Keyfloat* kf = p.form->dataKfGet(p.data, p.fn, p.nn);
        if (!kf) return;
        while (kf->first) XoKeyDelete(kf->first);
        TwSetResultInt(rv, 1);
        p.clip->beenChanged(TW_CLIP_PARAMS, p.fn, 0);
    });
}

int myXoClipParamMediaGetFields(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    return getMediaFields(rv, cp, intOf(fn), intOf(nn));
}

int myXoClipParamMediaGetFields2(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn)
{
    return getMediaFields(rv, cp, intOf(fn), 0);
}

// With no indexes from the script, the search starts at item (0, 0) and so ends at the first media
// record the form yields. The in-point and out-point natives without indexes work the same way.
int myXoClipParamMediaGetFields1(_scriptinfo*, _myretval* rv, void* cp) { return getMediaFields(rv, cp, 0, 0); }

int myXoClipParamMediaGetInpoint(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    return getMediaTime(rv, cp, intOf(fn), intOf(nn), "t0");
}

int myXoClipParamMediaGetInpoint2(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn)
{
    return getMediaTime(rv, cp, intOf(fn), 0, "t0");
}

int myXoClipParamMediaGetInpoint1(_scriptinfo*, _myretval* rv, void* cp) { return getMediaTime(rv, cp, 0, 0, "t0"); }

int myXoClipParamMediaGetOutpoint(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn, int32_t* nn)
{
    return getMediaTime(rv, cp, intOf(fn), intOf(nn), "t2");
}

int myXoClipParamMediaGetOutpoint2(_scriptinfo*, _myretval* rv, void* cp, int32_t* fn)
{
    return getMediaTime(rv, cp, intOf(fn), 0, "t2");
}

int myXoClipParamMediaGetOutpoint1(_scriptinfo*, _myretval* rv, void* cp) { return getMediaTime(rv, cp, 0, 0, "t2"); }

} // extern "C"
