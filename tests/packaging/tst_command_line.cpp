// KivOne's command line, on the built program. --help, --version and every refusal are answered
// before anything needs a display (there is none here, and the platform asked for is X11),
// without a socket to the network or the session bus. Qt's own options still reach Qt.

#include "PackagingKit.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kivpkg;

// Drives the built binary as a child process under strace, with one table of command lines that
// must end without a window and one that must open one. The first test calls run directly and
// compares exit code, both output streams and the recorded socket calls. The second goes through
// runApp, whose preloaded probe reports the visible items and then quits the app. Both keep their
// files in the shared temporary directory, so initTestCase has to confirm it exists before any row
// runs.
class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;

private slots:
    void initTestCase() { QVERIFY(scratch.isValid()); }

    void answeredWithoutWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a pattern
        QTest::addColumn<QString>("err"); // exactly
        // [\s\S]* crosses line breaks, which a plain dot would not, so the two options may stand
        // on any later lines as long as help comes before version. \S* admits a path in front of
        // the program name.
        const QString help = QStringLiteral(
            "^Usage: \\S*KivOne \\[options\\]\\n[\\s\\S]*-h, --help[\\s\\S]*-v, --version");
        // Escaping makes the dots of the version number match only dots.
        const QString version = QLatin1Char('^') +
            QRegularExpression::escape(QStringLiteral("KivOne " KIV_PROJECT_VERSION "\n")) + QLatin1Char('$');
        // The reason brings its own full stop: "unknown option '--x'." becomes "KivOne: unknown
        // option '--x'. Try KivOne --help." and a newline.
        const auto refusal = [](const QString& reason) { return "KivOne: " + reason + " Try KivOne --help.\n"; };
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
        QTest::newRow("unknown") << QStringList{"--x"} << 2 << "^$" << refusal("unknown option '--x'.");
        // The message names the option without "=1".
        QTest::newRow("unknown with a value")
            << QStringList{"--frobnicate=1"} << 2 << "^$" << refusal("unknown option '--frobnicate'.");
        QTest::newRow("unknown single-dash word")
            << QStringList{"-frobnicate"} << 2 << "^$" << refusal("unknown option '-frobnicate'.");
        // "-platform offscreen" is accepted as a pair, so the refusal must name --x and not the
        // value.
        QTest::newRow("unknown after a Qt option")
            << QStringList{"-platform", "offscreen", "--x"} << 2 << "^$" << refusal("unknown option '--x'.");
        QTest::newRow("Qt's --help-all") << QStringList{"--help-all"} << 2 << "^$"
                                         << refusal("unknown option '--help-all'.");
        QTest::newRow("argument") << QStringList{"chat"} << 2 << "^$" << refusal("unexpected argument 'chat'.");
        QTest::newRow("Qt option without its value")
            << QStringList{"-platform"} << 2 << "^$" << refusal("missing value after '-platform'.");
    }
    void answeredWithoutWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString trace = scratch.filePath(QStringLiteral("strace.txt"));
        const QString bus = scratch.filePath(QStringLiteral("session-bus"));
        // Starts empty instead of copying the caller's environment, so no DISPLAY can leak in.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), scratch.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);
        // The sanitizer build's leak check cannot attach to a process strace already traces.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // strace exits with the traced program's own code, so the result can be compared as the
        // app's. -o and -qq keep strace's text out of stderr, which is compared exactly below.
        const Result result = run(QStringLiteral("strace"),
                                  QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                                              QStringLiteral("-e"), QStringLiteral("trace=connect,sendto,sendmsg"),
                                              QStringLiteral(KIV_APP_BINARY)} +
                                      arguments,
                                  env);
        QVERIFY2(result.exitCode == exitCode && !result.crashed, qPrintable(result.describe));
        QVERIFY2(QRegularExpression(out).match(result.out).hasMatch(), qPrintable(result.describe));
        QCOMPARE(result.err, err);
        QFile calls(trace);
        // Without a readable trace the socket check below would pass on an empty string.
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QString sockets = QString::fromLocal8Bit(calls.readAll());
        // "AF_INET" also matches AF_INET6. An attempt to reach the bus shows up as its socket path
        // in the trace.
        QVERIFY2(!sockets.contains(QStringLiteral("AF_INET")) && !sockets.contains(bus), qPrintable(sockets));
    }

    // The platform asked for in the environment is X11 with no display: the window opens only
    // because -platform offscreen reaches Qt.
    void qtOptionsReachQt_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-platform") << QStringList{"-platform", "offscreen"};
        QTest::newRow("--platform, -reverse") << QStringList{"--platform", "offscreen", "-reverse"};
        QTest::newRow("-style, -qwindowtitle")
            << QStringList{"-style", "Material", "-platform", "offscreen", "-qwindowtitle", "KivOne"};
    }
    void qtOptionsReachQt()
    {
        QFETCH(QStringList, arguments);
        // A directory per row matters because runApp reads every ld.* log it finds there,
        // including those of an earlier run.
        const AppRun app = runApp(QStringLiteral(KIV_APP_BINARY), arguments, QStringLiteral("xcb"), QString(),
                                  scratch.filePath(QString::fromLatin1(QTest::currentDataTag())),
                                  QStringLiteral(KIV_PROBE), QStringLiteral("signInPage"));
        QVERIFY2(app.result.exitCode == 0 && !app.result.crashed, qPrintable(app.result.describe));
        QVERIFY2(app.unexpectedOutput.isEmpty(), qPrintable(app.unexpectedOutput));
        // The probe also quits the app when its time limit runs out, so a clean exit alone does
        // not prove the page appeared.
        QVERIFY2(app.probe.value(QStringLiteral("shown")).contains(QStringLiteral("signInPage")),
                 qPrintable(app.result.describe));
    }
};

// The test process itself needs no display, since the windows belong to the child.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
