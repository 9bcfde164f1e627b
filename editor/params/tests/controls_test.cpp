// The parameter controls on forms made in the test: the change flags each kind reports, what
// they store, the factory's table, group and data-set membership, and the model lock around
// their writes (taken for the write, never across a chooser).
#include <gtest/gtest.h>

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMargins>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "dform.h"
#include "polydia.h"
#include "twmedia.h"
#include "twparambutton.h"
#include "twparamchoice.h"
#include "twdragplace.h"
#include "twparamdatablock.h"
#include "twparamfactory.h"
#include "twparamgroup.h"
#include "twparamimages.h"
#include "twparamnumber.h"
#include "twparamref.h"
#include "twparamtext.h"
#include "twparamvector.h"
#include "twchoosegeo.h"
#include "twgeotree.h"
#include "twgeo.h"
#include "projecttest_util.h"
#include "twparams.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xokeyfloat.h"
#include "xonumber.h"
#include "titletest.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotwidget.h"
#include <QSignalSpy>
#include <QMouseEvent>
#include <QToolButton>
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include "xochoosemedia.h"
#include "xochoosers.h"
#include <QGridLayout>
#include <QPushButton>
#include <QSet>

namespace {

// A form and one block of it, freed together.
struct Block {
    DForm df;
    void* data = nullptr;
    ~Block()
    {
        if (data) df.dataDelete(data);
    }
    void make() { data = df.dataCreate(); }
};

// The reports of a control: phase, field and item of every dataChanged.
struct Reports {
    struct One {
        int phase, n, i;
    };
    QList<One> all;
    explicit Reports(TwParamCtrl* c)
    {
        QObject::connect(c, &TwParamCtrl::dataChanged, [this](int phase, DForm*, void*, int n, int i) {
            all.append({phase, n, i});
        });
    }
    int size() const { return int(all.size()); }
    bool isEmpty() const { return all.isEmpty(); }
    void clear() { all.clear(); }
};

QList<int> phases(const Reports& r)
{
    QList<int> out;
    for (const auto& one : r.all) out << one.phase;
    return out;
}

// Answers the selector's menu with the entry of a text, checking the lock is free meanwhile.
struct MenuAnswer {
    QString text;
    bool lockFree = true;
    int asked = 0;
    TwParamRunners old;
    explicit MenuAnswer(QString t) : text(std::move(t))
    {
        TwParamRunners r;
        r.menu = [this](QMenu* m, const QPoint&) -> QAction* {
            ++asked;
            lockFree = lockFree && !XoAccessHeld();
            for (QAction* a : m->actions())
                if (a->text() == text) return a;
            return nullptr;
        };
        old = TwSetParamRunners(r);
    }
    ~MenuAnswer() { TwSetParamRunners(old); }
};

std::unique_ptr<TwParamCtrl> control(Block& b, int field, int item = 0)
{
    TwParamCtrlMaker m = TwParamCtrlFactory::maker(b.df.paramType(field));
    return std::unique_ptr<TwParamCtrl>(m ? m(nullptr, &b.df, b.data, field, item) : nullptr);
}

} // namespace

// A look update of the number control takes the changed look up as every control does (its
// font, measures, back colour and name label) and then gives its text field the value back
// colour, or the light grey while the field has the focus.
TEST(ParamControls, NumberLookUpdateTakesTheSharedLookThenItsFieldBack)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    auto made = control(b, 0);
    auto* c = static_cast<TwParamCtrl_Number*>(made.get());
    ASSERT_TRUE(c->nameLabel);
    const QColor savedBack = TwParamCtrl::TWPC_PARAMCTRL_BACK, savedValue = TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK;
    const QFont savedFont = TwParamCtrl::TWPF_PARAMCTRL_NAME;
    const QColor back(40, 50, 60), valueBack(70, 80, 90);
    QFont big = savedFont;
    big.setPixelSize(QFontMetrics(savedFont).height() * 2 + 7);
    ASSERT_NE(QFontMetrics(big).height(), c->lineHeight);
    TwParamCtrl::TWPC_PARAMCTRL_BACK = back;
    TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK = valueBack;
    TwParamCtrl::TWPF_PARAMCTRL_NAME = big;
    c->lookUpdate();
    EXPECT_EQ(TwEraseColor(c), back);
    EXPECT_EQ(c->font().pixelSize(), big.pixelSize());
    EXPECT_EQ(c->lineHeight, QFontMetrics(big).height());
    EXPECT_EQ(c->charWidth, QFontMetrics(big).maxWidth());
    EXPECT_EQ(TwEraseColor(c->nameLabel), back);
    EXPECT_EQ(c->nameLabel->font().pixelSize(), big.pixelSize());
    EXPECT_EQ(c->number->lineEdit->palette().color(QPalette::Base), valueBack);
    c->numFocusInOut(true);
    c->lookUpdate();
    EXPECT_EQ(c->number->lineEdit->palette().color(QPalette::Base), QColor(245, 245, 245));
    EXPECT_EQ(TwEraseColor(c), back);
    TwParamCtrl::TWPC_PARAMCTRL_BACK = savedBack;
    TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK = savedValue;
    TwParamCtrl::TWPF_PARAMCTRL_NAME = savedFont;
}

// The text controls' sizes from the line height h and character width w: the text (3 w, 4 h + 4)
// with a plain, unwrapped editor at least 4 h high; the title text (200, 8 h + 4) with an editor
// at least 8 h high.
TEST(ParamControls, TextControlSizesAndEditors)
{
    Block b;
    b.df.fieldAdd(DF_TEXT, "Notes", 1);     // 0
    b.df.fieldAdd(DF_RICHTEXT, "Title", 1); // 1
    b.make();
    auto text = control(b, 0);
    ASSERT_TRUE(text);
    const int h = text->lineHeight, w = text->charWidth;
    ASSERT_GT(h, 0);
    ASSERT_GT(w, 0);
    EXPECT_EQ(text->minimumSizeHint(), QSize(3 * w, 4 * h + 4));
    EXPECT_EQ(text->minimumSize(), QSize(3 * w, 4 * h + 4));
    auto* edit = static_cast<TwParamCtrl_Text*>(text.get())->editor;
    EXPECT_EQ(edit->minimumHeight(), 4 * h);
    EXPECT_EQ(edit->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_FALSE(edit->acceptRichText());
    auto rich = control(b, 1);
    ASSERT_TRUE(rich);
    const int rh = rich->lineHeight;
    EXPECT_EQ(rich->minimumSizeHint(), QSize(200, 8 * rh + 4));
    EXPECT_EQ(rich->minimumSize(), QSize(200, 8 * rh + 4));
    EXPECT_EQ(static_cast<TwParamCtrl_RichText*>(rich.get())->editor->minimumHeight(), 8 * rh);
}

TEST(ParamControls, ChangeFlagsPerKind)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);    // 0
    b.df.fieldAdd(DF_SELECTOR, "Mode", 1); // 1
    b.df.selectorAddItem(1, "Off", 0, 0);
    b.df.selectorAddItem(1, "On", 3, 0);
    b.df.fieldAdd(DF_BOOL, "Flip", 1);      // 2
    b.df.fieldAdd(DF_BUTTON, "Apply", 1);   // 3
    b.df.fieldAdd(DF_STRING, "Name", 1);    // 4
    b.df.fieldAdd(DF_TEXT, "Notes", 1);     // 5
    b.df.fieldAdd(DF_MEDIA, "Clip", 1);     // 6
    b.df.fieldAdd(DF_FLOAT, "Gain", 1);     // 7
    b.df.fieldAdd(DF_RICHTEXT, "Title", 1); // 8
    b.make();

    t_TwMedia chosen{};
    TwMediaInit(&chosen);
    std::strcpy(chosen.fname, "/media/take2.avi");
    bool mediaLockFree = false;
    TwMediaChooserRunner oldMedia = TwSetMediaChooserRunner([&](QWidget*, const QString&, t_TwMedia* m) {
        mediaLockFree = !XoAccessHeld();
        TwMediaCopy(m, &chosen);
        return 1;
    });
    MenuAnswer menu(QStringLiteral("On"));

    struct Row {
        int field;
        std::function<void(TwParamCtrl*)> act;
        QList<int> expected;
    } rows[] = {
        {0, [](TwParamCtrl* c) { static_cast<TwParamCtrl_Number*>(c)->number->up_pressed(); }, {0x15}},
        {1, [](TwParamCtrl* c) { c->valueMousePressed(nullptr); }, {7}},
        {2, [](TwParamCtrl* c) { static_cast<TwParamCtrl_Checkbox*>(c)->box->click(); }, {7}},
        {3, [](TwParamCtrl* c) { c->valueMousePressed(nullptr); }, {8}},
        {4,
         [](TwParamCtrl* c) { QTest::keyClicks(static_cast<TwParamCtrl_LineText*>(c)->editor, "ab"); },
         {0x15, 0x15}},
        {5, [](TwParamCtrl* c) { QTest::keyClicks(static_cast<TwParamCtrl_Text*>(c)->editor, "xy"); }, {0x15, 0x15}},
        {6, [](TwParamCtrl* c) { c->valueMousePressed(nullptr); }, {7}},
        {7,
         [](TwParamCtrl* c) {
             auto* e = static_cast<TwParamCtrl_Number*>(c)->number->lineEdit;
             e->selectAll();
             QTest::keyClicks(e, "2");
         },
         {0x15}},
    };
    for (auto& r : rows) {
        auto c = control(b, r.field);
        ASSERT_TRUE(c) << r.field;
        Reports spy(c.get());
        r.act(c.get());
        EXPECT_EQ(phases(spy), r.expected) << "field " << r.field;
        for (const auto& one : spy.all) {
            EXPECT_EQ(one.n, r.field);
            EXPECT_EQ(one.i, 0);
        }
        EXPECT_FALSE(XoAccessHeld()) << r.field;
    }
    EXPECT_EQ(b.df.dataIntGet(b.data, 1, 0), 3);
    EXPECT_EQ(b.df.dataIntGet(b.data, 2, 0), 1);
    EXPECT_STREQ(b.df.dataStringGet(b.data, 4, 0, nullptr, nullptr), "ab");
    EXPECT_STREQ(b.df.dataMediaGet(b.data, 6, 0)->fname, "/media/take2.avi");
    EXPECT_TRUE(mediaLockFree);
    EXPECT_EQ(menu.asked, 1);
    EXPECT_TRUE(menu.lockFree);

    // The title editor: a run of typing is a run of 0x15, stored as 16-bit title markup; showing
    // the block's markup stores and reports nothing.
    vmtitle::FontList fonts;
    ASSERT_EQ(fonts.count, 1);
    const QString line =
        QStringLiteral("<line align=\"left\" advance=24.00><font face=\"DejaVu Sans\" size=32.00>%1</font></line>");
    const std::u16string first = line.arg(QStringLiteral("\u00e9t")).toStdU16String();
    b.df.dataWStringSet(b.data, 8, 0, reinterpret_cast<const unsigned short*>(first.c_str()));
    auto rich = control(b, 8);
    auto* title = static_cast<TwParamCtrl_RichText*>(rich.get())->editor;
    ASSERT_TRUE(title->area->firstLine);
    EXPECT_EQ(title->area->firstLine->flatten(), line.arg(QStringLiteral("\u00e9t")));
    Reports richSpy(rich.get());
    title->area->moveCursor(title->area->firstLine, 2, true, false);
    QTest::keyClicks(title->area, "e!");
    EXPECT_EQ(phases(richSpy), (QList<int>{0x15, 0x15}));
    auto storedMarkup = [&] {
        return QString::fromUtf16(
            reinterpret_cast<const char16_t*>(b.df.dataWStringGet(b.data, 8, 0, nullptr, nullptr)));
    };
    EXPECT_EQ(storedMarkup(), line.arg(QStringLiteral("\u00e9te!")));
    const std::u16string other = line.arg(QStringLiteral("Fin")).toStdU16String();
    b.df.dataWStringSet(b.data, 8, 0, reinterpret_cast<const unsigned short*>(other.c_str()));
    rich->refresh();
    EXPECT_EQ(title->area->firstLine->flatten(), line.arg(QStringLiteral("Fin")));
    EXPECT_EQ(phases(richSpy), (QList<int>{0x15, 0x15}));
    TwSetMediaChooserRunner(oldMedia);
}

TEST(ParamControls, NumberSteps)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.df.fieldAdd(DF_DOUBLE, "Level", 1);
    b.df.paramSetDimensions(1, 0, 1, XodfBothLimits);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, 5);

    auto count = control(b, 0);
    auto* n = static_cast<TwParamCtrl_Number*>(count.get())->number;
    Reports cs(count.get());
    EXPECT_EQ(n->lineEdit->text(), QStringLiteral("5"));
    n->up_pressed();
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), 6);
    EXPECT_EQ(phases(cs), (QList<int>{0x15}));

    auto level = control(b, 1);
    auto* l = static_cast<TwParamCtrl_Number*>(level.get())->number;
    Reports ls(level.get());
    // Shown from the block: up to eight decimals, at least two.
    double v[3] = {0.125, 0, 0};
    b.df.dataVectorSet(b.data, 1, 0, -1, v);
    level->refresh();
    EXPECT_EQ(l->lineEdit->text(), QStringLiteral("0.125"));
    EXPECT_TRUE(ls.isEmpty());
    // A step past the limit is stored, then brought back to it: two reports of one run.
    v[0] = 0.995;
    b.df.dataVectorSet(b.data, 1, 0, -1, v);
    level->refresh();
    QList<double> stored;
    QObject::connect(level.get(), &TwParamCtrl::dataChanged, [&](int, DForm* f, void* d, int n, int i) {
        double got[3] = {0, 0, 0};
        f->dataVectorGet(d, n, i, -1, got);
        stored << got[0];
    });
    l->up_pressed();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_NEAR(stored[0], 1.005, 1e-12);
    EXPECT_DOUBLE_EQ(stored[1], 1.0);
    EXPECT_EQ(l->lineEdit->text(), QStringLiteral("1.00"));
    ASSERT_FALSE(ls.isEmpty());
    for (int p : phases(ls)) EXPECT_EQ(p, 0x15);
}

