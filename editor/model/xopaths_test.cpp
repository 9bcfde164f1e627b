/*
 * Checks the path functions against tables of inputs and expected texts, with empty, null and
 * overlong ones among them. The derived paths are computed once per process, so tests that depend
 * on them call setUpGlobals before anything else, and the one check that needs a fresh first query
 * runs in a forked child. Files and folders are made inside a new home directory under /tmp. Tests
 * remove what they put there, because the exit handler can only remove an empty home.
 */
#include "xopaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string g_home;

// The kernel fills these once at start-up; the first path query fixes the derived ones.
void setUpGlobals()
{
    static bool done = false;
    if (done) return;
    done = true;
    // mkdtemp writes the generated name over the X characters, so this must be an array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vmpathsXXXXXX";
    g_home = mkdtemp(tmpl);
    // rmdir fails on a folder that still has entries. The handler is registered after g_home was
    // constructed, so it runs before that string is destroyed.
    atexit([] { rmdir(g_home.c_str()); });
    strcpy(host_appname, "Velmira");
    strcpy(host_appnamever, "Velmira 5.5.7");
    strcpy(vcomfname, "vmedit");
    strcpy(fn_host, "/home/user/vm/vmedit");
    strcpy(pt_user, g_home.c_str());
}

// Building a std::string from a null pointer is undefined; the marker makes a null result
// comparable and readable in a failure message.
std::string s(const char* p) { return p ? std::string(p) : std::string("<null>"); }

} // namespace

