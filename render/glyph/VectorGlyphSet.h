// The glyph cache's large and styled glyphs drawn as vector shapes: each VectorGlyph record is
// found again through VectorGlyphSet, a set of counted records keyed by the record's own key fields; fonts
// announce through FontLinkRegistry that they go away. The set takes no lock (the glyph cache
// holds the registry's lock when it purges); the registry's lock guards both link lists.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Lock.h"
#include "render/glyph/VectorGlyphShape.h"
#include "render/math/Types2D.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
class Heap;

namespace Render {

class GlyphCache;
class FontLinkRegistry;
struct Matrix2x4;

// A font's identity within the glyph cache; font is null once the font has gone.
struct FontLink {
    FontLink* previous;
    FontLink* next;
    FontLinkRegistry* registry;
    const void* font;
};

struct VectorGlyphKey {
    const FontLink* fontLink = nullptr;
    uint16_t glyphIndex = 0; // never 0xFFFF (no glyph)
    uint8_t outlineParam1 = 0;
    uint8_t outlineParam2 = 0;
    uint16_t flags = 0; // bits 0-1: the request's style flags
    uint16_t extra = 0; // the low 8 bits of the request's last parameter

    bool operator==(const VectorGlyphKey& o) const {
        return fontLink == o.fontLink && glyphIndex == o.glyphIndex && outlineParam1 == o.outlineParam1 &&
               outlineParam2 == o.outlineParam2 && flags == o.flags && extra == o.extra;
    }
    uint64_t Hash() const {
        uint64_t p = uint64_t(reinterpret_cast<uintptr_t>(fontLink));
        return p ^ (p >> 6) ^ glyphIndex ^ outlineParam1 ^ outlineParam2 ^ flags ^ extra;
    }
};

// A glyph drawn as a filled shape: its outline (with synthetic styles applied) in the compact
// path encoding, its bounds in font units, and the one-layer mesh provider over them. Counted
// across threads; the glyph cache keeps it in its set and least-recently-used list.
class VectorGlyph : public RefCountBase<VectorGlyph, kStatFontCacheGlyphCache>, public MeshProvider {
public:
    explicit VectorGlyph(const VectorGlyphKey& k);
    ~VectorGlyph() override;

    using RefCountBase<VectorGlyph, kStatFontCacheGlyphCache>::AddRef;
    using RefCountBase<VectorGlyph, kStatFontCacheGlyphCache>::Release;
    void AddRef() override { RefCountBase<VectorGlyph, kStatFontCacheGlyphCache>::AddRef(); }
    void Release() override { RefCountBase<VectorGlyph, kStatFontCacheGlyphCache>::Release(); }
    RectF GetIdentityBounds() override { return bounds; }
    // One mesh of the outline under the mesh's matrix, fitted into the 16-bit square.
    bool GetMeshData(HAL* hal, MeshBase* mesh, VertexOutput* output, uint32_t meshFlags) override;
    bool GetFillData(FillDescription* out, uint32_t layer, uint32_t fillIndex, uint32_t meshFlags) override;
    uint32_t GetFillCount(uint32_t, uint32_t) override { return 1; }
    void GetFillMatrix(MeshBase*, Matrix2x4* out, uint32_t, uint32_t, uint32_t) override;
    bool TessellateLayer(HAL* hal, const Matrix2x4& matrix, VertexOutput* output, uint32_t mode);

    VectorGlyphKey key;
    Ptr<VectorGlyphShape> shape;
    RectF bounds;
    VectorGlyph* lruPrev = nullptr; // the glyph cache's list
    VectorGlyph* lruNext = nullptr;
};

struct VectorGlyphHash {
    uint64_t operator()(const Ptr<VectorGlyph>& g) const { return g->key.Hash(); }
    uint64_t operator()(const VectorGlyph* g) const { return g->key.Hash(); }
    uint64_t operator()(const VectorGlyphKey& k) const { return k.Hash(); }
};
// Records are removed by identity and looked up by key.
struct VectorGlyphEqual {
    bool operator()(const Ptr<VectorGlyph>& a, const Ptr<VectorGlyph>& b) const { return a.Get() == b.Get(); }
    bool operator()(const Ptr<VectorGlyph>& a, const VectorGlyph* b) const { return a.Get() == b; }
    bool operator()(const Ptr<VectorGlyph>& a, const VectorGlyphKey& k) const { return a->key == k; }
};

class VectorGlyphSet {
public:
    using Set =
        HashSet<Ptr<VectorGlyph>, VectorGlyphHash, VectorGlyphEqual, NearOwnerAlloc<kContainerStatId>>;

    // For a record known to be absent; hash is the key's unmasked hash. Adds a reference.
    bool Add(VectorGlyph* record, uint64_t hash) { return set_.AddWithHash(Ptr<VectorGlyph>(record), hash); }
    // Removes this very record (not another with equal key fields); false when absent.
    bool Remove(VectorGlyph* record) { return set_.Remove(static_cast<const VectorGlyph*>(record)); }
    VectorGlyph* Find(const VectorGlyphKey& key) const {
        const Ptr<VectorGlyph>* found = set_.Find(key);
        return found ? found->Get() : nullptr;
    }
    void Clear() { set_.Clear(); }

    size_t GetSize() const { return set_.GetSize(); }
    size_t GetCapacity() const { return set_.GetCapacity(); }
    Set& GetSet() { return set_; }

private:
    Set set_;
};

class FontLinkRegistry : public RefCountBase<FontLinkRegistry, kStatFontCacheGlyphCache> {
public:
    FontLinkRegistry(Heap* heap, GlyphCache* glyphCache);
    // Frees the links still listed.
    ~FontLinkRegistry() override;

    Lock& GetLock() { return lock_; }
    FontLink& GetLiveLinks() { return live_; }
    FontLink& GetReleasedLinks() { return released_; }
    Heap* GetHeap() const { return heap_; }
    GlyphCache* GetGlyphCache() const { return glyphCache_; }

    static bool IsEmptyList(const FontLink& head) { return head.next == &head; }

private:
    Lock lock_;
    FontLink live_;
    FontLink released_;
    Heap* heap_;
    GlyphCache* glyphCache_;
};

} // namespace Render
} // namespace Rediduduv
