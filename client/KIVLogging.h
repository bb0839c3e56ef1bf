#pragma once
// The app's logging categories. Every one is off at every level until a rule turns it on
// (QT_LOGGING_RULES="kiv.*=true", or qtlogging.ini): by default the app prints nothing.
//   kiv.network      one line per exchange: method, path with ids and query values masked,
//                    status or failure kind, duration
//   kiv.session      restore, sign-in, sign-out and registration outcomes
//   kiv.credentials  token store operations and whether the credential service answered
//   kiv.screens      appear/disappear, loads started/finished/cancelled, counts
// A line never carries a secret (token, password, code, verification token), anything a person
// wrote (messages, posts, replies, drafts, titles) or anything the user typed (logins, emails,
// Kiv IDs, searches).

#include <QLoggingCategory>
#include <QString>
#include <exception>

class QUrl;

Q_DECLARE_LOGGING_CATEGORY(kivNetwork)
Q_DECLARE_LOGGING_CATEGORY(kivSession)
Q_DECLARE_LOGGING_CATEGORY(kivCredentials)
Q_DECLARE_LOGGING_CATEGORY(kivScreens)

// A request's path for a log line: the segment after a collection ("conversations", "users",
// "posts") reads "{id}" (a Kiv ID there is what the user typed) and every query value "…".
QString kivLogPath(const QUrl& url);

// What kind of failure an error is, in words that carry none of its data: "http 401",
// "time-out", "cancelled", "transport HostNotFoundError", "reply not readable", …
QString kivLogFailure(const std::exception& error);
QString kivLogFailure(std::exception_ptr error);
