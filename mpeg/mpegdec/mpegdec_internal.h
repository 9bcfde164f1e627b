// The reader's private state: input file list, stream readers, demultiplexer.
#pragma once
#include "mpegdec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct twFrameDesc;

namespace mpegdec {

constexpr uint64_t kNoPts = ~0ull;

struct InputFile {
    uint64_t first = 0; // offset of the file's first byte in the joined stream
    uint64_t last = 0;  // offset of its last byte
    std::string name;
    uint64_t size = 0;
    int64_t pts_offset = 0; // 27 MHz, added to the file's own timestamps
};

enum class Kind { Video, Audio, Subpic };

struct StreamReader {
    Kind kind = Kind::Video;
    uint8_t* data = nullptr; // buffer_size bytes from the record's malloc
    uint32_t capacity = 0;
    uint32_t cur = 0, data_end = 0;
    int64_t file_offset = -1; // offset within the open file of data[0]; <0 nothing buffered
    bool needs_seek = false;
    bool open = false;
    intptr_t file = -1;
    int segment_index = 0;
    uint64_t position = 0;     // logical input position of the next raw byte
    uint64_t search_limit = 0; // 0: none
    uint64_t saved_position = 0;
    bool sleeping = false;

    // Bit window: first bit in bit 31; per byte its position and packet timestamp.
    uint32_t bit_buffer = 0;
    int bit_count = 0;
    uint64_t byte_position[4] = {};
    uint64_t byte_pts[4] = {kNoPts, kNoPts, kNoPts, kNoPts};
    bool byte_real[4] = {};

