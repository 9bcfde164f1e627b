// The bin window "Browser": a tab widget of panes (the project tab, the effects tab, the keyword
// search tab and tabs scripts add), the Edit-menu hooks that forward to the project tab, F1 help
// per pane, the bin's part of project files and the window's settings in section "Browser".
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <cstdio>

class QKeyEvent;
class TwProject;
class XoClipBoard;
class XoSearchBoard;
class XoTabWindow;
class XoTabbingWidget;

class TwClipBoardWindow : public QMainWindow {
    Q_OBJECT
public:
    // userBin: whether the window keeps the user's bin and keyword-button files (in home).
    explicit TwClipBoardWindow(QWidget* parent = nullptr, bool userBin = true, const QString& home = QString());
    ~TwClipBoardWindow() override;

    static TwClipBoardWindow* one();
    // Makes the window once (full: with the user's bin, keyword file and the effects tab).
    static void oneCreate(QWidget* parent, bool full = true);
    static void oneDelete();

    void saveSettings();
    void loadSettings();
    Q_INVOKABLE bool copyAllowed() const;
    Q_INVOKABLE bool pasteAllowed() const;
    Q_INVOKABLE bool deleteAllowed() const;
    // The help topic of a pane kind; empty for kinds without one.
    static const char* helpTopic(int kind);

    // The project tab's content as a bin record at the file position, under the model lock; the
    // writer's result (0 when a write failed, so the project save fails with it).
    int save(FILE* f);
    int save(const char* path);
    // The same record for an undo snapshot: linked bins' own files are not written.
    int saveSnapshot(FILE* f);
    // Empties the project tab (Favorites stays) and reads one bin record into its root; the
    // reader's result.
    int load(FILE* f);
    // Empties the project tab for a new project (Favorites stays).
    void clear();
    // What the project tab holds, without what only its views show (selection, open folders,
    // pictures, the keywords the icon thread adds): equal keys, equal content. Empty when the
    // tab holds what an undo snapshot does not carry whole (an open linked bin, a network bin,
    // a download).
    QByteArray contentKey() const;
    // An undo or redo: the project tab becomes the bin record at the file position (as load),
    // and the folder shown stays shown while it is there.
    int restore(FILE* f);
    // Adds a media file to the project tab (folder "Captured" when none is given). A file that
    // no input format reads is not added: the status line and the log say so, and the answer is
    // false.
    bool addMedia(QString folder, QString fileName, QString name);

    // Batch runs (the /R switch) keep the project tab's timeline items as they are.
    static bool batch;

    TwProject* project = nullptr;
    QString userBinPath;     // vmedit.twcb in the home directory; empty without a user bin
    QString keywordFilePath; // vmedit.twkw
    XoTabbingWidget* tabs = nullptr;
    XoClipBoard* projectTab = nullptr;
    XoClipBoard* effectsTab = nullptr;
    XoSearchBoard* searchTab = nullptr;

public slots:
    void setProject(TwProject* p) { project = p; }
    void timelinesChanged();
    void paste();
    void lookUpdate() {}
    void recentFilesChanged() {}
    void copySelected();
    void cutSelected();
    virtual void deleteSelected();

private slots:
    void currentTabChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    XoTabWindow* currentPane() const;
};

// The single window (null before it exists and while the program closes down).
extern TwClipBoardWindow* XoClipBoardWindowOne;
// Shows the window and makes it active, making it (without a parent) when there is none.
void TwClipboardShow();
