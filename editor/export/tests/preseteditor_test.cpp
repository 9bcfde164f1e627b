// The output-preset editor and its list offscreen, over output formats made in the test: an
// empty list makes "Default"; Delete with one row; Copy; the .vmes names, each file read by the
// Python .vmes reader; the overwrite question; load; single-preset OK and Cancel; Escape; the
// rows' tiles and height and the in-place rename. The external display dialog over displays made
// in the test: order, " (not ready)", refused Activate, settings Cancel, the state kept across a
// restart and dropped after a version change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <cstring>

#include "dform.h"
#include "export_util.h"
#include "judge_util.h"
#include "oformat.h"
#include "tools.h"
#include "twextdisplaydlg.h"
#include "twopeditdlg.h"
#include "twopresetlist.h"
#include "twoutputpreset.h"
#include "xoconfig.h"
#include "xorenamebox.h"

using namespace xtest;

namespace {

struct PresetEditorTest : ExportTest {
    void SetUp() override
    {
        ExportTest::SetUp();
        if (!MAINcfg) MAINcfg = InifAlloc();
        while (TwOutputPreset::list) delete TwOutputPreset::list;
    }
    void TearDown() override
    {
        XoSetFileChooser(nullptr);
        XoSetFormatDialogRunner(nullptr);
        while (TwOutputPreset::list) delete TwOutputPreset::list;
        ExportTest::TearDown();
    }
    std::vector<QString> rows(const TwOPEditDlg& d)
    {
        std::vector<QString> v;
        for (int i = 0; i < d.list->count(); ++i) v.push_back(d.list->row(i)->text());
        return v;
    }
    std::vector<QString> globalNames()
    {
        std::vector<QString> v;
        for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next) v.push_back(p->Name);
        return v;
    }
};

TEST_F(PresetEditorTest, EmptyListDefaultDeleteAndCopy)
{
    TwPlugOFormat* both = format("Both", VA | V);
    TwOutputPreset* none = nullptr;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &none, false);
    ASSERT_EQ(rows(d), (std::vector<QString>{QStringLiteral("Default")}));
    EXPECT_EQ(d.current, TwOutputPreset::list);
    EXPECT_EQ(QString::fromLatin1(d.current->Format),
              XoFormatAt(d.comboFormat[0], d.comboFormat[0]->currentIndex())->name)
        << "bound to the first type's current format";
    EXPECT_FALSE(d.buttonDelete->isEnabled()) << "one row";
    EXPECT_TRUE(d.buttonCancel->isHidden());
    EXPECT_EQ(d.buttonOK->text(), QStringLiteral("&Close"));

    d.current->Name = QStringLiteral("HD");
    d.list->row(0)->setText(QStringLiteral("HD"));
    d.buttonCopy->click();
    EXPECT_EQ(rows(d), (std::vector<QString>{QStringLiteral("HD"), QStringLiteral("HD Copy")}));
    EXPECT_EQ(TwOutputPreset::list->Name, QStringLiteral("HD Copy")) << "first in the global list";
    EXPECT_EQ(d.list->currentRow(), d.list->row(1));
    EXPECT_TRUE(d.buttonDelete->isEnabled());
    d.buttonDelete->click();
    EXPECT_EQ(rows(d), (std::vector<QString>{QStringLiteral("HD")}));
    EXPECT_EQ(globalNames(), (std::vector<QString>{QStringLiteral("HD")}));
    (void)both;
    // Escape keeps the edits and answers 0.
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(globalNames(), (std::vector<QString>{QStringLiteral("HD")}));
}

TEST_F(PresetEditorTest, SaveNamesOverwriteAndLoad)
{
    TwPlugOFormat* both = format("Both", VA | V);
    auto* p = new TwOutputPreset(QStringLiteral("PAL"));
    p->setFormat(both);
    p->Width = 720;
    p->addToList();
    TwOutputPreset* sel = p;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    QString answer;
    XoSetFileChooser([&](const XoFileAsk&) { return answer; });
    struct Case {
        std::string typed, written;
    } cases[] = {{"a", "a.vmes"}, {"a.txt", "a.txt"}, {"x.y/a", "x.y/a.vmes"}};
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/x.y'").c_str()), 0);
    for (const Case& c : cases) {
        answer = QString::fromStdString(path(c.typed));
        d.buttonSave->click();
        const std::string file = path(c.written);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(file))) << c.typed;
        std::string out;
        EXPECT_EQ(xjudge::python(VM_SOURCE_DIR "/vmes_reader.py", {file}, &out), 0) << c.typed << out;
        EXPECT_NE(out.find("width=720"), std::string::npos) << out;
        EXPECT_NE(out.find("name=PAL"), std::string::npos) << out;
    }
    EXPECT_EQ(TwVmesFileName(QStringLiteral("my.dir/clip")), QStringLiteral("my.dir/clip.vmes"));

    // Onto an existing file: the question, Cancel by default, nothing written.
    answer = QString::fromStdString(path("a"));
    QFile::resize(QString::fromStdString(path("a.vmes")), 3);
    g_asked.clear();
    d.buttonSave->click();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].buttons, (QStringList{QStringLiteral("&Overwrite"), QStringLiteral("&Cancel")}));
    EXPECT_EQ(g_asked[0].defaultButton, 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(path("a.vmes"))).size(), 3) << "Cancel wrote nothing";
    // Escape, the answer an unattended run takes, does not overwrite either.
    XoSetPrompter(nullptr);
    d.buttonSave->click();
    XoSetPrompter(&scriptedPrompter);
    EXPECT_EQ(QFileInfo(QString::fromStdString(path("a.vmes"))).size(), 3) << "Escape wrote nothing";

    // Load: the same file twice gives two rows of one name, the current row stays; a file of
    // another kind fails with a message.
    answer = QString::fromStdString(path("a.txt"));
    d.buttonLoad->click();
    d.buttonLoad->click();
    EXPECT_EQ(rows(d), (std::vector<QString>{QStringLiteral("PAL"), QStringLiteral("PAL"), QStringLiteral("PAL")}));
    EXPECT_EQ(d.list->currentRow(), d.list->row(0));
    // Each loaded preset joins the global list at its head.
    int inList = 0;
    for (TwOutputPreset* q = TwOutputPreset::list; q; q = q->next) ++inList;
    EXPECT_EQ(inList, 3);
    EXPECT_NE(TwOutputPreset::list, p);
    answer = QString::fromStdString(path("a.vmes"));
    g_asked.clear();
    d.buttonLoad->click();
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].text, QStringLiteral("Export Settings loading failed"));
    EXPECT_EQ(d.list->count(), 3);
}

