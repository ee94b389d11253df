// FontGlyphPacker: glyph collection with shared outlines, rectangle packing per run of fonts,
// and the rendering of each texture through the scanline rasterizer.
#include "rir/font/FontGlyphPacker.h"

#include <cmath>
#include <cstring>

#include "kernel/container/HashFunctions.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "render/font/Font.h"
#include "render/font/TextureGlyphData.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/math/GeometryFlatten.h"
#include "render/math/ToleranceParams.h"
#include "render/shape/ShapeData.h"
#include "render/shape/SwfShapeData.h"
#include "rir/load/image/ImageResource.h"
#include "text/fonts/texture/FontPackParams.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Glyph outlines are designed on this many units per nominal size.
constexpr float kOutlineUnits = 1536.0f;

// Mixes in the four bytes, highest first. Multiplication binds tighter than xor, so each step is
// (hash * 33) ^ byte, with unsigned wraparound. Starting at 5381, a zero byte gives 177573.
uint32_t HashWord(uint32_t hash, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8)
        hash = hash * 33 ^ ((word >> shift) & 0xFF);
    return hash;
}

// Gives the hash the exact bits instead of a rounded number; memcpy does this without breaking the
// aliasing rules.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void Include(float bounds[4], float x, float y) {
    bounds[0] = std::min(bounds[0], x);
    bounds[1] = std::min(bounds[1], y);
    bounds[2] = std::max(bounds[2], x);
    bounds[3] = std::max(bounds[3], y);
}

// The point of the quadratic p0, c, p1 where one coordinate turns, when it turns inside.
void IncludeQuadExtremes(float bounds[4], float x0, float y0, float cx, float cy, float x1, float y1) {
    float p0[2] = {x0, y0}, c[2] = {cx, cy}, p1[2] = {x1, y1};
    for (int axis = 0; axis < 2; ++axis) {
        // The coordinate turns at t = (p0 - c) / (p0 - 2c + p1). For 0, 10, 0 this is -10 / -20 =
        // 0.5 and the curve reaches 5 there, so the box ends at 5 and not at the control point's
        // 10.
        float d = p0[axis] - 2 * c[axis] + p1[axis];
        // With d at 0 the coordinate runs evenly from end to end, so the end points bound it and
        // there is no turn to divide for.
        if (d == 0)
            continue;
        float t = (p0[axis] - c[axis]) / d;
        // A turn outside the open range is not on this piece of curve; the caller includes the end
        // points itself.
        if (t <= 0 || t >= 1)
            continue;
        float u = 1 - t;
        float x = u * u * p0[0] + 2 * t * u * c[0] + t * t * p1[0];
        float y = u * u * p0[1] + 2 * t * u * c[1] + t * t * p1[1];
        Include(bounds, x, y);
    }
}

// Walks the paths of the outline's first shape: f(point, styles, filled) per path, which must
// consume the path's edges.
template <class F> void ForEachPath(const ShapeData* shape, F&& f) {
    ShapePathCursor cursor;
    cursor.position = shape->GetPathStart();
    float point[2];
    uint32_t styles[3];
    bool first = true;
    for (;;) {
        int32_t r = shape->NextPath(&cursor, point, styles);
        // New styles as the very first result open the shape. Any later occurrence starts another
        // shape and ends the walk.
        if (r == ShapeData::kPathEnd || (r == ShapeData::kPathNewStyles && !first))
            return;
        first = false;
        f(&cursor, point, styles, styles[0] != styles[1]);
    }
}

} // namespace

// The 32-bit outline hash fills both halves of the word before the font pointer is mixed in, so it
// affects high and low bits alike. The font is part of the key, so outlines are shared only within
// one font.
uint64_t FontGlyphPacker::OutlineKeyHash::operator()(const OutlineKey& k) const {
    return HashInt64Key(uint64_t(reinterpret_cast<uintptr_t>(k.font)) ^ (uint64_t(k.hash) << 32 | k.hash));
}

