/*
 * Answers the notification service's D-Bus calls from memory: Notify() appends to shown and
 * returns an id, and click() sends the signal that reports an action on such an id.
 */
#include "KIVFakeNotifications.h"

#include <QDBusMessage>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

QDBusConnection KIVFakeNotifications::bus()
{
    // connectToBus() returns the existing connection when the name is already in use, so click()
    // sends on the one that publish() registered.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifications"));
}

bool KIVFakeNotifications::publish()
{
    QDBusConnection connection = bus();
    return connection.isConnected() && connection.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
        connection.registerService(service);
}

void KIVFakeNotifications::click(uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, service, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    bus().send(signal);
}

QStringList KIVFakeNotifications::GetCapabilities()
{
    QStringList caps{QStringLiteral("body"), QStringLiteral("actions")};
    if (markup)
        caps << QStringLiteral("body-markup");
    return caps;
}

uint KIVFakeNotifications::Notify(const QString& app, uint, const QString& icon, const QString& summary,
                                  const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    shown << KIVShownNotification{app, icon, summary, body, actions, hints};
    // The id is the position counted from 1, so the third notification gets 3. The id to replace
    // is ignored: an update is appended as well.
    return uint(shown.size());
}
