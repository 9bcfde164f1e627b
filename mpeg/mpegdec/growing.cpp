// Files still being written: the video and audio indexes come from index files
// that grow on disk or from the index notices of the multiplexer, and each access
// first takes in what was indexed since the last one.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/stat.h>

namespace mpegdec {

namespace {

// Both arrays are indexed by kAudio and kVideo. Records follow the header without a gap, so video
// record 3 starts at byte 254 + 3 * 32 = 350 of its index.
constexpr size_t kHeaderSize[2] = {208, 254}; // audio, video
constexpr size_t kRecordSize[2] = {20, 32};
// Return codes for an index that is not far enough along yet: 12 for audio, 11 for video. They
// differ from the plain failure code 1, so a caller can tell waiting from an error.
constexpr int kNotReady[2] = {12, 11};
constexpr size_t kNameLimit = 4095;
// A coding number may run this far ahead of the display number of its record.
constexpr int64_t kCodedReach = 4096;

enum { kAudio = 0, kVideo = 1 };

using NoticeFn = int (*)(bufstream*, uint32_t, uint32_t, void*, uint32_t);

// Little-endian. The top byte is widened to unsigned before the shift, since a value of 0x80 or
// more shifted by 24 would not fit a signed int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

} // namespace

// State of a reader whose indexes still grow, with slot 0 for audio and slot 1 for video in each
// array. init_growing moves state upwards as data arrives and may be called repeatedly, so a
// finished step is not done twice. The fields after the mutex are shared with the thread that runs
// the notice handlers; the others are used without the lock.
struct Growing {
    bool files = false; // file form: the indexes are read from disk
    bool in_memory = true;
    std::string names[2];
    FILE* file[2] = {};
    int state[2] = {}; // 0 nothing, 1 file open, 2 header in, 3 headers checked, 4 reader ready, 5 ready
    uint8_t header[2][254] = {};
    // Not owned: the destructor puts the saved handlers back but does not free the streams.
    bufstream* streams[2] = {};
    NoticeFn saved_notice[2] = {};
    void* saved_owner[2] = {};
    // Used in the file form, where it also gives the offset of the next record to read. Notices
    // bring each record once and need no such count.
    uint64_t read_records[2] = {}; // records read from each index file so far
    // One byte per coding number, set once a record has claimed it, so that a second record cannot
    // overwrite the same frame entry.
    std::vector<uint8_t> coded_used;
    // Filled by the notice handlers on the writer's thread, taken in on the reader's.
    std::mutex lock;
    bool header_in[2] = {};
    uint8_t notice_header[2][254] = {};
    std::vector<uint8_t> pending[2];

