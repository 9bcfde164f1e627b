// The bin's shared pictures, made once from the built-in images on first use (GUI thread) and
// kept for the run.
#pragma once

#include <QImage>
#include <QPixmap>

struct XoBinPictures {
    QPixmap image_dirclosed, image_diropen, image_rmtdirclosed, image_rmtdiropen, image_graydirclosed,
        image_graydiropen, image_effect, image_clip, image_clipboard, image_closedclipboard, image_netbin,
        image_closednetbin, image_project, image_rootproject, image_rooteffects, image_tabsearch, image_mediaclip60;
    QPixmap bigIconRootProject, bigIconRootEffects, bigIconFolder, bigIconRmtFolder, bigIconClipboard, bigIconTimeline,
        bigIconProjectLink, bigIconNetBin, bigIconEffect, bigIconClip, bigIconMediaClip;
    QPixmap img_mediaclip, img_mediaclip_v, img_mediaclip_a, img_mediaclip_va, img_audio;
};

const XoBinPictures& XoBinPics();

// A built-in picture as an image (any thread; each is converted once).
enum XoBinImage {
    XoImgMediaFile,
    XoImgVideoFile,
    XoImgAudioFile,
    XoImgVAFile,
    XoImgAudio,
    XoImgNumberedSeqFile,
    XoImgImageFile,
    XoImgMetaFile,
    XoImgGeoFile,
    XoImgEmptyEffect,
    XoImgMediaUnknown,
    XoImgMediaError,
    XoImgEffectIcon,
    XoImgEmpty8x8,
    XoImgVGrad,
    XoImgCount
};
QImage XoBinBuiltin(XoBinImage which);
