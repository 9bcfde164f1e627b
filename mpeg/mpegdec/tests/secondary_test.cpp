// Secondary readers on an open primary: coded pictures and audio frames byte for
// byte as ffmpeg's stream copy has them, both close orders, and the open cache.
#include "dvd_fixture.h"
#include "mpegdec.h"
#include "mpegdec_internal.h"
#include "title_set.h"

#include "ffjudge.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills in a record but does not open it; callers go on to mpegDecOpenMPEG, often after changing
// more fields. The record takes the string's character pointer, so the string must outlive the use
// of the record. The default flags are 1 | 4; the LPCM test passes 4 for a file that holds audio
// alone, and the recorder test passes 1.
void open_primary(mpegDecInfo& info, const std::string& name, int flags = 1 | 4)
{
    // Initialisation comes first so that it cannot overwrite the name, layout and flags set below.
    mpegDecInfoInit(&info);
    info.file_name = name.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
    info.flags = flags;
}

// Has ffmpeg copy one mapped stream, without re-encoding, into a temporary file and returns that
// file's bytes as the reference. A failed run gives an empty vector rather than an error, so a
// caller must check for that before indexing into it.
std::vector<uint8_t> stream_copy(const std::string& path, const char* map, const char* format, const char* tag)
{
    const std::string out = vmtest::tempPath(tag);
    // The timeout ends a hung ffmpeg after 30 seconds, -nostdin keeps it from waiting on the
    // terminal, and -y lets a leftover output file from an earlier run be replaced.
    auto r = vmtest::run({"timeout", "30", "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-map", map, "-c",
                          "copy", "-f", format, out},
                         true);
    return r.status == 0 ? vmtest::readFile(out) : std::vector<uint8_t>();
}

// The four bytes expected directly after a coded picture or audio frame. The reported size leaves
// them out, so the checks read at offset size, and the reader's buffer has to hold four bytes more
// than the size says.
const uint8_t kMarker[4] = {0, 0, 1, 0xB6};

// Walks the secondary through the stream in coded order and compares it with ffmpeg's packets laid
// end to end, then checks a coded seek and a decoded seek on the same pair of records.
TEST(SecondaryReader, CodedPicturesEqualFfmpegPackets)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const std::vector<int> sizes = vmtest::packetSizes(v.path, "video");
    const std::vector<uint8_t> es = stream_copy(v.path, "0:v", "mpeg2video", "copy.m2v");
    ASSERT_FALSE(sizes.empty());
    ASSERT_FALSE(es.empty());
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0) << mpegDecGetLastErrString();
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(secondary.fourcc, primary.fourcc); // 0 takes the primary's layout
    EXPECT_EQ(secondary.frame_count, primary.frame_count);
    // The two index arrays must have different storage: the secondary has to own its copy, or
    // closing one reader would pull the index from under the other.
    EXPECT_NE(mpegdec::priv(&secondary)->frames.data(), mpegdec::priv(&primary)->frames.data());
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(mpegDecGetNextCodedFrame(&secondary), 0) << "picture " << i;
        const size_t n = size_t(secondary.coded_frame_size);
        // Keeps the comparison below from reading past the end of the reference.
        ASSERT_LE(at + n, es.size());
        // The last packet may carry the sequence end code after the picture.
        if (i + 1 < sizes.size()) {
            EXPECT_EQ(n, size_t(sizes[i])) << "picture " << i;
        }
        EXPECT_EQ(std::memcmp(secondary.coded_frame, es.data() + at, n), 0) << "picture " << i;
        EXPECT_EQ(std::memcmp(secondary.coded_frame + n, kMarker, 4), 0);
        // Advances by ffmpeg's packet size and not by n. The two agree up to the last picture,
        // where the packet may be longer, so the reference offset stays on packet boundaries.
        at += size_t(sizes[i]);
    }
    // Past the last picture the call returns 1, the same value the tests see for a refused
    // picture.
    EXPECT_EQ(mpegDecGetNextCodedFrame(&secondary), 1);
    // A seek by display number, then the coded picture after it in coded order.
    ASSERT_EQ(mpegDecSeekCodedFrame(&secondary, 0), 0);
    // The seek to picture 0 uses up the first packet, so the next call must give the second one:
    // it starts at offset sizes[0] and is sizes[1] bytes long.
    ASSERT_EQ(mpegDecGetNextCodedFrame(&secondary), 0);
    EXPECT_EQ(std::memcmp(secondary.coded_frame, es.data() + sizes[0], size_t(sizes[1])), 0);
    // Decoding on the secondary (asked for) equals the primary.
    secondary.decode_on_seek = 1;
    // Each reader decodes frame 17 through its own state; the seek on the primary must not move or
    // disturb the secondary.
    ASSERT_EQ(mpegDecSeekFrame(&primary, 17), 0);
    ASSERT_EQ(mpegDecSeekFrame(&secondary, 17), 0) << mpegDecGetLastErrString();
    EXPECT_TRUE(dvdfix::frame_i420(primary) == dvdfix::frame_i420(secondary));
    mpegDecCloseSecondary(&secondary);
    EXPECT_EQ(secondary.is_open, 0);
    mpegDecCloseSecondary(&secondary); // a second close finds it closed
    mpegDecCloseMPEG(&primary);
}

// The offset of the first picture start code in bytes, -1 when none.
long picture_start(const uint8_t* b, size_t n)
{
    // Writing the bound as i + 4 <= n keeps the unsigned arithmetic from wrapping for short input:
    // with n = 3 the loop does not run and the result is -1. The pattern sought is 00 00 01 00.
    for (size_t i = 0; i + 4 <= n; ++i)
        if (!b[i] && !b[i + 1] && b[i + 2] == 1 && !b[i + 3]) return long(i);
    return -1;
}

