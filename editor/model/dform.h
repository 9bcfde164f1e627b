// Data forms: ordered, typed parameter lists, and the data blocks that hold one instance's values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "xokeyfloat.h"

struct t_TwMedia;
struct _XoParamGeo;

// Field type codes.
enum : int {
    DF_CHAR = 1,
    DF_WORD = 2,
    DF_LONG = 3,
    DF_KEYFLOAT = 6,
    DF_FLOAT = 9,
    DF_GEOMETRY = 10,
    DF_STRING = 11,
    DF_STATBUF = 13,
    DF_BUFFER = 14,
    DF_DOUBLE = 15,
    DF_TIME = 16,
    DF_INPUT = 30,
    DF_INPUTS = 31,
    DF_RGBCOLOR = 32,
    DF_FLOATA = 33,
    DF_ANGLE = 34,
    DF_SELECTOR = 35,
    DF_BOOL = 36,
    DF_MEDIA = 37,
    DF_TEXT = 38,
    DF_BUTTON = 40,
    DF_POSITION = 41,
    DF_ANGLE3 = 42,
    DF_SCALE3 = 43,
    DF_OFFSET3 = 44,
    DF_GEOLIST = 45,
    DF_HGROUP = 46,
    DF_VGROUP = 47,
    DF_DATASET = 48,
    DF_POPUP = 49,
    DF_LABEL = 50,
    DF_MASK = 51,
    DF_UNICOLOR = 52,
    DF_HLSCOLOR = 53,
    DF_WSTRING = 54,
    DF_RICHTEXT = 55,
    DF_PRS = 56,
};

// Field flags.
enum : unsigned {
    XodfNone = 0,
    XodfMinLimit = 1,
    XodfMaxLimit = 2,
    XodfBothLimits = 3,
    XodfMediaVideo = 4,
    XodfMediaAudio = 8,
    XodfHideContent = 0x10,
    XodfHideCurve = 0x10,
    XodfHideName = 0x20,
    XodfFlatten = 0x40,
    XodfHide = 0x80,
};

enum : uint16_t {
    XO_REC_DFORM = 0xCF30,
    XO_REC_DFORM_OLD = 0xCF29,
    XO_REC_DATABLOCK = 0xBFDA,
    XO_REC_PARAMINPUTS = 0xCF46,
    XO_REC_GEOLIST = 0xCF3C,
    XO_REC_DATASET = 0xCF40,
};

// Element layouts inside a block. Blocks are packed (fields at any byte offset), so every
// element type is packed too and read through these structs only.
struct __attribute__((packed)) _XoFloatA {
    t_Keyfloat kf;
    double top;
    double bottom;
    uint32_t spare;
};

struct __attribute__((packed)) _XoGeoElement {
    _XoParamGeo* geo; // run time only
    uint32_t number;  // the value files keep
};

struct __attribute__((packed)) _XoParamInputs {
    uint32_t* refs;
    int32_t count;
};

struct _TwGeoListItem {
    _TwGeoListItem* next;
    void* geo; // run time only
    uint32_t number;
};

struct _XoDataSetItem {
    int32_t type;
    union {
        t_Keyfloat kf;  // curve items
        _XoFloatA fa;   // FloatA items
        uint32_t input; // Input items
        uint8_t raw[sizeof(_XoFloatA)];
    } value;
    char* name;
    unsigned short* wname;
    uint32_t flags;
    double defBottom;
    double defTop;
};

struct __attribute__((packed)) _XoDataSet {
    uint32_t count;
    _XoDataSetItem* items;
};

struct _XoSelectorItem {
    char* name;
    unsigned short* dname;
    uint32_t value;
    uint32_t flags;
    _XoSelectorItem* next;
};

struct _datafield {
    int32_t type;
    uint32_t offset;
    char* name;
    unsigned short* dname;
    unsigned short* help;
    int32_t dimension;
    double bottom;
    double top;
    uint32_t flags;
    _XoSelectorItem* items;
};

// Raised by the few accessors that throw.
class DFormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Size in bytes of one element of a type code.
unsigned DFtypeSize(int type);
// Whether elements of the code hold one key-frame curve.
bool DFisCurve(int type);

class DForm {
public:
    DForm() = default;
    ~DForm();
    DForm(const DForm&) = delete;
    DForm& operator=(const DForm&) = delete;

    // ---- building ----
    int fieldAdd(int type, const char* name, unsigned dimension);
    void paramSetDimensions(int field, double bottom, double top, unsigned flags);
    void paramSetFlags(int field, unsigned flags);
    int paramHelpSet(int field, const unsigned short* text);
    int paramDnameSet(int field, const unsigned short* text);
    int selectorAddItem(int field, const char* name, unsigned value, unsigned short flags);
    int selectorAddItemW(int field, const unsigned short* dname, unsigned value, unsigned short flags);
    void selectorReset(int field);

    // ---- reading ----
    const char* paramName(int field) const; // throws for a bad index
    int paramQuantity(int field) const;     // throws for a bad index
    int paramType(int field) const;         // throws for a bad index
    unsigned paramFlags(int field) const;
    const unsigned short* paramHelp(int field) const;
    int paramIsBottomLimited(int field) const;
    int paramIsTopLimited(int field) const;
    void paramDimensions(int field, double* bottom, double* top) const;
    const unsigned short* paramDisplayName(int field);
    int selectorItems(int field) const;
    int selectorItemGet(int field, int index, char** name, unsigned* value, unsigned* flags,
                        unsigned short** dname) const;
    int inputsNumber() const;
    unsigned dataSize() const { return dataSize_; }
    int fieldsNumber() const { return count_; }
    const _datafield* field(int i) const { return valid(i) ? &fields_[i] : nullptr; }

