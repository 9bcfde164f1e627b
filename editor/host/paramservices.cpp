// The kernel's parameter services: slots 27 to 46 and 84 to 88 on the data block and form of
// the call's communication block.
#include <cstring>

#include "dform.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xokeyfloat.h"
#include "xostring.h"

namespace {

// The call's form and block when both are present and field names a field of the form.
bool target(t_XoHostInfo* host, int field, DForm** form, void** block)
{
    // The outputs are written only after every test has passed. On false the caller's form and
    // block pointers are still uninitialised and must not be read.
    VaVavureComBlock* b = TwHostInfoBlock(host);
    if (!b || !b->form || !b->dataBlock) return false;
    // With three fields, 0 to 2 pass and 3 is refused. The item number is not looked at here; the
    // services hand it on to the form as it came.
    if (field < 0 || field >= b->form->fieldsNumber()) return false;
    *form = b->form;
    *block = b->dataBlock;
    return true;
}

int typeOf(DForm* form, int field)
{
    return form->paramType(field); // field already checked
}

} // namespace

extern "C" {

// A refused call and a stored zero both give 0.0, so the caller cannot tell them apart. The form
// reads into three components, hence the array of three, of which only the first is returned.
static double myParamFloatGet(t_XoHostInfo* host, int field, int item, double t)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0.0;
    double v[3] = {0.0, 0.0, 0.0};
    if (!f->dataVectorGet(d, field, item, t, v)) return 0.0;
    return v[0];
}

static int myParamFloatSet(t_XoHostInfo* host, int field, int item, double t, double value)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    // The form is handed three components also for a single number; the two spare ones are set so
    // that no uninitialised values go in.
    const double v[3] = {value, 0.0, 0.0};
    return f->dataVectorSet(d, field, item, t, v);
}

static int myParamTCBSet(t_XoHostInfo* host, int field, int item, double t, double a, double b, double c)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    // The middle value changes sign on its way to the form: a call with 0.2, 0.5, 0.1 passes on
    // 0.2, -0.5, 0.1. Code that compares a key with what the plug-in sent has to allow for this.
    const double tcb[3] = {a, -b, c};
    return f->dataTCBSet(d, field, item, t, tcb);
}

static int myParamColorRGBGet(t_XoHostInfo* host, int field, int item, _color_t* colour, double t)
{
    DForm* f;
    void* d;
    // On failure the caller's colour is left as it was; it is written only after the vector has
    // been read.
    if (!colour || !target(host, field, &f, &d)) return 0;
    double v[3] = {0.0, 0.0, 0.0};
    if (!f->dataVectorGet(d, field, item, t, v)) return 0;
    // The flag selects the conversion for HLS fields. The setter below makes the same test, and
    // the two must stay alike or a colour would not survive being written and read back.
    XoVectorToColor(v, typeOf(f, field) == DF_HLSCOLOR, *colour);
    return 1;
}

static int myParamColorRGBSet(t_XoHostInfo* host, int field, int item, _color_t* colour, double t)
{
    DForm* f;
    void* d;
    if (!colour || !target(host, field, &f, &d)) return 0;
    double v[3];
    XoColorToVector(*colour, typeOf(f, field) == DF_HLSCOLOR, v);
    return f->dataVectorSet(d, field, item, t, v);
}

static intptr_t myParamInputGet(t_XoHostInfo* host, int field, int item)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    // Nothing is translated here, unlike in the input setter: the caller gets what dataIntGet
    // returns for the item.
    return f->dataIntGet(d, field, item);
}

static int myParamIntSet(t_XoHostInfo* host, int field, int item, int value)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    return f->dataIntSet(d, field, item, value);
}

// The back track that myPreviousTrack hands out is kept as its id, which the block's readers
// resolve; a pointer never goes into the block. Other handles are kept as they are.
static int myParamInputSet(t_XoHostInfo* host, int field, int item, intptr_t input)
{
    // The test of TRACKback comes first because, while it is null, an input of 0 would compare
    // equal to it and be stored as the back track.
    const bool back = VmTrack::TRACKback && input == reinterpret_cast<intptr_t>(VmTrack::TRACKback);
    return myParamIntSet(host, field, item, back ? TW_TRACK_BACK_ID : int(input));
}

static int myParamIntGet(t_XoHostInfo* host, int field, int item)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    return f->dataIntGet(d, field, item);
}

static char* myParamTextGet(t_XoHostInfo* host, int field, int item, char* buffer, int* length)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return nullptr;
    // The const is dropped only because the service returns a plain char*.
    return const_cast<char*>(f->dataStringGet(d, field, item, buffer, length));
}

static int myParamTextSet(t_XoHostInfo* host, int field, int item, const char* text)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    return f->dataStringSet(d, field, item, text);
}

static t_TwMedia* myParamMDGet(t_XoHostInfo* host, int field, int item)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return nullptr;
    return f->dataMediaGet(d, field, item);
}

static int myParamMDSet(t_XoHostInfo* host, int field, int item, t_TwMedia* media)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    return f->dataMediaSet(d, field, item, media);
}

