// Effect blocks: one whole data block of one data form, a title row (effect icon, title, reset,
// curves and close buttons) above one control per field, built by the factory in field order.
// The clip effect block binds a block to a clip's effect in the parameter panel; the
// output-format block binds one to a plug-in's settings in the data-block dialog.
#pragma once

#include <QPixmap>

#include "twparamctrl.h"
#include "velmira/xohost.h"

class QToolButton;
class QVBoxLayout;
class TwClip;
class TwDragPlace;
class VaVavureCall;
struct t_TwMedia;

class TwParamCtrl_DataBlock : public TwParamCtrl {
    Q_OBJECT
    Q_PROPERTY(bool selected MEMBER selected)
public:
    // field and item are not used (callers pass -1, -1).
    TwParamCtrl_DataBlock(QWidget* parent, DForm* df, void* data, int field, int item);
    ~TwParamCtrl_DataBlock() override;

    void setSelected(bool on);
    void setOpen(int open) override;
    int heightIsFixed() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QSizePolicy policyHint() const override;

    QToolButton* closeButton = nullptr;
    QToolButton* resetButton = nullptr;
    QToolButton* curveButton = nullptr;
    QLabel* titleLabel = nullptr;
    TwDragPlace* icon = nullptr;
    QColor normalColor;
    bool pressed = false;
    bool selected = false;
    int pressX = 0, pressY = 0;
    int moving = 0;
    QWidget* content = nullptr;
    QVBoxLayout* contentLayout = nullptr;

public slots:
    void lookUpdate() override;
    void controlWasOpen(int open, DForm* df, void* data, int n, int i) override;

signals:
    void wantsToBeClosed(TwParamCtrl* ctrl);
    void wantsToBeReset(TwParamCtrl* ctrl);
    void wantsToBeCurved(TwParamCtrl* ctrl, int toggled);
    void wantsToBeMoved(TwParamCtrl* ctrl, int phase, int x, int y);
    void mediaSetToPlayer(void* uid, t_TwMedia* md);

protected slots:
    virtual void resetButtonClicked();

private slots:
    void closeButtonClicked();
    void curveButtonToggled(bool toggled);

protected:
    // The start of the open size hint's height (title row and margins).
    virtual int heightStart() const;
    // The block's own background: the normal colour's lighter form, or the selection colour.
    void paintBack(const QColor& c);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void build();
};

class TwParamCtrl_ClipDataBlock : public TwParamCtrl_DataBlock {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
public:
    TwParamCtrl_ClipDataBlock(QWidget* parent, TwClip* clip);
    ~TwParamCtrl_ClipDataBlock() override = default;

    void makeTitle();
    QString title() const;

    TwClip* clip = nullptr;
    QPixmap dragPicture;
    double shownStart = -1.0;
    double shownEnd = -1.0;

public slots:
    void setTime(double t) override;
    void setTimebase(double tb) override;
    void setTimestyle(XoTimeStyle ts) override;
    void objectTrackRequested(VmTrack** trk) override;
    void dataWasChanged(int phase, DForm* df, void* data, int n, int i) override;
    void controlWasOpen(int open, DForm* df, void* data, int n, int i) override;
    void timeWasChanged(double t) override;
    void lookUpdate() override;
    void replaceClip(TwClip* oldcp, TwClip* newcp);
    // The icon was dragged: a copy drag of the clip (the panel connects the icon to it).
    void iconDrag();

signals:
    void clipMediaChanged(TwClip* cp);
    void clipDataChanged(TwClip* cp, int phase, DForm* df, void* data, int n, int i);

private slots:
    void resetButtonClicked() override;

private:
    bool formHasMedia() const;
    // Calls the effect's item-edit callback with the block in the dialog pointer slot.
    void itemEdit(int n, int i);
};

class TwParamCtrl_OFDataBlock : public TwParamCtrl_DataBlock {
    Q_OBJECT
public:
    TwParamCtrl_OFDataBlock(QWidget* parent, DForm* df, void* data, VaVavureCall* call, int (*onOpen)(t_XoHostInfo*),
                            int (*onItemEdit)(t_XoHostInfo*, int, int));
    ~TwParamCtrl_OFDataBlock() override = default;

    QSize sizeHint() const override;

    VaVavureCall* call = nullptr;
    int (*openCallback)(t_XoHostInfo*) = nullptr;
    int (*itemEditCallback)(t_XoHostInfo*, int field, int item) = nullptr;

public slots:
    void dataWasChanged(int phase, DForm* df, void* data, int n, int i) override;

protected:
    int heightStart() const override { return 4; }
};
