/*
 * Edits one stored integer through a menu or a check box. The selector's constructor fills the
 * menu from the form's items; a press runs it and hands the chosen action's id to pm_activate,
 * which stores the value under a TwParamWrite lock, shows the entry and then reports. For form
 * items the id is the value itself, while entries from itemAdd have ids of their own that the
 * added list maps to values. The check box stores through its stateChanged signal, so refresh has
 * to block that signal.
 */
#include "twparamchoice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMenu>
#include <QSignalBlocker>

#include "dform.h"

namespace {

// The UTF-16 display name wins over the Latin-1 name; with neither, the text is empty.
QString itemText(const char* name, const unsigned short* dname)
{
    if (dname) return QString::fromUtf16(reinterpret_cast<const char16_t*>(dname));
    return QString::fromLatin1(name ? name : "");
}

} // namespace

// ------------------------------------------------------------------ selector

TwParamCtrl_Selector::TwParamCtrl_Selector(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropArea();
    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TwParamCtrl_Selector"));
    TwSetEraseColor(menu, TWPC_PARAMCTRL_VALUEBACK);
    menu->setFont(valueField->font());
    const int stored = df ? df->dataIntGet(data, field, item) : 0;
    const int count = df ? df->selectorItems(field) : 0;
    for (int k = 0; k < count; ++k) {
        char* name = nullptr;
        unsigned value = 0;
        unsigned short* dname = nullptr;
        if (!df->selectorItemGet(field, k, &name, &value, nullptr, &dname)) continue;
        QAction* a = menu->addAction(itemText(name, dname));
        a->setCheckable(true);
        // With item values 10, 20 and 30, a click on the second entry hands 20 to pm_activate, not
        // 1.
        a->setData(int(value));
        if (int(value) == stored) showEntry(a);
    }
    applyPolicy();
}

void TwParamCtrl_Selector::showEntry(QAction* entry)
{
    entry->setChecked(true);
    valueField->setText(entry->text());
    valueField->repaint();
    grid->activate();
}

