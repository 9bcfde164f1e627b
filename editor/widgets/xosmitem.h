// The media chooser's list entries (the icon list's XoSMItem and its row XoSMItem2 in the
// detailed list), the deferred re-listing event and the thread that gives file entries icons
// that show what the files hold.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QListWidgetItem>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeWidgetItem>
#include <atomic>
#include <cstdint>
#include <vector>

#include "velmira/xorecords.h" // t_TwMedia
#include "vmevents.h"

class XoChooseMediaDlg;
class XoSMItem2;
class QListWidget;
class QTreeWidget;

enum XoSMItemType { SMComputer = 0, SMRoot = 1, SMDir = 2, SMFile = 3, SMMediaFile = 4 };

// The size column's text: bytes below 1024, then KB with one decimal, MB with two from 1 MiB.
QString XoSMSizeText(uint64_t size);

class XoSMItem : public QListWidgetItem {
public:
    // With a list the entry is appended to it; with a dialog it also gets its detailed-list row.
    XoSMItem(XoChooseMediaDlg* dialog, QListWidget* list, XoSMItemType kind);
    ~XoSMItem() override; // deletes the twin with its row

    // Sets the text and fills the twin's columns; set dates and size first.
    void setName(QString n);
    QString text() const { return name; }
    const QPixmap* pixmap() const { return &icon; }
    void setPicture(const QPixmap& p); // the icon thread's result

    // Fields, in order.
    QString name;
    QPixmap icon;
    XoSMItemType itemType;
    t_TwMedia media;
    QDateTime created;
    QDateTime modified;
    uint64_t size = 0;
    XoSMItem2* twin = nullptr;
};

class XoSMItem2 : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    // Joins the view only once it is whole, so a sorted view never compares a half-made row.
    XoSMItem2(QTreeWidget* view, XoSMItem* owner);
    ~XoSMItem2() override; // a row deleted with its view leaves its entry without a twin
    // The row's XoSMItem2, or null for any other row.
    static XoSMItem2* of(QTreeWidgetItem* row);
    static const XoSMItem2* of(const QTreeWidgetItem* row);

    // The detailed list's order: roots, then folders with ".." first, then files; within a kind
    // by the column (names by character values, sizes and dates largest or newest first).
    int compare(const QTreeWidgetItem* other, int col, bool ascending) const;
    bool operator<(const QTreeWidgetItem& other) const override;

    XoSMItem* owner;
};

// Draws icon-list entries: picture at (2, 1), the name beside it.
class XoSMItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Posted by the dialog to itself (event number 999001) to list its folder again; kind 1.
class XoSMEvent : public VmCustomEvent {
public:
    explicit XoSMEvent(int k) : VmCustomEvent(999001), kind(k) {}
    ~XoSMEvent() override = default;
    int32_t kind;
};

// Probes copies of the file entries' records one at a time and hands each icon back to the GUI
// thread (iconMade, queued); the GUI thread writes it into the entry. Stopping is cooperative.
class XoIcons16MakingThread : public QThread {
    Q_OBJECT
public:
    explicit XoIcons16MakingThread(XoChooseMediaDlg* dialog);
    ~XoIcons16MakingThread() override;

    struct Job {
        int index; // the entry's row in the icon list
        t_TwMedia media;
    };
    // Starts a run over the jobs; the results carry the run's number.
    void startRun(std::vector<Job> jobs, int run);
    // Clears the running flag and waits until run() has returned.
    void stopAndWait();

    XoChooseMediaDlg* dialog;
    std::atomic<bool> running{false};

signals:
    void iconMade(int run, int index, QImage image, QByteArray record);

protected:
    void run() override;

private:
    // Set last in run(): read after the wait, it shows the thread's end to the race checker too.
    std::atomic<bool> ended_{true};
    std::vector<Job> m_jobs;
    int m_run = 0;
};
