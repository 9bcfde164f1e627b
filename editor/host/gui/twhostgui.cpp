/*
 * Gives plug-in calls access to the editor's windows and to timeline renders made on demand.
 * TwHostGuiInstall stores the main window and sets the hooks; TwHostInfoInit then fills the header
 * and function table of a host record handed to it. The panel functions reach their control
 * through params_dlg and controlOf and leave things alone when there is no panel or the call comes
 * from another thread. The renders check their track through timelineOf and report failure as an
 * error text on the host record.
 */
#include "twhostgui.h"

#include <QApplication>
#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <cstring>

#include "guiscript.h"
#include "modelscript.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "xohistory.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "twaudioone.h"
#include "twguiscript.h"
#include "twparamctrl.h"
#include "twparams.h"
#include "twproject.h"
#include "twvideoone.h"
#include "umpbuild.h"
#include "umpimmediate.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xochoosemedia.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xoshellsvc.h"

namespace {

// Guarded pointer: it turns null by itself when the window is destroyed, so later calls see no
// window instead of a dangling address.
QPointer<QWidget> g_main;

// Widgets are touched on the interface thread only; other threads get the neutral answers.
bool onGuiThread()
{
    // Without an application object the answer is false, so callers take their neutral path then
    // too.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Finds the control of a field and item within the data block of the current call. The thread is
// tested first because the lookup itself already works on a widget. Callers must test the result
// before using it.
TwParamCtrl* controlOf(t_XoHostInfo* host, int field, int item)
{
    if (!onGuiThread()) return nullptr;
    TwParamCtrl* dlg = params_dlg(host);
    if (!dlg) return nullptr;
    return dlg->findCtrl(host->comBlock->dataBlock, field, item);
}

// The access lock covers just this read and is released on return. A null track and a track
// without a timeline both give null, which the renders report as the same error.
VmTimeline* timelineOf(VmTrack* track)
{
    XoAccessLocker lock;
    return track ? track->timeline : nullptr;
}

} // namespace

// callType indexes the pointers array, so its range is checked before the access. The cast has no
// runtime check; it relies on the CT_TWPARAMS entry being a TwParamCtrl, which is why every other
// call type gives null.
TwParamCtrl* params_dlg(t_XoHostInfo* host)
{
    VaVavureComBlock* block = TwHostInfoBlock(host);
    if (!block || block->callType < 0 || block->callType != TwParams::CT_TWPARAMS ||
        block->callType >= VaVavureComBlock::limit)
        return nullptr;
    return static_cast<TwParamCtrl*>(block->pointers[block->callType]);
}

QWidget* TwHostGuiMainWindow() { return g_main.data(); }

void TwHostGuiInstall(QWidget* mainWindow)
{
    g_main = mainWindow;
    TwHostInfoInitEx = [](t_XoHostInfo* host) { TwHostInfoInit(host); };
    TwGuiWindowDeclarations = &TwGuiWindowRows;
    // The model-level deletes refuse the open project and every timeline with a tab.
    TwScriptInUseHooks inUse;
    // Vmprj is read when the hook runs, not at installation, so a project opened later is
    // recognised as well.
    inUse.projectInUse = [](TwProject* p) { return (p && p == Vmprj) ? 1 : 0; };
    // The dialog is looked up at each call, so the hook can be installed before it exists; without
    // it no timeline counts as in use.
    inUse.timelineInUse = [](VmTimeline* tl) {
        TwStoryDlg* s = TwStoryDlg::one();
        return (s && tl && s->tlwFind(tl)) ? 1 : 0;
    };
    TwSetScriptInUseHooks(&inUse);
}

// The header fields are written before the table is looked at, so a record without a function
// table still gets its product name, version and language.
int TwHostInfoInit(t_XoHostInfo* host)
{
    if (!host) return 1;
    host->productName = "Velmira";
    host->hostVersion = 5507;
    // An index outside the language table or an empty slot falls back to EN instead of reading a
    // bad pointer.
    const char* code =
        (XoLanguage >= 0 && XoLanguage < XO_LANG_SLOTS && XoLangs[XoLanguage]) ? XoLangs[XoLanguage] : "EN";
    host->language[0] = code[0];
    // The second letter is read only if the first is not the terminator, so an empty code is not
    // read past its end. With "EN" the three bytes become E, N and 0.
    host->language[1] = code[0] ? code[1] : 0;
    host->languageEnd = 0;
    XoHostFunctions* f = host->functions;
    if (!f) return 1;
    f->XoPicDelete = &myGuiPicDelete;
    f->myParamInputAdd = &myGuiParamInputAdd;
    f->myParamEnable = &myGuiParamEnable;
    f->myParamShow = &myGuiParamShow;
    f->myParamUpdate = &myGuiParamUpdate;
    f->myParamReset = &myGuiParamReset;
    f->myParamItemAddStr = &myGuiParamItemAddStr;
    f->myMediaSelect = &myMediaSelect;
    f->myMediaSelectExt = &myMediaSelectExt;
    f->myFileSelectSave = &myFileSelectSave;
    f->myRenderBreak = &myGuiRenderBreak;
    f->myRenderPic = &myGuiRenderPic;
    f->myRenderPicBits = &myGuiRenderPicBits;
    f->myRenderSound = &myGuiRenderSound;
    f->myRenderPicFree = &myGuiRenderPicFree;
    f->myGetPtr = &myGuiGetPtr;
    f->myRenderVideoUMP = &myRenderVideoUMP;
    f->myRenderAudioUMP = &myRenderAudioUMP;
    return 1;
}

extern "C" void myGuiPicDelete(t_XoPic* pic) { XoPicDelete(pic); }

extern "C" int myGuiParamInputAdd(t_XoHostInfo*, int) { return -1; }

// Returns 0 whether or not a control was found, so the caller cannot tell a missing control from a
// change that was made. The show, update and reset functions below answer the same way.
extern "C" int myGuiParamEnable(t_XoHostInfo* host, int field, int item, int on)
{
    if (TwParamCtrl* c = controlOf(host, field, item)) c->setEnabled(on != 0);
    return 0;
}

extern "C" int myGuiParamShow(t_XoHostInfo* host, int field, int item, int on)
{
    if (TwParamCtrl* c = controlOf(host, field, item)) {
        if (on)
            c->show();
        else
            c->hide();
    }
    return 0;
}

extern "C" int myGuiParamUpdate(t_XoHostInfo* host, int field, int item)
{
    if (TwParamCtrl* c = controlOf(host, field, item)) c->refresh();
    return 0;
}

extern "C" int myGuiParamReset(t_XoHostInfo* host, int field, int item)
{
    if (TwParamCtrl* c = controlOf(host, field, item)) c->reset();
    return 0;
}

// Here a missing control does show: the result is -1, otherwise whatever itemAdd returns.
extern "C" intptr_t myGuiParamItemAddStr(t_XoHostInfo* host, int field, int item, const char* text, uint32_t value)
{
    TwParamCtrl* c = controlOf(host, field, item);
    return c ? c->itemAdd(text, value) : -1;
}

// The panel passed as parent may be null here, unlike in myFileSelectSave, which gives up without
// one.
extern "C" int myMediaSelect(t_XoHostInfo* host, t_TwMedia* media, int flags)
{
    if (!media || !onGuiThread()) return 0;
    return TwSelectMedia(QString(), params_dlg(host), media, flags, nullptr, nullptr, nullptr, 0);
}

extern "C" int myMediaSelectExt(t_XoHostInfo* host, t_TwMedia* media, const char* directory)
{
    if (!media || !onGuiThread()) return 0;
    return TwSelectMedia(QString(), params_dlg(host), media, 0, directory, nullptr, nullptr, 0);
}

// name is both the starting path and the output buffer, and is written only on success, so after a
// result of 0 it still holds its old text. chosen is only read, to preselect a filter.
extern "C" int myFileSelectSave(t_XoHostInfo* host, const char* caption, char* name, const char* filter,
                                char* chosen)
{
    if (!caption || !name || !filter || !chosen || !onGuiThread()) return 0;
    TwParamCtrl* dlg = params_dlg(host);
    if (!dlg) return 0;
    QString selected = QString::fromLocal8Bit(chosen);
    XoFileAsk a;
    a.parent = dlg;
    a.caption = QString::fromLocal8Bit(caption);
    a.start = QString::fromLocal8Bit(name);
    a.filter = QString::fromLocal8Bit(filter);
    a.save = true;
    a.selectedFilter = &selected;
    QString file = XoChooseFile(a);
    if (file.isEmpty()) return 0;
    if (!file.contains(QLatin1Char('.'))) {
        // The extension of the chosen filter's first pattern.
        const QString head = selected.left(255);
        // With the file "clip" and the filter "Wave (*.wav)", the first dot is the one before wav,
        // the scan stops at the closing bracket, and ".wav" is appended to give "clip.wav". A
        // filter without a dot adds nothing.
        const int dot = head.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            int end = dot;
            while (end < head.size() && !QStringLiteral(",); ").contains(head[end])) ++end;
            file += head.mid(dot, end - dot);
        }
    }
    // The limit counts bytes in the local encoding, not characters, so the conversion has to come
    // before the size test. At most 383 bytes fit beside the terminator.
    const QByteArray bytes = file.toLocal8Bit();
    // The caller's buffer holds TW_SAVE_NAME_SIZE bytes: a longer name is refused, not cut.
    if (bytes.size() + 1 > TW_SAVE_NAME_SIZE) return 0;
    std::memcpy(name, bytes.constData(), size_t(bytes.size()) + 1);
    return 1;
}

