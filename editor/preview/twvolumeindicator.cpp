/*
 * Turns playback sound into peak levels in dB and draws them as horizontal bars with held peaks. A
 * playback loop lets set_volume_samples fill an array chunk by chunk, then gives setLevels the
 * pick that belongs to the frame on show. The widget draws into a back image: fullRepaint builds
 * labels, colour ramp and clip region, drawBars then changes what moved since the last levels, and
 * paintEvent copies the image out. A new size, channel count or reference level sets needFull_, so
 * ensureBack rebuilds the image before it is next used.
 */
#include "twvolumeindicator.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "twaudioone.h"

int VOLPICK_FREQ = 25;

void set_volume_samples(float* levels, int count, TwAudioOne* chunk, double origin)
{
    if (!levels || !chunk || !chunk->buffer || count <= 0) return;
    const int ch = int(chunk->channels);
    if (ch <= 0) return;
    // The small addition keeps a start just under a pick boundary from falling into the pick
    // before. With origin 10, from 10.5 and two channels this gives 25.005, so 25, which the
    // remainder step lowers to 24: channel 0 of pick 12.
    const double start = (chunk->from - origin + 0.0001) * VOLPICK_FREQ * ch;
    if (start < 0 || start > double(INT32_MAX)) return;
    int64_t pos = int64_t(start);
    pos -= pos % ch;
    const uint32_t step = chunk->rate / uint32_t(VOLPICK_FREQ);
    // A rate below 25 gives step 0, with which the loop would never advance.
    if (step == 0) return;
    const uint32_t frames = chunk->samples;
    const int bits = int(chunk->bits);
    if (bits != 16 && bits != 8) return;
    for (uint32_t i = 0; i < frames; i += step) {
        if (pos + ch >= count) break; // the array's last slot is never written
        // The chunk's last pick may cover fewer frames than a full step.
        const uint32_t m = std::min(step, frames - i);
        float* pick = levels + pos;
        for (int c = 0; c < ch; ++c) pick[c] = 0.0f;
        for (uint32_t k = 0; k < m; ++k) {
            const size_t at = size_t(i + k) * size_t(ch);
            for (int c = 0; c < ch; ++c) {
                float v;
                if (bits == 16) {
                    const auto* s = reinterpret_cast<const int16_t*>(chunk->buffer);
                    // Widening to int first lets -32768 become 32768, which is exactly 1.0.
                    v = float(std::abs(int(s[at + c]))) * (1.0f / 32768.0f);
                } else {
                    // 8-bit samples are unsigned around 127.5, so 0 and 255 both give 1.0.
                    v = std::fabs(float(chunk->buffer[at + c]) / 127.5f - 1.0f);
                }
                if (v > pick[c]) pick[c] = v;
            }
        }
        // A zero peak has no finite logarithm and gets the lowest float instead; a peak of 0.5
        // gives about -6 dB.
        for (int c = 0; c < ch; ++c) pick[c] = pick[c] == 0.0f ? -FLT_MAX : 20.0f * std::log10(pick[c]);
        pos += ch;
    }
}

TwVolumeIndicator::TwVolumeIndicator(int channels, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TwVolumeIndicator"));
    setWindowTitle(tr("Volume"));
    setFixedHeight(25);
    setFixedWidth(168);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    clock_.start();
    channels_ = std::clamp(channels, 1, kMaxChannels);
    QFont f(QStringLiteral("Arial"), 8);
    f.setPixelSize(std::max(1, (25 - 4) / channels_));
    setFont(f);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Also gives the level and hold arrays their first values, as they have no initialisers.
    allReset();
}

int TwVolumeIndicator::barLength(float v) const
{
    v = std::clamp(v, -50.0f, 0.0f);
    // At width 168 the full length is 134, so -25 dB gives 67.
    return int((v / 50.0f + 1.0f) * float(width() - 34));
}

void TwVolumeIndicator::setChannels(int n)
{
    channels_ = std::clamp(n, 1, kMaxChannels);
    const int h = 12 * std::max(channels_, 2) + 1;
    setFixedHeight(h);
    QFont f = font();
    f.setPixelSize(std::max(1, (h - 2) / std::max(channels_, 2)));
    setFont(f);
    allReset();
}

void TwVolumeIndicator::setLevels(const float* values)
{
    if (!values || !ensureBack()) return;
    // The clamp also brings the huge negative value of a silent pick to -50, an empty bar.
    for (int c = 0; c < channels_; ++c) level_[c] = std::clamp(values[c], -50.0f, 0.0f);
    QPainter p(&back_);
    // The clip lets the bars reach the segments and the number column but not the gaps between
    // them.
    p.setClipRegion(barRegion_);
    drawBars(p);
    p.end();
    update();
}

void TwVolumeIndicator::setRefLevels(float yellowFrom, float redFrom)
{
    ref1_ = yellowFrom;
    ref2_ = redFrom;
    needFull_ = true;
    update();
}

void TwVolumeIndicator::allReset()
{
    for (int c = 0; c < channels_; ++c) {
        level_[c] = shownLevel_[c] = -50.0f;
        shownLength_[c] = holdLength_[c] = holdTime_[c] = 0;
        heldText_[c].clear();
    }
    clock_.restart();
    needFull_ = true;
    repaint();
}

void TwVolumeIndicator::resizeEvent(QResizeEvent*) { needFull_ = true; }

bool TwVolumeIndicator::ensureBack()
{
    // Without an area there is no image to paint on, and callers return.
    if (width() <= 0 || height() <= 0) return false;
    if (needFull_ || back_.size() != size()) fullRepaint();
    return !back_.isNull();
}

