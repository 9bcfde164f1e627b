// Natives bound by declaration text: what they receive, hooks, environments,
// messages and the engine lock.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using vmtest::runScript;
using vmtest::varText;

namespace {

// Binds C++ functions into the script engine by running declaration text that carries their
// addresses, then runs short scripts and checks what the natives received and what the scripts got
// back. The recording natives write into one shared rec, which the fixture resets before each
// test, and the tests compare it with the run's message and with script globals read as text. A
// test first binds its natives as globals in one run and uses them in later runs, until
// ScriptFreeAll in TearDown drops them. Tests near the end use a second thread to see who holds
// the engine lock. P is the prefix expected in front of engine messages.
const std::string P = "Script interpretator: ";

struct Record {
    std::vector<std::string> calls;
    void* context = nullptr;
    bool sawExec = false;
    // Starts at -1 so that a native that never ran differs from one that was called with a count
    // of 0.
    int count = -1;
    std::vector<std::string> extra;
    uintptr_t object = 0;
    int deletes = 0;
    int setterValue = 0;
    uintptr_t setterAddress = 0;
    int conversions = 0;
} rec;

// Arguments arrive as addresses of their values, so the int and the float are loaded through the
// pointers. The result is twice the int, 3 giving 6, which proves that the script reads rv->value
// back.
int recIF(_scriptinfo* si, _myretval* rv, void* a, void* b)
{
    rec.context = si->context;
    rec.sawExec = si->exec != nullptr;
    rec.calls.push_back("IF " + std::to_string(ld32(a)) + " " + std::to_string(ldf(b)));
    st32(rv->value, uint32_t(ld32(a) * 2));
    return 1;
}

int recS(_scriptinfo*, _myretval* rv, void* s)
{
    // A string's slot holds a char pointer, so one load gives the text itself. A null pointer is
    // recorded as "(null)", since appending it to a std::string would be undefined.
    const char* t = static_cast<const char*>(ldp(s));
    rec.calls.push_back(std::string("S ") + (t ? t : "(null)"));
    // Answers 2 where recI answers 1, so the script's result alone tells which overload was
    // called.
    st32(rv->value, 2);
    return 1;
}

int recI(_scriptinfo*, _myretval* rv, void* a)
{
    rec.calls.push_back("I " + std::to_string(ld32(a)));
    st32(rv->value, 1);
    return 1;
}

int recColor(_scriptinfo*, _myretval* rv, void* c)
{
    // A structure is passed by the address of its first byte, without a further pointer to follow,
    // so its three char members are read as b[0] to b[2].
    auto* b = static_cast<unsigned char*>(c);
    rec.calls.push_back("C " + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]));
    st32(rv->value, 1);
    return 1;
}

int setThroughPointer(_scriptinfo*, _myretval* rv, void* p)
{
    // For a pointer parameter the slot holds the pointer, which is loaded first; the write then
    // lands in the script's own variable.
    int32_t* target = static_cast<int32_t*>(ldp(p));
    if (target) *target = 77;
    st32(rv->value, 1);
    return 1;
}

// A variadic native gets its fixed parameter by itself, then the number of extra arguments and an
// array with their addresses. The count leaves out the format: printf("fmt", 7, 1.5, "z") gives 3.
int recPrintf(_scriptinfo*, _myretval* rv, void* fmt, int count, void** args)
{
    rec.calls.push_back(std::string("P ") + static_cast<const char*>(ldp(fmt)));
    rec.count = count;
    rec.extra.clear();
    // The array holds bare addresses, so the types have to be known by position. The guard keeps
    // the int, float and string loads to the one call shape the test makes.
    if (count == 3) {
        rec.extra.push_back(std::to_string(ld32(args[0])));
        rec.extra.push_back(std::to_string(ldf(args[1])));
        rec.extra.push_back(static_cast<const char*>(ldp(args[2])));
    }
    st32(rv->value, uint32_t(count));
    return 1;
}

// A method gets its object as args[0] and the count includes it, so o.m(4) arrives with count 2
// and the 4 in args[1].
int recMethod(_scriptinfo*, _myretval* rv, int count, void** args)
{
    rec.count = count;
    rec.object = ldw(args[0]);
    if (count > 1) rec.calls.push_back("M " + std::to_string(ld32(args[1])));
    st32(rv->value, 5);
    return 1;
}

