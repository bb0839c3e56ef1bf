// Any mode and search text through the feed path: the path must stay on the service's origin,
// keep its own path, and carry exactly two query items that read back as the text given.
#include "client/KIVOrigin.h"
#include "social/KIVFeedPath.h"

#include <QUrlQuery>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first zero byte splits the input into mode and search; no zero byte: all of it is the search.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString mode = split < 0 ? QStringLiteral("latest") : QString::fromUtf8(bytes.left(split));
    const QString query = QString::fromUtf8(split < 0 ? bytes : bytes.mid(split + 1));

    static const QUrl base(QStringLiteral("https://localhost:8443"));
    for (const KIVSurface surface : kivAllSurfaces()) {
        const auto url = kivSameOriginURL(base, kivFeedPath(surface, mode, query));
        if (!url)
            std::abort(); // a search must never make the request fail before it is sent
        if (url->path() != QStringLiteral("/v1/social/") + kivSurfaceAPIPath(surface) + QStringLiteral("/feed")
            || url->hasFragment())
            std::abort();
        const QUrlQuery items(*url);
        const auto pairs = items.queryItems(QUrl::FullyDecoded);
        if (pairs.size() != 2 || pairs[0].first != QLatin1String("mode") || pairs[1].first != QLatin1String("q"))
            std::abort();
        if (pairs[0].second != mode || pairs[1].second != query)
            std::abort();
    }
    return 0;
}