extern "C" int myGuiRenderBreak(t_XoHostInfo*) { return 0; }

// input carries a track address as an integer. On success the new picture passes to the caller;
// after a failed render it is deleted here and null is returned.
extern "C" t_XoPic* myGuiRenderPic(t_XoHostInfo* host, intptr_t input, double t)
{
    auto* track = reinterpret_cast<VmTrack*>(input);
    if (!timelineOf(track)) {
        TwErrorSet(host, "Invalid track/timeline/project");
        return nullptr;
    }
    t_XoPic* pic = XoPicCreate(int(host->width), int(host->height), 32);
    if (!pic) {
        TwErrorSet(host, "No memory");
        return nullptr;
    }
    // TwumpRenderPicNow is given no picture, so the pixel buffer has to be set on the host record
    // before the call.
    host->output = pic->pix32;
    host->reserved = 0;
    if (TwumpRenderPicNow(host, track, t, 0, int(host->width), int(host->height), host->pixelAspect, 32,
                          host->timebase) == 1)
        return pic;
    XoPicDelete(pic);
    return nullptr;
}

// Never yields a picture; only the error text varies. Depths 32 and 64 are reported as not
// available, any other, such as 24, as illegal.
extern "C" t_XoPic* myGuiRenderPicBits(t_XoHostInfo* host, intptr_t, double, int bits)
{
    TwErrorSet(host, (bits == 32 || bits == 64) ? "XoRenderPic: not available"
                                                : "XoRenderPic: illegal pixel rate specified.");
    return nullptr;
}

