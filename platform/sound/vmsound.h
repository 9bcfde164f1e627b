// Sound output devices that speak the OSS interface: the OSS device itself, reached through a
// replaceable table of system calls, and a null device that plays nothing at the pace of its
// sample rate and can keep what it was given in a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The system calls an OSS device is driven with. Tests install a fake device.
struct VmOssCalls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    long (*write)(int fd, const void* data, unsigned long bytes);
    int (*close)(int fd);
};
// Installs a table (null: the system's own); returns the one it replaces.
const VmOssCalls* VmSetOssCalls(const VmOssCalls* calls);
const VmOssCalls& VmOss();

// One open output. Requests are the OSS ones (SNDCTL_DSP_*, SOUND_MIXER_WRITE_VOLUME) with
// their argument records; results follow ioctl and write (negative: failure, errno set).
class VmSoundDevice {
public:
    virtual ~VmSoundDevice() = default;
    virtual int ioctl(unsigned long request, void* arg) = 0;
    virtual long write(const void* data, unsigned long bytes) = 0;
    // Closes the device; later calls fail. Returns what the close returned.
    virtual int close() = 0;
    virtual bool isNull() const { return false; }
};

// An OSS device over an open descriptor, driven through VmOss(); it closes the descriptor.
std::unique_ptr<VmSoundDevice> VmOssDevice(int fd);

// Time of the null device: a monotonic clock in microseconds and a sleep.
struct VmSoundClock {
    std::function<int64_t()> nowUs;
    std::function<void(int64_t)> sleepUs;
};
VmSoundClock VmSystemSoundClock();

// The null device: fragments of fragmentSize bytes, drained at the rate set with
// SNDCTL_DSP_SPEED times the frame size. A write waits, like a device's, until the
// fragments hold it. With a file name every accepted byte goes to that WAV file, whose header
// is completed by close.
struct VmNullDeviceSetup {
    int fragments = 16;
    int fragmentSize = 4096;
    std::string wavPath;
    VmSoundClock clock;
};
std::unique_ptr<VmSoundDevice> VmNullSoundDevice(VmNullDeviceSetup setup);

// The environment's wishes: VM_SOUND=null plays on the null device even where an OSS device
// exists; VM_SOUND_WAV names the file the null device writes.
bool VmSoundForcedNull();
std::string VmSoundWavPath();
