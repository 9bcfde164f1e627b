/*
 * Runs the export settings window on a private copy of a preset, work, which the controls edit and
 * finalRender receives. create constructs and builds the window, and gives null when no format
 * type can be offered. A change of format goes through removeCurrentFormat and then
 * setCurrentFormat, so that a data block is freed by the form of the format it belongs to, and the
 * summary is rendered again from work. The five options are globals: read from the configuration
 * first, shown in check boxes, and taken back before a render or on closing. Only accept writes
 * the configuration and the caller's preset.
 */
#include "xorenderdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolTip>
#include <QMouseEvent>
#include <QAbstractItemView>
#include <cstring>

#include "dform.h"
#include "exportxpm.h"
#include "kernelcall.h"
#include "oformat.h"
#include "twproject.h"
#include "xoconfig.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xorip.h"

// Nonzero makes render pass the segment bounds to finalRender; zero passes null for both.
int whatToRender = 0;
int autoImport = 1;

namespace {

// Shows the tool tip of a disabled entry of a list at once when the entry is clicked: a click
// on a greyed choice otherwise does nothing, and the user learns nothing.
class XoDisabledEntryTip : public QObject {
public:
    // The view becomes the parent, so the filter is freed together with it.
    explicit XoDisabledEntryTip(QAbstractItemView* view) : QObject(view), view_(view) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Press and release are both caught: letting either through would hand half of a click to
        // the list.
        if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        const QModelIndex index = view_->indexAt(at);
        // Clicks on enabled entries and on empty space go on to the list as usual.
        if (!index.isValid() || (index.flags() & Qt::ItemIsEnabled)) return false;
        const QString tip = index.data(Qt::ToolTipRole).toString();
        // o is the viewport the filter was installed on, and the event's position is relative to
        // it, so it must do the mapping to the screen.
        if (!tip.isEmpty()) QToolTip::showText(static_cast<QWidget*>(o)->mapToGlobal(at), tip, view_);
        // The click ends here, even for an entry without a tip.
        return true;
    }

private:
    QAbstractItemView* view_;
};

} // namespace

namespace {

const char* const kSection = "ExportSettings";

// Ties an option's global to its key in the configuration, so that reading and saving are plain
// loops.
struct Option {
    int* value;
    const char* key;
};
// The order is shared with the box array in takeOptions and the checks table in build, which pair
// up by index. A new option must take the same place in all three.
const Option kOptions[5] = {{&whatToRender, "YellowSegment"},
                            {&autoImport, "AutoImport"},
                            {&audioMixdown, "AudioMixdown"},
                            {&audioSeparateWav, "AudioSeparateWav"},
                            {&dontUseSmartRendering, "DontUseSmartRendering"}};

// A name fits the 384-byte field with its terminating zero.
bool fits(const QByteArray& name) { return name.size() < XO_PATH_SIZE; }

// The limit counts bytes in the local encoding, not characters: 383 bytes pass and 384 are
// refused, so a name with multi-byte letters gets there sooner.
void tooLong(QWidget* parent, const QByteArray& name)
{
    XoCritical(parent, QStringLiteral("Velmira"),
               XoRenderDlg::tr("The output file name is too long (%1 bytes; at most %2):\n%3")
                   .arg(name.size())
                   .arg(XO_PATH_SIZE - 1)
                   .arg(QString::fromLocal8Bit(name)));
}

} // namespace

QString XoRenderDlg::noFormatText()
{
    return tr("No output format that can write files is loaded.\nThe timeline cannot be exported.");
}

// Building can fail, which a constructor could not report by a null result, so it is a separate
// step. The caller owns the dialog returned.
XoRenderDlg* XoRenderDlg::create(QWidget* parent, const QString& caption, TwOutputPreset* preset, VmTimeline* timeline,
                                 XoDiskFramePool* pool, double from, double to)
{
    auto* d = new XoRenderDlg(parent, caption, preset, timeline, pool, from, to);
    if (d->build()) return d;
    delete d;
    return nullptr;
}