// The numeric field takes the field's bottom and top limits only on the sides the form limits;
// an unlimited side keeps the field's own limit of ten to the twelfth, so a step goes past the
// form's dimension there and is held at it on a limited side.
TEST(ParamControls, NumberTakesOnlyTheLimitsTheFormSets)
{
    const struct {
        unsigned flags;
        double bottom, top;
        int belowStep, aboveStep; // the stored value after a step down from 2 and up from 10
    } cases[] = {
        {0, -1e12, 1e12, 1, 11},
        {XodfMinLimit, 2, 1e12, 2, 11},
        {XodfMaxLimit, -1e12, 10, 1, 10},
        {XodfBothLimits, 2, 10, 2, 10},
    };
    for (const auto& c : cases) {
        Block b;
        b.df.fieldAdd(DF_LONG, "Count", 1);
        b.df.paramSetDimensions(0, 2, 10, c.flags);
        b.make();
        b.df.dataIntSet(b.data, 0, 0, 2);
        auto made = control(b, 0);
        XoNumber* n = static_cast<TwParamCtrl_Number*>(made.get())->number;
        EXPECT_EQ(n->bottom, c.bottom) << c.flags;
        EXPECT_EQ(n->top, c.top) << c.flags;
        n->down_pressed();
        EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), c.belowStep) << c.flags;
        b.df.dataIntSet(b.data, 0, 0, 10);
        made->refresh();
        n->up_pressed();
        EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), c.aboveStep) << c.flags;
    }
}

TEST(ParamControls, NumberCutsTowardZeroReadsAsPlainTextAndSizes)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    auto count = control(b, 0);
    auto* c = static_cast<TwParamCtrl_Number*>(count.get());
    XoNumber* n = c->number;
    // An announced value is cut toward zero on both sides.
    for (auto [typed, kept] : {std::pair{2.7, 2}, {-2.7, -2}, {-0.5, 0}}) {
        c->numValueChanged(typed);
        EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), kept) << typed;
    }
    // Read-only: no frame, no step buttons; editable again: the sunken panel and both buttons.
    c->setEnabled(false);
    EXPECT_TRUE(n->lineEdit->isReadOnly());
    EXPECT_EQ(n->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(n->upButton->isHidden());
    EXPECT_TRUE(n->downButton->isHidden());
    c->setEnabled(true);
    EXPECT_FALSE(n->lineEdit->isReadOnly());
    EXPECT_EQ(n->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(n->frameShadow(), QFrame::Sunken);
    EXPECT_FALSE(n->upButton->isHidden());
    EXPECT_FALSE(n->downButton->isHidden());
    // Light grey while focused, the look's value background otherwise.
    c->numFocusInOut(true);
    EXPECT_EQ(n->lineEdit->palette().color(QPalette::Base), QColor(245, 245, 245));
    c->numFocusInOut(false);
    EXPECT_EQ(n->lineEdit->palette().color(QPalette::Base), TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK);
    // Sizes: four widest characters at least; the name's text, when shown, before the field.
    EXPECT_EQ(c->minimumSizeHint(), QSize(4 * c->charWidth, n->height() + 2));
    ASSERT_TRUE(c->nameLabel);
    const int nameW = c->fontMetrics().horizontalAdvance(c->nameLabel->text());
    ASSERT_GT(nameW, 0);
    EXPECT_EQ(c->sizeHint(), QSize(nameW + n->width(), n->height() + 2));
    c->nameLabel->hide();
    EXPECT_EQ(c->sizeHint(), QSize(n->width(), n->height() + 2));
}

TEST(ParamControls, ButtonAndLabelForms)
{
    Block b;
    b.df.fieldAdd(DF_BUTTON, "Apply", 1); // 0
    b.df.fieldAdd(DF_LABEL, "Section", 1); // 1
    b.make();
    auto button = control(b, 0);
    ASSERT_TRUE(button && button->valueField && button->nameLabel);
    // The name inside the button, nothing in the name column.
    EXPECT_EQ(button->valueField->text(), QStringLiteral("Apply"));
    EXPECT_TRUE(button->nameLabel->text().isEmpty());
    // The size policy of every control: any width from its minimum, its minimum height.
    EXPECT_EQ(button->sizePolicy(), QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    // Its outline in grey-blue on the value field's edge.
    button->valueField->resize(60, 20);
    const QImage img = button->valueField->grab().toImage();
    const QColor edge(128, 128, 136);
    EXPECT_EQ(img.pixelColor(0, 10), edge);
    EXPECT_EQ(img.pixelColor(59, 10), edge);
    EXPECT_EQ(img.pixelColor(30, 0), edge);
    EXPECT_EQ(img.pixelColor(30, 19), edge);
    // Never openable: opening and closing change nothing and report nothing.
    QSignalSpy opens(button.get(), &TwParamCtrl::controlOpen);
    const int style = button->frameStyle();
    button->setOpen(1);
    button->setOpen(0);
    EXPECT_EQ(opens.size(), 0);
    EXPECT_EQ(button->frameStyle(), style);
    // In a row group: no name column, no frame and no margin, any width at a fixed height.
    button->hGroup();
    EXPECT_TRUE(button->nameLabel->isHidden());
    EXPECT_EQ(button->frameStyle(), int(QFrame::NoFrame));
    EXPECT_EQ(button->grid->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(button->valueField->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(button->valueField->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // A label: its caption centred, exactly the text and 4 by a line and 2.
    TwParamCtrl_Label label(nullptr, &b.df, b.data, 1, 0);
    ASSERT_TRUE(label.caption);
    EXPECT_EQ(label.caption->text(), QStringLiteral("Section"));
    EXPECT_EQ(label.caption->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label.nameLabel->isHidden());
    int row = -1, column = -1, rows = 0, columns = 0;
    label.grid->getItemPosition(label.grid->indexOf(label.caption), &row, &column, &rows, &columns);
    EXPECT_EQ(QRect(column, row, columns, rows), QRect(1, 0, 1, 1));
    EXPECT_EQ(label.minimumSizeHint(),
              QSize(label.fontMetrics().horizontalAdvance(QStringLiteral("Section")) + 4, label.lineHeight + 2));
    label.hGroup();
    EXPECT_EQ(label.frameStyle(), int(QFrame::NoFrame));
    EXPECT_EQ(label.grid->contentsMargins(), QMargins(0, 0, 0, 0));
}

// A press paints the value field's pressed look at once, before the control's menu runs.
TEST(ParamControls, PressedLookIsPaintedBeforeTheMenuRuns)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Disc", 10, 0);
    b.df.selectorAddItem(0, "Ring", 4, 0);
    b.make();
    auto sel = control(b, 0);
    sel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sel.get()));
    QCoreApplication::processEvents();
    struct PressedPaints : QObject {
        int n = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && o->property("pressed").toBool()) ++n;
            return false;
        }
    } paints;
    sel->valueField->installEventFilter(&paints);
    int seen = -1;
    TwParamRunners r;
    r.menu = [&](QMenu*, const QPoint&) -> QAction* {
        seen = paints.n;
        return nullptr;
    };
    TwParamRunners old = TwSetParamRunners(r);
    QTest::mouseClick(sel->valueField, Qt::LeftButton);
    TwSetParamRunners(old);
    EXPECT_EQ(seen, 1);
    sel->valueField->removeEventFilter(&paints);
}

// Entering and leaving the value field repaint it at once, in the look of the new hover state.
TEST(ParamControls, HoverChangesRepaintTheValueFieldAtOnce)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Disc", 10, 0);
    b.make();
    auto sel = control(b, 0);
    sel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sel.get()));
    QCoreApplication::processEvents();
    struct HoverPaints : QObject {
        std::vector<bool> hovers;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) hovers.push_back(o->property("hover").toBool());
            return false;
        }
    } paints;
    sel->valueField->installEventFilter(&paints);
    const QPointF inside(2, 2);
    for (const bool enter : {true, false, true, false}) {
        paints.hovers.clear();
        if (enter) {
            QEnterEvent e(inside, inside, sel->valueField->mapToGlobal(inside));
            QCoreApplication::sendEvent(sel->valueField, &e);
        } else {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(sel->valueField, &e);
        }
        EXPECT_EQ(sel->valueField->hover, enter);
        ASSERT_FALSE(paints.hovers.empty()) << (enter ? "enter" : "leave");
        EXPECT_EQ(paints.hovers.back(), enter);
    }
    sel->valueField->removeEventFilter(&paints);
}

TEST(ParamControls, SelectorStoresTheValueCheckboxStoresOne)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Disc", 10, 0);
    b.df.selectorAddItem(0, "Ring", 4, 0);
    b.df.selectorAddItem(0, "Star", 7, 0);
    b.df.fieldAdd(DF_BOOL, "Soft", 1);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, 4);
    b.df.dataIntSet(b.data, 1, 0, 5);

    auto sel = control(b, 0);
    auto* s = static_cast<TwParamCtrl_Selector*>(sel.get());
    EXPECT_EQ(s->valueField->text(), QStringLiteral("Ring"));
    Reports spy(s);
    struct Row {
        const char* entry;
        int stored;
        int reports;
    } rows[] = {{"Star", 7, 1}, {"Star", 7, 1}, {"Disc", 10, 2}};
    for (const Row& r : rows) {
        MenuAnswer a(QString::fromLatin1(r.entry));
        s->valueMousePressed(nullptr);
        EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), r.stored) << r.entry;
        EXPECT_EQ(spy.size(), r.reports) << r.entry;
        EXPECT_EQ(s->valueField->text(), QString::fromLatin1(r.entry));
    }
    // A plug-in's added entry: its own value, an id of the menu's own.
    const int id = s->itemAdd("Heart", 99);
    EXPECT_LE(id, -2);
    {
        MenuAnswer a(QStringLiteral("Heart"));
        s->valueMousePressed(nullptr);
    }
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), 99);
    // Showing the block's value stores and reports nothing.
    b.df.dataIntSet(b.data, 0, 0, 4);
    spy.clear();
    s->refresh();
    EXPECT_EQ(s->valueField->text(), QStringLiteral("Ring"));
    EXPECT_TRUE(spy.isEmpty());

    auto box = control(b, 1);
    EXPECT_EQ(b.df.dataIntGet(b.data, 1, 0), 1); // 5 is shown checked and kept as 1
    EXPECT_TRUE(static_cast<TwParamCtrl_Checkbox*>(box.get())->box->isChecked());
    Reports bs(box.get());
    b.df.dataIntSet(b.data, 1, 0, 0);
    box->refresh();
    EXPECT_FALSE(static_cast<TwParamCtrl_Checkbox*>(box.get())->box->isChecked());
    EXPECT_TRUE(bs.isEmpty());
}

TEST(ParamControls, VectorGetAndSet)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Amount", 1);
    b.df.fieldAdd(DF_FLOATA, "Size", 1);
    b.df.paramSetDimensions(1, 0, 100, XodfMaxLimit);
    b.make();
    t_Keyfloat* kf = b.df.dataKfGet(b.data, 0, 0);
    ASSERT_TRUE(kf);
    double v[3] = {0, 0, 0};

    // A curve of one key stays one key where it stands.
    ASSERT_TRUE(XoKfKeyAdd(kf, 0.3, 0, 0.5, 0, 0));
    v[0] = 0.25;
    EXPECT_TRUE(p_vectorSet(nullptr, &b.df, b.data, 0, 0, 0.7, v));
    EXPECT_EQ(XoKfKeysNumber(kf), 1);
    EXPECT_DOUBLE_EQ(kf->first->time, 0.3);
    EXPECT_DOUBLE_EQ(kf->first->v[0], 0.25);

    // With two keys a write at a time adds a key there; a write within the tolerance replaces it.
    XoKfKeyAdd(kf, 1.0, 0, 1.0, 0, 0);
    ASSERT_EQ(XoKfKeysNumber(kf), 2);
    struct Row {
        double time, value;
        int keys;
    } rows[] = {{0.5, 0.6, 3}, {0.5000001, 0.4, 3}, {0.8, 0.9, 4}};
    for (const Row& r : rows) {
        v[0] = r.value;
        EXPECT_TRUE(p_vectorSet(nullptr, &b.df, b.data, 0, 0, r.time, v));
        EXPECT_EQ(XoKfKeysNumber(kf), r.keys) << r.time;
        double got[3] = {0, 0, 0};
        const t_Key* at = XoKfNearestKey(kf, r.time);
        EXPECT_TRUE(p_vectorGet(nullptr, &b.df, b.data, 0, 0, at->time, got));
        EXPECT_DOUBLE_EQ(got[0], r.value) << r.time;
        EXPECT_DOUBLE_EQ(at->v[0], r.value) << r.time;
    }

    // The selected-key mode: with the curve editor shown, the selected key is read and written.
    Polydia editor(nullptr);
    editor.show();
    t_Key* k = XoKfNearestKey(kf, 0.8);
    k->flags |= 16;
    v[0] = 0.1;
    TwParams::sliderAdjustsSelectedKey = true;
    EXPECT_TRUE(p_vectorSet(&editor, &b.df, b.data, 0, 0, 0.5, v));
    double got[3] = {0, 0, 0};
    EXPECT_TRUE(p_vectorGet(&editor, &b.df, b.data, 0, 0, 0.0, got));
    EXPECT_DOUBLE_EQ(got[0], 0.1);
    EXPECT_DOUBLE_EQ(k->v[0], 0.1);
    EXPECT_EQ(XoKfKeysNumber(kf), 4);
    editor.hide(); // no editor shown: the control's time again
    EXPECT_TRUE(p_vectorGet(&editor, &b.df, b.data, 0, 0, 0.5, got));
    EXPECT_NEAR(got[0], 0.4, 1e-9);
    TwParams::sliderAdjustsSelectedKey = false;
    // The mode off: a shown editor with a selected key still reads and writes at the time.
    editor.show();
    EXPECT_TRUE(p_vectorGet(&editor, &b.df, b.data, 0, 0, 0.5, got));
    EXPECT_NEAR(got[0], 0.4, 1e-9);
    v[0] = 0.3;
    EXPECT_TRUE(p_vectorSet(&editor, &b.df, b.data, 0, 0, 0.5, v));
    EXPECT_DOUBLE_EQ(k->v[0], 0.1);
    EXPECT_DOUBLE_EQ(XoKfNearestKey(kf, 0.5)->v[0], 0.3);
    EXPECT_EQ(XoKfKeysNumber(kf), 4);

    // FloatA keeps fractions of its dimension; the limit applies when it is read.
    v[0] = 150;
    EXPECT_TRUE(p_vectorSet(nullptr, &b.df, b.data, 1, 0, 0.0, v));
    t_Keyfloat* fa = b.df.dataKfGet(b.data, 1, 0);
    ASSERT_TRUE(fa);
    EXPECT_DOUBLE_EQ(fa->first->v[0], 1.5);
    EXPECT_TRUE(p_vectorGet(nullptr, &b.df, b.data, 1, 0, 0.0, got));
    EXPECT_DOUBLE_EQ(got[0], 100);
    EXPECT_FALSE(XoAccessHeld());
}

