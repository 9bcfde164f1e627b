// Bin files judged by a record walker written from the record tables (binwalk.py): the exact
// empty bin, string sizes, leaf order, the user's bin left out, used effects, linked bins and
// their files; fixtures of bad icons, mutual links, short strings, unknown records and deep
// nesting; the user's bin at first start and linking a bin file.
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bintest.h"
#include "twclip.h"
#include "twncbtabs.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xorecord.h"
#include "xoshellsvc.h"

using namespace bintest;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0xCF20 becomes 20 CF, as in the expected bytes of the empty bin below.
void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Low byte first as well: a size of 12 becomes 0C 00 00 00.
void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// One record: a 2-byte type, a 4-byte size and the body. The size counts its own 6-byte header, so
// an empty body gives 6. sizeDelta changes the size that is written but not the bytes that follow:
// an empty body with -5 claims a record of 1 byte.
Bytes rec(uint16_t type, const Bytes& body, int sizeDelta = 0)
{
    Bytes b;
    put16(b, type);
    put32(b, uint32_t(int(body.size()) + 6 + sizeDelta));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// A string record: the UTF-16 units and a closing zero unit. "kw" takes 6 + 4 + 2 = 12 bytes and
// an empty string 8, so a string record of 6 bytes lacks even its terminator.
Bytes wstr(const QString& s)
{
    Bytes body;
    for (QChar c : s) put16(body, c.unicode());
    put16(body, 0);
    return rec(0xEF09, body);
}
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The three bytes that open an item's body: the type, then the flags. Cutting the body inside them
// makes the "without its flags" cases.
Bytes head(uint8_t type, uint16_t flags)
{
    Bytes b{type};
    put16(b, flags);
    return b;
}
// The order of the parts is fixed: head, name, path, a third string left empty here, then the
// nested records in rest. Type 0 is used for linked bins and type 1 for folders.
Bytes container(uint8_t type, uint16_t flags, const QString& name, const QString& path, const Bytes& rest = {})
{
    return rec(0xCF22, cat({head(type, flags), wstr(name), wstr(path), wstr(""), rest}));
}
// An icon record: width, height and depth, then pixelBytes filler bytes. The pixel count is passed
// in rather than worked out from the dimensions, so a case can make the two disagree.
Bytes icon(uint32_t w, uint32_t h, uint32_t d, size_t pixelBytes, int sizeDelta = 0)
{
    Bytes body;
    put32(body, w);
    put32(body, h);
    put32(body, d);
    body.resize(body.size() + pixelBytes, 0x7F);
    return rec(0xCB0A, body, sizeDelta);
}
// The media bytes come from TwMediaSave itself, by way of a temporary file, so the fixtures need
// not know how a media record is laid out.
Bytes mediaRecord(const char* fname)
{
    t_TwMedia* m = media(fname, {1, 2});
    QTemporaryDir dir;
    const QString path = dir.path() + "/m";
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    TwMediaSave(f, m);
    // Closed before the bytes are read back, or part of them could still sit in the stream's
    // buffer.
    std::fclose(f);
    TwMediaDelete(m);
    return bytesOf(path);
}
// A leaf of type 3 with the keywords "kw". The tail goes after the media record, which is where
// the icon tests put their icon.
Bytes mediaLeaf(const QString& name, const Bytes& tail = {})
{
    return rec(0xCF22, cat({head(3, 0), wstr(name), wstr(""), wstr("kw"), mediaRecord("/m.avi"), tail}));
}
// A whole file: one outer 0xCF20 record that holds an empty 0xCF01 record and then the items. With
// no items this is the 12-byte empty bin.
Bytes bin(std::initializer_list<Bytes> items)
{
    Bytes body = rec(0xCF01, {});
    for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
    return rec(0xCF20, body);
}

// The undo hook is a plain function with no object to write to, so the names go into a global.
// SetUp clears it, and tests clear it again before a step they count.
std::vector<QString> g_undo;
void holdUndo(TwProject*, const QString& name) { g_undo.push_back(name); }

// Gives each test its own folder, the recorded questions, the status messages and the undo names.
// The sinks and hooks are process-wide, so TearDown has to undo what SetUp and the test installed.
struct Files : ::testing::Test {
    void SetUp() override
    {
        g_undo.clear();
        TwUndoHooks hooks;
        hooks.hold = &holdUndo;
        TwSetUndoHooks(&hooks);
        XoSetStatusSink([this](const QString& s) { status.push_back(s); });
    }
    void TearDown() override
    {
        // The sink captures this fixture and must be gone before the fixture is destroyed.
        XoSetStatusSink(nullptr);
        TwSetUndoHooks(nullptr);
        // The chooser a test installs captures that test's local variables, which no longer exist
        // once its body has returned.
        XoBinSetFileChooser(nullptr);
    }
    QString path(const QString& name) { return dir.path() + "/" + name; }
    QTemporaryDir dir;
    Prompts prompts;
    std::vector<QString> status;
};

// The key can name another array; a missing one gives an empty array, so a size check fails
// instead of the access.
QJsonArray items(const QJsonObject& o, const char* key = "items") { return o[key].toArray(); }

} // namespace

TEST_F(Files, EmptyBinIsTwelveBytes)
{
    for (bool userBin : {false, true}) {
        World w(userBin);
        ASSERT_TRUE(saveTo(w.pane(), path("empty.twcb")));
        // Two record headers and nothing else: 0xCF20 with size 12, which covers the whole file,
        // and inside it 0xCF01 with size 6, which is just its own header.
        const Bytes expect{0x20, 0xCF, 0x0C, 0x00, 0x00, 0x00, 0x01, 0xCF, 0x06, 0x00, 0x00, 0x00};
        EXPECT_EQ(bytesOf(path("empty.twcb")), expect) << userBin; // the user's bin is left out
        // Without a file, save_file writes nothing and returns the number of bytes it would write.
        // With a file it returns success or failure instead.
        EXPECT_EQ(w.pane()->save_file(nullptr, nullptr), 12);
    }
}

