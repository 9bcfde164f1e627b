// Function calls: finding the function that fits, calling natives and script
// functions, and putting the result on the operand stack.
#include "script_internal.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

_mytype* const* ScriptExtraTypes = nullptr;
int ScriptExtraCount = 0;

namespace {

using VoidP = void*;

template <size_t I>
using Arg = VoidP;

template <size_t... I>
int callFixed(void* fn, _scriptinfo* si, _myretval* rv, void** a, std::index_sequence<I...>)
{
    using F = int (*)(_scriptinfo*, _myretval*, Arg<I>...);
    return reinterpret_cast<F>(fn)(si, rv, a[I]...);
}

template <size_t... I>
int callVariadic(void* fn, _scriptinfo* si, _myretval* rv, void** a, int n, void** x, std::index_sequence<I...>)
{
    using F = int (*)(_scriptinfo*, _myretval*, Arg<I>..., int, void**);
    return reinterpret_cast<F>(fn)(si, rv, a[I]..., n, x);
}

template <size_t N>
int fixedN(void* fn, _scriptinfo* si, _myretval* rv, void** a)
{
    return callFixed(fn, si, rv, a, std::make_index_sequence<N>{});
}

template <size_t N>
int variadicN(void* fn, _scriptinfo* si, _myretval* rv, void** a, int n, void** x)
{
    return callVariadic(fn, si, rv, a, n, x, std::make_index_sequence<N>{});
}

using FixedCaller = int (*)(void*, _scriptinfo*, _myretval*, void**);
using VariadicCaller = int (*)(void*, _scriptinfo*, _myretval*, void**, int, void**);

template <size_t... I>
constexpr auto fixedTable(std::index_sequence<I...>)
{
    return std::array<FixedCaller, sizeof...(I)>{&fixedN<I>...};
}
template <size_t... I>
constexpr auto variadicTable(std::index_sequence<I...>)
{
    return std::array<VariadicCaller, sizeof...(I)>{&variadicN<I>...};
}

} // namespace

namespace {
const auto kFixed = fixedTable(std::make_index_sequence<17>{});
const auto kVariadic = variadicTable(std::make_index_sequence<17>{});

using MethodFn = int (*)(_scriptinfo*, _myretval*, int, void**);

struct Arg0 {
    _mytype* type;
    _myvalue* val;
};

_mytype* paramType(_mytype* ft, int k)
{
    _mymember* m = ft->members;
    while (m && k--) m = m->next;
    return m ? m->type : nullptr;
}

bool matches(_myscript* ctx, _myvar* v, const char* name, const std::vector<Arg0>& args, int first, bool global)
{
    if (!v->type || v->type->kind != MYKIND_FUNC || strcmp(v->name, name) != 0) return false;
    if (!ldp(v->value.b)) return false;
    if (global && strcmp(name, "Conversion") == 0) return false;
    const int argc = int(args.size()) - first;
    const bool varargs = v->type->flags & MYTYPE_FLAG_VARARGS;
    if (varargs ? v->type->count > argc : v->type->count != argc) return false;
    _mymember* m = v->type->members;
    for (int k = 0; k < v->type->count && m; ++k, m = m->next) {
        _mytype* at = args[size_t(first + k)].type;
        if (global ? !mytype_is_identical(ctx, m->type, at) : m->type != at) return false;
    }
    return true;
}

// The lists searched for a call, in order.
struct Lists {
    _myvar* lists[3];
    bool global[3];
};

} // namespace

int call_native(void* fn, _scriptinfo* si, _myretval* rv, int nfixed, void** args, int variadic, int nextra,
                void** extra, int method)
{
    if (method) return reinterpret_cast<MethodFn>(fn)(si, rv, nextra, extra);
    if (nfixed < 0 || nfixed > 16) return 0;
    if (variadic) return kVariadic[size_t(nfixed)](fn, si, rv, args, nextra, extra);
    return kFixed[size_t(nfixed)](fn, si, rv, args);
}

