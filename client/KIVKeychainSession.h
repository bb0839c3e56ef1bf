#pragma once
// The token in the platform's credential store (Secret Service, Keychain, Credential Manager)
// through QtKeychain: one item named by the build's service identifier and "kiv_session",
// holding the token's UTF-8 bytes. Where no credential service answers, the token is kept in
// process memory for this run only; it is never written to a file of ours.

#include "client/KIVTokenStore.h"

#include <memory>

class KIVKeychainSession final : public KIVTokenStore {
public:
    explicit KIVKeychainSession(QString service, QString account = QStringLiteral("kiv_session"));
    ~KIVKeychainSession() override;

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString token) override;
    QCoro::Task<> clear() override;
    bool keepsAcrossRestarts() const override { return !memoryOnly(); }

    const QString& service() const;
    const QString& account() const;
    // True once the credential service was found missing and the memory fallback took over.
    bool memoryOnly() const;

    struct State;

private:
    // One read job and what it found (the store's copy updated), for read() and those it lets wait.
    static QCoro::Task<std::optional<QString>> readService(std::shared_ptr<State> state);

    // Shared with jobs in flight, so a job that finishes after the store is gone touches nothing freed.
    std::shared_ptr<State> m_state;
};
