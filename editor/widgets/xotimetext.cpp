#include "xotimetext.h"

#include <cmath>
#include <cstdio>

namespace {

// Guards against floating-point error just below a whole unit.
constexpr double kGuard = 1e-5;
constexpr double kFrameGuard = 1e-6;

// trunc(v) mod m for any finite v, without a 32-bit overflow on long times.
int wholeMod(double v, int m)
{
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::fmod(std::trunc(v), m));
}

int clampInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

QString framesText(double x)
{
    if (x < 0) return QStringLiteral("-") + framesText(-x);
    const double n = std::trunc(x + kGuard);
    char buf[352];
    if (x - n > kGuard)
        std::snprintf(buf, sizeof buf, "%.1f", x);
    else
        std::snprintf(buf, sizeof buf, "%.0f", n);
    return QString::fromLatin1(buf);
}

QString secondsText(double t)
{
    if (t < 0) return QStringLiteral("-") + secondsText(-t);
    const double g = t + kGuard;
    double h = std::trunc(g / 3600);
    int m = wholeMod(g / 60, 60);
    double s = t - 3600 * h - 60.0 * m;
    // The guard may count the next minute while the rest lies just below it; the figure stays in
    // [0, 60) once rounded to hundredths.
    if (s < 0) s = 0;
    QString figure = QString::number(s, 'f', 2);
    if (figure == QLatin1String("60.00")) {
        figure = QStringLiteral("0.00");
        if (++m == 60) {
            m = 0;
            h += 1;
        }
    }
    const int hh = wholeMod(h, 24);
    QString text;
    if (hh > 0)
        text = QString::number(hh) + QStringLiteral("h ") + QString::number(m) + QStringLiteral("m ");
    else if (m > 0)
        text = QString::number(m) + QStringLiteral("m ");
    return text + figure + QStringLiteral("s");
}

} // namespace

namespace XoTimeText {

void timeSmpte(double time, double timebase, int* hh, int* mm, int* ss, int* ff)
{
    const double t = std::fabs(time);
    const double g = t + kGuard;
    *hh = wholeMod(g / 3600, 24);
    *mm = wholeMod(g / 60, 60);
    *ss = wholeMod(g, 60);
    *ff = clampInt(std::trunc((t - std::trunc(t)) * timebase + kFrameGuard));
    if (wholeMod(t, 60) != *ss) *ff = 0;
}

QString timeText(double time, double timebase, XoTimeStyle style)
{
    if (style == XO_TIME_FRAMES) return framesText(time * timebase);
    if (style == XO_TIME_SECONDS) return secondsText(time);
    int h, m, s, f;
    timeSmpte(time, timebase, &h, &m, &s, &f);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.2d:%.2d:%.2d:%.2d", time < 0 ? "-" : " ", h, m, s, f);
    return QString::fromLatin1(buf);
}

} // namespace XoTimeText
