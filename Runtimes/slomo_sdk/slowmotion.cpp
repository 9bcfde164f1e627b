/*
 * Builds the picture at a fractional time: GetFrameToTime asks FrameProvider for the nearest frame
 * found on either side, turns the position into a weight w out of 32768, and lets Interpol, Vector
 * or Object write the result into m_out. SetSequence must succeed first, since it fixes the
 * geometry and allocates the buffers the methods share. Object uses m_work1 as a mask and m_work2
 * as a list, and the flood fills take turns on m_stack, so one engine cannot serve two calls at
 * once. The next call may overwrite a picture returned in m_out. The exported C routines at the
 * end do not use the engine object; they go through the kernel table.
 */
#include "slowmotion.h"

#include <cmath>
#include <cstring>
#include <new>

#include "cpufeatures.h"

namespace {

// x counts 32-bit words, not pixels, while pitch is in bytes; with two-byte pixels one word holds
// two of them. Nothing is bounds-checked here, so callers must stay inside the view.
inline uint32_t& word(uint8_t* base, unsigned pitch, unsigned x, unsigned y)
{
    return *reinterpret_cast<uint32_t*>(base + size_t(y) * pitch + size_t(x) * 4);
}

// The two weights add up to 32768, so the shift by 15 brings each byte back to 0..255, rounded
// down. Bytes 0x10 and 0x90 at w = 16384 give (16 + 144) * 16384 >> 15 = 80, or 0x50. w must not
// exceed 32768.
inline uint32_t blend(uint32_t a, uint32_t b, unsigned w)
{
    uint32_t r = 0;
    for (int k = 0; k < 32; k += 8) {
        const uint32_t ak = (a >> k) & 0xFF, bk = (b >> k) & 0xFF;
        r |= (((ak * (32768 - w) + bk * w) >> 15) & 0xFF) << k;
    }
    return r;
}

// Bytes are compared by bucket, not by distance: 0x20 and 0x3F are alike, 0x1F and 0x20 are not.
inline bool alike(uint32_t a, uint32_t b) { return (a & CSlowMotion::kClass) == (b & CSlowMotion::kClass); }

// Visits the square rings of radius 0 .. maxRadius around (cx, cy): the top row rightwards, the
// right column down, the bottom row leftwards, the left column up. Positions outside
// [0, xMax] x [0, yMax] are skipped; visit returning true ends the walk.
template <typename F>
void rings(long cx, long cy, long maxRadius, long xMax, long yMax, F visit)
{
    auto inside = [&](long x, long y) { return x >= 0 && y >= 0 && x <= xMax && y <= yMax; };
    for (long r = 0; r <= maxRadius; ++r) {
        if (r == 0) {
            if (inside(cx, cy) && visit(cx, cy)) return;
            continue;
        }
        // Each side starts just past the corner the previous side ended on, so no position comes
        // up twice: radius 1 gives 3 + 2 + 2 + 1 = 8 visits.
        for (long x = cx - r; x <= cx + r; ++x)
            if (inside(x, cy - r) && visit(x, cy - r)) return;
        for (long y = cy - r + 1; y <= cy + r; ++y)
            if (inside(cx + r, y) && visit(cx + r, y)) return;
        for (long x = cx + r - 1; x >= cx - r; --x)
            if (inside(x, cy + r) && visit(x, cy + r)) return;
        for (long y = cy + r - 1; y >= cy - r + 1; --y)
            if (inside(cx - r, y) && visit(cx - r, y)) return;
    }
}

// The neighbour order of every flood fill, rows growing downwards.
constexpr int kNeighbours[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// The fill stack: 16-bit x and y per point.
struct Stack {
    uint16_t* base;
    // Counted in points of four bytes, not in bytes.
    size_t capacity, size = 0;
    bool push(unsigned x, unsigned y)
    {
        if (size >= capacity) return false;
        base[2 * size] = uint16_t(x);
        base[2 * size + 1] = uint16_t(y);
        ++size;
        return true;
    }
    // There is no check for an empty stack; flood tests size before it pops.
    void pop(unsigned* x, unsigned* y)
    {
        --size;
        *x = base[2 * size];
        *y = base[2 * size + 1];
    }
};

// An 8-connected flood from (x, y), the seed already taken: claim(x, y) tests a neighbour and,
// when it belongs to the region, marks it and answers true. Points wait on the fill stack.
template <typename Claim>
void flood(Stack& stack, unsigned width, unsigned height, unsigned x, unsigned y, Claim claim)
{
    stack.push(x, y);
    while (stack.size) {
        unsigned px, py;
        stack.pop(&px, &py);
        for (const auto& n : kNeighbours) {
            const long nx = long(px) + n[0], ny = long(py) + n[1];
            // The full-stack test comes before claim, so a point is never marked without also
            // being pushed.
            if (nx < 0 || ny < 0 || nx >= long(width) || ny >= long(height) || stack.size >= stack.capacity) continue;
            // claim marks what it accepts, so a point enters the stack once at most and the loop
            // must end.
            if (claim(unsigned(nx), unsigned(ny))) stack.push(unsigned(nx), unsigned(ny));
        }
    }
}

// Division truncates towards zero, so opposite motions stay symmetrical: 5 at w = 16384 gives 2
// and -5 gives -2, where a shift would give -3.
int scaled(int v, unsigned w) { return int((long long)v * (long long)w / 32768); }

} // namespace

CSlowMotion::CSlowMotion()
{
    // Squares indexed by difference + 256, so that ComputeMSE can look up negative differences;
    // two bytes differ by -255..255, which uses entries 1..511.
    for (int d = -256; d < 256; ++d) m_squares[d + 256] = d * d;
}

CSlowMotion::~CSlowMotion() { Close(); }

int CSlowMotion::SetSequence(void* seq, unsigned width, unsigned height, double fps, unsigned frames,
                             unsigned fieldMode, unsigned fieldOrder, unsigned pixelFormat)
{
    // A null handle returns before anything is changed, so an earlier sequence stays in force.
    if (!seq) return -1;
    m_dNewFPS = m_rate = fps;
    m_frames = m_frames2 = frames;
    m_width = width;
    m_height = height;
    m_pSeqID = seq;
    m_fieldMode = fieldMode != 0;
    m_fieldOrder = fieldOrder != 0;
    m_pixelFormat = pixelFormat;
    // Format 1 has two bytes per pixel, any other value four.
    m_bytesPerPixel = pixelFormat == 1 ? 2 : 4;
    m_frameA = m_frameB = nullptr;
    // Sizes rounded up to whole 16 x 16 blocks.
    const uint64_t S =
        uint64_t((uint64_t(width) + 15) & ~uint64_t(15)) * ((uint64_t(height) + 15) & ~uint64_t(15)) * m_bytesPerPixel;
    // The old buffers go before new ones are requested, so both sets never take memory together. A
    // size refused below therefore leaves m_out empty, and GetFrameToTime answers null.
    m_out.reset();
    m_work1.reset();
    m_work2.reset();
    m_stack.reset();
    m_size = 0;
    // The fill stack holds 16-bit coordinates.
    if (S > (uint64_t(1) << 32) || width > 65535 || height > 65535) return -1;
    m_out.reset(new (std::nothrow) uint8_t[S + 4]);
    if (!m_out) return -1;
    m_work1.reset(new (std::nothrow) uint8_t[S + 4]);
    if (!m_work1) return -1;
    m_work2.reset(new (std::nothrow) uint8_t[S + 4]);
    if (!m_work2) return -1;
    // Room for S / 2 points of four bytes, twice the number of words in the picture. For 16 x 16
    // four-byte pixels S is 1024: 512 points against 256 words, so a fill that claims each word
    // once cannot run out.
    m_stack.reset(new (std::nothrow) uint8_t[2 * S + 8]);
    if (!m_stack) return -1;
    // Set last, once every buffer exists, because the stack capacity and Object's list capacity
    // are derived from it.
    m_size = size_t(S);
    return 0;
}

// Can be called repeatedly. The pointers to frames A and B are dropped without being freed, as
// their memory belongs to the provider.
void CSlowMotion::Close()
{
    m_pSeqID = nullptr;
    m_dNewFPS = m_rate = 0;
    m_width = m_height = 0;
    m_frames = m_frames2 = 0;
    m_fieldMode = m_fieldOrder = m_pixelFormat = 0;
    m_frameA = m_frameB = nullptr;
    m_bytesPerPixel = 4;
    m_stack.reset();
    m_work1.reset();
    m_work2.reset();
    m_out.reset();
    m_size = 0;
}

CSlowMotion::View CSlowMotion::view(unsigned field) const
{
    // Outside field mode the field argument has no effect. In field mode the pitch doubles and the
    // row count halves: 480 rows become 240, starting at row 0 or row 1.
    if (!m_fieldMode) return {m_height, pitch(), 0};
    return {m_height / 2, 2 * pitch(), field ? 1u : 0u};
}

// Copies the rows of one parity to the same rows of dst; the doubled pitch steps over the other
// field, which keeps its contents.
void CSlowMotion::copyField(void* dst, void* src, unsigned parity)
{
    const View v = view(parity);
    CopyFrame(at(src, v), at(dst, v), rowWords(), v.rows, v.pitch);
}

void* CSlowMotion::GetFrameToNum(unsigned frame, unsigned method)
{
    // A zero rate cannot turn a frame number into a time, so it is refused before the division.
    if (m_dNewFPS == 0) return nullptr;
    return GetFrameToTime(frame / m_dNewFPS, method);
}

// The result is either a provider's own frame, when the position falls on it, or m_out. Callers
// must therefore not write to it or free it.
void* CSlowMotion::GetFrameToTime(double time, unsigned method)
{
    if (!m_pSeqID || !m_out) return nullptr;
    double pos = time * m_rate;
    if (!(pos >= 0)) pos = 0; // before frame 0, or not a number
    // The limit leaves room for i0 + 1 in the unsigned frame number.
    if (pos > 4294967294.0) pos = 4294967294.0;
    long long i0 = (long long)pos, i1 = i0 + 1;
    void* A = nullptr;
    void* B = nullptr;
    // Up to eight requests backwards from the frame at or before pos. At frame 0 the index stays,
    // so the same frame is asked for again.
    for (int k = 0; k < 8; ++k) {
        if ((A = FrameProvider(m_pSeqID, unsigned(i0)))) break;
        if (i0 > 0) --i0;
    }
    // Up to eight requests forwards. The pixels of A must stay valid during these calls, because
    // they are read only after B has been found.
    for (int k = 0; k < 8; ++k) {
        if ((B = FrameProvider(m_pSeqID, unsigned(i1)))) break;
        ++i1;
    }
    m_frameA = A;
    m_frameB = B;
    uint8_t* out = m_out.get();
    if (!A && !B) return nullptr;
    if (!A || !B) {
        CopyFrame(static_cast<uint8_t*>(A ? A : B), out, rowWords(), m_height, pitch());
        return out;
    }
    // The weight is measured between the frames found, not between neighbours: position 21.5 with
    // frames 20 and 23 gives 1.5 * 32768 / 3 = 16384. i1 is at least i0 + 1, so the divisor is
    // never zero.
    const double wd = std::trunc((pos - double(i0)) * 32768.0 / double(i1 - i0));
    if (wd <= 0) return A;
    if (wd > 32767) return B;
    unsigned w = unsigned(wd);
    unsigned parity = 0;
    if (m_fieldMode) {
        // In field mode the interval between the frames splits into two halves, one for each
        // field. The nearer frame fills one field and the other field is interpolated within its
        // half.
        const bool fromB = w >= 16384;
        if (fromB) w -= 16384;
        const unsigned m = unsigned(fromB) ^ m_fieldOrder;
        // The nearer frame supplies one field whole: the rows from row 1 when m is 0.
        copyField(out, fromB ? B : A, m ? 0 : 1);
        // The remaining 0..16383 is stretched to the full scale. With field order 0, w = 8192
        // takes the rows from row 1 out of A and blends the rows from row 0 at 16384.
        w *= 2;
        // Reached when the position is exactly half way: one field has come from B, and the other
        // is A unblended.
        if (w == 0) {
            copyField(out, A, m);
            return out;
        }
        parity = m;
    }
    switch (method) {
        case 1:
            Vector(out, A, B, w, parity);
            break;
        case 2:
            Object(out, A, B, w, parity);
            break;
        default:
            Interpol(out, A, B, w, parity);
            break;
    }
    return out;
}

// Copies words * 4 bytes of each row and leaves the rest of the pitch alone. The two areas must
// not overlap, as memcpy requires.
void CSlowMotion::CopyFrame(unsigned char* src, unsigned char* dst, unsigned words, unsigned rows, unsigned pitch)
{
    for (unsigned y = 0; y < rows; ++y)
        std::memcpy(dst + size_t(y) * pitch, src + size_t(y) * pitch, size_t(words) * 4);
}

void CSlowMotion::Interpol(void* out, void* a, void* b, unsigned w, unsigned field)
{
    const View v = view(field);
    uint8_t *o = at(out, v), *pa = at(a, v), *pb = at(b, v);
    const size_t bytes = size_t(rowWords()) * 4;
    // The same arithmetic as blend, so a picture cross-faded here equals one blended word by word.
    const uint32_t wa = 32768 - w, wb = w;
    // Byte by byte: the blend of each word's four bytes, written for the vectoriser.
    for (unsigned y = 0; y < v.rows; ++y) {
        uint8_t* ro = o + size_t(y) * v.pitch;
        const uint8_t* ra = pa + size_t(y) * v.pitch;
        const uint8_t* rb = pb + size_t(y) * v.pitch;
        for (size_t i = 0; i < bytes; ++i) ro[i] = uint8_t((ra[i] * wa + rb[i] * wb) >> 15);
    }
}

// Words whose colour class agrees in both frames are blended at once; the others get kMoving,
// which Object reads as work still to do.
void CSlowMotion::StaticSel(void* out, void* a, void* b, unsigned w, unsigned field)
{
    const View v = view(field);
    uint8_t *o = at(out, v), *pa = at(a, v), *pb = at(b, v);
    const unsigned W = rowWords();
    for (unsigned y = 0; y < v.rows; ++y)
        for (unsigned x = 0; x < W; ++x) {
            const uint32_t wa = word(pa, v.pitch, x, y), wb = word(pb, v.pitch, x, y);
            word(o, v.pitch, x, y) = alike(wa, wb) ? blend(wa, wb, w) : kMoving;
        }
}

// A sum of squared byte differences, not a mean; width counts words. The 32-bit sum has to hold
// the whole block.
unsigned CSlowMotion::ComputeMSE(unsigned char* p, unsigned char* q, unsigned pitch, unsigned width, unsigned height,
                                 unsigned limit)
{
    uint32_t sum = 0;
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* a = p + size_t(y) * pitch;
        const uint8_t* b = q + size_t(y) * pitch;
        for (unsigned i = 0; i < 4 * width; ++i) sum += uint32_t(m_squares[int(a[i]) - int(b[i]) + 256]);
        // Stopping early scales the partial sum to the full height: 500 after 4 of 16 rows returns
        // 2000. The estimate is no smaller than the sum, so it still exceeds limit and GetVector
        // rejects the candidate.
        if (sum > limit) return uint32_t(uint64_t(sum) * height / (y + 1));
    }
    return sum;
}