int anyFloat(_scriptinfo*, _myretval* rv)
{
    stf(rv->value, 2.5f);
    // The native is declared with the result anytype, which fixes no type, so it names the type of
    // the value it stored.
    rv->typeName = "float";
    return 1;
}

int hostVar(_scriptinfo*, _myretval* rv)
{
    st32(rv->value, 1234);
    return 1;
}

int failing(_scriptinfo*, _myretval* rv)
{
    // Stores 99 before reporting failure with 0, so a test can tell whether the stored value leaks
    // into the script.
    st32(rv->value, 99);
    return 0;
}

// A conversion native has no _myretval; it writes the converted value straight to dst. The added
// 1000 makes its work visible: 5 becomes 1005, which a plain copy would not give.
int convUnsigned(_scriptinfo*, void* dst, void* src)
{
    ++rec.conversions;
    st32(dst, ldu32(src) + 1000);
    return 1;
}

int deleteHandle(_scriptinfo*, void*)
{
    ++rec.deletes;
    return 1;
}

int fieldAccess(_scriptinfo*, _myretval* rv, void* obj, void* name)
{
    const char* n = static_cast<const char*>(ldp(name));
    // Mixes both inputs into one number: the member name "width" has 5 characters and the handle
    // is 2, so the script sees 7.
    st32(rv->value, uint32_t(strlen(n) + ldw(obj)));
    return 1;
}

int heightOf(_scriptinfo*, _myretval* rv, void* obj)
{
    st32(rv->value, uint32_t(ldw(obj) * 10));
    return 1;
}

// Receives the address that indexAccess left in rv->address and the value being assigned. It
// records both and leaves the cell alone, so the test can check the call itself.
int setter(_scriptinfo*, _myretval*, void* address, void* value)
{
    rec.setterAddress = reinterpret_cast<uintptr_t>(address);
    rec.setterValue = ld32(value);
    return 1;
}

int32_t indexCells[8];

int indexAccess(_scriptinfo*, _myretval* rv, void*, void* index)
{
    uint32_t i = ldu32(index);
    // The index is unsigned, so a negative one would turn into a large number and be refused here
    // too. Returning 0 makes the run fail with an IndexAccess message.
    if (i >= 8) return 0;
    st32(rv->value, uint32_t(indexCells[i]));
    // Address and setter go back together with the value because the native cannot know whether
    // the script reads cs[3] or assigns to it; for an assignment the engine calls the setter with
    // this address.
    rv->address = &indexCells[i];
    rv->setter = reinterpret_cast<void*>(&setter);
    return 1;
}

int structField(_scriptinfo* si, _myretval* rv)
{
    // Looks up the member b of the script variable vv from inside a native, through the si of the
    // calling run. A null result becomes 0, which the test's 12 cannot be confused with.
    void* p = ScriptStructFieldPtr(si, "vv", "b");
    st32(rv->value, p ? uint32_t(ld32(p)) : 0u);
    return 1;
}

std::string addr(void* fn)
{
    char buf[40];
    // Writes the address in the engine's own literal format, so that the script parser reads back
    // the full pointer width.
    snprintf(buf, sizeof buf, VM_SCRIPT_ADDR, reinterpret_cast<uintptr_t>(fn));
    return buf;
}

template <typename F>
std::string bindNative(const std::string& proto, F* fn)
{
    // For recI and "int f( int a )" this yields "#global int f( int a ) = <address>;". Being
    // global, the binding outlives the run that made it.
    return "#global " + proto + " = " + addr(reinterpret_cast<void*>(fn)) + ";";
}

class Native : public ::testing::Test {
protected:
    // A fresh Record clears what the previous test's natives left; the counters kept outside rec
    // are reset by the tests that use them.
    void SetUp() override { rec = Record{}; }
    // Frees the globals after each test, so a native bound under a common name such as "f" or
    // "nested" is not found by the next test.
    void TearDown() override { ScriptFreeAll(); }
};

