// Internal declarations shared by the interpreter's files.
#pragma once

#include "scriptengine.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Token kinds.
enum {
    LX_UNKNOWN = 0,
    LX_INT = 1,
    LX_FLOAT = 2,
    LX_CHAR = 3,
    LX_STRING = 4,
    LX_OP = 5,
    LX_IDENT = 6,
    LX_END = 7,
    LX_UNSIGNED = 8,
    LX_LPAREN = 19,
    LX_RPAREN = 20,
    LX_COMMA = 22,
    LX_SEMI = 23,
    LX_IF = 24,
    LX_ELSE = 25,
    LX_WHILE = 26,
    LX_FOR = 27,
    LX_DO = 28,
    LX_RETURN = 29,
    LX_BREAK = 30,
    LX_LBRACE = 31,
    LX_RBRACE = 32,
    LX_LBRACKET = 41,
    LX_RBRACKET = 42,
    LX_TYPEDEF = 64,
    LX_GLOBAL = 65,
    LX_STRUCT = 66,
    LX_DOTS = 67,
    LX_INCLUDE = 69,
    LX_CONTINUE = 72,
    LX_COLON = 73,
    LX_SCOPE = 74,
    LX_MULTICALL = 75,
    LX_DEFINE = 76
};

// Operation codes.
enum {
    OP_INC = 9,
    OP_ADDASSIGN = 10,
    OP_ADD = 11,
    OP_DEC = 12,
    OP_SUBASSIGN = 13,
    OP_SUB = 14,
    OP_MULASSIGN = 15,
    OP_MUL = 16,
    OP_DIVASSIGN = 17,
    OP_DIV = 18,
    OP_ASSIGN = 21,
    OP_EQ = 33,
    OP_NE = 34,
    OP_MEMBER = 37,
    OP_INDEX = 41,
    OP_LT = 47,
    OP_LE = 48,
    OP_GT = 49,
    OP_GE = 50,
    OP_NOT = 51,
    OP_AND = 52,
    OP_BITAND = 53,
    OP_OR = 54,
    OP_BITOR = 55,
    OP_CAST = 63,
    OP_ARROW = 68,
    OP_CALL = 70,
    OP_SCOPE = 74
};

// Stack item kinds.
enum { IK_VALUE = 1, IK_LVALUE = 2, IK_CAST = 3, IK_OP = 4, IK_NAME = 5, IK_DECL = 6, IK_PARAMS = 7 };

// Internal type flag: the record is linked into the global list.
enum { MYTYPE_FLAG_INGLOBAL = 0x100 };

extern const char* const PREFIX; // "Script interpretator: "

union LexVal {
    int32_t i;
    float f;
    uint64_t u;
    char* s;
    const char* w;
};

struct _mystackitem {
    _mytype* type;
    int kind;
    _myvalue value;
    void* address;
    void* setter;
    uintptr_t setterData;
    bool owned; // the address is script-owned storage (old values there may be released)
    bool wide;  // the address is a whole value slot (a variable), not packed field storage
};

// Declarator record (value of an IK_DECL item).
struct MyDecl {
    char* name;
    _mytype* chain;
};

struct _myenv {
    _myenv* next;
    char* name;
    uintptr_t id;
    _mytype* types;
    _myvar* vars;
};

struct _myscript {
    _mytype* localTypes;
    _myvar* funcVars;
    _myvar* scriptVars;
    void* code;
    int line;
    _mystackitem* stack;
    int count;
    int capacity;
    _scriptinfo* si;
    int breakFlag;
    int returnFlag;
    int callDepth;
    int includeDepth;
    int declGlobal;
    char* message;
    const char* separator;
    int permission;
    _myenv* env;
    int* curLine;      // line counter of the text being read, for messages without one
    int nesting;       // depth of nested blocks, expressions and calls (bounds native stack use)
    size_t messageLen; // bytes of message text in use (the block may be larger)
    size_t messageCap;
    _mytype** typeMap; // compiled run: engine type of each code type entry, or null
    _myvar** varMap;   // compiled run: variable each slot is bound to, or null
};

