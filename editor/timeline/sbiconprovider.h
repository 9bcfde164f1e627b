// The clip icon thread: cycle after cycle it walks every clip of every timeline of the open
// project, takes the first piece of work it finds (one missing icon picture, or one missing
// stretch of a waveform), renders it through a graph of that clip alone, stores the result in
// the clip's view record under the model lock and asks the current timeline window to repaint.
//
// It never waits for the GUI thread: the repaint is a queued call, dropped once the thread was
// told to exit. Stop and Wake pause and resume it (they do not nest).
#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TwClip;
class VmTimeline;
struct VmTrack;
class UMP_Project;

constexpr int XoIconW = 100;
constexpr int XoIconH = 75;

class SbIconProvider : public QThread {
public:
    static constexpr double wfsplit = 4.0; // seconds of one waveform chunk

    SbIconProvider();
    ~SbIconProvider() override;

    // Asks the thread to exit and breaks the picture render in progress.
    void BreakAndExit();

    // What a cycle found to do; the scan and the stores are public for the tests.
    struct Job {
        enum Kind { None, Picture, Waveform } kind = None;
        TwClip* clip = nullptr;
        VmTimeline* timeline = nullptr;
        VmTrack* track = nullptr;
        double time = 0;       // picture: the slot's time
        double from = 0, to = 0; // waveform chunk, absolute seconds
        int channels = 1;
        bool created = false;  // a waveform record was made by this scan
        UMP_Project* graph = nullptr;
    };
    // One scan under the model lock from the remembered position; the job keeps its graph.
    Job scan();
    // Renders and stores a job (without the model lock while rendering); frees its graph.
    void work(Job& job);

    // Where the next scan resumes.
    VmTimeline* posTimeline = nullptr;
    VmTrack* posTrack = nullptr;
    TwClip* posClip = nullptr;
    int posIcon = 0; // first icon slot still to look at; -1 while the waveform is built

    // Tests replace the repaint (it runs on the GUI thread): the clip, and true when the whole
    // timeline window is to be refreshed because a waveform record was made.
    static std::function<void(TwClip*, bool)> viewUpdate;

protected:
    void run() override;

private:
    bool examine(TwClip* clip, Job* job);
    void renderPicture(Job& job);
    void renderWaveform(Job& job);
    void updateView(TwClip* clip);
    void setGraph(UMP_Project* g);
    UMP_Project* takeGraph();
    // Sleeps up to ms, or less when the thread is told to exit or to go on.
    void pause(int ms);

    std::mutex graphMutex_; // the picture graph, broken from the GUI thread
    UMP_Project* graph_ = nullptr;
    bool waveCreated_ = false;
    std::vector<unsigned char> chunk_;
};

// Pause and resume the icon thread (playback, placing from the media bin).
void SbIconProviderStop();
void SbIconProviderWake();
void SbIconProviderExit();
bool SbIconProviderStopped();

// What the thread reads of the timelines window, kept by the GUI thread: whether the window
// exists, and the frame rate of its current timeline window (25 without one).
void SbIconProviderSetTimelines(bool exists, double rate);
