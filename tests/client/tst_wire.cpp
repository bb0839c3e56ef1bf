// The record codec: required keys, strict types, unknown keys, EmptyResponse, or-null,
// the lenient error body, and readable decoding errors.
#include "client/KIVAccountRecords.h"

#include <QTest>

namespace {
// Feeds JSON texts straight to the codec, with no server or client involved, and compares the
// decoded fields, the encoded bytes or the sentence of the error. Most broken inputs are made by
// replacing one piece of this valid account, so each shows a single fault. The tests share nothing
// but these constants and the helper that turns a decoding error into text.
const QByteArray account = R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",
                               "display_name":"Anna","preferred_language":"en"})";

// Returns the error's sentence, or an empty string when decoding succeeds, so a test that expects
// a failure checks for non-empty text. Exceptions of other types pass through and fail the test.
QString decodeFailure(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const KIVDecodingError& error) {
        return error.description();
    }
    return {};
}
} // namespace

class WireTest : public QObject {
    Q_OBJECT
private slots:
    void accountDecodesAndIgnoresUnknownKeys()
    {
        QByteArray extra = account;
        // The quotes are part of the search, so "kiv_id" does not match and the unknown key is
        // inserted once, at the front.
        extra.replace("\"id\"", "\"nickname\":\"x\",\"id\"");
        const auto decoded = kivDecode<KIVAccountDTO>(extra);
        QCOMPARE(decoded.kivID, QStringLiteral("anna"));
        QCOMPARE(decoded.displayName, QStringLiteral("Anna"));
    }

    // A null in a required key is reported just like a missing key, while a wrong type names both
    // the expected and the found kind. Faults of the whole document have no key to name and say
    // "it" instead.
    void brokenDocumentsFailWithASentenceNamingTheKey_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected");
        QByteArray noKivID = account;
        noKivID.replace(R"("kiv_id":"anna",)", "");
        QByteArray nullName = account;
        // The match is case-sensitive: it hits the display name "Anna" and leaves the two "anna"
        // values alone.
        nullName.replace(R"("Anna")", "null");
        QByteArray numberEmail = account;
        numberEmail.replace(R"("a@kiv.local")", "42");
        QTest::newRow("missing key") << noKivID << R"(The server's reply could not be read: "kiv_id" is missing.)";
        QTest::newRow("null value") << nullName
                                    << R"(The server's reply could not be read: "display_name" is missing.)";
        QTest::newRow("wrong type")
            << numberEmail << R"(The server's reply could not be read: "email" should be text but is a whole number.)";
        QTest::newRow("not an object") << QByteArray("[]")
                                       << "The server's reply could not be read: it should be an object but is a list.";
        QTest::newRow("empty body") << QByteArray("") << "The server's reply could not be read: it is empty.";
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>")
                                  << "The server's reply could not be read: it is not valid JSON.";
    }
    void brokenDocumentsFailWithASentenceNamingTheKey()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        QCOMPARE(decodeFailure([&] { kivDecode<KIVAccountDTO>(document); }), expected);
    }

    // A fault inside the nested account fails the whole session, and the key is given with its
    // path from the root.
    void sessionWithIncompleteNestedAccountFailsAsAWhole()
    {
        QByteArray nested = account;
        nested.replace(R"(,"preferred_language":"en")", "");
        const QByteArray session = R"({"token":"t","expires_at":"2030-01-01T00:00:00Z","account":)" + nested + "}";
        QCOMPARE(decodeFailure([&] { kivDecode<KIVSessionDTO>(session); }),
                 QStringLiteral(R"(The server's reply could not be read: "account.preferred_language" is missing.)"));
    }

    void encodingKeepsDeclaredKeyOrderAndEmptyTexts()
    {
        // The password is a null QString, yet it is written as an empty text, neither left out nor
        // turned into null.
        QCOMPARE(kivEncode(KIVSignInBody{QStringLiteral("anna"), QString()}),
                 QByteArray(R"({"identifier":"anna","password":""})"));
        const auto decoded = kivDecode<KIVAccountDTO>(account);
        // Spelled out instead of compared with account, because that constant has a line break and
        // spaces between its keys and the encoder writes none.
        QCOMPARE(kivEncode(decoded),
                 QByteArray(R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",)"
                            R"("display_name":"Anna","preferred_language":"en"})"));
        QCOMPARE(kivEncode(EmptyResponse{}), QByteArray("{}"));
    }

    void emptyResponseAcceptsAnyJsonButNotNothing()
    {
        // Needs no check of its own: a document that was refused would throw out of the loop and
        // fail the test.
        for (const QByteArray document : {"{}", "[]", R"({"unknown":1})", "\"text\"", "7", "true", "null"})
            kivDecode<EmptyResponse>(document);
        // Even a record without keys needs one complete JSON value, so an empty body and a cut-off
        // object are both errors.
        QVERIFY(!decodeFailure([] { kivDecode<EmptyResponse>(""); }).isEmpty());
        QVERIFY(!decodeFailure([] { kivDecode<EmptyResponse>("{"); }).isEmpty());
    }

    void orNullGivesAbsentOnlyForTheLiteralNull()
    {
        QVERIFY(!kivDecode<std::optional<EmptyResponse>>("null").has_value());
        // Blanks around the literal do not matter.
        QVERIFY(!kivDecode<std::optional<KIVAccountDTO>>(" null ").has_value());
        QCOMPARE(kivDecode<std::optional<KIVAccountDTO>>(account)->id, QStringLiteral("u1"));
        // The same null is an error when the type is not optional, so absence has to be asked for
        // in the type.
        QVERIFY(!decodeFailure([] { kivDecode<KIVAccountDTO>("null"); }).isEmpty());
    }

    // An error body may be anything, so whatever lacks a text under "error" gives an empty code
    // and no exception. The number 42, for instance, is not converted to "42".
    void failureCodeIsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("code") << QByteArray(R"({"error":"otp_invalid"})") << "otp_invalid";
        QTest::newRow("number") << QByteArray(R"({"error":42})") << "";
        QTest::newRow("no key") << QByteArray(R"({"message":"x"})") << "";
        QTest::newRow("plain text") << QByteArray("Internal Server Error") << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("array") << QByteArray(R"(["error"])") << "";
    }
    void failureCodeIsReadLeniently()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QCOMPARE(kivDecodeFailureCode(body), code);
    }
};

QTEST_GUILESS_MAIN(WireTest)
#include "tst_wire.moc"
