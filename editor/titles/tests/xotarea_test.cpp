// The title text area offscreen: keys, mouse, selection, clipboard and menu, layout, the
// caret in the shown image, and the shortcut claims.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "titletest.h"
#include "twmodifiers.h"
#include "velmira/xorecords.h"
#include "xoprompter.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotfont.h"

using namespace vmtitle;

namespace {

QString textOf(const XoTCharline* l)
{
    QString s;
    for (const XoTCharblock* r = l->blocks; r; r = r->next) s += r->getText(false);
    return s;
}

std::vector<QString> textsOf(const XoTArea& a)
{
    std::vector<QString> out;
    for (const XoTCharline* l = a.firstLine; l; l = l->next) out.push_back(textOf(l));
    return out;
}

XoTCharline* lineAt(const XoTArea& a, int i)
{
    XoTCharline* l = a.firstLine;
    while (l && i-- > 0) l = l->next;
    return l;
}

int indexOf(const XoTArea& a, const XoTCharline* line)
{
    int i = 0;
    for (const XoTCharline* l = a.firstLine; l; l = l->next, ++i)
        if (l == line) return i;
    return -1;
}

// Selection flags of a line as a string of 0 and 1.
std::string flagsOf(const XoTCharline* l)
{
    std::string s;
    for (const XoTCharblock* r = l->blocks; r; r = r->next)
        for (uint32_t i = 0; i < r->count; ++i) s += r->selected[i] ? '1' : '0';
    return s;
}

QString lineMarkup(const QString& text, double size = 32.0, const char* align = "left", double advance = 24.0)
{
    return QStringLiteral("<line align=\"%1\" advance=%2><font face=\"DejaVu Sans\" size=%3>%4</font></line>")
        .arg(QLatin1String(align))
        .arg(advance, 0, 'f', 2)
        .arg(size, 0, 'f', 2)
        .arg(text);
}

QString titleMarkup(const std::vector<QString>& lines, double advance = 24.0)
{
    QString m;
    for (const QString& l : lines) m += lineMarkup(l, 32.0, "left", advance);
    return m;
}

// Right edge of character i of a line in contents coordinates (the line's x for i = -1).
double edge(const XoTCharline* l, int i)
{
    if (i < 0) return l->x;
    int off = 0;
    const XoTCharblock* r = l->runAt(i, &off);
    return l->x + r->x + r->positions[size_t(off)];
}

class AreaTest : public ::testing::Test {
protected:
    FontList fonts{{kSans}};
    std::unique_ptr<XoTArea> area;

    void SetUp() override
    {
        ASSERT_TRUE(XoTFont::root);
        QGuiApplication::clipboard()->clear();
        area = std::make_unique<XoTArea>();
        area->resize(480, 300);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(area.get()));
        area->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return area->focused; }));
        ASSERT_TRUE(area->picture);
    }
    void TearDown() override { XoSetPrompter(nullptr); }

    void load(const std::vector<QString>& lines, double advance = 24.0)
    {
        ASSERT_TRUE(area->create(titleMarkup(lines, advance)));
    }

    // A viewport point over character i of line n at a fraction of its width, half-way up.
    QPoint over(int n, int i, double frac)
    {
        const XoTCharline* l = lineAt(*area, n);
        const double x = edge(l, i - 1) + frac * (edge(l, i) - edge(l, i - 1));
        const double py = l->y + (l->ascent + l->descent) / 2;
        return QPoint(int(x) - area->contentsX(), int(area->picture->height - py) - area->contentsY());
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(at), QPointF(area->viewport()->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(area->viewport(), &e);
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(area.get(), Qt::Key(k), m); }
};

} // namespace

TEST_F(AreaTest, ConstructionGivesOneDefaultLine)
{
    XoTArea fresh;
    ASSERT_TRUE(fresh.firstLine);
    EXPECT_EQ(fresh.firstLine, fresh.currentLine);
    EXPECT_EQ(fresh.firstLine->next, nullptr);
    EXPECT_EQ(fresh.currentFont, XoTFont::root);
    EXPECT_EQ(fresh.currentSize, 32.0);
    EXPECT_EQ(fresh.currentAdvance, 24.0);
    EXPECT_EQ(fresh.currentAlignment, 0);
    EXPECT_EQ(fresh.objectName(), QStringLiteral("XoTArea"));
    EXPECT_EQ(fresh.cursorTimer->objectName(), QStringLiteral("CursorTimer"));
    EXPECT_FALSE(fresh.cursorTimer->isActive());
    EXPECT_EQ(fresh.minimumSize(), QSize(120, 60));
    EXPECT_EQ(fresh.picture, nullptr);
}

TEST_F(AreaTest, TypingJoinsTheDefaultRunOneTextChangedPerKey)
{
    QSignalSpy changed(area.get(), &XoTArea::textChanged);
    QTest::keyClicks(area.get(), QStringLiteral("ab"));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(area->currentLine->blocks);
    EXPECT_EQ(area->currentLine->blocks->next, nullptr);
    EXPECT_EQ(area->currentLine->blocks->getText(false), QStringLiteral("ab"));
    EXPECT_EQ(area->currentLine->blocks->font, area->currentFont);
    EXPECT_EQ(area->currentLine->blocks->size, area->currentSize);
    EXPECT_EQ(area->cursorPos, 2);
}

TEST_F(AreaTest, LineBreaksAndJoins)
{
    load({QStringLiteral("Hello")});
    area->firstLine->advance = 40;
    area->firstLine->align = 2;
    area->moveCursor(nullptr, 2, true, true);
    key(Qt::Key_Return);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("He"), QStringLiteral("llo")}));
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 0);
    EXPECT_EQ(lineAt(*area, 1)->advance, 40);
    EXPECT_EQ(lineAt(*area, 1)->align, 2);
    // Backspace at the start of the second line joins it: the cursor at the first's old count.
    key(Qt::Key_Backspace);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("Hello")}));
    EXPECT_EQ(area->currentLine, area->firstLine);
    EXPECT_EQ(area->cursorPos, 2);
    // Delete inside a line emits textChanged and keeps the cursor.
    QSignalSpy changed(area.get(), &XoTArea::textChanged);
    key(Qt::Key_Delete);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("Helo")}));
    EXPECT_EQ(area->cursorPos, 2);
    EXPECT_EQ(changed.count(), 1);
}

// Return lays the text out again at once: the picture shown after the break is already the one
// of the two lines, as a later refresh draws it.
TEST_F(AreaTest, ReturnShowsBothLinesAtOnce)
{
    load({QStringLiteral("Hello")}, 60);
    area->moveCursor(nullptr, 2, true, true);
    key(Qt::Key_Return);
    ASSERT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("He"), QStringLiteral("llo")}));
    const int w = area->picture->width, h = area->picture->height;
    const size_t n = size_t(w) * size_t(h);
    const std::vector<_color_t> shown(area->picture->pix32, area->picture->pix32 + n);
    area->refresh();
    ASSERT_EQ(area->picture->width, w);
    ASSERT_EQ(area->picture->height, h);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), area->picture->pix32,
                           [](const _color_t& a, const _color_t& b) { return a.a == b.a && a.r == b.r; }));
}

