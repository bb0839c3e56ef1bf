#include "app/KIVLauncherCount.h"

#include "kivconfig.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

KIVLauncherCount::KIVLauncherCount(QObject* parent)
    : QObject(parent)
{
}

void KIVLauncherCount::show(int unread, bool enabled)
{
    const bool visible = enabled && unread > 0;
    // A hidden count is sent as 0: nothing of it lingers for a dock that shows it anyway.
    const qint64 count = visible ? unread : 0;
    if (visible == m_visible && count == m_count)
        return;
    m_visible = visible;
    m_count = count;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://" KIV_APP_ID ".desktop")
           << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(count)},
                          {QStringLiteral("count-visible"), visible}};
    bus.send(update);
}
