/*
 * Finds pictures by name in the default factory, which falls back on the factories added to it.
 * The embedded collection is one of these: a static object registers it at start-up and removes it
 * at exit. On a miss its lookup unpacks the matching table record and stores the image, so later
 * requests come from the store.
 */
#include "xoembedimages.h"

#include <QByteArray>
#include <algorithm>

#include "xoembedimages_data.inc"

XoMimeSourceFactory::~XoMimeSourceFactory() = default;

const QImage* XoMimeSourceFactory::data(const QString& name) const
{
    auto it = m_store.find(name);
    // Map nodes stay put, so the returned pointer survives later insertions; storing the same name
    // again changes the image behind it.
    if (it != m_store.end()) return &it->second;
    if (this == defaultFactory())
        for (XoMimeSourceFactory* f : m_added)
            if (const QImage* img = f->data(name)) return img;
    return nullptr;
}

void XoMimeSourceFactory::setImage(const QString& name, const QImage& image) { m_store[name] = image; }

XoMimeSourceFactory* XoMimeSourceFactory::defaultFactory()
{
    static XoMimeSourceFactory instance;
    return &instance;
}

void XoMimeSourceFactory::addFactory(XoMimeSourceFactory* f)
{
    auto& added = defaultFactory()->m_added;
    // The default factory must not enter its own list: a name it lacks would make data() call
    // itself without end.
    if (f && f != defaultFactory() && std::find(added.begin(), added.end(), f) == added.end()) added.push_back(f);
}

void XoMimeSourceFactory::removeFactory(XoMimeSourceFactory* f)
{
    auto& added = defaultFactory()->m_added;
    added.erase(std::remove(added.begin(), added.end(), f), added.end());
}

QImage XoImageFromMimeSource(const QString& name)
{
    const QImage* img = XoMimeSourceFactory::defaultFactory()->data(name);
    return img ? *img : QImage();
}

QPixmap XoPixmapFromMimeSource(const QString& name)
{
    const QImage img = XoImageFromMimeSource(name);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

const EmbedImage* XoEmbedImages() { return embed_image_vec; }

int MimeSourceFactory_vmedit::decoded = 0;

const QImage* MimeSourceFactory_vmedit::data(const QString& name) const
{
    if (const QImage* stored = XoMimeSourceFactory::data(name)) return stored;
    if (name.isNull()) return nullptr;
    QImage img;
    for (const EmbedImage* e = embed_image_vec; e->data; ++e) {
        if (QString::fromUtf8(e->name) != name) continue;
        const QByteArray raw = qUncompress(e->data, qsizetype(e->compressed));
        // Refuse a block that does not hold the whole picture.
        if (e->depth == 32 && raw.size() == qsizetype(e->width) * e->height * 4) {
            // This QImage only borrows the bytes of raw, which is gone after the loop, so copy()
            // gives it pixels of its own.
            img = QImage(reinterpret_cast<const uchar*>(raw.constData()), e->width, e->height, e->width * 4,
                         e->alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                      .copy();
            ++decoded;
        }
        break;
    }
    // A failed unpack stores nothing, so the next request for that name tries again.
    if (!img.isNull()) const_cast<MimeSourceFactory_vmedit*>(this)->setImage(name, img);
    return XoMimeSourceFactory::data(name);
}

namespace {

MimeSourceFactory_vmedit* factory = nullptr;

// The constructor reaches the default factory through addFactory, so that factory is destroyed
// after this object and still exists during the clean-up.
struct StaticImages {
    StaticImages() { qInitImages_vmedit(); }
    ~StaticImages() { qCleanupImages_vmedit(); }
} staticImages;

} // namespace

MimeSourceFactory_vmedit* XoEmbedImagesFactory() { return factory; }

void qInitImages_vmedit()
{
    if (factory) return;
    factory = new MimeSourceFactory_vmedit;
    XoMimeSourceFactory::addFactory(factory);
}

void qCleanupImages_vmedit()
{
    if (!factory) return;
    // Unregister before deleting, or the default factory would keep a dangling pointer.
    XoMimeSourceFactory::removeFactory(factory);
    delete factory;
    factory = nullptr;
}
