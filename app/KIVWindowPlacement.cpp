#include "app/KIVWindowPlacement.h"

#include <QGuiApplication>
#include <algorithm>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace {
const QString geometryKey = QStringLiteral("window/geometry");
const QString maximizedKey = QStringLiteral("window/maximized");
} // namespace

KIVWindowPlacement::KIVWindowPlacement(QObject* parent)
    : QObject(parent)
{
    QSettings settings;
    const QRect saved = settings.value(geometryKey).toRect();
    m_maximized = settings.value(maximizedKey, false).toBool();
    QList<QRect> screens;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            screens << primary->availableGeometry();
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
    }
    bool placed = false;
    if (saved.isValid())
        m_geometry = fitted(saved, screens, &placed);
    if (!placed && !screens.isEmpty()) {
        m_geometry.setSize(m_geometry.size().boundedTo(screens.first().size()));
        m_geometry.moveCenter(screens.first().center());
    }
}

QRect KIVWindowPlacement::fitted(QRect geometry, const QList<QRect>& screens, bool* placed)
{
    *placed = false;
    for (const QRect& screen : screens) {
        if (!screen.intersects(geometry))
            continue;
        geometry.setSize(geometry.size().boundedTo(screen.size()));
        // Keep the whole window, title bar included, on that screen.
        geometry.moveLeft(std::clamp(geometry.left(), screen.left(), screen.right() - geometry.width() + 1));
        geometry.moveTop(std::clamp(geometry.top(), screen.top(), screen.bottom() - geometry.height() + 1));
        *placed = true;
        return geometry;
    }
    // Its screen is gone: keep the size the person chose (as far as the first screen allows)
    // and let the system place it.
    if (!screens.isEmpty())
        geometry.setSize(geometry.size().boundedTo(screens.first().size()));
    return geometry;
}

void KIVWindowPlacement::remember(QWindow* window)
{
    if (!window)
        return;
    QSettings settings;
    const bool maximized = window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    settings.setValue(maximizedKey, maximized);
    // A maximised window keeps the normal geometry it had before.
    if (!maximized)
        settings.setValue(geometryKey, window->geometry());
}