QAction* TwParamCtrl_Selector::entryById(int id) const
{
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

void TwParamCtrl_Selector::valueMousePressed(QMouseEvent*)
{
    const QPoint at = valueField->mapToGlobal(QPoint(0, valueField->height()));
    QAction* chosen = TwRunParamMenu(menu, at);
    // A dismissed menu gives null. The membership test compares pointers only, so an action that
    // the menu does not hold is dropped before its data is read.
    if (chosen && menu->actions().contains(chosen)) pm_activate(chosen->data().toInt());
}

void TwParamCtrl_Selector::pm_activate(int id)
{
    const QList<QAction*> entries = menu->actions();
    // Qt has already toggled the clicked checkable action, so choosing the current entry again
    // would leave it unmarked. All marks are cleared and the right one is set anew.
    for (QAction* a : entries) a->setChecked(false);
    const int stored = df->dataIntGet(data, field, item);
    const int formCount = df->selectorItems(field);
    for (int k = 0; k < formCount && k < entries.size(); ++k) {
        unsigned value = 0;
        if (!df->selectorItemGet(field, k, nullptr, &value, nullptr, nullptr) || int(value) != id) continue;
        entries[k]->setChecked(true);
        // Choosing the value already stored brings its mark back but writes and reports nothing.
        if (int(value) == stored) return;
        {
            // The lock ends with this block, so the slots of dataChanged run outside it.
            TwParamWrite lock;
            df->dataIntSet(data, field, item, int(value));
        }
        showEntry(entries[k]);
        emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
        return;
    }
    // Here the id is only a key: an entry added with value 7 may have id -2, and choosing it
    // stores 7.
    for (const Added& ad : added) {
        if (ad.id != id) continue;
        QAction* a = entryById(ad.id);
        if (a) a->setChecked(true);
        if (int(ad.value) == stored) return;
        {
            TwParamWrite lock;
            df->dataIntSet(data, field, item, int(ad.value));
        }
        if (a) showEntry(a);
        emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
        return;
    }
}

void TwParamCtrl_Selector::refresh()
{
    const QList<QAction*> entries = menu->actions();
    for (QAction* a : entries) a->setChecked(false);
    const int stored = df->dataIntGet(data, field, item);
    const int formCount = df->selectorItems(field);
    for (int k = 0; k < formCount && k < entries.size(); ++k) {
        unsigned value = 0;
        if (df->selectorItemGet(field, k, nullptr, &value, nullptr, nullptr) && int(value) == stored) {
            showEntry(entries[k]);
            return;
        }
    }
    for (const Added& ad : added)
        if (int(ad.value) == stored) {
            if (QAction* a = entryById(ad.id)) showEntry(a);
            return;
        }
}

int TwParamCtrl_Selector::itemAdd(const char* text, unsigned value)
{
    // Menu ids of added entries count down from -2, past any value a form item holds.
    while (entryById(nextId_)) --nextId_;
    // If a form item holds -2, the search above moves on to -3; the new entry gets -3 and the next
    // search starts at -4.
    const int id = nextId_--;
    QAction* a = menu->addAction(QString::fromLatin1(text ? text : ""));
    a->setCheckable(true);
    a->setData(id);
    added.append({a->text(), id, value});
    if (df && int(value) == df->dataIntGet(data, field, item)) {
        for (QAction* e : menu->actions()) e->setChecked(false);
        showEntry(a);
    }
    return id;
}

void TwParamCtrl_Selector::reset()
{
    for (const Added& ad : added)
        if (QAction* a = entryById(ad.id)) {
            menu->removeAction(a);
            delete a;
        }
    // nextId_ is not wound back, so ids handed out before a reset are not given again.
    added.clear();
}

void TwParamCtrl_Selector::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

void TwParamCtrl_Selector::hGroup()
{
    TwParamCtrl::hGroup();
    valueField->setPolicy({QSizePolicy::Ignored, QSizePolicy::Fixed});
}

QSize TwParamCtrl_Selector::minimumSizeHint() const
{
    if (inHGroup) return valueField->minimumSizeHint();
    return {3 * charWidth, lineHeight + 4};
}

// ------------------------------------------------------------------ check box

TwParamCtrl_Checkbox::TwParamCtrl_Checkbox(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropValueField();
    dropArea();
    box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("Checkbox"));
    // Connected before the first setChecked, so a nonzero stored value passes through toggle at
    // once. A stored 0 leaves the new box unchecked and fires nothing.
    connect(box, &QCheckBox::stateChanged, this, &TwParamCtrl_Checkbox::toggle);
    TwSetEraseColor(box, TWPC_PARAMCTRL_BACK);
    box->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(box, 0, 1, 1, 2, Qt::AlignLeft);
    box->setFixedHeight(lineHeight);
    box->setText(nameLabel->text());
    nameLabel->setText(QString());
    // Nothing is connected to the control yet, so the rewrite of a stored 5 as 1 is not reported.
    box->setChecked(df && df->dataIntGet(data, field, item) != 0);
    applyPolicy();
}

void TwParamCtrl_Checkbox::toggle(int state)
{
    {
        TwParamWrite lock;
        df->dataIntSet(data, field, item, state ? 1 : 0);
    }
    emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
}

void TwParamCtrl_Checkbox::refresh()
{
    // Showing the stored state stores and reports nothing.
    const QSignalBlocker quiet(box);
    box->setChecked(df->dataIntGet(data, field, item) != 0);
}

void TwParamCtrl_Checkbox::replaceData(void* block)
{
    TwParamCtrl::replaceData(block);
    refresh();
}

void TwParamCtrl_Checkbox::hGroup()
{
    TwParamCtrl::hGroup();
    // policyHint depends on inHGroup, which the base call has just set, so the policy is applied
    // again.
    applyPolicy();
}

QSizePolicy TwParamCtrl_Checkbox::policyHint() const
{
    return {inHGroup ? QSizePolicy::Maximum : QSizePolicy::Minimum, QSizePolicy::Fixed};
}

QSize TwParamCtrl_Checkbox::minimumSizeHint() const
{
    // The name label was emptied in the constructor, so it adds just its 32 pixels of padding; the
    // caption's width comes from the box.
    return {nameLabel->minimumSizeHint().width() + box->sizeHint().width() + 16, lineHeight + 4};
}
