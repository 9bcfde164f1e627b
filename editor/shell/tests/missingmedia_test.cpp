// The missing-media dialog offscreen on a fixture of readable, chmod-000 and absent files: the
// rows and icons against Python's os.access grouped by folder (missingcheck.py), "Browse..." with
// "&Yes" re-pointing two clips of one file, a merge into an existing folder row, the bin's share
// ("twnbtp://" and sub-clips skipped), the menu for one row only, the undo point however the
// dialog closes, a joined path too long for the record refused, and the model lock held by the
// walk and the rewrites. Run as root, the program first gives up reading past file modes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "twproject.h" // before the host header that names VmTrack a struct
#include "dform.h"
#include "effect.h"
#include "iformat.h"
#include "twclip.h"
#include "twmedia.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtunemedias.h"
#include "twundohook.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "../../timeline/tests/tlpreview.h"

namespace {

// Root reads files whatever their modes; without these two capabilities (also for the Python
// judge started later) a chmod-000 file is unreadable as for any user.
bool dropReadOverride()
{
    if (geteuid() != 0) return true;
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2] = {};
    if (syscall(SYS_capget, &h, d) != 0) return false;
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    for (auto& x : d) {
        x.effective &= ~bits;
        x.permitted &= ~bits;
        x.inheritable &= ~bits;
    }
    return syscall(SYS_capset, &h, d) == 0;
}

std::vector<std::string> python(const std::string& script, const std::string& input)
{
    std::vector<std::string> lines;
    FILE* p = popen((std::string(VM_PYTHON) + " " + VM_MISSINGCHECK + " '" + input + "'").c_str(), "r");
    if (!p) return lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string l = buf;
        while (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    EXPECT_EQ(pclose(p), 0) << script;
    return lines;
}

void touch(const std::string& path, mode_t mode = 0644)
{
    std::ofstream(path) << "media";
    chmod(path.c_str(), mode);
}

bool sameIcon(const QIcon& icon, const char* const* xpm)
{
    const QImage want = QPixmap(xpm).toImage().convertToFormat(QImage::Format_ARGB32);
    return icon.pixmap(want.size()).toImage().convertToFormat(QImage::Format_ARGB32) == want;
}

std::string text(const QTreeWidgetItem* row, int column) { return row->text(column).toStdString(); }

// Every folder row's text fits column 0 beside its branch indent and icon: no path is cut.
void expectFoldersReadWhole(const TwTuneMediasDlg& d)
{
    const QTreeWidget* list = d.listView;
    const QFontMetrics fm(list->font());
    const int icon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QString t = list->topLevelItem(i)->text(0);
        EXPECT_GE(list->columnWidth(0), list->indentation() + icon + fm.horizontalAdvance(t)) << t.toStdString();
    }
}

// An effect of the test with media fields.
TwEffect* mediaEffect(const char* name, int mediaFields)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    e->df->fieldAdd(DF_KEYFLOAT, "Amount", 1);
    for (int i = 0; i < mediaFields; ++i) e->df->fieldAdd(DF_MEDIA, i ? "Second" : "Media", 1);
    e->hasCode = true;
    return e;
}

struct Leaf {
    int kind;
    QString name;
    t_TwMedia* media;
};

// A format of the test that reads every ".avi" file as one video and one audio stream.
int probeAvi(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 1;
    m->stream[1].kind = 2;
    return 1;
}

class MissingMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static VaVavure* kernel = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        (void)kernel;
        dropped = dropReadOverride();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        for (const char* d : {"/a", "/b", "/copies", "/other"}) mkdir((root + d).c_str(), 0755);
        touch(root + "/a/ok.avi");
        touch(root + "/a/locked.avi", 0);
        touch(root + "/copies/locked.avi");
        touch(root + "/copies/gone.avi");
        touch(root + "/other/x.avi");
        if (::access((root + "/a/locked.avi").c_str(), R_OK) == 0 || !dropped)
            GTEST_SKIP() << "this user reads chmod-000 files";
        TwStoryDlg::oneCreate(nullptr);
        hooks.hold = [](TwProject*, const QString& name) { undo().push_back(name.toStdString()); };
        TwSetUndoHooks(&hooks);
        undo().clear();
        oldRunners = XoSetTuneMediasRunners({
            .menu = [this](QMenu* m, const QPoint&) { return menu(m); },
            .media = [this](const QString& caption, QWidget*, t_TwMedia* m) { return choose(caption, m); },
            .dialog = [this](QDialog* d) { return dialog(d); },
        });
        oldPrompter = XoSetPrompter([this](const XoPrompt& q) {
            prompts.push_back(q);
            return answer;
        });
        oldChooser = XoSetFileChooser([this](const XoFileAsk& a) {
            asks.push_back(a);
            return chosenDir;
        });
    }

    void TearDown() override
    {
        XoSetTuneMediasRunners(oldRunners);
        XoSetPrompter(oldPrompter);
        XoSetFileChooser(oldChooser);
        TwSetUndoHooks(nullptr);
        XoMissingBin = {};
        {
            XoAccessLocker lock;
            delete Vmprj;
            Vmprj = nullptr;
        }
        for (TwEffect* e : effects) {
            delete e->df;
            delete e;
        }
        for (t_TwMedia* m : binMedia) TwMediaDelete(m);
        if (TwStoryDlg::one()) TwStoryDlg::oneDelete();
        chmod((root + "/a/locked.avi").c_str(), 0644);
    }

    static std::vector<std::string>& undo()
    {
        static std::vector<std::string> u;
        return u;
    }

    TwEffect* effect(const char* name, int fields)
    {
        effects.push_back(mediaEffect(name, fields));
        return effects.back();
    }

    // A clip of the effect with its media fields named (in field order), placed at the end of
    // the track (or, with owner, as its filter); judge lines written alongside.
    TwClip* clip(TwEffect* e, std::vector<std::string> names, TwClip* owner = nullptr)
    {
        XoAccessLocker lock;
        TwClip* c = TwClip::TwClipNew(e);
        int field = 0;
        for (int i = 0; i < e->df->fieldsNumber(); ++i) {
            if (e->df->paramType(i) != DF_MEDIA) continue;
            t_TwMedia* m = e->df->dataMediaGet(c->data, i, 0);
            std::snprintf(m->fname, sizeof m->fname, "%s", names[field++].c_str());
        }
        if (owner)
            owner->filterAdd(c, nullptr);
        else
            track->clipPlace(c, placed, placed + 1), ++placed;
        QString label = e->name;
        label = label.mid(std::max(label.lastIndexOf(u'/'), label.lastIndexOf(u'\\')) + 1) + " (Timeline)";
        std::string line = label.toStdString();
        for (const std::string& n : names) line += "\t" + n;
        judge.push_back(line);
        return c;
    }

    void newProject()
    {
        XoAccessLocker lock;
        Vmprj = new TwProject;
        VmTimeline* tl = Vmprj->addTimeline(nullptr);
        track = tl->addTrack(nullptr);
        track->kind = 1;
    }

    t_TwMedia* recordOf(TwClip* c, int n = 0)
    {
        int k = 0;
        for (int i = 0; i < c->effect->df->fieldsNumber(); ++i)
            if (c->effect->df->paramType(i) == DF_MEDIA && k++ == n) return c->effect->df->dataMediaGet(c->data, i, 0);
        return nullptr;
    }

    // The fixture of the issue: readable, chmod-000 and absent files over four folders.
    void fixture()
    {
        newProject();
        TwEffect* source = effect("Media/Source", 1);
        TwEffect* twin = effect("Fx\\Twin", 2);
        TwEffect* blur = effect("Filters/Blur mask", 1);
        const std::string a = root + "/a/";
        clip(source, {a + "ok.avi"});
        clips.push_back(clip(twin, {a + "locked.avi", root + "/nowhere/x.avi"})); // one row
        clips.push_back(clip(source, {a + "locked.avi"}));                        // the same file
        TwClip* host = clip(source, {a + "ok.avi"});
        clips.push_back(clip(blur, {a + "gone.avi"}, host)); // the filter's own row
        clips.push_back(clip(source, {root + "/nowhere/x.avi"}));
        clips.push_back(clip(source, {"noslash.avi"}));
        clips.push_back(clip(source, {""}));
        clips.push_back(clip(source, {"C:clip.dv"}));
        clips.push_back(clip(source, {"twnbtp://timeline 2"})); // tested like any other here
    }

    std::vector<std::string> judged()
    {
        const std::string input = root + "/judge.txt";
        std::ofstream out(input);
        for (const std::string& l : judge) out << l << "\n";
        out.close();
        return python(VM_MISSINGCHECK, input);
    }

    // The dialog's rows as the judge prints them, folder rows by their icons.
    std::vector<std::string> rows(TwTuneMediasDlg& d)
    {
        std::vector<std::string> files, dirs;
        QTreeWidget* l = d.listView;
        for (int i = 0; i < l->topLevelItemCount(); ++i) {
            auto* f = static_cast<XoTMItem*>(l->topLevelItem(i));
            EXPECT_EQ(f->media, nullptr);
            EXPECT_EQ(text(f, 1), "Directory");
            EXPECT_EQ(text(f, 0), f->path.isEmpty() ? "<No file name>" : f->path.toStdString());
            const bool valid = sameIcon(f->icon(0), XpmPath);
            EXPECT_TRUE(valid || sameIcon(f->icon(0), XpmPathGray)) << text(f, 0);
            dirs.push_back("DIR\t" + f->path.toStdString() + "\t" + (valid ? "1" : "0"));
            for (int j = 0; j < f->childCount(); ++j) {
                auto* c = static_cast<XoTMItem*>(f->child(j));
                EXPECT_NE(c->media, nullptr);
                EXPECT_EQ(c->childCount(), 0);
                EXPECT_TRUE(sameIcon(c->icon(0), XoMediaMissing(c->media) ? XpmMediaGray : XpmMedia)) << text(c, 0);
                files.push_back("FILE\t" + f->path.toStdString() + "\t" + text(c, 0) + "\t" + text(c, 1));
            }
        }
        std::sort(files.begin(), files.end());
        std::sort(dirs.begin(), dirs.end());
        files.insert(files.end(), dirs.begin(), dirs.end());
        return files;
    }

    static std::vector<std::string> sortedJudge(std::vector<std::string> lines)
    {
        auto firstDir = std::stable_partition(lines.begin(), lines.end(),
                                              [](const std::string& l) { return l.rfind("FILE", 0) == 0; });
        std::sort(lines.begin(), firstDir);
        std::sort(firstDir, lines.end());
        return lines;
    }

    XoTMItem* folder(TwTuneMediasDlg& d, const std::string& path)
    {
        for (int i = 0; i < d.listView->topLevelItemCount(); ++i) {
            auto* f = static_cast<XoTMItem*>(d.listView->topLevelItem(i));
            if (f->path.toStdString() == path) return f;
        }
        return nullptr;
    }

    // The context menu on exactly these rows.
    void rightClick(TwTuneMediasDlg& d, const std::vector<QTreeWidgetItem*>& selected)
    {
        d.listView->clearSelection();
        for (QTreeWidgetItem* r : selected) r->setSelected(true);
        emit d.listView->customContextMenuRequested(QPoint(5, 5));
    }

    QAction* menu(QMenu* m)
    {
        menuTexts.clear();
        for (QAction* a : m->actions()) menuTexts.push_back(a->text().toStdString());
        return pick && !m->actions().isEmpty() ? m->actions().first() : nullptr;
    }

    int choose(const QString& caption, t_TwMedia* m)
    {
        captions.push_back(caption.toStdString());
        if (chosenFile.empty()) return 0;
        std::memset(m->fname, 0, sizeof m->fname);
        std::snprintf(m->fname, sizeof m->fname, "%s", chosenFile.c_str());
        return 1;
    }

    int dialog(QDialog* d)
    {
        shown = qobject_cast<TwTuneMediasDlg*>(d);
        if (onDialog) onDialog(*shown);
        return 1;
    }

    static inline bool dropped = false;
    QTemporaryDir dir;
    std::string root;
    TwUndoHooks hooks;
    VmTrack* track = nullptr;
    int placed = 0;
    std::vector<TwEffect*> effects;
    std::vector<TwClip*> clips;
    std::vector<std::string> judge;
    std::vector<t_TwMedia*> binMedia;
    XoTuneMediasRunners oldRunners;
    XoPrompter oldPrompter;
    XoFileChooser oldChooser;
    std::vector<XoPrompt> prompts;
    int answer = 0;
    std::vector<XoFileAsk> asks;
    QString chosenDir;
    std::string chosenFile;
    std::vector<std::string> captions, menuTexts;
    bool pick = true;
    TwTuneMediasDlg* shown = nullptr;
    std::function<void(TwTuneMediasDlg&)> onDialog;
};

