// Compiled code records and the stack machine that runs them.
#include "script_internal.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// ---- building and freeing ----------------------------------------------------------

int myCommandAdd(_mycode* code, int op, const void* operand)
{
    // Returns the index of the new instruction, or -1 for a null record or a failed allocation, in
    // which case the existing commands stay as they were. Keep the index rather than a pointer:
    // the array moves when it grows.
    if (!code) return -1;
    if (code->count >= code->capacity) {
        if (code->capacity > INT_MAX - 250) return -1;
        // Room grows 250 entries at a time. An empty record gets 250 on the first add, and the add
        // that finds count at 250 makes it 500. The test above keeps this sum below INT_MAX.
        const int cap = code->count + 250;
        auto* a = static_cast<_mycommand*>(calloc(size_t(cap), sizeof(_mycommand)));
        if (!a) return -1;
        if (code->commands) memcpy(a, code->commands, sizeof(_mycommand) * size_t(code->count));
        free(code->commands);
        // The old block is released and replaced only after the copy has succeeded, so a failed
        // calloc above leaves the record usable.
        code->commands = a;
        code->capacity = cap;
    }
    _mycommand& c = code->commands[code->count];
    memset(&c, 0, sizeof c);
    c.code = op;
    // Copies the full width of the operand whatever the opcode needs, so the caller must pass at
    // least sizeof c.operand.b readable bytes. With a null operand the bytes stay zero from the
    // memset, which is what the listing and the run then read.
    if (operand) memcpy(c.operand.b, operand, sizeof c.operand.b);
    return code->count++;
}

namespace {

// Index of a pointer into the code's type array, -1 when it points elsewhere.
int entryIndex(const _mycode* code, const _mytype* t)
{
    // The range is half open: with 3 types, the address of entry 2 gives 2, while the address one
    // past it gives -1. Engine types live outside the array and also give -1, which is how
    // growTypes and mytypecompare tell the two sorts apart.
    if (!t || !code->types || t < code->types || t >= code->types + code->typeCount) return -1;
    return int(t - code->types);
}

void freeEntry(_mytype* t)
{
    // Releases what an entry owns, its name and its member nodes, but not the entry itself, which
    // is either an array element or a local. Base and member types are not followed, since they
    // are other entries of the same array and get their own turn.
    free(t->name);
    for (_mymember* m = t->members; m;) {
        _mymember* n = m->next;
        free(m->name);
        free(m);
        m = n;
    }
}

char* dupName(const char* s)
{
    // Null comes back both for a null source and for a failed allocation, so callers test the
    // source first to tell the two apart.
    if (!s) return nullptr;
    size_t n = strlen(s) + 1;
    char* d = static_cast<char*>(malloc(n));
    if (d) memcpy(d, s, n);
    return d;
}

// A zeroed copy of an array one entry longer (allocate, copy; the caller frees the old).
template <typename T>
T* longerByOne(const T* old, int n)
{
    auto* a = static_cast<T*>(calloc(size_t(n) + 1, sizeof(T)));
    // The copy is skipped for an empty array because old may be null then. The extra entry at
    // index n stays zeroed for the caller to fill in.
    if (a && n) memcpy(static_cast<void*>(a), old, sizeof(T) * size_t(n));
    return a;
}

// Grows the type array by one entry and re-points every reference into it.
bool growTypes(_mycode* code)
{
    // typeCount is left alone: the caller fills the new entry and then counts it. If the
    // allocation fails nothing has been changed yet.
    const int n = code->typeCount;
    _mytype* a = longerByOne(code->types, n);
    if (!a) return false;
    auto move = [&](_mytype* p) -> _mytype* {
        // The position is measured against code->types, so each move has to happen before that
        // pointer is replaced and the old block freed. A pointer to old entry 2 becomes a + 2;
        // null or an address outside the array is kept as it is.
        int i = entryIndex(code, p);
        return i < 0 ? p : a + i;
    };
    for (int i = 0; i < n; ++i) {
        // The next field is not moved, because in an entry it points to the engine type the entry
        // was copied from and not into this array. The member nodes are shared by the old and the
        // new array, so changing them in place is enough.
        a[i].base = move(a[i].base);
        for (_mymember* m = a[i].members; m; m = m->next) m->type = move(m->type);
    }
    for (int i = 0; i < code->slotCount; ++i) code->slotTable[i].type = move(code->slotTable[i].type);
    free(code->types);
    code->types = a;
    return true;
}

bool growSlots(_mycode* code)
{
    // Like growTypes, this leaves slotCount for the caller to raise once the new slot is filled. A
    // _myslot reference taken before the call is dead after it.
    _myslot* a = longerByOne(code->slotTable, code->slotCount);
    if (!a) return false;
    free(code->slotTable);
    code->slotTable = a;
    return true;
}

bool isStringEntry(const _mytype* t)
{
    // An entry is a copy, so its address can't equal MYTYPE_STRING. The name and kind are compared
    // instead, which also works without touching the engine type it came from.
    return t && t->kind == MYKIND_BASIC && t->name && strcmp(t->name, "string") == 0;
}

} // namespace

namespace {

// Types whose copy is being made: a structure that refers to itself through a
// pointer cannot be copied base first.
struct Adding {
    // One list serves all calls in the process, so it may be touched only under the lock that
    // myTypeAdd takes before it builds an Adding. Locals are destroyed in reverse order, so the
    // pop also happens before the lock is released.
    static std::vector<const _mytype*>& list()
    {
        static std::vector<const _mytype*> l;
        return l;
    }
    explicit Adding(const _mytype* t) : cycle(false)
    {
        for (const _mytype* x : list())
            if (x == t) cycle = true;
        // Pushed even when a cycle was found, so that the pop in the destructor is matched on each
        // path. The search above runs first, or the type would find itself.
        list().push_back(t);
    }
    ~Adding() { list().pop_back(); }
    bool cycle;
};

} // namespace

int myTypeAdd(_mycode* code, _mytype* type)
{
    // Returns the index of the entry for an engine type, adding it and the types it refers to when
    // needed, or -1 on failure. Entries are matched by the address of the source type and not by
    // structure, so asking twice for the same type gives the same index.
    if (!code || !type) return -1;
    for (int i = 0; i < code->typeCount; ++i)
        if (code->types[i].next == type) return i;
    // The recursive calls below take this lock again while it is still held, so it has to be
    // re-entrant.
    LockGuard lock;
    Adding adding(type);
    // A structure with a pointer to itself arrives here: adding the structure adds the pointer,
    // which adds the structure again. The inner call returns -1 and each outer call passes it on,
    // so the whole add fails instead of recursing without end.
    if (adding.cycle) return -1;
    // the types this one refers to come first
    int base = -1;
    // Indexes are collected instead of pointers because each nested add may move the type array,
    // which would leave an earlier pointer dangling.
    std::vector<int> memberTypes;
    // A range test, so it depends on MYKIND_ALIAS to MYKIND_ARRAY being numbered next to each
    // other. Base first is a rule of the array: an entry's index is higher than those of the types
    // it refers to, and myCodePrepare relies on it.
    if (type->kind >= MYKIND_ALIAS && type->kind <= MYKIND_ARRAY && type->base) {
        if ((base = myTypeAdd(code, type->base)) < 0) return -1;
    } else if (type->kind == MYKIND_FUNC) {
        if (type->base && (base = myTypeAdd(code, type->base)) < 0) return -1;
    }
    if (type->kind == MYKIND_FUNC || type->kind == MYKIND_STRUCT) {
        for (_mymember* m = type->members; m; m = m->next) {
            int k = -1;
            // The "..." member and members without a type keep k at -1, which later becomes a null
            // type pointer. For the rest, a failed nested add ends this one too.
            if (m->type && (!m->name || strcmp(m->name, "...") != 0) && (k = myTypeAdd(code, m->type)) < 0) return -1;
            memberTypes.push_back(k);
        }
    }
    // a nested add may have added this type meanwhile (a structure that refers to itself)
    for (int i = 0; i < code->typeCount; ++i)
        if (code->types[i].next == type) return i;
    // The entry is built in a local, and the array is not touched until all its allocations have
    // succeeded. Until then a failure only has to undo e.
    _mytype e{};
    e.flags = type->flags;
    e.kind = type->kind;
    e.count = type->count;
    e.size = type->size;
    // Here next is no list link: it remembers the engine type this entry stands for. The duplicate
    // tests, the string and variable lookups and engineType all read it that way.
    e.next = type;
    if (type->name && !(e.name = dupName(type->name))) return -1;
    _mymember** tail = &e.members;
    size_t k = 0;
    for (_mymember* m = type->members; m && (type->kind == MYKIND_FUNC || type->kind == MYKIND_STRUCT);
         m = m->next, ++k) {
        auto* c = static_cast<_mymember*>(calloc(1, sizeof(_mymember)));
        if (!c || (m->name && !(c->name = dupName(m->name)))) {
            // The node is not linked into e yet, so freeEntry would miss it and it is freed on its
            // own. Its name needs no free, since a failing dupName left it null.
            free(c);
            freeEntry(&e);
            return -1;
        }
        // The index is shifted by one so that entry 0 can be told from no type: index 0 is kept as
        // 1, and -1 becomes null. These are not real addresses and must not be followed before the
        // loop below turns them back.
        c->type = memberTypes[k] >= 0 ? reinterpret_cast<_mytype*>(intptr_t(memberTypes[k]) + 1) : nullptr;
        *tail = c;
        tail = &c->next;
    }
    if (!growTypes(code)) {
        freeEntry(&e);
        return -1;
    }
    // member and base references were kept as numbers + 1 until the array stood still
    for (_mymember* m = e.members; m; m = m->next)
        if (m->type) m->type = code->types + (reinterpret_cast<intptr_t>(m->type) - 1);
    if (base >= 0 && e.kind != MYKIND_BASIC && e.kind != MYKIND_STRUCT) e.base = code->types + base;
    // A plain structure copy that hands the name and the member list over to the array, so e must
    // not be freed after this.
    code->types[code->typeCount] = e;
    return code->typeCount++;
}