TEST(ParamControls, FactoryCodes)
{
    const std::set<int> made = {DF_LONG,    DF_KEYFLOAT, DF_FLOAT,    DF_GEOMETRY, DF_STRING, DF_DOUBLE,
                                DF_INPUT,   DF_INPUTS,   DF_RGBCOLOR, DF_FLOATA,   DF_ANGLE,  DF_SELECTOR,
                                DF_BOOL,    DF_MEDIA,    DF_TEXT,     DF_BUTTON,   DF_HGROUP, DF_VGROUP,
                                DF_DATASET, DF_POPUP,    DF_LABEL,    DF_RICHTEXT};
    const std::set<int> inSets = {DF_LONG,  DF_KEYFLOAT, DF_FLOAT,  DF_DOUBLE,
                                  DF_INPUT, DF_RGBCOLOR, DF_FLOATA, DF_ANGLE};
    for (int code = -3; code < 70; ++code) {
        EXPECT_EQ(TwParamCtrlFactory::maker(code) != nullptr, made.count(code) == 1) << code;
        EXPECT_EQ(TwParamCtrlFactory::dataSetMaker(code) != nullptr, inSets.count(code) == 1) << code;
    }
    EXPECT_EQ(TwParamCtrlFactory::itemIndex(DF_DATASET), -1);
    EXPECT_EQ(TwParamCtrlFactory::itemIndex(DF_LONG), 0);

    // A block builds one control per made kind, in field order, and skips the others.
    Block b;
    const int kinds[] = {DF_CHAR,    DF_LONG,  DF_WORD, DF_SELECTOR, DF_STATBUF,  DF_BUFFER,  DF_TIME, DF_POSITION,
                         DF_GEOLIST, DF_LABEL, DF_MASK, DF_UNICOLOR, DF_HLSCOLOR, DF_WSTRING, DF_PRS,  DF_BOOL};
    for (int k : kinds) b.df.fieldAdd(k, "f", 1);
    b.make();
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    QList<int> fields;
    for (TwParamCtrl* c = block.firstChild; c; c = c->nextSibling) fields << c->field;
    EXPECT_EQ(fields, (QList<int>{1, 3, 9, 15}));

    // A registered maker replaces the table's entry.
    static int calls = 0;
    TwParamCtrlMaker mine = [](QWidget* p, DForm* f, void* d, int n, int i) -> TwParamCtrl* {
        ++calls;
        return new TwParamCtrl_Label(p, f, d, n, i);
    };
    TwParamCtrlMaker old = TwParamCtrlFactory::setMaker(DF_KEYFLOAT, mine);
    EXPECT_EQ(TwParamCtrlFactory::maker(DF_KEYFLOAT), mine);
    EXPECT_EQ(TwParamCtrlFactory::dataSetMaker(DF_KEYFLOAT), mine);
    EXPECT_EQ(TwParamCtrlFactory::setMaker(DF_KEYFLOAT, old), mine);
    EXPECT_EQ(TwParamCtrlFactory::setMaker(99, mine), nullptr);
    EXPECT_EQ(TwParamCtrlFactory::maker(99), nullptr);
}

TEST(ParamControls, GroupAndDataSetMembers)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);      // 0
    b.df.fieldAdd(DF_LONG, "B", 1);      // 1
    b.df.fieldAdd(DF_LONG, "C", 1);      // 2
    b.df.fieldAdd(DF_BOOL, "D", 1);      // 3
    b.df.fieldAdd(DF_STRING, "E", 1);    // 4
    b.df.fieldAdd(DF_LONG, "F", 1);      // 5
    b.df.fieldAdd(DF_VGROUP, "Look", 1); // 6
    b.df.selectorAddItem(6, nullptr, 2, 0);
    b.df.selectorAddItem(6, nullptr, 5, 0);
    b.df.fieldAdd(DF_HGROUP, "Row", 1); // 7
    b.df.selectorAddItem(7, nullptr, 0, 0);
    b.df.selectorAddItem(7, nullptr, 3, 0);
    b.df.selectorAddItem(7, nullptr, 9, 0); // a later field: not taken
    b.df.fieldAdd(DF_DATASET, "Points", 1); // 8
    b.df.fieldAdd(DF_LONG, "G", 1);         // 9
    b.make();
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 8, DF_INPUT, "Source", 0, nullptr, nullptr), 0);
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 8, DF_RGBCOLOR, "Tint", 0, nullptr, nullptr), 1);
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 8, DF_UNICOLOR, "Plain", 0, nullptr, nullptr), 2);

    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    auto members = [](TwParamCtrl* c) {
        QList<int> out;
        for (TwParamCtrl* m = c->firstChild; m; m = m->nextSibling) out << (c->field == 8 ? m->item : m->field);
        return out;
    };
    EXPECT_EQ(members(&block), (QList<int>{1, 4, 6, 7, 8, 9}));
    TwParamCtrl* look = block.findCtrl(b.data, 6, 0);
    TwParamCtrl* row = block.findCtrl(b.data, 7, 0);
    TwParamCtrl* set = block.findCtrl(b.data, 8, -1);
    ASSERT_TRUE(look && row && set);
    EXPECT_EQ(members(look), (QList<int>{2, 5}));
    EXPECT_EQ(members(row), (QList<int>{0, 3}));
    EXPECT_EQ(members(set), (QList<int>{0, 1})); // the plain colour has no data-set control
    // A member is found through its group, and its reports pass up through the group.
    TwParamCtrl* c5 = block.findCtrl(b.data, 5, 0);
    ASSERT_TRUE(c5);
    EXPECT_EQ(c5->parentCtrl, look);
    Reports spy(&block);
    static_cast<TwParamCtrl_Number*>(c5)->number->up_pressed();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.all[0].n, 5);
    EXPECT_EQ(b.df.dataIntGet(b.data, 5, 0), 1);
}

TEST(ParamControls, InputShowsPreviousAndTextReportsOnlyStores)
{
    Block b;
    b.df.fieldAdd(DF_INPUT, "Source", 1);
    b.df.fieldAdd(DF_STRING, "Name", 1);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, -9);
    auto in = control(b, 0);
    EXPECT_EQ(in->valueField->text(), QStringLiteral(" ^ Previous "));
    b.df.dataIntSet(b.data, 0, 0, 0);
    in->refresh();
    EXPECT_EQ(in->valueField->text(), QString());

    // Without a track to stand on there is nothing to choose from: no chooser, no report.
    int asked = 0;
    TwParamRunners r;
    r.dialog = [&](QDialog*) { return ++asked, 0; };
    TwParamRunners old = TwSetParamRunners(r);
    Reports inSpy(in.get());
    in->valueMousePressed(nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(inSpy.isEmpty());
    TwSetParamRunners(old);

    auto text = control(b, 1);
    auto* edit = static_cast<TwParamCtrl_LineText*>(text.get())->editor;
    Reports spy(text.get());
    QTest::keyClicks(edit, "ok");
    EXPECT_EQ(spy.size(), 2);
    // Without a block to store into, typing reports nothing.
    text->replaceData(nullptr);
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(spy.size(), 2);
    text->replaceData(b.data);
    // Refreshing from the block: no store, no report; a block without text shows none.
    b.df.dataStringSet(b.data, 1, 0, "from block");
    text->refresh();
    EXPECT_EQ(edit->text(), QStringLiteral("from block"));
    b.df.dataReset(b.data);
    text->refresh();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(spy.size(), 2);
}

// Input, media and geometry controls are one line and 4 pixels high, at least three characters
// wide; the inputs list has room for three lines at least; removing nothing reports nothing.
TEST(ParamControls, ReferenceControlSizes)
{
    Block b;
    b.df.fieldAdd(DF_INPUT, "Source", 1);  // 0
    b.df.fieldAdd(DF_MEDIA, "Clip", 1);    // 1
    b.df.fieldAdd(DF_INPUTS, "Layers", 1); // 2
    b.make();
    for (int field : {0, 1}) {
        auto c = control(b, field);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->minimumWidth(), 3 * c->charWidth) << field;
        EXPECT_EQ(c->minimumHeight(), c->lineHeight + 4) << field;
        EXPECT_EQ(c->maximumHeight(), c->lineHeight + 4) << field;
    }
    auto list = control(b, 2);
    auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(list.get());
    ASSERT_TRUE(inputs);
    ASSERT_LT(b.df.DataInputsItemsNumber(b.data, 2), 3);
    EXPECT_EQ(inputs->minimumSizeHint(), QSize(3 * inputs->charWidth, 3 * inputs->lineHeight + 8));
    // The list may grow and shrink in a group layout; the one-line controls keep their height.
    EXPECT_EQ(inputs->heightIsFixed(), 0);
    EXPECT_EQ(inputs->widthIsFixed(), 0);
    EXPECT_EQ(control(b, 0)->heightIsFixed(), 1);
    Reports spy(inputs);
    EXPECT_EQ(inputs->removeSelected(), 0);
    EXPECT_TRUE(spy.isEmpty());
}

// An effect block's sizes closed and empty, its fixed height, its double click, its selection
// colours.
TEST(ParamControls, EffectBlockSizesDoubleClickAndSelection)
{
    Block empty;
    empty.make();
    TwParamCtrl_DataBlock none(nullptr, &empty.df, empty.data, 0, 0);
    EXPECT_EQ(none.sizeHint(), QSize(4 * none.charWidth, none.lineHeight + 10));
    // The title: "BlockName", indented 4, a line and 2 high.
    ASSERT_TRUE(none.titleLabel);
    EXPECT_EQ(none.titleLabel->objectName(), QStringLiteral("BlockName"));
    EXPECT_EQ(none.titleLabel->indent(), 4);
    EXPECT_EQ(none.titleLabel->minimumHeight(), none.lineHeight + 2);
    EXPECT_EQ(none.titleLabel->maximumHeight(), none.lineHeight + 2);
    // Row 0: the icon in column 0, the title in column 1.
    auto cellOf = [&](QWidget* w) {
        int row = -1, column = -1, rows = 0, columns = 0;
        none.grid->getItemPosition(none.grid->indexOf(w), &row, &column, &rows, &columns);
        return QRect(column, row, columns, rows);
    };
    ASSERT_TRUE(none.icon);
    EXPECT_EQ(cellOf(none.icon), QRect(0, 0, 1, 1));
    EXPECT_EQ(cellOf(none.titleLabel), QRect(1, 0, 1, 1));
    EXPECT_EQ(none.heightIsFixed(), 1);

    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1); // 0
    b.df.fieldAdd(DF_TEXT, "Notes", 1); // 1
    b.make();
    TwParamCtrl_DataBlock blk(nullptr, &b.df, b.data, 0, 0);
    blk.setOpen(1);
    int fixed = 1;
    for (TwParamCtrl* c = blk.firstChild; c; c = c->nextSibling) fixed = fixed && c->heightIsFixed();
    EXPECT_EQ(blk.heightIsFixed(), fixed);
    TwParamCtrl* count = blk.findCtrl(b.data, 0, 0);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->heightIsFixed(), 1);
    Block numbers;
    numbers.df.fieldAdd(DF_LONG, "Count", 1);
    numbers.df.fieldAdd(DF_LONG, "More", 1);
    numbers.make();
    TwParamCtrl_DataBlock fixedBlk(nullptr, &numbers.df, numbers.data, 0, 0);
    EXPECT_EQ(fixedBlk.heightIsFixed(), 1);

    // Only a left double click toggles.
    QTest::mouseDClick(&blk, Qt::RightButton);
    EXPECT_FALSE(blk.isClosed());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&blk, &dbl);
    EXPECT_TRUE(blk.isClosed());
    EXPECT_EQ(blk.sizeHint(), QSize(4 * blk.charWidth, blk.lineHeight + 10));

    const QColor back = TwParamCtrl::TWPC_PARAMCTRL_BACK;
    const int r = 4 * back.red() / 5, g = 4 * back.green() / 5, m = std::max(r, g);
    blk.setSelected(true);
    EXPECT_EQ(TwEraseColor(blk.titleLabel), QColor(r, g, m + (255 - m) / 2));
    EXPECT_EQ(TwEraseColor(&blk), QColor(r, g, m + (255 - m) / 2));
    blk.setSelected(false);
    EXPECT_EQ(TwEraseColor(&blk), back.lighter(110));
}

TEST(ParamControls, ColumnGroupOpensAsItsFlagsSayAndLinesUpItsNames)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);                  // 0
    b.df.fieldAdd(DF_LONG, "A much longer name", 1); // 1
    b.df.fieldAdd(DF_VGROUP, "Open", 1);             // 2
    b.df.selectorAddItem(2, nullptr, 0, 0);
    b.df.selectorAddItem(2, nullptr, 1, 0);
    b.df.fieldAdd(DF_VGROUP, "Hidden", 1); // 3
    b.df.paramSetFlags(3, XodfHideContent);
    b.df.fieldAdd(DF_VGROUP, "Flat", 1); // 4
    b.df.paramSetFlags(4, XodfFlatten);
    b.make();
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    auto* open = qobject_cast<TwParamCtrl_VGroup*>(block.findCtrl(b.data, 2, 0));
    auto* hidden = qobject_cast<TwParamCtrl_VGroup*>(block.findCtrl(b.data, 3, 0));
    auto* flat = qobject_cast<TwParamCtrl_VGroup*>(block.findCtrl(b.data, 4, 0));
    ASSERT_TRUE(open && hidden && flat);

    // Every member's name takes the widest member name's width.
    TwParamCtrl* a = block.findCtrl(b.data, 0, 0);
    TwParamCtrl* l = block.findCtrl(b.data, 1, 0);
    ASSERT_TRUE(a && l && a->nameLabel && l->nameLabel);
    const int widest = std::max(a->nameLabel->sizeHint().width(), l->nameLabel->sizeHint().width());
    EXPECT_GT(l->nameLabel->sizeHint().width(), a->nameLabel->sizeHint().width());
    for (TwParamCtrl* m : {a, l}) {
        EXPECT_EQ(m->nameLabel->minimumWidth(), widest);
        EXPECT_EQ(m->nameLabel->maximumWidth(), widest);
    }

    EXPECT_FALSE(open->isClosed());
    EXPECT_TRUE(hidden->isClosed());
    // A flattened group is never closed, neither by a click nor by setOpen.
    EXPECT_FALSE(flat->isClosed());
    EXPECT_EQ(flat->openable, 0);
    QTest::mouseClick(flat, Qt::LeftButton, {}, QPoint(2, 2));
    flat->setOpen(0);
    EXPECT_FALSE(flat->isClosed());
    // An ordinary group closes on a click on it.
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(open->isClosed());
}

