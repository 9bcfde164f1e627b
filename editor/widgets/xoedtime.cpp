/*
 * Keeps all live time fields on a linked list threaded through the fields themselves, and converts
 * between a field's text and its time. The setters store a value and rewrite the text;
 * timeFrames() and timeSeconds() parse the text and update m_time without rewriting it. New fields
 * enter at the head.
 */
#include "xoedtime.h"

XoEdtime* XoEdtime::LIST = nullptr;

XoEdtime::XoEdtime(QWidget* parent) : QLineEdit(parent) { init(); }

void XoEdtime::init()
{
    setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("__+00:00:00:00__")));
    setText(timeText());
    m_next = LIST;
    m_prev = nullptr;
    if (LIST) LIST->m_prev = this;
    LIST = this;
}

// Without this unlinking, SetGlobalTimestyle() would walk into a destroyed field.
XoEdtime::~XoEdtime()
{
    if (LIST == this) {
        LIST = m_next;
        if (m_next) m_next->m_prev = nullptr;
    } else {
        if (m_prev) m_prev->m_next = m_next;
        if (m_next) m_next->m_prev = m_prev;
    }
}

void XoEdtime::SetGlobalTimestyle(XoTimeStyle style)
{
    for (XoEdtime* e = LIST; e; e = e->m_next) e->setTimestyle(style);
}

void XoEdtime::setTime(double t)
{
    m_time = t;
    setText(timeText());
}

void XoEdtime::setTimebase(double tb)
{
    m_timebase = tb;
    setText(timeText());
}

void XoEdtime::setTimestyle(XoTimeStyle style)
{
    m_style = style;
    setText(timeText());
}

int XoEdtime::timeFrames()
{
    bool ok = false;
    const int n = text().toInt(&ok, 10);
    if (!ok) return 0;
    // A time base of 0 keeps the time rather than storing an infinity.
    if (m_timebase > 0) m_time = n / m_timebase;
    return n;
}

double XoEdtime::timeSeconds()
{
    bool ok = false;
    // A text of 12.5 at time base 25 gives 0.5 seconds.
    const double v = text().toDouble(&ok);
    if (m_timebase > 0) m_time = v / m_timebase;
    return ok ? m_time : 0;
}
