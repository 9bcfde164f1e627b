// The colour chooser: a saturation-by-brightness square, a hue strip, red, green, blue (and
// alpha) fields from 0 to 255, an old/new swatch and an eyedropper that reads any screen pixel.
// The caller's colour is kept in fractions 0..1 and written back on acceptance only; with the
// on-the-fly option every change is sent at once through colorChanged. The dialog deletes
// itself after closing.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <functional>

#include "velmira/xohost.h" // _color_t
#include "velmira/xorecords.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class XoColorBar;
class XoNumber;

class XoChooseColorDlg : public QDialog {
    Q_OBJECT
public:
    // onTheFly and a may be null; r, g and b may not.
    XoChooseColorDlg(QWidget* parent, QString caption, bool* onTheFly, double* r, double* g, double* b, double* a);
    ~XoChooseColorDlg() override;

    // Reads the screen pixel at the global position p into c (B, G, R; the fourth byte 0).
    static void grabScreenPixel(QPoint p, _color_t* c);
    // Where grabScreenPixel reads from; tests install their own. Null restores the screen.
    using ScreenPixelProvider = std::function<QRgb(QPoint)>;
    static void setScreenPixelProvider(ScreenPixelProvider provider);

    XoNumber* redField() const { return m_red; }
    XoNumber* greenField() const { return m_green; }
    XoNumber* blueField() const { return m_blue; }
    XoNumber* alphaField() const { return m_alpha; }
    QCheckBox* onTheFlyBox() const { return m_onTheFlyBox; }
    QCheckBox* oneClickBox() const { return m_oneClickBox; }
    XoColorBar* square() const { return m_square; }
    XoColorBar* hueStrip() const { return m_hue; }
    XoColorBar* swatch() const { return m_swatch; }
    XoColorBar* eyedropperPreview() const { return m_preview; }
    QToolButton* eyedropperButton() const { return m_pipette; }
    bool picking() const { return m_picking != 0; }

    // Remembers the one-click box between dialogs for the run; written on acceptance.
    static int _OneClickEyedropping;

signals:
    void colorChanged(double r, double g, double b, double a);

private slots:
    void accept() override;
    void reject() override;
    void pipetteToggled(bool on);
    void slotRGBChanged(double h, double v);
    void slotPaletteChanged(double h, double v);
    void slotRChanged(double a);
    void slotGChanged(double a);
    void slotBChanged(double a);
    void slotAChanged(double a);
    void setColbars(int r, int g, int b);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void send(int r, int g, int b);
    void takePixelUnderRing();
    void takePicked(QPoint global);

    // Fields, in order.
    XoNumber* m_red = nullptr;
    XoNumber* m_green = nullptr;
    XoNumber* m_blue = nullptr;
    XoNumber* m_alpha = nullptr;
    QCheckBox* m_onTheFlyBox = nullptr;
    QCheckBox* m_oneClickBox = nullptr;
    XoColorBar* m_square = nullptr;
    XoColorBar* m_hue = nullptr;
    XoColorBar* m_swatch = nullptr;
    XoColorBar* m_preview = nullptr;
    double* m_r;
    double* m_g;
    double* m_b;
    double* m_a;
    bool* m_onTheFly;
    uint8_t m_picking = 0;
    QLabel* m_placeholder = nullptr;
    QToolButton* m_pipette = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    // The four pictures the bars show; owned here.
    t_XoPic* m_squarePic = nullptr;
    t_XoPic* m_huePic = nullptr;
    t_XoPic* m_swatchPic = nullptr;
    t_XoPic* m_previewPic = nullptr;
    bool m_eyedropperOn = false;
};