    // Runs when the private data lets go of its Growing object. A slot that was never hooked or
    // opened is null and is skipped.
    ~Growing()
    {
        for (int k = 0; k < 2; ++k) {
            // The streams outlive the reader: they get their own handlers back.
            if (streams[k]) {
                streams[k]->notice = saved_notice[k];
                streams[k]->noticeOwner = saved_owner[k];
            }
            if (file[k]) std::fclose(file[k]);
        }
    }
};

namespace {

// Null for a record without private data and for one that was opened without growing indexes, so
// callers use it as the test for this mode.
Growing* growing_of(mpegDecInfo* info)
{
    Private* p = info ? priv(info) : nullptr;
    return p ? p->growing.get() : nullptr;
}

// The MPEG file's length as it stands: the end of the input for every reader.
int take_input_length(mpegDecInfo* info)
{
    Private* p = priv(info);
    // The length is applied to a single input; with any other number of inputs this is a no-op
    // that counts as success.
    if (p->inputs.size() != 1) return 0;
    uint64_t size = info->stream_size;
    // The name can be looked up on disk only for plain file input. With file callbacks or another
    // open mode, the length already in stream_size is used.
    if (p->open_mode == 0 && !info->use_file_cb) {
        struct stat st;
        if (::stat(p->inputs[0].name.c_str(), &st) != 0) {
            report(info, "Unable to get the size of the input file");
            return 1;
        }
        size = static_cast<uint64_t>(st.st_size);
        info->stream_size = size;
    }
    InputFile& f = p->inputs[0];
    // The input entry and the two reader-wide values must change together, as they all describe
    // the same end of data.
    f.size = size;
    f.last = size - 1;
    p->total_size = size;
    p->end_position = size;
    return 0;
}

} // namespace

// Callback mode reads one input of the record's stream length.
void one_callback_input(mpegDecInfo* info)
{
    Private* p = priv(info);
    InputFile f;
    f.name = p->name;
    f.size = info->stream_size;
    f.last = f.size - 1;
    // Replaces whatever inputs were listed, so the reader has exactly one.
    p->inputs.assign(1, f);
    p->total_size = p->end_position = f.size;
}

namespace {

// Video records in display order: each becomes the frame of its coding number.
int take_video_records(mpegDecInfo* info, Growing& g, const uint8_t* rec, size_t n)
{
    Private* p = priv(info);
    for (size_t i = 0; i < n; ++i, rec += 32) {
        // The position of a record in the index is its display number, so the count of records
        // taken so far numbers the next one. With 10 records in, a record with coding number 12
        // becomes display 10 and fills frames[12]; frames[11] stays a default entry until its own
        // record arrives.
        const auto display = static_cast<int64_t>(p->display_to_coded.size());
        // Read as signed, so that a value with the top bit set turns negative and fails the range
        // test below.
        const auto coded = static_cast<int32_t>(get32(rec + 16));
        const auto ref = static_cast<int32_t>(get32(rec + 12));
        const int type = rec[9];
        // The upper bounds limit how far one damaged record can make the tables grow: at display 0
        // a coding number of 4096 passes and 4097 is refused. A reference of -1 is accepted as
        // well.
        bool valid = rec[8] != 0 && (type == 1 || type == 2 || type == 3 || type == 0xFF) && coded >= 0 &&
                     coded <= display + kCodedReach && ref >= -1 && ref <= display + kCodedReach;
        // A coding number may be used once. The size test comes first because the table reaches
        // only as far as the highest number seen.
        if (valid && static_cast<size_t>(coded) < g.coded_used.size() && g.coded_used[static_cast<size_t>(coded)])
            valid = false;
        if (!valid) {
            report(info, "Invalid video index entry %d", static_cast<int>(display));
            return 1;
        }
        if (static_cast<size_t>(coded) >= g.coded_used.size()) g.coded_used.resize(static_cast<size_t>(coded) + 1, 0);
        g.coded_used[static_cast<size_t>(coded)] = 1;
        // Coding numbers arrive out of order, so the table grows to the highest one and an earlier
        // gap is filled later without resizing.
        if (static_cast<size_t>(coded) >= p->frames.size()) p->frames.resize(static_cast<size_t>(coded) + 1);
        FrameEntry& e = p->frames[static_cast<size_t>(coded)];
        e.pkt = get64(rec);
        e.number = rec[8];
        // The value 0xFF passes the check above and is kept as type 0, apart from the picture
        // types 1 to 3.
        e.type = type == 0xFF ? 0 : type;
        e.tr = rec[10] | rec[11] << 8;
        e.ref = ref;
        e.display = static_cast<int>(display);
        e.pts = static_cast<int64_t>(get64(rec + 24));
        e.off = -1;
        p->display_to_coded.push_back(coded);
        // The start time comes from the first displayed frame alone. A negative time stamp leaves
        // it at the -1 set by load_index_headers.
        if (display == 0 && e.pts >= 0) info->first_time = e.pts;
        // Keeps the maximum, so a record without a time stamp or with an earlier one does not move
        // the end back.
        if (e.pts > info->last_time) info->last_time = e.pts;
    }
    // Set after the loop, so the count covers the whole block that was taken.
    info->frame_count = static_cast<int>(p->display_to_coded.size());
    return 0;
}

int take_audio_records(mpegDecInfo* info, const uint8_t* rec, size_t n)
{
    if (n == 0) return 0;
    return append_audio_records(info, rec, n);
}

// Here n counts records, not bytes; rec must hold n records of the size for k.
int take_records(mpegDecInfo* info, Growing& g, int k, const uint8_t* rec, size_t n)
{
    return k == kVideo ? take_video_records(info, g, rec, n) : take_audio_records(info, rec, n);
}

// Byte-stream form: the records the notices brought since the last access.
int take_pending(mpegDecInfo* info, Growing& g, int k)
{
    std::vector<uint8_t> got;
    {
        // The lock is held just for the swap. Parsing then works on a private copy, and the
        // writer's thread does not wait for it.
        std::lock_guard<std::mutex> hold(g.lock);
        got.swap(g.pending[k]);
    }
    if (got.empty()) return 0;
    // The division leaves no remainder, because index_notice appends whole records.
    if (take_records(info, g, k, got.data(), got.size() / kRecordSize[k])) return 1;
    // The writer wrote the data that the records describe: the input reaches that far now.
    return take_input_length(info);
}

// File form: the whole records appended to an index file since the last refresh.
int refresh(mpegDecInfo* info, Growing& g, int k)
{
    const std::string& name = g.names[k];
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        report(info, "Unable to get the file size from file %s", name.c_str());
        return 1;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // A record still being written is left for the next refresh: a video index of 400 bytes holds
    // (400 - 254) / 32 = 4 records, and the 18 bytes beyond them wait. The first test keeps the
    // unsigned subtraction from wrapping while the header is incomplete.
    const uint64_t count = size < kHeaderSize[k] ? 0 : (size - kHeaderSize[k]) / kRecordSize[k];
    // When no whole record was added, nothing is read, but the input length is still brought up to
    // date at the end.
    if (count > g.read_records[k]) {
        // The handle was opened by read_header, so the header step has to come before any refresh.
        if (!g.file[k]) return 1;
        const uint64_t n = count - g.read_records[k];
        std::vector<uint8_t> block(n * kRecordSize[k]);
        // Repositioning clears the end-of-file state of an earlier read.
        const auto at = static_cast<long>(kHeaderSize[k] + g.read_records[k] * kRecordSize[k]);
        if (std::fseek(g.file[k], at, SEEK_SET) != 0 ||
            std::fread(block.data(), 1, block.size(), g.file[k]) != block.size()) {
            std::clearerr(g.file[k]);
            report(info, "Unable to read from file %s", name.c_str());
            return 1;
        }
        g.read_records[k] = count;
        if (take_records(info, g, k, block.data(), n)) return 1;
    }
    return take_input_length(info);
}

// Common entry for both forms. Each ends by updating the input length after new records, so that
// frames or samples just indexed lie inside the input.
int take_in(mpegDecInfo* info, Growing& g, int k) { return g.files ? refresh(info, g, k) : take_pending(info, g, k); }

// The kept header of an index: from its file (read again from the start until it is
// whole) or as the header notice brought it. 0 when it is in.
int read_header(Growing& g, int k)
{
    if (g.files) {
        if (g.state[k] == 0) {
            g.file[k] = std::fopen(g.names[k].c_str(), "rb");
            // A file that does not exist yet counts as not ready rather than as an error, since
            // the writer may create it later. State 0 is kept and the next call tries again.
            if (!g.file[k]) return kNotReady[k];
            // Recorded before the read, so that a retry after a short header uses the open handle
            // and does not open the file again.
            g.state[k] = 1;
        }
        std::rewind(g.file[k]);
        if (std::fread(g.header[k], 1, kHeaderSize[k], g.file[k]) != kHeaderSize[k]) {
            std::clearerr(g.file[k]);
            return kNotReady[k];
        }
        return 0;
    }
    // The notice handler may be filling this header on the writer's thread, so both the flag and
    // the copy need the lock.
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.header_in[k]) return kNotReady[k];
    std::memcpy(g.header[k], g.notice_header[k], kHeaderSize[k]);
    return 0;
}

// The audio format from the kept first header of an MPEG audio stream.
int describe_mpa(mpegDecInfo* info, const uint8_t* h)
{
    // MPEG audio headers are big-endian, unlike the index fields that get32 reads.
    const uint32_t w = static_cast<uint32_t>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    const int length = mpa_frame_bytes(w);
    // The two layer bits count backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III. Layer
    // III and the reserved value 0 give 3 and 4 and are refused below.
    const int layer = 4 - static_cast<int>((w >> 17) & 3);
    if (!length || layer < 1 || layer > 2) {
        report(info, "Invalid audio index header information");
        return 1;
    }
    // The row is the ID bit: 1 for the MPEG-1 rates, 0 for the halved rates of MPEG-2.
    static const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    const int id = static_cast<int>((w >> 19) & 1);
    const int mode = static_cast<int>((w >> 6) & 3);
    info->mpa_id = id;
    info->mpa_layer_code = 4 - layer;
    info->mpa_bitrate_index = static_cast<int>((w >> 12) & 15);
    info->mpa_sampling_index = static_cast<int>((w >> 10) & 3);
    info->mpa_padding = static_cast<int>((w >> 9) & 1);
    info->audio_mode = mode;
    info->layer = layer;
    info->audio_type = layer;
    info->sample_rate = kRates[id][info->mpa_sampling_index];
    // Mode 3 is single channel; stereo, joint stereo and dual channel all carry two.
    info->channels = mode == 3 ? 1 : 2;
    info->stereo = info->channels > 1;
    info->bits_per_sample = 16;
    info->sample_bytes = 2 * info->channels;
    info->frame_samples = layer == 1 ? 384 : 1152;
    info->frame_bytes = length - info->mpa_padding * (layer == 1 ? 4 : 1);
    info->audio_header_len = 4;
    std::memcpy(info->audio_header, h, 4);
    return 0;
}

// Describes the record from the two kept index headers (either may be null).
int load_index_headers(mpegDecInfo* info, const uint8_t* a, const uint8_t* v)
{
    // Everything derived from the headers is reset first, so a repeated call does not mix with an
    // earlier description.
    info->audio_present = info->video_present = 0;
    info->mpa_mask = info->mpa_count = info->lpcm_mask = info->lpcm_count = 0;
    info->ac3_mask = info->ac3_count = 0;
    info->video_mask = info->video_count = 0;
    bool type_done = false;
    info->pulldown = info->sequence_found = info->gop_found = info->mpeg2 = 0;
    info->stream_type = 0;
    info->gop_m = info->gop_n = -1;
    info->first_time = info->last_time = -1;
    if (a) {
        // The tag and the stored header length must both match before any other field is used.
        if (std::memcmp(a, "AINF", 4) || get32(a + 4) != 208) {
            report(info, "Invalid audio index header information");
            return 1;
        }
        const uint32_t type = get32(a + 24);
        info->stream_type = static_cast<int>(get32(a + 8));
        if (type == 4 || type == 5) {
            // Private-stream audio: LPCM with its format from the kept packet header bytes;
            // AC3 is selected here and dropped when no decoder can be made for it.
            if (get32(a + 196) > 8) {
                report(info, "Invalid audio index header information");
                return 1;
            }
            const int bit = static_cast<int>(get32(a + 16) & 7);
            if (type == 4) {
                // The three format bytes are moved to positions 3 to 5, the rest being zero, to
                // form the six-byte header that describe_pcm takes.
                const uint8_t kept[6] = {0, 0, 0, a[204], a[205], a[206]};
                if (describe_pcm(info, kept)) return 1;
                keep_pcm_header(info, a + 200);
                info->lpcm_mask = 1 << bit;
                info->lpcm_count = 1;
            } else {
                // AC3: described from the kept first bytes of its first frame.
                const uint32_t kept = std::min<uint32_t>(get32(a + 108), 84);
                // An AC3 frame starts with 0x0B 0x77, and the top two bits of its fifth byte are
                // the sample rate code, where 3 is reserved. Fewer than 5 kept bytes would not
                // reach that code.
                if (kept < 5 || a[112] != 0x0B || a[113] != 0x77 || (a[116] >> 6) == 3) {
                    report(info, "Invalid audio index header information");
                    return 1;
                }
                // Cleared first, so a short kept header is followed by zeros and not by bytes of
                // an earlier one.
                std::memset(info->audio_header, 0, sizeof info->audio_header);
                std::memcpy(info->audio_header, a + 112, kept);
                info->audio_header_len = static_cast<int32_t>(kept);
                describe_ac3(info);
                if (get32(a + 196) == 4) {
                    std::memcpy(info->audio_extra, a + 200, 4);
                    info->audio_extra_len = 4;
                }
                info->ac3_mask = 1 << bit;
                info->ac3_count = 1;
                // A transport PID has 13 bits, hence the mask.
                info->ac3_pid[bit] = static_cast<int32_t>(get32(a + 20) & 0x1FFF);
            }
            info->audio_choice = 1;
            info->audio_present = 1;
            type_done = true;
        } else if (type != 1 && type != 2) {
            // MPEG audio Layer I and II through the decoder library; the rest is not read here.
            return 1;
        }
    }
    // MPEG audio of type 1 or 2. The private-stream types were fully described above and must not
    // go through the MPEG header parser.
    if (a && !type_done) {
        const int bit = static_cast<int>(get32(a + 12) & 31);
        info->mpa_mask = 1 << bit;
        info->mpa_count = 1;
        info->mpa_pid[bit] = static_cast<int32_t>(get32(a + 20) & 0x1FFF);
        info->audio_choice = 1;
        info->audio_present = 1;
        if (describe_mpa(info, a + 112)) return 1;
    }
    if (v) {
        if (std::memcmp(v, "VINF", 4) || get32(v + 4) != 254) {
            report(info, "Invalid video index header information");
            return 1;
        }
        const auto type = static_cast<int>(get32(v + 8));
        // Both indexes must describe the same kind of multiplex, as one stream_type serves both
        // readers. Without an audio header there is nothing to compare with.
        if (a && type != info->stream_type) {
            report(info, "Program stream mismatch between audio and video index files");
            return 1;
        }
        info->stream_type = type;
        const int bit = static_cast<int>(get32(v + 12) & 15);
        info->video_mask = 1 << bit;
        info->video_count = 1;
        info->video_choice = 1;
        info->video_pid[bit] = static_cast<int32_t>(get32(v + 16) & 0x1FFF);
        std::memcpy(info->seq_header, v + 104, 150);
        info->seq_header_len = 150;
        // A shorter kept header (the multiplexer's ends before the group header) gets a
        // group start code after it, so the decoder sees where the headers end.
        const uint32_t kept = get32(v + 100);
        // Applied only if the 4-byte start code fits into the 150 bytes. With 140 kept, bytes 140
        // to 149 are cleared and the code takes 140 to 143; with 147 kept, the header stays as it
        // was copied.
        if (kept >= 12 && kept + 4 <= 150) {
            std::memset(info->seq_header + kept, 0, 150 - kept);
            const uint8_t gop[4] = {0, 0, 1, 0xB8};
            std::memcpy(info->seq_header + kept, gop, 4);
        }
        if (parse_kept_sequence(info, info->seq_header, 150)) return 1;
    }
    // Checked once after both headers, so it covers an audio-only index as well.
    if (info->stream_type < 0 || info->stream_type > 4) {
        report(info, "Invalid index files");
        return 1;
    }
    priv(info)->stream_kind = info->stream_type;
    return 0;
}

// Transport packets with a 4-byte prefix are told by the first sync byte.
void find_packet_prefix(mpegDecInfo* info, StreamReader& r)
{
    if (info->stream_type != 3) return;
    const int kind = r.multiplexed;
    // Demultiplexing is switched off for the probe, so that the reader shows the raw first bytes
    // of the file. The old kind is put back at the end.
    r.multiplexed = 0;
    seek_byte(info, r, 0);
    // The first byte of the file is the top byte of this word. If it is not the sync byte 0x47,
    // the four bytes are skipped and the fifth is tested.
    const uint32_t w = show_bits(r, 32);
    if ((w >> 24) != 0x47) {
        flush_bits(info, r, 32);
        if (show_bits(r, 8) == 0x47) info->packet_prefix = 4;
    }
    r.multiplexed = kind;
}

} // namespace

