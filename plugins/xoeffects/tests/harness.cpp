/*
 * Starts the real kernel inside the test process: a temporary folder serves as its home, the
 * effects library and the test input library are copied into it, and the plug-in loader loads
 * both. host() does this once, and the lookups of entries, effects and signs call it first, so a
 * test can begin with any of them. declareAs() runs an exported declaration function under a
 * chosen host identity while a spy collects the script texts. ClipCall ties an effect, a clip and
 * a kernel call together for the tests that call an effect directly.
 */
#include "harness.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include "textmask.h"

#include "guiscript.h"
#include "hostservices.h"
#include "plugmodule.h"
#include "twclip.h"
#include "vavavure.h"

namespace xotest {

namespace {

QTemporaryDir* g_dir = nullptr;
void* g_library = nullptr;
void* g_testMedia = nullptr;
// Set only while declareAs() runs its declaration; it points at a vector local to that function.
std::vector<std::string>* g_spy = nullptr;
std::vector<std::string> g_loaded;

void quiet(QString, int) {}

// Records the text, then passes it on, so a spied declaration still takes effect in the kernel.
int spy25(t_XoHostInfo* host, uintptr_t env, const char* text)
{
    if (g_spy) g_spy->push_back(text);
    return myScriptExecuteEnv(host, env, text);
}

} // namespace

void host()
{
    // The initialiser runs once, whatever it returns: after a failure later calls repeat the
    // assertion without another attempt. ASSERT_TRUE leaves only host(), so callers go on and must
    // cope with null handles.
    static bool done = [] {
        // The home folder (settings files) and the plug-in folder are the test's own.
        g_dir = new QTemporaryDir;
        // Each test runs in a process of its own: the folder goes with the process.
        std::atexit([] { delete g_dir; });
        const QByteArray home = g_dir->path().toLocal8Bit();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", home.constData());
        VmHostScriptInitialize();
        QDir().mkpath(g_dir->path() + "/libraries");
        const QString to = g_dir->path() + "/libraries/libxol.xoeffects.so";
        if (!QFile::copy(QString::fromLocal8Bit(XOEFFECTS_SO), to) ||
            !QFile::copy(QString::fromLocal8Bit(TESTMEDIA_SO), g_dir->path() + "/libraries/libxol.testmedia.so"))
            return false;
        if (TwPlugModule::loadPlugins(QDir(g_dir->path() + "/libraries"), &quiet) != 2) return false;
        for (TwEffect* e = TwEffect::llist; e; e = e->next) g_loaded.push_back(e->sign);
        // The loader's QLibrary holds the library; this handle only looks entries up.
        g_library = dlopen(to.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only for a library already in memory, so null means that the
        // loader did not keep it.
        g_testMedia = dlopen((g_dir->path() + "/libraries/libxol.testmedia.so").toLocal8Bit().constData(),
                             RTLD_NOW | RTLD_NOLOAD);
        return g_library != nullptr && g_testMedia != nullptr;
    }();
    ASSERT_TRUE(done) << "libxol.xoeffects did not load";
}

const std::vector<std::string>& loadedSigns()
{
    host();
    return g_loaded;
}

QString homeDir()
{
    host();
    return g_dir->path();
}

void* entry(const char* name)
{
    host();
    return g_library ? dlsym(g_library, name) : nullptr;
}

void* testMediaEntry(const char* name)
{
    host();
    return g_testMedia ? dlsym(g_testMedia, name) : nullptr;
}

std::string maskAddresses(const std::string& text) { return vmtest::maskAddresses(text); }

DeclRun declareAs(const char* productName, int hostVersion, const char* function)
{
    DeclRun run;
    auto declare = reinterpret_cast<int (*)(t_XoHostInfo*)>(entry(function));
    // An unknown function name gives result 0 with no texts and no error.
    if (!declare) return run;
    std::vector<std::string> texts;
    VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
    // The loaded library's module, so that the declarations find its settings file.
    TwPlugModule* module = nullptr;
    for (TwPlugModule* m = TwPlugModule::modules; m; m = m->next)
        if (m->path.endsWith("libxol.xoeffects.so")) module = m;
    call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = module;
    call.kcb()->module = module;
    call.hi()->productName = productName;
    call.hi()->hostVersion = hostVersion;
    call.table()->myScriptExecuteEnv = &spy25;
    g_spy = &texts;
    run.result = declare(call.hi());
    // Cleared before texts goes out of scope, or a later script call would write to a dead vector.
    g_spy = nullptr;
    for (const std::string& t : texts) run.texts.push_back(maskAddresses(t));
    run.error = call.getError().toStdString();
    return run;
}

TwEffect* effect(const char* sign)
{
    host();
    return TwEffect::TwEffectFindSign(sign, nullptr);
}

ClipCall::ClipCall(const char* sign, int width, int height)
{
    fx = effect(sign);
    // An unknown sign leaves clip and call null, so check fx before using hi(), table() or at().
    if (!fx) return;
    clip = new TwClip(fx);
    call = new VaVavureCall(clip);
    call->hi()->width = uint32_t(width);
    call->hi()->height = uint32_t(height);
    call->hi()->bitsPerPixel = 32;
    call->hi()->imageAspect = double(height) / double(width);
    call->hi()->pixelAspect = 1.0;
    at(0.0);
}

ClipCall::~ClipCall()
{
    // The call was built on the clip, so it goes first.
    delete call;
    delete clip;
}

void ClipCall::at(double t, double start, double end)
{
    t_XoHostInfo* h = call->hi();
    h->clipStart = start;
    h->clipEnd = end;
    // The request time counts from the clip's start, not from zero: at(2.5, 10, 20) gives time
    // 12.5 and position 0.25. An empty or reversed range gives position 0.
    h->time = start + t;
    h->position = end > start ? t / (end - start) : 0.0;
}

} // namespace xotest
