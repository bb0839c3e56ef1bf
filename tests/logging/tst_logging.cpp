// The app's log against real flows on the test server and a real credential store: with every
// kiv.* category on, each category says what happened and no line carries a secret, anything a
// person wrote or anything the user typed; with no rules at all, the same flows print nothing.

#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "app/KIVAppRootModel.h"
#include "app/KIVSignInViewModel.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVKeychainSession.h"
#include "client/KIVLogging.h"
#include "registration/KIVRegistrationViewModel.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUuid>

namespace {

// Every secret and every text of a person holds a made-up word that no log line has by chance.
const QString login = QStringLiteral("Mira.Quillane@Example.org");
// The distinctive words in these constants are what noLineCarriesWhatItMustNot searches for. A
// text that gets a new value here must keep its odd word, or the matching row there has to change
// too, since several rows spell the word out instead of using the constant.
const QString password = QStringLiteral("Sx-Cobaltheron-719!");
const QString token = QStringLiteral("tok-Mistvale-5521");
const QString conversationTitle = QStringLiteral("Sapphirelagoon crew");
const QString newConversationTitle = QStringLiteral("Dunmerrow");
const QString loadedMessage = QStringLiteral("Lanternorchid at noon?");
const QString otherLoadedMessage = QStringLiteral("Velvetcomet says hi");
const QString sentMessage = QStringLiteral("Harborthistle, see you there");
const QString typedKivID = QStringLiteral("@Zephyrquill");
const QString loadedPost = QStringLiteral("Saffronwillow in bloom");
const QString searchedPost = QStringLiteral("Ashgrovefen notes");
const QString search = QStringLiteral("Marigold Nimbusreach");
const QString publishedPost = QStringLiteral("Juniperfalcon first post");
const QString loadedReply = QStringLiteral("Cindermoss agrees");
const QString sentReply = QStringLiteral("Tangerinequartz, thanks");
const QString registrationName = QStringLiteral("Rosalind Thornquist");
const QString registrationUsername = QStringLiteral("wendrake_t");
const QString registrationEmail = QStringLiteral("Tess.Orvandel@Example.org");
const QString registrationPassword = QStringLiteral("Pw-Halcyon-Drift-92!");
const QString code = QStringLiteral("482915");
const QString verificationToken = QStringLiteral("vt-Glimmerbrook-77");
const QString registrationToken = QStringLiteral("tok-Embersky-8830");

// The builders below insert their arguments into JSON without escaping, so a text with a double
// quote or a backslash would give the app a malformed answer. The constants above contain neither.
QByteArray json(const QString& text)
{
    return text.toUtf8();
}

// The id becomes u- plus the username, and the Kiv ID is the username itself. The email comes back
// in lower case, so the capture also meets a spelling the user didn't type, which is one reason
// the leak check ignores case.
QByteArray account(const QString& username, const QString& email, const QString& name)
{
    // One arg call with three values fills the placeholders in a single pass, so a percent sign
    // followed by a digit inside a value is not taken for a placeholder.
    return json(QStringLiteral(R"({"id":"u-%1","username":"%1","email":"%2","kiv_id":"%1","display_name":"%3",)"
                               R"("preferred_language":"en"})")
                    .arg(username, email.toLower(), name));
}

// The account has to be a finished JSON object. It is appended as bytes after arg has run, and the
// last brace closes the outer object around it. The expiry year of 2099 keeps the session valid
// for the whole run.
QByteArray session(const QString& sessionToken, const QByteArray& account)
{
    return json(QStringLiteral(R"({"token":"%1","expires_at":"2099-01-01T00:00:00Z","account":)").arg(sessionToken)) +
        account + "}";
}

QByteArray conversation(const QString& id, const QString& title)
{
    return json(QStringLiteral(R"({"id":"%1","kind":"direct","title":"%2"})").arg(id, title));
}

// Messages name u-2 as their sender, while the signed-in account has an id made from its username,
// so they read as another person's text.
QByteArray message(const QString& id, const QString& body)
{
    return json(QStringLiteral(R"({"id":"%1","kind":"text","body":"%2","sender_user_id":"u-2",)"
                               R"("created_at":"2026-01-02T10:00:00Z"})")
                    .arg(id, body));
}

// The counts and flags are fixed: liking p-2 or replying to it changes nothing in what the feed
// route returns later. The flow therefore counts requests to see that a like reloaded the feed,
// not a changed number.
QByteArray post(const QString& id, const QString& body)
{
    return json(QStringLiteral(R"({"id":"%1","surface":"kivlive","author_user_id":"u-2","body":"%2",)"
                               R"("audience":"public","created_at":"2026-03-01T09:30:00Z","like_count":1,)"
                               R"("comment_count":1,"liked":false,"saved":false})")
                    .arg(id, body));
}

QByteArray comment(const QString& id, const QString& body)
{
    return json(QStringLiteral(R"({"id":"%1","user_id":"u-2","body":"%2"})").arg(id, body));
}

// Every line the handler receives while it is installed; kiv.* lines go nowhere else.
class Capture {
public:
    struct Line {
        QString category;
        QString text;
    };

