// SwfFont: the answers of an outline font from its tables.
#include "text/fonts/outline/SwfFont.h"

#include <cmath>
#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Answers metric, kerning, shape and character queries from tables that are filled before the
// queries come. Glyph indices from the code table select entries in the advance table and the
// shape array, and an index that stands for no glyph gets nominal sizes instead. Stored bounds are
// integers in twentieths and are divided by 20 on the way out. Where a glyph has no advance entry,
// its bounds are measured from the outline, by growing a rectangle over edge ends and curve
// extremes.
void SwfFontInclude(Render::RectF* r, float x, float y) {
    r->x1 = std::fmin(r->x1, x);
    r->y1 = std::fmin(r->y1, y);
    r->x2 = std::fmax(r->x2, x);
    r->y2 = std::fmax(r->y2, y);
}

// The extreme of a quadratic on one axis, when it lies inside the curve.
bool SwfFontQuadExtreme(float p0, float c, float p1, float* t) {
    // The derivative is zero at t = (p0 - c) / (p0 - 2c + p1). For 0, 10, 0 that is -10 / -20 =
    // 0.5, where the curve reaches 5. A zero denominator means the axis moves linearly, so the end
    // points already bound it.
    const float den = p0 - 2.0f * c + p1;
    if (den == 0.0f)
        return false;
    *t = (p0 - c) / den;
    return *t > 0.0f && *t < 1.0f;
}

} // namespace

SwfFont::SwfFont(const char* name, uint32_t flags) {
    SetName(name);
    fontFlags_ = flags | kHasLayout;
}

SwfFont::~SwfFont() {
    while (!shapes_.IsEmpty())
        shapes_.PopBack();
    Memory::Free(name_);
    name_ = nullptr;
}

void SwfFont::AdoptName(char* name) {
    Memory::Free(name_);
    name_ = name;
}

// Copies before AdoptName frees the old name, so the argument may be this font's own name_. A null
// argument or a failed allocation leaves the font without a name.
void SwfFont::SetName(const char* name) {
    char* copy = nullptr;
    if (name) {
        size_t n = std::strlen(name);
        copy = static_cast<char*>(Memory::Alloc(n + 1));
        if (copy)
            std::memcpy(copy, name, n + 1);
    }
    AdoptName(copy);
}

int32_t SwfFont::GetGlyphIndex(uint16_t code) const {
    const uint16_t* glyph = codeTable_.Get(code);
    return glyph ? int32_t(*glyph) : -1;
}

// An empty table means the font has no layout data, so the nominal width stands in; once the table
// has entries, an index outside it yields 0.
float SwfFont::GetAdvance(int32_t glyph) const {
    if (IsNoGlyph(glyph) || advances_.IsEmpty())
        return GetNominalGlyphWidth();
    return HasEntry(glyph) ? advances_[size_t(glyph)].advance : 0.0f;
}

float SwfFont::GetGlyphWidth(int32_t glyph) const {
    if (IsNoGlyph(glyph))
        return GetNominalGlyphWidth();
    // A stored width of 250 gives 12.5. Zero width, as for a blank glyph, falls through to the
    // advance.
    if (HasEntry(glyph) && advances_[size_t(glyph)].width != 0)
        return float(advances_[size_t(glyph)].width) / 20.0f;
    return GetAdvance(glyph);
}

float SwfFont::GetGlyphHeight(int32_t glyph) const {
    // Unlike the width, a stored height of 0 is returned as it is; the nominal height serves only
    // for no glyph or an empty table.
    if (!IsNoGlyph(glyph) && !advances_.IsEmpty())
        return HasEntry(glyph) ? float(advances_[size_t(glyph)].height) / 20.0f : 0.0f;
    return GetNominalGlyphHeight();
}

Render::RectF& SwfFont::GetGlyphBounds(int32_t glyph, Render::RectF* out) const {
    if (IsNoGlyph(glyph)) {
        *out = Render::RectF(0, 0, GetGlyphWidth(glyph), GetGlyphHeight(glyph));
        return *out;
    }
    // The advance entry wins over the outline, which is walked again on each call that lacks an
    // entry.
    if (HasEntry(glyph)) {
        const AdvanceEntry& e = advances_[size_t(glyph)];
        float w = float(e.width) / 20.0f;
        if (w == 0.0f)
            w = e.advance;
        const float x1 = float(e.x) / 20.0f;
        const float y1 = float(e.y) / 20.0f;
        *out = Render::RectF(x1, y1, x1 + w, y1 + float(e.height) / 20.0f);
        return *out;
    }
    *out = Render::RectF();
    // A negative index turns into a huge size_t here and fails the range test.
    if (size_t(glyph) < shapes_.GetSize() && shapes_[size_t(glyph)]) {
        Render::RectF r = ComputeShapeBounds(*shapes_[size_t(glyph)]);
        // A shape without edges comes back inverted from ComputeShapeBounds; this test keeps the
        // default rectangle in that case.
        if (r.x2 >= r.x1 && r.y2 >= r.y1)
            *out = r;
    }
    return *out;
}

