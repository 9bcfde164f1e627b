// Reopening: the process-wide cache of the six most recent fast opens of
// mpegDecOpenMPEG, and recorder (.vro) files opened through their index files.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace mpegdec {
namespace {

// Opening a file again is made cheap here by keeping copies of what an earlier fast open found and
// starting a new instance from them. An OpenKey built by cache_key identifies the file and the
// request; open_from_cache looks it up in the shared slots, while reopen_last compares it with the
// copy held by the instance itself. A hit overlays the result part of the record, copies the
// stored description and lets start_clone open readers and decoders. After a normal open,
// store_in_cache and remember_last make those copies, provided the file still matches the key. The
// slots and both counters are shared by all instances and guarded by g_lock. Recorder files take a
// separate path, through index files lying beside them.
constexpr size_t kMaxName = 4095;
constexpr int kSlots = 6;

struct AudioIndexFree {
    void operator()(AudioState* a) const { free_audio_index(a); }
};
using AudioIndex = std::unique_ptr<AudioState, AudioIndexFree>;

// The slot owns its description and audio index outright, so it outlives the instance it was
// copied from. The other members mean something only while used is true.
struct Slot {
    bool used = false;
    OpenKey key;
    mpegDecInfo record{};
    std::unique_ptr<Private> state;
    AudioIndex audio;
};

std::mutex g_lock;
Slot g_slots[kSlots];
int g_next = 0;
int g_hits = 0;
int g_reuses = 0;

bool same_key(const OpenKey& a, const OpenKey& b)
{
    // The whole choice array is compared, so asking for another audio track of the same file is a
    // miss, as is any change of size or modification time.
    return a.name == b.name && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec && a.size == b.size &&
           std::memcmp(a.choice, b.choice, sizeof a.choice) == 0 && a.flags == b.flags;
}

// The part of the record that an open fills in: from is_open up to the resources.
constexpr size_t kResultsBegin = offsetof(mpegDecInfo, is_open);
// Both bounds follow the member order of mpegDecInfo: a member moved across either one changes
// whether a reopen overwrites it.
constexpr size_t kResultsEnd = offsetof(mpegDecInfo, state_size);

bool examine(const char* name, OpenKey& key)
{
    struct stat st;
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    key.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    key.mtime_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    key.size = static_cast<uint64_t>(st.st_size); // all 64 bits: files over 4 GiB differ too
    return true;
}

// The name without its extension plus ext; empty when the file cannot be read or the
// name is too long.
std::string index_name(const std::string& name, const char* ext)
{
    // "clip.vro" with ".vdx" gives "clip.vdx"; a name without a dot just gets ext appended.
    const size_t dot = name.rfind('.');
    std::string out = (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
    if (out.size() > kMaxName) return std::string();
    return out;
}

// The caller's options of this open over those of the open that was kept.
void take_options(mpegDecInfo* info, Private& p)
{
    p.flags = info->flags;
    p.no_reorder = info->no_reorder;
    p.options3 = info->options3;
    // A size of 0 or less becomes 1 MiB, and a small one such as 1000 is raised to 4096.
    p.buffer_size =
        info->buffer_size > 0 ? std::max<uint32_t>(static_cast<uint32_t>(info->buffer_size), 4096) : 1048576;
}

} // namespace

// False means that this open cannot be cached: input from callbacks has no file to stat, and
// without fast_index nothing is kept. On success the key holds the file's state at the time of the
// call, which the storing functions compare with its state afterwards.
bool cache_key(mpegDecInfo* info, OpenKey& key)
{
    const char* name = info->file_name;
    if (!name || !name[0] || !info->fast_index || info->use_file_cb || info->stream_read) return false;
    if (std::strlen(name) > kMaxName) return false;
    if (has_extension(name, ".ifo") || has_extension(name, ".mzl") || has_extension(name, ".vro")) return false;
    key.name = name;
    key.choice[0] = info->video_choice;
    key.choice[1] = info->audio_choice;
    key.choice[2] = info->choice4;
    key.choice[3] = info->subpic_choice;
    key.choice[4] = info->search_stop;
    key.choice[5] = info->search_mb;
    key.flags = info->flags;
    return examine(name, key);
}

// Returns 0 on a hit and 1 when the caller has to open normally. The lock is held throughout, so
// the slot cannot be replaced while it is being copied; since std::mutex is not recursive, nothing
// called from here may take g_lock.
int open_from_cache(mpegDecInfo* info, const OpenKey& key)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slots[i].used || !same_key(g_slots[i].key, key)) continue;
        if (mpegdec_open_cached(info, i) == 0) {
            ++g_hits;
            return 0;
        }
        // A failed start may leave a description and readers behind, so they are released before
        // the miss is reported.
        mpegDecCloseMPEG(info);
        break;
    }
    return 1;
}

void store_in_cache(mpegDecInfo* info, const OpenKey& key)
{
    Private* p = priv(info);
    // Only fast opens of a plain name that did not fall back to a full scan.
    if (!p || p->full_scan || p->segment_list || p->title) return;
    OpenKey now = key;
    // The file is examined again after the open: if it grew or was rewritten meanwhile, the
    // description may not fit it and is not kept.
    if (!examine(key.name.c_str(), now) || !same_key(now, key)) return;
    std::unique_ptr<Private> state(clone_description(*p));
    if (!state) return;
    AudioIndex audio(copy_audio_index(p->audio_state));
    // An entry lacking the audio index that its source had would be incomplete, so nothing is
    // stored.
    if (p->audio_state && !audio) return;
    std::lock_guard<std::mutex> guard(g_lock);
    // Slots are filled in a ring, 0 to 5 and then 0 again, which overwrites the oldest entry. The
    // copies were made before locking, so a failed allocation leaves the ring as it was.
    Slot& s = g_slots[g_next];
    s.used = true;
    s.key = key;
    std::memcpy(static_cast<void*>(&s.record), info, sizeof s.record);
    // The copied pointer belongs to the caller's instance, which may be closed long before this
    // slot is used.
    s.record.priv = nullptr;
    s.state = std::move(state);
    s.audio = std::move(audio);
    g_next = (g_next + 1) % kSlots;
}

