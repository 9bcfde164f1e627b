// The built-in library every script sees: maths, texts, sprintf, toPrintable.
#include "script_internal.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asciicase.h"

namespace {

// Implements the functions that scripts can call without declaring them, and declares them to the
// script system. Arguments come as addresses of slots: a function loads them with the arg helpers,
// computes, and stores its result in rv->value through a ret helper, whose 1 it hands on.
// DefineEmbedded walks kLibrary and runs one #global declaration for each prototype, binding it to
// the address of its function. Text results are new malloc blocks, or null. MySprintf also depends
// on ScriptExtraTypes and ScriptExtraCount, which must describe its extra arguments while it runs.
float argF(void* p) { return ldf(p); }
int32_t argI(void* p) { return ld32(p); }
const char* argS(void* p) { return static_cast<const char*>(ldp(p)); }
const uint16_t* argW(void* p) { return static_cast<const uint16_t*>(ldp(p)); }

int retF(_myretval* rv, float v)
{
    stf(rv->value, v);
    return 1;
}
int retI(_myretval* rv, int32_t v)
{
    st32(rv->value, uint32_t(v));
    return 1;
}
// Stores the pointer itself, so s has to be a block that outlives the call; the callers here pass
// a malloc block or null.
int retS(_myretval* rv, char* s)
{
    stp(rv->value, s);
    return 1;
}

// Copies exactly n bytes without looking for a zero, so s must have that many. With n = 0 the
// result is an empty text, not null.
char* cdup(const char* s, size_t n)
{
    char* d = static_cast<char*>(malloc(n + 1));
    if (!d) return nullptr;
    memcpy(d, s, n);
    d[n] = 0;
    return d;
}

int MyAbs(_scriptinfo*, _myretval* rv, void* i)
{
    uint32_t v = ldu32(i);
    // The sign is turned in unsigned arithmetic, where it can't overflow: -5 gives 5, and the
    // lowest integer, which has no positive twin, comes back unchanged.
    return retI(rv, int32_t(int32_t(v) < 0 ? 0u - v : v));
}
int MyFAbs(_scriptinfo*, _myretval* rv, void* f)
{
    float x = argF(f);
    return retF(rv, x >= 0 ? x : -x);
}
int MyCos(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, cosf(argF(f))); }
int MySin(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, sinf(argF(f))); }
// From here on most functions compute in double and round once to float, while cos and sin above
// use the float versions. Swapping one kind for the other can change the last bit of a result.
int MyTan(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(tan(double(argF(f))))); }
int MyCosh(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(cosh(double(argF(f))))); }
int MySinh(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(sinh(double(argF(f))))); }
int MyTanh(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(tanh(double(argF(f))))); }
int MyACos(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(acos(double(argF(f))))); }
int MyASin(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(asin(double(argF(f))))); }
int MyATan(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(atan(double(argF(f))))); }
int MyExp(_scriptinfo*, _myretval* rv, void* f) { return retF(rv, float(exp(double(argF(f))))); }
int MyPI(_scriptinfo*, _myretval* rv)
{
    // These bits are the float nearest to pi, about 3.1415927; copying them leaves nothing to
    // rounding.
    uint32_t bits = 0x40490FDBu;
    float pi;
    memcpy(&pi, &bits, 4);
    return retF(rv, pi);
}
int MyCopysign(_scriptinfo*, _myretval* rv, void* x, void* y) { return retF(rv, copysignf(argF(x), argF(y))); }
int MyFmod(_scriptinfo*, _myretval* rv, void* x, void* y)
{
    // The result takes the sign of x: fmod(-7, 3) is -1, not 2. A zero y gives NaN.
    return retF(rv, float(fmod(double(argF(x)), double(argF(y)))));
}
int MyFloor(_scriptinfo*, _myretval* rv, void* x) { return retF(rv, floorf(argF(x))); }
// Arguments outside the domain aren't reported to the script: log(0) gives minus infinity and
// log(-1) gives NaN.
int MyLog(_scriptinfo*, _myretval* rv, void* x) { return retF(rv, float(log(double(argF(x))))); }
int MyLog10(_scriptinfo*, _myretval* rv, void* x) { return retF(rv, float(log10(double(argF(x))))); }
int MyPow(_scriptinfo*, _myretval* rv, void* x, void* y)
{
    return retF(rv, float(pow(double(argF(x)), double(argF(y)))));
}
int MyMax(_scriptinfo*, _myretval* rv, void* x, void* y)
{
    float a = argF(x), b = argF(y);
    // A comparison with NaN is false, so when either argument is NaN the second one is returned:
    // max(NaN, 1) is 1, but max(1, NaN) is NaN. MyMin is written so that it does the same.
    return retF(rv, a >= b ? a : b);
}
int MyMin(_scriptinfo*, _myretval* rv, void* x, void* y)
{
    float a = argF(x), b = argF(y);
    return retF(rv, b >= a ? a : b);
}
int MySqrt(_scriptinfo*, _myretval* rv, void* x) { return retF(rv, float(sqrt(double(argF(x))))); }

