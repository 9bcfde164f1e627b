// The media chooser on temporary folders: listing, type filters, numbered sequences (judged by
// ffprobe's image2 reader), entries and their order, acceptance and multiple selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "dialogtest.h"
#include "ffjudge.h"
#include "iformat.h"
#include "twmedia.h"
#include "xochoosemedia.h"
#include "xolog.h"
#include "xomediaicon.h"
#include "xomedialisting.h"
#include "xomediapreview.h"
#include "xopaths.h"
#include "xoprompter.h"

// Failures print names as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Input formats registered for one test; removed with the object.
struct Formats {
    std::vector<std::unique_ptr<TwPlugIFormat>> all;
    TwPlugIFormat* add(const char* name, const char* exts, uint32_t flags)
    {
        auto f = std::make_unique<TwPlugIFormat>(QString::fromLatin1(name), name, 1, nullptr);
        f->setFileExts(exts);
        f->Flags = flags;
        all.push_back(std::move(f));
        return all.back().get();
    }
};

void touch(const QString& path, int bytes = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(QByteArray(bytes, 'x'));
}

QStringList names(const XoListing& l)
{
    QStringList out;
    for (const auto& e : l.files) out << e.name;
    return out;
}

TEST(MediaListing, SequencesAndFilters)
{
    const QString png = "*.png;;*.tga;;";
    struct Case {
        const char* label;
        QStringList files;
        QString filter;
        bool sequences;
        QStringList listed;
    } cases[] = {
        {"two runs", {"a1.png", "a2.png", "a4.png", "a5.png"}, "*", true, {"a[1,2].png", "a[4,5].png"}},
        {"other extension between",
         {"img0001.png", "img0002.png", "img0002.tga", "img0003.png"},
         "*",
         true,
         {"img[0001,0003].png", "img0002.tga"}},
        {"other width passed over", {"a1.png", "a10.png", "a2.png"}, "*", true, {"a[1,2].png", "a10.png"}},
        {"first character no digit",
         {"0998.png", "0999.png", "1000.png", "1001.png"},
         "*",
         true,
         {"0[998,999].png", "1[000,001].png"}},
        {"extension case", {"x01.PNG", "x02.png"}, "*", true, {"x01.PNG", "x02.png"}},
        {"one numbered file", {"solo7.png", "other.png"}, "*", true, {"other.png", "solo7.png"}},
        {"sequences off", {"a1.png", "a2.png"}, "*", false, {"a1.png", "a2.png"}},
        {"not a sequence format", {"c1.avi", "c2.avi"}, "*", true, {"c1.avi", "c2.avi"}},
        {"filter ignores case", {"CLIP.AVI", "clip", "x.mov"}, "*.avi;", true, {"CLIP.AVI"}},
        {"no extension, all files", {"clip", "x.mov"}, "*", true, {"clip", "x.mov"}},
        {"empty filter", {"a.png"}, "", true, {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        for (const QString& f : c.files) touch(tmp.filePath(f));
        QDir(tmp.path()).mkdir("sub");
        const XoListing l = XoListFolder(QDir(tmp.path()), c.filter, png, c.sequences);
        ASSERT_TRUE(l.ok) << c.label;
        EXPECT_FALSE(l.isRoot);
        EXPECT_EQ(names(l), c.listed) << c.label;
        ASSERT_EQ(l.folders.size(), 1u);
        EXPECT_EQ(l.folders[0].name, "sub");
    }
    // A folded run's record: folder/prefix.ext with the numbering; a single file its path.
    QTemporaryDir tmp;
    for (const char* f : {"img0007.png", "img0008.png", "img0009.png", "one.png"}) touch(tmp.filePath(f), 10);
    const XoListing l = XoListFolder(QDir(tmp.path()), "*", png, true);
    ASSERT_EQ(l.files.size(), 2u);
    EXPECT_EQ(l.files[0].path, QFile::encodeName(QDir(tmp.path()).absolutePath() + "/img.png"));
    EXPECT_EQ(l.files[0].digits, 4u);
    EXPECT_EQ(l.files[0].sqfrom, 7u);
    EXPECT_EQ(l.files[0].sqto, 9u);
    EXPECT_EQ(l.files[0].size, 10u);
    EXPECT_EQ(l.files[1].path, QFile::encodeName(QDir(tmp.path()).absoluteFilePath("one.png")));
    EXPECT_EQ(l.files[1].digits, 0u);
    EXPECT_FALSE(XoListFolder(QDir(tmp.filePath("gone")), "*", png, true).ok);
    EXPECT_TRUE(XoListFolder(QDir("/"), "*", png, true).isRoot);
}

// Every single-file entry has all sequence fields 0: a plain name, a numbered file without a
// follower, numbers that do not run on, and numbered files listed with sequences off.
TEST(MediaListing, SingleFileEntriesHaveNoSequenceFields)
{
    const QString png = "*.png;;*.tga;;";
    const struct {
        const char* label;
        QStringList files;
        bool sequences;
    } cases[] = {
        {"plain name", {"one.png"}, true},
        {"numbered, no follower", {"img0005.png"}, true},
        {"numbers apart", {"a1.png", "a3.png"}, true},
        {"sequences off", {"b1.png", "b2.png"}, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        for (const QString& f : c.files) touch(tmp.filePath(f));
        const XoListing l = XoListFolder(QDir(tmp.path()), "*", png, c.sequences);
        ASSERT_EQ(l.files.size(), size_t(c.files.size())) << c.label;
        for (const XoListedEntry& e : l.files) {
            EXPECT_EQ(e.digits, 0u) << c.label << " " << e.name.toStdString();
            EXPECT_EQ(e.sqfrom, 0u) << c.label << " " << e.name.toStdString();
            EXPECT_EQ(e.sqto, 0u) << c.label << " " << e.name.toStdString();
        }
    }
}

// The run rule written out plainly: each remaining file in listing order looks at every later
// remaining file; another pattern is passed over, a consecutive number joins, any other ends it.
QStringList foldedByRule(const QStringList& listed, const QByteArray& seqExts)
{
    struct Split {
        bool ok = false;
        QByteArray prefix, ext;
        int width = 0;
        uint64_t number = 0;
    };
    // Prefix (its first character never a digit of the number), up to 18 digits, the extension
    // after the last dot; numbers beyond 32 bits make no pattern.
    static const QRegularExpression numbered(QStringLiteral("^(.+?)([0-9]{1,18})\\.([^.]*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    auto split = [](const QByteArray& name) {
        Split s;
        const QRegularExpressionMatch m = numbered.match(QString::fromLatin1(name));
        if (!m.hasMatch() || (m.capturedStart(2) > 1 && name[m.capturedStart(2) - 1] >= '0' &&
                              name[m.capturedStart(2) - 1] <= '9'))
            return s;
        bool fits = false;
        s.number = m.captured(2).toULongLong(&fits);
        if (!fits || s.number > 0xFFFFFFFFull) return s;
        s.width = int(m.capturedLength(2));
        s.prefix = name.left(m.capturedStart(2));
        s.ext = name.mid(m.capturedStart(3));
        s.ok = true;
        return s;
    };
    std::vector<QByteArray> rest;
    for (const QString& n : listed) rest.push_back(QFile::encodeName(n));
    QStringList out;
    while (!rest.empty()) {
        const QByteArray f = rest.front();
        rest.erase(rest.begin());
        const Split first = split(f);
        const bool may = first.ok && seqExts.contains(("." + first.ext + ";").toLower());
        uint64_t last = first.number;
        for (size_t i = 0; may && i < rest.size();) {
            const Split c = split(rest[i]);
            if (!c.ok || c.width != first.width || c.prefix != first.prefix || c.ext != first.ext) {
                ++i;
                continue;
            }
            if (c.number != last + 1) break;
            last = c.number;
            rest.erase(rest.begin() + qsizetype(i));
        }
        if (may && last != first.number)
            out << QString::asprintf("%s[%0*llu,%0*llu].%s", first.prefix.constData(), first.width,
                                     (unsigned long long)first.number, first.width, (unsigned long long)last,
                                     first.ext.constData());
        else
            out << QFile::decodeName(f);
    }
    return out;
}

// Names that differ in case only, mixed with numbers, widths and extensions: the listing folds
// them as the plain rule does.
TEST(MediaListing, FoldingMatchesTheRunRuleWhateverTheCase)
{
    const char* const prefixes[] = {"a", "A", "ab", "aB", "Ab", "img", "IMG", "Img", "x_", "0"};
    const char* const exts[] = {"png", "PNG", "tga", "txt"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 12; ++round) {
        QTemporaryDir tmp;
        for (int i = 0; i < 80; ++i) {
            const int width = 1 + int(next(3));
            const QString name = QString::asprintf("%s%0*u.%s", prefixes[next(10)], width, next(12),
                                                   exts[next(4)]);
            touch(tmp.filePath(name));
        }
        QStringList listed;
        for (const QFileInfo& fi : QDir(tmp.path()).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
            listed << fi.fileName();
        const XoListing l = XoListFolder(QDir(tmp.path()), "*", "*.png;*.tga;;", true);
        EXPECT_EQ(names(l), foldedByRule(listed, "*.png;*.tga;;")) << "round " << round;
        EXPECT_LE(l.compared, uint64_t(listed.size())) << "round " << round;
    }
}

// A listing compares nothing when no pattern has a second file (an empty folder, lone numbered
// files of different patterns) or when sequences are off, whatever the files.
TEST(MediaListing, NothingComparedWithoutASecondFileOfAPattern)
{
    QTemporaryDir tmp;
    XoListing l = XoListFolder(QDir(tmp.path()), "*", "*.png;;", true);
    ASSERT_TRUE(l.ok);
    EXPECT_TRUE(l.files.empty());
    EXPECT_EQ(l.compared, 0u);
    for (const char* name : {"a1.png", "b1.png", "a01.png"}) touch(tmp.filePath(name));
    l = XoListFolder(QDir(tmp.path()), "*", "*.png;;", true);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.files.size(), 3u);
    EXPECT_EQ(l.compared, 0u);
    touch(tmp.filePath("a2.png"));
    l = XoListFolder(QDir(tmp.path()), "*", "*.png;;", false);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.files.size(), 4u);
    EXPECT_EQ(l.compared, 0u);
}

// 100,000 files in 50,000 pairs whose names differ only in letter case: each name's case-blind
// prefix is shared by every other file, yet the folding compares each file at most once.
TEST(MediaListing, CaseOnlyNamesFoldInOnePass)
{
    QTemporaryDir tmp;
    constexpr int kPairs = 50000;
    const QByteArray stem = "abcdefghijklmnopq";
    const QByteArray dir = QFile::encodeName(tmp.path()) + '/';
    for (int k = 0; k < kPairs; ++k) {
        QByteArray name = stem;
        for (int b = 0; b < stem.size(); ++b)
            if (k & (1 << b)) name[b] = char(name[b] - 'a' + 'A'); // ASCII, whatever the locale
        for (const char* tail : {"1.png", "2.png"}) {
            const QByteArray path = dir + name + tail;
            FILE* f = std::fopen(path.constData(), "wb");
            ASSERT_NE(f, nullptr) << path.constData();
            std::fclose(f);
        }
    }
    const XoListing l = XoListFolder(QDir(tmp.path()), "*", "*.png;;", true);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.files.size(), size_t(kPairs));
    EXPECT_LE(l.compared, uint64_t(2 * kPairs));
    for (const XoListedEntry& e : l.files) {
        ASSERT_EQ(e.sqfrom, 1u) << e.name.toStdString();
        ASSERT_EQ(e.sqto, 2u) << e.name.toStdString();
        ASSERT_TRUE(e.name.endsWith("[1,2].png")) << e.name.toStdString();
    }
}

TEST(MediaListing, FilterFileAndFormatFilter)
{
    Formats formats;
    TwPlugIFormat* f = formats.add("Input formats/AVI", "avi,divx", 0);
    EXPECT_EQ(format_filter(f), "*.avi;*.divx;");
    EXPECT_EQ(format_filter(formats.add("Input formats/None", "", 0)), "");
    struct Case {
        const char* file;
        const char* filter;
        bool pass;
    } cases[] = {
        {"Clip.AVI", "*.avi;*.divx;", true}, {"clip.divx", "*.avi;*.divx;", true}, {"clip.div", "*.avi;*.divx;", false},
        {"clip", "*.avi;", false},           {"a.avi.txt", "*.avi;", false},       {"x.avi", ".avi;", false},
    };
    for (const Case& c : cases) {
        const QFileInfo fi(QString::fromLatin1("/nowhere/") + c.file);
        EXPECT_EQ(filter_file(&fi, c.filter), c.pass) << c.file << " " << c.filter;
    }
}

TEST(MediaListing, LongPathsAreSkippedAndLogged)
{
    QTemporaryDir tmp;
    const QString deep = tmp.filePath(QString(200, 'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    touch(deep + "/" + QString(190, 'f') + ".png");
    touch(deep + "/short.png");
    const QString logFile = tmp.filePath("log.txt");
    XoLog* old = Log;
    Log = new XoLog(logFile, 0);
    const XoListing l = XoListFolder(QDir(deep), "*", "", true);
    delete Log;
    Log = old;
    EXPECT_EQ(names(l), QStringList{"short.png"});
    EXPECT_EQ(l.skipped, 1);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("path too long"));
}

TEST(MediaListing, FoldedRunsCountedByFfprobe)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir tmp;
    // Two runs: frames 7 to 11 and 20 to 22.
    for (auto [start, count] : {std::pair{7, 5}, std::pair{20, 3}}) {
        const auto r = vmtest::run(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=25", "-frames:v",
             std::to_string(count), "-start_number", std::to_string(start), tmp.filePath("shot%04d.png").toStdString()},
            true);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const XoListing l = XoListFolder(QDir(tmp.path()), "*.png;", "*.png;;", true);
    ASSERT_EQ(names(l), (QStringList{"shot[0007,0011].png", "shot[0020,0022].png"}));
    for (const XoListedEntry& e : l.files) {
        // The record's name and numbering as an image2 pattern.
        QByteArray pattern = e.path;
        pattern.insert(pattern.lastIndexOf('.'), QByteArray("%0") + QByteArray::number(e.digits) + "d");
        const vmtest::Probe p =
            vmtest::probe(pattern.toStdString(), true, {"-f", "image2", "-start_number", std::to_string(e.sqfrom)});
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.streams.size(), 1u);
        EXPECT_EQ(p.streams[0].getInt("nb_read_frames"), long(e.sqto - e.sqfrom + 1)) << e.name.toStdString();
    }
}

TEST(MediaEntries, SizeTextsAndDetailedOrder)
{
    struct Size {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0"},
                 {1023, "1023"},
                 {1024, "1.0KB"},
                 {1536, "1.5KB"},
                 {1048575, "1024.0KB"},
                 {1048576, "1.00MB"},
                 {5000000, "4.77MB"},
                 {5ull << 30, "5120.00MB"}};
    for (const Size& s : sizes) EXPECT_EQ(XoSMSizeText(s.bytes), s.text) << s.bytes;

    QListWidget list;
    QTreeWidget view;
    view.setColumnCount(4);
    view.setSortingEnabled(true);
    struct E {
        XoSMItemType kind;
        const char* name;
        uint64_t size;
        int age; // days ago
    } entries[] = {{SMMediaFile, "aa.png", 10, 3},
                   {SMDir, "zz", 0, 1},
                   {SMMediaFile, "B.png", 30, 1},
                   {SMDir, "..", 0, 0},
                   {SMDir, "B", 0, 2},
                   {SMMediaFile, "a.png", 20, 2},
                   {SMRoot, "/", 0, 0}};
    for (const E& e : entries) {
        auto* item = new XoSMItem(nullptr, &list, e.kind);
        item->size = e.size;
        item->modified = QDateTime::currentDateTime().addDays(-e.age);
        item->created = item->modified;
        item->setName(e.name);
        EXPECT_EQ(item->twin, nullptr); // made without a dialog
        item->twin = new XoSMItem2(&view, item);
        item->twin->setText(0, e.name);
    }
    auto order = [&](int col, Qt::SortOrder o) {
        view.sortByColumn(col, o);
        QStringList out;
        for (int i = 0; i < view.topLevelItemCount(); ++i) out << view.topLevelItem(i)->text(0);
        return out;
    };
    EXPECT_EQ(order(0, Qt::AscendingOrder), (QStringList{"/", "..", "B", "zz", "B.png", "a.png", "aa.png"}));
    EXPECT_EQ(order(0, Qt::DescendingOrder), (QStringList{"aa.png", "a.png", "B.png", "zz", "B", "..", "/"}));
    // Sizes largest first; folders hold no size, so only the files' order is fixed.
    const QStringList bySize = order(1, Qt::AscendingOrder);
    EXPECT_EQ(bySize.mid(0, 2), (QStringList{"/", ".."}));
    EXPECT_EQ(bySize.mid(4), (QStringList{"B.png", "a.png", "aa.png"}));
    const QStringList byDate = order(2, Qt::AscendingOrder);
    EXPECT_EQ(byDate.mid(4), (QStringList{"B.png", "a.png", "aa.png"}));
    // Deleting an entry removes its row at once.
    delete list.item(0);
    EXPECT_EQ(view.topLevelItemCount(), 6);
}

TEST(MediaEntries, DetailedColumnsByKindAndTheCreatedOrder)
{
    QListWidget list;
    QTreeWidget view;
    view.setColumnCount(4);
    const QDateTime older(QDate(2020, 3, 1), QTime(10, 0)), newer(QDate(2021, 7, 9), QTime(12, 30));
    auto make = [&](XoSMItemType kind, const char* name, uint64_t size, const QDateTime& mod,
                    const QDateTime& made) {
        auto* item = new XoSMItem(nullptr, &list, kind);
        item->twin = new XoSMItem2(&view, item);
        item->size = size;
        item->modified = mod;
        item->created = made;
        item->setName(name);
        return item;
    };
    auto columns = [](XoSMItem* item) {
        return QStringList{item->twin->text(1), item->twin->text(2), item->twin->text(3)};
    };
    XoSMItem* up = make(SMDir, "..", 0, older, older);
    XoSMItem* root = make(SMRoot, "/", 0, older, older);
    XoSMItem* folder = make(SMDir, "clips", 0, older, newer);
    XoSMItem* old = make(SMMediaFile, "old.png", 2048, newer, older);
    XoSMItem* fresh = make(SMMediaFile, "fresh.png", 100, older, newer);
    EXPECT_EQ(columns(up), QStringList(3, QString()));
    EXPECT_EQ(columns(root), QStringList(3, QString()));
    EXPECT_EQ(up->twin->text(0), "..");
    EXPECT_EQ(columns(folder), (QStringList{"", older.toString(Qt::TextDate), newer.toString(Qt::TextDate)}));
    EXPECT_EQ(columns(old), (QStringList{"2.0KB", newer.toString(Qt::TextDate), older.toString(Qt::TextDate)}));

    // "Created" and "Modified" put the newer date first, each by its own date.
    EXPECT_EQ(fresh->twin->compare(old->twin, 3, true), -1);
    EXPECT_EQ(old->twin->compare(fresh->twin, 3, true), 1);
    EXPECT_EQ(old->twin->compare(fresh->twin, 2, true), -1);
    EXPECT_EQ(fresh->twin->compare(old->twin, 2, true), 1);
    EXPECT_EQ(old->twin->compare(old->twin, 3, true), 0);
    EXPECT_EQ(old->twin->compare(fresh->twin, 1, true), -1);
    EXPECT_EQ(old->twin->compare(fresh->twin, 4, true), -1);
}

TEST(MediaEntries, IconListEntrySize)
{
    QListWidget list;
    list.setItemDelegate(new XoSMItemDelegate(&list));
    QPixmap pic(16, 16);
    pic.fill(Qt::red);
    struct Case {
        const char* name;
        QPixmap picture;
    } cases[] = {{"img[0001,0120].png", pic}, {"x", pic}, {"no picture", QPixmap()}};
    for (const Case& c : cases) {
        auto* item = new XoSMItem(nullptr, &list, SMFile);
        item->setPicture(c.picture);
        item->setName(c.name);
        QStyleOptionViewItem option;
        option.initFrom(&list);
        const QFontMetrics fm(option.font);
        const QSize hint = list.itemDelegate()->sizeHint(option, list.model()->index(list.row(item), 0));
        const int pw = c.picture.isNull() ? 0 : 16, ph = c.picture.isNull() ? 0 : 16;
        EXPECT_EQ(hint.height(), std::max(ph, fm.height()) + 2) << c.name;
        EXPECT_EQ(hint.width(),
                  pw + 6 + fm.horizontalAdvance(c.name) - fm.minLeftBearing() - fm.minRightBearing() + 6)
            << c.name;
    }
}

TEST(MediaEntries, IconKinds)
{
    t_TwMedia m{};
    struct Case {
        uint32_t flags, digits, from, to;
        double start, end;
        XoMediaIconKind kind;
    } cases[] = {
        {3, 0, 0, 0, 0, 5, XO_ICON_VIDEO_AUDIO}, {2, 0, 0, 0, 0, 5, XO_ICON_AUDIO},
        {1, 4, 1, 9, 0, 1, XO_ICON_SEQUENCE},    {1, 4, 3, 3, 0, 0, XO_ICON_STILL},
        {8, 0, 0, 0, 2, 2, XO_ICON_STILL},       {1, 0, 0, 0, 0, 5, XO_ICON_VIDEO},
        {0, 0, 0, 0, 0, 0, XO_ICON_GENERIC},
    };
    for (const Case& c : cases) {
        m.flags = c.flags;
        m.digits = c.digits;
        m.sqfrom = c.from;
        m.sqto = c.to;
        m.start = c.start;
        m.end = c.end;
        EXPECT_EQ(XoMediaIconKindOf(&m), c.kind) << c.flags << " " << c.digits;
    }
}

// A chooser fixture: formats, a temporary folder, an answering prompter.
struct ChooserTest : ::testing::Test {
    Formats formats;
    QTemporaryDir tmp;
    QStringList asked;
    void SetUp() override
    {
        formats.add("Input formats/Pictures", "png;tga", 0x401);
        formats.add("Input formats/DV AVI Type 2", "avi", 0x2);
        formats.add("Input formats/DV", "dv;dif", 0x4);
        XoSetPrompter([this](const XoPrompt& q) {
            asked << q.caption + ": " + q.text;
            return 0;
        });
    }
    void TearDown() override { XoSetPrompter(nullptr); }
    QString path(const QString& name) const { return QDir(tmp.path()).absoluteFilePath(name); }
    static void settle() { QCoreApplication::sendPostedEvents(); }
    static QStringList listed(XoChooseMediaDlg& d)
    {
        QStringList out;
        for (int i = 0; i < d.listDir->count(); ++i) out << static_cast<XoSMItem*>(d.listDir->item(i))->name;
        return out;
    }
    static XoSMItem* entry(XoChooseMediaDlg& d, const QString& name)
    {
        for (int i = 0; i < d.listDir->count(); ++i)
            if (static_cast<XoSMItem*>(d.listDir->item(i))->name == name)
                return static_cast<XoSMItem*>(d.listDir->item(i));
        return nullptr;
    }
    t_TwMedia record(const QString& file) const
    {
        t_TwMedia m{};
        std::strcpy(m.fname, QFile::encodeName(file).constData());
        return m;
    }
};

TEST_F(ChooserTest, TypeListFlagsAndFilters)
{
    formats.add("Input formats/Nine", "a1,a2,a3,a4,a5,a6,a7,a8,a9", 0x8);
    formats.add("Input formats/Ten", "b1,b2,b3,b4,b5,b6,b7,b8,b9,b10", 0x8);
    XoChooseMediaDlg d(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
    QStringList types;
    for (int i = 0; i < d.comboType->count(); ++i) types << d.comboType->itemText(i);
    EXPECT_EQ(types, (QStringList{"All files  (*.*)", "All known formats", "DV   (*.dv;*.dif;)",
                                  "DV AVI Type 2   (*.avi;)", "Nine   (*.a1;*.a2;*.a3;*.a4;*.a5;*.a6;*.a7;*.a8;*.a9;)",
                                  "Pictures   (*.png;*.tga;)", "Ten   (plenty of formats)"}));
    EXPECT_EQ(d.comboType->currentIndex(), 1);
    EXPECT_EQ(d.sequenceExts, "*.png;*.tga;;");
    EXPECT_TRUE(d.nameFilter.contains("*.png;*.tga;;"));
    EXPECT_TRUE(d.nameFilter.contains("*.avi;;"));
    // DV AVI Type 2's entry picks its own patterns, whatever the registry order.
    QMetaObject::invokeMethod(&d, "typechanged", Q_ARG(QString, "DV AVI Type 2   (*.avi;)"));
    EXPECT_EQ(d.nameFilter, "*.avi;");
    QMetaObject::invokeMethod(&d, "typechanged", Q_ARG(QString, "DV   (*.dv;*.dif;)"));
    EXPECT_EQ(d.nameFilter, "*.dv;*.dif;");
    QMetaObject::invokeMethod(&d, "typechanged", Q_ARG(QString, "Nothing   ()"));
    EXPECT_EQ(d.nameFilter, "*.dv;*.dif;");
    QMetaObject::invokeMethod(&d, "typechanged", Q_ARG(QString, "All files  (*.*)"));
    EXPECT_EQ(d.nameFilter, "*");
    // Flags 3 offer only the formats with bit 0 or 1.
    d.setFlags(3);
    types.clear();
    for (int i = 2; i < d.comboType->count(); ++i) types << d.comboType->itemText(i);
    EXPECT_EQ(types, (QStringList{"DV AVI Type 2   (*.avi;)", "Pictures   (*.png;*.tga;)"}));
}

TEST_F(ChooserTest, ListingLevelsAndButtons)
{
    QDir(tmp.path()).mkdir("inner");
    touch(path("inner/a1.png"));
    touch(path("inner/a2.png"));
    touch(path("inner/notes.txt"));
    t_TwMedia m = record(path("inner") + "/");
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 1);
    settle();
    EXPECT_EQ(listed(d), (QStringList{"..", "a[1,2].png"}));
    EXPECT_EQ(d.upState, 1);
    EXPECT_TRUE(d.buttonUp->isEnabled());
    EXPECT_FALSE(d.buttonOK->isEnabled()); // nothing chosen yet
    EXPECT_TRUE(d.editName->text().isEmpty());
    EXPECT_EQ(XoChooseMediaDlg::LastDir.absolutePath(), path("inner"));
    EXPECT_TRUE(XoChooseMediaDlg::_places.contains(path("inner")));
    // The detailed list has the same entries; the icon list is shown.
    EXPECT_EQ(d.listDir2->topLevelItemCount(), 2);
    EXPECT_TRUE(d.listDir2->isHidden());
    // Unchecking the sequences lists every file.
    d.checkSeq->setChecked(false);
    settle();
    EXPECT_EQ(listed(d), (QStringList{"..", "a1.png", "a2.png"}));
    // Up: the parent folder, with the inner folder.
    d.buttonUp->click();
    settle();
    EXPECT_EQ(listed(d).mid(1), QStringList{"inner"});
    // The root has no ".." and no up button.
    d.dir = QDir("/");
    d.reread();
    settle();
    EXPECT_EQ(d.upState, 0);
    EXPECT_FALSE(d.buttonUp->isEnabled());
    EXPECT_NE(listed(d).value(0), "..");
    // A typed path that does not exist: the warning, and the path of the folder back in place.
    d.comboPath->setEditText(path("missing"));
    QMetaObject::invokeMethod(&d, "changedrive", Q_ARG(int, -1));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("Invalid path: Could not switch current path to<br><br>"));
    EXPECT_EQ(d.comboPath->currentText(), "/");
    // A typed relative path is taken from the listed folder.
    d.dir = QDir(tmp.path());
    d.comboPath->setEditText("inner");
    QMetaObject::invokeMethod(&d, "changedrive", Q_ARG(int, -1));
    settle();
    EXPECT_EQ(d.dir.absolutePath(), path("inner"));
}