// One picture's byte range in the copied elementary stream, with its position in display order.
// Packets are kept in coded order, so display numbers do not rise steadily along the list.
struct Packet {
    size_t at = 0, size = 0;
    int display = 0;
};

// ffmpeg's packets of the copied video in coded order, each with its display number
// from its own GOP and picture headers.
std::vector<Packet> display_packets(const std::vector<uint8_t>& es, const std::vector<int>& sizes)
{
    std::vector<Packet> out;
    size_t at = 0;
    // base counts the pictures in the groups already finished and in_group those seen so far in
    // the current one. Picture headers number from 0 again in each group, so base turns that into
    // a number for the whole stream.
    int base = 0, in_group = 0;
    for (const int size : sizes) {
        Packet k{at, size_t(size), 0};
        const uint8_t* b = es.data() + at;
        // The search for a group header (00 00 01 B8) must come before the picture's number is
        // worked out, because the header opens the group this very picture belongs to. After a
        // first group of 12 pictures, base becomes 12 and a picture with number 2 in its header
        // displays as 14.
        for (size_t i = 0; i + 4 <= k.size; ++i)
            if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == 0xB8) {
                base += in_group;
                in_group = 0;
                break;
            }
        const long pc = picture_start(b, k.size);
        // The temporal reference is ten bits wide: the byte after the start code holds the upper
        // eight and the top two bits of the next byte the rest. Bytes 0x01 0x40 give 4 | 1 = 5. A
        // packet without a picture start code keeps display number 0.
        if (pc >= 0) k.display = base + (b[pc + 4] << 2 | b[pc + 5] >> 6);
        ++in_group;
        out.push_back(k);
        at += k.size;
    }
    return out;
}

// The coded picture handed out is the packet's picture: from its picture start code to
// the packet's end (without a closing sequence end code), headers before it allowed.
::testing::AssertionResult same_picture(const mpegDecInfo& info, const std::vector<uint8_t>& es, const Packet& k)
{
    // Both sides are lined up on their picture start code, since the reader may put sequence or
    // group headers before the picture that differ from those in ffmpeg's packet.
    const long pc = picture_start(info.coded_frame, size_t(info.coded_frame_size));
    const long pp = picture_start(es.data() + k.at, k.size);
    if (pc < 0 || pp < 0) return ::testing::AssertionFailure() << "no picture start code";
    // Expected length from the picture start code to the packet's end. A 1000-byte packet with its
    // picture at offset 100 gives 900, and 896 when it closes with the sequence end code 00 00 01
    // B7.
    size_t want = k.size - size_t(pp);
    const uint8_t* tail = es.data() + k.at + k.size - 4;
    if (k.size >= 4 && !tail[0] && !tail[1] && tail[2] == 1 && tail[3] == 0xB7) want -= 4;
    const size_t got = size_t(info.coded_frame_size) - size_t(pc);
    // Lengths are compared first, so the byte comparison after it stays inside both buffers and a
    // size mismatch is reported with its numbers.
    if (got != want) return ::testing::AssertionFailure() << got << " bytes against " << want;
    if (std::memcmp(info.coded_frame + pc, es.data() + k.at + pp, got) != 0)
        return ::testing::AssertionFailure() << "bytes differ";
    if (std::memcmp(info.coded_frame + info.coded_frame_size, kMarker, 4) != 0)
        return ::testing::AssertionFailure() << "no marker";
    return ::testing::AssertionSuccess();
}

// Checks that stepping and seeking by display number hand out the coded bytes of the very frame
// asked for, first with copying alone and then with decoding, where the pixels must match the
// primary as well.
TEST(SecondaryReader, FrameStepsHandOutEachFramesCodedPicture)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const std::vector<uint8_t> es = stream_copy(v.path, "0:v", "mpeg2video", "steps.m2v");
    const std::vector<Packet> packets = display_packets(es, vmtest::packetSizes(v.path, "video"));
    ASSERT_FALSE(packets.empty());
    // Turns the coded-order list into a lookup by display number. There are as many slots as
    // packets, so a duplicate or out-of-range number leaves some slot null, and the walk over the
    // frames below stops at that slot.
    std::vector<const Packet*> by_display(packets.size(), nullptr);
    for (const Packet& k : packets)
        if (k.display >= 0 && size_t(k.display) < by_display.size()) by_display[size_t(k.display)] = &k;
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0) << mpegDecGetLastErrString();
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0) << mpegDecGetLastErrString();
    // Ties the reader's frame count to the table's size, so that frame numbers below frame_count
    // are valid indexes into by_display.
    ASSERT_EQ(size_t(secondary.frame_count), packets.size());
    // Without decoding: every frame in display order, by a seek to 0 and steps on.
    ASSERT_EQ(mpegDecSeekFrame(&secondary, 0), 0) << mpegDecGetLastErrString();
    // Frame 0 was already handed out by the seek, so the first pass checks it without stepping.
    // This loop also proves that no slot is null before the later loops dereference them.
    for (int n = 0; n < secondary.frame_count; ++n) {
        if (n) ASSERT_EQ(mpegDecGetNextFrame(&secondary), 0) << "frame " << n;
        ASSERT_TRUE(by_display[size_t(n)]);
        EXPECT_TRUE(same_picture(secondary, es, *by_display[size_t(n)])) << "frame " << n;
    }
    // Seeks to B pictures, held anchors and the last frame; with decoding the picture
    // equals the primary's.
    const int last = secondary.frame_count - 1;
    // Copying without decoding runs first, so the decoding round begins with a decoder that has
    // not followed the reader's earlier moves.
    for (int decode : {0, 1}) {
        secondary.decode_on_seek = decode;
        // The order mixes long jumps, backward moves and the neighbours 12 and 13, and goes from
        // the last frame straight back to 0, so that state kept from the previous seek would show
        // up as a wrong picture.
        for (int n : {17, 3, 12, 13, 1, last, 0}) {
            ASSERT_EQ(mpegDecSeekFrame(&secondary, n), 0) << n << " " << mpegDecGetLastErrString();
            EXPECT_TRUE(same_picture(secondary, es, *by_display[size_t(n)])) << "frame " << n;
            if (!decode) continue;
            ASSERT_EQ(mpegDecSeekFrame(&primary, n), 0);
            EXPECT_TRUE(dvdfix::frame_i420(primary) == dvdfix::frame_i420(secondary)) << "frame " << n;
            // The last frame has no successor, so stepping on from it would fail and n + 1 would
            // index past the table.
            if (n == last) continue;
            // Both readers step once so that they stand on the same frame, n + 1, when their
            // pixels are compared. This shows that a seek leaves the decoder ready to go on, not
            // just with one right picture.
            ASSERT_EQ(mpegDecGetNextFrame(&primary), 0);
            ASSERT_EQ(mpegDecGetNextFrame(&secondary), 0);
            EXPECT_TRUE(same_picture(secondary, es, *by_display[size_t(n + 1)])) << "frame " << n + 1;
            EXPECT_TRUE(dvdfix::frame_i420(primary) == dvdfix::frame_i420(secondary)) << "frame " << n + 1;
        }
    }
    // A short step forward with decoding after pictures copied without it decodes afresh.
    secondary.decode_on_seek = 0;
    // This seek moves the position to 12 while the decoder gets no pictures. The seek to 14 is
    // close enough to look like a simple step on, yet the decoder has no reference pictures for it
    // and must start from earlier ones.
    ASSERT_EQ(mpegDecSeekFrame(&secondary, 12), 0);
    secondary.decode_on_seek = 1;
    ASSERT_EQ(mpegDecSeekFrame(&secondary, 14), 0);
    ASSERT_EQ(mpegDecSeekFrame(&primary, 14), 0);
    EXPECT_TRUE(same_picture(secondary, es, *by_display[14]));
    EXPECT_TRUE(dvdfix::frame_i420(primary) == dvdfix::frame_i420(secondary));
    mpegDecCloseSecondary(&secondary);
    mpegDecCloseMPEG(&primary);
}