TEST_F(Files, WalkerReadsWhatThePaneWrote)
{
    World w;
    XoClipBoard* p = w.pane();
    TwEffect* e1 = addEffect("Filters/One", "file.one");
    TwEffect* e2 = addEffect("Filters/Two", "file.two");
    // No leaf uses this effect, so its signature must not turn up among the used effects below.
    TwEffect* unused = addEffect("Filters/Three", "file.three");
    XoCBItem* f = p->addItem("Folder é", ItemFolder, 0, nullptr);
    f->comment = XoString("note");
    XoCBLeaf* m = new XoCBLeaf(f, ItemMedia, 0, media("/v/clip one.avi"));
    m->setName("clip one");
    m->keywords = XoString("a b");
    // An odd height and unequal sides, so that swapped dimensions or a lost row would show in the
    // comparison after reading back.
    QImage pic(64, 51, QImage::Format_RGB32);
    pic.fill(qRgb(1, 2, 3));
    m->setIcon(QPixmap::fromImage(pic));
    XoCBLeaf* second = new XoCBLeaf(f, ItemMedia, 0, media("/v/two.avi"));
    second->setName("second"); // no final icon: no icon record
    XoCBLeaf* dl = new XoCBLeaf(f, ItemDownload, 0, nullptr);
    dl->setName("dl");
    dl->received = 5;
    // One more than 32 bits can hold; a total cut to 32 bits would come back as 0.
    dl->total = 0x100000000LL;
    dl->downloadPath = "/in/dl.avi";
    XoCBLeaf* fx = new XoCBLeaf(p->root, ItemEffect, 0, nullptr);
    fx->effect = e1;
    fx->setName("fx");
    // e2 is used by two clips, and e1 by a clip and by the effect leaf, so the list of used
    // effects must drop duplicates to pass.
    for (TwEffect* e : {e1, e2, e2}) {
        XoCBLeaf* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
        c->clip = new TwClip(e);
        c->setName("clip");
    }
    XoCBItem* net = p->addItem("Net", ItemNetBin, 0, nullptr);
    net->login = XoString("ann");
    net->password = XoString("secret");
    net->port = 4242;
    XoCBItem* remote = p->addItem("Net/Remote", ItemRemoteFolder, 0, nullptr);
    remote->netState = 77;

    const QString file = path("all.twcb");
    ASSERT_TRUE(saveTo(p, file));
    // The size worked out without a file must equal the bytes written, since the record headers
    // and the walker's "size" both rest on it.
    const int size = p->save_file(nullptr, nullptr);
    EXPECT_EQ(QFileInfo(file).size(), size);
    QString err;
    const QJsonObject o = walk(file, &err);
    ASSERT_FALSE(o.isEmpty()) << err.toStdString();
    EXPECT_EQ(o["size"].toInt(), size);
    // Used effects once each, in registry order (the newest registered first).
    QStringList used;
    for (const auto& v : o["used_effects"].toArray()) used << v.toString();
    // The expected order is taken from the registry list itself, filtered to the two effects in
    // use, so other registered effects do not disturb the test.
    QStringList registry;
    for (TwEffect* e = TwEffect::llist; e; e = e->next)
        if (e == e1 || e == e2) registry << e->sign;
    EXPECT_EQ(used, registry);
    (void)unused;
    // Top level: no Favorites; the folder, the network bin, then the effect leaf.
    const QJsonArray top = items(o);
    // The window was made with a user's bin, so a fourth entry here would mean that it had been
    // written into the project's file.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]["name"].toString(), "Folder é");
    EXPECT_EQ(top[0]["comment"].toString(), "note");
    EXPECT_EQ(top[1]["name"].toString(), "Net");
    EXPECT_EQ(top[1]["password"].toString(), ""); // never written
    EXPECT_EQ(top[1]["login"].toString(), "ann");
    EXPECT_EQ(top[1]["port"].toInt(), 4242);
    EXPECT_EQ(top[1]["children"][0]["netState"].toInt(), 77);
    EXPECT_EQ(top[2]["sign"].toString(), "file.one");
    const QJsonArray leaves = top[0]["children"].toArray();
    QStringList names;
    for (const auto& l : leaves) names << l.toObject()["name"].toString();
    // A new leaf goes to the front of its container's list, and the writer follows that list: the
    // clips made last come first and "clip one", made first, comes last.
    EXPECT_EQ(names, QStringList({"clip", "clip", "clip", "dl", "second", "clip one"}));
    const QJsonObject one = leaves[5].toObject();
    EXPECT_EQ(one["media"]["fname"].toString(), "/v/clip one.avi");
    EXPECT_EQ(one["keywords"].toString(), "a b");
    EXPECT_EQ(one["sign"].toString(), "");
    ASSERT_EQ(one["icons"].toArray().size(), 1);
    EXPECT_EQ(one["icons"][0]["width"].toInt(), 64);
    EXPECT_EQ(one["icons"][0]["height"].toInt(), 51);
    EXPECT_EQ(one["icons"][0]["depth"].toInt(), 32);
    EXPECT_TRUE(one["icons"][0]["consistent"].toBool());
    // leaves[4] is "second", which was given no icon.
    EXPECT_EQ(leaves[4]["icons"].toArray().size(), 0);
    EXPECT_EQ(leaves[3]["received"].toInt(), 5);
    // Read as a double because toInt cannot return a value beyond the int range.
    EXPECT_EQ(leaves[3]["total"].toDouble(), double(0x100000000LL));
    EXPECT_EQ(leaves[3]["downloadPath"].toString(), "/in/dl.avi");
    EXPECT_EQ(leaves[3]["icons"].toArray().size(), 1); // written, and skipped on reading

    // Read back: the leaf order is reversed, the icon pixels and counts come back.
    World back(false);
    // Loaded into a window without a user's bin, so whatever is found below the root came from the
    // file.
    EXPECT_EQ(loadFrom(back.pane(), file, back.pane()->root), 1);
    XoCBItem* f2 = back.pane()->searchForName(nullptr, "Folder é");
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(leafNames(f2), QStringList({"clip one", "second", "dl", "clip", "clip", "clip"}));
    XoCBLeaf* m2 = f2->firstLeaf;
    EXPECT_EQ(m2->iconDone, 1);
    EXPECT_EQ(m2->icon.toImage().convertToFormat(QImage::Format_RGB32), pic);
    EXPECT_EQ(m2->icon16Done, 1);
    // The leaf after "clip one" is "second": with no icon record in the file its icon stays marked
    // as not done.
    EXPECT_EQ(m2->next->iconDone, 0);
    XoCBLeaf* dl2 = m2->next->next;
    EXPECT_EQ(dl2->total, 0x100000000LL);
    EXPECT_EQ(dl2->downloadPath, "/in/dl.avi");
    // The clips were written newest first (e2, e2, e1) and come back in creation order.
    EXPECT_EQ(dl2->next->clip->effect, e1);
    EXPECT_EQ(dl2->next->next->clip->effect, e2);
    XoCBItem* net2 = back.pane()->searchForName(nullptr, "Net");
    EXPECT_EQ(net2->port, 4242);
    EXPECT_TRUE(net2->password.isEmpty());
    EXPECT_EQ(net2->child(0)->netState, 77u);
    EXPECT_EQ(back.pane()->root->firstLeaf->effect, e1);
    // Both windows go before the effects, because their clips and effect leaves still point at
    // them.
    back.window.reset();
    w.window.reset();
    delete e1;
    delete e2;
    delete unused;
}

