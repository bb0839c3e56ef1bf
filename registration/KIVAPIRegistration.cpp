// The account-creation operations of the client.

#include "client/KIVAPI.h"
#include "client/KIVLogging.h"
#include "registration/KIVEmailAddress.h"
#include "registration/KIVRegistrationRecords.h"

namespace {

// Request bodies are built outside the coroutines: GCC 12 mishandles temporaries inside
// aggregate initialisation in a coroutine body (they are destroyed twice).
KIVEmailRequest emailRequest(const QString& typedEmail)
{
    return KIVEmailRequest{kivNormalizedEmail(typedEmail)};
}

KIVEmailVerifyRequest verifyRequest(const KIVEmailChallenge& challenge, const QString& typedEmail, const QString& code)
{
    return KIVEmailVerifyRequest{challenge.challenge_id, kivNormalizedEmail(typedEmail), code};
}

} // namespace

QCoro::Task<> KIVAPI::requireRegistrationReady()
{
    const auto capabilities = co_await request<KIVAuthCapabilities>(QStringLiteral("/v1/auth/capabilities"),
                                                                    QStringLiteral("GET"));
    const auto& policy = capabilities.email_verification;
    if (policy && policy->required && policy->configured)
        co_return;
    throw KIVServiceError::unavailable(
        tr("Email verification is not available on the server yet. Your account was not created."));
}

QCoro::Task<KIVEmailChallenge> KIVAPI::requestEmailCode(QString email)
{
    co_await requireRegistrationReady();
    co_return co_await request<KIVEmailChallenge>(QStringLiteral("/v1/auth/otp/email/request"), QStringLiteral("POST"),
                                                  emailRequest(email));
}

QCoro::Task<KIVEmailVerification> KIVAPI::verifyEmailCode(KIVEmailChallenge challenge, QString email, QString code)
{
    // The code goes as typed; whether it was confirmed is the caller's to judge.
    co_return co_await request<KIVEmailVerification>(QStringLiteral("/v1/auth/otp/email/verify"),
                                                     QStringLiteral("POST"), verifyRequest(challenge, email, code));
}

QCoro::Task<> KIVAPI::registerAccount(KIVRegisterBody body)
{
    if (body.verification_token.isEmpty()) {
        qCWarning(kivSession) << "register: refused, the email is not verified";
        throw KIVServiceError::unavailable(tr("Verify your email first."));
    }
    QPointer<KIVAPI> self(this);
    try {
        // Checked again: a server that lost its email configuration since the code was sent refuses here.
        co_await requireRegistrationReady();
        if (!alive(self))
            throw KIVTransportError::cancellation();
        auto session = co_await request<KIVSessionDTO>(QStringLiteral("/v1/auth/register"), QStringLiteral("POST"),
                                                       body);
        if (!alive(self))
            throw KIVTransportError::cancellation();
        co_await establishSession(std::move(session));
    } catch (const std::exception& error) {
        qCWarning(kivSession).noquote() << "register: failed:" << kivLogFailure(error);
        throw;
    }
    qCInfo(kivSession) << "register: account created, signed in";
}
