// The track-name column: width hint, headers, Shift ranges, the resize line and the band
// resize, renaming with its undo point, tips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tlnotation.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twtimelinenames.h"
#include "twtllook.h"
#include "xoaccess.h"
#include "xochoosers.h"
#include "xoprompter.h"

using namespace tltest;

namespace {

struct Column {
    Column(VmTimeline* tl, int W = 80, int H = 300) : c(nullptr, tl)
    {
        c.setAttribute(Qt::WA_DeleteOnClose, false);
        c.resize(W, H);
        c.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&c));
        c.repaint();
    }
    QRgb at(int x, int y) const { return c.backingImage().pixel(x, y) | 0xFF000000u; }
    // First row of a track (below its gap) and its height.
    static int top(VmTrack* t)
    {
        XoAccessLocker lock;
        return TwTrackEx(t).Top();
    }
    static int height(VmTrack* t)
    {
        XoAccessLocker lock;
        return TwTrackEx(t).height();
    }
    TwTimelineNames c;
};

QRgb xorLine(QRgb p) { return qRgb(qRed(p) ^ 170, qGreen(p) ^ 255, qBlue(p) ^ 170); }

} // namespace

TEST(Names, WidthHint)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    TwTimelineNames c(nullptr, w.timeline);
    const QFontMetrics fm(TwTlFont(TW_FONT_HEADER));
    const int expect = std::max(32 + 20, fm.horizontalAdvance(QStringLiteral("Rotation")) + 4);
    EXPECT_EQ(c.GetWidthHint(), expect);
    EXPECT_GE(c.GetWidthHint(), 52);
    {
        XoAccessLocker lock;
        track(w.timeline, "V1")->name = QStringLiteral("A rather long track name");
    }
    EXPECT_EQ(c.GetWidthHint(), fm.horizontalAdvance(QStringLiteral("A rather long track name")) + 8 + 20);
    TwTimelineNames none(nullptr, nullptr);
    EXPECT_EQ(none.GetWidthHint(), 32);
}

TEST(Names, HeadersAndShiftRange)
{
    World w;
    ASSERT_EQ(build(w, "V2:\nV1:\nA1:\n"), "");
    Column k(w.timeline);
    VmTrack* v2 = track(w.timeline, "V2");
    VmTrack* v1 = track(w.timeline, "V1");
    VmTrack* a1 = track(w.timeline, "A1");
    const int W = k.c.width() - 1;
    auto headerColour = [&](VmTrack* t) { return k.at(W - 25, Column::top(t) + 3); };
    EXPECT_EQ(headerColour(v2), qRgb(200, 200, 200));
    EXPECT_EQ(k.at(5, 0), qRgb(130, 130, 140)); // the gap of the top track
    EXPECT_EQ(k.at(5, k.c.height() - 1), qRgb(128, 128, 128));

    // A Shift click without an anchor only sets the anchor.
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, Column::top(v2) + 3));
    EXPECT_FALSE(v2->selected || v1->selected || a1->selected);
    EXPECT_EQ(k.c.lastTrack, v2);
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(v2) + 3));
    EXPECT_TRUE(v2->selected);
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, Column::top(a1) + 3));
    EXPECT_TRUE(v2->selected && v1->selected && a1->selected);
    k.c.repaint();
    const QRgb sel = qRgb(160, 160, 180);
    EXPECT_EQ(headerColour(v2), sel);
    EXPECT_EQ(headerColour(v1), sel);
    EXPECT_EQ(headerColour(a1), sel);
    // Ctrl toggles one.
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ControlModifier, QPoint(10, Column::top(v1) + 3));
    EXPECT_FALSE(v1->selected);
    // From an unselected anchor a Shift range deselects.
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, Column::top(v2) + 3));
    EXPECT_FALSE(v2->selected || v1->selected || a1->selected);
    // A plain click on an unselected track selects that one alone; on a selected one it leaves
    // the selection as it is.
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ControlModifier, QPoint(10, Column::top(v2) + 3));
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ControlModifier, QPoint(10, Column::top(v1) + 3));
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(a1) + 3));
    EXPECT_TRUE(a1->selected);
    EXPECT_FALSE(v2->selected || v1->selected);
    QTest::mouseClick(&k.c, Qt::LeftButton, Qt::ControlModifier, QPoint(10, Column::top(v2) + 3));
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(v2) + 3));
    EXPECT_TRUE(v2->selected && a1->selected);
    EXPECT_FALSE(v1->selected);
    // The application keeps the modifiers of the last mouse event: a plain click below the
    // tracks, so that no test after this one finds Shift held.
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(5, k.c.height() - 1));
}