TEST_F(MissingMediaTest, RowsAndIconsMatchPythonGroupedByFolder)
{
    fixture();
    EXPECT_TRUE(HasMissingMedia());
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    const std::vector<std::string> want = sortedJudge(judged());
    ASSERT_GE(want.size(), 8u);
    EXPECT_EQ(rows(d), want);

    // Seven file rows: the two-field clip once, the shared file twice, the filter its own.
    const std::string a = root + "/a/";
    XoTMItem* fa = folder(d, a);
    ASSERT_NE(fa, nullptr);
    ASSERT_EQ(fa->childCount(), 3);
    std::multiset<std::string> labels;
    for (int j = 0; j < 3; ++j) labels.insert(text(fa->child(j), 1) + "=" + text(fa->child(j), 0));
    EXPECT_EQ(labels, (std::multiset<std::string>{"Blur mask (Timeline)=gone.avi", "Source (Timeline)=locked.avi",
                                                  "Twin (Timeline)=locked.avi"}));
    EXPECT_TRUE(sameIcon(fa->icon(0), XpmPath));
    XoTMItem* none = folder(d, "");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(text(none, 0), "<No file name>");
    EXPECT_EQ(none->childCount(), 2);
    EXPECT_TRUE(sameIcon(none->icon(0), XpmPathGray));
    ASSERT_NE(folder(d, "C:/"), nullptr);
    EXPECT_EQ(text(folder(d, "C:/")->child(0), 0), "clip.dv");
    ASSERT_NE(folder(d, "twnbtp:/"), nullptr);
    EXPECT_TRUE(sameIcon(folder(d, root + "/nowhere/")->icon(0), XpmPathGray));

    // The list keeps column 0 ascending; folder rows are opened.
    for (int i = 1; i < d.listView->topLevelItemCount(); ++i)
        EXPECT_LT(d.listView->topLevelItem(i - 1)->text(0), d.listView->topLevelItem(i)->text(0));
    for (int i = 0; i < d.listView->topLevelItemCount(); ++i) EXPECT_TRUE(d.listView->topLevelItem(i)->isExpanded());
    expectFoldersReadWhole(d);

    // The window of the Part.
    EXPECT_EQ(d.objectName(), "TwTuneMediasDlg");
    EXPECT_EQ(d.windowTitle(), "Correct paths for missing media files");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.size(), QSize(600, 320));
    EXPECT_EQ(d.minimumSize(), QSize(320, 320));
    EXPECT_EQ(d.listView->objectName(), "TwTuneMediasDlg::QListView");
    EXPECT_EQ(d.listView->headerItem()->text(0), "Path / Filename");
    EXPECT_EQ(d.listView->headerItem()->text(1), "Item");
    EXPECT_EQ(d.listView->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(d.closeButton->text(), "&Close");
    EXPECT_TRUE(d.closeButton->isDefault());
    QStringList legend;
    for (QLabel* l : d.findChild<QFrame*>("legend")->findChildren<QLabel*>())
        if (!l->text().isEmpty()) legend << l->text();
    EXPECT_EQ(legend, (QStringList{"Valid path", "Valid file", "Missing path", "Missing file"}));
}

