// Text bundles over stand-in text layers: the layers of several texts gathered into one primitive
// per (kind, fill) in layer order, kept in step as texts come and go, and drawn with the clip
// rectangles' mask around the clipped layers only.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/glyph/TextBundle.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"
#include "support/render/FakeQuadMeshProvider.h"
#include "support/render/MeshTestHAL.h"
#include "support/render/RecordingHAL.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

using Kind = TextMeshBuilder::Kind;

class NamedProvider : public Test::FakeQuadMeshProvider {
public:
    explicit NamedProvider(std::string n) : name(std::move(n)) {}
    std::string name;
};

// A text layer as the tree cache gives it to the bundle: kind, fill, mesh and matrix handle.
class FakeLayer : public BundleEntrySource, public TextBundleSource {
public:
    FakeLayer(NamedProvider* provider, uint32_t kind, PrimitiveFill* fill, MatrixPool* pool, bool in3D = false)
        : entry(TextBundle::Key(in3D), this), kind_(kind), fill_(fill) {
        mesh_ = AdoptRef(new Mesh(provider, Matrix2x4::Identity));
        if (!pool)
            return;
        handle_ = pool->CreateMatrix(Matrix2x4::Identity);
        if (kind == Kind::kKindClip)
            mask_ = pool->CreateMatrix(Matrix2x4::FromAffine(10, 0, 1, 0, 10, 2));
    }

    Mesh* GetEntryMesh(HAL*) override { return mesh_.Get(); }
    const MatrixHandle& GetEntryMatrixHandle() const override { return handle_; }
    const MatrixHandle& GetEffectMatrixHandle(uint32_t) const override { return none_; }
    uint32_t GetEntryDepth() const override { return 0; }
    uint32_t GetTextLayerKind() const override { return kind_; }
    PrimitiveFill* GetTextLayerFill() const override { return fill_; }
    TextMeshBuilder* GetTextLayerBuilder() const override { return nullptr; }
    const MatrixHandle& GetTextMaskHandle() const override { return mask_; }

    BundleEntry entry;

private:
    uint32_t kind_;
    PrimitiveFill* fill_;
    Ptr<Mesh> mesh_;
    MatrixHandle handle_, mask_, none_;
};

// Records the mask calls and, for each drawn primitive, its meshes' names.
class SequenceHAL : public Test::RecordingHAL {
public:
    void PushMask_BeginSubmit(MaskPrimitive* p) override {
        sequence.push_back("PushMask x" + std::to_string(p ? p->GetHandleCount() : 0));
    }
    void EndMaskSubmit() override { sequence.push_back("EndMaskSubmit"); }
    void PopMask() override { sequence.push_back("PopMask"); }
    void DrawProcessedPrimitive(Primitive* primitive, MeshRun*, MeshRun*) override {
        sequence.push_back("Draw " + Names(primitive));
    }
    static std::string Names(const Primitive* p) {
        std::string s;
        for (uint32_t i = 0; i < p->GetMeshCount(); ++i) {
            auto* named = dynamic_cast<NamedProvider*>(p->GetMesh(i)->GetProvider());
            s += (i ? " " : "") + (named ? named->name : std::string("?"));
        }
        return s;
    }
    std::vector<std::string> sequence;
};

struct LayerSpec {
    const char* name;
    uint32_t kind;
    const char* fill;
};

struct TextBundleFixture : ::testing::Test {
    SequenceHAL hal;
    std::deque<NamedProvider> providers;
    std::map<std::string, Ptr<PrimitiveFill>> fills;
    std::deque<FakeLayer> layers;