// vec is input and output: the search starts at the offset it holds and leaves the best offset
// there. The block at (x, y) must lie inside pBuf1, which is not tested.
unsigned CSlowMotion::GetVector(unsigned char* pBuf1, unsigned char* pBuf2, unsigned width, unsigned height,
                                unsigned pitch, unsigned x, unsigned y, unsigned bw, unsigned bh, int* vec)
{
    // A block larger than the picture would make width - bw wrap around. vec stays as it was on
    // this path.
    if (!pBuf1 || !pBuf2 || !vec || bw > width || bh > height) return 0xFFFFFFFFu;
    unsigned char* block = pBuf1 + size_t(y) * pitch + size_t(x) * 4;
    uint32_t best = 0xFFFFFFFFu;
    // If no candidate lies inside the picture, these values stand: vec becomes 0, 0 and the error
    // stays 0xFFFFFFFF.
    long bx = x, by = y;
    rings(long(x) + vec[0], long(y) + vec[1], 64, long(width - bw), long(height - bh), [&](long px, long py) {
        const uint32_t e = ComputeMSE(block, pBuf2 + size_t(py) * pitch + size_t(px) * 4, pitch, bw, bh, best);
        // Strictly smaller, so of equal matches the first visited, on the innermost ring, wins; a
        // flat area thus reports no motion from a zero start.
        if (e < best) {
            best = e;
            bx = px;
            by = py;
            // A near-exact match ends the search and saves the remaining rings.
            if (best <= 63) return true;
        }
        return false;
    });
    vec[0] = int(bx - long(x));
    vec[1] = int(by - long(y));
    return best;
}

