// Value slots: conversion, compound arithmetic, release, the operand stack and
// the variable records.
#include "script_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

bool isStd(const _mytype* t)
{
    return t == MYTYPE_INT || t == MYTYPE_UNSIGNED || t == MYTYPE_WORD || t == MYTYPE_CHAR || t == MYTYPE_FLOAT ||
           t == MYTYPE_DOUBLE || t == MYTYPE_STRING || t == MYTYPE_UNISTRING;
}

size_t slotBytes(const _mytype* t, bool narrow)
{
    if (!narrow) return sizeof(_myvalue);
    if (!t) return 0;
    if (t->kind == MYKIND_STRUCT && t->size > 12) return t->size;
    return t->size > 16 ? 16 : size_t(t->size);
}

// Numbers read from a source slot.
double srcDouble(const void* s, _mytype* t)
{
    if (t == MYTYPE_FLOAT) return ldf(s);
    return ldd(s);
}

// Truncation toward zero after moving 0.000001 away from zero; out of range -> INT_MIN.
int32_t nudge32(double x)
{
    double y = std::trunc(x >= 0 ? x + 0.000001 : x - 0.000001);
    if (!(y >= -2147483648.0 && y <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(y);
}

int64_t nudge64(double x)
{
    double y = std::trunc(x >= 0 ? x + 0.000001 : x - 0.000001);
    if (!(y >= -9223372036854775808.0 && y < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(y);
}

int32_t trunc32(double x)
{
    double y = std::trunc(x);
    if (!(y >= -2147483648.0 && y <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(y);
}

void clearDst(void* dst, _mytype* t, bool narrow) { memset(dst, 0, slotBytes(t, narrow)); }

// Address word of an unsigned or pointer-like source.
uintptr_t srcAddr(const void* s, _mytype* t, bool narrow)
{
    if (t == MYTYPE_UNSIGNED && narrow) return ldu32(s);
    if (t == MYTYPE_UNSIGNED || t == MYTYPE_STRING || t == MYTYPE_UNISTRING ||
        (t && (t->kind == MYKIND_PTR || t->kind == MYKIND_FUNC || t->kind == MYKIND_ARRAY)))
        return ldw(s);
    return ldu32(s);
}

bool isPtrTo(const _mytype* t, const _mytype* base) { return t && t->kind == MYKIND_PTR && t->base == base; }

int callConversion(_myscript* ctx, _myvar* fn, void* dst, _mytype* dtype, const void* src, _mytype* stype,
                   bool dstNarrow, int* handled)
{
    *handled = 1;
    _myvalue tmp;
    memcpy(&tmp, src, slotBytes(stype, true) > 16 ? 16 : slotBytes(stype, true));
    auto f = reinterpret_cast<MyConversionFn>(ldp(fn->value.b));
    if (f(ctx->si, dst, &tmp) == 1) return 1;
    myscript_message(ctx, "%s Error during %s function execution", PREFIX, fn->name);
    myscript_message(ctx, "%s failed to convert value from %s to %s.", PREFIX, tname(stype), tname(dtype));
    clearDst(dst, dtype, dstNarrow);
    return 0;
}

int noRule(_myscript* ctx, void* dst, _mytype* dtype, _mytype* stype, bool dstNarrow)
{
    myscript_message(ctx, "%s don't know how to convert value from %s to %s.", PREFIX, tname(stype), tname(dtype));
    clearDst(dst, dtype, dstNarrow);
    return 0;
}

int textFail(_myscript* ctx, void* dst)
{
    myscript_message(ctx, "%s %s.", PREFIX, "Memory allocation error");
    stp(dst, nullptr);
    return 0;
}

} // namespace

// Memory budget of a run: texts and array or structure blocks the run makes, less
// those it releases. Blocks of a host allocator ("Malloc" hook) are not measured.
size_t ScriptMemoryBudget = size_t(256) << 20;
static int memoryDepth = 0;
static int64_t memoryUsed = 0;
static bool memoryExceeded = false;

static bool textsMeasured() { return memoryDepth > 0 && !MyMallocProc && !MyFreeProc; }

static bool charge(void* block)
{
    memoryUsed += int64_t(malloc_usable_size(block));
    if (ScriptMemoryBudget == 0 || memoryUsed <= int64_t(ScriptMemoryBudget)) return true;
    memoryExceeded = true;
    return false;
}

static void credit(void* block)
{
    if (block) memoryUsed -= int64_t(malloc_usable_size(block));
}

MemoryRun::MemoryRun()
{
    if (memoryDepth++ == 0) {
        memoryUsed = 0;
        memoryExceeded = false;
    }
}

MemoryRun::~MemoryRun() { --memoryDepth; }

bool MemoryRun::takeExceeded()
{
    bool e = memoryExceeded;
    memoryExceeded = false;
    return e;
}

void script_memory_adopt(void* text)
{
    if (text && textsMeasured()) charge(text);
}

void* my_block_alloc(size_t size)
{
    void* b = calloc(1, size ? size : 1);
    if (b && memoryDepth > 0 && !charge(b)) {
        credit(b);
        free(b);
        return nullptr;
    }
    return b;
}

void my_block_free(void* block)
{
    if (memoryDepth > 0) credit(block);
    free(block);
}

void* MyMalloc(size_t size)
{
    if (MyMallocProc) return MyMallocProc(size);
    void* b = malloc(size);
    if (b && textsMeasured() && !charge(b)) {
        credit(b);
        free(b);
        return nullptr;
    }
    return b;
}

void MyFree(void* block)
{
    if (MyFreeProc) {
        MyFreeProc(block);
        return;
    }
    if (textsMeasured()) credit(block);
    free(block);
}

void* my_malloc_unmeasured(size_t size) { return MyMallocProc ? MyMallocProc(size) : malloc(size); }

void my_free_unmeasured(void* block)
{
    if (MyFreeProc)
        MyFreeProc(block);
    else
        free(block);
}

char* my_strdup(const char* s)
{
    if (!s) return nullptr;
    size_t n = strlen(s);
    char* d = static_cast<char*>(MyMalloc(n + 1));
    if (d) memcpy(d, s, n + 1);
    return d;
}

uint16_t* my_wcsdup(const uint16_t* s)
{
    if (!s) return nullptr;
    size_t n = myscript_wcslen(s);
    uint16_t* d = static_cast<uint16_t*>(MyMalloc((n + 1) * 2));
    if (d) memcpy(d, s, (n + 1) * 2);
    return d;
}

char* my_asprintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    char* d = n >= 0 ? static_cast<char*>(MyMalloc(size_t(n) + 1)) : nullptr;
    if (d) vsnprintf(d, size_t(n) + 1, format, ap2);
    va_end(ap2);
    return d;
}

char* my_concat(const char* a, const char* b)
{
    if (!a) a = "";
    if (!b) b = "";
    size_t na = strlen(a), nb = strlen(b);
    char* d = static_cast<char*>(MyMalloc(na + nb + 1));
    if (!d) return nullptr;
    memcpy(d, a, na);
    memcpy(d + na, b, nb + 1);
    return d;
}

void* struct_data(_mytype* st, void* slot, bool narrow)
{
    if (narrow || st->size <= 12) return slot;
    return ldp(slot);
}

void load_narrow(_mytype* type, const void* addr, _myvalue* out)
{
    memset(out, 0, sizeof *out);
    if (!type || !addr) return;
    if (type->kind == MYKIND_STRUCT && type->size > 12) {
        // a larger structure at an address is inline data; the slot refers to it
        stp(out->b, addr);
        return;
    }
    size_t n = type->size > 16 ? 16 : size_t(type->size);
    if (type->kind == MYKIND_ARRAY) {
        stp(out->b, addr);
        return;
    }
    memcpy(out->b, addr, n);
}

void store_narrow(_mytype* type, void* addr, const _myvalue* in)
{
    if (!type || !addr) return;
    if (type->kind == MYKIND_ARRAY) return;
    if (type->kind == MYKIND_STRUCT && type->size > 12) {
        void* block = ldp(in->b);
        if (block && block != addr) memcpy(addr, block, size_t(type->size));
        return;
    }
    size_t n = type->size > 16 ? 16 : size_t(type->size);
    memcpy(addr, in->b, n);
}

int value_set(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype)
{
    return value_set_n(ctx, dst, dtype, src, stype, 0);
}

int value_set_n(_myscript* ctx, void* dst, _mytype* dtype, const void* src, _mytype* stype, int flags)
{
    const bool sn = flags & VS_SRC_NARROW;
    const bool dn = flags & VS_DST_NARROW;
    int handled = 0;
    auto conv = [&]() -> _myvar* { return FunctionFindConversion(ctx, dtype, stype); };
    const intptr_t ssize = stype ? stype->size : 0;

    if (!dtype || !stype) return noRule(ctx, dst, dtype, stype, dn);

    if (dtype == MYTYPE_INT || dtype == MYTYPE_UNSIGNED) {
        const bool u = dtype == MYTYPE_UNSIGNED;
        uint32_t v;
        uintptr_t wide = 0;
        if (stype == MYTYPE_INT)
            v = ldu32(src);
        else if (stype == MYTYPE_UNSIGNED) {
            wide = srcAddr(src, stype, sn);
            v = uint32_t(wide);
        } else if (stype == MYTYPE_WORD)
            v = ld16(src);
        else if (stype == MYTYPE_CHAR)
            v = *static_cast<const uint8_t*>(src);
        else if (stype == MYTYPE_FLOAT || stype == MYTYPE_DOUBLE) {
            double x = srcDouble(src, stype);
            v = u ? uint32_t(uint64_t(nudge64(x))) : uint32_t(nudge32(x));
        } else if (stype == MYTYPE_STRING || stype == MYTYPE_UNISTRING || stype->kind == MYKIND_PTR) {
            wide = ldw(src);
            v = uint32_t(wide);
        } else if (_myvar* f = conv()) {
            return callConversion(ctx, f, dst, dtype, src, stype, dn, &handled);
        } else if (ssize >= 1 && ssize <= 4) {
            clearDst(dst, dtype, dn);
            memcpy(dst, src, size_t(ssize));
            return 1;
        } else {
            return noRule(ctx, dst, dtype, stype, dn);
        }
        clearDst(dst, dtype, dn);
        if (u && !dn && wide)
            stw(dst, wide); // an address keeps its full width in a slot
        else
            st32(dst, v);
        return 1;
    }

    if (dtype == MYTYPE_FLOAT || dtype == MYTYPE_DOUBLE) {
        const bool d = dtype == MYTYPE_DOUBLE;
        double x;
        if (stype == MYTYPE_INT)
            x = ld32(src);
        else if (stype == MYTYPE_UNSIGNED)
            x = ldu32(src);
        else if (stype == MYTYPE_WORD)
            x = int16_t(ld16(src));
        else if (stype == MYTYPE_CHAR)
            x = *static_cast<const uint8_t*>(src);
        else if (stype == MYTYPE_FLOAT)
            x = ldf(src);
        else if (stype == MYTYPE_DOUBLE)
            x = ldd(src);
        else if (_myvar* f = conv()) {
            return callConversion(ctx, f, dst, dtype, src, stype, dn, &handled);
        } else if (!d && ssize >= 1 && ssize <= 4) {
            clearDst(dst, dtype, dn);
            memcpy(dst, src, size_t(ssize));
            return 1;
        } else {
            return noRule(ctx, dst, dtype, stype, dn);
        }
        clearDst(dst, dtype, dn);
        if (d)
            std_(dst, x);
        else if (stype == MYTYPE_INT)
            stf(dst, float(ld32(src)));
        else if (stype == MYTYPE_UNSIGNED)
            stf(dst, float(ldu32(src)));
        else
            stf(dst, float(x));
        return 1;
    }

    if (dtype == MYTYPE_CHAR || dtype == MYTYPE_WORD) {
        const bool w = dtype == MYTYPE_WORD;
        uint32_t v;
        if (stype == MYTYPE_INT || stype == MYTYPE_UNSIGNED)
            v = ldu32(src);
        else if (stype == MYTYPE_WORD)
            v = ld16(src);
        else if (stype == MYTYPE_CHAR) {
            uint8_t c = *static_cast<const uint8_t*>(src);
            v = w ? uint32_t(int32_t(int8_t(c))) : c;
        } else if (stype == MYTYPE_FLOAT || stype == MYTYPE_DOUBLE) {
            double x = srcDouble(src, stype);
            v = w ? uint32_t(nudge32(x)) : uint32_t(uint16_t(trunc32(x)));
        } else if (!w && stype == MYTYPE_STRING) {
            const char* s = static_cast<const char*>(ldp(src));
            v = s ? uint8_t(*s) : 0;
        } else if (w && stype == MYTYPE_UNISTRING) {
            const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
            v = s ? *s : 0;
        } else if (_myvar* f = conv()) {
            return callConversion(ctx, f, dst, dtype, src, stype, dn, &handled);
        } else if (ssize == 1 || (w && ssize == 2)) {
            clearDst(dst, dtype, dn);
            memcpy(dst, src, size_t(ssize));
            return 1;
        } else {
            return noRule(ctx, dst, dtype, stype, dn);
        }
        clearDst(dst, dtype, dn);
        if (w)
            st16(dst, uint16_t(v));
        else
            *static_cast<uint8_t*>(dst) = uint8_t(v);
        return 1;
    }

    if (dtype == MYTYPE_STRING) {
        char* out = nullptr;
        if (stype == MYTYPE_STRING) {
            const char* s = static_cast<const char*>(ldp(src));
            if (s && !(out = my_strdup(s))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_INT) {
            if (!(out = my_asprintf("%d", ld32(src)))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_WORD) {
            if (!(out = my_asprintf("%d", int(int16_t(ld16(src)))))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_CHAR) {
            if (!(out = my_asprintf("%d", int(*static_cast<const uint8_t*>(src))))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_FLOAT || stype == MYTYPE_DOUBLE) {
            if (!(out = my_asprintf("%f", srcDouble(src, stype)))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_UNSIGNED) {
            clearDst(dst, dtype, dn);
            if (srcAddr(src, stype, sn) == 0) return 1;
            // a number is no text: reported and refused
            myscript_message(ctx, "%s don't know how to convert value from %s to %s.", PREFIX, "unsigned", "string");
            return 0;
        } else if (_myvar* f = conv()) {
            return callConversion(ctx, f, dst, dtype, src, stype, dn, &handled);
        } else if (isPtrTo(stype, MYTYPE_CHAR)) {
            const char* s = static_cast<const char*>(ldp(src));
            if (s && !(out = my_strdup(s))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_UNISTRING) {
            const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
            if (s) {
                size_t n = myscript_wcslen(s);
                out = static_cast<char*>(MyMalloc(n + 1));
                if (!out) return textFail(ctx, dst);
                for (size_t i = 0; i <= n; ++i) out[i] = char(s[i] & 0xFF);
            }
        } else {
            return noRule(ctx, dst, dtype, stype, dn);
        }
        clearDst(dst, dtype, dn);
        stp(dst, out);
        return 1;
    }

    if (dtype == MYTYPE_UNISTRING) {
        uint16_t* out = nullptr;
        if (stype == MYTYPE_UNISTRING) {
            const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
            if (s && !(out = my_wcsdup(s))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_UNSIGNED) {
            clearDst(dst, dtype, dn);
            if (srcAddr(src, stype, sn) == 0) return 1;
            myscript_message(ctx, "%s don't know how to convert value from %s to %s.", PREFIX, "unsigned", "unistring");
            return 0;
        } else if (_myvar* f = conv()) {
            return callConversion(ctx, f, dst, dtype, src, stype, dn, &handled);
        } else if (isPtrTo(stype, MYTYPE_WORD)) {
            const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
            if (s && !(out = my_wcsdup(s))) return textFail(ctx, dst);
        } else if (stype == MYTYPE_STRING) {
            const char* s = static_cast<const char*>(ldp(src));
            if (s) {
                size_t n = strlen(s);
                out = static_cast<uint16_t*>(MyMalloc((n + 1) * 2));
                if (!out) return textFail(ctx, dst);
                for (size_t i = 0; i <= n; ++i) out[i] = uint8_t(s[i]);
            }
        } else {
            return noRule(ctx, dst, dtype, stype, dn);
        }
        clearDst(dst, dtype, dn);
        stp(dst, out);
        return 1;
    }

    if (_myvar* f = conv()) return callConversion(ctx, f, dst, dtype, src, stype, dn, &handled);

    if (dtype->kind == MYKIND_PTR || dtype->kind == MYKIND_FUNC) {
        uintptr_t a;
        if (stype->kind == MYKIND_PTR || stype == dtype)
            a = ldw(src);
        else if (stype == MYTYPE_UNSIGNED)
            a = srcAddr(src, stype, sn);
        else if (stype->kind == MYKIND_ARRAY && stype->base == dtype->base)
            a = sn ? reinterpret_cast<uintptr_t>(src) : ldw(src);
        else
            return noRule(ctx, dst, dtype, stype, dn);
        clearDst(dst, dtype, dn);
        stw(dst, a);
        return 1;
    }

    if (dtype->kind == MYKIND_STRUCT && stype == dtype) {
        void* ddata;
        if (!dn && dtype->size > 12) {
            ddata = ldp(dst);
            if (!ddata) {
                ddata = my_block_alloc(size_t(dtype->size));
                if (!ddata) {
                    myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
                    return 0;
                }
                memset(dst, 0, sizeof(_myvalue));
                stp(dst, ddata);
            }
        } else {
            ddata = dst;
        }
        const void* sdata = sn || dtype->size <= 12 ? src : ldp(src);
        if (!sdata) return 1;
        if (ddata == sdata) return 1;
        intptr_t off = 0;
        int ok = 1;
        for (_mymember* m = dtype->members; m; m = m->next) {
            if (!m->type) continue;
            if (!value_set_n(ctx, static_cast<char*>(ddata) + off, m->type, static_cast<const char*>(sdata) + off,
                             m->type, VS_SRC_NARROW | VS_DST_NARROW))
                ok = 0;
            off += m->type->size;
        }
        return ok;
    }
    return noRule(ctx, dst, dtype, stype, dn);
}

int value_compound(_myscript* ctx, int op, void* dst, _mytype* dtype, const void* src, _mytype* stype)
{
    _myvalue t;
    memset(&t, 0, sizeof t);
    auto conv = [&](_mytype* to) {
        memset(&t, 0, sizeof t);
        _myvalue s;
        memset(&s, 0, sizeof s);
        memcpy(&s, src, sizeof s);
        if (!value_set(ctx, &t, to, &s, stype)) {
            myvalue_delete(ctx, to, &t);
            memset(&t, 0, sizeof t);
        }
    };
    if (!dtype) {
        myscript_message(ctx, "%s%s", PREFIX, "illegal assignment");
        return 0;
    }
    if (dtype == MYTYPE_DOUBLE || dtype == MYTYPE_FLOAT) {
        conv(dtype);
        if (dtype == MYTYPE_DOUBLE) {
            double a = ldd(dst), b = t.d;
            double r = op == OP_ADD ? a + b : op == OP_SUB ? a - b : op == OP_MUL ? a * b : a / b;
            std_(dst, r);
        } else {
            float a = ldf(dst), b = t.f;
            float r = op == OP_ADD ? a + b : op == OP_SUB ? a - b : op == OP_MUL ? a * b : a / b;
            stf(dst, r);
        }
        return 1;
    }
    if (dtype == MYTYPE_INT || dtype == MYTYPE_UNSIGNED || dtype == MYTYPE_WORD || dtype == MYTYPE_CHAR) {
        const bool narrowInt = dtype == MYTYPE_WORD || dtype == MYTYPE_CHAR;
        conv(narrowInt ? MYTYPE_INT : dtype);
        uint32_t b = t.u;
        uint32_t a = dtype == MYTYPE_WORD ? ld16(dst) : dtype == MYTYPE_CHAR ? *static_cast<uint8_t*>(dst) : ldu32(dst);
        uint32_t r;
        switch (op) {
            case OP_ADD:
                r = a + b;
                break;
            case OP_SUB:
                r = a - b;
                break;
            case OP_MUL:
                r = a * b;
                break;
            default:
                if (dtype == MYTYPE_UNSIGNED || dtype == MYTYPE_CHAR) {
                    r = b ? a / b : 0;
                } else {
                    int32_t sa = dtype == MYTYPE_WORD ? int32_t(int16_t(a)) : int32_t(a);
                    int32_t sb = int32_t(b);
                    if (sb == 0)
                        r = 0;
                    else if (sa == INT32_MIN && sb == -1)
                        r = uint32_t(INT32_MIN);
                    else
                        r = uint32_t(sa / sb);
                }
        }
        if (dtype == MYTYPE_WORD)
            st16(dst, uint16_t(r));
        else if (dtype == MYTYPE_CHAR)
            *static_cast<uint8_t*>(dst) = uint8_t(r);
        else
            st32(dst, r);
        return 1;
    }
    if (dtype->kind == MYKIND_PTR && (op == OP_ADD || op == OP_SUB)) {
        if (stype == MYTYPE_INT || stype == MYTYPE_UNSIGNED) {
            int64_t n = stype == MYTYPE_INT ? int64_t(ld32(src)) : int64_t(ldu32(src));
            uintptr_t step = uintptr_t(n) * uintptr_t(dtype->base ? dtype->base->size : 0);
            uintptr_t a = ldw(dst);
            stw(dst, op == OP_ADD ? a + step : a - step);
        } else {
            myscript_message(ctx, "%s%s", PREFIX, "illegal operand for pointer arithmetics");
        }
        return 1;
    }
    if (dtype == MYTYPE_STRING && op == OP_ADD) {
        const char* d = static_cast<const char*>(ldp(dst));
        char* add = nullptr;
        bool haveAdd = true;
        if (stype == MYTYPE_STRING) {
            const char* s = static_cast<const char*>(ldp(src));
            if (!s) return 1;
            add = my_strdup(s);
        } else if (stype == MYTYPE_UNISTRING) {
            const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
            if (!s) return 1;
            size_t n = myscript_wcslen(s);
            add = static_cast<char*>(MyMalloc(n + 1));
            if (add)
                for (size_t i = 0; i <= n; ++i) add[i] = char(s[i] & 0xFF);
        } else if (stype == MYTYPE_INT)
            add = my_asprintf("%d", ld32(src));
        else if (stype == MYTYPE_WORD)
            add = my_asprintf("%u", unsigned(ld16(src)));
        else if (stype == MYTYPE_UNSIGNED)
            add = my_asprintf("%s0x%X", "", ldu32(src));
        else if (stype == MYTYPE_CHAR)
            add = my_asprintf("%u", unsigned(int32_t(int8_t(*static_cast<const uint8_t*>(src)))));
        else if (stype == MYTYPE_FLOAT || stype == MYTYPE_DOUBLE)
            add = my_asprintf("%f", srcDouble(src, stype));
        else {
            haveAdd = false;
            myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(stype), tname(dtype));
            return 1;
        }
        if (haveAdd && !add) {
            myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
            return 0;
        }
        char* r = my_concat(d, add);
        MyFree(add);
        if (!r) {
            myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
            return 0;
        }
        MyFree(const_cast<char*>(d));
        stp(dst, r);
        return 1;
    }
    if (dtype == MYTYPE_UNISTRING && op == OP_ADD) {
        if (stype != MYTYPE_UNISTRING) {
            myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(stype), tname(dtype));
            return 1;
        }
        const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
        if (!s) return 1;
        const uint16_t* d = static_cast<const uint16_t*>(ldp(dst));
        size_t nd = d ? myscript_wcslen(d) : 0, ns = myscript_wcslen(s);
        uint16_t* r = static_cast<uint16_t*>(MyMalloc((nd + ns + 1) * 2));
        if (!r) {
            myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
            return 0;
        }
        if (d) memcpy(r, d, nd * 2);
        memcpy(r + nd, s, (ns + 1) * 2);
        MyFree(const_cast<uint16_t*>(d));
        stp(dst, r);
        return 1;
    }
    myscript_message(ctx, "%s%s", PREFIX, "illegal assignment");
    return 0;
}

int value_add(_myscript* c, void* d, _mytype* dt, const void* s, _mytype* st)
{
    return value_compound(c, OP_ADD, d, dt, s, st);
}
int value_sub(_myscript* c, void* d, _mytype* dt, const void* s, _mytype* st)
{
    return value_compound(c, OP_SUB, d, dt, s, st);
}
int value_mul(_myscript* c, void* d, _mytype* dt, const void* s, _mytype* st)
{
    return value_compound(c, OP_MUL, d, dt, s, st);
}
int value_div(_myscript* c, void* d, _mytype* dt, const void* s, _mytype* st)
{
    return value_compound(c, OP_DIV, d, dt, s, st);
}

void myvalue_delete(_myscript* ctx, _mytype* type, void* slot) { myvalue_delete_n(ctx, type, slot, false); }

void myvalue_delete_n(_myscript* ctx, _mytype* type, void* slot, bool narrow)
{
    if (!type || !slot) return;
    if (type == MYTYPE_STRING || type == MYTYPE_UNISTRING) {
        void* p = ldp(slot);
        if (p) MyFree(p);
        stp(slot, nullptr);
        return;
    }
    if (!isStd(type) && type->kind != MYKIND_STRUCT && type->kind != MYKIND_ARRAY) {
        if (_myvar* f = FunctionFindDeleteValue(ctx, type)) {
            _scriptinfo* si = ctx ? ctx->si : nullptr;
            reinterpret_cast<MyDeleteValueFn>(ldp(f->value.b))(si, slot);
            return;
        }
    }
    if (type->kind == MYKIND_ARRAY) {
        if (!narrow) {
            // texts stored in the elements belong to the array
            char* block = static_cast<char*>(ldp(slot));
            _mytype* e = type->base;
            if (block && (e == MYTYPE_STRING || e == MYTYPE_UNISTRING))
                for (intptr_t k = 0; k < type->count; ++k) myvalue_delete_n(ctx, e, block + k * e->size, true);
            my_block_free(block);
            stp(slot, nullptr);
        }
        return;
    }
    if (type->kind == MYKIND_STRUCT) {
        if (_myvar* f = FunctionFindDeleteValue(ctx, type)) {
            reinterpret_cast<MyDeleteValueFn>(ldp(f->value.b))(ctx ? ctx->si : nullptr, slot);
            return;
        }
        void* data = struct_data(type, slot, narrow);
        if (data) {
            intptr_t off = 0;
            for (_mymember* m = type->members; m; m = m->next) {
                if (!m->type) continue;
                if (m->type->kind != MYKIND_STRUCT)
                    myvalue_delete_n(ctx, m->type, static_cast<char*>(data) + off, true);
                off += m->type->size;
            }
        }
        if (!narrow && type->size > 12) {
            my_block_free(data);
            stp(slot, nullptr);
        } else if (!narrow) {
            st32(slot, 0);
        }
        return;
    }
    if (!narrow) st32(slot, 0);
}

int stack_reserve(_myscript* ctx, int items)
{
    if (items <= ctx->capacity) return 1;
    // grows by half at least, so a long expression copies its items a few times only
    int cap = ctx->capacity + std::max(256, ctx->capacity / 2);
    if (cap < items) cap = items;
    auto* a = static_cast<_mystackitem*>(realloc(ctx->stack, sizeof(_mystackitem) * size_t(cap)));
    if (!a) {
        myscript_message(ctx, "%s", "Memory allocation error");
        return 0;
    }
    ctx->stack = a;
    ctx->capacity = cap;
    return 1;
}

static int growStack(_myscript* ctx) { return stack_reserve(ctx, ctx->count + 1); }

int push_raw(_myscript* ctx, _mytype* type, const _myvalue* slot, int kind)
{
    if (!growStack(ctx)) return 0;
    _mystackitem it;
    memset(&it, 0, sizeof it);
    it.type = type;
    it.kind = kind;
    if (slot) it.value = *slot;
    ctx->stack[ctx->count++] = it;
    return 1;
}

int stack_push(_myscript* ctx, _mytype* type, const void* src, int kind)
{
    if (!growStack(ctx)) return 0;
    _mystackitem it;
    if (!item_init(ctx, &it, type, src, kind)) return 0;
    ctx->stack[ctx->count++] = it;
    return 1;
}

int item_init(_myscript* ctx, _mystackitem* out, _mytype* type, const void* src, int kind)
{
    _mystackitem& it = *out;
    memset(&it, 0, sizeof it);
    it.type = type;
    it.kind = kind;
    if (kind == IK_CAST) {
        it.value.i = OP_CAST;
    } else if (kind == IK_OP) {
        it.value.i = ld32(src);
    } else if (kind == IK_PARAMS) {
        stp(it.value.b, ldp(src));
    } else if (kind == IK_DECL) {
        auto* d = static_cast<MyDecl*>(calloc(1, sizeof(MyDecl)));
        if (!d) return 0;
        const char* name = static_cast<const char*>(src);
        d->name = static_cast<char*>(malloc(strlen(name) + 1));
        if (!d->name) {
            free(d);
            return 0;
        }
        strcpy(d->name, name);
        stp(it.value.b, d);
    } else if (!type) {
        if (src) memcpy(it.value.b, src, sizeof it.value);
    } else if (type == MYTYPE_INT || type == MYTYPE_WORD) {
        st32(it.value.b, ldu32(src));
    } else if (type == MYTYPE_UNSIGNED) {
        stw(it.value.b, ldw(src));
    } else if (type == MYTYPE_CHAR) {
        it.value.c = *static_cast<const uint8_t*>(src);
    } else if (type == MYTYPE_FLOAT) {
        memcpy(it.value.b, src, 4);
    } else if (type == MYTYPE_DOUBLE) {
        memcpy(it.value.b, src, 8);
    } else if (type == MYTYPE_STRING) {
        const char* s = static_cast<const char*>(ldp(src));
        if (s) {
            char* c = my_strdup(s);
            if (!c) return 0;
            stp(it.value.b, c);
        }
    } else if (type == MYTYPE_UNISTRING) {
        const uint16_t* s = static_cast<const uint16_t*>(ldp(src));
        if (s) {
            uint16_t* c = my_wcsdup(s);
            if (!c) return 0;
            stp(it.value.b, c);
        }
    } else if (type->kind == MYKIND_ARRAY) {
        stw(it.value.b, ldw(src));
        it.type = mytype_ptr(ctx, type->base, MYKIND_PTR, 0);
    } else if (type->kind != MYKIND_STRUCT && !FunctionFindConversion(ctx, type, type)) {
        // pointers, functions and aliases without a copy native: the bytes
        memcpy(it.value.b, src, sizeof it.value);
    } else {
        if (!value_set(ctx, it.value.b, type, src, type)) {
            myscript_message(ctx, "%s Don't know how to copy %d type value.", PREFIX, int(type->kind));
        }
    }
    return 1;
}

int stack_insert(_myscript* ctx, _mytype* type, const void* src, int kind, int index)
{
    if (!stack_push(ctx, type, src, kind)) return 0;
    int last = ctx->count - 1;
    if (index < 0) index = 0;
    if (index >= last) return 1;
    _mystackitem it = ctx->stack[last];
    memmove(&ctx->stack[index + 1], &ctx->stack[index], sizeof(_mystackitem) * size_t(last - index));
    ctx->stack[index] = it;
    return 1;
}

void member_list_free(_mymember* m)
{
    while (m) {
        _mymember* n = m->next;
        free(m->name);
        free(m);
        m = n;
    }
}

void decl_free(MyDecl* d)
{
    if (!d) return;
    free(d->name);
    free(d);
}

void item_release(_myscript* ctx, _mystackitem* it)
{
    switch (it->kind) {
        case IK_CAST:
        case IK_OP:
            break;
        case IK_DECL: {
            MyDecl* d = static_cast<MyDecl*>(ldp(it->value.b));
            if (d) {
                if (d->chain && !mytype_exists(ctx->localTypes, d->chain)) {
                    _mytype* t = d->chain;
                    while (t) {
                        _mytype* n = t->next;
                        mytype_free_record(t);
                        t = n;
                    }
                }
                decl_free(d);
            }
            break;
        }
        case IK_PARAMS:
            member_list_free(static_cast<_mymember*>(ldp(it->value.b)));
            break;
        default:
            if (!it->type) break;
            if (it->type == MYTYPE_STRING || it->type == MYTYPE_UNISTRING) {
                void* p = ldp(it->value.b);
                if (p) MyFree(p);
            } else {
                myvalue_delete(ctx, it->type, it->value.b);
            }
    }
}

void stack_remove_n(_myscript* ctx, int index)
{
    if (!ctx->stack || index < 0 || index >= ctx->count) return;
    item_release(ctx, &ctx->stack[index]);
    memmove(&ctx->stack[index], &ctx->stack[index + 1], sizeof(_mystackitem) * size_t(ctx->count - index - 1));
    --ctx->count;
}

void stack_remove(_myscript* ctx, _mystackitem* item)
{
    if (!ctx->stack) return;
    stack_remove_n(ctx, int(item - ctx->stack));
}

void stack_truncate(_myscript* ctx, int level)
{
    while (ctx->count > level && ctx->count > 0) stack_remove_n(ctx, ctx->count - 1);
}

_myvar* variable_find(_myscript* ctx, const char* name)
{
    LockGuard lock;
    const char c0 = name[0];
    if (ctx) {
        for (_myvar* v = ctx->funcVars; v; v = v->next)
            if (v->name[0] == c0 && strcmp(v->name, name) == 0) return v;
        for (_myvar* v = ctx->scriptVars; v; v = v->next)
            if (v->name[0] == c0 && strcmp(v->name, name) == 0) return v;
        if (ctx->env)
            for (_myvar* v = ctx->env->vars; v; v = v->next)
                if (v->name[0] == c0 && strcmp(v->name, name) == 0) return v;
    }
    const std::vector<_myvar*>* named = ScriptGlobalVarsNamed(name);
    return named ? named->front() : nullptr;
}

_myvar* variable_new(_myscript* ctx, const char* name, _mytype* type)
{
    auto* v = static_cast<_myvar*>(calloc(1, sizeof(_myvar)));
    if (!v) return nullptr;
    v->name = static_cast<char*>(malloc(strlen(name) + 1));
    if (!v->name) {
        free(v);
        return nullptr;
    }
    strcpy(v->name, name);
    v->type = type;
    if (type && type->kind == MYKIND_ARRAY) {
        void* block = my_block_alloc(type->size > 0 ? size_t(type->size) : 1);
        if (!block) {
            free(v->name);
            free(v);
            return nullptr;
        }
        stp(v->value.b, block);
    } else if (type && type->kind == MYKIND_STRUCT && type->size > 12) {
        void* block = my_block_alloc(size_t(type->size));
        if (!block) {
            free(v->name);
            free(v);
            return nullptr;
        }
        stp(v->value.b, block);
    }
    LockGuard lock;
    if (ctx->declGlobal) {
        v->next = GlobalVars;
        GlobalVars = v;
        ScriptNamesVarLinked(v);
    } else if (ctx->callDepth > 0) {
        v->next = ctx->funcVars;
        ctx->funcVars = v;
    } else if (ctx->env && (mytype_isglobal(type) || mytype_isenv(type, ctx->env))) {
        v->next = ctx->env->vars;
        ctx->env->vars = v;
    } else {
        v->next = ctx->scriptVars;
        ctx->scriptVars = v;
    }
    return v;
}

_myscript* temp_context(_scriptinfo* si, _myscript* storage)
{
    memset(storage, 0, sizeof *storage);
    storage->si = si;
    storage->permission = si ? int(si->globalDefs != 0) : 0;
    if (si && si->envId) storage->env = myenv_find_by_id(si->envId);
    return storage;
}

static void* fieldIn(_mytype* st, void* slot, const char* field)
{
    if (!st || st->kind != MYKIND_STRUCT || !slot) return nullptr;
    intptr_t off = 0;
    if (!member_find(st, field, &off)) return nullptr;
    void* data = struct_data(st, slot, false);
    if (!data) return nullptr;
    return static_cast<char*>(data) + off;
}

void* ScriptStructFieldPtr(_scriptinfo* si, const char* varName, const char* fieldName)
{
    LockGuard lock;
    if (!varName || !fieldName) return nullptr;
    _myscript tmp;
    _myscript* ctx = si && si->exec ? si->exec : temp_context(si, &tmp);
    _myvar* v = variable_find(ctx, varName);
    if (!v) return nullptr;
    return fieldIn(v->type, v->value.b, fieldName);
}

void* ScriptStructPtrFieldPtr(_scriptinfo* si, void* slot, const char* typeName, const char* fieldName)
{
    LockGuard lock;
    if (!typeName || !fieldName) return nullptr;
    _myscript tmp;
    _myscript* ctx = si && si->exec ? si->exec : temp_context(si, &tmp);
    return fieldIn(find_mytype_byname(ctx, typeName), slot, fieldName);
}
