// Index files: the video index (.vdx) and audio index (.adx) saved from a scan and
// opened again in place of one.
#include "mpegdec_internal.h"
#include "replacefile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace mpegdec {
namespace {

// The video header is 104 bytes of fields followed by 150 kept bytes of the stream's sequence
// header. All three sizes are part of the file layout: writer and loader both compute offsets from
// them.
constexpr int kVideoHeader = 254, kVideoRecord = 32, kAudioHeader = 208;
// Code 0 gives a rate of 0, which parse_kept_sequence then refuses.
const double kRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

// Stores the low byte first whatever the host's byte order, so 0x1234 is written as 34 12 00 00.
// get32 and get64 are the matching readers.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift; as a plain int, a value of 0x80 or more
// would be shifted into the sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

// Reads bits from a byte array, highest bit of each byte first, as MPEG headers are laid out. The
// caller keeps the bytes alive while it is in use.
struct Bits {
    const uint8_t* p;
    size_t n, at = 0;
    uint32_t get(int k)
    {
        uint32_t v = 0;
        // Past the end the bits read as 0 and the position still advances, so a short buffer is
        // not overrun. A count above 32 returns just the last 32 bits, which is enough where the
        // call serves as a skip.
        for (int i = 0; i < k; ++i, ++at) v = (v << 1) | (at / 8 < n ? (p[at / 8] >> (7 - at % 8)) & 1 : 0);
        return v;
    }
};

// The value stored at offset 20 of the video index. The exact comparison of rates works because
// count_frames and parse_kept_sequence copy frame_rate into film_rate when there is no film rate.
// On loading, 2 and 7 switch info->pulldown back on, while 0 and 1 leave it off.
int pulldown_code(mpegDecInfo* info)
{
    if (info->film_rate == info->frame_rate) return 0;
    if (!info->pulldown) return 1;
    if (info->frame_rate_code == 6 && info->progressive_sequence && info->progressive_frame) return 7;
    return 2;
}

// fwrite buffers, so success here does not prove the data reached the disk; the check in
// IndexOut::close completes it.
bool write_all(FILE* f, const void* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

// An index file is written under a temporary name beside it and renamed over the name once
// complete (a link planted under the name is replaced, never followed); a stopped or failed save
// leaves no partial index.
class IndexOut {
public:
    // Covers the early returns in the save functions: the stream is closed, and with no commit
    // made the target name is not replaced.
    ~IndexOut()
    {
        if (f_) std::fclose(f_);
    }
    FILE* open(const char* name)
    {
        file_ = std::make_unique<VmReplaceFile>(name);
        const int fd = file_->open();
        if (fd < 0) return nullptr;
        f_ = ::fdopen(fd, "wb");
        // From a successful fdopen on, fclose closes the descriptor, so the file object has to
        // give it up or it would be closed twice. If fdopen fails, the object still owns it.
        if (f_) file_->disown();
        return f_;
    }
    bool close()
    {
        // Buffered data is written out by fclose, so a full disk may show up only here. Its result
        // decides whether the commit is tried at all.
        const bool ok = std::fclose(f_) == 0;
        // Cleared before the commit, as the stream is gone even when fclose fails; the destructor
        // must not close it again.
        f_ = nullptr;
        return ok && file_->commit();
    }

private:
    std::unique_ptr<VmReplaceFile> file_;
    FILE* f_ = nullptr;
};

// A full chunk is 75600 records of 20 bytes, 1512000 bytes in memory. Chunking also sets how often
// progress is reported and a stop is noticed.
constexpr int kAudioRecord = 20, kAudioChunk = 75600;

// The audio index file: its header from the record, then the records chunk by chunk.
int save_audio_index(mpegDecInfo* info, const char* name, const std::vector<AudioIndexRecord>& records)
{
    Private* p = priv(info);
    // No more records are written than there are whole frames in the sample count: 1152000 samples
    // at 1152 per frame allow 1000. The caller has checked that frame_samples is not 0.
    const size_t total =
        std::min<size_t>(records.size(), info->sample_count / static_cast<uint64_t>(info->frame_samples));
    IndexOut out;
    FILE* f = out.open(name);
    if (!f) {
        report(info, "Unable to open file %s", name);
        return 1;
    }
    uint8_t head[kAudioHeader] = {};
    std::memcpy(head, "AINF", 4);
    put32(head + 4, kAudioHeader);
    put32(head + 8, static_cast<uint32_t>(info->stream_type));
    // The low five bits of the stream number index the PID table; load_audio_index takes the same
    // five bits from offset 12, so 0x1C3 leads back to entry 3.
    const int n = p->audio.stream_id & 31;
    put32(head + 12, static_cast<uint32_t>(0x100 | p->audio.stream_id));
    put32(head + 16, 0);
    put32(head + 20, static_cast<uint32_t>(info->mpa_pid[n]));
    put32(head + 24, static_cast<uint32_t>(info->audio_type));
    put32(head + 108, static_cast<uint32_t>(info->audio_header_len));
    // Limited to the 84 bytes between offset 112 and the next field at 196, so a longer header
    // cannot run into it. Offset 108 holds the length as it was.
    std::memcpy(head + 112, info->audio_header, std::min<size_t>(84, static_cast<size_t>(info->audio_header_len)));
    if (info->audio_type == 4) {
        // LPCM: its substream; the PCM format description kept at open, then the first
        // packet's header from its substream id (the dynamic range byte written as 0).
        put32(head + 16, static_cast<uint32_t>(std::max(0, p->audio.substream_id)));
        // A negative number, used when there is no substream, is stored as 0. This replaces the 0
        // written above for MPEG audio.
        put32(head + 20, 0);
        // Four bytes go to offset 200 and two to 204. With them the header's 208 bytes are used up
        // to offset 205, and the rest stay 0.
        if (info->audio_extra_len == 6) {
            put32(head + 196, 6);
            std::memcpy(head + 200, info->audio_extra, 4);
            std::memcpy(head + 204, info->audio_extra2, 2);
        }
    } else if (info->audio_type == 5) {
        // AC3: its substream (none in transport streams) and PID, the substream header
        // kept with the sync header.
        put32(head + 16, static_cast<uint32_t>(std::max(0, p->audio.substream_id)));
        put32(head + 20, static_cast<uint32_t>(std::max(0, p->audio.pid)));
        if (info->audio_extra_len == 4) {
            put32(head + 196, 4);
            std::memcpy(head + 200, info->audio_extra, 4);
        }
    }
    if (!write_all(f, head, sizeof head)) {
        report(info, "Unable to write audio info to file %s", name);
        return 1;
    }
    // A stop request left from an earlier operation would otherwise end this one after its first
    // chunk.
    p->abort_word = 0;
    std::vector<uint8_t> block;
    // With no records the loop is skipped, which also avoids dividing by a total of 0, and the
    // file consists of its header.
    for (size_t done = 0; done < total;) {
        const size_t k = std::min<size_t>(kAudioChunk, total - done);
        block.assign(k * kAudioRecord, 0);
        for (size_t i = 0; i < k; ++i) {
            const AudioIndexRecord& r = records[done + i];
            uint8_t* rec = block.data() + i * kAudioRecord;
            // Record layout: packet at 0 (eight bytes), number at 8 (four), time at 12 (eight).
            // load_audio_index reads the same offsets.
            put64(rec, r.pkt);
            put32(rec + 8, r.number);
            put64(rec + 12, static_cast<uint64_t>(r.time));
        }
        if (!write_all(f, block.data(), block.size())) {
            report(info, "Unable to write audio index to file %s, size %d", name, static_cast<int>(block.size()));
            return 1;
        }
        done += k;
        const int percent = static_cast<int>(done * 100 / total);
        char line[64];
        std::snprintf(line, sizeof line, "Saving audio indices, %d complete", percent);
        if (info->prg_printf) info->prg_printf(percent, "Saving audio indices, %d complete", percent);
        // The callback receives the address of the stop flag and can set it; the test that follows
        // then leaves before the file is committed.
        if (info->progress) info->progress(line, &p->abort_word);
        if (p->abort_word) {
            return 1;
        }
    }
    if (!out.close()) {
        report(info, "Unable to write audio index to file %s, size %d", name, static_cast<int>(total * kAudioRecord));
        return 1;
    }
    return 0;
}

} // namespace

// The sequence header and its extension from the kept bytes of an index file.
int parse_kept_sequence(mpegDecInfo* info, const uint8_t* b, int length)
{
    // 12 bytes are the shortest complete header: 4 for the start code and 64 bits of fields, which
    // include both matrix flags.
    if (length < 12 || b[0] || b[1] || b[2] != 1 || b[3] != 0xB3) {
        report(info, "Invalid video index sequence header");
        return 1;
    }
    // Positions in s count from after the start code, hence the 4 added back below.
    Bits s{b + 4, static_cast<size_t>(length - 4)};
    info->width = static_cast<int>(s.get(12));
    info->height = static_cast<int>(s.get(12));
    info->aspect_code = static_cast<int>(s.get(4));
    int code = static_cast<int>(s.get(4));
    // The same folding as in parse_sequence, so that a kept header gives the same code as a scan;
    // 12 becomes 4.
    info->frame_rate_code = code > 8 ? code & 7 : code;
    info->bit_rate_value = static_cast<int>(s.get(18));
    s.get(1);
    info->vbv_size = static_cast<int>(s.get(10));
    info->constrained = static_cast<int>(s.get(1));
    // A matrix of 64 bytes is stepped over; the value returned has no meaning.
    if (s.get(1)) s.get(64 * 8);
    if (s.get(1)) s.get(64 * 8);
    info->bit_rate = 400.0 * info->bit_rate_value;
    info->frame_rate = kRates[info->frame_rate_code];
    info->progressive_sequence = 1;
    // Rounds up to the next whole byte and restores the start code's 4. Without matrices s.at is
    // 64 and the extension is expected at byte 12, with one at 76, with two at 140. The extension
    // takes 10 bytes, so even the last case just fits into 150.
    size_t at = (s.at + 7) / 8 + 4;
    // The extension counts if it follows directly and carries identifier 1. Otherwise the stream
    // keeps the values set above, and mpeg2 is not touched.
    if (at + 10 <= static_cast<size_t>(length) && !b[at] && !b[at + 1] && b[at + 2] == 1 && b[at + 3] == 0xB5 &&
        (b[at + 4] >> 4) == 1) {
        Bits x{b + at + 4, static_cast<size_t>(length) - at - 4};
        x.get(4);
        info->profile_and_level = static_cast<int>(x.get(8));
        info->progressive_sequence = static_cast<int>(x.get(1));
        info->chroma_format = static_cast<int>(x.get(2));
        // The fields were set afresh above and hold 12, 18 and 10 low bits, so the extension bits
        // can be added with a plain OR.
        info->width |= static_cast<int>(x.get(2)) << 12;
        info->height |= static_cast<int>(x.get(2)) << 12;
        info->bit_rate_value |= static_cast<int>(x.get(12)) << 18;
        x.get(1);
        info->vbv_size |= static_cast<int>(x.get(8)) << 10;
        info->low_delay = static_cast<int>(x.get(1));
        info->frame_rate_ext_n = static_cast<int>(x.get(2));
        info->frame_rate_ext_d = static_cast<int>(x.get(5));
        info->mpeg2 = 1;
        if (!(info->profile_and_level & 0x80)) {
            info->profile = (info->profile_and_level >> 4) & 7;
            info->level = info->profile_and_level & 15;
        }
        info->bit_rate = 400.0 * info->bit_rate_value;
        info->frame_rate = info->frame_rate * (info->frame_rate_ext_n + 1) / (info->frame_rate_ext_d + 1);
    }
    // Zero dimensions or a frame rate code of 0 would upset later arithmetic, so the index is
    // refused here.
    if (info->width <= 0 || info->height <= 0 || info->frame_rate <= 0) {
        report(info, "Invalid video index sequence header");
        return 1;
    }
    // A starting value; load_video_index lowers it when the index records pulldown.
    info->film_rate = info->frame_rate;
    info->sequence_found = 1;
    info->video_present = 1;
    return 0;
}

} // namespace mpegdec

