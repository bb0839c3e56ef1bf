// Drafts survive the real app being killed: the app binary, started on the Xvfb display against
// kivd on the build's API port with the real credential store, gets a chat draft and a KivPlus
// post typed into it by X key events and is killed with SIGKILL. The data folder then holds none
// of the typed text in the clear, and the next start shows both drafts in their composers. A
// draft typed just before the window is closed is kept too (written on quit), and signing out
// removes the file and its key.

#include "KIVCloseRequest.h"
#include "KIVEndToEndServer.h"
#include "KIVTestClient.h"
#include "app/KIVApp.h"
#include "app/KIVAppRootModel.h"
#include "client/KIVDraftStore.h"
#include "client/KIVKeychainSession.h"
#include "kivconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

const QString chatDraft = QStringLiteral("Chat draft that outlives a crash");
const QString postDraft = QStringLiteral("KivPlus draft that outlives a crash");
const QString lastMinuteDraft = QStringLiteral("Typed just before the window closed");
const QString replyDraft = QStringLiteral("A reply that waits for the next start");

QString screenshotDir()
{
    const QString dir = QStringLiteral(KIV_BINARY_DIR "/screenshots/drafts");
    QDir().mkpath(dir);
    return dir;
}

// One xdotool command on the display; its output.
QString xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void keys(const QStringList& names)
{
    for (const QString& name : names) {
        xdotool({QStringLiteral("key"), name});
        QTest::qWait(150);
    }
}

void closeWindow(const QString& window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    kivRequestClose(connection, window);
    xcb_disconnect(connection);
}

// The app binary, started the way a person starts it; its window has the keyboard focus.
struct Binary {
    QProcess process;
    QString window;
    bool start()
    {
        process.start(QStringLiteral(KIV_APP_PATH), {});
        if (!process.waitForStarted(10000))
            return false;
        for (int waited = 0; waited < 20000 && window.isEmpty(); waited += 200) {
            QTest::qWait(200);
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(process.processId())})
                         .section(QLatin1Char('\n'), 0, 0);
        }
        if (window.isEmpty())
            return false;
        xdotool({QStringLiteral("windowfocus"), window});
        QTest::qWait(3000); // the restore and the tabs
        return true;
    }
};

void typeText(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    QTest::qWait(200);
}

// The first visible item named `name` under `item`.
QQuickItem* find(QQuickItem* item, const QString& name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find(child, name))
            return found;
    return nullptr;
}

bool anyFileHolds(const QString& root, const QString& text)
{
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() < 50'000'000 && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (bytes.contains(text.toUtf8()) ||
                bytes.contains(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
                return true;
        }
    }
    return false;
}

// The window of the app in this process, as the real binary makes it.
struct App {
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    bool ok = false;
    App()
    {
        ok = kivLoadApp(engine) != nullptr;
        if (ok) {
            window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
            ok = window && QTest::qWaitForWindowExposed(window);
        }
        // Shortcuts act in the active window only.
        if (ok) {
            window->requestActivate();
            ok = QTest::qWaitForWindowActive(window);
        }
    }
    QQuickItem* item(const QString& name, QQuickItem* within = nullptr) const
    {
        return find(within ? within : window->contentItem(), name);
    }
    // Waits for the tabs, opens Chats and returns its composer once it shows `text` (null if it
    // never does).
    QQuickItem* chatComposerShowing(const QString& text)
    {
        QQuickItem* chatRow = nullptr;
        const auto tabsShown = [&] {
            return item(QStringLiteral("tabBar")) && (chatRow = item(QStringLiteral("moduleRow_chat")));
        };
        if (!QTest::qWaitFor(tabsShown, 20000))
            return nullptr;
        QMetaObject::invokeMethod(chatRow, "clicked");
        QQuickItem* composer = nullptr;
        const bool showing = QTest::qWaitFor(
            [&] {
                composer = item(QStringLiteral("composer"), item(QStringLiteral("chatsTab")));
                return composer && composer->property("text").toString() == text;
            },
            20000);
        return showing ? composer : nullptr;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window, Qt::Key(key), modifiers);
        QTest::qWait(100);
    }
    // Scrolls the nearest list or flickable holding `target` so that it is on screen.
    void scrollTo(QQuickItem* target)
    {
        for (QQuickItem* flick = target->parentItem(); flick; flick = flick->parentItem()) {
            if (!flick->inherits("QQuickFlickable"))
                continue;
            auto content = qvariant_cast<QQuickItem*>(flick->property("contentItem"));
            const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
            flick->setProperty("contentY", y - flick->height() / 2);
            QTest::qWait(200);
            return;
        }
    }
    void screenshot(const QString& name)
    {
        QTest::qWait(300);
        window->grabWindow().save(QStringLiteral("%1/%2.png").arg(screenshotDir(), name));
    }
};

} // namespace

class DraftsEndToEndTest : public QObject {
    Q_OBJECT

