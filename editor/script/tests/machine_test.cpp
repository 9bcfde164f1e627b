// The code record's building operations and the stack machine's instructions.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vmtest::varText;

const std::string P = "Script interpretator: ";

// A zeroed record is a valid empty one. The caller owns it and must pass it to ScriptCodeDelete.
_mycode* newCode() { return static_cast<_mycode*>(calloc(1, sizeof(_mycode))); }

// Appends one instruction and returns its index. The operand is handed over as raw bytes, and
// clearing it first leaves no stray bytes beside i.
int add(_mycode* c, int op, int32_t i = 0)
{
    _myoperand o{};
    o.i = i;
    return myCommandAdd(c, op, o.b);
}

// The float's own bits go into the operand; passing 1.5 to add would convert it to the integer 1.
int addFloat(_mycode* c, float f)
{
    _myoperand o{};
    o.f = f;
    return myCommandAdd(c, MC_PUSHFLOAT, o.b);
}

struct RunResult {
    int ok;
    std::string message; // after "-- Run code --"
};

// Executes the record and keeps only what was reported after the mark: si.message holds the
// listing of the instructions first, then the mark, then the run's messages.
RunResult run(_mycode* c, uintptr_t env = 0)
{
    _scriptinfo si{};
    si.globalDefs = 1;
    si.envId = env;
    RunResult r;
    r.ok = ScriptCodeExecute(&si, c);
    std::string m = si.message ? si.message : "";
    free(si.message);
    const std::string mark = "-- Run code --";
    size_t at = m.find(mark);
    // Skips the mark and the line feed after it, if there is one. Without a mark the whole text is
    // kept, so an earlier failure still shows.
    r.message = at == std::string::npos ? m : m.substr(at + mark.size() + (at + mark.size() < m.size() ? 1 : 0));
    return r;
}

class Machine : public ::testing::Test {
protected:
    // The tests use types such as MYTYPE_INT before compiling anything, so one small script has to
    // set up the engine first.
    void SetUp() override { ASSERT_TRUE(vmtest::runScript("x = 1;").ok); } // standard types
    void TearDown() override { ScriptFreeAll(); }
};

TEST_F(Machine, ConstantsVariablesAndTypes)
{
    _mycode* c = newCode();
    _myvalue ab{};
    ab.s = const_cast<char*>("ab");
    const int s1 = myConstantAdd(c, MYTYPE_STRING, ab.b);
    _myvalue ab2{};
    ab2.s = const_cast<char*>("ab");
    // Equal texts share one slot, while an integer constant gets a new one even for the same
    // value.
    EXPECT_EQ(myConstantAdd(c, MYTYPE_STRING, ab2.b), s1);
    _myvalue five{};
    five.i = 5;
    const int f1 = myConstantAdd(c, MYTYPE_INT, five.b);
    EXPECT_NE(myConstantAdd(c, MYTYPE_INT, five.b), f1);
    const int v1 = myVariableAdd(c, "v", MYTYPE_INT);
    // A variable's slot is found by name and type together, so v as a float is another slot.
    EXPECT_EQ(myVariableAdd(c, "v", MYTYPE_INT), v1);
    EXPECT_NE(myVariableAdd(c, "v", MYTYPE_FLOAT), v1);
    _mytype* pw = mytype_ptr(nullptr, MYTYPE_WORD, MYKIND_PTR, 0);
    const int tp = myTypeAdd(c, pw);
    const int tw = myTypeAdd(c, MYTYPE_WORD);
    // Adding the pointer type already stored its base in front of it, so MYTYPE_WORD is found at a
    // lower index.
    EXPECT_LT(tw, tp);
    EXPECT_EQ(myTypeAdd(c, pw), tp);
    // The copied pointer type has to refer to the record's own word type, not to the engine's, or
    // it could not outlive the engine.
    EXPECT_EQ(c->types[tp].base, &c->types[tw]);
    // every slot's type still points into the grown array
    for (int i = 0; i < c->slotCount; ++i) {
        EXPECT_GE(c->slotTable[i].type, c->types);
        EXPECT_LT(c->slotTable[i].type, c->types + c->typeCount);
    }
    ScriptCodeDelete(c);
}

TEST_F(Machine, InstructionArrayGrowsBy250)
{
    _mycode* c = newCode();
    // Indexes 0 to 249 fill the first block; the next one, 250, raises the capacity to 500, and
    // entry 0 must survive the move.
    EXPECT_EQ(add(c, MC_LINE, 7), 0);
    EXPECT_EQ(c->capacity, 250);
    for (int i = 1; i < 250; ++i) add(c, MC_LINE, i);
    EXPECT_EQ(add(c, MC_LINE, 1000), 250);
    EXPECT_EQ(c->capacity, 500);
    EXPECT_EQ(c->commands[0].operand.i, 7);
    EXPECT_EQ(c->commands[0].reserved, 0);
    RunResult r = run(c); // only Line instructions: succeeds
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.message, "");
    ScriptCodeDelete(c);
}

