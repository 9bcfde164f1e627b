/*
 * Links presets to the output formats registered in TwPlugOFormat::llist: it fills one combo box
 * per format type, finds the entry a preset asks for and runs the dialog that edits its settings.
 * The entries carry bare format pointers, so the boxes must be filled before XoSelectPresetFormat
 * can pick anything in them. Settings reach a format's callbacks through a host record: toHost
 * writes it from the preset, and fromHost brings it back only after the format's own dialog has
 * accepted. The dialogs run here go through one replaceable runner that the whole process shares.
 */
#include "xoformatchooser.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariant>

#include "dform.h"
#include "kernelcall.h"
#include "oformat.h"
#include "twoutputpreset.h"
#include "twparamdlgdb.h"
#include "xonumber.h"
#include "xorip.h"
#include "xoprompter.h"
#include "xovasettings.h"

namespace {

// Built on first use, so it exists even if a runner is set during static initialisation. It starts
// empty, which XoRunFormatDialog takes as a request for exec().
XoFormatDialogRunner& runner()
{
    static XoFormatDialogRunner r;
    return r;
}

int runDialog(QDialog* d) { return XoRunFormatDialog(d); }

// The nine picture and sound values between a preset and a host record.
void toHost(const TwOutputPreset* p, t_XoHostInfo* hi)
{
    hi->timebase = p->Timebase;
    hi->width = p->Width;
    hi->height = p->Height;
    hi->imageAspect = p->ImAspect;
    hi->pixelAspect = p->Aspect;
    // Signed in the host record; fromHost casts it back to unsigned, so the bits survive the round
    // trip.
    hi->fields = static_cast<int32_t>(p->Fields);
    hi->audioRate = p->Rate;
    hi->audioChannels = p->Channels;
    hi->audioBits = p->Bits;
}

void fromHost(const t_XoHostInfo* hi, TwOutputPreset* p)
{
    p->Timebase = hi->timebase;
    p->Width = hi->width;
    p->Height = hi->height;
    p->ImAspect = hi->imageAspect;
    p->Aspect = hi->pixelAspect;
    p->Fields = static_cast<uint32_t>(hi->fields);
    p->Rate = hi->audioRate;
    p->Channels = hi->audioChannels;
    p->Bits = hi->audioBits;
}

// A kernel call without context that carries the preset and its format to the callbacks.
void fillCall(VaVavureCall& call, TwOutputPreset* p, TwPlugOFormat* f)
{
    // A negative CT_OUTPRESET is no usable index and would write outside the array, so the preset
    // pointer is then left out.
    if (XoRIP::CT_OUTPRESET >= 0) call.kcb()->pointers[XoRIP::CT_OUTPRESET] = p;
    // This is the preset's own block, not a copy: what a callback changes in it is changed in the
    // preset.
    call.kcb()->dataBlock = p->FormatParams;
    call.kcb()->form = f->df;
    call.kcb()->outputFormat = f;
    call.kcb()->module = f->module;
    toHost(p, call.hi());
}

QString tr(const char* text) { return QDialog::tr(text); }

// The plain picture and sound dialog; true when OK stored the values.
bool plainDialog(QWidget* parent, const QString& caption, TwOutputPreset* p, TwPlugOFormat* f)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("TwFormatSettings"));
    d.setWindowTitle(caption);
    d.setMinimumWidth(320);
    auto* v = new QVBoxLayout(&d);
    v->setContentsMargins(8, 8, 8, 8);
    auto* settings = new XoVASettings(&d, 1);
    settings->loadFrom(p);
    v->addWidget(settings);
    v->addSpacing(8);
    auto* row = new QFrame(&d);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 8, 8, 8);
    h->addStretch();
    auto* ok = new QPushButton(tr("&OK"), row);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setAutoDefault(true);
    ok->setDefault(true);
    h->addWidget(ok);
    h->addSpacing(8);
    auto* cancel = new QPushButton(tr("&Cancel"), row);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    cancel->setAutoDefault(false);
    h->addWidget(cancel);
    h->addStretch();
    v->addWidget(row);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    // Bit 1 of Flags is picture and bit 2 is sound: 3 shows both groups, 1 hides sound, 2 hides
    // picture. Because of the else, at least one group stays visible.
    if (!(p->Flags & 1))
        settings->groupVideo->hide();
    else if (!(p->Flags & 2))
        settings->groupAudio->hide();
    // The digit count matters only to a format that writes its frames as separate files.
    const bool digits = f->VideoSaveFrame != nullptr;
    if (auto* label = settings->findChild<QLabel*>(QStringLiteral("labelDigits"))) label->setEnabled(digits);
    if (settings->numberDigits) settings->numberDigits->setEnabled(digits);
    // Cancel returns before saveTo, so the preset is not touched.
    if (runDialog(&d) != QDialog::Accepted) return false;
    // A refusal (saveTo's own message) leaves the preset as it was: nothing was accepted.
    return settings->saveTo(p) == 1;
}

} // namespace

