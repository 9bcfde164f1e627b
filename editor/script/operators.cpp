// Prefix, postfix and binary operators applied to items of the operand stack.
#include "script_internal.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Borrowed view of one operand, filled by resolve. It owns nothing: val holds a copy of the slot
// bytes, and any text or block they point to still belongs to the variable or stack item. Anything
// kept past the release of that item has to go through dupValue first. A null storage means the
// operand has no place that could be written or pointed at.
struct Opnd {
    _mytype* type = nullptr;
    _myvalue val{}; // borrowed bytes of the value
    void* storage = nullptr;
    // True when storage is a whole value slot that can be copied as it is. False means only the
    // narrow form of the type lies there, as for a struct field or an array element, so
    // load_narrow and store_narrow have to be used.
    bool wide = false;
    // member hands this on to the item it leaves, where assign reads it to decide whether the old
    // value at the address is deleted before being overwritten.
    bool owned = false;
    _myvar* var = nullptr;
    const char* name = nullptr;
};

// The name's text pointer sits in the item's own value bytes, so the result is borrowed and has to
// be used before that item is replaced or removed.
const char* itemName(const _mystackitem& it) { return static_cast<const char*>(ldp(it.value.b)); }

// Resolves an operand item; a name is looked up (false after the message when unknown).
bool resolve(_myscript* ctx, int idx, Opnd* o, bool period)
{
    _mystackitem& it = ctx->stack[idx];
    *o = Opnd{};
    if (it.kind == IK_NAME) {
        o->name = itemName(it);
        _myvar* v = variable_find(ctx, o->name);
        if (!v) {
            myscript_message(ctx, period ? "%s%s '%s'." : "%s%s '%s'", PREFIX, "unknown variable", o->name);
            return false;
        }
        o->var = v;
        o->type = v->type;
        o->val = v->value;
        // The storage of a name is the variable's own slot, so '++' and '&' act on the variable
        // and not on the copy in val.
        o->storage = v->value.b;
        o->wide = true;
        o->owned = true;
        return true;
    }
    o->type = it.type;
    o->val = it.value;
    if (it.kind == IK_LVALUE) {
        o->storage = it.address;
        o->wide = it.wide;
        o->owned = it.owned;
    }
    return true;
}

// An owned copy of a value.
void dupValue(_myscript* ctx, _mytype* type, const _myvalue& src, _myvalue* out)
{
    memset(out, 0, sizeof *out);
    // Without a type nothing tells whether the bytes refer to other memory, so they are copied as
    // they stand.
    if (!type) {
        *out = src;
        return;
    }
    // Source and copy are released separately, so each needs a text of its own; sharing the
    // pointer would free it twice.
    if (type == MYTYPE_STRING) {
        out->s = my_strdup(src.s);
        return;
    }
    if (type == MYTYPE_UNISTRING) {
        out->us = my_wcsdup(src.us);
        return;
    }
    if (type->kind == MYKIND_ARRAY) {
        // an array value owns its element block: copy the elements
        void* block = my_block_alloc(type->size > 0 ? size_t(type->size) : 1);
        if (block && src.p && type->size > 0) memcpy(block, src.p, size_t(type->size));
        // After the block copy, text elements still point at the source's texts. The loop swaps
        // each pointer for a duplicate; other element types need no second pass.
        _mytype* e = type->base;
        if (block && src.p && (e == MYTYPE_STRING || e == MYTYPE_UNISTRING)) {
            // the copy owns copies of the texts
            for (intptr_t k = 0; k < type->count; ++k) {
                char* at = static_cast<char*>(block) + k * e->size;
                void* t = ldp(at);
                stp(at, e == MYTYPE_STRING ? static_cast<void*>(my_strdup(static_cast<char*>(t)))
                                           : static_cast<void*>(my_wcsdup(static_cast<uint16_t*>(t))));
            }
        }
        stp(out->b, block);
        return;
    }
    // Structs, and types with a registered conversion to themselves, are copied by a same-type
    // value_set into the slot cleared above. What remains is copied bitwise.
    if (type->kind == MYKIND_STRUCT || FunctionFindConversion(ctx, type, type)) {
        value_set(ctx, out->b, type, src.b, type);
        return;
    }
    *out = src;
}

// Replaces item idx by a value item that owns slot.
void setItem(_myscript* ctx, int idx, _mytype* type, const _myvalue& slot, int kind = IK_VALUE, void* address = nullptr)
{
    // The old value has to be released while its pointers are still in the item, that is before
    // the memset. slot must not refer to this item's own value, because it would be cleared before
    // it is read.
    item_release(ctx, &ctx->stack[idx]);
    _mystackitem& it = ctx->stack[idx];
    // Clearing also resets wide, owned, setter and setterData, so a caller that needs one of them
    // sets it after this call, as the '*' operator and member do.
    memset(&it, 0, sizeof it);
    it.type = type;
    it.kind = kind;
    it.value = slot;
    it.address = address;
}

// Reads a value stored at storage (a variable slot when wide).
void loadFrom(_mytype* type, void* storage, bool wide, _myvalue* out)
{
    // A char variable can be copied as a full slot, but a char field has neighbours in the bytes
    // behind it, so there just the bytes of the type may be read.
    if (wide)
        memcpy(out, storage, sizeof *out);
    else
        load_narrow(type, storage, out);
}

// Steps the value in place and touches no more bytes than the type has, so it suits variable slots
// and narrow storage alike. For a type it can't step it returns false and leaves the storage
// unchanged.
bool incdec(_mytype* t, void* st, int delta)
{
    if (t == MYTYPE_INT || t == MYTYPE_UNSIGNED)
        st32(st, ldu32(st) + uint32_t(delta));
    else if (t == MYTYPE_FLOAT)
        stf(st, ldf(st) + float(delta));
    else if (t == MYTYPE_DOUBLE)
        std_(st, ldd(st) + double(delta));
    else if (t && t->kind == MYKIND_PTR)
        stw(st, ldw(st) + uintptr_t(intptr_t(delta) * (t->base ? t->base->size : 0)));
    else
        return false;
    return true;
}

// Types whose slot holds an address, which comparison has to read at full pointer width instead of
// 32 bits. A null type is not one of them.
bool isPtrish(const _mytype* t)
{
    return t == MYTYPE_STRING || t == MYTYPE_UNISTRING ||
           (t && (t->kind == MYKIND_PTR || t->kind == MYKIND_FUNC || t->kind == MYKIND_ARRAY));
}

// Removes the operation and right items after the left item at i-1 got its result.
void dropOpAndRight(_myscript* ctx, int i)
{
    // The higher index goes first; removing i first would move the right item down to i.
    // Afterwards the item that stood at i+2 is at i.
    stack_remove_n(ctx, i + 1);
    stack_remove_n(ctx, i);
}

