// The window layout registry: one record per registered tool window with its geometry in each of
// up to eight named layouts, as fractions of screen 0. Layouts are read from the configuration
// when the main window is first shown and stored by the exit sequence; the Windows menu switches,
// saves and deletes them (the main window's slots call the operations here).
//
// Registering a window is one call, made by the main window for the windows it creates and for
// the windows of tool plug-ins:
//
//   TwWingeo::registerWidget(QStringLiteral("Timeline"), "storySize", TwStoryDlg::one(), true);
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "xoarrangegeom.h"

class TwWingeo {
public:
    static constexpr int kLayouts = 8;
    static constexpr int kNameSize = 128;
    // Menu ids: Qt 3 key codes, F2 upwards for listed windows, Ctrl+F1 upwards for layouts.
    static constexpr int kListedId = 4145;
    static constexpr int kUnlistedId = 90000;
    static constexpr int kLastKeyId = 0x103b; // F12
    static constexpr int kLayoutId = 0x401030;

    // Registers a window, or gives a registered name its new widget. A null key stores the window
    // under its name. The record, which the registry owns.
    static TwWingeo* registerWidget(const QString& name, const char* key, QWidget* widget, bool listed);
    // Unlinks and frees the record of w; false when w has none.
    static bool removeWidget(QWidget* w);
    static TwWingeo* find(const QWidget* w);
    static TwWingeo* findName(const QString& name);
    // Frees every record and forgets the layouts (the registry of a new main window).
    static void clear();

    void storeSize(int layout);
    void applySize(int layout);

    // Every record into the current layout, then layout n applied.
    static void changeLayout(int n);
    // The layouts of cfg, the current one applied; only while none are known.
    static void readLayouts();
    // A new layout of the present arrangement named name (8-bit stored form); its index.
    static int addLayout(const QByteArray& name);
    // Deletes the current layout; the one now at its index becomes current, else the last.
    static void deleteLayout();
    // The exit's store: a "Default" layout when none is current, then all layouts into cfg.
    static void storeLayouts();
    // A layout name's stored form: the local 8-bit text cut at a character boundary to fit the
    // 128-byte name with its terminator.
    static QByteArray storedName(const QString& name);
    // The stored block of a geometry: five little-endian doubles.
    static QByteArray encodeSlot(const XoArrange::LayoutSlot& s);
    // A block that is not 40 bytes, holds a value that is not finite or a size over four screens
    // is refused (false).
    static bool decodeSlot(const QByteArray& block, XoArrange::LayoutSlot* s);
    // The Qt key of a Qt 3 menu id (F2 .. F12, Ctrl+F1 .. Ctrl+F8), 0 for none.
    static int keyOfId(int id);

    TwWingeo* next = nullptr;
    TwWingeo* previous = nullptr;
    QString name;
    char key[kNameSize] = {};
    QPointer<QWidget> widget;
    int menuId = 0;
    bool listed = false;
    XoArrange::LayoutSlot geometries[kLayouts];

    static TwWingeo* list;
    static int totallays;
    static int curlay;
    static char layoutnames[kLayouts][kNameSize];
    static void* cfg;

private:
    TwWingeo() = default;
    // The frame holding the window inside the workspace (any parent of the window but the
    // workspace itself), else the window.
    QWidget* measured() const;
};