void CSlowMotion::Vector(void* out, void* a, void* b, unsigned w, unsigned field)
{
    // The cross-fade covers the whole view first, so blocks without an accepted match below
    // already have their picture.
    Interpol(out, a, b, w, field);
    const View v = view(field);
    // A block is 16 pixels wide: 16 words at four bytes per pixel, 8 words at two. A field has
    // half the rows, hence 8 rows in place of 16.
    const unsigned W = rowWords(), bw = 4 * m_bytesPerPixel, bh = m_fieldMode ? 8 : 16;
    if (W <= bw || v.rows <= bh) return;
    uint8_t *o = at(out, v), *pa = at(a, v), *pb = at(b, v);
    auto copyBlock = [&](unsigned sx, unsigned sy, unsigned dx, unsigned dy) {
        for (unsigned r = 0; r < bh; ++r)
            std::memcpy(&word(o, v.pitch, dx, dy + r), &word(pb, v.pitch, sx, sy + r), size_t(bw) * 4);
    };
    for (unsigned y0 = 0; y0 < v.rows; y0 += bh) {
        // The last block is pulled back to end at the edge: with 100 rows and bh 16, y0 = 96
        // becomes y = 84 and overlaps the block before it.
        const unsigned y = y0 + bh > v.rows ? v.rows - bh : y0;
        for (unsigned x0 = 0; x0 < W; x0 += bw) {
            const unsigned x = x0 + bw > W ? W - bw : x0;
            int vec[2] = {0, 0};
            const uint32_t err = GetVector(pa, pb, W, v.rows, v.pitch, x, y, bw, bh, vec);
            const int sx = scaled(vec[0], w), sy = scaled(vec[1], w);
            // Eight per word is a mean squared difference of 2 per byte; a 16 x 16 block passes up
            // to 2048. Motion that scales to zero keeps the cross-fade.
            if (err <= bh * bw * 8 && (sx != 0 || sy != 0)) {
                // B's content first replaces the fade at the block's own place, then the matched
                // block is drawn over it part of the way along. Both ends of the vector fit the
                // picture, so the scaled position between them fits too.
                copyBlock(x, y, x, y);
                copyBlock(unsigned(int(x) + vec[0]), unsigned(int(y) + vec[1]), unsigned(int(x) + sx),
                          unsigned(int(y) + sy));
            }
        }
    }
}