// Result type of a member or index native: declared type, else the named one.
_mytype* nativeResultType(_myscript* ctx, _myvar* fn, const _myretval& rv, bool* ok)
{
    *ok = true;
    // The base of a function's type is its declared result type. When it is null the result type
    // is open, and the native has to name it in rv.typeName.
    _mytype* declared = fn->type->base;
    _mytype* named = rv.typeName ? find_mytype_byname(ctx, rv.typeName) : nullptr;
    if (declared) {
        // A native that names no type is taken to return the declared one. A name that is unknown
        // or belongs to a different type is an error.
        if (rv.typeName && named != declared) {
            myscript_message(ctx, "%sFunction %s returns type %s, but should return %s.", PREFIX, fn->name, rv.typeName,
                             tname(declared));
            *ok = false;
        }
        return declared;
    }
    if (named) return named;
    myscript_message(ctx, "%sFunction %s returns unknown type value", PREFIX, fn->name);
    *ok = false;
    return nullptr;
}

// Returns 0 so that a caller can report the error and fail in a single return statement.
int nullAccess(_myscript* ctx)
{
    myscript_message(ctx, "%s%s", PREFIX, "NULL pointer access");
    return 0;
}

} // namespace

// Applies the prefix operator at i to the operand at i+1. On success the operand is removed and
// the result takes the operator's place, so the stack gets one item shorter. Each return of 0
// happens before an item is removed, so both are then still there.
int do_unar(_myscript* ctx, int i)
{
    Opnd o;
    if (!resolve(ctx, i + 1, &o, true)) return 0;
    _mystackitem& op = ctx->stack[i];
    // A cast item carries its target type in type and no operator code in value, so it gets its
    // code here.
    const int code = op.kind == IK_CAST ? OP_CAST : op.value.i;
    _mytype* t = o.type;
    _myvalue r{};
    switch (code) {
        case OP_INC:
        case OP_DEC: {
            if (!o.storage) {
                myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
                return 0;
            }
            // A type that can't be stepped is reported, but evaluation goes on with the unchanged
            // value as the result.
            if (!incdec(t, o.storage, code == OP_INC ? 1 : -1))
                myscript_message(
                    ctx, code == OP_INC ? "%scan't apply '++' to '%s' type." : "%scan't apply '--' to '%s' type.",
                    PREFIX, tname(t));
            // o.val was taken before the step, so the new value is read back from storage: for a
            // variable holding 5, o.val still says 5 while cur gets 6.
            _myvalue cur;
            loadFrom(t, o.storage, o.wide, &cur);
            // The copy has to exist before the operand item is removed, since cur may refer to
            // memory that goes with it.
            dupValue(ctx, t, cur, &r);
            stack_remove_n(ctx, i + 1);
            setItem(ctx, i, t, r);
            return 1;
        }
        case OP_ADD: {
            if (!value_set(ctx, r.b, t, o.val.b, t)) return 0;
            break;
        }
        case OP_SUB: {
            if (t == MYTYPE_INT)
                r.u = 0u - o.val.u;
            else if (t == MYTYPE_FLOAT)
                r.f = -o.val.f;
            else if (t == MYTYPE_DOUBLE)
                r.d = -o.val.d;
            else {
                myscript_message(ctx, "%s%s.", PREFIX, "specified operation not supported for this operand types");
                // The operand's copy becomes the result after the message, so the expression keeps
                // a value of the same type.
                dupValue(ctx, t, o.val, &r);
            }
            break;
        }
        case OP_MUL: {
            if (!mytype_is_ptr(t)) {
                myscript_message(ctx, "%scan't apply '*' to '%s' type.", PREFIX, tname(t));
                return 0;
            }
            _mytype* bt = mytype_base(t);
            void* addr = ldp(o.val.b);
            if (bad_address(addr)) return nullAccess(ctx);
            // A struct of more than 12 bytes is held through a block pointer, so addr leads to
            // that pointer and not to the fields. Just the pointer is then loaded, and the
            // following 8 bytes of the slot are cleared. A struct of exactly 12 bytes is read in
            // place.
            bool wideTarget = bt && bt->kind == MYKIND_STRUCT && bt->size > 12;
            _myvalue cur;
            if (wideTarget)
                memcpy(&cur, addr, sizeof(void*)), memset(cur.b + sizeof(void*), 0, 8);
            else
                load_narrow(bt, addr, &cur);
            dupValue(ctx, bt, cur, &r);
            stack_remove_n(ctx, i + 1);
            setItem(ctx, i, bt, r, IK_LVALUE, addr);
            // Set after setItem, which clears the flag. member needs it to follow the block
            // pointer, and assign needs it to store a full slot.
            ctx->stack[i].wide = wideTarget;
            return 1;
        }
        case OP_NOT: {
            if (t == MYTYPE_INT || t == MYTYPE_UNSIGNED)
                r.u = (o.val.u == 0) ? 1 : 0;
            else if (t == MYTYPE_CHAR)
                r.c = o.val.c == 0 ? 1 : 0;
            else {
                myscript_message(ctx, "%s%s.", PREFIX, "specified operation not supported for this operand types");
                dupValue(ctx, t, o.val, &r);
            }
            break;
        }
        case OP_BITAND: {
            if (!o.storage) {
                myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
                return 0;
            }
            _mytype* pt = mytype_ptr(ctx, t, MYKIND_PTR, 0);
            if (!pt) return 0;
            // The result is the address of the operand's real storage, not of a copy, so it is
            // usable only as long as that variable or object stays where it is.
            stp(r.b, o.storage);
            stack_remove_n(ctx, i + 1);
            setItem(ctx, i, pt, r);
            return 1;
        }
        case OP_CAST: {
            // op refers to item i, which setItem overwrites below, so the target type is fetched
            // first.
            _mytype* ct = op.type;
            value_set(ctx, r.b, ct, o.val.b, t);
            stack_remove_n(ctx, i + 1);
            setItem(ctx, i, ct, r);
            return 1;
        }
        default:
            myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
            return 0;
    }
    // Shared end of '+', '-' and '!': r already owns its value here, so the operand can go, and
    // the result keeps the operand's type.
    stack_remove_n(ctx, i + 1);
    setItem(ctx, i, t, r);
    return 1;
}

// Applies '++' or '--' at i to the operand at i-1 and leaves the old value there, one item fewer
// in total. The checks that return 0 come before any change to the stack or the storage.
int do_postunar(_myscript* ctx, int i)
{
    _mystackitem& it = ctx->stack[i - 1];
    // Only names and lvalues can have storage to step; a literal or a computed value is refused
    // here.
    if (it.kind != IK_NAME && it.kind != IK_LVALUE) {
        myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
        return 0;
    }
    Opnd o;
    if (!resolve(ctx, i - 1, &o, true)) return 0;
    const int code = ctx->stack[i].value.i;
    if (ctx->stack[i].kind != IK_OP || (code != OP_INC && code != OP_DEC)) {
        myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
        return 0;
    }
    _myvalue old;
    _myvalue cur;
    loadFrom(o.type, o.storage, o.wide, &cur);
    // The old value has to be copied before the step: with x at 5, x++ leaves 5 on the stack and 6
    // in x.
    dupValue(ctx, o.type, cur, &old);
    if (!incdec(o.type, o.storage, code == OP_INC ? 1 : -1))
        myscript_message(ctx, code == OP_INC ? "%scan't apply '++' to '%s' type." : "%scan't apply '--' to '%s' type.",
                         PREFIX, tname(o.type));
    _mytype* t = o.type;
    stack_remove_n(ctx, i);
    setItem(ctx, i - 1, t, old);
    return 1;
}

