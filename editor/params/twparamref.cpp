/*
 * Lets the user point a block at a track, a list of tracks, a media file or a geometry. Each
 * control shows its reference by name; a press on the value, or a double click in the list, opens
 * a chooser that works on a value held outside the block. An accepted pick is written within a
 * TwParamWrite scope, reported as one step once that scope has ended, and read back by refresh.
 * The track controls share chooseTrack, while media goes through a replaceable runner.
 */
#include "twparamref.h"

#include <QGridLayout>
#include <QListWidget>
#include <QSpacerItem>
#include <cstring>

#include "dform.h"
#include "twchoosegeo.h"
#include "twgeo.h"
#include "twmedia.h"
#include "twproject.h"
#include "xochoosemedia.h"
#include "xochoosers.h"
#include "xopaths.h"

namespace {

TwMediaChooserRunner& mediaRunner()
{
    // A function-local static is built on first use, so a runner can be installed even during
    // static initialisation. The reference returned lets the setter below replace it.
    static TwMediaChooserRunner r;
    return r;
}

int runMediaChooser(QWidget* parent, const QString& caption, t_TwMedia* media)
{
    // An empty runner means the built-in media dialog is used.
    if (mediaRunner()) return mediaRunner()(parent, caption, media);
    return TwSelectMedia(caption, parent, media, 3, nullptr, nullptr, nullptr, 0);
}

// The common shape of input, media and geometry: the value field shows a name.
void referenceLayout(TwParamCtrl* c, QGridLayout* grid)
{
    grid->addItem(new QSpacerItem(c->charWidth, c->lineHeight, QSizePolicy::Preferred, QSizePolicy::Minimum), 0, 3);
}

void referenceSize(TwParamCtrl* c)
{
    c->setMinimumSize(3 * c->charWidth, c->lineHeight + 4);
    c->setFixedHeight(c->lineHeight + 4);
}

// Runs the track chooser from `current`; true with *chosen set when the user picked a track,
// "Previous" or none.
bool chooseTrack(TwParamCtrl* c, VmTrack* object, VmTrack* current, VmTrack** chosen)
{
    // Starts as the current track, so a dialog closed without a pick leaves it equal and the
    // function returns false. The dialog is given this variable's address, which is why it is
    // deleted before the function returns.
    VmTrack* result = current;
    XoChooseTrackDlg* dlg =
        ChooseTrack(c, QStringLiteral("Assign \"") + c->pName() + QLatin1Char('"'), object, &result);
    if (!dlg) return false;
    dlg->activateWindow();
    TwRunParamDialog(dlg);
    delete dlg;
    *chosen = result;
    // Picking the track already assigned also counts as no change, so callers write nothing and
    // report no step.
    return result != current;
}

// Id 0 is how the fields store "no track", matching the blank text shown for 0 in refresh.
int idOf(VmTrack* t) { return t ? t->id : 0; }

} // namespace

TwMediaChooserRunner TwSetMediaChooserRunner(TwMediaChooserRunner runner)
{
    // The former runner is returned so that a caller can put it back later; passing an empty one
    // brings back the built-in dialog.
    TwMediaChooserRunner old = mediaRunner();
    mediaRunner() = std::move(runner);
    return old;
}

// ------------------------------------------------------------------ input

TwParamCtrl_Input::TwParamCtrl_Input(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropArea();
    referenceLayout(this, grid);
    refresh();
    referenceSize(this);
    applyPolicy();
}

void TwParamCtrl_Input::refresh()
{
    trackId = df->dataIntGet(data, field, item);
    QString text;
    // The id -9 stands for "Previous" and is not looked up as a track. An id of 0, or one that no
    // track has, leaves the text blank.
    if (trackId == -9) {
        text = QStringLiteral(" ^ Previous ");
    } else if (trackId != 0) {
        if (VmTrack* t = VmTrack::findById(trackId)) text = t->name;
    }
    valueField->setText(text);
    grid->activate();
}

void TwParamCtrl_Input::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

