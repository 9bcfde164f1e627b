// ffmpeg as the judge of the bin's pictures: clips it makes, its decode of one frame at a size,
// PSNR over the colour bytes, and media leaves of files read through the registry's formats.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "iformat.h"
#include "twmedia.h"
#include "xocbitem.h"

namespace binjudge {

inline std::string ffmpegMade(const std::string& name, const std::vector<std::string>& args)
{
    const std::string path = vmtest::tempPath(name);
    if (QFile::exists(QString::fromStdString(path))) return path;
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    a.insert(a.end(), args.begin(), args.end());
    a.push_back(path);
    const auto r = vmtest::run(a, true);
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

// PSNR over the colour bytes of two BGRA pictures of one size.
inline double psnrBgr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double se = 0;
    size_t n = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 4; ++i) {
            if (i % 4 == 3) continue;
            const double d = double(p[i]) - double(q[i]);
            se += d * d;
            ++n;
        }
    }
    const double mse = se / double(n);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ffmpeg's decode of one frame of a file, scaled to w x h, as an image.
inline QImage ffmpegFrame(const std::string& file, int frame, int w, int h,
                          const std::vector<std::string>& inputArgs = {})
{
    const auto raw = vmtest::decodeVideo(
        file, "bgra", inputArgs,
        {"-vf", "select=eq(n\\," + std::to_string(frame) + "),scale=" + std::to_string(w) + ":" + std::to_string(h),
         "-frames:v", "1"});
    if (!raw || raw->size() != size_t(w) * h * 4) return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), raw->data() + size_t(y) * w * 4, size_t(w) * 4);
    return img;
}

// Smooth moving colour gradients: a scaler's way with edges does not count, the frame does.
inline const std::string kGradients = "gradients=rate=25:seed=7:n=4:speed=0.1";

// The picture is ffmpeg's decode of the frame at its size (PSNR at least 30 dB over the colour
// bytes; the two decoders' chroma handling differs at the gradients' bands), and clearly closer to
// it than to a neighbouring frame or to the frame upside down.
inline void expectFrame(const QImage& icon, const std::string& file, int frame, int lastFrame)
{
    const QImage judge = ffmpegFrame(file, frame, icon.width(), icon.height());
    ASSERT_FALSE(judge.isNull());
    const double right = psnrBgr(icon, judge);
    EXPECT_GE(right, 30.0) << "frame " << frame;
    const QImage other = ffmpegFrame(file, frame < lastFrame ? frame + 1 : frame - 1, icon.width(), icon.height());
    EXPECT_LT(psnrBgr(icon, other), right - 5);
    EXPECT_LT(psnrBgr(icon, judge.mirrored(false, true)), right - 10);
}

// A media leaf of a file read through the registry's formats.
inline XoCBLeaf* fileLeaf(XoCBItem* folder, const std::string& path, const char* name)
{
    t_TwMedia* m = TwMediaCreate(0);
    char text[384] = {};
    std::strncpy(text, path.c_str(), sizeof text - 1);
    TwMediaGetSet(m, 0, 1, "fullfname", text, nullptr, nullptr);
    TwPlugIFormat::findByMedia(nullptr, m, false);
    auto* l = new XoCBLeaf(folder, ItemMedia, 0, m);
    l->setName(name);
    return l;
}

} // namespace binjudge