TEST_F(Machine, UnknownCommandEndsTheRun)
{
    // None of these is an instruction. The bad one stands at index 7, after NEWGLOBAL and six
    // LINE, which is the step in the message. The four that follow would store 9 in u, so i:0
    // shows that the run stopped.
    const int codes[] = {0, 11, 39, 40, 45, 48, 1000};
    for (int code : codes) {
        _mycode* c = newCode();
        const int v = myVariableAdd(c, "u", MYTYPE_INT);
        add(c, MC_NEWGLOBAL, v);
        for (int i = 0; i < 6; ++i) add(c, MC_LINE, i);
        add(c, code);
        add(c, MC_PUSHINT, 9); // not reached
        add(c, MC_PUSHVAR, v);
        add(c, MC_SWAP);
        add(c, MC_ASSIGN);
        RunResult r = run(c);
        EXPECT_EQ(r.ok, 0) << code;
        EXPECT_EQ(r.message, "Unknown command. (step 7)") << code;
        EXPECT_EQ(varText("u", 0), "i:0") << code;
        ScriptCodeDelete(c);
    }
}

TEST_F(Machine, ListingForms)
{
    _mycode* c = newCode();
    const int v = myVariableAdd(c, "v", MYTYPE_INT);
    _myvalue t{};
    t.s = const_cast<char*>("hi");
    const int s = myConstantAdd(c, MYTYPE_STRING, t.b);
    add(c, MC_PUSHVAR, v);
    add(c, MC_PUSHVAR, 9);
    add(c, 77);
    // A jump counts from its own index: -2 at index 3 is listed as a jump to 1.
    add(c, MC_JUMP, -2);
    add(c, MC_PUSHVAR, s);
    _myvalue five{};
    five.i = 5;
    add(c, MC_PUSHVAR, myConstantAdd(c, MYTYPE_INT, five.b)); // a constant that is no text
    _myoperand o{};
    o.u = 255;
    myCommandAdd(c, MC_PUSHUNSIGNED, o.b);
    o = {};
    o.c = 'q';
    myCommandAdd(c, MC_PUSHCHAR, o.b);
    addFloat(c, 1.5f);
    add(c, MC_CALL, 2);
    add(c, MC_NEWARRAY, 7);
    _scriptinfo si{};
    // The whole record is listed before the run starts, so later instructions appear there
    // although they are not reached. In the run the missing v and the bad slot 9 are only
    // reported; it is 77 that stops it, at step 2.
    EXPECT_EQ(ScriptCodeExecute(&si, c), 0);
    EXPECT_EQ(std::string(si.message),
              "000: Push variable v\n001: Push variable <9> - ERROR\n002: Unknown command 77\n003: Jump to 1\n"
              "004: Push string \"hi\"\n005: Push string \"\"\n006: Push unsigned 0xFF\n007: Push char 'q'\n"
              "008: Push float 1.500000\n009: Call function (2 parameter(s))\n010: New array <7> - ERROR\n"
              "-- Run code --\nError: There is no 'v' variable in current environment.\nError: Unknown variable\n"
              "Unknown command. (step 2)");
    EXPECT_TRUE(si.failed);
    free(si.message);
    ScriptCodeDelete(c);
}

// Instructions built by hand; what they leave on top goes to the global integer r.
struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> code; // MC_PUSHFLOAT operands are tenths
    const char* result;                        // r afterwards
    const char* message;                       // run messages
};

