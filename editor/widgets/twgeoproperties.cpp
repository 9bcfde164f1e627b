/*
 * Shows and edits which movement, rotation and scale axes the selected geometries inherit.
 * update() reads the timeline's selection into nine tristate boxes; a click travels back through
 * the box's slot to boxChanged() and setGeoFlags(), which writes every selected geometry. A set
 * bit in a geometry's inherit word means the axis is not inherited, so a checked box stands for a
 * cleared bit. m_active separates the two directions: it is 0 while update() fills the boxes.
 */
#include "twgeoproperties.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "twgeo.h"
#include "twproject.h"
#include "xoaccess.h"

TwGeoProperties::TwGeoProperties(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("GeoProperties"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);

    m_caption = new QLabel(QStringLiteral("Geometry:"), this);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_caption->setFixedHeight(2 * m_caption->fontMetrics().height() + 4);
    grid->addWidget(m_caption, 0, 0);
    m_name = new QLabel(this);
    m_name->setIndent(4);
    m_name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = m_name->font();
    bold.setWeight(QFont::Bold);
    m_name->setFont(bold);
    // Plain text keeps angle brackets literal, in geometry names as well as in "<multiselection>".
    m_name->setTextFormat(Qt::PlainText);
    grid->addWidget(m_name, 0, 1);

    m_group = new QGroupBox(QStringLiteral("Inheritance"), this);
    auto* cells = new QGridLayout(m_group);
    cells->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(m_group, 1, 0, 1, 2);
    const char* const heads[] = {"", " X", " Y", " Z"};
    for (int c = 0; c < 4; ++c) cells->addWidget(new QLabel(QString::fromLatin1(heads[c]), m_group), 0, c);
    const char* const rows[] = {"Move", "Rotate", "Scale"};
    for (int r = 0; r < 3; ++r) {
        cells->addWidget(new QLabel(QString::fromLatin1(rows[r]), m_group), r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            auto* b = new QCheckBox(m_group);
            b->setFocusPolicy(Qt::NoFocus);
            b->setTristate(true);
            cells->addWidget(b, r + 1, c + 1);
            m_boxes[r * 3 + c] = b;
        }
    }
    // These boxes stay in m_boxes and are filled by update() like the others, so the indexes keep
    // their meaning and getInheritance() reports them too.
    for (int hidden : {2, 3, 4, 8}) { // move z, rotate x, rotate y, scale z
        m_boxes[hidden]->setEnabled(false);
        m_boxes[hidden]->hide();
    }
    void (TwGeoProperties::*slotsInOrder[9])(int) = {
        &TwGeoProperties::stateChanged_move_x,   &TwGeoProperties::stateChanged_move_y,
        &TwGeoProperties::stateChanged_move_z,   &TwGeoProperties::stateChanged_rotate_x,
        &TwGeoProperties::stateChanged_rotate_y, &TwGeoProperties::stateChanged_rotate_z,
        &TwGeoProperties::stateChanged_scale_x,  &TwGeoProperties::stateChanged_scale_y,
        &TwGeoProperties::stateChanged_scale_z};
    for (int i = 0; i < 9; ++i) connect(m_boxes[i], &QCheckBox::stateChanged, this, slotsInOrder[i]);
}

TwGeoProperties::~TwGeoProperties() = default;

// A null timeline is allowed: update() then counts no geometry and leaves the panel blank and
// disabled.
void TwGeoProperties::setProject(VmTimeline* tl)
{
    m_timeline = tl;
    update(TwGeoUpdateAll);
}

