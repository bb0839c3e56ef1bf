// The quick switcher's view-model: what a query finds and in which order, where each place
// leads, moving the choice, and the conversations read from a real server when it opens.

#include "KIVTestClient.h"
#include "app/KIVQuickSwitcherModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Names come back in the model's own order, so one list comparison checks both which entries a
// query found and how they were ranked.
QStringList names(const KIVQuickSwitcherModel& switcher)
{
    QStringList list;
    for (const KIVQuickSwitcherModel::Entry& entry : switcher.shown())
        list << entry.name;
    return list;
}

// The third conversation has no title on purpose: the model must then show it by its kind, which
// is why "direct" finds "Direct chat" in the tests below.
std::vector<KIVConversationDTO> demoConversations()
{
    return {{QStringLiteral("c1"), QStringLiteral("direct"), QStringLiteral("Anna B"), {}, {}},
            {QStringLiteral("c2"), QStringLiteral("group"), QStringLiteral("Weekend hikers"), {}, {}},
            {QStringLiteral("c3"), QStringLiteral("direct"), QString(), {}, {}}};
}

} // namespace

class TestQuickSwitcher : public QObject {
    Q_OBJECT

private slots:
    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // All five names begin with "kiv", so nothing ranks one above another and they keep the
        // order of the unfiltered list: the two feeds first, then the modules.
        QTest::newRow("names that begin with it, in list order")
            << "kiv" << QStringList{"KivLive", "KivPlus", "KivChat", "Kiv AI", "Kiv Studio"};
        // KivLive stands before the modules in the full list, yet it comes last here because
        // "live" only occurs inside its single word, while the other two names start with it. Two
        // entries with the same name both stay; results are not merged by name.
        QTest::newRow("any case; inside a word comes last") << "LIVE" << QStringList{"Live", "Live", "KivLive"};
        QTest::newRow("a word inside the name") << "hik" << QStringList{"Weekend hikers"};
        QTest::newRow("a word before one inside a word") << "stud" << QStringList{"Kiv Studio"};
        QTest::newRow("blanks around the query") << "  anna " << QStringList{"Anna B"};
        QTest::newRow("conversation shown by its kind") << "direct" << QStringList{"Direct chat"};
        QTest::newRow("the Me tab") << "me" << QStringList{"Me"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void filters()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        KIVQuickSwitcherModel switcher;
        switcher.setConversations(demoConversations());
        // The query comes after the conversations, so it filters the complete list of
        // conversations, feeds, Me and modules.
        switcher.setQuery(query);
        QCOMPARE(names(switcher), expected);
        QCOMPARE(switcher.count(), expected.size());
        // An empty result has no current row and must report -1; otherwise the first row is chosen
        // without any key press.
        QCOMPARE(switcher.currentIndex(), expected.isEmpty() ? -1 : 0);
    }

    void everyPlaceWithoutAQuery()
    {
        KIVQuickSwitcherModel switcher;
        switcher.setConversations(demoConversations());
        // Three conversations, two feeds, Me and the 42 modules.
        QCOMPARE(switcher.count(), 3 + 2 + 1 + 42);
        // Seven names are enough to cross each border between the groups: three conversations, two
        // feeds, Me, then the first module.
        QCOMPARE(names(switcher).mid(0, 7),
                 (QStringList{"Anna B", "Weekend hikers", "Direct chat", "KivLive", "KivPlus", "Me", "KivChat"}));
        QCOMPARE(names(switcher).last(), QStringLiteral("Settings"));
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("kind");
        // The number is the position in the tab bar: 0 Chats, 1 KivLive, 2 KivPlus, 3 Discover, 4
        // Me. Moving a tab there means changing the numbers here.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("target");
        QTest::newRow("conversation") << "anna"
                                      << "conversation" << 0 << "c1";
        QTest::newRow("feed") << "kivplus"
                              << "feed" << 2 << "plus";
        QTest::newRow("chats module") << "calls"
                                      << "module" << 0 << "calls";
        QTest::newRow("discover module, created") << "kiv studio"
                                                  << "module" << 3 << "studio";
        QTest::newRow("me module") << "settings"
                                   << "module" << 4 << "settings";
        QTest::newRow("the Me tab") << "me"
                                    << "tab" << 4 << "";
    }