int myConstantAdd(_mycode* code, _mytype* type, const void* value)
{
    // For MYTYPE_STRING the value is the address of a char pointer, not the text itself. Strings
    // are pooled, so adding the same text twice gives the same slot, while other types get a new
    // slot on each call.
    if (!code || !type) return -1;
    const bool text = type == MYTYPE_STRING;
    const char* s = text && value ? static_cast<const char*>(ldp(value)) : nullptr;
    if (text) {
        for (int i = 0; i < code->slotCount; ++i) {
            const _myslot& sl = code->slotTable[i];
            // Named slots are variables and are skipped, since a variable must not be mistaken for
            // a constant.
            if (sl.name || !sl.type || sl.type->next != MYTYPE_STRING) continue;
            // A null string matches just another null string. Without the null tests strcmp would
            // be called with a null pointer.
            if ((!s && !sl.value.s) || (s && sl.value.s && strcmp(s, sl.value.s) == 0)) return i;
        }
    }
    const int t = myTypeAdd(code, type);
    if (t < 0) return -1;
    _myvalue v{};
    if (text) {
        if (s && !(v.s = dupName(s))) return -1;
    } else if (value) {
        // Reads 12 bytes whatever the type, so even the address of a 4-byte int must have 12
        // readable bytes behind it.
        memcpy(v.b, value, 12);
    }
    if (!growSlots(code)) {
        // For other types the same bytes hold the raw constant, and reading them as a pointer to
        // free would be wrong, so only text is released.
        free(text ? v.s : nullptr);
        return -1;
    }
    _myslot& sl = code->slotTable[code->slotCount];
    // The null name is what marks a slot as a constant. ScriptCodeDelete, myCodePrepare and
    // pushVariable all go by it.
    sl.name = nullptr;
    sl.type = code->types + t;
    sl.value = v;
    return code->slotCount++;
}

int myVariableAdd(_mycode* code, const char* name, _mytype* type)
{
    // The key is name plus source type, so two functions of one name with different signatures get
    // separate slots. A slot without a type is not matched, so an untyped request adds a new one
    // each time.
    if (!code || !name) return -1;
    for (int i = 0; i < code->slotCount; ++i) {
        const _myslot& sl = code->slotTable[i];
        if (sl.name && strcmp(sl.name, name) == 0 && sl.type && sl.type->next == type) return i;
    }
    int t = -1;
    if (type && (t = myTypeAdd(code, type)) < 0) return -1;
    char* n = dupName(name);
    if (!n) return -1;
    if (!growSlots(code)) {
        free(n);
        return -1;
    }
    _myslot& sl = code->slotTable[code->slotCount];
    sl.name = n;
    // This points into code->types and stays right because growTypes re-points the slot table
    // whenever the array moves. It must therefore be taken after the myTypeAdd call above.
    sl.type = t >= 0 ? code->types + t : nullptr;
    memset(&sl.value, 0, sizeof sl.value);
    return code->slotCount++;
}

void ScriptCodeDelete(_mycode* code)
{
    // Slots are released before the types, because the kind and the name of a slot's type decide
    // what the slot owns. With the types freed first, those tests would read freed memory.
    if (!code) return;
    free(code->commands);
    for (int i = 0; i < code->slotCount; ++i) {
        _myslot& sl = code->slotTable[i];
        if (sl.name) {
            free(sl.name);
            // A function slot owns the compiled record of its body, which is deleted by recursion
            // together with that body's own slots. Variables made from the slot during a run only
            // borrow the record.
            if (sl.type && sl.type->kind == MYKIND_FUNC && sl.value.p)
                ScriptCodeDelete(static_cast<_mycode*>(sl.value.p));
        } else if (isStringEntry(sl.type)) {
            free(sl.value.s);
        }
    }
    free(code->slotTable);
    for (int i = 0; i < code->typeCount; ++i) freeEntry(&code->types[i]);
    free(code->types);
    free(code);
}

// ---- preparing a run ------------------------------------------------------------

int mytypecompare(_myscript* ctx, _mycode* code, _mytype* type, _mytype* entry)
{
    // Tells whether an engine type matches a code entry. Referenced types are not compared in
    // depth: the entry's references are translated through ctx->typeMap and then compared by
    // address. The lower entries must therefore be mapped already, which the base-first order of
    // myTypeAdd and the ascending loop in myCodePrepare provide.
    if (!type || !entry || type->kind != entry->kind) return 0;
    // An entry without a name accepts a type of any name; an entry with one needs the same name.
    if (entry->name && (!type->name || strcmp(entry->name, type->name) != 0)) return 0;
    auto mapped = [&](const _mytype* t, _mytype** out) -> bool {
        if (!t) {
            *out = nullptr;
            return true;
        }
        // False is returned just for a reference that lies outside the code's array. A null
        // reference is valid and maps to null, for instance for a function without a declared
        // result.
        int i = entryIndex(code, t);
        if (i < 0) return false;
        *out = ctx->typeMap ? ctx->typeMap[i] : nullptr;
        return true;
    };
    switch (entry->kind) {
        case MYKIND_BASIC:
            return 1;
        case MYKIND_ALIAS:
        case MYKIND_PTR:
        case MYKIND_ARRAY: {
            _mytype* b;
            return mapped(entry->base, &b) && b == type->base ? 1 : 0;
        }
        case MYKIND_STRUCT:
        case MYKIND_FUNC: {
            if (entry->kind == MYKIND_FUNC) {
                _mytype* r;
                if (!mapped(entry->base, &r) || r != type->base) return 0;
                // Both sides are turned into bool first, so that the flag is compared and not the
                // whole flags words, which may differ in other bits.
                if (bool(entry->flags & MYTYPE_FLAG_VARARGS) != bool(type->flags & MYTYPE_FLAG_VARARGS)) return 0;
            }
            const _mymember* a = entry->members;
            const _mymember* b = type->members;
            for (; a && b; a = a->next, b = b->next) {
                if (!a->name || !b->name || strcmp(a->name, b->name) != 0) return 0;
                _mytype* t;
                if (!mapped(a->type, &t) || t != b->type) return 0;
            }
            // The loop also stops when one list runs out, so a match needs both to end together.
            // Two parameters against three fails here even when the first two agree.
            return !a && !b ? 1 : 0;
        }
        default:
            return 0;
    }
}

int myCodePrepare(_myscript* ctx, _mycode* code)
{
    // Old maps are freed first, so a context can be prepared again for other code. The one extra
    // entry keeps the size above zero, since calloc of nothing may return null and would look like
    // a failure. If only one map is allocated, it stays in the context for code_context_close to
    // free.
    free(ctx->typeMap);
    free(ctx->varMap);
    ctx->typeMap = static_cast<_mytype**>(calloc(size_t(code->typeCount) + 1, sizeof(_mytype*)));
    ctx->varMap = static_cast<_myvar**>(calloc(size_t(code->slotCount) + 1, sizeof(_myvar*)));
    if (!ctx->typeMap || !ctx->varMap) return 0;
    LockGuard lock;
    for (int i = 0; i < code->typeCount; ++i) {
        _mytype* e = &code->types[i];
        _mytype* found = nullptr;
        // Local types are searched before global ones, so a match in the running script wins. The
        // entries are handled in ascending order because mytypecompare reads the map of the
        // entries before this one.
        for (_mytype* t = ctx->localTypes; t && !found; t = t->next)
            if (mytypecompare(ctx, code, t, e)) found = t;
        for (_mytype* t = GlobalTypes; t && !found; t = t->next)
            if (mytypecompare(ctx, code, t, e)) found = t;
        // A null here is not an error: engineType then falls back on the type the entry was copied
        // from.
        ctx->typeMap[i] = found;
    }
    for (int i = 0; i < code->slotCount; ++i) {
        const _myslot& sl = code->slotTable[i];
        // Constants have no variable, so their place in varMap stays null.
        if (!sl.name) continue;
        if (sl.type && sl.type->kind == MYKIND_FUNC) {
            // Functions are bound by name and signature, so a function of the same name with other
            // parameters is not taken. When the type has no engine match, the slot stays unbound
            // until an instruction creates the variable.
            _mytype* want = ctx->typeMap[entryIndex(code, sl.type)];
            _myvar* found = nullptr;
            auto scan = [&](_myvar* list) {
                for (_myvar* v = list; v && !found; v = v->next)
                    if (strcmp(v->name, sl.name) == 0 && want && mytype_is_identical(ctx, v->type, want)) found = v;
            };
            // The order of these calls is the order of precedence: once a scan has set found, the
            // later ones do nothing. A variable of the function thus hides one of the script, the
            // environment or the globals.
            scan(ctx->funcVars);
            scan(ctx->scriptVars);
            if (ctx->env) scan(ctx->env->vars);
            scan(GlobalVars);
            ctx->varMap[i] = found;
        } else {
            ctx->varMap[i] = variable_find(ctx, sl.name);
        }
    }
    return 1;
}

