/*
 * Holds controls that contain other controls. The two groups create no members: their make looks
 * up controls already in the parent's list and moves them in, so it must run after those exist.
 * The data set instead creates one control per item of its field and can rebuild them. Column
 * groups and data sets share the open and close code, which also writes the state into the field's
 * flags in the form, and the size and policy helpers, which read the member list.
 */
#include "twparamgroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dform.h"
#include "twparamfactory.h"

namespace {

// The 2-pixel label that starts a member container.
QLabel* topSpacer(QWidget* parent, const QColor& c)
{
    auto* l = new QLabel(parent);
    l->setFixedHeight(2);
    TwSetEraseColor(l, c);
    return l;
}

// Members that are not explicitly hidden.
template <typename F>
void eachShown(const TwParamCtrl* c, F f)
{
    // isHidden is true for a member hidden in its own right, not for one that is merely invisible
    // because its container is closed, so closing a column does not empty this list.
    for (TwParamCtrl* m = c->firstChild; m; m = m->nextSibling)
        if (!m->isHidden()) f(m);
}

// With no members the answer is true. Explicitly hidden members are asked too, unlike in the size
// and policy helpers.
bool allFixed(const TwParamCtrl* c, bool height)
{
    for (TwParamCtrl* m = c->firstChild; m; m = m->nextSibling)
        if (!(height ? m->heightIsFixed() : m->widthIsFixed())) return false;
    return true;
}

// One shown member that wants to expand vertically makes the whole column expand; otherwise its
// height is fixed. A closed or empty column never expands, so it takes no spare height from its
// neighbours.
QSizePolicy columnPolicy(const TwParamCtrl* c)
{
    bool any = false, expanding = false;
    eachShown(c, [&](TwParamCtrl* m) {
        any = true;
        if (m->sizePolicy().verticalPolicy() == QSizePolicy::MinimumExpanding) expanding = true;
    });
    if (c->isClosed() || !any) return {QSizePolicy::MinimumExpanding, QSizePolicy::Fixed};
    return {QSizePolicy::MinimumExpanding, expanding ? QSizePolicy::MinimumExpanding : QSizePolicy::Fixed};
}

// A column's size: its shown members' heights (or minimum heights) under the title line and gap;
// a closed or empty column is the title line alone.
QSize columnSize(const TwParamCtrl* c, int width, bool minimum, int gap)
{
    // With a line height of 20, a gap of 14 and shown members 22 and 30 high, the column is 20 +
    // 14 + 52 = 86 high; closed, it is 24.
    int sum = 0;
    bool any = false;
    eachShown(c, [&](TwParamCtrl* m) {
        any = true;
        sum += (minimum ? m->minimumSizeHint() : m->sizeHint()).height();
    });
    if (c->isClosed() || !any) return {width, c->lineHeight + 4};
    return {width, c->lineHeight + gap + sum};
}

// The first control of the parent's list, other than skip, bound to field n.
TwParamCtrl* takeMember(TwParamCtrl* parent, const TwParamCtrl* skip, int n)
{
    // Searches direct children only. A control that a group has already taken has left this list,
    // so a field named twice goes to the first group that asks and the second lookup gives null.
    for (TwParamCtrl* c = parent->firstChild; c; c = c->nextSibling)
        if (c != skip && c->field == n) return c;
    return nullptr;
}

void moveInto(TwParamCtrl* group, TwParamCtrl* member, QWidget* container)
{
    // The sibling links live in the controls themselves, so a member can be in one list at a time:
    // it leaves the parent's list before it is appended to the group's.
    group->parentCtrl->unlinkChild(member);
    group->appendChild(member);
    member->parentCtrl = group;
    // Read before setParent, which makes a widget invisible. Without this, shown members would
    // vanish, or members hidden on purpose would come back.
    const bool hidden = member->isHidden();
    member->setParent(container);
    member->move(0, 0);
    if (!hidden) member->setVisible(true);
}

void storeFlags(TwParamCtrl* c)
{
    // A control without a form or with a negative field has nowhere to store its flags. The write
    // object lives to the end of the function and so spans the flag change.
    if (!c->df || c->field < 0) return;
    TwParamWrite lock;
    c->df->paramSetFlags(c->field, c->fieldFlags);
}

} // namespace

// Called from setOpen after baseSetOpen, so the open state is already up to date when applyPolicy
// runs at the end. The hide-content bit changes together with the widgets, and the constructors
// read that bit back to choose the initial state.
void TwParamColumnOpen(TwParamCtrl* c, QWidget* container, QLabel* indent, int open)
{
    if (open) {
        c->grid->setContentsMargins(4, 4, 4, 4);
        container->show();
        indent->show();
        c->fieldFlags &= ~XodfHideContent;
        c->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    } else {
        container->hide();
        indent->hide();
        c->grid->setContentsMargins(1, 1, 1, 1);
        c->fieldFlags |= XodfHideContent;
        c->setFrameStyle(QFrame::Panel | QFrame::Raised);
    }
    storeFlags(c);
    c->applyPolicy();
}

