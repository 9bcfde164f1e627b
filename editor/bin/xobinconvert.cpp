// Conversion of the selected media clips of a bin pane (see xobinconvert.h).
#include "xobinconvert.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "asciicase.h"
#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "oformat.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "twoutputpreset.h"
#include "umpproject.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xoclipboard.h"
#include "xopaths.h"
#include "xoprompter.h"
#if VM_BIN_EXPORT
#include "xorip.h"
#endif

// Runs one conversion from menu check to imported file. convertSelected looks up the two effects,
// shows a dialog whose answers stay in the pane's conv fields, and then copies the selected clips
// under the tree's icon lock. The run works from those copies: for each clip it builds an
// ItemGraph, composes the file and clip names from the templates, exports, and adds the produced
// file to a bin window. Icon building is stopped before the copying and started again after the
// loop. The free functions hold the text rules for speeds, templates and names and touch no pane
// state.
XoConvertHooks XoConvertHost;

namespace {

// Both effects are looked up by these signatures at the start of convertSelected, and if either is
// not found the command returns false before any dialog. Slow motion is therefore required even
// for a run at speed 1.
const char kSourceSign[] = "Vm5 VideoAudioSource [kor]";
const char kSlowMotionSign[] = "SloMo [kor]";

// Fields addressed by their place in the two effects' declarations.
constexpr int kSourceResolution = 5;
// This one is an input that takes a node, set with paramInputSet; the two fields below it take
// plain numbers through setFloat and setInt.
constexpr int kSlowMotionInput = 0;
constexpr int kSlowMotionLength = 2;
constexpr int kSlowMotionMethod = 3;

// The limit is checked on the name with the output extension added, not on the composed template
// alone.
constexpr int kNameMax = 383; // bytes of a file name in its 384-byte buffer

using InitByMediaFn = int (*)(t_XoHostInfo*, t_TwMedia*);
using TrimFn = int (*)(t_XoHostInfo*, int, double*, double*, double*, double*);

// A selected media clip, copied while the leaf lock was held: the run reads only this.
struct Source {
    // The deleter is bound here, so a Source that is skipped, or left over when the run breaks
    // off, still frees its copy. It also makes Source move-only.
    std::unique_ptr<t_TwMedia, void (*)(t_TwMedia*)> media{nullptr, &TwMediaDelete};
    QString name;
    QString folder;
};

// One clip's render graph, kernel call and data blocks, released together.
struct ItemGraph {
    // The two effects are borrowed and must outlive the graph, because the destructor reaches
    // their forms to delete the blocks. The graph and both blocks belong to this object.
    TwEffect* source;
    TwEffect* slowMotion;
    UMP_Project* graph = new UMP_Project;
    VaVavureCall call;
    void* sourceBlock = nullptr;
    void* slowMotionBlock = nullptr;
    // Filled by build; convertSelected passes it to the export as the end of the range.
    double length = 0; // of the output, seconds

    ItemGraph(TwEffect* s, TwEffect* m) : source(s), slowMotion(m) {}
    ~ItemGraph()
    {
        // The graph goes before the data blocks its nodes were set up from. A block is stored in
        // its member as soon as it is made, so this also cleans up after a build that stopped
        // halfway.
        delete graph;
        if (sourceBlock) source->df->dataDelete(sourceBlock);
        if (slowMotionBlock) slowMotion->df->dataDelete(slowMotionBlock);
    }
    // A copy would delete the same graph and blocks a second time.
    ItemGraph(const ItemGraph&) = delete;
    ItemGraph& operator=(const ItemGraph&) = delete;

    // Goes through the host function table of the call, so build must first point the call's form
    // and dataBlock at the effect whose field is meant. Without a table or entry nothing is set
    // and no error is reported.
    void setInt(int field, int value)
    {
        t_XoHostInfo* hi = call.hi();
        if (hi->functions && hi->functions->myParamIntSet) hi->functions->myParamIntSet(hi, field, 0, value);
    }
    void setFloat(int field, double value)
    {
        t_XoHostInfo* hi = call.hi();
        if (hi->functions && hi->functions->myParamFloatSet) hi->functions->myParamFloatSet(hi, field, 0, 0.0, value);
    }

