// Any byte string as an already-coded picture stream: the coded-picture decoder
// never reads or writes outside its buffer and planes, and always moves on.
#include "rawpic_encoder.h"
#include "vlc_tables.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    using namespace videnc;
    auto d = std::make_unique<rawpicDecoder>();
    rawpic_state* s = &d->state;
    rawpic_ctl* c = &d->ctl;
    rawpicReset(s, c);
    s->horizontal_size = 64;
    s->vertical_size = 48;
    s->mpeg2 = 1;
    s->progressive_sequence = 1;
    s->chroma_format = 1;
    for (int i = 0; i < 64; ++i) {
        s->intraMatrix[i] = s->chromaIntraMatrix[i] = kDefaultIntraMatrix[i];
        s->nonIntraMatrix[i] = s->chromaNonIntraMatrix[i] = 16;
    }
    if (rawpicSetup(s, c) != 0) return 0;
    // The stream with the margin the encoder gives every picture.
    std::vector<uint8_t> buf(data, data + size);
    buf.resize(size + 1024, 0);
    const uint8_t* at = buf.data();
    uint32_t length = uint32_t(buf.size());
    for (int calls = 0; calls < 64 && length > 1024; ++calls) {
        rawpicSetCallbacks(s, c);
        const uint32_t before = length;
        const int r = rawpicParse(s, c, &at, &length, 1024);
        if (s->newRef.flags == 0) s->newRef.flags = kRawUnreported;
        if (r != 0 || length == before) break;
    }
    rawpicRelease(s);
    return 0;
}
