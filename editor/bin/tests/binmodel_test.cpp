// The bin's item model (kinds, flags, pictures, keywords, small movies, building steps) and the
// pane's operations (paths, unique folders, the tree, placing, the Edit rules, copying, marks,
// re-probing, network bins).
#include <QApplication>
#include <QPushButton>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <utility>
#include <vector>

#include "bintest.h"
#include "gridcell.h"
#include "iformat.h"
#include "sbiconprovider.h"
#include "twclip.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xodnd.h"
#include "xopic.h"
#include "xoshellsvc.h"

using namespace bintest;

namespace {

// Names of the undo points asked for, in order, filled by holdUndo. It stands outside the fixture
// because the hook is a plain function pointer that carries no object. SetUp clears it, and tests
// clear it again between steps so that each check sees the names of one step.
std::vector<QString> g_undo;
void holdUndo(TwProject*, const QString& name) { g_undo.push_back(name); }

// The fixture catches what the pane tells the rest of the program: undo points go to g_undo and
// status lines to status. The world is a member, so it is built before SetUp runs, and nothing it
// reports while being built is recorded. TearDown runs before the members are destroyed.
struct Bin : ::testing::Test {
    void SetUp() override
    {
        g_undo.clear();
        TwUndoHooks hooks;
        hooks.hold = &holdUndo;
        TwSetUndoHooks(&hooks);
        // The sink holds a pointer to this fixture, so it must be taken out before the fixture
        // dies; TearDown does that.
        XoSetStatusSink([this](const QString& s) { status.push_back(s); });
    }
    void TearDown() override
    {
        // The copy buffer outlives a test. A payload left in it would reach the next one, and
        // CutNeedsBothCopyAndDelete counts on finding the buffer empty.
        XoCopyBufferSet(nullptr);
        XoSetStatusSink(nullptr);
        TwSetUndoHooks(nullptr);
    }
    // Shows the window and gives a view the keyboard focus (null: the tree).
    void focus(QWidget* view)
    {
        XoClipBoard* p = w.pane();
        // Each right-hand view belongs to one view mode. The mode is set first because a hidden
        // widget cannot hold the keyboard focus.
        if (view == p->pile) p->setViewMode(XoViewList);
        if (view == p->icons) p->setViewMode(XoViewIcons);
        if (view == p->itemsArea) p->setViewMode(XoViewDetailed);
        w.window->show();
        w.window->activateWindow();
        // A widget reports hasFocus() only in the active window, so activation is waited for
        // before the focus is set. A failed ASSERT leaves this helper alone; the test that called
        // it runs on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        (view ? view : static_cast<QWidget*>(w.pane()->tree))->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE((view ? view : static_cast<QWidget*>(w.pane()->tree))->hasFocus());
    }
    // Declared before the world, so it exists while the world is built and is still there while
    // the world is destroyed.
    Prompts prompts;
    World w;
    std::vector<QString> status;
};

} // namespace

// ---- kinds, pictures and flags ----

TEST_F(Bin, ContainerKindsCarryTheirPictures)
{
    const XoBinPictures& p = XoBinPics();
    // A remote folder is listed twice because its small picture depends on CBF_Online: coloured
    // with it, grey without. CBF_Open in the last row does not bring the open-folder picture, and
    // the large picture is the same in both cases.
    struct Row {
        XoCBItemType type;
        int flags;
        QPixmap small, big;
    } rows[] = {
        {ItemBin, 0, p.image_closedclipboard, p.bigIconClipboard},
        {ItemFolder, 0, p.image_dirclosed, p.bigIconFolder},
        {ItemProject, 0, p.image_project, p.bigIconProjectLink},
        {ItemTimeline, 0, p.image_project, p.bigIconTimeline},
        {ItemNetBin, 0, p.image_closednetbin, p.bigIconNetBin},
        {ItemRemoteFolder, CBF_Online, p.image_rmtdirclosed, p.bigIconRmtFolder},
        {ItemRemoteFolder, CBF_Open, p.image_graydirclosed, p.bigIconRmtFolder},
    };
    XoClipBoard* pane = w.pane();
    for (const Row& r : rows) {
        auto* item = new XoCBItem(pane->root, r.type, r.flags);
        EXPECT_EQ(key(item->pixmap(0)), key(r.small)) << r.type;
        EXPECT_EQ(key(item->bigIcon()), key(r.big)) << r.type;
        // The constructor itself gives a container under the root its two rows, one in the items
        // area and one in the search list.
        EXPECT_NE(item->areaRow, nullptr);
        EXPECT_NE(item->searchRow, nullptr);
        delete item;
    }
    EXPECT_EQ(key(pane->root->bigIcon()), key(p.bigIconRootProject));
    EXPECT_EQ(key(w.window->effectsTab->root->bigIcon()), key(p.bigIconRootEffects));
    EXPECT_EQ(pane->root->areaRow, nullptr); // the root has no rows
    // Leaf kinds handed to the container class get no picture at all. The pictures of these kinds
    // come with XoCBLeaf, as StartingPicturesOfEachLeafKind checks.
    for (XoCBItemType leafType : {ItemEffect, ItemMedia, ItemClip, ItemDownload}) {
        auto* item = new XoCBItem(pane->root, leafType, 0);
        EXPECT_TRUE(item->pixmap(0).isNull());
        EXPECT_TRUE(item->bigIcon().isNull());
        delete item;
    }
}

// Each name of the shared set stands for a picture of its own: no two small pictures are alike,
// nor two large ones (a timeline and a project link may share theirs).
TEST_F(Bin, SharedPicturesAreDistinctByName)
{
    const XoBinPictures& p = XoBinPics();
    // Small pictures are compared with small ones and large with large. bigIconProjectLink is left
    // out of the second group, since it may equal bigIconTimeline. A name added to the set belongs
    // in one of these lists, or a duplicate of it goes unnoticed.
    const std::vector<std::pair<const char*, QPixmap>> groups[] = {
        {{"image_dirclosed", p.image_dirclosed},
         {"image_diropen", p.image_diropen},
         {"image_rmtdirclosed", p.image_rmtdirclosed},
         {"image_rmtdiropen", p.image_rmtdiropen},
         {"image_graydirclosed", p.image_graydirclosed},
         {"image_graydiropen", p.image_graydiropen},
         {"image_effect", p.image_effect},
         {"image_clip", p.image_clip},
         {"image_clipboard", p.image_clipboard},
         {"image_closedclipboard", p.image_closedclipboard},
         {"image_netbin", p.image_netbin},
         {"image_closednetbin", p.image_closednetbin},
         {"image_project", p.image_project},
         {"image_rootproject", p.image_rootproject}},
        {{"bigIconRootProject", p.bigIconRootProject},
         {"bigIconRootEffects", p.bigIconRootEffects},
         {"bigIconFolder", p.bigIconFolder},
         {"bigIconRmtFolder", p.bigIconRmtFolder},
         {"bigIconClipboard", p.bigIconClipboard},
         {"bigIconTimeline", p.bigIconTimeline},
         {"bigIconNetBin", p.bigIconNetBin},
         {"bigIconEffect", p.bigIconEffect},
         {"bigIconClip", p.bigIconClip},
         {"bigIconMediaClip", p.bigIconMediaClip}},
    };
    for (const auto& group : groups)
        for (size_t i = 0; i < group.size(); ++i) {
            // Checked before the comparison, because a missing picture would differ from every
            // real one and pass. The inner loop starts at i + 1, so each pair is compared once: 14
            // small pictures give 91 comparisons and 10 large ones 45.
            ASSERT_FALSE(group[i].second.isNull()) << group[i].first;
            for (size_t j = i + 1; j < group.size(); ++j)
                EXPECT_FALSE(group[i].second.toImage() == group[j].second.toImage())
                    << group[i].first << " and " << group[j].first;
        }
}

// The project root keeps the root picture; the effects root is shown with a picture of its own.
// Disabled: the effects root takes the project root's picture.
TEST_F(Bin, EachRootHasItsOwnPicture)
{
    const QPixmap project = w.pane()->root->pixmap(0), effects = w.window->effectsTab->root->pixmap(0);
    EXPECT_EQ(key(project), key(XoBinPics().image_rootproject));
    // Without this check a missing effects picture would differ from the project's picture and the
    // last line would pass.
    ASSERT_FALSE(effects.isNull());
    EXPECT_FALSE(effects.toImage() == project.toImage());
}

// Flags of 0 mean that the new child takes the lock, and nothing but the lock, from its parent:
// under Locked and Open it gets Locked alone. Flags other than 0 are used as given, so the child
// made with CBF_Open is unlocked inside a locked bin.
TEST_F(Bin, LockTakenOverByChildrenMadeWithoutFlags)
{
    XoClipBoard* pane = w.pane();
    auto* bin = new XoCBItem(pane->root, ItemBin, CBF_Locked | CBF_Open);
    auto* inherited = new XoCBItem(bin, ItemFolder, 0);
    auto* own = new XoCBItem(bin, ItemFolder, CBF_Open);
    EXPECT_EQ(inherited->flags, CBF_Locked);
    EXPECT_FALSE(inherited->renameEnabled());
    EXPECT_FALSE(inherited->areaRow->renameEnabled());
    EXPECT_EQ(own->flags, CBF_Open);
    EXPECT_TRUE(own->renameEnabled());
    EXPECT_TRUE(own->areaRow->renameEnabled());
    // Leaves follow the same rule through their direct parent. The bin is locked, so its leaf is
    // locked; the folder own has CBF_Open without the lock, so its leaf ends with 0 although the
    // bin further up is locked.
    auto* lockedLeaf = new XoCBLeaf(bin, ItemMedia, 0, media("/a.avi"));
    auto* freeLeaf = new XoCBLeaf(own, ItemMedia, 0, media("/b.avi"));
    EXPECT_EQ(lockedLeaf->flags, CBF_Locked);
    EXPECT_FALSE(lockedLeaf->areaRow->renameEnabled());
    EXPECT_EQ(freeLeaf->flags, 0);
    EXPECT_TRUE(freeLeaf->areaRow->renameEnabled());
}