// Measures the region of one colour class around (x, y). Only positions where marks holds kMoving
// can join, so marks decides the extent: Object passes its output, where blended words stop the
// fill, and FindObject a buffer filled with kMoving.
unsigned CSlowMotion::GetObjectData(unsigned char* img, unsigned char* marks, unsigned width, unsigned height,
                                    unsigned pitch, unsigned x, unsigned y, SObjectData* data)
{
    if (!m_stack || x >= width || y >= height) return 0;
    // The low five bits of each mark byte are set, so a mark differs from both kMoving and 0
    // whatever the class.
    const uint32_t cls = word(img, pitch, x, y) & kClass, mark = cls | kVisited;
    SObjectData d{x, x, y, y, x, 1};
    Stack stack{reinterpret_cast<uint16_t*>(m_stack.get()), m_size / 2};
    word(marks, pitch, x, y) = mark;
    flood(stack, width, height, x, y, [&](unsigned ux, unsigned uy) {
        uint32_t& m = word(marks, pitch, ux, uy);
        if (m != kMoving || (word(img, pitch, ux, uy) & kClass) != cls) return false;
        m = mark;
        if (ux < d.left) d.left = ux;
        if (ux > d.right) d.right = ux;
        // topX only ever decreases: from a seed at (10, 5), a pixel at (12, 4) raises top to 4 but
        // leaves topX at 10.
        if (uy <= d.top) {
            d.top = uy;
            if (ux < d.topX) d.topX = ux;
        }
        if (uy > d.bottom) d.bottom = uy;
        ++d.count;
        return true;
    });
    if (data) *data = d;
    return d.count;
}

