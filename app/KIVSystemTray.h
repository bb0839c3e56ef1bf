#pragma once
// The desktop's tray (StatusNotifierItem hosts, found through org.kde.StatusNotifierWatcher on
// the session bus) and what the app's icon there shows: the logo, with a badge while there is
// something unread, and the count of conversations with unread messages in its tooltip. The
// icon itself is KIVTray.qml, made only where a tray is shown.

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class KIVSystemTray : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root owns the tray.")
    // A tray is shown on this desktop now.
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(int unread READ unread NOTIFY unreadChanged)
    Q_PROPERTY(QUrl iconSource READ iconSource NOTIFY unreadChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY unreadChanged)

public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";

    explicit KIVSystemTray(QObject* parent = nullptr);

    bool available() const { return m_available; }
    // Conversations with unread messages, as the icon shows them.
    int unread() const { return m_unread; }
    QUrl iconSource() const;
    QString toolTip() const;

    // The count the launcher shows: `unread` conversations while notifications are `enabled`.
    void show(int unread, bool enabled);

signals:
    void availableChanged();
    void unreadChanged();

private slots:
    void hostsChanged();

private:
    void setAvailable(bool available);

    bool m_available = false;
    int m_unread = 0;
    quint64 m_asked = 0; // the newest question to the watcher; older answers are dropped
};
