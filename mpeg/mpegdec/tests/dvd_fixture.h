// DVD title-set fixtures: a VOB multiplexed by our own multiplexer (DVD format, with
// navigation packs) from ffmpeg-made streams, and .ifo files written from the public
// DVD-Video IFO layout.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "spu_encoder.h"

struct mpegDecInfo;

namespace dvdfix {

// The record's current picture as I420 bytes without row padding.
std::vector<uint8_t> frame_i420(const mpegDecInfo& info);

struct Vob {
    std::string path; // the whole VOB
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> navs; // sectors of the navigation packs
    std::vector<uint32_t> ptm;  // their VOBU start times (90 kHz)
    int frames = 0;             // ffprobe's count
    struct Unit {
        int frame;       // the first picture it is due at
        uint32_t sector; // its first pack
        sputest::Picture picture;
    };
    std::vector<Unit> units; // subpicture units of stream 0x20
};

// Made once per process; an empty path when ffmpeg or the multiplexer failed.
const Vob& vob();
// The same with groups of 48 pictures: VOBUs longer than the 40 pictures of a display table.
const Vob& vob_long_gop();
// The first fixture's video with 48 kHz stereo LPCM audio.
const Vob& vob_lpcm();
// The first fixture's streams with a subpicture stream (0x20) of three units, the
// sync addresses that the multiplexer wrote into the navigation packs checked to point
// to the unit of their VOBU.
const Vob& vob_subpic();
// The colours the subpicture fixture is judged with (16 entries: 0, Y, Cr, Cb).
const uint8_t* subpic_palette();

struct CellSpec {
    uint32_t first, last_start, last_end; // sectors of the title VOBs
    uint32_t frames;                      // playback time at 25 frames per second
    int block_mode = 0;                   // 0 normal, 1 first, 2 inside, 3 last of an angle block
};

struct IfoSpec {
    std::string id = "DVDVIDEO-VTS";
    std::vector<CellSpec> cells;
    std::vector<int> audio_modes; // coding mode of each audio stream (0 AC3, 2 MPEG, 4 LPCM)
    int subpictures = 0;
    uint32_t vob_sectors = 0;
    uint32_t pgcit_sector = 2;        // where the program chain table is said to be
    const uint8_t* palette = nullptr; // 64 bytes of subpicture colours, or none
    size_t size = 3 * 2048;
};

std::vector<uint8_t> ifo(const IfoSpec& spec);

// Cells splitting the fixture VOB at its middle navigation pack.
std::vector<CellSpec> two_cells(const Vob& v);

// A folder with the .ifo file and the VOB (the first fixture unless given) cut into
// files at a sector (0: one file).
std::string title_set(const std::string& tag, const IfoSpec& spec, const std::string& ifo_name, const char* vob_format,
                      uint32_t cut_sector, const Vob* from = nullptr);

} // namespace dvdfix