// Each drag step that changes the selection shows it at once: the picture after the step is the
// one a later refresh draws, also for steps that turn every flag of the line (all on, all off).
TEST_F(AreaTest, ADragStepShowsTheSelectionAtOnce)
{
    load({QStringLiteral("Hello world")}, 60);
    const size_t n = size_t(area->picture->width) * size_t(area->picture->height);
    auto same = [&](const std::vector<_color_t>& a) {
        return std::equal(a.begin(), a.end(), area->picture->pix32,
                          [](const _color_t& x, const _color_t& y) { return x.a == y.a && x.r == y.r; });
    };
    const std::vector<_color_t> plain(area->picture->pix32, area->picture->pix32 + n);
    mouse(QEvent::MouseButtonPress, over(0, 0, 0.2), Qt::LeftButton, Qt::LeftButton);
    const struct {
        int i;
        double frac;
        const char* flags;
    } steps[] = {{10, 0.8, "11111111111"}, {0, 0.2, "00000000000"}, {10, 0.8, "11111111111"}, {4, 0.8, "11111000000"}};
    for (const auto& k : steps) {
        SCOPED_TRACE(k.flags);
        mouse(QEvent::MouseMove, over(0, k.i, k.frac), Qt::NoButton, Qt::LeftButton);
        ASSERT_EQ(flagsOf(area->firstLine), k.flags);
        const std::vector<_color_t> shown(area->picture->pix32, area->picture->pix32 + n);
        EXPECT_EQ(same(plain), k.flags[0] == '0');
        area->refresh();
        EXPECT_TRUE(same(shown));
    }
    mouse(QEvent::MouseButtonRelease, over(0, 4, 0.8), Qt::LeftButton, Qt::NoButton);
}

// Backspace that empties a run in the middle of a line restructures the line: the empty run
// goes (its neighbours, of another size, stay two runs) and the line's metrics are those of the
// runs left.
TEST_F(AreaTest, BackspaceThatEmptiesARunRestructuresTheLine)
{
    const auto run = [](const char* text, int size) {
        return QStringLiteral("<font face=\"DejaVu Sans\" size=%1>%2</font>").arg(size).arg(QLatin1String(text));
    };
    ASSERT_TRUE(area->create(QStringLiteral("<line>") + run("A", 20) + run("B", 40) + run("C", 20) +
                             QStringLiteral("</line>")));
    XoTCharline* l = area->firstLine;
    ASSERT_TRUE(l->blocks && l->blocks->next && l->blocks->next->next);
    const double a = l->blocks->width, c = l->blocks->next->next->width, ascent = l->blocks->ascent;
    ASSERT_GT(l->ascent, ascent);
    area->moveCursor(nullptr, 2, true, true);
    key(Qt::Key_Backspace);
    ASSERT_EQ(area->firstLine, l);
    ASSERT_TRUE(l->blocks && l->blocks->next);
    EXPECT_EQ(l->blocks->getText(false), QStringLiteral("A"));
    EXPECT_EQ(l->blocks->next->getText(false), QStringLiteral("C"));
    EXPECT_EQ(l->blocks->next->next, nullptr);
    EXPECT_DOUBLE_EQ(l->width, a + c);
    EXPECT_DOUBLE_EQ(l->ascent, ascent);
    EXPECT_EQ(area->cursorPos, 1);
}

TEST_F(AreaTest, NavigationKeys)
{
    load({QStringLiteral("Hello"), QStringLiteral("World!")});
    area->moveCursor(lineAt(*area, 1), 0, true, true);
    key(Qt::Key_Left); // one before the previous line's end
    EXPECT_EQ(area->currentLine, area->firstLine);
    EXPECT_EQ(area->cursorPos, 4);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 6);
    key(Qt::Key_Up); // the position limited to the line's count
    EXPECT_EQ(area->currentLine, area->firstLine);
    EXPECT_EQ(area->cursorPos, 5);
    key(Qt::Key_Right);
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 0);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(area->currentLine, area->firstLine);
    EXPECT_EQ(area->cursorPos, 0);

    std::vector<QString> many;
    for (int i = 0; i < 25; ++i) many.push_back(QString::number(i + 1));
    load(many);
    struct Case {
        int from, key, to;
    };
    const Case cases[] = {{0, Qt::Key_PageDown, 10}, {19, Qt::Key_PageDown, 24}, {0, Qt::Key_PageUp, 0},
                          {24, Qt::Key_PageUp, 14}, {24, Qt::Key_PageDown, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        area->moveCursor(lineAt(*area, c.from), 0, true, true);
        key(c.key);
        EXPECT_EQ(indexOf(*area, area->currentLine), c.to);
    }
}