TEST_F(PresetEditorTest, SinglePresetOkAndCancel)
{
    TwPlugOFormat* both = format("Both", VA | V);
    TwPlugOFormat* frames = format("Frames", VF);
    TwOutputPreset caller(QStringLiteral("Mine"));
    caller.setFormat(both);
    caller.Width = 640;
    TwOutputPreset* p = &caller;
    {
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &p, true);
        ASSERT_TRUE(d.editName);
        EXPECT_EQ(d.editName->text(), QStringLiteral("Mine"));
        d.comboFType->setCurrentIndex(3);
        d.fmtypeselected(3);
        EXPECT_STREQ(d.current->Format, frames->sign);
        d.buttonCancel->click();
        EXPECT_STREQ(caller.Format, both->sign) << "Cancel restores the caller's preset";
        EXPECT_EQ(caller.Width, 640u);
        EXPECT_EQ(TwOutputPreset::list, nullptr) << "the copy is not in the global list";
    }
    {
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &p, true);
        d.editName->clear();
        d.fmtypeselected(3);
        d.buttonOK->click();
        EXPECT_EQ(d.result(), 1);
        EXPECT_STREQ(caller.Format, frames->sign);
        EXPECT_EQ(caller.Name, QString());
        EXPECT_EQ(p, &caller);
    }
}