namespace {

// Calls one function; fills the 16-byte return storage. Returns 1 on success.
int invoke(_myscript* ctx, _myvar* v, const char* name, bool method, std::vector<Arg0>& args, _myvalue* ret,
           const char** retTypeName)
{
    _mytype* ft = v->type;
    const int first = method ? 1 : 0;
    const int nargs = int(args.size());
    if (v->defined) {
        if (ctx->callDepth >= MY_MAX_CALL_DEPTH) {
            myscript_message(ctx, "%s%s", PREFIX, "nesting level is too much");
            return 0;
        }
        if (!script_step(ctx)) return 0;
        const int savedGlobal = ctx->declGlobal;
        _myvar* savedLocals = ctx->funcVars;
        ctx->declGlobal = 0;
        ctx->funcVars = nullptr;
        ++ctx->callDepth;
        if (method) {
            if (_myvar* t = variable_new(ctx, "this", args[0].type))
                value_set(ctx, t->value.b, args[0].type, args[0].val->b, args[0].type);
        }
        _mymember* m = ft->members;
        for (int k = 0; k < ft->count && m; ++k, m = m->next) {
            _myvar* pv = variable_new(ctx, m->name ? m->name : "", m->type);
            if (pv && first + k < nargs) {
                _myvalue tmp{};
                if (value_set(ctx, tmp.b, m->type, args[size_t(first + k)].val->b, args[size_t(first + k)].type)) {
                    myvalue_delete(ctx, m->type, pv->value.b);
                    memcpy(pv->value.b, &tmp, sizeof tmp);
                }
            }
        }
        const int height = ctx->count;
        char* body = static_cast<char*>(ldp(v->value.b));
        int line = ld32(v->value.b + 8);
        int* savedLine = ctx->curLine;
        char* r = do_block(body, ctx, &line, 0, 1, 0);
        ctx->curLine = savedLine;
        --ctx->callDepth;
        int ok = r != nullptr;
        if (!ok)
            myscript_message(ctx, "%s Error during %s function execution (line %d)", PREFIX, name,
                             savedLine ? *savedLine : 0);
        if (ctx->returnFlag && ctx->count > height) {
            _mystackitem& top = ctx->stack[ctx->count - 1];
            if (ft->base) {
                value_set(ctx, ret->b, ft->base, top.value.b, top.type);
            } else if (top.type) {
                value_set(ctx, ret->b, top.type, top.value.b, top.type);
                *retTypeName = top.type->name;
            }
        }
        ctx->breakFlag = 0;
        ctx->returnFlag = 0;
        myvar_free_list(ctx, &ctx->funcVars);
        stack_truncate(ctx, height);
        ctx->funcVars = savedLocals;
        ctx->declGlobal = savedGlobal;
        return ok;
    }

    // native
    if (!method && ft->count > 16) {
        myscript_message(ctx, "%stoo many parameters (%d) in function call", PREFIX, nargs);
        return 0;
    }
    // room on the stack for the usual counts; a method may take more arguments
    enum { kInPlace = 17 };
    _myvalue copiesHere[kInPlace] = {};
    _mytype* typesHere[kInPlace] = {};
    void* ptrsHere[kInPlace] = {};
    std::vector<_myvalue> copiesMore;
    std::vector<_mytype*> typesMore;
    std::vector<void*> ptrsMore;
    _myvalue* copies = copiesHere;
    _mytype** types = typesHere;
    void** ptrs = ptrsHere;
    if (nargs + 1 > kInPlace) {
        copiesMore.resize(size_t(nargs) + 1);
        typesMore.assign(size_t(nargs) + 1, nullptr);
        ptrsMore.assign(size_t(nargs) + 1, nullptr);
        copies = copiesMore.data();
        types = typesMore.data();
        ptrs = ptrsMore.data();
    }
    for (int k = 0; k < nargs; ++k) {
        _mytype* pt = nullptr;
        if (k >= first && k - first < ft->count) pt = paramType(ft, k - first);
        _mytype* t = pt ? pt : args[size_t(k)].type;
        types[size_t(k)] = t;
        memset(&copies[size_t(k)], 0, sizeof(_myvalue));
        value_set(ctx, copies[size_t(k)].b, t, args[size_t(k)].val->b, args[size_t(k)].type);
        ptrs[size_t(k)] = copies[size_t(k)].b;
    }
    _myretval rv{};
    rv.value = ret;
    unsigned char scratch[256] = {};
    rv.setterData = scratch;
    void* fn = ldp(v->value.b);
    int r;
    if (method) {
        r = call_native(fn, ctx->si, &rv, 0, nullptr, 0, nargs, ptrs, 1);
    } else {
        const int nfixed = int(ft->count);
        const bool varargs = ft->flags & MYTYPE_FLAG_VARARGS;
        _mytype* const* savedTypes = ScriptExtraTypes;
        const int savedCount = ScriptExtraCount;
        ScriptExtraTypes = types + nfixed;
        ScriptExtraCount = nargs - nfixed;
        r = call_native(fn, ctx->si, &rv, nfixed, ptrs, varargs ? 1 : 0, nargs - nfixed, ptrs + nfixed,
                        0);
        ScriptExtraTypes = savedTypes;
        ScriptExtraCount = savedCount;
    }
    *retTypeName = rv.typeName;
    for (int k = 0; k < nargs; ++k) myvalue_delete(ctx, types[size_t(k)], copies[size_t(k)].b);
    return r == 1 ? 1 : 0;
}

} // namespace

