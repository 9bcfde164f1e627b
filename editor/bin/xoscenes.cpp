// Scene detection: one media leaf cut into one new media leaf per scene, the cuts found by the
// scene-cut detector on every frame of the play range.
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iformat.h"
#include "kernelcall.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "twvideoone.h"
#include "vcsd.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xoclipboard.h"
#include "xoprompter.h"

namespace {

// The cap bounds what snprintf can write below: at most 32 characters for the field and one for a
// sign, well within the 64 and 96 byte buffers.
constexpr int kFieldMax = 32; // widths and digit counts taken from a naming format

// Digits at text[i...] (at most max of them); their count, the value capped at kFieldMax.
int digitsAt(const QString& text, int i, int max, int* value)
{
    int n = 0;
    long long v = 0;
    // isDigit also accepts the digits of other scripts, for which subtracting '0' would give a
    // wrong value, hence the limit to ASCII.
    while (n < max && i + n < text.size() && text.at(i + n).isDigit() && text.at(i + n).unicode() < 128) {
        v = v * 10 + (text.at(i + n).unicode() - '0');
        // Capping at each step also keeps v from overflowing. The count still covers all digits
        // read, so for "100" the value is 32 and n is 3, and the caller steps past the whole
        // number.
        if (v > kFieldMax) v = kFieldMax;
        ++n;
    }
    *value = int(v);
    return n;
}

// The number with at least `digits` digits, as "%.Dd" writes it (D = 0 and 0 write nothing).
QString withDigits(int number, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*d", digits, number);
    return QString::fromLatin1(buf);
}

void sceneCritical(QWidget* parent, const QString& text)
{
    XoPrompt q;
    q.kind = XO_PROMPT_CRITICAL;
    q.parent = parent;
    q.caption = QStringLiteral("Velmira");
    q.text = text;
    q.buttons = {QStringLiteral("&Continue")};
    q.escapeButton = 0;
    XoAsk(q);
}

// Goes on after a match, so with streams 0 and 2 both of kind 1 the result is 2; it is -1 when
// there is none.
int lastVideoStream(const t_TwMedia* m)
{
    int s = -1;
    for (int i = 0; i < 4; ++i)
        if (m->stream[i].kind == 1) s = i;
    return s;
}

} // namespace

// Builds the name in one pass from left to right, copying whatever is not a token. With the format
// "%.3number - %clipname", the clip "Beach" and the number 7 the result is "007 - Beach".
QString XoSceneName(const QString& format, const QString& clipName, int number)
{
    static const QString kClip = QStringLiteral("%clipname"), kNumber = QStringLiteral("%number"),
                         kWord = QStringLiteral("number");
    // The digit count of the first "%.Dnumber" token holds for all of them.
    int firstDigits = -1;
    // Looks ahead for that first token: "%.2number/%.4number" with 7 therefore gives "07/07". A
    // "%." followed by something else is passed over, and "%.number" counts as 0 digits.
    for (int i = format.indexOf(QLatin1String("%.")); i >= 0 && firstDigits < 0;
         i = format.indexOf(QLatin1String("%."), i + 1)) {
        int d = 0;
        const int n = digitsAt(format, i + 2, 9, &d);
        if (format.mid(i + 2 + n, kWord.size()) == kWord) firstDigits = d;
    }
    QString out;
    for (int i = 0; i < format.size();) {
        if (format.at(i) != QLatin1Char('%')) {
            out += format.at(i++);
            continue;
        }
        if (format.mid(i, kClip.size()) == kClip) {
            out += clipName; // the name is copied as it stands, never scanned for tokens
            i += int(kClip.size());
            continue;
        }
        if (format.mid(i, kNumber.size()) == kNumber) {
            out += QString::number(number);
            i += int(kNumber.size());
            continue;
        }
        const bool dot = i + 1 < format.size() && format.at(i + 1) == QLatin1Char('.');
        int value = 0;
        const int n = digitsAt(format, i + 1 + (dot ? 1 : 0), 9, &value);
        // Index of the first character after the percent sign, the optional dot and the digits; it
        // decides which kind of field this is.
        const int after = i + 1 + (dot ? 1 : 0) + n;
        if (dot && format.mid(after, kWord.size()) == kWord) {
            out += withDigits(number, firstDigits < 0 ? 0 : firstDigits);
            i = after + int(kWord.size());
            continue;
        }
        if (after < format.size() && format.at(after) == QLatin1Char('d')) {
            // A printf integer field typed into the format, written as printf would, from
            // the parsed numbers only.
            char buf[96];
            // The three forms with the number 7: "%.3d" gives "007", "%05d" gives "00007", and
            // "%5d" pads with spaces to five places. A plain "%d" has width 0 and gives "7".
            if (dot) {
                std::snprintf(buf, sizeof buf, "%.*d", value, number);
            } else if (n > 1 && format.at(i + 1) == QLatin1Char('0')) {
                int width = 0;
                digitsAt(format, i + 2, n - 1, &width);
                std::snprintf(buf, sizeof buf, "%0*d", width, number);
            } else {
                std::snprintf(buf, sizeof buf, "%*d", value, number);
            }
            out += QString::fromLatin1(buf);
            i = after + 1;
            continue;
        }
        // A percent sign that starts no token is copied alone, and scanning resumes right behind
        // it, so "100%%number" with 7 gives "100%7".
        out += format.at(i++);
    }
    return out;
}

