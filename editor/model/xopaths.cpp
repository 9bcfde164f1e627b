/*
 * Keeps the program's standing paths in fixed global buffers and supplies helpers that take paths
 * apart and build them. The program directory, configuration file and temporary directory are
 * derived from fn_host, pt_user and vcomfname on the first query and then kept, so those inputs
 * must be filled before. Longer results are built in a std::string and go through putPath, which
 * writes all of a result or nothing. pathMakeRelative and pathTranslate are counterparts: one
 * writes the "<hostdir>" mark, the other expands it, both by way of pathHostPath.
 */
#include "xopaths.h"

#include <QDebug>
#include <QRegularExpression>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "asciicase.h"

// Static storage starts zeroed, so a buffer that was never filled, or whose result was refused,
// reads as an empty string.
char host_appname[128];
char host_appnamever[128];
char vcomfname[256];
char fn_host[XO_PATH_SIZE];
char pt_user[XO_PATH_SIZE];
char pt_host[XO_PATH_SIZE];
char fn_cfg[XO_PATH_SIZE];
char pt_temp[XO_PATH_SIZE];

namespace {

// One byte is kept for the terminator: 383 characters fit, 384 do not.
constexpr size_t kMaxPath = XO_PATH_SIZE - 1;

bool isSep(char c) { return c == '/' || c == '\\'; }

size_t boundedLen(const char* s, size_t cap)
{
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return n;
}

// Copies s into dst when it fits a path buffer; false (dst untouched) otherwise.
bool putPath(char* dst, const std::string& s)
{
    if (s.size() > kMaxPath) return false;
    // Callers may pass a pointer into dst itself, since s already holds its own copy of the text.
    // The extra byte is the terminator.
    memmove(dst, s.c_str(), s.size() + 1);
    return true;
}

// A global buffer as text, never reading past its end.
std::string globalText(const char* buf, size_t cap) { return std::string(buf, boundedLen(buf, cap - 1)); }

// With a null dst the caller gets the global buffer itself, so writing to it changes what later
// queries return.
char* copyOut(char* dst, char* internal)
{
    if (!dst) return internal;
    memmove(dst, internal, strlen(internal) + 1);
    return dst;
}

void goodSlashes(std::string& s)
{
    for (char& c : s)
        if (c == '\\') c = '/';
}

// Empty text becomes "/", and a final "\" counts as a slash already present.
std::string withSlash(std::string s)
{
    if (s.empty() || !isSep(s.back())) s += '/';
    return s;
}

// Runs of separators count as one, and leading or trailing ones leave no empty part: "//a\b/"
// gives "a" and "b". The parts "." and ".." are kept like others.
std::vector<std::string> components(const char* p)
{
    std::vector<std::string> out;
    std::string cur;
    for (; *p; ++p) {
        if (isSep(*p)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && vmAsciiCaseCompare(a.c_str(), b.c_str()) == 0;
}

// Guards the first computation in the three derived queries. It is not recursive, so none of them
// may call another from inside its locked block.
std::mutex g_pathMutex;

} // namespace

char* pathHostFileName(char* dst)
{
    // Forces a terminator into the last byte, so the strlen in copyOut stays inside the buffer
    // whatever was put there.
    fn_host[kMaxPath] = 0;
    return copyOut(dst, fn_host);
}

char* pathUserPath(char* dst)
{
    pt_user[kMaxPath] = 0;
    return copyOut(dst, pt_user);
}

// "/home/user/vm/vmedit" gives "/home/user/vm". A name without a separator gives an empty
// directory, and so does "/vmedit", where the cut falls at 0.
char* pathHostPath(char* dst)
{
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        static bool done = false;
        if (!done) {
            // Set before the work, so the first outcome is final even when it is empty; filling
            // fn_host later has no effect.
            done = true;
            std::string s = globalText(fn_host, sizeof fn_host);
            goodSlashes(s);
            // Directory part: up to the last separator or ":" (a ":" is kept).
            size_t cut = s.find_last_of("/\\:");
            if (cut == std::string::npos)
                s.clear();
            else
                s.resize(s[cut] == ':' ? cut + 1 : cut);
            putPath(pt_host, s);
        }
    }
    return copyOut(dst, pt_host);
}

// Home "/home/user" and name "vmedit" give "/home/user/.vmedit".
char* pathConfigFileName(char* dst)
{
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        static bool done = false;
        if (!done) {
            done = true;
            std::string s =
                withSlash(globalText(pt_user, sizeof pt_user)) + "." + globalText(vcomfname, sizeof vcomfname);
            goodSlashes(s);
            putPath(fn_cfg, s); // a name that does not fit leaves the buffer empty
        }
    }
    return copyOut(dst, fn_cfg);
}

