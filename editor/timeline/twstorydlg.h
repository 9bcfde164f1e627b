// The timelines window: one tab per timeline of the open project. It owns the project file as a
// whole (save, load, the saved step) and is the window undo and recovery restore into.
#pragma once

#include <cstdio>

#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QToolBar>
#include <functional>

#include "twoutputpreset.h"
#include "xohistory.h"
#include "xokeytable.h"
#include "xotimetext.h"

class QKeyEvent;
class QPaintEvent;
class QResizeEvent;
class QTabWidget;
class QToolButton;
class XoTimeStyleButton;
class TwProject;
class VmTimeline;
class TwTimelineWindow;
class TwtlMark;
class TwVolumeIndicator;
class TwClip;
class XoDNDData;
using TwTimeline = VmTimeline;

// A tool window made after the timelines window (the preview, the effects window, the media
// bin) announces itself here, and again with null when it goes. The timelines window wires it
// by its slots' signatures and hands it the current timeline window through follow.
struct TwStoryPeer {
    QObject* window = nullptr;
    std::function<void(TwTimelineWindow*)> follow;
    // The preview only: whether it plays now (a cut made while it plays waits for its end).
    std::function<bool()> playing;
    // The media bin only: its record 0xCF20 of project files (the writer's and reader's result;
    // the reader starts at the record's header); clear empties it for a project without one;
    // snapshot writes the record for an undo snapshot (linked bins' own files left alone).
    std::function<int(FILE*)> save;
    std::function<int(FILE*)> load;
    std::function<void()> clear;
    std::function<int(FILE*)> snapshot;
    // key tells the content apart from what only the views show (empty: unknown); restore
    // reads the record for an undo or redo, keeping the folder shown.
    std::function<QByteArray()> key;
    std::function<int(FILE*)> restore;
};
// The media bin's record in project files.
enum : unsigned short { TW_REC_BIN = 0xCF20 };
enum TwStoryPeerKind { TW_PEER_PREVIEW = 0, TW_PEER_EFFECTS = 1, TW_PEER_BIN = 2, TW_PEER_COUNT = 3 };

// The timelines window's tool bars: a grey gradient at their height behind the buttons.
class TwStoryToolbar : public QToolBar {
    Q_OBJECT
public:
    TwStoryToolbar(const QString& caption, QWidget* parent);
    ~TwStoryToolbar() override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap background_;
};

class TwStoryDlg : public QMainWindow, public XoRestoreTarget {
    Q_OBJECT
public:
    static void oneCreate(QWidget* parent);
    static TwStoryDlg* one();
    static void oneDelete();

    explicit TwStoryDlg(QWidget* parent = nullptr);
    ~TwStoryDlg() override;

    void replace(TwProject* project) override;
    // An undo or redo: as replace, the timeline windows keeping their view and cursor.
    void restore(TwProject* project) override;
    TwTimelineWindow* tlwFind(VmTimeline* timeline) const;
    double timebase() const;

    // Project files.
    int projectSave(FILE* file);
    int savefilename(const QString& name);
    int projectLoad(FILE* file, QString& error, int import);
    int loadfilename(const QString& name, QString& error, int import);
    // Markers: ids unique over all timeline windows.
    TwtlMark* markerAdd(double time, const QString* name, VmTimeline* timeline);
    TwtlMark* markerByIndex(int index, VmTimeline* timeline) const;
    VmTimeline* markerTimeline(TwtlMark* mark) const;
    void markerDelete(TwtlMark* mark);
    int markerDeleteSelected();
    void markerMove(TwtlMark* mark, double time);
    void markerNameSet(TwtlMark* mark, const QString& name);

    // Batch mode: exports the current timeline whole with the export preset.
    int packetRender();

    // XoRestoreTarget.
    int savedMark() const override { return savedStep; }
    void setSavedMark(int number) override { savedStep = number; }
    void setProjectFileName(const QByteArray& localName) override;
    QByteArray currentFileName() const override { return QByteArray(fileName_); }
    void setCaption(const QString& caption) override;
    void flushPreview() override;
    // The parts after the project record: the bin, the preview's state, the export preset.
    int saveParts(FILE* file) override;
    void loadParts(FILE* file) override;
    QByteArray partsKey() override;
    void restoreParts(FILE* file) override;

    // The sound toggle and the level meter of the tool bar, which the preview's playback reads.
    bool soundOn() const;
    TwVolumeIndicator* levelMeter() const { return levelMeter_; }
    TwStoryToolbar* toolBar() const { return toolBar_; }
    TwStoryToolbar* meterBar() const { return meterBar_; }
    // A button of the tool bar by its object name ("mode_insert", "tbb_brender", ...).
    QToolButton* toolButton(const char* name) const;
    XoTimeStyleButton* timeStyleButton() const { return timeStyle_; }

