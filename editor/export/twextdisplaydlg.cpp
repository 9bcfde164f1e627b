/*
 * Walks the linked list at TwPlugExtDisp::llist to restore the displays from MAINcfg, to store
 * them there again, and to fill the dialog with one row per display. Plug-in functions get a
 * VaVavureCall that fillCall has loaded from the display. The display object holds the shared
 * state (data, ready, active), so a row changes the same values that DeinitExtDisplays later
 * stores. A row's guard flag keeps the code's own changes to it from being taken for a click by
 * the user. DisplaysAreInitialized pairs each restoring with one storing.
 */
#include "twextdisplaydlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dform.h"
#include "kernelcall.h"
#include "presetconfig.h"
#include "tools.h"
#include "twparamdlgdb.h"
#include "xoconfig.h"
#include "xoformatchooser.h"

// The first string promises 20 columns, 16 rows, 3 colours and 1 character per pixel; the colour
// lines and rows below must keep to these counts or the picture cannot be read.
const char* const XpmExdChoose[] = {
    "20 16 3 1",
    ". c None",
    "# c #000000",
    "l c #CBCBCB",
    "....................",
    ".##################.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".#llllllllllllllll#.",
    ".##################.",
    "....................",
    "...##..##..##..##...",
    "...##..##..##..##...",
    "....................",
    "....................",
};

bool TwExtDisplayDlg::DisplaysAreInitialized = false;

namespace {

using HostFn = int (*)(t_XoHostInfo*);
using ActivateFn = int (*)(t_XoHostInfo*, int);

// A kernel call without context carrying the display's settings, form and module.
void fillCall(VaVavureCall& call, TwPlugExtDisp* d)
{
    call.kcb()->dataBlock = d->data;
    call.kcb()->form = d->df;
    call.kcb()->module = d->module;
}

// A display without an Isready function counts as ready. The cast must name the signature the
// plug-in function really has, since a call through a wrong one is undefined.
bool isReady(TwPlugExtDisp* d, VaVavureCall& call)
{
    return !d->Isready || reinterpret_cast<HostFn>(d->Isready)(call.hi()) != 0;
}

QByteArray section(TwPlugExtDisp* d, const char* tail = "")
{
    // A sign of "abc" with the tail "/Data" gives "ExternalDisplays/abc/Data"; a null sign counts
    // as empty. The result is a value, so constData() of an unnamed one is good only to the end of
    // that statement.
    return QByteArray("ExternalDisplays/") + QByteArray(d->sign ? d->sign : "") + tail;
}

QString shortName(TwPlugExtDisp* d) { return d->shortName(); }

} // namespace

void TwExtDisplayDlg::InitExtDisplays()
{
    // Lets the dialog call this at each opening without running InitFunction twice.
    if (DisplaysAreInitialized) return;
    for (TwPlugExtDisp* d = TwPlugExtDisp::llist; d; d = d->next) {
        VaVavureCall call;
        fillCall(call, d);
        if (d->InitFunction) reinterpret_cast<HostFn>(d->InitFunction)(call.hi());
        const QByteArray s = section(d);
        int version = 0;
        InifGet(MAINcfg, s.constData(), "Version", INIF_INT, &version, 4);
        // A stored 3 against the display's own 4 skips both the settings and the active flag, so a
        // block saved under another version is not loaded into this form. InitFunction has run by
        // then.
        if (unsigned(version) != d->version) continue;
        int active = 0;
        InifGet(MAINcfg, s.constData(), "Active", INIF_INT, &active, 4);
        if (d->df && d->data) TwDataBlockInifLoad(section(d, "/Data").constData(), d->df, d->data);
        // The call was filled before InitFunction and the load, so the block is taken again:
        // Isready and Activate must see what d->data points to now.
        call.kcb()->dataBlock = d->data;
        if (active && d->Activate) {
            d->ready = isReady(d, call);
            if (d->ready && reinterpret_cast<ActivateFn>(d->Activate)(call.hi(), 1)) d->active = true;
        }
    }
    DisplaysAreInitialized = true;
}

void TwExtDisplayDlg::DeinitExtDisplays()
{
    // Storing without a restoring before it would overwrite the saved settings with ones that were
    // not read from there.
    if (!DisplaysAreInitialized) return;
    for (TwPlugExtDisp* d = TwPlugExtDisp::llist; d; d = d->next) {
        VaVavureCall call;
        fillCall(call, d);
        // Taken before the switching off, because this is what gets stored: a display that was on
        // is saved with Active 1 and comes on at the next start, though d->active is false by
        // then.
        const int wasActive = d->active ? 1 : 0;
        if (wasActive && d->Activate && reinterpret_cast<ActivateFn>(d->Activate)(call.hi(), 0)) d->active = false;
        const QByteArray s = section(d);
        const int version = int(d->version);
        InifSet(MAINcfg, s.constData(), "Version", INIF_INT, &version, 4);
        InifSet(MAINcfg, s.constData(), "Active", INIF_INT, &wasActive, 4);
        if (d->df && d->data) TwDataBlockInifSave(section(d, "/Data").constData(), d->df, d->data);
    }
    DisplaysAreInitialized = false;
}

