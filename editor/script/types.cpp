// Type records: standard types, derived types and their interning, lookups.
#include "script_internal.h"

#include <cstdio>
#include <cstdlib>

// Builds the engine's type records and shares equal derived ones, so that much of the code can
// compare types by pointer. A record hangs on a list through its next field: the globals, a run's
// local types, an environment's types or the retired ones. define_standard_types has to run first,
// as it fills the MYTYPE_ pointers. A declaration then reaches MyTypeDefinition, which turns the
// declarator's steps into shared types through mytype_ptr and MyTypeOrdering. The finders at the
// end search the global variables for natives by name and exact parameter types.
_mytype* MYTYPE_INT = nullptr;
_mytype* MYTYPE_FLOAT = nullptr;
_mytype* MYTYPE_STRING = nullptr;
_mytype* MYTYPE_CHAR = nullptr;
_mytype* MYTYPE_WORD = nullptr;
_mytype* MYTYPE_UNSIGNED = nullptr;
_mytype* MYTYPE_DOUBLE = nullptr;
_mytype* MYTYPE_UNISTRING = nullptr;

namespace {

// Largest array a declaration may make: a stray dimension must not exhaust memory.
const intptr_t kMaxArrayBytes = intptr_t(64) << 20;

// Local type records of finished runs; values made by those runs may still name
// them (a global variable of a local type), so they live until ScriptFreeAll.
_mytype* RetiredTypes = nullptr;

char* dupName(const char* s)
{
    size_t n = strlen(s);
    char* d = static_cast<char*>(malloc(n + 2));
    if (d) memcpy(d, s, n + 1);
    return d;
}

_mytype* newType(const char* name, int kind, _mytype* base, intptr_t size)
{
    // Zeroed memory leaves next, members, flags and count empty. The record is on no list yet: the
    // caller links or frees it. Null means out of memory, and nothing is left behind.
    _mytype* t = static_cast<_mytype*>(calloc(1, sizeof(_mytype)));
    if (!t) return nullptr;
    if (name) {
        t->name = dupName(name);
        if (!t->name) {
            free(t);
            return nullptr;
        }
    }
    t->kind = kind;
    t->base = base;
    t->size = size;
    return t;
}

// Compares addresses and does not look inside t.
bool inList(const _mytype* list, const _mytype* t)
{
    for (const _mytype* x = list; x; x = x->next)
        if (x == t) return true;
    return false;
}

} // namespace

const char* tname(const _mytype* t)
{
    // A null type stands for anytype throughout, for example as the result type of a function.
    if (!t) return "anytype";
    if (t->name) return t->name;
    switch (t->kind) {
        case MYKIND_PTR:
            return "pointer";
        case MYKIND_ARRAY:
            return "array";
        case MYKIND_FUNC:
            return "function";
        case MYKIND_STRUCT:
            return "structure";
        default:
            return "???";
    }
}

void mytype_link_global(_mytype* t)
{
    LockGuard lock;
    // The flag lets mytype_isglobal answer without walking the list, so it has to be set for every
    // record linked here. The name index is told last, when the record is already in place.
    t->flags |= MYTYPE_FLAG_INGLOBAL;
    t->next = GlobalTypes;
    GlobalTypes = t;
    ScriptNamesTypeLinked(t);
}

void mytype_link_local(_myscript* ctx, _mytype* t)
{
    // Put in front, so a later local type hides an earlier one of the same name.
    t->next = ctx->localTypes;
    ctx->localTypes = t;
}

void mytype_retire_local(_myscript* ctx)
{
    LockGuard lock;
    while (_mytype* t = ctx->localTypes) {
        // The head moves on before next is overwritten, since a record has one next field and can
        // be on one list at a time. Afterwards the run's list is empty.
        ctx->localTypes = t->next;
        t->next = RetiredTypes;
        RetiredTypes = t;
    }
}

void mytype_free_retired() { mytype_delete_all(&RetiredTypes); }