    TwProject* project() const { return project_; }
    TwTimelineWindow* currentWindow() const { return current_; }
    TwTimelineWindow* firstWindow() const { return first_; }
    const char* projectFileName() const { return fileName_; }
    QTabWidget* tabs() const { return tabs_; }

    TwOutputPreset exportPreset;
    int savedStep = 0;

    // Seams of the main window: its caption and its question for a project file name (an empty
    // answer cancels).
    std::function<void(const QString&)> captionSink;
    std::function<QString()> askProjectFilename;
    // Called after every project file loaded (the main window's check of its media).
    std::function<void()> projectLoaded;

    static constexpr int FileNameSize = 384;
    static constexpr int LoadNameMax = 255;

    // Tool windows made later (see TwStoryPeer); the wiring follows at once.
    void setPeer(TwStoryPeerKind kind, const TwStoryPeer& peer);
    const TwStoryPeer& peer(TwStoryPeerKind kind) const { return peers_[kind]; }
    // Forwarded tests of the current timeline window (false without one); the main window asks
    // them for its Edit menu. Paste: a current window and something in the copy buffer.
    Q_INVOKABLE bool copyAllowed() const;
    Q_INVOKABLE bool deleteAllowed() const;
    Q_INVOKABLE bool pasteAllowed() const;
    void UpdateTimeline(int);

public slots:
    void lookUpdate();
    bool ensureProjectIsSaved();
    bool isProjectSaved() const;
    TwTimelineWindow* addTimeline(TwTimeline* prj) { return addTimeline(prj, true); }
    TwTimelineWindow* addTimeline(TwTimeline* prj, bool setAsCurrent);
    void removeTimeline(TwTimelineWindow* rsb);
    void renameTimeline(TwTimelineWindow* rsb);
    void renameTimeline(TwTimeline* prj, QString& str);
    void previewSetTime(double t);
    void setTimestyle(XoTimeStyle ts);
    void PlaceClipOnCursor(XoDNDData* dat) { PlaceClipOnCursor(dat, false); }
    void PlaceClipOnCursor(XoDNDData* dat, bool movecursortoend);
    void PlaybackStopped();
    void OnClipMediaChanged(TwClip* cp);
    void editSettingsDlg();
    void slotExport();
    void cutSelected();
    void deleteSelected();
    void copySelected();
    void paste();
    void setBRButton(bool on);
    void onEndOperation();
    bool setCurrentTimeline(TwTimeline* tl);
    void showClipCurve(TwClip* cp, int pn, int qn, int show);
    void emitClipDeletingSignal(TwClip* cp) { emit clipDeleting(cp); }

private slots:
    void currentTimelineChanged(QWidget* ww);
    void modeInsert(bool on);
    void modeOverwrite(bool on);
    void modeFill(bool on);
    void setBounds();
    void soundTurnOn();
    void brenderTurnOn();
    void tiTurnOn();
    void pdTurnOn();
    void makeCut();
    void nextCut();
    void prevCut();

public:
    // The window's keys: keyPressEvent runs them, the manual lists them.
    static std::span<const XoKeyRow<TwStoryDlg>> keyTable();

protected:
    void keyPressEvent(QKeyEvent* e) override;

signals:
    void timestyleChanged(XoTimeStyle ts);
    void timelinesHaveBeenChanged();
    void clipDeleting(TwClip* cp);

private:
    void replaceProject(TwProject* project, bool keepView);
    // Reads one of the parts after the project record (bin, preview, export preset) at the
    // record's header; false for another record type. A preset no export can take sets refused.
    bool loadPart(unsigned type, FILE* file, QString& error, bool* refused);
    void applyFileName(const QByteArray& name);
    void marksRefresh();
    // The wiring of the current timeline window to the peers (preview, effects window).
    void wirePeers(TwTimelineWindow* previous, TwTimelineWindow* now);
    TwStoryPeer peers_[TW_PEER_COUNT];
    bool effectsEndWired_ = false;
    TwTimelineWindow* wired_ = nullptr;
    TwTimelineWindow* current_ = nullptr;
    TwTimelineWindow* first_ = nullptr;
    TwProject* project_ = nullptr;
    char fileName_[FileNameSize] = {};
    QTabWidget* tabs_ = nullptr;
    // The tool bars (twstorybar.cpp).
    void buildToolBars();
    // The bar shows the current window's mode, clip ends and background rendering.
    void followWindow(TwTimelineWindow* w);
    // The mode ring: one of the three buttons is on.
    void modeSwitched(int mode, bool on);
    TwStoryToolbar* toolBar_ = nullptr;
    TwStoryToolbar* meterBar_ = nullptr;
    QToolButton* modeButtons_[3] = {}; // by mode: fill, insert, overwrite
    QToolButton* boundsButton_ = nullptr;
    QToolButton* brButton_ = nullptr;
    QToolButton* soundButton_ = nullptr;
    XoTimeStyleButton* timeStyle_ = nullptr;
    TwVolumeIndicator* levelMeter_ = nullptr;
};