namespace {

// Performs '=' and the four compound forms. The item left at i-1 normally holds the right operand
// and not the new value of the destination: with x at 3, x += 4 stores 7 in x and leaves 4. An
// assignment through a setter keeps the left item's value instead.
int assign(_myscript* ctx, int i, int code)
{
    _mystackitem* s = ctx->stack;
    Opnd right;
    if (!resolve(ctx, i + 1, &right, true)) return 0;
    _mystackitem& L = s[i - 1];
    // the expression's value is the right operand; taken first, so that the source
    // stays valid while the destination's old value is released
    _myvalue result;
    _mytype* rt = right.type;
    // Kept because a moved right item is marked IK_OP below, and the illegal assignment path has
    // to restore its real kind.
    const int rkind = s[i + 1].kind;
    if (rkind == IK_NAME && rt && rt->kind == MYKIND_ARRAY) {
        // an array variable stands for the address of its elements, as everywhere else
        rt = mytype_ptr(ctx, rt->base, MYKIND_PTR, 0);
        // Just the address of the elements is taken, under a pointer type. The elements stay with
        // the array variable, and the remaining bytes of the slot are zero.
        memset(&result, 0, sizeof result);
        stw(result.b, ldw(right.val.b));
        right.type = rt;
    } else if (rkind == IK_NAME) {
        // The variable keeps its own value, so the result needs a copy; a temporary on the stack
        // can be moved instead.
        dupValue(ctx, right.type, right.val, &result);
    } else {
        result = s[i + 1].value;
        s[i + 1].kind = IK_OP; // moved: the item owns nothing now
    }
    right.val = result;
    // Writes right.val to dst, converted to dtype. narrow selects store_narrow over a full slot
    // copy, and owned says that the old value there must be deleted first. Both matter for '='
    // alone; the compound forms let value_compound change dst in place.
    auto apply = [&](void* dst, _mytype* dtype, bool narrow, bool owned) -> int {
        if (code == OP_ASSIGN) {
            // Converting into tmp first means that a failed conversion leaves the destination as
            // it was, and that the old value is deleted only once its replacement is complete.
            _myvalue tmp{};
            if (!value_set(ctx, tmp.b, dtype, right.val.b, right.type)) {
                myvalue_delete(ctx, dtype, tmp.b);
                return 0;
            }
            if (narrow) {
                if (owned) myvalue_delete_n(ctx, dtype, dst, true);
                store_narrow(dtype, dst, &tmp);
                // For a struct over 12 bytes tmp holds a pointer to a block of its own. Just that
                // block is freed; myvalue_delete is not used here, since the stored bytes may
                // still refer to what it would delete.
                if (dtype && dtype->kind == MYKIND_STRUCT && dtype->size > 12) my_block_free(ldp(tmp.b));
            } else {
                if (owned) myvalue_delete(ctx, dtype, dst);
                memcpy(dst, &tmp, sizeof tmp);
            }
            return 1;
        }
        // The last choice covers division without a test of its own, which relies on do_binar
        // passing no other codes than the five assignments.
        int op = code == OP_ADDASSIGN ? OP_ADD : code == OP_SUBASSIGN ? OP_SUB : code == OP_MULASSIGN ? OP_MUL : OP_DIV;
        return value_compound(ctx, op, dst, dtype, right.val.b, right.type);
    };
    if (L.kind == IK_NAME) {
        const char* name = itemName(L);
        // The right side has been resolved already, so an unknown name there fails before a
        // variable of that name can be created here. An unknown name on the left is created with
        // the right operand's type.
        _myvar* v = variable_find(ctx, name);
        if (!v) {
            v = variable_new(ctx, name, right.type);
            if (!v) {
                // result was copied or moved out of the right item, so nothing else would release
                // it on this path.
                myvalue_delete(ctx, rt, result.b);
                dropOpAndRight(ctx, i);
                return 0;
            }
        }
        if (!v->type && rt && rt->kind != MYKIND_ARRAY) {
            v->type = rt; // an anytype variable takes the type of what it is given
            // apply deletes the old value under the type just given; the cleared slot keeps it
            // from taking leftover bytes for a value of that type.
            memset(v->value.b, 0, sizeof v->value);
        }
        apply(v->value.b, v->type, false, true);
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, rt, result);
        return 1;
    }
    // An item with a setter is written by calling that native, not by storing to its address. tmp
    // carries the value to pass: the converted right operand for '=', or a copy of the left value
    // with the operation applied, so 10 -= 3 passes 7.
    if (L.kind == IK_LVALUE && L.setter) {
        _myvalue tmp{};
        if (code == OP_ASSIGN) {
            value_set(ctx, tmp.b, L.type, right.val.b, right.type);
        } else {
            dupValue(ctx, L.type, L.value, &tmp);
            apply(tmp.b, L.type, false, false);
        }
        _myretval rv{};
        // The setter gets the left item's own value bytes and setterData by pointer, so changes it
        // makes there show in the item that stays on the stack.
        rv.value = L.value.b;
        rv.setterData = &L.setterData;
        auto fn = reinterpret_cast<MySetterFn>(L.setter);
        if (fn(ctx->si, &rv, L.address, tmp.b) != 1)
            myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(right.type), tname(L.type));
        myvalue_delete(ctx, L.type, tmp.b);
        // The right operand does not become the expression's value on this path, so it is released
        // here.
        myvalue_delete(ctx, rt, result.b);
        dropOpAndRight(ctx, i);
        // The left item stays as a plain value; without address and setter, a later operator can't
        // assign through it again.
        ctx->stack[i - 1].kind = IK_VALUE;
        ctx->stack[i - 1].address = nullptr;
        ctx->stack[i - 1].setter = nullptr;
        return 1;
    }
    if (L.kind == IK_LVALUE) {
        // Checked before apply, which would write through the address. The right value has already
        // been taken over, so it is deleted first.
        if (!L.address) {
            myvalue_delete(ctx, rt, result.b);
            return nullAccess(ctx);
        }
        // A wide target is written as a full slot and counts as owning its old value even when its
        // owned flag is off.
        if (!apply(L.address, L.type, !L.wide, L.owned || L.wide))
            myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(right.type), tname(L.type));
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, rt, result);
        return 1;
    }
    // The left side is a plain value, as in 5 = x. A copy made from a name is deleted, while a
    // moved value is given back by restoring the item's kind, since its bytes never left the item.
    myscript_message(ctx, "%s%s.", PREFIX, "illegal assignment");
    // the three items stay as they were
    if (rkind == IK_NAME)
        myvalue_delete(ctx, rt, result.b);
    else
        s[i + 1].kind = rkind;
    return 0;
}

