// The compiler: script text to stack-machine code. A second statement and expression
// parser on the interpreter's lexer, operand stack, variables and types.
//
// Compile-time items: a value or l-value item stands for what the emitted code leaves
// on the machine's stack, a name item for a variable not pushed yet (it is pushed
// when an operation needs it, with a Swap where the order requires one).
#include "script_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int CompileRecur = 0; // nesting of ScriptCompile

_mycode* codeOf(_myscript* ctx) { return static_cast<_mycode*>(ctx->code); }

// compile_expression and compile_block each hold one of these for their whole run, and both draw
// on the same ctx->nesting. The count goes up even when the limit is passed, and the destructor
// takes it down again, so the caller may simply return on !ok and the counter stays balanced.
struct Nest {
    _myscript* ctx;
    bool ok;
    explicit Nest(_myscript* c) : ctx(c), ok(++c->nesting <= MY_MAX_NESTING)
    {
        if (!ok) myscript_message(ctx, "%s%s", PREFIX, "nesting level is too much");
    }
    ~Nest() { --ctx->nesting; }
};

void allocFailed(_myscript* ctx) { myscript_message(ctx, "%s%s.", PREFIX, "Memory allocation error"); }

// Returns the index of the new command, which compileIf, compileWhile and compileFor keep so that
// patch can fill in a jump later. A negative result means the failure message is already out, so
// callers just give up without a second message.
int emit(_myscript* ctx, int op, int32_t operand = 0)
{
    _myoperand o{};
    o.i = operand;
    int n = myCommandAdd(codeOf(ctx), op, o.b);
    if (n < 0) allocFailed(ctx);
    return n;
}

// For operands that are not a plain int32: the caller fills the union member that the command
// reads, such as f for a float constant or c for a character.
int emitRaw(_myscript* ctx, int op, const _myoperand& o)
{
    int n = myCommandAdd(codeOf(ctx), op, o.b);
    if (n < 0) allocFailed(ctx);
    return n;
}

// The index the next emitted command will get, so a jump aimed here lands on whatever is emitted
// next.
int here(_myscript* ctx) { return codeOf(ctx)->count; }

// Points the jump at index to target.
void patch(_myscript* ctx, int index, int target)
{
    _mycommand& c = codeOf(ctx)->commands[index];
    // Jump operands are distances from the jump itself, not absolute indexes. A jump at 4 with
    // target 9 stores 5, and one at 7 going back to 0 stores -7.
    c.operand.i = target - index;
}

// Reads a token for callers that care about its kind, not its text. The block allocated for a
// string literal is released here and v->s is null, so looking at a token twice leaks nothing.
// compile_expression calls lexem_get directly instead, because it keeps the literal.
char* tok(char* p, int* line, int* kind, LexVal* v = nullptr)
{
    LexVal tmp;
    char* q = lexem_get(p, kind, &tmp, line);
    if (*kind == LX_STRING) {
        MyFree(tmp.s);
        tmp.s = nullptr;
    }
    if (v) *v = tmp;
    return q;
}

// Looks at the next token without consuming it: lines are counted in a local, so the caller's line
// number stays right when the same text is read again for real.
int peek(char* p, char** after = nullptr)
{
    int line = 0;
    int k;
    char* q = tok(p, &line, &k);
    if (after) *after = q;
    return k;
}

// The pointer belongs to the item. It goes stale as soon as setItem, collapse or a stack removal
// releases that item, so callers that still need the name later take a std::string copy first.
const char* nameOf(const _mystackitem& it) { return static_cast<const char*>(ldp(it.value.b)); }

// Releases the old contents and zeroes the item before filling it in. An item rewritten here
// therefore carries a type and a kind but a zero value; what it stands for exists only on the
// machine's stack at run time.
void setItem(_myscript* ctx, int index, _mytype* type, int kind, void* address = nullptr)
{
    _mystackitem& it = ctx->stack[index];
    item_release(ctx, &it);
    memset(&it, 0, sizeof it);
    it.type = type;
    it.kind = kind;
    it.address = address;
}

// Pushes a variable by name: its slot and "Push variable". Null after the message.
_myvar* pushName(_myscript* ctx, const char* name, const char* format)
{
    _myvar* v = variable_find(ctx, name);
    if (!v) {
        myscript_message(ctx, format, PREFIX, "unknown variable", name);
        return nullptr;
    }
    int slot = myVariableAdd(codeOf(ctx), name, v->type);
    if (slot < 0 || emit(ctx, MC_PUSHVAR, slot) < 0) {
        if (slot < 0) allocFailed(ctx);
        return nullptr;
    }
    return v;
}

// Used for field names that the machine looks up or hands to an accessor function at run time. The
// text becomes a string constant in the slot table and is pushed with the same command as a
// variable.
bool pushConstantText(_myscript* ctx, const char* text)
{
    _myvalue v{};
    v.s = const_cast<char*>(text);
    int slot = myConstantAdd(codeOf(ctx), MYTYPE_STRING, v.b);
    if (slot < 0) {
        allocFailed(ctx);
        return false;
    }
    return emit(ctx, MC_PUSHVAR, slot) >= 0;
}

// A function value is pushed after its arguments, directly before "Call", so at run time it lies
// on top of them.
bool pushFunction(_myscript* ctx, _myvar* f)
{
    int slot = myVariableAdd(codeOf(ctx), f->name, f->type);
    if (slot < 0) {
        allocFailed(ctx);
        return false;
    }
    return emit(ctx, MC_PUSHVAR, slot) >= 0;
}

// An operand at index: a name is pushed now and becomes an l-value of its type.
bool operand(_myscript* ctx, int index, const char* format, bool* wasName = nullptr)
{
    _mystackitem& it = ctx->stack[index];
    if (wasName) *wasName = it.kind == IK_NAME;
    if (it.kind != IK_NAME) return true;
    _myvar* v = pushName(ctx, nameOf(it), format);
    if (!v) return false;
    // The address marks an l-value that is a variable itself. Items made by indexing, field access
    // or '*' have none, and compile_postunar tells them apart by that.
    setItem(ctx, index, v->type, IK_LVALUE, v);
    return true;
}

bool isStd(const _mytype* t, const _mytype* s) { return t && t == s; }

// The order of the tests sets the ranking: string for '+' with a string on the left, then
// pointers, with an array turned into a pointer to its element type, then double, float and int.
// One side is enough, so int + float gives float and char + int gives int. Two chars match nothing
// and yield null, which compile_binar reports.
_mytype* arithmeticType(_myscript* ctx, int code, _mytype* l, _mytype* r)
{
    if (code == OP_ADD && l == MYTYPE_STRING) return MYTYPE_STRING;
    if (code == OP_ADD || code == OP_SUB) {
        if (l && l->kind == MYKIND_PTR) return l;
        if (r && r->kind == MYKIND_PTR) return r;
        if (l && l->kind == MYKIND_ARRAY) return mytype_ptr(ctx, l->base, MYKIND_PTR, 0);
        if (r && r->kind == MYKIND_ARRAY) return mytype_ptr(ctx, r->base, MYKIND_PTR, 0);
    }
    if (isStd(l, MYTYPE_DOUBLE) || isStd(r, MYTYPE_DOUBLE)) return MYTYPE_DOUBLE;
    if (isStd(l, MYTYPE_FLOAT) || isStd(r, MYTYPE_FLOAT)) return MYTYPE_FLOAT;
    if (isStd(l, MYTYPE_INT) || isStd(r, MYTYPE_INT)) return MYTYPE_INT;
    return nullptr;
}

