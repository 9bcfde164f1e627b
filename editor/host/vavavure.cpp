#include "vavavure.h"

#include <cstring>

#include "effect.h"
#include "hostservices.h"
#include "iformat.h"
#include "oformat.h"
#include "plugmodule.h"
#include "tools.h"
#include "twgeo.h"
#include "xopaths.h"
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
    if (n >= size) return false;
    std::memcpy(buffer, src, n + 1);
    return true;
}

namespace {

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
    TwEffect::defaultIcon = [] { return XoPicFromXpmData(XpmEffectIcon); };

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
