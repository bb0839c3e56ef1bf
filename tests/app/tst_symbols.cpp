// Symbols are drawn with the icon font that ships inside the app: on a machine without any icon
// font installed (this test runs with a font configuration that holds only DejaVu), every symbol
// is still one glyph, not its ligature name spelt out.

#include "KIVQmlHarness.h"

#include <QFontDatabase>
#include <QQuickItem>
#include <QTest>

class TestSymbols : public QObject {
    Q_OBJECT

private slots:
    void noIconFontOnTheMachine()
    {
        QVERIFY2(!QFontDatabase::families().contains(QStringLiteral("Material Icons")),
                 "the test's font configuration should hide the system's icon fonts");
    }

    void symbolsAreGlyphs_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"chevron.right", "paperplane.fill", "bubble.left.and.bubble.right.fill", "heart.fill",
                                 "arrow.clockwise", "person.crop.circle", "no.such.symbol"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void symbolsAreGlyphs()
    {
        QFETCH(QString, name);
        KIVQmlHarness ui;
        QQuickItem* symbol = ui.show(QStringLiteral("KivSymbol"),
                                     {{QStringLiteral("name"), name}, {QStringLiteral("size"), 24}});
        QVERIFY(symbol);
        // One glyph is about as wide as the font is tall; a spelt-out ligature name is many times wider.
        QVERIFY2(symbol->implicitWidth() <= 30, qPrintable(QStringLiteral("%1 wide").arg(symbol->implicitWidth())));
        QVERIFY(symbol->implicitWidth() >= 18);
        QCOMPARE(symbol->property("font").value<QFont>().family(), QStringLiteral("Material Icons"));
    }
};

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
