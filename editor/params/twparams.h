// The parameter panel: a scrolling column of clip effect blocks, one per clip handed to it, in
// the order they came, with a spacer below the last. It relays the blocks' signals under clip
// names, turns the change flag into EndOperationSignal (re-rendering), tracks which parameters
// are open and hands time, time base, time style and look down to the blocks.
#pragma once

#include <map>
#include <vector>

#include "twparamctrl.h"
#include "velmira/xorecords.h"

class QScrollArea;
class QVBoxLayout;
class TwClip;
class TwParamCtrl_ClipDataBlock;
class TwParamCtrl_DataBlock;
class VmTimeline;

class TwParams : public TwParamCtrl {
    Q_OBJECT
public:
    explicit TwParams(QWidget* parent);
    // Removes the blocks first, while their signals still reach a whole panel.
    ~TwParams() override;

    // The call type under which plug-in dialog callbacks find their block; allocated on first
    // use (panel or data-block dialog), -1 when the host has no free slot.
    static int CT_TWPARAMS;
    static int callType();
    // Slider, angle and colour controls edit the selected key of their curve.
    static bool sliderAdjustsSelectedKey;

    TwParamCtrl_ClipDataBlock* addClip(TwClip* clip, bool open);
    TwParamCtrl_DataBlock* addDataBlock(DForm* df, void* data, const char* title);
    TwParamCtrl* addParamCtrl(DForm*, void*, int, int) { return nullptr; }
    void removeDataBlock(void*) {}
    void removeParamCtrl(void*, int, int) {}
    void clear();
    bool clipParamsOpened(TwClip* clip) const;
    void selectNone();
    // The clip's block, or null.
    TwParamCtrl_ClipDataBlock* blockOf(const TwClip* clip) const;
    // The clips the blocks show, in their order.
    std::vector<TwClip*> shownClips() const;
    // After the project was replaced (undo, redo, loading): the block of every clip named in
    // rebound shows the clip it maps to, or goes when that is null; other blocks stay.
    void rebindClips(const std::map<const TwClip*, TwClip*>& rebound);
    // Every panel alive (the effects window's and those scripts make), oldest first.
    static const std::vector<TwParams*>& panels();

    QVBoxLayout* contentsLayout = nullptr;
    QWidget* contents = nullptr;
    QScrollArea* scrollView = nullptr;
    TwParamSpacer* spacer = nullptr;
    VmTimeline* timeline = nullptr;

private slots:
    void removeCtrl(TwParamCtrl* ctrl);
    void clipMediaWasSetToPlayer(void* uid, t_TwMedia* md);

public slots:
    void lookUpdate() override;
    void replaceClip(TwClip* oldcp, TwClip* newcp);
    void dataWasChanged(int phase, DForm* df, void* data, int n, int i) override;
    void clipDataWasChanged(TwClip* clip, int phase, DForm* df, void* data, int n, int i);
    void mediaHasTrimmed(void* usr, t_TwMedia* newmd, bool copy);
    void controlWasOpen(int open, DForm* df, void* data, int n, int i) override;
    void onClipMediaChanged(TwClip* cp);
    void setTimeline(VmTimeline* tl);
    void removeClip(TwClip* clip);

signals:
    void EndOperationSignal();
    void clipMediaChanged(TwClip* cp);
    void clipDataChanged(TwClip* clip, int phase, DForm* df, void* data, int n, int i);
    void clipMediaSetToPlayer(void* uid, t_TwMedia* md);
    void clipParamOpened(TwClip* clip, int n, int i, int on);
    // rebindClips changed or dropped blocks.
    void clipsRebound();

private:
    void appendBlock(TwParamCtrl* block);
    void newSpacer();
};
