// The kit's memory and file output streams.
#include "common/mpegkit.h"
#include "nofollow.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Holds its own copy of the info bytes, so the caller's record may go away after the call.
struct Notice {
    uint32_t code;
    uint64_t position;
    uint32_t size;
    std::vector<uint8_t> info;
};

// The writer fills area and a commit appends it to data. bs.priv points back to this object, which
// is how each callback finds its state.
struct MemStream {
    bufstream bs{};
    uint32_t capacity = 0;
    std::vector<uint8_t> data; // committed bytes
    std::vector<uint8_t> area; // the area handed out last
    std::vector<Notice> notices;
    int goodCommits = -1; // commits left before they fail; -1 never
    // While nonzero, each request returns null.
    int failRequests = 0;
};

MemStream* mem(bufstream* bs) { return static_cast<MemStream*>(bs->priv); }

uint32_t memAvailable(bufstream*) { return 0x7FFFFFFF; }

uint8_t* memRequest(bufstream* bs, uint32_t n)
{
    MemStream* m = mem(bs);
    if (m->failRequests || n > m->capacity) return nullptr;
    // At least one byte is allocated so that a request for 0 still gets a non-null pointer, null
    // being the sign of refusal. The earlier area's content is lost, and its pointer must not be
    // used again.
    m->area.assign(n ? n : 1, 0);
    return m->area.data();
}

uint32_t memCommit(bufstream* bs, uint32_t n)
{
    MemStream* m = mem(bs);
    if (n > m->area.size()) n = static_cast<uint32_t>(m->area.size());
    // With no good commits left the commit comes up one byte short, 3 for 4, and the counter stays
    // at 0 so later ones do the same. At -1 neither branch applies.
    if (m->goodCommits == 0)
        n = n ? n - 1 : 0;
    else if (m->goodCommits > 0)
        --m->goodCommits;
    m->data.insert(m->data.end(), m->area.begin(), m->area.begin() + n);
    return n;
}

uint32_t memCopy(bufstream* bs, void* buffer, uint32_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    // Goes straight to data, past the area and the fail counter, so an area that is still
    // uncommitted must be committed first to keep the byte order.
    mem(bs)->data.insert(mem(bs)->data.end(), b, b + n);
    return n;
}

uint32_t memCapacity(bufstream* bs) { return mem(bs)->capacity; }

int memNotice(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t size)
{
    MemStream* m = mem(bs);
    // The offset counts within the current area, so a notice must arrive before that area is
    // committed. With 12 bytes committed and offset 0 the position is 12.
    Notice n{code, m->data.size() + offset, size, {}};
    if (info && size)
        n.info.assign(static_cast<uint8_t*>(info), static_cast<uint8_t*>(info) + size);
    else if (info) {
        // Records passed with size 0: the slice row word, sequenceStartInfo, pictureStartInfo.
        size_t k = code >= 0x101 && code <= 0x1AF ? 4 : code == 0x1B3 ? 24 : code == 0x100 ? 16 : 0;
        // For other codes k is 0 and nothing is read from info. The notice's size stays 0 as
        // passed, even when bytes are kept here.
        n.info.assign(static_cast<uint8_t*>(info), static_cast<uint8_t*>(info) + k);
    }
    m->notices.push_back(std::move(n));
    return 0;
}

int memFlush(bufstream*) { return 0; }

void memDone(bufstream*, int) {}

// bs lies inside the deleted object, so the pointer itself and those from bsMemStreamData end
// here.
void memRelease(bufstream* bs) { delete mem(bs); }

// One area, sized at opening, serves each request in turn; a new request doesn't clear it.
struct FileStream {
    bufstream bs{};
    FILE* file = nullptr;
    std::vector<uint8_t> area;
    bool failed = false;
};

FileStream* fst(bufstream* bs) { return static_cast<FileStream*>(bs->priv); }

uint8_t* fileRequest(bufstream* bs, uint32_t n)
{
    FileStream* f = fst(bs);
    if (!f->file || n > f->area.size()) return nullptr;
    return f->area.data();
}

