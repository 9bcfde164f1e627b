/*
 * Wraps Qt's Windows style and replaces its palette and the drawing of button panels, progress
 * chunks and splitter handles; everything else goes on to the base style. Polishing the
 * application saves the current palette and installs the one from vmPalette, whose Window brush is
 * the generated grain image. The drawing code takes its colours from the option's palette, apart
 * from the face of a switched-on button. Polishing a child widget marks buttons and textured
 * widgets with properties that unpolish sets back.
 */
#include "vmstyle.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace {

const QColor kButton(174, 174, 178);
const QColor kBackground(144, 144, 148);

// A raised or sunken two-pixel bevel around a face of the given colour.
void toolBevel(QPainter* p, const QRect& r, const QPalette& pal, const QColor& face, bool sunken)
{
    p->save();
    // Leaves two pixels on each side for the two rings of lines: in a 20 x 20 rectangle at 0 the
    // face covers 2 to 17.
    p->fillRect(r.adjusted(2, 2, -2, -2), face);
    // Sunken puts the dark colours on the top and left and the light ones on the bottom and right,
    // which reverses the apparent lighting.
    const QColor light = sunken ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
    const QColor mid = sunken ? pal.color(QPalette::Mid) : face.lighter(110);
    const QColor dark = sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
    const QColor shadow = sunken ? face.lighter(110) : pal.color(QPalette::Shadow);
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    p->setPen(light);
    // QRect's right and bottom are the last pixels inside. The top and left lines stop one short
    // of them, leaving those corners to the outer lines drawn last.
    p->drawLine(x1, y1, x2 - 1, y1);
    p->drawLine(x1, y1, x1, y2 - 1);
    p->setPen(mid);
    p->drawLine(x1 + 1, y1 + 1, x2 - 2, y1 + 1);
    p->drawLine(x1 + 1, y1 + 1, x1 + 1, y2 - 2);
    p->setPen(dark);
    p->drawLine(x1 + 1, y2 - 1, x2 - 1, y2 - 1);
    p->drawLine(x2 - 1, y1 + 1, x2 - 1, y2 - 1);
    p->setPen(shadow);
    p->drawLine(x1, y2, x2, y2);
    p->drawLine(x2, y1, x2, y2);
    p->restore();
}

// A flat handle: a shaded groove along the middle with a raised grip square near its end.
void splitterHandle(QPainter* p, const QRect& r, const QPalette& pal, bool horizontal)
{
    p->save();
    p->fillRect(r, pal.brush(QPalette::Window));
    const int g = 8;  // grip size
    if (horizontal) { // a vertical handle between side-by-side panes
        // A dark line at x - 1 beside a light one at x makes the groove. The grip comes later
        // because it is painted over both.
        const int x = r.center().x();
        p->setPen(pal.color(QPalette::Dark));
        p->drawLine(x - 1, r.top(), x - 1, r.bottom());
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(x, r.top(), x, r.bottom());
        // With the handle's last row at 199, the grip fills rows 175 to 182.
        const QRect grip(x - g / 2, r.bottom() - 16 - g, g, g);
        p->fillRect(grip, pal.color(QPalette::Button));
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(grip.topLeft(), grip.topRight());
        p->drawLine(grip.topLeft(), grip.bottomLeft());
        p->setPen(pal.color(QPalette::Shadow));
        p->drawLine(grip.bottomLeft(), grip.bottomRight());
        p->drawLine(grip.topRight(), grip.bottomRight());
    } else {
        // The same drawing turned on its side, with the grip near the right end.
        const int y = r.center().y();
        p->setPen(pal.color(QPalette::Dark));
        p->drawLine(r.left(), y - 1, r.right(), y - 1);
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(r.left(), y, r.right(), y);
        const QRect grip(r.right() - 16 - g, y - g / 2, g, g);
        p->fillRect(grip, pal.color(QPalette::Button));
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(grip.topLeft(), grip.topRight());
        p->drawLine(grip.topLeft(), grip.bottomLeft());
        p->setPen(pal.color(QPalette::Shadow));
        p->drawLine(grip.bottomLeft(), grip.bottomRight());
        p->drawLine(grip.topRight(), grip.bottomRight());
    }
    p->restore();
}

bool isMasked(const QWidget* w)
{
    // qobject_cast matches subclasses too, and a null w gives false.
    return qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

} // namespace

// QProxyStyle takes ownership of the created style, so the destructor has nothing to delete.
VmStyle::VmStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

VmStyle::~VmStyle() = default;