TEST_F(ChooserTest, AcceptAnswersOneOnlyForAFile)
{
    touch(path("a.png"));
    touch(path("b.png"));
    QDir(tmp.path()).mkdir("folder");
    struct Case {
        const char* select; // entry made current before OK; null: none
        bool cancel;
        int result;
        const char* name; // the caller's record afterwards
    } cases[] = {
        {"b.png", false, 1, "b.png"},
        {nullptr, false, 0, "a.png"},
        {"folder", false, 0, "a.png"},
        {"b.png", true, 0, "a.png"},
    };
    for (const Case& c : cases) {
        t_TwMedia m = record(path("a.png"));
        m.t1 = 7;
        if (!c.select) std::strcpy(m.fname, QFile::encodeName(path("") + "/").constData());
        auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
        const int result = execWith(d, [&] {
            settle();
            if (c.select) d->listDir->setCurrentItem(entry(*d, c.select));
            EXPECT_EQ(d->buttonOK->isEnabled(), c.select && QString(c.select).endsWith(".png")) << c.select;
            if (c.cancel)
                d->buttonCancel->click();
            else
                QMetaObject::invokeMethod(d, "accept");
        });
        delete d;
        EXPECT_EQ(result, c.result) << (c.select ? c.select : "none");
        if (c.select) EXPECT_EQ(QFileInfo(QFile::decodeName(m.fname)).fileName(), c.name) << c.select;
    }
}