float SwfFont::GetKerningAdjustment(uint16_t first, uint16_t second) const {
    // Must match the key packing in AddKerningPair: first 65 and second 86 give 65 + 86 * 65536 =
    // 5636161. The order of the pair matters.
    const float* v = kerning_.Get(uint32_t(first) | (uint32_t(second) << 16));
    return v ? *v : 0.0f;
}

const TextureGlyph* SwfFont::GetTextureGlyph(int32_t glyph) const {
    if (!textureData_ || glyph < 0 || uint32_t(glyph) >= textureData_->GetTextureGlyphCount())
        return nullptr;
    return &textureData_->GetTextureGlyph(uint32_t(glyph));
}

float SwfFont::GetTextureGlyphHeight() const {
    if (!textureData_)
        return 0.0f;
    // Two thirds of the nominal size: 48 gives 32.
    return float(double(textureData_->nominalSize) * 1024.0 / 1536.0);
}

SwfShapeDataNoStyles* SwfFont::GetGlyphShape(int32_t glyph) const {
    return glyph >= 0 && size_t(glyph) < shapes_.GetSize() ? shapes_[size_t(glyph)].Get() : nullptr;
}

int32_t SwfFont::GetCharValue(int32_t glyph) const {
    // Reverse look-up by a linear scan of the code table, so it costs far more than GetGlyphIndex.
    // When several codes share a glyph, the first in table order is returned.
    for (const auto& node : codeTable_) {
        if (int32_t(node.value) == glyph)
            return node.key;
    }
    return -1;
}

String& SwfFont::GetCharRanges(String* out) const {
    Array<uint16_t> codes;
    codes.Reserve(codeTable_.GetSize());
    for (const auto& node : codeTable_)
        codes.PushBack(node.key);
    return FormatCharRanges(codes.GetData(), codes.GetSize(), out);
}

Render::RectF SwfFont::ComputeShapeBounds(const ShapeData& shape) {
    // Starts inverted at infinity, so the first included point sets all four sides.
    Render::RectF r(INFINITY, INFINITY, -INFINITY, -INFINITY);
    ShapePathCursor cursor;
    cursor.position = shape.GetPathStart();
    float point[2];
    uint32_t styles[3];
    float c[6];
    // Each path and each edge consumes records, so the walk ends with the stored bytes.
    while (shape.NextPath(&cursor, point, styles) != ShapeData::kPathEnd) {
        float x = point[0], y = point[1];
        bool started = false;
        for (;;) {
            int32_t kind = shape.NextEdge(&cursor, c);
            if (kind == ShapeData::kEdgeEnd)
                break;
            // The path's start point counts only once an edge follows, so a path that merely moves
            // does not widen the bounds.
            if (!started) {
                SwfFontInclude(&r, x, y);
                started = true;
            }
            if (kind == ShapeData::kEdgeLine) {
                x = c[0];
                y = c[1];
            } else {
                const float ex = kind == ShapeData::kEdgeCubic ? c[4] : c[2];
                const float ey = kind == ShapeData::kEdgeCubic ? c[5] : c[3];
                float t;
                if (kind == ShapeData::kEdgeQuad) {
                    // A control point can lie outside the curve, so the curve is evaluated at its
                    // turning point on each axis instead of including c[0], c[1]. This needs x and
                    // y to be still the edge's start, which is why they advance only afterwards.
                    if (SwfFontQuadExtreme(x, c[0], ex, &t)) {
                        const float u = 1.0f - t;
                        SwfFontInclude(&r, u * u * x + 2 * u * t * c[0] + t * t * ex,
                                       u * u * y + 2 * u * t * c[1] + t * t * ey);
                    }
                    if (SwfFontQuadExtreme(y, c[1], ey, &t)) {
                        const float u = 1.0f - t;
                        SwfFontInclude(&r, u * u * x + 2 * u * t * c[0] + t * t * ex,
                                       u * u * y + 2 * u * t * c[1] + t * t * ey);
                    }
                }
                x = ex;
                y = ey;
            }
            SwfFontInclude(&r, x, y);
        }
    }
    return r;
}

} // namespace RIr
} // namespace Rediduduv