int MyGetenv(_scriptinfo*, _myretval* rv, void* name)
{
    const char* n = argS(name);
    const char* v = n ? getenv(n) : nullptr;
    // The text of getenv belongs to the C library and may change later, so the script gets a copy.
    // A variable that isn't set gives null, one set to nothing gives an empty text.
    return retS(rv, v ? cdup(v, strlen(v)) : nullptr);
}
int MyStrlen(_scriptinfo*, _myretval* rv, void* s)
{
    const char* t = argS(s);
    // Counts bytes, so a character stored in several bytes counts several times; null counts as 0.
    return retI(rv, t ? int32_t(strlen(t)) : 0);
}
int MyStrlen2(_scriptinfo*, _myretval* rv, void* s)
{
    const uint16_t* t = argW(s);
    return retI(rv, t ? int32_t(myscript_wcslen(t)) : 0);
}
int MyStrcspn(_scriptinfo*, _myretval* rv, void* s, void* c)
{
    const char *a = argS(s), *b = argS(c);
    // The length of the start of s that holds no character of the set: for "ab,c" and "," it is 2,
    // and with no match the whole length.
    return retI(rv, a && b ? int32_t(strcspn(a, b)) : 0);
}
int MyStrspn(_scriptinfo*, _myretval* rv, void* s, void* c)
{
    const char *a = argS(s), *b = argS(c);
    return retI(rv, a && b ? int32_t(strspn(a, b)) : 0);
}
// Orders two texts of which at least one is null: null comes before any text and equals only null.
// Two real texts must not come here, as they would always give 1.
int nullOrder(const char* a, const char* b) { return !a && !b ? 0 : !a ? -1 : 1; }
int MyStricmp(_scriptinfo*, _myretval* rv, void* s1, void* s2)
{
    const char *a = argS(s1), *b = argS(s2);
    return retI(rv, a && b ? vmAsciiCaseCompare(a, b) : nullOrder(a, b));
}
int MyStrncmp(_scriptinfo*, _myretval* rv, void* s1, void* s2, void* n)
{
    const char *a = argS(s1), *b = argS(s2);
    int32_t len = argI(n);
    // A length of zero or less compares nothing and gives 0; without that test a negative one
    // would turn into a huge size_t. Nulls are ordered whatever the length is.
    return retI(rv, a && b ? (len > 0 ? strncmp(a, b, size_t(len)) : 0) : nullOrder(a, b));
}
int MyStrpart1(_scriptinfo*, _myretval* rv, void* s, void* n)
{
    const char* t = argS(s);
    int32_t k = argI(n);
    if (!t || k < 0) return retS(rv, nullptr);
    size_t len = strlen(t);
    // The first k bytes, or the whole text when it is shorter: "hello" with 2 gives "he", with 9
    // "hello".
    return retS(rv, cdup(t, size_t(k) < len ? size_t(k) : len));
}
int MyStrpart2(_scriptinfo*, _myretval* rv, void* s, void* n)
{
    const char* t = argS(s);
    int32_t k = argI(n);
    if (!t || k < 0) return retS(rv, nullptr);
    size_t len = strlen(t);
    // The rest from byte k on: "hello" with 2 gives "llo". With k = 5, just at the end, the result
    // is an empty text; only beyond it is it null.
    if (size_t(k) > len) return retS(rv, nullptr);
    return retS(rv, cdup(t + k, len - size_t(k)));
}
int MyStrsubstr(_scriptinfo*, _myretval* rv, void* s, void* sub)
{
    const char *a = argS(s), *b = argS(sub);
    if (!a || !b) return retI(rv, 0);
    const char* f = strstr(a, b);
    // The offset is counted in bytes from 0, so -1 is left for "not found". An empty sub is found
    // at 0.
    return retI(rv, f ? int32_t(f - a) : -1);
}
int MyAtoi(_scriptinfo*, _myretval* rv, void* s)
{
    const char* t = argS(s);
    if (!t) return retI(rv, 0);
    long long v = strtoll(t, nullptr, 10); // range-checked instead of atoi's undefined overflow
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return retI(rv, int32_t(v));
}
int MyAtof(_scriptinfo*, _myretval* rv, void* s)
{
    const char* t = argS(s);
    return retF(rv, t ? float(strtod(t, nullptr)) : 0.0f);
}
int MyStrncpy(_scriptinfo*, _myretval* rv, void* dst, void* src, void* n)
{
    char* d = static_cast<char*>(ldp(dst));
    const char* s = argS(src);
    int32_t len = argI(n);
    if (!d || !s || len < 1) return retI(rv, 0);
    // Exactly len bytes are written, so the destination needs that much room: a short text is
    // padded with zeros, and one of len bytes or more gets no closing zero. The result is len, not
    // the number of characters copied.
    strncpy(d, s, size_t(len));
    return retI(rv, len);
}
int MyStrcpy(_scriptinfo*, _myretval* rv, void* dst, void* src)
{
    char* d = static_cast<char*>(ldp(dst));
    const char* s = argS(src);
    if (!d || !s) return retI(rv, 0);
    strcpy(d, s);
    return retI(rv, 1);
}
int MyStrncpyW(_scriptinfo*, _myretval* rv, void* dst, void* src, void* n)
{
    uint16_t* d = static_cast<uint16_t*>(ldp(dst));
    const uint16_t* s = argW(src);
    int32_t len = argI(n);
    if (!d || !s || len < 1) return retI(rv, 0);
    myscript_wcsncpy(d, s, size_t(len));
    return retI(rv, len);
}
int MyStrcpyW(_scriptinfo*, _myretval* rv, void* dst, void* src)
{
    uint16_t* d = static_cast<uint16_t*>(ldp(dst));
    const uint16_t* s = argW(src);
    if (!d || !s) return retI(rv, 0);
    myscript_wcscpy(d, s);
    return retI(rv, 1);
}