// The secondary takes its picture limit from the primary's vbv_size when it opens, which is why
// the field is changed on the primary before each open and not on the secondary afterwards.
TEST(SecondaryReader, PictureLimitAndOwnLayout)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0);
    const int vbv = primary.vbv_size;
    // A picture larger than the stream's buffer size is refused; a size of 0 is floored.
    struct Case {
        // Limit put into the primary's record, and the result expected from reading the first
        // coded picture: 1 means refused, 0 means delivered. A limit of 1 is too small for any
        // picture, while 0 must not be taken as a limit of nothing.
        int vbv;
        int result;
    } cases[] = {{1, 1}, {0, 0}, {vbv, 0}};
    for (const Case& c : cases) {
        primary.vbv_size = c.vbv;
        std::memset(&secondary, 0, sizeof secondary);
        // A layout set before the open is kept; a zeroed field would be filled from the primary
        // instead, as the coded-picture test checks.
        std::memcpy(&secondary.fourcc, "YV12", 4);
        ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0);
        EXPECT_EQ(std::memcmp(&secondary.fourcc, "YV12", 4), 0); // its own layout stays
        EXPECT_EQ(mpegDecGetNextCodedFrame(&secondary), c.result) << c.vbv;
        mpegDecCloseSecondary(&secondary);
    }
    // Puts the real limit back so that the primary is closed with the record it was opened with.
    primary.vbv_size = vbv;
    mpegDecCloseMPEG(&primary);
}

// Joins the coded audio frames handed out one by one and expects the result to equal ffmpeg's copy
// of the whole stream, so a lost, repeated or cut frame fails it.
TEST(SecondaryReader, AudioFramesEqualFfmpegCopy)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const std::vector<uint8_t> mp2 = stream_copy(v.path, "0:a", "mp2", "copy.mp2");
    ASSERT_FALSE(mp2.empty());
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0);
    ASSERT_EQ(primary.audio_present, 1);
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0);
    // One sample more than a frame holds is refused with -1. The full comparison at the end also
    // shows that this refusal used up no frame.
    EXPECT_EQ(mpegdec_raw_audio_frame(&secondary, nullptr, secondary.frame_samples + 1), -1);
    std::vector<uint8_t> got;
    // The output pointer is null because just the coded bytes are wanted. A full frame returns
    // frame_samples; another value ends the loop, so the end of the stream needs no separate test.
    while (mpegdec_raw_audio_frame(&secondary, nullptr, secondary.frame_samples) == secondary.frame_samples) {
        EXPECT_EQ(std::memcmp(secondary.coded_audio + secondary.coded_audio_size, kMarker, 4), 0);
        got.insert(got.end(), secondary.coded_audio, secondary.coded_audio + secondary.coded_audio_size);
    }
    EXPECT_TRUE(got == mp2) << got.size() << " bytes against " << mp2.size();
    mpegDecCloseSecondary(&secondary);
    mpegDecCloseMPEG(&primary);
}

// A seek decodes from two frames early with a fresh decoder: exact from the stream's
// first frames, later a sample may be 1 off (the decoder's rounding carried since the start).
int worst_difference(const std::vector<int16_t>& got, const int16_t* ref)
{
    // The subtraction is done in int, so even 32767 against -32768 gives 65535 without overflow.
    // The reference must hold at least as many values as got; an empty got gives 0.
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    return worst;
}

