// Round trips and buffer-interface behaviour of the DV codec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dv_test_util.h"
#include "dvcodec.h"

#ifndef DV_SUITE_SUFFIX
#define DV_SUITE_SUFFIX
#endif
#define DV_CAT2(a, b) a##b
#define DV_CAT(a, b) DV_CAT2(a, b)
#define DV_SUITE DV_CAT(DvCodec, DV_SUITE_SUFFIX)

using namespace dvtest;

namespace {

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

} // namespace

TEST(DV_SUITE, PalUyvyRoundTrip) {
    Planes p = makePicture(720, 576);
    auto frame = encode(toUyvy(p), 720, 576, fourcc('U', 'Y', 'V', 'Y'));
    ASSERT_EQ(frame.size(), 144000u);
    auto out = decode(frame, 720, 576, fourcc('U', 'Y', 'V', 'Y'), 2);
    double q = psnr(lumaOfUyvy(out, 720, 576), p.y);
    EXPECT_GT(q, 35.0);
}
