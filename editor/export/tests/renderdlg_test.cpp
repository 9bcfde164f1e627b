// The export dialog offscreen, over output formats made in the test: the output file name, the
// stored options, Close, Export and Cancel, the format chooser's listing and the rule that picks
// a preset's format, an absent plug-in, the format's check, the settings dialogs' answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
#include <QAbstractItemView>
#include <QTextEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <utility>

#include "dform.h"
#include "kernelcall.h"
#include "export_util.h"
#include "oformat.h"
#include "twoutputpreset.h"
#include "twparams.h"
#include "twproject.h"
#include "xoconfig.h"
#include "xoformatchooser.h"
#include "xolog.h"
#include "xopaths.h"
#include "xorenderdlg.h"

using namespace xtest;

namespace {

// The five export options as the program starts, before any test or dialog sets them.
const int kOptionsAtStart[5] = {whatToRender, autoImport, audioMixdown, audioSeparateWav, dontUseSmartRendering};

int checkResult = 0;
int checkoutAdjusting(t_XoHostInfo* hi)
{
    if (checkResult > 0) {
        // Every setting the format may adjust comes back into the dialog's preset.
        hi->width = 720;
        hi->height = 576;
        hi->timebase = 30;
        hi->pixelAspect = 1.5;
        hi->imageAspect = 0.5;
        hi->fields = 2;
        hi->audioRate = 32000;
        hi->audioChannels = 1;
        hi->audioBits = 8;
    }
    return checkResult;
}

struct RenderDlgTest : ExportTest {
    VmTimeline timeline;
    void SetUp() override
    {
        ExportTest::SetUp();
        if (!MAINcfg) MAINcfg = InifAlloc();
        InifDelete(MAINcfg, "ExportSettings", nullptr);
        whatToRender = 0;
        autoImport = 1;
        timeline.name = QStringLiteral("Scene");
    }
    void TearDown() override
    {
        XoSetFormatDialogRunner(nullptr);
        ExportTest::TearDown();
    }
    std::unique_ptr<XoRenderDlg> open(TwOutputPreset* p)
    {
        return std::unique_ptr<XoRenderDlg>(
            XoRenderDlg::create(nullptr, QStringLiteral("Export 'Scene'"), p, &timeline, nullptr, 1.0, 2.0));
    }
    std::vector<QString> entries(QComboBox* box)
    {
        std::vector<QString> v;
        for (int i = 0; i < box->count(); ++i) v.push_back(box->itemText(i));
        return v;
    }
    int storedInt(const char* key)
    {
        int v = -99;
        InifGet(MAINcfg, "ExportSettings", key, INIF_INT, &v, 4);
        return v;
    }
};

TwPlugOFormat* dvAvi() { return format("Output formats/DV AVI Type 2", VA | V | A, "avi"); }

TEST_F(RenderDlgTest, OutputFileName)
{
    dvAvi();
    char user[XO_PATH_SIZE] = {};
    pathUserPath(user);
    pathAddSlash(user);
    struct Case {
        const char* what;
        std::optional<QByteArray> stored;
        QString want;
    } cases[] = {
        {"no stored name", std::nullopt, QString::fromLocal8Bit(user) + QStringLiteral("Scene")},
        {"a stored name of 400 characters", QByteArray(400, 'n'),
         QString::fromLocal8Bit(user) + QStringLiteral("Scene")},
        {"a stored name of 384 characters", QByteArray(384, 'n'),
         QString::fromLocal8Bit(user) + QStringLiteral("Scene")},
        {"a stored name of 383 characters", QByteArray(383, 'n'), QString(383, u'n')},
        {"an empty stored name", QByteArray(), QString()},
        {"a stored name", QByteArray("/tmp/movie"), QStringLiteral("/tmp/movie")},
    };
    for (const Case& c : cases) {
        InifDelete(MAINcfg, "ExportSettings", "OutputFile");
        if (c.stored)
            InifSet(MAINcfg, "ExportSettings", "OutputFile", INIF_TEXT, c.stored->constData(),
                    int(c.stored->size()) + 1);
        TwOutputPreset p;
        p.setFormat(dvAvi());
        auto d = open(&p);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->editFilename->text(), c.want) << c.what;
        EXPECT_EQ(d->labelFileExt->text(), QStringLiteral(".avi")) << c.what;
    }
    // A stored value of another kind counts as absent.
    {
        InifDelete(MAINcfg, "ExportSettings", "OutputFile");
        const int number = 7;
        InifSet(MAINcfg, "ExportSettings", "OutputFile", INIF_INT, &number, 4);
        TwOutputPreset p;
        p.setFormat(dvAvi());
        auto d = open(&p);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->editFilename->text(), QString::fromLocal8Bit(user) + QStringLiteral("Scene"));
        InifDelete(MAINcfg, "ExportSettings", "OutputFile");
    }
    // A preset's own name stays.
    TwOutputPreset p;
    p.setFormat(dvAvi());
    std::strcpy(p.FileName, "/tmp/own");
    EXPECT_EQ(open(&p)->editFilename->text(), QStringLiteral("/tmp/own"));
}