TEST_F(ChooserTest, StartsOnTheCallersFileAndKeepsKeys)
{
    touch(path("a.png"));
    touch(path("c.png"));
    t_TwMedia m = record(path("c.png"));
    m.t0 = 1.5;
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    const int result = execWith(d, [&] {
        settle();
        ASSERT_NE(d->listDir->currentItem(), nullptr);
        EXPECT_EQ(static_cast<XoSMItem*>(d->listDir->currentItem())->name, "c.png");
        EXPECT_EQ(double(static_cast<XoSMItem*>(d->listDir->currentItem())->media.t0), 1.5); // packed record
        EXPECT_EQ(d->editName->text(), "c.png");
        EXPECT_TRUE(d->buttonOK->isEnabled());
        // Escape does not close, F1 stops at the dialog, Return at the dialog presses nothing.
        QTest::keyClick(d, Qt::Key_Escape);
        QTest::keyClick(d, Qt::Key_F1);
        QTest::keyClick(d, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        // Return in the list opens the current entry: a file accepts.
        QTest::keyClick(d->listDir, Qt::Key_Return);
    });
    delete d;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(double(m.t0), 1.5);
}

TEST_F(ChooserTest, SequenceRecordChecksTheBox)
{
    for (const char* f : {"s01.png", "s02.png", "s03.png"}) touch(path(f));
    t_TwMedia m = record(path("s.png"));
    m.digits = 2;
    m.sqfrom = m.sqcurrent = 1;
    m.sqto = 3;
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    d->sequences = false;
    d->checkSeq->blockSignals(true);
    d->checkSeq->setChecked(false);
    d->checkSeq->blockSignals(false);
    const int result = execWith(d, [&] {
        settle();
        EXPECT_TRUE(d->checkSeq->isChecked());
        EXPECT_EQ(listed(*d), (QStringList{"..", "s[01,03].png"}));
        EXPECT_EQ(static_cast<XoSMItem*>(d->listDir->currentItem())->name, "s[01,03].png");
        d->buttonOK->click();
    });
    delete d;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(uint32_t(m.sqto), 3u);
}

// The entry function runs the chooser modally and returns 1 when it was accepted, 0 when it was
// cancelled; a caption given replaces "Select Media".
TEST_F(ChooserTest, SelectMediaReturnsTheDialogsResult)
{
    touch(path("one.png"));
    for (bool ok : {true, false}) {
        t_TwMedia m = record(path("one.png"));
        QString title;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<XoChooseMediaDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            poll.stop();
            settle();
            title = d->windowTitle();
            (ok ? d->buttonOK : d->buttonCancel)->click();
            if (d->isVisible()) d->done(-99); // the button did not close it
        });
        poll.start(0);
        EXPECT_EQ(TwSelectMedia("Pick a picture", nullptr, &m, 0, nullptr, nullptr, nullptr, 0), ok ? 1 : 0) << ok;
        EXPECT_EQ(title, "Pick a picture");
        EXPECT_EQ(QFile::decodeName(m.fname), path("one.png"));
    }
}