void TwParamCtrl_Input::valueMousePressed(QMouseEvent*)
{
    VmTrack* current = trackId ? VmTrack::findById(trackId) : nullptr;
    VmTrack* object = askObjectTrack();
    // Without an object track there is nothing to choose for, so the press is ignored.
    if (!object) return;
    VmTrack* chosen = nullptr;
    if (!chooseTrack(this, object, current, &chosen)) return;
    {
        TwParamWrite lock;
        df->dataIntSet(data, field, item, idOf(chosen));
    }
    emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
    refresh();
}

// ------------------------------------------------------------------ inputs

class myListBoxItem : public QListWidgetItem {
public:
    // Passing the list to the base constructor appends the row and makes the list its owner, so
    // callers need not keep the pointer from new.
    myListBoxItem(QListWidget* list, VmTrack* t) : QListWidgetItem(list) { setTrack(t); }
    void setTrack(VmTrack* t)
    {
        trackId = t ? t->id : 0;
        setText(t ? t->name : QString());
    }
    int trackId = 0;
};

namespace {

// Entry k of an inputs field, read through the block's input numbering.
uint32_t* inputsEntry(DForm* df, void* data, int field, int k)
{
    // The index k counts within the field, while the block numbers its inputs across fields. If
    // the field's first input is number 4, entry 2 is input 6. An index out of range, or a field
    // without a first input, gives null.
    if (!df || k < 0 || k >= df->DataInputsItemsNumber(data, field)) return nullptr;
    const int first = df->dataINbyPN(data, field, 0);
    return first < 0 ? nullptr : df->dataInputPtrByIN(data, first + k);
}

int inputsCount(DForm* df, void* data, int field) { return df ? df->DataInputsItemsNumber(data, field) : 0; }

} // namespace

TwParamCtrl_Inputs::TwParamCtrl_Inputs(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropValueField();
    dropArea();
    listBox = new QListWidget(this);
    listBox->setObjectName(QStringLiteral("ListBoxCParamCtrl_Inputs"));
    listBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listBox->setMinimumHeight(minimumSizeHint().height() - 4);
    connect(listBox, &QListWidget::itemDoubleClicked, this, &TwParamCtrl_Inputs::doubleClicked);
    grid->addWidget(listBox, 0, 1);
    grid->setColumnStretch(1, 1000);
    refresh();
    setMinimumSize(minimumSizeHint());
    applyPolicy();
}

QSize TwParamCtrl_Inputs::minimumSizeHint() const
{
    // Room is kept for at least three rows: with a line height of 16, one entry gives 3 * 16 + 8 =
    // 56 and five give 88. The list box itself gets 4 less.
    const int n = std::max(3, inputsCount(df, data, field));
    return {3 * charWidth, n * lineHeight + 8};
}

void TwParamCtrl_Inputs::refresh()
{
    const int n = inputsCount(df, data, field);
    // Taken before rows are appended, so the last loop rewrites only rows that existed already;
    // new ones get their track on creation.
    const int c = listBox->count();
    if (c < n) {
        for (int k = c; k < n; ++k) {
            const uint32_t* e = inputsEntry(df, data, field, k);
            if (VmTrack* t = e ? VmTrack::findById(int(*e)) : nullptr) new myListBoxItem(listBox, t);
        }
        listBox->setMinimumHeight(minimumSizeHint().height() - 4);
    } else if (c > n) {
        listBox->setMinimumHeight(minimumSizeHint().height() - 4);
    }
    for (int k = 0; k < n && k < c; ++k) {
        const uint32_t* e = inputsEntry(df, data, field, k);
        VmTrack* t = e ? VmTrack::findById(int(*e)) : nullptr;
        if (auto* row = static_cast<myListBoxItem*>(listBox->item(k)); row && t) row->setTrack(t);
    }
}

