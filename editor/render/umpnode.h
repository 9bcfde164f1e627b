// Render-graph nodes and their parameter tables.
#pragma once

#include <QString>
#include <cstdint>

#include "twmedia.h"
#include "velmira/xohost.h"
#include "xokeyfloat.h"

class UMP_Project;
class UMP_ParamAccess;
class TwEffect;
class DForm;
struct UMP_RenderBlock;
struct TwGeo;
struct TwVideoOne;

class UMP_Node;

// One rule of a time switch: [from, to) renders node.
struct UMP_TsSegment {
    double from;
    double to;
    UMP_Node* node;
};

// Forms of a parameter record.
enum : uint32_t { UMP_PARAM_PLAIN = 0, UMP_PARAM_ACCESS = 1, UMP_PARAM_NODE = 2, UMP_PARAM_CURVE = 3 };

struct UMP_NodeParam {
    uint32_t form;
    int32_t type;      // data-form field type code
    int32_t intValue;  // Inputs and Dataset: index of the first sub-record
    int32_t intValue2; // Inputs and Dataset: number of sub-records
    double doubleValue;
    _color_t colour;
    t_TwMedia* media; // own copy of a media description (type 37), made when first set or read
    void* pointer;    // own copy of a text or buffer block; a shape (not owned)
    UMP_Node* node; // input (not owned)
    t_Keyfloat curve;
    double curveTop;         // value of a curve value 1
    double curveBottom;      // value of a curve value 0
    uint32_t curveFlags;     // bit 0 clamp at the bottom, bit 1 at the top
    UMP_ParamAccess* access; // owned
};

// A colour channel of a real value 0..1: times 255, truncated, limited to 0..255.
inline uint8_t umpColourChannel(double v)
{
    const double x = v * 255.0;
    if (!(x > 0)) return 0;
    return x >= 255 ? 255 : uint8_t(int(x));
}

// Dependency callback: (data, used tag, time in the used node, using tag, time in the using node).
using UMP_DependencyFn = int (*)(void* data, void* usedTag, double usedTime, void* userTag, double userTime);

class UMP_Node {
public:
    enum NodeKind : int32_t { Transparent = 0, TimeSwitch = 1, TimeScale = 2, Effect = 3, AudioSummator = 4 };

    UMP_Node(UMP_Project* p, TwEffect* e);
    UMP_Node(UMP_Project* p, NodeKind k, UMP_Node* summand);
    ~UMP_Node();
    UMP_Node(const UMP_Node&) = delete;
    UMP_Node& operator=(const UMP_Node&) = delete;

    UMP_Node* defaultNode() const { return defaultNode_; }
    void defaultNodeSet(UMP_Node* n) { defaultNode_ = n; }
    UMP_ParamAccess* extraDataAccess() const { return extraDataAccess_; }
    void extraDataAccessSet(UMP_ParamAccess* a) { extraDataAccess_ = a; }
    void timeSegmentSet(double from, double to)
    {
        timeSegment[0] = from;
        timeSegment[1] = to;
    }
    void timeScaleSegmentSet(double from, double to)
    {
        timeScaleSegment[0] = from;
        timeScaleSegment[1] = to;
    }
    int tsSegmentsSet(int n);
    int tsSegmentSet(int i, double from, double to, UMP_Node* node);

    void* userDataGet(UMP_RenderBlock* b);
    int userDataSet(UMP_RenderBlock* b, void* v);
    QString title() const;
    void addDependency(UMP_Node* n, double a, double b);

    // Table writers: 1, or 0 for no table or a bad index.
    int paramSet(int i, int type, int v);
    int paramSet(int i, int type, double v);
    int paramSet(int i, int type, _color_t c);
    int paramSet(int i, int type, int first, int count);
    int paramSet(int i, int type, TwGeo* g);
    int paramSet(int i, int type, UMP_Node* n);
    int paramSet(int i, int type, UMP_ParamAccess* a);
    int paramSet(int i, int type, void* p);
    int paramSet(int i, int type, t_Keyfloat* k, double bottom, double top, unsigned flags);
    int paramSet(int i, int type, t_TwMedia* m);
    int paramInputSet(int k, UMP_Node* n);
    int paramsSet(int n);