// The list mode's Close hands the caller the current preset; Rename opens the rename box over
// the current row, and Return in it renames the row and its preset.
TEST_F(PresetEditorTest, CloseHandsTheCurrentPresetAndRenameEditsTheCurrentRow)
{
    format("Both", VA | V);
    auto* a = new TwOutputPreset(QStringLiteral("First"));
    a->addToList();
    auto* b = new TwOutputPreset(QStringLiteral("Second"));
    b->addToList();
    TwOutputPreset* chosen = a;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &chosen, false);
    ASSERT_EQ(d.list->count(), 2);
    TwOPresetListItem* second = nullptr;
    for (int i = 0; i < d.list->count(); ++i)
        if (d.list->row(i)->preset == b) second = d.list->row(i);
    ASSERT_TRUE(second);
    d.list->setCurrentItem(second);
    EXPECT_EQ(d.current, b);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.buttonRename->click();
    XoRenameBox* box = d.list->renameBox;
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Second"));
    EXPECT_EQ(box->pos(), d.list->viewport()->mapTo(d.list, d.list->visualItemRect(second).topLeft()));
    box->setText(QStringLiteral("Renamed"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(second->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(b->Name, QStringLiteral("Renamed"));
    EXPECT_EQ(a->Name, QStringLiteral("First"));
    d.buttonOK->click();
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(chosen, b) << "Close hands the current preset";
}

// The editor's grid: margin and spacing 8, four columns; the list row, the name row of the
// single-preset mode, the format row in columns 1 to 3 beside its label, then the summary, the
// spacer and the buttons over all four.
TEST_F(PresetEditorTest, GridCellsAndSpansInBothModes)
{
    format("Both", VA | V);
    TwOutputPreset caller(QStringLiteral("Mine"));
    TwOutputPreset* p = &caller;
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single preset" : "preset list");
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &p, single);
        // Modal, with a title bar and a system menu and no minimise or maximise button.
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.objectName(), QStringLiteral("TwOPEditDlg"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Export Settings"));
        EXPECT_TRUE(d.windowFlags() & Qt::WindowTitleHint);
        EXPECT_TRUE(d.windowFlags() & Qt::WindowSystemMenuHint);
        EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        auto* grid = qobject_cast<QGridLayout*>(d.layout());
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->contentsMargins(), QMargins(8, 8, 8, 8));
        EXPECT_EQ(grid->horizontalSpacing(), 8);
        EXPECT_EQ(grid->verticalSpacing(), 8);
        EXPECT_EQ(grid->columnCount(), 4);
        const int f = single ? 2 : 1; // the format row
        QWidget* fake = d.findChild<QWidget*>(QStringLiteral("fake"));
        ASSERT_TRUE(fake);
        std::vector<std::pair<QWidget*, std::array<int, 4>>> cells = {
            {d.list, {0, 0, 1, 4}},
            {d.buttonLoad, {0, 0, 1, 4}},
            {d.labelFormat, {f, 0, 1, 1}},
            {d.comboFType, {f, 1, 1, 3}},
            {d.buttonOptions, {f, 1, 1, 3}},
            {d.summary, {f + 1, 0, 1, 4}},
            {fake, {f + 2, 0, 1, 4}},
            {d.buttonOK->parentWidget(), {f + 3, 0, 1, 4}},
        };
        if (single) {
            cells.push_back({d.labelName, {1, 0, 1, 1}});
            cells.push_back({d.editName, {1, 1, 1, 3}});
        } else {
            EXPECT_FALSE(d.labelName || d.editName);
        }
        for (const auto& [w, at] : cells) EXPECT_EQ(gridCell(grid, w), at) << w->objectName().toStdString();
        EXPECT_EQ(grid->rowCount(), f + 4);
        // The button column lies flush beside the list, its buttons at its edges.
        if (!single) {
            // Row 0 is a bare box: the list at its corner, the column 8 pixels to its right.
            d.show();
            d.layout()->activate();
            d.list->parentWidget()->layout()->activate();
            EXPECT_EQ(d.list->pos(), QPoint(0, 0));
            EXPECT_EQ(d.list->parentWidget()->pos(), QPoint(8, 8));
            EXPECT_EQ(d.buttonColumn->x() - d.list->geometry().right() - 1, 8);
            EXPECT_EQ(d.buttonColumn->y(), 0);
        }
        ASSERT_TRUE(d.buttonCopy->parentWidget()->layout());
        EXPECT_EQ(d.buttonCopy->parentWidget()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
        // The button row: stretches round OK and Cancel, 8 pixels between them in the single mode.
        // Its frame: as wide as it can be, no taller than its buttons need.
        auto* buttonFrame = qobject_cast<QFrame*>(d.buttonOK->parentWidget());
        ASSERT_TRUE(buttonFrame);
        EXPECT_EQ(buttonFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(buttonFrame->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        auto* bl = qobject_cast<QHBoxLayout*>(buttonFrame->layout());
        ASSERT_TRUE(bl);
        EXPECT_EQ(bl->contentsMargins(), QMargins(0, 0, 0, 0));
        QStringList row;
        for (int i = 0; i < bl->count(); ++i) {
            QLayoutItem* it = bl->itemAt(i);
            if (it->widget())
                row << it->widget()->objectName();
            else if (it->spacerItem())
                row << (it->expandingDirections() & Qt::Horizontal ? QStringLiteral("stretch")
                                                                   : QString::number(it->sizeHint().width()));
        }
        EXPECT_EQ(row.join(' ').toStdString(),
                  single ? "stretch buttonOK 8 buttonCancel stretch" : "stretch buttonOK buttonCancel stretch");
        // The summary: a sunken panel, read-only, unwrapped, out of the focus chain, on a grey-blue
        // ground, taking width only as needed and height as it can.
        QTextEdit* s = d.summary;
        EXPECT_EQ(s->palette().color(QPalette::Base), QColor(180, 180, 190));
        EXPECT_EQ(s->frameShape(), QFrame::Panel);
        EXPECT_EQ(s->frameShadow(), QFrame::Sunken);
        EXPECT_TRUE(s->isReadOnly());
        EXPECT_EQ(s->lineWrapMode(), QTextEdit::NoWrap);
        EXPECT_EQ(s->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(s->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        EXPECT_EQ(s->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        // Each format box pops up at most 32 entries at a time.
        for (int t = 0; t < 4; ++t) EXPECT_EQ(d.comboFormat[t]->maxVisibleItems(), 32) << t;
        d.buttonCancel->click(); // ends as a run does (the single mode's copy goes with it)
    }
}

// The list buttons stand at the top of their column, one under the other, however tall the
// dialog grows: the space left lies below the last one.
TEST_F(PresetEditorTest, ListButtonsStayAtTheTopOfTheirColumn)
{
    format("Both", VA | V);
    TwOutputPreset caller(QStringLiteral("Mine"));
    TwOutputPreset* p = &caller;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &p, false);
    d.show();
    d.resize(d.width(), 900);
    d.layout()->activate();
    d.buttonColumn->layout()->activate();
    ASSERT_GT(d.buttonColumn->height(), 300);
    QPushButton* const buttons[] = {d.buttonCopy, d.buttonDelete, d.buttonRename, d.buttonSave, d.buttonLoad};
    const int spacing = d.buttonColumn->layout()->spacing();
    EXPECT_EQ(d.buttonCopy->y(), 0);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(buttons[i]->y(), buttons[i - 1]->geometry().bottom() + 1 + spacing) << i;
    EXPECT_GT(d.buttonColumn->height() - d.buttonLoad->geometry().bottom(), 100);
}

// The format type a preset opens under: both streams "Video + Audio", sound "Audio", pictures
// only "Video" when the format saves video, else "Files sequence" when it saves frames, else
// "Video + Audio"; the entry of the preset's format becomes the current one of that type's box.
TEST_F(PresetEditorTest, FormatTypeOfAPresetFromItsStreamsAndSavers)
{
    struct Case {
        const char* sign;
        int savers;
        uint32_t flags;
        int type;
    } cases[] = {
        {"VideoAndFrames", V | VF, 1, 1},
        {"FramesOnly", VF, 1, 3},
        {"MixOnly", VA, 1, 0},
        {"Everything", VA | V | VF | A, 3, 0},
        {"Everything", VA | V | VF | A, 2, 2},
        {"Everything", VA | V | VF | A, 1, 1},
    };
    // Formats of every kind made before and after them: whatever the registry's order, the
    // preset's format is not the first entry of its box.
    format("OtherBefore", VA | V | VF | A);
    for (const Case& c : cases) format(c.sign, c.savers);
    format("OtherAfter", VA | V | VF | A);
    for (const Case& c : cases) {
        TwPlugOFormat* f = format(c.sign, c.savers);
        TwOutputPreset caller(QStringLiteral("Mine"));
        caller.setFormat(f);
        caller.Flags = c.flags;
        TwOutputPreset* p = &caller;
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &p, true);
        const std::string name = std::string(c.sign) + " " + std::to_string(c.flags);
        EXPECT_EQ(d.comboFType->currentIndex(), c.type) << name;
        for (int t = 0; t < 4; ++t) EXPECT_EQ(d.comboFormat[t]->isHidden(), t != c.type) << name << " box " << t;
        EXPECT_EQ(XoFormatAt(d.comboFormat[c.type], d.comboFormat[c.type]->currentIndex()), f) << name;
        EXPECT_STREQ(d.current->Format, f->sign) << name;
        d.buttonCancel->click(); // frees the working copy
    }
}

// The index of a format's entry in a box, -1 when the box does not list it.
int entryOf(const QComboBox* box, TwPlugOFormat* f)
{
    for (int i = 0; i < box->count(); ++i)
        if (XoFormatAt(box, i) == f) return i;
    return -1;
}

// The chooser's boxes reach their own slots through their signals: the type box shows its format
// box alone and sets the type's flags, and an entry activated in each format box binds the current
// preset to that box's entry.
TEST_F(PresetEditorTest, EachChooserBoxActivatesItsOwnSlot)
{
    TwPlugOFormat* one = format("Every saver one", VA | V | VF | A);
    TwPlugOFormat* two = format("Every saver two", VA | V | VF | A);
    auto* mine = new TwOutputPreset(QStringLiteral("Mine"));
    mine->setFormat(one);
    mine->addToList();
    TwOutputPreset* sel = mine;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    ASSERT_EQ(d.current, mine);
    const unsigned flags[4] = {3, 1, 2, 1};
    for (int t : {0, 1, 2, 3, 2, 0}) {
        SCOPED_TRACE(t);
        TwPlugOFormat* bound = std::strcmp(mine->Format, one->sign) == 0 ? one : two;
        d.comboFormat[t]->setCurrentIndex(entryOf(d.comboFormat[t], bound));
        d.comboFType->setCurrentIndex(t);
        emit d.comboFType->activated(t);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d.comboFormat[k]->isHidden(), k != t) << k;
        EXPECT_EQ(mine->Flags, flags[t]);
        TwPlugOFormat* other = bound == one ? two : one;
        const int e = entryOf(d.comboFormat[t], other);
        ASSERT_GE(e, 0);
        d.comboFormat[t]->setCurrentIndex(e);
        emit d.comboFormat[t]->activated(e);
        EXPECT_STREQ(mine->Format, other->sign);
    }
}

// Each format box lists the formats of its own saver, and an entry activated in it binds the
// current preset to that entry's format: formats that declare one saver each, so that no two
// boxes hold the same entries.
TEST_F(PresetEditorTest, AnEntryOfEachFormatBoxBindsThatBoxsFormat)
{
    TwPlugOFormat* only[4] = {format("Only VA", VA), format("Only V", V), format("Only A", A),
                              format("Only frames", VF)};
    auto* mine = new TwOutputPreset(QStringLiteral("Mine"));
    mine->setFormat(only[0]);
    mine->addToList();
    TwOutputPreset* sel = mine;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    ASSERT_EQ(d.current, mine);
    for (int t : {1, 2, 3, 0}) {
        SCOPED_TRACE(t);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(entryOf(d.comboFormat[t], only[k]) >= 0, k == t) << k;
        const int e = entryOf(d.comboFormat[t], only[t]);
        ASSERT_GE(e, 0);
        d.comboFormat[t]->setCurrentIndex(e);
        emit d.comboFormat[t]->activated(e);
        EXPECT_STREQ(mine->Format, only[t]->sign);
    }
}

// Each time the editor puts a preset's summary in its view, the view's minimum height becomes
// the line height of its font times the summary's lines, plus 8, for picture-and-sound, sound-only
// and picture-only summaries.
TEST_F(PresetEditorTest, SummaryViewHeightFollowsItsLines)
{
    TwPlugOFormat* every = format("Every saver", VA | V | VF | A);
    auto* mine = new TwOutputPreset(QStringLiteral("Mine"));
    mine->setFormat(every);
    mine->addToList();
    TwOutputPreset* sel = mine;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    ASSERT_EQ(d.current, mine);
    const int line = QFontMetrics(d.summary->font()).lineSpacing();
    for (int t : {0, 2, 1}) {
        SCOPED_TRACE(t);
        d.comboFType->setCurrentIndex(t);
        emit d.comboFType->activated(t);
        const QString shown = d.summary->document()->toPlainText();
        ASSERT_EQ(shown, QTextDocumentFragment::fromHtml(mine->text()).toPlainText());
        const int lines = int(shown.count(QLatin1Char('\n'))) + 1;
        EXPECT_EQ(d.summary->minimumHeight(), line * lines + 8) << shown.toStdString();
    }
}

// The settings button runs the current preset's format dialog, once a click, and nothing without
// a current preset.
TEST_F(PresetEditorTest, SettingsButtonRunsTheFormatDialogOfTheCurrentPreset)
{
    TwPlugOFormat* both = format("Both", VA | V);
    auto* mine = new TwOutputPreset(QStringLiteral("Mine"));
    mine->setFormat(both);
    mine->addToList();
    TwOutputPreset* sel = mine;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    ASSERT_EQ(d.current, mine);
    int runs = 0;
    QString caption;
    XoSetFormatDialogRunner([&](QDialog* x) {
        ++runs;
        caption = x->windowTitle();
        return int(QDialog::Rejected);
    });
    d.buttonOptions->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(caption, both->shortName() + QStringLiteral(" format settings"));
    d.buttonOptions->click();
    EXPECT_EQ(runs, 2);
    d.list->setCurrentItem(nullptr);
    ASSERT_EQ(d.current, nullptr);
    d.fmtparams();
    EXPECT_EQ(runs, 2);
}

// The caller's preset picks the row; the flags word of each format type; a type whose box is
// empty; the bound format chosen again; a preset with a format but no streams; no current row.
TEST_F(PresetEditorTest, ChooserSlotsFlagsAndTheCallersRow)
{
    TwPlugOFormat* all = format("AllSavers", VA | V | VF | A);
    TwPlugOFormat* both = format("Both", VA | V);
    // The global list A, B, C (each added at its head).
    TwOutputPreset* p[3];
    for (int i = 2; i >= 0; --i) {
        p[i] = new TwOutputPreset(QString(QChar('A' + i)));
        p[i]->setFormat(all);
        p[i]->addToList();
    }
    {
        TwOutputPreset* sel = p[1];
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
        ASSERT_EQ(rows(d), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        EXPECT_EQ(d.list->currentRow(), d.list->row(1)) << "the caller's preset is the current row";
        EXPECT_EQ(d.current, p[1]);
    }
    {
        TwOutputPreset outside(QStringLiteral("Outside"));
        TwOutputPreset* sel = &outside;
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
        EXPECT_EQ(d.list->currentRow(), d.list->row(0)) << "a preset outside the list: the first row";
    }

    // The flags word from the type, with the bound format the current entry of each box.
    {
        TwOutputPreset* sel = p[0];
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
        const unsigned flags[4] = {3, 1, 2, 1};
        for (int t : {3, 2, 1, 0, 3}) {
            const int e = entryOf(d.comboFormat[t], all);
            ASSERT_GE(e, 0) << t;
            d.comboFormat[t]->setCurrentIndex(e);
            d.fmtypeselected(t);
            EXPECT_EQ(p[0]->Flags, flags[t]) << "type " << t;
            EXPECT_STREQ(p[0]->Format, all->sign) << "type " << t;
        }
        // The bound format chosen again in its box: back to the format's defaults (both streams).
        d.fmt_v_selected(entryOf(d.comboFormat[1], all));
        EXPECT_EQ(p[0]->Flags, 3u) << "chosen again: the format's own flags";

        // No current row: the chooser's slots do nothing.
        d.list->setCurrentItem(nullptr);
        EXPECT_EQ(d.current, nullptr);
        EXPECT_FALSE(d.buttonCopy->isEnabled());
        d.fmt_va_selected(0);
        d.fmt_v_selected(0);
        d.fmt_a_selected(0);
        d.fmt_sq_selected(0);
        d.fmtypeselected(1);
        d.fmtparams();
        EXPECT_EQ(p[0]->Flags, 3u);
        EXPECT_STREQ(p[0]->Format, all->sign);
        // Nor does Copy, called without its button.
        const int count = d.list->count();
        d.op_copy();
        EXPECT_EQ(d.list->count(), count);
        EXPECT_EQ(d.current, nullptr);
    }

    // A type whose box is empty (the audio box, emptied here: the program's other tests also
    // make formats that write sound): the empty box shows, the flags follow the type, the
    // bound format stays.
    {
        TwOutputPreset caller(QStringLiteral("Mine"));
        caller.setFormat(both);
        TwOutputPreset* sel = &caller;
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, true);
        d.comboFormat[2]->clear();
        d.comboFType->setCurrentIndex(2);
        d.fmtypeselected(2);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(d.comboFormat[t]->isHidden(), t != 2) << t;
        EXPECT_EQ(d.current->Flags, 2u);
        EXPECT_STREQ(d.current->Format, both->sign);
        d.buttonCancel->click();
    }

    // A format but no stream flags: the first type with a format, bound to that box's current entry.
    {
        QComboBox b[4];
        QComboBox* const boxes[4] = {&b[0], &b[1], &b[2], &b[3]};
        XoFillFormatBoxes(boxes);
        TwPlugOFormat* first = XoFormatAt(boxes[0], 0);
        ASSERT_NE(first, nullptr);
        TwOutputPreset caller(QStringLiteral("Mine"));
        caller.setFormat(first == all ? both : all);
        caller.Flags = 0;
        TwOutputPreset* sel = &caller;
        g_asked.clear();
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, true);
        EXPECT_TRUE(g_asked.empty()) << "the format is there: no message";
        EXPECT_EQ(d.comboFType->currentIndex(), 0);
        EXPECT_STREQ(d.current->Format, first->sign) << "the old format is dropped";
        EXPECT_EQ(d.current->Flags, 3u);
        d.buttonCancel->click();
    }
}

// A row whose preset names no format, reached from a row of another type: the type box goes to the
// first type with a format, type 0 included.
TEST_F(PresetEditorTest, ARowWithoutFormatShowsTheFirstSuitableType)
{
    format("Both", VA | V);
    TwPlugOFormat* sound = format("Sound only", A);
    (new TwOutputPreset(QStringLiteral("Plain")))->addToList();
    auto* audio = new TwOutputPreset(QStringLiteral("Audio"));
    audio->setFormat(sound);
    audio->addToList();
    TwOutputPreset* sel = audio;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    ASSERT_EQ(rows(d), (std::vector<QString>{QStringLiteral("Audio"), QStringLiteral("Plain")}));
    EXPECT_EQ(d.comboFType->currentIndex(), 2);
    d.list->setCurrentItem(d.list->row(1));
    EXPECT_EQ(d.current->Name, QStringLiteral("Plain"));
    EXPECT_EQ(d.comboFType->currentIndex(), 0);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(d.comboFormat[t]->isHidden(), t != 0) << t;
    EXPECT_EQ(d.current->Flags, 3u);
    EXPECT_TRUE(g_asked.empty());
}

// A row whose format is the first entry of its box takes that entry, whichever entry the row
// before left current there.
TEST_F(PresetEditorTest, ARowsFormatAtTheFirstEntryOfItsBoxBecomesCurrent)
{
    format("Entry one", V);
    format("Entry two", V);
    QComboBox b[4];
    QComboBox* const boxes[4] = {&b[0], &b[1], &b[2], &b[3]};
    XoFillFormatBoxes(boxes);
    ASSERT_GE(boxes[1]->count(), 2);
    TwPlugOFormat* first = XoFormatAt(boxes[1], 0);
    TwPlugOFormat* second = XoFormatAt(boxes[1], 1);
    auto* atSecond = new TwOutputPreset(QStringLiteral("Second"));
    atSecond->setFormat(second);
    atSecond->Flags = 1;
    atSecond->addToList();
    auto* atFirst = new TwOutputPreset(QStringLiteral("First"));
    atFirst->setFormat(first);
    atFirst->Flags = 1;
    atFirst->addToList();
    TwOutputPreset* sel = atSecond;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    ASSERT_EQ(rows(d), (std::vector<QString>{QStringLiteral("First"), QStringLiteral("Second")}));
    ASSERT_EQ(d.comboFType->currentIndex(), 1);
    ASSERT_EQ(d.comboFormat[1]->currentIndex(), 1);
    d.list->setCurrentItem(d.list->row(0));
    EXPECT_EQ(d.current, atFirst);
    EXPECT_EQ(d.comboFType->currentIndex(), 1);
    EXPECT_EQ(d.comboFormat[1]->currentIndex(), 0);
    EXPECT_STREQ(atFirst->Format, first->sign);
    EXPECT_EQ(atFirst->Flags, 1u);
}

// Choosing a format type sets the stream flags, and the current row shows the tile of those flags
// at once; for a bound format in the type's box the flags stay the type's.
TEST_F(PresetEditorTest, ChoosingATypeRedrawsTheCurrentRowsTile)
{
    TwPlugOFormat* all = format("AllSavers", VA | V | VF | A);
    auto* p = new TwOutputPreset(QStringLiteral("Tiles"));
    p->setFormat(all);
    p->addToList();
    TwOutputPreset* sel = p;
    TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &sel, false);
    TwOPresetListItem* row = d.list->currentRow();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->pixmap().toImage(), QPixmap(XpmVideoAudio).toImage());
    const struct {
        int type;
        unsigned flags;
        const char* const* tile;
    } cases[] = {{2, 2, XpmAudio}, {1, 1, XpmVideo}, {0, 3, XpmVideoAudio}, {3, 1, XpmVideo}, {2, 2, XpmAudio}};
    for (const auto& c : cases) {
        const int e = entryOf(d.comboFormat[c.type], all);
        ASSERT_GE(e, 0) << c.type;
        d.comboFormat[c.type]->setCurrentIndex(e);
        d.fmtypeselected(c.type);
        EXPECT_EQ(p->Flags, c.flags) << "type " << c.type;
        EXPECT_EQ(row->pixmap().toImage(), QPixmap(c.tile).toImage()) << "type " << c.type;
    }
}

