#include "client/KIVKeychainSession.h"

#include <QCoroSignal>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

struct KIVKeychainSession::State {
    QString service;
    QString account;
    bool memoryOnly = false;
    std::optional<QString> memory;
};

namespace {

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

// QtKeychain runs its jobs one at a time in the order they were started, which keeps
// a clear followed by a write in that order.
template <class Job>
QCoro::Task<QKeychain::Error> run(Job* job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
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
    if (state->memoryOnly)
        co_return std::optional<QString>(state->memory);
    auto job = makeJob<QKeychain::ReadPasswordJob>(*state);
    const auto error = co_await run(job);
    if (error != QKeychain::NoError) {
        if (serviceMissing(error)) {
            state->memoryOnly = true;
            co_return std::optional<QString>(state->memory);
        }
        co_return std::nullopt;
    }
    const QByteArray bytes = job->binaryData();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = decoder.decode(bytes);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<> KIVKeychainSession::write(QString token)
{
    auto state = m_state;
    if (!state->memoryOnly) {
        // Writing the item replaces any earlier one with the same service and account.
        auto job = makeJob<QKeychain::WritePasswordJob>(*state);
        job->setBinaryData(token.toUtf8());
        const auto error = co_await run(job);
        if (error == QKeychain::NoError || !serviceMissing(error))
            co_return;
        state->memoryOnly = true;
    }
    state->memory = std::move(token);
}

QCoro::Task<> KIVKeychainSession::clear()
{
    auto state = m_state;
    state->memory.reset();
    if (state->memoryOnly)
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(*state);
    const auto error = co_await run(job);
    if (serviceMissing(error))
        state->memoryOnly = true;
}
