/*
 * Implements two sound outputs behind one interface. The OSS device hands requests to whichever
 * call table is installed at that moment. The null device has no thread or timer: it works out
 * from its clock how many bytes would have played since an anchor point, and derives free space,
 * waiting and position from that number. Callers set format, channels and speed first and then
 * write, because the first write to a WAV file fixes its header.
 */
#include "vmsound.h"

#include <linux/soundcard.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// The C library declares open and ioctl with variable arguments, so these wrappers give them the
// fixed signatures that the table needs.
int sysOpen(const char* path, int flags) { return ::open(path, flags); }
int sysIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
long sysWrite(int fd, const void* data, unsigned long bytes) { return long(::write(fd, data, bytes)); }
int sysClose(int fd) { return ::close(fd); }

const VmOssCalls kSystemCalls = {sysOpen, sysIoctl, sysWrite, sysClose};
// Shared by the whole process and read without a lock. Only the pointer is kept, so an installed
// table must outlive its use.
const VmOssCalls* g_calls = &kSystemCalls;

// Owns the descriptor. A negative fd_ marks the device as closed, and from then on requests fail
// with EBADF without reaching the table.
class OssDevice : public VmSoundDevice {
public:
    explicit OssDevice(int fd) : fd_(fd) {}
    ~OssDevice() override { close(); }
    int ioctl(unsigned long request, void* arg) override
    {
        if (fd_ < 0) return fail();
        return VmOss().ioctl(fd_, request, arg);
    }
    long write(const void* data, unsigned long bytes) override
    {
        if (fd_ < 0) return fail();
        return VmOss().write(fd_, data, bytes);
    }
    int close() override
    {
        if (fd_ < 0) return fail();
        const int r = VmOss().close(fd_);
        // Cleared even when the close failed, so the destructor can't close a number that the
        // system may have given to another file.
        fd_ = -1;
        return r;
    }

private:
    static int fail()
    {
        errno = EBADF;
        return -1;
    }
    int fd_;
};

