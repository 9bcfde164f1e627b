// The missing-media dialog: the media records of the open project and of the media bin whose
// files cannot be read, grouped by folder; a folder is pointed to another directory, a file to
// another file. Records change as soon as an action is confirmed; a dialog that changed
// something records one undo point, "Fix missing media paths", however it closes.
#pragma once

#include <QDialog>
#include <QString>
#include <QTreeWidgetItem>
#include <functional>
#include <vector>

#include "velmira/xorecords.h" // t_TwMedia

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class TwClip;
class TwProject;

// The media bin's share: what the main window hands over once the bin exists. walk visits the
// leaves of the bin's main board in chain order under its leaf lock, calling visit with the
// leaf's kind (3 media, 10 sub-clip), name and media record until visit returns false.
struct XoMissingMediaBin {
    std::function<bool()> exists;
    using Visit = std::function<bool(int kind, const QString& name, t_TwMedia* media)>;
    std::function<void(const Visit& visit)> walk;
    std::function<void()> repaint;
};
extern XoMissingMediaBin XoMissingBin;

// The dialog's modal parts; tests install their own (empty members: the real ones).
struct XoTuneMediasRunners {
    std::function<QAction*(QMenu* menu, const QPoint& at)> menu;
    // The media chooser on a copy of the row's record; 0 when cancelled.
    std::function<int(const QString& caption, QWidget* parent, t_TwMedia* media)> media;
    std::function<int(QDialog* dialog)> dialog; // the dialog itself (FixMissingMedia)
};
XoTuneMediasRunners XoSetTuneMediasRunners(const XoTuneMediasRunners& runners);

// Whether a record's file cannot be read (an empty name cannot).
bool XoMediaMissing(t_TwMedia* media);

bool HasMissingMedia();
void FixMissingMedia();

// One row: a file row stands for a media record, a folder row (media null) for a directory.
class XoTMItem : public QTreeWidgetItem {
public:
    explicit XoTMItem(QTreeWidget* view) : QTreeWidgetItem(view) {}
    explicit XoTMItem(XoTMItem* parent) : QTreeWidgetItem(parent) {}
    ~XoTMItem() override = default;

    t_TwMedia* media = nullptr;
    QString path;
};

class TwTuneMediasDlg : public QDialog {
    Q_OBJECT
public:
    explicit TwTuneMediasDlg(QWidget* parent);
    ~TwTuneMediasDlg() override = default;

    static bool needsTuning(TwClip* clip, t_TwMedia** first);
    static bool needsTuning(TwProject* project);
    // The bin's main board, through XoMissingBin.
    static bool needsTuningBin();

    void addProject(TwProject* project);
    void addClipboard();
    XoTMItem* addItem(const QString& label, t_TwMedia* media);
    void checkExisting();
    // Re-points every file row of the folder row to the directory (8-bit); false when a joined
    // name would not fit a record (nothing changes then, and a message says so).
    bool changePath(XoTMItem* folder, const char* directory);
    // The context-menu actions on one folder row and one file row.
    void pointToDir(XoTMItem* folder);
    void browse(XoTMItem* file);

    QTreeWidget* listView = nullptr;
    QPushButton* closeButton = nullptr;
    QTreeWidgetItem* selectedItem = nullptr;
    int changeCount = 0;
    std::vector<TwClip*> listedClips; // the project's clips that addProject listed
    bool recorded = false; // the undo point of the changes is written

    void done(int r) override;

protected:
    void closeEvent(QCloseEvent* e) override;

protected slots:
    void selectionChanged(QTreeWidgetItem* item);
    void doubleClicked(QTreeWidgetItem* item);
    void doPopupMenu(const QPoint& pos);
    void ActOkButton();
    void ActCancelButton();

private:
    XoTMItem* folderRow(const QString& path) const;
};

// The legend's pictures.
extern const char* const XpmPath[];
extern const char* const XpmPathGray[];
extern const char* const XpmMedia[];
extern const char* const XpmMediaGray[];
