/*
 * Starts the host once per process, loads a private copy of the plug-in under test, and lets tests
 * drive it through the host's own structures. Every route in goes through host(): entry() looks up
 * exported symbols, declareAgain() repeats the declaration while recording the script texts, and
 * Clip renders frames. The declaration run swaps entries of the call's function table for the
 * spies here, which reach their storage through file-level pointers because plain function
 * pointers carry no state.
 */
#include "pluginharness.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <deque>
#include <map>
#include <regex>

#include "textmask.h"

#include "dform.h"
#include "effect.h"
#include "guiscript.h"
#include "hostservices.h"
#include "plugmodule.h"
#include "twclip.h"
#include "vavavure.h"

namespace xoplugtest {

namespace {

QTemporaryDir* g_dir = nullptr;
void* g_library = nullptr;
std::vector<std::string>* g_spy = nullptr;

// A translator whose every answer is a buffer of its own, so that a printed address names the
// text and context it was asked for.
std::map<uintptr_t, std::string>* g_asked = nullptr;
// A deque, since push_back leaves earlier strings where they are; the addresses already handed out
// and used as keys must stay valid.
std::deque<std::u16string>* g_answers = nullptr;
uint16_t* fakeTranslate(t_XoHostInfo*, const char* context, const char* text)
{
    g_answers->push_back(std::u16string(text, text + std::strlen(text)));
    auto* w = reinterpret_cast<uint16_t*>(g_answers->back().data());
    (*g_asked)[reinterpret_cast<uintptr_t>(w)] =
        std::string("tr(\"") + (context ? context : "") + "\", \"" + text + "\")";
    return w;
}

void quiet(QString, int) {}

int spy25(t_XoHostInfo* host, uintptr_t env, const char* text)
{
    // Recorded before forwarding, so a text is kept even when its execution fails.
    if (g_spy) g_spy->push_back(text);
    return myScriptExecuteEnv(host, env, text);
}

} // namespace

void host()
{
    // The static initialiser runs on the first call only; a failed load is remembered and not
    // retried.
    static bool done = [] {
        g_dir = new QTemporaryDir;
        // Each test runs in a process of its own: the folder goes with the process.
        std::atexit([] { delete g_dir; });
        const QByteArray home = g_dir->path().toLocal8Bit();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", home.constData());
        VmHostScriptInitialize();
        QDir().mkpath(g_dir->path() + "/libraries");
        const QString to = g_dir->path() + "/libraries/" XO_TEST_PLUGIN_FILE;
        if (!QFile::copy(QString::fromLocal8Bit(XO_TEST_PLUGIN_SO), to)) return false;
        if (TwPlugModule::loadPlugins(QDir(g_dir->path() + "/libraries"), &quiet) != 1) return false;
        // RTLD_NOLOAD yields a handle to the copy the loader has already mapped, or null, so
        // symbols come from the same instance the host uses.
        g_library = dlopen(to.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        return g_library != nullptr;
    }();
    // ASSERT_TRUE returns from this function only; callers carry on, which is why entry() tests
    // g_library again.
    ASSERT_TRUE(done) << XO_TEST_PLUGIN_FILE " did not load";
}

void* entry(const char* name)
{
    host();
    return g_library ? dlsym(g_library, name) : nullptr;
}

DeclRun declareAgain(bool namedTexts)
{
    DeclRun run;
    auto declare = reinterpret_cast<int (*)(t_XoHostInfo*)>(entry("XoDeclare"));
    if (!declare) return run;
    std::vector<std::string> texts;
    VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
    TwPlugModule* module = nullptr;
    for (TwPlugModule* m = TwPlugModule::modules; m; m = m->next)
        if (m->path.endsWith(XO_TEST_PLUGIN_FILE)) module = m;
    call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = module;
    call.kcb()->module = module;
    call.hi()->productName = "Velmira";
    call.hi()->hostVersion = 5507;
    call.table()->myScriptExecuteEnv = &spy25;
    std::map<uintptr_t, std::string> asked;
    std::deque<std::u16string> answers;
    if (namedTexts) {
        g_asked = &asked;
        g_answers = &answers;
        call.table()->myQTranslate = &fakeTranslate;
    }
    g_spy = &texts;
    run.result = declare(call.hi());
    g_spy = nullptr;
    static const std::regex word("\\(word \\*\\)0x([0-9A-F]+)");
    // Taken by value because the search below consumes the text. With 0x1F noted as tr("c", "t"),
    // "a (word *)0x1F b" becomes "a (word *)tr("c", "t") b"; an address that was not handed out
    // prints as "?".
    for (std::string t : texts) {
        if (namedTexts) {
            std::smatch m;
            std::string named;
            while (std::regex_search(t, m, word)) {
                const auto it = asked.find(uintptr_t(std::stoull(m[1].str(), nullptr, 16)));
                named += m.prefix().str() + "(word *)" + (it == asked.end() ? "?" : it->second);
                // The match points into t, so prefix and digits must be read before this
                // assignment.
                t = m.suffix().str();
            }
            t = named + t;
        }
        // Masking comes last, as the lookup above needs the real digits.
        run.texts.push_back(vmtest::maskAddresses(t));
    }
    return run;
}

TwEffect* effect(const char* sign)
{
    host();
    return TwEffect::TwEffectFindSign(sign, nullptr);
}

Clip::Clip(const char* sign)
{
    // For an unknown sign all three pointers stay null, so check fx before using hi(), table() or
    // error().
    fx = effect(sign);
    if (!fx) return;
    clip = new TwClip(fx);
    call = new VaVavureCall(clip);
    call->hi()->bitsPerPixel = 32;
}

Clip::~Clip()
{
    // The call was built on the clip, so it goes first.
    delete call;
    delete clip;
}

int Clip::id(const char* field) const
{
    if (!fx || !fx->df) return -1;
    for (int i = 0; i < fx->df->fieldsNumber(); ++i)
        if (std::strcmp(fx->df->paramName(i), field) == 0) return i;
    return -1;
}

int Clip::init() { return fx->InitFunction(hi()); }

void Clip::set(const char* field, int value)
{
    // An unknown field passes id -1; any result other than 1 is reported under the field's name
    // and the test continues.
    EXPECT_EQ(table()->myParamIntSet(hi(), id(field), 0, value), 1) << field;
}

void Clip::setColour(const char* field, uint8_t b, uint8_t g, uint8_t r)
{
    _color_t c{b, g, r, 255};
    table()->myParamColorRGBSet(hi(), id(field), 0, &c, 0.0);
    table()->myParamColorRGBSet(hi(), id(field), 0, &c, 1.0);
}

// The size, depth and buffer pointers stay in the host info afterwards, so bits replaces the 32
// set by the constructor.
int Clip::render(int W, int H, double p, const uint32_t* A, const uint32_t* B, uint32_t* out, int bits)
{
    t_XoHostInfo* h = hi();
    h->width = uint32_t(W);
    h->height = uint32_t(H);
    h->position = p;
    h->bitsPerPixel = bits;
    h->inputA = const_cast<uint32_t*>(A);
    h->inputB = const_cast<uint32_t*>(B);
    h->output = out;
    auto rt = reinterpret_cast<int (*)(t_XoHostInfo*)>(fx->RenderVideoFunctionRT);
    return rt(h);
}

} // namespace xoplugtest
