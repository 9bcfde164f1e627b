// The time-code chooser: a time typed as time code, seconds or frames at a time base. The form
// last confirmed is remembered for the rest of the run.
#pragma once

#include <QDialog>
#include <QFont>

#include "xotimetext.h"

class QLabel;
class QPushButton;
class QIntValidator;
class XoNumber;
class XoLineEdit;

class XoChooseTimeDlg : public QDialog {
    Q_OBJECT
public:
    XoChooseTimeDlg(QWidget* parent, QString caption, double* time, double timebase, XoTimeStyle style);
    ~XoChooseTimeDlg() override;

    XoTimeStyle style() const { return m_style; }
    // -1 until a dialog was accepted; tests reset it.
    static int rememberedStyle();
    static void setRememberedStyle(int style);

    QLabel* secondsLabel = nullptr;
    QLabel* frameLabel = nullptr;
    QLabel* timecodeLabel = nullptr;
    XoNumber* secondsField = nullptr;
    XoNumber* frameField = nullptr;
    XoLineEdit* valHH = nullptr;
    XoLineEdit* valMM = nullptr;
    XoLineEdit* valSS = nullptr;
    XoLineEdit* valFF = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;

private slots:
    void accept() override;
    void reject() override;
    void setSmpteStyle();
    void setTimeStyle();
    void setFramesStyle();

private:
    void boldLabel(QLabel* bold);

    XoTimeStyle m_style = XO_TIME_FRAMES;
    double* m_time;
    double m_timebase;
    QFont m_normal;
    QFont m_bold;
};

// Runs the chooser modally (it stays a child of parent); 1 with *time written, 0 cancelled.
int ChooseTime(QWidget* parent, QString caption, double* time, double timebase, XoTimeStyle style);
