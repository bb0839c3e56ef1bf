// The chat screen's state and actions, driven without QML against a real HTTPS server.

#include "ChatFixtures.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVEventStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace chatfixtures;

namespace {
// Expected both for a send answered with 503 and for a list reload answered with 500, so the two
// tests share one wording.
const QString serverErrorText = QStringLiteral(
    "This service is temporarily unavailable. Your unsent content is kept here.");

// Reduces messages to their ids in list order, so one comparison checks which messages are shown,
// their order and that none is doubled.
QStringList ids(const std::vector<KIVMessageDTO>& messages)
{
    QStringList list;
    for (const auto& message : messages)
        list << message.id;
    return list;
}

// A body that is not a JSON object, or has no such field, gives an empty string rather than an
// error, so the comparison in the test is what fails.
QString sentText(const KIVRecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("body")).toString();
}

// Two requests that both lack the field would give two equal empty strings, so a check that the
// ids differ also fails when the field is not sent at all.
QString sentClientID(const KIVRecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("client_message_id")).toString();
}
} // namespace

class ChatViewTest : public QObject {
    Q_OBJECT

    // A screen on a server holding c1 (m1, m2) and c2 (m3); it appears and settles.
    struct World {
        // The order of these members matters: they are destroyed from last to first, so the view
        // goes before the client it points to, and the client before the server it talks to.
        KIVTestServer server;
        std::unique_ptr<KIVAPI> api;
        std::unique_ptr<KIVChatViewModel> view;

        // Scripts the replies before the client exists. A test that needs another reply or a delay
        // calls on() again for the same method and path. The pages name the newer message first
        // (m2, m1), while the screen is expected to show m1, m2.
        explicit World(const QStringList& conversations = {"c1", "c2"})
        {
            server.on("GET", conversationsPath, {.body = conversationList(conversations)});
            server.on("GET", messagesPath("c1"), {.body = messagePage({"m2", "m1"})});
            server.on("GET", messagesPath("c2"), {.body = messagePage({"m3"})});
            api = kivTestClient(server, QStringLiteral("tok"));
            // The view gets a plain pointer and does not own the client, so the client must
            // outlive it.
            view = std::make_unique<KIVChatViewModel>(api.get());
        }
        // Runs the event loop until the first conversation's messages are shown. Changes a test
        // makes to the scripted replies after this call leave the first load untouched and apply
        // to later requests.
        void appearAndSettle(const QStringList& expectedMessages)
        {
            view->appear();
            QTRY_COMPARE(ids(view->messages()), expectedMessages);
        }
    };

private slots:
    void firstLoad_data();
    void firstLoad();
    void labels_data();
    void labels();
    void switchingWhileLoadingShowsOnlyTheSecond_data();
    void switchingWhileLoadingShowsOnlyTheSecond();
    void choosingTheOpenConversationAgainReloadsIt();
    void draftsArePerConversation();
    void sendTrimsAppendsAndReplacesById();
    void sentMessageKeepsServerOrder_data();
    void sentMessageKeepsServerOrder();
    void sendFinishingAfterSwitchEmptiesTheRightDraft();
    void failedSendKeepsDraftAndShowsText();
    void newChatButtonNeedsText();
    void newChatOpensReturnedConversation();
    void newChatOfTheOpenConversationReloadsIt();
    void newChatFailuresKeepTheScreen_data();
    void newChatFailuresKeepTheScreen();
    void refreshKeepsTheActiveConversation();
    void destroyedWhileWorkIsInFlight_data();
    void destroyedWhileWorkIsInFlight();
};

// The conversation listed first is the one opened: "several" starts with c2, so the title is "Chat
// c2" and the messages are c2's. The strip is expected only from two conversations on. No messages
// are scripted for c3, because it is never opened here.
void ChatViewTest::firstLoad_data()
{
    QTest::addColumn<QStringList>("conversations");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("none") << QStringList() << "KivChat"
                          << "No conversations yet." << false << QStringList();
    QTest::newRow("one") << QStringList{"c1"} << "Chat c1"
                         << "" << false << QStringList{"m1", "m2"};
    QTest::newRow("several") << QStringList{"c2", "c1", "c3"} << "Chat c2"
                             << "" << true << QStringList{"m3"};
}

