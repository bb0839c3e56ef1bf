// What the live stream says about the user's conversations, against a real HTTPS server: a
// conversation counts as unread only when the user can open it (the server lists it), and a
// burst of events for conversations nobody listed reads the list again once, not once per event.

#include "ChatFixtures.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatActivity.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVEventStream.h"

#include <QtTest>

using namespace chatfixtures;

namespace {

void arrive(KIVAPI& api, const QString& conversationID, int n)
{
    const QString id = conversationID + QStringLiteral("-m%1").arg(n);
    emit api.events()->eventArrived(QStringLiteral("message"),
                                    messageEvent(conversationID, message(id, QStringLiteral("hi"))));
}

} // namespace

class ChatActivityTest : public QObject {
    Q_OBJECT

private slots:
    void onlyListedConversationsBecomeUnread()
    {
        KIVTestServer server;
        server.on("GET", conversationsPath, {.body = conversationList({"c1", "c2"})});
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVChatActivity* activity = KIVChatActivity::of(api.get());
        activity->setReloadIntervalForTests(500);

        for (int n = 0; n < 20; ++n)
            arrive(*api, QStringLiteral("ghost"), n);
        arrive(*api, QStringLiteral("c1"), 0);
        QTRY_VERIFY(activity->isUnread(QStringLiteral("c1")));
        QTest::qWait(300);
        QVERIFY(!activity->isUnread(QStringLiteral("ghost")));
        QCOMPARE(activity->unreadCount(), 1);
        QCOMPARE(server.count("GET", conversationsPath), 1);

        // The list is known now: a listed conversation is marked at once, without asking again.
        arrive(*api, QStringLiteral("c2"), 1);
        QVERIFY(activity->isUnread(QStringLiteral("c2")));
        QCOMPARE(activity->unreadCount(), 2);
        QCOMPARE(server.count("GET", conversationsPath), 1);

        // Another unknown one later: asked again once the interval is over, found this time.
        server.on("GET", conversationsPath, {.body = conversationList({"c3", "c1", "c2"})});
        arrive(*api, QStringLiteral("c3"), 2);
        arrive(*api, QStringLiteral("c3"), 3);
        QTRY_VERIFY(activity->isUnread(QStringLiteral("c3")));
        QCOMPARE(server.count("GET", conversationsPath), 2);
        QCOMPARE(activity->unreadCount(), 3);
    }

    // The chat screen on screen: a burst of events for an unknown conversation reads its list once.
    void aBurstForAnUnknownConversationReloadsTheListOnce()
    {
        KIVTestServer server;
        server.on("GET", conversationsPath, {.body = conversationList({"c1"})});
        server.on("GET", messagesPath("c1"), {.body = messagePage({"m1"})});
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVChatViewModel view(api.get());
        view.appear();
        QTRY_COMPARE(view.messages().size(), std::size_t(1));
        QCOMPARE(server.count("GET", conversationsPath), 1);

        // The server lists the new conversation by now.
        server.on("GET", conversationsPath, {.body = conversationList({"c7", "c1"})});
        for (int n = 0; n < 50; ++n)
            arrive(*api, QStringLiteral("c7"), n);
        QTRY_COMPARE(view.conversations().size(), std::size_t(2));
        QTest::qWait(300);
        QCOMPARE(server.count("GET", conversationsPath), 2);
        QVERIFY(KIVChatActivity::of(api.get())->isUnread(QStringLiteral("c7")));
        QCOMPARE(view.activeID(), QStringLiteral("c1"));
    }
};

QTEST_GUILESS_MAIN(ChatActivityTest)
#include "tst_chat_activity.moc"
