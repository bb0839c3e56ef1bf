// Words written by other people (titles, messages, posts, replies, names, times) and server
// texts reach the screen exactly as sent: never read as markup, nothing fetched, no crash.
// Every row pushes one hostile string through every screen of the signed-in app, in a real
// window, against a real HTTPS server.

#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"

#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QByteArray body(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// Counts every connection made to it: an image or link that someone tried to load.
class Trap {
public:
    Trap()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->close();
            }
        });
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// The reply bodies of a small signed-in world in which `text` is every outside word.
void script(KIVTestServer& server, const QString& text)
{
    const std::string t = utf8(text);
    server.on("GET", "/v1/auth/me",
              {200,
               body({{"id", "u1"},
                     {"username", t},
                     {"email", "demo@kiv.example"},
                     {"kiv_id", t},
                     {"display_name", t},
                     {"preferred_language", "en"}})});
    server.on("GET", "/v1/communication/conversations",
              {200,
               body({{"conversations",
                      Json::array({{{"id", "c1"}, {"kind", "group"}, {"title", t}},
                                   {{"id", "c2"}, {"kind", "direct"}, {"title", "Anna B"}}})}})});
    server.on("GET", "/v1/communication/conversations/c1/messages",
              {200, body({{"messages", Json::array({kivdemo::message("m1", t, t)})}, {"next_before_id", ""}})});
    server.on("GET", "/v1/social/capabilities",
              {200, body({{"surfaces", {{"kivlive", {{"text_posts", true}}}, {"kivplus", {{"text_posts", true}}}}}})});
    const auto post = [&](const char* surface) { return kivdemo::post("p1", surface, t, t, 3, 1, false, false, t); };
    server.on("GET", "/v1/social/live/feed?mode=latest&q=",
              {200, body({{"surface", "kivlive"}, {"posts", Json::array({post("kivlive")})}})});
    server.on("GET", "/v1/social/plus/feed?mode=latest&q=",
              {200, body({{"surface", "kivplus"}, {"posts", Json::array({post("kivplus")})}})});
    server.on("GET", "/v1/social/posts/p1/comments",
              {200, body({{"comments", Json::array({{{"id", "r1"}, {"user_id", "u2"}, {"body", t}}})}})});
}

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<no such item>");
}

// Whether a visible text item under `root` shows `text` as it is.
bool showsAsGiven(QQuickItem* root, const QString& text)
{
    if (root->isVisible() && (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) && textOf(root) == text)
        return true;
    const QList<QQuickItem*> children = root->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return showsAsGiven(child, text); });
}

// Compares without printing a megabyte on failure.
#define KIV_COMPARE_TEXT(item, expected)                                                                               \
    do {                                                                                                               \
        const QString shown_ = textOf(item);                                                                           \
        QVERIFY2(shown_ == (expected),                                                                                 \
                 qPrintable(QStringLiteral("shown %1 characters: %2…").arg(shown_.size()).arg(shown_.left(60))));      \
    } while (false)

} // namespace

class HostileTextTest : public QObject {
    Q_OBJECT

    Trap trap;

    // No markup-reading text item anywhere in the window, and nothing fetched from the trap.
    void expectNothingRead(KIVQmlHarness& ui)
    {
        const QStringList markup = ui.markupReadingTexts();
        QVERIFY2(markup.isEmpty(), qPrintable(markup.join(QStringLiteral("; "))));
    }

