// One reader state of each DV plug-in read on several threads at once, as the render graph does
// when clips of one file render on several threads (they share the file's open state): every
// thread gets its own frames, lent raw or decoded, never one that another thread asked for.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dvcodec.h"
#include "dvharness.h"
#include "dvplugin.h"
#include "ffjudge.h"

using namespace dvtest;

namespace {

constexpr int kFrames = 50; // of palAvi(): 2 s at 25 fps
constexpr size_t kFrameBytes = 144000;
constexpr size_t kPictureBytes = size_t(720) * 576 * 4;

struct Case {
    const char* name;
    const char* sign;
    uint32_t request;
};

// The file of a case: the DV AVI, or its frames back to back as a raw DV file.
std::string fileOf(const Case& c)
{
    const std::string avi = palAvi();
    if (c.request == dvplug::kDvAviRequest) return avi;
    const std::string dif = vmtest::tempPath("threads.dif");
    QFile::remove(QString::fromStdString(dif));
    EXPECT_TRUE(QFile::copy(QString::fromStdString(dvOf(avi)), QString::fromStdString(dif)));
    return dif;
}

TEST(DvReadersThreads, EveryThreadGetsItsOwnFrames)
{
    VM_REQUIRE_FFMPEG();
    const Case cases[] = {{"DV AVI", "DV AVI Type 2 Import Module", dvplug::kDvAviRequest},
                          {"DV DIF", "DV DIF Import Module", dvplug::kDifRequest}};
    const std::vector<uint8_t> dv = [] {
        QFile f(QString::fromStdString(dvOf(palAvi())));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        return std::vector<uint8_t>(b.begin(), b.end());
    }();
    ASSERT_EQ(dv.size(), kFrames * kFrameBytes);
    // The codec's own bottom-up decode of every frame, made on this thread alone.
    std::vector<std::vector<uint8_t>> pictures(kFrames, std::vector<uint8_t>(kPictureBytes));
    for (int n = 0; n < kFrames; ++n) {
        std::vector<uint8_t> frame(&dv[n * kFrameBytes], &dv[(n + 1) * kFrameBytes]);
        DecompressBuffer_DV(frame.data(), uint32_t(kFrameBytes), &pictures[n][kPictureBytes - 2880], -2880, 720, 576, 0,
                            DV_TAG('B', 'G', 'R', 'A'), 0, nullptr);
    }
    for (const Case& c : cases) {
        Reader r{input(c.sign)};
        ASSERT_TRUE(r.f) << c.name;
        Media m(fileOf(c));
        void* state = r.videoOpen(m);
        ASSERT_TRUE(state) << c.name << ": " << m.error();
        // Each thread reads frames of its own, with a host record of its own (as each render
        // call has), raw and decoded by turns.
        constexpr int kThreads = 4, kRounds = 6;
        std::atomic<int> wrongRaw{0}, wrongPicture{0}, failed{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k)
            threads.emplace_back([&, k] {
                VaVavureCall call;
                call.hfInit();
                t_XoHostInfo* hi = call.hi();
                std::vector<uint8_t> picture(kPictureBytes);
                for (int round = 0; round < kRounds; ++round)
                    for (int n = k; n < kFrames; n += kThreads) {
                        dvplug::RawRequest* q = dvplug::rawRequest(hi);
                        *q = {c.request, 720, 576, 0, nullptr, 0, 0};
                        if (r.frame(hi, state, n / 25.0, nullptr, 720, 576) != -1 || !q->frame) {
                            ++failed;
                            continue;
                        }
                        // The lent frame, read at once as an exporter copies it.
                        if (std::memcmp(q->frame, &dv[n * kFrameBytes], kFrameBytes) != 0) ++wrongRaw;
                        *q = {};
                        if (r.frame(hi, state, n / 25.0, picture.data(), 720, 576) != 1)
                            ++failed;
                        else if (picture != pictures[n])
                            ++wrongPicture;
                    }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(failed.load(), 0) << c.name;
        EXPECT_EQ(wrongRaw.load(), 0) << c.name << ": raw frames of other threads";
        EXPECT_EQ(wrongPicture.load(), 0) << c.name << ": pictures of other threads' frames";
        r.videoClose(m.hi(), state);
    }
}

} // namespace
