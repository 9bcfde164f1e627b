// Files still being written: a transport stream multiplexed in steps while the
// reader follows it through its index files or the index byte streams; the frames
// and samples it delivers equal those of the finished file.
#include "growing_fixture.h"
#include "mpegdec.h"
#include "packwalk.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace growtest;

namespace {

// Follows a growing stream: every frame and sample that is indexed gets read.
struct Follower {
    // The index positions and the counts the reader knows so far live in this record, so it stays
    // the same from the open to the close.
    mpegDecInfo info{};
    // Anything but 0 means set-up has not succeeded yet, so step() tries it again.
    int init = -1;
    // Every result of mpegDecInitTS in order. No further call is made after a 0, so the entry
    // before the last shows what the reader was still waiting for.
    std::vector<int> initResults;
    // One checksum per frame. The length doubles as the number of the next frame to read, so
    // nothing may be added here except in frame order.
    std::vector<uint64_t> frames;
    std::vector<int16_t> samples;
    bool failed = false;

    // One round of following: finish the set-up if needed, take in new index records, read the
    // frames not read yet, then drain the audio. A round with nothing new adds nothing, so it may
    // run at any time. The tests call it from the writer's hook and once more after the writer is
    // gone.
    void step()
    {
        if (init != 0) {
            init = mpegDecInitTS(&info);
            initResults.push_back(init);
            if (init != 0) return;
        }
        // Frame -1 takes in new index records without fetching a picture. This brings frame_count
        // up to date before the loop compares against it.
        if (mpegDecSeekFrameTS(&info, -1) != 0) failed = true;
        // frame_count is read afresh on each pass because a seek close to the end of the known
        // frames can raise it. With 26 known, for instance, the seek to frame 20 may make it 40,
        // and the loop then goes on to frame 39.
        while (!failed && int(frames.size()) < info.frame_count) {
            if (mpegDecSeekFrameTS(&info, int(frames.size())) != 0) {
                failed = true;
                break;
            }
            frames.push_back(frameSum(info));
        }
        if (!info.audio_present) return;
        // Room for 1152 samples of two 16-bit values. The counts passed to and returned by the
        // reader are samples per channel, hence the factor of 2 here and in the insert below.
        std::vector<int16_t> block(1152 * 2);
        int32_t got = 0;
        int rc;
        // Reading continues from where the previous round stopped. The loop ends on any non-zero
        // result, and also on a success that delivers nothing, which would otherwise repeat for
        // ever.
        while ((rc = mpegDecGetNextSampleTS(&info, block.data(), 1152, &got)) == 0 && got > 0)
            samples.insert(samples.end(), block.begin(), block.begin() + got * 2);
        // A result of 2 only says that the indexed samples are used up, which is how a round
        // normally ends while the writer is at work. Only 1 is a failure.
        if (rc == 1) failed = true;
    }
};

TEST(MpegDecGrowing, ByteStreamFormFollowsTheWriter)
{
    VM_REQUIRE_FFMPEG();
    const Finished& done = finished();
    ASSERT_FALSE(done.frames.empty());
    const std::string ts = vmtest::tempPath("grow_stream.ts");
    Follower f;
    initRecord(f.info, ts);
    IndexPipe vpipe, apipe;
    // The audio index stream comes before the video one, here and in multiplex(). Opening works
    // while both are still empty, since the headers are looked at in mpegDecInitTS.
    ASSERT_EQ(mpegDecOpenTSStream(&f.info, &apipe.bs, &vpipe.bs), 0);
    EXPECT_EQ(mpegDecInitTS(&f.info), 12) << "no audio header yet";
    {
        // The writer lives only in this block, so it has been destroyed before the last step()
        // reads the rest.
        DirectWriter main(ts);
        int64_t last = 0;
        main.hook = [&](int64_t written) {
            // Steps are at least 100000 written bytes apart. With calls at 60000, 130000 and
            // 200000, the first returns, the second steps and sets last to 130000, and the third
            // returns again because only 70000 have been added.
            if (written - last < 100000) return;
            last = written;
            f.step();
        };
        ASSERT_TRUE(multiplex(&main.bs, &apipe.bs, &vpipe.bs));
    }
    // Picks up whatever was indexed after the last hook call that stepped. Without it the end of
    // the stream would be missing from both comparisons.
    f.step();
    EXPECT_FALSE(f.failed) << mpegDecGetLastErrString();
    // Ready only with more than a second of pictures, while the writer still wrote.
    ASSERT_GT(f.initResults.size(), 2u);
    // 11 means the video index holds too few pictures to start. Finding it directly before the
    // final result shows that set-up had to wait for pictures after the audio header had arrived.
    EXPECT_EQ(f.initResults[f.initResults.size() - 2], 11);
    EXPECT_EQ(f.frames, done.frames);
    EXPECT_EQ(f.samples, done.samples);
    // A count taken by ffprobe, independent of the reader that produced the reference checksums.
    EXPECT_EQ(int(f.frames.size()), vmtest::probe(ts, true).streams[0].getInt("nb_read_frames"));
    mpegDecCloseMPEG(&f.info);
    // The streams have their own handlers back after the close.
    EXPECT_NE(vpipe.bs.notice, mpegdec_video_index_notice);
    // Together with the handler check, this shows that the caller's stream no longer points at the
    // reader once it is closed.
    EXPECT_EQ(vpipe.bs.noticeOwner, nullptr);
}

TEST(MpegDecGrowing, FileFormFollowsTheWriter)
{
    VM_REQUIRE_FFMPEG();
    const Finished& done = finished();
    ASSERT_FALSE(done.frames.empty());
    const std::string ts = vmtest::tempPath("grow_file.ts");
    const std::string vdx = vmtest::tempPath("grow_file.vdx"), adx = vmtest::tempPath("grow_file.adx");
    // Index files left by an earlier run would be found by the first mpegDecInitTS, which would
    // then not return 12.
    std::remove(vdx.c_str());
    std::remove(adx.c_str());
    Follower f;
    initRecord(f.info, ts);
    // Neither index file exists at this point. The open succeeds all the same, and their absence
    // shows up only in mpegDecInitTS.
    ASSERT_EQ(mpegDecOpenTSFile(&f.info, adx.c_str(), vdx.c_str(), 1), 0);
    EXPECT_EQ(mpegDecInitTS(&f.info), 12) << "no audio index file yet";
    {
        // Only the writer of the main stream gets a hook. The reader therefore runs in step with
        // the stream's bytes, whatever the index files have received by then.
        DirectWriter main(ts), v(vdx), a(adx);
        int64_t last = 0;
        main.hook = [&](int64_t written) {
            if (written - last < 100000) return;
            last = written;
            f.step();
        };
        ASSERT_TRUE(multiplex(&main.bs, &a.bs, &v.bs));
    }
    f.step();
    EXPECT_FALSE(f.failed) << mpegDecGetLastErrString();
    EXPECT_EQ(f.frames, done.frames);
    EXPECT_EQ(f.samples, done.samples);
    // Every set-up pass keeps a list of exactly one input file.
    EXPECT_EQ(mpegdec::priv(&f.info)->inputs.size(), 1u);
    mpegDecCloseMPEG(&f.info);
}

// Private-stream audio of a DVD stream while it is written: LPCM delivered as ffmpeg
// decodes the finished file (and, opened finished without a scan, sought by time to the
// same samples); AC3, which has no decoder, dropped while the video is followed.
TEST(MpegDecGrowing, PrivateStreamAudioFollowsTheWriter)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* tag;
        std::string audio;
        // Chooses what is expected: delivered samples that match ffmpeg, or a stream followed for
        // its pictures alone.
        bool lpcm;
    } cases[] = {{"lpcm", lpcmSource(), true}, {"ac3", ac3Source(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_FALSE(c.audio.empty());
        // The tag gives each case its own file, so the second case does not read the first one's
        // stream.
        const std::string vob = vmtest::tempPath(std::string("grow_") + c.tag + ".vob");
        Follower f;
        initRecord(f.info, vob);
        IndexPipe vpipe, apipe;
        ASSERT_EQ(mpegDecOpenTSStream(&f.info, &apipe.bs, &vpipe.bs), 0);
        {
            DirectWriter main(vob);
            int64_t last = 0;
            main.hook = [&](int64_t written) {
                if (written - last < 100000) return;
                last = written;
                f.step();
            };
            ASSERT_TRUE(multiplex(&main.bs, &apipe.bs, &vpipe.bs, true, 4, c.audio));
        }
        f.step();
        EXPECT_FALSE(f.failed) << mpegDecGetLastErrString();
        // Must hold for AC3 too: audio that cannot be decoded may not keep the set-up from
        // completing.
        ASSERT_EQ(f.init, 0) << mpegDecGetLastErrString();
        // Stays -1 if ffprobe lists no video stream, so that an empty follower cannot pass by
        // matching a count of zero.
        long long frames = -1;
        for (const auto& st : vmtest::probe(vob, true).streams)
            if (st.codecType() == "video") frames = st.getInt("nb_read_frames");
        EXPECT_EQ(int(f.frames.size()), frames);
        // The AC3 case ends here. The record has to be closed on this path as well, before the
        // next case starts.
        if (!c.lpcm) {
            EXPECT_EQ(f.info.audio_present, 0);
            EXPECT_TRUE(f.samples.empty());
            mpegDecCloseMPEG(&f.info);
            continue;
        }
        ASSERT_EQ(f.info.audio_type, 4);
        // The samples were copied into the follower, so they outlast the close and can be compared
        // afterwards.
        mpegDecCloseMPEG(&f.info);
        auto ref = vmtest::decodeAudio(vob, {}, {"-vn"});
        ASSERT_TRUE(ref.has_value());
        // More than 48000 samples of two channels have to arrive, so that an almost empty result
        // does not pass the comparison below.
        ASSERT_GT(f.samples.size(), 48000u * 2);
        // std::equal with three iterators reads as many values from the reference as the follower
        // holds, so the reference must not be the shorter one.
        ASSERT_LE(f.samples.size(), ref->size());
        EXPECT_TRUE(std::equal(f.samples.begin(), f.samples.end(), ref->begin()))
            << std::mismatch(f.samples.begin(), f.samples.end(), ref->begin()).first - f.samples.begin() << " of "
            << f.samples.size();

        // The finished file without a scan: the count from the timestamps, seeks by time.
        mpegDecInfo info;
        initRecord(info, vob);
        info.flags = 4;
        ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(info.audio_type, 4);
        EXPECT_FALSE(mpegdec::audio_indexed(&info));
        // Both numbers are samples per channel: ref holds interleaved values for two channels and
        // is halved.
        const auto total = static_cast<int64_t>(info.sample_count), have = static_cast<int64_t>(ref->size() / 2);
        // A count worked out from timestamps is not exact. It may fall short by two audio frames
        // or exceed the decoded length by one.
        EXPECT_GE(total, have - 2 * info.frame_samples);
        EXPECT_LE(total, have + info.frame_samples);
        double first = -1;
        for (const auto& st : vmtest::probe(vob).streams)
            if (st.codecType() == "audio") first = std::stod(st.get("start_time"));
        // How many samples the reader's sample 0 lies behind ffmpeg's first one. The reader's
        // start time is in units of 27 MHz and ffprobe's in seconds: 14850000 / 27e6 is 0.55 s,
        // and with a start_time of 0.54 s at 48000 Hz the lead is 480 samples.
        const auto lead = static_cast<int64_t>(
            std::llround((static_cast<double>(mpegdec::audio_start_time(&info)) / 27e6 - first) * info.sample_rate));
        // A negative lead would place sample 0 before the beginning of the reference.
        ASSERT_GE(lead, 0);
        std::vector<int16_t> buf(1000 * 2);
        // The positions jump forwards and backwards, so that no read can simply continue the one
        // before. have - lead - 1000 is the last position at which the reference still has 1000
        // samples, because adding lead and 1000 gives exactly have.
        for (int64_t s : {int64_t{0}, have / 2 + 3, int64_t{81}, have - lead - 1000, int64_t{12345}, int64_t{1}}) {
            SCOPED_TRACE(s);
            ASSERT_EQ(mpegDecSeekSample64(&info, buf.data(), static_cast<uint64_t>(s), 1000), 1000);
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), ref->begin() + (s + lead) * 2));
        }
        mpegDecCloseMPEG(&info);
    }
}

