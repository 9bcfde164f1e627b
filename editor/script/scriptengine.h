// Velmira script engine: public interface.
//
// How a host runs text:
//   _scriptinfo si;  memset(&si, 0, sizeof si);
//   si.globalDefs = 1;                       // let "#global" make global names
//   si.envId = (uintptr_t)hostRecord;        // optional: keep outer variables per id
//   bool ok = ScriptExecute(&si, "x = 1;");  // the text is copied; it may be const
//   if (si.message) { ...; free(si.message); si.message = nullptr; }
//   (a run can succeed and still hand back warnings in si.message)
//
// How a host binds a native:
//   static int MyCos(_scriptinfo* si, _myretval* rv, void* f)
//   { *(float*)rv->value = cosf(*(float*)f); return 1; }   // 1 = success
//   ScriptExecuteEx(&si, "#global float cos( float f ) = " VM_SCRIPT_ADDR ";",
//                   (uintptr_t)&MyCos);
// Every address printed into declaration text uses VM_SCRIPT_ADDR ("0x%" PRIXPTR)
// with a uintptr_t argument; hex literals take up to 16 digits.
//
// Native calling forms (all return 1 for success, anything else = failure):
//   ordinary, N declared parameters (0..16):  fn(si, rv, p1, ..., pN)
//       each p points to a temporary copy converted to the parameter's type
//       ("int" -> int32_t*, "string" -> char**, "float" -> float*, struct -> its bytes)
//   variadic ("..." at the end):              fn(si, rv, p1, ..., pN, int count, void** extra)
//   method ("Type::name"):                    fn(si, rv, int count, void** args)
//       args[0] points to a copy of the object, count includes it
// Declare natives with void* parameters (typed pointers work on this ABI too):
// the engine calls through a function-pointer cast chosen by arity.
// A structure argument arrives as a pointer to its value slot: the fields themselves
// for structures of at most 12 bytes, else a pointer to the structure's block; read
// fields by name with ScriptStructPtrFieldPtr(si, arg, "TypeName", "field").
// Result: write into rv->value (16 bytes, zeroed) in the declared return type;
// a string result is a malloc'ed text that the engine takes over.
//
// Value sizes: int/unsigned/float 4, word 2, char 1, double 8, string/unistring,
// pointers and functions sizeof(void*). Structures have no padding; a structure of
// at most 12 bytes lives inside a value slot, a larger one in an owned block.
// An "unsigned" holds a 32-bit number in its low 4 bytes; a value that came from
// an address (a hex literal, a pointer) keeps the full address in the first 8
// bytes of its slot, so natives that take an address as "unsigned" read a uintptr_t.
//
// Only text the program or a plug-in composes itself may be run here; never text
// read from projects, media or user files.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>

#define VM_SCRIPT_ADDR "0x%" PRIXPTR

