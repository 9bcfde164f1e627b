// The frame and sound providers that the savers of a running export pull from.
#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "twaudioone.h"
#include "twvideoone.h"
#include "renderahead.h"
#include "umpproject.h"
#include "wavfile.h"
#include "xoaccess.h"
#include "xodiskframepool.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xoraskdialog.h"
#include "xorip.h"
#include "xosound.h"

// PicReturner's own copy of the picture it delivered last, offered as Replicate when a later frame
// fails. The two picture providers keep separate last frames because their containers are of
// different types.
t_XoPic* pLastFrame = nullptr;
TwVideoOne* oLastFrame = nullptr;
// Holds 0 to ask, 1 to replicate the last frame and 2 for black. These are the codes
// XoAskRenderError stores and decide() reads first.
int dontAskOnErrors = 0;
// When set, the providers zero the saver's request code before they render, so the renderer sees a
// request with code 0.
int dontUseSmartRendering = 0;
int audioMixdown = 0;
int audioSeparateWav = 0;

namespace {

// Has to stay equal to the size of XoRenderAhead::Key::request, since PicReturnerUMP copies the
// block by that size in both directions.
constexpr int kRequestSize = 32;

int32_t requestCode(const t_XoHostInfo* hi)
{
    // The request is a block of bytes. Copying its first four out reads the code without relying
    // on the block's alignment.
    int32_t code;
    std::memcpy(&code, hi->request, sizeof code);
    return code;
}

// Zeroes the four code bytes and leaves the rest of the block as the saver filled it.
void clearRequestCode(t_XoHostInfo* hi) { std::memset(hi->request, 0, sizeof(int32_t)); }

// A null export counts as stopped, so a provider that tests this first may use rip afterwards.
// Without a window there is nothing to request a stop, and the export runs on.
bool stopped(XoRIP* rip) { return !rip || (rip->window && rip->window->stopRequested); }

// The fraction of the range done at time t; a range without length counts as done.
double fractionAt(XoRIP* rip, double t)
{
    // With a range from 10 to 20, t = 12.5 gives 0.25. The result is not clamped, so a time
    // outside the range gives a value below 0 or above 1.
    const double start = rip->rangeStart(), end = rip->rangeEnd();
    return end > start ? (t - start) / (end - start) : 1.0;
}

QByteArray frameText(XoRIP* rip, double t)
{
    const double fps = rip->preset.Timebase;
    const double start = rip->rangeStart(), end = rip->rangeEnd();
    // The small addition keeps a product that lands just under a whole number from losing a frame
    // when it is cut to int. At 25 fps with a range from 2 to 4 and t = 3, total is 50, index 25
    // and number 75, shown as "75 (26/50)".
    const int total = int((end - start) * fps + 0.0001);
    const int index = int((t - start) * fps + 0.0001);
    const int number = int(start * fps + 0.0001) + index;
    char buf[256];
    std::snprintf(buf, sizeof buf, "Frame: <b>%d</b> (%d/%d), at <b>%.2f</b> sec (%.2f/%.2f)", number, index + 1, total,
                  t, t - start, end - start);
    return QByteArray(buf);
}

void showLine(XoRIP* rip, const QByteArray& text, int line)
{
    if (rip->window) rip->window->updateText(text.constData(), line);
}

void postRefresh(XoRIP* rip)
{
    if (rip->window) rip->window->postRefresh();
}

// Progress, times, refresh and pending events after a delivered frame or sound.
void progress(XoRIP* rip, double fraction)
{
    if (rip->window) {
        rip->window->updateTemperature(fraction);
        rip->window->updateRETimes();
        rip->window->postRefresh();
    }
    // Window events run on this thread, so a stop requested during the export is noticed here and
    // takes effect when the next provider call tests stopped().
    QApplication::processEvents();
}

void fillRenderFields(XoRIP* rip, t_XoHostInfo* hi, uint32_t w, uint32_t h, void* pixels)
{
    hi->width = w;
    hi->height = h;
    hi->bitsPerPixel = 32;
    hi->output = pixels;
    hi->pixelAspect = rip->preset.Aspect;
    hi->imageAspect = rip->preset.ImAspect;
    hi->timebase = rip->preset.Timebase;
    hi->fields = int32_t(rip->preset.Fields);
}

// Returns 1 for a rendered frame, 0 for a failure with its text in error, and -1 when a coded
// frame is handed back through the request instead of pixels. hi->request goes both ways: the
// render reads it and may overwrite it, so a caller that needs the original block must copy it
// beforehand.
int renderVideo(XoRIP* rip, t_XoHostInfo* hi, double t, int fields, uint32_t w, uint32_t h, void* buffer, int layout,
                QString* error)
{
    if (!rip->project) {
        *error = QStringLiteral("Render declined");
        return 0;
    }
    return rip->project->renderVideoToBuffer(t, fields, int(w), int(h), rip->preset.Aspect, rip->preset.Timebase,
                                             buffer, layout, hi->request, kRequestSize, error, hi->renderFlags);
}

// The parameter bytes is the size of one sample, not of the buffer.
int renderSound(XoRIP* rip, t_XoHostInfo* hi, double from, double to, unsigned rate, unsigned channels, unsigned bytes,
                void* buffer, unsigned layout, QString* error)
{
    if (!rip->project) {
        *error = QStringLiteral("Render declined");
        return 0;
    }
    return rip->project->renderSoundToBuffer(from, to, rate, channels, bytes, buffer, layout, hi->request, kRequestSize,
                                             error, hi->renderFlags);
}

// Whether a later failed frame may be replaced by the last one: not in batch work, where the
// question takes Cancel, nor with Black remembered. Only then is each frame kept.
bool lastFrameWanted() { return dontAskOnErrors != 2 && !XoExportBatch(); }

// The choice for a failed frame: the remembered one, or the question. A remembered Replicate
// without a last frame of this provider asks again, without the Replicate choice.
int decide(XoRIP* rip, double t, const QString& error, bool haveLast)
{
    // Zero has two meanings here: before the question it stands for "nothing remembered", after it
    // for Cancel. A remembered 1 with haveLast false therefore becomes 0 and leads to the
    // question, while a remembered 2 is returned at once.
    int choice = dontAskOnErrors;
    if (choice == 1 && !haveLast) choice = 0;
    if (choice == 0) choice = XoAskRenderError(rip->window, rip->preset.Timebase, t, error, haveLast, &dontAskOnErrors);
    return choice;
}

XoRIP* ripOf(t_XoHostInfo* hi)
{
    // The export is found through a slot in the host's block, whose index is negative until it has
    // been assigned. Testing that first keeps the lookup from reading before the array.
    VaVavureComBlock* kcb = TwHostInfoBlock(hi);
    if (!kcb || XoRIP::CT_XORIP < 0) return nullptr;
    return static_cast<XoRIP*>(kcb->pointers[XoRIP::CT_XORIP]);
}

// Frames are rendered ahead on the export's threads for a saver that takes BGRA frames from
// the graph (not from the frame pool); made at the first frame, kept until the export ends.
XoRenderAhead* renderAhead(XoRIP* rip, t_XoHostInfo* hi, const TwVideoOne* frame)
{
    // The decision is made once, with the conditions at the first frame that needs rendering.
    // Later changes to them do not create or remove the worker threads.
    if (!rip->aheadChecked) {
        rip->aheadChecked = true;
        // One thread is left for the caller, which renders frames too: 8 threads give 7 workers,
        // and 1 gives no render-ahead at all. Even with a threshold of 0.0 nothing is rendered
        // ahead at first, because the mean render time starts at -1 and becomes usable once the
        // caller has reported a frame of its own.
        const int threads = XoExportThreads();
        // Every frame is worth rendering ahead: the saver's container takes the rendered buffer
        // in exchange for its own, without a copy.
        if (threads > 1 && rip->project && !XoAccessHeld() && !(rip->framePool && requestCode(hi) == 0))
            rip->ahead = std::make_unique<XoRenderAhead>(rip->project, rip->preset.Aspect, rip->preset.Timebase,
                                                         threads - 1, 0.0);
        // A saver may name its coder before the first frame, when this object does not exist yet.
        // The values stored in rip are passed on here.
        if (rip->ahead && rip->coder) rip->ahead->setCoder(rip->coder, rip->coderUser, rip->codedBytes);
    }
    // Tested for each frame: a container of another layout is rendered directly, while the workers
    // stay for later frames that do fit.
    if (!rip->ahead || frame->layoutId != TW_LAYOUT_BGRA || !frame->planeBuffer) return nullptr;
    return rip->ahead.get();
}

} // namespace