// LPCM of the multiplexer: the growing form takes the format and the packet header
// from the multiplexer's audio index header; the reader's own audio index file holds
// the 20-byte PCM format description and the first packet's header (not that of the
// packet the reader stands in when it saves), and reads back the same.
TEST(MpegDecGrowing, LpcmIndexHeadersKeepTheFormatAndFirstPacketHeader)
{
    VM_REQUIRE_FFMPEG();
    const std::string wav = lpcmSource();
    ASSERT_FALSE(wav.empty());
    const std::string vob = vmtest::tempPath("grow_lpcm_hdr.vob");
    IndexPipe vpipe, apipe;
    {
        DirectWriter main(vob);
        ASSERT_TRUE(multiplex(&main.bs, &apipe.bs, &vpipe.bs, true, 4, wav));
    }
    int channels = 0, rate = 0;
    for (const auto& st : vmtest::probe(vob).streams)
        if (st.codecType() == "audio") {
            channels = static_cast<int>(st.getInt("channels"));
            rate = static_cast<int>(st.getInt("sample_rate"));
        }
    ASSERT_GT(channels, 0);
    // The first entry is the six-byte header of the stream's first LPCM packet, substream id
    // first. It is what the reader's own index has to hold further down.
    const auto packets = rdtest::substreamPackets(vmtest::readFile(vob), 0xF8, 0xA0, 6);
    ASSERT_GT(packets.size(), 2u);
    // If the first and last headers were equal, a save that wrongly took the current packet's
    // header would go unnoticed.
    ASSERT_NE(packets.back(), packets.front()); // frame numbers and pointers differ
    // The audio index header is 208 bytes long, and the frame records follow it.
    ASSERT_GE(apipe.data.size(), 208u);
    const std::vector<uint8_t> muxed(apipe.data.begin(), apipe.data.begin() + 208);
    // The multiplexer's private header: the substream id and the stream's format bytes.
    ASSERT_EQ(muxed[196], 7);
    // The kept packet header starts at offset 200, so offset 200 + n stands for byte n of the
    // packet's header. Its length is the number at offset 196.
    EXPECT_EQ(muxed[200], packets.front()[0]);
    EXPECT_EQ(muxed[205], packets.front()[5]);
    auto u16 = [](const uint8_t* b) { return b[0] | (b[1] << 8); };
    // The top byte is made unsigned before it is shifted, because a byte of 0x80 or more shifted
    // by 24 does not fit a signed int.
    auto u32 = [](const uint8_t* b) { return uint32_t(b[0] | (b[1] << 8) | (b[2] << 16)) | uint32_t(b[3]) << 24; };
    // Checks a record against the probed format and one packet header. The 20 bytes follow the
    // little-endian layout of WAVEFORMATEX: tag 1 for PCM, channels, rate, bytes per second, bytes
    // per sample frame, bits, then zeros. For 48000 Hz stereo that gives 192000 bytes per second
    // and 4 per frame. A failing ASSERT leaves only this lambda, so the caller still closes its
    // record.
    auto expectKept = [&](const mpegDecInfo& info, const uint8_t* packet) {
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.sample_rate, rate);
        ASSERT_EQ(info.audio_header_len, 20);
        const uint8_t* h = info.audio_header;
        EXPECT_EQ(u16(h), 1);
        EXPECT_EQ(u16(h + 2), channels);
        EXPECT_EQ(u32(h + 4), uint32_t(rate));
        EXPECT_EQ(u32(h + 8), uint32_t(rate * channels * 2));
        EXPECT_EQ(u16(h + 12), channels * 2);
        EXPECT_EQ(u16(h + 14), 16);
        EXPECT_EQ(u32(h + 16), 0u);
        // The six header bytes are kept in two fields, the first four in audio_extra and the
        // remaining two in audio_extra2.
        ASSERT_EQ(info.audio_extra_len, 6);
        EXPECT_EQ(std::memcmp(info.audio_extra, packet, 4), 0);
        EXPECT_EQ(std::memcmp(info.audio_extra2, packet + 4, 2), 0);
    };

    // The growing form over the multiplexer's index bytes.
    const std::string adx = vmtest::tempPath("grow_lpcm_hdr.adx"), vdx = vmtest::tempPath("grow_lpcm_hdr.vdx");
    // The bytes caught in the pipes become files unchanged, so the file form reads exactly what
    // the multiplexer put out.
    ASSERT_TRUE(vmtest::writeFile(adx, apipe.data.data(), apipe.data.size()));
    ASSERT_TRUE(vmtest::writeFile(vdx, vpipe.data.data(), vpipe.data.size()));
    {
        SCOPED_TRACE("growing form");
        mpegDecInfo info;
        initRecord(info, vob);
        ASSERT_EQ(mpegDecOpenTSFile(&info, adx.c_str(), vdx.c_str(), 1), 0);
        ASSERT_EQ(mpegDecInitTS(&info), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(info.audio_type, 4);
        // Compared with the multiplexer's own bytes, since only bytes 0 and 5 of them were matched
        // against the stream above.
        expectKept(info, &muxed[200]);
        mpegDecCloseMPEG(&info);
    }

    // The reader's own index file, saved after reading on to the stream's last packets.
    const std::string own = vmtest::tempPath("grow_lpcm_own.adx");
    std::vector<uint8_t> saved;
    {
        mpegDecInfo info;
        initRecord(info, vob);
        info.flags = 4;
        info.fast_index = 0;
        ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(info.audio_type, 4);
        std::vector<int16_t> buf(4000 * 2);
        // Reading the last 4000 samples moves the reader away from the first packet. Saving
        // straight after the open could not show which packet's header ends up in the file.
        ASSERT_EQ(mpegDecSeekSample64(&info, buf.data(), info.sample_count - 4000, 4000), 4000);
        ASSERT_EQ(mpegDecSaveIdx(&info, own.c_str(), nullptr), 0) << mpegDecGetLastErrString();
        saved = vmtest::readFile(own);
        ASSERT_GE(saved.size(), 208u);
        // Fixed places in the header: the substream id at 16, the length of the format description
        // at 108 and its bytes at 112, the length of the packet header at 196 and its bytes at
        // 200.
        EXPECT_EQ(u32(&saved[16]), packets.front()[0]);
        EXPECT_EQ(u32(&saved[108]), 20u);
        EXPECT_EQ(std::memcmp(&saved[112], info.audio_header, 20), 0);
        EXPECT_EQ(u32(&saved[196]), 6u);
        EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 200, saved.begin() + 206), packets.front());
        // The reader keeps six bytes where the multiplexer counts seven, so the byte after them
        // stays zero.
        EXPECT_EQ(saved[206], 0);
        // The open record must name the first packet's header too, not just the file it saved.
        expectKept(info, packets.front().data());
        mpegDecCloseMPEG(&info);
    }
    {
        SCOPED_TRACE("index open");
        mpegDecInfo info;
        initRecord(info, vob);
        info.flags = 4;
        ASSERT_EQ(mpegDecOpenMPEGIdx(&info, own.c_str(), nullptr, 1), 0) << mpegDecGetLastErrString();
        expectKept(info, packets.front().data());
        mpegDecCloseMPEG(&info);
    }
}