struct Delivery {
    QStringList files;  // name and folder text
    QStringList labels; // the progress label at each call
    QStringList paths;  // the file names as handed over
    int abortAt = 0;    // press Abort during this call
};

void collect(void* user, t_TwMedia* media, QString folder)
{
    auto* d = static_cast<Delivery*>(user);
    d->files << QFileInfo(QFile::decodeName(media->fname)).fileName() + " " + folder;
    d->paths << QFile::decodeName(media->fname);
    auto* progress =
        qApp->activeModalWidget() ? qApp->activeModalWidget()->findChild<QProgressDialog*>("progress") : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!progress) progress = w->findChild<QProgressDialog*>("progress");
    d->labels << (progress ? progress->labelText() : QString());
    if (progress && d->files.size() == d->abortAt)
        for (QPushButton* b : progress->findChildren<QPushButton*>())
            if (b->text() == "Abort") b->click();
}

TEST_F(ChooserTest, MultipleSelectionCountsDescendsAndAborts)
{
    touch(path("one.png"));
    touch(path("two.png"));
    QDir(tmp.path()).mkpath("clips/day1");
    touch(path("clips/cat.png"));
    touch(path("clips/cow.png"));
    touch(path("clips/day1/d1.png"));
    // A link back up: walked once.
    ASSERT_TRUE(QFile::link(path("clips"), path("clips/day1/loop")));
    auto run = [&](int abortAt, bool relative) {
        Delivery got;
        got.abortAt = abortAt;
        t_TwMedia m = record(path("") + "/");
        auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 1);
        const int result = execWith(d, [&] {
            settle();
            EXPECT_EQ(d->listDir->selectionMode(), QAbstractItemView::ExtendedSelection);
            d->listDir->setCurrentItem(entry(*d, "one.png")); // the first click, then control-clicks
            for (const char* n : {"two.png", "clips", ".."}) entry(*d, n)->setSelected(true);
            d->checkRelpath->setChecked(relative);
            d->buttonOK->click();
        });
        delete d;
        EXPECT_EQ(result, 1);
        return got;
    };
    const Delivery all = run(0, false);
    // Folders before files at every level.
    EXPECT_EQ(all.files,
              (QStringList{"d1.png /clips/day1", "cat.png /clips", "cow.png /clips", "one.png ", "two.png "}));
    EXPECT_EQ(all.labels.first(), "Adding 1 of 5...");
    EXPECT_EQ(all.labels.last(), "Adding 5 of 5...");
    const Delivery aborted = run(2, false);
    EXPECT_EQ(aborted.files.size(), 2);
    // Relative names: every handed-over record carries one.
    std::strcpy(fn_host, QFile::encodeName(path("bin/vmedit")).constData());
    const Delivery rel = run(0, true);
    ASSERT_EQ(rel.paths.size(), 5);
    for (const QString& p : rel.paths) EXPECT_TRUE(p.startsWith("<hostdir>/../")) << p.toStdString();
}

