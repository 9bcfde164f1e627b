/*
 * Checks the string class, the 8- and 16-bit helpers and the ASCII-only case rule with small
 * literal inputs. Target buffers are prefilled with a marker value so that a write past the
 * expected end shows up. The last test builds a Turkish locale in a temporary folder, switches the
 * process to it, and undoes that before it decides whether to skip.
 */
#include "xostring.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xoconfig.h"

TEST(XoString, Constructors)
{
    EXPECT_TRUE(XoString().isEmpty());
    EXPECT_EQ(XoString("abc"), QStringLiteral("abc"));
    EXPECT_EQ(XoString("\xe9t\xe9"), QString::fromUtf8("\xc3\xa9t\xc3\xa9")); // 8-bit text is Latin-1
    const unsigned short u[] = {'x', 'y', 'z', 0};
    // The count bounds the copy, not the zero unit: two of the three letters are taken.
    EXPECT_EQ(XoString(u, 2), QStringLiteral("xy"));
    QString q = QStringLiteral("copy");
    EXPECT_EQ(XoString(q), q);
}

TEST(XoString, CopyToUint16AndEqualTo)
{
    unsigned short buf[5] = {9, 9, 9, 9, 9};
    XoString("abc").copyToUint16(buf);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[2], 'c');
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[4], 9);
    XoString a("same");
    EXPECT_EQ(a.equalTo(a), 0);
}

TEST(XoString, Keywords)
{
    XoString list("sunset ");
    // Two blanks in a row yield no empty word, and "sun" is left out because "sunset" already
    // contains it, so only "Sea" is appended.
    list.addKeywords(XoString("Sea  sun"));
    EXPECT_EQ(list, QStringLiteral("sunset Sea "));
    list.addKeywords(XoString("SEA day"));
    EXPECT_EQ(list, QStringLiteral("sunset Sea day "));

    XoString l2("sunset sea");
    // Blank queries match, a word may match inside a longer one, and one missing word fails the
    // query. "^sea" fails because the anchor means the start of the whole text, not of a word.
    struct Case {
        const char* query;
        int expect;
    } cases[] = {
        {"", 1}, {"   ", 1}, {"sea", 1}, {"SUN", 1}, {"sea x", 0}, {"s.n", 1}, {"^sea", 0}, {"(", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(l2.hasKeywords(XoString(c.query)), c.expect) << c.query;
}

TEST(WideStrings, LengthCopyAndBoundedCopy)
{
    const unsigned short src[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(Xowcslen(src), 3);
    unsigned short dst[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(Xowcscpy(dst, src), dst);
    EXPECT_EQ(dst[3], 0);
    EXPECT_EQ(dst[4], 7);

    unsigned short d2[6] = {7, 7, 7, 7, 7, 7};
    Xowcsncpy(d2, src, 3); // n equal to the length: no terminator
    EXPECT_EQ(d2[2], 'c');
    EXPECT_EQ(d2[3], 7);
    unsigned short d3[6] = {7, 7, 7, 7, 7, 7};
    Xowcsncpy(d3, src, 5);
    EXPECT_EQ(d3[3], 0);
    EXPECT_EQ(d3[4], 7); // one zero only
    unsigned short d4[6] = {7, 7, 7, 7, 7, 7};
    Xowcsncpy(d4, src, 2);
    EXPECT_EQ(d4[1], 'b');
    EXPECT_EQ(d4[2], 7);
}

TEST(EightBitStrings, StricmpAndConvertToC)
{
    EXPECT_EQ(XoStricmp("Alpha", "aLPHA"), 0);
    EXPECT_NE(XoStricmp("Alpha", "Alphab"), 0);
    EXPECT_NE(XoStricmp("a", "b"), 0);

    char* c = ConvertStringToC("\ta\\");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "\\ta\\\\");
    EXPECT_EQ(strlen(c), 5u);
    free(c);
    c = ConvertStringToC("x\ny\rz\"");
    EXPECT_STREQ(c, "x\\ny\\rz\"");
    free(c);
    EXPECT_EQ(ConvertStringToC(nullptr), nullptr);
}

// A language in which 'I' is not the capital of 'i' (Turkish, built from the system's locale
// sources): names, keys and file extensions still compare blind to ASCII case.
TEST(XoString, CaseBlindComparisonsStayAsciiInTurkish)
{
    char dir[] = "/tmp/vm_locale_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string made = std::string(dir) + "/tr_TR.UTF-8";
    const std::string def = "localedef -c -i tr_TR -f UTF-8 '" + made + "' >/dev/null 2>&1";
    (void)std::system(def.c_str());
    // The C library looks for compiled locales in LOCPATH, so this has to precede the setlocale
    // call that selects the new one.
    setenv("LOCPATH", dir, 1);
    // Copied into a string because a later setlocale call may overwrite the returned buffer.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    const bool turkish = std::setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr;
    if (turkish) {
        EXPECT_NE(std::tolower('I'), 'i'); // the library's own rule differs here
        EXPECT_EQ(XoStricmp(".AVI", ".avi"), 0);
        EXPECT_EQ(XoStricmp("VIDEO_TS.IFO", "video_ts.ifo"), 0);
        // Equal up to the end of the shorter text, which then sorts first; the next pair is
        // decided by z against y once case is folded.
        EXPECT_LT(XoStricmp("Image", "IMAGEs"), 0);
        EXPECT_GT(XoStricmp("iz", "IY"), 0);
        void* cfg = InifAlloc();
        const int32_t v = 7;
        ASSERT_TRUE(InifSet(cfg, "Settings", "MixInterval", INIF_INT, &v, sizeof v));
        int32_t got = 0;
        // Both names contain an I, the letter that Turkish rules fold differently, and are looked
        // up in another case than they were stored in.
        EXPECT_TRUE(InifGet(cfg, "SETTINGS", "mixinterval", INIF_INT, &got, sizeof got));
        EXPECT_EQ(got, 7);
        InifFree(cfg);
    }
    // The locale is process-wide, so later tests would run under the Turkish one without this.
    std::setlocale(LC_CTYPE, before.c_str());
    unsetenv("LOCPATH");
    (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    // FAIL and GTEST_SKIP return from the test, so the cleanup stands above them. A missing locale
    // is an error only where CI is "true" or "1".
    if (!turkish) {
        const char* ci = std::getenv("CI");
        if (ci && (!std::strcmp(ci, "true") || !std::strcmp(ci, "1")))
            FAIL() << "no Turkish locale (localedef and the locales package, scripts/deps.sh)";
        GTEST_SKIP() << "no Turkish locale sources";
    }
}
