// The scroll-and-zoom bar under a timeline: a range button between two arrow buttons. The
// thumb stands for the page (the visible segment); dragging it scrolls, its grips zoom.
// PopupInfo: a small always-on-top window showing one dragged time or value.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QToolButton;

class XoRangeButton : public QFrame {
    Q_OBJECT
public:
    explicit XoRangeButton(QWidget* parent);
    ~XoRangeButton() override = default;

    QSize sizeHint() const override { return QSize(30, 24); }

    // The value sits at the same fraction of the page as of the range.
    double pageBegin() const;
    double pageEnd() const;
    // Sets the page length and the value that places the page at [begin, end].
    void setPageRange(double begin, double end);
    int calcInt(double v) const;
    double calcDouble(int x) const;
    // The thumb for the current value and page (the argument is not used).
    QRect calcButton(double unused = 0) const;
    void stepRight();
    // Recomputes the thumb and repaints when it moved.
    void refreshThumb();

    double value = 0;
    double rangeFrom = 0;
    double rangeTo = 100;
    double page = 25;
    double lineStep = 1;
    QRect thumb;
    QPoint pressPos;
    double pressValue = 0;
    QRect pressThumb;
    int dragMode = 0; // 0 none, 1 thumb, 2 left grip, 3 right grip
    int gripWidth = 0;
    bool gripsShown = false;

signals:
    void valueChanged(double value);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double range() const { return rangeTo - rangeFrom; }
    // Takes the thumb as the painter will draw it, grips included; true when it moved.
    bool takeThumb();
};

// The 14 × 14 arrow pictures, black on transparent.
QImage XoRangeArrow(bool right);

class XoRangeBar : public QFrame {
    Q_OBJECT
public:
    XoRangeBar(QWidget* parent, const char* name);
    ~XoRangeBar() override = default;

    QSize sizeHint() const override { return QSize(30, 20); }

    XoRangeButton* rangeButton = nullptr;
    QToolButton* stepLeftButton = nullptr;
    QToolButton* stepRightButton = nullptr;

signals:
    void valueChanged(int pos);
    void valueChanged(double value);

public slots:
    void setValue(int pos);
    void setValue(double pos);
    void setRange(int from, int to);
    void setRange(double from, double to);
    void setPage(double from, double to);
    void setLineStep(int st);
    void setLineStep(double st);
    void stepLeft();
    void stepRight();

private slots:
    void midValueChanged(double val);
};

class PopupInfo : public QWidget {
    Q_OBJECT
public:
    explicit PopupInfo(QWidget* parent);
    ~PopupInfo() override = default;

    // Centred on x with its bottom edge at y, kept on the desktop horizontally.
    void SetPos(int x, int y);
    QString text() const { return m_text; }

public slots:
    void SetString(QString s);
    // Centres the window on x, keeping its top.
    void SetX(int x);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override {}

private:
    QString m_text;
};
