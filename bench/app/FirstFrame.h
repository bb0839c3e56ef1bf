#pragma once
// Frame figures of a start-up benchmark: the monotonic clock, the CPU time the process has used
// (all its threads) and its resident memory, printed when a chosen frame has been shown.

#include "../BenchFixtures.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

inline long long kivMonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline long long kivCpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// What draws the windows shown so far: "software" (Qt Quick's software renderer) or "gpu".
inline const char* kivBenchRenderer()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->rendererInterface() &&
            quick->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            return "software";
    }
    return "gpu";
}

// "first-frame-ns …", "cpu-ns …", "rss-kb …" and "renderer software|gpu", one per line, read by
// bench/app/run.
inline void kivPrintFrameFigures()
{
    const long long now = kivMonotonicNs();
    const long long cpu = kivCpuNs();
    std::printf("first-frame-ns %lld\ncpu-ns %lld\nrss-kb %ld\nrenderer %s\n", now, cpu, kivResidentKilobytes(),
                kivBenchRenderer());
    std::fflush(stdout);
}

inline QQuickWindow* kivAppWindow(QQmlApplicationEngine& engine)
{
    return engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

// The item with this objectName under `root` (delegates included), or nullptr.
inline QQuickItem* kivBenchFind(QQuickItem* root, const QString& objectName)
{
    if (!root || root->objectName() == objectName)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = kivBenchFind(child, objectName))
            return found;
    }
    return nullptr;
}

// On screen: it and every ancestor visible and not transparent, with an area, inside the window.
inline bool kivBenchShown(QQuickItem* item)
{
    if (!item || !item->window() || item->width() <= 0 || item->height() <= 0)
        return false;
    for (QQuickItem* each = item; each; each = each->parentItem()) {
        if (!each->isVisible() || each->opacity() <= 0)
            return false;
    }
    const QRectF inScene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return inScene.intersects(QRectF(QPointF(0, 0), item->window()->size()));
}

// Calls `atFrame` as soon as the first frame has been presented whose scene was taken from an
// item tree in which `shown` held, on the thread that presented it (the GUI thread or the render
// thread): the clock read there is the frame's. `shown` is checked as each frame's scene is
// synchronised, while the GUI thread waits (also with the threaded render loop), so the frame
// reported is the first that carries those items, not merely the first after they were created.
inline void kivWhenFrameShows(QQuickWindow* window, std::function<bool()> shown, std::function<void()> atFrame)
{
    struct Watch {
        std::function<bool()> shown;
        std::function<void()> atFrame;
        std::atomic<bool> armed = false;
        std::atomic<bool> done = false;
    };
    auto watch = std::make_shared<Watch>();
    watch->shown = std::move(shown);
    watch->atFrame = std::move(atFrame);
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [watch] {
            if (!watch->armed && watch->shown())
                watch->armed = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [watch] {
            if (watch->armed && !watch->done.exchange(true))
                watch->atFrame();
        },
        Qt::DirectConnection);
}

// True when every named item is shown in the window.
inline bool kivAllShown(QQuickWindow* window, const QStringList& objectNames)
{
    for (const QString& name : objectNames) {
        if (!kivBenchShown(kivBenchFind(window->contentItem(), name)))
            return false;
    }
    return true;
}

inline void kivQuitSoon()
{
    QMetaObject::invokeMethod(
        qApp, [] { QGuiApplication::exit(0); }, Qt::QueuedConnection);
}

// Prints the figures at the first frame in which all the named items are shown, then quits.
inline bool kivReportFrameShowing(QQmlApplicationEngine& engine, const QStringList& objectNames)
{
    QQuickWindow* window = kivAppWindow(engine);
    if (!window)
        return false;
    kivWhenFrameShows(
        window, [window, objectNames] { return kivAllShown(window, objectNames); },
        [] {
            kivPrintFrameFigures();
            kivQuitSoon();
        });
    return true;
}

// Prints the figures when the window's first frame has been shown, then quits.
inline bool kivReportFirstFrame(QQmlApplicationEngine& engine)
{
    QQuickWindow* window = kivAppWindow(engine);
    if (!window)
        return false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            kivPrintFrameFigures();
            kivQuitSoon();
        },
        Qt::ConnectionType(Qt::SingleShotConnection | Qt::DirectConnection));
    return true;
}
