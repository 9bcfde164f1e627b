#include "xohistory.h"

#include <QPointer>

#include "twproject.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xoqstringrecord.h"
#include "xorecord.h"
#include "xorunlock.h"
#include "xosavefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

XoHistory Vmhist;
int XoUndoLevels = 50;
TwProject* Vmprj = nullptr;
QString STRI[XO_UNDO_COUNT];

namespace {

XoRestoreTarget* g_target = nullptr;
QPointer<QWidget> g_boxParent;

const char* const kTexts[XO_UNDO_COUNT] = {
    "Unknown action", "Could not create autosave file", "Failed to save undo step",
    "No undo",        "Failed to load undo step",       "Please, clean up '%s' directory.",
    "New project",
};

QString text(XoUndoText t) { return STRI[t].isNull() ? QString::fromLatin1(kTexts[t]) : STRI[t]; }

void warn(const QString& caption, const QString& body)
{
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = XoHistoryBoxParent();
    q.caption = caption;
    q.text = body;
    XoAsk(q);
}

void historyWarn(const QString& body) { warn(QStringLiteral("Editing History"), body); }

void logLine(const char* line)
{
    if (Log) Log->update(1, "%s", line);
}

std::string tempDir()
{
    const char* t = pathTempPath(nullptr);
    return t ? std::string(t) : std::string();
}

int wrapNumber(long long n)
{
    n %= XO_HISTORY_NUMBERS;
    return int(n < 0 ? n + XO_HISTORY_NUMBERS : n);
}

// Regular files of dir (names only).
std::vector<std::string> listFiles(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(name);
    }
    closedir(d);
    return out;
}

// "LLL?????.sav" for the letters.
bool runFileOf(const std::string& name, const std::string& letters)
{
    return name.size() == 12 && name.compare(0, 3, letters) == 0 && name.compare(8, 4, ".sav") == 0;
}

void holdHook(TwProject*, const QString& name) { Vmhist.HoldProject(name, 0); }

void holdSerialHook(TwProject*, unsigned serial, const QString& name) { Vmhist.HoldProject(name, serial); }

void refreshHook() { Vmhist.Rewrite(); }

QString formatName(const char* format, va_list ap)
{
    if (!format) return QString(QLatin1String("")); // empty, not null
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    return QString::fromLocal8Bit(buf);
}

} // namespace

void XoSetRestoreTarget(XoRestoreTarget* target) { g_target = target; }

void XoSetHistoryBoxParent(QWidget* window) { g_boxParent = window; }

QWidget* XoHistoryBoxParent()
{
    if (g_boxParent) return g_boxParent;
    return g_target ? g_target->boxParent() : nullptr;
}

XoRestoreTarget* XoGetRestoreTarget() { return g_target; }

void XoInstallUndoHooks()
{
    TwUndoHooks h;
    h.hold = &holdHook;
    h.holdSerial = &holdSerialHook;
    h.refresh = &refreshHook;
    TwSetUndoHooks(&h);
}

void XoUndoStrings()
{
    for (int i = 0; i < XO_UNDO_COUNT; ++i) STRI[i] = QString::fromLatin1(kTexts[i]);
    XoInstallUndoHooks();
}

void XoHoldProject(TwProject* project, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const QString name = formatName(format, ap);
    va_end(ap);
    (void)project; // the snapshot is always of the open project
    Vmhist.HoldProject(name, 0);
}

void XoHoldProjectSerial(TwProject* project, unsigned serial, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const QString name = formatName(format, ap);
    va_end(ap);
    (void)project;
    Vmhist.HoldProject(name, serial);
}

int myStringCheckForSaveName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return 0;
    qsizetype start = 0;
    for (qsizetype i = dot; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/')) {
            start = i + 1;
            break;
        }
    }
    if (dot - start != 8) return 0;
    for (qsizetype i = start + 3; i < start + 8; ++i)
        if (!name.at(i).isDigit() || name.at(i).unicode() > 127) return 0;
    return int(start + 3);
}

int XoSaveNameDigits(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    const size_t sep = name.find_last_of("\\:/", dot);
    const size_t start = sep == std::string::npos ? 0 : sep + 1;
    if (dot - start != 8) return 0;
    for (size_t i = start + 3; i < start + 8; ++i)
        if (name[i] < '0' || name[i] > '9') return 0;
    return int(start + 3);
}

// ---- XoHistory ----

XoHistory::~XoHistory() { clear(); }

std::string XoHistory::fileName(int n) const
{
    if (prefix.empty()) return std::string();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.5d.sav", n);
    return prefix + digits;
}

