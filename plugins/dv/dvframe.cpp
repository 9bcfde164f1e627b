// DV frame accessor, pack readers and writers, stream-information conversions.
#include "dvframe.h"

#include <cstring>

namespace {

// One sequence is 150 blocks of 80 bytes, so a 120000-byte frame holds 10 of them and a
// 144000-byte frame 12.
constexpr int kSeq = 12000;

// Pack position table: (pack id, frame offset of the id byte).
struct PackPlace {
    uint8_t id;
    uint32_t offset;
};
// Offsets are sequence start + 80 * block + byte in block: 4323 is block 54, byte 3 of sequence 0,
// and 76323 is the same place in sequence 6, which lies in the second half of a 10- and of a
// 12-sequence frame. frame2dvinfo relies on the first six entries standing in the order of the
// tag_DVINFO words.
const PackPlace kPackPlaces[16] = {
    {0x50, 4323}, {0x51, 5603}, {0x50, 76323}, {0x51, 77603}, {0x60, 448}, {0x61, 453}, {0x00, 0},     {0x00, 0},
    {0x52, 6883}, {0x53, 8163}, {0x52, 78883}, {0x53, 80163}, {0x62, 458}, {0x63, 463}, {0x13, 72101}, {0x00, 0},
};

// PC1 ends up in bits 0 to 7 whatever the machine's byte order, so bit 21 of a word is bit 5 of
// PC3.
uint32_t word(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putWord(unsigned char* p, uint32_t w)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}
// The mask strips flag bits that share the byte with the tens digit: bcd(0xD9, 0x70, 4) is 9 + 10
// * 5 = 59.
int bcd(int v, int tensMask, int tensShift) { return (v & 15) + 10 * ((v & tensMask) >> tensShift); }

void decodeAauxSource(tr_dv_audio& g, uint32_t w, int system50)
{
    uint8_t pc1 = uint8_t(w), pc2 = uint8_t(w >> 8), pc4 = uint8_t(w >> 24);
    g.lf = pc1 >> 7;
    g.pc2_msb = pc2 >> 7;
    g.chn = (pc2 >> 5) & 3;
    g.pa = (pc2 >> 4) & 1;
    g.audio_mode = pc2 & 15;
    g.ml = (uint8_t(w >> 16) >> 6) & 1;
    g.ef = pc4 >> 7;
    g.tc = (pc4 >> 6) & 1;
    g.smp = (pc4 >> 3) & 7;
    g.qu = pc4 & 7;
    // Needs g.smp, so it comes last. AF_SIZE 20 at SMP 0 in a 525/60 frame gives 1580 + 20 = 1600;
    // an SMP above 2 has a minimum of 0 and leaves the bare AF_SIZE.
    g.samples = (pc1 & 0x3F) + dv_min_samples(system50, g.smp);
}

} // namespace

int dv_min_samples(int system50, int smp)
{
    static const int kMin[3][2] = {{1580, 1896}, {1452, 1742}, {1053, 1264}};
    if (smp < 0 || smp > 2) return 0;
    return kMin[smp][system50 ? 1 : 0];
}

unsigned long dv_system_bytes(int system50) { return system50 ? 144000ul : 120000ul; }
// Byte 3 is read without a length check, so a non-null frame needs at least 4 readable bytes.
unsigned long dv_frame_bytes(const unsigned char* frame) { return frame ? dv_system_bytes(frame[3] & 0x80) : 0; }

t_dv_frame::t_dv_frame() : data(nullptr), size(0)
{
    for (auto& w : packs.word) w = 0xFFFFFFFFu;
}

unsigned long t_dv_frame::readable() const { return size ? size : dv_frame_bytes(data); }

// The returned bits mark the packs found, and words whose mask bit is clear keep the caller's
// value. A mask of 0x30 asks for entries 4 and 5 and returns 0x10 when only the 0x60 pack is
// there.
unsigned long t_dv_frame::get_packs(tr_dv_info* out, unsigned long mask) const
{
    unsigned long found = 0;
    unsigned long avail = data ? readable() : 0;
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1ul << i))) continue;
        const PackPlace& pp = kPackPlaces[i];
        if (pp.offset + 5 <= avail && data[pp.offset] == pp.id) {
            out->word[i] = word(data + pp.offset + 1);
            found |= 1ul << i;
        } else {
            out->word[i] = 0xFFFFFFFFu;
        }
    }
    return found;
}

Frame::Frame() : bytes_held(0)
{
    std::memset(buffer, 0, sizeof buffer);
    data = buffer;
    size = sizeof buffer;
}