int open_growing(mpegDecInfo* info, bool files, const char* const names[2], bufstream* const streams[2],
                 int keep_in_memory, int mode, void* handle)
{
    fill_services(info);
    // Either index may be left out, but not both. From here on the flags are used instead of the
    // pointers, whichever form was chosen.
    const bool given[2] = {files ? names[0] != nullptr : streams[0] != nullptr,
                           files ? names[1] != nullptr : streams[1] != nullptr};
    if (!given[0] && !given[1]) {
        report(info, "Invalid parameters");
        return 1;
    }
    for (int k = 0; k < 2; ++k)
        if (files && given[k] && std::strlen(names[k]) > kNameLimit) {
            report(info, "Invalid parameters");
            return 1;
        }
    auto* p = new (std::nothrow) Private;
    if (!p) {
        report(info, "Unable to allocate memory for decoders");
        return 1;
    }
    // Attached before the next allocation, so that closing the record on failure finds the private
    // data.
    info->priv = p;
    p->growing.reset(new (std::nothrow) Growing);
    if (!p->growing) {
        report(info, "Unable to allocate memory for decoders");
        mpegDecCloseMPEG(info);
        return 1;
    }
    prepare_for_open(info, mode, -1);
    if (info->file_name) p->name = info->file_name;
    if (mode == 2) {
        info->file_cb_user = handle;
        one_callback_input(info);
    }
    Growing& g = *p->growing;
    g.files = files;
    g.in_memory = files ? keep_in_memory != 0 : true;
    for (int k = 0; k < 2; ++k) {
        if (!given[k]) continue;
        if (files) {
            g.names[k] = names[k];
        } else {
            bufstream* s = streams[k];
            g.streams[k] = s;
            // The stream's own handler and owner are saved before they are replaced; the
            // destructor of Growing needs them.
            g.saved_notice[k] = s->notice;
            g.saved_owner[k] = s->noticeOwner;
            // The handler gets back to this reader through noticeOwner, so the owner is set before
            // the handler that reads it.
            s->noticeOwner = info;
            s->notice = k == kVideo ? mpegdec_video_index_notice : mpegdec_audio_index_notice;
        }
    }
    // Provisional: an index was named, nothing has been read from it yet. init_growing clears a
    // flag again when no decoder can be made.
    info->audio_present = given[kAudio];
    info->video_present = given[kVideo];
    info->sample_count = 0;
    info->sample_count32 = 0;
    info->frame_count = 0;
    p->current_frame = -1;
    return 0;
}

