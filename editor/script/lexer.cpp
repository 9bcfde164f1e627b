// The one lexer of the script language: one token a call, no look-ahead.
#include "script_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Turns script text into tokens, one for each call of lexem_get, which takes a position and
// returns the one just past the token. No state is kept between calls: the caller carries the
// position and the line count and hands both back. Blanks, comments and unknown directives are
// skipped first, then the first character picks the branch: number, word, character literal,
// string or operator. Words are sorted by keywordKind, and string bodies are rewritten by
// translateString into blocks of their own. The character classes and the keyword filter are
// worked out at compile time.
struct Keyword {
    const char* word;
    int kind;
};

constexpr Keyword kKeywords[] = {
    {"if", LX_IF},         {"else", LX_ELSE},         {"while", LX_WHILE}, {"for", LX_FOR},
    {"do", LX_DO},         {"return", LX_RETURN},     {"break", LX_BREAK}, {"typedef", LX_TYPEDEF},
    {"struct", LX_STRUCT}, {"continue", LX_CONTINUE},
};
// What a word must have to be a keyword, taken from the table: its first letter and length.
struct KeywordShape {
    // Indexed by the unsigned value of a letter, so a byte from 0x80 up can't give a negative
    // index.
    bool first[256] = {};
    // The bounds start inverted so that the first word of the table sets both; with the present
    // words they end as 2 ("if", "do") and 8 ("continue"). A word added to the table widens them
    // by itself.
    size_t shortest = SIZE_MAX, longest = 0;
    constexpr KeywordShape()
    {
        for (const Keyword& k : kKeywords) {
            first[static_cast<unsigned char>(k.word[0])] = true;
            const size_t n = std::char_traits<char>::length(k.word);
            shortest = n < shortest ? n : shortest;
            longest = n > longest ? n : longest;
        }
    }
};

// The keyword a word of n letters is, or LX_IDENT. Most words start with a letter no keyword
// starts with and are told apart at the first letter.
int keywordKind(const char* p, size_t n)
{
    static constexpr KeywordShape shape;
    // The length test comes first, so p[0] is read only for a word of at least two letters.
    // "position" has a fitting length but falls out here, as no keyword starts with p; "iffy"
    // passes and is turned down by the comparison below.
    if (n < shape.shortest || n > shape.longest || !shape.first[static_cast<unsigned char>(p[0])]) return LX_IDENT;
    for (const Keyword& k : kKeywords)
        if (k.word[0] == p[0] && strlen(k.word) == n && memcmp(k.word, p, n) == 0) return k.kind;
    return LX_IDENT;
}

// The words hold their '#', because lexem_get compares from the '#' on and counts it in the
// length.
const Keyword kDirectives[] = {
    {"#global", LX_GLOBAL},
    {"#include", LX_INCLUDE},
    {"#multicall", LX_MULTICALL},
    {"#define", LX_DEFINE},
};

// Character classes by table: ASCII letters only, whatever the locale.
enum : unsigned char { kStart = 1, kName = 2, kDigit = 4, kHex = 8 };
// One byte of flags for each character: 'a' is start, name and hex, '7' is name, digit and hex,
// '_' is start and name. Bytes from 0x80 up have no flag, so they can't be part of a word.
struct CharClasses {
    unsigned char of[256] = {};
    unsigned char hex[256] = {}; // value of a hexadecimal digit
    constexpr CharClasses()
    {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            of[c] = static_cast<unsigned char>((letter || c == '_' ? kStart | kName : 0) | (digit ? kName | kDigit : 0) |
                                               (digit || hexLetter ? kHex : 0));
            // Setting bit 0x20 folds capitals to small letters: 'F' is 0x46, becomes 0x66 or 'f',
            // and gives 5 + 10 = 15. Other characters give 0, so isHex must be asked before
            // hexValue is used.
            hex[c] = static_cast<unsigned char>(digit ? c - '0' : hexLetter ? (c | 0x20) - 'a' + 10 : 0);
        }
    }
};
constexpr CharClasses kClasses;

