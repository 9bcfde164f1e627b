/*
 * Supplies the muxer tests with input streams and with ways to examine what comes out. Inputs are
 * requested by name and built on first use, either by running ffmpeg on a synthetic source or by
 * feeding generated pictures and tones to the project's own encoders; the resulting path is then
 * remembered for later requests. Failure is reported by an empty path, so a test should check for
 * that before using it. Results are examined through ffprobe and ffmpeg, or by scanning a video
 * stream directly for its start codes.
 */
#include "mux_fixtures.h"

#include "audenc.h"
#include "common/mpeg_v_settings.h"
#include "ffjudge.h"
#include "pcmwrite.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace muxtest {

namespace {

bool ffmpeg(const std::vector<std::string>& args)
{
    // The -y option lets an existing file be overwritten; without it ffmpeg would ask or refuse.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vmtest::run(argv, true).status == 0;
}

std::vector<uint8_t> ownVideo(int type, int frames)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, 1);
    s.i_frame_distance = s.p_frame_distance = 1;
    // Some types may come without a picture size in their defaults; the plane sizes below need one
    // that is not zero.
    if (s.horizontal_size == 0 || s.vertical_size == 0) {
        s.horizontal_size = 352;
        s.vertical_size = 288;
    }
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, 0);
    if (!enc) return {};
    bufstream* out = bsMemStreamNew(65536);
    std::vector<uint8_t> result;
    if (videoIntraRunStart(enc, out) == 0) {
        const int w = s.horizontal_size, h = s.vertical_size;
        // Planes are 4:2:0, with chroma halved in both directions: 352x288 luma goes with 176x144
        // for each chroma plane.
        std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
        for (int f = 0; f < frames; ++f) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) y[size_t(r) * w + c] = uint8_t(16 + ((c + 3 * f) * 200 / w + r / 8) % 220);
            // The luma above is a ramp that moves three pixels per frame, and the modulo keeps it
            // between 16 and 235. Chroma changes as well, so successive pictures differ.
            std::memset(u.data(), 128 + f % 40, u.size());
            std::memset(v.data(), 100, v.size());
            const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
            const int pitches[3] = {w, w / 2, w / 2};
            if (videoIntraPutFrame(enc, planes, pitches) != 0) break;
        }
        // The run is ended before the bytes are copied, so that whatever the encoder writes at the
        // end is included, and the copy is made before the memory stream is released.
        videoIntraRunEnd(enc);
        result.assign(bsMemStreamData(out), bsMemStreamData(out) + bsMemStreamSize(out));
    }
    out->release(out);
    videoEncoderFree(enc);
    return result;
}

// Makes an interleaved 440 Hz sine. Dividing the index by the channel count gives all channels of
// one instant the same value; two seconds of stereo at 48000 Hz are 192000 values.
std::vector<int16_t> tone(int rate, int channels, double seconds)
{
    std::vector<int16_t> pcm(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i / size_t(channels)) / rate));
    return pcm;
}

std::vector<uint8_t> ownMp2(double seconds)
{
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 2);
    s.audio_layer = 2;
    s.audio_bitrate = 11; // 224 kbit/s
    s.audio_mode = 0;
    audenc_object* a = mpegOutAudioNew(nullptr, &s, 0, 0, 48000);
    if (!a) return {};
    bufstream* out = bsMemStreamNew(65536);
    std::vector<uint8_t> result;
    if (mpegOutAudioInit(a, out) == 0) {
        std::vector<int16_t> pcm = tone(48000, 2, seconds);
        // The length is in bytes, two per value, so two seconds of stereo are passed as 384000.
        mpegOutAudioPutBytes(a, pcm.data(), uint32_t(pcm.size() * 2));
        // Finishing comes before the copy, because the encoder may still hold audio that does not
        // fill a frame.
        mpegOutAudioDone(a, 0);
        result.assign(bsMemStreamData(out), bsMemStreamData(out) + bsMemStreamSize(out));
    }
    out->release(out);
    mpegOutAudioFree(a);
    return result;
}

