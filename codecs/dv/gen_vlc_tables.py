#!/usr/bin/env python3
"""Turns the DV code tables (JSON) into a C++ include file for the codec."""
import json
import sys


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src) as f:
        tables = json.load(f)["tables"]
    vlc = tables["vlc_ac_coefficients"]
    out = ["// Generated from the DV code tables by gen_vlc_tables.py; do not edit.", "#pragma once", ""]

    out.append("// (run, amplitude, code bits right-aligned, length without sign, sign follows)")
    out.append("static const DvVlcEntry kVlcExplicit[] = {")
    for e in vlc["entries"]:
        out.append("    {%d, %d, 0x%X, %d, %d}," % (e["run"], e["amplitude"], int(e["code"], 2),
                                                    e["length"], 1 if e["sign_bit_follows"] else 0))
    out.append("};")
    eob = vlc["end_of_block"]
    out.append("static const uint32_t kVlcEobCode = 0x%X;" % int(eob["code"], 2))
    out.append("static const int kVlcEobLength = %d;" % eob["length"])
    ro = vlc["run_only_13_bit_form"]
    out.append("static const int kVlcRunOnlyFirst = %d, kVlcRunOnlyLast = %d;" % tuple(ro["valid_runs"]))
    out.append("static const DvVlcEntry kVlcRunOnly[] = {")
    for e in ro["entries"]:
        out.append("    {%d, %d, 0x%X, %d, %d}," % (e["run"], e["amplitude"], int(e["code"], 2), e["length"], 0))
    out.append("};")
    esc = vlc["escape_form_large_amplitude"]
    out.append("static const int kVlcEscapeFirst = %d, kVlcEscapeLast = %d;" % tuple(esc["valid_amplitudes"]))

    zz = tables["zigzag_scan"]
    z8 = zz["zigzag_8_8_dct"]["natural_index_of_scan_position"]
    z248 = zz["zigzag_2_4_8_dct"]["natural_index_of_scan_position"]
    out.append("// Scan orders as stored: natural index row * 8 + column (row = vertical frequency;")
    out.append("// for 2-4-8 rows 0-3 are the field sums and rows 4-7 the differences).")
    out.append("static const int kZigzag88Stored[64] = {%s};" % ", ".join(map(str, z8)))
    out.append("static const int kZigzag248Stored[64] = {%s};" % ", ".join(map(str, z248)))

    areas = tables["area_numbers"]["area_by_scan_position"]
    out.append("static const int kAreaFirstScanPos[4] = {%s};" % ", ".join(
        str(areas["area_%d" % a][0]) for a in range(4)))

    q = tables["quantisation_step"]["step"]
    out.append("// Quantisation steps [class][QNO][area], class 3 without its extra factor.")
    out.append("static const int kQuantStep[4][16][4] = {")
    for c in range(4):
        rows = ", ".join("{%s}" % ", ".join(map(str, q["class_%d" % c]["QNO_%d" % n])) for n in range(16))
        out.append("    {%s}," % rows)
    out.append("};")
    out.append("static const int kClass3ExtraFactor = %d;" % tables["quantisation_step"]["class_3_extra_factor"]["factor"])
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
