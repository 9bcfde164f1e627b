#!/usr/bin/env python3
"""Writes audenc_tables.cpp from the shared code-table file.

usage: gen_tables.py mpeg1-audio-tables.json > audenc_tables.cpp
"""
import json
import sys

t = json.load(open(sys.argv[1]))["tables"]
out = []
w = out.append

w("// Encoder tables of ISO/IEC 11172-3 Layers I and II (Annexes B, C and D), written by")
w("// tools/gen_tables.py from a transcription of the standard; do not edit. Checked by tests/coder_test.cpp.")
w('#include "audenc_tables.h"')
w("")
w("namespace audenc {")
w("")

scf = t["B.1_layer_I_II_scalefactors"]["scalefactor"]
assert len(scf) == 63
w("const double kScalefactor[64] = {")
w(",\n".join("    %.14f" % v for v in scf) + ",\n    -1e-20};")
w("")

win = t["C.1_analysis_window"]["C_times_2^21"]
assert len(win) == 512
w("const int32_t kAnalysisWindow21[512] = {")
for i in range(0, 512, 8):
    w("    " + ", ".join("%d" % v for v in win[i:i + 8]) + ",")
w("};")
w("")

classes = t["B.4_layer_II_classes_of_quantization"]["rows"]
snr2 = {r["allocation_class"]: r["snr_db"] for r in t["C.5_layer_II_signal_to_noise_ratios"]["rows"]}
w("const double kSnrLayer2[18] = {")
w("    0.0, " + ", ".join("%.2f" % snr2[c] for c in range(17)) + "};")
w("")
snr1 = t["C.2_layer_I_signal_to_noise_ratios"]["rows"]
w("const double kSnrLayer1[15] = {")
w("    " + ", ".join("%.2f" % r["snr_db"] for r in snr1) + "};")
w("")
q1 = t["layer_I_quantization_coefficients"]["rows"]
w("const double kLayer1A[15] = {0.0, " + ", ".join("%.9f" % r["A"] for r in q1) + "};")
w("const double kLayer1B[15] = {0.0, " + ", ".join("%.9f" % r["B"] for r in q1) + "};")
w("")

alloc = t["B.2_layer_II_bit_allocation_tables"]["tables"]
w("const AllocTable kAllocTables[4] = {")
for name in ["B.2a", "B.2b", "B.2c", "B.2d"]:
    tab = alloc[name]
    w("    {%d, {" % tab["sblimit"])
    for sb in tab["subbands"]:
        ents = []
        n = 1 << sb["nbal"]
        steps = sb["steps_by_allocation"][:n]
        cls = sb["class_by_allocation"][:n]
        count = 1
        for a in range(1, n):
            if steps[a]:
                count = a + 1
        for a in range(n):
            if a == 0 or not steps[a]:
                ents.append("{0, 0, 0, 0}")
                continue
            row = classes[cls[a]]
            assert row["number_of_steps"] == steps[a]
            if row["grouping"]:
                bits, group = row["bits_per_codeword"], 1
            else:
                bits, group = row["bits_per_codeword"], 3
            ents.append("{%d, %d, %d, %d}" % (steps[a], bits, group, cls[a] + 1))
        w("        {%d, %d, {%s}}," % (sb["nbal"], count, ", ".join(ents)))
    w("    }},")
w("};")
w("")

pat = t["C.4_layer_II_scalefactor_transmission_patterns"]["cells"]
w("const ScfPattern kScfPatterns[5][5] = {")
grid = [[None] * 5 for _ in range(5)]
for c in pat:
    grid[c["class_1"]][c["class_2"]] = c
for a in range(5):
    w("    {" + ", ".join("{{%s}, %d}" % (", ".join(ch for ch in grid[a][b]["scalefactors_used"]), grid[a][b]["scfsi"])
                         for b in range(5)) + "},")
w("};")
w("")

d1 = t["D.1_model_1_frequencies_critical_band_rates_absolute_threshold"]["tables"]
d2 = t["D.2_model_1_critical_band_boundaries"]["tables"]
# order: [layer-1][rate index 0=44.1, 1=48, 2=32]
order = [("D.1b", "D.2b"), ("D.1c", "D.2c"), ("D.1a", "D.2a"), ("D.1e", "D.2e"), ("D.1f", "D.2f"), ("D.1d", "D.2d")]
for n1, n2 in order:
    rows = d1[n1]["rows"]
    w("static const Model1Record k%s[] = {" % n1.replace(".", ""))
    for r in rows:
        w("    {%d, %.3f, %.2f}," % (r["fft_line"], r["z_bark"], r["absolute_threshold_db"]))
    w("};")
    b = d2[n2]["rows"]
    w("static const int16_t k%s[] = {%s};" % (n2.replace(".", ""), ", ".join(str(r["index_of_table_D1"] - 1) for r in b)))
w("const Model1Table kModel1Tables[2][3] = {")
for li in range(2):
    parts = []
    for ri in range(3):
        n1, n2 = order[li * 3 + ri]
        parts.append("{k%s, %d, k%s, %d}" % (n1.replace(".", ""), len(d1[n1]["rows"]), n2.replace(".", ""), len(d2[n2]["rows"])))
    w("    {" + ", ".join(parts) + "},")
w("};")
w("")

d4 = t["D.4_model_2_absolute_threshold"]["tables"]
w("const double kModel2AbsThreshold[3][513] = {")
for n in ["D.4b", "D.4c", "D.4a"]:
    e = d4[n]["reference_encoder_energy"]
    assert len(e) == 513
    w("    {")
    for i in range(0, 513, 6):
        w("        " + ", ".join(repr(float(v)) for v in e[i:i + 6]) + ",")
    w("    },")
w("};")
w("")
w("} // namespace audenc")
print("\n".join(out))
