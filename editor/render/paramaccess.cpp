// Parameter access objects: the empty base, a local user-data word and clip access under the
// model lock.
#include "paramaccess.h"

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "umpnode.h"
#include "xoaccess.h"

namespace {

// Per thread: the plug-in call depth and the depth whose call took the model lock (-1: none).
struct ThreadAccess {
    int depth = 0;
    int lockedAt = -1;
};
thread_local ThreadAccess t_access;

} // namespace

double UMP_ParamAccess::paramDoubleGet(double, UMP_RenderBlock*) { return 0.0; }
int UMP_ParamAccess::paramIntGet(UMP_RenderBlock*) { return 0; }
_color_t UMP_ParamAccess::paramColor32Get(double, UMP_RenderBlock*) { return _color_t{0, 0, 0, 0}; }
void* UMP_ParamAccess::userDataGet(UMP_RenderBlock*) { return nullptr; }
int UMP_ParamAccess::userDataSet(void*, UMP_RenderBlock*) { return 0; }
void UMP_ParamAccess::returned() {}

void* TwLocalParamAccess::userDataGet(UMP_RenderBlock*) { return userData; }

int TwLocalParamAccess::userDataSet(void* value, UMP_RenderBlock*)
{
    userData = value;
    return 1;
}

UMP_PluginCallScope::UMP_PluginCallScope() { ++t_access.depth; }
UMP_PluginCallScope::~UMP_PluginCallScope() { --t_access.depth; }

bool TwClipParamAccess::enter()
{
    if (t_access.lockedAt >= 0) return false;
    XoAccessEnter();
    t_access.lockedAt = t_access.depth;
    return true;
}

void TwClipParamAccess::leave()
{
    if (t_access.lockedAt < 0) return;
    t_access.lockedAt = -1;
    XoAccessLeave();
}

bool TwClipParamAccess::threadHoldsLock() { return t_access.lockedAt >= 0; }

void* TwClipParamAccess::userDataGet(UMP_RenderBlock*)
{
    if (!clip) return nullptr;
    enter();
    return TwClip::isValid(clip) ? clip->userData : nullptr;
}

int TwClipParamAccess::userDataSet(void* value, UMP_RenderBlock*)
{
    if (!clip) return 0;
    enter();
    // 1 when stored, as the kernel's own slot 78 answers: plug-ins keep their record only then.
    if (!TwClip::isValid(clip)) return 0;
    clip->userData = value;
    return 1;
}

void TwClipParamAccess::returned()
{
    // Only the call that took the lock gives it back; nested calls leave it alone.
    if (t_access.lockedAt == t_access.depth) leave();
}

double TwClipParamAccess::paramDoubleGet(double t, UMP_RenderBlock*)
{
    const bool entered = enter();
    double v[3] = {0, 0, 0};
    if (TwClip::isValid(clip) && clip->form() && clip->data) clip->form()->dataVectorGet(clip->data, field, item, t, v);
    if (entered) leave();
    return v[0];
}

int TwClipParamAccess::paramIntGet(UMP_RenderBlock*)
{
    const bool entered = enter();
    int v = 0;
    if (TwClip::isValid(clip) && clip->form() && clip->data) v = clip->form()->dataIntGet(clip->data, field, item);
    if (entered) leave();
    return v;
}

_color_t TwClipParamAccess::paramColor32Get(double t, UMP_RenderBlock*)
{
    const bool entered = enter();
    double v[3] = {0, 0, 0};
    if (TwClip::isValid(clip) && clip->form() && clip->data) clip->form()->dataVectorGet(clip->data, field, item, t, v);
    if (entered) leave();
    return _color_t{umpColourChannel(v[2]), umpColourChannel(v[1]), umpColourChannel(v[0]), 255};
}
