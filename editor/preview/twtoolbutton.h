// Flat auto-raise tool button without keyboard focus whose button colour lightens under the
// pointer.
#pragma once

#include <QColor>
#include <QToolButton>

class TwToolButton : public QToolButton {
public:
    TwToolButton(QWidget* parent, const char* name);
    ~TwToolButton() override = default;

    QColor normalColour() const { return m_normal; }
    QColor hoverColour() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void setButtonColour(const QColor& c);

    QColor m_normal;
    QColor m_hover;
};