// Stack machine instruction codes.
enum {
    MC_CALL = 1,
    MC_PUSHVAR = 2,
    MC_NEWVAR = 3,
    MC_PUSHINT = 4,
    MC_ASSIGN = 5,
    MC_ADD = 6,
    MC_SUB = 7,
    MC_MUL = 8,
    MC_DIV = 9,
    MC_INDEX = 10,
    MC_FIELD = 11,
    MC_JUMP = 12,
    MC_IFTRUE = 13,
    MC_IFFALSE = 14,
    MC_LINE = 15,
    MC_PUSHCHAR = 16,
    MC_PUSHUNSIGNED = 17,
    MC_SWAP = 18,
    MC_NE = 19,
    MC_LT = 20,
    MC_LE = 21,
    MC_GT = 22,
    MC_GE = 23,
    MC_AND = 24,
    MC_OR = 25,
    MC_EQ = 26,
    MC_ADDRESS = 27,
    MC_CONVERT = 28,
    MC_NEGATIVE = 29,
    MC_PREINC = 30,
    MC_PREDEC = 31,
    MC_POSTINC = 32,
    MC_POSTDEC = 33,
    MC_NOT = 34,
    MC_PUSHFLOAT = 35,
    MC_NEWGLOBAL = 36,
    MC_DEREF = 37,
    MC_FIELDPTR = 38,
    MC_BREAK = 39,
    MC_CONTINUE = 40,
    MC_ADDASSIGN = 41,
    MC_SUBASSIGN = 42,
    MC_MULASSIGN = 43,
    MC_DIVASSIGN = 44,
    MC_RETURN = 45,
    MC_NEWARRAY = 46,
    MC_POP = 47,
    MC_LAST = 47
};

// Marks of a function variable (`_myvar::defined`).
enum { MYFUNC_NATIVE = 0, MYFUNC_SCRIPT = 1, MYFUNC_COMPILED = 2 };

// Stack machine (machine.cpp).
int myCodePrepare(_myscript* ctx, _mycode* code);
int mytypecompare(_myscript* ctx, _mycode* code, _mytype* type, _mytype* entry);
int myExecute(_myscript* ctx, _mycode* code);
// The context of a compilation or a compiled run, set up and handed back as a
// run's (the caller empties the operand stack first); open answers the caller's
// context, close whether the run stays successful.
_myscript* code_context_open(_myscript* ctx, _scriptinfo* si);
bool code_context_close(_myscript* ctx, _scriptinfo* si, _myscript* prev, bool ok);
void myCodeList(_myscript* ctx, _mycode* code); // the numbered listing, one message each

// Compiler (compiler.cpp).
char* compile_expression(char* pos, _myscript* ctx, int* line, int single);
int my_compile_reduce(_myscript* ctx, int level, int final);

// Message text a run keeps at most; later messages are dropped.
enum { MY_MAX_MESSAGE_TEXT = 1 << 20 };

// During a variadic native call (under the engine lock): types of the further arguments.
extern _mytype* const* ScriptExtraTypes;
extern int ScriptExtraCount;

// Bound on nested blocks, expressions and script calls in one run.
enum { MY_MAX_NESTING = 1000, MY_MAX_CALL_DEPTH = 200 };
// Loop rounds and calls a run may make; 0 = unlimited (the fuzz target sets it).
extern long ScriptStepBudget;
bool script_step(_myscript* ctx);

// Process-wide state.
extern std::recursive_mutex ScriptCS;
extern int ScriptInitialized;
extern int ScriptRecur;
extern _myvar* GlobalVars;
extern _mytype* GlobalTypes;
extern _myenv* Envs;
extern MyOnStartFn MyOnStartProc;
extern MyOnFinishFn MyOnFinishProc;
extern MyMallocFn MyMallocProc;
extern MyFreeFn MyFreeProc;

// The engine lock. A host lock set with ScriptSetOuterLock is always taken first, so that a
// thread never waits for the host lock while it holds the engine's.
extern void (*ScriptOuterEnter)();
extern void (*ScriptOuterLeave)();
// How deep the calling thread holds the two through scriptLock: a nested lock of a thread that
// already holds them takes neither again.
extern constinit thread_local int ScriptLockDepth;
inline void scriptLock()
{
    if (ScriptLockDepth++ > 0) return;
    if (ScriptOuterEnter) ScriptOuterEnter();
    ScriptCS.lock();
}
inline void scriptUnlock()
{
    if (--ScriptLockDepth > 0) return;
    ScriptCS.unlock();
    if (ScriptOuterLeave) ScriptOuterLeave();
}
// The engine lock alone, for the engine's own lookups: nothing to take where the thread holds it
// through scriptLock already.
struct EngineHold {
    const bool taken = ScriptLockDepth == 0;
    EngineHold()
    {
        if (taken) ScriptCS.lock();
    }
    ~EngineHold()
    {
        if (taken) ScriptCS.unlock();
    }
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;
};
struct LockGuard {
    LockGuard() { scriptLock(); }
    ~LockGuard() { scriptUnlock(); }
};

