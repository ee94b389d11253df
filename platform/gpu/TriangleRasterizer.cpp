// Scan conversion of one triangle. Coverage is decided exactly in 24.8 fixed point with the
// top-left rule; attributes come from plane equations evaluated at pixel centres.
#include "platform/gpu/TriangleRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rediduduv::Platform::Gpu {

namespace {
// Turns a clip-space triangle into pixel spans that are depth-tested, shaded and written through
// the output merger. Begin has to come first, because it stores the setup and derives the guard
// band, depth range and work flags that later steps read. DrawTriangle projects a triangle inside
// all planes directly, drops one wholly outside a plane, and sends the rest through DrawClipped.
// Rasterize sets up attribute planes and finds the covered range of each row, and ShadeSpan
// handles one run of pixels in member buffers, so an object can draw only one triangle at a time.
constexpr float kRasterMinW = 1e-5f;
// Cutting a convex polygon by a plane adds at most one vertex, so a triangle has no more than 3 +
// 7 = 10 after the seven planes.
constexpr int kRasterMaxClipVertices = 12;

// Integer division truncates towards zero, so negative values need their own form: -1 over 256
// gives -((1 + 255) / 256) = -1, not 0.
inline int64_t RasterFloorDiv(int64_t a, int64_t b) { // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int64_t RasterCeilDiv(int64_t a, int64_t b) {
    return -RasterFloorDiv(-a, b);
}

// Works in clip space before the division by w, where varyings are linear along an edge. Entries
// beyond `varyings` are left unset; later steps read just varyingCount_ of them.
inline void RasterLerp(const VertexOutput& a, const VertexOutput& b, float t, uint32_t varyings,
                       VertexOutput& out) {
    for (int i = 0; i < 4; ++i)
        out.position[i] = a.position[i] + t * (b.position[i] - a.position[i]);
    for (uint32_t i = 0; i < varyings; ++i)
        out.varyings[i] = a.varyings[i] + t * (b.varyings[i] - a.varyings[i]);
}
} // namespace

void TriangleRasterizer::Begin(const RasterSetup& setup) {
    setup_ = setup;
    varyingCount_ = setup.pixelProgram ? std::min(setup.pixelProgram->varyingCount, kMaxVaryings) : 0;
    // Both flags need a merger, and DrawTriangle returns when neither is set, so ShadeSpan can
    // dereference it without a check.
    depthWork_ = setup.merger && setup.merger->HasDepthStencilWork();
    // A program that may discard has to run even without colour writes, because its discards
    // decide which pixels commit depth.
    shade_ = setup.pixelProgram && setup.pixelStage && setup.merger &&
             (setup.merger->WritesColor() || setup.pixelProgram->mayDiscard);
    // Keep projected coordinates well inside the fixed-point range.
    float extent = std::max({std::fabs(setup.viewport.width), std::fabs(setup.viewport.height), 1.0f});
    // For a viewport 1920 wide the guard is about 17, so triangles reaching up to 17 times w
    // sideways skip clipping and are cut by the pixel bounds instead. It is never below 1, the
    // plain view volume.
    guard_ = std::max(1.0f, 32768.0f / extent);
    // The viewport may run from far to near. Sorting gives the later clamp a valid range, while
    // Project keeps the original direction.
    minDepth_ = std::min(setup.viewport.minDepth, setup.viewport.maxDepth);
    maxDepth_ = std::max(setup.viewport.minDepth, setup.viewport.maxDepth);
    minDepth_ = std::clamp(minDepth_, 0.0f, 1.0f);
    maxDepth_ = std::clamp(maxDepth_, 0.0f, 1.0f);
}

void TriangleRasterizer::DrawTriangle(const VertexOutput& a, const VertexOutput& b, const VertexOutput& c) {
    if (!shade_ && !depthWork_)
        return;
    if (setup_.clipX0 >= setup_.clipX1 || setup_.clipY0 >= setup_.clipY1)
        return;
    const float g = guard_;
    // One bit for each plane of DrawClipped, in the same order. The two must stay in step, or
    // triangles that need cutting could be drawn uncut.
    auto outcode = [&](const VertexOutput& v) {
        float x = v.position[0], y = v.position[1], z = v.position[2], w = v.position[3];
        uint32_t code = 0;
        // The negated test also marks a NaN w as outside.
        if (!(w > kRasterMinW))
            code |= 1;
        if (setup_.depthClip) {
            if (z < 0.0f)
                code |= 2;
            if (z > w)
                code |= 4;
        }
        if (x < -g * w)
            code |= 8;
        if (x > g * w)
            code |= 16;
        if (y < -g * w)
            code |= 32;
        if (y > g * w)
            code |= 64;
        return code;
    };
    uint32_t ca = outcode(a), cb = outcode(b), cc = outcode(c);
    // A shared bit means that the three vertices lie outside the same plane, so nothing can be
    // visible.
    if (ca & cb & cc)
        return;
    if ((ca | cb | cc) == 0) {
        ScreenVertex s[3];
        Project(a, s[0]);
        Project(b, s[1]);
        Project(c, s[2]);
        Rasterize(s[0], s[1], s[2]);
        return;
    }
    DrawClipped(a, b, c);
}