TEST_F(PresetEditorTest, RowsTilesHeightAndRename)
{
    TwOPresetList list(nullptr);
    EXPECT_EQ(list.objectName(), QStringLiteral("TwOPresetList"));
    // One column of rows of one height, one row selected at a time.
    EXPECT_EQ(list.viewMode(), QListView::ListMode);
    EXPECT_EQ(list.flow(), QListView::TopToBottom);
    EXPECT_FALSE(list.isWrapping());
    EXPECT_TRUE(list.uniformItemSizes());
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    TwOutputPreset p[4];
    const unsigned flags[4] = {3, 1, 2, 0};
    const char* const* tiles[4] = {XpmVideoAudio, XpmVideo, XpmAudio, nullptr};
    for (int i = 0; i < 4; ++i) {
        p[i].Name = QStringLiteral("P%1").arg(i);
        p[i].Flags = flags[i];
        auto* r = new TwOPresetListItem(&list, &p[i]);
        EXPECT_EQ(r->sizeHint().height(), 18);
        if (tiles[i])
            EXPECT_EQ(r->pixmap().toImage(), QPixmap(tiles[i]).toImage()) << i;
        else
            EXPECT_TRUE(r->pixmap().isNull());
    }
    // The tiles: light cyan ground, navy letters, grey edge.
    const QImage va = QPixmap(XpmVideoAudio).toImage();
    EXPECT_EQ(va.pixel(8, 3) & 0xFFFFFF, 0xCCFFFFu);
    EXPECT_EQ(va.pixel(1, 8) & 0xFFFFFF, 0x808080u);
    bool navy = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) navy |= (va.pixel(x, y) & 0xFFFFFF) == 0x000080u;
    EXPECT_TRUE(navy);

    list.show();
    // Each tile is drawn whole and unscaled, centred in its 18-pixel row: its grey top and bottom
    // edges, 12 pixels long, lie on the row's lines 2 and 15.
    {
        const QImage shot = list.viewport()->grab().toImage();
        for (int i = 0; i < 3; ++i) {
            const QRect rr = list.visualItemRect(list.row(i));
            std::vector<int> edges;
            for (int y = rr.top(); y <= rr.bottom() && y < shot.height(); ++y) {
                int run = 0, best = 0;
                for (int x = std::max(0, rr.left()); x <= rr.right() && x < shot.width(); ++x) {
                    run = (shot.pixel(x, y) & 0xFFFFFF) == 0x808080u ? run + 1 : 0;
                    best = std::max(best, run);
                }
                if (best >= 12) edges.push_back(y - rr.top());
            }
            EXPECT_EQ(edges, (std::vector<int>{2, 15})) << i;
        }
    }
    struct Case {
        const char* what;
        std::function<void(XoRenameBox*)> act;
        QString name;
    } cases[] = {
        {"Return",
         [](XoRenameBox* b) {
             QTest::keyClicks(b, QStringLiteral("x"));
             QTest::keyClick(b, Qt::Key_Return);
         },
         QStringLiteral("P0x")},
        {"empty",
         [](XoRenameBox* b) {
             b->clear();
             QTest::keyClick(b, Qt::Key_Return);
         },
         QString()},
        {"Escape",
         [](XoRenameBox* b) {
             QTest::keyClicks(b, QStringLiteral("y"));
             QTest::keyClick(b, Qt::Key_Escape);
         },
         QString()},
    };
    for (const Case& c : cases) {
        list.row(0)->startRename();
        ASSERT_TRUE(list.renameBox->isVisible()) << c.what;
        const QRect row = list.visualItemRect(list.row(0));
        EXPECT_EQ(list.renameBox->size(), row.size() + QSize(2, 2)) << c.what;
        EXPECT_EQ(list.renameBox->pos(), list.viewport()->mapTo(&list, row.topLeft())) << c.what;
        EXPECT_EQ(list.focusWidget(), list.renameBox) << c.what;
        c.act(list.renameBox);
        EXPECT_FALSE(list.renameBox->isVisible()) << c.what;
        EXPECT_EQ(list.focusWidget(), &list) << c.what << ": the focus goes back to the list";
        EXPECT_EQ(list.row(0)->text(), c.name) << c.what;
        EXPECT_EQ(p[0].Name, c.name) << c.what;
    }
    // A name changed by other means leaves the row's text.
    p[1].Name = QStringLiteral("Other");
    EXPECT_EQ(list.row(1)->text(), QStringLiteral("P1"));
}

