// Table of script texts: success, variable values and the exact message text.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

using vmtest::runScript;
using vmtest::varText;

namespace {

const std::string P = "Script interpretator: ";

struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::vector<std::pair<std::string, std::string>> vars; // name, expected value ("-" = none)
    std::string message;                                   // exact; empty = no message
};

const uintptr_t kEnv = 42;

std::vector<Case> cases()
{
    return {
        // priorities and grouping
        {"mul before add", "r = 1 + 2 * 3;", true, {{"r", "i:7"}}, ""},
        {"parentheses", "r = (1 + 2) * 3;", true, {{"r", "i:9"}}, ""},
        {"left grouping", "r = 10 - 4 - 3;", true, {{"r", "i:3"}}, ""},
        {"two products", "r = 2 * 3 + 4 * 5;", true, {{"r", "i:26"}}, ""},
        {"bitor looser than and", "r = 0 && 1 | 1;", true, {{"r", "u:1"}}, ""},
        {"compare tighter than bitor", "r = 1 | 2 == 2;", true, {{"r", "u:1"}}, ""},
        {"negation waits for product", "r = -2 * 3;", true, {{"r", "i:-6"}}, ""},
        {"double negation", "r = - - 5;", true, {{"r", "i:5"}}, ""},
        {"negation waits for sum", "r = -1 + 2;", true, {{"r", "i:-3"}}, ""},
        {"address of a sum", "a = 1; p = &a + 1;", false, {}, P + "unsupported operation."},
        {"postfix then prefix",
         "x = 5; y = x++ + 1; z = ++x + 1;",
         true,
         {{"x", "i:7"}, {"y", "i:6"}, {"z", "i:8"}},
         ""},
        {"cast binds tight",
         "r = (float) 7 / 2; s = float 7 / 2; t = 7 / 2;",
         true,
         {{"r", "f:3.5"}, {"s", "f:3.5"}, {"t", "i:3"}},
         ""},
        {"chained assignment", "a = b = 5;", true, {{"a", "i:5"}, {"b", "i:5"}}, ""},
        {"assignment then compound",
         "b = 1; a = b += 1;",
         false,
         {{"a", "i:1"}, {"b", "i:1"}},
         P + "illegal assignment."},
        {"NULL", "r = NULL;", true, {{"r", "u:0"}}, ""},
        {"lone unknown name", "x;", true, {}, P + "unknown variable 'x'"},
        {"prefix on constant", "++5;", false, {}, P + "unsupported operation."},
        {"postfix on constant", "5++;", false, {}, P + "unsupported operation."},
        {"++ on char", "c = 'a'; ++c;", true, {{"c", "c:97"}}, P + "can't apply '++' to 'char' type."},
        {"-- on string", "s = \"a\"; s--;", true, {{"s", "s:a"}}, P + "can't apply '--' to 'string' type."},
        // statements and skip mode
        {"if without braces", "if (0) x = 1; y = 2;", true, {{"x", "-"}, {"y", "i:2"}}, ""},
        {"if else", "a = 0; if (a) x = 1; else x = 2;", true, {{"x", "i:2"}}, ""},
        {"while false checks body", "while (0) { else }", false, {}, P + "Syntax error. (line 1)"},
        {"break outside loop", "break; r = 1;", true, {{"r", "i:1"}}, ""},
        {"break in while", "w = 0; while (w < 10) { w++; if (w == 5) break; }", true, {{"w", "i:5"}}, ""},
        {"for loop", "n = 0; for (i = 0; i < 3; i = i + 1) n = n + i;", true, {{"n", "i:3"}, {"i", "i:3"}}, ""},
        {"unmatched brace ends run", "r = 1; } r = 2;", true, {{"r", "i:1"}}, ""},
        {"outer return", "r = 1; return 5; r = 2;", true, {{"r", "i:1"}}, ""},
        {"nested block goes on", "{ a = 1; } b = 2;", true, {{"a", "i:1"}, {"b", "i:2"}}, ""},
        {"missing close brace", "{ r = 1;", false, {{"r", "i:1"}}, P + "missing '}'."},
        {"if without parenthesis", "if 1 r = 1;", false, {}, P + "illegal 'if' statement syntax."},
        {"lexical error", "a = 1 $ 2;", false, {}, P + "lexical error (line 1)."},
        {"syntax error line", "a = 1;\n\nelse", false, {{"a", "i:1"}}, P + "Syntax error. (line 3)"},
        {"function defined first",
         "int f(int a) { if (a) return 1; while (0) a = 2; return 3; } r = f(0);",
         true,
         {{"r", "i:3"}},
         ""},
        // evaluation without short circuit
        {"and evaluates both",
         "n = 0; int f() { n = n + 1; return 0; } int g() { n = n + 10; return 1; } r = f() && g();",
         true,
         {{"n", "i:11"}, {"r", "i:0"}},
         ""},
        {"or evaluates both",
         "n = 0; int f() { n = n + 1; return 1; } int g() { n = n + 10; return 1; } r = f() || g();",
         true,
         {{"n", "i:11"}, {"r", "i:1"}},
         ""},
        // #global scope
        {"global covers declarators", "#global int ga, gb;", true, {{"ga", "i:0"}, {"gb", "i:0"}}, ""},
        {"global covers one declaration",
         "#global int ga; float lb; lb = 1.5;",
         true,
         {{"ga", "i:0"}, {"lb", "f:1.5"}},
         ""},
        {"macro", "#global #define Foo int\nFoo k; k = 4.9;", true, {{"k", "i:4"}}, ""},
        // functions
        {"recursion",
         "int fact(int n) { if (n < 2) return 1; return n * fact(n - 1); } r = fact(5);",
         true,
         {{"r", "i:120"}, {"n", "-"}},
         ""},
        {"overload by type",
         "int f(int a) { return 1; } int f(string s) { return 2; } a = f(1); b = f(\"x\");",
         true,
         {{"a", "i:1"}, {"b", "i:2"}},
         ""},
        {"later definition first", "int g() { return 1; } int g() { return 2; } r = g();", true, {{"r", "i:2"}}, ""},
        {"no return yields zero", "int f() { x = 1; } r = f();", true, {{"r", "i:0"}}, ""},
        {"multicall",
         "n = 0; int h() { n = n + 1; return 0; } int h() { n = n + 1; return 0; } "
         "int h() { n = n + 1; return 0; } #multicall h();",
         true,
         {{"n", "i:3"}},
         ""},
        {"multicall of nothing", "#multicall nothere(); r = 1;", true, {{"r", "i:1"}}, ""},
        {"unknown function", "r = cos(0);", true, {{"r", "i:0"}}, P + "unknown function 'cos'."},
        {"call then add", "int f(int a, int b) { return a * 10 + b; } r = f(1, 2) + 3;", true, {{"r", "i:15"}}, ""},
        {"method and this",
         "typedef struct { int a; int b; } T; int T::get(int k) { return this->a * k; } "
         "T v; v.a = 5; r = v.get(2);",
         true,
         {{"r", "i:10"}},
         ""},
        {"function body fails",
         "b = 1; int f() { a = b += 1; return 1; } r = f(); s = 1;",
         true,
         {{"r", "i:0"}, {"s", "i:1"}},
         P + "illegal assignment.\n" + P + " Error during f function execution (line 1)"},
        {"syntax checked at definition", "int f() { return 1 $ 2; }", false, {}, P + "lexical error (line 1)."},
        // values and conversions
        {"nudged truncation",
         "int i; int j; int k; i = 2.9999996; j = -2.9999996; k = 0.4;",
         true,
         {{"i", "i:3"}, {"j", "i:-3"}, {"k", "i:0"}},
         ""},
        {"float out of range", "int i; i = 1e10;", true, {{"i", "i:-2147483648"}}, ""},
        {"negative to unsigned", "unsigned u; u = -1.0;", true, {{"u", "u:4294967295"}}, ""},
        {"float to char", "char c; c = 300.7;", true, {{"c", "c:44"}}, ""},
        {"int to word", "word w; w = 70000;", true, {{"w", "w:4464"}}, ""},
        {"char to word and int",
         "char c; word w; int i; c = 200; w = c; i = c;",
         true,
         {{"w", "w:65480"}, {"i", "i:200"}},
         ""},
        {"numbers to text",
         "string a; string b; string c; word w; a = 123; w = 65535; b = w; c = 0.5;",
         true,
         {{"a", "s:123"}, {"b", "s:-1"}, {"c", "s:0.500000"}},
         ""},
        {"unsigned zero to text", "string s; s = 0x0;", true, {{"s", "s:(null)"}}, ""},
        {"unsigned to text refused",
         "string s; s = 0x5;",
         true,
         {{"s", "s:(null)"}},
         P + " don't know how to convert value from unsigned to string."},
        {"text += numbers",
         "a = \"abc\"; a += 5; b = \"abc\"; b += 0xFF; c = \"abc\"; c += 1.5; "
         "d = \"abc\"; d += 'A'; string e; e += \"xyz\";",
         true,
         {{"a", "s:abc5"}, {"b", "s:abc0xFF"}, {"c", "s:abc1.500000"}, {"d", "s:abc65"}, {"e", "s:xyz"}},
         ""},
        {"text *= refused", "s = \"a\"; s *= 2;", true, {{"s", "s:a"}}, P + "illegal assignment"},
        {"assignment yields the right side", "int x; y = (x = 2.7);", true, {{"x", "i:2"}, {"y", "f:2.7"}}, ""},
        {"compound yields the right side", "int x; x = 1; y = (x += 1.5);", true, {{"x", "i:2"}, {"y", "f:1.5"}}, ""},
        {"divisions",
         "a = 7 / 2; b = -7 / 2; c = 7 / 0; d = 7.0 / 0; e = 7 / 2.0;",
         true,
         {{"a", "i:3"}, {"b", "i:-3"}, {"c", "i:0"}, {"d", "f:0"}, {"e", "f:3.5"}},
         ""},
        {"unsigned wraps", "u = 0xFFFFFFFF + 1; c = 'a' + 1;", true, {{"u", "u:0"}, {"c", "c:98"}}, ""},
        {"text plus",
         "a = \"ab\" + \"cd\"; b = \"n=\" + 5; c = \"x\" + 1.5; d = \"v\" + 0xFFFFFFFF;",
         true,
         {{"a", "s:abcd"}, {"b", "s:n=5"}, {"c", "s:x1.500000"}, {"d", "s:v-1"}},
         ""},
        {"float tolerance", "a = 1.0000001 == 1.0; b = 0.1 + 0.2 == 0.3;", true, {{"a", "i:1"}, {"b", "i:1"}}, ""},
        {"text compare",
         "a = \"abc\" < \"abd\"; string n; string m; b = n == \"\"; c = n == m;",
         true,
         {{"a", "i:1"}, {"b", "i:0"}, {"c", "i:1"}},
         ""},
        {"text not equal is the comparison", "a = (\"abc\" != \"abd\") < 0;", true, {{"a", "i:1"}}, ""},
        {"bit and logic", "a = 2 & 3; b = 2 && 3;", true, {{"a", "u:2"}, {"b", "i:1"}}, ""},
        {"hex and char constants",
         "a = 0x1F; b = 0x1f; c = 0x; d = 'ab'; e = '\\n';",
         true,
         {{"a", "u:31"}, {"b", "u:31"}, {"c", "u:0"}, {"d", "u:25185"}, {"e", "c:10"}},
         ""},
        {"string escapes", "s = \"a\\\"b\"; t = \"x\\\ny\";", true, {{"s", "s:a\"b"}, {"t", "s:xy"}}, ""},
        {"nested comment", "/* x /* y */ z */ r = 1;", true, {{"r", "i:1"}}, ""},
        // arrays, pointers, texts, structures
        {"array elements", "int a[3]; a[2] = 7; r = a[2];", true, {{"r", "i:7"}}, ""},
        {"array bound", "int a[3]; r = a[3];", false, {}, P + "failed to access a [ 3 ]"},
        {"array plus", "int a[3]; a[1] = 9; int *p; p = a + 1; r = *p;", true, {{"r", "i:9"}}, ""},
        {"pointer steps",
         "int a; int *p; p = &a; d = (unsigned)(p + 1) - (unsigned)p; "
         "e = (unsigned)p - (unsigned)(p - 1); f = (unsigned)(1 + p) - (unsigned)p;",
         true,
         {{"d", "u:4"}, {"e", "u:4"}, {"f", "u:4"}},
         ""},
        {"pointer compound",
         "int a; int *p; p = &a; q = p; p += 2; d = (unsigned)p - (unsigned)q;",
         true,
         {{"d", "u:8"}},
         ""},
        {"pointer float operand",
         "int a; int *p; p = &a; p += 1.5;",
         true,
         {},
         P + "illegal operand for pointer arithmetics"},
        {"text index", "s = \"hi\"; a = s[1]; b = s[7];", true, {{"a", "c:105"}, {"b", "c:0"}}, ""},
        {"text index is no l-value", "s = \"hi\"; s[0] = 65;", false, {}, P + "illegal assignment."},
        {"structure fields", "typedef struct { int a; int b; } V; V v; v.b = 3; r = v.b;", true, {{"r", "i:3"}}, ""},
        {"no such field", "typedef struct { int a; int b; } V; V v; v.c;", false, {}, P + "'c' is not a member of 'V'"},
        {"field through pointer",
         "typedef struct { int a; int b; } V; V v; V *q; q = &v; q->b = 4; r = v.b;",
         true,
         {{"r", "i:4"}},
         ""},
        {"large structure",
         "typedef struct { int a; double b; string s; } L; L v; v.b = 2.5; v.s = \"t\"; "
         "L w; w = v; v.s = \"u\"; r = w.b; s = w.s;",
         true,
         {{"r", "d:2.5"}, {"s", "s:t"}},
         ""},
        {"field of missing type",
         "typedef struct { Undef x; int a; } S;",
         true,
         {},
         P + "illegal structure field 'x' (line 1)"},
        {"pointer to forward type",
         "typedef struct { Fwd *p; int a; } S; typedef struct { int z; } Fwd; "
         "S s; Fwd f; f.z = 6; s.p = &f; r = s.p->z;",
         true,
         {{"r", "i:6"}},
         ""},
        // declarators
        {"zero dimension", "int a[0];", false, {}, P + "illegal index (line 1)"},
        {"two names",
         "int a b;",
         false,
         {},
         P + "type definition syntax error\n" + P + "too many elements in stack after type expression."},
        {"character initializer", "int a = 'x';", false, {}, P + "illegal or unsupported initializer."},
        {"parenthesised initializer", "int a = ('x');", true, {{"a", "i:120"}}, ""},
        {"declaration with initializers", "int a = 1, b = a + 1;", true, {{"a", "i:1"}, {"b", "i:2"}}, ""},
        {"anytype variable",
         "#global anytype a = 2.5; #global anytype b; b = \"t\";",
         true,
         {{"a", "f:2.5"}, {"b", "s:t"}},
         ""},
        {"while without parenthesis", "while 1 r = 1;", false, {}, P + "illegal 'while' statement syntax."},
        {"while not closed", "while (1; ) r = 1;", false, {}, P + "missing ')'."},
        {"for without parenthesis", "for 1", false, {}, P + "illegal 'for' statement syntax"},
        {"for condition not closed",
         "for (i = 0; i < 1) r = 1;",
         false,
         {},
         P + "illegal 'for' statement syntax. (line 1)"},
        {"for list badly closed", "for (i = 0) r = 1;", false, {}, P + "illegal 'for' statement syntax."},
        {"structure without brace", "typedef struct x", false, {}, P + "illegal structure definition. (line 1)"},
        {"typedef of unknown type", "typedef nosuch y;", false, {}, P + "type definition syntax error. (line 1)"},
        {"define needs two words", "#global #define a", false, {}, P + "Syntax error (line 1)"},
        {"brace where a statement is needed", "if (1) }", false, {}, P + "unexpected '}' or end of text (line 1)."},
        {"bad token after initializer", "int a = 1 ) ;", false, {}, P + "illegal or unsupported initializer (line 1)"},
        {"bad token after declarator", "int a )", false, {}, P + "Syntax error (line 1)"},
        {"structure without name",
         "typedef struct { int a; } ; r = 1;",
         true,
         {{"r", "i:1"}},
         P + "type definition syntax error."},
        {"global structure of local fields",
         "typedef struct { int a; } L; #global typedef struct { L x; } G;",
         true,
         {},
         P + "illegal global type 'G' definition: structure has local type fields"},
        {"parameter without a name", "int f(int a, int *) = 0x0;", true, {}, P + "type definition syntax error"},
        {"parameter without any declarator",
         "int f(int);",
         false,
         {},
         P + "too few elements in stack after type expression."},
        {"empty parentheses fail quietly", "x = ();", false, {}, ""},
        {"empty parentheses pass when skipped", "if (0) x = (); r = 1;", true, {{"r", "i:1"}}, ""},
        {"empty return fails the body",
         "int f() { return; } r = f(); s = 1;",
         true,
         {{"r", "i:0"}, {"s", "i:1"}},
         P + " Error during f function execution (line 1)"},
        {"for needs a condition", "for (i = 0; ; i = i + 1) r = 1;", false, {}, ""},
        {"compound assignments",
         "a = 10; a -= 3; a *= 2; a /= 4; f = 1.5; f *= 2;",
         true,
         {{"a", "i:3"}, {"f", "f:3"}},
         ""},
        {"word and char arithmetic",
         "word w; w = 65535; w += 1; char c; c = 250; c += 10;",
         true,
         {{"w", "w:0"}, {"c", "c:4"}},
         ""},
        {"integer wraps",
         "a = 2147483647 + 1; b = 0 - 2147483647 - 1; c = b / (0 - 1);",
         true,
         {{"a", "i:-2147483648"}, {"c", "i:-2147483648"}},
         ""},
        {"operator before a prefix minus", "x = 4 / -1;", false, {}, P + "unsupported operation."},
        {"double arithmetic", "double d; d = 1.5; e = d * 2; f = d / 0;", true, {{"e", "d:3"}, {"f", "d:0"}}, ""},
        {"not", "a = !0; b = !5; char c; c = 0; d = !c;", true, {{"a", "i:1"}, {"b", "i:0"}, {"d", "c:1"}}, ""},
        {"negate float", "f = -1.5; g = -f;", true, {{"f", "f:-1.5"}, {"g", "f:1.5"}}, ""},
        {"unsigned compare", "a = 0xFFFFFFFF > 0x1; b = -1 < 0x1;", true, {{"a", "i:1"}, {"b", "i:1"}}, ""},
        {"pointer deref assign", "int a; int *p; p = &a; *p = 9; r = a;", true, {{"r", "i:9"}}, ""},
        {"cast to pointer to pointer",
         "int a; int *p; p = &a; int **q; q = (int **)(&p); a = 0; r = **q + 1; a = 4; s = **q;",
         true,
         {{"r", "i:1"}, {"s", "i:4"}},
         ""},
        {"cast before an operator", "int a; q = (int *)&a;", false, {}, P + "Syntax error"},
        {"unistring index assign", "unistring u; u = \"ab\"; u[0] = 120; s = (string)u;", true, {{"s", "s:xb"}}, ""},
        {"typedef alias and pointer",
         "#global typedef unsigned FILE2; #global typedef unsigned *Clip2; Clip2 c; "
         "c = (Clip2)0x10; r = (unsigned)c;",
         true,
         {{"r", "u:16"}},
         ""},
    };
}

