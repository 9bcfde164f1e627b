#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QApplication>

#include "twtoolbutton.h"

namespace {

TEST(ToolButton, HoverLightensAndLeaveRestores)
{
    QWidget parent;
    TwToolButton b(&parent, "tb");
    EXPECT_EQ(b.objectName(), "tb");
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b.minimumHeight(), 20);
    EXPECT_TRUE(b.autoRaise());
    const QColor normal = b.palette().color(QPalette::Active, QPalette::Button);
    EXPECT_EQ(b.hoverColour(), normal.lighter(120));

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&b, &enter);
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(b.palette().color(g, QPalette::Button), normal.lighter(120)) << g;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.palette().color(QPalette::Inactive, QPalette::Button), normal);
}

} // namespace
