// Entry points, the engine lock, environments, messages, hooks and shut-down.
#include "script_internal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs script text under one recursive engine lock and keeps the process-wide state: global
// variables, types, environments and the hook pointers. A run goes through runText, which defines
// the standard types on first use, builds a context, hands a private copy of the text to do_block,
// then releases the operand stack, variables and local types before it reports. Messages gather in
// the context during the run. Environments are found by id and stay from one run to the next until
// they are deleted or ScriptFreeAll takes everything down.
std::recursive_mutex ScriptCS;
constinit thread_local int ScriptLockDepth = 0;
int FirstScriptCall = 1;
int ScriptInitialized = 0;
// Depth of nested runText calls, changed under the engine lock. The start and finish hooks fire at
// depth 1 only.
int ScriptRecur = 0;
_myvar* GlobalVars = nullptr;
_mytype* GlobalTypes = nullptr;
_myenv* Envs = nullptr;
namespace {
// How many environments Envs holds, kept under the engine lock; read without it to answer a
// delete when there is none (most calls end without having made one).
std::atomic<int> g_envCount{0};
} // namespace
MyOnStartFn MyOnStartProc = nullptr;
MyOnFinishFn MyOnFinishProc = nullptr;
MyMallocFn MyMallocProc = nullptr;
MyFreeFn MyFreeProc = nullptr;

const char* const PREFIX = "Script interpretator: ";

void (*ScriptOuterEnter)() = nullptr;
void (*ScriptOuterLeave)() = nullptr;

void ScriptSetOuterLock(void (*enter)(void), void (*leave)(void))
{
    ScriptOuterEnter = enter;
    ScriptOuterLeave = leave;
}

void myEnterCS() { scriptLock(); }
void myLeaveCS() { scriptUnlock(); }
void myInitCS() {}

int myscript_message(_myscript* ctx, const char* format, ...)
{
    if (!ctx) return 0;
    va_list ap;
    va_start(ap, format);
    // formatted whole: a long name is never cut into a misleading message
    bool formatted;
    std::string msg = my_vformat(format, ap, &formatted);
    va_end(ap);
    if (!formatted) return 0;
    const char* sep = ctx->separator ? ctx->separator : "\n";
    // The first message gets no separator. With "\n", adding "cd" to "ab" needs 2 + 1 + 2 + 1 = 6
    // bytes, the last for the terminator.
    const size_t sepLen = ctx->message ? strlen(sep) : 0;
    const size_t need = ctx->messageLen + sepLen + msg.size() + 1;
    if (need > MY_MAX_MESSAGE_TEXT) return 0; // a runaway loop of warnings stops adding
    if (need > ctx->messageCap) {
        // grown by doubling, so that many messages cost linear time
        size_t cap = ctx->messageCap ? ctx->messageCap * 2 : 256;
        while (cap < need) cap *= 2;
        char* text = static_cast<char*>(my_malloc_unmeasured(cap));
        if (!text) return 0;
        if (ctx->message) {
            memcpy(text, ctx->message, ctx->messageLen + 1);
            my_free_unmeasured(ctx->message);
        }
        ctx->message = text;
        ctx->messageCap = cap;
    }
    // The separator overwrites the old terminator; messageLen never counts the terminator.
    memcpy(ctx->message + ctx->messageLen, sep, sepLen);
    memcpy(ctx->message + ctx->messageLen + sepLen, msg.c_str(), msg.size() + 1);
    ctx->messageLen += sepLen + msg.size();
    return 1;
}

void script_memory_message(_myscript* ctx)
{
    // The shift turns bytes into MiB: 67108864 >> 20 gives 64.
    myscript_message(ctx, "%s%s (%u MiB)", PREFIX, "script memory budget exceeded", unsigned(ScriptMemoryBudget >> 20));
}

// A function variable without `defined` holds a native address, which must not be freed; a defined
// one owns the block its value points to.
static void freeVarRecord(_myscript* ctx, _myvar* v)
{
    if (v->type && v->type->kind == MYKIND_FUNC) {
        if (v->defined) free(ldp(v->value.b));
    } else {
        myvalue_delete(ctx, v->type, v->value.b);
    }
    free(v->name);
    free(v);
}

void myvar_free_list(_myscript* ctx, _myvar** list)
{
    while (_myvar* v = *list) {
        *list = v->next;
        freeVarRecord(ctx, v);
    }
}

// Compares addresses without reading v, so a false result lets the caller leave a record alone
// that is not in this list.
static bool unlink(_myvar** list, _myvar* v)
{
    for (_myvar** pp = list; *pp; pp = &(*pp)->next)
        if (*pp == v) {
            *pp = v->next;
            return true;
        }
    return false;
}