void ChatViewTest::firstLoad()
{
    QFETCH(QStringList, conversations);
    QFETCH(QString, title);
    QFETCH(QString, status);
    QFETCH(bool, strip);
    QFETCH(QStringList, messages);
    World world(conversations);
    KIVChatViewModel& view = *world.view;

    // The loading text stands before appear() is called, so the wait for another status below
    // cannot pass until the list has been answered.
    QCOMPARE(view.status(), QStringLiteral("Loading conversations…"));
    QCOMPARE(view.title(), QStringLiteral("KivChat"));
    QVERIFY(!view.composerEnabled());

    view.appear();
    QTRY_COMPARE(view.status(), status);
    QTRY_COMPARE(ids(view.messages()), messages);
    QCOMPARE(view.title(), title);
    QCOMPARE(view.stripVisible(), strip);
    QCOMPARE(int(view.conversations().size()), conversations.size());
    QCOMPARE(view.composerEnabled(), !conversations.isEmpty());
    // The strip's entries are filled even when it is hidden: with one conversation it holds one
    // entry while stripVisible() is false.
    QCOMPARE(view.strip().size(), conversations.size());
    // The first conversation's messages are loaded once; nothing else is asked for.
    QCOMPARE(int(world.server.requests().size()), conversations.isEmpty() ? 1 : 2);
}

void ChatViewTest::labels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::newRow("untitled group") << "group"
                                    << ""
                                    << "Group";
    QTest::newRow("untitled direct") << "direct"
                                     << ""
                                     << "Direct chat";
    QTest::newRow("other kind") << "channel"
                                << ""
                                << "Direct chat";
    // The kind is compared with case: "Group" does not match "group" and falls back to the direct
    // chat label, like any other kind.
    QTest::newRow("Group with a capital") << "Group"
                                          << ""
                                          << "Direct chat";
    QTest::newRow("title wins") << "group"
                                << "Team"
                                << "Team";
}

void ChatViewTest::labels()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, label);
    // The label depends on the conversation's own fields alone, so no server or view is built.
    QCOMPARE(KIVChatViewModel::label({.id = "c", .kind = kind, .title = title}), label);
}

void ChatViewTest::switchingWhileLoadingShowsOnlyTheSecond_data()
{
    QTest::addColumn<int>("firstStatus");
    QTest::newRow("first load succeeds late") << 200;
    QTest::newRow("first load fails late") << 500;
}

void ChatViewTest::switchingWhileLoadingShowsOnlyTheSecond()
{
    QFETCH(int, firstStatus);
    World world;
    // The first load answers after 600 ms and the second after 100 ms, so the replies come in the
    // opposite order to the choices.
    world.server.on("GET", messagesPath("c1"),
                    {.status = firstStatus, .body = messagePage({"m2", "m1"}), .delayMs = 600});
    world.server.on("GET", messagesPath("c2"), {.body = messagePage({"m3"}), .delayMs = 100});
    KIVChatViewModel& view = *world.view;

    view.appear();
    // Waits until the server has the request, so that the switch below interrupts a load that is
    // truly under way.
    QTRY_COMPARE(world.server.count("GET", messagesPath("c1")), 1);
    view.choose(1);
    QCOMPARE(view.title(), QStringLiteral("Chat c2"));
    // The old list must be emptied within choose() itself: no event loop has run since, so no
    // reply can have done it.
    QVERIFY(view.messages().empty());
    QTRY_COMPARE(ids(view.messages()), QStringList{"m3"});
    // The second reply took at least 100 ms, and 800 ms more is well beyond the 600 ms of the
    // first.
    QTest::qWait(800); // past the first load's reply
    QCOMPARE(ids(view.messages()), QStringList{"m3"});
    // Matters most in the row with status 500: the late failure of a conversation no longer open
    // must not show its text over the current one.
    QCOMPARE(view.status(), QString());
}

