// The export run: the call context of the format's savers, the progress window, the dispatch
// to the savers and the outcome.
#include "xorip.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProgressBar>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dform.h"
#include "oformat.h"
#include "renderahead.h"
#include "twmedia.h"
#include "xolog.h"
#include "xopaths.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xotimetext.h"

XoExportShell XoExportHost;
XoRIP* RIP = nullptr;
int XoRIP::CT_XORIP = -1;
int XoRIP::CT_OUTPRESET = -1;

bool XoExportBatch()
{
    if (XoExportHost.batch >= 0) return XoExportHost.batch != 0;
    // Without a shell: batch when nothing can be shown.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    return offscreen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void XoExportMessage(const QString& text)
{
    if (XoExportHost.message) XoExportHost.message(text);
}

void XoExportLog(const QString& text)
{
    if (Log)
        Log->update(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// What plug-ins look up by name (dlsym) to know whether anyone can answer a question, and to write
// to the log: the export's batch flag and log writer. Executables that link the export publish
// them (see hostexports.list).
extern "C" __attribute__((visibility("default"), used)) int VmHostBatchMode(void) { return XoExportBatch() ? 1 : 0; }

extern "C" __attribute__((visibility("default"), used)) void VmHostLogLine(const char* line)
{
    if (line) XoExportLog(QString::fromLocal8Bit(line));
}

// ---------------------------------------------------------------------------------------------

int XoSequenceDigits(unsigned digits) { return (digits >= 1 && digits <= 16) ? int(digits) : 4; }

QByteArray XoSequenceFrameName(const char* base, unsigned digits, const char* ext, long frame)
{
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%%s%%.%dld.%%s", XoSequenceDigits(digits));
    char out[1024];
    std::snprintf(out, sizeof out, pattern, base, frame, ext);
    return QByteArray(out);
}

QByteArray XoSequenceName(const char* base, unsigned digits, const char* ext, long first, long last)
{
    const int d = XoSequenceDigits(digits);
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%%s[%%.%dld,%%.%dld].%%s", d, d);
    char out[1024];
    std::snprintf(out, sizeof out, pattern, base, first, last, ext);
    return QByteArray(out);
}

// ---------------------------------------------------------------------------------------------

XoRIP::XoRIP() = default;
XoRIP::~XoRIP() = default;

double XoRIP::rangeStart()
{
    double v = 0;
    TwMediaGetSet(&media, 0, 0, "start", nullptr, &v, nullptr);
    return v;
}

double XoRIP::rangeEnd()
{
    double v = 0;
    TwMediaGetSet(&media, 0, 0, "end", nullptr, &v, nullptr);
    return v;
}

namespace {

int videoStream(t_TwMedia* m) { return TwMediaStreamGet(m, 1); }

double mediaDouble(t_TwMedia* m, int stream, const char* key)
{
    double v = 0;
    if (stream >= 0) TwMediaGetSet(m, unsigned(stream), 0, key, nullptr, &v, nullptr);
    return v;
}

unsigned mediaUnsigned(t_TwMedia* m, int stream, const char* key)
{
    unsigned v = 0;
    if (stream >= 0) TwMediaGetSet(m, unsigned(stream), 0, key, nullptr, nullptr, &v);
    return v;
}

void failedBox(QWidget* parent, const QString& text)
{
    XoCritical(parent, QStringLiteral("Velmira Export error"), text);
    XoExportMessage(QStringLiteral("Export failed."));
}

} // namespace

// The file name of each frame is the pattern "base%.Nd.ext" with a counter from 0 (the same rule
// the driver uses for the name it tests and the name it hands back).
void XoRIP::runFrameLoop(XoVideoSaveFrameFn save)
{
    const int vs = videoStream(&media);
    const double rate = mediaDouble(&media, vs, "timebase");
    if (!(rate > 0)) return;
    const double d = 1.0 / rate;
    const unsigned mode = mediaUnsigned(&media, vs, "fields");
    unsigned digits = 0;
    TwMediaGetSet(&media, 0, 0, "digits", nullptr, nullptr, &digits);
    char base[XO_PATH_SIZE] = "";
    TwMediaGetSet(&media, 0, 0, "fpath/fname", base, nullptr, nullptr);
    const double start = rangeStart(), end = rangeEnd();
    const unsigned step = preset.Step ? preset.Step : 1;
    long counter = 0;
    for (long k = long(start * rate + 0.0001); double(k) * d < end; k += long(step)) {
        const double t = double(k) * d;
        t_XoPic* pic = PicReturner(kernelCall.hi(), this, t);
        if (!pic) break;
        t_XoPic* second = nullptr;
        if (mode != 0) {
            second = PicReturner(kernelCall.hi(), this, t + 0.5 * d);
            if (!second) {
                XoPicDelete(pic);
                break;
            }
            XoPicCopyField(pic, second, mode == 1);
        }
        QByteArray name = XoSequenceFrameName(base, digits, format->FileExt, counter++);
        save(kernelCall.hi(), name.data(), pic);
        XoPicDelete(second);
        XoPicDelete(pic);
    }
}

int XoRIP::exportRender()
{
    int result = 0;
    // 2: the communication block.
    VaVavureComBlock* kcb = kernelCall.kcb();
    t_XoHostInfo* hi = kernelCall.hi();
    kcb->callType = -1;
    if (CT_OUTPRESET >= 0) kcb->pointers[CT_OUTPRESET] = &preset;
    if (CT_XORIP >= 0) kcb->pointers[CT_XORIP] = this;
    TwHostInfoClearError(hi);
    kcb->dataBlock = preset.FormatParams;
    kcb->form = format->df;
    kcb->outputFormat = format;
    kcb->module = format->module;
    // 3: the host record.
    hi->timebase = preset.Timebase;
    hi->width = preset.Width;
    hi->height = preset.Height;
    hi->imageAspect = preset.ImAspect;
    hi->pixelAspect = preset.Aspect;
    hi->fields = int32_t(preset.Fields);
    hi->audioRate = preset.Rate;
    hi->audioChannels = preset.Channels;
    hi->audioBits = preset.Bits;
    // 4: the export's own providers in its own table.
    kernelCall.table()->PicReturnerUMP = &PicReturnerUMP;
    kernelCall.table()->SoundReturnerUMP = &SoundReturnerUMP;

    // 5: the progress window.
    const bool batch = XoExportBatch();
    if (!window) window = new XoRIPWindow(parent);
    XoRIPWindow* w = window;
    RIPwindow = batch ? nullptr : w;
    const double start = rangeStart(), end = rangeEnd();
    w->totalSteps = int((end - start) * preset.Timebase + 1.0);
    w->progressBar->setRange(0, w->totalSteps > 0 ? w->totalSteps : 1);
    w->progressBar->setValue(0);

    // 6: texts.
    const QByteArray file(media.fname);
    char text[512];
    std::snprintf(text, sizeof text, "Output file: <b>%s</b>", file.constData());
    const QString exporting = QStringLiteral("Exporting to file: '%1'...").arg(QString::fromLocal8Bit(file));
    if (batch)
        XoExportLog(exporting);
    else
        XoExportMessage(exporting);
    w->updateText(text, 4);
    const bool video = preset.Flags & 1, audio = preset.Flags & 2;
    if (video) {
        std::snprintf(text, sizeof text, "Video: %d x %d, aspect %.3f, %.2f fps%s", int(preset.Width),
                      int(preset.Height), preset.Aspect, preset.Timebase,
                      preset.Fields == 1   ? ", Upper field first"
                      : preset.Fields == 2 ? ", Lower field first"
                                           : ", No fields (progressive)");
        w->updateText(text, 2);
    } else {
        w->updateText("", 2);
    }
    if (audio) {
        std::snprintf(text, sizeof text, "Audio: %d Hz, %d channel%c", int(preset.Rate), int(preset.Channels),
                      preset.Channels == 1 ? ' ' : 's');
        w->updateText(text, 3);
    } else {
        w->updateText("", 3);
    }
    // 7: window state.
    w->elapsedTime = w->remainingTime = w->temperature = 0.0;
    w->estimateCounter = 0;
    w->reClock.start();
    w->updateText("", 5);
    w->updateImage(static_cast<t_XoPic*>(nullptr), 1.0);
    w->postRefresh();
    w->show();

    // 8: dispatch by the preset's kinds.
    bool called = false;
    framesPulled = soundsPulled = 0;
    ahead.reset();
    aheadChecked = false;
    coder = nullptr;
    coderUser = nullptr;
    codedBytes = 0;
    codedOnly = false;
    if (video && audio) {
        if (format->VASaver) {
            reinterpret_cast<XoVASaverFn>(format->VASaver)(hi, &media, &PicReturner, &SoundReturner, this);
            called = true;
        } else {
            failedBox(w, QStringLiteral("No exporting Video+Audio function available for this format"));
            goto end;
        }
    } else if (video) {
        if (format->VideoSaveFrame) {
            runFrameLoop(reinterpret_cast<XoVideoSaveFrameFn>(format->VideoSaveFrame));
            called = true;
        } else if (format->VideoSaver) {
            reinterpret_cast<XoVideoSaverFn>(format->VideoSaver)(hi, &media, &PicReturner, this);
            called = true;
        }
    } else if (audio) {
        if (format->AudioSaver && !format->AudioSaveSegment) {
            reinterpret_cast<XoAudioSaverFn>(format->AudioSaver)(hi, &media, &SoundReturner, this);
            called = true;
        }
    }
    // Frames still rendering ahead are waited for: the graph goes after the export.
    ahead.reset();
    coder = nullptr;
    coderUser = nullptr;
    codedOnly = false;
    if (!called) {
        // Nothing would be written: never report that as a completed export.
        failedBox(w, QStringLiteral("No exporting function available for this format"));
        goto end;
    }

    // 9: the outcome. A saver that took nothing from a range with content wrote nothing of it.
    if (!kernelCall.isError() && !w->stopRequested && end > start && (video ? framesPulled : soundsPulled) == 0)
        TwHostInfoSetError(hi, video ? QStringLiteral("The output format took no picture from the range")
                                     : QStringLiteral("The output format took no sound from the range"));
    if (kernelCall.isError()) {
        // The window's last line says why until it goes.
        w->updateText((QStringLiteral("Export failed: ") + kernelCall.getError()).toLocal8Bit().constData(), 5);
        w->postRefresh();
        if (batch) {
            XoExportLog(QStringLiteral("* Export failed: ") + kernelCall.getError());
        } else {
            XoCritical(w, QStringLiteral("Velmira Export error"),
                       QStringLiteral("Export failed.\nRender error occured:\n\n") + kernelCall.getError());
            XoExportMessage(QStringLiteral("Export failed."));
        }
    } else if (w->stopRequested) {
        if (batch)
            XoExportLog(QStringLiteral("Export cancelled"));
        else
            XoExportMessage(QStringLiteral("Export cancelled"));
    } else {
        const QString done = QStringLiteral("Export complete. Elapsed time: ") +
                             XoTimeText::timeText(w->elapsedTime, 0.0, XO_TIME_SECONDS);
        if (batch)
            XoExportLog(done);
        else
            XoExportMessage(done);
        result = 1;
    }

end:
    ahead.reset();
    // 10.
    w->hide();
    w->stopRequested = 0;
    if (parent) {
        QWidget* main = XoExportHost.mainWindow;
        if (main && main->isMinimized()) main->showMaximized();
        parent->activateWindow();
    }
    return result;
}
