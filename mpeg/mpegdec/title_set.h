// DVD title sets and the coded-data buffers of secondary readers.
#pragma once
#include "mpegdec_internal.h"

#include <cstdint>
#include <vector>

namespace mpegdec {

// One cell of the title, in the title's playing order.
struct Cell {
    uint64_t duration = 0;       // 27 MHz
    uint64_t first_byte = 0;     // first VOBU's navigation pack, in the joined VOB files
    uint64_t last_byte = 0;      // last byte of the last VOBU
    uint64_t prev_last_vobu = 0; // last VOBU of the cell before
    uint64_t start_time = 0;     // title time at the cell's start
    int64_t time_offset = 0;     // added to 300 x a timestamp of the cell: title time
    uint32_t pgc = 0;            // offset of the cell's program chain in the IFO data
    uint32_t segment = 0;        // VOB file holding first_byte
};

enum IfoKind { kIfoManager = 1, kIfoMenu = 2, kIfoTitleSet = 3, kIfoRecorder = 4 };

struct TitleSet {
    std::vector<uint8_t> ifo; // the .ifo file (its first sector when only describing)
    int kind = 0;
    int number = 0;                // title-set number from the file name
    uint64_t expected_sectors = 0; // of the title VOBs
    uint32_t dts_mask = 0, dts_count = 0, sdds_mask = 0, sdds_count = 0;
    std::vector<Cell> cells;
    uint64_t frame_ticks = 0; // 27 MHz per frame, from the cells' frame rate
    int64_t start_time = 0;   // title time of the first cell's start
    int64_t end_time = 0;
};

// A navigation pack's two payloads (after their substream bytes).
struct NavPack {
    uint8_t pci[60];
    uint8_t dsi[546];
};

// Title sets: what turns a timestamp (27 MHz) met at a byte of the input into title time,
// the offset of the cell holding the byte; 0 for other inputs.
int64_t title_offset(mpegDecInfo* info, uint64_t byte);

// Reads the navigation pack at a position of the joined input; false when there is none.
bool read_nav_pack(mpegDecInfo* info, uint64_t position, NavPack& nav);

constexpr uint32_t kRawAudioBytes = 512000;

struct RawState {
    // Two picture buffers (limit + 8 each: room for the marker), one beside each
    // decode buffer of the picture steps; current is the one the next copy fills.
    std::vector<uint8_t> pictures[2];
    uint32_t lengths[2] = {};
    int current = 0;
    uint32_t limit = 0;
    std::vector<uint8_t> audio; // kRawAudioBytes + 8
    uint32_t audio_length = 0;
    int last_coded = -1;          // coded index of the last picture handed out, -1 none
    uint64_t left_at = ~0ull;     // video reader position after it, to see whether it moved
    bool audio_started = false;   // the audio reader was put at the start of the stream
    bool decoder_follows = false; // the video decoder decoded every picture since the last seek
};

// Copies the coded picture at or after the video reader's position (with the sequence
// and GOP headers before it) into the current raw buffer: 0, or 1; flags as the decoder's
// status bits (0x100 sequence, 0x400 GOP, 0x600001 a whole picture).
int copy_coded_picture(mpegDecInfo* info, uint32_t& flags);

// The picture steps of secondary readers: they hand out each picture's coded bytes in
// coded_frame and, with decode_on_seek, decode them as well (0 or 1).
int Decode_Next_Picture_Raw(mpegDecInfo* info, int target_tr);
int Decode_To_Target_Frame_Raw(mpegDecInfo* info, int count, int target_tr);
int mpegdec_raw_present_held(mpegDecInfo* info);

} // namespace mpegdec