// Compares addresses without reading t, so a pointer to a freed record may be asked about. The
// local types of a run still in progress are not searched and give 0.
int mytype_alive(const _mytype* t)
{
    if (!t) return 0;
    LockGuard lock;
    for (const _mytype* x = GlobalTypes; x; x = x->next)
        if (x == t) return 1;
    for (const _mytype* x = RetiredTypes; x; x = x->next)
        if (x == t) return 1;
    for (const _myenv* e = Envs; e; e = e->next)
        for (const _mytype* x = e->types; x; x = x->next)
            if (x == t) return 1;
    return 0;
}

int define_standard_types()
{
    struct Std {
        const char* name;
        int kind;
        intptr_t size;
        _mytype** slot;
        // Row number of the type a pointer points to, or -1. That row must stand earlier in the
        // table, because made[base] is read while the pointer is built: "char ptr" uses row 3,
        // char.
        int base;
    };
    const Std table[] = {
        {"integer", MYKIND_BASIC, 4, &MYTYPE_INT, -1},
        {"float", MYKIND_BASIC, 4, &MYTYPE_FLOAT, -1},
        {"string", MYKIND_BASIC, intptr_t(sizeof(void*)), &MYTYPE_STRING, -1},
        {"char", MYKIND_BASIC, 1, &MYTYPE_CHAR, -1},
        {"char ptr", MYKIND_PTR, intptr_t(sizeof(void*)), nullptr, 3},
        {"word", MYKIND_BASIC, 2, &MYTYPE_WORD, -1},
        {"word ptr", MYKIND_PTR, intptr_t(sizeof(void*)), nullptr, 5},
        {"unsigned", MYKIND_BASIC, 4, &MYTYPE_UNSIGNED, -1},
        {"double", MYKIND_BASIC, 8, &MYTYPE_DOUBLE, -1},
        {"unistring", MYKIND_BASIC, intptr_t(sizeof(void*)), &MYTYPE_UNISTRING, -1},
    };
    _mytype* made[10] = {};
    for (int i = 0; i < 10; ++i) {
        const Std& s = table[i];
        char name[32];
        if (s.kind == MYKIND_PTR)
            snprintf(name, sizeof name, "%s %s", table[s.base].name, "ptr");
        else
            snprintf(name, sizeof name, "%s", s.name);
        _mytype* t = newType(name, s.kind, s.base >= 0 ? made[s.base] : nullptr, s.size);
        // Types made before a failure stay linked; the caller learns of it through the 0.
        if (!t) return 0;
        t->flags = MYTYPE_FLAG_GLOBAL;
        mytype_link_global(t);
        made[i] = t;
        if (s.slot) *s.slot = t;
    }
    return 1;
}

_mytype* find_mytype_byname(_myscript* ctx, const char* name)
{
    if (!name) return nullptr;
    const char c0 = name[0];
    if (ctx) {
        // Local types come first and so hide global ones. The first letter is compared to spare
        // most strcmp calls.
        for (_mytype* t = ctx->localTypes; t; t = t->next)
            if (t->name && t->name[0] == c0 && strcmp(t->name, name) == 0) return t;
    }
    // The standard type is called "integer", so "int" is mapped here. A local type named int still
    // wins, a global one does not.
    if (strcmp(name, "int") == 0 && MYTYPE_INT) return MYTYPE_INT;
    LockGuard lock;
    const std::vector<_mytype*>* named = ScriptGlobalTypesNamed(name);
    return named ? named->front() : nullptr;
}

int mytype_isglobal(const _mytype* t) { return t && (t->flags & MYTYPE_FLAG_INGLOBAL) ? 1 : 0; }

int mytype_exists(const _mytype* list, const _mytype* t) { return mytype_isglobal(t) || inList(list, t) ? 1 : 0; }

int mytype_isenv(const _mytype* t, const _myenv* env)
{
    if (!env || !env->types) return 0;
    return inList(env->types, t) ? 1 : 0;
}

// Looks through aliases: a typedef of a typedef of a pointer counts as a pointer. Null gives 0.
int mytype_is_ptr(const _mytype* t)
{
    while (t && t->kind == MYKIND_ALIAS) t = t->base;
    return t && t->kind == MYKIND_PTR ? 1 : 0;
}

