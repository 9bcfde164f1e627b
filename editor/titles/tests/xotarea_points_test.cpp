// The title text area's point-to-text rule at its edges: a point exactly on a character's right
// edge, on a zero-width character, before and after a line, and exactly on a line's top or
// bottom. The lines' metrics are set by hand, in whole pixels, after the layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "titletest.h"
#include "velmira/xorecords.h"
#include "xotarea.h"
#include "xotchar.h"

using namespace vmtitle;

namespace {

class AreaPoints : public ::testing::Test {
protected:
    FontList fonts{{kSans}};
    std::unique_ptr<XoTArea> area;

    void SetUp() override
    {
        ASSERT_TRUE(XoTFont::root);
        area = std::make_unique<XoTArea>();
        area->resize(480, 300);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
        const QString line = QStringLiteral("<line><font face=\"DejaVu Sans\" size=32>abc</font></line>");
        ASSERT_TRUE(area->create(line + line));
        ASSERT_TRUE(area->picture);
        first = area->firstLine;
        second = first->next;
        ASSERT_TRUE(second);
        ASSERT_EQ(first->charCount(), 3);
        ASSERT_EQ(first->blocks->next, nullptr); // one run
    }

    // A line at x with its characters' right edges (run-relative) and its vertical metrics.
    static void shape(XoTCharline* l, double x, std::vector<float> rights, double y, double ascent, double descent)
    {
        l->x = x;
        l->blocks->x = 0;
        l->blocks->positions = std::move(rights);
        l->y = y;
        l->ascent = ascent;
        l->descent = descent;
    }

    // The line and position under a point whose height above the picture's bottom is py.
    std::pair<XoTCharline*, double> at(int x, int py, bool strict = false)
    {
        double px, ppy, pos;
        XoTCharline* line = nullptr;
        area->mapToPic(x, area->picture->height - py, &px, &ppy, &line, &pos, strict);
        return {line, pos};
    }

    XoTCharline* first = nullptr;
    XoTCharline* second = nullptr;
};

} // namespace

TEST_F(AreaPoints, CharacterEdges)
{
    // Characters of 10, 10 and 15 pixels from x = 5: their right edges at 15, 25 and 40.
    shape(first, 5, {10, 20, 35}, 200, 30, -8);
    shape(second, 0, {10, 20, 30}, 100, 30, -8);
    struct Case {
        int x;
        double pos;
    } cases[] = {
        {5, 0},    // the line's left edge
        {4, -0.1}, // before the line: a negative fraction of the first character
        {14, 0.9}, //
        {15, 1},   // exactly on the first character's right edge: the second begins
        {20, 1.5}, // half-way through the second
        {25, 2},   // on the second's right edge
        {39, 2 + 14.0 / 15},
        {40, 3}, // on the last right edge: the end of the line
        {60, 3}, // beyond it
    };
    for (const Case& c : cases) {
        const auto [line, pos] = at(c.x, 210);
        EXPECT_EQ(line, first) << c.x;
        EXPECT_DOUBLE_EQ(pos, c.pos) << c.x;
    }
}

TEST_F(AreaPoints, AZeroWidthCharacterIsPassedOnItsEdge)
{
    // The second character has no width: a point on the edge the first two share lies in the third.
    shape(first, 5, {10, 10, 20}, 200, 30, -8);
    shape(second, 0, {10, 20, 30}, 100, 30, -8);
    EXPECT_DOUBLE_EQ(at(15, 210).second, 2);
    EXPECT_DOUBLE_EQ(at(14, 210).second, 0.9);
    EXPECT_DOUBLE_EQ(at(20, 210).second, 2.5);
}

TEST_F(AreaPoints, LineEdges)
{
    // Overlapping lines: the first holds heights (92, 130), the second (68, 106), both open.
    shape(first, 0, {10, 20, 30}, 100, 30, -8);
    shape(second, 0, {10, 20, 30}, 76, 30, -8);
    struct Case {
        int py;
        bool strict;
        XoTCharline* want;
    } cases[] = {
        {92, true, second},                        // the first line's bottom is not in it: the second holds it
        {93, true, first},                         // one above: the first, searched first
        {106, true, first},                        // the second's top lies inside the first
        {130, true, nullptr},                      // the first's top: in no line
        {129, true, first},   {68, true, nullptr}, // the second's bottom: in no line
        {69, true, second},   {130, false, first}, // not strict: above the first line's bottom, the first line
        {68, false, second},                       // below it, the last line
    };
    for (const Case& c : cases) EXPECT_EQ(at(15, c.py, c.strict).first, c.want) << c.py << " " << c.strict;

    // Apart: the first (92, 130), the second (32, 70). Between them, not strict, a point at the
    // first line's bottom or above it counts as the first line, below it as the last.
    shape(second, 0, {10, 20, 30}, 40, 30, -8);
    EXPECT_EQ(at(15, 92).first, first);
    EXPECT_EQ(at(15, 91).first, second);
    EXPECT_EQ(at(15, 80, true).first, nullptr);
}

TEST_F(AreaPoints, APressGoesToTheNearerSideOfItsCharacter)
{
    area->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->focused; }));
    // The laid-out first line: the caret lands before its second character pressed in its first
    // quarter and after it pressed in its last quarter.
    const XoTCharline* l = first;
    const double left = l->x + l->blocks->x + l->blocks->positions[0];
    const double right = l->x + l->blocks->x + l->blocks->positions[1];
    ASSERT_GT(right - left, 8);
    const int py = int(l->y + (l->ascent + l->descent) / 2);
    struct Case {
        double frac;
        int caret;
    } cases[] = {{0.25, 1}, {0.75, 2}};
    for (const Case& c : cases) {
        const QPoint at(int(left + c.frac * (right - left)) - area->contentsX(),
                        area->picture->height - py - area->contentsY());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(area->viewport()->mapToGlobal(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(area->viewport()->mapToGlobal(at)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(area->viewport(), &release);
        EXPECT_EQ(area->currentLine, first) << c.frac;
        EXPECT_EQ(area->cursorPos, c.caret) << c.frac;
    }
}
