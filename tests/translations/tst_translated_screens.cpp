// The app speaks the system's language: started under LANG=de_DE.UTF-8 every screen and every
// text made in code is German, under LANG=C it is the exact English of the sources. The
// translation is installed as the app installs it, by kivInstallTranslation() before any screen
// exists. CTest runs this once per language; the language expected is read from the environment.

#include "KIVCatalog.h"
#include "KIVDemoWorld.h"
#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "app/KIVAppRootModel.h"
#include "app/KIVRootTabsModel.h"
#include "chat/KIVChatViewModel.h"
#include "client/KIVAccountRecords.h"
#include "client/KIVErrors.h"
#include "client/KIVLanguage.h"
#include "modules/KIVModuleListModel.h"
#include "modules/KIVModuleScreenModel.h"
#include "modules/KIVModules.h"
#include "registration/KIVPreferredLanguage.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostViewModel.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Whether the environment asks for German, read as a person sets it, not through QLocale.
bool germanAsked()
{
    // The first of these variables that holds something decides, even against the later ones. With
    // LC_ALL=C and LANG=de_DE.UTF-8 the loop stops at LC_ALL and the answer is no; with
    // LANGUAGE=de:en it stops at once and the answer is yes.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // A variable set to the empty string counts as unset, so the search goes on to the next
        // name.
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("de"));
    }
    // With none of the four set, the test expects English.
    return false;
}

// One expected text in both languages, as UTF-8 literals; shown() picks the one for this run. The
// English half also serves as a key where object names are built from the source text, as with the
// tabs in signedIn().
struct Text {
    const char* english;
    const char* german;
};

// preferredLanguage is "de" in both runs. The English run still expects the heading "Me" for this
// account, so what is shown must follow the environment and not the account.
KIVAccountDTO account()
{
    KIVAccountDTO a;
    a.id = QStringLiteral("u1");
    a.kivID = QStringLiteral("KIV-7F3K-2Q9D");
    a.username = QStringLiteral("demo");
    a.email = QStringLiteral("demo@kiv.example");
    a.displayName = QStringLiteral("Demo User");
    a.preferredLanguage = QStringLiteral("de");
    return a;
}

// Takes a qint64 so that a count beyond 32 bits reaches the view-model whole. Apart from the count
// the post keeps its defaults.
QString repliesTitle(qint64 count)
{
    KIVSocialPost post;
    post.commentCount = count;
    return KIVSocialPostViewModel(nullptr, post, {}, {}).repliesTitle();
}

// Sets nothing but the audience. The post names no author, which is why the expected lines begin
// with "KivOne member".
QString byline(const QString& audience)
{
    KIVSocialPost post;
    post.audience = audience;
    return KIVSocialPostViewModel(nullptr, post, {}, {}).byline();
}

// Gives the description of the error that decoding the body throws. A body that decodes gives an
// empty string, which matches none of the expected sentences and so fails the row. Other kinds of
// exception are not caught here.
QString decodingFailure(const QByteArray& body)
{
    try {
        // The decoded account is dropped; what counts is the exception.
        kivDecode<KIVAccountDTO>(body);
    } catch (const KIVDecodingError& error) {
        return error.description();
    }
    return {};
}

// The surface decides the limit after the slash: 280 for plus and 10000 for live in the rows
// below. The draft must be set before the counter is read.
QString counter(KIVSurface surface, const QString& draft)
{
    KIVSocialFeedViewModel feed(nullptr, surface);
    feed.setDraft(draft);
    return feed.counterText();
}

} // namespace

// The fields are filled once by initTestCase(), which Qt Test runs before the other slots and
// their _data functions, and are just read afterwards. A check that needs german or the two word
// sets therefore can't run ahead of it, for example in a constructor.
class TestTranslatedScreens : public QObject {
    Q_OBJECT

