#pragma once
// The two social surfaces. Each has its own feed, publishing endpoint and post limit.

#include <QString>
#include <array>
#include <optional>

enum class KIVSurface { live, plus };

// Identity on the wire ("kivlive", "kivplus"): keys the capability map and names a feed's posts.
QString kivSurfaceRawValue(KIVSurface surface);
// The feed's display name ("KivLive", "KivPlus").
QString kivSurfaceTitle(KIVSurface surface);
// Path segment of the feed and publish endpoints ("live", "plus").
QString kivSurfaceAPIPath(KIVSurface surface);
// Longest post, in Unicode scalar values.
qint64 kivSurfaceMaxLength(KIVSurface surface);
// Exact, case-sensitive match on the raw value.
std::optional<KIVSurface> kivSurfaceFromRawValue(const QString& rawValue);
// live, then plus.
constexpr std::array<KIVSurface, 2> kivAllSurfaces()
{
    return {KIVSurface::live, KIVSurface::plus};
}
