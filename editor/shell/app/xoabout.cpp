/*
 * Draws the picture shown by the splash window and the about box, and runs both windows from one
 * class that behaves by whether it has an owner. The constructor builds the picture into a shared
 * pointer when there is none, then shows the window; the destructor clears the pointer, so a later
 * window draws it anew. Message texts arrive as custom events or through the printf-style update
 * and appear over the picture.
 */
#include "xoabout.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <cstdarg>
#include <cstdio>

#include "xolog.h"
#include "xopaths.h"

QPixmap* splashpixmap = nullptr;
const char* const VersionInfo =
    "Version %s  Copyright %c 2026 The Velmira developers\n"
    "Velmira project, 12 Harbour Lane, Riverton\n"
    "https://velmira.example.org  -  team@velmira.example.org";

namespace {

constexpr int kArtW = 560, kArtH = 400;

// The product artwork.
QPixmap artwork()
{
    QPixmap pm(kArtW, kArtH);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, kArtH);
    g.setColorAt(0, QColor(196, 206, 226));
    g.setColorAt(0.7, QColor(232, 236, 244));
    g.setColorAt(1, QColor(250, 250, 252));
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Six boxes stepping right and down, growing shorter and more opaque: the first is 150 high at
    // alpha 28, the last 60 high at alpha 88.
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(37, 51, 132, 28 + 12 * i));
        p.drawRoundedRect(QRect(40 + 78 * i, 70 + 9 * i, 64, 150 - 18 * i), 8, 8);
    }
    QFont title(QStringLiteral("System"), 44);
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(37, 51, 132));
    p.drawText(QRect(0, 230, kArtW, 80), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Velmira"));
    return pm;
}

QPixmap* buildPicture(bool splash, const QFont& windowFont)
{
    const int line = QFontMetrics(windowFont).height() + 8;
    auto* pm = new QPixmap(artwork());
    const int w = pm->width(), h = pm->height();
    if (splash) {
        QPixmap tall(w, h + line);
        QPainter p(&tall);
        p.drawPixmap(0, 0, *pm);
        p.fillRect(QRect(0, h, w, line), QColor(220, 225, 230));
        // The painter must let go of the pixmap before it is assigned.
        p.end();
        *pm = tall;
    }
    // h was taken before the strip was added, so the block stays within the artwork: for 400 it
    // covers y 333 to 391.
    const QRect rect(24, h - 67, w - 48, 59);
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", 5, 5, 7);
    char block[512];
    std::snprintf(block, sizeof block, VersionInfo, version, 0xA9);
    const QString text = QString::fromLatin1(block);
    QFont font(QStringLiteral("System"), 16);
    font.setWeight(QFont::Black); // weight 111 on the old 0..99 scale: above bold
    font.setItalic(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferDevice | QFont::PreferQuality));
    font.setPointSize(XoAboutFitSize(text, rect, font));
    QPainter p(pm);
    p.setPen(QPen(QColor(37, 51, 132), 0, Qt::SolidLine));
    p.setFont(font);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    return pm;
}

} // namespace

int XoAboutFitSize(const QString& text, const QRect& rect, QFont font)
{
    for (int size = 16; size >= 5; --size) {
        font.setPointSize(size);
        const QRect b = QFontMetrics(font).boundingRect(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (b.width() < rect.width() && b.height() < rect.height()) return size;
    }
    return 5;
}

// The 320 x 240 pixmap is a placeholder until setPixmap.
XoAbout::XoAbout(QWidget* owner_) : QSplashScreen(QPixmap(320, 240))
{
    Qt::WindowFlags f = Qt::SplashScreen | Qt::CustomizeWindowHint;
    if (!owner_) f |= Qt::WindowStaysOnTopHint;
    setWindowFlags(f);
    // The window deletes itself on close, so it must be created with new and not be used after
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    owner = owner_;
    setFocusPolicy(Qt::ClickFocus);
    if (!splashpixmap) splashpixmap = buildPicture(owner == nullptr, font());
    setPixmap(*splashpixmap);
    setWindowTitle(pathHostNameVer());
    show();
}

XoAbout::~XoAbout()
{
    // The base class holds its own shared copy, so a window still open keeps its picture.
    delete splashpixmap;
    splashpixmap = nullptr;
}

// Hides QWidget::update() for calls through this class.
void XoAbout::update(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    showMessage(QString::fromLocal8Bit(text), Qt::AlignLeft | Qt::AlignBottom, Qt::black);
}

void XoAbout::customEvent(QEvent* e)
{
    if (VmCustomEvent::codeOf(e) == VM_EV_LOG_STRING)
        showMessage(static_cast<XoLogStringEvent*>(e)->text, Qt::AlignLeft | Qt::AlignBottom, Qt::black);
}

void XoAbout::mousePressEvent(QMouseEvent*)
{
    // The splash stays however it is clicked.
    if (owner) close();
}

void XoAbout::focusOutEvent(QFocusEvent*)
{
    if (owner) close();
}

void XoFreeSplashScreen()
{
    delete splashpixmap;
    splashpixmap = nullptr;
}