// A network bin's host and login come back as they were written, empty or one letter long.
TEST_F(Files, NetworkBinTextsEmptyOrShort)
{
    const struct {
        const char *host, *login;
    } rows[] = {{"", ""}, {"h", "l"}, {"", "ann"}, {"h", ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "host '" << r.host << "', login '" << r.login << "'");
        World w(false);
        XoCBItem* net = w.pane()->addItem("Net", ItemNetBin, 0, nullptr);
        net->host = XoString(r.host);
        net->login = XoString(r.login);
        // A text read with the wrong length could shift whatever is stored after it, so a plain
        // number is checked along with the two texts.
        net->port = 7;
        ASSERT_TRUE(saveTo(w.pane(), path("net.twcb")));
        World back(false);
        EXPECT_EQ(loadFrom(back.pane(), path("net.twcb"), back.pane()->root), 1);
        XoCBItem* net2 = back.pane()->searchForName(nullptr, "Net");
        ASSERT_NE(net2, nullptr);
        EXPECT_EQ(QString(net2->host), QString::fromLatin1(r.host));
        EXPECT_EQ(QString(net2->login), QString::fromLatin1(r.login));
        EXPECT_EQ(net2->port, 7);
    }
}

TEST_F(Files, FixturesOfTheReader)
{
    World w(false);
    XoClipBoard* p = w.pane();
    // The results are those of load_file: 1 for a complete read, 0 for one that broke off inside
    // the bin, and -1 for a wrong outer record or a top-level record smaller than its own header.
    // The test uses cases[4] again further down, so a new case belongs after that one.
    struct Case {
        const char* what;
        Bytes file;
        int result;
    } cases[] = {
        {"not a bin", rec(0xCF21, {}), -1},
        {"top-level record below 6", bin({rec(0xCF22, {}, -5)}), -1},
        {"truncated",
         [] {
             // The last three bytes are cut off, while the sizes in the enclosing records still
             // count them.
             Bytes b = bin({container(1, 0, "T", "")});
             b.resize(b.size() - 3);
             return b;
         }(),
         0},
        {"6-byte string", bin({rec(0xCF22, cat({head(1, 0), rec(0xEF09, {}), wstr(""), wstr("")}))}), 0},
        {"unknown records skipped",
         bin({rec(0xCF21, {1, 2, 3}), container(1, 0, "U", "", rec(0xBEEF, {9})),
              rec(0xCF22,
                  cat({head(10, 0), wstr("D"), wstr(""), wstr(""), Bytes(16, 0), wstr("/p"), icon(2, 2, 32, 16)}))}),
         1},
        {"clip leaf whose clip does not read",
         bin({rec(0xCF22, cat({head(4, 0), wstr("c"), wstr(""), wstr(""), rec(0xCF07, Bytes(8, 0))}))}), 0},
        {"item record of its header alone", bin({rec(0xCF22, {})}), 0},
        {"item record without its flags", bin({rec(0xCF22, Bytes{1})}), 0},
        {"item record with one byte of its flags", bin({rec(0xCF22, Bytes{1, 0})}), 0},
    };
    // Every case gets its own window, so items left by a read that broke off cannot affect the
    // next case.
    for (const Case& c : cases) {
        World fresh(false);
        ASSERT_TRUE(writeBytes(path("case.twcb"), c.file));
        EXPECT_EQ(loadFrom(fresh.pane(), path("case.twcb"), fresh.pane()->root), c.result) << c.what;
    }
    // What the skipping case made.
    ASSERT_TRUE(writeBytes(path("skip.twcb"), cases[4].file));
    ASSERT_EQ(loadFrom(p, path("skip.twcb"), p->root), 1);
    // Just "U" is a container: the 0xCF21 record before it and the 0xBEEF record inside it were
    // stepped over by their sizes and made no items.
    EXPECT_EQ(childNames(p->root), QStringList({"U"}));
    ASSERT_NE(p->root->firstLeaf, nullptr);
    EXPECT_EQ(p->root->firstLeaf->type, ItemDownload);
    // The path sits behind 16 bytes of counts and before an icon record. Reading "/p" shows that
    // the counts were passed correctly, and the result 1 that the icon did no harm.
    EXPECT_EQ(p->root->firstLeaf->downloadPath, "/p");
}

TEST_F(Files, IconRecordsAreReadOnlyWhenTheyAgreeWithTheirSize)
{
    // The pixel bytes must equal width * height * depth / 8, with no padding of rows: 3 x 2 at 32
    // bits needs 24 bytes and at 24 bits 18. So 20 and 28 bytes at 32 bits are refused. 1025 x 1
    // is refused although its 4100 bytes agree, and so is 16 bits with its matching 12. 60000 x
    // 60000 at 32 bits would need 14,400,000,000 bytes, more than 32 bits can count.
    struct Case {
        const char* what;
        Bytes icon;
        int done;
        QSize size;
    } cases[] = {
        {"32 bits", icon(3, 2, 32, 24), 1, QSize(3, 2)},
        {"24 bits", icon(3, 2, 24, 18), 1, QSize(3, 2)},
        {"zero width", icon(0, 2, 32, 0), 1, QSize(0, 0)},
        {"zero depth", icon(3, 2, 0, 0), 1, QSize(0, 0)},
        {"size disagrees", icon(3, 2, 32, 20), 0, QSize()},
        {"more bytes than pixels", icon(3, 2, 32, 28), 0, QSize()},
        {"1024 wide", icon(1024, 1, 32, 4096), 1, QSize(1024, 1)},
        {"1024 high", icon(1, 1024, 24, 3072), 1, QSize(1, 1024)},
        {"16 bits", icon(3, 2, 16, 12), 0, QSize()},
        {"wider than 1024", icon(1025, 1, 32, 4100), 0, QSize()},
        {"count beyond its record", icon(60000, 60000, 32, 24), 0, QSize()},
    };
    for (const Case& c : cases) {
        World w(false);
        ASSERT_TRUE(writeBytes(path("icon.twcb"), bin({mediaLeaf("m", c.icon)})));
        // The result is 1 in every case: a refused icon costs the leaf its picture, not the leaf
        // or the rest of the file.
        EXPECT_EQ(loadFrom(w.pane(), path("icon.twcb"), w.pane()->root), 1) << c.what;
        XoCBLeaf* l = w.pane()->root->firstLeaf;
        ASSERT_NE(l, nullptr) << c.what;
        // An icon with a zero dimension or depth counts as done, with an empty picture; a refused
        // one stays not done.
        EXPECT_EQ(l->iconDone, c.done) << c.what;
        if (c.done) EXPECT_EQ(l->icon.size(), c.size) << c.what;
    }
}