// ---- listing ----------------------------------------------------------------------

namespace {

// Indexed by opcode, so the order must follow the MC_ numbering, and a new opcode needs its text
// at the matching place. Null entries make the listing report an unknown command.
const char* const kNames[] = {nullptr,
                              "Call function",
                              "Push variable",
                              "New variable",
                              "Push int",
                              "Assign",
                              "Add",
                              "Sub",
                              "Mul",
                              "Div",
                              "Index access",
                              "Field access ('.')",
                              "Jump to",
                              "If True, Jump to",
                              "If False, Jump to",
                              "Line",
                              "Push char",
                              "Push unsigned",
                              "Swap",
                              "!=",
                              "<",
                              "<=",
                              ">",
                              ">=",
                              "And",
                              "Or",
                              "==",
                              "Address ('&')",
                              "Convert to type",
                              "Negative",
                              "++x",
                              "--x",
                              "x++",
                              "x--",
                              "Not",
                              "Push float",
                              "New global variable",
                              "Get value by ptr",
                              "Field access ptr ('->')",
                              nullptr,
                              nullptr,
                              "+=",
                              "-=",
                              "*=",
                              "/=",
                              "Return",
                              "New array",
                              "Pop"};

} // namespace

void myCodeList(_myscript* ctx, _mycode* code)
{
    for (int i = 0; i < code->count; ++i) {
        const _mycommand& c = code->commands[i];
        const int k = c.operand.i;
        // Operands are checked before they index the slot table, so a damaged instruction is
        // listed with ERROR instead of reading past the table.
        const bool slotOk = k >= 0 && k < code->slotCount;
        switch (c.code) {
            case MC_PUSHVAR:
                if (!slotOk)
                    myscript_message(ctx, "%03d: Push variable <%d> - ERROR", i, k);
                else if (code->slotTable[k].name)
                    myscript_message(ctx, "%03d: Push variable %s", i, code->slotTable[k].name);
                else if (isStringEntry(code->slotTable[k].type) && code->slotTable[k].value.s)
                    myscript_message(ctx, "%03d: Push string \"%s\"", i, code->slotTable[k].value.s);
                else
                    myscript_message(ctx, "%03d: Push string \"\"", i);
                break;
            case MC_NEWVAR:
            case MC_NEWGLOBAL:
            case MC_NEWARRAY: {
                const char* what = c.code == MC_NEWVAR      ? "New variable"
                                   : c.code == MC_NEWGLOBAL ? "New global variable"
                                                            : "New array";
                if (!slotOk || !code->slotTable[k].name)
                    myscript_message(ctx, "%03d: %s <%d> - ERROR", i, what, k);
                else
                    myscript_message(ctx, "%03d: %s %s", i, what, code->slotTable[k].name);
                break;
            }
            case MC_PUSHINT:
                myscript_message(ctx, "%03d: Push int %d", i, k);
                break;
            case MC_PUSHUNSIGNED:
                myscript_message(ctx, "%03d: Push unsigned 0x%X", i, c.operand.u);
                break;
            case MC_PUSHCHAR:
                myscript_message(ctx, "%03d: Push char '%c'", i, c.operand.c);
                break;
            case MC_PUSHFLOAT:
                myscript_message(ctx, "%03d: Push float %f", i, double(c.operand.f));
                break;
            case MC_LINE:
                myscript_message(ctx, "%03d: Line %d", i, k);
                break;
            case MC_JUMP:
            case MC_IFTRUE:
            case MC_IFFALSE:
                // Jump operands are distances from the jump itself, and the listing shows the
                // target: at instruction 10 an operand of -4 prints 6. The sum is made in unsigned
                // because signed overflow would be undefined.
                myscript_message(ctx, "%03d: %s %d", i, kNames[c.code], int(unsigned(i) + unsigned(k)));
                break;
            case MC_CONVERT:
                myscript_message(ctx, "%03d: Convert to type %s", i,
                                 k >= 0 && k < code->typeCount ? tname(&code->types[k]) : "<?>");
                break;
            case MC_CALL:
                myscript_message(ctx, "%03d: Call function (%d parameter(s))", i, k);
                break;
            default:
                if (c.code > 0 && c.code <= MC_LAST && kNames[c.code])
                    myscript_message(ctx, "%03d: %s", i, kNames[c.code]);
                else
                    myscript_message(ctx, "%03d: Unknown command %d", i, c.code);
        }
    }
}

// ---- running ------------------------------------------------------------------------

namespace {

bool isArray(const _mytype* t) { return t && t->kind == MYKIND_ARRAY; }

// Array items borrow their element block from the variable; other items own their value.
void releaseItem(_myscript* ctx, _mystackitem* it)
{
    if (!isArray(it->type)) item_release(ctx, it);
}

void dropAt(_myscript* ctx, int index)
{
    // Removes the item at any depth, not just the top, and closes the gap. An index outside the
    // stack is ignored, which makes MC_POP on an empty stack do nothing. References from top() or
    // second() may show another item afterwards.
    if (index < 0 || index >= ctx->count) return;
    releaseItem(ctx, &ctx->stack[index]);
    memmove(&ctx->stack[index], &ctx->stack[index + 1], sizeof(_mystackitem) * size_t(ctx->count - index - 1));
    --ctx->count;
}

bool pushItem(_myscript* ctx, const _mystackitem& it)
{
    // The item is copied as it is and the stack takes over what it owns. On false nothing was
    // pushed, and the caller still has to release the item.
    if (!stack_reserve(ctx, ctx->count + 1)) return false;
    ctx->stack[ctx->count++] = it;
    return true;
}

// A value item that takes over v.
void makeValue(_mystackitem* it, _mytype* type, const _myvalue& v)
{
    // The memset leaves address and setter null, so the result can't be assigned to or
    // incremented.
    memset(it, 0, sizeof *it);
    it->type = type;
    it->kind = IK_VALUE;
    it->value = v;
}

// An l-value item for storage at addr: a whole value slot (wide) or packed data.
bool makeLvalue(_myscript* ctx, _mystackitem* it, _mytype* type, void* addr, bool wide)
{
    // The item gets both a loaded value, which expressions read, and the address of the storage,
    // which assign and increment write to. The loaded value does not follow later changes of the
    // storage.
    _myvalue raw{};
    if (wide)
        memcpy(raw.b, addr, sizeof raw);
    else
        load_narrow(type, addr, &raw);
    if (isArray(type)) {
        memset(it, 0, sizeof *it);
        it->type = type;
        it->kind = IK_LVALUE;
        // An array item holds the address of its element block. A variable's wide slot contains
        // that address, while an array packed inside other data is the block itself, so there addr
        // is used directly.
        stw(it->value.b, wide ? ldw(raw.b) : uintptr_t(addr));
    } else if (!item_init(ctx, it, type, raw.b, IK_LVALUE)) {
        return false;
    }
    it->kind = IK_LVALUE;
    it->type = type;
    it->address = addr;
    // Tells assign that the former contents of the storage belong to it and must be deleted before
    // they are overwritten.
    it->owned = true;
    it->wide = wide;
    return true;
}

// Replaces the item at index by a new one.
void replaceAt(_myscript* ctx, int index, const _mystackitem& it)
{
    // The old item is released first, so the new one must not depend on storage that the old one
    // owns.
    releaseItem(ctx, &ctx->stack[index]);
    ctx->stack[index] = it;
}

// State of one run of myExecute. Operands live on the stack in ctx, and each instruction method
// takes its operands from there and leaves its result there. An error goes one of two ways:
// recorded() makes the final result 0 but lets the run go on, while fatal() also ends the
// instruction loop.
struct Machine {
    _myscript* ctx;
    _mycode* code;
    int result = 1;
    bool stop = false;
    int step = 0;

    int count() const { return ctx->count; }
    // Neither top() nor second() checks the depth, so each caller must test count() first; with
    // one item second() would read in front of the stack.
    _mystackitem& top() { return ctx->stack[ctx->count - 1]; }
    _mystackitem& second() { return ctx->stack[ctx->count - 2]; }
    void recorded() { result = 0; }
    void fatal()
    {
        result = 0;
        stop = true;
    }

    void noOperands()
    {
        myscript_message(ctx, "%s (step %d)", "No enough operands", step);
        recorded();
    }

