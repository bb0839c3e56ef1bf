#include "app/KIVSystemTray.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <algorithm>

namespace {
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
} // namespace

KIVSystemTray::KIVSystemTray(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString service = QString::fromLatin1(watcherService);
    // A panel that starts after the app (at login), restarts or goes away.
    auto* owner = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &KIVSystemTray::hostsChanged);
    bus.connect(service, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(hostsChanged()));
    bus.connect(service, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostUnregistered"), this,
                SLOT(hostsChanged()));
    hostsChanged();
}

// A watcher alone draws nothing: a tray is there once a host has registered with it.
void KIVSystemTray::hostsChanged()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Only a watcher that runs counts; none is started for the question.
    get.setAutoStartService(false);
    const quint64 asked = ++m_asked;
    // Asked without waiting: the window opens meanwhile.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get, 2000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        call->deleteLater();
        if (asked == m_asked)
            setAvailable(!reply.isError() && reply.value().variant().toBool());
    });
}

void KIVSystemTray::setAvailable(bool available)
{
    if (m_available == available)
        return;
    m_available = available;
    emit availableChanged();
}

void KIVSystemTray::show(int unread, bool enabled)
{
    const int shown = enabled ? std::max(0, unread) : 0;
    if (m_unread == shown)
        return;
    m_unread = shown;
    emit unreadChanged();
}

QUrl KIVSystemTray::iconSource() const
{
    return m_unread > 0 ? QUrl(QStringLiteral("qrc:/KivOne/App/KIVTrayUnread.svg"))
                        : QUrl(QStringLiteral("qrc:/KivOne/Assets/KIVLogo.svg"));
}

QString KIVSystemTray::toolTip() const
{
    if (m_unread == 0)
        return QStringLiteral("KivOne");
    //: The tray icon's tooltip while conversations hold messages not read yet; %n counts those
    //: conversations.
    return tr("KivOne · unread conversations: %n", nullptr, m_unread);
}
