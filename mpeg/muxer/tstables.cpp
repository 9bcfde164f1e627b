// Transport tables: PAT, PMT, NIT or SIT, SDT, EIT and TDT sections with their
// CRC, the packets that carry them, the discontinuity packets, and the
// transport defaults (identifiers and intervals by format).
#include "muxer_internal.h"

#include <array>
#include <cstring>

namespace {

// Section bodies are filled in by hand, then get their length, then their CRC, in that order
// because the CRC covers the length bytes. mux_ts_defaults settles the identifiers by format and
// options, and mux_build_psi_tables bakes them into byte arrays in m->ts. The mux_write functions
// later copy those stored bytes into m->pack as one packet each, except for the TDT, which is
// built at the moment it is written. mux_ts_pmt_fits and mux_ts_overhead work out the same layout
// and table cycle in numbers, so a change to a descriptor or to the cycle must be made there too.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // The top bit decides whether the polynomial is mixed in, so bits are taken most
        // significant first. Entry 1 starts as 0x01000000, is 0x80000000 after seven shifts, and
        // the eighth yields 0x04C11DB7.
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}
// A constant: no thread fills it on first use.
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Goes into the NIT of the formats outside sitFormat. Its length is taken with sizeof, so another
// text changes the section length without further edits.
const char kNetworkName[] = "Tarnwell";

int type(const mpegMuxer* m) { return m->set.mplex_type; }

// For these formats ts.nit holds a table with id 0x7F in place of a NIT; the PID and the write
// path stay the same.
bool sitFormat(int t) { return t == 9 || t == 10 || t == 18 || t == 19; }

// Differs from sitFormat in format 9, which has the 0x7F table but gets none of the per-stream
// descriptors chosen here.
bool hdvLike(int t) { return t == 10 || t == 18 || t == 19; }

// Appends the CRC over p[0..len) and answers the new length.
int finishSection(uint8_t* p, int len)
{
    // The CRC goes out high byte first, so a receiver that runs the same CRC over the section and
    // these four bytes ends at zero. The caller must leave room for them after len.
    const uint32_t crc = mux_crc32(p, size_t(len));
    p[len] = uint8_t(crc >> 24);
    p[len + 1] = uint8_t(crc >> 16);
    p[len + 2] = uint8_t(crc >> 8);
    p[len + 3] = uint8_t(crc);
    return len + 4;
}

// total counts the four CRC bytes although they are not written yet. A PAT of 16 bytes is passed
// as 20, which gives length 17 and the bytes 0xB0 0x11.
void putLength(uint8_t* p, uint8_t high, int total)
{
    const int length = total - 3; // after the length field, with the CRC
    p[1] = uint8_t(high | ((length >> 8) & 0x0F));
    p[2] = uint8_t(length);
}

// Answers 0 without video, which matches none of the codes the descriptors test for.
int frameRateCode(const mpegMuxer* m) { return m->videoCount ? m->video[0]->frameRateCode : 0; }

// Profile-and-level and chroma format from a stored sequence extension.
void sequenceFacts(const muxStream* s, int& profileLevel, int& chroma, int& constrained)
{
    // These values stay when no sequence extension is stored: main profile at main level, and
    // 4:2:0.
    profileLevel = 0x48;
    chroma = 1;
    // Byte 11 of a sequence header ends with the low vbv_buffer_size bits, the constrained
    // parameters flag in bit 2 and the matrix flags, hence the test for 12 bytes.
    constrained = s->seqHeaderLen >= 12 ? (s->seqHeader[11] >> 2) & 1 : 0;
    // The bound keeps byte i + 5 inside the stored header, since the profile and level span bytes
    // i + 4 and i + 5.
    for (int i = 0; i + 6 <= s->seqHeaderLen; ++i)
        if (s->seqHeader[i] == 0 && s->seqHeader[i + 1] == 0 && s->seqHeader[i + 2] == 1 &&
            s->seqHeader[i + 3] == 0xB5 && (s->seqHeader[i + 4] >> 4) == 1) {
            // The value straddles two bytes: 0x14 0x82 gives 0x48 here, and the chroma bits of
            // 0x82 give 1.
            profileLevel = ((s->seqHeader[i + 4] & 0x0F) << 4) | (s->seqHeader[i + 5] >> 4);
            chroma = (s->seqHeader[i + 5] >> 1) & 3;
            break;
        }
}

