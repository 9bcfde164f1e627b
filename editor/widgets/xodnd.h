// The drag and copy payload: a record naming the dragged object, carried by a drag object that
// offers it under "velmira/dndobject" as a token valid while the object lives (never an address).
#pragma once

#include <QMimeData>
#include <QString>
#include <functional>

class QDropEvent;
class TwEffect;
class TwClip;
class VmTimeline;
struct t_TwMedia;

enum : int {
    XO_DND_NONE = -1,
    XO_DND_MEDIA = 0,
    XO_DND_EFFECT = 1,
    XO_DND_CLIP = 2,
    XO_DND_TIMELINE = 3,
    XO_DND_URL = 4,
};

// The record never owns what its pointers name.
class XoDNDData {
public:
    XoDNDData() { init(); }
    XoDNDData(t_TwMedia* m, QString* name) { init(m, name); }
    XoDNDData(TwEffect* e, QString* name) { init(e, name); }
    XoDNDData(TwClip* c, QString* name) { init(c, name); }
    XoDNDData(VmTimeline* t, QString* name) { init(t, name); }
    XoDNDData(void* o, int kind, QString* name) { init(o, kind, name); }

    // Kind and pointers cleared; the texts stay.
    void init();
    // A null name pointer gives the kind's default name.
    void init(t_TwMedia* m, QString* name);
    void init(TwEffect* e, QString* name);
    void init(TwClip* c, QString* name);
    void init(VmTimeline* t, QString* name);
    void init(void* o, int kind, QString* name);

    // Seconds the dragged object lasts; the still length (else 1) when it has none.
    double length() const;

    int kind = XO_DND_NONE;
    TwEffect* effect = nullptr;
    t_TwMedia* media = nullptr;
    TwClip* clip = nullptr;
    VmTimeline* timeline = nullptr;
    void* object = nullptr;
    QString text;
    int objectKind = -1;
    QString name;
};

class XoDNDObject : public QMimeData {
public:
    static constexpr const char* kMime = "velmira/dndobject";

    XoDNDObject(QObject* dragSource, t_TwMedia* m, QString* name);
    XoDNDObject(QObject* dragSource, TwEffect* e, QString* name);
    XoDNDObject(QObject* dragSource, TwClip* c, QString* name);
    XoDNDObject(QObject* dragSource, VmTimeline* t, QString* name);
    XoDNDObject(QObject* dragSource, void* o, int kind, QString* name);
    ~XoDNDObject() override;

    // Called with the record when the object goes: a copier hands over copies it made.
    void setDeleter(std::function<void(XoDNDData&)> deleter) { m_deleter = std::move(deleter); }

    bool provides(const char* format) const;
    bool hasFormat(const QString& format) const override;
    QStringList formats() const override;

    XoDNDData& payload() { return m_data; }
    QObject* dragSource() const { return m_source; }

    // The live record behind a payload's token; null for a foreign, stale or malformed one.
    static XoDNDData* record(const QMimeData* mime);
    // Fills *out from a drop, drag-enter or drag-move event and accepts it; false leaves both
    // untouched. The payload token is taken only from a drag of this process.
    static bool decode(QDropEvent* e, XoDNDData* out);
    static bool decode(const QMimeData* mime, const QObject* source, XoDNDData* out);

private:
    void publish();

    XoDNDData m_data;
    QObject* m_source;
    quint64 m_token = 0;
    std::function<void(XoDNDData&)> m_deleter;
};

// The copy buffer: one drag object, replaced by each copy.
extern XoDNDObject* XBUF;
// Deletes the held object (its deleter frees what it owns) and keeps obj.
void XoCopyBufferSet(XoDNDObject* obj);