static int myParamDSAdd(t_XoHostInfo* host, int field, const char* typeName, const char* name, _color_t* colour,
                        double* bottom, double* top)
{
    VaVavureComBlock* b = TwHostInfoBlock(host);
    // The same tests are made again inside target, which gives one answer for all failures. Here a
    // call without block, form or data must return 0, while a bad field, a field that is no data
    // set or a missing type name returns -1.
    if (!b || !b->form || !b->dataBlock) return 0;
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d) || typeOf(f, field) != DF_DATASET || !typeName) return -1;
    const int code = TwDataSetTypeCode(typeName);
    // 0 is the table's answer for an unknown name, so no data type code may be 0.
    if (code == 0) return -1;
    uint32_t word = 0;
    // Four bytes are copied in memory order, with no reordering of the channels. Without a colour
    // the word stays 0.
    if (colour) std::memcpy(&word, colour, sizeof word);
    const int index = f->DataSetItemAdd(d, field, code, name, word, bottom, top);
    return index < 0 ? -1 : index;
}

static void myParamDSReset(t_XoHostInfo* host, int field)
{
    DForm* f;
    void* d;
    if (target(host, field, &f, &d) && typeOf(f, field) == DF_DATASET) f->DataSetReset(d, field);
}

static int myParamDSItems(t_XoHostInfo* host, int field)
{
    DForm* f;
    void* d;
    // -1 marks a refused call, so that it differs from a field with no items.
    if (!target(host, field, &f, &d)) return -1;
    switch (typeOf(f, field)) {
        case DF_DATASET:
            return f->DataSetItemsNumber(d, field);
        case DF_INPUTS:
            return f->DataInputsItemsNumber(d, field);
        default:
            // For the other types the count comes from the form's definition and not from the data
            // block.
            return f->paramQuantity(field);
    }
}

static int myParamDSItemType(t_XoHostInfo* host, int field, int item, char* typeName)
{
    // The text is emptied before any test, so a caller that passed a buffer finds an empty string
    // after every failure.
    if (typeName) typeName[0] = 0;
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d) || typeOf(f, field) != DF_DATASET) return 0;
    const char* name = TwDataSetTypeName(f->DataSetItemType(d, field, item));
    if (!name || !typeName) return 0;
    // The longest names, RGBcolor and unicolor, need nine bytes with the zero. A longer name added
    // to TwDataSetTypeName would overrun callers that provide just that.
    std::strcpy(typeName, name); // at most 8 characters and the zero
    return 1;
}

static void* myParamBufferGet(t_XoHostInfo* host, int field, int item, void* buffer, int* size)
{
    VaVavureComBlock* b = TwHostInfoBlock(host);
    if (!b || !b->form) return nullptr;
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return nullptr;
    switch (typeOf(f, field)) {
        case DF_STRING:
        case DF_TEXT:
            return const_cast<char*>(f->dataStringGet(d, field, item, static_cast<char*>(buffer), size));
        case DF_BUFFER:
            return const_cast<void*>(f->dataAllocbufGet(d, field, item, buffer, size));
        case DF_WSTRING:
        case DF_RICHTEXT: {
            auto* w = static_cast<unsigned short*>(buffer);
            if (!size) return const_cast<unsigned short*>(f->dataWStringGet(d, field, item, w, nullptr));
            // The service counts bytes, the wide getter 16-bit units. A *size of 11 becomes n = 5,
            // and an n of 5 coming back is reported as 10 bytes.
            int n = *size / 2;
            auto* r = const_cast<unsigned short*>(f->dataWStringGet(d, field, item, w, &n));
            *size = n * 2;
            return r;
        }
        default:
            return nullptr;
    }
}

static int myParamBufferSet(t_XoHostInfo* host, int field, int item, const void* bytes, int size)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    switch (typeOf(f, field)) {
        case DF_STRING:
        case DF_TEXT:
            // The string setter is given no length, so the text must end within size. The bytes
            // 'a', 'b', 0 pass with size 3; with size 2 the last byte is 'b' and the call is
            // refused.
            if (!p || size <= 0 || p[size - 1] != 0) return 0;
            return f->dataStringSet(d, field, item, reinterpret_cast<const char*>(p));
        case DF_BUFFER:
            return f->dataAllocbufSet(d, field, item, bytes, size);
        case DF_WSTRING:
        case DF_RICHTEXT:
            // A wide text ends in a whole zero unit, so the last two bytes must both be 0. An
            // empty text is therefore two zero bytes, and size 1 is refused before p[size - 2] is
            // read.
            if (!p || size <= 1 || p[size - 1] != 0 || p[size - 2] != 0) return 0;
            return f->dataWStringSet(d, field, item, reinterpret_cast<const unsigned short*>(p));
        default:
            return 0;
    }
}

// The key-th key of the field's curve (the walk of slots 85 and 86); last receives the time of
// the last key passed.
static t_Key* keyWalk(t_Keyfloat* kf, int key, double* last)
{
    // With keys at 0.0, 1.5 and 4.0, key 1 returns the one at 1.5 and sets last to 0.0, while key
    // 5 returns null and leaves last at 4.0. For key 0 last is not written, so callers initialise
    // it.
    t_Key* k = kf ? kf->first : nullptr;
    for (int i = 0; i < key && k; ++i) {
        *last = k->time;
        k = k->next;
    }
    return k;
}

