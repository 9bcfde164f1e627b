// Opening files that must be regular (a folder, a named pipe, a device under the name is refused
// and logged, and never waited on) and writing files whole (a failed write leaves the old file).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "pipetrap.h"
#include "xolog.h"
#include "xoregularfile.h"
#include "xosavefile.h"

namespace {

std::string contents(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

void put(const QString& name, const char* text)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The log in a file of the test's own while it lives.
struct LogTo {
    explicit LogTo(const QString& file) : old(Log) { Log = new XoLog(file, 0); }
    ~LogTo()
    {
        delete Log;
        Log = old;
    }
    XoLog* old;
};

} // namespace

TEST(RegularFiles, OnlyRegularFilesOpenAndNothingWaits)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file"), pipe = dir.filePath("pipe"), sub = dir.filePath("sub"),
                  toPipe = dir.filePath("to-pipe"), toFile = dir.filePath("to-file"), log = dir.filePath("log");
    put(file, "text");
    ASSERT_TRUE(vmtest::makePipe(pipe.toStdString()));
    ASSERT_TRUE(QDir().mkdir(sub));
    ASSERT_TRUE(QFile::link(pipe, toPipe));
    ASSERT_TRUE(QFile::link(file, toFile));
    struct Case {
        QString path;
        const char* mode;
        XoOpenResult result;
        int error; // errno after a failure
    } cases[] = {
        {file, "rb", XO_OPEN_DONE, 0},
        {toFile, "r", XO_OPEN_DONE, 0},
        {file, "a", XO_OPEN_DONE, 0},
        {dir.filePath("none"), "rb", XO_OPEN_MISSING, ENOENT},
        {dir.filePath("none/deeper"), "rb", XO_OPEN_MISSING, ENOENT},
        {pipe, "rb", XO_OPEN_NOT_REGULAR, EINVAL},
        {pipe, "a", XO_OPEN_NOT_REGULAR, EINVAL},
        {toPipe, "rb", XO_OPEN_NOT_REGULAR, EINVAL},
        {sub, "rb", XO_OPEN_NOT_REGULAR, EISDIR},
        {sub, "a", XO_OPEN_NOT_REGULAR, EISDIR},
        {"/dev/null", "rb", XO_OPEN_NOT_REGULAR, EINVAL},
    };
    LogTo logging(log);
    int refused = 0;
    for (const Case& c : cases) {
        const QByteArray path = QFile::encodeName(c.path);
        XoOpenResult got = XO_OPEN_FAILED;
        FILE* f = nullptr;
        int e = 0;
        ASSERT_TRUE(vmtest::returnsInTime(
            [&] {
                f = XoOpenRegular(path.constData(), c.mode, "test file", &got);
                e = errno;
            },
            {pipe.toStdString()}))
            << path.constData();
        EXPECT_EQ(got, c.result) << path.constData() << " " << c.mode;
        EXPECT_EQ(f != nullptr, c.result == XO_OPEN_DONE) << path.constData();
        if (f) std::fclose(f);
        if (!f) EXPECT_EQ(e, c.error) << path.constData();
        // The descriptor form answers alike.
        XoOpenResult fdGot = XO_OPEN_FAILED;
        const int fd = XoOpenRegularFd(path.constData(), c.mode[0] == 'a' ? O_WRONLY | O_APPEND : O_RDONLY,
                                       "test file", &fdGot);
        EXPECT_EQ(fdGot, c.result) << path.constData();
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of the file wait as usual";
            ::close(fd);
        }
        if (c.result == XO_OPEN_NOT_REGULAR) refused += 2;
        EXPECT_EQ(XoUnreadable(got), c.result == XO_OPEN_NOT_REGULAR) << path.constData();
    }
    // Each refusal is one log line naming the file.
    const std::string logged = contents(log);
    int lines = 0;
    for (size_t at = 0; (at = logged.find("* The test file '", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, refused) << logged;
    EXPECT_NE(logged.find("'" + pipe.toStdString() + "' is not a regular file"), std::string::npos) << logged;
    // What could not be opened is told apart from what is not there: a file there but unreadable.
    EXPECT_TRUE(XoUnreadable(XO_OPEN_FAILED));
    EXPECT_FALSE(XoUnreadable(XO_OPEN_MISSING));
}

TEST(RegularFiles, WholeFileWrites)
{
    QTemporaryDir dir;
    auto write = [](const QString& p, int result, bool* opened = nullptr) {
        return XoWriteWholeFile(
            QFile::encodeName(p).constData(),
            [&](FILE* f) {
                std::fputs("new", f);
                return result;
            },
            opened);
    };
    const QString file = dir.filePath("f.twcb");
    put(file, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    // A failed writer leaves the old file and no temporary one.
    bool opened = false;
    EXPECT_EQ(write(file, 0, &opened), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"f.twcb"}));
    // A written file takes the old one's place and keeps its permissions.
    EXPECT_EQ(write(file, 7), 7);
    EXPECT_EQ(contents(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A link is followed: the file it names is replaced, the link stays a link.
    const QString link = dir.filePath("link.twcb");
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    put(file, "o");
    EXPECT_EQ(write(link, 1), 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(file), "new");
    // A folder or a pipe under the name, and a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(vmtest::makePipe(dir.filePath("pipe").toStdString()));
    for (const char* name : {"sub", "pipe"}) {
        opened = true;
        EXPECT_EQ(write(dir.filePath(name), 1, &opened), 0) << name;
        EXPECT_FALSE(opened) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    EXPECT_FALSE(QFileInfo(dir.filePath("pipe")).isFile());
    EXPECT_EQ(write(dir.filePath("none/x.twcb"), 1, &opened), 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(errno, ENOENT);
}