    // Demultiplexing: 0 elementary, else the stream kind (1..4).
    int multiplexed = 0;
    int stream_id = 0x1E0;
    int substream_id = -1; // -1: none
    int pid = -1;          // transport PID, -1: any carrying stream_id
    int64_t payload_left = 0;
    uint64_t packet_pts = kNoPts;
    uint64_t pts_taken = kNoPts; // the packet timestamp given to a picture already
    uint64_t unit_position = 0;
    int last_cc = -1;
    // Where the current packet's search began and the payload bytes taken of it;
    // with a position history per window byte, so a picture can be found again.
    uint64_t pkt_begin = 0;
    int64_t pkt_off = 0;
    uint64_t byte_pkt[4] = {};
    int64_t byte_off[4] = {};
    bool at_eof = false;
    bool at_end = false;
    bool ts_in_pes = false;      // transport: PID's PES is the wanted stream
    uint8_t lpcm_header[6] = {}; // of the last LPCM packet met
    bool lpcm_seen = false;
    // AC3: the substream id and header of the first packet since ac3_seen was cleared.
    uint8_t ac3_packet[4] = {};
    bool ac3_seen = false;
};

// One picture of the video, in coded order.
struct FrameEntry {
    uint64_t pkt = 0; // where to position the reader (packet search start, or the picture itself)
    int number = 1;   // the picture among those found from the same position, from 1
    int64_t off = -1; // payload bytes of the stream before the picture after pkt; -1 not yet known
    int type = 0;     // 1 I, 2 P, 3 B
    int tr = 0;
    int display = 0;  // frame number in display order
    int ref = -1;     // display number of the anchor it depends on
    int64_t pts = -1; // 27 MHz
    bool closed = false;
};

struct Decoder;
struct AudioState;
struct H264State;
struct Growing;
struct SubpicState;
struct TitleSet; // a DVD title set's IFO data and cells, shared with secondary readers
struct RawState; // the coded-data buffers of a secondary reader
struct Reuse;    // what mpegDecOpen keeps of an instance's last fast open

struct Private {
    int open_mode = 0; // 0 by name, 1 caller fd, 2 stream callbacks
    int caller_fd = -1;
    bool caller_block = false; // the record's block belongs to the caller
    bool files_asleep = false;
    bool describe_only = false;
    bool segment_list = false;
    bool full_scan = false;
    int flags = 0, no_reorder = 0, options3 = 0;
    uint32_t buffer_size = 1048576;
    std::vector<InputFile> inputs;
    uint64_t total_size = 0;
    uint64_t end_position = 0;
    StreamReader video, audio, subpic;
    int stream_kind = 0; // demultiplexer kind found by discovery
    int abort_word = 0;
    std::string name;               // the name of the open
    std::vector<FrameEntry> frames; // coded order
    std::vector<int> display_to_coded;
    uint64_t seq_pkt = 0;
    int64_t seq_off = 0;
    bool seq_kept = false;
    Decoder* decoder = nullptr;
    int current_frame = -1;
    uint64_t pic_pkt = 0;
    int64_t pic_off = 0;
    int64_t pic_pts = -1;
    bool index_loaded = false;
    AudioState* audio_state = nullptr;         // MPEG audio and LPCM delivery
    std::vector<uint8_t> coded;                // the coded frame of mpegDecSeekCodedFrame
    H264State* h264 = nullptr;                 // parse state of an H.264 input
    std::shared_ptr<Growing> growing;          // a file still being written
    std::shared_ptr<SubpicState> subpic_state; // subpicture overlay
    std::shared_ptr<TitleSet> title;           // opened through a .ifo file
    std::shared_ptr<RawState> raw;             // secondary readers only
    std::shared_ptr<Reuse> reuse;              // mpegDecNew instances
    std::string last_name;                     // mpegDecOpen's remembered name
    std::string opening;                       // the name of the open in progress
    // Fast open: no per-frame index; frames are found by their times.
    bool fast_opened = false;
    int64_t frame_duration = 0, half_duration = 0; // 27 MHz
    int first_drop_flag = -1;
    int pictures_scanned = 0;
    bool repeated_timestamps = false;
    int64_t first_i_time = -1; // kept for an untimed first I picture
    uint64_t video_end = 0;    // end of the video data found by the fast open
    // The audio frame found by the last after-byte search: its time and packet position.
    int64_t audio_time_output = -1;
    uint64_t audio_position_output = 0;
    // Recorder (.vro) input: pictures are described 704 wide; a stream coded at another
    // width is decoded and cut to that width (vro_width: the width it is coded at).
    bool recorder = false;
    bool vro_size_change = false;
    int vro_width = 0;
    ~Private();
};

inline Private* priv(mpegDecInfo* info) { return static_cast<Private*>(info->priv); }

// Reports a message through err_printf and keeps it as the last-error text.
void report(mpegDecInfo* info, const char* format, ...) __attribute__((format(printf, 2, 3)));
void clear_last_error();
int default_err_printf(const char*, ...);
bool has_extension(const char* name, const char* ext);

// Input file list.
int add_segment(mpegDecInfo* info, const char* name, bool report_errors);
int read_mzl(mpegDecInfo* info);
int open_mzl(mpegDecInfo* info);
bool mzl_directory_prefix(const std::string& list_name, std::string& prefix);

// Stream reader.
int open_reader(mpegDecInfo* info, StreamReader& r);
int close_reader(mpegDecInfo* info, StreamReader& r);
int open_segment(mpegDecInfo* info, StreamReader& r, int n);
void close_segment(mpegDecInfo* info, StreamReader& r);
int sleep_reader(mpegDecInfo* info, StreamReader& r);
int wake_reader(mpegDecInfo* info, StreamReader& r);
int fill_buffer(mpegDecInfo* info, StreamReader& r);
int read_byte(mpegDecInfo* info, StreamReader& r);
bool skip_raw(mpegDecInfo* info, StreamReader& r, uint64_t n);
uint32_t show_bits(StreamReader& r, int n);
uint32_t get_bits(mpegDecInfo* info, StreamReader& r, int n);
void flush_bits(mpegDecInfo* info, StreamReader& r, int n);
uint32_t next_start_code(mpegDecInfo* info, StreamReader& r, uint32_t mask, uint32_t value);
void seek_byte(mpegDecInfo* info, StreamReader& r, uint64_t position);
int advance_stream(mpegDecInfo* info, StreamReader& r, int64_t n);
uint64_t front_position(const StreamReader& r);
uint64_t front_pts(const StreamReader& r);

// Demultiplexer: moves a multiplexed reader to the next payload run of its stream.
bool next_payload(mpegDecInfo* info, StreamReader& r);

// Discovery and headers.
int detect_input(mpegDecInfo* info, uint64_t window);
int find_streams(mpegDecInfo* info, uint64_t window);
int parse_sequence(mpegDecInfo* info, StreamReader& r);
int parse_audio_header(mpegDecInfo* info, StreamReader& r);
// The first AC3 frame on the reader: its format (frames of 1536 samples).
int parse_ac3_header(mpegDecInfo* info, StreamReader& r);
// The same from an input position, keeping the first packet's substream header in
// audio_extra ("Unable to find audio sync header" when the reader fails there).
int find_ac3_sync(mpegDecInfo* info, StreamReader& r, uint64_t start);
// The AC3 fields and format from the first frame's bytes in audio_header.
void describe_ac3(mpegDecInfo* info);
// Length in bytes of the AC3 frame whose fscod/frmsizecod byte is code, 0 when invalid.
int ac3_frame_bytes(int code);
// Length in bytes of the MPEG audio frame with this header word, 0 when not a header.
int mpa_frame_bytes(uint32_t w);
// Audio delivery: made at open after the stream was described, released at close.
int open_audio(mpegDecInfo* info);
// Audio index records of MPEG audio (index files): the frame's packet position, its
// number among the frames starting in that packet (from 1), the packet's time.
struct AudioIndexRecord {
    uint64_t pkt = 0;
    uint32_t number = 1;
    int64_t time = -1;
};
int open_audio_indexed(mpegDecInfo* info, const std::vector<AudioIndexRecord>* records);
bool audio_index_records(mpegDecInfo* info, std::vector<AudioIndexRecord>& out);
// The MPEG audio description from a frame header word; 1 when it cannot be read.
int describe_mpa(mpegDecInfo* info, uint32_t w);
// The LPCM description from a packet header as the demultiplexer keeps it (6 bytes).
int describe_pcm(mpegDecInfo* info, const uint8_t* header);
// Keeps the LPCM sync header of a described stream: the 20-byte PCM format description
// in audio_header and the first packet's header from its substream id (6 bytes) in
// audio_extra and audio_extra2.
void keep_pcm_header(mpegDecInfo* info, const uint8_t* packet);
// The format and the kept header of the first LPCM packet from the start of the stream data.
int find_pcm_sync(mpegDecInfo* info);
void close_audio(mpegDecInfo* info);
// For readers on the same input: a copy of an audio index (no decoder), and the
// audio delivery opened on such a copy instead of a scan.
AudioState* copy_audio_index(const AudioState* from);
void free_audio_index(AudioState* a);
int open_audio_from(mpegDecInfo* info, const AudioState* index);
// The decoder library (libtwmpgdec.so or the tests' stand-in), opened for one more user.
void* open_decoder_library();
// Growing files: audio frames from index records (20 bytes each), the decoder set up
// for them, and the next sample that a delivery hands out (-1 before any seek).
int append_audio_records(mpegDecInfo* info, const uint8_t* records, size_t n);
int open_growing_audio(mpegDecInfo* info);
int64_t audio_position(mpegDecInfo* info);
// Whether the audio's frames (or LPCM packets) are listed; false after a count without a scan.
bool audio_indexed(mpegDecInfo* info);
// The splitter's audio places: the first frame at or after a byte (0, 2 past the end
// or none), and the time and packet position of a sample (0 or 1).
int audio_after_byte(mpegDecInfo* info, uint64_t position, int64_t& time, uint64_t& where);
int audio_sample_place(mpegDecInfo* info, uint64_t sample, int64_t& time, uint64_t& where);
double audio_ticks_per_sample(mpegDecInfo* info);
int64_t audio_start_time(mpegDecInfo* info);
int init_growing(mpegDecInfo* info, bool splitter);
// Opens of a growing file: by index files (names) or index byte streams, mode 2 for
// the splitter's callback mode with its handle.
int open_growing(mpegDecInfo* info, bool files, const char* const names[2], bufstream* const streams[2],
                 int keep_in_memory, int mode, void* handle);
void one_callback_input(mpegDecInfo* info);
// The growing forms of the splitter: each stream set up, and whether the indexes are files.
bool splitter_video_ready(mpegDecInfo* info);
bool splitter_audio_ready(mpegDecInfo* info);
bool splitter_index_files(mpegDecInfo* info);
// Missing services of the record get the library's defaults.
void fill_services(mpegDecInfo* info);
// The library's own resource lookup: the C allocator and silent printers.
void* library_get_rc(const char* name);
int next_picture(mpegDecInfo* info, StreamReader& r);
// H.264: the next picture (mode 0), or stop after a sequence parameter set (1, 2).
int next_picture_h264(mpegDecInfo* info, StreamReader& r, int mode);
// Clears the H.264 parse state; the video reader was moved.
void reset_picture_state(mpegDecInfo* info);
void free_h264_state(Private* p);
int count_frames(mpegDecInfo* info);
// Fast open of the video (frame count and times without an index): 0, or 1 when the
// full scan has to run; and the frame seek of such an open.
int fast_open_video(mpegDecInfo* info);
int fast_seek_frame(mpegDecInfo* info, int n);
// Coded-picture access needs every picture's place: after a fast open the full scan
// runs once, on first need. 0, or 1 when it fails.
int ensure_frame_index(mpegDecInfo* info);
void classify_stream(mpegDecInfo* info);
void choose_streams(mpegDecInfo* info);
int open_core(mpegDecInfo* info, int mode, int fd, bool decode);
// Describes the input without opening it (the work of mpegDecGetInfo on a fresh state).
int get_info(mpegDecInfo* info);
void position_at(mpegDecInfo* info, StreamReader& r, uint64_t pkt, int64_t off);
int create_video_decoder(mpegDecInfo* info);
void close_video_decoder(mpegDecInfo* info);
int seek_frame(mpegDecInfo* info, int frame);
// Puts the video reader on a picture's start code (its 4 bytes in the bit window).
void position_at_picture(mpegDecInfo* info, StreamReader& r, FrameEntry& e);
// The video reader was moved: the next frame seek positions the decoder afresh.
void reset_decoder_position(mpegDecInfo* info);
void take_sequence_header(mpegDecInfo* info);
// The first 150 bytes of the stream from its first sequence header, as they stand (0 or 1).
int read_stream_sequence_header(mpegDecInfo* info, uint8_t out[150]);
void link_references(std::vector<FrameEntry>& frames);
int parse_kept_sequence(mpegDecInfo* info, const uint8_t* bytes, int length);

int load_audio_index(mpegDecInfo* info, const char* name, std::vector<AudioIndexRecord>& records);
int load_video_index(mpegDecInfo* info, const char* name);
int open_with_index(mpegDecInfo* info, const char* audio_name, const char* video_name);
// Picture decoding loops: the decoder writes into the caller's frame (no reordering)
// or into the two output buffers, anchors held until their display turn.
int Decode_Next_Picture_No_Reorder(mpegDecInfo* info, int target_tr);
int Decode_To_Target_Frame_No_Reorder(mpegDecInfo* info, int count, int target_tr);
int Decode_Next_Picture(mpegDecInfo* info, int target_tr, int previous_tr);
int Decode_To_Target_Frame(mpegDecInfo* info, int count, int target_tr);
void mpegdec_present_held_picture(mpegDecInfo* info);
void mpegdec_fill_black(twFrameDesc* frame);
// Frame delivery put display frame n into the record's picture: draws the subpicture
// due at its time when overlay_subpic is set.
void overlay_delivered(mpegDecInfo* info, int frame);
// Instance preparation of an open (mode 0 by name, 1 descriptor, 2 stream callbacks).
void prepare_for_open(mpegDecInfo* info, int mode, int fd);
// Fills a picture in a layout with black; planes and strides as the decoder gets them.
void fill_black(uint32_t fourcc, int width, int height, uint8_t* const planes[3], const int strides[3]);

// DVD title sets: the .ifo file read, the VOB files made the input list (0 or 1).
int open_title_set(mpegDecInfo* info);
// The process-wide open cache of mpegDecOpenMPEG. A key is made for plain names
// with the fast index (false: not cacheable); 0 opened from a slot, 1 not cached.
struct OpenKey {
    std::string name;
    int64_t mtime_sec = 0, mtime_nsec = 0;
    uint64_t size = 0;
    int32_t choice[6] = {};
    int32_t flags = 0;
};
bool cache_key(mpegDecInfo* info, OpenKey& key);
int open_from_cache(mpegDecInfo* info, const OpenKey& key);
void store_in_cache(mpegDecInfo* info, const OpenKey& key);
int cache_slot_of(const char* name); // -1 when not cached
void clear_open_cache();
int cache_hits(); // opens served from the cache so far
// mpegDecOpen of the instance's last file when unchanged: 0 reopened, 1 not.
int reopen_last(mpegDecInfo* info, const OpenKey& key);
void remember_last(mpegDecInfo* info, const OpenKey& key);
int reuse_hits();
// Recorder files: the open through their .vdx/.adx files (0, or 1: open in full), and
// the index files written after a full open.
int open_recorder(mpegDecInfo* info);
void save_recorder_index(mpegDecInfo* info);
// Secondary readers' raw audio (coded.cpp): the next frame or LPCM bytes as they stand
// and the seek to a sample; both decode too when decode_audio_on_seek is set. The
// delivery's services for them (audio.cpp): the audio reader placed on a sample (0 or 1),
// one MPEG audio frame decoded (bytes written or -1), the delivery position moved on.
int raw_next_samples(mpegDecInfo* info, void* buffer, int count);
int raw_seek_samples(mpegDecInfo* info, void* buffer, uint64_t sample, int count);
int raw_audio_place(mpegDecInfo* info, uint64_t sample);
int raw_audio_decode(mpegDecInfo* info, uint8_t* frame, uint32_t n, void* out, int out_bytes);
void raw_audio_moved(mpegDecInfo* info, int count);
// A new private state describing the same input as src, with no readers, decoders or
// buffers of its own yet; its index is a copy. Null when out of memory.
Private* clone_description(const Private& src);
// The same into an existing private state (false when out of memory); the frame index
// is copied only with with_index.
bool assign_description(Private& dst, const Private& src, bool with_index);
// Tests: the secondary open's allocation step with this message fails (null: none does),
// and whether the step with this message is the one set to fail.
void fail_secondary_allocation(const char* message);
bool secondary_allocation_fails(const char* message);
// Opens the readers and decoders of a cloned description (0 or 1); the audio index
// is copied from audio when given. A reopen (reuse) whose video decoder fails goes on
// without the video; a secondary reader fails instead.
int start_clone(mpegDecInfo* info, const AudioState* audio, bool reuse);

} // namespace mpegdec

