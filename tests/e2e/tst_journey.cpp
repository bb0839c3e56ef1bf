// A person's whole journey through the app's own window, driven by mouse and key events:
// register with the emailed code, chat, publish, like, reply, sign out, sign in, restart with
// the saved session restored from the credential store, sign out. Screenshots of every step go
// to <build>/screenshots/journey/.

#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "app/KIVApp.h"
#include "client/KIVKeychainSession.h"
#include "kivconfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

const QString username = QStringLiteral("journey_user");
const QString email = QStringLiteral("journey@kiv.local");
const QString password = QStringLiteral("Journey!2026");

// The app as a person meets it: the real main window, found and driven through its items.
class App {
public:
    App()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_ok = kivLoadApp(*m_engine) != nullptr;
        if (m_ok) {
            m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().value(0));
            m_ok = m_window && QTest::qWaitForWindowExposed(m_window);
        }
    }
    bool ok() const { return m_ok; }

    // The first shown item with this objectName (optionally inside `within`).
    QQuickItem* item(const QString& name, QQuickItem* within = nullptr) const
    {
        QQuickItem* found = nullptr;
        visit(within ? within : m_window->contentItem(), [&](QQuickItem* each) {
            if (!found && each->objectName() == name)
                found = each;
            return !found;
        });
        return found;
    }
    // The first shown item whose text is `text`.
    QQuickItem* text(const QString& text, QQuickItem* within = nullptr) const
    {
        QQuickItem* found = nullptr;
        visit(within ? within : m_window->contentItem(), [&](QQuickItem* each) {
            if (!found && each->property("text").toString() == text)
                found = each;
            return !found;
        });
        return found;
    }
    // The shown card (an item named prefix*) that holds `text` somewhere inside.
    QQuickItem* cardWith(const QString& prefix, const QString& content) const
    {
        QQuickItem* found = nullptr;
        visit(m_window->contentItem(), [&](QQuickItem* each) {
            if (!found && each->objectName().startsWith(prefix) && text(content, each))
                found = each;
            return !found;
        });
        return found;
    }

    void click(QQuickItem* target)
    {
        scrollIntoView(target);
        const QPointF center = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, center.toPoint());
        QTest::qWait(80);
    }
    void type(QQuickItem* field, const QString& typed)
    {
        click(field);
        for (const QChar ch : typed) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(m_window, &press);
            QGuiApplication::sendEvent(m_window, &release);
        }
        QTest::qWait(50);
    }
    void screenshot(const QString& name)
    {
        QTest::qWait(250);
        const QString dir = QStringLiteral(KIV_BINARY_DIR "/screenshots/journey");
        QDir().mkpath(dir);
        m_window->grabWindow().save(QStringLiteral("%1/%2.png").arg(dir, name));
    }

private:
    static bool shown(QQuickItem* item) { return item->isVisible() && item->opacity() > 0; }
    static void visit(QQuickItem* item, const std::function<bool(QQuickItem*)>& each)
    {
        if (!item || !shown(item) || !each(item))
            return;
        for (QQuickItem* child : item->childItems())
            visit(child, each);
    }
    // Scrolls the nearest scrolling ancestor so the item is on screen.
    void scrollIntoView(QQuickItem* target)
    {
        for (QQuickItem* flick = target->parentItem(); flick; flick = flick->parentItem()) {
            if (!flick->inherits("QQuickFlickable"))
                continue;
            auto content = qvariant_cast<QQuickItem*>(flick->property("contentItem"));
            const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal top = flick->property("contentY").toReal();
            if (y < top || y + target->height() > top + flick->height()) {
                const qreal maxY = qMax(0.0, flick->property("contentHeight").toReal() - flick->height());
                flick->setProperty("contentY", qBound(0.0, y - flick->height() / 3, maxY));
                QTest::qWait(100);
            }
            return;
        }
    }

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    bool m_ok = false;
};

#define WAIT_FOR(expr)                                                                                                 \
    do {                                                                                                               \
        QElapsedTimer waited;                                                                                          \
        waited.start();                                                                                                \
        QTRY_VERIFY_WITH_TIMEOUT((expr), 40000);                                                                       \
        if (waited.elapsed() > 2000)                                                                                   \
            qWarning("line %d waited %lld ms", __LINE__, (long long)waited.elapsed());                                 \
    } while (0)

} // namespace

class JourneyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KIV_START_KIVD_FOR_THE_APP(m_kivd, {QStringLiteral("--access-log")});
        kivPrepareApp();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            if (m_app && m_app->ok()) {
                m_app->screenshot("failed");
                // Which of the root's screens was up when the wait ran out.
                if (QQuickItem* content = m_app->item("rootContent")) {
                    const auto* shown = content->property("item").value<QQuickItem*>();
                    qWarning("root shows %s", shown ? shown->metaObject()->className() : "nothing");
                }
            }
            qWarning().noquote() << "kivd said:\n" << m_kivd.takeOutput().right(4000);
        }
        m_app.reset();
    }

    void wholeJourney()
    {
        auto& app = m_app;
        app = std::make_unique<App>();
        QVERIFY(app->ok());

        // A first start with nothing saved lands on sign-in.
        WAIT_FOR(app->item("signInButton"));
        app->screenshot("01-sign-in");

        // Register with the emailed code.
        app->click(app->item("createKivIDLink"));
        WAIT_FOR(app->item("registrationPage"));
        QTest::qWait(500); // the push transition
        app->type(app->item("nameField"), QStringLiteral("Journey Person"));
        app->type(app->item("usernameField", app->item("registrationPage")), username);
        app->type(app->item("emailField"), email);
        app->type(app->item("passwordField", app->item("registrationPage")), password);
        app->type(app->item("confirmField"), password);
        app->screenshot("02-registration-details");
        QVERIFY(app->item("sendCodeButton")->isEnabled());
        app->click(app->item("sendCodeButton"));
        WAIT_FOR(app->item("codeField"));
        WAIT_FOR(!m_kivd.lastCode(email).isEmpty());
        app->type(app->item("codeField"), m_kivd.lastCode(email));
        app->click(app->item("termsSwitch"));
        app->screenshot("03-registration-code");
        WAIT_FOR(app->item("createButton")->isEnabled());
        app->click(app->item("createButton"));

        // Registered and signed in: the tabs.
        WAIT_FOR(app->item("tabBar"));
        app->screenshot("04-tabs");

        // KivChat: start a chat with a demo user and send.
        app->click(app->item("moduleRow_chat"));
        WAIT_FOR(app->item("newChatButton"));
        QTest::qWait(500);
        app->type(app->item("usernameField"), QStringLiteral("@anna_b"));
        app->click(app->item("newChatButton"));
        WAIT_FOR(app->item("composer") && app->item("composer")->isEnabled());
        const QString message = QStringLiteral("Hello from the journey");
        app->type(app->item("composer"), message);
        app->click(app->item("sendButton"));
        WAIT_FOR(app->text(message, app->item("messageList")));
        app->screenshot("05-chat");

        // KivPlus: publish, like, reply.
        app->click(app->item("tab_KivPlus"));
        WAIT_FOR(app->item("publishButton"));
        const QString post = QStringLiteral("A first post from the journey");
        app->type(app->item("composer"), post);
        WAIT_FOR(app->item("publishButton")->isEnabled());
        app->click(app->item("publishButton"));
        WAIT_FOR(app->cardWith("post_", post));
        app->screenshot("06-published");

        app->click(app->item("likeButton", app->cardWith("post_", post)));
        // The feed reloads after the like; the new card shows the count from the server.
        WAIT_FOR(app->cardWith("post_", post) && app->text("1", app->item("likeButton", app->cardWith("post_", post))));
        app->click(app->item("repliesButton", app->cardWith("post_", post)));
        WAIT_FOR(app->item("replyField", app->cardWith("post_", post)));
        const QString reply = QStringLiteral("And a reply to it");
        app->type(app->item("replyField", app->cardWith("post_", post)), reply);
        app->click(app->item("replyButton", app->cardWith("post_", post)));
        WAIT_FOR(app->text(reply, app->cardWith("post_", post)));
        app->screenshot("07-liked-and-replied");

        // Sign out from Me; sign in again with the new account.
        app->click(app->item("tab_Me"));
        WAIT_FOR(app->item("signOutButton"));
        app->screenshot("08-me");
        app->click(app->item("signOutButton"));
        WAIT_FOR(app->item("signInButton"));
        app->type(app->item("loginField"), username);
        app->type(app->item("passwordField"), password);
        app->click(app->item("signInButton"));
        WAIT_FOR(app->item("tabBar"));
        app->screenshot("09-signed-in-again");

        // Restart: the saved session comes back from the credential store.
        app.reset();
        QTest::qWait(100);
        app = std::make_unique<App>();
        QVERIFY(app->ok());
        WAIT_FOR(app->item("tabBar"));
        app->screenshot("10-restored");

        // The token lives in the credential store and nowhere else.
        KIVKeychainSession store(QStringLiteral(KIV_KEYCHAIN_SERVICE));
        const auto token = kivAwait(store.read());
        QVERIFY(token && !token->isEmpty());
        for (const QString& root : {QDir::homePath(), QStringLiteral(KIV_BINARY_DIR), m_kivd.directory()}) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.size() > 50'000'000 || !file.open(QIODevice::ReadOnly))
                    continue;
                QVERIFY2(!file.readAll().contains(token->toUtf8()), qPrintable(file.fileName()));
            }
        }

        // Sign out for good.
        app->click(app->item("tab_Me"));
        WAIT_FOR(app->item("signOutButton"));
        app->click(app->item("signOutButton"));
        WAIT_FOR(app->item("signInButton"));
        app->screenshot("12-signed-out");
        KIVKeychainSession afterwards(QStringLiteral(KIV_KEYCHAIN_SERVICE)); // asks the credential service anew
        QVERIFY(!kivAwait(afterwards.read()));
        app.reset();

        // The real app binary, started the way a person starts it, opens its window on the same
        // display (signed out now, so on sign-in).
        QProcess binary;
        binary.start(QStringLiteral(KIV_APP_PATH), {});
        QVERIFY(binary.waitForStarted(10000));
        QTest::qWait(4000);
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QStringLiteral(KIV_BINARY_DIR "/screenshots/journey/13-real-binary.png")});
        QCOMPARE(binary.state(), QProcess::Running);
        binary.terminate();
        QVERIFY(binary.waitForFinished(10000));
    }

private:
    KIVEndToEndServer m_kivd;
    std::unique_ptr<App> m_app;
};

QTEST_MAIN(JourneyTest)
#include "tst_journey.moc"