namespace {

// Zeroes the output once the pointers are known to be there, so a later failure in the caller
// reports 0 samples.
bool sample_args_ok(mpegDecInfo* info, int32_t* out)
{
    if (!info || !out || !info->priv) {
        default_err_printf("Invalid parameter");
        return false;
    }
    *out = 0;
    return true;
}

int audio_ready(mpegDecInfo* info, Growing*& g)
{
    g = growing_of(info);
    // State 5 alone is not enough: init_growing also sets it when the audio decoder could not be
    // opened, and then clears audio_present.
    if (!g || !info->audio_present || g->state[kAudio] != 5) {
        report(info, "Audio index data not yet initialized");
        return 1;
    }
    return 0;
}

int video_ready(mpegDecInfo* info, Growing*& g)
{
    g = growing_of(info);
    // As for audio, a dropped video decoder leaves state 5 with video_present cleared, so both are
    // tested.
    if (!g || !info->video_present || g->state[kVideo] != 5) {
        report(info, "Video index data not yet initialized");
        return 1;
    }
    return 0;
}

// File form: the index is read again when a request reaches past three quarters of
// it (or asks for that alone with -1); the byte-stream form takes what the notices brought.
int refresh_for(mpegDecInfo* info, Growing& g, int k, int64_t request, int64_t known)
{
    if (!g.files) return take_in(info, g, k);
    // Saves a file status call on most accesses near the start: with 1000 entries known, request
    // 750 does not refresh and 751 does.
    if (request == -1 || request > static_cast<int64_t>(0.75 * static_cast<double>(known))) return take_in(info, g, k);
    return 0;
}

} // namespace

