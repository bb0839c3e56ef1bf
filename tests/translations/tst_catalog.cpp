// The catalogs of translations: each is complete, keeps every placeholder, follows the sources
// (lupdate finds nothing new and nothing gone) and is built into the app; and the QML files show
// no text of their own that bypasses the translation system.

#include "KIVCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

QStringList catalogPaths()
{
    return QStringLiteral(KIV_TS_FILES).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString describe(const KIVCatalogMessage& message)
{
    return message.context + QStringLiteral(": \"") + message.source + QLatin1Char('"');
}

// The placeholders of a text, sorted: %1 … %99 and %n (with or without L).
QStringList placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("%L?([0-9]+|n)"));
    QStringList found;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text))
        found << match.captured(1);
    found.sort();
    return found;
}

// What lupdate makes of the sources when it updates a copy of the catalog.
KIVCatalog updatedCopy(const QString& path, QString* output)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(path).fileName());
    if (!QFile::copy(path, copy))
        return {};
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(KIV_LUPDATE),
                  {QStringLiteral("@" KIV_LUPDATE_SOURCES), QStringLiteral("-I"), QStringLiteral(KIV_SOURCE_DIR),
                   QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-ts"), copy});
    if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0) {
        *output = QString::fromLocal8Bit(lupdate.readAll());
        return {};
    }
    *output = QString::fromLocal8Bit(lupdate.readAll());
    return kivReadCatalog(copy);
}

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT

    void catalogRows()
    {
        QTest::addColumn<QString>("path");
        for (const QString& path : catalogPaths())
            QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }

private slots:
    void thereIsACatalog() { QVERIFY(!catalogPaths().isEmpty()); }

    void everyEntryIsTranslated_data() { catalogRows(); }
    void everyEntryIsTranslated()
    {
        QFETCH(QString, path);
        const KIVCatalog catalog = kivReadCatalog(path);
        QVERIFY2(catalog.error.isEmpty(), qPrintable(catalog.error));
        QVERIFY(!catalog.messages.isEmpty());
        // The file's name and the language it declares agree: kivone_de.ts holds German.
        const QString language = QFileInfo(path).completeBaseName().section(QLatin1Char('_'), 1);
        QCOMPARE(QLocale(catalog.language).language(), QLocale(language).language());
        const int pluralForms = QLocale(language).language() == QLocale::German ? 2 : 0;

        QStringList problems;
        for (const KIVCatalogMessage& message : catalog.messages) {
            if (!message.type.isEmpty())
                problems << message.type + QStringLiteral(" ") + describe(message);
            else if (message.forms.isEmpty() || message.forms.contains(QString()))
                problems << QStringLiteral("empty ") + describe(message);
            else if (message.numerus && pluralForms && message.forms.size() != pluralForms)
                problems
                    << QStringLiteral("%1 plural forms instead of %2: ").arg(message.forms.size()).arg(pluralForms) +
                        describe(message);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A translation that drops or invents a placeholder loses the value put into it (an email
    // address, a count) or shows a raw "%2".
    void everyPlaceholderIsKept_data() { catalogRows(); }
    void everyPlaceholderIsKept()
    {
        QFETCH(QString, path);
        const KIVCatalog catalog = kivReadCatalog(path);
        QStringList problems;
        for (const KIVCatalogMessage& message : catalog.messages) {
            for (const QString& form : message.forms) {
                if (placeholders(form) != placeholders(message.source))
                    problems << describe(message) + QStringLiteral(" -> \"") + form + QLatin1Char('"');
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The checked-in catalog is what lupdate makes of today's sources: no text of the app is
    // missing from it and none is left over. make translations brings it up to date.
    void catalogFollowsTheSources_data() { catalogRows(); }
    void catalogFollowsTheSources()
    {
        QFETCH(QString, path);
        QString output;
        const KIVCatalog updated = updatedCopy(path, &output);
        QVERIFY2(!updated.messages.isEmpty() && updated.error.isEmpty(), qPrintable(output));
        QStringList problems;
        for (const KIVCatalogMessage& message : updated.messages) {
            if (message.type == QLatin1String("unfinished"))
                problems << QStringLiteral("not in the catalog yet: ") + describe(message);
            else if (!message.type.isEmpty())
                problems << QStringLiteral("no longer in the sources: ") + describe(message);
        }
        QVERIFY2(problems.isEmpty(),
                 qPrintable(problems.join(QLatin1Char('\n')) + QStringLiteral("\n(make translations updates it)")));
    }

    // The build compiles every catalog into the app's resources, where the app looks for it.
    void catalogIsBuiltIn_data() { catalogRows(); }
    void catalogIsBuiltIn()
    {
        QFETCH(QString, path);
        const KIVCatalog catalog = kivReadCatalog(path);
        QTranslator translator;
        QVERIFY(translator.load(QFileInfo(path).completeBaseName(), QStringLiteral(":/i18n")));
        int translated = 0;
        for (const KIVCatalogMessage& message : catalog.messages) {
            const QString text = translator.translate(qPrintable(message.context), qPrintable(message.source),
                                                      message.comment.isEmpty() ? nullptr : qPrintable(message.comment),
                                                      message.numerus ? 2 : -1);
            translated += text.isEmpty() ? 0 : 1;
        }
        QCOMPARE(translated, catalog.messages.size());
    }

    // Each QML file the catalog is made from: a string literal handed to a property that people
    // read (text, title, placeholderText, tip, label, an accessible name or description) goes
    // through qsTr() or a marker of it. The names of the product and its feeds stay as they are
    // in every language.
    void qmlTextsGoThroughTranslation_data()
    {
        QTest::addColumn<QString>("file");
        QFile list(QStringLiteral(KIV_LUPDATE_SOURCES));
        QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
        const QDir root(QStringLiteral(KIV_SOURCE_DIR));
        for (const QString& line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.endsWith(QLatin1String(".qml")))
                QTest::newRow(qPrintable(root.relativeFilePath(line))) << line;
        }
    }
    void qmlTextsGoThroughTranslation()
    {
        QFETCH(QString, file);
        // The text, its context or disambiguation, and the count of a plural ("%n unread"). Plain
        // string literals: moc misreads raw ones holding quotes.
        static const QRegularExpression translated(
            QStringLiteral("(qsTr|qsTranslate|QT_TR_NOOP|QT_TRANSLATE_NOOP)\\(\\s*\"[^\"]*\"(\\s*,\\s*\"[^\"]*\")?"
                           "(\\s*,\\s*[\\w.]+)?\\s*\\)"));
        static const QRegularExpression compared(QStringLiteral("[!=]==?\\s*\"[^\"]*\""));
        static const QRegularExpression names(QStringLiteral("\"(KivOne|KivLive|KivPlus|KivChat)\""));
        static const QRegularExpression comment(QStringLiteral("(^|\\s)/{2}.*$"));
        static const QRegularExpression literal(QStringLiteral("\"[^\"]*\""));
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        static const QRegularExpression separators(QStringLiteral("[,;{}]"));
        static const QRegularExpression readProperty(QStringLiteral(
            "^\\s*(text|title|placeholderText|tip|label|Accessible\\.name|Accessible\\.description)\\s*:"));

        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList problems;
        int number = 0;
        while (!source.atEnd()) {
            const QString line = QString::fromUtf8(source.readLine()).trimmed();
            ++number;
            QString rest = line;
            rest.remove(comment).remove(translated).remove(compared).remove(names);
            // Words left in quotes are untranslated. One line may hold several properties
            // ({ name: "x", label: qsTr("X") }): each is judged on its own.
            QString judged;
            qsizetype end = 0;
            for (const QRegularExpressionMatch& match : literal.globalMatch(rest)) {
                judged += rest.mid(end, match.capturedStart() - end);
                judged += match.captured().contains(letter) ? QStringLiteral("UNTRANSLATED") : QStringLiteral("\"\"");
                end = match.capturedEnd();
            }
            judged += rest.mid(end);
            for (const QString& part : judged.split(separators)) {
                if (readProperty.match(part).hasMatch() && part.contains(QLatin1String("UNTRANSLATED")))
                    problems << QStringLiteral("%1: %2").arg(number).arg(line);
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
