// The preferences dialog offscreen: its pages and rows, each kind's editor answered by the
// test, Apply, Cancel and the reset, the hover and the value cells' pixels; the keys it stores
// read back by the Python configuration reader.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vavavure.h"
#include "xochoosecolor.h"
#include "xochoosefloat.h"
#include "xochoosers.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xonumber.h"
#include "xopaths.h"
#include "xopreflook.h"
#include "xoprefsdlg.h"
#include "xoprompter.h"
#include "xoshellsvc.h"

namespace {

// Makes one scratch directory per process and hands the same path to each caller. The static
// initialiser runs once, so the globals it fills, vcomfname and pt_user, are set on the first call
// and stay set for the later tests.
std::string home()
{
    static std::string h = [] {
        char tmpl[] = "/tmp/vmprefsdlgXXXXXX";
        std::string d = mkdtemp(tmpl);
        std::strcpy(vcomfname, "vmedit");
        std::strcpy(pt_user, d.c_str());
        // A lambda given to atexit cannot capture, so the path is kept in a static of its own. It
        // is constructed before the handler is registered, so the handler runs before the string
        // is destroyed.
        static std::string removeAtExit = d;
        atexit([] {
            // The error_code overload reports a failed removal instead of throwing, since an
            // exception leaving an exit handler would terminate the process.
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return h;
}

// Runs a shell command and returns what it wrote to standard output. The status is written only
// when the pipe could be opened, so callers preset it to a failing value such as -1.
std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    // A line longer than the buffer arrives in several pieces, which the appending joins again.
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    *status = pclose(p);
    return out;
}

// What the editors are answered with; each run is counted.
struct Answers {
    // Each counter grows on every run of its kind of editor, cancelled ones included, so a test
    // can tell "nothing opened" from "opened and dismissed".
    int dialogs = 0, menus = 0, fonts = 0;
    QColor color{10, 20, 30};
    // Negative means unused. Otherwise it is written over the red field's value after the whole
    // numbers, which lets a test give 127.5, a number that QColor::red() cannot supply.
    double colorRed = -1; // a red component of the chooser's field (for fractions)
    QString number = QStringLiteral("12.9");
    QString text = QStringLiteral("/media/fast");
    int entry = 1;       // menu entry chosen; -1 dismisses
    bool accept = true;  // false cancels every editor
    QStringList menuTexts;
    // Index of the checked entry in the last menu that had one. It is not reset between menus,
    // unlike menuTexts, so read it right after the press it belongs to.
    int menuChecked = -1;
    QPoint menuAt;
    QFont font = XoNamedFont(QStringLiteral("DejaVu Serif"), 14);
    // The runners that were in force before, put back by the destructor. Objects of this type must
    // therefore end in the reverse order of their making, as local variables do.
    XoPrefsRunners old;
    Answers()
    {
        // The lambdas hold this object's address, so it must stay where it is while they are
        // installed. From here on a press reaches dialog(), menu() or the font lambda and no
        // editor waits for a user.
        old = XoSetPrefsRunners({
            .dialog = [this](QDialog* d) { return dialog(d); },
            .menu = [this](QMenu* m, const QPoint& at) { return menu(m, at); },
            .font =
                [this](QFont* f, QWidget*) {
                    ++fonts;
                    if (accept) *f = font;
                    return accept;
                },
        });
    }
    ~Answers() { XoSetPrefsRunners(old); }
    // Plays the user in a chooser: it finds the concrete type, fills the fields and closes the
    // dialog. A dialog of another type is answered as rejected, without being touched.
    int dialog(QDialog* d)
    {
        ++dialogs;
        // Cancelling comes before the fields are filled, so a cancelled chooser still holds the
        // value it was opened with.
        if (!accept) {
            d->reject();
            return QDialog::Rejected;
        }
        if (auto* c = qobject_cast<XoChooseColorDlg*>(d)) {
            c->redField()->setValue(color.red());
            c->greenField()->setValue(color.green());
            c->blueField()->setValue(color.blue());
            // This must follow setValue, which would otherwise replace the fraction with the whole
            // number.
            if (colorRed >= 0) c->redField()->value = colorRed;
            d->accept();
            return QDialog::Accepted;
        }
        if (auto* f = qobject_cast<XoChooseFloatDlg*>(d)) {
            f->valueBox()->setText(number);
            // accept is called through the QDialog base, where it is public and virtual, so an
            // override in the chooser still runs.
            static_cast<QDialog*>(f)->accept();
            // The chooser's own result is returned and not a fixed Accepted, because it may refuse
            // the number, as it does with 0 undo steps.
            return f->result();
        }
        if (auto* s = qobject_cast<XoChooseStringDlg*>(d)) {
            s->valueBox()->setText(text);
            static_cast<QDialog*>(s)->accept();
            return s->result();
        }
        return QDialog::Rejected;
    }
    // Records the menu's texts, its checked entry and its place, then picks an entry by index
    // without showing anything.
    QAction* menu(QMenu* m, const QPoint& at)
    {
        ++menus;
        menuTexts.clear();
        menuAt = at;
        const QList<QAction*> acts = m->actions();
        for (int i = 0; i < acts.size(); ++i) {
            menuTexts << acts[i]->text();
            if (acts[i]->isChecked()) menuChecked = i;
        }
        // An index outside the entries, such as -1, gives a null action, which stands for a
        // dismissed menu.
        return entry >= 0 && entry < acts.size() ? acts[entry] : nullptr;
    }
};

// Answers every prompt with the same button index and keeps a copy of each for checking. As a
// fixture member it is in place before SetUp and goes after TearDown, so no prompt waits for a
// user in between.
struct Prompts {
    std::vector<XoPrompt> seen;
    int answer = 0;
    XoPrompter old;
    Prompts()
    {
        old = XoSetPrompter([this](const XoPrompt& q) {
            seen.push_back(q);
            return answer;
        });
    }
    ~Prompts() { XoSetPrompter(old); }
    // Counts the restart notices since the list was last cleared. Tests clear it before an Apply
    // when earlier prompts must not count.
    int restarts() const
    {
        return int(std::count_if(seen.begin(), seen.end(), [](const XoPrompt& q) {
            return q.text.startsWith(QStringLiteral("Some critical settings have been changed."));
        }));
    }
};

// Builds the settings from their defaults for each test and takes them down afterwards. A test
// sets the globals it needs, calls make(), presses rows through press() with an Answers object
// alive, and then compares the edited values in the rows with the variables in force.
struct PrefsDlgTest : ::testing::Test {
    Prompts prompts;
    // The null pointer ends the list and is copied with it, so the dialog offers three languages:
    // index 0 is EN, 1 is DE and 2 is FR.
    const char* langs[4] = {"EN", "DE", "FR", nullptr};
    XoPrefs* dlg = nullptr;

    void SetUp() override
    {
        // First, so that the program name and the user directory are set before the configuration
        // and the default preferences are made.
        home();
        MAINcfg = InifAlloc();
        std::memcpy(XoLangs, langs, sizeof langs);
        XoPrefsLook = {};
        InitDefaultPrefs();
    }
    void TearDown() override
    {
        // The dialog goes before the preferences and the configuration it was built on. Deleting
        // it must also clear the global Prefs, which the next line checks; deleting a null pointer
        // is harmless for tests that made none.
        delete dlg;
        EXPECT_EQ(Prefs, nullptr);
        DenitDefaultPrefs();
        InifFree(MAINcfg);
        MAINcfg = nullptr;
        // The slots hold plain pointers to a test's strings, so they are cleared here. Slot 0 is
        // left as it is.
        for (int i = 1; i < XO_LANG_SLOTS; ++i) XoLangs[i] = nullptr;
    }
    // Builds a new dialog from the settings as they are now, deleting the previous one first.
    // Settings changed later are not expected to show until make() is called again, and row
    // pointers from the old dialog are then invalid.
    XoPrefs* make()
    {
        delete dlg;
        InitPrefsWindow(nullptr);
        dlg = Prefs;
        return dlg;
    }
    // The row at a path of labels.
    XoPrefsTreeItem* row(const QStringList& path) const
    {
        // Descends one label per step, a null item standing for the invisible root. The first
        // match on a level wins. An unknown label or an empty path gives null, so callers that use
        // the result at once must name an existing row.
        QTreeWidgetItem* at = nullptr;
        for (const QString& label : path) {
            QTreeWidgetItem* next = nullptr;
            const int n = at ? at->childCount() : dlg->tree->topLevelItemCount();
            for (int i = 0; i < n && !next; ++i) {
                QTreeWidgetItem* c = at ? at->child(i) : dlg->tree->topLevelItem(i);
                if (c->text(0) == label) next = c;
            }
            if (!next) return nullptr;
            at = next;
        }
        // The cast relies on each row of this tree being made as an XoPrefsTreeItem.
        return static_cast<XoPrefsTreeItem*>(at);
    }
    QString value(const QStringList& path) const
    {
        XoPrefsTreeItem* r = row(path);
        // The placeholder turns a wrong path into a readable mismatch instead of a crash.
        return r ? r->item->valueText() : QStringLiteral("<no row>");
    }
    static QStringList children(QTreeWidgetItem* p)
    {
        QStringList l;
        for (int i = 0; i < p->childCount(); ++i) l << p->child(i)->text(0);
        return l;
    }
    // Counts the rows below p without p itself, or the whole tree for null. For "Render", which
    // has one childless row, it gives 1.
    int countRows(QTreeWidgetItem* p = nullptr) const
    {
        const int n = p ? p->childCount() : dlg->tree->topLevelItemCount();
        int total = 0;
        for (int i = 0; i < n; ++i) total += 1 + countRows(p ? p->child(i) : dlg->tree->topLevelItem(i));
        return total;
    }
    // Calls the slot directly, so the test needs neither a visible window nor coordinates; the
    // route through a real mouse click has a test of its own.
    void press(XoPrefsTreeItem* r, int column) { dlg->tree->slotPressed(r, column); }
    // Pages open, headers under "Windows" closed.
    void expectFreshExpansion()
    {
        for (const char* p : {"Miscellaneous", "Render", "Windows"}) EXPECT_TRUE(row({p})->isExpanded()) << p;
        for (const QStringList& h : {QStringList{"Windows", "Effects"}, QStringList{"Windows", "Preview"},
                                     QStringList{"Windows", "Timeline"}, QStringList{"Windows", "Effects", "Parameter Value"},
                                     QStringList{"Windows", "Timeline", "Clip"}})
            EXPECT_FALSE(row(h)->isExpanded()) << h.join(u'/').toStdString();
    }
};

TEST_F(PrefsDlgTest, PagesInSortedOrder)
{
    make();
    EXPECT_EQ(dlg->objectName(), QStringLiteral("XoPrefs"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Preferences"));
    EXPECT_TRUE(dlg->isModal());
    EXPECT_EQ(dlg->tree->objectName(), QStringLiteral("XoPrefsTree"));
    EXPECT_EQ(dlg->tree->headerItem()->text(0), QStringLiteral("Parameter"));
    EXPECT_EQ(dlg->tree->headerItem()->text(1), QStringLiteral("Value"));
    EXPECT_FALSE(dlg->buttonApply->isEnabled());
    // 3 pages, 8 rows under Miscellaneous, 1 under Render and 47 under Windows make 59. The model
    // holds the same number, one item for each row, headers included.
    EXPECT_EQ(countRows(), 59);
    EXPECT_EQ(int(dlg->model.items.size()), 59);
    QStringList top;
    for (int i = 0; i < dlg->tree->topLevelItemCount(); ++i) top << dlg->tree->topLevelItem(i)->text(0);
    EXPECT_EQ(top, (QStringList{"Miscellaneous", "Render", "Windows"}));
    EXPECT_EQ(children(row({"Miscellaneous"})),
              (QStringList{"Background rendering directory", "Clip icons", "Default still frame length", "Language",
                           "Maximum waveform length", "Parameter control adjusts selected key of corresponding curve",
                           "Playback audio buffer", "Undo steps"}));
    EXPECT_EQ(children(row({"Render"})), QStringList{"Parameter affects re-render"});
    EXPECT_EQ(children(row({"Windows"})), (QStringList{"Effects", "Preview", "Timeline"}));
    EXPECT_EQ(children(row({"Windows", "Effects"})),
              (QStringList{"Background Color", "Line Color", "Parameter Name", "Parameter Value"}));
    EXPECT_EQ(children(row({"Windows", "Effects", "Parameter Name"})), (QStringList{"Font", "Text Color"}));
    EXPECT_EQ(children(row({"Windows", "Effects", "Parameter Value"})),
              (QStringList{"Active Color", "Active Text Color", "Background Color", "Font", "Text Color"}));
    EXPECT_EQ(children(row({"Windows", "Preview"})),
              (QStringList{"Background Color", "Frame Color", "Grid color", "Scrubbing preview audio frames",
                           "Text Color", "Text Font"}));
    EXPECT_EQ(children(row({"Windows", "Timeline"})),
              (QStringList{"Background Color", "Clip", "Scale", "Tabs position", "Time Cursor Color", "Track",
                           "Track Header"}));
    EXPECT_EQ(children(row({"Windows", "Timeline", "Scale"})), (QStringList{"Line Color", "Text Color", "Text Font"}));
    const QStringList seven{"Border Color", "Border Shadow Color", "Color", "Selected Color", "Selected Text Color",
                            "Text Color", "Text Font"};
    EXPECT_EQ(children(row({"Windows", "Timeline", "Track Header"})), seven);
    EXPECT_EQ(children(row({"Windows", "Timeline", "Clip"})), seven);
    EXPECT_EQ(children(row({"Windows", "Timeline", "Track"})), (QStringList{"Border Color", "Border Shadow Color", "Color"}));
    expectFreshExpansion();

    // Kinds and bindings of a few rows; headers drawn bold.
    EXPECT_EQ(row({"Windows", "Effects", "Parameter Value", "Background Color"})->item->color, PrefColors[3]);
    EXPECT_EQ(row({"Windows", "Timeline", "Clip", "Text Font"})->item->font, PrefFonts[13]);
    EXPECT_EQ(row({"Windows", "Preview", "Grid color"})->item->color, PrefColors[53]);
    EXPECT_EQ(row({"Windows", "Timeline"})->font(0).weight(), QFont::Bold);
    EXPECT_NE(row({"Windows", "Timeline", "Clip", "Color"})->font(0).weight(), QFont::Bold);
    int critical = 0;
    // Adds the flags as 0 or 1. The total of 2 together with the two rows checked below shows that
    // no other row asks for a restart.
    for (const auto& it : dlg->model.items) critical += it->restartCritical;
    EXPECT_EQ(critical, 2);
    EXPECT_TRUE(row({"Miscellaneous", "Language"})->item->restartCritical);
    EXPECT_TRUE(row({"Miscellaneous", "Background rendering directory"})->item->restartCritical);
}

// The icon is the preferences picture on a square three pixels short of the title bar's height.
TEST_F(PrefsDlgTest, IconIsASquareThreePixelsBelowTheTitleBarHeight)
{
    make();
    // The height depends on the style in use, so it is asked for and not written as a number.
    const int side = dlg->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dlg) - 3;
    ASSERT_GT(side, 8);
    const QIcon icon = dlg->windowIcon();
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(side, side)});
    // Scaled with the same modes and to the same square as expected of the dialog; another
    // transformation mode would give other pixels and fail the exact comparison.
    const QImage want =
        QPixmap(XpmPrefs).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
    EXPECT_EQ(icon.pixmap(QSize(side, side)).toImage(), want);
}

// The tree above the button row in an 8-pixel margin; the row holds Apply and Defaults on the
// left and Cancel and OK on the right, 8 pixels apart.
TEST_F(PrefsDlgTest, TreeAndButtonRowInAnEightPixelMargin)
{
    make();
    dlg->show();
    QApplication::processEvents();
    // The numbers below are worked out from this size, so the test stops here if it differs.
    ASSERT_EQ(dlg->size(), QSize(640, 520));
    EXPECT_EQ(dlg->tree->minimumSize(), QSize(480, 320));
    const QRect tree = dlg->tree->geometry();
    EXPECT_EQ(tree.topLeft(), QPoint(8, 8));
    // QRect::right() is the last column inside the rectangle, hence the extra 1: 640 - 1 - 8 =
    // 631. In the same way the neighbour of a button starts at right() + 1 + 8.
    EXPECT_EQ(tree.right(), 640 - 1 - 8);
    const QRect apply = dlg->buttonApply->geometry(), defaults = dlg->buttonDefaults->geometry(),
                cancel = dlg->buttonCancel->geometry(), ok = dlg->buttonOk->geometry();
    EXPECT_EQ(apply.left(), 8);
    EXPECT_EQ(defaults.left(), apply.right() + 1 + 8);
    EXPECT_EQ(ok.right(), 640 - 1 - 8);
    EXPECT_EQ(cancel.right() + 1 + 8, ok.left());
    EXPECT_GT(cancel.left(), defaults.right() + 1 + 8); // the stretch between the pairs
    for (const QRect& b : {apply, defaults, cancel, ok}) {
        EXPECT_GT(b.top(), tree.bottom());
        EXPECT_EQ(b.bottom(), 520 - 1 - 8);
    }
    dlg->hide();
}

// Every colour and font row of the tree edits its own slot, and no other row edits one.
TEST_F(PrefsDlgTest, EveryColourAndFontRowIsBoundToItsSlot)
{
    make();
    const QStringList effects{"Windows", "Effects"}, name = effects + QStringList{"Parameter Name"},
                      value = effects + QStringList{"Parameter Value"}, preview{"Windows", "Preview"},
                      timeline{"Windows", "Timeline"}, scale = timeline + QStringList{"Scale"},
                      header = timeline + QStringList{"Track Header"}, track = timeline + QStringList{"Track"},
                      clip = timeline + QStringList{"Clip"};
    // A slot indexes PrefFonts when font is set and PrefColors otherwise, so the same number may
    // stand in the table twice, as 15 does for the preview's font and the track header's colour.
    struct Bound {
        QStringList parent;
        const char* label;
        bool font;
        int slot;
    };
    const Bound bound[] = {
        {name, "Font", true, 0},
        {name, "Text Color", false, 5},
        {value, "Font", true, 1},
        {value, "Background Color", false, 3},
        {value, "Text Color", false, 6},
        {value, "Active Color", false, 8},
        {value, "Active Text Color", false, 9},
        {effects, "Line Color", false, 4},
        {effects, "Background Color", false, 7},
        {preview, "Text Font", true, 15},
        {preview, "Text Color", false, 51},
        {preview, "Background Color", false, 50},
        {preview, "Frame Color", false, 52},
        {preview, "Grid color", false, 53},
        {timeline, "Background Color", false, 46},
        {timeline, "Time Cursor Color", false, 45},
        {scale, "Text Font", true, 10},
        {scale, "Text Color", false, 10},
        {scale, "Line Color", false, 11},
        {header, "Color", false, 15},
        {header, "Selected Color", false, 16},
        {header, "Text Font", true, 12},
        {header, "Text Color", false, 19},
        {header, "Selected Text Color", false, 20},
        {header, "Border Color", false, 17},
        {header, "Border Shadow Color", false, 18},
        {track, "Color", false, 25},
        {track, "Border Color", false, 26},
        {track, "Border Shadow Color", false, 27},
        {clip, "Color", false, 34},
        {clip, "Selected Color", false, 35},
        {clip, "Text Font", true, 13},
        {clip, "Text Color", false, 32},
        {clip, "Selected Text Color", false, 33},
        {clip, "Border Color", false, 30},
        {clip, "Border Shadow Color", false, 31},
    };
    // Untyped pointers let the addresses of fonts and colours share one set.
    std::set<const void*> expected;
    for (const Bound& b : bound) {
        const QStringList path = b.parent + QStringList{QString::fromLatin1(b.label)};
        SCOPED_TRACE(path.join(u'/').toStdString());
        XoPrefsTreeItem* r = row(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->item->kind, b.font ? PREF_FONT : PREF_COLOR);
        if (b.font)
            EXPECT_EQ(r->item->font, PrefFonts[b.slot]);
        else
            EXPECT_EQ(r->item->color, PrefColors[b.slot]);
        expected.insert(b.font ? static_cast<const void*>(PrefFonts[b.slot]) : PrefColors[b.slot]);
    }
    std::set<const void*> seen;
    // Visits the whole tree and gathers the slots that rows point to. It is a std::function
    // because the lambda has to call itself; null starts at the pages.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* p) {
        const int n = p ? p->childCount() : dlg->tree->topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            auto* c = static_cast<XoPrefsTreeItem*>(p ? p->child(i) : dlg->tree->topLevelItem(i));
            if (c->item->color) seen.insert(c->item->color);
            if (c->item->font) seen.insert(c->item->font);
            walk(c);
        }
    };
    walk(nullptr);
    // The loop above proved each listed row right; equal sets also prove that no other row brings
    // in a slot outside the table.
    EXPECT_EQ(seen, expected);
}

