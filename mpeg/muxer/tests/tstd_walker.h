// A walker of the transport stream system target decoder (T-STD) of ISO/IEC
// 13818-1 2.4.2, written from the standard's text: bytes enter at the times the
// PCRs of the PCR PID give (2.4.2.2, a straight line between two PCRs), the
// complete packets of an elementary stream pass through its transport buffer
// TBn (512 bytes, leaving at Rxn), their PES bytes go on to the stream's main
// buffer, and an access unit leaves that buffer whole at its decoding time.
//
// Buffers (2.4.2.3 and the tables of ISO/IEC 13818-2 8.2 for Rmax and VBVmax):
// - MPEG audio (stream types 0x03, 0x04) and AAC (0x0F): Bn of 3584 bytes,
//   Rxn 2 Mbit/s; PES header bytes wait in Bn with the access unit that begins
//   after them.
// - AC-3, known by stream type 0x81 or by the registration descriptor "AC-3"
//   or the AC-3 descriptor (tag 0x6A) of its PMT entry: Bn of 2592 bytes
//   (ATSC A/52 Annex A), Rxn 2 Mbit/s. A private stream the PMT leaves
//   unnamed is an error: no decoder knows what to do with it (unless the
//   program's registration descriptor names a format that defines it).
// - MPEG-2 video (0x02): EBn of the sequence header's vbv_buffer_size, MBn of
//   BSmux + BSoh + VBVmax - vbv_buffer_size, Rxn 1.2 Rmax (by profile and
//   level). MBn and EBn are taken together: MBn drains at Rmax (the leak
//   method), above every rate a stream of that level can arrive at.
// - MPEG-1 video (0x01): EBn of vbv_buffer_size; Rmax is that of constrained
//   parameters (1.856 Mbit/s), or the sequence header's bit rate when higher.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tstd {

struct Buffer {
    int pid = 0;
    int streamType = 0;
    std::string kind; // "mpeg1video", "mpeg2video", "mpegaudio", "ac3"
    double rx = 0;    // TBn leak, bytes per second
    int64_t mainSize = 0;
    int64_t tbPeak = 0, mainPeak = 0;
    int tbOverflows = 0, overflows = 0, underflows = 0;
    int64_t units = 0;
    double worstLate = 0; // seconds the latest access unit was still incomplete at its decoding time
};

struct Report {
    std::map<int, Buffer> buffers;
    std::vector<std::string> errors;
    std::string summary() const;
};

Report walk(const std::vector<uint8_t>& ts);

} // namespace tstd
