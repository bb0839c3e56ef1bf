#pragma once
// The number of conversations with unread messages on the app's launcher icon (docks and task
// managers that read the Unity launcher entry signal on the session bus). The count is shown
// while there is something unread and desktop notifications are on; a change is sent once.

#include <QObject>

class KIVLauncherCount : public QObject {
    Q_OBJECT

public:
    static constexpr const char* path = "/app/kivone/KivOne";
    static constexpr const char* interface = "com.canonical.Unity.LauncherEntry";

    explicit KIVLauncherCount(QObject* parent = nullptr);

    // `unread` conversations; `enabled` is the notifications switch.
    void show(int unread, bool enabled);
    qint64 count() const { return m_count; }
    bool visible() const { return m_visible; }

private:
    qint64 m_count = 0;
    bool m_visible = false;
};
