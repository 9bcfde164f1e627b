// The bin window "Browser": a tab widget of panes (the project tab, the effects tab, the keyword
// search tab and tabs scripts add), the Edit-menu hooks that forward to the project tab, F1 help
// per pane, the bin's part of project files and the window's settings in section "Browser".
#pragma once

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
    static void oneCreate(QWidget* parent);
    static void oneDelete();

    void saveSettings();
    void loadSettings();
    bool copyAllowed() const;
    bool pasteAllowed() const;
    bool deleteAllowed() const;
    // The help topic of a pane kind; empty for kinds without one.
    static const char* helpTopic(int kind);

    // The project tab's content as a bin record at the file position, under the model lock; the
    // writer's result (0 when a write failed, so the project save fails with it).
    int save(FILE* f);
    int save(const char* path);
    // Empties the project tab and reads one bin record into its root; the reader's result.
    int load(FILE* f);

    TwProject* project = nullptr;
    QString userBinPath;     // vmedit.twcb in the home directory; empty without a user bin
    QString keywordFilePath; // vmedit.twkw
    XoTabbingWidget* tabs = nullptr;
    XoClipBoard* projectTab = nullptr;
    XoClipBoard* effectsTab = nullptr;
    XoSearchBoard* searchTab = nullptr;

public slots:
    void setProject(TwProject* p) { project = p; }
    void lookUpdate() {}
    void recentFilesChanged() {}
    void copySelected();
    void cutSelected();
    // Delete and paste belong to the window's own operations; without them nothing happens.
    virtual void deleteSelected() {}

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    XoTabWindow* currentPane() const;
};

// The single window (null before it exists and while the program closes down).
extern TwClipBoardWindow* XoClipBoardWindowOne;