    TextBundleFixture() {
        HALInitParams params;
        EXPECT_TRUE(hal.InitHAL(params));
        // Texture fills stand in for cache textures; "vc" is the vertex-colour fill.
        for (const char* name : {"vc", "tex1", "tex2", "mask", "img"})
            fills[name] = AdoptRef(new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, nullptr), nullptr));
    }

    // Makes the layers in order and chains their entries as the tree cache merges them.
    std::vector<FakeLayer*> Chain(const std::vector<LayerSpec>& specs, bool in3D = false) {
        std::vector<FakeLayer*> made;
        for (const LayerSpec& s : specs) {
            NamedProvider& p = providers.emplace_back(s.name);
            made.push_back(&layers.emplace_back(&p, s.kind, fills.at(s.fill).Get(), hal.GetMatrixPool(), in3D));
        }
        for (size_t i = 0; i + 1 < made.size(); ++i)
            made[i]->entry.pChainNext = &made[i + 1]->entry;
        return made;
    }
    // The bundle of the chain starting at first, brought up to date with it.
    TextBundle* Update(FakeLayer* first) {
        EXPECT_TRUE(first->entry.Key.CreateBundle(&hal, &first->entry, nullptr));
        auto* bundle = dynamic_cast<TextBundle*>(first->entry.GetBundle());
        EXPECT_NE(bundle, nullptr);
        if (bundle)
            Bundle::UpdateChain(bundle, &hal, &first->entry);
        return bundle;
    }
    // "kind fill: meshes" for each primitive, in drawing order.
    std::vector<std::string> Describe(const TextBundle* bundle) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < bundle->GetPrimitiveCount(); ++i) {
            const TextPrimitive* p = bundle->GetPrimitive(i);
            std::string fill = "?";
            for (auto& [name, f] : fills)
                if (f.Get() == p->GetFill())
                    fill = name;
            out.push_back(std::to_string(p->GetLayerKind()) + " " + fill + ": " + SequenceHAL::Names(p));
            EXPECT_EQ(p->GetEntryCount(), p->GetMeshCount());
        }
        return out;
    }
    std::vector<std::string> Emit(TextBundle* bundle) {
        hal.sequence.clear();
        RenderQueueProcessor processor(&hal);
        RenderQueueItem item{bundle, nullptr};
        EXPECT_EQ(bundle->Prepare(item, processor, true), 0u);
        bundle->EmitToHAL(item, processor);
        // The processor may emit an item a second time after it drew it: nothing more is drawn.
        bundle->EmitToHAL(item, processor);
        return hal.sequence;
    }
};

using Lines = std::vector<std::string>;

// Layers of two texts gather into one primitive per (kind, fill): the glyph quads of both texts
// on one cache texture share one kind-4 primitive, in the texts' order, and the primitives go in
// layer order whatever the order the texts gave them in.
TEST_F(TextBundleFixture, TwoTextsShareOnePrimitivePerKindAndFill) {
    auto l = Chain({{"a.glyphs", Kind::kKindRasterGlyph, "tex1"},
                    {"a.back", Kind::kKindBackground, "vc"},
                    {"a.under", Kind::kKindUnderline, "vc"},
                    {"b.back", Kind::kKindBackground, "vc"},
                    {"b.glyphs", Kind::kKindRasterGlyph, "tex1"},
                    {"b.image", Kind::kKindImage, "img"}});
    TextBundle* bundle = Update(l[0]);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetEntryCount(), 6u);
    EXPECT_EQ(Describe(bundle), (Lines{"0 vc: a.back b.back", "4 tex1: a.glyphs b.glyphs", "7 img: b.image",
                                       "9 vc: a.under"}));
    EXPECT_EQ(bundle->GetMaskPrimitive(), nullptr);
    EXPECT_EQ(Emit(bundle), (Lines{"Draw a.back b.back", "Draw a.glyphs b.glyphs", "Draw b.image", "Draw a.under"}));
}

