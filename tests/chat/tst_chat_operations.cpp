// The chat operations of the client against a real HTTPS server: record decoding, message
// order, the exact request bodies, and the Kiv ID checks of starting a chat.

#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatRecords.h"

#include <QRegularExpression>
#include <QtTest>

namespace {
// Matches the path that the client is expected to call. Message tests append "/c1/messages" to it,
// so a change here moves the scripted replies and the request checks together.
const QString conversationsPath = QStringLiteral("/v1/communication/conversations");
const QString contactsPath = QStringLiteral("/v1/communication/contacts");

// Puts the id in twice, as the message id and at the end of the body, so messageJson("m9") yields
// id "m9" and body "text m9". The id is inserted unescaped and must therefore hold no quote or
// backslash. All other keys are fixed, with "c1" as the conversation.
QByteArray messageJson(const char* id)
{
    return QByteArray(R"({"id":")") + id +
        R"(","conversation_id":"c1","sender_user_id":"u1","kind":"text","body":"text )" + id +
        R"(","created_at":"2026-01-02T03:04:05Z"})";
}

// Accepts only a random (version 4) UUID in capitals: the third group must start with 4 and the
// fourth with 8, 9, A or B. The pattern is anchored at both ends, so extra characters around a
// valid UUID fail too.
bool isUpperCaseUuid(const QString& text)
{
    // Static, so the pattern is built on the first call and reused for later ids.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    return uuid.match(text).hasMatch();
}
} // namespace

// Each test scripts its own server first, then builds a client for it, waits for the operation
// with kivAwait or kivAwaitFailure, and finally compares both the result and the requests the
// server recorded. Nothing is shared between tests or data rows, so request counts start from zero
// each time.
class ChatOperationsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its "_data" slot by name and runs the test once per row, so the
    // two names must change together.
    void conversationRecords_data();
    void conversationRecords();
    void messageRecords_data();
    void messageRecords();
    void messagesComeOldestFirst();
    void sendPostsExactBodyWithFreshIds();
    void startChatSendsLookupContactAndConversation();
    void startChatNormalisesAndValidates_data();
    void startChatNormalisesAndValidates();
    void startChatStopsAtFirstFailure_data();
    void startChatStopsAtFirstFailure();
};

// Reply bodies of the conversation list; "" as the expected title means the decoding must fail.
void ChatOperationsTest::conversationRecords_data()
{
    QTest::addColumn<QByteArray>("body");
    // This flag alone chooses the branch in the test. Title and members are compared only when it
    // is true, where an empty title is a real expected value.
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("only id and kind: defaults")
        << QByteArray(R"({"conversations":[{"id":"c1","kind":"direct"}]})") << true << QString() << QStringList();
    // For title, role and members, null counts the same as a missing key. The required id gets no
    // such leniency, as the "null id" row shows.
    QTest::newRow("null title, role and members")
        << QByteArray(
               R"({"conversations":[{"id":"c1","kind":"direct","title":null,"role":null,"member_user_ids":null}]})")
        << true << QString() << QStringList();
    // The unknown key "extra" must be ignored, so that a server sending additional fields does not
    // break the client.
    QTest::newRow("all keys and an unknown one")
        << QByteArray(
               R"({"conversations":[{"id":"c1","kind":"group","title":"Team","role":"owner","member_user_ids":["u1","u2"],"extra":1}]})")
        << true << QStringLiteral("Team") << QStringList{"u1", "u2"};
    QTest::newRow("missing kind") << QByteArray(R"({"conversations":[{"id":"c1","title":"x"}]})") << false << QString()
                                  << QStringList();
    QTest::newRow("missing id") << QByteArray(R"({"conversations":[{"kind":"direct"}]})") << false << QString()
                                << QStringList();
    QTest::newRow("null id") << QByteArray(R"({"conversations":[{"id":null,"kind":"direct"}]})") << false << QString()
                             << QStringList();
    // Optional means absent or null, not any type: a value of the wrong type must fail the
    // decoding instead of falling back to the default.
    QTest::newRow("title a number") << QByteArray(R"({"conversations":[{"id":"c1","kind":"direct","title":5}]})")
                                    << false << QString() << QStringList();
    QTest::newRow("role a flag") << QByteArray(R"({"conversations":[{"id":"c1","kind":"direct","role":true}]})")
                                 << false << QString() << QStringList();
    QTest::newRow("members a text") << QByteArray(
                                           R"({"conversations":[{"id":"c1","kind":"direct","member_user_ids":"u1"}]})")
                                    << false << QString() << QStringList();
    // The type check reaches into the array, and one bad element is enough to fail the whole
    // reply.
    QTest::newRow("member id a number")
        << QByteArray(R"({"conversations":[{"id":"c1","kind":"direct","member_user_ids":[1]}]})") << false << QString()
        << QStringList();
    // The outer list has no default: a reply without it, or with null, must be an error and not
    // pass for a user without conversations.
    QTest::newRow("list missing") << QByteArray(R"({})") << false << QString() << QStringList();
    QTest::newRow("list null") << QByteArray(R"({"conversations":null})") << false << QString() << QStringList();
}

