// The audio encoder's floating-point kernels under the kernel check: the forms a feature word
// picks (with SSE2 in the word, AVX and AVX2 with FMA as the processor has them) against the
// two-lane reference forms, bit for bit, and model 1's near sums against sums of the library's
// exp within their stated bound.
#include <cmath>
#include <cstring>

#include "audenc_internal.h"
#include "kernelcheck.h"

using namespace audenc;

namespace {

// The fused form is tested before the wide one, so a word that grants both is reported by the
// stronger name.
const char* audencForm(uint32_t word)
{
    const Forms f = formsFor(word);
    return f.fused ? "avx2_fma" : f.wide ? "avx" : "plain";
}

// Copies the doubles as raw 64-bit words, so a comparison tells -0.0 from 0.0 and finds a NaN
// equal to itself when its bits agree, neither of which a comparison of doubles would do.
std::vector<uint64_t> bitsOf(const double* v, size_t n)
{
    std::vector<uint64_t> b(n);
    std::memcpy(b.data(), v, n * sizeof(double));
    return b;
}

} // namespace

VM_KERNEL_FAMILY(Audenc, "audio encoder", audencForm)
{
    auto& rng = c.rng();
    const Forms forms = formsFor(c.word());
    // the real transforms of both models
    for (int n : {512, 1024}) {
        RealFft f;
        f.init(n);
        for (const auto& block : c.blocks<int16_t>(size_t(n), -32768, 32767, 40, 10)) {
            // The transform takes a writable buffer, so each form gets its own copy of the input
            // and cannot see what the other left behind.
            std::vector<double> x1(static_cast<size_t>(n)), x2;
            // Dividing by 512 is exact in binary, so the input reaches both forms without
            // rounding: -32768 becomes -64.0.
            for (int i = 0; i < n; ++i) x1[size_t(i)] = block[size_t(i)] * (1.0 / 512);
            x2 = x1;
            // A real transform of n points has n / 2 + 1 distinct lines: 513 for 1024 points. At
            // 512 points the first 257 are filled and compared.
            double re1[513], im1[513], re2[513], im2[513];
            f.run(x1.data(), re1, im1, false);
            f.run(x2.data(), re2, im2, forms.wide);
            c.same(vmcheck::describe() << "transform re " << n, bitsOf(re1, size_t(n / 2 + 1)),
                   bitsOf(re2, size_t(n / 2 + 1)));
            c.same(vmcheck::describe() << "transform im " << n, bitsOf(im1, size_t(n / 2 + 1)),
                   bitsOf(im2, size_t(n / 2 + 1)));
            // the same with the window applied on the way
            std::vector<double> window(static_cast<size_t>(n));
            // A raised cosine shifted by half a sample. The argument is never a whole turn for an
            // integer i, so no weight is zero, not even at i = 0.
            for (int i = 0; i < n; ++i) window[size_t(i)] = 0.5 * (1.0 - std::cos(2.0 * M_PI * (i - 0.5) / n));
            f.runWindowed(block.data(), window.data(), re1, im1, false);
            f.runWindowed(block.data(), window.data(), re2, im2, forms.wide);
            c.same(vmcheck::describe() << "windowed transform re " << n, bitsOf(re1, size_t(n / 2 + 1)),
                   bitsOf(re2, size_t(n / 2 + 1)));
            c.same(vmcheck::describe() << "windowed transform im " << n, bitsOf(im1, size_t(n / 2 + 1)),
                   bitsOf(im2, size_t(n / 2 + 1)));
        }
    }
    // the analysis filterbank over a run of frames
    {
        mpeg_a_settings s;
        mpegOutAudioDefaults(&s, 0);
        // The two encoders are set up alike and differ in the wide flag set below. Both get the
        // same blocks in the same order, so whatever they keep from one frame to the next must
        // also agree.
        audenc_object* e[2] = {mpegOutAudioNew(nullptr, &s, 0, 0, 48000), mpegOutAudioNew(nullptr, &s, 0, 0, 48000)};
        bufstream* bs[2] = {bsMemStreamNew(8192), bsMemStreamNew(8192)};
        for (int k = 0; k < 2; ++k) mpegOutAudioInit(e[k], bs[k]);
        e[0]->wide = false;
        e[1]->wide = forms.wide;
        // 36 slots of 32 subbands lie in one run of 1152 doubles, which lets the check compare a
        // whole frame from its first element.
        static double out[2][36][32];
        int frame = 0;
        for (const auto& block : c.blocks<int16_t>(1152, -32768, 32767, 30, 10)) {
            for (int k = 0; k < 2; ++k) analyseSlots(e[k], 0, block.data(), 36, out[k]);
            c.same(vmcheck::describe() << "analysis frame " << frame++, bitsOf(out[0][0], 36 * 32),
                   bitsOf(out[1][0], 36 * 32));
        }
        for (int k = 0; k < 2; ++k) {
            // The run is ended and the encoder freed before the stream it was given is closed and
            // released.
            mpegOutAudioDone(e[k], 1);
            mpegOutAudioFree(e[k]);
            bs[k]->done(bs[k], 0);
            bs[k]->release(bs[k]);
        }
    }
    // model 2 over a run of frames of both channels (transform, prediction, spreading), at each rate
    for (int rate : {32000, 44100, 48000}) {
        mpeg_a_settings s;
        mpegOutAudioDefaults(&s, 0);
        s.psych_model = 2;
        audenc_object* e[2] = {mpegOutAudioNew(nullptr, &s, 0, 0, rate), mpegOutAudioNew(nullptr, &s, 0, 0, rate)};
        bufstream* bs[2] = {bsMemStreamNew(8192), bsMemStreamNew(8192)};
        for (int k = 0; k < 2; ++k) mpegOutAudioInit(e[k], bs[k]);
        e[0]->wide = false;
        e[1]->wide = forms.wide;
        int frame = 0;
        for (const auto& block : c.blocks<int16_t>(2 * 1152, -32768, 32767, 12, 6)) {
            // First index the form, then the channel, then the subband, so 64 values from
            // smr[k][0] cover both channels.
            double smr[2][2][32];
            for (int k = 0; k < 2; ++k) {
                for (int ch = 0; ch < 2; ++ch) {
                    // Each block holds 1152 samples of channel 0 followed by 1152 of channel 1.
                    // They go straight into the channel buffers, past the PCM input call, so that
                    // the model runs alone.
                    std::memcpy(e[k]->chanBuf[ch], block.data() + 1152 * ch, 1152 * sizeof(int16_t));
                    model2Run(e[k], ch, smr[k][ch]);
                }
            }
            c.same(vmcheck::describe() << "model 2 at " << rate << " frame " << frame++, bitsOf(smr[0][0], 64),
                   bitsOf(smr[1][0], 64));
        }
        for (int k = 0; k < 2; ++k) {
            mpegOutAudioDone(e[k], 1);
            mpegOutAudioFree(e[k]);
            bs[k]->done(bs[k], 0);
            bs[k]->release(bs[k]);
        }
    }
    // model 1's near sums against sums of the library's exp: a relative 2e-7 (in billionths)
    if (forms.fused) {
        std::uniform_real_distribution<double> level(-20.0, 110.0), bark(0.0, 25.0);
        static Model1Maskers mk;
        for (int round = 0; round < 60; ++round) {
            const int na = 1 + int(rng() % 40);
            double z = 0;
            for (int j = 0; j < na; ++j) {
                // Steps of at most 25 / na keep the masker positions ascending and within 25: with
                // 40 maskers each step stays below 0.625.
                z += bark(rng) / na;
                // Rounds 0 and 1 pin all maskers to the ends of the level range, -20 and then 110;
                // later rounds draw levels at random.
                const double x = round < 2 ? (round ? 110.0 : -20.0) : level(rng);
                mk.z[j] = z;
                mk.xav[j] = x - 1.525 - 0.275 * z - 4.5;
                mk.lower[j] = 0.4 * x + 6.0;
                // The slope above a masker flattens as its level rises: 20 at level -20, but 0.5
                // at level 110.
                mk.upper[j] = 17.0 - 0.15 * x;
            }
            // A four-lane load that starts at the last masker reaches three entries past it.
            // Clearing them keeps values of an earlier, longer round from standing there.
            for (int j = na; j < na + 3; ++j) mk.z[j] = mk.xav[j] = mk.lower[j] = mk.upper[j] = 0;
            double recZ[140], quiet[140], nearSum[140];
            int from[140], to[140];
            const int count = 1 + int(rng() % 140);
            for (int i = 0; i < count; ++i) {
                recZ[i] = bark(rng);
                // The factor is ln(10) / 10, so ten units of level multiply the power by ten. The
                // result is above zero, which keeps the division by the exact sum below defined.
                quiet[i] = std::exp(level(rng) * 0.23025850929940458 - 20.0);
                from[i] = int(rng() % unsigned(na));
                // The range is half open and may be empty, leaving the quiet term alone. With na =
                // 10 and from = 7 the remainder is 0 to 3, so to lies in 7 to 10.
                to[i] = from[i] + int(rng() % unsigned(na - from[i] + 1));
            }
            model1NearSums(recZ, from, to, count, mk, quiet, nearSum);
            for (int i = 0; i < count; ++i) {
                double exact = quiet[i];
                for (int j = from[i]; j < to[i]; ++j) {
                    const double dz = recZ[i] - mk.z[j];
                    double vf;
                    // Four straight pieces that meet at their ends: -lower at dz = -1, 0 at dz = 0
                    // and -17 at dz = 1. An upper slope of 0.5 gives -17.5 at dz = 2.
                    if (dz < -1.0) {
                        vf = 17.0 * (dz + 1.0) - mk.lower[j];
                    } else if (dz < 0.0) {
                        vf = mk.lower[j] * dz;
                    } else if (dz < 1.0) {
                        vf = -17.0 * dz;
                    } else {
                        vf = -(dz - 1.0) * mk.upper[j] - 17.0;
                    }
                    exact += std::exp((mk.xav[j] + vf) * 0.23025850929940458);
                }
                // The ratio to the exact sum is scaled so that 1.0 becomes 1000000000; a distance
                // of 200 is then the relative 2e-7.
                c.sameValue(vmcheck::describe() << "near sum round " << round << " record " << i, size_t(count),
                            1000000000L, std::lround(nearSum[i] / exact * 1e9), 200);
            }
        }
    }
}
