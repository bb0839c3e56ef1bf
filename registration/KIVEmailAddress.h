#pragma once
// How an email address typed by a person is sent to the server.

#include <QString>

// White space and line breaks removed at both ends, then Unicode lower case (not the device locale's).
inline QString kivNormalizedEmail(const QString& typed)
{
    return typed.trimmed().toLower();
}