// ------------------------------------------------------------------ column group

TwParamCtrl_VGroup::TwParamCtrl_VGroup(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    grid->setContentsMargins(4, 4, 4, 4);
    TwSetEraseColor(this, groupColor);
    TwSetEraseColor(nameLabel, groupColor);
    nameLabel->setAutoFillBackground(false);
    dropValueField();
    dropArea();
    indent = new QLabel(QStringLiteral(" "), this);
    TwSetEraseColor(indent, groupColor);
    members = new QWidget(this);
    auto* h = new QHBoxLayout;
    h->addWidget(indent, 0);
    h->addWidget(members, 1000);
    grid->addLayout(h, 1, 0, 1, 3);
    membersLayout = new QVBoxLayout(members);
    membersLayout->setContentsMargins(0, 0, 0, 0);
    membersLayout->setSpacing(0);
    membersLayout->addWidget(topSpacer(members, groupColor));
    // This call must come before openable is cleared, because setOpen does nothing on a control
    // that is not openable. A flattened group therefore keeps the state its flags gave it here.
    setOpen((fieldFlags & XodfHideContent) ? 0 : 1);
    if (fieldFlags & XodfFlatten) openable = 0;
    applyPolicy();
}

void TwParamCtrl_VGroup::make()
{
    if (!parentCtrl || !df) return;
    int widest = 0;
    const int count = df->selectorItems(field);
    for (int k = 0; k < count; ++k) {
        // The value of each selector item is the field number of a member, so the form's item
        // order becomes the order in the column.
        unsigned value = 0;
        if (!df->selectorItemGet(field, k, nullptr, &value, nullptr, nullptr)) continue;
        TwParamCtrl* m = takeMember(parentCtrl, nullptr, int(value));
        // A listed field with no control in the parent's list is skipped, and so is the group's
        // own field, since a group must not be moved into itself.
        if (!m || m == this) continue;
        moveInto(this, m, members);
        membersLayout->addWidget(m, 0);
        if (m->nameLabel) widest = std::max(widest, m->nameLabel->sizeHint().width());
    }
    for (TwParamCtrl* m = firstChild; m; m = m->nextSibling)
        if (m->nameLabel) m->nameLabel->setFixedWidth(widest);
    applyPolicy();
}

void TwParamCtrl_VGroup::setOpen(int open)
{
    if (!openable) return;
    baseSetOpen(open);
    TwParamColumnOpen(this, members, indent, open);
}

void TwParamCtrl_VGroup::setEnabled(bool on)
{
    // Disabling closes the group first, which also stores the hide-content flag. Enabling it again
    // does not reopen it.
    if (!on) setOpen(0);
    TwParamCtrl::setEnabled(on);
}

int TwParamCtrl_VGroup::heightIsFixed() const { return allFixed(this, true); }

int TwParamCtrl_VGroup::widthIsFixed() const { return allFixed(this, false); }

QSizePolicy TwParamCtrl_VGroup::policyHint() const { return columnPolicy(this); }

QSize TwParamCtrl_VGroup::sizeHint() const { return columnSize(this, 256, false, 14); }

QSize TwParamCtrl_VGroup::minimumSizeHint() const { return columnSize(this, 4 * charWidth, true, 14); }

// ------------------------------------------------------------------ row group

TwParamCtrl_HGroup::TwParamCtrl_HGroup(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropValueField();
    dropArea();
    grid->setContentsMargins(2, 2, 2, 2);
    row = new QHBoxLayout;
    grid->addLayout(row, 0, 1, 1, 2);
    grid->setColumnStretch(1, 1000);
    applyPolicy();
}

// Works like the column group's make, but the members become direct children of the group widget
// and there is no open state. The group passes itself as the control to skip in the lookup.
void TwParamCtrl_HGroup::make()
{
    if (!parentCtrl || !df) return;
    const int count = df->selectorItems(field);
    for (int k = 0; k < count; ++k) {
        unsigned value = 0;
        if (!df->selectorItemGet(field, k, nullptr, &value, nullptr, nullptr)) continue;
        TwParamCtrl* m = takeMember(parentCtrl, this, int(value));
        if (!m) continue;
        moveInto(this, m, this);
        row->addWidget(m, 0);
        m->hGroup();
    }
    // When no member can grow, the stretch takes the spare width and the members stay together at
    // the start of the row. It has to be added after the last member.
    if (widthIsFixed()) row->addStretch(0);
    if (fieldFlags & XodfHideName) nameLabel->hide();
    updateGeometry();
}