void TwParamCtrl_Inputs::doubleClicked(QListWidgetItem* row)
{
    const int k = listBox->row(row);
    uint32_t* e = inputsEntry(df, data, field, k);
    // An empty entry does not open the chooser.
    if (!e || *e == 0) return;
    VmTrack* current = VmTrack::findById(int(*e));
    VmTrack* object = askObjectTrack();
    if (!object) return;
    VmTrack* chosen = nullptr;
    if (!chooseTrack(this, object, current, &chosen)) return;
    {
        TwParamWrite lock;
        // The block may have changed while the chooser ran.
        if (uint32_t* again = inputsEntry(df, data, field, k)) *again = uint32_t(idOf(chosen));
    }
    emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
    refresh();
}

int TwParamCtrl_Inputs::removeSelected()
{
    int removed = 0;
    // selectedItems returns a separate list, so deleting a row, which also takes it out of the
    // widget, does not disturb the loop.
    for (QListWidgetItem* row : listBox->selectedItems()) {
        delete row;
        ++removed;
    }
    if (removed) emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
    return removed;
}

// ------------------------------------------------------------------ media

TwParamCtrl_Media::TwParamCtrl_Media(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropArea();
    // Must come before refresh, which returns early when the block has no record and would then
    // leave media unset.
    TwMediaInit(&media);
    referenceLayout(this, grid);
    refresh();
    referenceSize(this);
    applyPolicy();
}

void TwParamCtrl_Media::refresh()
{
    t_TwMedia* m = df->dataMediaGet(data, field, item);
    if (!m) return;
    TwMediaCopy(&media, m);
    valueField->setText(pathModuleName(QString::fromLocal8Bit(media.fname)));
    grid->activate();
}

void TwParamCtrl_Media::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

void TwParamCtrl_Media::valueMousePressed(QMouseEvent*)
{
    askObjectTrack();
    // Reloads the record so that the chooser starts from the block's present state. The chooser
    // edits the control's copy, and the block changes only when setMedia is called after a yes.
    refresh();
    if (runMediaChooser(this, tr("Change media file"), &media)) setMedia(&media);
}

void TwParamCtrl_Media::setMedia(t_TwMedia* record)
{
    // A null record is ignored. The record may be the control's own copy, as it is after the
    // chooser.
    if (!record) return;
    {
        TwParamWrite lock;
        df->dataMediaSet(data, field, item, record);
    }
    emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
    refresh();
}

// ------------------------------------------------------------------ geometry

namespace {

_XoGeoElement* geoSlot(DForm* df, void* data, int field, int item)
{
    // A DFormError from the form is turned into null, so callers handle a failed lookup and a
    // missing form in the same way.
    try {
        return df ? df->dataGeoGet(data, field, item) : nullptr;
    } catch (const DFormError&) {
        return nullptr;
    }
}

} // namespace

TwParamCtrl_Geometry::TwParamCtrl_Geometry(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropArea();
    referenceLayout(this, grid);
    refresh();
    referenceSize(this);
    applyPolicy();
}

void TwParamCtrl_Geometry::refresh()
{
    // Without a slot, geo keeps its former value and its name stays on show.
    if (_XoGeoElement* e = geoSlot(df, data, field, item)) geo = reinterpret_cast<TwGeo*>(e->geo);
    valueField->setText(geo ? geo->name : QString());
    grid->activate();
}

void TwParamCtrl_Geometry::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

void TwParamCtrl_Geometry::valueMousePressed(QMouseEvent*)
{
    VmTrack* object = askObjectTrack();
    if (!object) return;
    TwGeo* result = geo;
    TwChooseGeoDlg* dlg = ChooseGeo(this, assignCaption(), object->timeline, &result, 1);
    if (!dlg) return;
    dlg->activateWindow();
    TwRunParamDialog(dlg);
    delete dlg;
    // An unchanged choice ends here, before any write or report.
    if (result == geo) return;
    {
        TwParamWrite lock;
        // The slot is looked up after the dialog rather than before, as the block may have changed
        // meanwhile. If it is gone, the return leaves geo as it was and reports nothing.
        _XoGeoElement* e = geoSlot(df, data, field, item);
        if (!e) return;
        // The slot stores the pointer under another type; this cast mirrors the one in refresh,
        // and the two must stay a pair.
        e->geo = reinterpret_cast<_XoParamGeo*>(result);
    }
    geo = result;
    emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
    refresh();
}