// Measures the filled paths in outline units. The answer is false for an outline without area,
// such as a blank glyph, which then gets no rectangle.
bool FontGlyphPacker::OutlineBounds(const ShapeData* shape, float bounds[4]) {
    // Inverted infinities let the first point set all four sides. If no filled path comes, the
    // width stays minus infinity and the final test fails.
    bounds[0] = bounds[1] = HUGE_VALF;
    bounds[2] = bounds[3] = -HUGE_VALF;
    ForEachPath(shape, [&](ShapePathCursor* cursor, const float* start, const uint32_t*, bool filled) {
        if (!filled) {
            // The edges must still be consumed, or the next NextPath would start in the middle of
            // this path.
            shape->SkipEdges(cursor);
            return;
        }
        float x = start[0], y = start[1];
        Include(bounds, x, y);
        float c[6];
        for (int32_t e = shape->NextEdge(cursor, c); e != ShapeData::kEdgeEnd;
             e = shape->NextEdge(cursor, c)) {
            if (e == ShapeData::kEdgeLine) {
                x = c[0];
                y = c[1];
            } else if (e == ShapeData::kEdgeQuad) {
                IncludeQuadExtremes(bounds, x, y, c[0], c[1], c[2], c[3]);
                x = c[2];
                y = c[3];
            } else {
                // This kind of edge counts as a straight line to its last point, just as
                // RasterizeGlyph draws it, so box and coverage agree.
                x = c[4];
                y = c[5];
            }
            Include(bounds, x, y);
        }
    });
    return bounds[2] - bounds[0] > 0 && bounds[3] - bounds[1] > 0;
}

// Covers the styles of each path but the coordinates of filled ones only. Equal hashes are just a
// hint: CollectGlyphs confirms them with SameOutline.
uint32_t FontGlyphPacker::HashOutline(const ShapeData* shape) {
    uint32_t hash = 5381;
    bool any = false;
    ForEachPath(shape, [&](ShapePathCursor* cursor, const float* start, const uint32_t* styles, bool filled) {
        any = true;
        for (int i = 0; i < 3; ++i)
            hash = HashWord(hash, styles[i]);
        if (!filled) {
            shape->SkipEdges(cursor);
            return;
        }
        hash = HashWord(HashWord(hash, FloatBits(start[0])), FloatBits(start[1]));
        float c[6];
        for (int32_t e = shape->NextEdge(cursor, c); e != ShapeData::kEdgeEnd;
             e = shape->NextEdge(cursor, c)) {
            // Coordinates per edge: one point for a line, two for a quadratic, three otherwise.
            // Only that many entries of c are meaningful.
            int n = e == ShapeData::kEdgeLine ? 2 : e == ShapeData::kEdgeQuad ? 4 : 6;
            for (int i = 0; i < n; ++i)
                hash = HashWord(hash, FloatBits(c[i]));
        }
    });
    return any ? hash : 0;
}

// Walks both outlines in step and stops at the first difference. Coordinates are compared exactly,
// without tolerance, so a shared picture is right for both glyphs.
bool FontGlyphPacker::SameOutline(const ShapeData* a, const ShapeData* b) {
    if (a == b)
        return true;
    ShapePathCursor ca, cb;
    ca.position = a->GetPathStart();
    cb.position = b->GetPathStart();
    for (;;) {
        float pa[2], pb[2];
        uint32_t sa[3], sb[3];
        int32_t ra = a->NextPath(&ca, pa, sa);
        int32_t rb = b->NextPath(&cb, pb, sb);
        if (ra != rb)
            return false;
        // The results are equal at this point, so both outlines ended together.
        if (ra == ShapeData::kPathEnd)
            return true;
        if (std::memcmp(sa, sb, sizeof sa) != 0)
            return false;
        bool filled = sa[0] != sa[1];
        // The start of an unfilled path is left out, as it is in HashOutline.
        if (filled && (pa[0] != pb[0] || pa[1] != pb[1]))
            return false;
        for (;;) {
            float ea[6], eb[6];
            int32_t ka = a->NextEdge(&ca, ea);
            int32_t kb = b->NextEdge(&cb, eb);
            if (ka != kb)
                return false;
            if (ka == ShapeData::kEdgeEnd)
                break;
            int n = ka == ShapeData::kEdgeLine ? 2 : ka == ShapeData::kEdgeQuad ? 4 : 6;
            for (int i = 0; i < n; ++i) {
                if (ea[i] != eb[i])
                    return false;
            }
        }
    }
}