bool isDigit(unsigned char c) { return kClasses.of[c] & kDigit; }
bool isIdentStart(unsigned char c) { return kClasses.of[c] & kStart; }
bool isIdentChar(unsigned char c) { return kClasses.of[c] & kName; }
bool isHex(unsigned char c) { return kClasses.of[c] & kHex; }
// The newline is left out on purpose: translateString has to tell a run of blanks from the line
// end after it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int hexValue(unsigned char c) { return kClasses.hex[c]; }

// String literal body [p, end) translated into a new block.
char* translateString(const char* p, const char* end)
{
    size_t raw = size_t(end - p);
    // No escape makes the text longer, as each one drops at least its backslash, so the raw length
    // plus the closing zero is enough. On failure the null goes out through lexem_get, which still
    // reports LX_STRING.
    char* out = static_cast<char*>(MyMalloc(raw + 2));
    if (!out) return nullptr;
    char* o = out;
    while (p < end) {
        char c = *p;
        if (c != '\\') {
            *o++ = c;
            ++p;
            continue;
        }
        ++p; // backslash
        // A lone backslash at the very end of the body is dropped.
        if (p >= end) break;
        char e = *p;
        if (e == 'n') {
            *o++ = '\n';
            ++p;
            continue;
        }
        if (e == 'r') {
            *o++ = '\r';
            ++p;
            continue;
        }
        if (e == 't') {
            *o++ = '\t';
            ++p;
            continue;
        }
        // A backslash before blanks is either a line continuation or a plain escaped blank, and
        // only the character after the whole run tells which. The '\r' counts as a blank here, so
        // both kinds of line ending work.
        if (isBlank(e) || e == '\n') {
            const char* q = p;
            while (q < end && isBlank(*q)) ++q;
            // The backslash, the blanks and all line ends that follow at once are dropped, but the
            // indent of the next line stays: "ab\", a newline and "  cd" give "ab  cd".
            if (q < end && *q == '\n') { // line continuation
                while (q < end && (*q == '\n' || *q == '\r')) ++q;
                p = q;
                continue;
            }
            if (q >= end) break; // the run reaches the end of the literal
            *o++ = e;
            ++p;
            continue;
        }
        *o++ = e;
        ++p;
    }
    *o = 0;
    return out;
}

} // namespace

// Makes a zero-terminated copy of [start, end), for words that lexem_get only points at. The block
// comes from malloc, unlike that of a string token, which comes from MyMalloc; the result is null
// when memory runs out.
char* copy_word(const char* start, const char* end)
{
    size_t n = size_t(end - start);
    char* s = static_cast<char*>(malloc(n + 2));
    if (!s) return nullptr;
    memcpy(s, start, n);
    s[n] = 0;
    return s;
}

