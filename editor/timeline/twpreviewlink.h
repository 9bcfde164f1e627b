// What the timeline windows ask of the preview window, which sits above them: the preview
// registers itself here while it lives.
#pragma once

#include <cstdio>

class QObject;
class UMP_Project;
struct VmTrack;
class XoDiskFramePool;

class TwPreviewLink {
public:
    virtual ~TwPreviewLink() = default;

    // The window itself, for connections by signature.
    virtual QObject* previewObject() = 0;
    // The graph and tracks the preview renders from; (null, null, null) releases them.
    virtual void setRoots(UMP_Project* graph, VmTrack* root, VmTrack* second) = 0;
    virtual VmTrack* rootTrack() const = 0;
    virtual void setFramePool(XoDiskFramePool* pool) = 0;
    // A timeline window goes: the preview lets go of its pool and graph when it holds them.
    virtual void forget(XoDiskFramePool* pool, UMP_Project* graph) = 0;
    virtual void lengthChanged(double from, double to) = 0;
    virtual void PRsegmentchanged(double from, double to) = 0;
    virtual void SetTime(double t) = 0;
    virtual void correction(double from, double to) = 0;
    virtual void flushCorrections() = 0;
    virtual bool isPlaying() = 0;
    virtual void tb_play() = 0;
    virtual void tb_playio() = 0;
    virtual void PRstop(bool moveCursor) = 0;
    virtual int UpdateResolution() = 0;
    virtual void refreshCurrent() = 0;
    virtual void tb_zoombox() = 0;
    // The state record 0xCF48 of project files.
    virtual int save(FILE* f) = 0;
    virtual int load(FILE* f) = 0;
    // Repaints the picture area.
    virtual void worksUpdate() = 0;
};

// The preview, null without one or while the application closes down.
TwPreviewLink* TwPreview();
void TwSetPreview(TwPreviewLink* preview);
// Clears the registration when it names this preview (also while the application closes down).
void TwUnsetPreview(TwPreviewLink* preview);

enum : unsigned short { TW_REC_PREVIEW = 0xCF48 };