// The switch pictures, pixel by pixel: a grey frame; "on" adds a black 12 x 12 square one pixel
// inside it with a 2-pixel rim and a 6 x 6 centre one pixel apart from the rim.
TEST(Names, SwitchPictures)
{
    for (const bool on : {true, false}) {
        const QImage img = TwTimelineNames::switchImage(on);
        ASSERT_EQ(img.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool frame = x == 0 || x == 15 || y == 0 || y == 15;
                const bool square = x >= 2 && x <= 13 && y >= 2 && y <= 13;
                const bool rim = square && (x <= 3 || x >= 12 || y <= 3 || y >= 12);
                const bool centre = x >= 5 && x <= 10 && y >= 5 && y <= 10;
                const QRgb want = frame                      ? qRgb(0x80, 0x80, 0x80)
                                  : on && (rim || centre) ? qRgb(0, 0, 0)
                                                          : QRgb(0);
                ASSERT_EQ(img.pixel(x, y), want) << on << " " << x << "," << y;
            }
    }
}

TEST(Names, SwitchBoxTogglesTheTrack)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    Column k(w.timeline);
    VmTrack* v1 = track(w.timeline, "V1");
    QSignalSpy changed(&k.c, &TwTimelineNames::ProjectChanged);
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(k.c.width() - 5, Column::top(v1) + 3));
    EXPECT_EQ(v1->switchedOff, 1u); // the off byte holds 0 or 1
    EXPECT_EQ(changed.count(), 1);
    // Column W - 19 still belongs to the name area: it selects and leaves the switch alone.
    const int W = k.c.width() - 1;
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(W - 19, Column::top(v1) + 3));
    EXPECT_TRUE(v1->switchedOff);
    EXPECT_TRUE(v1->selected);
    EXPECT_EQ(changed.count(), 1);
    QTest::mouseClick(&k.c, Qt::LeftButton, {}, QPoint(W - 18, Column::top(v1) + 3));
    EXPECT_FALSE(v1->switchedOff);
    EXPECT_EQ(changed.count(), 2);
}

// The resize handle is the two rows after a track's bottom; the row after them is the next
// track's first row.
TEST(Names, TheResizeHandleIsTheTwoRowsBelowATrack)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    Column k(w.timeline);
    VmTrack* v1 = track(w.timeline, "V1");
    VmTrack* a1 = track(w.timeline, "A1");
    const int bottom = Column::top(v1) + Column::height(v1) - 1;
    ASSERT_EQ(Column::top(a1), bottom + 3);
    for (int y : {bottom + 1, bottom + 2}) {
        QTest::mousePress(&k.c, Qt::LeftButton, {}, QPoint(10, y));
        EXPECT_EQ(k.c.dragState, 1) << y;
        EXPECT_EQ(k.c.dragTrack, v1) << y;
        QTest::mouseRelease(&k.c, Qt::LeftButton, {}, QPoint(10, y));
    }
    QTest::mousePress(&k.c, Qt::LeftButton, {}, QPoint(10, bottom + 3));
    EXPECT_EQ(k.c.dragState, 0);
    EXPECT_TRUE(a1->selected);
    QTest::mouseRelease(&k.c, Qt::LeftButton, {}, QPoint(10, bottom + 3));
    // Below the last track the handle is the same two rows.
    const int last = Column::top(a1) + Column::height(a1) - 1;
    QTest::mousePress(&k.c, Qt::LeftButton, {}, QPoint(10, last + 2));
    EXPECT_EQ(k.c.dragState, 1);
    EXPECT_EQ(k.c.dragTrack, a1);
    QTest::mouseRelease(&k.c, Qt::LeftButton, {}, QPoint(10, last + 2));
    QTest::mousePress(&k.c, Qt::LeftButton, {}, QPoint(10, last + 3));
    EXPECT_EQ(k.c.dragState, 0);
    QTest::mouseRelease(&k.c, Qt::LeftButton, {}, QPoint(10, last + 3));
}

