// The text mesh builder's layer meshes: quads of glyph images and inline images in batches, the
// clip rectangle, and backgrounds, highlights, underlines and the cursor tessellated in pixel
// space with one colour per record.
#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/font/TextureGlyphData.h"
#include "render/glyph/FittedVertex.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/GlyphQueue.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/hal/HAL.h"
#include "render/image/Image.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/tess/mesh/MeshGenerator.h"

namespace Rediduduv {
namespace Render {

namespace {

// Turns a layer's run of records into the vertices and indices of a single mesh. GetMeshData
// passes the mesh's layer number to TessellateLayer, which picks a writer by layer kind, and
// GetFillData answers by the same kind, so a vertex layout changed in one must be changed in the
// other. A writer announces its totals with Begin, fills the buffers in pieces and closes with
// End. All of them read the records, clip rectangle and text scale left by the build, so layers
// must be built first and the records kept until the mesh is written.
struct ColourQuadVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};
// The output receives these structs as raw vertex memory, so padding or a new field would shift
// the colour and texture coordinates.
static_assert(sizeof(ColourQuadVertex) == 20, "coloured quad vertices");
// For layers whose colour comes from the texture alone, inline images and glyphs of colour images.
struct PlainQuadVertex {
    float x, y, u, v;
};
// Position only, in the fitted integer range; the matrix given to Begin brings it back to text
// units.
struct MaskVertex {
    int16_t x, y;
};



// The colours of a tessellated layer by fill style (style i + 1 is entry i); sixteen inline.
class ColourTable {
public:
    // Appends without looking for duplicates, so a colour's style number is simply the count after
    // its Add. The first 16 stay inline; the 17th copies those 16 to the heap and follows them
    // there, at heap_[16].
    bool Add(uint32_t colour) {
        if (count_ < kInline) {
            inline_[count_++] = colour;
            return true;
        }
        // The empty check keeps the inline colours from being copied twice when an earlier push
        // failed after the copy.
        if (count_ == kInline && heap_.IsEmpty() && !heap_.Append(inline_, kInline))
            return false;
        if (!heap_.PushBack(colour))
            return false;
        ++count_;
        return true;
    }
    // Style 0, the unfilled side of an edge, and numbers past the count give 0, a fully
    // transparent colour. Past 16 colours the heap holds the whole table, so one index works
    // without splitting the range.
    uint32_t Get(uint32_t style) const {
        if (style == 0 || style > count_)
            return 0;
        return count_ <= kInline ? inline_[style - 1] : heap_[style - 1];
    }
    uint32_t GetCount() const { return count_; }

private:
    static constexpr uint32_t kInline = 16;
    uint32_t inline_[kInline];
    uint32_t count_ = 0;
    Array<uint32_t> heap_;
};

// Closed paths for the tessellator in pixel space, each filled with one style whatever its
// winding (the tessellator winds styles on their own).
class PathWriter {
public:
    explicit PathWriter(Tessellator& tess) : tess_(tess) {}
    void Quad(PointF a, PointF b, PointF c, PointF d, uint32_t style) {
        tess_.AddVertex(a.x, a.y);
        tess_.AddVertex(b.x, b.y);
        tess_.AddVertex(c.x, c.y);
        tess_.AddVertex(d.x, d.y);
        // Repeating the first corner closes the path before it is finalized.
        tess_.AddVertex(a.x, a.y);
        tess_.FinalizePath(0, style, false, false);
    }
    void Rect(float x1, float y1, float x2, float y2, uint32_t style) {
        Quad(PointF(x1, y1), PointF(x2, y1), PointF(x2, y2), PointF(x1, y2), style);
    }
    // A band of half-width hw along the segment a -> b.
    void Segment(PointF a, PointF b, float hw, uint32_t style) {
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // Written as a negated comparison so that a NaN length is rejected along with zero, before
        // the division below.
        if (!(len > 0.0f))
            return;
        // The normal is the direction turned a quarter and scaled to hw. From (0,0) to (10,0) with
        // hw 0.5 it is (0,0.5), giving a band from y -0.5 to 0.5.
        const float nx = -dy / len * hw, ny = dx / len * hw;
        Quad(PointF(a.x + nx, a.y + ny), PointF(b.x + nx, b.y + ny), PointF(b.x - nx, b.y - ny),
             PointF(a.x - nx, a.y - ny), style);
    }

private:
    Tessellator& tess_;
};

} // namespace

// The inward side is (dy, -dx) of each edge, so the order of the corners decides whether the
// outline shrinks or grows. For a = (10,0), b = (0,0), c = (0,10) and distance 1, p1 is (10,1), p2
// is (1,0), det is -100 and t is 0.9, which gives (1,1).
PointF OffsetCorner(PointF a, PointF b, PointF c, float distance) {
    const float d1x = b.x - a.x, d1y = b.y - a.y, d2x = c.x - b.x, d2y = c.y - b.y;
    const float l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    if (!(l1 > 0.0f) || !(l2 > 0.0f))
        return b;
    // Points on the two offset lines, and the lines' directions.
    const PointF p1(a.x + d1y / l1 * distance, a.y - d1x / l1 * distance);
    const PointF p2(b.x + d2y / l2 * distance, b.y - d2x / l2 * distance);
    // The cross product isn't normalised: it grows with both edge lengths, so very short edges
    // fall under the threshold below as well as parallel ones.
    const float det = d1x * d2y - d1y * d2x;
    if (std::fabs(det) < 0.001f)
        return b;
    const float t = ((p2.x - p1.x) * d2y - (p2.y - p1.y) * d2x) / det;
    return PointF(p1.x + t * d1x, p1.y + t * d1y);
}

bool TextMeshBuilder::ClipQuad(RectF* quad, RectF* uv) const {
    if (!(flags_ & kFlagClip))
        return true;
    const RectF q = *quad, t = *uv;
    // This test lets quads through that merely touch the clip; the one below, which asks for a
    // positive area, drops them. That also guarantees w and h are above zero for the divisions.
    if (q.y2 >= clip_.y1 && q.y1 <= clip_.y2 && q.x1 <= clip_.x2 && q.x2 >= clip_.x1) {
        const RectF c(std::max(q.x1, clip_.x1), std::max(q.y1, clip_.y1), std::min(q.x2, clip_.x2),
                      std::min(q.y2, clip_.y2));
        if (c.x2 > c.x1 && c.y2 > c.y1) {
            const float w = q.x2 - q.x1, h = q.y2 - q.y1;
            // Only an edge that was cut gets a new texture coordinate, in proportion to the part
            // removed; the others keep their exact values. A quad from x 0 to 10 with u 0 to 1,
            // cut at 4, starts at u 0.4.
            if (c.x1 != q.x1)
                uv->x1 = t.x1 + (t.x2 - t.x1) * (c.x1 - q.x1) / w;
            if (c.x2 != q.x2)
                uv->x2 = t.x2 - (q.x2 - c.x2) * (t.x2 - t.x1) / w;
            if (c.y1 != q.y1)
                uv->y1 = t.y1 + (t.y2 - t.y1) * (c.y1 - q.y1) / h;
            if (c.y2 != q.y2)
                uv->y2 = t.y2 - (q.y2 - c.y2) * (t.y2 - t.y1) / h;
            *quad = c;
            return true;
        }
    }
    *quad = RectF(clip_.x1, clip_.y1, clip_.x1, clip_.y1);
    *uv = RectF(t.x1, t.y1, t.x1, t.y1);
    return false;
}

bool TextMeshBuilder::GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) {
    if (!mesh || !output)
        return false;
    return TessellateLayer(hal, mesh->GetLayer(), output, meshFlags);
}