static int myParamKeyCount(t_XoHostInfo* host, int field, int item)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    // The lock is taken before the curve is fetched and held until the return, because the curve
    // and its keys are used through bare pointers.
    XoAccessLocker lock;
    t_Keyfloat* kf = f->dataKfGet(d, field, item);
    return kf ? XoKfKeysNumber(kf) : 0;
}

static double myParamKeyTime(t_XoHostInfo* host, int field, int item, int key)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0.0;
    XoAccessLocker lock;
    t_Keyfloat* kf = f->dataKfGet(d, field, item);
    if (!kf || !kf->first) return 0.0;
    double last = 0.0;
    t_Key* k = keyWalk(kf, key, &last);
    // A number past the end gives the time of the last key, and a field without a curve or keys
    // gives 0.0.
    return k ? k->time : last;
}

static int myParamKeyDelete(t_XoHostInfo* host, int field, int item, int key)
{
    DForm* f;
    void* d;
    if (!target(host, field, &f, &d)) return 0;
    XoAccessLocker lock;
    t_Keyfloat* kf = f->dataKfGet(d, field, item);
    double last = 0.0;
    t_Key* k = keyWalk(kf, key, &last);
    // keyWalk accepts a null curve, so this one test covers both a missing curve and a number past
    // the end. The time in last is not used here.
    if (!k) return 0;
    XoKeyDelete(k);
    return 1;
}

static void myParamVectorGet(t_XoHostInfo* host, int field, int item, double t, double* values)
{
    if (!values) return;
    // The zeros are what the caller sees when the field is refused. values must have room for
    // three doubles.
    values[0] = values[1] = values[2] = 0.0;
    DForm* f;
    void* d;
    if (target(host, field, &f, &d)) f->dataVectorGet(d, field, item, t, values);
}

static int myParamVectorSet(t_XoHostInfo* host, int field, int item, double t, double* values)
{
    DForm* f;
    void* d;
    // values is handed on as it is and must hold three doubles, like the vectors the other setters
    // build.
    if (!values || !target(host, field, &f, &d)) return 0;
    return f->dataVectorSet(d, field, item, t, values);
}

} // extern "C"

int TwDataSetTypeCode(const char* name)
{
    if (!name) return 0;
    struct Entry {
        const char* name;
        int code;
    };
    // Two names lead to DF_FLOATA, so the mapping does not reverse exactly: an item added as Alpha
    // is reported as FloatA by TwDataSetTypeName.
    static const Entry table[] = {{"RGBcolor", DF_RGBCOLOR}, {"unicolor", DF_UNICOLOR}, {"FloatA", DF_FLOATA},
                                  {"Alpha", DF_FLOATA},      {"Angle", DF_ANGLE},       {"Input", DF_INPUT}};
    for (const Entry& e : table)
        if (XoStricmp(name, e.name) == 0) return e.code;
    return 0;
}

const char* TwDataSetTypeName(int code)
{
    switch (code) {
        case DF_INPUT:
            return "Input";
        case DF_RGBCOLOR:
            return "RGBcolor";
        case DF_FLOATA:
            return "FloatA";
        case DF_ANGLE:
            return "Angle";
        case DF_UNICOLOR:
            return "unicolor";
        default:
            // Null stands for a code without a name; myParamDSItemType turns it into 0 and an
            // empty text. A new type must be entered both here and in the table above.
            return nullptr;
    }
}

// The services are static, so this table is the only way to reach them from outside. A service
// added above stays out of reach until it is assigned here.
void TwInstallParamServices(XoHostFunctions& f)
{
    f.myParamFloatGet = &myParamFloatGet;
    f.myParamFloatSet = &myParamFloatSet;
    f.myParamTCBSet = &myParamTCBSet;
    f.myParamColorRGBGet = &myParamColorRGBGet;
    f.myParamColorRGBSet = &myParamColorRGBSet;
    f.myParamInputGet = &myParamInputGet;
    f.myParamInputSet = &myParamInputSet;
    f.myParamIntGet = &myParamIntGet;
    f.myParamIntSet = &myParamIntSet;
    f.myParamTextGet = &myParamTextGet;
    f.myParamTextSet = &myParamTextSet;
    f.myParamMDGet = &myParamMDGet;
    f.myParamMDSet = &myParamMDSet;
    f.myParamDSAdd = &myParamDSAdd;
    f.myParamDSReset = &myParamDSReset;
    f.myParamDSItems = &myParamDSItems;
    f.myParamDSItemType = &myParamDSItemType;
    f.myParamBufferGet = &myParamBufferGet;
    f.myParamBufferSet = &myParamBufferSet;
    f.myParamKeyCount = &myParamKeyCount;
    f.myParamKeyTime = &myParamKeyTime;
    f.myParamKeyDelete = &myParamKeyDelete;
    f.myParamVectorGet = &myParamVectorGet;
    f.myParamVectorSet = &myParamVectorSet;
}
