// The parameter control base: a frame bound to one field of a data form in one data block, laid
// out as one row (name label, value field, free area). Controls form a tree (parent, ordered
// children) through which time, look and data-block changes travel down and dataChanged travels
// up. Without a field the same class is the parameter panel, the effect blocks and the spacer.
//
// The shared look (eight colours, two fonts) is static and set by setLook from the preferences.
// Every write a control makes to its data block or curve is made under the model lock
// (TwParamWrite), never held across a modal chooser.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QSizePolicy>
#include <QString>
#include <functional>

#include "xoaccess.h"
#include "xotimetext.h"

class DForm;
class QAction;
class QDialog;
class QGridLayout;
class QMenu;
class QPainter;
struct VmTrack;
class TwParams;
class TwParamCtrl;
struct t_Keyfloat;

// Change flags: the phase argument of dataChanged, clipDataChanged and clipDataWasChanged.
enum : int {
    TW_PC_CHANGE = 1, // the value changed: render again
    TW_PC_START = 2,  // first change of an edit, or a one-step edit
    TW_PC_UNDO = 4,   // the edit is complete: one undo point
    TW_PC_BUTTON = 8, // a button was pressed; no value changed
    TW_PC_MERGE = 0x10,
    TW_PC_DRAGSTART = TW_PC_CHANGE | TW_PC_START,            // 3
    TW_PC_COMPLETE = TW_PC_CHANGE | TW_PC_UNDO,              // 5
    TW_PC_ONESTEP = TW_PC_CHANGE | TW_PC_START | TW_PC_UNDO, // 7
    TW_PC_TYPING = TW_PC_CHANGE | TW_PC_UNDO | TW_PC_MERGE,  // 0x15
};

// Type codes of the containers.
enum : int { TW_PC_PLAINBLOCK = -1, TW_PC_DATABLOCK = -2, TW_PC_PANEL = -99 };

// Holds the model lock for one write to a data block or curve.
using TwParamWrite = XoAccessLocker;

// The modal parts of the controls run through these, so tests can answer them. Defaults run
// the menu or dialog with exec().
struct TwParamRunners {
    std::function<QAction*(QMenu* menu, const QPoint& at)> menu;
    std::function<int(QDialog* dialog)> dialog;
};
// Installs runners (empty members restore the default); returns the old ones.
TwParamRunners TwSetParamRunners(const TwParamRunners& runners);
QAction* TwRunParamMenu(QMenu* menu, const QPoint& at);
int TwRunParamDialog(QDialog* dialog);

// Gives a widget a background colour it fills itself with (the erase colour).
void TwSetEraseColor(QWidget* w, const QColor& c);
QColor TwEraseColor(const QWidget* w);

// The name label: the field's display name and, for openable controls, the open or closed
// triangle. Paints its whole surface.
class TwParamCtrlName : public QLabel {
    Q_OBJECT
public:
    explicit TwParamCtrlName(TwParamCtrl* owner);
    ~TwParamCtrlName() override = default;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    void lookUpdate();

    TwParamCtrl* owner;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The value field: the value as text, painted by the owner's valuePaint; hover and pressed looks.
class TwParamCtrlValue : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(bool hover MEMBER hover)
    Q_PROPERTY(bool pressed MEMBER pressed)
public:
    // A null parent means the owning control.
    TwParamCtrlValue(TwParamCtrl* owner, QWidget* parent);
    ~TwParamCtrlValue() override = default;

    QString text() const { return valueText; }
    void setText(const QString& t);
    // The stored policy, also handed to the layout.
    void setPolicy(QSizePolicy p);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
    void lookUpdate();

    TwParamCtrl* owner;
    QSizePolicy policy{QSizePolicy::Fixed, QSizePolicy::Minimum};
    QString valueText;
    bool hover = false;
    bool pressed = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
};

// The free area right of the value field, painted and driven by the owner.
class TwParamCtrlArea : public QFrame {
    Q_OBJECT
public:
    explicit TwParamCtrlArea(TwParamCtrl* owner);
    ~TwParamCtrlArea() override = default;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
    void lookUpdate();

    TwParamCtrl* owner;
    int leftButton = 0; // 1 while down, -1 while its release is handled
    int rightButton = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class TwParamCtrl : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int field MEMBER field)
    Q_PROPERTY(int item MEMBER item)
    Q_PROPERTY(int type MEMBER type)
    Q_PROPERTY(bool closed READ isClosed)