TEST_F(RenderDlgTest, OptionsCloseExportAndCancel)
{
    dvAvi();
    InifSet(MAINcfg, "ExportSettings", "YellowSegment", INIF_INT, (const int[]){2}, 4);
    TwOutputPreset p;
    p.setFormat(dvAvi());
    std::strcpy(p.FileName, "/tmp/caller");
    p.Width = 640;
    {
        // Export (no timeline: the export is refused, nothing imported), then Cancel.
        auto d = open(&p);
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->checkYellow->isChecked()) << "2 is not 1";
        int imported = 0;
        XoExportHost.importExported = [&](const QString&, const QString&) { ++imported; };
        d->editFilename->setText(QStringLiteral("/tmp/other"));
        d->checkAudioMixedDown->setChecked(true);
        d->buttonRender->click();
        EXPECT_EQ(imported, 0);
        EXPECT_FALSE(d->imported()) << "a refused export puts nothing into the bin";
        EXPECT_EQ(audioMixdown, 1) << "the export's options stay in effect";
        d->work.Width = 100;
        d->buttonCancel->click();
        EXPECT_EQ(d->result(), 0);
        EXPECT_STREQ(p.FileName, "/tmp/caller");
        EXPECT_EQ(p.Width, 640u);
        EXPECT_EQ(storedInt("AudioMixdown"), -99);
        EXPECT_EQ(storedInt("YellowSegment"), 2);
    }
    {
        // Escape and Return do nothing; Close stores the five keys and the name.
        auto d = open(&p);
        d->show();
        QTest::keyClick(d->editFilename, Qt::Key_Escape);
        QTest::keyClick(d->editFilename, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        d->editFilename->setText(QStringLiteral("/tmp/closed"));
        d->buttonOK->click();
        EXPECT_EQ(d->result(), 1);
        EXPECT_STREQ(p.FileName, "/tmp/closed");
        EXPECT_EQ(storedInt("YellowSegment"), 0);
        EXPECT_EQ(storedInt("AutoImport"), 1);
        EXPECT_EQ(storedInt("AudioMixdown"), 1);
        EXPECT_EQ(storedInt("AudioSeparateWav"), 0);
        EXPECT_EQ(storedInt("DontUseSmartRendering"), 0);
        char stored[XO_PATH_SIZE] = {};
        InifGet(MAINcfg, "ExportSettings", "OutputFile", INIF_TEXT, stored, XO_PATH_SIZE);
        EXPECT_STREQ(stored, "/tmp/closed");
    }
    {
        // A name of 384 bytes is refused with a message: nothing stored, the dialog stays.
        auto d = open(&p);
        d->editFilename->setText(QString(384, u'x'));
        g_asked.clear();
        d->buttonOK->click();
        EXPECT_EQ(d->result(), 0);
        ASSERT_EQ(g_asked.size(), 1u);
        EXPECT_TRUE(g_asked[0].text.contains(QStringLiteral("too long")));
        // The message tells the name's size and the field's limit.
        EXPECT_TRUE(g_asked[0].text.contains(QStringLiteral("384"))) << g_asked[0].text.toStdString();
        EXPECT_TRUE(g_asked[0].text.contains(QStringLiteral("383"))) << g_asked[0].text.toStdString();
        EXPECT_STREQ(p.FileName, "/tmp/closed");
    }
    {
        // 383 bytes fill the field with its terminating zero: taken as typed.
        auto d = open(&p);
        const QString longest = QStringLiteral("/tmp/") + QString(378, u'y');
        d->editFilename->setText(longest);
        g_asked.clear();
        d->buttonOK->click();
        EXPECT_EQ(d->result(), 1);
        EXPECT_TRUE(g_asked.empty());
        EXPECT_EQ(QString::fromLocal8Bit(p.FileName), longest);
    }
}

TEST_F(RenderDlgTest, ChooserListsFormatsByTheirSavers)
{
    format("Output formats/Both kinds", VA | V); // listed by its name after the folder
    format("Segments only", AS);
    format("Frames", VF);
    TwOutputPreset p;
    auto d = open(&p);
    ASSERT_TRUE(d);
    auto lists = [&](int type, const QString& name) {
        const std::vector<QString> e = entries(d->comboFormat[type]);
        return std::count(e.begin(), e.end(), name) == 1;
    };
    EXPECT_TRUE(lists(0, QStringLiteral("Both kinds")) && lists(1, QStringLiteral("Both kinds")));
    EXPECT_FALSE(lists(2, QStringLiteral("Both kinds")) || lists(3, QStringLiteral("Both kinds")));
    for (int t = 0; t < XO_FORMAT_TYPES; ++t) EXPECT_FALSE(lists(t, QStringLiteral("Segments only"))) << t;
    EXPECT_TRUE(lists(3, QStringLiteral("Frames")));
    EXPECT_FALSE(lists(0, QStringLiteral("Frames")) || lists(1, QStringLiteral("Frames")));
    // A type whose box is empty cannot be chosen, and says why: its entry's tool tip, the type
    // box's own, and a click on it shows the entry's tool tip at once.
    for (int t = 0; t < XO_FORMAT_TYPES; ++t) {
        QStandardItem* item = qobject_cast<QStandardItemModel*>(d->comboFType->model())->item(t);
        EXPECT_EQ(item->isEnabled(), d->comboFormat[t]->count() > 0) << t;
        EXPECT_EQ(item->toolTip(), item->isEnabled() ? QString() : XoFormatTypeMissing(t)) << t;
    }

    // Flags 0: the first type with entries, the format of its first entry bound.
    EXPECT_EQ(d->comboFType->currentIndex(), 0);
    EXPECT_EQ(QString::fromLatin1(d->work.Format), XoFormatAt(d->comboFormat[0], 0)->name);
}

// The first suitable type is the first of the four boxes that holds an entry; without any, there
// is none. Only the four boxes count: a further box after them is never looked at.
TEST(FirstSuitableType, FirstOfTheFourBoxesWithAnEntry)
{
    struct Case {
        std::array<bool, 4> filled;
        int type;
    } cases[] = {
        {{false, false, false, false}, -1}, {{true, false, false, false}, 0}, {{false, true, true, false}, 1},
        {{false, false, true, true}, 2},    {{false, false, false, true}, 3}, {{true, true, true, true}, 0},
    };
    for (const Case& c : cases) {
        QComboBox b[5];
        b[4].addItem(QStringLiteral("beyond the four"));
        std::array<QComboBox*, 5> boxes = {&b[0], &b[1], &b[2], &b[3], &b[4]};
        for (int t = 0; t < 4; ++t)
            if (c.filled[size_t(t)]) b[t].addItem(QStringLiteral("entry"));
        EXPECT_EQ(XoFirstSuitableType(boxes.data()), c.type)
            << c.filled[0] << c.filled[1] << c.filled[2] << c.filled[3];
    }
}

// Each format box of the dialog lists its entries ascending by their texts, whatever the order of
// registration (newest first in the chain).
TEST_F(RenderDlgTest, FormatBoxesAreSorted)
{
    format("Sorted b", VA | V | A | VF);
    format("Sorted a", VA | V | A | VF);
    format("Sorted c", VA | V | A | VF);
    TwOutputPreset p;
    auto d = open(&p);
    ASSERT_TRUE(d);
    for (int t = 0; t < XO_FORMAT_TYPES; ++t) {
        const std::vector<QString> e = entries(d->comboFormat[t]);
        EXPECT_EQ(std::count(e.begin(), e.end(), QStringLiteral("Sorted a")), 1) << t;
        EXPECT_TRUE(std::is_sorted(e.begin(), e.end()))
            << t << ": " << QStringList(e.begin(), e.end()).join(QStringLiteral(", ")).toStdString();
    }
}