void ChatOperationsTest::conversationRecords()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(QString, title);
    QFETCH(QStringList, members);
    KIVTestServer server;
    server.on("GET", conversationsPath, {.body = body});
    auto api = kivTestClient(server);

    if (!decodes) {
        // Only KIVDecodingError counts as the expected outcome. Another exception type is not
        // caught here, and a normal return runs into QFAIL.
        try {
            kivAwait(api->conversations());
            QFAIL("decoded a broken conversation list");
        } catch (const KIVDecodingError&) {
        }
        return;
    }
    const auto list = kivAwait(api->conversations());
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].id, QStringLiteral("c1"));
    QCOMPARE(list[0].title, title);
    // The member ids are copied into a QStringList so that both sides of the comparison have the
    // same type.
    QCOMPARE(QStringList(list[0].memberUserIDs.begin(), list[0].memberUserIDs.end()), members);
    const auto& requests = server.requests();
    // Reading the list must take exactly one GET without a body.
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QVERIFY(requests[0].body.isEmpty());
}

void ChatOperationsTest::messageRecords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");

    const QByteArray full = messageJson("m1");
    // An empty next_before_id is valid, but the key itself is required: the rows below expect a
    // failure when it is missing or null.
    QTest::newRow("empty next_before_id")
        << QByteArray(R"({"messages":[)" + full + R"(],"next_before_id":""})") << true;
    // The conversation_id may be left out. The created_at value "t" is accepted as well, so
    // decoding must not insist on a date format.
    QTest::newRow("no conversation_id")
        << QByteArray(
               R"({"messages":[{"id":"m1","sender_user_id":"u1","kind":"text","body":"hi","created_at":"t"}],"next_before_id":"m0"})")
        << true;
    // The message in this row is the valid one from above, so the missing key is the only possible
    // cause of the failure.
    QTest::newRow("next_before_id missing") << QByteArray(R"({"messages":[)" + full + R"(]})") << false;
    QTest::newRow("next_before_id null") << QByteArray(R"({"messages":[],"next_before_id":null})") << false;
    QTest::newRow("messages missing") << QByteArray(R"({"next_before_id":""})") << false;
    QTest::newRow("sender missing")
        << QByteArray(R"({"messages":[{"id":"m1","kind":"text","body":"hi","created_at":"t"}],"next_before_id":""})")
        << false;
    QTest::newRow("created_at missing")
        << QByteArray(
               R"({"messages":[{"id":"m1","sender_user_id":"u1","kind":"text","body":"hi"}],"next_before_id":""})")
        << false;
    QTest::newRow("body a number")
        << QByteArray(
               R"({"messages":[{"id":"m1","sender_user_id":"u1","kind":"text","body":7,"created_at":"t"}],"next_before_id":""})")
        << false;
    // Although this key may be absent, a number in its place must still fail.
    QTest::newRow("conversation_id a number")
        << QByteArray(
               R"({"messages":[{"id":"m1","conversation_id":3,"sender_user_id":"u1","kind":"text","body":"hi","created_at":"t"}],"next_before_id":""})")
        << false;
}

void ChatOperationsTest::messageRecords()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    KIVTestServer server;
    server.on("GET", conversationsPath + "/c1/messages", {.body = body});
    auto api = kivTestClient(server);

    if (!decodes) {
        try {
            kivAwait(api->messages(QStringLiteral("c1")));
            QFAIL("decoded a broken message page");
        } catch (const KIVDecodingError&) {
        }
        return;
    }
    const auto list = kivAwait(api->messages(QStringLiteral("c1")));
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].id, QStringLiteral("m1"));
    // The expectation is read from the raw reply: the first good row contains the key and needs a
    // value, the second lacks it and needs an empty optional.
    QCOMPARE(list[0].conversationID.has_value(), body.contains("conversation_id"));
}

void ChatOperationsTest::messagesComeOldestFirst()
{
    KIVTestServer server;
    // The reply runs from newest to oldest, m3, m2, m1, and the client has to turn it round. The
    // non-empty next_before_id gives it a reason to ask for more, which the request count at the
    // end rules out.
    server.on("GET", conversationsPath + "/c1/messages",
              {.body = "{\"messages\":[" + messageJson("m3") + "," + messageJson("m2") + "," + messageJson("m1") +
                   "],\"next_before_id\":\"m0\"}"});
    auto api = kivTestClient(server);

    const auto list = kivAwait(api->messages(QStringLiteral("c1")));
    QStringList ids;
    for (const auto& message : list)
        ids << message.id;
    QCOMPARE(ids, (QStringList{"m1", "m2", "m3"}));
    // No paging parameters are ever sent.
    QCOMPARE(server.count("GET", conversationsPath + "/c1/messages"), 1);
}

