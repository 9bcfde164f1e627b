// Instance life cycle, the default resources and the last-error text.
#include "mpegdec_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "asciicase.h"

namespace mpegdec {
namespace {

// Creates and tears down reader records and keeps one process-wide error text. A record holds the
// caller-visible fields, while its private state hangs off priv and lives from creation until the
// record is freed or fully closed. Services a resource callback supplies are stored first, and
// silent or C-library defaults then fill the gaps, so later code can call the printers and the
// allocator without null checks. Closing drops what an open built but can leave the private state
// for another open. The error text is shared by all instances, so writers take the lock.
std::mutex g_error_lock;
char g_last_error[4096];

int silent_printf(const char*, ...) { return 0; }
int silent_prg_printf(int, const char*, ...) { return 0; }
void silent_progress(const char*, int*) {}
void* libc_malloc(size_t n) { return std::malloc(n); }
void libc_free(void* p) { std::free(p); }

// Runs after take_resources, because it fills only fields that are still null and so also covers
// names for which rc returned null.
void fill_defaults(mpegDecInfo* info)
{
    fill_services(info);
    if (!info->get_rc) info->get_rc = library_get_rc;
}

// rc must not be null. Results are stored unchecked, replacing earlier values, so fill_defaults
// has to follow. The allocator is not fetched here, since the callers resolve it before the record
// exists.
void take_resources(mpegDecInfo* info, get_rc rc)
{
    info->get_rc = rc;
    info->free = reinterpret_cast<mpegFreeFn>(rc("free"));
    info->err_printf = reinterpret_cast<mpegPrintfFn>(rc("err_printf"));
    info->prg_printf = reinterpret_cast<mpegDecPrgPrintfFn>(rc("prg_printf"));
    info->wrn_printf = reinterpret_cast<mpegPrintfFn>(rc("wrn_printf"));
    info->inf_printf = reinterpret_cast<mpegPrintfFn>(rc("inf_printf"));
}

void set_defaults(mpegDecInfo* info)
{
    info->flags = 7;
    info->options2 = 7;
    info->video_choice = 1;
    info->audio_choice = 1;
    info->subpic_choice = 1;
    info->dvd_pgc = 1;
    info->dvd_sel2 = 1;
    info->dvd_sel3 = 8;
    info->dvd_angle = 1;
    info->quiet = 1;
    info->fast_index = 1;
}

} // namespace

void* library_get_rc(const char* name)
{
    if (!name) return nullptr;
    if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(libc_malloc);
    if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(libc_free);
    if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "wrn_printf") || !std::strcmp(name, "inf_printf"))
        return reinterpret_cast<void*>(silent_printf);
    // Needs its own stub because this printer takes a percent value before the format.
    if (!std::strcmp(name, "prg_printf")) return reinterpret_cast<void*>(silent_prg_printf);
    std::printf("NotInitialized: %s\n", name);
    return nullptr;
}

// The caller's printers, allocator and progress, or silent defaults where it gave none.
void fill_services(mpegDecInfo* info)
{
    if (!info->malloc) info->malloc = libc_malloc;
    if (!info->free) info->free = libc_free;
    if (!info->err_printf) info->err_printf = silent_printf;
    if (!info->wrn_printf) info->wrn_printf = silent_printf;
    if (!info->inf_printf) info->inf_printf = silent_printf;
    if (!info->prg_printf) info->prg_printf = silent_prg_printf;
    if (!info->progress) info->progress = silent_progress;
}

int default_err_printf(const char*, ...) { return 0; }

// Text beyond 4095 characters is cut off. A null info still updates the shared text and only skips
// the printer.
void report(mpegDecInfo* info, const char* format, ...)
{
    // Formatted under the lock: instances on other threads report into the same buffer.
    char text[sizeof g_last_error];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    {
        // Held for the copy alone and released before the printer runs, so a printer that itself
        // calls report does not deadlock.
        std::lock_guard<std::mutex> lock(g_error_lock);
        std::memcpy(g_last_error, text, sizeof text);
    }
    // Passed through "%s" so that a percent sign in the finished text is not read as a format
    // again.
    if (info && info->err_printf) info->err_printf("%s", text);
}

void clear_last_error()
{
    std::lock_guard<std::mutex> lock(g_error_lock);
    g_last_error[0] = 0;
}

bool has_extension(const char* name, const char* ext)
{
    size_t n = std::strlen(name), e = std::strlen(ext);
    // The length test keeps the pointer inside name: "clip.mzl" has 8 characters and ".mzl" 4, so
    // comparison starts at offset 4, ignoring ASCII case. An empty ext matches any name.
    return n >= e && vmAsciiCaseCompare(name + n - e, ext) == 0;
}

// Releases everything an open built; the private state itself stays.
void close_open(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p) return;
    close_video_decoder(info);
    close_audio(info);
    close_reader(info, p->video);
    close_reader(info, p->audio);
    close_reader(info, p->subpic);
    // The subpicture decoder goes with its reader: the next open sets both up again.
    p->subpic_state.reset();
    p->inputs.clear();
    p->total_size = 0;
    info->is_open = 0;
}

} // namespace mpegdec

using namespace mpegdec;