Frame::Frame(const Frame& other) : t_dv_frame(other), bytes_held(other.bytes_held)
{
    std::memcpy(buffer, other.buffer, sizeof buffer);
    // The base copy took over the other frame's pointer, which would dangle once that frame is
    // gone.
    data = buffer;
    size = sizeof buffer;
}

Frame& Frame::operator=(const Frame& other)
{
    if (this != &other) {
        packs = other.packs;
        std::memcpy(buffer, other.buffer, sizeof buffer);
        bytes_held = other.bytes_held;
        data = buffer;
        size = sizeof buffer;
    }
    return *this;
}

bool Frame::IsPAL() const { return (data[3] & 0x80) != 0; }
int Frame::GetFrameSize() const { return IsPAL() ? 144000 : 120000; }

bool Frame::GetAAUXPack(int id, Pack& pack) const
{
    int n = IsPAL() ? 12 : 10;
    for (int s = 0; s < n; ++s)
        for (int k = 0; k < 9; ++k) {
            // Audio blocks are numbers 6, 22 and so on to 134 of a sequence, and the pack follows
            // the 3-byte block id. The first match in frame order wins; pack stays untouched when
            // there is none.
            const unsigned char* p = data + s * kSeq + (6 + 16 * k) * 80 + 3;
            if (p[0] == id) {
                std::memcpy(&pack, p, 5);
                return true;
            }
        }
    return false;
}

bool Frame::GetVAUXPack(int id, Pack& pack) const
{
    int n = IsPAL() ? 12 : 10;
    for (int s = 0; s < n; ++s)
        for (int b = 3; b <= 5; ++b)
            for (int j = 0; j < 15; ++j) {
                const unsigned char* p = data + s * kSeq + b * 80 + 3 + 5 * j;
                if (p[0] == id) {
                    std::memcpy(&pack, p, 5);
                    return true;
                }
            }
    return false;
}

bool Frame::GetSSYBPack(int id, Pack& pack) const
{
    int n = IsPAL() ? 12 : 10;
    for (int s = 0; s < n; ++s)
        for (int b = 1; b <= 2; ++b)
            for (int j = 0; j < 6; ++j) {
                // Blocks 1 and 2 carry six 8-byte sync blocks each; the 6 skipped bytes are the
                // block id and the first sync block's own 3-byte id.
                const unsigned char* p = data + s * kSeq + b * 80 + 6 + 8 * j;
                if (p[0] == id) {
                    std::memcpy(&pack, p, 5);
                    return true;
                }
            }
    return false;
}

bool Frame::GetAudioInfo(AudioInfo& info) const
{
    Pack p;
    if (!GetAAUXPack(0x50, p)) return false;
    int system50 = (p.data[2] >> 5) & 1;
    info.system_rate = system50 ? 50 : 60;
    int smp = (p.data[3] >> 3) & 7;
    static const int kRate[3] = {48000, 44100, 32000};
    // For other SMP codes frequency and samples keep what the caller put there, though the result
    // is still true.
    if (smp <= 2) {
        info.frequency = kRate[smp];
        info.samples = (p.data[0] & 0x3F) + dv_min_samples(system50, smp);
    }
    return true;
}

bool Frame::GetTimeCode(TimeCode& tc) const
{
    Pack p;
    if (!GetSSYBPack(0x13, p)) return false;
    tc.frame_number = bcd(p.data[0], 0x30, 4);
    tc.second = bcd(p.data[1], 0x70, 4);
    tc.minute = bcd(p.data[2], 0x70, 4);
    tc.hour = bcd(p.data[3], 0x30, 4);
    return true;
}

bool Frame::GetRecordingDate(tm& date) const
{
    Pack d, t;
    if (!GetSSYBPack(0x62, d) || !GetSSYBPack(0x63, t)) return false;
    int day = bcd(d.data[1], 0x30, 4), month = bcd(d.data[2], 0x10, 4), year = bcd(d.data[3], 0xF0, 4);
    year += year > 24 ? 1900 : 2000;
    std::memset(&date, 0, sizeof date);
    date.tm_sec = bcd(t.data[1], 0x70, 4);
    date.tm_min = bcd(t.data[2], 0x70, 4);
    date.tm_hour = bcd(t.data[3], 0x30, 4);
    date.tm_mday = day;
    date.tm_mon = month - 1;
    date.tm_year = year - 1900;
    date.tm_wday = -1;
    date.tm_yday = -1;
    // A negative value makes mktime work out daylight saving itself. It takes the fields as local
    // time and also fills in the two day fields set above.
    date.tm_isdst = -1;
    return mktime(&date) != time_t(-1);
}

bool Frame::IsNewRecording() const
{
    Pack p;
    // The flag is active low: a clear top bit of PC2 marks the start, and a missing pack counts as
    // no new recording.
    return GetAAUXPack(0x51, p) && (p.data[1] & 0x80) == 0;
}