void ChatOperationsTest::sendPostsExactBodyWithFreshIds()
{
    KIVTestServer server;
    // This one scripted reply answers both sends below.
    server.on("POST", conversationsPath + "/c1/messages", {.status = 201, .body = messageJson("m9")});
    auto api = kivTestClient(server, QStringLiteral("token-1"));

    const auto message = kivAwait(api->sendMessage(QStringLiteral("c1"), QStringLiteral("hi")));
    QCOMPARE(message.id, QStringLiteral("m9"));
    // The returned message comes from the server's reply: the text sent was "hi", but the body
    // must be "text m9".
    QCOMPARE(message.body, QStringLiteral("text m9"));
    // The same text goes out again, so the client_message_id is all that may differ between the
    // two bodies.
    kivAwait(api->sendMessage(QStringLiteral("c1"), QStringLiteral("hi")));

    const auto sent = server.requests("POST", conversationsPath + "/c1/messages");
    QCOMPARE(sent.size(), std::size_t(2));
    QStringList ids;
    for (const auto& request : sent) {
        // Key order and the absence of spaces are part of the check. The prefix ends with the
        // opening quote of the id, so what follows is the id itself.
        const QByteArray prefix = R"({"kind":"text","body":"hi","client_message_id":")";
        QVERIFY2(request.body.startsWith(prefix) && request.body.endsWith("\"}"), request.body.constData());
        // Cuts out the id between the prefix and the closing quote and brace, which are the 2
        // subtracted. With a 48-byte prefix and a body of 86 bytes, 86 - 48 - 2 leaves the 36
        // characters of a UUID.
        const QString id = QString::fromUtf8(request.body.mid(prefix.size(), request.body.size() - prefix.size() - 2));
        QCOMPARE(id.size(), 36);
        QVERIFY2(isUpperCaseUuid(id), qPrintable(id));
        // The token handed to kivTestClient has to arrive as a bearer token on every send.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
        ids << id;
    }
    QVERIFY(ids[0] != ids[1]);
}

void ChatOperationsTest::startChatSendsLookupContactAndConversation()
{
    KIVTestServer server;
    server.on("GET", "/v1/identity/users/anna_b", {.body = R"({"id":"u1","username":"anna_b"})"});
    // The start succeeds although this reply is an empty array, so it must not depend on a contact
    // record coming back.
    server.on("POST", contactsPath, {.status = 201, .body = "[]"});
    server.on("POST", conversationsPath,
              {.status = 201, .body = R"({"id":"c7","kind":"direct","member_user_ids":["me","u1"]})"});
    auto api = kivTestClient(server);

    // The typed "@Anna_B" must reach the server as "anna_b", the only lookup path scripted above.
    const auto conversation = kivAwait(api->startChat(QStringLiteral("@Anna_B")));
    QCOMPARE(conversation.id, QStringLiteral("c7"));

    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(3));
    QCOMPARE(requests[0].target, QStringLiteral("/v1/identity/users/anna_b"));
    QCOMPARE(requests[1].target, contactsPath);
    // The "u1" here is the id from the lookup reply, not the typed name, which is why the lookup
    // has to come first.
    QCOMPARE(requests[1].body, QByteArray(R"({"user_id":"u1","alias":"","favorite":false,"blocked":false})"));
    QCOMPARE(requests[2].target, conversationsPath);
    // Only the other person is listed as a member, even though the reply names "me" as well.
    QCOMPARE(requests[2].body, QByteArray(R"({"kind":"direct","member_user_ids":["u1"],"title":""})"));
}

