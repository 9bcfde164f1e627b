#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "dialogtest.h"
#include "twdragplace.h"

TEST(DragPlace, LeftPressAndMovePastTheDistance)
{
    TwDragPlace l(nullptr);
    l.setMinimumSize(5, 5);
    l.resize(100, 100);
    EXPECT_EQ(l.objectName(), "TwDragPlace");
    EXPECT_EQ(l.pressed, 0);
    EXPECT_EQ(QPoint(l.pressX, l.pressY), QPoint(0, 0));
    QSignalSpy spy(&l, &TwDragPlace::drag);
    const int d = QApplication::startDragDistance();
    const QPoint at(10, 10);

    QTest::mousePress(&l, Qt::RightButton, {}, at);
    QTest::mouseMove(&l, at + QPoint(d + 20, 0));
    QTest::mouseRelease(&l, Qt::RightButton, {}, at + QPoint(d + 20, 0));
    EXPECT_TRUE(spy.isEmpty());

    QTest::mousePress(&l, Qt::LeftButton, {}, at);
    EXPECT_EQ(l.pressed, 1);
    EXPECT_EQ(QPoint(l.pressX, l.pressY), at);
    QTest::mouseMove(&l, at + QPoint(d - 1, 1)); // exactly the distance
    EXPECT_TRUE(spy.isEmpty());
    QTest::mouseMove(&l, at + QPoint(d, 1));
    QTest::mouseMove(&l, at + QPoint(d, 2)); // again before the release
    EXPECT_EQ(spy.size(), 2);
    QTest::mouseRelease(&l, Qt::LeftButton, {}, at + QPoint(d, 2));
    EXPECT_EQ(l.pressed, 0);
    QTest::mouseMove(&l, at + QPoint(d + 5, 5));
    EXPECT_EQ(spy.size(), 2);
}

TEST(DragPlace, MetaObject)
{
    const QMetaObject* mo = &TwDragPlace::staticMetaObject;
    EXPECT_STREQ(mo->superClass()->className(), "QLabel");
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal), QStringList{"drag()"});
    EXPECT_TRUE(ownMethods(mo, QMetaMethod::Slot).isEmpty());
}