TEST(Paths, ProgramHomeConfigAndTemp)
{
    setUpGlobals();
    char buf[XO_PATH_SIZE];
    EXPECT_EQ(s(pathHostFileName(buf)), "/home/user/vm/vmedit");
    EXPECT_EQ(s(pathHostPath(nullptr)), "/home/user/vm");
    // The caller's own buffer must come back, not the internal one.
    EXPECT_EQ(pathHostPath(buf), buf);
    EXPECT_EQ(s(buf), "/home/user/vm");
    EXPECT_EQ(s(pathUserPath(buf)), g_home);
    EXPECT_EQ(s(pathConfigFileName(nullptr)), g_home + "/.vmedit");
    // The temporary folder holds the undo snapshots: the user's alone. One made before at 0755
    // is made private at the first query (in a child: the query is made once per process).
    const std::string temp = g_home + "/.vmedit.temp";
    // The child gets its own copy of the "done" flag and of pt_temp. Its query therefore leaves
    // the parent's first query still to be made, which is why this block must stay ahead of the
    // parent's pathTempPath call.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct stat was;
        // The umask may take bits away from mkdir's mode, so chmod sets 0755 for certain before
        // the query has to narrow it to 0700.
        const bool ok = mkdir(temp.c_str(), 0755) == 0 && chmod(temp.c_str(), 0755) == 0 &&
                        s(pathTempPath(nullptr)) == temp && stat(temp.c_str(), &was) == 0 &&
                        (was.st_mode & 0777) == 0700;
        // With the folder gone again, the parent's query below takes the other branch and creates
        // it.
        rmdir(temp.c_str());
        // _exit skips the exit handlers; a normal exit would let the child try to remove the home
        // that the parent still uses.
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(s(pathTempPath(buf)), temp);
    struct stat st;
    ASSERT_EQ(stat(buf, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The umask can only be read by setting it, so it is put back at once. It is needed because
    // mkdir applies it to 0700.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0700u & ~mask);
    EXPECT_EQ(pathHostName(), QStringLiteral("Velmira"));
    EXPECT_EQ(pathHostNameVer(), QStringLiteral("Velmira 5.5.7"));
    rmdir(buf);
}

TEST(Paths, ExtractPathNameExt)
{
    struct Case {
        const char* src;
        const char* path;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/usr/lib/x.so", "/usr/lib", "x.so", "so"},
        {"C:x", "C:", "x", ""},
        {"x", "", "x", ""},
        {"/x", "", "x", ""},
        {"/a.b/c", "/a.b", "c", "b/c"},
        {"abc", "", "abc", ""},
        {"a\\b\\c.txt", "a\\b", "c.txt", "txt"},
        {"/dir/", "/dir", "", ""},
    };
    // The table fixes the edge cases: a ":" ends the directory part and stays in it, a file
    // directly under "/" has an empty directory part, and a path ending in a separator has an
    // empty name.
    for (const Case& c : cases) {
        char p[XO_PATH_SIZE], n[XO_PATH_SIZE], e[XO_PATH_SIZE];
        EXPECT_EQ(s(pathExtractPath(c.src, p)), c.path) << c.src;
        EXPECT_EQ(s(pathExtractName(c.src, n)), c.name) << c.src;
        EXPECT_EQ(s(pathExtractExt(c.src, e)), c.ext) << c.src;
    }
    // A writable array, since a null destination makes pathExtractPath shorten its source in
    // place.
    char inPlace[] = "/usr/lib/x.so";
    EXPECT_EQ(s(pathExtractPath(inPlace, nullptr)), "/usr/lib");
    EXPECT_EQ(pathExtractPath(nullptr, inPlace), nullptr);
    EXPECT_EQ(pathExtractName(nullptr, inPlace), nullptr);
    EXPECT_EQ(pathExtractExt("a.b", nullptr), nullptr);
}

TEST(Paths, ExplodeAndAssemble)
{
    char d[XO_PATH_SIZE], n[XO_PATH_SIZE], e[XO_PATH_SIZE];
    // Two dots in the name show that only the last one separates the extension.
    pathExplodeFileName("/a/b/c.tar.gz", d, n, e);
    EXPECT_EQ(s(d), "/a/b");
    EXPECT_EQ(s(n), "c.tar");
    EXPECT_EQ(s(e), "gz");

    struct Case {
        const char* dir;
        const char* name;
        const char* ext;
        const char* out;
    } cases[] = {
        {"/tmp", "x", "log", "/tmp/x.log"}, {"/tmp", "", "log", "/tmp"}, {"/tmp", "", "", "/tmp"},
        {"/tmp/", "x", "", "/tmp/x"},       {"", "x", "log", "x.log"},   {"C:\\", "x", "", "C:\\x"},
    };
    // With an empty name the extension is ignored, so "/tmp" comes back unchanged. A directory
    // ending in "/" or "\" gets no second separator, and an empty one gets none at all.
    for (const Case& c : cases) {
        char out[XO_PATH_SIZE];
        EXPECT_EQ(s(pathAssembleFileName(out, c.dir, c.name, c.ext)), c.out) << c.dir << "|" << c.name;
    }
    EXPECT_EQ(pathAssembleFileName(nullptr, "/tmp", "x", "y"), nullptr);
}

TEST(Paths, SlashAndTextHelpers)
{
    struct Case {
        const char* in;
        const char* added;
        const char* removed;
    } cases[] = {
        {"", "", ""}, {"a", "a/", "a"}, {"a/", "a/", "a"}, {"a\\", "a\\", "a"}, {"a//\\", "a//\\", "a"},
    };
    for (const Case& c : cases) {
        char b[XO_PATH_SIZE];
        strcpy(b, c.in);
        pathAddSlash(b);
        EXPECT_EQ(s(b), c.added) << c.in;
        // Both helpers edit in place, so the input is copied in afresh before the second one.
        strcpy(b, c.in);
        pathRemSlash(b);
        EXPECT_EQ(s(b), c.removed) << c.in;
    }
    char b[XO_PATH_SIZE] = "name";
    pathAddSymbol(b, '_');
    EXPECT_EQ(s(b), "name_");
    // Adding a symbol that is already last must change nothing.
    pathAddSymbol(b, '_');
    EXPECT_EQ(s(b), "name_");

    char full[XO_PATH_SIZE];
    memset(full, 'a', XO_PATH_SIZE - 1);
    full[XO_PATH_SIZE - 1] = 0;
    pathAddSlash(full); // 383 characters: the slash would not fit
    EXPECT_EQ(strlen(full), size_t(XO_PATH_SIZE - 1));

    char g[] = "a\\b\\c";
    pathGoodSlashes(g);
    EXPECT_EQ(s(g), "a/b/c");
    QString q = QStringLiteral("x\\y");
    pathGoodSlashes(q);
    EXPECT_EQ(q, QStringLiteral("x/y"));
    char caps[] = "abc-Z1";
    EXPECT_EQ(s(pathToCaps(caps)), "ABC-Z1");
    char lead[] = "   a b";
    EXPECT_EQ(s(pathRemoveLeadingSpaces(lead)), "a b");
    char canon[] = "/a/../b";
    // The ".." stays: the function hands its argument back unresolved.
    EXPECT_EQ(s(pathMakeCanonical(canon)), "/a/../b");
    EXPECT_EQ(pathIsRelative("rel/x"), 0);

    char mod[] = "/a/b\\c.so";
    EXPECT_EQ(s(pathModuleName(mod)), "c.so");
    // The cast selects the char* overload; a bare nullptr would fit both pointer versions equally
    // well.
    EXPECT_EQ(pathModuleName(static_cast<char*>(nullptr)), nullptr);
    char emptyMod[] = "";
    EXPECT_EQ(pathModuleName(emptyMod), nullptr);
    char endsSep[] = "/a/";
    // A final separator leaves an empty name, unlike empty input above, which gives null.
    EXPECT_EQ(s(pathModuleName(endsSep)), "");
    EXPECT_EQ(pathModuleName(QStringLiteral("/a/b\\c.so")), QStringLiteral("c.so"));
    EXPECT_EQ(pathModuleName(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(Paths, TranslateAndMakeRelative)
{
    setUpGlobals();
    struct Case {
        const char* src;
        std::string out;
    } cases[] = {
        {"<hostdir>//a.avi", "/home/user/vm/a.avi"},
        {"<hostdir>\\\\/a.avi", "/home/user/vm/a.avi"},
        {"<HOSTDIR>/a.avi", "<HOSTDIR>/a.avi"},
        {"<homedir>/clip.dv", g_home + "/clip.dv"},
        {"/abs/x", "/abs/x"},
    };
    // The marks are matched with case, so "<HOSTDIR>" passes through as ordinary text, and any run
    // of separators after a mark shrinks to one.
    for (const Case& c : cases) {
        char out[XO_PATH_SIZE];
        EXPECT_EQ(s(pathTranslate(c.src, out)), c.out) << c.src;
    }
    EXPECT_EQ(pathTranslate(nullptr, nullptr), nullptr);
    char same[XO_PATH_SIZE] = "<hostdir>/b";
    // Source and destination may be one buffer because the result is complete before it is
    // written.
    EXPECT_EQ(s(pathTranslate(same, same)), "/home/user/vm/b");

    // Relative and absolute round trips.
    struct Rel {
        const char* path;
        const char* rel; // null: left unchanged
        const char* back;
    } rels[] = {
        {"/home/user/vm/media/a.avi", "<hostdir>/media/a.avi", "/home/user/vm/media/a.avi"},
        {"/home/user/clips/a.avi", "<hostdir>/../clips/a.avi", "/home/user/vm/../clips/a.avi"},
        {"/HOME/User/vm/x", "<hostdir>/x", "/home/user/vm/x"},
        {"/srv/b.wav", "<hostdir>/../../../srv/b.wav", "/home/user/vm/../../../srv/b.wav"},
        {"\\home\\user\\vm\\c.dv", "<hostdir>/c.dv", "/home/user/vm/c.dv"},
        {"/home/user/vm", nullptr, nullptr},
        {"/home", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    // "/srv/b.wav" shares no part with "/home/user/vm", so it climbs three levels. Matching
    // ignores case, so "/HOME/User/vm/x" comes back in the program directory's own spelling.
    // Expanding does not resolve "..", so a round trip may return a longer path to the same file.
    for (const Rel& r : rels) {
        char p[XO_PATH_SIZE];
        strcpy(p, r.path);
        const int res = pathMakeRelative(p, 0);
        if (!r.rel) {
            EXPECT_EQ(res, 0) << r.path;
            EXPECT_EQ(s(p), r.path);
            continue;
        }
        EXPECT_EQ(res, 1) << r.path;
        EXPECT_EQ(s(p), r.rel);
        char back[XO_PATH_SIZE];
        EXPECT_EQ(s(pathTranslate(p, back)), r.back);
    }
    char p[XO_PATH_SIZE] = "/home/user/clips/a.avi";
    // A flag other than 0 switches the rewriting off.
    EXPECT_EQ(pathMakeRelative(p, 1), 0);
    EXPECT_EQ(pathMakeRelative(nullptr, 0), 0);
}

TEST(Paths, ResultsThatDoNotFitAreRefused)
{
    setUpGlobals();
    // 400 characters are more than the 383 a path buffer can hold.
    std::string longName(400, 'n');
    char out[XO_PATH_SIZE] = "unchanged";
    EXPECT_EQ(pathExtractName(longName.c_str(), out), nullptr);
    EXPECT_EQ(pathExtractPath(longName.c_str(), out), out); // the cut result is short
    strcpy(out, "unchanged");
    EXPECT_EQ(pathAssembleFileName(out, "/tmp", longName.c_str(), "x"), nullptr);
    EXPECT_EQ(s(out), "unchanged");
    // The text itself has 380 characters and fits, but "/home/user/vm/" is 14 long, and 14 + 370 =
    // 384 is one too many.
    std::string macro = "<hostdir>/" + std::string(370, 'm');
    EXPECT_EQ(pathTranslate(macro.c_str(), out), nullptr);
    EXPECT_EQ(s(out), "unchanged");
    char rel[XO_PATH_SIZE];
    // 373 characters fit in rel. The rewritten form would need 10 for the mark and its slash, 9
    // for three "../", 2 for "x/" and 370 more, 391 in all.
    std::string deep = "/x/" + std::string(370, 'd');
    strcpy(rel, deep.c_str());
    EXPECT_EQ(pathMakeRelative(rel, 0), 0); // "<hostdir>/../../../" and the rest is too long
    EXPECT_EQ(s(rel), deep);
    char d[XO_PATH_SIZE], n[XO_PATH_SIZE] = "keep", e[XO_PATH_SIZE];
    pathExplodeFileName(longName.c_str(), d, n, e);
    // The name part is refused, so none of the three outputs is written.
    EXPECT_EQ(s(n), "keep");
}

TEST(Paths, SearchAlongPathAndHostFileName)
{
    setUpGlobals();
    char dst[XO_PATH_SIZE] = "unchanged";
    EXPECT_EQ(searchFileInEnvPath("./rel/prog", dst), -1);
    EXPECT_EQ(s(dst), "./rel/prog");

    const std::string bin = g_home + "/bin";
    mkdir(bin.c_str(), 0755);
    const std::string prog = bin + "/vmprog";
    // An empty file is enough, since the search only asks whether the name exists.
    FILE* f = fopen(prog.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const char* old = getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // The first entry does not exist, so the search has to move on to the second.
    setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
    strcpy(dst, "unchanged");
    EXPECT_EQ(searchFileInEnvPath("vmprog", dst), 1);
    EXPECT_EQ(s(dst), prog);
    strcpy(dst, "unchanged");
    EXPECT_EQ(searchFileInEnvPath("missing-prog", dst), 0);
    EXPECT_EQ(s(dst), "unchanged");

    // A symbolic link is replaced by its target, read once.
    const std::string link = bin + "/vmlink";
    ASSERT_EQ(symlink(prog.c_str(), link.c_str()), 0);
    char host[XO_PATH_SIZE];
    // Goes through both steps: the bare name is found along PATH, then the link found there is
    // replaced by its target.
    pathGetHostFileName("vmlink", host);
    EXPECT_EQ(s(host), prog);
    // A name with a "/" is taken directly, without a search.
    pathGetHostFileName(prog.c_str(), host);
    EXPECT_EQ(s(host), prog);
    pathGetHostFileName("missing-prog", host);
    EXPECT_EQ(s(host), "");

    // A link target that would not fit the buffer is not taken (and never unterminated).
    const std::string longLink = bin + "/vmlong";
    // 502 characters in all. A symbolic link may point to something that does not exist, so no
    // such file is needed.
    const std::string longTarget = "/" + std::string(300, 'a') + "/" + std::string(200, 'b');
    ASSERT_EQ(symlink(longTarget.c_str(), longLink.c_str()), 0);
    pathGetHostFileName(longLink.c_str(), host);
    // The link's own name stays in the buffer instead of a shortened target.
    EXPECT_EQ(s(host), longLink);

    setenv("PATH", saved.c_str(), 1);
    // The entries go before their folder, because rmdir needs it empty.
    unlink(longLink.c_str());
    unlink(link.c_str());
    unlink(prog.c_str());
    rmdir(bin.c_str());
}