// Of the containers only folders and timelines are renamed in the tree, and only when not locked;
// their rows in the items area follow.
TEST_F(Bin, TreeRenamingByContainerKind)
{
    XoClipBoard* pane = w.pane();
    // The rows with flags 0 would take over a lock on the root and then refuse renaming for a
    // reason this table does not test.
    ASSERT_FALSE(pane->root->flags & CBF_Locked);
    struct Row {
        XoCBItemType type;
        int flags;
        bool renames;
    };
    const Row rows[] = {
        {ItemFolder, 0, true},   {ItemFolder, CBF_Locked, false},
        {ItemTimeline, 0, true}, {ItemTimeline, CBF_Locked, false},
        {ItemBin, 0, false},     {ItemProject, 0, false},
        {ItemNetBin, 0, false},  {ItemRemoteFolder, 0, false},
    };
    // The item in the tree and its row in the items area hold separate rename switches, so both
    // are asked for every kind.
    for (const Row& r : rows) {
        auto* item = new XoCBItem(pane->root, r.type, r.flags);
        EXPECT_EQ(item->renameEnabled(), r.renames) << r.type << " " << r.flags;
        ASSERT_NE(item->areaRow, nullptr);
        EXPECT_EQ(item->areaRow->renameEnabled(), r.renames) << r.type << " " << r.flags;
        delete item;
    }
}

TEST_F(Bin, LastChildTakesTheExpandMarkAlong)
{
    XoCBItem* folder = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    auto* a = new XoCBItem(folder, ItemFolder, 0);
    auto* b = new XoCBItem(folder, ItemFolder, 0);
    EXPECT_TRUE(folder->isExpandable());
    // One child is left, so the mark has to stay. It goes with the second delete, which shows that
    // deleting a child updates its parent.
    delete a;
    EXPECT_TRUE(folder->isExpandable());
    delete b;
    EXPECT_FALSE(folder->isExpandable());
}

// A leaf is in two chains, the one of its container and the one of the whole tree. Both take new
// leaves at the head, and deleting a leaf must repair both, or a later walk would follow a pointer
// to freed memory.
TEST_F(Bin, LeavesListNewestFirstAndUnlinkThemselves)
{
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l[3];
    for (int i = 0; i < 3; ++i) {
        l[i] = new XoCBLeaf(f, ItemMedia, 0, media("/x.avi"));
        l[i]->setName(QString::number(i));
    }
    EXPECT_EQ(leafNames(f), QStringList({"2", "1", "0"}));
    EXPECT_EQ(w.pane()->tree->leaves, l[2]);
    // The three deletes cover the three places in a chain. Taking out the middle of 2, 1, 0 links
    // 2 straight to 0; taking out the head then moves firstLeaf and tree->leaves to 0; the last
    // leaf leaves with its folder and the tree's chain is empty.
    delete l[1];
    EXPECT_EQ(leafNames(f), QStringList({"2", "0"}));
    EXPECT_EQ(l[2]->treeNext, l[0]);
    delete l[2];
    EXPECT_EQ(f->firstLeaf, l[0]);
    EXPECT_EQ(w.pane()->tree->leaves, l[0]);
    delete f; // takes its last leaf along
    EXPECT_EQ(w.pane()->tree->leaves, nullptr);
}

TEST_F(Bin, StartingPicturesOfEachLeafKind)
{
    const XoBinPictures& p = XoBinPics();
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    struct Row {
        XoCBItemType type;
        QPixmap small;
        // A done mark of 0 means that the picture is a starting one which is still to be built; 1
        // means that it stays. A download starts with both at 1, an effect with the small one at 1
        // and the large one at 0.
        int smallDone;
        QPixmap big;
        int bigDone;
    } rows[] = {{ItemMedia, p.img_mediaclip, 0, p.bigIconMediaClip, 0},
                {ItemDownload, p.img_mediaclip, 1, p.bigIconMediaClip, 1},
                {ItemEffect, p.image_effect, 1, p.bigIconEffect, 0},
                {ItemClip, p.image_clip, 0, p.bigIconClip, 0}};
    for (const Row& r : rows) {
        // Only the media row gets a record. The other kinds have to be constructible with null and
        // still show a starting picture.
        auto* l = new XoCBLeaf(f, r.type, 0, r.type == ItemMedia ? media("/m.avi") : nullptr);
        EXPECT_EQ(l->icon16.toImage(), r.small.toImage()) << r.type;
        EXPECT_EQ(l->icon16Done, r.smallDone) << r.type;
        EXPECT_EQ(key(l->icon), key(r.big)) << r.type;
        EXPECT_EQ(l->iconDone, r.bigDone) << r.type;
        // Column 1 names the kind of the leaf. A download has no name there, which is the empty
        // string at the end of the chain.
        EXPECT_EQ(l->areaRow->text(1), r.type == ItemMedia    ? "Media Clip"
                                       : r.type == ItemClip   ? "Clip"
                                       : r.type == ItemEffect ? "Effect"
                                                              : "");
    }
}

// ---- keywords ----

TEST_F(Bin, KeywordsOfMediaEffectsAndClips)
{
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    // Slashes and dots of the path turn into spaces, which is where the leading space comes from:
    // "/video/Holiday 2004.avi" gives " video Holiday 2004 avi". After that come the words for the
    // kind and one word for each stream type.
    auto* m = new XoCBLeaf(f, ItemMedia, 0, media("/video/Holiday 2004.avi"));
    m->initKW(false);
    EXPECT_EQ(QString(m->keywords), " video Holiday 2004 avi media file video audio");
    // With true the words are added behind those already there, so a second call doubles them.
    // With false the call above left one set.
    m->initKW(true); // appended again
    EXPECT_EQ(QString(m->keywords),
              " video Holiday 2004 avi media file video audio video Holiday 2004 avi media file video audio");

    // The comma of a numbered name is turned into a space like the dot, while the backslashes and
    // the drive colon stay. With digits set, the word sequence is added at the end.
    t_TwMedia* seq = media("C:\\pics\\shot,0001.png", {1});
    seq->digits = 4;
    auto* s = new XoCBLeaf(f, ItemMedia, 0, seq);
    s->initKW(false);
    EXPECT_EQ(QString(s->keywords), "C:\\pics\\shot 0001 png media file video sequence");

    // The words of an effect are its path, then video and audio as it supports them, then its
    // kind. A clip takes the same words from its effect and ends with clip; a leaf without a clip
    // keeps the kind word alone.
    TwEffect* fx = addEffect("Filters/Soft.glow", "kw.soft", true, true);
    auto* e = new XoCBLeaf(f, ItemEffect, 0, nullptr);
    e->effect = fx;
    e->initKW(false);
    EXPECT_EQ(QString(e->keywords), "Filters Soft glow video audio effect");
    auto* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
    c->clip = new TwClip(fx);
    c->initKW(false);
    EXPECT_EQ(QString(c->keywords), "Filters Soft glow video audio clip");
    auto* bare = new XoCBLeaf(f, ItemClip, 0, nullptr);
    bare->initKW(false);
    EXPECT_EQ(QString(bare->keywords), " clip");
    // The folder goes first: its leaves and their clip point at the effect, which must still exist
    // while they are destroyed.
    delete f;
    delete fx;
}

// ---- the 16-pixel media picture ----

TEST(BinPictures, SmallMediaPictureByStreams)
{
    // The streams choose the picture, then the length and the numbering. Video of length 0 is a
    // still image. Video with digits is a numbered sequence only when its range covers more than
    // one number: 1 to 9 is one, 3 to 3 counts as plain video.
    struct Row {
        std::vector<unsigned> kinds;
        double end;
        unsigned digits, from, to;
        XoBinImage expect;
    } rows[] = {
        {{1, 2}, 4, 0, 0, 0, XoImgVAFile}, {{2}, 4, 0, 0, 0, XoImgAudioFile},       {{1}, 4, 0, 0, 0, XoImgVideoFile},
        {{1}, 0, 0, 0, 0, XoImgImageFile}, {{1}, 4, 4, 1, 9, XoImgNumberedSeqFile}, {{1}, 4, 4, 3, 3, XoImgVideoFile},
        {{8}, 4, 0, 0, 0, XoImgMetaFile},  {{4}, 4, 0, 0, 0, XoImgGeoFile},         {{16}, 4, 0, 0, 0, XoImgMediaFile},
    };
    for (const Row& r : rows) {
        t_TwMedia* m = media("/m.xyz", r.kinds, r.end);
        m->digits = r.digits;
        m->sqfrom = r.from;
        m->sqto = r.to;
        EXPECT_EQ(TwMediaIcon16Image(m), XoBinBuiltin(r.expect)) << r.kinds[0];
        EXPECT_EQ(TwMediaIcon16Image(m).size(), QSize(16, 16));
        // No leaf takes this record over, so the test frees it itself.
        TwMediaDelete(m);
    }
}

