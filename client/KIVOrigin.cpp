/*
 * Resolves request paths against the server's base URL and encodes ids for them, refusing whatever
 * would lead elsewhere.
 */
#include "client/KIVOrigin.h"

#include "client/KIVErrors.h"

std::optional<QUrl> kivSameOriginURL(const QUrl& base, const QString& path)
{
    const QUrl reference(path, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    const QUrl url = base.resolved(reference);
    // Checked after resolving, because //other/x looks relative yet names another host. A missing
    // port counts as 443.
    const bool sameOrigin = url.isValid() && url.scheme() == QLatin1String("https") &&
        url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(443) == base.port(443) &&
        url.userInfo().isEmpty();
    if (!sameOrigin)
        return std::nullopt;
    return url;
}

QString kivPathSegment(const QString& id)
{
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw KIVURLError(KIVURLError::Code::badURL);
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