bool Frame::IsComplete() const { return bytes_held == GetFrameSize(); }

bool isDVFrameSane(unsigned char*) { return true; }
bool isDVFrameSane(unsigned char* frame, unsigned long frameBytes)
{
    // Byte 3 has to exist before dv_frame_bytes may read it. A buffer longer than the frame
    // passes.
    return frame && frameBytes > 3 && frameBytes >= dv_frame_bytes(frame);
}

bool frame2dvinfo(unsigned char* frame, tag_DVINFO* info) { return frame2dvinfo(frame, dv_frame_bytes(frame), info); }

bool frame2dvinfo(unsigned char* frame, unsigned long frameBytes, tag_DVINFO* info)
{
    uint32_t* words[6] = {&info->aaux_source,    &info->aaux_control, &info->aaux_source_2,
                          &info->aaux_control_2, &info->vaux_source,  &info->vaux_control};
    bool all = true;
    for (int i = 0; i < 6; ++i) {
        const PackPlace& pp = kPackPlaces[i];
        if (frame && pp.offset + 5 <= frameBytes && frame[pp.offset] == pp.id)
            *words[i] = word(frame + pp.offset + 1);
        else {
            *words[i] = 0xFFFFFFFFu;
            all = false;
        }
    }
    return all;
}

void dvinfo2frame(unsigned char* frame, tag_DVINFO* info) { dvinfo2frame(frame, dv_frame_bytes(frame), info); }

void dvinfo2frame(unsigned char* frame, unsigned long frameBytes, tag_DVINFO* info)
{
    // The sequence count comes from the system bit of the pack to be written, not from the frame's
    // header. An all-ones "not found" word has that bit set and selects 12.
    int n = (info->vaux_source >> 21) & 1 ? 12 : 10;
    if (!frame) return;
    // Writes only the sequences the buffer holds.
    int fit = int(frameBytes / kSeq);
    for (int s = 0; s < n && s < fit; ++s) {
        unsigned char* seq = frame + s * kSeq;
        // The first half of the sequences carries audio group 0 and the second half group 1, which
        // starts at sequence 6 of 12 or 5 of 10.
        bool second = s >= n / 2;
        // The packs alternate between two places by odd and even sequence. The even places are
        // those kPackPlaces reads: in sequence 0 the source pack goes to (6 + 16 * 3) * 80 + 3 =
        // 4323.
        int src = (s & 1) ? 0 : 3, ctl = (s & 1) ? 1 : 4;
        unsigned char* p = seq + (6 + 16 * src) * 80 + 3;
        p[0] = 0x50;
        putWord(p + 1, second ? info->aaux_source_2 : info->aaux_source);
        p = seq + (6 + 16 * ctl) * 80 + 3;
        p[0] = 0x51;
        putWord(p + 1, second ? info->aaux_control_2 : info->aaux_control);
        unsigned char* v = (s & 1) ? seq + 3 * 80 + 3 : seq + 5 * 80 + 48;
        v[0] = 0x60;
        putWord(v + 1, info->vaux_source);
        v[5] = 0x61;
        putWord(v + 6, info->vaux_control);
    }
}

void dvinfo2r_dv_aux(tag_DVINFO* info, tr_dv_aux* aux)
{
    const uint32_t src[2] = {info->aaux_source, info->aaux_source_2};
    const uint32_t ctl[2] = {info->aaux_control, info->aaux_control_2};
    for (int g = 0; g < 2; ++g) {
        int system50 = (src[g] >> 21) & 1;
        decodeAauxSource(aux->group[g], src[g], system50);
        aux->system_50 = uint8_t(system50);
        aux->stype_bits = uint8_t((src[g] >> 16) & 0x3F);
        aux->group[g].cmp = uint8_t((ctl[g] >> 2) & 3);
    }
    uint32_t vs = info->vaux_source, vc = info->vaux_control;
    aux->bw = uint8_t((vs >> 15) & 1);
    aux->en = uint8_t((vs >> 14) & 1);
    aux->clf = uint8_t((vs >> 12) & 3);
    // Replaces what the audio loop stored, so the video source pack decides the system and the
    // height below.
    aux->system_50 = uint8_t((vs >> 21) & 1);
    aux->stype_bits = uint8_t((vs >> 16) & 0x3F);
    aux->disp = uint8_t((vc >> 8) & 7);
    aux->vaux_ctl_flags = uint8_t(vc >> 16);
    aux->width = 720;
    aux->height = aux->system_50 ? 576 : 480;
    aux->valid = 1;
}