// ---- external displays ----

struct Display {
    int inits = 0, activates = 0;
    int ready = 1, accept = 1;
    // Each callback call: its name and the settings block and form its call carried.
    struct Call {
        std::string what;
        const void* block;
        const DForm* form;
    };
    std::vector<Call> calls;
};
std::map<std::string, Display> displays;

Display& of(t_XoHostInfo* hi, const char* sign, const char* what)
{
    Display& d = displays[sign];
    const VaVavureComBlock* kcb = TwHostInfoBlock(hi);
    d.calls.push_back({what, kcb ? kcb->dataBlock : nullptr, kcb ? kcb->form : nullptr});
    return d;
}

template <const char* Sign>
int initFn(t_XoHostInfo* hi)
{
    return ++of(hi, Sign, "init").inits;
}
template <const char* Sign>
int readyFn(t_XoHostInfo* hi)
{
    return of(hi, Sign, "ready").ready;
}
template <const char* Sign>
int activateFn(t_XoHostInfo* hi, int on)
{
    Display& d = of(hi, Sign, on ? "on" : "off");
    ++d.activates;
    return d.accept;
}

constexpr char kOld[] = "EXDOLD";
constexpr char kNew[] = "EXDNEW";

struct ExtDisplayTest : PresetEditorTest {
    TwPlugExtDisp* older = nullptr;
    TwPlugExtDisp* newer = nullptr;
    void SetUp() override
    {
        PresetEditorTest::SetUp();
        static TwPlugExtDisp* a = make<kOld>("Monitors/Older display");
        static TwPlugExtDisp* b = make<kNew>("Newer display");
        older = a;
        newer = b;
        displays.clear();
        for (TwPlugExtDisp* d : {older, newer}) {
            d->active = false;
            d->ready = false;
        }
        TwExtDisplayDlg::DisplaysAreInitialized = false;
        InifDelete(MAINcfg, "ExternalDisplays", nullptr);
    }
    template <const char* Sign>
    static TwPlugExtDisp* make(const char* name)
    {
        auto* d = new TwPlugExtDisp(QString::fromLatin1(name), Sign, 2, nullptr);
        d->InitFunction = reinterpret_cast<void*>(&initFn<Sign>);
        d->Isready = reinterpret_cast<void*>(&readyFn<Sign>);
        d->Activate = reinterpret_cast<void*>(&activateFn<Sign>);
        return d;
    }
    // The newer display's settings form and block, made once for the tests that use them.
    void giveNewerAForm()
    {
        if (newer->df) return;
        newer->df = new DForm;
        newer->df->fieldAdd(DF_LONG, "Port", 3);
        newer->df->fieldAdd(DF_WORD, "Mode", 2);
        newer->df->fieldAdd(DF_CHAR, "Flags", 5);
        newer->data = newer->df->dataCreate();
    }
    XoExtDisplayListItem* item(TwExtDisplayDlg& d, TwPlugExtDisp* x)
    {
        for (int i = 0; i < d.list->topLevelItemCount(); ++i) {
            auto* it = static_cast<XoExtDisplayListItem*>(d.list->topLevelItem(i));
            if (it->display == x) return it;
        }
        return nullptr;
    }
};