// Shift with the page keys extends the selection over the lines passed; without Shift the cursor's
// line is cleared.
TEST_F(AreaTest, ShiftWithThePageKeysSelectsOverTheLines)
{
    load({QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef")});
    area->moveCursor(area->firstLine, 1, true, true);
    key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(area->currentLine, lineAt(*area, 2));
    EXPECT_EQ(area->cursorPos, 1);
    EXPECT_EQ(flagsOf(lineAt(*area, 0)), "01");
    EXPECT_EQ(flagsOf(lineAt(*area, 1)), "11");
    EXPECT_EQ(flagsOf(lineAt(*area, 2)), "10");
    key(Qt::Key_PageUp, Qt::ShiftModifier); // back over the same lines: the marks toggle off
    EXPECT_EQ(area->currentLine, area->firstLine);
    EXPECT_EQ(area->cursorPos, 1);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(flagsOf(lineAt(*area, n)), "00") << n;
    key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(flagsOf(lineAt(*area, 1)), "11");
    key(Qt::Key_PageUp); // without Shift only the cursor's line is cleared
    EXPECT_EQ(area->currentLine, area->firstLine);
    EXPECT_EQ(flagsOf(lineAt(*area, 1)), "11");
    EXPECT_EQ(flagsOf(lineAt(*area, 2)), "00");
}

// Outside a key or mouse event the cursor moves with the modifiers held at that moment: Shift
// (bit 0x100) extends the selection when the move selects; Control alone, or a move that does not
// select, leaves it.
TEST_F(AreaTest, AMoveOutsideAnEventTakesTheShiftHeldNow)
{
    struct Case {
        int held;
        bool select;
        const char* flags;
    } cases[] = {{0x100, true, "0110"}, {0x300, true, "0110"}, {0, true, "0000"}, {0x200, true, "0000"},
                 {0x100, false, "0000"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.held);
        load({QStringLiteral("abcd")});
        area->moveCursor(area->firstLine, 1, true, false);
        TwSetModifierProvider([&k] { return k.held; });
        area->moveCursor(area->firstLine, 3, true, k.select);
        TwSetModifierProvider(nullptr);
        EXPECT_EQ(area->cursorPos, 3);
        EXPECT_EQ(flagsOf(area->firstLine), k.flags) << k.select;
    }
}

// Left at a line's start and Right at its end cross to the next line over, and without Shift they
// clear the selection of the line the cursor leaves.
TEST_F(AreaTest, CrossingALineEndWithoutShiftClearsTheLineLeft)
{
    struct Case {
        const char* what;
        int line, from, selectKey, crossKey, toLine, toPos;
    } cases[] = {
        {"Left at the start", 1, 1, Qt::Key_Left, Qt::Key_Left, 0, 1},
        {"Right at the end", 0, 1, Qt::Key_Right, Qt::Key_Right, 1, 0},
    };
    for (const Case& k : cases) {
        load({QStringLiteral("ab"), QStringLiteral("cd")});
        area->moveCursor(lineAt(*area, k.line), k.from, true, true);
        key(k.selectKey, Qt::ShiftModifier);
        ASSERT_EQ(flagsOf(lineAt(*area, k.line)), k.line == 1 ? "10" : "01") << k.what;
        key(k.crossKey);
        EXPECT_EQ(area->currentLine, lineAt(*area, k.toLine)) << k.what;
        EXPECT_EQ(area->cursorPos, k.toPos) << k.what;
        EXPECT_EQ(flagsOf(lineAt(*area, k.line)), "00") << k.what;
    }
}

// Typing over a line that is selected whole leaves only the typed character, the caret after it,
// also while the caret is shown when the selection goes.
TEST_F(AreaTest, TypingOverAWholeSelectedLine)
{
    load({QStringLiteral("abc")});
    area->moveCursor(nullptr, 0, true, true);
    key(Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(flagsOf(area->firstLine), "111");
    ASSERT_EQ(area->cursorPos, 3);
    if (!area->cursorShown) QMetaObject::invokeMethod(area.get(), "blink");
    ASSERT_TRUE(area->cursorShown);
    key(Qt::Key_X);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("x")}));
    EXPECT_EQ(area->cursorPos, 1);
}

TEST_F(AreaTest, ShiftSelectionToggles)
{
    load({QStringLiteral("Hello")});
    area->moveCursor(nullptr, 1, true, true);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(flagsOf(area->firstLine), "01100");
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(flagsOf(area->firstLine), "01000");
    key(Qt::Key_Right); // without Shift the cursor's line is cleared
    EXPECT_EQ(flagsOf(area->firstLine), "00000");
}

TEST_F(AreaTest, PasteSplitsAtLineFeedsOnly)
{
    load({QStringLiteral("Hello World")});
    area->moveCursor(nullptr, 5, true, true);
    QGuiApplication::clipboard()->setText(QStringLiteral("ab\ncd"));
    QSignalSpy changed(area.get(), &XoTArea::textChanged);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("Helloab"), QStringLiteral("cd World")}));
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 2);
    EXPECT_EQ(changed.count(), 1);

    load({QStringLiteral("x")});
    area->moveCursor(nullptr, 1, true, true);
    QGuiApplication::clipboard()->setText(QStringLiteral("1\r\n2\t3\r\n"));
    area->doPopUpMenu(2);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("x1"), QStringLiteral("23"), QString()}));
}

TEST_F(AreaTest, CopyTakesTheFirstRunOfSelectedLines)
{
    load({QStringLiteral("ab"), QString(), QStringLiteral("cd")});
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(flagsOf(lineAt(*area, 2)), "11");
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));

    load({QStringLiteral("one"), QStringLiteral("two")});
    area->doPopUpMenu(3);
    area->doPopUpMenu(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
    // Nothing selected: the clipboard becomes empty; an empty clipboard pasted deletes the selection.
    area->firstLine->clearSelection();
    lineAt(*area, 1)->clearSelection();
    area->doPopUpMenu(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    area->doPopUpMenu(3);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QString()}));
}

TEST_F(AreaTest, MenuEntriesAndTheirStates)
{
    load({QStringLiteral("Hello")});
    struct Case {
        bool select;
        QString clip;
        bool copy, paste;
    };
    const Case cases[] = {{false, QString(), false, false},
                          {true, QString(), true, false},
                          {false, QStringLiteral("x"), false, true},
                          {true, QStringLiteral("x"), true, true}};
    for (const Case& c : cases) {
        area->firstLine->clearSelection();
        if (c.select) area->firstLine->blocks->selected[1] = 1;
        if (c.clip.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(c.clip);
        std::unique_ptr<QMenu> menu(area->buildPopupMenu());
        QStringList texts;
        std::vector<bool> enabled;
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            enabled.push_back(a->isEnabled());
        }
        EXPECT_EQ(texts, (QStringList{QStringLiteral("&Copy"), QStringLiteral("&Paste"), QStringLiteral("-"),
                                      QStringLiteral("Select &All")}));
        EXPECT_EQ(enabled[0], c.copy);
        EXPECT_EQ(enabled[1], c.paste);
        EXPECT_TRUE(enabled[3]);
        EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    }
    // The menu through the prompter: Select All chosen; a disabled Copy chosen does nothing;
    // the batch answer is Cancel.
    area->firstLine->clearSelection();
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    int answer = 2;
    XoSetPrompter([&](const XoPrompt& q) {
        EXPECT_EQ(q.buttons.size(), 4);
        EXPECT_EQ(q.escapeButton, 3);
        return answer;
    });
    area->doPopUpMenu(0);
    EXPECT_EQ(flagsOf(area->firstLine), "11111");
    area->firstLine->clearSelection();
    answer = 0;
    area->doPopUpMenu(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    XoSetPrompter(nullptr);
    area->doPopUpMenu(0);
    EXPECT_EQ(flagsOf(area->firstLine), "00000");
}

// The menu's choice is carried out: Copy and Paste when enabled, Select All, and Cancel
// changes nothing.
TEST_F(AreaTest, TheMenuCarriesOutTheChosenCommand)
{
    struct Case {
        int answer;
        QString clipAfter;
        QString textAfter;
        std::string flagsAfter;
    };
    const Case cases[] = {
        {0, QStringLiteral("e"), QStringLiteral("Hello"), "01000"},
        {1, QStringLiteral("XY"), QStringLiteral("HXYllo"), "000000"},
        {2, QStringLiteral("XY"), QStringLiteral("Hello"), "11111"},
        {3, QStringLiteral("XY"), QStringLiteral("Hello"), "01000"},
    };
    for (const Case& c : cases) {
        load({QStringLiteral("Hello")});
        area->firstLine->blocks->selected[1] = 1;
        area->moveCursor(nullptr, 2, false, false);
        QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
        XoSetPrompter([&](const XoPrompt&) { return c.answer; });
        area->doPopUpMenu(0);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipAfter) << c.answer;
        EXPECT_EQ(textOf(area->firstLine), c.textAfter) << c.answer;
        EXPECT_EQ(flagsOf(area->firstLine), c.flagsAfter) << c.answer;
    }
}

