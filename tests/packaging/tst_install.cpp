// cmake --install into a temporary prefix: every file is there, the desktop entry and the
// AppStream metadata pass their validators, the icons are the logo at every size, and the
// systemd units verify and the one server's command line starts kivd.

#include "PackagingKit.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace kivpkg;

namespace {

// Nearly every installed path is built from this ID, and the desktop entry's icon and the D-Bus
// name are compared with it, so renaming one installed file without the others fails a test.
const QString appId = QStringLiteral(KIV_EXPECTED_APP_ID);

// A file that cannot be opened gives an empty string. Callers do not check for this; the missing
// text makes their next comparison or count fail.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of "Key=" in a unit or desktop file, each occurrence.
QStringList values(const QString& text, const QString& key)
{
    QStringList found;
    // The key has to start the line with "=" right behind it, so "Exec" matches neither
    // "ExecStart=" nor "TryExec=". Group headers are ignored, so a key that appears in two groups
    // is returned twice, in file order.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            found << line.mid(key.size() + 1);
    return found;
}

} // namespace

// initTestCase installs once, and the other slots read that one tree. Qt Test runs initTestCase
// first and skips the rest if it fails, so both the tests and their data functions can rely on the
// prefix being filled.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    // Empty until initTestCase sets it, so nothing may build an installed path before then, for
    // example in a constructor.
    QString prefix;

    // Expects a path without a leading slash, such as "bin/kivd".
    QString installed(const QString& relative) const { return prefix + QLatin1Char('/') + relative; }
    QString unitPath() const { return installed(QStringLiteral("lib/systemd/system/kivd.service")); }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        // The install gets a subdirectory of its own. The directories that
        // unitCommandLineStartsKivd creates later lie beside it, so the check of the whole install
        // tree does not see them.
        prefix = scratch.filePath(QStringLiteral("prefix"));
        // --prefix overrides the prefix chosen at configure time. Files that contain absolute
        // paths, such as the unit and the D-Bus service, therefore have to take the prefix at
        // install time to pass the later comparisons.
        const Result install = run(
            QStringLiteral(CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(KIV_BINARY_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY2(install.exitCode == 0, qPrintable(install.describe));
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        // The expected execute bit. It is compared in both directions, so a data file installed as
        // executable fails just like a program that is not.
        QTest::addColumn<bool>("program");
        QTest::newRow("app") << "bin/KivOne" << true;
        QTest::newRow("kivd") << "bin/kivd" << true;
        QTest::newRow("desktop entry") << "share/applications/" + appId + ".desktop" << false;
        QTest::newRow("D-Bus service") << "share/dbus-1/services/" + appId + ".service" << false;
        QTest::newRow("metainfo") << "share/metainfo/" + appId + ".metainfo.xml" << false;
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/" + appId + ".svg" << false;
        // The sizes are strings here, and both are filled in by one call: a size of "48" would
        // give the directory 48x48, because %1 occurs twice.
        for (const QString& size : iconSizes)
            QTest::newRow(qPrintable(size + " px icon"))
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size, appId) << false;
        QTest::newRow("systemd unit") << "lib/systemd/system/kivd.service" << false;
        QTest::newRow("instance unit") << "lib/systemd/system/kivd@.service" << false;
        QTest::newRow("HAProxy configuration") << "share/kivd/haproxy/kivd.cfg" << false;
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, program);
        const QFileInfo file(installed(path));
        QVERIFY2(file.isFile(), qPrintable(path + " is not installed"));
        QVERIFY(file.size() > 0);
        QCOMPARE(file.isExecutable(), program);
        // Whatever the checkout's umask left on the sources.
        QVERIFY2(!(file.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)),
                 qPrintable(path + " is writable by others"));
    }

    // Each PNG is the logo drawn at its size: the rounded tile leaves the corners clear and
    // fills the middle.
    void pngIcons_data()
    {
        QTest::addColumn<int>("size");
        for (const QString& size : iconSizes)
            QTest::newRow(qPrintable(size + " px")) << size.toInt();
    }
    void pngIcons()
    {
        QFETCH(int, size);
        // Here the size is an int, and the calls are chained: the first replaces both %1, the
        // second the remaining %2.
        QImageReader reader(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId)));
        // Asked before read(), because the reader may report an empty format once the image has
        // been consumed.
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage icon = reader.read();
        QVERIFY2(!icon.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // Alpha 0 is fully clear and 255 fully opaque. For a size of 64 the three pixels checked
        // are (0,0), (63,63) and (32,32), so an icon drawn on a filled square background fails at
        // the first one.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }

    void desktopEntryValidates()
    {
        const Result check = run(QStringLiteral("desktop-file-validate"),
                                 {installed("share/applications/" + appId + ".desktop")});
        // The validator can print warnings and still exit with 0, so both output streams must be
        // empty as well.
        QVERIFY2(check.exitCode == 0 && check.out.isEmpty() && check.err.isEmpty(), qPrintable(check.describe));
    }

    // The entry starts the installed program and names the installed icon.
    void desktopEntryPointsAtInstalledFiles()
    {
        const QString entry = readAll(installed("share/applications/" + appId + ".desktop"));
        const QStringList exec = values(entry, QStringLiteral("Exec"));
        // QCOMPARE leaves the function on a mismatch, so first() below is not reached with an
        // empty list. An extra action group with its own Exec line would raise the count and fail
        // here.
        QCOMPARE(exec.size(), 1);
        // The text up to the first space is taken as a bare program name and looked up in the
        // installed bin directory: "KivOne %U" would give "KivOne".
        QVERIFY2(QFileInfo(installed("bin/" + exec.first().section(QLatin1Char(' '), 0, 0))).isExecutable(),
                 qPrintable(exec.first()));
        QCOMPARE(values(entry, QStringLiteral("Icon")), QStringList{appId});
    }

    // DBusActivatable: launchers ask the session bus for the name the entry's file is named
    // after, and the bus starts the installed program from the service file of that name.
    void launchersStartTheAppOverTheBus()
    {
        const QString entry = readAll(installed("share/applications/" + appId + ".desktop"));
        QCOMPARE(values(entry, QStringLiteral("DBusActivatable")), QStringList{QStringLiteral("true")});
        const QString service = readAll(installed("share/dbus-1/services/" + appId + ".service"));
        // The group header has to be the very first line; a comment or blank line above it fails.
        QVERIFY(service.startsWith(QStringLiteral("[D-BUS Service]\n")));
        QCOMPARE(values(service, QStringLiteral("Name")), QStringList{appId});
        const QStringList exec = values(service, QStringLiteral("Exec"));
        QCOMPARE(exec.size(), 1);
        // Unlike the desktop entry, the service file must name the program by its full path under
        // the prefix, and the whole line is compared, so a further argument has to be added here
        // too.
        QCOMPARE(exec.first(), installed(QStringLiteral("bin/KivOne")) + QStringLiteral(" --background"));
    }

    // --strict fails on warnings too; the tree check also finds the desktop entry the
    // metadata launches.
    void metainfoValidates_data()
    {
        // Each row holds the complete argument list, so both ways of validating share one test
        // body.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("file") << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                                             QStringLiteral("--strict"),
                                             installed("share/metainfo/" + appId + ".metainfo.xml")};
        QTest::newRow("install tree") << QStringList{QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                                     QStringLiteral("--strict"), prefix};
    }
    void metainfoValidates()
    {
        QFETCH(QStringList, arguments);
        const Result check = run(QStringLiteral("appstreamcli"), arguments);
        QVERIFY2(check.exitCode == 0, qPrintable(check.describe));
    }

    void metainfoDescribesThisRelease()
    {
        // If the metadata file is missing the reader gets empty text, which it reports as a
        // premature end, so the error check after the loop catches that case too.
        QXmlStreamReader xml(readAll(installed("share/metainfo/" + appId + ".metainfo.xml")));
        QStringList releases;
        int screenshots = 0;
        int captions = 0;
        QStringList images;
        // atEnd() also becomes true on a parse error, so broken XML ends the loop instead of
        // hanging it. Counts taken up to that point mean nothing until hasError() has been
        // checked.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("release"))
                releases << xml.attributes().value(QLatin1String("version")).toString();
            else if (xml.name() == QLatin1String("screenshot"))
                ++screenshots;
            else if (xml.name() == QLatin1String("caption"))
                captions += !xml.readElementText().trimmed().isEmpty();
            else if (xml.name() == QLatin1String("image"))
                images << xml.readElementText().trimmed();
        }
        // readElementText() raises an error when it meets a child element, so a caption or image
        // that contains markup fails here as well.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The list must have exactly one entry, so the metadata carries the current version alone
        // and no older releases.
        QCOMPARE(releases, QStringList{QStringLiteral(KIV_PROJECT_VERSION)});
        QVERIFY(screenshots > 0);
        // Totals are compared: three screenshots need three captions with text and three images. A
        // translated second caption would count too and break the equality.
        QCOMPARE(captions, screenshots);
        QCOMPARE(images.size(), screenshots);
        for (const QString& image : images)
            QVERIFY2(image.startsWith(QStringLiteral("https://")), qPrintable(image));
    }

    void unitVerifies_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("one server") << "kivd.service";
        // The installed file is the template kivd@.service. Asking for instance "1" makes
        // systemd-analyze load the template and fill in its instance specifiers.
        QTest::newRow("an instance") << "kivd@1.service";
    }
    void unitVerifies()
    {
        QFETCH(QString, unit);
        const Result check = run(QStringLiteral("systemd-analyze"),
                                 {QStringLiteral("verify"), installed(QStringLiteral("lib/systemd/system/") + unit)});
        // Problems that do not stop the unit from loading are only printed, so the error stream
        // has to be empty in addition to exit code 0.
        QVERIFY2(check.exitCode == 0 && check.err.isEmpty(), qPrintable(check.describe));
    }

    // The unit's command line, run as systemd would: the certificate and key placed where the
    // unit documents them, handed over as credentials (%d), and /var/lib/kivd as the state
    // directory. Only the port becomes a free one.
    void unitCommandLineStartsKivd()
    {
        const QString unit = readAll(unitPath());
        const QStringList execStart = values(unit, QStringLiteral("ExecStart"));
        QCOMPARE(execStart.size(), 1);

        const QString etc = scratch.filePath(QStringLiteral("etc"));
        const QString credentials = scratch.filePath(QStringLiteral("credentials"));
        const QString state = scratch.filePath(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(etc + QStringLiteral("/kivd")) && QDir().mkpath(credentials) && QDir().mkpath(state));
        QVERIFY(QFile::copy(QStringLiteral(KIV_TEST_SERVER_CERT), etc + QStringLiteral("/kivd/cert.pem")));
        QVERIFY(QFile::copy(QStringLiteral(KIV_TEST_SERVER_KEY), etc + QStringLiteral("/kivd/key.pem")));
        const QStringList loaded = values(unit, QStringLiteral("LoadCredential"));
        // One credential for the certificate and one for the key; a third would need its own
        // source file under etc above.
        QCOMPARE(loaded.size(), 2);
        for (const QString& credential : loaded) {
            // An entry has the form ID:path. From "cert:/etc/kivd/cert.pem" this takes everything
            // behind the first colon, "/etc/kivd/cert.pem".
            const QString source = credential.section(QLatin1Char(':'), 1);
            QVERIFY2(source.startsWith(QStringLiteral("/etc/kivd/")), qPrintable(credential));
            // mid(4) cuts off the four characters of "/etc", which the check above has confirmed,
            // and leaves "/kivd/cert.pem" to append to the temporary etc. The target is named
            // after the ID, as systemd does it. QFile::copy refuses to overwrite, so two entries
            // with the same ID fail.
            QVERIFY2(QFile::copy(etc + source.mid(4),
                                 credentials + QLatin1Char('/') + credential.section(QLatin1Char(':'), 0, 0)),
                     qPrintable(credential));
        }

        QString command = execStart.first();
        // Port 0 lets the system choose a free port. The replacements match literally, so if the
        // unit's address or state directory changes, the strings here must change with it, or kivd
        // would run with the real values.
        command.replace(QStringLiteral("%d"), credentials)
            .replace(QStringLiteral("/var/lib/kivd"), state)
            .replace(QStringLiteral("127.0.0.1:8443"), QStringLiteral("127.0.0.1:0"));
        // A plain split at spaces knows no quoting, so the command line must not need any, and the
        // paths filled in above must contain no spaces.
        QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Compared with the full path, so a systemd prefix character such as "-" before the
        // program would fail here.
        QCOMPARE(words.first(), installed(QStringLiteral("bin/kivd")));

        QProcess kivd;
        // Merged, so the listening line is found on either stream and a failed start shows the
        // error output in the test message.
        kivd.setProcessChannelMode(QProcess::MergedChannels);
        // start() takes its argument list by reference, so it sees the list after takeFirst() has
        // removed the program, whichever argument is evaluated first.
        kivd.start(words.takeFirst(), words);
        QString output;
        // The line may arrive in pieces, so the output is collected and searched as a whole. The
        // wait also returns false when kivd exits, so a failed start ends the loop early; the 60
        // seconds apply to each wait, not to the whole start.
        while (!output.contains(QStringLiteral("kivd listening on")) && kivd.waitForReadyRead(60000))
            output += QString::fromLocal8Bit(kivd.readAll());
        QVERIFY2(output.contains(QStringLiteral("kivd listening on https://127.0.0.1:")), qPrintable(output));
        // terminate() sends SIGTERM on Unix. A process killed by the signal would count as a
        // crash, so the checks below require kivd to handle it and exit with 0.
        kivd.terminate();
        QVERIFY(kivd.waitForFinished(30000));
        QCOMPARE(kivd.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kivd.exitCode(), 0);
        // Shows that the state directory from the command line was really used: the database lies
        // there, not in the working directory.
        QVERIFY(QFileInfo(state + QStringLiteral("/kivd.sqlite")).isFile());
    }
};

// Runs with a QCoreApplication, so no display is needed; QImage and QImageReader work without one.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