TEST_F(ExtDisplayTest, ListReadyAndActivate)
{
    displays[kOld].ready = 0;
    displays[kNew].accept = 0;
    TwExtDisplayDlg d(nullptr, QStringLiteral("External Display modules"));
    // The newest registered first, selected; the older one by its last name part, not ready.
    auto* first = static_cast<XoExtDisplayListItem*>(d.list->topLevelItem(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->display, TwPlugExtDisp::llist);
    EXPECT_EQ(d.currentItem, first);
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(d.list->selectedItems().size(), 1);
    XoExtDisplayListItem* old = item(d, older);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->text(0), QStringLiteral("Older display (not ready)"));
    old->setCheckState(0, Qt::Checked);
    EXPECT_EQ(old->checkState(0), Qt::Unchecked) << "not ready: set back";
    EXPECT_EQ(old->text(0), QStringLiteral("Older display (not ready)"));
    XoExtDisplayListItem* nw = item(d, newer);
    nw->setCheckState(0, Qt::Checked);
    EXPECT_EQ(nw->checkState(0), Qt::Unchecked) << "refused Activate unticks";
    EXPECT_FALSE(newer->active.load());
    displays[kNew].accept = 1;
    nw->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(newer->active.load());
    // A second dialog runs no InitFunction again and shows the display on.
    const int inits = displays[kNew].inits;
    TwExtDisplayDlg again(nullptr, QString());
    EXPECT_EQ(displays[kNew].inits, inits);
    EXPECT_EQ(item(again, newer)->checkState(0), Qt::Checked);
    // Unticking switches it off; a refused switch-off keeps it on and ticks the box again.
    nw->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(displays[kNew].calls.back().what, "off");
    EXPECT_FALSE(newer->active.load());
    nw->setCheckState(0, Qt::Checked);
    EXPECT_EQ(displays[kNew].calls.back().what, "on");
    displays[kNew].accept = 0;
    nw->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(displays[kNew].calls.back().what, "off");
    EXPECT_TRUE(newer->active.load());
    EXPECT_EQ(nw->checkState(0), Qt::Checked);
}