// OK with a multiple selection of one empty folder hands nothing over and answers 0, as Cancel
// does: an answer of 1 would tell the caller a file was chosen.
TEST_F(ChooserTest, OkWithOnlyAnEmptyFolderSelectedAnswersZero)
{
    QDir(tmp.path()).mkdir("empty");
    Delivery got;
    t_TwMedia m = record(path("") + "/");
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 1);
    const int result = execWith(d, [&] {
        settle();
        d->listDir->setCurrentItem(entry(*d, "empty"));
        EXPECT_TRUE(d->buttonOK->isEnabled());
        d->buttonOK->click();
    });
    delete d;
    EXPECT_TRUE(got.files.isEmpty());
    EXPECT_EQ(result, 0);
}

// Listing requests made before a listing runs are answered by that one listing: the list is not
// cleared again (under the user's double click) once it has appeared.
TEST_F(ChooserTest, ListingRequestsFoldIntoOneListing)
{
    touch(path("one.png"));
    t_TwMedia m = record(path("") + "/");
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    struct Counter : QObject {
        int listings = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (dynamic_cast<XoSMEvent*>(e)) ++listings;
            return false;
        }
    } counter;
    d.installEventFilter(&counter);
    d.reread();
    d.reread();
    settle();
    EXPECT_EQ(counter.listings, 1); // the constructor's requests and these two
    EXPECT_EQ(listed(d), (QStringList{"..", "one.png"}));
    d.reread();
    settle();
    EXPECT_EQ(counter.listings, 2);
    // The path combo answering its field's loss of focus with the folder listed lists nothing.
    const int shown = d.comboPath->findText(QDir(tmp.path()).absolutePath());
    ASSERT_GE(shown, 0);
    QMetaObject::invokeMethod(&d, "changedrive", Q_ARG(int, shown));
    settle();
    EXPECT_EQ(counter.listings, 2);
}

// Clicks as a user makes them: a plain click, then a Ctrl+click on a second file keeps both
// selected, and OK hands over both.
TEST_F(ChooserTest, ACtrlClickAddsTheSecondFile)
{
    touch(path("one.png"));
    touch(path("two.png"));
    Delivery got;
    t_TwMedia m = record(path("") + "/");
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 0);
    const int result = execWith(d, [&] {
        settle();
        QListWidget* list = d->listDir;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(entry(*d, "one.png")).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(entry(*d, "two.png")).center());
        settle();
        EXPECT_TRUE(entry(*d, "one.png")->isSelected());
        EXPECT_TRUE(entry(*d, "two.png")->isSelected());
        d->buttonOK->click();
    });
    delete d;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(got.files, (QStringList{"one.png ", "two.png "}));
}

// A folder typed into the path field is listed; a name typed into the file-name field and
// confirmed with Return is taken as a double click takes it; a name that names nothing says so.
TEST_F(ChooserTest, TypedPathsAndNamesAreFollowed)
{
    QDir(tmp.path()).mkdir("sub");
    touch(path("sub/in.png"));
    touch(path("top.png"));
    Delivery got;
    t_TwMedia m = record(path("") + "/");
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 0);
    const int result = execWith(d, [&] {
        settle();
        QLineEdit* pathField = d->comboPath->lineEdit();
        pathField->setText(path("sub"));
        QTest::keyClick(pathField, Qt::Key_Return);
        settle();
        EXPECT_EQ(listed(*d), (QStringList{"..", "in.png"}));
        EXPECT_EQ(d->comboPath->currentText(), path("sub"));
        // Relative to the folder listed: "nothing.png" is nowhere.
        d->editName->setText("nothing.png");
        QTest::keyClick(d->editName, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_TRUE(asked.last().contains(path("sub/nothing.png"))) << asked.last().toStdString();
        d->editName->setText("../top.png");
        QTest::keyClick(d->editName, Qt::Key_Return);
    });
    delete d;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(got.files, QStringList{"top.png "});
}

// Return in the path field runs the typed path once: a folder that does not exist is one
// warning, a relative one is taken from the folder listed; the typed text does not join the
// offered folders.
TEST_F(ChooserTest, ReturnInThePathFieldRunsTheTypedPathOnce)
{
    QDir(tmp.path()).mkdir("sub");
    touch(path("sub/in.png"));
    const QString top = QDir(tmp.path()).absolutePath();
    const struct {
        QString typed;
        int warnings;
        QString dir;
    } cases[] = {{path("missing"), 1, top}, {"sub", 0, path("sub")}};
    for (const auto& c : cases) {
        asked.clear();
        t_TwMedia m = record(path("") + "/");
        XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
        settle();
        QLineEdit* pathField = d.comboPath->lineEdit();
        pathField->setText(c.typed);
        // The combo hands its keys to its field, as with the user's typing.
        QTest::keyClick(d.comboPath, Qt::Key_Return);
        settle();
        ASSERT_EQ(asked.size(), c.warnings) << c.typed.toStdString() << ": " << asked.join(" | ").toStdString();
        if (c.warnings)
            EXPECT_TRUE(asked[0].startsWith("Invalid path: Could not switch current path to<br><br>" + c.typed));
        EXPECT_EQ(d.comboPath->findText(c.typed), -1) << c.typed.toStdString();
        EXPECT_EQ(d.dir.absolutePath(), c.dir) << c.typed.toStdString();
        EXPECT_EQ(d.comboPath->currentText(), c.dir) << c.typed.toStdString();
    }
}

// The first size leaves every label and check box its whole text beside the preview.
TEST_F(ChooserTest, TheFirstSizeFitsEveryLabel)
{
    t_TwMedia m = record(path("") + "/");
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 1);
    EXPECT_GE(d.width(), 500);
    EXPECT_GE(d.height(), 400);
    d.show();
    settle();
    for (QWidget* w : std::initializer_list<QWidget*>{d.labelPath, d.labelName, d.labelType, d.checkSeq, d.checkRelpath,
                                                      d.checkIconsbuilding})
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
}

// The row labels stand right-aligned and vertically centred; the file name and type labels are
// 64 pixels wide.
TEST_F(ChooserTest, RowLabelsAlignRight)
{
    XoChooseMediaDlg d(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
    for (QLabel* l : {d.labelPath, d.labelName, d.labelType})
        EXPECT_EQ(l->alignment(), Qt::AlignRight | Qt::AlignVCenter) << l->objectName().toStdString();
    for (QLabel* l : {d.labelName, d.labelType}) {
        EXPECT_EQ(l->minimumWidth(), 64) << l->objectName().toStdString();
        EXPECT_EQ(l->maximumWidth(), 64) << l->objectName().toStdString();
    }
}

TEST_F(ChooserTest, MultipleSelectionStopsAtDepth64)
{
    QString folder = path("d");
    QString rel;
    for (int i = 1; i <= 70; ++i) {
        rel += (i > 1 ? "/" : "") + QString("d%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(path(rel)));
        touch(path(rel + "/f.png"));
    }
    Delivery got;
    t_TwMedia m = record(path("") + "/");
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 0);
    execWith(d, [&] {
        settle();
        d->listDir->setCurrentItem(entry(*d, "d1"));
        d->buttonOK->click();
    });
    delete d;
    EXPECT_EQ(got.files.size(), 64);
}

TEST_F(ChooserTest, OneSelectedFileIsOneCallWithTheAcceptedMedia)
{
    touch(path("one.png"));
    QDir(tmp.path()).mkdir("sub");
    touch(path("sub/x.png"));
    Delivery got;
    t_TwMedia m = record(path("") + "/");
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 0);
    execWith(d, [&] {
        settle();
        d->listDir->setCurrentItem(entry(*d, "one.png"));
        entry(*d, "sub")->setSelected(true); // not descended with a single file chosen
        d->buttonOK->click();
    });
    delete d;
    EXPECT_EQ(got.files, QStringList{"one.png "});
    EXPECT_EQ(got.labels, QStringList{""});
}

