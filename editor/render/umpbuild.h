// Builders that turn timelines, tracks and clips of the edit model into render graphs.
#pragma once

#include <unordered_map>
#include <vector>

class UMP_Project;
class UMP_Node;
class VmTimeline;
struct VmTrack;
class TwClip;

// One built track (time-switch node) or material clip (top of its filter chain).
struct UMPcorr {
    UMP_Node* node;
    VmTrack* track;
    TwClip* clip;
};

// The entries of one build; the entry added last wins a lookup. The lookups go through
// indexes of the entries, by track (entries without clip) and by clip.
class UMPcorrContent {
public:
    void add(UMP_Node* node, VmTrack* track, TwClip* clip);
    UMP_Node* trackNode(const VmTrack* track) const;
    UMP_Node* clipNode(const TwClip* clip) const;
    bool clipListed(const TwClip* clip) const;
    // Room for this many entries with a clip, made at once.
    void reserve(size_t clips);

private:
    std::vector<UMPcorr> entries_;
    std::unordered_map<const VmTrack*, UMP_Node*> byTrack_; // the last entry without clip
    std::unordered_map<const TwClip*, UMP_Node*> byClip_;   // the last entry of the clip
};

UMP_Project* TwProjectToUMP(VmTimeline* timeline, double from, double to);
UMP_Node* TwTrackToNode(VmTrack* track, UMP_Project* graph, UMPcorrContent* list, UMP_Node* black, UMP_Node* behind);
UMP_Node* TwClipToNode(TwClip* clip, UMP_Project* graph, UMPcorrContent* list, UMP_Node* black, int withFilters,
                       UMP_Node* behind);
UMP_Project* TwClipToUMP(TwClip* clip, int withFilters);
int TwClipParamsNumber(TwClip* clip, int fields);

void TwumpDependencySet(UMP_Project* graph);
int AddDependencyCBFun(void* data, void* usedTag, double usedTime, void* userTag, double userTime);
void TwumpSplitMake(VmTimeline* timeline);

void TwRenderRamProxySet(unsigned v);
unsigned TwRenderRamProxyGet();
void TwRenderSoundPause(int);

// Nested timelines deeper than this fail their build (a timeline that nests itself).
constexpr int TW_NESTING_LIMIT = 32;