// First steps through the whole stream to record each coded frame and its samples, then uses those
// frames as the reference for seeks. The stepping part must therefore come first and reach the
// end.
TEST(SecondaryReader, RawAudioStepsAndSeeksDecodeWhatTheyCopy)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const auto ref = vmtest::decodeAudio(v.path);
    ASSERT_TRUE(ref.has_value());
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0);
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0);
    // Counted per channel, whereas the buffers hold interleaved values. With 1152 samples in
    // stereo, pcm has 2304 entries and frame k starts at entry k * 2304 of the reference.
    const int spf = secondary.frame_samples;
    const int ch = secondary.stereo ? 2 : 1;
    ASSERT_GT(spf, 0);
    // Stepping with decoding: the samples equal ffmpeg's decode, frame after frame.
    secondary.decode_audio_on_seek = 1;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int16_t> pcm(size_t(spf * ch));
    std::vector<int16_t> got;
    while (mpegDecGetNextSample(&secondary, pcm.data(), spf) == spf) {
        frames.emplace_back(secondary.coded_audio, secondary.coded_audio + secondary.coded_audio_size);
        got.insert(got.end(), pcm.begin(), pcm.end());
    }
    // More than eight frames guarantees that frames 3 and 5 used below exist and that the last one
    // lies well past the start.
    ASSERT_GT(frames.size(), 8u);
    // ffmpeg may deliver more samples than were collected here, but not fewer, or the comparison
    // would run off the end of the reference.
    ASSERT_LE(got.size(), ref->size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref->begin()));
    // Seeks to a frame's first sample hand out that frame and its samples, decoded as
    // from the start; the frame after follows.
    for (const size_t k : {size_t(5), size_t(0), frames.size() - 1, size_t(1)}) {
        // For k = 5 and 1152 samples per frame this is sample 5760; in a stereo reference its
        // values start at index 11520, hence the factor ch further down.
        const uint32_t sample = uint32_t(k) * uint32_t(spf);
        ASSERT_EQ(mpegDecSeekSample(&secondary, pcm.data(), sample, spf), spf) << k;
        ASSERT_EQ(size_t(secondary.coded_audio_size), frames[k].size()) << k;
        EXPECT_EQ(std::memcmp(secondary.coded_audio, frames[k].data(), frames[k].size()), 0) << k;
        EXPECT_EQ(std::memcmp(secondary.coded_audio + secondary.coded_audio_size, kMarker, 4), 0);
        // Frames 0 to 2 must match exactly, because the two-frame run-up reaches back to the start
        // of the stream. From frame 3 on, a difference of 1 is allowed.
        EXPECT_LE(worst_difference(pcm, ref->data() + ptrdiff_t(sample) * ch), k <= 2 ? 0 : 1) << k;
        // After the last frame there is nothing to read on to, so this check is left out there.
        if (k + 1 < frames.size()) {
            ASSERT_EQ(mpegDecGetNextSample(&secondary, pcm.data(), spf), spf);
            EXPECT_LE(worst_difference(pcm, ref->data() + ptrdiff_t(sample + uint32_t(spf)) * ch), k <= 2 ? 0 : 1);
            EXPECT_EQ(size_t(secondary.coded_audio_size), frames[k + 1].size());
        }
    }
    // A sample inside a frame is refused; without decoding only the frame is copied.
    EXPECT_EQ(mpegDecSeekSample(&secondary, pcm.data(), uint32_t(3 * spf + 1), spf), -1);
    // The internal call with a 64-bit position must refuse the same sample as the public one. With
    // 1152 samples per frame it is 3457, one past the start of frame 3.
    EXPECT_EQ(mpegdec_raw_audio_seek(&secondary, pcm.data(), uint64_t(3 * spf + 1), spf), -1);
    secondary.decode_audio_on_seek = 0;
    // The result is 0 samples although the seek succeeds: the frame is in coded_audio but nothing
    // was decoded into pcm. A caller must not read this 0 as a failure, which is -1.
    ASSERT_EQ(mpegDecSeekSample(&secondary, pcm.data(), uint32_t(3 * spf), spf), 0);
    EXPECT_EQ(std::memcmp(secondary.coded_audio, frames[3].data(), frames[3].size()), 0);
    EXPECT_EQ(secondary.delivered_bytes, 0);
    mpegDecCloseSecondary(&secondary);
    mpegDecCloseMPEG(&primary);
}

// LPCM has no coded frames to respect, so reads of any length and seeks to any sample are expected
// to work, limited by the size of the raw buffer.
TEST(SecondaryReader, RawLpcmBytesAndTheBufferLimit)
{
    VM_REQUIRE_FFMPEG();
    const std::string path = vmtest::tempPath("lpcm.vob");
    // Makes one second of a 300 Hz tone, 48,000 stereo samples of 16 bits, in a program stream
    // without video. The positions read below stay under 31,001, well inside it.
    ASSERT_EQ(vmtest::run({"timeout",
                           "30",
                           "ffmpeg",
                           "-nostdin",
                           "-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=300:sample_rate=48000:duration=1",
                           "-ac",
                           "2",
                           "-c:a",
                           "pcm_dvd",
                           "-sample_fmt",
                           "s16",
                           "-f",
                           "vob",
                           path},
                          true)
                  .status,
              0);
    auto ref = vmtest::decodeAudio(path);
    ASSERT_TRUE(ref.has_value());
    mpegDecInfo primary, secondary;
    open_primary(primary, path, 4);
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(primary.audio_type, 4);
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0) << mpegDecGetLastErrString();
    // 128,001 stereo sample frames are 512,004 bytes: more than the raw buffer holds.
    std::vector<int16_t> out(2 * 128001);
    // The whole request is turned down, not shortened. The output buffer is still sized for it, so
    // the limit under test is the reader's and not this vector's.
    EXPECT_EQ(mpegdec_raw_pcm_samples(&secondary, out.data(), 128001), -1);
    secondary.decode_audio_on_seek = 1;
    // 1000 samples of two channels at two bytes each make the 4000 raw bytes expected next, and
    // 2000 values in out.
    ASSERT_EQ(mpegdec_raw_pcm_samples(&secondary, out.data(), 1000), 1000);
    ASSERT_EQ(secondary.coded_audio_size, 4000);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(out[size_t(i)], (*ref)[size_t(i)]) << i;
        // The raw bytes stand big-endian as in the stream.
        ASSERT_EQ(int16_t(secondary.coded_audio[2 * i] << 8 | secondary.coded_audio[2 * i + 1]), (*ref)[size_t(i)]);
    }
    // A seek to any sample, then the bytes that follow it.
    for (const uint32_t at : {30001u, 7u, 0u}) {
        ASSERT_EQ(mpegDecSeekSample(&secondary, out.data(), at, 500), 500) << at;
        // The second half goes to out + 1000 because 500 stereo samples fill 1000 values. The two
        // halves together must be one unbroken run, so the step has to continue exactly where the
        // seek stopped.
        ASSERT_EQ(mpegDecGetNextSample(&secondary, out.data() + 1000, 500), 500) << at;
        // The reference is interleaved, so sample 30001 begins at index 60002.
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(out[size_t(i)], (*ref)[size_t(2 * at) + size_t(i)]) << at << " " << i;
    }
    mpegDecCloseSecondary(&secondary);
    mpegDecCloseMPEG(&primary);
}

