// What render callbacks of every family share: the error-text rule, owned pictures and sounds
// that are freed on every failure path, clamped parameter reads, break polling, and the set of
// per-clip records a library made (user data it did not make is never read).
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "velmira/xohost.h"
#include "xopic.h"
#include "xosound.h"
#include "twaudioone.h"
#include "twvideoone.h"

namespace xo {

inline XoHostFunctions* fn(t_XoHostInfo* host) { return host->functions; }

// Sets the text and answers 0 (the failure result of int and pointer callbacks alike).
inline int fail(t_XoHostInfo* host, const char* text)
{
    fn(host)->TwErrorSet(host, text);
    return 0;
}

// True when the current call already holds an error text.
inline bool errorSet(t_XoHostInfo* host) { return fn(host)->TwErrorGet && fn(host)->TwErrorGet(host, nullptr, 0) != 0; }

// Keeps a text a host service set; sets ours only when there is none.
inline int failKeep(t_XoHostInfo* host, const char* text)
{
    if (!errorSet(host)) fn(host)->TwErrorSet(host, text);
    return 0;
}

inline bool breakRequested(t_XoHostInfo* host) { return fn(host)->myRenderBreak && fn(host)->myRenderBreak(host) != 0; }

// A picture or sound the callback made: freed through the host (slot 6 or 17) unless released
// to the caller.
template <typename T>
class Owned {
public:
    Owned(t_XoHostInfo* host, T* object) : host_(host), object_(object) {}
    ~Owned()
    {
        if (!object_) return;
        if constexpr (std::is_same_v<T, t_XoPic>)
            fn(host_)->XoPicDelete(object_);
        else
            fn(host_)->XoSoundDelete(object_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release()
    {
        T* p = object_;
        object_ = nullptr;
        return p;
    }

private:
    t_XoHostInfo* host_;
    T* object_;
};
using OwnedPic = Owned<t_XoPic>;
using OwnedSound = Owned<t_XoSound>;

// Parameter reads at a curve position, limited where the field itself does not limit.
inline double floatAt(t_XoHostInfo* host, int id, double position)
{
    return fn(host)->myParamFloatGet(host, id, 0, position);
}
inline double floatAt(t_XoHostInfo* host, int id, double position, double low, double high)
{
    return std::clamp(floatAt(host, id, position), low, high);
}
inline int intOf(t_XoHostInfo* host, int id) { return fn(host)->myParamIntGet(host, id, 0); }

// A blend weight on the 0 to 4096 scale from an opacity.
inline int weight4096(double opacity) { return std::clamp(int(opacity * 4096.0), 0, 4096); }

// The picture of an Input field at time t, owned by the render context: null with "Input not
// assigned" when the field holds no input, null with the host's text when it is not rendered.
inline t_XoPic* pullInput(t_XoHostInfo* host, int field, double t, int index = 0)
{
    const intptr_t input = fn(host)->myParamInputGet(host, field, index);
    if (!input) {
        fail(host, "Input not assigned");
        return nullptr;
    }
    return fn(host)->myRenderPic(host, input, t);
}

// The real-time call's buffers as pictures at (0, 0); false with "Unsupported pixel depth"
// unless they hold 32-bit pixels.
struct RtPictures {
    t_XoPic a{}, b{}, out{};
};
inline bool rtPictures(t_XoHostInfo* host, RtPictures* rt)
{
    if (host->bitsPerPixel != 32) {
        fail(host, "Unsupported pixel depth");
        return false;
    }
    if (host->width > 32767 || host->height > 32767) return fail(host, "Too big resolution") != 0;
    for (auto [pic, buffer] :
         {std::pair{&rt->a, host->inputA}, std::pair{&rt->b, host->inputB}, std::pair{&rt->out, host->output}}) {
        pic->width = int16_t(host->width);
        pic->height = int16_t(host->height);
        pic->pix32 = static_cast<_color_t*>(buffer);
    }
    return true;
}

// The per-clip records a library made, each with the tag of its type. A clip's user-data word
// may be left by another effect the clip had before (of another library, or of this one with
// another record type); only words in the set under the wanted tag are taken as records.
class LiveRecords {
public:
    void add(void* record, const void* tag)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_[record] = tag;
    }
    void remove(void* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.erase(record);
    }
    bool contains(void* record, const void* tag) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = live_.find(record);
        return it != live_.end() && it->second == tag;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<void*, const void*> live_;
};

LiveRecords& liveRecords();

// One tag per record type.
template <typename T>
const void* recordTag()
{
    static const char tag = 0;
    return &tag;
}

template <typename T>
void addRecord(T* record)
{
    liveRecords().add(record, recordTag<T>());
}

// The clip's user data when it is one of this library's live records of type T, else null.
template <typename T>
T* clipRecord(t_XoHostInfo* host)
{
    if (!fn(host)->myClipUserDataGet) return nullptr;
    void* word = fn(host)->myClipUserDataGet(host);
    return word && liveRecords().contains(word, recordTag<T>()) ? static_cast<T*>(word) : nullptr;
}

} // namespace xo
