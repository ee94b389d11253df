// Render nodes of shape definitions: one per-binding provider per definition and bound movie
// definition, made for the first node and reused; definitions without image indices and image
// shapes always show their own provider; the shared resource type code.
#include <gtest/gtest.h>

#include <atomic>

#include "render/context/RenderContext.h"
#include "render/context/tree/TreeShape.h"
#include "render/image/Image.h"
#include "render/shape/SwfShapeData.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeBaseCharacterDef.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"
#include "support/LoadTestHarness.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// The tests compare these providers by address, so the bounds and hit results are just fixed
// values. The count starts at 1 for whoever receives the new provider.
class NodeTestProvider : public Render::ShapeMeshProvider {
public:
    void AddRef() override { refs.fetch_add(1); }
    void Release() override {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }
    Render::RectF GetIdentityBounds() override { return Render::RectF(0, 0, 10, 10); }
    Render::RectF GetStrokeBounds(const Render::Matrix2x4&, float) override {
        return Render::RectF(0, 0, 10, 10);
    }
    bool HitTestMorph(const Render::Matrix2x4&, float, float, float) override { return false; }
    std::atomic<int> refs{1};
};

class NodeTestFactory : public Render::ShapeMeshProvider::Factory {
public:
    Render::ShapeMeshProvider* Create(Heap*, ShapeData*, ShapeData*) override {
        ++creates;
        // The attempt is counted before this line, so creates also includes the ones that fail.
        return fail ? nullptr : new NodeTestProvider;
    }
    bool HitTestShapeFill(ShapeData*, const Render::Matrix2x4&, float, float) override { return false; }
    int creates = 0;
    bool fail = false;
};

class NodeTestImage : public Render::Image {
public:
    void AddRef() override { ++refs; }
    // Never deletes, so a test can keep the image on the stack as long as it outlives its holders.
    void Release() override { --refs; }
    int32_t GetImageType() const override { return 1; }
    Render::ImageRect GetRect() const override { return {0, 0, 4, 4}; }
    void GetMatrix(Render::Matrix2x4* out) const override { out->SetIdentity(); }
    int refs = 1;
};

class ShapeNodes : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Render::ShapeMeshProvider::SetFactory(&factory);
        MovieWriter tags;
        tags.ShowFrame().End();
        MovieHeaderOptions options;
        options.frameCount = 1;
        ASSERT_TRUE(load.Load(options, tags));
        // Both bound definitions are built over the same loaded movie and differ in identity
        // alone, so a different provider for each can only come from the binding.
        for (Ptr<MovieDefImpl>* def : {&boundA, &boundB})
            *def = AdoptRef(new MovieDefImpl(load.def.Get(), load.states->GetBindStates(), nullptr, 0,
                                             nullptr, nullptr, false, 0));
    }
    // Runs before the members are destroyed. The factory is declared first and so outlives the
    // load and the bound definitions.
    void TearDown() override { Render::ShapeMeshProvider::SetFactory(saved_); }

    Ptr<ShapeCharacterDef> MakeShape(bool withImageIndex) {
        Ptr<SwfShapeData> data = AdoptRef(new SwfShapeData);
        // The flags alone mark the shape as one with image indices; it holds no styles or paths,
        // since these tests look only at which provider is shown.
        if (withImageIndex)
            data->SetFlags(SwfShapeDataBase::kHasImageFill | SwfShapeDataBase::kNeedsImageBinding);
        return AdoptRef(new ShapeCharacterDef(data.Get()));
    }
    // The provider a new node shows; the node is released here.
    Render::MeshProvider* NodeProvider(const CharacterDef* def, MovieDefImpl* bound) {
        Ptr<Render::TreeShape> node = AdoptRef(ShapeBaseCharacterDef::CreateRenderNode(def, &context, bound));
        // EXPECT is used because ASSERT cannot return from a function with a result. The check
        // below keeps a missing node from being dereferenced.
        EXPECT_TRUE(node);
        // The node is released on return, so the pointer is good for comparing. It may be
        // dereferenced only if something else, such as the definition or the cache, still holds
        // the provider.
        return node ? node->GetReadOnlyData()->GetProvider() : nullptr;
    }

    NodeTestFactory factory;
    LoadHarness load;
    Ptr<MovieDefImpl> boundA, boundB;
    Render::Context context{nullptr};