// Rewrites control characters as escapes so that a text can be shown on one line. Backslashes are
// doubled to keep them apart from the escapes added here; quotes are left as they are.
int myConvertStringToC(_scriptinfo*, _myretval* rv, void* s)
{
    const char* t = argS(s);
    if (!t) return retS(rv, nullptr);
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p; ++p) {
        unsigned c = *p;
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32) {
            // Values below 32 fit in two octal digits, and the leading 0 makes it always three: 27
            // is 3 * 8 + 3 and gives \033. The fixed width keeps a digit that follows in the text
            // from being read as part of the escape.
            out += '\\';
            out += '0';
            out += char('0' + c / 8);
            out += char('0' + c % 8);
        } else {
            out += char(c); // bytes from 0x80 up are copied as they are
        }
    }
    char* d = static_cast<char*>(malloc(out.size() + 2));
    if (d) memcpy(d, out.c_str(), out.size() + 1);
    return retS(rv, d);
}

// Tells whether a slot of this type holds a pointer to byte text. Built-in types are compared by
// address, and only one level of pointer counts, so a pointer to a char pointer is refused.
bool isTextType(const _mytype* t)
{
    if (!t) return false;
    return t == MYTYPE_STRING || (t->kind == MYKIND_PTR && t->base == MYTYPE_CHAR);
}
bool isWideTextType(const _mytype* t)
{
    if (!t) return false;
    return t == MYTYPE_UNISTRING || (t->kind == MYKIND_PTR && t->base == MYTYPE_WORD);
}

