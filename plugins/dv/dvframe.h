// DV frame library shared by the DV plug-ins: frame accessor, packs, stream information,
// and the frame's audio (extraction of 16- and 12-bit audio, embedding of 16-bit stereo).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// A 5-byte pack: id, then PC1..PC4.
struct Pack {
    uint8_t id;
    uint8_t data[4];
};
static_assert(sizeof(Pack) == 5, "pack layout");

struct AudioInfo {
    int32_t system_rate; // 50 or 60
    int32_t frequency;   // Hz
    int32_t samples;     // samples in this frame
};

struct TimeCode {
    int32_t hour, minute, second, frame_number;
};

// Pack data words (PC1 in the low byte), pack id not stored; 0xFFFFFFFF when not found.
struct tag_DVINFO {
    uint32_t aaux_source, aaux_control;     // audio group 0
    uint32_t aaux_source_2, aaux_control_2; // audio group 1
    uint32_t vaux_source, vaux_control;
    uint32_t reserved[2];
};
static_assert(sizeof(tag_DVINFO) == 32, "DVINFO layout");

struct tr_dv_audio {
    uint8_t lf;
    int32_t samples; // AF_SIZE plus the minimum of the system and rate
    uint8_t pc2_msb, chn, pa, audio_mode, ml, ef, tc, smp, qu, cmp;
};

// Unpacked stream information.
struct tr_dv_aux {
    uint8_t stype_bits;
    uint8_t system_50;
    uint8_t valid;
    int32_t width, height;
    uint32_t time_code;
    tr_dv_audio group[2];
    uint8_t bw, en, clf, disp, vaux_ctl_flags;
};

// One word per entry of the pack position table.
struct tr_dv_info {
    uint32_t word[16];
};

#pragma pack(push, 1)
struct tWAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18, "WAVEFORMATEX layout");

enum AUDIOMODE { AUDIOMODE_MIX_MONO = 0, AUDIOMODE_CONCEAL = 1 };

class t_dv_frame {
public:
    t_dv_frame();
    ~t_dv_frame() = default;

    unsigned long get_packs(tr_dv_info* packs, unsigned long mask) const;
    unsigned long decode_audio0(unsigned char* out, tWAVEFORMATEX* format, unsigned long* bytes, unsigned char* out2,
                                tWAVEFORMATEX* format2, unsigned long* bytes2) const;
    unsigned long decode_audio(unsigned char* out, tWAVEFORMATEX* format, unsigned long* bytes, unsigned char* out2,
                               tWAVEFORMATEX* format2, unsigned long* bytes2) const;

    // Bytes readable at data; 0 reads the frame's own system size from its header.
    unsigned long readable() const;

    unsigned char* data;
    tr_dv_info packs;
    unsigned long size; // bytes at data, 0 when the caller did not say
};

class Frame : public t_dv_frame {
public:
    Frame();
    // Copies keep pointing at their own storage.
    Frame(const Frame& other);
    Frame& operator=(const Frame& other);

    bool IsPAL() const;
    int GetFrameSize() const;
    bool GetAAUXPack(int id, Pack& pack) const;
    bool GetVAUXPack(int id, Pack& pack) const;
    bool GetSSYBPack(int id, Pack& pack) const;
    bool GetAudioInfo(AudioInfo& info) const;
    bool GetTimeCode(TimeCode& tc) const;
    bool GetRecordingDate(tm& date) const;
    bool IsNewRecording() const;
    bool IsComplete() const;
    int EmbedAudio(void* pcm, int bytes, int rate);
    int ExtractAudio(void* pcm) const;

    unsigned char buffer[288000];
    int32_t bytes_held;
};

// Minimum samples per frame for a system (1 = 625/50) and SMP code; 0 outside the table.
int dv_min_samples(int system50, int smp);

// Bytes of one frame of a system (1 = 625/50), and of the system the frame's header names.
unsigned long dv_system_bytes(int system50);
unsigned long dv_frame_bytes(const unsigned char* frame);

