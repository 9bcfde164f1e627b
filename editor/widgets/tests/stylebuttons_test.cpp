/*
 * Exercises two tool buttons, one for the time style and one for the field style, through their
 * popup menus, icons and signals. A button is driven either by its setter, which is expected to
 * change icon and check mark silently, or by triggering a menu action or calling the tb_ slot,
 * which is expected to emit as well. Menus are read back by text and by the id in each action's
 * data. Button icons are compared with XoStyleIconImage, whose pictures have their own tests on
 * single pixels, frames and stroke runs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMetaMethod>
#include <QSignalSpy>

#include "xostylebuttons.h"
#include "dialogtest.h"

namespace {

QStringList texts(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions()) out << a->text();
    return out;
}

// An entry is known by the number in its data, not by its position. The result is a list so that
// no check mark, or two at once, fails against a one-element list. An action without a number in
// its data would read as 0.
QList<int> checkedIds(QMenu* m)
{
    QList<int> out;
    for (QAction* a : m->actions())
        if (a->isChecked()) out << a->data().toInt();
    return out;
}

TEST(StyleButtons, TimeStyleMenuAndSignals)
{
    XoTimeStyleButton b(nullptr, 7);
    EXPECT_EQ(b.objectName(), "XoTimestyleButton");
    EXPECT_EQ(texts(b.menuPopup()), (QStringList{"Frames", "Seconds", "Timecode"}));
    EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{0});
    QSignalSpy spy(&b, &XoTimeStyleButton::timestyleChanged);
    // Each choice checks its own entry alone and shows its own icon.
    const XoStyleIcon icons[] = {XO_ICON_FRAMES, XO_ICON_SECONDS, XO_ICON_TIMECODE};
    // The button starts at id 0, so the order 1, 0, 2 makes each call a real change.
    for (int id : {1, 0, 2}) {
        b.SetTimestyle(id == 0 ? XO_TIME_FRAMES : id == 1 ? XO_TIME_SECONDS : XO_TIME_SMPTE);
        EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{id}) << id;
        // QImage equality also compares the pixel format, hence the conversion to ARGB32 before
        // comparing.
        EXPECT_EQ(b.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32), XoStyleIconImage(icons[id]))
            << id;
    }
    b.SetTimestyle(XO_TIME_FRAMES);
    b.item(1)->trigger();
    EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{1});
    b.item(2)->trigger();
    b.item(2)->trigger(); // the same entry again still emits
    // The spy has been watching since before the four SetTimestyle calls above, so exactly 3 means
    // that the triggers emitted and the setter did not.
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy[0][0].value<XoTimeStyle>(), XO_TIME_SECONDS);
    EXPECT_EQ(spy[1][0].value<XoTimeStyle>(), XO_TIME_SMPTE);
    EXPECT_EQ(spy[2][0].value<XoTimeStyle>(), XO_TIME_SMPTE);
    b.SetTimestyle(XO_TIME_FRAMES);
    // A value outside the three styles ends on the timecode entry. Going back to frames first
    // matters: timecode was still showing from the last trigger, and the checks below would pass
    // even if 7 were ignored.
    b.SetTimestyle(XoTimeStyle(7));
    EXPECT_EQ(spy.size(), 3);
    EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{2});
    EXPECT_EQ(b.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
              XoStyleIconImage(XO_ICON_TIMECODE));
}

TEST(StyleButtons, FieldMenusByMask)
{
    // Bit n of the mask offers entry n: 0x16 is binary 10110, bits 1, 2 and 4, which gives upper,
    // lower and the deinterlace entry using the lower field. With 0xFFFF the two plain field
    // entries also lose the word "first".
    struct Case {
        int mask;
        QStringList items;
    } cases[] = {
        {7, {"No Fields (progressive frame)", "Upper field first", "Lower field first"}},
        {0x16, {"Upper field first", "Lower field first", "Deinterlace (use lower field, discard upper one)"}},
        {0xFFFF,
         {"No Fields (progressive frame)", "Upper field", "Lower field",
          "Deinterlace (use upper field, discard lower one)", "Deinterlace (use lower field, discard upper one)",
          "Deinterlace (use both fields)"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        XoFieldStyleButton b(nullptr, c.mask);
        EXPECT_EQ(texts(b.menuPopup()), c.items) << c.mask;
        // The style starts at none even where the mask offers no such entry, as with 0x16 and 0.
        EXPECT_EQ(b.fieldstyle(), XO_FIELD_NONE) << c.mask;
        EXPECT_EQ(b.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
                  XoStyleIconImage(XO_ICON_FIELDS0))
            << c.mask;
    }
}

TEST(StyleButtons, FieldStyleSetAndChoose)
{
    XoFieldStyleButton b(nullptr, 0xFFFF);
    QSignalSpy spy(&b, &XoFieldStyleButton::fieldstyleChanged);
    b.SetFieldstyle(XoFieldStyle(9));
    EXPECT_EQ(int(b.fieldstyle()), 9);
    EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{5});
    EXPECT_EQ(spy.size(), 0);
    // The check mark moves from entry 5 to entry 3, so a trigger has to clear the old mark as well
    // as set the new one.
    b.item(3)->trigger();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<XoFieldStyle>(), XO_FIELD_DEINT_UPPER);
    EXPECT_EQ(b.fieldstyle(), XO_FIELD_DEINT_UPPER);
    EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{3});
}

// A click opens the button's menu at once. The menu closes itself as soon as it shows.
template <class Button>
int menuShownByClick(Button& b)
{
    // A count rather than a flag, so that a menu opened twice by one click would show as 2.
    int shown = 0;
    QMenu* m = b.menuPopup();
    QObject::connect(m, &QMenu::aboutToShow, m, [&shown, m] {
        ++shown;
        // aboutToShow comes before the menu is visible, too early to close it. The queued call
        // runs on the next pass of the event loop, including one the open menu runs itself, so a
        // click that blocks on the menu can return.
        QMetaObject::invokeMethod(m, &QMenu::close, Qt::QueuedConnection);
    });
    b.click();
    return shown;
}

TEST(StyleButtons, AClickOpensTheMenuAtOnce)
{
    XoTimeStyleButton t(nullptr, 0);
    EXPECT_EQ(menuShownByClick(t), 1);
    XoFieldStyleButton f(nullptr, 0xFFFF);
    EXPECT_EQ(menuShownByClick(f), 1);
}

TEST(StyleButtons, IconPictures)
{
    // Colours are 0xAARRGGBB: navy, blue, yellow and black are opaque, and T is fully transparent.
    const QRgb N = 0xFF000080, B = 0xFF0099CC, Y = 0xFFFFFF00, K = 0xFF000000, T = 0;
    // The samples are chosen to tell similar icons apart: at column 5, FIELDS1 is blue in row 7
    // and clear in row 8, and FIELDS2 is the reverse.
    struct Px {
        XoStyleIcon icon;
        int x, y;
        QRgb c;
    } px[] = {
        {XO_ICON_FIELDS0, 0, 0, N},  {XO_ICON_FIELDS0, 7, 14, B},   {XO_ICON_FIELDS1, 5, 7, B},
        {XO_ICON_FIELDS1, 5, 8, T},  {XO_ICON_FIELDS2, 5, 7, T},    {XO_ICON_FIELDS2, 5, 8, B},
        {XO_ICON_DEINT0, 3, 3, Y},   {XO_ICON_DEINT0, 3, 5, B},     {XO_ICON_DEINT0, 3, 9, T},
        {XO_ICON_DEINT1, 3, 11, Y},  {XO_ICON_DEINT1, 3, 13, B},    {XO_ICON_DEINT1, 3, 2, T},
        {XO_ICON_DEINT2, 15, 15, N}, {XO_ICON_DEINT2, 2, 7, Y},     {XO_ICON_DEINT2, 2, 14, B},
        {XO_ICON_FRAMES, 4, 12, K},  {XO_ICON_FRAMES, 12, 2, K},    {XO_ICON_FRAMES, 12, 12, T},
        {XO_ICON_FRAMES, 3, 5, T},   {XO_ICON_SECONDS, 12, 12, K},  {XO_ICON_SECONDS, 4, 10, K},
        {XO_ICON_TIMECODE, 1, 2, K}, {XO_ICON_TIMECODE, 15, 12, K}, {XO_ICON_TIMECODE, 8, 2, T},
    };
    for (const Px& p : px)
        EXPECT_EQ(XoStyleIconImage(p.icon).pixel(p.x, p.y), p.c) << p.icon << " " << p.x << "," << p.y;
}

// The six field icons: a navy frame one pixel wide round the whole square.
TEST(StyleButtons, FieldIconsFramedAllRound)
{
    const QRgb N = 0xFF000080;
    for (XoStyleIcon icon : {XO_ICON_FIELDS0, XO_ICON_FIELDS1, XO_ICON_FIELDS2, XO_ICON_DEINT0, XO_ICON_DEINT1,
                             XO_ICON_DEINT2}) {
        const QImage img = XoStyleIconImage(icon);
        for (int i = 0; i < 16; ++i)
            for (const QPoint p : {QPoint(i, 0), QPoint(i, 15), QPoint(0, i), QPoint(15, i)})
                EXPECT_EQ(img.pixel(p), N) << icon << " " << p.x() << "," << p.y();
        // The pixels diagonally inside the corners must not be navy, which catches a frame thicker
        // than one pixel.
        for (const QPoint p : {QPoint(1, 1), QPoint(14, 1), QPoint(1, 14), QPoint(14, 14)})
            EXPECT_NE(img.pixel(p), N) << icon << " " << p.x() << "," << p.y();
    }
}

TEST(StyleButtons, SignalAndSlotTables)
{
    // Signatures are compared as strings, in order. Lookups by name, such as the invokeMethod call
    // on tb_fieldstyle below, depend on them and would fail only at run time after a rename.
    const auto own = ownMethods;
    EXPECT_EQ(own(&XoTimeStyleButton::staticMetaObject, QMetaMethod::Signal),
              QStringList{"timestyleChanged(XoTimeStyle)"});
    EXPECT_EQ(own(&XoTimeStyleButton::staticMetaObject, QMetaMethod::Slot),
              (QStringList{"tb_timestyle(int)", "myOpenPopup()"}));
    EXPECT_EQ(own(&XoFieldStyleButton::staticMetaObject, QMetaMethod::Signal),
              QStringList{"fieldstyleChanged(XoFieldStyle)"});
    EXPECT_EQ(own(&XoFieldStyleButton::staticMetaObject, QMetaMethod::Slot),
              (QStringList{"tb_fieldstyle(int)", "myOpenPopup()"}));
    EXPECT_EQ(XoTimeStyleButton::staticMetaObject.superClass(), &QToolButton::staticMetaObject);
}

} // namespace

// A chosen menu id of 1 to 5 is that field style; any other id is no field style.
TEST(StyleButtons, ChosenIdsOutsideTheStylesAreNone)
{
    XoFieldStyleButton b(nullptr, 0xFFFF);
    QSignalSpy spy(&b, &XoFieldStyleButton::fieldstyleChanged);
    // 5 comes before 0 so that the first outside id has a real style to clear; 6 and -1 then
    // choose none again and must still emit.
    for (int id : {1, 2, 5, 0, 6, -1}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&b, "tb_fieldstyle", Q_ARG(int, id)));
        const XoFieldStyle want = id >= 1 && id <= 5 ? XoFieldStyle(id) : XO_FIELD_NONE;
        EXPECT_EQ(b.fieldstyle(), want) << id;
        ASSERT_FALSE(spy.isEmpty());
        // Taking the signal out of the spy lets the next round's isEmpty check notice a missing
        // one.
        EXPECT_EQ(spy.takeLast()[0].value<XoFieldStyle>(), want) << id;
    }
}

// Each mode shows its own icon and checks its own entry: modes 0 to 4 their own, every other mode
// (5, and values outside 0 to 5) the both-fields icon and entry 5; the mode is kept as given.
TEST(StyleButtons, EveryFieldModeShowsItsIconAndEntry)
{
    XoFieldStyleButton b(nullptr, 0xFFFF);
    // The setter treats outside values unlike the slot: tb_fieldstyle(6) ends as none, while
    // SetFieldstyle(6) keeps 6 and checks entry 5.
    struct Case {
        int mode, entry;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {-1, 5}};
    for (const Case& c : cases) {
        b.SetFieldstyle(XoFieldStyle(c.mode));
        EXPECT_EQ(int(b.fieldstyle()), c.mode);
        EXPECT_EQ(checkedIds(b.menuPopup()), QList<int>{c.entry}) << c.mode;
        // Adding the entry number works only while the six field icons are consecutive enum values
        // in entry order.
        EXPECT_EQ(b.icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
                  XoStyleIconImage(XoStyleIcon(XO_ICON_FIELDS0 + c.entry)))
            << c.mode;
    }
}

// The time-style letters are bold capitals in rows 2 to 12 with strokes 3 pixels thick: the runs
// of black along a row or a column that crosses the strokes.
TEST(StyleButtons, LetterStrokesAreThreePixelsThick)
{
    using Runs = QList<QPair<int, int>>; // first pixel and length of each black run
    // Scans 16 pixels along one line. A black pixel directly after the last run lengthens it, and
    // any other starts a new run: black at 4 to 12 grows from {4, 1} to {4, 9}. Only opaque pure
    // black counts, so a blended edge pixel would shorten a run.
    auto runs = [](const QImage& img, bool row, int at) {
        Runs out;
        for (int i = 0; i < 16; ++i) {
            if (img.pixel(row ? i : at, row ? at : i) != 0xFF000000u) continue;
            if (!out.isEmpty() && out.last().first + out.last().second == i)
                ++out.last().second;
            else
                out.append({i, 1});
        }
        return out;
    };
    // The fixed coordinate is y for a row and x for a column. Column 8 of the seconds icon crosses
    // three bars, in rows 2 to 4, 6 to 8 and 10 to 12.
    struct Case {
        XoStyleIcon icon;
        bool row;
        int at;
        Runs black;
    } cases[] = {
        {XO_ICON_FRAMES, true, 3, {{4, 9}}},              // the top bar, columns 4 to 12
        {XO_ICON_FRAMES, true, 11, {{4, 3}}},             // the stem below the middle bar
        {XO_ICON_FRAMES, false, 12, {{2, 3}}},            // the top bar's end
        {XO_ICON_FRAMES, false, 4, {{2, 11}}},            // the stem, rows 2 to 12
        {XO_ICON_SECONDS, false, 8, {{2, 3}, {6, 3}, {10, 3}}},
        {XO_ICON_SECONDS, true, 5, {{4, 3}}},
        {XO_ICON_SECONDS, true, 9, {{10, 3}}},
        {XO_ICON_TIMECODE, true, 3, {{1, 7}, {9, 7}}},    // T in columns 1 to 7, C in 9 to 15
        {XO_ICON_TIMECODE, true, 8, {{3, 3}, {9, 3}}},    // the T's stem in its middle, the C's back
        {XO_ICON_TIMECODE, false, 15, {{2, 3}, {10, 3}}}, // the C's open side
    };
    for (const Case& c : cases)
        EXPECT_EQ(runs(XoStyleIconImage(c.icon), c.row, c.at), c.black)
            << c.icon << (c.row ? " row " : " column ") << c.at;
}
