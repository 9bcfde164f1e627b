// The output-preset editor: in preset-list mode the global preset list, worked on in place (copy,
// delete, rename, .vmes save and load, format, type and settings of the selected preset; "&Close"
// hands the selected preset back); in single-preset mode a working copy of the caller's preset
// with its name, "&OK" and "&Cancel".
#pragma once

#include <QDialog>
#include <QString>

#include "xoformatchooser.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QPushButton;
class QTextEdit;
class QWidget;
class TwOPresetList;
class TwOutputPreset;

// 20 x 20: a silver square with a grey edge and a yellow arrow to the right.
extern const char* const XpmOPDlg[];

class TwOPEditDlg : public QDialog {
    Q_OBJECT
public:
    TwOPEditDlg(QWidget* parent, const QString& caption, TwOutputPreset** preset, bool single);
    ~TwOPEditDlg() override = default;

    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonSave = nullptr;
    QPushButton* buttonLoad = nullptr;
    QPushButton* buttonCopy = nullptr;
    QPushButton* buttonDelete = nullptr;
    QPushButton* buttonRename = nullptr;
    QLineEdit* editName = nullptr;
    QLabel* labelName = nullptr;
    QPushButton* buttonOptions = nullptr;
    QComboBox* comboFormat[XO_FORMAT_TYPES] = {};
    QComboBox* comboFType = nullptr;
    QLabel* labelFormat = nullptr;
    QTextEdit* summary = nullptr;
    bool singleMode = false;
    TwOutputPreset** callerPreset = nullptr;
    TwOutputPreset* current = nullptr;
    TwOPresetList* list = nullptr;
    QWidget* buttonColumn = nullptr;

public slots:
    void slotCurrentChanged(QListWidgetItem* newcur);
    void op_copy();
    void op_delete();
    void op_rename();
    void op_save();
    void op_load();
    void fmtparams();
    void fmt_va_selected(int i);
    void fmt_v_selected(int i);
    void fmt_a_selected(int i);
    void fmt_sq_selected(int i);
    void fmtypeselected(int i);

protected slots:
    void accept() override;
    void reject() override;

private:
    void showSummary();
    void formatBoxSelected(int type, int i);
};

// The name an export-settings file is saved under: ".vmes" added unless the last of '.', '/'
// and ':' is a '.'.
QString TwVmesFileName(const QString& name);
