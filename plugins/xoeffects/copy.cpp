// Copy: hands the input picture on unchanged, as a new picture.
#include "icons.h"
#include "xoeffects.h"

namespace {

const char kDescription[] =
    "This effect simply copies input image to the output. 'Copy' effect is usefull when you need "
    "to deliver an image from upper track to the lower one over the non-empty tracks. "
    "<br><br>Required inputs: Input image.";

const xo::Field kFields[] = {
    {.kind = "Input", .name = "Input", .older = true},
};
// The Input entry of kFields has no cell to receive an id, so its index in the table serves as the
// id. A field placed before it would shift that index, and this constant must follow.
enum { INPUT = 0 };

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", CopyInit),
    XO_CALLBACK("RenderVideoFunction", CopyRenderVideo),
};

const xo::Effect kCopy = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Copy (Xo2)",
    .name = "Filters/Copy",
    .version = 10,
    .context = nullptr,
    .description = xo::Text::Inline,
    .descriptionText = kDescription,
    .icon = kCopyIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

} // namespace

int ProcessCopyDeclare(t_XoHostInfo* host)
{
    // Any other host gets 0 and no declaration.
    if (!xo::hostIsXorvantine(host)) return 0;
    return xo::declare(host, kCopy);
}

int CopyInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // A new object starts out wired to the track before it; the setter takes the track as an
    // integer, hence the cast.
    f->myParamInputSet(host, INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* CopyRenderVideo(t_XoHostInfo* host)
{
    // With no picture to pull, the result is null rather than an empty picture.
    t_XoPic* pic = xo::pullInput(host, INPUT, host->time);
    // The rendered picture belongs to the render context.
    return pic ? xo::fn(host)->XoPicCopy(pic) : nullptr;
}
