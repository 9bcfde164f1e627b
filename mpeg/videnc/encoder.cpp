// Encoder instance, run set-up and the intra-picture run.
#include "videnc.h"
#include "videnc_internal.h"
#include "vlc_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace videnc {

// Creates an encoder instance and codes a run of pictures with it into a bufstream.
// videoEncoderCreate checks and copies the settings; videoIntraRunStart then opens the writer and,
// through videoInitIntraRun and videoSetUpCoding, derives geometry, matrices and planes. The put
// functions fill enc->pic, code one picture and finish in endAccessUnit, which reports the unit
// and advances enc->pictures. That counter modulo i_frame_distance gives the GOP position, so the
// picture at position 0 must come through videoIntraPutFrame. videoIntraRunEnd flushes and closes
// the writer, which stays allocated until videoEncoderFree.
int videoSetUpCoding(videoEncoder* enc, bsWriter* writer)
{
    const videoSettingsCopy& c = enc->cfg;
    const mpeg_v_settings& s = c.s;
    enc->rc.inf_printf("Initializing video encoder");
    enc->writer = writer;
    const int w = s.horizontal_size, h = s.vertical_size;
    // Sizes round up to whole macroblocks: width 720 gives 45 columns. Height 240 gives 15 rows,
    // but 16 for interlaced MPEG-2, because each field needs the same whole number of rows.
    enc->mbCols = (w + 15) / 16;
    // Interlaced MPEG-2 counts macroblock rows in pairs of field rows.
    enc->mbRows = (enc->mpeg2 && !s.progressive_sequence) ? 2 * ((h + 31) / 32) : (h + 15) / 16;
    enc->mbCount = enc->mbCols * enc->mbRows;
    enc->codedWidth = 16 * enc->mbCols;
    enc->codedHeight = 16 * enc->mbRows;
    enc->chromaWidth = enc->codedWidth / 2;
    enc->chromaHeight = s.chroma_format == 1 ? enc->codedHeight / 2 : enc->codedHeight;
    // Four luma blocks plus one per chroma plane when chroma height is halved, or two per plane at
    // full height.
    enc->blocksPerMb = s.chroma_format == 1 ? 6 : 8;
    enc->lumaPitch = enc->codedWidth;
    enc->chromaPitch = enc->chromaWidth;

    if (!s.load_intra_matrix) {
        for (int i = 0; i < 64; ++i) enc->intraMatrix[i] = kDefaultIntraMatrix[i];
        enc->loadIntraMatrix = 0;
    } else {
        std::memcpy(enc->intraMatrix, c.intraMatrix, sizeof enc->intraMatrix);
        // The flag stays 0 when the loaded matrix equals the default, and one differing entry sets
        // it.
        enc->loadIntraMatrix = 0;
        for (int i = 0; i < 64; ++i)
            if (enc->intraMatrix[i] != kDefaultIntraMatrix[i]) enc->loadIntraMatrix = 1;
    }
    if (!s.load_non_intra_matrix) {
        std::fill(std::begin(enc->nonIntraMatrix), std::end(enc->nonIntraMatrix), uint16_t(16));
        enc->loadNonIntraMatrix = 0;
    } else {
        std::memcpy(enc->nonIntraMatrix, c.nonIntraMatrix, sizeof enc->nonIntraMatrix);
        enc->loadNonIntraMatrix = 0;
        for (int i = 0; i < 64; ++i)
            if (enc->nonIntraMatrix[i] != 16) enc->loadNonIntraMatrix = 1;
    }
    // A zero entry cannot divide; it is coded as 1 (the smallest legal weight).
    for (int i = 0; i < 64; ++i) {
        // Runs after the load flags are settled and before buildSimdQuantTables, which must
        // receive the corrected weights.
        enc->intraMatrix[i] = std::max<uint16_t>(enc->intraMatrix[i], 1);
        enc->nonIntraMatrix[i] = std::max<uint16_t>(enc->nonIntraMatrix[i], 1);
    }
    enc->intraDcPrecision = s.dc_precision < 0 ? 0 : s.dc_precision;

    enc->kernelClass = fillKernelTable(&enc->k, enc->cpuFlags, enc->mpeg2);
    enc->rc.inf_printf(kernelClassMessage(enc->kernelClass));
    if (enc->kernelClass == kClassSse2Pni) enc->rc.inf_printf("SIMD: PNI");
    // The tables are allocated once and kept for later runs, but rebuilt each time because the
    // matrices are set up anew.
    if (!enc->simdQuant) {
        enc->simdQuant = new (std::nothrow) simdQuantTables;
        if (!enc->simdQuant) return 2;
    }
    buildSimdQuantTables(enc->simdQuant, enc->intraMatrix, enc->nonIntraMatrix);
    enc->lastQuant = 0;
    enc->headerFlags = 0;
    // All three marks are byte positions in the writer; videoSendAccessUnit reports sizes and
    // offsets relative to unitStart.
    enc->unitStart = enc->pictureStart = enc->headerEnd = writer->bitCount / 8;
    return 0;
}

