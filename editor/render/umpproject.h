// Render graphs: the node list, output nodes, dependency callback and render jobs.
//
// Every request that enters a graph opens a job (renderOn) that keeps what plug-ins obtained
// through the host until it closes (renderOff). Holders that may outlive their graph's owner
// keep a UMP_ProjectHandle: a broken graph is freed only when the last handle and the last job
// are gone, so no holder ever renders through a freed graph.
#pragma once

#include <mutex>
#include <QString>
#include <cstdint>
#include <memory>

#include "umpnode.h"

struct t_XoPic;
struct t_XoSound;
struct TwAudioOne;
struct TwVideoOne;

struct UMP_KeepPool {
    static constexpr int32_t inlineCount = 16;
    int32_t capacity = 0;
    void** items = nullptr; // null while the pool is not set up
    void* inlineSlots[inlineCount] = {};
};

// One render job.
struct UMP_RenderBlock {
    uint32_t active = 0;
    uint32_t breakFlag = 0;
    uintptr_t makeData = 0; // the plug-ins' word, pointer-width
    UMP_KeepPool videoPool;
    UMP_KeepPool audioPool;
    UMP_KeepPool soundPool;
    UMP_KeepPool picturePool;
};

// The call record of one effect-node plug-in call.
struct UMP_RenderInfo {
    UMP_Node* node;
    UMP_RenderBlock* block;

    void keep(t_XoSound* s);
    void keep(t_XoPic* p);
    void keep(TwAudioOne* a);
    void keep(TwVideoOne* v);
    void del(t_XoPic* p);
};

class UMP_Project {
public:
    static constexpr int32_t inlineBlocks = 8;

    UMP_Project();
    ~UMP_Project();
    UMP_Project(const UMP_Project&) = delete;
    UMP_Project& operator=(const UMP_Project&) = delete;

    bool init();
    void addToList(UMP_Node* n);
    void removeFromList(UMP_Node* n);
    bool valid(const UMP_Node* n) const;

    void renderVideoNodeSet(UMP_Node* n) { videoNode = n; }
    UMP_Node* renderVideoNodeSet(void* tag);

    int renderOn();
    void renderOff(int i);
    void renderBreak(int deleteWhenIdle);
    // Job record i (stays at its address while open), null outside [0, blockCapacity).
    UMP_RenderBlock* block(int i);

    int renderVideoToBuffer(double t, int fields, int width, int height, double pixelAspect, double fps, void* buffer,
                            int layout, void* request, int requestLength, QString* error, unsigned flags);
    int renderSoundToBuffer(double t0, double t1, unsigned rate, unsigned channels, unsigned bytesPerSample,
                            void* buffer, unsigned layout, void* request, int requestLength, QString* error,
                            unsigned flags);

    // Handle counting (under mara).
    void retain();
    void release();
    bool broken() const;

    // Fields, in order.
    UMP_Project* next = nullptr;
    UMP_Project* prev = nullptr;
    UMP_Node* nodes = nullptr;
    UMP_Node* videoNode = nullptr;
    UMP_Node* audioNode = nullptr;
    int32_t buildErrors = 0;
    int32_t deleteWhenIdle = 0;
    int32_t blockCapacity = inlineBlocks;
    UMP_DependencyFn dependencyCallback = nullptr;
    void* dependencyData = nullptr;

    static UMP_Project* allprojects;
    static std::recursive_mutex mara; // recursive, process-wide
    static int kcbIndex;

private:
    friend class UMP_JobScope;
    UMP_RenderBlock* open(int* index); // renderOn with the record's address
    void deleteIfIdle();               // under mara
    bool anyActive() const;

    UMP_RenderBlock inline_[inlineBlocks];
    // Further job records in chunks that never move: 8, 16, 32 ... records.
    struct Chunk {
        int32_t first;
        int32_t count;
        std::unique_ptr<UMP_RenderBlock[]> records;
    };
    Chunk* chunks_ = nullptr;
    int32_t chunkCount_ = 0;
    int32_t handles_ = 0;
    int32_t brokenFlag_ = 0;
};

// A counted reference to a graph. A graph broken with renderBreak(1) stays allocated while a
// handle holds it, and declines renders ("Render declined").
class UMP_ProjectHandle {
public:
    UMP_ProjectHandle() = default;
    explicit UMP_ProjectHandle(UMP_Project* p);
    UMP_ProjectHandle(const UMP_ProjectHandle& o);
    UMP_ProjectHandle(UMP_ProjectHandle&& o) noexcept;
    UMP_ProjectHandle& operator=(UMP_ProjectHandle o) noexcept;
    ~UMP_ProjectHandle();

    UMP_Project* get() const { return p_; }
    UMP_Project* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset();

private:
    UMP_Project* p_ = nullptr;
};

// The call record of a host record, null when it has none.
UMP_RenderInfo* getRenderInfo(t_XoHostInfo* host);