    // Shows `text` as every outside word of the signed-in app and reads it back in each place.
    void showEverywhere(QString text)
    {
        KIVTestServer server;
        text.replace(QStringLiteral("%TRAP%/"), trap.url(""))
            .replace(QStringLiteral("%API%"), server.baseURL().toString());
        script(server, text);
        const int trapped = trap.connections();

        KIVAppRootModel root(kivTestClient(server, QStringLiteral("tok")));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));

        // The chat screen: the group's title in the title bar and on its strip button, the
        // message and its time.
        QQuickItem* chats = ui.find("chatsTab");
        QMetaObject::invokeMethod(kivFindItem(chats, "moduleRow_chat"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("message_m1")));
        QQuickItem* message = ui.find("message_m1");
        KIV_COMPARE_TEXT(kivFindItem(message, "messageBody"), text);
        KIV_COMPARE_TEXT(kivFindItem(message, "messageTime"), text);
        KIV_COMPARE_TEXT(kivFindItem(chats->property("currentItem").value<QQuickItem*>(), "navTitle"), text);
        KIV_COMPARE_TEXT(ui.find("conversation_c1"), text);
        expectNothingRead(ui);
        if (QTest::currentDataTag() == QByteArrayLiteral("bold"))
            ui.screenshot(QStringLiteral("hostile-chat-bold"));

        // Both feeds: the post, its byline and time, and its reply once opened.
        QString byline = text;
        byline.replace(QLatin1Char('_'), QLatin1Char(' '));
        for (const char* tab : {"tab_KivLive", "tab_KivPlus"}) {
            ui.click(ui.find(tab));
            QQuickItem* feed = ui.find(tab == QByteArrayLiteral("tab_KivLive") ? "liveTab" : "plusTab");
            QTRY_VERIFY(kivShown(kivFindItem(feed, "post_p1")));
            QQuickItem* card = kivFindItem(feed, "post_p1");
            KIV_COMPARE_TEXT(kivFindItem(card, "postBody"), text);
            KIV_COMPARE_TEXT(kivFindItem(card, "createdAt"), text);
            KIV_COMPARE_TEXT(kivFindItem(card, "byline"), QStringLiteral("KivOne member · ") + byline);
            QMetaObject::invokeMethod(kivFindItem(card, "repliesButton"), "clicked");
            QTRY_VERIFY(kivShown(kivFindItem(card, "reply_r1")));
            KIV_COMPARE_TEXT(kivFindItem(card, "reply_r1"), text);
            expectNothingRead(ui);
        }
        if (QTest::currentDataTag() == QByteArrayLiteral("bold"))
            ui.screenshot(QStringLiteral("hostile-feed-bold"));

        // The account header of the Me tab.
        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        QTRY_VERIFY(kivShown(kivFindItem(me, "accountHeader")));
        KIV_COMPARE_TEXT(kivFindItem(me, "accountName"), text);
        KIV_COMPARE_TEXT(kivFindItem(me, "accountUsername"), QStringLiteral("@") + text);
        KIV_COMPARE_TEXT(kivFindItem(me, "accountKivID"), text);
        expectNothingRead(ui);

        // Anything a text item would have fetched has been asked for by now.
        ui.settle(300);
        QCOMPARE(trap.connections(), trapped);
        for (const KIVRecordedRequest& request : server.requests())
            QVERIFY2(request.target.startsWith(QLatin1String("/v1/")) &&
                         request.target != QLatin1String("/v1/auth/logout"),
                     qPrintable(request.target));
        QVERIFY(ui.window()->isVisible());
    }

