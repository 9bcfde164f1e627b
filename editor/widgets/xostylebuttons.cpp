/*
 * Builds two tool buttons that choose a value from a checkable menu and wear its icon, with the
 * icons painted in code. Each menu action carries an id, and the constructor's mask decides which
 * ids exist. A menu choice goes to the tb_ slot, which calls the setter and then emits the change
 * signal. The setters alone update icon and check marks without emitting, so calling one from
 * outside does not report a change.
 */
#include "xostylebuttons.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace {

constexpr QRgb kNavy = 0xFF000080u, kBlue = 0xFF0099CCu, kYellow = 0xFFFFFF00u, kBlack = 0xFF000000u;

void fill(QImage& img, int x0, int y0, int x1, int y1, QRgb c)
{
    // Both corners are included, so 0 to 2 paints three pixels; setPixel needs coordinates inside
    // the image.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) img.setPixel(x, y, c);
}

// Bold capitals in rows 2-12 with 3-pixel strokes.
void letter(QImage& img, char ch, int x0, int x1)
{
    const int top = 2, bottom = 12, mid = 6;
    switch (ch) {
        case 'F':
            fill(img, x0, top, x1, top + 2, kBlack);
            fill(img, x0, top, x0 + 2, bottom, kBlack);
            fill(img, x0, mid, x1 - 2, mid + 2, kBlack);
            break;
        case 'S':
            fill(img, x0, top, x1, top + 2, kBlack);
            fill(img, x0, top, x0 + 2, mid + 2, kBlack);
            fill(img, x0, mid, x1, mid + 2, kBlack);
            fill(img, x1 - 2, mid, x1, bottom, kBlack);
            fill(img, x0, bottom - 2, x1, bottom, kBlack);
            break;
        case 'T': {
            const int c = (x0 + x1) / 2;
            fill(img, x0, top, x1, top + 2, kBlack);
            fill(img, c - 1, top, c + 1, bottom, kBlack);
            break;
        }
        case 'C':
            fill(img, x0, top, x1, top + 2, kBlack);
            fill(img, x0, top, x0 + 2, bottom, kBlack);
            fill(img, x0, bottom - 2, x1, bottom, kBlack);
            break;
    }
}

// Inside rows 1-14 of a framed field icon: b blue, y yellow, t transparent.
QImage fieldIcon(const char* rows)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int i = 0; i < 16; ++i) {
        img.setPixel(i, 0, kNavy);
        img.setPixel(i, 15, kNavy);
        img.setPixel(0, i, kNavy);
        img.setPixel(15, i, kNavy);
    }
    for (int r = 1; r <= 14; ++r) {
        // Characters 0 to 13 stand for rows 1 to 14, so the string needs at least 14 of them;
        // "bbbbbbbttttttt" paints rows 1 to 7 blue and leaves 8 to 14 transparent.
        const char c = rows[r - 1];
        if (c != 't') fill(img, 1, r, 14, r, c == 'b' ? kBlue : kYellow);
    }
    return img;
}

QIcon iconOf(XoStyleIcon which) { return QIcon(QPixmap::fromImage(XoStyleIconImage(which))); }

} // namespace

QImage XoStyleIconImage(XoStyleIcon which)
{
    switch (which) {
        case XO_ICON_FRAMES:
        case XO_ICON_SECONDS:
        case XO_ICON_TIMECODE: {
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            if (which == XO_ICON_FRAMES)
                letter(img, 'F', 4, 12);
            else if (which == XO_ICON_SECONDS)
                letter(img, 'S', 4, 12);
            else {
                letter(img, 'T', 1, 7);
                letter(img, 'C', 9, 15);
            }
            return img;
        }
        case XO_ICON_FIELDS0:
            return fieldIcon("bbbbbbbbbbbbbb");
        case XO_ICON_FIELDS1:
            return fieldIcon("bbbbbbbttttttt");
        case XO_ICON_FIELDS2:
            return fieldIcon("tttttttbbbbbbb");
        case XO_ICON_DEINT0:
            return fieldIcon("bbyybbbttttttt");
        case XO_ICON_DEINT1:
            return fieldIcon("tttttttbbbyybb");
        case XO_ICON_DEINT2:
            return fieldIcon("bbyybbyybbyybb");
    }
    // Reached for a value outside the enum; the caller gets a null image.
    return {};
}

