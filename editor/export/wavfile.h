// The separate WAV file of an export: RIFF WAVE with 8- or 16-bit PCM samples.
#pragma once

#include <cstdint>

struct t_XoSound;
struct TwAudioOne;
struct t_WavFile;

// Null when the file cannot be opened or the width is not 8 or 16 bits (logged).
t_WavFile* wavFileCreate(const char* fileName, int rate, int channels, int bits);
// Bytes appended, 0 when nothing was (also once the data would pass what the sizes can hold).
uint32_t wavFileWrite(t_WavFile* wav, t_XoSound* sound);
uint32_t wavFileWrite(t_WavFile* wav, TwAudioOne* audio);
// Writes the sizes, closes the file and frees the handle. The file takes its name only when kept
// (the export completed): otherwise a file already under the name stays as it was.
void wavFileClose(t_WavFile* wav, bool keep = true);

// The most sample bytes a file can hold: the RIFF size (36 + data) must fit 32 bits.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;
// The file being written: beside the name until it is closed and kept.
const char* wavFileWritingName(const t_WavFile* wav);
// For tests: pretends that many bytes were already written.
void wavFileSetWritten(t_WavFile* wav, uint32_t bytes);
