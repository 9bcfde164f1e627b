// The title model: markup parsing and writing, run normalisation, the run operations and the
// editing operations on lines and runs.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <memory>

#include "titletest.h"
#include "velmira/xorecords.h"
#include "xotchar.h"
#include "xotfont.h"

using namespace vmtitle;

namespace {

struct Lines {
    XoTCharline* first;
    explicit Lines(XoTCharline* l) : first(l) {}
    ~Lines() { XoTCharline::freeList(first); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
};

// A title as text: lines separated by " | ", each "align/advance:" then its runs as
// "text@size@font" separated by "+".
QString describe(const XoTCharline* l)
{
    if (!l) return QStringLiteral("null");
    QStringList lines;
    for (; l; l = l->next) {
        QStringList runs;
        for (const XoTCharblock* r = l->blocks; r; r = r->next)
            runs << QStringLiteral("%1@%2@%3").arg(r->getText(false)).arg(r->size).arg(r->font ? r->font->name : "-");
        lines << QStringLiteral("%1/%2:").arg(l->align).arg(l->advance) + runs.join('+');
    }
    return lines.join(QStringLiteral(" | "));
}

QString sans(const QString& text, const QString& size = QStringLiteral("20"))
{
    return QStringLiteral("<font face=\"DejaVu Sans\" size=%1>%2</font>").arg(size, text);
}

int runCount(const XoTCharline* l)
{
    int n = 0;
    for (const XoTCharblock* r = l->blocks; r; r = r->next) ++n;
    return n;
}

void select(XoTCharblock* r, std::initializer_list<int> at)
{
    for (int i : at) r->selected[size_t(i)] = 1;
}

} // namespace

TEST(TitleMarkup, TheLineExampleParsesAndWritesBack)
{
    FontList fonts;
    Lines t(XoTCharline::create(
        QStringLiteral("<line align=\"center\" advance=30><font face=\"No Such Face\" size=20>Hi</font></line>")));
    ASSERT_TRUE(t.first);
    EXPECT_EQ(describe(t.first), QStringLiteral("2/30:Hi@20@DejaVu Sans"));
    EXPECT_EQ(t.first->blocks->font, XoTFont::root);
    EXPECT_EQ(t.first->flatten(),
              QStringLiteral("<line align=\"center\" advance=30.00><font face=\"DejaVu Sans\" size=20.00>Hi</font></line>"));
    EXPECT_GT(t.first->width, 0);
    EXPECT_DOUBLE_EQ(t.first->width, t.first->blocks->width);
}

TEST(TitleMarkup, ParsingCases)
{
    FontList fonts({kSans, kSerif});
    const QString line = QStringLiteral("<line>");
    struct Case {
        const char* name;
        QString markup;
        QString want;
    };
    const std::vector<Case> cases = {
        {"capital LINE", QStringLiteral("<LINE>") + sans("A") + "</LINE>", "null"},
        {"font element first", sans("A") + line + sans("B") + "</line>", "null"},
        {"nothing", QString(), "null"},
        {"line without font elements dropped",
         line + sans("A") + "</line><line align=\"right\"></line>" + line + sans("B") + "</line>",
         "0/24:A@20@DejaVu Sans | 0/24:B@20@DejaVu Sans"},
        {"quoted advance", "<line advance=\"30\">" + sans("A") + "</line>", "0/0:A@20@DejaVu Sans"},
        {"Right is left", "<line align=\"Right\" advance=12.5>" + sans("A") + "</line>", "0/12.5:A@20@DejaVu Sans"},
        {"text between font elements dropped, runs merged", line + sans("A") + "junk" + sans("B") + "</line>",
         "0/24:AB@20@DejaVu Sans"},
        {"a tag in the text stays text", line + sans("a<b>c") + "</line>", "0/24:a<b>c@20@DejaVu Sans"},
        {"unescaped </font> cuts the text", line + sans("ab</font>cd") + "</line>", "0/24:ab@20@DejaVu Sans"},
        {"escapes read back", line + sans("x &lt;/font> &amp;lt; &gt; &") + "</line>",
         "0/24:x </font> &lt; &gt; &@20@DejaVu Sans"},
        {"face in capitals", line + "<font face=\"DEJAVU SERIF\" size=16>s</font></line>", "0/24:s@16@DejaVu Serif"},
        {"right just before the tag's end", "<line align=\"right\">" + sans("A") + "</line>", "1/24:A@20@DejaVu Sans"},
        {"center just before the tag's end", "<line align=\"center\">" + sans("A") + "</line>",
         "2/24:A@20@DejaVu Sans"},
        {"left just before the tag's end", "<line align=\"left\">" + sans("A") + "</line>", "0/24:A@20@DejaVu Sans"},
        {"another align, then the advance", "<line align=\"middle\" advance=30>" + sans("A") + "</line>",
         "0/30:A@20@DejaVu Sans"},
        {"right, then the advance", "<line align=\"right\" advance=30>" + sans("A") + "</line>", "1/30:A@20@DejaVu Sans"},
        {"a tag named lines", "<lines align=\"right\">" + sans("A") + "</line>", "1/24:A@20@DejaVu Sans"},
        {"two spaces take a later font element",
         line + "<font  face=\"DejaVu Sans\" size=20>A</font></line>" + line + sans("B", "10") + "</line>",
         "0/24:B@10@DejaVu Sans"},
        {"sizes by strtod", line + sans("a", " +1.5e1") + sans("b", "\"7\"") + "</line>",
         "0/24:a@15@DejaVu Sans+b@0@DejaVu Sans"},
        {"markup ending inside a line tag", line + sans("A") + "</line><line align=\"left",
         "0/24:A@20@DejaVu Sans"},
        {"no size= drops the line", line + sans("A") + "</line><line><font face=\"X\">B</font></line>",
         "0/24:A@20@DejaVu Sans"},
        {"no </font> at all", line + "<font face=\"DejaVu Sans\" size=20>A", "null"},
        // a tag needs two word characters: "<i>" and "</i>" between lines are no tags
        {"one-letter tag between lines", line + sans("A") + "</line><i>" + line + sans("B") + "</line>",
         "0/24:A@20@DejaVu Sans | 0/24:B@20@DejaVu Sans"},
        {"one-letter end tag between lines", line + sans("A") + "</line></i>" + line + sans("B") + "</line>",
         "0/24:A@20@DejaVu Sans | 0/24:B@20@DejaVu Sans"},
        {"two-letter tag between lines ends the title", line + sans("A") + "</line><ii>" + line + sans("B") + "</line>",
         "0/24:A@20@DejaVu Sans"},
        // underscores, digits and combining marks are word characters of a tag name too
        {"a tag of underscores between lines ends the title",
         line + sans("A") + "</line><__>" + line + sans("B") + "</line>", "0/24:A@20@DejaVu Sans"},
        {"a tag of digits between lines ends the title",
         line + sans("A") + "</line><12>" + line + sans("B") + "</line>", "0/24:A@20@DejaVu Sans"},
        {"a tag of combining marks between lines ends the title",
         line + sans("A") + QStringLiteral("</line><\u0301\u0301>") + line + sans("B") + "</line>",
         "0/24:A@20@DejaVu Sans"},
        {"two punctuation marks between lines are no tag",
         line + sans("A") + "</line><-->" + line + sans("B") + "</line>",
         "0/24:A@20@DejaVu Sans | 0/24:B@20@DejaVu Sans"},
    };
    for (const Case& c : cases) {
        Lines t(XoTCharline::create(c.markup));
        EXPECT_EQ(describe(t.first), c.want) << c.name << ": " << c.markup.toStdString();
    }
}

TEST(TitleMarkup, WithoutFontsNothingParses)
{
    XoTFont::clearFontList();
    EXPECT_EQ(XoTCharline::create(QStringLiteral("<line>") + sans("A") + "</line>"), nullptr);
    XoTCharline empty; // a line still has its one run, without a font
    EXPECT_EQ(empty.blocks->font, nullptr);
    EXPECT_EQ(empty.charCount(), 0);
}

// A run without a font measures nothing: its width, ascent and descent stay 0, also after a
// recalc, and a line of such a run has no height.
TEST(TitleMarkup, ARunWithoutAFontMeasuresNothing)
{
    XoTFont::clearFontList();
    XoTCharblock r(nullptr, QStringLiteral("abc"), 20);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.ascent, 0);
        EXPECT_EQ(r.descent, 0);
        r.recalc();
    }
    XoTCharline empty;
    empty.lineMetrics();
    EXPECT_EQ(empty.ascent, 0);
    EXPECT_EQ(empty.descent, 0);
}