// One process for the whole table; a failing row names its case.
TEST(Interp, Table)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        vmtest::Run r = runScript(c.text, kEnv);
        EXPECT_EQ(r.ok, c.ok) << c.text << "\n" << r.message;
        EXPECT_EQ(r.failedFlag, !c.ok);
        EXPECT_EQ(r.message, c.message) << c.text;
        for (const auto& [name, value] : c.vars) EXPECT_EQ(varText(name, kEnv), value) << name << " in " << c.text;
        ScriptFreeAll();
    }
}

TEST(InterpScope, GlobalOnlyFirstDeclaration)
{
    runScript("#global int ga; int lb;", 0);
    _scriptinfo si{};
    EXPECT_EQ(ScriptStructFieldPtr(&si, "ga", "x"), nullptr); // no structure: no field
    EXPECT_NE(varText("ga", 0), "-");
    EXPECT_EQ(varText("lb", 0), "-");
    ScriptFreeAll();
}

TEST(InterpScope, GlobalDisabled)
{
    vmtest::Run r = runScript("#global int ga; ga = 1;", 0, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Global definitions are disabled.");
    EXPECT_EQ(varText("ga", 0), "-");
    r = runScript("#global typedef int Q;", 0, 0);
    EXPECT_EQ(r.message, P + "Global definitions are disabled.");
    ScriptFreeAll();
}

TEST(InterpTypes, StructureSizeAndOffsets)
{
    ASSERT_TRUE(runScript("#global typedef struct { char a; int b; word c; } S7;").ok);
    _mytype* t = find_mytype_byname(nullptr, "S7");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, MYKIND_STRUCT);
    EXPECT_EQ(t->size, 7);
    EXPECT_EQ(t->count, 3);
    _myvalue slot{};
    _scriptinfo si{};
    EXPECT_EQ(ScriptStructPtrFieldPtr(&si, &slot, "S7", "b"), static_cast<void*>(slot.b + 1));
    EXPECT_EQ(ScriptStructPtrFieldPtr(&si, &slot, "S7", "c"), static_cast<void*>(slot.b + 5));
    EXPECT_EQ(ScriptStructPtrFieldPtr(&si, &slot, "S7", "nope"), nullptr);
    // pointers are pointer-width inside structures
    ASSERT_TRUE(runScript("#global typedef struct { int a; string s; unsigned *p; float f; } SP;").ok);
    t = find_mytype_byname(nullptr, "SP");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, intptr_t(4 + 2 * sizeof(void*) + 4));
    ScriptFreeAll();
}