TEST(Names, ResizeLineIsExclusiveOrAndTheBandStopsAt2Pixels)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    Column k(w.timeline);
    VmTrack* v1 = track(w.timeline, "V1");
    const int bottom = Column::top(v1) + Column::height(v1) - 1;
    const QImage before = k.c.backingImage().copy();
    QSignalSpy changed(&k.c, &TwTimelineNames::ProjectChanged);

    // A press in the gap below V1 shows the line at the track's bottom edge (rows bottom + 1, + 2).
    QTest::mousePress(&k.c, Qt::LeftButton, {}, QPoint(10, bottom + 1));
    ASSERT_EQ(k.c.dragState, 1);
    k.c.repaint();
    for (int y : {bottom + 1, bottom + 2})
        for (int x : {0, 10, k.c.width() - 1})
            EXPECT_EQ(k.at(x, y), xorLine(before.pixel(x, y) | 0xFF000000u)) << x << " " << y;
    // Moving it leaves the old rows as they were.
    QTest::mouseMove(&k.c, QPoint(10, bottom + 11));
    k.c.repaint();
    EXPECT_EQ(k.at(10, bottom + 1), before.pixel(10, bottom + 1) | 0xFF000000u);
    EXPECT_EQ(k.at(10, bottom + 11), xorLine(before.pixel(10, bottom + 11) | 0xFF000000u));
    // Far up: stops where the main band is 2 pixels.
    QTest::mouseMove(&k.c, QPoint(10, 0));
    QTest::mouseRelease(&k.c, Qt::LeftButton, {}, QPoint(10, 0));
    EXPECT_EQ(k.c.dragState, 0);
    EXPECT_EQ(changed.count(), 1);
    XoAccessLocker lock;
    EXPECT_EQ(TwTrackEx(v1).mainHeight(), 2);
}

TEST(Names, ReleaseWithoutMovementChangesNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    Column k(w.timeline);
    VmTrack* v1 = track(w.timeline, "V1");
    const int h = Column::height(v1), y = Column::top(v1) + h;
    QSignalSpy changed(&k.c, &TwTimelineNames::ProjectChanged);
    QTest::mousePress(&k.c, Qt::LeftButton, {}, QPoint(10, y));
    QTest::mouseRelease(&k.c, Qt::LeftButton, {}, QPoint(10, y));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(Column::height(v1), h);
}

namespace {
// Answers the rename question by typing text into the chooser and pressing OK.
struct TypeIntoChooser {
    explicit TypeIntoChooser(QString text)
    {
        old = XoSetPrompter([text](const XoPrompt& q) {
            QTimer::singleShot(0, [text] {
                auto* d = qobject_cast<XoChooseStringDlg*>(QApplication::activeModalWidget());
                if (!d) return;
                d->valueBox()->setText(text);
                QMetaObject::invokeMethod(d, "accept");
            });
            return q.dialog ? q.dialog() : 1;
        });
    }
    ~TypeIntoChooser() { XoSetPrompter(old); }
    XoPrompter old;
};
} // namespace

TEST(Names, BlankRenameTakesTheDefaultNames)
{
    World w;
    ASSERT_EQ(build(w, "Vtop:\nAmb:\nAtmo:\n"), "");
    Column k(w.timeline);
    QSignalSpy changed(&k.c, &TwTimelineNames::ProjectChanged);
    const TypeIntoChooser blank(QStringLiteral("   "));
    for (const char* name : {"Vtop", "Atmo"}) {
        VmTrack* t = track(w.timeline, name);
        QTest::mouseDClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(t) + 3));
    }
    EXPECT_EQ(track(w.timeline, "V1"), w.timeline->upperTrack());
    VmTrack* a2 = track(w.timeline, "A2");
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2, w.timeline->bottom); // the second audio track from the top
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(w.undo, (std::vector<std::string>{"Rename track \"Vtop\" to \"V1\"", "Rename track \"Atmo\" to \"A2\""}));
}

TEST(Names, RenameKeepsTheTextAndCancelChangesNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    Column k(w.timeline);
    VmTrack* t = track(w.timeline, "V1");
    {
        const TypeIntoChooser typed(QStringLiteral("Camera 1"));
        QTest::mouseDClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(t) + 3));
    }
    EXPECT_EQ(t->name, QStringLiteral("Camera 1"));
    const XoPrompter old = XoSetPrompter([](const XoPrompt& q) { return q.escapeButton; });
    QTest::mouseDClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(t) + 3));
    XoSetPrompter(old);
    EXPECT_EQ(t->name, QStringLiteral("Camera 1"));
    EXPECT_EQ(w.undo.size(), 1u);
}

