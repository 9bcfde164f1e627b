// Script natives on shapes: positions (in pixels of the calling host record, or unscaled),
// the bounding rectangle and copies.
#include "geoscript.h"
#include "scriptnative.h"

#include <cstdlib>
#include <cstring>

#include "declhelpers.h"
#include "kernelcall.h"
#include "twgeo.h"
#include "twproject.h"
#include "xoaccess.h"

using namespace twnative;

namespace {

// Narrows to three consecutive floats, so the value buffer needs room for 12 bytes. It is copied
// bytewise and may be unaligned.
void setVector(_myretval* rv, double x, double y, double z)
{
    if (!rv || !rv->value) return;
    const float v[3] = {float(x), float(y), float(z)};
    std::memcpy(rv->value, v, sizeof v);
}

// Does not check the index; the natives compare count with the highest index they read beforehand.
float floatArg(void** args, int i) { return floatOf(args[i]); }

int intArg(void** args, int i) { return intOf(args[i]); }

// The host record of the kernel call running the script, null outside one.
const t_XoHostInfo* hostOf(_scriptinfo* si)
{
    auto* block = si ? static_cast<VaVavureComBlock*>(si->context) : nullptr;
    return block ? block->host : nullptr;
}

// Yields null for an empty argument list, so one test in the natives covers a missing argument and
// a null shape.
TwGeo* geoOf(int count, void** args) { return (count >= 1 && args) ? objectOf<TwGeo>(args[0]) : nullptr; }

} // namespace

extern "C" {

int myGeoWName(_scriptinfo*, _myretval* rv, int count, void** args)
{
    setPointer(rv, nullptr);
    TwGeo* g = geoOf(count, args);
    if (!g) return 1;
    guarded([&] { setPointer(rv, wideCopy(g->name)); });
    return 1;
}

// Stored positions are fractions of the picture width on all three axes, so y is scaled by the
// width too, times the pixel aspect. With width 720 and aspect 1, y = 0.5 becomes 360. Without a
// host record the result stays (0, 0, 0).
int myGeoPosition(_scriptinfo* si, _myretval* rv, int count, void** args)
{
    setVector(rv, 0, 0, 0);
    TwGeo* g = geoOf(count, args);
    const t_XoHostInfo* host = hostOf(si);
    if (!g || !host || count < 2) return 1;
    const double w = double(host->width), a = host->pixelAspect;
    double x = 0, y = 0, z = 0;
    g->posGet(floatArg(args, 1), &x, &y, &z);
    setVector(rv, x * w, y * w * a, z * w);
    return 1;
}

// Needs no host record, since the stored values go out unscaled.
int myGeoPositionAbs(_scriptinfo*, _myretval* rv, int count, void** args)
{
    setVector(rv, 0, 0, 0);
    TwGeo* g = geoOf(count, args);
    if (!g || count < 2) return 1;
    double x = 0, y = 0, z = 0;
    g->posGet(floatArg(args, 1), &x, &y, &z);
    setVector(rv, x, y, z);
    return 1;
}

int myGeoPositionSet(_scriptinfo* si, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    TwGeo* g = geoOf(count, args);
    const t_XoHostInfo* host = hostOf(si);
    if (!g || !host || count < 5) return 1;
    const double w = double(host->width), a = host->pixelAspect;
    // Both values are divisors below; a host record without a size leaves the shape unchanged and
    // the result 0.
    if (w == 0 || a == 0) return 1;
    // The sixth argument is optional and counts as 1 when left out.
    const int animate = count >= 6 ? intArg(args, 5) : 1;
    // Reverses the scaling of myGeoPosition: with width 720 and aspect 1, a y of 360 is stored as
    // 0.5.
    g->posSet(floatArg(args, 1), floatArg(args, 2) / w, floatArg(args, 3) / (w * a), floatArg(args, 4) / w, animate);
    TwSetResultInt(rv, 1);
    return 1;
}

int myGeoPositionAbsSet(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    TwGeo* g = geoOf(count, args);
    if (!g || count < 5) return 1;
    const int animate = count >= 6 ? intArg(args, 5) : 1;
    g->posSet(floatArg(args, 1), floatArg(args, 2), floatArg(args, 3), floatArg(args, 4), animate);
    TwSetResultInt(rv, 1);
    return 1;
}

// Stores unscaled coordinates and always passes 1 for animate. It hands back the result of posSet,
// where the two setters above answer 1 once they have called it.
int myXoGeoMove(_scriptinfo*, _myretval* rv, void* geo, float* t, float* x, float* y, float* z)
{
    TwSetResultInt(rv, 0);
    auto* g = objectOf<TwGeo>(geo);
    if (!g || !t || !x || !y || !z) return 1;
    TwSetResultInt(rv, g->posSet(*t, *x, *y, *z, 1));
    return 1;
}

// XoGeoPosition( geo, t ): the shape's position in pixels of the calling host record.
int myXoGeoPosition(_scriptinfo* si, _myretval* rv, void* geo, float* t)
{
    setVector(rv, 0, 0, 0);
    auto* g = objectOf<TwGeo>(geo);
    const t_XoHostInfo* host = hostOf(si);
    if (!g || !t || !host) return 1;
    const double w = double(host->width), a = host->pixelAspect;
    double x = 0, y = 0, z = 0;
    // Held until the function returns, so the position is read under the model lock.
    XoAccessLocker lock;
    g->posGet(*t, &x, &y, &z);
    setVector(rv, x * w, y * w * a, z * w);
    return 1;
}

int myTwGeoHull(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    TwGeo* g = geoOf(count, args);
    if (!g || count < 3) return 1;
    auto* box = objectOf<double>(args[2]);
    if (!box) return 1;
    // The box starts inside out, lows at the top of the range and highs at the bottom, so a hull
    // grown by minimum and maximum adopts the first point it meets. The caller provides room for
    // four doubles.
    box[0] = box[1] = 1.5e308;
    box[2] = box[3] = -1.5e308;
    XoAccessLocker lock;
    g->rectHullGet(double(floatArg(args, 1)), box);
    TwSetResultInt(rv, 1);
    return 1;
}

int myTwGeoCopy(_scriptinfo*, _myretval* rv, int count, void** args)
{
    setPointer(rv, nullptr);
    TwGeo* g = geoOf(count, args);
    if (!g) return 1;
    guarded([&] {
        XoAccessLocker lock;
        // The copy goes to the timeline in the second argument, or to the shape's own timeline if
        // that argument is left out.
        VmTimeline* tl = count >= 2 ? objectOf<VmTimeline>(args[1]) : g->timeline;
        setPointer(rv, g->copyWithSubgeo(tl, nullptr));
    });
    return 1;
}

} // extern "C"