TEST_F(Files, LinkedBinsKeepTheirContentInTheirOwnFiles)
{
    World w(false);
    XoClipBoard* p = w.pane();
    // CBF_Open makes the save treat the children as the linked file's content: they go to the file
    // in path, and the outer file gets the link's own fields.
    XoCBItem* link = new XoCBItem(p->root, ItemBin, CBF_Locked | CBF_Open);
    link->setText(0, "Linked");
    link->path = XoString(path("linked.twcb"));
    XoCBItem* inside = new XoCBItem(link, ItemFolder, 0);
    inside->setText(0, "Inside");
    new XoCBLeaf(inside, ItemMedia, 0, media("/in.avi"));
    const QString outer = path("outer.twcb");
    // This one save writes two files, outer.twcb and linked.twcb; both are walked below.
    ASSERT_TRUE(saveTo(p, outer));
    QJsonObject o = walk(outer);
    ASSERT_EQ(items(o).size(), 1);
    EXPECT_EQ(items(o)[0].toObject()["children"].toArray().size(), 0); // fields only
    EXPECT_EQ(items(o)[0].toObject()["flags"].toInt(), CBF_Locked | CBF_Open);
    QJsonObject l = walk(path("linked.twcb"));
    ASSERT_EQ(items(l).size(), 1);
    EXPECT_EQ(items(l)[0].toObject()["name"].toString(), "Inside");
    EXPECT_EQ(items(l)[0].toObject()["children"].toArray().size(), 1);
    // Reading the outer file opens the linked one again.
    World back(false);
    ASSERT_EQ(loadFrom(back.pane(), outer, back.pane()->root), 1);
    XoCBItem* again = back.pane()->searchForName(nullptr, "Linked");
    ASSERT_NE(again, nullptr);
    // The open flag was stored in the outer record, and reading it is what makes the reader go on
    // to the linked file.
    EXPECT_TRUE(again->flags & CBF_Open);
    EXPECT_EQ(key(again->pixmap(0)), key(XoBinPics().image_clipboard));
    EXPECT_EQ(childNames(again), QStringList({"Inside"}));
    // Closing writes and drops the content; no temporary file is left beside it.
    back.pane()->closeItem(again, true);
    EXPECT_FALSE(again->flags & CBF_Open);
    EXPECT_EQ(again->childCount(), 0);
    EXPECT_EQ(key(again->pixmap(0)), key(XoBinPics().image_closedclipboard));
    // The listing must hold exactly these two names, so a temporary file left over from a save
    // would fail here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"linked.twcb", "outer.twcb"}));
    EXPECT_EQ(items(walk(path("linked.twcb")))[0].toObject()["name"].toString(), "Inside");
    // A linked bin whose file cannot be read stays closed; one whose file cannot be opened keeps
    // its flags.
    ASSERT_TRUE(writeBytes(path("bad.twcb"), {1, 2, 3}));
    // A pipe or a device is no bin file: it is not opened, so the read never waits on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.twcb")).constData(), 0600), 0);
    // Four links marked open: a file with unreadable content, a missing file, a pipe and a device.
    // The outer read must still return 1, so a bad link does not spoil the bin that holds it.
    ASSERT_TRUE(writeBytes(
        path("refs.twcb"),
        bin({container(0, CBF_Open, "Bad", path("bad.twcb")), container(0, CBF_Open, "Gone", path("gone.twcb")),
             container(0, CBF_Open, "Pipe", path("pipe.twcb")), container(0, CBF_Open, "Zero", "/dev/zero")})));
    World third(false);
    ASSERT_EQ(loadFrom(third.pane(), path("refs.twcb"), third.pane()->root), 1);
    EXPECT_FALSE(third.pane()->searchForName(nullptr, "Bad")->flags & CBF_Open);
    EXPECT_TRUE(third.pane()->searchForName(nullptr, "Gone")->flags & CBF_Open);
    EXPECT_TRUE(third.pane()->searchForName(nullptr, "Pipe")->flags & CBF_Open);
    EXPECT_TRUE(third.pane()->searchForName(nullptr, "Zero")->flags & CBF_Open);
    EXPECT_EQ(third.pane()->searchForName(nullptr, "Zero")->childCount(), 0);
    // The failed read left the bytes of the bad file alone; an empty bin written over it would
    // lose what the user had there.
    EXPECT_EQ(bytesOf(path("bad.twcb")), Bytes({1, 2, 3}));
}

TEST_F(Files, BinsThatHoldEachOtherOpenAreNotEnteredAgain)
{
    const QString a = path("a.twcb"), b = path("b.twcb");
    ASSERT_TRUE(writeBytes(a, bin({container(0, CBF_Open | CBF_Locked, "B", b)})));
    ASSERT_TRUE(writeBytes(b, bin({container(0, CBF_Open | CBF_Locked, "A", a)})));
    World w(false);
    // The outermost bin is not marked open: loadBinFile is called directly and reads the file
    // whatever the flag says.
    XoCBItem* top = new XoCBItem(w.pane()->root, ItemBin, CBF_Locked);
    top->path = XoString(a);
    // The trace is: a is read into top and makes "B"; b is read into "B" and makes "A"; the link
    // back to a is refused there. The refusal is a status message and a closed bin, not a failure,
    // so the result is still 1.
    EXPECT_EQ(w.pane()->loadBinFile(a, top), 1);
    XoCBItem* inB = top->child(0);
    ASSERT_NE(inB, nullptr);
    EXPECT_TRUE(inB->flags & CBF_Open);
    XoCBItem* inA = inB->child(0);
    ASSERT_NE(inA, nullptr);
    EXPECT_FALSE(inA->flags & CBF_Open); // refused: a is being read further out
    EXPECT_EQ(inA->childCount(), 0);
    ASSERT_FALSE(status.empty());
    EXPECT_TRUE(status.back().contains("Loop links are not allowed.")) << status.back().toStdString();
}

// Every container below item, and how many of them are open.
void countBelow(XoCBItem* item, int* all, int* open)
{
    // The counts are added to what the caller passes in, so both must start at zero. The item
    // itself is not counted.
    for (int i = 0; i < item->childCount(); ++i) {
        XoCBItem* c = item->child(i);
        ++*all;
        if (c->flags & CBF_Open) ++*open;
        countBelow(c, all, open);
    }
}