TEST(Names, TipAreas)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    Column k(w.timeline, 80);
    VmTrack* t = track(w.timeline, "V1");
    const int top = Column::top(t), bottom = top + Column::height(t) - 1, W = 79;
    EXPECT_EQ(k.c.Tip(QPoint(10, top + 1)), QRect(QPoint(0, top), QPoint(W - 20, bottom)));
    EXPECT_EQ(k.c.Tip(QPoint(W - 2, top + 1)), QRect(QPoint(W - 19, top), QPoint(W, bottom)));
    EXPECT_EQ(k.c.Tip(QPoint(10, 0)), QRect(QPoint(0, 0), QPoint(-2, -2)));
    // The switch box begins right of W - 19; the header ends at its bottom row.
    const QRect name(QPoint(0, top), QPoint(W - 20, bottom)), box(QPoint(W - 19, top), QPoint(W, bottom));
    const QRect none(QPoint(0, 0), QPoint(-2, -2));
    struct Case {
        int x, y;
        QRect want;
    } cases[] = {{W - 19, top, name}, {W - 18, top, box}, {W, bottom, box}, {0, bottom, name},
                 {10, top - 1, none}, {10, bottom + 1, none}};
    for (const Case& c : cases) EXPECT_EQ(k.c.Tip(QPoint(c.x, c.y)), c.want) << c.x << " " << c.y;
}

// One header, pixel by pixel: the two-row gap above it, the name box and the switch box with their
// light and dark edges, the switch picture centred in the switch box, and the background below the
// last track down to the column's last row (also when a single row is left).
TEST(Names, HeaderBoxEdgesSwitchAndBackgroundBelow)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    VmTrack* v1 = track(w.timeline, "V1");
    const int top0 = Column::top(v1), h0 = Column::height(v1);
    {
        XoAccessLocker lock;
        TwTrackEx(v1).heightResize(1); // first paint: the track covers the row that is left below later
    }
    Column k(w.timeline, 90, top0 + h0 + 1);
    EXPECT_EQ(k.at(20, top0 + h0), TwTlColor(TW_COL_HEADER_SHADOW).rgb() | 0xFF000000u);
    {
        XoAccessLocker lock;
        TwTrackEx(v1).heightResize(-1);
    }
    k.c.repaint();
    const int top = Column::top(v1), h = Column::height(v1), bottom = top + h - 1, W = k.c.width() - 1;
    ASSERT_EQ(h, h0);
    ASSERT_EQ(k.c.height(), bottom + 2); // one row below the track
    ASSERT_GE(h, 18);
    const QRgb gap = TwTlColor(TW_COL_TRACK).rgb() | 0xFF000000u,
               border = TwTlColor(TW_COL_HEADER_BORDER).rgb() | 0xFF000000u,
               shadow = TwTlColor(TW_COL_HEADER_SHADOW).rgb() | 0xFF000000u,
               bg = TwTlColor(TW_COL_HEADER).rgb() | 0xFF000000u,
               below = TwTlColor(TW_COL_BACKGROUND).rgb() | 0xFF000000u;
    ASSERT_NE(border, shadow);
    ASSERT_NE(bg, below);
    const QImage on = TwTimelineNames::switchImage(true);
    const int iy = top + (h - 16) / 2;
    for (int x = 0; x <= W; ++x) {
        EXPECT_EQ(k.at(x, top - 2), gap) << x;
        EXPECT_EQ(k.at(x, top - 1), gap) << x;
        EXPECT_EQ(k.at(x, bottom + 1), below) << x;
        EXPECT_EQ(k.at(x, bottom), shadow) << x;
        const QRgb edge = x == W - 20 || x == W ? shadow : border;
        EXPECT_EQ(k.at(x, top), edge) << x;
    }
    for (int y = top + 1; y < bottom; ++y) {
        EXPECT_EQ(k.at(0, y), border) << y;
        EXPECT_EQ(k.at(W - 20, y), shadow) << y;
        EXPECT_EQ(k.at(W - 19, y), border) << y;
        EXPECT_EQ(k.at(W, y), shadow) << y;
        EXPECT_EQ(k.at(W - 21, y), bg) << y; // the name box's last column
        EXPECT_EQ(k.at(1, y), bg) << y;
        for (int x = W - 18; x < W; ++x) {
            const bool inIcon = x - (W - 18) < 16 && y >= iy && y < iy + 16;
            const QRgb p = inIcon ? on.pixel(x - (W - 18), y - iy) : 0;
            EXPECT_EQ(k.at(x, y), qAlpha(p) ? p | 0xFF000000u : bg) << x << "," << y;
        }
    }
}

