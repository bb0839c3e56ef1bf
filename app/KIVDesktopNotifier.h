#pragma once
// Desktop notifications of incoming messages (the freedesktop notification service on the
// session bus): shown only while the app is not the active one, with the sender's name and the
// message as plain text; clicking one asks for its conversation. Off when the person turns it
// off (remembered), silent where no notification service runs.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class KIVAPI;

class KIVDesktopNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root owns the notifier.")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit KIVDesktopNotifier(QObject* parent = nullptr);

    // Notifies of the incoming messages of `api`'s session.
    void watch(KIVAPI* api);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // A message longer than this (in UTF-16 units) is cut between two characters, with an
    // ellipsis, in its notification.
    static constexpr int longestBody = 300;
    // Tests decide whether the app counts as the active one.
    void setAppActiveForTests(std::function<bool()> active) { m_appActive = std::move(active); }

signals:
    void enabledChanged();
    // A notification was clicked: the person wants to read that conversation.
    void openConversation(const QString& conversationID);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void incoming(const QString& conversationID, const QString& sender, const QString& body);
    void notify(const QString& conversationID, const QString& sender, QString body);

    bool m_enabled = true;
    bool m_connected = false;
    std::optional<bool> m_bodyMarkup;     // the service now on the bus reads markup in bodies (then ours is escaped)
    QHash<uint, QString> m_conversations; // notification id → conversation
    std::function<bool()> m_appActive;
};
