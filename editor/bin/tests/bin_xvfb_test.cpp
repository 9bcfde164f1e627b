// The project pane in a real X server over a bin of ffmpeg-made DV clips, their icons built by the
// pane's icon thread: the Info button and a clip's icon are clicked with real input events; the
// icon's grid cell on the screen and the information panel's picture are judged against ffmpeg's
// decode of the frame the icon shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyle>

#include "binjudge.h"
#include "bintest.h"
#include "dvharness.h"
#include "twdragplace.h"
#include "xvfb.h"

using namespace bintest;
using namespace binjudge;

namespace {

// A widget rectangle (its own coordinates) on the screen.
QRect onScreen(const QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); }

} // namespace

// Showing the bin window brings it up over another window of the program and gives it the focus.
TEST(BinXvfb, ShowingTheBinWindowMakesItActive)
{
    Prompts prompts;
    World w(false);
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    ASSERT_TRUE(vmx::show(&other, QRect(20, 20, 300, 200)));
    ASSERT_FALSE(w.window->isVisible());
    TwClipboardShow();
    EXPECT_EQ(XoClipBoardWindowOne, w.window.get());
    EXPECT_TRUE(vmx::waitUntil([&] { return w.window->isVisible() && w.window->isActiveWindow(); }));
}

TEST(BinXvfb, ClickedIconAndPanelShowTheClipsFrame)
{
    VM_REQUIRE_FFMPEG();
    dvtest::host();
    std::vector<std::string> clips;
    for (int i = 0; i < 3; ++i)
        clips.push_back(ffmpegMade(
            "xvfb" + std::to_string(i) + ".avi",
            {"-f", "lavfi", "-i", "gradients=rate=25:n=4:speed=0.1:size=720x576:seed=" + std::to_string(11 + i), "-f",
             "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a",
             "pcm_s16le"}));
    Prompts prompts;
    World w(false);
    XoClipBoard* p = w.pane();
    XoCBItem* folder = p->addItem("Clips", ItemFolder, 0, nullptr);
    std::vector<XoCBLeaf*> leaves;
    for (int i = 0; i < 3; ++i) {
        XoCBLeaf* l = fileLeaf(folder, clips[size_t(i)], ("clip " + std::to_string(i)).c_str());
        ASSERT_TRUE(l->media->flags & 1) << "the DV AVI reader did not take " << clips[size_t(i)];
        leaves.push_back(l);
    }
    // The icon thread builds the pictures; the pane takes them over when its completion arrives.
    p->tree->refreshIcons(false);
    ASSERT_TRUE(vmx::waitUntil([&] { return !p->tree->iconThread; })) << "no hand-over";
    for (XoCBLeaf* l : leaves) ASSERT_TRUE(l->iconDone && l->icon16Done && !l->pendingIcon) << l->name.toStdString();
    w.window->tabs->setCurrentWidget(p);
    p->setViewMode(XoViewIcons);
    p->setCurrent(folder);
    ASSERT_TRUE(vmx::show(w.window.get(), QRect(40, 40, 900, 640)));
    ASSERT_EQ(p->icons->count(), 3);

    // The panel comes with a click on its button.
    ASSERT_TRUE(p->info->isHidden());
    vmx::click(p->buttonInfo->mapToGlobal(p->buttonInfo->rect().center()));
    ASSERT_TRUE(vmx::waitUntil([&] { return p->info->isVisible(); }));

    // A click on the second clip's icon selects it and shows it in the panel.
    XoCBLeaf* chosen = leaves[1];
    XoCBIcon_R* entry = chosen->areaRow->iconTwin;
    ASSERT_NE(entry, nullptr);
    QRect cellPic, cellText;
    XoCBIcon_R::layout(p->icons->visualItemRect(entry), entry->pixmapForPaint().size(), &cellPic, &cellText);
    ASSERT_EQ(cellPic.size(), QSize(64, 51));
    vmx::click(onScreen(p->icons->viewport(), cellPic).center());
    ASSERT_TRUE(vmx::waitUntil([&] { return p->info->leaf == chosen && entry->isSelected(); }));
    EXPECT_TRUE(chosen->flags & CBF_Selected);
    EXPECT_FALSE(leaves[0]->flags & CBF_Selected);

    const int frame = int(chosen->media->t1 * 25 + 0.001);
    // The grid cell's picture as the screen shows it (the same picture whether selected or not).
    QImage cell;
    ASSERT_TRUE(vmx::waitUntil([&] {
        cell = vmx::grab(onScreen(p->icons->viewport(), cellPic), "icon cell");
        return psnrBgr(cell, QImage(cell.size(), QImage::Format_RGB32)) < 90; // painted, not blank
    }));
    expectFrame(cell, clips[1], frame, 24);
    // The panel's picture: the label's pixmap where the label places it inside its frame.
    TwDragPlace* pic = p->info->picture();
    ASSERT_TRUE(vmx::waitUntil([&] { return pic->isVisible() && !pic->pixmap().isNull(); }));
    const QRect placed =
        QStyle::alignedRect(pic->layoutDirection(), pic->alignment(), pic->pixmap().size(), pic->contentsRect());
    ASSERT_EQ(placed.size(), QSize(64, 51));
    const QImage panel = vmx::grab(onScreen(pic, placed), "panel picture");
    expectFrame(panel, clips[1], frame, 24);
    // The panel's text names the clicked clip's file.
    EXPECT_TRUE(p->info->text().contains("xvfb1.avi")) << p->info->text().toStdString();
}
