#pragma once
// The local checks on the details of a new account, before any code is requested.

#include <QString>

struct KIVRegistrationDetails {
    QString name;
    QString username;
    QString email;
    QString password;
    QString confirm;

    // All nine rules hold: username and email patterns, a display name, a password of 12 to
    // 128 UTF-8 bytes equal to its confirmation and holding upper case, lower case, digit and
    // punctuation or symbol.
    bool valid() const;
};