// A timeline clip's label: its effect's name after the last slash or backslash (also when that
// is the name's first character, or its last), the whole name without either.
TEST_F(MissingMediaTest, ClipLabelIsTheEffectNameAfterItsLastSlash)
{
    newProject();
    const std::string b = root + "/b/";
    clip(effect("/Lead", 1), {b + "lead.avi"});
    clip(effect("\\Back", 1), {b + "back.avi"});
    clip(effect("Plain", 1), {b + "plain.avi"});
    clip(effect("Deep/er\\Most", 1), {b + "most.avi"});
    clip(effect("Back\\slash/Last", 1), {b + "last.avi"});
    clip(effect("Trail/", 1), {b + "trail.avi"});
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    XoTMItem* fb = folder(d, b);
    ASSERT_NE(fb, nullptr);
    std::multiset<std::string> labels;
    for (int j = 0; j < fb->childCount(); ++j) labels.insert(text(fb->child(j), 1) + "=" + text(fb->child(j), 0));
    EXPECT_EQ(labels, (std::multiset<std::string>{"Lead (Timeline)=lead.avi", "Back (Timeline)=back.avi",
                                                  "Plain (Timeline)=plain.avi", "Most (Timeline)=most.avi",
                                                  "Last (Timeline)=last.avi", " (Timeline)=trail.avi"}));
}

TEST_F(MissingMediaTest, NothingMissingOpensNoDialog)
{
    newProject();
    TwEffect* source = effect("Source", 1);
    clip(source, {root + "/a/ok.avi"});
    EXPECT_FALSE(HasMissingMedia());
    FixMissingMedia();
    EXPECT_EQ(shown, nullptr);

    // Without the timelines window nothing is checked and nothing opens.
    clip(source, {root + "/a/gone.avi"});
    EXPECT_TRUE(HasMissingMedia());
    TwStoryDlg::oneDelete();
    EXPECT_FALSE(HasMissingMedia());
    FixMissingMedia();
    EXPECT_EQ(shown, nullptr);
    TwStoryDlg::oneCreate(nullptr);
}

// The preview renders its frame again after the check, whether or not the dialog came up.
TEST_F(MissingMediaTest, ThePreviewShowsItsFrameAgainAfterTheCheck)
{
    struct CountingPreview : tltest::FakePreview {
        int refreshes = 0;
        void refreshCurrent() override { ++refreshes; }
    } preview;
    TwSetPreview(&preview);
    newProject();
    TwEffect* source = effect("Source", 1);
    clip(source, {root + "/a/ok.avi"});
    FixMissingMedia();
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(preview.refreshes, 1);

    clip(source, {root + "/a/gone.avi"});
    onDialog = [](TwTuneMediasDlg& d) { QTest::mouseClick(d.closeButton, Qt::LeftButton); };
    FixMissingMedia();
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(preview.refreshes, 2);
    TwUnsetPreview(&preview);
}

