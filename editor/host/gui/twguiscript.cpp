/*
 * Implements the native side of script functions for dialogs, parameter panels, timelines, clips,
 * markers and bin tabs, and formats time texts. kRows pairs script prototypes with C++ functions,
 * and TwGuiWindowRows hands the table out. A native gets pointers to its argument slots, unpacks
 * them with helpers such as objectOf and intOf, and stores its result through rv->value, while its
 * return code reports on the call itself. Live state comes from the story dialog, its current
 * timeline window and Vmprj, so natives answer with null, zero or a fallback when these are
 * absent. Work that could wait on the model lock is queued to the event loop.
 */
#include "twguiscript.h"

#include <QApplication>
#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernelcall.h"
#include "scriptnative.h"
#include "twchoosegeo.h"
#include "twclipboardwindow.h"
#include "twclipdd.h"
#include "twgeo.h"
#include "twmedia.h"
#include "twhostgui.h"
#include "twparams.h"
#include "twproject.h"
#include "twclip.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twtlmarks.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "twundohook.h"
#include "xohistory.h"
#include "xoprompter.h"
#include "xoshellsvc.h"
#include "xotabwindow.h"

using twnative::floatOf;
using twnative::intOf;
using twnative::objectOf;
using twnative::setFloat;
using twnative::setPointer;
using twnative::textCopy;
using twnative::wideCopy;

namespace {

// The result slot is raw memory, so the int is copied in bytewise rather than through a typed
// pointer.
void setInt(_myretval* rv, int v) { std::memcpy(rv->value, &v, sizeof v); }

// The pointer leads to the script's own text, not to a copy, and can be null, so callers test it
// before converting.
const char* textOf(void* slot) { return objectOf<const char>(slot); }

TwStoryDlg* story() { return TwStoryDlg::one(); }

// Null when there is no story dialog or it has no current window; callers test for it.
TwTimelineWindow* currentWindow()
{
    TwStoryDlg* s = story();
    return s ? s->currentWindow() : nullptr;
}

TwTimelineWindow* windowOf(VmTimeline* tl)
{
    TwStoryDlg* s = story();
    return (s && tl) ? s->tlwFind(tl) : nullptr;
}

// Falls back to 25 frames a second without a window or with a rate of zero or less, so time texts
// can still be formed.
double currentRate()
{
    TwTimelineWindow* w = currentWindow();
    return (w && w->frameRate() > 0) ? w->frameRate() : 25.0;
}

// The fallback style 1 is neither 0 nor 2, so TwStyleTimeText answers with the TwSmpteText form.
int currentStyle()
{
    TwTimelineWindow* w = currentWindow();
    return w ? w->timeStyle : 1;
}

// A widget address a script handed in, when it names a live widget; otherwise null.
QWidget* knownWidget(const void* p)
{
    if (!p) return nullptr;
    // The address is only compared with those of live widgets and never followed, so a pointer to
    // a destroyed widget can be passed in.
    for (QWidget* w : QApplication::allWidgets())
        if (w == p) return w;
    return nullptr;
}

// The length is found by counting 16-bit units up to the zero, so the input must be terminated.
// The result is a copy; a null pointer gives an empty string.
QString wideText(const uint16_t* s)
{
    if (!s) return QString();
    size_t n = 0;
    while (s[n]) ++n;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s), qsizetype(n));
}

// ---- colours, dialogs, panels ----

int MyXoColor32(_scriptinfo* si, _myretval* rv, void* r, void* g, void* b)
{
    auto put = [&](const char* member, void* arg) {
        // The member is found by name in the script's own struct, so the blue, green, red order of
        // the typedef does not matter here. The mask keeps the low byte: 300 is stored as 44.
        // Alpha is not written.
        if (auto* p = static_cast<uint8_t*>(ScriptStructPtrFieldPtr(si, rv->value, "XoColor32", member)))
            *p = uint8_t(intOf(arg) & 0xFF);
    };
    put("red", r);
    put("green", g);
    put("blue", b);
    return 1;
}

// Both file dialogs end up here and differ only in the save flag. A cancelled dialog leaves the
// null result set at the start, while the call itself still counts as done and returns 1.
int fileDialog(_myretval* rv, void* lastfile, void* exts, void* title, bool save)
{
    setPointer(rv, nullptr);
    XoFileAsk a;
    a.parent = TwHostGuiMainWindow();
    a.save = save;
    const char* start = textOf(lastfile);
    a.start = start ? QString::fromLatin1(start) : QString();
    const char* filter = textOf(exts);
    a.filter = (filter && *filter) ? QString::fromLatin1(filter) : QStringLiteral("Text files (*.txt);;All files (*.*)");
    const char* caption = textOf(title);
    a.caption = caption ? QString::fromLatin1(caption) : QStringLiteral("Choose file");
    const QString name = XoChooseFile(a);
    // The script needs text that outlives this function, so the temporary byte array is copied
    // into a block of its own.
    if (!name.isEmpty()) setPointer(rv, textCopy(name.toLatin1()));
    return 1;
}

