#pragma once
// The desktop's notification service (org.freedesktop.Notifications) as a test plays it on its
// private session bus: it keeps what it was asked to show, says whether it reads markup, and
// clicks a notification as a person would.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

struct KIVShownNotification {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
};

class KIVFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The connection the service answers on, its own beside the test's other uses of the bus.
    static QDBusConnection bus();
    // Takes the service's name and path on the bus; false when that failed.
    bool publish();

    bool markup = false;
    QList<KIVShownNotification> shown;

    // The person clicks notification `id` (its default action).
    void click(uint id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout);
};