// Index files cut by hand from a finished stream's: the stages of the set-up and
// when an access takes in new records.
TEST(MpegDecGrowing, StagesAndRefreshPoints)
{
    VM_REQUIRE_FFMPEG();
    const Finished& done = finished();
    ASSERT_FALSE(done.frames.empty());
    const std::vector<uint8_t> vd = vmtest::readFile(done.vdx), ad = vmtest::readFile(done.adx);
    // A video index is a 254-byte header followed by 32 bytes for each picture. The largest cut
    // below takes 50 records, which this leaves room for.
    ASSERT_GT(vd.size(), 254u + 60 * 32);
    const std::string vdx = vmtest::tempPath("grow_cut.vdx"), adx = vmtest::tempPath("grow_cut.adx");
    // Rewrites the file with the header and the first records of the finished index. As each cut
    // begins with the same bytes as the one before, the file looks to the reader as if it had
    // grown: 24 records make 1022 bytes, 26 make 1086.
    auto video = [&](size_t records) { vmtest::writeFile(vdx, vd.data(), 254 + records * 32); };
    vmtest::writeFile(vdx, vd.data(), 100);
    mpegDecInfo info;
    initRecord(info, done.ts);
    ASSERT_EQ(mpegDecOpenTSFile(&info, nullptr, vdx.c_str(), 1), 0);
    EXPECT_EQ(mpegDecInitTS(&info), 11) << "header incomplete";
    // An access before the set-up is done is an error with a message, not a request to wait.
    EXPECT_EQ(mpegDecSeekFrameTS(&info, 0), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Video index data not yet initialized");
    video(24);
    // 24 pictures last 0.96 s. The 26 written further down last 1.04 s and are enough.
    EXPECT_EQ(mpegDecInitTS(&info), 11) << "24 pictures at 25 Hz are not yet a second";
    // Asking again with nothing new gives the same answer, and the check of the inputs below shows
    // that repeated passes do not add the input file again.
    EXPECT_EQ(mpegDecInitTS(&info), 11);
    EXPECT_EQ(mpegdec::priv(&info)->inputs.size(), 1u);
    video(26);
    ASSERT_EQ(mpegDecInitTS(&info), 0);
    EXPECT_EQ(info.frame_count, 26);
    EXPECT_EQ(info.width, 352);
    video(40);
    // 26 known: up to frame 19 (three quarters) nothing is read again; frame 20 refreshes.
    ASSERT_EQ(mpegDecSeekFrameTS(&info, 19), 0);
    // The file already holds 40 records, so a count of 26 proves that this access did not look.
    // Three quarters of 26 is 19.5, which puts frame 19 below the limit and frame 20 above it.
    EXPECT_EQ(info.frame_count, 26);
    EXPECT_EQ(frameSum(info), done.frames[19]);
    ASSERT_EQ(mpegDecSeekFrameTS(&info, 20), 0);
    EXPECT_EQ(info.frame_count, 40);
    EXPECT_EQ(frameSum(info), done.frames[20]);
    video(50);
    EXPECT_EQ(mpegDecSeekFrameTS(&info, -1), 0) << "take in only";
    EXPECT_EQ(info.frame_count, 50);
    // The known frames are 0 to 49. Asking for the one after them gives 2, which tells a caller to
    // try later, as opposed to 1 for a failure.
    EXPECT_EQ(mpegDecSeekFrameTS(&info, 50), 2) << "not indexed yet";
    ASSERT_EQ(mpegDecSeekFrameTS(&info, 45), 0);
    EXPECT_EQ(frameSum(info), done.frames[45]);
    // Continues after the frame of the last successful seek, here from 45 to 46. The refused seek
    // to 50 leaves no trace.
    EXPECT_EQ(mpegDecGetNextFrameTS(&info), 0);
    EXPECT_EQ(frameSum(info), done.frames[46]);
    // Starts from a value other than zero, so that the zero expected below must have been written
    // by the failing call.
    int32_t out = 7;
    EXPECT_EQ(mpegDecGetNextSampleTS(&info, nullptr, 1, &out), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Audio index data not yet initialized");
    EXPECT_EQ(out, 0);
    mpegDecCloseMPEG(&info);

    // Audio alone: at the indexed total nothing is delivered until more is indexed.
    ASSERT_GT(ad.size(), 208u + 30 * 20);
    // Ten records of 20 bytes after the header, each standing for one audio frame of 1152 samples.
    vmtest::writeFile(adx, ad.data(), 208 + 10 * 20);
    initRecord(info, done.ts);
    ASSERT_EQ(mpegDecOpenTSFile(&info, adx.c_str(), nullptr, 1), 0);
    // Ten audio records are enough here. The wait for more than a second of pictures plays no part
    // when no video index was named.
    ASSERT_EQ(mpegDecInitTS(&info), 0);
    EXPECT_EQ(info.sample_count, 10u * 1152);
    std::vector<int16_t> buf(1152 * 2 * 10);
    // Reads everything indexed so far, which leaves the reader exactly at the total of 11520
    // samples.
    EXPECT_EQ(mpegDecSeekSample64TS(&info, buf.data(), 0, 10 * 1152, &out), 0);
    EXPECT_EQ(out, 10 * 1152);
    ASSERT_GE(done.samples.size(), buf.size());
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), done.samples.begin()));
    EXPECT_EQ(mpegDecGetNextSampleTS(&info, buf.data(), 1152, &out), 2);
    // In the 32-bit form this number must not turn into the -1 that the 64-bit form treats as
    // taking in only. It lies past the total and so gives 2.
    EXPECT_EQ(mpegDecSeekSampleTS(&info, buf.data(), 0xFFFFFFFFu, 1, &out), 2) << "an ordinary sample number";
    vmtest::writeFile(adx, ad.data(), 208 + 30 * 20);
    // The same call that returned 2 now delivers. It takes in the new records by itself and goes
    // on at sample 11520, which is value 10 * 2304 of the interleaved reference.
    ASSERT_EQ(mpegDecGetNextSampleTS(&info, buf.data(), 1152, &out), 0);
    EXPECT_EQ(out, 1152);
    EXPECT_EQ(info.sample_count, 30u * 1152);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2304, done.samples.begin() + 10 * 2304));
    // Sample -1 takes in new records only, as frame -1 does for pictures, so it needs no buffer.
    EXPECT_EQ(mpegDecSeekSample64TS(&info, nullptr, -1, 0, &out), 0);
    mpegDecCloseMPEG(&info);
}

