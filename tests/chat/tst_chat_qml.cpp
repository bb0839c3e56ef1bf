// The chat screen's real QML in a window: texts, enabled states, the strip, and screenshots.

#include "ChatFixtures.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatViewModel.h"

#include <QQmlComponent>
#include <QtTest>

using namespace chatfixtures;

namespace {
// Derives the kind from the title: an empty title makes a "group", any other a "direct"
// conversation. The pair {"c2", ""} is thus an untitled group, for which the screen has to find a
// name of its own.
QByteArray namedList(const QList<QPair<QString, QString>>& idAndTitle)
{
    QByteArrayList items;
    for (const auto& [id, title] : idAndTitle)
        items << conversation(id, title, title.isEmpty() ? QStringLiteral("group") : QStringLiteral("direct"));
    return "{\"conversations\":[" + items.join(',') + "]}";
}

// Builds a message page with a different time for each entry. The input must be newest first,
// because the times count down in the order given.
QByteArray page(const QList<QPair<QString, QString>>& newestFirst)
{
    QByteArrayList items;
    // Starts at 10 plus the number of messages and drops by one each time, so the oldest gets
    // minute 11: three messages get 13, 12 and 11. The minute is not padded or wrapped, so a page
    // may hold at most 49 messages.
    int minute = 10 + int(newestFirst.size());
    for (const auto& [id, body] : newestFirst)
        items << message(id, body, QStringLiteral("2026-03-14T09:%1:00Z").arg(minute--));
    return "{\"messages\":[" + items.join(',') + "],\"next_before_id\":\"\"}";
}
} // namespace

// Each test builds a Screen, adds any further replies to its server, and only then calls show().
// Whatever depends on a network reply is awaited with QTRY; plain checks right after a click or
// typing demand that the screen reacts at once.
class ChatQmlTest : public QObject {
    Q_OBJECT

    struct Screen {
        // Members are destroyed in reverse order, so the harness goes before the client its QML
        // uses, and the client before its server. Keep this order.
        KIVTestServer server;
        std::unique_ptr<KIVAPI> api;
        KIVQmlHarness harness;
        QQuickItem* root = nullptr;

        // The argument sets only the conversation list. Message pages for c1, c2 and c3 are
        // scripted in any case, so a test can list any of them; c3 has no messages.
        explicit Screen(const QByteArray& conversations)
        {
            server.on("GET", conversationsPath, {.body = conversations});
            server.on("GET", messagesPath("c1"),
                      {.body = page({{"m3", "See you at the station at nine."},
                                     {"m2", "Perfect, I'll bring the tickets."},
                                     {"m1", "Are we still on for Saturday?"}})});
            server.on("GET", messagesPath("c2"), {.body = page({{"m4", "Agenda for Monday is in the doc."}})});
            server.on("GET", messagesPath("c3"), {.body = page({})});
            api = kivTestClient(server, QStringLiteral("tok"));
        }
        // Has to succeed before the other helpers are used, so the tests wrap it in QVERIFY.
        bool show()
        {
            // A broken layout is reported with its QML errors rather than crashing the creation.
            // The module's qmldir lives in the resources under :/KivOne/Chat.
            harness.engine()->addImportPath(QStringLiteral(":/"));
            QQmlComponent check(harness.engine());
            // This component is only compiled to collect its errors and never instantiated; the
            // harness creates the visible one below.
            check.setData("import KivOne.Chat\nKIVChatView {}\n", QUrl());
            if (check.isError()) {
                for (const auto& error : check.errors())
                    qWarning().noquote() << error.toString();
                return false;
            }
            // The client is passed as a bare pointer and stays owned by this struct.
            root = harness.show(QStringLiteral("KIVChatView"),
                                {{QStringLiteral("api"), QVariant::fromValue(api.get())}});
            return root != nullptr;
        }
        KIVChatViewModel* model() const
        {
            return qobject_cast<KIVChatViewModel*>(root->property("model").value<QObject*>());
        }
        QQuickItem* item(const char* name) const { return harness.find(QString::fromLatin1(name)); }
        QString title() const { return item("navTitle")->property("text").toString(); }
        // An item that does not exist counts as not shown. Visibility includes the parents, so an
        // item inside a hidden one is not shown either.
        bool shown(const char* name) const
        {
            QQuickItem* found = item(name);
            return found && found->isVisible();
        }
        // There is no null check, so ask only for items that exist. A disabled parent makes its
        // children count as disabled too.
        bool enabled(const char* name) const { return item(name)->isEnabled(); }
    };

private slots:
    void noConversation();
    void oneConversation();
    void severalConversationsWithStrip();
    void newChatRow();
    void failedSend();
};

