// The whole chat journey against the reference server kivd: sign in as a demo user, start
// a chat with another demo user by Kiv ID, send a message and see it, also after a reload.

#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "chat/KIVChatViewModel.h"

#include <QtTest>

namespace {
QStringList bodies(const std::vector<KIVMessageDTO>& messages)
{
    QStringList list;
    for (const auto& message : messages)
        list << message.body;
    return list;
}
} // namespace

class ChatEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void signInStartChatSendAndSee()
    {
        KIVEndToEndServer kivd;
        KIV_START_KIVD(kivd);

        auto api = kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>());
        QVERIFY2(kivAwait(api->signIn(kivDemoLogin, kivDemoPassword)), qPrintable(api->errorMessage()));

        KIVChatViewModel view(api.get());
        view.appear();
        QTRY_VERIFY(view.status() != QStringLiteral("Loading conversations…"));
        QCOMPARE(view.status(), QString());

        view.setUsername(QStringLiteral(" @Anna_B "));
        view.startChat();
        QTRY_VERIFY_WITH_TIMEOUT(!view.startingChat(), 10000);
        QCOMPARE(view.status(), QString());
        QVERIFY(view.active());
        const QString conversationID = view.active()->id;
        QVERIFY(view.active()->memberUserIDs.size() >= 1);
        QCOMPARE(view.username(), QString());
        // The demo users already talk to each other: their conversation opens with its history.
        QTRY_VERIFY_WITH_TIMEOUT(!view.messages().empty(), 10000);

        const QString text = QStringLiteral("Hello Anna, this is the end-to-end test ✓");
        view.setDraft(QStringLiteral("  ") + text + QStringLiteral("\n"));
        view.send();
        QTRY_VERIFY_WITH_TIMEOUT(!view.sending(), 10000);
        QCOMPARE(view.status(), QString());
        QCOMPARE(view.draft(), QString());
        QVERIFY(!view.messages().empty());
        QCOMPARE(view.messages().back().body, text);

        // The server kept it: a fresh load of the conversation ends with the message.
        const auto reloaded = kivAwait(api->messages(conversationID));
        QVERIFY(bodies(reloaded).contains(text));
        QCOMPARE(reloaded.back().body, text);
        // And the conversation is in the list now.
        const auto list = kivAwait(api->conversations());
        QVERIFY(std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.id == conversationID; }));
    }
};

QTEST_GUILESS_MAIN(ChatEndToEndTest)
#include "tst_chat_e2e.moc"
