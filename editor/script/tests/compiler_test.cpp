// The compiler's listings, the stack machine's instructions, and a corpus run both
// through the interpreter and through compile + execute.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using vmtest::runScript;
using vmtest::varText;

const std::string P = "Script interpretator: ";

// The defaults describe a failed compilation: a text that yields no code leaves both flags false
// and the listing and run message empty, so callers can inspect the result without first asking
// how far it got.
struct Compiled {
    bool compiled = false; // compilation succeeded
    bool ran = false;      // the run succeeded
    std::string compileMessage;
    std::vector<std::string> listing; // instruction texts without their numbers
    std::string runMessage;           // what follows "-- Run code --"
};

// Takes one text through compile and execute and copies everything worth checking into plain
// strings. The listing comes out of the message that execution leaves behind, so with run false it
// stays empty even for code that compiled. Script variables are not cleared here: callers read
// them afterwards and then call ScriptFreeAll themselves.
Compiled compileAndRun(const std::string& text, bool run = true)
{
    Compiled c;
    _scriptinfo si{};
    si.globalDefs = 1;
    _mycode* code = ScriptCompile(&si, text.c_str());
    // Both conditions count, because code can come back non-null while failed is set. This has to
    // be recorded before the flag is reset below.
    c.compiled = code && !si.failed;
    if (si.message) c.compileMessage = si.message;
    // The same si is handed to the run, so the compile message is released and the pointer cleared
    // first. That keeps the two stages' texts apart and prevents a second free of the same block.
    free(si.message);
    si.message = nullptr;
    si.failed = 0;
    if (!code) return c;
    if (run) {
        c.ran = ScriptCodeExecute(&si, code) == 1;
        // The stream takes its own copy of the text, which is why the message can be freed on the
        // next line. A null message is read as empty text and gives no lines.
        std::istringstream lines(si.message ? si.message : "");
        free(si.message);
        std::string l;
        bool listing = true;
        while (std::getline(lines, l)) {
            // Only the first marker line switches sections, and it is stored in neither. An
            // identical line printed later by the script would count as run output.
            if (listing && l == "-- Run code --") {
                listing = false;
                continue;
            }
            if (listing) {
                EXPECT_GT(l.size(), 5u);
                // The first five characters hold the instruction number. Dropping them lets
                // expected listings be written as bare instruction texts, with the position in the
                // vector serving as the number.
                c.listing.push_back(l.substr(5));
            } else {
                // The newline goes in front of every line but the first, so "a" and "b" become
                // "a\nb" with no trailing newline and a silent run compares equal to "".
                c.runMessage += (c.runMessage.empty() ? "" : "\n") + l;
            }
        }
    }
    ScriptCodeDelete(code);
    return c;
}

// Ending every entry with a newline keeps {"ab"} distinct from {"a", "b"} and gives a failed
// comparison one instruction per line.
std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

// Jump targets in a listing are zero-based positions in it. In the while case, 21 is one past the
// last of 21 entries and so leaves the loop, while 1 is the start of the condition. In the for
// case, continue jumps to 12, the increment, not to the condition at 6.
struct ListingCase {
    const char* text;
    std::vector<std::string> listing; // empty: compilation fails
    const char* message;              // compile message, or null for none
};