QImage VmStyle::backgroundTexture()
{
    // Built on the first call and kept. Later calls return a QImage that shares the pixels until
    // someone writes to it.
    static const QImage texture = [] {
        QImage img(640, 120, QImage::Format_RGB32);
        uint32_t s = 0x2545F491u; // a fixed grain
        // A xorshift generator: the state must not start at zero, or it would stay zero. The fixed
        // start and the fixed order of pixels give the same image in every run.
        auto next = [&s] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return s;
        };
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // A sum of four draws: a narrow bell around #979797; one pixel in 64 takes any of
                // the 24 greys, so the whole range occurs.
                const uint32_t r = next();
                // Low six bits all zero pick the rare case, 0x8c plus 0 to 23, so at most 0xa3.
                // Otherwise the parts add up to 0 to 10, giving 0x93 to 0x9d. Both take their grey
                // from higher bits, as the low six have already decided the case.
                int v;
                if ((r & 63) == 0)
                    v = 0x8c + int((r >> 8) % 24);
                else
                    v = 0x93 + int(((r >> 6) & 3) + ((r >> 8) & 3) + ((r >> 10) & 1) + ((r >> 11) & 1) +
                                   ((r >> 12) & 1) + ((r >> 13) & 1));
                line[x] = qRgb(v, v, v);
            }
        }
        return img;
    }();
    return texture;
}

QPalette VmStyle::vmPalette()
{
    // QPalette derives the other roles from these two colours. The adjustments read from p and
    // write to out, so none builds on another.
    const QPalette p(kButton, kBackground);
    // QPixmap needs a running GUI application, so this function must not be called during static
    // initialisation.
    const QBrush textured(kBackground, QPixmap::fromImage(backgroundTexture()));
    QPalette out = p;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        out.setColor(g, QPalette::Light, p.color(g, QPalette::Light).darker(110));
        QColor base = p.color(g, QPalette::Base).darker(115);
        // Lowers red and green but not blue for a cool tint: 221, 221, 221 becomes 211, 216, 221.
        // max keeps a dark base from going below 0, which is outside the valid range.
        base.setRgb(std::max(0, base.red() - 10), std::max(0, base.green() - 5), base.blue());
        out.setColor(g, QPalette::Base, base);
    }
    // Disabled gets the texture and the button colour as well, but keeps its derived Light and
    // Base.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        out.setBrush(g, QPalette::Window, textured);
        out.setColor(g, QPalette::Button, kButton);
    }
    return out;
}

void VmStyle::polish(QApplication* app)
{
    QProxyStyle::polish(app);
    // Has to be read before setPalette replaces it, because unpolish puts this one back.
    m_oldPalette = QApplication::palette();
    QApplication::setPalette(vmPalette());
}

void VmStyle::unpolish(QApplication* app)
{
    QApplication::setPalette(m_oldPalette);
    QProxyStyle::unpolish(app);
}

void VmStyle::polish(QWidget* w)
{
    QProxyStyle::polish(w);
    // Top-level windows get only the base style's polish; the properties below are for child
    // widgets.
    if (!w || w->isWindow()) return;
    if (isMasked(w)) {
        // Nothing behind the button's own shape is filled, so the textured parent shows there.
        w->setAutoFillBackground(false);
        w->setProperty("autoMask", true);
    } else if (w->palette().brush(w->backgroundRole()).style() == Qt::TexturePattern) {
        // Textures are laid from the window's origin, so they run on across the widgets.
        w->setProperty("backgroundOrigin", QStringLiteral("WindowOrigin"));
    }
}

void VmStyle::unpolish(QWidget* w)
{
    if (w && !w->isWindow()) {
        // Same tests in the same order as polish, so a widget gets back the property set on it,
        // provided its background brush is still the texture.
        if (isMasked(w))
            w->setProperty("autoMask", false);
        else if (w->palette().brush(w->backgroundRole()).style() == Qt::TexturePattern)
            w->setProperty("backgroundOrigin", QStringLiteral("WidgetOrigin"));
    }
    QProxyStyle::unpolish(w);
}

void VmStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    switch (pe) {
        case PE_IndicatorProgressChunk:
            // Trims 2 pixels from the top, right and bottom, so neighbouring chunks show a gap: a
            // 10 x 20 chunk is filled as 8 x 16.
            if (opt) p->fillRect(opt->rect.adjusted(0, 2, -2, -2), opt->palette.brush(QPalette::Highlight));
            return;
        case PE_PanelButtonCommand:
        case PE_FrameDefaultButton:
        case PE_PanelButtonBevel:
        case PE_PanelButtonTool:
            // The four panel elements share one bevel, so push buttons and tool buttons look
            // alike. Without an option nothing is drawn, and the base style is not asked either.
            if (opt) {
                const bool on = opt->state & State_On;
                const bool sunken = on || (opt->state & State_Sunken);
                // A copy, so the switched-on colour does not get into the caller's option. On also
                // counts as sunken, even when the button is not held down.
                QPalette pal = opt->palette;
                if (on) pal.setColor(QPalette::Button, onColour());
                toolBevel(p, opt->rect, pal, pal.color(QPalette::Button), sunken);
            }
            return;
        default:
            QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
}

void VmStyle::drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    // Without an option there is no rectangle or palette to draw with, so that case goes to the
    // base style too.
    if (ce == CE_Splitter && opt) {
        splitterHandle(p, opt->rect, opt->palette, opt->state & State_Horizontal);
        return;
    }
    QProxyStyle::drawControl(ce, opt, p, w);
}
