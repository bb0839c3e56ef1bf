/*
 * Builds a feed request's path and query from the surface, mode and search text.
 */
#include "social/KIVFeedPath.h"

#include <QUrl>

namespace {

QString queryItem(const QString& name, const QString& value)
{
    // Percent-encoded output is pure ASCII, so the Latin-1 conversion loses nothing. An empty
    // value still leaves "q=".
    return QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
}

} // namespace

QString kivFeedPath(KIVSurface surface, const QString& mode, const QString& query)
{
    // Both items, always, "mode" first.
    return QStringLiteral("/v1/social/") + kivSurfaceAPIPath(surface) + QStringLiteral("/feed?") +
        queryItem(QStringLiteral("mode"), mode) + QLatin1Char('&') + queryItem(QStringLiteral("q"), query);
}
