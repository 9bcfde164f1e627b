// Token table of the lexer.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Tok {
    int kind;
    std::string text; // identifier word, or value as text
};

// Calls lexem_get again and again, each time from the pointer the last call returned, until
// LX_END. The line counter goes through every call, so its final value covers the whole source.
std::vector<Tok> lexAll(const std::string& src, int* lines = nullptr)
{
    // lexem_get takes a writable char pointer, and identifiers are read straight out of this
    // buffer, so the copy must outlive the loop.
    std::string buf = src;
    std::vector<Tok> out;
    char* p = buf.data();
    int line = 1;
    // The cap ends the loop if the lexer stops advancing; the list then lacks the closing kind 7
    // and the comparison fails.
    for (int guard = 0; guard < 1000; ++guard) {
        int kind;
        LexVal v;
        char* q = lexem_get(p, &kind, &v, &line);
        Tok t{kind, ""};
        // An identifier is not terminated: v.w is its start and q the first character after it.
        if (kind == LX_IDENT)
            t.text.assign(v.w, size_t(q - v.w));
        else if (kind == LX_INT || kind == LX_CHAR)
            t.text = std::to_string(v.i);
        else if (kind == LX_UNSIGNED)
            t.text = std::to_string(v.u);
        else if (kind == LX_FLOAT)
            t.text = std::to_string(v.f);
        else if (kind == LX_OP)
            t.text = std::to_string(v.i);
        else if (kind == LX_STRING) {
            t.text = v.s ? v.s : "(null)";
            // The caller owns a literal's text, so it is copied into the token before it is freed.
            MyFree(v.s);
        }
        out.push_back(t);
        if (kind == LX_END) {
            // the end stays the end
            int k2;
            char* q2 = lexem_get(q, &k2, &v, &line);
            EXPECT_EQ(k2, LX_END);
            EXPECT_EQ(q2, q);
            break;
        }
        p = q;
    }
    if (lines) *lines = line;
    return out;
}

// Identifier a becomes "6:a " and the end "7 "; the last space is part of the expected strings.
std::string show(const std::vector<Tok>& ts)
{
    std::string s;
    for (const Tok& t : ts) s += std::to_string(t.kind) + (t.text.empty() ? "" : ":" + t.text) + " ";
    return s;
}

struct Case {
    std::string src;
    std::string tokens;
};

TEST(Lexer, Table)
{
    // The longest operator wins: a+++b gives 9 (++) and then 11 (+). A decimal too big for an int
    // stops at 2147483647, while a hexadecimal one keeps its low 64 bits. 'ab' packs the first
    // character lowest: 97 + 98 * 256 = 25185. A lone 0x is hexadecimal 0, but 0X is the number 0
    // followed by the name X.
    const Case table[] = {
        Case{"a+++b", "6:a 5:9 5:11 6:b 7 "},
        Case{"a->b", "6:a 5:68 6:b 7 "},
        Case{"x-=1", "6:x 5:13 1:1 7 "},
        Case{"0x1F 0x1f 0x 0X", "8:31 8:31 8:0 1:0 6:X 7 "},
        Case{"0x123456789ABCDEF01", "8:2541551405711093505 7 "},
        Case{"12 12.5 3e2 7.", "1:12 2:12.500000 2:300.000000 2:7.000000 7 "},
        Case{".5 1.5e3 1e-5", "5:37 1:5 2:1.500000 6:e3 2:0.000010 7 "},
        Case{"99999999999 -5", "1:2147483647 5:14 1:5 7 "},
        Case{"'a' 'ab' '\\n' '\\''", "3:97 8:25185 3:10 3:39 7 "},
        Case{"'abcde'", "0 6:e 0 7 "},
        Case{"\"a\\\"b\"", "4:a\"b 7 "},
        Case{"\"x\\\ny\"", "4:xy 7 "},
        Case{"\"a\\ b\"", "4:a b 7 "},
        Case{"\"unterminated", "4:unterminated 7 "},
        Case{"/* x /* y */ z */ 1", "1:1 7 "},
        Case{"// c\n2", "1:2 7 "},
        Case{"#pragma 5", "1:5 7 "},
        Case{"# global", "6:global 7 "},
        Case{"#global #include #multicall #define #globalx", "65 69 75 76 7 "},
        Case{"if else while for do return break typedef struct continue int", "24 25 26 27 28 29 30 64 66 72 6:int 7 "},
        // words a keyword's first letter and length, or its letters with more, are names
        Case{"in exit fob da ruturn brake typedeg strict continua If DO iff elsewhere _if for2 continued",
             "6:in 6:exit 6:fob 6:da 6:ruturn 6:brake 6:typedeg 6:strict 6:continua 6:If 6:DO 6:iff 6:elsewhere "
             "6:_if 6:for2 6:continued 7 "},
        // names hold ASCII letters, digits and '_' only: the characters beside the letters end them
        Case{"z_9 Z0 _ a@b a[ a`b a{ Az a/b 9:", "6:z_9 6:Z0 6:_ 6:a 0 6:b 6:a 41 6:a 0 6:b 6:a 31 6:Az 6:a 5:18 6:b 1:9 73 7 "},
        Case{"a\xc3\xa9" "b \xe9t\xe9", "6:a 0 0 6:b 0 6:t 0 7 "},
        Case{"( ) , ; { } [ ] ... .. : ::", "19 20 22 23 31 32 41 42 67 5:37 5:37 73 74 7 "},
        Case{"% ^ ~ ? \\ \x01", "0 0 0 0 0 0 7 "},
        Case{"== != <= >= && || & | ! < > = * / *= /= += -- ++",
             "5:33 5:34 5:48 5:50 5:52 5:54 5:53 5:55 5:51 5:47 5:49 5:21 5:16 5:18 5:15 5:17 5:10 5:12 5:9 7 "},
        Case{"", "7 "},
        Case{"  /* only */ // comment", "7 "}};
    for (const Case& c : table) EXPECT_EQ(show(lexAll(c.src)), c.tokens) << c.src;
}

TEST(LexerLines, CountsInsideComments)
{
    int lines = 0;
    // Counting starts at 1 and four line feeds count: after a, two in the block comment, and after
    // b.
    lexAll("a\n/* x\ny\n*/ b\n\"s\ntr\"", &lines);
    EXPECT_EQ(lines, 5); // line feeds inside a string literal are not counted
}

TEST(LexerChars, EndInsideLiteral)
{
    // Without a closing quote the pointer stops on the terminating zero instead of passing it.
    std::string buf = "'a";
    int kind, line = 1;
    LexVal v;
    char* q = lexem_get(buf.data(), &kind, &v, &line);
    EXPECT_EQ(kind, LX_UNKNOWN);
    EXPECT_EQ(q, buf.data() + buf.size());
}

} // namespace