TEST(ScriptCompiler, Listings)
{
    // A simple variable is pushed after the other operand, and Swap then restores the source
    // order. So "x + 1" pushes 1, pushes x and swaps, while "1 + x" already has the right order
    // and needs no Swap; "i == 2" does without one as well. An initializer differs from an
    // assignment: "int x = 5" pushes x first and then 5.
    const ListingCase cases[] = {
        {"int a; int b; int c; a + b * c;",
         {"New variable a", "New variable b", "New variable c", "Push variable b", "Push variable c", "Mul",
          "Push variable a", "Swap", "Add", "Pop"},
         nullptr},
        {"int x; 1 + x;", {"New variable x", "Push int 1", "Push variable x", "Add", "Pop"}, nullptr},
        {"int x; x + 1;", {"New variable x", "Push int 1", "Push variable x", "Swap", "Add", "Pop"}, nullptr},
        {"a = 1;", {"Push int 1", "New variable a", "Push variable a", "Swap", "Assign", "Pop"}, nullptr},
        {"int x = 5;", {"New variable x", "Push variable x", "Push int 5", "Assign", "Pop"}, nullptr},
        {"int a; int b; int c; a = b = c;",
         {"New variable a", "New variable b", "New variable c", "Push variable c", "Push variable b", "Swap", "Assign",
          "Push variable a", "Swap", "Assign", "Pop"},
         nullptr},
        {"int i; while (i < 3) { i = i + 1; if (i == 2) break; continue; }",
         {"New variable i",
          "Push int 3",
          "Push variable i",
          "Swap",
          "<",
          "If False, Jump to 21",
          "Push int 1",
          "Push variable i",
          "Swap",
          "Add",
          "Push variable i",
          "Swap",
          "Assign",
          "Pop",
          "Push int 2",
          "Push variable i",
          "==",
          "If False, Jump to 19",
          "Jump to 21",
          "Jump to 1",
          "Jump to 1"},
         nullptr},
        {"int i; for (i = 0; i < 2; i++) continue;",
         {"New variable i", "Push int 0", "Push variable i", "Swap", "Assign", "Pop", "Push int 2", "Push variable i",
          "Swap", "<", "If False, Jump to 16", "Jump to 12", "Push variable i", "x++", "Pop", "Jump to 6"},
         nullptr},
        {"break;", {"Unknown command 39"}, nullptr},
        {"int i; if (i) i = 1; else i = 2;",
         {"New variable i", "Push variable i", "If False, Jump to 9", "Push int 1", "Push variable i", "Swap", "Assign",
          "Pop", "Jump to 14", "Push int 2", "Push variable i", "Swap", "Assign", "Pop"},
         nullptr},
        {"typedef struct { int a; int b; } S; S s; s.b;",
         {"New variable s", "Push variable s", "Push int 1", "Index access", "Pop"},
         nullptr},
        {"int i; (float) i;", {"New variable i", "Push variable i", "Convert to type float", "Pop"}, nullptr},
        {"string s; s[1];",
         {"New variable s", "Push int 1", "Push variable s", "Swap", "Index access", "Pop"},
         nullptr},
        {"int x; x = abs(x) + 1;",
         {"New variable x", "Push variable x", "Push variable abs", "Call function (1 parameter(s))", "Push int 1",
          "Add", "Push variable x", "Swap", "Assign", "Pop"},
         nullptr},
        {"int a[3]; ++a[1];",
         {"Push int 3", "New array a", "Push int 1", "Push variable a", "Swap", "Index access", "++x", "Pop"},
         nullptr},
        {"s = \"ab\"; t = \"ab\";",
         {"Push string \"ab\"", "New variable s", "Push variable s", "Swap", "Assign", "Pop", "Push string \"ab\"",
          "New variable t", "Push variable t", "Swap", "Assign", "Pop"},
         nullptr},
        {"int a[3]; a[1]++;", {}, "Illegal decrement argument"},
        {"int x; x & 1;", {}, "Script interpretator: unsupported operation."},
        {"int x; +x;", {}, "Script interpretator: unsupported operation."},
        {"unsigned u; u + u;", {}, "Illegal operand type (line 1)"},
        {"return;", {}, nullptr},
        {"a = 1, b = 2;", {}, "Script interpretator: Syntax error."},
        {"#define A B", {}, "Script interpretator: Syntax error."},
        {"y = q;", {}, "Script interpretator: unknown variable 'q'"},
    };
    for (const ListingCase& c : cases) {
        Compiled r = compileAndRun(c.text);
        // An empty expected listing stands for failure, so this table cannot express a text that
        // compiles to no instructions.
        if (c.listing.empty()) {
            EXPECT_FALSE(r.compiled) << c.text;
        } else {
            EXPECT_TRUE(r.compiled) << c.text << "\n" << r.compileMessage;
            EXPECT_EQ(join(r.listing), join(c.listing)) << c.text;
        }
        // A null message demands an empty one and does not mean "don't care". "return;" therefore
        // has to fail without any text.
        EXPECT_EQ(r.compileMessage, c.message ? c.message : "") << c.text;
        // The cases reuse names such as a, i and x with different types, so each must start
        // without the variables of the one before.
        ScriptFreeAll();
    }
}