TEST(InterpTypes, DerivedTypesShared)
{
    ASSERT_TRUE(
        runScript("#global int *p1; #global int *p2; #global int a4[4]; #global int b4[4]; #global int c5[5];").ok);
    _myvar* p1 = variable_find(nullptr, "p1");
    _myvar* p2 = variable_find(nullptr, "p2");
    _myvar* a4 = variable_find(nullptr, "a4");
    _myvar* b4 = variable_find(nullptr, "b4");
    _myvar* c5 = variable_find(nullptr, "c5");
    ASSERT_TRUE(p1 && p2 && a4 && b4 && c5);
    EXPECT_EQ(p1->type, p2->type);
    EXPECT_EQ(a4->type, b4->type);
    EXPECT_EQ(a4->type->size, 16);
    EXPECT_NE(a4->type, c5->type);
    _mytype* cp = find_mytype_byname(nullptr, "char ptr");
    ASSERT_NE(cp, nullptr);
    ASSERT_TRUE(runScript("#global char *cq;").ok);
    _myvar* cq = variable_find(nullptr, "cq");
    ASSERT_NE(cq, nullptr);
    EXPECT_NE(cq->type, cp);
    EXPECT_TRUE(mytype_is_identical(nullptr, cq->type, cp));
    EXPECT_FALSE(mytype_is_identical(nullptr, MYTYPE_INT, MYTYPE_UNSIGNED));
    EXPECT_EQ(find_mytype_byname(nullptr, "int"), MYTYPE_INT);
    ScriptFreeAll();
}