// With no format that writes sound alone (the audio savers taken away for the test), the type
// "Audio" is greyed and says why: its tool tip, the type box's, and at once when it is clicked,
// the list staying open for another choice.
TEST_F(RenderDlgTest, ATypeNoFormatWritesSaysWhy)
{
    struct Taken {
        std::vector<std::pair<TwPlugOFormat*, void*>> savers;
        ~Taken()
        {
            for (auto& [f, saver] : savers) f->AudioSaver = saver;
        }
    } taken;
    for (TwPlugOFormat* f = TwPlugOFormat::llist; f; f = f->next)
        if (f->AudioSaver) {
            taken.savers.emplace_back(f, f->AudioSaver);
            f->AudioSaver = nullptr;
        }
    format("Both", VA | V);
    TwOutputPreset p;
    auto d = open(&p);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->comboFormat[2]->count(), 0);
    EXPECT_EQ(XoFormatTypeMissing(2), "Not available: none of the loaded output formats writes sound alone.");
    // Every type has its text; a number outside the four has none.
    EXPECT_EQ(XoFormatTypeMissing(0), "Not available: none of the loaded output formats writes video with sound.");
    EXPECT_EQ(XoFormatTypeMissing(3),
              "Not available: none of the loaded output formats writes pictures as a sequence of files.");
    EXPECT_EQ(XoFormatTypeMissing(-1), QString());
    EXPECT_EQ(XoFormatTypeMissing(XO_FORMAT_TYPES), QString());
    QStringList missing;
    for (int t = 0; t < XO_FORMAT_TYPES; ++t)
        if (d->comboFormat[t]->count() == 0) missing << d->comboFType->itemText(t) + ": " + XoFormatTypeMissing(t);
    EXPECT_EQ(d->comboFType->toolTip(), missing.join('\n'));
    d->show();
    d->comboFType->showPopup();
    QAbstractItemView* view = d->comboFType->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
    const QPoint at = view->visualRect(view->model()->index(2, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), XoFormatTypeMissing(2));
    EXPECT_TRUE(view->isVisible());
    EXPECT_NE(d->comboFType->currentIndex(), 2);
    d->comboFType->hidePopup();
    // A click on a type that can be chosen chooses it and closes the list.
    ASSERT_TRUE(qobject_cast<QStandardItemModel*>(d->comboFType->model())->item(1)->isEnabled());
    d->comboFType->setCurrentIndex(0);
    d->comboFType->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 5000));
    EXPECT_EQ(d->comboFType->currentIndex(), 1);
}

TEST_F(RenderDlgTest, BindingRules)
{
    TwPlugOFormat* both = format("Both", VA | V);
    TwPlugOFormat* frames = format("Frames", VF);
    // A one-letter signature names its format like any other: not empty.
    format("F", VF);
    struct Case {
        const char* what;
        const char* sign;
        unsigned flags;
        int type;
    } cases[] = {
        {"only VideoSaveFrame, video", "Frames", 1, 3},
        {"video and audio", "Both", 3, 0},
        {"video of a format with VideoSaver", "Both", 1, 1},
        {"no flags", "Frames", 0, 0},
        {"a one-letter signature", "F", 1, 3},
    };
    for (const Case& c : cases) {
        TwOutputPreset p;
        std::strcpy(p.Format, c.sign);
        p.Flags = c.flags;
        auto d = open(&p);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->comboFType->currentIndex(), c.type) << c.what;
        EXPECT_TRUE(d->comboFormat[c.type]->isVisibleTo(d.get())) << c.what;
    }
    (void)both;
    (void)frames;

    // "Video" when its current entry is the format in use leaves flags 1; the format in use
    // again keeps its settings.
    TwOutputPreset p;
    p.setFormat(both);
    p.Flags = 1;
    auto d = open(&p);
    d->work.Width = 123;
    d->fmtypeselected(1);
    EXPECT_EQ(d->work.Flags, 1u);
    d->fmt_v_selected(0);
    EXPECT_EQ(d->work.Width, 123u);
}

// The chooser's boxes reach their own slots through their signals: the type box shows its format
// box alone, and an entry activated in each format box binds the preset to that box's entry (a
// format of one saver alone, sorted first, puts the same format at another entry in each box).
TEST_F(RenderDlgTest, EachChooserBoxActivatesItsOwnSlot)
{
    const int alone[XO_FORMAT_TYPES] = {VA, V, A, VF};
    for (int t = 0; t < XO_FORMAT_TYPES; ++t)
        for (int k = 0; k <= t; ++k)
            format(QStringLiteral("A saver alone %1.%2").arg(t).arg(k).toLatin1().constData(), alone[t]);
    TwPlugOFormat* one = format("Every saver one", VA | V | VF | A);
    TwPlugOFormat* two = format("Every saver two", VA | V | VF | A);
    TwOutputPreset p;
    p.setFormat(one);
    auto d = open(&p);
    ASSERT_TRUE(d);
    for (int t : {0, 1, 2, 3, 2, 0}) {
        SCOPED_TRACE(t);
        d->comboFType->setCurrentIndex(t);
        emit d->comboFType->activated(t);
        for (int k = 0; k < XO_FORMAT_TYPES; ++k) EXPECT_EQ(d->comboFormat[k]->isVisibleTo(d.get()), k == t) << k;
        TwPlugOFormat* other = std::strcmp(d->work.Format, one->sign) == 0 ? two : one;
        const int e = [&] {
            for (int i = 0; i < d->comboFormat[t]->count(); ++i)
                if (XoFormatAt(d->comboFormat[t], i) == other) return i;
            return -1;
        }();
        ASSERT_GE(e, 0);
        d->comboFormat[t]->setCurrentIndex(e);
        emit d->comboFormat[t]->activated(e);
        EXPECT_STREQ(d->work.Format, other->sign);
    }
}

