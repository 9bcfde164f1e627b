#include "xorecover.h"

#include "twproject.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xopaths.h"
#include "xorunlock.h"
#include "xoprompter.h"
#include "xoshellsvc.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Group {
    std::string letters;
    std::vector<std::string> files;
    int newest = -1; // -1: every snapshot of the group is empty
};

// A snapshot file of the listing; an empty one (a run killed as it began to write) is never
// the one a group is rebuilt from.
struct Entry {
    std::string name;
    bool empty = false;
};

std::string tempDir()
{
    const char* t = pathTempPath(nullptr);
    return t ? std::string(t) : std::string();
}

// Regular files named "*.sav", sorted by name (bytes).
std::vector<Entry> listing(const std::string& dir)
{
    std::vector<Entry> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".sav") != 0) continue;
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back({name, st.st_size == 0});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

int numberOf(const std::string& name, int at) { return std::stoi(name.substr(size_t(at), 5)); }

// The newest of a run's numbers: the one before the widest gap of the number ring, so a run
// whose numbering wrapped from 99999 to 00000 is represented by its latest step.
int newestOf(std::vector<int> n)
{
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    int best = n.back();
    int widest = -1;
    for (size_t i = 0; i < n.size(); ++i) {
        const int gap = i + 1 < n.size() ? n[i + 1] - n[i] : n[0] + XO_HISTORY_NUMBERS - n[i];
        if (gap >= widest) {
            widest = gap;
            best = n[i];
        }
    }
    return best;
}

// Groups the snapshot names of the listing by their first three characters (the listing is
// sorted, so each group is one run of adjacent names).
std::vector<Group> groups(const std::vector<Entry>& names)
{
    std::vector<Group> out;
    std::vector<bool> taken(names.size(), false);
    for (size_t first = 0; first < names.size(); ++first) {
        if (taken[first]) continue;
        taken[first] = true;
        const int d = XoSaveNameDigits(names[first].name);
        if (d < 3) continue;
        Group g;
        g.letters = names[first].name.substr(0, 3);
        std::vector<int> numbers;
        auto take = [&](const Entry& e, int digits) {
            g.files.push_back(e.name);
            if (!e.empty) numbers.push_back(numberOf(e.name, digits));
        };
        take(names[first], d);
        for (size_t i = first + 1; i < names.size(); ++i) {
            if (taken[i]) continue;
            const int di = XoSaveNameDigits(names[i].name);
            if (di < 3) {
                taken[i] = true;
                continue;
            }
            if (names[i].name.compare(0, 3, g.letters) != 0) break;
            taken[i] = true;
            take(names[i], di);
        }
        if (!numbers.empty()) g.newest = newestOf(numbers);
        out.push_back(std::move(g));
    }
    return out;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets a group's snapshots aside: each is renamed to "<name>.failed" (a free name when that one
// is taken), so it is kept but never listed, offered, rebuilt or deleted as a lost project again.
// The new name of its newest snapshot (else of the first), for the message.
std::string setAside(const std::string& dir, const Group& g)
{
    char newest[32] = "";
    if (g.newest >= 0) std::snprintf(newest, sizeof newest, "%s%05d.sav", g.letters.c_str(), g.newest);
    std::string shown;
    for (const std::string& f : g.files) {
        std::string to = dir + "/" + f + ".failed";
        for (int n = 1; exists(to) && n < 1000; ++n) to = dir + "/" + f + ".failed" + std::to_string(n);
        if (std::rename((dir + "/" + f).c_str(), to.c_str()) == 0 && (shown.empty() || f == newest)) shown = to;
    }
    std::remove(XoRecoveringMarkPath(dir, g.letters).c_str());
    return shown;
}

// One box for the groups a scan set aside, however many: the first few kept names.
void setAsideBox(const QString& lead, const std::vector<std::string>& kept)
{
    if (kept.empty()) return;
    QString names;
    for (size_t i = 0; i < kept.size() && i < 5; ++i)
        names += QString::fromLocal8Bit(kept[i].c_str()) + QLatin1Char('\n');
    if (kept.size() > 5) names += QStringLiteral("(and %1 more)\n").arg(kept.size() - 5);
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = XoHistoryBoxParent();
    q.caption = QStringLiteral("Velmira");
    q.text =
        lead + QStringLiteral("\n\n") + names +
        QStringLiteral("\nThe snapshot files are kept under names ending in \".failed\" and are not offered again.");
    XoAsk(q);
}

// What the scan does before it lists a group of a run that is not alive. A group whose
// recovery stopped the editor last time, before the recovered run wrote anything, is set aside
// (it would stop it again; its kept name joins stopped); a group of empty snapshots only holds
// nothing to recover and goes. True when the group is still a lost project.
bool stillLost(const std::string& dir, const Group& g, std::vector<std::string>& stopped)
{
    if (exists(XoRecoveringMarkPath(dir, g.letters))) {
        stopped.push_back(setAside(dir, g));
        message("Recovering failed...");
        return false;
    }
    if (g.newest < 0) {
        for (const std::string& f : g.files) std::remove((dir + "/" + f).c_str());
        return false;
    }
    return true;
}

const QString kStoppedText = QStringLiteral(
    "The project recovered from its snapshots at the last start stopped Velmira before it could be used:");
const QString kFailedText = QStringLiteral("The project could not be recovered from its snapshots:");

std::string pathOf(const std::string& dir, const std::string& letters, int number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%05d.sav", number);
    return dir + "/" + letters + buf;
}

// Opens and rebuilds one snapshot; -1 when it cannot be opened.
int tryRebuild(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    const int r = XosbNewByRecover(f, path.c_str());
    std::fclose(f);
    return r;
}

} // namespace