// A chain of bin files, each holding two open links to the next: reached along 2^11 paths, each
// file is read once in a load, whether the load opens a bin or reads a project's bin part. The
// second link to a file already read stays closed.
TEST_F(Files, AFileReachedAlongManyPathsIsReadOnce)
{
    // Twelve files make eleven levels of links, which is enough to tell one read per file from one
    // read per path by the counts below.
    constexpr int kFiles = 12;
    auto name = [&](int k) { return path(QString("chain%1.twcb").arg(k)); };
    for (int k = 0; k < kFiles; ++k) {
        // Each file but the last links the next one twice; the last holds a media leaf, so the
        // chain ends.
        const Bytes links = k + 1 < kFiles ? cat({container(0, CBF_Open | CBF_Locked, "first", name(k + 1)),
                                                  container(0, CBF_Open | CBF_Locked, "second", name(k + 1))})
                                           : mediaLeaf("end");
        ASSERT_TRUE(writeBytes(name(k), bin({links})));
    }
    {
        World w(false);
        XoCBItem* top = new XoCBItem(w.pane()->root, ItemBin, CBF_Locked);
        top->path = XoString(name(0));
        ASSERT_EQ(w.pane()->loadBinFile(name(0), top), 1);
        int all = 0, open = 0;
        countBelow(top, &all, &open);
        // Eleven files hold two links each and are read once: 2 * 11 = 22 containers, and of each
        // pair one is open, which makes 11. Following every path would make 2 + 4 + ... + 2048 =
        // 4094 containers.
        EXPECT_EQ(all, 2 * (kFiles - 1));
        EXPECT_EQ(open, kFiles - 1);
        ASSERT_FALSE(status.empty());
        EXPECT_TRUE(status.back().contains("open in this bin already")) << status.back().toStdString();
        while (top->childCount()) delete top->child(0); // dropped, not written back
    }
    // A project's bin part that links the chain twice, once by another name of the first file.
    const QString alias = path("alias.twcb");
    // The alias is another path to the same file, so comparing path texts would not be enough to
    // see that it has been read already.
    ASSERT_EQ(::symlink(QFile::encodeName(name(0)).constData(), QFile::encodeName(alias).constData()), 0);
    ASSERT_TRUE(writeBytes(path("project-part"), bin({container(0, CBF_Open | CBF_Locked, "a", name(0)),
                                                      container(1, 0, "folder", "",
                                                                container(0, CBF_Open | CBF_Locked, "b", alias))})));
    World w(false);
    FILE* f = std::fopen(QFile::encodeName(path("project-part")).constData(), "rb");
    ASSERT_NE(f, nullptr);
    // This load goes through the window, as a project's does, and must keep to one read per file
    // across the whole part, not just within one linked bin.
    EXPECT_EQ(w.window->load(f), 1);
    std::fclose(f);
    int all = 0, open = 0;
    countBelow(w.pane()->root, &all, &open);
    // "a", "folder" and "b" make 3, and the chain below "a" adds 22, so 25 in all. Open are "a"
    // and one link in each of the eleven files, 12 in all; "b" stays closed because its file was
    // read through "a".
    EXPECT_EQ(all, 3 + 2 * (kFiles - 1));
    EXPECT_EQ(open, 1 + (kFiles - 1));
    XoCBItem* b = w.pane()->searchForName(w.pane()->searchForName(nullptr, "folder"), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->flags & CBF_Open);
    // A later load reads them again.
    XoCBItem* again = new XoCBItem(w.pane()->root, ItemBin, CBF_Locked);
    again->path = XoString(alias);
    // The refusal lasts for one load: the alias was turned down above as "b" and is read here.
    EXPECT_EQ(w.pane()->loadBinFile(alias, again), 1);
    EXPECT_EQ(again->childCount(), 2);
    while (w.pane()->root->childCount()) delete w.pane()->root->child(0);
}

// A batch render writes no bin file: open linked bins are dropped, not written, the user's bin is
// not made, the keyword buttons are not saved.
TEST_F(Files, BatchRenderWritesNoBinFile)
{
    const QString linked = path("linked.twcb");
    ASSERT_TRUE(writeBytes(linked, bin({mediaLeaf("kept")})));
    const Bytes before = bytesOf(linked);
    // The run with batch false is the control: it shows that the same steps do write all three
    // files when no batch render is on.
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch);
        QTemporaryDir home;
        // Set before the window is made, since making the window is what creates the user's bin.
        TwClipBoardWindow::batch = batch;
        {
            // The window lives in its own block because its destructor does the writing. The flag
            // must keep its value until that block has ended.
            TwClipBoardWindow win(nullptr, true, home.path());
            XoCBItem* link = new XoCBItem(win.projectTab->root, ItemBin, CBF_Locked);
            link->path = XoString(linked);
            ASSERT_EQ(win.projectTab->loadBinFile(linked, link), 1);
            link->flags |= CBF_Open;
            // The added leaf makes the bin differ from its file; without it a rewrite could leave
            // the same bytes and go unseen.
            new XoCBLeaf(link, ItemMedia, CBF_Locked, media("/added.avi"));
        }
        // The flag is static and shared by every window, so it is put back for the tests that
        // follow.
        TwClipBoardWindow::batch = false;
        EXPECT_EQ(QFileInfo::exists(home.path() + "/vmedit.twcb"), !batch);
        EXPECT_EQ(QFileInfo::exists(home.path() + "/vmedit.twkw"), !batch);
        EXPECT_EQ(bytesOf(linked) == before, batch);
    }
}