XoRenderDlg::XoRenderDlg(QWidget* parent, const QString& caption, TwOutputPreset* preset, VmTimeline* tl,
                         XoDiskFramePool* pool, double from, double to)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      timeline(tl),
      callerPreset(preset),
      framePool(pool),
      segFrom(from),
      segTo(to)
{
    setObjectName(QStringLiteral("RenderDlg"));
    setModal(true);
    // Must come before build, which sets the check boxes from these globals.
    readOptions();
    setWindowTitle(caption);
    setWindowIcon(QPixmap(XpmRender20));
    // From here on the user edits the copy; the caller's preset is written only in accept.
    if (preset) preset->CopyTo(&work);
}

void XoRenderDlg::readOptions()
{
    for (const Option& o : kOptions) {
        int v = 0;
        // A key that cannot be read leaves the global alone, so its default or the value from
        // earlier in this run stays in force.
        if (InifGet(MAINcfg, kSection, o.key, INIF_INT, &v, 4)) *o.value = v;
    }
}

void XoRenderDlg::takeOptions()
{
    // Same order as kOptions.
    QCheckBox* boxes[5] = {checkYellow, checkAutoImport, checkAudioMixedDown, checkAudioSeparateWav,
                           checkDontUseSmartRendering};
    // Stored strictly as 0 or 1, because build ticks a box only for exactly 1.
    for (int i = 0; i < 5; ++i) *kOptions[i].value = boxes[i]->isChecked() ? 1 : 0;
}