int myScriptOpenFileNameDialog(_scriptinfo*, _myretval* rv, void* lastfile, void* exts, void* title)
{
    return fileDialog(rv, lastfile, exts, title, false);
}

int myScriptSaveFileNameDialog(_scriptinfo*, _myretval* rv, void* lastfile, void* exts, void* title)
{
    return fileDialog(rv, lastfile, exts, title, true);
}

int myAskDialog(_scriptinfo*, _myretval* rv, void* caption, void* text, void* b1, void* b2, void* b3)
{
    setInt(rv, 0);
    auto str = [](void* slot) {
        const char* s = textOf(slot);
        return s ? QString::fromLatin1(s) : QString();
    };
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = TwHostGuiMainWindow();
    q.caption = str(caption).isEmpty() ? QStringLiteral("Warning!") : str(caption);
    q.text = str(text);
    const QString one = str(b1), two = str(b2), three = str(b3);
    // Without a first button the other two are ignored and a single "Continue" is shown.
    if (one.isEmpty()) {
        q.buttons = {QStringLiteral("Continue")};
    } else {
        q.buttons = {one};
        if (!two.isEmpty()) q.buttons << two;
        // The third button counts only when there is a second, so the returned index always
        // matches the order of the arguments: 0, 1, 2 without gaps.
        if (!two.isEmpty() && !three.isEmpty()) q.buttons << three;
    }
    q.defaultButton = 0;
    // Escape picks the last button present: index 1 for "Yes" and "No", 0 for a lone "Continue".
    q.escapeButton = int(q.buttons.size()) - 1;
    setInt(rv, XoAsk(q));
    return 1;
}

int myGeoSelectDialog(_scriptinfo*, _myretval* rv, void* caption, void* tlslot, void* ptrslot, void* attach)
{
    setInt(rv, 0);
    auto** cell = objectOf<TwGeo*>(ptrslot);
    // Without a cell to receive the choice there is nothing to ask, and the native reports failure
    // with 0 instead of the usual 1.
    if (!cell) return 0;
    const char* c = textOf(caption);
    TwChooseGeoDlg d(TwHostGuiMainWindow(), (c && *c) ? QString::fromLatin1(c) : QStringLiteral("Select Geometry"),
                     objectOf<VmTimeline>(tlslot), cell, intOf(attach));
    // Through the prompter: index 1 is the accepted dialog.
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = TwHostGuiMainWindow();
    q.caption = d.windowTitle();
    q.buttons = {QStringLiteral("Cancel"), QStringLiteral("OK")};
    q.escapeButton = 0;
    // The callback holds d by reference, which works because XoAsk delivers its answer before d
    // goes out of scope. Its 1 and 0 match the positions of "OK" and "Cancel" in the button list.
    q.dialog = [&d] { return d.exec() == QDialog::Accepted ? 1 : 0; };
    setInt(rv, XoAsk(q) == 1 ? 1 : 0);
    return 1;
}

int myScriptOpenClipParamsDialog(_scriptinfo*, _myretval* rv, void* parentslot)
{
    setPointer(rv, nullptr);
    void* parentAddress = objectOf<void>(parentslot);
    QWidget* parent = knownWidget(parentAddress);
    // An address that names no live widget gives a null panel; falling back to a window of its own
    // is kept for a script that passed null on purpose.
    if (parentAddress && !parent) return 1;
    // Without a parent the panel is a window of its own, owned by the main window.
    auto* panel = new TwParams(parent ? parent : TwHostGuiMainWindow());
    // Only a panel without a parent is given window flags, a size and shown here; a child panel is
    // left as created.
    if (!parent) {
        panel->setWindowFlags(Qt::Window);
        panel->resize(400, 320);
        panel->show();
    }
    if (TwStoryDlg* s = story()) {
        // Edits in the panel reach the story dialog, and time style changes and clip deletions
        // come back to the panel. Without removeClip the panel could go on showing a clip being
        // deleted. Qt drops the connections when either object is destroyed.
        QObject::connect(panel, &TwParams::EndOperationSignal, s, &TwStoryDlg::onEndOperation);
        QObject::connect(panel, &TwParams::clipMediaChanged, s, &TwStoryDlg::OnClipMediaChanged);
        QObject::connect(s, &TwStoryDlg::timestyleChanged, panel, &TwParamCtrl::setTimestyle);
        QObject::connect(s, &TwStoryDlg::clipDeleting, panel, &TwParams::removeClip);
    }
    setPointer(rv, panel);
    return 1;
}

int mySetClipParamsDialog(_scriptinfo*, _myretval* rv, void* panelslot, void* clipslot)
{
    setInt(rv, 0);
    // The cast refuses a live widget of another class as well as a null one, so a wrong handle
    // leaves the result 0.
    auto* panel = qobject_cast<TwParams*>(knownWidget(objectOf<void>(panelslot)));
    auto* clip = objectOf<TwClip>(clipslot);
    if (!panel || !clip) return 1;
    {
        XoAccessLocker lock;
        // A pointer that no longer names a clip of the model is turned away here, before the panel
        // can take it.
        if (!TwClip::isValid(clip)) return 1;
    }
    panel->addClip(clip, true);
    setInt(rv, 1);
    return 1;
}