    void destinations()
    {
        QFETCH(QString, query);
        KIVQuickSwitcherModel switcher;
        switcher.setConversations(demoConversations());
        switcher.setQuery(query);
        // destination() takes a row of the filtered list, and a query that finds something puts
        // the current row at 0, so the best match is the one followed.
        const QVariantMap place = switcher.destination(switcher.currentIndex());
        QTEST(place.value("kind").toString(), "kind");
        QTEST(place.value("tab").toInt(), "tab");
        QTEST(place.value("target").toString(), "target");
        // count() is one past the last row. Such an index must give an empty map, not a read
        // beyond the list.
        QVERIFY(switcher.destination(switcher.count()).isEmpty());
    }

    // No conversations are set here, so "kiv" leaves five rows, 0 to 4, and the choice has to stop
    // at both ends instead of wrapping round.
    void upAndDownStayInTheList()
    {
        KIVQuickSwitcherModel switcher;
        switcher.setQuery(QStringLiteral("kiv"));
        QSignalSpy moved(&switcher, &KIVQuickSwitcherModel::currentIndexChanged);
        switcher.moveUp();
        QCOMPARE(switcher.currentIndex(), 0);
        // Four steps reach row 4; the other six must leave it there.
        for (int i = 0; i < 10; ++i)
            switcher.moveDown();
        QCOMPARE(switcher.currentIndex(), switcher.count() - 1);
        switcher.moveUp();
        QCOMPARE(switcher.currentIndex(), switcher.count() - 2);
        // A new query chooses its first row again.
        switcher.setQuery(QStringLiteral("live"));
        QCOMPARE(switcher.currentIndex(), 0);
        // The choice went from 0 down to 4, back to 3 and then to 0 with the new query, so at
        // least three changes must have been signalled.
        QVERIFY(moved.size() >= 3);
    }

    // Opening reads the conversations and forgets the last query; a failure is told, and the
    // other places stay.
    void opensWithTheServersConversations()
    {
        KIVTestServer server;
        server.on("GET", "/v1/communication/conversations",
                  {.body = R"({"conversations":[{"id":"c1","kind":"direct","title":"Anna B"},)"
                           R"({"id":"c3","kind":"direct","title":"Marco"}]})"});
        // Declared before the switcher, which only gets a plain pointer to it, so the client is
        // destroyed after its user.
        auto api = kivTestClient(server, QStringLiteral("tok"));
        KIVQuickSwitcherModel switcher;
        switcher.setApi(api.get());
        switcher.setQuery(QStringLiteral("marco"));
        // Nothing has been read from the server before appear(), so the conversation cannot be
        // found yet.
        QCOMPARE(switcher.count(), 0);
        switcher.appear();
        QCOMPARE(switcher.query(), QString());
        // Typed before waiting for the reply: the conversations that arrive must be put through
        // the query already there, not wait for the next key press.
        switcher.setQuery(QStringLiteral("marco"));
        QTRY_COMPARE(names(switcher), QStringList{"Marco"});
        QCOMPARE(switcher.status(), QString());

        // The same path now answers with an error, so the second appear() takes the failure
        // branch.
        server.on("GET", "/v1/communication/conversations", {.status = 500});
        switcher.appear();
        QTRY_VERIFY(!switcher.status().isEmpty());
        QCOMPARE(switcher.status(),
                 QStringLiteral("This service is temporarily unavailable. Your unsent content is kept here."));
        // Feeds are not read from the server, so a failed load must still leave them to be found.
        switcher.setQuery(QStringLiteral("kivlive"));
        QCOMPARE(names(switcher), QStringList{"KivLive"});
    }

    // Closed or destroyed while the conversations are on their way: the late reply changes nothing.
    void lateRepliesAreDropped()
    {
        KIVTestServer server;
        server.on("GET", "/v1/communication/conversations",
                  {.body = R"({"conversations":[{"id":"c9","kind":"direct","title":"Quokka"}]})", .delayMs = 300});
        auto api = kivTestClient(server, QStringLiteral("tok"));
        {
            // The inner block ends the switcher's life while the server and the client live on,
            // which lets the second reply arrive after its receiver is gone.
            KIVQuickSwitcherModel switcher;
            switcher.setApi(api.get());
            switcher.appear();
            switcher.disappear();
            // The reply is held for 300 ms, so after 500 ms it would have been added if
            // disappear() had not dropped the load.
            QTest::qWait(500);
            switcher.setQuery(QStringLiteral("quokka"));
            QCOMPARE(switcher.count(), 0);
            QCOMPARE(switcher.status(), QString());
            switcher.appear();
        }
        QTest::qWait(500); // the destroyed switcher's load ends without touching it
    }
};

QTEST_MAIN(TestQuickSwitcher)
#include "tst_quick_switcher.moc"