// Left (i-1), operation (i), right (i+1) become one item of the given kind.
void collapse(_myscript* ctx, int i, _mytype* type, int kind, void* address = nullptr)
{
    // The right operand goes first: removing i first would shift it down to i, and the second
    // removal would hit the wrong item.
    stack_remove_n(ctx, i + 1);
    stack_remove_n(ctx, i);
    setItem(ctx, i - 1, type, kind, address);
}

// The target has to lie under the value when the operation runs. A left-hand name is still
// unpushed here while the value's code is out, so it is pushed late and swapped: x = 5 with x
// known becomes PUSHINT 5, PUSHVAR x, SWAP, ASSIGN. A left-hand l-value was pushed before the
// right side and needs no swap.
int assignment(_myscript* ctx, int i, int code)
{
    const int op = code == OP_ASSIGN      ? MC_ASSIGN
                   : code == OP_ADDASSIGN ? MC_ADDASSIGN
                   : code == OP_SUBASSIGN ? MC_SUBASSIGN
                   : code == OP_MULASSIGN ? MC_MULASSIGN
                                          : MC_DIVASSIGN;
    _mystackitem* s = ctx->stack;
    _mytype* rt = s[i + 1].type;
    if (s[i - 1].kind == IK_NAME) {
        if (s[i + 1].kind == IK_NAME) {
            _myvar* r = pushName(ctx, nameOf(s[i + 1]), "%s%s '%s'");
            if (!r) return 0;
            rt = r->type;
        }
        s = ctx->stack;
        const std::string name = nameOf(s[i - 1]);
        _myvar* v = variable_find(ctx, name.c_str());
        int slot;
        if (v) {
            slot = myVariableAdd(codeOf(ctx), name.c_str(), v->type);
            if (slot < 0) return allocFailed(ctx), 0;
        } else if (rt) {
            // an unknown name on the left is declared with the right operand's type
            slot = myVariableAdd(codeOf(ctx), name.c_str(), rt);
            if (slot < 0) return allocFailed(ctx), 0;
            // The command that creates the variable must come before the push that refers to it.
            // It leaves the right operand, already on the machine's stack, where it was.
            if (emit(ctx, MC_NEWVAR, slot) < 0) return 0;
            const int savedGlobal = ctx->declGlobal;
            // A variable declared by assignment is made with the global flag off, even while a
            // global declaration is being compiled; the flag is put back right after.
            ctx->declGlobal = 0;
            v = variable_new(ctx, name.c_str(), rt);
            ctx->declGlobal = savedGlobal;
            if (!v) {
                myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
                return 0;
            }
        } else {
            myscript_message(ctx, "%s%s '%s'", PREFIX, "unknown variable", name.c_str());
            return 0;
        }
        if (emit(ctx, MC_PUSHVAR, slot) < 0 || emit(ctx, MC_SWAP) < 0 || emit(ctx, op) < 0) return 0;
        // The result has the right operand's type and is a value, so it can be used further, as in
        // a = b = 1, but not assigned to.
        collapse(ctx, i, rt, IK_VALUE);
        return 1;
    }
    if (s[i - 1].kind == IK_LVALUE) {
        if (s[i + 1].kind == IK_NAME) {
            _myvar* r = pushName(ctx, nameOf(s[i + 1]), "%s%s '%s'");
            if (!r) return 0;
            rt = r->type;
        }
        if (emit(ctx, op) < 0) return 0;
        collapse(ctx, i, rt, IK_VALUE);
        return 1;
    }
    myscript_message(ctx, "%s%s.", PREFIX, "illegal assignment");
    return 0;
}

// The index was compiled as an expression of its own and is already pushed, while a named array is
// still waiting. So a[i] becomes PUSHVAR i, PUSHVAR a, SWAP, INDEX. With an l-value on the left,
// as in the second step of a[i][j], the order is right from the start.
int indexing(_myscript* ctx, int i)
{
    bool leftName, rightName;
    if (!operand(ctx, i - 1, "%s%s '%s'", &leftName) || !operand(ctx, i + 1, "%s%s '%s'", &rightName)) return 0;
    if (leftName && !rightName && emit(ctx, MC_SWAP) < 0) return 0;
    _mytype* lt = ctx->stack[i - 1].type;
    // With no type known at compile time the indexing is left to the machine, and the result has
    // no known type either. It is still an l-value, so it can be assigned to.
    if (!lt) {
        if (emit(ctx, MC_INDEX) < 0) return 0;
        collapse(ctx, i, nullptr, IK_LVALUE);
        return 1;
    }
    if (mytype_is_ptr(lt) || lt->kind == MYKIND_ARRAY) {
        if (emit(ctx, MC_INDEX) < 0) return 0;
        collapse(ctx, i, lt->kind == MYKIND_ARRAY ? lt->base : mytype_base(lt), IK_LVALUE);
        return 1;
    }
    // A character taken from a string is a plain value, so assignment to s[i] is refused, unlike
    // the elements of arrays and pointers.
    if (lt == MYTYPE_STRING) {
        if (emit(ctx, MC_INDEX) < 0) return 0;
        collapse(ctx, i, MYTYPE_CHAR, IK_VALUE);
        return 1;
    }
    // Other types can be indexed through an access function for that type. The object and the
    // index are on the machine's stack in this order and become its two arguments.
    if (_myvar* f = FunctionFindIndexAccess(ctx, lt)) {
        if (!pushFunction(ctx, f) || emit(ctx, MC_CALL, 2) < 0) return 0;
        collapse(ctx, i, f->type ? f->type->base : nullptr, IK_LVALUE);
        return 1;
    }
    myscript_message(ctx, "%s'%s' type is not array.", PREFIX, tname(lt));
    return 0;
}

