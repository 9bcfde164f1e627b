// What the programs that write test projects share: the editor's kernel and application under the
// program's own name, the plug-in folder, the export preset of the real-window tests, and the end
// of a run that wrote a project.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cnumbers.h"
#include "oformat.h"
#include "twoutputpreset.h"
#include "twproject.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xopaths.h"

namespace vmfixture {

// The kernel and the application, offscreen unless the caller set a platform; both live as long as
// the object.
class Program {
public:
    Program(int& argc, char** argv)
    {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pathGetHostFileName(argv[0], programFile_);
        home_ = QDir::homePath().toLocal8Bit();
        kernel_ = std::make_unique<VaVavure>(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile_, home_.constData());
        app_ = std::make_unique<QApplication>(argc, argv);
        vmUseCNumbers();
    }

private:
    char programFile_[XO_PATH_SIZE] = {};
    QByteArray home_;
    std::unique_ptr<VaVavure> kernel_;
    std::unique_ptr<QApplication> app_;
};

// The plug-in folder given as argument `at`, else the "libraries" folder beside the program.
inline QString pluginFolder(int argc, char** argv, int at)
{
    if (argc > at) return QString::fromLocal8Bit(argv[at]);
    char dir[XO_PATH_SIZE];
    pathHostPath(dir);
    pathAddSlash(dir);
    return QString::fromLocal8Bit(dir) + QStringLiteral("libraries");
}

// A new track of the timeline (below the others) with its name and kind (1 video, 2 sound).
inline VmTrack* addTrack(VmTimeline* tl, const char* name, int kind)
{
    VmTrack* t = tl->addTrack(nullptr);
    t->name = QString::fromLatin1(name);
    t->kind = kind;
    return t;
}

// The real-window tests' export preset: the format (DV AVI mostly) at PAL 720x576 4:3 25 fps,
// lower field first, 48 kHz stereo 16-bit, into movie (without its extension); false when the name
// does not fit.
inline bool setPalPreset(TwOutputPreset& p, TwPlugOFormat* format, const char* movie)
{
    p.setFormat(format);
    p.Flags = 3;
    p.setPalDv();
    return TwCopyFixedText(p.FileName, sizeof p.FileName, movie);
}

// Frees the project under the model lock; 0 with the written file's name printed, or 1 with a
// message when it was not written.
inline int finish(const char* program, TwProject* project, bool written, const char* path)
{
    Vmprj = nullptr;
    {
        XoAccessLocker lock;
        delete project;
    }
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, path);
        return 1;
    }
    std::printf("%s\n", path);
    return 0;
}

} // namespace vmfixture