int do_funcall(_myscript* ctx, int index, int multicall)
{
    const char* name = static_cast<const char*>(ldp(ctx->stack[index].value.b));
    int nargs = int(ctx->stack[index + 1].setterData);
    if (nargs > ctx->count - index - 2) nargs = ctx->count - index - 2;
    if (nargs < 0) nargs = 0;
    const bool method = strstr(name, "::") != nullptr;
    std::string fname(name);

    // the argument values as they stand (names that stayed names count as texts)
    std::vector<Arg0> args;
    args.reserve(size_t(nargs));
    for (int k = 0; k < nargs; ++k) {
        _mystackitem& it = ctx->stack[index + 2 + k];
        args.push_back({it.type, &it.value});
    }
    const int first = method ? 1 : 0;
    if (method && nargs < 1) return 0;

    Lists L{{ctx->scriptVars, ctx->env ? ctx->env->vars : nullptr, GlobalVars}, {false, false, true}};
    _myvalue ret{};
    const char* retTypeName = nullptr;
    _myvar* called = nullptr;
    int ok = 0;
    bool any = false;
    // Globals of the name alone, for a call that takes one function; a multicall walks the list,
    // which its calls may change.
    std::vector<_myvar*> globals;
    if (!multicall) {
        std::lock_guard<std::recursive_mutex> hold(ScriptCS);
        if (const std::vector<_myvar*>* named = ScriptGlobalVarsNamed(fname.c_str())) globals = *named;
    }
    for (int li = 0; li < 3; ++li) {
        const bool byName = li == 2 && !multicall;
        size_t at = 0;
        for (_myvar* v = byName ? nullptr : L.lists[li];; v = v->next) {
            if (byName) {
                if (at == globals.size()) break;
                v = globals[at++];
            } else if (!v) {
                break;
            }
            if (!matches(ctx, v, fname.c_str(), args, first, L.global[li])) continue;
            if (any && multicall) {
                myvalue_delete(ctx, called->type->base, ret.b);
                memset(&ret, 0, sizeof ret);
            }
            any = true;
            called = v;
            retTypeName = nullptr;
            // the stack may move while a script function runs: refresh the argument slots
            for (int k = 0; k < nargs; ++k) {
                _mystackitem& it = ctx->stack[index + 2 + k];
                args[size_t(k)] = {it.type, &it.value};
            }
            ok = invoke(ctx, v, fname.c_str(), method, args, &ret, &retTypeName);
            if (!multicall) break;
        }
        if (called && !multicall) break;
    }
    if (!any && !multicall) myscript_message(ctx, "%s%s '%s'.", PREFIX, "unknown function", fname.c_str());

    for (int k = nargs - 1; k >= 0; --k) stack_remove_n(ctx, index + 2 + k);
    if (!ok) memset(&ret, 0, sizeof ret);
    _mytype* rt;
    if (!called || multicall) {
        rt = MYTYPE_INT;
        if (called && multicall && called->type->base && called->type->base != MYTYPE_INT) {
            _myvalue low{};
            memcpy(low.b, ret.b, 4);
            myvalue_delete(ctx, called->type->base, ret.b);
            ret = low;
        }
    } else {
        rt = called->type->base;
        if (!rt) {
            rt = retTypeName ? find_mytype_byname(ctx, retTypeName) : nullptr;
            if (!rt) {
                myscript_message(ctx, "%sFunction %s returned unknown type value (line %d)", PREFIX, fname.c_str(),
                                 ctx->curLine ? *ctx->curLine : 0);
                return 0;
            }
        }
    }
    // a text the native made is the run's now
    if (rt == MYTYPE_STRING || rt == MYTYPE_UNISTRING) script_memory_adopt(ret.p);
    // the call marker becomes the result, and the name goes
    _mystackitem& mk = ctx->stack[index + 1];
    memset(&mk, 0, sizeof mk);
    mk.type = rt;
    mk.kind = IK_VALUE;
    mk.value = ret;
    stack_remove_n(ctx, index);
    return 1;
}
