// The design tokens: six colours and the module-id lookups.

#include "assets/KivDesign.h"

#include <QTest>

// Checks the palette and the two lookups by module id against fixed tables, with no window. Qt
// Test runs each _data function first and then calls the test of the same name once per row, which
// fetches its columns by name and type, so the two must agree. Icon and colour come from separate
// calls, and one row pins both answers for an id.
class TestDesign : public QObject {
    Q_OBJECT
private slots:
    void colours_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("hex");
        QTest::newRow("blue") << KivDesign::blue() << "#2463eb";
        QTest::newRow("cyan") << KivDesign::cyan() << "#08b9cb";
        QTest::newRow("violet") << KivDesign::violet() << "#8545f5";
        QTest::newRow("pink") << KivDesign::pink() << "#ec3b93";
        QTest::newRow("navy") << KivDesign::navy() << "#102a62";
        QTest::newRow("background") << KivDesign::background() << "#f8fbff";
    }
    void colours()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, hex);
        QCOMPARE(colour.name(), hex);
        // name() gives #rrggbb and leaves the alpha out, so a colour at alpha 0.5 would still
        // match its hex; opacity needs a check of its own.
        QCOMPARE(colour.alphaF(), 1.0f);
        // name() also converts to RGB, so an HSV colour could pass the hex check; this pins how
        // the colour is stored.
        QCOMPARE(colour.spec(), QColor::Rgb);
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("colour");
        const auto row = [](const char* id, const char* icon, QColor colour) {
            // The empty id gets a readable row name; its id column stays empty.
            QTest::newRow(*id ? id : "(empty)") << QString::fromUtf8(id) << QString::fromUtf8(icon) << colour;
        };
        row("chat", "bubble.left.and.bubble.right.fill", KivDesign::blue());
        // Case makes no difference, and the plural below finds the same entry.
        row("CHAT", "bubble.left.and.bubble.right.fill", KivDesign::blue());
        row("Chats", "bubble.left.and.bubble.right.fill", KivDesign::blue());
        row("calls", "phone.fill", KivDesign::blue());
        row("social", "person.2.fill", KivDesign::pink());
        row("friends", "person.2.fill", KivDesign::pink());
        // Same icon as friends but another colour: pink there, blue here.
        row("groups", "person.2.fill", KivDesign::blue());
        row("communities", "person.2.fill", KivDesign::blue());
        row("video", "play.rectangle.fill", KivDesign::blue());
        row("video-create", "play.rectangle.fill", KivDesign::blue());
        row("live", "dot.radiowaves.left.and.right", KivDesign::blue());
        row("live-create", "dot.radiowaves.left.and.right", KivDesign::blue());
        row("ai", "sparkles", KivDesign::violet());
        row("translate", "character.bubble.fill", KivDesign::violet());
        row("security", "lock.shield.fill", KivDesign::blue());
        row("privacy", "lock.shield.fill", KivDesign::blue());
        row("devices", "lock.shield.fill", KivDesign::blue());
        row("business", "briefcase.fill", KivDesign::cyan());
        row("pay", "creditcard.fill", KivDesign::blue());
        row("market", "bag.fill", KivDesign::blue());
        row("cloud", "cloud.fill", KivDesign::cyan());
        row("map", "map.fill", KivDesign::cyan());
        row("local", "map.fill", KivDesign::blue());
        row("settings", "gearshape.fill", KivDesign::blue());
        row("studio", "camera.fill", KivDesign::violet());
        row("photo", "camera.fill", KivDesign::blue());
        row("Story", "camera.fill", KivDesign::pink());
        row("creator", "safari.fill", KivDesign::violet());
        // The empty id and the rows below get the fallback, safari.fill in blue: spaces are not
        // trimmed, and "video-" matches nothing although "video" and "video-create" do.
        row("", "safari.fill", KivDesign::blue());
        row(" chat", "safari.fill", KivDesign::blue());
        row("chat ", "safari.fill", KivDesign::blue());
        row("video-", "safari.fill", KivDesign::blue());
        row("mail", "safari.fill", KivDesign::blue());
    }
    void lookups()
    {
        QFETCH(QString, id);
        QFETCH(QString, icon);
        QFETCH(QColor, colour);
        QCOMPARE(KivDesign::icon(id), icon);
        QCOMPARE(KivDesign::color(id), colour);
    }
};

QTEST_GUILESS_MAIN(TestDesign)
#include "tst_design.moc"