void XoHistory::removeRunFiles()
{
    const size_t slash = prefix.rfind('/');
    if (slash == std::string::npos) return;
    const std::string dir = prefix.substr(0, slash);
    const std::string letters = prefix.substr(slash + 1);
    for (const std::string& f : listFiles(dir))
        if (runFileOf(f, letters)) std::remove((dir + "/" + f).c_str());
}

void XoHistory::setLetters(const std::string& dir, const std::string& letters, int lockFd)
{
    if (lockFd_ >= 0 && lockFd != lockFd_) XoRunLockRelease(lockFd_, lockPath_, true);
    if (lockFd < 0) { // files of letters another run may hold: none are written or deleted
        toMemory();
        return;
    }
    inMemory = false;
    prefix = dir + "/" + letters;
    lockFd_ = lockFd;
    lockPath_ = XoRunLockPath(dir, letters);
}

void XoHistory::toMemory()
{
    if (lockFd_ >= 0) XoRunLockRelease(lockFd_, lockPath_, true);
    lockFd_ = -1;
    lockPath_.clear();
    prefix.clear();
    inMemory = true;
}

void XoHistory::dropSteps()
{
    XoHistoryItem* newest = current;
    while (newest && newest->next) newest = newest->next;
    while (newest) {
        XoHistoryItem* older = newest->prev;
        delete newest;
        newest = older;
    }
    current = nullptr;
    canUndo = 0;
    lastSerial = 0;
}

void XoHistory::clear()
{
    if (!recoveringMark_.empty()) std::remove(recoveringMark_.c_str());
    recoveringMark_.clear();
    inMemory = false;
    if (!prefix.empty()) {
        removeRunFiles();
        XoRunLockRelease(lockFd_, lockPath_, true);
        lockFd_ = -1;
        lockPath_.clear();
        prefix.clear();
    }
    dropSteps();
    number = 0;
}

int XoHistory::Init(const char* name, bool files)
{
    logLine("XoHistory::Init start");
    // Steps recorded before the history starts (the load of the project named on the command
    // line) have no snapshot of their own and share the first step's number: going back to one
    // would let the next edit delete the first snapshot. The history starts with one step.
    dropSteps();
    const std::string dir = files ? tempDir() : std::string();
    if (dir.empty()) {
        if (files) return 0;
        toMemory();
        number = 0;
        HoldProject(name ? QString::fromLocal8Bit(name) : text(XO_UNDO_NEWPROJECT), 0);
        logLine("XoHistory::Init complete");
        return 1;
    }
    std::set<std::string> used;
    for (const std::string& f : listFiles(dir))
        if (f.size() == 12 && f.compare(8, 4, ".sav") == 0) used.insert(f.substr(0, 3));

    std::string letters = "aaa";
    int fd = -1;
    for (;;) {
        if (!used.count(letters)) {
            fd = XoRunLockTake(dir, letters);
            if (fd >= 0) {
                // Another run may have claimed and written them since the listing.
                bool clean = true;
                for (const std::string& f : listFiles(dir))
                    if (runFileOf(f, letters)) clean = false;
                if (clean) {
                    std::remove(XoRecoveringMarkPath(dir, letters).c_str()); // a stale one
                    break;
                }
                XoRunLockRelease(fd, XoRunLockPath(dir, letters), false);
                fd = -1;
            }
        }
        int i = 2;
        while (i >= 0 && letters[i] == 'z') letters[size_t(i--)] = 'a';
        if (i < 0) {
            QString msg = text(XO_UNDO_CLEANUP);
            msg.replace(QLatin1String("%s"), QString::fromLocal8Bit(dir.c_str()));
            letters = "{aa";
            fd = XoRunLockTake(dir, letters);
            // The last letters serve only when they are this run's alone and hold nothing.
            if (fd >= 0)
                for (const std::string& f : listFiles(dir))
                    if (runFileOf(f, letters)) {
                        XoRunLockRelease(fd, XoRunLockPath(dir, letters), false);
                        fd = -1;
                        break;
                    }
            if (fd < 0) msg += QStringLiteral("\nUndo files are off: this run keeps its undo steps in memory.");
            warn(QStringLiteral("History initialization"), msg);
            break;
        }
        ++letters[size_t(i)];
    }
    setLetters(dir, letters, fd);
    number = 0;
    HoldProject(name ? QString::fromLocal8Bit(name) : text(XO_UNDO_NEWPROJECT), 0);
    logLine("XoHistory::Init complete");
    return 1;
}