namespace {

QAction* findItem(QMenu* m, int id)
{
    // The search goes by stored id, since an item's position shifts when the mask leaves others
    // out.
    for (QAction* a : m->actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

void check(QMenu* m, int id, bool on)
{
    // An id the mask left out is passed over. setChecked raises toggled, not triggered, so this
    // does not run the menu's slot again.
    if (QAction* a = findItem(m, id)) a->setChecked(on);
}

void addItem(QMenu* menu, int id, const QString& text, XoStyleIcon icon)
{
    QAction* a = menu->addAction(iconOf(icon), text);
    a->setData(id);
    a->setCheckable(true);
}

} // namespace

// ---- time style ----

XoTimeStyleButton::XoTimeStyleButton(QWidget* parent, int mask) : TwToolButton(parent, "XoTimestyleButton")
{
    m_popup = new QMenu(this);
    // Bit n admits id n: mask 5 offers Frames and Timecode without Seconds.
    if (mask & 0x01) addItem(m_popup, 0, tr("Frames"), XO_ICON_FRAMES);
    if (mask & 0x02) addItem(m_popup, 1, tr("Seconds"), XO_ICON_SECONDS);
    if (mask & 0x04) addItem(m_popup, 2, tr("Timecode"), XO_ICON_TIMECODE);
    connect(m_popup, &QMenu::triggered, this, [this](QAction* a) { tb_timestyle(a->data().toInt()); });
    setMenu(m_popup);
    setPopupMode(QToolButton::MenuButtonPopup);
    // Sets frames as the starting style, even when the mask left that item out; the signal goes
    // out before anyone outside can have connected.
    tb_timestyle(0);
    setToolTip(tr("Set view time style: Frames, Seconds or SMPTE timecode"));
    // In this pop-up mode only the arrow part opens the menu by itself, so a click on the main
    // part is wired to open it too.
    connect(this, &QToolButton::clicked, this, &XoTimeStyleButton::myOpenPopup);
}

QAction* XoTimeStyleButton::item(int id) const { return findItem(m_popup, id); }

void XoTimeStyleButton::tb_timestyle(int id)
{
    const XoTimeStyle ts = id == 0 ? XO_TIME_FRAMES : id == 1 ? XO_TIME_SECONDS : XO_TIME_SMPTE;
    SetTimestyle(ts);
    emit timestyleChanged(ts);
}

void XoTimeStyleButton::myOpenPopup() { showMenu(); }

void XoTimeStyleButton::SetTimestyle(XoTimeStyle ts)
{
    // The actions are in no exclusive group, so the marks are cleared here before one is set. This
    // also restores the mark when the user picks the item already checked, which toggles it off.
    for (int id = 0; id < 3; ++id) check(m_popup, id, false);
    const int id = ts == XO_TIME_FRAMES ? 0 : ts == XO_TIME_SECONDS ? 1 : 2;
    setIcon(iconOf(XoStyleIcon(XO_ICON_FRAMES + id)));
    check(m_popup, id, true);
}

// ---- field mode ----

XoFieldStyleButton::XoFieldStyleButton(QWidget* parent, int mask) : TwToolButton(parent, "XoFieldstyleButton")
{
    m_popup = new QMenu(this);
    // Bit 3 does double duty: it offers id 3 and also shortens the texts of ids 1 and 2.
    const bool deint = mask & 0x08;
    const QString texts[6] = {
        tr("No Fields (progressive frame)"),
        deint ? tr("Upper field") : tr("Upper field first"),
        deint ? tr("Lower field") : tr("Lower field first"),
        tr("Deinterlace (use upper field, discard lower one)"),
        tr("Deinterlace (use lower field, discard upper one)"),
        tr("Deinterlace (use both fields)"),
    };
    for (int id = 0; id < 6; ++id)
        if (mask & (1 << id)) addItem(m_popup, id, texts[id], XoStyleIcon(XO_ICON_FIELDS0 + id));
    connect(m_popup, &QMenu::triggered, this, [this](QAction* a) { tb_fieldstyle(a->data().toInt()); });
    setMenu(m_popup);
    setPopupMode(QToolButton::MenuButtonPopup);
    m_fieldstyle = XO_FIELD_NONE;
    tb_fieldstyle(0);
    setToolTip(tr("Set Fields mode: No Fields, Upper first, Lower first or Deinterlace"));
    connect(this, &QToolButton::clicked, this, &XoFieldStyleButton::myOpenPopup);
}

QAction* XoFieldStyleButton::item(int id) const { return findItem(m_popup, id); }

void XoFieldStyleButton::tb_fieldstyle(int id)
{
    const XoFieldStyle fs = id >= 1 && id <= 5 ? XoFieldStyle(id) : XO_FIELD_NONE;
    m_fieldstyle = fs;
    // The value is stored before the signal, so a slot reading fieldstyle() gets the new one.
    SetFieldstyle(fs);
    emit fieldstyleChanged(fs);
}

void XoFieldStyleButton::myOpenPopup() { showMenu(); }

void XoFieldStyleButton::SetFieldstyle(XoFieldStyle fs)
{
    for (int id = 0; id < 6; ++id) check(m_popup, id, false);
    // A value outside 0 to 4 shows the icon and mark of id 5, while m_fieldstyle keeps the value
    // as given.
    const int id = fs >= 0 && fs <= 4 ? int(fs) : 5;
    setIcon(iconOf(XoStyleIcon(XO_ICON_FIELDS0 + id)));
    check(m_popup, id, true);
    m_fieldstyle = fs;
}
