#pragma once
// Helpers for tests of the client: a KIVAPI for the test server, and awaiting a task
// on the event loop with its failure rethrown.

#include "KIVTestServer.h"
#include "client/KIVAPI.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

QList<QSslCertificate> kivTestCA();

// A client of `server` that trusts the test CA and keeps its token in memory.
std::unique_ptr<KIVAPI> kivTestClient(const KIVTestServer& server, std::optional<QString> storedToken = std::nullopt);
std::unique_ptr<KIVAPI> kivTestClient(const QUrl& baseURL, std::unique_ptr<KIVTokenStore> store);

// The token currently stored by `api` (awaits the store).
std::optional<QString> kivStoredToken(KIVAPI& api);

namespace kivtest_detail {
template <class T> struct AwaitState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};
template <> struct AwaitState<void> {
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <class T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace kivtest_detail

// Runs the event loop until `task` ends; returns its value or rethrows its failure.
template <class T> T kivAwait(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto state = std::make_shared<kivtest_detail::AwaitState<T>>();
    auto driver = kivtest_detail::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the awaited operation did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Awaits `task` and returns the user-facing text of its failure ("" when it succeeded).
template <class T> QString kivAwaitFailure(QCoro::Task<T> task, int timeoutMs = 30000)
{
    try {
        kivAwait(std::move(task), timeoutMs);
    } catch (const std::exception& error) {
        return kivDescribe(error);
    }
    return {};
}
