/*
 * Builds a modal dialog around one data block and runs a plug-in's callbacks on a private call
 * record. The constructor copies the caller's call, claims a call slot, makes the block, stores it
 * in that slot and only then runs the open callback, which finds its controls through the slot.
 * okPressed copies the record back to the caller; cancelPressed leaves the caller's record as it
 * was. If no slot is free the constructor stops early, and exec must be what ends the dialog's
 * life.
 */
#include "twparamdlgdb.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "twdragplace.h"
#include "twparamdatablock.h"
#include "twparamimages.h"
#include "twparams.h"
#include "xopaths.h"
#include "xoprompter.h"

TwParamDlg_DB::TwParamDlg_DB(QWidget* parent, QString caption, DForm* form, void* data, VaVavureCall* call,
                             int (*onOpen)(t_XoHostInfo*), int (*onItemEdit)(t_XoHostInfo*, int, int))
    : QDialog(parent), callerCall(call)
{
    TwParamCtrl::ensureLook();
    setObjectName(QStringLiteral("TwParamDlg_DB"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QPixmap(XpmClip16));
    setWindowTitle(caption);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollView = new QScrollArea(this);
    scrollView->setObjectName(QStringLiteral("ClipParamsDlg"));
    scrollView->setAttribute(Qt::WA_OpaquePaintEvent);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setWidgetResizable(true);
    scrollView->setFrameStyle(QFrame::Panel);
    layout->addWidget(scrollView);
    if (call) ownCall.copyFrom(call);

    const int ct = TwParams::callType();
    if (ct < 0) {
        // A block is never stored under slot -1: without a slot the plug-in could not reach its
        // controls, so the dialog is refused.
        refused = true;
        XoCritical(parent, pathHostName(), tr("The settings dialog cannot be opened: no free call slot is left."));
        return;
    }
    ownCall.kcb()->callType = ct;
    // The slot holds the dialog while the block is being constructed and is switched to the block
    // right after, before onOpen can look there.
    ownCall.kcb()->pointers[ct] = this;
    block = new TwParamCtrl_OFDataBlock(scrollView->viewport(), form, data, &ownCall, onOpen, onItemEdit);
    ownCall.kcb()->callType = ct;
    ownCall.kcb()->pointers[ct] = block;
    block->resetButton->hide();
    if (onOpen) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        onOpen(ownCall.hi());
        QApplication::restoreOverrideCursor();
    }
    block->curveButton->hide();
    block->closeButton->hide();
    block->titleLabel->hide();
    block->icon->hide();
    // Opening comes before clearing openable, the order the column group also needs, whose setOpen
    // ignores calls once openable is 0.
    block->setOpen(1);
    block->openable = 0;
    block->setFocusPolicy(Qt::NoFocus);
    block->setSelected(false);
    TwSetEraseColor(block, QColor(210, 200, 170));
    scrollView->setWidget(block);
    scrollView->setMinimumWidth(330);
    // Measured last, after the callback has run and the title row is hidden. A hint of 200 fixes
    // the view at 208 pixels; if the content grows later, the scroll bar appears instead.
    scrollView->setFixedHeight(block->sizeHint().height() + 8);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 2);
    okButton = new QPushButton(tr("O&K"), this);
    okButton->setObjectName(QStringLiteral("Ok"));
    okButton->setDefault(true);
    okButton->setAutoDefault(false);
    cancelButton = new QPushButton(tr("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("Cancel"));
    cancelButton->setDefault(false);
    // With autoDefault off, Cancel does not become the default button by getting the focus, so OK
    // stays the default.
    cancelButton->setAutoDefault(false);
    row->addStretch();
    row->addWidget(okButton);
    row->addSpacing(8);
    row->addWidget(cancelButton);
    row->addStretch();
    layout->addLayout(row);
    connect(okButton, &QPushButton::clicked, this, &TwParamDlg_DB::okPressed);
    connect(cancelButton, &QPushButton::clicked, this, &TwParamDlg_DB::cancelPressed);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMDLG_BACK);
}

int TwParamDlg_DB::exec()
{
    // A refused dialog has no block and no buttons. QDialog::exec, which would delete it on
    // closing, is skipped, so it is deleted from the event loop instead. Either way the caller
    // must not use the pointer after exec returns.
    if (refused) {
        deleteLater();
        return 0;
    }
    return QDialog::exec();
}

void TwParamDlg_DB::okPressed()
{
    if (callerCall) {
        // The whole record goes back, but the caller keeps its own communication block and its
        // own service table (the copy's table dies with the dialog).
        t_XoHostInfo* dst = callerCall->hi();
        // Both pointers are saved before the record is overwritten; afterwards the caller's values
        // would be lost and its record would point into this dialog.
        VaVavureComBlock* block = dst->comBlock;
        XoHostFunctions* functions = dst->functions;
        *dst = *ownCall.hi();
        dst->comBlock = block;
        dst->functions = functions;
    }
    done(1);
}

void TwParamDlg_DB::cancelPressed() { done(0); }