private slots:
    void outsideWordsAreShownAsSent_data()
    {
        QTest::addColumn<QString>("text");
        // Built in the test function: the trap's port is known only at run time.
        QTest::newRow("message with an image, bold and an entity")
            << QStringLiteral("<img src=\"%TRAP%/m.png\">Tag <b>bold</b> &amp; co");
        QTest::newRow("group title with an image") << QStringLiteral("<img src=\"%TRAP%/x.png\"><i>Group</i>");
        QTest::newRow("image on the API server") << QStringLiteral("<img src=\"%API%/v1/auth/logout\">");
        QTest::newRow("bold") << QStringLiteral("<b>bold</b>");
        QTest::newRow("link") << QStringLiteral("<a href=\"%TRAP%/l\">open me</a>");
        QTest::newRow("entities") << QStringLiteral("&amp; &lt;b&gt; &#60;i&#62; &nbsp;&copy;&");
        QTest::newRow("style") << QStringLiteral(
            "<style>body { color: red; background: url(%TRAP%/s.png) }</style>styled");
        QTest::newRow("lone less-than") << QStringLiteral("a < b and <");
        QTest::newRow("right-to-left override") << QStringLiteral("abc\u202Edef.exe");
        QTest::newRow("zero-width joiner run")
            << QString::fromUtf8("\xF0\x9F\x91\xA9") + QString(2000, QChar(0x200D)) + QStringLiteral("x");
    }

    void outsideWordsAreShownAsSent()
    {
        QFETCH(QString, text);
        showEverywhere(text);
    }

    // The slow ones, a test of their own.
    void longOutsideWordsAreShownAsSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("10000 combining marks") << QStringLiteral("e") + QString(10000, QChar(0x0301));
        QTest::newRow("1 MB line") << QString(1 << 20, QLatin1Char('w'));
    }

    void longOutsideWordsAreShownAsSent()
    {
        QFETCH(QString, text);
        showEverywhere(text);
    }

    // A status line can carry the server's own words: a decoding failure names the key it
    // could not read, and a map's keys are the server's.
    void statusLinesShowServerWordsAsSent()
    {
        KIVTestServer server;
        const QString key = QStringLiteral("<img src=\"%1\"><b>kiv</b>").arg(trap.url("k.png"));
        script(server, QStringLiteral("Plain"));
        server.on(
            "GET", "/v1/social/capabilities",
            {200, body({{"surfaces", {{"kivlive", {{"text_posts", true}}}, {utf8(key), {{"text_posts", "yes"}}}}}})});
        const int trapped = trap.connections();
        KIVAppRootModel root(kivTestClient(server, QStringLiteral("tok")));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        ui.click(ui.find("tab_KivLive"));
        QQuickItem* status = kivFindItem(ui.find("liveTab"), "statusText");
        QTRY_VERIFY(kivShown(status));
        QVERIFY2(textOf(status).contains(key), qPrintable(textOf(status)));
        expectNothingRead(ui);
        ui.screenshot(QStringLiteral("hostile-feed-status"));
        ui.settle(300);
        QCOMPARE(trap.connections(), trapped);
    }

    // The shared controls draw their words through the plain-text label, whoever wrote them: a
    // group's title arrives on a strip button. The style's own label would read markup, and the
    // source lint leaves these files to this test.
    void sharedControlsShowTheirWordsAsGiven_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("property");
        QTest::newRow("button") << QStringLiteral("KivButton") << QStringLiteral("text");
        QTest::newRow("tab") << QStringLiteral("KivTabButton") << QStringLiteral("text");
        QTest::newRow("link row") << QStringLiteral("KivLinkRow") << QStringLiteral("text");
        QTest::newRow("module row title") << QStringLiteral("KIVModuleRow") << QStringLiteral("title");
        QTest::newRow("module row subtitle") << QStringLiteral("KIVModuleRow") << QStringLiteral("subtitle");
    }

    void sharedControlsShowTheirWordsAsGiven()
    {
        QFETCH(QString, type);
        QFETCH(QString, property);
        const QString words = QStringLiteral("<img src=\"%1\"><b>Hikers</b> &amp; <a href=\"%2\">co</a>")
                                  .arg(trap.url("c.png"), trap.url("l"));
        const int trapped = trap.connections();
        KIVQmlHarness ui;
        QQuickItem* control = ui.show(type, {{property, words}});
        QVERIFY(control);
        QVERIFY(showsAsGiven(control, words));
        expectNothingRead(ui);
        ui.settle(200);
        QCOMPARE(trap.connections(), trapped);
    }

    // The code stage echoes the email address exactly as it was typed.
    void typedEmailIsEchoedAsTyped()
    {
        KIVTestServer server;
        const QString email = QStringLiteral("<b>x</b>&amp;<i>y</i>@kiv.example");
        server.on("GET", "/v1/auth/capabilities",
                  {200, body({{"email_verification", {{"required", true}, {"configured", true}}}})});
        server.on("POST", "/v1/auth/otp/email/request",
                  {200, body({{"challenge_id", "ch1"}, {"expires_at", "2099-01-01T00:00:00Z"}})});
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        QMetaObject::invokeMethod(ui.find("createKivIDLink"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("registrationPage")));
        QObject* model = ui.find("registrationPage")->property("model").value<QObject*>();
        model->setProperty("name", QStringLiteral("<b>Name</b>"));
        model->setProperty("username", QStringLiteral("new_user"));
        model->setProperty("email", email);
        model->setProperty("password", QStringLiteral("Sturdy-Pass-2026"));
        model->setProperty("confirm", QStringLiteral("Sturdy-Pass-2026"));
        QTRY_VERIFY(ui.find("sendCodeButton")->isEnabled());
        QMetaObject::invokeMethod(ui.find("sendCodeButton"), "clicked");
        QTRY_VERIFY2(kivShown(ui.find("codeHeader")), qPrintable(model->property("status").toString()));
        QCOMPARE(textOf(ui.find("codeHeader")), QStringLiteral("Verify ") + email);
        QCOMPARE(textOf(ui.find("statusLabel")),
                 QStringLiteral("A verification code was sent to ") + email + QLatin1Char('.'));
        expectNothingRead(ui);
        ui.screenshot(QStringLiteral("hostile-registration-email"));
    }
};

QTEST_MAIN(HostileTextTest)
#include "tst_hostile_text.moc"