TEST(ScriptCompiler, CompileTimeDeclarations)
{
    // Calls the compiler directly, since the point is the state between compiling and running,
    // which compileAndRun would pass over.
    _scriptinfo si{};
    si.globalDefs = 1;
    _mycode* code = ScriptCompile(&si, "#global int a; int b;");
    EXPECT_FALSE(si.failed);
    EXPECT_EQ(varText("a", 0), "i:0"); // exists although the code never ran
    // A plain declaration takes effect only when its "New variable" instruction runs, so b is
    // still missing here and shows as "-".
    EXPECT_EQ(varText("b", 0), "-");
    ScriptCodeDelete(code);
    free(si.message);
    // a whole 65535-character text is compiled
    std::string text(65535 - 6, ' ');
    // The statement takes the last six characters, after 65529 spaces. If the end of the text were
    // cut off, the assignment would be damaged and the count below would not match.
    text += "x = 1;";
    si = _scriptinfo{};
    // The text goes in as an argument to "%s", so it is not itself read as a format string.
    code = ScriptCompileEx(&si, "%s", text.c_str());
    // Fatal, unlike the other checks, because code is dereferenced two lines further on.
    ASSERT_TRUE(code);
    EXPECT_FALSE(si.failed);
    // Push int 1, New variable x, Push variable x, Swap, Assign, Pop: the same sequence as for "a
    // = 1;" in the listings.
    EXPECT_EQ(code->count, 6);
    ScriptCodeDelete(code);
    free(si.message);
    ScriptFreeAll();
}

// ---- one corpus, two paths --------------------------------------------------------

struct CorpusCase {
    const char* name;
    const char* text;
    // Values carry a type prefix, such as "i:4" or "f:3.5", so a result of the right value but the
    // wrong type fails too. The variables named here are all declared #global in the text, because
    // they are read after the run has ended; helpers such as loop counters are plain.
    std::vector<std::pair<std::string, std::string>> vars; // name, value
};

std::vector<CorpusCase> corpus()
{
    // Several results pin down less obvious rules: 7 / 0 gives 0 and the run goes on, 0.1 equals
    // 0.1000001, and t[5] beyond "abc" reads as 0. Storing 6.5 in an int gives 6. In the nested
    // loops, i = 0, 1, 2, 3 adds 0, 1, 2 and 2 tens, as j == 2 breaks the last one, hence 50. In
    // the increments, c is 6 after ++a, then --a yields 5 and c becomes 11.
    return {
        {"arithmetic",
         "#global int x; #global int y; x = 7 - 2 * 3 + 10 / 3; y = (x + 1) * (x - 1);",
         {{"x", "i:4"}, {"y", "i:15"}}},
        {"division", "#global int x; #global float f; x = 7 / 0; f = 7.0 / 2;", {{"x", "i:0"}, {"f", "f:3.5"}}},
        {"truncation", "#global int i; #global float g; i = 2.5; g = 2.5; i = i * 3;", {{"i", "i:6"}, {"g", "f:2.5"}}},
        {"texts",
         "#global string s; #global string t; s = \"ab\" + \"cd\"; t = \"n=\" + 12 + \"!\";",
         {{"s", "s:abcd"}, {"t", "s:n=12!"}}},
        {"comparisons",
         "#global int a; #global int b; #global int c; #global int d; a = 0.1 == 0.1000001; b = \"x\" != \"x\";"
         " c = 3 <= 2; d = 2 < 3 && 1;",
         {{"a", "i:1"}, {"b", "i:0"}, {"c", "i:0"}, {"d", "i:1"}}},
        {"while",
         "#global int n; #global int s; n = 0; s = 0; while (n < 10) { n = n + 1; s = s + n; }",
         {{"n", "i:10"}, {"s", "i:55"}}},
        {"break and continue",
         "#global int n; #global int s; n = 0; s = 0; while (n < 100) { n = n + 1; if (n == 3) s = s - 3;"
         " if (n > 5) break; s = s + n; }",
         {{"n", "i:6"}, {"s", "i:12"}}},
        {"for",
         "#global int s; int i; s = 0; for (i = 0; i < 5; i = i + 1) { if (i == 2) s = s - 4; s = s + i * i; }",
         {{"s", "i:26"}}},
        {"nested loops",
         "#global int s; int i; int j; s = 0; for (i = 0; i < 4; i++) for (j = 0; j < i; j++) { if (j == 2) break;"
         " s += 10; }",
         {{"s", "i:50"}}},
        {"if else",
         "#global int a; #global int b; a = 5; if (a > 3) b = 1; else b = 2; if (a < 3) a = 0; else a = 9;",
         {{"a", "i:9"}, {"b", "i:1"}}},
        {"compound assignment",
         "#global int a; #global float f; a = 3; a += 4; a *= 2; a -= 1; a /= 2; f = 1; f += 0.5;",
         {{"a", "i:6"}, {"f", "f:1.5"}}},
        {"increments",
         "#global int a; #global int b; #global int c; a = 4; b = a++; c = ++a; c = c + --a;",
         {{"a", "i:5"}, {"b", "i:4"}, {"c", "i:11"}}},
        {"arrays",
         "#global int s; int a[4]; int i; for (i = 0; i < 4; i++) a[i] = i * 3; s = a[1] + a[3];",
         {{"s", "i:12"}}},
        {"text index",
         "#global char c; #global char d; string t = \"abc\"; c = t[1]; d = t[5];",
         {{"c", "c:98"}, {"d", "c:0"}}},
        {"structures",
         "typedef struct { int a; float b; } S; #global int x; #global float y; S s; s.a = 3;"
         " s.b = 1.5; x = s.a * 2; y = s.b + s.a;",
         {{"x", "i:6"}, {"y", "f:4.5"}}},
        {"natives",
         "#global int x; #global float f; #global string s; x = abs(0 - 3) + 1; f = sqrt(16.0) * 2;"
         " s = sprintf(\"%d-%s\", x, \"ab\");",
         {{"x", "i:4"}, {"f", "f:8"}, {"s", "s:4-ab"}}},
        {"call inside an expression", "#global int x; x = abs(0 - 2) * 3 + abs(0 - 1);", {{"x", "i:7"}}},
        {"declarations", "#global int x; int a = 2, b = 3; float c = 0.5; x = a * b + c;", {{"x", "i:6"}}},
        {"pointer into an array",
         "#global int x; int a[3]; a[2] = 7; int* p; p = a; x = *(p + 2) + p[2];",
         {{"x", "i:14"}}},
        {"texts in an array",
         "#global string s; string a[2]; a[1] = \"x\"; a[0] = a[1] + \"y\"; s = a[0] + a[1];",
         {{"s", "s:xyx"}}},
    };
}

