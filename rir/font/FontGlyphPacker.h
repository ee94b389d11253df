// FontGlyphPacker: renders every glyph of a bound frame's outline fonts once, at one nominal
// size, into 8-bit textures and gives each font its TextureGlyphData. Identical outlines of a
// font share one image area. One packer lives for one Pack call on the binding thread.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "render/glyph/Rasterizer.h"
#include "text/fonts/texture/RectPacker.h"

namespace Rediduduv {

class Heap;
class Log;

namespace RIr {

class Font;
class FontPackParams;
class ShapeData;
class State;

class FontGlyphPacker {
public:
    // One glyph to pack; rectangle is the padded outline bounds in pixels until packing places
    // it, then its pixel rectangle in its texture.
    struct GlyphRecord {
        Font* font;
        int32_t glyph;
        int32_t sameAs;  // earlier record with an identical outline, -1 when it owns its image
        int32_t texture; // -1 until placed
        float rect[4];   // x1, y1, x2, y2
        float origin[2]; // where the glyph's origin lies in the texture, after packing
    };

    // Does nothing without params or image creator; else packs every font that has no texture
    // glyph data yet. textureIds counts texture ids of one binding.
    static void Pack(const FontPackParams* params, Font* const* fonts, uint32_t fontCount,
                     State* imageCreator, Log* log, int32_t* textureIds, Heap* heap);

    FontGlyphPacker(const FontPackParams* params, int32_t* textureIds, Log* log, Heap* heap);
    FontGlyphPacker(const FontGlyphPacker&) = delete;
    FontGlyphPacker& operator=(const FontGlyphPacker&) = delete;

    void PackFonts(Font* const* fonts, uint32_t fontCount);
    void CollectGlyphs(Array<GlyphRecord>* records, Font* font);
    // The number of textures the records were placed in.
    uint32_t PackRectangles(Array<GlyphRecord>* records);
    void RenderTextures(const Array<GlyphRecord>& records, uint32_t textureCount);

    // The outline hash: 5381, then per path its three style words and, for a filled path, its
    // start and edge points, each word from its last byte to its first (h = h * 33 ^ byte).
    static uint32_t HashOutline(const ShapeData* shape);
    static bool SameOutline(const ShapeData* a, const ShapeData* b);
    // The outline bounds of the paths whose two fills differ; false when empty.
    static bool OutlineBounds(const ShapeData* shape, float bounds[4]);

private:
    struct OutlineKey {
        const Font* font;
        uint32_t hash;
        bool operator==(const OutlineKey& o) const { return font == o.font && hash == o.hash; }
    };
    struct OutlineKeyHash {
        uint64_t operator()(const OutlineKey& k) const;
    };

    bool AddRectangle(uint32_t width, uint32_t height, int32_t id);
    void PackRun(Array<GlyphRecord>* records, uint32_t first, uint32_t end, uint32_t firstTexture,
                 uint32_t* textureCount);
    void RasterizeGlyph(uint8_t* pixels, uint64_t pitch, uint32_t width, uint32_t height,
                        const GlyphRecord& record);

    int32_t nominalSize_ = 48;
    int32_t padPixels_ = 3;
    int32_t textureWidth_ = 1024;
    int32_t textureHeight_ = 1024;
    bool separateTextures_ = false;
    int32_t glyphCountLimit_ = 0;
    int32_t* textureIds_;
    Log* log_;
    Heap* heap_;
    RectPacker packer_;
    Render::Rasterizer rasterizer_;
    // First record of each (font, outline hash); chain_ links later records of the same key.
    HashTable<OutlineKey, int32_t, OutlineKeyHash> outlines_;
    Array<int32_t> chain_;
};

} // namespace RIr
} // namespace Rediduduv