    // The media source, then slow motion unless the speed is 1; false when a data block or a
    // node's parameter table cannot be made.
    bool build(t_TwMedia* media, int resizeMode, double speed, int motionMode)
    {
        // Both forms are checked up front, even at speed 1, so the later steps and the destructor
        // can use them unchecked.
        if (!source->df || !slowMotion->df) return false;
        sourceBlock = source->df->dataCreate();
        if (!sourceBlock) return false;
        VaVavureComBlock* kcb = call.kcb();
        kcb->form = source->df;
        kcb->dataBlock = sourceBlock;
        // The order matters: the block is initialised from the media, then the chosen resize mode
        // is put over it, and only then does the node take its parameters from the block.
        if (source->InitByMedia) reinterpret_cast<InitByMediaFn>(source->InitByMedia)(call.hi(), media);
        setInt(kSourceResolution, resizeMode);
        auto* sourceNode = new UMP_Node(graph, source);
        if (!sourceNode->paramsSetBy(source->df, sourceBlock)) return false;
        double start = 0, in = 0, out = 0, end = 0;
        // Trim is optional. When it succeeds, the clip runs from in to out: with in 2 and out 12
        // the source is 10 seconds long.
        const int trimmed =
            source->Trim ? reinterpret_cast<TrimFn>(source->Trim)(call.hi(), 0, &start, &in, &out, &end) : 0;
        // Without a usable trim the clip counts as 4 seconds long, and whatever Trim may have left
        // in the two values is dropped.
        if (!trimmed) {
            in = 0;
            out = 4;
        }
        const double sourceLength = out - in;
        sourceNode->timeSegmentSet(0, sourceLength);
        // The output gets longer as the speed drops: 10 source seconds give 20 at speed 0.5 and 4
        // at speed 2.5. XoConvertSpeed keeps the divisor at 0.00001 or more.
        length = sourceLength * (1 / speed);
        UMP_Node* output = sourceNode;
        // The exact comparison works because XoConvertSpeed returns the literal 1.0 for rejected
        // input, and a typed 1 parses to the same value.
        if (speed != 1.0) {
            auto* node = new UMP_Node(graph, slowMotion);
            slowMotionBlock = slowMotion->df->dataCreate();
            if (!slowMotionBlock) return false;
            // The one call block is turned from the source to slow motion here. This has to come
            // after the source node took its parameters and before the setters below.
            kcb->form = slowMotion->df;
            kcb->dataBlock = slowMotionBlock;
            if (slowMotion->InitFunction) slowMotion->InitFunction(call.hi());
            // The effect is told the length of its input, while the node's time segment below gets
            // the length of the output.
            setFloat(kSlowMotionLength, sourceLength);
            setInt(kSlowMotionMethod, motionMode);
            if (!node->paramsSetBy(slowMotion->df, slowMotionBlock)) return false;
            node->timeSegmentSet(0, length);
            // The source becomes the input of the slow motion node, and that node takes its place
            // as the one to render.
            node->paramInputSet(kSlowMotionInput, sourceNode);
            output = node;
        }
        graph->renderVideoNodeSet(output);
        return true;
    }
};

// Looks at type and selection alone, so a leaf without a media record counts here too; the copying
// pass in convertSelected skips such leaves.
bool convertible(const XoCBLeaf* leaf) { return leaf->type == ItemMedia && (leaf->flags & CBF_Selected); }

QLabel* rowLabel(QDialog* dlg, const QString& text, const char* name)
{
    auto* l = new QLabel(text, dlg);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* plainLabel(QDialog* dlg, const QString& text, const char* name)
{
    auto* l = new QLabel(text, dlg);
    l->setObjectName(QLatin1String(name));
    return l;
}

QString padded(const QString& text, int blanks)
{
    // Used on button texts, where the blanks on both sides make the button wider.
    const QString b(blanks, QLatin1Char(' '));
    return b + text + b;
}

} // namespace

double XoConvertSpeed(const QString& typed)
{
    // from_chars reads a point as the decimal sign whatever the locale, and stops at the first
    // character that does not fit: "2x" gives 2 and "1,5" gives 1.
    const QByteArray text = typed.trimmed().toLatin1();
    const char* first = text.constData();
    const char* last = first + text.size();
    // from_chars does not accept a leading plus, so one is stepped over; "+2" reads as 2.
    if (first < last && *first == '+') ++first;
    double v = 0;
    // Empty or unreadable text becomes 0, which lies below the minimum and so ends up as 1 in the
    // range check. A NaN fails both comparisons and gives 1 as well.
    if (std::from_chars(first, last, v).ec != std::errc()) v = 0;
    return v >= kXoConvertSpeedMin && v <= kXoConvertSpeedMax ? v : 1.0;
}

// Six significant digits are shown, and the run parses this text again: 0.00001 appears as "1e-05"
// and reads back as the same speed, while 0.1234567 comes back as 0.123457.
QString XoConvertSpeedText(double speed) { return QString::asprintf("%g", speed); }

QString XoConvertClipTemplate(const QString& typed)
{
    // Called on the stored template before the dialog and on the typed one after it, so a blank
    // line falls back to the default in both places.
    return typed.trimmed().isEmpty() ? QStringLiteral("%clipname.converted.%newext") : typed;
}

QString XoConvertFileTemplate(const QString& typed)
{
    // With the default, /clips/beach.mov exported as avi becomes /clips/beach.mov.converted and is
    // written as /clips/beach.mov.converted.avi, a different name from the source.
    return typed.trimmed().isEmpty() ? QStringLiteral("%fpath/%fname.%fext.converted") : typed;
}

XoConvertNames XoConvertSourceNames(const QString& clipName, const char* fileName, const char* newExt)
{
    // The parts start empty, so one that the split leaves untouched becomes an empty string.
    char dir[XO_PATH_SIZE] = "", name[XO_PATH_SIZE] = "", ext[XO_PATH_SIZE] = "";
    pathExplodeFileName(fileName, dir, name, ext);
    return {clipName, QString::fromLocal8Bit(dir), QString::fromLocal8Bit(name), QString::fromLocal8Bit(ext),
            QString::fromLocal8Bit(newExt ? newExt : "")};
}

QString XoConvertCompose(const QString& tmpl, const XoConvertNames& n)
{
    QString s = tmpl;
    // Inserted text is searched again by the later steps: a clip named "a%fext" from a .mov file
    // turns into "amov". The reverse does not happen, so "%clipname" inside a directory name stays
    // as it is.
    s.replace(QLatin1String("%clipname"), n.clipName);
    s.replace(QLatin1String("%fpath"), n.fpath);
    s.replace(QLatin1String("%fname"), n.fname);
    s.replace(QLatin1String("%fext"), n.fext);
    s.replace(QLatin1String("%newext"), n.newext);
    return s;
}

QString XoConvertFolderPath(const XoCBItem* container)
{
    QString path;
    // Climbs from the container upwards and puts each name in front. It stops at the item without
    // a parent, whose own name is left out; a null container gives an empty path.
    for (const XoCBItem* i = container; i && i->parentItem(); i = i->parentItem())
        path.prepend(i->text(0) + QLatin1Char('/'));
    return path;
}

QByteArray XoConvertExportName(const QByteArray& name, const char* ext)
{
    const size_t e = ext ? std::strlen(ext) : 0;
    // Without an extension there is nothing to append, not even the dot.
    if (!e) return name;
    const size_t n = size_t(name.size());
    // The length test comes first so that the index of the dot cannot fall before the start of the
    // name. For "a.avi" and "avi" the dot is expected at index 1 and the comparison starts at 2.
    if (n >= e + 1 && name[qsizetype(n - e - 1)] == '.' && vmAsciiCaseCompare(name.constData() + n - e, ext) == 0)
        return name;
    QByteArray out = name;
    // A name that already ends in a dot gets no second one: "clip." becomes "clip.avi".
    if (!out.endsWith('.')) out += '.';
    return out + ext;
}

bool XoClipBoard::convertSelected(bool checkOnly)
{
    TwEffect* source = TwEffect::TwEffectFindSignAF(kSourceSign);
    TwEffect* slowMotion = TwEffect::TwEffectFindSignAF(kSlowMotionSign);
    if (!source || !slowMotion) return false;
    bool found = false;
    {
        // Held for this walk alone; the dialog below runs without the lock.
        QMutexLocker hold(&tree->iconMutex);
        for (XoCBLeaf* l = tree->leaves; l && !found; l = l->treeNext) found = convertible(l);
    }
    // In check mode this is the answer. After a full run the same value is returned, so true means
    // that a selected clip was there at the start, not that a file was written.
    if (checkOnly) return found;

    // ---- the dialog ----
    convClipNameTemplate = XoConvertClipTemplate(convClipNameTemplate);
    convFileTemplate = XoConvertFileTemplate(convFileTemplate);
    QDialog dlg(window ? static_cast<QWidget*>(window) : this);
    dlg.setObjectName(QStringLiteral("ConversionSettings"));
    dlg.setWindowTitle(tr("Conversion Settings"));
    dlg.setWindowIcon(QIcon(XoBinPics().img_mediaclip_v));
    auto* column = new QVBoxLayout(&dlg);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    column->addLayout(grid);
    // Puts one line into the grid; a null label leaves the left column empty. The control list
    // must hold at least one widget, since its first element is read to decide on the stretch.
    auto row = [&](int r, QWidget* label, std::initializer_list<QWidget*> controls) {
        if (label) grid->addWidget(label, r, 0);
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        // The template lines take the room the hint texts make; other controls keep their size.
        const bool grows = qobject_cast<QLineEdit*>(*controls.begin()) != nullptr;
        for (QWidget* w : controls) line->addWidget(w, qobject_cast<QLineEdit*>(w) ? 1 : 0);
        if (!grows) line->addStretch(1);
        grid->addLayout(line, r, 1);
    };
    auto* suffix = new QLineEdit(convClipNameTemplate, &dlg);
    suffix->setObjectName(QStringLiteral("Suffix"));
    suffix->setMinimumWidth(128);
    row(0, rowLabel(&dlg, tr("Clip Naming"), "L_Suffix"), {suffix});
    auto* fileSuffix = new QLineEdit(convFileTemplate, &dlg);
    fileSuffix->setObjectName(QStringLiteral("OFSuffix"));
    fileSuffix->setMinimumWidth(128);
    auto* extension = plainLabel(&dlg, QStringLiteral(" ."), "L_OFExt");
    QFont bold = extension->font();
    bold.setBold(true);
    extension->setFont(bold);
    row(1, rowLabel(&dlg, tr("Output File"), "L_OFSuffix"), {fileSuffix, extension});
    row(2, nullptr,
        {plainLabel(&dlg,
                    tr("<b>%clipname</b> - clip name, <b>%fpath</b> - original file path, <b>%fname</b> - original "
                       "filename, <b>%fext</b> - original file extension, <b>%newext</b> - new format file extension."),
                    "L_Explain")});
    auto* presets = new QComboBox(&dlg);
    presets->setObjectName(QStringLiteral("buttonSelectPreset"));
    auto* manage = new QPushButton(padded(tr("&Manage..."), 2), &dlg);
    manage->setObjectName(QStringLiteral("buttonManage"));
    row(3, rowLabel(&dlg, tr("Output Format"), "L_Format"), {presets, plainLabel(&dlg, QStringLiteral("  "), "L_XX"), manage});
    auto* summary = new QTextEdit(&dlg);
    summary->setObjectName(QStringLiteral("presetSummary"));
    summary->setReadOnly(true);
    summary->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    summary->setFocusPolicy(Qt::NoFocus);
    summary->setLineWrapMode(QTextEdit::NoWrap);
    summary->setMinimumWidth(400);
    {
        QPalette pal = summary->palette();
        pal.setColor(QPalette::Base, QColor(180, 180, 190));
        summary->setPalette(pal);
    }
    grid->addWidget(summary, 4, 0, 1, 2);
    auto* resolution = new QComboBox(&dlg);
    resolution->setObjectName(QStringLiteral("buttonResolution"));
    // The index of the entry is itself the resize mode that build hands to the source effect, so
    // the order of these texts must not change on its own.
    resolution->addItems({QStringLiteral("Resize to Output Resolution"), QStringLiteral("Fit Inside Proportionaly"),
                          QStringLiteral("Bound Outside Proportionaly")});
    resolution->setCurrentIndex(convResizeMode);
    row(5, rowLabel(&dlg, tr("Resolution"), "L_Resolution"), {resolution, plainLabel(&dlg, QStringLiteral(" "), "L_RR")});
    auto* speed = new QComboBox(&dlg);
    speed->setObjectName(QStringLiteral("buttonSpeed"));
    // The entries are suggestions. Free text is accepted and is judged by XoConvertSpeed only
    // after the dialog has been accepted.
    speed->setEditable(true);
    speed->setMinimumWidth(72);
    speed->addItems({QStringLiteral("0.1"), QStringLiteral("0.25"), QStringLiteral("0.5"), QStringLiteral("0.75"),
                     QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2"), QStringLiteral("4"),
                     QStringLiteral("5")});
    speed->setEditText(XoConvertSpeedText(convSpeed));
    row(6, rowLabel(&dlg, tr("Speed"), "L_Speed"), {speed, plainLabel(&dlg, QStringLiteral(" times"), "L_SS")});
    row(7, nullptr,
        {plainLabel(&dlg,
                    tr("Minimum speed is <b>0.00001</b>, maximum speed is <b>10000</b>.<br><b>1</b> means normal "
                       "(original) speed, <b>0.5</b> means two times slower (longer) clip, <b>2.5</b> means two and a "
                       "half times faster (shorter) clip etc."),
                    "L_Explain2")});
    auto* motion = new QComboBox(&dlg);
    motion->setObjectName(QStringLiteral("buttonMRMode"));
    // As with the resolution, the position in this list is the value written to the slow motion
    // method field.
    motion->addItems({QStringLiteral("None (Nearest frame)"), QStringLiteral("Mix (Mixing neighbour frames)"),
                      QStringLiteral("Vector Slow Motion")});
    motion->setCurrentIndex(convMotionMode);
    row(8, rowLabel(&dlg, tr("Motion Math"), "L_MRMode"), {motion, plainLabel(&dlg, QStringLiteral(" "), "L_MM")});
    auto* sameFolder = new QCheckBox(tr("Import converted clips to the same Browser folder"), &dlg);
    sameFolder->setObjectName(QStringLiteral("SameFolder"));
    sameFolder->setChecked(convSameFolder);
    row(9, nullptr, {sameFolder});
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(8);
    auto* ok = new QPushButton(padded(tr("&Start Conversion"), 3), &dlg);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), &dlg);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // These members point into a dialog that lives on the stack. They are set before the first
    // call of selectOutputPreset and cleared as soon as the dialog ends.
    presetBox = presets;
    presetSummary = summary;
    formatLabel = extension;
    int index = 0, at = -1;
    for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next, ++index) {
        presets->addItem(p->Name);
        if (p == convPreset) at = index;
    }
    // The remembered preset is no longer in the list, or none was chosen yet: the first one is
    // taken. With an empty list convPreset becomes null, and the run stops at its format check.
    if (at < 0) {
        convPreset = TwOutputPreset::list;
        at = 0;
    }
    convPresetIndex = at;
    presets->setCurrentIndex(at);
    // Called directly because QComboBox sends activated for a choice by the user, not for
    // setCurrentIndex.
    selectOutputPreset(at);
    connect(presets, qOverload<int>(&QComboBox::activated), this, &XoClipBoard::selectOutputPreset);
    connect(manage, &QPushButton::clicked, this, &XoClipBoard::manageOutputPresets);

    const bool accepted = XoBinRunDialog(&dlg) == QDialog::Accepted;
    // Cleared before the result is looked at, so that a cancelled dialog leaves no dangling
    // pointers either.
    presetBox = nullptr;
    presetSummary = nullptr;
    formatLabel = nullptr;
    if (!accepted) return false;
    convClipNameTemplate = XoConvertClipTemplate(suffix->text());
    convFileTemplate = XoConvertFileTemplate(fileSuffix->text());
    // A combo box without a current entry reports -1, which is raised to the first mode.
    convResizeMode = std::max(0, resolution->currentIndex());
    convMotionMode = std::max(0, motion->currentIndex());
    convSameFolder = sameFolder->isChecked();
    convSpeed = XoConvertSpeed(speed->currentText());

    // ---- the run ----
    // Exports process events: a GUI action then may stop icon building, which waits for a thread
    // that waits for the leaf lock. So building stops first, the selection is copied under the
    // lock and the lock released before the first export.
    if (XoConvertHost.stopIcons) XoConvertHost.stopIcons(tree);
    std::vector<Source> sources;
    {
        QMutexLocker hold(&tree->iconMutex);
        // The selection is read again here, since the dialog ran in between without the lock.
        // Leaves whose media is missing or cannot be copied are left out without a message.
        for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext) {
            if (!convertible(l) || !l->media) continue;
            Source s;
            s.media.reset(TwMediaCopy(nullptr, l->media));
            if (!s.media) continue;
            s.name = l->name;
            s.folder = XoConvertFolderPath(l->parent);
            sources.push_back(std::move(s));
        }
    }
    // An export processes events, and one of them may destroy this pane; the pointer then turns
    // null by itself.
    QPointer<XoClipBoard> alive(this);
    for (Source& s : sources) {
        ItemGraph item(source, slowMotion);
        // A graph that cannot be built ends the run for the remaining clips too, unlike a name
        // that is too long, which costs one clip.
        if (!item.build(s.media.get(), convResizeMode, convSpeed, convMotionMode)) break;
        TwPlugOFormat* format = convPreset ? TwPlugOFormat::findBySignature(convPreset->Format) : nullptr;
        if (!format) break;
        const XoConvertNames names = XoConvertSourceNames(s.name, s.media->fname, format->FileExt);
        const QByteArray fileName = QFile::encodeName(XoConvertCompose(convFileTemplate, names));
        const QString binName = XoConvertCompose(convClipNameTemplate, names);
        // Works out the name with its extension for the length check and the message. With avi, a
        // composed name of 379 bytes gives 383 and passes; 380 gives 384 and the clip is skipped.
        const QByteArray written = XoConvertExportName(fileName, format->FileExt);
        if (written.size() > kNameMax) {
            // This clip only: the others may well fit.
            XoCritical(this, QStringLiteral("Velmira"),
                       tr("The output file name of the clip '%1' is too long (more than %2 characters):\n\n'%3'")
                           .arg(s.name)
                           .arg(kNameMax)
                           .arg(QString::fromLocal8Bit(written)));
            continue;
        }
        // The preset gets the composed name without the added extension. It cannot be longer than
        // the checked name, so it is within the limit as well.
        std::snprintf(convPreset->FileName, sizeof convPreset->FileName, "%s", fileName.constData());
        char produced[XO_PATH_SIZE] = "";
        double from = 0, to = item.length;
#if VM_BIN_EXPORT
        const int done = finalRender(this, nullptr, item.graph, convPreset, nullptr, produced, &from, &to);
#else
        const int done = 0; // a build without the export writes nothing
        (void)from;
        (void)to;
#endif
        // Must come before any use of a member. If the pane is gone, only locals are released and
        // the icon building is not restarted.
        if (!alive) return found;
        // A zero result ends the whole run; files from earlier clips stay in the bin.
        if (!done) break;
        // Looked up after the export, and a pane without a window uses the one that
        // TwClipBoardWindow::one gives. If there is none, the file is written but not imported.
        TwClipBoardWindow* bin = window ? window : TwClipBoardWindow::one();
        if (bin)
            bin->addMedia(convSameFolder ? s.folder : QStringLiteral("Converted"), QFile::decodeName(produced),
                          binName);
    }
    // Each break in the loop leads here, so the stop before the copying is matched even when the
    // run ends early.
    if (XoConvertHost.restartIcons) XoConvertHost.restartIcons(tree);
    return found;
}
