// The renderer the window gets: the GPU's when the process may use one, Qt Quick's software
// renderer otherwise, and whatever the person starting the app asked for in any case.

#include "app/KIVSceneBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSceneBackend : public QObject {
    Q_OBJECT
private slots:
    void choice_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("backend");
        const int gpu = int(KIVSceneBackend::Default);
        const int software = int(KIVSceneBackend::Software);
        QTest::newRow("render node") << QStringList{"dri/card0", "dri/renderD128"} << QByteArray() << QByteArray()
                                     << gpu;
        QTest::newRow("nvidia without drm") << QStringList{"nvidiactl"} << QByteArray() << QByteArray() << gpu;
        QTest::newRow("no gpu") << QStringList{} << QByteArray() << QByteArray() << software;
        // A display card without a render node is a framebuffer only: GL would be software.
        QTest::newRow("card only") << QStringList{"dri/card0"} << QByteArray() << QByteArray() << software;
        QTest::newRow("software gl asked for")
            << QStringList{"dri/renderD128"} << QByteArray("LIBGL_ALWAYS_SOFTWARE") << QByteArray("1") << software;
        QTest::newRow("renderer named, no gpu")
            << QStringList{} << QByteArray("QT_QUICK_BACKEND") << QByteArray("opengl") << gpu;
        QTest::newRow("rhi backend named, no gpu")
            << QStringList{} << QByteArray("QSG_RHI_BACKEND") << QByteArray("opengl") << gpu;
    }
    void choice()
    {
        QFETCH(QStringList, devices);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(int, backend);
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        QVERIFY(QDir(dev.path()).mkpath(QStringLiteral("dri")));
        for (const QString& device : devices) {
            QFile node(dev.filePath(device));
            QVERIFY(node.open(QIODevice::WriteOnly));
        }
        if (!variable.isEmpty())
            qputenv(variable.constData(), value);
        const auto chosen = kivSceneBackendFor(dev.path());
        if (!variable.isEmpty())
            qunsetenv(variable.constData());
        QCOMPARE(int(chosen), backend);
    }
};

QTEST_GUILESS_MAIN(TestSceneBackend)
#include "tst_scene_backend.moc"
