// DV transforms and the RGB row conversion under the kernel check: the form a feature word
// picks against the plain form, bit for bit.
#include <algorithm>
#include <cstring>

#include "cpufeatures.h"
#include "dv_internal.h"
#include "kernelcheck.h"

using namespace dv;

namespace {

// Runs each transform, conversion and macroblock kernel twice on the same input, once from the
// table for feature word 0 and once from the table for the word under check, and hands both
// results to c.same. Inputs mix random data with extremes, since saturation and rounding are where
// two forms can drift apart. Kernels that change their input get separate copies, and destinations
// that may be written in part are filled alike beforehand. The range-edge list built for the rows
// is used again for macroblocks and pictures, so it has to stay in scope to the end.
const char* dvForm(uint32_t word) { return kernelsFor(word).name; }

// Returns 14 sets of 64 weights, or 40 with the reduced tables: 8 from the HQ tables, 26 more if
// asked, then 4 random and 2 constant ones. The 8-8 and 2-4-8 tables alternate, so an even index
// below 8 is an 8-8 set.
std::vector<std::vector<int16_t>> weightSets(vmcheck::Check& c, bool reduced)
{
    std::vector<std::vector<int16_t>> w;
    for (int p = 0; p < 4; ++p) {
        w.emplace_back(iWeight8x8HQ + 64 * p, iWeight8x8HQ + 64 * p + 64);
        w.emplace_back(iWeight2x4x8HQ + 64 * p, iWeight2x4x8HQ + 64 * p + 64);
    }
    if (reduced)
        for (int t = 0; t < 13; ++t) {
            w.emplace_back(iWeight8x8_4x4 + 64 * t, iWeight8x8_4x4 + 64 * t + 64);
            w.emplace_back(iWeight2x4x8_4x4 + 64 * t, iWeight2x4x8_4x4 + 64 * t + 64);
        }
    for (int n = 0; n < 4; ++n) w.push_back(c.random<int16_t>(64, -32768, 32767));
    w.push_back(std::vector<int16_t>(64, 32767));
    // With a coefficient of -32768 this set gives 2^30, the largest product two int16_t values can
    // make.
    w.push_back(std::vector<int16_t>(64, -32768));
    return w;
}

} // namespace