void FontGlyphPacker::Pack(const FontPackParams* params, Font* const* fonts, uint32_t fontCount,
                           State* imageCreator, Log* log, int32_t* textureIds, Heap* heap) {
    if (!params || !imageCreator || !textureIds || !fonts || fontCount == 0)
        return;
    // The packer lives only for this call. What remains is the glyph data attached to the fonts
    // and the advanced texture id counter.
    FontGlyphPacker packer(params, textureIds, log, heap);
    packer.PackFonts(fonts, fontCount);
}

FontGlyphPacker::FontGlyphPacker(const FontPackParams* params, int32_t* textureIds, Log* log, Heap* heap)
    : textureIds_(textureIds), log_(log), heap_(heap), rasterizer_(heap) {
    if (params) {
        nominalSize_ = params->nominalSize;
        padPixels_ = params->padPixels;
        textureWidth_ = params->textureWidth;
        textureHeight_ = params->textureHeight;
        separateTextures_ = params->separateTextures;
        glyphCountLimit_ = params->glyphCountLimit;
    }
    // Without the clamp a size of -1 would turn into 4294967295. PackFonts rejects sizes of 0 or
    // less before anything is packed.
    packer_.SetBinSize(uint32_t(std::max(textureWidth_, 0)), uint32_t(std::max(textureHeight_, 0)));
}

// Works in two passes: the first counts glyphs to reserve room, the second collects them. Both
// must skip the same fonts, or the reserved room would not match.
void FontGlyphPacker::PackFonts(Font* const* fonts, uint32_t fontCount) {
    if (nominalSize_ <= 0 || padPixels_ < 0 || textureWidth_ <= 0 || textureHeight_ <= 0) {
        Log::LogError(log_, "Font glyph packing: unusable parameters (size %d, padding %d, texture %d x %d)",
                      nominalSize_, padPixels_, textureWidth_, textureHeight_);
        return;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < fontCount; ++i) {
        Font* font = fonts[i];
        // A font that already has texture glyphs is left alone. This also covers a font listed
        // twice: the first CollectGlyphs attaches data, so the second entry is skipped.
        if (!font || font->GetTextureGlyphData())
            continue;
        uint32_t count = font->GetGlyphCount();
        // A limit of 0 or less means no limit.
        if (glyphCountLimit_ > 0 && count > uint32_t(glyphCountLimit_))
            continue;
        total += count;
    }
    Array<GlyphRecord> records;
    // Leaves before any font has been touched, so a failed reservation changes nothing.
    if (total == 0 || !records.SetCapacity(size_t(total)) || !chain_.SetCapacity(size_t(total)))
        return;
    outlines_.Clear();
    for (uint32_t i = 0; i < fontCount; ++i) {
        Font* font = fonts[i];
        if (!font || font->GetTextureGlyphData())
            continue;
        if (glyphCountLimit_ > 0 && font->GetGlyphCount() > uint32_t(glyphCountLimit_))
            continue;
        CollectGlyphs(&records, font);
    }
    uint32_t textures = PackRectangles(&records);
    RenderTextures(records, textures);
}