void ChatQmlTest::noConversation()
{
    Screen screen(namedList({}));
    QVERIFY(screen.show());
    // The list arrives over the network; once this text is there, the checks below see the settled
    // empty state.
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("No conversations yet.")));
    QCOMPARE(screen.title(), QStringLiteral("KivChat"));
    QVERIFY(!screen.shown("conversationStrip"));
    QVERIFY(!screen.shown("stripDivider"));
    QVERIFY(!screen.enabled("composer"));
    QVERIFY(!screen.enabled("sendButton"));
    // The username field is still empty, so a new chat cannot be started yet.
    QVERIFY(!screen.enabled("newChatButton"));
    QVERIFY(screen.harness.findText(QStringLiteral("New chat")));
    screen.harness.screenshot(QStringLiteral("chat-no-conversation"));
}

void ChatQmlTest::oneConversation()
{
    Screen screen(namedList({{"c1", "Anna B"}}));
    QVERIFY(screen.show());
    // Nothing was clicked: the only conversation has to open by itself and load its messages.
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("See you at the station at nine.")));
    QCOMPARE(screen.title(), QStringLiteral("Anna B"));
    QVERIFY(!screen.shown("conversationStrip"));
    QVERIFY(!screen.shown("stripDivider"));
    QVERIFY(!screen.shown("statusLine"));
    QVERIFY(screen.enabled("composer"));
    // The composer can be used, but with no text in it there is nothing to send.
    QVERIFY(!screen.enabled("sendButton"));
    // Oldest at the top, newest at the bottom, the time exactly as received.
    const QStringList texts = screen.harness.visibleTexts();
    QVERIFY(texts.indexOf("Are we still on for Saturday?") < texts.indexOf("See you at the station at nine."));
    // The oldest of the three messages, m1, gets minute 11 from page().
    QVERIFY(texts.contains("2026-03-14T09:11:00Z"));
    screen.harness.screenshot(QStringLiteral("chat-one-conversation"));
}

void ChatQmlTest::severalConversationsWithStrip()
{
    Screen screen(namedList({{"c1", "Anna B"}, {"c2", ""}, {"c3", "Marco"}}));
    QVERIFY(screen.show());
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("See you at the station at nine.")));
    QVERIFY(screen.shown("conversationStrip"));
    QVERIFY(screen.shown("stripDivider"));
    QTRY_VERIFY(screen.item("conversation_c2"));
    // c2 has no title and is of kind "group", so the strip must show this substitute name.
    QCOMPARE(screen.item("conversation_c2")->property("text").toString(), QStringLiteral("Group"));

    // Starts a draft in c1, which must vanish when c2 opens and return with c1 further down.
    screen.harness.type(screen.item("composer"), QStringLiteral("draft for Anna"));
    QVERIFY(screen.enabled("sendButton"));
    screen.harness.click(screen.item("conversation_c2"));
    // The title must change with the click itself, while the messages in the next check may take a
    // moment to load.
    QCOMPARE(screen.title(), QStringLiteral("Group"));
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("Agenda for Monday is in the doc.")));
    // Drafts belong to their conversation: the text typed for c1 must not appear in c2.
    QCOMPARE(screen.item("composer")->property("text").toString(), QString());
    screen.harness.screenshot(QStringLiteral("chat-several-conversations"));

    screen.harness.click(screen.item("conversation_c1"));
    QCOMPARE(screen.item("composer")->property("text").toString(), QStringLiteral("draft for Anna"));
    // Tapping the open conversation again shows its messages again.
    screen.harness.click(screen.item("conversation_c1"));
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("See you at the station at nine.")));
}