TEST_F(RenderDlgTest, AbsentPluginKeepsThePresetUntilAFormatIsPicked)
{
    TwPlugOFormat* both = format("Both", VA | V);
    TwOutputPreset p;
    std::strcpy(p.Format, "Gone Export Module");
    p.Flags = 3;
    p.Width = 640;
    auto d = open(&p);
    ASSERT_TRUE(d);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].caption, QStringLiteral("Plug-in is absent"));
    EXPECT_TRUE(g_asked[0].text.contains(QStringLiteral("'Gone Export Module'")));
    EXPECT_STREQ(d->work.Format, "Gone Export Module");
    EXPECT_EQ(d->work.Width, 640u);
    EXPECT_TRUE(d->summary->toPlainText().contains(QStringLiteral("Format absent")));
    EXPECT_FALSE(d->buttonRender->isEnabled());
    d->fmt_va_selected(0);
    EXPECT_STREQ(d->work.Format, both->sign);
    EXPECT_TRUE(d->buttonRender->isEnabled());
    EXPECT_FALSE(d->summary->toPlainText().contains(QStringLiteral("Format absent")));
}

// Making no format the current one only disables Export: the format, the working preset, the
// extension and the summary stay as they were.
TEST_F(RenderDlgTest, NoCurrentFormatOnlyDisablesExport)
{
    TwPlugOFormat* both = format("Both", VA | V, "avi");
    for (bool createdata : {false, true}) {
        SCOPED_TRACE(createdata);
        TwOutputPreset p;
        p.setFormat(both);
        auto d = open(&p);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->currentFormat, both);
        ASSERT_TRUE(d->buttonRender->isEnabled());
        const unsigned flags = d->work.Flags;
        void* block = d->work.FormatParams;
        const QString ext = d->labelFileExt->text(), summary = d->summary->toHtml();
        d->setCurrentFormat(nullptr, createdata);
        EXPECT_FALSE(d->buttonRender->isEnabled());
        EXPECT_EQ(d->currentFormat, both);
        EXPECT_STREQ(d->work.Format, both->sign);
        EXPECT_EQ(d->work.Flags, flags);
        EXPECT_EQ(d->work.FormatParams, block);
        EXPECT_EQ(d->labelFileExt->text(), ext);
        EXPECT_EQ(d->summary->toHtml(), summary);
    }
}

TEST_F(RenderDlgTest, CheckoutAdjustsOrRejects)
{
    TwPlugOFormat* f = format("Checked", VA);
    f->CheckoutSettings = reinterpret_cast<void*>(&checkoutAdjusting);
    for (int r : {1, 0, -1, -2}) {
        checkResult = r;
        TwOutputPreset p;
        p.setFormat(f);
        p.Width = 352;
        auto d = open(&p);
        ASSERT_TRUE(d);
        d->removeCurrentFormat();
        d->changeCurrentFormat(f);
        const unsigned want = r > 0 ? 720 : 352;
        EXPECT_EQ(d->work.Width, want) << r;
        EXPECT_TRUE(d->summary->toPlainText().contains(QString::number(want))) << r;
        if (r > 0) {
            EXPECT_EQ(d->work.Height, 576u);
            EXPECT_DOUBLE_EQ(d->work.Timebase, 30.0);
            EXPECT_DOUBLE_EQ(d->work.Aspect, 1.5);
            EXPECT_DOUBLE_EQ(d->work.ImAspect, 0.5);
            EXPECT_EQ(d->work.Fields, 2u);
            EXPECT_EQ(d->work.Rate, 32000u);
            EXPECT_EQ(d->work.Channels, 1u);
            EXPECT_EQ(d->work.Bits, 8u);
        } else {
            EXPECT_NE(d->work.Fields, 2u) << r;
        }
    }
}

// The format's answer to the settings check is a line of the extended log only.
TEST_F(RenderDlgTest, CheckoutAnswerGoesToTheExtendedLog)
{
    TwPlugOFormat* f = format("Checked log", VA);
    f->CheckoutSettings = reinterpret_cast<void*>(&checkoutAdjusting);
    checkResult = -2;
    const QByteArray line = "of->checkoutSettings() returned -2";
    for (int level : {0, 1}) {
        const QString logFile = QString::fromStdString(path("checkout" + std::to_string(level) + ".log"));
        XoLog* saved = Log;
        {
            XoLog log(logFile, 0);
            log.level = level;
            Log = &log;
            TwOutputPreset p;
            p.setFormat(f);
            auto d = open(&p);
            ASSERT_TRUE(d);
            d->removeCurrentFormat();
            d->changeCurrentFormat(f);
            Log = saved;
        }
        QFile file(logFile);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        EXPECT_EQ(text.contains(line), level == 1) << level << ": " << text.toStdString();
    }
}

TEST_F(RenderDlgTest, PresetsMenuNewestFirstAppliedOnce)
{
    TwPlugOFormat* both = format("Both", VA | V);
    TwOutputPreset a(QStringLiteral("First")), b(QStringLiteral("Second"));
    a.setFormat(both);
    b.setFormat(both);
    a.Width = 111;
    b.Width = 222;
    a.addToList();
    b.addToList();
    TwOutputPreset p;
    p.setFormat(both);
    std::strcpy(p.FileName, "/tmp/kept");
    auto d = open(&p);
    d->fillupPresetsMenu();
    d->fillupPresetsMenu();
    ASSERT_EQ(d->presetsMenu->actions().size(), 2);
    EXPECT_EQ(d->presetsMenu->actions()[0]->text(), QStringLiteral("Second"));
    int applied = 0;
    QObject::connect(d->summary, &QTextEdit::textChanged, [&] { ++applied; });
    d->presetsMenu->actions()[1]->trigger();
    EXPECT_EQ(d->work.Width, 111u);
    EXPECT_EQ(d->editFilename->text(), QStringLiteral("/tmp/kept")) << "a ready-made preset keeps the file field";
    const int once = applied;
    d->presetsMenu->actions()[0]->trigger();
    EXPECT_EQ(d->work.Width, 222u);
    EXPECT_EQ(applied - once, once) << "each choice applied once";
    a.removeFromList();
    b.removeFromList();
    EXPECT_TRUE(d->buttonSelectPreset->isEnabled());
}