// Three font elements whose faces all come to one font (unknown faces fall back to the first
// font of the list) and one size: parsing restructures once, so two runs are written back, and
// the next parse joins those. The written forms differ while the
// characters, fonts and sizes stay; the markup fuzz target (fuzz-findings/fuzz_titles_markup)
// once took that for a lost round trip.
TEST(TitleMarkup, RunsOfOneFontJoinOverTwoParses)
{
    FontList fonts({kSans, kSerif});
    const QString markup = QStringLiteral("<line><font face=\"No Such\" size=20>ab</font>"
                                          "<font face=\"Nor This\" size=20>cd</font>"
                                          "<font face=\"Nor That\" size=20>ef</font></line>");
    const QString face = XoTFont::root->name;
    Lines once(XoTCharline::create(markup));
    EXPECT_EQ(describe(once.first), QStringLiteral("0/24:abcd@20@%1+ef@20@%1").arg(face));
    const QString written = once.first->flatten();
    Lines twice(XoTCharline::create(written));
    EXPECT_EQ(describe(twice.first), QStringLiteral("0/24:abcdef@20@%1").arg(face));
    EXPECT_NE(twice.first->flatten(), written);
    Lines thrice(XoTCharline::create(twice.first->flatten()));
    EXPECT_EQ(thrice.first->flatten(), twice.first->flatten());
}

// flatten(create(flatten(x))) == flatten(x) for random titles whose texts hold markup.
TEST(TitleMarkup, RoundTripsRandomTitles)
{
    FontList fonts({kSans, kSerif});
    QRandomGenerator rng(63);
    const QStringList pieces = {"a", "Z", " ", "<", ">", "&", ";", "/", "\"", "=", "lt", "</font>", "</line>", "&lt;",
                                "&amp;", "<line>", QString::fromUtf8("ä€")};
    XoTFont* faces[2] = {XoTFont::root, XoTFont::root->next};
    for (int round = 0; round < 200; ++round) {
        XoTCharline* first = nullptr;
        XoTCharline* last = nullptr;
        const int nLines = 1 + int(rng.bounded(4));
        for (int i = 0; i < nLines; ++i) {
            auto* l = new XoTCharline;
            l->align = int(rng.bounded(4)); // 3 writes as left
            l->advance = rng.bounded(10000) / 100.0;
            delete l->blocks;
            l->blocks = nullptr;
            XoTCharblock* prev = nullptr;
            const int nRuns = 1 + int(rng.bounded(3));
            for (int r = 0; r < nRuns; ++r) {
                QString text;
                const int n = 1 + int(rng.bounded(6));
                for (int k = 0; k < n; ++k) text += pieces[int(rng.bounded(int(pieces.size())))];
                // Neighbouring runs differ in their size, so parsing keeps them apart.
                auto* run = new XoTCharblock(faces[rng.bounded(2)], text, 1 + r * 10 + rng.bounded(900) / 100.0);
                if (prev) {
                    prev->next = run;
                    run->prev = prev;
                } else {
                    l->blocks = run;
                }
                prev = run;
            }
            l->lineMetrics();
            if (last) {
                last->next = l;
                l->prev = last;
            } else {
                first = l;
            }
            last = l;
        }
        Lines x(first);
        const QString once = x.first->flatten();
        Lines y(XoTCharline::create(once));
        ASSERT_TRUE(y.first) << once.toStdString();
        ASSERT_EQ(y.first->flatten(), once);
        // The texts themselves come back, "</font>" and all.
        const XoTCharline* a = x.first;
        const XoTCharline* b = y.first;
        for (; a && b; a = a->next, b = b->next)
            for (const XoTCharblock *ra = a->blocks, *rb = b->blocks; ra && rb; ra = ra->next, rb = rb->next)
                ASSERT_EQ(ra->getText(false), rb->getText(false));
    }
}

