/*
 * Builds the JSON that a scripted server returns in the social tests, and the paths under which
 * those replies are registered. Single posts are composed first and then joined into a feed reply.
 * Text is put into the JSON without escaping, so callers must pass text that needs none.
 */
#pragma once
// Reply bodies shared by the social tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace socialfixture {

inline const QString capabilitiesPath = QStringLiteral("/v1/social/capabilities");
inline const QByteArray bothReady =
    "{\"surfaces\":{\"kivlive\":{\"text_posts\":true},\"kivplus\":{\"text_posts\":true}}}";

inline QByteArray post(const QString& id, const QString& surface,
                       const QString& body = QStringLiteral("Hello from Kiv"),
                       const QString& audience = QStringLiteral("public"), int likes = 4, int comments = 1,
                       bool liked = false, bool saved = false)
{
    // The four texts are filled in by one call, so a marker inside one is not replaced by another.
    return QStringLiteral(
               "{\"id\":\"%1\",\"surface\":\"%2\",\"author_user_id\":\"u1\",\"body\":\"%3\",\"audience\":\"%4\","
               "\"created_at\":\"2026-03-01T09:30:00Z\",\"like_count\":%5,\"comment_count\":%6,"
               "\"liked\":%7,\"saved\":%8}")
        .arg(id, surface, body, audience)
        .arg(likes)
        .arg(comments)
        .arg(liked ? "true" : "false", saved ? "true" : "false")
        .toUtf8();
}

inline QByteArray feed(const QString& surface, const QList<QByteArray>& posts = {})
{
    QByteArray joined;
    for (const QByteArray& p : posts)
        joined += (joined.isEmpty() ? "" : ",") + p;
    return "{\"surface\":\"" + surface.toUtf8() + "\",\"posts\":[" + joined + "]}";
}

inline QString feedPath(const QString& apiPath, const QString& mode = QStringLiteral("latest"), const QString& q = {})
{
    // `q` must already be percent-encoded. Filling all three in one call keeps its codes from
    // being taken for place markers.
    return QStringLiteral("/v1/social/%1/feed?mode=%2&q=%3").arg(apiPath, mode, q);
}

} // namespace socialfixture
