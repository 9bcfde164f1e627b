// The audio level meter: peak levels of playback chunks, 25 picks a second, and the segmented
// meter widget that shows them in dB with a two-second peak hold.
#pragma once

#include <QBrush>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <functional>

struct TwAudioOne;

// Level picks a second.
extern int VOLPICK_FREQ;

// Writes the picks of one 8- or 16-bit chunk into the level array of count floats whose pick 0
// begins at origin: entry pick x channels + c is 20 log10 of channel c's peak (full scale 1.0)
// over that 1/25 s; digital silence gives -3.4028235e38.
void set_volume_samples(float* levels, int count, TwAudioOne* chunk, double origin);

class TwVolumeIndicator : public QWidget {
    Q_OBJECT
public:
    TwVolumeIndicator(int channels, QWidget* parent);
    ~TwVolumeIndicator() override = default;

    static constexpr int kMaxChannels = 6;

    // 1..6 bars; the height follows (12 x max(n, 2) + 1).
    void setChannels(int n);
    // The first channels values (dB, held to -50..0) become the levels and the bars move.
    void setLevels(const float* values);
    void setRefLevels(float yellowFrom, float redFrom);
    void allReset();

    int channels() const { return channels_; }
    float level(int c) const { return level_[c]; }
    int shownLength(int c) const { return shownLength_[c]; }
    int holdLength(int c) const { return holdLength_[c]; }
    // The held peak printed in channel c's number box (empty when none is shown).
    QString heldText(int c) const { return heldText_[c]; }
    // The picture the widget shows (its back image).
    const QImage& picture() const { return back_; }
    // The bar length of a level: (v / 50 + 1) x (W - 34) pixels, toward zero.
    int barLength(float v) const;
    // Milliseconds of the meter clock from its last start; tests give their own clock.
    void setClock(std::function<qint64()> elapsed) { elapsed_ = std::move(elapsed); }

signals:
    void signalValueChanged(int ch, int value);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fullRepaint();
    void drawBars(QPainter& p);
    bool ensureBack();

    int channels_ = 2;
    float level_[kMaxChannels];
    float shownLevel_[kMaxChannels];
    int shownLength_[kMaxChannels];
    int holdLength_[kMaxChannels];
    int holdTime_[kMaxChannels];
    QString heldText_[kMaxChannels];
    QRegion barRegion_;
    QElapsedTimer clock_;
    std::function<qint64()> elapsed_;
    float ref1_ = -20.0f;
    float ref2_ = -5.0f;
    QPixmap barImage_;
    QColor numberColour_{200, 200, 200};
    QBrush darkBrush_{QColor(0, 0, 0)};
    QBrush frameBrush_{QColor(88, 88, 88)};
    QBrush greenBrush_{QColor(0, 200, 0)};
    QBrush yellowBrush_{QColor(200, 200, 0)};
    QBrush redBrush_{QColor(220, 80, 0)};
    QImage back_;
    bool needFull_ = true;
};
