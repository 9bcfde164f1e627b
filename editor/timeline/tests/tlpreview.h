// A preview for the tests: it does nothing but give the root track it was handed and keep the
// corrections it hears.
#pragma once

#include <utility>
#include <vector>

#include "twpreviewlink.h"

namespace tltest {

struct FakePreview : TwPreviewLink {
    VmTrack* root = nullptr;
    std::vector<std::pair<double, double>> corrections;

    QObject* previewObject() override { return nullptr; }
    void setRoots(UMP_Project*, VmTrack*, VmTrack*) override {}
    VmTrack* rootTrack() const override { return root; }
    void setFramePool(XoDiskFramePool*) override {}
    void forget(XoDiskFramePool*, UMP_Project*) override {}
    void lengthChanged(double, double) override {}
    void PRsegmentchanged(double, double) override {}
    void SetTime(double) override {}
    void correction(double from, double to) override { corrections.emplace_back(from, to); }
    void flushCorrections() override {}
    bool isPlaying() override { return false; }
    void tb_play() override {}
    void tb_playio() override {}
    void PRstop(bool) override {}
    int UpdateResolution() override { return 0; }
    void refreshCurrent() override {}
    void tb_zoombox() override {}
    int save(FILE*) override { return 0; }
    int load(FILE*) override { return 0; }
    void worksUpdate() override {}
};

} // namespace tltest
