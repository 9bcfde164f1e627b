// The bin window's operations: new and opened bins, adding media by name and with the chooser,
// paste and delete with their undo names, the drop rule and file drops, the context menu, the
// view buttons, emptying, the timeline items, the panel's summary and drag, view drags and double
// clicks, renaming.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMutexLocker>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <functional>

#include "bintest.h"
#include "effect.h"
#include "iformat.h"
#include "twclip.h"
#include "twdragplace.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xodnd.h"
#include "xoprompter.h"
#include "xoshellsvc.h"

using namespace bintest;

namespace {

std::vector<QString> g_undo;
void holdUndo(TwProject*, const QString& name) { g_undo.push_back(name); }

// Files ending in ".ok" are media to the test's input format; others are not.
int okProbe(t_XoHostInfo*, t_TwMedia* m)
{
    const QString name = QString::fromLocal8Bit(m->fname);
    if (!name.endsWith(QLatin1String(".ok"))) return 0;
    m->stream[0].kind = 1;
    m->stream[0].width = 64;
    m->stream[0].height = 48;
    m->stream[0].u.timebase = 25;
    m->streams = 1;
    m->flags |= 1;
    m->start = 0;
    m->end = 1;
    return 1;
}

struct OkFormat {
    TwPlugIFormat fmt{"Test media", "BinOkTest", 1, nullptr};
    OkFormat()
    {
        fmt.setFileExts("ok");
        fmt.Probe = reinterpret_cast<void*>(&okProbe);
    }
};

struct BinWin : ::testing::Test {
    void SetUp() override
    {
        g_undo.clear();
        TwUndoHooks hooks;
        hooks.hold = &holdUndo;
        TwSetUndoHooks(&hooks);
        XoSetStatusSink([this](const QString& s) { status.push_back(s); });
        oldDrag = XoBinSetDragStarter([this](QDrag* d, Qt::DropAction a) {
            XoDNDData* r = XoDNDObject::record(d->mimeData());
            drags.push_back({r ? r->kind : -99, r ? r->objectKind : -99, a, r ? r->object : nullptr,
                             r ? r->name : QString(), r ? r->timeline : nullptr,
                             w.pane()->tree->iconThread != nullptr});
        });
        oldMenu = XoBinSetMenuRunner([this](QWidget*, const QList<XoBinMenuEntry>& e) {
            menus.push_back(e);
            return choose;
        });
    }
    void TearDown() override
    {
        XoCopyBufferSet(nullptr);
        XoSetStatusSink(nullptr);
        TwSetUndoHooks(nullptr);
        XoBinSetDragStarter(oldDrag);
        XoBinSetMenuRunner(oldMenu);
        XoBinSetFileChooser(nullptr);
        XoBinSetMediaChooser(nullptr);
    }
    XoClipBoard* pane() { return w.pane(); }
    void focus(QWidget* view)
    {
        XoClipBoard* p = pane();
        if (view == p->pile) p->setViewMode(XoViewList);
        if (view == p->icons) p->setViewMode(XoViewIcons);
        if (view == p->itemsArea) p->setViewMode(XoViewDetailed);
        w.window->show();
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        (view ? view : static_cast<QWidget*>(p->tree))->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE((view ? view : static_cast<QWidget*>(p->tree))->hasFocus());
    }
    // Answers the next file question with name (relative names go into the home folder).
    void answerFile(const QString& name)
    {
        XoBinSetFileChooser([this, name](const XoBinFileAsk& a) {
            asks.push_back(a);
            return name;
        });
    }
    // A menu's texts, separators as "|".
    static QStringList texts(const QList<XoBinMenuEntry>& e)
    {
        QStringList out;
        for (const XoBinMenuEntry& x : e) out << (x.id == XoBinMenuEntry::Separator ? QStringLiteral("|") : x.text);
        return out;
    }
    struct Drag {
        int kind, objectKind;
        Qt::DropAction action;
        void* object;
        QString name;
        VmTimeline* timeline;
        bool building; // the project pane's icon building ran while the drag was on
    };
    Prompts prompts;
    World w;
    std::vector<QString> status;
    std::vector<Drag> drags;
    std::vector<QList<XoBinMenuEntry>> menus;
    std::vector<XoBinFileAsk> asks;
    int choose = -1;
    XoBinDragStarter oldDrag;
    XoBinMenuRunner oldMenu;
};

XoCBItem* child(XoCBItem* c, const QString& name)
{
    for (int i = 0; c && i < c->childCount(); ++i)
        if (c->child(i)->text(0) == name) return c->child(i);
    return nullptr;
}

} // namespace

// ---- names and URLs ----

TEST(BinNames, NewBinFileNamesAndFileUrls)
{
    const struct {
        const char* typed;
        const char* file;
    } names[] = {
        {"mybin", "mybin.twcb"},
        {"mybin.dat", "mybin.dat"},
        {"dir.d/mybin", "dir.d/mybin.twcb"},
        {"a:b", "a:b.twcb"},
        {"x.y\\z", "x.y\\z"}, // a backslash is no separator here
        {"/tmp/b.twcb", "/tmp/b.twcb"},
        {".mybin", ".mybin"}, // the last of the three is a dot, also as the first character
        {"/.mybin", "/.mybin"},
        {"mybin.", "mybin."},
    };
    for (const auto& n : names) EXPECT_EQ(XoBinFileNameFor(n.typed), QString(n.file)) << n.typed;

    const struct {
        const char* text;
        QStringList paths;
    } urls[] = {
        {"file:///tmp/a.avi\r\nfile:///tmp/b%20c.avi", {"/tmp/a.avi", "/tmp/b c.avi"}},
        {"file:///tmp/a.avi \nfile:///tmp/b.avi\n", {"/tmp/a.avi", "/tmp/b.avi"}},
        {"file:///tmp/x y.avi", {"/tmp/x y.avi"}},
        {"file:///tmp/a.avi\nhttp://host/b.avi\n\n", {"/tmp/a.avi"}},
        {"file:///tmp/%C3%A9t%C3%A9.avi", {QString::fromUtf8("/tmp/été.avi")}},
    };
    for (const auto& u : urls) EXPECT_EQ(XoSplitFileUrls(u.text), u.paths) << u.text;
}

// ---- creating and opening bins ----

TEST_F(BinWin, NewBinIsWrittenEmptyAndOpen)
{
    XoClipBoard* p = pane();
    const QString base = w.file("mybin");
    answerFile(base);
    p->createClipboard(nullptr);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].objectName, "SaveAsDlg");
    EXPECT_EQ(asks[0].filter, "Velmira Bin (*.twcb)");
    XoCBItem* bin = child(p->root, "mybin");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(QString(bin->path), base + ".twcb");
    EXPECT_EQ(bin->flags & (CBF_Open | CBF_Locked), CBF_Open | CBF_Locked);
    EXPECT_TRUE(bin->isExpanded());
    EXPECT_EQ(bytesOf(base + ".twcb"),
              (std::vector<uint8_t>{0x20, 0xCF, 0x0C, 0, 0, 0, 0x01, 0xCF, 0x06, 0, 0, 0}));
    EXPECT_EQ(g_undo, std::vector<QString>({"Bin created"}));

    // Inside the linked bin: no undo point; the same file there is a loop, at the root not.
    g_undo.clear();
    answerFile(w.file("inner.dat"));
    p->createClipboard(bin);
    XoCBItem* inner = child(bin, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(QString(inner->path), w.file("inner.dat"));
    EXPECT_TRUE(g_undo.empty());
    answerFile(base);
    p->createClipboard(inner);
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().text, "Loop links are not allowed.");
    EXPECT_EQ(prompts.asked.back().buttons, QStringList({"&Continue"}));
    // The parent itself counts: a bin inside its own file is a loop too.
    prompts.asked.clear();
    answerFile(w.file("inner.dat"));
    p->createClipboard(inner);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked.back().text, "Loop links are not allowed.");
    EXPECT_EQ(inner->childCount(), 0);
    const size_t before = prompts.asked.size();
    p->createClipboard(nullptr); // exists: the overwrite question, cancelled
    ASSERT_EQ(prompts.asked.size(), before + 1);
    EXPECT_EQ(prompts.asked.back().text, "Specified file already exists.\nAre you sure you want to overwrite this file ?");
    EXPECT_EQ(prompts.asked.back().buttons, QStringList({"&Overwrite", "&Cancel"}));
    EXPECT_EQ(p->root->childCount(), 2); // Favorites and mybin

    // The user's bin is never overwritten, whatever the parent.
    answerFile(w.file("vmedit"));
    p->createClipboard(bin);
    EXPECT_EQ(prompts.asked.back().text, "Cannot overwrite user Favorites Bin.");
    answerFile(QString());
    p->createClipboard(nullptr); // cancelled
    EXPECT_EQ(p->root->childCount(), 2);
}

TEST_F(BinWin, OpenFailuresKeepNothing)
{
    XoClipBoard* p = pane();
    // A file that is not there: the system's text; the item stays closed and becomes current.
    auto* missing = new XoCBItem(p->root, ItemBin, CBF_Locked);
    missing->setText(0, "gone");
    missing->path = w.file("gone.twcb");
    p->doubleClicking(missing, nullptr);
    EXPECT_EQ(p->current(), missing);
    EXPECT_FALSE(missing->flags & CBF_Open);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(),
              "Bin '" + w.file("gone.twcb") + "' load error: " + QString::fromLocal8Bit(std::strerror(ENOENT)));
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().text, "Could not load bin file\n\n'" + w.file("gone.twcb") +
                                             "'\n\nReason: " + QString::fromLocal8Bit(std::strerror(ENOENT)));

    // A bin whose second record is damaged: "File is corrupted", and what was read is gone.
    World other(false);
    XoCBItem* f = other.pane()->addItem("Kept/Sub", ItemFolder, 0, nullptr);
    new XoCBLeaf(f, ItemMedia, 0, media("/m.avi"));
    const QString good = w.file("good.twcb");
    ASSERT_TRUE(saveTo(other.pane(), good));
    std::vector<uint8_t> bytes = bytesOf(good);
    bytes.resize(bytes.size() - 5);
    bytes[2] = uint8_t(bytes.size()); // the outer record claims what is there; its last one is cut
    bytes[3] = uint8_t(bytes.size() >> 8);
    ASSERT_TRUE(writeBytes(w.file("bad.twcb"), bytes));
    auto* bad = new XoCBItem(p->root, ItemBin, CBF_Locked);
    bad->path = w.file("bad.twcb");
    p->openItem(bad);
    EXPECT_TRUE(status.back().endsWith("load error: File is corrupted")) << status.back().toStdString();
    EXPECT_EQ(bad->childCount(), 0);
    EXPECT_EQ(bad->firstLeaf, nullptr);
    EXPECT_FALSE(bad->flags & CBF_Open);
    // Once the partial read is gone, the pane follows the tree's current item again.
    XoCBItem* after = p->addItem("After", ItemFolder, 0, nullptr);
    auto* afterLeaf = new XoCBLeaf(after, ItemMedia, 0, media("/after.avi"));
    p->setCurrent(after);
    ASSERT_EQ(p->itemsArea->topLevelItemCount(), 1);
    EXPECT_EQ(p->itemsArea->row(0)->leaf, afterLeaf);

    // The good one opens on a double click, a second one only makes it current.
    auto* ok = new XoCBItem(p->root, ItemBin, CBF_Locked);
    ok->path = good;
    p->doubleClicking(ok, nullptr);
    EXPECT_TRUE(ok->flags & CBF_Open);
    EXPECT_EQ(childNames(ok), QStringList({"Kept"}));
    const size_t asked = prompts.asked.size();
    p->doubleClicking(ok, nullptr);
    EXPECT_EQ(childNames(ok), QStringList({"Kept"}));
    EXPECT_EQ(prompts.asked.size(), asked);
    // A network bin only becomes current; a timeline entry does nothing.
    auto* net = new XoCBItem(p->root, ItemNetBin, 0);
    p->doubleClicking(net, nullptr);
    EXPECT_EQ(p->current(), net);
    auto* tl = new XoCBItem(p->root, ItemTimeline, 0);
    p->doubleClicking(tl, nullptr);
    EXPECT_EQ(p->current(), net);
}

