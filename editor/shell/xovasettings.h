// The picture and sound format of an output preset as a panel: resolution, frame rate, pixel
// and image aspect, fields, sampling rate, channels and bits, and either the frame step and the
// digits of numbered file names (export mode) or the time alignment of a timeline (timeline
// mode). A menu of standard formats fills it in one step; the pixel aspect follows width and
// height while an image aspect is chosen.
//
// Aspects: the image aspect is the displayed height over the displayed width (0.75 for 4:3),
// the pixel aspect a pixel's width over its height; pixel aspect = H / (W x image aspect).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class TwOutputPreset;
class XoFieldStyleButton;
class XoNumber;

// One row of the standard formats: the menu text (">" opens a submenu, "<" closes it, "-" is a
// separator, empty ends the table), the picture and the sound.
struct t_StdFormat {
    char text[128];
    uint32_t width, height;
    double aspect;   // pixel aspect
    double imAspect; // image aspect
    double timebase; // frames per second
    int32_t rate, channels, bits;
};
extern const t_StdFormat RPSETS[];
constexpr int XO_RPSETS_ROWS = 44; // the end row included

// The image-aspect list: index 0 "Don't care", then the six ratios.
constexpr int XO_IMASPECTS = 7;
extern const double XoImAspectRatios[XO_IMASPECTS]; // index 0 unused (0)
// The index of a recognised ratio (within 0.00001, in list order); 0 for any other value.
int XoImAspectIndex(double a);

class XoVASettings : public QWidget {
    Q_OBJECT
public:
    // mode 0: timeline mode (time alignment); any other value: export mode (frame step, digits).
    XoVASettings(QWidget* parent, int mode);
    ~XoVASettings() override = default;

    void loadFrom(TwOutputPreset* preset);
    // Checks the controls and writes them into the preset: 1, or 0 after a message box (the
    // preset then unchanged).
    int saveTo(TwOutputPreset* preset);
    void setImAspect(double a);
    void updateAspects();

    int exportMode = 0;

    QGroupBox* groupVideo = nullptr;
    QGroupBox* groupAudio = nullptr;
    QPushButton* buttonSelectPreset = nullptr;
    QMenu* presetMenu = nullptr;
    XoNumber* numberWidth = nullptr;
    XoNumber* numberHeight = nullptr;
    QComboBox* comboTimebase = nullptr;
    XoNumber* numberAspect = nullptr;
    QComboBox* comboImAspect = nullptr;
    XoFieldStyleButton* buttonFields = nullptr;
    XoNumber* numberSteps = nullptr;  // export mode only
    XoNumber* numberDigits = nullptr; // export mode only
    QComboBox* comboTLAlign = nullptr; // timeline mode only
    QComboBox* comboRate = nullptr;
    QComboBox* comboChannels = nullptr;
    QComboBox* comboBits = nullptr;

public slots:
    void setReadOnly(bool on);

protected slots:
    void customselected(int i);
    void imageAspectChanged(int i);
    void widthChanged(double nv);
    void heightChanged(double nv);

private:
    void buildMenu();
    void setAspectReadOnly(bool on);
};

// Shows a text in a list: the entry of that text when there is one; otherwise the editable
// list's edit text, or a new text for the current entry of a fixed list.
void XoComboShowText(QComboBox* combo, const QString& text);
