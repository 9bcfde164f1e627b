/*
 * Turns compiled-in XPM data into Qt pictures and keeps them in two function-local statics: a
 * table of QImages indexed by XoBinImage, and a struct of QPixmaps. The clip and audio pixmaps are
 * made from the image table, so the first XoBinPics call also fills that table, while the table
 * needs nothing from the pixmaps. A QPixmap needs a living QGuiApplication, so XoBinPics has to
 * wait until the application object exists.
 */
#include "xobinpics.h"

#include "xobinxpm.h"
#include "xpm.h"

using namespace xobinxpm;

namespace {

// The cast only drops const from the pointer array; QPixmap reads the XPM lines and does not write
// them.
QPixmap px(const char* const* xpm) { return QPixmap(const_cast<const char**>(xpm)); }

} // namespace

QImage XoBinBuiltin(XoBinImage which)
{
    // Converted once, on whichever thread asks first; copies share the pixels.
    static const struct Table {
        QImage images[XoImgCount];
        Table()
        {
            // The order must follow the XoBinImage values, since the enum is the index: XoImgAudio
            // is 4 and finds XpmAudio in the fifth place. A new enum value before XoImgCount needs
            // its entry at the same position, or the later pictures shift.
            const char* const* data[XoImgCount] = {XpmMediaFile,  XpmVideoFile,       XpmAudioFile,    XpmVAFile,
                                                   XpmAudio,      XpmNumberedSeqFile, XpmImageFile,    XpmMetaFile,
                                                   XpmGeoFile,    XpmEmptyEffect,     XpmMediaUnknown, XpmMediaError,
                                                   XpmEffectIcon, XpmEmpty8x8,        XpmVGrad};
            // An XPM with few colours loads as an indexed image; converting gives every entry
            // 32-bit pixels with alpha, so callers need no colour table.
            for (int i = 0; i < XoImgCount; ++i)
                images[i] = QImage(const_cast<const char**>(data[i])).convertToFormat(QImage::Format_ARGB32);
        }
    } table;
    // XoImgCount itself and values outside the enum yield a null QImage instead of reading past
    // the table.
    return which >= 0 && which < XoImgCount ? table.images[which] : QImage();
}

const XoBinPictures& XoBinPics()
{
    static const XoBinPictures pics = [] {
        XoBinPictures p;
        p.image_dirclosed = px(XpmDirClosed);
        p.image_diropen = px(XpmDirOpen);
        p.image_rmtdirclosed = px(XpmRmtDirClosed);
        p.image_rmtdiropen = px(XpmRmtDirOpen);
        p.image_graydirclosed = px(XpmGrayDirClosed);
        p.image_graydiropen = px(XpmGrayDirOpen);
        p.image_effect = px(XpmEffect16);
        p.image_clip = px(XpmClip16);
        p.image_clipboard = px(XpmBinOpen);
        p.image_closedclipboard = px(XpmBinClosed);
        p.image_netbin = px(XpmNetBin);
        p.image_closednetbin = px(XpmNetBinClosed);
        p.image_project = px(XpmProject16);
        p.image_rootproject = px(XpmRootProject);
        p.image_rooteffects = px(XpmRootEffects);
        p.image_tabsearch = px(XpmTabSearch);
        p.image_mediaclip60 = px(XpmMedia60x45);
        p.bigIconRootProject = px(XpmBigRootProject);
        p.bigIconRootEffects = px(XpmBigRootEffects);
        p.bigIconFolder = px(XpmBigFolder);
        p.bigIconRmtFolder = px(XpmBigRmtFolder);
        p.bigIconClipboard = px(XpmBigClipboard);
        p.bigIconTimeline = px(XpmBigTimeline);
        p.bigIconProjectLink = px(XpmBigProjectLink);
        p.bigIconNetBin = px(XpmBigNetBin);
        p.bigIconEffect = px(XpmBigEffect);
        p.bigIconClip = px(XpmBigClip);
        p.bigIconMediaClip = px(XpmBigMediaClip);
        p.img_mediaclip = QPixmap::fromImage(XoBinBuiltin(XoImgMediaFile));
        p.img_mediaclip_v = QPixmap::fromImage(XoBinBuiltin(XoImgVideoFile));
        p.img_mediaclip_a = QPixmap::fromImage(XoBinBuiltin(XoImgAudioFile));
        p.img_mediaclip_va = QPixmap::fromImage(XoBinBuiltin(XoImgVAFile));
        p.img_audio = QPixmap::fromImage(XoBinBuiltin(XoImgAudio));
        return p;
    }();
    return pics;
}
