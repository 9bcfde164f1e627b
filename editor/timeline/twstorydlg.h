// The timelines window: one tab per timeline of the open project. It owns the project file as a
// whole (save, load, the saved step) and is the window undo and recovery restore into.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>

#include "twoutputpreset.h"
#include "xohistory.h"
#include "xotimetext.h"

class QTabWidget;
class TwProject;
class VmTimeline;
class TwTimelineWindow;
class TwtlMark;
class TwVolumeIndicator;

class TwStoryDlg : public QMainWindow, public XoRestoreTarget {
    Q_OBJECT
public:
    static void oneCreate(QWidget* parent);
    static TwStoryDlg* one();
    static void oneDelete();

    explicit TwStoryDlg(QWidget* parent = nullptr);
    ~TwStoryDlg() override;

    TwTimelineWindow* addTimeline(VmTimeline* timeline, bool makeCurrent);
    void removeTimeline(TwTimelineWindow* w);
    void replace(TwProject* project) override;
    void renameTimeline(TwTimelineWindow* w);
    void renameTimeline(VmTimeline* timeline, const QString& name);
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
    void setCaption(const QString& caption) override;
    void flushPreview() override;

    // The sound toggle and the level meter of the tool bar, which the preview's playback reads.
    // stand-in until the timelines window's tool bar exists: sound on, no meter
    bool soundOn() const { return soundOn_; }
    TwVolumeIndicator* levelMeter() const { return levelMeter_; }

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

    static constexpr int FileNameSize = 384;
    static constexpr int LoadNameMax = 255;

public slots:
    bool isProjectSaved() const;
    bool ensureProjectIsSaved();
    void currentTimelineChanged(QWidget* w);
    void onEndOperation();
    // The current window takes the style, then every receiver of timestyleChanged.
    void setTimestyle(XoTimeStyle style);
    // The preview's shown time moves the current window's cursor without calling it back.
    void previewSetTime(double t);
    // Playback has stopped: the cuts the windows deferred are made.
    void PlaybackStopped();
    // After the preferences changed: the tab position again, then every timeline window's look.
    void lookUpdate();

signals:
    void timelinesHaveBeenChanged();
    void timestyleChanged(XoTimeStyle style);

private:
    void applyFileName(const QByteArray& name);
    void marksRefresh();
    TwTimelineWindow* current_ = nullptr;
    TwTimelineWindow* first_ = nullptr;
    TwProject* project_ = nullptr;
    char fileName_[FileNameSize] = {};
    QTabWidget* tabs_ = nullptr;
    bool soundOn_ = true;
    TwVolumeIndicator* levelMeter_ = nullptr;
};
