// The format panel in both modes, the timeline settings dialog and the project presets; the
// panel's pixel aspects after every standard format judged by a Python table of the formats,
// the stored presets read back by the Python configuration reader.
#include <gtest/gtest.h>
#include <cstdlib>
#include <QVBoxLayout>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "twoutputpreset.h"
#include "twtimelinesettings.h"
#include "xoconfig.h"
#include "xonumber.h"
#include "xoprojectpresets.h"
#include "xoprompter.h"
#include "xostylebuttons.h"
#include "xovasettings.h"

namespace {

// Stands in for the message boxes while it lives: a prompt is recorded and answered with 0, so a
// test runs on without anyone to click. The installed function refers to this object, so the
// destructor must put the previous prompter back before the object is gone.
struct Prompts {
    std::vector<XoPrompt> seen;
    XoPrompter old;
    Prompts()
    {
        old = XoSetPrompter([this](const XoPrompt& q) {
            seen.push_back(q);
            return 0;
        });
    }
    ~Prompts() { XoSetPrompter(old); }
    QString last() const { return seen.empty() ? QString() : seen.back().text; }
};

// Gives the command's standard output; status receives what pclose returns, 0 for a normal exit
// with code 0. If the command cannot be started, status keeps its value, which is why callers set
// it to -1 first.
std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    *status = pclose(p);
    return out;
}