TEST_F(MissingMediaTest, BrowseWithYesRepointsBothClipsOfOneFile)
{
    fixture();
    chosenFile = root + "/copies/locked.avi";
    answer = 0; // "&Yes"
    onDialog = [&](TwTuneMediasDlg& d) {
        XoTMItem* fa = folder(d, root + "/a/");
        ASSERT_NE(fa, nullptr);
        QTreeWidgetItem* file = nullptr;
        for (int j = 0; j < fa->childCount(); ++j)
            if (text(fa->child(j), 1) == "Source (Timeline)") file = fa->child(j);
        ASSERT_NE(file, nullptr);
        rightClick(d, {file});
        EXPECT_EQ(menuTexts, (std::vector<std::string>{"Browse..."}));
        EXPECT_EQ(captions, (std::vector<std::string>{"Point to media file 'locked.avi'"}));
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].caption, "Velmira");
        EXPECT_EQ(prompts[0].text,
                  "There are some other lost media files in this subtree.\nSet all of them pointed to the same path ?");
        EXPECT_EQ(prompts[0].buttons, (QStringList{"&Yes", "&No"}));
        EXPECT_EQ(prompts[0].defaultButton, 1);
        EXPECT_EQ(d.changeCount, 1);
        // The folder row now lists the copies, every file readable.
        EXPECT_EQ(folder(d, root + "/a/"), nullptr);
        XoTMItem* fc = folder(d, root + "/copies/");
        ASSERT_NE(fc, nullptr);
        EXPECT_EQ(fc, fa);
        EXPECT_EQ(text(fc, 0), root + "/copies/");
        EXPECT_TRUE(sameIcon(fc->icon(0), XpmPath));
        ASSERT_EQ(fc->childCount(), 3);
        for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameIcon(fc->child(j)->icon(0), XpmMedia)) << text(fc->child(j), 0);
        QTest::mouseClick(d.closeButton, Qt::LeftButton);
    };
    FixMissingMedia();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(recordOf(clips[0])->fname, (root + "/copies/locked.avi").c_str());
    EXPECT_STREQ(recordOf(clips[1])->fname, (root + "/copies/locked.avi").c_str());
    EXPECT_STREQ(recordOf(clips[2])->fname, (root + "/copies/gone.avi").c_str()); // the filter
    EXPECT_STREQ(recordOf(clips[0], 1)->fname, (root + "/nowhere/x.avi").c_str()); // not listed
    EXPECT_EQ(undo(), (std::vector<std::string>{"Fix missing media paths"}));
}

TEST_F(MissingMediaTest, BrowseWithNoMovesOneRowAndTheOnlyChildAsksNothing)
{
    fixture();
    chosenFile = root + "/copies/locked.avi";
    answer = 1; // "&No"
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    XoTMItem* fa = folder(d, root + "/a/");
    d.browse(static_cast<XoTMItem*>(fa->child(0)));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(fa->childCount(), 2);
    XoTMItem* fc = folder(d, root + "/copies/");
    ASSERT_NE(fc, nullptr);
    ASSERT_EQ(fc->childCount(), 1);
    EXPECT_EQ(text(fc->child(0), 0), "locked.avi");
    EXPECT_TRUE(sameIcon(fc->child(0)->icon(0), XpmMedia));

    // The only child of its folder: no question, still a change.
    chosenFile = root + "/other/x.avi";
    d.browse(static_cast<XoTMItem*>(folder(d, root + "/nowhere/")->child(0)));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(d.changeCount, 2);
    ASSERT_NE(folder(d, root + "/nowhere/"), nullptr); // left without children
    EXPECT_EQ(folder(d, root + "/nowhere/")->childCount(), 0);

    // A cancelled chooser changes nothing.
    chosenFile.clear();
    XoTMItem* row = static_cast<XoTMItem*>(fa->child(0));
    const std::string before = row->media->fname;
    d.browse(row);
    EXPECT_EQ(d.changeCount, 2);
    EXPECT_EQ(row->media->fname, before);
    EXPECT_EQ(fa->childCount(), 2);

    // Two children are already more than one: the question comes.
    chosenFile = root + "/copies/locked.avi";
    d.browse(row);
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_EQ(d.changeCount, 3);
    EXPECT_EQ(fa->childCount(), 1);
    EXPECT_EQ(folder(d, root + "/copies/")->childCount(), 2);
}

// A record left without streams (its probe failed while its file was missing) is probed when
// "Browse..." or "Point to another &Dir..." points it to a file, even when its stored file times
// are those of that file, as they are for a file moved with its times kept.
TEST_F(MissingMediaTest, ARecordWithoutStreamsIsProbedWhateverItsFileTimes)
{
    TwPlugIFormat avi("Avi", "TwTestAvi", 1, nullptr);
    avi.setFileExts("avi");
    avi.Probe = reinterpret_cast<void*>(&probeAvi);
    const std::string moved = root + "/copies/gone.avi";
    struct stat st;
    ASSERT_EQ(::stat(moved.c_str(), &st), 0);
    for (bool browse : {true, false}) {
        SCOPED_TRACE(browse ? "Browse" : "Point to another directory");
        newProject();
        TwClip* c = clip(effect("Media/Source", 1), {root + "/a/gone.avi"});
        t_TwMedia* m = recordOf(c);
        m->fileCreated = uint32_t(st.st_ctime);
        m->fileModified = uint32_t(st.st_mtime);
        ASSERT_EQ(m->streams, 0u);
        TwTuneMediasDlg d(nullptr);
        d.addProject(Vmprj);
        XoTMItem* fa = folder(d, root + "/a/");
        ASSERT_TRUE(fa && fa->childCount() == 1);
        chosenFile = moved;
        chosenDir = QString::fromStdString(root + "/copies");
        if (browse)
            d.browse(static_cast<XoTMItem*>(fa->child(0)));
        else
            rightClick(d, {fa});
        EXPECT_EQ(std::string(m->fname), moved);
        EXPECT_EQ(TwMediaFormat(m), &avi);
        EXPECT_EQ(m->streams, 2u);
        XoAccessLocker lock;
        delete Vmprj;
        Vmprj = nullptr;
    }
}

