/*
 * Matches media records with registered plug-ins through modal choosers. One path lists the input
 * formats that accept the file's extension and stores the pick in the record. The other probes the
 * registered effects, builds a clip of the accepting or picked one and lets that effect set the
 * clip up from the media. Both ask through the same replaceable runner, which falls back to the
 * dialog's own exec().
 */
#include "twclipmaker.h"

#include <QString>
#include <memory>

#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twmedia.h"
#include "xochoosers.h"
#include "xopaths.h"

namespace {
TwChooserRunner& runner()
{
    static TwChooserRunner r;
    return r;
}

int runChooser(XoChooseListDlg* d) { return runner() ? runner()(d) : d->exec(); }

// Without a slash the cut is -1 and the whole name comes back; "Other\Win AVI" cuts at 5 and gives
// "Win AVI".
QString afterSlash(const QString& n)
{
    const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    return n.mid(cut + 1);
}

bool qualifies(const TwEffect* e, unsigned kinds)
{
    const bool video = e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP;
    const bool audio = e->RenderAudioFunction || e->MakeAudioUMP;
    return ((kinds & 1) && video) || ((kinds & 2) && audio);
}

using InitByMediaFn = int (*)(t_XoHostInfo*, t_TwMedia*);
} // namespace

TwChooserRunner TwSetChooserRunner(TwChooserRunner r)
{
    TwChooserRunner old = std::move(runner());
    runner() = std::move(r);
    return old;
}

bool setMediaFormat(t_TwMedia* media, QWidget* parent)
{
    if (!media) return false;
    char ext[XO_PATH_SIZE] = "";
    if (!pathExtractExt(media->fname, ext) || !ext[0]) return false;
    auto dlg = std::make_unique<XoChooseListDlg>(
        parent, QStringLiteral("Select Input Format"), QStringLiteral("Module"),
        QStringLiteral("Media file <b>") + QString::fromLocal8Bit(media->fname) + QStringLiteral("</b><br>") +
            QStringLiteral("<p>Select Input Format module you want this file to be importing with."));
    for (TwPlugIFormat* f = TwPlugIFormat::llist; f; f = f->next)
        if (f->hasExtension(ext)) dlg->addItem(afterSlash(f->name), static_cast<QPixmap*>(nullptr), f, 0);
    // Each row has number 0, so the result of the run only tells a cancel from a choice; the
    // format itself arrives as the row's pointer through the signal.
    void* chosen = nullptr;
    QObject::connect(dlg.get(), &XoChooseListDlg::selected, [&chosen](void* v) { chosen = v; });
    const int r = runChooser(dlg.get());
    if (r < 0 || !chosen) return false;
    // The choice is kept in the record, which the format search asks first.
    TwMediaSetFormat(media, static_cast<TwPlugIFormat*>(chosen));
    return true;
}

TwClip* TwClipMakeByMedia(t_TwMedia* media, QWidget* parent, unsigned int kinds)
{
    if (!media) return nullptr;
    VaVavureCall probeCall;
    std::vector<TwEffect*> listed;
    std::unique_ptr<XoChooseListDlg> dlg;
    for (TwEffect* e = TwEffect::llist; e; e = e->next) {
        if (!qualifies(e, kinds) || !e->Probe || !e->hasCode || !e->visible) continue;
        if (!e->Probe(probeCall.hi(), media)) continue;
        listed.push_back(e);
        // The dialog is made only when a second effect accepts, so the first is entered late,
        // together with it. A row's number is its index in listed, whatever order the list shows.
        if (listed.size() == 2) {
            dlg = std::make_unique<XoChooseListDlg>(
                parent, QStringLiteral("Effect to create"), QStringLiteral("Effects"),
                QStringLiteral("<p>Select Effect type you wand to create to process/hold this media"));
            dlg->addItem(listed[0]->name, static_cast<QPixmap*>(nullptr), nullptr, 0);
            dlg->addItem(listed[1]->name, static_cast<QPixmap*>(nullptr), nullptr, 1);
        } else if (dlg) {
            dlg->addItem(e->name, static_cast<QPixmap*>(nullptr), nullptr, int(listed.size() - 1));
        }
    }
    if (listed.empty()) return nullptr;
    TwEffect* chosen = listed[0];
    if (dlg) {
        const int r = runChooser(dlg.get());
        dlg.reset();
        if (r < 0 || r >= int(listed.size())) return nullptr;
        chosen = listed[size_t(r)];
    }
    auto* clip = new (std::nothrow) TwClip(chosen);
    if (clip && chosen->InitByMedia) {
        VaVavureCall call{VaVavureCall::Unset{}};
        // Binds the call to the new clip, so this has to come before InitByMedia, which finds its
        // clip through the host info.
        clip->callInit(call);
        reinterpret_cast<InitByMediaFn>(chosen->InitByMedia)(call.hi(), media);
    }
    return clip;
}