TEST(TitleRuns, EnlargeTextAndRestructure)
{
    FontList fonts;
    XoTCharblock r(XoTFont::root, QStringLiteral("abcdefg"), 20);
    EXPECT_EQ(r.capacity, 16);
    r.enlarge(8);
    EXPECT_EQ(r.capacity, 16);
    r.enlarge(17);
    EXPECT_EQ(r.capacity, 20);
    EXPECT_EQ(r.getText(false), QStringLiteral("abcdefg"));
    EXPECT_TRUE(r.getText(true).isNull());
    select(&r, {2, 5});
    EXPECT_EQ(r.getText(true), QStringLiteral("cdef"));
    EXPECT_EQ(XoTFont::root->refs, 1);
    XoTCharblock long20(XoTFont::root, QStringLiteral("abcdefghijklmnopqrst"), 20);
    EXPECT_EQ(long20.capacity, 20);
    EXPECT_EQ(long20.count, 20u);
    EXPECT_NEAR(long20.positions[19], long20.width, 1e-3);

    // Three runs of one font, size and direction: two after one pass, one after a second.
    XoTCharline line;
    delete line.blocks;
    line.blocks = new XoTCharblock(XoTFont::root, QStringLiteral("ab"), 20);
    line.blocks->next = new XoTCharblock(XoTFont::root, QStringLiteral("cd"), 20);
    line.blocks->next->prev = line.blocks;
    line.blocks->next->next = new XoTCharblock(XoTFont::root, QStringLiteral("ef"), 20);
    line.blocks->next->next->prev = line.blocks->next;
    line.blocks->next->selected[1] = 1;
    line.restructure();
    EXPECT_EQ(runCount(&line), 2);
    line.restructure();
    ASSERT_EQ(runCount(&line), 1);
    EXPECT_EQ(line.blocks->getText(false), QStringLiteral("abcdef"));
    EXPECT_EQ(line.blocks->getText(true), QStringLiteral("d")); // flags travel with the characters
    EXPECT_DOUBLE_EQ(line.width, line.blocks->width);
    EXPECT_EQ(XoTFont::root->refs, 3);
}

// The line's ascent is the largest run ascent and its descent the smallest (lowest) run descent;
// runs of one font and size but different directions stay apart.
TEST(TitleRuns, LineMetricsAndDirections)
{
    FontList fonts;
    Lines t(XoTCharline::create(QStringLiteral("<line>") + sans("ab", "40") + sans("cd", "20") + "</line>"));
    ASSERT_TRUE(t.first);
    ASSERT_EQ(runCount(t.first), 2);
    const XoTCharblock* big = t.first->blocks;
    const XoTCharblock* small = big->next;
    ASSERT_LT(big->descent, small->descent);
    ASSERT_LT(small->descent, 0);
    EXPECT_DOUBLE_EQ(t.first->descent, big->descent);
    EXPECT_DOUBLE_EQ(t.first->ascent, big->ascent);
    EXPECT_DOUBLE_EQ(small->x, big->width);

    XoTCharline line;
    delete line.blocks;
    line.blocks = new XoTCharblock(XoTFont::root, QStringLiteral("ab"), 20);
    line.blocks->next = new XoTCharblock(XoTFont::root, QStringLiteral("cd"), 20);
    line.blocks->next->prev = line.blocks;
    line.blocks->next->direction = 1;
    line.restructure();
    ASSERT_EQ(runCount(&line), 2);
    line.blocks->next->direction = 0;
    line.restructure();
    EXPECT_EQ(runCount(&line), 1);
}

