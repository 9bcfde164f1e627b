/*
 * Drives the log's file side through update() and compares the bytes that reach real files in
 * /tmp. The tests cover level filtering, the length limit of a line, the cut at the size limit,
 * two threads writing at once, and names that cannot be written as a regular file. Each test makes
 * its own XoLog and sets no window or splash, so only the file and the error output are looked at.
 * File names are unique per call, and a test that creates a file removes it at its end.
 */
#include "xolog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pipetrap.h"

namespace {

// The process id keeps parallel runs apart and the counter keeps calls apart, so a leaf used
// again, as in the cut test, still gives a new name. Nothing is created here.
QString tempLog(const char* leaf)
{
    static int n = 0;
    return QStringLiteral("/tmp/vmlog_%1_%2_%3").arg(getpid()).arg(n++).arg(QLatin1String(leaf));
}

// The marker tells a file that cannot be opened from an empty one, which gives "".
std::string contents(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

void writeBytes(const QString& name, const std::string& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
}

// A last piece without a newline still counts as a line: "a\nb" and "a\nb\n" both give two
// entries. A test that cares about the final newline must check it separately.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) {
            out.push_back(text.substr(from));
            break;
        }
        out.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return out;
}

} // namespace

TEST(Log, LevelsAndPlainLines)
{
    const QString name = tempLog("levels.log");
    XoLog log(2048);
    EXPECT_EQ(log.maxLines, 2048u);
    log.setFile(name, 100000);
    log.update(1, "debug %d", 1);
    log.update(1, QStringLiteral("debug text"));
    // Both lines so far are level 1 while log.level is 0, so they are dropped and the file has not
    // even been created.
    EXPECT_EQ(contents(name), "<missing>");
    log.update(0, "always %s", "written");
    // The QString overload takes the text as it is; "%d" must come out unchanged.
    log.update(QStringLiteral("100%d sure"));
    log.update("%s", ""); // empty lines are ignored
    log.level = 1;
    log.update(1, "now %d", 2);
    log.update(1, QStringLiteral("now text"));
    log.update(2, "never");
    EXPECT_EQ(contents(name), "always written\n100%d sure\nnow 2\nnow text\n");
    log.clearFile();
    EXPECT_FALSE(QFile::exists(name));
}

TEST(Log, FormattedLinesStopAt1023Characters)
{
    const QString name = tempLog("long.log");
    XoLog log(name, 0);
    std::string big(2000, 'q');
    log.update("%s", big.c_str());
    // 2000 characters go in; 1023 and the newline, 1024 bytes in all, come out.
    EXPECT_EQ(contents(name), std::string(1023, 'q') + "\n");
    QFile::remove(name);
}

TEST(Log, SetFileRemovesTheEarlierFile)
{
    const QString first = tempLog("first.log");
    const QString second = tempLog("second.log");
    XoLog log(first, 0);
    log.update("one");
    EXPECT_TRUE(QFile::exists(first));
    log.setFile(second, 0);
    // The first file is gone as soon as the name changes, before anything is logged to the second.
    EXPECT_FALSE(QFile::exists(first));
    log.update("two");
    EXPECT_EQ(contents(second), "two\n");
    QFile::remove(second);
}

TEST(Log, CutToLastThreeQuartersPastTheLimit)
{
    struct Case {
        const char* name;
        size_t before; // bytes in the file before the append
        unsigned long limit;
        size_t after; // expected size after the append
    } cases[] = {
        {"100010 after append", 100010 - 5, 100000, 75008},
        {"exactly at the limit", 100000 - 5, 100000, 100000},
        {"no limit", 200000, 0, 200005},
    };
    // "WXYZ" and its newline add 5 bytes, hence the "- 5" in the table. Past the limit a quarter,
    // rounded down, goes from the front: 100010 - 25002 = 75008. A file of exactly 100000 bytes is
    // not cut.
    for (const Case& c : cases) {
        const QString name = tempLog("cut.log");
        std::string prior;
        // Bytes that vary with their position let the comparison below notice a tail taken from
        // the wrong offset.
        for (size_t i = 0; i < c.before; ++i) prior += char('a' + i % 26);
        writeBytes(name, prior);
        XoLog log(2048);
        log.file = name; // name it without removing what is there
        log.maxFileSize = uint32_t(c.limit);
        log.update("WXYZ");
        const std::string all = prior + "WXYZ\n";
        const std::string now = contents(name);
        EXPECT_EQ(now.size(), c.after) << c.name;
        EXPECT_EQ(now, all.substr(all.size() - c.after)) << c.name;
        QFile::remove(name);
    }
}

