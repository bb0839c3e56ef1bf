/*
 * Carries the data of the account-creation requests and replies. The steps hand values on: the
 * challenge's id goes back with the address and the code, and the token from that verification
 * goes into the register body. Each wireFields() pairs wire names with the members that hold their
 * values.
 */
#pragma once
// The records of account creation: the server's readiness policy, the emailed code, its
// verification, and the new account's details.

#include "client/KIVWire.h"

#include <optional>

struct KIVEmailPolicy {
    // requireRegistrationReady() lets registration go on only when both flags are true.
    bool required = false;
    bool configured = false;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVEmailPolicy;
        // Qualified because the member named required hides the helper that the using directive
        // brings in.
        return std::tuple{kivwire::required("required", &R::required), kivwire::required("configured", &R::configured)};
    }
};

struct KIVAuthCapabilities {
    // Absent or null: the server has no email verification policy.
    std::optional<KIVEmailPolicy> email_verification;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{optional("email_verification", &KIVAuthCapabilities::email_verification)};
    }
};

struct KIVEmailChallenge {
    QString challenge_id;
    // Kept as the server wrote it; only the registration screen reads it, for its expiry check.
    QString expires_at;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVEmailChallenge;
        return std::tuple{required("challenge_id", &R::challenge_id), required("expires_at", &R::expires_at)};
    }
    // Compares expires_at as text, so one instant written in two ways makes two different
    // challenges.
    bool operator==(const KIVEmailChallenge&) const = default;
};

struct KIVEmailVerification {
    // createAccount() goes on only if this is true and the token is not empty.
    bool verified = false;
    QString verification_token;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVEmailVerification;
        return std::tuple{required("verified", &R::verified), required("verification_token", &R::verification_token)};
    }
};

struct KIVEmailRequest {
    QString email;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("email", &KIVEmailRequest::email)};
    }
};

// verifyRequest() fills this by position and all members are QString, so reordering them would
// still compile but send values under the wrong names.
struct KIVEmailVerifyRequest {
    QString challenge_id;
    QString email;
    QString code;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVEmailVerifyRequest;
        return std::tuple{required("challenge_id", &R::challenge_id), required("email", &R::email),
                          required("code", &R::code)};
    }
};

// registerBody() fills this by position too, so the member order matters here as well.
struct KIVRegisterBody {
    QString username;
    QString email;
    QString password;
    QString display_name;
    QString preferred_language;
    // registerAccount() refuses an empty token before it sends anything.
    QString verification_token;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVRegisterBody;
        return std::tuple{required("username", &R::username),
                          required("email", &R::email),
                          required("password", &R::password),
                          required("display_name", &R::display_name),
                          required("preferred_language", &R::preferred_language),
                          required("verification_token", &R::verification_token)};
    }
};