// Cuts the polygon by one plane after another, reading from one buffer and writing to the other,
// then draws what is left as a fan.
void TriangleRasterizer::DrawClipped(const VertexOutput& a, const VertexOutput& b, const VertexOutput& c) {
    VertexOutput buffers[2][kRasterMaxClipVertices];
    VertexOutput* in = buffers[0];
    VertexOutput* out = buffers[1];
    in[0] = a;
    in[1] = b;
    in[2] = c;
    int count = 3;
    const float g = guard_;
    for (int plane = 0; plane < 7 && count >= 3; ++plane) {
        // Without depth clipping, z may leave its range here; ShadeSpan clamps it per pixel.
        if (!setup_.depthClip && (plane == 1 || plane == 2))
            continue;
        // Zero or more on the inner side of the plane. Plane 0 keeps w at or near kRasterMinW and
        // above, which bounds the 1/w taken in Project.
        auto distance = [&](const VertexOutput& v) {
            float x = v.position[0], y = v.position[1], z = v.position[2], w = v.position[3];
            switch (plane) {
            case 0:
                return w - kRasterMinW;
            case 1:
                return z;
            case 2:
                return w - z;
            case 3:
                return x + g * w;
            case 4:
                return g * w - x;
            case 5:
                return y + g * w;
            default:
                return g * w - y;
            }
        };
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const VertexOutput& p = in[i];
            const VertexOutput& q = in[(i + 1) % count];
            float dp = distance(p), dq = distance(q);
            bool pin = dp >= 0.0f, qin = dq >= 0.0f;
            if (pin && n < kRasterMaxClipVertices)
                out[n++] = p;
            // The edge crosses the plane, so the two distances differ and the divisor is not 0.
            // With dp = 3 and dq = -1, t is 0.75.
            if (pin != qin && n < kRasterMaxClipVertices) {
                float t = dp / (dp - dq);
                RasterLerp(p, q, t, varyingCount_, out[n++]);
            }
        }
        // After the swap `in` holds the newest polygon, which is why the fan below reads from it.
        std::swap(in, out);
        count = n;
    }
    if (count < 3)
        return;
    // The polygon is convex, so a fan around its first vertex covers it and keeps the winding,
    // which facing and culling depend on.
    ScreenVertex first, prev, next;
    Project(in[0], first);
    Project(in[1], prev);
    for (int i = 2; i < count; ++i) {
        Project(in[i], next);
        Rasterize(first, prev, next);
        prev = next;
    }
}

// Needs w above zero, which the outcode test or clipping has ensured. With a viewport 800 wide
// starting at 0, x / w = 0.5 lands at 600; y is flipped because screen rows grow downwards.
void TriangleRasterizer::Project(const VertexOutput& in, ScreenVertex& out) const {
    const Viewport& vp = setup_.viewport;
    float invW = 1.0f / in.position[3];
    out.invW = invW;
    out.x = vp.topLeftX + (in.position[0] * invW + 1.0f) * 0.5f * vp.width;
    out.y = vp.topLeftY + (1.0f - in.position[1] * invW) * 0.5f * vp.height;
    out.z = vp.minDepth + in.position[2] * invW * (vp.maxDepth - vp.minDepth);
    // Varyings are not linear on screen, but varying / w and 1 / w are; ShadeSpan divides one by
    // the other to get the value back.
    for (uint32_t i = 0; i < varyingCount_; ++i)
        out.v[i] = in.varyings[i] * invW;
}

