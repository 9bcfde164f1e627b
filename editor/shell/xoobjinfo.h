// A small dock of three rows: a colour as "R,G,B,A:", a point under a button that switches
// between its two forms ("X,Y:" and "pX,pY:"), and the name of an operation. Windows report to
// it through its three slots; it reads nothing itself. Its rows run side by side in a
// horizontal dock area and stacked otherwise; closing it only hides it.
#pragma once

#include <QDockWidget>
#include <QSize>
#include <QString>

class QBoxLayout;
class QLabel;
class QToolButton;
class QWidget;

class XoObjInfo : public QDockWidget {
    Q_OBJECT
public:
    enum Place { InDock, OutsideDock };

    static XoObjInfo* one();
    // Makes the hidden dock once; a later call changes nothing.
    static void oneCreate(QWidget* parent, const char* caption);
    static void oneDelete();

    // A null caption gives "Info".
    XoObjInfo(QWidget* parent, const char* caption);
    ~XoObjInfo() override;

    Place lastPlace = InDock;
    QSize floatingSize{160, 160};
    QLabel* xy = nullptr;
    QToolButton* _xy = nullptr;
    bool pixelForm = false;
    QLabel* rgba = nullptr;
    QLabel* caption = nullptr;
    QToolButton* oper = nullptr;
    QLabel* gname = nullptr;
    QLabel* spacer1 = nullptr;
    QLabel* spacer2 = nullptr;
    double _x = 0, _y = 0, _wx = 0, _hy = 0;
    int leftColumn = 0;
    QBoxLayout* box = nullptr; // the rows

public slots:
    void setXY(double x, double y, double wx, double hy);
    void setRGBA(int r, int g, int b, int a);
    void setOperation(QString str);

protected slots:
    void dockundock(XoObjInfo::Place p);
    void xyClick();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};