// A right-button press opens the menu; over a selected character it keeps the selection and the
// cursor, over another it puts the cursor there first and the selection stays.
TEST_F(AreaTest, ARightClickOpensTheMenuWithoutClearingTheSelection)
{
    struct Case {
        int at;            // character pressed over
        int cursorAfter;
    } cases[] = {{1, 4}, {3, 3}};
    for (const Case& c : cases) {
        load({QStringLiteral("Hello")});
        area->moveCursor(nullptr, 4, false, false);
        area->firstLine->blocks->selected[1] = 1;
        area->firstLine->blocks->selected[2] = 1;
        QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
        int asked = 0;
        XoSetPrompter([&](const XoPrompt&) {
            ++asked;
            return 0; // Copy
        });
        mouse(QEvent::MouseButtonPress, over(0, c.at, 0.2), Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, over(0, c.at, 0.2), Qt::RightButton, Qt::NoButton);
        XoSetPrompter(nullptr);
        EXPECT_EQ(asked, 1) << c.at;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("el")) << c.at;
        EXPECT_EQ(flagsOf(area->firstLine), "01100") << c.at;
        EXPECT_EQ(area->cursorPos, c.cursorAfter) << c.at;
    }
}

// A drag that only takes characters off the start of the upper line still redraws the picture.
TEST_F(AreaTest, ADragThatOnlyShrinksTheUpperLineRedraws)
{
    load({QStringLiteral("abcdef"), QStringLiteral("ghijkl")}, 60);
    mouse(QEvent::MouseButtonPress, over(1, 3, 0.2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, over(0, 1, 0.2), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(flagsOf(lineAt(*area, 0)), "011111");
    ASSERT_EQ(flagsOf(lineAt(*area, 1)), "111000");
    mouse(QEvent::MouseMove, over(0, 3, 0.2), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(flagsOf(lineAt(*area, 0)), "000111");
    const size_t n = size_t(area->picture->width) * size_t(area->picture->height);
    const std::vector<_color_t> shown(area->picture->pix32, area->picture->pix32 + n);
    area->refresh();
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), area->picture->pix32,
                           [](const _color_t& a, const _color_t& b) { return a.a == b.a && a.r == b.r; }));
    mouse(QEvent::MouseButtonRelease, over(0, 3, 0.2), Qt::LeftButton, Qt::NoButton);
}

TEST_F(AreaTest, DeletingSelections)
{
    // Every character of two lines: both go, one new default line with the current attributes.
    load({QStringLiteral("ab"), QStringLiteral("cd")});
    area->firstLine->align = 1;
    area->firstLine->advance = 30;
    area->check_FS();
    area->doPopUpMenu(3);
    EXPECT_TRUE(area->deleteSelected());
    ASSERT_TRUE(area->firstLine);
    EXPECT_EQ(area->firstLine->next, nullptr);
    EXPECT_EQ(area->firstLine, area->currentLine);
    EXPECT_EQ(area->firstLine->charCount(), 0);
    EXPECT_EQ(area->firstLine->align, 1);
    EXPECT_EQ(area->firstLine->advance, 30);
    EXPECT_EQ(area->firstLine->blocks->size, 32.0);
    EXPECT_EQ(area->cursorPos, 0);

    // Two runs: the o and r of World go; the cursor after the W.
    ASSERT_TRUE(area->create(
        QStringLiteral("<line align=\"left\" advance=24.00><font face=\"DejaVu Sans\" size=32.00>Hello </font>"
                       "<font face=\"DejaVu Sans\" size=20.00>World</font></line>")));
    XoTCharblock* world = area->firstLine->blocks->next;
    ASSERT_TRUE(world);
    world->selected[1] = world->selected[2] = 1;
    EXPECT_TRUE(area->deleteSelected());
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("Hello Wld")}));
    EXPECT_EQ(area->cursorPos, 7);

    // A selection over a line break leaves both lines; nothing selected deletes nothing.
    load({QStringLiteral("Hello"), QStringLiteral("World")});
    area->firstLine->blocks->selected[4] = 1;
    lineAt(*area, 1)->blocks->selected[0] = 1;
    area->currentLine = lineAt(*area, 1);
    EXPECT_TRUE(area->deleteSelected());
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("Hell"), QStringLiteral("orld")}));
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 4);
    EXPECT_FALSE(area->deleteSelected());
}

// Emptied lines go only when more than one line lost characters.
TEST_F(AreaTest, EmptiedLinesGoOnlyWhenSeveralLinesLostCharacters)
{
    auto selectAll = [](XoTCharline* l) {
        for (XoTCharblock* r = l->blocks; r; r = r->next)
            for (uint32_t i = 0; i < r->count; ++i) r->selected[i] = 1;
    };
    // One line emptied: it stays, empty.
    load({QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef")});
    selectAll(lineAt(*area, 1));
    area->currentLine = lineAt(*area, 1);
    EXPECT_TRUE(area->deleteSelected());
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("ab"), QString(), QStringLiteral("ef")}));
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 0);
    // Two lines emptied: both go; the current line moves to the next one.
    load({QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef")});
    selectAll(lineAt(*area, 0));
    selectAll(lineAt(*area, 1));
    area->currentLine = lineAt(*area, 1);
    EXPECT_TRUE(area->deleteSelected());
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("ef")}));
    EXPECT_EQ(area->currentLine, area->firstLine);
    // One line emptied and one only shortened: the emptied one goes; the cursor at the sum of the
    // first deleted positions, 0 + 1, on the current line.
    load({QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef")});
    selectAll(lineAt(*area, 0));
    lineAt(*area, 2)->blocks->selected[1] = 1;
    area->currentLine = lineAt(*area, 2);
    EXPECT_TRUE(area->deleteSelected());
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("cd"), QStringLiteral("e")}));
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 1);
}

