// Output presets: an output format with the settings of one export.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

class TwPlugOFormat;

enum : uint16_t { XO_REC_OUTPUTPRESET = 0xCF2B };

class TwOutputPreset {
public:
    TwOutputPreset();
    explicit TwOutputPreset(const QString& name);
    ~TwOutputPreset();
    TwOutputPreset(const TwOutputPreset&) = delete;
    TwOutputPreset& operator=(const TwOutputPreset&) = delete;

    void init();
    void addToList();
    void removeFromList();
    TwOutputPreset* Copy() const;
    void CopyTo(TwOutputPreset* dst) const;
    int setFormat(TwPlugOFormat* format);
    // The PAL DV picture and sound: 720x576 4:3 (pixel aspect 16/15) at 25 frames a second,
    // lower field first, 48 kHz stereo 16-bit.
    void setPalDv();
    int checkoutFormatSettings(bool checkOnly, QString* error);
    int save(FILE* f) const;
    // 1, or 0 at the first unreadable part. Numbers outside the limits below are refused too:
    // the preset keeps the numbers it had and *refused (when given) is set.
    int load(FILE* f, int version, bool* refused = nullptr);
    QString text() const;

    // The registered format named by Format, or null.
    TwPlugOFormat* format() const;
    // Whether the numbers are ones an export can work with (see the limits below); a preset read
    // from a file or the configuration that breaks them is refused.
    bool numbersValid() const;

    // Largest picture: each side and the whole, as the preset panel takes them (64 MB of 32-bit
    // pixels); rates, sound channels and sample bits beyond any format the editor writes.
    static constexpr uint32_t kMaxSide = 32000;
    static constexpr double kMaxPixels = 16000000;
    static constexpr double kMaxPixelAspect = 100;
    static constexpr double kMaxImageAspect = kMaxSide / 0.01; // one column, pixel aspect 0.01
    static constexpr double kMaxFrameRate = 1000;
    static constexpr uint32_t kMaxSampleRate = 768000;
    static constexpr uint32_t kMaxChannels = 64;
    static constexpr uint32_t kMaxBits = 32;

    QString Name;
    uint32_t Flags = 0; // bit 0 writes pictures, bit 1 writes sound
    char FileName[384] = {};
    uint32_t Width = 352;
    uint32_t Height = 288;
    double Aspect = 1.0;    // pixel aspect ratio
    double ImAspect = 0.75; // displayed height / displayed width
    double Timebase = 25.0;
    uint32_t Digits = 0;
    uint32_t Step = 1;
    uint32_t Fields = 0; // 0 progressive, 1 upper first, 2 lower first
    uint32_t Timealign = 0;
    uint32_t Channels = 2;
    uint32_t Rate = 44100;
    uint32_t Bits = 16;
    char Format[128] = {};
    void* FormatParams = nullptr;
    TwOutputPreset* next = nullptr;
    TwOutputPreset* prev = nullptr;

    static TwOutputPreset* list;

private:
    void fillHost(struct t_XoHostInfo* hi) const;
    void freeParams();
};
