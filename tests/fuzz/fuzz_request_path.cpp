// Any path a request could be given: it resolves to the configured origin with no user-info,
// or it is refused. The accepted URL is checked again after a round trip through its text,
// which is what reaches the network layer.
#include "client/KIVOrigin.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool onOrigin(const QUrl& url, const QUrl& base)
{
    return url.isValid() && url.scheme() == QLatin1String("https")
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(443) == base.port(443)
        && url.userInfo().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QUrl bases[] = {QUrl(QStringLiteral("https://localhost:8443")),
                                 QUrl(QStringLiteral("https://api.kiv.example"))};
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
