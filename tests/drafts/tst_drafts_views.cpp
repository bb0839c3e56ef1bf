// Drafts of the screens across a restart, driven through the view-models against the test server
// and the real credential store: the chat screen's drafts per conversation, both feeds' composers
// and an open reply field come back at the next start; a send, publish or reply that succeeded
// empties its draft for good, one that failed keeps it; sign-out and a rejected saved session
// take them away.

#include "KIVDemoWorld.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVDraftStore.h"
#include "client/KIVKeychainSession.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString keyItem = QStringLiteral("kiv_drafts");
const QString serverErrorText = QStringLiteral(
    "This service is temporarily unavailable. Your unsent content is kept here.");

// The process ID keeps two test processes running at once from sharing a key, while each start
// within one process gets the same name and so finds the earlier key.
QString uniqueService()
{
    return QStringLiteral("app.kivone.tests.draftviews.%1").arg(QCoreApplication::applicationPid());
}

KIVScriptedReply reply(int status, QByteArray body)
{
    return {status, std::move(body)};
}

} // namespace

// Each test builds its own server and client. What the tests share lies outside them: the drafts
// folder under m_home and the key in the credential store, which init() clears before each test.
// Inside one test both stay in place, so a second start() finds what the first one left.
class DraftViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_folder;

    // One start of the app: a client with the saved session, restored, its drafts in m_folder.
    std::unique_ptr<KIVAPI> start(KIVTestServer& server)
    {
        auto api = kivTestClient(server, kivdemo::token);
        // The store has to be set before restoreSession(), because a rejected session takes the
        // stored drafts with it, as the last test checks. The result of the restore is dropped
        // here, so a test that needs it builds its client by hand.
        api->setDraftStore(
            std::make_unique<KIVDraftStore>(m_folder, std::make_unique<KIVKeychainSession>(uniqueService(), keyItem)));
        kivAwait(api->restoreSession());
        return api;
    }
    // The app quitting: the store keeps what the screens hold now.
    static void quit(KIVAPI& api) { api.drafts()->close(); }

    // Asks through a fresh KIVKeychainSession instead of the client's own, so the answer is about
    // the stored entry and can be had when no client exists.
    static bool keyStored()
    {
        KIVKeychainSession keys(uniqueService(), keyItem);
        return kivAwait(keys.read()).has_value();
    }