int videoInitIntraRun(videoEncoder* enc, bsWriter* writer)
{
    // Must come first, as the plane sizes below use the pitches and coded heights it sets.
    if (int r = videoSetUpCoding(enc, writer)) return r;
    const size_t ySize = size_t(enc->lumaPitch) * enc->codedHeight;
    const size_t cSize = size_t(enc->chromaPitch) * enc->chromaHeight;
    // Luma 16 with chroma 128 is black in video range.
    enc->src[0].assign(ySize, 16);
    enc->src[1].assign(cSize, 128);
    enc->src[2].assign(cSize, 128);
    for (int i = 0; i < 3; ++i) {
        enc->rec[i].assign(enc->src[i].size(), i ? 128 : 16);
        // These raw pointers are taken after assign, which may move the storage; resizing a plane
        // later would require setting them again.
        enc->codeSrc[i] = enc->src[i].data();
        enc->codeRec[i] = enc->rec[i].data();
    }
    enc->pictures = 0;
    return 0;
}

} // namespace videnc

using namespace videnc;

videoEncoder* videoEncoderCreate(get_rc rc, const mpeg_v_settings* s, int simdMode)
{
    // Check results up to 0x1FFFF still create an encoder; anything higher refuses it.
    if (!s || mpegOutVideoChkSettings(rc, s, 1, nullptr) > 0x1FFFF) return nullptr;
    // The instance comes from the caller's allocator.
    mpegKitResources res;
    mpegKitGetResources(rc, &res);
    void* mem = res.malloc_fn(sizeof(videoEncoder));
    if (!mem) return nullptr;
    // Constructed in place in memory from malloc_fn, so the instance must be released with
    // videoEncoderFree, not delete.
    auto* enc = new (mem) videoEncoder;
    enc->rc = res;
    enc->cpuFlags = cpuFlagsOfSimdMode(simdMode);
    videoCopySettings(enc, s);
    const mpeg_v_settings& c = enc->cfg.s;
    // Twice the quantiser, held to 2..62: an unset value falls back to 4 and gives 8, while 40
    // gives 80 and is cut to 62.
    enc->fixedQuant = std::clamp(2 * (c.vbr_quantiser > 0 ? c.vbr_quantiser : 4), 2, 62);
    // With one picture per GOP no picture ever serves as a reference.
    enc->reconstruct = c.i_frame_distance > 1;
    return enc;
}

void videoEncoderFree(videoEncoder* enc)
{
    if (!enc) return;
    delete enc->simdQuant;
    delete enc->writer;
    // The release function is stored inside the instance, so it has to be copied out before the
    // destructor runs.
    const mpegFreeFn release = enc->rc.free_fn;
    enc->~videoEncoder();
    release(enc);
}

int videoIntraRunStart(videoEncoder* enc, bufstream* out)
{
    if (!enc || !out) return 2;
    // A writer left from an earlier run is reused. On failure it stays attached to the encoder and
    // videoEncoderFree deletes it.
    if (!enc->writer) enc->writer = new (std::nothrow) bsWriter;
    if (!enc->writer) return 2;
    bsStreamInitVideo(enc->writer, out);
    if (enc->writer->error) return 2;
    return videoInitIntraRun(enc, enc->writer);
}

// The picture count advances even when sending reports an error, so the GOP position moves on with
// every coded picture.
static int endAccessUnit(videoEncoder* enc)
{
    const int r = videoSendAccessUnit(enc);
    ++enc->pictures;
    return r;
}