// Looks in the function's variables, then the script's, then the globals, the last under the lock.
// A record found in none of them is not touched.
void myvar_delete(_myscript* ctx, _myvar* v)
{
    if (!v) return;
    if (!ctx) {
        LockGuard lock;
        if (unlink(&GlobalVars, v)) {
            ScriptNamesVarUnlinked(v);
            free(v->name);
            free(v);
        }
        return;
    }
    if (unlink(&ctx->funcVars, v) || unlink(&ctx->scriptVars, v)) {
        freeVarRecord(ctx, v);
        return;
    }
    LockGuard lock;
    if (unlink(&GlobalVars, v)) {
        // Told while v->name is still alive, so it has to come before the record is freed.
        ScriptNamesVarUnlinked(v);
        freeVarRecord(ctx, v);
    }
}

void myscript_update()
{
    LockGuard lock;
    // The hook functions a script defined natively take their places and leave the globals.
    struct Hook {
        const char* name;
        void (*take)(void*);
    };
    static const Hook hooks[] = {
        {"OnStart", [](void* fn) { MyOnStartProc = reinterpret_cast<MyOnStartFn>(fn); }},
        {"OnFinish", [](void* fn) { MyOnFinishProc = reinterpret_cast<MyOnFinishFn>(fn); }},
        {"Malloc", [](void* fn) { MyMallocProc = reinterpret_cast<MyMallocFn>(fn); }},
        {"Free", [](void* fn) { MyFreeProc = reinterpret_cast<MyFreeFn>(fn); }},
    };
    for (const Hook& h : hooks) {
        const std::vector<_myvar*>* named = ScriptGlobalVarsNamed(h.name);
        if (!named) continue;
        // Collected first, so that the vector being walked is finished with before
        // ScriptNamesVarUnlinked is called. With several natives of one name the last one walked
        // takes the hook.
        std::vector<_myvar*> taken;
        for (_myvar* v : *named)
            if (v->type && v->type->kind == MYKIND_FUNC && ldp(v->value.b) && !v->defined) {
                h.take(ldp(v->value.b));
                taken.push_back(v);
            }
        for (_myvar* v : taken) {
            if (unlink(&GlobalVars, v)) ScriptNamesVarUnlinked(v);
            free(v->name);
            free(v);
        }
    }
}

