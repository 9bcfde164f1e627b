/*
 * Holds the list of plug-in modules and the list of registry entries, and passes messages on to a
 * module's callback. Modules and entries link themselves in when constructed and out when
 * destroyed, under the model lock. The entry constructor places a new entry by its signature and
 * version, and findNext walks the list in the order that results.
 */
#include "plugmodule.h"
#include "xoaccess.h"

#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "kernelcall.h"
#include "pluglist.h"

TwPlugModule* TwPlugModule::modules = nullptr;
int TwPlugModule::CT_PLUGLOAD = -1;
TwPlug* TwPlug::plugins = nullptr;

void defaultdiagfunc(QString text, int)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

TwPlugModule::TwPlugModule(QString p, TwDiagFunc diag) : diagfunc(diag), path(std::move(p))
{
    TwListLinkHead(this, modules);
    if (CT_PLUGLOAD == -1) CT_PLUGLOAD = VaVavureComBlock::allocatePointer();
}

TwPlugModule::~TwPlugModule()
{
    TwListUnlink(this, modules);
    delete translator;
}

TwPlug::TwPlug(QString n, const char* s, unsigned v, TwPlugModule* m) : name(std::move(n)), version(v), module(m)
{
    sign = strdup(s ? s : "");
    // TwListLinkHead takes this lock again below while it is held here, so the lock has to be
    // re-entrant.
    XoAccessLocker lock; // the registry's list
    // Directly after the first entry of this signature with a higher version, else at the head:
    // the first entry of a signature is always one of its highest version.
    TwPlug* after = nullptr;
    // With versions 3 and 2 listed, a new 1 gives 3, 1, 2, while a new 3 or 4 goes to the head.
    for (TwPlug* p = plugins; p; p = p->next) {
        if (std::strcmp(p->sign, sign) == 0 && p->version > version) {
            after = p;
            break;
        }
    }
    if (after) {
        prev = after;
        next = after->next;
        if (next) next->prev = this;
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
    if (!s) return nullptr;
    // The starting entry is tested too, so a caller that wants the match after p has to pass
    // p->next, and stop when that is null.
    for (TwPlug* p = from ? from : plugins; p; p = p->next) {
        if (std::strcmp(p->sign, s) == 0 && (v == 0 || p->version == v)) return p;
    }
    return nullptr;
}

QString TwPlug::shortName() const
{
    const int cut = name.lastIndexOf('/');
    return cut < 0 ? name : name.mid(cut + 1);
}

void TwPlugDiag(TwPlugModule* module, const QString& text, int level)
{
    if (!module) return;
    (module->diagfunc ? module->diagfunc : defaultdiagfunc)(text, level);
}

void TwPlugDiagLoaded(TwPlugModule* module, const char* kind, const QString& name)
{
    TwPlugDiag(module, QString::fromLatin1(kind) + QStringLiteral(" loaded: '") + name + QStringLiteral("'"), 1);
}