// The secondary shares the title set object with the primary, so the object has to survive
// whichever of the two closes first. Each round opens a fresh pair and swaps the order.
TEST(SecondaryReader, BothCloseOrdersOnATitleSet)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    dvdfix::IfoSpec s;
    s.cells = dvdfix::two_cells(v);
    // The size is given in DVD sectors of 2048 bytes; a file of 4,096,000 bytes counts as 2000.
    s.vob_sectors = uint32_t(v.bytes.size() / 2048);
    const std::string name = dvdfix::title_set("closeorder", s, "VTS_01_0.IFO", "VTS_01_%d.VOB", v.navs[2]);
    for (bool primary_first : {true, false}) {
        mpegDecInfo primary, secondary;
        open_primary(primary, name);
        ASSERT_EQ(mpegDecOpenMPEG(&primary), 0) << mpegDecGetLastErrString();
        std::memset(&secondary, 0, sizeof secondary);
        ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0) << mpegDecGetLastErrString();
        secondary.decode_on_seek = 1;
        // Compares the pointers themselves: the secondary refers to the same title set rather than
        // to one it loaded on its own.
        EXPECT_EQ(mpegdec::priv(&secondary)->title, mpegdec::priv(&primary)->title);
        ASSERT_EQ(mpegDecSeekFrame(&primary, 30), 0);
        // The expected picture is copied out now, since in the first round the primary and its
        // frame buffers are gone before the comparison.
        const std::vector<uint8_t> want = dvdfix::frame_i420(primary);
        if (primary_first) mpegDecCloseMPEG(&primary);
        // The shared title set outlives the primary.
        ASSERT_EQ(mpegDecSeekFrame(&secondary, 30), 0);
        EXPECT_TRUE(dvdfix::frame_i420(secondary) == want);
        ASSERT_TRUE(mpegdec::priv(&secondary)->title);
        // Looks up the start time of the second cell, which reads the shared title data again
        // after the primary may have closed. A result of 0 or more is a found entry.
        EXPECT_GE(
            mpegdec_find_vobu(&secondary, int64_t(mpegdec::priv(&secondary)->title->cells[1].start_time), nullptr), 0);
        mpegDecCloseSecondary(&secondary);
        // In the second round the primary goes last, after the secondary has given up its share of
        // the title set.
        if (!primary_first) mpegDecCloseMPEG(&primary);
    }
}

// Wrong arguments must come back as error 1, or do nothing in the case of close, without touching
// memory. Zeroed records stand for readers that were not opened.
TEST(SecondaryReader, NullAndClosedRecords)
{
    mpegDecInfo a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    EXPECT_EQ(mpegDecOpenSecondary(nullptr, &b), 1);
    EXPECT_EQ(mpegDecOpenSecondary(&a, nullptr), 1);
    EXPECT_EQ(mpegDecOpenSecondary(&a, &b), 1); // the primary is not open
    EXPECT_EQ(mpegDecGetNextCodedFrame(nullptr), 1);
    EXPECT_EQ(mpegDecOpenPrimary(nullptr, nullptr), 1);
    mpegDecCloseSecondary(nullptr);
    a.is_open = 1; // no private state: only the flag is cleared
    mpegDecCloseSecondary(&a);
    EXPECT_EQ(a.is_open, 0);
}

// Both are shared by the callbacks below and the tests, and nothing resets them automatically. A
// test has to clear the one it checks right before the call it watches.
int g_allocations = 0;
std::string g_messages;
// Counts and then hands on to the standard malloc, so the block can be released by the std::free
// that the lookup below gives out.
void* counting_malloc(size_t n)
{
    ++g_allocations;
    return std::malloc(n);
}
// Appends instead of replacing, so a second message shows up as extra text in an exact comparison.
// One message is cut at 511 characters by the buffer.
int keep_message(const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_messages += text;
    return 0;
}
// Lookup by name in the form the library expects of a get_rc function: an address for names it
// knows and null otherwise. The cast on std::free picks one function type before the conversion to
// a plain pointer.
void* resources(const char* name)
{
    if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(counting_malloc);
    if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(static_cast<void (*)(void*)>(std::free));
    if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(keep_message);
    return nullptr; // the other printers fall back to silent ones
}

