/*
 * Drives the numeric entry field XoNumber and its text formatter through gtest, without showing a
 * widget on screen. Values enter by three paths: setValue from the program, text put into or typed
 * in the line edit, and steps from the arrow buttons' slots or the arrow keys. After each path the
 * tests compare the stored value, the displayed text and the valueChanged reports, because these
 * three can differ. Each test builds its own field, so no state passes between them, but a
 * QApplication must exist before any of them runs. A signal spy counts from its own construction,
 * so it has to be attached before the action it checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>
#include <QSet>
#include <cstring>

#include "xonumber.h"

namespace {

// Starting at methodOffset leaves out what the base classes declare, such as destroyed() or
// deleteLater(). The result follows the meta-object's order, so callers that compare whole lists
// check the order too.
QStringList ownMethods(const QMetaObject* mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == type) out << QString::fromLatin1(mo->method(i).methodSignature());
    return out;
}

// Takes the first argument of each emission, so the spied signal must have at least one argument
// that converts to double.
QList<double> values(const QSignalSpy& spy)
{
    QList<double> out;
    for (const auto& args : spy) out << args[0].toDouble();
    return out;
}

// Records the keys that reach it.
class KeySink : public QWidget {
public:
    QList<int> keys;

protected:
    // Key and modifiers are joined in one int, so Ctrl+Z and Ctrl+Shift+Z stay distinct in a
    // single list. The base handler is not called, so a recorded key stops here.
    void keyPressEvent(QKeyEvent* e) override { keys << (e->key() | int(e->modifiers())); }
};

} // namespace

// The first count is the decimals always shown, the second the most that may be added: with 2 and
// 8, 0.5 gives "0.50" and 0.125 gives "0.125". Surplus digits are cut toward zero, so 0.126 at 2/2
// gives "0.12". With 0 decimals the fraction goes whatever the maximum, yet 2.9999999999 still
// gives "3", and -0.5 loses its sign with its fraction.
TEST(NumericField, Texts)
{
    struct Case {
        double value;
        int decimals, maxDecimals;
        const char* text;
    } cases[] = {
        {0.5, 2, 8, "0.50"},
        {0.125, 2, 8, "0.125"},
        {0.53, 2, 8, "0.53"},
        {1.0 / 3, 2, 8, "0.33333333"},
        {0.126, 2, 2, "0.12"},
        {-0.126, 2, 2, "-0.12"},
        {2.9999999999, 0, 8, "3"},
        {2.5, 0, 8, "2"},
        {-2.5, 0, 8, "-2"},
        {-0.5, 0, 8, "0"},
        {7, 2, 8, "7.00"},
        // whole numbers past 32 bits keep their figures
        {5e9, 0, 8, "5000000000"},
        {-3e10 - 0.5, 0, 8, "-30000000000"},
        {1e15, 0, 0, "1000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XoNumber::gennum(c.value, c.decimals, c.maxDecimals), c.text)
            << c.value << " " << c.decimals << "/" << c.maxDecimals;

    // The buffer form works like snprintf: it returns the full length, 6, while four bytes hold
    // only "123" and the terminator. A result not below the buffer size therefore means the text
    // was cut.
    char small[4];
    EXPECT_EQ(XoNumber::gennum(small, sizeof small, 123456, 0, 8), 6);
    EXPECT_STREQ(small, "123");
    char big[400];
    XoNumber::gennum(big, sizeof big, 1e300, 0, 8); // far beyond any fixed buffer of old
    EXPECT_EQ(std::strlen(big), 301u);
}

TEST(NumericField, SetValueIsSilentAndSetsButtons)
{
    double bottom = 0, top = 10;
    XoNumber n(nullptr, 0.5, &bottom, &top, 2, 8);
    QSignalSpy spy(&n, &XoNumber::valueChanged);
    EXPECT_EQ(n.lineEdit->text(), "0.50");
    double v = 0.125;
    n.setValue(&v, nullptr, nullptr, nullptr);
    EXPECT_EQ(n.lineEdit->text(), "0.125");
    v = 10;
    n.setValue(&v, nullptr, nullptr, nullptr);
    EXPECT_FALSE(n.upButton->isEnabled());
    EXPECT_TRUE(n.downButton->isEnabled());
    // Null arguments leave their settings alone: the value stays 10 and is written again with two
    // decimals.
    n.setValue(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n.lineEdit->text(), "10.00");
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(n.lineEdit->validator(), static_cast<const QValidator*>(n.doubleValidator));
    // Going to zero decimals swaps the double validator for the integer one, which takes over the
    // limits 0 and 10.
    int zero = 0;
    n.setValue(nullptr, nullptr, nullptr, &zero);
    EXPECT_EQ(n.lineEdit->validator(), static_cast<const QValidator*>(n.intValidator));
    EXPECT_EQ(n.intValidator->bottom(), 0);
    EXPECT_EQ(n.intValidator->top(), 10);

    XoNumber open(nullptr, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(open.intValidator->bottom(), INT_MIN);
    EXPECT_EQ(open.intValidator->top(), INT_MAX);
    QSignalSpy openSpy(&open, &XoNumber::valueChanged);
    // Without limits the whole int range must pass. Both ends are tried, one through setText and
    // one through single key presses, where each prefix of the number is handled on the way.
    open.lineEdit->setText("-2147483648");
    EXPECT_EQ(open.value, -2147483648.0);
    EXPECT_EQ(open.lineEdit->text(), "-2147483648");
    open.lineEdit->selectAll();
    QTest::keyClicks(open.lineEdit, "2147483647");
    EXPECT_EQ(open.value, 2147483647.0);
    EXPECT_EQ(open.lineEdit->text(), "2147483647");
}

// A value set by the program is kept as given even where its text reads back otherwise (cut
// decimals, beyond a limit): the text handler does not see the text setValue writes.
TEST(NumericField, SetValueKeepsAValueItsTextWouldChange)
{
    struct Case {
        double value;
        int maxDecimals;
        const char* text;
        bool up, down;
    } cases[] = {
        {0.126, 2, "0.12", true, true},
        {12, 8, "12.00", false, true},
        {-3.5, 8, "-3.50", true, false},
        {10.009, 2, "10.00", false, true},
    };
    for (const Case& c : cases) {
        double bottom = 0, top = 10;
        XoNumber n(nullptr, 1, &bottom, &top, 2, c.maxDecimals);
        QSignalSpy spy(&n, &XoNumber::valueChanged);
        double v = c.value;
        n.setValue(&v, nullptr, nullptr, nullptr);
        // Compared exactly: 0.126 is shown as "0.12", and reading that text back would lose 0.006.
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.lineEdit->text(), c.text);
        EXPECT_EQ(n.upButton->isEnabled(), c.up) << c.text;
        EXPECT_EQ(n.downButton->isEnabled(), c.down) << c.text;
        EXPECT_EQ(spy.size(), 0) << c.text;
    }
}

TEST(NumericField, TypingClampsAndRewrites)
{
    double bottom = 0, top = 100;
    XoNumber n(nullptr, 5, &bottom, &top, 0, 0);
    QSignalSpy spy(&n, &XoNumber::valueChanged);
    // setText bypasses the validator, so the handler itself has to cope with 150 and with a lone
    // "-", which the keyboard could not enter here.
    n.lineEdit->setText("150");
    EXPECT_EQ(n.value, 100);
    EXPECT_EQ(n.lineEdit->text(), "100");
    n.lineEdit->setText("-");
    EXPECT_EQ(n.value, 0);
    EXPECT_EQ(n.lineEdit->text(), "0");
    n.lineEdit->setText("42");
    // Emptied text counts as 0 but is left empty, so a user can clear the field and type a new
    // number.
    n.lineEdit->setText("");
    EXPECT_EQ(n.lineEdit->text(), "");
    EXPECT_EQ(n.value, 0);
    // Four changes give four reports; rewriting "150" to "100" adds none.
    EXPECT_EQ(values(spy), (QList<double>{100, 0, 42, 0}));

    double lo = 3;
    XoNumber above(nullptr, 5, &lo, nullptr, 0, 0);
    above.lineEdit->setText("");
    EXPECT_EQ(above.value, 3); // the nearer limit
}

TEST(NumericField, ReturnAndSteps)
{
    double top = 10;
    XoNumber n(nullptr, 7, nullptr, &top, 2, 8);
    QSignalSpy spy(&n, &XoNumber::valueChanged);
    // The value is already 7, so nothing is reported. Return then only brings the text to its two
    // decimals.
    n.lineEdit->setText("7");
    EXPECT_EQ(spy.size(), 0);
    n.returnPressed();
    EXPECT_EQ(n.lineEdit->text(), "7.00");
    EXPECT_EQ(spy.size(), 0);

    // One step at two decimals is 0.01. The first report carries the raw sum 9.995 + 0.01 =
    // 10.005, the second the value brought back to the limit 10.
    double v = 9.995;
    n.setValue(&v, nullptr, nullptr, nullptr);
    n.up_pressed();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), 10.005);
    EXPECT_EQ(spy[1][0].toDouble(), 10.0);
    EXPECT_EQ(n.lineEdit->text(), "10.00");
    EXPECT_FALSE(n.upButton->isEnabled());
    n.up_pressed(); // refused at the limit
    EXPECT_EQ(spy.size(), 2);
    n.down_pressed();
    EXPECT_DOUBLE_EQ(n.value, 9.99);
    EXPECT_EQ(n.lineEdit->text(), "9.99");

    // With no decimals a step is 1, so two up and one down lead from 1 to 2.
    XoNumber whole(nullptr, 1, nullptr, nullptr, 0, 0);
    QTest::keyClick(whole.lineEdit, Qt::Key_Up);
    QTest::keyClick(whole.lineEdit, Qt::Key_Up);
    QTest::keyClick(whole.lineEdit, Qt::Key_Down);
    EXPECT_EQ(whole.value, 2);
    EXPECT_EQ(whole.lineEdit->text(), "2");
}

TEST(NumericField, UndoKeyReachesTheWindowAndFocusIsReported)
{
    KeySink window;
    auto* n = new XoNumber(&window, 1, nullptr, nullptr, 0, 0);
    QTest::keyClick(n->lineEdit, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(n->lineEdit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(n->lineEdit, Qt::Key_F5); // consumed by the field
    EXPECT_EQ(window.keys, (QList<int>{Qt::Key_Z | int(Qt::ControlModifier),
                                       Qt::Key_Z | int(Qt::ControlModifier | Qt::ShiftModifier)}));
    EXPECT_EQ(n->lineEdit->text(), "1");

    QSignalSpy focus(n, &XoNumber::focusInOut);
    // The field is not shown and cannot gain real focus, so the events are sent by hand. sendEvent
    // delivers at once and takes no ownership, which allows events on the stack.
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QApplication::sendEvent(n->lineEdit, &in);
    QApplication::sendEvent(n->lineEdit, &out);
    ASSERT_EQ(focus.size(), 2);
    EXPECT_TRUE(focus[0][0].toBool());
    EXPECT_FALSE(focus[1][0].toBool());
}

TEST(NumericField, SizeFor)
{
    XoNumber n(nullptr, 3, nullptr, nullptr, 0, 0);
    n.setSizeFor(8, 0);
    // Eight digits reserve the width of 10 to the 8th, nine characters, plus 24 pixels. With 0
    // digits the width is a plain 40 that does not depend on the font.
    EXPECT_EQ(n.width(), n.lineEdit->fontMetrics().horizontalAdvance("100000000") + 24);
    n.setSizeFor(0, 0);
    EXPECT_EQ(n.width(), 40);
    EXPECT_EQ(n.height(), n.lineHeight + 8);
}

TEST(NumericField, MetaObjects)
{
    const QMetaObject* mo = &XoNumber::staticMetaObject;
    // Connections and calls by name depend on these exact signatures, so renaming a slot or
    // changing its parameters shows up here.
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal), (QStringList{"valueChanged(double)", "focusInOut(bool)"}));
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Slot), (QStringList{"textChanged(QString)", "returnPressed()", "up_pressed()",
                                                              "down_pressed()", "setFocusInOut(bool)"}));
    EXPECT_EQ(ownMethods(&XoLineEdit::staticMetaObject, QMetaMethod::Signal), QStringList{"focusInOut(bool)"});
    EXPECT_TRUE(ownMethods(&XoLineEdit::staticMetaObject, QMetaMethod::Slot).isEmpty());
}

// The parts' sizes follow the text field's line height L: each step button (L + 4) / 2 + 2 wide
// and (L + 4) / 2 high, cut toward zero; the field L + 8 high. Fonts of both odd and even heights.
TEST(NumericField, StepButtonsFollowTheLineHeight)
{
    QSet<int> parities;
    for (int px = 9; px <= 16; ++px) {
        QWidget parent;
        QFont f = parent.font();
        f.setPixelSize(px);
        // The font is set before the field is built, so the field inherits it and computes its
        // sizes from it.
        parent.setFont(f);
        XoNumber n(&parent, 1, nullptr, nullptr, 0, 0);
        const int L = n.lineEdit->fontMetrics().height();
        ASSERT_EQ(n.lineHeight, L) << px;
        parities << L % 2;
        // A line height of 15 gives 19 / 2 = 9, so a button of 11 by 9; a height of 16 gives 10,
        // so 12 by 10.
        const int h = (L + 4) / 2;
        for (XoNumberButton* b : {n.upButton, n.downButton}) {
            EXPECT_EQ(b->minimumSize(), QSize(h + 2, h)) << px;
            EXPECT_EQ(b->maximumSize(), QSize(h + 2, h)) << px;
            EXPECT_TRUE(b->autoRepeat());
            // Pressing an arrow must not take the focus away from the text.
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(b->parentWidget()->objectName(), "vvvbox");
        }
        EXPECT_EQ(n.height(), L + 8) << px;
        EXPECT_EQ(n.lineEdit->objectName(), "XoLineEdit");
        EXPECT_FALSE(n.lineEdit->hasFrame());
        EXPECT_EQ(n.lineEdit->minimumWidth(), 32);
        EXPECT_EQ(n.lineEdit->maximumWidth(), 320);
        EXPECT_EQ(n.focusProxy(), n.lineEdit);
    }
    EXPECT_EQ(parities.size(), 2); // both roundings were seen
}

// The field's row and the arrows' column have no margin of their own beyond the frame and no
// spacing: the text runs up to the arrows, the two arrows touch.
TEST(NumericField, RowAndArrowColumnWithoutMarginsOrSpacing)
{
    XoNumber n(nullptr, 1, nullptr, nullptr, 0, 0);
    const int f = n.frameWidth();
    ASSERT_TRUE(n.layout());
    EXPECT_EQ(n.layout()->contentsMargins(), QMargins(f, f, f, f));
    EXPECT_EQ(n.layout()->spacing(), 0);
    QWidget* column = n.upButton->parentWidget();
    ASSERT_TRUE(column && column->layout());
    EXPECT_EQ(column->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(column->layout()->spacing(), 0);
    // indexOf gives -1 for a widget outside the layout, so these checks prove membership as well
    // as order.
    EXPECT_EQ(column->layout()->indexOf(n.upButton), 0);
    EXPECT_EQ(column->layout()->indexOf(n.downButton), 1);
    EXPECT_EQ(n.layout()->indexOf(n.lineEdit), 0);
    EXPECT_EQ(n.layout()->indexOf(column), 1);
}