void TwVolumeIndicator::paintEvent(QPaintEvent* e)
{
    if (!ensureBack()) return;
    QPainter p(this);
    p.drawImage(e->rect(), back_, e->rect());
}

void TwVolumeIndicator::fullRepaint()
{
    const int W = width(), H = height();
    back_ = QImage(W, H, QImage::Format_RGB32);
    needFull_ = false;
    QPainter p(&back_);
    p.fillRect(back_.rect(), palette().color(QPalette::Window));
    // Channel labels.
    QFont f = font();
    f.setPixelSize(std::max(1, (H - 2) / std::max(channels_, 2)));
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    if (channels_ == 1) {
        p.drawText(QRect(QPoint(0, 0), QPoint(15, H - 1)), Qt::AlignCenter, QStringLiteral("M"));
    } else if (channels_ == 2) {
        p.drawText(QRect(QPoint(0, 0), QPoint(15, H / 2 - 1)), Qt::AlignCenter, QStringLiteral("L"));
        p.drawText(QRect(QPoint(0, H / 2), QPoint(15, 2 * (H / 2) - 1)), Qt::AlignCenter, QStringLiteral("R"));
    } else {
        for (int c = 0; c < channels_; ++c)
            p.drawText(QRect(QPoint(0, H * c / channels_), QPoint(15, H * c / channels_ + H / channels_ - 1)),
                       Qt::AlignCenter, QStringLiteral("C%1").arg(c + 1));
    }
    p.fillRect(16, 0, W - 16, H, frameBrush_);
    // The three-zone bar.
    const int bw = std::max(1, W - 32);
    barImage_ = QPixmap(bw, H);
    {
        QPainter b(&barImage_);
        // At width 168 the ramp is 136 wide; with limits of -20 and -5 yellow starts at 81 and red
        // at 122.
        const int a = int((ref1_ / 50.0f + 1.0f) * float(bw));
        const int z = int((ref2_ / 50.0f + 1.0f) * float(bw));
        b.fillRect(0, 0, a, H, greenBrush_);
        b.fillRect(a, 0, z - a, H, yellowBrush_);
        b.fillRect(z, 0, bw - z, H, redBrush_);
    }
    // Segments of every row and the number column.
    const int s = (W - 39) / 5;
    // Two channels at height 25 give rows of 11 pixels, the same height drawBars computes. A
    // single channel takes the middle half instead, and the clip trims its taller bar to that.
    int r = (H - channels_ - 1) / channels_;
    int y0 = 1;
    if (channels_ == 1) {
        r = H / 2;
        y0 = H / 4;
    }
    QRegion region;
    for (int c = 0; c < channels_; ++c) {
        const int top = y0 + c * (r + 1);
        // At width 168 s is 25, so segments start at 18, 44, 70, 96 and 122.
        for (int k = 0; k < 5; ++k) region += QRect(18 + k * (s + 1), top, s, r);
    }
    region += QRect(QPoint(W - 16, 0), QPoint(W - 1, H - 1));
    barRegion_ = region;
    p.setClipRegion(region);
    p.fillRect(16, 0, W - 32, H, darkBrush_);
    drawBars(p);
}

// Draws the difference between the shown and the new lengths, so it relies on the back image still
// holding the previous bars.
void TwVolumeIndicator::drawBars(QPainter& p)
{
    const int W = width(), H = height();
    const int bh = (H - 1 - channels_) / channels_;
    const int now = int(std::min<qint64>(elapsed_ ? elapsed_() : clock_.elapsed(), INT32_MAX));
    for (int i = 0; i < channels_; ++i) {
        const int y = i * (bh + 1) + 1;
        const int x = barLength(level_[i]);
        const int age = now - holdTime_[i];
        const QRect box(W - 16, H * i / channels_, 16, H / channels_);
        // After two seconds the held peak expires: its two-pixel mark is darkened if the bar no
        // longer covers it, and the number goes once the bar is empty.
        if (age > 2000) {
            if (x < holdLength_[i]) p.fillRect(holdLength_[i] + 16, y, 2, bh, darkBrush_);
            if (x == 0 && shownLength_[i] == 0) {
                p.fillRect(box, frameBrush_);
                heldText_[i].clear();
            }
            holdLength_[i] = 0;
        }
        if (x >= shownLength_[i]) {
            if (x > 0) p.drawPixmap(18, y, barImage_, 0, 0, x, bh);
            // Clearing the time makes the hold count as expired once the clock is past two
            // seconds, so the next fall sets a new peak.
            if (x >= holdLength_[i]) holdTime_[i] = 0;
        } else if (age <= 2000) {
            p.fillRect(x + 18, y, shownLength_[i] - x, bh, darkBrush_);
        } else {
            holdLength_[i] = shownLength_[i];
            holdTime_[i] = now;
            // Two lit pixels remain as the peak mark: a fall from 100 to 60 darkens 78 to 115 and
            // leaves 116 and 117, where the expiry above erases them.
            p.fillRect(x + 18, y, holdLength_[i] - x - 2, bh, darkBrush_);
            if (level_[i] > -50.0f) {
                p.fillRect(box, frameBrush_);
                heldText_[i] = QString::number(int(shownLevel_[i] + 0.5f));
                p.setPen(numberColour_);
                p.drawText(QRect(QPoint(W - 16, H * i / channels_), QPoint(W - 1, H * i / channels_ + H / channels_ - 1)),
                           Qt::AlignCenter, heldText_[i]);
            }
        }
        shownLength_[i] = x;
        shownLevel_[i] = level_[i];
    }
}
