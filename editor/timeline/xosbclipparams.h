// The parameter panel a clip can show under itself on the timeline: one key-frame curve row per
// animated value of the clip's effect, each a curve view. No caller fills the rows, so every panel
// is 0 pixels high and the track view keeps it hidden.
#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class Polydia;
class TwClip;
struct t_Keyfloat;
using XoKeyfloat = t_Keyfloat;

class XosbClipParams : public QFrame {
    Q_OBJECT
public:
    // One curve row: the value's field and item in the clip's data form, its curve and view.
    struct Row {
        int field = 0;
        int item = 0;
        t_Keyfloat* curve = nullptr;
        Polydia* view = nullptr;
    };

    XosbClipParams(QWidget* parent, TwClip* clip);
    ~XosbClipParams() override;

    // Sum of the heights of the rows that have a view.
    int Height() const;

    int rowCount() const { return int(rows.size()); }
    std::vector<Row> rows;
    TwClip* clip;

public slots:
    virtual void SetTime(double t); // virtual so that a test can record the times
    void ParamShowHide();
    void ParamsRedraw();

private slots:
    void ParamsAreChanged();
    void ParamChangingDone(QString s);
    void TimeSlotInternal(double t);

signals:
    void TimeSignal(double t);

protected:
    void resizeEvent(QResizeEvent* e) override;
};
