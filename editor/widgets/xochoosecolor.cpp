/*
 * Runs a modal colour chooser whose number fields hold the colour that accept hands back to the
 * caller. Typed and picked colours go through setColbars, which moves the square and the hue strip
 * to match; changes made on those two bars go through takePixelUnderRing, which reads the colour
 * out of the square's picture into the fields. Both paths refresh the swatch and finish in send,
 * which emits colorChanged when the on-the-fly box is ticked. While the eyedropper is on, the
 * dialog holds a mouse grab and an application-wide cursor, which pipetteToggled(false) must
 * release before the dialog goes away.
 */
#include "xochoosecolor.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "xocolorbar.h"
#include "xohls.h"
#include "xonumber.h"
#include "xopic.h"

// Starts as ticked. The constructor reads it and accept stores it, so a cancelled dialog leaves it
// unchanged.
int XoChooseColorDlg::_OneClickEyedropping = 1;

namespace {

// The local static is built on first use, so a provider can be installed before any dialog exists.
// While it is empty, grabScreenPixel reads the real screen.
XoChooseColorDlg::ScreenPixelProvider& pixelProvider()
{
    static XoChooseColorDlg::ScreenPixelProvider p;
    return p;
}

// 20 x 20: vertical stripes from red at the left edge through green to blue at the right.
QPixmap rgbColorIcon()
{
    QImage img(20, 20, QImage::Format_RGB32);
    // Red fades out over the left half, blue fades in over the right half and green takes the rest
    // of 255. At x = 9, t is about 0.474, which gives r = 13, b = 0 and g = 242.
    for (int x = 0; x < 20; ++x) {
        const double t = x / 19.0;
        const int r = int(255 * std::max(0.0, 1 - 2 * t)), b = int(255 * std::max(0.0, 2 * t - 1));
        const int g = 255 - r - b;
        for (int y = 0; y < 20; ++y) img.setPixel(x, y, qRgb(r, g, b));
    }
    return QPixmap::fromImage(img);
}

// 24 x 24: an eyedropper from bottom left to top right, black with grey and white highlights.
QPixmap pipetteIcon()
{
    QImage img(24, 24, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the background must be cleared before drawing.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(4, 19, 14, 9); // the glass tube
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(5, 17, 13, 9);
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(15, 8, 18, 5); // the bulb
    p.setPen(QPen(Qt::white, 1));
    p.drawPoint(17, 5);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(2, 21, 4, 19); // the tip
    p.end();
    return QPixmap::fromImage(img);
}

// Truncates instead of rounding: 0.5 gives 127 and 1.0 gives 255. Nothing is clamped, so the
// fraction must already lie in 0..1.
int componentOf(double fraction) { return int(fraction * 255); }

} // namespace

void XoChooseColorDlg::setScreenPixelProvider(ScreenPixelProvider provider) { pixelProvider() = std::move(provider); }

void XoChooseColorDlg::grabScreenPixel(QPoint p, _color_t* c)
{
    // Stays 0 when there is no screen or the grab yields no image, so c is then filled with black.
    QRgb rgb = 0;
    if (pixelProvider()) {
        rgb = pixelProvider()(p);
    } else {
        QScreen* screen = QGuiApplication::screenAt(p);
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            // p is global but grabWindow wants coordinates within the screen: on a screen whose
            // left edge is at 1920, x = 2000 becomes 80.
            const QPoint at = p - screen->geometry().topLeft();
            const QImage img = screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
            if (!img.isNull()) rgb = img.pixel(0, 0);
        }
    }
    c->b = uint8_t(qBlue(rgb));
    c->g = uint8_t(qGreen(rgb));
    c->r = uint8_t(qRed(rgb));
    c->a = 0;
}

