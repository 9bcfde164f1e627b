// The title editor widget, its font entries and the create-text dialog, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <memory>
#include <vector>

#include "titletest.h"
#include "velmira/xorecords.h"
#include "xoconfig.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotfont.h"
#include "xotwidget.h"

using namespace vmtitle;

namespace {

// The text goes in with the second arg call, so a percent sign in it is never taken for a place
// marker. It isn't escaped either, so callers pass text without markup characters. The size is
// written with two decimals: 32 gives size=32.00 and 13.75 gives size=13.75. The dialog test
// compares flatten() with this string character by character, so a change to its layout breaks
// that test.
QString lineMarkup(const QString& text, double size = 32.0)
{
    return QStringLiteral("<line align=\"left\" advance=24.00><font face=\"DejaVu Sans\" size=%1>%2</font></line>")
        .arg(size, 0, 'f', 2)
        .arg(text);
}

// The entries keep their list order, so comparing the result checks the order as well as the
// names.
QStringList itemsOf(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// Members are destroyed in reverse order, so the widget goes before the fonts it uses. Keep fonts
// declared ahead of w. The widget is built in SetUp, when the font list is already filled.
class WidgetTest : public ::testing::Test {
protected:
    FontList fonts{{kSans, kSerif}};
    std::unique_ptr<XoTWidget> w;
    void SetUp() override
    {
        // A fatal failure here stops the test body from running, so the tests can count on both
        // fonts being listed.
        ASSERT_EQ(fonts.count, 2);
        w = std::make_unique<XoTWidget>(nullptr, 0);
        w->resize(420, 300);
        w->show();
        // The layouts get their geometry when the window is shown. The position and visibility
        // checks in the tests depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    XoTFont* font(const char* name) { return XoTFont::find(QString::fromLatin1(name)); }
    int entry(const char* name) { return w->fontCombo->findText(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(WidgetTest, Construction)
{
    EXPECT_EQ(w->objectName(), QStringLiteral("XoTWidget"));
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(itemsOf(w->fontCombo), (QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif")}));
    EXPECT_FALSE(w->fontCombo->isEditable());
    EXPECT_TRUE(w->sizeCombo->isEditable());
    EXPECT_EQ(itemsOf(w->sizeCombo).join(QLatin1Char(' ')), QStringLiteral("10 12 14 16 20 24 28 32 48 72"));
    EXPECT_EQ(itemsOf(w->advanceCombo).join(QLatin1Char(' ')), QStringLiteral("24 32 48 64 96"));
    EXPECT_EQ(w->advanceCombo->width(), 48);
    EXPECT_EQ(w->fontLabel->text(), QStringLiteral("Font "));
    EXPECT_EQ(w->spacingLabel->text(), QStringLiteral("Line spacing "));
    EXPECT_TRUE(w->kerningBox->isChecked());
    // The window is already on screen, so false means that the box itself, or a parent below the
    // window, is hidden. On an unshown window this check would prove nothing.
    EXPECT_FALSE(w->kerningBox->isVisible());
    EXPECT_FALSE(w->fitBox->isChecked());
    EXPECT_FALSE(w->fitBox->isVisible());
    EXPECT_EQ(w->bLeft->objectName(), QStringLiteral("bLeft"));
    EXPECT_EQ(w->bCenter->toolTip(), QStringLiteral("Align Center"));
    EXPECT_EQ(w->bRight->height(), 18);
    EXPECT_TRUE(w->bLeft->isCheckable());
    EXPECT_FALSE(w->updating);
    // The tools show the attributes at the cursor.
    EXPECT_EQ(w->fontCombo->currentText(), w->area->currentFont->name);
    EXPECT_EQ(w->sizeCombo->currentText(), QStringLiteral("32"));
    EXPECT_EQ(w->advanceCombo->currentText(), QStringLiteral("24"));
    EXPECT_TRUE(w->bLeft->isChecked());
}

// The two tool rows keep 4 pixels inside their rows and the whole editor 2 pixels inside its
// frame; the area fills the rest below the rows.
TEST_F(WidgetTest, RowsAndAreaKeepTheirMargins)
{
    const int W = w->width(), H = w->height();
    QLayout* top = w->layout();
    ASSERT_EQ(top->count(), 3);
    QLayout* row1 = top->itemAt(0)->layout();
    QLayout* row2 = top->itemAt(1)->layout();
    ASSERT_TRUE(row1 && row2);
    ASSERT_EQ(top->itemAt(2)->widget(), w->area);
    const int gap = top->spacing();
    const QRect r1 = row1->geometry(), r2 = row2->geometry();
    EXPECT_EQ(r1.topLeft(), QPoint(2, 2));
    // QRect::right() is the last column inside the rectangle, not the one after it. At a width of
    // 420 the columns run from 0 to 419, and a margin of 2 leaves 417 as the last one, which is W
    // - 3.
    EXPECT_EQ(r1.right(), W - 3);
    EXPECT_EQ(r2.left(), 2);
    EXPECT_EQ(r2.right(), W - 3);
    EXPECT_EQ(r2.top(), r1.bottom() + 1 + gap);
    // The height is what remains from the area's top down to 2 pixels above the lower edge, so any
    // change in a row's height is taken up by the area.
    EXPECT_EQ(w->area->geometry(), QRect(2, r2.bottom() + 1 + gap, W - 4, H - 2 - (r2.bottom() + 1 + gap)));
    // The first tool of each row at the row's inner left edge; the font list, which grows, fills
    // its row's inner height and runs up to the spacing before the size label.
    EXPECT_EQ(w->fontLabel->x(), 6);
    // A button's own x counts from its box, so the position in the row has to be read from the
    // box.
    EXPECT_EQ(w->bLeft->parentWidget()->x(), 6);
    EXPECT_EQ(w->fontCombo->y(), r1.top() + 4);
    EXPECT_EQ(w->fontCombo->geometry().bottom(), r1.bottom() - 4);
    // Taking off 1 turns the distance between the two edges into the number of free pixels between
    // them. These are 8 fixed pixels plus the row's own spacing.
    EXPECT_EQ(w->sizeLabel->x() - w->fontCombo->geometry().right() - 1, 8 + row1->spacing());
    // Besides the row's inner margin of 4, a further 16 pixels stay free to the right of the size
    // entry.
    EXPECT_EQ(w->sizeCombo->geometry().right(), r1.right() - 4 - 16);
    // Second row: the alignment buttons, centred in the row's inner height, 16 pixels and the
    // row's spacing before the spacing label; the spacing entry fills the inner height.
    const QRect buttons = w->bLeft->parentWidget()->geometry();
    // The inner height is the row's height less 4 pixels above and below. Half of what the box
    // leaves goes above it, rounded down: with a row of 33 and a box of 18, the inner height is
    // 25, 7 pixels are left and 3 of them lie above.
    EXPECT_EQ(buttons.y(), r2.top() + 4 + (r2.height() - 8 - buttons.height()) / 2);
    EXPECT_EQ(w->spacingLabel->x() - buttons.right() - 1, 16 + row2->spacing());
    EXPECT_EQ(w->advanceCombo->y(), r2.top() + 4);
    EXPECT_EQ(w->advanceCombo->geometry().bottom(), r2.bottom() - 4);
}

// The alignment buttons share one frameless box: side by side from its left edge, without a gap
// between them, 18 pixels high.
TEST_F(WidgetTest, TheAlignmentButtonsSitSideBySideInTheirBox)
{
    QToolButton* const order[] = {w->bLeft, w->bCenter, w->bRight};
    QWidget* box = w->bLeft->parentWidget();
    // x carries the first column after the previous button, so a gap, an overlap or a wrong order
    // fails at the button where it starts. After the loop it is the total width, which must equal
    // the box's width.
    int x = 0;
    for (QToolButton* b : order) {
        EXPECT_EQ(b->parentWidget(), box) << b->objectName().toStdString();
        EXPECT_EQ(b->x(), x) << b->objectName().toStdString();
        EXPECT_EQ(b->height(), 18) << b->objectName().toStdString();
        x = b->geometry().right() + 1;
    }
    EXPECT_EQ(box->width(), x);
}

TEST(WidgetFonts, AFontThatNoLongerOpensGetsNoEntry)
{
    FontList fonts{{kSans, kSerif}};
    // The font is already in the list when its file disappears, so the widget meets an entry that
    // it can no longer open.
    ASSERT_TRUE(QFile::remove(fonts.dir.filePath(QStringLiteral("DejaVuSerif.ttf"))));
    XoTWidget w(nullptr, 0);
    EXPECT_EQ(itemsOf(w.fontCombo), QStringList{QStringLiteral("DejaVu Sans")});
    // A font's opened flag must agree with its reference count: open while something refers to it,
    // closed otherwise. Trying the fonts while filling the combo must not leave one open without a
    // user.
    for (XoTFont* f = XoTFont::root; f; f = f->next)
        if (f->name == QStringLiteral("DejaVu Sans")) EXPECT_EQ(f->opened.load(), f->refs > 0);
}

TEST_F(WidgetTest, SizesShownCutToOneDecimal)
{
    struct Case {
        double size;
        const char* shown;
    };
    // Rounding would show 13.75 as 13.8 and 9.99 as 10. The extra digits are dropped instead,
    // towards zero, which makes -2.55 into -2.5. A whole size such as 24 is shown without a
    // decimal point.
    for (const Case& c : {Case{13.75, "13.7"}, Case{24, "24"}, Case{9.99, "9.9"}, Case{-2.55, "-2.5"}}) {
        ASSERT_TRUE(w->area->create(lineMarkup(QStringLiteral("ab"), c.size)));
        EXPECT_EQ(w->sizeCombo->currentText(), QString::fromLatin1(c.shown));
    }
    w->changeCurrentAdvance(37.25);
    EXPECT_EQ(w->advanceCombo->currentText(), QStringLiteral("37.2"));
}

TEST_F(WidgetTest, FontWithoutSelectionGoesToTheNextTypedCharacters)
{
    ASSERT_TRUE(w->area->create(lineMarkup(QStringLiteral("ab"))));
    w->area->moveCursor(nullptr, 2, true, true);
    QSignalSpy changed(w.get(), &XoTWidget::textChanged);
    w->fontCombo->setCurrentIndex(entry("DejaVu Serif")); // as the user picks it
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the test has
    // to send it.
    emit w->fontCombo->activated(entry("DejaVu Serif"));
    EXPECT_EQ(w->area->currentFont, font("DejaVu Serif"));
    // Choosing a font for later typing alters no text, so no change is reported.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(w->fontCombo->currentText(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(w->area->firstLine->blocks->font, font("DejaVu Sans"));
    // The flag is set by hand, so the test doesn't depend on the window really getting the
    // keyboard focus.
    w->area->focused = true;
    QTest::keyClick(w->area, Qt::Key_C);
    // A run has a single font, so the typed character can't join the run of "ab" and starts a new
    // one after it.
    const XoTCharblock* typed = w->area->firstLine->blocks->next;
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->font, font("DejaVu Serif"));
    EXPECT_EQ(typed->getText(false), QStringLiteral("c"));
    // With a selection the selected characters take the font.
    w->area->firstLine->blocks->selected[0] = 1;
    emit w->fontCombo->activated(entry("DejaVu Serif"));
    EXPECT_EQ(w->area->firstLine->blocks->font, font("DejaVu Serif"));
    // Only "a" was selected, so the run "ab" is split: the first run now holds that one character
    // in the new font.
    EXPECT_EQ(w->area->firstLine->blocks->count, 1u);
    // One report comes from the typed "c" and one from the font change on the selection.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(WidgetTest, TypedSizesApplyToTheSelectionKeyByKey)
{
    ASSERT_TRUE(w->area->create(lineMarkup(QStringLiteral("Hello"))));
    w->area->moveCursor(nullptr, 3, true, true);
    // Selection is a flag for each character. Here "e" and "l" are marked, while "H" before them
    // and the second "l" after them are not.
    w->area->firstLine->blocks->selected[1] = w->area->firstLine->blocks->selected[2] = 1;
    w->sizeCombo->lineEdit()->clear(); // not a number: 0 changes no run
    std::vector<double> sizes;
    // The size is read inside the handler, at the moment of each report, because the steps in
    // between can't be seen in the final state.
    QObject::connect(w.get(), &XoTWidget::textChanged, [&] {
        int off = 0;
        sizes.push_back(w->area->firstLine->runAt(1, &off)->size);
    });
    QTest::keyClicks(w->sizeCombo->lineEdit(), QStringLiteral("13.5"));
    // The field is applied after each key: "1" gives 1, "13" gives 13, "13." is still 13 and
    // "13.5" gives 13.5. The third key is reported although the size stays the same.
    EXPECT_EQ(sizes, (std::vector<double>{1, 13, 13, 13.5}));
    int off = 0;
    EXPECT_EQ(w->area->firstLine->runAt(0, &off)->size, 32.0);
    EXPECT_EQ(w->area->firstLine->runAt(3, &off)->size, 32.0);
    // Without a selection the size is kept for typing.
    w->area->firstLine->clearSelection();
    // Setting the text is enough to apply it; neither Enter nor a choice from the list is needed.
    w->sizeCombo->setEditText(QStringLiteral("20"));
    EXPECT_EQ(w->area->currentSize, 20.0);
}

TEST_F(WidgetTest, AlignmentButtonsAndSpacing)
{
    ASSERT_TRUE(w->area->create(lineMarkup(QStringLiteral("one")) + lineMarkup(QStringLiteral("two"))));
    QSignalSpy changed(w.get(), &XoTWidget::textChanged);
    ASSERT_TRUE(w->bLeft->isChecked());
    w->bLeft->click(); // already on: stays on, nothing changes
    EXPECT_TRUE(w->bLeft->isChecked());
    EXPECT_EQ(changed.count(), 0);
    w->bRight->click();
    // The alignment codes don't follow the order of the buttons: 0 is left, 1 is right and 2 is
    // centre.
    EXPECT_EQ(w->area->firstLine->align, 1);
    EXPECT_EQ(w->area->firstLine->next->align, 0);
    EXPECT_TRUE(w->bRight->isChecked());
    EXPECT_FALSE(w->bLeft->isChecked());
    EXPECT_FALSE(w->bCenter->isChecked());
    EXPECT_EQ(changed.count(), 1);
    // 48 picked in the spacing field: the cursor's line only.
    w->advanceCombo->setCurrentIndex(2);
    emit w->advanceCombo->activated(2);
    EXPECT_EQ(w->area->firstLine->advance, 48);
    EXPECT_EQ(w->area->firstLine->next->advance, 24);
    // Text that isn't a number counts as 0. Unlike a size of 0, which changes no run, an advance
    // of 0 is stored in the line.
    w->advanceCombo->setEditText(QStringLiteral("tall"));
    EXPECT_EQ(w->area->firstLine->advance, 0);
}

// The marked lines are the cursor's line and every line holding a selected character; the
// alignment shown follows the cursor with left for every value but 1 and 2.
// The alignment icons: four bars two pixels high, long and short in turn, against the left edge,
// centred, or against the right edge.
TEST_F(WidgetTest, AlignmentIconsShowTheirAlignment)
{
    enum { Left, Centre, Right };
    const struct {
        QToolButton* button;
        int side;
    } rows[] = {{w->bLeft, Left}, {w->bCenter, Centre}, {w->bRight, Right}};
    for (const auto& r : rows) {
        const QImage icon = r.button->icon().pixmap(16, 16).toImage();
        ASSERT_EQ(icon.size(), QSize(16, 16)) << r.side;
        std::vector<int> firsts, lengths;
        // Bars are found by scanning each pixel row. A pixel counts when it is more than half
        // opaque and dark, so the background and faint edge pixels don't shift the measured ends.
        for (int y = 0; y < 16; ++y) {
            int first = -1, last = -1;
            for (int x = 0; x < 16; ++x)
                if (qAlpha(icon.pixel(x, y)) > 128 && qGray(icon.pixel(x, y)) < 64) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first < 0) continue;
            firsts.push_back(first);
            lengths.push_back(last - first + 1);
            // The free columns to the right of the bar, in an icon whose columns run from 0 to 15.
            const int right = 15 - last;
            if (r.side == Left) EXPECT_EQ(first, 1) << y;
            if (r.side == Right) EXPECT_EQ(right, 1) << y;
            // A bar of 14 leaves 1 column on either side, but a bar of 9 leaves 7, which can only
            // be split into 3 and 4. A difference of 1 therefore counts as centred.
            if (r.side == Centre) EXPECT_LE(std::abs(first - right), 1) << y << ": " << first << " " << right;
        }
        // There is one length for each pixel row that holds a bar, so a bar two pixels high
        // appears twice. Eight entries also mean that the other eight rows are empty.
        EXPECT_EQ(lengths, (std::vector<int>{14, 14, 9, 9, 14, 14, 9, 9})) << r.side;
    }
}

TEST_F(WidgetTest, MarkedLinesTakeSpacingAndAlignment)
{
    ASSERT_TRUE(w->area->create(lineMarkup(QStringLiteral("one")) + lineMarkup(QStringLiteral("two")) +
                                lineMarkup(QStringLiteral("six"))));
    XoTCharline* first = w->area->firstLine;
    XoTCharline* third = first->next->next;
    ASSERT_EQ(w->area->currentLine, first);
    // One selected character, the "i" of "six", is enough to mark the whole third line. The line
    // between has neither cursor nor selection and must keep its values.
    third->blocks->selected[1] = 1;
    w->advanceCombo->setEditText(QStringLiteral("64"));
    EXPECT_EQ(first->advance, 64);
    EXPECT_EQ(first->next->advance, 24);
    EXPECT_EQ(third->advance, 64);
    w->bCenter->click();
    EXPECT_EQ(first->align, 2);
    EXPECT_EQ(first->next->align, 0);
    EXPECT_EQ(third->align, 2);

    struct Case {
        int align;
        bool left, center, right;
    } cases[] = {{0, true, false, false}, {1, false, false, true}, {2, false, true, false},
                 {3, true, false, false}, {-1, true, false, false}};
    // The cases run in turn on one widget, so 3 after 2 also shows that the centre button goes off
    // again.
    for (const Case& c : cases) {
        w->changeCurrentAlignment(c.align);
        EXPECT_EQ(w->bLeft->isChecked(), c.left) << c.align;
        EXPECT_EQ(w->bCenter->isChecked(), c.center) << c.align;
        EXPECT_EQ(w->bRight->isChecked(), c.right) << c.align;
    }
}

TEST_F(WidgetTest, KerningAndFitView)
{
    ASSERT_TRUE(w->area->create(lineMarkup(QStringLiteral("AVAV")) + lineMarkup(QStringLiteral("AVAV"))));
    XoTCharline* first = w->area->firstLine;
    const double kerned = first->width;
    // The selection is put in the other line on purpose: the kerning switch must change the first
    // line, where the cursor is, and leave the selected run alone.
    w->area->firstLine->next->blocks->selected[0] = 1;
    w->kerningBox->setChecked(false);
    EXPECT_FALSE(first->blocks->kerning);
    EXPECT_TRUE(first->next->blocks->kerning);
    EXPECT_GT(first->width, kerned);
    // Both lines hold the same text, so the second one must still have the width measured before
    // the switch.
    EXPECT_EQ(first->next->width, kerned);

    w->fitBox->setChecked(true);
    EXPECT_TRUE(w->area->fitMode);
    EXPECT_FALSE(w->sizeLabel->isEnabled());
    EXPECT_FALSE(w->sizeCombo->isEnabled());
    const double h = w->area->picture->height - 8, wd = w->area->picture->width - 8;
    // The line must fill the picture, less 8 pixels, in at least one direction and overflow it in
    // neither. The larger of the two ratios shows both: 1.0 across and 0.2 down passes, while 1.1
    // in either direction fails the tolerance of 0.03.
    EXPECT_NEAR(std::max(first->width / wd, (first->ascent - first->descent) / h), 1.0, 0.03);
    w->fitBox->setChecked(false);
    EXPECT_FALSE(w->area->fitMode);
    EXPECT_TRUE(w->sizeCombo->isEnabled());
}

TEST_F(WidgetTest, PlainTextKeepsTheFirstRunsAttributes)
{
    ASSERT_TRUE(w->area->create(
        QStringLiteral("<line align=\"left\" advance=24.00><font face=\"DejaVu Serif\" size=20.00>ab</font>"
                       "<font face=\"DejaVu Sans\" size=40.00>cd</font></line>") +
        lineMarkup(QStringLiteral("other"))));
    QSignalSpy changed(w.get(), &XoTWidget::textChanged);
    // The new text is longer than the four characters it replaces, and the old line has two runs.
    // The result must be one run with the font and size of the first, Serif at 20, and nothing of
    // the second.
    w->setTText(QStringLiteral("a longer text than sixteen"));
    const XoTCharblock* r = w->area->firstLine->blocks;
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(r->getText(false), QStringLiteral("a longer text than sixteen"));
    EXPECT_EQ(r->font, font("DejaVu Serif"));
    EXPECT_EQ(r->size, 20.0);
    EXPECT_EQ(r->getText(true), QString());
    EXPECT_EQ(w->area->firstLine->next->blocks->getText(false), QStringLiteral("other"));
    EXPECT_EQ(changed.count(), 1);
}

TEST(WidgetEmpty, NoFontsLoaded)
{
    XoTFont::clearFontList();
    QTemporaryDir program, empty;
    char oldHost[sizeof fn_host];
    // fn_host is a global buffer, so it is saved whole here and put back at the end for the tests
    // that follow.
    std::memcpy(oldHost, fn_host, sizeof fn_host);
    // The program path lies in an empty temporary folder and the FontFolders setting names
    // another, so a search from either finds no font.
    std::snprintf(fn_host, sizeof fn_host, "%s/vmedit", QFile::encodeName(program.path()).constData());
    MAINcfg = InifAlloc();
    const QByteArray folders = QFile::encodeName(empty.path());
    // The length passed includes the terminating zero.
    InifSet(MAINcfg, "Titles", "FontFolders", INIF_TEXT, folders.constData(), int(folders.size()) + 1);
    {
        // The inner scope destroys the widget before the configuration is freed and the program
        // path is restored.
        XoTWidget w(nullptr, 0);
        EXPECT_FALSE(w.isEnabled());
        EXPECT_EQ(w.fontCombo->count(), 0);
        EXPECT_EQ(w.area->firstLine, nullptr);
        EXPECT_EQ(w.area->currentSize, 0.0);
        EXPECT_EQ(w.area->currentAdvance, 0.0);
        EXPECT_EQ(w.area->currentAlignment, 0);
        EXPECT_EQ(w.area->currentFont, nullptr);
        EXPECT_EQ(w.area->viewport()->cursor().shape(), Qt::ForbiddenCursor);
        w.resize(300, 200);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(w.area, Qt::Key_Down); // nothing to move
        // The view as Qt draws the same text on the same colour.
        QWidget* vp = w.area->viewport();
        const QImage got = vp->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage want(got.size(), QImage::Format_RGB32);
        {
            // The painter has its own scope because it must finish before the image is compared.
            QPainter p(&want);
            p.fillRect(want.rect(), QColor(220, 200, 200));
            QFont f = vp->font();
            f.setPointSize(20);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(want.rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("No fonts loaded"));
        }
        EXPECT_EQ(got, want);
        // Two images without any text would also be equal. Counting pixels much darker than the
        // background, whose red is 220, proves that the message was really drawn.
        int dark = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) dark += qRed(got.pixel(x, y)) < 100;
        EXPECT_GT(dark, 50);
    }
    InifFree(MAINcfg);
    MAINcfg = nullptr;
    std::memcpy(fn_host, oldHost, sizeof fn_host);
    XoTFont::clearFontList();
}

TEST(CreateTextDialog, SampleFontSizeAndAnswers)
{
    // A serif face whose name sorts before the sans-serif one: the dialog passes it over.
    FontList fonts{{kSans}};
    std::vector<uint8_t> serif = readAll(kSerif);
    // The number of records is the second 16-bit field of a name table, hence the offset of 2.
    put16(serif, findTable(serif, "name")->offset + 2, 0); // no names: the file's name is used
    ASSERT_TRUE(writeAll(fonts.dir.filePath(QStringLiteral("Aardvark Serif.ttf")), serif));
    // The folder also holds the sans-serif font, which is listed already; only the new file is
    // counted.
    ASSERT_EQ(XoTFont::addFontsFrom(QDir(fonts.dir.path())), 1);
    // The sample is static and outlives any dialog. It is emptied first so that the dialog has to
    // supply its default text.
    XoCreateTextDlg::sample.clear();
    {
        XoCreateTextDlg d(nullptr, nullptr, nullptr);
        EXPECT_EQ(d.objectName(), QStringLiteral("XoCreateTextDlg"));
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Create text"));
        EXPECT_TRUE(d.isSizeGripEnabled());
        EXPECT_EQ(d.size(), QSize(400, 300));
        EXPECT_FALSE(d.hullBox->isChecked());
        EXPECT_EQ(d.okButton->text(), QStringLiteral("O&K"));
        EXPECT_EQ(itemsOf(d.textWidget->fontCombo),
                  (QStringList{QStringLiteral("Aardvark Serif"), QStringLiteral("DejaVu Sans")}));
        EXPECT_EQ(d.textWidget->fontCombo->currentText(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(d.textWidget->sizeCombo->currentText(), QStringLiteral("32"));
        EXPECT_EQ(XoCreateTextDlg::sample, QStringLiteral("Sample string"));
        EXPECT_EQ(d.textWidget->area->firstLine->flatten(), lineMarkup(QStringLiteral("Sample string")));
        // This is set while the first dialog still exists, so the second one also shows that
        // destroying a dialog without an answer doesn't overwrite the sample.
        XoCreateTextDlg::sample = QStringLiteral("Kept");
    }
    XoCreateTextDlg second(nullptr, "Own caption", nullptr);
    EXPECT_EQ(second.windowTitle(), QStringLiteral("Own caption"));
    EXPECT_EQ(second.textWidget->area->firstLine->flatten(), lineMarkup(QStringLiteral("Kept")));
    for (int answer : {0, 1}) {
        // The prompter captures the loop variable by reference, so it must not be called after its
        // round. Each round installs its own, and the last one is removed after the loops.
        XoSetPrompter([&](const XoPrompt& q) {
            EXPECT_EQ(q.escapeButton, 1);
            return answer;
        });
        EXPECT_EQ(second.ask(), answer == 0 ? QDialog::Accepted : QDialog::Rejected);
    }
    // Shown as a dialog: OK gives Accepted, Cancel Rejected.
    for (bool ok : {true, false}) {
        XoSetPrompter([&](const XoPrompt& q) {
            // The timer has to be started before q.dialog(), which doesn't return until the dialog
            // is closed. With a delay of 0 it fires once the dialog's event loop runs.
            QTimer::singleShot(0, &second, [&] { ok ? second.accept() : second.reject(); });
            return q.dialog();
        });
        EXPECT_EQ(second.ask(), ok ? QDialog::Accepted : QDialog::Rejected) << ok;
    }
    XoSetPrompter(nullptr);
    // With no prompter set, asking counts as a refusal.
    EXPECT_EQ(second.ask(), QDialog::Rejected);
    // Cleared again so that "Kept" doesn't reach dialogs made by later tests.
    XoCreateTextDlg::sample.clear();
}
