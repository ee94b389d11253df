// The glyph cache's vector glyphs: outlines with synthetic italic, bold and outline styles kept
// by key, least recently used dropped past VectorShapeLimit, and each glyph's one-layer mesh.
#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/font/Font.h"
#include "render/glyph/FittedVertex.h"
#include "render/glyph/GlyphCache.h"
#include "render/hal/HAL.h"
#include "render/math/GeometryFlatten.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/shape/SwfShapeData.h"
#include "render/tess/mesh/MeshGenerator.h"

namespace Rediduduv {
namespace Render {

using RIr::ShapeData;
using RIr::ShapePathCursor;

namespace {





// Closed contours of points, filled by a generator (the stroker's output).
class ContourBuffer final : public GeometryGenerator {
public:
    void Clear() override {
        points_.Clear();
        ends_.Clear();
    }
    float GetLastX() const override { return points_.IsEmpty() ? 0.0f : points_[points_.GetSize() - 1].x; }
    float GetLastY() const override { return points_.IsEmpty() ? 0.0f : points_[points_.GetSize() - 1].y; }
    void AddVertex(float x, float y) override { points_.PushBack(PointF(x, y)); }
    void ClosePath() override {}
    // Closes off the contour made of the points added since the last recorded end. When none were
    // added nothing is recorded, so an empty contour can't appear. The style and flag arguments
    // don't matter here.
    void FinalizePath(uint32_t, uint32_t, bool, bool) override {
        const uint32_t start = ends_.IsEmpty() ? 0 : ends_[ends_.GetSize() - 1];
        if (points_.GetSize() > start)
            ends_.PushBack(uint32_t(points_.GetSize()));
    }
    void Transform(const Matrix2x4&) override {}
    Matrix2x4& StretchTo(Matrix2x4& result, float, float, float, float) override {
        result = Matrix2x4::Identity;
        return result;
    }
    // The mesh queries of the generator interface answer zero, since this buffer is never
    // tessellated; its contents are read back through the contour accessors below.
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetMeshCount() const override { return 0; }
    uint32_t GetMeshVertexCount(uint32_t) const override { return 0; }
    uint32_t GetMeshTriCount(uint32_t) const override { return 0; }
    uint32_t GetMesh(uint32_t, TessMesh&) const override { return 0; }
    uint32_t GetVertices(TessMesh&, TessVertex*, uint32_t) const override { return 0; }
    void GetTrianglesI16(uint32_t, uint16_t*, uint32_t, uint32_t) const override {}