TEST(TitleEditing, AddChar)
{
    FontList fonts({kSans, kSerif});
    XoTFont* sansFont = XoTFont::find(QStringLiteral("DejaVu Sans"));
    struct Step {
        unsigned pos;
        char16_t ch;
        bool overwrite;
        XoTFont* font;
        double size;
        int result;
        const char* runs; // texts and directions of the runs afterwards
    };
    auto runsOf = [](const XoTCharline& l) {
        QStringList out;
        for (const XoTCharblock* r = l.blocks; r; r = r->next) out << r->getText(false) + '/' + QString::number(r->direction);
        return out.join('+');
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QString final = QString(); // the runs at the end, when the steps do not show them
    };
    const char16_t alef = 0x05D0, bet = 0x05D1;
    const std::vector<Case> cases = {
        {"letters join the empty run", {{0, 'a', false, sansFont, 32, 1, "a/0"}, {1, 'b', false, nullptr, 0, 1, "ab/0"}}},
        {"right-to-left letters make a run, the next goes in front",
         {{0, 'a', false, nullptr, 0, 1, "a/0"},
          {1, 'b', false, nullptr, 0, 1, "ab/0"},
          {1, alef, false, nullptr, 0, 0, ""},
          {1, bet, false, nullptr, 0, 0, ""}},
         QStringLiteral("a/0+") + QChar(bet) + QChar(alef) + "/1+b/0"},
        {"a space takes the run's direction",
         {{0, alef, false, nullptr, 0, 0, ""}, {1, ' ', false, nullptr, 0, 0, ""}},
         QString(QChar(alef)) + " /1"},
        {"another font makes a run", {{0, 'a', false, nullptr, 0, 1, "a/0"}, {1, 'b', false, sansFont, 0, 1, "a/0+b/0"},
                                      {2, 'c', false, sansFont, 0, 1, "a/0+bc/0"}}},
        {"another size makes a run", {{0, 'a', false, nullptr, 0, 1, "a/0"}, {0, 'b', false, nullptr, 20, 1, "b/0+a/0"}}},
        {"overwrite replaces", {{0, 'a', false, nullptr, 0, 1, "a/0"}, {1, 'b', false, nullptr, 0, 1, "ab/0"},
                                {0, 'c', true, nullptr, 0, 1, "cb/0"}, {2, 'd', true, nullptr, 0, 1, "cbd/0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XoTCharline line;
        for (const Step& s : c.steps) {
            EXPECT_EQ(line.addChar(s.pos, s.ch, s.overwrite, s.font, s.size), s.result);
            if (*s.runs) EXPECT_EQ(runsOf(line), QString::fromLatin1(s.runs));
        }
        if (!c.final.isNull()) EXPECT_EQ(runsOf(line), c.final);
        double w = 0;
        for (const XoTCharblock* r = line.blocks; r; r = r->next) w += r->width;
        EXPECT_DOUBLE_EQ(line.width, w);
    }
    // Overwriting keeps the character's selection flag.
    XoTCharline line;
    line.addChar(0, 'a', false, nullptr, 0);
    line.addChar(1, 'b', false, nullptr, 0);
    line.blocks->selected[1] = 1;
    line.addChar(1, 'x', true, nullptr, 0);
    EXPECT_EQ(line.blocks->getText(true), QStringLiteral("x"));
    delete line.blocks;
    line.blocks = nullptr;
    EXPECT_EQ(line.addChar(0, 'a', false, nullptr, 0), 0);
    EXPECT_EQ(line.split(0), nullptr);
}

// A character that makes a new run gives it the font and the size asked for; a null font keeps
// the run's font and a size of 0 the run's size.
TEST(TitleEditing, AddCharGivesANewRunItsFontAndSize)
{
    FontList fonts({kSans, kSerif});
    XoTFont* sans = XoTFont::find(QStringLiteral("DejaVu Sans"));
    XoTFont* serif = XoTFont::find(QStringLiteral("DejaVu Serif"));
    ASSERT_TRUE(sans && serif);
    XoTCharline line;
    EXPECT_EQ(line.addChar(0, 'a', false, sans, 32), 1);
    EXPECT_EQ(line.addChar(1, 'b', false, nullptr, 20), 1);
    EXPECT_EQ(line.addChar(2, 'c', false, serif, 0), 1);
    EXPECT_EQ(line.addChar(3, 'd', false, sans, 24), 1);
    struct Want {
        const char* text;
        XoTFont* font;
        double size;
    } want[] = {{"a", sans, 32}, {"b", sans, 20}, {"c", serif, 20}, {"d", sans, 24}};
    const XoTCharblock* r = line.blocks;
    for (const Want& w : want) {
        ASSERT_TRUE(r) << w.text;
        EXPECT_EQ(r->getText(false), QString::fromLatin1(w.text));
        EXPECT_EQ(r->font, w.font) << w.text;
        EXPECT_DOUBLE_EQ(r->size, w.size) << w.text;
        r = r->next;
    }
    EXPECT_EQ(r, nullptr);
}

// Which characters count as right-to-left, and which take the direction of the run they are
// typed into: separators and the seven punctuation categories.
TEST(TitleEditing, AddCharDirections)
{
    FontList fonts({kSans, kSerif});
    struct Case {
        char16_t ch;
        int result; // typed into a right-to-left run
        bool joins;
    } cases[] = {
        {0x05D1, 0, true},  // Hebrew letter: right-to-left
        {0x0628, 0, false}, // Arabic letter: class 13, a run of its own
        {0x202B, 0, false}, // right-to-left embedding, class 14
        {0x202E, 0, false}, // right-to-left override, class 15
        {' ', 0, true},     {0x2028, 0, true}, {0x2029, 0, true}, // separators
        {'_', 0, true},     {'-', 0, true},    {'(', 0, true},    {')', 0, true},
        {0x00AB, 0, true},  {0x00BB, 0, true}, {'!', 0, true}, // the punctuation categories
        {'+', 1, false},    {'a', 1, false},   {'5', 1, false},
    };
    for (const Case& c : cases) {
        XoTCharline line;
        ASSERT_EQ(line.addChar(0, 0x05D0, false, nullptr, 0), 0);
        ASSERT_EQ(line.blocks->direction, 1);
        EXPECT_EQ(line.addChar(1, c.ch, false, nullptr, 0), c.result) << int(c.ch);
        int runs = 0;
        for (const XoTCharblock* r = line.blocks; r; r = r->next) runs += r->count ? 1 : 0;
        EXPECT_EQ(runs == 1, c.joins) << int(c.ch);
    }

    // A split copies the run's ascent and descent to the new run, also without a font to measure.
    XoTCharblock run(nullptr, QStringLiteral("abc"), 10);
    run.ascent = 7;
    run.descent = 3;
    XoTCharblock* tail = run.split(1, false);
    ASSERT_NE(tail, &run);
    EXPECT_EQ(tail->ascent, 7);
    EXPECT_EQ(tail->descent, 3);
    delete tail;
}

// A run of more characters than a new run starts with splits whole: every character and its
// selection flag from the split point on goes to the new run, in order.
TEST(TitleEditing, SplittingALongRunKeepsEveryCharacterAndFlag)
{
    FontList fonts({kSans});
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"); // 40
    XoTCharblock r(XoTFont::root, text, 20);
    for (uint32_t i = 0; i < r.count; ++i) r.selected[i] = uint8_t(i % 3 == 0);
    XoTCharblock* tail = r.split(3, false);
    ASSERT_EQ(tail, r.next);
    EXPECT_EQ(r.getText(false), text.left(3));
    EXPECT_EQ(tail->getText(false), text.mid(3));
    ASSERT_EQ(tail->count, 37u);
    for (uint32_t i = 0; i < tail->count; ++i) EXPECT_EQ(tail->selected[i], uint8_t((i + 3) % 3 == 0)) << i;
    delete tail;
}

TEST(TitleEditing, SplitsAndSet)
{
    FontList fonts({kSans, kSerif});
    XoTFont* serifFont = XoTFont::find(QStringLiteral("DejaVu Serif"));
    {
        XoTCharblock r(XoTFont::root, QStringLiteral("abc"), 20);
        XoTCharblock* got = r.split(0, true);
        EXPECT_EQ(got, &r);
        EXPECT_EQ(r.count, 0u);
        ASSERT_TRUE(r.next);
        EXPECT_EQ(r.next->getText(false), QStringLiteral("abc"));
        delete r.next;
    }
    {
        XoTCharblock r(XoTFont::root, QStringLiteral("abc"), 20);
        r.direction = 1;
        r.kerning = false;
        XoTCharblock* got = r.split(5, false);
        EXPECT_EQ(got, r.next);
        EXPECT_EQ(got->count, 0u);
        EXPECT_EQ(got->direction, 1);
        EXPECT_TRUE(got->kerning);
        EXPECT_EQ(r.getText(false), QStringLiteral("abc"));
        delete got;
    }
    {
        XoTCharblock r(XoTFont::root, QStringLiteral("abcdef"), 20);
        XoTCharblock* m = r.split(2, true); // a new empty run between "ab" and "cdef"
        EXPECT_EQ(r.getText(false), QStringLiteral("ab"));
        EXPECT_EQ(m->count, 0u);
        ASSERT_EQ(m->prev, &r);
        EXPECT_EQ(m->next->getText(false), QStringLiteral("cdef"));
        delete m->next;
        delete m;
    }
    {
        Lines t(XoTCharline::create(QStringLiteral("<line align=\"right\" advance=40>") + sans("Hello") + "</line>"));
        XoTCharline* end = t.first->split(5);
        ASSERT_TRUE(end);
        EXPECT_EQ(describe(end), QStringLiteral("1/40:@20@DejaVu Sans"));
        EXPECT_EQ(end->next, nullptr);
        EXPECT_EQ(end->prev, nullptr);
        delete end;
        XoTCharline* rest = t.first->split(2);
        EXPECT_EQ(describe(t.first), QStringLiteral("1/40:He@20@DejaVu Sans"));
        EXPECT_EQ(describe(rest), QStringLiteral("1/40:llo@20@DejaVu Sans"));
        delete rest;
    }
    {
        // set(false, F, 0) on eight characters with 2 to 4 selected: three runs, kept apart.
        Lines t(XoTCharline::create(QStringLiteral("<line>") + sans("abcdefgh") + "</line>"));
        select(t.first->blocks, {2, 4});
        t.first->set(false, serifFont, 0);
        EXPECT_EQ(describe(t.first),
                  QStringLiteral("0/24:ab@20@DejaVu Sans+cde@20@DejaVu Serif+fgh@20@DejaVu Sans"));
        EXPECT_EQ(t.first->blocks->next->getText(true), QStringLiteral("cde"));
        // set(true, null, 20): every run size 20, then merged where font, size and direction agree.
        t.first->set(true, nullptr, 20);
        EXPECT_EQ(describe(t.first),
                  QStringLiteral("0/24:ab@20@DejaVu Sans+cde@20@DejaVu Serif+fgh@20@DejaVu Sans"));
        t.first->set(true, XoTFont::find(QStringLiteral("DejaVu Sans")), 12);
        // One pass: the first two merge, the pass goes on after them.
        EXPECT_EQ(describe(t.first), QStringLiteral("0/24:abcde@12@DejaVu Sans+fgh@12@DejaVu Sans"));
    }
    {
        // Selections at the start, at the end and over whole runs.
        Lines t(XoTCharline::create(QStringLiteral("<line>") + sans("abcd") + sans("efgh", "10") + "</line>"));
        select(t.first->blocks, {0, 1});
        select(t.first->blocks->next, {2, 3});
        t.first->set(false, nullptr, 30);
        EXPECT_EQ(describe(t.first), QStringLiteral("0/24:ab@30@DejaVu Sans+cd@20@DejaVu Sans+ef@10@DejaVu Sans+"
                                                     "gh@30@DejaVu Sans"));
    }
}

// A line split at the start of a run moves the whole run to the new line: at the line's start
// the line keeps one emptied run, at a run boundary the runs on the left stay; inside a run and at
// the line's end the characters part at the position.
TEST(TitleEditing, ALineSplitAtARunStartMovesTheWholeRun)
{
    FontList fonts({kSans});
    struct Case {
        int pos;
        const char *kept, *moved;
        double movedSize;
    } cases[] = {
        {0, "", "HelloWorld", 20}, {5, "Hello", "World", 40}, {2, "He", "lloWorld", 20},
        {7, "HelloWo", "rld", 40},  {10, "HelloWorld", "", 40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pos);
        Lines t(XoTCharline::create(QStringLiteral("<line>") + sans("Hello") + sans("World", "40") + "</line>"));
        ASSERT_EQ(runCount(t.first), 2);
        XoTCharline* moved = t.first->split(k.pos);
        ASSERT_TRUE(moved);
        QString kept, rest;
        for (const XoTCharblock* r = t.first->blocks; r; r = r->next) kept += r->getText(false);
        for (const XoTCharblock* r = moved->blocks; r; r = r->next) rest += r->getText(false);
        EXPECT_EQ(kept, QString::fromLatin1(k.kept));
        EXPECT_EQ(rest, QString::fromLatin1(k.moved));
        ASSERT_TRUE(moved->blocks);
        EXPECT_EQ(moved->blocks->size, k.movedSize);
        delete moved;
    }
}

TEST(TitleRuns, SelectedCharactersDrawInverted)
{
    FontList fonts;
    XoTCharblock r(XoTFont::root, QStringLiteral("Hi W"), 20);
    select(&r, {1, 3});
    std::vector<_color_t> px(200 * 80, _color_t{0, 0, 0, 0});
    t_XoPic pic{};
    pic.width = 200;
    pic.height = 80;
    pic.pix32 = px.data();
    std::vector<_color_t> plain = px;
    t_XoPic plainPic = pic;
    plainPic.pix32 = plain.data();
    r.selected[1] = r.selected[3] = 0;
    const _color_t black{0, 0, 0, 255};
    r.render(&plainPic, &black, 10.3, 20, 0, 0, 1);
    select(&r, {1, 3});
    r.render(&pic, &black, 10.3, 20, 0, 0, 1);
    const int r0 = int(20 + r.descent), r1 = int(20 + r.ascent);
    auto inBox = [&](int c, int row, int i) {
        const int left = i == 0 ? int(10.3) : int(r.positions[size_t(i - 1)] + 10.3 + 0.5);
        const int right = int(r.positions[size_t(i)] + 10.3 + 0.5);
        return row >= r0 && row < r1 && c >= left && c < right;
    };
    for (int row = 0; row < 80; ++row)
        for (int c = 0; c < 200; ++c) {
            const bool inverted = inBox(c, row, 1) || inBox(c, row, 3);
            const uint8_t want = inverted ? uint8_t(plain[size_t(row) * 200 + size_t(c)].a ^ 0xFF)
                                          : plain[size_t(row) * 200 + size_t(c)].a;
            ASSERT_EQ(px[size_t(row) * 200 + size_t(c)].a, want) << c << "," << row;
        }
    // Far outside the picture, or at no number: nothing is drawn or marked.
    for (const double at : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        std::fill(px.begin(), px.end(), _color_t{0, 0, 0, 0});
        r.render(&pic, &black, at, 20, 0, 0, 1);
        r.render(&pic, &black, 10.3, at, 0, 0, 1);
        EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](const _color_t& p) { return p.a == 0; })) << at;
    }
}