void ChatViewTest::choosingTheOpenConversationAgainReloadsIt()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;

    // A slow reload is cancelled by choosing again; the last one fills the list.
    world.server.on("GET", messagesPath("c1"), {.body = messagePage({"m4", "m2", "m1"}), .delayMs = 300});
    view.choose(0);
    // Choosing the open conversation is not a no-op: its list is emptied at once, just as on a
    // switch.
    QVERIFY(view.messages().empty());
    view.choose(0);
    QTRY_COMPARE(ids(view.messages()), (QStringList{"m1", "m2", "m4"}));
    // The first reload may be cancelled before it leaves the client.
    QVERIFY(world.server.count("GET", messagesPath("c1")) >= 2);
    QCOMPARE(view.title(), QStringLiteral("Chat c1"));
}

void ChatViewTest::draftsArePerConversation()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    // Counts the changes a bound text field would have to follow, whether they come from typing or
    // from switching conversations.
    QSignalSpy draftChanges(&view, &KIVChatViewModel::draftChanged);

    view.setDraft(QStringLiteral("for c1"));
    QVERIFY(view.canSend());
    view.choose(1);
    QCOMPARE(view.draft(), QString());
    QVERIFY(!view.canSend());
    view.setDraft(QStringLiteral("for c2"));
    view.choose(0);
    QCOMPARE(view.draft(), QStringLiteral("for c1"));
    view.choose(1);
    QCOMPARE(view.draft(), QStringLiteral("for c2"));
    // Five steps above change the visible draft: two calls of setDraft() and three of choose().
    // More signals than that are allowed, fewer would leave a stale text on screen.
    QVERIFY(draftChanges.count() >= 5);
    view.setDraft(QStringLiteral("   "));
    QVERIFY(!view.canSend());
}

// Follows one send from start to end. While it is under way the composer is locked and the draft
// stays as typed; the draft is emptied only once the server has accepted the message. The 200 ms
// delay keeps the send open for the checks in between.
void ChatViewTest::sendTrimsAppendsAndReplacesById()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    // The server answers with a message whose id is already listed: it moves to the bottom.
    world.server.on("POST", messagesPath("c1"), {.status = 201, .body = message("m1", "hello"), .delayMs = 200});

    view.setDraft(QStringLiteral("  hello \n"));
    view.send();
    QVERIFY(view.sending());
    QVERIFY(!view.composerEnabled());
    QVERIFY(!view.canSend());
    QCOMPARE(view.draft(), QStringLiteral("  hello \n")); // visible while under way
    view.send();                                          // ignored while one is in flight
    QTRY_VERIFY(!view.sending());

    QCOMPARE(world.server.count("POST", messagesPath("c1")), 1);
    // Only the text sent is trimmed. The draft itself kept its spaces and line feed, as checked
    // above.
    QCOMPARE(sentText(world.server.requests("POST", messagesPath("c1")).at(0)), QStringLiteral("hello"));
    QCOMPARE(ids(view.messages()), (QStringList{"m2", "m1"}));
    QCOMPARE(view.messages().back().body, QStringLiteral("hello"));
    QCOMPARE(view.draft(), QString());
    QCOMPARE(view.status(), QString());
    QVERIFY(view.composerEnabled());
}

// The reply to the send is m5, stored at second 05, in every row. Rows that also carry an m5 event
// check that the event and the reply end up as one entry. In the third row m4 (second 04) arrives
// after m5 is listed and must be placed before it, so appending at the end would not do.
void ChatViewTest::sentMessageKeepsServerOrder_data()
{
    // Messages named by id and the second of 10:00 at which the server stored them.
    QTest::addColumn<QStringList>("beforeReply"); // arriving on the stream while the send is under way
    QTest::addColumn<QStringList>("afterReply");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("own event, then an answer, then the reply")
        << QStringList{"m5:05", "m6:06"} << QStringList{} << QStringList{"m1", "m2", "m5", "m6"};
    QTest::newRow("an answer before the own event and the reply")
        << QStringList{"m6:06", "m5:05"} << QStringList{} << QStringList{"m1", "m2", "m5", "m6"};
    QTest::newRow("an earlier message after the reply")
        << QStringList{} << QStringList{"m4:04", "m5:05"} << QStringList{"m1", "m2", "m4", "m5"};
    QTest::newRow("a later message after the reply")
        << QStringList{} << QStringList{"m6:06"} << QStringList{"m1", "m2", "m5", "m6"};
}

