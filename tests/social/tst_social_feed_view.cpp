// The feed screen and the post card driven without QML against a real HTTPS server.

#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "SocialFixtures.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace socialfixture;

namespace {

const QString notReady = QStringLiteral("This feed needs a server update. Publishing is unavailable.");
const QString unavailableState = QStringLiteral("Feed unavailable. No sample posts are shown.");
const QString serverDown = QStringLiteral("This service is temporarily unavailable. Your unsent content is kept here.");

// Gives "METHOD target" for each request in the order of the server's record, so a comparison
// checks the order as well as the requests.
QStringList targets(const KIVTestServer& server)
{
    QStringList list;
    for (const auto& request : server.requests())
        list << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.target;
    return list;
}

QStringList postIDs(const KIVSocialFeedViewModel& view)
{
    QStringList ids;
    for (const auto& post : view.posts())
        ids << post.id;
    return ids;
}

} // namespace

// A test that needs the network starts its own KIVTestServer, so its request counts include
// nothing from other tests. The QTRY_ macros run the event loop until a condition holds; a plain
// QCOMPARE or QVERIFY straight after a call checks a state that must already be set when the call
// returns.
class TestSocialFeedView : public QObject {
    Q_OBJECT

private slots:
    void firstLoadAsksForCapabilitiesThenTheFeed()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("plus"), {200, feed("kivplus")});
        auto api = kivTestClient(server, QStringLiteral("t"));
        // The view takes a plain pointer to the client, so it is declared after the client and is
        // destroyed before it.
        KIVSocialFeedViewModel view(api.get(), KIVSurface::plus);
        // Loading is already true before appear(), so the screen opens on the loading text and not
        // on the one for an empty feed.
        QVERIFY(view.loading());
        QCOMPARE(view.stateText(), QStringLiteral("Loading feed…"));
        QCOMPARE(view.requestKey(), QStringLiteral("kivplus|latest||0"));
        QCOMPARE(view.counterText(), QStringLiteral("0/280"));
        QCOMPARE(view.title(), QStringLiteral("KivPlus"));
        QCOMPARE(view.heading(), QStringLiteral("Ideas and conversations"));
        QCOMPARE(server.requests().size(), 0u); // nothing before the screen appears

        view.appear();
        QTRY_VERIFY(!view.loading());
        QCOMPARE(targets(server), (QStringList{"GET " + capabilitiesPath, "GET " + feedPath("plus")}));
        QVERIFY(view.available());
        // A feed that loaded without posts is available and has its own text, unlike a feed that
        // failed to load.
        QCOMPARE(view.stateText(), QStringLiteral("No posts in this feed yet."));
        QVERIFY(view.status().isEmpty());

        // The composer: scalars as typed, red over the limit, blank drafts never publishable.
        QVERIFY(!view.canPublish());
        // 280 is the last length that may be published; one more turns on overLimit() and blocks
        // publishing.
        view.setDraft(QString(280, QLatin1Char('a')));
        QVERIFY(view.canPublish());
        QVERIFY(!view.overLimit());
        view.setDraft(QString(281, QLatin1Char('a')));
        QCOMPARE(view.counterText(), QStringLiteral("281/280"));
        QVERIFY(view.overLimit());
        QVERIFY(!view.canPublish());
        // Blank text is within the limit and still cannot be published, so canPublish() has to
        // check more than the length.
        view.setDraft(QStringLiteral("   \n\n "));
        QVERIFY(!view.overLimit());
        QVERIFY(!view.canPublish());
        // Three people and two joiners make 5 scalars. The same text is 8 UTF-16 units in the
        // QString and one character to a reader, and neither of those is the number shown.
        view.setDraft(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"));
        QCOMPARE(view.counterText(), QStringLiteral("5/280"));
    }

    void liveScreenHasItsOwnTexts()
    {
        // No client is needed, since these texts depend on the surface alone and the view never
        // appears.
        KIVSocialFeedViewModel view(nullptr, KIVSurface::live);
        QCOMPARE(view.counterText(), QStringLiteral("0/10000"));
        QCOMPARE(view.heading(), QStringLiteral("Your world in motion"));
        QCOMPARE(
            view.note(),
            QStringLiteral("Photos, video, stories and live streaming are not available in this mobile version yet."));
        QCOMPARE(view.requestKey(), QStringLiteral("kivlive|latest||0"));
    }

    void surfaceNotReadyLoadsNoFeed()
    {
        KIVTestServer server;
        // Only kivlive is listed, and a surface missing from the reply counts as not ready.
        server.on("GET", capabilitiesPath, {200, "{\"surfaces\":{\"kivlive\":{\"text_posts\":true}}}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::plus);
        view.appear();
        QTRY_VERIFY(!view.loading());
        // The feed is not asked for once the capabilities rule the surface out.
        QCOMPARE(targets(server), QStringList{"GET " + capabilitiesPath});
        QCOMPARE(view.status(), notReady);
        QCOMPARE(view.stateText(), unavailableState);
        // A draft that would otherwise be fine, so that canPublish() is false because of the
        // surface and not the text.
        view.setDraft(QStringLiteral("hello"));
        QVERIFY(!view.canPublish());
    }

    void failedLoadShowsNoPosts()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        // The error body is HTML. The status must be the fixed sentence, with nothing of the body
        // in it.
        server.on("GET", feedPath("live"), {500, "<html>down</html>", "text/html"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::live);
        // Set before the load, so that a false canPublish() at the end comes from the failed load
        // and not from an empty draft.
        view.setDraft(QStringLiteral("hello"));
        view.appear();
        QTRY_VERIFY(!view.loading());
        QCOMPARE(view.status(), serverDown);
        QCOMPARE(view.stateText(), unavailableState);
        QVERIFY(!view.available());
        QVERIFY(!view.canPublish());
        QVERIFY(view.posts().empty());
    }

    // Typing never loads; a committed search is cut to 100 user-perceived characters in the request only.
    void searchIsCommittedOnceAndCut()
    {
        const QString accented = QStringLiteral("e\u0301"); // one character, two scalars
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("live"), {200, feed("kivlive")});
        // The path expected for the cut search: 100 times "e" with its accent, which is encoded as
        // %CC%81. A cut by scalars would keep only 50 such characters and ask for another path.
        server.on("GET", feedPath("live", "latest", QString("e%CC%81").repeated(100)), {200, feed("kivlive")});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::live);
        view.appear();
        QTRY_VERIFY(!view.loading());

        view.setQuery(accented.repeated(150));
        // Gives a request that should not be made time to arrive. The count stays at 2, the
        // capabilities and the feed of the first load.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 2u);
        view.commitSearch();
        // This wait relies on commitSearch() raising loading() before it returns; otherwise it
        // could pass before the new requests were made.
        QTRY_VERIFY(!view.loading());
        QCOMPARE(view.status(), QString());
        QCOMPARE(view.search(), accented.repeated(150));
        // A committed search runs the whole load again, capabilities and feed, so 2 + 2 = 4.
        QCOMPARE(server.requests().size(), 4u);

        view.commitSearch(); // the same text again
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 4u);
        QVERIFY(!view.loading());

        // The spaces at both ends are part of the search and are not trimmed.
        QCOMPARE(KIVSocialFeedViewModel::searchForRequest(QStringLiteral(" two words ")),
                 QStringLiteral(" two words "));
        // Each flag is two scalars but one character to a reader. 120 flags are cut to 100 whole
        // ones, which is 200 scalars.
        const QString flags = QStringLiteral("\U0001F1EB\U0001F1F7").repeated(120);
        QCOMPARE(KIVSocialFeedViewModel::searchForRequest(flags), QStringLiteral("\U0001F1EB\U0001F1F7").repeated(100));
    }

    // A mode change cancels the running load: its result never shows, and the busy row stays
    // until the new load ends.
    void switchingModeDuringALoad()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        // The first reply takes 600 ms and the second 300 ms. Without the cancellation the older
        // reply would arrive last and replace the posts of the newer load.
        KIVScriptedReply slow{200, feed("kivlive", {post("first", "kivlive")})};
        slow.delayMs = 600;
        server.on("GET", feedPath("live"), slow);
        KIVScriptedReply second{200, feed("kivlive", {post("second", "kivlive")})};
        second.delayMs = 300;
        server.on("GET", feedPath("live", "saved"), second);
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::live);

        // Records the ids at each reset of the model, so that "first" is noticed even if it was
        // shown only for a moment.
        QStringList shown;
        QList<bool> loadingSeen;
        connect(view.postModel(), &QAbstractItemModel::modelReset, this, [&] { shown << postIDs(view); });
        connect(&view, &KIVSocialFeedViewModel::loadingChanged, this, [&] { loadingSeen << view.loading(); });
        view.appear();
        // The mode may change only after the first feed request has reached the server, or there
        // would be no running load to cancel.
        QTRY_COMPARE(server.count("GET", feedPath("live")), 1);
        view.setMode(QStringLiteral("saved"));
        // The key follows the mode at once, before the new load has an answer.
        QCOMPARE(view.requestKey(), QStringLiteral("kivlive|saved||0"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 5000);
        QTest::qWait(700); // the first reply would have arrived by now
        QCOMPARE(postIDs(view), QStringList{"second"});
        QVERIFY(!shown.contains(QStringLiteral("first")));
        // A single false in the whole record means that the busy state did not drop between the
        // cancelled load and the new one.
        QCOMPARE(loadingSeen.count(false), 1);
        QCOMPARE(loadingSeen.last(), false);
        QVERIFY(view.status().isEmpty());
    }

    void disappearingCancelsSilently()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        KIVScriptedReply slow{200, feed("kivlive", {post("p1", "kivlive")})};
        slow.delayMs = 500;
        server.on("GET", feedPath("live"), slow);
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::live);
        view.appear();
        QTRY_COMPARE(server.count("GET", feedPath("live")), 1);
        view.disappear();
        // Loading ends through the cancellation, without waiting for the reply.
        QTRY_VERIFY(!view.loading());
        // Longer than the 500 ms delay, so a late reply would have come by now. It must bring
        // neither posts nor an error message.
        QTest::qWait(600);
        QVERIFY(view.status().isEmpty());
        QVERIFY(view.posts().empty());
        view.appear(); // each reappearance reloads
        QTRY_COMPARE(postIDs(view), QStringList{"p1"});
    }

    void publishSuccessReloadsAndKeepsAudience()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("plus"), {200, feed("kivplus")});
        server.on("POST", "/v1/social/plus/posts", {201, "{\"id\":\"n1\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::plus);
        view.appear();
        QTRY_VERIFY(view.available());
        // The white space around the draft is there to be trimmed; the request checked at the end
        // carries "hello" alone.
        view.setDraft(QStringLiteral(" hello \n"));
        view.setAudience(QStringLiteral("friends"));
        QVERIFY(view.canPublish());
        view.tapPublish();
        // The publishing state is set before tapPublish() returns, so a second tap finds
        // canPublish() false.
        QVERIFY(view.publishing());
        QCOMPARE(view.publishTitle(), QStringLiteral("Publishing…"));
        QVERIFY(!view.canPublish());
        QTRY_VERIFY(!view.publishing());
        QCOMPARE(view.draft(), QString());
        QCOMPARE(view.audience(), QStringLiteral("friends"));
        // A successful publish raises the refresh count, which goes with a second request for the
        // feed. The draft is cleared while the chosen audience stays for the next post.
        QCOMPARE(view.refresh(), 1);
        QTRY_VERIFY(!view.loading());
        QCOMPARE(server.count("GET", feedPath("plus")), 2);
        // The body is compared byte for byte, so the order of the fields matters too.
        QCOMPARE(server.requests("POST", "/v1/social/plus/posts")[0].body,
                 QByteArray("{\"body\":\"hello\",\"audience\":\"friends\",\"post_type\":\"post\"}"));
    }

    void publishFailureKeepsTheDraft()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("live"), {200, feed("kivlive")});
        server.on("POST", "/v1/social/live/posts", {503, ""});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::live);
        view.appear();
        QTRY_VERIFY(view.available());
        view.setDraft(QStringLiteral("keep me"));
        // Awaits publish() itself instead of tapping, so everything it does is finished when the
        // checks begin.
        kivAwait(view.publish());
        QCOMPARE(view.status(), serverDown);
        QCOMPARE(view.draft(), QStringLiteral("keep me"));
        QVERIFY(!view.publishing());
        // A failed publish does not reload the feed. With the draft kept and canPublish() true,
        // the user can try again straight away.
        QCOMPARE(view.refresh(), 0);
        QVERIFY(view.canPublish());
    }

    void cardShowsItsPostAndActionReloadsTheFeed()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        // The post comes with 4 likes, 3 comments, not liked but saved. The card must therefore
        // offer "like" for the one action and "unsave" for the other.
        server.on("GET", feedPath("live"),
                  {200, feed("kivlive", {post("p1", "kivlive", "Hi", "close_friends", 4, 3, false, true)})});
        server.on("POST", "/v1/social/posts/p1/like", {200, "{}"});
        server.on("POST", "/v1/social/posts/p1/unsave", {404, ""});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::live);
        view.appear();
        QTRY_COMPARE(view.postList()->rowCount(), 1);
        // A QPointer becomes null when its object is deleted, which is how the test later sees
        // that the reload discarded this card.
        QPointer<KIVSocialPostViewModel> card = view.postList()->card(0);
        // The audience is shown as words: close_friends becomes "close friends".
        QCOMPARE(card->byline(), QStringLiteral("KivOne member · close friends"));
        QCOMPARE(card->createdAt(), QStringLiteral("2026-03-01T09:30:00Z"));
        QCOMPARE(card->likeCountText(), QStringLiteral("4"));
        QCOMPARE(card->likeSymbol(), QStringLiteral("heart"));
        QCOMPARE(card->likeAccessibleName(), QStringLiteral("Like post"));
        QCOMPARE(card->saveSymbol(), QStringLiteral("bookmark.fill"));
        QCOMPARE(card->saveAccessibleName(), QStringLiteral("Remove bookmark"));
        QCOMPARE(card->repliesTitle(), QStringLiteral("Replies 3"));
        QVERIFY(!card->repliesOpen());

        // A failed save: the message lands in the feed's status, nothing reloads.
        card->tapSave();
        QVERIFY(card->working());
        QTRY_VERIFY(!card->working());
        QCOMPARE(view.status(), QStringLiteral("This service is not available on the server yet."));
        QCOMPARE(view.refresh(), 0);

        // A like: the card stays as it was and the whole feed reloads (its cards are rebuilt).
        card->tapLike();
        QTRY_COMPARE(view.refresh(), 1);
        QTRY_VERIFY(!view.loading());
        // The message left by the failed save is gone once the feed has loaded again.
        QVERIFY(view.status().isEmpty());
        QCOMPARE(server.count("GET", feedPath("live")), 2);
        // A reload replaces the cards, so a plain pointer to one must not be kept across it.
        QTRY_VERIFY(card.isNull());
        QVERIFY(view.postList()->card(0) != nullptr);
    }

    void replyFlow()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("plus"), {200, feed("kivplus", {post("p1", "kivplus", "Hi", "public", 0, 1)})});
        KIVScriptedReply comments{200, "{\"comments\":[{\"id\":\"c1\",\"user_id\":\"u\",\"body\":\"first\"}]}"};
        // The delay keeps the first request running while the next two taps are made.
        comments.delayMs = 200;
        server.on("GET", "/v1/social/posts/p1/comments", comments);
        server.on("POST", "/v1/social/posts/p1/comments",
                  {201, "{\"id\":\"c2\",\"user_id\":\"me\",\"body\":\"thanks\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVSocialFeedViewModel view(api.get(), KIVSurface::plus);
        view.appear();
        QTRY_COMPARE(view.postList()->rowCount(), 1);
        KIVSocialPostViewModel* card = view.postList()->card(0);

        card->tapReplies();
        card->tapReplies(); // ignored while the first one runs
        // A like is ignored as well while the replies are loading, because the card runs one
        // action at a time.
        card->tapLike();
        QVERIFY(card->working());
        QTRY_VERIFY(card->repliesOpen());
        QTRY_VERIFY(!card->working());
        // Capabilities, feed and one request for the comments: neither the second tap nor the like
        // was sent.
        QCOMPARE(server.requests().size(), 3u);
        QCOMPARE(card->replies().size(), 1);

        card->setDraft(QStringLiteral("   "));
        QVERIFY(!card->canReply());
        // 4000 is the longest reply allowed, and it is tried from both sides.
        card->setDraft(QString(4001, QLatin1Char('r')));
        QVERIFY(!card->canReply());
        card->setDraft(QString(4000, QLatin1Char('r')));
        QVERIFY(card->canReply());
        card->setDraft(QStringLiteral("  thanks\n"));
        card->tapReply();
        QTRY_VERIFY(!card->working());
        // Unlike a post, a reply is sent exactly as typed, with its spaces and its newline.
        QCOMPARE(server.requests("POST", "/v1/social/posts/p1/comments")[0].body,
                 QByteArray("{\"body\":\"  thanks\\n\"}"));
        QCOMPARE(card->replies().size(), 2);
        // The new entry shows the text from the server's reply, "thanks", and not the draft with
        // its spaces.
        QCOMPARE(card->replies().last().toMap().value("body").toString(), QStringLiteral("thanks"));
        QCOMPARE(card->draft(), QString());
        // The title keeps the count that came with the feed, 1, although two replies are now
        // listed. Replying does not reload the feed.
        QCOMPARE(card->repliesTitle(), QStringLiteral("Replies 1"));
        QCOMPARE(view.refresh(), 0);
    }

    void failedReplyKeepsTheText()
    {
        KIVTestServer server;
        server.on("POST", "/v1/social/posts/p1/comments", {429, "{\"error\":\"rate_limited\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        QStringList errors;
        int changed = 0;
        // A card without a feed: the two callbacks stand in for it, one called after a change and
        // one given an error message.
        KIVSocialPostViewModel card(
            api.get(), KIVSocialPost{QStringLiteral("p1")}, [&] { ++changed; },
            [&](QString message) { errors << message; });
        card.setDraft(QStringLiteral("kept"));
        kivAwait(card.reply());
        QCOMPARE(errors, QStringList{"Too many requests. Please wait before trying again."});
        QCOMPARE(card.draft(), QStringLiteral("kept"));
        QVERIFY(!card.repliesOpen());
        // A failed reply must not report a change, since that is what would make a feed reload.
        QCOMPARE(changed, 0);
    }

    // Screens and cards that go away mid-request: nothing touches them afterwards.
    void destroyedMidRequest()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("live"), {200, feed("kivlive", {post("p1", "kivlive")})});
        // Shared by the like and the publish, so that both are still unanswered when their card or
        // screen goes away.
        KIVScriptedReply slow{200, "{}"};
        slow.delayMs = 300;
        server.on("POST", "/v1/social/posts/p1/like", slow);
        server.on("POST", "/v1/social/live/posts", slow);
        KIVScriptedReply slowComments{200, "{\"comments\":[]}"};
        slowComments.delayMs = 300;
        server.on("GET", "/v1/social/posts/p1/comments", slowComments);
        auto api = kivTestClient(server, QStringLiteral("t"));

        // A screen destroyed while its load is in flight.
        {
            auto view = std::make_unique<KIVSocialFeedViewModel>(api.get(), KIVSurface::live);
            view->appear();
            // Waits until a request has reached the server, so that the end of the block destroys
            // the view in the middle of its load.
            QTRY_VERIFY(!server.requests().empty());
        }
        // Runs the event loop with the view gone, so that any late callback gets the chance to
        // run.
        QTest::qWait(100);

        // A card destroyed mid-action still reaches its feed, which reloads.
        auto view = std::make_unique<KIVSocialFeedViewModel>(api.get(), KIVSurface::live);
        view->appear();
        QTRY_COMPARE(view->postList()->rowCount(), 1);
        view->postList()->card(0)->tapLike();
        view->refreshFeed(); // the feed reloads first: the card is discarded
        // One refresh comes from refreshFeed() and the second from the like, which finishes after
        // its card was discarded. A like lost together with its card would leave the count at 1.
        QTRY_COMPARE(view->refresh(), 2);
        QTRY_VERIFY(!view->loading());

        // A card whose feed is destroyed mid-request, and a screen destroyed mid-publish.
        view->postList()->card(0)->tapReplies();
        view->setDraft(QStringLiteral("bye"));
        view->tapPublish();
        QVERIFY(view->publishing());
        // Destroys the feed and its cards while the comments and the publish are both running.
        view.reset();
        // Longer than the 300 ms delays, so both replies have time to arrive after the view is
        // gone.
        QTest::qWait(500);
        // The publish still reached the server, and only once, although its screen no longer
        // exists.
        QCOMPARE(server.count("POST", "/v1/social/live/posts"), 1);
    }
};

// Runs the tests on a QCoreApplication, so nothing here may need a window or other GUI support.
QTEST_GUILESS_MAIN(TestSocialFeedView)
#include "tst_social_feed_view.moc"