// A drag that first runs back to the start of its line and then onto the next line: the start
// line keeps only the characters from the anchor on, the first ones lose their flags again.
TEST_F(AreaTest, ADragOntoTheNextLineUnselectsTheStartLineBeforeTheAnchor)
{
    load({QStringLiteral("abcdef"), QStringLiteral("ghijkl")}, 60);
    mouse(QEvent::MouseButtonPress, over(0, 3, 0.2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, over(0, 0, 0.2), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(flagsOf(lineAt(*area, 0)), "111000");
    mouse(QEvent::MouseMove, over(1, 2, 0.2), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(flagsOf(lineAt(*area, 0)), "000111");
    EXPECT_EQ(flagsOf(lineAt(*area, 1)), "110000");
    mouse(QEvent::MouseButtonRelease, over(1, 2, 0.2), Qt::LeftButton, Qt::NoButton);
}

TEST_F(AreaTest, MouseClicksDragsAndDoubleClicks)
{
    // Lines apart (at the default advance of 24 lines of size 32 overlap, and a point in the
    // overlap belongs to the upper line).
    load({QStringLiteral("Hello world"), QStringLiteral("second"), QStringLiteral("third")}, 60);
    // A click on another line at the cursor's position moves there.
    area->moveCursor(area->firstLine, 2, true, true);
    mouse(QEvent::MouseButtonPress, over(1, 2, 0.2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(1, 2, 0.2), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(area->currentLine, lineAt(*area, 1));
    EXPECT_EQ(area->cursorPos, 2);
    EXPECT_FALSE(area->dragging);

    // Double click on the first l selects the word; on the place after it, nothing.
    mouse(QEvent::MouseButtonPress, over(0, 2, 0.3), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(0, 2, 0.3), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, over(0, 2, 0.3), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(0, 2, 0.3), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(flagsOf(area->firstLine), "11111000000");
    EXPECT_EQ(area->cursorPos, 5);
    mouse(QEvent::MouseButtonPress, over(0, 4, 0.7), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(0, 4, 0.7), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, over(0, 4, 0.7), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(0, 4, 0.7), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(flagsOf(area->firstLine), "00000000000");

    // Dragging from line 1 position 3 to line 3 position 2, and the other way round.
    for (bool down : {true, false}) {
        SCOPED_TRACE(down);
        const QPoint a = over(0, 3, 0.2), b = over(2, 2, 0.2);
        mouse(QEvent::MouseButtonPress, down ? a : b, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, down ? b : a, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, down ? b : a, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(flagsOf(lineAt(*area, 0)), "00011111111");
        EXPECT_EQ(flagsOf(lineAt(*area, 1)), "111111");
        EXPECT_EQ(flagsOf(lineAt(*area, 2)), "11000");
        EXPECT_EQ(area->currentLine, lineAt(*area, 2));
        EXPECT_EQ(area->cursorPos, 2);
    }
    // Moving back within one drag: the lines beyond the new span lose their flags, above and below.
    for (bool down : {true, false}) {
        SCOPED_TRACE(down);
        const int from = down ? 0 : 2, to = down ? 2 : 0, back = down ? 6 : 4;
        mouse(QEvent::MouseButtonPress, over(from, down ? 3 : 2, 0.2), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, over(to, down ? 2 : 3, 0.2), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(flagsOf(lineAt(*area, 1)), "111111");
        mouse(QEvent::MouseMove, over(from, back, 0.2), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, over(from, back, 0.2), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(flagsOf(lineAt(*area, 0)), down ? "00011100000" : "00000000000");
        EXPECT_EQ(flagsOf(lineAt(*area, 1)), "000000");
        EXPECT_EQ(flagsOf(lineAt(*area, 2)), down ? "00000" : "00110");
        EXPECT_EQ(area->currentLine, lineAt(*area, from));
        EXPECT_EQ(area->cursorPos, back);
    }
    mouse(QEvent::MouseButtonPress, over(0, 3, 0.2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, over(2, 2, 0.2), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, over(2, 2, 0.2), Qt::LeftButton, Qt::NoButton);
    // A right click inside the selection keeps it and the cursor (the menu is dismissed).
    mouse(QEvent::MouseButtonPress, over(1, 3, 0.5), Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, over(1, 3, 0.5), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(flagsOf(lineAt(*area, 1)), "111111");
    EXPECT_EQ(area->currentLine, lineAt(*area, 2));
    EXPECT_EQ(area->cursorPos, 2);
}

// A double click in a scrolled area selects the word under the pointer: the viewport point is
// taken into contents coordinates by adding the scroll.
TEST_F(AreaTest, ADoubleClickInAScrolledAreaSelectsTheWordUnderThePointer)
{
    load(std::vector<QString>(20, QStringLiteral("Hello world")), 60);
    area->verticalScrollBar()->setValue(300);
    area->refresh();
    ASSERT_EQ(area->contentsY(), 300);
    const int n = 7;
    const QPoint at = over(n, 8, 0.5);
    ASSERT_TRUE(area->viewport()->rect().contains(at)) << at.x() << "," << at.y();
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(area->currentLine, lineAt(*area, n));
    EXPECT_EQ(flagsOf(lineAt(*area, n)), "00000011111");
    EXPECT_EQ(area->cursorPos, 11);
}

// Making a point visible scrolls just far enough to keep it the margins inside the viewport (a
// margin at most half the viewport), never past the contents' ends; contents no larger than the
// viewport do not scroll.
TEST_F(AreaTest, EnsureVisibleScrollsByTheMarginsWithinTheContents)
{
    load(std::vector<QString>(60, QStringLiteral("Tg")), 24.0);
    area->refresh();
    const int pw = area->visibleWidth(), ph = area->visibleHeight(), ch = area->contentsHeight();
    ASSERT_GT(ph, 200);
    ASSERT_GT(ch, ph + 700);
    ASSERT_LE(area->contentsWidth(), pw);
    struct Case {
        int y, ym, wantY;
    } cases[] = {
        {500, 20, 520 - ph},          // below: the point ends 20 above the bottom
        {500, 20, 520 - ph},          // already visible: nothing moves
        {100, 20, 80},                // above: it ends 20 below the top
        {ch - 10, 20, ch - ph},       // near the end: no further than the contents
        {5, 20, 0},                   // near the start: no further than the start
        {600, 1000, 600 - ph + ph / 2}, // a margin of at most half the viewport
        {700, ph * 3 / 4, 700 - ph + ph / 2}, // so is one of more than half and less than the whole
    };
    for (const Case& k : cases) {
        area->ensureVisible(100, k.y, 50, k.ym);
        EXPECT_EQ(area->contentsX(), 0) << k.y;
        EXPECT_EQ(area->contentsY(), k.wantY) << k.y;
    }
    load({QStringLiteral("Tg")}, 24.0);
    area->refresh();
    ASSERT_LE(area->contentsHeight(), ph);
    area->ensureVisible(100, ph - 5, 50, 50);
    EXPECT_EQ(area->contentsY(), 0);
}

// Across, too: a point right or left of the view scrolls it just far enough to keep it the
// margin inside, never past the contents' ends; the caret at the end of a long line brings the
// line's end into view and Home brings its start back.
TEST_F(AreaTest, EnsureVisibleScrollsAcrossByTheMarginsWithinTheContents)
{
    load({QString(60, QLatin1Char('W'))});
    area->refresh();
    const int pw = area->visibleWidth(), cw = area->contentsWidth();
    ASSERT_GT(pw, 200);
    ASSERT_GT(cw, pw + 1000);
    ASSERT_LE(area->contentsHeight(), area->visibleHeight());
    struct Case {
        int x, xm, wantX;
    } cases[] = {
        {900, 20, 920 - pw},            // right of the view: it ends 20 inside the right edge
        {900, 20, 920 - pw},            // already visible: nothing moves
        {930 - pw, 20, 910 - pw},       // left of the margin: it ends 20 inside the left edge
        {cw - 10, 20, cw - pw},         // near the end: no further than the contents
        {5, 20, 0},                     // near the start: no further than the start
        {1000, 1000, 1000 - pw + pw / 2}, // a margin of at most half the viewport
        {1050, pw * 3 / 4, 1050 - pw + pw / 2}, // so is one of more than half and less than the whole
    };
    for (const Case& k : cases) {
        area->ensureVisible(k.x, 10, k.xm, 50);
        EXPECT_EQ(area->contentsX(), k.wantX) << k.x;
        EXPECT_EQ(area->contentsY(), 0) << k.x;
    }
    area->ensureVisible(0, 0, 50, 50);
    ASSERT_EQ(area->contentsX(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(area->cursorPos, 60);
    EXPECT_EQ(area->contentsX(), cw - pw);
    key(Qt::Key_Home);
    EXPECT_EQ(area->cursorPos, 0);
    EXPECT_EQ(area->contentsX(), 0);
}

// A caret move that leaves the caret outside the view scrolls it back in with 50-pixel margins:
// down, its top ends 50 above the view's bottom; up, 50 below the view's top.
TEST_F(AreaTest, ACaretMovedOutOfViewComesBackFiftyPixelsInside)
{
    load(std::vector<QString>(60, QStringLiteral("Tg")), 24.0);
    area->refresh();
    const int ph = area->visibleHeight();
    ASSERT_GT(area->contentsHeight(), ph + 700);
    ASSERT_EQ(area->contentsY(), 0);
    // The caret's top in contents coordinates, as it is drawn from the present scroll position.
    auto caretTop = [&](const XoTCharline* l) {
        const int cy = area->contentsY();
        return int(area->visibleHeight() - (l->ascent + l->y) - cy) + cy;
    };
    struct Case {
        int line;
        bool down;
    } cases[] = {{40, true}, {45, true}, {10, false}, {3, false}};
    for (const Case& k : cases) {
        XoTCharline* l = lineAt(*area, k.line);
        const int top = caretTop(l);
        ASSERT_TRUE(area->moveCursor(l, 1, true, true)) << k.line;
        ASSERT_EQ(area->currentLine, l) << k.line;
        EXPECT_EQ(area->contentsY(), k.down ? top - ph + 50 : top - 50) << k.line;
        EXPECT_EQ(area->contentsX(), 0) << k.line;
    }
}

// In fit mode a view made narrower at the same height scales the cursor's line by the new width:
// each run's size by (picture width - 8) / line width.
TEST_F(AreaTest, FitModeFollowsAViewMadeNarrower)
{
    // Without scroll bars, so that the view's height stays when its width changes.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    load({QStringLiteral("WWWWWWWWWW")});
    area->fitMode = true;
    area->moveCursor(area->firstLine, 1, true, true);
    area->fit();
    area->refresh();
    const XoTCharline* l = area->firstLine;
    // The line's width decides: its height fills the view by far less.
    ASSERT_LT((l->ascent - l->descent) / (area->picture->height - 8), 0.5);
    ASSERT_NEAR(l->width / (area->picture->width - 8), 1.0, 0.05);
    const int w0 = area->picture->width, h0 = area->picture->height;
    const double size0 = l->blocks->size, width0 = l->width;
    area->resize(area->width() - 140, area->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->picture && area->picture->width == area->visibleWidth(); }));
    ASSERT_LT(area->picture->width, w0 - 100);
    ASSERT_EQ(area->picture->height, h0);
    EXPECT_NEAR(l->blocks->size, size0 * (area->picture->width - 8) / width0, 1e-9);
    EXPECT_NEAR(l->width / (area->picture->width - 8), 1.0, 0.05);
}

// The caret blinks every half second while the area has focus: every move starts the repeating
// timer at 500 ms again, losing the focus stops it.
TEST_F(AreaTest, EveryCaretMoveRestartsTheHalfSecondBlink)
{
    load({QStringLiteral("Hello")});
    key(Qt::Key_End);
    ASSERT_EQ(area->cursorPos, 5);
    EXPECT_TRUE(area->cursorTimer->isActive());
    EXPECT_EQ(area->cursorTimer->interval(), 500);
    EXPECT_FALSE(area->cursorTimer->isSingleShot());
    key(Qt::Key_Left);
    EXPECT_TRUE(area->cursorTimer->isActive());
    EXPECT_EQ(area->cursorTimer->interval(), 500);
    area->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area->focused; }));
    EXPECT_FALSE(area->cursorTimer->isActive());
}

// The scroll bars reach the contents' ends: as far as the contents pass the viewport, nothing
// when they fit.
TEST_F(AreaTest, ScrollBarsRangeOverWhatPassesTheViewport)
{
    for (int n : {1, 60}) {
        load(std::vector<QString>(size_t(n), QStringLiteral("Tg")), 24.0);
        area->refresh();
        const int ph = area->visibleHeight(), pw = area->visibleWidth();
        EXPECT_EQ(area->verticalScrollBar()->minimum(), 0) << n;
        EXPECT_EQ(area->verticalScrollBar()->maximum(), std::max(0, area->contentsHeight() - ph)) << n;
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, n == 60) << n;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), std::max(0, area->contentsWidth() - pw)) << n;
        EXPECT_EQ(area->verticalScrollBar()->pageStep(), ph) << n;
        EXPECT_EQ(area->verticalScrollBar()->singleStep(), 20) << n;
    }
    area->resizeContents(area->visibleWidth() + 1, area->visibleHeight());
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 1);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

// A text taller than the area: the contents are the text's height plus 32 pixels, from the
// first line's top to the last line's lowest point; fewer lines, and the area's height stays.
TEST_F(AreaTest, ContentsOfATextTallerThanTheArea)
{
    const int H = area->picture->height;
    for (int n : {3, 40}) {
        std::vector<QString> lines(size_t(n), QStringLiteral("Tg"));
        load(lines, 24.0);
        area->refresh();
        const XoTCharline* first = area->firstLine;
        const XoTCharline* last = first;
        while (last->next) last = last->next;
        const double textHeight = first->y + first->ascent - (last->y + last->descent);
        EXPECT_EQ(textHeight + 32 > H, n == 40) << n;
        EXPECT_EQ(area->contentsHeight(), int(std::max(double(H), textHeight + 32) + 0.5)) << n;
    }
}

TEST_F(AreaTest, LayoutAlignsLinesAndSizesTheContents)
{
    load({QStringLiteral("a"), QStringLiteral("b")});
    XoTCharline* first = area->firstLine;
    XoTCharline* second = first->next;
    first->width = 100;
    second->width = 60;
    second->align = 1;
    area->refresh();
    EXPECT_EQ(second->x, 40);
    EXPECT_EQ(first->x, 0);
    EXPECT_EQ(area->contentsWidth(), 132);
    second->align = 2;
    area->refresh();
    EXPECT_EQ(second->x, 20);
    // Baselines: the first at H - (ascent - descent), each next one its advance lower.
    const int H = area->picture->height;
    EXPECT_DOUBLE_EQ(first->y, H - (first->ascent - first->descent));
    EXPECT_DOUBLE_EQ(second->y, first->y - second->advance);
    EXPECT_EQ(area->contentsHeight(), int(std::max(double(H), first->y + first->ascent - (second->y + second->descent) + 32) + 0.5));

    // setAlignment without a selection: only the cursor's line.
    area->currentLine = second;
    area->setAlignment(2);
    EXPECT_EQ(first->align, 0);
    EXPECT_EQ(second->align, 2);
}

// The caret stands at the right edge of the character before the cursor, at the line's start for
// position 0 and at the line's end for a position beyond it.
TEST_F(AreaTest, TheCaretStandsAtTheRightEdgeOfTheCharacterBeforeIt)
{
    load({QStringLiteral("Wide")});
    const XoTCharline* l = area->firstLine;
    for (int pos : {0, 1, 2, 3, 4}) {
        area->moveCursor(nullptr, pos, true, true);
        area->cursorTimer->stop();
        const double caretX = pos ? std::trunc(edge(l, pos - 1) - l->x) : 0;
        EXPECT_EQ(area->cursorRect.left(), int(caretX + l->x)) << pos;
    }
    EXPECT_LT(area->cursorRect.left(), int(l->x + l->width) + 1);
    // A position beyond the line's end counts as its end.
    const int end = area->cursorRect.left();
    area->cursorPos = 9;
    QMetaObject::invokeMethod(area.get(), "blink");
    EXPECT_EQ(area->cursorRect.left(), end);
}

TEST_F(AreaTest, PictureColoursAndTheCaret)
{
    load({QStringLiteral("Hi")});
    area->cursorTimer->stop();
    area->moveCursor(nullptr, 2, true, true);
    area->cursorTimer->stop();
    const XoTCharline* l = area->firstLine;
    const int H = area->picture->height, W = area->picture->width;
    // Colours: no coverage is the background, the baseline rule's alpha 16 a light grey.
    const _color_t* pic = area->picture->pix32;
    const int rule = int(std::trunc(l->y + 0.5));
    const _color_t far = pic[size_t(rule) * size_t(W) + size_t(W - 1)];
    EXPECT_EQ(far.a, 16);
    EXPECT_EQ(far.r, 255 - 210 * 16 / 256);
    EXPECT_EQ(far.g, far.r);
    const _color_t blank = pic[size_t(H - 1) * size_t(W) + size_t(W - 1)];
    EXPECT_EQ(blank.r, 210);
    EXPECT_EQ(blank.b, 220);
    int inked = 0;
    for (int i = 0; i < W * H; ++i)
        if (pic[i].a > 16) {
            ++inked;
            EXPECT_EQ(pic[i].r, 255 - 210 * pic[i].a / 256);
        }
    EXPECT_GT(inked, 100);
    // The caret: two columns at the right edge of the i, as tall as the line, inverted.
    ASSERT_TRUE(area->cursorShown);
    const int x1 = int(std::trunc(edge(l, 1) - l->x) + l->x);
    EXPECT_EQ(area->cursorRect.left(), x1);
    EXPECT_EQ(area->cursorRect.width(), 2);
    const int y1 = int(H - (l->ascent + l->y)), y2 = int(y1 + l->ascent - l->descent);
    EXPECT_EQ(area->cursorRect.top(), y1);
    EXPECT_EQ(area->cursorRect.bottom(), y2);
    const QImage& shown = area->shownImage();
    for (int vy = 0; vy < H; ++vy)
        for (int x = std::max(x1 - 2, 0); x < x1 + 4; ++x) {
            const _color_t p = pic[size_t(H - 1 - vy) * size_t(W) + size_t(x)];
            QRgb want = qRgb(p.r, p.g, p.b);
            if (area->cursorRect.contains(x, vy)) want = qRgb(255 - p.r, 255 - p.g, 255 - p.b);
            ASSERT_EQ(shown.pixel(x, vy), want) << x << "," << vy;
        }
    // Drawn again at the same place, the caret is gone.
    QMetaObject::invokeMethod(area.get(), "blink");
    EXPECT_FALSE(area->cursorShown);
    const _color_t p = pic[size_t(H - 1 - area->cursorRect.top()) * size_t(W) + size_t(x1)];
    EXPECT_EQ(area->shownImage().pixel(x1, area->cursorRect.top()), qRgb(p.r, p.g, p.b));
}

// Scrolled down by s rows, the picture is the unscrolled one moved up by s rows: runs and
// baseline rules alike are drawn at the line's y plus the scroll position.
TEST_F(AreaTest, AScrolledPictureIsTheTitleMovedUpByTheScroll)
{
    load(std::vector<QString>(60, QStringLiteral("Tg")), 24.0);
    area->cursorTimer->stop();
    area->refresh();
    ASSERT_EQ(area->contentsY(), 0);
    const int W = area->picture->width, H = area->picture->height;
    ASSERT_GT(H, 150);
    const std::vector<_color_t> still(area->picture->pix32, area->picture->pix32 + size_t(W) * size_t(H));
    const int s = 100;
    area->verticalScrollBar()->setValue(s);
    area->refresh();
    ASSERT_EQ(area->contentsY(), s);
    ASSERT_EQ(area->picture->width, W);
    ASSERT_EQ(area->picture->height, H);
    int inked = 0;
    for (int row = 0; row + s < H; ++row)
        for (int x = 0; x < W; ++x) {
            const _color_t a = still[size_t(row) * size_t(W) + size_t(x)];
            const _color_t b = area->picture->pix32[size_t(row + s) * size_t(W) + size_t(x)];
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x << "," << row;
            inked += a.a > 16;
        }
    EXPECT_GT(inked, 100);
}

TEST_F(AreaTest, FitModeScalesOnlyTheCursorsLine)
{
    load({QStringLiteral("keep"), QStringLiteral("x")});
    area->fitMode = true;
    area->moveCursor(lineAt(*area, 1), 1, true, true);
    key(Qt::Key_A);
    const XoTCharline* l = lineAt(*area, 1);
    const double w = area->picture->width - 8, h = area->picture->height - 8;
    const double fill = std::max(l->width / w, (l->ascent - l->descent) / h);
    EXPECT_NEAR(fill, 1.0, 0.03);
    EXPECT_EQ(area->firstLine->blocks->size, 32.0);
}

TEST_F(AreaTest, CreateReportsTheAlignmentEvenWhenUnchanged)
{
    QSignalSpy align(area.get(), &XoTArea::currentAlignmentChanged);
    QSignalSpy size(area.get(), &XoTArea::currentSizeChanged);
    QSignalSpy changed(area.get(), &XoTArea::textChanged);
    EXPECT_TRUE(area->create(titleMarkup({QStringLiteral("a"), QStringLiteral("b")})));
    EXPECT_EQ(align.count(), 1);
    EXPECT_EQ(size.count(), 0); // 32 as before
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(area->create(QStringLiteral("no lines")));
    EXPECT_EQ(area->firstLine, nullptr);
    // Keys that need a line do nothing; the first typed letter makes a default line.
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    EXPECT_EQ(area->firstLine, nullptr);
    key(Qt::Key_Q);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QStringLiteral("q")}));
}

TEST_F(AreaTest, RightToLeftLettersKeepTheCursor)
{
    load({QString()});
    area->moveCursor(nullptr, 0, true, true);
    QKeyEvent alef(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x05D0)));
    QApplication::sendEvent(area.get(), &alef);
    QKeyEvent bet(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x05D1)));
    QApplication::sendEvent(area.get(), &bet);
    EXPECT_EQ(area->cursorPos, 0);
    EXPECT_EQ(textsOf(*area), (std::vector<QString>{QString(QChar(0x05D1)) + QChar(0x05D0)}));
    // A key without text is left for the parent.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(area.get(), &f1);
    EXPECT_FALSE(f1.isAccepted());
}