TEST(MpegDecGrowing, RefusedOpens)
{
    mpegDecInfo info;
    const std::string name = "x.ts";
    initRecord(info, name);
    // At least one of the two index files has to be named; a null for just one of them is accepted
    // elsewhere in these tests.
    EXPECT_EQ(mpegDecOpenTSFile(&info, nullptr, nullptr, 1), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid parameters");
    EXPECT_EQ(mpegDecOpenTSStream(&info, nullptr, nullptr), 1);
    // A name of 4096 characters is refused by the open itself, with no attempt to find the file
    // later.
    const std::string longName(4096, 'a');
    EXPECT_EQ(mpegDecOpenTSFile(&info, nullptr, longName.c_str(), 1), 1);
    EXPECT_EQ(mpegDecOpenTSFile(nullptr, "a", "b", 1), 1);
    EXPECT_EQ(mpegDecInitTS(nullptr), 1);
    int32_t out;
    EXPECT_EQ(mpegDecSeekSample64TS(&info, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(mpegDecGetNextSampleTS(nullptr, nullptr, 0, &out), 1);
    // A video index whose header is not one.
    const std::string vdx = vmtest::tempPath("grow_bad.vdx");
    // Large enough for a whole header and two records, so it is the contents and not the length
    // that get it refused.
    std::vector<uint8_t> junk(254 + 64, 0x11);
    vmtest::writeFile(vdx, junk.data(), junk.size());
    ASSERT_EQ(mpegDecOpenTSFile(&info, nullptr, vdx.c_str(), 0), 0);
    // A complete header with wrong contents gives 1. A result of 11 would have the caller wait for
    // data that cannot mend it.
    EXPECT_EQ(mpegDecInitTS(&info), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid video index header information");
    mpegDecCloseMPEG(&info);
}

} // namespace
