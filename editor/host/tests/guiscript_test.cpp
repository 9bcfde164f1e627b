// The configuration-file object TwIni through the script engine.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "guiscript.h"
#include "scriptengine.h"
#include "vavavure.h"

namespace {

// The initialiser of a local static runs once per process, so the tests here share one host and
// one set of declarations, whichever of them runs first. The host is deliberately not deleted.
void declareOnce()
{
    static bool done = [] {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        VmHostScriptInitialize();
        return true;
    }();
    (void)done;
}

bool run(const std::string& text)
{
    _scriptinfo si;
    // Zeroing makes message null unless the engine sets it, and free accepts null.
    std::memset(&si, 0, sizeof si);
    const bool ok = ScriptExecute(&si, text.c_str());
    std::free(si.message);
    return ok;
}

// Writes an address as a hexadecimal literal, such as 0x7FFC1230, to be pasted into script text.
// The script then reads and writes the test's own variables through it, so they must outlive the
// run.
std::string addr(const void* p)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return b;
}

} // namespace

// The first script sets, comments, saves and frees; the second loads into a new object, so what it
// reads must have come through the file.
TEST(TwIniScript, SetSaveLoadGet)
{
    declareOnce();
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/plugin.ini";
    // The three start values differ, so a value that was read (7), one never written (0) and one
    // left alone (55) can be told apart.
    int32_t value = 7, back = 0, lower = 55;
    int32_t results[6] = {};
    ASSERT_TRUE(
        run("TwIni *a = TwIniAlloc();"
            "*(int *)" +
            addr(&results[0]) +
            " = a->Set( \"VmVideoSource\", "
            "\"DefaultResolutionMode\", \"LONG\", (unsigned *)" +
            addr(&value) +
            ", 4 );"
            "*(int *)" +
            addr(&results[1]) +
            " = a->Comment( \"VmVideoSource\", "
            "\"DefaultResolutionMode\", \"kept by the sources\", 1 );"
            "*(int *)" +
            addr(&results[2]) + " = a->Save( (char *)" + addr(file.c_str()) + " );a->Free();"));
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The file itself is searched, which shows that Save writes comments and not just values.
    EXPECT_NE(text.str().find("kept by the sources"), std::string::npos) << text.str();

    ASSERT_TRUE(
        run("TwIni *b = TwIniAlloc();"
            "*(int *)" +
            addr(&results[3]) + " = b->Load( (char *)" + addr(file.c_str()) +
            " );"
            "*(int *)" +
            addr(&results[4]) +
            " = b->Get( \"VmVideoSource\", "
            "\"DefaultResolutionMode\", \"LONG\", (unsigned *)" +
            addr(&back) +
            ", 4 );"
            "*(int *)" +
            addr(&results[5]) +
            " = b->Get( \"VmVideoSource\", "
            "\"DefaultResolutionMode\", \"long\", (unsigned *)" +
            addr(&lower) +
            ", 4 );"
            "b->Free();"));
    EXPECT_EQ(results[3], 1);
    EXPECT_EQ(results[4], 4); // bytes read
    EXPECT_EQ(back, 7);
    // Type names are compared exactly: "long" reads nothing.
    EXPECT_EQ(results[5], 0);
    EXPECT_EQ(lower, 55);
}

TEST(TwIniScript, ShortCallsAndNullObjectsYieldZero)
{
    declareOnce();
    // Starting at 9 shows that each 0 checked below was really stored by the script. Calls on the
    // null object n must yield 0 and let the script run on, or the statements after them would
    // leave their 9 in place.
    int32_t results[3] = {9, 9, 9};
    ASSERT_TRUE(
        run("TwIni *n = 0;"
            "*(int *)" +
            addr(&results[0]) +
            " = n->Free();"
            "*(int *)" +
            addr(&results[1]) +
            " = n->Load( \"x\" );"
            "TwIni *c = TwIniAlloc();"
            "*(int *)" +
            addr(&results[2]) + " = c->Delete( \"a\", \"b\" );c->Free();"));
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
}