TEST_F(RenderDlgTest, BrowseOffersTheFormatAndAllFiles)
{
    TwPlugOFormat* f = dvAvi();
    std::vector<XoFileAsk> asked;
    QString answer;
    XoSetFileChooser([&](const XoFileAsk& a) {
        asked.push_back(a);
        return answer;
    });
    TwOutputPreset p;
    p.setFormat(f);
    std::strcpy(p.FileName, "/tmp/start");
    auto d = open(&p);
    d->buttonBrowse->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].filter, QStringLiteral("DV AVI Type 2   (*.avi);;All files   (*.*)"));
    EXPECT_EQ(d->editFilename->text(), QStringLiteral("/tmp/start")) << "cancelled";
    answer = QStringLiteral("C:\\films\\cut");
    d->buttonBrowse->click();
    EXPECT_EQ(d->editFilename->text(), QStringLiteral("C:/films/cut"));
    // Without a format: all files only.
    d->removeCurrentFormat();
    d->buttonBrowse->click();
    EXPECT_EQ(asked.back().filter, QStringLiteral("All files   (*.*)"));
    XoSetFileChooser(nullptr);
}

TEST_F(RenderDlgTest, NoFormatWithASaverMakesNoDialog)
{
    // The registry holds this format alone for the test.
    TwPlugOFormat* saved = TwPlugOFormat::llist;
    TwPlugOFormat* alone = format("Segments only", AS);
    TwPlugOFormat* after = alone->next;
    TwPlugOFormat::llist = alone;
    alone->next = nullptr;
    TwOutputPreset p;
    EXPECT_EQ(XoRenderDlg::create(nullptr, QString(), &p, &timeline, nullptr, 0, 1), nullptr);
    alone->next = after;
    TwPlugOFormat::llist = saved;
}