// Within a kind, fills go in a fixed order (by fill), so one fill's primitive stays where it
// is as others come and go.
TEST_F(TextBundleFixture, FillsOfOneKindKeepAFixedOrder) {
    auto l = Chain({{"a", Kind::kKindRasterGlyph, "tex2"}, {"b", Kind::kKindRasterGlyph, "tex1"}});
    TextBundle* bundle = Update(l[0]);
    ASSERT_NE(bundle, nullptr);
    const bool oneFirst = std::less<>()(fills["tex1"].Get(), fills["tex2"].Get());
    EXPECT_EQ(Describe(bundle), oneFirst ? (Lines{"4 tex1: b", "4 tex2: a"}) : (Lines{"4 tex2: a", "4 tex1: b"}));
}

// A text leaving the bundle takes its meshes out; a primitive left empty goes, and the others
// keep the remaining texts' meshes in order.
TEST_F(TextBundleFixture, RemovingATextRemovesItsMeshesAndEmptyPrimitives) {
    auto l = Chain({{"a.glyphs", Kind::kKindRasterGlyph, "tex1"},
                    {"a.image", Kind::kKindImage, "img"},
                    {"b.glyphs", Kind::kKindRasterGlyph, "tex1"},
                    {"c.glyphs", Kind::kKindRasterGlyph, "tex1"}});
    TextBundle* bundle = Update(l[0]);
    ASSERT_NE(bundle, nullptr);
    Ptr<TextBundle> hold(bundle);
    // Text a leaves: the chain starts at b.
    BundleEntry::Detach(&l[0]->entry);
    BundleEntry::Detach(&l[1]->entry);
    EXPECT_EQ(Describe(bundle), (Lines{"4 tex1: b.glyphs c.glyphs"}));
    // The middle of a primitive.
    Bundle::UpdateChain(bundle, &hal, &l[3]->entry);
    EXPECT_EQ(Describe(bundle), (Lines{"4 tex1: c.glyphs"}));
    EXPECT_EQ(l[2]->entry.GetBundle(), nullptr);
    // And back in, before c.
    l[2]->entry.pChainNext = &l[3]->entry;
    Bundle::UpdateChain(bundle, &hal, &l[2]->entry);
    EXPECT_EQ(Describe(bundle), (Lines{"4 tex1: b.glyphs c.glyphs"}));
}

