// Small modal choosers: a line of text, an entry of a list, a track above a given one.
#pragma once

#include <QDialog>
#include <QString>
#include <QTreeWidgetItem>
#include <QListWidgetItem>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QListWidget;
class QHBoxLayout;
class QVBoxLayout;
class QPixmap;
class QImage;
struct VmTrack;

class XoChooseStringDlg : public QDialog {
    Q_OBJECT
public:
    XoChooseStringDlg(QWidget* parent, QString caption, QString* value);
    // size: the buffer's full size, terminator included (at least 1).
    XoChooseStringDlg(QWidget* parent, QString caption, char* buffer, int size);
    ~XoChooseStringDlg() override = default;

    QLineEdit* valueBox() const { return m_edit; }

private slots:
    void accept() override;

private:
    void init(QWidget* parent);

    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_size = 0;
    char* m_buffer = nullptr;
    QString* m_target = nullptr;
};

// The dialog unshown, a child of parent; exec() gives 1 when the text was written back.
XoChooseStringDlg* ChooseString(QWidget* parent, QString caption, QString* value);
XoChooseStringDlg* ChooseString(QWidget* parent, QString caption, char* buffer, int size);

class XoCLitem : public QTreeWidgetItem {
public:
    explicit XoCLitem(QTreeWidget* list) : QTreeWidgetItem(list) {}
    explicit XoCLitem(XoCLitem* parent) : QTreeWidgetItem(parent) {}
    ~XoCLitem() override = default;

    int number = 0;
    void* user = nullptr;
};

class XoChooseListDlg : public QDialog {
    Q_OBJECT
public:
    XoChooseListDlg(QWidget* parent, QString caption, QString title, QString prompt);
    ~XoChooseListDlg() override = default;

    // number -1 takes the next automatic number.
    void addItem(QString text, QPixmap* icon, void* user, int number);
    void addItem(QString text, QImage* icon, void* user, int number);

    QTreeWidget* list() const { return m_list; }

signals:
    void selected(void* value);

protected slots:
    void selectionChanged(QTreeWidgetItem* item);
    void doubleClicked(QTreeWidgetItem* item);
    void ActOkButton();
    void ActCancelButton();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    XoCLitem* newItem(const QString& text, void* user, int number);

    QHBoxLayout* m_buttons = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QTreeWidget* m_list = nullptr;
    int m_next = 0;
    XoCLitem* m_current = nullptr;
    bool m_done = false;
};

class XoChooseTrackDlgItem : public QListWidgetItem {
public:
    explicit XoChooseTrackDlgItem(VmTrack* track);
    ~XoChooseTrackDlgItem() override = default;

    VmTrack* track;
};

class XoChooseTrackDlg : public QDialog {
    Q_OBJECT
public:
    XoChooseTrackDlg(QWidget* parent, QString caption, VmTrack* track, VmTrack** result);
    ~XoChooseTrackDlg() override = default;

    QListWidget* list() const { return m_list; }

protected slots:
    void ActItem(QListWidgetItem* li);
    void ActPreviousButton();
    void ActNoneButton();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // A click on the empty part of the list chooses nothing and closes.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPushButton* m_previous = nullptr;
    QPushButton* m_none = nullptr;
    QListWidget* m_list = nullptr;
    VmTrack** m_result = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// The dialog unshown; exec() gives 0; *result is written only on a choice.
XoChooseTrackDlg* ChooseTrack(QWidget* parent, QString caption, VmTrack* track, VmTrack** result);