// A run without a font draws nothing into a picture, and no picture takes nothing from a run
// with a font.
TEST(TitleRuns, WithoutAFontOrAPictureNothingIsDrawn)
{
    FontList fonts;
    std::vector<_color_t> px(120 * 60, _color_t{1, 2, 3, 4});
    t_XoPic pic{};
    pic.width = 120;
    pic.height = 60;
    pic.pix32 = px.data();
    const _color_t black{0, 0, 0, 255};
    XoTCharblock bare(nullptr, QStringLiteral("Hi"), 20);
    EXPECT_EQ(bare.font, nullptr);
    bare.render(&pic, &black, 10, 20, 0, 0, 1);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](const _color_t& p) {
        return p.b == 1 && p.g == 2 && p.r == 3 && p.a == 4;
    }));
    XoTCharblock r(XoTFont::root, QStringLiteral("Hi"), 20);
    select(&r, {0, 1});
    r.render(static_cast<t_XoPic*>(nullptr), &black, 10, 20, 0, 0, 1);
    // the same run does draw into the picture
    r.render(&pic, &black, 10, 20, 0, 0, 1);
    EXPECT_FALSE(std::all_of(px.begin(), px.end(), [](const _color_t& p) { return p.a == 4; }));
}

// The marked rows run from the truncated pen y + descent to the truncated pen y + ascent, the
// first raised to 0 and the last lowered to the picture's height; the columns stop at 0 and at
// the width. A run at the picture's top, bottom and sides is marked up to its edges.
TEST(TitleRuns, SelectionMarksAreClippedToThePicture)
{
    FontList fonts;
    XoTCharblock r(XoTFont::root, QStringLiteral("Hi W"), 20);
    const int W = 200, H = 80;
    ASSERT_LT(r.descent, 0);
    ASSERT_GT(r.ascent, 2);
    struct Case {
        const char* what;
        double px, py;
        double runX = 0; // the run's offset in its line
    };
    const Case cases[] = {
        {"inside", 10.3, 20},
        {"the box's lowest row exactly at 0", 10.3, -r.descent},
        {"the box's lowest row half a pixel into the picture", 10.3, -r.descent + 0.5},
        {"the box's lowest row one pixel above the picture", 10.3, -r.descent - 1},
        {"crossing the top", 10.3, 2},
        {"crossing the bottom", 10.3, H - 3},
        {"the box's highest row exactly at the height", 10.3, H - r.ascent},
        {"the box's highest row just beyond the height", 10.3, H - r.ascent + 0.5},
        {"crossing the left side", -4.6, 20},
        {"crossing the right side", W - r.positions[2] - 0.2, 20},
        {"a run 23.6 pixels into its line", 10.3, 20, 23.6},
    };
    const _color_t black{0, 0, 0, 255};
    const auto trunc = [](double v) { return int(v); };
    for (const Case& k : cases) {
        std::vector<_color_t> plain(size_t(W * H), _color_t{0, 0, 0, 0}), px = plain;
        t_XoPic plainPic{}, pic{};
        plainPic.width = pic.width = W;
        plainPic.height = pic.height = H;
        plainPic.pix32 = plain.data();
        pic.pix32 = px.data();
        std::fill(r.selected.begin(), r.selected.end(), 0);
        r.x = k.runX;
        r.render(&plainPic, &black, k.px, k.py, 0, 0, 1);
        select(&r, {0, 2});
        r.render(&pic, &black, k.px, k.py, 0, 0, 1);
        const double yb = k.py + r.y;
        const int r0 = std::min(std::max(trunc(yb + r.descent), 0), H);
        const int r1 = std::min(std::max(trunc(yb + r.ascent), 0), H);
        auto marked = [&](int c, int row) {
            if (row < r0 || row >= r1) return false;
            for (int i : {0, 2}) {
                const int left = i == 0 ? trunc(k.px + r.x) : trunc(r.x + r.positions[size_t(i - 1)] + k.px + 0.5);
                const int right = trunc(r.x + r.positions[size_t(i)] + k.px + 0.5);
                if (c >= left && c < right) return true;
            }
            return false;
        };
        int inverted = 0;
        for (int row = 0; row < H; ++row)
            for (int c = 0; c < W; ++c) {
                const size_t at = size_t(row) * size_t(W) + size_t(c);
                const bool m = marked(c, row);
                inverted += m;
                ASSERT_EQ(px[at].a, m ? uint8_t(plain[at].a ^ 0xFF) : plain[at].a)
                    << k.what << ": " << c << "," << row;
            }
        EXPECT_GT(inverted, 0) << k.what;
    }
}

