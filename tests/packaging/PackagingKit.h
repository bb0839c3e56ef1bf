#pragma once
// Runs real programs for the packaging tests: the tools (cmake, cpack, dpkg-deb, validators)
// and the app itself, watched from outside: strace for its sockets, the dynamic loader's own
// log for what it opens at run time, and the probe library for what it shows.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace kivpkg {

// The hicolor sizes the icon is installed in, besides the scalable SVG.
inline const QStringList iconSizes = {QStringLiteral("16"), QStringLiteral("32"),  QStringLiteral("48"),
                                      QStringLiteral("64"), QStringLiteral("128"), QStringLiteral("256"),
                                      QStringLiteral("512")};

struct Result {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
    // For failure messages: what was run and everything it said.
    QString describe;
};

inline Result run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  int timeoutMs = 180000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.describe = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
            QStringLiteral(" did not finish");
        return result;
    }
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    result.describe = QStringLiteral("%1 %2 -> %3%4\n--- stdout\n%5--- stderr\n%6")
                          .arg(program, arguments.join(QLatin1Char(' ')))
                          .arg(result.exitCode)
                          .arg(result.crashed ? QStringLiteral(" (crashed)") : QString())
                          .arg(result.out, result.err);
    return result;
}

// The package names of a Depends or Recommends field, without versions or architectures;
// every alternative of "a | b" counts.
inline QSet<QString> packageNames(const QString& field)
{
    QSet<QString> names;
    static const QRegularExpression separator(QStringLiteral("[,|]"));
    for (const QString& entry : field.split(separator, Qt::SkipEmptyParts)) {
        const QString name = entry.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

// The installed package that holds each file (dpkg -S), keyed by file.
inline QMap<QString, QString> owners(const QStringList& files)
{
    QMap<QString, QString> owner;
    if (files.isEmpty())
        return owner;
    // With /lib a link to /usr/lib, a package may have registered either spelling.
    QStringList asked = files;
    for (const QString& file : files)
        if (file.startsWith(QStringLiteral("/usr/lib/")))
            asked << file.mid(4);
    const Result found = run(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + asked);
    for (const QString& line : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "libqt6svg6:amd64: /usr/lib/.../libqsvg.so"
        const qsizetype at = line.indexOf(QStringLiteral(": /"));
        if (at <= 0)
            continue;
        QString file = line.mid(at + 2);
        if (!files.contains(file))
            file.prepend(QStringLiteral("/usr"));
        owner.insert(file, line.left(at).section(QLatin1Char(':'), 0, 0));
    }
    return owner;
}

// Where the dynamic loader finds a library by name ("libsecret-1.so.0" -> its path).
inline QMap<QString, QString> librarySearch()
{
    static const QMap<QString, QString> found = [] {
        QMap<QString, QString> paths;
        const QString ldconfig = QStandardPaths::findExecutable(QStringLiteral("ldconfig"),
                                                                {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        // "	libsecret-1.so.0 (libc6,x86-64) => /lib/x86_64-linux-gnu/libsecret-1.so.0"
        for (const QString& line : run(ldconfig, {QStringLiteral("-p")}).out.split(QLatin1Char('\n'))) {
            const QString name = line.trimmed().section(QLatin1Char(' '), 0, 0);
            const QString path = line.section(QStringLiteral(" => "), 1).trimmed();
            if (!name.isEmpty() && !path.isEmpty() && !paths.contains(name))
                paths.insert(name, path);
        }
        return paths;
    }();
    return found;
}

// One run of the app until the probe has seen `until` on screen for a second.
struct AppRun {
    Result result;
    QMap<QString, QStringList> probe; // "name" -> {"KivOne"}, "shown" -> every visible item
    QString unexpectedOutput;         // anything the app printed itself
    QStringList internetSockets;      // every AF_INET/AF_INET6 connect or send
    QStringList sessionBusUse;        // every attempt to reach the session bus
    QStringList openedAtRunTime;      // files Qt opened with dlopen, symlinks resolved
};

// `display` empty: no X display at all.
inline AppRun runApp(const QString& binary, const QStringList& arguments, const QString& platform,
                     const QString& display, const QString& scratch, const QString& probeLibrary, const QString& until)
{
    QDir(scratch).mkpath(QStringLiteral("home"));
    QDir(scratch).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(scratch + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString trace = scratch + QStringLiteral("/strace.txt");
    const QString loaderLog = scratch + QStringLiteral("/ld");
    const QString noBus = scratch + QStringLiteral("/no-session-bus");

    // A clean user: an empty home, no session bus, nothing of the caller's environment but
    // the display.
    const QProcessEnvironment caller = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), scratch + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + noBus);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
        if (caller.contains(QStringLiteral("XAUTHORITY")))
            env.insert(QStringLiteral("XAUTHORITY"), caller.value(QStringLiteral("XAUTHORITY")));
    }
    env.insert(QStringLiteral("KIVPROBE_UNTIL"), until);
    // In the sanitizer build the probe is instrumented too and preloaded ahead of the runtime;
    // leak checking cannot run under strace.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));

    const QStringList traced = {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                                QStringLiteral("-e"), QStringLiteral("trace=connect,sendto,sendmsg,sendmmsg"),
                                // Only the app gets the probe and the loader's log, not strace.
                                QStringLiteral("-E"), QStringLiteral("LD_PRELOAD=") + probeLibrary,
                                QStringLiteral("-E"), QStringLiteral("LD_DEBUG=files"), QStringLiteral("-E"),
                                QStringLiteral("LD_DEBUG_OUTPUT=") + loaderLog, binary};
    AppRun app;
    app.result = run(QStringLiteral("strace"), traced + arguments, env, 120000);

    QStringList unexpected;
    for (const QString& line : (app.result.out + app.result.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("kivprobe ")))
            app.probe[line.section(QLatin1Char(' '), 1, 1)] << line.section(QLatin1Char(' '), 2);
        else
            unexpected << line;
    }
    app.unexpectedOutput = unexpected.join(QLatin1Char('\n'));

    QFile calls(trace);
    if (calls.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromLocal8Bit(calls.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("AF_INET")))
                app.internetSockets << line;
            if (line.contains(noBus))
                app.sessionBusUse << line;
        }
    }

    // ld.so writes one log per process: "file=NAME [0];  dynamically loaded by LOADER [0]".
    // What Qt opened: whatever comes from its plugin and QML directories, and whatever else a
    // Qt library opened (libsecret, OpenSSL). Mesa's own driver loading belongs to the GL
    // packages. (In the sanitizer build its runtime, which intercepts dlopen, is named as the
    // loader of everything; the Qt directories still tell.)
    static const QRegularExpression dlopened(QStringLiteral("file=(\\S+) \\[\\d+\\];\\s+dynamically loaded by (\\S+)"));
    const QStringList qtDirectories = {
        QFileInfo(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalFilePath() + QLatin1Char('/'),
        QFileInfo(QLibraryInfo::path(QLibraryInfo::QmlImportsPath)).canonicalFilePath() + QLatin1Char('/')};
    QSet<QString> opened;
    for (const QFileInfo& log : QDir(scratch).entryInfoList({QStringLiteral("ld.*")}, QDir::Files)) {
        QFile file(log.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto matches = dlopened.globalMatch(QString::fromLocal8Bit(file.readAll()));
        while (matches.hasNext()) {
            const auto match = matches.next();
            QString path = match.captured(1);
            if (!path.startsWith(QLatin1Char('/')))
                path = librarySearch().value(path);
            // Names Qt only tried (hardware-capability variants, absent files) are left out.
            const QString real = QFileInfo(path).canonicalFilePath();
            const bool byQt = QFileInfo(match.captured(2)).fileName().startsWith(QStringLiteral("libQt6"));
            const bool ofQt = std::any_of(qtDirectories.cbegin(), qtDirectories.cend(),
                                          [&](const QString& dir) { return real.startsWith(dir); });
            if (!real.isEmpty() && (byQt || ofQt))
                opened.insert(real);
        }
    }
    app.openedAtRunTime = opened.values();
    app.openedAtRunTime.sort();
    return app;
}

} // namespace kivpkg