// One's own message stands where the server put it among the others, whichever of its reply and
// the stream's events comes first.
void ChatViewTest::sentMessageKeepsServerOrder()
{
    QFETCH(QStringList, beforeReply);
    QFETCH(QStringList, afterReply);
    QFETCH(QStringList, expected);
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    // Turns an item into a message: "m5:05" becomes id m5 with the body "text m5", stored five
    // seconds after 10:00.
    auto stored = [](const QString& item) {
        const QStringList parts = item.split(QLatin1Char(':'));
        return message(parts[0], QStringLiteral("text ") + parts[0],
                       QStringLiteral("2026-01-02T10:00:%1.000Z").arg(parts[1]));
    };
    // Emits the stream's own signal, so the test decides exactly when each event arrives and needs
    // no streamed connection.
    auto arrive = [&](const QStringList& items) {
        for (const QString& item : items)
            emit world.api->events()->eventArrived(QStringLiteral("message"),
                                                   messageEvent(QStringLiteral("c1"), stored(item)));
    };
    world.server.on("POST", messagesPath("c1"),
                    {.status = 201, .body = stored(QStringLiteral("m5:05")), .delayMs = 200});
    view.setDraft(QStringLiteral("text m5"));
    view.send();
    // The event loop has not run since send(), so these events are handled before the reply can
    // be.
    arrive(beforeReply);
    QTRY_VERIFY(!view.sending());
    arrive(afterReply);
    // Compared without waiting: an event must have changed the list by the time the signal
    // returns.
    QCOMPARE(ids(view.messages()), expected);
}

// A send belongs to the conversation it was started in. When it ends after a switch, c1's stored
// draft is emptied, while c2's messages and draft stay untouched. The 400 ms delay leaves time to
// switch and type before the reply.
void ChatViewTest::sendFinishingAfterSwitchEmptiesTheRightDraft()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    world.server.on("POST", messagesPath("c1"), {.status = 201, .body = message("m9", "late"), .delayMs = 400});

    view.setDraft(QStringLiteral("late"));
    view.send();
    view.choose(1);
    view.setDraft(QStringLiteral("kept in c2"));
    QTRY_COMPARE(ids(view.messages()), QStringList{"m3"});
    QTRY_VERIFY(!view.sending());

    QCOMPARE(ids(view.messages()), QStringList{"m3"});
    QCOMPARE(view.draft(), QStringLiteral("kept in c2"));
    view.choose(0);
    QCOMPARE(view.draft(), QString());
}

// The error body is HTML, so the text shown cannot come from a JSON error in the reply. The draft
// survives with its spaces, which lets the second send() go out without typing again.
void ChatViewTest::failedSendKeepsDraftAndShowsText()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    world.server.on("POST", messagesPath("c1"),
                    {.status = 503, .body = "<html>down</html>", .contentType = "text/html"});

    view.setDraft(QStringLiteral(" hi "));
    view.send();
    QTRY_COMPARE(view.status(), serverErrorText);
    QCOMPARE(view.draft(), QStringLiteral(" hi "));
    QCOMPARE(ids(view.messages()), (QStringList{"m1", "m2"}));
    QVERIFY(!view.sending());

    view.send();
    QTRY_COMPARE(world.server.count("POST", messagesPath("c1")), 2);
    QTRY_VERIFY(!view.sending());
    const auto sent = world.server.requests("POST", messagesPath("c1"));
    // Each send gets a new client id, even when it repeats the same kept draft after a failure.
    QVERIFY(sentClientID(sent[0]) != sentClientID(sent[1]));
}

// Runs without appear(): the button depends on the typed name alone, not on loaded conversations.
// Text that is not blank is enough here; whether it is a valid name is decided once the chat is
// started, where "@abc" is turned down.
void ChatViewTest::newChatButtonNeedsText()
{
    World world;
    KIVChatViewModel& view = *world.view;
    QVERIFY(!view.canStartChat());
    view.setUsername(QStringLiteral(" \t\n"));
    QVERIFY(!view.canStartChat());
    view.setUsername(QStringLiteral(" @Anna "));
    QVERIFY(view.canStartChat());
}