// Makes the widgets, then fills the format boxes, then loads the preset, and connects signals
// after that. False means that no type has a format.
bool XoRenderDlg::build()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);

    labelFilename = new QLabel(tr("Export to"), this);
    labelFilename->setObjectName(QStringLiteral("labelFilename"));
    labelFilename->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelFilename->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    grid->addWidget(labelFilename, 0, 0);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    editFilename = new QLineEdit(this);
    editFilename->setObjectName(QStringLiteral("editFilename"));
    labelFileExt = new QLabel(this);
    labelFileExt->setObjectName(QStringLiteral("labelFileExt"));
    labelFileExt->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    labelFileExt->setMinimumWidth(48);
    labelFileExt->setFixedHeight(editFilename->sizeHint().height());
    buttonBrowse = new QPushButton(tr("&Browse..."), this);
    buttonBrowse->setObjectName(QStringLiteral("buttonBrowse"));
    buttonBrowse->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    fileRow->addWidget(editFilename);
    fileRow->addWidget(labelFileExt);
    fileRow->addWidget(buttonBrowse);
    grid->addLayout(fileRow, 0, 1, 1, 3);

    labelFormat = new QLabel(tr("Format"), this);
    labelFormat->setObjectName(QStringLiteral("labelFormat"));
    labelFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelFormat->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    grid->addWidget(labelFormat, 1, 0);
    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(8);
    comboFType = new QComboBox(this);
    comboFType->setObjectName(QStringLiteral("comboFType"));
    comboFType->addItems({tr("Video + Audio"), tr("Video"), tr("Audio"), tr("Files sequence")});
    formatRow->addWidget(comboFType);
    // A reference to the pointer, so the assignment fills the member array. The four boxes share
    // one place in the row, and fmtypeselected shows one of them at a time.
    for (QComboBox*& box : comboFormat) {
        box = new QComboBox(this);
        box->setObjectName(QStringLiteral("comboFormat"));
        box->setMaxVisibleItems(32);
        box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        box->hide();
        formatRow->addWidget(box);
    }
    buttonOptions = new QPushButton(QStringLiteral("  ") + tr("Format &Settings...") + QStringLiteral("  "), this);
    buttonOptions->setObjectName(QStringLiteral("buttonOptions"));
    buttonOptions->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    formatRow->addWidget(buttonOptions);
    grid->addLayout(formatRow, 1, 1, 1, 3);

    summary = new QTextEdit(this);
    summary->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    summary->setReadOnly(true);
    // Without wrapping, the number of lines does not depend on the width, which keeps the height
    // set by XoSummaryHeight right when the window is resized.
    summary->setLineWrapMode(QTextEdit::NoWrap);
    summary->setUndoRedoEnabled(false);
    summary->setFocusPolicy(Qt::NoFocus);
    QPalette pal = summary->palette();
    pal.setColor(QPalette::Base, QColor(180, 180, 190));
    summary->setPalette(pal);
    summary->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    grid->addWidget(summary, 2, 0, 1, 4);

    auto* obox = new QGroupBox(tr("Options"), this);
    obox->setObjectName(QStringLiteral("obox"));
    auto* og = new QGridLayout(obox);
    // box is the address of a member pointer, through which the loop below stores the new check
    // box. The texts are only marked for translation in the table; tr looks them up in the loop.
    struct Check {
        QCheckBox** box;
        const char* name;
        const char* text;
        const char* tip;
    };
    const Check checks[5] = {
        {&checkYellow, "checkYellow", QT_TR_NOOP("Export &yellow I/O segment only"),
         QT_TR_NOOP("Only timeline yellow selection segment will be exported if this option is on")},
        {&checkAutoImport, "checkAutoImport", QT_TR_NOOP("I&mport exported clip in Browser"),
         QT_TR_NOOP("Defines if output file will be automatically imported in Browser window after export")},
        {&checkAudioMixedDown, "checkAudioMixedDown", QT_TR_NOOP("All audio channels are mixed (the same)"),
         QT_TR_NOOP("Defines if audio will be mixed down to one channel and then multiplied (makes all channels the "
                    "same)")},
        {&checkAudioSeparateWav, "checkAudioSeparateWav", QT_TR_NOOP("Separate .wav file for audio"),
         QT_TR_NOOP("Defines if additional separate uncompressed audio .wav file will be created")},
        {&checkDontUseSmartRendering, "checkDontUseSmartRendering", QT_TR_NOOP("Do not use Smart Rendering"),
         QT_TR_NOOP("Defines if Smart Rendering will be disabled")}};
    for (int i = 0; i < 5; ++i) {
        auto* c = new QCheckBox(tr(checks[i].text), obox);
        c->setObjectName(QString::fromLatin1(checks[i].name));
        c->setToolTip(tr(checks[i].tip));
        c->setChecked(*kOptions[i].value == 1);
        *checks[i].box = c;
        // Fills downwards in columns of three: options 0 to 2 go in the first column, and option 4
        // lands in row 1, column 1.
        og->addWidget(c, i % 3, i / 3);
    }
    grid->addWidget(obox, 3, 0, 1, 4);

    auto* presetRow = new QHBoxLayout;
    buttonSelectPreset =
        new QPushButton(QStringLiteral("   ") + tr("Ready-to-use Export Settings") + QStringLiteral("   "), this);
    buttonSelectPreset->setObjectName(QStringLiteral("buttonSelectPreset"));
    buttonSelectPreset->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    presetsMenu = new QMenu(buttonSelectPreset);
    buttonSelectPreset->setMenu(presetsMenu);
    buttonSavePreset = new QPushButton(QStringLiteral("  ") + tr("&Manage...") + QStringLiteral("  "), this);
    buttonSavePreset->setObjectName(QStringLiteral("buttonSavePreset"));
    buttonSavePreset->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    presetRow->addWidget(buttonSelectPreset);
    presetRow->addWidget(buttonSavePreset);
    grid->addLayout(presetRow, 4, 1, 1, 2);
    // Needs both the menu and its button, so it cannot be called any earlier.
    fillupPresetsMenu();

    auto* fake = new QLabel(QString(), this);
    fake->setObjectName(QStringLiteral("fake"));
    grid->addWidget(fake, 5, 0, 1, 4);

    auto* buttons = new QFrame(this);
    buttons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    buttonCancel = new QPushButton(tr("&Cancel"), buttons);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonOK = new QPushButton(tr("C&lose"), buttons);
    buttonOK->setObjectName(QStringLiteral("buttonOK"));
    buttonRender = new QPushButton(tr("&Export"), buttons);
    buttonRender->setObjectName(QStringLiteral("buttonRender"));
    buttonRender->setDefault(true);
    bl->addWidget(buttonOK);
    bl->addStretch();
    bl->addWidget(buttonRender);
    bl->addSpacing(8);
    bl->addWidget(buttonCancel);
    grid->addWidget(buttons, 6, 0, 1, 4);

    // The boxes, sorted; a type without formats cannot be chosen, and its entry says why (on
    // hover, and at once when it is clicked).
    XoFillFormatBoxes(comboFormat);
    int first = -1;
    QStringList missing;
    for (int t = 0; t < XO_FORMAT_TYPES; ++t) {
        // Sorted before an entry is made current, so index 0 is the first by name. Each format
        // pointer moves with its row.
        comboFormat[t]->model()->sort(0);
        if (comboFormat[t]->count() == 0) {
            // The entry is greyed out rather than removed, because row numbers in this box are the
            // type numbers used everywhere else.
            if (auto* item = qobject_cast<QStandardItemModel*>(comboFType->model())) {
                item->item(t)->setEnabled(false);
                item->item(t)->setToolTip(XoFormatTypeMissing(t));
            }
            missing << comboFType->itemText(t) + QStringLiteral(": ") + XoFormatTypeMissing(t);
            continue;
        }
        comboFormat[t]->setCurrentIndex(0);
        if (first < 0) first = t;
    }
    // No type has a format: create then deletes the unfinished dialog.
    if (first < 0) return false;
    if (!missing.isEmpty()) {
        comboFType->setToolTip(missing.join(u'\n'));
        // A list receives its mouse events on the viewport, so a filter on the view itself would
        // not see the clicks.
        comboFType->view()->viewport()->installEventFilter(new XoDisabledEntryTip(comboFType->view()));
    }
    comboFType->setCurrentIndex(first);
    // Gives work a usable format to start from. The next call copies the caller's preset over it
    // or, without one, settles on the first suitable type again.
    fmtypeselected(first);
    set_settings(callerPreset ? callerPreset : &work);

    connect(buttonOK, &QPushButton::clicked, this, &XoRenderDlg::accept);
    connect(buttonRender, &QPushButton::clicked, this, &XoRenderDlg::render);
    connect(buttonCancel, &QPushButton::clicked, this, &XoRenderDlg::reject);
    connect(buttonSavePreset, &QPushButton::clicked, this, &XoRenderDlg::savepreset);
    connect(buttonBrowse, &QPushButton::clicked, this, &XoRenderDlg::chooseDir);
    connect(buttonOptions, &QPushButton::clicked, this, &XoRenderDlg::fmtparams);
    // activated is sent for the user's choices only, so set_settings can move these boxes without
    // setting off the slots.
    connect(comboFType, &QComboBox::activated, this, &XoRenderDlg::fmtypeselected);
    // The signal carries a row but not the box it came from, hence one slot per box to supply the
    // type.
    connect(comboFormat[0], &QComboBox::activated, this, &XoRenderDlg::fmt_va_selected);
    connect(comboFormat[1], &QComboBox::activated, this, &XoRenderDlg::fmt_v_selected);
    connect(comboFormat[2], &QComboBox::activated, this, &XoRenderDlg::fmt_a_selected);
    connect(comboFormat[3], &QComboBox::activated, this, &XoRenderDlg::fmt_sq_selected);

    // The output file name: the preset's, else the stored one that fits, else the user folder
    // and the timeline's name (refused with a message when too long).
    if (!work.FileName[0]) {
        char stored[XO_PATH_SIZE] = {};
        int type = 0;
        // Type and size are asked for first, so a value of another kind or one too long for the
        // buffer is not read at all.
        const int size = InifSize(MAINcfg, kSection, "OutputFile", &type);
        // The size counts the terminating zero: 383 characters fill the field.
        const bool take = type == INIF_TEXT && size >= 0 && size <= XO_PATH_SIZE &&
                          InifGet(MAINcfg, kSection, "OutputFile", INIF_TEXT, stored, XO_PATH_SIZE);
        if (take) {
            std::memcpy(work.FileName, stored, sizeof work.FileName);
        } else {
            char user[XO_PATH_SIZE] = {};
            pathUserPath(user);
            pathAddSlash(user);
            const QByteArray name = QByteArray(user) + (timeline ? timeline->name.toLocal8Bit() : QByteArray());
            // fits leaves room for the zero: a name of 383 bytes copies 384 and fills the field
            // exactly. A longer one leaves FileName empty.
            if (fits(name))
                std::memcpy(work.FileName, name.constData(), size_t(name.size()) + 1);
            else
                tooLong(this, name);
        }
    }
    editFilename->setText(QString::fromLatin1(work.FileName));
    editFilename->setFocus();
    return true;
}

