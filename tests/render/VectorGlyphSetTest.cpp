// The glyph cache's set of vector glyphs: key hash, growth, removal by identity, the reference
// each entry holds, and the font link registry's construction.
#include <gtest/gtest.h>

#include <vector>

#include "render/glyph/VectorGlyphSet.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

Ptr<VectorGlyph> MakeGlyph(const FontLink* link, uint16_t index) {
    VectorGlyphKey key;
    key.fontLink = link;
    key.glyphIndex = index;
    return AdoptRef(new VectorGlyph(key));
}

TEST(VectorGlyphSetTest, KeyHashFoldsTheLinkPointerAndTheFields) {
    VectorGlyphKey k;
    k.fontLink = reinterpret_cast<const FontLink*>(uintptr_t(0x12345640));
    k.glyphIndex = 0x0102;
    k.outlineParam1 = 3;
    k.outlineParam2 = 0x40;
    k.flags = 2;
    k.extra = 0x77;
    uint64_t p = 0x12345640;
    EXPECT_EQ(k.Hash(), p ^ (p >> 6) ^ 0x0102 ^ 3 ^ 0x40 ^ 2 ^ 0x77);
}

TEST(VectorGlyphSetTest, EighthAdditionGrowsBeforeStoring) {
    struct Holder {
        VectorGlyphSet set;
    } holder;
    FontLink link{};
    std::vector<Ptr<VectorGlyph>> glyphs;
    for (uint16_t i = 0; i < 8; ++i) {
        glyphs.push_back(MakeGlyph(&link, i));
        holder.set.Add(glyphs.back().Get(), glyphs.back()->key.Hash());
        EXPECT_EQ(holder.set.GetCapacity(), i < 7 ? 8u : 16u);
    }
    for (auto& g : glyphs)
        EXPECT_EQ(holder.set.Find(g->key), g.Get());
}

TEST(VectorGlyphSetTest, RemovalIsByIdentityAndKeepsCountsBalanced) {
    struct Holder {
        VectorGlyphSet set;
    } holder;
    VectorGlyphSet& set = holder.set;
    FontLink link{};
    Ptr<VectorGlyph> a = MakeGlyph(&link, 5);
    Ptr<VectorGlyph> twin = MakeGlyph(&link, 5); // same key fields, other record
    Ptr<VectorGlyph> b = MakeGlyph(&link, 5 ^ 8);
    int32_t before = a->GetRefCount();
    EXPECT_FALSE(set.Remove(a.Get())); // no block yet
    set.Add(a.Get(), a->key.Hash());
    EXPECT_EQ(a->GetRefCount(), before + 1);
    EXPECT_FALSE(set.Remove(twin.Get()));
    EXPECT_EQ(set.GetSize(), 1u);
    set.Add(b.Get(), b->key.Hash());
    EXPECT_EQ(set.GetSize(), 2u);
    // Both share a chain when their hashes meet under the mask; whichever heads it, removing the
    // head leaves the other findable with one reference.
    EXPECT_TRUE(set.Remove(a.Get()));
    EXPECT_EQ(a->GetRefCount(), before);
    EXPECT_EQ(set.Find(b->key), b.Get());
    EXPECT_EQ(b->GetRefCount(), before + 1);
    EXPECT_FALSE(set.Remove(a.Get()));
    EXPECT_EQ(set.GetSize(), 1u);
    set.Clear();
    EXPECT_EQ(b->GetRefCount(), before);
}

TEST(VectorGlyphSetTest, HeadWithFollowerMovesTheFollowerIn) {
    struct Holder {
        VectorGlyphSet set;
    } holder;
    VectorGlyphSet& set = holder.set;
    FontLink link{};
    // Glyph indices 1 and 9 fall on one natural index of a capacity-8 block when the rest of
    // the hash agrees in the low bits.
    Ptr<VectorGlyph> first = MakeGlyph(&link, 1);
    Ptr<VectorGlyph> second = MakeGlyph(&link, 9);
    ASSERT_EQ(first->key.Hash() & 7, second->key.Hash() & 7);
    set.Add(first.Get(), first->key.Hash());
    set.Add(second.Get(), second->key.Hash()); // the new record heads the chain
    auto& raw = set.GetSet();
    int64_t head = raw.FindIndex(second->key);
    int64_t follower = raw.FindIndex(first->key);
    EXPECT_EQ(raw.EntryAt(head).next, follower);
    EXPECT_TRUE(set.Remove(second.Get()));
    EXPECT_EQ(raw.FindIndex(first->key), head);
    EXPECT_EQ(first->GetRefCount(), 2);
}

TEST(FontLinkRegistryTest, StartsWithOneReferenceAndEmptyLists) {
    Ptr<FontLinkRegistry> registry = AdoptRef(new FontLinkRegistry(GetGlobalHeap(), nullptr));
    EXPECT_EQ(registry->GetRefCount(), 1);
    EXPECT_TRUE(FontLinkRegistry::IsEmptyList(registry->GetLiveLinks()));
    EXPECT_TRUE(FontLinkRegistry::IsEmptyList(registry->GetReleasedLinks()));
    EXPECT_EQ(registry->GetLiveLinks().previous, &registry->GetLiveLinks());
    EXPECT_EQ(registry->GetHeap(), GetGlobalHeap());
    // Links still listed at the end are freed with the registry.
    auto* link = static_cast<FontLink*>(Memory::Alloc(sizeof(FontLink)));
    FontLink& head = registry->GetLiveLinks();
    *link = FontLink{&head, &head, registry.Get(), nullptr};
    head.next = head.previous = link;
}

} // namespace