// Every built-in picture is there; the count itself names none.
TEST(BinPictures, EveryBuiltinAndNoneOutside)
{
    for (int i = 0; i < XoImgCount; ++i) {
        const QImage img = XoBinBuiltin(XoBinImage(i));
        EXPECT_FALSE(img.isNull()) << i;
        // The format matters to the other tests, because comparing two QImages also compares their
        // formats.
        EXPECT_EQ(img.format(), QImage::Format_ARGB32) << i;
    }
    // XoImgCount is one past the last picture, and asking for it has to give a null image instead
    // of a picture.
    EXPECT_TRUE(XoBinBuiltin(XoImgCount).isNull());
}

TEST(BinPictures, GreyCopyTakesTheMeanOfTheColourBytes)
{
    // A 32-bit picture whose fourth byte survives the round trip through a pixmap.
    QImage img(2, 1, QImage::Format_ARGB32_Premultiplied);
    // The mean is taken over the first three bytes and written to all four, so the fourth byte
    // does not survive: (10 + 20 + 30) / 3 = 20 replaces the 200 as well. In the second pixel (200
    // + 250 + 250) / 3 = 233, rounded down.
    img.setPixel(0, 0, qRgba(30, 20, 10, 200));    // bytes 10, 20, 30, 200
    img.setPixel(1, 0, qRgba(250, 250, 200, 254)); // bytes 200, 250, 250, 254
    const QImage g = XoGrayPixmap(QPixmap::fromImage(img)).toImage();
    // The raw bytes are read below, so the layout has to be known first. In any other format the
    // eight bytes would mean something else.
    ASSERT_EQ(g.format(), QImage::Format_ARGB32_Premultiplied);
    const uchar* p = g.constScanLine(0);
    EXPECT_EQ(std::vector<int>(p, p + 8), (std::vector<int>{20, 20, 20, 20, 233, 233, 233, 233}));
}

TEST(BinPictures, GreyCopyOfATwentyFourBitPictureReachesEveryPixel)
{
    // Three bytes a pixel, kept so by the pixmap; every pixel differs, up to the last of each row.
    QImage img(3, 2, QImage::Format_RGB888);
    // The colours depend on both x and y, so a pixel that is skipped or taken from a neighbour
    // shows up. The last one, x = 2 and y = 1, holds 180, 90 and 157, whose mean is 142.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.setPixel(x, y, qRgb(90 * x, 40 + 50 * y, 7 + 60 * x + 30 * y));
    const QImage g = XoGrayPixmap(QPixmap::fromImage(img, Qt::NoFormatConversion)).toImage();
    ASSERT_EQ(g.size(), img.size());
    for (int y = 0; y < 2; ++y) {
        // The row is fetched anew for each y because QImage pads its rows to four bytes: three
        // pixels take 9 bytes but the next row starts after 12.
        const uchar* s = img.constScanLine(y);
        for (int x = 0; x < 3; ++x) {
            const int mean = (s[3 * x] + s[3 * x + 1] + s[3 * x + 2]) / 3;
            const QRgb c = g.pixel(x, y);
            EXPECT_EQ((std::vector<int>{qRed(c), qGreen(c), qBlue(c)}), std::vector<int>(3, mean)) << x << "," << y;
        }
    }
    // Sixteen bits a pixel: left as it is.
    QImage low(2, 1, QImage::Format_RGB16);
    // Pure red and pure blue lose their colour under any averaging, so equal pixels prove that the
    // picture was not touched.
    low.setPixel(0, 0, qRgb(248, 0, 0));
    low.setPixel(1, 0, qRgb(0, 0, 248));
    const QImage same = XoGrayPixmap(QPixmap::fromImage(low, Qt::NoFormatConversion)).toImage();
    EXPECT_EQ(same.pixel(0, 0), low.pixel(0, 0));
    EXPECT_EQ(same.pixel(1, 0), low.pixel(1, 0));
}

// ---- small movies ----

namespace {

// Notes the frame on show before each step, so the first entry is the frame a new movie starts on
// and the result has exactly one entry per tick.
std::vector<int> play(bool twoInputs, int frames, int ticks)
{
    XoSmallMovie m;
    m.twoInputs = twoInputs;
    m.frameCount = frames;
    std::vector<int> shown;
    for (int i = 0; i < ticks; ++i) {
        shown.push_back(m.current);
        m.advance();
    }
    return shown;
}

} // namespace

TEST(BinMovies, FramesRunBackAndForthForTwoInputs)
{
    std::vector<int> expect;
    // With two inputs the end frames are shown twice, once as the last of a run and once as the
    // first of the run back. 15 frames therefore repeat after 30 ticks, and the 4 ticks added at
    // the end show that the turn at frame 0 works like the one at 14.
    for (int i = 0; i <= 14; ++i) expect.push_back(i);
    for (int i = 14; i >= 0; --i) expect.push_back(i);
    for (int i = 0; i <= 3; ++i) expect.push_back(i);
    EXPECT_EQ(play(true, 15, int(expect.size())), expect);
    std::vector<int> wrap;
    // Without two inputs frame 14 is followed by frame 0, so 30 ticks are two equal rounds.
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i <= 14; ++i) wrap.push_back(i);
    EXPECT_EQ(play(false, 15, 30), wrap);
}

TEST(BinMovies, CurrentFrameIsConvertedOnceWhileOnShow)
{
    XoSmallMovie m;
    // A movie without frames answers null, so callers have to check the pointer before drawing.
    EXPECT_EQ(m.currentFrame(), nullptr);
    t_XoPic* pic = XoPicCreate(2, 2, 32);
    // Rows bottom-up: the first stored row is the bottom one.
    for (int i = 0; i < 4; ++i) pic->pix32[i] = _color_t{uint8_t(i < 2 ? 255 : 0), 0, 0, 255};
    m.frames[0] = pic;
    m.frameCount = 1;
    QPixmap* f = m.currentFrame();
    ASSERT_NE(f, nullptr);
    // Qt gives a pixmap a new cache key when its content is replaced. The same key on the next
    // call means that the frame was not converted a second time.
    const qint64 first = f->cacheKey();
    EXPECT_EQ(m.currentFrame()->cacheKey(), first);
    EXPECT_EQ(m.shownIndex, 0);
    const QImage img = f->toImage();
    EXPECT_EQ(qBlue(img.pixel(0, 1)), 255); // bottom row blue
    EXPECT_EQ(qBlue(img.pixel(0, 0)), 0);
}

