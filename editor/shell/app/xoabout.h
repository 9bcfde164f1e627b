// The splash window of start-up (no owner: on top, shows log lines, ignores clicks) and the
// about box of the Help menu (owner given: closes on a click or when it loses the focus). Both
// show one shared picture: the artwork with the version block drawn into it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSplashScreen>

class QPixmap;

extern QPixmap* splashpixmap;
// printf form of the version block: version text, then the copyright sign.
extern const char* const VersionInfo;

class XoAbout : public QSplashScreen {
    Q_OBJECT
public:
    explicit XoAbout(QWidget* owner);
    ~XoAbout() override;

    // Shows a formatted text as the message, bottom left, black; cut at 1023 bytes.
    void update(const char* format, ...) __attribute__((format(printf, 2, 3)));

    QWidget* owner = nullptr;

protected:
    void customEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

void XoFreeSplashScreen();
// The largest point size from 16 down to 5 at which text, laid into rect aligned left and
// centred vertically, is narrower and lower than rect; 5 when none fits.
int XoAboutFitSize(const QString& text, const QRect& rect, QFont font);