TEST_F(MissingMediaTest, PointToDirMergesIntoAnExistingFolderRow)
{
    fixture();
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    // The chooser gives directories without a closing slash; the row takes one, as addItem's
    // rows have. A directory no row lists: the row is retitled.
    chosenDir = QString::fromStdString(root + "/other");
    XoTMItem* nowhere = folder(d, root + "/nowhere/");
    rightClick(d, {nowhere});
    EXPECT_EQ(menuTexts, (std::vector<std::string>{"Point to another &Dir..."}));
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_TRUE(asks[0].directory);
    EXPECT_EQ(asks[0].start.toStdString(), root + "/nowhere/");
    EXPECT_EQ(nowhere->path.toStdString(), root + "/other/");
    EXPECT_EQ(text(nowhere, 0), root + "/other/");
    EXPECT_TRUE(sameIcon(nowhere->icon(0), XpmPath));
    EXPECT_TRUE(sameIcon(nowhere->child(0)->icon(0), XpmMedia));
    EXPECT_STREQ(recordOf(clips[3])->fname, (root + "/other/x.avi").c_str());

    // Onto the directory of another row: its files move under that row, its own row goes.
    const int before = d.listView->topLevelItemCount();
    XoTMItem* fa = folder(d, root + "/a/");
    XoTMItem* twn = folder(d, "twnbtp:/");
    ASSERT_TRUE(fa && twn);
    chosenDir = QString::fromStdString(root + "/a");
    rightClick(d, {twn});
    EXPECT_EQ(d.listView->topLevelItemCount(), before - 1);
    EXPECT_EQ(folder(d, "twnbtp:/"), nullptr);
    EXPECT_EQ(folder(d, root + "/a/"), fa);
    ASSERT_EQ(fa->childCount(), 4);
    EXPECT_STREQ(recordOf(clips[7])->fname, (root + "/a/timeline 2").c_str());
    bool listed = false;
    for (int j = 0; j < 4; ++j) listed |= text(fa->child(j), 0) == "timeline 2";
    EXPECT_TRUE(listed);
    EXPECT_EQ(d.changeCount, 2);

    // A cancelled directory dialog changes nothing.
    chosenDir.clear();
    rightClick(d, {nowhere});
    EXPECT_EQ(d.changeCount, 2);
    EXPECT_EQ(nowhere->path.toStdString(), root + "/other/");

    // A directory given with its closing slash keeps the one slash.
    chosenDir = QString::fromStdString(root + "/third/");
    rightClick(d, {nowhere});
    EXPECT_EQ(d.changeCount, 3);
    EXPECT_EQ(nowhere->path.toStdString(), root + "/third/");
    EXPECT_STREQ(recordOf(clips[3])->fname, (root + "/third/x.avi").c_str());

    // A longer directory widens the column with it.
    chosenDir = QString::fromStdString(root + "/a folder whose name is longer than any other row of the list");
    rightClick(d, {nowhere});
    expectFoldersReadWhole(d);
}

// Column 0 takes the width of its widest folder also when the column beside it, stretched over
// the rest of the shown list, is wider still.
TEST_F(MissingMediaTest, ARepointedFolderWidensItsColumnBesideAWideItemColumn)
{
    fixture();
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    d.resize(1400, 320); // a list wider than its folders need
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const QTreeWidget* list = d.listView;
    const QFontMetrics fm(list->font());
    const int icon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    const int col0 = list->columnWidth(0), col1 = list->columnWidth(1);
    // A directory whose row needs a little more than column 0 has, and less than column 1.
    std::string to = root + "/m";
    auto needs = [&](const std::string& dir) {
        return list->indentation() + icon + fm.horizontalAdvance(QString::fromStdString(dir + "/"));
    };
    while (needs(to) <= col0 + 8) to += "m";
    ASSERT_LT(needs(to) + 8, col1) << "the Item column is not wider than the folders need";
    XoTMItem* nowhere = folder(d, root + "/nowhere/");
    ASSERT_NE(nowhere, nullptr);
    chosenDir = QString::fromStdString(to);
    d.pointToDir(nowhere);
    ASSERT_EQ(text(nowhere, 0), to + "/");
    expectFoldersReadWhole(d);
}

// A retitled folder row's files show the names their records now hold: a name whose dot ends
// it has no extension, so the dot is not written back.
TEST_F(MissingMediaTest, RetitledFolderRowsShowTheRepointedNames)
{
    newProject();
    TwEffect* source = effect("Media/Source", 1);
    struct Case {
        const char *stored, *to, *record, *shown;
    } cases[] = {
        {"/g1/take.", "/t1", "/t1/take", "take"},
        {"/g2/x.avi", "/t2", "/t2/x.avi", "x.avi"},
    };
    std::vector<TwClip*> made;
    for (const Case& c : cases) made.push_back(clip(source, {root + c.stored}));
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        const std::string from = root + c.stored;
        XoTMItem* row = folder(d, from.substr(0, from.rfind('/') + 1));
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->childCount(), 1);
        chosenDir = QString::fromStdString(root + c.to);
        d.pointToDir(row);
        EXPECT_EQ(row->path.toStdString(), root + c.to + "/");
        EXPECT_STREQ(recordOf(made[i])->fname, (root + c.record).c_str());
        EXPECT_EQ(text(row->child(0), 0), c.shown);
    }
}