// Makes sure that a format contains a number token, without which all scenes of a clip would get
// the same name. Text without one, such as "%clipname" alone, is replaced as a whole by the
// default. At most one digit is allowed in the token, so "%.12number" does not count.
QString XoSceneFormat(const QString& typed)
{
    static const QRegularExpression token(QStringLiteral("%\\.{0,1}\\d{0,1}number"));
    if (typed.isEmpty() || !token.match(typed).hasMatch()) return QStringLiteral("%.3number - %clipname");
    return typed;
}

// Checks the leaf, asks for the settings, then decodes the range frame by frame and feeds the
// detector, whose cuts reach vcsd_callback. The two share their state through the scene members of
// the pane, so these must be set before the first frame is fed. With checkOnly it only tells
// whether the leaf has a usable video stream and a format able to open it, before any of that
// state is touched.
bool XoClipBoard::scenalize(XoCBLeaf* leaf, bool checkOnly)
{
    t_TwMedia* media = leaf ? leaf->media : nullptr;
    if (!media) return false;
    const int vs = lastVideoStream(media);
    if (vs < 0) return false;
    const t_TwMediaStream& stream = media->stream[vs];
    if (stream.width < 1 || stream.height < 1) return false;
    TwPlugIFormat* fmt = TwPlugIFormat::findByMedia(nullptr, media, false);
    if (!fmt || !fmt->VideoOpen) return false;
    if (checkOnly) return true;

    const unsigned width = stream.width, height = stream.height;
    tag_VCSD* detector = VCSD_new(width, height, &std::malloc, &std::free);
    if (!detector) {
        sceneCritical(this, QStringLiteral("Memory allocation failure"));
        return false;
    }
    // These small guards release their resources on every later return. They run in reverse order
    // of declaration: first the frames, then the media handle, last the detector.
    struct FreeDetector {
        tag_VCSD* d;
        ~FreeDetector() { VCSD_free(d); }
    } freeDetector{detector};
    tag_VCSD_data run;
    std::memset(&run, 0, sizeof run);
    // The callback is static, so the pane travels in user and is cast back there.
    run.callback = &XoClipBoard::vcsd_callback;
    run.user = this;

    // A stream that states no rate is treated as having 25 frames a second.
    sceneRate = stream.u.timebase == 0 ? 25.0 : stream.u.timebase;
    const double d = 1.0 / sceneRate;
    sceneStart = sceneNow = media->t0;
    // The small addition keeps a quotient just under a whole number from losing a frame: 10 s at
    // 25 fps may come out as 249.9999 and still gives 250. The count serves the progress display
    // only; the loop below goes by time.
    const double span = (media->t2 - media->t0) / d + 0.001;
    const int n = span > 0 ? int(std::min(span, double(INT_MAX))) : int(span);
    sceneNumber = 1;
    sceneLeaf = leaf;
    sceneFolder = leaf->parent;
    if (sceneNaming.isEmpty()) sceneNaming = QStringLiteral("%.4number - %clipname");

    // Settings.
    QDialog dlg(window ? static_cast<QWidget*>(window) : this);
    dlg.setObjectName(QStringLiteral("ScenesDetectionSettings"));
    dlg.setMinimumWidth(320);
    dlg.setWindowIcon(QIcon(XoBinPics().img_mediaclip_v));
    dlg.setWindowTitle(QStringLiteral("'") + leaf->name + QStringLiteral("' ") +
                       QStringLiteral("Scenes Detection Settings"));
    auto* column = new QVBoxLayout(&dlg);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 100);
    column->addLayout(grid);
    auto* lSuffix = new QLabel(QStringLiteral("Naming format"), &dlg);
    lSuffix->setObjectName(QStringLiteral("L_Suffix"));
    lSuffix->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* suffix = new QLineEdit(sceneNaming, &dlg);
    suffix->setObjectName(QStringLiteral("Suffix"));
    suffix->setMinimumWidth(128);
    auto* explain =
        new QLabel(QStringLiteral("<b>%clipname</b> - for clip name<br><b>%number</b> - for scene number<br>"
                                  "<b>.N</b> - number of digits in scene number (with leading zeroes)<br>"),
                   &dlg);
    explain->setObjectName(QStringLiteral("L_Explain"));
    auto* lFrom = new QLabel(QStringLiteral("Starting scene number"), &dlg);
    lFrom->setObjectName(QStringLiteral("L_SFrom"));
    lFrom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* from = new QLineEdit(QStringLiteral("1"), &dlg);
    from->setObjectName(QStringLiteral("SFrom"));
    from->setMaximumWidth(64);
    auto* sub = new QCheckBox(QStringLiteral("Place detected scenes in separate subfolder"), &dlg);
    sub->setObjectName(QStringLiteral("CreSubfolder"));
    sub->setChecked(sceneSubfolder);
    grid->addWidget(lSuffix, 0, 0);
    grid->addWidget(suffix, 0, 1);
    grid->addWidget(explain, 1, 1);
    grid->addWidget(lFrom, 2, 0);
    grid->addWidget(from, 2, 1);
    grid->addWidget(sub, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* ok = new QPushButton(QStringLiteral("&OK"), &dlg);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), &dlg);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    column->addSpacing(8);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Cancelling returns before a subfolder is made or the media is opened.
    if (XoBinRunDialog(&dlg) != QDialog::Accepted) return false;

    sceneNaming = XoSceneFormat(suffix->text());
    sceneSubfolder = sub->isChecked();
    // The callback puts its new leaves into sceneFolder, so the folder has to exist before the
    // first cut; otherwise they go beside the source leaf.
    if (sceneSubfolder) sceneFolder = addUniqueFolder(leaf->parent, leaf->name);
    {
        // Text that is not a number gives 0, so numbering then starts at 0. The clamp matters
        // where long is wider than int.
        const long v = std::strtol(from->text().toLocal8Bit().constData(), nullptr, 10);
        sceneNumber = int(std::clamp(v, long(INT_MIN), long(INT_MAX)));
    }

    // Opening the media.
    VaVavureCall call;
    t_XoHostInfo* hi = call.hi();
    // Without a stated aspect the pixels are taken as square. For 720x576 with a pixel aspect of
    // 16/15 the image aspect is 768 / 576 = 1.333.
    const double pixelAspect = stream.aspect > 0 ? stream.aspect : 1.0;
    hi->width = width;
    hi->height = height;
    hi->imageAspect = double(width) * pixelAspect / double(height);
    hi->pixelAspect = pixelAspect;
    auto open = reinterpret_cast<void* (*)(t_XoHostInfo*, t_TwMedia*)>(fmt->VideoOpen);
    void* handle = open(hi, media);
    if (!handle) {
        sceneCritical(this, QStringLiteral("Could not open media file"));
        return false;
    }
    struct CloseMedia {
        TwPlugIFormat* fmt;
        t_XoHostInfo* hi;
        void* handle;
        ~CloseMedia()
        {
            if (fmt->VideoClose) reinterpret_cast<void (*)(t_XoHostInfo*, void*)>(fmt->VideoClose)(hi, handle);
        }
    } closeMedia{fmt, hi, handle};

    TwVideoOne frame;
    std::memset(&frame, 0, sizeof frame);
    // Declared after frame, so it is destroyed first and can still read it.
    struct FreeFrames {
        XoClipBoard* bin;
        TwVideoOne* frame;
        ~FreeFrames()
        {
            if (bin->sceneThumb) TwVideoOneDelete(bin->sceneThumb);
            // The pixels and the record that owns them, made by the reallocation; the frame
            // itself lives on the stack.
            if (frame->priv && frame->priv != frame) TwVideoOneDelete(frame->priv);
            frame->priv = nullptr;
            bin->sceneThumb = nullptr;
            bin->sceneFrame = nullptr;
        }
    } freeFrames{this, &frame};
    TwVideoOnePrivateInit(&frame, TW_LAYOUT_BGRA, width, height, pixelAspect, 0, nullptr, 0);
    // The format may replace the proposed BGRA by a layout of its own; the answer is read back
    // from the frame, which is then set up anew with it.
    if (fmt->ProbeVideoUMP)
        reinterpret_cast<int (*)(t_XoHostInfo*, void*, TwVideoOne*)>(fmt->ProbeVideoUMP)(hi, handle, &frame);
    const int layout = frame.layoutId;
    if (layout != TW_LAYOUT_BGRA && layout != TW_LAYOUT_BGR) {
        // Zeroing the frame clears priv, so the guard has nothing to delete there.
        std::memset(&frame, 0, sizeof frame);
        sceneCritical(this, QStringLiteral("Media file format has unsupported pixel layout"));
        return false;
    }
    TwVideoOnePrivateInit(&frame, layout, width, height, pixelAspect, 0, nullptr, 0);
    frame.priv = nullptr; // the pixels are the record's own, made below
    if (!TwVideoOneReallocFrame(&frame)) {
        sceneCritical(this, QStringLiteral("Memory allocation failure"));
        return false;
    }
    sceneFrame = &frame;
    tag_VCSD_frame picture;
    std::memset(&picture, 0, sizeof picture);
    picture.width = width;
    picture.height = height;
    picture.fourcc = layout == TW_LAYOUT_BGRA ? VCSD_FOURCC('B', 'G', 'R', 'A') : VCSD_FOURCC('B', 'G', 'R', '3');
    // The detector reads the frame's buffer directly. The pointer and pitch are set once, so each
    // decoded frame must land in this same buffer.
    picture.plane[0] = frame.planeBuffer;
    picture.pitch[0] = int32_t(frame.planeBytesPerLine);
    sceneThumb = TwVideoOneCreate(TW_LAYOUT_BGRA, 64, 48);
    if (!sceneThumb) {
        sceneCritical(this, QStringLiteral("Memory allocation failure"));
        return false;
    }
    sceneThumb->aspect = 0.75;
    // If not even the first frame can be read, the closing cut still makes a leaf, and its icon is
    // then black instead of undefined pixels.
    TwVideoOneBlack(sceneThumb);
    std::unique_ptr<XoBinProgress> progress(
        XoBinMakeProgress(this, QStringLiteral("Detecting scenes (creating cut clips)..."), n));

    // Every frame of the play range.
    double t = media->t0;
    for (int i = 0; t < media->t2; ++i) {
        frame.frameTime = frame.frameTime2 = t;
        // A frame that cannot be read ends the loop, as does the user's stop below. Both go on to
        // the closing cut, and the scenes already made are kept.
        if (!fmt->getFrameUMP(hi, handle, &frame)) break;
        // Holds only for the first frame, which gives the first scene its icon; the callback
        // prepares the icon of each later one.
        if (std::fabs(t - media->t0) < 0.0001) TwVideoOneConvert(sceneThumb, &frame, 1, 0);
        if (progress) {
            progress->setValue(i);
            if (progress->poll()) break;
            if (i % 10 == 0) {
                char line[160];
                std::snprintf(line, sizeof line, "Processing frame #%d (%.2fs) of %d (%.2fs)<br>%d scenes detected", i,
                              t, n, media->end - media->start, sceneNumber);
                progress->setLabel(QStringLiteral("Media clip <b>") + leaf->name + QStringLiteral("</b><br>") +
                                   QString::fromLatin1(line));
            }
        }
        // Set before the detector runs, because the callback takes the time of the cut from it.
        sceneNow = t;
        VCSD_next_frame(detector, &run, &picture, width, height);
        t += d;
    }

    // The scene in progress ends at the range's end.
    run.flags |= VCSD_FLAG_CUT;
    // The two added frames cancel the two that the callback takes off, so the last scene ends
    // exactly at media->t2.
    sceneNow = media->t2 + 2 / sceneRate;
    vcsd_callback(&run);
    progress.reset();
    return true;
}

