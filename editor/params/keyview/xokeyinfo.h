// The key information dialog: what the keys selected in the key view have in common (shape,
// parent, track, time, frame, position, X, Y, Z, loop flag, ease, tension, continuity, bias) and
// edits of them, applied to every selected key at once, with a preview of the key shape.
// Every edit is reported with keyChanged (undo text and serial); the key view relays it.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <cstdint>

#include "xotcbdisplay.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class TwParamCtrl_Slider;
class VmTimeline;
class XoNumber;
class XoTrackInfoKeys;
using TwTimeline = VmTimeline;
using uint32 = uint32_t;

// Agreement bits of a scan: set while every selected key agrees with the first one.
enum : uint32_t {
    XO_KI_TRACK = 1,
    XO_KI_X = 2,
    XO_KI_Y = 4,
    XO_KI_Z = 8,
    XO_KI_LOOP = 0x10,
    XO_KI_POSITION = 0x20,
    XO_KI_EASETO = 0x80,
    XO_KI_EASEFROM = 0x100,
    XO_KI_TENSION = 0x200,
    XO_KI_CONTINUITY = 0x400,
    XO_KI_BIAS = 0x800,
    XO_KI_PARENT = 0x1000,
    XO_KI_FOUND = 0x2000, // never cleared: a scan found a selected key
};

class XoKeyinfo : public QFrame {
    Q_OBJECT
public:
    explicit XoKeyinfo(QWidget* parent);
    ~XoKeyinfo() override = default;

    void ScanValues();
    void SetValue(unsigned code, double value, int loop);

    // Fields, in order.
    XoKeyPreview previewKeys;
    XoTCBDisplay* preview = nullptr;
    VmTimeline* timeline = nullptr;
    double time = 0.0;
    double timebase = 25.0;
    QLabel* parentLabel = nullptr;
    QLabel* objectLabel = nullptr;
    QLabel* keyTypeLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* frameLabel = nullptr;
    QLabel* keyLabel = nullptr;
    XoNumber* xField = nullptr;
    XoNumber* yField = nullptr;
    XoNumber* zField = nullptr;
    QCheckBox* loopBox = nullptr;
    TwParamCtrl_Slider* easeTo = nullptr;
    TwParamCtrl_Slider* easeFrom = nullptr;
    TwParamCtrl_Slider* tension = nullptr;
    TwParamCtrl_Slider* continuity = nullptr;
    TwParamCtrl_Slider* bias = nullptr;
    QGroupBox* behaviour = nullptr;

    // The serial of a slider's running drag (renewed when the drag ends, so two drags are two
    // undo steps) and of a run of typing in one value field.
    uint32_t serialOf(int which) const { return serials_[which]; }

signals:
    void keyChanged(TwTimeline* tline, double t, QString undostr, uint32 id);
    void endOperationSignal();

protected slots:
    void x_changed(double v);
    void y_changed(double v);
    void z_changed(double v);
    void et_changed(double v);
    void ef_changed(double v);
    void t_changed(double v);
    void c_changed(double v);
    void b_changed(double v);
    void et_done();
    void ef_done();
    void t_done();
    void c_done();
    void b_done();
    void loop_changed(int state);

private:
    // 0..4 the sliders (ease to, ease from, tension, continuity, bias), 5..7 the X, Y, Z fields.
    uint32_t serials_[8] = {};
    int lastField_ = -1;
    void renew(int which);
    uint32_t fieldSerial(int which);
    void sliderEdit(int which, unsigned code, double value, const char* text);
};

class XoKeyinfoDlg : public QDialog {
    Q_OBJECT
public:
    static XoKeyinfoDlg* one();
    static void oneCreate(QWidget* parent);
    static void oneDelete();

    explicit XoKeyinfoDlg(QWidget* parent);
    ~XoKeyinfoDlg() override;

    XoKeyinfo* panel = nullptr;
    QPointer<XoTrackInfoKeys> keyView;

public slots:
    void slotKeyChanged(TwTimeline* tline, double t, QString undostr, uint32 id);
    void slotEndOperation();
};

extern XoKeyinfoDlg* XoKeyinfoDlgOne;