// Shows work as it stands now, so it has to be called after a change to work, not before.
void XoRenderDlg::refreshSummary(bool fit)
{
    QString text = QStringLiteral("<br>");
    if (formatAbsent)
        text += tr("<b>Format absent:</b> %1<br>").arg(QString::fromLocal8Bit(work.Format).toHtmlEscaped());
    summary->setHtml(text + work.text() + QStringLiteral("<br>"));
    // Counts the lines of the text just set, so it must follow setHtml.
    XoSummaryHeight(summary);
    // Resizes the whole window to the new summary height; set_settings leaves this out for its
    // first refresh.
    if (fit) adjustSize();
}

// Loads a preset into work and moves the boxes to its format. A null preset changes nothing.
void XoRenderDlg::set_settings(TwOutputPreset* op)
{
    if (!op) return;
    // Must come before the copy: it frees work's block by the form of currentFormat, and after the
    // copy the two would no longer belong together. When op is work itself, this also clears its
    // format, so the first suitable one is chosen below.
    removeCurrentFormat();
    if (op != &work) op->CopyTo(&work);
    TwPlugOFormat* f = nullptr;
    bool absent = false;
    const int type = XoSelectPresetFormat(this, &work, comboFType, comboFormat, &f, &absent);
    formatAbsent = absent;
    // Done before the early returns, so that the summary is up to date on those paths too.
    refreshSummary(false);
    if (type < 0) return;
    if (absent) {
        // The preset stays as it is, shown as absent, until the user picks a format.
        for (QComboBox* box : comboFormat) box->hide();
        comboFormat[type]->show();
        // Nothing can write this format. The button comes back in setCurrentFormat once the user
        // picks another.
        buttonRender->setEnabled(false);
        return;
    }
    // With false the settings copied from the preset are kept; true would set the format afresh
    // and lose them.
    if (f) setCurrentFormat(f, false);
    // Shows the type's box and sets the flags. If its current entry is the format just set,
    // changeCurrentFormat returns at once; if no format was matched, the current entry is taken
    // with new settings.
    fmtypeselected(type);
}

