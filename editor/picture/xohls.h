// 8-bit hue, lightness and saturation: the integer conversions shared by the colour chooser and
// the effects plug-in's Recolor. Hue runs 0..255 around the circle (42 or 43 steps a sector).
// RGB_to_HLS gives the spread max - min as saturation; HLS_to_RGB reads saturation as the share
// of the widest spread at that lightness, so the pair is not an exact inverse.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void RGB_to_HLS(unsigned char* h, unsigned char* l, unsigned char* s, unsigned char r, unsigned char g,
                unsigned char b);
void HLS_to_RGB(unsigned char* r, unsigned char* g, unsigned char* b, unsigned char h, unsigned char l,
                unsigned char s);

#ifdef __cplusplus
}
#endif
