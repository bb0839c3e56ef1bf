// The app as a screen reader meets it: the real binary against kivd on the build's API port,
// reached only through the accessibility bus (AT-SPI, what Orca uses). It visits the
// registration screen, signs in, goes through every tab, picks an audience, opens a
// conversation and sends a message, and fails on any focusable or actionable item whose name
// tells a listener nothing. The items it met are printed and written to
// <build>/accessibility/screen-reader-journey.txt.
//
// Text goes in through the bus as well: Qt 6.4 gives its text fields no EditableText interface,
// so a field takes the focus through the bus and the bus's keyboard synthesizer types into it
// (KIVScreenReader::type). Nothing else is sent to the window.

#include "KIVScreenReader.h"

#include "KIVEndToEndServer.h"
#include "KIVTestClient.h"
#include "chat/KIVChatRecords.h"
#include "kivconfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

namespace {

const QString message = QStringLiteral("Hello, read aloud");

// Every item the journey met, once, with the screen it was first met on; and the ones a
// listener could not tell apart.
class Journal {
public:
    void look(const QString& screen, const QList<KIVAccessibleItem>& items)
    {
        for (const KIVAccessibleItem& item : items) {
            const QString actions = item.actions.join(QStringLiteral(", "));
            if (!m_keys.contains(item.role + u'\n' + item.name + u'\n' + actions)) {
                m_keys.insert(item.role + u'\n' + item.name + u'\n' + actions);
                QString line = QStringLiteral("%1 | %2 | \"%3\" | %4").arg(screen, item.role, item.name, actions);
                if (item.role == QLatin1String("password text") && item.name.isEmpty())
                    line += QStringLiteral(" | description \"%1\"").arg(item.description);
                m_lines << line;
            }
            if ((item.focusable || !item.actions.isEmpty()) && kivSaysNothing(item.name) && !passwordWithItsLabel(item))
                m_faults << QStringLiteral("%1: %2 \"%3\" (%4)").arg(screen, item.role, item.name, actions);
        }
    }
    QStringList lines() const { return m_lines; }
    QStringList faults() const { return m_faults; }

private:
    // Qt 6.4 sends a password field's name over AT-SPI as empty whatever the app gives it (the
    // field's own accessibility interface has it); the description, which the field takes from
    // its placeholder, still reaches the screen reader.
    static bool passwordWithItsLabel(const KIVAccessibleItem& item)
    {
        return item.role == QLatin1String("password text") && !kivSaysNothing(item.description);
    }

    QSet<QString> m_keys;
    QStringList m_lines;
    QStringList m_faults;
};

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT

    KIVEndToEndServer m_kivd;
    QProcess m_app;
    Journal m_journal;

    // Asked of kivd by a client of its own, signed in as the same person.
    bool kivdHasMessageFromDemoToMarco()
    {
        auto api = kivTestClient(m_kivd.url(), std::make_unique<KIVMemoryTokenStore>());
        if (!kivAwait(api->signIn(kivDemoLogin, kivDemoPassword)))
            return false;
        const QString me = api->account()->id;
        const QString marco =
            kivAwait(api->request<KIVPublicUser>(QStringLiteral("/v1/identity/users/marco"), QStringLiteral("GET"))).id;
        for (const KIVConversationDTO& conversation : kivAwait(api->conversations())) {
            if (std::find(conversation.memberUserIDs.begin(), conversation.memberUserIDs.end(), marco) ==
                conversation.memberUserIDs.end())
                continue;
            for (const KIVMessageDTO& each : kivAwait(api->messages(conversation.id))) {
                if (each.body == message && each.senderUserID == me)
                    return true;
            }
        }
        return false;
    }

