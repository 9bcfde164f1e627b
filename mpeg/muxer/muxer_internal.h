// The multiplexer object, its input-stream records and the routines its parts share.
#pragma once
#include "common/fifo.h"
#include "common/mpegkit.h"
#include "muxer.h"

#include <atomic>
#include <ctime>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

bool muxIsProgramType(int type);

#pragma pack(push, 1)
// Unit entries as they travel through the unit queues (little-endian, packed).
struct muxVideoEntry {
    int32_t size;    // counted down while packing
    int16_t type;    // 1 I, 2 P, 3 B
    int16_t flags;   // 0x1 sequence header, 0x2 GOP header, 0x20 break, 0x40 AVC delimiter
    int16_t offset1; // SVCD scan field / AVC primary picture type
    int16_t offset2; // picture start from the unit start
    int32_t timeOrigin;
    int64_t dts;
    int64_t pts;
    int32_t displayIndex;
    int32_t pictureCount;
    int32_t temporalReference;
    int32_t repeatFirstField;
    int32_t size2;
    uint8_t held;
    uint8_t reserved[3];
    int32_t vbvDelay;
};
struct muxAudioEntry {
    int32_t size;
    int64_t pts;
    int32_t size2;
};
#pragma pack(pop)
static_assert(sizeof(muxVideoEntry) == 60);
static_assert(sizeof(muxAudioEntry) == 16);

// Queue of fixed-size entries; both indices move downward (see queues.cpp).
struct muxQueue {
    int32_t capacity;
    int32_t full;
    int32_t read;
    int32_t write;
    uint8_t* entries;
    int64_t held; // decoder buffer model: the byte sizes of its entries, summed
};

// Memory byte stream: writer side, reader side, ring; locked so that an encoder
// thread may write while the multiplexing thread reads.
struct muxMemStream {
    bufstream writer;
    bufstream reader;
    fifo* ring;
    std::mutex lock;
};

struct mpegMuxer;

// AVC analysis state: the fields of the sequence and picture parameter sets,
// the previous slice and the picture order count state (analyse.cpp).
struct muxAvcSlice {
    bool valid = false;
    int nalType = 0, nalRefIdc = 0, sliceType = 0, ppsId = 0;
    int frameNum = 0, fieldPic = 0, bottomField = 0, idrPicId = 0;
    int pocLsb = 0, deltaPocBottom = 0, deltaPoc[2]{};
};
struct muxAvcState {
    int profile = 0, level = 0;
    int log2MaxFrameNum = 4, pocType = 0, log2MaxPocLsb = 4;
    int deltaPicOrderAlwaysZero = 0, offsetForNonRefPic = 0, offsetForTopToBottom = 0;
    int refFramesInCycle = 0;
    int32_t offsetForRefFrame[255]{};
    int numRefFrames = 0, gapsAllowed = 0, widthMbs = 0, heightMapUnits = 0, frameMbsOnly = 1;
    int entropyCoding = 0, picOrderPresent = 0;
    int reorder = 1; // pictures held back for display
    muxAvcSlice prev;
    int64_t prevPocMsb = 0, prevFrameNumOffset = 0; // grow with the pictures since the last IDR picture
    int prevPocLsb = 0, prevFrameNum = 0;
};

// One video index record and the display-order state of the index notices.
struct muxIndexRecord {
    int64_t position = 0;
    int unitInPacket = 0;
    int type = 0;
    int temporalReference = 0;
    int anchor = -1;
    int coding = 0;
    int display = 0;
    int64_t pts = 0;
};
struct muxIndexState {
    int lastSent = -1;
    bool holding = false;
    muxIndexRecord held;
    int anchors = 0;
    int lastAnchor = -1;
    int olderAnchor = -1;
    int64_t headerUnitPos = 0; // file position of the last unit with a sequence or GOP header
};

enum muxKind { MUX_VIDEO = 0, MUX_AUDIO = 1, MUX_SUBPIC = 2 };