void FontGlyphPacker::CollectGlyphs(Array<GlyphRecord>* records, Font* font) {
    uint32_t count = font->GetGlyphCount();
    if (count == 0)
        return;
    Ptr<TextureGlyphData> data = AdoptRef(new TextureGlyphData);
    if (!data)
        return;
    data->nominalSize = nominalSize_;
    data->padPixels = padPixels_;
    data->textureWidth = textureWidth_;
    data->textureHeight = textureHeight_;
    // Attached before any glyph is drawn: this marks the font as handled for PackFonts, and
    // RenderTextures later fetches the data from the font to fill it.
    font->SetTextureGlyphData(data.Get());
    // Pixels per outline unit: a nominal size of 48 gives 48 / 1536 = 1/32.
    const float s = float(nominalSize_) / kOutlineUnits;
    for (uint32_t i = 0; i < count; ++i) {
        if (data->GetTextureGlyph(i).GetImage())
            continue;
        const ShapeData* shape = font->GetGlyphShape(int32_t(i));
        float bounds[4];
        if (!shape || !OutlineBounds(shape, bounds))
            continue;
        // Both -1 values are markers: no earlier twin, and not placed in a texture yet.
        GlyphRecord record{font, int32_t(i), -1, -1, {}, {0, 0}};
        // Scaled bounds plus padding, still relative to the glyph. At 1/32, an outline from 0 to
        // 640 covers 0 to 20 pixels, and with padding 2 the rectangle runs from -2 to 22.
        record.rect[0] = bounds[0] * s - float(padPixels_);
        record.rect[1] = bounds[1] * s - float(padPixels_);
        record.rect[2] = bounds[2] * s + float(padPixels_);
        record.rect[3] = bounds[3] * s + float(padPixels_);

        int32_t index = int32_t(records->GetSize());
        OutlineKey key{font, HashOutline(shape)};
        int32_t* head = outlines_.Get(key);
        int32_t last = -1;
        // The map holds the first record of each key, and chain_ links further records whose hash
        // is equal but whose outline differs. If no twin is found, last ends on the tail of that
        // chain, or stays -1 when the key is new.
        for (int32_t at = head ? *head : -1; at >= 0; last = at, at = chain_[size_t(at)]) {
            const GlyphRecord& earlier = (*records)[size_t(at)];
            if (SameOutline(earlier.font->GetGlyphShape(earlier.glyph), shape)) {
                record.sameAs = at;
                break;
            }
        }
        // chain_ grows together with the records, so one index serves both arrays.
        if (!records->PushBack(record) || !chain_.PushBack(-1))
            return;
        // Only new outlines join the chain. A twin therefore points at a record that has its own
        // rectangle, and RenderTextures needs to follow sameAs just once.
        if (record.sameAs < 0) {
            if (!head)
                outlines_.Set(key, index);
            else
                chain_[size_t(last)] = index;
        }
    }
}

bool FontGlyphPacker::AddRectangle(uint32_t width, uint32_t height, int32_t id) {
    // A glyph larger than a texture stays unplaced: the glyph cache draws it.
    if (width == 0 || height == 0 || width > packer_.GetBinWidth() || height > packer_.GetBinHeight())
        return false;
    return packer_.AddRect(width, height, id);
}

// Packs the records from first up to, but not including, end, and numbers the resulting textures
// from firstTexture. Records that find no place keep texture -1.
void FontGlyphPacker::PackRun(Array<GlyphRecord>* records, uint32_t first, uint32_t end,
                              uint32_t firstTexture, uint32_t* textureCount) {
    packer_.Clear();
    for (uint32_t i = first; i < end; ++i) {
        const GlyphRecord& r = (*records)[i];
        // A twin takes no space; it uses the rectangle of the record it points to.
        if (r.sameAs != -1)
            continue;
        // Rounds outward to whole pixels: an extent from -2.5 to 21.3 needs 22 - (-3) = 25.
        AddRectangle(uint32_t(std::ceil(r.rect[2]) - std::floor(r.rect[0])),
                     uint32_t(std::ceil(r.rect[3]) - std::floor(r.rect[1])), int32_t(i));
    }
    packer_.Pack();
    for (uint32_t b = 0; b < packer_.GetBinCount(); ++b) {
        const RectPacker::Bin& bin = packer_.GetBin(b);
        for (uint32_t p = 0; p < bin.placementCount; ++p) {
            const RectPacker::Placement& at = packer_.GetPlacement(bin.firstPlacement + p);
            GlyphRecord& r = (*records)[size_t(at.id)];
            // Taken before rect is overwritten below, where it changes from glyph-relative pixels
            // to texture pixels.
            float w = std::ceil(r.rect[2]) - std::floor(r.rect[0]);
            float h = std::ceil(r.rect[3]) - std::floor(r.rect[1]);
            // The shift from glyph pixels to texture pixels. A left edge of -2.5 placed at x = 100
            // gives 102.5, so the glyph's own zero point lies there. This must also come before
            // the new rect is stored.
            r.origin[0] = float(at.x) - r.rect[0];
            r.origin[1] = float(at.y) - r.rect[1];
            r.rect[0] = float(at.x);
            r.rect[1] = float(at.y);
            r.rect[2] = float(at.x) + w;
            r.rect[3] = float(at.y) + h;
            // Bins count from 0 in every run, so the run's first number is added.
            r.texture = int32_t(firstTexture + b);
        }
    }
    *textureCount = firstTexture + packer_.GetBinCount();
}