// A run filled to its capacity marks its last selected character and nothing past its end.
TEST(TitleRuns, AFullRunMarksItsLastSelectedCharacter)
{
    FontList fonts;
    XoTCharblock r(XoTFont::root, QStringLiteral("ABCDEFGHIJKLMNOP"), 10);
    ASSERT_EQ(r.count, 16u);
    ASSERT_EQ(r.capacity, 16);
    const int W = 400, H = 40;
    std::vector<_color_t> plain(size_t(W * H), _color_t{0, 0, 0, 0}), px = plain;
    t_XoPic plainPic{}, pic{};
    plainPic.width = pic.width = W;
    plainPic.height = pic.height = H;
    plainPic.pix32 = plain.data();
    pic.pix32 = px.data();
    const _color_t black{0, 0, 0, 255};
    r.render(&plainPic, &black, 5, 15, 0, 0, 1);
    select(&r, {15});
    r.render(&pic, &black, 5, 15, 0, 0, 1);
    ASSERT_LT(r.positions[15] + 5.5, W);
    const int left = int(r.positions[14] + 5 + 0.5), right = int(r.positions[15] + 5 + 0.5);
    const int r0 = int(15 + r.descent), r1 = int(15 + r.ascent);
    for (int row = 0; row < H; ++row)
        for (int c = 0; c < W; ++c) {
            const size_t at = size_t(row) * size_t(W) + size_t(c);
            const bool m = row >= r0 && row < r1 && c >= left && c < right;
            ASSERT_EQ(px[at].a, m ? uint8_t(plain[at].a ^ 0xFF) : plain[at].a) << c << "," << row;
        }
}

