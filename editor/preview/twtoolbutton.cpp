/*
 * Swaps the button colour in its own palette between a normal and a lighter shade as the pointer
 * enters and leaves.
 */
#include "twtoolbutton.h"

TwToolButton::TwToolButton(QWidget* parent, const char* name) : QToolButton(parent)
{
    if (name) setObjectName(QString::fromLatin1(name));
    m_normal = palette().color(QPalette::Active, QPalette::Button);
    // 120 means 20 percent brighter; both colours are fixed here, so a later palette change does
    // not reach them.
    m_hover = m_normal.lighter(120);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(20);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

void TwToolButton::setButtonColour(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Button, c); // all colour groups
    setPalette(p);
}

void TwToolButton::enterEvent(QEnterEvent*) { setButtonColour(m_hover); }

void TwToolButton::leaveEvent(QEvent*) { setButtonColour(m_normal); }