// Returns a new text that the caller has to free, or null when the type is not a number.
// Characters come out as their code, so 'A' gives 65, and floating values have six decimals, so
// 1.5 gives 1.500000.
char* textOfNumber(_mytype* t, const _myvalue& v)
{
    if (t == MYTYPE_INT || t == MYTYPE_UNSIGNED) return my_asprintf("%d", v.i);
    if (t == MYTYPE_WORD) return my_asprintf("%d", int(v.w));
    if (t == MYTYPE_CHAR) return my_asprintf("%d", int(v.c));
    if (t == MYTYPE_FLOAT) return my_asprintf("%f", double(v.f));
    if (t == MYTYPE_DOUBLE) return my_asprintf("%f", v.d);
    return nullptr;
}

// Word and char don't count, so they are refused as offsets for pointers and arrays.
bool isIntLike(const _mytype* t) { return t == MYTYPE_INT || t == MYTYPE_UNSIGNED; }

// Widens to 64 bits according to the type: the bits 0xFFFFFFFF give -1 for an int and 4294967295
// for an unsigned. Call it only after isIntLike has accepted the type.
int64_t intIndex(_mytype* t, const _myvalue& v) { return t == MYTYPE_INT ? v.i : int64_t(v.u); }

// The order of the branches decides the meaning: text on the left, then pointers, arrays, floating
// types, and integers last. The result replaces the left item. Both failing paths also remove the
// operator and the right item, leaving just the left one.
int arithmetic(_myscript* ctx, int i, int code)
{
    Opnd l, r;
    if (!resolve(ctx, i - 1, &l, true) || !resolve(ctx, i + 1, &r, true)) {
        dropOpAndRight(ctx, i);
        return 0;
    }
    _mytype* lt = l.type;
    _mytype* rt = r.type;
    _myvalue res{};
    if (code == OP_ADD && lt == MYTYPE_STRING) {
        char* add = nullptr;
        // Set when there is nothing to append, because the right text is null or its type has no
        // text form. The result is then a copy of the left text.
        bool keep = false;
        if (rt == MYTYPE_STRING) {
            if (!r.val.s)
                keep = true;
            else
                add = my_strdup(r.val.s);
        } else if (rt == MYTYPE_UNISTRING) {
            if (!r.val.us)
                keep = true;
            else {
                size_t n = myscript_wcslen(r.val.us);
                add = static_cast<char*>(MyMalloc(n + 1));
                // Each 16-bit unit is cut to its low byte, so 0x0141 becomes 0x41. The loop runs
                // up to and including n to bring the terminator along.
                if (add)
                    for (size_t k = 0; k <= n; ++k) add[k] = char(r.val.us[k] & 0xFF);
            }
        } else if (rt == MYTYPE_INT || rt == MYTYPE_UNSIGNED || rt == MYTYPE_WORD || rt == MYTYPE_CHAR ||
                   rt == MYTYPE_FLOAT || rt == MYTYPE_DOUBLE) {
            add = textOfNumber(rt, r.val);
        } else {
            myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(rt), tname(lt));
            keep = true;
        }
        if (keep) {
            dupValue(ctx, lt, l.val, &res);
        } else {
            res.s = my_concat(l.val.s, add);
            // add is a temporary made by this branch whatever the right type was, so it goes as
            // soon as the joined text exists.
            MyFree(add);
        }
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, MYTYPE_STRING, res);
        return 1;
    }
    if (code == OP_ADD && lt == MYTYPE_UNISTRING) {
        if (rt == MYTYPE_UNISTRING && r.val.us) {
            // A null left text counts as length 0. Lengths are in units, so joining 2 and 3 units
            // allocates (2 + 3 + 1) * 2 = 12 bytes, and the second copy takes b + 1 units to
            // include the terminator.
            size_t a = l.val.us ? myscript_wcslen(l.val.us) : 0, b = myscript_wcslen(r.val.us);
            auto* u = static_cast<uint16_t*>(MyMalloc((a + b + 1) * 2));
            if (u) {
                if (a) memcpy(u, l.val.us, a * 2);
                memcpy(u + a, r.val.us, (b + 1) * 2);
            }
            res.us = u;
        } else {
            // A null text or another type on the right leaves the left text unchanged, without a
            // message.
            dupValue(ctx, lt, l.val, &res);
        }
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, MYTYPE_UNISTRING, res);
        return 1;
    }
    if ((code == OP_ADD || code == OP_SUB) && lt && lt->kind == MYKIND_PTR) {
        uintptr_t a = ldw(l.val.b);
        if (isIntLike(rt)) {
            // The offset counts elements: p + 3 with a 4-byte base adds 12. A negative int becomes
            // a large unsigned step whose wrapped sum is the lower address.
            uintptr_t step = uintptr_t(intIndex(rt, r.val)) * uintptr_t(lt->base ? lt->base->size : 0);
            a = code == OP_ADD ? a + step : a - step;
        } else {
            myscript_message(ctx, "%s%s", PREFIX, "illegal operand for pointer arithmetics");
        }
        stw(res.b, a);
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, lt, res);
        return 1;
    }
    // Reached only when the left side is not a pointer, as the branch above returns in every case.
    // The result takes the type of the right pointer.
    if ((code == OP_ADD || code == OP_SUB) && rt && rt->kind == MYKIND_PTR) {
        uintptr_t a = ldw(r.val.b);
        if (isIntLike(lt)) {
            uintptr_t step = uintptr_t(intIndex(lt, l.val)) * uintptr_t(rt->base ? rt->base->size : 0);
            a = code == OP_ADD ? a + step : a - step;
        } else {
            myscript_message(ctx, "%s%s", PREFIX, "illegal operand for pointer arithmetics");
            a = ldw(l.val.b);
        }
        stw(res.b, a);
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, rt, res);
        return 1;
    }
    // Gives a pointer into the array's block: with 10 elements of 4 bytes, index 3 gives block +
    // 12. Index 10, a non-integer offset or a subtraction is reported, and the pointer falls back
    // to the first element.
    auto arrayPlus = [&](_mytype* at, const _myvalue& av, _mytype* it, const _myvalue& iv, bool allowed) {
        _mytype* pt = mytype_ptr(ctx, at->base, MYKIND_PTR, 0);
        uintptr_t block = ldw(av.b);
        uintptr_t a = block;
        if (allowed && isIntLike(it)) {
            int64_t idx = intIndex(it, iv);
            bool inRange = it == MYTYPE_INT ? idx < at->count : uint64_t(idx) < uint64_t(at->count);
            if (inRange)
                a = block + uintptr_t(idx * (at->base ? at->base->size : 0));
            else
                myscript_message(ctx, "%s%s", PREFIX, "illegal index");
        } else {
            myscript_message(ctx, "%s%s", PREFIX, "illegal operand for pointer arithmetics");
        }
        stw(res.b, a);
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, pt, res);
        return 1;
    };
    if ((code == OP_ADD || code == OP_SUB) && lt && lt->kind == MYKIND_ARRAY)
        return arrayPlus(lt, l.val, rt, r.val, code == OP_ADD);
    if ((code == OP_ADD || code == OP_SUB) && rt && rt->kind == MYKIND_ARRAY && isIntLike(lt))
        return arrayPlus(rt, r.val, lt, l.val, code == OP_ADD);
    // One floating operand is enough to pull the other along: double wins over float, and an int
    // with a float is computed as float.
    if (lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE || lt == MYTYPE_FLOAT || rt == MYTYPE_FLOAT) {
        const bool d = lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE;
        _mytype* ft = d ? MYTYPE_DOUBLE : MYTYPE_FLOAT;
        _myvalue a{}, b{};
        value_set(ctx, a.b, ft, l.val.b, lt);
        value_set(ctx, b.b, ft, r.val.b, rt);
        if (d) {
            double x = a.d, y = b.d;
            // Division by zero gives 0 here and in the float case, not infinity or NaN.
            res.d = code == OP_ADD ? x + y : code == OP_SUB ? x - y : code == OP_MUL ? x * y : (y == 0.0 ? 0.0 : x / y);
        } else {
            float x = a.f, y = b.f;
            res.f = code == OP_ADD   ? x + y
                    : code == OP_SUB ? x - y
                    : code == OP_MUL ? x * y
                                     : (y == 0.0f ? 0.0f : x / y);
        }
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, ft, res);
        return 1;
    }
    // value_compound works in place, so it gets a copy; otherwise x + y would change x. The result
    // has the left operand's type, whatever the right one is.
    _myvalue copy = l.val;
    // An unsigned uses just the first four bytes. The rest is cleared before and after the
    // operation so that no stale bytes reach the result slot.
    if (lt == MYTYPE_UNSIGNED) memset(copy.b + 4, 0, sizeof copy - 4);
    if (!(lt == MYTYPE_INT || lt == MYTYPE_UNSIGNED || lt == MYTYPE_WORD || lt == MYTYPE_CHAR)) {
        myscript_message(ctx, "%s%s", PREFIX, "illegal assignment");
        dropOpAndRight(ctx, i);
        return 0;
    }
    value_compound(ctx, code, copy.b, lt, r.val.b, rt);
    if (lt == MYTYPE_UNSIGNED) memset(copy.b + 4, 0, sizeof copy - 4);
    dropOpAndRight(ctx, i);
    setItem(ctx, i - 1, lt, copy);
    return 1;
}