typedef uint32_t (*muxReadFn)(bufstream*, void*, uint32_t);

struct muxStream {
    stream_settings ss;
    int kind = MUX_VIDEO;
    mpegMuxer* mux = nullptr;
    int32_t packetCapacity = 0;
    int32_t accountingPayload = 0;

    // Identifiers and decoder buffer.
    uint8_t streamId = 0;
    uint8_t substreamId = 0;
    int32_t pid = 0;
    int32_t bufferBytes = 0;
    int pstdScale = 1;
    int pstdSize = 0;
    muxQueue model{};

    // Inputs: data (encoder stream or file reader), units (queue reader or unit reader).
    bufstream* data = nullptr;
    bufstream* units = nullptr;
    muxMemStream* queue = nullptr;
    muxReadFn unitRead = nullptr; // the unit reader's own read, under the analyser
    bool fileFed = false;

    // Current unit.
    bool hasUnit = false;
    muxVideoEntry ventry{};
    muxAudioEntry aentry{};
    int32_t bytesLeft = 0;
    bool startPending = false;
    // DVD subpicture sync: the output's table for this stream, and the PTS (90 kHz)
    // and pack number of the first packet of every unit written into this file.
    int syncTable = -1;
    std::vector<std::pair<int64_t, uint32_t>> unitPacks;
    std::atomic<bool> ended{false}; // set by notices on the encoder's thread
    bool dataEnded = false;
    int unitError = 0;     // the analyser found a broken unit
    bool swapData = false; // 16-bit words of the data arrive little-endian
    int64_t nextTime = 0;  // DTS (video) or PTS of the current unit, shifted
    int64_t nextPts = 0;
    int64_t schedTime = 0;

    // Video notice and analysis state.
    int gopCounter = 0;
    int pictureCount = 0;
    int lastTr = 0;
    int lastRff = 0;
    int endCodeFlag = 0;
    int endRequested = 0;
    std::atomic<int64_t> givenBitrate{0};
    int64_t noticePeriod = 0;           // frame period as the notices know it (encoder's thread)
    std::atomic<int> noticePulldown{0}; // pulldown decided by a picture notice, taken up by the engine
    bool pulldownDecided = false;
    int64_t givenVbv = 0;
    int64_t framePeriod = 0;
    int64_t halfPeriod = 0;
    int64_t period15 = 0;
    bool mpeg2 = false;
    bool progressive = false;
    bool avc = false;
    int pulldown = 0;
    int frameRateCode = 0;
    int vbvSize = 0; // 2048-byte units
    uint8_t seqHeader[256]{};
    int seqHeaderLen = 0;
    int64_t latestPtsEnd = 0;
    int64_t firstDts = 0; // decoding time of the first unit, shifted
    bool scanFlag = false;
    bool endCodeAppended = false;
    muxAvcState avcs;
    int width = 0;
    // File-fed video: size and decoding time of the units of its first seconds,
    // from which the start delay its decoder buffer needs is worked out.
    std::vector<std::pair<int32_t, int64_t>> leadUnits;
    int vbvPatch = 0;        // VBV size (2048-byte units) to write into the next sequence header, 0 none
    bool brokenLink = false; // mark the next group of pictures as a broken link
    // HDV HD2: held video entries (an anchor waits for its B pictures), the AUX-V
    // records of the released groups (video) and the AUX-A records (audio); the
    // list functions take the multiplexer's hd2Lock.
    muxQueue hd2Hold{};
    muxQueue hd2AuxV{};
    muxQueue hd2AuxA{};
    int hd2AuxVCounter = 0;
    int32_t hd2VbvDelay = 0; // vbv_delay of the last picture header

