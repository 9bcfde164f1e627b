#include "titleshost.h"

#include "hostservices.h"
#include "rtext.h"

void XoTitlesInstallHostServices()
{
    TwTitleHooks.renderPic = static_cast<int (*)(const uint16_t*, t_XoPic*, const _color_t*, double, double, double,
                                                 double, double, double)>(&RTextRender);
    TwTitleHooks.renderFrame =
        static_cast<int (*)(const uint16_t*, TwVideoOne*, const _color_t*, double, double, double, double, double,
                            double, double, double, double)>(&RTextRender);
    TwTitleHooks.size = &RTextSize;
}
