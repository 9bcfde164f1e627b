// Frames per second of storing and loading 720x576 frames in the disk frame pool, against raw
// writes and reads of the same frames and zlib level 1 compression.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "xodiskframepool.h"
#include "xopic.h"
#ifdef VM_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Times storing and loading one 32-bit picture through the frame pool, through plain pwrite and
// pread, and through zlib in memory. Every benchmark builds its picture with frame(), where the
// first argument picks gradient or single-colour content, so results with the same argument are
// comparable. The disk benchmarks cycle over 50 positions, and one item is one frame of 720 x 576
// x 4 = 1658880 bytes.
constexpr int W = 720, H = 576;

// 0: natural content (smooth gradients with flat areas and some grain), 1: one colour.
t_XoPic* frame(int kind)
{
    // The caller owns the picture and must release it with XoPicDelete.
    t_XoPic* p = XoPicCreate(W, H, 32);
    uint32_t seed = 1;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // A fixed seed and wrapping 32-bit arithmetic give the same grain in every run. The
            // seed also advances on flat pixels, so the grain does not depend on which branch is
            // taken.
            seed = seed * 1103515245 + 12345;
            _color_t& c = p->pix32[y * W + x];
            // H / 3 is 192, so rows 0 to 191 are flat. Below them the third value is at most 215 +
            // 3 = 218 and cannot wrap.
            if (kind == 1 || y < H / 3)
                c = _color_t{90, 140, 200, 255};
            else
                c = _color_t{uint8_t(x / 3), uint8_t(y / 3), uint8_t((x + y) / 6 + ((seed >> 16) & 3)), 255};
        }
    return p;
}

// Rendering off, so the pool's thread stays idle while the benchmark stores and loads.
void prepare(XoDiskFramePool& pool)
{
    pool.enabled = false;
    pool.setRange(0, 4);
    pool.setResolution(W, H, 1, 0);
}

void BM_PoolStore(benchmark::State& state)
{
    QTemporaryDir dir;
    // Set before the pool is constructed. As the pool is declared after dir, it is also destroyed
    // before the folder is deleted.
    XoBRDir = dir.path();
    XoDiskFramePool pool;
    prepare(pool);
    t_XoPic* p = frame(int(state.range(0)));
    int i = 0;
    // Slots 0 to 49 are reused: the 51st store goes to slot 0 again, which bounds the disk space
    // needed.
    for (auto _ : state) benchmark::DoNotOptimize(pool._save(i++ % 50, p));
    state.SetItemsProcessed(state.iterations());
    XoPicDelete(p);
}

void BM_PoolLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    XoBRDir = dir.path();
    XoDiskFramePool pool;
    prepare(pool);
    t_XoPic* p = frame(int(state.range(0)));
    t_XoPic* out = XoPicCreate(W, H, 32);
    // All 50 slots are filled before timing, so each load asks for a frame that was stored.
    for (int i = 0; i < 50; i++) pool._save(i, p);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pool._load(i++ % 50, out));
    state.SetItemsProcessed(state.iterations());
    XoPicDelete(p);
    XoPicDelete(out);
}

void BM_RawWriteRead(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray name = (dir.path() + "/raw").toLocal8Bit();
    int fd = open(name.constData(), O_RDWR | O_CREAT, 0600);
    t_XoPic* p = frame(int(state.range(0)));
    const size_t bytes = size_t(W) * H * 4;
    bool read = state.range(1) != 0;
    // Writing the whole file first lets every pread find a full frame and makes the timed writes
    // overwrite existing data. The (void)! discards a result the compiler may otherwise warn
    // about.
    for (int i = 0; i < 50; i++) (void)!pwrite(fd, p->pix32, bytes, off_t(i) * bytes);
    int i = 0;
    for (auto _ : state) {
        off_t at = off_t(i++ % 50) * bytes;
        // Nothing forces the data to disk, so the times are those of the calls alone. Reading into
        // p leaves it unchanged, since the file holds copies of it.
        benchmark::DoNotOptimize(read ? pread(fd, p->pix32, bytes, at) : pwrite(fd, p->pix32, bytes, at));
    }
    state.SetItemsProcessed(state.iterations());
    close(fd);
    XoPicDelete(p);
}

#ifdef VM_HAVE_ZLIB
void BM_Zlib1(benchmark::State& state)
{
    t_XoPic* p = frame(int(state.range(0)));
    const uLong bytes = uLong(W) * H * 4;
    // compressBound gives the worst-case size, so even grainy content fits.
    std::vector<Bytef> packed(compressBound(bytes)), back(bytes);
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, reinterpret_cast<Bytef*>(p->pix32), bytes, 1);
    bool inflate = state.range(1) != 0;
    for (auto _ : state) {
        if (inflate) {
            // The length is capacity on entry and actual size on return, so it is reset for every
            // call here and in the other branch.
            uLongf n = bytes;
            benchmark::DoNotOptimize(uncompress(back.data(), &n, packed.data(), packedSize));
        } else {
            uLongf n = packed.size();
            benchmark::DoNotOptimize(compress2(packed.data(), &n, reinterpret_cast<Bytef*>(p->pix32), bytes, 1));
        }
    }
    state.SetItemsProcessed(state.iterations());
    XoPicDelete(p);
}
// Four runs: both contents, each compressed and decompressed.
BENCHMARK(BM_Zlib1)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"onecolour", "inflate"});
#endif

BENCHMARK(BM_PoolStore)->Arg(0)->Arg(1)->ArgName("onecolour");
BENCHMARK(BM_PoolLoad)->Arg(0)->Arg(1)->ArgName("onecolour");
BENCHMARK(BM_RawWriteRead)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"onecolour", "read"});

} // namespace

BENCHMARK_MAIN();
