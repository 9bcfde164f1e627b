// A file written under a temporary name beside its own and renamed over it once whole: a link
// planted under the name is replaced, never followed, and a write that stops or fails leaves
// under the name what was there before (or nothing), never a part.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

class VmReplaceFile {
public:
    explicit VmReplaceFile(std::string name) : name_(std::move(name)) {}
    ~VmReplaceFile() { abandon(); }
    VmReplaceFile(const VmReplaceFile&) = delete;
    VmReplaceFile& operator=(const VmReplaceFile&) = delete;

    // Creates the temporary file ("<name>.<pid>-<n>.part", never an existing one or a link; the
    // umask applies to the mode); its descriptor, or -1.
    int open(int access = O_WRONLY, mode_t mode = 0644)
    {
        static std::atomic<unsigned> serial{0};
        for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
            temp_ = name_ + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part";
            fd_ = ::open(temp_.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) temp_.clear();
        owned_ = fd_ >= 0;
        return fd_;
    }
    // The descriptor is the caller's from now on (a stream made over it closes it); commit then
    // only renames.
    void disown() { owned_ = false; }
    // Closes the descriptor (when still held) and renames the file over the name; false, with the
    // temporary file removed, when either fails.
    bool commit()
    {
        if (temp_.empty()) return false;
        bool ok = true;
        if (owned_) ok = ::close(fd_) == 0;
        owned_ = false;
        fd_ = -1;
        ok = ok && std::rename(temp_.c_str(), name_.c_str()) == 0;
        if (!ok) ::unlink(temp_.c_str());
        temp_.clear();
        return ok;
    }
    // Closes (when held) and removes the temporary file; the name keeps what it had.
    void abandon()
    {
        if (owned_) ::close(fd_);
        owned_ = false;
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }
    const std::string& temporaryName() const { return temp_; }

private:
    std::string name_, temp_;
    int fd_ = -1;
    bool owned_ = false;
};