    // Audio.
    int audioKind = 0;
    int frameSize[2]{};
    int srCode = 0;
    bool swapped = false;
    double unitDuration = 0;
    int unitCounter = 0;
    int privHeaderLen = 0;
    uint8_t lpcmHeader[3]{}; // emphasis/mute/frame, quantisation/rate/channels, dynamic range
    int framesInPacket = 0;
    int firstFrameOffset = 0;
    int lpcmFrameNumber = 0;
    bool frameStarted = false;
    uint8_t header84[84]{};
    int headerConsumed = 0; // bytes of a WAV or LPCM stream header in front of the data
    // The frame that begins in the stream's last packet and goes on past it:
    // that packet's pack counter, the frame's offset in its payload, its bytes
    // there and the frames that began in the packet (straddleBytes 0: none).
    uint32_t straddlePack = 0;
    int straddleOffset = 0, straddleBytes = 0, straddleFrames = 0;
    // Bytes of the current frame taken back out of a closed VOBU: the first
    // payload of the stream's next packet. carryRestart: the frame was already
    // counted and indexed where it first began.
    uint8_t carry[2048]{};
    int carryLen = 0, carryPos = 0;
    bool carryRestart = false;

    // Rates and timing.
    int64_t dataRate = 0;  // bytes/s
    int64_t bandwidth = 0; // bytes/s
    double startTime = 0;
    int64_t startOffset = 0;
    bool firstPacketPending = true;
    bool bufferInfo = true;
    int extraStuffing = 0;
    int room = 0;
    int underflows = 0;
    int64_t clockView = 0;

    // Transport stream.
    uint8_t tsCounter = 0; // continuity counter of the next payload packet
    bool tsAnyPacket = false;
    uint8_t tsTail[4]{}; // last four data bytes sent (sequence end code test)
    // The decoder's transport buffer of this PID: 512 bytes that drain at tbRate
    // (bytes/s, 0: not paced); its fill after the packet sent at tbTime (27 MHz).
    double tbRate = 0, tbLevel = 0, tbTime = 0;

    // HDV HD2 (hd2aux.cpp), beside the lists above.
    int hd2Held = 0;                          // video: entries in the hold list
    int64_t hd2AuxVBytes = 0;                 // video: AUX-V size fields sent
    int64_t hd2AuxTime = 0, hd2Remainder = 0; // audio: time covered by AUX-A records, audio past the video
    int hd2Frames = 0;
    int64_t hd2FrameTotal = 0, hd2VideoFrames = 0;
    bool hd2AuxASent = false;
    int32_t hd2Record[2]{}; // the AUX-A record being written
    int64_t hd2Pacing = 0;  // audio: added to the unit time while its packets go out
};

// Transport writer state: identifiers, timers, counters and the prebuilt sections.
struct muxTsState {
    int32_t pmtPid = 0x81, nitPid = 0x10, sdtPid = 0x11, eitPid = 0x12, tdtPid = 0x14, pcrPid = 0x810;
    int32_t programNumber = 1, networkId = 0, tsId = 0;
    int64_t tableInterval = 2700000, nextTableTime = 0;
    int64_t pcrInterval = 675000, nextPcrTime = 0;
    int tableState = 0;
    bool separatePcr = true;
    bool built = false;
    uint8_t ccNull = 0, ccPat = 0, ccPmt = 0, ccNit = 0, ccSdt = 0, ccEit = 0, ccTdt = 0, ccDit = 0;
    uint8_t pat[184]{}, pmt[184]{}, nit[184]{}, sdt[184]{}, eit[184]{};
    int patLen = 0, pmtLen = 0, nitLen = 0, sdtLen = 0, eitLen = 0;
    uint8_t header[188]{};
    int headerLen = 0;
    time_t (*now)(time_t*) = nullptr; // wall clock of the TDT (tests set it)
    uint8_t ccAuxA = 0, ccAuxV = 0;   // HDV HD2 auxiliary PIDs
};