TEST_F(PrefsDlgTest, ValuesShownFromTheSettings)
{
    const char* many[41];
    many[0] = "EN";
    // Static because XoLangs keeps pointers to these strings until TearDown clears them, after
    // this function has returned.
    static char codes[39][3];
    for (int i = 1; i < 40; ++i) {
        // Two letters and the closing zero fill the 3 bytes. i = 1 gives "AB", 25 gives "AZ", 26
        // gives "BA" and 39 gives "BN", so the codes all differ.
        std::snprintf(codes[i - 1], 3, "%c%c", 'A' + i / 26, 'A' + i % 26);
        many[i] = codes[i - 1];
    }
    many[40] = nullptr;
    // Copies 41 pointers, the ending null included, so XoLangs must have at least that many slots.
    std::memcpy(XoLangs, many, sizeof many);
    // None of 7, 9, 5 and 3 is among the values these choices store, as listed further down. The
    // rows must still show a valid entry, so the checks below pin the fallback of each.
    XoClipIconMode = 7;
    XoOnlineUpdate = 9;
    VmTimelineTabsPosition = 5;
    XoSliderAdjustsSelectedKey = 3;
    XoLanguage = 35; // beyond the 32 offered
    make();
    XoPrefsItem* lang = row({"Miscellaneous", "Language"})->item;
    // 40 languages are set but 32 are offered. Index 35 lies past the end, and the row falls back
    // to the first entry.
    EXPECT_EQ(lang->count, 32);
    EXPECT_EQ(lang->texts[0], QStringLiteral("EN"));
    EXPECT_EQ(value({"Miscellaneous", "Language"}), QStringLiteral("EN"));
    EXPECT_EQ(value({"Miscellaneous", "Clip icons"}), QStringLiteral("Auto"));
    EXPECT_EQ(value({"Render", "Parameter affects re-render"}), QStringLiteral("During changing"));
    EXPECT_EQ(value({"Windows", "Timeline", "Tabs position"}), QStringLiteral("Top"));
    EXPECT_EQ(value({"Miscellaneous", "Parameter control adjusts selected key of corresponding curve"}),
              QStringLiteral("No"));
    // A still length of 0 is shown as "Auto"; the same row shows "2.5 sec" once the length is set
    // further down.
    EXPECT_EQ(value({"Miscellaneous", "Default still frame length"}), QStringLiteral("Auto"));
    EXPECT_EQ(value({"Windows", "Preview", "Scrubbing preview audio frames"}), QStringLiteral("1 "));
    EXPECT_EQ(value({"Miscellaneous", "Undo steps"}), QStringLiteral("50"));
    EXPECT_EQ(value({"Miscellaneous", "Maximum waveform length"}), QStringLiteral("120 sec"));
    EXPECT_EQ(value({"Miscellaneous", "Playback audio buffer"}), QStringLiteral("10 frames"));
    EXPECT_EQ(value({"Windows", "Timeline", "Scale", "Text Font"}), QStringLiteral("Helvetica 10"));
    EXPECT_EQ(value({"Miscellaneous", "Background rendering directory"}), XoBRDir);
    const struct {
        QStringList path;
        int minimum, maximum;
    } limits[] = {{{"Miscellaneous", "Maximum waveform length"}, 0, 3600},
                  {{"Windows", "Preview", "Scrubbing preview audio frames"}, 0, 1024},
                  {{"Miscellaneous", "Playback audio buffer"}, 1, 100},
                  {{"Miscellaneous", "Undo steps"}, 1, 10000}};
    for (const auto& l : limits) {
        EXPECT_EQ(row(l.path)->item->minimum, l.minimum) << l.path.join(u'/').toStdString();
        EXPECT_EQ(row(l.path)->item->maximum, l.maximum);
    }
    // What each choice stores.
    const struct {
        QStringList path;
        std::vector<unsigned> values;
    } choices[] = {{{"Miscellaneous", "Clip icons"}, {unsigned(-1), 5, 2, 4}},
                   {{"Miscellaneous", "Parameter control adjusts selected key of corresponding curve"}, {0, 1}},
                   {{"Render", "Parameter affects re-render"}, {1, 2}},
                   {{"Windows", "Timeline", "Tabs position"}, {0, 1}}};
    // The position of a value is the index of its menu entry. For the clip icons entry 0 stores
    // -1, kept here as unsigned, and entry 3 stores 4.
    for (const auto& c : choices) {
        const XoPrefsItem* it = row(c.path)->item;
        ASSERT_EQ(it->count, int(c.values.size())) << c.path.join(u'/').toStdString();
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(it->values[i], c.values[i]) << c.path.join(u'/').toStdString() << " " << i;
    }
    VaVavure::StillLength = 2.5;
    delete dlg;
    // Cleared because make() deletes whatever dlg points to, which would be a second deletion.
    dlg = nullptr;
    make();
    EXPECT_EQ(value({"Miscellaneous", "Default still frame length"}), QStringLiteral("2.5 sec"));
    // These globals outlive the test, so they get ordinary values again.
    XoLanguage = 0;
    XoClipIconMode = 2;
    XoOnlineUpdate = 2;
    VmTimelineTabsPosition = 0;
    XoSliderAdjustsSelectedKey = 0;
}

