// The live stream in the real window against kivd: with nobody touching the app, another
// person's message appears in the open conversation, another conversation gets its unread dot
// and the Chats tab its count, a feed offers its new posts in a pill, and a notification's
// click brings up its conversation.

#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "app/KIVAppRootModel.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVEventStream.h"
#include "social/KIVSurface.h"

#include <QTest>

namespace {

std::unique_ptr<KIVAPI> signedIn(const KIVEndToEndServer& kivd, const QString& username)
{
    auto api = kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>());
    if (!kivAwait(api->signIn(username, kivDemoPassword)))
        throw std::runtime_error("sign-in failed");
    return api;
}

QString conversationOf(KIVAPI& api, const QString& kind, const QString& memberID)
{
    for (const KIVConversationDTO& conversation : kivAwait(api.conversations()))
        if (conversation.kind == kind &&
            std::find(conversation.memberUserIDs.begin(), conversation.memberUserIDs.end(), memberID) !=
                conversation.memberUserIDs.end())
            return conversation.id;
    return {};
}

} // namespace

class TestLiveWindow : public QObject {
    Q_OBJECT
private slots:
    void whatOthersWriteAppearsByItself()
    {
        KIVEndToEndServer kivd;
        KIV_START_KIVD(kivd);
        auto anna = signedIn(kivd, QStringLiteral("anna_b"));

        KIVAppRootModel root(kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>()));
        QVERIFY(kivAwait(root.api()->signIn(kivDemoLogin, kivDemoPassword)));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        root.completeSignIn();
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QTRY_VERIFY_WITH_TIMEOUT(root.api()->events()->connected(), 15000);

        const QString annaID = anna->account()->id;
        const QString direct = conversationOf(*root.api(), QStringLiteral("direct"), annaID);
        const QString group = conversationOf(*root.api(), QStringLiteral("group"), annaID);
        QVERIFY(!direct.isEmpty() && !group.isEmpty());

        // A notification's click: the Chats tab comes up with that conversation open.
        ui.click(ui.find("tab_KivLive"));
        emit root.notifier()->openConversation(direct);
        QQuickItem* chats = ui.find("chatsTab");
        QTRY_VERIFY(kivShown(chats));
        QTRY_VERIFY(chats->property("depth").toInt() == 2);
        auto* chat = chats->property("currentItem").value<QQuickItem*>()->property("model").value<KIVChatViewModel*>();
        QVERIFY(chat);
        QTRY_COMPARE(chat->activeID(), direct);
        QTRY_VERIFY(chat->status().isEmpty());

        // Nobody touches the app from here on.
        kivAwait(anna->sendMessage(direct, QStringLiteral("Are you coming tonight? <b>7pm</b>")));
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(ui.findText(QStringLiteral("Are you coming tonight? <b>7pm</b>"))), 10000);
        kivAwait(anna->sendMessage(group, QStringLiteral("Group news")));
        QTRY_VERIFY(kivShown(kivFindItem(ui.find(QStringLiteral("conversation_") + group), "unreadMark")));
        QVERIFY(!kivShown(kivFindItem(ui.find(QStringLiteral("conversation_") + direct), "unreadMark")));
        QQuickItem* badge = kivFindItem(ui.find("tab_Chats"), "countBadge");
        QTRY_VERIFY(kivShown(badge));
        QCOMPARE(badge->property("count").toInt(), 1);
        ui.settle(300);
        ui.screenshot(QStringLiteral("live-incoming-message"));
        ui.window()->resize(1000, 760);
        ui.settle(400);
        QTRY_VERIFY(kivShown(kivFindItem(ui.find(QStringLiteral("conversationRow_") + group), "unreadMark")));
        ui.screenshot(QStringLiteral("live-incoming-message-wide"));
        ui.window()->resize(390, 844);

        // Opening the marked conversation clears its mark and the count.
        // (The strip may have it scrolled out of the narrow window.)
        QMetaObject::invokeMethod(ui.find(QStringLiteral("conversation_") + group), "clicked");
        QTRY_COMPARE(chat->activeID(), group);
        QTRY_VERIFY(!kivShown(badge));

        // A feed: a new post waits behind the pill until it is pressed.
        ui.click(ui.find("tab_KivLive"));
        QQuickItem* live = ui.find("liveTab");
        QTRY_VERIFY(kivShown(kivFindItem(live, "postList")));
        QTRY_VERIFY(kivFindItem(live, "stateText") &&
                    kivFindItem(live, "stateText")->property("text").toString().isEmpty());
        kivAwait(anna->publish(KIVSurface::live, QStringLiteral("Fresh from the market"), QStringLiteral("public")));
        QQuickItem* pill = kivFindItem(live, "newPostsButton");
        QTRY_VERIFY_WITH_TIMEOUT(kivShown(pill), 10000);
        QVERIFY(!ui.findText(QStringLiteral("Fresh from the market")));
        ui.screenshot(QStringLiteral("live-new-posts"));
        ui.click(pill);
        QTRY_VERIFY(kivShown(ui.findText(QStringLiteral("Fresh from the market"))));
        QVERIFY(!kivShown(pill));
        QVERIFY(ui.markupReadingTexts().isEmpty());
    }
};

QTEST_MAIN(TestLiveWindow)
#include "tst_live_window.moc"
