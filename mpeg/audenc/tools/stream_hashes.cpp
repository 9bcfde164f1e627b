// Prints one hash over the streams of 624 Layer I/II configurations (rates, layers, models, modes,
// 13 of 14 bitrate codes, CRC on and off), each coded with the reference forms and with the forms
// the processor runs. A speed change must keep the total. Not part of the build; with build-rel:
//   clang++ -std=c++20 -O2 -I mpeg/audenc -I mpeg mpeg/audenc/tools/stream_hashes.cpp \
//     build-rel/mpeg/audenc/libaudenc_static.a build-rel/mpeg/common/libmpeg_common.a \
//     build-rel/platform/cpu/libvm_cpu.a -lpthread -o stream_hashes && ./stream_hashes
// Arguments: [forms: -1 both, 0 reference, 1 processor's] [any second argument: a line per stream].
// Total on x86-64 Linux with glibc 2.36: f1d439b3b1a68853.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>
#include "audenc_internal.h"
#include "tests/audenc_testutil.h"

static uint64_t fnv(const uint8_t* d, size_t n, uint64_t h)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= d[i];
        h *= 1099511628211ull;
    }
    return h;
}
int main(int argc, char** argv)
{
    int wideOnly = argc > 1 ? atoi(argv[1]) : -1;
    const int rates[3] = {32000, 44100, 48000};
    uint64_t total = 1469598103934665603ull;
    int n = 0, failed = 0;
    for (int ri = 0; ri < 3; ++ri) {
        int rate = rates[ri];
        size_t ns = size_t(rate * 1.2);
        std::vector<int16_t> pcm(ns * 2);
        uint32_t x = 7;
        for (size_t i = 0; i < ns; ++i) {
            x = x * 1664525u + 1013904223u;
            double nz = (double(x >> 8) / 16777216.0 - 0.5);
            double t = double(i) / rate;
            double env = i < ns / 10 ? 0.0 : (i < ns / 2 ? 0.8 : 0.2 + 0.2 * std::sin(7 * t));
            double l =
                env * (0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3100 * t * (1 + t)) + 0.15 * nz);
            double r = env * (0.3 * std::sin(2 * M_PI * 660 * t + 1) + 0.3 * nz * (i > ns * 3 / 4 ? 1 : 0.1));
            if (i > ns * 9 / 10) r = l; // identical channels at the end
            pcm[2 * i] = int16_t(std::lround(std::fmax(-32768, std::fmin(32767, 32767 * l * 1.3))));
            pcm[2 * i + 1] = int16_t(std::lround(32767 * r));
        }
        for (int layer = 1; layer <= 2; ++layer)
            for (int model = 1; model <= 2; ++model)
                for (int mode = 0; mode < 4; ++mode)
                    for (int code = 1; code <= 14; ++code) {
                        if (code == 1 + (layer * 3 + model + mode + ri) % 14) continue; // 13 of 14 codes
                        for (int wide = 0; wide < 2; ++wide) {
                            if (wideOnly >= 0 && wide != wideOnly) continue;
                            mpeg_a_settings s = audtest::settings(mode, layer, model, code, (code + mode) & 1);
                            audenc_object* e = mpegOutAudioNew(nullptr, &s, 0, 0, rate);
                            uint64_t h = 1469598103934665603ull;
                            if (!e) {
                                failed++;
                            } else {
                                bufstream* bs = bsMemStreamNew(65536);
                                if (mpegOutAudioInit(e, bs) == 0) {
                                    e->wide = wide && audenc::wideAvailable();
                                    e->fused = wide && audenc::fusedAvailable();
                                    // odd chunking
                                    size_t pos = 0, step = 3001;
                                    while (pos < pcm.size()) {
                                        size_t k = std::min(step, pcm.size() - pos);
                                        k &= ~size_t(1);
                                        if (!k) break;
                                        mpegOutAudioPutBytes(e, pcm.data() + pos, uint32_t(k * 2));
                                        pos += k;
                                    }
                                    mpegOutAudioDone(e, 0);
                                    h = fnv(bsMemStreamData(bs), bsMemStreamSize(bs), h);
                                } else
                                    failed++;
                                bs->done(bs, 0);
                                bs->release(bs);
                                mpegOutAudioFree(e);
                            }
                            if (argc > 2)
                                printf("%d %d %d %d %d %d %d %016llx\n", rate, layer, model, mode, code, wide, n,
                                       (unsigned long long)h);
                            total = fnv((uint8_t*)&h, 8, total);
                            ++n;
                        }
                    }
    }
    printf("configs %d failed %d total %016llx\n", n, failed, (unsigned long long)total);
}