struct mpegMuxer {
    mpeg_m_settings set{};
    mux_init_options opt{};
    bool encoderFed = false;
    bool setupDone = false;
    muxStream* video[8]{};
    muxStream* audio[8]{};
    muxStream* subpic[32]{};
    int videoCount = 0, audioCount = 0, subpicCount = 0;
    uint8_t poolVideo[8]{}, poolAudio[8]{}, poolAc3[8]{}, poolLpcm[8]{}, poolSubpic[32]{};
    bufstream* out = nullptr;
    bool ownsOutput = false;
    bool transport = false;
    std::atomic<bool> failed{false};

    // Engine.
    bool systemHeaderDue = true;
    int vcdSystemHeaderStage = 0;
    int packetsLeft = 1;
    bool packHeaderDue = false;
    bool packetLast = true; // this step's packet ends its pack
    double stepShare = 1.0; // part of a pack that the last step wrote
    uint32_t packCounter = 0;
    double clock = 0;
    int64_t iclock = 0;
    double packDuration = 0;
    double packsPerSecond = 0;
    double vbrSkip = 0;
    double initialClock = 0;
    int32_t muxRate = 0; // 50 bytes/s units
    int64_t bytesPerSecond = 0;
    int64_t outPos = 0;
    int64_t filePos = 0;
    int64_t videoReorder = 0;
    bool haveReorder = false;
    int64_t refPeriod = 0;
    int chosenVideo = -1, chosenAudio = -1, chosenSubpic = -1;
    bool audioNow = false;
    bool drain = false;
    bool endCodeWritten = false;
    muxIndexState index;
    bool stopFlag = false;
    int64_t stopTime = 0;
    int segment = 1;
    // Output splitting: a break waits for an I picture of video stream 0, then
    // the other streams are packed up to its time (restart mode).
    bool breakRequested = false;
    bool restart = false;
    int64_t segmentPoint = 0;
    int64_t threshold = 0; // bytes of a file before a break is asked for; 0 none
    // DVD navigation packs.
    int64_t navInterval = 10800000;
    int64_t navAccum = 0;
    bool navDue = false;
    bool videoMustFollow = false;
    bool navWriting = false;
    uint32_t lastNav = 0, prevNav = 0;
    // VOBUs recorded in this file: navigation pack number and start PTS (90 kHz).
    std::vector<std::pair<uint32_t, int64_t>> fileVobus;
    uint32_t sectorOffset = 0;
    uint8_t dvdvrBlock[1979]{};
    bool dvdCompletion = false; // the output completes the navigation packs
    bool vobuOpen = false;
    bool vobuVideo = false;
    int64_t vobuStart = 0; // presentation time at the start of the open VOBU
    // Pictures of video stream 0 begun in the open VOBU: the first shown (an open group's
    // leading B pictures come before its I picture) and where the last shown ends; -1 none.
    int64_t vobuFirstShown = -1;
    int64_t vobuShownEnd = -1;
    struct muxNavInfo* navInfo = nullptr; // the VOBU held until the next navigation pack
    bool audioLed = false;                // audio places the navigation packs
    int64_t videoEnd = 0;                 // audio-led: the video presentation end point
    bool audioLedStarted = false;
    muxTsState ts;
    uint8_t pack[4096 + 64]{};
    int packLen = 0;
    uint8_t staging[4096 + 64]{};

    // SVCD scan offsets.
    struct SvcdState* svcd = nullptr;
    int32_t pendingScanOffset = 0;
    int32_t pendingScanA = 0, pendingScanAB = 0;

    // Lock: mpegOutMux runs only when it gets it at once; notices that end an
    // input and Done wait for it.
    std::mutex runLock;
    std::mutex hd2Lock; // the HD2 lists: filled on the encoder's thread, emptied by the engine
    bool hd2FirstGroup = true;

    mpegMallocFn malloc_fn = nullptr;
    mpegFreeFn free_fn = nullptr;
    mpegPrintfFn err_printf = nullptr;
    mpegPrintfFn prg_printf = nullptr;
    mpegPrintfFn wrn_printf = nullptr;
    mpegPrintfFn inf_printf = nullptr;
    int32_t (*yield)(void) = nullptr;
};

