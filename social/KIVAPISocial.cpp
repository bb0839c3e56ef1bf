// The social operations of the client: thin wrappers around request with the checks that
// keep a feed to its own surface. Both checks fail closed.

#include "client/KIVAPI.h"
#include "client/KIVOrigin.h"
#include "social/KIVFeedPath.h"
#include "social/KIVSocialRecords.h"
#include "social/KIVSurface.h"

#include <QCoreApplication>

namespace {

QString foreignFeedMessage()
{
    return QCoreApplication::translate("KIVAPI", "The service returned a different feed. Publishing is unavailable.");
}

// Post ids and actions are data: each is one path segment, whatever characters it holds.
QString postPath(const QString& postID)
{
    return QStringLiteral("/v1/social/posts/") + kivPathSegment(postID);
}

} // namespace

QCoro::Task<> KIVAPI::requireSocialReady(KIVSurface surface, std::stop_token stop)
{
    const auto capabilities = co_await request<KIVSocialCapabilities>(QStringLiteral("/v1/social/capabilities"),
                                                                      QStringLiteral("GET"), std::move(stop));
    if (capabilities.surfaces) {
        const auto entry = capabilities.surfaces->find(kivSurfaceRawValue(surface));
        if (entry != capabilities.surfaces->end() && entry->second.textPosts.value_or(false))
            co_return;
    }
    throw KIVServiceError::unavailable(tr("This feed needs a server update. Publishing is unavailable."));
}

QCoro::Task<std::vector<KIVSocialPost>> KIVAPI::socialFeed(KIVSurface surface, QString mode, QString query,
                                                           std::stop_token stop)
{
    const QString path = kivFeedPath(surface, mode, query);
    KIVSocialFeed feed = co_await request<KIVSocialFeed>(path, QStringLiteral("GET"), std::move(stop));

    // The whole reply is refused when it, or any one post, belongs to another surface.
    const QString expected = kivSurfaceRawValue(surface);
    if (feed.surface != expected)
        throw KIVServiceError::unavailable(foreignFeedMessage());
    for (const KIVSocialPost& post : feed.posts) {
        if (post.surface != expected)
            throw KIVServiceError::unavailable(foreignFeedMessage());
    }
    co_return std::move(feed.posts);
}

QCoro::Task<> KIVAPI::publish(KIVSurface surface, QString body, QString audience)
{
    // The limit applies to the text as typed; trailing line breaks count.
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty() || body.toUcs4().size() > kivSurfaceMaxLength(surface))
        throw KIVServiceError::unavailable(tr("Check your post length."));

    co_await requireSocialReady(surface);
    const KIVPublishBody record{trimmed, audience};
    co_await request<EmptyResponse>(QStringLiteral("/v1/social/") + kivSurfaceAPIPath(surface) +
                                        QStringLiteral("/posts"),
                                    QStringLiteral("POST"), record);
}

QCoro::Task<> KIVAPI::postAction(QString postID, QString action)
{
    const EmptyResponse empty; // named: see reply()
    const QString path = postPath(postID) + QLatin1Char('/') + kivPathSegment(action);
    co_await request<EmptyResponse>(path, QStringLiteral("POST"), empty);
}

QCoro::Task<std::vector<KIVSocialComment>> KIVAPI::comments(QString postID)
{
    KIVComments list = co_await request<KIVComments>(postPath(postID) + QStringLiteral("/comments"),
                                                     QStringLiteral("GET"));
    co_return std::move(list.comments);
}

QCoro::Task<KIVSocialComment> KIVAPI::reply(QString postID, QString body)
{
    // A named body: GCC 12 destroys a braced temporary inside co_await twice.
    KIVReplyBody record;
    record.body = std::move(body);
    co_return co_await request<KIVSocialComment>(postPath(postID) + QStringLiteral("/comments"), QStringLiteral("POST"),
                                                 record);
}