    // The screen itself (a named page), as opposed to the tab of the same name that shows it.
    static bool isScreen(const KIVAccessibleItem& item, const QString& title)
    {
        return item.role == QLatin1String("page tab") && item.name == title &&
            !item.actions.contains(QStringLiteral("Press"));
    }

private slots:
    void initTestCase()
    {
        KIV_START_KIVD_FOR_THE_APP(m_kivd);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt registers on the accessibility bus without asking whether a screen reader runs.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000))
                m_app.kill();
            m_app.waitForFinished();
        }
        const QStringList lines = m_journal.lines();
        qInfo().noquote() << "Items the journey met (screen | role | name | actions):\n" + lines.join(u'\n');
        QDir().mkpath(QStringLiteral(KIV_BINARY_DIR "/accessibility"));
        QFile file(QStringLiteral(KIV_BINARY_DIR "/accessibility/screen-reader-journey.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write((QStringLiteral("screen | role | name | actions\n") + lines.join(u'\n') + u'\n').toUtf8());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "kivd said:\n" << m_kivd.takeOutput().right(3000);
    }

    void signInChatAndEveryTabThroughTheBusAlone()
    {
        m_app.start(QStringLiteral(KIV_APP_PATH), {});
        QVERIFY(m_app.waitForStarted(10000));
        KIVScreenReader reader;
        bool attached = reader.attach(m_app.processId(), 30000);
        // Now and then the test's X server turns the app's first connection away as the
        // accessibility bus starts beside it; the app then ends at once. Started once more.
        if (!attached && m_app.state() == QProcess::NotRunning) {
            qWarning("the app ended before it reached the accessibility bus (status %d); starting it again",
                     m_app.exitCode());
            m_app.start(QStringLiteral(KIV_APP_PATH), {});
            QVERIFY(m_app.waitForStarted(10000));
            attached = reader.attach(m_app.processId(), 30000);
        }
        QVERIFY2(attached, "the app did not appear on the accessibility bus");
        QString failure, how;
        const auto act = [&](const std::optional<KIVAccessibleItem>& item, const QString& action) {
            return item && reader.act(*item, action, &failure);
        };

        // Signed out: the sign-in screen, and the registration screen it opens.
        auto login = reader.waitFor(QStringLiteral("text"), QStringLiteral("Kiv ID / username / email"));
        QVERIFY(login);
        QVERIFY(reader.waitFor([](const KIVAccessibleItem& item) { return isScreen(item, QStringLiteral("KivOne")); }));
        m_journal.look(QStringLiteral("Sign in"), reader.items());
        QVERIFY2(
            act(reader.waitFor(QStringLiteral("list item"), QStringLiteral("Create Kiv ID")), QStringLiteral("Press")),
            qPrintable(failure));
        QVERIFY(reader.waitFor(
            [](const KIVAccessibleItem& item) { return isScreen(item, QStringLiteral("Create Kiv ID")); }));
        m_journal.look(QStringLiteral("Create Kiv ID"), reader.items());
        QVERIFY2(act(reader.waitFor(QStringLiteral("push button"), QStringLiteral("Back")), QStringLiteral("Press")),
                 qPrintable(failure));

        // Signing in: typed into the fields, the button pressed, all through the bus.
        const auto signInBeforeTyping = reader.waitFor(QStringLiteral("push button"), QStringLiteral("Sign in"));
        QVERIFY(signInBeforeTyping);
        // Qt 6.4 shows a disabled button as sensitive on the bus.
        qInfo() << "Sign in with empty fields, as the bus shows it: sensitive" << signInBeforeTyping->enabled;
        login = reader.waitFor(QStringLiteral("text"), QStringLiteral("Kiv ID / username / email"));
        QVERIFY(login);
        QVERIFY2(reader.type(*login, kivDemoLogin, &how, &failure), qPrintable(failure));
        qInfo().noquote() << "Text goes into fields by" << how;
        QTRY_COMPARE_WITH_TIMEOUT(reader.text(*login), kivDemoLogin, 10000);
        const auto password = reader.waitFor(QStringLiteral("password text"), QString());
        QVERIFY(password);
        QVERIFY2(reader.type(*password, kivDemoPassword, &how, &failure), qPrintable(failure));
        QTRY_COMPARE_WITH_TIMEOUT(reader.characterCount(*password), int(kivDemoPassword.size()), 10000);
        QVERIFY2(act(reader.waitFor(QStringLiteral("push button"), QStringLiteral("Sign in")), QStringLiteral("Press")),
                 qPrintable(failure));

        // Every tab, each by its tab's own action.
        QVERIFY2(reader.waitFor([](const KIVAccessibleItem& item) { return isScreen(item, QStringLiteral("Chats")); },
                                60000),
                 "signing in by the button's Press did not reach the tabs");
        m_journal.look(QStringLiteral("Chats"), reader.items());
        for (const QString& tab :
             {QStringLiteral("KivLive"), QStringLiteral("KivPlus"), QStringLiteral("Discover"), QStringLiteral("Me")}) {
            QVERIFY2(act(reader.waitFor(QStringLiteral("page tab"), tab + u'*'), QStringLiteral("Press")),
                     qPrintable(failure));
            QVERIFY2(reader.waitFor([&](const KIVAccessibleItem& item) { return isScreen(item, tab); }),
                     qPrintable(tab));
            m_journal.look(tab, reader.items());
        }

        // Me: a setting switched off and on again by the switch's own Toggle.
        const QString notifications = QStringLiteral("New messages on the desktop");
        const auto setting = reader.waitFor([&](const KIVAccessibleItem& item) {
            return item.name == notifications && item.actions.contains(QStringLiteral("Toggle"));
        });
        QVERIFY2(setting, "the notifications switch offers no Toggle");
        QVERIFY(setting->focusable);
        for (const bool wanted : {!setting->checked, setting->checked}) {
            QVERIFY2(
                reader.act(*reader.waitFor([&](const KIVAccessibleItem& item) { return item.name == notifications; }),
                           QStringLiteral("Toggle"), &failure),
                qPrintable(failure));
            QVERIFY2(reader.waitFor(
                         [&](const KIVAccessibleItem& item) {
                             return item.name == notifications && item.actions.contains(QStringLiteral("Toggle")) &&
                                 item.checked == wanted;
                         },
                         10000),
                     "Toggle did not switch the setting");
        }

        // KivPlus: the audience picked from its list.
        QVERIFY2(act(reader.waitFor(QStringLiteral("page tab"), QStringLiteral("KivPlus*")), QStringLiteral("Press")),
                 qPrintable(failure));
        QVERIFY2(act(reader.waitFor(QStringLiteral("combo box"), QStringLiteral("Audience")), QStringLiteral("Press")),
                 qPrintable(failure));
        const auto followers = reader.waitFor(QStringLiteral("menu item"), QStringLiteral("Followers"));
        QVERIFY(followers);
        m_journal.look(QStringLiteral("KivPlus, audience list"), reader.items());
        QVERIFY2(act(followers, QStringLiteral("Press")), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!reader.waitFor(QStringLiteral("menu item"), QStringLiteral("Followers"), 0), 10000);
        QVERIFY2(reader.waitFor(QStringLiteral("label"), QStringLiteral("Followers")), "the audience did not change");

        // Chats: the chat screen, one conversation opened, a message sent.
        QVERIFY2(act(reader.waitFor(QStringLiteral("page tab"), QStringLiteral("Chats*")), QStringLiteral("Press")),
                 qPrintable(failure));
        QVERIFY2(act(reader.waitFor(QStringLiteral("list item"), QStringLiteral("KivChat")), QStringLiteral("Press")),
                 qPrintable(failure));
        QVERIFY2(
            act(reader.waitFor(QStringLiteral("push button"), QStringLiteral("Marco Rossi*")), QStringLiteral("Press")),
            qPrintable(failure));
        QVERIFY(reader.waitFor(
            [](const KIVAccessibleItem& item) { return isScreen(item, QStringLiteral("Marco Rossi")); }));
        m_journal.look(QStringLiteral("Chat"), reader.items());
        const auto composer = reader.waitFor(QStringLiteral("text"), QStringLiteral("Message"));
        QVERIFY(composer);
        QVERIFY2(reader.type(*composer, message, &how, &failure), qPrintable(failure));
        QTRY_COMPARE_WITH_TIMEOUT(reader.text(*composer), message, 10000);
        QVERIFY2(act(reader.waitFor(QStringLiteral("push button"), QStringLiteral("Send")), QStringLiteral("Press")),
                 qPrintable(failure));
        QVERIFY2(reader.waitFor(QStringLiteral("label"), message), "the message sent through the bus never showed");
        // And kivd has it, from the signed-in person, in a conversation with Marco.
        QTRY_VERIFY2_WITH_TIMEOUT(kivdHasMessageFromDemoToMarco(), "kivd never received the message", 15000);
        m_journal.look(QStringLiteral("Chat, sent"), reader.items());

        const QStringList faults = m_journal.faults();
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("items a listener cannot tell apart:\n") + faults.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(ScreenReaderTest)
#include "tst_screen_reader_e2e.moc"