extern "C" {
// The units of a file-fed video input's first seconds (inputs.cpp).
void mux_scan_lead_units(mpegMuxer* m, muxStream* s, const char* name);
// The start delay (27 MHz, from the first pack) that lets every scanned unit of
// the stream reach its decoder buffer by its decoding time (engine.cpp).
int64_t mux_needed_start(const mpegMuxer* m, const muxStream* s, int64_t given);
}

// Whether a stream still has a unit to pack, now or queued.
inline bool muxHasData(const muxStream* s)
{
    if (s->hasUnit) return true;
    if (s->fileFed || s->dataEnded || !s->units) return false;
    return s->units->available(s->units) >= (s->kind == MUX_VIDEO ? 60u : 16u);
}

inline bool muxAnyData(const mpegMuxer* m)
{
    for (int i = 0; i < m->videoCount; ++i)
        if (muxHasData(m->video[i])) return true;
    for (int i = 0; i < m->audioCount; ++i)
        if (muxHasData(m->audio[i])) return true;
    for (int i = 0; i < m->subpicCount; ++i)
        if (muxHasData(m->subpic[i])) return true;
    return false;
}

inline bool muxMpeg1(const mpegMuxer* m) { return m->set.mplex_type == 0 || m->set.mplex_type == 1; }
inline bool muxDvd(const mpegMuxer* m)
{
    const int t = m->set.mplex_type;
    return t == 4 || t == 13 || t == 14 || t == 15;
}
inline int64_t muxCeil(double v)
{
    int64_t i = static_cast<int64_t>(v);
    return double(i) < v ? i + 1 : i;
}
inline double muxMs(int64_t ticks) { return double(muxCeil(double(ticks) / 27000.0)); }

// Bytes this step's packet may take, its pack header included: the whole sector
// with one packet per pack, else an equal share (schedule.cpp).
int muxPacketSpace(const mpegMuxer* m);

// One PES packet with its stuffing or trailing padding (pswrite.cpp).
struct muxPesSpec {
    uint8_t streamId = 0;
    int stampMode = 0; // MPEG-1: 1 PTS, 4 PTS+DTS; MPEG-2: 2 PTS, 3 PTS+DTS
    uint64_t pts = 0, dts = 0;
    bool bufferInfo = false;
    int scale = 1, size = 0;
    const uint8_t* priv = nullptr;
    int privLen = 0;
    const uint8_t* data = nullptr;
    int dataCount = 0;
    int space = 0;         // room for stuffing, private header, data and padding
    bool vcdVideo = false; // VCD video headers always take the PTS-and-DTS size
    bool original = false; // SVCD sets original_or_copy
    int zeroCount = 0;
    bool endFlag = false;
};
int muxBuildPes(mpegMuxer* m, uint8_t* out, const muxPesSpec& s);
// PES header bytes without stuffing and private header.
int muxPesHeaderBytes(const mpegMuxer* m, int stampMode, bool bufferInfo);
// Unit times of an MPEG video picture (analyse.cpp).
void muxVideoTimes(const muxStream* s, int c, int d, int t, int g, int64_t& dts, int64_t& pts, int32_t& origin);