    // The first 32 bits read as an integer the way integer arithmetic reads them.
    static int32_t intOf(const _mystackitem& it)
    {
        const _mytype* t = it.type;
        if (t == MYTYPE_INT || t == MYTYPE_UNSIGNED) return ld32(it.value.b);
        if (t == MYTYPE_WORD) return int32_t(ld16(it.value.b));
        // The byte goes through int8_t, so a char of 0xFF counts as -1 and not as 255. Types not
        // listed here count as 0.
        if (t == MYTYPE_CHAR) return int32_t(int8_t(it.value.c));
        return 0;
    }

    bool convert(const _mystackitem& it, _mytype* to, _myvalue* out)
    {
        memset(out, 0, sizeof *out);
        return value_set(ctx, out->b, to, it.value.b, it.type) != 0;
    }

    // Second becomes v (a value item); top goes.
    void binaryResult(_mytype* type, const _myvalue& v)
    {
        // Leaves the stack one item shorter. Both operands are released here, so v must be
        // complete beforehand and must not point into them. The new item takes over v, including a
        // string in it.
        _mystackitem it;
        makeValue(&it, type, v);
        replaceAt(ctx, ctx->count - 2, it);
        dropAt(ctx, ctx->count - 1);
    }

    // The engine type for a code type entry: the one it maps to, else the one it was
    // copied from while that still exists (after ScriptFreeAll it is gone).
    _mytype* engineType(const _mytype* entry)
    {
        if (!entry) return nullptr;
        const int i = int(entry - code->types);
        if (i >= 0 && i < code->typeCount && ctx->typeMap[i]) return ctx->typeMap[i];
        return mytype_alive(entry->next) ? entry->next : nullptr;
    }

    void pushVariable(int k);
    void newVariable(int k);
    void newGlobal(int k);
    void newArray(int k);
    void assign(int op);
    void arithmetic(int op);
    void compare(int op);
    void index();
    void outside(uint32_t idx, _mytype* elem);
    void increment(int op);
    void deref();
    void call(int n);
};

void Machine::pushVariable(int k)
{
    if (k < 0 || k >= code->slotCount) {
        myscript_message(ctx, "%s", "Error: Unknown variable");
        return recorded();
    }
    const _myslot& sl = code->slotTable[k];
    _mystackitem it;
    if (!sl.name && isStringEntry(sl.type)) {
        if (!item_init(ctx, &it, MYTYPE_STRING, sl.value.b, IK_VALUE) || !pushItem(ctx, it)) {
            item_release(ctx, &it);
            recorded();
        }
        return;
    }
    _myvar* v = ctx->varMap[k];
    if (!v) {
        myscript_message(ctx, "Error: There is no '%s' variable in current environment.", sl.name ? sl.name : "");
        return recorded();
    }
    if (!makeLvalue(ctx, &it, v->type, v->value.b, true)) return recorded();
    // For a function item setterData carries the way the function is defined. Machine::call reads
    // it to tell native functions from script text and compiled bodies.
    if (v->type && v->type->kind == MYKIND_FUNC) it.setterData = v->defined;
    if (!pushItem(ctx, it)) {
        // releaseItem and not item_release, because the item may be an array whose element block
        // still belongs to the variable.
        releaseItem(ctx, &it);
        recorded();
    }
}

void Machine::newVariable(int k)
{
    if (k < 0 || k >= code->slotCount || !code->slotTable[k].name) {
        myscript_message(ctx, "%s", "Error: Unknown variable");
        return recorded();
    }
    const _myslot& sl = code->slotTable[k];
    // Each execution of the instruction makes a new variable, so a declaration inside a loop makes
    // one per round. varMap is then re-pointed, and later instructions with the same slot use the
    // newest.
    _myvar* v = variable_new(ctx, sl.name, engineType(sl.type));
    if (!v) {
        myscript_message(ctx, "Error: %s", "Memory allocation error");
        return recorded();
    }
    if (sl.type && sl.type->kind == MYKIND_FUNC && sl.value.p) {
        v->defined = MYFUNC_COMPILED;
        // The variable borrows the compiled body and the code record goes on owning it.
        // ScriptCodeExecute clears this pointer after the run.
        stp(v->value.b, sl.value.p);
    }
    ctx->varMap[k] = v;
}

void Machine::newGlobal(int k)
{
    if (k < 0 || k >= code->slotCount || !code->slotTable[k].name) {
        myscript_message(ctx, "%s", "Error: Unknown variable");
        return recorded();
    }
    const _myslot& sl = code->slotTable[k];
    _mytype* t = engineType(sl.type);
    _myvar* found = nullptr;
    {
        LockGuard lock;
        // A global of the same name and an identical type is reused with its present value, so
        // running the same code again does not reset it. The list is shared, hence the lock during
        // the walk.
        for (_myvar* v = GlobalVars; v && !found; v = v->next)
            if (strcmp(v->name, sl.name) == 0 && mytype_is_identical(ctx, v->type, t)) found = v;
    }
    if (!found) {
        if (!ctx->permission) {
            myscript_message(ctx, "%s", "Global definitions are disabled.");
            // Without permission the declaration still takes effect, but as an ordinary variable
            // of this run.
            return newVariable(k);
        }
        // The flag is up only around this one call and is cleared before the result is tested, so
        // a failure can't turn later declarations into globals.
        ctx->declGlobal = 1;
        found = variable_new(ctx, sl.name, t);
        ctx->declGlobal = 0;
        if (!found) {
            myscript_message(ctx, "Error: %s", "Memory allocation error");
            return recorded();
        }
    }
    ctx->varMap[k] = found;
}

void Machine::newArray(int k)
{
    if (k < 0 || k >= code->slotCount || !code->slotTable[k].name) {
        myscript_message(ctx, "%s", "Error: Unknown variable");
        return recorded();
    }
    if (count() < 1) return noOperands();
    // The element count is an operand on the stack. It is converted to unsigned, and the item is
    // dropped only afterwards, since the conversion reads it.
    _myvalue n;
    if (!convert(top(), MYTYPE_UNSIGNED, &n)) {
        myscript_message(ctx, "%s", "Error: Illegal index");
        return recorded();
    }
    dropAt(ctx, ctx->count - 1);
    const _myslot& sl = code->slotTable[k];
    _mytype* elem = sl.type ? engineType(sl.type->base) : nullptr;
    // The size is at least 1, so the division below can't be by zero. The count has to fit an int,
    // and count times element size must not pass INTPTR_MAX: with 8-byte elements and 32-bit
    // pointers the highest count is 2147483647 / 8 = 268435455.
    const intptr_t esize = elem && elem->size > 0 ? elem->size : 1;
    _mytype* at =
        n.u <= uint32_t(INT_MAX) && intptr_t(n.u) <= INTPTR_MAX / esize ? mytype_array(ctx, elem, int(n.u)) : nullptr;
    if (!at) {
        myscript_message(ctx, "Error: %s", "Memory allocation error");
        return;
    }
    _myvar* v = variable_new(ctx, sl.name, at);
    if (!v) {
        myscript_message(ctx, "Error: %s", "Memory allocation error");
        return recorded();
    }
    ctx->varMap[k] = v;
}

void Machine::assign(int op)
{
    if (count() < 2) {
        myscript_message(ctx, "%s", "Error: not enough operands for ADD.");
        return recorded();
    }
    _mystackitem& L = second();
    _mystackitem& R = top();
    if (L.kind != IK_LVALUE) {
        myscript_message(ctx, "%s", "Error: invalid left operand of assignment.");
        return recorded();
    }
    _mytype* dt = L.type;
    // The new value is built in tmp, away from the destination. A failed conversion so leaves the
    // variable unchanged, and an assignment such as s += s has read both sides before the old text
    // is deleted. Compound forms copy the current value into tmp first and then apply the
    // operation to it.
    auto compute = [&](_myvalue* tmp, const _myvalue& current) -> bool {
        memset(tmp, 0, sizeof *tmp);
        if (op == MC_ASSIGN) return value_set(ctx, tmp->b, dt, R.value.b, R.type) != 0;
        if (!value_set(ctx, tmp->b, dt, current.b, dt)) return false;
        switch (op) {
            case MC_ADDASSIGN:
                return value_add(ctx, tmp->b, dt, R.value.b, R.type) != 0;
            case MC_SUBASSIGN:
                return value_sub(ctx, tmp->b, dt, R.value.b, R.type) != 0;
            case MC_MULASSIGN:
                return value_mul(ctx, tmp->b, dt, R.value.b, R.type) != 0;
            default:
                return value_div(ctx, tmp->b, dt, R.value.b, R.type) != 0;
        }
    };
    bool ok;
    _myvalue tmp;
    if (L.setter) {
        ok = compute(&tmp, L.value);
        _myvalue scratch{};
        _myretval rv{};
        rv.value = scratch.b;
        rv.setterData = &L.setterData;
        // The setter does the storing, so L.address is handed over as it is and not written here.
        // Only a return of 1 counts as success, and tmp is deleted in either case because it still
        // belongs to this method.
        if (ok) ok = reinterpret_cast<MySetterFn>(L.setter)(ctx->si, &rv, L.address, tmp.b) == 1;
        myvalue_delete(ctx, dt, tmp.b);
    } else if (!L.address || isArray(dt)) {
        ok = false;
    } else {
        // The present contents are read from the storage and not from L.value, which was loaded
        // when the item was pushed and may be out of date if the right side changed the variable.
        _myvalue current{};
        if (L.wide)
            memcpy(current.b, L.address, sizeof current);
        else
            load_narrow(dt, L.address, &current);
        ok = compute(&tmp, current);
        if (!ok) {
            myvalue_delete(ctx, dt, tmp.b);
        } else if (L.wide) {
            // The old contents go only now that the new value is known to be good. The copy below
            // moves ownership of tmp into the storage, so tmp is not deleted on this path.
            if (L.owned) myvalue_delete(ctx, dt, L.address);
            memcpy(L.address, &tmp, sizeof tmp);
        } else {
            if (L.owned) myvalue_delete_n(ctx, dt, L.address, true);
            store_narrow(dt, L.address, &tmp);
            // A structure above 12 bytes is kept in a block of its own, with its address in tmp.
            // The contents have moved to the destination, so just the block is freed; deleting the
            // value would destroy what was stored.
            if (dt && dt->kind == MYKIND_STRUCT && dt->size > 12) my_block_free(ldp(tmp.b));
        }
    }
    if (!ok) myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(R.type), tname(dt));
    // The left item goes and the right one stays as the value of the assignment, with its own type
    // and not that of the variable. This is what lets assignments be chained.
    dropAt(ctx, ctx->count - 2);
}

