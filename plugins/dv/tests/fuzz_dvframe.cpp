// Fuzz target for the DV frame library: packs, stream information and audio of a frame of any
// length. An input of at least 1000 bytes is the frame itself; a shorter one edits a 625/50
// frame with audio (byte 0: options, bytes 1-3: where the edits go, the rest: the bytes put
// there) and cuts it to a length it picks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dvcodec.h"
#include "dvframe.h"

namespace {

std::vector<uint8_t> palWithAudio()
{
    Frame f;
    std::vector<uint8_t> pic(size_t(720) * 576 * 2);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t((i * 2654435761u) >> 13);
    CompressBuffer_DV(pic.data(), 1440, f.buffer, sizeof f.buffer, 720, 576, 100, 0, DV_TAG('U', 'Y', 'V', 'Y'));
    std::vector<int16_t> pcm(1920 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 37);
    f.EmbedAudio(pcm.data(), 1920 * 4, 48000);
    return std::vector<uint8_t>(f.buffer, f.buffer + 144000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> base = palWithAudio();
    std::vector<uint8_t> frame;
    uint8_t mode = 0;
    if (size >= 1000) {
        frame.assign(data, data + size);
    } else {
        if (size < 4) return 0;
        mode = data[0];
        frame = base;
        size_t at = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % frame.size();
        for (size_t i = 4; i < size; ++i) frame[(at + i - 4) % frame.size()] = data[i];
        if (mode & 0x80) frame.resize(at); // a short frame
        if (mode & 0x40) frame[3] &= 0x7F; // a 525/60 header over 625/50 packs
    }
    // exactly the bytes the frame has, so any read past them is caught
    std::vector<uint8_t> held(frame);
    unsigned char* p = held.data();
    unsigned long n = held.size();

    std::vector<uint8_t> pcm(1944 * 4), pcm2(1944 * 4);
    unsigned long bytes = 0, rate = 0;
    DecompressBuffer_DVAudio(p, n, pcm.data(), &bytes, &rate);
    t_dv_frame f;
    f.data = p;
    f.size = n;
    tr_dv_info packs;
    f.get_packs(&packs, 0xFFFF);
    tWAVEFORMATEX fmt{}, fmt2{};
    unsigned long b1 = 0, b2 = 0;
    f.decode_audio0(pcm.data(), &fmt, &b1, pcm2.data(), &fmt2, &b2);
    f.decode_audio(pcm.data(), &fmt, &b1, pcm2.data(), &fmt2, &b2);
    processAudio16(pcm.data(), long(b1 < pcm.size() ? b1 : pcm.size()), AUDIOMODE(mode & 1));

    tag_DVINFO info;
    frame2dvinfo(p, n, &info);
    tr_dv_aux aux{};
    dvinfo2r_dv_aux(&info, &aux);
    r_dv_aux2dvinfo(&aux, &info);
    tr_dv_aux scanned{};
    analyze_fr0(&scanned, p, n);
    std::vector<uint8_t> channels(2 * dv_channel_bytes);
    collect_adta(&scanned, channels.data(), p, n);
    mix_audio(&scanned, pcm.data(), channels.data(), channels.data() + dv_channel_bytes);
    isDVFrameSane(p, n);

    // the writers, on the same bytes
    if (mode & 2) kill_DVAudio(p, n);
    if (mode & 4) CompressBuffer_DVAudio(p, n, pcm.data(), (mode & 8) ? 7776 : 6400, (mode & 16) ? 32000 : 48000);
    if (mode & 32) {
        store_audio(p, n, &scanned, channels.data());
        dvinfo2frame(p, n, &info);
    }
    return 0;
}