// Byte streams (bufstreams.cpp).
extern "C" {
muxMemStream* mux_open_memory_bufstream(uint32_t capacity, uint32_t margin);
void mux_free_memory_bufstream(muxMemStream* m);
int mux_close_bufstream(bufstream** stream, int abort);
int mux_done_bufstream(bufstream* stream, int abort);
typedef void (*muxErrPrinter)(const char* text);
bufstream* mux_open_file_reader(const char* name, uint32_t bufferSize, muxErrPrinter print);
int mux_init_file_reader(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print);
bufstream* mux_open_memory_writer(uint8_t* destination, uint32_t size, muxErrPrinter print);
int mux_init_memory_writer(bufstream* bs, uint8_t* destination, uint32_t size, muxErrPrinter print);
bufstream* mux_open_null_bufstream(uint32_t size, muxErrPrinter print);
int mux_init_null_bufstream(bufstream* bs, uint32_t size, muxErrPrinter print);
bufstream* mux_open_file_writer(const char* name, uint32_t bufferSize, muxErrPrinter print);
int mux_init_file_writer(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print);
bufstream* mux_open_file_writer_rw(const char* name, uint32_t bufferSize, muxErrPrinter print);
int mux_init_file_writer_rw(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print);
bufstream* mux_open_file_writer_wbc(const char* name, uint32_t bufferSize, muxErrPrinter print);
int mux_init_file_writer_wbc(bufstream* bs, const char* name, uint32_t bufferSize, muxErrPrinter print);
bufstream* mux_open_segment_list_writer(bufstream* inner, muxErrPrinter print);
bufstream* open_bufstream_write_with_index(bufstream* main, bufstream* audioIndex, bufstream* videoIndex,
                                           muxErrPrinter print);
int init_bufstream_write_with_index(bufstream* bs, bufstream* main, bufstream* audioIndex, bufstream* videoIndex,
                                    muxErrPrinter print);
bufstream* mux_open_index_tap(bufstream* main, bufstream* index, muxErrPrinter print);
int mux_init_index_tap(bufstream* bs, bufstream* main, bufstream* index, muxErrPrinter print);
void mux_index_tap_set_main(bufstream* tap, bufstream* main);
bufstream* mux_open_header_info_writer(bufstream* main, bufstream* text, muxErrPrinter print);
int mux_init_header_info_writer(bufstream* bs, bufstream* main, bufstream* text, muxErrPrinter print);
void mux_header_info_fail_growth(bufstream* bs); // tests: the next growth of the description fails
int mux_init_segment_list_writer(bufstream* bs, bufstream* inner, muxErrPrinter print);
bufstream* mux_open_side_files(const char* base);
void mux_side_files_set_inner(bufstream* side, bufstream* inner);

// Queues (queues.cpp).
int mux_queue_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity);
void mux_queue_free(mpegMuxer* m, muxQueue* q);
int mux_queue_put(mpegMuxer* m, muxQueue* q, int32_t bytes, int64_t time);
void mux_queue_seek(mpegMuxer* m, muxQueue* q, int64_t time);
int32_t mux_queue_space(mpegMuxer* m, muxQueue* q);
int mux_hd2_unit_list_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity);
int mux_hd2_aux_a_list_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity);
int mux_hd2_aux_v_list_alloc(mpegMuxer* m, muxQueue* q, int32_t capacity);
int mux_hd2_unit_put(mpegMuxer* m, muxQueue* q, const int32_t* words);
int mux_hd2_aux_a_put(mpegMuxer* m, muxQueue* q, const int32_t* words);
int mux_hd2_aux_v_put(mpegMuxer* m, muxQueue* q, const int32_t* words);
int mux_hd2_unit_get(mpegMuxer* m, muxQueue* q, int32_t* words);
int mux_hd2_aux_a_get(mpegMuxer* m, muxQueue* q, int32_t* words);
int mux_hd2_aux_v_get(mpegMuxer* m, muxQueue* q, int32_t* words);
int mux_hd2_aux_a_count(mpegMuxer* m, muxQueue* q);
int mux_hd2_aux_v_due(mpegMuxer* m, muxQueue* q, const muxStream* s, int64_t time);
bufstream* mux_open_unit_file_reader(const char* name);

// Unit analysers (analyse.cpp) and header analysis (header_analysis.cpp).
uint32_t mux_analyse_video_unit(bufstream* reader, void* entry, uint32_t count);
uint32_t mux_analyse_avc_unit(bufstream* reader, void* entry, uint32_t count);
uint32_t mux_analyse_audio_unit(bufstream* reader, void* entry, uint32_t count);
uint32_t mux_analyse_subpic_unit(bufstream* reader, void* entry, uint32_t count);
int mux_parse_video_header(muxStream* s, bufstream* reader, int first);
int mux_parse_audio_header(muxStream* s, bufstream* reader, bufstream* side);
int mux_setup_subpic_stream(muxStream* s, bufstream* reader);