std::vector<uint8_t> ownLpcm(double seconds)
{
    // Follows the same steps as the MP2 helper with the PCM writer: start, put all bytes, finish,
    // copy, then release. A failed start gives an empty vector, which the caller treats as
    // failure.
    pcm_a_settings s;
    pcmOutAudioDefaults(&s);
    s.channels = 1;
    pcm_writer* w = pcmOutAudioNew(nullptr, &s, 0, 0, 48000);
    if (!w) return {};
    bufstream* out = bsMemStreamNew(65536);
    std::vector<uint8_t> result;
    if (pcmOutAudioInit(w, out) == 0) {
        std::vector<int16_t> pcm = tone(48000, 2, seconds);
        pcmOutAudioPutBytes(w, pcm.data(), uint32_t(pcm.size() * 2));
        pcmOutAudioDone(w, 0);
        result.assign(bsMemStreamData(out), bsMemStreamData(out) + bsMemStreamSize(out));
    }
    out->release(out);
    pcmOutAudioFree(w);
    return result;
}

std::string make(const std::string& name)
{
    // The file name is derived from the stream name, so two names never share a file.
    const std::string path = vmtest::tempPath("es_" + name);
    // The codec arguments go after the input and before the path, since ffmpeg applies options to
    // the file that follows them. Every source built by these helpers lasts four seconds, a length
    // that tests count on.
    auto video = [&](const char* size, const char* rate, std::vector<std::string> codec) {
        std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=" + std::string(size) + ":rate=" + rate,
                                      "-t", "4"};
        a.insert(a.end(), codec.begin(), codec.end());
        a.push_back(path);
        return ffmpeg(a);
    };
    // The plain test picture compresses too well to fill a high bit rate; added noise that changes
    // with time keeps the encoder busy.
    auto noisy = [&](const char* size, std::vector<std::string> codec) {
        std::vector<std::string> a = {
            "-f", "lavfi", "-i", "testsrc=size=" + std::string(size) + ":rate=25,noise=alls=30:allf=t", "-t", "4"};
        a.insert(a.end(), codec.begin(), codec.end());
        a.push_back(path);
        return ffmpeg(a);
    };
    // The sine source has one channel, so two are requested explicitly for the output.
    auto audio = [&](const char* rate, std::vector<std::string> codec) {
        std::vector<std::string> a = {"-f", "lavfi", "-i",  std::string("sine=frequency=440:sample_rate=") + rate,
                                      "-t", "4",     "-ac", "2"};
        a.insert(a.end(), codec.begin(), codec.end());
        a.push_back(path);
        return ffmpeg(a);
    };
    bool ok = false;
    if (name == "m1v_sif")
        ok =
            video("352x288", "25", {"-c:v", "mpeg1video", "-b:v", "1500k", "-g", "12", "-bf", "2", "-f", "mpeg1video"});
    else if (name == "m1v_vcd")
        ok = video("352x288", "25",
                   {"-c:v", "mpeg1video", "-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize",
                    "327680", "-muxrate", "1411200", "-g", "15", "-bf", "2", "-f", "mpeg1video"});
    else if (name == "m2v_d1")
        ok = video("720x576", "25",
                   {"-c:v", "mpeg2video", "-b:v", "6000k", "-maxrate", "8000k", "-bufsize", "1835008", "-g", "12",
                    "-bf", "2", "-f", "mpeg2video"});
    else if (name == "m2v_cgop")
        ok = video("720x576", "25",
                   {"-c:v", "mpeg2video", "-b:v", "6000k", "-maxrate", "8000k", "-bufsize", "1835008", "-g", "12",
                    "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000", "-f", "mpeg2video"});
    else if (name == "m2v_svcd")
        ok = video("480x576", "25",
                   {"-c:v", "mpeg2video", "-b:v", "2000k", "-maxrate", "2200k", "-bufsize", "1835008", "-g", "12",
                    "-bf", "2", "-f", "mpeg2video"});
    // Noisy pictures, so that the streams keep near their rates.
    else if (name == "m2v_2m")
        ok = noisy("480x576", {"-c:v", "mpeg2video", "-b:v", "2000k", "-maxrate", "2400k", "-bufsize", "1835008", "-g",
                               "12", "-bf", "2", "-f", "mpeg2video"});
    else if (name == "m2v_9m8" || name == "m2v_9m8_cgop") {
        std::vector<std::string> c = {"-c:v",     "mpeg2video", "-b:v", "8000k", "-maxrate", "9800k",
                                      "-bufsize", "1835008",    "-g",   "12",    "-bf",      "2"};
        if (name == "m2v_9m8_cgop") c.insert(c.end(), {"-flags", "+cgop", "-sc_threshold", "1000000000"});
        c.insert(c.end(), {"-f", "mpeg2video"});
        ok = noisy("720x576", c);
    } else if (name == "m1v_2m")
        ok = noisy("352x288", {"-c:v", "mpeg1video", "-b:v", "2000k", "-maxrate", "2000k", "-bufsize", "327680", "-g",
                               "12", "-bf", "2", "-f", "mpeg1video"});
    else if (name == "h264_pal")
        ok = video("352x288", "25",
                   {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "1000k", "-maxrate", "1000k", "-bufsize", "1000k",
                    "-x264-params", "keyint=12:min-keyint=12:scenecut=0:bframes=2:threads=1", "-f", "h264"});
    else if (name == "h264_aud")
        ok = video("352x288", "25",
                   {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "1000k", "-maxrate", "1000k", "-bufsize", "1000k",
                    "-x264-params", "keyint=25:scenecut=0:bframes=3:aud=1:threads=1", "-f", "h264"});
    else if (name == "mp2_44k")
        ok = audio("44100", {"-c:a", "mp2", "-b:a", "224k", "-f", "mp2"});
    else if (name == "mp2_48k")
        ok = audio("48000", {"-c:a", "mp2", "-b:a", "224k", "-f", "mp2"});
    else if (name == "mp2_48k_384") // frames of 1152 bytes: most packets end inside one
        ok = audio("48000", {"-c:a", "mp2", "-b:a", "384k", "-f", "mp2"});
    else if (name == "ac3_48k")
        ok = audio("48000", {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"});
    else if (name == "wav_48k")
        ok = audio("48000", {"-c:a", "pcm_s16le", "-f", "wav"});
    else if (name == "own_m1v" || name == "own_m2v") {
        // Type 0 is used for MPEG-1 and 2 for MPEG-2. Fifty frames are asked for, and an encoder
        // that fails to start yields an empty vector and so no path.
        std::vector<uint8_t> v = ownVideo(name == "own_m1v" ? 0 : 2, 50);
        ok = !v.empty() && vmtest::writeFile(path, v.data(), v.size());
    } else if (name == "own_mp2") {
        std::vector<uint8_t> a = ownMp2(2.0);
        ok = !a.empty() && vmtest::writeFile(path, a.data(), a.size());
    } else if (name == "own_lpcm") {
        std::vector<uint8_t> a = ownLpcm(2.0);
        ok = !a.empty() && vmtest::writeFile(path, a.data(), a.size());
    }
    // A name that matches no branch leaves ok false and ends up like a failed encode: an empty
    // string.
    return ok ? path : std::string();
}

} // namespace