TEST_F(BinWin, AnOpenedBinIsShownAtOnceAndFilteredByTheSearchText)
{
    World other(false);
    for (const auto& [path, stream] : {std::pair<const char*, unsigned>{"/v.avi", 1u}, {"/a.wav", 2u}}) {
        auto* l = new XoCBLeaf(other.pane()->root, ItemMedia, 0, media(path, {stream}));
        l->setName(QString(path).mid(1));
        l->initKW(false);
    }
    const QString file = w.file("two.twcb");
    ASSERT_TRUE(saveTo(other.pane(), file));

    XoClipBoard* p = pane();
    w.window->searchTab->searchLine->setEditText("video");
    auto* bin = new XoCBItem(p->root, ItemBin, CBF_Locked);
    bin->setText(0, "two");
    bin->path = file;
    // Already current while closed: the open fills the items area without another selection.
    p->setCurrent(bin);
    EXPECT_EQ(p->itemsArea->topLevelItemCount(), 0);
    p->doubleClicking(bin, nullptr);
    ASSERT_TRUE(bin->flags & CBF_Open);
    QStringList area;
    for (int i = 0; i < p->itemsArea->topLevelItemCount(); ++i) area << p->itemsArea->row(i)->leaf->name;
    area.sort();
    EXPECT_EQ(area, QStringList({"a.wav", "v.avi"}));
    QStringList found;
    for (XoCBLeaf* l = bin->firstLeaf; l; l = l->next)
        if (l->searchRow && !l->searchRow->isHidden()) found << l->name;
    EXPECT_EQ(found, QStringList({"v.avi"}));
}

// ---- adding, pasting, deleting ----

TEST_F(BinWin, AddMediaByNameFindsOrMakesItsFolders)
{
    OkFormat ok;
    XoClipBoard* p = pane();
    TwClipBoardWindow* win = w.window.get();
    auto leaves = [&](const QString& path) {
        XoCBItem* at = p->root;
        for (const QString& n : path.split('/', Qt::SkipEmptyParts)) at = at ? child(at, n) : nullptr;
        return leafNames(at);
    };
    p->tree->stopRefreshing(); // no building pass while the leaf is made
    EXPECT_TRUE(win->addMedia(QString(), "/media/a.ok", QString()));
    EXPECT_EQ(leaves("Captured"), QStringList({"a.ok"}));
    // A new leaf gets its keywords at once, from the file name and the streams probed.
    XoCBItem* captured = child(p->root, "Captured");
    ASSERT_TRUE(captured && captured->firstLeaf);
    EXPECT_EQ(QString(captured->firstLeaf->keywords), " media a ok media file video");
    win->addMedia(QString(), "/media/a.ok", QString()); // the same again: one leaf
    win->addMedia(QString(), "/MEDIA/A.OK", "a.ok"); // letter case does not count
    EXPECT_EQ(leaves("Captured"), QStringList({"a.ok"}));
    win->addMedia(QString(), "/media/a.ok", "b"); // another label: a second leaf
    EXPECT_EQ(leaves("Captured"), QStringList({"b", "a.ok"}));
    win->addMedia("A//B/", "/x/c.ok", QString());
    EXPECT_EQ(leaves("A/B"), QStringList({"c.ok"}));
    // A bin item labelled A serves as the first level.
    auto* binA = new XoCBItem(p->root, ItemBin, 0);
    binA->setText(0, "Z");
    win->addMedia("Z/In", "/x/d.ok", "sub/e");
    EXPECT_EQ(leaves("Z/In/sub"), QStringList({"sub/e"}));
    // Nothing for an empty name, nor a label that leaves too few parts.
    const int tops = p->root->childCount();
    win->addMedia(QString(), QString(), QString());
    win->addMedia(QString(), "/x/", QString());
    EXPECT_EQ(p->root->childCount(), tops);
    // A file that no input format reads stays out; the status line names what the editor reads.
    status.clear();
    EXPECT_FALSE(win->addMedia("Exported", "/x/out.mpg", QString()));
    EXPECT_EQ(p->root->childCount(), tops);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], "Not added to the bin: /x/out.mpg (the editor reads Test media (*.ok))");
    EXPECT_TRUE(g_undo.empty());
}

// Without a media chooser of its own the bin asks the shared file chooser, one name a line;
// no name is a cancel: nothing added, the folder left as it was, no undo point.
TEST_F(BinWin, AddMediaThroughTheSharedFileChooser)
{
    OkFormat ok;
    Prompts prompts;
    XoClipBoard* p = pane();
    QString answer;
    int asked = 0;
    const XoFileChooser old = XoSetFileChooser([&](const XoFileAsk& a) {
        ++asked;
        EXPECT_EQ(a.caption, QStringLiteral("Add Media file(s)"));
        return answer;
    });
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    f->setExpanded(false);
    g_undo.clear();
    p->addMedia(f);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(leafNames(f).isEmpty());
    EXPECT_FALSE(f->isExpanded());
    EXPECT_TRUE(g_undo.empty());
    answer = QStringLiteral("/in/a.ok\n\n/in/b.ok\n");
    p->addMedia(f);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(leafNames(f).size(), 2);
    EXPECT_TRUE(f->isExpanded());
    EXPECT_EQ(g_undo, std::vector<QString>({"2 MediaClips added"}));
    XoSetFileChooser(old);
}

// A name from the shared file chooser must fit the media record's 384-byte field with its zero: a
// name of 383 bytes is added whole, a longer one is skipped, not cut.
TEST_F(BinWin, SharedChooserNamesMustFitTheField)
{
    OkFormat ok;
    Prompts prompts;
    XoClipBoard* p = pane();
    QString answer;
    const XoFileChooser old = XoSetFileChooser([&](const XoFileAsk&) { return answer; });
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    const QString dir = QStringLiteral("/in/");
    const QString fits = dir + QString(383 - dir.size() - 3, QLatin1Char('a')) + QStringLiteral(".ok");
    ASSERT_EQ(fits.size(), 383);
    // One byte more: cut to the field it would read as the name that fits.
    answer = fits + QStringLiteral("k\n") + fits + QStringLiteral("kk");
    p->addMedia(f);
    EXPECT_TRUE(leafNames(f).isEmpty());
    answer = fits;
    p->addMedia(f);
    ASSERT_EQ(leafNames(f).size(), 1);
    XoCBLeaf* leaf = f->firstLeaf;
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(QString::fromLocal8Bit(leaf->media->fname), fits);
    XoSetFileChooser(old);
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// Each name from the shared file chooser gets a record of its own: a file read by another input
// format than the one before it is described by that format, not by the earlier file's.
int audioProbe(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 2;
    m->streams = 1;
    m->flags |= 2;
    m->start = 0;
    m->end = 2;
    return 1;
}

TEST_F(BinWin, EachSharedChooserNameIsProbedAfresh)
{
    OkFormat ok;
    TwPlugIFormat sound("Test sound", "BinSoundTest", 1, nullptr);
    sound.setFileExts("snd");
    sound.Probe = reinterpret_cast<void*>(&audioProbe);
    Prompts prompts;
    XoClipBoard* p = pane();
    const XoFileChooser old = XoSetFileChooser([&](const XoFileAsk&) { return QStringLiteral("/in/a.ok\n/in/b.snd"); });
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->addMedia(f);
    XoSetFileChooser(old);
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
    XoCBLeaf* a = nullptr;
    XoCBLeaf* b = nullptr;
    for (XoCBLeaf* l = f->firstLeaf; l; l = l->next) (QString::fromLocal8Bit(l->media->fname).endsWith(".ok") ? a : b) = l;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(TwMediaFormat(a->media), &ok.fmt);
    EXPECT_EQ(a->media->stream[0].kind, 1u);
    EXPECT_EQ(TwMediaFormat(b->media), &sound);
    EXPECT_EQ(b->media->stream[0].kind, 2u);
    const double end = b->media->end; // the record is packed
    EXPECT_EQ(end, 2.0);
}

TEST_F(BinWin, AddMediaWithTheChooser)
{
    OkFormat ok;
    Prompts prompts;
    XoClipBoard* p = pane();
    int answer = 1;
    QStringList files;
    XoBinSetMediaChooser([&](QWidget*, const QString& caption, t_TwMedia* m, void* user, XoBinMediaCallback cb) {
        EXPECT_EQ(caption, "Add Media file(s)");
        for (const QString& f : files) {
            t_TwMedia* one = media(f.toLocal8Bit().constData());
            cb(user, one, QString());
            TwMediaDelete(one);
        }
        if (!files.isEmpty()) std::strncpy(m->fname, files.last().toLocal8Bit().constData(), sizeof m->fname - 1);
        return answer;
    });
    // A closed bin: its folder Media, made with the first file and filled by the next Add too;
    // into an open linked bin no undo.
    auto* closed = new XoCBItem(p->root, ItemBin, CBF_Locked);
    closed->setText(0, "closed");
    files = {"/in/a.ok", "/in/b.ok"};
    p->addMedia(closed);
    p->addMedia(closed);
    EXPECT_EQ(childNames(closed), QStringList({"Media"}));
    EXPECT_TRUE(g_undo.empty()); // they lie in a linked bin
    EXPECT_EQ(leafNames(child(closed, "Media")), QStringList({"b.ok", "a.ok", "b.ok", "a.ok"}));
    EXPECT_STREQ(lastMediaPath, "/in/");
    // Into a folder of the project: one undo point with the count.
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->addMedia(f);
    EXPECT_EQ(g_undo, std::vector<QString>({"2 MediaClips added"}));
    // With the root (or nothing) chosen, every Add fills the one top-level folder Media.
    g_undo.clear();
    const int tops = p->root->childCount();
    p->addMedia(p->root);
    p->addMediaOnEmptySpace();
    EXPECT_EQ(p->root->childCount(), tops + 1);
    ASSERT_NE(child(p->root, "Media"), nullptr);
    EXPECT_EQ(leafNames(child(p->root, "Media")).size(), 4);
    EXPECT_EQ(g_undo, std::vector<QString>({"2 MediaClips added", "2 MediaClips added"}));
    // Files no input format reads are refused with one message naming them and what is read;
    // with nothing added no undo point is recorded and no folder made.
    g_undo.clear();
    files = {"/in/tone.wav", "/in/still.png"};
    XoCBItem* g = p->addItem("G", ItemBin, 0, nullptr);
    p->addMedia(g);
    EXPECT_EQ(childNames(g), QStringList());
    EXPECT_TRUE(g_undo.empty());
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, "These 2 files were not added, because the editor cannot read them:\n\n"
                                     "tone.wav\nstill.png\n\nThe editor reads: Test media (*.ok).");
    // A mixed choice adds what can be read and names the rest.
    files = {"/in/c.ok", "/in/tone.wav"};
    p->addMedia(f);
    EXPECT_EQ(g_undo, std::vector<QString>({"1 MediaClips added"}));
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[1].text, "This file was not added, because the editor cannot read it:\n\n"
                                     "tone.wav\n\nThe editor reads: Test media (*.ok).");
    // Cancelled from empty space: no folder is made, no undo point.
    g_undo.clear();
    answer = 0;
    files.clear();
    {
        QMutexLocker hold(&p->tree->iconMutex);
        delete child(p->root, "Media");
    }
    p->addMediaOnEmptySpace();
    EXPECT_EQ(child(p->root, "Media"), nullptr);
    EXPECT_TRUE(g_undo.empty());
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// The add target: a folder, or a bin file with its content loaded, takes the files itself; any
// other item (a closed bin file, a network bin, even one marked open) gets a folder "Media" inside;
// the root gets the top-level one. The slot without an item passes the current tree item only when
// it would take the files itself.
TEST_F(BinWin, AddMediaTargetByKindAndOpenFlag)
{
    OkFormat ok;
    Prompts prompts;
    XoClipBoard* p = pane();
    XoBinSetMediaChooser([&](QWidget*, const QString&, t_TwMedia*, void* user, XoBinMediaCallback cb) {
        t_TwMedia* one = media("/in/a.ok");
        cb(user, one, QString());
        TwMediaDelete(one);
        return 1;
    });
    struct Case {
        XoCBItemType type;
        unsigned short flags;
        bool itself;
    } cases[] = {{ItemFolder, 0, true},         {ItemFolder, CBF_Open, true},    {ItemBin, CBF_Open, true},
                 {ItemBin, CBF_Open | CBF_Locked, true}, {ItemBin, 0, false},   {ItemBin, CBF_Locked, false},
                 {ItemNetBin, 0, false},        {ItemNetBin, CBF_Open, false},   {ItemRemoteFolder, CBF_Open, false}};
    int k = 0;
    for (const Case& c : cases) {
        for (bool slot : {false, true}) {
            auto* item = new XoCBItem(p->root, c.type, c.flags);
            item->setText(0, QStringLiteral("T%1").arg(++k));
            const int tops = p->root->childCount();
            if (slot) {
                p->setCurrent(item);
                p->addMedia();
            } else {
                p->addMedia(item);
            }
            const QString what = QStringLiteral("kind %1 flags %2 %3").arg(int(c.type)).arg(c.flags).arg(slot);
            if (c.itself) {
                EXPECT_EQ(childNames(item), QStringList()) << qPrintable(what);
                EXPECT_EQ(leafNames(item), QStringList({"a.ok"})) << qPrintable(what);
                EXPECT_EQ(p->root->childCount(), tops) << qPrintable(what);
            } else if (!slot) {
                EXPECT_EQ(childNames(item), QStringList({"Media"})) << qPrintable(what);
                EXPECT_TRUE(leafNames(item).isEmpty()) << qPrintable(what);
                ASSERT_NE(child(item, "Media"), nullptr) << qPrintable(what);
                EXPECT_EQ(leafNames(child(item, "Media")), QStringList({"a.ok"})) << qPrintable(what);
            } else {
                // Nothing passed: the top-level folder Media, the item left as it was.
                EXPECT_EQ(childNames(item), QStringList()) << qPrintable(what);
                EXPECT_TRUE(leafNames(item).isEmpty()) << qPrintable(what);
                ASSERT_NE(child(p->root, "Media"), nullptr) << qPrintable(what);
            }
        }
    }
    XoBinSetMediaChooser(nullptr);
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// The Add Media tool button runs the media chooser for the current folder.
TEST_F(BinWin, AddMediaButtonAddsToTheCurrentFolder)
{
    OkFormat ok;
    Prompts prompts;
    XoClipBoard* p = pane();
    int chosen = 0;
    XoBinSetMediaChooser([&](QWidget*, const QString&, t_TwMedia*, void* user, XoBinMediaCallback cb) {
        ++chosen;
        t_TwMedia* one = media("/in/b.ok");
        cb(user, one, QString());
        TwMediaDelete(one);
        return 1;
    });
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->setCurrent(f);
    p->buttonAddMedia->click();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(leafNames(f), QStringList({"b.ok"}));
    XoBinSetMediaChooser(nullptr);
    std::memset(lastMediaPath, 0, sizeof lastMediaPath);
}

// A clip in the copy buffer: each paste makes a clip leaf without media, holding a copy of the
// clip and named after its effect.
TEST_F(BinWin, PasteOfAClipMakesAClipLeafOfItsOwn)
{
    XoClipBoard* p = pane();
    TwEffect* fx = addEffect("Filters/Pasted", "bin.paste.clip");
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    p->setCurrent(f);
    focus(p->pile);
    {
        TwClip clip(fx);
        XoCopyBufferSet(new XoDNDObject(nullptr, &clip, nullptr));
        p->paste();
        p->paste();
        XoCopyBufferSet(nullptr);
    }
    EXPECT_EQ(leafNames(f), QStringList({"Filters/Pasted", "Filters/Pasted"}));
    for (XoCBLeaf* l = f->firstLeaf; l; l = l->next) {
        EXPECT_EQ(l->type, ItemClip);
        EXPECT_EQ(l->media, nullptr);
        ASSERT_NE(l->clip, nullptr);
        EXPECT_EQ(l->clip->effect, fx);
    }
    ASSERT_NE(f->firstLeaf, nullptr);
    EXPECT_NE(f->firstLeaf->clip, f->firstLeaf->next->clip);
    EXPECT_TRUE(g_undo.empty());
    p->tree->stopRefreshing();
    {
        QMutexLocker hold(&p->tree->iconMutex);
        delete f;
    }
    delete fx;
}

TEST_F(BinWin, PasteUsesTheBuffersOwnCopyAndDeleteCounts)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/m/a.avi"));
    p->setCurrent(f);
    focus(p->pile);
    p->pile->setCurrentRow(0);
    p->copySelected();
    {
        QMutexLocker hold(&p->tree->iconMutex);
        delete a; // the buffer keeps a record of its own
    }
    // Paste with the tree focused does nothing; with a view focused it lands in the current item.
    focus(nullptr);
    p->paste();
    EXPECT_TRUE(leafNames(f).isEmpty());
    focus(p->pile);
    p->paste();
    p->paste();
    EXPECT_EQ(leafNames(f), QStringList({"a.avi", "a.avi"}));
    EXPECT_TRUE(g_undo.empty());

    // Delete: one leaf records "Delete 1 item"; the Favorites item is never deleted.
    p->setCurrent(f);
    focus(p->pile);
    p->pile->setCurrentRow(0);
    p->pile->item(0)->setSelected(true);
    p->deleteSelected();
    EXPECT_EQ(leafNames(f).size(), 1);
    EXPECT_EQ(g_undo, std::vector<QString>({"Delete 1 item"}));
    g_undo.clear();
    p->setCurrent(p->root);
    focus(p->pile);
    p->pile->selectAll();
    p->pile->setCurrentRow(0);
    for (int i = 0; i < p->pile->count(); ++i) p->pile->item(i)->setSelected(true);
    p->deleteSelected();
    EXPECT_EQ(childNames(p->root), QStringList({"Favorites"}));
    EXPECT_EQ(g_undo, std::vector<QString>({"Delete 1 item"})); // F (its leaf went with it)

    // Two leaves of a linked bin: nothing recorded.
    g_undo.clear();
    auto* linked = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    new XoCBLeaf(linked, ItemMedia, 0, media("/x.avi"));
    new XoCBLeaf(linked, ItemMedia, 0, media("/y.avi"));
    p->setCurrent(linked);
    focus(p->pile);
    p->pile->setCurrentRow(0);
    for (int i = 0; i < p->pile->count(); ++i) p->pile->item(i)->setSelected(true);
    p->deleteSelected();
    EXPECT_EQ(linked->firstLeaf, nullptr);
    EXPECT_TRUE(g_undo.empty());
}