uint32_t FontGlyphPacker::PackRectangles(Array<GlyphRecord>* records) {
    uint32_t count = uint32_t(records->GetSize());
    uint32_t textures = 0;
    if (!separateTextures_) {
        PackRun(records, 0, count, 0, &textures);
        return textures;
    }
    // CollectGlyphs appends font by font, so each run is one whole font. Twins share a font and
    // hence always fall into the same run as their original.
    for (uint32_t first = 0; first < count;) {
        uint32_t end = first + 1;
        while (end < count && (*records)[end].font == (*records)[first].font)
            ++end;
        // textures goes in by value as the first number and comes back through the pointer as the
        // new total. Fonts needing 1, 2 and 1 textures get 0, then 1 and 2, then 3.
        PackRun(records, first, end, textures, &textures);
        first = end;
    }
    return textures;
}

void FontGlyphPacker::RasterizeGlyph(uint8_t* pixels, uint64_t pitch, uint32_t width, uint32_t height,
                                     const GlyphRecord& record) {
    const ShapeData* shape = record.font->GetGlyphShape(record.glyph);
    if (!shape)
        return;
    const float s = float(nominalSize_) / kOutlineUnits;
    // The outline is placed through the record's origin, so the coverage lies exactly where
    // the texture glyph's origin and uv bounds say.
    const float ox = record.origin[0], oy = record.origin[1];
    static const Render::ToleranceParams tolerance;
    // The rasterizer is reused from glyph to glyph, so the cells of the previous one must go
    // first.
    rasterizer_.Clear();
    ForEachPath(shape, [&](ShapePathCursor* cursor, const float* start, const uint32_t*, bool filled) {
        if (!filled) {
            shape->SkipEdges(cursor);
            return;
        }
        rasterizer_.MoveTo(start[0] * s + ox, start[1] * s + oy);
        float c[6];
        for (int32_t e = shape->NextEdge(cursor, c); e != ShapeData::kEdgeEnd;
             e = shape->NextEdge(cursor, c)) {
            if (e == ShapeData::kEdgeLine)
                rasterizer_.LineTo(c[0] * s + ox, c[1] * s + oy);
            else if (e == ShapeData::kEdgeQuad)
                Render::FlattenQuadraticCurve(rasterizer_, tolerance, c[0] * s + ox, c[1] * s + oy,
                                              c[2] * s + ox, c[3] * s + oy);
            else
                rasterizer_.LineTo(c[4] * s + ox, c[5] * s + oy);
        }
        // Closes each path back to its start so that the coverage is that of a closed area.
        rasterizer_.ClosePath();
    });
    if (!rasterizer_.SortCells())
        return;
    // The sweep writes straight into the mapped pixels, so everything must lie inside. The maxima
    // are inclusive: a width of 64 allows x up to 63.
    if (rasterizer_.GetMinX() < 0 || rasterizer_.GetMinY() < 0 || rasterizer_.GetMaxX() >= int32_t(width) ||
        rasterizer_.GetMaxY() >= int32_t(height)) {
        Log::LogError(log_, "Font glyph packing: glyph %d lies outside its texture", record.glyph);
        return;
    }
    for (uint32_t row = 0; row < rasterizer_.GetRowCount(); ++row) {
        // Rows count from the outline's top cell, so its minimum y is added to find the texture
        // row.
        uint8_t* dest =
            pixels + uint64_t(rasterizer_.GetMinY() + int32_t(row)) * pitch + uint32_t(rasterizer_.GetMinX());
        rasterizer_.SweepScanline(row, dest, 1, 0);
    }
}

