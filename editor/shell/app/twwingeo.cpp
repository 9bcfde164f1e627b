#include "twwingeo.h"

#include <QGuiApplication>
#include <QScreen>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "twwinarranger.h"
#include "xoconfig.h"
#include "xowinarrangerchild.h"

TwWingeo* TwWingeo::list = nullptr;
int TwWingeo::totallays = 0;
int TwWingeo::curlay = -1;
char TwWingeo::layoutnames[TwWingeo::kLayouts][TwWingeo::kNameSize] = {};
void* TwWingeo::cfg = nullptr;

namespace {

QSize screen0Size()
{
    const QList<QScreen*> s = QGuiApplication::screens();
    return s.isEmpty() ? QSize(1, 1) : s.first()->geometry().size();
}

QRect screensUnion()
{
    QRect u;
    for (QScreen* s : QGuiApplication::screens()) u = u.united(s->geometry());
    return u;
}

QByteArray layoutSection(int i) { return "WindowLayouts/Layout" + QByteArray::number(i); }

template <typename F> void forEach(F f)
{
    for (TwWingeo* r = TwWingeo::list; r; r = r->next) f(r);
}

} // namespace

TwWingeo* TwWingeo::registerWidget(const QString& name, const char* key, QWidget* widget, bool listed)
{
    if (TwWingeo* r = findName(name)) {
        r->widget = widget;
        return r;
    }
    auto* r = new TwWingeo;
    r->name = name;
    const QByteArray k = key ? QByteArray(key) : name.toLocal8Bit();
    std::snprintf(r->key, sizeof r->key, "%s", k.constData());
    r->widget = widget;
    r->listed = listed;
    if (curlay >= 0) r->storeSize(curlay);
    int n = 0;
    TwWingeo* last = nullptr;
    for (TwWingeo* p = list; p; p = p->next) {
        ++n;
        last = p;
    }
    r->menuId = (listed ? kListedId : kUnlistedId) + n;
    r->previous = last;
    if (last)
        last->next = r;
    else
        list = r;
    return r;
}

bool TwWingeo::removeWidget(QWidget* w)
{
    TwWingeo* r = find(w);
    if (!r || !w) return false;
    if (r->previous)
        r->previous->next = r->next;
    else
        list = r->next;
    if (r->next) r->next->previous = r->previous;
    delete r;
    return true;
}

TwWingeo* TwWingeo::find(const QWidget* w)
{
    for (TwWingeo* r = list; r; r = r->next)
        if (r->widget == w) return r;
    return nullptr;
}

TwWingeo* TwWingeo::findName(const QString& name)
{
    for (TwWingeo* r = list; r; r = r->next)
        if (r->name == name) return r;
    return nullptr;
}

void TwWingeo::clear()
{
    while (list) {
        TwWingeo* r = list;
        list = r->next;
        delete r;
    }
    totallays = 0;
    curlay = -1;
    std::memset(layoutnames, 0, sizeof layoutnames);
}

QWidget* TwWingeo::measured() const
{
    if (!widget) return nullptr;
    // A window the workspace has not framed yet is measured itself, not the workspace.
    QWidget* p = widget->parentWidget();
    return p && !qobject_cast<TwWinArranger*>(p) ? p : widget.data();
}

void TwWingeo::storeSize(int layout)
{
    if (layout < 0 || layout >= kLayouts) return;
    QWidget* m = measured();
    if (!m) return;
    geometries[layout] = XoArrange::storeSlot(m->pos(), m->size(), screen0Size(), widget->isHidden());
}

void TwWingeo::applySize(int layout)
{
    if (layout < 0 || layout >= kLayouts) return;
    QWidget* m = measured();
    if (!m) return;
    const XoArrange::AppliedSlot a = XoArrange::applySlot(geometries[layout], screensUnion(), screen0Size());
    if (!a.show) widget->hide();
    if (auto* frame = qobject_cast<XoWinArrangerChild*>(m))
        frame->move(a.rect.topLeft());
    else
        m->move(a.rect.topLeft());
    m->resize(a.rect.size());
    if (a.show) TwWinArranger::showArranged(widget);
}

void TwWingeo::changeLayout(int n)
{
    forEach([](TwWingeo* r) { r->storeSize(curlay); });
    if (n < 0 || n >= totallays) return;
    curlay = n;
    forEach([n](TwWingeo* r) { r->applySize(n); });
}

