// The 16-pixel icon of a media record, as the media chooser's icon thread asks for it. The media
// bin owns the real one (TwMediaIcon16Image) and installs it here; any thread may call it.
#pragma once

#include <QImage>

#include "velmira/xorecords.h" // t_TwMedia

using XoMediaIconFunction = QImage (*)(t_TwMedia* media);

// Installs the bin's icon function; null restores the built-in one.
void XoSetMediaIconFunction(XoMediaIconFunction f);
// The icon of the record; a record without a format or stream flags is probed first (the probe
// fills it in).
QImage XoMediaIcon16Image(t_TwMedia* media);

// The kinds the icon tells apart.
enum XoMediaIconKind {
    XO_ICON_GENERIC,
    XO_ICON_VIDEO_AUDIO,
    XO_ICON_AUDIO,
    XO_ICON_SEQUENCE,
    XO_ICON_STILL,
    XO_ICON_VIDEO
};
XoMediaIconKind XoMediaIconKindOf(const t_TwMedia* media);
QImage XoMediaIconImage(XoMediaIconKind kind);
