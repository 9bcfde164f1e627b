/*
 * Brings the kernel up in one constructor call: it stores the host's names and paths in fixed
 * buffers, installs the hooks the lower layers call back through, and then runs the declaration
 * steps in a fixed order. A step's name goes to the optional trace hook just before the step runs,
 * so the last name traced is the step under way. The default icon is decoded on first request and
 * copied from memory after that.
 */
#include "vavavure.h"

#include <cstring>
#include <vector>

#include "effect.h"
#include "hostservices.h"
#include "iformat.h"
#include "oformat.h"
#include "plugmodule.h"
#include "tools.h"
#include "twgeo.h"
#include "xopaths.h"
#include "xopic.h"
#include "xpm.h"

int32_t VaVavure::AppVersion = 0;
double VaVavure::StillLength = 1.0;
void (*TwKernelStepTrace)(const char* step) = nullptr;

bool TwCopyFixedText(char* buffer, size_t size, const char* src)
{
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    if (!src) return true;
    const size_t n = std::strlen(src);
    // The terminator needs a byte too: with size 4, "abc" fits and "abcd" is refused.
    if (n >= size) return false;
    std::memcpy(buffer, src, n + 1);
    return true;
}

namespace {

// The built-in effect icon, read from its image once; each effect gets its own copy.
t_XoPic* defaultEffectIcon()
{
    struct Pixels {
        int width = 0, height = 0;
        std::vector<_color_t> pix;
    };
    // A function-local static is initialised once, even with several threads calling. The decoded
    // picture is deleted after its pixels are taken, so later calls copy from the vector.
    static const Pixels once = [] {
        Pixels p;
        if (t_XoPic* pic = XoPicFromXpmData(XpmEffectIcon, XpmEffectIconLines)) {
            p.width = pic->width;
            p.height = pic->height;
            p.pix.assign(pic->pix32, pic->pix32 + size_t(p.width) * size_t(p.height));
            XoPicDelete(pic);
        }
        return p;
    }();
    t_XoPic* pic = XoPicCreate(once.width, once.height, 32);
    // An icon that could not be read leaves the vector empty, and the new picture is then returned
    // with no pixels copied in.
    if (pic && !once.pix.empty()) std::memcpy(pic->pix32, once.pix.data(), once.pix.size() * sizeof(_color_t));
    return pic;
}

void step(const char* name)
{
    if (TwKernelStepTrace) TwKernelStepTrace(name);
}

} // namespace

VaVavure::VaVavure(int appVersion, const char* appName, const char* appNameVersion, const char* shortName,
                   const char* hostFile, const char* userDir)
{
    AppVersion = appVersion;
    TwProCb = this;
    TwCopyFixedText(host_appname, sizeof host_appname, appName);
    TwCopyFixedText(host_appnamever, sizeof host_appnamever, appNameVersion);
    TwCopyFixedText(vcomfname, sizeof vcomfname, shortName);
    TwCopyFixedText(fn_host, sizeof fn_host, hostFile);
    TwCopyFixedText(pt_user, sizeof pt_user, userDir);
    pathGoodSlashes(fn_host);
    pathGoodSlashes(pt_user);

    // The layers below call up into the host through these.
    TwHostServicesInit();
    TwEffect::defaultIcon = [] { return defaultEffectIcon(); };

    step("TwGeoTypesInit");
    TwGeoTypesInit();
    step("initScriptEnvironment");
    TwPlug::initScriptEnvironment();
    step("TwEffect::declaration");
    TwEffect::declaration();
    step("TwPlugIFormat::declaration");
    TwPlugIFormat::declaration();
    step("TwPlugOFormat::declaration");
    TwPlugOFormat::declaration();
    step("TwPlugTool::declaration");
    TwPlugTool::declaration();
    step("TwPlugExtDisp::declaration");
    TwPlugExtDisp::declaration();
    step("TwGeo::scriptInit");
    TwGeo::scriptInit();
}