// Both operands are resolved before the operator is looked at, even for '&&' and '||', so an
// unknown name on the right fails whatever the left value is. Two texts are compared by content;
// with an int on either side, no branch compares text. The result is unsigned for '&' and '|',
// otherwise int.
int comparison(_myscript* ctx, int i, int code)
{
    Opnd l, r;
    if (!resolve(ctx, i - 1, &l, true) || !resolve(ctx, i + 1, &r, true)) {
        dropOpAndRight(ctx, i);
        return 0;
    }
    _mytype* lt = l.type;
    _mytype* rt = r.type;
    int32_t res = 0;
    // Turns a three-way result, negative, zero or positive, into the outcome of the requested
    // operator.
    auto cmpResult = [&](int c) -> int32_t {
        switch (code) {
            case OP_EQ:
                return c == 0;
            case OP_NE:
                // Passes the three-way value on, so a true '!=' is any non-zero number: 2 != 3
                // gives -1. Users of the result have to test for non-zero, not for 1.
                return c;
            case OP_LT:
                return c < 0;
            case OP_LE:
                return c <= 0;
            case OP_GT:
                return c > 0;
            default:
                return c >= 0;
        }
    };
    // '&&' and '||' look at all 64 bits, so an address with zero low bits still counts as true.
    // The bit operators return just the low 32 bits.
    auto logic = [&](uint64_t a, uint64_t b) -> int32_t {
        switch (code) {
            case OP_AND:
                return a && b;
            case OP_OR:
                return a || b;
            case OP_BITAND:
                return int32_t(uint32_t(a & b));
            default:
                return int32_t(uint32_t(a | b));
        }
    };
    const bool isLogic = code == OP_AND || code == OP_OR || code == OP_BITAND || code == OP_BITOR;
    if (lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE || lt == MYTYPE_FLOAT || rt == MYTYPE_FLOAT) {
        const bool d = lt == MYTYPE_DOUBLE || rt == MYTYPE_DOUBLE;
        _mytype* ft = d ? MYTYPE_DOUBLE : MYTYPE_FLOAT;
        _myvalue a{}, b{};
        value_set(ctx, a.b, ft, l.val.b, lt);
        value_set(ctx, b.b, ft, r.val.b, rt);
        // Both sides are widened to double, so one set of comparisons serves float and double.
        double x = d ? a.d : double(a.f), y = d ? b.d : double(b.f);
        if (isLogic) {
            // logic on floating values: non-zero is true; bits of the integer parts
            _myvalue ia{}, ib{};
            value_set(ctx, ia.b, MYTYPE_UNSIGNED, a.b, ft);
            value_set(ctx, ib.b, MYTYPE_UNSIGNED, b.b, ft);
            // Tests the floating values themselves and not the integer parts: 0.5 && 1.0 is true,
            // though the integer part of 0.5 is 0.
            if (code == OP_AND)
                res = (x != 0.0) && (y != 0.0);
            else if (code == OP_OR)
                res = (x != 0.0) || (y != 0.0);
            else
                res = logic(ia.u, ib.u);
        } else {
            // Equality allows a difference below 0.000001, so 0.1 + 0.2 equals 0.3. The ordering
            // operators have no such tolerance, so two nearly equal values can be both equal and
            // less.
            double diff = std::fabs(x - y);
            switch (code) {
                case OP_EQ:
                    res = diff < 0.000001;
                    break;
                case OP_NE:
                    // Written as the negation of '==', so a NaN operand makes '!=' true.
                    res = !(diff < 0.000001);
                    break;
                case OP_LT:
                    res = x < y;
                    break;
                case OP_LE:
                    res = x <= y;
                    break;
                case OP_GT:
                    res = x > y;
                    break;
                default:
                    res = x >= y;
                    break;
            }
        }
    } else if (lt != MYTYPE_INT && rt != MYTYPE_INT && lt == MYTYPE_STRING && rt == MYTYPE_STRING) {
        // Logic on two texts is refused with the three items left on the stack, unlike a failed
        // lookup above, which removes two of them.
        if (isLogic) {
            myscript_message(ctx, "%s%s.", PREFIX, "specified operation not supported for this operand types");
            return 0;
        }
        const char* a = l.val.s;
        const char* b = r.val.s;
        // Two null texts are equal, and a null sorts before any text; the tests keep null away
        // from strcmp.
        int c = (!a && !b) ? 0 : !a ? -1 : !b ? 1 : strcmp(a, b);
        res = cmpResult(c);
    } else if (lt != MYTYPE_INT && rt != MYTYPE_INT && lt == MYTYPE_UNISTRING && rt == MYTYPE_UNISTRING) {
        if (isLogic) {
            myscript_message(ctx, "%s%s.", PREFIX, "specified operation not supported for this operand types");
            return 0;
        }
        const uint16_t* a = l.val.us;
        const uint16_t* b = r.val.us;
        int c = (!a && !b) ? 0 : !a ? -1 : !b ? 1 : myscript_wcscmp(a, b);
        res = cmpResult(c);
    } else if (lt != MYTYPE_INT && rt != MYTYPE_INT) {
        // Pairs without an int that are not two texts of the same kind, such as two pointers or
        // two unsigned values. They are compared as unsigned numbers, and a type that can't be
        // converted is what makes the operands incompatible.
        _myvalue a{}, b{};
        if (!value_set(ctx, a.b, MYTYPE_UNSIGNED, l.val.b, lt) || !value_set(ctx, b.b, MYTYPE_UNSIGNED, r.val.b, rt)) {
            myscript_message(ctx, "%s%s.", PREFIX, "incompatible operand types");
            return 0;
        }
        // addresses compare at full width
        const bool wide = isPtrish(lt) || isPtrish(rt);
        uint64_t x = wide ? uint64_t(ldw(a.b)) : a.u;
        uint64_t y = wide ? uint64_t(ldw(b.b)) : b.u;
        if (isLogic)
            res = logic(x, y);
        else
            res = cmpResult(x < y ? -1 : x > y ? 1 : 0);
    } else {
        // At least one side is an int here. Next to an address it is sign-extended to 64 bits, so
        // comparing a pointer with 0 tests the full address and not its low half.
        const bool wide = isPtrish(lt) || isPtrish(rt);
        int64_t x, y;
        if (wide) {
            x = isPtrish(lt) ? int64_t(ldw(l.val.b)) : int64_t(l.val.i);
            y = isPtrish(rt) ? int64_t(ldw(r.val.b)) : int64_t(r.val.i);
        } else {
            _myvalue a{}, b{};
            // With no address involved both sides become int, so the comparison is signed even
            // when the other operand is unsigned.
            value_set(ctx, a.b, MYTYPE_INT, l.val.b, lt);
            value_set(ctx, b.b, MYTYPE_INT, r.val.b, rt);
            x = a.i;
            y = b.i;
        }
        if (isLogic)
            res = logic(uint64_t(x), uint64_t(y));
        else
            res = cmpResult(x < y ? -1 : x > y ? 1 : 0);
    }
    _myvalue out{};
    out.i = res;
    dropOpAndRight(ctx, i);
    setItem(ctx, i - 1, (code == OP_BITAND || code == OP_BITOR) ? MYTYPE_UNSIGNED : MYTYPE_INT, out);
    return 1;
}

