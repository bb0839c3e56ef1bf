/*
 * Gives each surface its names and post limit; every two-way choice here tests for live and treats
 * anything else as plus, so a third surface would need its own case in each.
 */
#include "social/KIVSurface.h"

QString kivSurfaceRawValue(KIVSurface surface)
{
    return surface == KIVSurface::live ? QStringLiteral("kivlive") : QStringLiteral("kivplus");
}

QString kivSurfaceTitle(KIVSurface surface)
{
    return surface == KIVSurface::live ? QStringLiteral("KivLive") : QStringLiteral("KivPlus");
}

QString kivSurfaceAPIPath(KIVSurface surface)
{
    return surface == KIVSurface::live ? QStringLiteral("live") : QStringLiteral("plus");
}

qint64 kivSurfaceMaxLength(KIVSurface surface)
{
    return surface == KIVSurface::live ? 10000 : 280;
}

std::optional<KIVSurface> kivSurfaceFromRawValue(const QString& rawValue)
{
    // Searches through the forward mapping, so the names are written only once; "kivplus" gives
    // plus, while "plus" or "KivPlus" gives nothing.
    for (KIVSurface surface : kivAllSurfaces()) {
        if (kivSurfaceRawValue(surface) == rawValue)
            return surface;
    }
    return std::nullopt;
}