TEST(InterpTypes, VariadicFunctionType)
{
    ASSERT_TRUE(runScript("#global int vf(int a, ...);").ok);
    _myvar* v = variable_find(nullptr, "vf");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type->count, 1);
    EXPECT_TRUE(v->type->flags & MYTYPE_FLAG_VARARGS);
    ScriptFreeAll();
}

TEST(InterpInclude, NestingStopsAt32)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vm_script_inc_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path self = dir / "self.vms";
    {
        std::ofstream f(self);
        f << "n = n + 1;\n#include \"" << self.string() << "\"\n";
    }
    vmtest::Run r = runScript("n = 0;\n#include \"" + self.string() + "\"\nr = 1;", kEnv);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("n", kEnv), "i:32");
    EXPECT_EQ(varText("r", kEnv), "i:1");
    EXPECT_EQ(r.message, P + "#include nesting level is too much, #include ignored. (line 2)");

    fs::path bad = dir / "bad.vms";
    {
        std::ofstream f(bad);
        f << "a = 1;\nelse\n";
    }
    r = runScript("#include \"" + bad.string() + "\"\nb = 2;", kEnv);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(varText("b", kEnv), "i:2");
    EXPECT_EQ(r.message, P + "Syntax error. (line 2)\n" + P + "error in external script execution: file '" +
                             bad.string() + "' (line 1)");

    r = runScript("#include \"" + (dir / "missing.vms").string() + "\"\nb = 3;", kEnv);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, P + "Cannot open include file: '" + (dir / "missing.vms").string() + "' (line 1)");

    // A folder or a named pipe under the name is refused at once (opening a pipe would wait for a
    // writer).
    const fs::path pipe = dir / "pipe.vms";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& p : {dir, pipe}) {
        r = runScript("#include \"" + p.string() + "\"\nb = 4;", kEnv);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, P + "Cannot open include file: '" + p.string() + "' (line 1): not a regular file");
    }
    fs::remove_all(dir);
    ScriptFreeAll();
}

