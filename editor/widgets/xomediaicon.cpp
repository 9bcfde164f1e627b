/*
 * Gives the 16-pixel icon of a media record. An installed function answers if there is one;
 * otherwise the built-in path probes an incomplete record, sorts it into a kind and draws that
 * kind. The installed pointer is atomic, so it can be set while other threads ask for icons.
 */
#include "xomediaicon.h"

#include <QPainter>
#include <atomic>

#include "iformat.h"
#include "twmedia.h"

namespace {

std::atomic<XoMediaIconFunction> installed{nullptr};

// The built-in icon, picked from the probed record's streams, for a process without a bin window
// (the bin window installs the bin's own when it is made).
QImage builtInIcon(t_TwMedia* m)
{
    if (!m) return XoMediaIconImage(XO_ICON_GENERIC);
    // The probe needs a file name and can fill in the record, so the kind is worked out after it.
    if (m->fname[0] && (!TwMediaFormat(m) || !m->flags)) TwPlugIFormat::findByMedia(nullptr, m, true);
    return XoMediaIconImage(XoMediaIconKindOf(m));
}

} // namespace

void XoSetMediaIconFunction(XoMediaIconFunction f) { installed.store(f); }

QImage XoMediaIcon16Image(t_TwMedia* m)
{
    // One load serves both the test and the call, so a reset to null in between cannot lead to a
    // null call.
    XoMediaIconFunction f = installed.load();
    return f ? f(m) : builtInIcon(m);
}

XoMediaIconKind XoMediaIconKindOf(const t_TwMedia* m)
{
    if (!m) return XO_ICON_GENERIC;
    const bool video = m->flags & (1u | 8u), audio = m->flags & 2u;
    if (video && audio) return XO_ICON_VIDEO_AUDIO;
    if (audio) return XO_ICON_AUDIO;
    // Tested before the still: flags 1, digits 4, sqfrom 1 and sqto 50 give a sequence even when
    // start equals end.
    if (video && m->digits && m->sqfrom != m->sqto) return XO_ICON_SEQUENCE;
    if (video && m->start == m->end) return XO_ICON_STILL;
    if (video) return XO_ICON_VIDEO;
    return XO_ICON_GENERIC;
}

QImage XoMediaIconImage(XoMediaIconKind kind)
{
    // Drawn on a QImage, so any thread may make them.
    QImage img(16, 16, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels.
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QColor ink(40, 40, 40);
    auto film = [&](int x, int y, int w, int h, QColor fill) {
        p.fillRect(x, y, w, h, fill);
        p.setPen(ink);
        // The one-pixel outline reaches one pixel past the given size, so w - 1 and h - 1 keep it
        // on the filled area.
        p.drawRect(x, y, w - 1, h - 1);
        for (int i = x + 2; i < x + w - 1; i += 3) {
            p.drawPoint(i, y + 1);
            p.drawPoint(i, y + h - 2);
        }
    };
    auto note = [&](int x, int y) {
        p.setPen(QColor(0, 0, 160));
        p.drawLine(x + 4, y, x + 4, y + 6);
        p.drawLine(x + 4, y, x + 7, y + 1);
        p.setBrush(QColor(0, 0, 160));
        p.drawEllipse(x, y + 5, 4, 3);
    };
    switch (kind) {
        case XO_ICON_VIDEO:
            film(0, 3, 16, 10, QColor(120, 160, 220));
            break;
        case XO_ICON_VIDEO_AUDIO:
            // The film comes first: note() leaves a blue brush set, and drawRect would then fill
            // the frame with it.
            film(0, 1, 16, 9, QColor(120, 160, 220));
            note(5, 7);
            break;
        case XO_ICON_AUDIO:
            note(4, 3);
            break;
        case XO_ICON_SEQUENCE:
            for (int i = 0; i < 3; ++i) {
                p.fillRect(1 + 2 * i, 1 + 3 * i, 9, 8, QColor(200 - 30 * i, 220, 160));
                p.setPen(ink);
                p.drawRect(1 + 2 * i, 1 + 3 * i, 8, 7);
            }
            break;
        case XO_ICON_STILL:
            p.fillRect(1, 2, 14, 12, QColor(150, 210, 250));
            p.fillRect(1, 10, 14, 4, QColor(60, 150, 60));
            p.setPen(ink);
            p.drawRect(1, 2, 13, 11);
            break;
        case XO_ICON_GENERIC:
            p.fillRect(3, 1, 10, 14, Qt::white);
            p.setPen(ink);
            p.drawRect(3, 1, 9, 13);
            p.drawLine(5, 5, 10, 5);
            p.drawLine(5, 8, 10, 8);
            break;
    }
    p.end();
    return img;
}
