// The social operations against a real HTTPS server: capability rules, feed paths and the
// surface checks, publishing limits, and the post endpoints.

#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "social/KIVSocialRecords.h"
#include "social/KIVSurface.h"

#include <QTest>
#include <nlohmann/json.hpp>

namespace {

// Runs the client's social calls against a scripted server and compares both what the caller gets
// and what went over the wire. A test that needs the server registers replies by method and
// target, builds a client for that server, then waits with kivAwait for a result or with
// kivAwaitFailure for the failure text, which is empty on success. Afterwards it looks at the
// requests the server recorded. Servers and clients are local to a test, so no state carries over;
// only these constants and postJSON are shared. Failure texts are compared whole, so a changed
// wording in the client must be changed here too.
const QString capabilitiesPath = QStringLiteral("/v1/social/capabilities");
// For tests where readiness is not the subject: publish asks for the capabilities before it posts,
// so it needs this reply to get through.
const QByteArray bothReady = "{\"surfaces\":{\"kivlive\":{\"text_posts\":true},\"kivplus\":{\"text_posts\":true}}}";
const QString notReady = QStringLiteral("This feed needs a server update. Publishing is unavailable.");
// Expected both when the feed itself names another surface and when a single post in it does.
const QString foreignFeed = QStringLiteral("The service returned a different feed. Publishing is unavailable.");
// The same text covers a post that is too long and one that is blank, so the rows of publishLimits
// tell the two apart by their input only.
const QString badLength = QStringLiteral("Check your post length.");

// Joins the parts without escaping, so id and surface must hold no quotes or backslashes.
// feedPaths reads back the like count 4 and the time, and feedPostMissingAFieldFailsDecoding cuts
// out the saved item by its exact text, so change these together.
QByteArray postJSON(const char* id, const char* surface)
{
    // The first operand must be a QByteArray: two plain char pointers cannot be joined with +.
    return QByteArray("{\"id\":\"") + id + "\",\"surface\":\"" + surface +
        "\",\"author_user_id\":\"u1\",\"body\":\"hi\",\"audience\":\"public\",\"created_at\":\"2026-01-02T03:04:05Z\","
        "\"like_count\":4,\"comment_count\":1,\"liked\":false,\"saved\":true}";
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot named before the suffix, which then runs once per row.
class TestSocialOperations : public QObject {
    Q_OBJECT

private slots:
    // A surface has three spellings that must not be mixed up: for plus, the raw value kivplus in
    // JSON, the title KivPlus on screen and the segment plus in paths.
    void surfacesHaveTheirFixedProperties()
    {
        QCOMPARE(kivSurfaceRawValue(KIVSurface::live), QStringLiteral("kivlive"));
        QCOMPARE(kivSurfaceTitle(KIVSurface::plus), QStringLiteral("KivPlus"));
        QCOMPARE(kivSurfaceAPIPath(KIVSurface::plus), QStringLiteral("plus"));
        QCOMPARE(kivSurfaceMaxLength(KIVSurface::live), 10000);
        QCOMPARE(kivSurfaceMaxLength(KIVSurface::plus), 280);
        QCOMPARE(kivSurfaceFromRawValue(QStringLiteral("kivplus")), std::optional(KIVSurface::plus));
        // Parsing takes the raw value alone and minds its case: neither the title nor the path
        // segment is accepted in its place.
        QCOMPARE(kivSurfaceFromRawValue(QStringLiteral("KivLive")), std::nullopt);
        QCOMPARE(kivSurfaceFromRawValue(QStringLiteral("live")), std::nullopt);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument. The order, live before plus, is part of the check.
        QVERIFY((kivAllSurfaces() == std::array{KIVSurface::live, KIVSurface::plus}));
    }

    // Only a literal true makes a surface ready. A missing, null or false value must give the
    // ordinary "not ready" failure and not a decoding error, since the text is compared exactly.
    void capabilityMap_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("liveReady");
        QTest::addColumn<bool>("plusReady");
        QTest::newRow("live only") << QByteArray("{\"surfaces\":{\"kivlive\":{\"text_posts\":true}}}") << true << false;
        QTest::newRow("both") << bothReady << true << true;
        // The map is keyed by raw value, so the path segments live and plus count as unknown keys
        // and leave both surfaces unready.
        QTest::newRow("keyed by path segment")
            << QByteArray("{\"surfaces\":{\"live\":{\"text_posts\":true},\"plus\":{\"text_posts\":true}}}") << false
            << false;
        QTest::newRow("empty object") << QByteArray("{}") << false << false;
        QTest::newRow("surfaces null") << QByteArray("{\"surfaces\":null}") << false << false;
        // Covers two shapes in one body: a null flag for kivlive and no flag at all for kivplus.
        QTest::newRow("text_posts null") << QByteArray(
                                                "{\"surfaces\":{\"kivlive\":{\"text_posts\":null},\"kivplus\":{}}}")
                                         << false << false;
        QTest::newRow("text_posts false")
            << QByteArray("{\"surfaces\":{\"kivlive\":{\"text_posts\":false},\"kivplus\":{\"text_posts\":true}}}")
            << false << true;
    }
    // Both surfaces are asked against the same reply, so a row also shows that one being ready
    // does not open the other.
    void capabilityMap()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, liveReady);
        QFETCH(bool, plusReady);
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, body});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QCOMPARE(kivAwaitFailure(api->requireSocialReady(KIVSurface::live)), liveReady ? QString() : notReady);
        QCOMPARE(kivAwaitFailure(api->requireSocialReady(KIVSurface::plus)), plusReady ? QString() : notReady);
    }

    // A 404 means that the endpoint itself is absent, which gets a message of its own, distinct
    // from notReady. The server's error code not_found does not appear in it.
    void missingCapabilityEndpointIsNotAServerUpdate()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {404, "{\"error\":\"not_found\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QCOMPARE(kivAwaitFailure(api->requireSocialReady(KIVSurface::live)),
                 QStringLiteral("This service is not available on the server yet."));
    }

    // The exact bytes on the wire: both items always present, every reserved character escaped.
    void feedPaths_data()
    {
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("target");
        // An empty query still sends "q=" with nothing after it.
        QTest::newRow("live latest") << false << "latest"
                                     << ""
                                     << "/v1/social/live/feed?mode=latest&q=";
        QTest::newRow("plus following") << true << "following"
                                        << ""
                                        << "/v1/social/plus/feed?mode=following&q=";
        QTest::newRow("space") << false << "latest"
                               << "hello world"
                               << "/v1/social/live/feed?mode=latest&q=hello%20world";
        // Servers commonly read a bare plus in a query as a space, so "c++" has to travel as
        // c%2B%2B.
        QTest::newRow("plus signs") << false << "saved"
                                    << "c++"
                                    << "/v1/social/live/feed?mode=saved&q=c%2B%2B";
        // Left unescaped, this would read as q=a followed by a second item b=c.
        QTest::newRow("ampersand and equals") << false << "latest"
                                              << "a&b=c"
                                              << "/v1/social/live/feed?mode=latest&q=a%26b%3Dc";
        // A bare hash would start the fragment, which is not sent to the server, and the search
        // would arrive empty.
        QTest::newRow("hash") << true << "latest"
                              << "#tag"
                              << "/v1/social/plus/feed?mode=latest&q=%23tag";
        // Escaping works on UTF-8 bytes: ü becomes C3 BC and ß becomes C3 9F, so two letters turn
        // into four escapes.
        QTest::newRow("non-ASCII") << false << "latest" << QStringLiteral("Grüße")
                                   << "/v1/social/live/feed?mode=latest&q=Gr%C3%BC%C3%9Fe";
        QTest::newRow("unreserved kept") << false << "latest"
                                         << "a-b_c.d~e"
                                         << "/v1/social/live/feed?mode=latest&q=a-b_c.d~e";
    }
    // Exactly one request is expected, so loading a feed does not ask for the capabilities first,
    // unlike publishing.
    void feedPaths()
    {
        QFETCH(bool, plus);
        QFETCH(QString, mode);
        QFETCH(QString, query);
        QFETCH(QString, target);
        const KIVSurface surface = plus ? KIVSurface::plus : KIVSurface::live;
        KIVTestServer server;
        // The reply has to name the requested surface on the feed and on the post, or the client
        // would refuse it as foreign.
        server.on("GET", target,
                  {200,
                   QByteArray("{\"surface\":\"") + kivSurfaceRawValue(surface).toUtf8() + "\",\"posts\":[" +
                       postJSON("p1", plus ? "kivplus" : "kivlive") + "]}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        const auto posts = kivAwait(api->socialFeed(surface, mode, query));
        QCOMPARE(posts.size(), 1u);
        QCOMPARE(posts[0].id, QStringLiteral("p1"));
        QCOMPARE(posts[0].likeCount, 4);
        // The time stays the string the server sent; it is not parsed or put into another format.
        QCOMPARE(posts[0].createdAt, QStringLiteral("2026-01-02T03:04:05Z"));
        QCOMPARE(server.requests().size(), 1u);
        QCOMPARE(server.requests()[0].target, target);
    }

    // An empty failure in a row means that the feed must be accepted.
    void feedOfAnotherSurfaceFailsClosed_data()
    {
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("empty live feed on live")
            << false << QByteArray("{\"surface\":\"kivlive\",\"posts\":[]}") << QString();
        // With no posts to inspect, the mismatch can only be found in the feed's own surface
        // value.
        QTest::newRow("empty live feed on plus")
            << true << QByteArray("{\"surface\":\"kivlive\",\"posts\":[]}") << foreignFeed;
        // The feed and its first post match, and only p2 is foreign. The whole feed is refused; p2
        // is not just dropped from the list.
        QTest::newRow("one foreign post")
            << false
            << QByteArray("{\"surface\":\"kivlive\",\"posts\":[" + postJSON("p1", "kivlive") + "," +
                          postJSON("p2", "kivplus") + "]}")
            << foreignFeed;
        QTest::newRow("other capitalisation")
            << false << QByteArray("{\"surface\":\"KivLive\",\"posts\":[]}") << foreignFeed;
    }
    // The path follows the requested surface while the body comes from the row, which is how the
    // two can disagree.
    void feedOfAnotherSurfaceFailsClosed()
    {
        QFETCH(bool, plus);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        const KIVSurface surface = plus ? KIVSurface::plus : KIVSurface::live;
        KIVTestServer server;
        server.on("GET", QStringLiteral("/v1/social/%1/feed?mode=latest&q=").arg(kivSurfaceAPIPath(surface)),
                  {200, body});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QCOMPARE(kivAwaitFailure(api->socialFeed(surface, QStringLiteral("latest"), QString())), failure);
    }

    // A missing flag is not taken as false: the load fails, and the failure text names the field.
    void feedPostMissingAFieldFailsDecoding()
    {
        KIVTestServer server;
        QByteArray post = postJSON("p1", "kivlive");
        // The item goes together with its leading comma, so the JSON stays well formed and the
        // failure is about the missing field, not the syntax.
        post.replace(",\"saved\":true", "");
        server.on("GET",
                  "/v1/social/live/feed?mode=latest&q=", {200, "{\"surface\":\"kivlive\",\"posts\":[" + post + "]}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        const QString failure = kivAwaitFailure(api->socialFeed(KIVSurface::live, QStringLiteral("latest"), QString()));
        QVERIFY2(failure.contains(QStringLiteral("saved")), qPrintable(failure));
    }

    // The length is counted in scalars on the text as typed; nothing at all is sent when it fails.
    void publishLimits_data()
    {
        // Tells the ways of counting apart. One family is 8 UTF-16 units, so 56 of them are 448
        // units yet exactly 280 scalars and pass, while 57 are only 57 characters but 285 scalars
        // and fail.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 5 scalars, 1 character
        QTest::addColumn<bool>("plus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plus 280") << true << QString(280, QLatin1Char('a')) << true;
        QTest::newRow("plus 281") << true << QString(281, QLatin1Char('a')) << false;
        QTest::newRow("live 10000") << false << QString(10000, QLatin1Char('a')) << true;
        QTest::newRow("live 10001") << false << QString(10001, QLatin1Char('a')) << false;
        // Makes 281 scalars as typed. Trimming first would leave 279 and wrongly let it through.
        QTest::newRow("plus 279 and two line breaks") << true << QString(279, QLatin1Char('a')) + "\n\n" << false;
        QTest::newRow("56 families are 280 scalars") << true << family.repeated(56) << true;
        QTest::newRow("57 families are 285 scalars") << true << family.repeated(57) << false;
        // QString::size() gives 560 here, two units per emoji, so a count of units would refuse
        // this text.
        QTest::newRow("280 astral scalars") << true << QStringLiteral("\U0001F600").repeated(280) << true;
        // Far below the limit, so it fails for being blank. The ideographic space U+3000 counts as
        // white space too.
        QTest::newRow("only white space on live") << false << QStringLiteral("  \n\t \u3000\n") << false;
        QTest::newRow("only white space on plus") << true << QStringLiteral(" \n ") << false;
        QTest::newRow("empty") << true << QString() << false;
    }
    // Both replies are registered even for rows that must fail, so a refusal can come only from
    // the client's own check.
    void publishLimits()
    {
        QFETCH(bool, plus);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const KIVSurface surface = plus ? KIVSurface::plus : KIVSurface::live;
        const QString postsPath = QStringLiteral("/v1/social/%1/posts").arg(kivSurfaceAPIPath(surface));
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("POST", postsPath, {201, "{\"id\":\"new\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QCOMPARE(kivAwaitFailure(api->publish(surface, text, QStringLiteral("public"))),
                 accepted ? QString() : badLength);
        if (accepted) {
            QCOMPARE(server.count("POST", postsPath), 1);
            // Parsing the body compares the text itself, whichever way the client escapes
            // non-ASCII characters in JSON.
            const auto sent = nlohmann::json::parse(server.requests("POST", postsPath)[0].body.toStdString());
            QCOMPARE(QString::fromStdString(sent.at("body").get<std::string>()), text.trimmed());
        } else {
            // Not even the capabilities are asked for: the length check comes before any request.
            QCOMPARE(server.requests().size(), 0u);
        }
    }

    // Pins the order, capabilities first and then the post, with no third request such as a feed
    // reload.
    void publishSendsTheTrimmedTextAsAPost()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        // An empty object is reply enough: publish needs no id or other field from it.
        server.on("POST", "/v1/social/live/posts", {201, "{}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        kivAwait(api->publish(KIVSurface::live, QStringLiteral("  hello \n"), QStringLiteral("close_friends")));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 2u);
        QCOMPARE(requests[0].target, capabilitiesPath);
        // Compared as bytes, so the order of the keys is fixed as well.
        QCOMPARE(requests[1].body,
                 QByteArray("{\"body\":\"hello\",\"audience\":\"close_friends\",\"post_type\":\"post\"}"));
    }

    // Live is ready and plus is not. The POST reply is registered all the same, so a count of 0
    // shows that the client stopped by itself.
    void publishStopsWhenTheSurfaceIsNotReady()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, "{\"surfaces\":{\"kivlive\":{\"text_posts\":true}}}"});
        server.on("POST", "/v1/social/plus/posts", {201, "{}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QCOMPARE(kivAwaitFailure(api->publish(KIVSurface::plus, QStringLiteral("hello"), QStringLiteral("public"))),
                 notReady);
        QCOMPARE(server.count("POST", "/v1/social/plus/posts"), 0);
    }

    // 204 is a success status, but without a body there is no JSON to decode, so the call still
    // fails. Only the presence of a failure is checked, not its wording.
    void publishWithAnEmptyReplyFailsDecoding()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("POST", "/v1/social/plus/posts", {204, ""});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QVERIFY(!kivAwaitFailure(api->publish(KIVSurface::plus, QStringLiteral("hello"), QStringLiteral("public")))
                     .isEmpty());
    }

    // The action name becomes the last path segment. Though there is nothing to send, the body is
    // an empty JSON object with its content type and not an empty body.
    void postActionSendsAnEmptyObject()
    {
        KIVTestServer server;
        server.on("POST", "/v1/social/posts/p1/unlike", {200, "{\"ok\":true}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        kivAwait(api->postAction(QStringLiteral("p1"), QStringLiteral("unlike")));
        const auto requests = server.requests("POST", "/v1/social/posts/p1/unlike");
        QCOMPARE(requests.size(), 1u);
        QCOMPARE(requests[0].body, QByteArray("{}"));
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
    }

    // The ids arrive as c2 and then c1, so any sorting by id would swap them and fail the test.
    void commentsComeInServerOrder()
    {
        KIVTestServer server;
        server.on("GET", "/v1/social/posts/p1/comments",
                  {200,
                   "{\"comments\":[{\"id\":\"c2\",\"user_id\":\"u\",\"body\":\"second\"},{\"id\":\"c1\",\"user_id\":"
                   "\"u\",\"body\":\"first\"}]}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        const auto comments = kivAwait(api->comments(QStringLiteral("p1")));
        QCOMPARE(comments.size(), 2u);
        QCOMPARE(comments[0].body, QStringLiteral("second"));
        QCOMPARE(comments[1].id, QStringLiteral("c1"));
    }

    // Unlike publish, reply leaves the outer spaces in the text. The comment returned is built
    // from the server's answer, hence "nice" without them.
    void replySendsTheTextUntrimmed()
    {
        KIVTestServer server;
        server.on("POST", "/v1/social/posts/p1/comments",
                  {201, "{\"id\":\"c9\",\"user_id\":\"u2\",\"body\":\"nice\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        const KIVSocialComment comment = kivAwait(api->reply(QStringLiteral("p1"), QStringLiteral("  nice  ")));
        QCOMPARE(comment, (KIVSocialComment{QStringLiteral("c9"), QStringLiteral("u2"), QStringLiteral("nice")}));
        // The reply is the first request recorded, so no capability check goes before it.
        QCOMPARE(server.requests()[0].body, QByteArray("{\"body\":\"  nice  \"}"));
    }
};

// Runs with an event loop but without a GUI application, as no test here opens a window.
QTEST_GUILESS_MAIN(TestSocialOperations)
#include "tst_social_operations.moc"