// Unaligned-safe loads and stores (structure fields have no padding).
inline int32_t ld32(const void* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint32_t ldu32(const void* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint16_t ld16(const void* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline float ldf(const void* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}
inline double ldd(const void* p)
{
    double v;
    memcpy(&v, p, 8);
    return v;
}
inline void* ldp(const void* p)
{
    void* v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline uintptr_t ldw(const void* p)
{
    uintptr_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void st32(void* p, uint32_t v) { memcpy(p, &v, 4); }
inline void st16(void* p, uint16_t v) { memcpy(p, &v, 2); }
inline void stf(void* p, float v) { memcpy(p, &v, 4); }
inline void std_(void* p, double v) { memcpy(p, &v, 8); }
inline void stp(void* p, const void* v) { memcpy(p, &v, sizeof v); }
inline void stw(void* p, uintptr_t v) { memcpy(p, &v, sizeof v); }

// A pointer a script made that cannot be valid: null, or null moved by an offset
// (the first page is never mapped).
inline bool bad_address(const void* p) { return uintptr_t(p) < 4096; }

// Lexer (lexer.cpp).
char* lexem_get(char* pos, int* kind, LexVal* val, int* line);
_mytype* find_macros(_myscript* ctx, const char* word);
char* copy_word(const char* start, const char* end);

// Messages and engine (engine.cpp).
int myscript_message(_myscript* ctx, const char* format, ...);
std::string my_vformat(const char* format, va_list ap, bool* ok); // the whole text
void myscript_update();
_myenv* myenv_find_by_id(uintptr_t id);
_myenv* myenv_create(const char* name, uintptr_t id);
void myenv_delete(_myenv* env);
void myvar_delete(_myscript* ctx, _myvar* v);
void myvar_free_list(_myscript* ctx, _myvar** list);
void DefineEmbedded();

// Types (types.cpp).
int define_standard_types();
int mytype_isglobal(const _mytype* t);
int mytype_exists(const _mytype* list, const _mytype* t);
int mytype_isenv(const _mytype* t, const _myenv* env);
int mytype_is_ptr(const _mytype* t);
_mytype* mytype_base(const _mytype* t);
int check_globaltype(const _mytype* t);
int mytype_is_identical(_myscript* ctx, const _mytype* a, const _mytype* b);
_mytype* mytype_ptr(_myscript* ctx, _mytype* base, int kind, int named);
_mytype* mytype_array(_myscript* ctx, _mytype* elem, int count);
_mytype* MyTypeOrdering(_myscript* ctx, _mytype* t);
MyDecl* MyTypeDefinition(_myscript* ctx, _mytype* base);
void mytype_delete_all(_mytype** list);
void mytype_free_record(_mytype* t);
void mytype_link_global(_mytype* t);
void mytype_link_local(_myscript* ctx, _mytype* t);
void mytype_retire_local(_myscript* ctx);
void mytype_free_retired();
int mytype_alive(const _mytype* t); // still a record of the engine (global, env or retired)
// The global variables (GlobalVars) and named global types (GlobalTypes) of a name, in list order,
// or null when there are none; with ScriptCS held. Whatever links or unlinks a global, or names a
// global type, calls ScriptNamesChanged.
const std::vector<_myvar*>* ScriptGlobalVarsNamed(const char* name);
const std::vector<_mytype*>* ScriptGlobalTypesNamed(const char* name);
// The same for a name looked up again and again: the answer is kept with the lookup until the
// global lists change.
struct ScriptNameLookup {
    const char* name;
    uint64_t changes = 0;
    const std::vector<_myvar*>* vars = nullptr;
};
const std::vector<_myvar*>* ScriptGlobalVarsNamed(ScriptNameLookup& kept);
// The unnamed global types of a kind made from base, in list order, or null.
const std::vector<_mytype*>* ScriptGlobalTypesUnnamed(const _mytype* base, int kind);
void ScriptNamesChanged();
// What keeps the index current for the common changes: a variable or type just linked at the head
// of its global list, a variable just unlinked from it.
void ScriptNamesVarLinked(_myvar* v);
void ScriptNamesVarUnlinked(_myvar* v);
void ScriptNamesTypeLinked(_mytype* t);

_myvar* FunctionFindBinar(_myscript*, const char* name, _mytype* t1, _mytype* t2);
_myvar* FunctionFindFieldAccess(_myscript*, _mytype* t);
_myvar* FunctionFindIndexAccess(_myscript*, _mytype* t);
_myvar* FunctionFindConversion(_myscript*, _mytype* to, _mytype* from);
_myvar* FunctionFindHostVar(_myscript*, const char* name);
_myvar* FunctionFindDeleteValue(_myscript*, _mytype* t);
_myvar* FunctionFindDot(_myscript*, const char* name, _mytype* t);
const char* tname(const _mytype* t);
_mymember* member_find(const _mytype* st, const char* name, intptr_t* offset);

// Values (values.cpp).
enum { VS_SRC_NARROW = 1, VS_DST_NARROW = 2 };
int value_set(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype);
int value_set_n(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype, int flags);
int value_add(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype);
int value_sub(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype);
int value_mul(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype);
int value_div(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype);
int value_compound(_myscript* ctx, int op, void* dst, _mytype* dtype, const void* src, _mytype* stype);
void myvalue_delete(_myscript* ctx, _mytype* type, void* slot);
void myvalue_delete_n(_myscript* ctx, _mytype* type, void* slot, bool narrow);
void load_narrow(_mytype* type, const void* addr, _myvalue* out);
void store_narrow(_mytype* type, void* addr, const _myvalue* in);
void* struct_data(_mytype* st, void* slot, bool narrow);
int stack_reserve(_myscript* ctx, int items); // room for that many items
int stack_push(_myscript* ctx, _mytype* type, const void* src, int kind);
int stack_insert(_myscript* ctx, _mytype* type, const void* src, int kind, int index);
void stack_remove_n(_myscript* ctx, int index);
void stack_remove(_myscript* ctx, _mystackitem* item);
void stack_truncate(_myscript* ctx, int level);
_myvar* variable_find(_myscript* ctx, const char* name);
_myvar* variable_new(_myscript* ctx, const char* name, _mytype* type);
// Memory budget of a run (texts, arrays, structure blocks; 0 = unlimited). Runs
// nest; the outermost one starts the count. Over the budget MyMalloc and
// my_block_alloc answer null.
extern size_t ScriptMemoryBudget;
struct MemoryRun {
    MemoryRun();
    ~MemoryRun();
    MemoryRun(const MemoryRun&) = delete;
    MemoryRun& operator=(const MemoryRun&) = delete;
    static bool takeExceeded(); // whether an allocation was refused since the last call
};
void script_memory_message(_myscript* ctx); // the run's message for a refused allocation
void script_memory_adopt(void* text);       // a native's text result now belongs to the run
void* my_block_alloc(size_t size);          // zeroed array or structure block, within the budget
void my_block_free(void* block);
void* my_malloc_unmeasured(size_t size); // engine's own texts (messages): no budget
void my_free_unmeasured(void* block);
char* my_strdup(const char* s);                // through MyMalloc
uint16_t* my_wcsdup(const uint16_t* s);        // through MyMalloc
char* my_asprintf(const char* format, ...);    // through MyMalloc
char* my_concat(const char* a, const char* b); // through MyMalloc; null counts as empty
_myscript* temp_context(_scriptinfo* si, _myscript* storage);

// Expressions (expr.cpp, binar.cpp, funcall.cpp).
char* expression(char* pos, _myscript* ctx, int* line, int execute);
char* typedef_expr(char* pos, _myscript* ctx, int* line, int execute);
char* my_value_initializer(_myscript* ctx, char* pos, int* line, int execute, void* dst, _mytype* dtype);
int my_typedef_reduce(_myscript* ctx, int level);
// How a reduction applies operations: the interpreter's evaluate, the compiler's
// emit code. With waits set (the compiler between tokens), an operation whose
// operands may still grow ends the reduction instead.
struct ReduceRules {
    int (*binar)(_myscript* ctx, int op);
    int (*unar)(_myscript* ctx, int op);
    int (*postunar)(_myscript* ctx, int op);
    int (*call)(_myscript* ctx, int name, int multicall);
    int multicall;
    bool waits;
    bool postunarOnlyIncDec; // an operation before another goes to postunar only for ++ and --
};
// Applies operations to the two or more items above level by priority; 0 after a failure.
int reduce_window(_myscript* ctx, int level, const ReduceRules& rules);
int do_unar(_myscript* ctx, int i);
int do_postunar(_myscript* ctx, int i);
int do_binar(_myscript* ctx, int i);
int do_funcall(_myscript* ctx, int index, int multicall);
int operation_pri(int code);
int operation_is_RtL(int code);
int is_operand(_myscript* ctx, const _mystackitem* it);
int is_operation(const _mystackitem* it);
int is_postunar_operation(const _mystackitem* it);
int item_init(_myscript* ctx, _mystackitem* it, _mytype* type, const void* src, int kind);
void item_release(_myscript* ctx, _mystackitem* it);
int push_raw(_myscript* ctx, _mytype* type, const _myvalue* slot, int kind);
int call_native(void* fn, _scriptinfo* si, _myretval* rv, int nfixed, void** args, int variadic, int nextra,
                void** extra, int method);

// Statements (statements.cpp).
char* do_block(char* pos, _myscript* ctx, int* line, int blockMode, int execute, int inLoop);
void decl_free(MyDecl* d);
// "#include" and "typedef" as statements: the argument after the keyword; an include
// runs body on the file's text (the interpreter's or the compiler's block).
typedef char* (*IncludeBody)(char* text, _myscript* ctx, int* line, int exec);
char* do_include_statement(char* q, _myscript* ctx, int* line, int exec, IncludeBody body);
char* do_typedef_statement(char* q, _myscript* ctx, int* line, bool pendingGlobal);
void member_list_free(_mymember* m);
