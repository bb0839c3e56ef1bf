// The module list and module screen view-models: header, sign-out, row destinations and rows.

#include "KIVTestClient.h"
#include "assets/KivDesign.h"
#include "modules/KIVModuleListModel.h"
#include "modules/KIVModuleScreenModel.h"
#include "modules/KIVModules.h"

#include <QSignalSpy>
#include <QTest>

// Checks what a module list and a module screen offer to the interface, without loading any QML.
// The lists are built from the real catalog, so the row numbers used here depend on its order. The
// cases vary the optional constructor arguments (client, account and sign-out) and look at how the
// header, the sign-out signal and the row destinations respond.
class TestModuleList : public QObject {
    Q_OBJECT

    static KIVAccountDTO account()
    {
        KIVAccountDTO a;
        a.id = "u1";
        a.kivID = "KIV-0001";
        a.username = "demo";
        a.email = "demo@kiv.example";
        a.displayName = "Demo User";
        a.preferredLanguage = "en";
        return a;
    }

private slots:
    // The header needs both an account and the title Me in exactly that spelling; the last row
    // shows that case counts.
    void accountHeader_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Me with account") << "Me" << true << true;
        QTest::newRow("Me without account") << "Me" << false << false;
        QTest::newRow("other title with account") << "Discover" << true << false;
        QTest::newRow("lower-case me") << "me" << true << false;
    }
    void accountHeader()
    {
        QFETCH(QString, title);
        QFETCH(bool, withAccount);
        QFETCH(bool, shown);
        // Sign-out is offered in every row, so the differing results come from the title and the
        // account alone.
        KIVModuleListModel list(title, KIVModules::me(), nullptr, withAccount ? std::optional(account()) : std::nullopt,
                                true);
        QCOMPARE(list.showsAccountHeader(), shown);
        if (shown) {
            QCOMPARE(list.headerName(), "Demo User");
            // The @ is added for display; the account holds the bare username.
            QCOMPARE(list.headerUsername(), "@demo");
            QCOMPARE(list.headerKivID(), "KIV-0001");
        }
    }

    void signOutOnlyWhenOffered()
    {
        // The short constructor form offers no sign-out, and a call to signOut must then pass
        // without a signal.
        KIVModuleListModel without("Chats", KIVModules::chats());
        QSignalSpy none(&without, &KIVModuleListModel::signOutRequested);
        without.signOut();
        QCOMPARE(none.count(), 0);

        // Neither a client nor an account is given, so the signal depends on the offer alone.
        KIVModuleListModel me("Me", KIVModules::me(), nullptr, std::nullopt, true);
        QSignalSpy once(&me, &KIVModuleListModel::signOutRequested);
        me.signOut();
        QCOMPARE(once.count(), 1);
    }

    void chatRowOpensChatOnlyWithAClient()
    {
        // The server, then the client, then the lists: destruction runs the other way, so the raw
        // client pointer in withClient stays valid for as long as the list exists.
        KIVTestServer server;
        auto api = kivTestClient(server);
        KIVModuleListModel withClient("Chats", KIVModules::chats(), api.get());
        KIVModuleListModel withoutClient("Chats", KIVModules::chats());
        QCOMPARE(withClient.destination(0), "chat");
        QCOMPARE(withoutClient.destination(0), "module");
        // Starts at 1 because row 0 is the chat entry checked above; a client must not change
        // where the other rows lead.
        for (int row = 1; row < KIVModules::chats().size(); ++row)
            QCOMPARE(withClient.destination(row), "module");
        // A row past the end yields an empty string, which differs from both real destinations.
        QCOMPARE(withClient.destination(99), QString());
        QCOMPARE(withClient.module(0).value<KIVModuleSpec>(), KIVModules::chats().at(0));
    }

    void rowsCarryIconAndAccentOfTheirId()
    {
        KIVModuleListModel list("Discover", KIVModules::discover());
        const QHash<int, QByteArray> roles = list.roleNames();
        QCOMPARE(list.rowCount(), 11);
        const QModelIndex ai = list.index(9);
        // Roles are looked up by name, the way QML refers to them, so the test doesn't depend on
        // their numbers.
        QCOMPARE(list.data(ai, roles.key("moduleId")).toString(), "ai");
        QCOMPARE(list.data(ai, roles.key("title")).toString(), "Kiv AI");
        QCOMPARE(list.data(ai, roles.key("symbol")).toString(), "sparkles");
        QCOMPARE(list.data(ai, roles.key("accent")).value<QColor>(), KivDesign::violet());
    }

    void modulesFromQmlValues()
    {
        KIVModuleListModel list;
        QVariantList values;
        // Each entry is wrapped in a QVariant, the form in which a list arrives from QML, and must
        // come out equal and in the same order.
        for (const auto& m : KIVModules::create())
            values << QVariant::fromValue(m);
        list.setModulesValue(values);
        QCOMPARE(list.modules(), KIVModules::create());
        // Setting a list replaces the former one, so an empty list leaves no rows.
        list.setModulesValue({});
        QCOMPARE(list.rowCount(), 0);
    }

    void moduleScreen()
    {
        // Position 13 is the last of the fourteen me entries, whose four actions must appear
        // unchanged.
        KIVModuleScreenModel screen(KIVModules::me().at(13));
        QCOMPARE(screen.title(), "Settings");
        QCOMPARE(screen.actions(), QStringList({"Language", "Notifications", "Data & Storage", "Account"}));
        QVERIFY(screen.hasActions());
        QCOMPARE(screen.statusTitle(), "Service connection pending");
        QCOMPARE(screen.statusText(),
                 "Navigation and interface are prepared. Live service data and provider "
                 "connections are the remaining integration layer.");
        // A module without actions is valid, and hasActions reports that there are none to show.
        KIVModuleScreenModel bare(KIVModuleSpec{"x", "X", "Nothing yet.", {}});
        QVERIFY(!bare.hasActions());
    }
};

QTEST_GUILESS_MAIN(TestModuleList)
#include "tst_modulelist.moc"