int XoAskRenderError(QWidget* parent, double fps, double t, const QString& error, bool replicate, int* remembered)
{
    // Batch work cannot answer a question, so the error is logged and Cancel returned.
    if (XoExportBatch()) {
        XoExportLog(QStringLiteral("* Render error at frame #%1 (%2 s): %3 [Cancel]")
                        .arg(int(fps * t + 0.001))
                        .arg(t)
                        .arg(error));
        return 0;
    }
    // Codes by button: Retry, Replicate (when offered), Black, Cancel.
    QList<int> codes{3};
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = parent;
    q.caption = QStringLiteral("Velmira - Export error");
    q.text = XoRAskDialog::messageText(fps, t, error, replicate);
    q.buttons << QStringLiteral("&Retry");
    // The codes must be appended in the order of the buttons, because the answer comes back as a
    // button index. With Replicate the list is 3, 1, 2, 0; without it 3, 2, 0, so index 1 then
    // means Black.
    if (replicate) {
        q.buttons << QStringLiteral("Re&plicate");
        codes << 1;
    }
    q.buttons << QStringLiteral("&Black") << QStringLiteral("&Cancel");
    codes << 2 << 0;
    q.defaultButton = 0;
    // The box starts ticked when a choice is already remembered, as happens when a remembered
    // Replicate has no frame to repeat.
    bool checked = remembered && *remembered != 0;
    q.checkText = QStringLiteral("Do the same for other error frames in this export session");
    q.checked = &checked;
    q.dialog = [&]() {
        XoRAskDialog d(parent, fps, t, error, replicate, remembered);
        const int code = d.exec();
        checked = false; // the dialog stores the remembered choice itself
        // The dialog returns a choice code, while the prompt expects a button index. A code that
        // is not in the list becomes -1, which is read as Cancel below.
        return int(codes.indexOf(code));
    };
    const int at = XoAsk(q);
    const int code = (at >= 0 && at < codes.size()) ? codes[at] : 0;
    // Retry is not remembered, since repeating it unasked could loop forever on a frame that keeps
    // failing. Cancel is 0, which would mean "ask" anyway.
    if (checked && remembered && (code == 1 || code == 2)) *remembered = code;
    return code;
}