// Inputs (inputs.cpp).
int mux_open_encoder_stream(mpegMuxer* m, bufstream* stream, const stream_settings* ss);
int mux_open_file_stream(mpegMuxer* m, const stream_settings* ss, const char* name, int32_t option);
int mux_video_notice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size);
int mux_audio_notice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size);
int mux_subpic_notice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size);
void mux_close_video_stream(mpegMuxer* m, int index, int abort);
void mux_close_audio_stream(mpegMuxer* m, int index, int abort);
void mux_close_subpic_stream(mpegMuxer* m, int index, int abort);
void mux_drain(mpegMuxer* m, int abort);

// Engine (engine.cpp, schedule.cpp).
void mux_setup_streams(mpegMuxer* m);
int mux_read_units(mpegMuxer* m, int tolerant);
int mux_units_available(mpegMuxer* m);
int mux_check_video_timestamps(mpegMuxer* m, muxStream* s, int64_t clock, int64_t pts, int64_t dts, int type);
int mux_print_summary(mpegMuxer* m);
int mux_write_next_pack(mpegMuxer* m);
void mux_choose_streams(mpegMuxer* m);
int mux_write_padding_pack(mpegMuxer* m, int64_t clock);
int mux_finish_program(mpegMuxer* m, int final);
void mux_retire_buffers(mpegMuxer* m);
int mux_write_audio_packet(mpegMuxer* m, muxStream* s, int64_t clock);
int mux_write_subpic_packet(mpegMuxer* m, muxStream* s, int64_t clock);
int mux_write_video_packet(mpegMuxer* m, muxStream* s, int64_t clock);
int mux_run_until_starved(mpegMuxer* m);
bool mux_next_unit(mpegMuxer* m, muxStream* s);
int64_t mux_due_time(const muxStream* s);
int mux_unit_error(mpegMuxer* m, muxStream* s);
int mux_write_out(mpegMuxer* m, const uint8_t* data, int len);
void mux_segment_clocks(mpegMuxer* m);

// Transport stream (tswrite.cpp, tstables.cpp).
void mux_ts_defaults(mpegMuxer* m);
int32_t mux_ts_default_pid(const mpegMuxer* m, int kind, int index);
int mux_ts_pmt_fits(const mpegMuxer* m, int extraVideo, int extraAudio);
int64_t mux_ts_overhead(const mpegMuxer* m);
int mux_write_ts(mpegMuxer* m);
int mux_write_ts_packet(mpegMuxer* m, uint8_t* header, int unitStart, int priority, int pid, int counter, int payload,
                        int64_t pcr);
int mux_write_ts_end_codes(mpegMuxer* m);
uint32_t mux_crc32(const uint8_t* data, size_t len);
void mux_build_psi_tables(mpegMuxer* m);
int mux_write_pat(mpegMuxer* m);
int mux_write_pmt(mpegMuxer* m);
int mux_write_nit(mpegMuxer* m);
int mux_write_sdt(mpegMuxer* m);
int mux_write_eit(mpegMuxer* m);
int mux_write_tdt(mpegMuxer* m);
int mux_write_dit_section(mpegMuxer* m);
int mux_write_dit_discontinuity(mpegMuxer* m);
int mux_build_tdt(uint8_t* section, time_t when);