// Val is written only for tokens that carry a value, so after a bracket or LX_END it still holds
// what it held before. The line count is only ever added to; the caller sets its start.
char* lexem_get(char* pos, int* kind, LexVal* val, int* line)
{
    char* p = pos;
    for (;;) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
            continue;
        }
        if (c == '\n') {
            ++*line;
            ++p;
            continue;
        }
        // Comments must be tried before the operators, or their first '/' would be taken for a
        // division. The line end is left in place so that the loop above counts it.
        if (c == '/' && p[1] == '/') {
            p += 2;
            while (*p && *p != '\n' && *p != '\r') ++p;
            continue;
        }
        if (c == '/' && p[1] == '*') {
            int depth = 1;
            p += 2;
            while (*p && depth > 0) {
                if (p[0] == '/' && p[1] == '*') {
                    ++depth;
                    p += 2;
                } else if (p[0] == '*' && p[1] == '/') {
                    --depth;
                    p += 2;
                } else {
                    if (*p == '\n') ++*line;
                    ++p;
                }
            }
            continue;
        }
        // The whole word is taken before comparing, so "#globals" doesn't pass for "#global".
        // After an unknown directive only its word is skipped; the rest of its line is read as
        // ordinary tokens.
        if (c == '#') {
            char* q = p + 1;
            while (isIdentChar(static_cast<unsigned char>(*q))) ++q;
            size_t n = size_t(q - p);
            for (const Keyword& d : kDirectives) {
                if (strlen(d.word) == n && memcmp(d.word, p, n) == 0) {
                    *kind = d.kind;
                    return q;
                }
            }
            p = q; // unknown directive: skipped silently
            continue;
        }
        break;
    }

    unsigned char c = static_cast<unsigned char>(*p);
    // The end isn't stepped over, so further calls from here give LX_END again.
    if (c == 0) {
        *kind = LX_END;
        return p;
    }

    if (isDigit(c)) {
        // Only a small x starts a hexadecimal number; "0x1F" gives 1 * 16 + 15 = 31. The sum is
        // unsigned, so too many digits wrap and keep the low 64 bits.
        if (c == '0' && p[1] == 'x') {
            char* q = p + 2;
            uint64_t v = 0;
            while (isHex(static_cast<unsigned char>(*q))) {
                v = v * 16u + uint64_t(hexValue(*q));
                ++q;
            }
            val->u = v;
            *kind = LX_UNSIGNED;
            return q;
        }
        char* q = p;
        while (isDigit(static_cast<unsigned char>(*q))) ++q;
        if (*q == '.' || *q == 'e' || *q == 'E') {
            ++q;
            while (isDigit(static_cast<unsigned char>(*q)) || *q == '-') ++q;
            // The copy ends the text where the scan ended, so strtod can't read on past the token;
            // "2e-3" gives 0.002.
            std::string tok(p, q);
            val->f = static_cast<float>(strtod(tok.c_str(), nullptr));
            *kind = LX_FLOAT;
            return q;
        }
        std::string tok(p, q);
        errno = 0;
        long long v = strtoll(tok.c_str(), nullptr, 10);
        // Values that don't fit are clamped: 3000000000 becomes 2147483647. A minus sign is never
        // part of the number here, it comes out before it as OP_SUB.
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        val->i = static_cast<int32_t>(v);
        *kind = LX_INT;
        return q;
    }

    if (isIdentStart(c)) {
        char* q = p;
        while (isIdentChar(static_cast<unsigned char>(*q))) ++q;
        size_t n = size_t(q - p);
        // Points into the source text and isn't terminated: the word ends at the returned
        // position, and it lives only as long as that text. It is set for keywords too.
        val->w = p;
        *kind = keywordKind(p, n);
        return q;
    }

    if (c == '\'') {
        char* q = p + 1;
        uint32_t v = 0;
        // One to four characters are packed with the first in the lowest byte. 'A' is LX_CHAR with
        // 65; 'AB' is LX_UNSIGNED with 65 + 66 * 256 = 16961. If no quote follows the fourth, the
        // token is LX_UNKNOWN.
        for (int n = 0; n < 4; ++n) {
            unsigned char ch = static_cast<unsigned char>(*q);
            if (ch == 0) {
                *kind = LX_UNKNOWN;
                return q;
            }
            ++q;
            if (ch == '\\') {
                unsigned char e = static_cast<unsigned char>(*q);
                if (e == 0) {
                    *kind = LX_UNKNOWN;
                    return q;
                }
                ++q;
                // Characters other than n, r and t stand for themselves, which is how a quote or a
                // backslash gets in.
                ch = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
            v |= uint32_t(ch) << (8 * n);
            if (*q == '\'') {
                ++q;
                if (n == 0) {
                    val->u = 0;
                    val->i = static_cast<int32_t>(v);
                    *kind = LX_CHAR;
                } else {
                    val->u = v;
                    *kind = LX_UNSIGNED;
                }
                return q;
            }
        }
        *kind = LX_UNKNOWN;
        return q;
    }

    if (c == '"') {
        char* start = p + 1;
        char* q = start;
        while (*q && *q != '"') {
            // An escaped character is stepped over together with its backslash, so \" doesn't
            // close the text. The test of q[1] keeps a backslash at the end of the source from
            // carrying q beyond the closing zero.
            if (*q == '\\' && q[1])
                q += 2;
            else
                ++q;
        }
        val->s = translateString(start, q);
        *kind = LX_STRING;
        // An unclosed string ends on the zero of the source, which must not be passed; the next
        // call then finds LX_END.
        return *q == '"' ? q + 1 : q;
    }

    char n1 = p[1];
    *kind = LX_OP;
    // Two-character operators are tried before their one-character beginnings, or "+=" would come
    // out as '+' and '='. Reading p[1] is in bounds because c isn't the closing zero.
    switch (c) {
        case '+':
            if (n1 == '+') {
                val->i = OP_INC;
                return p + 2;
            }
            if (n1 == '=') {
                val->i = OP_ADDASSIGN;
                return p + 2;
            }
            val->i = OP_ADD;
            return p + 1;
        case '-':
            if (n1 == '-') {
                val->i = OP_DEC;
                return p + 2;
            }
            if (n1 == '=') {
                val->i = OP_SUBASSIGN;
                return p + 2;
            }
            if (n1 == '>') {
                val->i = OP_ARROW;
                return p + 2;
            }
            val->i = OP_SUB;
            return p + 1;
        case '*':
            if (n1 == '=') {
                val->i = OP_MULASSIGN;
                return p + 2;
            }
            val->i = OP_MUL;
            return p + 1;
        case '/':
            if (n1 == '=') {
                val->i = OP_DIVASSIGN;
                return p + 2;
            }
            val->i = OP_DIV;
            return p + 1;
        case '=':
            if (n1 == '=') {
                val->i = OP_EQ;
                return p + 2;
            }
            val->i = OP_ASSIGN;
            return p + 1;
        case '!':
            if (n1 == '=') {
                val->i = OP_NE;
                return p + 2;
            }
            val->i = OP_NOT;
            return p + 1;
        case '<':
            if (n1 == '=') {
                val->i = OP_LE;
                return p + 2;
            }
            val->i = OP_LT;
            return p + 1;
        case '>':
            if (n1 == '=') {
                val->i = OP_GE;
                return p + 2;
            }
            val->i = OP_GT;
            return p + 1;
        case '&':
            if (n1 == '&') {
                val->i = OP_AND;
                return p + 2;
            }
            val->i = OP_BITAND;
            return p + 1;
        case '|':
            if (n1 == '|') {
                val->i = OP_OR;
                return p + 2;
            }
            val->i = OP_BITOR;
            return p + 1;
        case '.':
            // Two dots alone aren't a token of their own: they come out as OP_MEMBER twice.
            if (n1 == '.' && p[2] == '.') {
                *kind = LX_DOTS;
                return p + 3;
            }
            val->i = OP_MEMBER;
            return p + 1;
        case ':':
            if (n1 == ':') {
                *kind = LX_SCOPE;
                return p + 2;
            }
            *kind = LX_COLON;
            return p + 1;
        case '(':
            *kind = LX_LPAREN;
            return p + 1;
        case ')':
            *kind = LX_RPAREN;
            return p + 1;
        case ',':
            *kind = LX_COMMA;
            return p + 1;
        case ';':
            *kind = LX_SEMI;
            return p + 1;
        case '{':
            *kind = LX_LBRACE;
            return p + 1;
        case '}':
            *kind = LX_RBRACE;
            return p + 1;
        case '[':
            *kind = LX_LBRACKET;
            return p + 1;
        case ']':
            *kind = LX_RBRACKET;
            return p + 1;
        // One character is passed even when it means nothing, so a caller that goes on after
        // LX_UNKNOWN still moves forward.
        default:
            *kind = LX_UNKNOWN;
            return p + 1;
    }
}

// The script argument isn't used: macros are looked for among the global types alone, and the
// first of that name in list order wins. The lock is held for the whole walk because the vector
// belongs to the index and changes as types are linked.
_mytype* find_macros(_myscript*, const char* word)
{
    LockGuard lock;
    if (const std::vector<_mytype*>* named = ScriptGlobalTypesNamed(word))
        for (_mytype* t : *named)
            if (t->kind == MYKIND_MACRO) return t;
    return nullptr;
}