void FontGlyphPacker::RenderTextures(const Array<GlyphRecord>& records, uint32_t textureCount) {
    for (uint32_t t = 0; t < textureCount; ++t) {
        // Finds the used extent from the placed originals; twins would add nothing.
        float maxX = 0, maxY = 0;
        for (const GlyphRecord& r : records) {
            if (r.sameAs == -1 && r.texture == int32_t(t)) {
                maxX = std::max(maxX, std::ceil(r.rect[2]));
                maxY = std::max(maxY, std::ceil(r.rect[3]));
            }
        }
        // A texture whose glyphs need at most half a side takes the next power of two instead.
        auto shrink = [](uint32_t side, float used) {
            // With a side of 1024, a use of 600 keeps 1024, 300 gives 512 and 100 gives 128.
            if (float(side / 2) < used)
                return side;
            uint32_t p = 1;
            while (float(p) < used)
                p <<= 1;
            return p;
        };
        uint32_t w = shrink(uint32_t(textureWidth_), maxX);
        uint32_t h = shrink(uint32_t(textureHeight_), maxY);
        Ptr<Render::RawImage> image =
            AdoptRef(Render::RawImage::Create(Render::ImageFormat_A8, 1, Render::ImageSize{w, h},
                                              Render::RawImage::kUsageGenerateMips, heap_, nullptr));
        // The glyphs of a texture that fails here get no image, and the remaining textures are
        // still made.
        if (!image) {
            Log::LogError(log_, "Font glyph packing: no memory for a %u x %u texture", w, h);
            continue;
        }
        Render::ImageData mapped;
        if (!image->Map(&mapped, 0, 1) || !mapped.GetPlane(0)) {
            Log::LogError(log_, "Font glyph packing: texture %u cannot be mapped", t);
            continue;
        }
        Render::ImagePlane* plane = mapped.GetPlane(0);
        // Cleared row by row because the pitch may exceed the width. Drawing touches only covered
        // cells, so the padding between glyphs relies on these zeros.
        for (uint32_t y = 0; y < plane->height; ++y)
            std::memset(plane->data + y * plane->pitch, 0, plane->width);
        for (const GlyphRecord& r : records) {
            if (r.sameAs == -1 && r.texture == int32_t(t))
                RasterizeGlyph(plane->data, plane->pitch, plane->width, plane->height, r);
        }
        // Drawing ends here, before the image is handed to the resource and the glyphs.
        image->Unmap();

        // Takes the current id and leaves the caller's counter on the next one. Textures that
        // failed above have used no id.
        int32_t textureId = (*textureIds_)++;
        Ptr<ImageResource> resource =
            AdoptRef(new ImageResource(image.Get(), ImageResource::kUsageFontTexture));
        if (!resource)
            continue;
        Render::ImageSize size = image->GetSize();
        float iw = float(size.width), ih = float(size.height);
        // This pass includes the twins: position and origin come from the original, but the glyph
        // is stored under the twin's own index. Unplaced records have texture -1 and match no t.
        for (const GlyphRecord& r : records) {
            const GlyphRecord& target = r.sameAs >= 0 ? records[size_t(r.sameAs)] : r;
            if (target.texture != int32_t(t))
                continue;
            TextureGlyph glyph;
            glyph.SetImage(image.Get());
            // Divides by the real image size, which may have been shrunk: x = 128 in an image 512
            // wide is 0.25, while the unshrunk 1024 would give 0.125.
            glyph.uvBounds = Render::RectF(target.rect[0] / iw, target.rect[1] / ih, target.rect[2] / iw,
                                           target.rect[3] / ih);
            glyph.uvOrigin[0] = target.origin[0] / iw;
            glyph.uvOrigin[1] = target.origin[1] / ih;
            glyph.pendingImageId = -1;
            TextureGlyphData* data = r.font->GetTextureGlyphData();
            if (!data)
                continue;
            data->SetTextureGlyph(uint32_t(r.glyph), glyph);
            // Called for every glyph stored, so one font passes the same id and resource
            // repeatedly.
            data->AddTextureImage(uint32_t(textureId), resource.Get());
        }
    }
}

} // namespace RIr
} // namespace Rediduduv
