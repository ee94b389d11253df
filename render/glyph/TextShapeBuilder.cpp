// The text shape: walks the layout's records once per layer, placing each glyph's outline at the
// pen scaled from the font's 1024-unit em to the record's size, inline images as textured
// rectangles, and the rectangles of the layout.
#include "render/glyph/TextShapeBuilder.h"

#include <algorithm>

#include "kernel/log/Log.h"
#include "render/font/Font.h"
#include "render/glyph/TextLayout.h"
#include "render/image/Image.h"
#include "render/shape/SwfShapeData.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"

namespace Rediduduv {
namespace Render {

namespace {

using RIr::ComplexFill;
using RIr::ShapeData;
using RIr::ShapePathBuilder;
using RIr::ShapePathCursor;

// Fill styles by colour: a text has few colours, so a short list searched in order.
class ColourFills {
public:
    explicit ColourFills(ShapePathBuilder* shape) : shape_(shape) {}
    // The 1-based fill of colour (0 when memory ran out).
    uint32_t Get(uint32_t colour) {
        for (uint32_t i = 0; i < count_; ++i)
            if (colours_[i] == colour)
                return fills_[i];
        const uint32_t fill = shape_->AddFillStyle(colour);
        if (count_ < kCached && fill) {
            colours_[count_] = colour;
            fills_[count_] = fill;
            ++count_;
        }
        return fill;
    }

private:
    static constexpr uint32_t kCached = 32;
    ShapePathBuilder* shape_;
    uint32_t colours_[kCached];
    uint32_t fills_[kCached];
    uint32_t count_ = 0;
};

// Starts a layer on the first path after Begin.
class LayerWriter {
public:
    explicit LayerWriter(ShapePathBuilder* shape) : shape_(shape) {}
    void Begin() { open_ = false; }
    void Path(uint32_t fill0, uint32_t fill1, float x, float y) {
        if (!open_) {
            shape_->BeginShape();
            open_ = true;
        }
        shape_->BeginPath(fill0, fill1, 0);
        shape_->MoveTo(x, y);
    }
    // A closed rectangle filled on its inside whatever its winding.
    void Rect(const RectF& r, uint32_t fill) {
        if (!fill || !(r.x2 > r.x1) || !(r.y2 > r.y1))
            return;
        Path(0, fill, r.x1, r.y1);
        shape_->LineTo(r.x2, r.y1);
        shape_->LineTo(r.x2, r.y2);
        shape_->LineTo(r.x1, r.y2);
        shape_->LineTo(r.x1, r.y1);
        shape_->EndPath();
    }

private:
    ShapePathBuilder* shape_;
    bool open_ = false;
};

// tan(-0.25): the slant of faux italics, 0.25 radians.
constexpr float kItalicShear = -0.255341921f;

RectF Intersect(const RectF& a, const RectF& b) {
    return RectF(std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2));
}

// An inline image with its left edge at the pen x and its baseline row (baseOffset pixels below
// its top) on the line y, each pixel scaleX by scaleY layout units, in a layer of its own (images
// draw between the highlights and the glyphs). Clipped by intersecting the rectangle: the fill
// matrix keeps the texture in place.
void AddImage(LayerWriter& out, ShapePathBuilder* shape, Heap* heap, const TextImageRecord& image, float x,
              float y, const RectF& clip) {
    if (!image.image || !(image.scaleX > 0.0f) || !(image.scaleY > 0.0f))
        return;
    const ImageRect pixels = image.image->GetRect();
    const float w = float(pixels.x2) - float(pixels.x1), h = float(pixels.y2) - float(pixels.y1);
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    const float top = y - image.scaleY * image.baseOffset;
    const RectF box = Intersect(RectF(x, top, x + image.scaleX * w, top + image.scaleY * h), clip);
    if (!(box.x2 > box.x1) || !(box.y2 > box.y1))
        return;
    Ptr<ComplexFill> fill = AdoptRef(heap ? new (heap) ComplexFill : new ComplexFill);
    if (!fill)
        return;
    fill->image = image.image;
    // Layout units to image pixels.
    fill->matrix = Matrix2x4::FromAffine(1.0f / image.scaleX, 0.0f, -x / image.scaleX, 0.0f,
                                         1.0f / image.scaleY, -top / image.scaleY);
    fill->fillMode = uint16_t(ComplexFill::kFillClamp | ComplexFill::kFillSmooth);
    out.Begin();
    out.Rect(box, shape->AddFillStyle(0, fill.Get()));
}

// The glyph's outline at pen (x, y), scale layout units per font unit. shear slants x by that
// much per font unit of y below the line y = -descent (0: upright).
void AddGlyph(LayerWriter& out, ShapePathBuilder* shape, const ShapeData& glyph, float x, float y,
              float scale, float shear, float descent, uint32_t fill) {
    auto px = [&](float gx, float gy) { return x + (gx + shear * (gy + descent)) * scale; };
    ShapePathCursor cursor;
    cursor.position = glyph.GetPathStart();
    float point[2];
    uint32_t styles[3];
    float c[6];
    while (glyph.NextPath(&cursor, point, styles) != ShapeData::kPathEnd) {
        if (!styles[0] && !styles[1]) {
            glyph.SkipEdges(&cursor);
            continue;
        }
        bool open = false;
        for (;;) {
            const int32_t edge = glyph.NextEdge(&cursor, c);
            if (edge == ShapeData::kEdgeEnd)
                break;
            if (!open) {
                out.Path(styles[0] ? fill : 0, styles[1] ? fill : 0, px(point[0], point[1]),
                         y + point[1] * scale);
                open = true;
            }
            if (edge == ShapeData::kEdgeLine)
                shape->LineTo(px(c[0], c[1]), y + c[1] * scale);
            else if (edge == ShapeData::kEdgeQuad)
                shape->QuadTo(px(c[0], c[1]), y + c[1] * scale, px(c[2], c[3]), y + c[3] * scale);
            else
                shape->CubicTo(px(c[0], c[1]), y + c[1] * scale, px(c[2], c[3]), y + c[3] * scale,
                               px(c[4], c[5]), y + c[5] * scale);
        }
        if (open)
            shape->EndPath();
    }
}

} // namespace

RIr::ShapePathBuilder* TextShapeBuilder::BuildShape(const TextLayout& layout, Heap* heap) {
    auto* shape = heap ? new (heap) ShapePathBuilder() : new ShapePathBuilder();
    if (!shape)
        return nullptr;
    ColourFills fills(shape);
    LayerWriter out(shape);
    const bool clipped = layout.HasClip();
    const RectF everything(-1e30f, -1e30f, 1e30f, 1e30f);
    const RectF clip = clipped ? layout.GetClip() : everything;
    const size_t length = layout.GetRecordsLength();
    TextRecord r;

    // Background and border: the layout's bounds, the border a ring inside them.
    out.Begin();
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
        at = layout.ReadRecord(size_t(at), &r);
        if (at < 0 || r.kind != kTextRecordBackground)
            continue;
        const RectF b = layout.GetBounds();
        const float w = kLineWidth;
        const bool border = (r.background.border >> 24) != 0 && b.Width() > 2 * w && b.Height() > 2 * w;
        if ((r.background.background >> 24) != 0)
            out.Rect(border ? RectF(b.x1 + w, b.y1 + w, b.x2 - w, b.y2 - w) : b,
                     fills.Get(r.background.background));
        if (border) {
            const uint32_t f = fills.Get(r.background.border);
            out.Rect(RectF(b.x1, b.y1, b.x2, b.y1 + w), f);
            out.Rect(RectF(b.x1, b.y2 - w, b.x2, b.y2), f);
            out.Rect(RectF(b.x1, b.y1 + w, b.x1 + w, b.y2 - w), f);
            out.Rect(RectF(b.x2 - w, b.y1 + w, b.x2, b.y2 - w), f);
        }
    }