// Takes only the file name from the window, since the other settings are already in work. 0 means
// the name was too long and op is unchanged.
int XoRenderDlg::get_settings(TwOutputPreset* op)
{
    const QByteArray name = editFilename->text().toLocal8Bit();
    if (!fits(name)) {
        tooLong(this, name);
        return 0;
    }
    // Clearing the whole field supplies the terminating zero, which the copy below does not bring
    // along.
    std::memset(op->FileName, 0, sizeof op->FileName);
    std::memcpy(op->FileName, name.constData(), size_t(name.size()));
    return 1;
}

// Makes a format current and allows exporting. createdata tells whether work gets the format set
// anew or already holds its settings; null only disables the export button.
void XoRenderDlg::setCurrentFormat(TwPlugOFormat* of, bool createdata)
{
    if (!of) {
        buttonRender->setEnabled(false);
        return;
    }
    if (createdata) work.setFormat(of);
    formatAbsent = false;
    // Runs after setFormat because it finds the format by work's signature, and before the summary
    // because the format may correct values. Its answer is not used here.
    checkoutParamSettings(false);
    labelFileExt->setText(QString::asprintf(".%s", of->FileExt));
    currentFormat = of;
    refreshSummary(true);
    buttonRender->setEnabled(true);
}

void XoRenderDlg::changeCurrentFormat(TwPlugOFormat* of)
{
    // Choosing the same format again keeps its settings, for instance when switching to another
    // type that the same format serves.
    if (of == currentFormat && !formatAbsent) return;
    removeCurrentFormat();
    formatAbsent = false;
    setCurrentFormat(of, true);
}

void XoRenderDlg::removeCurrentFormat()
{
    if (!currentFormat) return;
    // The block's layout is known only to the form of the format it belongs to, so it has to be
    // freed while currentFormat still names that format.
    if (work.FormatParams && currentFormat->df) currentFormat->df->dataDelete(work.FormatParams);
    // Cleared so that the freed block cannot be used or freed again; the empty signature marks
    // work as having no format.
    work.FormatParams = nullptr;
    work.Format[0] = 0;
    currentFormat = nullptr;
}

