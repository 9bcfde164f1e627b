// The kit's ring buffer of fixed-size items with a front margin in which an
// area crossing the wrap is assembled, so writer and reader always see
// contiguous areas. Positions and sizes count items from the start of memory.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fifo {
    uint8_t* memory;
    uint32_t size; // bytes: itemSize * end
    uint32_t itemSize;
    uint32_t start; // first item of the ring proper (= front margin)
    uint32_t read;
    uint32_t write;
    uint32_t end;      // one past the last item
    uint32_t reserved; // where the last area of fifoWritePtr begins
} fifo;

fifo* fifoNew(uint32_t capacity, uint32_t margin, uint32_t itemSize);
int fifoDelete(fifo* f);
uint32_t fifoUsed(const fifo* f);
uint32_t fifoFreeSpace(const fifo* f);
uint32_t fifoWrite(fifo* f, const void* items, uint32_t n);
void* fifoWritePtr(fifo* f, uint32_t n);
uint32_t fifoCommit(fifo* f, uint32_t n);
void* fifoReadPtr(fifo* f, uint32_t n);
void fifoConsume(fifo* f, uint32_t n);

#ifdef __cplusplus
}
#endif