void Machine::arithmetic(int op)
{
    // The numbered cases are tried in order and the first match wins. The order matters: a pointer
    // plus a float must reach the pointer case and be refused there, instead of being taken as
    // floating-point arithmetic.
    if (count() < 2) return noOperands();
    _mystackitem& L = second();
    _mystackitem& R = top();
    _mytype* lt = L.type;
    _mytype* rt = R.type;
    _myvalue v{};
    auto isNum = [](const _mytype* t) { return t == MYTYPE_INT || t == MYTYPE_UNSIGNED; };
    auto index32 = [](const _mystackitem& it) -> int64_t {
        // Int is extended with its sign and unsigned with zeros, so a pointer plus int -1 moves
        // one element back, while unsigned 0xFFFFFFFF moves 4294967295 elements forward.
        return it.type == MYTYPE_UNSIGNED ? int64_t(ldu32(it.value.b)) : int64_t(ld32(it.value.b));
    };
    // 1. text on the left
    if (op == MC_ADD && lt == MYTYPE_STRING) {
        const char* ls = L.value.s ? L.value.s : "";
        if (rt == MYTYPE_STRING) {
            // Adding a null string changes nothing, so dropping the right item leaves the left
            // text as the result.
            if (!R.value.s) return dropAt(ctx, ctx->count - 1);
            char* c = my_concat(L.value.s, R.value.s);
            if (!c) {
                myscript_message(ctx, ",\n  %s", "Memory allocation error");
                return recorded();
            }
            v.s = c;
            return binaryResult(MYTYPE_STRING, v);
        }
        char num[48];
        if (rt == MYTYPE_INT)
            snprintf(num, sizeof num, "%d", ld32(R.value.b));
        else if (rt == MYTYPE_WORD)
            snprintf(num, sizeof num, "%d", int(ld16(R.value.b)));
        else if (rt == MYTYPE_UNSIGNED)
            snprintf(num, sizeof num, "0x%X", ldu32(R.value.b));
        else if (rt == MYTYPE_FLOAT)
            snprintf(num, sizeof num, "%f", double(ldf(R.value.b)));
        else if (rt == MYTYPE_DOUBLE)
            snprintf(num, sizeof num, "%f", ldd(R.value.b));
        else if (rt == MYTYPE_CHAR)
            snprintf(num, sizeof num, "%u", unsigned(int(int8_t(R.value.c))));
        else {
            myscript_message(ctx, "%s: %s + %s", "incompatible operand types", tname(rt), tname(lt));
            // Only the right operand is removed, so the left text stands as the result and the
            // stack keeps the depth that later instructions expect.
            return dropAt(ctx, ctx->count - 1);
        }
        // a double's digits may pass 48: the whole text is made
        std::string whole = std::string(ls);
        if (rt == MYTYPE_DOUBLE || rt == MYTYPE_FLOAT) {
            // The first call writes nothing and returns the length without the terminator. For 1.5
            // that is 8, for "1.500000"; the buffer gets 9 characters for the terminator and is
            // cut back to 8 before it is appended.
            int n = snprintf(nullptr, 0, "%f", rt == MYTYPE_DOUBLE ? ldd(R.value.b) : double(ldf(R.value.b)));
            std::string d(size_t(n) + 1, '\0');
            snprintf(d.data(), d.size(), "%f", rt == MYTYPE_DOUBLE ? ldd(R.value.b) : double(ldf(R.value.b)));
            d.resize(size_t(n));
            whole += d;
        } else {
            whole += num;
        }
        // The result item needs text of its own, because whole is destroyed when this method
        // returns.
        v.s = my_strdup(whole.c_str());
        if (!v.s) {
            myscript_message(ctx, ",\n  %s", "Memory allocation error");
            return fatal();
        }
        return binaryResult(MYTYPE_STRING, v);
    }
    // 2, 3. pointers
    if ((op == MC_ADD || op == MC_SUB) && mytype_is_ptr(lt)) {
        _mytype* b = mytype_base(lt);
        // A base type without a size counts as 1 byte, which also keeps the division below from
        // dividing by zero.
        const intptr_t size = b && b->size > 0 ? b->size : 1;
        if (op == MC_SUB && mytype_is_ptr(rt) && mytype_base(rt) == b) {
            // The difference is counted in elements: two int pointers 12 bytes apart give 12 / 4 =
            // 3. Both must have the same base type, otherwise the pair falls through to the error
            // message.
            v.i = int32_t((intptr_t(ldw(L.value.b)) - intptr_t(ldw(R.value.b))) / size);
            return binaryResult(MYTYPE_INT, v);
        }
        if (isNum(rt)) {
            const intptr_t d = intptr_t(index32(R)) * size;
            stw(v.b, op == MC_ADD ? ldw(L.value.b) + uintptr_t(d) : ldw(L.value.b) - uintptr_t(d));
            return binaryResult(lt, v);
        }
        myscript_message(ctx, "%s (step %d)", "illegal operand for pointer arithmetics", step);
        return dropAt(ctx, ctx->count - 1);
    }
    if (op == MC_ADD && mytype_is_ptr(rt)) {
        if (isNum(lt)) {
            _mytype* b = mytype_base(rt);
            const intptr_t size = b && b->size > 0 ? b->size : 1;
            stw(v.b, ldw(R.value.b) + uintptr_t(intptr_t(index32(L)) * size));
            return binaryResult(rt, v);
        }
        myscript_message(ctx, ",\n  %s", "illegal operand for pointer arithmetics");
        // Here the pointer is the right operand, so the left one is removed and the pointer stays
        // as the result.
        dropAt(ctx, ctx->count - 2);
        return;
    }
    // 4. arrays
    if (op == MC_ADD && (isArray(lt) || (isArray(rt) && isNum(lt)))) {
        const bool left = isArray(lt);
        const _mystackitem& A = left ? L : R;
        const _mystackitem& I = left ? R : L;
        _mytype* elem = A.type->base;
        _mytype* pt = mytype_ptr(ctx, elem, MYKIND_PTR, 0);
        uintptr_t base = ldw(A.value.b);
        uintptr_t addr = base;
        if (isNum(I.type)) {
            // The comparison follows the signedness of the index. With a count of 10, index 9 is
            // accepted, while 10 and -1 are reported and the result stays at the start of the
            // array. One past the end is not allowed either.
            const bool inside = I.type == MYTYPE_UNSIGNED ? ldu32(I.value.b) < uint32_t(A.type->count)
                                                          : ld32(I.value.b) < int32_t(A.type->count);
            if (inside && (I.type == MYTYPE_UNSIGNED || ld32(I.value.b) >= 0))
                addr = base + uintptr_t(index32(I)) * uintptr_t(elem ? elem->size : 0);
            else
                myscript_message(ctx, ",\n  %s", "illegal index");
        } else {
            myscript_message(ctx, ",\n  %s", "illegal operand for pointer arithmetics");
        }
        stw(v.b, addr);
        return binaryResult(pt, v);
    }
    // 5, 6. floating point
    const bool dbl = lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE;
    if (dbl || lt == MYTYPE_FLOAT || rt == MYTYPE_FLOAT) {
        auto combine = [op](auto x, auto y) {
            return op == MC_ADD ? x + y : op == MC_SUB ? x - y : op == MC_MUL ? x * y : x / y;
        };
        // One double operand is enough to make both sides and the result double; otherwise float
        // is used. Division by zero is not singled out as it is for integers.
        _mytype* t = dbl ? MYTYPE_DOUBLE : MYTYPE_FLOAT;
        _myvalue a, b;
        convert(L, t, &a);
        convert(R, t, &b);
        if (dbl)
            std_(v.b, combine(ldd(a.b), ldd(b.b)));
        else
            stf(v.b, combine(ldf(a.b), ldf(b.b)));
        return binaryResult(t, v);
    }
    // 7. integers
    if (lt != MYTYPE_INT && rt != MYTYPE_INT) {
        myscript_message(ctx, "Error: %s", "incompatible operand types");
        return binaryResult(MYTYPE_INT, v);
    }
    // Calculated in unsigned, where overflow wraps by definition: 2147483647 + 1 gives -2147483648
    // once the bits are read as an int again.
    const uint32_t x = uint32_t(intOf(L)), y = uint32_t(intOf(R));
    uint32_t z;
    switch (op) {
        case MC_ADD:
            z = x + y;
            break;
        case MC_SUB:
            z = x - y;
            break;
        case MC_MUL:
            z = x * y;
            break;
        default:
            // Covers the two divisions C++ leaves undefined: 7 / 0 gives 0 here, and the smallest
            // int divided by -1 gives itself. All others are done signed, so -7 / 2 gives -3.
            if (y == 0)
                z = 0;
            else if (int32_t(x) == INT32_MIN && int32_t(y) == -1)
                z = x; // wraps
            else
                z = uint32_t(int32_t(x) / int32_t(y));
    }
    st32(v.b, z);
    binaryResult(MYTYPE_INT, v);
}

