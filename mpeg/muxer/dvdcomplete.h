// The file writer's DVD completion: VOBU and cell tables collected through
// notices while the multiplex runs, and the rewrite of every navigation pack's
// search and synchronisation fields when the files are closed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct muxDvdSegment {
    uint32_t firstVobu = 0;
    uint32_t vobus = 0;
    uint32_t endTime = 0;
    std::string name;
};

struct muxDvdCompletion {
    bool aborted = false;
    bool highlight = false;
    std::vector<uint32_t> sector, duration, flags; // per VOBU
    std::vector<uint32_t> cells;                   // VOBU indices where cells begin
    std::vector<std::vector<int32_t>> audioSync, subpicSync;
    int32_t audioBoundary = 0;
    std::vector<muxDvdSegment> segments;

    // Answers the notice when it is one of the completion's; false otherwise.
    bool notice(uint32_t value, uint32_t code, void* info, uint32_t size, int* result);
    bool newSegment(const std::string& name);
    void complete() const;
};

// Begins DVD mode; null when the tables cannot be made.
std::unique_ptr<muxDvdCompletion> muxDvdBegin(const std::string& firstFile);