// Tries, in this order, a function for this one field, a general field access function of the
// type, and last the members of a structure. A function thus hides a member of the same name. The
// functions give values; a real member gives an l-value.
int fieldAccess(_myscript* ctx, int i, bool arrow)
{
    if (!operand(ctx, i - 1, "%s%s '%s'")) return 0;
    _mystackitem* s = ctx->stack;
    if (s[i + 1].kind != IK_NAME) {
        myscript_message(ctx, "%s%s...", PREFIX, "Syntax error");
        return 0;
    }
    // Copied because collapse releases the item that owns the text.
    const std::string field = nameOf(s[i + 1]);
    _mytype* t = s[i - 1].type;
    // The type is unknown until run time, so the field goes along as text and the machine resolves
    // it.
    if (!t) {
        if (!pushConstantText(ctx, field.c_str()) || emit(ctx, arrow ? MC_FIELDPTR : MC_FIELD) < 0) return 0;
        collapse(ctx, i, nullptr, IK_LVALUE);
        return 1;
    }
    if (arrow) {
        if (t->kind != MYKIND_PTR) {
            myscript_message(ctx, "%s%s...", PREFIX, "Syntax error");
            return 0;
        }
        // From here on "->" is handled like ".": the pointer is dereferenced on the machine and
        // the lookup goes on with the type it points to.
        t = t->base;
        if (emit(ctx, MC_DEREF) < 0) return 0;
    }
    if (_myvar* f = FunctionFindDot(ctx, field.c_str(), t)) {
        if (!pushFunction(ctx, f) || emit(ctx, MC_CALL, 1) < 0) return 0;
        collapse(ctx, i, f->type->base, IK_VALUE);
        return 1;
    }
    if (_myvar* f = FunctionFindFieldAccess(ctx, t)) {
        if (!pushConstantText(ctx, field.c_str()) || !pushFunction(ctx, f) || emit(ctx, MC_CALL, 2) < 0) return 0;
        collapse(ctx, i, f->type->base, IK_VALUE);
        return 1;
    }
    if (!t || t->kind != MYKIND_STRUCT) {
        myscript_message(ctx, "%s'%s' is not structure type", PREFIX, tname(t));
        return 0;
    }
    // Members are addressed by position, counted from 0 along the list, and reached with the
    // indexing command: the third member becomes PUSHINT 2, INDEX. Unnamed members take up a
    // position but are never matched.
    int k = 0;
    _mymember* m = t->members;
    for (; m && !(m->name && field == m->name); m = m->next) ++k;
    if (!m) {
        myscript_message(ctx, "%s'%s' is not a member of '%s'", PREFIX, field.c_str(), tname(t));
        return 0;
    }
    if (emit(ctx, MC_PUSHINT, k) < 0 || emit(ctx, MC_INDEX) < 0) return 0;
    collapse(ctx, i, m->type, IK_LVALUE);
    return 1;
}

// Item i is the operation, with its operands on either side. Assignments, indexing and field
// access go to their own functions, since their left or right name must not simply be pushed as a
// value. On success the three items have become one at i - 1; a return of 0 means an error.
int compile_binar(_myscript* ctx, int i)
{
    const int code = ctx->stack[i].kind == IK_CAST ? OP_CAST : ctx->stack[i].value.i;
    int op = 0;
    // False for operations whose result does not depend on operand order, which saves the Swap. By
    // this point no jump has been emitted between the operands, so && and || evaluate both sides.
    bool ordered = true;
    switch (code) {
        case OP_ADD:
            op = MC_ADD;
            break;
        case OP_SUB:
            op = MC_SUB;
            break;
        case OP_MUL:
            op = MC_MUL;
            break;
        case OP_DIV:
            op = MC_DIV;
            break;
        case OP_EQ:
            op = MC_EQ;
            ordered = false;
            break;
        case OP_NE:
            op = MC_NE;
            ordered = false;
            break;
        case OP_LT:
            op = MC_LT;
            break;
        case OP_LE:
            op = MC_LE;
            break;
        case OP_GT:
            op = MC_GT;
            break;
        case OP_GE:
            op = MC_GE;
            break;
        case OP_AND:
            op = MC_AND;
            ordered = false;
            break;
        case OP_OR:
            op = MC_OR;
            ordered = false;
            break;
        case OP_ASSIGN:
        case OP_ADDASSIGN:
        case OP_SUBASSIGN:
        case OP_MULASSIGN:
        case OP_DIVASSIGN:
            return assignment(ctx, i, code);
        case OP_INDEX:
            return indexing(ctx, i);
        case OP_MEMBER:
            return fieldAccess(ctx, i, false);
        case OP_ARROW:
            return fieldAccess(ctx, i, true);
        case OP_CALL:
            myscript_message(ctx, "%simplicit function call is not supported (%s %d)", PREFIX, "line",
                             ctx->curLine ? *ctx->curLine : 0);
            return 0;
        default:
            myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
            return 0;
    }
    bool leftName, rightName;
    if (!operand(ctx, i - 1, "%s%s '%s'.", &leftName) || !operand(ctx, i + 1, "%s%s '%s'.", &rightName)) return 0;
    // Only one mix comes out reversed: a left name pushed now, above a right operand compiled
    // earlier. For a - 1 that gives PUSHINT 1, PUSHVAR a, SWAP, SUB. Two names, as in a - b, are
    // pushed in order here, and a left operand that was no name came first anyway.
    if (ordered && leftName && !rightName && emit(ctx, MC_SWAP) < 0) return 0;
    // Comparisons and logical operations give an int whatever their operands are; the four
    // arithmetic ones work their type out below.
    _mytype* rt = MYTYPE_INT;
    if (op == MC_ADD || op == MC_SUB || op == MC_MUL || op == MC_DIV) {
        rt = arithmeticType(ctx, code, ctx->stack[i - 1].type, ctx->stack[i + 1].type);
        if (!rt) {
            myscript_message(ctx, "Illegal operand type (%s %d)", "line", ctx->curLine ? *ctx->curLine : 0);
            return 0;
        }
    }
    if (emit(ctx, op) < 0) return 0;
    collapse(ctx, i, rt, IK_VALUE);
    return 1;
}

// The operation is at i and its operand at i + 1. The operand item is rewritten in place and the
// operation removed from below it, so the result ends up at i.
int compile_unar(_myscript* ctx, int i)
{
    _mystackitem* s = ctx->stack;
    const bool cast = s[i].kind == IK_CAST;
    const int code = cast ? OP_CAST : s[i].value.i;
    if (!operand(ctx, i + 1, "%s%s '%s'.")) return 0;
    s = ctx->stack;
    _mystackitem& x = s[i + 1];
    _mytype* t = x.type;
    switch (code) {
        case OP_INC:
        case OP_DEC:
            if (x.kind == IK_LVALUE) {
                if (emit(ctx, code == OP_INC ? MC_PREINC : MC_PREDEC) < 0) return 0;
            } else {
                myscript_message(
                    ctx, code == OP_INC ? "%scan't apply '++' to '%s' type." : "%scan't apply '--' to '%s' type.",
                    PREFIX, tname(t));
            }
            stack_remove_n(ctx, i);
            return 1;
        case OP_SUB:
        case OP_NOT: {
            const bool neg = code == OP_SUB;
            if (emit(ctx, neg ? MC_NEGATIVE : MC_NOT) < 0) return 0;
            const bool fits = neg ? (t == MYTYPE_INT || t == MYTYPE_FLOAT || t == MYTYPE_DOUBLE)
                                  : (t == MYTYPE_INT || t == MYTYPE_UNSIGNED || t == MYTYPE_CHAR);
            if (!fits)
                myscript_message(ctx, "%s%s.", PREFIX, "specified operation not supported for this operand types");
            setItem(ctx, i + 1, t, IK_VALUE);
            stack_remove_n(ctx, i);
            return 1;
        }
        case OP_MUL:
            if (!t || t->kind != MYKIND_PTR) {
                myscript_message(ctx, "%scan't apply '*' to '%s' type.", PREFIX, tname(t));
                return 0;
            }
            if (emit(ctx, MC_DEREF) < 0) return 0;
            // The target of a pointer can be assigned to, so the result is an l-value, but one
            // without a variable's address.
            setItem(ctx, i + 1, t->base, IK_LVALUE);
            stack_remove_n(ctx, i);
            return 1;
        case OP_BITAND: {
            // Only something with a place in memory has an address: &x works for a variable, an
            // element or a member, not for a literal or a call's result.
            if (x.kind != IK_LVALUE) {
                myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
                return 0;
            }
            if (emit(ctx, MC_ADDRESS) < 0) return 0;
            _mytype* pt = mytype_ptr(ctx, t, MYKIND_PTR, 0);
            setItem(ctx, i + 1, pt, IK_VALUE);
            stack_remove_n(ctx, i);
            return 1;
        }
        case OP_CAST: {
            _mytype* to = s[i].type;
            // The convert command names its target by an index into the code's type table, so the
            // type has to be entered there first.
            const int k = myTypeAdd(codeOf(ctx), to);
            if (k < 0) return allocFailed(ctx), 0;
            if (emit(ctx, MC_CONVERT, k) < 0) return 0;
            _myvalue v{};
            // The conversion is also tried on the compile-time item. Its result is dropped at
            // once, and only the target type remains in the item.
            value_set(ctx, v.b, to, x.value.b, x.type);
            myvalue_delete(ctx, to, v.b);
            setItem(ctx, i + 1, to, IK_VALUE);
            stack_remove_n(ctx, i);
            return 1;
        }
        default:
            myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
            return 0;
    }
}