// Makes a picture for time t, from the frame pool when possible and otherwise by rendering at the
// preset's size. The picture returned is kept nowhere here; pLastFrame is a separate copy. Null
// covers a stop, an error recorded in hi, and also a coded frame left in hi->request, which still
// counts as pulled.
t_XoPic* PicReturner(t_XoHostInfo* hi, void* state, double t)
{
    auto* rip = static_cast<XoRIP*>(state);
    if (stopped(rip) || !hi) return nullptr;
    QByteArray text = frameText(rip, t);
    // Done before the pool test below, so a request code from the saver no longer rules out the
    // frame pool.
    if (dontUseSmartRendering) clearRequestCode(hi);
    t_XoPic* pic = nullptr;
    // A nonzero code asks the renderer for something in particular, so the pool serves plain
    // requests alone. Its pictures have the pool's size, not the preset's.
    if (rip->framePool && requestCode(hi) == 0) {
        XoDiskFramePool* pool = rip->framePool;
        t_XoPic* copy = XoPicCreate(pool->width, pool->height, 32);
        if (copy && pool->copyFrame(t, copy)) {
            pic = copy;
            text += " <b>[BR]</b>";
            showLine(rip, text, 0);
        } else {
            XoPicDelete(copy);
        }
    }
    if (!pic) {
        pic = XoPicCreate(int(rip->preset.Width), int(rip->preset.Height), 32);
        if (!pic) return nullptr;
        const size_t bytes = size_t(pic->width) * pic->height * 4;
        // Retry is the one choice that comes round again; the other outcomes break out or return.
        for (;;) {
            fillRenderFields(rip, hi, rip->preset.Width, rip->preset.Height, pic->pix32);
            QString error;
            const int r =
                renderVideo(rip, hi, t, 0, rip->preset.Width, rip->preset.Height, pic->pix32, TW_LAYOUT_BGRA, &error);
            // The result lies in hi->request and the picture is not needed, so it is freed and
            // null returned without an error being set.
            if (r == -1) {
                text += " <b>[SR]</b>";
                showLine(rip, text, 0);
                postRefresh(rip);
                XoPicDelete(pic);
                QApplication::processEvents();
                ++rip->framesPulled; // copied by the saver as it stands
                return nullptr;
            }
            if (r != 0) {
                showLine(rip, text, 0);
                break;
            }
            // A failure without a text is reported at once: there is nothing to ask the user
            // about.
            if (error.isEmpty()) {
                TwHostInfoSetError(hi, QStringLiteral("Unknown render error!"));
                XoPicDelete(pic);
                return nullptr;
            }
            showLine(rip, text, 0);
            QApplication::processEvents(QEventLoop::AllEvents, 500);
            const int choice = decide(rip, t, error, pLastFrame != nullptr);
            if (choice == 1 && pLastFrame) {
                XoPicDelete(pic);
                // A copy is handed out because pLastFrame must outlive this picture and may be
                // needed for the next failed frame too.
                pic = XoPicCopy(pLastFrame);
                TwHostInfoClearError(hi);
                showLine(rip, text, 0);
                break;
            }
            if (choice == 2) {
                std::memset(pic->pix32, 0, bytes);
                TwHostInfoClearError(hi);
                showLine(rip, text, 0);
                break;
            }
            if (choice == 3) {
                TwHostInfoClearError(hi);
                continue;
            }
            // Cancel leaves the loop with a null picture, so progress is still updated but the
            // frame is not counted.
            TwHostInfoSetError(hi, error);
            XoPicDelete(pic);
            pic = nullptr;
            showLine(rip, text, 0);
            break;
        }
    }
    if (showExportedFrame && rip->window) rip->window->updateImage(pic, rip->preset.Aspect);
    progress(rip, fractionAt(rip, t));
    if (pic) {
        // Replicated and black frames are kept here as well, so a run of failing frames repeats
        // what was delivered last.
        if (lastFrameWanted()) {
            XoPicDelete(pLastFrame);
            pLastFrame = XoPicCopy(pic);
        }
        ++rip->framesPulled;
    }
    return pic;
}