    bool german = false;
    // What kivInstallTranslation() returned. It is kept because the call is made once, in
    // initTestCase(), while languageFollowsTheSystem() judges the result: true under German, false
    // under English.
    bool installed = false;
    // Texts of one language that the other language writes differently, placeholders aside.
    QSet<QString> englishOnly;
    // The mirror of englishOnly, used in the English run: a text from this set on screen means
    // that a translation got in where the source text belongs.
    QSet<QString> germanOnly;

    // Decodes as UTF-8 because the German literals hold umlauts, "…" and "·".
    QString shown(const Text& text) const { return QString::fromUtf8(german ? text.german : text.english); }
    // A subfolder per language keeps the German and the English run from overwriting each other's
    // screenshots, which have the same names.
    QString folder() const { return german ? QStringLiteral("de/") : QStringLiteral("en/"); }

    // Every text a person can read or hear in the window: labels, buttons (their text), placeholders,
    // names of icon buttons, tooltips.
    static QStringList readableTexts(KIVQmlHarness& ui)
    {
        // Collects in tree order and keeps duplicates. The texts are whole property values, so
        // callers compare complete strings and not parts of them.
        QStringList texts;
        // A std::function and not a plain auto lambda, because the walk calls itself by name. A
        // hidden or fully transparent item ends its branch: opacity() is the item's own value, so
        // children of a transparent parent would still report 1 and be counted if the walk went on
        // into them.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible() || item->opacity() == 0)
                return;
            // An item without one of these properties yields an invalid QVariant, whose string is
            // empty, so items of different types can be asked the same four questions.
            for (const char* property : {"text", "placeholderText", "name", "tip"}) {
                const QString value = item->property(property).toString();
                if (!value.isEmpty())
                    texts << value;
            }
            // Visual children, not QObject children: this follows the tree that is drawn,
            // including delegates created by views.
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(ui.window()->contentItem());
        return texts;
    }

    // Waits for each text: a screen pushed onto a stack slides in.
    void expectTexts(KIVQmlHarness& ui, std::initializer_list<Text> expected)
    {
        // The tree is walked afresh at each attempt until the text appears or QTRY's time runs
        // out. A failed check returns from this helper alone: the test is marked as failed, but
        // the calling slot goes on with its next line.
        for (const Text& text : expected)
            QTRY_VERIFY2(readableTexts(ui).contains(shown(text)),
                         qPrintable(QStringLiteral("missing: ") + shown(text)));
    }

    // Texts on screen that belong to the other language: an English source left untranslated
    // under German, or a German translation under English.
    void expectOneLanguage(KIVQmlHarness& ui)
    {
        // Looks at the screen once, without waiting, so it is called after expectTexts() or
        // another wait has seen the new screen. It matches whole strings: a text joined from
        // pieces at run time, such as a byline, passes unless the joined result equals a catalog
        // entry, which is why such texts are listed for expectTexts() too.
        QStringList foreign;
        for (const QString& text : readableTexts(ui)) {
            if ((german ? englishOnly : germanOnly).contains(text))
                foreign << text;
        }
        // As in expectTexts(), a failure here ends this helper and not the calling slot.
        QVERIFY2(foreign.isEmpty(),
                 qPrintable(QStringLiteral("in the other language: ") + foreign.join(QStringLiteral(" | "))));
    }