// The item panel never keeps a container or a leaf that is deleted: the deleted folder itself, a
// folder below it, or a leaf below it, deleted from the pile, from the tree or by emptying.
TEST_F(BinWin, ThePanelForgetsWhatIsDeleted)
{
    enum Shown { Folder, SubFolder, Leaf };
    enum Way { FromPile, FromTree, Emptying };
    for (Way way : {FromPile, FromTree, Emptying})
        for (Shown shown : {Folder, SubFolder, Leaf}) {
            SCOPED_TRACE(testing::Message() << "way " << way << ", shown " << shown);
            XoClipBoard* p = pane();
            XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
            XoCBItem* g = p->addItem("F/G", ItemFolder, 0, nullptr);
            ASSERT_TRUE(g && g->parentItem() == f);
            XoCBLeaf* l = new XoCBLeaf(g, ItemMedia, 0, media("/m/deep.avi"));
            if (way == FromPile) {
                p->setCurrent(f); // the root's pile shown afresh, with the new folder
                p->setCurrent(p->root);
                focus(p->pile);
                p->pile->clearSelection();
                for (int i = 0; i < p->pile->count(); ++i)
                    if (p->pile->item(i)->text() == "F") {
                        p->pile->setCurrentRow(i);
                        p->pile->item(i)->setSelected(true);
                    }
            } else if (way == FromTree) {
                p->setCurrent(f);
                focus(nullptr);
            }
            if (shown == Leaf)
                p->info->setLeaf(l, false);
            else
                p->info->setItem(shown == Folder ? f : g);
            if (way == Emptying)
                p->removeAllItems(false);
            else
                p->deleteSelected();
            EXPECT_FALSE(child(p->root, "F"));
            // Nothing, or the tree's new current item when the tree had the focus.
            if (way == FromTree)
                EXPECT_EQ(p->info->container, p->current());
            else
                EXPECT_EQ(p->info->container, nullptr);
            EXPECT_EQ(p->info->leaf, nullptr);
            p->info->update();
            QApplication::processEvents();
        }
}

// The player is asked only for a media record, and only when the program has one.
TEST(BinSeams, ThePlayerGetsOnlyMediaAndTheDescriptionNeedsOne)
{
    std::vector<std::pair<void*, t_TwMedia*>> shown;
    int owner = 0;
    t_TwMedia* m = media("/m/shown.avi");
    XoBinSetPlayer(nullptr);
    EXPECT_FALSE(XoBinShowInPlayer(&owner, m)); // no player in this program
    XoBinSetPlayer([&](void* o, t_TwMedia* x) { shown.push_back({o, x}); });
    EXPECT_FALSE(XoBinShowInPlayer(&owner, nullptr));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(XoBinShowInPlayer(&owner, m));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, &owner);
    EXPECT_EQ(shown[0].second, m);
    XoBinSetPlayer(nullptr);
    XoBinSetMediaDescriber(nullptr);
    EXPECT_TRUE(XoBinMediaInfo(nullptr, 1).isEmpty());
    EXPECT_TRUE(XoBinMediaInfo(m, 1).startsWith("Video: 720 x 576, 25 fps<br>"));
    EXPECT_TRUE(XoBinMediaInfo(m, 1).contains("<br>Audio: "));
    EXPECT_TRUE(XoBinMediaInfo(m, 1).endsWith("Duration: 4.00 s"));
    TwMediaDelete(m);
}

// A long operation's progress dialog: modal, shown at once, empty label, "Abort", the steps it
// was given and at least 320 pixels wide; its poll tells a press on "Abort".
TEST(BinSeams, TheProgressDialogOfALongOperation)
{
    XoBinSetProgressMaker(nullptr);
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    std::unique_ptr<XoBinProgress> run(XoBinMakeProgress(&owner, "Detecting scenes (creating cut clips)...", 7));
    ASSERT_NE(run, nullptr);
    auto* dlg = owner.findChild<QProgressDialog*>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dlg->windowTitle(), "Detecting scenes (creating cut clips)...");
    EXPECT_EQ(dlg->minimumWidth(), 320);
    EXPECT_EQ(dlg->labelText(), "");
    EXPECT_EQ(dlg->minimum(), 0);
    EXPECT_EQ(dlg->maximum(), 7);
    QPushButton* abort = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == "Abort") abort = b;
    ASSERT_NE(abort, nullptr);
    run->setValue(3);
    EXPECT_EQ(dlg->value(), 3);
    EXPECT_FALSE(run->poll());
    abort->click();
    EXPECT_TRUE(run->poll());
}

// The poll handles the events waiting at that moment: a press on "Abort" still in the queue
// stops the operation at that step.
TEST(BinSeams, TheProgressPollTakesAPressWaitingInTheQueue)
{
    XoBinSetProgressMaker(nullptr);
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    std::unique_ptr<XoBinProgress> run(XoBinMakeProgress(&owner, "Detecting scenes (creating cut clips)...", 5));
    ASSERT_NE(run, nullptr);
    auto* dlg = owner.findChild<QProgressDialog*>();
    ASSERT_NE(dlg, nullptr);
    QPushButton* abort = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == "Abort") abort = b;
    ASSERT_NE(abort, nullptr);
    run->setValue(1);
    EXPECT_FALSE(run->poll());
    QMetaObject::invokeMethod(abort, "click", Qt::QueuedConnection);
    EXPECT_FALSE(dlg->wasCanceled());
    EXPECT_TRUE(run->poll());
}

// ---- the drop rule ----