// The set-up steps that both the reader and the splitter take, as far as the data allows.
int init_growing(mpegDecInfo* info, bool splitter)
{
    Private* p = priv(info);
    Growing& g = *p->growing;
    // Steps already done are skipped by their state, so after a code of 11 or 12 the caller can
    // call again and the work resumes here.
    if (info->audio_present && g.state[kAudio] < 2) {
        if (int rc = read_header(g, kAudio)) return rc;
        g.state[kAudio] = 2;
    }
    if (info->video_present && g.state[kVideo] < 2) {
        if (int rc = read_header(g, kVideo)) return rc;
        g.state[kVideo] = 2;
    }
    // Both headers are loaded in one call because load_index_headers resets the description of
    // both and compares their stream types.
    if ((info->audio_present && g.state[kAudio] < 3) || (info->video_present && g.state[kVideo] < 3)) {
        const bool a = info->audio_present, v = info->video_present;
        if (load_index_headers(info, a ? g.header[kAudio] : nullptr, v ? g.header[kVideo] : nullptr)) return 1;
        if (a) g.state[kAudio] = 3;
        if (v) g.state[kVideo] = 3;
    }
    // The list is rebuilt on each call, since an earlier call that ended as not ready has already
    // added its entry.
    if (!splitter) {
        // Always exactly one entry: the MPEG file at its current length.
        p->inputs.clear();
        p->total_size = 0;
        if (add_segment(info, p->name.c_str(), true)) return 1;
    }
    if (info->video_present && g.state[kVideo] <= 4) {
        if (g.state[kVideo] < 4) {
            if (open_reader(info, p->video)) return 13;
            p->video.multiplexed = p->stream_kind;
            find_packet_prefix(info, p->video);
            choose_streams(info);
            g.state[kVideo] = 4;
        }
        // Runs on each attempt until the video is ready, so the frame count grows from call to
        // call.
        if (take_in(info, g, kVideo)) return 1;
        // Waits for more than one second of video: at 25 frames per second the 26th frame makes it
        // ready.
        if (info->frame_count > info->frame_rate) {
            const uint32_t code = get32(g.header[kVideo] + 20);
            info->pulldown = (code == 2 || code == 6 || code == 7) ? 1 : 0;
            // Rounded to the nearest whole number, so 29.97 frames per second gives 30.
            info->gop_span = static_cast<int>(info->frame_rate + 0.5);
            p->index_loaded = true;
            // A video stream without a working decoder is dropped and the audio can still be used.
            // The state goes to 5 all the same, so it is not tried again.
            if (!splitter && create_video_decoder(info)) {
                close_video_decoder(info);
                info->video_present = 0;
            }
            g.state[kVideo] = 5;
        }
    }
    if (info->audio_present && g.state[kAudio] <= 4) {
        if (g.state[kAudio] < 4) {
            if (open_reader(info, p->audio)) return 13;
            p->audio.multiplexed = p->stream_kind;
            choose_streams(info);
            g.state[kAudio] = 4;
        }
        if (take_in(info, g, kAudio)) return 1;
        // The splitter needs no decoded samples and goes on at once; the reader waits until at
        // least one sample is indexed.
        if (splitter || info->sample_count > 0) {
            if (!splitter && (info->flags & 4) && open_growing_audio(info)) {
                close_audio(info);
                info->audio_present = 0;
            }
            g.state[kAudio] = 5;
        }
    }
    // Tested after the audio block, so audio makes progress even while video is still waiting.
    if (info->video_present && g.state[kVideo] != 5) return 11;
    if (!info->video_present && !info->audio_present) {
        report(info, "Unable to find any audio or video data in file %s", p->name.c_str());
        return 1;
    }
    if (info->audio_present && g.state[kAudio] != 5) return 12;
    classify_stream(info);
    return 0;
}

