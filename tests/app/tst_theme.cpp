// The theme: light and dark variants of the tokens, a chosen theme remembered across runs, and
// the system's preference (the desktop portal's colour scheme) followed while it changes.

#include "assets/KivDesign.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// The part of the desktop portal the app reads, on this test's private session bus.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // A connection of its own, as the real portal is another process.
    static QDBusConnection bus()
    {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    }

    uint scheme = 0;
    int reads = 0;

    void announce(uint value)
    {
        scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant(value)));
        bus().send(signal);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return {};
        // Read answers with the value wrapped in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    }
};

class TestTheme : public QObject {
    Q_OBJECT

    FakePortal portal;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QDBusConnection bus = FakePortal::bus();
        QVERIFY2(bus.isConnected(), "the test runs in a private session bus");
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void everyDesignedColourHasADarkVariant()
    {
        for (const QColor& light : {KivDesign::blue(), KivDesign::cyan(), KivDesign::violet(), KivDesign::pink(),
                                    KivDesign::navy(), KivDesign::background()}) {
            const QColor dark = KivDesign::darkVariant(light);
            QVERIFY2(dark != light, qPrintable(light.name()));
        }
        // Strong text and the background trade places in lightness.
        QVERIFY(KivDesign::darkVariant(KivDesign::navy()).lightness() > 180);
        QVERIFY(KivDesign::darkVariant(KivDesign::background()).lightness() < 40);
    }

    void followsTheSystemWhileItChanges()
    {
        portal.scheme = 1; // prefer dark
        KivDesign design;
        QSignalSpy changed(&design, &KivDesign::paletteChanged);
        QTRY_VERIFY(design.dark());
        QVERIFY(portal.reads >= 1);
        QCOMPARE(design.backgroundNow(), KivDesign::darkVariant(KivDesign::background()));

        portal.announce(2); // prefer light
        QTRY_VERIFY(!design.dark());
        QCOMPARE(design.backgroundNow(), KivDesign::background());
        QVERIFY(changed.count() >= 2);
    }

    void aChosenThemeWinsAndIsRemembered()
    {
        portal.scheme = 1;
        {
            KivDesign design;
            QTRY_VERIFY(design.dark());
            design.setTheme(KivDesign::Theme::Light);
            QVERIFY(!design.dark());
            portal.announce(1);
            QTest::qWait(100);
            QVERIFY(!design.dark()); // the choice, not the system
        }
        {
            KivDesign nextRun;
            QCOMPARE(nextRun.theme(), KivDesign::Theme::Light);
            QTest::qWait(100);
            QVERIFY(!nextRun.dark());
            nextRun.setTheme(KivDesign::Theme::System);
        }
        KivDesign afterSystem;
        QCOMPARE(afterSystem.theme(), KivDesign::Theme::System);
        QTRY_VERIFY(afterSystem.dark());
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
