#pragma once
// Where a request path may lead: the bearer token goes to the configured origin only, and an id
// given by the server stays inside its own path segment.

#include <QString>
#include <QUrl>
#include <optional>

// The URL that path resolves to against base, or std::nullopt when it is not a strict URL
// reference or leaves base's origin (scheme https, host, port) or carries user-info.
std::optional<QUrl> kivSameOriginURL(const QUrl& base, const QString& path);

// An id (conversation, post, action, Kiv ID) as exactly one path segment: its UTF-8 bytes
// percent-encoded except the unreserved characters, so "/", "?", "#" and "%" stay data. QUrl
// decodes %2E back to "." and then removes dot segments, so an id that is "." or ".." cannot be
// carried at all: it fails with KIVURLError(badURL) before anything is sent.
QString kivPathSegment(const QString& id);
