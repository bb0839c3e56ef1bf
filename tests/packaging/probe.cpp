// Preloaded into the real, unmodified app (LD_PRELOAD) by the packaging tests. Once the object
// named in KIVPROBE_UNTIL is visible and has stayed so for a second, it reports the app's
// identity and every visible named item on standard output ("kivprobe " lines) and quits the
// app; after KIVPROBE_LIMIT_MS (default 20000) it reports whatever is shown and quits.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("kivprobe %s\n", qPrintable(line));
    std::fflush(stdout);
}

void visibleNames(QQuickItem* item, QStringList& names)
{
    if (!item->isVisible())
        return;
    if (!item->objectName().isEmpty())
        names << item->objectName();
    for (QQuickItem* child : item->childItems())
        visibleNames(child, names);
}

QStringList shownNames()
{
    QStringList names;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isExposed())
            visibleNames(quick->contentItem(), names);
    }
    return names;
}

void report()
{
    say(QStringLiteral("name ") + QCoreApplication::applicationName());
    say(QStringLiteral("version ") + QCoreApplication::applicationVersion());
    say(QStringLiteral("organization ") + QCoreApplication::organizationName());
    say(QStringLiteral("domain ") + QCoreApplication::organizationDomain());
    say(QStringLiteral("desktop ") + QGuiApplication::desktopFileName());
    const bool icon = !QGuiApplication::windowIcon().pixmap(64, 64).isNull();
    say(QStringLiteral("icon ") + (icon ? QStringLiteral("drawn") : QStringLiteral("none")));
    for (const QString& name : shownNames())
        say(QStringLiteral("shown ") + name);
}

void watch()
{
    // The command line's QCoreApplication comes and goes first; the window's app is the one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QString until = qEnvironmentVariable("KIVPROBE_UNTIL");
    const int limit = qEnvironmentVariableIsSet("KIVPROBE_LIMIT_MS") ? qEnvironmentVariableIntValue("KIVPROBE_LIMIT_MS")
                                                                     : 20000;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, until, limit, elapsed = 0, shownFor = 0]() mutable {
        elapsed += timer->interval();
        shownFor = shownNames().contains(until) ? shownFor + timer->interval() : 0;
        // A second on screen leaves room for anything the screen would start on its own.
        if (shownFor >= 1000 || elapsed >= limit) {
            timer->stop();
            report();
            QCoreApplication::quit();
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)