extern "C" t_XoSound* myGuiRenderSound(t_XoHostInfo* host, intptr_t, double, double)
{
    TwErrorSet(host, "XoRenderSound: not available.");
    return nullptr;
}

extern "C" void myGuiRenderPicFree(t_XoHostInfo*, t_XoPic*) {}

// Index 0 gives the workspace window, 1 the panel of the current call, and other values go to
// TwHostPointerHook if one is set.
extern "C" void* myGuiGetPtr(t_XoHostInfo* host, int index)
{
    if (!onGuiThread()) return nullptr;
    // effectiveWinId: the id of the native window a widget is drawn in, so asking never makes
    // a framed child native.
    if (index == 0) {
        auto* mw = qobject_cast<QMainWindow*>(g_main.data());
        QWidget* ws = mw ? mw->centralWidget() : nullptr;
        return ws ? reinterpret_cast<void*>(ws->effectiveWinId()) : nullptr;
    }
    if (index == 1) {
        TwParamCtrl* dlg = params_dlg(host);
        return dlg ? reinterpret_cast<void*>(dlg->effectiveWinId()) : nullptr;
    }
    return TwHostPointerHook ? TwHostPointerHook(index) : nullptr;
}

// Once a frame exists it is returned even if the conversion or render fails, so a non-null result
// does not prove success; the error text on the host does.
extern "C" TwVideoOne* myRenderVideoUMP(t_XoHostInfo* host, VmTrack* track, TwVideoOne* frame)
{
    VmTimeline* tl = timelineOf(track);
    if (!tl) {
        TwErrorSet(host, "Invalid track/timeline/project");
        return nullptr;
    }
    // A frame brought by the caller decides the time: with host->time 2.0 and frameTime 5.0, the
    // picture at 5.0 is rendered.
    double t = host->time;
    if (!frame) {
        frame = TwVideoOneCreate(1, host->width, host->height);
        if (!frame) {
            TwErrorSet(host, "No memory");
            return nullptr;
        }
        frame->fields = host->fields;
        frame->aspect = host->imageAspect;
    } else {
        t = frame->frameTime;
    }
    UMP_Project* graph;
    {
        // The lock is held for the conversion only, so the longer render does not block other
        // users of the project. Start and end are both t because one instant is wanted.
        XoAccessLocker lock;
        graph = TwProjectToUMP(tl, t, t);
    }
    if (!graph) {
        TwErrorSet(host, "Project to UMP conversion failed");
        return frame;
    }
    QString error;
    // aspect is height over width. A 720 by 576 frame with aspect 0.75 gives 576 / (720 * 0.75),
    // about 1.067. A zero width or an aspect not above zero gives 1.0 and avoids the division.
    const double pixelAspect =
        (frame->width && frame->aspect > 0) ? double(frame->height) / (double(frame->width) * frame->aspect) : 1.0;
    const int r = graph->renderVideoToBuffer(t, frame->fields, int(frame->width), int(frame->height), pixelAspect,
                                             host->timebase, frame->planeBuffer, frame->layoutId, host->request, 32,
                                             &error, host->renderFlags);
    if (r == 0) TwHostInfoSetError(host, error.isEmpty() ? QStringLiteral("Unknown UMP render error") : error);
    delete graph;
    return frame;
}