// A call's function by name and argument types.
_myvar* findFunction(_myscript* ctx, const char* name, int first, int argc)
{
    auto fits = [&](_myvar* v) -> bool {
        if (!v->type || v->type->kind != MYKIND_FUNC || strcmp(v->name, name) != 0) return false;
        const int n = int(v->type->count);
        const bool varargs = v->type->flags & MYTYPE_FLAG_VARARGS;
        if (n != argc && !(varargs && n <= argc)) return false;
        _mymember* m = v->type->members;
        for (int k = 0; k < n && m; ++k, m = m->next)
            if (m->type != ctx->stack[first + k].type) return false;
        return true;
    };
    // ScriptCompile already holds this lock while it runs the compiler, so the lock has to allow
    // the same thread to take it again.
    LockGuard lock;
    for (_myvar* v = ctx->scriptVars; v; v = v->next)
        if (fits(v)) return v;
    if (ctx->env)
        for (_myvar* v = ctx->env->vars; v; v = v->next)
            if (fits(v)) return v;
    for (_myvar* v = GlobalVars; v; v = v->next)
        if (strcmp(v->name, "Conversion") != 0 && fits(v)) return v;
    return nullptr;
}

// For a call, the items are the function's name at i - 1, the operation at i and the arguments
// above it, their number kept in the operation's setterData. For postfix ++ and -- the operand is
// at i - 1 and stays there as the result.
int compile_postunar(_myscript* ctx, int i)
{
    _mystackitem* s = ctx->stack;
    const int code = s[i].kind == IK_CAST ? OP_CAST : s[i].value.i;
    if (code == OP_CALL) {
        const int argc = int(s[i].setterData);
        if (s[i - 1].kind != IK_NAME) {
            if (!s[i - 1].type || s[i - 1].type->kind != MYKIND_FUNC) {
                myscript_message(ctx, "%s", "Illegal function call");
                return 0;
            }
            // the function's code lies under its arguments' code: only named calls compile
            myscript_message(ctx, "%s", "Illegal function call");
            return 0;
        }
        const std::string name = nameOf(s[i - 1]);
        for (int k = 0; k < argc; ++k) {
            // arguments were compiled whole; a lone name among them is pushed already
            if (ctx->stack[i + 1 + k].kind == IK_NAME && !operand(ctx, i + 1 + k, "%s%s '%s'.")) return 0;
        }
        _myvar* f = findFunction(ctx, name.c_str(), i + 1, argc);
        if (!f) {
            myscript_message(ctx, "%s%s '%s'.", PREFIX, "unknown function", name.c_str());
            return 0;
        }
        if (!pushFunction(ctx, f) || emit(ctx, MC_CALL, argc) < 0) return 0;
        // Arguments are removed from the top down so that the lower indexes stay valid, then the
        // operation. The name's item at i - 1 is reused for the result and takes the function's
        // return type.
        for (int k = argc; k >= 1; --k) stack_remove_n(ctx, i + k);
        stack_remove_n(ctx, i);
        setItem(ctx, i - 1, f->type->base, IK_VALUE);
        return 1;
    }
    if (code == OP_INC || code == OP_DEC) {
        _mystackitem& x = s[i - 1];
        if (x.kind == IK_NAME) {
            if (!operand(ctx, i - 1, "%s%s '%s'.")) return 0;
        } else if (!(x.kind == IK_LVALUE && x.address)) {
            myscript_message(ctx, "%s", "Illegal decrement argument");
            return 0;
        }
        if (emit(ctx, code == OP_INC ? MC_POSTINC : MC_POSTDEC) < 0) return 0;
        stack_remove_n(ctx, i);
        return 1;
    }
    myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
    stack_remove_n(ctx, i);
    return 0;
}

} // namespace

// Works only on the items from level upward, so a nested expression cannot disturb the operands
// waiting below it. With final 0 it folds what can be folded so far and leaves a lone name
// unpushed, because a following operator may need the name rather than its value. It returns 0
// when there is nothing to reduce or an error occurred.
int my_compile_reduce(_myscript* ctx, int level, int final)
{
    if (ctx->count - level < 1) return 0;
    if (ctx->count - level == 1) {
        _mystackitem& it = ctx->stack[level];
        if (it.kind != IK_NAME || !final) return 1;
        const std::string name = nameOf(it);
        _myvar* v = pushName(ctx, name.c_str(), "%s%s '%s'");
        if (!v) return 0;
        // A lone array name decays to a pointer to its element type and becomes a value, so it
        // cannot be assigned to as a whole. Any other variable stays an l-value.
        if (v->type && v->type->kind == MYKIND_ARRAY)
            setItem(ctx, level, mytype_ptr(ctx, v->type->base, MYKIND_PTR, 0), IK_VALUE);
        else
            setItem(ctx, level, v->type, IK_LVALUE, v);
        return 1;
    }
    // The fourth rule is handed the index of the called name, while compile_postunar expects that
    // of the call operation just above it, hence name + 1.
    const ReduceRules rules{compile_binar,
                            compile_unar,
                            compile_postunar,
                            [](_myscript* c, int name, int) { return compile_postunar(c, name + 1); },
                            0,
                            final == 0,
                            true};
    if (!reduce_window(ctx, level, rules)) return 0;
    if (final && ctx->count - level > 1) return 0;
    return 1;
}