VM_KERNEL_FAMILY(Dv, "DV", dvForm)
{
    const Kernels& ref = kernelsFor(0);
    const Kernels& k = kernelsFor(c.word());
    // Coefficients: full range, the coded range, extremes and sparse blocks.
    auto coeffs = c.blocks<int16_t>(64, -32768, 32767, 75);
    // Appended to the same list, so the block number in a failure message counts through the three
    // groups in order.
    for (auto& b : c.blocks<int16_t>(64, -2048, 2047, 75, 75)) coeffs.push_back(b);
    for (int i = 0; i < 75; ++i) {
        auto b = c.random<int16_t>(64, 0, 1);
        // The draw is 0 or 1, and each becomes one of the two int16_t limits, so sums inside the
        // transform reach their extremes with mixed signs.
        for (auto& v : b) v = v ? 32767 : -32768;
        coeffs.push_back(b);
    }
    const auto weights = weightSets(c, false);
    // The weight step depends on the block to keep the run short: block 0 meets all 14 sets, block
    // 1 takes the 7 even ones and block 2 takes sets 0, 3, 6, 9 and 12. Blocks with an index
    // divisible by 3 are the ones that reach each set.
    for (size_t ci = 0; ci < coeffs.size(); ++ci)
        for (size_t wi = 0; wi < weights.size(); wi += (ci % 3) + 1)
            for (int shift = -1; shift <= 4; ++shift)
                for (int mode = 0; mode < 2; ++mode) {
                    // The inverse transform rewrites its coefficients, so each form needs its own
                    // copy; a shared array would give the second call altered input.
                    alignas(16) int16_t a[64], b[64];
                    std::memcpy(a, coeffs[ci].data(), 128);
                    std::memcpy(b, coeffs[ci].data(), 128);
                    uint8_t oa[64], ob[64];
                    ref.idct(oa, a, weights[wi].data(), shift, mode);
                    k.idct(ob, b, weights[wi].data(), shift, mode);
                    const std::string what = "idct block " + std::to_string(ci) + " weights " + std::to_string(wi) +
                                             " shift " + std::to_string(shift) + " mode " + std::to_string(mode);
                    c.same(what, 64, oa, ob, 64);
                    // Equal pixels are not enough: the DC and, at some shifts, the other
                    // coefficients are changed in place, and both forms must leave the same values
                    // behind.
                    c.same(what + " (coefficients in place)", 64, a, b, 64);
                }

    // The reduced transforms take no shift, which leaves room to run each block with all 40 sets,
    // including tables made for the other mode.
    const auto reducedWeights = weightSets(c, true);
    for (size_t ci = 0; ci < coeffs.size(); ++ci)
        for (size_t wi = 0; wi < reducedWeights.size(); ++wi)
            for (int mode = 0; mode < 2; ++mode) {
                alignas(16) int16_t a[64], b[64];
                std::memcpy(a, coeffs[ci].data(), 128);
                std::memcpy(b, coeffs[ci].data(), 128);
                uint8_t oa[64], ob[64];
                // The reduced transforms write only the upper four rows, yet 64 bytes are
                // compared. Without the same fill in both buffers the lower 32 bytes would be
                // indeterminate and could differ.
                std::memset(oa, 0x3C, 64);
                std::memset(ob, 0x3C, 64);
                (mode ? ref.idct248_4x4 : ref.idct88_4x4)(a, reducedWeights[wi].data(), oa);
                (mode ? k.idct248_4x4 : k.idct88_4x4)(b, reducedWeights[wi].data(), ob);
                c.same(std::string(mode ? "idct248_4x4" : "idct88_4x4") + " block " + std::to_string(ci) + " weights " +
                           std::to_string(wi),
                       64, oa, ob, 64);
            }

    // Pixel blocks: random, extremes (checkerboard, field difference) and flat.
    auto pixels = c.blocks<uint8_t>(64, 0, 255, 300, 0);
    for (const auto& p : pixels) {
        alignas(32) int16_t a[64], b[64];
        // The index comes from the element's address, which works only while p is a reference into
        // the vector; a copy would give a meaningless difference.
        const size_t n = &p - pixels.data();
        ref.fdct88(a, p.data(), fWeight8x8);
        k.fdct88(b, p.data(), fWeight8x8);
        c.same("fdct88 block " + std::to_string(n), 64, a, b, 64);
        ref.fdct248(a, p.data(), fWeight2x4x8);
        k.fdct248(b, p.data(), fWeight2x4x8);
        c.same("fdct248 block " + std::to_string(n), 64, a, b, 64);
    }

    // Rows: every combination of the range limits, then random samples, at edge lengths.
    std::vector<uint8_t> y, cb, cr;
    // Holds both ends of the byte range and the neighbours of 16 and 128, plus 235 and 240. Its 12
    // values give 12 * 12 * 12 = 1728 combinations for the rows.
    const int ext[] = {0, 1, 15, 16, 17, 127, 128, 129, 235, 240, 254, 255};
    for (int a : ext)
        for (int b : ext)
            for (int d : ext) {
                y.push_back(uint8_t(a));
                cb.push_back(uint8_t(b));
                cr.push_back(uint8_t(d));
            }
    // Each plane grows by the same 20000 samples, so the three stay equally long, at 1728 + 20000
    // = 21728.
    for (auto* v : {&y, &cb, &cr}) {
        auto r = c.random<uint8_t>(20000, 0, 255);
        v->insert(v->end(), r.begin(), r.end());
    }
    const int n = int(y.size());
    std::vector<int> lengths = vmcheck::Check::edgeSizes(8, 64);
    lengths.push_back(n);
    for (int bpp : {3, 4})
        for (int studio = 0; studio < 2; ++studio)
            for (int len : lengths) {
                // Sized for 4 bytes a pixel at full length whatever the case. As the whole buffer
                // is compared, a form that writes past its row shows up against the fill: at 3
                // bytes a pixel even the longest row ends after 65184 of 86912 bytes.
                std::vector<uint8_t> a(size_t(n) * 4, 0x11), b(size_t(n) * 4, 0x11);
                ref.rgbRow(y.data(), cb.data(), cr.data(), len, a.data(), bpp, studio);
                k.rgbRow(y.data(), cb.data(), cr.data(), len, b.data(), bpp, studio);
                c.same("rgbRow bpp " + std::to_string(bpp) + " studio " + std::to_string(studio), size_t(len), a.data(),
                       b.data(), a.size());
            }

    // Whole macroblocks: six blocks of extreme, random and range-edge samples, every shape and
    // layout, stored into a padded picture with a pitch that leaves a margin on each row.
    auto mbs = c.blocks<uint8_t>(384, 0, 255, 60, 10);
    for (int i = 0; i < 20; ++i) {
        // The draw is an index into the range-edge list, so its upper bound 11 must follow the
        // size of that list.
        auto b = c.random<uint8_t>(384, 0, 11);
        for (auto& v : b) v = uint8_t(ext[v]);
        mbs.push_back(b);
    }
    // 32 pixels is the widest shape and 4 bytes the largest pixel, so a row needs 128 of the 152
    // bytes. As 152 is not a multiple of 16, successive rows also differ in alignment.
    const ptrdiff_t pitch = 32 * 4 + 24;
    for (size_t mi = 0; mi < mbs.size(); ++mi)
        for (int shape : {kShape420, kShape411, kShape411Edge}) {
            const std::string what = "macroblock " + std::to_string(mi) + " shape " + std::to_string(shape);
            for (int clamp = 0; clamp < 2; ++clamp)
                for (int uyvy = 0; uyvy < 2; ++uyvy) {
                    // Fresh buffers for each case, compared whole, so the margin and the rows a
                    // shape does not reach are checked too.
                    std::vector<uint8_t> a(size_t(pitch) * 16, 0x5A), b(size_t(pitch) * 16, 0x5A);
                    ref.mb422(mbs[mi].data(), shape, a.data(), pitch, clamp, uyvy);
                    k.mb422(mbs[mi].data(), shape, b.data(), pitch, clamp, uyvy);
                    c.same(what + " mb422 clamp " + std::to_string(clamp) + " uyvy " + std::to_string(uyvy), a.size(),
                           a.data(), b.data(), a.size());
                }
            for (int bpp : {3, 4})
                for (int studio = 0; studio < 2; ++studio) {
                    std::vector<uint8_t> a(size_t(pitch) * 16, 0x5A), b(size_t(pitch) * 16, 0x5A);
                    ref.mbRgb(mbs[mi].data(), shape, a.data(), pitch, bpp, studio);
                    k.mbRgb(mbs[mi].data(), shape, b.data(), pitch, bpp, studio);
                    c.same(what + " mbRgb bpp " + std::to_string(bpp) + " studio " + std::to_string(studio), a.size(),
                           a.data(), b.data(), a.size());
                    // the AVX2 store that the SSE2 table gets on processors with AVX2
                    if (&k == &kernelsFor(VM_CPU_SSE2) && avx2Usable()) {
                        // Refilled because the previous store already left the expected pixels
                        // here, and they would hide anything the AVX2 store fails to write. The
                        // reference picture in a is still valid and is not computed again.
                        std::fill(b.begin(), b.end(), 0x5A);
                        kernelsAvx2().mbRgb(mbs[mi].data(), shape, b.data(), pitch, bpp, studio);
                        c.same(what + " mbRgb avx2 bpp " + std::to_string(bpp) + " studio " + std::to_string(studio),
                               a.size(), a.data(), b.data(), a.size());
                    }
                }
        }

    // Whole-macroblock reads of 4:2:2 pictures: random and range-edge samples, every shape.
    const ptrdiff_t srcPitch = 64 + 40;
    auto pics = c.blocks<uint8_t>(size_t(srcPitch) * 16, 0, 255, 40, 5);
    for (int i = 0; i < 10; ++i) {
        auto b = c.random<uint8_t>(size_t(srcPitch) * 16, 0, 11);
        for (auto& v : b) v = uint8_t(ext[v]);
        pics.push_back(b);
    }
    for (size_t pi = 0; pi < pics.size(); ++pi)
        for (int shape : {kShape420, kShape411, kShape411Edge})
            for (int clamp = 0; clamp < 2; ++clamp)
                for (int uyvy = 0; uyvy < 2; ++uyvy) {
                    uint8_t a[384], b[384];
                    // 384 is six blocks of 64 samples. Both outputs start alike, so a sample that
                    // just one form writes is seen as a difference.
                    std::memset(a, 0x5A, sizeof a);
                    std::memset(b, 0x5A, sizeof b);
                    ref.mbRead422(pics[pi].data(), srcPitch, shape, a, clamp, uyvy);
                    k.mbRead422(pics[pi].data(), srcPitch, shape, b, clamp, uyvy);
                    c.same("read picture " + std::to_string(pi) + " shape " + std::to_string(shape) + " clamp " +
                               std::to_string(clamp) + " uyvy " + std::to_string(uyvy),
                           384, a, b, 384);
                }

    // Whole-macroblock reads of BGR and BGRA pictures through the RGB tables: random pixels,
    // range-edge pixels and all-white and all-black ones (the largest and smallest table sums).
    const ptrdiff_t rgbPitch = 32 * 4 + 36;
    auto rgbPics = c.blocks<uint8_t>(size_t(rgbPitch) * 16, 0, 255, 40, 5);
    for (int i = 0; i < 10; ++i) {
        auto b = c.random<uint8_t>(size_t(rgbPitch) * 16, 0, 11);
        for (auto& v : b) v = uint8_t(ext[v]);
        rgbPics.push_back(b);
    }
    // By the values in dv_tables_test.cpp the third column adds up to 16891 + 37005 + 6391 = 60287
    // for white, above the int16_t limit but within uint16_t, so a form that adds or shifts as
    // signed would differ here.
    rgbPics.push_back(std::vector<uint8_t>(size_t(rgbPitch) * 16, 255));
    rgbPics.push_back(std::vector<uint8_t>(size_t(rgbPitch) * 16, 0));
    for (size_t pi = 0; pi < rgbPics.size(); ++pi)
        for (int shape : {kShape420, kShape411, kShape411Edge})
            for (int bpp : {3, 4}) {
                uint8_t a[384], b[384];
                std::memset(a, 0x5A, sizeof a);
                std::memset(b, 0x5A, sizeof b);
                ref.mbReadRgb(rgbPics[pi].data(), rgbPitch, shape, a, bpp);
                k.mbReadRgb(rgbPics[pi].data(), rgbPitch, shape, b, bpp);
                c.same("read rgb picture " + std::to_string(pi) + " shape " + std::to_string(shape) + " bpp " +
                           std::to_string(bpp),
                       384, a, b, 384);
            }
}
