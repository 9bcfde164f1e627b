/*
 * Checks the number and angle dialogs together with the plain functions they rest on. Tables feed
 * texts and numbers to the formatting and checking functions, then the dialog tests drive the real
 * widgets inside execWith. The dialogs are given the addresses of the test's own doubles, so a
 * test looks at both the returned code and those variables, which may change on acceptance only.
 * Faults come out through the installed prompter, which PromptLog replaces for the length of a
 * test. The remaining tests pin down slot names, icon pixels and layout.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "xochoosefloat.h"
#include "xoprompter.h"
#include "dialogtest.h"
#include <QGridLayout>

namespace {

// Records every prompt and answers the default.
struct PromptLog {
    // Both lists grow by one entry per prompt, so equal indexes belong to the same prompt.
    QStringList captions, texts;
    PromptLog()
    {
        // The lambda keeps the address of this object, so the log must stay in place, uncopied,
        // for as long as it is installed.
        XoSetPrompter([this](const XoPrompt& p) {
            captions << p.caption;
            texts << p.text;
            // Answering at once keeps a refused input from opening a modal box that nobody would
            // close.
            return p.defaultButton;
        });
    }
    // The destructor body runs before the lists are destroyed, so the prompter is gone before the
    // strings it appends to.
    ~PromptLog() { XoSetPrompter(nullptr); }
};

// The messages are compared whole, line break included, so a change of wording in the dialogs has
// to be repeated here.
const QString kBadValue = "Invalid value.\nPlease type in a correct floating point number.";
const QString kRange = "Value is out of range.\nPlease type in a value from Minimum to Maximum.";
const QString kBadMin = "Invalid Min value.\nPlease type in a correct floating point number.";
const QString kMinAbove = "Invalid Min value.\nMin value must be less than Maximum.";
const QString kBadMax = "Invalid Max value.\nPlease type in a correct floating point number.";
const QString kMaxBelow = "Invalid Max value.\nMax value must be greater than Minimum.";
const QString kMinMax = "Invalid Min/Max range.\nMax value must be greater than Min one.";

// With 0 decimals the number is cut towards zero, so -2.7 gives "-2". With 2 decimals the text is
// not limited to two places: it has at least one digit after the point and is rounded at the
// eighth, so 3 gives "3.0", 0.123456789 gives "0.12345679" and 0.000000001 vanishes into "0.0".
TEST(ChooseFloat, NumberTexts)
{
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {2.7, 0, "2"},
        {-2.7, 0, "-2"},
        {3, 2, "3.0"},
        {0.5, 2, "0.5"},
        {0.00001, 2, "0.00001"},
        {1000, 2, "1000.0"},
        {0.123456789, 2, "0.12345679"},
        {0.000000001, 2, "0.0"},
        {-0.25, 2, "-0.25"},
        // Past 32 bits the whole-number text is the truncated double, not a wrapped integer.
        {5e9 + 0.5, 0, "5000000000"},
        {-4294967296.9, 0, "-4294967296"},
        {1e300, 0, nullptr},
    };
    for (const Case& c : cases) {
        const QString t = XoGenNum(c.v, c.decimals);
        // The exact digits of the double nearest 1e300 are not a 1 followed by zeros, so only
        // their number is checked: 300 powers of ten make 301 digits.
        if (c.text)
            EXPECT_EQ(t, QString(c.text)) << c.v;
        else
            EXPECT_EQ(t.size(), 301) << "1e300 written whole";
    }
    // The two flags stand for the lower and the upper side; a set flag puts "Unlimited" in place
    // of that side's number.
    EXPECT_EQ(XoFloatRangeText(0, 100, false, false, 0), "Minimum value is 0\nMaximum value is 100");
    EXPECT_EQ(XoFloatRangeText(0.00001, 1000, true, false, 2), "Minimum value is Unlimited\nMaximum value is 1000.0");
}

// The value is parsed before the limits, so "x" with "y" reports the value. Limits are compared
// with each other before any widening: value 5 with Min 11 and Max 10 is refused, although
// following the value down would have brought Min to 5. Equal limits pass, as 10 and 10 show.
TEST(ChooseFloat, AcceptanceOrderAndWidening)
{
    struct Case {
        const char* value;
        const char* min; // null: no adjustable lower limit
        const char* max;
        QString fault;
        // Expected results of an accepted row; mn and mx are compared only where the row gives
        // that limit a text.
        double v, mn, mx;
    } cases[] = {
        {"0", nullptr, nullptr, {}, 0, 0, 0},
        {"100", nullptr, nullptr, {}, 100, 0, 0},
        {"100.0001", nullptr, nullptr, kRange, 0, 0, 0},
        {"-0.0001", nullptr, nullptr, kRange, 0, 0, 0},
        {"", nullptr, nullptr, kBadValue, 0, 0, 0},
        {"x", "y", nullptr, kBadValue, 0, 0, 0},
        {"2.5", nullptr, nullptr, {}, 2.5, 0, 0},
        // Lower side unlimited: below bottom is fine, the Min follows the value down.
        {"-50", "-10", nullptr, {}, -50, -50, 0},
        {"-5", "-10", nullptr, {}, -5, -10, 0},
        {"150", "-10", nullptr, kRange, 0, 0, 0},
        {"50", "abc", nullptr, kBadMin, 0, 0, 0},
        {"50", "100", nullptr, {}, 50, 50, 0},
        {"50", "100.5", nullptr, kMinAbove, 0, 0, 0},
        {"50", nullptr, "0", {}, 50, 0, 50},
        {"50", nullptr, "-1", kMaxBelow, 0, 0, 0},
        {"50", nullptr, "", kBadMax, 0, 0, 0},
        {"200", nullptr, "120", {}, 200, 0, 200},
        {"5", "10", "10", {}, 5, 5, 10},
        {"5", "11", "10", kMinMax, 0, 0, 0},
        {"5", "1", "x", kBadMax, 0, 0, 0},
    };
    for (const Case& c : cases) {
        XoFloatInput in;
        in.valueText = c.value;
        // These strings are named variables because the input holds pointers to them; they must
        // live until XoCheckFloatInput has returned.
        const QString mn = c.min ? c.min : "", mx = c.max ? c.max : "";
        in.minText = c.min ? &mn : nullptr;
        in.maxText = c.max ? &mx : nullptr;
        // The fixed range holds on a side without an adjustable limit, ends included: 100 passes
        // and 100.0001 does not. An adjustable Min opens the lower side only, so with Min -10 the
        // value -50 passes while 150 is still out of range.
        in.bottom = 0;
        in.top = 100;
        const XoFloatResult r = XoCheckFloatInput(in);
        EXPECT_EQ(r.fault, c.fault) << c.value << " " << (c.min ? c.min : "-") << " " << (c.max ? c.max : "-");
        if (c.fault.isEmpty()) {
            EXPECT_EQ(r.value, c.v) << c.value;
            if (c.min) EXPECT_EQ(r.minValue, c.mn) << c.value;
            if (c.max) EXPECT_EQ(r.maxValue, c.mx) << c.value;
        }
    }
}

TEST(ChooseFloat, DialogWritesOnlyValidInput)
{
    PromptLog log;
    QWidget parent;
    // mx is never handed to the dialog, so the upper limit stays at top and the later check on mx
    // shows that it was left alone.
    double value = 2.7, bottom = 0, top = 100, mn = -5, mx = 150;
    XoChooseFloatDlg* d = ChooseFloat(&parent, "", &value, &bottom, &top, 0, &mn, nullptr);
    EXPECT_EQ(d->windowTitle(), "Edit Parameter Value");
    EXPECT_EQ(d->valueBox()->text(), "2");
    EXPECT_EQ(d->rangeText()->text(), "Minimum value is Unlimited\nMaximum value is 100");
    ASSERT_TRUE(d->panelButton());
    ASSERT_TRUE(d->panel()->minBox);
    EXPECT_FALSE(d->panel()->maxBox);
    EXPECT_EQ(d->panel()->minBox->text(), "-5");

    // A bad Min blocks acceptance while the panel is hidden; nothing is written; then Cancel.
    int rc = execWith(d, [&] {
        d->panel()->minBox->setText("oops");
        // -20 lies below bottom, which the adjustable Min permits, so the fault reported can only
        // come from the Min text.
        d->valueBox()->setText("-20");
        QTest::mouseClick(d->findChild<QPushButton*>("buttonOk"), Qt::LeftButton);
        // A refused OK leaves the dialog open, and the Cancel click is then needed to end the run.
        EXPECT_TRUE(d->isVisible());
        QTest::mouseClick(d->findChild<QPushButton*>("buttonCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(log.captions, QStringList{"Invalid input"});
    EXPECT_EQ(log.texts, QStringList{kBadMin});
    EXPECT_EQ(value, 2.7);
    EXPECT_EQ(mn, -5);

    // Panel toggling moves the focus; a valid value widens the Min.
    rc = execWith(d, [&] {
        // Keyboard focus can move between fields only within the active window.
        d->activateWindow();
        d->panel()->minBox->setText("-10");
        d->valueBox()->setText("-20");
        // Opened and closed again, so that acceptance runs with the panel hidden and still has to
        // read the Min field.
        d->showTopBottom();
        EXPECT_TRUE(d->panelShown());
        EXPECT_TRUE(d->panel()->isVisible());
        d->showTopBottom();
        EXPECT_FALSE(d->panel()->isVisible());
        d->accept();
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(value, -20);
    // The typed Min of -10 is valid but lies above the value, so it follows it down to -20.
    EXPECT_EQ(mn, -20);
    EXPECT_EQ(mx, 150);
    delete d;

    // Without adjustable limits there is no panel; the value name is shown unchanged.
    double rate = 25, lo = 0.00001, hi = 1000;
    d = ChooseFloat(&parent, "Change Sequence frame rate", "Frame rate", &rate, &lo, &hi, 2);
    EXPECT_FALSE(d->panelButton());
    EXPECT_FALSE(d->panel());
    EXPECT_EQ(d->findChild<QLabel*>("ValueLabel")->text(), "Frame rate");
    EXPECT_EQ(d->rangeText()->text(), "Minimum value is 0.00001\nMaximum value is 1000.0");
    rc = execWith(d, [&] {
        // 1000 equals the upper limit and is accepted, since the range includes its ends.
        d->valueBox()->setText("1000");
        QTest::keyClick(d->valueBox(), Qt::Key_Return);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(rate, 1000);
    delete d;
}

// Turns are cut towards zero and the rest keeps the sign, so -370 splits into -1 and -10, while
// for -30 only the degrees show the sign. Rounding the degrees does not carry into the turns:
// 719.999 leaves 359.999, which is written as "360.00" beside 1 turn.
TEST(ChooseAngle, Split)
{
    struct Case {
        double angle;
        int decimals;
        const char *turns, *degrees;
    } cases[] = {
        {450, 2, "1", "90.00"},
        {-370, 2, "-1", "-10.00"},
        {-30, 2, "0", "-30.00"},
        {45.7, 0, "0", "45"},
        {719.999, 2, "1", "360.00"},
        {0, 2, "0", "0.00"},
        // Turns past 32 bits: the truncated double.
        {360.0 * 5e9 + 90, 1, "5000000000", "90.0"},
    };
    for (const Case& c : cases) {
        QString t, d;
        XoGenNumDegree(c.angle, c.decimals, &t, &d);
        EXPECT_EQ(t, QString(c.turns)) << c.angle;
        EXPECT_EQ(d, QString(c.degrees)) << c.angle;
    }
}

// The angle is turns times 360 plus degrees, and the degrees have no range: 1 and 360.00 give 720,
// -1 and 90 give -270. That lets a pair written by XoGenNumDegree be read back. Turns are checked
// first, so "1.5" with "x" reports the integer fault.
TEST(ChooseAngle, Acceptance)
{
    const QString kInt = "Invalid value.\nPlease type in a correct integer number.";
    struct Case {
        const char *turns, *degrees;
        QString fault;
        double angle;
    } cases[] = {
        {"1", "90.00", {}, 450}, {"1", "360.00", {}, 720},
        {"0", "400", {}, 400},   {"-1", "90", {}, -270},
        {"1.5", "x", kInt, 0},   {"", "", kInt, 0},
        {"2", "", kBadValue, 0}, {"5000000000", "90.0", {}, 360.0 * 5e9 + 90},
        {" 3 ", "0", {}, 1080},
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so a result that was not written shows up.
        double a = -1;
        EXPECT_EQ(XoCheckAngleInput(c.turns, c.degrees, &a), c.fault) << c.turns << "|" << c.degrees;
        if (c.fault.isEmpty()) EXPECT_EQ(a, c.angle) << c.turns;
    }
}

TEST(ChooseAngle, DialogRoundTripAndCancel)
{
    PromptLog log;
    QWidget parent;
    double angle = 45.7;
    XoChooseAngleDlg* d = ChooseAngle(&parent, "", &angle, 0);
    EXPECT_EQ(d->windowTitle(), "");
    EXPECT_EQ(d->turnsBox()->text(), "0");
    EXPECT_EQ(d->degreesBox()->text(), "45");
    EXPECT_EQ(d->size(), QSize(294, 92));
    int rc = execWith(d, [&] {
        d->turnsBox()->setText("x");
        // The bad turns text is reported once and the dialog stays open, so reject has to end the
        // run.
        d->accept();
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(angle, 45.7);
    EXPECT_EQ(log.captions, QStringList{"Edit Value error"});
    rc = execWith(d, [&] {
        // The dialog keeps its fields between runs, so the "x" of the first run must be replaced
        // before OK can succeed.
        d->turnsBox()->setText("0");
        QTest::mouseClick(d->findChild<QPushButton*>("buttonOk"), Qt::LeftButton);
    });
    EXPECT_EQ(rc, 1);
    // Acceptance reads the texts and not the old number: 0 turns and "45" give 45, and the
    // fraction of 45.7 is lost even though the degrees were not edited.
    EXPECT_EQ(angle, 45);
}

TEST(ChooseFloat, SignalAndSlotTablesAndIcon)
{
    const auto own = ownMethods;
    // The lists are compared whole, so adding, removing or renaming a slot in these classes fails
    // here.
    EXPECT_EQ(own(&XoChooseFloatDlg::staticMetaObject, QMetaMethod::Slot),
              (QStringList{"accept()", "showTopBottom()"}));
    EXPECT_EQ(own(&XoChooseAngleDlg::staticMetaObject, QMetaMethod::Slot), QStringList{"accept()"});
    EXPECT_TRUE(own(&XoChooseFloatDlg::staticMetaObject, QMetaMethod::Signal).isEmpty());
    EXPECT_TRUE(own(&XoChooseAngleDlg::staticMetaObject, QMetaMethod::Signal).isEmpty());

    const QImage icon = XoEditKeyIcon();
    // Colours carry their alpha in the top byte: 0 is a fully transparent pixel and differs from
    // opaque black, 0xFF000000.
    struct Px {
        int x, y;
        QRgb c;
    } px[] = {
        {0, 0, 0xFFC0C0C0},   {31, 20, 0xFFC0C0C0}, {5, 5, 0},
        {1, 13, 0xFF000000},  {30, 14, 0xFFFFFFCC}, {5, 16, 0xFF000000},
        {10, 12, 0xFF000000}, {11, 11, 0xFFFFFFFF}, {14, 14, 0xFF000000},
        {12, 14, 0xFFFFFFFF}, {20, 15, 0xFFFFFFCC},
        // The knob's outline on rows and columns 10 and 19, nothing just outside it.
        {15, 9, 0},           {15, 10, 0xFF000000}, {15, 19, 0xFF000000}, {15, 20, 0},
        {9, 12, 0},           {19, 12, 0xFF000000}, {20, 12, 0},
    };
    for (const Px& p : px) EXPECT_EQ(icon.pixel(p.x, p.y), p.c) << p.x << "," << p.y;
}

} // namespace

// The limits panel: Min in grid row 0 and Max in row 1, each label left of its field.
TEST(ChooseFloat, LimitsPanelRows)
{
    QWidget parent;
    // Both adjustable limits are handed over, because a side without one gets no field in the
    // panel.
    double value = 2, bottom = 0, top = 100, mn = -5, mx = 150;
    XoChooseFloatDlg* d = ChooseFloat(&parent, "", &value, &bottom, &top, 0, &mn, &mx);
    ASSERT_TRUE(d->panel() && d->panel()->minBox && d->panel()->maxBox);
    auto* grid = d->panel()->findChild<QGridLayout*>();
    ASSERT_TRUE(grid);
    // Gives the grid cell as x = column and y = row. A widget that is missing or not in the grid
    // leaves (-1, -1), which matches no expected cell.
    auto at = [&](const char* name) {
        QWidget* w = d->panel()->findChild<QWidget*>(name);
        int row = -1, column = -1, rs = 0, cs = 0;
        if (w) grid->getItemPosition(grid->indexOf(w), &row, &column, &rs, &cs);
        return QPoint(column, row);
    };
    EXPECT_EQ(at("MinLabel"), QPoint(0, 0));
    EXPECT_EQ(at("MinValueBox"), QPoint(1, 0));
    EXPECT_EQ(at("MaxLabel"), QPoint(0, 1));
    EXPECT_EQ(at("MaxValueBox"), QPoint(1, 1));
    // The panel: at least 200 by 86; an outer row of margin 8 and spacing 6 round a grid of
    // spacing 6 and no margin, both of fixed size; labels right-aligned before fixed fields,
    // and a 92 by 20 spacer that widens after the grid.
    QWidget* panel = d->panel();
    EXPECT_EQ(panel->minimumSize(), QSize(200, 86));
    auto* outer = qobject_cast<QHBoxLayout*>(panel->layout());
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(outer->spacing(), 6);
    EXPECT_EQ(outer->sizeConstraint(), QLayout::SetFixedSize);
    // Stops the test unless both items exist, since the itemAt results below are used without a
    // null check.
    ASSERT_EQ(outer->count(), 2);
    EXPECT_EQ(outer->itemAt(0)->layout(), grid);
    QSpacerItem* spacer = outer->itemAt(1)->spacerItem();
    ASSERT_TRUE(spacer);
    EXPECT_EQ(spacer->sizeHint(), QSize(92, 20));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(grid->spacing(), 6);
    EXPECT_EQ(grid->sizeConstraint(), QLayout::SetFixedSize);
    for (const char* name : {"MinLabel", "MaxLabel"}) {
        auto* l = panel->findChild<QLabel*>(name);
        ASSERT_TRUE(l) << name;
        EXPECT_EQ(l->alignment(), Qt::AlignRight | Qt::AlignVCenter) << name;
        EXPECT_EQ(l->minimumWidth(), 70) << name;
    }
    for (QLineEdit* box : {d->panel()->minBox, d->panel()->maxBox})
        EXPECT_EQ(box->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    delete d;
}

// The panel button shows a 16-pixel black triangle pointing down while the panel is hidden and up
// while it is shown: 12 pixels wide at one end of rows 5 to 10 and 2 at the other.
TEST(ChooseFloat, PanelButtonArrows)
{
    QWidget parent;
    double value = 1, bottom = 0, top = 10, mn = -5, mx = 15;
    XoChooseFloatDlg* d = ChooseFloat(&parent, "", &value, &bottom, &top, 0, &mn, &mx);
    ASSERT_TRUE(d->panelButton());
    // Builds the expected picture row by row. Pointing down, row 5 covers columns 2 to 13 (12
    // pixels) and row 10 covers 7 and 8; pointing up, the same rows run in reverse.
    auto arrow = [](bool down) {
        QImage img(16, 16, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so the background must be cleared before the triangle
        // is drawn.
        img.fill(Qt::transparent);
        for (int row = 5; row <= 10; ++row) {
            const int in = down ? row - 5 : 10 - row;
            for (int x = 2 + in; x <= 13 - in; ++x) img.setPixel(x, row, 0xFF000000u);
        }
        return img;
    };
    // Fetches the icon anew at each call, because toggling the panel changes it. The conversion
    // matters: images of different formats never compare equal.
    auto shown = [&] {
        const QIcon icon = d->panelButton()->icon();
        EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_EQ(shown(), arrow(true));
    // The dialog is not run here, so the arrow has to follow the toggling itself and not whether
    // the panel is visible on screen.
    d->showTopBottom();
    EXPECT_EQ(shown(), arrow(false));
    d->showTopBottom();
    EXPECT_EQ(shown(), arrow(true));
    delete d;
}
