// The request pipeline over real TLS: headers, the status/error text table, decoding,
// the origin guard, transport failures, the time-out and cancellation.
#include "KIVTestClient.h"
#include "chat/KIVChatRecords.h"
#include "social/KIVSocialRecords.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Serves both as the path the client requests and as the key the test server matches, so the two
// sides cannot drift apart.
const QString me = QStringLiteral("/v1/auth/me");
// A reply that decodes as KIVAccountDTO. The line break inside the raw string falls between two
// members, where JSON allows white space. One test cuts this text after 20 bytes, so a change to
// its opening also changes where that cut lands.
const QByteArray account = R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",
                               "display_name":"Anna","preferred_language":"en"})";
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. The tests that need a server or client build their own, so none depends on
// what an earlier one left behind. Process-wide settings, the application proxy and the default
// TLS configuration, are put back by scope guards.
class PipelineTest : public QObject {
    Q_OBJECT
private slots:
    // Keeps a stored empty token apart from no stored token: the first still produces an
    // Authorization header, the second produces none. Each column's type must match the type named
    // in the QFETCH of the test below.
    void headersCarryTheStoredTokenExactly_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("token") << std::optional<QString>(QStringLiteral("t0k en")) << QByteArray("Bearer t0k en");
        QTest::newRow("empty token") << std::optional<QString>(QString()) << QByteArray("Bearer ");
        QTest::newRow("no token") << std::optional<QString>() << QByteArray();
    }
    void headersCarryTheStoredTokenExactly()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QByteArray, authorization);
        KIVTestServer server;
        server.on("GET", me, {200, account});
        auto api = kivTestClient(server, token);
        kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")));
        const auto sent = server.requests().at(0);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // The value check below expects an empty result when no token is stored, which a header
        // present with an empty value would also satisfy. Checking presence separately tells those
        // two apart.
        QCOMPARE(sent.hasHeader("Authorization"), token.has_value());
        // HTTP drops trailing blanks of a header value, so an empty token arrives as "Bearer".
        QCOMPARE(sent.header("Authorization"), authorization.trimmed());
        QVERIFY(sent.body.isEmpty());
    }

    // EmptyResponse plays both parts here: as the third argument it is encoded to the body "{}",
    // and as the template argument it is what the reply "{}" is decoded into.
    void postSendsTheEncodedBody()
    {
        KIVTestServer server;
        server.on("POST", "/v1/auth/logout", {200, "{}"});
        auto api = kivTestClient(server);
        kivAwait(
            api->request<EmptyResponse>(QStringLiteral("/v1/auth/logout"), QStringLiteral("POST"), EmptyResponse{}));
        QCOMPARE(server.requests().at(0).body, QByteArray("{}"));
        QCOMPARE(server.requests().at(0).header("Content-Type"), QByteArray("application/json"));
    }

    // Each row gives a status and raw body, then the error code expected from that body and the
    // text shown to the user. The code column stays empty when the body holds no usable "error"
    // string.
    void statusesMapToTheirTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        const QString invalid = QStringLiteral("This code is not valid. Check the code and try again.");
        const QString expired = QStringLiteral("This code has expired. Request a new code.");
        const QString signIn = QStringLiteral("Sign-in failed or your session has ended. Please sign in again.");
        const QString details = QStringLiteral("Check your details and try again.");
        const QString down = QStringLiteral(
            "This service is temporarily unavailable. Your unsent content is kept here.");
        QTest::newRow("otp_expired over 400")
            << 400 << QByteArray(R"({"error":"otp_expired"})") << "otp_expired" << expired;
        // A one-time-code error outranks the status: without that rule this row would read as
        // "already in use", the text for 409, and the next one as "temporarily unavailable", the
        // text for 500.
        QTest::newRow("otp_invalid over 409")
            << 409 << QByteArray(R"({"error":"otp_invalid"})") << "otp_invalid" << invalid;
        QTest::newRow("otp_invalid over 500")
            << 500 << QByteArray(R"({"error":"otp_invalid"})") << "otp_invalid" << invalid;
        QTest::newRow("401 empty body") << 401 << QByteArray() << "" << signIn;
        // An unrecognised code is still reported through code(), but the text falls back to the
        // one for the status.
        QTest::newRow("401 other code") << 401 << QByteArray(R"({"error":"token_revoked"})") << "token_revoked"
                                        << signIn;
        QTest::newRow("409") << 409 << QByteArray(R"({"error":"taken"})") << "taken"
                             << "This Kiv ID or email is already in use.";
        QTest::newRow("429") << 429 << QByteArray("{}") << ""
                             << "Too many requests. Please wait before trying again.";
        QTest::newRow("404") << 404 << QByteArray("{}") << ""
                             << "This service is not available on the server yet.";
        QTest::newRow("500") << 500 << QByteArray(R"({"error":"boom"})") << "boom" << down;
        // A body that is not JSON must not replace the HTTP failure with a decoding failure. The
        // code is left empty and the status alone picks the text.
        QTest::newRow("503 html") << 503 << QByteArray("<html><body>Bad gateway</body></html>") << "" << down;
        QTest::newRow("400") << 400 << QByteArray("{}") << "" << details;
        QTest::newRow("403") << 403 << QByteArray("{}") << "" << details;
        // A 407 sent by the server itself is an ordinary HTTP failure. The same status from a
        // proxy is a transport failure, which aProxyAskingForCredentialsIsATransportFailure
        // covers.
        QTest::newRow("407 from the server") << 407 << QByteArray("{}") << "" << details;
        QTest::newRow("422") << 422 << QByteArray("{}") << "" << details;
        // A redirect comes back to the caller as a failure with status 302 instead of leading to a
        // second request.
        QTest::newRow("302 not followed") << 302 << QByteArray() << "" << details;
        // "error" is valid JSON here but not a string, so it counts as no code and does not raise
        // an error of its own.
        QTest::newRow("error is a number") << 400 << QByteArray(R"({"error":7})") << "" << details;
    }
    void statusesMapToTheirTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, text);
        KIVTestServer server;
        // The content type follows the body: the 503 row is the one that carries HTML.
        server.on("GET", me, {status, body, status == 503 ? "text/html" : "application/json"});
        auto api = kivTestClient(server);
        try {
            kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")));
            // kivAwait rethrows the request's failure, so this line is reached when the request
            // succeeded. QFAIL then records the failure, which keeps a wrongly accepted status
            // from passing unnoticed.
            QFAIL("the request should fail");
        } catch (const KIVServiceError& error) {
            QCOMPARE(error.kind(), KIVServiceError::Kind::http);
            QCOMPARE(error.status(), status);
            QCOMPARE(error.code(), code);
            QCOMPARE(kivDescribe(error), text);
        } catch (const std::exception& other) {
            // Catches failures of another type, such as a decoding or transport error, and puts
            // their text in the test log. It has to come after the KIVServiceError handler, since
            // the first matching handler wins.
            QFAIL(qPrintable(QStringLiteral("not an HTTP failure: ") + kivDescribe(other)));
        }
    }

    // No server is involved: an error built locally with unavailable() must show its own message
    // word for word, not a text picked from the status table.
    void unavailableCarriesItsMessage()
    {
        QCOMPARE(kivDescribe(KIVServiceError::unavailable(QStringLiteral("Enter a valid Kiv ID."))),
                 QStringLiteral("Enter a valid Kiv ID."));
    }

    // A success status is not enough, since the body must also decode into the requested type.
    // Each way of failing has its own text: empty, wrong JSON type, or not JSON at all.
    void successfulRepliesMustDecode()
    {
        KIVTestServer server;
        // Even 204 with EmptyResponse is a failure, because an empty body is not a JSON document.
        // An endpoint without data has to answer "{}", as the logout route does in
        // postSendsTheEncodedBody.
        server.on("POST", "/empty", {204, ""});
        server.on("GET", "/null", {200, "null"});
        // Twenty bytes leave {"id":"u1","username, which breaks off inside a member name and so
        // cannot be parsed.
        server.on("GET", "/truncated", {200, account.left(20)});
        auto api = kivTestClient(server);
        const QString failure = kivAwaitFailure(
            api->request<EmptyResponse>(QStringLiteral("/empty"), QStringLiteral("POST")));
        QCOMPARE(failure, QStringLiteral("The server's reply could not be read: it is empty."));
        // The same "null" reply is legal or not depending on the requested type: an optional
        // becomes empty, while the plain account type below rejects it.
        QVERIFY(!kivAwait(api->request<std::optional<KIVAccountDTO>>(QStringLiteral("/null"), QStringLiteral("GET"))));
        QCOMPARE(kivAwaitFailure(api->request<KIVAccountDTO>(QStringLiteral("/null"), QStringLiteral("GET"))),
                 QStringLiteral("The server's reply could not be read: it should be an object but is null."));
        QCOMPARE(kivAwaitFailure(api->request<KIVAccountDTO>(QStringLiteral("/truncated"), QStringLiteral("GET"))),
                 QStringLiteral("The server's reply could not be read: it is not valid JSON."));
    }

    // The bearer token must never leave for another origin, whatever the path holds.
    void pathsLeavingTheOriginAreRefusedBeforeSending_data()
    {
        // Rows containing %1 get the test server's port later, because it is not known until the
        // server listens. They come close to the right origin and differ in one part, such as the
        // scheme or the user-info.
        QTest::addColumn<QString>("path");
        QTest::newRow("absolute other host") << "https://evil.example/v1/auth/me";
        QTest::newRow("scheme-relative") << "//evil.example/v1/auth/me";
        QTest::newRow("plain http same host") << "http://127.0.0.1:%1/v1/auth/me";
        QTest::newRow("same host other port") << "https://127.0.0.1:1/v1/auth/me";
        // Without a port, https means 443, so this is a different origin from the test server even
        // though the host is equal.
        QTest::newRow("same host default port") << "https://127.0.0.1/v1/auth/me";
        // Host and port are right here; the user-info part alone is enough for a refusal.
        QTest::newRow("user-info") << "https://user:pw@127.0.0.1:%1/v1/auth/me";
        // Everything between "//" and "@" is user-info, so the real host is evil.example although
        // the text begins with the server's address.
        QTest::newRow("user-info trick") << "https://127.0.0.1:%1@evil.example/v1/auth/me";
        // After C++ escaping the path starts with two backslashes, which some URL parsers treat
        // like "//". The next row mixes one slash with one backslash for the same reason.
        QTest::newRow("backslash host") << "\\\\evil.example/v1/auth/me";
        QTest::newRow("slash backslash") << "/\\evil.example/v1/auth/me";
        QTest::newRow("other scheme") << "ftp://127.0.0.1:%1/v1/auth/me";
        // This path stays on the right origin and is refused for its raw spaces, so the check
        // covers malformed paths as well as foreign ones.
        QTest::newRow("not a URL") << "/v1/auth/me with spaces";
        QTest::newRow("javascript") << "javascript:alert(1)";
    }
    void pathsLeavingTheOriginAreRefusedBeforeSending()
    {
        QFETCH(QString, path);
        KIVTestServer server;
        auto api = kivTestClient(server, QStringLiteral("secret-token"));
        const QString resolvedPath = path.contains(QLatin1String("%1")) ? path.arg(server.port()) : path;
        try {
            kivAwait(api->request<EmptyResponse>(resolvedPath, QStringLiteral("GET")));
            QFAIL("the request should be refused");
        } catch (const KIVURLError& error) {
            QCOMPARE(error.code(), KIVURLError::Code::badURL);
        }
        // The event stream goes through the same check.
        try {
            kivAwait(api->openStream(resolvedPath, "7"));
            QFAIL("the stream should be refused");
        } catch (const KIVURLError& error) {
            QCOMPARE(error.code(), KIVURLError::Code::badURL);
        }
        // Matters most for rows that do address this server, such as the user-info one: the
        // refusal must come before a request goes out, not after its reply.
        QCOMPARE(int(server.requests().size()), 0);
    }

    // The counterpart of the refusals above: an absolute URL is accepted when scheme, host and
    // port all match, and a relative path keeps its query.
    void sameOriginSpellingsAreAccepted()
    {
        KIVTestServer server;
        server.on("GET", "/v1/auth/me", {200, account});
        server.on("GET", "/v1/social/live/feed?mode=latest&q=a%20b%2B", {200, "{}"});
        auto api = kivTestClient(server);
        kivAwait(api->request<KIVAccountDTO>(QStringLiteral("https://127.0.0.1:%1/v1/auth/me").arg(server.port()),
                                             QStringLiteral("GET")));
        // The query must arrive with its escapes untouched: if %2B were decoded to "+", a server
        // could read it as a blank. Do not pass this string through arg(), which would take %20
        // and the %2 of %2B for placeholders.
        kivAwait(api->request<EmptyResponse>(QStringLiteral("/v1/social/live/feed?mode=latest&q=a%20b%2B"),
                                             QStringLiteral("GET")));
        QCOMPARE(server.requests().at(1).target, QStringLiteral("/v1/social/live/feed?mode=latest&q=a%20b%2B"));
    }

    // Ids come from the server: each travels as data inside its own segment, never as path syntax.
    void serverIdsTravelAsOnePathSegment_data()
    {
        // "segment" is the exact encoded form expected on the wire. The test uses it to build the
        // server's routes, so an id encoded in any other way misses them.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("segment");
        QTest::newRow("slash") << "a/b"
                               << "a%2Fb";
        QTest::newRow("parent then name") << "../x"
                                          << "..%2Fx";
        // Pasted in unencoded, this id would turn /v1/social/posts/../../auth/logout#/comments
        // into /v1/auth/logout: two steps up remove "posts" and "social", and "#" cuts off the
        // rest.
        QTest::newRow("climb to logout") << "../../auth/logout#"
                                         << "..%2F..%2Fauth%2Flogout%23";
        QTest::newRow("question mark") << "p?x"
                                       << "p%3Fx";
        QTest::newRow("hash") << "p#x"
                              << "p%23x";
        QTest::newRow("lone percent") << "p%"
                                      << "p%25";
        // The percent signs are encoded again, so a server that decodes once gets back the literal
        // id %2E%2E and not two dots.
        QTest::newRow("encoded dots") << "%2E%2E"
                                      << "%252E%252E";
        // Only "." and ".." have a meaning as path segments, so three dots pass unchanged. The
        // next test covers the two that cannot be sent.
        QTest::newRow("three dots") << "..."
                                    << "...";
        QTest::newRow("e acute") << QStringLiteral("\u00e9") << "%C3%A9";
        // One character stored as two UTF-16 units. It has to be encoded as a single four-byte
        // UTF-8 sequence, not as two separate halves.
        QTest::newRow("emoji") << QStringLiteral("\U0001F600") << "%F0%9F%98%80";
    }
    // Runs six calls that place an id in a path, with the id in the middle or, for the action, as
    // the last segment. The replies hold just enough for each call to decode, so an empty failure
    // text means that call succeeded.
    void serverIdsTravelAsOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, segment);
        KIVTestServer server;
        const QString conversation = QStringLiteral("/v1/communication/conversations/") + segment + "/messages";
        const QString post = QStringLiteral("/v1/social/posts/") + segment;
        const QString action = QStringLiteral("/v1/social/posts/p1/") + segment;
        server.on("GET", conversation, {200, R"({"messages":[],"next_before_id":""})"});
        server.on("POST", conversation,
                  {200, R"({"id":"m1","sender_user_id":"u1","kind":"text","body":"hi","created_at":"t"})"});
        server.on("GET", post + "/comments", {200, R"({"comments":[]})"});
        server.on("POST", post + "/comments", {200, R"({"id":"c1","user_id":"u1","body":"hi"})"});
        server.on("POST", post + "/like", {200, "{}"});
        server.on("POST", action, {200, "{}"});
        auto api = kivTestClient(server, QStringLiteral("secret"));
        const QString text = QStringLiteral("hi");
        const QString like = QStringLiteral("like");
        const QString p1 = QStringLiteral("p1");
        QCOMPARE(kivAwaitFailure(api->messages(id)), QString());
        QCOMPARE(kivAwaitFailure(api->sendMessage(id, text)), QString());
        QCOMPARE(kivAwaitFailure(api->comments(id)), QString());
        QCOMPARE(kivAwaitFailure(api->reply(id, text)), QString());
        QCOMPARE(kivAwaitFailure(api->postAction(id, like)), QString());
        // Here the id under test takes the place of the action name, which must be encoded just as
        // strictly as a post id.
        QCOMPARE(kivAwaitFailure(api->postAction(p1, id)), QString());

        // Every request arrived at its own endpoint, and nothing anywhere else.
        QStringList arrived;
        // Each call is awaited before the next begins, so the recorded order is fixed and the
        // lists can be compared as a whole. A stray or repeated request would show up too.
        for (const KIVRecordedRequest& request : server.requests())
            arrived << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.target;
        const QStringList expected = {"GET " + conversation,       "POST " + conversation,
                                      "GET " + post + "/comments", "POST " + post + "/comments",
                                      "POST " + post + "/like",    "POST " + action};
        QCOMPARE(arrived, expected);
    }

    // QUrl turns %2E back into a dot before it resolves dot segments: such an id cannot be sent.
    void dotSegmentIdsAreRefusedBeforeSending_data()
    {
        // Sent as a segment, ".." would make /v1/social/posts/../comments resolve to
        // /v1/social/comments. Escaping cannot prevent that, so refusal is what remains.
        QTest::addColumn<QString>("id");
        QTest::newRow("dot") << ".";
        QTest::newRow("two dots") << "..";
    }
    void dotSegmentIdsAreRefusedBeforeSending()
    {
        QFETCH(QString, id);
        KIVTestServer server;
        auto api = kivTestClient(server, QStringLiteral("secret"));
        // Taken from the error type itself, so the test checks which error is raised and does not
        // depend on its wording.
        const QString refused = KIVURLError(KIVURLError::Code::badURL).description();
        const QString text = QStringLiteral("hi");
        const QString like = QStringLiteral("like");
        const QString p1 = QStringLiteral("p1");
        QCOMPARE(kivAwaitFailure(api->messages(id)), refused);
        QCOMPARE(kivAwaitFailure(api->sendMessage(id, text)), refused);
        QCOMPARE(kivAwaitFailure(api->comments(id)), refused);
        QCOMPARE(kivAwaitFailure(api->reply(id, text)), refused);
        QCOMPARE(kivAwaitFailure(api->postAction(id, like)), refused);
        QCOMPARE(kivAwaitFailure(api->postAction(p1, id)), refused);
        QCOMPARE(int(server.requests().size()), 0);
    }

    void transportFailuresPassThroughWithQtText()
    {
        // Borrows a free port from the system and gives it up again, so that nothing listens
        // there. The port must be read before close(), because serverPort() returns 0 once the
        // server has stopped listening.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        auto refused = kivTestClient(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)),
                                     std::make_unique<KIVMemoryTokenStore>());
        try {
            kivAwait(refused->request<EmptyResponse>(me, QStringLiteral("GET")));
            QFAIL("should fail");
        } catch (const KIVTransportError& error) {
            QCOMPARE(error.code(), QNetworkReply::ConnectionRefusedError);
            QCOMPARE(error.description(), QStringLiteral("Connection refused"));
            QVERIFY(!error.isCancellation());
        }
    }

    // A proxy that refuses the tunnel answers before the server is reached: no status of the
    // server, so a transport failure with Qt's text.
    void aProxyAskingForCredentialsIsATransportFailure()
    {
        // Plain TCP is enough: for an https address the client first sends the proxy an
        // unencrypted CONNECT request, and TLS would start only after the proxy had agreed.
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        connect(&proxy, &QTcpServer::newConnection, &proxy, [&proxy] {
            QTcpSocket* socket = proxy.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"kiv\"\r\nContent-Length: 0\r\n\r\n");
                // Data already written is still sent before the socket closes, so the 407 reply is
                // not lost.
                socket->disconnectFromHost();
            });
        });
        const QNetworkProxy original = QNetworkProxy::applicationProxy();
        // A failing QCOMPARE leaves the function early. The guard restores the proxy on that path
        // too; otherwise later tests in this process would be sent through a proxy that no longer
        // exists.
        auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(original); });
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
        // Loopback addresses bypass the proxy; the name is only ever seen by the proxy.
        auto api = kivTestClient(QUrl(QStringLiteral("https://api.kiv.example")),
                                 std::make_unique<KIVMemoryTokenStore>());
        try {
            kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")));
            QFAIL("should fail");
        } catch (const KIVTransportError& error) {
            QCOMPARE(error.code(), QNetworkReply::ProxyAuthenticationRequiredError);
            QVERIFY(!error.isCancellation());
        }
    }

    // The same client, first served, then refused, then met by an impostor on the same port.
    void aServerThatGoesAwayOrIsReplacedIsRefused()
    {
        auto server = std::make_unique<KIVTestServer>();
        server->on("GET", me, {200, account});
        auto api = kivTestClient(*server, QStringLiteral("secret"));
        kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")));
        // Read while the server is still running, since the second server has to take over exactly
        // this port. It can do so only after stop() has released it.
        const int port = server->port();
        server->stop();
        QCOMPARE(kivAwaitFailure(api->request<KIVAccountDTO>(me, QStringLiteral("GET"))),
                 QStringLiteral("Connection refused"));
        KIVTestServer impostor(KIVTestServer::Certificate::untrusted, port);
        impostor.on("GET", me, {200, account});
        // Only the start of the text is compared, because Qt adds details of the certificate
        // problem after it.
        QVERIFY(kivAwaitFailure(api->request<KIVAccountDTO>(me, QStringLiteral("GET")))
                    .startsWith(QLatin1String("SSL handshake failed")));
        // The handshake fails before any HTTP is sent, so neither the request nor its bearer token
        // reaches the second server.
        QCOMPARE(int(impostor.requests().size()), 0);
    }

    // Verification covers the chain and the host name, and stays on even when something else in
    // the process loosens Qt's default TLS configuration.
    void certificatesThatMustNotBeTrustedAreRefused_data()
    {
        // Two kinds of bad certificate, each tried with Qt's default configuration untouched and
        // then loosened. The loosened rows fail if the client simply inherits the process default.
        QTest::addColumn<KIVTestServer::Certificate>("certificate");
        QTest::addColumn<bool>("loosenedDefault");
        QTest::newRow("unknown authority") << KIVTestServer::Certificate::untrusted << false;
        QTest::newRow("other host name") << KIVTestServer::Certificate::otherHost << false;
        QTest::newRow("unknown authority, default set to verify none") << KIVTestServer::Certificate::untrusted << true;
        QTest::newRow("other host name, default set to verify none") << KIVTestServer::Certificate::otherHost << true;
    }
    void certificatesThatMustNotBeTrustedAreRefused()
    {
        QFETCH(KIVTestServer::Certificate, certificate);
        QFETCH(bool, loosenedDefault);
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });
        // The default is changed before the client is created, so a client that copies it at
        // construction would pick up VerifyNone. The guard above already holds the original by
        // then.
        if (loosenedDefault) {
            QSslConfiguration loose = original;
            loose.setPeerVerifyMode(QSslSocket::VerifyNone);
            QSslConfiguration::setDefaultConfiguration(loose);
        }
        KIVTestServer server(certificate);
        server.on("GET", me, {200, account});
        auto api = kivTestClient(server, QStringLiteral("secret"));
        try {
            kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")));
            QFAIL("should fail");
        } catch (const KIVTransportError& error) {
            QCOMPARE(error.code(), QNetworkReply::SslHandshakeFailedError);
        }
        QCOMPARE(int(server.requests().size()), 0);
    }

    void droppedConnectionIsATransportFailure()
    {
        KIVTestServer server;
        // The status line promises success but the connection breaks off during the body, so a 200
        // alone must not count as a complete reply.
        server.on("GET", me, {.status = 200, .body = account, .dropMidBody = true});
        auto api = kivTestClient(server);
        try {
            kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")));
            QFAIL("should fail");
        } catch (const KIVTransportError& error) {
            QVERIFY(!error.isCancellation());
            QVERIFY(!error.description().isEmpty());
        } catch (const KIVDecodingError&) {
            // Some stacks deliver the partial body; it then fails to decode. Either way: a failure.
        }
    }

    void stopTokenCancelsTheRequest()
    {
        KIVTestServer server;
        server.on("GET", me, {.neverAnswer = true});
        auto api = kivTestClient(server);
        std::stop_source stop;
        // The timer can fire only while events are processed, which happens inside kivAwait. By
        // then the request is waiting on a server that never replies, so the stop request is what
        // ends it.
        QTimer::singleShot(100, [&] { stop.request_stop(); });
        try {
            kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET"), stop.get_token()));
            QFAIL("should fail");
        } catch (const std::exception& error) {
            // Asks the helper instead of naming an exception type, so the test holds whichever
            // type reports the cancellation.
            QVERIFY(kivIsCancellation(error));
        }
    }

    // The one real 18-second wait of the suite.
    void aServerThatNeverAnswersTimesOut()
    {
        KIVTestServer server;
        server.on("GET", me, {.neverAnswer = true});
        auto api = kivTestClient(server);
        QElapsedTimer clock;
        clock.start();
        try {
            // The wait's own limit of 40 seconds is well above the client's time-out, so it is the
            // client that gives up first and its error that is examined.
            kivAwait(api->request<KIVAccountDTO>(me, QStringLiteral("GET")), 40000);
            QFAIL("should fail");
        } catch (const std::exception& error) {
            // A time-out must stay distinct from a cancellation, because the user did not ask for
            // it and has to see its text.
            QVERIFY(!kivIsCancellation(error));
            QCOMPARE(kivDescribe(error), QStringLiteral("The request timed out."));
        }
        // Shows that the failure came from the full time-out and not from an early error. The 100
        // ms of slack allows for timers that fire slightly early: at 18000 ms, 17900 is enough.
        QVERIFY(clock.elapsed() >= KIVAPI::timeoutMilliseconds - 100);
    }

    // A client destroyed with a request in flight: its waiting coroutines end without touching it.
    void destroyingTheClientMidRequestIsSafe()
    {
        KIVTestServer server;
        server.on("GET", me, {.neverAnswer = true});
        auto api = kivTestClient(server, QStringLiteral("t"));
        bool finished = false;
        // The pointers are parameters and not captures because a coroutine copies its parameters
        // into its own frame, while captures stay in the lambda object. "done" is set only if
        // restoreSession() returns without throwing.
        auto restore = [](KIVAPI* client, bool* done) -> QCoro::Task<> {
            co_await client->restoreSession();
            *done = true;
        };
        auto task = restore(api.get(), &finished);
        // Waits until the server has received the request, so the client is destroyed while a
        // reply is really outstanding and not before anything was sent.
        QTRY_COMPARE(server.requests().size(), size_t(1));
        api.reset();
        // Processes events until the coroutine has run to its end. Without this check, a coroutine
        // left suspended for ever after the client's destruction would go unnoticed.
        QTRY_VERIFY(finished);
    }
};

// Creates a QCoreApplication, which supplies the event loop that networking and timers need,
// without requiring a display. The .moc include below is needed because a class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(PipelineTest)
#include "tst_pipeline.moc"
