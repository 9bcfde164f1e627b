// The data-block dialog: edits one settings block of an output format or external display with
// the ordinary controls, for the plug-in that owns the form. The plug-in's open callback prepares
// the controls, its item-edit callback follows every edit; both get a private copy of the
// caller's call, whose host record goes back to the caller on OK.
//
// Made with new and run with exec() (1 after OK, 0 after Cancel or closing); it deletes itself
// when it closes. Edits go straight into the caller's block: a caller that wants Cancel to drop
// them keeps a copy of the block.
#pragma once

#include <QDialog>

#include "kernelcall.h"

class QPushButton;
class QScrollArea;
class TwParamCtrl_OFDataBlock;

class TwParamDlg_DB : public QDialog {
    Q_OBJECT
public:
    TwParamDlg_DB(QWidget* parent, QString caption, DForm* form, void* data, VaVavureCall* call,
                  int (*onOpen)(t_XoHostInfo*), int (*onItemEdit)(t_XoHostInfo*, int field, int item));
    ~TwParamDlg_DB() override = default;

    // 0 at once, with no dialog shown, when the dialog could not be made (no free call slot).
    int exec() override;

    VaVavureCall ownCall;
    VaVavureCall* callerCall = nullptr;
    QScrollArea* scrollView = nullptr;
    TwParamCtrl_OFDataBlock* block = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    bool refused = false;

protected slots:
    void okPressed();
    void cancelPressed();
};
