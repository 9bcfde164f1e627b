// Fuzz target for plug-in declaration texts: the input runs as a plug-in's XoDeclare would run
// it, through the real script engine and the host's declaration natives, with a test host made
// once. What it declares is removed again after each input.
#include <cstdint>
#include <string>

#include "kernelcall.h"
#include "plugmodule.h"
#include "vavavure.h"
#include "xoaccess.h"

namespace {

void quiet(QString, int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VaVavure* host = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
    static TwPlugModule* module = new TwPlugModule(QStringLiteral("/nonexistent/libxol.fuzz.so"), &quiet);
    (void)host;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
        if (TwPlugModule::CT_PLUGLOAD >= 0)
            call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = module;
        call.kcb()->module = module;
        t_XoHostInfo* hi = call.hi();
        hi->functions->myScriptExecuteEnv(hi, reinterpret_cast<uintptr_t>(hi), text.c_str());
    }
    XoAccessLocker lock;
    for (TwPlug* p = TwPlug::plugins; p;) {
        TwPlug* next = p->next;
        if (p->module == module)
            delete p;
        p = next;
    }
    return 0;
}