// A column group's member container has a vertical layout with no margin that starts with an
// empty spacer label 2 pixels high, then holds the members in member order.
TEST(ParamControls, ColumnGroupMembersSitInAMarginlessColumnAfterASpacer)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);     // 0
    b.df.fieldAdd(DF_LONG, "B", 1);     // 1
    b.df.fieldAdd(DF_VGROUP, "Col", 1); // 2
    b.df.selectorAddItem(2, nullptr, 0, 0);
    b.df.selectorAddItem(2, nullptr, 1, 0);
    b.make();
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    auto* g = qobject_cast<TwParamCtrl_VGroup*>(block.findCtrl(b.data, 2, 0));
    ASSERT_TRUE(g && g->membersLayout);
    EXPECT_EQ(g->membersLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(g->membersLayout->count(), 3);
    auto* spacer = qobject_cast<QLabel*>(g->membersLayout->itemAt(0)->widget());
    ASSERT_TRUE(spacer);
    EXPECT_TRUE(spacer->text().isEmpty());
    EXPECT_EQ(spacer->minimumHeight(), 2);
    EXPECT_EQ(spacer->maximumHeight(), 2);
    EXPECT_EQ(g->membersLayout->itemAt(1)->widget(), block.findCtrl(b.data, 0, 0));
    EXPECT_EQ(g->membersLayout->itemAt(2)->widget(), block.findCtrl(b.data, 1, 0));
}

TEST(ParamControls, NameLabelTriangleAndValueFieldWidths)
{
    Block b;
    b.df.fieldAdd(DF_SELECTOR, "Mode", 1); // 0
    b.df.selectorAddItem(0, "A", 0, 0);
    b.df.selectorAddItem(0, "A rather long entry of the list", 1, 0);
    b.df.fieldAdd(DF_VGROUP, "Look", 1); // 1
    b.make();

    // The value field: at least three widest characters, else the text and 8 pixels.
    auto sel = control(b, 0);
    ASSERT_TRUE(sel && sel->valueField);
    auto widthFor = [&](int value) {
        b.df.dataIntSet(b.data, 0, 0, value);
        sel->refresh();
        const int t = sel->valueField->fontMetrics().horizontalAdvance(sel->valueField->text());
        return std::pair<int, int>(sel->valueField->minimumSizeHint().width(), t);
    };
    auto [shortW, shortT] = widthFor(0);
    EXPECT_EQ(shortW, std::max(3 * sel->charWidth, shortT + 8));
    auto [longW, longT] = widthFor(1);
    ASSERT_GT(longT + 8, 3 * sel->charWidth);
    EXPECT_EQ(longW, longT + 8);
    EXPECT_EQ(sel->valueField->minimumSizeHint().height(), sel->lineHeight + 2);
    sel->inHGroup = 1; // in a row group: the text and 4 pixels
    EXPECT_EQ(sel->valueField->minimumSizeHint().width(), longT + 4);

    // The triangle of an openable control starts 12 pixels after the name's text: the open
    // one's outline in its first column, the closed one's in its second.
    auto group = control(b, 1);
    ASSERT_TRUE(group && group->nameLabel && group->openable);
    TwParamCtrlName* name = group->nameLabel;
    name->resize(name->sizeHint());
    const int tw = name->fontMetrics().horizontalAdvance(name->text());
    // Past the text, which is drawn from column 8 and may leave grey edges.
    auto firstOutline = [&] {
        const QImage img = name->grab().toImage();
        for (int x = tw + 10; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y) == QColor(0x50, 0x50, 0x50)) return x;
        return -1;
    };
    group->setOpen(1);
    EXPECT_EQ(firstOutline(), tw + 12);
    group->setOpen(0);
    EXPECT_EQ(firstOutline(), tw + 13);

    // Upright, the image stands halfway down the label, the half truncated: the open one's
    // outline starts in its second row, the closed one's in its first.
    auto topOutline = [&] {
        const QImage img = name->grab().toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = tw + 10; x < img.width(); ++x)
                if (img.pixelColor(x, y) == QColor(0x50, 0x50, 0x50)) return y;
        return -1;
    };
    const int h0 = name->height();
    for (int h : {h0, h0 + 1, h0 + 6}) {
        name->setFixedHeight(h);
        group->setOpen(1);
        EXPECT_EQ(topOutline(), (h - 8) / 2 + 1) << h;
        group->setOpen(0);
        EXPECT_EQ(topOutline(), (h - 9) / 2) << h;
    }
}

TEST(ParamControls, FlattenedTextFieldsAreReadOnlyWithoutFrameOrFocus)
{
    Block b;
    b.df.fieldAdd(DF_STRING, "Name", 1);  // 0
    b.df.fieldAdd(DF_STRING, "Fixed", 1); // 1
    b.df.paramSetFlags(1, XodfFlatten);
    b.df.fieldAdd(DF_TEXT, "Notes", 1); // 2
    b.df.fieldAdd(DF_TEXT, "Shown", 1); // 3
    b.df.paramSetFlags(3, XodfFlatten);
    b.make();
    auto name = control(b, 0), fixed = control(b, 1), notes = control(b, 2), shown = control(b, 3);
    ASSERT_TRUE(name && fixed && notes && shown);
    QLineEdit* le = name->findChild<QLineEdit*>();
    QLineEdit* fle = fixed->findChild<QLineEdit*>();
    ASSERT_TRUE(le && fle);
    EXPECT_TRUE(le->hasFrame());
    EXPECT_FALSE(le->isReadOnly());
    EXPECT_NE(le->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(fle->hasFrame());
    EXPECT_TRUE(fle->isReadOnly());
    EXPECT_EQ(fle->focusPolicy(), Qt::NoFocus);
    QTextEdit* te = notes->findChild<QTextEdit*>();
    QTextEdit* fte = shown->findChild<QTextEdit*>();
    ASSERT_TRUE(te && fte);
    EXPECT_FALSE(te->isReadOnly());
    EXPECT_NE(te->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(fte->isReadOnly());
    EXPECT_EQ(fte->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(fte->focusPolicy(), Qt::NoFocus);
}

// Input, inputs, media and geometry are not openable: opening does nothing and reports nothing.
// The inputs list stands in the grid's first row, next to the name.
TEST(ParamControls, ReferenceControlsAreNotOpenableAndTheListSitsBesideTheName)
{
    Block b;
    b.df.fieldAdd(DF_INPUT, "Source", 1);  // 0
    b.df.fieldAdd(DF_MEDIA, "Clip", 1);    // 1
    b.df.fieldAdd(DF_INPUTS, "Layers", 1); // 2
    b.df.fieldAdd(DF_GEOMETRY, "Shape", 1); // 3
    b.make();
    for (int field : {0, 1, 2, 3}) {
        auto c = control(b, field);
        ASSERT_TRUE(c) << field;
        EXPECT_EQ(c->openable, 0) << field;
        const unsigned flags = c->fieldFlags;
        QSignalSpy opened(c.get(), &TwParamCtrl::controlOpen);
        c->setOpen(0);
        c->setOpen(1);
        EXPECT_EQ(opened.count(), 0) << field;
        EXPECT_EQ(c->fieldFlags, flags) << field;
        if (field == 3) {
            EXPECT_EQ(c->minimumWidth(), 3 * c->charWidth);
            EXPECT_EQ(c->maximumHeight(), c->lineHeight + 4);
        }
    }
    auto list = control(b, 2);
    auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(list.get());
    ASSERT_TRUE(inputs && inputs->listBox && inputs->grid);
    int row = -1, column = -1, rows = 0, columns = 0;
    inputs->grid->getItemPosition(inputs->grid->indexOf(inputs->listBox), &row, &column, &rows, &columns);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
}

// Reads and writes without a form or without room for the values do nothing and say so.
TEST(ParamControls, VectorGetAndSetNeedAFormAndValues)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Amount", 1);
    b.make();
    double v[3] = {0.5, 0, 0};
    EXPECT_EQ(p_vectorGet(nullptr, &b.df, b.data, 0, 0, 0.0, nullptr), 0);
    EXPECT_EQ(p_vectorGet(nullptr, nullptr, b.data, 0, 0, 0.0, v), 0);
    EXPECT_EQ(p_vectorSet(nullptr, &b.df, b.data, 0, 0, 0.0, nullptr), 0);
    EXPECT_EQ(p_vectorSet(nullptr, nullptr, b.data, 0, 0, 0.0, v), 0);
    EXPECT_EQ(v[0], 0.5);
}

// Every code of the table can take a maker of its own, the first and the last too.
TEST(ParamControls, FactoryMakersAtTheTablesEnds)
{
    TwParamCtrlMaker mine = [](QWidget* p, DForm* f, void* d, int n, int i) -> TwParamCtrl* {
        return new TwParamCtrl_Label(p, f, d, n, i);
    };
    for (int code : {0, 63}) {
        TwParamCtrlMaker old = TwParamCtrlFactory::setMaker(code, mine);
        EXPECT_EQ(TwParamCtrlFactory::maker(code), mine) << code;
        EXPECT_EQ(TwParamCtrlFactory::setMaker(code, old), mine) << code;
        EXPECT_EQ(TwParamCtrlFactory::maker(code), old) << code;
    }
    EXPECT_EQ(TwParamCtrlFactory::setMaker(-1, mine), nullptr);
    EXPECT_EQ(TwParamCtrlFactory::maker(-1), nullptr);
}

// A selector outside a row group asks for three character widths by a line and four pixels.
TEST(ParamControls, SelectorSizeOutsideARowGroup)
{
    Block b;
    b.df.fieldAdd(DF_SELECTOR, "Shape", 1);
    b.df.selectorAddItem(0, "Disc", 10, 0);
    b.make();
    auto sel = control(b, 0);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->minimumSizeHint(), QSize(3 * sel->charWidth, sel->lineHeight + 4));
    EXPECT_EQ(sel->sizeHint(), sel->minimumSizeHint());
}

// A data set's items sit in a container beside the indent, both in grid row 1 over columns 0 to
// 2; the item controls are stacked with stretch 0.
TEST(ParamControls, DataSetItemsRowAndStretch)
{
    Block b;
    b.df.fieldAdd(DF_DATASET, "Points", 1); // 0
    b.make();
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 0, DF_INPUT, "Source", 0, nullptr, nullptr), 0);
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 0, DF_RGBCOLOR, "Tint", 0, nullptr, nullptr), 1);
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    auto* set = dynamic_cast<TwParamCtrl_DataSet*>(block.findCtrl(b.data, 0, -1));
    ASSERT_TRUE(set && set->items && set->itemsLayout && set->grid);
    QLayout* h = nullptr;
    for (int i = 0; i < set->grid->count(); ++i)
        if (QLayout* l = set->grid->itemAt(i)->layout(); l && l->indexOf(set->items) >= 0) h = l;
    ASSERT_TRUE(h);
    int row = -1, column = -1, rows = 0, columns = 0;
    set->grid->getItemPosition(set->grid->indexOf(h), &row, &column, &rows, &columns);
    EXPECT_EQ(QRect(column, row, columns, rows), QRect(0, 1, 3, 1));
    // The indent and the item container both stand with stretch 0 in their row.
    auto* line = qobject_cast<QBoxLayout*>(h);
    ASSERT_TRUE(line && set->indent);
    EXPECT_EQ(line->stretch(line->indexOf(set->indent)), 0);
    EXPECT_EQ(line->stretch(line->indexOf(set->items)), 0);
    int controls = 0;
    for (TwParamCtrl* m = set->firstChild; m; m = m->nextSibling) {
        const int at = set->itemsLayout->indexOf(m);
        ASSERT_GE(at, 0);
        EXPECT_EQ(set->itemsLayout->stretch(at), 0);
        ++controls;
    }
    EXPECT_EQ(controls, 2);
    // Shown with item controls, each name as wide as the widest.
    EXPECT_FALSE(set->isHidden());
    int widest = 0;
    for (TwParamCtrl* m = set->firstChild; m; m = m->nextSibling)
        widest = std::max(widest, m->nameLabel->sizeHint().width());
    for (TwParamCtrl* m = set->firstChild; m; m = m->nextSibling) {
        EXPECT_EQ(m->nameLabel->minimumWidth(), widest);
        EXPECT_EQ(m->nameLabel->maximumWidth(), widest);
    }
    // Hidden when no item has a control; shown again once a reset finds one.
    Block e;
    e.df.fieldAdd(DF_DATASET, "Points", 1);
    e.make();
    ASSERT_EQ(e.df.DataSetItemAdd(e.data, 0, DF_UNICOLOR, "Plain", 0, nullptr, nullptr), 0);
    TwParamCtrl_DataBlock other(nullptr, &e.df, e.data, -1, -1);
    auto* none = dynamic_cast<TwParamCtrl_DataSet*>(other.findCtrl(e.data, 0, -1));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->firstChild, nullptr);
    EXPECT_TRUE(none->isHidden());
    ASSERT_EQ(e.df.DataSetItemAdd(e.data, 0, DF_LONG, "Count", 0, nullptr, nullptr), 1);
    none->reset();
    ASSERT_TRUE(none->firstChild);
    EXPECT_FALSE(none->isHidden());
}

// A press on an effect block reports phase 0 with no offset, a move with the button held the
// offset from the press; the block's three tool buttons are 16 pixels square in their own colour,
// in a row of spacing 1.
TEST(ParamControls, EffectBlockMoveReportsAndToolButtons)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    TwParamCtrl_DataBlock blk(nullptr, &b.df, b.data, 0, 0);
    QSignalSpy moved(&blk, &TwParamCtrl_DataBlock::wantsToBeMoved);
    const QPoint at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(blk.mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&blk, &press);
    const QPoint to = at + QPoint(7, 3);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(blk.mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&blk, &move);
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].mid(1), (QList<QVariant>{0, 0, 0}));
    EXPECT_EQ(moved[1].mid(1), (QList<QVariant>{1, 7, 3}));
    for (QToolButton* t : {blk.resetButton, blk.curveButton, blk.closeButton}) {
        ASSERT_TRUE(t);
        EXPECT_EQ(t->size(), QSize(16, 16));
        EXPECT_EQ(TwEraseColor(t), QColor(186, 190, 200));
    }
    // Grid row 0, column 2: the tool buttons in a row of spacing 1: reset, curve, close.
    QLayoutItem* cell = blk.grid ? blk.grid->itemAtPosition(0, 2) : nullptr;
    ASSERT_TRUE(cell);
    auto* row = qobject_cast<QHBoxLayout*>(cell->layout());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->spacing(), 1);
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(0)->widget(), blk.resetButton);
    EXPECT_EQ(row->itemAt(1)->widget(), blk.curveButton);
    EXPECT_EQ(row->itemAt(2)->widget(), blk.closeButton);
}