TEST_F(RenderDlgTest, PlainSettingsDialogAnswers)
{
    TwPlugOFormat* f = format("Plain", VA);
    TwOutputPreset p;
    p.setFormat(f);
    p.Timebase = 25;
    // OK with a frame rate the panel refuses: false, the preset unchanged.
    XoSetFormatDialogRunner([](QDialog* d) {
        if (auto* rate = d->findChild<QComboBox*>(QStringLiteral("comboTimebase")))
            rate->setEditText(QStringLiteral("0"));
        return int(QDialog::Accepted);
    });
    EXPECT_FALSE(TwEditFormatParams(nullptr, &p));
    EXPECT_EQ(p.Timebase, 25.0);
    XoSetFormatDialogRunner([](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_FALSE(TwEditFormatParams(nullptr, &p));
    XoSetFormatDialogRunner([](QDialog*) { return int(QDialog::Accepted); });
    EXPECT_TRUE(TwEditFormatParams(nullptr, &p));
    // Its buttons answer it: OK accepts, Cancel rejects.
    for (const char* button : {"buttonOk", "buttonCancel"}) {
        bool found = false;
        XoSetFormatDialogRunner([&](QDialog* d) {
            if (auto* b = d->findChild<QPushButton*>(QString::fromLatin1(button))) {
                found = true;
                b->click();
            }
            return d->result();
        });
        EXPECT_EQ(TwEditFormatParams(nullptr, &p), std::strcmp(button, "buttonOk") == 0) << button;
        EXPECT_TRUE(found) << button;
    }
    TwOutputPreset none;
    EXPECT_FALSE(TwEditFormatParams(nullptr, &none)) << "no format, no dialog";
    EXPECT_TRUE(XoOutputPresetIsValid(&p));
    EXPECT_FALSE(XoOutputPresetIsValid(&none));
    // A signature that no registered format has, even one differing only in case, is not valid.
    for (const char* sign : {"plain", "Plain ", "Not registered"}) {
        TwOutputPreset other;
        p.CopyTo(&other);
        std::snprintf(other.Format, sizeof other.Format, "%s", sign);
        EXPECT_FALSE(XoOutputPresetIsValid(&other)) << sign;
    }
}

// The plain dialog opens on the preset's own values: OK without a change keeps every one of them.
TEST_F(RenderDlgTest, PlainSettingsDialogShowsThePresetsValues)
{
    TwPlugOFormat* f = format("Plain frames", VA | VF);
    TwOutputPreset p;
    p.setFormat(f);
    p.Width = 400;
    p.Height = 300;
    p.Timebase = 12.5;
    p.Fields = 2;
    p.Rate = 22050;
    p.Channels = 1;
    p.Bits = 8;
    p.Step = 3;
    p.Digits = 6;
    TwOutputPreset before;
    p.CopyTo(&before);
    QString shownRate;
    XoSetFormatDialogRunner([&](QDialog* d) {
        if (auto* rate = d->findChild<QComboBox*>(QStringLiteral("comboTimebase"))) shownRate = rate->currentText();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(TwEditFormatParams(nullptr, &p));
    EXPECT_EQ(shownRate.trimmed(), QStringLiteral("12.5"));
    const uint32_t TwOutputPreset::*fields[] = {&TwOutputPreset::Width,    &TwOutputPreset::Height, &TwOutputPreset::Fields,
                                               &TwOutputPreset::Rate,     &TwOutputPreset::Channels,
                                               &TwOutputPreset::Bits,     &TwOutputPreset::Step,   &TwOutputPreset::Digits};
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(p.*fields[i], before.*fields[i]) << "field " << i;
    EXPECT_EQ(p.Timebase, 12.5);
}

// The stream flags each format type gives a preset: video and sound, video, sound, pictures;
// none outside the four types.
TEST(FormatTypes, StreamFlagsOfEachType)
{
    const unsigned flags[] = {0, 3, 1, 2, 1, 0};
    for (int type = -1; type <= XO_FORMAT_TYPES; ++type) EXPECT_EQ(XoFormatTypeFlags(type), flags[type + 1]) << type;
}

// The plain dialog: at least 320 wide; 8 pixels round the settings, 8 below them, then the button
// row (8 round it, OK 8 pixels before Cancel, centred between stretches); the group of the stream
// the preset lacks is hidden, and the digits only take input for a format that saves frames.
TEST_F(RenderDlgTest, PlainSettingsDialogLayout)
{
    // The formats' savers give the presets their flags words: both streams, pictures, sound.
    const struct {
        const char* name;
        int savers;
        bool digits;
    } rows[] = {{"Plain", VA, false}, {"Plain pictures", V, false}, {"Plain sound", A, false},
                {"Plain frames", VA | VF, true}};
    std::set<unsigned> flagsSeen;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TwPlugOFormat* f = format(r.name, r.savers);
        TwOutputPreset p;
        p.setFormat(f);
        int runs = 0;
        XoSetFormatDialogRunner([&](QDialog* d) {
            ++runs;
            EXPECT_EQ(d->minimumWidth(), 320);
            auto* v = qobject_cast<QVBoxLayout*>(d->layout());
            EXPECT_TRUE(v);
            if (!v) return int(QDialog::Rejected);
            EXPECT_EQ(v->contentsMargins(), QMargins(8, 8, 8, 8));
            EXPECT_EQ(v->count(), 3);
            if (v->count() != 3) return int(QDialog::Rejected);
            EXPECT_TRUE(v->itemAt(0)->widget());
            EXPECT_TRUE(v->itemAt(1)->spacerItem() && v->itemAt(1)->sizeHint().height() == 8);
            QWidget* row = v->itemAt(2)->widget();
            auto* h = row ? qobject_cast<QHBoxLayout*>(row->layout()) : nullptr;
            EXPECT_TRUE(h);
            if (!h) return int(QDialog::Rejected);
            EXPECT_EQ(h->contentsMargins(), QMargins(8, 8, 8, 8));
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("buttonOk"));
            auto* cancel = d->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
            EXPECT_TRUE(ok && cancel);
            if (!ok || !cancel || h->count() != 5) {
                ADD_FAILURE() << "the button row";
                return int(QDialog::Rejected);
            }
            EXPECT_TRUE(h->itemAt(0)->spacerItem() && (h->itemAt(0)->expandingDirections() & Qt::Horizontal));
            EXPECT_EQ(h->itemAt(1)->widget(), ok);
            EXPECT_TRUE(h->itemAt(2)->spacerItem() && h->itemAt(2)->sizeHint().width() == 8);
            EXPECT_EQ(h->itemAt(3)->widget(), cancel);
            EXPECT_TRUE(h->itemAt(4)->spacerItem() && (h->itemAt(4)->expandingDirections() & Qt::Horizontal));
            EXPECT_TRUE(ok->isDefault() && ok->autoDefault());
            EXPECT_FALSE(cancel->autoDefault());
            auto* video = d->findChild<QWidget*>(QStringLiteral("groupVideo"));
            auto* audio = d->findChild<QWidget*>(QStringLiteral("groupAudio"));
            auto* digits = d->findChild<QWidget*>(QStringLiteral("labelDigits"));
            EXPECT_TRUE(video && audio && digits);
            if (video && audio && digits) {
                const unsigned flags = p.Flags & 3;
                flagsSeen.insert(flags);
                EXPECT_EQ(video->isHidden(), !(flags & 1)) << flags;
                EXPECT_EQ(audio->isHidden(), (flags & 1) && !(flags & 2)) << flags;
                EXPECT_EQ(digits->isEnabled(), r.digits);
            }
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(TwEditFormatParams(nullptr, &p));
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(flagsSeen, (std::set<unsigned>{1, 2, 3}));
}

// A format's data-block dialog run for real (exec(), no runner) is destroyed on close: OK and
// Cancel each end it once, and the settings follow the button.
TEST_F(RenderDlgTest, ARealDataBlockDialogEndsOnceByEitherButton)
{
    TwPlugOFormat* f = format("Form format run for real", VA);
    if (!f->df) {
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
    }
    for (const char* button : {"Ok", "Cancel"}) {
        TwOutputPreset p;
        p.setFormat(f);
        f->df->dataIntSet(p.FormatParams, 0, 0, 5);
        XoSetFormatDialogRunner(nullptr);
        QPointer<QDialog> shown;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!shown) return;
            f->df->dataIntSet(p.FormatParams, 0, 0, 7); // the dialog edits the block in place
            if (auto* b = shown->findChild<QPushButton*>(QLatin1String(button))) b->click();
        });
        const bool ok = std::strcmp(button, "Ok") == 0;
        EXPECT_EQ(TwEditFormatParams(nullptr, &p), ok) << button;
        EXPECT_TRUE(shown.isNull()) << button << ": the dialog outlived its run";
        EXPECT_EQ(f->df->dataIntGet(p.FormatParams, 0, 0), ok ? 7 : 5) << button;
    }
}

TEST_F(RenderDlgTest, DataBlockDialogChecksAgainAfterARejection)
{
    static std::vector<int> answers;
    static auto check = [](t_XoHostInfo*) {
        const int r = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return r;
    };
    TwPlugOFormat* f = format("Form format", VA);
    if (!f->df) {
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
        f->df->fieldAdd(DF_LONG, "Speed", 1);
        f->CheckoutSettings = reinterpret_cast<void*>(+check);
    }
    struct Case {
        const char* what;
        std::vector<int> checks; // the format's answers, in order
        std::vector<bool> oks;   // OK or Cancel of each dialog shown
        bool result;
        int quality; // the block afterwards
        int boxes;   // "Invalid settings." boxes
    } cases[] = {
        {"accepted at once", {0}, {true}, true, 7, 0},
        {"positive is valid", {2}, {true}, true, 7, 0},
        {"-1 then Cancel restores", {-1}, {true, false}, false, 5, 1},
        {"-2 is invalid too", {-2, 0}, {true, true}, true, 7, 1},
    };
    for (const Case& c : cases) {
        TwOutputPreset p;
        p.setFormat(f);
        f->df->dataIntSet(p.FormatParams, 0, 0, 5);
        answers = c.checks;
        size_t shown = 0;
        XoSetFormatDialogRunner([&](QDialog*) {
            // The dialog edits the block in place.
            f->df->dataIntSet(p.FormatParams, 0, 0, 7);
            return shown < c.oks.size() && c.oks[shown++] ? 1 : 0;
        });
        g_asked.clear();
        EXPECT_EQ(TwEditFormatParams(nullptr, &p), c.result) << c.what;
        EXPECT_EQ(f->df->dataIntGet(p.FormatParams, 0, 0), c.quality) << c.what;
        EXPECT_EQ(int(g_asked.size()), c.boxes) << c.what;
        if (c.boxes) EXPECT_EQ(g_asked[0].text, QStringLiteral("Invalid settings.")) << c.what;
    }
}

// What a format's own settings dialog was handed, and what it answers.
struct OwnDialog {
    int calls = 0;
    int answer = 1;
    void* presetSlot = nullptr;
    void* dataBlock = nullptr;
    DForm* form = nullptr;
    TwPlugOFormat* format = nullptr;
    std::string host; // "rate wxh image-aspect pixel-aspect fields audio-rate channels bits"
};
OwnDialog g_own;

int ownDialog(t_XoHostInfo* hi)
{
    ++g_own.calls;
    VaVavureComBlock* b = hi->comBlock;
    if (XoRIP::CT_OUTPRESET >= 0) g_own.presetSlot = b->pointers[XoRIP::CT_OUTPRESET];
    g_own.dataBlock = b->dataBlock;
    g_own.form = b->form;
    g_own.format = b->outputFormat;
    char text[160];
    std::snprintf(text, sizeof text, "%g %ux%u %g %g %d %u %u %u", hi->timebase, hi->width, hi->height, hi->imageAspect,
                  hi->pixelAspect, int(hi->fields), hi->audioRate, hi->audioChannels, hi->audioBits);
    g_own.host = text;
    // The dialog's own choices, handed back whatever it answers.
    hi->timebase = 30;
    hi->width = 320;
    hi->height = 240;
    hi->imageAspect = 0.5;
    hi->pixelAspect = 1.25;
    hi->fields = 1;
    hi->audioRate = 48000;
    hi->audioChannels = 1;
    hi->audioBits = 8;
    return g_own.answer;
}

// A format with its own dialog: that dialog alone edits, handed the preset in its slot (whichever
// slot was reserved for it), the settings block and form, the format and the preset's nine
// values; a non-zero answer takes the nine values back, zero leaves the preset as it was.
TEST_F(RenderDlgTest, FormatsOwnDialogEditsTheNineValues)
{
    TwPlugOFormat* f = format("Own dialog", VA);
    if (!f->df) {
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
    }
    f->ShowUserDialog = reinterpret_cast<void*>(&ownDialog);
    int formRuns = 0;
    XoSetFormatDialogRunner([&](QDialog*) {
        ++formRuns;
        return int(QDialog::Accepted);
    });
    const int reserved = XoRIP::CT_OUTPRESET;
    ASSERT_GE(reserved, 0);
    for (int slot : {reserved, 0}) {
        for (int answer : {0, 1, 2}) {
            SCOPED_TRACE("slot " + std::to_string(slot) + ", answer " + std::to_string(answer));
            XoRIP::CT_OUTPRESET = slot;
            TwOutputPreset p;
            p.setFormat(f);
            p.Timebase = 25;
            p.Width = 720;
            p.Height = 576;
            p.ImAspect = 0.75;
            p.Aspect = 1.0666;
            p.Fields = 2;
            p.Rate = 44100;
            p.Channels = 2;
            p.Bits = 16;
            g_own = OwnDialog{};
            g_own.answer = answer;
            const bool result = TwEditFormatParams(nullptr, &p);
            XoRIP::CT_OUTPRESET = reserved;
            EXPECT_EQ(g_own.calls, 1);
            EXPECT_EQ(formRuns, 0) << "the fields' dialog is not shown";
            EXPECT_EQ(g_own.presetSlot, static_cast<void*>(&p));
            EXPECT_EQ(g_own.dataBlock, p.FormatParams);
            EXPECT_EQ(g_own.form, f->df);
            EXPECT_EQ(g_own.format, f);
            EXPECT_EQ(g_own.host, "25 720x576 0.75 1.0666 2 44100 2 16");
            EXPECT_EQ(result, answer != 0);
            char values[160];
            std::snprintf(values, sizeof values, "%g %ux%u %g %g %u %u %u %u", p.Timebase, p.Width, p.Height, p.ImAspect,
                          p.Aspect, p.Fields, p.Rate, p.Channels, p.Bits);
            EXPECT_EQ(std::string(values), answer ? "30 320x240 0.5 1.25 1 48000 1 8" : "25 720x576 0.75 1.0666 2 44100 2 16");
        }
    }
    f->ShowUserDialog = nullptr;
}

// "Format Settings..." in the export dialog edits the working preset through the format's
// settings: a confirmed edit shows in the summary, a cancelled one changes nothing; the caller's
// preset stays as it was until Close.
TEST_F(RenderDlgTest, FormatSettingsButtonEditsTheWorkingPreset)
{
    TwPlugOFormat* f = format("Own dialog", VA);
    if (!f->df) {
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
    }
    f->ShowUserDialog = reinterpret_cast<void*>(&ownDialog);
    for (int answer : {1, 0}) {
        SCOPED_TRACE("answer " + std::to_string(answer));
        TwOutputPreset p;
        p.setFormat(f);
        p.Width = 720;
        p.Height = 576;
        auto d = open(&p);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->work.Width, 720u);
        g_own = OwnDialog{};
        g_own.answer = answer;
        d->buttonOptions->click();
        EXPECT_EQ(g_own.calls, 1);
        EXPECT_EQ(d->work.Width, answer ? 320u : 720u);
        EXPECT_EQ(d->work.Height, answer ? 240u : 576u);
        const QString summary = d->summary->toHtml();
        EXPECT_EQ(summary.contains(QStringLiteral("320 x 240")), answer != 0) << summary.toStdString();
        EXPECT_EQ(summary.contains(QStringLiteral("720 x 576")), answer == 0) << summary.toStdString();
        EXPECT_EQ(p.Width, 720u);
    }
    f->ShowUserDialog = nullptr;
}

// A settings dialog that cannot be made (no call slot left for it) answers as a cancel: false,
// the block as it was, and the reason said once.
TEST_F(RenderDlgTest, DataBlockDialogThatCannotBeMadeIsACancel)
{
    TwPlugOFormat* f = format("Slotless form", VA);
    if (!f->df) {
        f->df = new DForm;
        f->df->fieldAdd(DF_LONG, "Quality", 1);
    }
    TwOutputPreset p;
    p.setFormat(f);
    f->df->dataIntSet(p.FormatParams, 0, 0, 5);
    const int32_t slot = TwParams::CT_TWPARAMS, free = VaVavureComBlock::firstfree;
    TwParams::CT_TWPARAMS = -1;
    VaVavureComBlock::firstfree = VaVavureComBlock::limit;
    int runs = 0;
    XoSetFormatDialogRunner([&](QDialog* d) {
        ++runs;
        if (d) f->df->dataIntSet(p.FormatParams, 0, 0, 7);
        return 1;
    });
    g_asked.clear();
    const bool result = TwEditFormatParams(nullptr, &p);
    TwParams::CT_TWPARAMS = slot;
    VaVavureComBlock::firstfree = free;
    EXPECT_FALSE(result);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(f->df->dataIntGet(p.FormatParams, 0, 0), 5);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_TRUE(g_asked[0].text.contains(QStringLiteral("cannot be opened"))) << g_asked[0].text.toStdString();
}

// F1 asks for the manual at the dialog's own topic; no other key does, and Escape ends nothing.
TEST_F(RenderDlgTest, F1AsksForTheManualAndNoOtherKeyDoes)
{
    TwOutputPreset p;
    std::vector<std::pair<QWidget*, std::string>> asked;
    format("Both", VA | V);
    XoExportHost.help = [&](QWidget* w, const char* topic) { asked.push_back({w, topic}); };
    auto d = open(&p);
    ASSERT_TRUE(d);
    d->show();
    for (Qt::Key k : {Qt::Key_A, Qt::Key_Escape, Qt::Key_F2, Qt::Key_Return}) QTest::keyClick(d.get(), k);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(d->isVisible());
    QTest::keyClick(d.get(), Qt::Key_F1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, d.get());
    EXPECT_EQ(asked[0].second, "export_settings_window");
    EXPECT_TRUE(d->isVisible());
    XoExportHost.help = nullptr;
}

// The dialog's grid: margin and spacing 8, four columns, each row's widgets in their cells and
// spans (the preset row in the middle two columns only), the option boxes three to a column.
TEST_F(RenderDlgTest, GridCellsAndSpans)
{
    TwOutputPreset p;
    format("Both", VA | V);
    auto d = open(&p);
    ASSERT_TRUE(d);
    auto* grid = qobject_cast<QGridLayout*>(d->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(grid->horizontalSpacing(), 8);
    EXPECT_EQ(grid->verticalSpacing(), 8);
    EXPECT_EQ(grid->columnCount(), 4);
    QWidget* fake = d->findChild<QWidget*>(QStringLiteral("fake"));
    QWidget* obox = d->findChild<QWidget*>(QStringLiteral("obox"));
    ASSERT_TRUE(fake && obox);
    const struct {
        QWidget* w;
        std::array<int, 4> at; // row, column, rows, columns
    } rows[] = {
        {d->labelFilename, {0, 0, 1, 1}},   {d->editFilename, {0, 1, 1, 3}},
        {d->labelFileExt, {0, 1, 1, 3}},    {d->buttonBrowse, {0, 1, 1, 3}},
        {d->labelFormat, {1, 0, 1, 1}},     {d->comboFType, {1, 1, 1, 3}},
        {d->buttonOptions, {1, 1, 1, 3}},   {d->summary, {2, 0, 1, 4}},
        {obox, {3, 0, 1, 4}},               {d->buttonSelectPreset, {4, 1, 1, 2}},
        {d->buttonSavePreset, {4, 1, 1, 2}}, {fake, {5, 0, 1, 4}},
        {d->buttonOK->parentWidget(), {6, 0, 1, 4}},
    };
    for (const auto& r : rows) EXPECT_EQ(gridCell(grid, r.w), r.at) << r.w->objectName().toStdString();
    // Size policies, horizontal and vertical.
    const struct {
        QWidget* w;
        QSizePolicy::Policy h, v;
    } policies[] = {
        {d->labelFilename, QSizePolicy::Maximum, QSizePolicy::Maximum},
        {d->labelFormat, QSizePolicy::Maximum, QSizePolicy::Maximum},
        {d->buttonBrowse, QSizePolicy::Maximum, QSizePolicy::Minimum},
        {d->buttonOptions, QSizePolicy::Minimum, QSizePolicy::Minimum},
        {d->summary, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding},
        {d->buttonSelectPreset, QSizePolicy::Minimum, QSizePolicy::Maximum},
        {d->buttonSavePreset, QSizePolicy::Maximum, QSizePolicy::Minimum},
        {d->buttonOK->parentWidget(), QSizePolicy::Expanding, QSizePolicy::Maximum},
    };
    for (const auto& c : policies) {
        EXPECT_EQ(c.w->sizePolicy().horizontalPolicy(), c.h) << c.w->objectName().toStdString();
        EXPECT_EQ(c.w->sizePolicy().verticalPolicy(), c.v) << c.w->objectName().toStdString();
    }
    auto* og = qobject_cast<QGridLayout*>(obox->layout());
    ASSERT_TRUE(og);
    QCheckBox* checks[5] = {d->checkYellow, d->checkAutoImport, d->checkAudioMixedDown, d->checkAudioSeparateWav,
                            d->checkDontUseSmartRendering};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gridCell(og, checks[i]), (std::array<int, 4>{i % 3, i / 3, 1, 1})) << i;
}

// The summary views' height: the line height of their font times their lines, plus 8 pixels.
TEST(SummaryHeight, LinesTimesTheLineHeightPlusEight)
{
    QTextEdit summary;
    const int line = QFontMetrics(summary.font()).lineSpacing();
    for (const auto& [text, lines] : {std::pair<const char*, int>{"one", 1}, {"a\nb\nc", 3}, {"", 1}}) {
        summary.setPlainText(QString::fromLatin1(text));
        XoSummaryHeight(&summary);
        EXPECT_EQ(summary.minimumHeight(), line * lines + 8) << text;
    }
}

} // namespace

// Before a dialog is built, nothing is exported as a segment only and written files are imported.
TEST(ExportOptions, ValuesAtProgramStart)
{
    const int expected[5] = {0, 1, 0, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kOptionsAtStart[i], expected[i]) << i;
}