TEST_F(MissingMediaTest, NoMenuUnlessExactlyOneRow)
{
    fixture();
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    XoTMItem* fa = folder(d, root + "/a/");
    menuTexts = {"none"};
    int menus = 0;
    XoSetTuneMediasRunners({.menu = [&](QMenu*, const QPoint&) {
        ++menus;
        return static_cast<QAction*>(nullptr);
    }});
    rightClick(d, {});
    rightClick(d, {fa->child(0), fa->child(1)});
    rightClick(d, {fa, fa->child(0)});
    rightClick(d, {fa, folder(d, "")});
    EXPECT_EQ(menus, 0);
    rightClick(d, {fa});
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(d.changeCount, 0);
}

TEST_F(MissingMediaTest, BinLeavesSkipNestedTimelinesAndSubClips)
{
    newProject();
    TwEffect* source = effect("Source", 1);
    clip(source, {root + "/a/ok.avi"});
    std::vector<Leaf> leaves;
    auto leaf = [&](int kind, const char* name, const std::string& file) {
        t_TwMedia* m = TwMediaCreate(0);
        std::snprintf(m->fname, sizeof m->fname, "%s", file.c_str());
        binMedia.push_back(m);
        leaves.push_back({kind, QString::fromLatin1(name), m});
        if (kind == 3 && file.rfind("twnbtp://", 0) != 0) judge.push_back(std::string(name) + " (Browser)\t" + file);
    };
    leaf(3, "Here", root + "/a/ok.avi");
    leaf(10, "Sub", root + "/a/gone.avi");
    leaf(3, "Nested", "twnbtp://timeline 1");
    leaf(4, "Folder", "");
    leaf(3, "Take 1", root + "/a/locked.avi");
    leaf(3, "Take 2", root + "/b/gone.avi");
    int walks = 0, repaints = 0;
    bool exists = true;
    XoMissingBin.exists = [&] { return exists; };
    XoMissingBin.walk = [&](const XoMissingMediaBin::Visit& visit) {
        ++walks;
        for (const Leaf& l : leaves)
            if (!visit(l.kind, l.name, l.media)) return;
    };
    XoMissingBin.repaint = [&] { ++repaints; };

    EXPECT_TRUE(HasMissingMedia());
    onDialog = [&](TwTuneMediasDlg& d) {
        EXPECT_EQ(rows(d), sortedJudge(judged()));
        int files = 0;
        for (int i = 0; i < d.listView->topLevelItemCount(); ++i)
            for (int j = 0; j < d.listView->topLevelItem(i)->childCount(); ++j, ++files)
                EXPECT_TRUE(d.listView->topLevelItem(i)->child(j)->text(1).endsWith(" (Browser)"));
        EXPECT_EQ(files, 2);
    };
    FixMissingMedia();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(undo().empty()); // nothing changed

    // Without the bin window nothing is checked.
    exists = false;
    walks = 0;
    EXPECT_FALSE(HasMissingMedia());
    shown = nullptr;
    FixMissingMedia();
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(walks, 0);
}

