/*
 * Turns incoming messages into desktop notifications over the session bus, and a click on one into
 * a request to open its conversation. A message passes the switch and the active-app check, is
 * shortened and, where needed, escaped, then goes out from a coroutine that leaves the event loop
 * running. The id the service answers with is kept beside the conversation until that notification
 * closes. Whether the service reads markup is remembered for later messages until the bus name
 * changes owner.
 */
#include "app/KIVDesktopNotifier.h"

#include "chat/KIVChatActivity.h"
#include "client/KIVAPI.h"
#include "client/KIVLogging.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSettings>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString enabledKey = QStringLiteral("notifications/enabled");

// The longest start of `text` within `units` UTF-16 units that ends between two user-perceived
// characters: an emoji or a letter with its accents is kept whole or left out.
QString cutBetweenCharacters(const QString& text, qsizetype units)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.setPosition(units);
    // With 300 units asked and an emoji filling units 299 and 300 (counted from 0), position 300
    // falls inside it and the cut moves back to 299. When no boundary lies before the position the
    // finder gives -1, which the next line turns into an empty text.
    const qsizetype end = boundaries.isAtBoundary() ? units : boundaries.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, end));
}

// Everything is taken by value because the caller has returned by the time the replies arrive. The
// notifier may be destroyed during either wait, so `self` is tested after each one, and `done`,
// which uses the notifier, runs only behind that test.
QCoro::Task<> send(QPointer<KIVDesktopNotifier> self, QDBusMessage capabilities, QDBusMessage notify, bool askMarkup,
                   std::function<void(std::optional<bool>, std::optional<uint>)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::optional<bool> markup;
    if (askMarkup) {
        QDBusPendingReply<QStringList> caps = bus.asyncCall(capabilities, 2000);
        co_await caps;
        if (!self || caps.isError())
            co_return; // no notification service: nothing to show, nothing to say
        markup = caps.value().contains(QStringLiteral("body-markup"));
        // The body was built before the answer: escape it now if the service reads markup.
        if (*markup) {
            QList<QVariant> arguments = notify.arguments();
            // Argument 4 is the body, after name, id, icon and summary; this index has to follow
            // the order in which notify() fills the message.
            arguments[4] = arguments[4].toString().toHtmlEscaped();
            notify.setArguments(arguments);
        }
    }
    QDBusPendingReply<uint> reply = bus.asyncCall(notify, 2000);
    co_await reply;
    if (!self)
        co_return;
    done(markup, reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
}
} // namespace

KIVDesktopNotifier::KIVDesktopNotifier(QObject* parent)
    : QObject(parent)
    , m_enabled(QSettings().value(enabledKey, true).toBool())
    , m_appActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
{
}

void KIVDesktopNotifier::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    QSettings().setValue(enabledKey, enabled);
    emit enabledChanged();
}

void KIVDesktopNotifier::watch(KIVAPI* api)
{
    // The unique connection keeps a repeated watch() of the same activity from notifying twice for
    // one message.
    if (KIVChatActivity* activity = KIVChatActivity::of(api))
        connect(activity, &KIVChatActivity::incomingMessage, this, &KIVDesktopNotifier::incoming, Qt::UniqueConnection);
}

void KIVDesktopNotifier::incoming(const QString& conversationID, const QString& sender, const QString& body)
{
    // While the person is looking at the app, the screen itself shows the message.
    if (!m_enabled || m_appActive())
        return;
    notify(conversationID, sender, body);
}

void KIVDesktopNotifier::notify(const QString& conversationID, const QString& sender, QString body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!m_connected) {
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
        // Another service may take over the name (a desktop restarts its own): it is asked anew
        // whether it reads markup.
        auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_bodyMarkup.reset(); });
        m_connected = true;
    }
    // Cutting comes before escaping, so an entity such as &amp; is never split; the escaped body
    // may then be longer than the limit.
    if (body.size() > longestBody)
        body = cutBetweenCharacters(body, longestBody) + QChar(0x2026);
    if (m_bodyMarkup.value_or(false))
        body = body.toHtmlEscaped();
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("app.kivone.KivOne"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    message << QStringLiteral("KivOne") << uint(0) << QStringLiteral("app.kivone.KivOne")
            << (sender.isEmpty() ? QStringLiteral("KivOne") : sender) << body
            << QStringList{QStringLiteral("default"), tr("Open")} << hints << int(-1);
    const QDBusMessage capabilities = QDBusMessage::createMethodCall(service, path, interface,
                                                                     QStringLiteral("GetCapabilities"));
    // The markup question is asked only while the answer is unknown, and in that case the body
    // above was left unescaped, so it is escaped in one of the two places, not both.
    send(this, capabilities, message, !m_bodyMarkup.has_value(),
         [this, conversationID](std::optional<bool> markup, std::optional<uint> id) {
             if (markup)
                 m_bodyMarkup = markup;
             // A failed call brings no id, so nothing is stored for it, while a markup answer that
             // came before the failure is still kept.
             if (id)
                 m_conversations.insert(*id, conversationID);
         });
    qCDebug(kivScreens) << "notification of an incoming message";
}

void KIVDesktopNotifier::actionInvoked(uint id, const QString& action)
{
    const auto found = m_conversations.constFind(id);
    if (found == m_conversations.constEnd() || action != QLatin1String("default"))
        return;
    emit openConversation(*found);
}

void KIVDesktopNotifier::notificationClosed(uint id, uint)
{
    m_conversations.remove(id);
}