// Looks in img for a region of class cls about the size of ref, nearest ring first, and returns
// the offset from (x0, y0) to its topX and top. vec is left untouched when 0 is returned.
int CSlowMotion::FindObject(unsigned char* img, unsigned width, unsigned height, unsigned pitch, unsigned cls,
                            SObjectData* ref, unsigned x0, unsigned y0, int* vec, unsigned char* work)
{
    if (!img || !ref || !vec || !work || width == 0 || height == 0) return 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) word(work, pitch, x, y) = kMoving;
    // The pixel count may differ by a sixteenth: for 100 the range is 94..106.
    const uint32_t n = ref->count, lo = n - n / 16, hi = n + n / 16;
    const long refW = long(ref->right) - long(ref->left) + 1, refH = long(ref->bottom) - long(ref->top);
    int found = 0;
    rings(x0, y0, long(width < height ? width : height), long(width) - 1, long(height) - 1, [&](long px, long py) {
        const unsigned ux = unsigned(px), uy = unsigned(py);
        // A region measured once no longer holds kMoving in work, so its other pixels are skipped
        // and no region is measured twice.
        if ((word(img, pitch, ux, uy) & kClass) != cls || word(work, pitch, ux, uy) != kMoving) return false;
        SObjectData c{};
        GetObjectData(img, work, width, height, pitch, ux, uy, &c);
        const long cw = long(c.right) - long(c.left) + 1, ch = long(c.bottom) - long(c.top);
        // Width and height may differ by an eighth of the candidate's, rounded down: a width of 40
        // allows 5, and anything under 8 must match exactly.
        if (c.count >= lo && c.count <= hi && std::labs(cw - refW) <= (cw >> 3) && std::labs(ch - refH) <= (ch >> 3)) {
            vec[0] = int(long(c.topX) - long(x0));
            vec[1] = int(long(c.top) - long(y0));
            found = 1;
            return true;
        }
        return false;
    });
    return found;
}

