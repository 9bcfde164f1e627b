// Built-in pictures (XPM text) of the preview, its time bar and the trim control.
#pragma once

extern const char* const XpmInpoint[];
extern const char* const XpmOutpoint[];
extern const char* const XpmPlayIO[];
extern const char* const XpmPlay[];
extern const char* const XpmBack[];
extern const char* const XpmNext[];
extern const char* const XpmLoop[];
extern const char* const XpmExtDisp[];
extern const char* const XpmSnapshot[];
extern const char* const XpmWPreview[];
// The pan cursors (open and closing hand), transparent around the hand.
extern const char* const XpmCursorPan1[];
extern const char* const XpmCursorPan2[];
// The limit-mark brackets: 16 x 16, black with light grey (#F0F0F0) bars.
extern const char* const XpmSeekT0[];
extern const char* const XpmSeekT2[];
// The tool rows' background: 8 x 32, a grey gradient from #c1c1c0 at the top to #a9a9a9.
extern const char* const XpmVGrad[];

class QWidget;
// While the application version is below 6000 the row gets the gradient, smooth-scaled to 8
// by height pixels, as its background.
void VmSetToolRowBackground(QWidget* row, int height);