TEST_F(Native, ArgumentsArriveConverted)
{
    ASSERT_TRUE(runScript(bindNative("int recIF( int a, float b )", &recIF)).ok);
    // Fills a _scriptinfo by hand instead of calling runScript, because the test needs its own
    // context pointer and looks at si.exec afterwards.
    _scriptinfo si{};
    si.globalDefs = 1;
    int token = 0;
    si.context = &token;
    ASSERT_TRUE(ScriptExecute(&si, "#global int r; r = recIF(3, 2.5);"));
    free(si.message);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], "IF 3 2.500000");
    EXPECT_EQ(rec.context, &token);
    EXPECT_TRUE(rec.sawExec);
    // The native saw a non-null exec, yet it is null here: the field is set only while the run
    // lasts and must not be kept.
    EXPECT_EQ(si.exec, nullptr);
    EXPECT_EQ(varText("r", 0), "i:6");
    // an integer does not match a float parameter
    vmtest::Run r = runScript("r = recIF(3, 2);");
    EXPECT_EQ(r.message, P + "unknown function 'recIF'.");
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST_F(Native, OverloadsChooseByArgumentType)
{
    // Both globals are named f and the second does not replace the first; the argument's type
    // picks between them at the call.
    ASSERT_TRUE(runScript(bindNative("int f( int a )", &recI) + bindNative("int f( string s )", &recS)).ok);
    ASSERT_TRUE(runScript("#global int a; #global int b; a = f(1); b = f(\"x\");").ok);
    EXPECT_EQ(varText("a", 0), "i:1");
    EXPECT_EQ(varText("b", 0), "i:2");
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0], "I 1");
    EXPECT_EQ(rec.calls[1], "S x");
}

TEST_F(Native, StructureAndPointerArguments)
{
    ASSERT_TRUE(runScript("#global typedef struct { char red; char green; char blue; char alpha; } Col;" +
                          bindNative("int recColor( Col c )", &recColor) +
                          bindNative("int setp( int *p )", &setThroughPointer))
                    .ok);
    // Member c.blue lands at byte 2 of the structure, which is what the native reads. The pointer
    // argument is checked through k, which the native changes to 77 without any assignment in the
    // script.
    vmtest::Run r = runScript("#global int k; Col c; c.red = 1; c.green = 2; c.blue = 3; recColor(c); setp(&k);");
    EXPECT_TRUE(r.ok) << r.message;
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], "C 1,2,3");
    EXPECT_EQ(varText("k", 0), "i:77");
}

TEST_F(Native, VariadicGetsCountAndArray)
{
    ASSERT_TRUE(runScript(bindNative("int printf( string format, ... )", &recPrintf)).ok);
    vmtest::Run r = runScript("#global int n; n = printf(\"fmt\", 7, 1.5, \"z\");");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(rec.count, 3);
    ASSERT_EQ(rec.extra.size(), 3u);
    EXPECT_EQ(rec.extra[0], "7");
    EXPECT_EQ(rec.extra[1], "1.500000");
    EXPECT_EQ(rec.extra[2], "z");
    EXPECT_EQ(varText("n", 0), "i:3");
}

TEST_F(Native, MethodsGetCountAndObject)
{
    ASSERT_TRUE(runScript("#global typedef unsigned *Obj;" + bindNative("int Obj::m( int x )", &recMethod)).ok);
    vmtest::Run r =
        runScript("#global int a; #global int b; Obj o; o = (Obj)0x10; a = o.m(4); Obj *q; q = &o; b = q->m(6);");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(rec.count, 2);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0], "M 4");
    EXPECT_EQ(rec.calls[1], "M 6");
    EXPECT_EQ(varText("a", 0), "i:5");
    EXPECT_NE(rec.object, 0u); // "->" passes the pointer value, "." the variable's address
}

int recMethodArgs(_scriptinfo*, _myretval* rv, int count, void** args)
{
    rec.count = count;
    rec.extra.clear();
    // Starts at 1 because args[0] is the object, not an argument.
    for (int k = 1; k < count; ++k) rec.extra.push_back(std::to_string(ld32(args[k])));
    st32(rv->value, 1);
    return 1;
}

// A method takes more arguments than an ordinary native may: each arrives, in order.
TEST_F(Native, MethodsTakeManyArguments)
{
    std::string proto = "int Obj::many(";
    std::string call = "o.many(";
    std::vector<std::string> want;
    for (int i = 0; i < 24; ++i) {
        proto += std::string(i ? "," : "") + " int a" + std::to_string(i);
        call += std::string(i ? ", " : "") + std::to_string(100 + i);
        want.push_back(std::to_string(100 + i));
    }
    ASSERT_TRUE(runScript("#global typedef unsigned *Obj;" + bindNative(proto + " )", &recMethodArgs)).ok);
    vmtest::Run r = runScript("Obj o; o = (Obj)0x10; " + call + ");");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "");
    // The 24 arguments plus the object.
    EXPECT_EQ(rec.count, 25);
    EXPECT_EQ(rec.extra, want);
}

