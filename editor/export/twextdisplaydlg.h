// The external display dialog: the registered external displays with a check mark each (on and
// off through their Activate answer), their settings through the data-block dialog (Cancel gives
// the settings back), and the two class functions that bring the displays' state in from the
// configuration at start-up and write it back at exit.
#pragma once

#include <QDialog>
#include <QString>
#include <QTreeWidgetItem>

class QCloseEvent;
class QHBoxLayout;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;
class TwPlugExtDisp;
class XoExtDisplayListItem;

// 20 x 16: a black screen frame with a light-grey screen and a row of knobs.
extern const char* const XpmExdChoose[];

class TwExtDisplayDlg : public QDialog {
    Q_OBJECT
public:
    TwExtDisplayDlg(QWidget* parent, const QString& caption);
    ~TwExtDisplayDlg() override = default;

    // Once a run: each display's InitFunction, then its stored state when the stored version is
    // its own (switched on again when it was active and is ready).
    static void InitExtDisplays();
    // Switches the active displays off and stores every display's version, active flag and settings.
    static void DeinitExtDisplays();
    static bool DisplaysAreInitialized;

    QHBoxLayout* buttonRow = nullptr;
    QVBoxLayout* mainLayout = nullptr;
    QPushButton* settingsButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTreeWidget* list = nullptr;
    XoExtDisplayListItem* currentItem = nullptr;

protected slots:
    void selectionChanged(QTreeWidgetItem* item);
    void clicked(QTreeWidgetItem* item);
    void doubleClicked(QTreeWidgetItem* item);
    void actCloseButton();
    void actEditButton();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void enableSettings();
};

class XoExtDisplayListItem : public QTreeWidgetItem {
public:
    XoExtDisplayListItem(QTreeWidget* view, TwPlugExtDisp* display);
    ~XoExtDisplayListItem() override = default;

    // Called when the check mark changed (the view's itemChanged).
    void stateChange(bool on);

    TwPlugExtDisp* display = nullptr;
    bool guard = false;
};
