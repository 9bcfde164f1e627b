// Dependency records: which time ranges of which tracks used which others while graphs
// rendered, and which ranges an edit makes stale.
#pragma once

#include <mutex>
#include <cstdint>

#include "twsplitarray.h"

class UMP_DepEnv;
class UMP_DepObj;

using UMP_DepCallback = int (*)(void* key, double from, double to);

struct UMP_DepSource {
    UMP_DepObj* obj; // null: free entry
    double from;
    double to;
};

class UMP_DepRef {
public:
    static constexpr int32_t inlineSources = 4;

    UMP_DepRef();
    ~UMP_DepRef();
    UMP_DepRef(const UMP_DepRef&) = delete;
    UMP_DepRef& operator=(const UMP_DepRef&) = delete;

    // Records a use of source at t; the source array grows, so no use is dropped.
    int add(UMP_DepObj* source, double t);
    void clear(UMP_DepObj* owner, double from, double to);

    UMP_DepRef* next = nullptr;
    UMP_DepRef* prev = nullptr;
    UMP_DepObj* owner = nullptr;
    UMP_DepSource* sources;
    UMP_DepSource own[inlineSources];
    int32_t sourceCapacity = inlineSources;
    double from = 0;
    double to = 0;
    int32_t openRange = 0;
    uint32_t marks = 0; // bit 0 visited, bit 1 affected (only during an enumeration)
};

class UMP_DepObj {
public:
    explicit UMP_DepObj(UMP_DepEnv* e) : env(e) {}
    ~UMP_DepObj();
    UMP_DepObj(const UMP_DepObj&) = delete;
    UMP_DepObj& operator=(const UMP_DepObj&) = delete;

    int add(UMP_DepObj* source, double sourceTime, double t);
    UMP_DepRef* refNew(double from, double to);
    void refRemove(UMP_DepRef* r);
    void refMoveToHeap(UMP_DepRef* r);
    void refAdd(UMP_DepRef* r);
    int checkCorrection(void* key, double c0, double c1, double q0, double q1);
    void enumCorrected(void* key, double c0, double c1, double q0, double q1, UMP_DepCallback cb,
                       UMP_DepObj* dependent);

    UMP_DepObj* next = nullptr;
    UMP_DepObj* prev = nullptr;
    UMP_DepEnv* env;
    void* key = nullptr;
    UMP_DepRef* refs = nullptr;
};

class UMP_DepEnv {
public:
    UMP_DepEnv();
    ~UMP_DepEnv();
    UMP_DepEnv(const UMP_DepEnv&) = delete;
    UMP_DepEnv& operator=(const UMP_DepEnv&) = delete;

    int add(void* usedKey, double usedTime, void* userKey, double userTime);
    UMP_DepObj* add(void* key);
    void enumDependent(void* key, double c0, double c1, UMP_DepCallback cb);
    int splitdefault(double t, double* lo, double* hi);
    void reset();
    void objMoveToHeap(UMP_DepObj* o);
    // Replaces the default split points (under the mutex).
    void splitPointsSet(const double* times, int count);

    // Counts for tests: objects and records in use and free, records ever made.
    int objectsInUse() const;
    int freeRefCount() const;
    static int refsMade();

    std::recursive_mutex* mutex; // recursive; a plain pthread mutex so thread checkers see it
    UMP_DepObj* objects = nullptr;
    UMP_DepObj* freeObjects = nullptr;
    UMP_DepRef* freeRefs = nullptr;
    TwSplitArray* splitPoints;

private:
    UMP_DepObj* find(void* key) const;
    static void unlink(UMP_DepObj*& head, UMP_DepObj* o);
};

// The editor's one dependency environment.
extern UMP_DepEnv twCorrector;