TEST_F(Native, AnytypeResultAndHostVariable)
{
    ASSERT_TRUE(runScript(bindNative("anytype anyf()", &anyFloat) + bindNative("int hostv()", &hostVar)).ok);
    // A native without parameters can be read like a variable: "h = hostv" calls it just as
    // "hostv()" does.
    vmtest::Run r = runScript("#global float a; #global int h; #global int h2; a = anyf(); h = hostv; h2 = hostv();");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("a", 0), "f:2.5");
    EXPECT_EQ(varText("h", 0), "i:1234");
    EXPECT_EQ(varText("h2", 0), "i:1234");
}

// Declared ahead of their definitions further down, because SecondEntryFamily already binds the
// hook and reads the kind it was given.
int onFinish(_scriptinfo*, int failed, char* msg, int kind);
extern int lastKind;
int hostVarCalls = 0;
int countingHostVar(_scriptinfo*, _myretval* rv)
{
    ++hostVarCalls;
    st32(rv->value, 3);
    return 1;
}

TEST_F(Native, HostVariablesRunEvenWhenSkipped)
{
    hostVarCalls = 0;
    ASSERT_TRUE(runScript(bindNative("int hv()", &countingHostVar)).ok);
    vmtest::Run r = runScript("#global int x; if (0) x = hv; x = 1;");
    EXPECT_TRUE(r.ok);
    // The name hv sits in a branch that is not taken, but the native is still called once. A host
    // variable with side effects therefore cannot be guarded by an "if" in the script.
    EXPECT_EQ(hostVarCalls, 1);
    EXPECT_EQ(varText("x", 0), "i:1");
}

TEST_F(Native, SecondEntryFamily)
{
    // Set to a value the hook would not be given here, so the later 0 proves that OnFinish ran.
    // This entry point reports kind 0, while ScriptExecute reports 1.
    lastKind = -1;
    ASSERT_TRUE(runScript(bindNative("int OnFinish()", &onFinish)).ok);
    _scriptinfo si{};
    EXPECT_EQ(script_execute(&si, "#global int z; z = 2; q;"), 1);
    EXPECT_EQ(si.message, nullptr); // released, not handed over
    EXPECT_EQ(lastKind, 0);
    EXPECT_EQ(varText("z", 0), "i:2"); // global definitions always allowed
    // A stray "else" is an error, so the call returns 0, but unlike with ScriptExecute the failure
    // does not show in si.failed.
    EXPECT_EQ(script_execute_env(&si, 0, "else"), 0);
    EXPECT_EQ(si.failed, 0);
}

TEST_F(Native, FailureYieldsZero)
{
    ASSERT_TRUE(runScript(bindNative("int failing( int a )", &failing)).ok);
    // The native stores 99 and returns 0. The variable ends as 0, neither 99 nor its old 5, and
    // the run goes on without a message, whereas a failing IndexAccess ends its run.
    vmtest::Run r = runScript("#global int a; a = 5; a = failing(1);");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(varText("a", 0), "i:0");
}

TEST_F(Native, TooManyParameters)
{
    std::string proto = "int many(";
    std::string call = "r = many(";
    // Builds a declaration and a call with 17 parameters. The declaration is accepted; it is the
    // call that is refused, before the native is entered, and the run still counts as ok.
    for (int i = 0; i < 17; ++i) {
        proto += std::string(i ? "," : "") + " int a" + std::to_string(i);
        call += std::string(i ? "," : "") + "1";
    }
    ASSERT_TRUE(runScript(bindNative(proto + " )", &recI)).ok);
    vmtest::Run r = runScript(call + ");");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, P + "too many parameters (17) in function call");
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Native, ConversionAndDeleteValue)
{
    ASSERT_TRUE(
        runScript("#global typedef unsigned FILEX;" + bindNative("FILEX Conversion( unsigned u )", &convUnsigned) +
                  "#global typedef unsigned *Handle;" + bindNative("int DeleteValue( Handle h )", &deleteHandle))
            .ok);
    // A hexadecimal literal is unsigned, so the assignment looks for a Conversion from unsigned to
    // FILEX and stores 5 + 1000 = 1005.
    ASSERT_TRUE(runScript("#global FILEX f; f = 0x5;").ok);
    EXPECT_EQ(rec.conversions, 1);
    _myvar* f = variable_find(nullptr, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->value.u, 1005u);
    // an alias is not looked through without a conversion native
    vmtest::Run r = runScript("#global typedef int MyInt; MyInt m; m = 5;");
    EXPECT_EQ(r.message, P + " don't know how to convert value from integer to MyInt.");
    r = runScript("Handle h; h = (Handle)0x20;");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_GE(rec.deletes, 1); // values of the type are handed to DeleteValue when they go
}

