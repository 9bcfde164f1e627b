/*
 * Keeps the process-wide state behind the shell's small services. Status texts go through one
 * replaceable sink and, where there is a log, on to it. The manual is looked up under the program
 * directory by the language code in XoLangs, which the translation scan fills, and is handed to an
 * outside viewer. The recent-files list lives in fixed-size entries and is copied to the
 * configuration on each accepted update.
 */
#include "xoshellsvc.h"

#include "xoconfig.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdarg>
#include <cstdio>
#include <cstring>

QString XoPdfViewer = QStringLiteral("xdg-open");
QString XoMakerAddress = QStringLiteral("https://velmira.example.org/manual");
const char* XoLangs[XO_LANG_SLOTS] = {"EN"};
int XoLanguage = 0;
char RecentFiles[XO_RECENT_COUNT][XO_RECENT_SIZE];

namespace {

XoStatusSink& sink()
{
    // A function-local static is built at first use, so the sink can be set or tested at any point
    // of start-up.
    static XoStatusSink s;
    return s;
}

// The codes found by ScanLanguages live here until the program ends.
char g_codes[XO_LANG_SLOTS][3];

} // namespace

void XoSetStatusSink(XoStatusSink s) { sink() = std::move(s); }

void message(const QString& text)
{
    if (!sink()) return;
    sink()(text);
    if (Log) Log->update(1, text);
}

void messageLogged(const QString& text)
{
    // Unlike in message, a missing sink does not stop the log entry.
    if (sink()) sink()(text);
    if (Log) Log->update(text);
}

void message(const char* format, ...)
{
    if (!sink() || !format) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the full length without the terminator, so 1023 bytes still fit and 1024
    // do not.
    if (n < 0 || n >= int(sizeof buf)) return; // does not fit the status buffer
    message(QString::fromLocal8Bit(buf));
}

int ReferenceHelp(QWidget* parent, const char* file, const char* topic)
{
    (void)topic;
    char dir[XO_PATH_SIZE];
    if (!pathHostPath(dir)) dir[0] = 0;
    pathAddSlash(dir);
    const QString base = QString::fromLocal8Bit(dir);
    const bool own = !file || !*file;
    QString path;
    if (own) {
        const char* code =
            XoLanguage >= 0 && XoLanguage < XO_LANG_SLOTS && XoLangs[XoLanguage] ? XoLangs[XoLanguage] : "EN";
        path = base + QStringLiteral("doc/lvmedit_") + QString::fromLatin1(code).left(2).toLower() +
               QStringLiteral(".pdf");
    } else {
        path = QString::fromLocal8Bit(file);
    }
    const QString english = base + QStringLiteral("doc/lvmedit_en.pdf");
    QString open;
    if (QFileInfo(path).isFile()) {
        open = path;
    } else if (own && QFileInfo(english).isFile()) {
        // Only a missing manual of the interface language is replaced by the English one; a file
        // named by the caller ends in the plain notice below.
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = parent;
        q.caption = QStringLiteral("Velmira");
        q.text = QStringLiteral("Sorry, there is no PDF document found:\n\n'") + path +
                 QStringLiteral("'\n\nDo you want to see the manual on english ?\nPlease refer '") + XoMakerAddress +
                 QStringLiteral("' to get the manual you want otherwise.");
        q.buttons = {QStringLiteral("  Yes, see &english Help  "), QStringLiteral("&No")};
        q.defaultButton = 0;
        // Button 0 is Yes; with another answer no viewer is started.
        if (XoAsk(q) != 0) return 0;
        open = english;
    } else {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = parent;
        q.caption = QStringLiteral("Velmira");
        q.text = QStringLiteral("Sorry, there is no PDF document found:\n\n'") + path +
                 QStringLiteral("'\n\nPlease refer '") + XoMakerAddress + QStringLiteral("' to get the manual.");
        XoAsk(q);
        return 0;
    }
    // One argument, no shell: the path is never interpreted.
    if (!QProcess::startDetached(XoPdfViewer, {open})) {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = parent;
        q.caption = QStringLiteral("Velmira");
        q.text = QStringLiteral("The manual '") + open + QStringLiteral("' could not be opened: the PDF viewer '") +
                 XoPdfViewer + QStringLiteral("' could not be started.");
        XoAsk(q);
    }
    return 0;
}

void ScanLanguages()
{
    char dir[XO_PATH_SIZE];
    if (!pathHostPath(dir)) return;
    QDir d(QString::fromLocal8Bit(dir));
    if (!d.exists()) return;
    const QString pattern = QString::fromLocal8Bit(vcomfname) + QStringLiteral("_*.qm");
    const QFileInfoList files =
        d.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name | QDir::IgnoreCase);
    int slot = 1;
    for (const QFileInfo& fi : files) {
        // Codes take slots 1 to 126, so the null written after the last one still fits in slot
        // 127.
        if (slot > XO_LANG_SLOTS - 2) break;
        if (!fi.isFile()) continue;
        const QByteArray name = fi.fileName().toLatin1();
        if (name.size() < 5) continue;
        // The two letters before ".qm": a name ending in "_de.qm" gives "DE".
        const QByteArray code = name.mid(name.size() - 5, 2).toUpper();
        g_codes[slot][0] = code[0];
        g_codes[slot][1] = code[1];
        g_codes[slot][2] = 0;
        XoLangs[slot] = g_codes[slot];
        XoLangs[slot + 1] = nullptr;
        ++slot;
    }
}

bool recent_files_update(const QString& fileName)
{
    const QByteArray local = fileName.toLocal8Bit();
    // At most 383 bytes, which leaves room for the terminating zero.
    if (local.size() >= XO_RECENT_SIZE || local.isEmpty()) return false;
    int found = -1;
    for (int i = 0; i < XO_RECENT_COUNT && RecentFiles[i][0]; ++i)
        if (QString::fromLocal8Bit(RecentFiles[i]).compare(fileName, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    char head[XO_RECENT_SIZE];
    int from = found;
    if (found >= 0) {
        // The match ignores case, and a name already listed keeps its stored spelling. Only the
        // entries above it move down.
        std::memcpy(head, RecentFiles[found], sizeof head);
    } else {
        std::memset(head, 0, sizeof head);
        std::memcpy(head, local.constData(), size_t(local.size()));
        from = XO_RECENT_COUNT - 1;
    }
    // Runs from the back so that each entry is copied before it is overwritten. With a match at 2,
    // entry 1 goes to 2 and 0 to 1, then the saved head fills 0. For a new name the last entry
    // drops out.
    for (int i = from; i > 0; --i) std::memcpy(RecentFiles[i], RecentFiles[i - 1], XO_RECENT_SIZE);
    std::memcpy(RecentFiles[0], head, XO_RECENT_SIZE);

    int key = 0;
    for (int i = 0; i < XO_RECENT_COUNT; ++i) {
        if (!RecentFiles[i][0]) continue;
        char name[32];
        // Keys count the filled entries, so they run from File0 without gaps.
        std::snprintf(name, sizeof name, "File%d", key++);
        InifSet(MAINcfg, "RecentFiles", name, INIF_TEXT, RecentFiles[i], int(std::strlen(RecentFiles[i])) + 1);
    }
    return true;
}

void freeIconFramesTmpPics() {}
