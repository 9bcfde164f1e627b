// A push button drawn from pictures: one face a state (normal, pointer over, pressed, disabled)
// fetched by name from the built-in images, an overlay icon painted onto every face, a centred
// text label, and a click area limited to the face's sufficiently opaque pixels.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

class QImage;

class TwPushIconButton : public QAbstractButton {
    Q_OBJECT
public:
    // Faces are named baseName + "_normal.png" (and the other suffixes); the overlay iconName +
    // ".png".
    TwPushIconButton(const QString& baseName, const QString& iconName, QWidget* parent = nullptr,
                     const char* name = nullptr, Qt::WindowFlags f = {});
    ~TwPushIconButton() override;

    // 0 normal, 1 pointer over, 2 pressed, 3 disabled; other values and the current state change
    // nothing.
    virtual void setState(int s);
    int state() const { return m_state; }
    virtual void setIcon(const QPixmap& pm);
    const QPixmap& getIcon() const { return m_face; }
    QSize sizeHint() const override;
    virtual void setAlphaThreshold(unsigned short t);
    unsigned short alphaThreshold() const { return m_threshold; }
    virtual void setColors(const QColor& enabledColour, const QColor& disabledColour, bool repaintNow = false);
    void getColors(QColor& enabledColour, QColor& disabledColour) const;
    virtual QString stringFromState(int state);
    virtual int stringToState(const QString& s);
    bool hasHitMask() const { return m_hitMask != nullptr; }
    // Whether p (button coordinates) lies on the face's opaque part.
    bool hitButton(const QPoint& p) const override;

    static const QColor DISABLE_GREY;

public slots:
    void setEnabled(bool on);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    virtual void drawButton(QPainter* p);
    virtual void drawButtonLabel(QPainter* p);

private:
    bool pointerHits() const;
    void setForeground(const QColor& c);

    QPixmap m_face;
    QPixmap m_overlay;
    QImage* m_hitMask = nullptr;
    int m_state = -1;
    unsigned short m_threshold = 255;
    QString m_baseName;
    QColor m_enabledColour = Qt::black;
    QColor m_disabledColour = DISABLE_GREY;
};
