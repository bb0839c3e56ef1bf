#include "client/KIVKeychainSession.h"

#include <QCoroSignal>
#include <QStringDecoder>
#include <chrono>
#include <qt6keychain/keychain.h>

struct KIVKeychainSession::State {
    QString service;
    QString account;
    bool memoryOnly = false;
    // What this process last read from or put into the store. The credential store stays the only
    // place that keeps the token; the copy spares a D-Bus round trip per request and keeps reads
    // in step with writes asked for a moment earlier.
    std::optional<std::optional<QString>> known;
};

namespace {

// A credential service that does not answer within this time is treated as failing.
constexpr std::chrono::milliseconds jobTimeLimit{5000};

// No credential service on this machine (no session bus, no Secret Service).
bool serviceMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::OtherError;
}

template <class Job>
Job* makeJob(const KIVKeychainSession::State& state)
{
    auto job = new Job(state.service);
    job->setKey(state.account);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

// QtKeychain runs its jobs one at a time in the order they were started. std::nullopt when the
// service did not answer in time (seen with Secret Service under load): the caller carries on.
template <class Job>
QCoro::Task<std::optional<QKeychain::Error>> run(Job* job)
{
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, jobTimeLimit);
    if (!finished)
        co_return std::nullopt;
    co_return job->error();
}

} // namespace

KIVKeychainSession::KIVKeychainSession(QString service, QString account)
    : m_state(std::make_shared<State>(State{std::move(service), std::move(account)}))
{
}

KIVKeychainSession::~KIVKeychainSession() = default;

const QString& KIVKeychainSession::service() const { return m_state->service; }
const QString& KIVKeychainSession::account() const { return m_state->account; }
bool KIVKeychainSession::memoryOnly() const { return m_state->memoryOnly; }

QCoro::Task<std::optional<QString>> KIVKeychainSession::read()
{
    auto state = m_state;
    if (state->known)
        co_return std::optional<QString>(*state->known);
    auto job = makeJob<QKeychain::ReadPasswordJob>(*state);
    const auto error = co_await run(job);
    if (state->known) // a write or clear was asked meanwhile: it wins
        co_return std::optional<QString>(*state->known);
    if (!error)
        co_return std::nullopt;
    if (*error != QKeychain::NoError) {
        if (serviceMissing(*error)) {
            state->memoryOnly = true;
            state->known.emplace(std::nullopt);
        } else if (*error == QKeychain::EntryNotFound) {
            state->known.emplace(std::nullopt);
        }
        co_return std::nullopt;
    }
    const QByteArray bytes = job->binaryData();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = decoder.decode(bytes);
    if (decoder.hasError())
        co_return std::nullopt;
    state->known.emplace(token);
    co_return token;
}

QCoro::Task<> KIVKeychainSession::write(QString token)
{
    auto state = m_state;
    state->known.emplace(token);
    if (state->memoryOnly)
        co_return;
    // Writing the item replaces any earlier one with the same service and account.
    auto job = makeJob<QKeychain::WritePasswordJob>(*state);
    job->setBinaryData(token.toUtf8());
    const auto error = co_await run(job);
    if (error && serviceMissing(*error))
        state->memoryOnly = true; // the token then lives in memory for this run only
}

QCoro::Task<> KIVKeychainSession::clear()
{
    auto state = m_state;
    state->known.emplace(std::nullopt);
    if (state->memoryOnly)
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(*state);
    const auto error = co_await run(job);
    if (error && serviceMissing(*error))
        state->memoryOnly = true;
}
