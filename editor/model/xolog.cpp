/*
 * Takes log lines from any thread, appends them to a size-limited file and posts them to up to two
 * GUI targets. The update() overloads filter and format, then dropLine() writes the file under
 * mutex_ and hands the line to postToViews() after releasing it, because that method locks again
 * for each target. The file is opened and closed for every line, so cutting can replace it by a
 * rename and the next line goes to the new file.
 */
#include "xolog.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "regularfile.h"

XoLog* Log = nullptr;
QWidget* (*XoLog::splashFactory)() = nullptr;

XoLogStringEvent::XoLogStringEvent(const QString& t) : VmCustomEvent(VM_EV_LOG_STRING), text(t) {}

XoLog::XoLog(unsigned long maxlines) : maxLines(uint32_t(maxlines)) {}

XoLog::XoLog(const QString& f, unsigned long maxsize)
{
    if (!f.isEmpty()) setFile(f, maxsize);
}

XoLog::~XoLog() { delete guard_; }

// Deletes the file that has been the log until now, so setting the same name again starts an empty
// log.
void XoLog::setFile(const QString& f, unsigned long maxsize)
{
    QMutexLocker lock(&mutex_);
    if (!file.isEmpty() && QFile::exists(file)) QFile::remove(file);
    file = f;
    maxFileSize = uint32_t(maxsize);
}

// A limit of 0 turns cutting off; a new limit takes effect with the next line written.
void XoLog::setMaxFileSize(unsigned long maxsize)
{
    QMutexLocker lock(&mutex_);
    maxFileSize = uint32_t(maxsize);
}

void XoLog::setMaxLines(unsigned long maxlines)
{
    QMutexLocker lock(&mutex_);
    maxLines = uint32_t(maxlines);
}

void XoLog::clearFile()
{
    QMutexLocker lock(&mutex_);
    if (!file.isEmpty() && QFile::exists(file)) QFile::remove(file);
}

void XoLog::clear() {}

int XoLog::update(const char* format, ...)
{
    if (!format) return 1;
    // Longer text is cut to 1023 bytes plus the terminating zero. The QString overloads have no
    // such limit and do not interpret percent signs.
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dropLine(buf);
    return 1;
}

int XoLog::update(const QString& text)
{
    dropLine(text.toLocal8Bit().constData());
    return 1;
}

int XoLog::update(int lv, const char* format, ...)
{
    // Lower numbers matter more: at level 2 a line of 2 passes and one of 3 is dropped before any
    // formatting is done.
    if (lv > level || !format) return 1;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dropLine(buf);
    return 1;
}

int XoLog::update(int lv, const QString& text)
{
    if (lv <= level) dropLine(text.toLocal8Bit().constData());
    return 1;
}

QWidget* XoLog::splashWindow() const
{
    QMutexLocker lock(&mutex_);
    return splash_;
}

XoLogWindow* XoLog::logWindow() const
{
    QMutexLocker lock(&mutex_);
    return window_;
}

void XoLog::setTargets(XoLogWindow* w, QObject* wobj, QWidget* s, QObject* sobj)
{
    QMutexLocker lock(&mutex_);
    window_ = w;
    windowTarget_ = wobj;
    splash_ = s;
    splashTarget_ = sobj;
}

namespace {

bool readWhole(const std::string& name, std::vector<char>& out)
{
    FILE* f = vmFopenRegular(name.c_str(), "rb");
    if (!f) return false;
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    off_t n = ok ? ftello(f) : -1;
    ok = ok && n >= 0 && fseeko(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(n));
        ok = n == 0 || fread(out.data(), 1, size_t(n), f) == size_t(n);
    }
    fclose(f);
    return ok;
}

// Keeps the last n - n / 4 bytes; the new contents go to a temporary file that then replaces
// the log, so a failed cut leaves the old file whole.
void cutFile(const std::string& name)
{
    std::vector<char> all;
    if (!readWhole(name, all)) return;
    const size_t n = all.size();
    // Of 1000 bytes the last 750 stay. The cut falls on a byte, not a line end, so the first line
    // left may be incomplete.
    const size_t keep = n - n / 4;
    std::string tmpl = name + ".XXXXXX";
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back(0);
    // The temporary file lies beside the log, so the rename stays within one file system and
    // replaces the log in one step.
    int fd = mkstemp(tmpName.data());
    if (fd < 0) return;
    struct stat st;
    if (stat(name.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777); // the cut log keeps its permissions
    FILE* t = fdopen(fd, "wb");
    if (!t) {
        close(fd);
        unlink(tmpName.data());
        return;
    }
    bool ok = keep == 0 || fwrite(all.data() + (n - keep), 1, keep, t) == keep;
    // Buffered data may fail to reach the disk only at fclose, so its result counts before the log
    // is replaced.
    ok = (fclose(t) == 0) && ok;
    if (!ok || rename(tmpName.data(), name.c_str()) != 0) unlink(tmpName.data());
}

} // namespace

// The caller must hold mutex_. The result is not success: true means that a refusal is new and the
// views should be told. A successful open resets this, so a later refusal is reported again.
bool XoLog::appendToFile(const char* line)
{
    if (file.isEmpty()) return false;
    const std::string name = file.toLocal8Bit().toStdString();
    // Something else under the name (a pipe, a folder) is never opened: a pipe without a reader
    // would hold every thread that logs.
    bool notRegular = false;
    FILE* f = vmFopenRegular(name.c_str(), "a", &notRegular);
    if (!f) {
        // Skipped silently, but a refusal is told once.
        const bool tell = notRegular && !refusedTold_;
        if (tell) {
            refusedTold_ = true;
            std::fprintf(stderr, "vmedit: the log file '%s' is not a regular file: it is not written\n", name.c_str());
        }
        return tell;
    }
    refusedTold_ = false;
    bool ok = fputs(line, f) >= 0 && fputc('\n', f) != EOF;
    long size = ftell(f);
    ok = (fclose(f) == 0) && ok;
    if (ok && maxFileSize != 0 && size > long(maxFileSize)) cutFile(name);
    return false;
}

void XoLog::postToViews(const char* line)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread();
    const QString text = QString::fromLocal8Bit(line);
    for (int which = 0; which < 2; ++which) {
        {
            // Held while posting, so once setTargets() has returned no line goes to a replaced
            // target. It is released before processEvents(), whose handlers may log or call
            // setTargets() and need the same mutex.
            QMutexLocker lock(&mutex_);
            QObject* target = which == 0 ? windowTarget_ : splashTarget_;
            if (!target) continue;
            QCoreApplication::postEvent(target, new XoLogStringEvent(text));
        }
        // Let the GUI show the line at once when it is logged on the GUI thread.
        if (guiThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void XoLog::dropLine(const char* line)
{
    if (!line || !*line) return;
    QString refused;
    {
        QMutexLocker lock(&mutex_);
        // The name is copied under the lock and posted after it. The notice goes straight to the
        // views, not through dropLine(), so it causes no further attempt to write.
        if (appendToFile(line)) refused = file;
    }
    if (!refused.isEmpty())
        postToViews(("* The log file '" + refused.toLocal8Bit() + "' is not a regular file: it is not written").constData());
    postToViews(line);
}