TEST_F(PrefsDlgTest, EditorsOfEachKind)
{
    make();
    Answers answers;
    // Header and label cells open nothing.
    press(row({"Windows", "Effects"}), 1);
    press(row({"Miscellaneous", "Undo steps"}), 0);
    press(row({"Windows", "Timeline", "Clip", "Color"}), 0);
    // Values are edited in column 1 only, and a header row has no value to edit even there.
    EXPECT_EQ(answers.dialogs + answers.menus + answers.fonts, 0);
    EXPECT_FALSE(dlg->buttonApply->isEnabled());

    // A cancelled editor changes nothing.
    answers.accept = false;
    // The two presses do open their choosers, which the count of 2 confirms, so it is the
    // rejection that keeps Apply disabled.
    press(row({"Miscellaneous", "Undo steps"}), 1);
    press(row({"Windows", "Timeline", "Clip", "Color"}), 1);
    EXPECT_EQ(answers.dialogs, 2);
    EXPECT_FALSE(dlg->buttonApply->isEnabled());
    answers.accept = true;

    // Integer: 12.9 gives 12; "&Apply" enabled, the variable changed only by Apply.
    XoPrefsTreeItem* undo = row({"Miscellaneous", "Undo steps"});
    press(undo, 1);
    EXPECT_EQ(undo->item->editedInt, 12);
    EXPECT_TRUE(dlg->buttonApply->isEnabled());
    // The edit lives in the row's item until Apply; the variable still has its default.
    EXPECT_EQ(XoUndoLevels, 50);
    // Out of the limits: the chooser keeps the old value (its own message).
    answers.number = QStringLiteral("0");
    // 0 is below the minimum of 1 for undo steps, so the earlier 12 stays. For the still length
    // the same 0 is allowed and means "Auto".
    press(undo, 1);
    EXPECT_EQ(undo->item->editedInt, 12);
    answers.number = QStringLiteral("2.5");
    XoPrefsTreeItem* still = row({"Miscellaneous", "Default still frame length"});
    press(still, 1);
    EXPECT_EQ(still->item->editedDouble, 2.5);
    answers.number = QStringLiteral("0");
    press(still, 1);
    EXPECT_EQ(still->item->valueText(), QStringLiteral("Auto"));

    // Colour: a component of 0.5 gives 127.
    answers.colorRed = 127.5;
    XoPrefsTreeItem* back = row({"Windows", "Effects", "Parameter Value", "Background Color"});
    // The red field holds 127.5, half of 255, and the fraction is dropped, not rounded up to 128.
    press(back, 1);
    EXPECT_EQ(back->item->editedColor, QColor(127, 20, 30));
    EXPECT_EQ(*PrefColors[3], QColor(180, 190, 200));

    // Choice: the entries in order with the current one checked, below the row at the value.
    XoPrefsTreeItem* icons = row({"Miscellaneous", "Clip icons"});
    answers.entry = 3;
    // The mode starts at 2, which is the third stored value, so index 2 is the checked one. Entry
    // 3 then stores 4, seen in XoClipIconMode after Apply.
    press(icons, 1);
    EXPECT_EQ(answers.menuTexts, (QStringList{"Auto", "No icons", "Two icons", "Plenty of icons"}));
    EXPECT_EQ(answers.menuChecked, 2);
    const QRect r = dlg->tree->visualItemRect(icons);
    // bottom() is the row's last line, so the menu starts one pixel below it, at the left edge of
    // the value column.
    EXPECT_EQ(answers.menuAt, dlg->tree->viewport()->mapToGlobal(QPoint(dlg->tree->columnWidth(0), r.bottom() + 1)));
    EXPECT_EQ(icons->item->valueText(), QStringLiteral("Plenty of icons"));
    answers.entry = -1; // dismissed
    press(icons, 1);
    EXPECT_EQ(icons->item->valueText(), QStringLiteral("Plenty of icons"));

    // Font and text.
    XoPrefsTreeItem* font = row({"Windows", "Timeline", "Clip", "Text Font"});
    press(font, 1);
    EXPECT_EQ(font->item->valueText(), QStringLiteral("DejaVu Serif 14"));
    XoPrefsTreeItem* dir = row({"Miscellaneous", "Background rendering directory"});
    // A copy taken before the edit, to show that the folder in force does not change until Apply.
    const QString folder = XoBRDir;
    press(dir, 1);
    EXPECT_EQ(dir->item->valueText(), QStringLiteral("/media/fast"));
    EXPECT_EQ(XoBRDir, folder);
    answers.text = QString(383, QLatin1Char('d')); // no room in the stored key: refused
    press(dir, 1);
    EXPECT_EQ(dir->item->valueText(), QStringLiteral("/media/fast"));
    // The refusal is told through the prompter, so it appears in the list and the row keeps its
    // earlier text.
    ASSERT_FALSE(prompts.seen.empty());
    EXPECT_EQ(prompts.seen.back().caption, QStringLiteral("Invalid Value"));

    // "&Apply": everything in force, the restart notice once (the folder), Apply disabled.
    prompts.seen.clear();
    // Prompts from the refused folder were cleared just before, so the count below belongs to this
    // click alone.
    dlg->buttonApply->click();
    EXPECT_EQ(XoUndoLevels, 12);
    EXPECT_EQ(VaVavure::StillLength, 0.0);
    EXPECT_EQ(*PrefColors[3], QColor(127, 20, 30));
    EXPECT_EQ(XoClipIconMode, 4);
    EXPECT_EQ(PrefFonts[13]->family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(XoBRDir, QStringLiteral("/media/fast"));
    EXPECT_EQ(prompts.restarts(), 1);
    EXPECT_FALSE(dlg->buttonApply->isEnabled());

    // Only non-critical changes: no notice; OK applies and closes with 1.
    answers.number = QStringLiteral("300");
    press(undo, 1);
    prompts.seen.clear();
    // The folder was applied already, so the undo steps are the only pending change and no restart
    // notice is due.
    dlg->buttonOk->click();
    EXPECT_EQ(dlg->result(), 1);
    EXPECT_EQ(XoUndoLevels, 300);
    EXPECT_EQ(prompts.restarts(), 0);
    EXPECT_FALSE(dlg->buttonApply->isEnabled());

    // The language is critical too.
    answers.entry = 2;
    press(row({"Miscellaneous", "Language"}), 1);
    // The list has been empty since before OK, so the single notice counted below comes from the
    // language.
    dlg->apply();
    EXPECT_EQ(XoLanguage, 2);
    EXPECT_EQ(prompts.restarts(), 1);
    XoLanguage = 0;
    XoUndoLevels = 50;
    XoClipIconMode = 2;
}

TEST_F(PrefsDlgTest, CancelDropsEditsAndRebuilds)
{
    make();
    Answers answers;
    dlg->show();
    // The expansion is turned round from its fresh state, so that a rebuilt tree can be told from
    // one merely left alone.
    row({"Windows", "Timeline"})->setExpanded(true);
    row({"Windows", "Effects"})->setExpanded(true);
    row({"Miscellaneous"})->setExpanded(false);
    XoPrefsTreeItem* clipColor = row({"Windows", "Timeline", "Clip", "Color"});
    press(clipColor, 1);
    press(row({"Miscellaneous", "Background rendering directory"}), 1);
    EXPECT_TRUE(dlg->buttonApply->isEnabled());
    const QString folder = XoBRDir;
    // With edits pending, Cancel makes the rows anew. clipColor must not be used after this click,
    // which is why the checks look their rows up again by path.
    dlg->buttonCancel->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_EQ(*PrefColors[34], QColor(180, 180, 200));
    EXPECT_EQ(XoBRDir, folder);
    EXPECT_FALSE(dlg->buttonApply->isEnabled());
    EXPECT_EQ(countRows(), 59);
    EXPECT_EQ(int(dlg->model.items.size()), 59);
    EXPECT_EQ(row({"Windows", "Timeline", "Clip", "Color"})->item->editedColor, QColor(180, 180, 200));
    EXPECT_EQ(value({"Miscellaneous", "Background rendering directory"}), folder);
    expectFreshExpansion();

    // Without pending edits Cancel only closes: the rows and their state stay.
    row({"Windows", "Preview"})->setExpanded(true);
    // Keeping the pointer lets the test compare identities: the same address after closing, with
    // the expansion kept, shows that the rows were not rebuilt.
    XoPrefsTreeItem* kept = row({"Windows", "Preview"});
    dlg->show();
    // QDialog turns Escape into reject(), so closing by key is checked here as well as the button.
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(row({"Windows", "Preview"}), kept);
    EXPECT_TRUE(kept->isExpanded());
}

TEST_F(PrefsDlgTest, DefaultsResetEverythingAfterTheQuestion)
{
    // Changed before make(), so the dialog opens on values that differ from the defaults.
    XoUndoLevels = 99;
    *PrefColors[46] = QColor(1, 2, 3);
    make();
    prompts.answer = 1; // "&Cancel"
    dlg->buttonDefaults->click();
    // Exactly one prompt, the question itself: declining it resets nothing and brings no restart
    // notice.
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(XoUndoLevels, 99);
    prompts.answer = 0;
    dlg->buttonDefaults->click();
    EXPECT_EQ(XoUndoLevels, 50);
    EXPECT_EQ(*PrefColors[46], QColor(128, 128, 128));
    EXPECT_EQ(value({"Miscellaneous", "Undo steps"}), QStringLiteral("50"));
    EXPECT_EQ(row({"Windows", "Timeline", "Background Color"})->item->editedColor, QColor(128, 128, 128));
    // Confirming resets the variables at once, without Apply, and the restart notice follows once.
    EXPECT_EQ(prompts.restarts(), 1);
    EXPECT_FALSE(dlg->buttonApply->isEnabled());

    // The tree is repainted, also when every value already was its default.
    struct Paints : QObject {
        int n = 0;
        // Counts the paint events and returns false, so that the viewport still handles them.
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    dlg->show();
    // Lets the painting caused by show() finish before counting starts, or it would be taken for
    // the repaint after the click.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    dlg->tree->viewport()->installEventFilter(&paints);
    // The earlier click already reset the values, so any paint counted now comes from the reset
    // and not from a changed value.
    dlg->buttonDefaults->click();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    dlg->tree->viewport()->removeEventFilter(&paints);
    EXPECT_GT(paints.n, 0);
    dlg->hide();
}

// The keys an OK writes, as the configuration reader reads the saved file.
TEST_F(PrefsDlgTest, StoredKeysReadByTheConfigurationReader)
{
    make();
    {
        // The block puts the old runners back before OK is clicked; storing the values opens no
        // editor, and the prompts are still answered by the fixture.
        Answers answers;
        answers.number = QStringLiteral("200");
        press(row({"Miscellaneous", "Undo steps"}), 1);
        answers.color = QColor(255, 0, 0);
        press(row({"Windows", "Effects", "Parameter Value", "Background Color"}), 1);
        // The same index serves two menus: the second language, DE, and the second tabs position,
        // stored as 1.
        answers.entry = 1;
        press(row({"Miscellaneous", "Language"}), 1);
        press(row({"Windows", "Timeline", "Tabs position"}), 1);
        press(row({"Miscellaneous", "Background rendering directory"}), 1);
        press(row({"Windows", "Effects", "Parameter Name", "Font"}), 1);
    }
    dlg->buttonOk->click();
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("user.cfg")).toStdString();
    ASSERT_EQ(InifSave(MAINcfg, file.c_str()), 1);
    // Stays -1 when the command cannot be started, so the check below fails instead of passing on
    // empty output.
    int status = -1;
    const std::string out = run(std::string(VM_PYTHON) + " " + VM_CFGREAD + " " + file, &status);
    ASSERT_EQ(status, 0) << out;
    // Returns the rest of a key's line after "Preferences", the key and a space. From "Preferences
    // UndoSteps i 200" it takes "i 200", a letter for the kind and then the value.
    auto line = [&](const std::string& key) {
        const std::string start = "Preferences " + key + " ";
        // Searching with the line break in front matches only at the start of a line. The first
        // line of the output has no break before it, so it is tried separately.
        const size_t at = out.find("\n" + start) != std::string::npos ? out.find("\n" + start) + 1
                                                                      : (out.rfind(start, 0) == 0 ? 0 : out.npos);
        if (at == out.npos) return std::string("<missing>");
        return out.substr(at + start.size(), out.find('\n', at) - at - start.size());
    };
    EXPECT_EQ(line("UndoSteps"), "i 200");
    EXPECT_EQ(line("Language"), "t DE");
    EXPECT_EQ(line("TimelineTabsPosition"), "i 1");
    EXPECT_EQ(line("BackgroundRenderingDir"), "t /media/fast");
    EXPECT_EQ(line("Update"), "i 2");
    // Only the kind is compared, so the check does not depend on how the reader prints a
    // floating-point number.
    EXPECT_EQ(line("StillFrameLength").substr(0, 2), "d ");
    EXPECT_EQ(line("PreviewMemory"), "<missing>");
    // Colour entry 3 (blue, green, red, 0) and font entry 0's family.
    const std::string colors = line("Colors");
    ASSERT_EQ(colors.substr(0, 2), "b ");
    std::vector<int> bytes;
    // Starts after the "b " prefix and cuts the list at its commas. The last number has no comma
    // after it and ends the loop.
    for (size_t at = 2; at < colors.size();) {
        const size_t comma = colors.find(',', at);
        bytes.push_back(std::stoi(colors.substr(at, comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // 256 bytes are 64 entries of 4, so entry 3 fills bytes 12 to 15. Pure red is stored there as
    // 0, 0, 255, 0, while entry 0 was not edited and keeps its default grey.
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ((std::vector<int>(bytes.begin() + 12, bytes.begin() + 16)), (std::vector<int>{0, 0, 255, 0}));
    EXPECT_EQ((std::vector<int>(bytes.begin() + 0, bytes.begin() + 4)), (std::vector<int>{200, 200, 200, 0}));
    // The family stands at the very start of the data as character codes. The 45 characters
    // compared are its twelve codes and the zero, each with its comma.
    const std::string fonts = line("Fonts");
    ASSERT_EQ(fonts.substr(0, 2), "b ");
    // "DejaVu Serif" and its zero.
    EXPECT_EQ(fonts.substr(2, 45), "68,101,106,97,86,117,32,83,101,114,105,102,0,");
    XoLanguage = 0;
    XoUndoLevels = 50;
    VmTimelineTabsPosition = 0;
}

TEST_F(PrefsDlgTest, AChoiceWithoutEntriesOpensNoMenu)
{
    make();
    Answers answers;
    XoPrefsTreeItem* lang = row({"Miscellaneous", "Language"});
    press(lang, 1);
    // Shows that the row does open a menu while it has entries, so the unchanged count after the
    // second press means something.
    ASSERT_EQ(answers.menus, 1);
    lang->item->count = 0;
    press(lang, 1);
    EXPECT_EQ(answers.menus, 1);
}

// A mouse press on a value cell opens its editor; a press on the label cell opens nothing.
TEST_F(PrefsDlgTest, APressOnTheValueCellOpensTheEditor)
{
    make();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    Answers answers;
    answers.number = QStringLiteral("12.9");
    QTreeWidget* t = dlg->tree;
    XoPrefsTreeItem* undo = row({"Miscellaneous", "Undo steps"});
    const QRect r = t->visualItemRect(undo);
    // The x position comes from the header and the y position from the row, both in viewport
    // coordinates, which is what the events need. This point lies in the label column, the next
    // one in the value column.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(t->columnViewportPosition(0) + 30, r.center().y()));
    EXPECT_EQ(answers.dialogs, 0);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(t->columnViewportPosition(1) + 30, r.center().y()));
    EXPECT_EQ(answers.dialogs, 1);
    EXPECT_EQ(undo->item->editedInt, 12);
}

// The value cells under the pointer: lighter by 115 with a dark red outline; the label column
// and leaving the tree take the highlight away.
TEST_F(PrefsDlgTest, HoverHighlightsOneValueCell)
{
    make();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    QTreeWidget* t = dlg->tree;
    XoPrefsTreeItem* undo = row({"Miscellaneous", "Undo steps"});
    XoPrefsTreeItem* lang = row({"Miscellaneous", "Language"});
    // Both rows lie above the "Windows" page, so these rectangles still hold when a header under
    // that page is opened below.
    const QRect ru = t->visualItemRect(undo), rl = t->visualItemRect(lang);
    const int x1 = t->columnViewportPosition(1) + 30;
    QTest::mouseMove(t->viewport(), QPoint(x1, ru.center().y()));
    EXPECT_TRUE(undo->highlighted);
    QTest::mouseMove(t->viewport(), QPoint(x1, rl.center().y()));
    EXPECT_FALSE(undo->highlighted);
    EXPECT_TRUE(lang->highlighted);
    QImage img = t->viewport()->grab().toImage();
    const QColor back(192, 192, 200);
    const int c1 = t->columnViewportPosition(1), w1 = t->columnWidth(1);
    // Inside the outline and above the triangle of the arrow, so this pixel shows the plain fill
    // of the highlighted cell.
    EXPECT_EQ(img.pixel(c1 + 8, rl.top() + 4), back.lighter(115).rgb());
    EXPECT_EQ(QColor(img.pixel(c1, rl.center().y())), QColor(96, 0, 0));
    EXPECT_EQ(QColor(img.pixel(c1 + w1 - 1, rl.center().y())), QColor(96, 0, 0));
    // The row left by the pointer must be drawn plain again, not just have its flag cleared.
    EXPECT_EQ(QColor(img.pixel(c1 + 8, ru.top() + 4)), back);
    // The choice row's arrow: black rows of 9, 7, 5, 3, 1 pixels about column 6 of the picture.
    const int ay = rl.top() + (rl.height() - 20) / 2;
    // The picture is drawn 2 pixels into the cell, with ay as its top. Column 6 of row 10 is the
    // tip of the triangle.
    EXPECT_EQ(QColor(img.pixel(c1 + 2 + 6, ay + 10)), QColor(0, 0, 0));
    // The widest row covers columns 2 to 10 of the picture, so column 2 is black and column 1
    // beside it is not.
    EXPECT_EQ(QColor(img.pixel(c1 + 2 + 2, ay + 6)), QColor(0, 0, 0));
    EXPECT_NE(QColor(img.pixel(c1 + 2 + 1, ay + 6)), QColor(0, 0, 0));
    // A colour row fills its inner rectangle with the colour.
    XoPrefsTreeItem* grid = row({"Windows", "Preview", "Grid color"});
    row({"Windows", "Preview"})->setExpanded(true);
    QApplication::processEvents();
    // Asked for only after the header is open and the layout is done, since a row under a closed
    // parent has no rectangle.
    const QRect rg = t->visualItemRect(grid);
    img = t->viewport()->grab().toImage();
    // The colour runs from column 2 to column w1 - 3, both included, and the ring around it keeps
    // the background.
    EXPECT_EQ(QColor(img.pixel(c1 + 2, rg.top() + 2)), QColor(200, 200, 200));
    EXPECT_EQ(QColor(img.pixel(c1 + w1 - 3, rg.bottom() - 2)), QColor(200, 200, 200));
    EXPECT_EQ(QColor(img.pixel(c1 + 1, rg.top() + 1)), back);

    // Strictly between the width of column 0 and the sum of both widths, as built and with the
    // dialog widened until the value column is the wider one.
    auto* tree = static_cast<XoPrefsTree*>(t);
    // The x positions below are sums of column widths, which match viewport positions only while
    // the tree is not scrolled sideways.
    ASSERT_EQ(t->header()->offset(), 0);
    for (int wider : {0, 400}) {
        dlg->resize(dlg->width() + wider, dlg->height());
        QApplication::processEvents();
        // Read again on each pass, because the resize changes the widths.
        const int w0 = t->columnWidth(0), w1 = t->columnWidth(1);
        if (wider) ASSERT_GT(w1, w0);
        struct Spot {
            int x;
            // Both borders are excluded. With widths of 300 and 200 the positions 301 and 499
            // would hit the row, while 299, 300 and 500 would miss.
            bool on;
        } spots[] = {{w0 - 1, false}, {w0, false}, {w0 + 1, true}, {w0 + w1 - 1, true}, {w0 + w1, false}};
        for (const Spot& s : spots)
            EXPECT_EQ(tree->valueRowAt(QPoint(s.x, rl.center().y())), s.on ? lang : nullptr)
                << wider << ": " << s.x - w0;
    }

    QTest::mouseMove(t->viewport(), QPoint(10, rl.center().y())); // the label column
    EXPECT_FALSE(lang->highlighted);
    QTest::mouseMove(t->viewport(), QPoint(x1, rl.center().y()));
    EXPECT_TRUE(lang->highlighted);
    // The event is sent by hand, which gives the tree its notice without moving a real pointer out
    // of the window.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t->viewport(), &leave);
    EXPECT_FALSE(lang->highlighted);
    // The tree's own pointer to the highlighted row must be cleared along with the row's flag, or
    // the two would disagree.
    EXPECT_EQ(static_cast<XoPrefsTree*>(t)->highlightedItem, nullptr);
}

// The label column keeps the tree's ordinary drawing while the row's value cell is highlighted:
// neither the lighter fill nor the outline reaches it, and no row starts highlighted.
TEST_F(PrefsDlgTest, TheHighlightStaysInTheValueColumn)
{
    make();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    QTreeWidget* t = dlg->tree;
    for (QTreeWidgetItemIterator it(t); *it; ++it) EXPECT_FALSE(static_cast<XoPrefsTreeItem*>(*it)->highlighted);
    XoPrefsTreeItem* lang = row({"Miscellaneous", "Language"});
    // Two moves, so that at least the last one is a move from wherever the pointer was left.
    const int y = t->visualItemRect(lang).center().y();
    QTest::mouseMove(t->viewport(), QPoint(t->columnViewportPosition(1) + 20, y));
    QTest::mouseMove(t->viewport(), QPoint(t->columnViewportPosition(1) + 40, y));
    ASSERT_TRUE(lang->highlighted);
    const QImage img = t->viewport()->grab().toImage();
    const QRect label = t->visualRect(t->indexFromItem(lang, 0));
    const QRect value = t->visualRect(t->indexFromItem(lang, 1));
    const QColor back(192, 192, 200);
    EXPECT_EQ(QColor(img.pixel(value.left(), value.center().y())), QColor(96, 0, 0));
    EXPECT_EQ(img.pixel(value.left() + 8, value.top() + 4), back.lighter(115).rgb());
    // The middle of the left edge is where an outline around the label would run; the next two
    // points would show a lighter fill.
    EXPECT_EQ(QColor(img.pixel(label.left(), label.center().y())), back);
    EXPECT_EQ(QColor(img.pixel(label.left() + 1, label.top() + 1)), back);
    EXPECT_EQ(QColor(img.pixel(label.right(), label.top() + 1)), back);
}

// A value's text is clipped to the rectangle from (2, 2) to (w - 3, h - 3), both corners
// inside: the underline of a font row's text wider than its cell inks columns 2 and w - 3 of the
// cell and never columns 1 and w - 2.
TEST_F(PrefsDlgTest, ValueTextStaysTwoPixelsInsideTheCell)
{
    make();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    QTreeWidget* t = dlg->tree;
    XoPrefsTreeItem* font = row({"Windows", "Timeline", "Clip", "Text Font"});
    // A row can be scrolled to and drawn only when all its ancestors are open.
    for (QTreeWidgetItem* p = font->parent(); p; p = p->parent()) p->setExpanded(true);
    QFont f = font->item->editedFont;
    // The family name is part of the row's text, so 60 wide letters make the text longer than the
    // cell. The underline runs along its whole length, so the edge columns get ink whatever the
    // shapes of the letters.
    f.setFamily(QString(60, QLatin1Char('W')));
    f.setUnderline(true);
    // Written straight into the item, with no editor and no Apply, so the stored font is
    // untouched. The grab below draws the widget afresh and picks it up.
    font->item->editedFont = f;
    t->scrollToItem(font);
    QApplication::processEvents();
    const QRect r = t->visualItemRect(font);
    const int c1 = t->columnViewportPosition(1), w1 = t->columnWidth(1);
    // If the text fitted, the column at w1 - 3 could stay empty and the check would say nothing
    // about clipping.
    ASSERT_GT(QFontMetrics(f).horizontalAdvance(font->item->valueText()), w1);
    const QImage img = t->viewport()->grab().toImage();
    // The last column lies outside the text rectangle and serves as the background sample.
    const QRgb back = img.pixel(c1 + w1 - 1, r.center().y());
    // Looks down one column of the cell, counted from its left edge, for a pixel unlike the
    // background.
    auto inked = [&](int x) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (img.pixel(c1 + x, y) != back) return true;
        return false;
    };
    EXPECT_FALSE(inked(1));
    EXPECT_TRUE(inked(2));
    EXPECT_TRUE(inked(w1 - 3));
    EXPECT_FALSE(inked(w1 - 2));
}

// The label column of every row, and headers, take the list's ordinary drawing: their labels
// show in the tree.
TEST_F(PrefsDlgTest, LabelsOfPagesHeadersAndValuesAreDrawn)
{
    make();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    QTreeWidget* t = dlg->tree;
    XoPrefsTreeItem* value = row({"Windows", "Timeline", "Tabs position"});
    ASSERT_TRUE(value);
    for (QTreeWidgetItem* p = value->parent(); p; p = p->parent()) p->setExpanded(true);
    t->scrollToItem(value);
    QApplication::processEvents();
    const QImage img = t->viewport()->grab().toImage();
    for (const QStringList& path : {QStringList{"Windows"}, QStringList{"Windows", "Timeline"},
                                    QStringList{"Windows", "Timeline", "Tabs position"}}) {
        // Cut to the picture, because reading a pixel outside it is invalid; an empty result means
        // that the row is not in view and ends the test.
        const QRect cell = t->visualRect(t->indexFromItem(row(path), 0)).intersected(img.rect());
        ASSERT_FALSE(cell.isEmpty()) << path.join(u'/').toStdString();
        // Taken at the right end of the label cell, expected to be past the end of the text. The
        // scan stops one column before it.
        const QRgb back = img.pixel(cell.right(), cell.center().y());
        bool inked = false;
        for (int y = cell.top(); y <= cell.bottom() && !inked; ++y)
            for (int x = cell.left(); x < cell.right() && !inked; ++x) inked = img.pixel(x, y) != back;
        EXPECT_TRUE(inked) << path.join(u'/').toStdString();
    }
}

// A choice row: the down arrow at (2, (h - 20) / 2) and the entry's text from x 16 of the
// cell, as the same drawing into a picture of the cell puts them.
TEST_F(PrefsDlgTest, ChoiceTextStartsSixteenPixelsIntoTheCell)
{
    make();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    QTreeWidget* t = dlg->tree;
    XoPrefsTreeItem* choice = row({"Windows", "Timeline", "Tabs position"});
    ASSERT_TRUE(choice);
    for (QTreeWidgetItem* p = choice->parent(); p; p = p->parent()) p->setExpanded(true);
    t->scrollToItem(choice);
    QApplication::processEvents();
    const QRect r = t->visualItemRect(choice);
    const int c1 = t->columnViewportPosition(1), w1 = t->columnWidth(1), h = r.height();
    // Only the value cell is cut out, so its columns count from 0 as in the picture drawn by hand.
    const QImage shown = t->viewport()->grab().toImage().copy(c1, r.top(), w1, h);
    // The same size, format, background, font and pen as the tree's, so that any difference comes
    // from the drawing itself.
    QImage drawn(shown.size(), shown.format());
    drawn.fill(t->palette().color(QPalette::Base));
    {
        QPainter p(&drawn);
        p.setFont(t->font());
        p.setPen(t->palette().color(QPalette::Text));
        p.drawPixmap(2, (h - 20) / 2, XoPrefsDownArrow());
        // A QRect made from two points contains both, so the text area reaches column w1 - 3 and
        // line h - 3.
        p.drawText(QRect(QPoint(16, 2), QPoint(w1 - 3, h - 3)), int(Qt::AlignLeft | Qt::AlignVCenter),
                   choice->item->valueText());
    }
    // The first column with ink right of the arrow, in each.
    auto firstInk = [](const QImage& img) {
        const QRgb back = img.pixel(img.width() - 1, img.height() / 2);
        // Starts at 14 because the arrow's picture is 12 wide and placed at 2, covering columns 2
        // to 13.
        for (int x = 14; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.pixel(x, y) != back) return x;
        return -1;
    };
    // A picture without any text would give -1 and fail here, so the comparison that follows
    // cannot succeed on two empty cells.
    EXPECT_GE(firstInk(drawn), 15); // a glyph may shade the pixel before its start
    EXPECT_EQ(firstInk(shown), firstInk(drawn));
    // Up to the end of the arrow the cells must agree in each pixel; of the text only the starting
    // column is compared.
    for (int x = 0; x < 14; ++x)
        for (int y = 0; y < h; ++y) ASSERT_EQ(shown.pixel(x, y), drawn.pixel(x, y)) << x << " " << y;
}

// A row made under a parent goes in as its first child; only the dialog's sorting reorders them.
TEST(PrefsTreeItem, ANewRowIsItsParentsFirstChild)
{
    // The rows are given bare pointers to these items. Declared before the view, the items are
    // destroyed after it and outlive the rows.
    const auto page = XoPrefsItem::header(QStringLiteral("Page"));
    const auto first = XoPrefsItem::header(QStringLiteral("B made first"));
    const auto second = XoPrefsItem::header(QStringLiteral("A made second"));
    const auto third = XoPrefsItem::header(QStringLiteral("C made third"));
    QTreeWidget view; // unsorted
    auto* top = new XoPrefsTreeItem(&view, page.get());
    // The rows belong to their parent, which deletes them, so the result of new is not kept.
    for (const auto* it : {&first, &second, &third}) new XoPrefsTreeItem(top, it->get());
    QStringList shown;
    for (int i = 0; i < top->childCount(); ++i) shown << top->child(i)->text(0);
    // The labels are chosen so that the expected order, C, A, B, is neither the order of creation
    // nor the alphabetical one.
    EXPECT_EQ(shown, (QStringList{"C made third", "A made second", "B made first"}));
}

// The small down arrow: 12 x 16 pixels, transparent but for the triangle of rows 6 to 10.
TEST(PrefsArrow, TwelveBySixteenWithTheTriangleOnly)
{
    const QImage img = XoPrefsDownArrow().toImage();
    ASSERT_EQ(img.size(), QSize(12, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 12; ++x) {
            // The half width shrinks by one on each row: 4 at row 6 gives columns 2 to 10, and 0
            // at row 10 gives column 6 alone. Above row 6 the formula would go on widening, so the
            // rows are limited separately.
            const int half = 4 - (y - 6);
            const bool ink = y >= 6 && y <= 10 && std::abs(x - 6) <= half;
            // Each pixel is either fully opaque or fully transparent, which rules out smoothed
            // edges.
            EXPECT_EQ(qAlpha(img.pixel(x, y)), ink ? 255 : 0) << x << ", " << y;
        }
}

} // namespace