// Closing the window writes every open linked bin wherever it stands: inside the project's tree, deep
// in a folder, or at the top of the tree beside the root (as a project's bin record can put it). A
// linked bin that is not open is left alone.
TEST_F(Files, ClosingTheWindowWritesOpenBinsAtEveryDepth)
{
    struct Case {
        // The closed cases are loaded and changed just like the open ones, so the flag alone
        // decides whether the file is written.
        const char* name;
        int where; // 0 under the root, 1 in a folder under the root, 2 at the top of the tree
        bool open;
    };
    const Case cases[] = {
        {"under the root", 0, true}, {"in a folder", 1, true},       {"at the top", 2, true},
        {"closed, at the top", 2, false}, {"closed, under the root", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString linked = path("linked.twcb");
        ASSERT_TRUE(writeBytes(linked, bin({mediaLeaf("kept")})));
        const Bytes before = bytesOf(linked);
        QTemporaryDir home;
        {
            TwClipBoardWindow win(nullptr, true, home.path());
            XoClipBoard* p = win.projectTab;
            XoCBItem* link = nullptr;
            if (c.where == 0) link = new XoCBItem(p->root, ItemBin, CBF_Locked);
            if (c.where == 1) link = new XoCBItem(new XoCBItem(p->root, ItemFolder, 0), ItemBin, CBF_Locked);
            // With the tree as its parent the bin stands beside the root, where a walk that starts
            // at the root does not reach it.
            if (c.where == 2) link = new XoCBItem(p->tree, ItemBin, CBF_Locked);
            link->path = XoString(linked);
            ASSERT_EQ(p->loadBinFile(linked, link), 1);
            new XoCBLeaf(link, ItemMedia, CBF_Locked, media("/added.avi"));
            // The flag is set or cleared by hand after the load, so the test does not depend on
            // what loadBinFile leaves in it.
            if (c.open)
                link->flags |= CBF_Open;
            else
                link->flags &= uint16_t(~CBF_Open);
        }
        const Bytes after = bytesOf(linked);
        EXPECT_EQ(after == before, !c.open);
        if (c.open) {
            // The bin as it stood: the file's leaf and the added one.
            World w(false);
            XoCBItem* again = new XoCBItem(w.pane()->root, ItemBin, CBF_Locked);
            again->path = XoString(linked);
            ASSERT_EQ(w.pane()->loadBinFile(linked, again), 1);
            int leaves = 0;
            for (XoCBLeaf* l = again->firstLeaf; l; l = l->next) ++leaves;
            // "kept" from the file and the leaf added afterwards: the rewrite must hold both, not
            // just the new one.
            EXPECT_EQ(leaves, 2);
        }
    }
}

TEST_F(Files, DeepNestingEndsTheRead)
{
    // 601 containers, one inside the other. The reader gives up with 0 instead of recursing to the
    // end; the 24 levels of the nested seed further down are still read in full.
    Bytes inner = container(1, 0, "leaf", "");
    for (int i = 0; i < 600; ++i) inner = container(1, 0, "n", "", inner);
    ASSERT_TRUE(writeBytes(path("deep.twcb"), bin({inner})));
    World w(false);
    EXPECT_EQ(loadFrom(w.pane(), path("deep.twcb"), w.pane()->root), 0);
}

TEST_F(Files, ProjectPartReturnsTheWritersResult)
{
    World w;
    w.pane()->addItem("F", ItemFolder, 0, nullptr);
    // Created empty first, since it is then opened for reading only: every write to that stream
    // fails, whatever rights the user has.
    FILE* ro = std::fopen(QFile::encodeName(path("ro")).constData(), "w+");
    std::fclose(ro);
    ro = std::fopen(QFile::encodeName(path("ro")).constData(), "rb");
    EXPECT_EQ(w.window->save(ro), 0); // the write failed: the project save fails too
    std::fclose(ro);
    FILE* f = std::fopen(QFile::encodeName(path("prj")).constData(), "w+b");
    EXPECT_EQ(w.window->save(f), 1);
    std::rewind(f);
    // Added after the save, so the load has something to remove: it replaces the project's content
    // rather than adding to it.
    w.pane()->addItem("Other", ItemFolder, 0, nullptr);
    EXPECT_EQ(w.window->load(f), 1);
    std::fclose(f);
    // "Other" is gone and "F" is back. "Favorites" is still there although the file does not hold
    // it, so the load must spare the user's bin.
    EXPECT_EQ(childNames(w.pane()->root), QStringList({"Favorites", "F"}));
    EXPECT_EQ(w.window->save(QFile::encodeName(path("named.twcb")).constData()), 1);
    EXPECT_EQ(items(walk(path("named.twcb"))).size(), 1);
    EXPECT_EQ(w.window->save(QFile::encodeName(path("no/such/dir.twcb")).constData()), 0);
}

TEST_F(Files, UserBinAtFirstStartAndAfter)
{
    QTemporaryDir home;
    {
        // The home folder is empty, so this window has to make the user's bin file itself.
        TwClipBoardWindow win(nullptr, true, home.path());
        XoCBItem* fav = win.projectTab->searchForName(nullptr, "Favorites");
        ASSERT_NE(fav, nullptr);
        EXPECT_EQ(fav->flags, CBF_Locked); // written and closed
        EXPECT_EQ(QString(fav->path), home.path() + "/vmedit.twcb");
        EXPECT_EQ(bytesOf(home.path() + "/vmedit.twcb").size(), 12u);
        // Opened, filled and written again when the window goes.
        ASSERT_EQ(win.projectTab->loadBinFile(fav->path, fav), 1);
        // The open flag is what gets the bin written when the window goes; loading the content
        // alone would not do it.
        fav->flags |= CBF_Open;
        new XoCBLeaf(fav, ItemMedia, 0, media("/fav.avi"));
        // The leaf was made with flags 0 and took CBF_Locked on being put into a locked bin.
        EXPECT_EQ(fav->firstLeaf->flags, CBF_Locked);
    }
    // Walked after the window's block has ended, because its destructor writes the file.
    EXPECT_EQ(items(walk(home.path() + "/vmedit.twcb")).size(), 1);
    {
        TwClipBoardWindow win(nullptr, true, home.path());
        XoCBItem* fav = win.projectTab->searchForName(nullptr, "Favorites");
        EXPECT_FALSE(fav->flags & CBF_Open); // read when opened
        EXPECT_EQ(fav->firstLeaf, nullptr);
    }
}

TEST_F(Files, ClosingReportsWhatWentWrong)
{
    World w(false);
    XoCBItem* b = new XoCBItem(w.pane()->root, ItemBin, CBF_Locked | CBF_Open);
    // The folder of this path does not exist, so the save has to fail with ENOENT.
    b->path = XoString(path("missing/dir/x.twcb"));
    new XoCBItem(b, ItemFolder, 0);
    w.pane()->closeItem(b, false);
    // After a failed save the bin stays open and keeps its children: they exist nowhere else, and
    // dropping them would lose the user's work.
    EXPECT_TRUE(b->flags & CBF_Open);
    EXPECT_EQ(b->childCount(), 1);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(),
              "Bin '" + QString(b->path) + "' save error: " + QString::fromLocal8Bit(std::strerror(ENOENT)));
    // One slash, 400 letters and the suffix: 406 characters, too long for a file name.
    b->path = XoString("/" + QString(400, 'x') + ".twcb");
    w.pane()->closeItem(b, false);
    EXPECT_TRUE(status.back().endsWith("save error: File name too long"));
    EXPECT_TRUE(b->flags & CBF_Open);
    // A pipe under the name is left as it is.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.twcb")).constData(), 0600), 0);
    b->path = XoString(path("pipe.twcb"));
    w.pane()->closeItem(b, false);
    EXPECT_TRUE(status.back().endsWith("save error: " + QString::fromLocal8Bit(std::strerror(EINVAL))))
        << status.back().toStdString();
    EXPECT_TRUE(b->flags & CBF_Open);
    // Still there and still no regular file: the save must not replace a pipe by renaming a new
    // file over it.
    EXPECT_TRUE(QFileInfo(path("pipe.twcb")).exists() && !QFileInfo(path("pipe.twcb")).isFile());
}

