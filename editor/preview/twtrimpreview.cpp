/*
 * Lets the media chooser show and read back a media through a trim control: after the maker is
 * installed, each preview it builds is a widget holding one such control, and setMedia and
 * getMedia pass straight through to it.
 */
#include "twtrimpreview.h"

#include <QVBoxLayout>

#include "twtrimctrl.h"

namespace {

// The chooser's field processing, on for every chooser (it is never switched off here).
bool g_processFields = true;

XoMediaPreview* makeTrimPreview(QWidget* parent) { return new TwTrimPreview(parent); }

} // namespace

TwTrimPreview::TwTrimPreview(QWidget* parent) : XoMediaPreview(parent)
{
    setObjectName(QStringLiteral("TwTrimPreview"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    trim_ = new TwTrimCtrl(this, &g_processFields, false);
    box->addWidget(trim_);
}

void TwTrimPreview::setMedia(void* context, t_TwMedia* media)
{
    // A null media closes the one being shown.
    if (media)
        trim_->setMedia(context, media);
    else
        trim_->mediaClose();
}

int TwTrimPreview::getMedia(t_TwMedia* out) { return trim_->getMedia(out); }

void TwTrimCtrlInstallMediaPreview() { XoSetMediaPreviewMaker(&makeTrimPreview); }