TEST(InterpMemory, LongLoopKeepsTheStackSmall)
{
    // values of expression statements do not pile up on the operand stack
    ASSERT_TRUE(runScript("#global int n; #global int cap;").ok);
    vmtest::Run r = runScript("n = 0; while (n < 100000) { n = n + 1; n; 1 + 2; }", 0);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("n", 0), "i:100000");
    ScriptFreeAll();
}

TEST(InterpMemory, MessageTextIsBounded)
{
    vmtest::Run r = runScript("n = 0; while (n < 35000) { n = n + 1; x; }", 0);
    EXPECT_TRUE(r.ok);
    EXPECT_LE(r.message.size(), size_t(MY_MAX_MESSAGE_TEXT));
    EXPECT_GT(r.message.size(), size_t(MY_MAX_MESSAGE_TEXT) - 64);
    EXPECT_EQ(r.message.substr(0, 40), (P + "unknown variable 'x'\n" + P).substr(0, 40));
    ScriptFreeAll();
}

int stackCapacity(_scriptinfo* si, _myretval* rv)
{
    st32(rv->value, uint32_t(si->exec ? si->exec->capacity : -1));
    return 1;
}

TEST(InterpMemory, StackCapacityStaysBounded)
{
    char decl[128];
    snprintf(decl, sizeof decl, "#global int cap() = " VM_SCRIPT_ADDR ";", reinterpret_cast<uintptr_t>(&stackCapacity));
    ASSERT_TRUE(runScript(decl).ok);
    vmtest::Run r = runScript(
        "#global int c; n = 0; while (n < 20000) { n = n + 1; n; 1 + 2; (n); for (i = 0; i < 1; i = i + 1) n; } c = "
        "cap();",
        0);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("c", 0), "i:256");
    ScriptFreeAll();
}