// Makes the leaf for the scene that has just ended, then prepares for the next one. Cut times are
// moved back by two frames, at the end of one scene and at the start of the next alike, so
// neighbours meet: at 25 fps a cut reported at 4.00 s ends one scene at 3.92 and starts the next
// at 3.92.
void XoClipBoard::vcsd_callback(tag_VCSD_data* record)
{
    if (!record || !(record->flags & VCSD_FLAG_CUT)) return;
    auto* bin = static_cast<XoClipBoard*>(record->user);
    if (!bin) return;
    XoCBLeaf* source = bin->sceneLeaf;
    const double back = 2 / bin->sceneRate;
    const double start = bin->sceneStart;
    // The old start and number are taken and the members moved on before anything can fail.
    bin->sceneStart = bin->sceneNow;
    const int number = bin->sceneNumber++;
    if (!source || !source->media || !bin->sceneFolder) return;
    t_TwMedia* copy = TwMediaCreate(0);
    if (!copy) return; // the scene is skipped; numbering and start went on
    TwMediaCopy(copy, source->media);
    const double fileStart = source->media->start; // a packed field: read by value
    // Keeps the shift from reaching before the start of the file: a first scene from 0 would
    // otherwise begin at -0.08.
    copy->t0 = std::max(fileStart, start - back);
    copy->t1 = copy->t0;
    copy->t2 = bin->sceneNow - back;
    // The leaf refers to the copy, so the range set above does not touch the source's own play
    // range.
    auto* leaf = new XoCBLeaf(bin->sceneFolder, source->type, source->flags, copy);
    if (TwVideoOne* thumb = bin->sceneThumb) {
        const QImage over(thumb->planeBuffer, int(thumb->width), int(thumb->height), int(thumb->planeBytesPerLine),
                          QImage::Format_RGB32);
        // The image only borrows the thumbnail's pixels; mirroring top to bottom makes a separate
        // copy, so the thumbnail can be overwritten next.
        leaf->setIcon(QPixmap::fromImage(over.mirrored(false, true)));
        // Must follow the use above: the thumbnail now takes the current frame, as the icon of the
        // scene that begins here.
        if (bin->sceneFrame) TwVideoOneConvert(thumb, bin->sceneFrame, 1, 0);
    }
    leaf->setIcon16(source->icon16);
    leaf->setName(XoSceneName(bin->sceneNaming, source->name, number));
}

// Can be called repeatedly, since the pointers are cleared. sceneFrame is not deleted, because it
// points to a frame on the stack of scenalize.
void XoClipBoard::closeScene()
{
    if (sceneThumb) TwVideoOneDelete(sceneThumb);
    sceneThumb = nullptr;
    sceneFrame = nullptr;
}