// Uses the caller's block or allocates a zeroed record. A block must already carry the expected
// state_size, otherwise null is returned and the block is left untouched.
extern "C" mpegDecInfo* mpegDecNew(get_rc rc, mpegDecInfo* block)
{
    mpegDecInfo* info = block;
    if (block) {
        if (block->state_size != MPEGDEC_STATE_SIZE) return nullptr;
    } else {
        mpegMallocFn alloc = rc ? reinterpret_cast<mpegMallocFn>(rc("malloc")) : nullptr;
        if (!alloc) alloc = libc_malloc;
        info = static_cast<mpegDecInfo*>(alloc(sizeof(mpegDecInfo)));
        if (!info) return nullptr;
        std::memset(info, 0, sizeof *info);
        info->malloc = alloc;
        info->state_size = MPEGDEC_STATE_SIZE;
    }
    Private* p = new (std::nothrow) Private;
    if (!p) {
        if (!block) (info->free ? info->free : libc_free)(info);
        return nullptr;
    }
    // Remembered so that mpegDecFree releases only records allocated here.
    p->caller_block = block != nullptr;
    info->priv = p;
    if (rc)
        take_resources(info, rc);
    else
        info->get_rc = library_get_rc;
    fill_defaults(info);
    // A caller's block keeps the options it came with; only a new record gets the default choices.
    if (!block) {
        set_defaults(info);
        // Copied as bytes, so the memory order is B, G, R, A on any endianness.
        std::memcpy(&info->fourcc, "BGRA", 4);
    }
    return info;
}

// Keeps the private state and the record, so the instance can be opened again. Repeated calls are
// harmless.
extern "C" void mpegDecClose(mpegDecInfo* info)
{
    if (!info || !info->priv) return;
    close_open(info);
}

extern "C" void mpegDecFree(mpegDecInfo* info)
{
    if (!info) return;
    mpegDecClose(info);
    Private* p = priv(info);
    // Read before the delete, since the flag lives in the private state being destroyed.
    bool caller_block = p && p->caller_block;
    delete p;
    info->priv = nullptr;
    if (!caller_block) info->free(info);
}

extern "C" int mpegDecInfoInit(mpegDecInfo* info)
{
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    // Wipes the whole record, including priv and any callbacks set earlier, so call it before
    // filling in options and not on a record that still owns private state.
    std::memset(info, 0, sizeof *info);
    set_defaults(info);
    fill_defaults(info);
    return 0;
}

// Goes further than mpegDecClose by deleting the private state too. With priv null, a second call
// returns early.
extern "C" void mpegDecCloseMPEG(mpegDecInfo* info)
{
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return;
    }
    if (!info->priv) return;
    close_open(info);
    delete priv(info);
    info->priv = nullptr;
    info->is_open = 0;
}

extern "C" void mpegDecCloseExisting(mpegDecInfo* info)
{
    if (!info) return;
    mpegDecCloseMPEG(info);
    // The free pointer is still valid here because mpegDecCloseMPEG clears only priv and the open
    // state, not the services.
    info->free(info);
}

extern "C" const char* mpegDecGetLastErrString(void) { return g_last_error; }

extern "C" int mpegDecSleepFiles(mpegDecInfo* info)
{
    if (!info || !info->priv || !info->is_open) return 1;
    Private* p = priv(info);
    // Already asleep counts as success, so the readers are not put to sleep twice.
    if (p->files_asleep) return 0;
    for (StreamReader* r : {&p->video, &p->audio, &p->subpic})
        if (r->open) sleep_reader(info, *r);
    p->files_asleep = true;
    return 0;
}

extern "C" int mpegDecWakeFiles(mpegDecInfo* info)
{
    if (!info || !info->priv) return 1;
    Private* p = priv(info);
    if (!p->files_asleep) return 0;
    // Stops at the first reader that fails and leaves files_asleep set, so a later call tries
    // again from the video reader.
    for (StreamReader* r : {&p->video, &p->audio, &p->subpic})
        if (r->open && wake_reader(info, *r)) return 1;
    p->files_asleep = false;
    return 0;
}

// Acts only when open_mode is 1. It swaps the stored descriptor without closing the old one or
// seeking in the new one.
extern "C" void mpegDecUpdateFiles(mpegDecInfo* info, int fd)
{
    if (!info || !info->priv || priv(info)->open_mode != 1) return;
    Private* p = priv(info);
    p->caller_fd = fd;
    p->video.file = fd;
    p->audio.file = fd;
}

mpegDecInfo* mpegdec_alloc_existing(get_rc rc)
{
    mpegMallocFn alloc = rc ? reinterpret_cast<mpegMallocFn>(rc("malloc")) : nullptr;
    if (!alloc) alloc = libc_malloc;
    auto* info = static_cast<mpegDecInfo*>(alloc(sizeof(mpegDecInfo)));
    if (!info) {
        default_err_printf("Unable to allocate memory for a mpegDec object");
        return nullptr;
    }
    mpegDecInfoInit(info);
    // Must come after mpegDecInfoInit, which zeroes the record and installs the C-library
    // allocator.
    info->malloc = alloc;
    if (rc) {
        take_resources(info, rc);
        info->malloc = alloc;
        // Second pass: take_resources may have overwritten the defaults with nulls for names rc
        // does not know.
        fill_defaults(info);
    }
    return info;
}
