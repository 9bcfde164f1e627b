// The slow-motion engine: the picture of a frame sequence at any time between two of its
// frames, by cross-fade, block motion or the motion of segmented objects. A subclass supplies
// the frames through FrameProvider; the engine knows nothing of the host.
#pragma once

#include <cstdint>
#include <memory>

// A segmented object: its bounds, the x through which its top row was last reached, its size.
struct SObjectData {
    uint32_t left, right, top, bottom, topX, count;
};
static_assert(sizeof(SObjectData) == 24);

class CSlowMotion {
public:
    CSlowMotion();
    ~CSlowMotion();
    CSlowMotion(const CSlowMotion&) = delete;
    CSlowMotion& operator=(const CSlowMotion&) = delete;

    // The pixels of frame `frame` of the sequence (rows of pitch bytes), or null.
    virtual void* FrameProvider(void* seq, unsigned frame) = 0;

    // 0, or -1 for a null handle or a buffer that cannot be had.
    int SetSequence(void* seq, unsigned width, unsigned height, double fps, unsigned frames, unsigned fieldMode,
                    unsigned fieldOrder, unsigned pixelFormat);
    // method 1 Vector, 2 Object, any other the cross-fade; null without a sequence or frames.
    void* GetFrameToTime(double time, unsigned method);
    void* GetFrameToNum(unsigned frame, unsigned method);
    void Close();

    // Widths in words, heights in rows, pitches in bytes; w on a scale of 32768.
    void Interpol(void* out, void* a, void* b, unsigned w, unsigned field);
    void StaticSel(void* out, void* a, void* b, unsigned w, unsigned field);
    void Vector(void* out, void* a, void* b, unsigned w, unsigned field);
    unsigned GetVector(unsigned char* pBuf1, unsigned char* pBuf2, unsigned width, unsigned height, unsigned pitch,
                       unsigned x, unsigned y, unsigned bw, unsigned bh, int* vec);
    unsigned ComputeMSE(unsigned char* p, unsigned char* q, unsigned pitch, unsigned width, unsigned height,
                        unsigned limit);
    void Object(void* out, void* a, void* b, unsigned w, unsigned field);
    unsigned GetObjectData(unsigned char* img, unsigned char* marks, unsigned width, unsigned height, unsigned pitch,
                           unsigned x, unsigned y, SObjectData* data);
    int FindObject(unsigned char* img, unsigned width, unsigned height, unsigned pitch, unsigned cls, SObjectData* ref,
                   unsigned x, unsigned y, int* vec, unsigned char* work);
    unsigned GetObject(unsigned char* mask, unsigned char* img, unsigned width, unsigned height, unsigned pitch,
                       unsigned x, unsigned y);
    void InterpolateObject(unsigned char* out, unsigned char* a, unsigned char* b, unsigned char* mask, unsigned width,
                           unsigned height, unsigned pitch, unsigned w, unsigned x, unsigned y);
    int MoveObject(unsigned char* dst, unsigned char* src, unsigned char* mask, unsigned width, unsigned height,
                   unsigned pitch, int* srcVec, int* dstVec, unsigned startRow);
    void CopyFrame(unsigned char* src, unsigned char* dst, unsigned words, unsigned rows, unsigned pitch);

    static constexpr uint32_t kMoving = 0x01000000; // a pixel not alike in A and B
    static constexpr uint32_t kClass = 0xE0E0E0E0;  // the top three bits of each byte
    static constexpr uint32_t kVisited = 0x1F1F1F1F;

    unsigned rowWords() const { return (m_width * m_bytesPerPixel + 3) / 4; }
    unsigned pitch() const { return 4 * rowWords(); }

protected:
    void* m_pSeqID = nullptr;
    double m_dNewFPS = 25.0;
    double m_rate = 25.0; // GetFrameToTime multiplies by this copy
    uint32_t m_fieldMode = 0, m_fieldOrder = 0, m_pixelFormat = 0;
    uint32_t m_width = 0, m_height = 0;
    uint32_t m_frames = 0, m_frames2 = 0;
    uint32_t m_bytesPerPixel = 4;
    std::unique_ptr<uint8_t[]> m_out;
    void* m_frameA = nullptr;
    void* m_frameB = nullptr;
    int32_t m_squares[512];
    std::unique_ptr<uint8_t[]> m_work1, m_work2;
    std::unique_ptr<uint8_t[]> m_stack;
    size_t m_size = 0; // bytes of the output and work buffers

private:
    // The rows of a view: the whole frame, or one field of it in field mode.
    struct View {
        unsigned rows, pitch, first;
    };
    View view(unsigned field) const;
    uint8_t* at(void* base, const View& v) const { return static_cast<uint8_t*>(base) + size_t(v.first) * pitch(); }
    void copyField(void* dst, void* src, unsigned parity);
};

// The three routines the effects plug-in exports with the engine.
#define SLOMO_EXPORT __attribute__((visibility("default")))
extern "C" {
// 1 when the processor feature word in force reports MMX, else 0.
SLOMO_EXPORT int GetCPUProp();
// Rows of 32-bit pixels blended with the low 15 bits of weight, each byte
// ((2a (32768 - w)) >> 16) + ((2b w) >> 16), saturated; `rows` rows of pitch bytes.
SLOMO_EXPORT void mmxInterpol(void* dst, const void* a, const void* b, unsigned width, unsigned rows, unsigned pitch,
                              unsigned weight);
// The sum of squared byte differences over rows x bytesPerRow bytes; limit is not consulted.
SLOMO_EXPORT unsigned mmxMSEadv(const void* a, const void* b, unsigned pitch, unsigned bytesPerRow, unsigned rows,
                                unsigned limit);
}

namespace slomo {
// The kernels of the carried routines, chosen once by a feature word (plain or MMX).
struct Kernels {
    void (*interpol)(void* dst, const void* a, const void* b, unsigned width, unsigned rows, unsigned pitch,
                     unsigned weight);
    unsigned (*mse)(const void* a, const void* b, unsigned pitch, unsigned bytesPerRow, unsigned rows);
};
const Kernels& kernelsFor(uint32_t featureWord);
void interpolPlain(void* dst, const void* a, const void* b, unsigned width, unsigned rows, unsigned pitch,
                   unsigned weight);
unsigned msePlain(const void* a, const void* b, unsigned pitch, unsigned bytesPerRow, unsigned rows);
} // namespace slomo
