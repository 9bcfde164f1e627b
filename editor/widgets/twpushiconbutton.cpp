/*
 * A push button drawn from pictures, one per state, with its text on top. setState loads the face
 * for states 0 to 3 (normal, over, pressed, disabled), paints the overlay icon into it and hands
 * it to setIcon, which resizes the button to fit. The event handlers pick the state and pass the
 * event on to the base class, which tracks the press itself. Where the face has transparency,
 * hitButton ignores pixels below an alpha threshold.
 */
#include "twpushiconbutton.h"

#include <QDebug>
#include <QFocusEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "xoembedimages.h"
#include "xopointer.h"

const QColor TwPushIconButton::DISABLE_GREY(112, 112, 112);

TwPushIconButton::TwPushIconButton(const QString& baseName, const QString& iconName, QWidget* parent, const char* name,
                                   Qt::WindowFlags f)
    : QAbstractButton(parent), m_baseName(baseName)
{
    if (f) setWindowFlags(f);
    if (name) setObjectName(QString::fromLatin1(name));
    m_overlay = XoPixmapFromMimeSource(iconName + QStringLiteral(".png"));
    // The overlay has to be loaded before this, since setState paints it into the face. The hit
    // mask below is taken from this first face and kept for all states.
    setState(0);
    if (m_face.hasAlphaChannel()) m_hitMask = new QImage(m_face.toImage());
    setMouseTracking(true);
}

TwPushIconButton::~TwPushIconButton() { delete m_hitMask; }

QString TwPushIconButton::stringFromState(int state)
{
    static const char* const suffixes[] = {"_normal", "_over", "_pressed", "_disabled"};
    if (state < 0 || state > 3) {
        qDebug("TwPushIconButton::stringFromState: Invalid state!");
        return QString();
    }
    return QString::fromLatin1(suffixes[state]);
}

int TwPushIconButton::stringToState(const QString& s)
{
    for (int i = 0; i < 4; ++i)
        if (s == stringFromState(i)) return i;
    qDebug("TwPushIconButton::stringToState: Invalid string!");
    return -1;
}

void TwPushIconButton::setState(int s)
{
    // An unchanged state returns early, which spares repeated mouse moves from loading the picture
    // again. Values out of range, such as the -1 of stringToState, change nothing.
    if (s == m_state || s < 0 || s > 3) return;
    m_state = s;
    QPixmap face = XoPixmapFromMimeSource(m_baseName + stringFromState(s) + QStringLiteral(".png"));
    if (!face.isNull() && !m_overlay.isNull()) {
        QPainter p(&face);
        p.drawPixmap(0, 0, m_overlay);
    }
    setIcon(face);
}

void TwPushIconButton::setIcon(const QPixmap& pm)
{
    m_face = pm;
    setGeometry(QRect(QPoint(0, 0), sizeHint()));
    update();
}

QSize TwPushIconButton::sizeHint() const { return m_face.isNull() ? QSize(0, 0) : m_face.size(); }

void TwPushIconButton::setAlphaThreshold(unsigned short t) { m_threshold = t > 255 ? 255 : t; }

void TwPushIconButton::setForeground(const QColor& c)
{
    QPalette p = palette();
    p.setColor(foregroundRole(), c);
    p.setColor(QPalette::ButtonText, c);
    setPalette(p);
}

void TwPushIconButton::setColors(const QColor& enabledColour, const QColor& disabledColour, bool repaintNow)
{
    m_enabledColour = enabledColour;
    m_disabledColour = disabledColour;
    setForeground(isEnabled() ? m_enabledColour : m_disabledColour);
    if (repaintNow) repaint();
}

void TwPushIconButton::getColors(QColor& enabledColour, QColor& disabledColour) const
{
    enabledColour = m_enabledColour;
    disabledColour = m_disabledColour;
}

bool TwPushIconButton::pointerHits() const { return hitButton(XoPointerPos(const_cast<TwPushIconButton*>(this))); }

// QWidget::setEnabled is not virtual, so only calls made on this type also change the face and the
// colour.
void TwPushIconButton::setEnabled(bool on)
{
    if (on) {
        setForeground(m_enabledColour);
        setState(pointerHits() ? 1 : 0);
        QWidget::setEnabled(true);
    } else {
        setForeground(m_disabledColour);
        setState(3);
        QWidget::setEnabled(false);
    }
}

bool TwPushIconButton::hitButton(const QPoint& p) const
{
    if (!QRect(0, 0, width(), height()).contains(p)) return false;
    if (!m_face.hasAlphaChannel()) return true;
    if (!m_hitMask) return false;
    // With a threshold of 128, alpha 127 misses and 128 hits; with 0, each pixel inside the button
    // hits.
    const int alpha = m_hitMask->rect().contains(p) ? qAlpha(m_hitMask->pixel(p)) : 0;
    return alpha >= m_threshold;
}

void TwPushIconButton::mousePressEvent(QMouseEvent* e)
{
    if (!isEnabled()) return;
    // Comes before the base handler, which sets isDown; after it the test would fail.
    if (!isDown() && hitButton(e->position().toPoint())) setState(2);
    QAbstractButton::mousePressEvent(e);
}

void TwPushIconButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (!isEnabled()) return;
    // isDown still tells of the press here; the base handler clears it.
    if (isDown() && hitButton(e->position().toPoint())) setState(0);
    QAbstractButton::mouseReleaseEvent(e);
}

void TwPushIconButton::mouseMoveEvent(QMouseEvent* e)
{
    if (!isEnabled()) return;
    const bool hit = hitButton(e->position().toPoint());
    // A hit while the button is down matches neither branch, so the pressed face stays during
    // small movements.
    if (!hit)
        setState(0);
    else if (!isDown())
        setState(1);
    QAbstractButton::mouseMoveEvent(e);
}

void TwPushIconButton::focusInEvent(QFocusEvent* e)
{
    if (isEnabled() && !isDown() && pointerHits()) setState(1);
    QAbstractButton::focusInEvent(e);
}

void TwPushIconButton::focusOutEvent(QFocusEvent* e)
{
    // A disabled button keeps its disabled face when the focus goes.
    setState(isEnabled() ? 0 : 3);
    QAbstractButton::focusOutEvent(e);
}

void TwPushIconButton::enterEvent(QEnterEvent* e)
{
    if (isEnabled() && !isDown() && pointerHits()) setState(1);
    QWidget::enterEvent(e);
}

void TwPushIconButton::leaveEvent(QEvent* e)
{
    setState(isEnabled() ? 0 : 3);
    QWidget::leaveEvent(e);
}

void TwPushIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // setForeground stores the enabled or disabled colour under this role, and the label is drawn
    // with this pen.
    p.setPen(palette().color(foregroundRole()));
    drawButton(&p);
}

void TwPushIconButton::drawButton(QPainter* p)
{
    if (!m_face.isNull()) p->drawPixmap(0, 0, m_face);
    drawButtonLabel(p);
}

void TwPushIconButton::drawButtonLabel(QPainter* p)
{
    p->drawText(QRect(0, 0, width(), height()), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