unsigned CSlowMotion::GetObject(unsigned char* mask, unsigned char* img, unsigned width, unsigned height,
                                unsigned pitch, unsigned x, unsigned y)
{
    // The mask is rebuilt from nothing on every call, so callers may use the buffer for other
    // things in between.
    for (unsigned r = 0; r < height; ++r) std::memset(mask + size_t(r) * pitch, 0, size_t(width) * 4);
    if (!m_stack || x >= width || y >= height) return 0;
    const uint32_t cls = word(img, pitch, x, y) & kClass, mark = cls | kVisited;
    Stack stack{reinterpret_cast<uint16_t*>(m_stack.get()), m_size / 2};
    word(mask, pitch, x, y) = mark;
    flood(stack, width, height, x, y, [&](unsigned ux, unsigned uy) {
        uint32_t& m = word(mask, pitch, ux, uy);
        // Unlike GetObjectData, this takes the whole connected class region of img, including
        // words that StaticSel has already blended.
        if (m != 0 || (word(img, pitch, ux, uy) & kClass) != cls) return false;
        m = mark;
        return true;
    });
    return 0;
}

// The whole marked region is blended (a region of colour class 0 too, whose marks are
// 0x1F1F1F1F).
void CSlowMotion::InterpolateObject(unsigned char* out, unsigned char* a, unsigned char* b, unsigned char* mask,
                                    unsigned width, unsigned height, unsigned pitch, unsigned w, unsigned x, unsigned y)
{
    if (!m_stack || x >= width || y >= height) return;
    Stack stack{reinterpret_cast<uint16_t*>(m_stack.get()), m_size / 2};
    word(out, pitch, x, y) = blend(word(a, pitch, x, y), word(b, pitch, x, y), w);
    // Clearing a mask word doubles as the visited mark, so the fill uses up the region it blends.
    word(mask, pitch, x, y) = 0;
    flood(stack, width, height, x, y, [&](unsigned ux, unsigned uy) {
        uint32_t& m = word(mask, pitch, ux, uy);
        if (m == 0) return false;
        m = 0;
        word(out, pitch, ux, uy) = blend(word(a, pitch, ux, uy), word(b, pitch, ux, uy), w);
        return true;
    });
}