// A movie frame, stored bottom row first, is shown upright and not turned sideways: every pixel
// of a frame that is not square lands at its own column.
TEST(BinMovies, AFrameIsShownUprightPixelForPixel)
{
    // Width and height differ on purpose: with a square frame, swapped rows and columns would
    // still give a picture of the right size.
    constexpr int W = 3, H = 2;
    XoSmallMovie m;
    t_XoPic* pic = XoPicCreate(W, H, 32);
    ASSERT_TRUE(pic);
    // The column is coded in the first byte and the row in the second, so each pixel tells where
    // it was stored. The one stored at x = 2, y = 0 holds 123, 5, 9 and has to appear in the
    // bottom row, at (2, 1), as blue 123, green 5 and red 9.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pic->pix32[y * W + x] = _color_t{uint8_t(60 * x + 3), uint8_t(100 * y + 5), 9, 255};
    m.frames[0] = pic;
    m.frameCount = 1;
    QPixmap* f = m.currentFrame();
    ASSERT_NE(f, nullptr);
    const QImage img = f->toImage();
    ASSERT_EQ(img.size(), QSize(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, qRgb(9, 100 * (H - 1 - y) + 5, 60 * x + 3) & 0xFFFFFF) << x << "," << y;
}

// ---- building steps ----

// An effect's own picture without a row or without a column is no picture: the built-in one.
TEST_F(Bin, AnEffectPictureWithNoRowOrColumnGivesTheBuiltIn)
{
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Filters/Flat", "bi.flat");
    auto* e = new XoCBLeaf(f, ItemEffect, CBF_Locked, nullptr);
    e->effect = fx;
    // The expected picture is made with the same size and the same scaling as the built one.
    // Another scaling mode would change pixels and break the exact comparison.
    const QImage builtin = XoBinBuiltin(XoImgEffectIcon).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The 4 by 4 round is the counter-check: there the effect's own picture is used, and the
    // result must differ from the built-in one. Without it a buildIcon that ignored the effect's
    // picture would pass.
    for (auto [width, height] : {std::pair{4, 0}, std::pair{0, 4}, std::pair{4, 4}}) {
        t_XoPic* pic = XoPicCreate(4, 4, 32);
        ASSERT_TRUE(pic);
        // The picture is allocated at 4 by 4 and only its size fields are changed, so its pixel
        // memory stays valid in each round.
        pic->width = width;
        pic->height = height;
        fx->icon = pic;
        const QImage img = e->buildIcon(64, 48);
        EXPECT_EQ(img.size(), QSize(64, 48)) << width << "x" << height;
        EXPECT_EQ(img == builtin, width == 0 || height == 0) << width << "x" << height;
        // The picture belongs to the test. It is taken out of the effect before it is freed, and
        // its size fields are put back first so that it is deleted as it was created.
        fx->icon = nullptr;
        pic->width = pic->height = 4;
        XoPicDelete(pic);
    }
    delete f;
    delete fx;
}

// An effect's own picture, stored bottom row first, comes out upright at the asked size: every pixel
// of a picture that is not square, at its own size, and the size alone when scaled.
TEST_F(Bin, AnEffectPictureIsTurnedUprightPixelForPixel)
{
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    TwEffect* fx = addEffect("Filters/Rows", "bi.rows", false);
    auto* e = new XoCBLeaf(f, ItemEffect, CBF_Locked, nullptr);
    e->effect = fx;
    constexpr int W = 5, H = 3;
    t_XoPic* pic = XoPicCreate(W, H, 32);
    ASSERT_TRUE(pic);
    // Column and row are again coded in two bytes. The pixel stored last, x = 4 and y = 2, holds
    // 161 and 162 and has to come out in the top row, at (4, 0).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pic->pix32[y * W + x] = _color_t{uint8_t(40 * x + 1), uint8_t(80 * y + 2), 7, 255};
    fx->icon = pic;
    // Asked for at its own size the picture needs no scaling, so every pixel can be compared
    // exactly. At 64 by 48 the scaling blends neighbours, and the size alone is checked.
    const QImage img = e->buildIcon(W, H);
    ASSERT_EQ(img.size(), QSize(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, qRgb(7, 80 * (H - 1 - y) + 2, 40 * x + 1) & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(e->buildIcon(64, 48).size(), QSize(64, 48));
    fx->icon = nullptr;
    XoPicDelete(pic);
    delete f;
    delete fx;
}

// Each kind of leaf is taken through the step twice. An unfinished leaf first answers false and
// has its result in the pending fields; asked again it answers true. A download has nothing to
// build and answers true the first time, with nothing pending.
TEST_F(Bin, BuildingStepsSkipFinishedWork)
{
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    auto* d = new XoCBLeaf(f, ItemDownload, 0, nullptr);
    EXPECT_TRUE(d->bi());
    EXPECT_EQ(d->pendingIcon, nullptr);

    // The flags false and true make it an effect for audio without video.
    TwEffect* audioOnly = addEffect("Audio/Echo", "bi.echo", false, true);
    auto* e = new XoCBLeaf(f, ItemEffect, CBF_Locked, nullptr);
    e->effect = audioOnly;
    e->createMovie();
    EXPECT_EQ(e->movie, nullptr); // no video entry, no movie
    EXPECT_FALSE(e->bi());
    ASSERT_NE(e->pendingIcon, nullptr);
    EXPECT_EQ(e->pendingIcon->size(), QSize(64, 48)); // the effect has no picture: the built-in one
    EXPECT_EQ(*e->pendingIcon,
              XoBinBuiltin(XoImgEffectIcon).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    EXPECT_TRUE(e->bi());

    // For a record with an audio stream alone both pictures are built-in ones: the audio picture
    // scaled to 64 by 48 and the small audio-file picture as it is.
    t_TwMedia* audio = media("/a.wav", {2});
    auto* m = new XoCBLeaf(f, ItemMedia, 0, audio);
    EXPECT_FALSE(m->bi());
    EXPECT_EQ(*m->pendingIcon,
              XoBinBuiltin(XoImgAudio).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    EXPECT_EQ(*m->pendingIcon16, XoBinBuiltin(XoImgAudioFile));
    // The words wait for the hand-over on the GUI thread.
    EXPECT_EQ(QString(m->keywords), "");
    // The words are held in a separate object until they are handed over, so keywords is still
    // empty although the step has run.
    ASSERT_NE(m->pendingKeywords, nullptr);
    EXPECT_EQ(QString(*m->pendingKeywords), " a wav media file audio");
    EXPECT_TRUE(m->bi());

    // A clip whose effect no loaded plug-in declares gets the empty-effect picture.
    TwEffect* gone = addEffect("Gone/Away", "bi.gone", false);
    // The effect itself exists and the clip points at it; what is missing is its code. That alone
    // is enough for the empty-effect picture.
    gone->hasCode = false;
    auto* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
    c->clip = new TwClip(gone);
    EXPECT_FALSE(c->bi());
    EXPECT_EQ(*c->pendingIcon16, XoBinBuiltin(XoImgEmptyEffect));
    EXPECT_TRUE(c->bi());
    // The leaves point at both effects, so the folder is deleted before them.
    delete f;
    delete audioOnly;
    delete gone;
}

// ---- paths and folders ----

TEST_F(Bin, ItemPathsFindOrMake)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* a = pane->addItem("A", ItemFolder, 0, nullptr);
    // The last name of the path takes the given type and flags. A is found, not made again, so B
    // lands below the existing item.
    XoCBItem* b = pane->addItem("A/B", ItemBin, CBF_Open, nullptr);
    EXPECT_EQ(b->parentItem(), a);
    EXPECT_EQ(b->type, ItemBin);
    EXPECT_EQ(b->flags, CBF_Open);
    // Empty names between and after slashes are skipped, so "A//B/" is the same path as "A/B". The
    // item found is returned unchanged: it stays a bin although a folder was asked for.
    EXPECT_EQ(pane->addItem("A//B/", ItemFolder, 0, nullptr), b); // an existing path, whatever its type
    EXPECT_EQ(childNames(a), QStringList({"B"}));
    // Missing names on the way are made as plain folders, and the asked type goes to the last one
    // alone: X and Y become folders, Z the project link. The path starts at the item given last.
    XoCBItem* deep = pane->addItem("X/Y/Z", ItemProject, 0, a);
    EXPECT_EQ(deep->parentItem()->type, ItemFolder);
    EXPECT_EQ(deep->parentItem()->parentItem()->parentItem(), a);
    // A path without any name makes nothing and gives back the start item as it was passed: a
    // here, null in the next line. Callers that pass null have to be ready for null.
    EXPECT_EQ(pane->addItem("", ItemFolder, 0, a), a);
    EXPECT_EQ(pane->addItem("///", ItemFolder, 0, nullptr), nullptr);
    EXPECT_EQ(pane->searchForName(nullptr, "A"), a);
    EXPECT_EQ(pane->searchForName(a, "b"), nullptr); // case counts

    t_TwMedia* kept = media("/k.avi");
    // A leaf needs a container in its path. "Clips" has no part before the name, so nothing is
    // made; "Clips/x" makes the folder Clips under the root and puts the leaf into it.
    EXPECT_EQ(pane->addLeaf("Clips", ItemMedia, 0, kept), nullptr);
    TwMediaDelete(kept); // still the caller's
    XoCBLeaf* x = pane->addLeaf("Clips/x", ItemMedia, 0, media("/x.avi"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->parent->text(0), "Clips");
    EXPECT_EQ(x->parent->parentItem(), pane->root);
}

TEST_F(Bin, UniqueFolderNames)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* p = pane->addItem("P", ItemFolder, 0, nullptr);
    pane->addItem("P/Scenes", ItemFolder, 0, nullptr);
    pane->addItem("P/Scenes1", ItemFolder, 0, nullptr);
    // Cleared because making the folders above may already have set it; the check below is to see
    // the mark that addUniqueFolder sets.
    pane->modified = false;
    // The plain name is tried first, then numbers from 1 on: Scenes and Scenes1 are taken, so the
    // result is Scenes2. "New" is free and stays without a number.
    XoCBItem* u = pane->addUniqueFolder(p, "Scenes");
    EXPECT_EQ(u->text(0), "Scenes2");
    EXPECT_TRUE(u->renameEnabled());
    EXPECT_TRUE(pane->modified);
    EXPECT_EQ(pane->addUniqueFolder(p, "New")->text(0), "New");
    // Made in the container on show: it appears in the items area at once.
    pane->setCurrent(p);
    XoCBItem* shown = pane->addUniqueFolder(p, "Shown");
    ASSERT_NE(shown->areaRow, nullptr);
    EXPECT_TRUE(shown->areaRow->isVisible());
    // Made in another container than the one on show: the items area keeps showing the current one.
    XoCBItem* q = pane->addItem("Q", ItemFolder, 0, nullptr);
    XoCBItem* elsewhere = pane->addUniqueFolder(q, "Away");
    ASSERT_NE(elsewhere->areaRow, nullptr);
    EXPECT_FALSE(elsewhere->areaRow->isVisible());
    EXPECT_TRUE(shown->areaRow->isVisible());
    EXPECT_TRUE(u->areaRow->isVisible());
    // Null stands for the root. P is already there, so the new folder is called P1.
    XoCBItem* top = pane->addUniqueFolder(nullptr, "P");
    EXPECT_EQ(top->text(0), "P1");
    EXPECT_EQ(top->parentItem(), pane->root);
    // The new folder is made without flags and so takes the lock, but not CBF_Open, from its bin.
    auto* locked = new XoCBItem(pane->root, ItemBin, CBF_Locked | CBF_Open);
    EXPECT_EQ(pane->addUniqueFolder(locked, "S")->flags, CBF_Locked);
}

// ---- following the tree ----

TEST_F(Bin, CurrentItemOpensAndClosesFolders)
{
    XoClipBoard* pane = w.pane();
    const XoBinPictures& p = XoBinPics();
    XoCBItem* a = pane->addItem("A", ItemFolder, 0, nullptr);
    XoCBItem* r = pane->addItem("R", ItemRemoteFolder, 0, nullptr);
    XoCBItem* n = pane->addItem("N", ItemNetBin, 0, nullptr);
    // The flags are set by hand to stand for a connected bin with an outdated list. Opening it
    // below clears CBF_Stale and sets the state to 1.
    n->flags |= CBF_Online | CBF_Stale;
    new XoCBLeaf(a, ItemMedia, 0, media("/1.avi"));
    pane->setCurrent(a);
    EXPECT_EQ(pane->openContainer, a);
    EXPECT_EQ(key(a->pixmap(0)), key(p.image_diropen));
    EXPECT_TRUE(pane->buttonDirUp->isEnabled());
    EXPECT_EQ(pane->pile->count(), 1);
    // Moving on closes the folder left behind and opens the new one. The remote folder is not
    // online, so it gets the grey pair of pictures, and the pile is refilled: one entry for A,
    // none for R.
    pane->setCurrent(r);
    EXPECT_EQ(key(a->pixmap(0)), key(p.image_dirclosed));
    EXPECT_EQ(key(r->pixmap(0)), key(p.image_graydiropen));
    EXPECT_EQ(pane->pile->count(), 0);
    pane->setCurrent(n);
    EXPECT_EQ(key(r->pixmap(0)), key(p.image_graydirclosed));
    EXPECT_EQ(n->netState, 1u);
    EXPECT_FALSE(n->flags & CBF_Stale);
    pane->cdUp();
    EXPECT_EQ(pane->current(), pane->root);
    EXPECT_FALSE(pane->buttonDirUp->isEnabled());
    // While busy is set the tree can move its current item, but the pane does not follow:
    // openContainer stays at the root.
    pane->busy = true;
    pane->setCurrent(a);
    EXPECT_EQ(pane->openContainer, pane->root); // ignored while busy
    pane->busy = false;
}

// ---- placing ----

TEST_F(Bin, PlacingCountsEveryPlacedObjectInOneUndoPoint)
{
    // A media source of the test: it takes media that have a picture (it outlives the clips).
    std::unique_ptr<TwEffect> source(addEffect("Sources/Media", "BinPlaceSource"));
    // The probe decides which media the source takes: a record with stream bit 1 is accepted,
    // every other one and null are turned down. The files need not exist, since the probe looks at
    // the record alone.
    source->Probe = [](t_XoHostInfo*, t_TwMedia* m) { return m && (m->flags & 1) ? 1 : 0; };
    TwProject project;
    VmTimeline* tl = nullptr;
    {
        project.addTimeline(nullptr)->name = "Main"; // the current timeline, which the others go into
        tl = project.addTimeline(nullptr);
        tl->name = "Scene";
        tl->addTrack(nullptr);
    }
    TwStoryDlg::oneCreate(nullptr);
    TwStoryDlg::one()->replace(&project);
    w.window->setProject(&project);
    XoClipBoard* pane = w.pane();
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    for (int i = 0; i < 3; ++i) new XoCBLeaf(f, ItemMedia, 0, media("/no/such/file.avi"));
    // The timeline item stands among the media so that one placing covers both kinds: three media
    // leaves and one timeline make the four that are counted.
    XoCBItem* t = new XoCBItem(f, ItemTimeline, 0);
    t->timeline = tl;
    t->setText(0, "Scene");
    pane->setCurrent(f);
    focus(pane->pile);
    pane->pile->selectAll();
    EXPECT_EQ(pane->pile->selectedCount, 4);
    // Stopped beforehand, so the check after placing proves that placing started it again and not
    // that it had been running all along.
    SbIconProviderStop();
    pane->placeSelected();
    EXPECT_EQ(g_undo, std::vector<QString>({"Item(s) placed: 4"}));
    EXPECT_FALSE(SbIconProviderStopped()); // the timelines' clip icons go on after placing
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Item(s) placed: 4");
    // The tree focused on a timeline item places that timeline alone.
    g_undo.clear();
    // With the tree focused, its current item is what gets placed, whatever was selected in the
    // pile before: the count is 1, not 4.
    pane->setCurrent(t);
    focus(nullptr);
    pane->placeSelected();
    EXPECT_EQ(g_undo, std::vector<QString>({"Item(s) placed: 1"}));
    // Nothing selected: nothing recorded.
    g_undo.clear();
    pane->setCurrent(f);
    focus(pane->pile);
    pane->pile->clearSelection();
    pane->placeSelected();
    EXPECT_TRUE(g_undo.empty());
    EXPECT_EQ(status.back(), "Nothing was placed on the timeline: select media, clips or a timeline first");
    // Media that nothing reads (no streams, no format): nothing placed, said so, no undo point.
    XoCBItem* g = pane->addItem("G", ItemFolder, 0, nullptr);
    new XoCBLeaf(g, ItemMedia, 0, media("/in/tone.wav", {}));
    pane->setCurrent(g);
    focus(pane->pile);
    pane->pile->selectAll();
    pane->placeSelected();
    EXPECT_TRUE(g_undo.empty());
    EXPECT_EQ(status.back(), "Nothing was placed on the timeline: the editor cannot read the selected media");
    // The project is a local of this test. The story window has to let go of it before it is
    // destroyed, and the single instance is removed so that the next test can create its own.
    TwStoryDlg::one()->replace(nullptr);
    TwStoryDlg::oneDelete();
}

// Placing takes every selected row of the focused view, the first one included, in each of the
// three right-hand views.
TEST_F(Bin, PlacingTakesEverySelectedRowOfEachView)
{
    std::unique_ptr<TwEffect> source(addEffect("Sources/Media", "BinPlaceEachView"));
    source->Probe = [](t_XoHostInfo*, t_TwMedia* m) { return m && (m->flags & 1) ? 1 : 0; };
    TwProject project;
    project.addTimeline(nullptr)->name = "Main";
    TwStoryDlg::oneCreate(nullptr);
    TwStoryDlg::one()->replace(&project);
    w.window->setProject(&project);
    XoClipBoard* pane = w.pane();
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    for (int i = 0; i < 3; ++i) new XoCBLeaf(f, ItemMedia, 0, media("/no/such/file.avi"));
    // Each view keeps its own selection, so placing has a separate way of collecting rows for
    // each. A view that loses its first row would report 2 instead of 3.
    const struct {
        const char* what;
        QAbstractItemView* view;
    } views[] = {{"list", pane->pile}, {"icons", pane->icons}, {"detailed", pane->itemsArea}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.what);
        g_undo.clear();
        pane->setCurrent(f);
        focus(v.view);
        v.view->selectAll();
        // Placing sets the provider going again, so it is stopped anew for each view.
        SbIconProviderStop();
        pane->placeSelected();
        EXPECT_EQ(g_undo, std::vector<QString>({"Item(s) placed: 3"}));
    }
    TwStoryDlg::one()->replace(nullptr);
    TwStoryDlg::oneDelete();
}

// A clip leaf is placed only when its clip's effect is there with its code: a clip without an
// effect, or with an effect no loaded plug-in declares, places nothing and records nothing.
TEST_F(Bin, PlacingSkipsClipsWithoutAnAvailableEffect)
{
    TwProject project;
    project.addTimeline(nullptr)->name = "Main";
    TwStoryDlg::oneCreate(nullptr);
    TwStoryDlg::one()->replace(&project);
    w.window->setProject(&project);
    XoClipBoard* pane = w.pane();
    // The effect is registered without code, which is how a project looks whose plug-in is not
    // loaded.
    TwEffect* gone = addEffect("Gone/Away", "bi.place.gone", false);
    gone->hasCode = false;
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    auto* noEffect = new XoCBLeaf(f, ItemClip, 0, nullptr);
    // The clip is made with an effect and then loses it, so the two leaves differ in one point:
    // this one has no effect, the next has one without code.
    noEffect->clip = new TwClip(gone);
    noEffect->clip->effect = nullptr;
    auto* noCode = new XoCBLeaf(f, ItemClip, 0, nullptr);
    noCode->clip = new TwClip(gone);
    for (QWidget* view : {static_cast<QWidget*>(pane->pile), static_cast<QWidget*>(pane->itemsArea)}) {
        g_undo.clear();
        pane->setCurrent(f);
        focus(view);
        if (view == pane->pile)
            pane->pile->selectAll();
        else
            pane->itemsArea->selectAll();
        pane->placeSelected();
        EXPECT_TRUE(g_undo.empty());
        ASSERT_FALSE(status.empty());
        EXPECT_TRUE(status.back().startsWith("Nothing was placed on the timeline")) << status.back().toStdString();
    }
    // Both leaves go before the effect, because the second leaf's clip still points at it.
    delete f;
    delete gone;
    TwStoryDlg::one()->replace(nullptr);
    TwStoryDlg::oneDelete();
}

// ---- the Edit rules ----

TEST_F(Bin, EditRules)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    new XoCBLeaf(f, ItemMedia, 0, media("/b.avi"));
    XoCBItem* favorites = pane->searchForName(nullptr, "Favorites");
    ASSERT_NE(favorites, nullptr);
    // A bin file linked at the top level. It is locked, yet the link itself can be deleted;
    // Favorites and the root cannot.
    XoCBItem* link = new XoCBItem(pane->root, ItemBin, CBF_Locked);
    link->path = w.file("other.twcb");

    // No view focused: the tree's current item decides.
    focus(nullptr);
    pane->setCurrent(favorites);
    EXPECT_FALSE(pane->deleteAllowed());
    pane->setCurrent(link);
    EXPECT_TRUE(pane->deleteAllowed());
    pane->setCurrent(pane->root);
    EXPECT_FALSE(pane->deleteAllowed());
    EXPECT_FALSE(pane->copyAllowed());

    // A timeline payload in the buffer, a folder current and the tree focused: no paste.
    XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<VmTimeline*>(nullptr), nullptr));
    pane->setCurrent(f);
    EXPECT_FALSE(pane->pasteAllowed());

    // The pile focused: a media leaf current can be copied when it is the only one selected.
    focus(pane->pile);
    pane->pile->setCurrentRow(0);
    EXPECT_TRUE(pane->copyAllowed());
    EXPECT_TRUE(pane->deleteAllowed());
    EXPECT_FALSE(pane->pasteAllowed()); // a timeline is not pasted into a bin
    // Copying takes a single entry. With both leaves selected the count is 2 and the answer turns
    // to no, although the current entry is still a media leaf.
    pane->pile->selectAll();
    EXPECT_EQ(pane->pile->selectedCount, 2);
    EXPECT_FALSE(pane->copyAllowed());

    // A copied media leaf (kind 0) can be pasted into the folder.
    pane->pile->clearSelection();
    pane->pile->setCurrentRow(0);
    XoCBLeaf* current = static_cast<XoCBPileItem*>(pane->pile->currentItem())->row->leaf;
    pane->copySelected();
    ASSERT_NE(XBUF, nullptr);
    EXPECT_EQ(XBUF->payload().kind, XO_DND_MEDIA);
    EXPECT_TRUE(pane->pasteAllowed());

    // The buffer holds a record of its own: the leaf can go, the payload stays readable.
    t_TwMedia* held = XBUF->payload().media;
    EXPECT_NE(held, current->media);
    const std::string name = current->media->fname;
    delete current;
    EXPECT_EQ(std::string(held->fname), name);
    (void)a;

    // The window's hooks answer for the project tab only.
    w.window->tabs->setCurrentWidget(pane);
    focus(pane->pile);
    pane->pile->setCurrentRow(0);
    EXPECT_TRUE(w.window->copyAllowed());
    // The pile still has its current entry and the buffer is still filled. The three answers turn
    // to no through the change of tab alone.
    w.window->tabs->setCurrentWidget(w.window->searchTab);
    EXPECT_FALSE(w.window->copyAllowed());
    EXPECT_FALSE(w.window->deleteAllowed());
    EXPECT_FALSE(w.window->pasteAllowed());
}

