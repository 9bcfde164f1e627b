/*
 * Builds the media chooser's preview through an installable maker and implements the fallback view
 * of a record's first frame. setMedia copies the record, expands a leading host or home directory
 * mark in its path and stores the decoded frame. paintEvent only scales that stored image, and
 * getMedia hands the copied record back.
 */
#include "xomediapreview.h"

#include <QPainter>
#include <cstring>

#include "mediapicture.h"
#include "twimagearea.h"
#include "twmedia.h"
#include "xopaths.h"
#include "xopic.h"

namespace {
XoMediaPreviewMaker maker = nullptr;
}

void XoSetMediaPreviewMaker(XoMediaPreviewMaker m) { maker = m; }

XoMediaPreview* XoMakeMediaPreview(QWidget* parent) { return maker ? maker(parent) : new XoFirstFrameView(parent); }

XoFirstFrameView::XoFirstFrameView(QWidget* parent) : XoMediaPreview(parent)
{
    setObjectName(QStringLiteral("FirstFrameView"));
    setMinimumSize(160, 120);
}

void XoFirstFrameView::setMedia(void* context, t_TwMedia* media)
{
    // Clearing first means that a null record, an empty name or a failed load leaves no earlier
    // frame on show.
    m_has = false;
    m_frame = QImage();
    m_context = context;
    if (media) {
        TwMediaCopy(&m_media, media);
        m_has = true;
        m_relative = std::strncmp(media->fname, "<hostdir>", 9) == 0 || std::strncmp(media->fname, "<homedir>", 9) == 0;
        char expanded[XO_PATH_SIZE];
        if (m_relative && pathTranslate(m_media.fname, expanded)) std::memcpy(m_media.fname, expanded, sizeof expanded);
        // The frame is loaded through a second copy, so changes the load makes to its record's
        // fields stay out of m_media, which getMedia returns.
        t_TwMedia probe;
        TwMediaCopy(&probe, &m_media);
        char error[256] = "";
        // The empty test must come first, since the index strlen - 1 would wrap around for an
        // empty name.
        if (probe.fname[0] && probe.fname[std::strlen(probe.fname) - 1] != '/') {
            if (t_XoPic* pic = TwMediaGetPic(&probe, error, 0.0, 0, 0, 1.0)) {
                // This QImage constructor only wraps pix32, so copy() has to take the pixels
                // before the picture is deleted.
                if (pic->pix32 && pic->width > 0 && pic->height > 0)
                    m_frame = QImage(reinterpret_cast<const uchar*>(pic->pix32), pic->width, pic->height,
                                     pic->width * 4, QImage::Format_RGB32)
                                  .copy();
                XoPicDelete(pic);
            }
        }
    }
    update();
}

int XoFirstFrameView::getMedia(t_TwMedia* out)
{
    if (!out) return 1;
    if (!m_has) {
        std::memset(out, 0, sizeof *out);
        return 1;
    }
    TwMediaCopy(out, &m_media);
    if (m_relative) pathMakeRelative(out->fname, 0);
    return 1;
}

void XoFirstFrameView::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect r = contentsRect();
    p.fillRect(r, Qt::black);
    if (m_frame.isNull() || r.isEmpty()) return;
    // A 400 by 300 frame in a 160 by 160 area becomes 160 by 120 and starts 20 pixels down.
    QSize s = m_frame.size().scaled(r.size(), Qt::KeepAspectRatio);
    const QRect at(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
    TwImageArea::myOptimizedStretchBlt(&p, at.x(), at.y(), at.width(), at.height(), &m_frame);
}
