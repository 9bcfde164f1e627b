#include "wavfile.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "replacefile.h"
#include "twaudioone.h"
#include "xorip.h"
#include "xosound.h"

struct t_WavFile {
    explicit t_WavFile(const char* name) : out(name) {}
    VmReplaceFile out; // the file is written beside the name and takes it when kept
    FILE* file = nullptr;
    uint32_t dataBytes = 0;
    int rate = 0;
    int channels = 0;
    int bits = 0;
    uint8_t* buffer = nullptr;
    int capacity = 0;
    bool full = false; // the size limit was reached: nothing more is appended
};

namespace {

void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Whether size more bytes still fit; logs once when they do not.
bool room(t_WavFile* w, uint64_t size)
{
    if (w->full) return false;
    if (uint64_t(w->dataBytes) + size <= kWavDataLimit) return true;
    w->full = true;
    XoExportLog(QStringLiteral("* WAV file reached its size limit (4 GB); the rest of the sound is not written"));
    return false;
}

uint32_t append(t_WavFile* w, const void* data, size_t size)
{
    if (!room(w, size)) return 0;
    if (std::fwrite(data, size, 1, w->file) != 1) return 0;
    w->dataBytes += uint32_t(size);
    return uint32_t(size);
}

} // namespace

t_WavFile* wavFileCreate(const char* fileName, int rate, int channels, int bits)
{
    if (bits != 8 && bits != 16) {
        // Only 8- and 16-bit samples can be converted; a header for another width would
        // describe a file that never receives a sample.
        XoExportLog(QStringLiteral("* Separate WAV file not written: %1 bits per sample (only 8 and 16)").arg(bits));
        return nullptr;
    }
    if (!fileName || rate <= 0 || channels <= 0) return nullptr;
    auto* w = new (std::nothrow) t_WavFile(fileName);
    if (!w) return nullptr;
    const uint32_t B = uint32_t(bits / 8);
    // A planted link under the name is replaced, never written through; a file already there
    // stays until the export completes.
    const int fd = w->out.open(O_WRONLY, 0666);
    w->file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!w->file) {
        delete w;
        return nullptr;
    }
    w->out.disown();
    const uint32_t second = uint32_t(rate) * uint32_t(channels) * B;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + second);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, uint32_t(channels));
    put32(h + 24, uint32_t(rate));
    put32(h + 28, second);
    put16(h + 32, uint32_t(channels) * B);
    put16(h + 34, B * 8);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, second);
    std::fwrite(h, sizeof h, 1, w->file);
    std::fflush(w->file); // the header is on disk from the start
    w->rate = rate;
    w->channels = channels;
    w->bits = bits;
    return w;
}

uint32_t wavFileWrite(t_WavFile* w, t_XoSound* sound)
{
    if (!w || !sound) return 0;
    const long size = XoSoundDesample(sound, nullptr, uint32_t(w->rate), uint32_t(w->channels), uint32_t(w->bits));
    if (size < 1) return 0;
    if (size > w->capacity) {
        std::free(w->buffer);
        w->buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
        w->capacity = w->buffer ? int(size) : 0;
        if (!w->buffer) return 0;
    }
    XoSoundDesample(sound, w->buffer, uint32_t(w->rate), uint32_t(w->channels), uint32_t(w->bits));
    return append(w, w->buffer, size_t(size));
}

uint32_t wavFileWrite(t_WavFile* w, TwAudioOne* audio)
{
    if (!w || !audio) return 0;
    TwAudioOne* tmp = TwAudioOneCreate(audio->from, audio->to, TW_LAYOUT_RAW, uint32_t(w->rate), uint32_t(w->channels),
                                       uint32_t(w->bits));
    if (!tmp) return 0;
    uint32_t written = 0;
    if (TwAudioOneConvert(tmp, audio)) {
        const size_t size = size_t(tmp->samples) * uint32_t(w->channels) * uint32_t(w->bits / 8);
        written = append(w, tmp->buffer, size);
    }
    TwAudioOneDelete(tmp);
    return written;
}

void wavFileClose(t_WavFile* w, bool keep)
{
    if (!w) return;
    uint8_t v[4];
    put32(v, w->dataBytes);
    bool ok = std::fseek(w->file, 40, SEEK_SET) == 0 && std::fwrite(v, 4, 1, w->file) == 1;
    put32(v, 36 + w->dataBytes);
    ok = ok && std::fseek(w->file, 4, SEEK_SET) == 0 && std::fwrite(v, 4, 1, w->file) == 1;
    std::fseek(w->file, 0, SEEK_END);
    ok = std::fclose(w->file) == 0 && ok;
    if (keep && !(ok && w->out.commit())) XoExportLog(QStringLiteral("* Separate WAV file could not be written"));
    std::free(w->buffer);
    delete w; // a file not kept goes with its temporary name
}

const char* wavFileWritingName(const t_WavFile* w) { return w ? w->out.temporaryName().c_str() : nullptr; }

void wavFileSetWritten(t_WavFile* w, uint32_t bytes)
{
    if (w) w->dataBytes = bytes;
}