std::string elementary(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    // The lock is held while the stream is built, so a second thread asking for the same name
    // waits for the finished file instead of writing to it at the same time.
    std::lock_guard<std::mutex> g(lock);
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    // Failures are remembered too: an empty path stays empty for the rest of the process and the
    // encode is not tried again.
    return made[name] = make(name);
}

// Gives the counted frames of the first stream of the wanted type; later streams of that type are
// ignored. Without such a stream the result is -1, which cannot be mistaken for a count of zero.
long long frameCount(const std::string& path, const std::string& type, const std::vector<std::string>& pre)
{
    vmtest::Probe p = vmtest::probe(path, true, pre);
    for (const vmtest::ProbeStream& s : p.streams)
        if (s.codecType() == type) return s.getInt("nb_read_frames");
    return -1;
}

std::vector<PacketTimes> packetTimes(const std::string& path)
{
    // Each packet becomes a line such as 0,0.500000,0.460000: stream index, presentation time,
    // decoding time.
    vmtest::CommandResult r = vmtest::run(
        {"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,dts_time", "-of", "csv=p=0", path});
    std::vector<PacketTimes> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        PacketTimes t{-1, NAN, NAN};
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string x;
        while (std::getline(ls, x, ',')) f.push_back(x);
        // Blank or short lines carry no complete packet and are skipped.
        if (f.size() < 3) continue;
        t.streamIndex = std::atoi(f[0].c_str());
        // A missing time becomes NAN, which compares unequal even to itself, so callers have to
        // test it with isnan.
        t.pts = f[1] == "N/A" ? NAN : std::atof(f[1].c_str());
        t.dts = f[2] == "N/A" ? NAN : std::atof(f[2].c_str());
        out.push_back(t);
    }
    return out;
}