TEST(InterpStack, GrowInsertRemove)
{
    ASSERT_TRUE(runScript("x = 1;").ok); // the standard types exist
    _myscript ctx;
    memset(&ctx, 0, sizeof ctx);
    for (int i = 0; i < 257; ++i) {
        _myvalue s{};
        s.i = i;
        ASSERT_TRUE(stack_push(&ctx, MYTYPE_INT, &s, IK_VALUE));
    }
    EXPECT_EQ(ctx.capacity, 512);
    stack_truncate(&ctx, 2);
    _myvalue s{};
    s.i = 99;
    ASSERT_TRUE(stack_insert(&ctx, MYTYPE_INT, &s, IK_VALUE, 0));
    ASSERT_EQ(ctx.count, 3);
    EXPECT_EQ(ctx.stack[0].value.i, 99);
    EXPECT_EQ(ctx.stack[1].value.i, 0);
    EXPECT_EQ(ctx.stack[2].value.i, 1);
    stack_remove_n(&ctx, 0);
    stack_remove_n(&ctx, 5); // ignored
    ASSERT_EQ(ctx.count, 2);
    EXPECT_EQ(ctx.stack[0].value.i, 0);
    stack_truncate(&ctx, 0);
    free(ctx.stack);
    ScriptFreeAll();
}

TEST(InterpFreeAll, RunAfterFreeAllInitialisesAgain)
{
    ASSERT_TRUE(runScript("#global float r; r = cos(0.0);").ok);
    ScriptFreeAll();
    EXPECT_EQ(MYTYPE_INT, nullptr);
    ASSERT_TRUE(runScript("#global float r; r = sin(0.0) + 2.0;").ok);
    EXPECT_EQ(varText("r", 0), "f:2");
    ScriptFreeAll();
}

} // namespace