// Reads tokens until one that cannot belong to an expression. Each operand puts an item on the
// compile-time stack and its code into the code object, except names, which wait. The terminator
// is not consumed: the returned pointer stands at it. With single set, exactly one item must be
// left, so an empty expression fails. Failure returns null and removes the items above level.
char* compile_expression(char* pos, _myscript* ctx, int* line, int single)
{
    Nest nest(ctx);
    if (!nest.ok) return nullptr;
    const int level = ctx->count;
    char* p = pos;
    auto fail = [&]() -> char* {
        stack_truncate(ctx, level);
        return nullptr;
    };
    int ending = LX_END;
    for (;;) {
        int kind;
        LexVal v;
        const int lineBefore = *line;
        char* q = lexem_get(p, &kind, &v, line);
        bool done = false;
        _myoperand o{};
        _myvalue s{};
        switch (kind) {
            case LX_UNKNOWN:
                myscript_message(ctx, "%s%s (%s %d).", PREFIX, "lexical error", "line", *line);
                return fail();
            case LX_INT:
                s.i = o.i = v.i;
                if (!push_raw(ctx, MYTYPE_INT, &s, IK_VALUE) || emitRaw(ctx, MC_PUSHINT, o) < 0) return fail();
                break;
            case LX_FLOAT:
                s.f = o.f = v.f;
                if (!push_raw(ctx, MYTYPE_FLOAT, &s, IK_VALUE) || emitRaw(ctx, MC_PUSHFLOAT, o) < 0) return fail();
                break;
            case LX_CHAR:
                s.c = uint8_t(v.i);
                o.c = char(v.i);
                if (!push_raw(ctx, MYTYPE_CHAR, &s, IK_VALUE) || emitRaw(ctx, MC_PUSHCHAR, o) < 0) return fail();
                break;
            case LX_UNSIGNED:
                stw(s.b, uintptr_t(v.u));
                o.u = uint32_t(v.u);
                if (!push_raw(ctx, MYTYPE_UNSIGNED, &s, IK_VALUE) || emitRaw(ctx, MC_PUSHUNSIGNED, o) < 0)
                    return fail();
                break;
            case LX_STRING:
                // From a successful push_raw on, the stack item owns the block and truncation
                // releases it. Only when the push fails does it still belong to this function and
                // have to be freed here.
                s.s = v.s; // the literal's block becomes the item's text
                if (!push_raw(ctx, MYTYPE_STRING, &s, IK_VALUE)) {
                    MyFree(v.s);
                    return fail();
                }
                if (!pushConstantText(ctx, v.s)) return fail();
                break;
            case LX_OP: {
                int code = v.i;
                // The operator goes on the stack before the reduction, so that the reduction can
                // see what follows the operands already there.
                if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                my_compile_reduce(ctx, level, 0);
                break;
            }
            case LX_IDENT: {
                std::string word(v.w, size_t(q - v.w));
                char* after;
                // A "(" straight after a word makes it a call before types, NULL or host variables
                // are looked at. A conversion is therefore written (int)x, not int(x).
                if (peek(q, &after) == LX_LPAREN) {
                    my_compile_reduce(ctx, level, 0);
                    char* name = my_strdup(word.c_str());
                    s.s = name;
                    if (!name || !push_raw(ctx, MYTYPE_STRING, &s, IK_NAME)) {
                        MyFree(name);
                        myscript_message(ctx, "%s%s.", PREFIX, "Memory allocation error");
                        return fail();
                    }
                    // For f(1, 2) on an empty stack, f is item 0, the operation item 1 and the
                    // arguments items 2 and 3. callIndex is then 1, and the argument count works
                    // out as 4 - 1 - 1 = 2.
                    const int callIndex = ctx->count;
                    int code = OP_CALL;
                    if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                    int k;
                    q = tok(q, line, &k); // "("
                    char* after2;
                    const int next = peek(q, &after2);
                    if (next == LX_END) return fail();
                    if (next == LX_RPAREN) {
                        q = tok(q, line, &k);
                    } else {
                        for (;;) {
                            // Each argument is compiled at its own level and has to leave one
                            // item, which is what makes counting items give the number of
                            // arguments. A lone name is pushed by the final reduction, so all the
                            // values are on the machine's stack before the function.
                            char* r = compile_expression(q, ctx, line, 1);
                            if (!r) return fail();
                            int sep;
                            char* a = tok(r, line, &sep);
                            if (sep == LX_COMMA) {
                                q = a;
                                continue;
                            }
                            if (sep == LX_RPAREN) {
                                q = a;
                                break;
                            }
                            if (sep == LX_END) return fail();
                            myscript_message(ctx, "%s%s", PREFIX, "invalid function call syntax");
                            return fail();
                        }
                    }
                    ctx->stack[callIndex].setterData = uintptr_t(ctx->count - callIndex - 1);
                    // the call is made here, so that what follows it works on its result
                    if (!compile_postunar(ctx, callIndex)) return fail();
                    break;
                }
                _mytype* castType = nullptr;
                if (word == "int" || word == "integer")
                    castType = MYTYPE_INT;
                else if (word == "float")
                    castType = MYTYPE_FLOAT;
                else if (word == "double")
                    castType = MYTYPE_DOUBLE;
                else if (word == "unsigned")
                    castType = MYTYPE_UNSIGNED;
                else
                    castType = find_mytype_byname(ctx, word.c_str());
                // A type name becomes a cast item and emits nothing. In (int)x the parenthesised
                // part is a complete expression consisting of this one item; it stays on the
                // stack, and x then becomes its operand in compile_unar.
                if (castType) {
                    if (!stack_push(ctx, castType, nullptr, IK_CAST)) return fail();
                    break;
                }
                if (word == "NULL") {
                    if (!push_raw(ctx, MYTYPE_UNSIGNED, &s, IK_VALUE) || emitRaw(ctx, MC_PUSHUNSIGNED, o) < 0)
                        return fail();
                    break;
                }
                // A host variable is read by calling its function without arguments, so the item
                // gets the function's return type and is a value, not an l-value.
                _myvar* hv = FunctionFindHostVar(ctx, word.c_str());
                if (hv && hv->type && hv->type->base) {
                    if (!pushFunction(ctx, hv) || emit(ctx, MC_CALL, 0) < 0) return fail();
                    if (!push_raw(ctx, hv->type->base, &s, IK_VALUE)) return fail();
                    break;
                }
                char* name = my_strdup(word.c_str());
                s.s = name;
                if (!name || !push_raw(ctx, MYTYPE_STRING, &s, IK_NAME)) {
                    MyFree(name);
                    myscript_message(ctx, "%s%s.", PREFIX, "Memory allocation error");
                    return fail();
                }
                break;
            }
            case LX_LPAREN:
            case LX_LBRACKET: {
                const bool index = kind == LX_LBRACKET;
                int code = OP_INDEX;
                // The index operation goes on the stack before the inner expression, so the item
                // that expression leaves becomes its right operand. A plain parenthesis adds no
                // operation, and its single item counts as an operand like any other.
                if (index && !stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                char* r = compile_expression(q, ctx, line, 1);
                if (!r) return fail();
                int k;
                char* r2 = tok(r, line, &k);
                if (k != (index ? LX_RBRACKET : LX_RPAREN)) {
                    myscript_message(ctx, "%s%s (%s %d)", PREFIX, index ? "missing ']'" : "missing ')'", "line", *line);
                    return fail();
                }
                q = r2;
                break;
            }
            case LX_END:
            case LX_RPAREN:
            case LX_COMMA:
            case LX_RBRACKET:
            case LX_SEMI:
                *line = lineBefore;
                // p still points at the terminator and the line count has been set back, so the
                // caller reads this token again and judges for itself whether it fits.
                ending = kind;
                done = true;
                break;
            default:
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
                return fail();
        }
        if (done) break;
        p = q;
    }
    my_compile_reduce(ctx, level, 1);
    (void)ending;
    if (!single || ctx->count - level == 1) return p;
    return fail();
}

namespace {

char* compile_block(char* pos, _myscript* ctx, int* line, int blockMode);

// Rewrites the loop placeholders from first to last (exclusive).
void closeLoop(_myscript* ctx, int first, int last, int breakTo, int continueTo)
{
    _mycode* code = codeOf(ctx);
    for (int i = first; i < last; ++i) {
        _mycommand& c = code->commands[i];
        if (c.code == MC_BREAK && breakTo >= 0) {
            c.code = MC_JUMP;
            c.operand.i = breakTo - i;
        } else if (c.code == MC_CONTINUE && continueTo >= 0) {
            c.code = MC_JUMP;
            c.operand.i = continueTo - i;
        }
    }
}

// One expression that must leave one item; the item goes, the code stays.
char* expr1(char* p, _myscript* ctx, int* line)
{
    const int level = ctx->count;
    char* r = compile_expression(p, ctx, line, 1);
    stack_truncate(ctx, level);
    return r;
}

// The "(" after a statement's keyword; null after the message when it is missing.
char* openParen(char* q, _myscript* ctx, int* line, const char* format, const char* message)
{
    int k;
    char* c = tok(q, line, &k);
    if (k == LX_LPAREN) return c;
    myscript_message(ctx, format, PREFIX, message);
    return nullptr;
}

// Example: the condition takes commands 0 to 2, IFFALSE is 3, the first branch 4 to 6, JUMP 7 and
// the else branch 8 and 9. IFFALSE then gets 8 - 3 = 5 and JUMP gets 10 - 7 = 3. Without an else
// there is no JUMP, and IFFALSE goes to the end of the branch.
char* compileIf(char* q, _myscript* ctx, int* line)
{
    int k;
    char* c = openParen(q, ctx, line, "%s%s.", "illegal 'if' statement syntax");
    if (!c) return nullptr;
    char* r = expr1(c, ctx, line);
    if (!r) return nullptr;
    // The token after the branch is read with a separate line counter, which is taken over only if
    // the token is used. Otherwise the caller reads it again and would count its line breaks
    // twice.
    int l2 = *line;
    char* after = tok(r, &l2, &k);
    if (k == LX_RPAREN) {
        r = after;
        *line = l2;
    }
    const int jf = emit(ctx, MC_IFFALSE);
    if (jf < 0) return nullptr;
    r = compile_block(r, ctx, line, 0);
    if (!r) return nullptr;
    l2 = *line;
    after = tok(r, &l2, &k);
    if (k != LX_ELSE) {
        patch(ctx, jf, here(ctx));
        return r;
    }
    *line = l2;
    const int j = emit(ctx, MC_JUMP);
    if (j < 0) return nullptr;
    patch(ctx, jf, here(ctx));
    r = compile_block(after, ctx, line, 0);
    if (!r) return nullptr;
    patch(ctx, j, here(ctx));
    return r;
}

// Example: with the condition in 0 to 2, IFFALSE at 3 and the body in 4 to 6, the jump back at 7
// gets -7 and IFFALSE gets 8 - 3 = 5. Continue goes to the condition at 0, break to 8, just past
// the jump back.
char* compileWhile(char* q, _myscript* ctx, int* line)
{
    const int l0 = here(ctx);
    int k;
    char* c = openParen(q, ctx, line, "%s%s.", "illegal 'while' statement syntax");
    if (!c) return nullptr;
    char* r = expr1(c, ctx, line);
    if (!r) return nullptr;
    r = tok(r, line, &k);
    if (k != LX_RPAREN) {
        myscript_message(ctx, "%s%s (%s %d).", PREFIX, "missing ')'", "line", *line);
        return nullptr;
    }
    const int jf = emit(ctx, MC_IFFALSE);
    if (jf < 0) return nullptr;
    r = compile_block(r, ctx, line, 0);
    if (!r) return nullptr;
    const int back = emit(ctx, MC_JUMP);
    if (back < 0) return nullptr;
    patch(ctx, back, l0);
    const int l2 = here(ctx);
    patch(ctx, jf, l2);
    closeLoop(ctx, l0, back, l2, l0);
    return r;
}

// Expressions separated by "," up to the closer; each followed by "Pop".
char* exprList(char* p, _myscript* ctx, int* line, int closer, const char* badFormat)
{
    for (;;) {
        char* r = expr1(p, ctx, line);
        if (!r) return nullptr;
        if (emit(ctx, MC_POP) < 0) return nullptr;
        int k;
        char* a = tok(r, line, &k);
        if (k == LX_COMMA) {
            p = a;
            continue;
        }
        if (k == closer) return a;
        myscript_message(ctx, badFormat, PREFIX, "illegal 'for' statement syntax");
        return nullptr;
    }
}

// The commands are laid out as first part, condition, IFFALSE, body, step and jump back to the
// condition. The step stands before the body in the text but after it in the code, hence its two
// compilations. None of the three parts may be left out.
char* compileFor(char* q, _myscript* ctx, int* line)
{
    int k;
    char* p = openParen(q, ctx, line, "%s%s", "illegal 'for' statement syntax");
    if (!p) return nullptr;
    p = exprList(p, ctx, line, LX_SEMI, "%s%s.");
    if (!p) return nullptr;
    const int l0 = here(ctx);
    char* r = expr1(p, ctx, line);
    if (!r) return nullptr;
    r = tok(r, line, &k);
    if (k != LX_SEMI) {
        myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal 'for' statement syntax", "line", *line);
        return nullptr;
    }
    const int jf = emit(ctx, MC_IFFALSE);
    if (jf < 0) return nullptr;
    // the step: compiled once to find its end, and again after the body
    char* stepText = r;
    const int stepLine = *line;
    char* body = exprList(stepText, ctx, line, LX_RPAREN, "%s%s.");
    if (!body) return nullptr;
    // Drops the commands of the step's trial run and keeps everything up to and including IFFALSE,
    // so the body begins directly after the test.
    codeOf(ctx)->count = jf + 1;
    body = compile_block(body, ctx, line, 0);
    if (!body) return nullptr;
    const int l1 = here(ctx);
    // Continue must still run the step, so it goes to l1, where the step is about to be emitted.
    // The target of break is not known yet; -1 keeps those placeholders for the second call below.
    closeLoop(ctx, jf, l1, -1, l1);
    // The step's text is read again from its own line, with a separate counter, so the caller's
    // line number stays at the end of the body.
    int l2 = stepLine;
    if (!exprList(stepText, ctx, &l2, LX_RPAREN, "%s%s.")) return nullptr;
    const int back = emit(ctx, MC_JUMP);
    if (back < 0) return nullptr;
    patch(ctx, back, l0);
    const int l3 = here(ctx);
    patch(ctx, jf, l3);
    closeLoop(ctx, jf, back, l3, -1);
    return body;
}

// Emits the code for the value and also stores the compile-time value in dst, the variable's own
// storage. dst may be null when the variable could not be created; the code is emitted all the
// same.
char* compileInitializer(_myscript* ctx, char* pos, int* line, void* dst, _mytype* dtype)
{
    int k = peek(pos);
    if (!(k == LX_INT || k == LX_FLOAT || k == LX_STRING || k == LX_OP || k == LX_IDENT || k == LX_UNSIGNED ||
          k == LX_LPAREN)) {
        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal or unsupported initializer", "line", *line);
        return nullptr;
    }
    const int level = ctx->count;
    char* r = compile_expression(pos, ctx, line, 1);
    if (!r) return nullptr;
    _mystackitem& it = ctx->stack[ctx->count - 1];
    if ((dtype && (dtype->kind == MYKIND_ARRAY || dtype->kind == MYKIND_STRUCT)) ||
        (it.kind != IK_VALUE && it.kind != IK_LVALUE)) {
        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal or unsupported initializer", "line", *line);
    } else if (dst && dtype) {
        _myvalue tmp{};
        if (value_set(ctx, tmp.b, dtype, it.value.b, it.type)) {
            // The old value goes only after the conversion has succeeded, so a failed one leaves
            // dst as it was. The copy moves tmp's contents into dst, so tmp is not deleted
            // afterwards.
            myvalue_delete(ctx, dtype, dst);
            memcpy(dst, &tmp, sizeof tmp);
        } else {
            myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(it.type), tname(dtype));
        }
    }
    stack_truncate(ctx, level);
    return r;
}

// A function body into its own code object, kept in the function's slot.
char* compileFunction(char* body, _myscript* ctx, int* line, _myvar* var, int slot, _mytype* ft)
{
    auto* fcode = static_cast<_mycode*>(calloc(1, sizeof(_mycode)));
    if (!fcode) {
        myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
        return nullptr;
    }
    void* outer = ctx->code;
    ctx->code = fcode;
    _myvar* savedLocals = ctx->funcVars;
    ctx->funcVars = nullptr;
    const int savedGlobal = ctx->declGlobal;
    ctx->declGlobal = 0;
    ++ctx->callDepth;
    // Each named parameter is entered twice before the body is compiled: as a slot in the
    // function's code for the run, and as a compile-time variable so that names in the body are
    // found with their types.
    for (_mymember* m = ft->members; m; m = m->next) {
        if (!m->name) continue;
        myVariableAdd(fcode, m->name, m->type);
        variable_new(ctx, m->name, m->type);
    }
    const int bodyLine = *line;
    char* r = compile_block(body, ctx, line, 0);
    --ctx->callDepth;
    myvar_free_list(ctx, &ctx->funcVars);
    ctx->funcVars = savedLocals;
    ctx->declGlobal = savedGlobal;
    ctx->code = outer;
    if (!r) {
        ScriptCodeDelete(fcode);
        return nullptr;
    }
    // Marks the function as a script one. The pointer at the start of its value is cleared, and
    // the line where its body begins is stored 8 bytes in.
    if (var) {
        var->defined = MYFUNC_SCRIPT;
        stp(var->value.b, nullptr);
        st32(var->value.b + 8, uint32_t(bodyLine));
    }
    // The slot is looked up only now, by its index, after ctx->code is the outer code again. Code
    // from an earlier definition in the same slot is deleted before it is replaced, because the
    // slot owns it.
    _myslot& sl = codeOf(ctx)->slotTable[slot];
    if (sl.value.p) ScriptCodeDelete(static_cast<_mycode*>(sl.value.p));
    sl.value.p = fcode;
    return r;
}

// Handles a whole list such as int a, b = 2; one declarator per round, all sharing the same base
// type. A null base stands for anytype. The returned pointer is left at the ";", which
// compile_block consumes to end the statement.
char* compileDeclaration(char* q, _myscript* ctx, int* line, _mytype* base, bool pendingGlobal)
{
    if (pendingGlobal) {
        if (ctx->permission)
            ctx->declGlobal = 1;
        else
            myscript_message(ctx, "%s", "Global definitions are disabled.");
    }
    // Every exit after this point goes through here, so the global flag cannot leak into the next
    // statement.
    auto done = [&](char* r) {
        ctx->declGlobal = 0;
        myscript_update();
        return r;
    };
    char* d = q;
    for (;;) {
        const int level = ctx->count;
        char* r = typedef_expr(d, ctx, line, 1);
        if (!r) return done(nullptr);
        MyDecl* dd = MyTypeDefinition(ctx, base);
        if (!dd) {
            myscript_message(ctx, "%s%s", PREFIX, "type definition syntax error");
            stack_truncate(ctx, level);
            return done(r);
        }
        _mytype* vt = dd->chain;
        _myvar* var = variable_new(ctx, dd->name, vt);
        if (!var) myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
        const int slot = myVariableAdd(codeOf(ctx), dd->name, vt);
        // The type has been taken over into vt and the name has served its last use, so dd is not
        // touched again once the stack is cut back.
        dd->chain = nullptr;
        stack_truncate(ctx, level);
        if (slot < 0) {
            allocFailed(ctx);
            return done(nullptr);
        }
        // a global declaration's variable exists already: the run binds to it
        const int op = vt && vt->kind == MYKIND_ARRAY ? MC_NEWARRAY : ctx->declGlobal ? MC_NEWGLOBAL : MC_NEWVAR;
        if (emit(ctx, op, slot) < 0) return done(nullptr);
        int k;
        LexVal v;
        int l2 = *line;
        char* after = tok(r, &l2, &k, &v);
        if (k == LX_SEMI) return done(r);
        if (k == LX_COMMA) {
            *line = l2;
            d = after;
            continue;
        }
        if (k == LX_OP) {
            if (v.i == OP_ASSIGN) {
                *line = l2;
                // The target is pushed before the initializer's code, so the order is right
                // without a Swap. For int a = 5; the whole sequence is NEWVAR, PUSHVAR, PUSHINT 5,
                // ASSIGN, POP.
                if (emit(ctx, MC_PUSHVAR, slot) < 0) return done(nullptr);
                char* r2 = compileInitializer(ctx, after, line, var ? var->value.b : nullptr, vt);
                if (!r2) return done(nullptr);
                if (emit(ctx, MC_ASSIGN) < 0 || emit(ctx, MC_POP) < 0) return done(nullptr);
                l2 = *line;
                after = tok(r2, &l2, &k);
                if (k == LX_SEMI) return done(r2);
                if (k == LX_COMMA) {
                    *line = l2;
                    d = after;
                    continue;
                }
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal or unsupported initializer", "line", *line);
                return done(nullptr);
            }
        }
        if (k == LX_LBRACE && vt && vt->kind == MYKIND_FUNC) {
            // r, not after, is passed on, since compile_block itself has to read the "{". A
            // definition ends with its "}" and needs no ";".
            char* r2 = compileFunction(r, ctx, line, var, slot, vt);
            return done(r2);
        }
        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
        return done(nullptr);
    }
}

// With blockMode 1 it compiles statements until "}" or the end of the text and leaves that token
// unread. With blockMode 0 it compiles one statement, as the body of an if, a loop or a function.
// Simple statements do not return by themselves: the loop goes round once more and returns at
// their ";".
char* compile_block(char* pos, _myscript* ctx, int* line, int blockMode)
{
    Nest nest(ctx);
    if (!nest.ok) return nullptr;
    int* savedLine = ctx->curLine;
    ctx->curLine = line;
    // curLine points into the caller's variables, and an included text or the repeated step of a
    // 'for' brings its own counter. Putting the old pointer back on every return keeps messages
    // from reading a counter that no longer exists.
    struct Restore {
        _myscript* c;
        int* l;
        ~Restore() { c->curLine = l; }
    } restore{ctx, savedLine};
    bool pendingGlobal = false;
    char* p = pos;
    for (;;) {
        const int lineAtStart = *line;
        int kind;
        LexVal v;
        char* q = tok(p, line, &kind, &v);
        switch (kind) {
            case LX_SEMI:
                pendingGlobal = false;
                ctx->declGlobal = 0;
                p = q;
                if (!blockMode) return p;
                continue;
            case LX_LBRACE: {
                char* r = compile_block(q, ctx, line, 1);
                if (!r) return nullptr;
                int k;
                char* after = tok(r, line, &k);
                if (k != LX_RBRACE) {
                    myscript_message(ctx, "%s%s.", PREFIX, "missing '}'");
                    return nullptr;
                }
                p = after;
                if (!blockMode) return p;
                continue; // as in the interpreter, the enclosing block goes on after it
            }
            case LX_RBRACE:
            case LX_END:
                if (blockMode) {
                    *line = lineAtStart;
                    return p;
                }
                myscript_message(ctx, "%s%s (%s %d).", PREFIX, "unexpected '}' or end of text", "line", *line);
                return nullptr;
            case LX_IF:
            case LX_WHILE:
            case LX_FOR: {
                char* r = kind == LX_IF      ? compileIf(q, ctx, line)
                          : kind == LX_WHILE ? compileWhile(q, ctx, line)
                                             : compileFor(q, ctx, line);
                if (!r) return nullptr;
                p = r;
                if (!blockMode) return p;
                continue;
            }
            case LX_BREAK:
            case LX_CONTINUE:
                // Only a placeholder, which closeLoop turns into a jump when the enclosing loop is
                // complete.
                if (emit(ctx, kind == LX_BREAK ? MC_BREAK : MC_CONTINUE) < 0) return nullptr;
                p = q;
                continue;
            case LX_RETURN: {
                // An expression is required here, since expr1 has to find an item: a bare return;
                // ends the compilation.
                char* r = expr1(q, ctx, line);
                if (!r) return nullptr;
                if (emit(ctx, MC_RETURN) < 0) return nullptr;
                p = r;
                continue;
            }
            case LX_TYPEDEF: {
                // types are made at compile time; the declarator's counts are no code
                void* code = ctx->code;
                ctx->code = nullptr;
                char* r = do_typedef_statement(q, ctx, line, pendingGlobal);
                // Put back before the result is tested, so the error exit also leaves the context
                // with its code object.
                ctx->code = code;
                if (!r) return nullptr;
                p = r;
                continue;
            }
            case LX_GLOBAL:
                pendingGlobal = true;
                p = q;
                continue;
            case LX_INCLUDE: {
                // The included text is compiled in block mode with its own line counter, and its
                // commands go into the code object in use, at the place of the include.
                char* r = do_include_statement(q, ctx, line, 1, [](char* text, _myscript* c, int* l, int) {
                    return compile_block(text, c, l, 1);
                });
                if (!r) return nullptr;
                p = r;
                continue;
            }
            case LX_IDENT: {
                std::string word(v.w, size_t(q - v.w));
                const bool any = word == "anytype";
                // A word that names a type, or anytype, opens a declaration; any other word opens
                // an expression. For the latter the line count is set back, because the expression
                // is read again from p, the word included.
                _mytype* base = any ? nullptr : find_mytype_byname(ctx, word.c_str());
                if (base || any) {
                    char* r = compileDeclaration(q, ctx, line, base, pendingGlobal);
                    if (!r) return nullptr;
                    p = r;
                    continue;
                }
                *line = lineAtStart;
                [[fallthrough]];
            }
            case LX_INT:
            case LX_FLOAT:
            case LX_STRING:
            case LX_UNSIGNED:
            case LX_OP:
            case LX_LPAREN: {
                if (kind != LX_IDENT) *line = lineAtStart;
                char* r = expr1(p, ctx, line);
                if (!r) return nullptr;
                const int k = peek(r);
                // The value is dropped when a separator follows. An expression that ends the block
                // without one leaves its value on the machine's stack.
                if ((k == LX_SEMI || k == LX_COMMA) && emit(ctx, MC_POP) < 0) return nullptr;
                p = r;
                continue;
            }
            case LX_UNKNOWN:
                myscript_message(ctx, "%s%s (%s %d).", PREFIX, "lexical error", "line", *line);
                return nullptr;
            default:
                myscript_message(ctx, "%s%s.", PREFIX, "Syntax error");
                return nullptr;
        }
    }
}

} // namespace