// Sample counts without a scan: elementary MPEG audio from its byte length,
// multiplexed from its first and last timestamps (title sets: the video's range).
extern "C" void mpegdec_count_mpa_samples_es(mpegDecInfo* info);
extern "C" void mpegdec_count_mpa_samples_pts(mpegDecInfo* info);
extern "C" void mpegdec_count_ac3_samples_es(mpegDecInfo* info);
extern "C" void mpegdec_count_ac3_samples_pts(mpegDecInfo* info);
extern "C" void mpegdec_build_ac3_index_full(mpegDecInfo* info);

// Internal entry points kept under the kit's names.
extern "C++" {
int mpegdec_add_segment(mpegDecInfo* info, const char* name, int report);
int mpegdec_read_mzl(mpegDecInfo* info);
int mpegdec_open_mzl(mpegDecInfo* info);
int mpegdec_detect_input(mpegDecInfo* info, uint64_t window);
int mpegdec_find_streams(mpegDecInfo* info, uint64_t window);
void mpegdec_classify_stream(mpegDecInfo* info);
int mpegdec_next_picture(mpegDecInfo* info, int mode);
void mpegdec_seek_byte(mpegDecInfo* info, mpegdec::StreamReader* r, uint64_t position);
void mpegdec_set_decoder_library(const char* name);
int FindStreams_IFO(mpegDecInfo* info);
int mpegdec_build_cell_list(mpegDecInfo* info);
// The navigation pack of the VOBU holding a title time (27 MHz), -1 when none; the
// cell that holds it in cell_index.
int64_t mpegdec_find_vobu(mpegDecInfo* info, int64_t time, int* cell_index);
// Frame n of a title set, found by its title time through the navigation packs and
// decoded (0, or 1).
int mpegdec_find_frame(mpegDecInfo* info, int n);
// Title sets: an MPEG audio or LPCM sample sought from the VOBU before its title time
// (as mpegDecSeekSample64; -1 without a title set), and the subpicture unit shown at a
// title time readied in the subpicture decoder (0, or 1).
int mpegdec_find_audio_frame(mpegDecInfo* info, void* buffer, uint64_t sample, int count);
int mpegdec_find_pcm_frame(mpegDecInfo* info, void* buffer, uint64_t sample, int count);
int mpegdec_find_subpic(mpegDecInfo* info, int64_t time);
uint32_t mpegdec_read_be32(const uint8_t* bytes);
uint32_t mpegdec_read_be31(const uint8_t* bytes);
int mpegdec_copy_coded_picture(mpegDecInfo* info, uint32_t* flags);
int mpegdec_raw_pcm_samples(mpegDecInfo* info, void* buffer, int count);
int mpegdec_raw_audio_frame(mpegDecInfo* info, void* buffer, int count);
int mpegdec_raw_audio_seek(mpegDecInfo* info, void* buffer, uint64_t sample, int count);
int mpegdec_open_cached(mpegDecInfo* info, int slot);
void mpegdec_build_video_index_pts(mpegDecInfo* info);
void mpegdec_build_video_index_es(mpegDecInfo* info);
}
