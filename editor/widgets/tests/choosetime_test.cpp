/*
 * Tests a modal dialog that shows one time as a time code, as seconds and as a frame number, and
 * writes the chosen value back through a pointer. Two kinds of test appear: some build the dialog
 * on the stack and inspect its fields, validators and layout, while others go through runChooser,
 * which blocks in ChooseTime while a queued callback types, moves focus and clicks. The style last
 * accepted is static state that outlives a dialog, so the fixture resets it before each test.
 * Message boxes are answered by a replaceable prompter, which must be in place before a refused
 * OK.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QValidator>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "dialogtest.h"
#include "xochoosetime.h"
#include "xonumber.h"
#include "xoprompter.h"

namespace {

// Answers message boxes, keeping what they said.
struct Prompts {
    Prompts()
    {
        // The lambda captures this, so the object has to outlive the time its prompter is
        // installed. Caption and text are joined with a bar so that one string comparison covers
        // both.
        old = XoSetPrompter([this](const XoPrompt& q) {
            seen << q.caption + "|" + q.text;
            return 0;
        });
    }
    // Puts the previous prompter back, so later prompts don't reach a callback whose object is
    // gone.
    ~Prompts() { XoSetPrompter(old); }
    XoPrompter old;
    QStringList seen;
};

// Runs ChooseTime and drives the dialog it opens.
int runChooser(double* t, double tb, XoTimeStyle style, std::function<void(XoChooseTimeDlg*)> act)
{
    // Queued before ChooseTime is called, since that call doesn't return while the dialog is open.
    // The zero timer fires inside the dialog's own event loop, when it is already the active modal
    // widget.
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<XoChooseTimeDlg*>(QApplication::activeModalWidget());
        if (!d) return;
        // A watchdog against a test that hangs: if the dialog is still open after five seconds it
        // ends with -99, which matches neither 1 for OK nor 0 for Cancel. With d as the context
        // object, the timer is dropped when the dialog is destroyed.
        QTimer::singleShot(5000, d, [d] { d->done(-99); });
        act(d);
    });
    return ChooseTime(nullptr, QStringLiteral("Set In-point"), t, tb, style);
}

// A bold label marks the form that is currently active, so the tests read the style from the font
// weight.
bool isBold(QLabel* l) { return l->font().weight() >= QFont::Bold; }

class ChooseTimeTest : public ::testing::Test {
protected:
    // With -1 nothing is remembered and the style passed by the caller takes effect. Without the
    // reset, a style accepted in one test would decide how the next test's dialog opens.
    void SetUp() override { XoChooseTimeDlg::setRememberedStyle(-1); }
};

} // namespace

TEST_F(ChooseTimeTest, OpensWithTheTimeInAllThreeForms)
{
    double t = 5.48;
    XoChooseTimeDlg d(nullptr, "c", &t, 25, XO_TIME_SMPTE);
    // 5.48 s at 25 fps is 137 frames: 5 full seconds use 125, which leaves frame 12.
    EXPECT_EQ(QStringList({d.valHH->text(), d.valMM->text(), d.valSS->text(), d.valFF->text()}),
              QStringList({"00", "00", "05", "12"}));
    EXPECT_EQ(d.secondsField->lineEdit->text(), "5.48");
    EXPECT_EQ(d.frameField->lineEdit->text(), "137");
    EXPECT_TRUE(isBold(d.timecodeLabel));
    EXPECT_FALSE(isBold(d.secondsLabel));
    EXPECT_EQ(d.buttonOK->objectName(), "buttonOK");
    EXPECT_EQ(d.windowTitle(), "c");

    // 25 h, 1 min and 1.5 s: the hours shown wrap at 24, so the field reads 01 and not 25.
    double late = 25 * 3600 + 61.5;
    XoChooseTimeDlg wrap(nullptr, "c", &late, 25, XO_TIME_FRAMES);
    EXPECT_EQ(wrap.valHH->text(), "01");
    EXPECT_TRUE(isBold(wrap.frameLabel));
}

TEST_F(ChooseTimeTest, TimeCodeIsValidatedBeforeItIsRead)
{
    Prompts prompts;
    double t = 1.0;
    // frames 25 at 25 fps: refused, the dialog stays open; 24 then goes through
    int r = runChooser(&t, 25, XO_TIME_SMPTE, [&](XoChooseTimeDlg* d) {
        d->valFF->setText("25");
        d->buttonOK->click();
        EXPECT_TRUE(d->isVisible());
        // An empty minutes field is refused just like one out of range, which gives the second of
        // the two prompts counted below.
        d->valMM->setText("");
        d->valFF->setText("24");
        d->buttonOK->click();
        EXPECT_TRUE(d->isVisible());
        d->valMM->setText("02");
        d->buttonOK->click();
    });
    EXPECT_EQ(r, 1);
    // The seconds field still holds the 01 it opened with, so 00:02:01:24 gives 120 + 1 + 24/25 =
    // 121.96.
    EXPECT_DOUBLE_EQ(t, 121 + 24 / 25.0);
    EXPECT_EQ(prompts.seen, QStringList(2, "Invalid Timecode|Not all Timecode fields are valid."));

    double ntsc = 0;
    XoChooseTimeDlg d(nullptr, "c", &ntsc, 29.97, XO_TIME_SMPTE);
    // validate takes both arguments by non-const reference, so it needs variables and not
    // literals.
    QString text = "29";
    int pos = 0;
    EXPECT_EQ(d.valFF->validator()->validate(text, pos), QValidator::Acceptable);
    text = "30";
    EXPECT_NE(d.valFF->validator()->validate(text, pos), QValidator::Acceptable);
}

TEST_F(ChooseTimeTest, HoursBeyondThirtyTwoBits)
{
    double t = 0;
    runChooser(&t, 25, XO_TIME_SMPTE, [](XoChooseTimeDlg* d) {
        d->valHH->setText("1000000000");
        d->buttonOK->click();
    });
    // 1000000000 h times 3600 is 3.6e12 s, far above the 2147483647 a signed 32-bit integer can
    // hold. A double holds this whole number exactly, so plain equality works.
    EXPECT_EQ(t, 3.6e12);
}

TEST_F(ChooseTimeTest, FocusedFieldDecidesAndTheFormIsRemembered)
{
    double t = 5.48;
    int r = runChooser(&t, 25, XO_TIME_SMPTE, [](XoChooseTimeDlg* d) {
        // Both fields are changed to values that disagree: 50 frames would be 2.0 s. The result
        // then shows which field OK has read.
        d->frameField->lineEdit->setText("50");
        d->secondsField->lineEdit->setText("7.25");
        // The focus event is sent straight to the edit and handled before sendEvent returns, so
        // the test doesn't depend on the window system giving the dialog real focus.
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(d->secondsField->lineEdit, &in);
        EXPECT_TRUE(isBold(d->secondsLabel));
        d->buttonOK->click();
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t, 7.25);
    EXPECT_EQ(XoChooseTimeDlg::rememberedStyle(), XO_TIME_SECONDS);

    // the next chooser asks for the time code but opens in seconds
    r = runChooser(&t, 25, XO_TIME_SMPTE, [](XoChooseTimeDlg* d) {
        // The remembered style wins over the XO_TIME_SMPTE argument.
        EXPECT_EQ(d->style(), XO_TIME_SECONDS);
        EXPECT_TRUE(isBold(d->secondsLabel));
        d->frameField->lineEdit->setText("50");
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(d->frameField->lineEdit, &in);
        d->buttonOK->click();
    });
    // 50 frames / 25 fps = 2.0 s.
    EXPECT_EQ(t, 2.0);

    // a time-code edit taking the focus makes OK read the time code
    r = runChooser(&t, 25, XO_TIME_FRAMES, [](XoChooseTimeDlg* d) {
        d->secondsField->lineEdit->setText("99");
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(d->valMM, &in);
        d->buttonOK->click();
    });
    EXPECT_EQ(t, 2.0); // 00:00:02:00 as it opened
    EXPECT_EQ(XoChooseTimeDlg::rememberedStyle(), XO_TIME_SMPTE);
}

TEST_F(ChooseTimeTest, CancelKeepsTimeAndStyle)
{
    double t = 3.0;
    int r = runChooser(&t, 25, XO_TIME_SECONDS, [](XoChooseTimeDlg* d) {
        d->secondsField->lineEdit->setText("9");
        d->buttonCancel->click();
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(t, 3.0);
    // Still the value set by SetUp: cancelling stores no style, even though the dialog was opened
    // in seconds.
    EXPECT_EQ(XoChooseTimeDlg::rememberedStyle(), -1);
}

TEST_F(ChooseTimeTest, MetaObject)
{
    const QMetaObject* mo = &XoChooseTimeDlg::staticMetaObject;
    EXPECT_STREQ(mo->superClass()->className(), "QDialog");
    EXPECT_TRUE(ownMethods(mo, QMetaMethod::Signal).isEmpty());
    // The lists are compared element by element, so the order of the slots counts as well as their
    // signatures.
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Slot),
              (QStringList{"accept()", "reject()", "setSmpteStyle()", "setTimeStyle()", "setFramesStyle()"}));
}

TEST_F(ChooseTimeTest, EachTimeCodeFieldHasItsOwnRange)
{
    // The highest frame is the time base rounded to the nearest whole number, minus one. 29.97
    // rounds to 30 and allows 29; 24.5 rounds to 25 and allows 24, while 24.49 rounds to 24 and
    // allows only 23.
    struct Case {
        double timebase;
        const char* field;
        const char* text;
        bool ok;
    } cases[] = {
        {25, "valHH", "0", true},          {25, "valHH", "1000000000", true},
        {25, "valHH", "1000000001", false}, {25, "valHH", "-1", false},
        {25, "valMM", "0", true},          {25, "valMM", "59", true},
        {25, "valMM", "60", false},        {25, "valMM", "-1", false},
        {25, "valSS", "59", true},         {25, "valSS", "60", false},
        {25, "valFF", "0", true},          {25, "valFF", "24", true},
        {25, "valFF", "25", false},        {29.97, "valFF", "29", true},
        {29.97, "valFF", "30", false},     {30, "valFF", "29", true},
        {30, "valFF", "30", false},        {23.976, "valFF", "23", true},
        {23.976, "valFF", "24", false},    {24.5, "valFF", "24", true},
        {24.5, "valFF", "25", false},      {24.49, "valFF", "23", true},
        {24.49, "valFF", "24", false},
    };
    for (const Case& c : cases) {
        double t = 0;
        XoChooseTimeDlg d(nullptr, "c", &t, c.timebase, XO_TIME_SMPTE);
        // The lookup goes by object name, so the edits must keep object names equal to their
        // member names.
        auto* e = d.findChild<XoLineEdit*>(QLatin1String(c.field));
        ASSERT_TRUE(e);
        QString text = QLatin1String(c.text);
        int pos = 0;
        // Validators also have an Intermediate state for unfinished input; here it counts as not
        // accepted, the same as Invalid.
        EXPECT_EQ(e->validator()->validate(text, pos) == QValidator::Acceptable, c.ok)
            << c.timebase << " " << c.field << " " << c.text;
    }

    // the last minute and second of an hour are read as typed
    double t = 0;
    int r = runChooser(&t, 25, XO_TIME_SMPTE, [](XoChooseTimeDlg* d) {
        d->valHH->setText("2");
        d->valMM->setText("59");
        d->valSS->setText("59");
        d->valFF->setText("24");
        d->buttonOK->click();
    });
    EXPECT_EQ(r, 1);
    // 7200 + 3540 + 59 + 0.96 = 10799.96 s. 24/25 has no exact binary form, hence the comparison
    // with a small tolerance.
    EXPECT_DOUBLE_EQ(t, 2 * 3600 + 59 * 60 + 59 + 24 / 25.0);
}

// The dialog's grid: the time code row, the seconds and frame rows, the note over rows 3 and 4
// and the buttons in row 5, with 8 pixels between OK and Cancel and a stretch on each side.
TEST_F(ChooseTimeTest, GridRowsAndTheButtonRow)
{
    double t = 12.5;
    XoChooseTimeDlg d(nullptr, QStringLiteral("Set"), &t, 25, XO_TIME_SMPTE);
    auto* grid = qobject_cast<QGridLayout*>(d.layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->columnCount(), 2);
    // Packs a grid position into a QRect as x = column, y = row, width = column span and height =
    // row span. A widget that isn't directly in the grid gives (-1, -1, 0, 0), which equals none
    // of the expected cells.
    auto cell = [&](QWidget* w) {
        int r = -1, c = -1, rs = 0, cs = 0;
        const int i = grid->indexOf(w);
        if (i >= 0) grid->getItemPosition(i, &r, &c, &rs, &cs);
        return QRect(c, r, cs, rs);
    };
    EXPECT_EQ(cell(d.timecodeLabel), QRect(0, 0, 1, 1));
    ASSERT_TRUE(d.valHH && d.valHH->parentWidget());
    // The four edits sit in a container widget of their own, so it is the container that occupies
    // the grid cell.
    EXPECT_EQ(cell(d.valHH->parentWidget()), QRect(1, 0, 1, 1));
    EXPECT_EQ(cell(d.secondsLabel), QRect(0, 1, 1, 1));
    EXPECT_EQ(cell(d.secondsField), QRect(1, 1, 1, 1));
    EXPECT_EQ(cell(d.frameLabel), QRect(0, 2, 1, 1));
    EXPECT_EQ(cell(d.frameField), QRect(1, 2, 1, 1));
    QLabel* note = nullptr;
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Note:"))) note = l;
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Note: time base is <b>25.00</b> fps"));
    EXPECT_EQ(cell(note), QRect(0, 3, 2, 2));
    // The time code frame: hours, " : ", minutes, " : ", seconds, " : ", frames.
    auto* row = d.valHH->parentWidget()->layout();
    ASSERT_TRUE(row);
    ASSERT_EQ(row->count(), 7);
    QWidget* edits[] = {d.valHH, d.valMM, d.valSS, d.valFF};
    // Even positions hold edits and odd ones separators: 0, 2, 4 and 6 map to edits 0 to 3.
    for (int i = 0; i < 7; ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (i % 2 == 0) {
            EXPECT_EQ(w, edits[i / 2]) << i;
            // Equal minimum and maximum make the width fixed, at four digits measured in the
            // edit's own font.
            EXPECT_EQ(w->minimumWidth(), w->fontMetrics().horizontalAdvance(QStringLiteral("8888"))) << i;
            EXPECT_EQ(w->maximumWidth(), w->minimumWidth()) << i;
        } else {
            auto* sep = qobject_cast<QLabel*>(w);
            ASSERT_TRUE(sep) << i;
            EXPECT_EQ(sep->text(), QStringLiteral(" : ")) << i;
            EXPECT_EQ(sep->alignment() & Qt::AlignHCenter, Qt::AlignHCenter) << i;
        }
    }
    // Row 5: stretch, OK, 8 pixels, Cancel, stretch.
    QLayoutItem* r5 = grid->itemAtPosition(5, 0);
    ASSERT_TRUE(r5 && r5->layout());
    QLayout* buttons = r5->layout();
    int rr = -1, cc = -1, rs = 0, cs = 0;
    // itemAtPosition only tells that the item covers column 0; its span over both columns has to
    // be read separately.
    grid->getItemPosition(grid->indexOf(buttons), &rr, &cc, &rs, &cs);
    EXPECT_EQ(QRect(cc, rr, cs, rs), QRect(0, 5, 2, 1));
    ASSERT_EQ(buttons->count(), 5);
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("buttonOK"));
    auto* cancel = d.findChild<QPushButton*>(QStringLiteral("buttonCancel"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_TRUE(buttons->itemAt(0)->spacerItem());
    EXPECT_EQ(buttons->itemAt(1)->widget(), ok);
    ASSERT_TRUE(buttons->itemAt(2)->spacerItem());
    EXPECT_EQ(buttons->itemAt(2)->spacerItem()->sizeHint().width(), 8);
    // The gap must not grow, or widening the dialog would push OK and Cancel apart; only the outer
    // two spacers take extra width.
    EXPECT_EQ(buttons->itemAt(2)->expandingDirections() & Qt::Horizontal, 0);
    EXPECT_EQ(buttons->itemAt(3)->widget(), cancel);
    ASSERT_TRUE(buttons->itemAt(4)->spacerItem());
    EXPECT_TRUE(buttons->itemAt(0)->expandingDirections() & Qt::Horizontal);
    EXPECT_TRUE(buttons->itemAt(4)->expandingDirections() & Qt::Horizontal);
}

// The seconds field: 0 to 1000000 with 2 decimals shown and at most 8; the frame field: whole
// frames from 0 to 100000000, a time just short of a frame boundary counting as the next frame.
TEST_F(ChooseTimeTest, NumberFieldsLimitsAndDigits)
{
    double t = 0.001953125; // nine decimals
    XoChooseTimeDlg d(nullptr, "c", &t, 25, XO_TIME_SECONDS);
    EXPECT_EQ(d.secondsField->bottom, 0);
    EXPECT_EQ(d.secondsField->top, 1000000);
    EXPECT_EQ(d.secondsField->decimals, 2);
    EXPECT_EQ(d.secondsField->maxDecimals, 8);
    // The time is 2 to the power of -9, which a double holds exactly, so eight decimals is a true
    // tie between ...12 and ...13, and the text must end in 12.
    EXPECT_EQ(d.secondsField->lineEdit->text(), "0.00195312");
    EXPECT_EQ(d.frameField->bottom, 0);
    EXPECT_EQ(d.frameField->top, 100000000);
    EXPECT_EQ(d.frameField->decimals, 0);
    EXPECT_EQ(d.frameField->maxDecimals, 8);
    // 0.001953125 s * 25 is about 0.049 frames, too far from the next boundary to count as frame
    // 1.
    EXPECT_EQ(d.frameField->lineEdit->text(), "0");

    double near = 0.04 - 1e-7; // 0.9999975 frames
    XoChooseTimeDlg n(nullptr, "c", &near, 25, XO_TIME_FRAMES);
    EXPECT_EQ(n.frameField->lineEdit->text(), "1");
}