// A block reports moves only between a press on it and the release: a move before any press
// and a move after the release report nothing.
TEST(ParamControls, EffectBlockMovesOnlyWhilePressed)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    TwParamCtrl_DataBlock blk(nullptr, &b.df, b.data, 0, 0);
    QSignalSpy moved(&blk, &TwParamCtrl_DataBlock::wantsToBeMoved);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(blk.mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&blk, &e);
    };
    send(QEvent::MouseMove, QPoint(9, 9), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(moved.size(), 0);
    send(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].mid(1), (QList<QVariant>{0, 0, 0}));
    send(QEvent::MouseMove, QPoint(12, 8), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(moved.size(), 1);
}

// An open column group: the indent (stretch 0) and the member container (stretch 1000) share one
// row layout in grid row 1 over columns 0 to 2, the indent at the left, the members beside it.
TEST(ParamControls, ColumnGroupIndentBesideItsMembers)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1); // 0
    b.df.fieldAdd(DF_VGROUP, "Look", 1);    // 1
    b.df.selectorAddItem(1, nullptr, 0, 0);
    b.make();
    QWidget host;
    host.resize(420, 300);
    TwParamCtrl_DataBlock block(&host, &b.df, b.data, -1, -1);
    block.setGeometry(0, 0, 420, 300);
    host.show();
    QApplication::processEvents();
    auto* g = qobject_cast<TwParamCtrl_VGroup*>(block.findCtrl(b.data, 1, 0));
    ASSERT_TRUE(g && g->indent && g->members && g->grid);
    QBoxLayout* line = nullptr;
    for (int i = 0; i < g->grid->count(); ++i)
        if (auto* l = qobject_cast<QBoxLayout*>(g->grid->itemAt(i)->layout()); l && l->indexOf(g->members) >= 0)
            line = l;
    ASSERT_TRUE(line);
    int row = -1, column = -1, rows = 0, columns = 0;
    g->grid->getItemPosition(g->grid->indexOf(line), &row, &column, &rows, &columns);
    EXPECT_EQ(QRect(column, row, columns, rows), QRect(0, 1, 3, 1));
    ASSERT_EQ(line->indexOf(g->indent), 0);
    EXPECT_EQ(line->indexOf(g->members), 1);
    EXPECT_EQ(line->stretch(0), 0);
    EXPECT_EQ(line->stretch(1), 1000);
    ASSERT_TRUE(g->indent->isVisible() && g->members->isVisible());
    EXPECT_GT(g->indent->width(), 0);
    EXPECT_LE(g->indent->geometry().right(), g->members->x());
    EXPECT_GE(g->indent->y(), g->nameLabel->geometry().bottom());
}

// A column group in (194, 204, 199) and a data set in (204, 194, 199): the control, its name
// label, its indent and the 2-pixel spacer that heads its members.
TEST(ParamControls, GroupAndDataSetColours)
{
    Block b;
    b.df.fieldAdd(DF_VGROUP, "Look", 1);    // 0
    b.df.fieldAdd(DF_DATASET, "Points", 1); // 1
    b.make();
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    auto* group = qobject_cast<TwParamCtrl_VGroup*>(block.findCtrl(b.data, 0, 0));
    auto* set = dynamic_cast<TwParamCtrl_DataSet*>(block.findCtrl(b.data, 1, -1));
    ASSERT_TRUE(group && group->members && group->membersLayout);
    ASSERT_TRUE(set && set->items && set->itemsLayout);
    const struct {
        TwParamCtrl* c;
        QLabel* indent;
        QLayout* column;
        QColor colour;
    } cases[] = {
        {group, group->indent, group->membersLayout, QColor(194, 204, 199)},
        {set, set->indent, set->itemsLayout, QColor(204, 194, 199)},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(k.indent && k.c->nameLabel);
        EXPECT_EQ(TwEraseColor(k.c), k.colour) << k.c->pName().toStdString();
        EXPECT_EQ(TwEraseColor(k.c->nameLabel), k.colour) << k.c->pName().toStdString();
        EXPECT_EQ(TwEraseColor(k.indent), k.colour) << k.c->pName().toStdString();
        ASSERT_GT(k.column->count(), 0);
        QWidget* spacer = k.column->itemAt(0)->widget();
        ASSERT_TRUE(spacer);
        EXPECT_EQ(spacer->maximumHeight(), 2);
        EXPECT_EQ(TwEraseColor(spacer), k.colour) << k.c->pName().toStdString();
    }
}

// A text editor takes the width the name leaves: it runs from beside the name to the control's
// right edge.
TEST(ParamControls, TextEditorsTakeTheSpareWidth)
{
    Block b;
    b.df.fieldAdd(DF_TEXT, "Notes", 1);  // 0
    b.df.fieldAdd(DF_STRING, "Name", 1); // 1
    b.make();
    for (int field : {0, 1}) {
        auto c = control(b, field);
        ASSERT_TRUE(c && c->nameLabel);
        c->resize(600, c->minimumSizeHint().height());
        c->show();
        QApplication::processEvents();
        QWidget* editor = field == 0 ? static_cast<QWidget*>(static_cast<TwParamCtrl_Text*>(c.get())->editor)
                                     : static_cast<QWidget*>(static_cast<TwParamCtrl_LineText*>(c.get())->editor);
        ASSERT_TRUE(editor);
        EXPECT_GT(editor->x(), c->nameLabel->geometry().right()) << field;
        EXPECT_LT(c->nameLabel->width(), 300) << field;
        EXPECT_GE(editor->geometry().right(), 600 - 12) << field;
    }
}

// The base control asks for three character widths by a line and four pixels, as its size hint too.
TEST(ParamControls, BaseControlSize)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    TwParamCtrl c(nullptr, &b.df, b.data, 0, 0);
    ASSERT_GT(c.charWidth, 0);
    EXPECT_EQ(c.minimumSizeHint(), QSize(3 * c.charWidth, c.lineHeight + 4));
    EXPECT_EQ(c.sizeHint(), c.minimumSizeHint());
}

// The inputs list shows one row per entry whose track exists, read through the block's input
// numbering whether the field holds the block's first inputs or follows other inputs.
TEST(ParamControls, InputsListShowsTheTracksOfItsEntries)
{
    TwProject project;
    VmTimeline* tl = project.addTimeline(nullptr);
    const char* names[] = {"Video 1", "Video 2", "Video 3"};
    for (int id = 1; id <= 3; ++id) tl->addTrack(new VmTrack(tl, 700 + id))->name = QString::fromLatin1(names[id - 1]);
    auto fill = [](Block& b, int field, std::initializer_list<uint32_t> ids) {
        auto* in = reinterpret_cast<_XoParamInputs*>(b.df.dataValuePtrGet(b.data, field, 0));
        std::free(in->refs);
        in->refs = static_cast<uint32_t*>(std::calloc(ids.size(), sizeof(uint32_t)));
        in->count = int(ids.size());
        int k = 0;
        for (uint32_t id : ids) in->refs[k++] = id;
    };
    auto rows = [](TwParamCtrl_Inputs* c) {
        QStringList out;
        for (int k = 0; k < c->listBox->count(); ++k) out << c->listBox->item(k)->text();
        return out;
    };
    {
        Block b;
        b.df.fieldAdd(DF_INPUTS, "Layers", 1);
        b.make();
        fill(b, 0, {703, 701});
        ASSERT_EQ(b.df.dataINbyPN(b.data, 0, 0), 0);
        auto c = control(b, 0);
        auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(c.get());
        ASSERT_TRUE(inputs);
        EXPECT_EQ(rows(inputs), QStringList({"Video 3", "Video 1"}));
        tl->trackFindById(701)->name = QStringLiteral("Renamed");
        inputs->refresh();
        EXPECT_EQ(rows(inputs), QStringList({"Video 3", "Renamed"}));
        tl->trackFindById(701)->name = QString::fromLatin1(names[0]);
    }
    {
        Block b;
        b.df.fieldAdd(DF_INPUT, "Source", 1); // 0
        b.df.fieldAdd(DF_INPUTS, "Layers", 1); // 1
        b.make();
        b.df.dataIntSet(b.data, 0, 0, 703);
        fill(b, 1, {702, 9999, 701});
        ASSERT_EQ(b.df.dataINbyPN(b.data, 1, 0), 1);
        auto c = control(b, 1);
        auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(c.get());
        ASSERT_TRUE(inputs);
        // An entry naming no track shows no row. Refreshing with fewer rows than entries appends
        // the entries from the row count on; a row whose entry names no track keeps its text.
        EXPECT_EQ(rows(inputs), QStringList({"Video 2", "Video 1"}));
        inputs->refresh();
        EXPECT_EQ(rows(inputs), QStringList({"Video 2", "Video 1", "Video 1"}));
    }
    {
        // A first entry naming no track: the rows of the others are made in entry order, and
        // the first refresh renews no row (there were none before it).
        Block b;
        b.df.fieldAdd(DF_INPUTS, "Layers", 1);
        b.make();
        fill(b, 0, {9999, 702, 701});
        auto c = control(b, 0);
        auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(c.get());
        ASSERT_TRUE(inputs);
        EXPECT_EQ(rows(inputs), QStringList({"Video 2", "Video 1"}));
    }
    {
        // The list's least height is the control's least height less 4: n line heights + 8
        // (n at least 3), set again when rows are appended and when entries are dropped.
        Block b;
        b.df.fieldAdd(DF_INPUTS, "Layers", 1);
        b.make();
        fill(b, 0, {701, 702, 703, 701});
        auto c = control(b, 0);
        auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(c.get());
        ASSERT_TRUE(inputs);
        ASSERT_EQ(inputs->listBox->count(), 4);
        // The list is named for the style sheets and takes extended selections.
        EXPECT_EQ(inputs->listBox->objectName(), QStringLiteral("ListBoxCParamCtrl_Inputs"));
        EXPECT_EQ(inputs->listBox->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(inputs->listBox->minimumHeight(), 4 * inputs->lineHeight + 8 - 4);
        fill(b, 0, {702});
        inputs->refresh();
        EXPECT_EQ(inputs->listBox->count(), 4); // no row is removed
        EXPECT_EQ(inputs->listBox->minimumHeight(), 3 * inputs->lineHeight + 8 - 4);
        // As many entries as rows again: nothing appended, nothing dropped, the height stays.
        fill(b, 0, {703, 702, 701, 702});
        inputs->refresh();
        EXPECT_EQ(inputs->listBox->count(), 4);
        EXPECT_EQ(inputs->listBox->minimumHeight(), 3 * inputs->lineHeight + 8 - 4);
        EXPECT_EQ(inputs->listBox->item(0)->text(), QStringLiteral("Video 3"));
    }
}

// Every control but a text control takes the name font; a text control keeps its own.
TEST(ParamControls, ControlsTakeTheNameFontButTextKeepsItsOwn)
{
    TwParamCtrl::ensureLook(); // the look from the preferences first, as the first control takes it
    const QFont saved = TwParamCtrl::TWPF_PARAMCTRL_NAME;
    QFont name(QStringLiteral("Helvetica"), 17);
    name.setItalic(true);
    TwParamCtrl::TWPF_PARAMCTRL_NAME = name;
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1); // 0
    b.df.fieldAdd(DF_TEXT, "Notes", 1); // 1
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1); // 2
    b.make();
    for (int field : {0, 2}) {
        auto c = control(b, field);
        ASSERT_TRUE(c) << field;
        EXPECT_EQ(c->font().pointSize(), 17) << field;
        EXPECT_TRUE(c->font().italic()) << field;
    }
    auto text = control(b, 1);
    ASSERT_TRUE(text);
    EXPECT_NE(text->font().pointSize(), 17);
    EXPECT_FALSE(text->font().italic());
    TwParamCtrl::TWPF_PARAMCTRL_NAME = saved;
}

// A row group's grid keeps a margin of 2 pixels all round.
TEST(ParamControls, RowGroupGridMarginIsTwo)
{
    Block b;
    b.df.fieldAdd(DF_HGROUP, "Row", 1);
    b.df.selectorAddItem(0, nullptr, 0, 0);
    b.make();
    TwParamCtrl_HGroup row(nullptr, &b.df, b.data, 0, 0);
    EXPECT_EQ(row.grid->contentsMargins(), QMargins(2, 2, 2, 2));
}

// A group control made on its own, outside a block, has no siblings to take: making it takes
// nothing and leaves it without members.
TEST(ParamControls, GroupsOutsideABlockTakeNoMembers)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);      // 0
    b.df.fieldAdd(DF_VGROUP, "Look", 1); // 1
    b.df.selectorAddItem(1, nullptr, 0, 0);
    b.df.fieldAdd(DF_HGROUP, "Row", 1); // 2
    b.df.selectorAddItem(2, nullptr, 0, 0);
    b.make();
    TwParamCtrl_VGroup look(nullptr, &b.df, b.data, 1, 0);
    TwParamCtrl_HGroup row(nullptr, &b.df, b.data, 2, 0);
    look.make();
    row.make();
    EXPECT_EQ(look.firstChild, nullptr);
    EXPECT_EQ(row.firstChild, nullptr);
}

// A form item added after the selector built its menu has no entry there: choosing its value
// checks no entry and touches no entry past the menu's end.
TEST(ParamControls, SelectorIgnoresAFormItemItsMenuLacks)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Disc", 10, 0);
    b.df.selectorAddItem(0, "Ring", 4, 0);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, 4);
    auto sel = control(b, 0);
    auto* s = static_cast<TwParamCtrl_Selector*>(sel.get());
    ASSERT_EQ(s->menu->actions().size(), 2);
    b.df.selectorAddItem(0, "Star", 7, 0);
    s->pm_activate(7);
    for (QAction* a : s->menu->actions()) EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
    EXPECT_EQ(s->menu->actions().size(), 2);
    // The entries the menu has still work.
    s->pm_activate(10);
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), 10);
    EXPECT_TRUE(s->menu->actions()[0]->isChecked());
}