// Face names and size texts are read as 8-bit text: a character above U+00FF, or a zero
// character, ends them there; U+00FF itself is kept.
TEST(TitleMarkup, FaceAndSizeEndAtACharacterAboveEightBits)
{
    FontList fonts({kSans, kSerif});
    const QString line = QStringLiteral("<line>");
    auto font = [](const QString& face, const QString& size) {
        return QStringLiteral("<font face=\"") + face + QStringLiteral("\" size=") + size + QStringLiteral(">A</font>");
    };
    const QString sans = QStringLiteral("DejaVu Sans");
    ASSERT_EQ(XoTFont::root, XoTFont::find(QStringLiteral("DejaVu Serif"))); // unknown faces take it
    struct Case {
        const char* name;
        QString face, size, want;
    } cases[] = {
        {"plain", sans, "16", "0/24:A@16@DejaVu Sans"},
        {"U+0100 ends the face", sans + QChar(0x100) + "x", "16", "0/24:A@16@DejaVu Sans"},
        {"U+0153 ends the face", sans + QChar(0x153), "16", "0/24:A@16@DejaVu Sans"},
        {"a zero ends the face", sans + QChar(0) + "x", "16", "0/24:A@16@DejaVu Sans"},
        {"U+00FF is kept", sans + QChar(0xFF), "16", "0/24:A@16@DejaVu Serif"},
        {"U+0131 ends the size", sans, QStringLiteral("1") + QChar(0x131) + "5", "0/24:A@1@DejaVu Sans"},
        {"U+0132 ends the size", sans, QStringLiteral("2") + QChar(0x132) + "0", "0/24:A@2@DejaVu Sans"},
    };
    for (const Case& c : cases) {
        Lines t(XoTCharline::create(line + font(c.face, c.size) + "</line>"));
        EXPECT_EQ(describe(t.first), c.want) << c.name;
    }
}

// Any positive size other than the run's makes a run of that size, the smallest ones included;
// the run's own size, 0 and below join the run.
TEST(TitleEditing, AddCharWithAnySmallPositiveSizeMakesARun)
{
    FontList fonts({kSans, kSerif});
    XoTFont* sans = XoTFont::find(QStringLiteral("DejaVu Sans"));
    ASSERT_TRUE(sans);
    struct Case {
        double size;
        int runs;
        double second; // the size of the character's run
    } cases[] = {{1, 2, 1}, {0.5, 2, 0.5}, {1.5, 2, 1.5}, {2, 2, 2}, {20, 1, 20}, {0, 1, 20}, {-1, 1, 20}};
    for (const Case& c : cases) {
        XoTCharline line;
        ASSERT_EQ(line.addChar(0, 'a', false, sans, 20), 1);
        ASSERT_EQ(line.addChar(1, 'b', false, nullptr, c.size), 1);
        EXPECT_EQ(runCount(&line), c.runs) << c.size;
        const XoTCharblock* last = line.lastRun();
        EXPECT_EQ(last->getText(false), c.runs == 2 ? QStringLiteral("b") : QStringLiteral("ab")) << c.size;
        EXPECT_DOUBLE_EQ(last->size, c.second) << c.size;
        EXPECT_DOUBLE_EQ(line.blocks->size, 20) << c.size;
    }
}