TEST(ScriptCompiler, CorpusMatchesTheInterpreter)
{
    for (const CorpusCase& c : corpus()) {
        vmtest::Run r = runScript(c.text);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.message;
        std::vector<std::string> interpreted;
        // The values are saved as strings because ScriptFreeAll has to run before the second path;
        // otherwise leftovers of the interpreter could pass for results of the compiled code.
        for (const auto& v : c.vars) interpreted.push_back(varText(v.first, 0));
        ScriptFreeAll();
        Compiled k = compileAndRun(c.text);
        EXPECT_TRUE(k.compiled) << c.name << ": " << k.compileMessage;
        EXPECT_TRUE(k.ran) << c.name << ": " << k.runMessage;
        // No corpus text prints anything, so any output here is an unexpected message.
        EXPECT_EQ(k.runMessage, "") << c.name;
        for (size_t i = 0; i < c.vars.size(); ++i) {
            // The two checks together show where a difference lies. If only this one fails, the
            // compiled path deviates; if only the next one fails, both paths agree on a wrong
            // value; if both fail, the interpreter is off.
            EXPECT_EQ(varText(c.vars[i].first, 0), interpreted[i]) << c.name << " " << c.vars[i].first;
            EXPECT_EQ(interpreted[i], c.vars[i].second) << c.name << " " << c.vars[i].first;
        }
        ScriptFreeAll();
    }
}

// Texts that once crashed or leaked: both paths fail them cleanly.
TEST(ScriptCompiler, HostileTextsFailCleanly)
{
    const struct {
        const char* text;
        const char* message; // in the run's (or compilation's) messages
    } cases[] = {
        {"#global int x; int* p; x = *(p + 2);", "Script interpretator: NULL pointer access"},
        {"#global int x; int* p; x = p[3];", "Script interpretator: NULL pointer access"},
        {"string t = string;", "Script interpretator: illegal or unsupported initializer (line 1)"},
        {"int x = (int);", "Script interpretator: illegal or unsupported initializer (line 1)"},
    };
    for (const auto& c : cases) {
        vmtest::Run r = runScript(c.text);
        // Searched for as a part of the text, so anything else in the message does not matter.
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.text << "\n" << r.message;
        ScriptFreeAll();
        Compiled k = compileAndRun(c.text);
        // The compiled path may report the error while compiling, as a bad initializer, or only
        // while running, as a null pointer access. Joining both messages accepts either stage.
        EXPECT_NE((k.compileMessage + k.runMessage).find(c.message), std::string::npos)
            << c.text << "\n"
            << k.compileMessage << k.runMessage;
        ScriptFreeAll();
    }
}

} // namespace