TEST(Log, TwoWritersNeitherLoseNorGarbleLines)
{
    const int perThread = 3000;
    auto writer = [](XoLog* log, int id, int n) {
        for (int i = 0; i < n; ++i) log->update("writer%d line %05d ----------", id, i);
    };
    auto wellFormed = [](const std::string& l, int* id, int* n) {
        // sscanf already returns 2 once both numbers are read, whatever follows them; the length
        // of 29 catches lines that were joined or cut short.
        return sscanf(l.c_str(), "writer%d line %05d ----------", id, n) == 2 && l.size() == 29;
    };

    // Without a limit every line arrives whole, in order per writer.
    {
        const QString name = tempLog("threads.log");
        XoLog log(name, 0);
        std::thread a(writer, &log, 1, perThread), b(writer, &log, 2, perThread);
        a.join();
        b.join();
        const auto ls = lines(contents(name));
        ASSERT_EQ(ls.size(), size_t(2 * perThread));
        // Indexed by writer id, so entry 0 is unused. Lines of the two writers may mix freely, but
        // each writer's numbers must run 0, 1, 2 without a gap.
        int next[3] = {0, 0, 0};
        for (const std::string& l : ls) {
            int id = 0, n = 0;
            ASSERT_TRUE(wellFormed(l, &id, &n)) << l;
            ASSERT_TRUE(id == 1 || id == 2);
            EXPECT_EQ(n, next[id]++);
        }
        QFile::remove(name);
    }
    // With a limit the file is cut while both write; what stays is whole lines after the cut.
    {
        const QString name = tempLog("threadscut.log");
        XoLog log(name, 4000);
        std::thread a(writer, &log, 1, perThread), b(writer, &log, 2, perThread);
        a.join();
        b.join();
        const std::string text = contents(name);
        EXPECT_LE(text.size(), 4000u);
        // Each line takes 30 bytes with its newline. A cut happens just above 4000 bytes and
        // leaves about 3000; the bound allows one line less.
        EXPECT_GE(text.size(), 3000u - 30u);
        auto ls = lines(text);
        ASSERT_GT(ls.size(), 2u);
        for (size_t i = 1; i < ls.size(); ++i) { // the first line may start inside a line
            int id = 0, n = 0;
            EXPECT_TRUE(wellFormed(ls[i], &id, &n)) << ls[i];
        }
        EXPECT_EQ(text.back(), '\n');
        QFile::remove(name);
        QFile::remove(name + QStringLiteral(".tmp"));
    }
}

TEST(Log, MissingDirectoryIsSkippedSilently)
{
    XoLog log(QStringLiteral("/nonexistent/dir/vmedit.log"), 100);
    // update() returns 1 even though no file can be opened.
    EXPECT_EQ(log.update("lost"), 1);
}

// A pipe or a folder under the log's name: lines never wait on it and nothing replaces it; the
// refusal is told once on the error output.
TEST(Log, APipeOrAFolderUnderTheNameIsNotWritten)
{
    const QString pipe = tempLog("pipe.log"), folder = tempLog("folder.log");
    ASSERT_TRUE(vmtest::makePipe(pipe.toStdString()));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    for (const QString& name : {pipe, folder}) {
        XoLog log(name, 100);
        testing::internal::CaptureStderr();
        // Opening a pipe for writing blocks while nobody reads it, so the calls run under a time
        // limit instead of hanging the whole test run.
        ASSERT_TRUE(vmtest::returnsInTime(
            [&] {
                for (int i = 0; i < 3; ++i) log.update("line %d", i);
            },
            {pipe.toStdString()}))
            << name.toStdString();
        const std::string said = testing::internal::GetCapturedStderr();
        // Three lines were logged but the message appears once; the next name gets its own message
        // because it has a new XoLog.
        EXPECT_EQ(said, "vmedit: the log file '" + name.toStdString() + "' is not a regular file: it is not written\n");
        EXPECT_FALSE(QFileInfo(name).isFile());
        EXPECT_TRUE(QFileInfo(name).exists());
    }
    ::unlink(QFile::encodeName(pipe).constData());
    ::rmdir(QFile::encodeName(folder).constData());
}
