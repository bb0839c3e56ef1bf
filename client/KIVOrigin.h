#pragma once
// Where a request path may lead: the bearer token goes to the configured origin only.

#include <QString>
#include <QUrl>
#include <optional>

// The URL that path resolves to against base, or std::nullopt when it is not a strict URL
// reference or leaves base's origin (scheme https, host, port) or carries user-info.
std::optional<QUrl> kivSameOriginURL(const QUrl& base, const QString& path);