    Capture()
    {
        // The lock is held across the installation. A line logged by another thread right after
        // the switch waits in handle until m_previous is set, so it can't be handled with half the
        // state in place.
        QMutexLocker lock(&s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&Capture::handle);
    }
    ~Capture()
    {
        // The old handler goes back first, so new lines no longer come here. A call already inside
        // handle either finishes its append before the lock below is gained or finds s_current
        // null and returns. Either way nothing touches m_lines after the object is gone.
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_current = nullptr;
    }

    // Returns a copy taken under the lock, so the caller can walk it while other threads go on
    // logging, and can keep it after the capture has ended.
    QList<Line> lines() const
    {
        QMutexLocker lock(&s_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // The context's category may be a null pointer, which is turned into an empty name here.
        // Such a line is still recorded, and it is forwarded because it doesn't begin with kiv.
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        QtMessageHandler forward = nullptr;
        {
            // The inner block limits the lock to the bookkeeping. The previous handler is copied
            // out and called after the lock is released, so outside code doesn't run while other
            // threads wait to log.
            QMutexLocker lock(&s_mutex);
            if (!s_current)
                return;
            s_current->m_lines.append({category, text});
            // A kiv.* line leaves forward null and stops here; a line from a category such as
            // default is both recorded and passed on.
            if (!category.startsWith(QLatin1String("kiv.")))
                forward = s_current->m_previous;
        }
        // Qt's own messages still reach the test's output.
        if (forward)
            forward(type, context, text);
    }

    // Guards s_current and the m_lines and m_previous of the capture it points to. It is static
    // because handle must lock before it knows whether a capture exists.
    static inline QMutex s_mutex;
    static inline Capture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<Line> m_lines;
};

// Ends with an empty q, which is the address of the feed without a search. Appending the
// percent-encoded search gives q=Marigold%20Nimbusreach, so the searched feed can be scripted and
// counted apart from the plain one.
const QString feedPath = QStringLiteral("/v1/social/live/feed?mode=latest&q=");

// A server that answers every request of the flows below.
void script(KIVTestServer& server)
{
    // The same account bytes serve the accepted sign-in and the later session check, so both
    // describe one user.
    const QByteArray signedInAccount = account(QStringLiteral("mira_quillane"), login, QStringLiteral("Mira Quillane"));
    // Answers are handed out in order: the first attempt gets 401 and the second 200, although the
    // flow submits the same login and password both times. An extra sign-in added before them
    // would shift the sequence.
    server.onSequence("POST", QStringLiteral("/v1/auth/sign-in"),
                      {{401, R"({"error":"invalid_credentials"})"}, {200, session(token, signedInAccount)}});
    // The 500 makes the first restore with a saved token end in Blocked, and the 200 lets the
    // repeat confirm it. This order produces both restore lines that the session rows look for.
    server.onSequence("GET", QStringLiteral("/v1/auth/me"), {{500, R"({"error":"internal"})"}, {200, signedInAccount}});
    server.on("POST", QStringLiteral("/v1/auth/logout"), {200, "{}"});

    const QString conversations = QStringLiteral("/v1/communication/conversations");
    // The second list contains c-2 as well, to match the conversation that startChatTask creates
    // between the two loads.
    server.onSequence("GET", conversations,
                      {{200, "{\"conversations\":[" + conversation("c-1", conversationTitle) + "]}"},
                       {200,
                        "{\"conversations\":[" + conversation("c-1", conversationTitle) + "," +
                            conversation("c-2", newConversationTitle) + "]}"}});
    server.on("GET", conversations + QStringLiteral("/c-1/messages"),
              {200,
               "{\"messages\":[" + message("m-2", otherLoadedMessage) + "," + message("m-1", loadedMessage) +
                   "],\"next_before_id\":\"\"}"});
    server.on("POST", conversations + QStringLiteral("/c-1/messages"), {200, message("m-3", sentMessage)});
    // The route is in lower case and has no @, while the flow types the Kiv ID with an @ and a
    // capital. The lookup answered here is the one for the normalised name.
    server.on("GET", QStringLiteral("/v1/identity/users/zephyrquill"),
              {200, R"({"id":"u-3","username":"zephyrquill"})"});
    server.on("POST", QStringLiteral("/v1/communication/contacts"), {200, "{}"});
    server.on("POST", conversations, {200, conversation("c-2", newConversationTitle)});
    // Still on its way when the screen goes away.
    server.on("GET", conversations + QStringLiteral("/c-2/messages"),
              {.body = R"({"messages":[],"next_before_id":""})", .delayMs = 1000});

    server.on("GET", QStringLiteral("/v1/social/capabilities"),
              {200, R"({"surfaces":{"kivlive":{"text_posts":true},"kivplus":{"text_posts":true}}})"});
    // The plain feed holds p-1 and the searched feed p-2. The different ids let the flow tell from
    // the list which of the two loads it is looking at.
    server.on("GET", feedPath, {200, "{\"surface\":\"kivlive\",\"posts\":[" + post("p-1", loadedPost) + "]}"});
    server.on("GET", feedPath + QString::fromLatin1(QUrl::toPercentEncoding(search)),
              {200, "{\"surface\":\"kivlive\",\"posts\":[" + post("p-2", searchedPost) + "]}"});
    server.on("POST", QStringLiteral("/v1/social/live/posts"), {200, "{}"});
    // Comments and likes are scripted for p-2 alone, because the card is taken while the search is
    // still in force.
    server.on("GET", QStringLiteral("/v1/social/posts/p-2/comments"),
              {200, "{\"comments\":[" + comment("r-1", loadedReply) + "]}"});
    server.on("POST", QStringLiteral("/v1/social/posts/p-2/comments"), {200, comment("r-2", sentReply)});
    server.on("POST", QStringLiteral("/v1/social/posts/p-2/like"), {200, "{}"});

    // Verification is both required and configured, so sendCode leads to the code stage that the
    // registration flow checks before it enters the code.
    server.on("GET", QStringLiteral("/v1/auth/capabilities"),
              {200, R"({"email_verification":{"required":true,"configured":true}})"});
    server.on("POST", QStringLiteral("/v1/auth/otp/email/request"),
              {200, R"({"challenge_id":"ch-1","expires_at":"2099-01-01T00:00:00Z"})"});
    server.on("POST", QStringLiteral("/v1/auth/otp/email/verify"),
              {200, json(QStringLiteral(R"({"verified":true,"verification_token":"%1"})").arg(verificationToken))});
    // Registration returns a token different from the sign-in one, so the later look into the
    // store can tell that the new session replaced the old.
    server.on("POST", QStringLiteral("/v1/auth/register"),
              {200, session(registrationToken, account(registrationUsername, registrationEmail, registrationName))});
}

// Sign-in (refused once, then accepted), restore from the credential store (blocked once, then
// confirmed), chat, feed, post card, registration and sign-out, each checked to have happened.
void runFlows()
{
    // The server is declared first and therefore destroyed last, after the models and clients that
    // talk to it. The check macros return from this function alone when they fail, so a caller
    // goes on after a failure and has to ask Qt Test whether one occurred.
    KIVTestServer server;
    script(server);
    // A service of its own, so a token left by another run is never found.
    const QString service = QStringLiteral("app.kivone.test.logging.") + QUuid::createUuid().toString(QUuid::Id128);
    KIVAppRootModel root(kivTestClient(server.baseURL(), std::make_unique<KIVKeychainSession>(service)));
    // Borrowed from root and used by the view models below, which are all declared later and so
    // are gone before root is.
    KIVAPI* api = root.api();

    // The service name is fresh, so the store is empty and restore must end at the sign-in screen.
    root.restore();
    QTRY_COMPARE(root.route(), KIVAppRootModel::Route::SignIn);
    KIVSignInViewModel signIn(api);
    QSignalSpy signedIn(&signIn, &KIVSignInViewModel::signedIn);
    signIn.setLogin(login);
    signIn.setPassword(password);
    signIn.signIn();
    // The refused attempt has to be finished before the second begins, since the second is meant
    // to take the 200 of the scripted sequence.
    QTRY_VERIFY(!api->busy());
    QVERIFY(!signIn.errorMessage().isEmpty());
    signIn.signIn();
    QTRY_COMPARE(signedIn.count(), 1);
    // The view model's signal isn't connected to root here, so the test makes the move itself. The
    // route is compared without waiting because the change is expected at once.
    root.completeSignIn();
    QCOMPARE(root.route(), KIVAppRootModel::Route::Tabs);

    {
        // The next start: a new client whose token comes from the credential store.
        KIVAppRootModel restarted(kivTestClient(server.baseURL(), std::make_unique<KIVKeychainSession>(service)));
        // This client uses the same service name but never signed in, so the token it sends can
        // only have been read from the store. The first check gets the scripted 500.
        restarted.restore();
        QTRY_COMPARE(restarted.route(), KIVAppRootModel::Route::Blocked);
        // After the block is lifted, restore is called again and its session check takes the 200.
        restarted.retry();
        restarted.restore();
        QTRY_COMPARE(restarted.route(), KIVAppRootModel::Route::Tabs);
        // Looks at the last request to this path, the one that was confirmed, and compares the
        // whole header with the token from sign-in.
        QCOMPARE(server.requests("GET", QStringLiteral("/v1/auth/me")).back().header("authorization"),
                 "Bearer " + token.toUtf8());
    }

    {
        KIVChatViewModel chat(api);
        chat.appear();
        QTRY_COMPARE(chat.messages().size(), 2u);
        // The draft is padded with spaces and a line break, while the scripted answer holds the
        // bare text. The two loaded messages plus the sent one make the three expected below.
        chat.setDraft(QStringLiteral("  ") + sentMessage + QStringLiteral("\n"));
        kivAwait(chat.sendTask());
        QCOMPARE(chat.messages().size(), 3u);
        chat.setUsername(typedKivID);
        // Covers the lookup of the typed Kiv ID, the new contact and the new conversation. The
        // result is seen in c-2 becoming the active chat with no status text left over.
        kivAwait(chat.startChatTask());
        QCOMPARE(chat.status(), QString());
        QCOMPARE(chat.active()->id, QStringLiteral("c-2"));
        // Waits until the server has received the message request for c-2, whose answer is held
        // back for 1000 ms. disappear then falls inside that second and cancels a request that is
        // really under way. Without the wait it might come before the request was sent, and the
        // two rows about cancelling would have no line to find.
        QTRY_COMPARE(server.count("GET", QStringLiteral("/v1/communication/conversations/c-2/messages")), 1);
        chat.disappear();
        QCOMPARE(chat.messages().size(), 0u);
    }

    {
        KIVSocialFeedViewModel feed(api, KIVSurface::live);
        feed.appear();
        // Lets the load end before the posts are read; the count of 1 is the plain feed's p-1.
        QTRY_VERIFY(!feed.loading());
        QCOMPARE(feed.posts().size(), 1u);
        feed.setQuery(search);
        feed.commitSearch();
        QTRY_VERIFY(!feed.loading());
        // p-2 in the first place shows that the search result replaced p-1 and wasn't added to it.
        QCOMPARE(feed.posts().at(0).id, QStringLiteral("p-2"));
        feed.setDraft(publishedPost);
        kivAwait(feed.publish());
        QCOMPARE(feed.status(), QString());
        // Publishing sets off another load of the feed. The card is taken after this load, so that
        // it belongs to the list as it then stands.
        QTRY_VERIFY(!feed.loading());

        // The card belongs to the feed's list, not to this function. QPointer turns null if the
        // card is deleted, where a plain pointer would dangle across the awaits and reloads below.
        QPointer<KIVSocialPostViewModel> card = feed.postList()->card(0);
        kivAwait(card->loadReplies());
        QCOMPARE(card->replies().size(), 1);
        card->setDraft(sentReply);
        kivAwait(card->reply());
        // One loaded reply plus the one just sent.
        QCOMPARE(card->replies().size(), 2);
        // The searched feed has been requested before this point, so the like is measured against
        // a count taken now. Exactly one more request must follow, which proves that the action
        // reloads the feed with the search kept.
        const int loads = server.count("GET", feedPath + QString::fromLatin1(QUrl::toPercentEncoding(search)));
        kivAwait(card->action(QStringLiteral("like")));
        QTRY_VERIFY(!feed.loading());
        QCOMPARE(server.count("GET", feedPath + QString::fromLatin1(QUrl::toPercentEncoding(search))), loads + 1);
        feed.disappear();
    }

    {
        // Built without a client, which setApi supplies. It is root's own client, so the account
        // created here takes over the session that root signs out at the end.
        KIVRegistrationViewModel registration;
        QSignalSpy registered(&registration, &KIVRegistrationViewModel::registered);
        registration.setApi(api);
        registration.setName(registrationName);
        registration.setUsername(registrationUsername);
        registration.setEmail(registrationEmail);
        registration.setPassword(registrationPassword);
        registration.setConfirm(registrationPassword);
        // The code stage must be reached before the code is set and the account created: the
        // challenge that the code answers comes from this request.
        kivAwait(registration.sendCode());
        QVERIFY(registration.codeStage());
        registration.setCode(code);
        registration.setAccepted(true);
        kivAwait(registration.createAccount());
        QCOMPARE(registered.count(), 1);
        // value_or turns a missing token into an empty string, so the comparison fails with a
        // readable message and no empty optional is dereferenced.
        QCOMPARE(kivStoredToken(*api).value_or(QString()), registrationToken);
    }

    root.signOut();
    QTRY_COMPARE(root.route(), KIVAppRootModel::Route::SignIn);
    // Sign-out must also empty the credential store, which leaves no entry behind under this run's
    // service name. The single logout request below shows that the server was told once.
    QVERIFY(!kivStoredToken(*api));
    QCOMPARE(server.count("POST", QStringLiteral("/v1/auth/logout")), 1);
}

} // namespace

// Runs the flows twice: once in initTestCase with the kiv.* categories on, and once in
// silentByDefault with no rules. The data-driven tests in between don't run anything themselves;
// they read m_enabled, which initTestCase fills before Qt Test starts the others.
class LoggingTest : public QObject {
    Q_OBJECT

