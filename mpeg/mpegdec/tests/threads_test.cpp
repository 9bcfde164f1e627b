// The last-error text is shared by every instance: texts reported at once on
// several threads never mix.
#include "mpegdec.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(MpegDecThreads, LastErrorTextStaysWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Length and letter both differ by thread, from 50 times 'a' for t = 0 to 170 times
            // 'd' for t = 3, so a text pieced together from two reports matches none of the four.
            std::string name =
                "/no/such/file-" + std::string(static_cast<size_t>(50 + 40 * t), 'a' + static_cast<char>(t));
            for (int i = 0; i < 200; ++i) {
                mpegDecInfo info;
                mpegDecInfoInit(&info);
                info.file_name = name.c_str();
                mpegDecGetInfo(&info);
            }
        });
    for (auto& th : threads) th.join();
    // Read after the joins, when no thread still reports; which one came last is open, so any of
    // the four complete texts passes.
    std::string last = mpegDecGetLastErrString();
    bool whole = false;
    for (int t = 0; t < 4; ++t)
        whole |= last == "Unable to get the file size of file /no/such/file-" +
                             std::string(static_cast<size_t>(50 + 40 * t), 'a' + static_cast<char>(t));
    EXPECT_TRUE(whole) << last;
}