void Machine::compare(int op)
{
    if (count() < 2) return noOperands();
    _mystackitem& L = second();
    _mystackitem& R = top();
    _mytype* lt = L.type;
    _mytype* rt = R.type;
    _myvalue v{};
    // Equality is passed in ready-made because each group of types defines it differently:
    // floating point with a tolerance, the others exactly.
    auto ordered = [&](auto x, auto y, auto eq, auto ne) -> int {
        switch (op) {
            case MC_EQ:
                return eq;
            case MC_NE:
                return ne;
            case MC_LT:
                return x < y;
            case MC_LE:
                return x <= y;
            case MC_GT:
                return x > y;
            case MC_GE:
                return x >= y;
            default:
                return 0;
        }
    };
    if (lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE || lt == MYTYPE_FLOAT || rt == MYTYPE_FLOAT) {
        const bool dbl = lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE;
        _myvalue a, b;
        double x, y;
        if (dbl) {
            convert(L, MYTYPE_DOUBLE, &a);
            convert(R, MYTYPE_DOUBLE, &b);
            x = ldd(a.b);
            y = ldd(b.b);
        } else {
            convert(L, MYTYPE_FLOAT, &a);
            convert(R, MYTYPE_FLOAT, &b);
            x = ldf(a.b);
            y = ldf(b.b);
        }
        // Values less than 0.000001 apart count as equal, so 0.1 + 0.2 == 0.3 holds in double. The
        // tolerance is for == and != alone; the ordering operators compare the exact values.
        const double d = dbl ? std::fabs(x - y) : double(std::fabs(float(x) - float(y)));
        v.i = ordered(x, y, d < 0.000001, d >= 0.000001);
        return binaryResult(MYTYPE_INT, v);
    }
    if (lt != MYTYPE_INT && rt != MYTYPE_INT) {
        if (lt == MYTYPE_STRING && rt == MYTYPE_STRING) {
            const char* a = L.value.s;
            const char* b = R.value.s;
            if (!a || !b) {
                const bool both = !a && !b;
                // Two null strings are equal to each other. With one null, != is true and the
                // other operators give 0.
                v.i = both ? (op == MC_LE || op == MC_EQ || op == MC_GE) : op == MC_NE;
            } else {
                const int c = strcmp(a, b);
                // For != the result is strcmp's own value, so true can be any nonzero number, also
                // a negative one. Test it against 0 and not against 1.
                v.i = op == MC_NE ? c : ordered(c, 0, c == 0, c != 0);
            }
            return binaryResult(MYTYPE_INT, v);
        }
        _myvalue a, b;
        // Reached when neither side is an int, a floating-point number or part of a string pair.
        // Without a conversion to unsigned there is nothing to compare, so the run ends.
        if (!convert(L, MYTYPE_UNSIGNED, &a) || !convert(R, MYTYPE_UNSIGNED, &b)) {
            myscript_message(ctx, "%s%s.", PREFIX, "incompatible operand types");
            return fatal();
        }
        const uint32_t x = ldu32(a.b), y = ldu32(b.b);
        if (op == MC_AND)
            v.i = x && y;
        else if (op == MC_OR)
            v.i = x || y;
        else
            v.i = ordered(x, y, x == y, x != y);
        return binaryResult(MYTYPE_INT, v);
    }
    // One int operand makes the comparison signed. Int -1 < unsigned 1 is therefore true here,
    // whereas in C++ the -1 would be converted to unsigned and compare as larger.
    _myvalue a, b;
    convert(L, MYTYPE_INT, &a);
    convert(R, MYTYPE_INT, &b);
    const int32_t x = ld32(a.b), y = ld32(b.b);
    if (op == MC_AND)
        v.i = x && y;
    else if (op == MC_OR)
        v.i = x || y;
    else
        v.i = ordered(x, y, x == y, x != y);
    binaryResult(MYTYPE_INT, v);
}

void Machine::index()
{
    if (count() < 2) return noOperands();
    _mystackitem& C = second();
    // The first 32 bits are taken without looking at the type of the index. An int -1 reads as
    // 4294967295, so the single upper bound tests on arrays and structures below refuse negative
    // indexes as well.
    const uint32_t idx = ldu32(top().value.b);
    _mytype* ct = C.type;
    _mystackitem it;
    if (mytype_is_ptr(ct)) {
        _mytype* b = mytype_base(ct);
        // as a number: a null pointer moved by the index is refused, not formed
        char* p = reinterpret_cast<char*>(ldw(C.value.b) + uintptr_t(idx) * uintptr_t(b ? b->size : 0));
        if (bad_address(p)) {
            myscript_message(ctx, "%s%s", PREFIX, "NULL pointer access");
            return fatal();
        }
        if (!makeLvalue(ctx, &it, b, p, false)) return recorded();
        // The new item is built before this call, because the address comes from the container
        // that is released here.
        replaceAt(ctx, ctx->count - 2, it);
        return dropAt(ctx, ctx->count - 1);
    }
    if (isArray(ct)) {
        if (idx >= uint32_t(ct->count)) return outside(idx, ct->base);
        char* p = static_cast<char*>(ldp(C.value.b));
        if (!p || !makeLvalue(ctx, &it, ct->base, p + uintptr_t(idx) * uintptr_t(ct->base ? ct->base->size : 0), false))
            return recorded();
        replaceAt(ctx, ctx->count - 2, it);
        return dropAt(ctx, ctx->count - 1);
    }
    if (ct == MYTYPE_STRING) {
        _myvalue v{};
        if (!C.value.s) {
            dropAt(ctx, ctx->count - 1);
            dropAt(ctx, ctx->count - 1);
            push_raw(ctx, MYTYPE_CHAR, &v, IK_VALUE);
            myscript_message(ctx, "%s%s", PREFIX, "NULL string access");
            return;
        }
        const size_t n = strlen(C.value.s);
        // An index past the end reads the terminator: position 10 of "abc" gives 0. The character
        // is a plain value, so assigning to it does not change the string.
        v.c = uint8_t(C.value.s[idx < n ? idx : n]);
        return binaryResult(MYTYPE_CHAR, v);
    }
    if (ct && ct->kind == MYKIND_STRUCT) {
        if (idx >= uint32_t(ct->count)) return outside(idx, nullptr);
        intptr_t off = 0;
        _mymember* m = ct->members;
        // Fields lie one after another without padding, so the offset is the sum of the sizes
        // before the field. With fields of 4 and 1 bytes, field 2 starts at 5.
        for (uint32_t k = 0; k < idx && m; ++k, m = m->next) off += m->type ? m->type->size : 0;
        if (!m) {
            myscript_message(ctx, "%s%s [%u]", PREFIX, "Index is out of array", idx);
            return fatal();
        }
        // With an address the result refers to the field inside the original structure, so that an
        // assignment changes the structure itself.
        if (C.kind == IK_LVALUE && C.address) {
            char* data = static_cast<char*>(struct_data(ct, C.address, !C.wide));
            if (!data || !makeLvalue(ctx, &it, m->type, data + off, false)) return recorded();
        } else {
            // a value's storage goes with the item: the field is copied out
            char* data = static_cast<char*>(struct_data(ct, C.value.b, false));
            _myvalue raw{};
            if (data) load_narrow(m->type, data + off, &raw);
            if (!item_init(ctx, &it, m->type, raw.b, IK_VALUE)) return recorded();
        }
        replaceAt(ctx, ctx->count - 2, it);
        return dropAt(ctx, ctx->count - 1);
    }
    _myvar* f = FunctionFindIndexAccess(ctx, ct);
    if (!f) {
        myscript_message(ctx, "%s'%s' type is not array.", PREFIX, tname(ct));
        return fatal();
    }
    // The container is moved aside and its place cleared, because the function writes its result
    // into C.value. The container must live until the function has returned, and is then deleted
    // by its old type.
    _myvalue former = C.value;
    memset(&C.value, 0, sizeof C.value);
    _myvalue index{};
    index.u = idx;
    _myretval rv{};
    rv.value = C.value.b;
    rv.setterData = &C.setterData;
    const int r = reinterpret_cast<MyIndexAccessFn>(ldp(f->value.b))(ctx->si, &rv, former.b, index.b);
    myvalue_delete(ctx, ct, former.b);
    if (r != 1) {
        myscript_message(ctx, "%s Error during %s function execution", PREFIX, f->name);
        myscript_message(ctx, "%sfailed to access %s [ %u ]", PREFIX, tname(ct), idx);
        // C.value no longer holds a container, so the type is cleared; otherwise a later release
        // would treat the bytes as a value of the old type.
        C.type = nullptr;
        return fatal();
    }
    _mytype* declared = f->type ? f->type->base : nullptr;
    _mytype* named = rv.typeName ? find_mytype_byname(ctx, rv.typeName) : nullptr;
    // A function may report a type name at run time. If it also has a declared result type, the
    // two must agree, or the value would be read as something it is not.
    if (declared && rv.typeName && named != declared) {
        myscript_message(ctx, "%sFunction %s returns type %s, but should return %s.", PREFIX, f->name, rv.typeName,
                         tname(declared));
        C.type = nullptr;
        return fatal();
    }
    _mytype* t = declared ? declared : named;
    if (!t) {
        myscript_message(ctx, "%sFunction %s returns unknown type value", PREFIX, f->name);
        C.type = nullptr;
        return fatal();
    }
    C.type = t;
    C.address = rv.address;
    // The result can be assigned to only if the function supplied an address. With a setter as
    // well, assign calls that setter with the data the function left in C.setterData.
    C.kind = rv.address ? IK_LVALUE : IK_VALUE;
    C.wide = false;
    // The storage belongs to the object behind the function, so assign must not delete its old
    // contents.
    C.owned = false;
    C.setter = rv.setter;
    dropAt(ctx, ctx->count - 1);
}