// The track's name is drawn at x 4 on the baseline top + (ascent + h) / 2 of the column's font:
// its inked rows and columns are those of the same text drawn there on the header colour.
TEST(Names, NameOnTheHeadersBaseline)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    VmTrack* v1 = track(w.timeline, "V1");
    Column k(w.timeline, 120, 200);
    const int top = Column::top(v1), h = Column::height(v1), W = k.c.width() - 1;
    const QFont font = TwTlFont(TW_FONT_HEADER);
    const QImage& shown = k.c.backingImage();
    QImage ref(shown.size(), shown.format());
    const QRgb bg = TwTlColor(TW_COL_HEADER).rgb() | 0xFF000000u;
    ref.fill(bg);
    {
        QPainter p(&ref);
        p.setFont(font);
        p.setPen(TwTlColor(TW_COL_HEADER_TEXT));
        p.setClipRect(QRect(1, top + 1, W - 21, h - 2));
        p.drawText(4, top + (QFontMetrics(font).ascent() + h) / 2, v1->name);
    }
    // The box of the inked pixels inside the name area.
    auto inked = [&](const QImage& img) {
        QRect box;
        for (int y = top + 1; y < top + h - 1; ++y)
            for (int x = 1; x < W - 20; ++x)
                if ((img.pixel(x, y) | 0xFF000000u) != bg) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect want = inked(ref);
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(inked(shown), want);
}

// The default name of a blanked track counts from the top: a video track takes its place among
// all tracks, an audio track 1 plus the audio tracks above it (video tracks between them do not
// count).
TEST(Names, BlankRenameDefaultsCountTheRightTracks)
{
    struct Case {
        const char* layout;
        const char* renamed;
        const char* expected;
    } cases[] = {
        {"Vx:\nAmb:\n", "Amb", "A1"},
        {"V2:\nAmb:\nV1:\nAtmo:\n", "Atmo", "A2"},
        {"Aa:\nAb:\nVx:\nAc:\n", "Ac", "A3"},
        {"Aa:\nVx:\n", "Vx", "V2"},
        {"Vx:\nAa:\nAb:\n", "Vx", "V1"},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.layout), "") << c.layout;
        Column k(w.timeline);
        VmTrack* t = track(w.timeline, c.renamed);
        ASSERT_NE(t, nullptr) << c.layout;
        {
            const TypeIntoChooser blank(QStringLiteral(" "));
            QTest::mouseDClick(&k.c, Qt::LeftButton, {}, QPoint(10, Column::top(t) + 3));
        }
        EXPECT_EQ(t->name.toStdString(), c.expected) << c.layout;
    }
}

// The column follows the pointer with no button held: over the two rows below a track it shows
// the split cursor, elsewhere the arrow.
TEST(Names, HoverShowsTheSplitCursorOverTheResizeHandle)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    Column k(w.timeline);
    VmTrack* v1 = track(w.timeline, "V1");
    VmTrack* a1 = track(w.timeline, "A1");
    const int bottom = Column::top(v1) + Column::height(v1) - 1;
    const int last = Column::top(a1) + Column::height(a1) - 1;
    const struct {
        int y;
        Qt::CursorShape shape;
    } cases[] = {{Column::top(v1) + 3, Qt::ArrowCursor}, {bottom + 1, Qt::SplitVCursor}, {bottom, Qt::ArrowCursor},
                 {bottom + 2, Qt::SplitVCursor},         {bottom + 3, Qt::ArrowCursor}, {last + 1, Qt::SplitVCursor},
                 {last + 3, Qt::ArrowCursor}};
    for (const auto& c : cases) {
        // A plain move, as the window system sends it: no button held.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, c.y), k.c.mapToGlobal(QPointF(10, c.y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&k.c, &move);
        EXPECT_EQ(k.c.cursor().shape(), c.shape) << c.y;
    }
    EXPECT_EQ(k.c.dragState, 0);
}