// Calls a member or index native and puts its result in place of the left item.
int memberNative(_myscript* ctx, int i, _myvar* fn, void* a1, void* a2, int arity, bool keepSetter,
                 const char* failName, uint32_t failIndex)
{
    // The native writes its result here through rv.value, and setItem later places the slot in the
    // left item.
    _myvalue slot{};
    _myretval rv{};
    rv.value = &slot;
    // Points into the left item, so the native can read and change the value that was there. The
    // item has to stay in place until the call is over.
    rv.setterData = &ctx->stack[i - 1].setterData;
    void* f = ldp(fn->value.b);
    // arity picks the signature: 1 passes just the object, 2 adds a pointer to the member name or
    // to the index.
    int r = arity == 1 ? reinterpret_cast<MyDotFn>(f)(ctx->si, &rv, a1)
                       : reinterpret_cast<MyFieldAccessFn>(f)(ctx->si, &rv, a1, a2);
    // With a failName, as indexOp gives, a failed call ends the operation. Without one, a member
    // access reports the failure and goes on with an all-zero value of the result type.
    if (r != 1) {
        myscript_message(ctx, "%s Error during %s function execution", PREFIX, fn->name);
        if (failName) {
            myscript_message(ctx, "%sfailed to access %s [ %u ]", PREFIX, failName, failIndex);
            return 0;
        }
        memset(&slot, 0, sizeof slot);
        rv.address = nullptr;
        rv.setter = nullptr;
    }
    bool ok;
    _mytype* t = nativeResultType(ctx, fn, rv, &ok);
    if (!ok) return 0;
    // Has to be read before setItem clears the left item.
    uintptr_t sd = ctx->stack[i - 1].setterData;
    dropOpAndRight(ctx, i);
    // An address from the native makes the result assignable; without one it is a plain value.
    setItem(ctx, i - 1, t, slot, rv.address ? IK_LVALUE : IK_VALUE, rv.address);
    _mystackitem& it = ctx->stack[i - 1];
    if (keepSetter) {
        it.setter = rv.setter;
        it.setterData = sd;
    }
    return 1;
}

// Redirects "x.m(...)" / "p->m(...)" to the function "Type::m" with the object first.
int methodCall(_myscript* ctx, int i, _mytype* objType, _mytype* argType, const _myvalue& argVal)
{
    // The name is built first, because the item holding the member name is overwritten below. A
    // type T and a member m give "T::m".
    std::string fname = std::string(objType->name) + "::" + itemName(ctx->stack[i + 1]);
    char* nm = my_strdup(fname.c_str());
    if (!nm) return 0;
    _myvalue nameSlot{};
    nameSlot.s = nm;
    // left becomes the name, "." becomes the call, the member name becomes the object
    _mystackitem call = ctx->stack[i + 2];
    // The object becomes an extra item behind the call, and the call item's setterData goes up by
    // one with it.
    call.setterData += 1;
    // Releases the old left item, so argVal must not point into it; the callers pass an address
    // held in a local slot.
    setItem(ctx, i - 1, MYTYPE_STRING, nameSlot, IK_NAME);
    ctx->stack[i] = call;
    setItem(ctx, i + 1, argType, argVal);
    // the old call item at i+2 is dropped (it owns nothing)
    memmove(&ctx->stack[i + 2], &ctx->stack[i + 3], sizeof(_mystackitem) * size_t(ctx->count - i - 3));
    // Four items, object, operator, member name and call, have become three: function name, call
    // and object.
    --ctx->count;
    return 1;
}