// Paste is allowed into a folder or an open bin file, of a media or clip payload only.
TEST_F(Bin, PasteTargetsAndPayloads)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* folder = pane->addItem("F", ItemFolder, 0, nullptr);
    auto* open = new XoCBItem(pane->root, ItemBin, CBF_Open);
    open->setText(0, "Open");
    auto* closed = new XoCBItem(pane->root, ItemBin, 0);
    closed->setText(0, "Closed");
    auto* timeline = new XoCBItem(pane->root, ItemTimeline, 0);
    timeline->setText(0, "T");
    enum Payload { Media, Clip, Effect, Timeline };
    // The cast chooses the constructor, and the constructor fixes the payload's kind; a bare
    // nullptr would not tell the four apart. The records may be null because the rule is answered
    // from the kind.
    auto fill = [](Payload k) {
        if (k == Media) XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<t_TwMedia*>(nullptr), nullptr));
        if (k == Clip) XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<TwClip*>(nullptr), nullptr));
        if (k == Effect) XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<TwEffect*>(nullptr), nullptr));
        if (k == Timeline) XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<VmTimeline*>(nullptr), nullptr));
    };
    struct Row {
        XoCBItem* target;
        bool takes;
    } rows[] = {{folder, true}, {open, true}, {closed, false}, {timeline, false}};
    // Sixteen combinations, of which four allow pasting: media and clip, each into the folder and
    // into the open bin.
    for (const Row& r : rows)
        for (Payload k : {Media, Clip, Effect, Timeline}) {
            SCOPED_TRACE(testing::Message() << r.target->text(0).toStdString() << ", payload " << k);
            pane->setCurrent(r.target);
            focus(pane->pile); // an empty container: no current entry, the tree's item is the target
            fill(k);
            EXPECT_EQ(pane->pasteAllowed(), r.takes && (k == Media || k == Clip));
        }
    XoCopyBufferSet(nullptr);
}