// For the splitter, which has no decoder to wait for: true once enough frames are indexed.
bool splitter_video_ready(mpegDecInfo* info)
{
    Growing* g = growing_of(info);
    return g && info->video_present && g->state[kVideo] == 5;
}

bool splitter_audio_ready(mpegDecInfo* info)
{
    Growing* g = growing_of(info);
    return g && info->audio_present && g->state[kAudio] == 5;
}

bool splitter_index_files(mpegDecInfo* info)
{
    Growing* g = growing_of(info);
    return g && g->files;
}

} // namespace mpegdec

using namespace mpegdec;

// The index files are not opened here. mpegDecInitTS does that and can be repeated until they
// exist and hold enough data.
extern "C" int mpegDecOpenTSFile(mpegDecInfo* info, const char* audio_index, const char* video_index,
                                 int keep_in_memory)
{
    if (!info) return 1;
    const char* names[2] = {audio_index, video_index};
    bufstream* none[2] = {};
    return open_growing(info, true, names, none, keep_in_memory, 0, nullptr);
}

// Hooks the notices of both streams, so index data is collected from this call on, before
// mpegDecInitTS runs.
extern "C" int mpegDecOpenTSStream(mpegDecInfo* info, bufstream* audio_index, bufstream* video_index)
{
    if (!info) return 1;
    const char* none[2] = {};
    bufstream* streams[2] = {audio_index, video_index};
    return open_growing(info, false, none, streams, 1, 0, nullptr);
}