// Fills the saver's container for the time in frame->frameTime, trying the pool, then a frame
// rendered ahead, then a render on this thread. Returns 1 when the frame is delivered, 0 on a stop
// or error, and -1 when hi->request holds a coded frame instead. After 1 the container's buffer
// may be a different one, since a frame rendered ahead can arrive by exchange.
int PicReturnerUMP(t_XoHostInfo* hi, void*, TwVideoOne* frame)
{
    XoRIP* rip = ripOf(hi);
    if (!rip || stopped(rip) || !frame) return 0;
    const double t = frame->frameTime;
    QByteArray text = frameText(rip, t);
    // Without this, coded bytes the saver did not fetch for the previous frame could be taken for
    // this one when it comes from the pool.
    if (rip->ahead) rip->ahead->forgetCoded();
    bool fromPool = false;
    if (rip->framePool && requestCode(hi) == 0) {
        XoDiskFramePool* pool = rip->framePool;
        t_XoPic* copy = XoPicCreate(pool->width, pool->height, 32);
        if (copy && pool->copyFrame(t, copy)) {
            // d merely describes the pixels of copy, so copy may be freed only after the
            // conversion has read them.
            TwVideoOne d{};
            if (!TwVideoOnePrivateInit(&d, TW_LAYOUT_BGRA, uint32_t(copy->width), uint32_t(copy->height),
                                       rip->preset.Aspect, int(rip->preset.Fields), copy->pix32, 0)) {
                XoPicDelete(copy);
                TwHostInfoSetError(hi, QStringLiteral("TwVideoOnePrivateInit failed (wrong image params?)"));
                return 0;
            }
            const int ok = TwVideoOneConvert(frame, &d, 0, 0);
            XoPicDelete(copy);
            if (!ok) {
                TwHostInfoSetError(hi, QStringLiteral("TwVideoOneConvert failed"));
                return 0;
            }
            text += " <b>[BR]</b>";
            fromPool = true;
        } else {
            XoPicDelete(copy);
        }
    }
    bool pixels = true; // the container holds the frame's pixels (not only its coded bytes)
    if (!fromPool) {
        XoRenderAhead* ahead = renderAhead(rip, hi, frame);
        // A saver that reads only coded bytes gets the pixels when something here shows or keeps
        // them: the progress window once a pace, the last frame for a later failed one.
        const bool keepLast = lastFrameWanted();
        // Handing over coded bytes alone is ruled out while a last frame has to be kept, because
        // Replicate needs pixels.
        const bool codedOnly = ahead && rip->codedOnly && !keepLast;
        if (ahead)
            ahead->setPixelsWanted(!codedOnly || (showExportedFrame && rip->window && rip->window->wantsImage()));
        // Frames rendered ahead are consulted on the first pass alone. After Retry the frame is
        // rendered directly on this thread.
        bool first = true;
        for (;;) {
            fillRenderFields(rip, hi, frame->width, frame->height, frame->planeBuffer);
            // Cleared before the key is built, so the key carries the same zero code that the
            // workers render with.
            if (dontUseSmartRendering) clearRequestCode(hi);
            QString error;
            int r = 0;
            bool made = false;
            if (ahead && first) {
                XoRenderAhead::Key key;
                key.t = t;
                key.width = frame->width;
                key.height = frame->height;
                key.layout = frame->layoutId;
                key.fields = frame->fields;
                key.flags = hi->renderFlags;
                // The key keeps the request as asked for. take() overwrites hi->request with what
                // the render left, while asked() and a second render need the original.
                std::memcpy(key.request, hi->request, sizeof key.request);
                // Passing null for pixels makes take() refuse a frame that has come as coded bytes
                // alone, and the frame is then rendered here.
                made = ahead->take(key, frame, hi->request, codedOnly ? &pixels : nullptr);
                // Called before this thread starts its own render, so the workers can produce the
                // following frames in the meantime.
                ahead->asked(key);
                if (made) {
                    r = 1;
                } else if (!ahead->stopped()) {
                    const auto start = std::chrono::steady_clock::now();
                    r = renderVideo(rip, hi, t, frame->fields, frame->width, frame->height, frame->planeBuffer,
                                    frame->layoutId, &error);
                    if (r == 1)
                        ahead->renderedHere(
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                    // Also set for a failed render: the failure goes on to the question below
                    // instead of being rendered a second time.
                    made = true;
                    if (r == -1) {
                        // The coded frame handed back points into its reader's state, which frames
                        // rendering beside this one may have changed: render it again alone.
                        ahead->stop();
                        std::memcpy(hi->request, key.request, sizeof key.request);
                        error.clear();
                        made = false;
                    }
                }
            }
            first = false;
            // Reached without render-ahead, on a Retry, once render-ahead has stopped, or to
            // repeat a frame that came back as -1.
            if (!made)
                r = renderVideo(rip, hi, t, frame->fields, frame->width, frame->height, frame->planeBuffer,
                                frame->layoutId, &error);
            // No worker is rendering at this point, so the reader's state that the request refers
            // to stays as this render left it.
            if (r == -1) {
                text += " <b>[SR]</b>";
                showLine(rip, text, 0);
                postRefresh(rip);
                QApplication::processEvents();
                ++rip->framesPulled;
                return -1;
            }
            if (r != 0) break;
            if (error.isEmpty()) {
                TwHostInfoSetError(hi, QStringLiteral("Unknown render error!"));
                return 0;
            }
            showLine(rip, text, 0);
            QApplication::processEvents(QEventLoop::AllEvents, 500);
            const int choice = decide(rip, t, error, oLastFrame != nullptr);
            if (choice == 1 && oLastFrame) {
                // A replaced frame has no coded bytes, so a saver asking for them gets none and
                // has to code the container's pixels itself.
                TwVideoOneConvert(frame, oLastFrame, 0, 0);
                TwHostInfoClearError(hi);
                break;
            }
            if (choice == 2) {
                TwVideoOneBlack(frame);
                TwHostInfoClearError(hi);
                break;
            }
            if (choice == 3) {
                TwHostInfoClearError(hi);
                continue;
            }
            TwHostInfoSetError(hi, error);
            return 0;
        }
    }
    showLine(rip, text, 0);
    // With pixels false the container still holds its earlier contents, which must be neither
    // shown nor kept as the last frame.
    if (pixels && showExportedFrame && rip->window) rip->window->updateImage(frame, rip->preset.Aspect);
    progress(rip, fractionAt(rip, t));
    if (pixels && lastFrameWanted()) oLastFrame = TwVideoOneCopy(oLastFrame, frame, false);
    ++rip->framesPulled;
    return 1;
}

// Sets or removes the saver's coder; a coder with a size of 0 is refused. Returns 1 when a coder
// is now set and 0 otherwise, so removal also gives 0. Removing it waits for codings in progress,
// after which the workers no longer use the old user pointer.
extern "C" __attribute__((visibility("default"), used)) int VmHostExportCoderSet(t_XoHostInfo* hi, XoPictureCoder coder,
                                                                                 void* user, uint32_t bytes)
{
    XoRIP* rip = ripOf(hi);
    if (!rip || (coder && !bytes)) return 0;
    rip->coder = coder;
    rip->coderUser = coder ? user : nullptr;
    rip->codedBytes = coder ? bytes : 0;
    // Delivery by coded bytes alone makes no sense without a coder, so it ends together with it.
    if (!coder) rip->codedOnly = false;
    if (rip->ahead) rip->ahead->setCoder(rip->coder, rip->coderUser, rip->codedBytes);
    return coder ? 1 : 0;
}

// Switching on needs a coder set beforehand; switching off is accepted without one.
extern "C" __attribute__((visibility("default"), used)) int VmHostExportCodedOnly(t_XoHostInfo* hi, int on)
{
    XoRIP* rip = ripOf(hi);
    if (!rip || (on && !rip->coder)) return 0;
    rip->codedOnly = on != 0;
    return 1;
}

extern "C" __attribute__((visibility("default"), used)) int VmHostExportCodedGet(t_XoHostInfo* hi, uint8_t* out,
                                                                                 uint32_t bytes)
{
    XoRIP* rip = ripOf(hi);
    // Succeeds once per frame, and only if bytes equals the coded size exactly. Call it after
    // PicReturnerUMP has returned 1 and before the next frame is asked for.
    return rip && rip->ahead && out && rip->ahead->takeCoded(out, bytes) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"), used)) const uint8_t* VmHostExportCodedHold(t_XoHostInfo* hi,
                                                                                           uint32_t bytes)
{
    XoRIP* rip = ripOf(hi);
    // Uses up the frame's coded bytes just as the copying call does, but the pointer stays valid
    // across later frames until it is released.
    return rip && rip->ahead ? rip->ahead->holdCoded(bytes) : nullptr;
}

extern "C" __attribute__((visibility("default"), used)) void VmHostExportCodedRelease(t_XoHostInfo* hi,
                                                                                     const uint8_t* held)
{
    XoRIP* rip = ripOf(hi);
    // A pointer that is not among the held buffers is ignored by releaseCoded().
    if (rip && rip->ahead && held) rip->ahead->releaseCoded(held);
}

// Renders the span into a new float sound at the preset's rate and channel count. A failure sets
// the error and returns null without a question, unlike a failed picture.
t_XoSound* SoundReturner(t_XoHostInfo* hi, void* state, double from, double to)
{
    auto* rip = static_cast<XoRIP*>(state);
    if (stopped(rip) || !hi) return nullptr;
    char text[128];
    std::snprintf(text, sizeof text, "Sound: from %.2f to %.2f", from, to);
    showLine(rip, text, 1);
    postRefresh(rip);
    const unsigned rate = rip->preset.Rate, channels = rip->preset.Channels;
    t_XoSound* sound = XoSoundCreate(from, to, rate, channels);
    if (!sound) return nullptr;
    QString error;
    if (!renderSound(rip, hi, from, to, rate, channels, 4, sound->data, TW_LAYOUT_FLOATS, &error)) {
        TwHostInfoSetError(hi, error.isEmpty() ? QStringLiteral("Unknown render error!") : error);
        XoSoundDelete(sound);
        return nullptr;
    }
    if (audioMixdown && channels > 1) {
        // Mixing to one channel and spreading it again keeps the channel count the saver expects.
        // If either conversion fails, the sound goes out unmixed.
        t_XoSound* mono = XoSoundConvertChannels(sound, 1);
        if (mono) {
            t_XoSound* spread = XoSoundConvertChannels(mono, channels);
            if (spread) {
                XoSoundDelete(sound);
                sound = spread;
            }
            XoSoundDelete(mono);
        }
    }
    // Written after the mixdown, so the separate file gets the same samples as the saver.
    if (audioSeparateWav && rip->wavFile) wavFileWrite(rip->wavFile, sound);
    progress(rip, fractionAt(rip, to));
    ++rip->soundsPulled;
    return sound;
}

// Here the container, not the preset, decides rate, channels, sample size and layout, and the
// samples are rendered straight into its buffer.
int SoundReturnerUMP(t_XoHostInfo* hi, void*, TwAudioOne* audio)
{
    XoRIP* rip = ripOf(hi);
    if (!rip || stopped(rip) || !audio) return 0;
    char text[128];
    std::snprintf(text, sizeof text, "Sound: from %.2f to %.2f", audio->from, audio->to);
    showLine(rip, text, 1);
    postRefresh(rip);
    QString error;
    // The container counts bits and the renderer bytes: 16 bits become 2.
    if (!renderSound(rip, hi, audio->from, audio->to, audio->rate, audio->channels, audio->bits / 8, audio->buffer,
                     unsigned(audio->layoutId), &error)) {
        TwHostInfoSetError(hi, error.isEmpty() ? QStringLiteral("Unknown render error!") : error);
        return 0;
    }
    if (audioMixdown && rip->preset.Channels > 1 && audio->channels > 1) {
        if (audio->layoutId == TW_LAYOUT_FLOATS) {
            // Float containers of different channel counts do not convert into each other:
            // mix in place.
            auto* f = reinterpret_cast<float*>(audio->buffer);
            const uint32_t ch = audio->channels;
            for (uint32_t i = 0; i < audio->samples; ++i) {
                float sum = 0;
                // Samples are interleaved, so sample i of channel c lies at i * ch + c. The sum
                // has to be complete before the first write, because the mean replaces the values
                // it is made from: stereo 0.5 and 0.1 both become 0.3.
                for (uint32_t c = 0; c < ch; ++c) sum += f[i * ch + c];
                for (uint32_t c = 0; c < ch; ++c) f[i * ch + c] = sum / float(ch);
            }
        } else if (TwAudioOne* mono =
                       TwAudioOneCreate(audio->from, audio->to, audio->layoutId, audio->rate, 1, audio->bits)) {
            // The way back runs only if the mono container was filled; otherwise the rendered
            // sound stays untouched.
            if (TwAudioOneConvert(mono, audio)) TwAudioOneConvert(audio, mono);
            TwAudioOneDelete(mono);
        }
    }
    if (audioSeparateWav && rip->wavFile) wavFileWrite(rip->wavFile, audio);
    // The end of the span is used, so the last sound of the range brings the fraction to 1.
    progress(rip, fractionAt(rip, audio->to));
    ++rip->soundsPulled;
    return 1;
}
