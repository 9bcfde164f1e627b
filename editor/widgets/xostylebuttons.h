// Tool buttons that pick the time style and the field mode from a pop-up menu and show the
// current value as an icon.
#pragma once

#include <QImage>

#include "twtoolbutton.h"
#include "xotimetext.h"

class QMenu;
class QAction;

// The nine 16 × 16 icons: 0-2 frames, seconds, time code; 3-8 field modes 0-5.
enum XoStyleIcon {
    XO_ICON_FRAMES,
    XO_ICON_SECONDS,
    XO_ICON_TIMECODE,
    XO_ICON_FIELDS0,
    XO_ICON_FIELDS1,
    XO_ICON_FIELDS2,
    XO_ICON_DEINT0,
    XO_ICON_DEINT1,
    XO_ICON_DEINT2,
};
QImage XoStyleIconImage(XoStyleIcon which);

class XoTimeStyleButton : public TwToolButton {
    Q_OBJECT
public:
    XoTimeStyleButton(QWidget* parent, int mask);
    ~XoTimeStyleButton() override = default;

    void SetTimestyle(XoTimeStyle ts);
    QMenu* menuPopup() const { return m_popup; }
    // The action of an item identifier, or null when the mask left it out.
    QAction* item(int id) const;

signals:
    void timestyleChanged(XoTimeStyle ts);

private slots:
    void tb_timestyle(int id);
    void myOpenPopup();

private:
    QMenu* m_popup = nullptr;
};

class XoFieldStyleButton : public TwToolButton {
    Q_OBJECT
public:
    XoFieldStyleButton(QWidget* parent, int mask);
    ~XoFieldStyleButton() override = default;

    void SetFieldstyle(XoFieldStyle fs);
    XoFieldStyle fieldstyle() const { return m_fieldstyle; }
    QMenu* menuPopup() const { return m_popup; }
    QAction* item(int id) const;

signals:
    void fieldstyleChanged(XoFieldStyle fs);

private slots:
    void tb_fieldstyle(int id);
    void myOpenPopup();

private:
    XoFieldStyle m_fieldstyle = XO_FIELD_NONE;
    QMenu* m_popup = nullptr;
};