QStringList XoThereAreLostProjects()
{
    QStringList out;
    const std::string dir = tempDir();
    if (dir.empty()) return out;
    std::vector<std::string> stopped;
    for (const Group& g : groups(listing(dir))) {
        const int fd = XoRunLockTake(dir, g.letters);
        if (fd < 0) continue; // a live run's files
        const bool lost = stillLost(dir, g, stopped);
        XoRunLockRelease(fd, XoRunLockPath(dir, g.letters), !lost); // a group gone takes its lock file
        if (lost) out.append(QString::fromLocal8Bit(pathOf(dir, g.letters, g.newest).c_str()));
    }
    setAsideBox(kStoppedText, stopped);
    return out;
}

int XoRecoverLostProjects()
{
    const std::string dir = tempDir();
    if (dir.empty()) return 0;
    std::vector<std::string> stopped, failed;
    struct Said { // the boxes once the scan ends, however it ends
        std::vector<std::string>&stopped, &failed;
        ~Said()
        {
            setAsideBox(kStoppedText, stopped);
            setAsideBox(kFailedText, failed);
        }
    } said{stopped, failed};
    for (const Group& g : groups(listing(dir))) {
        const int fd = XoRunLockTake(dir, g.letters);
        if (fd < 0) continue; // a live run's files
        if (!stillLost(dir, g, stopped)) {
            XoRunLockRelease(fd, XoRunLockPath(dir, g.letters), true);
            continue;
        }
        XoRecoverLock.fd = fd;
        XoRecoverLock.letters = g.letters;
        // Until the recovered project was shown (or the run wrote a snapshot of its own), a stop
        // of the editor is taken for one caused by this project: the next start sets it aside.
        const std::string mark = XoRecoveringMarkPath(dir, g.letters);
        const int m = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m >= 0) ::close(m);
        std::string path = pathOf(dir, g.letters, g.newest);
        message("Recovering project from '%s'...", path.c_str());
        int r = tryRebuild(path);
        if (r < 0) {
            message("Can't open file...");
        } else if (r > 0) {
            message("Recovered");
            return r;
        } else {
            message("Recovering failed...");
            // The step before, wrapping below 00000 like the numbering does.
            path = pathOf(dir, g.letters, g.newest == 0 ? XO_HISTORY_NUMBERS - 1 : g.newest - 1);
            message("Recovering project from '%s'...", path.c_str());
            r = tryRebuild(path);
            if (r > 0) return r;
            message("Recovering failed...");
        }
        // Not rebuilt: the group is set aside, so it is never offered again.
        failed.push_back(setAside(dir, g));
        // Not taken over: give the letters back (the group is gone: with its lock file).
        if (XoRecoverLock.fd >= 0) XoRunLockRelease(XoRecoverLock.fd, XoRunLockPath(dir, g.letters), true);
        XoRecoverLock.fd = -1;
        XoRecoverLock.letters.clear();
    }
    return 0;
}

int XoDeleteLostProjects()
{
    const std::string dir = tempDir();
    if (dir.empty()) return 0;
    int count = 0;
    for (const Group& g : groups(listing(dir))) {
        const int fd = XoRunLockTake(dir, g.letters);
        if (fd < 0) continue;
        for (const std::string& f : g.files)
            if (std::remove((dir + "/" + f).c_str()) == 0) ++count;
        std::remove(XoRecoveringMarkPath(dir, g.letters).c_str());
        XoRunLockRelease(fd, XoRunLockPath(dir, g.letters), true);
    }
    return count;
}

int XosbNewByRecover(FILE* file, const char* path)
{
    XoRestoreTarget* target = XoGetRestoreTarget();
    if (!target || !file) return 0;
    QString err;
    TwProject* p = nullptr;
    {
        XoAccessLocker lock;
        p = TwProject::TwProjectLoadFile(file, &err);
    }
    if (!p) return 0;
    TwProject* old = Vmprj;
    Vmprj = p;
    target->replace(p);
    if (old) {
        XoAccessLocker lock;
        delete old;
    }
    // The bin, the preview's state and the export preset of the lost run.
    target->loadParts(file);
    Vmhist.InitByRecover(path);
    // A stop of the editor before its first idle moment with the recovered project shown is taken
    // for one the project caused (the next start sets it aside); after that moment a stop is an
    // ordinary lost run, offered again.
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { Vmhist.RecoveredProjectShown(); });
    if (!p->name.isEmpty()) {
        target->setCaption(QLatin1Char('[') + p->name + QStringLiteral("] - Velmira"));
        target->setProjectFileName(p->name.toLocal8Bit());
    }
    return 1;
}