bool TextMeshBuilder::GetFillData(FillDescription* out, uint32_t layerIndex, uint32_t, uint32_t meshFlags) {
    if (!out || layerIndex >= layers_.GetSize())
        return false;
    const TextMeshLayer& layer = layers_[layerIndex];
    // Comes before the switch because this flag asks for the mask fill whatever the layer's kind.
    if (meshFlags & 2) {
        *out = FillDescription(FillDescription::kMask);
        return true;
    }
    switch (layer.kind) {
    case kKindShadow:
    case kKindRasterGlyph:
    case kKindTextureGlyph:
    case kKindDistanceFieldGlyph:
    case kKindImage: {
        const PrimitiveFill* fill = layer.fill.Get();
        *out = FillDescription(FillDescription::kVertexColor);
        // The layer's own fill decides the type and format; a layer without one falls back to
        // coloured, textured vertices.
        out->FillType = fill ? fill->GetType() : FillUVTextureColour;
        out->pFormat = fill && fill->GetFormat() ? fill->GetFormat() : &VertexFormat::UVColor;
        out->Mode = FillMode{1, 1};
        return true;
    }
    case kKindClip:
        *out = FillDescription(FillDescription::kMask);
        return true;
    // Vector glyph layers end up here too and get a description, although TessellateLayer returns
    // false for them.
    default:
        if (layer.kind >= kKindCount)
            return false;
        *out = FillDescription(FillDescription::kVertexColor);
        out->FillType = FillVertexColour;
        out->pFormat = &VertexFormat::DefaultFill;
        return true;
    }
}