void XoRenderDlg::fmtypeselected(int i)
{
    if (i < 0 || i >= XO_FORMAT_TYPES) return;
    for (QComboBox* box : comboFormat) box->hide();
    // Set before the format changes, because the format's check is given a copy of work and should
    // find the new flags in it.
    work.Flags = XoFormatTypeFlags(i);
    comboFormat[i]->show();
    // An empty box gives null, and the current format then stays.
    if (TwPlugOFormat* f = XoFormatAt(comboFormat[i], comboFormat[i]->currentIndex())) changeCurrentFormat(f);
}

void XoRenderDlg::formatBoxSelected(int type, int i)
{
    if (TwPlugOFormat* f = XoFormatAt(comboFormat[type], i)) changeCurrentFormat(f);
}

void XoRenderDlg::fmt_va_selected(int i) { formatBoxSelected(0, i); }
void XoRenderDlg::fmt_v_selected(int i) { formatBoxSelected(1, i); }
void XoRenderDlg::fmt_a_selected(int i) { formatBoxSelected(2, i); }
void XoRenderDlg::fmt_sq_selected(int i) { formatBoxSelected(3, i); }

void XoRenderDlg::fmtparams()
{
    // With the format absent there is nothing that could show or check its settings.
    if (formatAbsent) return;
    // The dialogs edit work directly; after a cancel the summary needs no refresh.
    if (TwEditFormatParams(this, &work)) refreshSummary(true);
}

// Lets the format check work's settings and, unless checkOnly, correct them. Gives 0 when the
// format is not registered or has no check; otherwise the format's own answer, where a negative
// one is a refusal whose reason goes to errtxt if the call reports an error.
int XoRenderDlg::checkoutParamSettings(bool checkOnly, QString* errtxt)
{
    TwPlugOFormat* f = TwPlugOFormat::findBySignature(work.Format);
    if (!f || !f->CheckoutSettings) return 0;
    // The callback gets a copy, so a refusal or a mere check leaves work as it was, whatever the
    // callback did to the values or the data block.
    TwOutputPreset* copy = work.Copy();
    VaVavureCall call;
    if (XoRIP::CT_OUTPRESET >= 0) call.kcb()->pointers[XoRIP::CT_OUTPRESET] = copy;
    call.kcb()->dataBlock = copy->FormatParams;
    call.kcb()->form = f->df;
    call.kcb()->outputFormat = f;
    call.kcb()->module = f->module;
    t_XoHostInfo* hi = call.hi();
    hi->timebase = copy->Timebase;
    hi->width = copy->Width;
    hi->height = copy->Height;
    hi->imageAspect = copy->ImAspect;
    hi->pixelAspect = copy->Aspect;
    hi->fields = static_cast<int32_t>(copy->Fields);
    hi->audioRate = copy->Rate;
    hi->audioChannels = copy->Channels;
    hi->audioBits = copy->Bits;
    const int r = reinterpret_cast<int (*)(t_XoHostInfo*)>(f->CheckoutSettings)(hi);
    if (Log) Log->update(1, "of->checkoutSettings() returned %d", r);
    // A positive answer means corrected values. If the preset has Rate 44100 and the format puts
    // 48000 in audioRate and answers 1, the copy takes 48000 and CopyTo carries it into work. Zero
    // changes nothing.
    if (r > 0 && !checkOnly) {
        copy->Timebase = hi->timebase;
        copy->Width = hi->width;
        copy->Height = hi->height;
        copy->ImAspect = hi->imageAspect;
        copy->Aspect = hi->pixelAspect;
        copy->Fields = static_cast<uint32_t>(hi->fields);
        copy->Rate = hi->audioRate;
        copy->Channels = hi->audioChannels;
        copy->Bits = hi->audioBits;
        copy->CopyTo(&work);
        refreshSummary(true);
    } else if (r < 0 && errtxt && call.isError()) {
        *errtxt = call.getError();
    }
    // The call still points at this copy and its data block, so it must not be used for another
    // callback after this.
    delete copy;
    return r;
}

void XoRenderDlg::fillupPresetsMenu()
{
    presetsMenu->clear();
    int id = 0;
    for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next, ++id) {
        QAction* a = presetsMenu->addAction(p->Name);
        // id is captured by value as the preset's position, not as a pointer, so an entry never
        // holds on to a deleted preset. Positions go stale when the list changes, and the menu
        // must then be filled again.
        connect(a, &QAction::triggered, this, [this, id] { presetSelected(id); });
    }
    // An empty menu cannot be opened.
    buttonSelectPreset->setEnabled(TwOutputPreset::list != nullptr);
}

