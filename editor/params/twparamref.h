// Controls that pick a reference: a track as an input (type 30), the list of inputs of a field
// that holds several (31), a media file (37) and a shape of the timeline (10). A press on the
// value field runs a modal chooser (through the runners, so tests answer it); a change is
// written under the model lock, after the chooser has closed, and reported with 7.
#pragma once

#include "twparamctrl.h"
#include "velmira/xorecords.h"

class QListWidget;
class QListWidgetItem;
struct TwGeo;

// The media chooser the media control runs: 1 when the user confirmed a choice into media.
using TwMediaChooserRunner = std::function<int(QWidget* parent, const QString& caption, t_TwMedia* media)>;
// Installs one (null restores TwSelectMedia); returns the old.
TwMediaChooserRunner TwSetMediaChooserRunner(TwMediaChooserRunner runner);

class TwParamCtrl_Input : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Input(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Input() override = default;

    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Fixed}; }
    void refresh() override;
    void replaceData(void* data) override;
    void valueMousePressed(QMouseEvent* e) override;

    int trackId = 0;
};

// A row of the inputs list.
class myListBoxItem;

class TwParamCtrl_Inputs : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Inputs(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Inputs() override = default;

    QSize minimumSizeHint() const override;
    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Preferred}; }
    void refresh() override;
    int heightIsFixed() const override { return 0; }
    int widthIsFixed() const override { return 0; }
    // Removes the selected rows (the block is not changed); the number removed.
    int removeSelected();

    QListWidget* listBox = nullptr;

public slots:
    void doubleClicked(QListWidgetItem* row);
};

class TwParamCtrl_Media : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Media(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Media() override = default;

    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Fixed}; }
    void refresh() override;
    void replaceData(void* data) override;
    void valueMousePressed(QMouseEvent* e) override;
    // Stores the record into the field (the block keeps its own copy), reports 7, refreshes.
    void setMedia(t_TwMedia* record);

    t_TwMedia media{};
};

class TwParamCtrl_Geometry : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Geometry(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Geometry() override = default;

    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Fixed}; }
    void refresh() override;
    void replaceData(void* data) override;
    void valueMousePressed(QMouseEvent* e) override;

    TwGeo* geo = nullptr;
};