    // The QML side gets a pointer to root, so root has to outlive the harness. Callers declare
    // server, root and ui in that order; destruction runs backwards and takes the window down
    // first.
    QQuickItem* showRoot(KIVQmlHarness& ui, KIVAppRootModel& root)
    {
        return ui.show(QStringLiteral("KIVAppRoot"), {{QStringLiteral("model"), QVariant::fromValue(&root)}});
    }

private slots:
    // Prepares what the other slots share: the expected language, the installed translation, the
    // screenshot folder and the two word sets.
    void initTestCase()
    {
        german = germanAsked();
        // Has to come before any view-model or screen is created, since texts already fetched
        // would stay in English.
        installed = kivInstallTranslation();
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR "/") + folder());
        // The German catalog is read in both runs: the English run needs it to recognise German
        // texts that should not be there.
        const KIVCatalog catalog = kivReadCatalog(QStringLiteral(KIV_SOURCE_DIR "/assets/translations/kivone_de.ts"));
        QVERIFY2(catalog.error.isEmpty() && !catalog.messages.isEmpty(), qPrintable(catalog.error));
        QSet<QString> sources;
        QSet<QString> translations;
        for (const KIVCatalogMessage& message : catalog.messages) {
            // On screen the placeholder has been replaced by a value, so "%1" and the like would
            // never match a displayed text.
            if (message.source.contains(QLatin1Char('%')))
                continue;
            sources << message.source;
            // Plural forms go in one by one, as each can appear by itself. A message without forms
            // adds nothing.
            translations += QSet<QString>(message.forms.cbegin(), message.forms.cend());
        }
        // A word both languages use ("Status", "Feed") tells nothing either way.
        englishOnly = sources - translations;
        // A pair such as "Me" and "Ich" puts "Me" into englishOnly and "Ich" into germanOnly. A
        // string found in both sets drops out of both, even when it is the source of one message
        // and the translation of another.
        germanOnly = translations - sources;
    }

    void languageFollowsTheSystem()
    {
        // Ties germanAsked() to Qt's own view of the environment. If the two disagreed, the
        // expectations of the other tests would be for the wrong language. Both sides are
        // booleans, so under LANG=C, where Qt's language is C and not English, false equals false.
        QCOMPARE(QLocale::system().language() == QLocale::German, german);
        QCOMPARE(installed, german);
        QCOMPARE(kivUiLocale().language() == QLocale::German, german);
        // A new account starts in the language the app is shown in.
        QCOMPARE(kivPreferredLanguage(), german ? QStringLiteral("de") : QStringLiteral("en"));
    }

    // Texts the view-models and the client put together themselves.
    void textsMadeInCode_data()
    {
        // The texts in "actual" are made here, while the rows are built, and not in the test
        // function. This works because initTestCase() has installed the translation by then.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("inEnglish");
        QTest::addColumn<QString>("inGerman");
        // No error code is given, so the status alone has to lead to the sentence. The next row
        // gives status 400 a code, and the code picks the more specific text.
        QTest::newRow("error table, 429")
            << KIVServiceError::http(429, {}).description() << "Too many requests. Please wait before trying again."
            << "Zu viele Anfragen. Bitte warte, bevor du es erneut versuchst.";
        QTest::newRow("error table, expired code")
            << KIVServiceError::http(400, QStringLiteral("otp_expired")).description()
            << "This code has expired. Request a new code."
            << "Dieser Code ist abgelaufen. Fordere einen neuen Code an.";
        QTest::newRow("time-out") << KIVTransportError::timeout().description() << "The request timed out."
                                  << "Die Anfrage hat zu lange gedauert.";
        // An empty object has the right kind but lacks "id"; the list in the next row already
        // fails on its kind. The German text also has its own quotation marks around the key.
        QTest::newRow("reply missing a key")
            << decodingFailure("{}") << R"(The server's reply could not be read: "id" is missing.)"
            << "Die Antwort des Servers konnte nicht gelesen werden: „id“ fehlt.";
        QTest::newRow("reply of the wrong kind")
            << decodingFailure("[]") << "The server's reply could not be read: it should be an object but is a list."
            << "Die Antwort des Servers konnte nicht gelesen werden: Sie sollte ein Objekt sein, ist aber eine Liste.";
        // English has the same wording for any count, while German needs its plural forms: 1 gives
        // "Antwort", 0 and large numbers give "Antworten".
        QTest::newRow("replies, one") << repliesTitle(1) << "Replies 1"
                                      << "1 Antwort";
        QTest::newRow("replies, none") << repliesTitle(0) << "Replies 0"
                                       << "0 Antworten";
        // 5000000000 is more than 32 bits can hold; cut down to them it would read 705032704. The
        // row also shows that the number gets no grouping, which German would write as
        // 5.000.000.000.
        QTest::newRow("replies, beyond 32 bits") << repliesTitle(5000000000) << "Replies 5000000000"
                                                 << "5000000000 Antworten";
        // "private" is an audience the app has a word for, so it is translated. In the row after
        // it "Sign_out" just has its underscore turned into a space and stays English in both
        // runs.
        QTest::newRow("byline, an audience of the app")
            << byline(QStringLiteral("private")) << "KivOne member · private"
            << "KivOne-Mitglied · privat";
        // The server's own word stays as it came, even one that is also a text of the app.
        QTest::newRow("byline, an audience of the server")
            << byline(QStringLiteral("Sign_out")) << "KivOne member · Sign out"
            << "KivOne-Mitglied · Sign out";
        QTest::newRow("counter") << counter(KIVSurface::plus, QStringLiteral("Hello")) << "5/280"
                                 << "5/280";
        // One character over the limit: the draft is not cut and the counter shows the true
        // length. German grouping would turn it into 10.001/10.000.
        QTest::newRow("counter, no digit grouping")
            << counter(KIVSurface::live, QString(10001, QLatin1Char('x'))) << "10001/10000"
            << "10001/10000";
        // A feed as constructed, with nothing loaded, already has to report its loading text; the
        // chat model in the next row likewise.
        QTest::newRow("feed while loading") << KIVSocialFeedViewModel().stateText() << "Loading feed…"
                                            << "Feed wird geladen…";
        QTest::newRow("chat before the list") << KIVChatViewModel().status() << "Loading conversations…"
                                              << "Unterhaltungen werden geladen…";
        // Reads the label by position: index 4 is the fifth tab, "Me". Reordering the tabs changes
        // what this row checks.
        QTest::newRow("tab label")
            << KIVRootTabsModel().property("tabs").toList().at(4).toMap().value("label").toString() << "Me"
            << "Ich";
        // The model is given the English source text in both languages and translates it when the
        // heading is asked for. Passing a translated title would take that key away.
        QTest::newRow("module list heading")
            << KIVModuleListModel(QStringLiteral("Discover"), KIVModules::discover()).heading() << "Discover"
            << "Entdecken";
        // Bound to positions: the module at index 13 and its third action. An entry added ahead of
        // either makes this row read another text.
        QTest::newRow("module action") << KIVModuleScreenModel(KIVModules::me().at(13)).actions().at(2)
                                       << "Data & Storage"
                                       << "Daten & Speicher";
    }
    void textsMadeInCode()
    {
        QFETCH(QString, actual);
        QFETCH(QString, inEnglish);
        QFETCH(QString, inGerman);
        // The language is chosen here and not in the rows, so a row always carries both
        // expectations.
        QCOMPARE(actual, german ? inGerman : inEnglish);
    }

    // The program itself, started under the test's locale: its own refusals, Qt's (a value
    // missing after one of Qt's options) and the help, whose headings are Qt's.
    void commandLine_data()
    {
        // The expected texts include the final line break, because commandLine() compares the
        // whole of standard error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("inEnglish");
        QTest::addColumn<QString>("inGerman");
        QTest::newRow("unknown option") << QStringList{"--x"} << "KivOne: unknown option '--x'. Try KivOne --help.\n"
                                        << "KivOne: unbekannte Option '--x'. Siehe KivOne --help.\n";
        QTest::newRow("argument") << QStringList{"chat"} << "KivOne: unexpected argument 'chat'. Try KivOne --help.\n"
                                  << "KivOne: unerwartetes Argument 'chat'. Siehe KivOne --help.\n";
        // The option stands last, so no value follows it. The wording around it is the app's, with
        // the same hint at --help as in the other rows.
        QTest::newRow("Qt's refusal") << QStringList{"-platform"}
                                      << "KivOne: missing value after '-platform'. Try KivOne --help.\n"
                                      << "KivOne: nach '-platform' fehlt der Wert. Siehe KivOne --help.\n";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, inEnglish);
        QFETCH(QString, inGerman);
        QProcess program;
        // The child process inherits this test's environment, so it starts in the same language as
        // the test expects.
        program.start(QStringLiteral(KIV_APP_BINARY), arguments);
        // Fails as well when the program can't be started or is still running after 30 seconds, as
        // it would be if it opened its window instead of refusing.
        QVERIFY(program.waitForFinished(30000));
        // A refused command line ends with exit code 2.
        QCOMPARE(program.exitCode(), 2);
        // An exact comparison: any further line on standard error, such as a warning from a
        // library, fails the test too.
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), german ? inGerman : inEnglish);
    }

    void commandLineHelp()
    {
        QProcess program;
        program.start(QStringLiteral(KIV_APP_BINARY), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(30000));
        // Help goes to standard output, unlike the refusals. The lines are searched for one at a
        // time, so further options in the help don't disturb the test.
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        for (const Text& line : {Text{"Options:", "Optionen:"}, Text{"Shows this help.", "Zeigt diese Hilfe an."},
                                 Text{"Shows the version.", "Zeigt die Version an."}})
            QVERIFY2(help.contains(shown(line)), qPrintable(help));
    }

    // The account header belongs to the tab named "Me" in the sources, whatever it is called on screen.
    void accountHeaderInEveryLanguage()
    {
        // The title passed in is the source text "Me" under German too. The header is tied to that
        // key, so comparing with the displayed "Ich" would lose it.
        KIVModuleListModel me(QStringLiteral("Me"), KIVModules::me(), nullptr, account(), true);
        QVERIFY(me.showsAccountHeader());
        QCOMPARE(me.heading(), shown({"Me", "Ich"}));
    }

    // Walks through one session without an account: a refused sign-in, the registration form, the
    // code page and a refused account. The steps build on each other, as each page is reached from
    // the one before.
    void signInAndRegistration()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        // Sign-in is answered with 429 whatever is typed, so the error line must show the sentence
        // for too many requests and not one about a wrong password.
        server.on("POST", "/v1/auth/sign-in", {429, R"({"error":"rate_limited"})"});
        // No token is passed, so the app opens on the sign-in page; signedIn() passes one and
        // lands on the tabs.
        KIVAppRootModel root(kivTestClient(server));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("signInPage")));
        expectTexts(ui,
                    {{"KivOne", "KivOne"},
                     {"One App. A Bigger World.", "Eine App. Eine größere Welt."},
                     {"Sign in with your Kiv ID, username or email.",
                      "Melde dich mit deiner Kiv-ID, deinem Benutzernamen oder deiner E-Mail-Adresse an."},
                     {"Account", "Konto"},
                     {"Kiv ID / username / email", "Kiv-ID / Benutzername / E-Mail"},
                     {"Password", "Passwort"},
                     {"Sign in", "Anmelden"},
                     {"Passkey · not available yet", "Passkey · noch nicht verfügbar"},
                     {"Create Kiv ID", "Kiv-ID erstellen"},
                     {"Account recovery information", "Informationen zur Kontowiederherstellung"}});
        expectOneLanguage(ui);
        ui.type(ui.find("loginField"), QStringLiteral("demo"));
        ui.type(ui.find("passwordField"), QStringLiteral("wrong"));
        ui.click(ui.find("signInButton"));
        // The reply arrives asynchronously, so the error line has to be waited for before its text
        // is read.
        QTRY_VERIFY(kivShown(ui.find("signInError")));
        QCOMPARE(ui.find("signInError")->property("text").toString(),
                 shown({"Too many requests. Please wait before trying again.",
                        "Zu viele Anfragen. Bitte warte, bevor du es erneut versuchst."}));
        ui.screenshot(folder() + QStringLiteral("sign-in-error"));

        // Emits the signal directly instead of sending a mouse click, so the link need not lie
        // within the visible part of the page.
        QMetaObject::invokeMethod(ui.find("createKivIDLink"), "clicked");
        QTRY_VERIFY(kivShown(ui.find("registrationPage")));
        expectTexts(ui,
                    {{"Create Kiv ID", "Kiv-ID erstellen"},
                     {"Your details", "Deine Angaben"},
                     {"Display name", "Anzeigename"},
                     {"Confirm password", "Passwort bestätigen"},
                     {"Send email code", "Code per E-Mail senden"},
                     {"Back", "Zurück"}});
        expectOneLanguage(ui);
        // The form is filled through the page's model and not by typing. The properties must be
        // set before startSendCode is invoked, because it works on what the model holds at that
        // moment.
        QObject* model = ui.find("registrationPage")->property("model").value<QObject*>();
        model->setProperty("name", QStringLiteral("New Person"));
        model->setProperty("username", QStringLiteral("new_person"));
        // The capital N is deliberate input for the later checks: the code page has to show the
        // address as it was entered.
        model->setProperty("email", QStringLiteral("New@kiv.example"));
        model->setProperty("password", QStringLiteral("Sturdy-Pass-2026"));
        model->setProperty("confirm", QStringLiteral("Sturdy-Pass-2026"));
        QMetaObject::invokeMethod(model, "startSendCode");
        // The code field appears once the server has accepted the request for a code.
        QTRY_VERIFY(kivShown(ui.find("codeField")));
        // The two texts with the address come from messages with a placeholder, which the word
        // sets leave out. expectOneLanguage() can't judge them, so they have to be listed here.
        expectTexts(ui,
                    {{"Verify New@kiv.example", "New@kiv.example bestätigen"},
                     {"6-digit code", "6-stelliger Code"},
                     {"I agree to the Terms and Privacy Policy",
                      "Ich stimme den Nutzungsbedingungen und der Datenschutzerklärung zu"},
                     {"Terms", "Nutzungsbedingungen"},
                     {"Verify and create account", "Bestätigen und Konto erstellen"},
                     {"A verification code was sent to New@kiv.example.",
                      "Ein Bestätigungscode wurde an New@kiv.example gesendet."}});
        // The countdown: seconds as plain digits.
        const QRegularExpression resend(german ? QStringLiteral("^Erneut senden in (60|59) s$")
                                               : QStringLiteral("^Resend in (60|59)s$"));
        // The countdown is already running, so a second may have passed since the page appeared;
        // both 60 and 59 are accepted. German puts a space before the "s", English does not.
        const QString resendTitle = ui.find("resendButton")->property("text").toString();
        QVERIFY2(resend.match(resendTitle).hasMatch(), qPrintable(resendTitle));

        // The server refuses the account: its reason from the table, the screen's own sentence
        // after it. The request asked for the account in the language the app is shown in.
        server.on("POST", "/v1/auth/otp/email/verify", {200, R"({"verified":true,"verification_token":"vt-1"})"});
        server.on("POST", "/v1/auth/register", {409, R"({"error":"taken"})"});
        // Code and consent are set before the account is asked for. The server then confirms the
        // code and refuses the account with 409, so the test passes through both requests.
        model->setProperty("code", QStringLiteral("123456"));
        model->setProperty("accepted", true);
        QMetaObject::invokeMethod(model, "startCreateAccount");
        // Waiting for this sentence also makes sure that the register request has been sent and
        // answered before the recorded requests are read.
        expectTexts(ui,
                    {{"This Kiv ID or email is already in use. You can request a new code.",
                      "Diese Kiv-ID oder E-Mail-Adresse wird bereits verwendet. Du kannst einen neuen Code "
                      "anfordern."}});
        const auto sent = server.requests("POST", QStringLiteral("/v1/auth/register"));
        // Exactly one request: a repeated attempt would fail here, and front() below needs at
        // least one entry. The explicit std::size_t gives QCOMPARE the same type on both sides.
        QCOMPARE(sent.size(), std::size_t(1));
        // shown() serves here to pick a language code instead of a text: "en" or "de" by the run.
        QCOMPARE(QJsonDocument::fromJson(sent.front().body).object().value("preferred_language").toString(),
                 shown({"en", "de"}));
        expectOneLanguage(ui);
        ui.screenshot(folder() + QStringLiteral("registration-code"));
    }

    // One session with an account, from tab to tab: chats, a feed, the "Me" tab and a module
    // screen. Each part ends with the check for foreign texts and a screenshot.
    void signedIn()
    {
        KIVTestServer server;
        kivScriptDemoWorld(server);
        // Makes the later click on the like button of p2 fail, which is what brings up the feed's
        // error line.
        server.on("POST", "/v1/social/posts/p2/unlike", {500, R"({"error":"internal"})"});
        KIVAppRootModel root(kivTestClient(server, kivdemo::token));
        KIVQmlHarness ui;
        QVERIFY(showRoot(ui, root));
        QTRY_VERIFY(kivShown(ui.find("tabBar")));

        // The tabs keep their names as objects; their labels are translated.
        const Text tabs[] = {{"Chats", "Chats"},
                             {"KivLive", "KivLive"},
                             {"KivPlus", "KivPlus"},
                             {"Discover", "Entdecken"},
                             {"Me", "Ich"}};
        // Objects are looked up by the English name in both runs, for example tab_Me, while the
        // text must be the translated one, "Ich". Translating an object name would break the
        // lookup under German.
        for (const Text& tab : tabs)
            QCOMPARE(ui.find(QStringLiteral("tab_") + QLatin1String(tab.english))->property("text").toString(),
                     shown(tab));
        expectTexts(ui,
                    {{"KivChat", "KivChat"},
                     {"Private messaging, media, replies, reactions and realtime.",
                      "Private Nachrichten, Medien, Antworten, Reaktionen und Echtzeit."},
                     {"Calls", "Anrufe"}});
        expectOneLanguage(ui);
        ui.screenshot(folder() + QStringLiteral("chats"));

        // The chat screen, and a refusal of the client on its status line.
        QQuickItem* chats = ui.find("chatsTab");
        // The search starts at the chats tab, so a row elsewhere in the window can't be taken for
        // it.
        QMetaObject::invokeMethod(kivFindItem(chats, "moduleRow_chat"), "clicked");
        // Waits for a message to be visible, so the conversation has loaded before the status line
        // is put to use.
        QTRY_VERIFY(kivShown(ui.find("message_m3")));
        // A single letter is not a valid Kiv ID, so the client itself refuses it.
        ui.type(ui.find("usernameField"), QStringLiteral("x"));
        ui.click(ui.find("newChatButton"));
        // Polled, because the status line may still hold an earlier text when the click returns.
        QTRY_COMPARE(ui.find("statusLine")->property("text").toString(),
                     shown({"Enter a valid Kiv ID.", "Gib eine gültige Kiv-ID ein."}));
        expectTexts(ui,
                    {{"Write a message…", "Schreib eine Nachricht…"},
                     {"New chat", "Neuer Chat"},
                     {"Send", "Senden"},
                     {"Refresh", "Aktualisieren"}});
        expectOneLanguage(ui);
        ui.screenshot(folder() + QStringLiteral("chat-error"));

        // A feed: heading, counter, replies, byline, pickers, and a failed action's error line.
        ui.click(ui.find("tab_KivLive"));
        QQuickItem* live = ui.find("liveTab");
        // The posts load asynchronously; the checks below read p1 and p2 directly and need them to
        // be there.
        QTRY_VERIFY(kivShown(kivFindItem(live, "post_p2")));
        expectTexts(ui,
                    {{"Your world in motion", "Deine Welt in Bewegung"},
                     {"Search posts", "Beiträge durchsuchen"},
                     {"Latest", "Neueste"},
                     {"Following", "Folge ich"},
                     {"Share a post", "Beitrag teilen"},
                     {"0/10000", "0/10000"},
                     {"Public", "Öffentlich"},
                     {"Publish", "Veröffentlichen"},
                     {"KivOne member · close friends", "KivOne-Mitglied · enge Freunde"}});
        // Posts repeat the same object names for their buttons, so the post is found first and the
        // button within it. Here p1 has one reply and p2 none, which covers both German plural
        // forms.
        QCOMPARE(kivFindItem(kivFindItem(live, "post_p1"), "repliesButton")->property("text").toString(),
                 shown({"Replies 1", "1 Antwort"}));
        QCOMPARE(kivFindItem(kivFindItem(live, "post_p2"), "repliesButton")->property("text").toString(),
                 shown({"Replies 0", "0 Antworten"}));
        // The name is what an icon button is called when read aloud. It says "Unlike" because p2
        // is already liked, so the click below sends the unlike request scripted to fail.
        QCOMPARE(kivFindItem(kivFindItem(live, "post_p2"), "likeButton")->property("name").toString(),
                 shown({"Unlike post", "Gefällt mir nicht mehr"}));
        QMetaObject::invokeMethod(kivFindItem(kivFindItem(live, "post_p2"), "likeButton"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(live, "statusText")));
        // The sentence for status 500. It must come from the translated table and not from the
        // server's "internal".
        QCOMPARE(kivFindItem(live, "statusText")->property("text").toString(),
                 shown({"This service is temporarily unavailable. Your unsent content is kept here.",
                        "Dieser Dienst ist vorübergehend nicht verfügbar. Deine nicht gesendeten Inhalte bleiben hier "
                        "erhalten."}));
        expectOneLanguage(ui);
        ui.screenshot(folder() + QStringLiteral("kivlive-error"));

        // Me: the account header under its translated title, the appearance, notifications and sign-out.
        ui.click(ui.find("tab_Me"));
        QQuickItem* me = ui.find("meTab");
        // After this wait the header, title and theme checks read the page at once, without
        // waiting again.
        QTRY_VERIFY(kivShown(me));
        QVERIFY(kivShown(kivFindItem(me, "accountHeader")));
        QCOMPARE(kivFindItem(me, "navTitle")->property("text").toString(), shown({"Me", "Ich"}));
        // The object name keeps the English "Light" while the label is translated, the same rule
        // as for the tabs.
        QCOMPARE(kivFindItem(me, "theme_Light")->property("text").toString(), shown({"Light", "Hell"}));
        // "System" is the same in both languages, so it shows that the choice is there but says
        // nothing about the language.
        expectTexts(ui,
                    {{"Kiv ID", "Kiv-ID"},
                     {"Appearance", "Darstellung"},
                     {"System", "System"},
                     {"Dark", "Dunkel"},
                     {"Notifications", "Mitteilungen"},
                     {"New messages on the desktop", "Neue Nachrichten auf dem Desktop"},
                     {"Sign out", "Abmelden"},
                     {"Settings", "Einstellungen"}});
        expectOneLanguage(ui);
        ui.screenshot(folder() + QStringLiteral("me"));

        // A module screen: its catalog texts and the pending notice.
        QMetaObject::invokeMethod(kivFindItem(me, "moduleRow_pay"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(me, "moduleScreen")));
        QQuickItem* screen = kivFindItem(me, "moduleScreen");
        // The action is named after its source text, so "action_Scan QR" is found under German
        // too, where the button reads "QR-Code scannen".
        QVERIFY(kivShown(kivFindItem(screen, "action_Scan QR")));
        expectTexts(ui,
                    {{"Actions", "Aktionen"},
                     {"Scan QR", "QR-Code scannen"},
                     {"Wallet, P2P, QR and merchant payments where permitted.",
                      "Wallet, P2P-, QR- und Händlerzahlungen, wo erlaubt."},
                     {"Service connection pending", "Anbindung an den Dienst ausstehend"}});
        expectOneLanguage(ui);
        ui.screenshot(folder() + QStringLiteral("module"));
    }
};

// Creates the GUI application object before initTestCase() runs; the windows of the harness need
// it, and so does installing a translator.
QTEST_MAIN(TestTranslatedScreens)
#include "tst_translated_screens.moc"
