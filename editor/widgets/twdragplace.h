// A label that serves as a drag handle: a left press and a move past the start-drag distance
// emit drag(); the owner then builds the drag object and starts the drag.
#pragma once

#include <QLabel>

class TwDragPlace : public QLabel {
    Q_OBJECT
public:
    explicit TwDragPlace(QWidget* parent);
    ~TwDragPlace() override = default;

    int pressX = 0;
    int pressY = 0;
    int pressed = 0;

signals:
    void drag();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};