void XoRenderDlg::presetSelected(int i)
{
    TwOutputPreset* p = TwOutputPreset::list;
    // A position past the end stops at null, and nothing is loaded.
    for (int k = 0; p && k < i; ++k) p = p->next;
    if (p && i >= 0) set_settings(p);
}

void XoRenderDlg::savepreset()
{
    TwOutputPreset* edited = &work;
    // The preset editor in preset-list mode (the shell fills the hook); its answer is not used.
    if (XoExportHost.managePresets) XoExportHost.managePresets(this, QStringLiteral("Export Settings"), &edited);
    // Refilled whatever the editor answered, since presets may have been added, removed or moved,
    // and the entries count positions.
    fillupPresetsMenu();
}

// Offers the current format's extension as the first filter, then all files. Cancelling keeps the
// name in the field.
void XoRenderDlg::chooseDir()
{
    QString filter;
    if (TwPlugOFormat* f = work.Format[0] ? TwPlugOFormat::findBySignature(work.Format) : nullptr)
        filter = f->shortName() + QString::asprintf("   (*.%s);;", f->FileExt);
    filter += QStringLiteral("All files   (*.*)");
    XoFileAsk a;
    a.parent = this;
    a.caption = tr("Select output file");
    a.start = editFilename->text();
    a.filter = filter;
    a.save = true;
    QString name = XoChooseFile(a);
    if (name.isEmpty()) return;
    name.replace(u'\\', u'/');
    // Checked here as well as in get_settings, so that a name too long never replaces the usable
    // one in the field.
    if (!fits(name.toLocal8Bit())) {
        tooLong(this, name.toLocal8Bit());
        return;
    }
    editFilename->setText(name);
}

// Exports with the present settings and leaves the window open, so several exports can follow one
// another. Nothing is written to the configuration.
void XoRenderDlg::render()
{
    if (!get_settings(&work)) return;
    // Must precede finalRender: the option globals, not the check boxes, decide the range here.
    takeOptions();
    char written[XO_PATH_SIZE] = {};
    // Local copies, so the members keep the segment for the next export whatever happens to these.
    double from = segFrom, to = segTo;
    const int ok = finalRender(this, timeline, nullptr, &work, framePool, written, whatToRender ? &from : nullptr,
                               whatToRender ? &to : nullptr);
    // Needs a successful export, since written is the name that finalRender reports, and a hook
    // that may not be set.
    if (ok && checkAutoImport->isChecked() && XoExportHost.importExported) {
        XoExportHost.importExported(QStringLiteral("Exported"), QString::fromLocal8Bit(written));
        imported_ = true;
    }
}

// Stores everything and closes with 1. Both checks come before the first write, so a refusal keeps
// the window open with configuration and caller's preset unchanged.
void XoRenderDlg::accept()
{
    if (!get_settings(&work)) return;
    if (!XoOutputPresetIsValid(&work)) {
        XoCritical(this, tr("Error"), tr("Invalid output format.\nPlease specify a valid format."));
        return;
    }
    takeOptions();
    // Saves the globals, so takeOptions has to run first.
    for (const Option& o : kOptions) InifSet(MAINcfg, kSection, o.key, INIF_INT, o.value, 4);
    // The length includes the terminating zero, as the size check in build expects when it reads
    // the name back.
    InifSet(MAINcfg, kSection, "OutputFile", INIF_TEXT, work.FileName, int(std::strlen(work.FileName)) + 1);
    if (callerPreset) work.CopyTo(callerPreset);
    QDialog::done(1);
}

// Drops work unsaved. Options taken by an earlier render stay in the globals for this run but do
// not reach the configuration.
void XoRenderDlg::reject() { QDialog::done(0); }

// F1 opens the help. Other keys are ignored and not handed to QDialog, whose handler would press
// the default button on Enter and reject on Escape.
void XoRenderDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        if (XoExportHost.help) XoExportHost.help(this, "export_settings_window");
        e->accept();
        return;
    }
    e->ignore();
}
