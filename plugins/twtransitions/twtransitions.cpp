// Entry of libxol.twtransitions: the 51 transitions, declared in the order the host lists them.
#include "transition.h"

// Registers the whole set of transitions through a single entry point. Each prototype below has
// the same signature, so XoDeclare can hold the functions in one table of pointers and call them
// in turn with the host pointer it was given. Control runs straight down that table, and the int
// results are added into one total. The functions share nothing here except the host pointer, and
// their order in the table is their order of registration.
XO_EXPORT int XoDeclareBandPush(t_XoHostInfo* h);
XO_EXPORT int XoDeclareBandSlide(t_XoHostInfo* h);
XO_EXPORT int XoDeclareBandWipe(t_XoHostInfo* h);
XO_EXPORT int XoDeclareBrightnessPlasma(t_XoHostInfo* h);
XO_EXPORT int XoDeclareBuilder(t_XoHostInfo* h);
XO_EXPORT int XoDeclareCenterZoom(t_XoHostInfo* h);
XO_EXPORT int XoDeclareChaoticDissolve(t_XoHostInfo* h);
XO_EXPORT int XoDeclareChessWipe(t_XoHostInfo* h);
XO_EXPORT int XoDeclareClock(t_XoHostInfo* h);
XO_EXPORT int XoDeclareCornerZoom(t_XoHostInfo* h);
XO_EXPORT int XoDeclareCrossSplit(t_XoHostInfo* h);
XO_EXPORT int XoDeclareCrossStretch(t_XoHostInfo* h);
XO_EXPORT int XoDeclareCubeStretch(t_XoHostInfo* h);
XO_EXPORT int XoDeclareDitherDissolve(t_XoHostInfo* h);
XO_EXPORT int XoDeclareDoors(t_XoHostInfo* h);
XO_EXPORT int XoDeclareDoorsVertical(t_XoHostInfo* h);
XO_EXPORT int XoDeclareFadeDissolve(t_XoHostInfo* h);
XO_EXPORT int XoDeclareFlashOver(t_XoHostInfo* h);
XO_EXPORT int XoDeclareFlyingCarpet(t_XoHostInfo* h);
XO_EXPORT int XoDeclareFractal(t_XoHostInfo* h);
XO_EXPORT int XoDeclareHilbertMosaic(t_XoHostInfo* h);
XO_EXPORT int XoDeclareInset(t_XoHostInfo* h);
XO_EXPORT int XoDeclareIrisCross(t_XoHostInfo* h);
XO_EXPORT int XoDeclareIrisDiamond(t_XoHostInfo* h);
XO_EXPORT int XoDeclareIrisRound(t_XoHostInfo* h);
XO_EXPORT int XoDeclareIrisSquared(t_XoHostInfo* h);
XO_EXPORT int XoDeclareIrisStar(t_XoHostInfo* h);
XO_EXPORT int XoDeclareMosaic(t_XoHostInfo* h);
XO_EXPORT int XoDeclareOrigami(t_XoHostInfo* h);
XO_EXPORT int XoDeclarePeel(t_XoHostInfo* h);
XO_EXPORT int XoDeclarePinWheel(t_XoHostInfo* h);
XO_EXPORT int XoDeclarePush(t_XoHostInfo* h);
XO_EXPORT int XoDeclareRandomDissolve(t_XoHostInfo* h);
XO_EXPORT int XoDeclareRoll(t_XoHostInfo* h);
XO_EXPORT int XoDeclareRotation(t_XoHostInfo* h);
XO_EXPORT int XoDeclareShredder(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSlide(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSlidingBoxes(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSlidingDoors(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSlidingQuarters(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSmoulderingPaper(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSphere(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSpin(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSpiral(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSwap(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSwingingDoor(t_XoHostInfo* h);
XO_EXPORT int XoDeclareSwingingDoorVertical(t_XoHostInfo* h);
XO_EXPORT int XoDeclareVenetianBlinds(t_XoHostInfo* h);
XO_EXPORT int XoDeclareWindscreenWiper(t_XoHostInfo* h);
XO_EXPORT int XoDeclareWipe(t_XoHostInfo* h);
XO_EXPORT int XoDeclareZoomOut(t_XoHostInfo* h);

// Calls every table entry even when an earlier one returns 0, so one transition that declares
// nothing does not hold back those after it. The host pointer is handed on without a check here,
// so each entry receives exactly what the caller passed.
XO_EXPORT int XoDeclare(t_XoHostInfo* host)
{
    // A new transition needs both a prototype above and an entry here: a prototype alone still
    // compiles, but this function would never call it. Moving an entry changes the order in which
    // the host sees the declarations.
    static int (*const declarations[])(t_XoHostInfo*) = {
        XoDeclareBandPush,
        XoDeclareBandSlide,
        XoDeclareBandWipe,
        XoDeclareBrightnessPlasma,
        XoDeclareBuilder,
        XoDeclareCenterZoom,
        XoDeclareChaoticDissolve,
        XoDeclareChessWipe,
        XoDeclareClock,
        XoDeclareCornerZoom,
        XoDeclareCrossSplit,
        XoDeclareCrossStretch,
        XoDeclareCubeStretch,
        XoDeclareDitherDissolve,
        XoDeclareDoors,
        XoDeclareDoorsVertical,
        XoDeclareFadeDissolve,
        XoDeclareFlashOver,
        XoDeclareFlyingCarpet,
        XoDeclareFractal,
        XoDeclareHilbertMosaic,
        XoDeclareInset,
        XoDeclareIrisCross,
        XoDeclareIrisDiamond,
        XoDeclareIrisRound,
        XoDeclareIrisSquared,
        XoDeclareIrisStar,
        XoDeclareMosaic,
        XoDeclareOrigami,
        XoDeclarePeel,
        XoDeclarePinWheel,
        XoDeclarePush,
        XoDeclareRandomDissolve,
        XoDeclareRoll,
        XoDeclareRotation,
        XoDeclareShredder,
        XoDeclareSlide,
        XoDeclareSlidingBoxes,
        XoDeclareSlidingDoors,
        XoDeclareSlidingQuarters,
        XoDeclareSmoulderingPaper,
        XoDeclareSphere,
        XoDeclareSpin,
        XoDeclareSpiral,
        XoDeclareSwap,
        XoDeclareSwingingDoor,
        XoDeclareSwingingDoorVertical,
        XoDeclareVenetianBlinds,
        XoDeclareWindscreenWiper,
        XoDeclareWipe,
        XoDeclareZoomOut,
    };
    int sum = 0;
    // The loop takes its length from the array itself, so there is no separate count to keep in
    // step when entries are added or removed.
    for (auto* declare : declarations) sum += declare(host);
    // If each of the 51 entries returned 1, the caller would get 51; a smaller total does not tell
    // which entry fell short.
    return sum;
}
