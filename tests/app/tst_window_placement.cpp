// The window opens where it was closed, at the size it had, and never off every screen.

#include "app/KIVWindowPlacement.h"

#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

// Checks how a window's geometry is saved, restored and fitted to the screens. The first tests
// share the application's settings: they are cleared once, read while empty, then written and read
// back, so the declaration order matters. The fitting tests pass their own screen list and depend
// on neither settings nor display.
class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
    }

    void firstRunIsPhoneSizedAndCentred()
    {
        const KIVWindowPlacement placement;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // boundedTo takes the smaller width and the smaller height, so a small screen shrinks the
        // expected size.
        QCOMPARE(QSize(placement.width(), placement.height()), KIVWindowPlacement::firstSize.boundedTo(screen.size()));
        QCOMPARE(QRect(placement.x(), placement.y(), placement.width(), placement.height()).center(), screen.center());
        QVERIFY(!placement.maximized());
    }

    void theClosedGeometryIsTheNextOne()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect closed(screen.x() + 40, screen.y() + 50, 300, 400);
        QWindow window;
        window.setGeometry(closed);
        // One temporary object saves and a new one reads, so the geometry must travel through the
        // stored settings.
        KIVWindowPlacement().remember(&window);
        const KIVWindowPlacement next;
        QCOMPARE(QRect(next.x(), next.y(), next.width(), next.height()), closed);
    }

    void fittedOntoAScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("placed");
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("inside") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600) << true;
        QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << QRect(2000, 100, 800, 600) << true;
        // The right edge would be 2600, so x moves back to 1920 - 800 = 1120. The first screen is
        // kept although 680 of the 800 columns lie on the second.
        QTest::newRow("hanging off the right edge") << QRect(1800, 100, 800, 600) << QRect(1120, 100, 800, 600) << true;
        QTest::newRow("taller than its screen") << QRect(2000, 0, 800, 1500) << QRect(2000, 0, 800, 1024) << true;
        // With no screen under it, the rectangle comes back unchanged and only the flag reports
        // the failure.
        QTest::newRow("screen gone") << QRect(5000, 5000, 800, 600) << QRect(5000, 5000, 800, 600) << false;
    }

    void fittedOntoAScreen()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, expected);
        QFETCH(bool, placed);
        bool fits = false;
        QCOMPARE(KIVWindowPlacement::fitted(saved, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}, &fits),
                 expected);
        QCOMPARE(fits, placed);
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
