// The render error question: retry the frame, repeat the previous one, put a black frame in its
// place or abort the export, optionally remembered for the rest of the export.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class XoRAskDialog : public QDialog {
    Q_OBJECT
public:
    XoRAskDialog(QWidget* parent, double fps, double t, const QString& error, bool replicate, int* remembered);

    // The rich-text message of the dialog.
    static QString messageText(double fps, double t, const QString& error, bool replicate);

    QCheckBox* DontAsk = nullptr;
    QLabel* TextLine = nullptr;
    QPushButton* buttonRetry = nullptr;
    QPushButton* buttonReplicate = nullptr;
    QPushButton* buttonBlack = nullptr;
    QPushButton* buttonCancel = nullptr;

private slots:
    void slotReplicate();
    void slotBlack();
    void slotRetry();
    void slotCancel();

private:
    int* remembered_;
};
