// Test helpers of the shell: a temporary home per test program, a recording restore target,
// a scripted prompter and small projects.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "projecttest_util.h"
#include "xohistory.h"
#include "xopaths.h"
#include "xoprompter.h"

namespace shelltest {

// A fresh home directory for the program; the temporary directory below it.
inline std::string home()
{
    // Set up once per program on the first call, since the path globals must be filled before a
    // path is asked for.
    static std::string h = [] {
        char tmpl[] = "/tmp/vmshellXXXXXX";
        std::string d = mkdtemp(tmpl);
        std::strcpy(vcomfname, "vmedit");
        std::strcpy(host_appname, "Velmira");
        std::strcpy(pt_user, d.c_str());
        // Static, so that the captureless exit handler can reach it.
        static std::string removeAtExit = d;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return h;
}

inline std::string temp()
{
    // Called for its effect: it sets pt_user and the names before the path query below.
    home();
    return pathTempPath(nullptr);
}

// Names without their directory, sorted because readdir promises no order. A directory that cannot
// be opened gives an empty list.
inline std::vector<std::string> files(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline void emptyDir(const std::string& dir)
{
    // The names are collected before the first removal, so the directory does not change while it
    // is being read. Only empty subfolders go; a filled one stays.
    for (const std::string& f : files(dir)) {
        const std::string p = dir + "/" + f;
        if (std::remove(p.c_str()) != 0) rmdir(p.c_str());
    }
}

// True for folders as well as files; stat follows links, so a link to nothing counts as missing.
inline bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A file that cannot be opened gives the same empty result as an empty file; use exists() to tell
// them apart.
inline std::vector<uint8_t> readAll(const std::string& p)
{
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        // An int, not a byte, so that the value 255 is not mistaken for EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}

inline void writeAll(const std::string& p, const std::vector<uint8_t>& b)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    // Opening has already emptied or created the file, so for no bytes there is nothing left to
    // do, and a possibly null data() is not passed on.
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// The project record of a snapshot: the bytes after its name record.
inline std::vector<uint8_t> projectBytes(const std::string& snapshot)
{
    std::vector<uint8_t> b = readAll(snapshot);
    if (b.size() < 6) return {};
    // Size of the name record, lowest byte first and counted from the start of the file: 10 01 00
    // 00 in hex is 272, so the project begins at byte 272. The top byte is made unsigned before
    // the shift, which could overflow an int.
    const uint32_t size = b[2] | b[3] << 8 | b[4] << 16 | uint32_t(b[5]) << 24;
    if (size > b.size()) return {};
    return std::vector<uint8_t>(b.begin() + size, b.end());
}

// Saves twice: first without a file, where a positive result is expected, then into a temporary
// file that vanishes when closed.
inline std::vector<uint8_t> saveBytes(TwProject* p)
{
    FILE* f = std::tmpfile();
    QString err;
    EXPECT_GT(p->save(nullptr, &err), 0);
    EXPECT_EQ(p->save(f, &err), 1);
    std::vector<uint8_t> b;
    // Saving leaves the position at the end, so reading has to start over.
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
    return b;
}

// Records what the history asks of the windows.
struct Target : XoRestoreTarget {
    // Pointers are only noted: nothing here deletes these projects or makes one current.
    std::vector<TwProject*> replaced;
    std::vector<QString> captions;
    std::vector<QByteArray> fileNames;
    int mark = 0;
    int previewFlushes = 0;
    void replace(TwProject* p) override { replaced.push_back(p); }
    int savedMark() const override { return mark; }
    void setSavedMark(int n) override { mark = n; }
    QByteArray named; // the file named now
    void setProjectFileName(const QByteArray& n) override
    {
        fileNames.push_back(n);
        named = n;
    }
    QByteArray currentFileName() const override { return named; }
    void setCaption(const QString& c) override { captions.push_back(c); }
    void flushPreview() override { ++previewFlushes; }
    int partsResult = 1; // what saveParts answers
    int saveParts(FILE*) override { return partsResult; }
};

// Answers every box with a fixed button and keeps the texts.
struct Prompts {
    // The boxes in the order they were asked.
    std::vector<XoPrompt> seen;
    int answer = 0;
    XoPrompter old;
    Prompts()
    {
        old = XoSetPrompter([this](const XoPrompt& q) {
            seen.push_back(q);
            return answer;
        });
    }
    ~Prompts() { XoSetPrompter(old); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const XoPrompt& q : seen) t.push_back(q.text.toStdString());
        return t;
    }
};

// An open project with one timeline and track; edit(i) adds one clip and records a step.
struct Workbench {
    vmtest::Effects fx;
    TwEffect* gen = nullptr;
    VmTrack* track = nullptr;
    int clips = 0;

    Workbench()
    {
        vmtest::shapeTypes();
        gen = fx.make("Gen", "test.gen", 1, 0);
    }
    // Runs before the members are destroyed, so the project and its clips go while the effects in
    // fx still exist.
    ~Workbench() { dropProject(); }

    static void dropProject()
    {
        XoAccessLocker lock;
        delete Vmprj;
        Vmprj = nullptr;
    }
    void newProject(const char* name = "")
    {
        // Takes and releases its own lock, before the one for building the new project is taken.
        dropProject();
        XoAccessLocker lock;
        Vmprj = new TwProject;
        Vmprj->name = QString::fromLatin1(name);
        track = Vmprj->addTimeline(nullptr)->addTrack(nullptr);
        clips = 0;
    }
    void addClip()
    {
        XoAccessLocker lock;
        track = Vmprj->first->bottom; // undo replaces the project
        // Clip n lies from n to n + 1, so the third call places 2 to 3 and neighbours touch
        // without overlapping.
        track->clipPlace(TwClip::TwClipNew(gen), clips, clips + 1);
        ++clips;
    }
};

// Runs a Python checker; its output lines.
inline std::vector<std::string> runPython(const std::string& script, const std::vector<std::string>& args, int* status)
{
    // The command goes through a shell. Single quotes keep spaces in an argument together, so an
    // argument must not contain a single quote itself.
    std::string cmd = std::string(VM_PYTHON) + " " + script;
    for (const std::string& a : args) cmd += " '" + a + "'";
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return lines;
    }
    char buf[4096];
    // Reads until the output ends, then pclose waits for the checker and gives its wait status, 0
    // for a normal exit with code 0.
    while (std::fgets(buf, sizeof buf, p)) {
        std::string l = buf;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        lines.push_back(l);
    }
    *status = pclose(p);
    return lines;
}

} // namespace shelltest