// The clip rectangles (kind 11) are drawn into the mask, pushed with one area per clipped text;
// the clipped vector glyphs and underlines draw inside it, and the mask is popped after the
// last. An unclipped text's underline is kind 9 and draws before, without a mask.
TEST_F(TextBundleFixture, ClippedLayersDrawInsideTheClipMask) {
    struct Case {
        const char* name;
        std::vector<LayerSpec> specs;
        Lines expected;
        uint32_t areas;
    };
    const std::vector<Case> cases = {
        {"unclipped only",
         {{"b.glyphs", Kind::kKindRasterGlyph, "tex1"}, {"b.under", Kind::kKindUnderline, "vc"}},
         {"Draw b.glyphs", "Draw b.under"},
         0},
        {"one clipped, one not",
         {{"a.glyphs", Kind::kKindRasterGlyph, "tex1"},
          {"a.clip", Kind::kKindClip, "mask"},
          {"a.vector", Kind::kKindClippedVectorGlyph, "vc"},
          {"a.under", Kind::kKindClippedUnderline, "vc"},
          {"b.under", Kind::kKindUnderline, "vc"}},
         {"Draw a.glyphs", "Draw b.under", "PushMask x1", "Draw a.clip", "EndMaskSubmit", "Draw a.vector",
          "Draw a.under", "PopMask"},
         1},
        {"two clipped",
         {{"a.clip", Kind::kKindClip, "mask"},
          {"a.under", Kind::kKindClippedUnderline, "vc"},
          {"b.clip", Kind::kKindClip, "mask"},
          {"b.vector", Kind::kKindClippedVectorGlyph, "vc"}},
         {"PushMask x2", "Draw a.clip b.clip", "EndMaskSubmit", "Draw b.vector", "Draw a.under", "PopMask"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = Chain(c.specs);
        TextBundle* bundle = Update(l[0]);
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(Emit(bundle), c.expected);
        const MaskPrimitive* mask = bundle->GetMaskPrimitive();
        EXPECT_EQ(mask ? mask->GetHandleCount() : 0u, c.areas);
        if (mask) {
            // The areas are the clipped texts' own, not the whole view.
            EXPECT_EQ(mask->GetHandle(0).GetMatrix().M[0][0], 10.0f);
            EXPECT_EQ(mask->GetHandle(0).GetMatrix().M[1][3], 2.0f);
        }
        for (FakeLayer* f : l)
            BundleEntry::Detach(&f->entry);
    }
}

// Taking the clipped text out leaves no mask behind: the rest draws without one.
TEST_F(TextBundleFixture, RemovingTheClippedTextDropsTheMask) {
    auto l = Chain({{"b.under", Kind::kKindUnderline, "vc"},
                    {"a.clip", Kind::kKindClip, "mask"},
                    {"a.under", Kind::kKindClippedUnderline, "vc"}});
    TextBundle* bundle = Update(l[0]);
    ASSERT_NE(bundle, nullptr);
    Ptr<TextBundle> hold(bundle);
    ASSERT_NE(bundle->GetMaskPrimitive(), nullptr);
    l[0]->entry.pChainNext = nullptr;
    Bundle::UpdateChain(bundle, &hal, &l[0]->entry);
    EXPECT_EQ(bundle->GetMaskPrimitive(), nullptr);
    EXPECT_EQ(Emit(bundle), (Lines{"Draw b.under"}));
}

// A clip without its mask area cannot mask: it is left out, and the clipped layers, which would
// otherwise show what the clip cuts, are not drawn; the rest of the text still is.
TEST_F(TextBundleFixture, AClipWithoutItsAreaLeavesTheClippedLayersOut) {
    auto l = Chain({{"a.glyphs", Kind::kKindRasterGlyph, "tex1"}, {"a.under", Kind::kKindClippedUnderline, "vc"}});
    NamedProvider& p = providers.emplace_back("a.clip");
    FakeLayer& clip = layers.emplace_back(&p, Kind::kKindClip, fills.at("mask").Get(), nullptr); // no handles
    l[0]->entry.pChainNext = &clip.entry;
    clip.entry.pChainNext = &l[1]->entry;
    TextBundle* bundle = Update(l[0]);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetEntryCount(), 3u);
    EXPECT_EQ(bundle->GetMaskPrimitive(), nullptr);
    EXPECT_EQ(Describe(bundle), (Lines{"4 tex1: a.glyphs", "13 vc: a.under"}));
    EXPECT_EQ(Emit(bundle), (Lines{"Draw a.glyphs"}));
}

// Texts under 3D have a key of their own: they never share a bundle with texts in 2D, and their
// bundle knows it.
TEST_F(TextBundleFixture, TextsIn2DAnd3DUseTheirOwnKeysAndBundles) {
    EXPECT_TRUE(TextBundle::IsTextKey(TextBundle::Key(false)));
    EXPECT_TRUE(TextBundle::IsTextKey(TextBundle::Key(true)));
    EXPECT_FALSE(TextBundle::IsTextKey(SortKey::Fill(fills["vc"].Get())));
    EXPECT_NE(TextBundle::Key(false), TextBundle::Key(true));
    EXPECT_EQ(TextBundle::Key(false), TextBundle::Key(false));
    EXPECT_EQ(TextBundle::Key(true).GetType(), uint32_t(SortKeyInterface::kTypeText));
    auto flat = Chain({{"flat", Kind::kKindRasterGlyph, "tex1"}}, false);
    auto deep = Chain({{"deep", Kind::kKindRasterGlyph, "tex1"}}, true);
    TextBundle* a = Update(flat[0]);
    TextBundle* b = Update(deep[0]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->Is3D());
    EXPECT_TRUE(b->Is3D());
    EXPECT_EQ(Describe(b), (Lines{"4 tex1: deep"}));
}

// A mesh cache that runs out of room part-way: preparation stops at the primitive that found
// none and resumes there; what was prepared draws at once, in order, and nothing draws twice.
// The mask pushed before the clip rectangles stays open until the clipped layers are drawn.
TEST(TextBundleWithoutRoom, PreparationResumesAtThePrimitiveThatWaited) {
    struct RoomHAL : Rediduduv::Test::MeshTestHAL {
        RoomHAL() : MeshTestHAL(MeshCacheParams(), 1 << 20, 1 << 20, 0) { batching = instancing = false; }
        void PushMask_BeginSubmit(MaskPrimitive*) override { sequence.push_back("PushMask"); }
        void EndMaskSubmit() override { sequence.push_back("EndMaskSubmit"); }
        void PopMask() override { sequence.push_back("PopMask"); }
        void DrawProcessedPrimitive(Primitive* p, MeshRun* first, MeshRun* stop) override {
            const size_t before = drawn.size();
            MeshTestHAL::DrawProcessedPrimitive(p, first, stop);
            if (drawn.size() > before)
                sequence.push_back("Draw " + SequenceHAL::Names(p));
        }
        std::vector<std::string> sequence;
    } hal;
    Ptr<PrimitiveFill> glyphs = AdoptRef(
        new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, &VertexFormat::DefaultFill), nullptr));
    Ptr<PrimitiveFill> clip = AdoptRef(
        new PrimitiveFill(PrimitiveFillData(FillVertexColour, 0, &VertexFormat::DefaultFill), nullptr));
    NamedProvider pa("a.glyphs"), pc("a.clip"), pv("a.vector");
    HALInitParams params;
    ASSERT_TRUE(hal.InitHAL(params));
    std::deque<FakeLayer> l;
    l.emplace_back(&pa, Kind::kKindRasterGlyph, glyphs.Get(), hal.GetMatrixPool());
    l.emplace_back(&pc, Kind::kKindClip, clip.Get(), hal.GetMatrixPool());
    l.emplace_back(&pv, Kind::kKindClippedVectorGlyph, glyphs.Get(), hal.GetMatrixPool());
    l[0].entry.pChainNext = &l[1].entry;
    l[1].entry.pChainNext = &l[2].entry;
    ASSERT_TRUE(l[0].entry.Key.CreateBundle(&hal, &l[0].entry, nullptr));
    auto* bundle = dynamic_cast<TextBundle*>(l[0].entry.GetBundle());
    ASSERT_NE(bundle, nullptr);
    Bundle::UpdateChain(bundle, &hal, &l[0].entry);
    ASSERT_EQ(bundle->GetPrimitiveCount(), 3u);

    hal.sync->BeginFrame();
    RenderQueueProcessor& processor = *hal.GetRenderQueueProcessor();
    RenderQueueItem item{bundle, nullptr};
    hal.cache.allowAllocs = 1;
    EXPECT_EQ(bundle->Prepare(item, processor, false), 1u);
    bundle->EmitToHAL(item, processor);
    EXPECT_EQ(hal.sequence, (Lines{"Draw a.glyphs", "PushMask"}));
    hal.sequence.clear();
    hal.cache.allowAllocs = -1;
    EXPECT_EQ(bundle->Prepare(item, processor, false), 0u);
    bundle->EmitToHAL(item, processor);
    bundle->EmitToHAL(item, processor);
    EXPECT_EQ(hal.sequence, (Lines{"Draw a.clip", "EndMaskSubmit", "Draw a.vector", "PopMask"}));
    hal.sync->IssuePendingFence(RenderSync::kFenceEndScene);
    hal.cache.EndFrame();
    hal.sync->EndFrame();
    for (FakeLayer& f : l)
        BundleEntry::Detach(&f.entry);
}

} // namespace
