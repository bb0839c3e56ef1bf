#include "app/KIVSingleInstance.h"

#include "kivconfig.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace {

const QString service = QStringLiteral(KIV_APP_ID);
const QString interface = QStringLiteral("org.freedesktop.Application");

// org.freedesktop.Application, as launchers of DBusActivatable apps call it. The app opens no
// files and has no actions: Open brings the window forward like Activate, ActivateAction
// changes nothing.
class KIVApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit KIVApplicationAdaptor(KIVSingleInstance* instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance)
    {
    }

public slots:
    void Activate(const QVariantMap& platformData) { m_instance->activate(platformData); }
    void Open(const QStringList&, const QVariantMap& platformData) { m_instance->activate(platformData); }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { }

private:
    KIVSingleInstance* m_instance;
};

} // namespace

KIVSingleInstance::KIVSingleInstance(QObject* parent)
    : QObject(parent)
{
}

KIVSingleInstance::~KIVSingleInstance() = default;

bool KIVSingleInstance::claim(Later later)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return claimLock();
    // The object answers before the name is ours: a start that finds the name finds the answer.
    if (!m_exported) {
        new KIVApplicationAdaptor(this);
        m_exported = bus.registerObject(QString::fromLatin1(path), this, QDBusConnection::ExportAdaptors);
    }
    // Twice: the first start may end between finding its name taken and asking it to come forward.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        // A bus that refuses to answer at all (a policy, a broken daemon) leaves the lock to decide.
        if (!reply.isValid())
            return claimLock();
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return true;
        if (handOver(later))
            return false;
    }
    return false;
}

bool KIVSingleInstance::claimLock()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(service + QStringLiteral(".lock")));
    // Only a lock whose process is gone is stale, however long the first start has run.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    // A lock that cannot be made at all (no runtime folder) keeps nobody out.
    return m_lock->error() != QLockFile::LockFailedError;
}

bool KIVSingleInstance::handOver(Later later)
{
    if (later == Later::StayQuiet)
        return true;
    // What the launcher gave this start to raise a window with is passed on to the window raised.
    QVariantMap platformData;
    const QByteArray activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!activationToken.isEmpty())
        platformData.insert(QStringLiteral("activation-token"), QString::fromUtf8(activationToken));
    const QByteArray startupID = qgetenv("DESKTOP_STARTUP_ID");
    if (!startupID.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startupID));
    QDBusMessage activate = QDBusMessage::createMethodCall(service, QString::fromLatin1(path), interface,
                                                           QStringLiteral("Activate"));
    // The first start has the name; should it have ended just now, nothing is started in its place.
    activate.setAutoStartService(false);
    activate << platformData;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(activate, QDBus::Block, handOverTimeoutMs);
    // Only a name with nobody behind it is worth another try; a first start that is slow to
    // answer still has it.
    return reply.type() != QDBusMessage::ErrorMessage ||
        (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") &&
         reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"));
}

void KIVSingleInstance::activate(const QVariantMap& platformData)
{
    emit activated(platformData.value(QStringLiteral("activation-token")).toString());
}

#include "KIVSingleInstance.moc"