// The name label's two triangles, pixel by pixel: outline #505050, fill #E0E0F0, the rest
// transparent.
TEST(ParamControls, OpenedAndClosedTriangles)
{
    struct Want {
        const char* const* xpm;
        int w, h;
        std::vector<const char*> rows; // o outline, f fill, . transparent
    } wants[] = {
        {XpmParamOpened, 9, 8, {".........", "ooooooooo", ".offfffo.", "..offfo..", "...ofo...", "....o....", ".........", "........."}},
        {XpmParamClosed, 8, 9, {".o......", ".oo.....", ".ofo....", ".offo...", ".offfo..", ".offo...", ".ofo....", ".oo.....", ".o......"}},
    };
    for (const Want& w : wants) {
        const QImage img = QImage(w.xpm).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(w.w, w.h));
        for (int y = 0; y < w.h; ++y)
            for (int x = 0; x < w.w; ++x) {
                const char c = w.rows[size_t(y)][x];
                const QRgb v = img.pixel(x, y);
                if (c == '.')
                    EXPECT_EQ(qAlpha(v), 0) << w.w << "x" << w.h << " at " << x << "," << y;
                else
                    EXPECT_EQ(v, c == 'o' ? 0xFF505050u : 0xFFE0E0F0u) << w.w << "x" << w.h << " at " << x << "," << y;
            }
    }
}

// The value field is painted whole, from (0, 0) to its width and height: the active colour
// while pressed, the control's background while disabled, the field's own colour (lighter by
// 120 under the pointer) otherwise; the text centred both ways in the pen of each state.
TEST(ParamControls, ValueFieldLooksFillTheWholeField)
{
    Block b;
    b.df.fieldAdd(DF_SELECTOR, "Mode", 1);
    b.df.selectorAddItem(0, "Wide", 0, 0);
    b.make();
    auto sel = control(b, 0);
    ASSERT_TRUE(sel && sel->valueField);
    TwParamCtrlValue* v = sel->valueField;
    ASSERT_EQ(v->text(), QStringLiteral("Wide"));
    v->resize(90, 21);
    const QColor back = TwEraseColor(v);
    struct Look {
        bool pressed, hover, enabled;
        QColor fill, pen;
    } looks[] = {
        {true, false, true, TwParamCtrl::TWPC_PARAMCTRL_ACTIVE, TwParamCtrl::TWPC_PARAMCTRL_ACTIVETEXT},
        {true, true, false, TwParamCtrl::TWPC_PARAMCTRL_ACTIVE, TwParamCtrl::TWPC_PARAMCTRL_ACTIVETEXT},
        {false, true, false, TwEraseColor(sel.get()), QColor(96, 96, 96)},
        {false, true, true, back.lighter(120), TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT},
        {false, false, true, back, TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT},
    };
    ASSERT_NE(TwEraseColor(sel.get()), back);
    for (const Look& l : looks) {
        v->pressed = l.pressed;
        v->hover = l.hover;
        sel->QWidget::setEnabled(l.enabled);
        const QImage img = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage want(img.size(), QImage::Format_RGB32);
        {
            QPainter p(&want);
            p.fillRect(want.rect(), l.fill);
            p.setPen(l.pen);
            p.setFont(v->font());
            p.drawText(QRect(0, 0, 90, 21), Qt::AlignCenter, QStringLiteral("Wide"));
        }
        EXPECT_EQ(img, want) << "pressed " << l.pressed << " hover " << l.hover << " enabled " << l.enabled;
    }
}

// With no runner installed, a press on a media control's value field runs the media chooser
// itself: a child of the control, captioned "Change media file", with the flags 3. Cancel
// stores and reports nothing.
TEST(ParamControls, MediaControlRunsTheMediaChooser)
{
    Block b;
    b.df.fieldAdd(DF_MEDIA, "Clip", 1);
    b.make();
    auto c = control(b, 0);
    ASSERT_TRUE(c && c->valueField);
    const TwMediaChooserRunner old = TwSetMediaChooserRunner(nullptr);
    int flags = -1;
    QString caption;
    QWidget* parent = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<XoChooseMediaDlg*>(QApplication::activeModalWidget());
        if (!d) return;
        poll.stop();
        flags = d->flags;
        caption = d->windowTitle();
        parent = d->parentWidget();
        static_cast<QDialog*>(d)->reject();
    });
    poll.start(10);
    Reports spy(c.get());
    c->valueMousePressed(nullptr);
    TwSetMediaChooserRunner(old);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(caption, QStringLiteral("Change media file"));
    EXPECT_EQ(parent, c.get());
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(b.df.dataMediaGet(b.data, 0, 0)->fname[0], 0);
}

// A press first brings the working copy up to date: the chooser opens on the record the field
// holds at the press, also when the field changed since the control last read it.
TEST(ParamControls, MediaChooserOpensOnTheFieldsRecordAtThePress)
{
    Block b;
    b.df.fieldAdd(DF_MEDIA, "Clip", 1);
    b.make();
    auto c = control(b, 0);
    ASSERT_TRUE(c && c->valueField);
    t_TwMedia later{};
    TwMediaInit(&later);
    std::strcpy(later.fname, "/media/later.avi");
    b.df.dataMediaSet(b.data, 0, 0, &later);
    QByteArray opened;
    const TwMediaChooserRunner old = TwSetMediaChooserRunner([&](QWidget*, const QString&, t_TwMedia* m) {
        opened = m->fname;
        return 0;
    });
    Reports spy(c.get());
    c->valueMousePressed(nullptr);
    TwSetMediaChooserRunner(old);
    EXPECT_EQ(opened, QByteArray("/media/later.avi"));
    EXPECT_EQ(c->valueField->text(), QStringLiteral("later.avi"));
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_STREQ(b.df.dataMediaGet(b.data, 0, 0)->fname, "/media/later.avi");
}

// What takes the value's place in the grid: row 0 from column 1, beside the name. The text
// editors and the inputs list take the spare width (column 1 stretches by 1000); the check box
// spans two columns at the left; the numeric field's row stands in the one column.
TEST(ParamControls, EditorsStandBesideTheName)
{
    Block b;
    b.df.fieldAdd(DF_TEXT, "Notes", 1);     // 0
    b.df.fieldAdd(DF_STRING, "Name", 1);    // 1
    b.df.fieldAdd(DF_RICHTEXT, "Title", 1); // 2
    b.df.fieldAdd(DF_INPUTS, "Sources", 1); // 3
    b.df.fieldAdd(DF_BOOL, "Flip", 1);      // 4
    b.df.fieldAdd(DF_LONG, "Count", 1);     // 5
    b.df.fieldAdd(DF_DOUBLE, "Gain", 1);    // 6
    b.make();
    vmtitle::FontList fonts;
    ASSERT_EQ(fonts.count, 1);
    struct Case {
        int field;
        QRect cell; // column, row, columns, rows
        int stretch; // of column 1; -1: not checked
        Qt::Alignment align;
    } cases[] = {
        {0, {1, 0, 1, 1}, 1000, {}}, {1, {1, 0, 1, 1}, 1000, {}}, {2, {1, 0, 1, 1}, 1000, {}},
        {3, {1, 0, 1, 1}, 1000, {}}, {4, {1, 0, 2, 1}, -1, Qt::AlignLeft}, {5, {1, 0, 1, 1}, -1, {}},
        {6, {1, 0, 1, 1}, -1, {}},
    };
    for (const Case& c : cases) {
        auto ctrl = control(b, c.field);
        ASSERT_TRUE(ctrl && ctrl->grid) << c.field;
        QWidget* w = nullptr;
        switch (c.field) {
            case 0: w = static_cast<TwParamCtrl_Text*>(ctrl.get())->editor; break;
            case 1: w = static_cast<TwParamCtrl_LineText*>(ctrl.get())->editor; break;
            case 2: w = static_cast<TwParamCtrl_RichText*>(ctrl.get())->editor; break;
            case 3: w = static_cast<TwParamCtrl_Inputs*>(ctrl.get())->listBox; break;
            case 4: w = static_cast<TwParamCtrl_Checkbox*>(ctrl.get())->box; break;
            default: w = static_cast<TwParamCtrl_Number*>(ctrl.get())->number; break;
        }
        ASSERT_TRUE(w) << c.field;
        // The widget itself, or the layout that holds it.
        int at = ctrl->grid->indexOf(w);
        for (int i = 0; at < 0 && i < ctrl->grid->count(); ++i)
            if (QLayout* l = ctrl->grid->itemAt(i)->layout(); l && l->indexOf(w) >= 0) at = i;
        ASSERT_GE(at, 0) << c.field;
        int row = -1, column = -1, rows = 0, columns = 0;
        ctrl->grid->getItemPosition(at, &row, &column, &rows, &columns);
        EXPECT_EQ(QRect(column, row, columns, rows), c.cell) << c.field;
        if (c.stretch >= 0) EXPECT_EQ(ctrl->grid->columnStretch(1), c.stretch) << c.field;
        EXPECT_EQ(ctrl->grid->itemAt(at)->alignment(), c.align) << c.field;
    }
}

// A plug-in's added entry is shown and checked only when its value is the stored one; otherwise
// the shown entry and its check stay.
TEST(ParamControls, AddedEntryShownOnlyForTheStoredValue)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Ring", 4, 0);
    b.df.selectorAddItem(0, "Star", 7, 0);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, 7);
    auto sel = control(b, 0);
    auto* s = static_cast<TwParamCtrl_Selector*>(sel.get());
    ASSERT_TRUE(s && s->menu && s->valueField);
    auto checked = [&] {
        QStringList out;
        for (QAction* a : s->menu->actions())
            if (a->isChecked()) out << a->text();
        return out;
    };
    EXPECT_EQ(s->valueField->text(), QStringLiteral("Star"));
    const QStringList before = checked();
    Reports spy(s);
    s->itemAdd("Heart", 99);
    EXPECT_EQ(s->valueField->text(), QStringLiteral("Star"));
    EXPECT_EQ(checked(), before);
    s->itemAdd("Moon", 7);
    EXPECT_EQ(s->valueField->text(), QStringLiteral("Moon"));
    EXPECT_EQ(checked(), QStringList{QStringLiteral("Moon")});
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), 7);
    EXPECT_TRUE(spy.isEmpty());
}

// Choosing an added entry stores its value, shows its text, checks it alone and reports one
// step; choosing it again stores and reports nothing.
TEST(ParamControls, ChoosingAnAddedEntryStoresAndShowsIt)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Ring", 4, 0);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, 4);
    auto sel = control(b, 0);
    auto* s = static_cast<TwParamCtrl_Selector*>(sel.get());
    ASSERT_TRUE(s && s->menu && s->valueField);
    s->itemAdd("Heart", 99);
    EXPECT_EQ(s->valueField->text(), QStringLiteral("Ring"));
    Reports spy(s);
    for (int round = 0; round < 2; ++round) {
        MenuAnswer heart(QStringLiteral("Heart"));
        s->valueMousePressed(nullptr);
        EXPECT_EQ(heart.asked, 1);
        EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), 99) << round;
        EXPECT_EQ(s->valueField->text(), QStringLiteral("Heart")) << round;
        QStringList checked;
        for (QAction* a : s->menu->actions())
            if (a->isChecked()) checked << a->text();
        EXPECT_EQ(checked, QStringList{QStringLiteral("Heart")}) << round;
        EXPECT_EQ(phases(spy), QList<int>{TW_PC_ONESTEP}) << round;
    }
}

// The check box asks for its name's width, its box's and 16 pixels across, a line and 4 down;
// its size hint is the same.
TEST(ParamControls, CheckboxSizeFromItsNameAndBox)
{
    Block b;
    b.df.fieldAdd(DF_BOOL, "Soft edges", 1);
    b.make();
    auto c = control(b, 0);
    auto* cb = dynamic_cast<TwParamCtrl_Checkbox*>(c.get());
    ASSERT_TRUE(cb && cb->box && cb->nameLabel);
    const QSize want(cb->nameLabel->minimumSizeHint().width() + cb->box->sizeHint().width() + 16,
                     cb->lineHeight + 4);
    EXPECT_EQ(cb->minimumSizeHint(), want);
    EXPECT_EQ(cb->sizeHint(), want);
}

// Every control stands on the controls' background colour from its construction on.
TEST(ParamControls, ControlsMadeOnTheControlBackground)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);   // 0
    b.df.fieldAdd(DF_POPUP, "Shape", 1);  // 1
    b.df.selectorAddItem(1, "Ring", 4, 0);
    b.df.fieldAdd(DF_BOOL, "Soft", 1);    // 2
    b.df.fieldAdd(DF_BUTTON, "Apply", 1); // 3
    b.make();
    for (int field : {0, 1, 2, 3}) {
        auto c = control(b, field);
        ASSERT_TRUE(c) << field;
        EXPECT_EQ(TwEraseColor(c.get()), TwParamCtrl::TWPC_PARAMCTRL_BACK) << field;
    }
}

// A field without a curve takes no write and reports that nothing was written, in either mode.
TEST(ParamControls, VectorSetOnAFieldWithoutACurve)
{
    Block b;
    b.df.fieldAdd(DF_DOUBLE, "Gain", 1);
    b.make();
    ASSERT_EQ(b.df.dataKfGet(b.data, 0, 0), nullptr);
    Polydia editor(nullptr);
    editor.show();
    for (bool selectedKey : {false, true}) {
        TwParams::sliderAdjustsSelectedKey = selectedKey;
        double v[3] = {0.75, 0, 0};
        EXPECT_EQ(p_vectorSet(&editor, &b.df, b.data, 0, 0, 0.3, v), 0) << selectedKey;
        EXPECT_EQ(p_vectorSet(nullptr, &b.df, b.data, 0, 0, 0.3, v), 0) << selectedKey;
        double got[3] = {-1, -1, -1};
        EXPECT_TRUE(b.df.dataVectorGet(b.data, 0, 0, 0.3, got));
        EXPECT_EQ(got[0], 0.0) << selectedKey;
    }
    TwParams::sliderAdjustsSelectedKey = false;
    EXPECT_FALSE(XoAccessHeld());
}