// Compiles text in a temporary context opened on si, holding the lock throughout; a null text
// counts as empty. The caller gets the code object even when compile_block failed, so a non-null
// result alone does not mean success: ok goes only to code_context_close. Null means that si was
// null or the code object could not be allocated.
_mycode* ScriptCompile(_scriptinfo* si, const char* text)
{
    if (!si) return nullptr;
    LockGuard lock;
    MemoryRun memory;
    ++CompileRecur;
    _myscript ctx;
    _myscript* prev = code_context_open(&ctx, si);
    auto* code = static_cast<_mycode*>(calloc(1, sizeof(_mycode)));
    bool ok = false;
    if (!code) {
        myscript_message(&ctx, "%s", "Memory allocation error");
    } else {
        ctx.code = code;
        size_t n = text ? strlen(text) : 0;
        // The compiler works on a private copy, because its functions take a writable char*, and
        // the copy ends in two zero bytes. It is freed as soon as compilation ends, so nothing in
        // the code object may point into it.
        char* buf = static_cast<char*>(malloc(n + 2));
        if (buf) {
            if (n) memcpy(buf, text, n);
            buf[n] = 0;
            buf[n + 1] = 0;
            int line = 1;
            ok = compile_block(buf, &ctx, &line, 1) != nullptr;
            free(buf);
        } else {
            myscript_message(&ctx, "%s%s", PREFIX, "Memory allocation error");
        }
    }
    // The code object leaves the context before the cleanup, as it now goes to the caller.
    ctx.code = nullptr;
    stack_truncate(&ctx, 0);
    code_context_close(&ctx, si, prev, ok);
    --CompileRecur;
    return code;
}

_mycode* ScriptCompileEx(_scriptinfo* si, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // formatted whole: a text longer than a fixed buffer is never cut and half-compiled
    bool ok;
    std::string text = my_vformat(format, ap, &ok);
    va_end(ap);
    // Null also when the formatting failed; in that case nothing is compiled.
    return ok ? ScriptCompile(si, text.c_str()) : nullptr;
}
