// Render graphs and their jobs: the global list, opening, closing and breaking jobs, keep pools.
#include "umpproject.h"

#include <mutex>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <new>

#include "kernelcall.h"
#include "twaudioone.h"
#include "twvideoone.h"
#include "xopic.h"
#include "xosound.h"

// Each render request passes through a job: `open` claims a record, the chosen node renders with
// it, and `renderOff` frees what the record's pools collected. Graphs link themselves into one
// process-wide list on construction, and the recursive `mara` guards that list, the job records
// and the handle count. A graph may delete itself from `renderOff`, `renderBreak` or `release`, so
// callers must not touch it after these unless they hold a handle.
UMP_Project* UMP_Project::allprojects = nullptr;
std::recursive_mutex UMP_Project::mara;
int UMP_Project::kcbIndex = -1;

namespace {

void poolSetUp(UMP_KeepPool& p)
{
    if (p.items) return;
    p.capacity = UMP_KeepPool::inlineCount;
    p.items = p.inlineSlots;
    // `poolEmpty` leaves old pointers in the inline slots, so a reused record must clear them here
    // or they would be freed a second time.
    std::memset(p.inlineSlots, 0, sizeof p.inlineSlots);
}

template <class T>
void poolEmpty(UMP_KeepPool& p, void (*del)(T*))
{
    if (!p.items) return;
    for (int i = 0; i < p.capacity; ++i)
        if (p.items[i]) del(static_cast<T*>(p.items[i]));
    // Only a grown array came from the heap; the inline slots are part of the record itself.
    if (p.items != p.inlineSlots) std::free(p.items);
    p.items = nullptr;
    p.capacity = 0;
}

void poolKeep(UMP_KeepPool& p, void* x)
{
    if (!x) return;
    poolSetUp(p);
    int free = -1;
    // The scan goes on past the first free slot, because `del` can leave holes and the same
    // pointer may sit behind one. Keeping a pointer twice would free it twice.
    for (int i = 0; i < p.capacity; ++i) {
        if (p.items[i] == x) return;
        if (!p.items[i] && free < 0) free = i;
    }
    if (free < 0) {
        // A full pool doubles: with 16 items it moves to 32 slots and the new item goes into slot
        // 16. `calloc` leaves the remaining slots null, which the scans read as free.
        auto* grown = static_cast<void**>(std::calloc(size_t(p.capacity) * 2, sizeof(void*)));
        if (!grown) return; // not kept, and so not freed by the job
        std::memcpy(grown, p.items, sizeof(void*) * size_t(p.capacity));
        if (p.items != p.inlineSlots) std::free(p.items);
        free = p.capacity;
        p.items = grown;
        p.capacity *= 2;
    }
    p.items[free] = x;
}

} // namespace

UMP_Project::UMP_Project()
{
    init();
    std::lock_guard<std::recursive_mutex> lock(mara);
    next = allprojects;
    if (allprojects) allprojects->prev = this;
    allprojects = this;
}

UMP_Project::~UMP_Project()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mara);
        // A graph without a predecessor is the list head, so the head moves on to the next graph.
        if (prev)
            prev->next = next;
        else if (allprojects == this)
            allprojects = next;
        if (next) next->prev = prev;
        next = prev = nullptr;
    }
    while (nodes) delete nodes; // each node unlinks itself
    // The chunk array is raw `malloc` memory holding constructed objects, so each destructor,
    // which frees that chunk's records, is run by hand before the array is freed.
    for (int c = 0; c < chunkCount_; ++c) chunks_[c].~Chunk();
    std::free(chunks_);
}

bool UMP_Project::init()
{
    std::lock_guard<std::recursive_mutex> lock(mara);
    // The slot index is shared by the whole process and allocated once; while it is still
    // negative, every further call tries again.
    if (kcbIndex < 0) kcbIndex = VaVavureComBlock::allocatePointer();
    return kcbIndex >= 0;
}