// ---- time texts, messages, bin, help ----

int myTwCurrentTime(_scriptinfo*, _myretval* rv)
{
    // Without a window the result is 0, which a script cannot tell from a cursor at the start.
    TwTimelineWindow* w = currentWindow();
    *static_cast<float*>(rv->value) = w ? float(w->currentTime()) : 0.0f;
    return 1;
}

int myTwTimeToString(_scriptinfo*, _myretval* rv, void* t)
{
    // Rate and style are those of the current window, so the same time can give a different text
    // once another timeline is current.
    setPointer(rv, textCopy(QByteArray::fromStdString(TwStyleTimeText(floatOf(t), currentRate(), currentStyle()))));
    return 1;
}

int myTwTimeToSMPTE(_scriptinfo*, _myretval* rv, void* t)
{
    setPointer(rv, textCopy(QByteArray::fromStdString(TwSmpteText(floatOf(t), currentRate()))));
    return 1;
}

int MyXoLocalError(_scriptinfo* si, _myretval* rv, void* format, int count, void** extra)
{
    setInt(rv, 0);
    // The formatter stores its result in these bytes: the address of the finished text, copied out
    // below. The alignment lets the buffer hold any basic type.
    alignas(16) unsigned char value[16] = {};
    unsigned char scratch[256] = {};
    _myretval inner{};
    inner.value = value;
    inner.setterData = scratch;
    const int ok = ScriptSprintf(si, &inner, format, count, extra);
    char* text = nullptr;
    std::memcpy(&text, value, sizeof text);
    if (text) {
        // The message goes to the block the script runs in, found through the context. With no
        // context it is dropped, yet the result is still 1 since a text was formed.
        if (auto* block = static_cast<VaVavureComBlock*>(si ? si->context : nullptr))
            block->error = QString::fromLocal8Bit(text);
        setInt(rv, 1);
        // The text belongs to this function once ScriptSprintf has returned it; fromLocal8Bit has
        // made its own copy by now.
        std::free(text);
    }
    return ok;
}

int MyPrintf(_scriptinfo*, _myretval* rv, void*, int, void**)
{
    setInt(rv, 0);
    return 0;
}

// Adds a media file to the bin's project tab once the script has run: scripts may run under the
// model lock, and the bin probes the file through the input formats, which may take that lock or
// read for long, so the bin does it on the GUI thread once the caller has let go. A missing file
// or a name no media record holds is refused at once.
void browserAdd(_myretval* rv, const QString& folder, const QString& file)
{
    setInt(rv, 0);
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    if (file.isEmpty() || !bin) return;
    // The size is measured in encoded bytes, not characters, and must stay below the field's size
    // to leave room for the closing zero. The test is made now so that the script learns of a
    // refusal from its result.
    if (QFile::encodeName(file).size() >= qsizetype(sizeof(t_TwMedia::fname)) || !QFileInfo(file).isFile()) return;
    // The guarded pointer turns null if the bin is destroyed before the queued call runs, and the
    // call then does nothing.
    const QPointer<TwClipBoardWindow> window(bin);
    QMetaObject::invokeMethod(
        bin,
        [window, folder, file] {
            if (window) window->addMedia(folder, file, QString());
        },
        Qt::QueuedConnection);
    // 1 says that the request was queued, not that the bin has taken the file.
    setInt(rv, 1);
}

int myBrowserAddMedia(_scriptinfo*, _myretval* rv, void* folder, void* file)
{
    const char* f = textOf(folder);
    const char* name = textOf(file);
    browserAdd(rv, f ? QString::fromLocal8Bit(f) : QString(), name ? QString::fromLocal8Bit(name) : QString());
    return 1;
}

// Shares its script name with myBrowserAddMedia; the two rows in kRows differ in parameter types,
// and this one takes 16-bit text.
int myBrowserAddMediaW(_scriptinfo*, _myretval* rv, void* folder, void* file)
{
    browserAdd(rv, wideText(objectOf<uint16_t>(folder)), wideText(objectOf<uint16_t>(file)));
    return 1;
}

int myLastExportedFile(_scriptinfo*, _myretval* rv)
{
    // The script gets this buffer itself, not a copy, so it is static to outlive the call. The
    // next successful read overwrites it; when nothing can be read it keeps its earlier content,
    // empty at first.
    static uint16_t wide[TW_LAST_EXPORTED_SIZE] = {};
    char bytes[TW_LAST_EXPORTED_SIZE] = {};
    if (MAINcfg && InifGet(MAINcfg, "RecentOutput", "FileName", INIF_TEXT, bytes, sizeof bytes) > 0) {
        bytes[sizeof bytes - 1] = 0;
        int k = 0;
        // The cast to uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        // Stopping one short of the size leaves a place for the zero written after the loop.
        for (; bytes[k] && k < TW_LAST_EXPORTED_SIZE - 1; ++k) wide[k] = uint8_t(bytes[k]);
        wide[k] = 0;
    }
    setPointer(rv, wide);
    return 1;
}