// Copies the masked words from src shifted by srcVec to dst shifted by dstVec. A word whose source
// or target falls outside is dropped, not clamped, and mask rows above startRow are ignored.
int CSlowMotion::MoveObject(unsigned char* dst, unsigned char* src, unsigned char* mask, unsigned width,
                            unsigned height, unsigned pitch, int* srcVec, int* dstVec, unsigned startRow)
{
    for (unsigned y = startRow; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            if (!word(mask, pitch, x, y)) continue;
            const long sx = long(x) + srcVec[0], sy = long(y) + srcVec[1];
            const long dx = long(x) + dstVec[0], dy = long(y) + dstVec[1];
            if (sx < 0 || sy < 0 || sx >= long(width) || sy >= long(height)) continue;
            if (dx < 0 || dy < 0 || dx >= long(width) || dy >= long(height)) continue;
            word(dst, pitch, unsigned(dx), unsigned(dy)) = word(src, pitch, unsigned(sx), unsigned(sy));
        }
    return 0;
}

// Works in two passes: the first blends in place what did not move or found no match and lists the
// moving objects; the second draws those over the finished background.
void CSlowMotion::Object(void* out, void* a, void* b, unsigned w, unsigned field)
{
    StaticSel(out, a, b, w, field);
    const View v = view(field);
    uint8_t *o = at(out, v), *pa = at(a, v), *pb = at(b, v);
    // The work buffers are addressed with the view's pitch from their start.
    uint8_t* mask = m_work1.get();
    // A list entry is four 16-bit values, start x, y and the vector, which makes 8 bytes and a
    // capacity of m_size / 8.
    auto* list = reinterpret_cast<int16_t*>(m_work2.get());
    const size_t capacity = m_size / 8;
    size_t listed = 0;
    const unsigned W = rowWords();
    for (unsigned y = 0; y < v.rows; ++y)
        for (unsigned x = 0; x < W; ++x) {
            if (word(o, v.pitch, x, y) != kMoving) continue;
            const uint32_t cls = word(pb, v.pitch, x, y) & kClass;
            SObjectData D{};
            // Labels the region in the output itself, so the scan does not start on it again. The
            // labels are not pixels; each region must be painted over later.
            const unsigned n = GetObjectData(pb, o, W, v.rows, v.pitch, x, y, &D);
            if (n >= 32 && listed < capacity) {
                int vec[2] = {0, 0};
                // vec leads from the object's place in B back to its place in A, so it is scaled
                // by 32768 - w, the share of the way still to go. FindObject borrows mask as its
                // work buffer.
                if (FindObject(pa, W, v.rows, v.pitch, cls, &D, x, y, vec, mask) &&
                    (scaled(vec[0], 32768 - w) != 0 || scaled(vec[1], 32768 - w) != 0)) {
                    int16_t* r = list + 4 * listed++;
                    r[0] = int16_t(x);
                    r[1] = int16_t(y);
                    r[2] = int16_t(vec[0]);
                    r[3] = int16_t(vec[1]);
                    continue;
                }
            }
            GetObject(mask, pb, W, v.rows, v.pitch, x, y);
            InterpolateObject(o, pa, pb, mask, W, v.rows, v.pitch, w, x, y);
        }
    // Entries are drawn last to first, so where objects overlap, the one found first ends on top.
    while (listed > 0) {
        const int16_t* r = list + 4 * --listed;
        const unsigned x = unsigned(r[0]), y = unsigned(r[1]);
        int vec[2] = {r[2], r[3]};
        int s[2] = {scaled(vec[0], 32768 - w), scaled(vec[1], 32768 - w)};
        int zero[2] = {0, 0};
        // The mask is derived again from B, since the buffer has held other regions since the
        // object was listed.
        GetObject(mask, pb, W, v.rows, v.pitch, x, y);
        // A's pixels fill the place the object has in B, then B's pixels fill the place it had in
        // A, uncovering background at both ends. The object itself must come last, as it may
        // overlap either place.
        MoveObject(o, pa, mask, W, v.rows, v.pitch, zero, zero, y);
        MoveObject(o, pb, mask, W, v.rows, v.pitch, vec, vec, y);
        MoveObject(o, pb, mask, W, v.rows, v.pitch, zero, s, y);
    }
}