// In the detailed list the rows selected there join the icon list's selection, which keeps what
// was selected before; the accepted folder joins the places.
TEST_F(ChooserTest, DetailedSelectionJoinsTheIconListsAndThePlacesGrow)
{
    for (const char* f : {"a.png", "b.png", "c.png"}) touch(path(f));
    Delivery got;
    t_TwMedia m = record(path("") + "/");
    auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, &got, &collect, 0);
    XoSetPrompter([](const XoPrompt& q) { return int(q.buttons.indexOf("Detailed List")); });
    const QString folder = QDir(tmp.path()).absolutePath();
    XoChooseMediaDlg::_places.removeAll(folder);
    XoChooseMediaDlg::_places.removeAll(folder + "/");
    execWith(d, [&] {
        settle();
        d->listDir->setCurrentItem(entry(*d, "a.png")); // chosen in the icon list first
        d->buttonListMode->setChecked(true);
        EXPECT_FALSE(d->listDir2->isHidden());
        EXPECT_TRUE(entry(*d, "c.png") && entry(*d, "c.png")->twin);
        entry(*d, "c.png")->twin->setSelected(true);
        d->buttonOK->click();
    });
    const QString shown = d->comboPath->currentText();
    delete d;
    EXPECT_EQ(got.files, (QStringList{"a.png ", "c.png "}));
    EXPECT_TRUE(XoChooseMediaDlg::_places.contains(shown)) << shown.toStdString();
}

// Pixels compared in one format: a picture's round trip through QPixmap may change its format.
QImage argb(const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32); }

QImage testIcon(t_TwMedia* m) { return XoMediaIconImage(m->digits ? XO_ICON_SEQUENCE : XO_ICON_STILL); }

std::atomic<int> slowCalls{0};
QImage slowIcon(t_TwMedia* m)
{
    ++slowCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return testIcon(m);
}

// A format probe: one video stream, still when the file is empty.
int stillProbe(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 1;
    m->start = 0;
    m->end = QFileInfo(QFile::decodeName(m->fname)).size() ? 4 : 0;
    return 1;
}

TEST_F(ChooserTest, BuiltInIconProbesTheRecord)
{
    TwPlugIFormat* pictures = formats.all.front().get(); // png;tga
    pictures->Probe = reinterpret_cast<void*>(&stillProbe);
    touch(path("still.png"));
    touch(path("clip.png"), 10);
    touch(path("notes.txt"));
    XoSetMediaIconFunction(nullptr);
    struct Case {
        const char* file;
        XoMediaIconKind kind;
        uint32_t flags;
    } cases[] = {{"still.png", XO_ICON_STILL, 1}, {"clip.png", XO_ICON_VIDEO, 1}, {"notes.txt", XO_ICON_GENERIC, 0}};
    for (const Case& c : cases) {
        t_TwMedia m = record(path(c.file));
        EXPECT_EQ(argb(XoMediaIcon16Image(&m)), argb(XoMediaIconImage(c.kind))) << c.file;
        EXPECT_EQ(uint32_t(m.flags), c.flags) << c.file; // the probe filled the record in
    }
}

TEST_F(ChooserTest, IconThreadGivesEntriesTheirIcons)
{
    for (const char* f : {"p1.png", "p2.png", "still.png"}) touch(path(f));
    XoSetMediaIconFunction(&testIcon);
    t_TwMedia m = record(path("") + "/");
    {
        XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
        settle();
        const QImage generic = entry(d, "still.png")->icon.toImage();
        d.checkIconsbuilding->setChecked(true);
        settle();
        d.iconThread->wait();
        settle();
        EXPECT_EQ(argb(entry(d, "p[1,2].png")->icon.toImage()), argb(XoMediaIconImage(XO_ICON_SEQUENCE)));
        EXPECT_EQ(argb(entry(d, "still.png")->icon.toImage()), argb(XoMediaIconImage(XO_ICON_STILL)));
        EXPECT_NE(argb(XoMediaIconImage(XO_ICON_SEQUENCE)), argb(XoMediaIconImage(XO_ICON_STILL)));
        // The twins keep the picture they were made with.
        EXPECT_EQ(argb(entry(d, "still.png")->twin->icon(0).pixmap(16, 16).toImage()), argb(generic));
    }
    // Stopping while a slow probe runs takes effect after that file.
    XoSetMediaIconFunction(&slowIcon);
    for (int i = 0; i < 20; ++i) touch(path(QString("z%1.tga").arg(i * 3)));
    {
        XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
        d.checkIconsbuilding->setChecked(true);
        settle();
        slowCalls = 0;
        d.reread();
        QCoreApplication::processEvents(); // the re-listing stops the run first
        EXPECT_LT(slowCalls.load(), 22);
        d.iconThread->stopAndWait();
    }
    XoSetMediaIconFunction(nullptr);
}

TEST_F(ChooserTest, ListModesAndPreview)
{
    touch(path("a.png"));
    t_TwMedia m = record(path("a.png"));
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    settle();
    XoSetPrompter([](const XoPrompt& q) { return int(q.buttons.indexOf("Detailed List")); });
    d.buttonListMode->setChecked(true);
    EXPECT_FALSE(d.buttonListMode->isChecked());
    EXPECT_EQ(d.listMode, 1);
    EXPECT_TRUE(d.listDir->isHidden());
    EXPECT_FALSE(d.listDir2->isHidden());
    XoSetPrompter([](const XoPrompt&) { return -1; }); // dismissed
    d.buttonListMode->setChecked(true);
    EXPECT_EQ(d.listMode, 1);
    // The preview off: the trim control hidden.
    d.buttonPreview->click();
    EXPECT_EQ(d.previewOn, 0);
    EXPECT_TRUE(d.trimCtrl->isHidden());
}

// A preview that counts what it is handed and gives back its record with a mark set in it.
struct CountingPreview : XoMediaPreview {
    static inline int shown = 0;
    t_TwMedia media{};
    explicit CountingPreview(QWidget* parent) : XoMediaPreview(parent) {}
    void setMedia(void*, t_TwMedia* m) override
    {
        ++shown;
        media = m ? *m : t_TwMedia{};
        media.t1 = 2.5;
    }
    int getMedia(t_TwMedia* out) override
    {
        *out = media;
        return 1;
    }
};

// A preview that notes the names it is handed.
struct NamesPreview : XoMediaPreview {
    static inline QStringList names;
    explicit NamesPreview(QWidget* parent) : XoMediaPreview(parent) {}
    void setMedia(void*, t_TwMedia* m) override { names << (m ? QString::fromLocal8Bit(m->fname) : QString()); }
    int getMedia(t_TwMedia*) override { return 0; }
};

// The dialog shown on a folder (the bin's last one) hands the preview nothing: it would probe the
// folder as a media file and log it as unusable. A file chosen then is shown.
TEST_F(ChooserTest, AFolderToStartFromIsNotPreviewed)
{
    touch(path("a.png"));
    t_TwMedia start = record(tmp.path() + "/");
    NamesPreview::names.clear();
    XoSetMediaPreviewMaker([](QWidget* parent) -> XoMediaPreview* { return new NamesPreview(parent); });
    XoChooseMediaDlg d(nullptr, &start, 0, nullptr, nullptr, nullptr, 0);
    XoSetMediaPreviewMaker(nullptr);
    d.show();
    settle();
    for (const QString& n : NamesPreview::names)
        EXPECT_TRUE(n.isEmpty() || !QFileInfo(n).isDir()) << n.toStdString();
    t_TwMedia file = record(path("a.png"));
    d.selectMediaFile(&file);
    ASSERT_FALSE(NamesPreview::names.isEmpty());
    EXPECT_EQ(NamesPreview::names.last(), path("a.png"));
}