// The result stays valid only while nobody deletes the environment, so keep the lock held as long
// as it is used, as runText does.
_myenv* myenv_find_by_id(uintptr_t id)
{
    LockGuard lock;
    for (_myenv* e = Envs; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

_myenv* myenv_create(const char* name, uintptr_t id)
{
    auto* e = static_cast<_myenv*>(calloc(1, sizeof(_myenv)));
    if (!e) return nullptr;
    if (name) {
        e->name = static_cast<char*>(malloc(strlen(name) + 1));
        if (!e->name) {
            free(e);
            return nullptr;
        }
        strcpy(e->name, name);
    }
    e->id = id;
    LockGuard lock;
    // Linked at the head without a check for duplicates: of two environments with the same id the
    // newer is found.
    e->next = Envs;
    Envs = e;
    g_envCount.fetch_add(1, std::memory_order_release);
    return e;
}

void myenv_delete(_myenv* env)
{
    LockGuard lock;
    _myenv** pp = &Envs;
    while (*pp && *pp != env) pp = &(*pp)->next;
    // An env that is not in the list is ignored, and is compared before it is read.
    if (!*pp) return;
    *pp = env->next;
    g_envCount.fetch_sub(1, std::memory_order_release);
    _myscript tmp;
    memset(&tmp, 0, sizeof tmp);
    tmp.env = env;
    // Variables go before types, because releasing a variable reads its type.
    myvar_free_list(&tmp, &env->vars);
    mytype_delete_all(&env->types);
    free(env->name);
    free(env);
}

int script_env_delete_id(uintptr_t, uintptr_t id)
{
    // None held: nothing to delete (an environment made meanwhile on another thread counts as
    // made after this delete, as it would after the lock).
    if (g_envCount.load(std::memory_order_acquire) == 0) return 0;
    LockGuard lock;
    _myenv* e = myenv_find_by_id(id);
    if (!e) return 0;
    myenv_delete(e);
    return 1;
}

// One run of text; kind 1 for ScriptExecute, 0 for the second family.
static bool runText(_scriptinfo* si, const char* text, int kind)
{
    LockGuard lock;
    MemoryRun memory;
    FirstScriptCall = 0;
    ++ScriptRecur;
    if (!ScriptInitialized) {
        define_standard_types();
        // Set before DefineEmbedded, so that a run started from inside it would not enter this
        // block again.
        ScriptInitialized = 1;
        DefineEmbedded();
    }
    if (ScriptRecur == 1 && MyOnStartProc) MyOnStartProc(si);

    _myscript ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.si = si;
    // The second family always has permission 1; ScriptExecute has it only when globalDefs is set.
    ctx.permission = kind ? int(si->globalDefs != 0) : 1;
    ctx.separator = kind ? si->separator : nullptr;
    // Put back at the end, so that a nested run on the same si returns the outer context to its
    // place.
    _myscript* prevExec = si->exec;
    if (kind) {
        si->exec = &ctx;
        if (si->envId) {
            ctx.env = myenv_find_by_id(si->envId);
            if (!ctx.env) ctx.env = myenv_create(nullptr, si->envId);
        }
    }

    size_t n = text ? strlen(text) : 0;
    // do_block gets a writable copy with two terminators; a null text runs as an empty one.
    char* buf = static_cast<char*>(malloc(n + 2));
    bool ok = false;
    if (buf) {
        if (n) memcpy(buf, text, n);
        buf[n] = 0;
        buf[n + 1] = 0;
        int line = 1;
        ctx.curLine = &line;
        ok = do_block(buf, &ctx, &line, 1, 1, 0) != nullptr;
        ctx.curLine = nullptr;
        free(buf);
    } else {
        myscript_message(&ctx, "%s%s", PREFIX, "Memory allocation error");
    }

    stack_truncate(&ctx, 0);
    free(ctx.stack);
    ctx.stack = nullptr;
    // Variables are released before the local types they may refer to.
    myvar_free_list(&ctx, &ctx.funcVars);
    myvar_free_list(&ctx, &ctx.scriptVars);
    mytype_retire_local(&ctx);
    if (MemoryRun::takeExceeded()) {
        script_memory_message(&ctx);
        ok = false;
    }

    if (ScriptRecur == 1 && MyOnFinishProc) MyOnFinishProc(si, ok ? 0 : 1, ctx.message, kind);
    // Lowered only after the finish hook, so a run started by the hook has depth 2 and fires no
    // hooks.
    --ScriptRecur;
    if (kind) {
        // The text now belongs to si; the second family frees it instead. `failed` is only ever
        // set here, not cleared.
        si->message = ctx.message;
        if (!ok) si->failed = 1;
        si->exec = prevExec;
    } else {
        if (ctx.message) my_free_unmeasured(ctx.message);
    }
    return ok;
}

bool ScriptExecute(_scriptinfo* si, const char* text) { return runText(si, text, 1); }

bool ScriptExecuteEx(_scriptinfo* si, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // the text is formatted whole: a long declaration is never cut and half-run
    bool ok;
    std::string text = my_vformat(format, ap, &ok);
    va_end(ap);
    return ok && runText(si, text.c_str(), 1);
}

std::string my_vformat(const char* format, va_list ap, bool* ok)
{
    va_list ap2;
    // The measuring pass uses up ap, so the writing pass needs its own copy. For "%d" with 42, n
    // is 2, three bytes are written and the text is trimmed to 2.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    *ok = n >= 0;
    std::string text;
    if (n >= 0) {
        text.assign(size_t(n) + 1, '\0');
        vsnprintf(text.data(), text.size(), format, ap2);
        text.resize(size_t(n));
    }
    va_end(ap2);
    return text;
}

int script_execute(_scriptinfo* si, const char* text) { return runText(si, text, 0) ? 1 : 0; }
int script_execute_env(_scriptinfo* si, uintptr_t, const char* text) { return script_execute(si, text); }
int script_execute_ex(_scriptinfo* si, uintptr_t, const char* text) { return script_execute(si, text); }

void ScriptFreeAll()
{
    LockGuard lock;
    while (Envs) myenv_delete(Envs);
    // detach first: no DeleteValue native is called while everything goes
    _myvar* vars = GlobalVars;
    GlobalVars = nullptr;
    ScriptNamesChanged();
    myvar_free_list(nullptr, &vars);
    // Types go after the environments and variables that point to them.
    mytype_delete_all(&GlobalTypes);
    ScriptNamesChanged(); // DeleteValue natives run above may have looked names up
    mytype_free_retired();
    MYTYPE_INT = MYTYPE_FLOAT = MYTYPE_STRING = MYTYPE_CHAR = nullptr;
    MYTYPE_WORD = MYTYPE_UNSIGNED = MYTYPE_DOUBLE = MYTYPE_UNISTRING = nullptr;
    MyOnStartProc = nullptr;
    MyOnFinishProc = nullptr;
    MyMallocProc = nullptr;
    MyFreeProc = nullptr;
    // Makes the next run define the standard types again, since the pointers to them were just
    // cleared.
    ScriptInitialized = 0;
}