// Formats one directive with a cleaned spec: flags, width and precision only
// (length letters would make the C formatter read a wider argument than given).
template <typename T>
void formatOne(std::string& out, const std::string& spec, int stars, const int* sv, T value)
{
    // Short results need no allocation. The value is passed through C varargs, where nothing
    // converts it, so T has to be the type that the conversion letter in spec expects, and each
    // star needs its int before it.
    char buf[512];
    int n;
    if (stars == 0)
        n = snprintf(buf, sizeof buf, spec.c_str(), value);
    else if (stars == 1)
        n = snprintf(buf, sizeof buf, spec.c_str(), sv[0], value);
    else
        n = snprintf(buf, sizeof buf, spec.c_str(), sv[0], sv[1], value);
    if (n < 0) return;
    // The count n leaves out the closing zero, so 511 characters still fit and 512 don't. A longer
    // result, as from "%600d", is formatted again into a string of the exact size.
    if (size_t(n) < sizeof buf) {
        out.append(buf, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    if (stars == 0)
        snprintf(big.data(), big.size(), spec.c_str(), value);
    else if (stars == 1)
        snprintf(big.data(), big.size(), spec.c_str(), sv[0], value);
    else
        snprintf(big.data(), big.size(), spec.c_str(), sv[0], sv[1], value);
    big.resize(size_t(n));
    out += big;
}

int MySprintf(_scriptinfo*, _myretval* rv, void* fmtp, int n, void** args)
{
    const char* fmt = argS(fmtp);
    if (!fmt) return retS(rv, nullptr);
    _mytype* const* types = ScriptExtraTypes;
    const int ntypes = ScriptExtraCount;
    // Types run parallel to args. An index with no type gives null, which the text conversions
    // below treat as "not a text".
    auto argType = [&](int k) -> _mytype* {
        if (!types || k < 0 || k >= ntypes) return nullptr;
        return types[k];
    };
    static const char kConv[] = "cCdiouxXeEfgGnpsS";
    const int kMaxWidth = 99999;
    std::string out;
    // Index of the next unused argument; each directive moves it by what it takes, stars included.
    int i = 0;
    const char* p = fmt;
    while (*p) {
        // Escapes are translated here as well, for backslashes still in the format when it
        // arrives. A backslash at the very end stops the formatting.
        if (*p == '\\') {
            char c = p[1];
            if (!c) break;
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
            p += 2;
            continue;
        }
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* q = p + 1;
        while (*q && !strchr(kConv, *q)) ++q;
        if (!*q) break; // no conversion letter: the text ends
        const char conv = *q;
        const size_t len = size_t(q - p) + 1;
        const char* next = q + 1;
        // An overlong directive is dropped without using up an argument.
        if (len > 64) {
            p = next;
            continue;
        }
        int stars = 0;
        // the C formatter gets a well-formed spec: flags, width, precision; no length
        // letters (they would make it read a wider argument than the one given)
        std::string flags, width, prec;
        bool dot = false;
        // The state is 0 while flags may come, 1 in the width and 2 in the precision. "%-8.3lf"
        // gives flags "-", width "8" and precision "3"; the l matches no branch and is lost, so
        // the spec is "%-8.3".
        int wStar = 0, pStar = 0, state = 0;
        for (const char* c = p + 1; c < q; ++c) {
            const char ch = *c;
            if (ch == '*') ++stars;
            // A 0 is a flag only before the width starts: in "%08d" it is one, in "%10d" it is the
            // second digit of the width.
            if (state == 0 && strchr("-+ #0", ch)) {
                flags += ch;
                continue;
            }
            if (ch == '.') {
                if (state < 2) {
                    state = 2;
                    dot = true;
                }
                continue;
            }
            if (ch == '*') {
                if (state <= 1 && width.empty() && !wStar) {
                    wStar = 1;
                    state = 1;
                } else if (state == 2 && prec.empty() && !pStar)
                    pStar = 1;
                continue;
            }
            if (isdigit(static_cast<unsigned char>(ch))) {
                if (state <= 1) {
                    if (!wStar) width += ch;
                    state = 1;
                } else if (!pStar)
                    prec += ch;
            }
        }
        std::string spec = "%";
        spec += flags;
        spec += wStar ? std::string("*") : width;
        if (dot) {
            spec += '.';
            spec += pStar ? std::string("*") : prec;
        }
        // Stars counts each '*' in the directive, as each uses up an argument; usedStars counts
        // only those that made it into the spec, as snprintf must get exactly that many ints.
        const int usedStars = wStar + pStar;
        // There is room in sv for two stars only, so a directive with more is dropped and one
        // argument is passed over.
        if (stars > 2) {
            ++i;
            p = next;
            continue;
        }
        // When too few arguments are left, the directive shrinks to a '%': "a%db" without
        // arguments gives "a%b". This test also guards the reads of args below.
        if (n - i < stars + 1) {
            out += '%';
            p = next;
            continue;
        }
        int sv[2] = {0, 0};
        for (int k = 0; k < stars; ++k) {
            sv[k] = args[i + k] ? ld32(args[i + k]) : 0;
            // widths and precisions are bounded: a stray number must not ask for gigabytes
            if (sv[k] > kMaxWidth) sv[k] = kMaxWidth;
            if (sv[k] < -kMaxWidth) sv[k] = -kMaxWidth;
        }
        // Widths and precisions written as digits get the same five-digit bound as the starred
        // ones: "%99999d" is formatted, "%100000d" is dropped but still uses up its arguments. A 0
        // flag right before the width counts as a digit of the run.
        int digits = 0, longest = 0;
        for (char ch : spec) {
            digits = isdigit(static_cast<unsigned char>(ch)) ? digits + 1 : 0;
            if (digits > longest) longest = digits;
        }
        if (longest > 5) {
            i += (conv == 'p' || conv == 'n') ? 1 : stars + 1;
            p = next;
            continue;
        }
        // The slot itself may be null; the numeric conversions then print zero.
        void* a = args[i + stars];
        _mytype* at = argType(i + stars);
        switch (conv) {
            case 'd':
            case 'i':
                formatOne(out, spec + conv, usedStars, sv, a ? ld32(a) : 0);
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                formatOne(out, spec + conv, usedStars, sv, a ? ldu32(a) : 0u);
                break;
            case 'c':
            case 'C':
                // One byte is read from the slot. The letter is always the small c, because a
                // capital C would make the C formatter expect a wide character.
                formatOne(out, spec + 'c', usedStars, sv, int(a ? int8_t(*static_cast<uint8_t*>(a)) : 0));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                // C varargs carry floating values as double, so the float from the slot is widened
                // first.
                formatOne(out, spec + conv, usedStars, sv, double(a ? ldf(a) : 0.0f));
                break;
            case 'p':
                formatOne(out, spec + 'p', usedStars, sv, a ? ldp(a) : nullptr);
                break;
            case 'n':
                break; // never handed to the C formatter, nothing is stored
            default: { // s S: appended whole, only real texts are read
                // The type decides, since following a number as if it were a pointer would read
                // stray memory. The spec isn't applied to texts: "%5s" with "ab" gives just "ab".
                if (isTextType(at)) {
                    const char* t = a ? static_cast<const char*>(ldp(a)) : nullptr;
                    out += t ? t : "(null)";
                } else if (isWideTextType(at)) {
                    // Each 16-bit unit is cut to its low byte: 0x0041 gives 'A', while 0x20AC
                    // gives the single byte 0xAC.
                    const uint16_t* t = a ? static_cast<const uint16_t*>(ldp(a)) : nullptr;
                    if (!t)
                        out += "(null)";
                    else
                        for (; *t; ++t) out += char(*t & 0xFF);
                } else {
                    out += "(not a text)";
                }
            }
        }
        i += (conv == 'p' || conv == 'n') ? 1 : stars + 1;
        p = next;
    }
    char* d = static_cast<char*>(malloc(out.size() + 1));
    if (d) memcpy(d, out.c_str(), out.size() + 1);
    return retS(rv, d);
}

// Pairs a prototype in script syntax with the function that serves it.
struct Decl {
    const char* proto;
    void* fn;
};

// The cast drops the signature, so the compiler can't check a function against its prototype. Each
// declared argument needs one void* parameter, and "..." needs a count and an array, as in
// MySprintf.
#define F(x) reinterpret_cast<void*>(&x)
// A name may stand here several times with different argument types. Prototypes whose slots hold
// the same kind of pointer share a function, as strlen does for string and char *, while unistring
// needs the 16-bit one.
const Decl kLibrary[] = {
    {"integer abs( integer i )", F(MyAbs)},
    {"float abs( float f )", F(MyFAbs)},
    {"float cos( float f )", F(MyCos)},
    {"float sin( float f )", F(MySin)},
    {"float tan( float f )", F(MyTan)},
    {"float cosh( float f )", F(MyCosh)},
    {"float sinh( float f )", F(MySinh)},
    {"float tanh( float f )", F(MyTanh)},
    {"float acos( float f )", F(MyACos)},
    {"float asin( float f )", F(MyASin)},
    {"float atan( float f )", F(MyATan)},
    {"float exp( float x )", F(MyExp)},
    {"float PI()", F(MyPI)},
    {"float copysign( float x, float y )", F(MyCopysign)},
    {"float fmod( float x, float y )", F(MyFmod)},
    {"float floor( float x )", F(MyFloor)},
    {"float log( float x )", F(MyLog)},
    {"float log10( float x )", F(MyLog10)},
    {"float pow( float x, float y )", F(MyPow)},
    {"float max( float x, float y )", F(MyMax)},
    {"float min( float x, float y )", F(MyMin)},
    {"float sqrt( float x )", F(MySqrt)},
    {"string getenv( string vname )", F(MyGetenv)},
    {"integer strlen( string s )", F(MyStrlen)},
    {"integer strlen( char *s )", F(MyStrlen)},
    {"integer strlen( unistring s )", F(MyStrlen2)},
    {"integer strcspn( string s, string chset )", F(MyStrcspn)},
    {"integer stricmp( string s1, string s2 )", F(MyStricmp)},
    {"integer strncmp( string s1, string s2, integer n )", F(MyStrncmp)},
    {"string sprintf( string format, ... )", F(MySprintf)},
    {"string strpart1( string org, integer n )", F(MyStrpart1)},
    {"string strpart2( string org, integer n )", F(MyStrpart2)},
    {"integer strspn( string s, string chset )", F(MyStrspn)},
    {"integer strsubstr( string s, string substr )", F(MyStrsubstr)},
    {"integer atoi( string s )", F(MyAtoi)},
    {"float atof( string s )", F(MyAtof)},
    {"integer strncpy( char *sptr, string str, int len )", F(MyStrncpy)},
    {"integer strncpy( char *sptr, char *str, int len )", F(MyStrncpy)},
    {"integer strcpy( char *sptr, string str )", F(MyStrcpy)},
    {"integer strncpy( word *sptr, unistring str, integer n )", F(MyStrncpyW)},
    {"integer strncpy( word *sptr, word *str, integer n )", F(MyStrncpyW)},
    {"integer strcpy( word *sptr, unistring str )", F(MyStrcpyW)},
    {"integer strcpy( word *sptr, word *str )", F(MyStrcpyW)},
    {"string toPrintable( string s )", F(myConvertStringToC)},
};
#undef F

} // namespace

// Lets code outside this unit use the same formatter; the extra types must be set up before the
// call, just as for a call from a script.
int ScriptSprintf(_scriptinfo* si, _myretval* rv, void* format, int count, void** args)
{
    return MySprintf(si, rv, format, count, args);
}

// Counts 16-bit units up to the zero. The wide functions of the C library don't fit, as wchar_t is
// 32 bits wide on some platforms.
size_t myscript_wcslen(const uint16_t* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

uint16_t* myscript_wcscpy(uint16_t* dst, const uint16_t* src)
{
    size_t i = 0;
    while ((dst[i] = src[i])) ++i;
    return dst;
}

// Unlike strncpy it doesn't pad: "ab" with n = 5 writes a, b and one zero and leaves the last two
// units alone. With n = 2 there is no room for the zero and none is written.
uint16_t* myscript_wcsncpy(uint16_t* dst, const uint16_t* src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    if (i < n) dst[i] = 0;
    return dst;
}

void DefineEmbedded()
{
    _scriptinfo si;
    memset(&si, 0, sizeof si);
    // Set once, as the same block serves all the declarations in the loop.
    si.globalDefs = 1;
    for (const Decl& d : kLibrary) {
        // VM_SCRIPT_ADDR is a string literal that the compiler joins to the text around it; the
        // address itself goes along as the extra argument of the call below.
        std::string text = std::string("#global ") + d.proto + " = " VM_SCRIPT_ADDR ";";
        ScriptExecuteEx(&si, text.c_str(), reinterpret_cast<uintptr_t>(d.fn));
        // The block is used again in the next round, so a message is freed and cleared each time;
        // otherwise it could leak or be freed twice.
        free(si.message);
        si.message = nullptr;
    }
}
