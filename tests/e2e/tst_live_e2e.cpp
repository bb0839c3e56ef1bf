// Two people at once against kivd: what one writes reaches the other's client by itself, over
// the live event stream, with unread marks for conversations not on screen, new conversations
// announced, and nothing lost or doubled when kivd restarts under an open connection.

#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "chat/KIVChatActivity.h"
#include "chat/KIVChatRecords.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVEventStream.h"

#include <QSignalSpy>
#include <QTest>

namespace {

KIVEventStream::Timing quick()
{
    KIVEventStream::Timing timing;
    timing.firstRetryMs = 50;
    timing.maxRetryMs = 400;
    return timing;
}

struct Person {
    std::unique_ptr<KIVAPI> api;
    QString id;
};

Person signIn(const KIVEndToEndServer& kivd, const QString& username)
{
    Person person{kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>()), {}};
    if (!kivAwait(person.api->signIn(username, kivDemoPassword)))
        throw std::runtime_error("sign-in failed");
    person.id = person.api->account()->id;
    person.api->events()->setTimingForTests(quick());
    return person;
}

QString conversationWith(KIVAPI& api, const QString& kind, const QStringList& memberIDs)
{
    for (const KIVConversationDTO& conversation : kivAwait(api.conversations())) {
        if (conversation.kind != kind)
            continue;
        bool all = true;
        for (const QString& member : memberIDs)
            all = all &&
                std::find(conversation.memberUserIDs.begin(), conversation.memberUserIDs.end(), member) !=
                    conversation.memberUserIDs.end();
        if (all)
            return conversation.id;
    }
    return {};
}

// kivd with demo and anna_b signed in, and the direct and the group conversation they share.
struct TwoPeople {
    KIVEndToEndServer kivd;
    Person demo, anna;
    QString direct, group;

    bool start(QString* failure)
    {
        if (!kivd.start(failure))
            return false;
        demo = signIn(kivd, QStringLiteral("demo"));
        anna = signIn(kivd, QStringLiteral("anna_b"));
        direct = conversationWith(*demo.api, QStringLiteral("direct"), {anna.id});
        group = conversationWith(*demo.api, QStringLiteral("group"), {anna.id});
        *failure = QStringLiteral("demo and anna_b share no direct and group conversation");
        return !direct.isEmpty() && !group.isEmpty();
    }
};

QStringList bodies(const KIVChatViewModel& view)
{
    QStringList list;
    for (const KIVMessageDTO& message : view.messages())
        list.append(message.body);
    return list;
}

bool stripMarksUnread(const KIVChatViewModel& view, const QString& conversationID)
{
    for (const QVariant& item : view.strip()) {
        const QVariantMap row = item.toMap();
        if (row.value(QStringLiteral("id")).toString() == conversationID)
            return row.value(QStringLiteral("unread")).toBool();
    }
    return false;
}

} // namespace

class TestLiveEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!KIVEndToEndServer::available())
            QSKIP("kivd is not built in this build directory");
    }

    void whatOneWritesReachesTheOther()
    {
        TwoPeople people;
        QString failure;
        QVERIFY2(people.start(&failure), qPrintable(failure));
        auto& [kivd, demo, anna, direct, group] = people;

        KIVChatActivity* activity = KIVChatActivity::of(demo.api.get());
        QSignalSpy arrived(activity, &KIVChatActivity::messageArrived);
        QSignalSpy incoming(activity, &KIVChatActivity::incomingMessage);
        QSignalSpy added(activity, &KIVChatActivity::conversationAdded);
        demo.api->events()->start();
        QTRY_VERIFY(demo.api->events()->connected());
        activity->setViewing(direct);

        // Into the conversation on screen: it arrives, read.
        const KIVMessageDTO sent = kivAwait(anna.api->sendMessage(direct, QStringLiteral("Are you there?")));
        QTRY_COMPARE(arrived.count(), 1);
        QCOMPARE(arrived.front().at(0).toString(), direct);
        QCOMPARE(arrived.front().at(1).value<KIVMessageDTO>().id, sent.id);
        QCOMPARE(activity->unreadCount(), 0);
        QTRY_COMPARE(incoming.count(), 1);
        QCOMPARE(incoming.front().at(1).toString(), QStringLiteral("Anna Berg"));

        // Into another one: it is marked unread until opened.
        kivAwait(anna.api->sendMessage(group, QStringLiteral("Group news")));
        QTRY_COMPARE(arrived.count(), 2);
        QTRY_COMPARE(activity->unreadCount(), 1); // once the list, read for it, holds it
        QVERIFY(activity->isUnread(group));

        // One's own message (from another device) is never unread and never announced.
        kivAwait(demo.api->sendMessage(group, QStringLiteral("Mine")));
        QTRY_COMPARE(arrived.count(), 3);
        QCOMPARE(incoming.count(), 2);
        activity->setViewing(group);
        QCOMPARE(activity->unreadCount(), 0);

        // A new conversation with demo in it is announced.
        const KIVPublicUser marco = kivAwait(
            anna.api->request<KIVPublicUser>(QStringLiteral("/v1/identity/users/marco"), QStringLiteral("GET")));
        const auto created = kivAwait(anna.api->request<KIVConversationDTO>(
            QStringLiteral("/v1/communication/conversations"), QStringLiteral("POST"),
            KIVCreateConversationBody{QStringLiteral("group"), {demo.id, marco.id}, QStringLiteral("Picnic")}));
        QTRY_COMPARE(added.count(), 1);
        QCOMPARE(added.front().front().value<KIVConversationDTO>().id, created.id);
        QCOMPARE(added.front().front().value<KIVConversationDTO>().title, QStringLiteral("Picnic"));
    }

    // The chat screen itself: what arrives is shown in place, once, and leaves the draft alone;
    // another conversation gets its mark until it is opened.
    void chatScreenShowsWhatArrives()
    {
        TwoPeople people;
        QString failure;
        QVERIFY2(people.start(&failure), qPrintable(failure));
        auto& [kivd, demo, anna, direct, group] = people;

        KIVChatViewModel chat(demo.api.get());
        chat.appear();
        QTRY_VERIFY(!chat.conversations().empty());
        chat.openConversation(direct);
        QTRY_COMPARE(chat.activeID(), direct);
        // The conversation's earlier messages (demo content) are loaded before counting them: an
        // empty status alone is also what a load still under way shows.
        QTRY_VERIFY(!chat.messages().empty());
        QTRY_VERIFY(chat.status().isEmpty());
        const qsizetype before = chat.messages().size();
        chat.setDraft(QStringLiteral("half a thought"));
        demo.api->events()->start();
        QTRY_VERIFY(demo.api->events()->connected());

        kivAwait(anna.api->sendMessage(direct, QStringLiteral("Lunch at one?")));
        QTRY_COMPARE(chat.messages().size(), std::size_t(before + 1));
        QCOMPARE(chat.messages().back().body, QStringLiteral("Lunch at one?"));
        QCOMPARE(chat.draft(), QStringLiteral("half a thought"));

        // One's own send is listed once, whichever of reply and event comes first.
        chat.setDraft(QStringLiteral("Yes!"));
        kivAwait(chat.sendTask());
        QTest::qWait(300);
        QCOMPARE(bodies(chat).count(QStringLiteral("Yes!")), 1);

        kivAwait(anna.api->sendMessage(group, QStringLiteral("Group news")));
        QTRY_VERIFY(stripMarksUnread(chat, group));
        QVERIFY(!stripMarksUnread(chat, direct));
        QCOMPARE(KIVChatActivity::of(demo.api.get())->unreadCount(), 1);
        QCOMPARE(chat.activeID(), direct);
        chat.openConversation(group);
        QTRY_COMPARE(chat.activeID(), group);
        QVERIFY(!stripMarksUnread(chat, group));
        QCOMPARE(KIVChatActivity::of(demo.api.get())->unreadCount(), 0);
        QTRY_VERIFY(bodies(chat).contains(QStringLiteral("Group news")));
    }

    // kivd restarts under an open connection: the client reconnects on its own, learns that the
    // events it missed are gone with the old process and reads the conversation again; nothing
    // sent meanwhile is lost, nothing is listed twice.
    void resumesAfterARestart()
    {
        TwoPeople people;
        QString failure;
        QVERIFY2(people.start(&failure), qPrintable(failure));
        auto& [kivd, demo, anna, direct, group] = people;

        KIVChatViewModel chat(demo.api.get());
        chat.appear();
        chat.openConversation(direct);
        QTRY_COMPARE(chat.activeID(), direct);
        QTRY_VERIFY(chat.status().isEmpty());
        demo.api->events()->start();
        QTRY_VERIFY(demo.api->events()->connected());
        kivAwait(anna.api->sendMessage(direct, QStringLiteral("before")));
        QTRY_VERIFY(bodies(chat).contains(QStringLiteral("before")));

        const int port = kivd.port();
        kivd.stop();
        QTRY_VERIFY(!demo.api->events()->connected());
        QVERIFY2(kivd.start(&failure, port), qPrintable(failure));
        // Sent before the client is back on the stream: only the resync can bring it.
        kivAwait(anna.api->sendMessage(direct, QStringLiteral("while away")));
        QTRY_VERIFY(demo.api->events()->connected());
        QTRY_VERIFY(bodies(chat).contains(QStringLiteral("while away")));
        kivAwait(anna.api->sendMessage(direct, QStringLiteral("after")));
        QTRY_VERIFY(bodies(chat).contains(QStringLiteral("after")));
        QTest::qWait(300);

        const QStringList shown = bodies(chat);
        for (const QString& body : {QStringLiteral("before"), QStringLiteral("while away"), QStringLiteral("after")})
            QVERIFY2(shown.count(body) == 1,
                     qPrintable(body + QStringLiteral(" shown %1 times").arg(shown.count(body))));
        QSet<QString> ids;
        for (const KIVMessageDTO& message : chat.messages())
            ids.insert(message.id);
        QCOMPARE(std::size_t(ids.size()), chat.messages().size());
    }
};

QTEST_MAIN(TestLiveEndToEnd)
#include "tst_live_e2e.moc"
