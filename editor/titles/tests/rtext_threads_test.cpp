// Render threads drawing titles at once, beside an editor thread that measures, opens and
// closes the same fonts: every thread's pictures equal the single-threaded ones.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "rtext.h"
#include "titletest.h"
#include "twvideoone.h"
#include "velmira/xorecords.h"
#include "xopic.h"
#include "xotchar.h"

using namespace vmtitle;

namespace {

// RTextRender and RTextSize get the text as a bare pointer without a length, so the vector ends
// with a zero unit. It owns the characters and has to outlive each call that is given its data().
std::vector<uint16_t> text16(const QString& s)
{
    std::vector<uint16_t> t(s.utf16(), s.utf16() + s.size());
    t.push_back(0);
    return t;
}

// One thread's pair of drawing targets. Each render thread builds its own, so the text and the
// fonts are what the threads share, not the pixels.
struct Frame {
    std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)> f{TwVideoOneCreate(TW_LAYOUT_BGRA, 720, 576), &TwVideoOneDelete};
    std::unique_ptr<t_XoPic, void (*)(t_XoPic*)> p{XoPicCreate(400, 200, 32), &XoPicDelete};
    void draw(const uint16_t* text)
    {
        // Both targets start from zero, otherwise pixels of the previous round could show in the
        // comparison.
        std::memset(f->planeBuffer, 0, size_t(f->planeBytesPerLine) * 576);
        std::memset(p->pix32, 0, 400 * 200 * 4);
        const _color_t c{40, 200, 250, 230};
        RTextRender(text, f.get(), &c, 0.5, 0.5, 1.5, 10, 8, 1.0666, 0, 1.1, 1.3);
        RTextRender(text, p.get(), &c, 0.05, 0.7, 0.3, 0, 0, 1);
    }
    bool same(const Frame& o) const
    {
        // Byte equality over the full line length, so padding at the end of a plane line counts
        // too; it was cleared in draw().
        return std::memcmp(f->planeBuffer, o.f->planeBuffer, size_t(f->planeBytesPerLine) * 576) == 0 &&
               std::memcmp(p->pix32, o.p->pix32, 400 * 200 * 4) == 0;
    }
};

} // namespace

TEST(TitleThreads, FourRenderThreadsBesideTheEditorDrawTheSame)
{
    FontList fonts({kSans, kSerif});
    ASSERT_EQ(fonts.count, 2);
    const auto text = text16(QStringLiteral("<line align=\"center\" advance=40>"
                                            "<font face=\"DejaVu Sans\" size=30>Four AVAWAY </font>"
                                            "<font face=\"DejaVu Serif\" size=24>threads</font></line>"
                                            "<line><font face=\"DejaVu Serif\" size=36>at once</font></line>"));
    Frame reference;
    // Drawn and measured before any thread exists, which makes this the single-threaded result.
    reference.draw(text.data());
    double w0 = 0, h0 = 0;
    RTextSize(&w0, &h0, text.data(), 720, 576, 0, 1.5, 0, 0, 1.1, 1.3);
    ASSERT_GT(w0, 0);

    std::atomic<int> mismatches{0};
    std::atomic<bool> rendering{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            Frame mine;
            for (int i = 0; i < 12; ++i) {
                mine.draw(text.data());
                double w = 0, h = 0;
                RTextSize(&w, &h, text.data(), 720, 576, 0, 1.5, 0, 0, 1.1, 1.3);
                // The sizes are compared without a tolerance, since the same arguments have to
                // give the same doubles. Threads count failures in an atomic, and the main thread
                // does the reporting after the joins.
                if (!mine.same(reference) || w != w0 || h != h0) ++mismatches;
            }
        });
    // The editor meanwhile: parses, edits and measures titles, and opens and closes the fonts
    // as its font list does.
    std::thread editor([&] {
        const QString markup = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()));
        while (rendering.load()) {
            XoTCharline* lines = XoTCharline::create(markup);
            if (lines) lines->addChar(2, 'x', false, nullptr, 0);
            XoTCharline::freeList(lines);
            for (XoTFont* f = XoTFont::root; f; f = f->next) {
                f->open();
                f->closeIfUnused();
            }
        }
    });
    for (std::thread& t : threads) t.join();
    // Cleared after the render threads have ended, so the editor keeps going for as long as they
    // draw.
    rendering = false;
    editor.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Read after the last join: each open of a font must have been matched by a close.
    for (XoTFont* f = XoTFont::root; f; f = f->next) EXPECT_EQ(f->refs, 0);
}
