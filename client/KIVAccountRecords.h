/*
 * Carries the sign-in request and the server's replies as plain value records. Each record lists
 * its fields in a static wireFields(), which pairs a wire name with a member pointer, so the two
 * names can differ. The session record nests the account record, which brings its own table for
 * that inner object.
 */
#pragma once
// The records of the authentication endpoints.

#include "client/KIVWire.h"

#include <QMetaType>

struct KIVAccountDTO {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString kivID MEMBER kivID)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString preferredLanguage MEMBER preferredLanguage)
public:
    QString id;
    QString kivID;
    QString username;
    QString email;
    QString displayName;
    QString preferredLanguage;

    // The member pointers tie wire names to fields: kiv_id goes with kivID. Changing a string here
    // changes the protocol, while renaming a member does not.
    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVAccountDTO;
        return std::tuple{required("id", &R::id),
                          required("username", &R::username),
                          required("email", &R::email),
                          required("kiv_id", &R::kivID),
                          required("display_name", &R::displayName),
                          required("preferred_language", &R::preferredLanguage)};
    }
    // Compares all six fields, so a different display name alone makes two records unequal.
    bool operator==(const KIVAccountDTO&) const = default;
};
// Lets the record travel inside a QVariant, the type of KIVAPI's account property.
Q_DECLARE_METATYPE(KIVAccountDTO)

struct KIVSessionDTO {
    QString token;
    KIVAccountDTO account;
    QString expiresAt;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVSessionDTO;
        return std::tuple{required("token", &R::token), required("account", &R::account),
                          required("expires_at", &R::expiresAt)};
    }
};

struct KIVSignInBody {
    QString identifier;
    QString password;

    static auto wireFields()
    {
        using namespace kivwire;
        using R = KIVSignInBody;
        return std::tuple{required("identifier", &R::identifier), required("password", &R::password)};
    }
};

// The server's error body; read leniently by kivDecodeFailureCode, never failing a request by itself.
struct KIVApiFailure {
    QString error;

    static auto wireFields()
    {
        using namespace kivwire;
        return std::tuple{required("error", &KIVApiFailure::error)};
    }
};