TwExtDisplayDlg::TwExtDisplayDlg(QWidget* parent, const QString& caption) : QDialog(parent)
{
    setObjectName(QStringLiteral("TwExtDisplayDlg"));
    setModal(true);
    setWindowTitle(caption);
    setWindowIcon(QPixmap(XpmExdChoose));
    resize(320, 240);
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(8, 8, 8, 8);
    mainLayout->setSpacing(8);
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("ExtDList"));
    list->setColumnCount(1);
    list->setHeaderLabels({tr("Plug-in")});
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(true);
    list->header()->hide();
    mainLayout->addWidget(list);

    // Must precede the rows, which take their check marks from d->active.
    InitExtDisplays();

    for (TwPlugExtDisp* d = TwPlugExtDisp::llist; d; d = d->next) {
        VaVavureCall call;
        fillCall(call, d);
        auto* item = new XoExtDisplayListItem(list, d);
        if (d == TwPlugExtDisp::llist) {
            list->setCurrentItem(item);
            item->setSelected(true);
            // Set by hand, as currentItemChanged is connected only further down.
            currentItem = item;
        }
        // Asked again at each opening, and also for displays that InitExtDisplays did not ask
        // because they were stored as off. stateChange goes by this answer.
        d->ready = isReady(d, call);
        if (!d->ready) {
            item->guard = true;
            item->setText(0, shortName(d) + tr(" (not ready)"));
            item->guard = false;
        }
    }

    buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    closeButton = new QPushButton(tr("&Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    buttonRow->addWidget(closeButton);
    buttonRow->addSpacing(8);
    settingsButton = new QPushButton(tr("&Settings..."), this);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    buttonRow->addWidget(settingsButton);
    buttonRow->addStretch();
    mainLayout->addLayout(buttonRow);
    settingsButton->setEnabled(TwPlugExtDisp::llist != nullptr);

    connect(settingsButton, &QPushButton::clicked, this, &TwExtDisplayDlg::actEditButton);
    connect(closeButton, &QPushButton::clicked, this, &TwExtDisplayDlg::actCloseButton);
    connect(list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* c, QTreeWidgetItem*) { selectionChanged(c); });
    connect(list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i, int) { clicked(i); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i, int) { doubleClicked(i); });
    // itemChanged comes for a new text as well as for a check mark, so text changes made by code
    // must be wrapped in guard. The cast holds because the list is filled with
    // XoExtDisplayListItem rows only.
    connect(list, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* i, int) {
        auto* x = static_cast<XoExtDisplayListItem*>(i);
        x->stateChange(x->checkState(0) == Qt::Checked);
    });
}

void TwExtDisplayDlg::enableSettings()
{
    // Any field is a setting (a display's form holds no picture inputs).
    settingsButton->setEnabled(currentItem && currentItem->display && currentItem->display->df &&
                               currentItem->display->df->fieldsNumber() > 0);
}

void TwExtDisplayDlg::selectionChanged(QTreeWidgetItem* item)
{
    currentItem = static_cast<XoExtDisplayListItem*>(item);
    enableSettings();
}

void TwExtDisplayDlg::clicked(QTreeWidgetItem* item)
{
    if (!item) currentItem = nullptr;
    enableSettings();
}

void TwExtDisplayDlg::doubleClicked(QTreeWidgetItem* item)
{
    currentItem = static_cast<XoExtDisplayListItem*>(item);
    if (currentItem) actEditButton();
}

void TwExtDisplayDlg::actCloseButton() { done(1); }

void TwExtDisplayDlg::closeEvent(QCloseEvent* e) { e->accept(); }

void TwExtDisplayDlg::actEditButton()
{
    // Tested here too, because a double click gets here without asking whether the Settings button
    // is enabled.
    if (!currentItem || !currentItem->display) return;
    TwPlugExtDisp* d = currentItem->display;
    if (!d->df) return;
    // The dialog edits d->data in place, so the copy is the way back. One of the two blocks is
    // deleted at the end: the copy after OK, the edited one otherwise, and then d->data has a new
    // address.
    void* backup = d->df->dataCopy(d->data);
    VaVavureCall call;
    fillCall(call, d);
    auto* dlg = new TwParamDlg_DB(this, shortName(d) + tr(" settings"), d->df, d->data, &call,
                                  reinterpret_cast<HostFn>(d->OnDialogOpen),
                                  reinterpret_cast<int (*)(t_XoHostInfo*, int, int)>(d->OnDialogItemEdit));
    int r = 0;
    // A refused dialog is not run; r stays 0 and the block is put back as after Cancel.
    if (dlg->refused) {
        dlg->deleteLater();
    } else {
        r = XoRunFormatDialogOnce(dlg);
    }
    if (r) {
        d->df->dataDelete(backup);
        // New settings can change the answer, so the row's text is renewed with it.
        d->ready = isReady(d, call);
        currentItem->guard = true;
        currentItem->setText(0, d->ready ? shortName(d) : shortName(d) + tr(" (not ready)"));
        currentItem->guard = false;
    } else {
        d->df->dataDelete(d->data);
        d->data = backup;
    }
}

XoExtDisplayListItem::XoExtDisplayListItem(QTreeWidget* view, TwPlugExtDisp* d) : QTreeWidgetItem(view), display(d)
{
    // The base constructor has already put the row into the view, so the calls below can send
    // itemChanged.
    guard = true;
    setText(0, d->shortName());
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(0, d->active ? Qt::Checked : Qt::Unchecked);
    guard = false;
}

// The view has changed the mark before this runs, so a refusal must undo it. If the user ticks a
// row and Activate answers 0, setBack unticks it and display->active stays false.
void XoExtDisplayListItem::stateChange(bool on)
{
    if (guard) return;
    auto setBack = [&] {
        guard = true;
        setCheckState(0, on ? Qt::Unchecked : Qt::Checked);
        guard = false;
    };
    if (!display->ready) {
        setBack();
        return;
    }
    VaVavureCall call;
    fillCall(call, display);
    if (!display->Activate) return;
    if (reinterpret_cast<ActivateFn>(display->Activate)(call.hi(), on ? 1 : 0))
        display->active = on;
    else
        setBack();
}