int convBox(_scriptinfo*, void* dst, void* src)
{
    ++rec.conversions;
    // Copies the value unchanged, so only the counter shows that a copy went through the
    // conversion native.
    st32(dst, ldu32(src));
    return 1;
}

int touchBox(_scriptinfo*, _myretval* rv, void* p)
{
    auto* box = static_cast<uint32_t*>(ldp(p));
    // Records the value before adding one. Two calls on the same member give "T 0" and "T 1",
    // while a call on a copy would show 0 twice.
    rec.calls.push_back("T " + std::to_string(box ? *box : 0));
    if (box) *box += 1;
    st32(rv->value, 1);
    return 1;
}

// "&h.b" hands over the member's address: no copy of its value is made, while a copy of the member, a member after the address and a binary '&' still read it.
TEST_F(Native, AddressOfMemberMakesNoCopy)
{
    ASSERT_TRUE(runScript("#global typedef unsigned Box;" + bindNative("Box Conversion( Box b )", &convBox) +
                          bindNative("int DeleteValue( Box b )", &deleteHandle) +
                          bindNative("int touch( Box *p )", &touchBox) +
                          "#global typedef struct { int n; Box b; } Holder; #global Holder h;")
                    .ok);
    // Clears what the setup run may have counted, so the zero below speaks for the two touch calls
    // alone.
    rec = Record{};
    vmtest::Run r = runScript("touch( &h.b ); touch( &h.b );");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(rec.conversions, 0);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"T 0", "T 1"}));
    rec = Record{};
    // After the two touches h.b is 2, which c receives through a conversion. The binary "&" must
    // read the member, 3 & 6 = 2, and "*&h.n" must lead back to its value, 6.
    r = runScript("#global Box c; #global int m; #global int k; c = h.b; h.n = 6; m = 3 & h.n; k = *&h.n;");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_GE(rec.conversions, 1); // the copy into c
    _myvar* c = variable_find(nullptr, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value.u, 2u);
    EXPECT_EQ(varText("m", 0), "i:2");
    EXPECT_EQ(varText("k", 0), "i:6");
}

TEST_F(Native, MemberAndIndexNatives)
{
    ASSERT_TRUE(runScript("#global typedef unsigned *Handle; #global typedef unsigned Cells;" +
                          bindNative("int FieldAccess( Handle h, string name )", &fieldAccess) +
                          bindNative("int height( Handle h )", &heightOf) +
                          bindNative("int IndexAccess( Cells h, unsigned i )", &indexAccess))
                    .ok);
    indexCells[3] = 41;
    // h.width has no native of its own name and goes to FieldAccess with the text "width";
    // h.height finds the one-parameter native height, which is used instead.
    vmtest::Run r = runScript(
        "#global int w; #global int ht; #global int c; Handle h; h = (Handle)0x2; w = h.width; ht = h.height; "
        "Cells cs; c = cs[3]; cs[3] = 7;");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("w", 0), "i:7");   // strlen("width") + 2
    EXPECT_EQ(varText("ht", 0), "i:20"); // 2 * 10
    EXPECT_EQ(varText("c", 0), "i:41");
    EXPECT_EQ(rec.setterValue, 7);
    EXPECT_EQ(rec.setterAddress, reinterpret_cast<uintptr_t>(&indexCells[3]));
    // Index 9 is past the eight cells, so the native returns 0 and the run fails with two joined
    // messages, the second naming type and index.
    r = runScript("Cells cs; c = cs[9];");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, P + " Error during IndexAccess function execution\n" + P + "failed to access Cells [ 9 ]");
}