public:
    // A control without a field (panel, blocks, spacer).
    explicit TwParamCtrl(QWidget* parent);
    // A control for field `field`, item `item` of the form's block.
    TwParamCtrl(QWidget* parent, DForm* df, void* data, int field, int item);
    ~TwParamCtrl() override = default;

    // ---- tree (the list does not own) ----
    void appendChild(TwParamCtrl* c);
    // Unlinks c from this control's child list; false when it is not there.
    bool unlinkChild(TwParamCtrl* c);
    int childCount() const;
    bool isClosed() const { return (fieldFlags & 0x10) != 0; }

    // ---- virtual operations ----
    virtual QString pName() const;
    virtual void reset() {}
    virtual int itemAdd(const char* text, unsigned value);
    virtual void refresh();
    virtual void setOpen(int open);
    virtual int heightIsFixed() const { return 1; }
    virtual int widthIsFixed() const { return 1; }
    virtual TwParamCtrl* findCtrl(void* data, int field, int item);
    virtual void replaceData(void* data);
    virtual void hGroup();
    virtual void valueMousePressed(QMouseEvent*) {}
    virtual void valueMouseReleased(QMouseEvent*) {}
    virtual void valuePaint(QPainter* p);
    virtual void areaMousePressed(QMouseEvent*) {}
    virtual void areaMouseMoved(QMouseEvent*) {}
    virtual void areaMouseReleased(QMouseEvent*) {}
    virtual void areaPaint(QPainter*) {}
    // Controls with a curve editor (slider, angle, colour) give it the absolute time here; the
    // clip block calls it before setTime with the clip-relative position.
    virtual void setCurveTime(double) {}
    // Enables or disables the control (QWidget's is not virtual; kinds change what it means).
    virtual void setEnabled(bool on) { QFrame::setEnabled(on); }

    // ---- QWidget ----
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override;
    // The kind's size policy; applyPolicy hands it to the layout (QWidget's is not virtual),
    // after construction and whenever the state it depends on changes.
    virtual QSizePolicy policyHint() const { return {QSizePolicy::MinimumExpanding, QSizePolicy::Minimum}; }
    void applyPolicy();

    // The shared look; touches no widget.
    static void setLook(QColor dlgBack, QColor line, QColor nameText, QColor valueText, QColor valueBack, QColor back,
                        QColor active, QColor activeText, QFont nameFont, QFont valueFont);
    // The built-in look of the preferences, for programs that never set one.
    static void ensureLook();

    static QColor TWPC_PARAMDLG_BACK;
    static QColor TWPC_PARAMCTRL_LINE;
    static QColor TWPC_PARAMCTRL_NAMETEXT;
    static QColor TWPC_PARAMCTRL_VALUETEXT;
    static QColor TWPC_PARAMCTRL_VALUEBACK;
    static QColor TWPC_PARAMCTRL_BACK;
    static QColor TWPC_PARAMCTRL_ACTIVE;
    static QColor TWPC_PARAMCTRL_ACTIVETEXT;
    static QFont TWPF_PARAMCTRL_NAME;
    static QFont TWPF_PARAMCTRL_VALUE;

    // ---- state, in the order of the record ----
    TwParamCtrl* parentCtrl = nullptr;
    TwParamCtrl* firstChild = nullptr;
    TwParamCtrl* nextSibling = nullptr;
    TwParamCtrl* prevSibling = nullptr;
    TwParamCtrlName* nameLabel = nullptr;
    TwParamCtrlValue* valueField = nullptr;
    TwParamCtrlArea* valueArea = nullptr;
    QGridLayout* grid = nullptr;
    DForm* df = nullptr;
    void* data = nullptr;
    int type = 0;
    int field = -1;
    int item = -1;
    double time = -1.0;
    double timebase = 25.0;
    unsigned fieldFlags = 0;
    int charWidth = 0;
    int lineHeight = 0;
    int openable = 0;
    bool opened = false;
    int inHGroup = 0;
    XoTimeStyle timestyle = XO_TIME_SMPTE;

public slots:
    virtual void lookUpdate();
    virtual void setTime(double t);
    virtual void setTimebase(double tb);
    virtual void setTimestyle(XoTimeStyle ts);
    virtual void setTimeseg(double fr, double to);
    virtual void dataWasChanged(int phase, DForm* df, void* data, int n, int i);
    virtual void controlWasOpen(int open, DForm* df, void* data, int n, int i);
    virtual void timeWasChanged(double t);
    virtual void objectTrackRequested(VmTrack** trk);

signals:
    void dataChanged(int phase, DForm* df, void* data, int n, int i);
    void controlOpen(int open, DForm* df, void* data, int n, int i);
    void requestObjectTrack(VmTrack** trk);
    void timeChanged(double t);

protected:
    // The base's open and close steps, for overrides and the constructor.
    void baseSetOpen(int open);
    // The curve of the binding, or null.
    t_Keyfloat* curve() const;
    void measure();
    // Deletes the value field or the area (kinds that do not use them).
    void dropValueField();
    void dropArea();
    // The track the control stands on, asked upward; null when nobody answers.
    VmTrack* askObjectTrack();
    // "Assign \"<display name>\"".
    QString assignCaption() const;

    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    static bool lookSet_;
};

// Fills the space below the panel's last block; a press on it deselects every block.
class TwParamSpacer : public TwParamCtrl {
    Q_OBJECT
public:
    explicit TwParamSpacer(QWidget* parent, TwParams* owner);
    ~TwParamSpacer() override = default;

    QSize sizeHint() const override { return {8, 1}; }
    QSize minimumSizeHint() const override { return {8, 1}; }
    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Minimum}; }

    TwParams* owner;

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