// Whether the member access whose '.' is item i is the whole operand of a unary '&' that
// is applied next (nothing of a higher priority follows), for a type whose empty value is an
// all-zero slot that its copy would otherwise be made through (not a text, array or struct).
bool onlyAddressTaken(_myscript* ctx, int i, const _mytype* type)
{
    const _mystackitem* s = ctx->stack;
    if (!type || type == MYTYPE_STRING || type == MYTYPE_UNISTRING || type->kind == MYKIND_STRUCT ||
        type->kind == MYKIND_ARRAY)
        return false;
    // In "& a . b" the '.' is item i, so the '&' has to be at i-2, in front of the left operand.
    if (i < 2 || s[i - 2].kind != IK_OP || s[i - 2].value.i != OP_BITAND) return false;
    if (i >= 3 && is_operand(ctx, &s[i - 3])) return false; // a binary '&' needs the value
    const int next = i + 2;
    if (next >= ctx->count) return true;
    // An operator of equal or higher priority could use the member before '&' does, so the value
    // is then copied as usual.
    return s[next].kind == IK_OP && operation_pri(s[next].value.i) < operation_pri(OP_BITAND);
}

// Handles '.' and '->'. The candidates are tried in a fixed order: method call, native for this
// very name, native for any field of the type, and the struct's own field last. A native therefore
// hides a struct field of the same name.
int member(_myscript* ctx, int i, bool arrow)
{
    _mystackitem* s = ctx->stack;
    if (s[i + 1].kind != IK_NAME || (arrow && false)) {
        myscript_message(ctx, "%s%s...", PREFIX, "Syntax error");
        return 0;
    }
    const char* mname = itemName(s[i + 1]);
    const bool isCall = ctx->count > i + 2 && s[i + 2].kind == IK_OP && s[i + 2].value.i == OP_CALL;
    Opnd l;
    if (!arrow) {
        if (isCall) {
            // a method call needs a variable on the left
            if (s[i - 1].kind == IK_NAME) {
                // The method gets the address of the variable's slot, so it works on the variable
                // itself and not on a copy.
                if (!resolve(ctx, i - 1, &l, true)) return 0;
                if (l.type && l.type->name) {
                    _mytype* pt = mytype_ptr(ctx, l.type, MYKIND_PTR, 0);
                    if (!pt) return 0;
                    _myvalue a{};
                    stp(a.b, l.storage);
                    return methodCall(ctx, i, l.type, pt, a);
                }
            } else if (s[i - 1].type && s[i - 1].type->name && s[i - 1].kind != IK_NAME) {
                // A value of a named type that is not a plain name is refused as the object of a
                // '.' call.
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal expression", "line",
                                 ctx->curLine ? *ctx->curLine : 0);
                return 0;
            }
        }
        if (!resolve(ctx, i - 1, &l, true)) return 0;
        _mytype* lt = l.type;
        if (_myvar* f = lt ? FunctionFindDot(ctx, mname, lt) : nullptr; f && !f->defined) {
            _myvalue copy;
            // With '.', the native is given a copy of the object, so changes it makes there don't
            // reach the original value.
            dupValue(ctx, lt, l.val, &copy);
            int r = memberNative(ctx, i, f, copy.b, nullptr, 1, false, nullptr, 0);
            // memberNative doesn't release its arguments, so the copy is deleted here whether the
            // call worked or not.
            myvalue_delete(ctx, lt, copy.b);
            return r;
        }
        if (_myvar* f = lt ? FunctionFindFieldAccess(ctx, lt) : nullptr; f && !f->defined) {
            _myvalue copy;
            dupValue(ctx, lt, l.val, &copy);
            // The native expects the address of a text pointer, so the name is duplicated into a
            // local that outlives the stack item it came from.
            char* nm = my_strdup(mname);
            int r = memberNative(ctx, i, f, copy.b, &nm, 2, false, nullptr, 0);
            MyFree(nm);
            myvalue_delete(ctx, lt, copy.b);
            return r;
        }
        if (!lt || lt->kind != MYKIND_STRUCT) {
            myscript_message(ctx, "%s'%s' is not structure type", PREFIX, tname(lt));
            return 0;
        }
        intptr_t off = 0;
        _mymember* m = member_find(lt, mname, &off);
        if (!m) {
            myscript_message(ctx, "%s'%s' is not a member of '%s'", PREFIX, mname, tname(lt));
            return 0;
        }
        void* data;
        void* addr = nullptr;
        bool owned = l.owned;
        if (l.storage) {
            // Finds where the fields start. A struct over 12 bytes in a wide slot is reached
            // through the block pointer; a smaller one, or one nested in another object, lies
            // directly at storage.
            data = (lt->size > 12 && l.wide) ? ldp(l.storage) : l.storage;
        } else {
            // A plain value has no storage: a large struct is still behind its pointer, while a
            // small one lies in the stack item's own bytes, which are valid until that item is
            // replaced.
            data = lt->size > 12 ? ldp(l.val.b) : s[i - 1].value.b;
        }
        if (!data) return nullAccess(ctx);
        char* field = static_cast<char*>(data) + off;
        // A field gets an address only if its struct has storage. A field of a temporary becomes a
        // plain value, since the temporary goes away with its item.
        if (l.storage) addr = field;
        _myvalue cur, copy;
        _mytype* ft = m->type;
        if (addr && onlyAddressTaken(ctx, i, ft)) {
            // "&a.b": the address is all that is used, so the value is left empty instead of copied
            memset(&copy, 0, sizeof copy);
        } else {
            load_narrow(ft, field, &cur);
            dupValue(ctx, ft, cur, &copy);
        }
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, ft, copy, addr ? IK_LVALUE : IK_VALUE, addr);
        // setItem has cleared the flag; the field takes over the ownership of the object it
        // belongs to.
        ctx->stack[i - 1].owned = owned;
        return 1;
    }
    // "->"
    if (!resolve(ctx, i - 1, &l, true)) return 0;
    _mytype* lt = l.type;
    if (!mytype_is_ptr(lt)) {
        myscript_message(ctx, "%s%s...", PREFIX, "Syntax error");
        return 0;
    }
    _mytype* pt = mytype_base(lt);
    void* ptr = ldp(l.val.b);
    if (isCall && pt && pt->name) {
        _myvalue a{};
        stp(a.b, ptr);
        return methodCall(ctx, i, pt, lt, a);
    }
    // Through a pointer the native gets the object's own address, not a copy as with '.', so it
    // can change the object.
    if (_myvar* f = pt ? FunctionFindDot(ctx, mname, pt) : nullptr; f && !f->defined)
        return memberNative(ctx, i, f, ptr, nullptr, 1, false, nullptr, 0);
    if (_myvar* f = pt ? FunctionFindFieldAccess(ctx, pt) : nullptr; f && !f->defined) {
        char* nm = my_strdup(mname);
        int r = memberNative(ctx, i, f, ptr, &nm, 2, false, nullptr, 0);
        MyFree(nm);
        return r;
    }
    if (!pt || pt->kind != MYKIND_STRUCT) {
        myscript_message(ctx, "%s'%s' is not structure type", PREFIX, tname(lt));
        return 0;
    }
    intptr_t off = 0;
    _mymember* m = member_find(pt, mname, &off);
    if (!m) {
        myscript_message(ctx, "%s'%s' is not a member of '%s'", PREFIX, mname, tname(pt));
        return 0;
    }
    if (bad_address(ptr)) return nullAccess(ctx);
    // For a struct over 12 bytes the pointer leads to a slot that holds the block pointer, so two
    // addresses have to be checked. With 16 bytes the field is at *ptr + off, with 8 bytes at ptr
    // + off.
    void* data = pt->size > 12 ? ldp(ptr) : ptr;
    if (bad_address(data)) return nullAccess(ctx);
    char* field = static_cast<char*>(data) + off;
    // Read before the left item is replaced. A field reached through a named or stored pointer is
    // assignable; through a computed pointer value it is just a value.
    const bool lv = s[i - 1].kind == IK_NAME || s[i - 1].kind == IK_LVALUE;
    _myvalue cur, copy;
    load_narrow(m->type, field, &cur);
    dupValue(ctx, m->type, cur, &copy);
    _mytype* ft = m->type;
    dropOpAndRight(ctx, i);
    setItem(ctx, i - 1, ft, copy, lv ? IK_LVALUE : IK_VALUE, lv ? field : nullptr);
    return 1;
}