char* pathTempPath(char* dst)
{
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        static bool done = false;
        if (!done) {
            done = true;
            std::string s = withSlash(globalText(pt_user, sizeof pt_user)) + "." +
                            globalText(vcomfname, sizeof vcomfname) + ".temp";
            // A path that does not fit leaves pt_temp empty, and no folder is touched.
            if (putPath(pt_temp, s)) {
                // Snapshots and run locks live here: the folder is the user's alone.
                struct stat st;
                // lstat does not follow a symbolic link, so a link under this name matches neither
                // the missing case nor the folder case and is left alone. A folder of the user's
                // own loses its group and other bits, for example 0755 becomes 0700; one owned by
                // somebody else is not changed.
                if (lstat(pt_temp, &st) != 0)
                    mkdir(pt_temp, 0700);
                else if (S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
                    chmod(pt_temp, st.st_mode & 0700);
            }
        }
    }
    return copyOut(dst, pt_temp);
}

QString pathHostName() { return QString::fromLocal8Bit(globalText(host_appname, sizeof host_appname).c_str()); }

QString pathHostNameVer()
{
    return QString::fromLocal8Bit(globalText(host_appnamever, sizeof host_appnamever).c_str());
}

void pathGoodSlashes(char* path)
{
    if (!path) return;
    for (; *path; ++path)
        if (*path == '\\') *path = '/';
}