// The line text: (3 w, h + 4) from the line height h and character width w, its height fixed to
// h + 4 while its width follows the panel; the editor beside the name takes the spare width.
TEST(ParamControls, LineTextHeightIsFixedWidthIsNot)
{
    Block b;
    b.df.fieldAdd(DF_STRING, "Name", 1);
    b.make();
    auto c = control(b, 0);
    ASSERT_TRUE(c);
    const int h = c->lineHeight, w = c->charWidth;
    ASSERT_GT(h, 0);
    EXPECT_EQ(c->minimumSizeHint(), QSize(3 * w, h + 4));
    EXPECT_EQ(c->sizeHint(), c->minimumSizeHint());
    EXPECT_EQ(c->minimumHeight(), h + 4);
    EXPECT_EQ(c->maximumHeight(), h + 4);
    EXPECT_EQ(c->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(c->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(c->heightIsFixed(), 1);
    EXPECT_EQ(c->widthIsFixed(), 0);
    auto* edit = static_cast<TwParamCtrl_LineText*>(c.get())->editor;
    int row = -1, col = -1, rs = 0, cs = 0;
    c->grid->getItemPosition(c->grid->indexOf(edit), &row, &col, &rs, &cs);
    EXPECT_EQ(QList<int>({row, col}), QList<int>({0, 1}));
    EXPECT_EQ(c->grid->columnStretch(1), 1000);
}

// The effects window's icon: a 24 by 24 disc of many colours, opaque inside the radius of 11.5
// pixels around the centre, transparent outside.
TEST(ParamControls, EffectsIconIsADiscOfColours)
{
    const QImage img = XpmWEffects();
    ASSERT_EQ(img.size(), QSize(24, 24));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const double dx = x - 11.5, dy = y - 11.5;
            const bool inside = std::sqrt(dx * dx + dy * dy) <= 11.5;
            EXPECT_EQ(qAlpha(img.pixel(x, y)), inside ? 255 : 0) << x << "," << y;
        }
    QSet<int> hues;
    for (QPoint at : {QPoint(2, 12), QPoint(21, 12), QPoint(12, 2), QPoint(12, 21)}) hues << img.pixelColor(at).hsvHue();
    EXPECT_EQ(hues.size(), 4);
}

// A column group and a data set take their height from their shown members: the size hint
// h + 14 (group) or h + 12 (data set) over the members' size hints, the minimum h + 14 over their
// minimum hints, 256 and 4 w wide; closed, the title line alone, in a raised frame with a
// margin of 1 (4 and sunken when open). The group holds a row group, whose size hint is taller
// than its minimum, so the two sums differ.
TEST(ParamControls, ColumnAndDataSetSizesFromTheirMembers)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);      // 0
    b.df.fieldAdd(DF_LONG, "B", 1);      // 1
    b.df.fieldAdd(DF_HGROUP, "Row", 1);  // 2
    b.df.selectorAddItem(2, nullptr, 1, 0);
    b.df.fieldAdd(DF_VGROUP, "Look", 1); // 3
    b.df.selectorAddItem(3, nullptr, 0, 0);
    b.df.selectorAddItem(3, nullptr, 2, 0);
    b.df.fieldAdd(DF_DATASET, "Points", 1); // 4
    b.make();
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 4, DF_INPUT, "Source", 0, nullptr, nullptr), 0);
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 4, DF_RGBCOLOR, "Tint", 0, nullptr, nullptr), 1);
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    TwParamCtrl* look = block.findCtrl(b.data, 3, 0);
    TwParamCtrl* set = block.findCtrl(b.data, 4, -1);
    ASSERT_TRUE(look && set);
    TwParamCtrl* row = block.findCtrl(b.data, 2, 0);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->parentCtrl, look);
    ASSERT_GT(row->sizeHint().height(), row->minimumSizeHint().height());
    struct Case {
        TwParamCtrl* c;
        int gap;
    };
    for (const Case& k : {Case{look, 14}, Case{set, 12}}) {
        TwParamCtrl* c = k.c;
        int sum = 0, minSum = 0, members = 0;
        for (TwParamCtrl* m = c->firstChild; m; m = m->nextSibling, ++members) {
            sum += m->sizeHint().height();
            minSum += m->minimumSizeHint().height();
        }
        ASSERT_EQ(members, 2) << k.gap;
        const int h = c->lineHeight, w = c->charWidth;
        EXPECT_EQ(c->sizeHint(), QSize(256, h + k.gap + sum)) << k.gap;
        EXPECT_EQ(c->minimumSizeHint(), QSize(4 * w, h + 14 + minSum)) << k.gap;
        EXPECT_EQ(c->grid->contentsMargins(), QMargins(4, 4, 4, 4)) << k.gap;
        c->setOpen(0);
        EXPECT_EQ(c->sizeHint(), QSize(256, h + 4)) << k.gap;
        EXPECT_EQ(c->minimumSizeHint(), QSize(4 * w, h + 4)) << k.gap;
        EXPECT_EQ(c->grid->contentsMargins(), QMargins(1, 1, 1, 1)) << k.gap;
        EXPECT_EQ(c->frameStyle(), QFrame::Panel | QFrame::Raised) << k.gap;
        c->setOpen(1);
        EXPECT_EQ(c->grid->contentsMargins(), QMargins(4, 4, 4, 4)) << k.gap;
        EXPECT_EQ(c->frameStyle(), QFrame::Panel | QFrame::Sunken) << k.gap;
        EXPECT_EQ(c->sizeHint(), QSize(256, h + k.gap + sum)) << k.gap;
    }
}

// An open column group grows in height only with a shown member that grows: a group of fixed
// controls, a closed group and a group whose growing member is hidden stay fixed. The policy is
// taken when the group opens, so the hidden member's case opens the group again.
TEST(ParamControls, ColumnGroupGrowsWithAGrowingMember)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);       // 0
    b.df.fieldAdd(DF_LONG, "B", 1);       // 1
    b.df.fieldAdd(DF_TEXT, "Notes", 1);   // 2
    b.df.fieldAdd(DF_TEXT, "More", 1);    // 3
    b.df.fieldAdd(DF_VGROUP, "Plain", 1); // 4
    b.df.selectorAddItem(4, nullptr, 0, 0);
    b.df.fieldAdd(DF_VGROUP, "Tall", 1); // 5
    b.df.selectorAddItem(5, nullptr, 2, 0);
    b.df.fieldAdd(DF_VGROUP, "Mixed", 1); // 6
    b.df.selectorAddItem(6, nullptr, 1, 0);
    b.df.selectorAddItem(6, nullptr, 3, 0);
    b.make();
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    TwParamCtrl* plain = block.findCtrl(b.data, 4, 0);
    TwParamCtrl* tall = block.findCtrl(b.data, 5, 0);
    TwParamCtrl* mixed = block.findCtrl(b.data, 6, 0);
    TwParamCtrl* more = block.findCtrl(b.data, 3, 0);
    ASSERT_TRUE(plain && tall && mixed && more);
    ASSERT_EQ(more->parentCtrl, mixed);
    ASSERT_EQ(more->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    const auto fixed = QSizePolicy::Fixed, grows = QSizePolicy::MinimumExpanding;
    struct Case {
        const char* name;
        TwParamCtrl* group;
        std::function<void()> step;
        QSizePolicy::Policy vertical;
    };
    const Case cases[] = {
        {"fixed members", plain, [] {}, fixed},
        {"a growing member", tall, [] {}, grows},
        {"a fixed and a growing member", mixed, [] {}, grows},
        {"closed", mixed, [&] { mixed->setOpen(0); }, fixed},
        {"open again", mixed, [&] { mixed->setOpen(1); }, grows},
        {"the growing member hidden", mixed,
         [&] {
             more->hide();
             mixed->setOpen(1);
         },
         fixed},
    };
    for (const Case& k : cases) {
        k.step();
        EXPECT_EQ(k.group->sizePolicy().horizontalPolicy(), grows) << k.name;
        EXPECT_EQ(k.group->sizePolicy().verticalPolicy(), k.vertical) << k.name;
    }
}

// Hiding the only growing member of a shown, open column group (as a plug-in does through the
// host's show-or-hide service) makes the group fixed in height; showing it again lets it grow.
TEST(ParamControls, ColumnGroupStopsGrowingWhenItsGrowingMemberIsHidden)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);      // 0
    b.df.fieldAdd(DF_TEXT, "Notes", 1);  // 1
    b.df.fieldAdd(DF_VGROUP, "Look", 1); // 2
    b.df.selectorAddItem(2, nullptr, 0, 0);
    b.df.selectorAddItem(2, nullptr, 1, 0);
    b.make();
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    TwParamCtrl* look = block.findCtrl(b.data, 2, 0);
    TwParamCtrl* notes = block.findCtrl(b.data, 1, 0);
    ASSERT_TRUE(look && notes);
    block.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block));
    ASSERT_TRUE(notes->isVisible());
    ASSERT_EQ(look->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    notes->hide();
    QApplication::processEvents();
    EXPECT_EQ(look->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    notes->show();
    QApplication::processEvents();
    EXPECT_EQ(look->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
}

// The input's chooser: the tracks above the track the control stands on; "None" stores 0, a
// track its id, each as one reported step; choosing the track already set stores and reports
// nothing.
TEST(ParamControls, InputChooserStoresTheChosenTrack)
{
    TwProject p;
    VmTrack* t[3] = {};
    {
        XoAccessLocker lock;
        VmTimeline* tl = p.addTimeline(nullptr);
        for (int i = 0; i < 3; ++i) t[i] = i ? tl->addTrackAbove(t[i - 1]) : tl->addTrack(nullptr);
    }
    Block b;
    b.df.fieldAdd(DF_INPUT, "Source", 1);
    b.make();
    b.df.dataIntSet(b.data, 0, 0, t[2]->id);
    auto in = control(b, 0);
    ASSERT_TRUE(in);
    QObject::connect(in.get(), &TwParamCtrl::requestObjectTrack, [&](VmTrack** out) { *out = t[0]; });
    std::function<void(QDialog*)> act;
    TwParamRunners r;
    r.dialog = [&](QDialog* d) { return act(d), 0; };
    TwParamRunners old = TwSetParamRunners(r);
    Reports spy(in.get());
    act = [](QDialog* d) { d->findChild<QPushButton*>("None")->click(); };
    in->valueMousePressed(nullptr);
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), 0);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.all[0].phase, TW_PC_ONESTEP);
    auto pick = [](VmTrack* want) {
        return [want](QDialog* d) {
            auto* c = static_cast<XoChooseTrackDlg*>(d);
            for (int i = 0; i < c->list()->count(); ++i)
                if (static_cast<XoChooseTrackDlgItem*>(c->list()->item(i))->track == want)
                    QMetaObject::invokeMethod(c, "ActItem", Q_ARG(QListWidgetItem*, c->list()->item(i)));
        };
    };
    act = pick(t[1]);
    in->valueMousePressed(nullptr);
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), t[1]->id);
    EXPECT_EQ(spy.size(), 2);
    in->valueMousePressed(nullptr); // the same track again
    EXPECT_EQ(b.df.dataIntGet(b.data, 0, 0), t[1]->id);
    EXPECT_EQ(spy.size(), 2);
    TwSetParamRunners(old);
}

// A double click on a row of the inputs list runs the track chooser for that row's entry: the
// chosen track's id goes into that entry alone, as one reported step, and the row shows it.
TEST(ParamControls, InputsRowDoubleClickChoosesTheEntrysTrack)
{
    TwProject p;
    VmTrack* t[4] = {};
    {
        XoAccessLocker lock;
        VmTimeline* tl = p.addTimeline(nullptr);
        for (int i = 0; i < 4; ++i) t[i] = i ? tl->addTrackAbove(t[i - 1]) : tl->addTrack(nullptr);
        for (int i = 0; i < 4; ++i) t[i]->name = QStringLiteral("Track %1").arg(i);
    }
    Block b;
    b.df.fieldAdd(DF_INPUTS, "Layers", 1);
    b.make();
    auto* in = reinterpret_cast<_XoParamInputs*>(b.df.dataValuePtrGet(b.data, 0, 0));
    std::free(in->refs);
    in->refs = static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)));
    in->count = 2;
    in->refs[0] = uint32_t(t[2]->id);
    in->refs[1] = uint32_t(t[1]->id);
    auto c = control(b, 0);
    auto* inputs = qobject_cast<TwParamCtrl_Inputs*>(c.get());
    ASSERT_TRUE(inputs);
    ASSERT_EQ(inputs->listBox->count(), 2);
    QObject::connect(inputs, &TwParamCtrl::requestObjectTrack, [&](VmTrack** out) { *out = t[0]; });
    int ran = 0;
    TwParamRunners r;
    r.dialog = [&](QDialog* d) {
        ++ran;
        auto* dlg = static_cast<XoChooseTrackDlg*>(d);
        for (int i = 0; i < dlg->list()->count(); ++i)
            if (static_cast<XoChooseTrackDlgItem*>(dlg->list()->item(i))->track == t[3])
                QMetaObject::invokeMethod(dlg, "ActItem", Q_ARG(QListWidgetItem*, dlg->list()->item(i)));
        return 0;
    };
    TwParamRunners old = TwSetParamRunners(r);
    Reports spy(inputs);
    inputs->resize(300, inputs->minimumSizeHint().height());
    inputs->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inputs));
    QWidget* vp = inputs->listBox->viewport();
    const QRect rowRect = inputs->listBox->visualItemRect(inputs->listBox->item(1));
    ASSERT_TRUE(vp->rect().contains(rowRect.center())) << rowRect.y() << " " << vp->height();
    // A double click as the window system sends it: a click, then the second press.
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowRect.center());
    QTest::mouseDClick(vp, Qt::LeftButton, {}, rowRect.center());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(in->refs[0], uint32_t(t[2]->id));
    EXPECT_EQ(in->refs[1], uint32_t(t[3]->id));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.all[0].phase, TW_PC_ONESTEP);
    EXPECT_EQ(inputs->listBox->item(1)->text(), QStringLiteral("Track 3"));
    EXPECT_EQ(inputs->listBox->item(0)->text(), QStringLiteral("Track 2"));
    // An entry cleared after its row was made: a double click on the row ends at the id 0,
    // without a chooser or a report.
    in->refs[0] = 0;
    inputs->doubleClicked(inputs->listBox->item(0));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(in->refs[0], 0u);
    EXPECT_EQ(spy.size(), 1);
    TwSetParamRunners(old);
}

