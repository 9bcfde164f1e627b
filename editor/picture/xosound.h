// t_XoSound: the sound record shared with plug-ins (interleaved 32-bit floats).
#pragma once
#include <cstddef>
#include <cstdint>

#include "velmira/xorecords.h" // t_XoSound

extern "C" {

// Sounds made by XoSoundCreate and XoSoundCopy minus XoSoundDelete (unlocked).
extern int32_t xosoundnum;

// trunc(to * rate + 0.0001) - trunc(from * rate + 0.0001)
int64_t XoSoundFrameCount(double from, double to, uint32_t rate);

t_XoSound* XoSoundCreate(double from, double to, uint32_t rate, uint32_t channels);
void XoSoundDelete(t_XoSound* sound);
long XoSoundRAM(t_XoSound* sound);
t_XoSound* XoSoundCopy(t_XoSound* sound);
int XoSoundEnsample(t_XoSound* sound, void* data, long size, uint32_t rate, uint32_t channels, uint32_t bits);
long XoSoundDesample(t_XoSound* sound, void* out, uint32_t rate, uint32_t channels, uint32_t bits);
t_XoSound* XoSoundConvertSPS(t_XoSound* sound, uint32_t rate);
t_XoSound* XoSoundConvertChannels(t_XoSound* sound, uint32_t channels);
int XoSoundWriteIn(t_XoSound* target, t_XoSound* source, double time);

} // extern "C"
