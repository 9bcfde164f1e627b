/*
 * Drives the store through its public calls, comparing saved text byte for byte and reading values
 * back through a second store. Tests take their root slots through Store, and saved() and
 * loadText() form the round trip from tree to text and back to a tree. Files go into one scratch
 * folder per process, made on first use and removed at exit, so a test has to unlink whatever it
 * writes there. The later tests turn to the file itself: which kinds of file a load accepts, what
 * a killed save leaves behind, and when a save replaces the file at all.
 */
#include "xoconfig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pipetrap.h"

namespace {

// Holds one root slot for a scope. Hand on the handle h rather than the Store itself, since a copy
// would free the same slot a second time.
struct Store {
    void* h = InifAlloc();
    ~Store() { InifFree(h); }
};

// An empty leaf gives the folder's own path with a trailing slash, which is how the killed-save
// test lists the folder.
std::string tempName(const char* leaf)
{
    static std::string dir = [] {
        // mkdtemp writes the final name over the X's, so the template must be a writable array.
        char tmpl[] = "/tmp/vmcfgXXXXXX";
        // Static because the exit handler captures nothing and can reach only static storage. It
        // is built before the handler is registered, so the handler runs before the string is
        // destroyed.
        static std::string made = mkdtemp(tmpl);
        // rmdir removes only an empty folder: a file left behind by a test keeps the folder on
        // disk.
        atexit([] { rmdir(made.c_str()); });
        return made;
    }();
    return dir + "/" + leaf;
}

// A file that can't be opened yields a marker text, so it can't be mistaken for an empty file in a
// comparison.
std::string readFile(const std::string& name)
{
    std::string out;
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Gives the exact text a save of h produces. The file is removed afterwards, so the next call
// starts without one. The check is an EXPECT because ASSERT needs a function returning void.
std::string saved(void* h, const char* leaf = "vm.cfg")
{
    const std::string name = tempName(leaf);
    EXPECT_EQ(InifSave(h, name.c_str()), 1);
    std::string text = readFile(name);
    unlink(name.c_str());
    return text;
}

int loadText(void* h, const std::string& text) { return InifLoadText(h, text.data(), text.size()); }

// The frame around each saved tree; an empty store saves as these two strings and nothing between
// them.
const char kHead[] = "// vm.cfg\n// Velmira configuration file\n\n";
const char kTail[] = "\n// end of config";

} // namespace

// A null section lands in GlobalSettings. In the file the type becomes a one-letter prefix of the
// name, here "i" for an integer and "s" for the section.
TEST(ConfigStore, IntegerUnderGlobalSettings)
{
    Store s;
    int v = 5;
    ASSERT_EQ(InifSet(s.h, nullptr, "Level", INIF_INT, &v, 4), 1);
    EXPECT_EQ(saved(s.h), std::string(kHead) + "sGlobalSettings={\n  iLevel=5\n}\n" + kTail);
}

// Puts all seven key types into one tree. New entries go ahead of their older siblings, so the
// saved order is the reverse of the order of the calls: Audio, made after Video, comes first, and
// within it Mute, Gain, Empty.
TEST(ConfigStore, ExampleSavedByteExactAndReadBack)
{
    Store s;
    int width = 720;
    double aspect = 1.5;
    float gain = 0.25f;
    unsigned char mute = 200;
    // 17 bytes are one more than a row of the saved block holds, so the last value, 16, has to
    // wrap onto a second row.
    unsigned char blob[17];
    for (int i = 0; i < 17; ++i) blob[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(InifSet(s.h, "Video/Size", "Width", INIF_INT, &width, 4), 1);
    // The other separator reaches the same section as the line before.
    ASSERT_EQ(InifSet(s.h, "Video\\Size", "Aspect", INIF_DOUBLE, &aspect, 8), 1);
    // 13 is the 12 characters plus the terminating zero.
    ASSERT_EQ(InifSet(s.h, "Video", "Name", INIF_TEXT, "He said \"hi\"", 13), 1);
    ASSERT_EQ(InifSet(s.h, "video", "Path", INIF_TEXT, "C:\\dir\\", 8), 1);
    ASSERT_EQ(InifSet(s.h, "Video", "Blob", INIF_BLOCK, blob, 17), 1);
    // A null pointer is accepted with size 0; the key exists and is saved with one blank row
    // between its brackets.
    ASSERT_EQ(InifSet(s.h, "Audio", "Empty", INIF_BLOCK2, nullptr, 0), 1);
    ASSERT_EQ(InifSet(s.h, "Audio", "Gain", INIF_FLOAT, &gain, 4), 1);
    ASSERT_EQ(InifSet(s.h, "Audio", "Mute", INIF_BYTE, &mute, 1), 1);
    ASSERT_EQ(InifSet(s.h, "Hidden", "X", INIF_INT, &width, 4), 1);
    ASSERT_EQ(InifDelete(s.h, "Hidden", "X"), 1); // a section without keys is not written
    ASSERT_EQ(InifComment(s.h, "Audio", nullptr, "sound settings", 1), 1);
    // With above set to 0 the comment is accepted, hence the 1, but the saved text below doesn't
    // contain it.
    ASSERT_EQ(InifComment(s.h, "Audio", "Gain", "not written", 0), 1);

    // Quotes inside a text are escaped and backslashes are not, so Path ends in \" where that
    // quote is the closing one. The loader has to tell this from the escaped quotes in Name.
    const std::string body =
        "sAudio={\n"
        "  cMute=200\n"
        "  fGain=0.250000\n"
        "  xEmpty=(\n"
        "    \n"
        "  )\n"
        "}\n"
        "sVideo={\n"
        "  bBlob=(\n"
        "    0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,\n"
        "    16\n"
        "  )\n"
        "  tPath=\"C:\\dir\\\"\n"
        "  tName=\"He said \\\"hi\\\"\"\n"
        "  sSize={\n"
        "    dAspect=1.500000\n"
        "    iWidth=720\n"
        "  }\n"
        "}\n";
    EXPECT_EQ(saved(s.h), std::string(kHead) + "// sound settings\n" + body + kTail);

    // Read back: the loader keeps the file's order, comments are not read.
    const std::string name = tempName("vm.cfg");
    // saved() removes its file, so a file to load from has to be written separately.
    ASSERT_EQ(InifSave(s.h, name.c_str()), 1);
    Store r;
    ASSERT_EQ(InifLoad(r.h, name.c_str()), 1);
    unlink(name.c_str());
    EXPECT_EQ(saved(r.h), std::string(kHead) + body + kTail);

    char text[64];
    EXPECT_EQ(InifSize(r.h, "Video", "Name", nullptr), 13);
    EXPECT_EQ(InifGet(r.h, "Video", "Name", INIF_TEXT, text, sizeof text), 13);
    EXPECT_STREQ(text, "He said \"hi\"");
    EXPECT_EQ(InifGet(r.h, "Video", "Path", INIF_TEXT, text, sizeof text), 8);
    EXPECT_STREQ(text, "C:\\dir\\");
    unsigned char b[32];
    EXPECT_EQ(InifGet(r.h, "Video", "Blob", INIF_BLOCK, b, sizeof b), 17);
    EXPECT_EQ(memcmp(b, blob, 17), 0);
    // An empty block has size 0, the same answer as for a missing key; only the type that comes
    // back shows that the key is there.
    int type = 0;
    EXPECT_EQ(InifSize(r.h, "Audio", "Empty", &type), 0);
    EXPECT_EQ(type, INIF_BLOCK2);
    float g = 0;
    EXPECT_EQ(InifGet(r.h, "Audio", "Gain", INIF_FLOAT, &g, 4), 4);
    // 0.25 is exact in binary and within the six decimals written, so plain equality holds after
    // the round trip.
    EXPECT_EQ(g, 0.25f);
    unsigned char m = 0;
    EXPECT_EQ(InifGet(r.h, "Audio", "Mute", INIF_BYTE_ALIAS, &m, 1), 1);
    EXPECT_EQ(m, 200);
    double a = 0;
    EXPECT_EQ(InifGet(r.h, "VIDEO/size", "aspect", INIF_DOUBLE, &a, 8), 8);
    EXPECT_EQ(a, 1.5);
    // Sections report size 0 as well, and again the type tells them from something missing.
    EXPECT_EQ(InifSize(r.h, "Video", nullptr, &type), 0);
    EXPECT_EQ(type, INIF_SECTION);
}

// A read needs the key's own type, or its alias, and a buffer that holds the whole value;
// otherwise it returns 0. Nothing is cut to fit: the text "abcd" takes 5 bytes with its zero, so a
// size of 4 is refused.
TEST(ConfigStore, GetRefusals)
{
    Store s;
    int v = 7;
    double d = 2.0;
    unsigned char c = 1;
    InifSet(s.h, "S", "I", INIF_INT_ALIAS, &v, 4);
    InifSet(s.h, "S", "D", INIF_DOUBLE, &d, 8);
    InifSet(s.h, "S", "C", INIF_BYTE, &c, 1);
    InifSet(s.h, "S", "T", INIF_TEXT_ALIAS, "abcd", 5);
    InifSet(s.h, "S", "B", INIF_BLOCK, "xyz", 3);
    // The expect field serves twice: as the return value and as the number of leading buffer bytes
    // the call may change.
    struct Case {
        const char* key;
        int type;
        int size;
        int expect;
    } cases[] = {
        {"I", INIF_INT, 4, 4},       {"I", INIF_INT, 3, 0},       {"I", INIF_BYTE_ALIAS, 4, 0},
        {"i", INIF_INT_ALIAS, 4, 4}, {"D", INIF_DOUBLE, 7, 0},    {"D", INIF_DOUBLE, 8, 8},
        {"C", INIF_BYTE, 0, 0},      {"C", INIF_BYTE, 1, 1},      {"T", INIF_TEXT, 4, 0},
        {"T", INIF_TEXT, 5, 5},      {"B", INIF_BLOCK, 2, 0},     {"B", INIF_BLOCK2, 3, 0},
        {"B", INIF_BLOCK, 3, 3},     {"Missing", INIF_INT, 4, 0},
    };
    for (const Case& k : cases) {
        unsigned char buf[16];
        // The fill pattern makes stray writes visible. After a refused read, where expect is 0,
        // all 16 bytes must still hold it.
        memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(InifGet(s.h, "S", k.key, k.type, buf, k.size), k.expect) << k.key << " " << k.type << " " << k.size;
        for (int i = k.expect; i < 16; ++i) ASSERT_EQ(buf[i], 0xEE) << k.key << ": wrote past what it returned";
    }
}

TEST(ConfigStore, SetRulesAndNames)
{
    Store s;
    int a = 1, b = 2;
    EXPECT_EQ(InifSet(s.h, "S", "Foo", INIF_INT, &a, 4), 1);
    EXPECT_EQ(InifSet(s.h, "s", "FOO", INIF_INT, &b, 4), 1); // the same key
    int out = 0;
    EXPECT_EQ(InifGet(s.h, "S", "foo", INIF_INT, &out, 4), 4);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(saved(s.h), std::string(kHead) + "sS={\n  iFoo=2\n}\n" + kTail); // the first spelling stays
    EXPECT_EQ(InifSet(s.h, "S", "Bad", 2, &a, 4), 0);                          // unknown type: nothing made
    EXPECT_EQ(InifSize(s.h, "S", "Bad", nullptr), 0);
    EXPECT_EQ(InifSet(s.h, "S", "T", INIF_TEXT, "long text", 3), 0); // size below the length
    // The size may leave out the terminating zero. The store adds it to its own count, so 4 is
    // reported for "abc".
    EXPECT_EQ(InifSet(s.h, "S", "T", INIF_TEXT, "abc", 3), 1);
    EXPECT_EQ(InifSize(s.h, "S", "T", nullptr), 4);
    // Replacing a text by an integer frees the text and takes the new type.
    EXPECT_EQ(InifSet(s.h, "S", "T", INIF_INT, &a, 4), 1);
    // The size is 4 for the old text and for the new integer, so the type is what proves the
    // replacement.
    int type = 0;
    EXPECT_EQ(InifSize(s.h, "S", "T", &type), 4);
    EXPECT_EQ(type, INIF_INT);
}

TEST(ConfigStore, DeleteAndComment)
{
    Store s;
    int v = 1;
    InifSet(s.h, "A/B", "K", INIF_INT, &v, 4);
    InifSet(s.h, "A", "L", INIF_INT, &v, 4);
    // An empty comment text gives 0 even though the key exists.
    EXPECT_EQ(InifComment(s.h, "A", "L", "", 1), 0);
    EXPECT_EQ(InifComment(s.h, "A", "Missing", "x", 1), 0);
    EXPECT_EQ(InifComment(s.h, "A", "L", "the L key", 1), 1);
    // The comment line takes the indent of the entry it stands above.
    EXPECT_NE(saved(s.h).find("  // the L key\n  iL=1\n"), std::string::npos);
    // Removing a comment also returns 0, so that result alone doesn't mean the key was missing.
    EXPECT_EQ(InifComment(s.h, "A", "L", nullptr, 1), 0); // removes it
    EXPECT_EQ(saved(s.h).find("the L key"), std::string::npos);
    EXPECT_EQ(InifDelete(s.h, "A", "Missing"), 0);
    // A null key deletes the section itself with all below it, so A/B and its key go too.
    EXPECT_EQ(InifDelete(s.h, "A", nullptr), 1);
    EXPECT_EQ(InifSize(s.h, "A", nullptr, nullptr), 0);
    EXPECT_EQ(InifSize(s.h, "A/B", "K", nullptr), 0);
    EXPECT_EQ(saved(s.h), std::string(kHead) + kTail);
}

// Loads one text that mixes good and malformed entries: a bad entry costs only itself, and reading
// goes on with the next line. The same store is then loaded twice more to check merging.
TEST(ConfigStore, LoadMergesAndSkipsMalformedEntries)
{
    const std::string text =
        "// comment\n"
        "sTop={\n"
        "  iA=12\n"
        "  iB = 3\n" // a blank before "=" is part of the name
        "  cByte=300\n"
        "  f=1.5\n"
        "  qUnknown=9\n"
        "  sNoBrace=x\n"
        "  bBad=(1,2)\n"
        "  bGood=( 1 , 2 ,3 // note\n"
        "   )\n"
        "  tNoQuote=abc\n"
        "  tEsc=\"a\\\"b\"\n"
        "}\n"
        "iTopKey=4\n"
        "iLast=";
    Store s;
    ASSERT_EQ(loadText(s.h, text), 1);
    int v = 0;
    EXPECT_EQ(InifGet(s.h, "Top", "A", INIF_INT, &v, 4), 4);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InifGet(s.h, "Top", "B ", INIF_INT, &v, 4), 4);
    EXPECT_EQ(v, 3);
    unsigned char c = 0;
    EXPECT_EQ(InifGet(s.h, "Top", "Byte", INIF_BYTE, &c, 1), 1);
    // Values over a byte keep their low 8 bits: 300 becomes 44.
    EXPECT_EQ(c, 300 & 0xFF);
    float f = 0;
    // In "f=1.5" the letter is the type and nothing is left for the name, so the key is stored
    // under an empty name.
    EXPECT_EQ(InifGet(s.h, "Top", "", INIF_FLOAT, &f, 4), 4);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(InifSize(s.h, "Top", "Unknown", nullptr), 0);
    EXPECT_EQ(InifSize(s.h, "Top/NoBrace", nullptr, nullptr), 0);
    // The block closed on its opening line is dropped, while Good, with its bracket on a line of
    // its own, loads despite the blanks and the note between its values.
    EXPECT_EQ(InifSize(s.h, "Top", "Bad", nullptr), 0);
    unsigned char blk[8];
    EXPECT_EQ(InifGet(s.h, "Top", "Good", INIF_BLOCK, blk, 8), 3);
    EXPECT_EQ(blk[2], 3);
    char t[16];
    // A text without its opening quote still makes a key, holding an empty text: size 1 is just
    // the terminating zero.
    EXPECT_EQ(InifGet(s.h, "Top", "NoQuote", INIF_TEXT, t, 16), 1);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(InifGet(s.h, "Top", "Esc", INIF_TEXT, t, 16), 4);
    EXPECT_STREQ(t, "a\"b");
    // A top-level key outside any section.
    EXPECT_EQ(InifGet(s.h, "", "TopKey", INIF_INT, &v, 4), 4);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(InifSize(s.h, "", "Last", nullptr), 0); // value missing at the end

    // Loading the same text again leaves one copy of everything.
    const std::string once = saved(s.h);
    ASSERT_EQ(loadText(s.h, text), 1);
    // Comparing the whole saved text also shows that the second merge didn't change the order of
    // entries.
    EXPECT_EQ(saved(s.h), once);

    // A later file overrides keys of an earlier one.
    ASSERT_EQ(loadText(s.h, "sTop={\n  iA=99\n  iNew=1\n}\n"), 1);
    EXPECT_EQ(InifGet(s.h, "Top", "A", INIF_INT, &v, 4), 4);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(InifSize(s.h, "Top", "New", nullptr), 4);
}

// Round trips for texts whose end is hard to find in the file: a backslash right before the
// closing quote, a quote followed by a blank, a line break inside the quotes, a lone quote, and
// nothing at all.
TEST(ConfigStore, TextsEndingInBackslashAndQuotes)
{
    struct Case {
        const char* value;
    } cases[] = {{"C:\\dir\\"}, {"He said \"hi\""}, {"\""}, {"a\\"}, {"x\" "}, {"line1\nline2"}, {""}};
    for (const Case& c : cases) {
        Store s;
        ASSERT_EQ(InifSet(s.h, "S", "T", INIF_TEXT, c.value, int(strlen(c.value)) + 1), 1);
        Store r;
        ASSERT_EQ(loadText(r.h, saved(s.h)), 1);
        // Starts as "?" so that a read that writes nothing can't pass for the empty text.
        char buf[64] = "?";
        EXPECT_EQ(InifGet(r.h, "S", "T", INIF_TEXT, buf, sizeof buf), int(strlen(c.value)) + 1) << c.value;
        EXPECT_STREQ(buf, c.value);
    }
}

// Setting a key takes a path of at most 15 sections, while a file may nest 31. Beyond either limit
// the entry is refused or dropped, with no shortened path used instead.
TEST(ConfigStore, PathAndNestingLimitsAreBounded)
{
    Store s;
    int v = 1;
    std::string p15;
    // The trailing separator adds no section: this path has 15 names, and the one below has 16.
    for (int i = 0; i < 15; ++i) p15 += "a/";
    const std::string p16 = p15 + "a";
    EXPECT_EQ(InifSet(s.h, p15.c_str(), "K", INIF_INT, &v, 4), 1);
    EXPECT_EQ(InifSet(s.h, p16.c_str(), "K", INIF_INT, &v, 4), 0);
    EXPECT_EQ(InifSize(s.h, p15.c_str(), "K", nullptr), 4);
    std::string p32;
    for (int i = 0; i < 32; ++i) p32 += "a/";
    EXPECT_EQ(InifSize(s.h, p32.c_str(), "K", nullptr), 0);
    // One overlong name is refused as well, for writing and for reading.
    std::string tooLong(600, 'x');
    EXPECT_EQ(InifSet(s.h, tooLong.c_str(), "K", INIF_INT, &v, 4), 0);
    EXPECT_EQ(InifGet(s.h, tooLong.c_str(), "K", INIF_INT, &v, 4), 0);

    // Sections nested past 31 levels in a file are dropped with what they hold.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "sL={\n";
    deep += "iK=1\n";
    for (int i = 0; i < 40; ++i) deep += "}\n";
    // After stands outside the 40 nested sections. Finding it at the top level shows that the
    // closing braces of the dropped levels were still matched up.
    deep += "iAfter=2\n";
    Store d;
    ASSERT_EQ(loadText(d.h, deep), 1);
    EXPECT_EQ(InifGet(d.h, "", "After", INIF_INT, &v, 4), 4);
    EXPECT_EQ(v, 2);
    std::string p31;
    for (int i = 0; i < 31; ++i) p31 += "L/";
    EXPECT_EQ(InifSize(d.h, p31.c_str(), nullptr, nullptr), 0);
    // The line above can't tell an empty section from a missing one, both being 0, so this call
    // asks for the type, using v to receive it.
    EXPECT_EQ(InifSize(d.h, p31.c_str(), nullptr, &v), 0);
    EXPECT_EQ(v, INIF_SECTION); // the 31st level exists, empty
}

TEST(ConfigStore, FilesAndSlots)
{
    Store s;
    EXPECT_EQ(InifLoad(s.h, "/nonexistent/dir/.vmedit"), 0);
    EXPECT_EQ(InifSave(s.h, "/nonexistent/dir/.vmedit"), 0);
    int x = 0;
    // The address of a local variable is no root slot: the set returns 0, and the free below has
    // to leave the variable alone.
    EXPECT_EQ(InifSet(&x, "S", "K", INIF_INT, &x, 4), 0); // not a store handle
    InifFree(&x);

    // Takes slots until none is left. The count below relies on no other test in the process still
    // holding one.
    std::vector<void*> all;
    while (void* h = InifAlloc()) all.push_back(h);
    EXPECT_EQ(all.size(), 255u); // one slot is held by s
    InifFree(all.back());
    // Only one slot is free at this point, so the same handle must come back. It is already in the
    // list, and the loop below frees it along with the rest.
    void* again = InifAlloc();
    EXPECT_EQ(again, all.back());
    for (void* h : all) InifFree(h);
    EXPECT_EQ(InifSet(all.front(), "S", "K", INIF_INT, &x, 4), 0); // freed
}

// What may stand under the configuration's name: only a regular file of at most 64 MB is read,
// a pipe is never waited on, and anything there that could not be read is said to be so (the
// shell then keeps from saving over it). The store keeps what it had.
TEST(ConfigStore, OnlyARegularFileIsRead)
{
    const std::string dir = tempName("kinds");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string good = dir + "/good", folder = dir + "/folder", pipe = dir + "/pipe", big = dir + "/big";
    {
        FILE* f = fopen(good.c_str(), "wb");
        fputs("sS={\n  iK=7\n}\n", f);
        fclose(f);
    }
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(vmtest::makePipe(pipe));
    {
        // Sparse: past the limit without the disk space.
        FILE* f = fopen(big.c_str(), "wb");
        // Gives the file a length of 67,108,864 bytes plus one, the first size over the limit.
        ASSERT_EQ(ftruncate(fileno(f), (off_t(64) << 20) + 1), 0);
        fclose(f);
    }
    // A missing file isn't unreadable: the flag is for a name where something stands that couldn't
    // be read.
    struct Case {
        std::string path;
        int loaded;
        bool unreadable;
    } cases[] = {
        {good, 1, false}, {dir + "/missing", 0, false}, {folder, 0, true}, {pipe, 0, true}, {big, 0, true},
    };
    for (const Case& c : cases) {
        Store st;
        const int before = 5;
        InifSet(st.h, "S", "Old", INIF_INT, &before, 4);
        int loaded = -1;
        // Starts as the opposite of the expected answer, so the load must write the flag in both
        // directions, clearing it as well as setting it.
        bool unreadable = !c.unreadable;
        // Opening a pipe for reading normally waits for a writer, so the load runs under a time
        // limit.
        ASSERT_TRUE(vmtest::returnsInTime([&] { loaded = InifLoad(st.h, c.path.c_str(), &unreadable); }, {pipe}))
            << c.path;
        EXPECT_EQ(loaded, c.loaded) << c.path;
        EXPECT_EQ(unreadable, c.unreadable) << c.path;
        int v = 0;
        // The old key outlives a failed load and also a successful one, which merges into section
        // S.
        EXPECT_EQ(InifGet(st.h, "S", "Old", INIF_INT, &v, 4), 4) << c.path;
        EXPECT_EQ(InifGet(st.h, "S", "K", INIF_INT, &v, 4), c.loaded ? 4 : 0) << c.path;
    }
    // The folder has to be empty before its rmdir, or the scratch folder can't be removed at exit
    // either.
    for (const std::string& f : {good, pipe, big}) unlink(f.c_str());
    rmdir(folder.c_str());
    rmdir(dir.c_str());
}

// A save stopped at any point (here: the process killed after its first chunk) leaves the old
// file whole; a finished save replaces it and leaves nothing beside it.
TEST(ConfigStore, SaveKilledMidwayKeepsTheOldFile)
{
    const std::string name = tempName("killed.cfg");
    Store old;
    int v = 7;
    ASSERT_EQ(InifSet(old.h, "Old", "Value", INIF_INT, &v, 4), 1);
    ASSERT_EQ(InifSave(old.h, name.c_str()), 1);
    const std::string before = readFile(name);

    // The save is killed in a child process, which has its own copy of the store, so the test
    // itself goes on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // a tree far bigger than one chunk
        void* big = InifAlloc();
        std::string text(1000, 'x');
        // A thousand texts of 1000 characters make about 1 MB, so the first chunk is far from the
        // whole file.
        for (int i = 0; i < 1000; ++i)
            InifSet(big, "Big", ("Key" + std::to_string(i)).c_str(), INIF_TEXT, text.c_str(), int(text.size()));
        // SIGKILL can't be caught, so no cleanup in the save gets to run and its temporary file
        // stays.
        InifSaveChunkHook = [](size_t) { raise(SIGKILL); };
        InifSave(big, name.c_str());
        // _exit skips the exit handlers, which belong to the parent and its scratch folder.
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Makes sure that the child died from the signal and didn't get through the save to its exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(name), before);

    // the killed save's temporary file is the only thing beside the config
    auto strays = [&] {
        std::vector<std::string> out;
        DIR* d = opendir(tempName("").c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            const std::string leaf = e->d_name;
            // The dot at the end of the prefix keeps killed.cfg itself out of the list.
            if (leaf.rfind("killed.cfg.", 0) == 0) out.push_back(tempName(leaf.c_str()));
        }
        if (d) closedir(d);
        return out;
    };
    const std::vector<std::string> left = strays();
    ASSERT_EQ(left.size(), 1u);

    // the next save removes it once it is a minute old; one of a save under way stays
    v = 8;
    // The value has to change: a save whose text is already in the file leaves that file alone.
    ASSERT_EQ(InifSet(old.h, "Old", "Value", INIF_INT, &v, 4), 1);
    ASSERT_EQ(InifSave(old.h, name.c_str()), 1);
    EXPECT_EQ(strays(), left);
    // Sets access and modification time back 3600 seconds, well past the minute after which a
    // leftover counts as abandoned.
    const timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimes(left[0].c_str(), hourAgo), 0);
    // The file already holds this text, yet the leftover must be cleared away all the same.
    ASSERT_EQ(InifSave(old.h, name.c_str()), 1);
    EXPECT_TRUE(strays().empty());
    EXPECT_NE(readFile(name), before);
    Store back;
    ASSERT_EQ(InifLoad(back.h, name.c_str()), 1);
    int got = 0;
    EXPECT_EQ(InifGet(back.h, "Old", "Value", INIF_INT, &got, 4), 4);
    EXPECT_EQ(got, 8);
    unlink(name.c_str());
}

