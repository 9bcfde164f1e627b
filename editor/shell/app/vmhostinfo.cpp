#include "vmhostinfo.h"

#include "kernelcall.h"
#include "velmira/xohost.h"
#include "xoshellsvc.h"

int TwHostInfoInit(t_XoHostInfo* host)
{
    if (!host) return 1;
    host->productName = "Velmira";
    host->hostVersion = 5507;
    const char* code =
        (XoLanguage >= 0 && XoLanguage < XO_LANG_SLOTS && XoLangs[XoLanguage]) ? XoLangs[XoLanguage] : "EN";
    host->language[0] = code[0];
    host->language[1] = code[0] ? code[1] : 0;
    host->languageEnd = 0;
    // stand-in until the interface host services exist: the 18 interface slots
    // keep the kernel's versions
    return 1;
}

void VmInstallHostInfoInit()
{
    TwHostInfoInitEx = [](t_XoHostInfo* host) { TwHostInfoInit(host); };
}
