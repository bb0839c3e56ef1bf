// Any mode and search text through the feed path: the path must stay on the service's origin,
// keep its own path, and carry exactly two query items whose bytes decode to the text given.
#include "client/KIVOrigin.h"
#include "social/KIVFeedPath.h"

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
        if (url->path() != QStringLiteral("/v1/social/") + kivSurfaceAPIPath(surface) + QStringLiteral("/feed") ||
            url->hasFragment())
            std::abort();
        // The query exactly as it goes on the wire: two items, each value the UTF-8 of the text.
        // (Compared as bytes: Qt's own decoder turns noncharacters such as U+FFFFF into U+FFFD.)
        const QList<QByteArray> items = url->query(QUrl::FullyEncoded).toLatin1().split('&');
        if (items.size() != 2 || !items[0].startsWith("mode=") || !items[1].startsWith("q="))
            std::abort();
        if (QByteArray::fromPercentEncoding(items[0].mid(5)) != mode.toUtf8() ||
            QByteArray::fromPercentEncoding(items[1].mid(2)) != query.toUtf8())
            std::abort();
    }
    return 0;
}