int TwParamCtrl_HGroup::heightIsFixed() const { return allFixed(this, true); }

int TwParamCtrl_HGroup::widthIsFixed() const { return allFixed(this, false); }

QSize TwParamCtrl_HGroup::minimumSizeHint() const { return {4 * charWidth, lineHeight + 4}; }

QSize TwParamCtrl_HGroup::sizeHint() const
{
    // Widths add up and the tallest member sets the height: a name 50 wide with members of 80 x 20
    // and 60 x 24 gives 198 x 28. A hidden name counts as 0.
    if (!firstChild) return minimumSizeHint();
    int w = nameLabel && !nameLabel->isHidden() ? nameLabel->width() : 0;
    int h = 0;
    for (TwParamCtrl* m = firstChild; m; m = m->nextSibling) {
        const QSize s = m->sizeHint();
        w += s.width();
        h = std::max(h, s.height());
    }
    return {w + 8, h + 4};
}

// ------------------------------------------------------------------ data set

TwParamCtrl_DataSet::TwParamCtrl_DataSet(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    grid->setContentsMargins(4, 4, 4, 4);
    TwSetEraseColor(this, setColor);
    TwSetEraseColor(nameLabel, setColor);
    nameLabel->setAutoFillBackground(false);
    if (fieldFlags & XodfHideName) nameLabel->hide();
    dropValueField();
    dropArea();
    indent = new QLabel(QStringLiteral(" "), this);
    TwSetEraseColor(indent, setColor);
    items = new QWidget(this);
    auto* h = new QHBoxLayout;
    h->addWidget(indent, 0);
    h->addWidget(items, 0);
    grid->addLayout(h, 1, 0, 1, 3);
    itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->setSpacing(0);
    itemsLayout->addWidget(topSpacer(items, setColor));
    setOpen((fieldFlags & XodfHideContent) ? 0 : 1);
    applyPolicy();
}

TwParamCtrl_DataSet::~TwParamCtrl_DataSet() = default;

void TwParamCtrl_DataSet::clearItems()
{
    // Each control is unlinked before it is deleted, so the list never holds a dead pointer and
    // the loop always moves on to a new first child.
    while (TwParamCtrl* c = firstChild) {
        unlinkChild(c);
        delete c;
    }
}

// Can be called again when the set's items change: it drops the old controls and builds new ones
// from the form. Pointers to earlier item controls are invalid afterwards.
void TwParamCtrl_DataSet::make()
{
    clearItems();
    const int n = df ? df->DataSetItemsNumber(data, field) : 0;
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        TwParamCtrlMaker maker = TwParamCtrlFactory::dataSetMaker(df->DataSetItemType(data, field, i));
        // Items without a maker get no control, but i still counts them. For the types float,
        // string, float, the two controls carry the item indexes 0 and 2, which match the form.
        if (!maker) continue;
        TwParamCtrl* c = maker(items, df, data, field, i);
        if (!c) continue;
        c->parentCtrl = this;
        // Edits, opening and track requests of an item go to the set's own slots, so whoever made
        // the set need not connect to each item.
        connect(c, &TwParamCtrl::dataChanged, this, &TwParamCtrl::dataWasChanged);
        connect(c, &TwParamCtrl::controlOpen, this, &TwParamCtrl::controlWasOpen);
        connect(c, &TwParamCtrl::requestObjectTrack, this, &TwParamCtrl::objectTrackRequested);
        itemsLayout->addWidget(c, 0);
        appendChild(c);
        if (c->nameLabel) {
            const unsigned short* name = df->DataSetItemName(data, field, i);
            c->nameLabel->setText(name ? QString::fromUtf16(reinterpret_cast<const char16_t*>(name)) : QString());
            widest = std::max(widest, c->nameLabel->sizeHint().width());
        }
    }
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (c->nameLabel) c->nameLabel->setFixedWidth(widest);
    // A set with no controls, or with no form, hides itself; a later make that finds items shows
    // it again.
    setVisible(firstChild != nullptr);
    applyPolicy();
}

// Unlike the column group, this does not check openable, so it takes effect on every call. The
// items are kept while closed and only their container is hidden.
void TwParamCtrl_DataSet::setOpen(int open)
{
    baseSetOpen(open);
    TwParamColumnOpen(this, items, indent, open);
}

int TwParamCtrl_DataSet::heightIsFixed() const { return allFixed(this, true); }

int TwParamCtrl_DataSet::widthIsFixed() const { return allFixed(this, false); }

QSizePolicy TwParamCtrl_DataSet::policyHint() const { return columnPolicy(this); }

QSize TwParamCtrl_DataSet::sizeHint() const { return columnSize(this, 256, false, 12); }

QSize TwParamCtrl_DataSet::minimumSizeHint() const { return columnSize(this, 4 * charWidth, true, 14); }