// The window handle passes through knownWidget, so an address that names no live widget reaches
// the help call as null.
int myXoHelp(_scriptinfo*, _myretval* rv, void* wnd, void* file, void* anchor)
{
    setInt(rv, 0);
    uintptr_t address = 0;
    if (wnd) std::memcpy(&address, wnd, sizeof address);
    // The file and anchor reach the viewer as one argument, never through a shell.
    setInt(rv, ReferenceHelp(knownWidget(reinterpret_cast<void*>(address)), textOf(file), textOf(anchor)));
    return 1;
}

// ---- current project and timelines ----

int myTwProjectCurrent(_scriptinfo*, _myretval* rv)
{
    // The project is reached through the current timeline, not through Vmprj, so the result is
    // null while no timeline window is current.
    TwTimelineWindow* w = currentWindow();
    setPointer(rv, (w && w->timeline()) ? w->timeline()->project : nullptr);
    return 1;
}

int myTwTimelineCurrent(_scriptinfo*, _myretval* rv)
{
    TwTimelineWindow* w = currentWindow();
    setPointer(rv, w ? w->timeline() : nullptr);
    return 1;
}

int myGuiTimelineCreate(_scriptinfo*, _myretval* rv)
{
    setPointer(rv, nullptr);
    TwStoryDlg* s = story();
    if (!s || !Vmprj) return 1;
    VmTimeline* tl;
    {
        // The lock is held for the change to the model alone and released before the story dialog
        // adds its window for the timeline.
        XoAccessLocker lock;
        tl = Vmprj->addTimeline(nullptr);
    }
    if (!tl) return 1;
    s->addTimeline(tl, true);
    // This comes last, when both the model and the story dialog have the timeline.
    XoHoldProject(nullptr, QStringLiteral("Add timeline \"%1\"").arg(tl->name));
    setPointer(rv, tl);
    return 1;
}

int myGuiTimelineDelete(_scriptinfo*, _myretval* rv, void* tlslot)
{
    setInt(rv, 0);
    // The search goes by window, so a timeline that is not open in one is left alone and the
    // result stays 0.
    TwTimelineWindow* w = windowOf(objectOf<VmTimeline>(tlslot));
    if (!w) return 1;
    // Removed once the script has run: scripts run under the model lock, and the window waits
    // for its frame pool's thread, which may be waiting for that lock.
    QPointer<TwTimelineWindow> window(w);
    QMetaObject::invokeMethod(
        story(),
        [window] {
            if (window && TwStoryDlg::one()) TwStoryDlg::one()->removeTimeline(window);
        },
        Qt::QueuedConnection);
    // 1 means the removal is queued; the timeline is still there when the script reads the result.
    setInt(rv, 1);
    return 1;
}

int myTwTimelineRefresh(_scriptinfo*, _myretval* rv, void* tlslot)
{
    setInt(rv, 0);
    auto* tl = objectOf<VmTimeline>(tlslot);
    if (!tl) return 1;
    XoAccessLocker lock;
    if (TwStoryDlg* s = story()) {
        // The end of operation is signalled for whichever timeline was passed, but the window is
        // refreshed only if it is showing that one. The result is 1 in both cases.
        s->onEndOperation();
        if (TwTimelineWindow* w = s->currentWindow(); w && w->timeline() == tl) w->ProjectRefresh();
    }
    setInt(rv, 1);
    return 1;
}

int myTwTimelineGeoHull(_scriptinfo*, _myretval* rv, void* tlslot, void* t, void* arrayslot)
{
    setInt(rv, 0);
    auto* tl = objectOf<VmTimeline>(tlslot);
    auto* d = objectOf<double>(arrayslot);
    if (!tl || !d) return 1;
    XoAccessLocker lock;
    // The hull starts inside out, with minima huge and maxima hugely negative, so the first
    // rectangle replaces all four. Rectangles (0, 0, 10, 5) and (-2, 1, 4, 8) give (-2, 0, 10, 8)
    // and a count of 2. Without geometry the count is 0 and the array keeps these starting values,
    // so a script should test the count first. The array must have room for four doubles.
    d[0] = d[1] = 1.5e308;
    d[2] = d[3] = -1.5e308;
    int n = 0;
    for (TwGeo* g = tl->geoFirst; g; g = g->next, ++n) {
        double r[4];
        g->rectHullGet(double(floatOf(t)), r);
        d[0] = std::min(d[0], r[0]);
        d[1] = std::min(d[1], r[1]);
        d[2] = std::max(d[2], r[2]);
        d[3] = std::max(d[3], r[3]);
    }
    setInt(rv, n);
    return 1;
}

int myTwTimelineResolution(_scriptinfo*, _myretval* rv, void* tlslot, void* wslot, void* hslot)
{
    setInt(rv, 0);
    auto* ww = objectOf<int32_t>(wslot);
    auto* hh = objectOf<int32_t>(hslot);
    XoAccessLocker lock;
    TwTimelineWindow* w = windowOf(objectOf<VmTimeline>(tlslot));
    // Either output may be null and is then skipped; with both null, or no window for the
    // timeline, nothing is written and the result stays 0.
    if ((!ww && !hh) || !w) return 1;
    if (ww) *ww = int32_t(w->preset.Width);
    if (hh) *hh = int32_t(w->preset.Height);
    setInt(rv, 1);
    return 1;
}