// Saving what the file already holds leaves it as it is (no new file renamed over it); any other
// content beside it, longer, shorter or of one other byte, is replaced by the tree's text.
TEST(ConfigStore, SaveLeavesAFileThatHoldsItsTextAlone)
{
    const std::string name = tempName("same.cfg");
    Store s;
    int v = 3;
    ASSERT_EQ(InifSet(s.h, "Keep", "Value", INIF_INT, &v, 4), 1);
    ASSERT_EQ(InifSave(s.h, name.c_str()), 1);
    const std::string text = readFile(name);
    // A file renamed into place brings its own inode number, so an unchanged number means the file
    // wasn't replaced. Zero stands for a failed stat.
    auto inode = [&] {
        struct stat st {};
        return ::stat(name.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    ASSERT_EQ(InifSave(s.h, name.c_str()), 1);
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(readFile(name), text);

    std::string oneByte = text;
    // Flips one bit in the middle. The length stays equal, so comparing sizes alone would miss the
    // difference.
    oneByte[text.size() / 2] ^= 1;
    for (const std::string& other : {text + "\n", text.substr(0, text.size() - 1), oneByte, std::string()}) {
        // Opening with "wb" empties the existing file in place, which is why the inode is taken
        // after this write and not before.
        FILE* f = fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(other.data(), 1, other.size(), f);
        fclose(f);
        const ino_t before = inode();
        ASSERT_EQ(InifSave(s.h, name.c_str()), 1);
        // The new file exists beside the old one until the rename, so the two can't share a
        // number.
        EXPECT_NE(inode(), before);
        EXPECT_EQ(readFile(name), text);
    }
    unlink(name.c_str());
}