TEST_F(AreaTest, ClaimsItsKeysBeforeShortcuts)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* inner = new XoTArea(&host);
    layout->addWidget(inner);
    int selectAll = 0, plainX = 0, insert = 0, ctrlX = 0;
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+A")), &host), &QShortcut::activated, [&] { ++selectAll; });
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("X")), &host), &QShortcut::activated, [&] { ++plainX; });
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Insert), &host), &QShortcut::activated, [&] { ++insert; });
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+X")), &host), &QShortcut::activated, [&] { ++ctrlX; });
    host.resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    inner->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inner->focused; }));
    QTest::keyClick(inner, Qt::Key_X);
    QTest::keyClick(inner, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(inner, Qt::Key_Insert);
    QTest::keyClick(inner, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(plainX, 0);
    EXPECT_EQ(selectAll, 0);
    EXPECT_EQ(insert, 1);
    EXPECT_EQ(ctrlX, 1);
    EXPECT_EQ(textOf(inner->firstLine), QStringLiteral("x"));
    EXPECT_EQ(flagsOf(inner->firstLine), "1");
}

// The claim table of the shortcut override, key by key: no modifier (the keypad flag alone
// counts as none) with a character key or a listed editing key, or Control with A, C or V.
TEST_F(AreaTest, ShortcutOverrideClaimsExactlyTheListedKeys)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool claimed;
    } cases[] = {
        {Qt::Key_X, none, true},
        {Qt::Key_Space, none, true},
        {0x0FFF, none, true},
        {Qt::Key_Backspace, none, true},
        {Qt::Key_Return, none, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Delete, none, true},
        {Qt::Key_Home, none, true},
        {Qt::Key_End, none, true},
        {Qt::Key_Left, Qt::KeypadModifier, true},
        {Qt::Key_Up, none, true},
        {Qt::Key_Right, none, true},
        {Qt::Key_Down, none, true},
        {Qt::Key_PageUp, none, true},
        {Qt::Key_PageDown, none, true},
        {Qt::Key_Insert, none, false},
        {Qt::Key_Escape, none, false},
        {Qt::Key_F1, none, false},
        {Qt::Key_X, Qt::ShiftModifier, false},
        {Qt::Key_Left, Qt::ShiftModifier, false},
        {Qt::Key_A, ctrl, true},
        {Qt::Key_C, ctrl, true},
        {Qt::Key_V, ctrl, true},
        {Qt::Key_C, ctrl | Qt::ShiftModifier, true},
        {Qt::Key_V, ctrl | Qt::KeypadModifier, true},
        {Qt::Key_X, ctrl, false},
        {Qt::Key_Left, ctrl, false},
        {Qt::Key_C, Qt::AltModifier, false},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::ShortcutOverride, c.key, c.mods);
        e.ignore();
        QApplication::sendEvent(area.get(), &e);
        EXPECT_EQ(e.isAccepted(), c.claimed) << std::hex << c.key << " " << int(c.mods);
    }
}