// Writes the program's descriptors at p and answers their length, at most 24 bytes. The scratch
// array of mux_ts_pmt_fits and the single length byte in buildPmt rely on that small size.
int programDescriptors(const mpegMuxer* m, uint8_t* p)
{
    const int t = type(m);
    const uint32_t rate = uint32_t(m->muxRate);
    auto maxRate = [&](uint8_t* q) {
        q[0] = 0x0E;
        q[1] = 3;
        // The rate is split into 6, 8 and 8 bits under two reserved ones, so bits above the 22nd
        // are dropped. With the six tail bytes this lambda adds 11 bytes, which explains the
        // returned 23 (12 + 11) and 24 (13 + 11).
        q[2] = uint8_t(0xC0 | ((rate >> 16) & 0x3F));
        q[3] = uint8_t(rate >> 8);
        q[4] = uint8_t(rate);
        static const uint8_t tail[6] = {0x88, 4, 0x0F, 0xFF, 0xFC, 0xFC};
        std::memcpy(q + 5, tail, 6);
    };
    switch (t) {
        case 9: {
            static const uint8_t d[6] = {0x05, 0x05, 'T', 'S', 'M', 'V'};
            std::memcpy(p, d, 6);
            // Frame rate code 3 is 25 Hz; the top bit is set for it and clear for every other
            // code, including 0 for no video.
            p[6] = frameRateCode(m) == 3 ? 0x88 : 0x08;
            return 7;
        }
        case 10:
        case 18: {
            const uint8_t d[12] = {0x05, 0x0A, 'M',  'T',  'R', 'M', uint8_t(t == 10 ? 0xFF : 0x09),
                                   0x10, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(p, d, 12);
            maxRate(p + 12);
            return 23;
        }
        case 11:
        case 12: {
            // Two descriptors back to back, of 2 + 4 and 2 + 6 bytes, make up the 14 returned.
            static const uint8_t d[14] = {0x05, 0x04, 'G',  'A',  '9',  '4',  0x10,
                                          0x06, 0xC0, 0xAF, 0xC8, 0xC0, 0x02, 0x00};
            std::memcpy(p, d, 14);
            return 14;
        }
        case 19: {
            const int f = frameRateCode(m);
            // Codes 3 and 6 are the 25 and 50 Hz rates, so both set the top bit.
            const uint8_t d[13] = {0x05, 0x0B, 'T',  'S', 'H', 'V', 0xFF, 0x10, uint8_t(f == 3 || f == 6 ? 0x80 : 0x00),
                                   0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(p, d, 13);
            maxRate(p + 13);
            return 24;
        }
        default:
            return 0;
    }
}

int videoEntry(const mpegMuxer* m, const muxStream* s, uint8_t* p)
{
    const int t = type(m);
    // The avc flag is tested first, so it wins whatever mpeg2 says.
    p[0] = s->avc ? 0x1B : s->mpeg2 ? 0x02 : 0x01;
    p[1] = uint8_t(0xE0 | ((s->pid >> 8) & 0x1F));
    p[2] = uint8_t(s->pid);
    p[3] = 0xF0;
    int n = 5;
    if (hdvLike(t) || t == 11 || t == 12) {
        int pl, chroma, constrained;
        sequenceFacts(s, pl, chroma, constrained);
        p[n++] = 0x02;
        // The profile and chroma bytes follow only for MPEG-2, so the descriptor length has to
        // change with them.
        p[n++] = s->mpeg2 ? 3 : 1;
        // The frame rate code sits above three flag bits. Code 4 gives 0x22 for MPEG-2, and 0x26
        // for MPEG-1 with constrained parameters, where 0x04 marks an MPEG-1 only stream.
        p[n++] = s->mpeg2 ? uint8_t(s->frameRateCode * 8 | 0x02)
                          : uint8_t(s->frameRateCode * 8 | 0x04 | (constrained ? 0x02 : 0));
        if (s->mpeg2) {
            p[n++] = uint8_t(pl);
            // Chroma takes the top two bits, the frame rate extension flag stays 0 and the five
            // reserved bits are ones: 4:2:0 gives 0x5F.
            p[n++] = uint8_t(chroma * 64 + 0x1F);
        }
        if (hdvLike(t)) {
            p[n++] = 0x52;
            p[n++] = 0x01;
            p[n++] = 0x00;
        } else {
            // A data stream alignment descriptor of type 2, which promises that an aligned PES
            // payload begins with a video access unit.
            p[n++] = 0x06;
            p[n++] = 0x01;
            p[n++] = 0x02;
        }
    }
    // The descriptor length is known only now, so it is filled in behind the five fixed bytes.
    p[4] = uint8_t(n - 5);
    return n;
}

// Kind 5 is AC-3, whose stream type and descriptors both depend on the format; kind 4 changes only
// its type, and every other kind is announced as 0x03.
int audioEntry(const mpegMuxer* m, const muxStream* s, uint8_t* p)
{
    const int t = type(m);
    if (s->audioKind == 4)
        p[0] = hdvLike(t) ? 0x83 : 0xA0;
    else if (s->audioKind == 5)
        p[0] = hdvLike(t) || t == 11 || t == 12 ? 0x81 : 0x80;
    else
        p[0] = 0x03;
    p[1] = uint8_t(0xE0 | ((s->pid >> 8) & 0x1F));
    p[2] = uint8_t(s->pid);
    p[3] = 0xF0;
    int n = 5;
    if (hdvLike(t)) {
        p[n++] = 0x52;
        p[n++] = 0x01;
        p[n++] = 0x10;
    } else if (t == 11 || t == 12) {
        if (s->audioKind == 5) {
            const uint8_t* h = s->header84;
            const int bsid = h[5] >> 3, bsmod = h[5] & 7, acmod = h[6] >> 5;
            // Two neighbouring frame size codes share one bit rate, so half the code is the rate
            // index. Header bytes 0x1C 0x40 0x40 give bsid 8, bsmod 0, acmod 2 and rate index 14,
            // and with them the descriptor bytes 0x38 and 0x05.
            const int rateCode = (h[4] & 0x3F) / 2;
            const uint8_t d[14] = {0x05,
                                   0x04,
                                   'A',
                                   'C',
                                   '-',
                                   '3',
                                   0x81,
                                   0x06,
                                   uint8_t(s->srCode * 32 | (bsid & 0x1F)),
                                   uint8_t(rateCode * 4),
                                   uint8_t(bsmod * 32 | acmod * 2 | 1),
                                   0,
                                   0,
                                   0};
            std::memcpy(p + n, d, 14);
            n += 14;
        }
        p[n++] = 0x06;
        p[n++] = 0x01;
        p[n++] = 0x01;
    } else if (s->audioKind == 5) {
        // AC-3 as user-private stream type 0x80: the registration descriptor names its coding.
        const uint8_t d[6] = {0x05, 0x04, 'A', 'C', '-', '3'};
        std::memcpy(p + n, d, 6);
        n += 6;
    }
    p[4] = uint8_t(n - 5);
    return n;
}

// Entries are appended one after another at p + n with no check against the buffer.
// mux_ts_pmt_fits is the test for whether the streams still fit into one packet.
int buildPmt(const mpegMuxer* m, uint8_t* p)
{
    const muxTsState& ts = m->ts;
    p[0] = 0x02;
    p[3] = uint8_t(ts.programNumber >> 8);
    p[4] = uint8_t(ts.programNumber);
    p[5] = 0xC1;
    p[6] = 0;
    p[7] = 0;
    p[8] = uint8_t(0xE0 | ((ts.pcrPid >> 8) & 0x1F));
    p[9] = uint8_t(ts.pcrPid);
    // The descriptors are written first because their length, which goes into the two bytes before
    // them, comes from this call.
    const int info = programDescriptors(m, p + 12);
    p[10] = 0xF0;
    p[11] = uint8_t(info);
    int n = 12 + info;
    for (int i = 0; i < m->videoCount; ++i) n += videoEntry(m, m->video[i], p + n);
    for (int i = 0; i < m->audioCount; ++i) n += audioEntry(m, m->audio[i], p + n);
    if (type(m) == 19) {
        // Two fixed entries without descriptors: type 0xA0 on PID 0x815 and type 0xA1 on PID
        // 0x811. mux_ts_pmt_fits counts these ten bytes as well.
        static const uint8_t aux[10] = {0xA0, 0xE8, 0x15, 0xF0, 0x00, 0xA1, 0xE8, 0x11, 0xF0, 0x00};
        std::memcpy(p + n, aux, 10);
        n += 10;
    }
    putLength(p, 0xB0, n + 4);
    return finishSection(p, n);
}

// Sends one whole section in one packet and answers 0 or 16. len may be at most 183, because a
// longer section would make the fill size below negative. The counter moves on even when the write
// fails.
int writeTable(mpegMuxer* m, int pid, uint8_t& counter, const uint8_t* section, int len, const char* message)
{
    uint8_t* pk = m->pack;
    const int hl = mux_write_ts_packet(m, pk, 1, 1, pid, counter, 184, -1);
    counter = uint8_t((counter + 1) & 15);
    pk[hl] = 0x00;
    std::memcpy(pk + hl + 1, section, size_t(len));
    // Bytes of 0xFF after a section tell a decoder that no further section begins in this packet.
    std::memset(pk + hl + 1 + len, 0xFF, size_t(188 - hl - 1 - len));
    if (mux_write_out(m, pk, 188)) {
        m->err_printf("%s", message);
        return 16;
    }
    return 0;
}

// Holds for 0 to 99 only: 59 becomes 0x59.
uint8_t bcd(int v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

} // namespace

extern "C" {

uint32_t mux_crc32(const uint8_t* data, size_t len)
{
    // The MPEG form of CRC-32 starts from all ones and has no final inversion, unlike the one used
    // by zlib.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

void mux_ts_defaults(mpegMuxer* m)
{
    // The reset in the next line would drop the caller's clock function, so it is carried across.
    auto now = m->ts.now;
    m->ts = muxTsState{};
    m->ts.now = now;
    if (!m->transport) return;
    muxTsState& ts = m->ts;
    switch (type(m)) {
        case 9:
            // PID 0x814 is also the default PID of the first audio stream in this format, so with
            // default PIDs the PCR rides on audio.
            ts.nitPid = 0x1F, ts.sdtPid = 0x20, ts.eitPid = 0x21, ts.tdtPid = 0x22, ts.pcrPid = 0x814;
            ts.tsId = 255;
            break;
        case 10:
        case 18:
            // No default stream PID of these formats is 0xFFF, so the PCR gets packets of its own
            // unless options say otherwise.
            ts.pmtPid = 0x6E, ts.nitPid = 0x1F, ts.pcrPid = 0xFFF;
            ts.tsId = 1;
            break;
        case 19:
            ts.nitPid = 0x1F, ts.pcrPid = 0x134;
            ts.programNumber = 100;
            ts.tsId = 255;
            break;
        case 11:
        case 12:
            // PID 0x21 is the default of the first video stream as well, which lets the PCR ride
            // on the video.
            ts.pmtPid = 0x20, ts.nitPid = 0xFFE, ts.pcrPid = 0x21;
            ts.tsId = 1;
            break;
        default:
            break;
    }
    const mux_init_options& o = m->opt;
    // Options come last so that they win over the format. A zero PID or interval means not given,
    // so zero cannot be asked for this way.
    if (o.nit_pid) ts.nitPid = o.nit_pid;
    if (o.sdt_pid) ts.sdtPid = o.sdt_pid;
    if (o.eit_pid) ts.eitPid = o.eit_pid;
    if (o.tdt_pid) ts.tdtPid = o.tdt_pid;
    if (o.pmt_pid) ts.pmtPid = o.pmt_pid;
    if (o.pcr_pid) ts.pcrPid = o.pcr_pid;
    if (o.psi_interval) ts.tableInterval = o.psi_interval;
    if (o.pcr_interval) ts.pcrInterval = o.pcr_interval;
    // Zero is a usable value for these three identifiers, so a flag tells whether they were given.
    if (o.flags & MUX_OPT_PROGRAM_NUMBER) ts.programNumber = o.program_number;
    if (o.flags & MUX_OPT_NETWORK_ID) ts.networkId = o.network_id;
    if (o.flags & MUX_OPT_TS_ID) ts.tsId = o.ts_id;
}

int32_t mux_ts_default_pid(const mpegMuxer* m, int kind, int i)
{
    switch (type(m)) {
        case 10:
            return kind == MUX_VIDEO ? 0x1000 + i : 0x1002 + i;
        case 18:
            // The second audio stream skips one number: audio 0, 1 and 2 get 0x1002, 0x1004 and
            // 0x1005.
            return kind == MUX_VIDEO ? 0x1000 + i : i == 0 ? 0x1002 : 0x1004 + (i - 1);
        case 11:
        case 12:
            return kind == MUX_VIDEO ? 0x21 + i : 0x24 + i;
        default:
            return kind == MUX_VIDEO ? 0x810 + i : 0x814 + i;
    }
}

// Whether the PMT of the present streams and the given further ones fits into
// one packet (183 bytes after the pointer field), with the largest descriptors
// each entry may get.
int mux_ts_pmt_fits(const mpegMuxer* m, int extraVideo, int extraAudio)
{
    const int t = type(m);
    const int videoEntry = hdvLike(t) || t == 11 || t == 12 ? 5 + 8 : 5;
    // An entry has five fixed bytes. AC-3 in formats 11 and 12 adds 14 + 3, and the registration
    // descriptor elsewhere adds 6.
    const int audioEntry = hdvLike(t) ? 8 : t == 11 || t == 12 ? 5 + 17 : 5 + 6;
    uint8_t scratch[32];
    // Twelve bytes precede the descriptors and four of CRC end the section. In format 11 one video
    // and six audio streams need 30 + 13 + 132 = 175 bytes; a seventh audio stream would need 197.
    const int total = 3 + 9 + programDescriptors(m, scratch) + (m->videoCount + extraVideo) * videoEntry +
                      (m->audioCount + extraAudio) * audioEntry + (t == 19 ? 10 : 0) + 4;
    return total <= 183;
}

// Bytes per second the tables, the PCR packets and the last packet of every
// unit take beside the streams' own payload.
int64_t mux_ts_overhead(const mpegMuxer* m)
{
    const muxTsState& ts = m->ts;
    const int t = type(m);
    // Tables per cycle, which has to agree with the states tableStep runs through.
    const int cycle = t == 8 ? 6 : t == 5 ? 2 : 3;
    // Times are 27 MHz ticks. Three tables every 2700000 ticks, a tenth of a second, cost 5640
    // bytes per second.
    double bytes = 188.0 * cycle * 27000000.0 / double(ts.tableInterval > 0 ? ts.tableInterval : 2700000);
    // An interval of 0 makes a PCR due at every step; it is reckoned here as one per millisecond.
    bytes += 188.0 * 27000000.0 / double(ts.pcrInterval > 0 ? ts.pcrInterval : 27000);
    for (int i = 0; i < m->videoCount; ++i)
        if (m->video[i]->framePeriod > 0) bytes += 188.0 * 27000000.0 / double(m->video[i]->framePeriod);
    for (int i = 0; i < m->audioCount; ++i)
        if (m->audio[i]->unitDuration > 0) bytes += 188.0 * 27000000.0 / m->audio[i]->unitDuration;
    return muxCeil(bytes);
}

void mux_build_psi_tables(mpegMuxer* m)
{
    muxTsState& ts = m->ts;
    const int t = type(m);
    // PAT.
    uint8_t* p = ts.pat;
    p[0] = 0x00;
    p[3] = uint8_t(ts.tsId >> 8);
    p[4] = uint8_t(ts.tsId);
    // Version 0 with the current flag set. The two zero bytes after it say section 0 of 0, as each
    // table is a single section.
    p[5] = 0xC1;
    p[6] = p[7] = 0;
    int n = 8;
    // Program number 0 points to the network PID. Format 5 leaves it out because its table cycle
    // writes no NIT.
    if (t != 5) {
        p[n++] = 0;
        p[n++] = 0;
        p[n++] = uint8_t(0xE0 | ((ts.nitPid >> 8) & 0x1F));
        p[n++] = uint8_t(ts.nitPid);
    }
    p[n++] = uint8_t(ts.programNumber >> 8);
    p[n++] = uint8_t(ts.programNumber);
    p[n++] = uint8_t(0xE0 | ((ts.pmtPid >> 8) & 0x1F));
    p[n++] = uint8_t(ts.pmtPid);
    putLength(p, 0xB0, n + 4);
    ts.patLen = finishSection(p, n);

    ts.pmtLen = buildPmt(m, ts.pmt);

    // NIT, or the selection information table of the recorder formats.
    p = ts.nit;
    if (sitFormat(t)) {
        const uint8_t* peak = t == 9    ? (const uint8_t*)"\xC8\x3D\x60"
                              : t == 19 ? (const uint8_t*)"\xC1\x42\x44"
                                        : (const uint8_t*)"\xC0\xC0\x7B";
        // This section has a fixed size, so its length is a literal: 24 bytes and the CRC less 3
        // is 0x19. The final 0x0A counts the ten descriptor bytes at p[10] to p[19]; both must
        // change with the layout.
        const uint8_t head[10] = {0x7F, uint8_t(t == 9 ? 0xF0 : 0xB0), 0x19, 0xFF, 0xFF, 0xC1, 0, 0, 0xF0, 0x0A};
        std::memcpy(p, head, 10);
        p[10] = 0x63;
        p[11] = 0x08;
        std::memcpy(p + 12, peak, 3);
        std::memset(p + 15, 0xFF, 5);
        p[20] = uint8_t(ts.programNumber >> 8);
        p[21] = uint8_t(ts.programNumber);
        p[22] = 0x80;
        p[23] = 0x00;
        ts.nitLen = finishSection(p, 24);
    } else {
        // The terminating zero is not sent, so eight letters give 8 here and 10 for the descriptor
        // with its tag and length.
        const int name = int(sizeof kNetworkName) - 1;
        p[0] = 0x40;
        p[3] = uint8_t(ts.networkId >> 8);
        p[4] = uint8_t(ts.networkId);
        p[5] = 0xC1;
        p[6] = p[7] = 0;
        p[8] = 0x00;
        p[9] = uint8_t(name + 2);
        p[10] = 0x40;
        p[11] = uint8_t(name);
        std::memcpy(p + 12, kNetworkName, size_t(name));
        n = 12 + name;
        p[n++] = 0;
        p[n++] = 0;
        putLength(p, 0xF0, n + 4);
        ts.nitLen = finishSection(p, n);
    }

    // SDT and EIT without entries.
    p = ts.sdt;
    {
        // The literal length 0x0C is 11 bytes plus the CRC less 3; the EIT below has 0x0F for its
        // 14 bytes.
        const uint8_t d[11] = {0x42, 0xF0, 0x0C, uint8_t(ts.tsId >> 8), uint8_t(ts.tsId), 0xC1, 0, 0, 0, 0, 0};
        std::memcpy(p, d, 11);
        ts.sdtLen = finishSection(p, 11);
    }
    p = ts.eit;
    {
        const uint8_t d[14] = {0x4E, 0xF0, 0x0F, 0, 0, 0xC1, 0, 0, uint8_t(ts.tsId >> 8), uint8_t(ts.tsId), 0, 0, 0, 0};
        std::memcpy(p, d, 14);
        ts.eitLen = finishSection(p, 14);
    }
    // mux_write_ts builds the tables only while this is false, so identifiers changed afterwards
    // do not reach the stored sections.
    ts.built = true;
}

int mux_build_tdt(uint8_t* p, time_t when)
{
    struct tm tm {};
    gmtime_r(&when, &tm);
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    const int l = tm.tm_mon <= 1 ? 1 : 0;
    // The Modified Julian Date. For when = 0, l is 1 and the sum is 14956 + 1 + 25202 + 428 =
    // 40587, or 0x9E8B.
    const int mjd =
        14956 + tm.tm_mday + int(double(tm.tm_year - l) * 365.25) + int(double(tm.tm_mon + 2 + 12 * l) * 30.6001);
    p[0] = 0x70;
    p[1] = 0x70;
    p[2] = 0x09;
    p[3] = uint8_t(mjd >> 8);
    p[4] = uint8_t(mjd);
    p[5] = bcd(tm.tm_hour);
    p[6] = bcd(tm.tm_min);
    p[7] = bcd(tm.tm_sec);
    return finishSection(p, 8);
}

// Continuity is counted per PID, so each table passes its own counter to writeTable.
int mux_write_pat(mpegMuxer* m)
{
    return writeTable(m, 0, m->ts.ccPat, m->ts.pat, m->ts.patLen, "M030:Unable to write a PAT pack to program file");
}

int mux_write_pmt(mpegMuxer* m)
{
    return writeTable(m, m->ts.pmtPid, m->ts.ccPmt, m->ts.pmt, m->ts.pmtLen,
                      "M031:Unable to write a PMT pack to program file");
}

int mux_write_nit(mpegMuxer* m)
{
    return writeTable(m, m->ts.nitPid, m->ts.ccNit, m->ts.nit, m->ts.nitLen,
                      "M032:Unable to write a NIT pack to program file");
}

int mux_write_sdt(mpegMuxer* m)
{
    return writeTable(m, m->ts.sdtPid, m->ts.ccSdt, m->ts.sdt, m->ts.sdtLen,
                      "M033:Unable to write a SDT pack to program file");
}

int mux_write_eit(mpegMuxer* m)
{
    return writeTable(m, m->ts.eitPid, m->ts.ccEit, m->ts.eit, m->ts.eitLen,
                      "M034:Unable to write a EIT pack to program file");
}

int mux_write_tdt(mpegMuxer* m)
{
    uint8_t section[16];
    // The caller's clock function, when set, replaces the system time and can make the output
    // repeatable.
    const time_t when = m->ts.now ? m->ts.now(nullptr) : time(nullptr);
    const int len = mux_build_tdt(section, when);
    return writeTable(m, m->ts.tdtPid, m->ts.ccTdt, section, len, "M035:Unable to write a TDT pack to program file");
}

int mux_write_dit_section(mpegMuxer* m)
{
    // This section is complete as it stands: its length of 1 covers the last byte and leaves no
    // CRC, so finishSection is not used.
    static const uint8_t section[4] = {0x7E, 0x70, 0x01, 0x00};
    return writeTable(m, 0x1E, m->ts.ccDit, section, 4, "M033:Unable to write a DIT_2 pack to program file");
}

int mux_write_dit_discontinuity(mpegMuxer* m)
{
    uint8_t* pk = m->pack;
    // With no payload the adaptation field fills the packet, so the flags byte at pk[5] exists and
    // can be overwritten. The counter is not advanced, since packets without payload do not count.
    mux_write_ts_packet(m, pk, 0, 1, 0x1E, m->ts.ccDit, 0, -1);
    pk[5] = 0x80; // discontinuity indicator
    if (mux_write_out(m, pk, 188)) {
        m->err_printf("M033:Unable to write a DIT_1 pack to program file");
        return 16;
    }
    return 0;
}

} // extern "C"
