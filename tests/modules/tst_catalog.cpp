// The compiled-in catalog: sizes, identity, action labels, value semantics and the Discover join.

#include "app/KIVRootTabsModel.h"
#include "modules/KIVModules.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Pins the module catalog as the interface relies on it: how long each of the five lists is, in
// what order its entries stand, and what some entries say word for word. The helpers all and ids
// flatten the lists, so that rules for the whole catalog, such as distinct ids, are checked in one
// pass. The last test follows the lists into the tab model, which joins three of them. Adding,
// removing or moving an entry means updating the sizes, the order and the fixed positions used
// here together.
class TestCatalog : public QObject {
    Q_OBJECT

    static QList<KIVModuleSpec> all()
    {
        // Joins the lists without dropping repeats, which the test for distinct ids depends on.
        return KIVModules::chats() + KIVModules::social() + KIVModules::create() + KIVModules::discover() +
            KIVModules::me();
    }

    // Keeps order and duplicates, so the result serves both the order tests and the uniqueness
    // tests.
    static QStringList ids(const QList<KIVModuleSpec>& modules)
    {
        QStringList list;
        for (const auto& m : modules)
            list << m.id;
        return list;
    }

private slots:
    void listSizes()
    {
        QCOMPARE(KIVModules::chats().size(), 5);
        QCOMPARE(KIVModules::social().size(), 5);
        QCOMPARE(KIVModules::create().size(), 7);
        QCOMPARE(KIVModules::discover().size(), 11);
        QCOMPARE(KIVModules::me().size(), 14);
    }