// "" as the expected Kiv ID means the text is refused before anything is sent.
void ChatOperationsTest::startChatNormalisesAndValidates_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kivID");

    // Blanks go first, then the @, then the capitals: " \t@Anna_B \n" becomes "@Anna_B", "Anna_B"
    // and finally "anna_b".
    QTest::newRow("@Anna_B with blanks") << QStringLiteral(" \t@Anna_B \n") << QStringLiteral("anna_b");
    QTest::newRow("Unicode blanks around") << QStringLiteral("\u00A0\u2003anna_b\u3000") << QStringLiteral("anna_b");
    // U+212A lower-cases to a plain k. The ID must be checked after lower-casing, or this text
    // would be refused as non-ASCII.
    QTest::newRow("Unicode lower-casing (Kelvin sign)") << QStringLiteral("\u212Aevin") << QStringLiteral("kevin");
    // Four characters is the shortest accepted length and 32 the longest; the rows for "@abc" and
    // 33 characters lie just outside.
    QTest::newRow("abcd") << QStringLiteral("abcd") << QStringLiteral("abcd");
    QTest::newRow("_abc") << QStringLiteral("_abc") << QStringLiteral("_abc");
    QTest::newRow("32 characters") << QString(32, QLatin1Char('a')) << QString(32, QLatin1Char('a'));
    QTest::newRow("33 characters") << QString(33, QLatin1Char('a')) << QString();
    // The length counts without the @: four characters typed, but only three left.
    QTest::newRow("@abc is too short") << QStringLiteral("@abc") << QString();
    QTest::newRow("leading digit") << QStringLiteral("1abcd") << QString();
    // Only one leading @ is dropped, and the second then makes the ID invalid.
    QTest::newRow("@@name") << QStringLiteral("@@name") << QString();
    QTest::newRow("blank inside") << QStringLiteral("anna b") << QString();
    QTest::newRow("dot inside") << QStringLiteral("anna.b") << QString();
    QTest::newRow("@ inside") << QStringLiteral("an@na") << QString();
    QTest::newRow("@ at the end") << QStringLiteral("anna@") << QString();
    // Lower-casing U+00C0 gives another non-ASCII letter, so unlike the Kelvin sign it stays
    // invalid.
    QTest::newRow("non-ASCII letter") << QStringLiteral("\u00C0nna") << QString();
    QTest::newRow("only blanks") << QStringLiteral("   ") << QString();
    // The ID becomes the last part of a request path, so slashes and dots must be refused before a
    // request is built.
    QTest::newRow("path characters") << QStringLiteral("../admin") << QString();
}

void ChatOperationsTest::startChatNormalisesAndValidates()
{
    QFETCH(QString, typed);
    QFETCH(QString, kivID);
    KIVTestServer server; // the lookup is unscripted: a valid ID ends at its 404
    auto api = kivTestClient(server);

    const QString failure = kivAwaitFailure(api->startChat(typed));
    if (kivID.isEmpty()) {
        QCOMPARE(failure, QStringLiteral("Enter a valid Kiv ID."));
        QVERIFY(server.requests().empty());
        return;
    }
    // Getting this 404 text means the ID passed the check and the lookup was really sent.
    QCOMPARE(failure, QStringLiteral("This service is not available on the server yet."));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QStringLiteral("/v1/identity/users/") + kivID);
}

void ChatOperationsTest::startChatStopsAtFirstFailure_data()
{
    QTest::addColumn<int>("contactStatus");
    QTest::addColumn<int>("conversationStatus");
    QTest::addColumn<QString>("text");
    // Counts all requests of one start: lookup and contact make 2, and the conversation request
    // makes 3.
    QTest::addColumn<int>("requestCount");

    QTest::newRow("contact 409: no conversation request")
        << 409 << 201 << QStringLiteral("This Kiv ID or email is already in use.") << 2;
    QTest::newRow("conversation 500: the contact stays")
        << 201 << 500 << QStringLiteral("This service is temporarily unavailable. Your unsent content is kept here.")
        << 3;
}

void ChatOperationsTest::startChatStopsAtFirstFailure()
{
    QFETCH(int, contactStatus);
    QFETCH(int, conversationStatus);
    QFETCH(QString, text);
    QFETCH(int, requestCount);
    KIVTestServer server;
    server.on("GET", "/v1/identity/users/marco", {.body = R"({"id":"u2","username":"marco"})"});
    // Both rows get this error body, even the one with status 201, where the start must go on. The
    // status decides, not the body.
    server.on("POST", contactsPath, {.status = contactStatus, .body = R"({"error":"contact_exists"})"});
    server.on("POST", conversationsPath, {.status = conversationStatus, .body = R"({"id":"c2","kind":"direct"})"});
    auto api = kivTestClient(server);

    try {
        kivAwait(api->startChat(QStringLiteral("marco")));
        QFAIL("the start succeeded");
    } catch (const KIVServiceError& error) {
        QCOMPARE(error.kind(), KIVServiceError::Kind::http);
        QCOMPARE(kivDescribe(error), text);
    }
    // The total also shows that nothing is sent after the failure: no retry, and no request to
    // take the contact back.
    QCOMPARE(int(server.requests().size()), requestCount);
    QCOMPARE(server.count("POST", contactsPath), 1);
    // Takes off the lookup and the contact: 2 - 2 = 0 conversation requests after the 409, 3 - 2 =
    // 1 when that request itself fails.
    QCOMPARE(server.count("POST", conversationsPath), requestCount - 2);
}

// These tests need an event loop for the network but no window, so a core application without a
// GUI is enough.
QTEST_GUILESS_MAIN(ChatOperationsTest)
#include "tst_chat_operations.moc"
