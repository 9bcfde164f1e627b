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
enum { INPUT = 0 };

const xo::Callback kCallbacks[] = {
    {"InitFunction", reinterpret_cast<const void*>(&CopyInit)},
    {"RenderVideoFunction", reinterpret_cast<const void*>(&CopyRenderVideo)},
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

}  // namespace

int ProcessCopyDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host))
        return 0;
    return xo::declare(host, kCopy);
}

int CopyInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* CopyRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, INPUT, 0);
    if (!input) {
        xo::fail(host, "Input not assigned");
        return nullptr;
    }
    t_XoPic* pic = f->myRenderPic(host, input, host->time);
    if (!pic)
        return nullptr;
    // The rendered picture belongs to the render context.
    return f->XoPicCopy(pic);
}