bool TextMeshBuilder::TessellateLayer(HAL* hal, uint32_t layerIndex, VertexOutput* output, uint32_t mode) {
    if (!output || layerIndex >= layers_.GetSize())
        return false;
    const TextMeshLayer& layer = layers_[layerIndex];
    switch (layer.kind) {
    case kKindShadow:
    case kKindRasterGlyph:
    case kKindTextureGlyph:
    case kKindDistanceFieldGlyph:
    case kKindImage:
        return WriteQuads(layer, output);
    case kKindClip:
        return WriteClip(output);
    case kKindBackground:
    case kKindHighlight:
    case kKindUnderline:
    case kKindCursor:
    case kKindClippedUnderline:
        return WriteTessellated(hal, layer, output, mode);
    default:
        return false;
    }
}

// For layers with nothing to show. Callers return its result, so an empty layer isn't mistaken for
// an output that refused the data.
bool TextMeshBuilder::WriteEmpty(VertexOutput* output) {
    return WriteEmptyFittedMesh(output);
}

bool TextMeshBuilder::WriteQuads(const TextMeshLayer& layer, VertexOutput* output) {
    if (layer.count == 0)
        return WriteEmpty(output);
    const bool image = layer.kind == kKindImage;
    // These two kinds take their texture coordinates from a slot rectangle in the cache texture,
    // so they need its size.
    const bool raster = layer.kind == kKindShadow || layer.kind == kKindRasterGlyph;
    // Packed texture glyphs of a colour image carry no colour.
    const bool plain = image || (layer.kind == kKindTextureGlyph && records_[layer.first].extra == 0);
    float du = 0.0f, dv = 0.0f;
    if (raster) {
        if (!cache_ || !cache_->GetTextureWidth() || !cache_->GetTextureHeight())
            return WriteEmpty(output);
        // The size of one texel in texture coordinates, as glyph rectangles are stored in texels.
        du = 1.0f / float(cache_->GetTextureWidth());
        dv = 1.0f / float(cache_->GetTextureHeight());
    }
    TextureManager* textures = cache_ && cache_->GetHAL() ? cache_->GetHAL()->GetTextureManager() : nullptr;
    if (!output->Begin(layer.count * 4, layer.count * 6, Matrix2x4::Identity))
        return false;

    // Quads are gathered in stack buffers of 64 and sent piece by piece, so a long layer needs no
    // heap memory. One vertex layout serves the whole layer, which is why the first record alone
    // settles plain.
    ColourQuadVertex coloured[kBatchQuads * 4];
    PlainQuadVertex flat[kBatchQuads * 4];
    uint16_t indices[kBatchQuads * 6];
    for (uint32_t done = 0; done < layer.count;) {
        const uint32_t n = std::min(kBatchQuads, layer.count - done);
        for (uint32_t q = 0; q < n; ++q) {
            const TextMeshRecord& rec = records_[layer.first + done + q];
            RectF quad(rec.x1, rec.y1, rec.x2, rec.y2);
            RectF uv;
            if (raster) {
                const GlyphRect* r = rec.rect;
                // Leaves out a border of one texel on each side. A rectangle at x 10 with width 12
                // is sampled from texel 11 to 21, its inner 10 texels.
                uv.x1 = (float(r->x) + 1.0f) * du;
                uv.y1 = (float(r->y) + 1.0f) * dv;
                uv.x2 = uv.x1 + (float(r->w) - 2.0f) * du;
                uv.y2 = uv.y1 + (float(r->h) - 2.0f) * dv;
            } else if (image) {
                Matrix2x4 m;
                ImageBase* render = rec.image ? rec.image->GetRenderImage() : nullptr;
                // Without a render image or texture manager the matrix stays as constructed; the
                // quad is written all the same, because Begin has already announced four vertices
                // per record.
                if (render && textures)
                    render->GetUVMatrix(&m, textures);
                const ImageRect px = render ? render->GetRect() : ImageRect();
                const PointF a = m.Transform(PointF(0.0f, 0.0f));
                const PointF b = m.Transform(PointF(float(px.x2) - float(px.x1), float(px.y2) - float(px.y1)));
                uv = RectF(a.x, a.y, b.x, b.y);
            } else {
                uv = rec.textureGlyph->uvBounds;
            }
            // The result can be ignored: a quad outside the clip collapses to a point and still
            // fills its place in the announced counts.
            ClipQuad(&quad, &uv);
            // Indices count from the start of the mesh, not of the batch, so the 65th quad starts
            // at vertex 256. In 16 bits this holds for kMaxLayerQuads quads, whose last index is
            // 65527.
            const uint32_t base = (done + q) * 4;
            const float xs[4] = {quad.x1, quad.x2, quad.x2, quad.x1};
            const float ys[4] = {quad.y1, quad.y1, quad.y2, quad.y2};
            const float us[4] = {uv.x1, uv.x2, uv.x2, uv.x1};
            const float vs[4] = {uv.y1, uv.y1, uv.y2, uv.y2};
            for (uint32_t k = 0; k < 4; ++k) {
                if (plain)
                    flat[q * 4 + k] = PlainQuadVertex{xs[k], ys[k], us[k], vs[k]};
                else
                    coloured[q * 4 + k] = ColourQuadVertex{xs[k], ys[k], rec.colour, us[k], vs[k]};
            }
            static constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
            // Both orders split the quad along the same diagonal with the same winding; only the
            // starting vertex of the second triangle differs.
            static constexpr uint16_t kImageQuad[6] = {0, 1, 2, 0, 2, 3};
            for (uint32_t k = 0; k < 6; ++k)
                indices[q * 6 + k] = uint16_t(base + (image ? kImageQuad[k] : kQuad[k]));
        }
        if (plain)
            output->SetVertices(0, done * 4, flat, n * 4);
        else
            output->SetVertices(0, done * 4, coloured, n * 4);
        output->SetIndices(0, done * 6, indices, n * 6);
        done += n;
    }
    output->End();
    return true;
}