// Aliases are skipped first, then one step is taken: an alias of a pointer to integer gives
// integer, an alias of integer gives null.
_mytype* mytype_base(const _mytype* t)
{
    while (t && t->kind == MYKIND_ALIAS) t = t->base;
    return t ? t->base : nullptr;
}

// Tells whether a type may become global: what it is built from must be global already, or it
// would point at records that belong to one run.
int check_globaltype(const _mytype* t)
{
    LockGuard lock;
    if (!t) return 0;
    switch (t->kind) {
        case MYKIND_BASIC:
            return 1;
        case MYKIND_ALIAS:
        case MYKIND_PTR:
        case MYKIND_ARRAY:
            return mytype_isglobal(t->base);
        case MYKIND_STRUCT:
            for (_mymember* m = t->members; m; m = m->next)
                if (!mytype_isglobal(m->type)) return 0;
            return 1;
        case MYKIND_FUNC:
            if (t->base && !mytype_isglobal(t->base)) return 0;
            for (_mymember* m = t->members; m; m = m->next)
                if (m->type && !mytype_isglobal(m->type)) return 0;
            return 1;
        default:
            return 0;
    }
}

// Compares by structure where pointers differ. Bases are followed recursively, but members must
// have the same name and the very same type record. Two different basic records are never
// identical, and unnamed members make the comparison fail.
int mytype_is_identical(_myscript* ctx, const _mytype* a, const _mytype* b)
{
    if (a == b) return 1;
    if (!a || !b || a->kind != b->kind) return 0;
    switch (a->kind) {
        case MYKIND_ALIAS:
        case MYKIND_PTR:
            return mytype_is_identical(ctx, a->base, b->base);
        case MYKIND_ARRAY:
            return a->count == b->count && mytype_is_identical(ctx, a->base, b->base);
        case MYKIND_STRUCT:
        case MYKIND_FUNC: {
            if (a->count != b->count) return 0;
            if (a->kind == MYKIND_FUNC && !mytype_is_identical(ctx, a->base, b->base)) return 0;
            const _mymember* x = a->members;
            const _mymember* y = b->members;
            for (; x && y; x = x->next, y = y->next) {
                if (!x->name || !y->name || strcmp(x->name, y->name) != 0) return 0;
                if (x->type != y->type) return 0;
            }
            return x == nullptr && y == nullptr;
        }
        default:
            return 0;
    }
}

_mytype* mytype_ptr(_myscript* ctx, _mytype* base, int kind, int named)
{
    LockGuard lock;
    // An unnamed derived type is made once per base and kind: local ones are searched first, then
    // the global index. With named set, a new record is made at every call.
    if (!named) {
        if (ctx)
            for (_mytype* t = ctx->localTypes; t; t = t->next)
                if (!t->name && t->kind == kind && t->base == base) return t;
        if (const std::vector<_mytype*>* made = ScriptGlobalTypesUnnamed(base, kind)) return made->front();
    }
    char buf[300];
    const char* name = nullptr;
    if (named && kind == MYKIND_PTR && base && base->name) {
        // Names too long for the buffer are cut by snprintf, not written past its end.
        snprintf(buf, sizeof buf, "%s %s", base->name, "ptr");
        name = buf;
    }
    // A kind other than pointer, such as an alias, takes the size of its base, or 0 without one.
    intptr_t size = kind == MYKIND_PTR ? intptr_t(sizeof(void*)) : (base ? base->size : 0);
    _mytype* t = newType(name, kind, base, size);
    if (!t) return nullptr;
    // The new record goes where its base lives. A global pointer to a local type would outlast the
    // run that owns the base; without a run there is only the global list.
    if (mytype_isglobal(base) || !ctx) {
        t->flags |= MYTYPE_FLAG_GLOBAL;
        mytype_link_global(t);
    } else {
        mytype_link_local(ctx, t);
    }
    return t;
}

