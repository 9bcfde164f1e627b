// The frame the trim control shows its picture in: the drag source of the control's media, a
// drop target for media objects, and the control's picture menu.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <vector>

#include "velmira/xorecords.h"

class QDrag;
class QMenu;
class QMimeData;
class XoDNDData;
class TwTrimCtrl;

class TwDNDPlace : public QFrame {
public:
    TwDNDPlace(TwTrimCtrl* owner, t_TwMedia* media);
    ~TwDNDPlace() override = default;

    void setPixmap(const QPixmap& pm);
    // The picture as a thumbnail that fits 40 x 30; a null picture changes nothing.
    void setPic(t_XoPic* pic);
    const QPixmap& dragPixmap() const { return pixmap_; }
    bool dragArmed() const { return armed_ != 0; }

    // The picture menu as it stands now (ids in the actions' data); the caller owns it.
    QMenu* buildPopUpMenu();
    // Builds the menu, runs it through the prompter at the pointer and carries out the choice.
    void doPopUpMenu();
    // Carries out a menu choice (checked: the item's state before the choice).
    void menuChosen(int id, bool checked);

    // The display aspects of the aspect submenu's ids 30 to 35.
    static double aspectOf(int id);
    // True when a drag offers a media object of this process (source: the drag's source, null
    // for a drag from another program); *out holds it then.
    static bool takesDrop(const QMimeData* mime, const QObject* source, XoDNDData* out);
    // Runs a started drag (a move drag by default); tests replace it.
    static void (*runDrag)(QDrag* drag);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    TwTrimCtrl* owner_;
    t_TwMedia* media_;
    QPoint press_;
    int armed_ = 0;
    QPixmap pixmap_;
};