// The preset's stored form, for a byte-for-byte comparison.
std::string bytesOf(const TwOutputPreset& p)
{
    // The file position after save() marks the end of what was written, so ftell gives the length
    // to read back. A short read returns an empty text.
    FILE* f = std::tmpfile();
    if (!f) return {};
    p.save(f);
    std::string b(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    if (!b.empty() && std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
    return b;
}

// The menu entry of a row of the standard formats.
QAction* entryOf(XoVASettings& s, int row)
{
    // An action without data reads as row 0, so submenus and separators are ruled out before a
    // top-level match counts. Entries inside submenus are searched one level deep. Null when the
    // row has no entry.
    for (QAction* top : s.presetMenu->actions()) {
        if (top->data().toInt() == row && !top->menu() && !top->isSeparator()) return top;
        if (QMenu* sub = top->menu())
            for (QAction* a : sub->actions())
                if (a->data().toInt() == row) return a;
    }
    return nullptr;
}

double aspect(const XoVASettings& s) { return s.numberAspect->value; }

// A locked aspect field shows in four ways together. isHidden() is asked instead of isVisible()
// because it reports an explicit hide() even while the panel has not been shown.
bool aspectReadOnly(const XoVASettings& s)
{
    return s.numberAspect->lineEdit->isReadOnly() && s.numberAspect->upButton->isHidden() &&
           s.numberAspect->downButton->isHidden() && s.numberAspect->focusPolicy() == Qt::NoFocus;
}

TEST(FormatPanel, MenuOfStandardFormats)
{
    // The second argument picks the mode: 0 for timeline, 1 for export.
    XoVASettings s(nullptr, 0);
    QStringList top;
    for (QAction* a : s.presetMenu->actions()) top << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The top level holds five group names, a separator and eight plain entries; formats inside
    // the groups are reached through entryOf.
    EXPECT_EQ(top, (QStringList{"NTSC", "PAL", "HDTV", "Cinema", "Web", "-", "120 x 90, Small", "320 x 240, Medium",
                                "400 x 300, Medium 2", "512 x 384", "512 x 288, widescreen", "640 x 480",
                                "640 x 360, widescreen", "800 x 600"}));
    ASSERT_TRUE(entryOf(s, 27));
    EXPECT_EQ(entryOf(s, 27)->text(), QStringLiteral("1828 x 1332, film scan half"));
    EXPECT_EQ(s.buttonSelectPreset->text(), QStringLiteral("Custom Settings"));
    EXPECT_EQ(s.buttonSelectPreset->focusPolicy(), Qt::NoFocus);
    // The starting values.
    EXPECT_EQ(s.numberWidth->value, 720);
    EXPECT_EQ(s.numberHeight->value, 576);
    EXPECT_EQ(s.comboTimebase->currentText(), QStringLiteral("5"));
    EXPECT_EQ(s.comboImAspect->currentText(), QStringLiteral("Don't care"));
    EXPECT_EQ(s.comboRate->currentText(), QStringLiteral("44100 Hz"));
    EXPECT_EQ(s.comboChannels->currentText(), QStringLiteral("2"));
    EXPECT_EQ(s.comboBits->currentText(), QStringLiteral("16"));
    EXPECT_EQ(s.comboTLAlign->currentText(), QStringLiteral("Frames"));
    // Each mode lacks the other's fields: the members stay null, so code that serves both modes
    // must test them first.
    EXPECT_FALSE(s.numberSteps);
    XoVASettings e(nullptr, 1);
    EXPECT_FALSE(e.comboTLAlign);
    ASSERT_TRUE(e.numberSteps && e.numberDigits);
    EXPECT_EQ(e.numberSteps->value, 1);
}

// The lists' least widths, in both modes (the time alignment only in timeline mode).
// An image aspect is recognised within 0.00001 of a listed value, tried in the list's order;
// anything else is "Don't care" (0). The computing ratios of 14:9 and 2.21:1 are recognised too.
TEST(FormatPanel, ImageAspectsRecognisedWithinTheirTolerance)
{
    // Image aspects are kept as height over width: 4:3 is 0.75 and 16:9 is 0.5625. The list index
    // starts at 1 because entry 0 means "Don't care".
    const double listed[] = {0.75, 0.8, 0.64285714, 0.5625, 0.5, 0.45248868};
    for (int i = 1; i <= 6; ++i) {
        const double k = listed[i - 1];
        EXPECT_EQ(XoImAspectIndex(k), i) << k;
        // The offsets stand just inside and just outside the tolerance: 0.7500099 is still 4:3,
        // 0.7500101 is no listed ratio.
        EXPECT_EQ(XoImAspectIndex(k + 0.0000099), i) << k;
        EXPECT_EQ(XoImAspectIndex(k - 0.0000099), i) << k;
        EXPECT_EQ(XoImAspectIndex(k + 0.0000101), 0) << k;
        EXPECT_EQ(XoImAspectIndex(k - 0.0000101), 0) << k;
        EXPECT_EQ(XoImAspectIndex(XoImAspectRatios[i]), i) << k;
    }
    // Zero, a negated ratio and values between the listed ones, such as 0.47 between 2.21:1 and
    // 2:1.
    for (double other : {0.0, -0.75, 0.7, 1.0, 0.6, 0.47})
        EXPECT_EQ(XoImAspectIndex(other), 0) << other;
}

TEST(FormatPanel, ListsKeepTheirLeastWidths)
{
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        XoVASettings s(nullptr, mode);
        const struct {
            const char* name;
            int width;
        } lists[] = {{"comboImAspect", 48}, {"comboRate", 64}, {"comboChannels", 32}, {"comboBits", 48},
                     {"comboTLAlign", 48}};
        for (const auto& l : lists) {
            auto* c = s.findChild<QComboBox*>(QString::fromLatin1(l.name));
            // In export mode the time alignment must not exist at all, even hidden.
            if (mode != 0 && QByteArray(l.name) == "comboTLAlign") {
                EXPECT_EQ(c, nullptr);
                continue;
            }
            ASSERT_TRUE(c) << l.name;
            EXPECT_EQ(c->minimumWidth(), l.width) << l.name;
            EXPECT_FALSE(c->isEditable()) << l.name;
        }
        // Checked apart from the others because the frame rate list accepts typed text, so the
        // isEditable test above would not hold for it.
        EXPECT_EQ(s.comboTimebase->minimumWidth(), 64);
    }
}

// The lists offer their entries in this order. A frame rate typed into its list and confirmed
// with Enter is shown in the field but does not become an entry of the list.
TEST(FormatPanel, ListEntriesAndATypedFrameRate)
{
    XoVASettings s(nullptr, 0);
    const auto entries = [](const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    };
    const QStringList rates{"5", "12.5", "15", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
    const struct {
        QComboBox* list;
        QStringList entries;
    } lists[] = {{s.comboTimebase, rates},
                 {s.comboImAspect, {"Don't care", "4:3", "5:4", "14:9", "16:9", "2:1", "2.21:1"}},
                 {s.comboTLAlign, {"Frames", "1/2 Frames (Fields)"}},
                 {s.comboRate, {"8000 Hz", "11025 Hz", "22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz"}},
                 {s.comboChannels, {"1", "2", "3", "4", "5", "6"}},
                 {s.comboBits, {"8", "16"}}};
    for (const auto& l : lists) {
        ASSERT_TRUE(l.list);
        EXPECT_EQ(entries(l.list), l.entries) << l.list->objectName().toStdString();
    }
    // Eleven rates against room for 15: the open list shows them without scrolling.
    EXPECT_EQ(s.comboTimebase->maxVisibleItems(), 15);
    QLineEdit* field = s.comboTimebase->lineEdit();
    ASSERT_TRUE(field);
    s.show();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("48"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(s.comboTimebase->currentText(), QStringLiteral("48"));
    // An editable QComboBox adds a confirmed text to its list by default, so this fails if the
    // insert policy is left alone.
    EXPECT_EQ(entries(s.comboTimebase), rates);
}

TEST(FormatPanel, ChoosingFormatsAndAspects)
{
    XoVASettings s(nullptr, 0);
    s.buttonFields->SetFieldstyle(XO_FIELD_LOWER);
    entryOf(s, 15)->trigger(); // PAL, "720 x 576, DV"
    EXPECT_EQ(s.numberWidth->value, 720);
    EXPECT_EQ(s.numberHeight->value, 576);
    EXPECT_EQ(s.comboTimebase->currentText(), QStringLiteral("25"));
    EXPECT_EQ(s.comboImAspect->currentText(), QStringLiteral("4:3"));
    EXPECT_NEAR(aspect(s), 1.0667, 5e-5);
    // Under a ratio the pixel aspect is height / (width x image aspect): 576 / (720 x 0.75) = 576
    // / 540, about 1.0667.
    EXPECT_DOUBLE_EQ(aspect(s), 576.0 / (720 * 0.75));
    EXPECT_TRUE(aspectReadOnly(s));
    EXPECT_EQ(s.comboRate->currentText(), QStringLiteral("48000 Hz"));
    EXPECT_EQ(s.buttonFields->fieldstyle(), XO_FIELD_LOWER);

    entryOf(s, 21)->trigger(); // HDTV, "948 x 576": the image aspect recomputes the table's 0.9258
    // 576 / (948 x 0.5625) = 576 / 533.25, about 1.0802.
    EXPECT_NEAR(aspect(s), 1.0802, 5e-5);
    EXPECT_EQ(s.comboImAspect->currentText(), QStringLiteral("16:9"));

    // 16:9 at 1024 x 576 typed: 1.0; "Don't care" then frees the field with the value kept.
    s.show();
    s.activateWindow();
    // The focus checks below need an active window; without one hasFocus() stays false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
    s.numberWidth->lineEdit->setText(QStringLiteral("1024"));
    EXPECT_DOUBLE_EQ(aspect(s), 1.0);
    // A ratio chosen keeps the focus where it was.
    s.numberWidth->lineEdit->setFocus(Qt::OtherFocusReason);
    s.comboImAspect->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the test
    // emits it itself. With 4:3 the result is 576 / (1024 x 0.75) = 0.75.
    emit s.comboImAspect->activated(1);
    EXPECT_TRUE(s.numberWidth->lineEdit->hasFocus());
    EXPECT_DOUBLE_EQ(aspect(s), 0.75);
    s.comboImAspect->setCurrentIndex(4);
    emit s.comboImAspect->activated(4);
    EXPECT_DOUBLE_EQ(aspect(s), 1.0);
    s.comboImAspect->setCurrentIndex(0);
    emit s.comboImAspect->activated(0);
    EXPECT_DOUBLE_EQ(aspect(s), 1.0);
    EXPECT_FALSE(aspectReadOnly(s));
    EXPECT_TRUE(s.numberAspect->lineEdit->hasFocus());
    // Free: typed into, and a typed width leaves it alone.
    s.numberAspect->lineEdit->selectAll();
    QTest::keyClicks(s.numberAspect->lineEdit, QStringLiteral("1.0667"));
    EXPECT_DOUBLE_EQ(aspect(s), 1.0667);
    // Under 16:9 this width would give 576 / (800 x 0.5625) = 1.28; with no ratio chosen the typed
    // 1.0667 stands.
    s.numberWidth->lineEdit->setText(QStringLiteral("800"));
    EXPECT_DOUBLE_EQ(aspect(s), 1.0667);
    // setReadOnly(true) is expected to lock neither the aspect nor the width field of the panel.
    s.setReadOnly(true);
    EXPECT_FALSE(aspectReadOnly(s));
    EXPECT_TRUE(s.numberWidth->lineEdit->isEnabled() && !s.numberWidth->lineEdit->isReadOnly());
}

// A preset without a width: a typed height leaves the pixel aspect as it was under a ratio.
TEST(FormatPanel, NoWidthKeepsThePixelAspect)
{
    XoVASettings s(nullptr, 0);
    TwOutputPreset p;
    // With width 0 the formula height / (width x ratio) has no result, so the loaded 1.25 must
    // survive both the load and the new height.
    p.Width = 0;
    p.Height = 576;
    p.Aspect = 1.25;
    p.ImAspect = 0.5625;
    s.loadFrom(&p);
    EXPECT_EQ(s.comboImAspect->currentText(), QStringLiteral("16:9"));
    EXPECT_DOUBLE_EQ(aspect(s), 1.25);
    s.numberHeight->lineEdit->setText(QStringLiteral("480"));
    EXPECT_EQ(s.numberHeight->value, 480);
    EXPECT_DOUBLE_EQ(aspect(s), 1.25);
}

// Every standard format chosen in turn; the Python table judges what the panel shows.
TEST(FormatPanel, EveryStandardFormatJudgedByTheTable)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("formats.txt")).toStdString();
    std::ofstream out(file);
    // One panel goes through the whole table, so a value that a format fails to set would show up
    // as a leftover of the row before.
    XoVASettings s(nullptr, 1);
    int rows = 0;
    // A row with an empty text ends the table.
    for (int row = 0; RPSETS[row].text[0]; ++row) {
        QAction* a = entryOf(s, row);
        const char c = RPSETS[row].text[0];
        // Rows beginning with these characters are no formats: entryOf finds nothing for them, or
        // an action that carries a submenu.
        if (c == '>' || c == '<' || c == '-') {
            EXPECT_TRUE(!a || a->menu()) << row;
            continue;
        }
        ASSERT_TRUE(a) << row;
        a->trigger();
        char line[256];
        // One line a format, in this column order: row, width, height, pixel aspect, image aspect,
        // frame rate, sampling rate, channels, bits. Fifteen significant digits keep the computed
        // aspect precise, and section() cuts "48000 Hz" down to 48000.
        std::snprintf(line, sizeof line, "%d %d %d %.15g %s %s %d %s %s\n", row, int(s.numberWidth->value),
                      int(s.numberHeight->value), aspect(s), qPrintable(s.comboImAspect->currentText()),
                      qPrintable(s.comboTimebase->currentText()), s.comboRate->currentText().section(u' ', 0, 0).toInt(),
                      qPrintable(s.comboChannels->currentText()), qPrintable(s.comboBits->currentText()));
        out << line;
        ++rows;
    }
    // Closing flushes the lines; the script opens the file by name next.
    out.close();
    // Fixes the number of formats, so a loop that ended early would not pass unnoticed.
    EXPECT_EQ(rows, 32);
    int status = -1;
    const std::string judged = run(std::string(VM_PYTHON) + " " + VM_FORMATCHECK + " " + file, &status);
    EXPECT_EQ(status, 0) << judged;
    std::printf("%s", judged.c_str());
}

// In export mode the video grid's rows 6 and 7 hold the frame step and the digits, each label
// in column 0 and its field in column 1.
TEST(FormatPanel, ExportModeRowsOfStepAndDigits)
{
    XoVASettings t(nullptr, 1);
    auto* grid = qobject_cast<QGridLayout*>(t.groupVideo->layout());
    ASSERT_TRUE(grid);
    struct Cell {
        QWidget* widget;
        int row, column;
    } cells[] = {{t.findChild<QWidget*>(QStringLiteral("labelSteps")), 6, 0},
                 {t.numberSteps, 6, 1},
                 {t.findChild<QWidget*>(QStringLiteral("labelDigits")), 7, 0},
                 {t.numberDigits, 7, 1}};
    for (const Cell& c : cells) {
        ASSERT_TRUE(c.widget);
        // indexOf gives -1 for a widget that is not in this grid, so the ASSERT comes before the
        // position is asked for.
        const int i = grid->indexOf(c.widget);
        ASSERT_GE(i, 0) << c.widget->objectName().toStdString();
        int r = -1, col = -1, rs = 0, cs = 0;
        grid->getItemPosition(i, &r, &col, &rs, &cs);
        EXPECT_EQ(r, c.row) << c.widget->objectName().toStdString();
        EXPECT_EQ(col, c.column) << c.widget->objectName().toStdString();
    }
}

// In timeline mode the video grid's labels stand in column 0 beside their fields, the time
// alignment in row 6; the audio grid holds rate, channels and bits in rows 0 to 2.
TEST(FormatPanel, TimelineModeRowsAndTheAudioGrid)
{
    XoVASettings t(nullptr, 0);
    auto* video = qobject_cast<QGridLayout*>(t.groupVideo->layout());
    auto* audio = qobject_cast<QGridLayout*>(t.groupAudio->layout());
    ASSERT_TRUE(video && audio);
    // Null for a name that no child bears; the loop asserts against that before it uses the
    // widget.
    const auto named = [&t](const char* name) { return t.findChild<QWidget*>(QLatin1String(name)); };
    struct Cell {
        QGridLayout* grid;
        QWidget* widget;
        int row, column;
    } cells[] = {{video, t.buttonSelectPreset, 0, 1},
                 {video, named("labelResolution"), 1, 0},
                 {video, named("labelTimebase"), 2, 0},
                 {video, named("labelAspect"), 3, 0},
                 {video, t.numberAspect, 3, 1},
                 {video, named("labelImAspect"), 4, 0},
                 {video, t.comboImAspect, 4, 1},
                 {video, named("labelFields"), 5, 0},
                 {video, t.buttonFields, 5, 1},
                 {video, named("labelTLAlign"), 6, 0},
                 {video, t.comboTLAlign, 6, 1},
                 {audio, named("labelRate"), 0, 0},
                 {audio, t.comboRate, 0, 1},
                 {audio, named("labelChannels"), 1, 0},
                 {audio, t.comboChannels, 1, 1},
                 {audio, named("labelBits"), 2, 0},
                 {audio, t.comboBits, 2, 1}};
    for (const Cell& c : cells) {
        ASSERT_TRUE(c.widget);
        const std::string name = c.widget->objectName().toStdString();
        const int i = c.grid->indexOf(c.widget);
        ASSERT_GE(i, 0) << name;
        int r = -1, col = -1, rs = 0, cs = 0;
        c.grid->getItemPosition(i, &r, &col, &rs, &cs);
        EXPECT_EQ(r, c.row) << name;
        EXPECT_EQ(col, c.column) << name;
    }
    // Rows 0 to 6 and no more: the step and digits rows of export mode must not take up space
    // here.
    EXPECT_EQ(video->rowCount(), 7);
}

TEST(FormatPanel, LoadAndSaveBothModes)
{
    Prompts prompts;
    // An image aspect without an entry: "Don't care", its own pixel aspect editable; saved from
    // 800 x 600 at 1.25 the image aspect is 600 / (800 x 1.25).
    TwOutputPreset p;
    p.Width = 800;
    p.Height = 600;
    p.Aspect = 1.25;
    p.ImAspect = 0.6;
    // 30000 / 1001 is about 29.97003 and shows as "29.97". Saving takes the shown number, so the
    // preset comes back with 29.97 and not the finer value.
    p.Timebase = 30000.0 / 1001;
    // Rate, channels and bits outside the offered entries must be shown and saved unchanged, not
    // replaced by the nearest entry.
    p.Rate = 96000;
    p.Channels = 8;
    p.Bits = 24;
    p.Fields = 1;
    p.Step = 7;
    p.Digits = 5;
    p.Timealign = 1;
    XoVASettings t(nullptr, 0);
    t.loadFrom(&p);
    EXPECT_EQ(t.comboImAspect->currentIndex(), 0);
    EXPECT_FALSE(aspectReadOnly(t));
    EXPECT_DOUBLE_EQ(aspect(t), 1.25);
    EXPECT_EQ(t.comboTimebase->currentText(), QStringLiteral("29.97"));
    EXPECT_EQ(t.comboRate->currentText(), QStringLiteral("96000 Hz"));
    EXPECT_EQ(t.comboChannels->currentText(), QStringLiteral("8"));
    EXPECT_EQ(t.comboBits->currentText(), QStringLiteral("24"));
    EXPECT_EQ(t.comboTLAlign->currentIndex(), 1);
    EXPECT_EQ(t.buttonFields->fieldstyle(), XO_FIELD_UPPER);
    // Changed after loading so that the save can be told apart: the alignment must return to the
    // panel's 1, while step and digits keep these new numbers.
    p.Step = 9;
    p.Digits = 3;
    p.Timealign = 0;
    ASSERT_EQ(t.saveTo(&p), 1);
    EXPECT_DOUBLE_EQ(p.ImAspect, 0.6);
    EXPECT_DOUBLE_EQ(p.Aspect, 1.25);
    EXPECT_DOUBLE_EQ(p.Timebase, 29.97);
    EXPECT_EQ(p.Rate, 96000u);
    EXPECT_EQ(p.Channels, 8u);
    EXPECT_EQ(p.Bits, 24u);
    EXPECT_EQ(p.Fields, 1u);
    EXPECT_EQ(p.Timealign, 1u);
    EXPECT_EQ(p.Step, 9u); // timeline mode leaves these
    EXPECT_EQ(p.Digits, 3u);

    XoVASettings e(nullptr, 1);
    // Now a listed ratio: loading recomputes the pixel aspect as 600 / (800 x 0.5625), about
    // 1.3333, and drops the preset's 1.25.
    p.ImAspect = 0.5625;
    e.loadFrom(&p);
    EXPECT_EQ(e.numberSteps->value, 9);
    EXPECT_EQ(e.numberDigits->value, 3);
    EXPECT_EQ(e.comboImAspect->currentText(), QStringLiteral("16:9"));
    EXPECT_DOUBLE_EQ(aspect(e), 600.0 / (800 * 0.5625));
    e.numberSteps->setValue(4);
    e.numberDigits->setValue(6);
    p.Timealign = 1;
    ASSERT_EQ(e.saveTo(&p), 1);
    EXPECT_EQ(p.Step, 4u);
    EXPECT_EQ(p.Digits, 6u);
    EXPECT_EQ(p.Timealign, 1u); // export mode leaves it
    EXPECT_DOUBLE_EQ(p.ImAspect, 0.5625);
    EXPECT_DOUBLE_EQ(p.Aspect, 600.0 / (800 * 0.5625));
    EXPECT_TRUE(prompts.seen.empty());
}

TEST(FormatPanel, SaveChecksInTheirOrder)
{
    Prompts prompts;
    const QString resolution = QStringLiteral("Invalid Resolution.\nPlease check fields for validity.");
    const QString tooBig = QStringLiteral(
        "Too big Resolution.\nWidth or Height cannot be greater than 32000.\nAlso, uncompressed frame size cannot be "
        "greater than 64MB.\nPlease adjust Width and/or Height accordingly.");
    const QString params = QStringLiteral("Please check parameters for validity.");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The sizes sit on the limits: 4000 x 4000 and 32000 x 500 are both 16,000,000 pixels and
    // pass, 4001 x 4000 is 16,004,000 and fails, and 32001 x 1 fails by its side length alone. The
    // row with height -3 and rate "abc" has two errors and expects the resolution message, which
    // fixes the order of the checks. Rates such as "nan", "inf" and "1e400" look like numbers to C
    // parsers and must be refused; blanks around 12.5 are accepted.
    struct Case {
        double w, h;
        const char* rate;
        const char* bits;
        const char* channels;
        QString message; // empty: saved
    } cases[] = {
        {4000, 4000, "25", "16", "2", QString()},
        {4001, 4000, "25", "16", "2", tooBig},
        {32001, 1, "25", "16", "2", tooBig},
        {1, 32001, "25", "16", "2", tooBig},
        {32000, 500, "25", "16", "2", QString()},
        {500, 32000, "25", "16", "2", QString()},
        {0, 576, "25", "16", "2", resolution},
        {720, -3, "abc", "16", "2", resolution},
        {720, 576, "abc", "16", "2", params},
        {720, 576, "0", "16", "2", params},
        {720, 576, "-25", "16", "2", params},
        {720, 576, "nan", "16", "2", params},
        {720, 576, "inf", "16", "2", params},
        {720, 576, "1e400", "16", "2", params},
        {720, 576, "25", "x16", "2", params},
        {720, 576, "25", "16", "-2", params},
        {720, 576, " 12.5 ", "8", "6", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.rate);
        XoVASettings s(nullptr, 1);
        TwOutputPreset p;
        p.Fields = 2;
        p.ImAspect = 0.6;
        p.Step = 3;
        p.Digits = 4;
        p.Timealign = 1;
        s.loadFrom(&p);
        // The panel now says upper (1) while the preset holds 2, so a refused save that had
        // already written part of the preset would show in the fields and in the byte comparison.
        s.buttonFields->SetFieldstyle(XO_FIELD_UPPER);
        s.numberWidth->setValue(c.w);
        s.numberHeight->setValue(c.h);
        s.comboTimebase->setEditText(QString::fromLatin1(c.rate));
        // These lists take no typed text, so the current entry itself is renamed to bring in a bad
        // value.
        s.comboBits->setItemText(s.comboBits->currentIndex(), QString::fromLatin1(c.bits));
        s.comboChannels->setItemText(s.comboChannels->currentIndex(), QString::fromLatin1(c.channels));
        // Taken after the panel was changed and just before the save, so a difference can come
        // from the save alone.
        const std::string before = bytesOf(p);
        prompts.seen.clear();
        const int r = s.saveTo(&p);
        if (c.message.isEmpty()) {
            EXPECT_EQ(r, 1);
            EXPECT_TRUE(prompts.seen.empty());
            EXPECT_EQ(p.Width, uint32_t(c.w));
            EXPECT_EQ(p.Fields, 1u);
        } else {
            EXPECT_EQ(r, 0);
            // One message for a refusal, even where two values are bad; ASSERT because the next
            // lines index the first prompt.
            ASSERT_EQ(prompts.seen.size(), 1u);
            EXPECT_EQ(prompts.seen[0].text, c.message);
            EXPECT_EQ(prompts.seen[0].caption, QStringLiteral("Invalid Value"));
            EXPECT_EQ(prompts.seen[0].kind, XO_PROMPT_CRITICAL);
            EXPECT_EQ(bytesOf(p), before) << "the preset changed";
            EXPECT_EQ(p.Fields, 2u);
            EXPECT_EQ(p.Timealign, 1u);
            EXPECT_DOUBLE_EQ(p.ImAspect, 0.6);
        }
    }
    (void)nan;
}

// The dialog's layout: the panel above the buttons, which are centred, all inside an 8-pixel
// margin.
TEST(TimelineSettings, PanelAboveCentredButtonsInAnEightPixelMargin)
{
    TwOutputPreset p;
    p.Width = 720;
    p.Height = 576;
    TwTimelineSettings d(nullptr, QStringLiteral("'Main' Settings"), &p);
    // Larger than the hint, so the margins and the centring are tested with spare room to share
    // out.
    d.resize(d.sizeHint() + QSize(100, 40));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* box = qobject_cast<QVBoxLayout*>(d.layout());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemAt(0)->widget(), d.panel);
    ASSERT_TRUE(box->itemAt(1)->spacerItem());
    EXPECT_EQ(d.panel->geometry().left(), 8);
    EXPECT_EQ(d.panel->geometry().top(), 8);
    // QRect::right() is left + width - 1, hence the extra 1: in a dialog 400 wide a panel from 8
    // to 391 leaves 400 - 1 - 391 = 8.
    EXPECT_EQ(d.width() - 1 - d.panel->geometry().right(), 8);
    QWidget* row = box->itemAt(2)->widget();
    ASSERT_TRUE(row);
    // At least 8, since the spacer may take some of the extra height.
    EXPECT_GE(row->geometry().top(), d.panel->geometry().bottom() + 1 + 8);
    EXPECT_EQ(d.height() - 1 - row->geometry().bottom(), 8);
    const QRect ok = d.buttonOK->geometry(), cancel = d.buttonCancel->geometry();
    EXPECT_GE(cancel.left() - ok.right() - 1, 8);
    // Between the two buttons 8 pixels of space.
    QLayout* buttons = row->layout();
    ASSERT_TRUE(buttons);
    const int at = buttons->indexOf(d.buttonOK);
    ASSERT_GE(at, 0);
    // The space between the buttons is an item of its own, so Cancel stands two places after OK.
    ASSERT_TRUE(buttons->itemAt(at + 1)->spacerItem());
    EXPECT_EQ(buttons->itemAt(at + 1)->spacerItem()->sizeHint().width(), 8);
    EXPECT_EQ(buttons->itemAt(at + 2)->widget(), d.buttonCancel);
    // Both buttons are measured inside their row. An odd remainder cannot be halved, so the two
    // sides may differ by a pixel.
    EXPECT_LE(std::abs(ok.left() - (row->width() - 1 - cancel.right())), 1); // centred
}