private slots:
    void init()
    {
        // A skip in init() skips the test about to run, and init() runs before each one, so
        // without the variable no test reaches the credential store.
        if (qgetenv("KIV_TEST_CREDENTIAL_STORE") != "secret-service")
            QSKIP("needs the real credential store");
        m_folder = m_home.filePath(QStringLiteral("data"));
        KIVKeychainSession keys(uniqueService(), keyItem);
        kivAwait(keys.clear());
    }

    void everyDraftComesBackAfterARestart()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        {
            auto api = start(server);
            KIVChatViewModel chat(api.get());
            chat.appear();
            QTRY_COMPARE(chat.activeID(), QStringLiteral("c1"));
            chat.setDraft(QStringLiteral("Draft for Anna"));
            chat.choose(1);
            chat.setDraft(QStringLiteral("Draft for the hikers"));
            KIVSocialFeedViewModel live(api.get(), KIVSurface::live);
            KIVSocialFeedViewModel plus(api.get(), KIVSurface::plus);
            live.appear();
            plus.appear();
            live.setDraft(QStringLiteral("A live post in the making"));
            plus.setDraft(QStringLiteral("A plus post in the making"));
            QTRY_VERIFY(live.available());
            KIVSocialPostViewModel* card = live.postList()->card(0);
            card->tapReplies();
            QTRY_VERIFY(card->repliesOpen());
            card->setDraft(QStringLiteral("A reply in the making"));
            QTRY_VERIFY(api->drafts()->persistent());
            // Called while the screens still exist: they are destroyed at the end of this block,
            // and a screen that goes away within a run removes its drafts. close() has to come
            // first for them to be kept.
            quit(*api);
        }

        auto api = start(server);
        // The screens are up before the file has been read: they take the drafts as they come.
        KIVChatViewModel chat(api.get());
        KIVSocialFeedViewModel live(api.get(), KIVSurface::live);
        KIVSocialFeedViewModel plus(api.get(), KIVSurface::plus);
        chat.appear();
        live.appear();
        plus.appear();
        QTRY_COMPARE(chat.activeID(), QStringLiteral("c1"));
        // The first draft is waited for because the store may still be reading its file. Once it
        // is there, the draft of the next conversation has to be there at once.
        QTRY_COMPARE(chat.draft(), QStringLiteral("Draft for Anna"));
        chat.choose(1);
        QCOMPARE(chat.draft(), QStringLiteral("Draft for the hikers"));
        chat.choose(2);
        QCOMPARE(chat.draft(), QString());
        QTRY_COMPARE(live.draft(), QStringLiteral("A live post in the making"));
        QCOMPARE(plus.draft(), QStringLiteral("A plus post in the making"));
        QTRY_VERIFY(live.available());
        KIVSocialPostViewModel* card = live.postList()->card(0);
        QCOMPARE(card->draft(), QStringLiteral("A reply in the making"));
        // The reply field shows only with the replies: they open to show the draft.
        QTRY_VERIFY(card->repliesOpen());
        QVERIFY(card->canReply());
        // The second card had no draft, so its replies stay closed: only a draft that came back
        // opens them.
        QVERIFY(!live.postList()->card(1)->repliesOpen());
    }

    // Pairs successes with failures: c1 and c2 for messages, the live and plus feeds for posts, p1
    // and p3 for replies. The failing half is scripted to answer 500, the other half uses the demo
    // world's answers. After the restart the store must hold the three failed texts and none of
    // the sent ones.
    void emptiedBySuccessKeptAfterFailure()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        server.on("POST", "/v1/communication/conversations/c2/messages", reply(500, R"({"error":"internal"})"));
        server.on("POST", "/v1/social/plus/posts", reply(500, R"({"error":"internal"})"));
        server.on("GET", "/v1/social/posts/p3/comments", reply(200, R"({"comments":[]})"));
        server.on("POST", "/v1/social/posts/p3/comments", reply(500, R"({"error":"internal"})"));
        {
            auto api = start(server);
            KIVChatViewModel chat(api.get());
            chat.appear();
            QTRY_COMPARE(chat.activeID(), QStringLiteral("c1"));
            chat.setDraft(QStringLiteral("  On my way!  "));
            kivAwait(chat.sendTask());
            QCOMPARE(chat.draft(), QString());
            chat.choose(1);
            chat.setDraft(QStringLiteral("Not sent"));
            kivAwait(chat.sendTask());
            QCOMPARE(chat.status(), serverErrorText);
            QCOMPARE(chat.draft(), QStringLiteral("Not sent"));

            KIVSocialFeedViewModel live(api.get(), KIVSurface::live);
            KIVSocialFeedViewModel plus(api.get(), KIVSurface::plus);
            live.appear();
            plus.appear();
            QTRY_VERIFY(live.available() && plus.available());
            KIVSocialPostViewModel* sent = live.postList()->card(0);
            kivAwait(sent->loadReplies());
            sent->setDraft(QStringLiteral("See you there"));
            kivAwait(sent->reply());
            QCOMPARE(sent->draft(), QString());
            KIVSocialPostViewModel* failed = plus.postList()->card(0);
            kivAwait(failed->loadReplies());
            failed->setDraft(QStringLiteral("Not replied"));
            kivAwait(failed->reply());
            QCOMPARE(failed->draft(), QStringLiteral("Not replied"));

            live.setDraft(QStringLiteral("Published"));
            kivAwait(live.publish());
            QCOMPARE(live.draft(), QString());
            plus.setDraft(QStringLiteral("Not published"));
            kivAwait(plus.publish());
            QCOMPARE(plus.status(), serverErrorText);
            QCOMPARE(plus.draft(), QStringLiteral("Not published"));
            QTRY_VERIFY(api->drafts()->persistent());
            quit(*api);
        }

        auto api = start(server);
        // The store is read directly below, with no screen to wait on, so the test waits until it
        // reports persistent().
        QTRY_VERIFY(api->drafts()->persistent());
        KIVDraftStore* drafts = api->drafts();
        // Keys name the place and then the owner: chat/ with the conversation, feed/ with the
        // surface, reply/ with surface and post. A text that was sent reads as empty, for example
        // reply/live/p1, while reply/plus/p3 still holds "Not replied".
        QCOMPARE(drafts->text(QStringLiteral("chat/c1")), QString());
        QCOMPARE(drafts->text(QStringLiteral("chat/c2")), QStringLiteral("Not sent"));
        QCOMPARE(drafts->text(QStringLiteral("feed/live")), QString());
        QCOMPARE(drafts->text(QStringLiteral("feed/plus")), QStringLiteral("Not published"));
        QCOMPARE(drafts->text(QStringLiteral("reply/live/p1")), QString());
        QCOMPARE(drafts->text(QStringLiteral("reply/plus/p3")), QStringLiteral("Not replied"));
        KIVSocialFeedViewModel plus(api.get(), KIVSurface::plus);
        plus.appear();
        QCOMPARE(plus.draft(), QStringLiteral("Not published"));
        QTRY_VERIFY(plus.available());
        QCOMPARE(plus.postList()->card(0)->draft(), QStringLiteral("Not replied"));
    }

    // Within a run nothing changes: a screen that goes away takes its drafts with it, and a feed
    // reload discards the cards with their reply drafts.
    void withinARunDraftsLiveAsLongAsTheirScreen()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        auto api = start(server);
        QTRY_VERIFY(api->drafts()->persistent());
        {
            KIVChatViewModel chat(api.get());
            chat.appear();
            QTRY_COMPARE(chat.activeID(), QStringLiteral("c1"));
            chat.setDraft(QStringLiteral("Gone with the screen"));
            QCOMPARE(api->drafts()->text(QStringLiteral("chat/c1")), QStringLiteral("Gone with the screen"));
        }
        // The end of the block destroyed the chat screen and with it the entry chat/c1, although
        // the client and its store live on.
        QVERIFY(api->drafts()->keys(QStringLiteral("chat/")).isEmpty());
        KIVChatViewModel again(api.get());
        again.appear();
        QTRY_COMPARE(again.activeID(), QStringLiteral("c1"));
        QCOMPARE(again.draft(), QString());

        KIVSocialFeedViewModel live(api.get(), KIVSurface::live);
        live.appear();
        QTRY_VERIFY(live.available());
        live.postList()->card(0)->setDraft(QStringLiteral("Gone with the reload"));
        live.refreshFeed();
        // refreshFeed() drops the reply drafts before it returns, so this needs no wait. The card
        // is asked for again below, since the reload replaces the old one.
        QVERIFY(api->drafts()->keys(QStringLiteral("reply/")).isEmpty());
        QTRY_VERIFY(live.available());
        QCOMPARE(live.postList()->card(0)->draft(), QString());
        QVERIFY(!live.postList()->card(0)->repliesOpen());
    }

    // A card that opens its replies to show a draft brought back, and goes with a reload before
    // they arrive: nothing of it is touched afterwards.
    void aRestoredCardGoneWhileItsRepliesLoad()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        auto api = start(server);
        QTRY_VERIFY(api->drafts()->persistent());
        KIVSocialFeedViewModel live(api.get(), KIVSurface::live);
        live.appear();
        QTRY_VERIFY(live.available());
        // The delay of 300 ms keeps the replies on their way while the feed reloads under the
        // card.
        KIVScriptedReply slow = reply(200, R"({"comments":[]})");
        slow.delayMs = 300;
        server.on("GET", "/v1/social/posts/p1/comments", slow);
        // Writing straight to the store gives the card a draft nobody typed into it, as after a
        // restart, but without a second start. The text is there before this test first asks for
        // card(0).
        api->drafts()->setText(QStringLiteral("reply/live/p1"), QStringLiteral("From the last run"));
        // QPointer turns null when the card is destroyed, so the wait below can watch for that
        // without touching a dead object.
        QPointer<KIVSocialPostViewModel> card = live.postList()->card(0);
        QCOMPARE(card->draft(), QStringLiteral("From the last run"));
        QVERIFY(card->working());
        live.refreshFeed();
        QTRY_VERIFY(!card);
        // One request in all, the first card's: the card that replaces it has no draft and does
        // not ask for its replies.
        QTRY_COMPARE(server.count("GET", "/v1/social/posts/p1/comments"), 1);
        // 500 ms outlast the 300 ms delay, so the late answer has had time to come in, with its
        // card already gone, before the checks.
        QTest::qWait(500);
        QVERIFY(live.status().isEmpty());
        QVERIFY(api->drafts()->keys(QStringLiteral("reply/")).isEmpty());
    }

    void signOutTakesThemAway()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        auto api = start(server);
        QTRY_VERIFY(api->drafts()->persistent());
        KIVSocialFeedViewModel plus(api.get(), KIVSurface::plus);
        plus.appear();
        plus.setDraft(QStringLiteral("Never to be seen again"));
        // Writes at once, so that file and key can be shown to exist; only then does their absence
        // after signOut() prove something.
        api->drafts()->flush();
        QVERIFY(QFile::exists(api->drafts()->filePath()));
        QVERIFY(keyStored());
        kivAwait(api->signOut());
        QVERIFY(!QFile::exists(api->drafts()->filePath()));
        QVERIFY(!keyStored());
        // The screen still up writes nowhere.
        plus.setDraft(QStringLiteral("typed after"));
        // Forces a write that might otherwise come later; without it the missing file could just
        // mean that nothing had been written yet.
        api->drafts()->flush();
        QVERIFY(!QFile::exists(api->drafts()->filePath()));
    }

    void aRejectedSavedSessionTakesThemAway()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        QString path;
        {
            auto api = start(server);
            QTRY_VERIFY(api->drafts()->persistent());
            KIVSocialFeedViewModel plus(api.get(), KIVSurface::plus);
            plus.appear();
            plus.setDraft(QStringLiteral("Never to be seen again"));
            quit(*api);
            path = api->drafts()->filePath();
        }
        QVERIFY(QFile::exists(path));
        server.on("GET", "/v1/auth/me", reply(401, R"({"error":"unauthorized"})"));
        // Not start(), since the false result of restoreSession() is the point here. Folder and
        // service are those of the first run, so this client meets that run's file and key.
        auto api = kivTestClient(server, kivdemo::token);
        api->setDraftStore(
            std::make_unique<KIVDraftStore>(m_folder, std::make_unique<KIVKeychainSession>(uniqueService(), keyItem)));
        QVERIFY(!kivAwait(api->restoreSession()));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!keyStored());
    }
};

QTEST_GUILESS_MAIN(DraftViewsTest)
#include "tst_drafts_views.moc"
