// The Debian packages as cpack builds them from this build: each holds its own files, the
// app's Depends cover every QML module it imports and everything it opens at run time, and
// the app unpacked from its package runs: it prints its version, and started as a fresh user
// (empty home, no session bus) it shows the sign-in screen, prints nothing and opens no
// internet socket.

#include "PackagingKit.h"

#include <QLibraryInfo>
#include <QQueue>
#include <QTemporaryDir>
#include <QTest>

using namespace kivpkg;

class TestDeb : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    QMap<QString, QString> debs;     // package -> .deb file
    QMap<QString, QString> unpacked; // package -> dpkg-deb -x directory
    QSet<QString> depends;
    QSet<QString> recommends;

    QString field(const QString& package, const QString& name)
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), debs.value(package), name}).out.trimmed();
    }
    QMap<QString, QStringList> contents; // package -> every path in it (dpkg-deb -c)

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        const QString output = scratch.filePath(QStringLiteral("packages"));
        const Result cpack = run(QStringLiteral(CPACK_COMMAND),
                                 {QStringLiteral("--config"), QStringLiteral(KIV_BINARY_DIR "/CPackConfig.cmake"),
                                  QStringLiteral("-B"), output});
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.describe));
        for (const QString& package : {QStringLiteral("kivone"), QStringLiteral("kivd")}) {
            const QStringList found = QDir(output).entryList({package + QStringLiteral("_*.deb")}, QDir::Files);
            QVERIFY2(found.size() == 1, qPrintable(package + ": " + found.join(QLatin1Char(' '))));
            debs.insert(package, output + QLatin1Char('/') + found.first());
            const QString root = scratch.filePath(QStringLiteral("root-") + package);
            const Result extract = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), debs.value(package), root});
            QVERIFY2(extract.exitCode == 0, qPrintable(extract.describe));
            unpacked.insert(package, root);
            const Result listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), debs.value(package)});
            for (const QString& line : listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                contents[package] << line.section(QLatin1Char(' '), -1).mid(1); // "./usr/x" -> "/usr/x"
        }
        depends = packageNames(field(QStringLiteral("kivone"), QStringLiteral("Depends")));
        recommends = packageNames(field(QStringLiteral("kivone"), QStringLiteral("Recommends")));
    }

    void packageFields_data()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("kivone") << "kivone";
        QTest::newRow("kivd") << "kivd";
    }
    void packageFields()
    {
        QFETCH(QString, package);
        QCOMPARE(field(package, QStringLiteral("Package")), package);
        QCOMPARE(field(package, QStringLiteral("Version")), QStringLiteral(KIV_PROJECT_VERSION));
        // Computed by dpkg-shlibdeps from the binary: the C++ runtime is always among them.
        QVERIFY2(packageNames(field(package, QStringLiteral("Depends"))).contains(QStringLiteral("libstdc++6")),
                 qPrintable(field(package, QStringLiteral("Depends"))));
    }

    // Each file in the package it belongs to, not in the other, everything under /usr.
    void packageContents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("package");
        const QString id = QStringLiteral(KIV_EXPECTED_APP_ID);
        QTest::newRow("app") << "/usr/bin/KivOne"
                             << "kivone";
        QTest::newRow("desktop entry") << "/usr/share/applications/" + id + ".desktop"
                                       << "kivone";
        QTest::newRow("D-Bus service") << "/usr/share/dbus-1/services/" + id + ".service"
                                       << "kivone";
        QTest::newRow("metainfo") << "/usr/share/metainfo/" + id + ".metainfo.xml"
                                  << "kivone";
        QTest::newRow("scalable icon") << "/usr/share/icons/hicolor/scalable/apps/" + id + ".svg"
                                       << "kivone";
        for (const QString& size : iconSizes)
            QTest::newRow(qPrintable(size + " px icon"))
                << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size, id) << "kivone";
        QTest::newRow("kivd") << "/usr/bin/kivd"
                              << "kivd";
        QTest::newRow("systemd unit") << "/usr/lib/systemd/system/kivd.service"
                                      << "kivd";
        QTest::newRow("instance unit") << "/usr/lib/systemd/system/kivd@.service"
                                       << "kivd";
        QTest::newRow("HAProxy configuration") << "/usr/share/kivd/haproxy/kivd.cfg"
                                               << "kivd";
    }
    void packageContents()
    {
        QFETCH(QString, path);
        QFETCH(QString, package);
        const QString other = package == QLatin1String("kivone") ? QStringLiteral("kivd") : QStringLiteral("kivone");
        QVERIFY2(contents[package].contains(path), qPrintable(contents[package].join(QLatin1Char('\n'))));
        QVERIFY(!contents[other].contains(path));
        for (const QString& packaged : contents[package])
            QVERIFY2(packaged.startsWith(QStringLiteral("/usr/")) &&
                         !packaged.startsWith(QStringLiteral("/usr/local/")),
                     qPrintable(packaged));
    }

    void packagedAppPrintsItsVersion()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        const Result version = run(unpacked.value(QStringLiteral("kivone")) + QStringLiteral("/usr/bin/KivOne"),
                                   {QStringLiteral("--version")}, env);
        QVERIFY2(version.exitCode == 0, qPrintable(version.describe));
        QCOMPARE(version.out, QStringLiteral("KivOne " KIV_PROJECT_VERSION "\n"));
    }

    // Every module the app's QML imports, with the modules their qmldir files import in turn,
    // comes from a package the app depends on. Modules without a qmldir (QtQml) are part of
    // the Qt libraries dpkg-shlibdeps already found.
    void dependsCoverQmlImports()
    {
        QFile list(QStringLiteral(KIV_QML_FILE_LIST));
        QVERIFY(list.open(QIODevice::ReadOnly));
        static const QRegularExpression importLine(QStringLiteral("^\\s*import\\s+([A-Za-z_][\\w.]*)"),
                                                   QRegularExpression::MultilineOption);
        static const QRegularExpression qmldirLine(QStringLiteral("^(?:import|depends)\\s+([A-Za-z_][\\w.]*)"),
                                                   QRegularExpression::MultilineOption);
        QQueue<QString> modules;
        for (const QString& qml : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QFile file(qml);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(qml));
            auto imports = importLine.globalMatch(QString::fromUtf8(file.readAll()));
            while (imports.hasNext())
                modules.enqueue(imports.next().captured(1));
        }
        QVERIFY(modules.contains(QStringLiteral("QtQuick.Controls")));

        const QString qmlRoot = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        QSet<QString> seen;
        QMap<QString, QString> qmldirs; // qmldir -> module
        while (!modules.isEmpty()) {
            const QString module = modules.dequeue();
            // The app's own modules are compiled into it.
            if (module.startsWith(QLatin1String("KivOne.")) || seen.contains(module))
                continue;
            seen.insert(module);
            const QString dir = qmlRoot + QLatin1Char('/') +
                QString(module).replace(QLatin1Char('.'), QLatin1Char('/'));
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(module + " is imported but not installed"));
            QFile qmldir(dir + QStringLiteral("/qmldir"));
            if (!qmldir.open(QIODevice::ReadOnly))
                continue;
            qmldirs.insert(qmldir.fileName(), module);
            auto imports = qmldirLine.globalMatch(QString::fromUtf8(qmldir.readAll()));
            while (imports.hasNext())
                modules.enqueue(imports.next().captured(1));
        }

        const QMap<QString, QString> owner = owners(qmldirs.keys());
        for (auto it = qmldirs.cbegin(); it != qmldirs.cend(); ++it) {
            QVERIFY2(owner.contains(it.key()), qPrintable("no package holds " + it.key()));
            QVERIFY2(depends.contains(owner.value(it.key())),
                     qPrintable(QStringLiteral("%1 (%2) is not in Depends").arg(owner.value(it.key()), it.value())));
        }
    }

    // The unpacked app against the system's Qt, as a user who has never signed in starts it:
    // on the real desktop platform (X11, the test's Xvfb) and offscreen.
    void packagedAppStarts_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("xcb") << "xcb";
        QTest::newRow("offscreen") << "offscreen";
    }
    void packagedAppStarts()
    {
        QFETCH(QString, platform);
        const QString home = scratch.filePath(QStringLiteral("user-") + platform);
        const AppRun app = runApp(unpacked.value(QStringLiteral("kivone")) + QStringLiteral("/usr/bin/KivOne"), {},
                                  platform, qEnvironmentVariable("DISPLAY"), home, QStringLiteral(KIV_PROBE),
                                  QStringLiteral("signInPage"));
        QVERIFY2(app.result.exitCode == 0 && !app.result.crashed, qPrintable(app.result.describe));
        // No QML module missing, no type unavailable, no warning: the app writes no log.
        QVERIFY2(app.unexpectedOutput.isEmpty(), qPrintable(app.unexpectedOutput));
        QVERIFY2(app.probe.value(QStringLiteral("shown")).contains(QStringLiteral("signInPage")),
                 qPrintable(app.probe.value(QStringLiteral("shown")).join(QLatin1Char(' '))));
        QVERIFY2(app.internetSockets.isEmpty(), qPrintable(app.internetSockets.join(QLatin1Char('\n'))));

        QCOMPARE(app.probe.value(QStringLiteral("name")), QStringList{QStringLiteral("KivOne")});
        QCOMPARE(app.probe.value(QStringLiteral("version")), QStringList{QStringLiteral(KIV_PROJECT_VERSION)});
        QCOMPARE(app.probe.value(QStringLiteral("domain")), QStringList{QStringLiteral(KIV_EXPECTED_DOMAIN)});
        QCOMPARE(app.probe.value(QStringLiteral("desktop")), QStringList{QStringLiteral(KIV_EXPECTED_APP_ID)});
        QCOMPARE(app.probe.value(QStringLiteral("icon")), QStringList{QStringLiteral("drawn")});

        // What Qt opened at run time (platform, image and QML plugins, libsecret, OpenSSL)
        // comes from packages the app names: dpkg-shlibdeps sees none of it.
        QVERIFY(!app.openedAtRunTime.isEmpty());
        const QMap<QString, QString> owner = owners(app.openedAtRunTime);
        for (const QString& file : app.openedAtRunTime) {
            QVERIFY2(owner.contains(file), qPrintable("no package holds " + file));
            QVERIFY2(depends.contains(owner.value(file)) || recommends.contains(owner.value(file)),
                     qPrintable(
                         QStringLiteral("%1 (%2) is in neither Depends nor Recommends").arg(owner.value(file), file)));
        }
    }

    // Each unit starts the packaged binary, and systemd rates the packaged unit's sandbox
    // within its "OK" band (2.0).
    void kivdUnitFitsItsPackage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("unit");
        QTest::newRow("one server") << "kivd.service"
                                    << "kivd.service";
        QTest::newRow("an instance") << "kivd@.service"
                                     << "kivd@1.service";
    }
    void kivdUnitFitsItsPackage()
    {
        QFETCH(QString, file);
        QFETCH(QString, unit);
        const QString root = unpacked.value(QStringLiteral("kivd"));
        QFile installed(root + QStringLiteral("/usr/lib/systemd/system/") + file);
        QVERIFY(installed.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(installed.readAll());
        QVERIFY2(text.contains(QStringLiteral("\nExecStart=/usr/bin/kivd ")), qPrintable(text));
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/kivd")).isExecutable());
        const Result rating = run(QStringLiteral("systemd-analyze"),
                                  {QStringLiteral("security"), QStringLiteral("--offline=true"),
                                   QStringLiteral("--threshold=20"), QStringLiteral("--root=") + root, unit});
        QVERIFY2(rating.exitCode == 0, qPrintable(rating.describe));
    }

    // The bus starts the packaged program for a launcher.
    void busStartsThePackagedApp()
    {
        const QString root = unpacked.value(QStringLiteral("kivone"));
        QFile service(root + QStringLiteral("/usr/share/dbus-1/services/" KIV_EXPECTED_APP_ID ".service"));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        QVERIFY2(text.contains(QStringLiteral("\nExec=/usr/bin/KivOne --background\n")), qPrintable(text));
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/KivOne")).isExecutable());
    }
};

QTEST_GUILESS_MAIN(TestDeb)
#include "tst_deb.moc"