// The value comes from the window's preset, so a timeline without a window gives 0.
// myTwTimelineTimebase works the same way.
int myTwTimelineAspect(_scriptinfo*, _myretval* rv, void* tlslot)
{
    XoAccessLocker lock;
    TwTimelineWindow* w = windowOf(objectOf<VmTimeline>(tlslot));
    *static_cast<float*>(rv->value) = w ? float(w->preset.Aspect) : 0.0f;
    return 1;
}

int myTwTimelineTimebase(_scriptinfo*, _myretval* rv, void* tlslot)
{
    XoAccessLocker lock;
    TwTimelineWindow* w = windowOf(objectOf<VmTimeline>(tlslot));
    *static_cast<float*>(rv->value) = w ? float(w->preset.Timebase) : 0.0f;
    return 1;
}

// Declared as a method in the script, so the timeline arrives as args[0] in the argument array and
// not as a slot of its own.
int myTwTimelineId(_scriptinfo*, _myretval* rv, int count, void** args)
{
    setInt(rv, 0);
    if (count < 1 || !args) return 1;
    XoAccessLocker lock;
    if (auto* tl = objectOf<VmTimeline>(args[0])) setInt(rv, int(tl->id));
    return 1;
}

int myTwTimelineById(_scriptinfo*, _myretval* rv, void* id)
{
    setPointer(rv, nullptr);
    XoAccessLocker lock;
    // The search covers the project in Vmprj; with no project loaded the result is null.
    if (Vmprj) setPointer(rv, Vmprj->timelineFind(unsigned(intOf(id))));
    return 1;
}

int myTwTimelineSetCurrent(_scriptinfo*, _myretval* rv, void* tlslot)
{
    setInt(rv, 0);
    auto* tl = objectOf<VmTimeline>(tlslot);
    XoAccessLocker lock;
    TwStoryDlg* s = story();
    // A timeline without a window is refused before setCurrentTimeline is called, so the current
    // one stays as it is.
    if (s && tl && s->tlwFind(tl)) setInt(rv, s->setCurrentTimeline(tl) ? 1 : 0);
    return 1;
}

int myGuiClipDelete(_scriptinfo*, _myretval* rv, void* clipslot)
{
    setInt(rv, 0);
    auto* c = objectOf<TwClip>(clipslot);
    if (!c) return 1;
    XoAccessLocker lock;
    // A clip already deleted fails this test, so a second call with the same pointer returns 0 and
    // does not free it twice.
    if (!TwClip::isValid(c)) return 1;
    // The clip must be taken out of the model before its memory goes, or the track would be left
    // pointing at it. The lock is held across both steps.
    TwClipEx::removeProperly(c);
    delete c;
    setInt(rv, 1);
    return 1;
}

// Serves both VmClipFrom and VmClipTo: bounds delivers the two times together and end picks one. A
// null or unknown clip gives 0.
int clipBound(_myretval* rv, void* clipslot, bool end)
{
    auto* c = objectOf<TwClip>(clipslot);
    double from = 0, to = 0;
    if (c && TwClip::isValid(c)) TwClipEx(c).bounds(&from, &to);
    *static_cast<float*>(rv->value) = float(end ? to : from);
    return 1;
}

int myVmClipFrom(_scriptinfo*, _myretval* rv, void* c) { return clipBound(rv, c, false); }
int myVmClipTo(_scriptinfo*, _myretval* rv, void* c) { return clipBound(rv, c, true); }

int myTwProjectFileName(_scriptinfo*, _myretval* rv)
{
    setPointer(rv, nullptr);
    TwStoryDlg* s = story();
    // A project without a file name yields null rather than an empty string, so a script can test
    // the pointer.
    if (s && s->projectFileName()[0]) setPointer(rv, textCopy(s->projectFileName(), std::strlen(s->projectFileName())));
    return 1;
}

int myTwProjectSave(_scriptinfo*, _myretval* rv, void* name)
{
    setInt(rv, 0);
    TwStoryDlg* s = story();
    const char* n = textOf(name);
    // The result is whatever savefilename reports; without a story dialog or a name nothing is
    // attempted and it stays 0.
    if (s && n) setInt(rv, s->savefilename(QString::fromLocal8Bit(n)));
    return 1;
}

int myTwProjectLoad(_scriptinfo*, _myretval* rv, void* name)
{
    setInt(rv, 0);
    TwStoryDlg* s = story();
    const char* n = textOf(name);
    if (!s || !n) return 1;
    QString error;
    setInt(rv, s->loadfilename(QString::fromLocal8Bit(n), error, 0));
    s->savedStep = Vmhist.number;
    return 1;
}

// ---- markers ----

TwtlMark* markerOf(void* slot) { return objectOf<TwtlMark>(slot); }

