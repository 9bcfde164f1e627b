// Blur: the tent blur of the input, its radius a key-framed fraction of the frame width.
#include "icons.h"
#include "kernels.h"
#include "xoeffects.h"

namespace {

// Declares the Blur effect and renders it by pulling the input at the current time and handing it
// to FillBlurImage with a radius scaled to the frame. The tables here feed the declaration, and
// the enum after them gives the field positions used by the init and render callbacks.
const xo::Field kFields[] = {
    {.kind = "Input", .name = "Input", .older = true},
    {.kind = "FloatA",
     .name = "Blurriness",
     .label = xo::Text::Translated,
     .labelText = "Blurriness",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfMinLimit"},
};
// Must follow the order of kFields.
enum { INPUT = 0, BLURRINESS = 1 };

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", BlurInit),
    XO_CALLBACK("RenderVideoFunction", BlurRenderVideo),
};

xo::Effect blurEffect(bool velmira)
{
    return {
        .var = "eff",
        .header = xo::Header::Split,
        .sign = "Blur 1.0 (Xo2)",
        .name = velmira ? "Filters/Standard/Blur" : "Filters/Blur",
        .version = 10,
        .context = "Blur",
        .type = "Filter",
        .description = xo::Text::Translated,
        .descriptionText =
            "This effect blurs given image with specified blurriness degree. "
            "<br><br>Required inputs: Input image.",
        .icon = kBlurIcon,
        .callbacks = kCallbacks,
        .callbackCount = xo::count(kCallbacks),
        .fields = kFields,
        .fieldCount = xo::count(kFields),
        .parenCells = false,
    };
}

} // namespace

int ProcessBlurDeclare(t_XoHostInfo* host) { return xo::declare(host, blurEffect(xo::hostIsVelmira(host))); }

int BlurInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, BLURRINESS, 0, 0.5, 0.1);
    // Starts with the previous track as input, so a new effect has something to blur.
    f->myParamInputSet(host, INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* BlurRenderVideo(t_XoHostInfo* host)
{
    t_XoPic* pic = xo::pullInput(host, INPUT, host->time);
    if (!pic) return nullptr;
    const double b = xo::floatAt(host, BLURRINESS, host->position);
    // Scaling by width keeps the look alike at different frame sizes: 0.1 at 720 wide is radius
    // 10. The kernel caps its reach at 100 pixels.
    return FillBlurImage(host, pic, b * double(host->width) / 7.2);
}
