// DV frame entry points given frames shorter than the system their packs name: nothing is read or
// written past the bytes the caller holds (AddressSanitizer judges; the mix also by guard bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dvcodec.h"
#include "dvframe.h"

namespace {

// A 625/50 frame with 48 kHz audio.
std::unique_ptr<Frame> palFrameWithAudio()
{
    auto f = std::make_unique<Frame>();
    std::vector<uint8_t> pic(size_t(720) * 576 * 2, 128);
    CompressBuffer_DV(pic.data(), 1440, f->buffer, sizeof f->buffer, 720, 576, 100, 0, DV_TAG('U', 'Y', 'V', 'Y'));
    std::vector<int16_t> pcm(1920 * 2, 1000);
    f->EmbedAudio(pcm.data(), 1920 * 4, 48000);
    return f;
}

// The first bytes of the frame in a buffer of exactly that size.
std::vector<unsigned char> cut(const Frame& f, size_t bytes, bool ntscHeader)
{
    std::vector<unsigned char> v(f.buffer, f.buffer + bytes);
    if (ntscHeader && bytes > 3) v[3] &= 0x7F;
    return v;
}

} // namespace

TEST(DvFrameBounds, ShortFramesAreReadWithinTheirBytes)
{
    auto pal = palFrameWithAudio();
    struct Case {
        const char* name;
        size_t bytes;
        bool ntscHeader;
    } cases[] = {
        {"525/60-sized frame whose AAUX pack claims 625/50", 120000, true},
        {"frame cut inside the second half", 100000, false},
        {"frame cut before the first audio pack", 4000, false},
        {"header only", 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = cut(*pal, c.bytes, c.ntscHeader);
        std::vector<unsigned char> pcm(1944 * 4 + 16, 0xAA);
        unsigned long bytes = 1, rate = 1;
        DecompressBuffer_DVAudio(frame.data(), frame.size(), pcm.data(), &bytes, &rate);
        EXPECT_LE(bytes, 1944u * 4);
        if (c.ntscHeader) {
            // The wrapper without a count takes the count from the header.
            DecompressBuffer_DVAudio(frame.data(), pcm.data(), &bytes, &rate);
            EXPECT_LE(bytes, 1944u * 4);
        }

        t_dv_frame f;
        f.data = frame.data();
        f.size = frame.size();
        tr_dv_info packs;
        unsigned long found = f.get_packs(&packs, 0xFFFF);
        for (int i = 0; i < 16; ++i) {
            if (!(found & (1ul << i))) {
                EXPECT_EQ(packs.word[i], 0xFFFFFFFFu);
            }
        }
        tWAVEFORMATEX fmt{}, fmt2{};
        unsigned long b2 = 0;
        EXPECT_LE(f.decode_audio0(pcm.data(), &fmt, &bytes, pcm.data(), &fmt2, &b2), 1944u * 4);
        EXPECT_LE(f.decode_audio(pcm.data(), &fmt, &bytes, pcm.data(), &fmt2, &b2), 1944u * 4);

        tag_DVINFO info;
        EXPECT_FALSE(c.bytes < 77608 && frame2dvinfo(frame.data(), frame.size(), &info));
        EXPECT_EQ(isDVFrameSane(frame.data(), frame.size()), c.bytes >= (c.ntscHeader ? 120000u : 144000u));
        tr_dv_aux aux{};
        analyze_fr0(&aux, frame.data(), frame.size());
        std::vector<unsigned char> channels(2 * dv_channel_bytes);
        collect_adta(&aux, channels.data(), frame.data(), frame.size());

        // Writers stay inside the buffer too.
        std::vector<int16_t> tone(1920 * 2, 500);
        CompressBuffer_DVAudio(frame.data(), frame.size(), reinterpret_cast<unsigned char*>(tone.data()), 7680, 48000);
        aux.system_50 = 1;
        store_audio(frame.data(), frame.size(), &aux, channels.data());
        store_adta(&aux, frame.data(), frame.size(), channels.data());
        dvinfo2frame(frame.data(), frame.size(), &info);
        kill_DVAudio(frame.data(), frame.size());
    }
}

TEST(DvFrameBounds, MixStopsAtTheChannelArrays)
{
    // AF_SIZE 63 on 625/50 claims 1959 samples; the arrays and the output hold 1944. The output
    // has room for the 1959 behind a marked guard, and the channel arrays carry marked bytes
    // behind their ends: the mix writes 1944 frames, each of them made of the arrays' own bytes.
    constexpr size_t kHeld = 1944, kClaimed = 1959, kGuardByte = 0xA5, kPast = 0x7E;
    for (uint8_t chn : {0, 1}) {
        SCOPED_TRACE(int(chn));
        tr_dv_aux aux{};
        aux.system_50 = 1;
        for (auto& g : aux.group) {
            g.samples = 63 + 1896;
            g.chn = chn;
            g.qu = chn;
            g.audio_mode = 0;
        }
        aux.group[1].audio_mode = 1;
        std::vector<unsigned char> g0(dv_channel_bytes + 256, kPast), g1(dv_channel_bytes + 256, kPast);
        std::fill(g0.begin(), g0.begin() + dv_channel_bytes, 0x11);
        std::fill(g1.begin(), g1.begin() + dv_channel_bytes, 0x22);
        std::vector<unsigned char> pcm(kClaimed * 4 + 64, kGuardByte);
        mix_audio(&aux, pcm.data(), g0.data(), g1.data());
        size_t touched = 0;
        for (size_t i = kHeld * 4; i < pcm.size(); ++i) touched += pcm[i] != kGuardByte;
        EXPECT_EQ(touched, 0u) << "bytes written past the " << kHeld << " frames";
        // Constant channel bytes give one frame value while the arrays last, silence after
        // (12-bit pairs run out of their arrays before the 1944th frame); never a frame made
        // from the bytes behind the arrays.
        const unsigned char silence[4] = {};
        size_t same = 0, silent = 0, other = 0;
        for (size_t k = 0; k < kHeld; ++k) {
            if (std::memcmp(&pcm[k * 4], &pcm[0], 4) == 0 && silent == 0)
                ++same;
            else if (std::memcmp(&pcm[k * 4], silence, 4) == 0)
                ++silent;
            else
                ++other;
        }
        EXPECT_EQ(other, 0u) << same << " frames like the first, " << silent << " silent";
        EXPECT_EQ(same + silent, kHeld);
        EXPECT_EQ(silent, chn == 0 ? 0u : kHeld - dv_channel_bytes / 3) << "12-bit pairs take three bytes";
        if (chn == 0) {
            // 16-bit samples: the left channel from group 0, the right from group 1.
            int16_t first[2];
            std::memcpy(first, pcm.data(), 4);
            EXPECT_EQ(uint16_t(first[0]), 0x1111);
            EXPECT_EQ(uint16_t(first[1]), 0x2222);
        }
    }
}
