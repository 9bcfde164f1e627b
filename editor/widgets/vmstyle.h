// The application style: a cool grey palette whose window backgrounds are a grey grain texture,
// splitter handles and progress chunks in the older flat-bevel look, and every button bevel as a
// tool-button bevel (lavender grey when switched on). Built on the toolkit's classic style.
#pragma once

#include <QImage>
#include <QPalette>
#include <QProxyStyle>

class VmStyle : public QProxyStyle {
public:
    VmStyle();
    ~VmStyle() override;

    void polish(QWidget* w) override;
    void unpolish(QWidget* w) override;
    void polish(QApplication* app) override;
    void unpolish(QApplication* app) override;
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                       const QWidget* w = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                     const QWidget* w = nullptr) const override;

    // The style's palette, built from the two base colours and the texture.
    static QPalette vmPalette();
    // The 640 x 120 background grain: 24 greys from #8c8c8c to #a3a3a3, most of them between
    // #939393 and #9b9b9b.
    static QImage backgroundTexture();
    // The button colour of a bevel that is switched on.
    static QColor onColour() { return QColor(192, 192, 220); }

    const QPalette& oldPalette() const { return m_oldPalette; }

private:
    QPalette m_oldPalette;
};