namespace {

// Copies a plane into the coded-size plane, repeating the last column and row.
void copyPlane(uint8_t* dst, int dstPitch, int dstW, int dstH, const uint8_t* src, int srcPitch, int w, int h)
{
    for (int y = 0; y < dstH; ++y) {
        // With 1080 source rows and 1088 coded rows, rows 1080 to 1087 all repeat row 1079. Needs
        // w and h of at least 1 and w no larger than dstW.
        const uint8_t* s = src + size_t(std::min(y, h - 1)) * srcPitch;
        uint8_t* d = dst + size_t(y) * dstPitch;
        std::memcpy(d, s, size_t(w));
        std::memset(d + w, s[w - 1], size_t(dstW - w));
    }
}

void loadSource(videoEncoder* enc, const uint8_t* const planes[3], const int pitches[3])
{
    const mpeg_v_settings& s = enc->cfg.s;
    // Odd sizes round up, so a width of 719 has 360 chroma columns.
    const int cw = (s.horizontal_size + 1) / 2;
    const int ch = s.chroma_format == 1 ? (s.vertical_size + 1) / 2 : s.vertical_size;
    copyPlane(enc->src[0].data(), enc->lumaPitch, enc->codedWidth, enc->codedHeight, planes[0], pitches[0],
              s.horizontal_size, s.vertical_size);
    for (int i = 1; i < 3; ++i)
        copyPlane(enc->src[i].data(), enc->chromaPitch, enc->chromaWidth, enc->chromaHeight, planes[i], pitches[i], cw,
                  ch);
}

} // namespace

int videoIntraPutFrame(videoEncoder* enc, const uint8_t* const planes[3], const int pitches[3])
{
    if (!enc || !enc->writer || !planes) return 2;
    const mpeg_v_settings& s = enc->cfg.s;
    bsWriter* w = enc->writer;
    loadSource(enc, planes, pitches);

    const int n = std::max(1, s.i_frame_distance);
    // With a distance of 12, picture 25 sits at position 1. An intra picture inside a GOP is
    // accepted and simply gets no GOP header.
    const int inGop = enc->pictures % n;
    videoPictureValues& p = enc->pic;
    // Clears what an earlier P picture left behind, such as its fcode values.
    p = videoPictureValues{};
    p.pictureCodingType = 1;
    p.temporalReference = inGop;
    p.vbvDelay = 0xFFFF;
    p.progressiveFrame = s.progressive_frame ? 1 : 0;
    p.topFieldFirst = s.progressive_sequence ? 0 : (s.topfirst ? 1 : 0);
    p.repeatFirstField = s.repeatfirst ? 1 : 0;
    if (enc->mpeg2) {
        p.framePredFrameDct = s.frame_pred_dct_tab[0] ? 1 : 0;
        p.qScaleType = s.qscale_tab[0] ? 1 : 0;
        p.intraVlcFormat = s.intravlc_tab[0] ? 1 : 0;
        p.alternateScan = s.altscan_tab[0] ? 1 : 0;
    }
    p.intraDcPrecision = enc->intraDcPrecision;

    if (inGop == 0) {
        // Counts from the start of the run, so the GOP time code continues across GOPs from
        // timecode_start.
        const int frame = enc->pictures + s.timecode_start;
        enc->gopStartInfo[0] = 0;
        enc->gopStartInfo[1] = static_cast<uint32_t>(frame);
        enc->gopStartInfo[2] = static_cast<uint32_t>(enc->pictures + enc->user1);
        enc->gopStartInfo[3] = 0;
        // The notice goes out before this GOP's headers are written. Its 16 bytes are the four
        // values in enc->gopStartInfo, which the next GOP start overwrites.
        if (w->stream && w->stream->notice)
            w->stream->notice(w->stream, w->index, MPEG_NOTICE_GOP_START, enc->gopStartInfo, 16);
        // The first picture always gets a sequence header, ahead of the GOP header, since a
        // decoder needs it to begin.
        if (enc->pictures == 0 || s.seq_header_every_gop) writeSequenceHeader(enc);
        writeGopHeader(enc, frame, 1);
    }
    // Failure returns before endAccessUnit, so the picture count does not advance.
    if (!videoCodePicture(enc, nullptr, 0)) return 2;
    return endAccessUnit(enc);
}

