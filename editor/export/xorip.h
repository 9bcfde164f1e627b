// The export: the driver finalRender, the export state XoRIP with its run, and the frame and
// sound providers that output-format savers pull from.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "kernelcall.h"
#include "renderahead.h"
#include "twoutputpreset.h"
#include "velmira/xorecords.h"
#include "xoripwindow.h"

class QWidget;
class UMP_Project;
class VmTimeline;
class XoDiskFramePool;
class TwPlugOFormat;
struct t_WavFile;

// The savers' provider callbacks (the state argument is the running XoRIP).
using XoPicReturnerFn = t_XoPic* (*)(t_XoHostInfo* host, void* state, double t);
using XoSoundReturnerFn = t_XoSound* (*)(t_XoHostInfo* host, void* state, double from, double to);
// Output-format savers as the export calls them.
using XoVASaverFn = int (*)(t_XoHostInfo* host, t_TwMedia* media, XoPicReturnerFn pictures, XoSoundReturnerFn sounds,
                            void* state);
using XoVideoSaverFn = int (*)(t_XoHostInfo* host, t_TwMedia* media, XoPicReturnerFn pictures, void* state);
using XoVideoSaveFrameFn = int (*)(t_XoHostInfo* host, char* fileName, t_XoPic* picture);
using XoAudioSaverFn = int (*)(t_XoHostInfo* host, t_TwMedia* media, XoSoundReturnerFn sounds, void* state);

// What the export needs of the application shell: the shell (or a test) fills it. Unset members
// do nothing.
struct XoExportShell {
    // Batch mode (/R): -1 until set, then read as "offscreen platform without a display".
    int batch = -1;
    // The main window: parent of script exports and of the preset editor.
    QWidget* mainWindow = nullptr;
    // The main window's status line.
    std::function<void(const QString&)> message;
    // Opens the output-preset editor on preset in single-preset mode; 1 after OK, 0 after Cancel.
    std::function<int(QWidget* parent, const QString& caption, TwOutputPreset* preset)> editPreset;
    // The export dialog's "&Manage...": the output-preset editor in preset-list mode on the
    // working preset (*preset may be replaced); its result.
    std::function<int(QWidget* parent, const QString& caption, TwOutputPreset** preset)> managePresets;
    // The manual at a topic (F1).
    std::function<void(QWidget* parent, const char* topic)> help;
    // Adds a written file to the media bin's folder; unset while the bin window does not exist.
    std::function<void(const QString& folder, const QString& file)> importExported;
};
extern XoExportShell XoExportHost;
bool XoExportBatch();
void XoExportMessage(const QString& text);
void XoExportLog(const QString& text);
// The same two for plug-ins, by name: 1 in batch mode; one line to the log.
extern "C" int VmHostBatchMode(void);
extern "C" void VmHostLogLine(const char* line);
// For a saver of the running export: names how it codes a picture (coder null: no more, and the
// codings running are waited for); the pictures rendered ahead are then coded on the thread that
// rendered them. 1 when the host may code pictures.
extern "C" int VmHostExportCoderSet(t_XoHostInfo* host, XoPictureCoder coder, void* user, uint32_t bytes);
// After PicReturnerUMP gave a picture: 1 when it came coded, its bytes copied to out; 0 when the
// saver codes it itself.
extern "C" int VmHostExportCodedGet(t_XoHostInfo* host, uint8_t* out, uint32_t bytes);
// The same without a copy: the coded bytes (bytes long) of the picture PicReturnerUMP just gave,
// held unchanged for the saver until it gives them back by VmHostExportCodedRelease (on the
// saver's thread, before the saver returns); null when the picture did not come coded.
extern "C" const uint8_t* VmHostExportCodedHold(t_XoHostInfo* host, uint32_t bytes);
extern "C" void VmHostExportCodedRelease(t_XoHostInfo* host, const uint8_t* held);
// For a saver with a coder named: on 1, it reads nothing but the coded bytes of a picture that
// came coded, so such a picture may leave its container as it was (the pixels stay with the
// thread that rendered them). Ends with the coder. 1 when taken.
extern "C" int VmHostExportCodedOnly(t_XoHostInfo* host, int on);

class XoRIP {
public:
    XoRIP();
    ~XoRIP();
    XoRIP(const XoRIP&) = delete;
    XoRIP& operator=(const XoRIP&) = delete;

    // Reserves the call types and declares the export script interface; once at start-up.
    static void declaration();
    int exportRender();

    QWidget* parent = nullptr;
    QPointer<XoRIPWindow> window; // made again when the widget it belonged to is gone
    UMP_Project* project = nullptr;
    t_TwMedia media{};
    VaVavureCall kernelCall;
    TwOutputPreset preset;
    TwPlugOFormat* format = nullptr;
    XoDiskFramePool* framePool = nullptr;
    t_WavFile* wavFile = nullptr;
    // Pictures and sound pieces the saver pulled in this export.
    long framesPulled = 0;
    long soundsPulled = 0;
    // Frames rendered ahead of the saver (see renderahead.h), made at the first frame.
    std::unique_ptr<XoRenderAhead> ahead;
    bool aheadChecked = false;
    // The saver's coding of a picture, handed to the frames rendered ahead.
    XoPictureCoder coder = nullptr;
    void* coderUser = nullptr;
    uint32_t codedBytes = 0;
    // The saver reads only the coded bytes of pictures that come coded.
    bool codedOnly = false;

    static int CT_XORIP;
    static int CT_OUTPRESET;

    double rangeStart();
    double rangeEnd();

private:
    void runFrameLoop(XoVideoSaveFrameFn save);
};

extern XoRIP* RIP;
extern t_XoPic* pLastFrame;
extern TwVideoOne* oLastFrame;
extern int dontAskOnErrors;
extern int dontUseSmartRendering;
extern int audioMixdown;
extern int audioSeparateWav;

int finalRender(QWidget* parent, VmTimeline* timeline, UMP_Project* project, TwOutputPreset* preset,
                XoDiskFramePool* framePool, char* fileName, double* from, double* to);

// The providers.
t_XoPic* PicReturner(t_XoHostInfo* host, void* state, double t);
t_XoSound* SoundReturner(t_XoHostInfo* host, void* state, double from, double to);
extern "C" int PicReturnerUMP(t_XoHostInfo* host, void* state, TwVideoOne* frame);
extern "C" int SoundReturnerUMP(t_XoHostInfo* host, void* state, TwAudioOne* audio);

// Image-sequence names: one rule for the tested first file, the written frames and the name
// handed back. base is the file name without its extension; frames count from 0.
int XoSequenceDigits(unsigned digits);
QByteArray XoSequenceFrameName(const char* base, unsigned digits, const char* ext, long frame);
QByteArray XoSequenceName(const char* base, unsigned digits, const char* ext, long first, long last);

// The render error question: 0 Cancel, 1 Replicate, 2 Black, 3 Retry. Goes through the
// prompter; batch mode logs and takes Cancel (Retry, the dialog's default, would loop).
int XoAskRenderError(QWidget* parent, double fps, double t, const QString& error, bool replicate, int* remembered);