using namespace mpegdec;

// Saves the audio index first, then the video index. Each file is committed by itself, so a
// failure in the video part leaves a finished audio index in place. A null or empty name skips its
// file, but two null names are refused.
extern "C" int mpegDecSaveIdx(mpegDecInfo* info, const char* audio_name, const char* video_name)
{
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    Private* p = priv(info);
    std::vector<AudioIndexRecord> audio;
    // The short-circuit order matters: p and the open state are tested before the records are
    // asked for.
    const bool have_audio = p && info->is_open && info->audio_present && audio_index_records(info, audio);
    if (!p || !info->is_open || (p->frames.empty() && !have_audio)) {
        report(info, "No indexes are present");
        return 1;
    }
    if (!audio_name && !video_name) {
        report(info, "Invalid parameters");
        return 1;
    }
    if (audio_name && audio_name[0]) {
        // frame_samples has to be nonzero because save_audio_index divides by it.
        if (!have_audio || !info->frame_samples) {
            report(info, "No audio indexes are present");
            return 1;
        }
        if (save_audio_index(info, audio_name, audio)) return 1;
    }
    if (!video_name || !video_name[0]) return 0;
    if (!info->frame_count || p->frames.empty()) {
        report(info, "No video indexes are present");
        return 1;
    }
    IndexOut out;
    FILE* f = out.open(video_name);
    if (!f) {
        report(info, "Unable to open file %s", video_name);
        return 1;
    }
    uint8_t head[kVideoHeader] = {};
    std::memcpy(head, "VINF", 4);
    put32(head + 4, kVideoHeader);
    put32(head + 8, static_cast<uint32_t>(info->stream_type));
    put32(head + 12, static_cast<uint32_t>(0x100 | p->video.stream_id));
    // Stream number 0xE3 gives entry 3 of the PID table; the loader gets the same 3 from the low
    // four bits of offset 12.
    int vb = (p->video.stream_id - 0xE0) & 15;
    put32(head + 16, static_cast<uint32_t>(info->video_pid[vb]));
    put32(head + 20, static_cast<uint32_t>(pulldown_code(info)));
    put32(head + 24, static_cast<uint32_t>(info->packet_prefix)); // reserved words: the transport prefix
    put32(head + 100, 150);
    // Ends exactly at byte 254, where the records begin. The bytes are the ones left by
    // take_sequence_header or by an earlier index load.
    std::memcpy(head + 104, info->seq_header, 150);
    if (!write_all(f, head, sizeof head)) {
        report(info, "Unable to write video info to file %s", video_name);
        return 1;
    }
    // Records in chunks of 54000, progress and the stop flag after each.
    const int count = info->frame_count;
    constexpr int kVideoChunk = 54000;
    p->abort_word = 0;
    std::vector<uint8_t> block;
    for (int done = 0; done < count;) {
        // The last chunk takes what is left: 100000 frames are written as 54000 and 46000.
        const int k = std::min(kVideoChunk, count - done);
        block.clear();
        for (int n = done; n < done + k; ++n) {
            // Records are written in display order and carry their coded number at offset 16, so
            // the loader can rebuild both orders.
            int c = p->display_to_coded[static_cast<size_t>(n)];
            const FrameEntry& e = p->frames[static_cast<size_t>(c)];
            uint8_t rec[kVideoRecord] = {};
            put64(rec, e.pkt);
            // One byte is available, so larger numbers are stored as 255.
            rec[8] = static_cast<uint8_t>(std::min(e.number, 255));
            // An unknown type 0 is written as 0xFF, and load_video_index turns it back into 0.
            rec[9] = static_cast<uint8_t>(e.type ? e.type : 0xFF);
            // The temporal reference takes two bytes, low byte first.
            rec[10] = static_cast<uint8_t>(e.tr);
            rec[11] = static_cast<uint8_t>(e.tr >> 8);
            put32(rec + 12, static_cast<uint32_t>(e.ref));
            put32(rec + 16, static_cast<uint32_t>(c));
            put32(rec + 20, static_cast<uint32_t>(n));
            put64(rec + 24, static_cast<uint64_t>(e.pts == static_cast<int64_t>(kNoPts) ? -1 : e.pts));
            block.insert(block.end(), rec, rec + kVideoRecord);
        }
        if (!write_all(f, block.data(), block.size())) {
            report(info, "Unable to write video index to file %s, size %d", video_name, static_cast<int>(block.size()));
            return 1;
        }
        done += k;
        // Widened to 64 bits because done * 100 would overflow an int from 21474837 frames on.
        const int percent = static_cast<int>(static_cast<int64_t>(done) * 100 / count);
        char line[64];
        std::snprintf(line, sizeof line, "Saving video indices, %d complete", percent);
        if (info->prg_printf) info->prg_printf(percent, "Saving video indices, %d complete", percent);
        if (info->progress) info->progress(line, &p->abort_word);
        if (p->abort_word) {
            return 1;
        }
    }
    // The closing step may fail although all writes succeeded, and the index counts as saved only
    // after it.
    if (!out.close()) {
        report(info, "Unable to write video index to file %s, size %d", video_name, count * kVideoRecord);
        return 1;
    }
    return 0;
}

