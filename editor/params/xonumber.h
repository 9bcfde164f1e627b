// The one-line numeric field: a text field with stacked up and down buttons, optional limits,
// integer or decimal display. User changes are announced with valueChanged; setValue is silent.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <cstddef>

class QIntValidator;
class QDoubleValidator;

// A line edit that reports focus changes and hands Control+Z to its parent.
class XoLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit XoLineEdit(QWidget* parent) : QLineEdit(parent) {}
    ~XoLineEdit() override = default;

signals:
    void focusInOut(bool in);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// Draws the style's spin-box arrow in place of a label.
class XoNumberButton : public QToolButton {
public:
    XoNumberButton(QWidget* parent, bool downArrow) : QToolButton(parent), down(downArrow) {}
    ~XoNumberButton() override = default;

    bool down;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class XoNumber : public QFrame {
    Q_OBJECT
public:
    // Null limits: none on that side (plus or minus ten to the twelfth).
    XoNumber(QWidget* parent, double value, double* bottom, double* top, int decimals, int maxDecimals);
    ~XoNumber() override;

    // Null pointers keep the current value, limit or decimals. Emits nothing.
    void setValue(double* value, double* bottom, double* top, int* decimals);
    void setValue(double v) { setValue(&v, nullptr, nullptr, nullptr); }
    // Fixes the width to fit digits integer digits and decimals decimals (at least 40 pixels).
    void setSizeFor(int digits, int decimals);

    // The text of a number as the field writes it: integers truncated whatever their size,
    // decimals cut (not rounded) to at most maxDecimals, at least decimals shown.
    static QString gennum(double value, int decimals, int maxDecimals);
    // The same into a caller's buffer of size bytes (cut to fit, always terminated); returns
    // the length the whole text needs.
    static int gennum(char* buffer, size_t size, double value, int decimals, int maxDecimals);

    XoLineEdit* lineEdit = nullptr;
    XoNumberButton* upButton = nullptr;
    XoNumberButton* downButton = nullptr;
    QIntValidator* intValidator = nullptr;
    QDoubleValidator* doubleValidator = nullptr;
    double value = 0;
    double bottom = -1e12;
    double top = 1e12;
    int decimals = 0;
    int maxDecimals = 0;
    int lineHeight = 0;
    bool settingValue = false;

signals:
    void valueChanged(double value);
    void focusInOut(bool in);

public slots:
    void textChanged(const QString& text);
    void returnPressed();
    void up_pressed();
    void down_pressed();

private slots:
    void setFocusInOut(bool in);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Typed-text steps 2 to 5; true when the text was valid.
    void takeText(const QString& text);
    void step(int direction);
    void setButtons();
    void writeText();
};
