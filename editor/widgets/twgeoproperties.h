// Which geometries of a timeline are selected, and which parts of their link parent's
// transformation (move, rotate, scale, per axis) they inherit, set for all of them at once.
#pragma once

#include <QFrame>
#include <cstdint>

#include "twgeotree.h" // TwGeoTreeUpdate

class QCheckBox;
class QGroupBox;
class QLabel;
class VmTimeline;

class TwGeoProperties : public QFrame {
    Q_OBJECT
public:
    explicit TwGeoProperties(QWidget* parent);
    ~TwGeoProperties() override;

    void setProject(VmTimeline* tl);
    using QFrame::update;
    void update(TwGeoTreeUpdate kind);
    // The nine boxes' states (0 off, 1 no change, 2 on): move x, y, z, rotate x, y, z, scale x, y, z.
    void getInheritance(int* mx, int* my, int* mz, int* rx, int* ry, int* rz, int* sx, int* sy, int* sz);
    // For every selected geometry: word = (word & ~mask) | bits; then inheritanceChanged().
    void setGeoFlags(unsigned int bits, unsigned int mask);

    QCheckBox* box(int i) const { return m_boxes[i]; }
    QLabel* nameLabel() const { return m_name; }
    QGroupBox* inheritanceGroup() const { return m_group; }

    // The inheritance bits of the boxes, in box order.
    static constexpr uint32_t kBits[9] = {0x10000,  0x20000,  0x40000,  0x80000,  0x100000,
                                          0x200000, 0x400000, 0x800000, 0x1000000};

signals:
    void inheritanceChanged();

protected slots:
    void stateChanged_move_x(int state);
    void stateChanged_move_y(int state);
    void stateChanged_move_z(int state);
    void stateChanged_rotate_x(int state);
    void stateChanged_rotate_y(int state);
    void stateChanged_rotate_z(int state);
    void stateChanged_scale_x(int state);
    void stateChanged_scale_y(int state);
    void stateChanged_scale_z(int state);

private:
    void boxChanged(int index, int state);

    int32_t m_active = 0;
    QLabel* m_caption = nullptr;
    QLabel* m_name = nullptr;
    QGroupBox* m_group = nullptr;
    QCheckBox* m_boxes[9] = {};
    VmTimeline* m_timeline = nullptr;
};