// An index outside the container: the two operands become a zero value that is no
// l-value, so that an assignment after it stores nothing instead of into the index.
void Machine::outside(uint32_t idx, _mytype* elem)
{
    myscript_message(ctx, "%s%s [%u]", PREFIX, "Index is out of array", idx);
    _mystackitem it;
    // Basic element types other than the two string types keep their type, as a zero value; for
    // the rest an int 0 stands in. There is still one result on the stack, so the instructions
    // after this one find the depth they expect.
    makeValue(
        &it,
        elem && elem->kind == MYKIND_BASIC && elem != MYTYPE_STRING && elem != MYTYPE_UNISTRING ? elem : MYTYPE_INT,
        _myvalue{});
    replaceAt(ctx, ctx->count - 2, it);
    dropAt(ctx, ctx->count - 1);
}

void Machine::increment(int op)
{
    if (count() < 1) {
        myscript_message(ctx, "%s", "Error: not enough operands.");
        return recorded();
    }
    _mystackitem& T = top();
    // An item without an address is a plain value, such as a number just pushed, and there is no
    // storage to change.
    if (!T.address) {
        myscript_message(ctx, "Error: %s", "Illegal operand");
        return recorded();
    }
    const bool up = op == MC_PREINC || op == MC_POSTINC;
    const bool pre = op == MC_PREINC || op == MC_PREDEC;
    _mytype* t = T.type;
    void* a = T.address;
    if (t == MYTYPE_INT || t == MYTYPE_UNSIGNED) {
        // Adding ~0u subtracts 1 modulo 2 to the 32nd, which suits int and unsigned alike. The
        // item's own copy is refreshed just for the prefix forms: with x at 5, x++ stores 6 and
        // leaves 5 as the value, while ++x leaves 6.
        st32(a, ldu32(a) + (up ? 1u : ~0u));
        if (pre) st32(T.value.b, ldu32(a));
    } else if (t == MYTYPE_FLOAT) {
        stf(a, ldf(a) + (up ? 1.0f : -1.0f));
        if (pre) stf(T.value.b, ldf(a));
    } else if (t == MYTYPE_DOUBLE) {
        std_(a, ldd(a) + (up ? 1.0 : -1.0));
        if (pre) std_(T.value.b, ldd(a));
    } else if (mytype_is_ptr(t)) {
        _mytype* b = mytype_base(t);
        const uintptr_t size = uintptr_t(b && b->size > 0 ? b->size : 0);
        stw(a, up ? ldw(a) + size : ldw(a) - size);
        if (pre) stw(T.value.b, ldw(a));
    } else {
        myscript_message(ctx, "Error: %s %s", "Illegal operand", tname(t));
    }
}

void Machine::deref()
{
    if (count() < 1) {
        myscript_message(ctx, "%s", "Error: not enough operands in stack.");
        return recorded();
    }
    _mystackitem& T = top();
    if (!mytype_is_ptr(T.type)) {
        myscript_message(ctx, "%scan't apply '*' to '%s' type.", PREFIX, tname(T.type));
        return fatal();
    }
    void* p = ldp(T.value.b);
    if (bad_address(p)) {
        myscript_message(ctx, "%s%s", PREFIX, "NULL pointer access");
        return fatal();
    }
    _mystackitem it;
    // The result refers to the pointed-to memory as packed data, so an assignment through it
    // writes there. It is built while T is still in place, since the type is taken from T.
    if (!makeLvalue(ctx, &it, mytype_base(T.type), p, false)) return recorded();
    replaceAt(ctx, ctx->count - 1, it);
}

void Machine::call(int n)
{
    // The function item lies on top with its arguments below it in order. On the normal path all
    // of them are replaced by one value item with the result.
    if (count() < 1) return noOperands();
    _mystackitem& F = top();
    _mytype* ft = F.type;
    if (!ft || ft->kind != MYKIND_FUNC) {
        myscript_message(ctx, "%s", "Error: illegal function call.");
        return recorded();
    }
    void* fn = ldp(F.value.b);
    if (F.setterData == MYFUNC_SCRIPT) {
        myscript_message(ctx, "%s", "Error: call text function.");
        return;
    }
    if (F.setterData == MYFUNC_COMPILED) {
        myscript_message(ctx, "%s", "Error: call precompiled function.");
        return;
    }
    if (!fn) {
        myscript_message(ctx, "%s", "Error: illegal function.");
        return recorded();
    }
    if (ft->count > 16) {
        myscript_message(ctx, "%stoo many parameters (%d) in function call", "Error: ", int(ft->count));
        return;
    }
    if (n < 0 || n > count() - 1 || n > 24) {
        // more arguments than the stack holds or than a call passes
        myscript_message(ctx, "%s (step %d)", "No enough operands", step);
        return recorded();
    }
    const int nfixed = int(ft->count);
    const bool varargs = ft->flags & MYTYPE_FLAG_VARARGS;
    // Arguments beyond the declared ones are passed on only to a function with variable arguments;
    // for others they are dropped from the stack unused. Declared parameters without an argument
    // are passed as zero.
    const int nextra = varargs && n > nfixed ? n - nfixed : 0;
    // Index of the first argument. With 5 items on the stack and n = 2 it is 5 - 1 - 2 = 2: the
    // arguments are items 2 and 3, and the function is item 4.
    const int first = ctx->count - 1 - n;
    // Sized once and not grown later, because ptrs keeps addresses inside vals. The extra element
    // keeps data() usable for a call without parameters.
    std::vector<_myvalue> vals(size_t(nfixed + nextra) + 1);
    std::vector<_mytype*> types(size_t(nfixed + nextra) + 1, nullptr);
    std::vector<void*> ptrs(size_t(nfixed + nextra) + 1, nullptr);
    _mymember* m = ft->members;
    for (int k = 0; k < nfixed + nextra; ++k) {
        // Declared parameters are converted to their declared type, while extra ones keep the type
        // they have on the stack.
        _mytype* t = k < nfixed ? (m ? m->type : nullptr) : ctx->stack[first + k].type;
        types[size_t(k)] = t;
        memset(&vals[size_t(k)], 0, sizeof(_myvalue));
        if (k < n) value_set(ctx, vals[size_t(k)].b, t, ctx->stack[first + k].value.b, ctx->stack[first + k].type);
        ptrs[size_t(k)] = vals[size_t(k)].b;
        if (k < nfixed && m) m = m->next;
    }
    _myvalue ret{};
    _myretval rv{};
    rv.value = ret.b;
    unsigned char scratch[256] = {};
    rv.setterData = scratch;
    // The two globals tell the native function the types of its extra arguments. They are saved
    // and restored because that function may itself run code that makes such calls, and because
    // they point into a vector that dies with this method.
    _mytype* const* savedTypes = ScriptExtraTypes;
    const int savedCount = ScriptExtraCount;
    ScriptExtraTypes = types.data() + nfixed;
    ScriptExtraCount = nextra;
    const int r = call_native(fn, ctx->si, &rv, nfixed, ptrs.data(), varargs ? 1 : 0, nextra, ptrs.data() + nfixed, 0);
    ScriptExtraTypes = savedTypes;
    ScriptExtraCount = savedCount;
    // The converted arguments belong to this call and are deleted once the native function has
    // returned. The items on the stack are released separately below.
    for (int k = 0; k < nfixed + nextra; ++k) myvalue_delete(ctx, types[size_t(k)], vals[size_t(k)].b);
    std::string name;
    for (int k = 0; k < code->slotCount; ++k)
        if (ctx->varMap[k] && ldp(ctx->varMap[k]->value.b) == fn) name = ctx->varMap[k]->name;
    while (ctx->count > first) dropAt(ctx, ctx->count - 1);
    _mytype* rt = ft->base;
    if (r != 1) {
        // After a failed call the returned text is freed and the result zeroed, but a value of the
        // result type is still pushed, so the rest of the expression finds its operand.
        if (rt == MYTYPE_STRING || rt == MYTYPE_UNISTRING) MyFree(ret.p);
        memset(&ret, 0, sizeof ret);
    }
    // A function without a declared result type has to name one itself. Without a known name the
    // bytes in ret can't be interpreted, and nothing is pushed.
    if (!rt && rv.typeName) rt = find_mytype_byname(ctx, rv.typeName);
    if (!rt) {
        myscript_message(ctx, "%sFunction %s returned unknown type value (line %d)", PREFIX, name.c_str(), ctx->line);
        return recorded();
    }
    if (rt == MYTYPE_STRING || rt == MYTYPE_UNISTRING) script_memory_adopt(ret.p);
    _mystackitem it;
    makeValue(&it, rt, ret);
    if (!pushItem(ctx, it)) {
        item_release(ctx, &it);
        recorded();
    }
}

} // namespace

