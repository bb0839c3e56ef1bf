// The local checks on a new account's details, as the registration screen applies them,
// and the language a new account starts with.
#include "registration/KIVPreferredLanguage.h"
#include "registration/KIVRegistrationViewModel.h"

#include <QTest>

namespace {
// These four values pass every check together. The rows below replace one of them at a time, so a
// refused row points to a single rule.
const QString name = QStringLiteral("Anna");
const QString username = QStringLiteral("anna_k");
const QString email = QStringLiteral("anna@kiv.local");
const QString password = QStringLiteral("Abcdefghij1!"); // 12 bytes
} // namespace

// Each row of validDetails_data becomes one form that is filled in and judged; the helpers there
// keep the untested fields valid.
class RegistrationDetailsTest : public QObject {
    Q_OBJECT
private slots:
    void validDetails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("valid");
        // The order of the streamed values must match the order of the columns above, since Qt
        // Test assigns them by position.
        auto row = [](const char* tag, QString n, QString u, QString e, QString p, QString c, bool valid) {
            QTest::newRow(tag) << n << u << e << p << c << valid;
        };
        auto withUsername = [&](const char* tag, QString u, bool valid) {
            row(tag, name, u, email, password, password, valid);
        };
        auto withEmail = [&](const char* tag, QString e, bool valid) {
            row(tag, name, username, e, password, password, valid);
        };
        auto withName = [&](const char* tag, QString n, bool valid) {
            row(tag, n, username, email, password, password, valid);
        };
        // The same text goes into password and confirmation, so the two always match and only the
        // rules for the password itself decide.
        auto withPassword = [&](const char* tag, QString p, bool valid) {
            row(tag, name, username, email, p, p, valid);
        };

