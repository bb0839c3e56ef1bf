/*
 * Answers whether to show dark from two sources: the desktop portal's colour scheme, asked for
 * once and then followed by its signal, and the window colour of the application's palette. Both
 * portal paths end in setPortalScheme(), which stores the value and emits changed(); a palette
 * change emits changed() directly. prefersDark() works out its answer anew on each call, so
 * listeners ask again after the signal. Without KIV_SESSION_BUS or a connected bus, the palette
 * alone decides.
 */
#include "assets/KIVSystemTheme.h"

#include <QGuiApplication>
#include <QPalette>

#ifdef KIV_SESSION_BUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace {
const char* const portalService = "org.freedesktop.portal.Desktop";
const char* const portalPath = "/org/freedesktop/portal/desktop";
const char* const portalSettings = "org.freedesktop.portal.Settings";
const char* const appearance = "org.freedesktop.appearance";
const char* const colorScheme = "color-scheme";

// Settings.Read wraps the value in one variant more than the signal does.
uint schemeOf(QVariant value)
{
#ifdef KIV_SESSION_BUS
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
#endif
    // A value that does not convert to a number gives 0, which prefersDark() takes as no
    // preference.
    return value.toUInt();
}
} // namespace

bool KIVSystemTheme::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object also sees events meant for other objects, so the test on
    // watched keeps only those sent to the application itself.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

KIVSystemTheme::KIVSystemTheme(QObject* parent)
    : QObject(parent)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->installEventFilter(this);
#ifdef KIV_SESSION_BUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot's argument type must be known by name before the bus can match the signal to it.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first read, so a change made between the two still arrives.
    bus.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                QString::fromLatin1(portalSettings), QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    // Asked without waiting: the window opens meanwhile, and the answer comes long before a person looks.
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
                                                       QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(portalSettings), QStringLiteral("Read"));
    read << QString::fromLatin1(appearance) << QString::fromLatin1(colorScheme);
    // On an error or after 2000 ms without an answer, m_portalScheme stays unset and the palette
    // decides.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            setPortalScheme(schemeOf(reply.value()));
        call->deleteLater();
    });
#endif
}

bool KIVSystemTheme::prefersDark() const
{
    // Unset and 0 fall through to the palette; 1 is dark, and any other number counts as light.
    if (m_portalScheme && *m_portalScheme != 0)
        return *m_portalScheme == 1;
    // Lightness runs from 0 to 255: a #202020 window gives 32, so dark. A plain QCoreApplication
    // has no palette to ask.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return false;
}

#ifdef KIV_SESSION_BUS
void KIVSystemTheme::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == QLatin1String(appearance) && key == QLatin1String(colorScheme))
        setPortalScheme(schemeOf(value.variant()));
}
#endif

void KIVSystemTheme::setPortalScheme(uint scheme)
{
    // An unset optional equals no number, so the first answer is stored and announced even when it
    // is 0.
    if (m_portalScheme == scheme)
        return;
    m_portalScheme = scheme;
    emit changed();
}