void ChatQmlTest::newChatRow()
{
    Screen screen(namedList({{"c1", "Anna B"}}));
    // The path is in lower case and without the @, as the client normalises the typed "@Marco".
    // The delay of 400 ms holds the start open long enough to see the waiting state.
    screen.server.on("GET", "/v1/identity/users/marco", {.body = R"({"id":"u3","username":"marco"})", .delayMs = 400});
    screen.server.on("POST", "/v1/communication/contacts", {.status = 201});
    // The new conversation is c3, whose message page the Screen has already scripted.
    screen.server.on("POST", conversationsPath, {.status = 201, .body = conversation("c3", "Marco")});
    QVERIFY(screen.show());
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("See you at the station at nine.")));
    QCOMPARE(screen.item("usernameField")->property("placeholderText").toString(), QStringLiteral("@username"));

    // Blanks alone do not count as a name, so the button must stay disabled.
    screen.harness.type(screen.item("usernameField"), QStringLiteral("   "));
    QVERIFY(!screen.enabled("newChatButton"));
    screen.harness.type(screen.item("usernameField"), QStringLiteral("@Marco"));
    QVERIFY(screen.enabled("newChatButton"));
    screen.harness.click(screen.item("newChatButton"));
    // Checked without waiting, because the text must be there while the delayed lookup is still
    // running.
    QVERIFY(screen.harness.findText(QStringLiteral("Please wait…")));
    QVERIFY(!screen.enabled("newChatButton"));
    QTRY_COMPARE(screen.title(), QStringLiteral("Marco"));
    // The field is emptied only now that the chat has started, and the button has its normal text
    // back.
    QCOMPARE(screen.item("usernameField")->property("text").toString(), QString());
    QVERIFY(screen.harness.findText(QStringLiteral("New chat")));
    QCOMPARE(screen.server.requests("GET", "/v1/identity/users/marco").size(), std::size_t(1));
}

void ChatQmlTest::failedSend()
{
    Screen screen(namedList({{"c1", "Anna B"}, {"c2", ""}}));
    // The delay leaves time to check the locked controls before the error arrives.
    screen.server.on("POST", messagesPath("c1"), {.status = 500, .body = R"({"error":"internal"})", .delayMs = 300});
    QVERIFY(screen.show());
    QTRY_VERIFY(screen.harness.findText(QStringLiteral("See you at the station at nine.")));
    QCOMPARE(screen.item("composer")->property("placeholderText").toString(), QStringLiteral("Write a message…"));

    screen.harness.type(screen.item("composer"), QStringLiteral("Running ten minutes late"));
    screen.harness.click(screen.item("sendButton"));
    QVERIFY(!screen.enabled("composer"));
    QVERIFY(!screen.enabled("sendButton"));
    // Only writing is locked during a send; the user can still switch to another conversation.
    QVERIFY(screen.enabled("conversation_c2"));
    QTRY_VERIFY(screen.shown("statusLine"));
    QCOMPARE(screen.item("statusLine")->property("text").toString(),
             QStringLiteral("This service is temporarily unavailable. Your unsent content is kept here."));
    // A failed send must leave the text in the composer, with both controls enabled again below,
    // so the user can retry without typing it anew.
    QCOMPARE(screen.item("composer")->property("text").toString(), QStringLiteral("Running ten minutes late"));
    QVERIFY(screen.enabled("composer"));
    QVERIFY(screen.enabled("sendButton"));
    screen.harness.screenshot(QStringLiteral("chat-failed-send"));
}

// Unlike the tests without a window, this one needs a GUI application to show and click real
// items.
QTEST_MAIN(ChatQmlTest)
#include "tst_chat_qml.moc"
