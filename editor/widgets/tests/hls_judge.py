"""Judges the 8-bit HLS conversions by Python's colorsys.

hls_judge.py TABLE N: TABLE holds N rows R G B H L S (RGB_to_HLS) and then 256 rows H R G B
(HLS_to_RGB at lightness 128, saturation 255), one byte each. Prints the largest hue distance
(circular, in steps of 1/255 of a turn), the largest lightness difference and the largest
component difference of the pure hues."""
import colorsys
import sys

data = open(sys.argv[1], "rb").read()
n = int(sys.argv[2])
hue = light = colour = 0
for i in range(n):
    R, G, B, H, L, S = data[6 * i:6 * i + 6]
    h, l, s = colorsys.rgb_to_hls(R / 255, G / 255, B / 255)
    light = max(light, abs(L - l * 255))
    if s > 0:
        d = abs(H - h * 255) % 255
        hue = max(hue, min(d, 255 - d))
base = 6 * n
for i in range(256):
    H, r, g, b = data[base + 4 * i:base + 4 * i + 4]
    want = colorsys.hls_to_rgb(H / 255, 0.5, 1.0)
    colour = max(colour, max(abs(x - y * 255) for x, y in zip((r, g, b), want)))
print("hue %d lightness %d colour %d" % (round(hue), round(light), round(colour)))
