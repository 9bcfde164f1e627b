/*
 * Searches a folder tree for plug-in libraries, loads them and calls their XoDeclare entry.
 * Modules and plugs live in two global linked lists, which the constructors join and the
 * destructors leave. A module that fails to load is deleted by the walk. The plug list keeps a
 * highest version first for each signature, and findNext relies on that order. Messages go to the
 * module's own function or else to standard output.
 */
#include "plugmodule.h"
#include "xoaccess.h"

#include <QFileInfo>
#include <QLibrary>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "kernelcall.h"
#include "pluglist.h"

TwPlugModule* TwPlugModule::modules = nullptr;
// -1 means that no pointer slot is allocated yet. The first module constructed allocates it and
// all later ones share it.
int TwPlugModule::CT_PLUGLOAD = -1;
TwPlug* TwPlug::plugins = nullptr;

void defaultdiagfunc(QString text, int)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once so that the line is out before a library's own code runs.
    std::fflush(stdout);
}

bool TwPlugNameTest(const QByteArray& path)
{
    // Without a separator all three searches give -1 and the whole path is the name.
    const int cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
    const QByteArray name = path.mid(cut + 1);
    if (name.isEmpty() || name.size() < 2)
        return false;
    if (!name.endsWith("so"))
        return false;
    // The prefix is compared without regard to case but the ending is not: LIBXOL.a.so passes,
    // libxol.a.SO does not.
    return name.size() >= 7 && qstrnicmp(name.constData(), "libxol.", 7) == 0;
}

TwPlugModule::TwPlugModule(QString p, TwDiagFunc diag) : diagfunc(diag), path(std::move(p))
{
    TwListLinkHead(this, modules);
    if (CT_PLUGLOAD == -1)
        CT_PLUGLOAD = VaVavureComBlock::allocatePointer();
}

TwPlugModule::~TwPlugModule()
{
    TwListUnlink(this, modules);
    delete translator;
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
    if (canonical.isEmpty() || visiting.contains(canonical))
        return 0;
    // The current folder belongs to the whole process, and nested calls change it too, so each
    // call restores what it found.
    const QString saved = QDir::currentPath();
    if (!QDir::setCurrent(absDir))
        return 0;
    if (!diag)
        diag = defaultdiagfunc;
    // Added only after the early returns, so that it pairs with removeLast. The list is a stack,
    // not a record of every folder seen: a folder linked from two separate places is walked twice.
    visiting.append(canonical);

    int count = 0;
    const QFileInfoList entries = QDir(QDir::currentPath()).entryInfoList(
        QStringList{QStringLiteral("*")}, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (entry.fileName() == "." || entry.fileName() == "..")
                continue;
            count += walk(entry.absoluteFilePath(), diag, visiting);
            continue;
        }
        if (!TwPlugNameTest(entry.absoluteFilePath().toLocal8Bit()))
            continue;
        // A module that loads stays in the global list after this pointer goes out of scope.
        auto* module = new TwPlugModule(entry.absoluteFilePath(), diag);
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
            if (CT_PLUGLOAD >= 0)
                call.kcb()->pointers[CT_PLUGLOAD] = this;
            // Set before declare runs, so that code called from there can find the module it
            // belongs to.
            call.kcb()->module = this;
            declare(call.hi());
            // An error raised while declaring is only reported; the library stays loaded and
            // counts as a success.
            if (call.isError())
                diag(call.getError(), 0);
            diag(QStringLiteral("Library loaded"), 0);
            return true;
        }
    }
    if (library) {
        // Deleting a QLibrary does not unload it, hence the explicit call.
        library->unload();
        delete library;
        library = nullptr;
    }
    diag(QStringLiteral("Library load error: ") + reason, 0);
    return false;
}

TwPlug::TwPlug(QString n, const char* s, unsigned v, TwPlugModule* m)
    : name(std::move(n)), version(v), module(m)
{
    // A null signature becomes an empty one, so the strcmp calls never meet null. The copy comes
    // from strdup and is released with free.
    sign = strdup(s ? s : "");
    XoAccessLocker lock;   // the registry's list
    // Directly after the first entry of this signature with a higher version, else at the head:
    // the first entry of a signature is always one of its highest version.
    TwPlug* after = nullptr;
    // Adding 2 to versions 3, 1 gives 3, 2, 1. Only the first place is guaranteed: adding 3 to 5,
    // 4 gives 5, 3, 4. An equal version goes to the head, before the older entry.
    for (TwPlug* p = plugins; p; p = p->next) {
        if (std::strcmp(p->sign, sign) == 0 && p->version > version) {
            after = p;
            break;
        }
    }
    if (after) {
        prev = after;
        next = after->next;
        if (next)
            next->prev = this;
        after->next = this;
    } else {
        TwListLinkHead(this, plugins);
    }
}

TwPlug::~TwPlug()
{
    TwListUnlink(this, plugins);
    std::free(sign);
}

TwPlug* TwPlug::findNext(TwPlug* from, const char* s, unsigned v)
{
    if (!s)
        return nullptr;
    // from itself is examined, so a caller continues with the next of the last hit. It must stop
    // when that is null, because null starts again at the head.
    for (TwPlug* p = from ? from : plugins; p; p = p->next) {
        // Version 0 accepts every version, so a search from the head then finds a highest one.
        if (std::strcmp(p->sign, s) == 0 && (v == 0 || p->version == v))
            return p;
    }
    return nullptr;
}

QString TwPlug::shortName() const
{
    const int cut = name.lastIndexOf('/');
    // A name such as Blur/Fast gives Fast.
    return cut < 0 ? name : name.mid(cut + 1);
}

void TwPlugDiag(TwPlugModule* module, const QString& text, int level)
{
    if (!module)
        return;
    (module->diagfunc ? module->diagfunc : defaultdiagfunc)(text, level);
}

void TwPlugDiagLoaded(TwPlugModule* module, const char* kind, const QString& name)
{
    TwPlugDiag(module,
               QString::fromLatin1(kind) + QStringLiteral(" loaded: '") + name + QStringLiteral("'"),
               1);
}
