/*
 * Declares the configuration-file object TwIni to the script engine and implements its functions
 * on the Inif store. VmHostScriptInitialize runs the window layer's rows and then this table, so
 * TwGuiWindowDeclarations must be set before it is called. Each native unpacks its arguments with
 * the small helpers, passes them to one Inif function and stores that function's answer as the
 * script result.
 */
#include "guiscript.h"

#include <cstring>

#include "declhelpers.h"
#include "scriptnative.h"
#include "xoconfig.h"

namespace {

// Fills the last three fields of a row: VM_NATIVE(myTwIniFree) gives the text "myTwIniFree", the
// function's address and 0.
#define VM_NATIVE(fn) #fn, reinterpret_cast < void*>(&fn), 0

// Order matters: the typedef comes first because the later rows use the name TwIni. The char* and
// string forms of a method share one native, which reads both as a character pointer. A changed
// parameter list must be matched by the argument numbers in that native.
const TwScriptDecl kGuiDeclarations[] = {
    {"#global typedef unsigned *TwIni;", TwScriptDecl::Declaration, nullptr, nullptr, 0},
    {"TwIni *TwIniAlloc()", TwScriptDecl::Native, VM_NATIVE(myTwIniAlloc)},
    {"int TwIni::Free()", TwScriptDecl::Native, VM_NATIVE(myTwIniFree)},
    {"int TwIni::Load( char *filename )", TwScriptDecl::Native, VM_NATIVE(myTwIniLoad)},
    {"int TwIni::Load( string filename )", TwScriptDecl::Native, VM_NATIVE(myTwIniLoad)},
    {"int TwIni::Save( char *filename )", TwScriptDecl::Native, VM_NATIVE(myTwIniSave)},
    {"int TwIni::Save( string filename )", TwScriptDecl::Native, VM_NATIVE(myTwIniSave)},
    {"int TwIni::Get( char *section, char *key, char *type, unsigned *data, int datasz )", TwScriptDecl::Native,
     VM_NATIVE(myTwIniGet)},
    {"int TwIni::Get( string section, string key, string type, unsigned *data, int datasz )", TwScriptDecl::Native,
     VM_NATIVE(myTwIniGet)},
    {"int TwIni::Set( char *section, char *key, char *type, unsigned *data, int datasz )", TwScriptDecl::Native,
     VM_NATIVE(myTwIniSet)},
    {"int TwIni::Set( string section, string key, string type, unsigned *data, int datasz )", TwScriptDecl::Native,
     VM_NATIVE(myTwIniSet)},
    {"int TwIni::Delete( char *section, char *key )", TwScriptDecl::Native, VM_NATIVE(myTwIniDelete)},
    {"int TwIni::Delete( string section, string key )", TwScriptDecl::Native, VM_NATIVE(myTwIniDelete)},
    {"int TwIni::Comment( char *section, char *key, char *comment, int above )", TwScriptDecl::Native,
     VM_NATIVE(myTwIniComment)},
    {"int TwIni::Comment( string section, string key, string comment, int above )", TwScriptDecl::Native,
     VM_NATIVE(myTwIniComment)},
};

#undef VM_NATIVE

// Pointer-wide argument k (texts, addresses and the object itself), null when absent.
void* pointerArg(int count, void** args, int k)
{
    // args[k] is the address of the value, not the value itself, so the pointer is copied out of
    // it. memcpy does this without assuming any alignment.
    if (!args || k >= count || !args[k]) return nullptr;
    void* p;
    std::memcpy(&p, args[k], sizeof p);
    return p;
}

const char* textArg(int count, void** args, int k) { return static_cast<const char*>(pointerArg(count, args, k)); }

int32_t intArg(int count, void** args, int k)
{
    // An absent argument reads as 0, so a caller cannot tell it from a 0 that was passed.
    if (!args || k >= count || !args[k]) return 0;
    int32_t v;
    std::memcpy(&v, args[k], sizeof v);
    return v;
}

// The tree of a method call: null when the call has fewer than `needed` arguments (the object
// counted) or no object.
void* tree(int count, void** args, int needed) { return count < needed ? nullptr : pointerArg(count, args, 0); }

// Type codes by exact name; 0 for any other name.
int typeCode(const char* name)
{
    // The comparison is case-sensitive: "LONG" gives INIF_INT, "long" gives 0. name must not be
    // null, so callers check it or put a default in its place.
    static const struct {
        const char* name;
        int code;
    } kTypes[] = {{"BYTE", INIF_BYTE},   {"LONG", INIF_INT},      {"FLOAT", INIF_FLOAT},    {"DOUBLE", INIF_DOUBLE},
                  {"STRING", INIF_TEXT}, {"STATBUF", INIF_BLOCK}, {"ALLOCBUF", INIF_BLOCK2}};
    for (const auto& t : kTypes)
        if (std::strcmp(name, t.name) == 0) return t.code;
    return 0;
}

} // namespace