TEST_F(BinWin, DropRule)
{
    OkFormat ok;
    Prompts prompts;
    XoClipBoard* p = pane();
    XoCBItem* a = p->addItem("A", ItemFolder, 0, nullptr);
    XoCBItem* sub = p->addItem("A/Sub", ItemFolder, 0, nullptr);
    XoCBItem* b = p->addItem("B", ItemFolder, 0, nullptr);
    auto* closed = new XoCBItem(p->root, ItemBin, CBF_Locked);
    auto* open = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    auto* project = new XoCBItem(p->root, ItemProject, 0);
    auto* timeline = new XoCBItem(p->root, ItemTimeline, 0);
    auto* net = new XoCBItem(p->root, ItemNetBin, 0);
    t_TwMedia* m = media("/d/clip.avi");
    static int effectCode;
    TwEffect fx(QStringLiteral("Fx"), "BinDropFx", 1, nullptr);
    fx.RenderVideoFunction = &effectCode;

    XoDNDData folderA(static_cast<void*>(a), 101, nullptr);
    XoDNDData mediaD(m, nullptr);
    XoDNDData effectD(&fx, nullptr);
    XoDNDData timelineD(static_cast<VmTimeline*>(nullptr), nullptr);
    XoDNDData nothing(nullptr, 101, nullptr);
    XoDNDData clipNone(static_cast<TwClip*>(nullptr), nullptr);
    const struct {
        const char* what;
        XoCBItem* target;
        XoDNDData* data;
        bool takes;
    } table[] = {
        {"folder over itself", a, &folderA, false},
        {"folder over its child", sub, &folderA, false},
        {"folder into another", b, &folderA, true},
        {"folder onto the root", p->root, &folderA, true},
        {"an empty container payload", b, &nothing, false},
        {"media into a folder", b, &mediaD, true},
        {"media into an open bin", open, &mediaD, true},
        {"media onto the root", p->root, &mediaD, false},
        {"media onto a closed bin", closed, &mediaD, false},
        {"media onto a project", project, &mediaD, false},
        {"media onto a timeline", timeline, &mediaD, false},
        {"media onto a network bin", net, &mediaD, false},
        {"an effect", b, &effectD, false},
        {"a timeline", b, &timelineD, false},
        {"a clip payload without a clip", b, &clipNone, false},
    };
    for (const auto& t : table) {
        EXPECT_EQ(p->doDrop(t.target, nullptr, t.data, true), t.takes) << t.what;
    }
    // Performed: the folder moves with its content, media lands twice as two copies.
    EXPECT_TRUE(p->doDrop(b, nullptr, &folderA, false));
    EXPECT_EQ(a->parentItem(), b);
    EXPECT_EQ(sub->parentItem(), a);
    EXPECT_TRUE(b->isExpandable()); // it has a child now
    EXPECT_TRUE(b->isExpanded());
    EXPECT_FALSE(p->doDrop(sub, nullptr, &folderA, false)); // below itself still
    EXPECT_TRUE(p->doDrop(p->root, nullptr, &folderA, false));
    EXPECT_EQ(a->parentItem(), p->root);
    EXPECT_FALSE(b->isExpandable()); // the folder left it empty
    EXPECT_TRUE(p->root->isExpanded());
    EXPECT_TRUE(p->doDrop(b, nullptr, &mediaD, false));
    mediaD.name = "named";
    EXPECT_TRUE(p->doDrop(b, nullptr, &mediaD, false));
    EXPECT_EQ(leafNames(b), QStringList({"named", "clip.avi"}));
    EXPECT_NE(b->firstLeaf->media, m);
    EXPECT_FALSE(p->doDrop(closed, nullptr, &mediaD, false));
    EXPECT_EQ(closed->firstLeaf, nullptr);
    // A null target is the current container; with none nothing is taken.
    p->setCurrent(b);
    EXPECT_TRUE(p->doDrop(nullptr, nullptr, &mediaD, true));

    // File URLs: only what a format accepts, in URL order, newest first; none accepted is taken.
    QTemporaryDir dir;
    for (const char* n : {"one.ok", "two words.ok", "no.txt"}) {
        QFile f(dir.path() + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    XoCBItem* c = p->addItem("C", ItemFolder, 0, nullptr);
    XoDNDData urls;
    urls.kind = XO_DND_URL;
    urls.text = "file://" + dir.path() + "/one.ok\r\nfile://" + dir.path() + "/no.txt\r\nfile://" + dir.path() +
                "/two%20words.ok\r\n";
    EXPECT_FALSE(p->doDrop(p->root, nullptr, &urls, true));
    EXPECT_TRUE(p->doDrop(c, nullptr, &urls, false));
    EXPECT_EQ(leafNames(c), QStringList({"two words.ok", "one.ok"}));
    urls.text = "file://" + dir.path() + "/no.txt";
    EXPECT_TRUE(p->doDrop(c, nullptr, &urls, false));
    EXPECT_EQ(leafNames(c).size(), 2);
    // Each drop names the file it refused, once the drop is over.
    EXPECT_TRUE(prompts.asked.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.asked.size(), 2u);
    for (const XoPrompt& q : prompts.asked)
        EXPECT_EQ(q.text, "This file was not added, because the editor cannot read it:\n\nno.txt\n\n"
                          "The editor reads: Test media (*.ok).");
    TwMediaDelete(m);
}

// The tree's answer to a drag that moves over it, reached as the toolkit's drag handling reaches it.
struct TreeDragMove : XoCBTree {
    static auto handler() { return &TreeDragMove::dragMoveEvent; }
};

// A drag of file URLs moving over the tree is accepted exactly where the drop rule would take
// it: the item under the pointer is the target, empty space stands for the root.
TEST_F(BinWin, TheTreeAnswersAMovingDragByTheDropRule)
{
    XoClipBoard* p = pane();
    XoCBItem* a = p->addItem("A", ItemFolder, 0, nullptr);
    auto* closed = new XoCBItem(p->root, ItemBin, CBF_Locked);
    closed->setText(0, QStringLiteral("closed"));
    auto* open = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    open->setText(0, QStringLiteral("open"));
    QMimeData urls, web;
    urls.setText(QStringLiteral("file:///d/other.avi"));
    web.setText(QStringLiteral("http://host/other.avi"));
    focus(nullptr);
    p->tree->expandAll();
    QApplication::processEvents();
    QWidget* vp = p->tree->viewport();
    const QPoint empty(vp->width() / 2, vp->height() - 2);
    ASSERT_EQ(p->tree->itemAt(empty), nullptr);
    const struct {
        const char* what;
        QMimeData* drag;
        XoCBItem* over; // null: empty space
        bool accepted;
    } rows[] = {
        {"file URLs over a folder", &urls, a, true},
        {"file URLs over an open bin", &urls, open, true},
        {"file URLs over a closed bin", &urls, closed, false},
        {"file URLs over the root", &urls, p->root, false},
        {"file URLs over empty space", &urls, nullptr, false},
        {"other text over a folder", &web, a, false},
    };
    for (const auto& r : rows) {
        const QPoint at = r.over ? p->tree->visualItemRect(r.over).center() : empty;
        ASSERT_EQ(p->tree->itemAt(at), r.over) << r.what;
        QDragMoveEvent e(at, Qt::CopyAction | Qt::MoveAction, r.drag, Qt::LeftButton, Qt::NoModifier);
        e.ignore();
        (p->tree->*TreeDragMove::handler())(&e);
        EXPECT_EQ(e.isAccepted(), r.accepted) << r.what;
    }
    EXPECT_EQ(a->firstLeaf, nullptr); // moving adds nothing
}

// ---- the context menu ----

TEST_F(BinWin, ContextMenus)
{
    XoClipBoard* p = pane();
    XoCBItem* fav = child(p->root, "Favorites");
    ASSERT_NE(fav, nullptr);
    XoCBItem* folder = p->addItem("F", ItemFolder, 0, nullptr);
    auto* closed = new XoCBItem(p->root, ItemBin, CBF_Locked);
    auto* open = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    auto* timeline = new XoCBItem(p->root, ItemTimeline, 0);
    auto* net = new XoCBItem(p->root, ItemNetBin, 0);
    XoCBLeaf* clip = new XoCBLeaf(folder, ItemClip, 0, nullptr);
    const QStringList add = {"Add &Media clip(s)...", "|", "New &Folder", "New &Bin", "Create &link to Bin"};
    const QStringList edit = {"C&ut", "&Copy", "&Paste", "&Delete"};
    auto join = [](std::initializer_list<QStringList> parts) {
        QStringList out;
        for (const QStringList& x : parts) {
            if (!out.isEmpty() && !x.isEmpty()) out << "|";
            out << x;
        }
        return out;
    };
    const struct {
        const char* what;
        XoCBItem* item;
        XoCBLeaf* leaf;
        QStringList menu;
    } table[] = {
        {"the root", p->root, nullptr, add},
        {"a folder", folder, nullptr, join({add, {"&Rename"}, edit})},
        {"a closed bin", closed, nullptr, join({{"&Open"}, {"&Rename"}, edit})},
        {"an open bin", open, nullptr, join({{"Cl&ose"}, add, {"&Rename"}, edit})},
        {"Favorites, closed", fav, nullptr, {"&Open"}},
        {"a timeline", timeline, nullptr, {"&Rename"}},
        {"a network bin", net, nullptr, join({{"&Rename"}, edit})},
        {"a clip leaf without the timelines", nullptr, clip, join({{"&Rename"}, edit})},
    };
    fav->flags &= uint16_t(~CBF_Open);
    for (const auto& t : table) EXPECT_EQ(texts(p->popupEntries(t.item, t.leaf, 0, 1)), t.menu) << t.what;
    fav->flags |= CBF_Open;
    EXPECT_EQ(texts(p->popupEntries(fav, nullptr, 0, 1)), join({{"Cl&ose"}, add}));

    // Two rows selected in a right-hand view: Rename present but disabled; the tree's always on.
    for (int view : {1, 2, 3}) {
        const auto e = p->popupEntries(folder, nullptr, view, 2);
        const auto r = std::find_if(e.begin(), e.end(), [](const XoBinMenuEntry& x) { return x.id == XoBinMenuEntry::Rename; });
        ASSERT_NE(r, e.end());
        EXPECT_FALSE(r->enabled) << view;
    }
    {
        const auto e = p->popupEntries(folder, nullptr, 0, 2);
        const auto r = std::find_if(e.begin(), e.end(), [](const XoBinMenuEntry& x) { return x.id == XoBinMenuEntry::Rename; });
        ASSERT_NE(r, e.end());
        EXPECT_TRUE(r->enabled);
    }
    // Empty space of the tree: the root becomes current first; of a view over a timeline: no
    // menu is shown, but the icon build and the search still catch up.
    p->setCurrent(folder);
    p->leftPopupMenu(nullptr, QPoint());
    EXPECT_EQ(p->current(), p->root);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(texts(menus.back()), add);
    p->setCurrent(timeline);
    p->doPopupMenu(nullptr, nullptr, 2, 0);
    EXPECT_EQ(menus.size(), 1u);
    EXPECT_TRUE(p->popupEntries(nullptr, nullptr, 2, 0).isEmpty());

    // A menu closed with nothing chosen still refilters the search pane.
    w.window->searchTab->searchLine->setEditText("video");
    XoCBLeaf* picture = new XoCBLeaf(folder, ItemMedia, 0, media("/v.avi", {1}));
    picture->setName("v.avi");
    picture->initKW(false);
    ASSERT_NE(picture->searchRow, nullptr);
    ASSERT_TRUE(picture->searchRow->isHidden());
    choose = -1;
    p->doPopupMenu(folder, nullptr, 0, 1);
    EXPECT_FALSE(picture->searchRow->isHidden());

    // New Folder from the menu: "New Folder", then "New Folder1", each under the clicked item.
    choose = XoBinMenuEntry::NewFolder;
    p->doPopupMenu(folder, nullptr, 0, 1);
    p->doPopupMenu(folder, nullptr, 0, 1);
    EXPECT_EQ(childNames(folder), QStringList({"New Folder", "New Folder1"}));
}

// An effect leaf has no menu: the pane only restarts an icon build that is pending.
TEST_F(BinWin, AnEffectLeafOnlyRestartsAPendingIconBuild)
{
    XoClipBoard* p = pane();
    XoCBTree* t = p->tree;
    t->stopRefreshing();
    int starts = 0;
    static int token;
    XoSetIconThreadHooks({[&](XoCBTree*, bool) {
                              ++starts;
                              return reinterpret_cast<XoIconsBuildingThread*>(&token);
                          },
                          [](XoIconsBuildingThread*) {}});
    XoCBLeaf* effect = new XoCBLeaf(p->root, ItemEffect, 0, nullptr);
    for (bool stale : {false, true}) {
        t->iconsStale = stale;
        p->doPopupMenu(nullptr, effect, 3, 1);
        EXPECT_TRUE(menus.empty());
        EXPECT_EQ(starts, stale ? 1 : 0) << stale;
        t->stopRefreshing();
    }
    XoSetIconThreadHooks({});
}

// "New Bin" and "Create link to Bin" from a folder's menu put the bin file named in the file
// question under that folder: a new bin is opened at once, a link stays closed.
TEST_F(BinWin, BinEntriesOfAFoldersMenuPutTheBinUnderIt)
{
    XoClipBoard* p = pane();
    XoCBItem* folder = p->addItem("F", ItemFolder, 0, nullptr);
    const struct {
        int id;
        const char* name;
        bool open;
    } rows[] = {
        {XoBinMenuEntry::NewBin, "made", true},
        {XoBinMenuEntry::LinkBin, "linked", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString file = w.file(QString::fromLatin1(r.name) + ".twcb");
        answerFile(file);
        choose = r.id;
        p->doPopupMenu(folder, nullptr, 0, 1);
        XoCBItem* bin = child(folder, QString::fromLatin1(r.name));
        EXPECT_NE(bin, nullptr);
        if (!bin) continue;
        EXPECT_EQ(bin->type, ItemBin);
        EXPECT_EQ(QString(bin->path), file);
        EXPECT_EQ(bool(bin->flags & CBF_Open), r.open);
    }
}

TEST_F(BinWin, RenameRecordsOnceWhenANewNameIsCommitted)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("a");
    p->setCurrent(f);
    focus(p->pile);
    ASSERT_EQ(p->pile->count(), 1);
    choose = XoBinMenuEntry::Rename;
    // Opening the box and cancelling records nothing.
    p->doPopupMenu(nullptr, l, 3, 1);
    ASSERT_TRUE(p->pile->renameBox->isVisible());
    EXPECT_TRUE(g_undo.empty());
    QTest::keyClick(p->pile->renameBox, Qt::Key_Escape);
    EXPECT_FALSE(p->pile->renameBox->isVisible());
    EXPECT_EQ(l->name, "a");
    EXPECT_TRUE(g_undo.empty());
    // The same name committed records nothing; a new one once.
    p->doPopupMenu(nullptr, l, 3, 1);
    QTest::keyClick(p->pile->renameBox, Qt::Key_Return);
    EXPECT_TRUE(g_undo.empty());
    p->doPopupMenu(nullptr, l, 3, 1);
    p->pile->renameBox->setText("b");
    QTest::keyClick(p->pile->renameBox, Qt::Key_Return);
    EXPECT_EQ(l->name, "b");
    EXPECT_EQ(g_undo, std::vector<QString>({"Item renamed"}));
    // In a linked bin a rename records nothing.
    g_undo.clear();
    auto* linked = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    XoCBLeaf* in = new XoCBLeaf(linked, ItemMedia, 0, media("/c.avi"));
    p->setCurrent(linked);
    focus(p->pile);
    p->doPopupMenu(nullptr, in, 3, 1);
    p->pile->renameBox->setText("d");
    QTest::keyClick(p->pile->renameBox, Qt::Key_Return);
    EXPECT_EQ(in->name, "d");
    EXPECT_TRUE(g_undo.empty());
}

// Rename chosen from a right-hand view's menu edits in that view: the icon view opens its own
// item editor, the list view its rename box.
TEST_F(BinWin, RenameFromAViewsMenuEditsInThatView)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("a");
    p->setCurrent(f);
    choose = XoBinMenuEntry::Rename;
    focus(p->icons);
    ASSERT_NE(l->areaRow, nullptr);
    ASSERT_NE(l->areaRow->iconTwin, nullptr);
    p->icons->contextPopup(l->areaRow->iconTwin, QPoint());
    QApplication::processEvents();
    auto* editor = p->icons->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the icon view's own editor";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(p->pile->renameBox->isVisible());
    QTest::keyClick(editor, Qt::Key_Escape);

    focus(p->pile);
    ASSERT_NE(l->areaRow->pileTwin, nullptr);
    p->pile->contextPopup(l->areaRow->pileTwin, QPoint());
    EXPECT_TRUE(p->pile->renameBox->isVisible());
    QTest::keyClick(p->pile->renameBox, Qt::Key_Escape);
}

// Rename from the icon view's menu opens the icon view's editor also on an entry that could not be
// edited before: a leaf of a linked bin, a project item.
TEST_F(BinWin, RenameFromTheIconViewOpensOnEntriesNotEditableBefore)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* linked = new XoCBLeaf(f, ItemMedia, CBF_Locked, media("/a.avi"));
    linked->setName("linked");
    auto* project = new XoCBItem(f, ItemProject, 0);
    project->setText(0, "project");
    p->setCurrent(f);
    choose = XoBinMenuEntry::Rename;
    focus(p->icons);
    for (XoCBItemRight* row : {linked->areaRow, project->areaRow}) {
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->iconTwin, nullptr);
        SCOPED_TRACE(row->text(0).toStdString());
        ASSERT_FALSE(row->iconTwin->flags() & Qt::ItemIsEditable);
        menus.clear();
        p->icons->contextPopup(row->iconTwin, QPoint());
        QApplication::processEvents();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_TRUE(texts(menus[0]).contains("&Rename"));
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : p->icons->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr) << "the icon view's own editor";
        EXPECT_EQ(editor->text(), row->text(0));
        QTest::keyClick(editor, Qt::Key_Escape);
        QApplication::processEvents();
    }
}