// Shared by the float and double versions, which differ only in how they read the time from its
// slot.
TwtlMark* createMarker(VmTimeline* tl, double t)
{
    TwStoryDlg* s = story();
    return (s && tl) ? s->markerAdd(t, nullptr, tl) : nullptr;
}

int myTwTlMarkerCreate(_scriptinfo*, _myretval* rv, void* tl, void* t)
{
    setPointer(rv, createMarker(objectOf<VmTimeline>(tl), floatOf(t)));
    return 1;
}

int myTwTlMarkerCreateD(_scriptinfo*, _myretval* rv, void* tl, void* t)
{
    double v = 0;
    // The slot holds 8 bytes of double here, where floatOf is for float arguments, so the value is
    // copied out directly. A null slot means time 0.
    if (t) std::memcpy(&v, t, sizeof v);
    setPointer(rv, createMarker(objectOf<VmTimeline>(tl), v));
    return 1;
}

int myTwTlMarkerDelete(_scriptinfo*, _myretval* rv, void* m)
{
    setInt(rv, 0);
    TwStoryDlg* s = story();
    if (!s || !markerOf(m)) return 1;
    s->markerDelete(markerOf(m));
    setInt(rv, 1);
    return 1;
}

int myTwTlMarkerGet1(_scriptinfo*, _myretval* rv, void* index)
{
    TwStoryDlg* s = story();
    // Passes no timeline along with the index, where myTwTlMarkerGet2 passes the script's.
    setPointer(rv, s ? s->markerByIndex(intOf(index), nullptr) : nullptr);
    return 1;
}

int myTwTlMarkerGet2(_scriptinfo*, _myretval* rv, void* tl, void* index)
{
    TwStoryDlg* s = story();
    setPointer(rv, s ? s->markerByIndex(intOf(index), objectOf<VmTimeline>(tl)) : nullptr);
    return 1;
}

int myTwTlMarkerName(_scriptinfo*, _myretval* rv, void* m)
{
    setPointer(rv, nullptr);
    // The script gets its own copy of the name, which a later renaming of the marker does not
    // touch.
    if (story() && markerOf(m)) setPointer(rv, wideCopy(markerOf(m)->name));
    return 1;
}

int myTwTlMarkerSetName(_scriptinfo*, _myretval* rv, void* m, void* name)
{
    setInt(rv, 0);
    if (!story() || !markerOf(m)) return 1;
    // A null name clears the marker's name, since wideText turns null into an empty string.
    markerOf(m)->name = wideText(objectOf<uint16_t>(name));
    setInt(rv, 1);
    return 1;
}

int myTwTlMarkerTime(_scriptinfo*, _myretval* rv, void* m)
{
    *static_cast<float*>(rv->value) = (story() && markerOf(m)) ? float(markerOf(m)->time) : 0.0f;
    return 1;
}

int myTwTlMarkerSetTime(_scriptinfo*, _myretval* rv, void* m, void* t)
{
    setInt(rv, 0);
    if (!story() || !markerOf(m)) return 1;
    // The time goes through the marker's move method rather than straight into its time field,
    // which myTwTlMarkerTime reads.
    markerOf(m)->move(floatOf(t));
    setInt(rv, 1);
    return 1;
}

int myTwTlMarkerTimeline(_scriptinfo*, _myretval* rv, void* m)
{
    TwStoryDlg* s = story();
    setPointer(rv, (s && markerOf(m)) ? s->markerTimeline(markerOf(m)) : nullptr);
    return 1;
}

// ---- bin tabs ----

int myTwBrowserAddTabWindow(_scriptinfo*, _myretval* rv, void* name, void* pixmap)
{
    setPointer(rv, nullptr);
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    if (!bin) return 1;
    auto* pane = new XoTabWindow(bin, XoPaneScript);
    pane->setObjectName(QStringLiteral("XoTabWindow"));
    const uint16_t* caption = objectOf<uint16_t>(name);
    const QPixmap* icon = objectOf<QPixmap>(pixmap);
    QPixmap fresh(16, 16);
    // A new QPixmap has undefined content, so it is cleared to transparent before it serves as the
    // icon of a tab created without one.
    fresh.fill(Qt::transparent);
    pane->addTo(bin, caption ? wideText(caption) : QStringLiteral("User tab"), icon ? *icon : fresh, -1);
    const QBrush back = QApplication::palette().brush(QPalette::Active, QPalette::Window);
    // Only a textured window background needs this: the brush is copied to the pane, and auto fill
    // makes Qt paint it, as a plain child widget would otherwise not draw its background.
    if (!back.texture().isNull()) {
        QPalette p = pane->palette();
        p.setBrush(QPalette::Window, back);
        pane->setPalette(p);
        pane->setAutoFillBackground(true);
    }
    setPointer(rv, pane);
    return 1;
}

// Fills the last three fields of a row: the function's name as text, its address and 0. The cast
// to void* drops the signature, so the compiler cannot check a function against its prototype;
// parameter count and order must be matched by hand.
#define VM_NATIVE(fn) #fn, reinterpret_cast<void*>(&fn), 0
#define VM_DECL(text) {text, TwScriptDecl::Declaration, nullptr, nullptr, 0}