void pathGoodSlashes(QString& path) { path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// Changes only the ASCII letters a to z; bytes of other characters pass through.
char* pathToCaps(char* path)
{
    if (!path) return path;
    for (char* p = path; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    return path;
}

char* pathRemoveLeadingSpaces(char* path)
{
    if (!path) return path;
    size_t k = 0;
    while (path[k] == ' ') ++k;
    // The two ranges overlap, which memmove allows; the extra byte moves the terminator along.
    if (k) memmove(path, path + k, strlen(path + k) + 1);
    return path;
}

char* pathMakeCanonical(char* path) { return path; }

int pathIsRelative(const char*) { return 0; }

void pathAddSlash(char* path) { pathAddSymbol(path, '/'); }

void pathAddSymbol(char* path, char c)
{
    if (!path) return;
    size_t n = strlen(path);
    // Appending needs room for the symbol and the terminator, so 382 characters may grow to 383
    // and a full buffer stays as it is. Empty text also stays empty, so it never turns into the
    // root "/".
    if (n == 0 || n >= kMaxPath) return;
    // For "/" a final "\" will do as well; other symbols must match exactly.
    if (c == '/' ? isSep(path[n - 1]) : path[n - 1] == c) return;
    path[n] = c;
    path[n + 1] = 0;
}

// Strips the whole run of trailing separators, so "/" alone becomes empty.
void pathRemSlash(char* path)
{
    if (!path) return;
    size_t n = strlen(path);
    while (n > 0 && isSep(path[n - 1])) path[--n] = 0;
}

char* pathExtractPath(const char* src, char* dst)
{
    if (!src) return nullptr;
    std::string s(src);
    size_t cut = s.find_last_of("/\\:");
    if (cut == std::string::npos)
        s.clear();
    else
        s.resize(s[cut] == ':' ? cut + 1 : cut);
    // With a null dst the result is written over src despite its const, so src must then be
    // writable memory and not a literal.
    char* out = dst ? dst : const_cast<char*>(src);
    if (dst && !putPath(dst, s)) return nullptr;
    if (!dst) memmove(out, s.c_str(), s.size() + 1); // in place: never longer than src
    return out;
}

char* pathExtractName(const char* src, char* dst)
{
    if (!src || !dst) return nullptr;
    const char* p = src;
    for (const char* q = src; *q; ++q)
        if (isSep(*q) || *q == ':') p = q + 1;
    return putPath(dst, p) ? dst : nullptr;
}

// The last dot of the whole text counts, not only of the name part: "/a.b/c" gives "b/c". Without
// a dot the result is empty.
char* pathExtractExt(const char* src, char* dst)
{
    if (!src || !dst) return nullptr;
    const char* dot = strrchr(src, '.');
    return putPath(dst, dot ? dot + 1 : "") ? dst : nullptr;
}

void pathExplodeFileName(const char* src, char* dir, char* name, char* ext)
{
    if (!src || !name) return;
    // All parts are worked out in local buffers first. That makes the call all or nothing, and
    // lets an output be the same buffer as src.
    char d[XO_PATH_SIZE], n[XO_PATH_SIZE], e[XO_PATH_SIZE];
    if ((dir && !pathExtractPath(src, d)) || !pathExtractName(src, n) || (ext && !pathExtractExt(src, e)))
        return; // a part does not fit: nothing is written
    // Only the last dot splits: "c.tar.gz" gives "c.tar" and "gz", and ".profile" gives an empty
    // name.
    if (char* dot = strrchr(n, '.')) *dot = 0;
    if (dir) strcpy(dir, d);
    strcpy(name, n);
    if (ext) strcpy(ext, e);
}

char* pathAssembleFileName(char* dst, const char* dir, const char* name, const char* ext)
{
    if (!dst) return nullptr;
    std::string s = dir ? dir : "";
    // The extension belongs to the name: without a name it is dropped and the directory is
    // returned alone.
    if (name && *name) {
        if (!s.empty() && !isSep(s.back())) s += '/';
        s += name;
        if (ext && *ext) {
            s += '.';
            s += ext;
        }
    }
    return putPath(dst, s) ? dst : nullptr;
}

char* pathModuleName(char* path) { return const_cast<char*>(pathModuleName(static_cast<const char*>(path))); }

// Returns a pointer into path, not a copy, so it lasts only as long as path does. Unlike
// pathExtractName it does not split at ":", so "C:x" stays whole.
const char* pathModuleName(const char* path)
{
    if (!path || !*path) return nullptr;
    const char* p = path;
    for (const char* q = path; *q; ++q)
        if (isSep(*q)) p = q + 1;
    return p;
}

QString pathModuleName(const QString& path)
{
    static const QRegularExpression sep(QStringLiteral("[\\\\/]"));
    const qsizetype i = path.lastIndexOf(sep);
    return i < 0 ? path : path.mid(i + 1);
}

char* pathTranslate(const char* src, char* dst)
{
    if (!src) return nullptr;
    // Receives the expansion when dst is null. The next such call on the same thread overwrites
    // it.
    static thread_local char own[XO_PATH_SIZE];
    std::string base;
    bool macro = false;
    if (strncmp(src, "<hostdir>", 9) == 0) {
        base = globalText(pathHostPath(nullptr), XO_PATH_SIZE);
        macro = true;
    } else if (strncmp(src, "<homedir>", 9) == 0) {
        base = globalText(pathUserPath(nullptr), XO_PATH_SIZE);
        macro = true;
    }
    if (!macro) {
        if (dst && dst != src && !putPath(dst, src)) return nullptr;
        // Text without a mark never uses the thread's own buffer, so with a null dst the result
        // here is null.
        return dst;
    }
    // Both marks are 9 characters long. The separators after them are skipped because withSlash
    // supplies one: "<hostdir>//a.avi" becomes "/home/user/vm/a.avi".
    const char* rest = src + 9;
    while (*rest == '\\') ++rest;
    while (*rest == '/') ++rest;
    std::string s = withSlash(base) + rest;
    char* out = dst ? dst : own;
    return putPath(out, s) ? out : nullptr;
}

int pathMakeRelative(char* path, int flag)
{
    if (!path || flag != 0) return 0;
    const std::vector<std::string> pc = components(path);
    const std::vector<std::string> hc = components(pathHostPath(nullptr));
    if (pc.empty() || hc.empty()) return 0;
    size_t k = 0;
    while (k < pc.size() && k < hc.size() && sameNoCase(pc[k], hc[k])) ++k;
    if (k == pc.size()) return 0; // the program directory itself or one of its ancestors: left as it is
    // One "../" is added for each program directory part not shared. With "/home/user/vm", the
    // path "/home/user/clips/a.avi" shares two parts and becomes "<hostdir>/../clips/a.avi".
    std::string s = "<hostdir>/";
    for (size_t i = k; i < hc.size(); ++i) s += "../";
    for (size_t i = k; i < pc.size(); ++i) {
        s += pc[i];
        if (i + 1 < pc.size()) s += '/';
    }
    return putPath(path, s) ? 1 : 0;
}

int searchFileInEnvPath(const char* name, char* dst)
{
    if (!name || !dst) return 0;
    if (strchr(name, '/')) return putPath(dst, name) ? -1 : 0;
    const char* env = getenv("PATH");
    if (!env) return 0;
    std::string all(env);
    size_t from = 0;
    // "<=" lets a trailing ":" yield one last empty entry; empty entries mean the current
    // directory. An empty PATH is thus searched as "." once.
    while (from <= all.size()) {
        size_t to = all.find(':', from);
        if (to == std::string::npos) to = all.size();
        const std::string d = to > from ? all.substr(from, to - from) : std::string(".");
        std::string cand = d + "/" + name;
        struct stat st;
        // A candidate too long for the buffer is passed over and the search goes on.
        if (cand.size() <= kMaxPath && stat(cand.c_str(), &st) == 0) return putPath(dst, cand) ? 1 : 0;
        from = to + 1;
    }
    return 0;
}

void pathGetHostFileName(const char* argv0, char* dst)
{
    if (!dst) return;
    dst[0] = 0;
    if (!argv0) return;
    if (strchr(argv0, '/'))
        putPath(dst, argv0);
    else if (searchFileInEnvPath(argv0, dst) != 1)
        dst[0] = 0;
    struct stat st;
    if (dst[0] && lstat(dst, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char target[XO_PATH_SIZE];
            // readlink does not terminate; a target that may have been cut is not taken.
            ssize_t n = readlink(dst, target, sizeof target);
            // The full 384 bytes are offered to readlink, so a count of 384 shows that the target
            // may be longer. In that case dst keeps the link's own name.
            if (n > 0 && size_t(n) <= kMaxPath) {
                target[n] = 0;
                memcpy(dst, target, size_t(n) + 1);
            }
        }
        qDebug("Binary file: %s", dst);
    } else {
        qDebug("-------------- Illegal host path!");
        qDebug("%s", dst);
    }
    pathGoodSlashes(dst);
}