TEST_F(Bin, CutNeedsBothCopyAndDelete)
{
    // Replaces the deletion by a counter. A cut then shows whether it got as far as deleting, and
    // the items stay in place for the second half of the test.
    struct Window : TwClipBoardWindow {
        using TwClipBoardWindow::TwClipBoardWindow;
        int deletes = 0;
        void deleteSelected() override { ++deletes; }
    };
    // Declared before the window, so the directory is removed after the window that uses it is
    // gone.
    QTemporaryDir home;
    Window win(nullptr, true, home.path());
    XoClipBoard* pane = win.projectTab;
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    new XoCBItem(f, ItemFolder, 0);
    new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    pane->setCurrent(f);
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    win.tabs->setCurrentWidget(pane);
    pane->setViewMode(XoViewList);
    pane->pile->setFocus();
    QApplication::processEvents();
    // The folder entry sorts first in the pile's insertion order? find it by its row.
    for (int i = 0; i < pane->pile->count(); ++i)
        if (pane->pile->entry(i)->row->container) pane->pile->setCurrentRow(i);
    // The menu's Cut follows the same rule as the Edit menu's.
    auto enabled = [&](XoBinMenuEntry::Id id) {
        for (const XoBinMenuEntry& e : pane->popupEntries(f, nullptr, 3, 1))
            if (e.id == id) return int(e.enabled);
        return -1;
    };
    EXPECT_EQ(enabled(XoBinMenuEntry::Cut), 0);
    EXPECT_EQ(enabled(XoBinMenuEntry::Delete), 1);
    win.cutSelected(); // a folder: deletable, not copyable
    // Cut asks both rules before it acts. Copying is refused for the folder, so nothing is deleted
    // and the buffer is still null; a cut that deleted first would lose the item without a copy.
    EXPECT_EQ(win.deletes, 0);
    EXPECT_EQ(XBUF, nullptr);
    for (int i = 0; i < pane->pile->count(); ++i)
        if (pane->pile->entry(i)->row->leaf) pane->pile->setCurrentRow(i);
    EXPECT_EQ(enabled(XoBinMenuEntry::Cut), 1);
    win.cutSelected();
    EXPECT_EQ(win.deletes, 1);
    EXPECT_NE(XBUF, nullptr);
}

// ---- re-probing and new marks ----

namespace {

// Counts the calls of the probe below. The tests set it to 0 just before the step they watch.
int g_probes = 0;
// Stands in for a format's reader without opening a file: it describes one picture stream of 8 by
// 8 at 25 and one sound stream. The two kinds, 1 and 2, are what make up the flags value 3 that
// the tests expect.
int probeTwoStreams(t_XoHostInfo*, t_TwMedia* m)
{
    ++g_probes;
    m->stream[0].kind = 1;
    m->stream[0].width = 8;
    m->stream[0].height = 8;
    m->stream[0].u.timebase = 25;
    m->stream[1].kind = 2;
    return 1;
}

} // namespace

TEST_F(Bin, ReprobeRebuildsTheSelectedMediaOnly)
{
    TwPlugIFormat fmt("Probe test", "BinProbe", 1, nullptr);
    fmt.setFileExts("bpt");
    fmt.Probe = reinterpret_cast<void*>(&probeTwoStreams);
    XoClipBoard* pane = w.pane();
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    // Both records start with one stream of kind 16, which the probe does not report, so a changed
    // record can be told from an untouched one.
    XoCBLeaf* one = new XoCBLeaf(f, ItemMedia, 0, media("/one.bpt", {16}));
    XoCBLeaf* two = new XoCBLeaf(f, ItemMedia, 0, media("/two.bpt", {16}));
    // Both leaves get a finished picture and one waiting to be handed over. Re-probing has to drop
    // both for the selected leaf, or the old picture would replace the new one later.
    for (XoCBLeaf* l : {one, two}) {
        l->setIcon(QPixmap(4, 4));
        l->pendingIcon = new QImage(4, 4, QImage::Format_RGB32);
    }
    // The selection is read from the flags of the leaves, so no view needs the focus for this
    // step.
    one->flags |= CBF_Selected;
    g_probes = 0;
    pane->reprobeSelected();
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(one->media->flags, 3u);
    EXPECT_EQ(TwMediaFormat(one->media), &fmt);
    EXPECT_EQ(one->iconDone, 0);
    EXPECT_EQ(one->pendingIcon, nullptr);
    EXPECT_EQ(two->iconDone, 1);
    EXPECT_NE(two->pendingIcon, nullptr);
    // The re-probed record is bound to fmt, a local of this test, while the world lives on until
    // the fixture ends. The folder is therefore deleted here, before fmt goes out of scope.
    delete f;
}

TEST_F(Bin, NewMarksReachTheirLeafOnly)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(f, ItemMedia, 0, media("/m.avi", {1}, 8));
    l->setIcon(QPixmap(4, 4));
    EXPECT_EQ(l->areaRow->text(LICOL_INPOINT), " 00:00:00:00"); // the whole file at first
    t_TwMedia* marks = media("/m.avi", {1}, 8);
    marks->t0 = 1;
    marks->t1 = 2;
    marks->t2 = 3;
    // An address that is no leaf. The pane compares it with the leaves it has and changes nothing
    // when none matches, so a leaf deleted in the meantime does no harm.
    int unrelated = 0;
    pane->setOrgMarks(&unrelated, marks, true);
    EXPECT_EQ(double(l->media->t0), 0.0);
    pane->setOrgMarks(l, marks, true);
    EXPECT_EQ(double(l->media->t0), 1.0);
    EXPECT_EQ(double(l->media->t2), 3.0);
    // New marks make the old picture outdated, so its done mark falls back to 0 and the picture is
    // built again.
    EXPECT_EQ(l->iconDone, 0);
    // The rows in the items area and in the search list are both rewritten. With an in point of 1
    // second and an out point of 3, the duration reads 2 seconds.
    EXPECT_EQ(l->areaRow->text(LICOL_INPOINT), " 00:00:01:00");
    EXPECT_EQ(l->areaRow->text(LICOL_DURATION), " 00:00:02:00");
    EXPECT_EQ(l->searchRow->text(LICOL_OUTPOINT), " 00:00:03:00");
    // The pane takes the values over, not the record, so the test still owns it.
    TwMediaDelete(marks);
}

