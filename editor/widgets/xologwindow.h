// Dockable log window that shows the log's lines.
#pragma once

#include <QDockWidget>

class QPlainTextEdit;

class XoLogWindow : public QDockWidget {
    Q_OBJECT
public:
    explicit XoLogWindow(QWidget* parent);

    QPlainTextEdit* view() const { return text; }

    // Fields after the base.
    QPlainTextEdit* text = nullptr;
    int floatWidth = -1; // remembered floating size, -1 before the first sizing
    int floatHeight = -1;
    int paragraphLimit = 0; // 0: keep every line

public slots:
    // Resizes the window to its remembered floating size when it has become floating.
    void dockundock(bool floating);

protected:
    void customEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};