// Only the project pane has a context menu: the three right-hand views of the effects pane, and
// those of the search pane, which have no owning pane, show none, over an entry or empty space.
TEST_F(BinWin, OnlyTheProjectPanesViewsShowAContextMenu)
{
    TwClipBoardWindow* win = w.window.get();
    XoClipBoard* fx = win->effectsTab;
    XoCBItem* cat = fx->addItem("Cat", ItemFolder, CBF_Locked, nullptr);
    fx->setCurrent(fx->root);
    fx->itemsArea->setContainer(fx->root);
    ASSERT_NE(cat->areaRow, nullptr);
    ASSERT_NE(cat->areaRow->iconTwin, nullptr);
    ASSERT_NE(cat->areaRow->pileTwin, nullptr);
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("a");
    XoSearchBoard* s = win->searchTab;
    s->itemsArea->remake(XoString(""));
    ASSERT_NE(l->searchRow, nullptr);
    ASSERT_NE(l->searchRow->iconTwin, nullptr);
    ASSERT_NE(l->searchRow->pileTwin, nullptr);
    choose = -1;
    struct Case {
        const char* what;
        std::function<void()> ask;
    } cases[] = {
        {"effects, detailed, entry", [&] { fx->itemsArea->rightPopupMenu(cat->areaRow, QPoint(), 0); }},
        {"effects, detailed, empty", [&] { fx->itemsArea->rightPopupMenu(nullptr, QPoint(), 0); }},
        {"effects, icons, entry", [&] { fx->icons->contextPopup(cat->areaRow->iconTwin, QPoint()); }},
        {"effects, icons, empty", [&] { fx->icons->contextPopup(nullptr, QPoint()); }},
        {"effects, list, entry", [&] { fx->pile->contextPopup(cat->areaRow->pileTwin, QPoint()); }},
        {"effects, list, empty", [&] { fx->pile->contextPopup(nullptr, QPoint()); }},
        {"search, detailed, entry", [&] { s->itemsArea->rightPopupMenu(l->searchRow, QPoint(), 0); }},
        {"search, detailed, empty", [&] { s->itemsArea->rightPopupMenu(nullptr, QPoint(), 0); }},
        {"search, icons, entry", [&] { s->icons->contextPopup(l->searchRow->iconTwin, QPoint()); }},
        {"search, icons, empty", [&] { s->icons->contextPopup(nullptr, QPoint()); }},
        {"search, list, entry", [&] { s->pile->contextPopup(l->searchRow->pileTwin, QPoint()); }},
        {"search, list, empty", [&] { s->pile->contextPopup(nullptr, QPoint()); }},
    };
    for (const Case& c : cases) {
        c.ask();
        EXPECT_TRUE(menus.empty()) << c.what;
        menus.clear();
    }
    // The project pane's icon view over the same kind of entry shows one.
    p->setCurrent(p->root);
    p->itemsArea->setContainer(p->root);
    ASSERT_NE(f->areaRow->iconTwin, nullptr);
    p->icons->contextPopup(f->areaRow->iconTwin, QPoint());
    EXPECT_EQ(menus.size(), 1u);
}

// ---- the window and its panes ----

// The project, effects and keyword search tabs each show a picture of their own.
// Disabled: all three show the project's picture.
TEST_F(BinWin, EachTabHasItsOwnPicture)
{
    QTabWidget* tabs = w.window->tabs;
    ASSERT_EQ(tabs->count(), 3);
    QImage pictures[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(tabs->tabIcon(i).isNull()) << i;
        pictures[i] = tabs->tabIcon(i).pixmap(16, 16).toImage();
    }
    EXPECT_FALSE(pictures[0] == pictures[1]) << "Project and Effects";
    EXPECT_FALSE(pictures[0] == pictures[2]) << "Project and Keyword Search";
    EXPECT_FALSE(pictures[1] == pictures[2]) << "Effects and Keyword Search";
}

TEST_F(BinWin, TabsButtonsAndEmptying)
{
    TwClipBoardWindow* win = w.window.get();
    QStringList tabs;
    for (int i = 0; i < win->tabs->count(); ++i) tabs << win->tabs->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Project", "Effects", "Keyword Search"}));
    EXPECT_EQ(win->tabs->currentIndex(), 0);
    EXPECT_EQ(win->tabs->objectName(), "ClipboardTabbingWidget");
    EXPECT_EQ(win->tabs->tabBar()->objectName(), "XoTabBar");
    // The effects pane has no add button and no detailed view.
    EXPECT_TRUE(win->effectsTab->buttonAddMedia->isHidden());
    EXPECT_TRUE(win->effectsTab->buttonLV->isHidden());
    EXPECT_EQ(win->effectsTab->itemsArea->columnCount(), 2);

    // View buttons: a radio group of toggles.
    XoClipBoard* p = pane();
    p->setViewMode(XoViewList);
    w.window->show();
    auto state = [&] {
        return QString("%1%2%3:%4").arg(p->buttonLB->isChecked()).arg(p->buttonIV->isChecked()).arg(p->buttonLV->isChecked()).arg(int(p->viewMode));
    };
    EXPECT_EQ(state(), "100:0");
    QTest::mouseClick(p->buttonIV, Qt::LeftButton);
    EXPECT_EQ(state(), "010:1");
    EXPECT_TRUE(p->icons->isVisible());
    QTest::mouseClick(p->buttonIV, Qt::LeftButton); // the shown view's own button: the list
    EXPECT_EQ(state(), "100:0");
    QTest::mouseClick(p->buttonLB, Qt::LeftButton); // the list's own button: the icons
    EXPECT_EQ(state(), "010:1");
    QTest::mouseClick(p->buttonLV, Qt::LeftButton);
    EXPECT_EQ(state(), "001:2");
    EXPECT_TRUE(p->itemsArea->isVisible());
    p->setViewMode(XoTWViewMode(7)); // no other view, still refilled
    EXPECT_TRUE(p->itemsArea->isVisible());
    EXPECT_EQ(int(p->viewMode), 7);
    // Just outside the three modes on either side: the shown view and its button stay.
    for (int m : {3, -1}) {
        p->setViewMode(XoViewDetailed);
        p->setViewMode(XoTWViewMode(m));
        EXPECT_EQ(int(p->viewMode), m);
        EXPECT_TRUE(p->itemsArea->isVisible()) << m;
        EXPECT_FALSE(p->pile->isVisible()) << m;
        EXPECT_FALSE(p->icons->isVisible()) << m;
        EXPECT_TRUE(p->buttonLV->isChecked()) << m;
        EXPECT_FALSE(p->buttonLB->isChecked() || p->buttonIV->isChecked()) << m;
    }

    // Emptying keeps Favorites unless all go; clear makes the root current.
    p->addItem("F/G", ItemFolder, 0, nullptr);
    new XoCBItem(p->root, ItemTimeline, 0);
    new XoCBItem(p->root, ItemBin, CBF_Locked);
    win->clear();
    EXPECT_EQ(childNames(p->root), QStringList({"Favorites"}));
    EXPECT_EQ(p->current(), p->root);
    EXPECT_EQ(p->info->container, p->root);
    p->removeAllItems(true);
    EXPECT_TRUE(childNames(p->root).isEmpty());
}

// The tree's own emptying keeps only bins held in the user bin's file: another bin goes, and so
// does a folder that names that file.
TEST_F(BinWin, TreeEmptyingKeepsOnlyTheBinOfTheUserBinFile)
{
    XoClipBoard* p = pane();
    const QString user = p->userBinPath();
    ASSERT_FALSE(user.isEmpty());
    auto add = [&](XoCBItemType type, const char* name, const QString& path) {
        auto* c = new XoCBItem(p->root, type, 0);
        c->setText(0, name);
        c->path = XoString(path);
        return c;
    };
    add(ItemBin, "Other", w.file("other.twcb"));
    add(ItemFolder, "Named", user);
    new XoCBLeaf(p->addItem("F/G", ItemFolder, 0, nullptr), ItemMedia, 0, media("/m/deep.avi"));
    new XoCBLeaf(p->root, ItemMedia, 0, media("/m/top.avi"));
    p->tree->removeAll();
    EXPECT_EQ(childNames(p->root), QStringList({"Favorites"}));
    EXPECT_EQ(p->root->firstLeaf, nullptr);
}