// The leaf is looked for in every item of the tree, a first child folder included.
TEST_F(Bin, NewMarksReachALeafInANestedFolder)
{
    XoClipBoard* pane = w.pane();
    pane->addItem("F", ItemFolder, 0, nullptr);
    // G has no leaf beside it and hangs below F, so a search that looks at the top level or at
    // siblings alone would miss it.
    XoCBItem* g = pane->addItem("F/G", ItemFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(g, ItemMedia, 0, media("/m.avi", {1}, 8));
    t_TwMedia* marks = media("/m.avi", {1}, 8);
    marks->t0 = 1;
    marks->t1 = 2;
    marks->t2 = 3;
    pane->setOrgMarks(l, marks, true);
    EXPECT_EQ(double(l->media->t0), 1.0);
    EXPECT_EQ(double(l->media->t2), 3.0);
    TwMediaDelete(marks);
}

TEST_F(Bin, SubtreeFlagsAndTheirPictures)
{
    XoClipBoard* pane = w.pane();
    const XoBinPictures& p = XoBinPics();
    XoCBItem* n = pane->addItem("N", ItemNetBin, 0, nullptr);
    XoCBItem* r = pane->addItem("N/R", ItemRemoteFolder, 0, nullptr);
    XoCBLeaf* l = new XoCBLeaf(r, ItemDownload, 0, nullptr);
    // The second argument is added and the third removed, for the item itself, the containers
    // below it and their leaves. The pictures follow in the same step: coloured while online, grey
    // or closed once the flag is gone.
    pane->setSubtreeFlags(n, CBF_Online, 0);
    EXPECT_TRUE(r->flags & CBF_Online);
    EXPECT_TRUE(l->flags & CBF_Online);
    EXPECT_EQ(key(n->pixmap(0)), key(p.image_netbin));
    EXPECT_EQ(key(r->pixmap(0)), key(p.image_rmtdirclosed));
    pane->setSubtreeFlags(n, 0, CBF_Online);
    EXPECT_EQ(key(n->pixmap(0)), key(p.image_closednetbin));
    EXPECT_EQ(key(r->pixmap(0)), key(p.image_graydirclosed));
}

// ---- network bins ----

TEST_F(Bin, NetworkBinsHaveNoBuiltInCredential)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* n = pane->addNetBin(nullptr);
    EXPECT_EQ(n->text(0), "New NetBin");
    EXPECT_EQ(QString(n->host), "127.0.0.1");
    EXPECT_TRUE(n->login.isEmpty());
    EXPECT_TRUE(n->password.isEmpty());
    EXPECT_EQ(n->port, 54054);
    EXPECT_EQ(g_undo, std::vector<QString>({"Link to Network Bin added"}));
    // The content of a linked bin is not part of the project's undo history, so adding a network
    // bin there leaves g_undo empty.
    auto* locked = new XoCBItem(pane->root, ItemBin, CBF_Locked | CBF_Open);
    g_undo.clear();
    pane->addNetBin(locked);
    EXPECT_TRUE(g_undo.empty());
}

// A new network bin is a network-bin item under the given container (the root for none), with the
// network-bin picture; inside a linked bin it takes the link flag over.
TEST_F(Bin, AddedNetworkBinIsANetworkBinItem)
{
    XoClipBoard* pane = w.pane();
    pane->modified = false;
    XoCBItem* n = pane->addNetBin(nullptr);
    EXPECT_EQ(n->type, ItemNetBin);
    EXPECT_EQ(n->parent(), pane->root);
    EXPECT_EQ(n->flags, 0);
    EXPECT_EQ(key(n->pixmap(0)), key(XoBinPics().image_closednetbin));
    EXPECT_TRUE(pane->modified);
    auto* locked = new XoCBItem(pane->root, ItemBin, CBF_Locked | CBF_Open);
    XoCBItem* inner = pane->addNetBin(locked);
    EXPECT_EQ(inner->type, ItemNetBin);
    EXPECT_EQ(inner->parent(), locked);
    EXPECT_EQ(inner->flags, CBF_Locked);
}

// The settings dialog's grid: every label and field in its cell, the widths it keeps, the labels
// set to the right where they stand before their field.
TEST_F(Bin, NetworkBinDialogCellsAndWidths)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* n = pane->addNetBin(nullptr);
    int runs = 0;
    // The runner gets the dialog in place of showing it, so it can be examined without a user.
    // EXPECT is used inside because ASSERT needs a function returning void, and this one returns
    // the dialog's answer. That is also why missing widgets are checked by hand.
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        ++runs;
        EXPECT_EQ(d->minimumWidth(), 320);
        auto* grid = d->findChild<QGridLayout*>();
        EXPECT_TRUE(grid);
        if (!grid) return int(QDialog::Rejected);
        const struct {
            const char* name;
            int row, column;
        } cells[] = {{"L_HostAddress", 0, 0}, {"HostAddress", 0, 1}, {"L_Port", 0, 3}, {"Port", 0, 4},
                     {"L_Login", 1, 0},       {"Login", 1, 1},       {"L_Password", 2, 0}, {"Password", 2, 1}};
        for (const auto& c : cells) {
            QWidget* x = d->findChild<QWidget*>(QString::fromLatin1(c.name));
            EXPECT_TRUE(x) << c.name;
            if (!x) continue;
            EXPECT_EQ(vmtest::gridCell(grid, x), (std::array<int, 4>{c.row, c.column, 1, 1})) << c.name;
        }
        // The spacing label between the host and the port.
        QLayoutItem* spacer = grid->itemAtPosition(0, 2);
        EXPECT_TRUE(spacer && qobject_cast<QLabel*>(spacer->widget()));
        const struct {
            const char* name;
            bool right;
        } labels[] = {{"L_HostAddress", false}, {"L_Port", true}, {"L_Login", true}, {"L_Password", true}};
        for (const auto& l : labels) {
            auto* x = d->findChild<QLabel*>(QString::fromLatin1(l.name));
            EXPECT_TRUE(x) << l.name;
            if (x) EXPECT_EQ(bool(x->alignment() & Qt::AlignRight), l.right) << l.name;
        }
        EXPECT_EQ(d->findChild<QLineEdit*>("HostAddress")->minimumWidth(), 180);
        EXPECT_EQ(d->findChild<QLineEdit*>("Login")->maximumWidth(), 128);
        EXPECT_EQ(d->findChild<QLineEdit*>("Password")->maximumWidth(), 128);
        EXPECT_EQ(d->findChild<QSpinBox*>("Port")->singleStep(), 1);
        // OK and Cancel sit in the middle of their bar, whatever its width.
        auto* ok = d->findChild<QPushButton*>("buttonOk");
        auto* cancel = d->findChild<QPushButton*>("buttonCancel");
        EXPECT_TRUE(ok && cancel && ok->parentWidget() == cancel->parentWidget());
        if (ok && cancel && ok->parentWidget()->layout()) {
            // The bar is laid out by hand at a width of 600, since the dialog is not shown. The
            // gap on the left has to equal the gap on the right, 600 - 1 - right, to within one
            // pixel: a left edge at 200 asks for a right edge at 399.
            ok->parentWidget()->layout()->setGeometry(QRect(0, 0, 600, 40));
            EXPECT_LE(std::abs(ok->geometry().left() - (600 - 1 - cancel->geometry().right())), 1)
                << ok->geometry().left() << " " << cancel->geometry().right();
        }
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(pane->loginNetBin(n, 1), 0);
    // The checks above sit inside the runner. Had the dialog not been run, none of them would have
    // been made and the test would pass empty.
    EXPECT_EQ(runs, 1);
    // The runner refers to locals of this test, so the old one has to be put back before they go.
    XoBinSetDialogRunner(old);
}

