// The media chooser's preview as a trim control: the chooser shows a media in it and reads the
// record back with the marks the user set.
#pragma once

#include "xomediapreview.h"

class TwTrimCtrl;

class TwTrimPreview : public XoMediaPreview {
public:
    explicit TwTrimPreview(QWidget* parent);
    ~TwTrimPreview() override = default;

    void setMedia(void* context, t_TwMedia* media) override;
    int getMedia(t_TwMedia* out) override;

    TwTrimCtrl* trimCtrl() const { return trim_; }

private:
    TwTrimCtrl* trim_ = nullptr;
};

// Makes the media chooser build its preview as a trim control.
void TwTrimCtrlInstallMediaPreview();
