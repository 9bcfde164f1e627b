// Fuzz target: an arbitrary .ifo file of a title set, described and opened, then
// positioned by title time. Inputs longer than three sectors carry their VOB after
// the .ifo file's three sectors; shorter ones get a navigation pack and one video packet.
#include "fuzzscratch.h"
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void write(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Sector 0: a navigation pack; sector 1: a video packet with a sequence header.
void write_default_vob(const std::string& path)
{
    static uint8_t d[4096];
    const uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    for (int s = 0; s < 2; ++s) std::memcpy(d + 2048 * s, pack, 14);
    const uint8_t system[6] = {0, 0, 1, 0xBB, 0, 18};
    std::memcpy(d + 14, system, 6);
    const uint8_t pci[7] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0};
    std::memcpy(d + 38, pci, 7);
    const uint8_t dsi[7] = {0, 0, 1, 0xBF, 0x03, 0xFA, 1};
    std::memcpy(d + 1024, dsi, 7);
    const uint8_t video[] = {0, 0, 1, 0xE0, 0x07, 0xEC, 0x81, 0x80, 0x05, 0x21, 0,    1,    0,
                             1, 0, 0, 1,    0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
    std::memcpy(d + 2048 + 14, video, sizeof video);
    write(path, d, sizeof d);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kIfo = 3 * 2048;
    static const std::string name = fuzzScratchPath("VTS_01_0.IFO"), vob = fuzzScratchPath("VTS_01_1.VOB");
    if (size > kIfo) {
        write(name, data, kIfo);
        write(vob, data + kIfo, size - kIfo);
    } else {
        write(name, data, size);
        write_default_vob(vob);
    }
    for (int describe = 1; describe >= 0; --describe) {
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = name.c_str();
        info.buffer_size = 4096;
        if (describe) {
            mpegDecGetInfo(&info);
        } else if (mpegDecOpenMPEG(&info) == 0) {
            for (int64_t t : {int64_t(0), int64_t(27000000), int64_t(1) << 40}) mpegdec_find_vobu(&info, t, nullptr);
            mpegdec_find_frame(&info, 0);
            mpegdec_find_frame(&info, 7);
        }
        mpegDecCloseMPEG(&info);
    }
    return 0;
}