int indexOp(_myscript* ctx, int i)
{
    Opnd l;
    if (!resolve(ctx, i - 1, &l, true)) return 0;
    // Taken straight from the item's bytes without resolve, so the right item must already hold an
    // evaluated integer and not a name.
    const uint32_t index = ctx->stack[i + 1].value.u;
    _mytype* lt = l.type;
    // A pointer carries no element count, so the index is not range checked. It is read as signed:
    // 0xFFFFFFFF means -1, and with a 4-byte base type gives the address 4 bytes lower.
    if (mytype_is_ptr(lt)) {
        _mytype* bt = mytype_base(lt);
        uintptr_t base = ldw(l.val.b);
        if (bad_address(reinterpret_cast<void*>(base))) return nullAccess(ctx);
        // the index wraps like a 32-bit address offset
        uintptr_t addr = base + uintptr_t(intptr_t(int32_t(index)) * (bt ? bt->size : 0));
        _myvalue cur, copy;
        load_narrow(bt, reinterpret_cast<void*>(addr), &cur);
        dupValue(ctx, bt, cur, &copy);
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, bt, copy, IK_LVALUE, reinterpret_cast<void*>(addr));
        return 1;
    }
    if (lt && lt->kind == MYKIND_ARRAY) {
        int32_t idx = int32_t(index);
        // With 10 elements, 0 to 9 pass. The message prints the raw unsigned index, so -1 appears
        // as 4294967295.
        if (idx < 0 || idx >= lt->count) {
            myscript_message(ctx, "%sfailed to access %s [ %u ]", PREFIX, l.var ? l.var->name : "???", index);
            return 0;
        }
        char* block = static_cast<char*>(ldp(l.val.b));
        if (!block) return nullAccess(ctx);
        char* addr = block + intptr_t(idx) * (lt->base ? lt->base->size : 0);
        _myvalue cur, copy;
        load_narrow(lt->base, addr, &cur);
        dupValue(ctx, lt->base, cur, &copy);
        // An element of a variable, or of an object that owns its values, owns its value too, so
        // that assign deletes the old one before storing.
        bool owned = l.owned || l.var;
        _mytype* et = lt->base;
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, et, copy, IK_LVALUE, addr);
        ctx->stack[i - 1].owned = owned;
        return 1;
    }
    if (lt == MYTYPE_STRING) {
        _myvalue c{};
        const char* str = l.val.s;
        if (!str) {
            myscript_message(ctx, "%s%s", PREFIX, "NULL string access");
        } else {
            // The walk ends at the terminator, so an index past the end gives 0 instead of reading
            // beyond the text: index 10 in "abc" gives 0.
            size_t k = 0;
            while (k < index && str[k]) ++k;
            c.c = uint8_t(str[k]);
        }
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, MYTYPE_CHAR, c);
        return 1;
    }
    if (lt == MYTYPE_UNISTRING) {
        _myvalue c{};
        // an assignable unit lives in the stored text; a plain value's text goes with its item
        const uint16_t* str = l.storage ? static_cast<const uint16_t*>(ldp(l.storage)) : l.val.us;
        uint16_t* at = nullptr;
        if (!str) {
            myscript_message(ctx, "%s%s", PREFIX, "NULL string access");
        } else {
            size_t k = 0;
            while (k < index && str[k]) ++k;
            c.w = str[k];
            if (l.storage) at = const_cast<uint16_t*>(str + k);
        }
        dropOpAndRight(ctx, i);
        setItem(ctx, i - 1, MYTYPE_WORD, c, at ? IK_LVALUE : IK_VALUE, at);
        return 1;
    }
    // Other types are indexed through a registered native.
    _myvar* f = lt ? FunctionFindIndexAccess(ctx, lt) : nullptr;
    if (!f || f->defined) {
        myscript_message(ctx, "%s'%s' type is not array.", PREFIX, tname(lt));
        return 0;
    }
    _myvalue copy;
    dupValue(ctx, lt, l.val, &copy);
    uint32_t idxCopy = index;
    // This is the one call that keeps the native's setter, which is how a later assignment to the
    // element reaches it. The name and index passed along make a failed call end the operation.
    int r = memberNative(ctx, i, f, copy.b, &idxCopy, 2, true, tname(lt), index);
    myvalue_delete(ctx, lt, copy.b);
    return r;
}

} // namespace

// Applies the operator at i to the items at i-1 and i+1. The result lands at i-1, which shortens
// the stack by two; a method call is just rearranged and shortens it by one. After a return of 0
// the depth depends on the operator, so a caller can't assume that the operands are still there or
// already gone.
int do_binar(_myscript* ctx, int i)
{
    // A cast item has no operator code of its own. The code given here matches no case, so a cast
    // in binary position ends in the default branch.
    const int code = ctx->stack[i].kind == IK_CAST ? OP_CAST : ctx->stack[i].value.i;
    switch (code) {
        case OP_ASSIGN:
        case OP_ADDASSIGN:
        case OP_SUBASSIGN:
        case OP_MULASSIGN:
        case OP_DIVASSIGN:
            return assign(ctx, i, code);
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
            return arithmetic(ctx, i, code);
        case OP_EQ:
        case OP_NE:
        case OP_LT:
        case OP_LE:
        case OP_GT:
        case OP_GE:
        case OP_AND:
        case OP_OR:
        case OP_BITAND:
        case OP_BITOR:
            return comparison(ctx, i, code);
        case OP_MEMBER:
            return member(ctx, i, false);
        case OP_ARROW:
            return member(ctx, i, true);
        case OP_INDEX:
            return indexOp(ctx, i);
        default: {
            myscript_message(ctx, "%s%s.", PREFIX, "unsupported operation");
            // Although 0 is returned, the three items are replaced by an int 0, so the left
            // position still holds a valid value.
            _myvalue z{};
            dropOpAndRight(ctx, i);
            setItem(ctx, i - 1, MYTYPE_INT, z);
            return 0;
        }
    }
}
