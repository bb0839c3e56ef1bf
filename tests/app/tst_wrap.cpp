// Which texts wrap anywhere: only those with a run too long for word wrapping, however the run
// is made, and never ordinary text of any length.

#include "assets/KIVWrap.h"

#include <QTest>

class TestWrap : public QObject {
    Q_OBJECT

private slots:
    void longRunsAreFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("longRun");
        const int longest = KIVWrap::longestWord();
        const QString words = QStringLiteral("a few words ").repeated(2000);
        QTest::newRow("short") << QStringLiteral("hello") << false;
        QTest::newRow("many short words") << words << false;
        QTest::newRow("one letter short of the limit") << QString(longest - 1, QLatin1Char('w')) << false;
        QTest::newRow("at the limit") << QString(longest, QLatin1Char('w')) << true;
        QTest::newRow("a long word after many short ones") << words + QString(longest, QLatin1Char('w')) << true;
        QTest::newRow("1 MB line") << QString(1 << 20, QLatin1Char('w')) << true;
        QTest::newRow("combining marks") << QStringLiteral("e") + QString(10000, QChar(0x0301)) << true;
        QTest::newRow("zero-width joiners")
            << QString::fromUtf8("\xF0\x9F\x91\xA9") + QString(longest, QChar(0x200D)) << true;
        // Each ideograph may end a line: a long run of them wraps well at word boundaries.
        QTest::newRow("ideographs") << QString(5000, QChar(0x4E2D)) << false;
        QTest::newRow("words split by ideographic spaces")
            << QStringLiteral("word").repeated(400).append(QChar(0x3000)).repeated(4) << false;
        QTest::newRow("words split by line separators")
            << QStringLiteral("word").repeated(400).append(QChar(0x2028)).repeated(4) << false;
        QTest::newRow("a zero-width space every 1000 letters")
            << QString(1000, QLatin1Char('w')).append(QChar(0x200B)).repeated(10) << false;
    }

    void longRunsAreFound()
    {
        QFETCH(QString, text);
        QFETCH(bool, longRun);
        QCOMPARE(KIVWrap::hasLongRun(text), longRun);
    }
};

QTEST_MAIN(TestWrap)
#include "tst_wrap.moc"