int XoRunFormatDialog(QDialog* d) { return runner() ? runner()(d) : d->exec(); }

int XoRunFormatDialogOnce(QDialog* d)
{
    // The QPointer turns null if the dialog destroys itself while running, so the delete below
    // frees a surviving dialog or does nothing. A plain pointer would free it twice.
    QPointer<QDialog> left(d);
    const int r = XoRunFormatDialog(d);
    delete left.data();
    return r;
}

// Returns the runner it replaces so that the caller can put it back; an empty one restores exec().
XoFormatDialogRunner XoSetFormatDialogRunner(XoFormatDialogRunner r)
{
    XoFormatDialogRunner old = runner();
    runner() = std::move(r);
    return old;
}

unsigned XoFormatTypeFlags(int type)
{
    // Types 1 and 3 share the value 1, so the flags alone cannot tell a video file from a file
    // sequence. XoSelectPresetFormat settles that by the savers the format has.
    static const unsigned flags[XO_FORMAT_TYPES] = {3, 1, 2, 1};
    return type >= 0 && type < XO_FORMAT_TYPES ? flags[type] : 0;
}

QString XoFormatTypeMissing(int type)
{
    static const char* const what[XO_FORMAT_TYPES] = {"video with sound", "video alone", "sound alone",
                                                        "pictures as a sequence of files"};
    if (type < 0 || type >= XO_FORMAT_TYPES) return QString();
    return QStringLiteral("Not available: none of the loaded output formats writes %1.").arg(QLatin1String(what[type]));
}

bool XoFormatHasType(const TwPlugOFormat* f, int type)
{
    if (!f) return false;
    switch (type) {
        case 0:
            return f->VASaver != nullptr;
        case 1:
            return f->VideoSaver != nullptr;
        case 2:
            return f->AudioSaver != nullptr;
        case 3:
            return f->VideoSaveFrame != nullptr;
        default:
            return false;
    }
}

FmtListItem::FmtListItem(TwPlugOFormat* f) : text(f ? f->shortName() : QString()), format(f) {}

void FmtListItem::appendTo(QComboBox* box) const
{
    // Stored as void*, and XoFormatAt must read exactly that type back. The box does not own the
    // format.
    box->addItem(text, QVariant::fromValue(static_cast<void*>(format)));
}

TwPlugOFormat* XoFormatAt(const QComboBox* box, int i)
{
    // An empty box has current index -1, which gives null here, so callers may pass currentIndex()
    // unchecked.
    if (!box || i < 0 || i >= box->count()) return nullptr;
    return static_cast<TwPlugOFormat*>(box->itemData(i).value<void*>());
}

void XoFillFormatBoxes(QComboBox* const boxes[XO_FORMAT_TYPES])
{
    // A format with several savers gets an entry in each matching box: one with VASaver and
    // AudioSaver appears in boxes 0 and 2.
    for (TwPlugOFormat* f = TwPlugOFormat::llist; f; f = f->next)
        for (int t = 0; t < XO_FORMAT_TYPES; ++t)
            if (XoFormatHasType(f, t)) FmtListItem(f).appendTo(boxes[t]);
}

int XoFirstSuitableType(QComboBox* const boxes[XO_FORMAT_TYPES])
{
    for (int t = 0; t < XO_FORMAT_TYPES; ++t)
        if (boxes[t]->count() > 0) return t;
    return -1;
}

