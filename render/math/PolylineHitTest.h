// Point tests against collected polylines: nonzero winding over the finished paths, and the
// round-jointed stroke (bands along segments plus discs at every point). Paths are not closed
// implicitly. Points are anything indexable with .x/.y, paths anything with .first/.count,
// so a collector can pass its own (paged) storage.
#pragma once

#include <cmath>
#include <cstdint>

namespace Rediduduv {
namespace Render {

struct PolylinePath {
    uint32_t first; // index of the path's first point
    uint32_t count; // number of points
};

namespace PolylineHitTestDetail {

// A path record whose range leaves the point list is skipped rather than read past the end.
template <class Path> inline bool PathFits(const Path& path, uint32_t pointCount) {
    return path.count >= 2 && path.first < pointCount && path.count <= pointCount - path.first;
}

} // namespace PolylineHitTestDetail

template <class Points, class Paths>
bool PolylineHitTestNonZero(const Points& points, uint32_t pointCount, const Paths& paths, uint32_t pathCount,
                            float px, float py) {
    if (pathCount == 0)
        return false;
    int winding = 0;
    for (uint32_t p = 0; p < pathCount; ++p) {
        const auto& path = paths[p];
        if (!PolylineHitTestDetail::PathFits(path, pointCount))
            continue;
        for (uint32_t i = path.first + 1; i < path.first + path.count; ++i) {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            if (a.y == b.y)
                continue;
            const bool up = b.y > a.y;
            const float loX = up ? a.x : b.x, loY = up ? a.y : b.y;
            const float hiX = up ? b.x : a.x, hiY = up ? b.y : a.y;
            if (loY <= py && py < hiY && (hiY - loY) * (px - hiX) - (hiX - loX) * (py - hiY) > 0.0f)
                winding += up ? 1 : -1;
        }
    }
    return winding != 0;
}

template <class Points, class Paths>
bool PolylineHitTestRoundStroke(const Points& points, uint32_t pointCount, const Paths& paths,
                                uint32_t pathCount, float width, float px, float py) {
    const float h = width * 0.5f;
    for (uint32_t p = 0; p < pathCount; ++p) {
        const auto& path = paths[p];
        if (!PolylineHitTestDetail::PathFits(path, pointCount))
            continue;
        for (uint32_t i = path.first + 1; i < path.first + path.count; ++i) {
            const float sx = points[i - 1].x, sy = points[i - 1].y;
            const float ex = points[i].x, ey = points[i].y;
            const float dx = ex - sx, dy = ey - sy;
            if ((px - sx) * dx + (py - sy) * dy < 0.0f || (px - ex) * dx + (py - ey) * dy > 0.0f)
                continue;
            const float len = std::sqrt(dx * dx + dy * dy);
            float dist;
            if (len == 0.0f)
                dist = std::sqrt((px - sx) * (px - sx) + (py - sy) * (py - sy));
            else
                dist = ((px - ex) * (ey - sy) - (py - ey) * (ex - sx)) / len;
            if (std::fabs(dist) <= h)
                return true;
        }
    }
    // Discs at every collected point, in a finished path or not.
    for (uint32_t i = 0; i < pointCount; ++i) {
        const float dx = px - points[i].x, dy = py - points[i].y;
        if (dx * dx + dy * dy <= h * h)
            return true;
    }
    return false;
}

} // namespace Render
} // namespace Rediduduv
