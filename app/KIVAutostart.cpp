#include "app/KIVAutostart.h"

#include "kivconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// An argument of an entry's Exec key, quoted as the desktop entry rules ask: a reserved
// character puts the whole argument in double quotes, inside which ", `, $ and \ take a
// backslash; a % is doubled everywhere (it would start a field code). Empty when the argument
// holds a control character, which an Exec line cannot carry.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted;
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (c.category() == QChar::Other_Control)
            return {};
        if (reserved.contains(c))
            needsQuotes = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    if (!needsQuotes)
        return argument.contains(QLatin1Char('%')) ? quoted : argument;
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A value of the string type: the file's own escape for the backslash comes on top.
QString stringValue(QString value)
{
    return value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

} // namespace

KIVAutostart::KIVAutostart(QString program)
    : m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
}

QString KIVAutostart::entryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/" KIV_APP_ID ".desktop"));
}

QString KIVAutostart::entry(const QString& program)
{
    const QString exec = execArgument(program);
    if (exec.isEmpty() || !QDir::isAbsolutePath(program))
        return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=" KIV_APP_NAME "\n"
                          "Exec=%1 --background\n"
                          "Icon=" KIV_APP_ID "\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(stringValue(exec));
}

bool KIVAutostart::enabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // What desktops write into the entry when the person turns it off in their settings.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool KIVAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    const QString text = entry(m_program);
    if (text.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}
