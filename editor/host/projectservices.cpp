// Host services on clips, tracks and shapes (slots 26, 57, 66 to 69, 78, 79).
#include <vector>

#include "effect.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "tools.h"
#include "twclip.h"
#include "twgeo.h"
#include "twproject.h"
#include "xoaccess.h"

namespace {

// Shape units to pixels: the frame is 1 wide and imageAspect high.
struct Scale {
    double x, y;
};

Scale scaleOf(const t_XoHostInfo* host)
{
    // An aspect of 0 counts as 1, because it is the divisor of the vertical scale below.
    const double aspect = host->imageAspect != 0.0 ? host->imageAspect : 1.0;
    // For a frame of 720 by 576 with imageAspect 0.8 both factors are 720, so the shape point (1,
    // 0.8) lands on the pixel position (720, 576).
    return Scale{double(host->width), double(host->height) / aspect};
}

struct CurveRelay {
    void* user;
    XoCurveCallback callback;
    Scale scale;
};

// Stands between a shape type's curve enumeration and the caller's callback. It scales copies of
// the four points, so the shape's own data stays as it was, and hands the callback's result back
// to the enumeration. The copies live on this stack frame, so the callback must not keep the
// pointers.
int relayCurve(void* context, double* a, double* b, double* c, double* d)
{
    auto* r = static_cast<CurveRelay*>(context);
    double pts[4][3];
    double* in[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        pts[i][0] = in[i][0] * r->scale.x;
        pts[i][1] = in[i][1] * r->scale.y;
        pts[i][2] = 0.0;
    }
    return r->callback(r->user, pts[0], pts[1], pts[2], pts[3]);
}

} // namespace

extern "C" {

static TwGeo* myParamGeoGet(t_XoHostInfo* host, int field, int item)
{
    VaVavureComBlock* b = TwHostInfoBlock(host);
    if (!b || !b->clip || !b->clip->effect) return nullptr;
    return b->clip->paramGeoGet(field, item);
}

static VmTrack* myPreviousTrack(t_XoHostInfo*) { return VmTrack::TRACKback; }

static int myClipUserDataSet(t_XoHostInfo* host, void* data)
{
    VaVavureComBlock* b = TwHostInfoBlock(host);
    // Taken before the validity check and held through the store, so the check still holds for the
    // write as far as other holders of the lock are concerned.
    XoAccessLocker lock;
    if (!b || !TwClip::isValid(b->clip)) return 0;
    b->clip->userData = data;
    return 1;
}

static void* myClipUserDataGet(t_XoHostInfo* host)
{
    VaVavureComBlock* b = TwHostInfoBlock(host);
    XoAccessLocker lock;
    if (!b || !TwClip::isValid(b->clip)) return nullptr;
    return b->clip->userData;
}

static int myParamGeoHull(t_XoHostInfo* host, TwGeo* shape, double* box, double t)
{
    if (!TwHostInfoBlock(host) || !box) return 0;
    // The whole frame in pixels is the default box. It stands when there is no shape or when its
    // type has no rectHull.
    box[0] = 0.0;
    box[1] = 0.0;
    box[2] = double(host->width);
    box[3] = double(host->height);
    if (!shape) return 0;
    XoAccessLocker lock;
    if (shape->type && shape->type->rectHull) {
        shape->type->rectHull(shape, t, box);
        const Scale s = scaleOf(host);
        box[0] *= s.x;
        box[2] *= s.x;
        box[1] *= s.y;
        box[3] *= s.y;
    }
    return 0;
}

static int myGeoCurvesGet(t_XoHostInfo* host, TwGeo* shape, double t, int flags, void* user, XoCurveCallback callback)
{
    if (!TwHostInfoBlock(host) || !shape || !callback) return 0;
    XoAccessLocker lock;
    if (!shape->type || !shape->type->curvesEnum) return 0;
    // The relay lives on this stack frame, so its address is good only while curvesEnum runs.
    CurveRelay relay{user, callback, scaleOf(host)};
    return shape->type->curvesEnum(shape, t, flags, &relayCurve, &relay);
}

static int myGeoSubgeo(t_XoHostInfo* host, TwGeo* shape, void** list, int count)
{
    if (!TwHostInfoBlock(host) || !shape) return 0;
    XoAccessLocker lock;
    return shape->subgeoGet(reinterpret_cast<TwGeo**>(list), count);
}

static double myParamGeoDistant(t_XoHostInfo* host, TwGeo* shape, double t, double x, double y)
{
    // The huge value means that no distance could be measured, so a search for the smallest
    // distance passes over the shape. The size test also keeps the divisions below from dividing
    // by zero.
    if (!TwHostInfoBlock(host) || !shape || host->width == 0 || host->height == 0) return 1.5e308;
    XoAccessLocker lock;
    if (!shape->type || !shape->type->distant) return 1.5e308;
    const double sx = x / double(host->width);
    // Undoes the scaling of scaleOf: with height 576 and imageAspect 0.8, y = 288 becomes 0.4.
    const double sy = y * host->imageAspect / double(host->height);
    // The distance is brought back to pixels with the width alone, which agrees with the vertical
    // scale when height / imageAspect equals the width.
    return shape->type->distant(shape, t, sx, sy) * double(host->width);
}

} // extern "C"

void TwInstallProjectServices(XoHostFunctions& f)
{
    f.myParamGeoGet = &myParamGeoGet;
    f.myPreviousTrack = &myPreviousTrack;
    f.myClipUserDataSet = &myClipUserDataSet;
    f.myClipUserDataGet = &myClipUserDataGet;
    f.myParamGeoHull = &myParamGeoHull;
    f.myGeoCurvesGet = &myGeoCurvesGet;
    f.myGeoSubgeo = &myGeoSubgeo;
    f.myParamGeoDistant = &myParamGeoDistant;
}
