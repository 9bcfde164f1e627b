// Pictures carried inside the program and served by name: a registry of named images (the
// default factory and the factories added to it) and the editor's own collection, registered
// before main runs. Widgets fetch a picture with XoPixmapFromMimeSource(name).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <QString>
#include <map>
#include <vector>

// A store of named images. The default factory answers from its own store first, then asks
// every added factory in turn.
class XoMimeSourceFactory {
public:
    XoMimeSourceFactory() = default;
    virtual ~XoMimeSourceFactory();
    XoMimeSourceFactory(const XoMimeSourceFactory&) = delete;
    XoMimeSourceFactory& operator=(const XoMimeSourceFactory&) = delete;

    // The image stored under name, or null.
    virtual const QImage* data(const QString& name) const;
    virtual void setImage(const QString& name, const QImage& image);

    static XoMimeSourceFactory* defaultFactory();
    static void addFactory(XoMimeSourceFactory* f);
    static void removeFactory(XoMimeSourceFactory* f);

private:
    std::map<QString, QImage> m_store;
    std::vector<XoMimeSourceFactory*> m_added; // the default factory's only
};

// The image of a name from the default factory and its added factories; null when none has it.
QImage XoImageFromMimeSource(const QString& name);
QPixmap XoPixmapFromMimeSource(const QString& name);

// One image of the collection; the table ends with a record whose data is null.
struct EmbedImage {
    int width;
    int height;
    int depth;
    const unsigned char* data; // 4-byte big-endian uncompressed size, then a zlib stream
    unsigned long compressed;
    int numColors;
    const QRgb* colorTable;
    bool alpha;
    const char* name; // UTF-8
};

const EmbedImage* XoEmbedImages();

// Serves the collection: each image is decompressed on its first request and kept in the store.
class MimeSourceFactory_vmedit : public XoMimeSourceFactory {
public:
    MimeSourceFactory_vmedit() = default;
    ~MimeSourceFactory_vmedit() override = default;
    const QImage* data(const QString& name) const override;

    // Images decompressed so far (each name once a run).
    static int decoded;
};

// Registers the collection once; cleans it up once. Both run by a static object as well.
void qInitImages_vmedit();
void qCleanupImages_vmedit();
// The registered factory, null before registration and after clean-up.
MimeSourceFactory_vmedit* XoEmbedImagesFactory();
