#include "twncbtabs.h"

#include <QFile>
#include <QHeaderView>

#include "xobinsafe.h"
#include "xolog.h"
#include "xorecord.h"

namespace {

constexpr int kMaxDepth = 256; // nesting of button records the reader follows

void log1(const char* text)
{
    if (Log) Log->update(1, "%s", text);
}

// Every button in tree order: each before its sub-buttons.
template <typename F>
void eachButton(QTreeWidgetItem* item, F&& f)
{
    for (int i = 0; i < item->childCount(); ++i) {
        f(static_cast<TwNCBTab*>(item->child(i)));
        eachButton(item->child(i), f);
    }
}

} // namespace

TwNCBTab::TwNCBTab(TwNCBTabs* l, const QString& label, const XoString& kw) : QTreeWidgetItem(l)
{
    setText(0, label);
    myinit(l, kw);
}

TwNCBTab::TwNCBTab(TwNCBTab* parent, const QString& label, const XoString& kw) : QTreeWidgetItem(parent)
{
    setText(0, label);
    myinit(parent ? parent->list : nullptr, kw);
}

void TwNCBTab::myinit(TwNCBTabs* l, const XoString& kw)
{
    list = l;
    hover = 0;
    keywords = kw;
    if (list) ++list->updating;
    setFlags((flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsSelectable);
    setCheckState(0, Qt::Unchecked);
    if (list) --list->updating;
}

void TwNCBTab::setOn(bool on) { setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

void TwNCBTab::activate() { setOn(!isOn()); }

TwNCBTabs::TwNCBTabs(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TwNCBTabs"));
    setMouseTracking(true);
    setColumnCount(1);
    setHeaderLabels({tr("Tab")});
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setIndentation(22);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    connect(this, &QTreeWidget::itemChanged, this, &TwNCBTabs::itemStateChanged);
}

void TwNCBTabs::itemStateChanged(QTreeWidgetItem* item, int column)
{
    if (column != 0) return;
    auto* tab = static_cast<TwNCBTab*>(item);
    const bool on = tab->isOn();
    if (on == tab->shownOn_) return;
    tab->shownOn_ = on;
    tab->setExpanded(on);
    stateChanged(tab, on);
}

void TwNCBTabs::stateChanged(TwNCBTab* button, bool on)
{
    if (updating) return;
    if (!on) {
        keywords = XoString();
        eachButton(invisibleRootItem(), [&](TwNCBTab* t) {
            if (t->isOn()) keywords.addKeywords(t->keywords);
        });
        emit keywordsChanged(keywords);
        return;
    }
    if (mouseState & (0x100 | 0x200)) {
        keywords.addKeywords(button->keywords);
        emit keywordsChanged(keywords);
        return;
    }
    QList<TwNCBTab*> others;
    eachButton(invisibleRootItem(), [&](TwNCBTab* t) {
        if (t != button && t->isOn()) others << t;
    });
    ++updating; // the buttons switched off here change nothing of their own
    for (TwNCBTab* t : others) t->setOn(false);
    --updating;
    keywords = XoString();
    keywords.addKeywords(button->keywords);
    emit keywordsChanged(keywords);
}

void TwNCBTabs::setKeywords(XoString kw)
{
    if (static_cast<const QString&>(kw) == static_cast<const QString&>(keywords)) return;
    keywords = kw;
    ++updating;
    eachButton(invisibleRootItem(), [&](TwNCBTab* t) { t->setOn(keywords.hasKeywords(t->keywords) == 1); });
    --updating;
}

// ---------------------------------------------------------------------------------------------
// The keyword-button file

int TwNCBTabs::save(FILE* f, TwNCBTab* button)
{
    if (!button) {
        int n = 0;
        for (int i = 0; i < topLevelItemCount(); ++i) n += save(f, this->button(i));
        return n;
    }
    // The label keeps its 16-bit text.
    const XoString label(button->label());
    if (!f) {
        int size = 6 + label.save(nullptr, XO_REC_STRING16) + button->keywords.save(nullptr, XO_REC_STRING16);
        for (int i = 0; i < button->childCount(); ++i) size += save(nullptr, button->child(i));
        return size;
    }
    if (!XoWriteRecordHeader(f, REC_KW_BUTTON, uint32_t(save(nullptr, button))) || !label.save(f, XO_REC_STRING16) ||
        !button->keywords.save(f, XO_REC_STRING16))
        return 0;
    int n = 1;
    for (int i = 0; i < button->childCount(); ++i) n += save(f, button->child(i));
    return n;
}

TwNCBTab* TwNCBTabs::load(FILE* f, TwNCBTab* parent) { return loadButton(f, parent, 0); }

TwNCBTab* TwNCBTabs::loadButton(FILE* f, TwNCBTab* parent, int depth)
{
    if (!f || depth > kMaxDepth) return nullptr;
    XoRecordIn rec(f);
    if (!rec.ok() || rec.type() != REC_KW_BUTTON) return nullptr;
    XoString label, kw;
    if (!label.load(f) || !kw.load(f)) return nullptr;
    TwNCBTab* tab = parent ? new TwNCBTab(parent, label, kw) : new TwNCBTab(this, label, kw);
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        if (h.type == REC_KW_BUTTON && !loadButton(f, tab, depth + 1)) return nullptr;
        if (!rec.skipSub()) return nullptr;
    }
    if (rec.failed()) return nullptr;
    return tab;
}

int TwNCBTabs::loadFrom(const char* path)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (Log) Log->update(1, "%d buttons loaded.", 0);
        return 0;
    }
    log1("Loading keyword buttons...");
    int n = 0;
    while (load(f, nullptr)) ++n;
    std::fclose(f);
    if (Log) Log->update(1, "%d buttons loaded.", n);
    return n;
}

int TwNCBTabs::saveTo(const char* path)
{
    bool opened = false;
    int n = 0;
    const int r = XoBinWriteFile(
        QByteArray(path ? path : ""),
        [&](FILE* f) {
            log1("Saving keyword buttons...");
            n = save(f, nullptr);
            return 1; // an empty list still leaves an empty file
        },
        &opened);
    if (!opened || !r || n == 0) {
        log1("Failed.");
        return 0;
    }
    log1("Done.");
    return n;
}