// HDV HD2 (hd2aux.cpp).
int mux_hd2_hold(mpegMuxer* m, muxStream* s, muxVideoEntry* e);
int mux_hd2_picture(mpegMuxer* m, muxStream* s, int32_t vbvDelay);
void mux_hd2_flush(mpegMuxer* m);
void mux_hd2_release(mpegMuxer* m, muxStream* s);
int output_audio_ts(mpegMuxer* m, muxStream* audio);
int mux_send_hd2_aux_v(mpegMuxer* m, muxStream* video);
int mux_write_hd2_aux_a(mpegMuxer* m, muxStream* audio, muxStream* video);
int mux_write_hd2_aux_v(mpegMuxer* m, muxStream* video, const int32_t* record);

// Index notices (index_notices.cpp).
void mux_send_index_headers(mpegMuxer* m);
void mux_video_index(mpegMuxer* m, const muxStream* s, int unitInPacket);
void mux_flush_video_index(mpegMuxer* m);
void mux_audio_index(mpegMuxer* m, const muxStream* s, int frameInPacket);
// The header-data notice of a unit of video stream 0 (option flag 0x02), before its own bytes are read.
void mux_video_header_data(mpegMuxer* m, const muxStream* s, const uint8_t* inserted, int insertedLen);

// Pack, system and PES headers (pswrite.cpp).
void mux_put_timestamp(mpegMuxer* m, uint64_t time, int kind, uint8_t** pos);
int mux_build_pack_header(mpegMuxer* m, uint8_t* header, uint64_t scr);
int mux_build_system_header(mpegMuxer* m, uint8_t* header, int32_t rateBound, int fixedCsps, int audioLock,
                            int videoLock, int selection);
int mux_build_padding_pack(mpegMuxer* m, uint8_t* pack, const uint8_t* packHeader, int packHeaderLen,
                           const uint8_t* systemHeader, int systemHeaderLen, int paddingLength, int zeroCount);
int mux_build_video_packet(mpegMuxer* m, muxStream* s, uint8_t* pack, const uint8_t* packHeader, int packHeaderLen,
                           int space, int dataCount, uint64_t pts, uint64_t dts, int stampMode, int* dataOffset,
                           int endFlag);
int mux_build_audio_packet(mpegMuxer* m, muxStream* s, uint8_t* pack, const uint8_t* packHeader, int packHeaderLen,
                           int space, int dataCount, uint64_t pts, int stampMode, int zeroCount, int endFlag);
int mux_alloc_svcd_offsets(mpegMuxer* m);
int mux_svcd_flush(mpegMuxer* m);
int mux_write_nav_pack(mpegMuxer* m, int64_t clock);
void mux_close_vobu(mpegMuxer* m, bool last);
int mux_alloc_nav_info(mpegMuxer* m);
void mux_free_nav_info(mpegMuxer* m);
uint32_t mux_nav_write(bufstream* output, void* data, uint32_t length);
void mux_fill_nav_pack(mpegMuxer* m, muxStream* video, int64_t endTime);
int mux_nav_segment_end(mpegMuxer* m);
void mux_nav_picture_begun(mpegMuxer* m, const muxStream* s);
// Start and end of the open VOBU's video as it is shown.
int64_t mux_vobu_shown_start(const mpegMuxer* m);
int64_t mux_vobu_shown_end(const mpegMuxer* m, int64_t fallback);
// Option flag 0x100: audio frames that begin in a closed VOBU and go on past it
// move into their streams' next packets (audiomove.cpp).
void mux_move_straddling_frames(mpegMuxer* m, uint8_t* vobu, uint32_t length, uint32_t navNumber);
void mux_clear_straddles(mpegMuxer* m);
void mux_nav_ref_end(mpegMuxer* m, const muxStream* s);
int mux_nav_video_notice(mpegMuxer* m, uint32_t value, uint32_t code, void* info, uint32_t size);
void mux_nav_add_pictures(mpegMuxer* m, int32_t pictures);
void mux_audio_led_setup(mpegMuxer* m);
int mux_audio_led_nav_due(mpegMuxer* m, const muxStream* s);
void mux_audio_led_packet(mpegMuxer* m, const muxStream* s);
void mux_svcd_release(mpegMuxer* m);
}