// The geometry's chooser starts from the stored shape; another shape is stored as the slot's first
// word, shown by name and reported as one step; the same shape again stores and reports nothing.
TEST(ParamControls, GeometryChooserStoresAnotherShape)
{
    vmtest::shapeTypes();
    TwProject p;
    VmTrack* trk = nullptr;
    TwGeo* g[2] = {};
    {
        XoAccessLocker lock;
        VmTimeline* tl = p.addTimeline(nullptr);
        trk = tl->addTrack(nullptr);
        for (int i = 0; i < 2; ++i) {
            g[i] = TwGeoVertexCreate();
            g[i]->name = i ? QStringLiteral("Second") : QStringLiteral("First");
            tl->geoAdd(g[i]);
        }
    }
    Block b;
    b.df.fieldAdd(DF_GEOMETRY, "Shape", 1);
    b.make();
    b.df.dataGeoGet(b.data, 0, 0)->geo = reinterpret_cast<_XoParamGeo*>(g[0]);
    auto c = control(b, 0);
    ASSERT_TRUE(c && c->valueField);
    EXPECT_EQ(c->valueField->text(), "First");
    QObject::connect(c.get(), &TwParamCtrl::requestObjectTrack, [&](VmTrack** out) { *out = trk; });
    TwGeo* offered = nullptr;
    TwGeo* want = nullptr;
    TwParamRunners r;
    r.dialog = [&](QDialog* d) {
        auto* dlg = static_cast<TwChooseGeoDlg*>(d);
        offered = dlg->current();
        emit dlg->tree()->clicked(want); // as the tree reports a click
        dlg->okButton()->click();
        return 0;
    };
    TwParamRunners old = TwSetParamRunners(r);
    Reports spy(c.get());
    want = g[1];
    c->valueMousePressed(nullptr);
    EXPECT_EQ(offered, g[0]);
    EXPECT_EQ(reinterpret_cast<TwGeo*>(b.df.dataGeoGet(b.data, 0, 0)->geo), g[1]);
    EXPECT_EQ(c->valueField->text(), "Second");
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.all[0].phase, TW_PC_ONESTEP);
    c->valueMousePressed(nullptr); // the same shape again
    EXPECT_EQ(offered, g[1]);
    EXPECT_EQ(reinterpret_cast<TwGeo*>(b.df.dataGeoGet(b.data, 0, 0)->geo), g[1]);
    EXPECT_EQ(spy.size(), 1);
    TwSetParamRunners(old);
}

// The row's three parts: the name asks for its text and 32 pixels by a line and 2, and keeps to
// it; the value field for its text and 8 (at least three characters), its text and 4 in a group;
// the area for three characters by a line and 2, growing across.
TEST(ParamControls, NameValueAndAreaAskForTheirSizes)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    TwParamCtrl c(nullptr, &b.df, b.data, 0, 0);
    ASSERT_TRUE(c.nameLabel && c.valueField && c.valueArea);
    const int lh = c.lineHeight, cw = c.charWidth;
    ASSERT_GT(lh, 0);
    ASSERT_GT(cw, 0);
    TwParamCtrlName* n = c.nameLabel;
    ASSERT_FALSE(n->text().isEmpty());
    EXPECT_EQ(n->minimumSizeHint(), QSize(n->fontMetrics().horizontalAdvance(n->text()) + 32, lh + 2));
    EXPECT_EQ(n->sizeHint(), n->minimumSizeHint());
    EXPECT_EQ(n->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(n->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    TwParamCtrlArea* a = c.valueArea;
    EXPECT_EQ(a->minimumSizeHint(), QSize(3 * cw, lh + 2));
    EXPECT_EQ(a->sizeHint(), QSize(3 * cw, lh + 2));
    EXPECT_EQ(a->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(a->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

    TwParamCtrlValue* v = c.valueField;
    const QString wide = QStringLiteral("a value wider than three characters");
    const int tw = v->fontMetrics().horizontalAdvance(wide);
    ASSERT_GT(tw + 4, 3 * cw);
    v->setText(QString());
    EXPECT_EQ(v->minimumSizeHint(), QSize(std::max(3 * cw, 8), lh + 2));
    v->setText(wide);
    EXPECT_EQ(v->minimumSizeHint(), QSize(tw + 8, lh + 2));
    EXPECT_EQ(v->sizeHint(), QSize(tw + 8, lh + 2));
    c.inHGroup = 1;
    EXPECT_EQ(v->minimumSizeHint(), QSize(tw + 4, lh + 2));
    v->setText(QStringLiteral("1"));
    EXPECT_EQ(v->minimumSizeHint(), QSize(v->fontMetrics().horizontalAdvance(QStringLiteral("1")) + 4, lh + 2));
}

// The name label, the value field and the area paint their whole surface themselves: the toolkit
// fills none of them before its paint, neither as made nor after a look update.
TEST(ParamControls, NameValueAndAreaAreNotFilledBeforeTheirPaint)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    TwParamCtrl c(nullptr, &b.df, b.data, 0, 0);
    ASSERT_TRUE(c.nameLabel && c.valueField && c.valueArea);
    const struct {
        const char* name;
        QWidget* w;
    } parts[] = {{"name", c.nameLabel}, {"value", c.valueField}, {"area", c.valueArea}};
    for (const char* when : {"made", "look update"}) {
        if (std::strcmp(when, "made") != 0) c.lookUpdate();
        for (const auto& p : parts) {
            EXPECT_FALSE(p.w->autoFillBackground()) << p.name << ", " << when;
            EXPECT_TRUE(p.w->testAttribute(Qt::WA_OpaquePaintEvent)) << p.name << ", " << when;
        }
    }
}

// A selector and a check box are never opened: asked to open or close they keep their frame and
// send nothing; in a group they lose their frame.
TEST(ParamControls, SelectorAndCheckboxNeverOpen)
{
    Block b;
    b.df.fieldAdd(DF_POPUP, "Shape", 1);
    b.df.selectorAddItem(0, "Disc", 10, 0);
    b.df.fieldAdd(DF_BOOL, "Soft", 1);
    b.make();
    for (int field : {0, 1}) {
        auto c = control(b, field);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->openable, 0) << field;
        const bool closed = c->isClosed(), opened = c->opened;
        const int frame = c->frameStyle();
        QSignalSpy opens(c.get(), &TwParamCtrl::controlOpen);
        for (int open : {1, 0, 1}) c->setOpen(open);
        EXPECT_EQ(opens.size(), 0) << field;
        EXPECT_EQ(c->frameStyle(), frame) << field;
        EXPECT_EQ(c->isClosed(), closed) << field;
        EXPECT_EQ(c->opened, opened) << field;
        c->hGroup();
        EXPECT_EQ(c->frameStyle(), int(QFrame::NoFrame)) << field;
    }
}

// The three text controls cannot be opened or closed: asked to, they keep their frame, state and
// flags and report nothing; in a row group they lose their frame and their grid's margin.
TEST(ParamControls, TextControlsAreNotOpenable)
{
    Block b;
    b.df.fieldAdd(DF_TEXT, "Notes", 1);     // 0
    b.df.fieldAdd(DF_STRING, "Title", 1);   // 1
    b.df.fieldAdd(DF_RICHTEXT, "Words", 1); // 2
    b.make();
    for (int field : {0, 1, 2}) {
        auto c = control(b, field);
        ASSERT_TRUE(c) << field;
        EXPECT_EQ(c->openable, 0) << field;
        const int frame = c->frameStyle();
        const unsigned flags = c->fieldFlags;
        const bool opened = c->opened;
        QSignalSpy opens(c.get(), &TwParamCtrl::controlOpen);
        for (int open : {0, 1, 0}) c->setOpen(open);
        EXPECT_EQ(opens.count(), 0) << field;
        EXPECT_EQ(c->frameStyle(), frame) << field;
        EXPECT_EQ(c->fieldFlags, flags) << field;
        EXPECT_EQ(c->opened, opened) << field;
        c->hGroup();
        EXPECT_EQ(c->frameStyle(), int(QFrame::NoFrame)) << field;
        EXPECT_EQ(c->grid->contentsMargins(), QMargins(0, 0, 0, 0)) << field;
    }
}

// The reference controls and the label keep only the base widgets they show: no area, and the
// inputs list and the label no value field either; the colour control keeps its area for the
// strip and drops the value field.
TEST(ParamControls, ReferenceAndLabelControlsKeepOnlyTheirBaseWidgets)
{
    Block b;
    b.df.fieldAdd(DF_INPUT, "Source", 1); // 0
    b.df.fieldAdd(DF_INPUTS, "Layers", 1); // 1
    b.df.fieldAdd(DF_MEDIA, "Clip", 1); // 2
    b.df.fieldAdd(DF_GEOMETRY, "Place", 1); // 3
    b.df.fieldAdd(DF_LABEL, "Section", 1); // 4
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1); // 5
    b.df.fieldAdd(DF_BUTTON, "Apply", 1); // 6
    b.make();
    const struct {
        int field;
        bool valueField, area;
    } rows[] = {{0, true, false}, {1, false, false}, {2, true, false}, {3, true, false},
                {4, false, false}, {5, false, true},  {6, true, false}};
    for (const auto& r : rows) {
        auto c = control(b, r.field);
        ASSERT_TRUE(c) << r.field;
        EXPECT_EQ(c->valueArea != nullptr, r.area) << r.field;
        EXPECT_EQ(c->valueField != nullptr, r.valueField) << r.field;
        EXPECT_TRUE(c->nameLabel) << r.field;
    }
}

// The area's button states: 1 while the button is down, -1 while the owner handles its release,
// 0 after it; a middle button changes neither.
TEST(ParamControls, AreaButtonStatesAroundTheRelease)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "Count", 1);
    b.make();
    struct Owner : TwParamCtrl {
        using TwParamCtrl::TwParamCtrl;
        QList<QPoint> seen; // (left, right) during each release
        void areaMouseReleased(QMouseEvent*) override { seen << QPoint(valueArea->leftButton, valueArea->rightButton); }
    } c(nullptr, &b.df, b.data, 0, 0);
    ASSERT_TRUE(c.valueArea);
    auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent e(type, QPointF(2, 2), QPointF(2, 2), button, held, Qt::NoModifier);
        QApplication::sendEvent(c.valueArea, &e);
    };
    auto states = [&] { return QPoint(c.valueArea->leftButton, c.valueArea->rightButton); };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(states(), QPoint(1, 1));
    send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(states(), QPoint(0, 1));
    send(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(states(), QPoint(0, 0));
    send(QEvent::MouseButtonPress, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, Qt::MiddleButton);
    EXPECT_EQ(states(), QPoint(0, 0));
    EXPECT_EQ(c.seen, (QList<QPoint>{{-1, 1}, {0, -1}, {0, 0}}));
}

// Opening or closing a column group or a data set runs the base's steps: the open flag follows
// and each call reports itself with the control's binding, the same state again too.
TEST(ParamControls, ColumnAndDataSetReportEveryOpenAndClose)
{
    Block b;
    b.df.fieldAdd(DF_LONG, "A", 1);      // 0
    b.df.fieldAdd(DF_VGROUP, "Look", 1); // 1
    b.df.selectorAddItem(1, nullptr, 0, 0);
    b.df.fieldAdd(DF_DATASET, "Points", 1); // 2
    b.make();
    ASSERT_EQ(b.df.DataSetItemAdd(b.data, 2, DF_LONG, "Count", 0, nullptr, nullptr), 0);
    TwParamCtrl_DataBlock block(nullptr, &b.df, b.data, -1, -1);
    for (int field : {1, 2}) {
        TwParamCtrl* c = block.findCtrl(b.data, field, field == 1 ? 0 : -1);
        ASSERT_TRUE(c) << field;
        struct Open {
            int open;
            DForm* df;
            void* data;
            int n, i;
        };
        QList<Open> opens;
        QObject::connect(c, &TwParamCtrl::controlOpen,
                         [&](int open, DForm* df, void* data, int n, int i) { opens.append({open, df, data, n, i}); });
        for (int open : {0, 0, 1}) {
            c->setOpen(open);
            ASSERT_EQ(opens.size(), 1) << field << " " << open;
            EXPECT_EQ(opens[0].open, open) << field;
            EXPECT_EQ(opens[0].df, &b.df) << field;
            EXPECT_EQ(opens[0].data, b.data) << field;
            EXPECT_EQ(opens[0].n, c->field) << field;
            EXPECT_EQ(opens[0].i, c->item) << field;
            EXPECT_EQ(c->opened, open == 1) << field;
            EXPECT_EQ(c->isClosed(), open == 0) << field;
            opens.clear();
        }
    }
}

// Shown at their size hints, a column group inside a row group and a data set give every member
// control its own height, inside the group: no row is squeezed or cut off at a group's bottom
// (the size hints add the rows' heights with no gap between them).
TEST(ParamControls, GroupsAtTheirSizeHintsShowTheirMembersWhole)
{
    Block b;
    b.df.fieldAdd(DF_FLOATA, "Hue", 1);    // 0
    b.df.fieldAdd(DF_FLOATA, "Power", 1);  // 1
    b.df.fieldAdd(DF_LONG, "Steps", 1);    // 2
    b.df.fieldAdd(DF_BOOL, "On", 1);       // 3
    b.df.fieldAdd(DF_VGROUP, "Tint", 1);   // 4
    b.df.selectorAddItem(4, nullptr, 0, 0);
    b.df.selectorAddItem(4, nullptr, 1, 0);
    b.df.selectorAddItem(4, nullptr, 2, 0);
    b.df.fieldAdd(DF_HGROUP, "TintHG", 1); // 5
    b.df.paramSetFlags(5, XodfHideName);
    b.df.selectorAddItem(5, nullptr, 4, 0);
    b.df.selectorAddItem(5, nullptr, 3, 0);
    b.df.fieldAdd(DF_DATASET, "Points", 1); // 6
    b.df.fieldAdd(DF_FLOATA, "Level", 1);   // 7
    b.make();
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(b.df.DataSetItemAdd(b.data, 6, DF_LONG, "Item", 0, nullptr, nullptr), k);
    // Inside a window, as the effects window holds it (a window would grow to its layout).
    QWidget window;
    TwParamCtrl_DataBlock block(&window, &b.df, b.data, -1, -1);
    block.resize(block.sizeHint());
    window.resize(block.sizeHint() + QSize(8, 8));
    window.show();
    QApplication::processEvents();
    TwParamCtrl* row = block.findCtrl(b.data, 5, 0);
    TwParamCtrl* col = block.findCtrl(b.data, 4, 0);
    TwParamCtrl* set = block.findCtrl(b.data, 6, -1);
    ASSERT_TRUE(row && col && set);
    struct Case {
        const char* what;
        TwParamCtrl* member;
        QWidget* in;
    } cases[] = {{"Hue", block.findCtrl(b.data, 0, 0), col},   {"Power", block.findCtrl(b.data, 1, 0), col},
                 {"Steps", block.findCtrl(b.data, 2, 0), col}, {"On", block.findCtrl(b.data, 3, 0), row},
                 {"item 0", block.findCtrl(b.data, 6, 0), set}, {"item 2", block.findCtrl(b.data, 6, 2), set},
                 {"Level", block.findCtrl(b.data, 7, 0), &block}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.member);
        EXPECT_GE(c.member->height(), c.member->sizeHint().height());
        EXPECT_TRUE(c.in->rect().contains(QRect(c.member->mapTo(c.in, QPoint(0, 0)), c.member->size())));
    }
    for (QWidget* g : {static_cast<QWidget*>(row), static_cast<QWidget*>(col), static_cast<QWidget*>(set),
                       static_cast<QWidget*>(&block)})
        EXPECT_GE(g->height(), g->layout()->minimumSize().height()) << g->metaObject()->className();
}