TEST_F(Files, LinkingABinFile)
{
    World w;
    XoClipBoard* p = w.pane();
    QString answer;
    QString asked;
    // The chooser returns whatever answer holds at the moment of the call, so each case sets
    // answer before it calls addClipboard. asked keeps the last request.
    XoBinSetFileChooser([&](const XoBinFileAsk& a) {
        asked = a.caption + "|" + a.filter + "|" + a.objectName + (a.save ? "|save" : "|open");
        return answer;
    });
    // The suffix is added when the file's own name lacks it: "my.bins/clips" becomes
    // "my.bins/clips.twcb", as the dot in the folder's name does not count. The item is named
    // after the file without folder and suffix, so "set.twcb" gives "set".
    struct Case {
        QString answer;
        QString path; // empty: refused
        QString name;
    } cases[] = {
        {"", "", ""},
        {path("clips"), path("clips.twcb"), "clips"},
        {path("my.bins/clips"), path("my.bins/clips.twcb"), "clips"},
        {path("set.twcb"), path("set.twcb"), "set"},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        const int before = p->root->childCount();
        g_undo.clear();
        p->addClipboard(nullptr);
        if (c.path.isEmpty()) {
            EXPECT_EQ(p->root->childCount(), before);
            // An empty answer is a cancelled dialog: no item may be made.
            continue;
        }
        XoCBItem* made = p->root->child(p->root->childCount() - 1);
        EXPECT_EQ(QString(made->path), c.path);
        EXPECT_EQ(made->text(0), c.name);
        // Linked but not open: the content is not read until the bin is opened.
        EXPECT_EQ(made->flags, CBF_Locked);
        EXPECT_EQ(g_undo, std::vector<QString>({"Link added"}));
    }
    // The open-file dialog: the bin to link must exist already.
    EXPECT_EQ(asked, "Select Bin to add link to|Velmira Bin (*.twcb)|OpenDlg|open");
    // Refusals.
    XoCBItem* fav = p->searchForName(nullptr, "Favorites");
    XoCBItem* set = p->searchForName(nullptr, "set");
    // Marked open so that a link can be put inside it; linking its own file there is the loop that
    // must be refused.
    set->flags |= CBF_Open;
    // Each refusal asks exactly one question with a single button and leaves the tree as it was.
    // They are the user's own bin, a bin linked into itself, and a path of 391 characters.
    struct Refusal {
        QString answer;
        XoCBItem* target;
        QString text;
    } refusals[] = {
        {QString(fav->path), nullptr, "Cannot link to user default Bin."},
        {path("set.twcb"), set, "Loop links are not allowed."},
        {"/" + QString(390, 'y'), nullptr, "The file name is too long."},
    };
    for (const Refusal& r : refusals) {
        answer = r.answer;
        prompts.asked.clear();
        // The children of the root and of the target are counted together, because a link made by
        // mistake could land in either.
        const int before = p->root->childCount() + (r.target ? r.target->childCount() : 0);
        p->addClipboard(r.target);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].text, r.text);
        EXPECT_EQ(prompts.asked[0].caption, "Velmira");
        EXPECT_EQ(prompts.asked[0].buttons, QStringList({"&Continue"}));
        EXPECT_EQ(p->root->childCount() + (r.target ? r.target->childCount() : 0), before);
    }
    // Below a locked bin no undo point is recorded.
    answer = path("deeper");
    g_undo.clear();
    p->addClipboard(set);
    EXPECT_EQ(set->child(0)->text(0), "deeper");
    EXPECT_TRUE(g_undo.empty());
}

// The seeds of the readers' fuzz target (fuzz-corpus): bins the pane writes and hand-made ones.
// VM_BIN_WRITE_SEEDS=1 writes them anew; every run reads each one back.
TEST_F(Files, FuzzSeeds)
{
    // These signatures match the two effects that the fuzz target registers, so the clips and the
    // effect leaf in the seeds find their effects there too.
    TwEffect* e1 = addEffect("Seeds/One", "fx.one");
    TwEffect* e2 = addEffect("Seeds/Two", "fx.two");
    struct Seed {
        QString name;
        Bytes bytes;
        int result; // load_file's result; for the keyword file, the number of top-level buttons
    };
    std::vector<Seed> seeds;
    {
        World w(false);
        ASSERT_TRUE(saveTo(w.pane(), path("empty.twcb")));
        seeds.push_back({"empty.twcb", bytesOf(path("empty.twcb")), 1});
        XoClipBoard* p = w.pane();
        XoCBItem* f = p->addItem("Folder", ItemFolder, 0, nullptr);
        f->comment = XoString("note");
        XoCBLeaf* m = new XoCBLeaf(f, ItemMedia, 0, media("/v/a.avi"));
        m->setName("a");
        m->keywords = XoString("video 2004");
        QImage pic(8, 6, QImage::Format_RGB32);
        pic.fill(qRgb(10, 20, 30));
        m->setIcon(QPixmap::fromImage(pic));
        XoCBLeaf* dl = new XoCBLeaf(f, ItemDownload, 0, nullptr);
        dl->setName("dl");
        dl->received = 5;
        dl->total = 10;
        // A relative path, so the seed does not depend on any folder of the machine that wrote it.
        dl->downloadPath = "in/dl.avi";
        (new XoCBLeaf(p->root, ItemEffect, 0, nullptr))->effect = e1;
        for (TwEffect* e : {e1, e2}) {
            XoCBLeaf* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
            c->clip = new TwClip(e);
            c->setName("clip");
        }
        XoCBItem* net = p->addItem("Net", ItemNetBin, 0, nullptr);
        net->login = XoString("ann");
        net->port = 4242;
        p->addItem("Net/Remote", ItemRemoteFolder, 0, nullptr)->netState = 3;
        p->addItem("Folder/Sub", ItemFolder, 0, nullptr);
        ASSERT_TRUE(saveTo(p, path("full.twcb")));
        seeds.push_back({"full.twcb", bytesOf(path("full.twcb")), 1});
    }
    seeds.push_back(
        {"linked.twcb",
         bin({container(0, CBF_Open | CBF_Locked, "Linked", "missing-linked.twcb", container(1, 0, "In", "")),
              container(0, 0, "Closed", "closed.twcb")}),
         1});
    // One file linked open twice (and along two ways, through a folder), and names that hold no
    // bin file: a device, a folder.
    seeds.push_back({"twolinks.twcb",
                     bin({container(0, CBF_Open | CBF_Locked, "A", "/dev/null"),
                          container(0, CBF_Open | CBF_Locked, "B", "/dev/null"),
                          container(0, CBF_Open | CBF_Locked, "Here", "."),
                          container(1, 0, "F", "", container(0, CBF_Open | CBF_Locked, "C", "missing-twice.twcb")),
                          container(0, CBF_Open | CBF_Locked, "D", "missing-twice.twcb")}),
                     1});
    Bytes nested = mediaLeaf("deep");
    // 24 levels stay within what the reader accepts, so this seed gets through the nesting to the
    // media leaf at the bottom.
    for (int i = 0; i < 24; ++i) nested = container(1, 0, "n", "", nested);
    seeds.push_back({"nested.twcb", bin({nested}), 1});
    // A 2 x 2 icon at 32 bits needs 16 bytes, so the one with 15 is refused and its leaf kept. 3 x
    // 1 at 24 bits needs 9, and the empty icon none.
    seeds.push_back({"icons.twcb",
                     bin({container(1, 0, "F", "",
                                    cat({mediaLeaf("good", icon(2, 2, 32, 16)), mediaLeaf("short", icon(2, 2, 32, 15)),
                                         mediaLeaf("rgb", icon(3, 1, 24, 9)), mediaLeaf("none", icon(0, 0, 32, 0))}))}),
                     1});
    seeds.push_back({"unknown.twcb",
                     bin({rec(0xCF21, {1, 2, 3}), container(1, 0, "U", "", rec(0xBEEF, {9})),
                          rec(0xCF22, cat({head(10, 0), wstr("D"), wstr(""), wstr(""), Bytes(16, 0), wstr("/p"),
                                           icon(2, 2, 32, 16)}))}),
                     1});
    {
        TwNCBTabs list(nullptr);
        auto* top = new TwNCBTab(&list, "Video", XoString("video"));
        new TwNCBTab(top, "PAL", XoString("pal 720"));
        new TwNCBTab(&list, "Audio", XoString("audio"));
        // saveTo counts all three buttons, including "PAL" below "Video". The seed's result is 2,
        // since loadFrom counts those at the top level.
        ASSERT_EQ(list.saveTo(QFile::encodeName(path("buttons.twkw")).constData()), 3);
        seeds.push_back({"buttons.twkw", bytesOf(path("buttons.twkw")), 2});
    }
    const QString corpus = QStringLiteral(VM_SOURCE_DIR "/fuzz-corpus/");
    const bool rewrite = qEnvironmentVariableIsSet("VM_BIN_WRITE_SEEDS");
    for (const Seed& s : seeds) {
        // Without the variable the stored files are left alone and read as they are, so a reader
        // that no longer accepts them fails here.
        if (rewrite) ASSERT_TRUE(writeBytes(corpus + s.name, s.bytes));
        const QString file = corpus + s.name;
        ASSERT_TRUE(QFileInfo(file).isFile()) << s.name.toStdString();
        if (s.name.endsWith(".twkw")) {
            TwNCBTabs list(nullptr);
            EXPECT_EQ(list.loadFrom(QFile::encodeName(file).constData()), s.result);
            continue;
        }
        World fresh(false);
        EXPECT_EQ(loadFrom(fresh.pane(), file, fresh.pane()->root), s.result) << s.name.toStdString();
        // Nothing is written back while the items are deleted.
        while (fresh.pane()->root->childCount()) delete fresh.pane()->root->child(0);
    }
    // The windows above have gone with their blocks, so no clip or leaf points at the effects any
    // more.
    delete e1;
    delete e2;
}