// Covers three opens: a missing file whose error must reach the caller's printer, a good file
// whose memory must come from the caller's malloc, and an open without a lookup function.
TEST(PrimaryReader, TakesItsResourcesFromGetRc)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    mpegDecInfo info;
    std::memset(&info, 0, sizeof info);
    info.file_name = "/nonexistent/file.mpg";
    info.flags = 1;
    info.fast_index = 1;
    g_messages.clear();
    EXPECT_EQ(mpegDecOpenPrimary(resources, &info), 1);
    EXPECT_FALSE(g_messages.empty());
    // The lookup gave no warning printer, yet the field must be filled, so that library code can
    // call it without testing for null.
    EXPECT_NE(info.wrn_printf, nullptr);
    // Closing after a failed open must be allowed; the record is then zeroed and used again.
    mpegDecCloseMPEG(&info);
    std::memset(&info, 0, sizeof info);
    info.file_name = v.path.c_str();
    info.flags = 1;
    info.fast_index = 1;
    std::memcpy(&info.fourcc, "YV12", 4);
    g_allocations = 0;
    ASSERT_EQ(mpegDecOpenPrimary(resources, &info), 0) << g_messages;
    EXPECT_GT(g_allocations, 0); // the reader buffers come from the caller's allocator
    EXPECT_EQ(mpegDecSeekFrame(&info, 5), 0);
    mpegDecCloseMPEG(&info);
    // Without get_rc the library's own lookup is bound, whatever the record held.
    std::memset(&info, 0, sizeof info);
    info.file_name = v.path.c_str();
    info.flags = 1;
    info.fast_index = 1;
    // Left in the record on purpose: the null argument below must win over this older value.
    info.get_rc = resources;
    std::memcpy(&info.fourcc, "YV12", 4);
    ASSERT_EQ(mpegDecOpenPrimary(nullptr, &info), 0) << mpegDecGetLastErrString();
    ASSERT_NE(info.get_rc, nullptr);
    EXPECT_NE(info.get_rc, &resources);
    EXPECT_NE(info.get_rc("malloc"), nullptr);
    EXPECT_NE(info.get_rc("err_printf"), nullptr);
    EXPECT_EQ(mpegDecSeekFrame(&info, 5), 0);
    mpegDecCloseMPEG(&info);
}

// Copies a file under a new name; the copies are distinct files for the cache.
std::string copy_of(const std::string& from, const std::string& name)
{
    // Reads the whole source and writes it under the temporary path for this name, so tests can
    // change the copy's time and size without touching the shared fixture.
    const std::string to = vmtest::tempPath(name);
    const std::vector<uint8_t> d = vmtest::readFile(from);
    vmtest::writeFile(to, d.data(), d.size());
    return to;
}

// An entry is matched by the file's name, size and modification time and by the open's choices.
// Each step changes one of these, reopens, and reads the hit counter to see whether the cache
// answered.
TEST(OpenCache, HitsAndMisses)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    // Earlier tests in the same process may have filled slots; the slot numbers expected below
    // count from an empty cache.
    mpegdec::clear_open_cache();
    const std::string path = copy_of(v.path, "cached.vob");
    // The change runs after the defaults and before the open, so it takes part in the cache match.
    // A failed open is reported but the record is still returned, and close below must be called
    // on it to free it.
    auto open = [&](const std::string& name, auto change) {
        auto* info = new mpegDecInfo;
        open_primary(*info, name);
        change(*info);
        EXPECT_EQ(mpegDecOpenMPEG(info), 0) << name;
        return info;
    };
    auto none = [](mpegDecInfo&) {};
    auto close = [](mpegDecInfo* info) {
        mpegDecCloseMPEG(info);
        delete info;
    };
    mpegDecInfo* first = open(path, none);
    ASSERT_EQ(mpegDecSeekFrame(first, 20), 0);
    const std::vector<uint8_t> want = dvdfix::frame_i420(*first);
    const int frames = first->frame_count;
    close(first);
    // The entry is still there after the reader that made it was closed, in the first slot.
    EXPECT_EQ(mpegdec::cache_slot_of(path.c_str()), 0);
    int hits = mpegdec::cache_hits();
    // The same unchanged file is served from the cache and decodes the same.
    mpegDecInfo* again = open(path, none);
    EXPECT_EQ(mpegdec::cache_hits(), hits + 1);
    EXPECT_EQ(again->frame_count, frames);
    ASSERT_EQ(mpegDecSeekFrame(again, 20), 0);
    EXPECT_TRUE(dvdfix::frame_i420(*again) == want);
    close(again);
    // Another choice, a new modification time or another size miss it.
    hits = mpegdec::cache_hits();
    close(open(path, [](mpegDecInfo& i) { i.audio_choice = 2; }));
    EXPECT_EQ(mpegdec::cache_hits(), hits);
    // UTIME_OMIT leaves the access time alone and the second entry sets a fixed modification time.
    // The same array is used again after the append below.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    close(open(path, none));
    EXPECT_EQ(mpegdec::cache_hits(), hits);
    {
        // The leading :: is needed because the lambdas open and close hide the system calls of the
        // same names in this scope.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const char pad[2048] = {};
        ASSERT_EQ(::write(fd, pad, sizeof pad), ssize_t(sizeof pad));
        ::close(fd);
        // Appending changed the modification time as well. Setting it back leaves the size as the
        // one difference, so the miss that follows can come from nothing else.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0); // the same time as before
    }
    close(open(path, none));
    EXPECT_EQ(mpegdec::cache_hits(), hits);
    // Six more distinct files: the seventh store overwrites the oldest slot.
    mpegdec::clear_open_cache();
    std::vector<std::string> names;
    // Seven files go through six slots: copies 0 to 5 take slots 0 to 5 and copy 6 wraps round to
    // slot 0. So copy 0 is no longer found, while copy 1 stays in slot 1.
    for (int i = 0; i < 7; ++i) names.push_back(copy_of(v.path, "cache" + std::to_string(i) + ".vob"));
    for (const std::string& n : names) close(open(n, none));
    EXPECT_EQ(mpegdec::cache_slot_of(names[0].c_str()), -1);
    EXPECT_EQ(mpegdec::cache_slot_of(names[6].c_str()), 0);
    EXPECT_EQ(mpegdec::cache_slot_of(names[1].c_str()), 1);
    // A full-scan open is not cached.
    mpegdec::clear_open_cache();
    close(open(path, [](mpegDecInfo& i) { i.fast_index = 0; }));
    EXPECT_EQ(mpegdec::cache_slot_of(path.c_str()), -1);
}