QByteArray TwWingeo::encodeSlot(const XoArrange::LayoutSlot& s)
{
    QByteArray out;
    for (double v : {s.x, s.y, s.width, s.height, s.shown}) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int b = 0; b < 8; ++b) out.append(char((bits >> (8 * b)) & 0xff));
    }
    return out;
}

bool TwWingeo::decodeSlot(const QByteArray& block, XoArrange::LayoutSlot* s)
{
    if (block.size() != 40) return false;
    double v[5];
    for (int i = 0; i < 5; ++i) {
        uint64_t bits = 0;
        for (int b = 0; b < 8; ++b) bits |= uint64_t(uint8_t(block[i * 8 + b])) << (8 * b);
        v[i] = std::bit_cast<double>(bits);
        if (!std::isfinite(v[i])) return false;
    }
    if (v[2] > 4.0 || v[3] > 4.0) return false;
    *s = {v[0], v[1], v[2], v[3], v[4]};
    return true;
}

void TwWingeo::readLayouts()
{
    if (totallays != 0 || !cfg) return;
    for (int i = 0; i < kLayouts; ++i) {
        const QByteArray section = layoutSection(i);
        char name[kNameSize] = {};
        if (InifGet(cfg, section.constData(), "Name", INIF_TEXT, name, kNameSize) <= 0) break;
        std::memcpy(layoutnames[i], name, kNameSize);
        forEach([&](TwWingeo* r) {
            QByteArray block(64, 0);
            const int got = InifGet(cfg, section.constData(), r->key, INIF_BLOCK, block.data(), int(block.size()));
            block.resize(std::max(got, 0));
            if (!decodeSlot(block, &r->geometries[i])) r->geometries[i].shown = -1.0;
        });
        ++totallays;
    }
    int cur = 0;
    if (InifGet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &cur, 4) == 4) curlay = (cur < -1 || cur > 7) ? -1 : cur;
    if (curlay >= 0) forEach([](TwWingeo* r) { r->applySize(curlay); });
}

int TwWingeo::addLayout(const QByteArray& name)
{
    if (totallays >= kLayouts) return -1;
    const int i = totallays++;
    forEach([i](TwWingeo* r) { r->storeSize(i); });
    std::snprintf(layoutnames[i], kNameSize, "%s", name.constData());
    curlay = i;
    forEach([i](TwWingeo* r) { r->applySize(i); });
    return i;
}

void TwWingeo::deleteLayout()
{
    const int c = curlay;
    if (c < 0 || c >= totallays) return;
    for (int i = c + 1; i < totallays; ++i) {
        forEach([i](TwWingeo* r) { r->geometries[i - 1] = r->geometries[i]; });
        std::memcpy(layoutnames[i - 1], layoutnames[i], kNameSize);
    }
    --totallays;
    std::memset(layoutnames[totallays], 0, kNameSize);
    curlay = totallays == 0 ? -1 : std::min(c, totallays - 1);
    if (curlay >= 0) forEach([](TwWingeo* r) { r->applySize(curlay); });
}

void TwWingeo::storeLayouts()
{
    if (!cfg) return;
    if (curlay < 0 && totallays < kLayouts) {
        std::snprintf(layoutnames[totallays], kNameSize, "%s", "Default");
        curlay = totallays++;
    }
    forEach([](TwWingeo* r) { r->storeSize(curlay); });
    for (int i = 0; i < kLayouts; ++i) InifDelete(cfg, layoutSection(i).constData(), nullptr);
    for (int i = 0; i < totallays; ++i) {
        const QByteArray section = layoutSection(i);
        if (!InifSet(cfg, section.constData(), "Name", INIF_TEXT, layoutnames[i], int(std::strlen(layoutnames[i])) + 1))
            break;
        forEach([&](TwWingeo* r) {
            const QByteArray block = encodeSlot(r->geometries[i]);
            InifSet(cfg, section.constData(), r->key, INIF_BLOCK, block.constData(), int(block.size()));
        });
    }
    InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &curlay, 4);
}

QByteArray TwWingeo::storedName(const QString& name)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype n = (name[i].isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const QByteArray c = name.mid(i, n).toLocal8Bit();
        if (out.size() + c.size() > kNameSize - 1) break;
        out += c;
        i += n;
    }
    return out;
}

int TwWingeo::keyOfId(int id)
{
    if (id >= kListedId && id <= kLastKeyId) return int(Qt::Key_F2) + (id - kListedId);
    if (id >= kLayoutId && id < kLayoutId + kLayouts) return int(Qt::CTRL) | (int(Qt::Key_F1) + (id - kLayoutId));
    return 0;
}