// Every frame entry point takes the frame's byte count and touches nothing past it; the forms
// without a count read the count from the frame's header.
bool isDVFrameSane(unsigned char* frame);
bool isDVFrameSane(unsigned char* frame, unsigned long frameBytes);
bool frame2dvinfo(unsigned char* frame, tag_DVINFO* info);
bool frame2dvinfo(unsigned char* frame, unsigned long frameBytes, tag_DVINFO* info);
void dvinfo2frame(unsigned char* frame, tag_DVINFO* info);
void dvinfo2frame(unsigned char* frame, unsigned long frameBytes, tag_DVINFO* info);
void dvinfo2r_dv_aux(tag_DVINFO* info, tr_dv_aux* aux);
void r_dv_aux2dvinfo(tr_dv_aux* aux, tag_DVINFO* info);
void analyze_packs(tr_dv_aux* aux, unsigned char* packs, int count, int group);
void analyze_subc(tr_dv_aux* aux, unsigned char* syncBlocks, int count, int group);
void analyze_fr0(tr_dv_aux* aux, unsigned char* frame);
void analyze_fr0(tr_dv_aux* aux, unsigned char* frame, unsigned long frameBytes);

void decode_sample_12b(unsigned long& out, unsigned char* unit);
void processAudio16(unsigned char* pcm, long bytes, AUDIOMODE mode);
void DecompressBuffer_DVAudio(unsigned char* frame, unsigned char* pcm, unsigned long* bytes, unsigned long* rate);
void DecompressBuffer_DVAudio(unsigned char* frame, unsigned long frameBytes, unsigned char* pcm, unsigned long* bytes,
                              unsigned long* rate);
// channels holds two arrays of dv_channel_bytes each.
void collect_adta(tr_dv_aux* aux, unsigned char* channels, unsigned char* frame);
void collect_adta(tr_dv_aux* aux, unsigned char* channels, unsigned char* frame, unsigned long frameBytes);
constexpr long dv_channel_bytes = 3888;
// Routes the channel arrays of collect_adta (dv_channel_bytes each) to stereo frames by the groups'
// formats and modes.
void mix_audio(tr_dv_aux* aux, unsigned char* pcm, unsigned char* group0, unsigned char* group1);

// Byte offset in the frame of sample (or 12-bit unit) n of a group; -1 past the table.
long dv_audio_position(int system50, bool twelveBit, int group, int n);
int dv_audio_table_length(int system50, bool twelveBit);

unsigned long CompressBuffer_DVAudio(unsigned char* frame, unsigned char* pcm, unsigned long bytes, unsigned long rate);
unsigned long CompressBuffer_DVAudio(unsigned char* frame, unsigned long frameBytes, unsigned char* pcm,
                                     unsigned long bytes, unsigned long rate);
void separate_audio(tr_dv_aux* aux, unsigned char* pcm, unsigned char* left, unsigned char* right);
void store_adta(tr_dv_aux* aux, unsigned char* frame, unsigned char* channels);
void store_adta(tr_dv_aux* aux, unsigned char* frame, unsigned long frameBytes, unsigned char* channels);
void create_pack(unsigned char* pack, tr_dv_aux* aux, unsigned int group, unsigned int id);
void store_audio(unsigned char* frame, tr_dv_aux* aux, unsigned char* raw);
void store_audio(unsigned char* frame, unsigned long frameBytes, tr_dv_aux* aux, unsigned char* raw);
void kill_DVAudio(unsigned char* frame);
void kill_DVAudio(unsigned char* frame, unsigned long frameBytes);
void encode_sample_12b(unsigned char* unit, unsigned long pair);

// Locked-mode sample counts: (cycle length, table) by SMP * 2 + system_50.
struct dv_locked_audio {
    int cycle;
    const int32_t* counts;
};
extern const dv_locked_audio ar_dv_locked_audio_mod_num[6];