// Writes the audio words only. vaux_source and vaux_control keep the caller's values, and
// dvinfo2frame takes its sequence count from vaux_source, so they have to be set separately before
// that call.
void r_dv_aux2dvinfo(tr_dv_aux* aux, tag_DVINFO* info)
{
    uint32_t* src[2] = {&info->aaux_source, &info->aaux_source_2};
    uint32_t* ctl[2] = {&info->aaux_control, &info->aaux_control_2};
    for (int g = 0; g < 2; ++g) {
        const tr_dv_audio& a = aux->group[g];
        // Inverse of decodeAauxSource: 1600 samples at SMP 0 in 525/60 give 1600 - 1580 = 20, or
        // 0x54 with the fixed bit 0x40. samples must lie 0 to 63 above the minimum, since a larger
        // difference carries into bits 6 and 7.
        uint32_t pc1 = uint32_t(a.lf * 128 + 0x40 + (a.samples - dv_min_samples(aux->system_50, a.smp))) & 0xFF;
        uint32_t pc2 = uint32_t(a.pc2_msb * 128 + a.chn * 32 + a.pa * 16 + a.audio_mode) & 0xFF;
        uint32_t pc3 = uint32_t(0x80 + a.ml * 64 + aux->stype_bits) & 0xFF;
        uint32_t pc4 = uint32_t(a.ef * 128 + a.tc * 64 + a.smp * 8 + a.qu) & 0xFF;
        *src[g] = pc1 | pc2 << 8 | pc3 << 16 | pc4 << 24;
        *ctl[g] = uint32_t((a.cmp * 4 + 0x33) & 0xFF) | 0xCFu << 8 | 0xA0u << 16 | 0xFFu << 24;
    }
}

// A later pack overwrites an earlier one of the same kind, so the last wins, unlike in the Frame
// getters. The 0x50 case takes its sample minimum from aux->system_50, which must be set before.
void analyze_packs(tr_dv_aux* aux, unsigned char* packs, int count, int group)
{
    for (int i = 0; i < count; ++i) {
        unsigned char* p = packs + 5 * i;
        uint32_t w = word(p + 1);
        switch (p[0]) {
            case 0x13:
                // Clears the flag bits beside the frame, second, minute and hour digits; the value
                // stays BCD.
                aux->time_code = w & 0x3F7F7F3Fu;
                break;
            case 0x50:
                decodeAauxSource(aux->group[group], w, aux->system_50);
                break;
            case 0x51:
                aux->group[group].cmp = uint8_t((w >> 2) & 3);
                break;
            case 0x60:
                aux->bw = uint8_t((w >> 15) & 1);
                aux->en = uint8_t((w >> 14) & 1);
                aux->clf = uint8_t((w >> 12) & 3);
                break;
            case 0x61:
                aux->disp = uint8_t((w >> 8) & 7);
                aux->vaux_ctl_flags = uint8_t(w >> 16);
                break;
            default:
                break;
        }
    }
}

void analyze_subc(tr_dv_aux* aux, unsigned char* syncBlocks, int count, int group)
{
    for (int j = 0; j < count; ++j) analyze_packs(aux, syncBlocks + 8 * j + 3, 1, group);
}

void analyze_fr0(tr_dv_aux* aux, unsigned char* frame) { analyze_fr0(aux, frame, dv_frame_bytes(frame)); }

// Walks the frame block by block and sorts each by the section type in its id. Fields of aux whose
// packs never appear keep the caller's values.
void analyze_fr0(tr_dv_aux* aux, unsigned char* frame, unsigned long frameBytes)
{
    int limit = 1800;
    if (!frame) return;
    int held = int(frameBytes / 80 < 1800 ? frameBytes / 80 : 1800);
    for (int b = 0; b < limit && b < held; ++b) {
        unsigned char* blk = frame + 80 * b;
        int sct = blk[0] >> 5, seq = blk[1] >> 4;
        // With 12 sequences, 0 to 5 are group 0; with 10 sequences, 0 to 4. This is the split
        // dvinfo2frame writes.
        int group = seq > (aux->system_50 ? 5 : 4) ? 1 : 0;
        switch (sct) {
            case 0:
                if (blk[3] & 0x80) {
                    limit = 1800;
                    aux->width = 720;
                    aux->height = 576;
                    aux->stype_bits = 0x20;
                    aux->system_50 = 1;
                } else {
                    limit = 1500;
                    aux->width = 720;
                    aux->height = 480;
                    aux->stype_bits = 0;
                    aux->system_50 = 0;
                }
                aux->valid = 1;
                break;
            case 1:
                analyze_subc(aux, blk + 3, 6, group);
                break;
            case 2:
                analyze_packs(aux, blk + 3, 15, group);
                break;
            case 3:
                analyze_packs(aux, blk + 3, 1, group);
                break;
            default:
                break;
        }
    }
}
