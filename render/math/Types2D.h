// Plain 2D value types of the renderer: the float point and the float rectangle
// (x1, y1, x2, y2 = left, top, right, bottom), copied freely by every render-side part.
#pragma once

#include <algorithm>

#include "render/math/Color.h"

namespace Rediduduv {
namespace Render {

struct PointF {
    float x = 0.0f;
    float y = 0.0f;

    constexpr PointF() = default;
    constexpr PointF(float px, float py) : x(px), y(py) {}

    constexpr PointF operator+(const PointF& o) const { return PointF(x + o.x, y + o.y); }
    constexpr PointF operator-(const PointF& o) const { return PointF(x - o.x, y - o.y); }
    constexpr PointF operator*(float s) const { return PointF(x * s, y * s); }
    constexpr bool operator==(const PointF& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const PointF& o) const { return !(*this == o); }
};

struct RectF {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;

    constexpr RectF() = default;
    constexpr RectF(float left, float top, float right, float bottom)
        : x1(left), y1(top), x2(right), y2(bottom) {}

    constexpr float Width() const { return x2 - x1; }
    constexpr float Height() const { return y2 - y1; }
    // Empty when it covers no area (also when a coordinate is NaN).
    constexpr bool IsEmpty() const { return !(x2 > x1) || !(y2 > y1); }
    constexpr bool IsNormal() const { return x1 <= x2 && y1 <= y2; }

    void SetEmpty() { x1 = y1 = x2 = y2 = 0.0f; }
    // The same rectangle with x1 <= x2 and y1 <= y2.
    RectF Normalized() const {
        return RectF(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    }

    constexpr bool Contains(float px, float py) const { return px >= x1 && px <= x2 && py >= y1 && py <= y2; }
    constexpr bool Contains(const PointF& p) const { return Contains(p.x, p.y); }
    constexpr bool Intersects(const RectF& o) const {
        return o.x1 <= x2 && o.x2 >= x1 && o.y1 <= y2 && o.y2 >= y1;
    }

    // Smallest rectangle holding both; an empty operand does not count.
    void Union(const RectF& o) {
        if (o.IsEmpty())
            return;
        if (IsEmpty()) {
            *this = o;
            return;
        }
        x1 = std::min(x1, o.x1);
        y1 = std::min(y1, o.y1);
        x2 = std::max(x2, o.x2);
        y2 = std::max(y2, o.y2);
    }
    // Grows to hold the point (no emptiness test: callers seed it with a first point).
    void Expand(float px, float py) {
        x1 = std::min(x1, px);
        y1 = std::min(y1, py);
        x2 = std::max(x2, px);
        y2 = std::max(y2, py);
    }
    // The overlap; false and an all-zero rectangle when there is none.
    bool Intersect(const RectF& o) {
        RectF r(std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2));
        if (!(r.x1 <= r.x2) || !(r.y1 <= r.y2)) {
            SetEmpty();
            return false;
        }
        *this = r;
        return true;
    }
    void Offset(float dx, float dy) {
        x1 += dx;
        x2 += dx;
        y1 += dy;
        y2 += dy;
    }
    void Inflate(float dx, float dy) {
        x1 -= dx;
        x2 += dx;
        y1 -= dy;
        y2 += dy;
    }

    constexpr bool operator==(const RectF& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
    constexpr bool operator!=(const RectF& o) const { return !(*this == o); }
};

} // namespace Render
} // namespace Rediduduv