int XoSelectPresetFormat(QWidget* parent, const TwOutputPreset* p, QComboBox* typeBox,
                         QComboBox* const boxes[XO_FORMAT_TYPES], TwPlugOFormat** format, bool* absent)
{
    *format = nullptr;
    if (absent) *absent = false;
    // The fallback moves only the type box. *format stays null, which tells the caller that
    // nothing was matched.
    auto firstSuitable = [&] {
        const int t = XoFirstSuitableType(boxes);
        if (t >= 0) typeBox->setCurrentIndex(t);
        return t;
    };
    if (!p->Format[0] || p->Flags == 0) return firstSuitable();
    TwPlugOFormat* f = TwPlugOFormat::findBySignature(p->Format);
    if (!f) {
        XoPrompt q;
        q.kind = XO_PROMPT_INFO;
        q.parent = parent;
        q.caption = tr("Plug-in is absent");
        q.text = tr("Plug-in code which supports this format was not loaded:\n\n'") +
                 QString::fromLocal8Bit(p->Format) + tr("'\n\nFirst suitable format will be selected.");
        XoAsk(q);
        if (absent) *absent = true;
        return firstSuitable();
    }
    // Only the two low bits choose the type; other flags are disregarded.
    const unsigned both = p->Flags & 3;
    // Flags 3 keeps type 0 and flags 2 gives type 2. Flags 1 prefers VideoSaver, then
    // VideoSaveFrame: a format with only the latter comes out as type 3, a file sequence.
    int type = 0;
    if (both == 2)
        type = 2;
    else if (both == 1)
        type = f->VideoSaver ? 1 : f->VideoSaveFrame ? 3 : 0;
    // Entries are compared by pointer, so the match holds after the boxes were sorted. If this box
    // does not list the format, its current entry stays, yet *format is still set.
    for (int i = 0; i < boxes[type]->count(); ++i)
        if (XoFormatAt(boxes[type], i) == f) {
            boxes[type]->setCurrentIndex(i);
            break;
        }
    typeBox->setCurrentIndex(type);
    *format = f;
    return type;
}

void XoSummaryHeight(QTextEdit* summary)
{
    const QFontMetrics fm(summary->font());
    int lines = 0;
    // A block that has not been laid out yet reports no lines and is counted as one. With 5 lines
    // of 16 pixels the height becomes 88.
    for (QTextBlock b = summary->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    summary->setMinimumHeight(fm.lineSpacing() * lines + 8);
}

bool XoOutputPresetIsValid(const TwOutputPreset* p)
{
    return p && p->Format[0] && TwPlugOFormat::findBySignature(p->Format) != nullptr;
}

// Tries the dialogs in a fixed order: the format's own one decides alone if it exists, then the
// form's, and the plain one serves the rest.
bool TwEditFormatParams(QWidget* parent, TwOutputPreset* p)
{
    TwPlugOFormat* f = p ? TwPlugOFormat::findBySignature(p->Format) : nullptr;
    if (!f) return false;
    // Done before fillCall, which takes over the FormatParams pointer as it stands at that moment.
    if (!p->FormatParams) p->setFormat(f);
    VaVavureCall call;
    fillCall(call, p, f);
    const QString caption = f->shortName() + tr(" format settings");

    if (f->ShowUserDialog) {
        // Zero means cancelled. The dialog worked on the host record, so skipping fromHost drops
        // its picture and sound values.
        const int r = reinterpret_cast<int (*)(t_XoHostInfo*)>(f->ShowUserDialog)(call.hi());
        if (!r) return false;
        fromHost(call.hi(), p);
        return true;
    }
    if (f->df && f->df->fieldsNumber() > 0) {
        // The dialog edits the preset's block in place, so a copy is kept for cancelling. Each way
        // out of the loop frees one of the two blocks: the edited one on cancel, the copy on
        // acceptance.
        void* kept = f->df->dataCopy(p->FormatParams);
        // A rejected round starts again on the same block, so the user finds the values just
        // entered and can correct them.
        for (;;) {
            // Taken again each round, so the call follows the preset's present block even if the
            // check replaced it.
            call.kcb()->dataBlock = p->FormatParams;
            auto* d = new TwParamDlg_DB(parent, caption, f->df, p->FormatParams, &call,
                                        reinterpret_cast<int (*)(t_XoHostInfo*)>(f->OnDialogOpen),
                                        reinterpret_cast<int (*)(t_XoHostInfo*, int, int)>(f->OnDialogItemEdit));
            int r = 0;
            if (d->refused) {
                d->deleteLater(); // a dialog that could not be made answers as cancelled
            } else {
                r = XoRunFormatDialogOnce(d);
            }
            // Goes back to the state before the first round, however many rejected rounds came
            // between.
            if (!r) {
                f->df->dataDelete(p->FormatParams);
                p->FormatParams = kept;
                return false;
            }
            QString problem;
            // Every negative answer rejects the settings (-1 and -2 alike).
            if (p->checkoutFormatSettings(false, &problem) >= 0) {
                f->df->dataDelete(kept);
                return true;
            }
            XoPrompt q;
            q.kind = XO_PROMPT_CRITICAL;
            q.parent = parent;
            q.caption = QStringLiteral("Velmira");
            q.text = problem.isEmpty() ? tr("Invalid settings.") : tr("Invalid settings.\n\n") + problem;
            q.buttons = {tr("&Continue")};
            XoAsk(q);
        }
    }
    return plainDialog(parent, caption, p, f);
}
