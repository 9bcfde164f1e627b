// The built-in library against the C library: sprintf, texts and maths.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using vmtest::runScript;
using vmtest::varText;

namespace {

// Declared apart from its body because GCC does not accept the attribute in this place on a
// definition. It lets the compiler check each call's arguments against the format.
std::string glibc(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string glibc(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Runs r = <expr>; and returns r as text ("s:..." for strings).
std::string eval(const std::string& decl, const std::string& expr)
{
    // r is global so that it can be read by name after the script ends: strlen("hello") with decl
    // int gives "i:5".
    vmtest::Run run = runScript("#global " + decl + " r; r = " + expr + ";");
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_TRUE(run.ok) << expr << ": " << run.message;
    std::string v = varText("r", 0);
    // r has to be turned into text before this call, which clears the engine for the next script.
    ScriptFreeAll();
    return v;
}

struct PrintfCase {
    const char* what;
    std::string args;     // script text of the sprintf arguments
    std::string expected; // without the "s:" prefix
};

// Target for %n. Static storage keeps its address valid while scripts receive it as a number in
// their text.
static int32_t sink = 0;

std::vector<PrintfCase> printfCases()
{
    // Static, because the returned cases carry this address in their script text and run after
    // this function has returned.
    static char text[] = "t";
    char ptrArg[64];
    snprintf(ptrArg, sizeof ptrArg, "(char *)" VM_SCRIPT_ADDR, reinterpret_cast<uintptr_t>(text));
    char sinkArg[64];
    snprintf(sinkArg, sizeof sinkArg, "(int *)" VM_SCRIPT_ADDR, reinterpret_cast<uintptr_t>(&sink));
    std::string zeros(70, '0');
    // Floats pass through float first because script values have that precision. Backslashes are
    // read three times, by C++, by the script's lexer and by sprintf: the script text "a\\%b"
    // becomes a\%b and prints a%b. An integer given to %f keeps its bits, so 1 turns into the
    // smallest float, about 1.4e-45. A text gets no padding, so %5s with ab prints just ab.
    return {
        {"decimal", "\"%d\", 42", glibc("%d", 42)},
        {"width", "\"%5d|\", 42", glibc("%5d|", 42)},
        {"left", "\"%-5d|\", 42", glibc("%-5d|", 42)},
        {"zero pad", "\"%05d\", -42", glibc("%05d", -42)},
        {"plus", "\"%+d\", 5", glibc("%+d", 5)},
        {"hex", "\"%x %X %#x\", 255, 255, 255", glibc("%x %X %#x", 255, 255, 255)},
        {"octal", "\"%o\", 8", glibc("%o", 8)},
        {"unsigned of negative", "\"%u\", -1", glibc("%u", -1)},
        {"char", "\"%c\", 65", glibc("%c", 65)},
        {"fixed", "\"%8.3f\", 3.14159", glibc("%8.3f", double(3.14159f))},
        {"exponent", "\"%e\", 1234.5", glibc("%e", double(1234.5f))},
        {"general", "\"%g %G\", 0.0001, 1e20", glibc("%g %G", double(0.0001f), double(1e20f))},
        {"missing argument", "\"%d-%s\", 5", "5-%"},
        {"no padding for texts", "\"%5s|\", \"ab\"", "ab|"},
        {"star width", "\"%*d\", 4, 7", glibc("%*d", 4, 7)},
        {"two stars", "\"%*.*f\", 8, 2, 1.5", glibc("%*.*f", 8, 2, 1.5)},
        {"too many stars", "\"%***d%d\", 1, 2", "2"},
        {"escaped percent", "\"a\\\\%b\"", "a%b"},
        {"escaped tab", "\"x\\\\ty\"", "x\ty"},
        {"two backslashes", "\"a\\\\\\\\b\"", "a\\b"},
        {"backslash at end", "\"ab\\\\\"", "ab"},
        {"percent at end", "\"ab%\"", "ab"},
        {"unfinished directive", "\"ab%5\"", "ab"},
        {"long directive skipped", "\"%" + zeros + "d|%d\", 3", "|3"},
        {"null text", "\"[%s]\", (string)NULL", "[(null)]"},
        {"text from char pointer", std::string("\"%s\", ") + ptrArg, "t"},
        {"number is no text", "\"[%s]\", 5", "[(not a text)]"},
        {"length letters dropped", "\"%ld %lld %hhd\", 5, 6, 7", "5 6 7"},
        {"float directive reads bits", "\"%f\", 1", glibc("%f", double(1.4e-45f))},
        {"n writes nothing", std::string("\"a%nb%d\", ") + sinkArg + ", 9", "ab9"},
        {"pointer at full width", std::string("\"%p\", ") + ptrArg, glibc("%p", static_cast<void*>(text))},
    };
}

TEST(Sprintf, Table)
{
    for (const PrintfCase& c : printfCases())
        EXPECT_EQ(eval("string", "sprintf(" + c.args + ")"), "s:" + c.expected) << c.what;
}

TEST(SprintfSafety, PercentNStoresNothing)
{
    // The start value must differ from 2, the number of characters before %n, which C would store
    // here.
    sink = 1234;
    char sinkArg[64];
    snprintf(sinkArg, sizeof sinkArg, "(int *)" VM_SCRIPT_ADDR, reinterpret_cast<uintptr_t>(&sink));
    EXPECT_EQ(eval("string", std::string("sprintf(\"xx%n\", ") + sinkArg + ")"), "s:xx");
    EXPECT_EQ(sink, 1234);
    EXPECT_EQ(eval("string", "sprintf((string)NULL)"), "s:(null)");
}

// Gives the float's exact bits, so a comparison also tells 0.0 from -0.0. memcpy avoids reading a
// float through an integer pointer, which C++ leaves undefined.
uint32_t bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// Builds the form varText gives for a float, such as "f:1024". %g keeps six significant digits, so
// this is a looser check than bits.
std::string floatText(float f)
{
    char buf[64];
    snprintf(buf, sizeof buf, "f:%g", double(f));
    return buf;
}

struct MathCase {
    const char* fn;
    std::function<float(float)> ref;
};

TEST(Maths, SingleArgumentAgainstLibm)
{
    // cos, sin and floor work in float, while the entries from tan to sqrt compute in double and
    // round once. The two routes can differ in the last bit, and bits are compared, so changing
    // the route on either side can fail the test.
    const std::vector<MathCase> fns = {
        {"cos", [](float x) { return cosf(x); }},
        {"sin", [](float x) { return sinf(x); }},
        {"tan", [](float x) { return float(tan(double(x))); }},
        {"cosh", [](float x) { return float(cosh(double(x))); }},
        {"sinh", [](float x) { return float(sinh(double(x))); }},
        {"tanh", [](float x) { return float(tanh(double(x))); }},
        {"acos", [](float x) { return float(acos(double(x))); }},
        {"asin", [](float x) { return float(asin(double(x))); }},
        {"atan", [](float x) { return float(atan(double(x))); }},
        {"exp", [](float x) { return float(exp(double(x))); }},
        {"log", [](float x) { return float(log(double(x))); }},
        {"log10", [](float x) { return float(log10(double(x))); }},
        {"sqrt", [](float x) { return float(sqrt(double(x))); }},
        {"floor", [](float x) { return floorf(x); }},
        {"abs", [](float x) { return x >= 0 ? x : -x; }},
    };
    // Kept as text because they are pasted into the script. 2.25 and 10.0 lie outside the domain
    // of acos and asin, and 0.0 drives log to minus infinity.
    const char* inputs[] = {"0.0", "0.5", "2.25", "10.0", "0.999"};
    for (const MathCase& m : fns) {
        for (const char* in : inputs) {
            float x = float(strtod(in, nullptr));
            vmtest::Run run = runScript(std::string("#global float r; r = ") + m.fn + "(" + in + ");");
            ASSERT_TRUE(run.ok) << run.message;
            // The value is read directly, not through eval, because its text would lose the low
            // bits.
            _myvar* v = variable_find(nullptr, "r");
            ASSERT_NE(v, nullptr);
            float want = m.ref(x);
            // NaN has many bit patterns, so for acos(2.25) only its being NaN is checked.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(v->value.f)) << m.fn << " " << in;
            else
                EXPECT_EQ(bits(v->value.f), bits(want)) << m.fn << "(" << in << ")";
            ScriptFreeAll();
        }
    }
}

TEST(Maths, TwoArgumentsAndConstants)
{
    EXPECT_EQ(eval("float", "pow(2.0, 10.0)"), floatText(1024.0f));
    EXPECT_EQ(eval("float", "fmod(-7.5, 2.0)"), floatText(float(fmod(-7.5, 2.0))));
    EXPECT_EQ(eval("float", "max(1.0, 2.0)"), "f:2");
    EXPECT_EQ(eval("float", "min(1.0, 2.0)"), "f:1");
    EXPECT_EQ(eval("float", "max(sqrt(-1.0), 2.0)"), "f:2"); // NaN and 2.0
    EXPECT_EQ(eval("float", "min(sqrt(-1.0), 2.0)"), "f:2");
    EXPECT_EQ(eval("float", "copysign(3.0, -1.0)"), "f:-3");
    EXPECT_EQ(eval("int", "abs(-5)"), "i:5");
    // 2147483648 does not fit in an int, so the lowest int is built by subtraction. It has no
    // positive counterpart, and abs gives it back unchanged.
    EXPECT_EQ(eval("int", "abs(0 - 2147483647 - 1)"), "i:-2147483648");
    vmtest::Run run = runScript("#global float r; r = PI();");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(bits(variable_find(nullptr, "r")->value.f), 0x40490FDBu);
    ScriptFreeAll();
    run = runScript("#global float r; r = sqrt(-1.0);");
    EXPECT_TRUE(std::isnan(variable_find(nullptr, "r")->value.f));
    ScriptFreeAll();
}

// decl is the type of r, which also decides the prefix of expected: i:, f: or s:.
struct TextCase {
    const char* decl;
    std::string expr;
    std::string expected;
};

TEST(Texts, Table)
{
    // Some comparisons end in < 0 because only the sign of the result matters. A null text has
    // length 0 and sorts before "a". On "abc", strpart2 gives an empty text at 3 and null at 4,
    // while strpart1 gives the whole text for 5 and null for -1. strsubstr counts from 0, so "ll"
    // is at 2 in "hello", and -1 means not found.
    const TextCase table[] = {
        TextCase{"int", "strlen(\"hello\")", "i:5"},
        TextCase{"int", "strlen((string)NULL)", "i:0"},
        TextCase{"int", "strcspn(\"abcde\", \"dc\")", "i:" + std::to_string(strcspn("abcde", "dc"))},
        TextCase{"int", "strspn(\"aabx\", \"ab\")", "i:" + std::to_string(strspn("aabx", "ab"))},
        TextCase{"int", "strspn((string)NULL, \"ab\")", "i:0"},
        TextCase{"int", "stricmp(\"ABC\", \"abd\") < 0", "i:1"},
        TextCase{"int", "stricmp((string)NULL, \"a\")", "i:-1"},
        TextCase{"int", "stricmp(\"a\", (string)NULL)", "i:1"},
        TextCase{"int", "stricmp((string)NULL, (string)NULL)", "i:0"},
        TextCase{"int", "strncmp(\"abcx\", \"abcy\", 3)", "i:0"},
        TextCase{"int", "strncmp(\"abcx\", \"abcy\", 4) < 0", "i:1"},
        TextCase{"string", "strpart1(\"abc\", 5)", "s:abc"},
        TextCase{"string", "strpart1(\"abc\", 0)", "s:"},
        TextCase{"string", "strpart1(\"abc\", -1)", "s:(null)"},
        TextCase{"string", "strpart2(\"abc\", 3)", "s:"},
        TextCase{"string", "strpart2(\"abc\", 4)", "s:(null)"},
        TextCase{"string", "strpart2(\"abcd\", 1)", "s:bcd"},
        TextCase{"int", "strsubstr((string)NULL, \"a\")", "i:0"},
        TextCase{"int", "strsubstr(\"hello\", \"z\")", "i:-1"},
        TextCase{"int", "strsubstr(\"hello\", \"ll\")", "i:2"},
        TextCase{"int", "atoi(\"  -42xyz\")", "i:-42"},
        TextCase{"int", "atoi((string)NULL)", "i:0"},
        TextCase{"float", "atof(\"2.5e1\")", "f:25"},
        TextCase{"string", "toPrintable(\"a\\tb\\\\c\" + sprintf(\"%c\", 1) + sprintf(\"%c\", 27) + \"\\n\")",
                 "s:a\\tb\\\\c\\001\\033\\n"},
        TextCase{"string", "toPrintable((string)NULL)", "s:(null)"}};
    for (const TextCase& c : table) EXPECT_EQ(eval(c.decl, c.expr), c.expected) << c.expr;
}

TEST(Texts16, CopiesIntoWordStorage)
{
    // buf[3] = 9 is a marker: copying "ab" writes 97, 98 and 0, and the 9 must survive. The result
    // 5 is the count passed in, not the number of units copied.
    vmtest::Run run = runScript(
        "#global int r; #global int n; #global int u0; #global int u2; #global int u3; "
        "word buf[5]; buf[3] = 9; unistring s; s = \"ab\"; r = strncpy(buf, s, 5); "
        "u0 = buf[0]; u2 = buf[2]; u3 = buf[3]; n = strlen(s);");
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(varText("r", 0), "i:5");
    EXPECT_EQ(varText("u0", 0), "i:97");
    EXPECT_EQ(varText("u2", 0), "i:0");
    EXPECT_EQ(varText("u3", 0), "i:9"); // no padding after the terminator
    EXPECT_EQ(varText("n", 0), "i:2");
    ScriptFreeAll();
}

TEST(Texts8, CopiesIntoCharStorage)
{
    // strcpy from a null text returns 0 and leaves buf alone, which back shows by still reading
    // abc. The cast makes a string out of the char storage.
    vmtest::Run run = runScript(
        "#global int r; #global int q; #global string back; char buf[8]; r = strncpy(buf, \"abc\", 8); "
        "q = strcpy(buf, (string)NULL); back = (char *)(buf + 0);");
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(varText("r", 0), "i:8");
    EXPECT_EQ(varText("q", 0), "i:0");
    EXPECT_EQ(varText("back", 0), "s:abc");
    ScriptFreeAll();
}

TEST(Environment, Getenv)
{
    setenv("VM_SCRIPT_TEST_VAR", "value1", 1);
    EXPECT_EQ(eval("string", "getenv(\"VM_SCRIPT_TEST_VAR\")"), "s:value1");
    EXPECT_EQ(eval("string", "getenv(\"VM_SCRIPT_TEST_UNSET_VAR\")"), "s:(null)");
}

TEST(Wide, TextFunctions)
{
    // Texts of 16-bit units ending in 0. The C library's wide functions cannot serve here, since
    // wchar_t has 32 bits on Linux. The nines in d show which units a copy leaves untouched.
    uint16_t a[] = {'a', 'b', 0};
    uint16_t b[] = {'a', 'c', 0};
    uint16_t d[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(myscript_wcslen(a), 2u);
    EXPECT_LT(myscript_wcscmp(a, b), 0);
    EXPECT_EQ(myscript_wcscmp(a, a), 0);
    myscript_wcsncpy(d, a, 2);
    EXPECT_EQ(d[2], 9); // n units copied: no terminator
    // With room to spare the copy writes a, b and 0 and stops, where C's wcsncpy would fill up
    // with zeros. The append below needs this terminator to find the end.
    myscript_wcsncpy(d, a, 5);
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(d[3], 9);
    myscript_wcscat(d, b);
    EXPECT_EQ(myscript_wcslen(d), 4u);
}

} // namespace