void ChatViewTest::newChatOpensReturnedConversation()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    // The typed " @Anna_B " must be looked up as "anna_b": trimmed, without the @ and in lower
    // case. The delay keeps the start under way for the checks on the second call.
    world.server.on("GET", "/v1/identity/users/anna_b", {.body = R"({"id":"u1","username":"anna_b"})", .delayMs = 200});
    world.server.on("POST", "/v1/communication/contacts", {.status = 201});
    world.server.on("POST", conversationsPath, {.status = 201, .body = conversation("c9", "Anna")});
    world.server.on("GET", messagesPath("c9"), {.body = messagePage({"m90"})});

    view.setUsername(QStringLiteral(" @Anna_B "));
    view.startChat();
    QVERIFY(view.startingChat());
    QVERIFY(!view.canStartChat());
    view.startChat(); // a second start is ignored
    QTRY_VERIFY(!view.startingChat());

    // The reloaded list lacks c9; it is opened all the same.
    QCOMPARE(world.server.count("GET", "/v1/identity/users/anna_b"), 1);
    QCOMPARE(int(view.conversations().size()), 2);
    // The active conversation need not be one of conversations(), so code that looks it up in the
    // list must cope with not finding it.
    QCOMPARE(view.active()->id, QStringLiteral("c9"));
    QCOMPARE(view.title(), QStringLiteral("Anna"));
    QCOMPARE(view.username(), QString());
    QCOMPARE(view.status(), QString());
    // The messages may still be loading after startingChat() has turned false, hence the wait.
    QTRY_COMPARE(ids(view.messages()), QStringList{"m90"});
}

void ChatViewTest::newChatOfTheOpenConversationReloadsIt()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    world.server.on("GET", "/v1/identity/users/anna_b", {.body = R"({"id":"u1","username":"anna_b"})"});
    world.server.on("POST", "/v1/communication/contacts", {.status = 201});
    // The server answers with the conversation that is already open, so the id does not change and
    // only a forced reload can bring in m5.
    world.server.on("POST", conversationsPath, {.status = 201, .body = conversation("c1", "Chat c1")});
    world.server.on("GET", messagesPath("c1"), {.body = messagePage({"m5", "m2", "m1"})});

    view.setUsername(QStringLiteral("anna_b"));
    view.startChat();
    QTRY_VERIFY(!view.startingChat());
    QCOMPARE(view.active()->id, QStringLiteral("c1"));
    QTRY_COMPARE(ids(view.messages()), (QStringList{"m1", "m2", "m5"}));
    // One request from the first load and one from the reload: opening the same conversation must
    // not load it twice.
    QCOMPARE(world.server.count("GET", messagesPath("c1")), 2);
}

// The rows fail at different steps: at the typed name, at the user look-up (no reply is scripted
// for "nobody") and at the list reload, after the conversation has been created. The outcome for
// the screen is the same: only the status changes.
void ChatViewTest::newChatFailuresKeepTheScreen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("reloadStatus");
    QTest::addColumn<QString>("status");
    QTest::newRow("invalid Kiv ID") << "@abc" << 200 << "Enter a valid Kiv ID.";
    QTest::newRow("unknown user") << "nobody" << 200 << "This service is not available on the server yet.";
    QTest::newRow("list reload fails") << "anna_b" << 500 << serverErrorText;
}

void ChatViewTest::newChatFailuresKeepTheScreen()
{
    QFETCH(QString, typed);
    QFETCH(int, reloadStatus);
    QFETCH(QString, status);
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    world.server.on("GET", "/v1/identity/users/anna_b", {.body = R"({"id":"u1","username":"anna_b"})"});
    world.server.on("POST", "/v1/communication/contacts", {.status = 201});
    world.server.on("POST", conversationsPath, {.status = 201, .body = conversation("c9", "Anna")});
    // Set after the screen has settled, so the first list load is not affected.
    world.server.on("GET", conversationsPath, {.status = reloadStatus, .body = conversationList({"c1", "c2", "c9"})});

    view.setUsername(typed);
    view.startChat();
    QTRY_VERIFY(!view.startingChat());
    // Checked without waiting: the error must be in place by the time startingChat() turns false.
    QCOMPARE(view.status(), status);
    QCOMPARE(view.username(), typed);
    QCOMPARE(view.active()->id, QStringLiteral("c1"));
    QCOMPARE(ids(view.messages()), (QStringList{"m1", "m2"}));
    // The new list would hold three conversations, so a size of two shows that it was not taken
    // over.
    QCOMPARE(int(view.conversations().size()), 2);
}

