// What render callbacks of every family share: the error-text rule, owned pictures and sounds
// that are freed on every failure path, clamped parameter reads, break polling, and the set of
// per-clip records a library made (user data it did not make is never read).
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "velmira/xohost.h"
#include "xopic.h"
#include "xosound.h"
#include "twaudioone.h"
#include "twvideoone.h"

namespace xo {

inline XoHostFunctions* fn(t_XoHostInfo* host)
{
    return host->functions;
}

// Sets the text and answers 0 (the failure result of int and pointer callbacks alike).
inline int fail(t_XoHostInfo* host, const char* text)
{
    fn(host)->TwErrorSet(host, text);
    return 0;
}

// True when the current call already holds an error text.
inline bool errorSet(t_XoHostInfo* host)
{
    return fn(host)->TwErrorGet && fn(host)->TwErrorGet(host, nullptr, 0) != 0;
}

// Keeps a text a host service set; sets ours only when there is none.
inline int failKeep(t_XoHostInfo* host, const char* text)
{
    if (!errorSet(host))
        fn(host)->TwErrorSet(host, text);
    return 0;
}

inline bool breakRequested(t_XoHostInfo* host)
{
    return fn(host)->myRenderBreak && fn(host)->myRenderBreak(host) != 0;
}

// A picture the callback made: freed (slot 6) unless released to the caller.
class OwnedPic {
public:
    OwnedPic(t_XoHostInfo* host, t_XoPic* pic) : host_(host), pic_(pic) {}
    ~OwnedPic()
    {
        if (pic_)
            fn(host_)->XoPicDelete(pic_);
    }
    OwnedPic(const OwnedPic&) = delete;
    OwnedPic& operator=(const OwnedPic&) = delete;
    t_XoPic* get() const { return pic_; }
    t_XoPic* operator->() const { return pic_; }
    explicit operator bool() const { return pic_ != nullptr; }
    t_XoPic* release()
    {
        t_XoPic* p = pic_;
        pic_ = nullptr;
        return p;
    }

private:
    t_XoHostInfo* host_;
    t_XoPic* pic_;
};

// A sound the callback made: freed (slot 17) unless released.
class OwnedSound {
public:
    OwnedSound(t_XoHostInfo* host, t_XoSound* sound) : host_(host), sound_(sound) {}
    ~OwnedSound()
    {
        if (sound_)
            fn(host_)->XoSoundDelete(sound_);
    }
    OwnedSound(const OwnedSound&) = delete;
    OwnedSound& operator=(const OwnedSound&) = delete;
    t_XoSound* get() const { return sound_; }
    t_XoSound* operator->() const { return sound_; }
    explicit operator bool() const { return sound_ != nullptr; }
    t_XoSound* release()
    {
        t_XoSound* s = sound_;
        sound_ = nullptr;
        return s;
    }

private:
    t_XoHostInfo* host_;
    t_XoSound* sound_;
};

// Parameter reads at a curve position, limited where the field itself does not limit.
inline double floatAt(t_XoHostInfo* host, int id, double position)
{
    return fn(host)->myParamFloatGet(host, id, 0, position);
}
inline double floatAt(t_XoHostInfo* host, int id, double position, double low, double high)
{
    return std::clamp(floatAt(host, id, position), low, high);
}
inline int intOf(t_XoHostInfo* host, int id)
{
    return fn(host)->myParamIntGet(host, id, 0);
}

// A blend weight on the 0 to 4096 scale from an opacity.
inline int weight4096(double opacity)
{
    return std::clamp(int(opacity * 4096.0), 0, 4096);
}

// The per-clip records a library made. A clip's user-data word may be left by another effect
// the clip had before; only words in the set are taken as records.
class LiveRecords {
public:
    void add(void* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.insert(record);
    }
    void remove(void* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.erase(record);
    }
    bool contains(void* record) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.count(record) != 0;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<void*> live_;
};

LiveRecords& liveRecords();

// The clip's user data when it is one of this library's live records, else null.
template <typename T>
T* clipRecord(t_XoHostInfo* host)
{
    if (!fn(host)->myClipUserDataGet)
        return nullptr;
    void* word = fn(host)->myClipUserDataGet(host);
    return word && liveRecords().contains(word) ? static_cast<T*>(word) : nullptr;
}

}  // namespace xo
