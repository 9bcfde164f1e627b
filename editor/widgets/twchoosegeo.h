// The geometry chooser: one geometry of a timeline, or none, picked from a geometry tree. The
// choice travels through the caller's pointer only; exec() gives 0 on every way out.
#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class TwGeoTree;
class VmTimeline;
struct TwGeo;

class TwChooseGeoDlg : public QDialog {
    Q_OBJECT
public:
    // target must not be null; *target is preselected.
    TwChooseGeoDlg(QWidget* parent, QString caption, VmTimeline* tl, TwGeo** target, int attachTree);
    ~TwChooseGeoDlg() override = default;

    TwGeoTree* tree() const { return m_tree; }
    TwGeo* current() const { return m_current; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* noneButton() const { return m_none; }
    QPushButton* cancelButton() const { return m_cancel; }

protected slots:
    void ActGeoClicked(TwGeo* g);
    void ActNoneButton();
    void ActOkButton();
    void ActCancelButton();

protected:
    // Accepts the close and does nothing else: the dialog hides.
    void closeEvent(QCloseEvent* e) override;

private:
    QPushButton* m_none = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    TwGeoTree* m_tree = nullptr;
    TwGeo* m_current = nullptr;
    TwGeo** m_target = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// The dialog, unshown; the caller runs exec(), reads its pointer and deletes the dialog.
TwChooseGeoDlg* ChooseGeo(QWidget* parent, QString caption, VmTimeline* tl, TwGeo** target, int attachTree);
