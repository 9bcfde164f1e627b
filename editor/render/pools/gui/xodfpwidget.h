// The strip under the timeline that shows which frames the disk frame pool holds.
#pragma once

#include <QWidget>

class XoDiskFramePool;

class XoDFPWidget : public QWidget {
    Q_OBJECT
public:
    XoDFPWidget(XoDiskFramePool* pool, QWidget* parent);

    // Makes the strip of a pool, a child of parent, and shows it.
    static XoDFPWidget* create(XoDiskFramePool* pool, QWidget* parent);
    // Lets XoDiskFramePool::createWidget make strips.
    static void install();

    XoDiskFramePool* pool;

public slots:
    void redrawFrame(int frame);

protected:
    void paintEvent(QPaintEvent*) override;
    void customEvent(QEvent* event) override;
};