void XoHistory::HoldProject(const QString& name, unsigned serial)
{
    const bool newStep = serial == 0 || serial != lastSerial;
    if (newStep) number = number + 1 > XO_HISTORY_NUMBERS - 1 ? 0 : number + 1;
    if (newStep) ItemAdd(name, number);
    lastSerial = serial;
    bool written = false;
    if (inMemory && current) {
        written = writeMemory();
    } else if (!prefix.empty()) {
        written = writeSnapshot();
        const int old = wrapNumber(static_cast<long long>(number) - XoUndoLevels - 1);
        if (old != number) std::remove(fileName(old).c_str());
    }
    // The parts' key goes with the step's snapshot; a rewrite keeps it, so what changed without
    // a step is never taken back by an undo.
    if (current) current->partsKey = written && g_target ? g_target->partsKey() : QByteArray();
    if (current && g_target) current->fileName = g_target->currentFileName();
    canUndo = current && current->prev ? 1 : 0;
}

void XoHistory::Rewrite()
{
    if (inMemory && current)
        writeMemory();
    else if (!prefix.empty() && current)
        writeSnapshot();
}

bool XoHistory::writeMemory()
{
    QByteArray bytes;
    const bool ok = XoWriteToBytes(
        [this](FILE* f) {
            if (XoFileQStringSave(f, REC_UNDONAME, current->name) != 1) return 0;
            QString err;
            if (Vmprj && (Vmprj->markUsedEffects() < 0 || Vmprj->save(f, &err) != 1)) return 0;
            if (Vmprj && g_target && g_target->saveParts(f) != 1) return 0;
            return 1;
        },
        &bytes);
    current->memory.assign(bytes.cbegin(), bytes.cend());
    if (!ok) historyWarn(text(XO_UNDO_SAVEFAIL));
    return ok;
}

bool XoHistory::writeSnapshot()
{
    const std::string file = fileName(number);
    const QString shown = QString::fromLocal8Bit(file.c_str());
    // A snapshot written again (a rewrite, or the step number reused after an undo) goes to a new
    // file: truncating the old one in place makes the file system write it out, and the next
    // truncate or close waits for that disk write.
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
    // Never through a link planted under the name; the user's alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    if (!f) {
        historyWarn(text(XO_UNDO_NOFILE) + shown);
        return false;
    }
    static thread_local std::vector<char> buffer(size_t(1) << 18);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size()); // few large writes
    bool ok = true;
    if (current) ok = XoFileQStringSave(f, REC_UNDONAME, current->name) == 1;
    QString err;
    // The used effects marked, as a size pass would mark them; the save sizes its records itself.
    if (ok && Vmprj) ok = Vmprj->markUsedEffects() >= 0 && Vmprj->save(f, &err) == 1;
    // What a project file holds after its project, for a recovery.
    if (ok && Vmprj && g_target) ok = g_target->saveParts(f) == 1 && !std::ferror(f);
    int e = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok)
        historyWarn(text(XO_UNDO_SAVEFAIL) + QLatin1Char('\n') + shown + QLatin1Char('\n') +
                    QString::fromLocal8Bit(std::strerror(e)));
    else
        RecoveredProjectShown(); // the recovered project did not stop the editor
    return ok;
}

void XoHistory::RecoveredProjectShown()
{
    if (recoveringMark_.empty()) return;
    std::remove(recoveringMark_.c_str());
    recoveringMark_.clear();
}

void XoHistory::ItemAdd(const QString& name, int n)
{
    // Redo steps go, and their files with them: a crash recovery must never find a state that
    // was undone and then replaced by a new edit.
    if (current) {
        XoHistoryItem* r = current->next;
        current->next = nullptr;
        while (r) {
            XoHistoryItem* nx = r->next;
            if (!prefix.empty() && r->number != n) std::remove(fileName(r->number).c_str());
            delete r;
            r = nx;
        }
    }
    auto* item = new XoHistoryItem;
    item->prev = current;
    item->name = name.isNull() ? text(XO_UNDO_UNKNOWN) : name;
    item->number = n;
    if (current) current->next = item;
    current = item;

    XoHistoryItem* keep = current;
    for (int i = 0; i < XoUndoLevels && keep->prev; ++i) keep = keep->prev;
    while (keep->prev) ItemRemove(keep->prev);
}

void XoHistory::ItemRemove(XoHistoryItem* item)
{
    if (!item) return;
    if (item->prev) item->prev->next = item->next;
    if (item->next) item->next->prev = item->prev;
    delete item;
}

QString XoHistory::UndoName(int steps) const
{
    const XoHistoryItem* t = current;
    for (int i = 0; t && i < steps; ++i) t = t->next;
    for (int i = 0; t && i < -steps; ++i) t = t->prev;
    return t ? t->name : QString();
}