TEST_F(Bin, NetworkBinSettingsDialog)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* n = pane->addNetBin(nullptr);
    g_undo.clear();
    bool accept = true;
    int runs = 0;
    QStringList shown;
    // One runner serves all three dialogs of the test. It notes the settings shown on opening,
    // types in new ones and then presses OK or Cancel, as accept says.
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        ++runs;
        EXPECT_EQ(d->windowTitle(), "Network Bin Connection Settings");
        const QPixmap& netbin = XoBinPics().image_netbin;
        // Both sides are brought to the same format, because images of different formats compare
        // as unequal even with the same pixels.
        EXPECT_EQ(d->windowIcon().pixmap(netbin.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  netbin.toImage().convertToFormat(QImage::Format_ARGB32));
        auto* port = d->findChild<QSpinBox*>("Port");
        // The fields open on the item's own settings.
        shown << QStringLiteral("%1:%2 %3/%4")
                     .arg(d->findChild<QLineEdit*>("HostAddress")->text())
                     .arg(port->value())
                     .arg(d->findChild<QLineEdit*>("Login")->text(), d->findChild<QLineEdit*>("Password")->text());
        EXPECT_EQ(port->minimum(), 1);
        EXPECT_EQ(port->maximum(), 65535);
        // Steps of one; the port box in the first row after its label, the login below the host.
        port->setValue(1);
        port->stepUp();
        EXPECT_EQ(port->value(), 2);
        // The fields may sit in a layout inside another one; then the grid is not the parent's own
        // layout and is searched for below it.
        auto* grid = qobject_cast<QGridLayout*>(port->parentWidget()->layout());
        if (!grid) grid = port->parentWidget()->findChild<QGridLayout*>();
        EXPECT_TRUE(grid);
        // Gives -1, -1 for a widget that is not in the grid, so a misplaced field fails the
        // comparison and is not read as cell 0, 0.
        auto at = [&](QWidget* x) {
            int r = -1, c = -1, rs = 0, cs = 0;
            const int i = grid ? grid->indexOf(x) : -1;
            if (i >= 0) grid->getItemPosition(i, &r, &c, &rs, &cs);
            return std::make_pair(r, c);
        };
        EXPECT_EQ(at(d->findChild<QLineEdit*>("HostAddress")), std::make_pair(0, 1));
        EXPECT_EQ(at(port), std::make_pair(0, 4));
        EXPECT_EQ(at(d->findChild<QLineEdit*>("Login")), std::make_pair(1, 1));
        EXPECT_EQ(d->findChild<QLineEdit*>("Password")->echoMode(), QLineEdit::Password);
        d->findChild<QLineEdit*>("HostAddress")->setText("10.0.0.2");
        d->findChild<QLineEdit*>("Login")->setText("ann");
        d->findChild<QLineEdit*>("Password")->setText("secret");
        // The box raises 0 to its minimum, so an accepted dialog stores port 1, as checked below.
        port->setValue(0); // refused: the field keeps 1 at least
        // OK is the default button; the dialog's own buttons give the answer.
        EXPECT_TRUE(d->findChild<QPushButton*>("buttonOk")->isDefault());
        auto* button = d->findChild<QPushButton*>(accept ? "buttonOk" : "buttonCancel");
        EXPECT_TRUE(button);
        if (!button) return int(QDialog::Rejected);
        // Clicking goes through the dialog's own connections, and result() then holds what they
        // set. A button that was not connected would show up here.
        button->click();
        return d->result();
    });
    accept = false;
    pane->modified = false;
    // Values unlike the defaults, so the text noted by the runner proves that the fields were
    // filled from the item.
    n->host = XoString(QStringLiteral("10.1.2.3"));
    n->port = 4242;
    n->login = XoString(QStringLiteral("bo"));
    n->password = XoString(QStringLiteral("pw"));
    EXPECT_EQ(pane->loginNetBin(n, 3), 0);
    EXPECT_EQ(shown, QStringList({"10.1.2.3:4242 bo/pw"}));
    EXPECT_FALSE(pane->modified); // a cancelled dialog changes nothing
    n->host = XoString(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(QString(n->host), "127.0.0.1");
    EXPECT_FALSE(n->isExpanded());
    accept = true;
    EXPECT_EQ(pane->loginNetBin(n, 3), 1);
    EXPECT_TRUE(pane->modified);
    EXPECT_EQ(QString(n->host), "10.0.0.2");
    EXPECT_EQ(QString(n->login), "ann");
    EXPECT_EQ(QString(n->password), "secret");
    EXPECT_EQ(n->port, 1);
    // The bin was still closed after the cancelled dialog; accepting the settings opens it in the
    // tree.
    EXPECT_TRUE(n->isExpanded());
    EXPECT_EQ(g_undo, std::vector<QString>({"Network Bin properties changed"}));
    EXPECT_EQ(pane->loginNetBin(n, 2), 1); // no dialog
    // The cancelled and the accepted dialog make two runs. The call before this line added none.
    EXPECT_EQ(runs, 2);
    // A network bin inside a linked bin is part of that bin's file, not of the project: its
    // changed settings make no undo point.
    auto* locked = new XoCBItem(pane->root, ItemBin, CBF_Locked | CBF_Open);
    XoCBItem* inner = pane->addNetBin(locked);
    g_undo.clear();
    pane->modified = false;
    EXPECT_EQ(pane->loginNetBin(inner, 3), 1);
    EXPECT_TRUE(pane->modified);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(QString(inner->host), "10.0.0.2");
    EXPECT_TRUE(g_undo.empty());
    XoBinSetDialogRunner(old);
}

// A network bin opened: only a connected one whose state is 0 or which is not stale becomes fresh
// and takes state 1; the others keep their state and flags.
TEST_F(Bin, AConnectedNetworkBinOpenedBecomesFreshUnlessStaleWithAState)
{
    XoClipBoard* pane = w.pane();
    // Two of the three connected states that change do so for one reason alone: state 0 while
    // stale, and state 2 while not stale. State 2 together with stale is left as it is, and
    // without a connection nothing changes in any row.
    struct Case {
        bool online;
        uint32_t state;
        bool stale;
        uint32_t stateAfter;
        bool staleAfter;
    } cases[] = {{true, 0, true, 1, false},  {true, 2, false, 1, false}, {true, 0, false, 1, false},
                 {true, 2, true, 2, true},   {false, 0, true, 0, true},  {false, 2, false, 2, false},
                 {false, 0, false, 0, false}};
    int k = 0;
    for (const Case& c : cases) {
        XoCBItem* n = pane->addItem(QStringLiteral("N%1").arg(k++), ItemNetBin, 0, nullptr);
        if (c.online) n->flags |= CBF_Online;
        if (c.stale) n->flags |= CBF_Stale;
        // Set after the item is made and before it becomes current, since opening it is the step
        // that may change the state.
        n->netState = c.state;
        pane->setCurrent(n);
        ASSERT_EQ(pane->openContainer, n);
        EXPECT_EQ(n->netState, c.stateAfter) << k;
        EXPECT_EQ(bool(n->flags & CBF_Stale), c.staleAfter) << k;
        EXPECT_EQ(bool(n->flags & CBF_Online), c.online) << k;
        // Back to the root, so that opening the next bin is a change of container again.
        pane->setCurrent(pane->root);
    }
}

// The 16-pixel picture probes a media record that has no input format bound; a record with a
// format and stream bits is taken as it stands.
TEST(BinPictures, SmallMediaPictureProbesARecordWithoutAFormat)
{
    TwPlugIFormat fmt("Probe test 16", "BinProbe16", 1, nullptr);
    // The extension is used by no other format in these tests, so the probe that answers for
    // "/m.bpsixteen" is the one counted here.
    fmt.setFileExts("bpsixteen");
    fmt.Probe = reinterpret_cast<void*>(&probeTwoStreams);
    struct Case {
        bool bound;
        unsigned flags;
        int probes;
        XoBinImage expect;
    } cases[] = {
        {false, 1, 1, XoImgVAFile},
        {false, 0, 1, XoImgVAFile},
        {true, 1, 0, XoImgVideoFile},
    };
    for (const Case& c : cases) {
        t_TwMedia* m = media("/m.bpsixteen", {1});
        m->flags = c.flags;
        if (c.bound) TwMediaSetFormat(m, &fmt);
        ASSERT_EQ(TwMediaFormat(m) != nullptr, c.bound);
        g_probes = 0;
        EXPECT_EQ(TwMediaIcon16Image(m), XoBinBuiltin(c.expect)) << c.bound << " " << c.flags;
        EXPECT_EQ(g_probes, c.probes) << c.bound << " " << c.flags;
        // Freed inside the loop, while the format the record may be bound to still exists.
        TwMediaDelete(m);
    }
}

// The window's Edit hooks give the project tab's own answer, no as well as yes, and no for any
// other tab.
TEST_F(Bin, TheWindowsEditHooksGiveTheProjectTabsOwnAnswer)
{
    XoClipBoard* pane = w.pane();
    XoCBItem* f = pane->addItem("F", ItemFolder, 0, nullptr);
    new XoCBLeaf(f, ItemMedia, 0, media("/a.avi"));
    w.window->tabs->setCurrentWidget(pane);
    ASSERT_EQ(w.window->tabs->currentWidget(), pane);
    // A timeline cannot be pasted into a bin, so the paste rule says no with a filled buffer as
    // well.
    XoCopyBufferSet(new XoDNDObject(nullptr, static_cast<VmTimeline*>(nullptr), nullptr));
    focus(nullptr);
    pane->setCurrent(pane->root);
    // The pane's own answers are settled first. The window's hooks are then compared with a known
    // no, and further down with a known yes, so a hook that gives a fixed answer fails in one
    // half.
    ASSERT_FALSE(pane->copyAllowed());
    ASSERT_FALSE(pane->deleteAllowed());
    ASSERT_FALSE(pane->pasteAllowed());
    EXPECT_FALSE(w.window->copyAllowed());
    EXPECT_FALSE(w.window->deleteAllowed());
    EXPECT_FALSE(w.window->pasteAllowed());

    pane->setCurrent(f);
    focus(pane->pile);
    pane->pile->setCurrentRow(0);
    // Puts the media leaf into the buffer in place of the timeline, which is what turns the paste
    // rule to yes.
    pane->copySelected();
    ASSERT_TRUE(pane->copyAllowed());
    ASSERT_TRUE(pane->deleteAllowed());
    ASSERT_TRUE(pane->pasteAllowed());
    EXPECT_TRUE(w.window->copyAllowed());
    EXPECT_TRUE(w.window->deleteAllowed());
    EXPECT_TRUE(w.window->pasteAllowed());

    // The pane, its current entry and the buffer are left as they were when all three answers were
    // yes; the tab on show is the one thing that changes.
    for (QWidget* other : {static_cast<QWidget*>(w.window->searchTab), static_cast<QWidget*>(w.window->effectsTab)}) {
        if (!other) continue;
        w.window->tabs->setCurrentWidget(other);
        EXPECT_FALSE(w.window->copyAllowed());
        EXPECT_FALSE(w.window->deleteAllowed());
        EXPECT_FALSE(w.window->pasteAllowed());
    }
}