// Stores the low n bytes of v, lowest first, whatever the byte order of the processor; n is at
// most 4. 48000 (0xBB80) in four bytes becomes 80 BB 00 00.
void putLe(uint8_t* p, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Keeps two running totals in bytes, written_ and what played() computes; their difference is the
// queue. Data itself is not stored, except in the WAV file.
class NullDevice : public VmSoundDevice {
public:
    explicit NullDevice(VmNullDeviceSetup s) : s_(std::move(s))
    {
        // Both functions are replaced when either is missing, since a sleep must advance the same
        // clock that nowUs reads.
        if (!s_.clock.nowUs || !s_.clock.sleepUs) s_.clock = VmSystemSoundClock();
        s_.fragments = std::max(2, s_.fragments);
        s_.fragmentSize = std::max(4, s_.fragmentSize);
        anchorUs_ = s_.clock.nowUs();
    }
    ~NullDevice() override { close(); }

    bool isNull() const override { return true; }

    int ioctl(unsigned long request, void* arg) override
    {
        if (closed_) return fail(EBADF);
        int* value = static_cast<int*>(arg);
        switch (request) {
            // Sleeps for the time the queue needs, then looks again, because the division rounds
            // down and may leave a few bytes. The minimum of 1 ms keeps the loop from spinning on
            // such a remainder.
            case SNDCTL_DSP_SYNC:
                while (pending() > 0) s_.clock.sleepUs(std::max<int64_t>(1000, pending() * 1000000 / bytesPerSecond()));
                return 0;
            case SNDCTL_DSP_RESET:
                // Lowering the written total to the played one empties the queue, while the played
                // total keeps counting on from where it was.
                written_ = played();
                anchor();
                return 0;
            case SNDCTL_DSP_SETFMT:
                if (!value) return fail(EFAULT);
                // A format other than AFMT_U8 is taken as 16-bit little-endian, and the answer
                // written back tells the caller which of the two is in force.
                bits_ = *value == AFMT_U8 ? 8 : 16;
                *value = bits_ == 8 ? AFMT_U8 : AFMT_S16_LE;
                anchor();
                return 0;
            case SNDCTL_DSP_CHANNELS:
                if (!value) return fail(EFAULT);
                if (*value < 1 || *value > 8) return fail(EINVAL);
                channels_ = *value;
                anchor();
                return 0;
            case SNDCTL_DSP_SPEED:
                if (!value) return fail(EFAULT);
                if (*value <= 0) return fail(EINVAL);
                // The rate is brought into range instead of refused, and the caller reads back the
                // result: 500 becomes 1000.
                rate_ = std::clamp(*value, 1000, 192000);
                *value = rate_;
                anchor();
                return 0;
            case SNDCTL_DSP_GETBLKSIZE:
                if (!value) return fail(EFAULT);
                *value = s_.fragmentSize;
                return 0;
            case SNDCTL_DSP_GETOSPACE: {
                if (!arg) return fail(EFAULT);
                auto* info = static_cast<audio_buf_info*>(arg);
                const int64_t room = capacity() - pending();
                info->fragments = int(room / s_.fragmentSize);
                info->fragstotal = s_.fragments;
                info->fragsize = s_.fragmentSize;
                info->bytes = int(room);
                return 0;
            }
            case SNDCTL_DSP_GETOPTR: {
                if (!arg) return fail(EFAULT);
                auto* info = static_cast<count_info*>(arg);
                // Read once, so that the three answers describe the same moment. Blocks counts the
                // fragments finished since the previous query: with 4096-byte fragments, 19200
                // bytes played give 4 at first, and 24576 bytes later on give 2 more.
                const int64_t p = played();
                const int64_t done = p / s_.fragmentSize;
                info->bytes = int(p & 0x7fffffff);
                info->blocks = int(done - reported_);
                info->ptr = int(p % capacity());
                reported_ = done;
                return 0;
            }
            case SOUND_MIXER_WRITE_VOLUME:
                if (!value) return fail(EFAULT);
                volume_ = *value;
                return 0;
            default:
                return fail(EINVAL);
        }
    }

    long write(const void* data, unsigned long bytes) override
    {
        if (closed_) return fail(EBADF);
        if (!data && bytes) return fail(EFAULT);
        const auto* p = static_cast<const uint8_t*>(data);
        unsigned long left = bytes;
        while (left > 0) {
            // Without a new anchor the idle time would count as playing time: after one idle
            // second at 192000 bytes a second, a full queue of 65536 bytes would seem played at
            // once.
            if (pending() == 0) anchor(); // an idle device starts again from now
            const int64_t room = capacity() - pending();
            if (room <= 0) {
                // Wait for one fragment to drain, as a device's blocking write does.
                s_.clock.sleepUs(std::max<int64_t>(1, int64_t(s_.fragmentSize) * 1000000 / bytesPerSecond()));
                continue;
            }
            // Data larger than the free room goes in by pieces, so one write may exceed the whole
            // capacity.
            const unsigned long take = std::min<unsigned long>(left, static_cast<unsigned long>(room));
            keep(p, take);
            written_ += int64_t(take);
            p += take;
            left -= take;
        }
        return long(bytes);
    }

    int close() override
    {
        if (closed_) return fail(EBADF);
        closed_ = true;
        if (wav_) {
            uint8_t n[4];
            // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8
            // plus the samples: 19200 bytes of samples give 19236 here and 19200 at offset 40.
            putLe(n, uint32_t(36 + wavBytes_), 4);
            std::fseek(wav_, 4, SEEK_SET);
            std::fwrite(n, 1, 4, wav_);
            putLe(n, uint32_t(wavBytes_), 4);
            std::fseek(wav_, 40, SEEK_SET);
            std::fwrite(n, 1, 4, wav_);
            std::fclose(wav_);
            wav_ = nullptr;
        }
        return 0;
    }

private:
    static int fail(int e)
    {
        errno = e;
        return -1;
    }
    // Never below 1, since it serves as a divisor.
    int64_t bytesPerSecond() const { return std::max<int64_t>(1, int64_t(rate_) * channels_ * (bits_ / 8)); }
    int64_t capacity() const { return int64_t(s_.fragments) * s_.fragmentSize; }
    // Bytes the device has played by now: the bytes at the anchor plus the drain since.
    int64_t played() const
    {
        const int64_t since = std::max<int64_t>(0, s_.clock.nowUs() - anchorUs_);
        // The limit at written_ stops the count when the queue runs dry. At 192000 bytes a second,
        // 10000 microseconds add 1920 bytes.
        return std::min(written_, playedAtAnchor_ + since * bytesPerSecond() / 1000000);
    }
    int64_t pending() const { return written_ - played(); }
    // Moves the starting point of the calculation to now. The played total must be taken first,
    // because it depends on the old anchorUs_.
    void anchor()
    {
        playedAtAnchor_ = played();
        anchorUs_ = s_.clock.nowUs();
    }
    void keep(const uint8_t* p, unsigned long n)
    {
        if (s_.wavPath.empty()) return;
        // The file is opened at the first accepted data, when the format is known. A failed open
        // is reported once and not tried again, and the device plays on without the file.
        if (!wav_ && !wavFailed_) {
            wav_ = std::fopen(s_.wavPath.c_str(), "wb");
            if (!wav_) {
                wavFailed_ = true;
                std::fprintf(stderr, "Null sound device: cannot write '%s'\n", s_.wavPath.c_str());
                return;
            }
            uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
            putLe(h + 16, 16, 4);
            putLe(h + 20, 1, 2); // PCM
            putLe(h + 22, uint32_t(channels_), 2);
            putLe(h + 24, uint32_t(rate_), 4);
            putLe(h + 28, uint32_t(bytesPerSecond()), 4);
            putLe(h + 32, uint32_t(channels_ * (bits_ / 8)), 2);
            putLe(h + 34, uint32_t(bits_), 2);
            std::memcpy(h + 36, "data", 4);
            std::fwrite(h, 1, sizeof h, wav_);
        }
        if (wav_ && std::fwrite(p, 1, n, wav_) == n) wavBytes_ += int64_t(n);
    }

    VmNullDeviceSetup s_;
    int bits_ = 8; // the OSS defaults: 8-bit mono at 8 kHz
    int channels_ = 1;
    int rate_ = 8000;
    int volume_ = 0;
    int64_t written_ = 0;
    int64_t playedAtAnchor_ = 0;
    int64_t anchorUs_ = 0;
    // Fragments already told to the caller by SNDCTL_DSP_GETOPTR.
    int64_t reported_ = 0;
    bool closed_ = false;
    FILE* wav_ = nullptr;
    bool wavFailed_ = false;
    int64_t wavBytes_ = 0;
};

} // namespace

// The returned pointer lets a test put back the table that was in force before.
const VmOssCalls* VmSetOssCalls(const VmOssCalls* calls)
{
    const VmOssCalls* old = g_calls;
    g_calls = calls ? calls : &kSystemCalls;
    return old;
}

const VmOssCalls& VmOss() { return *g_calls; }

std::unique_ptr<VmSoundDevice> VmOssDevice(int fd)
{
    if (fd < 0) return nullptr;
    return std::make_unique<OssDevice>(fd);
}

VmSoundClock VmSystemSoundClock()
{
    VmSoundClock c;
    c.nowUs = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    c.sleepUs = [](int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); };
    return c;
}

std::unique_ptr<VmSoundDevice> VmNullSoundDevice(VmNullDeviceSetup setup)
{
    // The setup is moved on, so its clock functions and path end up owned by the device.
    return std::make_unique<NullDevice>(std::move(setup));
}

bool VmSoundForcedNull()
{
    const char* v = std::getenv("VM_SOUND");
    return v && std::strcmp(v, "null") == 0;
}

std::string VmSoundWavPath()
{
    // An unset variable gives an empty path, which the null device takes as no file wanted.
    const char* v = std::getenv("VM_SOUND_WAV");
    return v ? std::string(v) : std::string();
}