// Fit mode scales the cursor's line only when it has both a width and a height: a line of
// characters without width keeps its size.
TEST_F(AreaTest, FitModeLeavesALineWithoutWidth)
{
    load({QString(QChar(0x200B)) + QChar(0x200B), QStringLiteral("x")});
    area->fitMode = true;
    XoTCharline* l = lineAt(*area, 0);
    area->moveCursor(l, 1, true, true);
    ASSERT_EQ(l->charCount(), 2);
    ASSERT_EQ(l->width, 0.0);
    ASSERT_GT(l->ascent - l->descent, 0.0);
    area->fit();
    EXPECT_EQ(l->blocks->size, 32.0);
    EXPECT_EQ(l->advance, 24.0);
    // The other line, with a width, is filled to the picture.
    XoTCharline* x = lineAt(*area, 1);
    area->moveCursor(x, 1, true, true);
    area->fit();
    const double fill = std::max(x->width / (area->picture->width - 8), (x->ascent - x->descent) / (area->picture->height - 8));
    EXPECT_NEAR(fill, 1.0, 1e-9);
    EXPECT_EQ(l->blocks->size, 32.0);
}

// Typed text moves the cursor past it without extending a selection: a Shift held for capitals
// leaves every character unselected.
TEST_F(AreaTest, ShiftForCapitalsSelectsNothing)
{
    load({QStringLiteral("Hello")});
    area->moveCursor(nullptr, 1, true, true);
    for (const char ch : {'A', 'B'}) QTest::keyClick(area.get(), ch, Qt::ShiftModifier);
    EXPECT_EQ(textOf(area->firstLine), QStringLiteral("HABello"));
    EXPECT_EQ(flagsOf(area->firstLine), "0000000");
    EXPECT_EQ(area->cursorPos, 3);
    // The test's last key event (the release of Shift) still carries Shift, which the
    // application keeps as held: a release without modifiers lets it go for the next tests.
    QTest::keyRelease(area.get(), Qt::Key_Shift);
}
