// Web addresses in messages, posts and replies: which ones are found, and that the screens show
// them as links of plain text that open in the browser by mouse and keyboard, with the full
// address told first.

#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"
#include "assets/KIVLinkFinder.h"

#include <QAccessible>
#include <QDir>
#include <QDesktopServices>
#include <QQuickItem>
#include <QTest>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The runs of a text, with each link in brackets: "see [https://x.org] now".
QString marked(const QString& text)
{
    QString out;
    for (const KIVLinkFinder::Run& run : KIVLinkFinder::runs(text))
        out += run.url.isEmpty() ? run.text : QLatin1Char('[') + run.text + QLatin1Char(']');
    return out;
}

// Stands in for the browser: records what it was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    Browser()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~Browser() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return node ? node->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QQuickItem* item)
{
    QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return node ? node->role() : QAccessible::NoRole;
}

QByteArray body(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

} // namespace

class TestLinks : public QObject {
    Q_OBJECT

    static void press(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window, key, modifiers);
        QTest::qWait(30);
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR "/links"));
    }

    void findsAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no address") << "Plain words, no link here."
                                    << "Plain words, no link here.";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("alone") << "https://kiv.example/a?b=c#d"
                               << "[https://kiv.example/a?b=c#d]";
        QTest::newRow("in a sentence") << "See https://kiv.example/x for more"
                                       << "See [https://kiv.example/x] for more";
        QTest::newRow("at the start and end") << "http://a.org then https://b.org"
                                              << "[http://a.org] then [https://b.org]";
        QTest::newRow("full stop") << "Read https://kiv.example/doc."
                                   << "Read [https://kiv.example/doc].";
        QTest::newRow("sentence punctuation")
            << "https://a.org, https://b.org; https://c.org: https://d.org! https://e.org?"
            << "[https://a.org], [https://b.org]; [https://c.org]: [https://d.org]! [https://e.org]?";
        QTest::newRow("punctuation inside stays") << "https://a.org/x.y,z;w:v!u?t=1 end"
                                                  << "[https://a.org/x.y,z;w:v!u?t=1] end";
        QTest::newRow("quotes")
            << "\"https://a.org\" 'https://b.org' \u201Chttps://c.org\u201D \u00ABhttps://d.org\u00BB"
            << "\"[https://a.org]\" '[https://b.org]' \u201C[https://c.org]\u201D \u00AB[https://d.org]\u00BB";
        QTest::newRow("balanced parentheses") << "https://en.wikipedia.org/wiki/Foo_(bar)"
                                              << "[https://en.wikipedia.org/wiki/Foo_(bar)]";
        QTest::newRow("in parentheses") << "(see https://x.org)"
                                        << "(see [https://x.org])";
        QTest::newRow("balanced in parentheses") << "(https://en.wikipedia.org/wiki/Foo_(bar)), ok"
                                                 << "([https://en.wikipedia.org/wiki/Foo_(bar)]), ok";
        QTest::newRow("upper case") << "HTTP://KIV.EXAMPLE/Path and HtTpS://x.org"
                                    << "[HTTP://KIV.EXAMPLE/Path] and [HtTpS://x.org]";
        QTest::newRow("international host") << "Bücher: https://bücher.de/karten."
                                            << "Bücher: [https://bücher.de/karten].";
        QTest::newRow("port and address") << "https://127.0.0.1:8443/v1 and http://[::1]:80/"
                                          << "[https://127.0.0.1:8443/v1] and [http://[::1]:80/]";
        QTest::newRow("line breaks") << "one\nhttps://a.org\ntwo"
                                     << "one\n[https://a.org]\ntwo";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "javascript:alert(1)";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "file:///etc/passwd";
        QTest::newRow("mailto and ftp") << "mailto:a@b.org ftp://b.org/x"
                                        << "mailto:a@b.org ftp://b.org/x";
        QTest::newRow("scheme only") << "https:// and http://."
                                     << "https:// and http://.";
        QTest::newRow("not a word start") << "xhttps://a.org"
                                          << "xhttps://a.org";
        QTest::newRow("no slashes") << "http:a.org https:/b.org"
                                    << "http:a.org https:/b.org";
        QTest::newRow("bad host") << "https://-x.org https://a..b"
                                  << "https://-x.org https://a..b";
        QTest::newRow("markup around") << "<b>https://x.org</b>"
                                       << "<b>[https://x.org]</b>";
        QTest::newRow("markup after") << "https://x.org/\"><img src=x>"
                                      << "[https://x.org/]\"><img src=x>";
        QTest::newRow("direction override ends it") << "https://x.org/\u202Eexe.txt"
                                                    << "[https://x.org/]\u202Eexe.txt";
        QTest::newRow("bad escape") << "https://x.org/%zz"
                                    << "https://x.org/%zz";
    }

    void findsAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(marked(text), expected);
    }

    // What opening a link opens: the encoded form, scheme and host in lower case.
    void opensTheEncodedAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("opened");
        QTest::newRow("international host")
            << "https://bücher.de/karten" << QByteArray("https://xn--bcher-kva.de/karten");
        QTest::newRow("upper case") << "HTTP://KIV.EXAMPLE/Path" << QByteArray("http://kiv.example/Path");
        QTest::newRow("letters in the path") << "https://kiv.example/ä ok" << QByteArray("https://kiv.example/%C3%A4");
    }

    void opensTheEncodedAddress()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, opened);
        const QList<KIVLinkFinder::Link> links = KIVLinkFinder::find(text);
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.front().url.toEncoded(), opened);
    }

    // A message with two addresses on the chat screen: each is a named link that Enter opens and
    // a click opens; the text itself stays the message as sent.
    void messageLinksOpenByKeyboardAndMouse()
    {
        const QString text = QStringLiteral(
            "Tickets at https://bücher.de/karten (see https://en.wikipedia.org/wiki/Foo_(bar)).");
        KIVTestServer server;
        kivScriptDemoWorld(server);
        server.on("GET", "/v1/communication/conversations/c1/messages",
                  {200,
                   body({{"messages",
                          Json::array({kivdemo::message("m9", text.toStdString(), "2026-12-15T18:00:00Z"),
                                       kivdemo::message("m8", "No address here.", "2026-12-15T17:00:00Z")})},
                         {"next_before_id", ""}})});
        Browser browser;
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QMetaObject::invokeMethod(kivFindItem(ui.find("chatsTab"), "moduleRow_chat"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("message_m9")));
        ui.settle(200);
        QQuickItem* message = ui.find("message_m9");
        QQuickItem* shown = kivFindItem(message, "messageBody");
        QVERIFY(shown);
        QCOMPARE(shown->property("text").toString(), text);
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(shown->property("linkCount").toInt(), 2);
        QCOMPARE(kivFindItem(ui.find("message_m8"), "messageBody")->property("text").toString(),
                 QStringLiteral("No address here."));

        QQuickItem* first = kivFindItem(message, "link_0");
        QQuickItem* second = kivFindItem(message, "link_1");
        QVERIFY(kivShown(first) && kivShown(second));
        QCOMPARE(accessibleRole(first), QAccessible::Link);
        QCOMPARE(accessibleName(first), QStringLiteral("Link: https://bücher.de/karten"));
        QCOMPARE(accessibleName(second), QStringLiteral("Link: https://en.wikipedia.org/wiki/Foo_(bar)"));
        QVERIFY(first->activeFocusOnTab());
        ui.screenshot(QStringLiteral("links-chat"));

        // Keyboard: Tab reaches the link, Enter opens it; Space opens the next.
        QWindow* window = ui.window();
        kivFindItem(ui.find("chatsTab"), "usernameField")->forceActiveFocus();
        for (int i = 0; i < 12 && ui.window()->activeFocusItem() != first; ++i)
            press(window, Qt::Key_Tab);
        QCOMPARE(ui.window()->activeFocusItem(), first);
        ui.screenshot(QStringLiteral("links-chat-focused"));
        press(window, Qt::Key_Return);
        QTRY_COMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.at(0).toEncoded(), QByteArray("https://xn--bcher-kva.de/karten"));
        press(window, Qt::Key_Tab);
        QCOMPARE(ui.window()->activeFocusItem(), second);
        press(window, Qt::Key_Space);
        QTRY_COMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened.at(1), QUrl(QStringLiteral("https://en.wikipedia.org/wiki/Foo_(bar)")));

        // Mouse: a click on the link's text opens it; a click on the plain words does not.
        ui.click(first);
        QTRY_COMPARE(browser.opened.size(), 3);
        QCOMPARE(browser.opened.at(2).host(), QStringLiteral("bücher.de"));
        QTest::mouseClick(window, Qt::LeftButton, {},
                          shown->mapToScene(QPointF(4, first->y() + first->height() / 2)).toPoint());
        ui.settle(100);
        QCOMPARE(browser.opened.size(), 3);
    }

    // Posts and replies: links are found there too, and markup around an address is shown as
    // the characters it is, never read.
    void postAndReplyLinksStayPlainText()
    {
        const QString text = QStringLiteral("<b>https://x.org</b> and https://x.org/\"><img src=x>");
        KIVTestServer server;
        kivScriptDemoWorld(server);
        server.on(
            "GET", "/v1/social/live/feed?mode=latest&q=",
            {200,
             body({{"surface", "kivlive"},
                   {"posts", Json::array({kivdemo::post("p1", "kivlive", text.toStdString(), "public", 1, 1)})}})});
        server.on(
            "GET", "/v1/social/posts/p1/comments",
            {200,
             body({{"comments",
                    Json::array({{{"id", "r1"}, {"user_id", "u3"}, {"body", "Slides: http://kiv.example/s"}}})}})});
        Browser browser;
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        ui.click(ui.find("tab_KivLive"));
        QQuickItem* live = ui.find("liveTab");
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p1")));
        QQuickItem* card = kivFindItem(live, "post_p1");
        QMetaObject::invokeMethod(kivFindItem(card, "repliesButton"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(card, "reply_r1")));
        ui.settle(200);

        QQuickItem* post = kivFindItem(card, "postBody");
        QCOMPARE(post->property("text").toString(), text);
        QCOMPARE(post->property("linkCount").toInt(), 2);
        QCOMPARE(accessibleName(kivFindItem(post, "link_0")), QStringLiteral("Link: https://x.org"));
        QCOMPARE(accessibleName(kivFindItem(post, "link_1")), QStringLiteral("Link: https://x.org/"));
        const QStringList markup = ui.markupReadingTexts();
        QVERIFY2(markup.isEmpty(), qPrintable(markup.join(QStringLiteral("; "))));
        const QStringList unnamed = ui.unnamedControls();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));

        QQuickItem* reply = kivFindItem(card, "reply_r1");
        QCOMPARE(reply->property("linkCount").toInt(), 1);
        QMetaObject::invokeMethod(kivFindItem(live, "postList"), "positionViewAtEnd");
        ui.screenshot(QStringLiteral("links-post"));
        ui.click(kivFindItem(reply, "link_0"));
        QTRY_COMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.front(), QUrl(QStringLiteral("http://kiv.example/s")));
    }

    // For people to look at: a message and a post with links, and the switcher with a query,
    // light and dark, narrow and wide (<build>/screenshots/links/).
    void pictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        for (bool dark : {false, true}) {
            for (int width : {400, 1100})
                QTest::addRow("%s-%d", dark ? "dark" : "light", width) << dark << width;
        }
    }

    void pictures()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        const QString prefix = QStringLiteral("links/%1-%2-").arg(dark ? "dark" : "light").arg(width);
        KIVTestServer server;
        kivScriptDemoWorld(server);
        const Json message = kivdemo::message(
            "m9", "Tickets are at https://bücher.de/karten (or see https://en.wikipedia.org/wiki/Foo_(bar)).",
            "2026-12-15T18:06:00Z");
        server.on(
            "GET", "/v1/communication/conversations/c1/messages",
            {200,
             body({{"messages",
                    Json::array(
                        {message, kivdemo::message("m3", "See you at the station at nine.", "2026-12-15T18:04:00Z")})},
                   {"next_before_id", ""}})});
        server.on("GET", "/v1/social/live/feed?mode=latest&q=",
                  {200,
                   body({{"surface", "kivlive"},
                         {"posts",
                          Json::array({kivdemo::post(
                              "p1", "kivlive", "Route for Sunday: https://kiv.example/maps/river-run. Bring water!",
                              "public", 4, 1)})}})});
        server.on(
            "GET", "/v1/social/posts/p1/comments",
            {200,
             body({{"comments",
                    Json::array(
                        {{{"id", "r1"}, {"user_id", "u3"}, {"body", "Weather: HTTPS://KIV.EXAMPLE/weather"}}})}})});
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        ui.setDarkTheme(dark);
        ui.window()->resize(width, width >= 900 ? 800 : 844);
        QVERIFY(ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}}));
        ui.setDarkTheme(dark); // the design tokens exist once the first screen is up
        QTRY_VERIFY(kivShown(ui.find("tabBar")));
        QMetaObject::invokeMethod(kivFindItem(ui.find("chatsTab"), "moduleRow_chat"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("message_m9")));
        ui.settle(250);
        ui.screenshot(prefix + QStringLiteral("chat"));

        ui.click(ui.find("tab_KivLive"));
        QQuickItem* live = ui.find("liveTab");
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p1")));
        QMetaObject::invokeMethod(kivFindItem(kivFindItem(live, "post_p1"), "repliesButton"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(live, "reply_r1")));
        QMetaObject::invokeMethod(kivFindItem(live, "postList"), "positionViewAtEnd");
        ui.settle(250);
        ui.screenshot(prefix + QStringLiteral("post"));

        QTest::keyClick(ui.window(), Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(kivShown(ui.find("switcherField")));
        QTRY_COMPARE(ui.window()->activeFocusItem(), ui.find("switcherField"));
        for (const char key : {'l', 'i', 'v'})
            QTest::keyClick(ui.window(), key);
        QTest::keyClick(ui.window(), Qt::Key_Down);
        QTRY_VERIFY(kivShown(ui.find("switcherRow_2")));
        ui.settle(250);
        ui.screenshot(prefix + QStringLiteral("switcher"));
        const QStringList unnamed = ui.unnamedControls();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestLinks)
#include "tst_links.moc"
