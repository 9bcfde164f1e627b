// The picture of the media trim control, and the stretch blit that every picture view shares.
#pragma once

#include <QFrame>
#include <QRecursiveMutex>
#include <QString>
#include <memory>

class QImage;
class QPainter;

class TwImageArea : public QFrame {
public:
    // A child of the trim control's picture place, which is its focus proxy; no image yet.
    explicit TwImageArea(QWidget* parent);
    ~TwImageArea() override;

    // Draws img into the rectangle x, y, w, h of the painter's device: scaled to w x h when it
    // is not that size already, mirrored top to bottom (its first stored row lands at the
    // bottom) and copied without blending. The painter's transformation and clip do not apply;
    // its state is kept.
    static void myOptimizedStretchBlt(QPainter* p, int x, int y, int w, int h, QImage* img);

    // Held while the image is drawn and while its owner writes, replaces or frees it.
    QRecursiveMutex* imageLock() const { return lock_.get(); }
    // The shown image (not owned; set under the lock), null for none.
    QImage* image = nullptr;
    // Shown instead of the image while not empty.
    QString message;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::unique_ptr<QRecursiveMutex> lock_;
};
