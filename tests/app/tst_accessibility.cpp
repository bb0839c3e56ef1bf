// Every interactive item of every screen has a name that assistive technology can read.

#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

// Walks the real app root through its screens against a scripted server, once signed out and once
// with a token, and calls expectNamed() at each stop. Each test builds its own server, model and
// harness, so neither depends on the other having run.
class TestAccessibility : public QObject {
    Q_OBJECT

    void expectNamed(KIVQmlHarness& ui, const char* screen)
    {
        // Settling comes first so that the names are read from the finished screen, not from one
        // still changing.
        ui.settle();
        const QStringList unnamed = ui.unnamedControls();
        // A failure returns from this helper only, so the calling test goes on and one run can
        // report several screens. The message joins the screen's label and the unnamed items.
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(screen), unnamed.join("; "))));
    }

    static QQuickItem* top(QQuickItem* stack) { return stack->property("currentItem").value<QQuickItem*>(); }

private slots:
    // Qt normally activates accessibility when an assistive client asks for it; a test run may
    // have none, so it is switched on before any screen exists.
    void initTestCase() { QAccessible::setActive(true); }

    void signedOutScreens()
    {
        // The order of these locals matters: they are destroyed in reverse, so the harness goes
        // before the model it shows, and the model before its server.
        KIVTestServer server;
        kivScriptDemoWorld(server);
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        expectNamed(ui, "sign-in");

        // Emits the link's signal directly, without a pointer event, so its place on the screen
        // plays no part.
        QMetaObject::invokeMethod(ui.find("createKivIDLink"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("registrationPage")));
        expectNamed(ui, "registration details");
        // The form is filled through the page's model instead of by typing, and both password
        // entries match.
        QObject* model = ui.find("registrationPage")->property("model").value<QObject*>();
        model->setProperty("name", QStringLiteral("New Person"));
        model->setProperty("username", QStringLiteral("new_person"));
        model->setProperty("email", QStringLiteral("new@kiv.example"));
        model->setProperty("password", QStringLiteral("Sturdy-Pass-2026"));
        model->setProperty("confirm", QStringLiteral("Sturdy-Pass-2026"));
        QMetaObject::invokeMethod(model, "startSendCode");
        QTRY_VERIFY(kivShown(ui.find("codeField")));
        expectNamed(ui, "registration code");
    }

    void signedInScreens()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        // The token is what makes this run start at the tab bar instead of the sign-in page.
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        expectNamed(ui, "chats tab");

        QQuickItem* chats = ui.find("chatsTab");
        QMetaObject::invokeMethod(kivFindItem(chats, "moduleRow_chat"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("message_m1")));
        expectNamed(ui, "chat");
        // The wide window shows the conversation list as well, so its controls are checked too.
        ui.window()->resize(1000, 800);
        QTRY_VERIFY(kivShown(ui.find("conversationList")));
        expectNamed(ui, "chat, wide");
        // Back to the narrow size, so that the tabs below are checked in that layout.
        ui.window()->resize(390, 844);

        // Each name both finds the tab and labels a failure.
        for (const char* tab : {"tab_KivLive", "tab_KivPlus", "tab_Discover", "tab_Me"}) {
            ui.click(ui.find(tab));
            ui.settle(300);
            expectNamed(ui, tab);
        }
        QQuickItem* live = ui.find("liveTab");
        // The loop ended on the Me tab, so the live tab must be opened again before its posts can
        // show.
        ui.click(ui.find("tab_KivLive"));
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p1")));
        // The search starts at the live tab and then at the post, so a button of the same name
        // elsewhere is not picked. The reply field appears once the replies have loaded, hence the
        // wait.
        QMetaObject::invokeMethod(kivFindItem(kivFindItem(live, "post_p1"), "repliesButton"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(live, "replyField")));
        expectNamed(ui, "feed with replies");

        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        QMetaObject::invokeMethod(kivFindItem(me, "moduleRow_settings"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(me, "moduleScreen")));
        expectNamed(ui, "module screen");
    }
};

// The class is declared in a .cpp file, so its generated moc code is included after it.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