_mytype* mytype_array(_myscript* ctx, _mytype* elem, int count)
{
    LockGuard lock;
    bool global = mytype_isglobal(elem);
    // The element decides the list: an array of a local type can only have been linked locally.
    // Asking twice for four integers gives the same record, of 4 * 4 = 16 bytes.
    for (_mytype* t = global ? GlobalTypes : (ctx ? ctx->localTypes : nullptr); t; t = t->next)
        if (t->kind == MYKIND_ARRAY && t->base == elem && t->count == count) return t;
    _mytype* t = newType(nullptr, MYKIND_ARRAY, elem, intptr_t(count) * (elem ? elem->size : 0));
    if (!t) return nullptr;
    t->count = count;
    if (global || !ctx) {
        t->flags |= MYTYPE_FLAG_GLOBAL;
        mytype_link_global(t);
    } else {
        mytype_link_local(ctx, t);
    }
    return t;
}

// Frees the record with its members and texts, but not its base, which other types may share. The
// caller must have taken it off its list.
void mytype_free_record(_mytype* t)
{
    member_list_free(t->members);
    free(t->name);
    free(t->macro);
    free(t);
}

// Takes over t and returns the record to use from then on: t itself, now linked, or an equal older
// one, in which case t has been freed. The caller must not touch t again. Structures, aliases and
// basic types that are on neither list come back unlinked.
_mytype* MyTypeOrdering(_myscript* ctx, _mytype* t)
{
    if (!t) return t;
    if (mytype_isglobal(t) || (ctx && inList(ctx->localTypes, t))) return t;
    if (t->kind == MYKIND_ARRAY || t->kind == MYKIND_PTR) {
        // The base is settled first because the search below compares bases by pointer; an
        // unshared base would never match.
        t->base = MyTypeOrdering(ctx, t->base);
        bool global = mytype_isglobal(t->base);
        LockGuard lock;
        for (_mytype* x = global ? GlobalTypes : (ctx ? ctx->localTypes : nullptr); x; x = x->next) {
            if (!x->name && x->kind == t->kind && x->base == t->base &&
                (t->kind == MYKIND_PTR || x->count == t->count)) {
                mytype_free_record(t);
                return x;
            }
        }
        if (global || !ctx)
            mytype_link_global(t);
        else
            mytype_link_local(ctx, t);
        return t;
    }
    if (t->kind == MYKIND_FUNC) {
        // Stays true while the parameters are global. One local parameter or a local result type
        // puts the function type on the run's list.
        bool all = true;
        for (_mymember* m = t->members; m; m = m->next) {
            if (!m->type) continue;
            m->type = MyTypeOrdering(ctx, m->type);
            if (!mytype_isglobal(m->type)) all = false;
        }
        if (t->base) {
            t->base = MyTypeOrdering(ctx, t->base);
            if (!mytype_isglobal(t->base)) {
                if (ctx) {
                    mytype_link_local(ctx, t);
                    return t;
                }
            }
        }
        if (all || !ctx)
            mytype_link_global(t);
        else
            mytype_link_local(ctx, t);
        return t;
    }
    return t;
}

