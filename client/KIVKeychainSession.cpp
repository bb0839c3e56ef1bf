#include "client/KIVKeychainSession.h"

#include "client/KIVLogging.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringDecoder>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <qt6keychain/keychain.h>
#include <utility>
#include <vector>

#ifdef KIV_SECRET_SERVICE
#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#endif

namespace {

// A read of the credential service under way. Reads asked meanwhile wait for its answer instead
// of asking the service once more; they resume from the event loop, never from inside the first.
class PendingRead {
public:
    void settle(const std::optional<QString>& token)
    {
        m_settled = true;
        m_token = token;
        for (std::coroutine_handle<> waiting : std::exchange(m_waiting, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

    struct Answer {
        std::shared_ptr<PendingRead> read;
        bool await_ready() const noexcept { return read->m_settled; }
        void await_suspend(std::coroutine_handle<> caller) { read->m_waiting.push_back(caller); }
        std::optional<QString> await_resume() const { return read->m_token; }
    };

private:
    bool m_settled = false;
    std::optional<QString> m_token;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace

struct KIVKeychainSession::State {
    QString service;
    QString account;
    bool memoryOnly = false;
    // What this process last read from or put into the store. The credential store stays the only
    // place that keeps the token; the copy spares a D-Bus round trip per request and keeps reads
    // in step with writes asked for a moment earlier.
    std::optional<std::optional<QString>> known;
    // The first read, while the credential service has not answered it yet.
    std::shared_ptr<PendingRead> reading;
};

namespace {

// A credential service that does not answer within this time is treated as failing.
constexpr std::chrono::milliseconds jobTimeLimit{5000};

#ifdef KIV_SECRET_SERVICE
// Whether a Secret Service can answer on this machine: a session bus, on which the service's name
// is owned or can be started. Asked of the bus itself, without waiting on the service.
QCoro::Task<bool> secretServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const auto askBus = [](const char* method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    };
    const QDBusPendingCall owned = bus.asyncCall(askBus("NameHasOwner") << name);
    const QDBusMessage ownedReply = co_await owned;
    if (ownedReply.type() == QDBusMessage::ReplyMessage && ownedReply.arguments().value(0).toBool())
        co_return true;
    const QDBusPendingCall startable = bus.asyncCall(askBus("ListActivatableNames"));
    const QDBusMessage startableReply = co_await startable;
    co_return startableReply.type() ==
        QDBusMessage::ReplyMessage&& startableReply.arguments().value(0).toStringList().contains(name);
}
#endif

// True when the job failed because this machine has no credential service at all; any other
// failure is a failure of that one operation, and the next one asks the service again.
// QtKeychain's Secret Service backend reports a missing session bus or service as OtherError,
// like every other failure of the service, so the session bus is asked which one it was.
QCoro::Task<bool> serviceMissing(QKeychain::Error error)
{
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented)
        co_return true;
#ifdef KIV_SECRET_SERVICE
    if (error == QKeychain::OtherError)
        co_return !(co_await secretServiceReachable());
#endif
    co_return false;
}

const char* errorName(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return "no error";
    case QKeychain::EntryNotFound:
        return "entry not found";
    case QKeychain::CouldNotDeleteEntry:
        return "could not delete entry";
    case QKeychain::AccessDeniedByUser:
        return "access denied by the user";
    case QKeychain::AccessDenied:
        return "access denied";
    case QKeychain::NoBackendAvailable:
        return "no backend available";
    case QKeychain::NotImplemented:
        return "not implemented";
    case QKeychain::OtherError:
        break;
    }
    return "other error";
}

template <class Job> Job* makeJob(const KIVKeychainSession::State& state)
{
    auto job = new Job(state.service);
    job->setKey(state.account);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data; // what a read job found
};

// Starts a job and waits for it, at most jobTimeLimit. The wait is tied to this awaiter, not to
// the job: a job that finishes inside start(), or is deleted without finishing, still resumes the
// caller. The caller always resumes from the event loop, never from inside a signal.
class JobOutcome {
public:
    explicit JobOutcome(QKeychain::Job* job)
        : m_wait(std::make_shared<Wait>())
    {
        m_wait->job = job;
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> caller)
    {
        auto wait = m_wait;
        wait->caller = caller;
        QKeychain::Job* job = wait->job;
        QObject::connect(job, &QKeychain::Job::finished, &wait->timer, [wait = wait.get(), job] {
            JobResult result{job->error(), {}};
            if (auto read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                result.data = read->binaryData();
            wait->settle(std::move(result));
        });
        QObject::connect(job, &QObject::destroyed, &wait->timer, [wait = wait.get()] { wait->settle(std::nullopt); });
        QObject::connect(&wait->timer, &QTimer::timeout, [wait = wait.get()] { wait->settle(std::nullopt); });
        wait->timer.setSingleShot(true);
        wait->timer.start(jobTimeLimit);
        job->start();
    }

    // std::nullopt when the service did not answer in time (seen with Secret Service under load).
    std::optional<JobResult> await_resume() { return std::move(m_wait->result); }

private:
    // Lives in the waiting coroutine's frame until the caller resumes.
    struct Wait {
        QKeychain::Job* job = nullptr;
        QTimer timer;
        std::coroutine_handle<> caller;
        std::optional<JobResult> result;
        bool settled = false;

        void settle(std::optional<JobResult> outcome)
        {
            if (settled)
                return;
            settled = true;
            result = std::move(outcome);
            timer.stop();
            QObject::disconnect(job, nullptr, &timer, nullptr);
            // Resumed through the application object: the caller's frame, this timer with it, may be
            // gone by the time that event returns.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume = caller] { resume.resume(); }, Qt::QueuedConnection);
        }
    };
    std::shared_ptr<Wait> m_wait;
};

// QtKeychain runs its jobs one at a time in the order they were started; the job deletes itself
// once finished, so its result is taken as it finishes.
QCoro::Task<std::optional<JobResult>> run(QKeychain::Job* job)
{
    JobOutcome outcome(job);
    auto result = co_await outcome;
    co_return result;
}

// One line for a write or delete job: whether the credential service answered, and how.
void logOutcome(const char* operation, std::optional<QKeychain::Error> error)
{
    if (!error)
        qCWarning(kivCredentials, "%s: the credential service did not answer in time", operation);
    else if (*error == QKeychain::NoError)
        qCDebug(kivCredentials, "%s: done in the credential service", operation);
    else if (*error == QKeychain::EntryNotFound)
        qCDebug(kivCredentials, "%s: the credential service held no token", operation);
    else
        qCWarning(kivCredentials, "%s: the credential service failed: %s", operation, errorName(*error));
}

} // namespace

KIVKeychainSession::KIVKeychainSession(QString service, QString account)
    : m_state(std::make_shared<State>())
{
    m_state->service = std::move(service);
    m_state->account = std::move(account);
}

KIVKeychainSession::~KIVKeychainSession() = default;

const QString& KIVKeychainSession::service() const
{
    return m_state->service;
}
const QString& KIVKeychainSession::account() const
{
    return m_state->account;
}
bool KIVKeychainSession::memoryOnly() const
{
    return m_state->memoryOnly;
}

QCoro::Task<std::optional<QString>> KIVKeychainSession::read()
{
    auto state = m_state;
    if (state->known)
        co_return std::optional<QString>(*state->known);
    if (state->reading) {
        // A named awaiter: GCC 12 destroys a temporary one in a co_await expression twice.
        PendingRead::Answer answer{state->reading};
        const std::optional<QString> token = co_await answer;
        // A write or clear asked meanwhile wins here too.
        co_return state->known ? std::optional<QString>(*state->known) : token;
    }
    const auto pending = std::make_shared<PendingRead>();
    state->reading = pending;
    const std::optional<QString> token = co_await readService(state);
    state->reading.reset();
    pending->settle(token);
    co_return token;
}

QCoro::Task<std::optional<QString>> KIVKeychainSession::readService(std::shared_ptr<State> state)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(*state);
    const auto result = co_await run(job);
    if (state->known) // a write or clear was asked meanwhile: it wins
        co_return std::optional<QString>(*state->known);
    if (!result) {
        qCWarning(kivCredentials) << "read: the credential service did not answer in time, no token this time";
        co_return std::nullopt;
    }
    if (result->error != QKeychain::NoError) {
        if (result->error == QKeychain::EntryNotFound) {
            qCDebug(kivCredentials) << "read: the credential service holds no token";
            state->known.emplace(std::nullopt);
        } else if (co_await serviceMissing(result->error)) {
            qCWarning(kivCredentials) << "read: no credential service on this machine, memory only from now on";
            state->memoryOnly = true;
            if (!state->known) // a write or clear asked meanwhile keeps its value
                state->known.emplace(std::nullopt);
            co_return std::optional<QString>(*state->known);
        } else {
            qCWarning(kivCredentials) << "read: the credential service failed:" << errorName(result->error);
        }
        co_return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = decoder.decode(result->data);
    if (decoder.hasError()) {
        qCWarning(kivCredentials) << "read: the stored item is not UTF-8 text, ignored";
        co_return std::nullopt;
    }
    qCDebug(kivCredentials) << "read: token found in the credential service";
    state->known.emplace(token);
    co_return token;
}

QCoro::Task<> KIVKeychainSession::write(QString token)
{
    auto state = m_state;
    state->known.emplace(token);
    if (state->memoryOnly) {
        qCDebug(kivCredentials) << "write: kept in memory for this run (no credential service)";
        co_return;
    }
    // Writing the item replaces any earlier one with the same service and account.
    auto job = makeJob<QKeychain::WritePasswordJob>(*state);
    job->setBinaryData(token.toUtf8());
    const auto result = co_await run(job);
    const bool missing = result && co_await serviceMissing(result->error);
    if (missing) {
        qCWarning(kivCredentials) << "write: no credential service on this machine, kept in memory for this run";
        state->memoryOnly = true; // the token then lives in memory for this run only
    } else {
        logOutcome("write", result ? std::optional(result->error) : std::nullopt);
    }
}

QCoro::Task<> KIVKeychainSession::clear()
{
    auto state = m_state;
    state->known.emplace(std::nullopt);
    if (state->memoryOnly) {
        qCDebug(kivCredentials) << "clear: cleared in memory (no credential service)";
        co_return;
    }
    auto job = makeJob<QKeychain::DeletePasswordJob>(*state);
    const auto result = co_await run(job);
    const bool missing = result && co_await serviceMissing(result->error);
    if (missing) {
        qCWarning(kivCredentials) << "clear: no credential service on this machine, memory only from now on";
        state->memoryOnly = true;
    } else {
        logOutcome("clear", result ? std::optional(result->error) : std::nullopt);
    }
}