void TriangleRasterizer::Rasterize(const ScreenVertex& s0, const ScreenVertex& s1, const ScreenVertex& s2) {
    // llround has no usable result for infinities or NaN.
    if (!std::isfinite(s0.x) || !std::isfinite(s0.y) || !std::isfinite(s1.x) || !std::isfinite(s1.y) ||
        !std::isfinite(s2.x) || !std::isfinite(s2.y))
        return;
    const ScreenVertex* v[3] = {&s0, &s1, &s2};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        // Snaps to 1/256 pixel: 10.3 becomes 2637. Equal vertices of neighbouring triangles snap
        // to equal integers, so a shared edge is exactly the same line for both.
        X[i] = std::llround(double(v[i]->x) * 256.0);
        Y[i] = std::llround(double(v[i]->y) * 256.0);
    }
    // Twice the signed area, in units of 1/65536 square pixel. Leaving at 0 also keeps det, the
    // divisor of the planes, away from zero.
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0)
        return;
    // Positive area: clockwise on screen (y grows downwards).
    bool clockwise = area > 0;
    // Taken from the winding before the swap below, and kept for the depth-stencil test and the
    // pixel program.
    front_ = setup_.frontCounterClockwise ? !clockwise : clockwise;
    if ((setup_.cull == CullMode::Front && front_) || (setup_.cull == CullMode::Back && !front_))
        return;
    // The edge tests expect clockwise order. The vertex pointers are swapped along with the
    // coordinates so that attributes stay with their corners.
    if (!clockwise) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }

    // Attribute planes over the snapped positions.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double x1 = X[1] / 256.0 - x0, y1 = Y[1] / 256.0 - y0;
    const double x2 = X[2] / 256.0 - x0, y2 = Y[2] / 256.0 - y0;
    const double det = double(area) / 65536.0;
    // Solves f = a * x + b * y + c through three corners. Corners (0, 0), (4, 0) and (0, 4) with
    // values 0, 4 and 8 give a = 1, b = 2 and c = 0.
    auto plane = [&](float f0, float f1, float f2) {
        double e1 = double(f1) - f0, e2 = double(f2) - f0;
        double a = (e1 * y2 - e2 * y1) / det;
        double b = (e2 * x1 - e1 * x2) / det;
        return Plane{a, b, double(f0) - a * x0 - b * y0};
    };
    z_ = plane(v[0]->z, v[1]->z, v[2]->z);
    w_ = plane(v[0]->invW, v[1]->invW, v[2]->invW);
    for (uint32_t k = 0; k < varyingCount_; ++k)
        varyings_[k] = plane(v[0]->v[k], v[1]->v[k], v[2]->v[k]);

    // Comes after the planes, since ShadeSpan evaluates them for wireframe pixels too.
    if (setup_.fill == FillMode::Wireframe) {
        ScreenVertex ordered[3] = {*v[0], *v[1], *v[2]};
        Wireframe(ordered);
        return;
    }

    // Pixel centres at (px + 0.5, py + 0.5), i.e. 256 * p + 128 in fixed point.
    int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // Rounds inwards to pixels whose centres can be covered: minX = 300 gives pixel 1, centre 384,
    // and maxX = 1000 gives pixel 3, centre 896. The clip bounds are exclusive at the right and
    // bottom.
    int64_t px0 = std::max<int64_t>(RasterCeilDiv(minX - 128, 256), setup_.clipX0);
    int64_t px1 = std::min<int64_t>(RasterFloorDiv(maxX - 128, 256), setup_.clipX1 - 1);
    int64_t py0 = std::max<int64_t>(RasterCeilDiv(minY - 128, 256), setup_.clipY0);
    int64_t py1 = std::min<int64_t>(RasterFloorDiv(maxY - 128, 256), setup_.clipY1 - 1);
    if (px0 > px1 || py0 > py1)
        return;

    // A directed edge from corner a to corner b. The value dx * (y - ya) - dy * (x - xa) is
    // positive on the inner side, and bias is the smallest value that counts as covered.
    struct Edge {
        int64_t dx, dy, xa, ya, bias;
    } edges[3];
    for (int e = 0; e < 3; ++e) {
        int a = e, b = (e + 1) % 3;
        Edge& E = edges[e];
        E.dx = X[b] - X[a];
        E.dy = Y[b] - Y[a];
        E.xa = X[a];
        E.ya = Y[a];
        // Top edge: horizontal and going right; left edge: going up (clockwise winding).
        bool topLeft = (E.dy == 0 && E.dx > 0) || E.dy < 0;
        // A value of 0 means the centre lies exactly on the edge. Top and left edges accept it and
        // others do not, so two triangles sharing that edge never both draw the pixel or both miss
        // it.
        E.bias = topLeft ? 0 : 1;
    }
    for (int64_t py = py0; py <= py1; ++py) {
        int64_t centreY = py * 256 + 128;
        int64_t lo = px0, hi = px1;
        for (const Edge& E : edges) {
            // E(px) = c + s * px must be >= bias.
            int64_t s = -E.dy * 256;
            int64_t c = E.dx * (centreY - E.ya) - E.dy * (128 - E.xa);
            // Solves for the first and last covered pixel instead of testing each one. With s =
            // 512, c = -1000 and bias 0, lo is 2, since pixel 1 gives -488 and pixel 2 gives 24. A
            // horizontal edge has s = 0 and accepts or empties the whole row.
            if (s > 0)
                lo = std::max(lo, RasterCeilDiv(E.bias - c, s));
            else if (s < 0)
                hi = std::min(hi, RasterFloorDiv(c - E.bias, -s));
            else if (c < E.bias)
                hi = lo - 1;
        }
        // The member buffers and the pixel program take at most kMaxSpan pixels: a run of 150 is
        // split into 64, 64 and 22.
        for (int64_t x = lo; x <= hi; x += kMaxSpan) {
            uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kMaxSpan, hi - x + 1));
            ShadeSpan(static_cast<int32_t>(py), static_cast<int32_t>(x), n);
        }
    }
}