MyDecl* MyTypeDefinition(_myscript* ctx, _mytype* base)
{
    // The declarator must be the top item of the parser's stack; an empty stack or another item
    // gives a message and null.
    if (ctx->count < 1 || ctx->stack[ctx->count - 1].kind != IK_DECL) {
        myscript_message(ctx, "%s%s", PREFIX, "type definition syntax error");
        return nullptr;
    }
    MyDecl* d = static_cast<MyDecl*>(ctx->stack[ctx->count - 1].value.p);
    _mytype* T = base;
    // Steps are applied from the end of the chain to its front. With an array step followed by a
    // pointer step and the base integer, the pointer is made first and then an array of pointers.
    // Each pass cuts one step off and uses up its record.
    while (d->chain) {
        // take the last step of the chain
        _mytype** pp = &d->chain;
        while ((*pp)->next) pp = &(*pp)->next;
        _mytype* step = *pp;
        *pp = nullptr;
        if (step->kind == MYKIND_PTR) {
            mytype_free_record(step);
            T = mytype_ptr(ctx, T, MYKIND_PTR, 0);
            if (!T) return nullptr;
        } else if (step->kind == MYKIND_ARRAY) {
            // Dividing the limit avoids a product that could overflow. For 4-byte elements
            // 67108864 / 4 = 16777216, so that count passes and one more is refused. A missing
            // type or a size of 0 skips the test and also avoids dividing by zero.
            if (T && T->size > 0 && step->count > kMaxArrayBytes / T->size) {
                mytype_free_record(step);
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal index", "line",
                                 ctx->curLine ? *ctx->curLine : 0);
                return nullptr;
            }
            _mytype* a = newType(nullptr, MYKIND_ARRAY, T, step->count * (T ? T->size : 0));
            // The count is saved because the step is freed before the new record receives it.
            intptr_t count = step->count;
            mytype_free_record(step);
            if (!a) return nullptr;
            a->count = count;
            T = MyTypeOrdering(ctx, a);
        } else if (step->kind == MYKIND_FUNC) {
            bool varargs = false;
            // Walks by the address of the link, so the "..." entry can be cut off even when it
            // comes first. It becomes a flag and is not counted: f(string format, ...) has count
            // 1.
            _mymember** mp = &step->members;
            while (*mp) {
                if ((*mp)->name && strcmp((*mp)->name, "...") == 0) {
                    member_list_free(*mp);
                    *mp = nullptr;
                    varargs = true;
                    break;
                }
                mp = &(*mp)->next;
            }
            intptr_t n = 0;
            for (_mymember* m = step->members; m; m = m->next) ++n;
            _mytype* found = nullptr;
            {
                LockGuard lock;
                // Reuses a global function type with the same result, parameter types, parameter
                // names and variadic flag. A difference in a parameter's name alone makes a
                // separate type.
                for (_mytype* x = GlobalTypes; x && !found; x = x->next) {
                    if (x->kind != MYKIND_FUNC || x->base != T || x->count != n) continue;
                    if (bool(x->flags & MYTYPE_FLAG_VARARGS) != varargs) continue;
                    const _mymember* a = x->members;
                    const _mymember* b = step->members;
                    bool same = true;
                    for (; a && b; a = a->next, b = b->next)
                        if (a->type != b->type || !a->name || !b->name || strcmp(a->name, b->name) != 0) {
                            same = false;
                            break;
                        }
                    if (same && !a && !b) found = x;
                }
            }
            if (found) {
                mytype_free_record(step);
                T = found;
            } else {
                // Nothing equal exists, so the step itself becomes the type record; count and base
                // have to be set before MyTypeOrdering places it.
                step->count = n;
                step->size = intptr_t(sizeof(void*));
                step->base = T;
                if (varargs) step->flags |= MYTYPE_FLAG_VARARGS;
                step->next = nullptr;
                T = MyTypeOrdering(ctx, step);
            }
        } else {
            mytype_free_record(step);
            myscript_message(ctx, "%s%s", PREFIX, "type definition syntax error");
            return nullptr;
        }
    }
    d->chain = T; // the declarator's type field now holds the final type
    return d;
}

// Empties the list as it goes: the head moves on before its record is freed, as next could not be
// read afterwards.
void mytype_delete_all(_mytype** list)
{
    while (_mytype* t = *list) {
        *list = t->next;
        mytype_free_record(t);
    }
}

_mymember* member_find(const _mytype* st, const char* name, intptr_t* offset)
{
    // The offset is the sum of the sizes before the member, without padding: in { char a; int b; }
    // b lies at 1, not 4. If the name is missing, *offset keeps its old value.
    intptr_t off = 0;
    for (_mymember* m = st->members; m; m = m->next) {
        if (m->name && strcmp(m->name, name) == 0) {
            if (offset) *offset = off;
            return m;
        }
        off += m->type ? m->type->size : 0;
    }
    return nullptr;
}

namespace {

bool isFunc(const _myvar* v) { return v->type && v->type->kind == MYKIND_FUNC; }
// A function variable holds its address as its value; null means declared but without a native
// behind it.
bool bound(const _myvar* v) { return ldp(v->value.b) != nullptr; }

// Returns null past the last parameter as well as for one without a type, so callers check count
// first.
_mytype* param(const _myvar* v, int i)
{
    _mymember* m = v->type->members;
    while (m && i--) m = m->next;
    return m ? m->type : nullptr;
}

} // namespace