// Showing the bin window when it exists shows that window; no second one is made.
TEST_F(BinWin, ShowingTheWindowShowsTheOneThatExists)
{
    ASSERT_FALSE(w.window->isVisible());
    TwClipboardShow();
    EXPECT_EQ(XoClipBoardWindowOne, w.window.get());
    EXPECT_TRUE(w.window->isVisible());
    TwClipboardShow(); // shown already: still the one window
    EXPECT_EQ(TwClipBoardWindow::one(), w.window.get());
    EXPECT_TRUE(w.window->isVisible());
}

// A refusal names at most ten files, in the order given, and counts the others in one line.
TEST_F(BinWin, ARefusalNamesTenFilesAndCountsTheRest)
{
    auto names = [](int n) {
        QStringList out;
        for (int i = 1; i <= n; ++i) out << QStringLiteral("f%1.wav").arg(i);
        return out;
    };
    auto named = [](const QString& text) {
        const QStringList parts = text.split(QStringLiteral("\n\n"));
        return parts.size() > 1 ? parts[1].split(u'\n') : QStringList();
    };
    const struct {
        int files;
        QStringList tail;
    } table[] = {{9, {}}, {10, {}}, {11, {"... and 1 more"}}, {25, {"... and 15 more"}}};
    for (const auto& t : table) {
        const QString text = XoUnreadableMediaText(names(t.files));
        EXPECT_EQ(named(text), names(std::min(t.files, 10)) + t.tail) << t.files;
        EXPECT_TRUE(text.startsWith(QStringLiteral("These %1 files were not added").arg(t.files))) << t.files;
    }
}

// The timelines window on a project of two timelines, "Main" and "Second"; the caller replaces
// its project with none and deletes it.
static TwStoryDlg* showTimelines(TwProject& project)
{
    for (const char* n : {"Main", "Second"}) {
        VmTimeline* tl = project.addTimeline(nullptr);
        tl->name = n;
        tl->addTrack(nullptr);
    }
    TwStoryDlg::oneCreate(nullptr);
    TwStoryDlg* story = TwStoryDlg::one();
    if (story) story->replace(&project);
    return story;
}

TEST_F(BinWin, TimelineItemsFollowTheTimelinesWindow)
{
    TwProject project;
    TwStoryDlg* story = showTimelines(project);
    ASSERT_NE(story, nullptr);
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < pane()->root->childCount(); ++i)
            if (pane()->root->child(i)->type == ItemTimeline) out << pane()->root->child(i)->text(0);
        return out;
    };
    QStringList expected;
    for (TwTimelineWindow* t = story->firstWindow(); t; t = t->next) expected << t->timeline()->name;
    ASSERT_FALSE(expected.isEmpty());
    w.window->timelinesChanged();
    EXPECT_EQ(names(), expected);
    w.window->timelinesChanged(); // once per timeline window, not added again
    EXPECT_EQ(names(), expected);
    // Batch runs leave them as they are.
    new XoCBItem(pane()->root, ItemTimeline, 0);
    TwClipBoardWindow::batch = true;
    w.window->timelinesChanged();
    TwClipBoardWindow::batch = false;
    EXPECT_EQ(names().size(), expected.size() + 1);
    // A renamed timeline: its item follows.
    story->firstWindow()->timeline()->name = "Renamed";
    w.window->timelinesChanged();
    expected[0] = "Renamed";
    EXPECT_EQ(names(), expected);
    pane()->setCurrent(pane()->root);
    story->replace(nullptr);
    TwStoryDlg::oneDelete();
}

// A window without the user's bin has no Favorites item: a timeline item can be the root's first
// child, and it is replaced like the others.
TEST_F(BinWin, TimelineItemsFollowInAWindowWithoutTheUserBin)
{
    TwProject project;
    TwStoryDlg* story = showTimelines(project);
    ASSERT_NE(story, nullptr);
    World bare(false);
    XoCBItem* root = bare.pane()->root;
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < root->childCount(); ++i) out << root->child(i)->text(0);
        return out;
    };
    QStringList expected;
    for (TwTimelineWindow* t = story->firstWindow(); t; t = t->next) expected << t->timeline()->name;
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_EQ(root->childCount(), 0);
    for (int round = 0; round < 2; ++round) {
        bare.window->timelinesChanged();
        EXPECT_EQ(names(), expected) << "round " << round;
    }
    story->replace(nullptr);
    TwStoryDlg::oneDelete();
}

// While the timelines window exists every leaf but an effect offers Place, straight after the
// media entries; a clip only while its effect is available.
TEST_F(BinWin, PlaceIsOfferedWhileTheTimelinesWindowExists)
{
    TwProject project;
    TwStoryDlg* story = showTimelines(project);
    ASSERT_NE(story, nullptr);
    std::unique_ptr<TwEffect> there(addEffect("Filters/There", "menu.place.there"));
    std::unique_ptr<TwEffect> gone(addEffect("Filters/Gone", "menu.place.gone"));
    gone->hasCode = false;
    XoClipBoard* p = pane();
    XoCBItem* folder = p->addItem("F", ItemFolder, 0, nullptr);
    auto clipOf = [&](TwEffect* fx) {
        auto* l = new XoCBLeaf(folder, ItemClip, 0, nullptr);
        if (fx) l->clip = new TwClip(fx);
        return l;
    };
    const QStringList place = {"&Place to current timeline"};
    const QStringList tail = {"|", "&Rename", "|", "C&ut", "&Copy", "&Paste", "&Delete"};
    const struct {
        const char* what;
        XoCBLeaf* leaf;
        QStringList menu;
    } table[] = {
        {"a media leaf", new XoCBLeaf(folder, ItemMedia, 0, media("/m.avi")),
         QStringList({"Show in &MediaPlayer", "Scenes &Detection...", "Con&version...", "Re-&Probe"}) + place + tail},
        {"a clip of an available effect", clipOf(there.get()), place + tail},
        {"a clip of an effect without code", clipOf(gone.get()), tail.mid(1)},
        {"a clip leaf without a clip", clipOf(nullptr), tail.mid(1)},
        {"a sub-clip", new XoCBLeaf(folder, ItemDownload, 0, nullptr), place + tail},
        {"an effect leaf", new XoCBLeaf(folder, ItemEffect, 0, nullptr), {}},
    };
    for (const auto& t : table) EXPECT_EQ(texts(p->popupEntries(nullptr, t.leaf, 1, 1)), t.menu) << t.what;
    // Without the timelines window nothing offers it.
    story->replace(nullptr);
    TwStoryDlg::oneDelete();
    EXPECT_EQ(texts(p->popupEntries(nullptr, table[4].leaf, 1, 1)), tail.mid(1));
    delete folder;
}

// ---- the panel's summary and drag, view drags and double clicks ----

TEST_F(BinWin, PanelSummaryAndItsDrags)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/video/file.avi"));
    l->setName("label");
    auto* tl = new XoCBItem(p->root, ItemTimeline, 0);
    p->info->setLeaf(l, false);
    p->info->setMany(2);
    EXPECT_EQ(p->info->text(), "2 items selected");
    EXPECT_EQ(p->info->leaf, nullptr);
    p->info->iconDragged();
    EXPECT_TRUE(drags.empty());
    p->info->setLeaf(l, false);
    p->info->iconDragged();
    p->info->setItem(tl);
    p->info->iconDragged();
    // An effect leaf: kind 102 with the leaf, under "Object".
    static int code;
    TwEffect fx(QStringLiteral("Blur"), "BinPanelFx", 1, nullptr);
    fx.RenderVideoFunction = &code;
    XoCBLeaf* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    e->effect = &fx;
    p->info->setLeaf(e, false);
    p->info->iconDragged();
    ASSERT_EQ(drags.size(), 3u);
    EXPECT_EQ(drags[2].kind, 102);
    EXPECT_EQ(drags[2].object, e);
    EXPECT_EQ(drags[2].name, "Object");
    p->info->setLeaf(nullptr, false);
    {
        QMutexLocker hold(&p->tree->iconMutex);
        e->effect = nullptr;
        delete e;
    }
    EXPECT_EQ(drags[0].kind, XO_DND_MEDIA);
    EXPECT_EQ(drags[0].objectKind, 102);
    EXPECT_EQ(drags[0].object, l);
    EXPECT_EQ(drags[0].name, "file.avi"); // the media's name, not the label
    EXPECT_EQ(drags[1].kind, 101);
    EXPECT_EQ(drags[1].object, tl);
}

// The summary empties the picture and takes its frame away; a clip leaf drags as a clip payload
// that carries the leaf.
TEST_F(BinWin, PanelSummaryPictureAndTheClipDrag)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/video/pic.avi"));
    QPixmap icon(16, 12);
    icon.fill(Qt::red);
    l->icon = icon;
    p->info->setLeaf(l, false);
    ASSERT_FALSE(p->info->picture()->pixmap().isNull());
    ASSERT_NE(p->info->picture()->frameShape(), QFrame::NoFrame);
    p->info->setMany(4);
    EXPECT_EQ(p->info->text(), "4 items selected");
    EXPECT_TRUE(p->info->picture()->pixmap().isNull());
    EXPECT_EQ(p->info->picture()->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(p->info->picture()->frameShadow(), QFrame::Plain);

    TwEffect* fx = addEffect("Filters/Sharpen", "panel.clipdrag");
    auto* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
    c->setName("the label");
    c->clip = new TwClip(fx);
    p->info->setLeaf(c, false);
    p->info->iconDragged();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].kind, XO_DND_CLIP);
    EXPECT_EQ(drags[0].objectKind, 102);
    EXPECT_EQ(drags[0].object, c);
    EXPECT_EQ(drags[0].name, "Sharpen"); // the clip payload's own name, not the label
    p->info->setLeaf(nullptr, false);
    delete c;
    delete fx;
}

TEST_F(BinWin, TreeListAndDetailedDragsStartOnlyPastTheDistance)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("a");
    p->setCurrent(f);
    p->tree->expandAll();
    const int d = QApplication::startDragDistance();
    struct View {
        const char* name;
        XoTWViewMode mode;
        QAbstractItemView* view;
        std::function<QRect()> rect;
    } views[] = {
        {"tree", XoViewList, p->tree, [&] { return p->tree->visualItemRect(f); }},
        {"list", XoViewList, p->pile, [&] { return p->pile->visualItemRect(p->pile->item(0)); }},
        {"detailed", XoViewDetailed, p->itemsArea, [&] { return p->itemsArea->visualItemRect(l->areaRow); }},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        drags.clear();
        p->setViewMode(v.mode);
        focus(v.view == p->tree ? nullptr : static_cast<QWidget*>(v.view));
        QWidget* vp = v.view->viewport();
        const QRect r = v.rect();
        ASSERT_FALSE(r.isEmpty());
        const QPoint at(std::min(r.right(), vp->width() - 1) - 2 * d - 4, r.center().y());
        auto move = [&](QPoint to) {
            QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
        move(at + QPoint(d, 0)); // exactly the distance: nothing
        EXPECT_TRUE(drags.empty());
        move(at + QPoint(d, 1)); // one more in Manhattan length
        EXPECT_EQ(drags.size(), 1u);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
    }
}

// A drag from any of the four views runs with the pane's icon building stopped, and the building
// goes on once the drag has ended.
TEST_F(BinWin, AViewsDragRunsWithTheIconBuildingStopped)
{
    XoClipBoard* p = pane();
    XoCBTree* t = p->tree;
    t->stopRefreshing();
    int starts = 0, stops = 0;
    static int token;
    XoSetIconThreadHooks({[&](XoCBTree* of, bool) {
                              if (of != t) return static_cast<XoIconsBuildingThread*>(nullptr);
                              ++starts;
                              return reinterpret_cast<XoIconsBuildingThread*>(&token);
                          },
                          [&](XoIconsBuildingThread*) { ++stops; }});
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("a");
    p->setCurrent(f);
    p->tree->expandAll();
    const int d = QApplication::startDragDistance();
    struct View {
        const char* name;
        XoTWViewMode mode;
        QAbstractItemView* view;
        std::function<QRect()> rect;
    } views[] = {
        {"tree", XoViewList, p->tree, [&] { return p->tree->visualItemRect(f); }},
        {"list", XoViewList, p->pile, [&] { return p->pile->visualItemRect(p->pile->item(0)); }},
        {"detailed", XoViewDetailed, p->itemsArea, [&] { return p->itemsArea->visualItemRect(l->areaRow); }},
        {"icons", XoViewIcons, p->icons,
         [&] {
             for (int i = 0; i < p->icons->count(); ++i)
                 if (p->icons->entry(i)->row && p->icons->entry(i)->row->leaf == l)
                     return p->icons->visualItemRect(p->icons->entry(i));
             return QRect();
         }},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        drags.clear();
        p->setViewMode(v.mode);
        focus(v.view == p->tree ? nullptr : static_cast<QWidget*>(v.view));
        if (v.view == p->icons) p->icons->resize(400, 300);
        QApplication::processEvents();
        t->refreshIcons(false);
        ASSERT_NE(t->iconThread, nullptr);
        const int startsBefore = starts, stopsBefore = stops;
        QWidget* vp = v.view->viewport();
        const QRect r = v.rect();
        ASSERT_FALSE(r.isEmpty());
        const QPoint at(std::max(r.left(), std::min(r.right(), vp->width() - 1) - 2 * d - 4), r.center().y());
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
        const QPoint to = at + QPoint(d, 1);
        QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(drags.size(), 1u);
        EXPECT_FALSE(drags[0].building);
        EXPECT_EQ(stops, stopsBefore + 1);
        EXPECT_EQ(starts, startsBefore + 1);
        EXPECT_NE(t->iconThread, nullptr);
        t->stopRefreshing();
    }
    XoSetIconThreadHooks({});
}

