// A one-line field showing one time in a time style; every live field is on one list, so one
// call switches all of them. The static formatters are what the rest of the editor uses.
#pragma once

#include <QLineEdit>

#include "xotimetext.h"

// No meta-object of its own: the object system reports it as a QLineEdit.
class XoEdtime : public QLineEdit {
public:
    explicit XoEdtime(QWidget* parent);
    ~XoEdtime() override;

    static QString timeText(double t, double timebase, XoTimeStyle style)
    {
        return XoTimeText::timeText(t, timebase, style);
    }
    static void timeSmpte(double t, double timebase, int* hh, int* mm, int* ss, int* ff)
    {
        XoTimeText::timeSmpte(t, timebase, hh, mm, ss, ff);
    }
    // Every live field, newest first.
    static void SetGlobalTimestyle(XoTimeStyle style);

    QString timeText() const { return timeText(m_time, m_timebase, m_style); }
    void setTime(double t);
    void setTimebase(double tb);
    void setTimestyle(XoTimeStyle style);
    double time() const { return m_time; }
    double timebase() const { return m_timebase; }
    XoTimeStyle timestyle() const { return m_style; }

    // The typed text read back as frames: the whole count, or 0 (time kept) when it is not one.
    int timeFrames();
    // The typed text read back as a frame count with a fraction: the time in seconds, or 0.
    double timeSeconds();

    static XoEdtime* LIST; // the newest live field
    XoEdtime* nextField() const { return m_next; }

private:
    void init();

    XoEdtime* m_next = nullptr; // next older
    XoEdtime* m_prev = nullptr; // next newer
    double m_time = 0.0;
    double m_timebase = 25.0;
    XoTimeStyle m_style = XO_TIME_FRAMES;
};