// Takes no planes and leaves enc->src as it was. With an i_frame_distance of 1 or less every
// position is 0, so the call always returns 2.
int videoPutRepeatedFrame(videoEncoder* enc)
{
    if (!enc || !enc->writer) return 2;
    const mpeg_v_settings& s = enc->cfg.s;
    const int n = std::max(1, s.i_frame_distance);
    const int inGop = enc->pictures % n;
    if (inGop == 0) return 2; // a GOP starts with an I picture
    // Not cleared here: fields left unassigned, such as topFieldFirst and intraDcPrecision, carry
    // over from the previous picture.
    videoPictureValues& p = enc->pic;
    p.pictureCodingType = 2;
    p.temporalReference = inGop;
    p.fcode[0][0] = p.fcode[0][1] = 1;
    // A P picture predicts forward only; in MPEG-2 an f_code of 15 marks the unused backward
    // direction.
    p.fcode[1][0] = p.fcode[1][1] = 15;
    if (enc->mpeg2) {
        p.framePredFrameDct = s.frame_pred_dct_tab[1] ? 1 : 0;
        p.qScaleType = s.qscale_tab[1] ? 1 : 0;
        p.intraVlcFormat = s.intravlc_tab[1] ? 1 : 0;
        p.alternateScan = s.altscan_tab[1] ? 1 : 0;
    }
    if (!videoCodeSkippedPicture(enc)) return 2;
    return endAccessUnit(enc);
}

int videoPutZeroMotionFrame(videoEncoder* enc, const uint8_t* const planes[3], const int pitches[3])
{
    // Needs enc->reconstruct, which videoEncoderCreate sets for an i_frame_distance above 1,
    // because prediction requires a reference picture.
    if (!enc || !enc->writer || !planes || !enc->reconstruct) return 2;
    const mpeg_v_settings& s = enc->cfg.s;
    const int n = std::max(1, s.i_frame_distance);
    const int inGop = enc->pictures % n;
    if (inGop == 0) return 2; // a GOP starts with an I picture
    // Loaded after the position check, so a rejected call leaves the source planes untouched.
    loadSource(enc, planes, pitches);
    videoPictureValues& p = enc->pic;
    p.pictureCodingType = 2;
    p.temporalReference = inGop;
    p.fcode[0][0] = p.fcode[0][1] = 1;
    p.fcode[1][0] = p.fcode[1][1] = 15;
    if (enc->mpeg2) {
        p.framePredFrameDct = s.frame_pred_dct_tab[1] ? 1 : 0;
        p.qScaleType = s.qscale_tab[1] ? 1 : 0;
        p.intraVlcFormat = s.intravlc_tab[1] ? 1 : 0;
        p.alternateScan = s.altscan_tab[1] ? 1 : 0;
    }
    if (!videoCodeZeroMotionPicture(enc)) return 2;
    return endAccessUnit(enc);
}

namespace videnc {

int videoSendAccessUnit(videoEncoder* enc)
{
    bsWriter* w = enc->writer;
    const videoPictureValues& p = enc->pic;
    mpegAccessUnitInfo info{};
    const uint64_t end = w->bitCount / 8;
    // Measured before bsAlign, so anything it appends is not counted. With unitStart at 1000,
    // headerEnd at 1020 and the end at 5000, bytes is 4000 and info.headerEnd is 20.
    info.bytes = static_cast<uint32_t>(end - enc->unitStart);
    info.pictureCodingType = static_cast<uint16_t>(p.pictureCodingType);
    info.headerFlags = static_cast<uint16_t>(enc->headerFlags);
    info.headerEnd = static_cast<uint16_t>(enc->headerEnd - enc->unitStart);
    info.pictureStart = static_cast<uint16_t>(enc->pictureStart - enc->unitStart);
    info.dts = static_cast<uint64_t>(enc->rate.dts);
    info.pts = static_cast<uint64_t>(enc->rate.pts);
    info.gopDisplayOffset = static_cast<uint32_t>(enc->rate.gopOffset);
    bsAlign(w, &info);
    // Read again after alignment, so the next unit starts at the writer's new position.
    enc->unitStart = enc->pictureStart = enc->headerEnd = w->bitCount / 8;
    enc->headerFlags = 0;
    return w->error ? 2 : 0;
}

} // namespace videnc

int videoIntraRunEnd(videoEncoder* enc)
{
    if (!enc || !enc->writer) return 2;
    bsWriter* w = enc->writer;
    if (enc->cfg.s.write_seq_end_code) bsPutStartCode(w, 0x1B7, nullptr);
    // A freeBits of 8 means no byte is partly filled; otherwise zero bits complete it, for example
    // three when three are free.
    if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
    // Hands over the last, partly filled area; an empty one or a writer in error is skipped.
    if (w->index && !w->error) w->nextArea(w);
    // Saved before closing, so the result does not depend on what bsCloseWriter does to the
    // writer.
    const int err = w->error;
    bsCloseWriter(w);
    return err ? 2 : 0;
}