// Returns 0 when ready, 11 or 12 while video or audio data is still missing, 13 when a reader
// cannot be opened and 1 on other failures.
extern "C" int mpegDecInitTS(mpegDecInfo* info)
{
    if (!info || !growing_of(info)) return 1;
    return init_growing(info, false);
}

// Takes in new records whatever the current position, without the three-quarters rule of
// refresh_for.
extern "C" int mpegdec_refresh_video_index(mpegDecInfo* info)
{
    Growing* g = growing_of(info);
    return g ? take_in(info, *g, kVideo) : 1;
}

extern "C" int mpegdec_refresh_audio_index(mpegDecInfo* info)
{
    Growing* g = growing_of(info);
    return g ? take_in(info, *g, kAudio) : 1;
}

extern "C" int mpegDecGetNextFrameTS(mpegDecInfo* info)
{
    if (!info || !info->priv) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    Growing* g;
    if (video_ready(info, g)) return 1;
    // Before the first frame current_frame is -1, which refresh_for treats as a request to
    // refresh, so the first call always looks for new records.
    if (refresh_for(info, *g, kVideo, priv(info)->current_frame, info->frame_count)) return 1;
    return mpegDecGetNextFrame(info);
}

extern "C" int mpegDecSeekFrameTS(mpegDecInfo* info, int frame)
{
    if (!info || !info->priv) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    Growing* g;
    if (video_ready(info, g)) return 1;
    if (refresh_for(info, *g, kVideo, frame, info->frame_count)) return 1;
    // With -1 the call ends after the refresh and the position stays where it was.
    if (frame == -1) return 0;
    return mpegDecSeekFrame(info, frame);
}