// A drag from the list view carries what the leaf holds: a media leaf its media record, a clip
// leaf its clip, an effect leaf its effect, each under the leaf's name and with the leaf itself
// (pointer kind 102); a download leaf starts no drag.
TEST_F(BinWin, ListViewDragOfEachLeafKind)
{
    XoClipBoard* p = pane();
    TwEffect* fx = addEffect("Filters/Glow", "list.leafdrag");
    struct Case {
        const char* what;
        XoCBItemType type;
        int kind; // -1: no drag
    } cases[] = {
        {"media", ItemMedia, XO_DND_MEDIA},
        {"clip", ItemClip, XO_DND_CLIP},
        {"effect", ItemEffect, XO_DND_EFFECT},
        {"download", ItemDownload, -1},
    };
    const int d = QApplication::startDragDistance();
    std::vector<XoCBLeaf*> made;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drags.clear();
        XoCBItem* f = p->addItem(QStringLiteral("F%1").arg(n++), ItemFolder, 0, nullptr);
        auto* l = new XoCBLeaf(f, c.type, 0, c.type == ItemMedia ? media("/v/one.avi") : nullptr);
        made.push_back(l);
        if (c.type == ItemClip) l->clip = new TwClip(fx);
        if (c.type == ItemEffect) l->effect = fx;
        l->setName(QStringLiteral("leaf ") + c.what);
        p->setCurrent(f);
        focus(p->pile);
        ASSERT_EQ(p->pile->count(), 1);
        QWidget* vp = p->pile->viewport();
        const QRect r = p->pile->visualItemRect(p->pile->item(0));
        ASSERT_FALSE(r.isEmpty());
        const QPoint at(std::min(r.right(), vp->width() - 1) - 2 * d - 4, r.center().y());
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
        const QPoint to = at + QPoint(d, 1);
        QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
        if (c.kind < 0) {
            EXPECT_TRUE(drags.empty());
            continue;
        }
        ASSERT_EQ(drags.size(), 1u);
        EXPECT_EQ(drags[0].kind, c.kind);
        EXPECT_EQ(drags[0].objectKind, 102);
        EXPECT_EQ(drags[0].object, l);
        EXPECT_EQ(drags[0].name, QStringLiteral("leaf ") + c.what);
    }
    p->info->setLeaf(nullptr, false);
    {
        QMutexLocker hold(&p->tree->iconMutex);
        for (XoCBLeaf* l : made) {
            l->effect = nullptr;
            delete l;
        }
    }
    delete fx;
}

// Containers dragged from the tree: bin files and folders with the link flag start no drag;
// other containers, linked or not, drag as kind 101 under "Object".
TEST_F(BinWin, TreeDragsByContainerKind)
{
    XoClipBoard* p = pane();
    struct Case {
        const char* what;
        XoCBItemType type;
        int flags;
        bool drags;
    } cases[] = {
        {"folder", ItemFolder, 0, true},
        {"linked folder", ItemFolder, CBF_Locked, false},
        {"bin file", ItemBin, 0, false},
        {"open bin file", ItemBin, CBF_Open, false},
        {"network bin", ItemNetBin, 0, true},
        {"linked network bin", ItemNetBin, CBF_Locked, true},
    };
    const int d = QApplication::startDragDistance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drags.clear();
        auto* item = new XoCBItem(p->root, c.type, c.flags);
        item->setText(0, QString::fromLatin1(c.what));
        ASSERT_EQ(item->flags, c.flags);
        p->setCurrent(p->root);
        p->tree->expandAll();
        focus(nullptr);
        QWidget* vp = p->tree->viewport();
        const QRect r = p->tree->visualItemRect(item);
        ASSERT_FALSE(r.isEmpty());
        const QPoint at(std::min(r.right(), vp->width() - 1) - 2 * d - 4, r.center().y());
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
        const QPoint to = at + QPoint(d, 1);
        QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
        if (!c.drags) {
            EXPECT_TRUE(drags.empty());
        } else {
            ASSERT_EQ(drags.size(), 1u);
            EXPECT_EQ(drags[0].kind, 101);
            EXPECT_EQ(drags[0].object, item);
            EXPECT_EQ(drags[0].name, "Object");
        }
        delete item;
    }
}

// A timeline entry drags as its timeline under the timeline's name: a move drag from the tree
// and the detailed view, a copy drag from the list view.
TEST_F(BinWin, TimelineEntriesDragAsTheirTimeline)
{
    XoClipBoard* p = pane();
    TwProject project;
    VmTimeline* tl = project.addTimeline(nullptr);
    tl->name = "Cut one";
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    auto* item = new XoCBItem(f, ItemTimeline, 0);
    item->timeline = tl;
    item->setText(0, QStringLiteral("entry"));
    p->setCurrent(f);
    p->tree->expandAll();
    const int d = QApplication::startDragDistance();
    struct View {
        const char* name;
        XoTWViewMode mode;
        QAbstractItemView* view;
        std::function<QRect()> rect;
        Qt::DropAction action;
    } views[] = {
        {"tree", XoViewList, p->tree, [&] { return p->tree->visualItemRect(item); }, Qt::MoveAction},
        {"list", XoViewList, p->pile,
         [&] {
             for (int i = 0; i < p->pile->count(); ++i)
                 if (p->pile->entry(i)->row->container == item) return p->pile->visualItemRect(p->pile->entry(i));
             return QRect();
         },
         Qt::CopyAction},
        {"detailed", XoViewDetailed, p->itemsArea, [&] { return p->itemsArea->visualItemRect(item->areaRow); },
         Qt::MoveAction},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        drags.clear();
        p->setCurrent(f); // a press in the tree makes the pressed entry current
        p->setViewMode(v.mode);
        focus(v.view == p->tree ? nullptr : static_cast<QWidget*>(v.view));
        QWidget* vp = v.view->viewport();
        const QRect r = v.rect();
        ASSERT_FALSE(r.isEmpty());
        const QPoint at(std::min(r.right(), vp->width() - 1) - 2 * d - 4, r.center().y());
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
        const QPoint to = at + QPoint(d, 1);
        QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(drags.size(), 1u);
        EXPECT_EQ(drags[0].kind, XO_DND_TIMELINE);
        EXPECT_EQ(drags[0].timeline, tl);
        EXPECT_EQ(drags[0].name, "Cut one");
        EXPECT_EQ(drags[0].action, v.action);
    }
    item->timeline = nullptr;
    delete item;
}

// A pane taken off its window (its window pointer cleared) still runs its menu: there is no
// search pane to refilter afterwards.
TEST_F(BinWin, APaneOffItsWindowStillRunsItsMenu)
{
    XoClipBoard* p = pane();
    XoCBItem* folder = p->addItem("F", ItemFolder, 0, nullptr);
    TwClipBoardWindow* win = p->window;
    p->remFrom(win);
    ASSERT_EQ(p->window, nullptr);
    choose = -1;
    p->doPopupMenu(folder, nullptr, 0, 1);
    EXPECT_EQ(menus.size(), 1u);
    choose = XoBinMenuEntry::NewFolder;
    p->doPopupMenu(folder, nullptr, 0, 1);
    EXPECT_EQ(childNames(folder), QStringList({"New Folder"}));
    p->window = win;
}

TEST_F(BinWin, IconDragStartsPastTheDistanceAndDoubleClicksNavigate)
{
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* g = p->addItem("F/G", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    l->setName("a");
    p->setCurrent(f);
    focus(p->icons);
    p->icons->resize(400, 300);
    QApplication::processEvents();
    XoCBIcon_R* leafIcon = nullptr;
    XoCBIcon_R* folderIcon = nullptr;
    for (int i = 0; i < p->icons->count(); ++i)
        (p->icons->entry(i)->row->leaf ? leafIcon : folderIcon) = p->icons->entry(i);
    ASSERT_TRUE(leafIcon && folderIcon);
    QWidget* vp = p->icons->viewport();
    const QPoint at = p->icons->visualItemRect(leafIcon).center();
    const int d = QApplication::startDragDistance();
    auto move = [&](QPoint to) {
        QMouseEvent e(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
    move(at + QPoint(d, 0)); // exactly the distance: nothing
    EXPECT_TRUE(drags.empty());
    move(at + QPoint(d, 1)); // one more in Manhattan length: the drag
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].kind, XO_DND_MEDIA);
    EXPECT_EQ(drags[0].objectKind, 102);
    EXPECT_EQ(drags[0].object, l);
    EXPECT_EQ(drags[0].action, Qt::MoveAction);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
    // A right press never arms.
    QTest::mousePress(vp, Qt::RightButton, Qt::NoModifier, at);
    move(at + QPoint(3 * d, 3 * d));
    EXPECT_EQ(drags.size(), 1u);
    QTest::mouseRelease(vp, Qt::RightButton, Qt::NoModifier, at);
    // Hover: entering starts the 50 ms animation, leaving stops it; a left press on an icon
    // stops it until a release inside the view.
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(p->icons, &leave);
        EXPECT_FALSE(p->icons->animation.isActive());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(p->icons, &enter);
        EXPECT_TRUE(p->icons->animation.isActive());
        EXPECT_EQ(p->icons->animation.interval(), 50);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_FALSE(p->icons->animation.isActive());
        move(at + QPoint(1, 0)); // armed: stays stopped
        EXPECT_FALSE(p->icons->animation.isActive());
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(p->icons->animation.isActive());
        // Keys pass on to the parent.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(p->icons, &key);
        EXPECT_FALSE(key.isAccepted());
    }
    drags.clear();
    // A double click on the folder's icon opens it.
    emit p->icons->itemDoubleClicked(folderIcon);
    EXPECT_EQ(p->current(), g);


    // The tree: a double click toggles and signals, on empty space only the empty-space signal
    // (which asks for media to add: cancelled here).
    XoBinSetMediaChooser([](QWidget*, const QString&, t_TwMedia*, void*, XoBinMediaCallback) { return 0; });
    QSignalSpy empty(p->tree, &XoCBTree::signalEmptyDoubleClick);
    QSignalSpy clicked(p->tree, &QTreeWidget::itemDoubleClicked);
    p->tree->expandAll();
    QApplication::processEvents();
    const QRect fr = p->tree->visualItemRect(f);
    const bool was = f->isExpanded();
    QTest::mouseDClick(p->tree->viewport(), Qt::LeftButton, Qt::NoModifier, fr.center());
    EXPECT_NE(f->isExpanded(), was);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(empty.count(), 0);
    QTest::mouseDClick(p->tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(5, p->tree->viewport()->height() - 3));
    EXPECT_EQ(empty.count(), 1);
}

// ---- the bin's record in undo snapshots ----