void ChatViewTest::refreshKeepsTheActiveConversation()
{
    World world;
    world.appearAndSettle({"m1", "m2"});
    KIVChatViewModel& view = *world.view;
    // The new list leaves out c1, the open conversation, which must stay open with its title and
    // messages.
    world.server.on("GET", conversationsPath, {.body = conversationList({"c2", "c3"})});

    view.refresh();
    // The old list begins with c1, so c2 in front proves that the refreshed list has arrived.
    QTRY_COMPARE(int(view.conversations().front().id == "c2"), 1);
    QCOMPARE(view.active()->id, QStringLiteral("c1"));
    QCOMPARE(view.title(), QStringLiteral("Chat c1"));
    // Gives an unwanted reload of c1 time to reach the server before the count is checked; the one
    // request is that of the first load.
    QTest::qWait(100);
    QCOMPARE(world.server.count("GET", messagesPath("c1")), 1);
    QCOMPARE(ids(view.messages()), (QStringList{"m1", "m2"}));
}

void ChatViewTest::destroyedWhileWorkIsInFlight_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("conversation load") << "conversations";
    QTest::newRow("message load") << "messages";
    QTest::newRow("send") << "send";
    QTest::newRow("new chat") << "newChat";
}

// The screen goes away mid-request: loads are cancelled, button tasks finish without touching it.
void ChatViewTest::destroyedWhileWorkIsInFlight()
{
    QFETCH(QString, work);
    World world;
    // This case interrupts the very first request, so the screen cannot settle beforehand as it
    // does in the other cases.
    if (work == "conversations") {
        world.server.on("GET", conversationsPath, {.body = conversationList({"c1"}), .delayMs = 300});
        world.view->appear();
        QTRY_COMPARE(world.server.count("GET", conversationsPath), 1);
    } else {
        world.appearAndSettle({"m1", "m2"});
        // These delays are set after settling, so that they slow only the work that is to be
        // interrupted.
        world.server.on("GET", messagesPath("c2"), {.body = messagePage({"m3"}), .delayMs = 300});
        world.server.on("POST", messagesPath("c1"), {.status = 201, .body = message("m9", "x"), .delayMs = 300});
        world.server.on("GET", "/v1/identity/users/anna_b",
                        {.body = R"({"id":"u1","username":"anna_b"})", .delayMs = 300});
        world.server.on("POST", "/v1/communication/contacts", {.status = 201});
        world.server.on("POST", conversationsPath, {.status = 201, .body = conversation("c9")});
        if (work == "messages") {
            world.view->choose(1);
        } else if (work == "send") {
            world.view->setDraft(QStringLiteral("x"));
            world.view->send();
        } else {
            world.view->setUsername(QStringLiteral("anna_b"));
            world.view->startChat();
        }
    }
    // Only the view goes; the client and the server live on, so replies can still come in for a
    // screen that no longer exists. The send and the new chat are cut off before the event loop
    // has run again.
    world.view.reset();
    // Outlasts the 300 ms delays, so late replies are handled while the test is still running. For
    // the two loads, getting through this without a crash is the whole check.
    QTest::qWait(600);
    // Button tasks run to completion: the send and the whole new chat still reach the server.
    if (work == "send")
        QCOMPARE(world.server.count("POST", messagesPath("c1")), 1);
    // Creating the conversation comes after the delayed look-up, so this may need longer than the
    // wait above.
    if (work == "newChat")
        QTRY_COMPARE(world.server.count("POST", conversationsPath), 1);
}

// Runs the tests with an event loop but without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(ChatViewTest)
#include "tst_chat_view.moc"