// An icon record that could not be written whole is reported; the bytes it wrote are its
// 18-byte head and then the rows, top first.
TEST_F(Files, IconWriterReportsAShortWrite)
{
    QImage img(5, 4, QImage::Format_ARGB32);
    img.fill(0xFF102030u);
    const QPixmap pm = QPixmap::fromImage(img);
    // As with save_file, a null file gives the size without writing: 18 bytes of head and 5 * 4
    // pixels of 4 bytes, 98 in all.
    const int size = save_pixmapicon(nullptr, pm);
    ASSERT_EQ(size, 18 + 5 * 4 * 4);
    // The limits fall inside the record header (1), at its end (6), one byte before and at the end
    // of the head (17, 18), after the first and second row of 20 bytes (38, 58), and one byte
    // short of the whole (97). The last, 99, leaves room to spare.
    for (int room : {1, 6, 17, 18, 18 + 20, 18 + 40, size - 1, size + 1}) {
        std::vector<char> buf(size_t(size) + 2, '\0');
        FILE* f = fmemopen(buf.data(), size_t(room), "wb");
        ASSERT_NE(f, nullptr) << room;
        // Without a buffer each write reaches the memory at once. With one, the shortage might not
        // show until fclose, after the writer had reported success.
        std::setvbuf(f, nullptr, _IONBF, 0);
        EXPECT_EQ(save_pixmapicon(f, pm), room > size ? 1 : 0) << room;
        std::fclose(f);
    }
}

// A batch render leaves every open linked bin's file as it was, wherever the bin stands.
TEST_F(Files, ABatchRenderWritesNoOpenBinAtAnyDepth)
{
    for (int where = 0; where < 3; ++where) { // under the root, in a folder, at the top of the tree
        SCOPED_TRACE(where);
        const QString linked = path("linked.twcb");
        ASSERT_TRUE(writeBytes(linked, bin({mediaLeaf("kept")})));
        const Bytes before = bytesOf(linked);
        QTemporaryDir home;
        // Set before the window is made and cleared after it has gone, so that the closing in the
        // destructor runs as part of a batch render.
        TwClipBoardWindow::batch = true;
        {
            TwClipBoardWindow win(nullptr, true, home.path());
            XoClipBoard* p = win.projectTab;
            XoCBItem* link = where == 0   ? new XoCBItem(p->root, ItemBin, CBF_Locked)
                             : where == 1 ? new XoCBItem(new XoCBItem(p->root, ItemFolder, 0), ItemBin, CBF_Locked)
                                          : new XoCBItem(p->tree, ItemBin, CBF_Locked);
            link->path = XoString(linked);
            EXPECT_EQ(p->loadBinFile(linked, link), 1);
            link->flags |= CBF_Open;
            // The bin now differs from its file, so any write would change the bytes compared
            // below.
            new XoCBLeaf(link, ItemMedia, CBF_Locked, media("/added.avi"));
        }
        TwClipBoardWindow::batch = false;
        EXPECT_EQ(bytesOf(linked), before);
    }
}

// Writing a bin reports a write that falls short at any byte: every container, leaf kind, clip and
// icon record passes its failure on, and only the whole file is a success.
TEST_F(Files, AShortWriteAnywhereInTheBinIsReported)
{
    World w(false);
    XoClipBoard* p = w.pane();
    TwEffect* fx = addEffect("Filters/Short", "bi.short.write", false);
    // The tree holds a nested folder, a media leaf with an icon, a clip, a download and a leaf at
    // the root, so that the cut falls in each kind of record at some point.
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBItem* inner = p->addItem("F/G", ItemFolder, 0, nullptr);
    auto* m = new XoCBLeaf(inner, ItemMedia, 0, media("/m.avi"));
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(0xFF405060u);
    m->setIcon(QPixmap::fromImage(img));
    auto* c = new XoCBLeaf(f, ItemClip, 0, nullptr);
    c->clip = new TwClip(fx);
    new XoCBLeaf(f, ItemDownload, 0, nullptr);
    new XoCBLeaf(p->root, ItemMedia, 0, media("/top.avi"));
    const int size = p->save_file(nullptr, nullptr);
    ASSERT_GT(size, 100);
    std::vector<char> buf(size_t(size) + 2, '\0');
    int wrong = 0;
    // Every length from one byte up to the full size is tried; just the last, where the whole bin
    // fits, may return 1.
    for (int room = 1; room <= size; ++room) {
        FILE* out = fmemopen(buf.data(), size_t(room), "wb");
        ASSERT_NE(out, nullptr) << room;
        std::setvbuf(out, nullptr, _IONBF, 0);
        const int r = p->save_file(out, nullptr);
        std::fclose(out);
        // wrong counts every mismatch, but the first five alone are printed, so a broken writer
        // does not flood the log with one line per byte.
        if (r != (room >= size ? 1 : 0) && ++wrong <= 5) ADD_FAILURE() << "room " << room << " of " << size << ": " << r;
    }
    EXPECT_EQ(wrong, 0);
    while (p->root->childCount()) delete p->root->child(0);
    // Deleting a leaf takes it off the container's list, so the loop reads firstLeaf anew instead
    // of following next from a deleted leaf.
    for (XoCBLeaf* l = p->root->firstLeaf; l; l = p->root->firstLeaf) delete l;
    // Last, since the clip deleted with its folder above pointed at this effect.
    delete fx;
}
