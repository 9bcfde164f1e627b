// Parameter access objects: what a render-graph node asks for its plug-in's user data or for a
// parameter value at render time, instead of holding it itself.
#pragma once

#include <cstdint>

#include "velmira/xohost.h"

struct UMP_RenderBlock;
class TwClip;

class UMP_ParamAccess {
public:
    UMP_ParamAccess() = default;
    // Virtual so that the owning node can free any kind through the base.
    virtual ~UMP_ParamAccess() = default;
    UMP_ParamAccess(const UMP_ParamAccess&) = delete;
    UMP_ParamAccess& operator=(const UMP_ParamAccess&) = delete;

    virtual double paramDoubleGet(double t, UMP_RenderBlock* block);
    virtual int paramIntGet(UMP_RenderBlock* block);
    virtual _color_t paramColor32Get(double t, UMP_RenderBlock* block);
    virtual void* userDataGet(UMP_RenderBlock* block);
    virtual int userDataSet(void* value, UMP_RenderBlock* block);
    // Told by the node after every plug-in call.
    virtual void returned();
};

// One user-data word of its own (no lock).
class TwLocalParamAccess : public UMP_ParamAccess {
public:
    explicit TwLocalParamAccess(void* data = nullptr) : userData(data) {}
    void* userDataGet(UMP_RenderBlock* block) override;
    int userDataSet(void* value, UMP_RenderBlock* block) override;

    void* userData;
};

// Ties a node to a clip of the model: user data is the clip's word, values are read from the
// clip's data block, all under the model lock.
//
// The lock a user-data access takes is held until the plug-in call that took it is over. Calls
// nest (a plug-in pulls an input whose plug-in reads its own clip), so every thread counts its
// plug-in call depth and remembers the depth that took the lock; only the returned() of that
// call releases it.
class TwClipParamAccess : public UMP_ParamAccess {
public:
    TwClipParamAccess(TwClip* c, int f, int i) : clip(c), field(f), item(i) {}

    double paramDoubleGet(double t, UMP_RenderBlock* block) override;
    int paramIntGet(UMP_RenderBlock* block) override;
    _color_t paramColor32Get(double t, UMP_RenderBlock* block) override;
    void* userDataGet(UMP_RenderBlock* block) override;
    int userDataSet(void* value, UMP_RenderBlock* block) override;
    void returned() override;

    // Whether the calling thread holds the model lock for clip access (for tests).
    static bool threadHoldsLock();

    TwClip* clip;
    int field;
    int item;

private:
    static bool enter(); // true when this call took the lock
    static void leave();
};

// Marks one plug-in call on this thread for the whole scope (the node makes one around each
// callback and tells its access object returned() before the scope ends).
class UMP_PluginCallScope {
public:
    UMP_PluginCallScope();
    ~UMP_PluginCallScope();
    UMP_PluginCallScope(const UMP_PluginCallScope&) = delete;
    UMP_PluginCallScope& operator=(const UMP_PluginCallScope&) = delete;
};
