// Any path a request could be given: it resolves to the configured origin with no user-info,
// or it is refused. The accepted URL is checked again after a round trip through its text,
// which is what reaches the network layer. The same input taken as an id from the server: as a
// path segment it stays one segment under its parent and reaches the server unchanged, or it is
// refused ("." and ".." only).
#include "client/KIVErrors.h"
#include "client/KIVOrigin.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool onOrigin(const QUrl& url, const QUrl& base)
{
    return url.isValid() && url.scheme() == QLatin1String("https") &&
        url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(443) == base.port(443) &&
        url.userInfo().isEmpty();
}

// "/v1/x/" + segment + "/y" stays under /v1/x/, with the segment carrying exactly the id's bytes.
void checkSegment(const QString& id, const QUrl& base)
{
    QString segment;
    try {
        segment = kivPathSegment(id);
    } catch (const KIVURLError&) {
        if (id != QLatin1String(".") && id != QLatin1String(".."))
            std::abort();
        return;
    }
    if (segment.contains(QLatin1Char('/')) || segment.contains(QLatin1Char('?')) || segment.contains(QLatin1Char('#')))
        std::abort();
    const auto url = kivSameOriginURL(base, QStringLiteral("/v1/x/") + segment + QStringLiteral("/y"));
    if (!url || url->hasQuery() || url->hasFragment())
        std::abort();
    const QString path = url->path(QUrl::FullyEncoded);
    const QString parent = QStringLiteral("/v1/x/");
    const QString child = QStringLiteral("/y");
    if (!path.startsWith(parent) || !path.endsWith(child) || path.size() < parent.size() + child.size())
        std::abort();
    const QString middle = path.mid(parent.size(), path.size() - parent.size() - child.size());
    if (middle.contains(QLatin1Char('/')) || QByteArray::fromPercentEncoding(middle.toLatin1()) != id.toUtf8())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QUrl bases[] = {QUrl(QStringLiteral("https://localhost:8443")),
                                 QUrl(QStringLiteral("https://api.kiv.example"))};
    checkSegment(path, bases[0]);
    for (const QUrl& base : bases) {
        const auto url = kivSameOriginURL(base, path);
        if (!url)
            continue;
        if (!onOrigin(*url, base))
            std::abort();
        const QUrl reparsed(url->toString(QUrl::FullyEncoded), QUrl::StrictMode);
        if (!onOrigin(reparsed, base) || reparsed.authority() != url->authority())
            std::abort();
    }
    return 0;
}