int GetCPUProp() { return (vmCpuFeatures() & VM_CPU_MMX) ? 1 : 0; }

void mmxInterpol(void* dst, const void* a, const void* b, unsigned width, unsigned rows, unsigned pitch,
                 unsigned weight)
{
    slomo::kernelsFor(vmCpuFeatures()).interpol(dst, a, b, width, rows, pitch, weight);
}

// bytesPerRow counts bytes, whereas the width of ComputeMSE counts words, and the sum always runs
// to the last row.
unsigned mmxMSEadv(const void* a, const void* b, unsigned pitch, unsigned bytesPerRow, unsigned rows, unsigned)
{
    return slomo::kernelsFor(vmCpuFeatures()).mse(a, b, pitch, bytesPerRow, rows);
}

namespace slomo {

void interpolPlain(void* dst, const void* a, const void* b, unsigned width, unsigned rows, unsigned pitch,
                   unsigned weight)
{
    // The mask makes a weight of 32768 act as 0 and 65535 as 32767.
    const uint32_t w = weight & 0x7FFF, c = 32768 - w;
    for (unsigned y = 0; y < rows; ++y) {
        uint8_t* o = static_cast<uint8_t*>(dst) + size_t(y) * pitch;
        const uint8_t* pa = static_cast<const uint8_t*>(a) + size_t(y) * pitch;
        const uint8_t* pb = static_cast<const uint8_t*>(b) + size_t(y) * pitch;
        for (unsigned i = 0; i < 4 * width; ++i) {
            // Each product is cut down separately, so the result can be one below Interpol's: two
            // bytes of 255 at 16384 give 127 + 127 = 254. interpolMmx must round in the same way.
            const uint32_t v = ((2 * uint32_t(pa[i]) * c) >> 16) + ((2 * uint32_t(pb[i]) * w) >> 16);
            o[i] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

unsigned msePlain(const void* a, const void* b, unsigned pitch, unsigned bytesPerRow, unsigned rows)
{
    // The sum wraps modulo 2^32, as do the lanes of mseMmx, so the two forms agree even past that
    // limit.
    uint32_t sum = 0;
    for (unsigned y = 0; y < rows; ++y) {
        const uint8_t* pa = static_cast<const uint8_t*>(a) + size_t(y) * pitch;
        const uint8_t* pb = static_cast<const uint8_t*>(b) + size_t(y) * pitch;
        for (unsigned i = 0; i < bytesPerRow; ++i) {
            const int d = int(pa[i]) - int(pb[i]);
            sum += uint32_t(d * d);
        }
    }
    return sum;
}

} // namespace slomo
