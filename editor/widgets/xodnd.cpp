/*
 * Describes a dragged or copied object in a record and sends it through Qt's mime data as a token
 * instead of a pointer. publish() enters the object in a process-wide table and stores its token
 * as eight bytes; record() looks those bytes up again, and the destructor removes the entry.
 * decode() is the receiving side and tries text before the token. XBUF holds the one object kept
 * for copying.
 */
#include "xodnd.h"

#include <QDropEvent>
#include <QRegularExpression>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "effect.h"
#include "twclip.h"
#include "twmedia.h"
#include "twproject.h"
#include "vavavure.h"
#include "xopaths.h"

XoDNDObject* XBUF = nullptr;

namespace {

std::mutex g_tokensLock;
std::unordered_map<quint64, XoDNDObject*> g_tokens;
std::atomic<quint64> g_nextToken{1};

// Cuts at the last slash of either kind: Group/Blur gives Blur. Without a slash the whole string
// comes back.
QString behindLastSlash(const QString& s)
{
    static const QRegularExpression slash(QStringLiteral("[/\\\\]"));
    const int at = int(s.lastIndexOf(slash));
    return at < 0 ? s : s.mid(at + 1);
}

} // namespace

void XoDNDData::init()
{
    kind = XO_DND_NONE;
    effect = nullptr;
    media = nullptr;
    clip = nullptr;
    timeline = nullptr;
    object = nullptr;
    objectKind = -1;
}

// With neither a name nor an object the old name stays, because the plain init() does not clear
// it; the effect, clip and timeline versions do the same.
void XoDNDData::init(t_TwMedia* m, QString* n)
{
    init();
    kind = XO_DND_MEDIA;
    media = m;
    if (n)
        name = *n;
    else if (m) {
        const char* part = pathModuleName(static_cast<const char*>(m->fname));
        name = part ? QString::fromLocal8Bit(part) : QString();
    }
}

void XoDNDData::init(TwEffect* e, QString* n)
{
    init();
    kind = XO_DND_EFFECT;
    effect = e;
    if (n)
        name = *n;
    else if (e)
        name = e->name;
}

void XoDNDData::init(TwClip* c, QString* n)
{
    init();
    kind = XO_DND_CLIP;
    clip = c;
    if (n)
        name = *n;
    else if (c && c->effect)
        name = behindLastSlash(c->effect->name);
}

void XoDNDData::init(VmTimeline* t, QString* n)
{
    init();
    kind = XO_DND_TIMELINE;
    timeline = t;
    if (n)
        name = *n;
    else if (t)
        name = t->name;
}

// k becomes the kind unchanged, even if it equals one of the XO_DND values. The typed pointers are
// null then, which is why length() must test the pointer as well as the kind.
void XoDNDData::init(void* o, int k, QString* n)
{
    init();
    kind = k;
    objectKind = k;
    object = o;
    name = n ? *n : QStringLiteral("Object");
}

double XoDNDData::length() const
{
    double len = 0;
    if (kind == XO_DND_MEDIA && media && media->fname[0])
        len = media->t2 - media->t0;
    else if (kind == XO_DND_CLIP && clip)
        len = clip->end - clip->start;
    else if (kind == XO_DND_TIMELINE && timeline) {
        double from = 0, to = 0;
        timeline->timeLimits(&from, &to, 0);
        len = to - from;
    }
    // A clip from 4.0 to 6.5 returns 2.5; one from 4.0 to 4.0, or with its end before its start,
    // falls through to the still length.
    if (len >= 1e-5) return len;
    return VaVavure::StillLength > 0 ? VaVavure::StillLength : 1.0;
}

XoDNDObject::XoDNDObject(QObject* src, t_TwMedia* m, QString* n) : m_data(m, n), m_source(src) { publish(); }
XoDNDObject::XoDNDObject(QObject* src, TwEffect* e, QString* n) : m_data(e, n), m_source(src) { publish(); }
XoDNDObject::XoDNDObject(QObject* src, TwClip* c, QString* n) : m_data(c, n), m_source(src) { publish(); }
XoDNDObject::XoDNDObject(QObject* src, VmTimeline* t, QString* n) : m_data(t, n), m_source(src) { publish(); }
XoDNDObject::XoDNDObject(QObject* src, void* o, int k, QString* n) : m_data(o, k, n), m_source(src) { publish(); }

void XoDNDObject::publish()
{
    setObjectName(QStringLiteral("XoDNDObject"));
    m_token = g_nextToken++;
    {
        std::lock_guard<std::mutex> lock(g_tokensLock);
        g_tokens[m_token] = this;
    }
    QByteArray bytes(8, '\0');
    // Low byte first, whatever the machine's byte order: token 258 is stored as 2, 1 and six
    // zeros. record() reverses exactly this.
    for (int i = 0; i < 8; ++i) bytes[i] = char((m_token >> (8 * i)) & 0xFF);
    setData(QString::fromLatin1(kMime), bytes);
}

// The table entry goes first, so record() cannot find the object while its deleter is freeing what
// the record names.
XoDNDObject::~XoDNDObject()
{
    {
        std::lock_guard<std::mutex> lock(g_tokensLock);
        g_tokens.erase(m_token);
    }
    if (m_deleter) m_deleter(m_data);
    if (XBUF == this) XBUF = nullptr;
}

bool XoDNDObject::provides(const char* format) const { return format && qstrcmp(format, kMime) == 0; }

bool XoDNDObject::hasFormat(const QString& format) const { return format == QLatin1String(kMime); }

QStringList XoDNDObject::formats() const { return {QString::fromLatin1(kMime)}; }

// The lock covers only the lookup. The returned pointer reaches into the drag object, so that
// object must outlive its use.
XoDNDData* XoDNDObject::record(const QMimeData* mime)
{
    if (!mime) return nullptr;
    const QByteArray bytes = mime->data(QString::fromLatin1(kMime));
    if (bytes.size() != 8) return nullptr;
    quint64 token = 0;
    for (int i = 0; i < 8; ++i) token |= quint64(uchar(bytes[i])) << (8 * i);
    std::lock_guard<std::mutex> lock(g_tokensLock);
    auto it = g_tokens.find(token);
    if (it == g_tokens.end()) return nullptr;
    return &it->second->m_data;
}

bool XoDNDObject::decode(const QMimeData* mime, const QObject* source, XoDNDData* out)
{
    if (!mime || !out) return false;
    QString text;
    bool haveText = false;
    if (mime->hasFormat(QStringLiteral("text/plain"))) {
        text = mime->text();
        haveText = true;
    } else if (mime->hasFormat(QStringLiteral("text/uri-list"))) {
        text = QString::fromUtf8(mime->data(QStringLiteral("text/uri-list")));
        haveText = true;
    }
    if (haveText) {
        if (!text.startsWith(QLatin1String("file:///"), Qt::CaseSensitive)) return false;
        out->init();
        out->kind = XO_DND_URL;
        out->text = text;
        return true;
    }
    // A drag from another process has no source object. Its token could equal a live one here,
    // since every process counts from 1.
    if (!source) return false;
    XoDNDData* rec = record(mime);
    if (!rec) return false;
    *out = *rec;
    return true;
}

bool XoDNDObject::decode(QDropEvent* e, XoDNDData* out)
{
    if (!e || !decode(e->mimeData(), e->source(), out)) return false;
    e->accept();
    return true;
}

// The buffer takes ownership of obj. Passing the held object again keeps it, and passing null
// empties the buffer.
void XoCopyBufferSet(XoDNDObject* obj)
{
    if (XBUF && XBUF != obj) delete XBUF;
    XBUF = obj;
}
