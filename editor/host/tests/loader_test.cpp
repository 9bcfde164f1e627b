/*
 * Copies prebuilt plug-in libraries into a temporary folder, runs the loader over that folder and
 * checks what it reports and registers. The fixture creates the kernel object before the first
 * load and empties the shared line list before each of its tests. During a load the callback
 * appends every message to that list, so a test can compare the returned count, the exact messages
 * and the resulting effects, formats and tools. The name rules are checked separately on plain
 * path strings, with no files involved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

#include "effect.h"
#include "hostservices.h"
#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "plugmodule.h"
#include "tools.h"
#include "vavavure.h"

namespace {

// Shared by the callback and the test bodies, because the loader takes a plain function pointer
// that cannot carry a test object.
QStringList g_lines;

// The level becomes a prefix, so a level 1 message "Tool loaded: 'Test Tool'" is stored as "1:Tool
// loaded: 'Test Tool'" and one string comparison covers both parts.
void collect(QString text, int level) { g_lines.append(QString::number(level) + ":" + text); }

QString pluginDir() { return QString::fromLocal8Bit(VM_HOST_TEST_PLUGINS); }

QString built(const char* name) { return pluginDir() + "/lib" + name + ".so"; }

bool place(const QString& from, const QString& to)
{
    // The result of mkpath is not checked here: if the folder could not be made, the copy below
    // fails and returns false. QFile::copy also returns false when the target already exists, so a
    // test needs a new name for each placement.
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A function static, so the kernel is built once for the whole process and outlives each
        // fixture object. It is never deleted.
        static VaVavure* kernel = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        (void)kernel;
        g_lines.clear();
        ASSERT_TRUE(dir.isValid());
        // A fatal failure inside SetUp makes gtest skip the test body, so no test runs without its
        // libraries.
        ASSERT_TRUE(QFileInfo(built("xol.testdecl")).exists()) << "plug-in fixtures missing";
    }
    QString at(const QString& rel) const { return dir.path() + "/" + rel; }
    QStringList loadingLines() const
    {
        // The prefix up to and including the opening quote is 19 characters, and chopped(4) drops
        // the closing quote and three dots. "0:Loading library '/tmp/x/libxol.a.so'..." therefore
        // gives "libxol.a.so".
        QStringList out;
        for (const QString& l : g_lines)
            if (l.startsWith("0:Loading library '")) out.append(QFileInfo(l.mid(19).chopped(4)).fileName());
        return out;
    }
    QTemporaryDir dir;
};

} // namespace

TEST(LoaderNames, NameRules)
{
    // The prefix "libxol." matches in any case, but ".so" must be lower case and end the name.
    // Slash, backslash and a drive colon all end the folder part, and only the last component
    // counts, so "/libxol.dir/plain.so" fails.
    struct Case {
        const char* path;
        bool passes;
    } cases[] = {
        {"/p/libxol.a.so", true},        {"/p/LibXol.b.so", true}, {"/p/LIBXOL.x.so", true},
        {"/p/libxol.c.so.1", false},     {"/p/libfoo.so", false},  {"/p/libxol.d.SO", false},
        {"/p/libxol.", false},           {"/p/", false},           {"libxol.so", true},
        {"c:\\dir\\libxol.e.so", true},  {"d:libxol.f.so", true},  {"/p/libxolx.so", false},
        {"/libxol.dir/plain.so", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TwPlugNameTest(QByteArray(c.path)), c.passes) << c.path;
}

TEST_F(Loader, OnlyMatchingNamesAreLoaded)
{
    // The same library is copied under every name, so only the name can decide which copies load.
    const QString good = built("xol.testerror");
    for (const char* name : {"libxol.a.so", "LibXol.b.so", "libxol.c.so.1", "libfoo.so", "libxol.d.SO"})
        ASSERT_TRUE(place(good, at(name)));
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 2);
    // Sorting ignores case: by byte value "LibXol.b.so" would come before "libxol.a.so".
    EXPECT_EQ(loadingLines(), (QStringList{"libxol.a.so", "LibXol.b.so"}));
}

TEST_F(Loader, FoldersAndFilesInOneOrderAndDepth)
{
    ASSERT_TRUE(place(built("xol.testerror"), at("libxol.b.so")));
    ASSERT_TRUE(place(built("xol.testerror"), at("a/deeper/libxol.deep.so")));
    ASSERT_TRUE(place(built("xol.testerror"), at("Z/libxol.c.so")));
    const QString before = QDir::currentPath();
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 3);
    // Folders and files are sorted together: "a", then "libxol.b.so", then "Z". A folder is walked
    // to its full depth at its own place in that order, which puts the deep library first.
    EXPECT_EQ(loadingLines(), (QStringList{"libxol.deep.so", "libxol.b.so", "libxol.c.so"}));
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(Loader, SymbolicLinkLoopIsWalkedOnce)
{
    ASSERT_TRUE(place(built("xol.testerror"), at("sub/libxol.one.so")));
    // One link leads back to the top folder and the other to its own parent. Following either
    // without remembering visited folders would load the library again or never end.
    ASSERT_TRUE(QFile::link(dir.path(), at("sub/back")));
    ASSERT_TRUE(QFile::link(at("sub"), at("sub/self")));
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 1);
}

TEST_F(Loader, FailuresAreReported)
{
    QFile text(at("libxol.text.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    ASSERT_TRUE(place(built("xol.testnoentry"), at("libxol.z.so")));
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 0);
    // Two lines per file, the loading line and then its error. "libxol.text.so" sorts before
    // "libxol.z.so", so the errors sit at indexes 1 and 3.
    ASSERT_EQ(g_lines.size(), 4);
    EXPECT_EQ(g_lines[1], "0:Library load error: - was not loaded (some dependencies/libraries not found?)");
    EXPECT_EQ(g_lines[3], "0:Library load error: - could not find entry point (not a Xo/Vm library?)");
    // A library that opens but has no entry point must not stay in the module list.
    for (TwPlugModule* m = TwPlugModule::modules; m; m = m->next) EXPECT_FALSE(m->path.endsWith("libxol.z.so"));
}

TEST_F(Loader, ErrorAfterDeclarationsKeepsThem)
{
    ASSERT_TRUE(place(built("xol.testerror"), at("libxol.err.so")));
    // The library reports an error text after its declarations, yet it still counts as loaded.
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 1);
    // The first line holds the temporary path, which changes from run to run, so the comparison
    // starts at the second.
    EXPECT_EQ(g_lines.mid(1), (QStringList{"1:Effect loaded: 'Generators/A'", "1:Effect loaded: 'Generators/B'",
                                           "0:second half missing", "0:Library loaded"}));
    TwEffect* a = TwEffect::TwEffectFindSign("TestError A", nullptr);
    TwEffect* b = TwEffect::TwEffectFindSign("TestError B", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->hasCode);
    ASSERT_NE(a->module, nullptr);
    EXPECT_TRUE(a->module->path.endsWith("libxol.err.so"));
    EXPECT_NE(TwPlugModule::CT_PLUGLOAD, -1);
}

// A declaration whose script fails: its message is the call's error, and the host counts it.
TEST_F(Loader, AFailingDeclarationScriptIsCounted)
{
    ASSERT_TRUE(place(built("xol.testbadscript"), at("libxol.bad.so")));
    // The counter covers the whole process, so the test checks the difference and not an absolute
    // value.
    const int before = TwHostScriptFailures();
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 1);
    std::string last;
    EXPECT_EQ(TwHostScriptFailures(&last), before + 1);
    EXPECT_NE(last.find("Script interpretator: unknown variable"), std::string::npos) << last;
    EXPECT_TRUE(g_lines.contains(QStringLiteral("0:") + QString::fromStdString(last)))
        << g_lines.join('|').toStdString();
}

TEST_F(Loader, NullCallbackPrintsToStandardOutput)
{
    ASSERT_TRUE(place(built("xol.testnoentry"), at("libxol.q.so")));
    // Capturing has to start before the load, as output printed earlier would not be in the
    // string.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), nullptr), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Loading library '"), std::string::npos);
    // The error must follow its loading line directly, and without the level prefix that the
    // callback adds.
    EXPECT_NE(out.find("'...\nLibrary load error: - could not find entry point"), std::string::npos);
}

TEST_F(Loader, DeclaredObjectsAreRegisteredAndCallable)
{
    ASSERT_TRUE(place(built("xol.testdecl"), at("libxol.testdecl.so")));
    ASSERT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), &collect), 1);
    EXPECT_TRUE(g_lines.contains("1:Effect loaded: 'Filters/Test/Invert'"));
    EXPECT_TRUE(g_lines.contains("1:InputFormat loaded: 'Test DIF'"));
    EXPECT_TRUE(g_lines.contains("1:OutputFormat loaded: 'Test Out'"));
    EXPECT_TRUE(g_lines.contains("1:Tool loaded: 'Test Tool'"));

    TwEffect* e = TwEffect::TwEffectFindSignAF("TestDecl Invert");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, QString("Filters/Test/Invert"));
    EXPECT_EQ(e->version, 3u);
    EXPECT_EQ(e->type, 3);
    EXPECT_TRUE(e->hasCode);
    EXPECT_FALSE(e->visible);
    EXPECT_EQ(e->description, QString("eight-bit"));
    ASSERT_NE(e->InitFunction, nullptr);
    // The last part of the menu path is enough to find the effect by name.
    EXPECT_EQ(TwEffect::TwEffectFindNameA("Invert"), e);
    // A call built from an effect carries that effect's module. The init function reports through
    // this same call, so its text can be read back only after it has run.
    VaVavureCall call(e);
    EXPECT_EQ(call.kcb()->module, e->module);
    EXPECT_EQ(e->InitFunction(call.hi()), 41);
    EXPECT_EQ(call.getError(), QString("init ran"));

    TwPlugIFormat* in = TwPlugIFormat::findBySignature("TestDecl DIF");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->hasCode);
    EXPECT_EQ(in->version, 2u);
    EXPECT_EQ(in->Flags, 5u);
    ASSERT_EQ(in->extSlots, 3);
    EXPECT_STREQ(in->exts[0], "dif");
    EXPECT_STREQ(in->exts[1], "dv");
    EXPECT_TRUE(in->hasExtension("DV"));
    ASSERT_NE(in->Probe, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(t_XoHostInfo*, void*)>(in->Probe)(call.hi(), nullptr), 1);
    // Through the service table, as a plug-in asks.
    uintptr_t value = 0;
    // The three trailing pointers are alternative outputs: a number arrives through the last one,
    // while the text query for "ext" further down fills the first.
    EXPECT_EQ(call.table()->myXoInputFormatGet(call.hi(), in, "flags", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 5u);

    TwPlugOFormat* out = TwPlugOFormat::findBySignature("TestDecl Out");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->FileExt, ".tst");
    EXPECT_FALSE(out->hasCode);
    char text[64] = {};
    EXPECT_EQ(call.table()->myXoOutputFormatGet(call.hi(), out, "ext", text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, ".tst");

    TwPlugTool* tool = TwPlugTool::findBySignature("TestDecl Tool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->MenuName, QString("Test tool..."));
    TwPlugToolData* inst = tool->createToolInstance();
    EXPECT_EQ(inst->kernelCall.getError(), QString("tool init"));
    EXPECT_EQ(inst->kernelCall.kcb()->module, tool->module);
    // This is only a non-null address, not a widget, so nothing may call through it while the
    // instance exists.
    inst->window = reinterpret_cast<QWidget*>(0x1);
    inst->userWord = 99;
    EXPECT_FALSE(TwPlugTool::sendEvent(1));
    // The tool's answer depends on the event number: 1 is declined and 2 is accepted.
    EXPECT_TRUE(TwPlugTool::sendEvent(2));
    delete inst;
}
