/*
 * Turns the argument list into a VmCmdLine returned by value: an argument starting with a slash or
 * dash is read letter by letter as switches, others become the project file, where a later one
 * replaces an earlier one. Problems are left in badswitch for the caller.
 */
#include "vmcmdline.h"

#include <cstring>

#include "asciicase.h"

const char* const usageInfo =
    "Velmira command line usage:<br><br><b>vmedit [/R] [/S] [/D] <i>project_filename</i></b><br>"
    "<b>vmedit [/?]</b><br><br>where:<br><b>/R</b> batch rendering mode<br><b>/S</b> no startup "
    "splashscreen<br><b>/D</b> more debug info in log file (vmedit.log)<br><br><b>/?</b> shows this info";

namespace {

bool looksLikePath(const char* a)
{
    // Starts at the second character, so the argument must not be empty. "/home/a.vmpf" is a path
    // because of its second slash, while "/RS" is two switches.
    for (const char* p = a + 1; *p; ++p)
        if (std::strchr("./\\-:", *p)) return true;
    return false;
}

void setFile(VmCmdLine& c, const char* name)
{
    const size_t n = std::strlen(name);
    if (n >= sizeof c.prjfile) {
        // Never cut a name: a cut name is another file.
        c.badswitch = '#';
        return;
    }
    std::memcpy(c.prjfile, name, n + 1);
}

} // namespace

VmCmdLine vmParseCommandLine(int argc, const char* const* argv)
{
    VmCmdLine c;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if ((a[0] != '/' && a[0] != '-') || looksLikePath(a)) {
            setFile(c, a);
            continue;
        }
        for (const char* p = a + 1; *p; ++p) {
            switch (vmAsciiUpper(static_cast<unsigned char>(*p))) {
                case 'R':
                    c.batchmode = 1;
                    c.nosplash = 1;
                    break;
                case 'S':
                    c.nosplash = 1;
                    break;
                case 'D':
                    c.extlog = 1;
                    break;
                default:
                    // "/?" ends here too and leaves '?' for the caller.
                    c.badswitch = *p;
                    break;
            }
        }
    }
    return c;
}