    // Table readers.
    int paramIntGet(int i, UMP_RenderBlock* b) const;
    double paramFloatGet(int i, double t, UMP_RenderBlock* b) const;
    double paramFloatGet(int i, int item, double t, UMP_RenderBlock* b) const;
    int paramColorRGBGet(int i, _color_t* out, double t, UMP_RenderBlock* b) const;
    int paramColorRGBGet(int i, int item, _color_t* out, double t, UMP_RenderBlock* b) const;
    UMP_Node* paramNodeGet(int i, int item) const;
    int paramInputs() const;
    UMP_Node* paramInputNode(int k) const;
    t_TwMedia* paramMDGet(int i);
    void* paramPtrGet(int i) const;
    TwGeo* paramGeoGet(int i) const;
    int paramBufferGet(int i, void* dst, int max) const;
    int paramStringGet(int i, char* dst, int max) const;

    static int paramsNumberTranslate(DForm* f, void* data, int n);
    int paramsSetBy(DForm* f, void* data);
    int paramsSetByDefault();

    // Renders: 0 failure, above 0 success.
    int renderVideoToBuffer(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, void* request,
                            int requestLength, QString* error, unsigned flags);
    int renderSoundToBuffer(UMP_RenderBlock* block, double t0, double t1, unsigned rate, unsigned channels,
                            unsigned bytesPerSample, void* buffer, unsigned layout, void* request, int requestLength,
                            QString* error, unsigned flags);

    // Fields, in order.
    UMP_Project* project = nullptr;
    UMP_Node* next = nullptr;
    UMP_Node* prev = nullptr;

private:
    UMP_Node* defaultNode_ = nullptr;
    UMP_Node* summandNode_ = nullptr;
    UMP_ParamAccess* extraDataAccess_ = nullptr;

public:
    int32_t kind = 0;
    double timeSegment[2] = {0, 0};
    void* depTag = nullptr; // opaque, pointer-width
    TwEffect* effect = nullptr;
    double timeScaleSegment[2] = {0, 0};
    int32_t paramCount = 0;
    UMP_NodeParam* params = nullptr;
    int32_t tsSegmentCount = 0;
    UMP_TsSegment* tsSegments = nullptr;
    void* userData = nullptr; // pointer-width
    int32_t videoIgnored = 0;

    UMP_Node* summandNode() const { return summandNode_; }
    // Names this node with this parameter table: a number no other node had, renewed whenever a
    // parameter is written, so a plug-in may keep what it derived from the values under it.
    uint64_t serial() const { return serial_; }

private:
    uint64_t serial_ = 0;
    void renewSerial();
    void initNode(UMP_Project* p);
    void freeParams();
    UMP_NodeParam* writeRecord(int i, int type, uint32_t form); // record i with form and type set
    static void dropPointer(UMP_NodeParam* r);                  // frees an own text or block copy
    UMP_NodeParam* rec(int i) { return params && i >= 0 && i < paramCount ? &params[i] : nullptr; }
    const UMP_NodeParam* rec(int i) const { return params && i >= 0 && i < paramCount ? &params[i] : nullptr; }
    double curveValue(const UMP_NodeParam& r, double t) const;

    int renderTimeSwitchVideo(UMP_RenderBlock*, double, double, TwVideoOne*, void*, int, QString*, unsigned);
    int renderTimeScaleVideo(UMP_RenderBlock*, double, double, TwVideoOne*, QString*, unsigned);
    int renderContainerVideo(UMP_RenderBlock*, double, double, TwVideoOne*, void*, int, QString*, unsigned);
    int renderBufferVideo(UMP_RenderBlock*, double, double, TwVideoOne*, void*, int, QString*, unsigned);
    int renderPictureVideo(UMP_RenderBlock*, double, double, TwVideoOne*, void*, int, QString*, unsigned);
    int renderFields(UMP_RenderBlock*, double, double, TwVideoOne*, QString*, unsigned);
    int renderEffectSound(UMP_RenderBlock*, double, double, unsigned, unsigned, unsigned, void*, unsigned, void*, int,
                          QString*, unsigned);
    void silence(void* buffer, int64_t firstFrame, int64_t frames, unsigned channels, unsigned bytesPerSample) const;

    friend class UMP_PluginCall;
};