// A ready display's row reads its name after the last "/" (the whole name without one).
TEST_F(ExtDisplayTest, AReadyRowShowsTheNameAfterItsLastSlash)
{
    TwExtDisplayDlg d(nullptr, QStringLiteral("External Display modules"));
    ASSERT_TRUE(item(d, older) && item(d, newer));
    EXPECT_EQ(item(d, older)->text(0).toStdString(), "Older display");
    EXPECT_EQ(item(d, newer)->text(0).toStdString(), "Newer display");
}

TEST_F(ExtDisplayTest, StateKeptAcrossARestartDroppedAfterAVersionChange)
{
    TwExtDisplayDlg::InitExtDisplays();
    // Every display's InitFunction runs once per run: a second call does nothing.
    EXPECT_EQ(displays[kNew].inits, 1);
    EXPECT_EQ(displays[kOld].inits, 1);
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_EQ(displays[kNew].inits, 1);
    newer->active = true;
    older->active = true;
    TwExtDisplayDlg::DeinitExtDisplays();
    EXPECT_FALSE(newer->active.load()) << "switched off at exit";
    // A restart: both on again, each initialised again.
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_TRUE(newer->active.load());
    EXPECT_TRUE(older->active.load());
    EXPECT_EQ(displays[kNew].inits, 2);
    TwExtDisplayDlg::DeinitExtDisplays();
    // Another version of the older display: its stored state is ignored, its InitFunction runs.
    older->version = 3;
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_TRUE(newer->active.load());
    EXPECT_FALSE(older->active.load());
    EXPECT_EQ(displays[kOld].inits, 3);
    older->version = 2;
    TwExtDisplayDlg::DeinitExtDisplays();
}

// Only a display stored as active, under its own version, and ready is switched on at the next
// start; at exit only the active ones are switched off.
TEST_F(ExtDisplayTest, OnlyStoredActiveReadySameVersionDisplaysStartOn)
{
    TwExtDisplayDlg::InitExtDisplays();
    newer->active = true;
    older->active = false;
    displays.clear();
    TwExtDisplayDlg::DeinitExtDisplays();
    EXPECT_EQ(displays[kNew].activates, 1);
    EXPECT_EQ(displays[kOld].activates, 0) << "an inactive display is not switched off";
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_TRUE(newer->active.load());
    EXPECT_FALSE(older->active.load()) << "stored as inactive";
    newer->active = true;
    older->active = true;
    TwExtDisplayDlg::DeinitExtDisplays();

    // Stored active, but not ready at the start.
    displays[kOld].ready = 0;
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_FALSE(older->active.load()) << "not ready";
    EXPECT_TRUE(newer->active.load());
    older->active = true; // as if it had been on: stored active again
    TwExtDisplayDlg::DeinitExtDisplays();
    displays[kOld].ready = 1;

    // A stored version above the display's own is another version too.
    older->version = 1;
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_FALSE(older->active.load()) << "stored under version 2, now 1";
    older->version = 2;
    TwExtDisplayDlg::DeinitExtDisplays();
}

// Every call into a display carries the display's settings block and data form: its start, the
// readiness asked when it is switched on and when the dialog lists it, and its switching off.
TEST_F(ExtDisplayTest, EveryCallbackCallCarriesTheDisplaysBlockAndForm)
{
    giveNewerAForm();
    TwExtDisplayDlg::InitExtDisplays();
    newer->active = true;
    TwExtDisplayDlg::DeinitExtDisplays(); // stored as active
    displays.clear();
    TwExtDisplayDlg::InitExtDisplays();
    ASSERT_TRUE(newer->active.load());
    { TwExtDisplayDlg d(nullptr, QString()); }
    TwExtDisplayDlg::DeinitExtDisplays();
    const std::vector<Display::Call>& calls = displays[kNew].calls;
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.what);
    EXPECT_EQ(names, (std::vector<std::string>{"init", "ready", "on", "ready", "off"}));
    for (const auto& c : calls) {
        EXPECT_EQ(c.block, newer->data) << c.what;
        EXPECT_EQ(c.form, newer->df) << c.what;
    }
}

// A display's settings block is stored at exit and read back at the next start, under its own
// version only; a display with a form but no block yet, or a block without a form, stores nothing.
TEST_F(ExtDisplayTest, SettingsBlockKeptAcrossARestart)
{
    DForm form;
    form.fieldAdd(DF_LONG, "Port", 1);
    form.fieldAdd(DF_LONG, "Mode", 1);
    void* block = form.dataCreate();
    // The displays live through the whole program: their own forms come back at the end.
    DForm* const olderForm = older->df;
    DForm* const newerForm = newer->df;
    void* const olderData = older->data;
    void* const newerData = newer->data;
    older->df = &form;
    older->data = block;
    newer->df = &form; // a form, but no block
    newer->data = nullptr;
    TwExtDisplayDlg::InitExtDisplays();
    form.dataIntSet(block, 0, 0, 1234);
    form.dataIntSet(block, 1, 0, -5);
    TwExtDisplayDlg::DeinitExtDisplays();
    int stored = -1;
    EXPECT_LE(InifGet(MAINcfg, "ExternalDisplays/EXDNEW/Data", "Port", INIF_INT, &stored, 4), 0) << "no block";
    EXPECT_EQ(InifGet(MAINcfg, "ExternalDisplays/EXDOLD/Data", "Port", INIF_INT, &stored, 4), 4);
    EXPECT_EQ(stored, 1234);
    form.dataIntSet(block, 0, 0, 0);
    form.dataIntSet(block, 1, 0, 0);
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_EQ(form.dataIntGet(block, 0, 0), 1234);
    EXPECT_EQ(form.dataIntGet(block, 1, 0), -5);
    TwExtDisplayDlg::DeinitExtDisplays();
    // Under another version the stored block is not read.
    form.dataIntSet(block, 0, 0, 99);
    older->version = 3;
    TwExtDisplayDlg::InitExtDisplays();
    EXPECT_EQ(form.dataIntGet(block, 0, 0), 99);
    older->version = 2;
    TwExtDisplayDlg::DeinitExtDisplays();
    older->df = olderForm;
    older->data = olderData;
    newer->df = newerForm;
    newer->data = newerData;
    form.dataDelete(block);
}

