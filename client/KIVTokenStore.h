#pragma once
// Where the one bearer token lives. Operations are applied in the order they were asked.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class KIVTokenStore {
public:
    virtual ~KIVTokenStore() = default;
    // The stored token, or absent; never fails (a store that cannot be read holds nothing).
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Replaces the stored token; never fails visibly.
    virtual QCoro::Task<> write(QString token) = 0;
    // Removes the stored token; harmless when nothing is stored.
    virtual QCoro::Task<> clear() = 0;
    // Whether what is written outlives this process (false where it is kept in memory only).
    virtual bool keepsAcrossRestarts() const { return false; }
};

// Keeps the token in process memory only: for tests, and the fallback where no credential
// service answers (the session then lasts for this run).
class KIVMemoryTokenStore final : public KIVTokenStore {
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> clear() override;

private:
    std::optional<QString> m_token;
};
