// The media chooser's preview: it shows a media record and hands it back with the marks set in
// it. The preview window's trim control fills this interface (it installs its maker); a program
// without it gets a view of the first frame.
#pragma once

#include <QFrame>
#include <QImage>

#include "velmira/xorecords.h" // t_TwMedia

class XoMediaPreview : public QFrame {
public:
    explicit XoMediaPreview(QWidget* parent) : QFrame(parent) {}
    ~XoMediaPreview() override = default;

    // Closes what is shown; with a record, shows a copy of it (context is kept with it).
    virtual void setMedia(void* context, t_TwMedia* media) = 0;
    // Copies the record shown, with the marks set here, into out (a relative file name given to
    // setMedia is made relative again). Returns 1.
    virtual int getMedia(t_TwMedia* out) = 0;
};

// Makes the chooser's preview under parent; the trim control installs its maker here.
using XoMediaPreviewMaker = XoMediaPreview* (*)(QWidget* parent);
void XoSetMediaPreviewMaker(XoMediaPreviewMaker maker); // null: the first-frame view
XoMediaPreview* XoMakeMediaPreview(QWidget* parent);

// The view of a program without the trim control: the record's first frame, scaled into the
// view; it sets no marks.
class XoFirstFrameView : public XoMediaPreview {
public:
    explicit XoFirstFrameView(QWidget* parent);
    ~XoFirstFrameView() override = default;

    void setMedia(void* context, t_TwMedia* media) override;
    int getMedia(t_TwMedia* out) override;

    const QImage& frame() const { return m_frame; }
    bool hasMedia() const { return m_has; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    t_TwMedia m_media{};
    bool m_has = false;
    bool m_relative = false;
    void* m_context = nullptr;
    QImage m_frame; // rows as the picture stores them
};
