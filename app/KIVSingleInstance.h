#pragma once
// One app per desktop session. The first start owns the app's name on the session bus and
// answers org.freedesktop.Application there (launchers, a second start, `gdbus call`); a later
// start asks it to come forward and ends. Without a session bus, a lock in the user's runtime
// folder keeps a second start out. Either way one process reads and writes the saved state.

#include <QObject>
#include <QVariantMap>
#include <memory>

class QLockFile;

class KIVSingleInstance : public QObject {
    Q_OBJECT

public:
    // Where org.freedesktop.Application answers: the app's id as a path.
    static constexpr const char* path = "/app/kivone/KivOne";
    // A second start waits at most this long for the first to answer.
    static constexpr int handOverTimeoutMs = 1000;

    enum class Later { BringForward, StayQuiet };

    explicit KIVSingleInstance(QObject* parent = nullptr);
    ~KIVSingleInstance() override;

    // After the application object exists, before anything reads saved state. True: this
    // process is the app of the session. False: another one is; unless told to stay quiet, it
    // has been asked to come forward. Either way nothing is printed.
    bool claim(Later later = Later::BringForward);

    // Called through org.freedesktop.Application.
    void activate(const QVariantMap& platformData);

signals:
    // The app was started again or asked for: its window should come forward. The token is the
    // launcher's activation token for the window system (empty when it gave none).
    void activated(const QString& activationToken);

private:
    bool claimLock();
    // False when nobody answered for the name any more.
    bool handOver(Later later);

    std::unique_ptr<QLockFile> m_lock;
    bool m_exported = false;
};