TEST_F(Machine, InstructionEffects)
{
    // the texts and variables these cases use
    ASSERT_TRUE(vmtest::runScript("int n; string t; float g; unsigned u;", 3).ok);
    _scriptinfo si{};
    si.envId = 3;
    // g is not exactly 0.1, yet the float equality case expects 1, so == on floats allows a small
    // gap.
    ASSERT_TRUE(ScriptExecute(&si, "n = 4; t = \"ab\"; g = 0.1000001; u = 255;"));
    free(si.message);
    // slot numbers of the code built in runCase: 0 r; then these, made on demand
    struct Built {
        const char* name;
        const char* text; // compiled, then run in environment 3
        const char* var;  // read back
        const char* expect;
        const char* message; // run messages after the listing
    };
    // Each case starts with n = 4. i = n++ stores 4 and leaves n at 5, so 4 * 10 + 5 = 45; ++n
    // gives 55 and --n gives 33. A condition of 0.5 counts as false, so i stays 1. The loop with
    // continue adds 0 + 1 + 3 + 4 = 8. A character is appended to a text as its number, 97 for a.
    const Built cases[] = {
        {"float to int keeps the float", "#global int i; #global float e; e = (i = 2.5);", "i", "i:2", ""},
        {"text plus unsigned", "#global string s; s = t + u;", "s", "s:ab0xFF", ""},
        {"text plus char", "#global string s; s = t + t[0];", "s", "s:ab97", ""},
        {"no handler for Push char", "#global string s; s = t + 'A';", "s", "s:(null)", "Unknown command. (step 1)"},
        {"unsigned plus unsigned", "#global int i; unsigned v; i = 1; i = u + 0;", "i", "i:255", ""},
        {"division by zero", "#global int i; i = 7 / 0;", "i", "i:0", ""},
        {"float division", "#global float f; f = 7.0 / 2;", "f", "f:3.5", ""},
        {"float equality", "#global int i; i = g == 0.1;", "i", "i:1", ""},
        {"equal texts", "#global int i; i = t != \"ab\";", "i", "i:0", ""},
        {"different texts", "#global int i; i = (t != \"ac\") != 0;", "i", "i:1", ""},
        {"text index past the end", "#global char c; c = t[5];", "c", "c:0", ""},
        {"text index", "#global char c; c = t[1];", "c", "c:98", ""},
        {"postfix increment", "#global int i; i = n++; i = i * 10 + n;", "i", "i:45", ""},
        {"prefix increment", "#global int i; i = ++n; i = i * 10 + n;", "i", "i:55", ""},
        {"prefix decrement", "#global int i; i = --n; i = i * 10 + n;", "i", "i:33", ""},
        {"if false on a float", "#global int i; i = 1; if (0.5) i = 2;", "i", "i:1", ""},
        {"variadic native", "#global string s; s = sprintf(\"%d-%d\", 1, 2);", "s", "s:1-2", ""},
        {"continue", "#global int s; int k; s = 0; for (k = 0; k < 5; k++) { if (k == 2) continue; s = s + k; }", "s",
         "i:8", ""},
        {"pointer arithmetic", "#global int i; int a[3]; a[2] = 7; int* p; p = a; i = *(p + 2);", "i", "i:7", ""},
        {"array out of bounds", "#global int i; int a[3]; i = 3; a[i] = 1;", "i", "i:3",
         "Script interpretator: Index is out of array [3]\nError: invalid left operand of assignment."},
        {"null text index", "#global char c; string z; c = z[0];", "c", "c:0",
         "Script interpretator: NULL string access"},
    };
    for (const Built& b : cases) {
        // Compiling and running in environment 3 lets the scripts see n, t, g and u, while their
        // results are globals, read back from environment 0.
        _scriptinfo ci{};
        ci.globalDefs = 1;
        ci.envId = 3;
        _mycode* code = ScriptCompile(&ci, b.text);
        EXPECT_FALSE(ci.failed) << b.name << ": " << (ci.message ? ci.message : "");
        free(ci.message);
        // ci is used again for the run, so the freed pointer and the flag are cleared first.
        ci.message = nullptr;
        ci.failed = 0;
        // The result is not checked, since some cases are meant to end in an error; the message is
        // compared instead.
        ScriptCodeExecute(&ci, code);
        std::string m = ci.message ? ci.message : "";
        free(ci.message);
        const std::string mark = "-- Run code --";
        size_t at = m.find(mark);
        m = at == std::string::npos ? m : m.substr(std::min(m.size(), at + mark.size() + 1));
        EXPECT_EQ(varText(b.var, 0), b.expect) << b.name;
        EXPECT_EQ(m, b.message) << b.name;
        ScriptCodeDelete(code);
        // the environment's n starts at 4 for every case
        ScriptExecute(&si, "n = 4;");
        free(si.message);
        si.message = nullptr;
    }
}