void UMP_Project::addToList(UMP_Node* n)
{
    // The node must not be in a list yet, since its links are overwritten. New nodes go to the
    // front, so walks meet the latest one first.
    n->prev = nullptr;
    n->next = nodes;
    if (nodes) nodes->prev = n;
    nodes = n;
}

void UMP_Project::removeFromList(UMP_Node* n)
{
    // An unlisted node has to stop here: with null links it would pass for the head and set
    // `nodes` to null, dropping the whole list.
    if (!valid(n)) return;
    if (n->prev)
        n->prev->next = n->next;
    else
        nodes = n->next;
    if (n->next) n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

bool UMP_Project::valid(const UMP_Node* n) const
{
    for (const UMP_Node* x = nodes; x; x = x->next)
        if (x == n) return true;
    return false;
}

// Picks the first time switch carrying the tag, or else the first other node carrying it. Without
// a match, `videoNode` becomes null and any earlier choice is lost.
UMP_Node* UMP_Project::renderVideoNodeSet(void* tag)
{
    UMP_Node* any = nullptr;
    UMP_Node* found = nullptr;
    for (UMP_Node* n = nodes; n && !found; n = n->next) {
        if (n->depTag != tag) continue;
        if (n->kind == UMP_Node::TimeSwitch)
            found = n;
        else if (!any)
            any = n;
    }
    videoNode = found ? found : any;
    return videoNode;
}

UMP_RenderBlock* UMP_Project::block(int i)
{
    if (i < 0 || i >= blockCapacity) return nullptr;
    if (i < inlineBlocks) return &inline_[i];
    // Index 20, for example, lies in the chunk that starts at 16 and is its record 4.
    for (int c = 0; c < chunkCount_; ++c)
        if (i >= chunks_[c].first && i < chunks_[c].first + chunks_[c].count)
            return &chunks_[c].records[size_t(i - chunks_[c].first)];
    return nullptr;
}

bool UMP_Project::anyActive() const
{
    for (int i = 0; i < blockCapacity; ++i)
        if (const_cast<UMP_Project*>(this)->block(i)->active) return true;
    return false;
}

int UMP_Project::renderOn()
{
    int index = -1;
    // A declined job leaves the index at -1, which `renderOff` ignores.
    open(&index);
    return index;
}

UMP_RenderBlock* UMP_Project::open(int* at)
{
    std::lock_guard<std::recursive_mutex> lock(mara);
    bool listed = false;
    // The graph's own members are read only once its address has been found in the global list.
    for (UMP_Project* p = allprojects; p && !listed; p = p->next) listed = p == this;
    if (!listed || brokenFlag_) return nullptr;
    int index = -1;
    for (int i = 0; i < blockCapacity && index < 0; ++i)
        if (!block(i)->active) index = i;
    // The first growth adds records 8 to 15 and raises the capacity to 16, the next adds 16 to 31.
    // Both allocations come before any change, so a failure leaves the graph as it was.
    if (index < 0) {
        // Grow by a new chunk: open records stay where they are.
        auto* grown = static_cast<Chunk*>(std::malloc(sizeof(Chunk) * size_t(chunkCount_ + 1)));
        if (!grown) return nullptr;
        UMP_RenderBlock* records = new (std::nothrow) UMP_RenderBlock[size_t(blockCapacity)];
        if (!records) {
            std::free(grown);
            return nullptr;
        }
        for (int c = 0; c < chunkCount_; ++c) {
            // Only ownership of the record array moves. The records must keep their addresses, as
            // running jobs point to them and a pool's `items` may point into its own record.
            new (&grown[c]) Chunk{chunks_[c].first, chunks_[c].count, std::move(chunks_[c].records)};
            chunks_[c].~Chunk();
        }
        new (&grown[chunkCount_]) Chunk{blockCapacity, blockCapacity, std::unique_ptr<UMP_RenderBlock[]>(records)};
        std::free(chunks_);
        chunks_ = grown;
        ++chunkCount_;
        index = blockCapacity;
        blockCapacity *= 2;
    }
    UMP_RenderBlock* b = block(index);
    b->active = 1;
    // Records are reused, so a break aimed at an earlier job must not carry over to this one.
    b->breakFlag = 0;
    b->makeData = 0;
    poolSetUp(b->videoPool);
    poolSetUp(b->audioPool);
    poolSetUp(b->soundPool);
    poolSetUp(b->picturePool);
    *at = index;
    return b;
}

void UMP_Project::renderOff(int i)
{
    // The capacity grows under the lock while other threads open jobs.
    std::lock_guard<std::recursive_mutex> lock(mara);
    if (i < 0 || i >= blockCapacity) return;
    UMP_RenderBlock* b = block(i);
    b->active = 0;
    poolEmpty<TwVideoOne>(b->videoPool, TwVideoOneDelete);
    poolEmpty<TwAudioOne>(b->audioPool, TwAudioOneDelete);
    poolEmpty<t_XoPic>(b->picturePool, XoPicDelete);
    poolEmpty<t_XoSound>(b->soundPool, XoSoundDelete);
    // This must stay the last step, as the graph may be gone when it returns.
    deleteIfIdle();
}

void UMP_Project::renderBreak(int d)
{
    std::lock_guard<std::recursive_mutex> lock(mara);
    // Zero still flags the jobs open now, but lets `open` accept new ones. Non-zero can delete the
    // graph within this very call if it has no job and no handle.
    deleteWhenIdle = d;
    // The owner's claim is dropped with a non-zero argument; a later 0 takes it back.
    brokenFlag_ = d ? 1 : 0;
    for (int i = 0; i < blockCapacity; ++i)
        if (block(i)->active) std::atomic_ref<uint32_t>(block(i)->breakFlag).store(1, std::memory_order_relaxed);
    deleteIfIdle();
}

void UMP_Project::deleteIfIdle()
{
    // `mara` is static, so the callers' lock guards can still unlock it after the graph is
    // deleted.
    if (deleteWhenIdle && handles_ == 0 && !anyActive()) delete this; // the destructor takes the recursive mara again
}

void UMP_Project::retain()
{
    std::lock_guard<std::recursive_mutex> lock(mara);
    ++handles_;
}

void UMP_Project::release()
{
    std::lock_guard<std::recursive_mutex> lock(mara);
    // Dropping the last handle frees the graph only if `renderBreak` has asked for deletion;
    // otherwise it lives on.
    if (handles_ > 0) --handles_;
    deleteIfIdle();
}

bool UMP_Project::broken() const
{
    std::lock_guard<std::recursive_mutex> lock(mara);
    return brokenFlag_ != 0;
}

// One request's job: opened with the scope, closed at its end (which may free the graph).
class UMP_JobScope {
public:
    UMP_JobScope(UMP_Project* g, QString* error) : graph_(g), error_(error)
    {
        block_ = g->open(&index_);
        if (!block_) fail("Render declined");
    }
    ~UMP_JobScope()
    {
        if (block_) graph_->renderOff(index_);
    }
    // A copy would close the same job a second time.
    UMP_JobScope(const UMP_JobScope&) = delete;
    UMP_JobScope& operator=(const UMP_JobScope&) = delete;

    UMP_RenderBlock* block() const { return block_; }
    int fail(const char* text)
    {
        if (error_) *error_ = QString::fromLatin1(text);
        return 0;
    }

private:
    UMP_Project* graph_;
    QString* error_;
    int index_ = -1;
    UMP_RenderBlock* block_;
};

int UMP_Project::renderVideoToBuffer(double t, int fields, int width, int height, double pixelAspect, double fps,
                                     void* buffer, int layout, void* request, int requestLength, QString* error,
                                     unsigned flags)
{
    // The job closes after the return value has been computed, and nothing may use the graph from
    // then on.
    UMP_JobScope job(this, error);
    if (!job.block()) return 0;
    if (!videoNode) return job.fail("Nothing to render");
    TwVideoOne frame;
    // The signed sizes are tested first, so a negative one is never converted to a huge unsigned
    // size.
    if (!buffer || width < 1 || height < 1 ||
        !TwVideoOnePrivateInit(&frame, layout, uint32_t(width), uint32_t(height), pixelAspect, fields, buffer, 0))
        return job.fail("TwVideoOnePrivateInit error!");
    return videoNode->renderVideoToBuffer(job.block(), t, fps, &frame, request, requestLength, error, flags);
}

int UMP_Project::renderSoundToBuffer(double t0, double t1, unsigned rate, unsigned channels, unsigned bytesPerSample,
                                     void* buffer, unsigned layout, void* request, int requestLength, QString* error,
                                     unsigned flags)
{
    UMP_JobScope job(this, error);
    if (!job.block()) return 0;
    UMP_Node* n;
    {
        // The first audio request of several threads chooses once.
        std::lock_guard<std::recursive_mutex> lock(mara);
        // The video node is preferred, then the head of the node list. The choice sticks: setting
        // another `videoNode` later does not change it here.
        if (!audioNode) audioNode = videoNode ? videoNode : nodes;
        n = audioNode;
    }
    if (!n) return job.fail("Nothing to render");
    return n->renderSoundToBuffer(job.block(), t0, t1, rate, channels, bytesPerSample, buffer, layout, request,
                                  requestLength, error, flags);
}

// ------------------------------------------------------------------ call records

void UMP_RenderInfo::keep(t_XoSound* s)
{
    // Without a job record nothing is kept, and the object stays outside the job's cleanup.
    if (block) poolKeep(block->soundPool, s);
}
void UMP_RenderInfo::keep(t_XoPic* p)
{
    if (block) poolKeep(block->picturePool, p);
}
void UMP_RenderInfo::keep(TwAudioOne* a)
{
    if (block) poolKeep(block->audioPool, a);
}
void UMP_RenderInfo::keep(TwVideoOne* v)
{
    if (block) poolKeep(block->videoPool, v);
}

void UMP_RenderInfo::del(t_XoPic* p)
{
    // Deletes only a picture this job has kept; any other pointer is left alone.
    if (!block || !p || !block->picturePool.items) return;
    UMP_KeepPool& pool = block->picturePool;
    for (int i = 0; i < pool.capacity; ++i) {
        if (pool.items[i] == p) {
            // Emptying the slot keeps `renderOff` from freeing the picture again and lets
            // `poolKeep` reuse the place.
            pool.items[i] = nullptr;
            XoPicDelete(p);
            return;
        }
    }
}

UMP_RenderInfo* getRenderInfo(t_XoHostInfo* host)
{
    VaVavureComBlock* b = TwHostInfoBlock(host);
    if (!b || UMP_Project::kcbIndex < 0) return nullptr;
    // The record is found through the pointer slot that `init` reserved for the process.
    return static_cast<UMP_RenderInfo*>(b->pointers[UMP_Project::kcbIndex]);
}

// ------------------------------------------------------------------ handles

UMP_ProjectHandle::UMP_ProjectHandle(UMP_Project* p) : p_(p)
{
    if (p_) p_->retain();
}

UMP_ProjectHandle::UMP_ProjectHandle(const UMP_ProjectHandle& o) : p_(o.p_)
{
    if (p_) p_->retain();
}

// The reference changes hands, so the count stays the same.
UMP_ProjectHandle::UMP_ProjectHandle(UMP_ProjectHandle&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }

UMP_ProjectHandle& UMP_ProjectHandle::operator=(UMP_ProjectHandle o) noexcept
{
    // The by-value parameter serves both copy and move. After the swap it holds the old graph and
    // releases it on destruction, which also makes self-assignment harmless.
    std::swap(p_, o.p_);
    return *this;
}

UMP_ProjectHandle::~UMP_ProjectHandle() { reset(); }

void UMP_ProjectHandle::reset()
{
    UMP_Project* p = p_;
    // The handle is emptied before the release, which may delete the graph, so it never holds a
    // dangling pointer and a second `reset` does nothing.
    p_ = nullptr;
    if (p) p->release();
}