int XoHistory::Undo(int steps)
{
    XoHistoryItem* t = current;
    for (int i = 0; t && i < steps; ++i) t = t->next;
    for (int i = 0; t && i < -steps; ++i) t = t->prev;
    if (!t || !g_target) {
        historyWarn(text(XO_UNDO_NOUNDO));
        return 0;
    }
    const std::string file = fileName(t->number);
    // The snapshot read whole, then its records from memory.
    std::unique_ptr<XoRecordFileIn> in;
    if (inMemory) {
        if (!t->memory.empty()) in = std::make_unique<XoRecordFileIn>(t->memory.data(), t->memory.size());
    } else if (!file.empty()) {
        in = std::make_unique<XoRecordFileIn>(file.c_str());
    }
    FILE* f = in ? in->stream() : nullptr;
    if (!f) {
        historyWarn(text(XO_UNDO_NOUNDO));
        return 0;
    }
    QString err;
    TwProject* p = nullptr;
    // The bin comes back too when a step between changed it, and only when it holds what the
    // step it leaves recorded (a change no step records is never taken back).
    const XoHistoryItem* from = current;
    const QByteArray live = g_target->partsKey();
    const bool parts =
        !live.isEmpty() && from && live == from->partsKey && !t->partsKey.isEmpty() && t->partsKey != from->partsKey;
    {
        XoAccessLocker lock; // loading registers timelines and clips in the model's lists
        p = TwProject::TwProjectLoadFile(f, &err);
    }
    if (!p) {
        in.reset();
        // Stay on the current step, so the saved mark keeps telling the truth.
        historyWarn(text(XO_UNDO_LOADFAIL) + QLatin1Char('\n') + QString::fromLocal8Bit(file.c_str()) +
                    QLatin1Char('\n') + err);
        return 0;
    }
    number = t->number;
    current = t;
    TwProject* old = Vmprj;
    Vmprj = p;
    g_target->restore(p);
    if (parts) {
        g_target->restoreParts(f);
        // What the snapshot held is now the bin's, also a change a rewrite put there.
        t->partsKey = g_target->partsKey();
    }
    in.reset();
    if (old) {
        XoAccessLocker lock;
        delete old;
    }
    // Past a load or a New the project is another file's: a save goes to the file of the step
    // shown, never over the file loaded after it.
    if (from && t->fileName != from->fileName) {
        g_target->setProjectFileName(t->fileName);
        g_target->setCaption(
            QLatin1Char('[') +
            (t->fileName.isEmpty() ? QStringLiteral("Untitled") : QString::fromLocal8Bit(t->fileName)) +
            QStringLiteral("] - Velmira"));
    }
    g_target->flushPreview();
    canUndo = current->prev ? 1 : 0;
    return 1;
}

int XoHistory::InitByRecover(const char* path)
{
    logLine("XoHistory::InitByRecover start");
    const std::string p = path ? path : "";
    const int d = XoSaveNameDigits(p);
    const std::string dir = tempDir();
    if (d < 3 || dir.empty()) return 0;
    const std::string letters = p.substr(size_t(d) - 3, 3);
    int fd = -1;
    if (XoRecoverLock.fd >= 0 && XoRecoverLock.letters == letters) {
        fd = XoRecoverLock.fd;
        XoRecoverLock.fd = -1;
        XoRecoverLock.letters.clear();
    } else {
        fd = XoRunLockTake(dir, letters);
    }
    if (fd < 0) { // another run holds the letters: the recovered project starts a history in memory
        toMemory();
        number = 0;
        HoldProject(text(XO_UNDO_NEWPROJECT), 0);
        logLine("XoHistory::InitByRecover complete");
        return 1;
    }
    setLetters(dir, letters, fd);
    recoveringMark_ = XoRecoveringMarkPath(dir, letters);
    number = std::stoi(p.substr(size_t(d), 5)); // five digits

    auto nameOf = [this](int n) {
        QString name;
        if (FILE* f = std::fopen(fileName(n).c_str(), "rb")) {
            name = XoFileGetUndoNameW(f);
            std::fclose(f);
        }
        return name;
    };
    const QString newest = nameOf(number);
    if (!newest.isEmpty()) {
        // Older snapshots of the run still on disk become the undo steps before it.
        std::vector<std::pair<int, QString>> older;
        for (int i = 1; i <= XoUndoLevels; ++i) {
            const int n = wrapNumber(static_cast<long long>(number) - i);
            const QString name = nameOf(n);
            if (name.isEmpty()) break;
            older.emplace_back(n, name);
        }
        for (auto it = older.rbegin(); it != older.rend(); ++it) ItemAdd(it->second, it->first);
        ItemAdd(newest, number);
    }
    if (current && current->prev) canUndo = 1;
    logLine("XoHistory::InitByRecover complete");
    return 1;
}