TEST_F(Machine, HandBuiltInstructions)
{
    // IFFALSE at index 2 with operand 3 lands on 5 for a zero, past the POP and the second push,
    // and leaves 5; with 1 it goes on, drops the 5 and pushes 6. -1 pushed as unsigned is the
    // largest value and so greater than 1. -7 / 2 rounds toward zero to -3. An error need not end
    // the run: the failed SWAP leaves 3, which still gets stored in r.
    const Case cases[] = {
        {"two unsigned",
         {{MC_PUSHUNSIGNED, 2}, {MC_PUSHUNSIGNED, 3}, {MC_ADD, 0}},
         "i:0",
         "Error: incompatible operand types"},
        {"unsigned and integer", {{MC_PUSHUNSIGNED, 2}, {MC_PUSHINT, 3}, {MC_ADD, 0}}, "i:5", ""},
        {"and of floats", {{MC_PUSHFLOAT, 10}, {MC_PUSHFLOAT, 20}, {MC_AND, 0}}, "i:0", ""},
        {"unsigned comparison", {{MC_PUSHUNSIGNED, -1}, {MC_PUSHUNSIGNED, 1}, {MC_GT, 0}}, "i:1", ""},
        {"integer division truncates", {{MC_PUSHINT, -7}, {MC_PUSHINT, 2}, {MC_DIV, 0}}, "i:-3", ""},
        {"swap needs two", {{MC_PUSHINT, 3}, {MC_SWAP, 0}}, "i:3", "Error: not enough operands for SWAP."},
        {"add needs two",
         {{MC_PUSHINT, 3}, {MC_POP, 0}, {MC_PUSHINT, 4}, {MC_ADD, 0}},
         "i:4",
         "No enough operands (step 3)"},
        {"assign needs an l-value",
         {{MC_PUSHINT, 3}, {MC_PUSHINT, 4}, {MC_ASSIGN, 0}},
         "i:4",
         "Error: invalid left operand of assignment."},
        {"deref of an integer",
         {{MC_PUSHINT, 3}, {MC_DEREF, 0}},
         "i:0",
         "Script interpretator: can't apply '*' to 'integer' type."},
        {"increment of a value", {{MC_PUSHINT, 3}, {MC_PREINC, 0}}, "i:3", "Error: Illegal operand"},
        {"call of an integer", {{MC_PUSHINT, 3}, {MC_CALL, 0}}, "i:3", "Error: illegal function call."},
        {"if false jumps on zero",
         {{MC_PUSHINT, 5}, {MC_PUSHINT, 0}, {MC_IFFALSE, 3}, {MC_POP, 0}, {MC_PUSHINT, 6}},
         "i:5",
         ""},
        {"if false goes on otherwise",
         {{MC_PUSHINT, 5}, {MC_PUSHINT, 1}, {MC_IFFALSE, 3}, {MC_POP, 0}, {MC_PUSHINT, 6}},
         "i:6",
         ""},
    };
    for (const Case& k : cases) {
        // r starts at 0 in each case, so a value left from the case before cannot pass for a new
        // result.
        ASSERT_TRUE(vmtest::runScript("#global int r; r = 0;").ok);
        _mycode* c = newCode();
        const int r = myVariableAdd(c, "r", MYTYPE_INT);
        for (const auto& [op, arg] : k.code) {
            if (op == MC_PUSHFLOAT)
                addFloat(c, float(arg) / 10.0f);
            else
                add(c, op, arg);
        }
        // Stores the top of the stack in r. With 5 on top, PUSHVAR makes it 5, r and SWAP turns
        // that into r, 5, because ASSIGN needs the target below the value.
        add(c, MC_PUSHVAR, r);
        add(c, MC_SWAP);
        add(c, MC_ASSIGN);
        RunResult rr = run(c);
        EXPECT_EQ(varText("r", 0), k.result) << k.name;
        EXPECT_EQ(rr.message, k.message) << k.name;
        ScriptCodeDelete(c);
    }
}

TEST_F(Machine, CodeOutlivesTheEngine)
{
    // a code record keeps its own types: it runs after the engine started afresh
    _scriptinfo si{};
    si.globalDefs = 1;
    _mycode* code = ScriptCompile(&si, "#global string r; int a = 2; string b = \"x\"; r = b + a;");
    EXPECT_FALSE(si.failed) << si.message;
    free(si.message);
    si.message = nullptr;
    // The record is not part of what this frees: it can still run, and its holder deletes it
    // afterwards.
    ScriptFreeAll();
    EXPECT_EQ(ScriptCodeExecute(&si, code), 1) << si.message;
    EXPECT_EQ(varText("r", 0), "s:x2");
    free(si.message);
    si.message = nullptr;
    ScriptCodeDelete(code);
    // a structure type of the compilation is gone with it: the run fails, reading nothing freed
    code = ScriptCompile(&si, "typedef struct { int a; int b; } S; S s; s.b = 2;");
    EXPECT_FALSE(si.failed) << si.message;
    free(si.message);
    si.message = nullptr;
    ScriptFreeAll();
    EXPECT_EQ(ScriptCodeExecute(&si, code), 0);
    free(si.message);
    ScriptCodeDelete(code);
}

} // namespace