// The current media chosen again: the preview keeps it (current takes the preview's copy with its
// marks) when the record is the same byte for byte, or when it is the same file not probed yet
// while the current one is; a record of the same file that differs otherwise reloads it.
TEST_F(ChooserTest, TheSameMediaAgainKeepsThePreview)
{
    XoSetMediaPreviewMaker([](QWidget* parent) -> XoMediaPreview* { return new CountingPreview(parent); });
    touch(path("a.png"));
    XoChooseMediaDlg d(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
    XoSetMediaPreviewMaker(nullptr);
    CountingPreview::shown = 0;
    t_TwMedia probed = record(path("a.png"));
    probed.flags = 1;
    d.selectMediaFile(&probed);
    EXPECT_EQ(CountingPreview::shown, 1);
    EXPECT_EQ(double(d.current.t1), 0.0);

    const struct {
        uint32_t flags;
        double t0;
        bool reloads;
    } cases[] = {
        {1, 0, false},   // the current record itself, as the preview hands it back
        {0, 0, false},   // the same file, not probed: the probed one stays
        {0, 7, false},   // not probed, other marks: still kept
        {2, 2.5, true},  // probed otherwise: shown afresh
        {1, 0, true},    // other flags and marks than the current record
    };
    for (const auto& c : cases) {
        const int before = CountingPreview::shown;
        t_TwMedia m = c.reloads || c.flags ? d.current : record(path("a.png"));
        m.flags = c.flags;
        if (c.t0) m.t0 = c.t0;
        if (&c == &cases[4]) m.t1 = 0;
        d.selectMediaFile(&m);
        EXPECT_EQ(CountingPreview::shown - before, c.reloads ? 1 : 0) << c.flags << " " << c.t0;
        if (!c.reloads) EXPECT_EQ(double(d.current.t1), 2.5) << c.flags << " " << c.t0; // the preview's copy
        EXPECT_EQ(d.editName->text(), "a.png");
    }
}

// Accepted with the preview on, the caller gets the preview's copy with the marks set there; with
// the preview off, the record as the listing made it.
TEST_F(ChooserTest, AcceptedMediaCarriesTheMarksOnlyWithThePreviewOn)
{
    touch(path("a.png"));
    touch(path("b.png"));
    for (const bool on : {true, false}) {
        XoSetMediaPreviewMaker([](QWidget* parent) -> XoMediaPreview* { return new CountingPreview(parent); });
        t_TwMedia m = record(path("a.png"));
        auto* d = new XoChooseMediaDlg(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
        XoSetMediaPreviewMaker(nullptr);
        const int result = execWith(d, [&] {
            settle();
            if (!on) d->buttonPreview->click();
            EXPECT_EQ(d->previewOn, on ? 1 : 0);
            d->listDir->setCurrentItem(entry(*d, "b.png"));
            QMetaObject::invokeMethod(d, "accept");
        });
        delete d;
        EXPECT_EQ(result, 1) << on;
        EXPECT_EQ(QFileInfo(QFile::decodeName(m.fname)).fileName(), "b.png") << on;
        EXPECT_EQ(double(m.t1), on ? 2.5 : 0.0) << on;
    }
}

// F1 stops at the dialog; every other key is left to the widgets around it.
TEST_F(ChooserTest, OnlyF1IsTakenByTheDialog)
{
    XoChooseMediaDlg d(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
    for (int key : {int(Qt::Key_F1), int(Qt::Key_F2), int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_A)}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &e);
        EXPECT_EQ(e.isAccepted(), key == Qt::Key_F1) << key;
    }
}


// Return or Enter pressed in either list opens the current entry as a double click does; the
// key's release alone opens nothing.
TEST_F(ChooserTest, ReturnPressedInAListOpensTheCurrentEntry)
{
    QDir(tmp.path()).mkdir("inner");
    touch(path("inner/a.png"));
    struct Case {
        bool detailed;
        int key;
    } cases[] = {{false, Qt::Key_Return}, {false, Qt::Key_Enter}, {true, Qt::Key_Return}, {true, Qt::Key_Enter}};
    for (const Case& c : cases) {
        t_TwMedia m = record(path("") + "/");
        XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
        settle();
        XoSMItem* folder = entry(d, "inner");
        ASSERT_TRUE(folder && folder->twin);
        QWidget* list = d.listDir;
        if (c.detailed) {
            d.listDir2->setCurrentItem(folder->twin);
            list = d.listDir2;
        } else {
            d.listDir->setCurrentItem(folder);
        }
        QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &release);
        settle();
        EXPECT_EQ(d.dir.absolutePath(), QDir(tmp.path()).absolutePath()) << c.detailed << " " << c.key;
        EXPECT_TRUE(entry(d, "inner")) << c.detailed << " " << c.key;
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        settle();
        EXPECT_EQ(d.dir.absolutePath(), path("inner")) << c.detailed << " " << c.key;
        EXPECT_EQ(listed(d), (QStringList{"..", "a.png"})) << c.detailed << " " << c.key;
    }
}

// Opening no entry, in either list, does nothing.
TEST_F(ChooserTest, OpeningNoEntryDoesNothing)
{
    QDir(tmp.path()).mkdir("inner");
    t_TwMedia m = record(path("") + "/");
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    settle();
    const QStringList before = listed(d);
    ASSERT_TRUE(before.contains("inner"));
    QMetaObject::invokeMethod(&d, "doubleclicked", Q_ARG(QListWidgetItem*, nullptr));
    QMetaObject::invokeMethod(&d, "doubleclicked2", Q_ARG(QTreeWidgetItem*, nullptr));
    settle();
    EXPECT_EQ(d.dir.absolutePath(), QDir(tmp.path()).absolutePath());
    EXPECT_EQ(listed(d), before);
    EXPECT_EQ(d.result(), 0);
}
TEST(MediaPreview, FirstFrameViewKeepsRelativeNames)
{
    std::strcpy(fn_host, "/opt/velmira/bin/vmedit");
    XoFirstFrameView v(nullptr);
    t_TwMedia m{};
    std::strcpy(m.fname, "<hostdir>/../media/clip.png");
    m.t1 = 2.5;
    v.setMedia(nullptr, &m);
    EXPECT_TRUE(v.frame().isNull()); // no format reads it
    t_TwMedia out{};
    v.getMedia(&out);
    EXPECT_STREQ(out.fname, "<hostdir>/../media/clip.png");
    EXPECT_EQ(double(out.t1), 2.5);
    v.setMedia(nullptr, nullptr);
    v.getMedia(&out);
    EXPECT_EQ(out.fname[0], 0);
}

// A name that begins with a path macro is expanded for the view and comes back as the relative
// form of the expanded name (one slash after the macro, folders split at either slash); an
// absolute name, and one that merely begins like a macro, come back as they were given.
TEST(MediaPreview, FirstFrameViewMakesOnlyMacroNamesRelativeAgain)
{
    std::strcpy(fn_host, "/opt/velmira/bin/vmedit");
    const std::string host = pathHostPath(nullptr);
    ASSERT_FALSE(host.empty());
    const std::string home = host + "/home", oldUser = pt_user;
    std::strcpy(pt_user, home.c_str());
    XoFirstFrameView v(nullptr);
    const struct {
        const char* name;
        const char* back;
    } rows[] = {
        {"<hostdir>/../media/clip.png", "<hostdir>/../media/clip.png"},
        {"/media/clip.png", "/media/clip.png"},
        {"<hostdirs>/clip.png", "<hostdirs>/clip.png"},
        {"<hostdir>//sub\\clip.png", "<hostdir>/sub/clip.png"},
        {"<homedir>/clip.png", "<hostdir>/home/clip.png"},
    };
    for (const auto& r : rows) {
        t_TwMedia m{};
        std::strcpy(m.fname, r.name);
        v.setMedia(nullptr, &m);
        t_TwMedia out{};
        v.getMedia(&out);
        EXPECT_STREQ(out.fname, r.back) << r.name;
    }
    std::strcpy(pt_user, oldUser.c_str());
}

TEST(MediaChooser, SlotTable)
{
    const QMetaObject* mo = &XoChooseMediaDlg::staticMetaObject;
    EXPECT_STREQ(mo->superClass()->className(), "QDialog");
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Slot),
              (QStringList{"accept()", "reject()", "sequenceschecked(bool)", "iconsbuildingchecked(bool)",
                           "typechanged(QString)", "clicked(QListWidgetItem*)", "doubleclicked(QListWidgetItem*)",
                           "clicked2(QTreeWidgetItem*)", "doubleclicked2(QTreeWidgetItem*)", "changedrive(int)",
                           "cdup()", "preview()", "changeListMode(bool)"}));
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal), QStringList{});
}

} // namespace

// The kinds decide before the names: the computer and a root come before folders and files
// whatever their names, folders before files, ".." before every folder; only then the column.
TEST(MediaEntries, KindsBeforeNamesInTheDetailedOrder)
{
    QListWidget list;
    QTreeWidget view;
    view.setColumnCount(4);
    auto make = [&](XoSMItemType kind, const char* name) {
        auto* item = new XoSMItem(nullptr, &list, kind);
        item->twin = new XoSMItem2(&view, item);
        item->setName(name);
        return item->twin;
    };
    struct Case {
        XoSMItemType a;
        const char* an;
        XoSMItemType b;
        const char* bn;
        int expected;
    } cases[] = {
        {SMMediaFile, "!.png", SMRoot, "/", 1},   {SMRoot, "/", SMMediaFile, "!.png", -1},
        {SMDir, "!", SMComputer, "Z", 1},         {SMComputer, "Z", SMDir, "!", -1},
        {SMMediaFile, "!.png", SMComputer, "Z", 1}, {SMComputer, "Z", SMMediaFile, "!.png", -1},
        {SMMediaFile, "!.png", SMDir, "z", 1},    {SMDir, "z", SMMediaFile, "!.png", -1},
        {SMDir, "!", SMDir, "..", 1},             {SMDir, "..", SMDir, "!", -1},
        {SMRoot, "/", SMComputer, "Z", -1},       {SMComputer, "Z", SMRoot, "/", 1},
        {SMFile, "!", SMRoot, "/", -1},           {SMFile, "z", SMMediaFile, "a.png", 1},
        {SMMediaFile, "B.png", SMMediaFile, "a.png", -1},
    };
    for (const Case& c : cases) {
        XoSMItem2* a = make(c.a, c.an);
        XoSMItem2* b = make(c.b, c.bn);
        EXPECT_EQ(a->compare(b, 0, true), c.expected) << c.a << c.an << " " << c.b << c.bn;
        EXPECT_EQ(a->compare(b, 0, false), c.expected) << c.a << c.an << " " << c.b << c.bn;
    }
}