    QList<Capture::Line> m_enabled;

    // Picks the lines whose category is exactly the given name, in the order they were printed.
    QStringList linesOf(const QString& category) const
    {
        QStringList texts;
        for (const auto& line : m_enabled) {
            if (line.category == category)
                texts << line.text;
        }
        return texts;
    }

private slots:
    // The flows run once with every category on; the rows below read what they printed.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("kiv.*=true"));
        {
            Capture capture;
            runFlows();
            // Objects released with deleteLater are destroyed now, while the capture is still in
            // place, so lines they print on their way out are recorded too.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            m_enabled = capture.lines();
        }
        // Takes the rule back, since silentByDefault runs later in the same process and must find
        // the categories in their default state.
        QLoggingCategory::setFilterRules(QString());
        // A failed check in runFlows comes back here like a normal return. When initTestCase
        // fails, Qt Test skips the other test functions, so no row is judged on a capture that
        // broke off halfway.
        QVERIFY(!QTest::currentTestFailed());
    }

    // Each expected text is a fragment that must occur within some line of its category. The
    // network fragments stop before the duration because that number changes from run to run.
    void everyCategorySaysWhatHappened_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        // Method, path with ids and query values masked, status and duration.
        QTest::newRow("network: status") << "kiv.network"
                                         << "GET /v1/communication/conversations answered 200 after";
        QTest::newRow("network: refusal") << "kiv.network"
                                          << "POST /v1/auth/sign-in answered 401 after";
        QTest::newRow("network: server failure") << "kiv.network"
                                                 << "GET /v1/auth/me answered 500 after";
        // No outcome is given, so this row is about the masking alone: c-1 or c-2 in the path must
        // appear as {id}.
        QTest::newRow("network: id segment") << "kiv.network"
                                             << "GET /v1/communication/conversations/{id}/messages";
        QTest::newRow("network: typed Kiv ID") << "kiv.network"
                                               << "GET /v1/identity/users/{id} answered 200";
        QTest::newRow("network: cancelled") << "kiv.network"
                                            << "GET /v1/communication/conversations/{id}/messages cancelled after";
        // Both values are masked, even the harmless mode, while the parameter names stay readable.
        // The ellipsis is a non-ASCII character, which Qt Test reads as UTF-8, so the source has
        // to be saved in that encoding.
        QTest::newRow("network: query values") << "kiv.network"
                                               << "GET /v1/social/live/feed?mode=…&q=… answered 200";
        QTest::newRow("session: restore blocked") << "kiv.session"
                                                  << "restore: blocked, could not check the saved session: http 500";
        QTest::newRow("session: restore confirmed") << "kiv.session"
                                                    << "restore: confirmed";
        QTest::newRow("session: sign-in refused") << "kiv.session"
                                                  << "sign-in: failed: http 401";
        QTest::newRow("session: signed in") << "kiv.session"
                                            << "sign-in: signed in";
        QTest::newRow("session: registered") << "kiv.session"
                                             << "register: account created";
        QTest::newRow("session: signed out") << "kiv.session"
                                             << "sign-out: signed out";
        QTest::newRow("credentials: stored") << "kiv.credentials"
                                             << "write: done in the credential service";
        QTest::newRow("credentials: read back") << "kiv.credentials"
                                                << "read: token found in the credential service";
        QTest::newRow("credentials: cleared") << "kiv.credentials"
                                              << "clear: done in the credential service";
        QTest::newRow("screens: root") << "kiv.screens"
                                       << "root: showing Blocked";
        QTest::newRow("screens: chat count") << "kiv.screens"
                                             << "chat: messages loaded: 2";
        QTest::newRow("screens: chat sent") << "kiv.screens"
                                            << "chat: message sent";
        // The line may say that there is a search, but not what it is; the leak rows check the
        // same flow for the words themselves.
        QTest::newRow("screens: feed search") << "kiv.screens"
                                              << "feed KivLive loading, mode latest with a search";
        QTest::newRow("screens: feed count") << "kiv.screens"
                                             << "feed KivLive posts loaded: 1";
        // Comes from leaving the chat while the messages of c-2 were still on their way.
        QTest::newRow("screens: chat cancelled") << "kiv.screens"
                                                 << "chat: message load failed: cancelled";
        QTest::newRow("screens: replies") << "kiv.screens"
                                          << "post: replies loaded: 1";
        QTest::newRow("screens: registration") << "kiv.screens"
                                               << "registration: code verified: true";
    }
    void everyCategorySaysWhatHappened()
    {
        QFETCH(QString, category);
        QFETCH(QString, expected);
        const QStringList lines = linesOf(category);
        const bool found = std::any_of(lines.cbegin(), lines.cend(),
                                       [&](const QString& line) { return line.contains(expected); });
        // On a failure the category's whole output is printed, so a changed wording can be told
        // from a line that is missing. No capture is active by now, so this reaches the test's
        // output.
        if (!found)
            qInfo().noquote() << category << "printed:\n" + lines.join(QLatin1Char('\n'));
        QVERIFY2(found, qPrintable(expected));
    }

    // Most rows search for one distinctive word and not the whole text, so a shortened or partly
    // quoted text is caught as well. A new flow that sends or shows another text needs its own row
    // here.
    void noLineCarriesWhatItMustNot_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("token") << token;
        QTest::newRow("bearer header") << QStringLiteral("Bearer");
        QTest::newRow("password") << password;
        // The surname occurs in the typed login, the username, the lower-case email and the
        // display name, so one row covers all four.
        QTest::newRow("typed login (an email)") << QStringLiteral("Quillane");
        QTest::newRow("conversation title") << QStringLiteral("Sapphirelagoon");
        QTest::newRow("new conversation's title") << newConversationTitle;
        QTest::newRow("loaded message") << QStringLiteral("Lanternorchid");
        QTest::newRow("other loaded message") << QStringLiteral("Velvetcomet");
        QTest::newRow("sent message") << QStringLiteral("Harborthistle");
        QTest::newRow("typed Kiv ID") << QStringLiteral("Zephyrquill");
        QTest::newRow("loaded post") << QStringLiteral("Saffronwillow");
        QTest::newRow("searched post") << QStringLiteral("Ashgrovefen");
        // The two words have separate rows because a space in a query becomes %20: a search for
        // both words together would miss the encoded form in a logged address.
        QTest::newRow("search text") << QStringLiteral("Marigold");
        QTest::newRow("search text, second word") << QStringLiteral("Nimbusreach");
        QTest::newRow("published post") << QStringLiteral("Juniperfalcon");
        QTest::newRow("loaded reply") << QStringLiteral("Cindermoss");
        QTest::newRow("sent reply") << QStringLiteral("Tangerinequartz");
        QTest::newRow("registration name") << QStringLiteral("Thornquist");
        QTest::newRow("registration username") << registrationUsername;
        QTest::newRow("registration email") << QStringLiteral("Orvandel");
        QTest::newRow("registration password") << registrationPassword;
        QTest::newRow("one-time code") << code;
        QTest::newRow("verification token") << verificationToken;
        QTest::newRow("registration token") << registrationToken;
    }
    void noLineCarriesWhatItMustNot()
    {
        QFETCH(QString, word);
        // Every line, Qt's own included: a word in any case, in any category, is a leak.
        QVERIFY(!m_enabled.isEmpty());
        for (const auto& line : m_enabled)
            QVERIFY2(!line.text.contains(word, Qt::CaseInsensitive), qPrintable(line.category + ": " + line.text));
    }

    void silentByDefault()
    {
        using Category = const QLoggingCategory& (*)();
        // A logging category is declared as a function that returns it, so the list holds function
        // pointers and category() fetches the object. All four levels must be off, which means
        // that even warnings and critical messages stay quiet.
        for (Category category : {kivNetwork, kivSession, kivCredentials, kivScreens}) {
            QVERIFY2(!category().isDebugEnabled() && !category().isInfoEnabled() && !category().isWarningEnabled() &&
                         !category().isCriticalEnabled(),
                     category().categoryName());
        }
        // The flags above cover the four listed categories. The repeated flows also catch a kiv.*
        // category that isn't in the list, because the check goes by prefix.
        Capture capture;
        runFlows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& line : capture.lines())
            QVERIFY2(!line.category.startsWith(QLatin1String("kiv.")), qPrintable(line.category + ": " + line.text));
    }
};

// Written out instead of using a Qt Test main macro because the environment has to be changed
// before the application object exists. The result of qExec becomes the exit code, so failures
// reach whoever started the test.
int main(int argc, char** argv)
{
    // The default is what someone gets who set nothing: no rules from the environment either.
    qunsetenv("QT_LOGGING_RULES");
    // Names a rules file that Qt would read while it sets up logging. Cleared after the
    // application object was made, it would come too late.
    qunsetenv("QT_LOGGING_CONF");
    QCoreApplication app(argc, argv);
    LoggingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