// What a snapshot carries after the project: the bin (a linked bin's item only, its own file
// left as the user has it), read back by a recovery; a snapshot without a bin part empties the bin.
// A file the bin takes where no step records it asks for the snapshot to be written again.
TEST_F(BinWin, SnapshotsCarryTheBinAndLeaveLinkedBinFilesAlone)
{
    int refreshes = 0;
    static int* counter = nullptr;
    counter = &refreshes;
    TwUndoHooks hooks;
    hooks.hold = &holdUndo;
    hooks.refresh = [] { ++*counter; };
    TwSetUndoHooks(&hooks);
    auto* project = new TwProject;
    project->addTimeline(nullptr)->addTrack(nullptr);
    TwStoryDlg::oneCreate(nullptr);
    TwStoryDlg* story = TwStoryDlg::one();
    story->replace(project);
    TwClipBoardWindow* win = w.window.get();
    TwStoryPeer peer;
    peer.window = win;
    peer.save = [&](FILE* f) { return win->save(f); };
    peer.load = [&](FILE* f) { return win->load(f); };
    peer.clear = [&] { win->clear(); };
    peer.snapshot = [&](FILE* f) { return win->saveSnapshot(f); };
    story->setPeer(TW_PEER_BIN, peer);
    XoClipBoard* p = pane();
    XoCBItem* kept = p->addItem("Kept", ItemFolder, 0, nullptr);
    (new XoCBLeaf(kept, ItemMedia, 0, media("/m/a.avi")))->setName("a.avi");
    XoCBItem* link = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    link->setText(0, "Linked");
    const QString linked = w.file("linked.twcb");
    link->path = linked;
    new XoCBLeaf(link, ItemMedia, 0, media("/m/in.avi"));

    const QString snapshot = w.file("snapshot.sav");
    {
        FILE* f = std::fopen(QFile::encodeName(snapshot).constData(), "wb");
        QString err;
        ASSERT_EQ(project->save(f, &err), 1);
        EXPECT_EQ(story->saveParts(f), 1);
        std::fclose(f);
    }
    EXPECT_FALSE(QFile::exists(linked)); // the user's file: not written by a snapshot
    const QJsonObject o = walk(snapshot, nullptr, "project");
    QStringList tops;
    for (const QJsonValue& v : o["items"].toArray()) tops << v.toObject()["name"].toString();
    EXPECT_TRUE(tops.contains("Kept"));
    EXPECT_TRUE(tops.contains("Linked"));

    // A recovery reads it into the emptied bin.
    win->clear();
    ASSERT_EQ(child(p->root, "Kept"), nullptr);
    {
        FILE* f = std::fopen(QFile::encodeName(snapshot).constData(), "rb");
        story->loadParts(f);
        std::fclose(f);
    }
    ASSERT_NE(child(p->root, "Kept"), nullptr);
    EXPECT_EQ(leafNames(child(p->root, "Kept")), QStringList({"a.avi"}));
    // One without a bin part leaves the bin empty.
    const QString bare = w.file("bare.sav");
    {
        FILE* f = std::fopen(QFile::encodeName(bare).constData(), "wb");
        QString err;
        ASSERT_EQ(project->save(f, &err), 1);
        std::fclose(f);
        f = std::fopen(QFile::encodeName(bare).constData(), "rb");
        story->loadParts(f);
        std::fclose(f);
    }
    EXPECT_EQ(child(p->root, "Kept"), nullptr);
    // A record shorter than its own header ends the walk: the bin part behind it is not read.
    // (Read on, its size of 4 would lead to a 6-byte record and from there to the bin part.)
    {
        QFile whole(snapshot);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QByteArray bin;
        for (qsizetype at = 0; at + 6 <= bytes.size();) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
            const unsigned type = b[0] | b[1] << 8;
            const qsizetype size = qsizetype(b[2] | b[3] << 8 | b[4] << 16 | uint32_t(b[5]) << 24);
            ASSERT_GE(size, 6);
            if (type == TW_REC_BIN) bin = bytes.mid(at, size);
            at += size;
        }
        ASSERT_FALSE(bin.isEmpty());
        const QString shortRecord = w.file("short.sav");
        QFile out(shortRecord);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("\x01\x00\x04\x00\x00\x00\x06\x00\x00\x00", 10) + bin);
        out.close();
        FILE* f = std::fopen(QFile::encodeName(shortRecord).constData(), "rb");
        ASSERT_TRUE(f);
        story->loadParts(f);
        std::fclose(f);
        EXPECT_EQ(child(p->root, "Kept"), nullptr);
    }

    // An exported file put into the bin: no undo step, the snapshot written again.
    OkFormat ok;
    const int before = int(g_undo.size());
    win->addMedia(QStringLiteral("Exported"), w.file("out.ok"), QString());
    EXPECT_NE(child(p->root, "Exported"), nullptr);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(int(g_undo.size()), before);

    story->setPeer(TW_PEER_BIN, {});
    TwProject* last = story->project();
    story->replace(nullptr);
    delete last;
    TwStoryDlg::oneDelete();
}

// ---- the bin's record in project files ----

TEST_F(BinWin, ProjectFilesCarryTheBinRecord)
{
    auto* project = new TwProject;
    VmTimeline* tl = project->addTimeline(nullptr);
    tl->name = "Main";
    tl->addTrack(nullptr);
    TwStoryDlg::oneCreate(nullptr);
    TwStoryDlg* story = TwStoryDlg::one();
    story->replace(project);
    TwClipBoardWindow* win = w.window.get();
    bool failWrite = false;
    TwStoryPeer peer;
    peer.window = win;
    peer.save = [&](FILE* f) { return failWrite ? 0 : win->save(f); };
    peer.load = [&](FILE* f) { return win->load(f); };
    peer.clear = [&] { win->clear(); };
    story->setPeer(TW_PEER_BIN, peer);
    XoClipBoard* p = pane();
    XoCBItem* kept = p->addItem("Kept", ItemFolder, 0, nullptr);
    (new XoCBLeaf(kept, ItemMedia, 0, media("/m/a.avi")))->setName("a.avi");

    auto saveTo = [&](const QString& path) {
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
        const int r = story->projectSave(f);
        std::fclose(f);
        return r;
    };
    auto loadFrom = [&](const QString& path, QString* error) {
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
        const int r = story->projectLoad(f, *error, 0);
        std::fclose(f);
        return r;
    };
    const QString withBin = w.file("with.vmpf");
    ASSERT_EQ(saveTo(withBin), 1);
    QString err;
    const QJsonObject o = walk(withBin, &err, "project");
    ASSERT_FALSE(o.isEmpty()) << err.toStdString();
    QStringList tops;
    for (const QJsonValue& v : o["items"].toArray()) tops << v.toObject()["name"].toString();
    EXPECT_TRUE(tops.contains("Kept"));
    EXPECT_FALSE(tops.contains("Favorites")); // never in a project
    // A bin that cannot be written fails the project's save.
    failWrite = true;
    EXPECT_EQ(saveTo(w.file("failed.vmpf")), 0);
    failWrite = false;

    // Read back into an emptied pane: the folder returns, Favorites stays as it was.
    win->clear();
    EXPECT_EQ(childNames(p->root), QStringList({"Favorites"}));
    QString error;
    ASSERT_EQ(loadFrom(withBin, &error), 1) << error.toStdString();
    EXPECT_TRUE(childNames(p->root).contains("Kept"));
    EXPECT_EQ(childNames(p->root).count("Favorites"), 1);
    ASSERT_NE(child(p->root, "Kept"), nullptr);
    EXPECT_EQ(leafNames(child(p->root, "Kept")), QStringList({"a.avi"}));

    // A project without a bin record empties the pane: nothing of the project before stays but
    // Favorites (the user's, not the project's) and the items of the timelines shown now.
    TwStoryPeer none;
    none.window = win;
    story->setPeer(TW_PEER_BIN, none);
    const QString without = w.file("without.vmpf");
    ASSERT_EQ(saveTo(without), 1);
    story->setPeer(TW_PEER_BIN, peer);
    EXPECT_TRUE(walk(without, nullptr, "project").isEmpty());
    p->addItem("Gone", ItemFolder, 0, nullptr);
    ASSERT_EQ(loadFrom(without, &error), 1) << error.toStdString();
    EXPECT_EQ(childNames(p->root), QStringList({"Favorites", "Main"}));
    EXPECT_TRUE(leafNames(p->root).isEmpty());
    // The bin part of the next file is read as before.
    ASSERT_EQ(loadFrom(withBin, &error), 1) << error.toStdString();
    EXPECT_TRUE(childNames(p->root).contains("Kept"));

    story->setPeer(TW_PEER_BIN, {});
    TwProject* last = story->project();
    story->replace(nullptr);
    delete last;
    TwStoryDlg::oneDelete();
}

TEST_F(BinWin, ABinReadFromAProjectIsFilteredByTheSearchText)
{
    TwClipBoardWindow* win = w.window.get();
    XoClipBoard* p = pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    for (const auto& [path, stream] : {std::pair<const char*, unsigned>{"/v.avi", 1u}, {"/a.wav", 2u}}) {
        auto* l = new XoCBLeaf(f, ItemMedia, 0, media(path, {stream}));
        l->setName(QString(path).mid(1));
        l->initKW(false);
    }
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(win->save(file), 1);
    win->searchTab->searchLine->setEditText("video");
    std::rewind(file);
    ASSERT_EQ(win->load(file), 1);
    std::fclose(file);
    XoCBItem* back = child(p->root, "F");
    ASSERT_NE(back, nullptr);
    QStringList shown;
    for (XoCBLeaf* l = back->firstLeaf; l; l = l->next) {
        ASSERT_NE(l->searchRow, nullptr);
        if (!l->searchRow->isHidden()) shown << l->name;
    }
    EXPECT_EQ(shown, QStringList({"v.avi"}));
}

// A file name fits a media record's field with its zero: 383 bytes are taken whole by the script's
// Add Media, by a drop of file URLs and as a new bin's file; 384 are refused, the first two noted in
// the log with the limit, the new bin with a message.
TEST_F(BinWin, FileNamesOfUpTo383BytesAreTakenEveryWay)
{
    OkFormat ok;
    LogFile log;
    XoClipBoard* p = pane();
    TwClipBoardWindow* win = w.window.get();
    // A real folder deep enough for names of 383 bytes (each part within the system's 255).
    QString deep = w.home.path();
    while (deep.size() < 200) deep += "/" + QString(std::min<qsizetype>(100, 200 - deep.size()), QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    auto named = [&](int bytes, const QString& ext) {
        return deep + "/" + QString(bytes - deep.size() - 1 - ext.size(), QLatin1Char('n')) + ext;
    };
    for (int bytes : {383, 384}) {
        SCOPED_TRACE(bytes);
        const bool fits = bytes <= 383;
        // The script's Add Media.
        const QString name = named(bytes, ".ok");
        ASSERT_EQ(QFile::encodeName(name).size(), bytes);
        EXPECT_EQ(win->addMedia("Script", name, "s" + QString::number(bytes)), fits);
        XoCBItem* script = child(p->root, "Script");
        const XoCBLeaf* added = nullptr;
        for (XoCBLeaf* l = script ? script->firstLeaf : nullptr; l; l = l->next)
            if (l->name == "s" + QString::number(bytes)) added = l;
        EXPECT_EQ(added != nullptr, fits);
        if (added) EXPECT_EQ(QString::fromLocal8Bit(added->media->fname), name);
        EXPECT_EQ(log.has("Skipped a file name longer than 383 bytes"), !fits);
        // A drop of a file URL.
        const QString dropped = named(bytes, ".d.ok");
        {
            QFile f(dropped);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        XoCBItem* c = p->addItem("Drop" + QString::number(bytes), ItemFolder, 0, nullptr);
        XoDNDData urls;
        urls.kind = XO_DND_URL;
        urls.text = QString::fromLatin1(QUrl::fromLocalFile(dropped).toEncoded());
        p->doDrop(c, nullptr, &urls, false);
        EXPECT_EQ(leafNames(c).size(), fits ? 1 : 0);
        if (fits && c->firstLeaf) EXPECT_EQ(QString::fromLocal8Bit(c->firstLeaf->media->fname), dropped);
        // A new bin's file (its extension is given).
        const QString bin = named(bytes, ".twcb");
        answerFile(bin);
        prompts.asked.clear();
        p->createClipboard(nullptr);
        EXPECT_EQ(QFileInfo::exists(bin), fits);
        if (fits) {
            EXPECT_TRUE(prompts.asked.empty());
        } else {
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].text, "The file name is too long.");
        }
    }
    QCoreApplication::processEvents();
}

// An empty file name ends the script's Add Media at once: nothing added and nothing said, whatever
// the folder and the name given.
TEST_F(BinWin, AnEmptyFileNameEndsAddMediaSilently)
{
    OkFormat ok;
    XoClipBoard* p = pane();
    TwClipBoardWindow* win = w.window.get();
    const int tops = p->root->childCount();
    const QString folders[] = {QString(), "Exported"};
    const QString names[] = {QString(), "label"};
    for (const QString& folder : folders)
        for (const QString& name : names) {
            status.clear();
            EXPECT_FALSE(win->addMedia(folder, QString(), name)) << folder.toStdString() << name.toStdString();
            EXPECT_TRUE(status.empty()) << folder.toStdString() << name.toStdString();
        }
    EXPECT_EQ(p->root->childCount(), tops);
    EXPECT_TRUE(g_undo.empty());
}
