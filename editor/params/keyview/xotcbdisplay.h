// The key shape preview of the key information panel: dots along a two-dimensional curve through
// three keys whose middle one carries the tension, continuity, bias and ease values shown.
#pragma once

#include <QFrame>
#include <cstdint>

#include "xokeyfloat.h"

// The panel's preview record: the agreement word of the last scan and the three keys.
struct XoKeyPreview {
    uint32_t agreement = 0;
    t_Key key[3] = {};
};

class XoTCBDisplay : public QFrame {
    Q_OBJECT
public:
    XoTCBDisplay(QWidget* parent, XoKeyPreview* preview);
    ~XoTCBDisplay() override = default;

    QSizePolicy sizePolicy() const { return {QSizePolicy::Minimum, QSizePolicy::Minimum}; }
    // The 33 dot centres for a widget of w x h pixels (writes the keys' times, values and links).
    static void dots(XoKeyPreview* preview, int w, int h, QPoint* out33);

    XoKeyPreview* preview;

protected:
    void paintEvent(QPaintEvent* e) override;
};