// Follows the same path as myRenderVideoUMP, including the return of the buffer after a failure.
extern "C" TwAudioOne* myRenderAudioUMP(t_XoHostInfo* host, VmTrack* track, TwAudioOne* audio)
{
    VmTimeline* tl = timelineOf(track);
    if (!tl) {
        TwErrorSet(host, "Invalid track/timeline/project");
        return nullptr;
    }
    if (!audio) {
        // Only a buffer made here takes range and format from the host. One passed in keeps its
        // own, since everything below reads from audio.
        audio = TwAudioOneCreate(host->rangeStart, host->rangeEnd, 102, host->audioRate, host->audioChannels,
                                 host->audioBits);
        if (!audio) {
            TwErrorSet(host, "No memory");
            return nullptr;
        }
    }
    UMP_Project* graph;
    {
        XoAccessLocker lock;
        graph = TwProjectToUMP(tl, audio->from, audio->to);
    }
    if (!graph) {
        TwErrorSet(host, "Project to UMP conversion failed");
        return audio;
    }
    QString error;
    // The sample size is passed in bytes: 16 bits become 2.
    const int r = graph->renderSoundToBuffer(audio->from, audio->to, audio->rate, audio->channels, audio->bits / 8,
                                             audio->buffer, unsigned(audio->layoutId), host->request, 32, &error,
                                             host->renderFlags);
    if (r == 0) TwHostInfoSetError(host, error.isEmpty() ? QStringLiteral("Unknown UMP render error") : error);
    delete graph;
    return audio;
}