// For a .vro recording the open writes an index file next to it, and a later open must reach the
// same frame count and still seek to the last frame.
TEST(OpenCache, RecorderFilesGetIndexFiles)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const std::string path = copy_of(v.path, "rec.vro");
    // Swaps the last four characters, so rec.vro becomes rec.vdx. A leftover file of that name is
    // removed next, or its presence would prove nothing about this open.
    const std::string vdx = path.substr(0, path.size() - 4) + ".vdx";
    ::unlink(vdx.c_str());
    mpegDecInfo info;
    open_primary(info, path, 1);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    const int frames = info.frame_count;
    mpegDecCloseMPEG(&info);
    ASSERT_EQ(access(vdx.c_str(), R_OK), 0) << "no video index written";
    // The next open takes the index file.
    open_primary(info, path, 1);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.frame_count, frames);
    ASSERT_EQ(mpegDecSeekFrame(&info, frames - 1), 0);
    mpegDecCloseMPEG(&info);
    // A name too long for an index name is opened without one, and nothing is written.
    std::string long_name = "/tmp/" + std::string(4100, 'x') + ".vro";
    open_primary(info, long_name, 1);
    EXPECT_EQ(mpegDecOpenMPEG(&info), 1);
    mpegDecCloseMPEG(&info);
}

// An instance remembers the last file it opened and can open it again without indexing it anew.
// The reuse counter tells the two ways apart, and the decoded frame shows that both lead to the
// same state.
TEST(OpenCache, ReopeningAnInstancesLastFile)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const std::string path = copy_of(v.path, "reopen.vob");
    const std::string other = copy_of(dvdfix::vob_long_gop().path, "reopen-other.vob");
    mpegDecInfo* info = mpegDecNew(nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    info->flags = 1 | 4;
    std::memcpy(&info->fourcc, "I420", 4);
    // Nothing opened yet: no name to reopen.
    EXPECT_EQ(mpegDecOpen(info, nullptr), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "No input file specified");
    ASSERT_EQ(mpegDecOpen(info, path.c_str()), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(mpegDecSeekFrame(info, 33), 0);
    const std::vector<uint8_t> want = dvdfix::frame_i420(*info);
    const int frames = info->frame_count;
    // Each row: the name given, whether the last open is reused, the file that is open after.
    struct Row {
        const char* name;
        bool reused;
        const std::string* open;
    };
    // The rows depend on one another: each starts with the file the row before it left open, so
    // they cannot be reordered without changing the expected reuse.
    const Row rows[] = {
        {path.c_str(), true, &path},    // a second open of an open instance resets and reopens
        {nullptr, true, &path},         // a null name reopens the last one
        {other.c_str(), false, &other}, // another file opens in full
        {nullptr, true, &other},        // and becomes the last one
        {path.c_str(), false, &path},   // the first file again: only the last one is kept
    };
    for (const Row& row : rows) {
        const int reuses = mpegdec::reuse_hits();
        // A null name cannot be streamed into a message as a C string, so a readable text takes
        // its place.
        const std::string given = row.name ? row.name : "(null)";
        ASSERT_EQ(mpegDecOpen(info, row.name), 0) << given << ": " << mpegDecGetLastErrString();
        EXPECT_EQ(info->is_open, 1) << given;
        EXPECT_EQ(mpegdec::reuse_hits(), reuses + (row.reused ? 1 : 0)) << given;
        EXPECT_STREQ(info->file_name, row.open->c_str()) << given;
        if (row.open == &path) {
            EXPECT_EQ(info->frame_count, frames) << given;
            ASSERT_EQ(mpegDecSeekFrame(info, 33), 0) << given;
            EXPECT_TRUE(dvdfix::frame_i420(*info) == want) << given;
            // The temporary vector lives until the end of the statement, long enough for the call.
            // It has 2304 entries for 1152 samples in two channels.
            EXPECT_GT(mpegDecGetNextSample(info, std::vector<int16_t>(2304).data(), 1152), 0) << given;
        } else {
            EXPECT_EQ(info->frame_count, dvdfix::vob_long_gop().frames) << given;
            EXPECT_EQ(mpegDecSeekFrame(info, 10), 0) << given;
        }
    }
    mpegDecClose(info);
    // A new modification time opens the file in full.
    struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    int reuses = mpegdec::reuse_hits();
    // The null name still finds the last file, the one from the final row, but its changed time
    // means the remembered state no longer fits and the counter stays put.
    ASSERT_EQ(mpegDecOpen(info, nullptr), 0);
    EXPECT_EQ(mpegdec::reuse_hits(), reuses);
    // A failed open forgets the name: nothing is left to reopen.
    EXPECT_EQ(mpegDecOpen(info, "/nonexistent/file.mpg"), 1);
    EXPECT_EQ(info->is_open, 0);
    EXPECT_EQ(mpegDecOpen(info, nullptr), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "No input file specified");
    mpegDecFree(info);
}

#ifdef NOVIDEO_TWMPGDEC
// A reopen whose video decoder cannot be made goes on with the audio alone.
TEST(OpenCache, ReopenWithoutAVideoDecoderKeepsTheAudio)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    const std::string path = copy_of(v.path, "reopen-novideo.vob");
    mpegDecInfo* info = mpegDecNew(nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    info->flags = 1 | 4;
    std::memcpy(&info->fourcc, "I420", 4);
    ASSERT_EQ(mpegDecOpen(info, path.c_str()), 0) << mpegDecGetLastErrString();
    std::vector<int16_t> want(2 * 4608), got(2 * 4608);
    // Samples taken while the usual library is in use serve as the reference for the same seek
    // after the switch.
    ASSERT_EQ(mpegDecSeekSample(info, want.data(), 4000, 4608), 4608);
    const int reuses = mpegdec::reuse_hits();
    mpegdec_set_decoder_library(NOVIDEO_TWMPGDEC);
    const int rc = mpegDecOpen(info, nullptr);
    // The usual library is put back before the result is asserted, because a failed ASSERT leaves
    // the test at once and would let later tests run without video.
    mpegdec_set_decoder_library(nullptr);
    ASSERT_EQ(rc, 0) << mpegDecGetLastErrString();
    EXPECT_EQ(mpegdec::reuse_hits(), reuses + 1);
    EXPECT_EQ(info->video_present, 0);
    EXPECT_EQ(info->audio_present, 1);
    ASSERT_EQ(mpegDecSeekSample(info, got.data(), 4000, 4608), 4608);
    EXPECT_TRUE(got == want);
    // The next reopen has its video again.
    ASSERT_EQ(mpegDecOpen(info, nullptr), 0);
    EXPECT_EQ(mpegdec::reuse_hits(), reuses + 2);
    EXPECT_EQ(info->video_present, 1);
    EXPECT_EQ(mpegDecSeekFrame(info, 12), 0);
    mpegDecFree(info);
}
#endif

// A primary opened the fast way has no complete frame index. Opening a secondary on it must build
// what the secondary needs in the secondary, leaving the primary's record and private state alone.
TEST(SecondaryReader, LeavesAFastOpenedPrimaryAsItIs)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    primary.fast_index = 1;
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0) << mpegDecGetLastErrString();
    mpegdec::Private* p = mpegdec::priv(&primary);
    ASSERT_TRUE(p->fast_opened);
    mpegDecInfo before;
    // Copied and compared as raw bytes, so padding takes part too; memcpy carries it over, which
    // plain assignment need not do.
    std::memcpy(&before, &primary, sizeof before);
    // These containers live in the private state behind a pointer, where the byte comparison of
    // the record cannot see them grow, so their sizes are noted separately.
    const size_t entries = p->frames.size(), order = p->display_to_coded.size();
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(std::memcmp(&before, &primary, sizeof before), 0) << "the primary's record changed";
    EXPECT_TRUE(p->fast_opened);
    EXPECT_EQ(p->frames.size(), entries);
    EXPECT_EQ(p->display_to_coded.size(), order);
    // The secondary counted its own frames: ffmpeg's count, each coded picture handed out.
    EXPECT_EQ(secondary.frame_count, v.frames);
    int pictures = 0;
    while (mpegDecGetNextCodedFrame(&secondary) == 0) ++pictures;
    EXPECT_EQ(pictures, v.frames);
    mpegDecCloseSecondary(&secondary);
    // The primary still seeks by its times.
    EXPECT_EQ(mpegDecSeekFrame(&primary, 20), 0);
    EXPECT_TRUE(p->fast_opened);
    mpegDecCloseMPEG(&primary);
}

