#include "xotimepic.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "umpimmediate.h"
#include "xopic.h"

namespace {

constexpr double kTimeMax = 356400.0;
constexpr double kEps = 0.00001;

XoTimeTextSource g_source = nullptr;

// B, G, R from the pixel; alpha by the caller's rule.
template <class Alpha>
t_XoPic* picFromImage(const QImage& source, Alpha alpha)
{
    if (source.isNull()) return nullptr;
    const QImage img = source.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
    t_XoPic* pic = XoPicCreate(img.width(), img.height(), 32);
    if (!pic || !pic->pix32) {
        if (pic) XoPicDelete(pic);
        return nullptr;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(pic->pix32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x, out += 4) {
            const QRgb p = row[x];
            out[0] = uint8_t(qBlue(p));
            out[1] = uint8_t(qGreen(p));
            out[2] = uint8_t(qRed(p));
            out[3] = alpha(p);
        }
    }
    return pic;
}

} // namespace

void XoTimeSegAlign(double* start, double* end, double timeBase)
{
    // Out of range times align as the nearest in-range ones, so the whole part always fits.
    auto tame = [](double t) { return std::isfinite(t) ? std::clamp(t, -1.0, kTimeMax + 1) : 0.0; };
    const double a = tame(*start), b = tame(*end);
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    if (!(timeBase > 0) || !std::isfinite(timeBase)) {
        *start = low;
        *end = high;
        return;
    }
    const double step = 1 / timeBase;
    double s = int32_t(low * timeBase + kEps) / timeBase;
    if (s < 0)
        s = 0;
    else if (s > kTimeMax - step)
        s = kTimeMax - step;
    double e = int32_t(high * timeBase + 1 - kEps) / timeBase;
    if (e > kTimeMax) e = kTimeMax;
    *start = s;
    *end = e - s + kEps >= step ? e : s + step;
}

void XoSetTimeTextSource(XoTimeTextSource source) { g_source = source; }

QString XoTimeToString(double seconds)
{
    double base = 25;
    XoTimeStyle style = XO_TIME_SECONDS;
    if (g_source && !g_source(&base, &style)) {
        base = 25;
        style = XO_TIME_SECONDS;
    }
    // Time code names whole frames; a time between two (a clip moved freely in fill mode, or one
    // made at another rate) shows the frame it lies in and the part of it in hundredths, so the
    // text never claims the frame before it as the clip's first. The frame's own time code names
    // it: at rates that are not whole numbers a second of the clock can begin inside a frame.
    double shown = seconds;
    QString part;
    if (style != XO_TIME_FRAMES && style != XO_TIME_SECONDS && base > 0 && std::isfinite(seconds)) {
        const double x = std::fabs(seconds) * base;
        const double frame = std::trunc(x + kEps);
        if (x - frame > kEps) {
            shown = frame / base;
            part = QStringLiteral(".%1").arg(int((x - frame) * 100), 2, 10, QLatin1Char('0'));
        }
    }
    QString text = XoTimeText::timeText(shown, base, style);
    if (!part.isEmpty()) {
        if (seconds < 0 && !text.isEmpty()) text[0] = QLatin1Char('-'); // also when the frame is 0
        text += part;
    }
    return text;
}

void hue_to_rgb(int hue, unsigned char* red, unsigned char* green, unsigned char* blue)
{
    int r, g, b;
    if (hue <= 255) {
        r = 255, g = hue, b = 0;
    } else if (hue <= 509) {
        r = 510 - hue, g = 255, b = 0;
    } else if (hue <= 764) {
        r = 0, g = 255, b = hue - 510;
    } else if (hue <= 1019) {
        r = 0, g = 1020 - hue, b = 255;
    } else if (hue <= 1274) {
        r = hue - 1020, g = 0, b = 255;
    } else {
        r = 255, g = 0, b = 1530 - hue;
    }
    *red = static_cast<unsigned char>(r & 0xFF);
    *green = static_cast<unsigned char>(g & 0xFF);
    *blue = static_cast<unsigned char>(b & 0xFF);
}

t_XoPic* XoPicFromQImage(QImage* image)
{
    if (!image) return nullptr;
    return picFromImage(*image, [](QRgb p) { return uint8_t(qRed(p) > 240 ? qRed(p) : 0); });
}

t_XoPic* XoPicFromXPM(const char** xpm)
{
    if (!xpm || !*xpm) return nullptr;
    const QImage img(xpm);
    return picFromImage(img, [](QRgb) { return uint8_t(255); });
}

namespace {

t_XoPic* sample(const char* const* xpm, int width, int height)
{
    QImage img(const_cast<const char**>(xpm));
    if (img.isNull()) return nullptr;
    img = img.convertToFormat(QImage::Format_RGB32)
              .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return XoPicFromQImage(&img);
}

} // namespace

bool buildIconFrames(TwClip* clip, TwEffect* effect, int width, int height, t_XoPic** pictures, int count)
{
    if (!clip && !effect) return false;
    TwEffect* e = clip ? clip->effect : effect;
    if (!e || !pictures || count <= 0 || width <= 0 || height <= 0) return false;
    const int inputs = e->df ? e->df->dataInputsNumber(nullptr) : 0;
    if (inputs > 2) return false;
    if (!e->RenderVideoFunction && !e->RenderVideoFunctionRT && !e->MakeVideoUMP) return false;
    TwClip* temp = nullptr;
    if (!clip) {
        temp = new (std::nothrow) TwClip(e);
        if (!temp) return false;
        clip = temp;
    }
    t_XoPic* a = nullptr;
    t_XoPic* b = nullptr;
    if (inputs == 1) {
        a = sample(XpmFXInput, width, height);
    } else if (inputs == 2) {
        a = sample(XpmAInput, width, height);
        b = sample(XpmBInput, width, height);
    }
    const int r = TwRenderClip(clip, pictures, count, width, height, a, b);
    XoPicDelete(a);
    XoPicDelete(b);
    delete temp;
    return r == 1;
}