TEST_F(Native, FullWidthAddressesInText)
{
    // Static storage keeps both addresses valid for as long as script globals point at them.
    static int32_t cell = 0;
    static char text[] = "from host";
    std::string s = "*(int *)" + addr(&cell) + " = 5; #global string t; t = (char *)" + addr(text) + ";";
    vmtest::Run r = runScript(s);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(cell, 5);
    EXPECT_EQ(varText("t", 0), "s:from host");
    ASSERT_TRUE(runScript("#global unsigned *up; up = " + addr(&cell) + ";").ok);
    _myvar* up = variable_find(nullptr, "up");
    ASSERT_NE(up, nullptr);
    // Compares the whole pointer, so an address cut to 32 bits on the way through the text would
    // show.
    EXPECT_EQ(ldp(up->value.b), static_cast<void*>(&cell));
}

TEST_F(Native, StructFieldPtrFromNative)
{
    ASSERT_TRUE(runScript(bindNative("int sf()", &structField)).ok);
    // vv is a local variable of the script and V a local type, so the native depends on the
    // calling run to find them.
    vmtest::Run r = runScript("#global int got; typedef struct { int a; int b; } V; V vv; vv.b = 12; got = sf();");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("got", 0), "i:12");
}

int startCount = 0, finishCount = 0, lastFailed = -1, lastKind = -1;
std::string lastFinishMessage;
int onStart(_scriptinfo*)
{
    ++startCount;
    return 1;
}
int onFinish(_scriptinfo*, int failed, char* msg, int kind)
{
    ++finishCount;
    lastFailed = failed;
    lastKind = kind;
    lastFinishMessage = msg ? msg : "";
    return 1;
}
int nested(_scriptinfo*, _myretval* rv)
{
    _scriptinfo si{};
    // Starts a run inside a native on the same thread. It needs a _scriptinfo of its own, and its
    // message is freed here because it belongs to the caller.
    ScriptExecute(&si, "x = 1;");
    free(si.message);
    st32(rv->value, 1);
    return 1;
}

TEST_F(Native, HooksAreTakenAndCalledForOutermostRuns)
{
    startCount = finishCount = 0;
    ASSERT_TRUE(runScript(bindNative("int OnStart()", &onStart) + bindNative("int OnFinish()", &onFinish) +
                          bindNative("int nested( int a )", &nested))
                    .ok);
    // Reset again, because the run that binds the hooks may already have called them.
    startCount = finishCount = 0;
    vmtest::Run r = runScript("OnStart();");
    // A function bound as OnStart is taken as a hook and cannot be called by name. The hooks still
    // run once around this script.
    EXPECT_EQ(r.message, P + "unknown function 'OnStart'.");
    EXPECT_EQ(startCount, 1);
    EXPECT_EQ(finishCount, 1);
    // An unknown function leaves a message but does not make the run fail; the stray "else" in the
    // next run does.
    EXPECT_EQ(lastFailed, 0);
    EXPECT_EQ(lastKind, 1);
    EXPECT_EQ(lastFinishMessage, P + "unknown function 'OnStart'.");
    runScript("nested(1); else");
    EXPECT_EQ(startCount, 2); // not for the nested run
    EXPECT_EQ(finishCount, 2);
    EXPECT_EQ(lastFailed, 1);
}

TEST_F(Native, EnvironmentsKeepOuterVariables)
{
    // Runs with the same environment id share their non-global variables, so kept is still there
    // in the next run with id 7.
    ASSERT_TRUE(runScript("int kept; kept = 3; string t; t = \"x\";", 7).ok);
    vmtest::Run r = runScript("#global int seen; seen = kept;", 7);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(varText("seen", 0), "i:3");
    EXPECT_EQ(script_env_delete_id(0, 7), 1);
    // The second delete finds no environment with this id and returns 0.
    EXPECT_EQ(script_env_delete_id(0, 7), 0);
    r = runScript("seen = kept;", 7);
    EXPECT_EQ(r.message, P + "unknown variable 'kept'.");
    // without an environment nothing is kept
    ASSERT_TRUE(runScript("int gone; gone = 1;").ok);
    EXPECT_EQ(runScript("seen = gone;").message, P + "unknown variable 'gone'.");
}