    void idsAreDistinctAndWellFormed()
    {
        const QStringList list = ids(all());
        // A set drops repeats, so it reaches 42 = 5 + 5 + 7 + 11 + 14 only if no id occurs twice,
        // even in different lists.
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), 42);
        // Lower-case words joined by single hyphens: video-create matches, while a capital, a
        // digit, a leading hyphen or a double hyphen does not.
        static const QRegularExpression shape(QStringLiteral("^[a-z]+(-[a-z]+)*$"));
        for (const QString& id : list)
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
    }

    void everyEntryHasFourDistinctActionsAndASentence()
    {
        for (const KIVModuleSpec& m : all()) {
            QCOMPARE(m.actions.size(), 4);
            // The size check alone would accept the same label twice; the set falls below four in
            // that case.
            QCOMPARE(QSet<QString>(m.actions.begin(), m.actions.end()).size(), 4);
            // A closing full stop is what counts as a sentence here. The id is given as the
            // message, so a failure names its entry.
            QVERIFY2(m.subtitle.endsWith(QLatin1Char('.')), qPrintable(m.id));
            QVERIFY(!m.title.isEmpty());
        }
    }

    // Order is compared because other code picks entries by position: the samples below and the
    // module list tests use fixed indexes.
    void orderOfEachList()
    {
        QCOMPARE(ids(KIVModules::chats()), QStringList({"chat", "calls", "groups", "communities", "channels"}));
        QCOMPARE(ids(KIVModules::social()), QStringList({"social", "video", "live", "friends", "pages"}));
        QCOMPARE(ids(KIVModules::create()),
                 QStringList({"post", "story", "photo", "video-create", "audio", "live-create", "studio"}));
        QCOMPARE(ids(KIVModules::discover()),
                 QStringList({"search", "local", "map", "market", "events", "jobs", "creators", "music", "food", "ai",
                              "translate"}));
        QCOMPARE(ids(KIVModules::me()),
                 QStringList({"profile", "creator", "seller", "business", "pay", "cloud", "mail", "browser", "devices",
                              "privacy", "security", "family", "calendar", "settings"}));
    }

    // Positions count from zero, so at(3) is the fourth entry of create. The fields are given in
    // the order id, title, subtitle, actions.
    void sampleEntriesVerbatim_data()
    {
        QTest::addColumn<KIVModuleSpec>("entry");
        QTest::addColumn<KIVModuleSpec>("expected");
        QTest::newRow("chat") << KIVModules::chats().at(0)
                              << KIVModuleSpec{"chat",
                                               "KivChat",
                                               "Private messaging, media, replies, reactions and realtime.",
                                               {"New chat", "Contacts", "Saved messages", "Search"}};
        QTest::newRow("video-create") << KIVModules::create().at(3)
                                      << KIVModuleSpec{"video-create",
                                                       "Video",
                                                       "Record, edit and publish video.",
                                                       {"Record", "Upload", "Edit", "Publish"}};
        QTest::newRow("studio") << KIVModules::create().at(6)
                                << KIVModuleSpec{"studio",
                                                 "Kiv Studio",
                                                 "Photo, video and audio creation workspace.",
                                                 {"New project", "Video editor", "Photo editor", "Audio editor"}};
        // Row 9 is the tenth of eleven; the module list test reads its icon and accent from the
        // same position.
        QTest::newRow("ai") << KIVModules::discover().at(9)
                            << KIVModuleSpec{"ai",
                                             "Kiv AI",
                                             "Permission-aware AI assistance across KIV.",
                                             {"Ask Kiv AI", "Recent", "Permissions", "Settings"}};
        QTest::newRow("security") << KIVModules::me().at(10)
                                  << KIVModuleSpec{"security",
                                                   "Security",
                                                   "Passkeys, recovery, alerts and step-up protection.",
                                                   {"Passkeys", "2FA", "Recovery", "Login alerts"}};
        QTest::newRow("settings") << KIVModules::me().at(13)
                                  << KIVModuleSpec{"settings",
                                                   "Settings",
                                                   "Language, notifications, data, storage and account settings.",
                                                   {"Language", "Notifications", "Data & Storage", "Account"}};
    }
    // The comparison uses the type's own equality, whose coverage of the subtitle and the order of
    // actions is tested separately below.
    void sampleEntriesVerbatim()
    {
        QFETCH(KIVModuleSpec, entry);
        QFETCH(KIVModuleSpec, expected);
        QCOMPARE(entry, expected);
    }

    void listsAreBuiltOnceAndShared()
    {
        // Equal addresses mean that both calls return a reference to one and the same list, not a
        // list built per call.
        QCOMPARE(&KIVModules::me(), &KIVModules::me());
        const QList<KIVModuleSpec> first = KIVModules::discover();
        QCOMPARE(KIVModules::discover(), first);
    }

    // The variants differ from a in one respect each: the order of the actions or the subtitle.
    void equalityAndHashingCoverAllFieldsInOrder()
    {
        const KIVModuleSpec a{"x", "X", "An x.", {"One", "Two"}};
        const KIVModuleSpec same{"x", "X", "An x.", {"One", "Two"}};
        const KIVModuleSpec swapped{"x", "X", "An x.", {"Two", "One"}};
        const KIVModuleSpec otherSubtitle{"x", "X", "Another x.", {"One", "Two"}};
        QCOMPARE(a, same);
        // Equal values must have equal hashes, in Qt's hash and in the standard one. Nothing is
        // asked of the hashes of unequal values, which may collide.
        QCOMPARE(qHash(a), qHash(same));
        QCOMPARE(std::hash<KIVModuleSpec>{}(a), std::hash<KIVModuleSpec>{}(same));
        QVERIFY(a != swapped);
        QVERIFY(a != otherSubtitle);
        // Three values go in, and same falls together with a, so a and swapped remain.
        QCOMPARE(QSet<KIVModuleSpec>({a, same, swapped}).size(), 2);
    }

    void discoverTabJoinsDiscoverSocialCreate()
    {
        const QList<KIVModuleSpec> joined = KIVRootTabsModel::discoverModules();
        QCOMPARE(joined.size(), 23);
        // The slices follow from the list sizes: 11 discover entries at 0 to 10, 5 social ones at
        // 11 to 15 and 7 create ones at 16 to 22, 23 in total.
        QCOMPARE(joined.mid(0, 11), KIVModules::discover());
        QCOMPARE(joined.mid(11, 5), KIVModules::social());
        QCOMPARE(joined.mid(16, 7), KIVModules::create());
        QStringList titles;
        for (const auto& m : joined)
            titles << m.title;
        // Two titles occur twice in the joined tab, so a title can't identify a row. The ids stay
        // distinct across all 23, as the last check shows.
        QCOMPARE(titles.count(QStringLiteral("Video")), 2);
        QCOMPARE(titles.count(QStringLiteral("Live")), 2);
        const QStringList joinedIds = ids(joined);
        QCOMPARE(QSet<QString>(joinedIds.begin(), joinedIds.end()).size(), 23);
    }
};

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