extern "C" {

struct _myscript; // execution context of one run (opaque)
struct _myenv;    // environment (opaque)

// Caller's record for one or more runs; zero it before use.
typedef struct _scriptinfo {
    intptr_t globalDefs;    // 0  in: non-zero allows "#global" definitions
    intptr_t failed;        // 1  out: set to 1 when a run fails, never cleared
    void* context;          // 2  in: opaque pointer for natives (host communication block)
    struct _myscript* exec; // 3  during a run: the execution context; 0 outside
    char* message;          // 4  out: messages of the run (malloc'ed) or null; caller frees
    const char* separator;  // 5  in: text put between messages; null = line feed
    uintptr_t envId;        // 6  in: environment id, 0 for none
} _scriptinfo;

// Return record handed to a native; zeroed before each call.
typedef struct _myretval {
    void* value;          // 0  in: 16-byte zeroed result storage
    void* address;        // 1  out (operator natives): result is an l-value at this address
    const char* typeName; // 2  out: result type name for functions declared with anytype
    intptr_t reserved;    // 3
    void* setter;         // 4  out (index natives): native an assignment calls
    void* setterData;     // 5  in: 256-byte scratch (ordinary calls) or &item setter word
} _myretval;

// Type kinds.
enum {
    MYKIND_BASIC = 0,
    MYKIND_ALIAS = 1,
    MYKIND_PTR = 2,
    MYKIND_ARRAY = 3,
    MYKIND_STRUCT = 4,
    MYKIND_FUNC = 5,
    MYKIND_MACRO = 6
};
enum { MYTYPE_FLAG_GLOBAL = 4, MYTYPE_FLAG_VARARGS = 8 };

typedef struct _mymember {
    char* name;
    struct _mytype* type;
    struct _mymember* next;
} _mymember;

typedef struct _mytype {
    uintptr_t flags;
    char* name;           // null for unnamed derived types
    intptr_t kind;        // MYKIND_*
    struct _mytype* base; // alias target, pointee, element, return type
    intptr_t count;       // array elements, structure fields, parameters
    _mymember* members;   // fields / parameters in declaration order
    char* macro;          // macro replacement word
    struct _mytype* next;
    intptr_t size; // bytes
} _mytype;

// Value slot: 12 bytes of payload, kept in 16 for pointer alignment.
typedef union _myvalue {
    unsigned char b[16];
    int32_t i;
    uint32_t u;
    uint16_t w;
    uint8_t c;
    float f;
    double d;
    void* p;
    char* s;
    uint16_t* us;
    uintptr_t a;
} _myvalue;

typedef struct _myvar {
    struct _myvar* next;
    char* name;
    _mytype* type;
    _myvalue value;        // functions: body text (p) and first body line (b[8..11])
    unsigned char defined; // 1: script-defined function with body, 0: native
} _myvar;

// Compiled code: instructions for the stack machine, the variables and constants
// they name, and the code's own copies of the types involved. A type entry's
// `next` holds the engine type it was copied from.
typedef union _myoperand {
    int32_t i; // argument count, slot, type, relative jump, line, integer
    uint32_t u;
    float f;
    char c;
    unsigned char b[12];
} _myoperand;

typedef struct _mycommand {
    int32_t code;
    int32_t reserved; // always 0
    _myoperand operand;
} _mycommand;

typedef struct _myslot {
    char* name;     // null for a constant
    _mytype* type;  // entry of the code's type array
    _myvalue value; // constant's value; a compiled function's body (_mycode*)
} _myslot;

typedef struct _mycode {
    _mycommand* commands;
    int32_t count;
    int32_t capacity;
    _myslot* slotTable;
    int32_t slotCount;
    _mytype* types;
    int32_t typeCount;
} _mycode;

// Forms of the natives the engine calls in special roles.
typedef int (*MyConversionFn)(_scriptinfo*, void* dst, void* src);
typedef int (*MyDeleteValueFn)(_scriptinfo*, void* slot);
typedef int (*MyHostVarFn)(_scriptinfo*, _myretval*);
typedef int (*MyDotFn)(_scriptinfo*, _myretval*, void* object);
typedef int (*MyFieldAccessFn)(_scriptinfo*, _myretval*, void* object, void* nameptr);
typedef int (*MyIndexAccessFn)(_scriptinfo*, _myretval*, void* object, void* index);
typedef int (*MySetterFn)(_scriptinfo*, _myretval*, void* address, void* newValue);
typedef int (*MyOnStartFn)(_scriptinfo*);
typedef int (*MyOnFinishFn)(_scriptinfo*, int failed, char* message, int kind);
typedef void* (*MyMallocFn)(size_t);
typedef void (*MyFreeFn)(void*);

// Entry points. The engine lock is held for the whole run.
bool ScriptExecute(_scriptinfo* si, const char* text);
bool ScriptExecuteEx(_scriptinfo* si, const char* format, ...);
int script_execute(_scriptinfo* si, const char* text);
int script_execute_env(_scriptinfo* si, uintptr_t ignored, const char* text);
int script_execute_ex(_scriptinfo* si, uintptr_t ignored, const char* text);
int script_env_delete_id(uintptr_t ignored, uintptr_t id);
void ScriptFreeAll(void);

// Compiled path: text to code, code run on the stack machine. The code object is
// returned also when compilation failed (then si->failed is set); null only when
// it cannot be allocated. The caller frees it with ScriptCodeDelete.
_mycode* ScriptCompile(_scriptinfo* si, const char* text);
_mycode* ScriptCompileEx(_scriptinfo* si, const char* format, ...);
int ScriptCodeExecute(_scriptinfo* si, _mycode* code); // 1 when the run succeeded
void ScriptCodeDelete(_mycode* code);
// Building a code object; each answers the new number, -1 when memory runs out.
int myCommandAdd(_mycode* code, int op, const void* operand);
int myTypeAdd(_mycode* code, _mytype* type);
int myConstantAdd(_mycode* code, _mytype* type, const void* value);
int myVariableAdd(_mycode* code, const char* name, _mytype* type);

// Engine lock (recursive).
// A host lock taken before the engine lock wherever the engine takes its own (set once, before
// any script runs): host and engine locks are then always taken in that order.
void ScriptSetOuterLock(void (*enter)(void), void (*leave)(void));
void myEnterCS(void);
void myLeaveCS(void);
void myInitCS(void);

// Text allocation through the "Malloc"/"Free" hooks (C library when unset).
void* MyMalloc(size_t size);
void MyFree(void* block);

// The formatter behind the script's sprintf, for natives with a format and "...": the text goes
// to rv->value as a string result (malloc'ed; the caller takes it over). 1 on success.
int ScriptSprintf(_scriptinfo* si, _myretval* rv, void* format, int count, void** args);

// Field addresses for natives; null when unknown.
void* ScriptStructFieldPtr(_scriptinfo* si, const char* varName, const char* fieldName);
void* ScriptStructPtrFieldPtr(_scriptinfo* si, void* slot, const char* typeName, const char* fieldName);

// Type lookup (context may be null: global list only).
_mytype* find_mytype_byname(struct _myscript* ctx, const char* name);

extern _mytype* MYTYPE_INT;
extern _mytype* MYTYPE_FLOAT;
extern _mytype* MYTYPE_STRING;
extern _mytype* MYTYPE_CHAR;
extern _mytype* MYTYPE_WORD;
extern _mytype* MYTYPE_UNSIGNED;
extern _mytype* MYTYPE_DOUBLE;
extern _mytype* MYTYPE_UNISTRING;

// 16-bit texts.
size_t myscript_wcslen(const uint16_t* s);
uint16_t* myscript_wcscpy(uint16_t* dst, const uint16_t* src);
uint16_t* myscript_wcsncpy(uint16_t* dst, const uint16_t* src, size_t n);
uint16_t* myscript_wcscat(uint16_t* dst, const uint16_t* src);
int myscript_wcscmp(const uint16_t* a, const uint16_t* b);

} // extern "C"