TEST_F(MissingMediaTest, UndoPointHoweverTheDialogCloses)
{
    fixture();
    chosenFile = root + "/other/x.avi";
    struct Way {
        const char* name;
        std::function<void(TwTuneMediasDlg&)> close;
    } ways[] = {
        {"Close", [](TwTuneMediasDlg& d) { QTest::mouseClick(d.closeButton, Qt::LeftButton); }},
        {"Escape", [](TwTuneMediasDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"frame", [](TwTuneMediasDlg& d) { d.close(); }},
    };
    for (const Way& w : ways) {
        for (bool change : {false, true}) {
            undo().clear();
            TwTuneMediasDlg d(nullptr);
            d.addProject(Vmprj);
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
            if (change) {
                // Each change makes one more record readable.
                XoTMItem* f = nullptr;
                for (int i = 0; i < d.listView->topLevelItemCount() && !f; ++i)
                    if (d.listView->topLevelItem(i)->childCount()) f = static_cast<XoTMItem*>(d.listView->topLevelItem(i));
                ASSERT_NE(f, nullptr);
                d.browse(static_cast<XoTMItem*>(f->child(0)));
                ASSERT_EQ(d.changeCount, 1);
            }
            w.close(d);
            EXPECT_FALSE(d.isVisible()) << w.name;
            EXPECT_EQ(undo(), change ? std::vector<std::string>{"Fix missing media paths"} : std::vector<std::string>{})
                << w.name << " change " << change;
        }
    }
}

// A record pointed to another file reaches what was made from the old one: each listed clip
// reports a change of its parameters (its icons, waveform and frames are made again) and the
// timeline windows build their render graphs again. Nothing changed: nothing is redone.
TEST_F(MissingMediaTest, AChangeRebuildsTheGraphsAndRefreshesTheListedClips)
{
    static std::vector<std::pair<TwClip*, int>> events;
    fixture();
    TwStoryDlg::one()->replace(Vmprj);
    TwTimelineWindow* w = TwStoryDlg::one()->currentWindow();
    ASSERT_NE(w, nullptr);
    int ends = 0;
    QObject::connect(w, &TwTimelineWindow::EndOperationSignal, [&ends] { ++ends; });
    ASSERT_NE(TwProCb, nullptr);
    auto* oldCb = TwProCb->clipCb;
    TwProCb->clipCb = [](t_XoClipUcbInfo* i) -> int32_t {
        if (i->code == TW_CLIP_CB_CHANGED) events.emplace_back(i->target, i->value);
        return 0;
    };
    chosenFile = root + "/copies/locked.avi";
    answer = 0; // "&Yes": every row of the folder
    // First closed without a change, then with one: the records are still missing the first time.
    for (bool change : {false, true}) {
        events.clear();
        ends = 0;
        std::vector<TwClip*> listed;
        onDialog = [&](TwTuneMediasDlg& d) {
            listed = d.listedClips;
            if (change) {
                XoTMItem* fa = folder(d, root + "/a/");
                ASSERT_NE(fa, nullptr);
                d.browse(static_cast<XoTMItem*>(fa->child(0)));
                ASSERT_EQ(d.changeCount, 1);
            }
            QTest::mouseClick(d.closeButton, Qt::LeftButton);
        };
        shown = nullptr;
        FixMissingMedia();
        ASSERT_NE(shown, nullptr) << change;
        EXPECT_EQ(ends, change ? 1 : 0) << "graph rebuilds, change " << change;
        std::vector<TwClip*> changed;
        for (auto [c, what] : events)
            if (what == TW_CLIP_PARAMS) changed.push_back(c);
        EXPECT_FALSE(listed.empty());
        for (TwClip* c : listed)
            EXPECT_EQ(std::count(changed.begin(), changed.end(), c), change ? 1 : 0) << "change " << change;
    }
    TwProCb->clipCb = oldCb;
    TwStoryDlg::oneDelete(); // its windows go while their timelines exist
}

TEST_F(MissingMediaTest, JoinedPathTooLongIsRefused)
{
    fixture();
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    XoTMItem* fa = folder(d, root + "/a/");
    std::vector<std::string> before;
    for (TwClip* c : clips) before.push_back(recordOf(c)->fname);
    // "/" + 372 letters + "/" + "locked.avi" is 384 bytes, one more than the record holds
    // beside its zero. One byte shorter fits.
    std::string longDir = "/" + std::string(372, 'd');
    ASSERT_EQ(longDir.size() + 1 + std::strlen("locked.avi"), size_t(XO_PATH_SIZE));
    chosenDir = QString::fromStdString(longDir);
    rightClick(d, {fa});
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].kind, XO_PROMPT_CRITICAL);
    EXPECT_EQ(prompts[0].caption, "Velmira");
    EXPECT_TRUE(prompts[0].text.startsWith("The new path of '")) << prompts[0].text.toStdString();
    EXPECT_EQ(d.changeCount, 0);
    EXPECT_EQ(fa->path.toStdString(), root + "/a/");
    for (size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(recordOf(clips[i])->fname, before[i]);

    longDir.pop_back();
    chosenDir = QString::fromStdString(longDir);
    rightClick(d, {fa});
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(d.changeCount, 1);
    EXPECT_EQ(std::strlen(recordOf(clips[0])->fname), size_t(XO_PATH_SIZE - 1));
    EXPECT_EQ(std::string(recordOf(clips[0])->fname), longDir + "/locked.avi");
}

TEST_F(MissingMediaTest, WalkAndRewritesHoldTheModelLock)
{
    fixture();
    TwTuneMediasDlg d(nullptr);
    d.addProject(Vmprj);
    XoTMItem* nowhere = folder(d, root + "/nowhere/");
    chosenDir = QString::fromStdString(root + "/other");
    t_TwMedia* record = recordOf(clips[3]);

    // Another thread holds the lock; what it reads just before letting go is the old name, so
    // the rewrite waited for the lock.
    std::atomic<bool> holding{false};
    std::string seen;
    std::thread other([&] {
        XoAccessLocker lock;
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen = record->fname;
    });
    while (!holding) std::this_thread::yield();
    rightClick(d, {nowhere});
    other.join();
    EXPECT_EQ(seen, root + "/nowhere/x.avi");
    EXPECT_STREQ(record->fname, (root + "/other/x.avi").c_str());

    // The walk of HasMissingMedia waits too.
    holding = false;
    std::atomic<bool> released{false};
    std::thread again([&] {
        XoAccessLocker lock;
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
    });
    while (!holding) std::this_thread::yield();
    EXPECT_TRUE(HasMissingMedia());
    EXPECT_TRUE(released.load());
    again.join();
}

} // namespace