// Typedef rows stand ahead of the prototypes that use their types. One script name may appear
// twice with different parameters, as TwTlMarkerCreate does for float and double, and two names
// may share one function, as TwTimelineCurrent and TwCurrentTimeline do.
const TwScriptDecl kRows[] = {
    VM_DECL("#global typedef struct { char blue; char green; char red; char alpha; } XoColor32;"),
    VM_DECL("#global typedef struct { word blue; word green; word red; word alpha; } XoColor64;"),
    {"XoColor32 XoColor32( int r, int g, int b )", TwScriptDecl::Native, VM_NATIVE(MyXoColor32)},
    {"string OpenFileNameDialog( string lastfile, string exts, string title )", TwScriptDecl::Native,
     VM_NATIVE(myScriptOpenFileNameDialog)},
    {"string SaveFileNameDialog( string lastfile, string exts, string title )", TwScriptDecl::Native,
     VM_NATIVE(myScriptSaveFileNameDialog)},
    {"int AskDialog( string caption, string text, string button1, string button2, string button3 )",
     TwScriptDecl::Native, VM_NATIVE(myAskDialog)},
    {"int GeoSelectDialog( string caption, TwTimeline *tl, TwGeo **ptr, int attachtree )", TwScriptDecl::Native,
     VM_NATIVE(myGeoSelectDialog)},
    {"unsigned *OpenClipParamsDialog( unsigned *parentw )", TwScriptDecl::Native,
     VM_NATIVE(myScriptOpenClipParamsDialog)},
    {"int SetClipParamsDialog( unsigned *paramsw, TwClip *cp )", TwScriptDecl::Native,
     VM_NATIVE(mySetClipParamsDialog)},
    {"float\tTwCurrentTime()", TwScriptDecl::Native, VM_NATIVE(myTwCurrentTime)},
    {"string\tTwTimeToString( float time )", TwScriptDecl::Native, VM_NATIVE(myTwTimeToString)},
    {"string\tTwTimeToSMPTE( float time )", TwScriptDecl::Native, VM_NATIVE(myTwTimeToSMPTE)},
    {"int XoLocalError( string format, ... )", TwScriptDecl::Native, VM_NATIVE(MyXoLocalError)},
    {"int printf( string format, ... )", TwScriptDecl::Native, VM_NATIVE(MyPrintf)},
    {"int XoBrowserAddMedia( string folder, string filename )", TwScriptDecl::Native, VM_NATIVE(myBrowserAddMedia)},
    {"int XoBrowserAddMedia( word *folder, word *filename )", TwScriptDecl::Native, VM_NATIVE(myBrowserAddMediaW)},
    {"word *XoLastExportedFile()", TwScriptDecl::Native, VM_NATIVE(myLastExportedFile)},
    {"int XoHelp( unsigned wndptr, string helpfile, string anchor )", TwScriptDecl::Native, VM_NATIVE(myXoHelp)},
    {"TwTimeline *TwProjectCurrent()", TwScriptDecl::Native, VM_NATIVE(myTwProjectCurrent)},
    {"TwTimeline *TwTimelineCurrent()", TwScriptDecl::Native, VM_NATIVE(myTwTimelineCurrent)},
    {"TwTimeline *TwCurrentTimeline()", TwScriptDecl::Native, VM_NATIVE(myTwTimelineCurrent)},
    {"TwTimeline *TwTimelineCreate()", TwScriptDecl::Native, VM_NATIVE(myGuiTimelineCreate)},
    {"int\tTwTimelineDelete( TwTimeline *tl )", TwScriptDecl::Native, VM_NATIVE(myGuiTimelineDelete)},
    {"int\tTwTimelineRefresh( TwTimeline *tl )", TwScriptDecl::Native, VM_NATIVE(myTwTimelineRefresh)},
    {"int\tTwTimelineGeoHull( TwTimeline *tl, float time, double *darray )", TwScriptDecl::Native,
     VM_NATIVE(myTwTimelineGeoHull)},
    {"int\tTwTimelineResolution( TwTimeline *tl, int *ww, int *hh )", TwScriptDecl::Native,
     VM_NATIVE(myTwTimelineResolution)},
    {"float\tTwTimelineAspect( TwTimeline *tl )", TwScriptDecl::Native, VM_NATIVE(myTwTimelineAspect)},
    {"float\tTwTimelineTimebase( TwTimeline *tl )", TwScriptDecl::Native, VM_NATIVE(myTwTimelineTimebase)},
    {"unsigned\tTwTimeline::id()", TwScriptDecl::Native, VM_NATIVE(myTwTimelineId)},
    {"TwTimeline *TwTimelineById( unsigned id )", TwScriptDecl::Native, VM_NATIVE(myTwTimelineById)},
    {"int\tTwTimelineSetCurrent( TwTimeline *tl )", TwScriptDecl::Native, VM_NATIVE(myTwTimelineSetCurrent)},
    {"int TwClipDelete( TwClip *clip )", TwScriptDecl::Native, VM_NATIVE(myGuiClipDelete)},
    {"float VmClipFrom( TwClip *clip )", TwScriptDecl::Native, VM_NATIVE(myVmClipFrom)},
    {"float VmClipTo( TwClip *clip )", TwScriptDecl::Native, VM_NATIVE(myVmClipTo)},
    {"string TwProjectFileName()", TwScriptDecl::Native, VM_NATIVE(myTwProjectFileName)},
    {"int\tTwProjectSave( string fname )", TwScriptDecl::Native, VM_NATIVE(myTwProjectSave)},
    {"int\tTwProjectLoad( string fname )", TwScriptDecl::Native, VM_NATIVE(myTwProjectLoad)},
    VM_DECL("#global typedef unsigned *TwTlMarker;"),
    {"TwTlMarker *TwTlMarkerCreate( TwTimeline *tl, float t )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerCreate)},
    {"TwTlMarker *TwTlMarkerCreate( TwTimeline *tl, double t )", TwScriptDecl::Native,
     VM_NATIVE(myTwTlMarkerCreateD)},
    {"int TwTlMarkerDelete( TwTlMarker *tm )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerDelete)},
    {"TwTlMarker *TwTlMarkerGet( int index )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerGet1)},
    {"TwTlMarker *TwTlMarkerGet( TwTimeline *tl, int index )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerGet2)},
    {"unistring TwTlMarkerName( TwTlMarker *tm )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerName)},
    {"int TwTlMarkerSetName( TwTlMarker *tm, unistring newname )", TwScriptDecl::Native,
     VM_NATIVE(myTwTlMarkerSetName)},
    {"float TwTlMarkerTime( TwTlMarker *tm )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerTime)},
    {"int TwTlMarkerSetTime( TwTlMarker *tm, float newtime )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerSetTime)},
    {"TwTimeline *TwTlMarkerTimeline( TwTlMarker *tm )", TwScriptDecl::Native, VM_NATIVE(myTwTlMarkerTimeline)},
    VM_DECL("#global typedef unsigned *TwQWidget;"),
    VM_DECL("#global typedef unsigned *TwQPixmap;"),
    {"TwQWidget *TwBrowserAddTabWindow( unistring tabname, TwQPixmap *qpixmap )", TwScriptDecl::Native,
     VM_NATIVE(myTwBrowserAddTabWindow)},
};

#undef VM_NATIVE
#undef VM_DECL

} // namespace

// The table is static and stays the module's own, so callers must not free it; count may be null.
const TwScriptDecl* TwGuiWindowRows(int* count)
{
    if (count) *count = int(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

// Splits seconds into hours, minutes, seconds and frames and leaves out leading units that do not
// apply. At 25 frames a second, 3725.5 gives 1:02:05:12 and 12.2 gives 12:05.
std::string TwSmpteText(double T, double r)
{
    const int H = int(T / 3600 + 1e-5);
    const int M = int(T / 60 + 1e-5) % 60;
    // The small margin lets a time that rounding left just under a whole second count as that
    // second: 9.999999 becomes 10, not 9 with a full set of frames.
    const int whole = int(T + 1e-5);
    const int S = whole % 60;
    // The margin here is a tenth of a frame: 0.0799999 s at 25 is 1.9999975 frames and must show
    // as 2. The fraction can be slightly negative after the margin above, and the tenth brings it
    // back to frame 0.
    const int F = int((T - whole) * r + 0.1);
    char b[64];
    if (T < 60)
        std::snprintf(b, sizeof b, "%.2d:%.2d", S, F);
    else if (T < 3600)
        std::snprintf(b, sizeof b, "%d:%.2d:%.2d", M, S, F);
    else
        std::snprintf(b, sizeof b, "%d:%.2d:%.2d:%.2d", H, M, S, F);
    return b;
}

// Style 0 gives a bare frame count, style 2 decimal seconds, and any other value the TwSmpteText
// form.
std::string TwStyleTimeText(double T, double r, int style)
{
    char b[64];
    if (style == 0) {
        // 2 s at 25 frames a second gives 50; the margin stops a product just below a whole number
        // from losing a frame.
        std::snprintf(b, sizeof b, "%d", int(T * r + 1e-5));
        return b;
    }
    if (style != 2) return TwSmpteText(T, r);
    if (T < 60) {
        std::snprintf(b, sizeof b, "%.2f", T);
    } else if (T < 3600) {
        const int M = int(T + 1e-5) / 60;
        // Minutes are padded with a blank and seconds are not padded, so 125.5 reads " 2:5.50".
        std::snprintf(b, sizeof b, "%2d:%.2f", M, T - 60 * M);
    } else {
        const int H = int(T + 1e-5) / 3600;
        // Hours are taken off first and the minutes come from the rest: 3725.5 leaves 125.5, which
        // gives "01: 2:5.50".
        const double R = T - 3600.0 * H;
        const int M = int(R + 1e-5) / 60;
        std::snprintf(b, sizeof b, "%02d:%2d:%.2f", H, M, R - 60 * M);
    }
    return b;
}