// Makes the allocations in the secondary's open fail one at a time, picked by their error text,
// and checks that the message is right, the half-built reader is taken down and the primary still
// works.
TEST(SecondaryReader, EachAllocationFailureTellsItsOwnText)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob();
    ASSERT_FALSE(v.path.empty());
    mpegDecInfo primary, secondary;
    open_primary(primary, v.path);
    // Set after open_primary, whose initialisation comes first, and before the open. The zeroed
    // secondary has no printer of its own, yet its messages arrive here, so it takes this one
    // over.
    primary.err_printf = keep_message;
    ASSERT_EQ(mpegDecOpenMPEG(&primary), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(primary.audio_present, 1);
    // The last text in the list concerns the audio frame buffer, so the stream must be of a type
    // that needs one.
    ASSERT_TRUE(primary.audio_type >= 1 && primary.audio_type <= 3) << "MPEG audio, with a frame buffer";
    for (const char* text : {"Unable to allocate memory for decoders", "Unable to allocate memory for video index data",
                             "raw_buffer[0] malloc failed", "raw_buffer[1] malloc failed",
                             "Unable to allocate memory for audio index data", "raw_aud_buffer malloc failed",
                             "Unable to allocate memory for audio frame buffer"}) {
        std::memset(&secondary, 0, sizeof secondary);
        g_messages.clear();
        mpegdec::fail_secondary_allocation(text);
        const int rc = mpegDecOpenSecondary(&secondary, &primary);
        // Switched off directly after the open, so that a failing check cannot leave the forced
        // failure in place for later opens.
        mpegdec::fail_secondary_allocation(nullptr);
        EXPECT_EQ(rc, 1) << text;
        EXPECT_STREQ(mpegDecGetLastErrString(), text);
        EXPECT_EQ(secondary.is_open, 0) << text << ": the failed open closed the secondary";
        EXPECT_EQ(secondary.priv, nullptr) << text;
        // Failures after the state is made go to the printer too; that one only to the fallback.
        if (std::strcmp(text, "Unable to allocate memory for decoders") != 0) {
            // An exact match rather than a search: the text collects, so a failure reported twice
            // on its way out would not pass.
            EXPECT_EQ(g_messages, text) << "one message";
        }
        mpegDecCloseSecondary(&secondary); // the caller's close finds nothing left
    }
    // After all the failed rounds an ordinary open on the same primary must work, which shows that
    // the failures left nothing behind in it.
    std::memset(&secondary, 0, sizeof secondary);
    ASSERT_EQ(mpegDecOpenSecondary(&secondary, &primary), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(mpegDecGetNextCodedFrame(&secondary), 0);
    mpegDecCloseSecondary(&secondary);
    EXPECT_EQ(mpegDecSeekFrame(&primary, 9), 0);
    mpegDecCloseMPEG(&primary);
}

} // namespace
