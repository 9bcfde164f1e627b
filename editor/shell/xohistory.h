// The undo history: every edit of the open project is written as a numbered snapshot file in
// the temporary directory; undo and redo load a step's snapshot into a new project that replaces
// the open one.
//
// A snapshot is named from the run's three prefix letters and a five-digit step number
// ("abc00042.sav") and holds the step name (0xCF4A, 16-bit text), the project (0xBF00) and then
// the parts a project file holds after its project (the bin, the preview, the export preset),
// which a recovery reads (an undo or redo reads the bin). Each run holds an exclusive flock on
// "<letters>.lock" in the same directory for its life, so a live run's files are never taken
// for a lost project.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

class TwProject;
class QWidget;

// Record type of the step name at the head of a snapshot.
constexpr unsigned REC_UNDONAME = 0xCF4A;
constexpr int XO_HISTORY_NUMBERS = 100000; // step numbers run 0 to 99999 and wrap

struct XoHistoryItem {
    XoHistoryItem* prev = nullptr; // older step
    XoHistoryItem* next = nullptr; // newer step (redo)
    QString name;
    int number = 0; // snapshot file number
    std::vector<char> memory; // the snapshot itself, when the history keeps no files
    QByteArray partsKey;      // the restore target's parts key when the step was recorded
    QByteArray fileName;      // the project file the window named when the step was recorded
};

class XoHistory {
public:
    XoHistory() = default;
    ~XoHistory();
    XoHistory(const XoHistory&) = delete;
    XoHistory& operator=(const XoHistory&) = delete;

    // Chooses free prefix letters and records the first step ("New project" for a null name);
    // steps recorded before it are dropped.
    // Without files (or when no letters can be locked) the snapshots are kept in memory only.
    int Init(const char* name, bool files = true);
    // Takes over the run of a recovered snapshot (full path): its letters and number.
    int InitByRecover(const char* path);
    // The recovered project was shown and the editor went on: a later stop of the editor is no
    // longer taken for one the project caused.
    void RecoveredProjectShown();
    void HoldProject(const QString& name, unsigned serial);
    // Writes the current step's snapshot file again (its name kept, no new step): the open
    // project's parts changed where no step records it (the bin took an exported file).
    void Rewrite();
    // Moves steps back (negative) or forward and makes that snapshot the open project; 1 when moved.
    int Undo(int steps);
    // Name of the step that far from the current one; a null string past the ends.
    QString UndoName(int steps) const;
    void ItemAdd(const QString& name, int number);
    void ItemRemove(XoHistoryItem* item);

    // The project counts as saved while the mark stored at save time is negative or the number.
    bool isSaved(int savedMark) const { return savedMark < 0 || savedMark == number; }
    // Snapshot path of a step number ("" before the history is set up).
    std::string fileName(int n) const;
    // What the destructor does: removes the run's files, releases its letters, frees the steps.
    void clear();

    // Fields, in order. prefix: temporary directory, "/" and the letters; empty until set up.
    std::string prefix;
    int number = 0;
    XoHistoryItem* current = nullptr;
    int canUndo = 0;
    unsigned lastSerial = 0;
    // Snapshots kept in the steps' memory, not in files: no run lock was taken, so this run
    // writes and deletes no file of the temporary directory.
    bool inMemory = false;

private:
    // Writes the current step's snapshot file of the open project; false when it failed.
    bool writeSnapshot();
    // The same into the current step's memory.
    bool writeMemory();
    void setLetters(const std::string& dir, const std::string& letters, int lockFd);
    void removeRunFiles();
    // Frees every step; the run's files and letters stay.
    void dropSteps();
    void toMemory();
    int lockFd_ = -1;
    std::string lockPath_;
    std::string recoveringMark_; // removed once the recovered project was shown, a snapshot written, or at the end
};

extern XoHistory Vmhist;
// Steps kept before the current one ("UndoSteps", default 50).
extern int XoUndoLevels;
// The open project; undo, redo and recovery set it to the project they load.
extern TwProject* Vmprj;

// The history's texts.
enum XoUndoText {
    XO_UNDO_UNKNOWN,
    XO_UNDO_NOFILE,
    XO_UNDO_SAVEFAIL,
    XO_UNDO_NOUNDO,
    XO_UNDO_LOADFAIL,
    XO_UNDO_CLEANUP,
    XO_UNDO_NEWPROJECT,
    XO_UNDO_COUNT
};
extern QString STRI[XO_UNDO_COUNT];
// Fills STRI and installs the history as the model's undo hooks.
void XoUndoStrings();
void XoInstallUndoHooks();

// The printf forms of the undo points (the QString forms are the model's, twundohook.h); the
// name is cut at 511 bytes.
void XoHoldProject(TwProject* project, const char* format, ...) __attribute__((format(printf, 2, 3)));
void XoHoldProjectSerial(TwProject* project, unsigned serial, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Index of the first of the five digits of a snapshot name (with or without directory), or 0.
int myStringCheckForSaveName(const QString& name);
// The same on the 8-bit name as the directory holds it: a byte index.
int XoSaveNameDigits(const std::string& name);

// The window the history restores into: the timelines window shows the project, keeps the saved
// mark and the current file name; the main window owns the caption and the boxes.
class XoRestoreTarget {
public:
    virtual ~XoRestoreTarget() = default;
    // Shows the project (already Vmprj); the caller destroys the one shown before.
    virtual void replace(TwProject* project) = 0;
    // The same for the project an undo or redo rebuilt: the windows keep their view.
    virtual void restore(TwProject* project) { replace(project); }
    // The parts of a project file after the project record (a snapshot file carries them
    // after it, so that a recovery brings them back; undo reads the project alone). 1 when
    // written; loadParts reads them from a recovered snapshot (the file's position anywhere).
    virtual int saveParts(FILE*) { return 1; }
    virtual void loadParts(FILE*) {}
    // What the parts hold that an undo brings back (the bin's content; empty when unknown), and
    // the undo or redo of a step that changed it: the bin read from the target's snapshot.
    virtual QByteArray partsKey() { return {}; }
    virtual void restoreParts(FILE*) {}
    virtual int savedMark() const = 0;
    virtual void setSavedMark(int number) = 0;
    virtual void setProjectFileName(const QByteArray& localName) = 0;
    // The project file named now (empty for an untitled project).
    virtual QByteArray currentFileName() const { return {}; }
    virtual void setCaption(const QString& caption) = 0;
    // Redraws the preview's current frame when the preview exists.
    virtual void flushPreview() {}
    // Parent of the history's boxes.
    virtual QWidget* boxParent() { return nullptr; }
};
// Null: no timelines window (undo and recovery do nothing).
void XoSetRestoreTarget(XoRestoreTarget* target);
XoRestoreTarget* XoGetRestoreTarget();
// The window the history's boxes sit on: the main window when one set itself, else the restore
// target's choice (null without either).
void XoSetHistoryBoxParent(QWidget* window);
QWidget* XoHistoryBoxParent();