int myExecute(_myscript* ctx, _mycode* code)
{
    Machine mc{ctx, code};
    int pc = 0;
    // The run ends when pc leaves the code, so falling off the end or jumping past it is a normal
    // finish. The result is 1 unless some instruction recorded an error.
    while (pc >= 0 && pc < code->count && !mc.stop) {
        const _mycommand& c = code->commands[pc];
        mc.step = pc;
        int next = pc + 1;
        // Read for every opcode, also those without an operand, where myCommandAdd left zeros.
        const int k = c.operand.i;
        switch (c.code) {
            case MC_CALL:
                mc.call(k);
                break;
            case MC_PUSHVAR:
                mc.pushVariable(k);
                break;
            case MC_NEWVAR:
                mc.newVariable(k);
                break;
            case MC_NEWGLOBAL:
                mc.newGlobal(k);
                break;
            case MC_NEWARRAY:
                mc.newArray(k);
                break;
            case MC_PUSHINT:
            case MC_PUSHUNSIGNED:
            case MC_PUSHFLOAT: {
                _myvalue v{};
                _mytype* t = c.code == MC_PUSHINT     ? MYTYPE_INT
                             : c.code == MC_PUSHFLOAT ? MYTYPE_FLOAT
                                                      : MYTYPE_UNSIGNED;
                // The three types share this case because each is 4 bytes wide; the bits are
                // copied unchanged and only the type of the item differs.
                memcpy(v.b, c.operand.b, 4);
                if (!push_raw(ctx, t, &v, IK_VALUE)) mc.recorded();
                break;
            }
            case MC_ASSIGN:
            case MC_ADDASSIGN:
            case MC_SUBASSIGN:
            case MC_MULASSIGN:
            case MC_DIVASSIGN:
                mc.assign(c.code);
                break;
            case MC_ADD:
            case MC_SUB:
            case MC_MUL:
            case MC_DIV:
                mc.arithmetic(c.code);
                break;
            case MC_NE:
            case MC_LT:
            case MC_LE:
            case MC_GT:
            case MC_GE:
            case MC_AND:
            case MC_OR:
            case MC_EQ:
                mc.compare(c.code);
                break;
            case MC_INDEX:
                mc.index();
                break;
            case MC_PREINC:
            case MC_PREDEC:
            case MC_POSTINC:
            case MC_POSTDEC:
                mc.increment(c.code);
                break;
            case MC_DEREF:
                mc.deref();
                break;
            case MC_LINE:
                ctx->line = k;
                break;
            case MC_JUMP:
                // The distance counts from the jump itself: at 20 an operand of -15 leads to 5. An
                // operand of 0 repeats the jump and so also counts as backward.
                next = int(unsigned(pc) + unsigned(k));
                // a backward jump is a loop round: bounded like the interpreter's
                if (next <= pc && !script_step(ctx)) mc.fatal();
                break;
            case MC_IFFALSE: {
                if (ctx->count < 1) {
                    mc.noOperands();
                    break;
                }
                _myvalue v{};
                // The condition is converted before its item is dropped, as the drop releases the
                // value. It leaves the stack whether or not the jump is taken, so both paths go on
                // at the same depth.
                value_set(ctx, v.b, MYTYPE_INT, mc.top().value.b, mc.top().type);
                dropAt(ctx, ctx->count - 1);
                if (v.i == 0) next = int(unsigned(pc) + unsigned(k));
                break;
            }
            case MC_SWAP:
                if (ctx->count < 2) {
                    myscript_message(ctx, "%s", "Error: not enough operands for SWAP.");
                    mc.recorded();
                } else {
                    // Whole items are exchanged, with address, setter and ownership, so nothing
                    // needs to be copied or released.
                    std::swap(mc.top(), mc.second());
                }
                break;
            case MC_POP:
                dropAt(ctx, ctx->count - 1);
                break;
            default:
                myscript_message(ctx, "%s. (step %d)", "Unknown command", pc);
                mc.fatal();
        }
        pc = next;
    }
    return mc.result;
}

_myscript* code_context_open(_myscript* ctx, _scriptinfo* si)
{
    if (!ScriptInitialized) {
        define_standard_types();
        // Set before DefineEmbedded, so that a context opened during that call would not start the
        // setup again.
        ScriptInitialized = 1;
        DefineEmbedded();
    }
    // Clears the stack, the lists and the maps, so that code_context_close can free them even when
    // nothing was ever put in.
    memset(ctx, 0, sizeof *ctx);
    ctx->si = si;
    ctx->separator = si->separator;
    ctx->permission = int(si->globalDefs != 0);
    // Contexts nest, as a native function may start another script on the same _scriptinfo. The
    // caller must hand the returned pointer back to code_context_close, which makes the outer
    // context current again.
    _myscript* prev = si->exec;
    si->exec = ctx;
    // An environment is looked up by its id and created on first use. Without an id ctx->env stays
    // null, so code that uses it has to test it.
    if (si->envId) {
        ctx->env = myenv_find_by_id(si->envId);
        if (!ctx->env) ctx->env = myenv_create(nullptr, si->envId);
    }
    return prev;
}

bool code_context_close(_myscript* ctx, _scriptinfo* si, _myscript* prev, bool ok)
{
    // Going over the memory limit turns a successful run into a failed one. It is handled first,
    // while the context can still take the message that is passed on to si below.
    if (MemoryRun::takeExceeded()) {
        script_memory_message(ctx);
        ok = false;
    }
    // Frees the array alone, not what the items own, so the caller must have dropped all items
    // before.
    free(ctx->stack);
    ctx->stack = nullptr;
    // Variables go before the local types, since they still point to their types while they are
    // being freed.
    myvar_free_list(ctx, &ctx->funcVars);
    myvar_free_list(ctx, &ctx->scriptVars);
    mytype_retire_local(ctx);
    free(ctx->typeMap);
    free(ctx->varMap);
    si->message = ctx->message;
    if (!ok) si->failed = 1;
    si->exec = prev;
    return ok;
}

int ScriptCodeExecute(_scriptinfo* si, _mycode* code)
{
    if (!si) return 0;
    // The lock is held for the whole run. It is declared before memory, so it is also released
    // after memory has been destroyed.
    LockGuard lock;
    MemoryRun memory;
    _myscript ctx;
    _myscript* prev = code_context_open(&ctx, si);
    int ok = 0;
    if (code && myCodePrepare(&ctx, code)) {
        // The code is listed through the message channel before it runs, with the marker line
        // between the listing and the output of the run.
        myCodeList(&ctx, code);
        myscript_message(&ctx, "%s", "-- Run code --");
        ok = myExecute(&ctx, code);
    } else if (!code) {
        myscript_message(&ctx, "%s", "Memory allocation error");
    }
    while (ctx.count > 0) dropAt(&ctx, ctx.count - 1);
    // a variable bound to a compiled body leaves it to the code record
    auto detach = [&](_myvar* list) {
        for (_myvar* v = list; v; v = v->next)
            if (v->defined == MYFUNC_COMPILED) {
                v->defined = MYFUNC_NATIVE;
                // Environment and global variables outlive the run, while the body is freed by
                // ScriptCodeDelete, so a pointer left here would dangle. Once detached, such a
                // function is reported as illegal when called, until a declaration binds a body
                // again.
                stp(v->value.b, nullptr);
            }
    };
    // Must come before code_context_close, which frees the function and script variables.
    detach(ctx.funcVars);
    detach(ctx.scriptVars);
    if (ctx.env) detach(ctx.env->vars);
    detach(GlobalVars);
    return code_context_close(&ctx, si, prev, ok != 0) ? 1 : 0;
}