    // ---- whole form ----
    int copyFrom(const DForm* source);
    static int DFequal(const DForm* a, const DForm* b);
    void reset();
    int save(FILE* f) const;
    int load(FILE* f);
    int sizeInFile() const { return save(nullptr); }

    // ---- data blocks ----
    void* dataCreate() const;
    void dataReset(void* block) const;
    void dataDelete(void* block) const;
    void* dataCopy(void* block) const;
    int dataCopyTo(void* dst, void* src) const;

    int dataIntGet(void* block, int field, int index) const;
    int dataIntSet(void* block, int field, int index, int value) const;

    int dataStringSet(void* block, int field, int index, const char* text) const;
    const char* dataStringGet(void* block, int field, int index, char* out, int* size) const;
    int dataWStringSet(void* block, int field, int index, const unsigned short* text) const;
    const unsigned short* dataWStringGet(void* block, int field, int index, unsigned short* out, int* size) const;

    int dataAllocbufSet(void* block, int field, int index, const void* bytes, int n) const;
    const void* dataAllocbufGet(void* block, int field, int index, void* out, int* size) const;

    t_TwMedia* dataMediaGet(void* block, int field, int index) const;
    int dataMediaSet(void* block, int field, int index, const t_TwMedia* media) const;

    _XoGeoElement* dataGeoGet(void* block, int field, int index) const;        // throws
    int dataGeoSet(void* block, int field, int index, _XoParamGeo* geo) const; // throws
    _TwGeoListItem* dataListItemAdd(void* block, int field, int index, void* geo) const;
    int dataListItemRemove(void* block, int field, int index, void* geo) const;
    static _TwGeoListItem* GeoListAdd(_TwGeoListItem** head, void* geo, uint32_t number);
    // Appends after *end, a link known to be at or near the list's end, and moves *end along,
    // so a run of appends costs one walk.
    static _TwGeoListItem* GeoListAddAt(_TwGeoListItem*** end, void* geo, uint32_t number);
    static void GeoListFree(_TwGeoListItem** head);

    t_Keyfloat* dataKfGet(void* block, int field, int index) const;
    int dataVectorGet(void* block, int field, int index, double time, double* values) const;
    int dataVectorSet(void* block, int field, int index, double time, const double* values) const;
    int dataVectorNearestGet(void* block, int field, int index, double time, double* values) const;
    int dataVectorNearestSet(void* block, int field, int index, double time, const double* values) const;
    // At the time of the curve's first key selected in a curve editor (XoKeyComponentsSelected),
    // else at `time`; 0 when the field has no curve.
    int dataVectorSelectedGet(void* block, int field, int index, double time, double* values) const;
    int dataVectorSelectedSet(void* block, int field, int index, double time, const double* values) const;
    int dataTCBSet(void* block, int field, int index, double time, const double* tcb) const;
    int dataFloatABottomTopGet(void* block, int field, int index, double* bottom, double* top) const;
    int dataFloatABottomTopSet(void* block, int field, int index, double bottom, double top) const;

    int dataInputsNumber(void* block) const;
    uint32_t* dataInputPtrByIN(void* block, int n) const;
    int dataINbyPN(void* block, int field, int index) const;
    int dataPNbyIN(void* block, int n, int* field, int* index) const;
    int DataInputsItemsNumber(void* block, int field) const;

    int DataSetItemAdd(void* block, int field, int type, const char* name, unsigned flags, const double* bottom,
                       const double* top) const;
    int DataSetItemsNumber(void* block, int field) const;
    int DataSetItemType(void* block, int field, int item) const;
    const unsigned short* DataSetItemName(void* block, int field, int item) const;
    void DataSetReset(void* block, int field) const;

    int dataFieldType(void* block, int field, int item) const;
    int dataFieldItemType(void* block, int field, int item) const;
    int dataFieldItemsNumber(void* block, int field) const;
    void* dataValuePtrGet(void* block, int field, int index) const;
    int dataCurves(void* block) const;
    int dataCurvesEnabled(void* block) const;

    // ---- records ----
    // size: the record's whole size from a size pass made just before on the same block (0:
    // the writing pass sizes it itself).
    int dataSave(FILE* f, void* block, int size = 0) const;
    int dataLoad(FILE* f, void* block, int version) const;
    static int XoParamInputsSave(FILE* f, const _XoParamInputs* in);
    static int GeoListSave(FILE* f, const _TwGeoListItem* head);
    static int GeoListLoad(FILE* f, _TwGeoListItem** head);
    static int XoDataSetSave(FILE* f, const _XoDataSet* set);
    static int DataConvert(const DForm* oldForm, void* oldBlock, const DForm* newForm, void* newBlock, bool byPosition);

private:
    bool valid(int i) const { return i >= 0 && i < count_; }
    uint8_t* elem(void* block, int field, int index) const;
    static void releaseField(const _datafield& fd, uint8_t* at);

    uint32_t dataSize_ = 0;
    int32_t count_ = 0;
    _datafield* fields_ = nullptr;
};

// Frees a data set's items (names, curve keys) and the array.
void XoDataSetReset(_XoDataSet* set);
// Frees one descriptor's texts and selector items.
void twDatafieldResetDefault(_datafield* fd);