// The selection of a run, from its first to its last flagged character, the run's two ends
// included: its text, its ends and whether it has one.
TEST(TitleRuns, TheSelectionRunsFromTheFirstToTheLastFlaggedCharacter)
{
    FontList fonts;
    struct Case {
        std::initializer_list<int> flagged;
        int first, last;
        const char* text;
    } cases[] = {
        {{}, -1, -1, nullptr}, {{0}, 0, 0, "a"},   {{4}, 4, 4, "e"},        {{0, 4}, 0, 4, "abcde"},
        {{1}, 1, 1, "b"},      {{1, 3}, 1, 3, "bcd"}, {{3, 4}, 3, 4, "de"},
    };
    for (const Case& c : cases) {
        XoTCharblock r(XoTFont::root, QStringLiteral("abcde"), 20);
        select(&r, c.flagged);
        EXPECT_EQ(r.firstSelected(), c.first) << c.first;
        EXPECT_EQ(r.lastSelected(), c.last) << c.first;
        EXPECT_EQ(r.hasSelection(), c.first >= 0) << c.first;
        if (c.text) EXPECT_EQ(r.getText(true), QString::fromLatin1(c.text)) << c.first;
        else EXPECT_TRUE(r.getText(true).isNull());
        XoTCharline line;
        delete line.blocks;
        line.blocks = new XoTCharblock(XoTFont::root, QStringLiteral("xy"), 20);
        line.blocks->next = new XoTCharblock(XoTFont::root, QStringLiteral("abcde"), 12);
        line.blocks->next->prev = line.blocks;
        select(line.blocks->next, c.flagged);
        EXPECT_EQ(line.hasSelection(), c.first >= 0) << c.first;
    }
}

// Inserting into a full run grows it by 32 slots (rounded up to a multiple of 4) first; a run
// with room left keeps its capacity.
TEST(TitleRuns, InsertingIntoAFullRunGrowsItByThirtyTwo)
{
    FontList fonts;
    struct Case {
        const char* text;
        int capacityBefore, capacityAfter;
    } cases[] = {
        {"abcde", 16, 16}, {"abcdefghijklmno", 16, 16}, {"abcdefghijklmnop", 16, 48}, {"abcdefghijklmnopq", 20, 20},
        {"abcdefghijklmnopqrst", 20, 52},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        XoTCharblock r(XoTFont::root, text, 20);
        ASSERT_EQ(r.capacity, c.capacityBefore) << c.text;
        r.insertChar(2, 'x');
        EXPECT_EQ(r.capacity, c.capacityAfter) << c.text;
        EXPECT_EQ(r.getText(false), text.left(2) + QLatin1Char('x') + text.mid(2)) << c.text;
    }
}

// A character inserted into a run comes unselected, and the flags of the characters after it
// move with them, at the run's start, inside and at its end.
TEST(TitleRuns, AnInsertedCharacterComesUnselectedAndTheFlagsMoveWithTheirCharacters)
{
    FontList fonts;
    struct Case {
        unsigned at;
        std::initializer_list<int> flagged;
        const char* text;
        const char* selected;
    } cases[] = {
        {0, {0}, "xabcd", "a"},   {0, {3}, "xabcd", "d"},  {1, {2}, "axbcd", "c"}, {2, {0, 1}, "abxcd", "ab"},
        {2, {1, 2}, "abxcd", "bxc"},
        {2, {2, 3}, "abxcd", "cd"}, {4, {3}, "abcdx", "d"}, {4, {}, "abcdx", nullptr},
    };
    for (const Case& c : cases) {
        XoTCharblock r(XoTFont::root, QStringLiteral("abcd"), 20);
        select(&r, c.flagged);
        r.insertChar(c.at, 'x');
        EXPECT_EQ(r.getText(false), QString::fromLatin1(c.text)) << c.at;
        EXPECT_EQ(r.selected[c.at], 0) << c.at;
        if (c.selected) EXPECT_EQ(r.getText(true), QString::fromLatin1(c.selected)) << c.at;
        else EXPECT_FALSE(r.hasSelection()) << c.at;
        int flags = 0;
        for (uint32_t i = 0; i < r.count; ++i) flags += r.selected[i] ? 1 : 0;
        EXPECT_EQ(flags, int(c.flagged.size())) << c.at;
    }
}

// Giving a font or a size measures the run again: afterwards every run is as wide and as tall,
// and its characters' right edges lie where they do, as in a run just made with its font, text
// and size; the line's width is the sum of its runs.
TEST(TitleEditing, SetMeasuresTheRunsAgain)
{
    FontList fonts({kSans, kSerif});
    XoTFont* serifFont = XoTFont::find(QStringLiteral("DejaVu Serif"));
    ASSERT_TRUE(serifFont);
    const struct {
        const char* what;
        bool whole;
        bool withFont;
        double size;
    } cases[] = {
        {"whole, font only", true, true, 0},    {"whole, size only", true, false, 44},
        {"whole, both", true, true, 12},        {"selection, font only", false, true, 0},
        {"selection, size only", false, false, 44}, {"selection, both", false, true, 12},
    };
    for (const auto& c : cases) {
        Lines t(XoTCharline::create(QStringLiteral("<line>") + sans("WAWAWAWA") + "</line>"));
        ASSERT_TRUE(t.first) << c.what;
        select(t.first->blocks, {2, 4});
        t.first->set(c.whole, c.withFont ? serifFont : nullptr, c.size);
        double sum = 0;
        int runs = 0;
        for (const XoTCharblock* r = t.first->blocks; r; r = r->next, ++runs) {
            XoTCharblock fresh(r->font, r->getText(false), r->size);
            EXPECT_DOUBLE_EQ(r->width, fresh.width) << c.what << " run " << runs;
            EXPECT_DOUBLE_EQ(r->ascent, fresh.ascent) << c.what << " run " << runs;
            EXPECT_DOUBLE_EQ(r->descent, fresh.descent) << c.what << " run " << runs;
            for (uint32_t i = 0; i < r->count; ++i)
                EXPECT_FLOAT_EQ(r->positions[i], fresh.positions[i]) << c.what << " run " << runs << " char " << i;
            sum += r->width;
        }
        EXPECT_EQ(runs, c.whole ? 1 : 3) << c.what;
        EXPECT_DOUBLE_EQ(t.first->width, sum) << c.what;
    }
}
