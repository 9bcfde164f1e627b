// A scratch folder for the files of a fuzz target: its own (mode 0700, unguessable name) and of one
// path length in every process, so that the input alone decides what a run covers (a path that
// holds the process id changes its length, and with it the loops over the path). The folder and
// its files go when the process ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

// fuzzScratchPath("input.mpg"): a path in the process's scratch folder.
inline std::string fuzzScratchPath(const char* name)
{
    struct Folder {
        std::string path;
        Folder()
        {
            char t[] = "/tmp/vm_fuzz_XXXXXX";
            if (!mkdtemp(t)) {
                std::perror("mkdtemp");
                std::abort();
            }
            path = t;
        }
        ~Folder()
        {
            if (DIR* d = opendir(path.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') unlink((path + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(path.c_str());
        }
    };
    static Folder folder;
    return folder.path + "/" + name;
}