    // Selections.
    out.Begin();
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
        at = layout.ReadRecord(size_t(at), &r);
        if (at >= 0 && r.kind == kTextRecordSelection)
            out.Rect(Intersect(RectF(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom), clip),
                     fills.Get(r.rect.color));
    }

    // Inline images under the glyphs, one layer each.
    {
        float penX = 0.0f, penY = 0.0f;
        for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
            at = layout.ReadRecord(size_t(at), &r);
            if (at < 0)
                break;
            if (r.kind == kTextRecordPosition) {
                penX = r.position.x;
                penY = r.position.y;
            } else if (r.kind == kTextRecordGlyph) {
                penX += r.glyph.advance;
            } else if (r.kind == kTextRecordImage) {
                AddImage(out, shape, heap, r.image, penX, penY, clip);
                penX += r.image.advance;
            }
        }
    }

    // Glyphs: the pen follows the position records and the glyph and image advances.
    out.Begin();
    float penX = 0.0f, penY = 0.0f, size = 0.0f;
    uint32_t colour = 0xFF000000u;
    const RIr::Font* font = nullptr;
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
        at = layout.ReadRecord(size_t(at), &r);
        if (at < 0)
            break;
        switch (r.kind) {
        case kTextRecordPosition:
            penX = r.position.x;
            penY = r.position.y;
            break;
        case kTextRecordColor:
            colour = r.color.color;
            break;
        case kTextRecordFont:
            font = r.font.font;
            size = r.font.size;
            break;
        case kTextRecordImage:
            penX += r.image.advance;
            break;
        case kTextRecordGlyph: {
            const float x = penX;
            penX += r.glyph.advance;
            if ((r.glyph.flags & TextGlyphRecord::kInvisible) || !font ||
                RIr::Font::IsNoGlyph(r.glyph.index) || (colour >> 24) == 0)
                break;
            const ShapeData* glyph = font->GetGlyphShape(r.glyph.index);
            if (!glyph)
                break;
            const float scale = size / 1024.0f;
            if (clipped) {
                RectF g;
                font->GetGlyphBounds(r.glyph.index, &g);
                if (x + g.x2 * scale < clip.x1 || x + g.x1 * scale > clip.x2 ||
                    penY + g.y2 * scale < clip.y1 || penY + g.y1 * scale > clip.y2)
                    break; // wholly outside the visible part
            }
            // Faux italic slants about the line at the font's descent above the baseline.
            const bool italic = (r.glyph.flags & TextGlyphRecord::kStyleBit0) != 0;
            AddGlyph(out, shape, *glyph, x, penY, scale, italic ? kItalicShear : 0.0f,
                     italic ? font->GetDescent() : 0.0f, fills.Get(colour));
            break;
        }
        default:
            break;
        }
    }

    // Underlines.
    out.Begin();
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
        at = layout.ReadRecord(size_t(at), &r);
        if (at >= 0 && r.kind == kTextRecordUnderline && (r.underline.color >> 24) != 0) {
            const TextUnderlineRecord& u = r.underline;
            out.Rect(Intersect(RectF(u.x, u.y, u.x + u.length, u.y + kLineWidth), clip), fills.Get(u.color));
        }
    }

    // The caret, at least one line wide.
    out.Begin();
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
        at = layout.ReadRecord(size_t(at), &r);
        if (at >= 0 && r.kind == kTextRecordCursor) {
            RectF c(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
            if (c.x2 - c.x1 < kLineWidth)
                c.x2 = c.x1 + kLineWidth;
            out.Rect(c, fills.Get(r.rect.color));
        }
    }
    shape->EndShape();
    if (shape->HasFailed()) {
        Log::LogMessageById(&kLogTypeError, "Render::TextShapeBuilder: out of memory for the text shape\n");
        shape->Release();
        return nullptr;
    }
    return shape;
}

MeshProvider* TextShapeBuilder::CreateProvider(const TextLayout& layout, Heap* heap) {
    Ptr<RIr::ShapePathBuilder> shape = AdoptRef(BuildShape(layout, heap));
    if (!shape)
        return nullptr;
    auto* provider = heap ? new (heap) ShapeMeshProviderImpl(shape.Get(), nullptr)
                          : new ShapeMeshProviderImpl(shape.Get(), nullptr);
    if (!provider)
        Log::LogMessageById(&kLogTypeError,
                            "Render::TextShapeBuilder: cannot allocate the text's provider\n");
    return provider;
}

} // namespace Render
} // namespace Rediduduv