namespace mpegdec {

// Reads a video index file: its header and records, every count and link checked.
int load_video_index(mpegDecInfo* info, const char* name)
{
    Private* p = priv(info);
    FILE* f = std::fopen(name, "rb");
    // 2 stands for a file that cannot be opened or is shorter than its header, without a message;
    // 1 stands for one that was refused with a message.
    if (!f) return 2;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    // From here on every fixed header offset can be read without a further length test.
    if (data.size() < kVideoHeader) return 2;
    if (std::memcmp(data.data(), "VINF", 4) || get32(data.data() + 4) != kVideoHeader) {
        report(info, "Invalid video index header information");
        return 1;
    }
    const uint8_t* h = data.data();
    uint32_t type = get32(h + 8);
    if (type > 4) {
        report(info, "Invalid video index header information");
        return 1;
    }
    info->stream_type = static_cast<int>(type);
    p->stream_kind = info->stream_type;
    int bit = static_cast<int>(get32(h + 12) & 15);
    // The index describes a single video stream, so the mask gets one bit and the choice is the
    // first. Low bits of 3 give a mask of 8.
    info->video_mask = 1 << bit;
    info->video_count = 1;
    info->video_choice = 1;
    // PIDs have 13 bits, so anything above them is cut off.
    info->video_pid[bit] = static_cast<int32_t>(get32(h + 16) & 0x1FFF);
    uint32_t prefix = get32(h + 24);
    // Four prefix bytes per transport packet or none; any other stored value is taken as none.
    info->packet_prefix = prefix == 4 ? 4 : 0;
    uint32_t pulldown = get32(h + 20);
    info->pulldown = (pulldown == 2 || pulldown == 6 || pulldown == 7) ? 1 : 0;
    uint32_t seq_len = get32(h + 100);
    // Checked before the copy, as parse_kept_sequence works on exactly these 150 bytes.
    if (seq_len != 150) {
        report(info, "Invalid video index header information");
        return 1;
    }
    std::memcpy(info->seq_header, h + 104, 150);
    info->seq_header_len = 150;
    if (parse_kept_sequence(info, info->seq_header, 150)) return 1;
    // With pulldown in the source, frames are shown at the film rate once it is removed.
    if (pulldown != 0 && pulldown != 3 && info->frame_rate_code >= 3 && info->frame_rate_code <= 5)
        info->film_rate = info->frame_rate_code == 4 ? 24000.0 / 1001 : 24.0;
    // The division drops an incomplete record at the end of the file. A file of 254 + 70 bytes
    // holds two records.
    size_t count = (data.size() - kVideoHeader) / kVideoRecord;
    // The upper limit keeps the count within an int, the type of frame_count and of the links.
    if (count < 1 || count > 0x7FFFFFFF) {
        report(info, "Invalid index files");
        return 1;
    }
    // frames is in coded order and coded_of is indexed by display number, the same arrangement
    // that count_frames leaves behind.
    std::vector<FrameEntry> frames(count);
    std::vector<int> coded_of(count, -1);
    std::vector<bool> used(count, false);
    for (size_t n = 0; n < count; ++n) {
        const uint8_t* r = h + kVideoHeader + n * kVideoRecord;
        uint32_t coded = get32(r + 16);
        int32_t ref = static_cast<int32_t>(get32(r + 12));
        int ptype = r[9];
        // Coding numbers must name each picture once; links must stay inside the index.
        if (coded >= count || used[coded] || get32(r + 20) != n || (ref < -1) || ref >= static_cast<int32_t>(count) ||
            (ptype != 1 && ptype != 2 && ptype != 3 && ptype != 0xFF) || r[8] == 0) {
            report(info, "Invalid video index entry %d", static_cast<int>(n));
            return 1;
        }
        // Since the numbers are below count and none may repeat, count records fill every slot of
        // frames.
        used[coded] = true;
        coded_of[n] = static_cast<int>(coded);
        FrameEntry& e = frames[coded];
        e.pkt = get64(r);
        e.number = r[8];
        e.type = ptype == 0xFF ? 0 : ptype;
        e.tr = r[10] | r[11] << 8;
        e.ref = ref;
        e.display = static_cast<int>(n);
        e.pts = static_cast<int64_t>(get64(r + 24));
        // The index does not store the offset within the packet, so -1 marks it as unknown; packet
        // and number locate the picture.
        e.off = -1;
        // A packet position beyond the opened file shows that the index does not fit it.
        if (e.pkt >= p->total_size) {
            report(info, "Invalid video index entry %d", static_cast<int>(n));
            return 1;
        }
    }
    // Following the links from any frame ends at an I frame; a loop is refused.
    std::vector<uint8_t> state(count, 0); // 0 unknown, 1 on the path, 2 ends well
    for (size_t n = 0; n < count; ++n) {
        std::vector<size_t> path;
        size_t at = n;
        bool good = false;
        while (true) {
            if (state[at] == 2) {
                good = true;
                break;
            }
            // All entries of finished walks are at 2, so a 1 can only come from the present walk:
            // the links have returned to their own path.
            if (state[at] == 1) break;
            state[at] = 1;
            path.push_back(at);
            const FrameEntry& e = frames[static_cast<size_t>(coded_of[at])];
            if (e.ref < 0) {
                good = e.type == 1 || e.type == 0;
                break;
            }
            at = static_cast<size_t>(e.ref);
        }
        if (!good) {
            report(info, "Invalid video index entry %d", static_cast<int>(n));
            return 1;
        }
        for (size_t k : path) state[k] = 2;
    }
    // Moved in after all checks have passed, so a refused index does not disturb the lists. The
    // stream and header fields set earlier are not rolled back.
    p->frames = std::move(frames);
    p->display_to_coded = std::move(coded_of);
    info->frame_count = static_cast<int>(count);
    info->video_present = 1;
    // load_audio_index compares container kinds when this is set, so the video index has to be
    // loaded first for that check to take place.
    p->index_loaded = true;
    return 0;
}

// Reads an audio index file: 0 with its header checked and its records taken, 1 refused
// (with a message when the header is damaged), 2 missing or too short.
int load_audio_index(mpegDecInfo* info, const char* name, std::vector<AudioIndexRecord>& records)
{
    Private* p = priv(info);
    FILE* f = std::fopen(name, "rb");
    if (!f) return 2;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    if (data.size() < kAudioHeader) return 2;
    const uint8_t* h = data.data();
    if (std::memcmp(h, "AINF", 4) || get32(h + 4) != kAudioHeader) {
        report(info, "Invalid audio index header information");
        return 1;
    }
    const uint32_t type = get32(h + 8);
    const uint32_t len = get32(h + 108);
    // Refuses container kinds above 4 and lengths other than these four before any stream field of
    // the record is changed.
    if (type > 4 || (len != 4 && len != 7 && len != 20 && len != 84)) {
        report(info, "Invalid audio index header information");
        return 1;
    }
    if (p->index_loaded && static_cast<int>(type) != info->stream_type) {
        report(info, "Program stream mismatch between audio and video index files");
        return 1;
    }
    // MPEG audio Layers I and II and LPCM; other kinds are refused without a message.
    const uint32_t audio_type = get32(h + 24);
    if (audio_type == 4) {
        // The format from the kept LPCM header bytes (16-bit, 48/96 kHz, one or two channels).
        if (get32(h + 196) > 8) {
            report(info, "Invalid audio index header information");
            return 1;
        }
        // Three kept bytes are moved to positions 3 to 5 and the ones before them filled with 0,
        // to form the six-byte header that describe_pcm is given.
        const uint8_t kept[6] = {0, 0, 0, h[204], h[205], h[206]};
        if (describe_pcm(info, kept)) return 1;
        keep_pcm_header(info, h + 200);
        info->stream_type = static_cast<int>(type);
        p->stream_kind = info->stream_type;
        // Clears the other audio kinds, so that choice 1 can only mean the one LPCM substream set
        // below.
        info->mpa_mask = info->mpa_count = info->ac3_mask = info->ac3_count = 0;
        info->lpcm_mask = 1 << (get32(h + 16) & 7);
        info->lpcm_count = 1;
        info->audio_choice = 1;
    } else {
        if ((audio_type != 1 && audio_type != 2) || len != 4) return 1;
        // The kept frame header is in stream order, high byte first, unlike the index's own
        // fields, so get32 would not do.
        const uint32_t w = static_cast<uint32_t>(h[112]) << 24 | static_cast<uint32_t>(h[113]) << 16 |
                           static_cast<uint32_t>(h[114]) << 8 | h[115];
        // The kept header must parse and its layer must equal the stored type, where 1 and 2 are
        // the layer numbers themselves. A file whose two statements disagree is refused.
        if (describe_mpa(info, w) || info->layer != static_cast<int>(audio_type) || !info->mpa_id) return 1;
        info->stream_type = static_cast<int>(type);
        p->stream_kind = info->stream_type;
        const int bit = static_cast<int>(get32(h + 12) & 31);
        info->mpa_mask = 1 << bit;
        info->mpa_count = 1;
        info->audio_choice = 1;
        info->mpa_pid[bit] = static_cast<int32_t>(get32(h + 20) & 0x1FFF);
    }
    const size_t count = (data.size() - kAudioHeader) / kAudioRecord;
    // Old contents are dropped. On a refusal below the list holds the entries read so far, so the
    // caller should use it only after a result of 0.
    records.clear();
    records.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        const uint8_t* r = h + kAudioHeader + n * kAudioRecord;
        AudioIndexRecord rec;
        rec.pkt = get64(r);
        rec.number = get32(r + 8);
        rec.time = static_cast<int64_t>(get64(r + 12));
        // The packet has to lie inside the opened file, and the number has to be from 1 to 65535.
        if (rec.pkt >= p->total_size || rec.number < 1 || rec.number > 0xFFFF) {
            report(info, "Invalid audio index entry %d", static_cast<int>(n));
            return 1;
        }
        records.push_back(rec);
    }
    // Set last, so a refused index does not announce audio. A file with a header and no records is
    // still accepted.
    info->audio_present = 1;
    return 0;
}

} // namespace mpegdec

// Opens a file with one or both indexes. The early refusals leave the record as it was, while a
// failure after the private state exists goes through mpegDecCloseMPEG.
extern "C" int mpegDecOpenMPEGIdx(mpegDecInfo* info, const char* audio_name, const char* video_name, int in_memory)
{
    (void)in_memory; // records are always held in memory
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    // Without either name this is an ordinary open; it comes before the other checks and leaves
    // them to that function.
    if (!audio_name && !video_name) return mpegDecOpenMPEG(info);
    if (info->is_open) {
        report(info, "An MPEG file is already open");
        return 1;
    }
    if (!info->file_name || !info->file_name[0]) {
        report(info, "No filename specified");
        return 1;
    }
    // The nothrow form gives a null pointer, so no exception crosses the C interface. The loaders
    // work through this object and need it in place before they run.
    info->priv = new (std::nothrow) Private;
    if (!info->priv) {
        report(info, "Unable to allocate memory for decoders");
        return 1;
    }
    int rc = open_with_index(info, audio_name, video_name);
    // The loaders may have filled part of the state before refusing, so it is closed here; rc
    // keeps the original result for the caller.
    if (rc) mpegDecCloseMPEG(info);
    return rc;
}
