// The plug-in loader: the walk through the plug-in folders and the loading of one library.
#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <new>

#include "kernelcall.h"
#include "plugmodule.h"

bool TwPlugNameTest(const QByteArray& path)
{
    // The file name starts after the last separator of the three kinds. If none is found the
    // maximum is -1, and the whole path is the name.
    const int cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
    const QByteArray name = path.mid(cut + 1);
    if (name.isEmpty() || name.size() < 2) return false;
    if (!name.endsWith("so")) return false;
    // The prefix is compared without regard to case, but the ending "so" must be in lower case:
    // "LIBXOL.blur.so" passes, "libblur.so" does not.
    return name.size() >= 7 && qstrnicmp(name.constData(), "libxol.", 7) == 0;
}

int TwPlugModule::loadPlugins(QDir dir, TwDiagFunc diag)
{
    QStringList visiting;
    return walk(dir.absolutePath(), diag, visiting);
}

// One folder of the walk. `visiting` holds the canonical paths of the folders being walked, so a
// symbolic link back to one of them is not followed again.
int TwPlugModule::walk(const QString& absDir, TwDiagFunc diag, QStringList& visiting)
{
    const QString canonical = QFileInfo(absDir).canonicalFilePath();
    // The canonical path is empty for a folder that does not exist, so such a folder counts no
    // plug-ins.
    if (canonical.isEmpty() || visiting.contains(canonical)) return 0;
    const QString saved = QDir::currentPath();
    // The current directory belongs to the whole process. Each level saves it and puts it back, so
    // the parent continues in its own folder after a nested walk.
    if (!QDir::setCurrent(absDir)) return 0;
    if (!diag) diag = defaultdiagfunc;
    visiting.append(canonical);

    int count = 0;
    const QFileInfoList entries =
        QDir(QDir::currentPath())
            .entryInfoList(QStringList{QStringLiteral("*")}, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (entry.fileName() == "." || entry.fileName() == "..") continue;
            count += walk(entry.absoluteFilePath(), diag, visiting);
            continue;
        }
        if (!TwPlugNameTest(entry.absoluteFilePath().toLocal8Bit())) continue;
        auto* module = new TwPlugModule(entry.absoluteFilePath(), diag);
        // A module that loaded stays allocated after the walk; one that failed has already
        // released its library and is deleted here.
        if (module->load(nullptr))
            ++count;
        else
            delete module;
    }

    visiting.removeLast();
    QDir::setCurrent(saved);
    return count;
}

bool TwPlugModule::load(QString*)
{
    TwDiagFunc diag = diagfunc ? diagfunc : defaultdiagfunc;
    diag(QStringLiteral("Loading library '") + path + QStringLiteral("'..."), 0);

    QString reason;
    library = new (std::nothrow) QLibrary(path);
    if (!library) {
        reason = QStringLiteral("Could not load file");
    } else if (!library->load()) {
        reason = QStringLiteral("- was not loaded (some dependencies/libraries not found?)");
    } else {
        auto declare = reinterpret_cast<XoDeclareFn>(library->resolve("XoDeclare"));
        if (!declare) {
            reason = QStringLiteral("- could not find entry point (not a Xo/Vm library?)");
        } else {
            VaVavureCall call(CT_PLUGLOAD);
            // Both pointers must be set before XoDeclare runs: myQTranslate finds the module
            // through pointers, and myGetPath through the module field.
            if (CT_PLUGLOAD >= 0) call.kcb()->pointers[CT_PLUGLOAD] = this;
            call.kcb()->module = this;
            declare(call.hi());
            // An error that the plug-in sets while declaring itself is passed to diag, but the
            // library stays loaded and counts as a success.
            if (call.isError()) diag(call.getError(), 0);
            diag(QStringLiteral("Library loaded"), 0);
            return true;
        }
    }
    // The failures after the allocation meet here. The member goes back to null so that it does
    // not point at the deleted library.
    if (library) {
        library->unload();
        delete library;
        library = nullptr;
    }
    diag(QStringLiteral("Library load error: ") + reason, 0);
    return false;
}
