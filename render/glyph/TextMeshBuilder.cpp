// The text mesh builder: reading the layout into items, placing glyphs from the glyph cache or
// the font's packed textures, sorting items into layers, and the glyph slots the text holds.
#include "render/glyph/TextMeshBuilder.h"

#include <algorithm>
#include <cmath>

#include "kernel/log/Log.h"
#include "render/context/RenderSync.h"
#include "render/font/Font.h"
#include "render/font/TextureGlyphData.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/GlyphQueue.h"
#include "render/glyph/TextLayout.h"
#include "render/hal/HAL.h"
#include "render/image/Image.h"
#include "render/primitives/PrimitiveFillManager.h"
#include "render/shape/SwfShapeData.h"

namespace Rediduduv {
namespace Render {

namespace {

// Rounds one screen coordinate of (x, y) to whole pixels and maps it back; only that text
// coordinate is meant to change.
float SnapAxis(const Matrix2x4& m, const Matrix2x4& inverse, float x, float y, bool snapY) {
    PointF s = m.Transform(PointF(x, y));
    // Adding a half and flooring sends halves upward, so 10.5 becomes 11 and -10.5 becomes -10.
    if (snapY)
        s.y = std::floor(s.y + 0.5f);
    else
        s.x = std::floor(s.x + 0.5f);
    const PointF back = inverse.Transform(s);
    return snapY ? back.y : back.x;
}

// Whether the pen of a horizontal line lies on a whole pixel of the screen (to 1/256 pixel).
bool OnWholePixel(const Matrix2x4& m, float x, float y) {
    // M[1][0] is how far screen y moves per unit of text x, so any real slope means the line is
    // not horizontal.
    if (std::fabs(m.M[1][0]) > 1e-6f)
        return false;
    const float sx = m.Transform(PointF(x, y)).x;
    // The tolerance is about 0.0039 pixel: a pen at 20.003 counts as whole, one at 20.01 does not.
    return std::fabs(sx - std::floor(sx + 0.5f)) <= 1.0f / 256.0f;
}

bool IsEmpty(const RectF& r) {
    // The comparisons are negated so that a rectangle with a NaN edge counts as empty, along with
    // flat and inverted ones.
    return !(r.x2 > r.x1) || !(r.y2 > r.y1);
}

void Union(RectF* into, bool* any, const RectF& r) {
    if (IsEmpty(r))
        return;
    // The first non-empty rectangle is copied whole. Taking the minimum with the initial value of
    // the target would pull that value into the result.
    if (!*any) {
        *into = r;
        *any = true;
        return;
    }
    into->x1 = std::min(into->x1, r.x1);
    into->y1 = std::min(into->y1, r.y1);
    into->x2 = std::max(into->x2, r.x2);
    into->y2 = std::max(into->y2, r.y2);
}

} // namespace

// What the glyph placement reads and moves along the record stream.
struct TextMeshBuilder::RunState {
    // When null, texture glyphs and images get no fill and layers get no mesh, but the items are
    // still made.
    HAL* hal = nullptr;
    const TextParams* params = nullptr;
    const RIr::Font* font = nullptr;
    const FontLink* link = nullptr;
    float size = 0.0f; // text units (twips)
    // Zero when no font is set; AddTextureGlyph refuses such a height because it divides by it.
    float textureGlyphHeight = 0.0f;
    uint32_t colour = 0xFF000000u;
    // The pen in text units: position records set it, and glyph and image records advance it.
    float x = 0.0f, y = 0.0f;
    Matrix2x4 matrix;
    Matrix2x4 inverse;
    bool snap = false;
    GlyphRun glyph; // the cache's view of the current glyph
};

// Clear runs first because it may still hand slots back with fence_, which must not be released
// until then.
TextMeshBuilder::~TextMeshBuilder() {
    Clear();
    FenceHandle::Release(fence_);
}

void TextMeshBuilder::SetFence(FenceHandle* fence) {
    // The new fence is referenced before the old one is released, so setting the same fence again
    // cannot drop its last reference.
    if (fence)
        fence->AddRef();
    FenceHandle::Release(fence_);
    fence_ = fence;
}

// ---- Scale ----

float TextMeshBuilder::CalcTextScale(const Matrix2x4& m) {
    // The unit square's height over its transformed x side.
    const float ax = m.M[0][0], ay = m.M[1][0], bx = m.M[0][1], by = m.M[1][1];
    const float base = std::hypot(ax, ay);
    // The determinant is the area of the transformed unit square, and area over base gives the
    // height. A uniform scale of 2 gives 4 / 2 = 2. With a collapsed x side, the length of the y
    // side is used instead.
    float h = base > 0.0f ? std::fabs(ax * by - ay * bx) / base : std::hypot(bx, by);
    // The negated test also catches NaN. The floor keeps the result above zero, since textScale_
    // is used as a divisor when glyphs are placed.
    if (!(h >= 1e-8f))
        h = 1e-8f;
    // Capped at 10, so zooming further neither enlarges the rasterized glyphs nor makes
    // NeedsRebuild report a change.
    return h > 10.0f ? 10.0f : h;
}

// Compares the scale of the last build with the current one. Built at 1.0, the text stays valid
// from 0.85 to about 1.176, or only from 0.99 to about 1.01 when bit 0 of the flags is set.
bool TextMeshBuilder::NeedsRebuild(const Matrix2x4& matrix, uint32_t textFlags) const {
    const float k = (textFlags & 1) ? 0.99f : 0.85f;
    const float now = CalcTextScale(matrix);
    return now < textScale_ * k || now > textScale_ / k;
}

// Maps the unit square onto the content bounds and then through the given matrix. The bounds mean
// something only after a build that set kFlagContentBounds; ClearLayers resets them.
Matrix2x4 TextMeshBuilder::GetMaskMatrix(const Matrix2x4& matrix) const {
    const RectF& b = contentBounds_;
    Matrix2x4 unit = Matrix2x4::FromAffine(b.x2 - b.x1, 0.0f, b.x1, 0.0f, b.y2 - b.y1, b.y1);
    unit.Append(matrix);
    return unit;
}

// ---- Items ----

TextMeshRecord* TextMeshBuilder::NewItem(uint16_t kind) {
    // The position in the record stream, taken before the append. SortAndMakeLayers uses it to
    // keep stream order among items of equal kind and fill.
    const uint32_t sequence = uint32_t(records_.GetSize());
    TextMeshRecord* item = records_.EmplaceBack();
    if (!item)
        return nullptr;
    item->kind = kind;
    item->sequence = sequence;
    return item;
}

// Serves selection records and also the box BuildGlyph draws for a glyph without an outline. If
// the item cannot be allocated, the box is left out.
void TextMeshBuilder::AddBox(uint32_t colour, const RectF& r) {
    if (TextMeshRecord* item = NewItem(kKindHighlight)) {
        item->colour = colour;
        item->fill = cache_ ? cache_->GetFill(kKindHighlight, 0) : nullptr;
        item->x1 = r.x1, item->y1 = r.y1, item->x2 = r.x2, item->y2 = r.y2;
    }
}

void TextMeshBuilder::AddUnderline(uint32_t colour, uint16_t style, float x, float y, float length) {
    if (TextMeshRecord* item = NewItem(kKindUnderline)) {
        item->colour = colour;
        item->extra = style;
        item->fill = cache_ ? cache_->GetFill(kKindUnderline, 0) : nullptr;
        // x2 holds the length, not a right edge, and y2 is not set, so this item must not be read
        // as a rectangle.
        item->x1 = x, item->y1 = y, item->x2 = length;
    }
}

void TextMeshBuilder::AddClipRect() {
    if (TextMeshRecord* item = NewItem(kKindClip)) {
        item->fill = cache_ ? cache_->GetFill(kKindClip, 0) : nullptr;
        item->x1 = clip_.x1, item->y1 = clip_.y1, item->x2 = clip_.x2, item->y2 = clip_.y2;
    }
}

// Places a cached glyph image as a quad at the pen. Returns false, with no item added, when the
// image has no room inside its border or the item cannot be allocated.
bool TextMeshBuilder::AddRasterGlyph(RunState& run, uint16_t kind, uint32_t colour, const GlyphRect* rect,
                                     float e, bool snap, float stretch) {
    float x = run.x;
    const uint16_t keyFlags = rect->key.flags;
    const bool fontSnaps = run.font && (run.font->GetFontFlags() & RIr::Font::kSnapPositions);
    // The pen is rounded to a whole screen pixel if the font asks for it or the size was snapped.
    // An oversampled glyph is exempt from the second case, because its purpose is to sit between
    // pixels.
    if (snap && (fontSnaps || ((keyFlags & GlyphCache::kKeySnapSize) && !(keyFlags & GlyphCache::kKeyOversample))))
        x = SnapAxis(run.matrix, run.inverse, x, run.y, false);
    // The quad leaves out one texel on each side, so its width is w - 2; anything narrower than 2
    // would turn it inside out.
    if (rect->w < 2 || rect->h < 2)
        return false;
    // Text units per texel. With e = 24, a key size of 384 (24 pixels in sixteenths), a rect scale
    // of 1 and a text scale of 0.05, this is 24 / 24 / 0.05 = 20.
    const float r = e * rect->scale / std::max(1e-5f, float(rect->key.size) / 16.0f) / textScale_;
    // An oversampled glyph has 2.5 times the columns, so each one covers less width: 20 text units
    // become 8. Rows are unaffected.
    const float rx = r / stretch;
    // The origin is stored in sixteenths of a pixel; the added 1 steps over the border texel.
    float ox = float(rect->originX) / 16.0f + 1.0f, oy = float(rect->originY) / 16.0f + 1.0f;
    float y = run.y;
    if (kind == kKindShadow) {
        x += run.params->shadowOffsetX;
        y += run.params->shadowOffsetY;
    }
    TextMeshRecord* item = NewItem(kind);
    if (!item)
        return false;
    // The fill depends on the texture index, so sorting by fill gathers glyphs of the same texture
    // into shared layers.
    item->textureIndex = uint16_t(rect->GetTextureIndex());
    item->colour = colour;
    item->fill = cache_->GetFill(kind, item->textureIndex);
    item->x1 = x + ox * rx;
    item->y1 = y + oy * r;
    item->x2 = x + (float(rect->w) + ox - 2.0f) * rx;
    item->y2 = y + (float(rect->h) + oy - 2.0f) * r;
    item->rect = rect;
    return true;
}

bool TextMeshBuilder::AddTextureGlyph(RunState& run, const RIr::TextureGlyph& glyph) {
    Image* image = glyph.GetImage();
    ImageBase* render = image ? image->GetRenderImage() : nullptr;
    // Checked before anything is made, since the height is the divisor of the scale below.
    if (!render || !(run.textureGlyphHeight > 0.0f))
        return false;
    const ImageRect pixels = render->GetRect();
    const float w = float(pixels.x2) - float(pixels.x1), h = float(pixels.y2) - float(pixels.y1);
    if (!(w > 0.0f) || !(h > 0.0f))
        return false;
    const bool field = run.font && (run.font->GetFontFlags() & RIr::Font::kDistanceFieldGlyphs);
    const bool alpha = (render->GetFormat() & ImageFormat::kBaseMask) == ImageFormat_A8;
    Ptr<PrimitiveFill> fill;
    PrimitiveFillManager* fills = run.hal ? run.hal->GetPrimitiveFillManager() : nullptr;
    TextureManager* textures = run.hal ? run.hal->GetTextureManager() : nullptr;
    if (fills && textures) {
        Texture* texture = render->GetTexture(textures);
        if (!texture)
            return false;
        // Distance fields and alpha-only images take their colour from the vertices, so they need
        // the UVColor format. Other images carry their own colours and use plain UV.
        const uint32_t type = field ? FillUVTextureColourAlt : alpha ? FillUVTextureColour : FillUVTexture;
        PrimitiveFillData data(type, 0, type == FillUVTexture ? &VertexFormat::UV : &VertexFormat::UVColor);
        data.Textures[0] = texture;
        data.Modes[0] = FillMode{1, 1};
        fill = AdoptRef(fills->CreateFill(data));
    }
    TextMeshRecord* item = NewItem(field ? kKindDistanceFieldGlyph : kKindTextureGlyph);
    if (!item)
        return false;
    if (field)
        flags_ |= kFlagDistanceField;
    // Text units per texture pixel: a size of 480 over a glyph height of 48 gives 10.
    const float b = run.size / run.textureGlyphHeight;
    const RectF& uv = glyph.uvBounds;
    item->colour = run.colour;
    item->extra = alpha ? 1 : 0;
    item->fill = std::move(fill);
    // UV offsets from the glyph origin become pixels, then text units. With uv.x1 0.25, origin
    // 0.3, a 256-pixel image and b = 10, the left edge lies 128 units left of the pen.
    item->x1 = run.x + (uv.x1 - glyph.uvOrigin[0]) * w * b;
    item->y1 = run.y + (uv.y1 - glyph.uvOrigin[1]) * h * b;
    item->x2 = run.x + (uv.x2 - glyph.uvOrigin[0]) * w * b;
    item->y2 = run.y + (uv.y2 - glyph.uvOrigin[1]) * h * b;
    item->textureGlyph = &glyph;
    return true;
}

void TextMeshBuilder::AddVectorGlyph(RunState& run, uint16_t glyph, uint16_t keyFlags) {
    TextMeshRecord* item = NewItem(kKindVectorGlyph);
    if (!item)
        return;
    item->colour = run.colour;
    // Kept so that CreateVectorGlyphLayer can request the same bold, italic and outline-width
    // variant later.
    item->extra = keyFlags;
    item->fill = cache_ ? cache_->GetFill(kKindVectorGlyph, 0) : nullptr;
    // x1 and y1 are the pen and x2 is the font size, not a right edge; the clip pass and
    // CreateVectorGlyphLayer both read it that way.
    item->x1 = run.x, item->y1 = run.y, item->x2 = run.size;
    item->font = run.font;
    item->glyph = glyph;
    flags_ |= kFlagVectorGlyphs;
}

void TextMeshBuilder::AddImage(RunState& run, Image* image, float sx, float sy, float ascent, bool snap) {
    ImageBase* render = image ? image->GetRenderImage() : nullptr;
    if (!render || !(sx > 0.0f) || !(sy > 0.0f))
        return;
    const ImageRect pixels = render->GetRect();
    const float w = float(pixels.x2) - float(pixels.x1), h = float(pixels.y2) - float(pixels.y1);
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    const float x = snap ? SnapAxis(run.matrix, run.inverse, run.x, run.y, false) : run.x;
    Ptr<PrimitiveFill> fill;
    PrimitiveFillManager* fills = run.hal ? run.hal->GetPrimitiveFillManager() : nullptr;
    TextureManager* textures = run.hal ? run.hal->GetTextureManager() : nullptr;
    if (fills && textures) {
        Texture* texture = render->GetTexture(textures);
        // Returns before an item exists, so a failed texture leaves nothing half-filled in the
        // list.
        if (!texture)
            return;
        PrimitiveFillData data(FillUVTexture, 0, &VertexFormat::UV);
        data.Textures[0] = texture;
        data.Modes[0] = FillMode{1, 1};
        fill = AdoptRef(fills->CreateFill(data));
    }
    TextMeshRecord* item = NewItem(kKindImage);
    if (!item)
        return;
    // This reference belongs to the item and is given back by ClearLayers. It is taken only once
    // the item exists, so the early returns above have nothing to undo.
    image->AddRef();
    item->image = image;
    item->fill = std::move(fill);
    item->x1 = x;
    // The ascent is in image pixels. With the pen at y = 400, sy = 20 and ascent 12, the top is
    // 160; a 16-pixel image then ends at 480.
    item->y1 = run.y - sy * ascent;
    item->x2 = x + sx * w;
    item->y2 = item->y1 + sy * h;
}

// ---- Glyph placement ----

void TextMeshBuilder::BuildGlyph(RunState& run, uint16_t glyph, bool fauxBold, bool fauxItalic, bool snap,
                                 uint32_t mode) {
    const RIr::Font* font = run.font;
    if (!font || RIr::Font::IsNoGlyph(glyph))
        return;
    // The glyph size in screen pixels: 240 twips at a text scale of 0.05 is 12.
    const float e = run.size * textScale_;
    const uint32_t fontFlags = font->GetFontFlags();
    const GlyphCacheParams* params = cache_ ? &cache_->GetParams() : nullptr;
    bool vector = false;

    // A packed texture glyph serves up to its nominal size (any size without outlines).
    if (const RIr::TextureGlyph* tg = font->GetTextureGlyph(glyph)) {
        const float factor = params ? params->RasterSizeFactor : 1.0f;
        // With a nominal height of 48 and a factor of 1, a 40-pixel glyph uses the texture and a
        // 60-pixel one goes on to its outline. A font without shapes has no outline to go to, so
        // it uses the texture at any size.
        if ((fontFlags & RIr::Font::kNoGlyphShapes) || e <= factor * run.textureGlyphHeight) {
            if (tg->GetImage())
                AddTextureGlyph(run, *tg);
            // The packed texture is the final choice here: if it could not be placed, no outline
            // or shadow is tried.
            return;
        }
        // Too large for the texture, so the raster path below is skipped in favour of the outline.
        vector = true;
    }
    if (!cache_)
        return;

    const TextParams& p = *run.params;
    // Keeps bits 0, 1 and 10 and the outline width in bits 12-15. Bold and italic are added next,
    // from either the glyph record or the layout-wide flags.
    uint16_t keyFlags = uint16_t(p.textFlags & 0xF403u);
    if (fauxBold || (p.textFlags & kKeyFauxBold))
        keyFlags |= kKeyFauxBold;
    if (fauxItalic || (p.textFlags & kKeyFauxItalic))
        keyFlags |= kKeyFauxItalic;

    RectF bounds;
    font->GetGlyphBounds(glyph, &bounds);
    // The outline the cache rasterizes: the font's own, or the styled copy the cache keeps.
    GlyphRun& g = run.glyph;
    // Reset for every glyph, so that no outline or metrics of the previous one carry over.
    g = GlyphRun();
    g.font = font;
    // Held until the function returns, because the raster and shadow calls below still read the
    // outline through g.
    Ptr<VectorGlyph> styledGlyph =
        cache_->GetVectorGlyph(&g, glyph, e, (keyFlags & kKeyFauxBold) != 0, (keyFlags & kKeyFauxItalic) != 0,
                               keyFlags >> 12, false);
    // Blur and shadow widths are in text units: the cache takes them to pixels by this.
    g.scale = textScale_;
    g.lowerCaseTop = float(font->GetLowerCaseTop());
    g.upperCaseTop = float(font->GetUpperCaseTop());

    RasterGlyphKey key;
    key.font = run.link;
    key.glyph = glyph;
    key.flags = keyFlags;
    const float snapped = cache_->SnapRasterSize(key, e, false);
    // Sizes are stored in sixteenths of a pixel, rounded down and capped to 16 bits: 12.3 pixels
    // becomes 196.
    key.size = uint16_t(std::min(65535.0f, std::floor(snapped * 16.0f)));
    // Cleared here so that the oversampling test below alone decides this bit.
    key.flags &= uint16_t(~GlyphCache::kKeyOversample);
    if (p.blurX || p.blurY) {
        key.blurX = p.blurX;
        key.blurY = p.blurY;
        // A strength of zero is replaced by 16, both here and for the shadow.
        key.strength = p.blurStrength ? p.blurStrength : 16;
    }
    // Horizontal supersampling of small unsnapped glyphs, which places them between pixels. A pen
    // already on a whole pixel of a horizontal line has nothing to gain: its glyph is drawn 1:1
    // there, with the exact coverage of its edges.
    if ((key.flags & GlyphCache::kKeySnapSize) && !(key.flags & 0x100) && !(fontFlags & RIr::Font::kSnapPositions) &&
        !key.HasEffect() && params &&
        3.0f * (font->GetGlyphWidth(glyph) * e / std::max(1.0f, g.unitsPerEm)) < float(params->MaxSlotHeight) &&
        !OnWholePixel(run.matrix, run.x, run.y))
        key.flags |= GlyphCache::kKeyOversample;
    // Auto-hinting.
    const bool hint = params && params->AutoHinting && snap && !(key.flags & 0xF000) &&
                      (key.flags & 3) == 3 && e > 6.0f &&
                      (fontFlags & (RIr::Font::kDevice | RIr::Font::kHasLayout));
    // Grid fitting survives only if every hinting condition holds: among them an axis-aligned
    // matrix, no outline width, and a size above 6 pixels.
    if (!hint)
        key.flags &= uint16_t(~GlyphCache::kKeyGridFit);

    // With knockout the glyph itself is not drawn; only the shadow pass below produces an image.
    const bool knockout = (p.shadowFlags & GlyphCache::kKeyKnockout) != 0;
    // A shadow colour with zero alpha means no shadow.
    bool shadow = (p.shadowColor >> 24) != 0;
    if (!knockout) {
        if (!vector && (mode & kModeEdgeMask) != kModeNoRaster && !(key.flags & kKeyVector)) {
            // The lookup comes first, so a glyph is rasterized only when the cache has no entry
            // for this exact key.
            GlyphRect* rect = cache_->FindRasterGlyph(this, key);
            if (!rect)
                rect = key.HasEffect() ? cache_->GetRasterGlyphWithEffect(g, this, key, e)
                                       : cache_->GetRasterGlyph(g, this, key);
            if (rect) {
                AddRasterGlyph(run, kKindRasterGlyph, run.colour, rect, e, snap,
                               (key.flags & GlyphCache::kKeyOversample) ? 2.5f : 1.0f);
            } else {
                switch (cache_->GetLastFailure()) {
                case GlyphCache::kFailureNoOutline:
                    // A box stands in for the missing glyph. At size 240 it spans 30 to 90 units
                    // right of the pen and 30 to 150 above the baseline.
                    AddBox(run.colour, RectF(run.x + 0.125f * run.size, run.y - 0.625f * run.size,
                                             run.x + 0.375f * run.size, run.y - 0.125f * run.size));
                    shadow = false;
                    break;
                case GlyphCache::kFailureTooLarge:
                case GlyphCache::kFailureNoTextures:
                    // The glyph cannot be held as an image, so it is drawn from its outline
                    // instead.
                    vector = true;
                    break;
                case GlyphCache::kFailureFull:
                    // A full cache either switches to outlines or drops the glyph for this build,
                    // as the parameter says. The shadow is dropped along with the glyph, so it
                    // never appears alone.
                    vector = params->VectorWhenFull;
                    shadow = shadow && vector;
                    break;
                default:
                    shadow = false;
                    break;
                }
            }
        } else {
            vector = true;
        }
        // Glyphs with no visible extent, such as a space, add no item.
        if (vector && g.outline && !IsEmpty(bounds))
            AddVectorGlyph(run, glyph, key.flags);
    }

    if (shadow && g.outline) {
        // The shadow has its own key, carrying just the knockout flag, its own blur and a
        // layer-snapped size, so it is cached apart from the glyph.
        RasterGlyphKey sk;
        sk.font = run.link;
        sk.glyph = glyph;
        sk.flags = uint16_t(p.shadowFlags & GlyphCache::kKeyKnockout);
        sk.size = uint16_t(std::min(65535.0f, std::floor(cache_->SnapLayerSize(e, nullptr) * 16.0f)));
        sk.blurX = p.shadowBlurX;
        sk.blurY = p.shadowBlurY;
        sk.strength = p.shadowStrength ? p.shadowStrength : 16;
        GlyphRect* rect = cache_->FindRasterGlyph(this, sk);
        if (!rect)
            rect = cache_->GetRasterGlyphWithEffect(g, this, sk, e);
        // Shadows are placed at the unsnapped pen and are never oversampled, hence no snapping and
        // a stretch of 1.
        if (rect)
            AddRasterGlyph(run, kKindShadow, p.shadowColor, rect, e, false, 1.0f);
    }
}

// ---- Building ----

bool TextMeshBuilder::BuildLayers(HAL* hal, const TextLayout& layout, const Matrix2x4& matrix, uint32_t mode) {
    // Drops items and layers only; the glyph slots and their users stay registered until Clear.
    ClearLayers();
    flags_ &= ~uint32_t(kFlagLayersBuilt | kFlagVectorGlyphs | kFlagUnderlines | kFlagContentBounds |
                        kFlagDistanceField | kFlagClip);
    // True when the text's x axis runs along a screen axis, as in upright or quarter-turned text.
    // At other angles, rounding a pen would make glyphs jitter along the line.
    const bool snapAllowed = std::fabs(matrix.M[0][0]) <= 1e-6f || std::fabs(matrix.M[1][0]) <= 1e-6f;

    RunState run;
    run.hal = hal;
    run.params = &layout.GetParams();
    run.matrix = matrix;
    run.inverse = matrix.GetInverse();
    run.snap = snapAllowed;
    // Must be set before the records are read, because glyph sizes and placement depend on it;
    // NeedsRebuild later compares against it.
    textScale_ = CalcTextScale(matrix);
    textRect_ = layout.GetBounds();
    clip_ = layout.GetClip();
    if (!IsEmpty(clip_))
        flags_ |= kFlagClip;
    BeginBuild();

    const uint16_t textFlags = run.params->textFlags;
    auto snapLine = [&]() {
        // Rounds the baseline to a screen pixel row when the font or bit 0 of the text flags asks
        // for it.
        if (snapAllowed && ((run.font && (run.font->GetFontFlags() & RIr::Font::kSnapPositions)) || (textFlags & 1)))
            run.y = SnapAxis(run.matrix, run.inverse, run.x, run.y, true);
    };
    const size_t length = layout.GetRecordsLength();
    TextRecord r;
    for (ptrdiff_t at = 0; at >= 0 && size_t(at) < length;) {
        at = layout.ReadRecord(size_t(at), &r);
        // A cut-short or unknown record ends the walk; the items gathered so far are still built
        // into layers.
        if (at < 0)
            break;
        switch (r.kind) {
        case kTextRecordGlyph:
            if (!(r.glyph.flags & TextGlyphRecord::kInvisible))
                BuildGlyph(run, r.glyph.index, (r.glyph.flags & TextGlyphRecord::kStyleBit1) != 0,
                           (r.glyph.flags & TextGlyphRecord::kStyleBit0) != 0, snapAllowed, mode);
            // The pen moves even for invisible glyphs and for those that could not be drawn, so
            // the rest of the line keeps its place.
            run.x += r.glyph.advance;
            break;
        case kTextRecordColor:
            run.colour = r.color.color;
            break;
        case kTextRecordBackground:
            if (TextMeshRecord* item = NewItem(kKindBackground)) {
                item->colour = r.background.background;
                item->extra = r.background.border;
                item->fill = cache_ ? cache_->GetFill(kKindBackground, 0) : nullptr;
                // The background covers the bounds of the whole text, whatever the pen position
                // is.
                item->x1 = textRect_.x1, item->y1 = textRect_.y1, item->x2 = textRect_.x2, item->y2 = textRect_.y2;
            }
            break;
        case kTextRecordPosition:
            run.x = r.position.x;
            run.y = r.position.y;
            snapLine();
            break;
        case kTextRecordFont:
            run.font = r.font.font;
            run.size = r.font.size;
            // Looked up once per font change and reused in the key of each following glyph.
            run.link = cache_ && run.font ? cache_->GetFontLink(run.font) : nullptr;
            run.textureGlyphHeight = run.font ? run.font->GetTextureGlyphHeight() : 0.0f;
            // The position record may have come first, when the baseline was judged by the
            // previous font, so a snapping font repeats the rounding here.
            if (run.font && (run.font->GetFontFlags() & RIr::Font::kSnapPositions))
                snapLine();
            break;
        case kTextRecordSelection:
            AddBox(r.rect.color, RectF(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom));
            break;
        case kTextRecordUnderline:
            AddUnderline(r.underline.color, r.underline.style, r.underline.x, r.underline.y, r.underline.length);
            flags_ |= kFlagUnderlines;
            break;
        case kTextRecordCursor:
            if (TextMeshRecord* item = NewItem(kKindCursor)) {
                item->colour = r.rect.color;
                item->fill = cache_ ? cache_->GetFill(kKindCursor, 0) : nullptr;
                item->x1 = r.rect.left, item->y1 = r.rect.top, item->x2 = r.rect.right, item->y2 = r.rect.bottom;
            }
            break;
        case kTextRecordImage:
            AddImage(run, r.image.image, r.image.scaleX, r.image.scaleY, r.image.baseOffset, snapAllowed);
            // Applied even if AddImage drew nothing, so later text does not shift.
            run.x += r.image.advance;
            break;
        default:
            break;
        }
    }

    // Vector glyphs and underlines cannot be cut like quads: they draw through a clip mask over
    // the content.
    if ((flags_ & kFlagClip) && (flags_ & (kFlagVectorGlyphs | kFlagUnderlines))) {
        AddClipRect();
        bool any = false;
        RectF content;
        for (TextMeshRecord& item : records_) {
            switch (item.kind) {
            case kKindRasterGlyph:
            case kKindTextureGlyph:
            case kKindImage:
                // Highlights, backgrounds, cursors, shadows and underlines do not extend the
                // content bounds.
                Union(&content, &any, RectF(item.x1, item.y1, item.x2, item.y2));
                break;
            case kKindVectorGlyph: {
                RectF g;
                item.font->GetGlyphBounds(int32_t(item.glyph), &g);
                // Font units to text units: size 480 over a nominal height of 1024 gives 0.46875,
                // so a bound of 512 becomes 240. The minimum of 1 prevents division by zero.
                const float s = item.x2 / std::max(1.0f, item.font->GetNominalGlyphHeight());
                Union(&content, &any, RectF(item.x1 + g.x1 * s, item.y1 + g.y1 * s, item.x1 + g.x2 * s, item.y1 + g.y2 * s));
                // The kind must change before sorting, since layers are grouped by it.
                item.kind = kKindClippedVectorGlyph;
                break;
            }
            case kKindUnderline:
                item.kind = kKindClippedUnderline;
                break;
            default:
                break;
            }
        }
        // If no glyph or image has any extent, the flag stays clear and the bounds keep their
        // reset value.
        if (any) {
            // One screen pixel in text units, 20 at a scale of 0.05, so that antialiased edges
            // stay inside the mask.
            const float grow = 1.0f / textScale_;
            contentBounds_ = RectF(content.x1 - grow, content.y1 - grow, content.x2 + grow, content.y2 + grow);
            flags_ |= kFlagContentBounds;
        }
    }

    EndBuild(fence_);
    SortAndMakeLayers();
    for (size_t i = 0; i < layers_.GetSize(); ++i) {
        TextMeshLayer& layer = layers_[i];
        // These layers take their mesh from the cached vector glyph rather than from this
        // builder's quads.
        if (layer.kind == kKindVectorGlyph || layer.kind == kKindClippedVectorGlyph) {
            CreateVectorGlyphLayer(hal, uint32_t(i), matrix, mode);
            continue;
        }
        if (hal) {
            layer.mesh = AdoptRef(new Mesh(this, matrix, 0.0f, uint32_t(i), mode));
            // A failed allocation is logged and the layer stays without a mesh; the build still
            // reports success.
            if (!layer.mesh)
                Log::LogMessageById(&kLogTypeError, "Render::TextMeshBuilder: cannot allocate a layer mesh\n");
        }
    }
    flags_ |= kFlagLayersBuilt;
    return true;
}

void TextMeshBuilder::CreateVectorGlyphLayer(HAL* hal, uint32_t index, const Matrix2x4& matrix, uint32_t mode) {
    TextMeshLayer& layer = layers_[index];
    const TextMeshRecord& rec = records_[layer.first];
    // The layer then has neither glyph nor mesh, as also happens when the cache returns no vector
    // glyph.
    if (!cache_ || !rec.font)
        return;
    GlyphRun run;
    run.font = rec.font;
    // The key flags stored by AddVectorGlyph; the bits above 12 are the outline width.
    const uint16_t flags = uint16_t(rec.extra);
    // Forced: the layer keeps the entry (and through it the outline) while it draws.
    layer.vectorGlyph = cache_->GetVectorGlyph(&run, uint16_t(rec.glyph), 0.0f, (flags & kKeyFauxBold) != 0,
                                               (flags & kKeyFauxItalic) != 0, flags >> 12, true);
    if (!layer.vectorGlyph)
        return;
    // x2 is the font size here: 480 over 1024 units per em gives 0.46875.
    layer.glyphScale = rec.x2 / std::max(1.0f, run.unitsPerEm);
    // The glyph's font units to the screen: scaled to the size, moved to the pen, then the node's.
    layer.placement = Matrix2x4::FromAffine(layer.glyphScale, 0.0f, rec.x1, 0.0f, layer.glyphScale, rec.y1);
    layer.placement.Append(matrix);
    if (hal) {
        layer.mesh = AdoptRef(new Mesh(layer.vectorGlyph.Get(), layer.placement, 0.0f, 0, mode));
        if (!layer.mesh)
            Log::LogMessageById(&kLogTypeError, "Render::TextMeshBuilder: cannot allocate a vector glyph mesh\n");
    }
}

void TextMeshBuilder::SortAndMakeLayers() {
    // Kind comes first, so layers follow the numeric order of the kinds. Grouping by fill then
    // keeps the layer count low, and the sequence settles ties because std::sort is not stable.
    std::sort(records_.begin(), records_.end(), [](const TextMeshRecord& a, const TextMeshRecord& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.fill.Get() != b.fill.Get())
            return std::less<const PrimitiveFill*>()(a.fill.Get(), b.fill.Get());
        return a.sequence < b.sequence;
    });
    const uint32_t n = uint32_t(records_.GetSize());
    for (uint32_t i = 0; i < n;) {
        const uint16_t kind = records_[i].kind;
        const PrimitiveFill* fill = records_[i].fill.Get();
        uint32_t end = i + 1;
        while (end < n && records_[end].kind == kind && records_[end].fill.Get() == fill)
            ++end;
        // Images and vector glyphs each need a layer of their own; other kinds share one up to
        // kMaxLayerQuads, and a longer run is split into several.
        const bool one = kind == kKindImage || kind == kKindVectorGlyph || kind == kKindClippedVectorGlyph;
        const uint32_t step = one ? 1 : kMaxLayerQuads;
        for (uint32_t first = i; first < end; first += step) {
            TextMeshLayer* layer = layers_.EmplaceBack();
            // Layers made so far are kept; the remaining items get none.
            if (!layer)
                return;
            layer->kind = kind;
            layer->first = first;
            layer->count = std::min(step, end - first);
            layer->fill = records_[first].fill;
        }
        i = end;
    }
}

void TextMeshBuilder::ClearLayers() {
    // Items do not release their image themselves, so this must happen before the list is cleared.
    for (TextMeshRecord& item : records_)
        if (item.kind == kKindImage && item.image)
            item.image->Release();
    records_.Clear();
    layers_.Clear();
    contentBounds_ = RectF();
}

// ---- Slots ----

void TextMeshBuilder::BeginBuild() {
    flags_ |= kFlagBuilding;
}

void TextMeshBuilder::EndBuild(FenceHandle* fence) {
    // Makes a second call, or one without BeginBuild, do nothing, so slot fences are not updated
    // twice for one build.
    if (!(flags_ & kFlagBuilding))
        return;
    flags_ &= ~uint32_t(kFlagBuilding);
    flags_ |= kFlagLayersBuilt;
    UpdateSlotFences(fence);
}

void TextMeshBuilder::AddSlot(GlyphSlotUser* user, GlyphSlot* slot) {
    if (!user)
        return;
    // users_ and slots_ grow in step. If either append fails, the other is undone and the user
    // goes back to the queue, so no slot is listed without its user.
    if (!users_.PushBack(user)) {
        cache_->GetQueue().RemoveSlotUser(user);
        return;
    }
    if (!slots_.PushBack(slot)) {
        users_.PopBack();
        cache_->GetQueue().RemoveSlotUser(user);
        return;
    }
    // Counted only after both lists hold the entry, so a failed registration leaves no use behind.
    ++slot->useCount;
}

void TextMeshBuilder::Pin() {
    // A text already used or pinned is not handed to the cache again.
    if (flags_ & (kFlagUsed | kFlagPinned))
        return;
    if (cache_)
        cache_->AddUsedTextMesh(this);
}

void TextMeshBuilder::MarkDrawn() {
    if (cache_)
        cache_->AddDrawnTextMesh(this);
}

void TextMeshBuilder::TouchSlots() {
    // Adds one more use to each slot, on top of the one AddSlot counted.
    for (GlyphSlot* slot : slots_)
        ++slot->useCount;
}

void TextMeshBuilder::UpdateSlotFences(FenceHandle* fence) {
    if (!cache_)
        return;
    for (GlyphSlot* slot : slots_)
        cache_->GetQueue().SetSlotFence(slot, fence);
}

void TextMeshBuilder::Clear() {
    ClearLayers();
    // Without a cache there are no slots to return, and neither releases_ nor OnCleared is
    // reached.
    if (!cache_)
        return;
    // Uses this text still holds on its slots are given back with its last fence.
    if (flags_ & kFlagPinned)
        UpdateSlotFences(fence_);
    // Handled apart from pinning, as a text can be both pinned and in the middle of a build, with
    // uses to give back for each.
    if (flags_ & kFlagBuilding)
        UpdateSlotFences(fence_);
    // The fences above are set while the slots are still registered; only then does the text leave
    // the cache and its slot users go.
    cache_->RemoveTextMesh(this);
    for (GlyphSlotUser* user : users_)
        cache_->GetQueue().RemoveSlotUser(user);
    users_.Clear();
    slots_.Clear();
    flags_ &= ~uint32_t(kFlagUsed | kFlagPinned | kFlagDrawn | kFlagBuilding | kFlagLayersBuilt |
                        kFlagVectorGlyphs | kFlagUnderlines | kFlagContentBounds);
    ++releases_;
    OnCleared();
}

} // namespace Render
} // namespace Rediduduv