extern "C" int mpegDecGetNextSampleTS(mpegDecInfo* info, void* buffer, int count, int32_t* delivered)
{
    if (!sample_args_ok(info, delivered)) return 1;
    Growing* g;
    if (audio_ready(info, g)) return 1;
    const int64_t at = audio_position(info);
    const auto total = static_cast<int64_t>(info->sample_count);
    if (refresh_for(info, *g, kAudio, at, total)) return 1;
    // Reads sample_count again instead of using total, because the refresh may have added samples.
    // The result 2 means that nothing is indexed at this position yet, as distinct from failure 1.
    if (at >= static_cast<int64_t>(info->sample_count)) return 2;
    const int got = mpegDecGetNextSample(info, buffer, count);
    if (got < 0) return 1;
    *delivered = got;
    return 0;
}

extern "C" int mpegDecSeekSample64TS(mpegDecInfo* info, void* buffer, int64_t sample, int count, int32_t* result)
{
    if (!sample_args_ok(info, result)) return 1;
    Growing* g;
    if (audio_ready(info, g)) return 1;
    if (refresh_for(info, *g, kAudio, sample, static_cast<int64_t>(info->sample_count))) return 1;
    // Must come before the range test, which would answer 2 for -1.
    if (sample == -1) return 0;
    if (sample < 0 || sample >= static_cast<int64_t>(info->sample_count)) return 2;
    const int got = mpegDecSeekSample64(info, buffer, static_cast<uint64_t>(sample), count);
    if (got < 0) return 1;
    *result = got;
    return 0;
}

extern "C" int mpegDecSeekSampleTS(mpegDecInfo* info, void* buffer, uint32_t sample, int count, int32_t* result)
{
    // The 32-bit sample number is never the take-in-only request.
    if (!sample_args_ok(info, result)) return 1;
    Growing* g;
    if (audio_ready(info, g)) return 1;
    // The unsigned number is widened to 64 bits, so 0xFFFFFFFF arrives as 4294967295 and not as
    // -1.
    if (refresh_for(info, *g, kAudio, sample, static_cast<int64_t>(info->sample_count))) return 1;
    if (sample >= info->sample_count) return 2;
    const int got = mpegDecSeekSample64(info, buffer, sample, count);
    if (got < 0) return 1;
    *result = got;
    return 0;
}

namespace {

// The reading side of an index byte stream: headers once, then every whole record.
int index_notice(bufstream* bs, uint32_t code, int k, uint32_t header_code, uint32_t record_code)
{
    auto* info = static_cast<mpegDecInfo*>(bs->noticeOwner);
    Growing* g = growing_of(info);
    // Notices go unanswered when the reader is gone or the stream cannot hand out data.
    if (!g || !bs->request || !bs->commit) return 0;
    std::lock_guard<std::mutex> hold(g->lock);
    if (code == header_code) {
        // A repeated header is taken out of the stream and dropped: the first one stays.
        if (const uint8_t* d = bs->request(bs, static_cast<uint32_t>(kHeaderSize[k]))) {
            // Copied before the commit, which gives the bytes back to the stream.
            if (!g->header_in[k]) std::memcpy(g->notice_header[k], d, kHeaderSize[k]);
            bs->commit(bs, static_cast<uint32_t>(kHeaderSize[k]));
            g->header_in[k] = true;
        }
    } else if (code == record_code) {
        // One notice may stand for several records, so the loop drains the stream until no whole
        // record can be requested. What is left stays in the stream for the next notice.
        while (const uint8_t* d = bs->request(bs, static_cast<uint32_t>(kRecordSize[k]))) {
            g->pending[k].insert(g->pending[k].end(), d, d + kRecordSize[k]);
            bs->commit(bs, static_cast<uint32_t>(kRecordSize[k]));
        }
    }
    return 0;
}

} // namespace

// Video and audio use different codes for header and records; a notice with any other code leaves
// the stream untouched.
extern "C" int mpegdec_video_index_notice(bufstream* stream, uint32_t, uint32_t code, void*, uint32_t)
{
    return stream ? index_notice(stream, code, kVideo, 0xF0100, 0xF0200) : 0;
}

extern "C" int mpegdec_audio_index_notice(bufstream* stream, uint32_t, uint32_t code, void*, uint32_t)
{
    return stream ? index_notice(stream, code, kAudio, 0xF0400, 0xF0800) : 0;
}
