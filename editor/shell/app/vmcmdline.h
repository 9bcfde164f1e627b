// The editor's command line: switches /R, /S and /D (with "/" or "-", any case, several letters
// per argument) and the project file name.
#pragma once

#include <cstddef>

constexpr size_t VM_PRJFILE_SIZE = 384;

struct VmCmdLine {
    char prjfile[VM_PRJFILE_SIZE] = {};
    int batchmode = 0;
    int extlog = 0;
    int nosplash = 0;
    // The last unrecognised switch character as typed; 0 when all were valid. A file name that
    // does not fit prjfile is refused the same way, with the character '#'.
    char badswitch = 0;
};

// Parses argv[1] .. argv[argc - 1] (what the toolkit left).
VmCmdLine vmParseCommandLine(int argc, const char* const* argv);

// Exit codes of the editor: the shell's convention.
enum VmExitCode { VM_EXIT_OK = 0, VM_EXIT_FAILED = 1, VM_EXIT_USAGE = 2 };

extern const char* const usageInfo;
