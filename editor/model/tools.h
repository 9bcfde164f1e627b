// Tools, external displays and shape types: the smaller registries on the TwPlug base.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

#include "kernelcall.h"
#include "plugmodule.h"
#include "velmira/xohost.h"

class DForm;
class QWidget;
struct _scriptinfo;
struct _myretval;
struct TwGeo;
class TwPlugToolData;

using TwToolInitFn = int (*)(t_XoHostInfo*);
using TwToolCreateFn = uintptr_t (*)(t_XoHostInfo*, QWidget** window, QString* title);
using TwToolEventFn = int (*)(t_XoHostInfo*, int code, uintptr_t userWord);
using TwToolRunFn = void (*)(t_XoHostInfo*);

// A registered tool, the owner of its open instances. The function pointers are optional;
// createToolInstance and sendEvent test theirs before calling.
class TwPlugTool : public TwPlug {
public:
    TwPlugTool(QString name, QString menuName, const char* sign, unsigned version, TwPlugModule* module);
    ~TwPlugTool() override;

    static void declaration();
    static TwPlugTool* findBySignature(const char* sign);
    static int get(TwPlugTool* self, t_XoHostInfo* hi, const char* key, char* text, TwPlugTool** entry,
                   uintptr_t* value);

    TwPlugToolData* createToolInstance();
    // Event(code) to every instance with a window of every tool with Event; true when all
    // calls returned non-zero or none was made.
    static bool sendEvent(int code);

    TwToolInitFn Init = nullptr;
    TwToolCreateFn CreatePermanent = nullptr;
    TwToolCreateFn CreateWindow = nullptr;
    TwToolEventFn Event = nullptr;
    TwToolRunFn RunFunction = nullptr;
    // Links of llist. The name hides TwPlug::next, so walking through a TwPlug pointer follows the
    // general plug list instead of the tools.
    TwPlugTool* next = nullptr;
    TwPlugTool* prev = nullptr;
    int menuId = 0;
    QString MenuName;
    DForm* df = nullptr; // settings form; provided with the data-form code
    // First instance in creation order; new ones are appended and each unlinks itself when
    // deleted.
    TwPlugToolData* instances = nullptr;

    static TwPlugTool* llist;
};

// One running copy of a tool. It is not copyable because its neighbours and the tool point to it
// and it owns its data block.
class TwPlugToolData {
public:
    explicit TwPlugToolData(TwPlugTool* tool);
    ~TwPlugToolData();
    TwPlugToolData(const TwPlugToolData&) = delete;
    TwPlugToolData& operator=(const TwPlugToolData&) = delete;

    // Not owned; must stay alive as long as the instance, whose destructor reaches through it.
    TwPlugTool* tool;
    void* data = nullptr; // made from the tool's form (null without one)
    QString title;
    // Null until a window exists, and sendEvent skips the instance until then.
    QWidget* window = nullptr;
    // Passed unchanged to the tool's Event function.
    uintptr_t userWord = 0;
    // Kept for the life of the instance, so Init and each Event call get the same header and
    // block.
    VaVavureCall kernelCall;
    TwPlugToolData* next = nullptr;
    TwPlugToolData* prev = nullptr;
};

// A registered external display. Its functions are kept as plain pointers, so whoever calls one
// must cast it to the right signature.
class TwPlugExtDisp : public TwPlug {
public:
    TwPlugExtDisp(QString name, const char* sign, unsigned version, TwPlugModule* module);
    ~TwPlugExtDisp() override;

    static void declaration();
    static TwPlugExtDisp* findBySignature(const char* sign);
    static int get(TwPlugExtDisp* self, t_XoHostInfo* hi, const char* key, char* text, TwPlugExtDisp** entry,
                   uintptr_t* value);

    void* InitFunction = nullptr;
    void* Activate = nullptr;
    void* ShowFrame = nullptr;
    void* OnDialogOpen = nullptr;
    void* OnDialogItemEdit = nullptr;
    void* Isready = nullptr;
    TwPlugExtDisp* next = nullptr;
    TwPlugExtDisp* prev = nullptr;
    DForm* df = nullptr;
    // Made from df when the script adds the display and freed through the same df, so the form
    // must not be replaced while the block exists.
    void* data = nullptr;
    // Written on the GUI thread, read by the preview's playback thread.
    std::atomic<bool> active{false};
    std::atomic<bool> ready{false};

    static TwPlugExtDisp* llist;
};

// A registered kind of shape. Several entries may share a signature; which one is found depends on
// the look-up used and on preferred.
class TwGeoType : public TwPlug {
public:
    TwGeoType(QString name, const char* sign, unsigned version, TwPlugModule* module);
    ~TwGeoType() override;

    static TwGeoType* findSign(const char* sign);
    static TwGeoType* findSignAF(const char* sign);

    TwGeo* (*create)() = nullptr;
    int (*subEnum)(TwGeo*, int (*)(TwGeo*, TwGeo**, void*), void*) = nullptr;
    void* reserved1 = nullptr;
    void* reserved2 = nullptr;
    double (*distant)(TwGeo*, double time, double x, double y) = nullptr;
    void (*rectHull)(TwGeo*, double time, double* rectangle) = nullptr;
    int (*curvesEnum)(TwGeo*, double time, int flags, int (*)(void*, double*, double*, double*, double*),
                      void*) = nullptr;
    void (*scriptInit)() = nullptr;
    void* reserved3 = nullptr;
    // Non-zero makes findSignAF choose this entry over newer ones with the same signature;
    // findSign ignores it.
    uint8_t preferred = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    TwGeoType* next = nullptr;
    TwGeoType* prev = nullptr;
    DForm* df = nullptr; // filled by the shape code
    void* reserved4 = nullptr;
    void* reserved5 = nullptr;

    static TwGeoType* llist;
};

// Called from scripts through the declarations made by the two declaration methods. They return 0
// only when the load check fails; the script reads its own result from rv.
int addTwPlugTool(_scriptinfo* si, _myretval* rv, void* record);
int addTwPlugExtDisp(_scriptinfo* si, _myretval* rv, void* record);

extern const char* const TwToolTypeText;
extern const char* const XoExtDisplayTypeText;