// The dialog's name, caption and window: modal, titled with its caption, a system menu but no
// minimise or maximise button, and the 20 x 20 settings picture as its icon.
TEST(TimelineSettings, NameCaptionIconAndWindowStyle)
{
    TwOutputPreset p;
    TwTimelineSettings d(nullptr, QStringLiteral("'Main' Settings"), &p);
    EXPECT_EQ(d.objectName(), QStringLiteral("ProjectSettingsDlg"));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("'Main' Settings"));
    const Qt::WindowFlags f = d.windowFlags();
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Both pictures are brought to one pixel format first, since images in different formats can
    // compare unequal although they look the same.
    const QImage want = QPixmap(XpmSettings).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(want.size(), QSize(20, 20));
    const QIcon icon = d.windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32), want);
}

TEST(TimelineSettings, OkCancelEscapeAndHelp)
{
    Prompts prompts;
    TwOutputPreset p;
    p.Width = 720;
    p.Height = 576;
    p.ImAspect = 0.75;
    p.Timebase = 25;
    p.Step = 5;
    p.Digits = 2;
    TwTimelineSettings d(nullptr, QStringLiteral("'Main' Settings"), &p);
    EXPECT_EQ(d.objectName(), QStringLiteral("ProjectSettingsDlg"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("'Main' Settings"));
    EXPECT_TRUE(d.isModal());
    EXPECT_TRUE(d.buttonOK->isDefault());
    EXPECT_EQ(d.buttonOK->text(), QStringLiteral("O&K"));
    EXPECT_EQ(d.panel->exportMode, 0);
    EXPECT_EQ(d.panel->comboImAspect->currentText(), QStringLiteral("4:3"));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

    // An invalid frame rate: the message, the dialog stays open; Escape does nothing; F1 asks
    // for the manual and keeps it open; Cancel gives 0 and the preset as it was.
    const std::string before = bytesOf(p);
    d.panel->comboTimebase->setEditText(QStringLiteral("fast"));
    d.buttonOK->click();
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.last(), QStringLiteral("Please check parameters for validity."));
    // QDialog rejects itself on Escape unless the class overrides that; here the key must change
    // nothing, not even add a prompt.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(prompts.seen.size(), 1u);
    QTest::keyClick(&d, Qt::Key_F1);
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(prompts.seen.size(), 2u);
    EXPECT_TRUE(prompts.last().startsWith(QStringLiteral("Sorry, there is no PDF document found")));
    d.buttonCancel->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(bytesOf(p), before);

    // Valid values: 1, every timeline-mode value in the preset, frame step and digits untouched.
    TwTimelineSettings ok(nullptr, QStringLiteral("x"), &p);
    ok.show();
    ok.panel->numberWidth->setValue(1024);
    ok.panel->comboTimebase->setEditText(QStringLiteral("50"));
    ok.panel->comboTLAlign->setCurrentIndex(1);
    ok.panel->comboRate->setCurrentIndex(5);
    ok.panel->buttonFields->SetFieldstyle(XO_FIELD_UPPER);
    ok.panel->comboImAspect->setCurrentIndex(4);
    // Setting the index from code sends no activated signal, so the pixel aspect is brought up to
    // date by hand: 576 / (1024 x 0.5625) = 1.
    ok.panel->updateAspects();
    QTest::keyClick(&ok, Qt::Key_Return);
    EXPECT_FALSE(ok.isVisible());
    EXPECT_EQ(ok.result(), 1);
    EXPECT_EQ(p.Width, 1024u);
    EXPECT_DOUBLE_EQ(p.Timebase, 50);
    EXPECT_EQ(p.Timealign, 1u);
    EXPECT_EQ(p.Rate, 48000u);
    EXPECT_EQ(p.Fields, 1u);
    EXPECT_DOUBLE_EQ(p.ImAspect, 0.5625);
    EXPECT_DOUBLE_EQ(p.Aspect, 576.0 / (1024 * 0.5625));
    EXPECT_EQ(p.Step, 5u);
    EXPECT_EQ(p.Digits, 2u);
}

