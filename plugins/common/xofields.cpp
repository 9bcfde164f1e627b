/*
 * Reads parameters through the host's function table and fits numbers into the range a renderer
 * expects.
 */
#include "xofields.h"

#include <algorithm>
#include <cmath>

namespace xo {

int intIn(t_XoHostInfo* host, int id, int low, int high)
{
    const int v = host->functions->myParamIntGet(host, id, 0);
    return std::clamp(v, low, high);
}

int selectorIn(t_XoHostInfo* host, int id, int count)
{
    const int v = host->functions->myParamIntGet(host, id, 0);
    // Not clamped: with count 3, a stored 3 gives 0, not 2.
    return v >= 0 && v < count ? v : 0;
}

bool boolOf(t_XoHostInfo* host, int id) { return host->functions->myParamIntGet(host, id, 0) != 0; }

double floatIn(t_XoHostInfo* host, int id, double t, double low, double high)
{
    const double v = host->functions->myParamFloatGet(host, id, 0, t);
    // NaN is tested first because clamp would let it through.
    return std::isnan(v) ? low : std::clamp(v, low, high);
}

_color_t colourAt(t_XoHostInfo* host, int id, double t, uint8_t alpha)
{
    _color_t c{0, 0, 0, alpha};
    host->functions->myParamColorRGBGet(host, id, 0, &c, t);
    // Set again because the host may have overwritten the whole colour.
    c.a = alpha;
    return c;
}

double unitClamp(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

} // namespace xo