// The first global of the name in list order that passes the test.
template <typename Name, typename Test>
_myvar* firstNamed(Name& name, Test test)
{
    // Held while the list of equal names is walked and tested, since binding or deleting a global
    // could change it. The hold ends on return, before the caller uses the variable.
    EngineHold hold;
    if (const std::vector<_myvar*>* named = ScriptGlobalVarsNamed(name))
        for (_myvar* v : *named)
            if (test(v)) return v;
    return nullptr;
}

_myvar* FunctionFindBinar(_myscript*, const char* name, _mytype* t1, _mytype* t2)
{
    return firstNamed(name, [&](const _myvar* v) {
        // Types are compared by pointer, so neither aliases nor conversions are considered: a
        // native taking integer is not found for an alias of integer.
        return isFunc(v) && v->type->count == 2 && param(v, 0) == t1 && param(v, 1) == t2 && bound(v);
    });
}

_myvar* FunctionFindFieldAccess(_myscript*, _mytype* t)
{
    // Static, so one lookup object for this fixed name serves all calls and types; the types are
    // tested anew each time.
    static ScriptNameLookup kept{"FieldAccess"};
    return firstNamed(kept, [&](const _myvar* v) {
        return isFunc(v) && v->type->count == 2 && param(v, 0) == t && param(v, 1) == MYTYPE_STRING && bound(v);
    });
}

_myvar* FunctionFindIndexAccess(_myscript*, _mytype* t)
{
    static ScriptNameLookup kept{"IndexAccess"};
    return firstNamed(kept, [&](const _myvar* v) {
        return isFunc(v) && v->type->count == 2 && param(v, 0) == t && param(v, 1) == MYTYPE_UNSIGNED && bound(v);
    });
}

_myvar* FunctionFindConversion(_myscript*, _mytype* to, _mytype* from)
{
    static ScriptNameLookup kept{"Conversion"};
    return firstNamed(kept, [&](const _myvar* v) {
        // The result type counts too: "FILEX Conversion( unsigned u )" is found for unsigned to
        // FILEX, not for the reverse or for another target.
        return isFunc(v) && v->type->count == 1 && v->type->base == to && param(v, 0) == from && bound(v);
    });
}

_myvar* FunctionFindHostVar(_myscript*, const char* name)
{
    return firstNamed(name, [&](const _myvar* v) {
        // A function declared with "..." alone also has count 0, so the flag has to be checked.
        // The address is not tested here, unlike in the other finders.
        return isFunc(v) && v->type->count == 0 && !(v->type->flags & MYTYPE_FLAG_VARARGS);
    });
}

_myvar* FunctionFindDeleteValue(_myscript*, _mytype* t)
{
    static ScriptNameLookup kept{"DeleteValue"};
    return firstNamed(kept, [&](const _myvar* v) {
        return isFunc(v) && v->type->count == 1 && param(v, 0) == t && bound(v);
    });
}

// Finds the native behind a member read: h.height looks for a one-parameter function named height
// that takes exactly the type of h.
_myvar* FunctionFindDot(_myscript*, const char* name, _mytype* t)
{
    return firstNamed(
        name, [&](const _myvar* v) { return isFunc(v) && v->type->count == 1 && param(v, 0) == t && bound(v); });
}

// dst must be zero-terminated and have room for both texts and the final zero, since no size is
// checked. The terminator is copied by the loop itself, so an empty src leaves the text as it was.
uint16_t* myscript_wcscat(uint16_t* dst, const uint16_t* src)
{
    uint16_t* d = dst;
    while (*d) ++d;
    while ((*d++ = *src++)) {
    }
    return dst;
}

int myscript_wcscmp(const uint16_t* a, const uint16_t* b)
{
    for (;; ++a, ++b) {
        // Units are unsigned 16-bit values, so the difference fits an int. A text that ends first
        // sorts first: "ab" against "abc" gives 0 - 99 = -99.
        if (*a != *b) return int(*a) - int(*b);
        if (*a == 0) return 0;
    }
}