int cache_slot_of(const char* name)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (int i = 0; i < kSlots; ++i)
        if (g_slots[i].used && name && g_slots[i].key.name == name) return i;
    return -1;
}

int cache_hits()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hits;
}

void clear_open_cache()
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (Slot& s : g_slots) {
        s.used = false;
        s.state.reset();
        s.audio.reset();
    }
    g_next = 0;
}

// Returns 0 once opened through at least one readable index file, otherwise 1. A missing index is
// passed on as an empty name; with both missing, info is left untouched.
int open_recorder(mpegDecInfo* info)
{
    const std::string name = info->file_name;
    std::string video = index_name(name, ".vdx"), audio = index_name(name, ".adx");
    if (!video.empty() && access(video.c_str(), R_OK) != 0) video.clear();
    if (!audio.empty() && access(audio.c_str(), R_OK) != 0) audio.clear();
    if (video.empty() && audio.empty()) return 1;
    if (mpegDecOpenMPEGIdx(info, audio.c_str(), video.c_str(), 0) == 0) return 0;
    info->file_name = info->name_copy[0] ? info->name_copy : info->file_name;
    return 1;
}

void save_recorder_index(mpegDecInfo* info)
{
    const std::string name = info->file_name;
    const std::string video = index_name(name, ".vdx"), audio = index_name(name, ".adx");
    // Video and audio go out in separate calls, the empty name marking the half that is not
    // written.
    if (info->video_present && !video.empty()) mpegDecSaveIdx(info, "", video.c_str());
    if (info->audio_present && !audio.empty()) mpegDecSaveIdx(info, audio.c_str(), "");
}

// What mpegDecOpen keeps of an instance's last fast open.
struct Reuse {
    OpenKey key;
    mpegDecInfo record{};
    std::unique_ptr<Private> state;
    AudioIndex audio;
};

void remember_last(mpegDecInfo* info, const OpenKey& key)
{
    Private* p = priv(info);
    if (!p || p->full_scan || p->segment_list || p->title) return;
    OpenKey now = key;
    if (!examine(key.name.c_str(), now) || !same_key(now, key)) return;
    auto reuse = std::shared_ptr<Reuse>(new (std::nothrow) Reuse);
    if (!reuse) return;
    reuse->state.reset(clone_description(*p));
    if (!reuse->state) return;
    reuse->audio.reset(copy_audio_index(p->audio_state));
    if (p->audio_state && !reuse->audio) return;
    reuse->key = key;
    std::memcpy(static_cast<void*>(&reuse->record), info, sizeof reuse->record);
    reuse->record.priv = nullptr;
    // Assigned last, so that a failure in any earlier step leaves the previously remembered open
    // in place.
    p->reuse = std::move(reuse);
}

int reopen_last(mpegDecInfo* info, const OpenKey& key)
{
    Private* p = priv(info);
    if (!p || !p->reuse || !same_key(p->reuse->key, key)) return 1;
    // This second reference keeps the copy alive for the whole call, even if p->reuse is dropped
    // on the way.
    const std::shared_ptr<Reuse> reuse = p->reuse;
    std::memcpy(reinterpret_cast<uint8_t*>(info) + kResultsBegin,
                reinterpret_cast<const uint8_t*>(&reuse->record) + kResultsBegin, kResultsEnd - kResultsBegin);
    info->file_name = info->name_copy;
    info->is_open = 0;
    if (!assign_description(*p, *reuse->state, true)) return 1;
    take_options(info, *p);
    if (start_clone(info, reuse->audio.get(), true)) {
        mpegDecClose(info);
        return 1;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_reuses;
    return 0;
}

int reuse_hits()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_reuses;
}

} // namespace mpegdec

using namespace mpegdec;

// Takes no lock itself, because open_from_cache already holds g_lock when calling it. After a
// failure in start_clone, info->priv is already set and the caller must close info.
int mpegdec_open_cached(mpegDecInfo* info, int slot)
{
    if (!info || slot < 0 || slot >= kSlots || !g_slots[slot].used) return 1;
    const Slot& s = g_slots[slot];
    // The caller's inputs, options and resources stay; the description is the slot's.
    std::memcpy(reinterpret_cast<uint8_t*>(info) + kResultsBegin,
                reinterpret_cast<const uint8_t*>(&s.record) + kResultsBegin, kResultsEnd - kResultsBegin);
    info->file_name = info->name_copy;
    info->is_open = 0;
    // A default output format is chosen from the flags only if none is set: flags of 11 give BGR3,
    // 3 gives BGRA and 1 gives YV12, while an even value leaves fourcc at 0.
    if (!info->fourcc) {
        if ((info->flags & 3) == 3)
            std::memcpy(&info->fourcc, (info->flags & 11) == 11 ? "BGR3" : "BGRA", 4);
        else if (info->flags & 1)
            std::memcpy(&info->fourcc, "YV12", 4);
    }
    Private* q = clone_description(*s.state);
    if (!q) {
        report(info, "Unable to allocate memory for decoders");
        return 1;
    }
    // This must follow the clone, which brings along the flags, options3 and buffer size of the
    // earlier open.
    take_options(info, *q);
    info->priv = q;
    return start_clone(info, s.audio.get(), true);
}