XoChooseColorDlg::XoChooseColorDlg(QWidget* parent, QString caption, bool* onTheFly, double* r, double* g, double* b,
                                   double* a)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_r(r),
      m_g(g),
      m_b(b),
      m_a(a),
      m_onTheFly(onTheFly)
{
    setObjectName(QStringLiteral("XoChooseColorDlg"));
    setModal(true);
    // The dialog must therefore be created with new, and the caller's pointers must stay valid
    // until it closes, because accept writes through them.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setWindowIcon(rgbColorIcon());

    const int R = componentOf(*r), G = componentOf(*g), B = componentOf(*b), A = a ? componentOf(*a) : 0;

    auto* grid = new QGridLayout(this);
    grid->setSpacing(8);
    grid->setContentsMargins(16, 16, 16, 16);

    if (onTheFly) {
        m_onTheFlyBox = new QCheckBox(tr("Change color \"on the fly\""), this);
        m_onTheFlyBox->setObjectName(QStringLiteral("ChangeColorOnTheFly"));
        m_onTheFlyBox->setChecked(*onTheFly);
    }
    m_oneClickBox = new QCheckBox(tr("One-click eyedropper"), this);
    m_oneClickBox->setObjectName(QStringLiteral("OneClickEyedropper"));
    m_oneClickBox->setChecked(_OneClickEyedropping != 0);

    m_squarePic = XoPicCreate(256, 256, 32);
    m_square = new XoColorBar(this, m_squarePic, XoColorBar::HStrip | XoColorBar::VStrip | XoColorBar::Marker);

    // Pixel i holds hue i at middle lightness and full saturation, so slotPaletteChanged can turn
    // a position on the strip back into a hue with h * 255.
    m_huePic = XoPicCreate(256, 1, 32);
    if (m_huePic)
        for (int i = 0; i < 256; ++i) {
            unsigned char cr, cg, cb;
            HLS_to_RGB(&cr, &cg, &cb, static_cast<unsigned char>(i), 128, 255);
            m_huePic->pix32[i] = _color_t{cb, cg, cr, 0};
        }
    m_hue = new XoColorBar(this, m_huePic, XoColorBar::HStrip | XoColorBar::VStrip);
    m_hue->setFixedHeight(36);

    const _color_t colour{uint8_t(B), uint8_t(G), uint8_t(R), uint8_t(A)};
    // Pixel 0 keeps the opening colour for comparison; pixel 1 follows the current one.
    m_swatchPic = XoPicCreate(1, 2, 32);
    if (m_swatchPic) m_swatchPic->pix32[0] = m_swatchPic->pix32[1] = colour;
    m_swatch = new XoColorBar(this, m_swatchPic, 0);
    m_swatch->setFixedSize(72, 96);

    m_previewPic = XoPicCreate(1, 1, 32);
    if (m_previewPic) m_previewPic->pix32[0] = colour;
    m_preview = new XoColorBar(this, m_previewPic, 0);
    m_preview->setMinimumHeight(48);
    // As tall at minimum as the preview. pipetteToggled swaps the two, so the space stays occupied
    // whether or not the eyedropper is on.
    m_placeholder = new QLabel(QStringLiteral(" "), this);
    m_placeholder->setMinimumHeight(48);

    double lo = 0, hi = 255;
    auto field = [&](int value) {
        auto* f = new XoNumber(this, value, &lo, &hi, 0, 8);
        f->setSizeFor(3, 0);
        return f;
    };
    auto* labelR = new QLabel(QStringLiteral("R "), this);
    auto* labelG = new QLabel(QStringLiteral("G "), this);
    auto* labelB = new QLabel(QStringLiteral("B "), this);
    m_red = field(R);
    m_green = field(G);
    m_blue = field(B);
    QLabel* labelA = nullptr;
    if (a) {
        labelA = new QLabel(QStringLiteral("A "), this);
        m_alpha = field(A);
    }

    m_pipette = new QToolButton(this);
    m_pipette->setObjectName(QStringLiteral("Color Pipette"));
    m_pipette->setIcon(pipetteIcon());
    m_pipette->setIconSize(QSize(24, 24));
    m_pipette->setCheckable(true);

    grid->addWidget(m_square, 0, 0);
    grid->addWidget(m_hue, 1, 0);
    auto* side = new QGridLayout;
    grid->addLayout(side, 0, 1);
    side->addWidget(m_swatch, 0, 0, 1, 2);
    // Without alpha the last entry of both arrays is null and row 4 stays empty; the eyedropper
    // keeps row 5 either way.
    QLabel* labels[] = {labelR, labelG, labelB, labelA};
    XoNumber* fields[] = {m_red, m_green, m_blue, m_alpha};
    for (int i = 0; i < 4; ++i) {
        if (!labels[i]) continue;
        side->addWidget(labels[i], i + 1, 0, Qt::AlignRight);
        side->addWidget(fields[i], i + 1, 1, Qt::AlignLeft);
    }
    auto* dropperBox = new QVBoxLayout;
    dropperBox->setSpacing(2);
    auto* previewBox = new QVBoxLayout;
    previewBox->setSpacing(0);
    previewBox->addWidget(m_preview);
    previewBox->addWidget(m_placeholder);
    dropperBox->addLayout(previewBox);
    dropperBox->addWidget(m_pipette);
    dropperBox->addSpacing(16);
    side->addLayout(dropperBox, 5, 0, 1, 2);

    auto* options = new QHBoxLayout;
    if (m_onTheFlyBox) options->addWidget(m_onTheFlyBox, 1);
    options->addWidget(m_oneClickBox, 1);
    grid->addLayout(options, 2, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(tr("&OK"), this);
    m_ok->setObjectName(QStringLiteral("buttonOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("buttonCancel"));
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addSpacing(8);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setRowStretch(0, 1000);
    grid->setColumnStretch(0, 1000);
    setSizeGripEnabled(true);

    m_preview->hide();
    // Done before the connections below, so setting up the bars cannot run the slots or emit
    // colorChanged.
    setColbars(R, G, B);

    connect(m_ok, &QPushButton::clicked, this, &XoChooseColorDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &XoChooseColorDlg::reject);
    connect(m_pipette, &QToolButton::toggled, this, &XoChooseColorDlg::pipetteToggled);
    connect(m_square, &XoColorBar::changed, this, &XoChooseColorDlg::slotRGBChanged);
    connect(m_hue, &XoColorBar::changed, this, &XoChooseColorDlg::slotPaletteChanged);
    connect(m_red, &XoNumber::valueChanged, this, &XoChooseColorDlg::slotRChanged);
    connect(m_green, &XoNumber::valueChanged, this, &XoChooseColorDlg::slotGChanged);
    connect(m_blue, &XoNumber::valueChanged, this, &XoChooseColorDlg::slotBChanged);
    if (m_alpha) connect(m_alpha, &XoNumber::valueChanged, this, &XoChooseColorDlg::slotAChanged);
    m_red->setFocus();
}

XoChooseColorDlg::~XoChooseColorDlg()
{
    // The override cursor belongs to the application and would outlast the dialog. The child
    // widgets still exist at this point, so pipetteToggled may use them.
    if (m_eyedropperOn) pipetteToggled(false);
    // The bars are children and go after this body; they do not touch their pictures then.
    XoPicDelete(m_squarePic);
    XoPicDelete(m_huePic);
    XoPicDelete(m_swatchPic);
    XoPicDelete(m_previewPic);
}

// Moves the bars and the swatch to a colour but neither writes the number fields nor sends the
// colour; callers do that themselves.
void XoChooseColorDlg::setColbars(int r, int g, int b)
{
    unsigned char hue, l, s;
    RGB_to_HLS(&hue, &l, &s, static_cast<unsigned char>(r), static_cast<unsigned char>(g),
               static_cast<unsigned char>(b));
    RGBQuad(m_squarePic, hue);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Black has mx = 0; dividing by 1 instead avoids 0 / 0.
    const double d = mx ? mx : 1;
    // The first value is the saturation, the second the distance from full brightness. For 200,
    // 100, 50 they are 1 - 50/200 = 0.75 and 1 - 200/255, about 0.22.
    m_square->setHV(1 - mn / d, 1 - mx / 255.0);
    m_square->drawPic();
    m_square->drawMarker();
    m_hue->setHV(hue / 255.0, 0);
    if (m_swatchPic) {
        // Written channel by channel, so the fourth byte keeps its value.
        _color_t& up = m_swatchPic->pix32[1];
        up.r = uint8_t(r);
        up.g = uint8_t(g);
        up.b = uint8_t(b);
    }
    m_swatch->drawPic();
    m_swatch->drawMarker();
}

void XoChooseColorDlg::send(int r, int g, int b)
{
    if (!m_onTheFly || !m_onTheFlyBox || !m_onTheFlyBox->isChecked()) return;
    // Listeners get alpha 0 when the dialog has no alpha field.
    const double alpha = m_alpha ? int(m_alpha->value) / 255.0 : 0.0;
    emit colorChanged(r / 255.0, g / 255.0, b / 255.0, alpha);
}

// The argument is ignored and all three fields are read again, which is why the green and blue
// slots can simply forward here.
void XoChooseColorDlg::slotRChanged(double)
{
    const int r = int(m_red->value), g = int(m_green->value), b = int(m_blue->value);
    setColbars(r, g, b);
    send(r, g, b);
}

void XoChooseColorDlg::slotGChanged(double a) { slotRChanged(a); }
void XoChooseColorDlg::slotBChanged(double a) { slotRChanged(a); }

// The bars show no alpha, so they need no update.
void XoChooseColorDlg::slotAChanged(double) { send(int(m_red->value), int(m_green->value), int(m_blue->value)); }

void XoChooseColorDlg::takePixelUnderRing()
{
    if (!m_squarePic) return;
    const int W = m_squarePic->width, H = m_squarePic->height;
    // Inverse of the mapping in setColbars: the vertical value is flipped, so row 0 is the dark
    // end. With h = 0.75, column int(255 * 0.75) = 191 is read.
    const int col = int((W - 1) * m_square->hValue()), row = int((1 - m_square->vValue()) * (H - 1));
    const _color_t px =
        m_squarePic->pix32[size_t(std::clamp(row, 0, H - 1)) * size_t(W) + size_t(std::clamp(col, 0, W - 1))];
    // setColbars is not called here: a grey or black pixel has no hue of its own from which the
    // strip's position could be recovered.
    m_red->setValue(px.r);
    m_green->setValue(px.g);
    m_blue->setValue(px.b);
    if (m_swatchPic) m_swatchPic->pix32[1] = px;
    m_swatch->drawPic();
    m_swatch->drawMarker();
    send(px.r, px.g, px.b);
}

void XoChooseColorDlg::slotRGBChanged(double, double) { takePixelUnderRing(); }

void XoChooseColorDlg::slotPaletteChanged(double h, double)
{
    // The square must be rebuilt for the new hue before the pixel is read, or the old hue would be
    // taken. The ring stays put, so saturation and brightness carry over.
    RGBQuad(m_squarePic, int(h * 255));
    m_square->drawPic();
    m_square->drawMarker();
    takePixelUnderRing();
}

void XoChooseColorDlg::pipetteToggled(bool on)
{
    // Override cursors stack, so a repeated call with the same state must not push or pop a second
    // time.
    if (on == m_eyedropperOn) return;
    m_eyedropperOn = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::CrossCursor);
        m_placeholder->hide();
        m_preview->show();
        setMouseTracking(true);
        // The grab brings in mouse events from outside the dialog too; tracking delivers moves
        // with no button held, which keeps the preview live.
        grabMouse();
    } else {
        QApplication::restoreOverrideCursor();
        m_preview->hide();
        m_placeholder->show();
        releaseMouse();
        setMouseTracking(false);
    }
}

void XoChooseColorDlg::takePicked(QPoint global)
{
    _color_t c;
    grabScreenPixel(global, &c);
    if (m_previewPic) m_previewPic->pix32[0] = c;
    m_preview->drawPic();
    m_preview->drawMarker();
    // Hovering changes just the preview; the fields and bars follow while the left button is down.
    if (m_picking) {
        m_red->setValue(c.r);
        m_green->setValue(c.g);
        m_blue->setValue(c.b);
        setColbars(c.r, c.g, c.b);
        send(c.r, c.g, c.b);
    }
}

void XoChooseColorDlg::mouseMoveEvent(QMouseEvent* e) { takePicked(mapToGlobal(e->position().toPoint())); }

void XoChooseColorDlg::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    // During the grab the eyedropper button cannot receive its own click, so its area is tested
    // here. A press on it, or with another button, switches the eyedropper off.
    if (e->button() == Qt::LeftButton && !m_pipette->geometry().contains(at)) {
        m_picking = 1;
        takePicked(mapToGlobal(at));
    } else {
        m_pipette->setChecked(false);
    }
}

void XoChooseColorDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // With one-click off, the eyedropper stays on for further picks until it is switched off.
    if (m_oneClickBox->isChecked()) m_pipette->setChecked(false);
    m_picking = 0;
}

void XoChooseColorDlg::accept()
{
    // Ends the grab and restores the cursor before the dialog closes.
    m_pipette->setChecked(false);
    *m_r = m_red->value / 255;
    *m_g = m_green->value / 255;
    *m_b = m_blue->value / 255;
    if (m_a && m_alpha) *m_a = m_alpha->value / 255;
    if (m_onTheFly && m_onTheFlyBox) *m_onTheFly = m_onTheFlyBox->isChecked();
    _OneClickEyedropping = m_oneClickBox->isChecked() ? 1 : 0;
    QDialog::done(1);
}

void XoChooseColorDlg::reject()
{
    // The first Escape or Cancel ends just the eyedropper; the next one closes the dialog. The
    // caller's values are not written on this path.
    if (m_pipette->isChecked()) {
        m_pipette->setChecked(false);
        return;
    }
    QDialog::done(0);
}