    KIVEndToEndServer m_kivd;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/bootstrap installs it)");
        KIV_START_KIVD_FOR_THE_APP(m_kivd);
        kivPrepareApp();
    }

    void draftsSurviveAKilledApp()
    {
        // A saved session for the demo user, as a sign-in of an earlier start leaves it.
        {
            KIVAPI api;
            QVERIFY(kivAwait(api.signIn(kivDemoLogin, kivDemoPassword)));
        }
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

        // How many Tabs lead from the feed's search field to its composer, learnt in this process.
        int tabsToComposer = 0;
        {
            App probe;
            QVERIFY(probe.ok);
            QTRY_VERIFY_WITH_TIMEOUT(probe.item(QStringLiteral("tabBar")), 20000);
            probe.press(Qt::Key_3, Qt::ControlModifier);
            QQuickItem* plus = nullptr;
            QTRY_VERIFY((plus = probe.item(QStringLiteral("plusTab"))));
            QTRY_VERIFY(probe.item(QStringLiteral("searchField"), plus) &&
                        probe.item(QStringLiteral("searchField"), plus)->hasActiveFocus());
            QQuickItem* composer = probe.item(QStringLiteral("composer"), plus);
            while (tabsToComposer < 20 && !composer->hasActiveFocus()) {
                probe.press(Qt::Key_Tab);
                ++tabsToComposer;
            }
            QVERIFY(composer->hasActiveFocus());
        }

        // The real binary: restores the session, gets both drafts typed, and is killed.
        {
            Binary binary;
            QVERIFY(binary.start());
            // The Chats tab has its first row, KivChat, focused; Space opens it and the composer of
            // the first conversation takes the focus once it is loaded.
            keys({QStringLiteral("ctrl+1"), QStringLiteral("space")});
            QTest::qWait(2500);
            typeText(chatDraft);
            keys({QStringLiteral("ctrl+3")});
            QTest::qWait(2500);
            QStringList tabs;
            for (int i = 0; i < tabsToComposer; ++i)
                tabs << QStringLiteral("Tab");
            keys(tabs);
            typeText(postDraft);
            QTest::qWait(1500); // more than the store's half second
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               screenshotDir() + QStringLiteral("/01-typed-in-the-binary.png")});
            QCOMPARE(binary.process.state(), QProcess::Running);
            ::kill(pid_t(binary.process.processId()), SIGKILL);
            QVERIFY(binary.process.waitForFinished(10000));
            QCOMPARE(binary.process.exitStatus(), QProcess::CrashExit);
        }

        // On disk: the sealed file, and none of the typed text anywhere in the home folder.
        QVERIFY(QFile::exists(QDir(data).filePath(KIVDraftStore::fileName())));
        QVERIFY(!anyFileHolds(QDir::homePath(), chatDraft));
        QVERIFY(!anyFileHolds(QDir::homePath(), postDraft));

        // The next start shows them where they were typed.
        {
            App app;
            QVERIFY(app.ok);
            QVERIFY(app.chatComposerShowing(chatDraft));
            app.screenshot(QStringLiteral("02-chat-draft-restored"));
            app.press(Qt::Key_3, Qt::ControlModifier);
            QQuickItem* plus = nullptr;
            QTRY_VERIFY((plus = app.item(QStringLiteral("plusTab"))));
            QTRY_COMPARE(app.item(QStringLiteral("composer"), plus)->property("text").toString(), postDraft);
            app.screenshot(QStringLiteral("03-post-draft-restored"));
        }

        // Typed and closed at once: the store writes it as the app quits.
        {
            Binary binary;
            QVERIFY(binary.start());
            keys({QStringLiteral("ctrl+1"), QStringLiteral("space")});
            QTest::qWait(2500);
            keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            typeText(lastMinuteDraft);
            // Under bare Xvfb the first request is now and then not acted on: it is repeated.
            bool ended = false;
            for (int attempt = 0; attempt < 8 && !ended; ++attempt) {
                closeWindow(binary.window);
                ended = binary.process.waitForFinished(2500);
            }
            if (!ended) {
                QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"),
                                   screenshotDir() + QStringLiteral("/failed-close.png")});
                qWarning() << "windows of the app still shown:"
                           << xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), QString::number(binary.process.processId())})
                           << "closed:" << binary.window;
                binary.process.kill();
                binary.process.waitForFinished();
            }
            QVERIFY(ended);
            QCOMPARE(binary.process.exitStatus(), QProcess::NormalExit);
        }
        {
            App app;
            QVERIFY(app.ok);
            QVERIFY(app.chatComposerShowing(lastMinuteDraft));

            // A reply typed into an open reply field, and the app quitting.
            app.press(Qt::Key_2, Qt::ControlModifier);
            QQuickItem* live = nullptr;
            QTRY_VERIFY((live = app.item(QStringLiteral("liveTab"))));
            QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("repliesButton"), live), 20000);
            QMetaObject::invokeMethod(app.item(QStringLiteral("repliesButton"), live), "clicked");
            QTRY_VERIFY(app.item(QStringLiteral("replyField"), live));
            app.item(QStringLiteral("replyField"), live)->setProperty("text", replyDraft);
            qvariant_cast<KIVAppRootModel*>(app.window->property("rootModel"))->api()->drafts()->close();
        }
        {
            // The next start opens that card's replies to show the draft.
            App app;
            QVERIFY(app.ok);
            QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("tabBar")), 20000);
            app.press(Qt::Key_2, Qt::ControlModifier);
            QQuickItem* live = nullptr;
            QTRY_VERIFY((live = app.item(QStringLiteral("liveTab"))));
            QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("replyField"), live), 20000);
            QCOMPARE(app.item(QStringLiteral("replyField"), live)->property("text").toString(), replyDraft);
            app.scrollTo(app.item(QStringLiteral("replyField"), live));
            app.screenshot(QStringLiteral("04-reply-draft-restored"));

            // Signing out takes them away, file and key.
            app.press(Qt::Key_5, Qt::ControlModifier);
            QQuickItem* signOut = nullptr;
            QTRY_VERIFY((signOut = app.item(QStringLiteral("signOutButton"))));
            QMetaObject::invokeMethod(signOut, "clicked");
            QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("signInButton")), 20000);
        }
        QVERIFY(!QFile::exists(QDir(data).filePath(KIVDraftStore::fileName())));
        KIVKeychainSession key(QStringLiteral(KIV_KEYCHAIN_SERVICE), QStringLiteral("kiv_drafts"));
        QVERIFY(!kivAwait(key.read()));
    }
};

QTEST_MAIN(DraftsEndToEndTest)
#include "tst_drafts_e2e.moc"
