// Number and angle choosers: a value typed in a line edit, checked on OK, written back only
// when the whole input is valid.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class XoChooseFloatDlg;

// Display text of a number: decimals 0 gives the value truncated toward zero (any size),
// otherwise up to eight decimals without trailing zeros but one ("3.0", "0.5").
QString XoGenNum(double value, int decimals);

// The first fault of a number chooser's input, or empty. minText/maxText are null when that
// adjustable limit is absent. On success *value, *minOut and *maxOut hold what to write back.
struct XoFloatInput {
    QString valueText;
    const QString* minText = nullptr;
    const QString* maxText = nullptr;
    double bottom = 0, top = 0;
};
struct XoFloatResult {
    QString fault; // empty: valid
    double value = 0, minValue = 0, maxValue = 0;
};
XoFloatResult XoCheckFloatInput(const XoFloatInput& in);

// The two-line range description.
QString XoFloatRangeText(double bottom, double top, bool minAdjustable, bool maxAdjustable, int decimals);

class ChooseFloatExt : public QWidget {
public:
    ChooseFloatExt(XoChooseFloatDlg* dialog, const char* name, unsigned int flags);
    ~ChooseFloatExt() override = default;

    QLineEdit* minBox = nullptr; // "MinValueBox", null without a lower adjustable limit
    QLineEdit* maxBox = nullptr; // "MaxValueBox"
};

class XoChooseFloatDlg : public QDialog {
    Q_OBJECT
    friend class ChooseFloatExt;

public:
    XoChooseFloatDlg(QWidget* parent, QString caption, double* value, double* bottom, double* top, int decimals,
                     double* minValue, double* maxValue);
    ~XoChooseFloatDlg() override = default;

    void setValueName(QString name);

    QLineEdit* valueBox() const { return m_valueBox; }
    QLabel* rangeText() const { return m_minMaxText; }
    QPushButton* panelButton() const { return m_ext; }
    ChooseFloatExt* panel() const { return m_panel; }
    bool panelShown() const { return m_shown != 0; }

public slots:
    void accept() override;
    void showTopBottom();

private:
    QLabel* m_valueLabel = nullptr;
    QLineEdit* m_valueBox = nullptr;
    QLabel* m_minMaxText = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ext = nullptr;
    double* m_value;
    double* m_bottom;
    double* m_top;
    double* m_minValue;
    double* m_maxValue;
    int m_decimals;
    QHBoxLayout* m_valueRow = nullptr;
    int m_shown = 0;
    QPixmap m_down, m_up;
    ChooseFloatExt* m_panel = nullptr;
};

XoChooseFloatDlg* ChooseFloat(QWidget* parent, QString caption, double* value, double* bottom, double* top,
                              int decimals, double* minValue = nullptr, double* maxValue = nullptr);
XoChooseFloatDlg* ChooseFloat(QWidget* parent, QString caption, QString valueName, double* value, double* bottom,
                              double* top, int decimals, double* minValue = nullptr, double* maxValue = nullptr);

// Turns (truncated toward zero, any size) and the rest in degrees with the angle's sign.
void XoGenNumDegree(double angle, int decimals, QString* turnsText, QString* degreesText);
// The first fault of the two texts, or empty; on success *angle is turns × 360 + degrees.
QString XoCheckAngleInput(const QString& turnsText, const QString& degreesText, double* angle);

class XoChooseAngleDlg : public QDialog {
    Q_OBJECT
public:
    XoChooseAngleDlg(QWidget* parent, QString caption, double* angle, int decimals);
    ~XoChooseAngleDlg() override = default;

    QLineEdit* turnsBox() const { return m_turnsBox; }
    QLineEdit* degreesBox() const { return m_valueBox; }

public slots:
    void accept() override;

private:
    QLabel* m_valueLabel = nullptr;
    QLabel* m_turnsLabel = nullptr;
    QLineEdit* m_valueBox = nullptr;
    QLineEdit* m_turnsBox = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    double* m_angle;
    int m_decimals;
};

XoChooseAngleDlg* ChooseAngle(QWidget* parent, QString caption, double* angle, int decimals);

// The 32 × 32 slider picture of the number and angle choosers.
QImage XoEditKeyIcon();