    uint32_t GetContourCount() const { return uint32_t(ends_.GetSize()); }
    uint32_t GetPointCount() const { return uint32_t(points_.GetSize()); }
    uint32_t GetStart(uint32_t i) const { return i ? ends_[i - 1] : 0; }
    uint32_t GetEnd(uint32_t i) const { return ends_[i]; }
    PointF& Point(uint32_t i) { return points_[i]; }

private:
    Array<PointF> points_;
    // One past the last point of each contour in points_. Contours of 4 and 3 points give ends 4
    // and 7, so contour 1 covers points 4 to 6.
    Array<uint32_t> ends_;
};

// Points on their way to the stroker: sheared for italic, y stretched by 1000 so a stroke widens
// only horizontally once y is shrunk back.
class StyledSink {
public:
    StyledSink(Stroker& stroker, float shear, float descent, float ys)
        : stroker_(stroker), shear_(shear), descent_(descent), ys_(ys) {}
    float GetLastX() const { return lastX_; }
    float GetLastY() const { return lastY_; }
    // Records the point as well as passing it on: the curve flatteners are given only control and
    // end points, so the start of a curve has to come from GetLastX and GetLastY.
    void AddVertex(float x, float y) {
        lastX_ = x, lastY_ = y;
        stroker_.AddVertex(x, y);
    }
    // A source point to sink space.
    PointF Map(float x, float y) const { return PointF(x + shear_ * (y + descent_), y * ys_); }

private:
    // Borrowed; the stroker must outlive the sink.
    Stroker& stroker_;
    float shear_, descent_, ys_;
    float lastX_ = 0.0f, lastY_ = 0.0f;
};

// Walks the source's first layer: paths whose two fill styles differ, until a second layer.
template <class PathFn> void ForEachFirstLayerPath(const ShapeData& source, PathFn&& fn) {
    // The callback must read the path's edges up to kEdgeEnd, because the next NextPath call
    // continues from wherever the cursor was left.
    ShapePathCursor cursor;
    cursor.position = source.GetPathStart();
    float point[2];
    uint32_t styles[3];
    bool first = true;
    for (;;) {
        const int32_t r = source.NextPath(&cursor, point, styles);
        // The very first path may itself announce new styles, so that result ends the walk only
        // once a path has been seen. A skipped path counts as seen.
        if (r == ShapeData::kPathEnd || (r == ShapeData::kPathNewStyles && !first))
            return;
        first = false;
        // Equal fills on both sides mean the path bounds no filled area. Its edges still have to
        // be skipped to bring the cursor to the next path.
        if (styles[0] == styles[1]) {
            source.SkipEdges(&cursor);
            continue;
        }
        fn(cursor, point, styles);
    }
}

} // namespace

// ---- The glyph record ----

VectorGlyph::VectorGlyph(const VectorGlyphKey& k) : key(k) {}

VectorGlyph::~VectorGlyph() = default;

bool VectorGlyph::GetFillData(FillDescription* out, uint32_t, uint32_t, uint32_t) {
    if (!out)
        return false;
    *out = FillDescription(FillDescription::kVertexColor);
    // Colour comes from the vertices: TessellateLayer writes opaque white into each of them.
    out->FillType = FillVertexColour;
    out->pFormat = &VertexFormat::DefaultFill;
    return true;
}

void VectorGlyph::GetFillMatrix(MeshBase*, Matrix2x4* out, uint32_t, uint32_t, uint32_t) {
    if (out)
        *out = Matrix2x4::Identity;
}

bool VectorGlyph::GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) {
    if (!mesh || !output)
        return false;
    // The mesh's matrix only decides how finely curves are split; the vertices that come out are
    // in glyph units again.
    return TessellateLayer(hal, mesh->GetMatrix(), output, meshFlags);
}

// Tessellates in the space the matrix maps to, so that tolerances and edge width apply at the
// drawn size, then maps the result back and fits it to the 16-bit vertex range. An empty shape or
// a failed tessellation yields an empty mesh rather than an error; false means there was no output
// or it refused to begin.
bool VectorGlyph::TessellateLayer(HAL* hal, const Matrix2x4& matrix, VertexOutput* output, uint32_t mode) {
    if (!output)
        return false;
    if (!shape || shape->IsEmpty())
        return WriteEmptyFittedMesh(output);
    MeshGenerator* gen = hal ? hal->GetMeshGenerator() : nullptr;
    if (!gen)
        gen = MeshGenerator::ForThisThread();
    // A local copy, so doubling the curve tolerances for glyphs leaves the HAL's own values alone.
    ToleranceParams tolerances = hal ? hal->GetToleranceParams() : ToleranceParams();
    tolerances.curveTolerance *= 2.0f;
    tolerances.curveFlatness *= 2.0f;
    // The generator is shared with other users, BuildVectorShape among them, so it is cleared
    // before use and again on each way out from here.
    gen->ClearAll();
    Tessellator& tess = gen->tessellator;
    tess.SetToleranceParams(tolerances);
    // Only mode 1 in the low two bits asks for antialiased edges; other modes get a zero width.
    tess.SetEdgeAAWidth((mode & 3) == 1 ? tolerances.meshScaleThreshold * 0.5f : 0.0f);
    tess.SetFillRule(0);
    ForEachFirstLayerPath(*shape, [&](ShapePathCursor& cursor, const float* point, const uint32_t*) {
        PointF p = matrix.Transform(PointF(point[0], point[1]));
        tess.AddVertex(p.x, p.y);
        float c[6];
        for (int32_t e; (e = shape->NextEdge(&cursor, c)) != ShapeData::kEdgeEnd;) {
            const PointF a = matrix.Transform(PointF(c[0], c[1]));
            if (e == ShapeData::kEdgeLine) {
                tess.AddVertex(a.x, a.y);
            } else {
                const PointF b = matrix.Transform(PointF(c[2], c[3]));
                FlattenQuadraticCurve(tess, tolerances, a.x, a.y, b.x, b.y);
            }
        }
        tess.FinalizePath(0, 1, false, false);
    });
    tess.Tessellate();
    if (tess.Failed() || tess.GetMeshCount() == 0 || tess.GetVertexCount() == 0) {
        gen->ClearAll();
        return WriteEmptyFittedMesh(output);
    }
    // Undoes the matrix applied to the points above, bringing the vertices back to glyph units.
    // This must come before StretchTo, whose fit matrix then relates the 16-bit range to glyph
    // units.
    tess.Transform(matrix.GetInverse());
    Matrix2x4 fit;
    tess.StretchTo(fit, -kFittedRange, -kFittedRange, kFittedRange, kFittedRange);
    // Only mesh 0 is read, as the walk above feeds a single layer with one fill style.
    const uint32_t vc = tess.GetMeshVertexCount(0), tc = tess.GetMeshTriCount(0);
    if (!output->Begin(vc, tc * 3, fit)) {
        gen->ClearAll();
        return false;
    }
    TessMesh query;
    tess.GetMesh(0, query);
    query.cursor = 0;
    TessVertex batch[128];
    FittedVertex converted[128];
    uint32_t written = 0;
    // Vertices are copied through a fixed stack buffer. 300 vertices arrive as 128, 128 and 44,
    // written at offsets 0, 128 and 256; a count of zero ends the loop.
    for (uint32_t got; (got = tess.GetVertices(query, batch, 128)) != 0; written += got) {
        for (uint32_t k = 0; k < got; ++k) {
            // Two 2-bit fields of the flags, bits 0-1 and bits 2-3, each pick a factor from the
            // table. Rounding to 16 bits relies on StretchTo having brought the coordinates within
            // the fitted range.
            converted[k] = FittedVertex{RoundToInt16(batch[k].x), RoundToInt16(batch[k].y), 0xFFFFFFFFu,
                                        kFittedFactors[batch[k].flags & 3], kFittedFactors[(batch[k].flags >> 2) & 3], {0, 0}};
        }
        output->SetVertices(0, written, converted, got);
    }
    uint16_t indices[128 * 3];
    // Triangles go in groups of 128 as well, but the output counts indices, hence the factor 3:
    // the second group starts at index 384.
    for (uint32_t first = 0; first < tc; first += 128) {
        const uint32_t n = std::min(128u, tc - first);
        tess.GetTrianglesI16(0, indices, first, n);
        output->SetIndices(0, first * 3, indices, n * 3);
    }
    output->End();
    gen->ClearAll();
    return true;
}

// ---- The cache's set and list ----

void GlyphCache::LinkVectorGlyph(VectorGlyph* entry) {
    // Appends at the tail, the most recently used end. The entry must not be in the list already,
    // or its old neighbours would keep pointing at it.
    entry->lruPrev = lruTail_;
    entry->lruNext = nullptr;
    (lruTail_ ? lruTail_->lruNext : lruHead_) = entry;
    lruTail_ = entry;
}

void GlyphCache::UnlinkVectorGlyph(VectorGlyph* entry) {
    (entry->lruPrev ? entry->lruPrev->lruNext : lruHead_) = entry->lruNext;
    (entry->lruNext ? entry->lruNext->lruPrev : lruTail_) = entry->lruPrev;
    // Cleared so that an unlinked entry holds no pointers to neighbours that may be freed before
    // it is linked again.
    entry->lruPrev = entry->lruNext = nullptr;
}

void GlyphCache::DropVectorGlyphs(const FontLink* font) {
    for (VectorGlyph* e = lruHead_; e;) {
        // Read before the entry can be freed by the removal below.
        VectorGlyph* next = e->lruNext;
        if (!font || e->key.fontLink == font) {
            // Unlinking comes first because it reads and writes the entry's own links.
            UnlinkVectorGlyph(e);
            vectorGlyphs_.Remove(e); // may free it
        }
        e = next;
    }
}

// Keeps one bounding box for all paths and takes the sign from the last path that enlarged it. A
// hole inside an outline already visited enlarges nothing and is ignored; an outline that comes
// after its hole overrides it. A shape with no paths answers true.
bool GlyphCache::ShapeOrientation(const ShapeData& shape) {
    bool result = true;
    RectF bounds(1e30f, 1e30f, -1e30f, -1e30f);
    ForEachFirstLayerPath(shape, [&](ShapePathCursor& cursor, const float* point, const uint32_t*) {
        double sum = 0.0;
        float px = point[0], py = point[1];
        bool grew = false;
        auto visit = [&](float x, float y) {
            // Cross product of the previous and current point, summing to twice the signed area.
            // The square (0,0), (10,0), (10,10), (0,10) gives 0 + 100 + 100 + 0 = 200, so
            // positive. Curve control points count as corners.
            sum += double(y) * px - double(x) * py;
            px = x, py = y;
            if (x < bounds.x1)
                bounds.x1 = x, grew = true;
            if (y < bounds.y1)
                bounds.y1 = y, grew = true;
            if (x > bounds.x2)
                bounds.x2 = x, grew = true;
            if (y > bounds.y2)
                bounds.y2 = y, grew = true;
        };
        // Adds no area, as the previous point is the same; it is here to bring the start point
        // into the bounds.
        visit(point[0], point[1]);
        float c[6];
        for (int32_t e; (e = shape.NextEdge(&cursor, c)) != ShapeData::kEdgeEnd;) {
            visit(c[0], c[1]);
            if (e != ShapeData::kEdgeLine)
                visit(c[2], c[3]);
            if (e == ShapeData::kEdgeCubic)
                visit(c[4], c[5]);
        }
        // Closes the polygon. If the path already ended at its start, this adds zero.
        visit(point[0], point[1]);
        if (grew)
            result = sum > 0.0;
    });
    return result;
}

// Without bold or outline the paths are copied with curves and styles kept. Otherwise they are
// flattened, offset for bold, optionally stroked for the outline, and written as straight lines.
// The entry's shape must exist and must not be the source, because it is cleared before the source
// is read.
void GlyphCache::BuildVectorShape(VectorGlyph* entry, const ShapeData& source, bool bold, bool italic,
                                  uint32_t outline, float descent, float units) {
    CompactPathWriter& out = entry->shape->GetWriter();
    out.Clear();
    ToleranceParams tolerances = hal_ ? hal_->GetToleranceParams() : ToleranceParams();
    // Scales the tolerances to font units: with 1024 units per em they grow by 16.
    tolerances.curveTolerance *= units / 64.0f;
    tolerances.curveFlatness *= units / 64.0f;
    // Negative because y points down. At the default 0.25 the shear is about -0.255, so with a
    // descent of 200 a point at y = -800 moves right by about 153 units, while y = -200 stays put.
    const float shear = italic ? std::tan(-params_.ItalicSkewAngle) : 0.0f;
    const float d = italic ? descent : 0.0f;
    auto sheared = [&](float x, float y) { return PointF(x + shear * (y + d), y); };
    outline = std::min(outline, 15u);

    // Shearing is affine, so moving the control points moves the curve exactly and nothing needs
    // flattening.
    if (!bold && !outline) {
        bool any = false;
        bool firstPath = true;
        ForEachFirstLayerPath(source, [&](ShapePathCursor& cursor, const float* point, const uint32_t* styles) {
            const PointF s = sheared(point[0], point[1]);
            out.BeginPath(firstPath ? CompactPathWriter::kPathNewLayer : CompactPathWriter::kPathContinue,
                          styles[0], styles[1], styles[2], s.x, s.y);
            firstPath = false;
            float c[6];
            for (int32_t e; (e = source.NextEdge(&cursor, c)) != ShapeData::kEdgeEnd;) {
                const PointF a = sheared(c[0], c[1]);
                if (e == ShapeData::kEdgeLine) {
                    out.LineTo(a.x, a.y);
                } else if (e == ShapeData::kEdgeQuad) {
                    const PointF b = sheared(c[2], c[3]);
                    out.CurveTo(a.x, a.y, b.x, b.y);
                } else {
                    // Cubics (none in glyph tags) go in as their chord points.
                    const PointF b = sheared(c[2], c[3]), e2 = sheared(c[4], c[5]);
                    out.LineTo(a.x, a.y);
                    out.LineTo(b.x, b.y);
                    out.LineTo(e2.x, e2.y);
                }
            }
            out.ClosePath();
            out.EndPath();
            any = true;
        });
        // EndShape is written only after at least one path; otherwise the shape stays as Clear
        // left it, and GetVectorGlyph treats an empty shape as no outline.
        if (any)
            out.EndShape();
        return;
    }

    MeshGenerator* gen = hal_ ? hal_->GetMeshGenerator() : nullptr;
    if (!gen)
        gen = MeshGenerator::ForThisThread();
    gen->ClearAll();
    Stroker& stroker = gen->stroker;
    stroker.SetToleranceParams(tolerances);
    stroker.lineJoin = MiterJoin;
    stroker.miterLimit = 3.0f;
    // The winding tells which side of a contour is outside, so bold grows the glyph instead of
    // thinning it. Measuring the source is enough, since neither the shear nor the y stretch
    // reverses winding.
    const bool positive = ShapeOrientation(source);
    ContourBuffer first, second;
    // With the default ratio and 1024 units this is 23.04. With an outline but no bold it is 0,
    // and the pass serves just to flatten and shear the contours.
    stroker.width = bold ? 0.5f * params_.BoldStrokeRatio * units : 0.0f;
    StyledSink sink(stroker, shear, d, 1000.0f);
    ToleranceParams stretched = tolerances;
    ForEachFirstLayerPath(source, [&](ShapePathCursor& cursor, const float* point, const uint32_t*) {
        const PointF s = sink.Map(point[0], point[1]);
        sink.AddVertex(s.x, s.y);
        float c[6];
        for (int32_t e; (e = source.NextEdge(&cursor, c)) != ShapeData::kEdgeEnd;) {
            const PointF a = sink.Map(c[0], c[1]);
            if (e == ShapeData::kEdgeLine) {
                sink.AddVertex(a.x, a.y);
            } else if (e == ShapeData::kEdgeQuad) {
                const PointF b = sink.Map(c[2], c[3]);
                FlattenQuadraticCurve(sink, stretched, a.x, a.y, b.x, b.y);
            } else {
                const PointF b = sink.Map(c[2], c[3]), e2 = sink.Map(c[4], c[5]);
                FlattenCubicCurve(sink, stretched, a.x, a.y, b.x, b.y, e2.x, e2.y);
            }
        }
        stroker.ClosePath();
        stroker.GenerateOffsetContour(first, !positive);
    });
    // Takes the 1000-fold y stretch back. A vertical offset of 23.04 shrinks to about 0.023 units
    // while the horizontal one stays whole. It must happen before the outline stroke, which should
    // widen both directions alike.
    for (uint32_t i = 0; i < first.GetPointCount(); ++i)
        first.Point(i).y *= 0.001f;
    ContourBuffer* result = &first;
    if (outline) {
        stroker.Clear();
        // Outline 2 with the default ratio and 1024 units gives 10.24. The stroke follows the
        // contours from the first pass, so a bold outline traces the emboldened shape.
        stroker.width = 0.5f * float(outline) * params_.OutlineStrokeRatio * units;
        for (uint32_t c = 0; c < first.GetContourCount(); ++c) {
            // Two points or fewer enclose no area.
            if (first.GetEnd(c) - first.GetStart(c) <= 2)
                continue;
            for (uint32_t i = first.GetStart(c); i < first.GetEnd(c); ++i)
                stroker.AddVertex(first.Point(i).x, first.Point(i).y);
            stroker.ClosePath();
            stroker.GenerateStroke(second);
        }
        // The stroke replaces the filled body rather than being added to it.
        result = &second;
    }
    bool written = false;
    for (uint32_t c = 0; c < result->GetContourCount(); ++c) {
        const uint32_t s = result->GetStart(c), e = result->GetEnd(c);
        if (e - s <= 2)
            continue;
        const PointF p0 = result->Point(s);
        // Tests written, not the index, because leading contours may have been skipped and the
        // first one kept has to open the layer. Fill styles 1 and 0 differ, so
        // ForEachFirstLayerPath will not skip these paths later.
        out.BeginPath(written ? CompactPathWriter::kPathContinue : CompactPathWriter::kPathNewLayer, 1, 0, 0,
                      p0.x, p0.y);
        for (uint32_t i = s + 1; i < e; ++i)
            out.LineTo(result->Point(i).x, result->Point(i).y);
        out.ClosePath();
        out.EndPath();
        written = true;
    }
    if (written)
        out.EndShape();
    gen->ClearAll();
}

// A null result has two meanings, told apart by run's outline: set, it is the font's own shape;
// null, there is no glyph to draw from here.
Ptr<VectorGlyph> GlyphCache::GetVectorGlyph(GlyphRun* run, uint16_t glyph, float size, bool bold, bool italic,
                                            uint32_t outline, bool force) {
    if (!run || !run->font)
        return nullptr;
    const RIr::Font* font = run->font;
    // Reset before the early returns, so a reused run can't keep the outline of an earlier glyph.
    run->outline = nullptr;
    run->bitmap = nullptr;
    run->sizedOutlineSize = 0.0f;
    run->glyphTop = run->glyphBottom = 0.0f;
    run->unitsPerEm = font->GetNominalGlyphHeight();
    if (glyph == 0xFFFF)
        return nullptr;
    // Clamped before the key is built, so 15 and anything above share one entry.
    outline = std::min(outline, 15u);
    uint32_t w = 0;
    if (font->GetFontFlags() & RIr::Font::kSizedGlyphs) {
        // Sized outlines go by whole pixels: 12.7 looks up size 12. Sizes of 256 and up give 0,
        // meaning unsized, which also keeps w within the key's 8-bit field.
        const uint32_t t = size > 0.0f && size < 256.0f ? uint32_t(size) : 0;
        if (t && font->HasSizedOutline(glyph, t))
            w = t;
    }
    const uint16_t style = uint16_t((bold ? 2 : 0) | (italic ? 1 : 0));
    RectF bounds;
    // The font's shape can be lent out directly, with no entry made. If the font has no such
    // shape, the code goes on to ask for an outline below.
    if (!style && !w && !outline && !force) {
        if (const RIr::SwfShapeDataNoStyles* own = font->GetGlyphShape(glyph)) {
            run->outline = own;
            font->GetGlyphBounds(glyph, &bounds);
            run->glyphTop = bounds.y1;
            run->glyphBottom = bounds.y2;
            return nullptr;
        }
    }
    VectorGlyphKey key;
    key.fontLink = GetFontLink(font);
    key.glyphIndex = glyph;
    key.outlineParam1 = uint8_t(w);
    key.flags = style;
    key.extra = uint16_t(outline);
    if (!key.fontLink)
        return nullptr;
    auto deliver = [&](VectorGlyph* e) {
        // An empty outline is none: the raster path then reports that the glyph has none.
        run->outline = e->shape && !e->shape->IsEmpty() ? e->shape.Get() : nullptr;
        // These bounds are the source outline's, taken before styling. The outline set above is
        // borrowed from the entry, which the returned reference keeps alive.
        run->glyphTop = e->bounds.y1;
        run->glyphBottom = e->bounds.y2;
        run->sizedOutlineSize = float(w);
        return Ptr<VectorGlyph>(e);
    };
    if (VectorGlyph* hit = vectorGlyphs_.Find(key)) {
        // Relinking moves the entry to the tail, marking it as the most recently used.
        UnlinkVectorGlyph(hit);
        LinkVectorGlyph(hit);
        return deliver(hit);
    }
    // Past the limit, the oldest entries no layer holds any more make room.
    const uint32_t limit = params_.VectorShapeLimit > 0 ? uint32_t(params_.VectorShapeLimit) : 0;
    const uint32_t count = GetVectorGlyphCount();
    if (count > limit) {
        // Limits the work per call: with a limit of 500 and 510 entries, at most 10 of the oldest
        // are looked at. Entries still in use are passed over but count towards the 10, so the set
        // can stay above the limit for a while.
        uint32_t walk = std::min(limit, count - limit);
        for (VectorGlyph* e = lruHead_; e && walk; --walk) {
            VectorGlyph* next = e->lruNext;
            // One reference left is the set's own; the list's links are plain pointers and hold
            // none.
            if (e->GetRefCount() == 1) {
                UnlinkVectorGlyph(e);
                vectorGlyphs_.Remove(e);
            }
            e = next;
        }
    }
    Ptr<VectorGlyph> entry = AdoptRef(new VectorGlyph(key));
    if (!entry)
        return nullptr;
    entry->shape = AdoptRef(new VectorGlyphShape);
    if (!entry->shape)
        return nullptr;
    // A sized outline takes precedence: with w set the font's unsized shape is not even asked for.
    const RIr::SwfShapeDataNoStyles* source = w ? nullptr : font->GetGlyphShape(glyph);
    if (source) {
        font->GetGlyphBounds(glyph, &entry->bounds);
        BuildVectorShape(entry.Get(), *source, bold, italic, outline, font->GetDescent(), run->unitsPerEm);
    } else {
        // Read into a separate shape because BuildVectorShape clears the entry's shape before
        // walking its source.
        Ptr<VectorGlyphShape> sized = AdoptRef(new VectorGlyphShape);
        if (!sized)
            return nullptr;
        font->GetGlyphOutline(glyph, w, &sized->GetWriter());
        font->GetGlyphBounds(glyph, &entry->bounds);
        // Bounds that are empty are rebuilt from the outline's points. Written as a negated test,
        // it also catches NaN. Control points are included, so around a quadratic curve the box
        // may be larger than the curve but not smaller.
        if (!(entry->bounds.x2 > entry->bounds.x1 && entry->bounds.y2 > entry->bounds.y1) && !sized->IsEmpty()) {
            RectF b(1e30f, 1e30f, -1e30f, -1e30f);
            ForEachFirstLayerPath(*sized, [&](ShapePathCursor& cursor, const float* point, const uint32_t*) {
                auto grow = [&](float x, float y) {
                    b = RectF(std::min(b.x1, x), std::min(b.y1, y), std::max(b.x2, x), std::max(b.y2, y));
                };
                grow(point[0], point[1]);
                float c[6];
                for (int32_t e; (e = sized->NextEdge(&cursor, c)) != ShapeData::kEdgeEnd;) {
                    grow(c[0], c[1]);
                    if (e != ShapeData::kEdgeLine)
                        grow(c[2], c[3]);
                }
            });
            entry->bounds = b;
        }
        if (style || outline)
            BuildVectorShape(entry.Get(), *sized, bold, italic, outline, font->GetDescent(), run->unitsPerEm);
        else
            entry->shape = sized;
    }
    // Added to the set before being linked, so a failed add leaves nothing in the list and the
    // entry is freed on return. Glyphs whose outline turned out empty are kept too, which saves
    // building them again.
    if (!vectorGlyphs_.Add(entry.Get(), key.Hash()))
        return nullptr;
    LinkVectorGlyph(entry.Get());
    return deliver(entry.Get());
}

} // namespace Render
} // namespace Rediduduv
