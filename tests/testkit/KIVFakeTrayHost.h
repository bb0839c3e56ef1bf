#pragma once
// A desktop's tray as a test plays it on its private session bus. KIVFakeTrayHost is the
// StatusNotifierWatcher (org.kde.StatusNotifierWatcher) with a host registered, answering from
// a thread of its own, so that an app's blocking calls to it are answered while the test itself
// waits. KIVTrayItem reads an item that registered with it as a panel does (tooltip, icon,
// menu) and clicks it; it waits for each answer while the event loop runs, so the item may
// live in the test's own process.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

class KIVFakeTrayWatcher;

class KIVFakeTrayHost {
public:
    KIVFakeTrayHost();
    ~KIVFakeTrayHost();
    KIVFakeTrayHost(const KIVFakeTrayHost&) = delete;
    KIVFakeTrayHost& operator=(const KIVFakeTrayHost&) = delete;

    // Takes the watcher's name; false when that failed.
    bool start();
    // Gives the name up, as a panel that quits.
    void stop();
    // Whether a host (the panel that draws the items) is registered with the watcher: a watcher
    // alone draws nothing. Told to the bus as a watcher tells it.
    void setHostRegistered(bool registered);
    // The bus names of the items that registered, oldest first.
    QStringList items() const;

private:
    QThread m_thread;
    KIVFakeTrayWatcher* m_watcher;
    bool m_started = false;
};

class KIVTrayItem {
public:
    explicit KIVTrayItem(QString service);

    // The tooltip's title; empty when the item does not answer.
    QString toolTip() const;
    // The largest picture of the item's icon; null when it sends none.
    QImage icon() const;
    // The labels of the menu's entries, in order.
    QStringList menu() const;
    // Clicks the menu entry with this label; false when there is none or the item did not answer.
    bool clickMenu(const QString& label) const;
    // A left click on the icon.
    bool activate() const;
    // The item as a panel draws what it tells: its icon in the panel, the tooltip and the open
    // menu, for people to look at.
    QImage picture() const;

private:
    QVariant property(const QString& name) const;

    QString m_service;
};