void TriangleRasterizer::Wireframe(const ScreenVertex* v) {
    for (int e = 0; e < 3; ++e) {
        const ScreenVertex& a = v[e];
        const ScreenVertex& b = v[(e + 1) % 3];
        float dx = b.x - a.x, dy = b.y - a.y;
        int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
        // At least one step, so an edge whose ends coincide does not divide by zero.
        steps = std::clamp(steps, 1, 1 << 16);
        for (int s = 0; s <= steps; ++s) {
            float t = float(s) / float(steps);
            int32_t px = static_cast<int32_t>(std::floor(a.x + t * dx));
            int32_t py = static_cast<int32_t>(std::floor(a.y + t * dy));
            // Rasterize returns before computing its pixel bounds for wireframe, so clipping to
            // them happens here for each point.
            if (px >= setup_.clipX0 && px < setup_.clipX1 && py >= setup_.clipY0 && py < setup_.clipY1)
                ShadeSpan(py, px, 1);
        }
    }
}

// Tests depth before shading to skip hidden pixels, but commits depth afterwards, once discards
// are known. The mask in live_ links the steps: the test, the program and both writes share it.
void TriangleRasterizer::ShadeSpan(int32_t y, int32_t x, uint32_t count) {
    const double cx = x + 0.5, cy = y + 0.5;
    if (depthWork_) {
        // Depth after the division by w is linear on screen, so it needs no perspective
        // correction.
        double zr = z_.a * cx + z_.b * cy + z_.c;
        for (uint32_t i = 0; i < count; ++i)
            depth_[i] = std::clamp(float(zr + z_.a * i), minDepth_, maxDepth_);
    }
    std::memset(live_, 1, count);
    OutputMerger& merger = *setup_.merger;
    if (depthWork_) {
        merger.TestDepthStencil(x, y, count, depth_, front_, live_);
        uint32_t any = 0;
        for (uint32_t i = 0; i < count; ++i)
            any |= live_[i];
        // With no live pixel left, the program and both writes are skipped.
        if (!any)
            return;
    }
    if (shade_) {
        const uint32_t n = varyingCount_;
        float vr[kMaxVaryings], va[kMaxVaryings];
        const double wr = w_.a * cx + w_.b * cy + w_.c;
        const float wa = float(w_.a);
        for (uint32_t k = 0; k < n; ++k) {
            vr[k] = float(varyings_[k].a * cx + varyings_[k].b * cy + varyings_[k].c);
            va[k] = float(varyings_[k].a);
        }
        for (uint32_t i = 0; i < count; ++i) {
            // The plane w_ holds 1 / w, so its reciprocal restores w: a stored 1.5 with 1 / w =
            // 0.5 gives back the varying 3.
            float rw = 1.0f / (float(wr) + wa * float(i));
            float* o = values_ + i * n;
            for (uint32_t k = 0; k < n; ++k)
                o[k] = (vr[k] + va[k] * float(i)) * rw;
        }
        if (n) {
            // Perspective makes the change differ from pixel to pixel. It is measured from the
            // span's first pixel to its right and lower neighbours, and that single value serves
            // the whole span.
            float rw0 = 1.0f / float(wr);
            float rwx = 1.0f / float(wr + w_.a);
            float rwy = 1.0f / float(wr + w_.b);
            for (uint32_t k = 0; k < n; ++k) {
                float v0 = vr[k] * rw0;
                ddx_[k] = (vr[k] + va[k]) * rwx - v0;
                ddy_[k] = (vr[k] + float(varyings_[k].b)) * rwy - v0;
            }
        }
        PixelSpan span{x, y, count, n, values_, ddx_, ddy_, front_, color_, live_};
        setup_.pixelProgram->run(*setup_.pixelStage, span);
    }
    // Receives live_ as the program left it, so discarded pixels are marked before depth is
    // stored.
    if (depthWork_)
        merger.CommitDepthStencil(x, y, count, depth_, front_, live_);
    if (shade_)
        merger.WriteColor(x, y, count, color_, live_);
}

} // namespace Rediduduv::Platform::Gpu
