// Host data loaders and 16-bit text records on arbitrary bytes, read inside an enclosing record
// as the model's readers call them.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twhostdata.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xoqstringrecord.h"
#include "xorecord.h"

using namespace tltest;

namespace {
// Built on the first call and never freed, so what one input loads into its tracks and clips is
// still there for the next.
World& world()
{
    static World* w = [] {
        auto* x = new World;
        build(*x, "V1: A[0,4.5) ~t[3.5,4.5) B[3.5,8)\nV2:\nA1: a[0,4)\n");
        return x;
    }();
    return *w;
}

// The size in the header counts its own 6 bytes, so 10 data bytes give 16. The file comes back
// rewound to that header, and the caller closes it.
FILE* wrapped(const uint8_t* data, size_t size)
{
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    XoWriteRecordHeader(f, 0xCF06, uint32_t(6 + size));
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    return f;
}

// Each loader gets a fresh file, so it starts at the first data byte however far the previous one
// read.
template <class Load>
void run(const uint8_t* data, size_t size, Load load)
{
    FILE* f = wrapped(data, size);
    if (!f) return;
    {
        XoRecordIn outer(f);
        // Fewer than 6 bytes could not hold a nested record's header.
        if (outer.ok() && outer.left() >= 6) load(f);
    }
    std::fclose(f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    World& w = world();
    XoAccessLocker lock;
    VmTimeline* tl = w.timeline;
    VmTrack* v1 = track(tl, "V1");
    TwClip* a = find(tl, "A");
    run(data, size, [&](FILE* f) { TwTrackHostInfoLoad(f, v1, 0); });
    run(data, size, [&](FILE* f) { TwTracksHostInfoLoad(f, tl); });
    run(data, size, [&](FILE* f) { TwClipHostInfoLoad(f, nullptr, a, 0); });
    run(data, size, [&](FILE* f) { TwClipHostInfoLoad(f, v1, nullptr, 0); });
    run(data, size, [&](FILE* f) { (void)XoFileQStringLoad(f); });
    run(data, size, [&](FILE* f) { (void)XoFileGetUndoNameW(f); });
    // The clip's cut point stays inside it whatever was read.
    TwClipDD* dd = TwClipDDOf(a);
    // A spans 0 to 4.5, so a cut point of 4.5 passes and 5 traps.
    if (dd && (dd->cutPoint < a->start || dd->cutPoint > a->end) && dd->cutPoint != 0) __builtin_trap();
    return 0;
}
