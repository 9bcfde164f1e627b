/*
 * Drives the tool button's hover colour in two ways: by sending enter and leave events straight to
 * an unshown widget, and by giving the parent known palettes and comparing the result.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QApplication>

#include "twtoolbutton.h"

namespace {

TEST(ToolButton, HoverLightensAndLeaveRestores)
{
    // Declared before the button so that it is destroyed after it; the stack button then leaves
    // its parent's child list first and is not deleted twice.
    QWidget parent;
    TwToolButton b(&parent, "tb");
    EXPECT_EQ(b.objectName(), "tb");
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b.minimumHeight(), 20);
    EXPECT_TRUE(b.autoRaise());
    // Read before the enter event, which changes this same palette entry.
    const QColor normal = b.palette().color(QPalette::Active, QPalette::Button);
    EXPECT_EQ(b.hoverColour(), normal.lighter(120));

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&b, &enter);
    // A palette holds a separate colour for each group, so one group's result says nothing of the
    // others.
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(b.palette().color(g, QPalette::Button), normal.lighter(120)) << g;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.palette().color(QPalette::Inactive, QPalette::Button), normal);
}

// On a mid-grey button the hover colour is the grey's value raised by 20 percent; the size policy
// is Minimum both ways.
TEST(ToolButton, HoverIsTwentyPercentLighter)
{
    const struct {
        QColor normal, hover;
    } rows[] = {{QColor(100, 100, 100), QColor(120, 120, 120)},
                {QColor(50, 50, 50), QColor(60, 60, 60)},
                {QColor(0, 0, 200), QColor(0, 0, 240)}};
    for (const auto& r : rows) {
        QWidget parent;
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Button, r.normal);
        parent.setPalette(pal);
        TwToolButton b(&parent, "tb");
        EXPECT_EQ(b.hoverColour(), r.hover) << r.normal.name().toStdString();
        EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        EXPECT_EQ(b.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
}

} // namespace