bool TextMeshBuilder::WriteClip(VertexOutput* output) {
    const float w = clip_.x2 - clip_.x1, h = clip_.y2 - clip_.y1;
    // Maps the fitted square onto the clip: a clip from x 10 to 30 has width 20 and centre 20, so
    // -kFittedRange lands on 10 and +kFittedRange on 30.
    const Matrix2x4 m = Matrix2x4::FromAffine(w / (2 * kFittedRange), 0.0f, clip_.x1 + w * 0.5f, 0.0f,
                                              h / (2 * kFittedRange), clip_.y1 + h * 0.5f);
    if (!output->Begin(4, 6, m))
        return false;
    const int16_t r = int16_t(kFittedRange);
    const MaskVertex v[4] = {{int16_t(-r), int16_t(-r)}, {r, int16_t(-r)}, {r, r}, {int16_t(-r), r}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    output->SetVertices(0, 0, v, 4);
    output->SetIndices(0, 0, indices, 6);
    output->End();
    return true;
}

bool TextMeshBuilder::WriteTessellated(HAL* hal, const TextMeshLayer& layer, VertexOutput* output, uint32_t mode) {
    MeshGenerator* gen = hal ? hal->GetMeshGenerator() : nullptr;
    // Without a HAL, or when it has no generator, the calling thread's own generator does the
    // work.
    if (!gen)
        gen = MeshGenerator::ForThisThread();
    const ToleranceParams tolerances = hal ? hal->GetToleranceParams() : ToleranceParams();
    // The low two bits are compared as one value, so edge antialiasing is on for exactly 1 and off
    // for 3.
    const bool edgeAA = (mode & kModeEdgeMask) == kModeEdgeAA;
    Tessellator& tess = gen->tessellator;
    // The generator is shared between layers, so it is emptied before use and again on each way
    // out from here.
    gen->ClearAll();
    tess.SetFillRule(0);
    tess.SetToleranceParams(tolerances);
    tess.SetEdgeAAWidth(edgeAA ? tolerances.meshScaleThreshold * 0.5f : 0.0f);
    PathWriter out(tess);
    ColourTable colours;
    const float s = textScale_;
    const bool clipped = (flags_ & kFlagClip) != 0;

    for (uint32_t i = 0; i < layer.count; ++i) {
        const TextMeshRecord& rec = records_[layer.first + i];
        switch (layer.kind) {
        case kKindBackground:
        case kKindCursor: {
            const float x1 = rec.x1 * s, y1 = rec.y1 * s, x2 = rec.x2 * s, y2 = rec.y2 * s;
            // Colours without alpha are not drawn: a field without a background or border still
            // carries their colours, and a transparent quad would still feed a filter's source.
            const uint32_t border = layer.kind == kKindBackground && (rec.extra >> 24) ? rec.extra : 0;
            colours.Add(rec.colour);
            colours.Add(border);
            // Two colours are added per record, even when there is no border or the rectangle is
            // empty, so the last two styles are this record's. The third record has 5 for its fill
            // and 6 for its ring.
            const uint32_t fillStyle = colours.GetCount() - 1, ringStyle = colours.GetCount();
            if (!(x2 > x1) || !(y2 > y1))
                break;
            if (rec.colour >> 24)
                out.Rect(x1, y1, x2, y2, fillStyle);
            if (border) {
                // The outer rectangle, then the inner one the other way round: a ring 1 pixel wide.
                out.Rect(x1, y1, x2, y2, ringStyle);
                // The corners run down the left side first, the direction in which OffsetCorner
                // moves them inward; in the order Rect uses they would move outward.
                const PointF c[4] = {PointF(x1, y1), PointF(x1, y2), PointF(x2, y2), PointF(x2, y1)};
                PointF in[4];
                for (int k = 0; k < 4; ++k)
                    in[k] = OffsetCorner(c[(k + 3) & 3], c[k], c[(k + 1) & 3], 1.0f);
                out.Quad(in[0], in[1], in[2], in[3], ringStyle);
            }
            break;
        }
        case kKindHighlight: {
            // Clip and text rectangle are in text units like the record, so the cut is made before
            // scaling to pixels.
            const RectF& bound = clipped ? clip_ : textRect_;
            RectF r(std::max(rec.x1, bound.x1), std::max(rec.y1, bound.y1), std::min(rec.x2, bound.x2),
                    std::min(rec.y2, bound.y2));
            // Every record keeps its style, drawn or not.
            colours.Add(rec.colour);
            if (r.x2 > r.x1 && r.y2 > r.y1)
                out.Rect(r.x1 * s, r.y1 * s, r.x2 * s, r.y2 * s, colours.GetCount());
            break;
        }
        case kKindUnderline:
        case kKindClippedUnderline: {
            colours.Add(rec.colour);
            const uint32_t style = colours.GetCount();
            const uint32_t kind = rec.extra;
            // Half the line's thickness in pixels, so underlines don't thicken with the text
            // scale.
            const float hw = kind == 1 || kind == 3 ? 1.0f : kind == 5 ? 0.75f : 0.5f;
            // x2 holds the length here, not a right edge. Rounding y down to a whole pixel lets a
            // line with hw 0.5 cover exactly one pixel row, from ys to ys + 1.
            const float xs = rec.x1 * s, xe = (rec.x1 + rec.x2) * s, ys = std::floor(rec.y1 * s);
            if (kind == 2 || kind == 3) {
                const float b = std::floor(xe) + 0.5f;
                // Dashes 2 pixels long, one every 5. A line from 10 to 20 gets them at 9.5, 14.5
                // and 19.5, so the last one may run past the end.
                for (float t = std::floor(xs) - 0.5f; t <= b; t += 5.0f)
                    out.Rect(t, ys + 0.5f - hw, t + 2.0f, ys + 0.5f + hw, style);
            } else if (kind == 4 || kind == 5) {
                const float w = kind == 4 ? 4.0f : 6.0f, a = kind == 4 ? 0.75f : 1.25f;
                const float end = std::floor(xe) + 1.0f;
                // Each step draws one zigzag wave from ys + a to ys - a and back. With w 4, a line
                // from 10.3 to 20.6 has waves at 10, 14 and 18; the last is drawn whole and ends
                // at 22.
                for (float o = std::floor(xs); o <= end; o += w) {
                    out.Segment(PointF(o, ys + a), PointF(o + w * 0.5f, ys - a), hw, style);
                    out.Segment(PointF(o + w * 0.5f, ys - a), PointF(o + w, ys + a), hw, style);
                }
            } else {
                out.Rect(xs, ys + 0.5f - hw, xe, ys + 0.5f + hw, style);
            }
            break;
        }
        default:
            break;
        }
    }

    tess.Tessellate();
    if (tess.Failed() || tess.GetMeshCount() == 0 || tess.GetVertexCount() == 0) {
        gen->ClearAll();
        return WriteEmpty(output);
    }
    // Back from pixels to text units, and before StretchTo, so that vertexMatrix leads from the
    // fitted range to text units as in the other layers.
    tess.Transform(Matrix2x4::Scaling(1.0f / s, 1.0f / s));
    Matrix2x4 vertexMatrix;
    tess.StretchTo(vertexMatrix, -kFittedRange, -kFittedRange, kFittedRange, kFittedRange);
    // All of the tessellator's meshes go into one output mesh, so Begin needs their totals first.
    uint32_t vertexSum = 0, indexSum = 0;
    const uint32_t meshCount = tess.GetMeshCount();
    for (uint32_t m = 0; m < meshCount; ++m) {
        vertexSum += tess.GetMeshVertexCount(m);
        indexSum += tess.GetMeshTriCount(m) * 3;
    }
    // The merged mesh is addressed with 16-bit indices, so a larger one is replaced by an empty
    // mesh.
    if (vertexSum == 0 || indexSum == 0 || vertexSum > 0xFFFF) {
        gen->ClearAll();
        return WriteEmpty(output);
    }
    if (!output->Begin(vertexSum, indexSum, vertexMatrix)) {
        gen->ClearAll();
        return false;
    }
    TessVertex batch[64];
    FittedVertex converted[64];
    uint16_t indices[64 * 3];
    uint32_t vertexBase = 0, indexBase = 0;
    for (uint32_t m = 0; m < meshCount; ++m) {
        TessMesh query;
        tess.GetMesh(m, query);
        // GetVertices continues from this cursor on each call and returns 0 once the mesh is used
        // up.
        query.cursor = 0;
        uint32_t written = 0;
        for (;;) {
            const uint32_t got = tess.GetVertices(query, batch, 64);
            if (got == 0)
                break;
            for (uint32_t k = 0; k < got; ++k) {
                const TessVertex& tv = batch[k];
                FittedVertex& fv = converted[k];
                fv.x = RoundToInt16(tv.x);
                fv.y = RoundToInt16(tv.y);
                // Flag 0x10 mixes both styles: the colours are ORed and each channel halved, the
                // mask dropping the bit shifted in from the channel above. 0xFF204060 beside style
                // 0 becomes 0x7F102030. Otherwise flag 0x20 picks style2 over style1.
                if (tv.flags & 0x10)
                    fv.colour = ((colours.Get(tv.style1) | colours.Get(tv.style2)) >> 1) & 0x7F7F7F7Fu;
                else
                    fv.colour = colours.Get((tv.flags & 0x20) ? tv.style2 : tv.style1);
                // The two lowest flag bits and the two above them each select an edge factor from
                // the same table.
                fv.factor0 = kFittedFactors[tv.flags & 3];
                fv.factor1 = kFittedFactors[(tv.flags >> 2) & 3];
                fv.unused[0] = fv.unused[1] = 0;
            }
            output->SetVertices(0, vertexBase + written, converted, got);
            written += got;
        }
        const uint32_t tc = tess.GetMeshTriCount(m);
        for (uint32_t first = 0; first < tc; first += 64) {
            const uint32_t n = std::min(64u, tc - first);
            tess.GetTrianglesI16(m, indices, first, n);
            // The tessellator numbers vertices from 0 in each mesh; adding the base makes them
            // follow the meshes already written. The vertexSum check keeps the result within 16
            // bits.
            for (uint32_t k = 0; k < n * 3; ++k)
                indices[k] = uint16_t(indices[k] + vertexBase);
            output->SetIndices(0, indexBase + first * 3, indices, n * 3);
        }
        vertexBase += tess.GetMeshVertexCount(m);
        indexBase += tc * 3;
    }
    output->End();
    gen->ClearAll();
    return true;
}

} // namespace Render
} // namespace Rediduduv