// The stand-in preview: at least 160 by 120; reading its media back answers 1 in every case, with
// a record, without one, and without a place to copy it to.
TEST(MediaPreview, FirstFrameViewAnswersOneAndKeepsItsSize)
{
    XoFirstFrameView v(nullptr);
    EXPECT_EQ(v.objectName(), QStringLiteral("FirstFrameView"));
    EXPECT_EQ(v.minimumSize(), QSize(160, 120));
    t_TwMedia out{};
    out.fname[0] = 'x';
    EXPECT_EQ(v.getMedia(&out), 1);
    EXPECT_EQ(out.fname[0], 0); // nothing set: an empty record
    EXPECT_EQ(v.getMedia(nullptr), 1);
    t_TwMedia m{};
    std::strcpy(m.fname, "/nowhere/clip.png");
    v.setMedia(nullptr, &m);
    EXPECT_EQ(v.getMedia(&out), 1);
    EXPECT_STREQ(out.fname, "/nowhere/clip.png");
    EXPECT_EQ(v.getMedia(nullptr), 1);
}

// Two entries of one kind by the size, modification and creation columns: the larger or newer
// first (-1), the smaller or older after (1), equal values 0.
TEST(MediaEntries, SizesAndDatesLargestAndNewestFirst)
{
    QListWidget list;
    QTreeWidget view;
    view.setColumnCount(4);
    auto make = [&](uint64_t size, qint64 secs) {
        auto* item = new XoSMItem(nullptr, &list, SMMediaFile);
        item->size = size;
        item->modified = QDateTime::fromSecsSinceEpoch(secs);
        item->created = QDateTime::fromSecsSinceEpoch(secs);
        item->twin = new XoSMItem2(&view, item);
        item->setName("a.png");
        return item->twin;
    };
    XoSMItem2* big = make(5000, 2000000);
    XoSMItem2* small = make(40, 1000000);
    XoSMItem2* same = make(40, 1000000);
    for (int col : {1, 2, 3}) {
        EXPECT_EQ(big->compare(small, col, true), -1) << col;
        EXPECT_EQ(small->compare(big, col, true), 1) << col;
        EXPECT_EQ(small->compare(same, col, true), 0) << col;
        EXPECT_EQ(small->compare(big, col, false), 1) << col;
    }
    EXPECT_EQ(small->compare(same, 0, true), 0);
}

// An icon-list entry paints its picture at (2, 1) of its cell and its name to the right, at
// x = picture width + 4, standing on the line max(picture height, font height) - descent.
TEST(MediaEntries, IconListEntryPaintsPictureAndName)
{
    QListWidget list;
    auto* delegate = new XoSMItemDelegate(&list);
    list.setItemDelegate(delegate);
    QPixmap pic(16, 16);
    pic.fill(Qt::red);
    auto* item = new XoSMItem(nullptr, &list, SMFile);
    item->setPicture(pic);
    item->setName("W");
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.state &= ~QStyle::State_Selected;
    option.rect = QRect(10, 20, 100, 40);
    QImage img(140, 80, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        delegate->paint(&p, option, list.model()->index(list.row(item), 0));
    }
    const QRect at(12, 21, 16, 16);
    for (int y = 15; y < 45; ++y)
        for (int x = 5; x < 40; ++x)
            EXPECT_EQ(img.pixelColor(x, y) == QColor(Qt::red), at.contains(x, y)) << x << "," << y;
    const QFontMetrics fm(option.font);
    const int base = 20 + std::max(16, fm.height()) - fm.descent();
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!at.contains(x, y) && qGray(img.pixel(x, y)) < 128) {
                ++dark;
                EXPECT_GE(x, 10 + 16 + 4 + fm.minLeftBearing() - 1) << x << "," << y;
                EXPECT_LE(y, base + 1) << x << "," << y;
            }
    EXPECT_GT(dark, 0);
}

// The name of an icon-list entry stands exactly where the same text drawn at x = picture width + 4
// on the base line max(picture height, font height) - descent stands.
TEST(MediaEntries, IconListNameStandsAtPictureWidthPlusFour)
{
    QListWidget list;
    auto* delegate = new XoSMItemDelegate(&list);
    list.setItemDelegate(delegate);
    struct Case {
        int picW, picH;
    };
    for (const Case& c : {Case{16, 16}, Case{9, 40}, Case{0, 0}}) {
        auto* item = new XoSMItem(nullptr, &list, SMFile);
        QPixmap pic;
        if (c.picW) {
            pic = QPixmap(c.picW, c.picH);
            pic.fill(Qt::red);
            item->setPicture(pic);
        }
        item->setName("Wide name");
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.state &= ~QStyle::State_Selected;
        option.rect = QRect(10, 20, 150, 50);
        QImage got(200, 90, QImage::Format_ARGB32), want(200, 90, QImage::Format_ARGB32);
        got.fill(Qt::white);
        want.fill(Qt::white);
        {
            QPainter p(&got);
            delegate->paint(&p, option, list.model()->index(list.row(item), 0));
        }
        {
            QPainter p(&want);
            if (c.picW) p.drawPixmap(QPoint(12, 21), pic);
            p.setFont(option.font);
            p.setPen(option.palette.color(QPalette::Text));
            const QFontMetrics fm(option.font);
            p.drawText(QPoint(10 + c.picW + 4, 20 + std::max(c.picH, fm.height()) - fm.descent()), "Wide name");
        }
        EXPECT_EQ(got, want) << c.picW << "x" << c.picH;
        delete item;
    }
}

// The dialog at start: 500 by 400, at least 320 by 280, "Select Media"; the preview at least 320
// wide inside a margin of 2 with a sunken panel frame, shown with its button on.
TEST_F(ChooserTest, StartSizesAndThePreviewsFrame)
{
    t_TwMedia m = record(path("") + "/");
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Select Media"));
    EXPECT_EQ(d.minimumSize(), QSize(320, 280));
    ASSERT_TRUE(d.trimCtrl);
    EXPECT_EQ(d.trimCtrl->minimumWidth(), 320);
    const int fw = d.trimCtrl->frameWidth(); // the frame stands around the margin
    EXPECT_EQ(d.trimCtrl->contentsMargins(), QMargins(2 + fw, 2 + fw, 2 + fw, 2 + fw));
    EXPECT_EQ(d.trimCtrl->frameStyle(), QFrame::Panel | QFrame::Sunken);
    EXPECT_EQ(d.previewOn, 1);
    EXPECT_TRUE(d.buttonPreview->isChecked());
}

// The list-mode menu asked as a question: its entries "List" and "Detailed List", dismissed by
// default; so a run without windows (the batch answer) leaves the list as it is, from either mode.
TEST_F(ChooserTest, ListModeMenuIsDismissedWithoutAnAnswer)
{
    touch(path("a.png"));
    t_TwMedia m = record(path("a.png"));
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    settle();
    QStringList buttons;
    int defaultButton = -7, escapeButton = -7;
    XoSetPrompter([&](const XoPrompt& q) {
        buttons = q.buttons;
        defaultButton = q.defaultButton;
        escapeButton = q.escapeButton;
        return 1;
    });
    d.buttonListMode->setChecked(true);
    EXPECT_EQ(buttons, (QStringList{"List", "Detailed List"}));
    EXPECT_EQ(defaultButton, -1);
    EXPECT_EQ(escapeButton, -1);
    ASSERT_EQ(d.listMode, 1);
    XoSetPrompter(nullptr);
    for (int mode : {1, 0}) {
        if (mode == 0) {
            XoSetPrompter([](const XoPrompt&) { return 0; });
            d.buttonListMode->setChecked(true);
            XoSetPrompter(nullptr);
        }
        ASSERT_EQ(d.listMode, mode);
        d.buttonListMode->setChecked(true);
        EXPECT_FALSE(d.buttonListMode->isChecked());
        EXPECT_EQ(d.listMode, mode);
        EXPECT_EQ(d.listDir->isHidden(), mode == 1);
        EXPECT_EQ(d.listDir2->isHidden(), mode == 0);
    }
}