uint32_t fileCommit(bufstream* bs, uint32_t n)
{
    FileStream* f = fst(bs);
    // An oversized commit is refused whole here, where the memory stream cuts it to the area size.
    if (!f->file || n > f->area.size()) return 0;
    // A short write is reported as 0, although part of the bytes may already have gone out.
    if (n && std::fwrite(f->area.data(), 1, n, f->file) != n) {
        f->failed = true;
        return 0;
    }
    return n;
}

uint32_t fileCopy(bufstream* bs, void* buffer, uint32_t n)
{
    FileStream* f = fst(bs);
    return f->file ? static_cast<uint32_t>(std::fwrite(buffer, 1, n, f->file)) : 0;
}

uint32_t fileCapacity(bufstream* bs) { return static_cast<uint32_t>(fst(bs)->area.size()); }

uint32_t fileAvailable(bufstream*) { return 0x7FFFFFFF; }

int fileNotice(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

int fileFlush(bufstream* bs)
{
    FileStream* f = fst(bs);
    return f->file ? std::fflush(f->file) : -1;
}

void fileDone(bufstream* bs, int)
{
    FileStream* f = fst(bs);
    if (f->file) {
        std::fclose(f->file);
        // Clearing the pointer lets release call this again after an earlier done, and makes later
        // requests return null.
        f->file = nullptr;
    }
}

void fileRelease(bufstream* bs)
{
    fileDone(bs, 0);
    delete fst(bs);
}

} // namespace

extern "C" {

bufstream* bsMemStreamNew(uint32_t capacity)
{
    auto* m = new MemStream;
    m->capacity = capacity;
    m->bs.available = memAvailable;
    m->bs.request = memRequest;
    m->bs.commit = memCommit;
    m->bs.copy = memCopy;
    m->bs.capacity = memCapacity;
    m->bs.notice = memNotice;
    m->bs.flush = memFlush;
    m->bs.done = memDone;
    m->bs.release = memRelease;
    m->bs.kitWord = 1;
    m->bs.priv = m;
    return &m->bs;
}

// The pointer holds until the next commit or copy, which may move the vector.
const uint8_t* bsMemStreamData(bufstream* bs) { return mem(bs)->data.data(); }

size_t bsMemStreamSize(bufstream* bs) { return mem(bs)->data.size(); }

size_t bsMemStreamNoticeCount(bufstream* bs) { return mem(bs)->notices.size(); }

// Returns the number of info bytes copied, at most infoCap, or -1 for a bad index with the outputs
// untouched. Any output pointer may be null; size receives the announced size, which can differ
// from the return value.
int bsMemStreamNoticeAt(bufstream* bs, size_t index, uint32_t* code, uint64_t* position, uint32_t* size, void* info,
                        uint32_t infoCap)
{
    MemStream* m = mem(bs);
    if (index >= m->notices.size()) return -1;
    const Notice& n = m->notices[index];
    if (code) *code = n.code;
    if (position) *position = n.position;
    if (size) *size = n.size;
    uint32_t k = static_cast<uint32_t>(n.info.size() < infoCap ? n.info.size() : infoCap);
    if (info && k) std::memcpy(info, n.info.data(), k);
    return static_cast<int>(k);
}

// Replaces both settings at once. With afterCommits 2, two more commits succeed and the third
// comes up short; -1 and 0 restore normal behaviour.
void bsMemStreamFailAfter(bufstream* bs, int afterCommits, int failRequests)
{
    mem(bs)->goodCommits = afterCommits;
    mem(bs)->failRequests = failRequests;
}

bufstream* bsFileStreamOpen(const char* path, uint32_t capacity)
{
    if (!path || capacity == 0) return nullptr;
    FILE* file = vmOpenNoFollow(path, "wb");
    if (!file) return nullptr;
    auto* f = new FileStream;
    f->file = file;
    // Never resized afterwards, so the area's address stays the same until release.
    f->area.resize(capacity);
    f->bs.available = fileAvailable;
    f->bs.request = fileRequest;
    f->bs.commit = fileCommit;
    f->bs.copy = fileCopy;
    f->bs.capacity = fileCapacity;
    f->bs.notice = fileNotice;
    f->bs.flush = fileFlush;
    f->bs.done = fileDone;
    f->bs.release = fileRelease;
    f->bs.kitWord = 1;
    f->bs.priv = f;
    return &f->bs;
}

} // extern "C"