private:
    Render::ShapeMeshProvider::Factory* saved_ = nullptr;
};

} // namespace

TEST_F(ShapeNodes, ImageIndexedShapesGetOneProviderPerBoundDefinition) {
    Ptr<ShapeCharacterDef> def = MakeShape(true);
    ASSERT_TRUE(def->GetProvider());
    ASSERT_TRUE(ShapeBaseCharacterDef::NeedsBindingProvider(def.Get()));
    // Read after GetProvider, so the definition's own provider is not part of the difference.
    int before = factory.creates;

    Render::MeshProvider* first = NodeProvider(def.Get(), boundA.Get());
    Render::MeshProvider* second = NodeProvider(def.Get(), boundA.Get());
    Render::MeshProvider* other = NodeProvider(def.Get(), boundB.Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    // The definition's own provider has no images bound, so a node for a bound movie must show
    // another one.
    EXPECT_NE(first, def->GetProvider());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(factory.creates - before, 2); // one per bound definition, not one per node
    // The cache keeps its provider alive after the nodes went.
    EXPECT_EQ(boundA->GetBindData()->FindBoundShape(def->GetProvider()).Get(), first);
}

TEST_F(ShapeNodes, AFailedProviderIsTriedAgainByTheNextNode) {
    Ptr<ShapeCharacterDef> def = MakeShape(true);
    // The failure must not be stored in the cache: a remembered null would leave later nodes empty
    // even after the factory works again.
    factory.fail = true;
    EXPECT_EQ(NodeProvider(def.Get(), boundA.Get()), nullptr); // a node that shows nothing
    factory.fail = false;
    Render::MeshProvider* made = NodeProvider(def.Get(), boundA.Get());
    EXPECT_NE(made, nullptr);
    // Once a provider has been made, it is kept and reused like one that succeeded at the first
    // try.
    EXPECT_EQ(NodeProvider(def.Get(), boundA.Get()), made);
}

TEST_F(ShapeNodes, PlainAndImageShapesShowTheirOwnProvider) {
    Ptr<ShapeCharacterDef> plain = MakeShape(false);
    EXPECT_EQ(NodeProvider(plain.Get(), boundA.Get()), plain->GetProvider());
    EXPECT_EQ(NodeProvider(plain.Get(), boundB.Get()), plain->GetProvider());

    // Declared before the resource and the shape, so it is destroyed after them and their
    // references never point to a dead image.
    NodeTestImage image;
    Ptr<ImageResource> resource = AdoptRef(new ImageResource(&image, ImageResource::kUsageBitmap));
    Ptr<ImageShapeCharacterDef> imageShape =
        AdoptRef(new ImageShapeCharacterDef(resource.Get(), nullptr, true));
    ASSERT_TRUE(imageShape->GetProvider());
    EXPECT_FALSE(ShapeBaseCharacterDef::NeedsBindingProvider(imageShape.Get()));
    // Four nodes are made in this test, two of them after this point. An unchanged count shows
    // that image shapes take no provider from the cache path.
    int before = factory.creates;
    EXPECT_EQ(NodeProvider(imageShape.Get(), boundA.Get()), imageShape->GetProvider());
    EXPECT_EQ(NodeProvider(imageShape.Get(), boundB.Get()), imageShape->GetProvider());
    EXPECT_EQ(factory.creates, before);
}

TEST_F(ShapeNodes, EveryShapeDefinitionReportsOneTypeCode) {
    NodeTestImage image;
    Ptr<ImageResource> resource = AdoptRef(new ImageResource(&image, ImageResource::kUsageBitmap));
    // One definition of each kind, held through the common base, so the checks go through the same
    // calls that code handling mixed resources would use.
    Ptr<CharacterDef> defs[] = {MakeShape(false),
                                AdoptRef(new ImageShapeCharacterDef(resource.Get(), nullptr, true)),
                                AdoptRef(new MorphCharacterDef)};
    for (const Ptr<CharacterDef>& def : defs) {
        EXPECT_TRUE(ShapeBaseCharacterDef::IsShapeDef(def.Get()));
        EXPECT_EQ(def->GetResourceTypeCode(), 0x8500u);
    }
    // Without a render context no node can be made, and the call answers null.
    EXPECT_EQ(ShapeBaseCharacterDef::CreateRenderNode(defs[0].Get(), nullptr, boundA.Get()), nullptr);
}
