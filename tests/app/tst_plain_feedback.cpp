// Controls drawn by Qt Quick's software renderer (no GPU): no ripple of the style, whose circle
// that renderer draws unclipped across the neighbours, and no shadow layer, which it does not
// draw at all (the control's whole background would vanish); a plain tint shows hover instead.

#include "KIVQmlHarness.h"

#include <QQmlProperty>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

namespace {

QList<QQuickItem*> itemsUnder(QQuickItem* root)
{
    QList<QQuickItem*> items{root};
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        items += itemsUnder(child);
    return items;
}

// What the software renderer would leave out or draw wrongly under `control`.
QStringList undrawable(QQuickItem* control)
{
    QStringList found;
    for (QQuickItem* item : itemsUnder(control)) {
        const QString name = QString::fromLatin1(item->metaObject()->className());
        if (name.startsWith(QLatin1String("QQuickMaterialRipple")) && item->isVisible())
            found << QStringLiteral("ripple");
        if (QQmlProperty::read(item, QStringLiteral("layer.enabled")).toBool())
            found << QStringLiteral("layer on ") + name;
    }
    return found;
}

} // namespace

class TestPlainFeedback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void controlsAreDrawable_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantMap>("properties");
        QTest::newRow("raised button") << QStringLiteral("KivButton")
                                       << QVariantMap{{"text", "Search"}, {"highlighted", true}};
        QTest::newRow("button enabled later")
            << QStringLiteral("KivButton") << QVariantMap{{"text", "Sign in"}, {"enabled", false}};
        QTest::newRow("symbol button") << QStringLiteral("KivIconButton")
                                       << QVariantMap{{"symbol", "paperplane.fill"}, {"highlighted", true}};
        QTest::newRow("tab") << QStringLiteral("KivTabButton") << QVariantMap{{"text", "Chats"}};
        QTest::newRow("row") << QStringLiteral("KivLinkRow") << QVariantMap{{"text", "Create Kiv ID"}};
    }
    void controlsAreDrawable()
    {
        QFETCH(QString, type);
        QFETCH(QVariantMap, properties);
        KIVQmlHarness ui;
        QQuickItem* control = ui.show(type, properties);
        QVERIFY(control);
        QCOMPARE(ui.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        ui.settle();
        // The style binds its shadow layer to the enabled state: enabling must not bring it back.
        control->setEnabled(true);
        ui.settle();
        QCOMPARE(undrawable(control), QStringList());

        QQuickItem* tint = ui.find(QStringLiteral("plainFeedback"));
        QVERIFY(tint);
        QVERIFY(!tint->isVisible());
        // Two steps: the pointer may already rest on the centre from the row before.
        const QPoint centre = control->mapToScene(control->boundingRect().center()).toPoint();
        QTest::mouseMove(ui.window(), centre - QPoint(1, 1));
        QTest::mouseMove(ui.window(), centre);
        QTRY_VERIFY(tint->isVisible());
        QCOMPARE(tint->size(), control->property("background").value<QQuickItem*>()->size());
    }
};

QTEST_MAIN(TestPlainFeedback)
#include "tst_plain_feedback.moc"