TEST_F(Native, SeparatorJoinsMessages)
{
    // An unknown variable does not stop the run, so all three statements report, joined by the
    // given separator without one at the end.
    vmtest::Run r = runScript("a; b; c;", 0, 1, "||");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, P + "unknown variable 'a'||" + P + "unknown variable 'b'||" + P + "unknown variable 'c'");
}

TEST_F(Native, SecondRunReplacesMessage)
{
    _scriptinfo si{};
    ScriptExecute(&si, "a;");
    // The message belongs to the caller. The second run puts a new buffer into si.message and
    // leaves the first one alone, so both have to be freed, and the first could only be reached
    // through this copy.
    char* first = si.message;
    ASSERT_NE(first, nullptr);
    ScriptExecute(&si, "b;");
    EXPECT_STREQ(si.message, (P + "unknown variable 'b'").c_str());
    EXPECT_STREQ(first, (P + "unknown variable 'a'").c_str());
    free(first);
    free(si.message);
    si.message = nullptr;
    ScriptExecute(&si, "else");
    EXPECT_EQ(si.failed, 1);
    free(si.message);
    ScriptExecute(&si, "x = 1;");
    EXPECT_EQ(si.failed, 1); // never cleared
    free(si.message);
}

TEST_F(Native, LongTextsAreNeverCut)
{
    // Longer than any likely fixed buffer: the text passes through the %s formatting, the script
    // literal and strlen. The 400-letter name below puts the message text to the same test.
    std::string big(70000, 'a');
    _scriptinfo si{};
    si.globalDefs = 1;
    ASSERT_TRUE(ScriptExecuteEx(&si, "#global string big; big = \"%s\"; #global int n; n = strlen(big);", big.c_str()));
    free(si.message);
    EXPECT_EQ(varText("n", 0), "i:70000");
    std::string name(400, 'q');
    vmtest::Run r = runScript(name + "(1);");
    EXPECT_EQ(r.message, P + "unknown function '" + name + "'.");
}

// Steps of the two threads: 0 is the start, 1 means slowNative is inside the engine, 2 means the
// second thread is about to run its script.
std::atomic<int> stage{0};
std::vector<int> order;

int slowNative(_scriptinfo*, _myretval* rv)
{
    // order has no lock of its own. Both natives push to it inside a run, which holds the engine
    // lock, and the test reads it after joining both threads.
    order.push_back(1);
    stage = 1;
    // hold the engine while the other thread tries to run
    while (stage < 2) std::this_thread::yield();
    // Stage 2 is set just before the other thread asks for the lock, so the pause gives it time to
    // get there. Without the lock its 3 would land before the 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    order.push_back(2);
    st32(rv->value, 1);
    return 1;
}

int quickNative(_scriptinfo*, _myretval* rv)
{
    order.push_back(3);
    st32(rv->value, 1);
    return 1;
}

TEST_F(Native, EngineLockSerialisesThreads)
{
    ASSERT_TRUE(
        runScript(bindNative("int slow( int a )", &slowNative) + bindNative("int quick( int a )", &quickNative)).ok);
    order.clear();
    stage = 0;
    std::thread a([] {
        _scriptinfo si{};
        ScriptExecute(&si, "slow(1);");
        free(si.message);
    });
    while (stage < 1) std::this_thread::yield();
    std::thread b([] {
        _scriptinfo si{};
        // Must come before ScriptExecute: slowNative waits for stage 2 while holding the engine,
        // so setting it after the run would leave both threads waiting for each other.
        stage = 2;
        ScriptExecute(&si, "quick(1);");
        free(si.message);
    });
    a.join();
    b.join();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);
}