// OK is the dialog's default button wherever the focus is, on the Cancel button too.
TEST(TimelineSettings, OkStaysTheDefaultWhileCancelHasTheFocus)
{
    TwOutputPreset p;
    p.Width = 720;
    p.Height = 576;
    p.Timebase = 25;
    TwTimelineSettings d(nullptr, QStringLiteral("x"), &p);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // A QPushButton with autoDefault, which buttons in a QDialog have unless told otherwise,
    // becomes the default while it has the focus; this must not happen to Cancel. The second visit
    // to Cancel tests the change away from OK as well.
    for (QPushButton* b : {d.buttonCancel, d.buttonOK, d.buttonCancel}) {
        b->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(b->hasFocus()) << b->objectName().toStdString();
        EXPECT_TRUE(d.buttonOK->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(d.buttonCancel->isDefault()) << b->objectName().toStdString();
    }
}

// The presets live in globals: MAINcfg is the store, CURPR the current preset, PROJP the head of a
// linked list. The fixture gives every test an empty store, no list and a zeroed current preset,
// and releases list and store afterwards, so the tests do not depend on their order.
struct PresetsTest : ::testing::Test {
    void SetUp() override
    {
        MAINcfg = InifAlloc();
        ProjectPresets_Free();
        std::memset(&CURPR, 0, sizeof CURPR);
    }
    void TearDown() override
    {
        ProjectPresets_Free();
        InifFree(MAINcfg);
        MAINcfg = nullptr;
    }
    static void slot(const char* section, const std::string& name, int width)
    {
        // The length counts the terminating zero, so "PAL" is stored as 4 bytes.
        InifSet(MAINcfg, section, "Name", INIF_TEXT, name.c_str(), int(name.size()) + 1);
        InifSet(MAINcfg, section, "Width", INIF_INT, &width, 4);
    }
    // The stored keys as the Python configuration reader prints them.
    static std::vector<std::string> stored()
    {
        // The directory deletes itself with the file when it goes out of scope, so the script has
        // to finish before the return.
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("presets.cfg")).toStdString();
        EXPECT_EQ(InifSave(MAINcfg, file.c_str()), 1);
        int status = -1;
        const std::string out = run(std::string(VM_PYTHON) + " " + VM_CFGREAD + " " + file, &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < out.size()) {
            const size_t nl = out.find('\n', at);
            // Without a final newline nl is npos; substr then takes the rest and the loop ends.
            lines.push_back(out.substr(at, nl - at));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return lines;
    }
};

TEST_F(PresetsTest, LoadSkipsGapsAndUnreadableNames)
{
    slot("ProjectPresets\\Default", "Standard", 720);
    // Slot 01 stays empty: loading must go on past the gap and link slot 02 straight after slot
    // 00.
    slot("ProjectPresets\\Preset00", "PAL", 720);
    slot("ProjectPresets\\Preset02", "HD", 1920);
    slot("ProjectPresets\\Preset03", std::string(128, 'n'), 5); // no room with its zero
    slot("ProjectPresets\\Preset04", std::string(127, 'm'), 6);
    slot("ProjectPresets\\Preset63", "Last", 63); // the last slot is read too
    slot("ProjectPresets\\Preset64", "Beyond", 64); // past the 64 slots: never read
    const double tb = 25, tc = 3600;
    InifSet(MAINcfg, "ProjectPresets\\Preset00", "Timebase", INIF_DOUBLE, &tb, 8);
    InifSet(MAINcfg, "ProjectPresets\\Preset00", "InitTC", INIF_DOUBLE, &tc, 8);
    InifSet(MAINcfg, "ProjectPresets\\Preset00", "Height", INIF_TEXT, "576", 4); // another type
    ProjectPresets_Load();
    EXPECT_STREQ(CURPR.name, "Standard");
    EXPECT_EQ(CURPR.width, 720);
    ASSERT_TRUE(PROJP);
    EXPECT_STREQ(PROJP->name, "PAL");
    EXPECT_EQ(PROJP->timebase, 25);
    EXPECT_EQ(PROJP->initTC, 3600);
    // The height was stored as text, so the whole-number read does not take it and 0 remains.
    EXPECT_EQ(PROJP->height, 0);
    EXPECT_FALSE(PROJP->previous);
    t_ProjectPreset* hd = PROJP->next;
    ASSERT_TRUE(hd);
    EXPECT_STREQ(hd->name, "HD");
    EXPECT_EQ(hd->previous, PROJP);
    ASSERT_TRUE(hd->next);
    // Width 6 marks slot 04: the 128-letter name of slot 03 needs 129 bytes and was refused, while
    // 127 letters and the zero just fit.
    EXPECT_EQ(hd->next->width, 6);
    ASSERT_TRUE(hd->next->next);
    EXPECT_STREQ(hd->next->next->name, "Last");
    EXPECT_FALSE(hd->next->next->next);

    // A store without list slots keeps the list.
    InifFree(MAINcfg);
    MAINcfg = InifAlloc();
    ProjectPresets_Load();
    ASSERT_TRUE(PROJP);
    EXPECT_STREQ(PROJP->name, "PAL");
}

// Every field of the current preset and of a listed one comes back as it was saved.
TEST_F(PresetsTest, SavedPresetsReadBackWhole)
{
    // Filled by position: two link pointers, name, width, height, aspect, detail, timebase,
    // timesnap, initTC, sampling, channels, bps. A field added to or moved in the structure shifts
    // these values.
    const t_ProjectPreset want{nullptr, nullptr, "Whole", 720, 576, 16.0 / 15, 3, 29.97, 1, 3600.5, 48000, 6, 24};
    CURPR = want;
    auto* listed = new t_ProjectPreset(want);
    const std::string longest(127, 'L'); // the whole name field with its zero
    std::strcpy(listed->name, longest.c_str());
    listed->aspect = 0.9;
    // Hands the record to the list; the test does not delete it itself.
    PROJP = listed;
    ProjectPresets_Save();
    // Both copies in memory are wiped, so what is checked below can come from the store alone.
    std::memset(&CURPR, 0, sizeof CURPR);
    ProjectPresets_Free();
    ProjectPresets_Load();
    // The current preset and the list head share one loop; the listed one differs in name and
    // aspect, so mixing up their sections would show.
    for (const t_ProjectPreset* got : {static_cast<const t_ProjectPreset*>(&CURPR), static_cast<const t_ProjectPreset*>(PROJP)}) {
        ASSERT_TRUE(got);
        const bool isListed = got == PROJP;
        SCOPED_TRACE(isListed ? "listed" : "current");
        EXPECT_STREQ(got->name, isListed ? longest.c_str() : "Whole");
        EXPECT_EQ(got->width, 720);
        EXPECT_EQ(got->height, 576);
        // Exact comparison, no tolerance: a double has to come back from the store with its value
        // unchanged.
        EXPECT_EQ(got->aspect, isListed ? 0.9 : 16.0 / 15);
        EXPECT_EQ(got->detail, 3);
        EXPECT_EQ(got->timebase, 29.97);
        EXPECT_EQ(got->timesnap, 1);
        EXPECT_EQ(got->initTC, 3600.5);
        EXPECT_EQ(got->sampling, 48000);
        EXPECT_EQ(got->channels, 6);
        EXPECT_EQ(got->bps, 24);
    }
}

TEST_F(PresetsTest, SaveWritesTheListAndClearsTheSlotsAfterIt)
{
    // Six old slots, 00 to 05, against a list of two: 00 and 01 must be overwritten and 02 to 05
    // must disappear.
    for (int n = 0; n < 6; ++n) {
        char s[40];
        std::snprintf(s, sizeof s, "ProjectPresets\\Preset%.2d", n);
        slot(s, "old" + std::to_string(n), n);
    }
    std::strcpy(CURPR.name, "Default one");
    CURPR.width = 352;
    auto* a = new t_ProjectPreset{};
    auto* b = new t_ProjectPreset{};
    std::strcpy(a->name, "First");
    a->width = 720;
    a->height = 576;
    a->aspect = 16.0 / 15;
    a->timebase = 25;
    a->sampling = 48000;
    a->channels = 2;
    a->bps = 16;
    a->timesnap = 1;
    a->detail = 3;
    a->initTC = 10;
    // The record was zeroed by its initialiser, so the last byte left out here is the terminator
    // of 127 letters.
    std::memset(b->name, 's', sizeof b->name - 1); // the longest name that fits
    b->width = 1920;
    // Linked in both directions by hand, as ProjectPresets_Load does when it builds the list.
    a->next = b;
    b->previous = a;
    PROJP = a;
    ProjectPresets_Save();
    const std::vector<std::string> lines = stored();
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    // The reader prints a line as section, key, type letter and value, with the section's
    // backslash as a slash.
    EXPECT_TRUE(has("ProjectPresets/Default Name t Default one"));
    EXPECT_TRUE(has("ProjectPresets/Default Width i 352"));
    EXPECT_TRUE(has("ProjectPresets/Preset00 Name t First"));
    EXPECT_TRUE(has("ProjectPresets/Preset00 Sampling i 48000"));
    EXPECT_TRUE(has("ProjectPresets/Preset00 BPS i 16"));
    EXPECT_TRUE(has("ProjectPresets/Preset00 Timesnap i 1"));
    // Every whole-number key of the slot stored as a 4-byte int.
    for (const char* l : {"Width i 720", "Height i 576", "Detail i 3", "Channels i 2"})
        EXPECT_TRUE(has(std::string("ProjectPresets/Preset00 ") + l)) << l;
    EXPECT_TRUE(has("ProjectPresets/Preset01 Name t " + std::string(sizeof b->name - 1, 's')));
    EXPECT_TRUE(has("ProjectPresets/Preset01 Width i 1920"));
    int keys00 = 0;
    for (const std::string& l : lines) {
        // rfind at position 0 tests whether the line begins with the text.
        if (l.rfind("ProjectPresets/Preset00 ", 0) == 0) ++keys00;
        for (int n = 2; n < 64; ++n) {
            char s[40];
            std::snprintf(s, sizeof s, "ProjectPresets/Preset%.2d ", n);
            EXPECT_NE(l.rfind(s, 0), 0u) << l;
        }
    }
    // Name, width, height, aspect, detail, timebase, timesnap, initTC, sampling, channels and bps
    // make 11 keys; the two links are not stored.
    EXPECT_EQ(keys00, 11);

    // Read back: the same two records.
    ProjectPresets_Free();
    ProjectPresets_Load();
    ASSERT_TRUE(PROJP && PROJP->next);
    EXPECT_STREQ(PROJP->name, "First");
    EXPECT_EQ(PROJP->aspect, 16.0 / 15);
    EXPECT_EQ(PROJP->initTC, 10);
    EXPECT_EQ(PROJP->detail, 3);
    EXPECT_EQ(std::string(PROJP->next->name), std::string(127, 's'));
    EXPECT_FALSE(PROJP->next->next);
}

// The list is saved up to its 64th record, in slots 00 to 63; no section past Preset63 is
// written or cleared, whatever the length of the list.
TEST_F(PresetsTest, SaveEndsAtTheSixtyFourthSlot)
{
    slot("ProjectPresets\\Preset64", "Beyond", 64); // not a slot of the store
    t_ProjectPreset* last = nullptr;
    // 65 records, P00 to P64, with widths 100 to 164; the last one has no slot and must be left
    // out of the store.
    for (int n = 0; n < 65; ++n) {
        auto* r = new t_ProjectPreset{};
        std::snprintf(r->name, sizeof r->name, "P%.2d", n);
        r->width = 100 + n;
        r->previous = last;
        (last ? last->next : PROJP) = r;
        last = r;
    }
    ProjectPresets_Save();
    std::vector<std::string> lines = stored();
    // Captures lines by reference, so after lines is filled again further down the same helper
    // searches the new contents.
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("ProjectPresets/Preset00 Name t P00"));
    EXPECT_TRUE(has("ProjectPresets/Preset63 Name t P63"));
    EXPECT_TRUE(has("ProjectPresets/Preset63 Width i 163"));
    EXPECT_TRUE(has("ProjectPresets/Preset64 Name t Beyond"));
    EXPECT_TRUE(has("ProjectPresets/Preset64 Width i 64"));
    int beyond = 0;
    for (const std::string& l : lines) beyond += l.rfind("ProjectPresets/Preset64 ", 0) == 0;
    // Name and Width, as placed there at the start. A record written into the section would have
    // brought its 11 keys.
    EXPECT_EQ(beyond, 2);

    // A list of one: slots 01 to 63 cleared, the section past them kept.
    ProjectPresets_Free();
    PROJP = new t_ProjectPreset{};
    std::strcpy(PROJP->name, "Only");
    ProjectPresets_Save();
    lines = stored();
    EXPECT_TRUE(has("ProjectPresets/Preset00 Name t Only"));
    EXPECT_FALSE(has("ProjectPresets/Preset63 Name t P63"));
    EXPECT_TRUE(has("ProjectPresets/Preset64 Name t Beyond"));
    EXPECT_TRUE(has("ProjectPresets/Preset64 Width i 64"));
}

} // namespace