TEST_F(ExtDisplayTest, SettingsCancelRestoresTheBlock)
{
    giveNewerAForm();
    const unsigned size = newer->df->dataSize();
    ASSERT_GT(size, 0u);
    for (int i = 0; i < 3; ++i) newer->df->dataIntSet(newer->data, 0, i, 4 + i);
    newer->df->dataIntSet(newer->data, 1, 1, 7);
    newer->df->dataIntSet(newer->data, 2, 4, 1);
    const QByteArray before(static_cast<const char*>(newer->data), int(size));
    TwExtDisplayDlg d(nullptr, QString());
    EXPECT_TRUE(d.settingsButton->isEnabled());
    int answer = 0;
    XoSetFormatDialogRunner([&](QDialog*) {
        // The settings dialog writes every byte of the block.
        std::memset(newer->data, 0xA5, size);
        return answer;
    });
    d.settingsButton->click();
    EXPECT_EQ(QByteArray(static_cast<const char*>(newer->data), int(size)), before) << "Cancel: byte for byte";
    answer = 1;
    d.settingsButton->click();
    EXPECT_EQ(QByteArray(static_cast<const char*>(newer->data), int(size)), QByteArray(int(size), char(0xA5))) << "OK";
    EXPECT_EQ(item(d, newer)->text(0).toStdString(), "Newer display");
}

// OK in a display's settings asks the display again whether it is ready and names its row by
// the answer; Cancel asks nothing. A double click on a row opens the same settings.
TEST_F(ExtDisplayTest, SettingsOkAsksReadinessAgainAndRenamesTheRow)
{
    giveNewerAForm();
    displays[kNew].ready = 0;
    TwExtDisplayDlg d(nullptr, QString());
    XoExtDisplayListItem* row = item(d, newer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), QStringLiteral("Newer display (not ready)"));
    int answer = 1, runs = 0;
    XoSetFormatDialogRunner([&](QDialog*) {
        ++runs;
        return answer;
    });
    d.list->setCurrentItem(row);
    displays[kNew].ready = 1;
    answer = 0;
    d.settingsButton->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(row->text(0), QStringLiteral("Newer display (not ready)")) << "Cancel asks nothing";
    EXPECT_FALSE(newer->ready);
    answer = 1;
    const int activates = displays[kNew].activates;
    d.settingsButton->click();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(newer->ready);
    EXPECT_EQ(row->text(0), QStringLiteral("Newer display"));
    EXPECT_EQ(displays[kNew].activates, activates) << "the row's new text switches nothing";
    EXPECT_EQ(d.list->columnCount(), 1);
    // Ready now: ticking the row switches the display on.
    row->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(newer->active.load());
    row->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(newer->active.load());
    // Not ready after the next OK, opened by a double click on the row.
    displays[kNew].ready = 0;
    emit d.list->itemDoubleClicked(row, 0);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(newer->ready);
    EXPECT_EQ(row->text(0), QStringLiteral("Newer display (not ready)"));
    XoSetFormatDialogRunner(nullptr);
}

// The settings button follows the current row: on for a display whose form has fields, off for
// one without a form or fields and when no row is current. Close ends the dialog with 1.
TEST_F(ExtDisplayTest, SettingsButtonFollowsTheCurrentRowAndCloseEndsWithOne)
{
    giveNewerAForm();
    ASSERT_GT(newer->df->fieldsNumber(), 0);
    ASSERT_EQ(newer->df->inputsNumber(), 0) << "settings, no picture inputs";
    DForm* olderForm = older->df;
    older->df = nullptr;
    TwExtDisplayDlg d(nullptr, QString());
    XoExtDisplayListItem* nw = item(d, newer);
    XoExtDisplayListItem* old = item(d, older);
    ASSERT_TRUE(nw && old);
    d.list->setCurrentItem(old);
    EXPECT_EQ(d.currentItem, old);
    EXPECT_FALSE(d.settingsButton->isEnabled()) << "no form";
    d.list->setCurrentItem(nw);
    EXPECT_EQ(d.currentItem, nw);
    EXPECT_TRUE(d.settingsButton->isEnabled());
    // A form without fields offers nothing to set.
    DForm bare;
    older->df = &bare;
    d.list->setCurrentItem(old);
    EXPECT_FALSE(d.settingsButton->isEnabled()) << "a form without fields";
    emit d.list->itemClicked(nw, 0);
    EXPECT_EQ(d.currentItem, old) << "a click on a row keeps the current row";
    d.list->setCurrentItem(nw);
    EXPECT_TRUE(d.settingsButton->isEnabled());
    emit d.list->itemClicked(nullptr, 0); // a click beside the rows
    EXPECT_EQ(d.currentItem, nullptr);
    EXPECT_FALSE(d.settingsButton->isEnabled());
    int runs = 0;
    XoSetFormatDialogRunner([&](QDialog*) {
        ++runs;
        return 0;
    });
    d.settingsButton->setEnabled(true);
    d.settingsButton->click(); // nothing current: nothing to set
    EXPECT_EQ(runs, 0);
    d.list->setCurrentItem(old);
    d.list->setCurrentItem(nullptr);
    EXPECT_EQ(d.currentItem, nullptr);
    EXPECT_FALSE(d.settingsButton->isEnabled());
    older->df = olderForm;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.closeButton->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 1);
}

// The dialog as it opens: 320 by 240, modal, named; margin and spacing 8 round the list and the
// button row; the row holds Close (the default button), 8 pixels and Settings, centred; the list
// has one column and no header.
TEST_F(ExtDisplayTest, SizeLayoutAndButtonRow)
{
    TwExtDisplayDlg d(nullptr, QStringLiteral("External Display modules"));
    EXPECT_EQ(d.size(), QSize(320, 240));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.objectName(), QStringLiteral("TwExtDisplayDlg"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("External Display modules"));
    const QPixmap icon(XpmExdChoose);
    ASSERT_FALSE(icon.isNull());
    ASSERT_EQ(d.windowIcon().availableSizes(), QList<QSize>{icon.size()});
    EXPECT_EQ(d.windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              icon.toImage().convertToFormat(QImage::Format_ARGB32));
    ASSERT_TRUE(d.mainLayout);
    EXPECT_EQ(d.mainLayout->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(d.mainLayout->spacing(), 8);
    EXPECT_EQ(d.list->objectName(), QStringLiteral("ExtDList"));
    EXPECT_EQ(d.list->columnCount(), 1);
    EXPECT_TRUE(d.list->header()->isHidden());
    EXPECT_FALSE(d.list->rootIsDecorated());
    EXPECT_EQ(d.list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(d.closeButton->isDefault());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.mainLayout->activate();
    const QRect l = d.list->geometry(), c = d.closeButton->geometry(), s = d.settingsButton->geometry();
    EXPECT_EQ(l.topLeft(), QPoint(8, 8));
    EXPECT_EQ(d.width() - 1 - l.right(), 8);
    EXPECT_EQ(c.top() - l.bottom() - 1, 8);
    EXPECT_EQ(d.height() - 1 - c.bottom(), 8);
    EXPECT_EQ(s.top(), c.top());
    const int sp = d.buttonRow->spacing() > 0 ? d.buttonRow->spacing() : 0;
    EXPECT_EQ(s.left() - c.right() - 1, 8 + sp);
    EXPECT_LE(std::abs((c.left() - 8) - (d.width() - 8 - 1 - s.right())), 1) << "centred";
}

} // namespace