const TwScriptDecl* TwGuiScriptDeclarations(int* count)
{
    if (count) *count = int(sizeof kGuiDeclarations / sizeof kGuiDeclarations[0]);
    return kGuiDeclarations;
}

const TwScriptDecl* (*TwGuiWindowDeclarations)(int* count) = nullptr;

// One zeroed script record with globalDefs set serves all rows. Declaration rows are run as script
// text, the others are bound to their native address; the trace hook sees each text before it is
// processed.
void VmHostScriptInitialize()
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    auto declare = [&](const TwScriptDecl& d) {
        if (TwScriptDeclTrace) TwScriptDeclTrace(d.text);
        if (d.kind == TwScriptDecl::Declaration)
            TwRunDeclaration(&si, d.text);
        else
            TwBindDeclaration(&si, d.text, d.address);
    };
    // The count stays 0 and the rows null when no window layer is installed, so the loop is
    // skipped and the TwIni rows are still declared.
    int windowRows = 0;
    const TwScriptDecl* rows = TwGuiWindowDeclarations ? TwGuiWindowDeclarations(&windowRows) : nullptr;
    for (int k = 0; rows && k < windowRows; ++k) declare(rows[k]);
    for (const TwScriptDecl& d : kGuiDeclarations) declare(d);
}

// The tree created here is the object that the other natives receive as argument 0; it lasts until
// the script calls Free.
int myTwIniAlloc(_scriptinfo*, _myretval* rv)
{
    twnative::setPointer(rv, InifAlloc());
    return 1;
}

// The result is set to 0 before the checks, as in the natives below, so an early return still
// leaves a defined answer. The result is 1 once a tree was freed.
int myTwIniFree(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    void* t = tree(count, args, 1);
    if (!t) return 1;
    InifFree(t);
    TwSetResultInt(rv, 1);
    return 1;
}

// Two arguments are needed: the object and the file name.
int myTwIniLoad(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    if (void* t = tree(count, args, 2)) TwSetResultInt(rv, InifLoad(t, textArg(count, args, 1)));
    return 1;
}

int myTwIniSave(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    if (void* t = tree(count, args, 2)) TwSetResultInt(rv, InifSave(t, textArg(count, args, 1)));
    return 1;
}

// Six arguments are needed because the object counts as one beside the five declared. A missing
// type leaves the result at 0.
int myTwIniGet(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    void* t = tree(count, args, 6);
    const char* type = textArg(count, args, 3);
    if (!t || !type) return 1;
    const int code = typeCode(type);
    // An unknown type name makes the native itself return 0, whereas a missing object returns 1
    // with a script result of 0. myTwIniSet does the same.
    if (!code) return 0;
    TwSetResultInt(rv, InifGet(t, textArg(count, args, 1), textArg(count, args, 2), code, pointerArg(count, args, 4),
                               intArg(count, args, 5)));
    return 1;
}

int myTwIniSet(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    void* t = tree(count, args, 6);
    if (!t) return 1;
    const char* type = textArg(count, args, 3);
    // Unlike in myTwIniGet, a null type is accepted here and treated as "LONG".
    const int code = typeCode(type ? type : "LONG");
    if (!code) return 0;
    TwSetResultInt(rv, InifSet(t, textArg(count, args, 1), textArg(count, args, 2), code, pointerArg(count, args, 4),
                               intArg(count, args, 5)));
    return 1;
}

int myTwIniDelete(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    if (void* t = tree(count, args, 3))
        TwSetResultInt(rv, InifDelete(t, textArg(count, args, 1), textArg(count, args, 2)));
    return 1;
}

// Argument 4 is the number declared as above; the three texts before it are section, key and
// comment.
int myTwIniComment(_scriptinfo*, _myretval* rv, int count, void** args)
{
    TwSetResultInt(rv, 0);
    if (void* t = tree(count, args, 5))
        TwSetResultInt(rv, InifComment(t, textArg(count, args, 1), textArg(count, args, 2), textArg(count, args, 3),
                                       intArg(count, args, 4)));
    return 1;
}