        withUsername("all rules hold", username, true);
        // Kiv ID: 4 to 32 of a-z, 0-9, _; first a letter or underscore; no folding or trimming.
        withUsername("capital letter", QStringLiteral("Anna_k"), false);
        withUsername("leading digit", QStringLiteral("1anna"), false);
        withUsername("3 characters", QStringLiteral("abc"), false);
        withUsername("4 characters", QStringLiteral("abcd"), true);
        withUsername("underscore then three letters", QStringLiteral("_abc"), true);
        withUsername("32 characters", QString(32, u'a'), true);
        withUsername("33 characters", QString(33, u'a'), false);
        withUsername("inner space", QStringLiteral("anna k"), false);
        withUsername("trailing space", QStringLiteral("anna "), false);
        // A pattern that ends in a plain "$" would also match before a final line break, so this
        // row guards the end of the check.
        withUsername("trailing line break", QStringLiteral("anna\n"), false);
        withUsername("non-ASCII letter", QStringLiteral("anné"), false);
        // Email: no white space, one "@", a dot after it with text on both sides.
        withEmail("shortest", QStringLiteral("a@b.c"), true);
        withEmail("no @", QStringLiteral("anna.kiv.local"), false);
        withEmail("two @", QStringLiteral("a@b@kiv.local"), false);
        withEmail("no dot after @", QStringLiteral("anna@kiv"), false);
        withEmail("nothing after the dot", QStringLiteral("anna@kiv."), false);
        withEmail("nothing before the dot", QStringLiteral("anna@.local"), false);
        withEmail("space inside", QStringLiteral("an na@kiv.local"), false);
        withEmail("leading space", QStringLiteral(" anna@kiv.local"), false);
        withEmail("trailing line break", QStringLiteral("anna@kiv.local\n"), false);
        // Capitals do not make an address invalid; lower-casing it is left to the sending of the
        // request.
        withEmail("capitals as typed", QStringLiteral("Anna@Kiv.Local"), true);
        // Display name: only spaces and tabs are trimmed for the check.
        withName("empty name", QString(), false);
        withName("only spaces", QStringLiteral("   "), false);
        withName("spaces and tabs", QStringLiteral(" \t \t"), false);
        withName("surrounding spaces", QStringLiteral("  Anna  "), true);
        // A line break is not trimmed, so it remains as the one character that makes the name
        // non-empty.
        withName("only a line break", QStringLiteral("\n"), true);
        // Password: 12 to 128 UTF-8 bytes.
        withPassword("12 bytes with !", QStringLiteral("Abcdefghij1!"), true);
        // Still 12 bytes long, so the length rule holds. It fails because a space is neither
        // punctuation nor a symbol.
        withPassword("space instead of !", QStringLiteral("Abcdefghij1 "), false);
        // Nine letters, one digit and "!" make 11 bytes, one below the limit, with every character
        // class present.
        withPassword("11 bytes", QStringLiteral("Abcdefghi1!"), false);
        // 4 + 124 = 128 bytes, the upper limit itself; the next row has one byte more and is
        // refused.
        withPassword("128 ASCII bytes", QStringLiteral("Aa1!") + QString(124, u'x'), true);
        withPassword("129 ASCII bytes", QStringLiteral("Aa1!") + QString(125, u'x'), false);
        // 3 + 42 * 3 = 129 bytes in only 45 characters; one symbol fewer plus two letters is 128.
        withPassword("129 bytes of multi-byte characters", QStringLiteral("Aa1") + QString(42, QChar(0x20AC)), false);
        // 5 + 41 * 3 = 128. There is no ASCII punctuation here, so the euro sign also has to
        // supply the symbol.
        withPassword("128 bytes of multi-byte characters", QStringLiteral("Aa1xx") + QString(41, QChar(0x20AC)), true);
        // Five letters of two bytes each plus "1" and "!" make 5 * 2 + 2 = 12, so counting
        // characters instead of bytes would refuse it.
        withPassword("7 characters making 12 bytes", QStringLiteral("Äé1!ßüö"), true);
        // Password and confirmation: canonically equivalent spellings match.
        row("confirmation differs", name, username, email, password, QStringLiteral("Abcdefghij1?"), false);
        row("confirmation empty", name, username, email, password, QString(), false);
        // One side spells the accented letter as a single code point, the other as "e" plus a
        // combining accent: 14 and 15 bytes, which a plain string comparison would call different.
        row("precomposed vs decomposed", name, username, email, QStringLiteral("Caf\u00e9-Pass1234"),
            QStringLiteral("Cafe\u0301-Pass1234"), true);
        // Character classes, by Unicode category of each code point.
        withPassword("no upper case", QStringLiteral("abcdefghij1!"), false);
        withPassword("no lower case", QStringLiteral("ABCDEFGHIJ1!"), false);
        withPassword("no digit", QStringLiteral("Abcdefghijk!"), false);
        withPassword("no punctuation or symbol", QStringLiteral("Abcdefghij12"), false);
        // U+01C5 is in the category of title-case letters, and nothing else here could count as
        // upper case. It takes two bytes, so the length is 2 + 10 = 12.
        withPassword("title-case letter as upper case", QStringLiteral("\u01C5bcdefghi1!"), true);
        // Seven characters, but 4 * 2 + 2 * 2 + 1 = 13 bytes. Upper case, lower case and digits
        // all come from outside ASCII.
        withPassword("Greek letters and Arabic-Indic digits", QStringLiteral("\u03A9\u03C9\u03C9\u03C9\u0663\u0663!"),
                     true);
        withPassword("Devanagari digit only", QStringLiteral("Abcdefghij\u0967!"), true);
        // Superscript two belongs to the category of other numbers, not decimal digits. The
        // password is 13 bytes long, so the missing digit alone decides.
        withPassword("superscript two is no decimal digit", QStringLiteral("Abcdefghij\u00B2!"), false);
        withPassword("connector punctuation", QStringLiteral("Abcdefghij1_"), true);
        withPassword("currency symbol", QStringLiteral("Abcdefghij1\u20AC"), true);
        // This symbol is stored as two UTF-16 surrogates, which are no symbols by themselves. A
        // check that went through single QChars would find none and refuse the password.
        withPassword("symbol outside the basic plane", QStringLiteral("Abcdefghij1\U0001F600"), true);
    }
    void validDetails()
    {
        // The fetched variables hide the constants of the same names above, so the row's values
        // are used from here on.
        QFETCH(QString, name);
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, valid);
        KIVRegistrationViewModel view;
        view.setName(name);
        view.setUsername(username);
        view.setEmail(email);
        view.setPassword(password);
        view.setConfirm(confirm);
        QCOMPARE(view.validDetails(), valid);
        // Nothing has been sent from this new view model, so the details alone decide whether the
        // code can be requested.
        QCOMPARE(view.canSendCode(), valid);
    }

    void preferredLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("language");
        // Only the language is kept; the country behind the underscore is dropped.
        QTest::newRow("German (Germany)") << QLocale(QStringLiteral("de_DE")) << QStringLiteral("de");
        QTest::newRow("Portuguese (Brazil)") << QLocale(QStringLiteral("pt_BR")) << QStringLiteral("pt");
        // The C locale stands for no spoken language, so English is expected in its place.
        QTest::newRow("C locale") << QLocale::c() << QStringLiteral("en");
    }
    void preferredLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, language);
        QCOMPARE(kivPreferredLanguage(locale), language);
    }
};

QTEST_GUILESS_MAIN(RegistrationDetailsTest)
#include "tst_details.moc"