std::string decodeErrors(const std::string& path)
{
    // The null output makes ffmpeg decode everything and write no file. Just the text is returned,
    // not the exit status.
    return vmtest::run({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, true).output;
}

// Cuts a video stream into units that each hold one picture with the headers before it. A header
// following a picture opens the next unit, so the order B3, B8, picture, slices, picture gives two
// units, the first with three start codes of headers and picture.
std::vector<VideoUnit> videoUnits(const std::vector<uint8_t>& es)
{
    std::vector<VideoUnit> units;
    // Starts true so that the first header or picture opens a unit.
    bool afterPicture = true;
    // The bound leaves six readable bytes, since the picture branch reads up to es[i + 5].
    for (size_t i = 0; i + 6 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        const int c = es[i + 3];
        // Once a unit is open, further headers join it until its picture has been seen. Slices and
        // other start codes never open one and fall to the unit they stand in.
        if ((c == 0xB3 || c == 0xB8 || c == 0) && afterPicture) {
            if (!units.empty()) units.back().end = i;
            VideoUnit u;
            u.start = i;
            u.sequence = c == 0xB3;
            units.push_back(u);
            afterPicture = false;
        }
        // Start codes ahead of the first header belong to no unit.
        if (units.empty()) continue;
        if (c == 0xB8) units.back().gop = true;
        if (c == 0) {
            // Puts the 10-bit temporal reference together from two bytes: 3 and 0x90 give (3 << 2)
            // | 2 = 14, and the type is (0x90 >> 3) & 7 = 2.
            units.back().tr = (es[i + 4] << 2) | (es[i + 5] >> 6);
            units.back().type = (es[i + 5] >> 3) & 7;
            afterPicture = true;
        }
    }
    // No header follows the last unit, so it is closed at the end of the data.
    if (!units.empty()) units.back().end = es.size();
    return units;
}

bool encodeTone(bufstream* out, int format, double seconds)
{
    const int rate = 48000;
    std::vector<int16_t> pcm(size_t(rate * seconds) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 440.0 * double(i / 2) / rate));
    mpeg_a_settings aset;
    mpegOutAudioDefaults(&aset, format);
    audenc_object* ae = mpegOutAudioNew(nullptr, &aset, 0, 0, rate);
    if (!ae) return false;
    bool ok = mpegOutAudioInit(ae, out) == 0;
    // Feeds the encoder 9600 values at a time, a tenth of a second of stereo or 19200 bytes, and
    // the last piece may be shorter. One second takes ten calls.
    for (size_t i = 0; ok && i < pcm.size(); i += 9600)
        mpegOutAudioPutBytes(ae, pcm.data() + i, uint32_t(std::min<size_t>(9600, pcm.size() - i) * 2));
    if (ok) mpegOutAudioDone(ae, 0);
    // The encoder is freed on success and on failure, while the output stream stays with the
    // caller.
    mpegOutAudioFree(ae);
    return ok;
}

} // namespace muxtest