void TwGeoProperties::update(TwGeoTreeUpdate kind)
{
    XoAccessLocker lock;
    // setCheckState() below emits stateChanged. Without this flag boxChanged() would take the
    // refresh for clicks, turn mixed boxes into checked ones and write to the geometries.
    m_active = 0;
    int count = 0;
    int values[9];
    for (int& v : values) v = -1;
    TwGeo* one = nullptr;
    if (m_timeline)
        for (TwGeo* g = m_timeline->geoFirst; g; g = g->next) {
            // With TwGeoUpdateEdited, selected geometries that have edited set are passed over as
            // well.
            if (!g->selected || (kind == TwGeoUpdateEdited && g->edited)) continue;
            ++count;
            for (int i = 0; i < 9; ++i) {
                // The first geometry counted sets the value, and a later one that differs makes it
                // -1, which then sticks. Bits clear, set, clear give 1, -1, -1: a partially
                // checked box.
                const int inherits = (g->inherit & kBits[i]) ? 0 : 1;
                if (count == 1)
                    values[i] = inherits;
                else if (values[i] != -1 && values[i] != inherits)
                    values[i] = -1;
            }
            // Holds a geometry only while exactly one has been counted; the second resets it to
            // null, which selects the multiselection text.
            one = count == 1 ? g : nullptr;
        }
    const bool enabled = count > 0;
    if (!enabled) {
        m_name->setText(QString());
        for (QCheckBox* b : m_boxes) b->setCheckState(Qt::Unchecked);
    } else {
        for (int i = 0; i < 9; ++i)
            m_boxes[i]->setCheckState(values[i] == -1 ? Qt::PartiallyChecked
                                                      : (values[i] ? Qt::Checked : Qt::Unchecked));
        m_name->setText(one ? one->name : QStringLiteral("<multiselection>"));
    }
    m_caption->setEnabled(enabled);
    m_name->setEnabled(enabled);
    m_group->setEnabled(enabled);
    m_active = 1;
}

// Writes Qt::CheckState numbers: 0 unchecked, 1 mixed, 2 checked. Null pointers are skipped.
void TwGeoProperties::getInheritance(int* mx, int* my, int* mz, int* rx, int* ry, int* rz, int* sx, int* sy, int* sz)
{
    int* out[9] = {mx, my, mz, rx, ry, rz, sx, sy, sz};
    for (int i = 0; i < 9; ++i)
        if (out[i]) *out[i] = int(m_boxes[i]->checkState());
}

// Replaces only the bits in mask and keeps the rest: an inherit word of binary 0110 with mask 0010
// and bits 0 becomes 0100. The lock's scope ends before TwGeoEdited() is called.
// inheritanceChanged() is emitted even if no word changed.
void TwGeoProperties::setGeoFlags(unsigned int bits, unsigned int mask)
{
    int changed = 0;
    if (m_timeline) {
        XoAccessLocker lock;
        for (TwGeo* g = m_timeline->geoFirst; g; g = g->next) {
            if (!g->selected) continue;
            const uint32_t word = (g->inherit & ~mask) | bits;
            if (word != g->inherit) {
                g->inherit = word;
                g->invalidate();
                ++changed;
            }
        }
    }
    // One undo point for the change of all selected geometries; a click that changes nothing
    // records none.
    if (changed) TwGeoEdited(m_timeline, tr("Change geometry inheritance"));
    emit inheritanceChanged();
}

// A click steps a tristate box from unchecked to partial, from partial to checked and from checked
// to unchecked. Partial is only for showing a mixed selection, so it is pushed on to checked at
// once; the nested call has then applied the change, and the outer one must return.
void TwGeoProperties::boxChanged(int index, int state)
{
    if (!m_active) return;
    if (state == Qt::PartiallyChecked) {
        m_boxes[index]->setCheckState(Qt::Checked); // comes back here with the checked state
        return;
    }
    setGeoFlags(state == Qt::Unchecked ? kBits[index] : 0, kBits[index]);
}

// The index is row * 3 + column, the same for m_boxes and kBits: scale x is 2 * 3 + 0 = 6.
void TwGeoProperties::stateChanged_move_x(int s) { boxChanged(0, s); }
void TwGeoProperties::stateChanged_move_y(int s) { boxChanged(1, s); }
void TwGeoProperties::stateChanged_move_z(int s) { boxChanged(2, s); }
void TwGeoProperties::stateChanged_rotate_x(int s) { boxChanged(3, s); }
void TwGeoProperties::stateChanged_rotate_y(int s) { boxChanged(4, s); }
void TwGeoProperties::stateChanged_rotate_z(int s) { boxChanged(5, s); }
void TwGeoProperties::stateChanged_scale_x(int s) { boxChanged(6, s); }
void TwGeoProperties::stateChanged_scale_y(int s) { boxChanged(7, s); }
void TwGeoProperties::stateChanged_scale_z(int s) { boxChanged(8, s); }