// The Conversion and DeleteValue natives a run finds follow every change of the globals: one bound
// after a lookup that missed is found, one deleted or freed is no longer used.
TEST_F(Native, ConversionAndDeleteValueFollowTheGlobals)
{
    const std::string miss = P + " don't know how to convert value from unsigned to FILEX.";
    ASSERT_TRUE(runScript("#global typedef unsigned FILEX; #global typedef unsigned *Handle;").ok);
    vmtest::Run r = runScript("FILEX f; f = 0x5;");
    EXPECT_EQ(r.message, miss); // the lookup misses before the native is bound
    ASSERT_TRUE(runScript(bindNative("FILEX Conversion( unsigned u )", &convUnsigned) +
                          bindNative("int DeleteValue( Handle h )", &deleteHandle))
                    .ok);
    r = runScript("#global FILEX g; g = 0x5; Handle h; h = (Handle)0x20;");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(rec.conversions, 1);
    EXPECT_GE(rec.deletes, 1);
    _myvar* g = variable_find(nullptr, "g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->value.u, 1005u);

    // a native taken out of the globals is not called again
    for (const char* name : {"Conversion", "DeleteValue"}) {
        _myvar* v = variable_find(nullptr, name);
        ASSERT_NE(v, nullptr) << name;
        // Deletes the variable directly, not by script, so a remembered lookup has to notice the
        // change of the globals.
        myvar_delete(nullptr, v);
    }
    rec = Record{};
    r = runScript("FILEX f; f = 0x5;");
    EXPECT_EQ(r.message, miss);
    EXPECT_TRUE(runScript("Handle h; h = (Handle)0x20;").ok);
    EXPECT_EQ(rec.conversions, 0);
    EXPECT_EQ(rec.deletes, 0);

    // bound again, then everything freed: no DeleteValue native runs while the globals go, and
    // the types made anew find nothing of the old globals
    ASSERT_TRUE(runScript(bindNative("FILEX Conversion( unsigned u )", &convUnsigned) +
                          bindNative("int DeleteValue( Handle h )", &deleteHandle))
                    .ok);
    EXPECT_TRUE(runScript("FILEX f; f = 0x6; #global Handle kept; kept = (Handle)0x30;").ok);
    EXPECT_EQ(rec.conversions, 1);
    // Counts so far may already include the local values of the run above, so the check is that
    // the number does not grow while everything is freed.
    const int deletes = rec.deletes;
    ScriptFreeAll();
    EXPECT_EQ(rec.deletes, deletes);
    ASSERT_TRUE(runScript("#global typedef unsigned FILEX;").ok);
    r = runScript("FILEX f; f = 0x7;");
    EXPECT_EQ(r.message, miss);
    EXPECT_EQ(rec.conversions, 1);
}

std::atomic<int> lockSeen{-1};

// Whether another thread can take the engine lock now (1) or finds it held (0).
int otherThreadTakes()
{
    // The attempt needs a new thread because the lock can be taken again by the thread that holds
    // it, so asking from here would succeed. try_lock does not wait, and join makes took readable
    // afterwards.
    int took = 0;
    std::thread t([&] {
        if (ScriptCS.try_lock()) {
            took = 1;
            ScriptCS.unlock();
        }
    });
    t.join();
    return took;
}

int nestedRunNative(_scriptinfo*, _myretval* rv)
{
    _scriptinfo si{};
    si.globalDefs = 1;
    ScriptExecute(&si, "#global int inner; inner = 7;");
    free(si.message);
    lockSeen = otherThreadTakes(); // after the nested run the outer run still holds the lock
    st32(rv->value, 1);
    return 1;
}

int outerEnters = 0;
int outerLeaves = 0;

// A run holds the engine lock (and the host's outer lock, once) until it ends, also after runs
// nested in it; then another thread takes it.
TEST_F(Native, NestedRunsKeepTheLockUntilTheOuterRunEnds)
{
    ScriptSetOuterLock([] { ++outerEnters; }, [] { ++outerLeaves; });
    ASSERT_TRUE(runScript(bindNative("int nested( )", &nestedRunNative)).ok);
    // Drops the enters and leaves counted for the binding run.
    outerEnters = outerLeaves = 0;
    lockSeen = -1;
    vmtest::Run r = runScript("#global int outer; outer = nested();");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(lockSeen.load(), 0);
    EXPECT_EQ(otherThreadTakes(), 1);
    // Each enter of the host's lock must be matched by a leave, or the host would stay locked
    // after the script.
    EXPECT_EQ(outerEnters, outerLeaves);
    EXPECT_GE(outerEnters, 1);
    EXPECT_EQ(varText("inner", 0), "i:7");
    EXPECT_EQ(varText("outer", 0), "i:1");
    myEnterCS();
    myEnterCS();
    // Two enters need two leaves: after this one the count is still one, so another thread finds
    // the lock held.
    myLeaveCS();
    EXPECT_EQ(otherThreadTakes(), 0);
    myLeaveCS();
    EXPECT_EQ(otherThreadTakes(), 1);
    // Removes the counting callbacks so that later runs, in other tests too, do not call them.
    ScriptSetOuterLock(nullptr, nullptr);
}

} // namespace
