// The object information dock: its single instance, the three rows' texts, the point's two
// forms, floating and docking in a main window, closing as hiding.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "xoobjinfo.h"

namespace {

// Follows one dock from creation to deletion, with no window shown: the widgets' texts and hidden
// flags are set without a visible window, so no event loop is needed.
TEST(ObjInfo, OneDockAndItsTexts)
{
    // The pointer is shared by the whole program, so this holds only while no earlier test leaves
    // a dock behind. Each test in this file therefore ends with its dock deleted.
    EXPECT_EQ(XoObjInfo::one(), nullptr);
    XoObjInfo::oneDelete(); // none: nothing
    QMainWindow main;
    // A null title gives the window title "Info", checked below; a title that is passed is used as
    // it stands, as "Again" shows near the end.
    XoObjInfo::oneCreate(&main, nullptr);
    XoObjInfo* d = XoObjInfo::one();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->objectName(), QStringLiteral("XoObjInfo"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Info"));
    EXPECT_TRUE(d->isHidden());
    XoObjInfo::oneCreate(nullptr, "Other"); // a second call changes nothing
    EXPECT_EQ(XoObjInfo::one(), d);
    EXPECT_EQ(d->parentWidget(), &main);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Info"));

    // The point has three decimals in this form and one in the pixel form, with two spaces on
    // either side in both.
    EXPECT_EQ(d->xy->text(), QStringLiteral("  0.000, 0.000  "));
    QTest::mouseClick(d->_xy, Qt::LeftButton); // the pixel form of the first point too
    EXPECT_EQ(d->xy->text(), QStringLiteral("  0.0, 0.0  "));
    QTest::mouseClick(d->_xy, Qt::LeftButton);
    EXPECT_EQ(d->xy->text(), QStringLiteral("  0.000, 0.000  "));
    EXPECT_EQ(d->rgba->text(), QStringLiteral("  0, 0, 0, 0  "));
    EXPECT_EQ(d->caption->text(), QStringLiteral("R,G,B,A:"));
    EXPECT_EQ(d->_xy->text(), QStringLiteral("X,Y:"));
    EXPECT_TRUE(d->oper->text().isEmpty());
    // isHidden() reports the widget's own hidden flag, so it can tell the spacers apart even
    // though nothing is on the screen yet. isVisible() would be false for every widget here.
    EXPECT_TRUE(d->spacer1->isHidden() && d->spacer2->isHidden());
    // rows and spacers in turn, none stretched
    ASSERT_EQ(d->box->count(), 5);
    EXPECT_EQ(d->box->itemAt(1)->widget(), d->spacer1);
    EXPECT_EQ(d->box->itemAt(3)->widget(), d->spacer2);
    // Items 0, 2 and 4 are the row layouts and items 1 and 3 the spacer labels;
    // itemAt(i)->layout() is null for an item that holds a widget.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d->box->stretch(i), 0) << i;
        EXPECT_EQ(d->box->itemAt(i)->layout() != nullptr, i % 2 == 0) << i;
    }
    // The size used for floating before any resize has been remembered.
    EXPECT_EQ(d->floatingSize, QSize(160, 160));
    const int left = d->leftColumn;
    EXPECT_EQ(d->caption->minimumWidth(), left);
    EXPECT_EQ(d->oper->maximumWidth(), left);
    // Only a lower bound, because the column may be wider when another of its texts needs more
    // room; TheRowsAsBuilt checks the exact width.
    EXPECT_GE(left, QFontMetrics(d->caption->font()).horizontalAdvance(QStringLiteral("  Rotating  ")));

    // A negative red empties the text, whatever the other parts are. A negative green does not:
    // {10, -5, 0, 255} is printed as it is.
    const struct {
        int r, g, b, a;
        const char* want;
    } colours[] = {{-1, 10, 20, 30, ""}, {10, -5, 0, 255, "  10, -5, 0, 255  "}, {255, 128, 0, 255, "  255, 128, 0, 255  "}};
    for (const auto& c : colours) {
        d->setRGBA(c.r, c.g, c.b, c.a);
        EXPECT_EQ(d->rgba->text(), QString::fromLatin1(c.want)) << c.want;
    }

    // One call hands over both forms of the point. The form in force picks the pair to show, here
    // 1.23456 rounded to 1.235.
    d->setXY(1.23456, -2, 640, 360);
    EXPECT_EQ(d->xy->text(), QStringLiteral("  1.235, -2.000  "));
    // No new setXY() comes before the text is read, so the click itself must rebuild it from the
    // stored pixel pair.
    QTest::mouseClick(d->_xy, Qt::LeftButton);
    EXPECT_EQ(d->xy->text(), QStringLiteral("  640.0, 360.0  "));
    EXPECT_EQ(d->_xy->text(), QStringLiteral("pX,pY:"));
    // In the pixel form the text follows the second pair at once, while 0.5 and 0.25 are kept and
    // appear after the next click.
    d->setXY(0.5, 0.25, 360, 144);
    EXPECT_EQ(d->xy->text(), QStringLiteral("  360.0, 144.0  "));
    QTest::mouseClick(d->_xy, Qt::LeftButton);
    EXPECT_EQ(d->_xy->text(), QStringLiteral("X,Y:"));
    EXPECT_EQ(d->xy->text(), QStringLiteral("  0.500, 0.250  "));

    d->setOperation(QStringLiteral("Rotating"));
    d->setOperation(QString()); // null: kept
    EXPECT_EQ(d->oper->text(), QStringLiteral("Rotating"));
    // An empty string that is not null clears the text, unlike the null one above; a caller that
    // wants the text gone must pass this one.
    d->setOperation(QStringLiteral(""));
    EXPECT_TRUE(d->oper->text().isEmpty());

    XoObjInfo::oneDelete();
    EXPECT_EQ(XoObjInfo::one(), nullptr);
    // A new dock can be made after the old one is gone, and it starts in the first form of the
    // point.
    XoObjInfo::oneCreate(&main, "Again");
    ASSERT_TRUE(XoObjInfo::one());
    EXPECT_FALSE(XoObjInfo::one()->pixelForm);
    EXPECT_EQ(XoObjInfo::one()->windowTitle(), QStringLiteral("Again"));
    delete XoObjInfo::one(); // also by its parent: the pointer goes
    EXPECT_EQ(XoObjInfo::one(), nullptr);
}

// Needs a main window that is really shown, because the row direction and the remembered size
// depend on docking and resize events.
TEST(ObjInfo, FloatingDockingAndClosing)
{
    QMainWindow main;
    main.setCentralWidget(new QWidget);
    main.resize(800, 600);
    XoObjInfo::oneCreate(&main, "Info");
    XoObjInfo* d = XoObjInfo::one();
    ASSERT_TRUE(d);
    main.addDockWidget(Qt::RightDockWidgetArea, d);
    main.show();
    d->show();
    // Sizes are not settled until the window is exposed, so the test stops here if that does not
    // happen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_EQ(d->box->direction(), QBoxLayout::TopToBottom);
    EXPECT_FALSE(d->features() & QDockWidget::DockWidgetClosable);

    // A resize while docked with stacked rows becomes the floating size.
    d->resize(150, 120);
    // Lets the main window's layout finish. It may correct the size asked for, so the remembered
    // size is compared with d->size() and not with 150 by 120.
    QApplication::processEvents();
    const QSize remembered = d->floatingSize;
    EXPECT_EQ(remembered, d->size());
    d->setFloating(true);
    QApplication::processEvents();
    EXPECT_EQ(d->lastPlace, XoObjInfo::OutsideDock);
    // The close button is there only while the dock floats; docked, the same flag was off.
    EXPECT_TRUE(d->features() & QDockWidget::DockWidgetClosable);
    EXPECT_EQ(d->size(), remembered);
    d->resize(300, 300); // floating: not remembered
    QApplication::processEvents();
    EXPECT_EQ(d->floatingSize, remembered);

    // Docked at the top: the rows side by side with the spacers between them.
    main.addDockWidget(Qt::TopDockWidgetArea, d);
    // The new area is set before the dock stops floating, so the change of place finds the top
    // area when it arranges the rows.
    d->setFloating(false);
    QApplication::processEvents();
    EXPECT_EQ(d->lastPlace, XoObjInfo::InDock);
    EXPECT_EQ(d->box->direction(), QBoxLayout::LeftToRight);
    EXPECT_FALSE(d->spacer1->isHidden() || d->spacer2->isHidden());
    // Side by side while docked: a resize is not remembered.
    const QSize docked = d->floatingSize;
    d->resize(420, 70);
    QApplication::processEvents();
    EXPECT_EQ(d->floatingSize, docked);
    // Moved to a vertical area without floating, and told the place it had: nothing changes.
    main.addDockWidget(Qt::RightDockWidgetArea, d);
    // The signal is emitted by hand with the state the dock already has. Since lastPlace is
    // InDock, the rows keep the direction they got at the top, although the area is now a vertical
    // one.
    emit d->topLevelChanged(false);
    QApplication::processEvents();
    EXPECT_EQ(d->box->direction(), QBoxLayout::LeftToRight);
    EXPECT_FALSE(d->spacer1->isHidden() || d->spacer2->isHidden());
    EXPECT_EQ(d->floatingSize, docked);

    // Docked again after floating, in each area: at the top and bottom the rows side by side.
    struct Dock {
        Qt::DockWidgetArea area;
        bool sideBySide;
    } docks[] = {{Qt::BottomDockWidgetArea, true},
                 {Qt::LeftDockWidgetArea, false},
                 {Qt::TopDockWidgetArea, true},
                 {Qt::RightDockWidgetArea, false}};
    // Every pass floats the dock first, because a move from one area to another without floating
    // leaves the rows as they are.
    for (const Dock& k : docks) {
        d->setFloating(true);
        QApplication::processEvents();
        main.addDockWidget(k.area, d);
        d->setFloating(false);
        QApplication::processEvents();
        // Checked first, as the expected direction below means nothing if the dock landed in
        // another area.
        ASSERT_EQ(main.dockWidgetArea(d), k.area);
        EXPECT_EQ(d->box->direction(), k.sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom) << k.area;
        EXPECT_EQ(d->spacer1->isHidden(), !k.sideBySide) << k.area;
        EXPECT_EQ(d->spacer2->isHidden(), !k.sideBySide) << k.area;
    }

    // Closing only hides it.
    d->setRGBA(1, 2, 3, 4);
    // A new QCloseEvent starts out accepted, so the check after sendEvent() shows that the dock
    // itself turned it down.
    QCloseEvent close;
    QApplication::sendEvent(d, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(XoObjInfo::one(), d);
    d->show();
    // The text set before closing is still there, so hiding keeps the contents as well as the
    // instance.
    EXPECT_EQ(d->rgba->text(), QStringLiteral("  1, 2, 3, 4  "));
    XoObjInfo::oneDelete();
}

// The rows as built: margins, frames, policies, minimum widths and the two columns.
TEST(ObjInfo, TheRowsAsBuilt)
{
    QMainWindow main;
    XoObjInfo::oneCreate(&main, "Info");
    XoObjInfo* d = XoObjInfo::one();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(d->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    // An exact comparison: before any floating the closable flag must be absent, not merely
    // unchecked.
    EXPECT_EQ(d->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(d->box->contentsMargins(), QMargins(1, 1, 1, 1));
    EXPECT_EQ(d->box->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(d->spacer1->text(), QStringLiteral("   "));
    EXPECT_EQ(d->spacer2->text(), QStringLiteral("   "));

    // The container has no member of its own and is found by its object name. It holds the _xy
    // button and stands in the left column in its place.
    const QWidget* fake = d->findChild<QWidget*>(QStringLiteral("fake"));
    ASSERT_TRUE(fake && fake->layout());
    EXPECT_EQ(fake->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(fake->layout()->indexOf(d->_xy), 0);
    // Each row holds its left and right column in that order.
    const QWidget* rows[3][2] = {{d->caption, d->rgba}, {fake, d->xy}, {d->oper, d->gname}};
    // Row r is item 2 * r of the box, so 0, 2 and 4; the spacers lie between them.
    for (int r = 0; r < 3; ++r) {
        QLayout* row = d->box->itemAt(2 * r)->layout();
        ASSERT_TRUE(row) << r;
        ASSERT_EQ(row->count(), 2) << r;
        EXPECT_EQ(row->itemAt(0)->widget(), rows[r][0]) << r;
        EXPECT_EQ(row->itemAt(1)->widget(), rows[r][1]) << r;
    }
    // The casts give the braced list one element type, which the loop needs because labels,
    // buttons and a plain widget are mixed.
    for (const QWidget* w : {static_cast<const QWidget*>(d->caption), static_cast<const QWidget*>(d->rgba), fake,
                             static_cast<const QWidget*>(d->_xy), static_cast<const QWidget*>(d->xy),
                             static_cast<const QWidget*>(d->oper), static_cast<const QWidget*>(d->gname)}) {
        EXPECT_EQ(w->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum) << w->objectName().toStdString();
        EXPECT_EQ(w->sizePolicy().verticalPolicy(), QSizePolicy::Maximum) << w->objectName().toStdString();
    }
    for (const QLabel* l : {d->rgba, d->xy, d->gname})
        EXPECT_EQ(l->frameStyle(), int(QFrame::Panel | QFrame::Sunken)) << l->objectName().toStdString();
    // The named widgets carry their names.
    const std::pair<const char*, const QWidget*> named[] = {{"rgba", d->rgba}, {"xy", d->xy},     {"_xy", d->_xy},
                                                            {"oper", d->oper}, {"gname", d->gname}, {"fake", fake}};
    // findChild() searches nested children too, so each name must be unique inside the dock for
    // the right widget to be returned.
    for (const auto& [name, widget] : named)
        EXPECT_EQ(d->findChild<QWidget*>(QString::fromLatin1(name)), widget) << name;
    EXPECT_EQ(d->caption->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(d->caption->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(d->_xy->autoRaise());
    EXPECT_TRUE(d->oper->autoRaise());

    // The widths depend on the font, so they are measured here with the caption's own font rather
    // than written as pixel counts.
    const QFontMetrics fm(d->caption->font());
    EXPECT_EQ(d->rgba->minimumWidth(), fm.horizontalAdvance(QStringLiteral("    255, 255, 255, 255    ")));
    EXPECT_EQ(d->gname->minimumWidth(), fm.horizontalAdvance(QStringLiteral("  0.000,  0.000  ")));
    EXPECT_EQ(d->xy->minimumWidth(), 0);
    // Which of the two texts is wider depends on the font, so the column takes the larger width.
    const int left = std::max(fm.horizontalAdvance(QStringLiteral("  Rotating  ")),
                              fm.horizontalAdvance(QStringLiteral("R,G,B,A:")));
    EXPECT_EQ(d->leftColumn, left);
    // Equal minimum and maximum fix the width, so a longer operation text cannot push the right
    // column aside.
    for (const QWidget* w : {static_cast<const QWidget*>(d->caption), fake, static_cast<const QWidget*>(d->oper)}) {
        EXPECT_EQ(w->minimumWidth(), left) << w->objectName().toStdString();
        EXPECT_EQ(w->maximumWidth(), left) << w->objectName().toStdString();
    }
    XoObjInfo::oneDelete();
}

} // namespace
