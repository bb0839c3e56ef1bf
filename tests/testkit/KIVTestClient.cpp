/*
 * Builds API clients that trust the build's test CA, and lets synchronous tests use their
 * coroutine token store through kivAwait().
 */
#include "KIVTestClient.h"

QList<QSslCertificate> kivTestCA()
{
    return QSslCertificate::fromPath(QStringLiteral(KIV_TEST_CA), QSsl::Pem);
}

std::unique_ptr<KIVAPI> kivTestClient(const QUrl& baseURL, std::unique_ptr<KIVTokenStore> store)
{
    return std::make_unique<KIVAPI>(baseURL, kivTestCA(), std::move(store));
}

std::unique_ptr<KIVAPI> kivTestClient(const KIVTestServer& server, std::optional<QString> storedToken)
{
    auto store = std::make_unique<KIVMemoryTokenStore>();
    // Finishes before the client is built, so the client's first read already finds the token.
    if (storedToken)
        kivAwait(store->write(*storedToken));
    return kivTestClient(server.baseURL(), std::move(store));
}

std::optional<QString> kivStoredToken(KIVAPI& api)
{
    return kivAwait(api.token());
}
