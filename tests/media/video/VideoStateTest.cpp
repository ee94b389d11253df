// The video state: the engine started by the first state and stopped by the last, the sound
// system chosen by the renderer's capability, and DefineVideoStream read into a definition.
#include "media/video/VideoState.h"

#include <gtest/gtest.h>

#include "media/video/VideoStreamDef.h"
#include "movie/engine/VadMvLibrary.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"

using namespace Rediduduv;
using namespace Rediduduv::Media;

namespace {

class CapsRenderer : public RIr::SoundRenderer {
public:
    explicit CapsRenderer(uint32_t caps) : caps_(caps) {}
    bool GetCaps(uint32_t* caps) override {
        *caps = caps_;
        return true;
    }
    float Update() override { return 0.0f; }

private:
    uint32_t caps_;
};

} // namespace

TEST(VideoState, FirstStateStartsTheEngineAndTheLastStopsIt) {
    ASSERT_EQ(VideoState::engineUsers(), 0);
    ASSERT_FALSE(VadMv::IsInitialized());
    Ptr<VideoState> a = AdoptRef(new VideoState(3, true));
    EXPECT_TRUE(VadMv::IsInitialized());
    EXPECT_EQ(VadMv::GetMaxHandles(), 8);
    Ptr<VideoState> b = AdoptRef(new VideoState(3, true));
    Ptr<VideoState> bystander = AdoptRef(new VideoState(3, false)); // not an engine user
    EXPECT_EQ(VideoState::engineUsers(), 2);
    a.Clear();
    EXPECT_TRUE(VadMv::IsInitialized());
    bystander.Clear();
    EXPECT_TRUE(VadMv::IsInitialized());
    b.Clear();
    EXPECT_FALSE(VadMv::IsInitialized());
    EXPECT_EQ(VideoState::engineUsers(), 0);
    // And again from nothing.
    Ptr<VideoState> c = AdoptRef(new VideoState(3, true));
    EXPECT_TRUE(VadMv::IsInitialized());
    ASSERT_NE(c->getHeap(), nullptr);
    EXPECT_STREQ(c->getHeap()->GetName(), "_Video_Heap");
}

TEST(VideoState, SoundSystemOnlyForRenderersThatDoNotPlayVideoSound) {
    const struct {
        uint32_t caps;
        bool system;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {0xFFFFFFFD, true}};
    for (const auto& c : cases) {
        Ptr<VideoState> state = AdoptRef(new VideoState(3, false));
        Ptr<CapsRenderer> renderer = AdoptRef(new CapsRenderer(c.caps));
        state->setSoundRenderer(renderer.Get());
        EXPECT_EQ(state->soundSystem() != nullptr, c.system) << c.caps;
        if (state->soundSystem()) {
            EXPECT_EQ(state->soundSystem()->renderer(), renderer.Get());
        }
    }
    Ptr<VideoState> state = AdoptRef(new VideoState(3, false));
    state->setSoundRenderer(nullptr);
    EXPECT_EQ(state->soundSystem(), nullptr);
    state->setReadingEnabled(false); // no reader yet: nothing happens
}

TEST(VideoState, DefineVideoStreamMakesADefinition) {
    // Payload: id, frames, width, height, flags, codec. Bits 7..3 of the flags are reserved,
    // 2..1 deblocking, 0 smoothing.
    const struct {
        uint8_t flags;
        uint8_t deblocking, smoothing;
    } cases[] = {{0xFF, 3, 1}, {0x06, 3, 0}, {0x01, 0, 1}, {0xF8, 0, 0}, {0x04, 2, 0}, {0x02, 1, 0}};
    Rediduduv::Test::SavedTagLoaders saved;
    RIr::InstallMediaTagLoaders();
    for (const auto& c : cases) {
        Rediduduv::Test::LoadHarness harness;
        harness.AddState(Ptr<VideoState>(AdoptRef(new VideoState(3, false))).Get());
        Rediduduv::Test::MovieWriter tags;
        tags.Tag(60, std::vector<uint8_t>{7, 0, 0x2C, 0x01, 0x40, 0x01, 0xF0, 0x00, c.flags, 3}).ShowFrame().End();
        ASSERT_TRUE(harness.Load(Rediduduv::Test::MovieHeaderOptions(), tags));
        RIr::ResourceHandle handle;
        ASSERT_TRUE(harness.Content()->GetResourceHandle(7, &handle)) << int(c.flags);
        RIr::Resource* resource = handle.GetResourcePtr();
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->GetResourceTypeCode(), 0x8600u);
        auto* def = static_cast<VideoStreamDef*>(resource);
        EXPECT_EQ(def->GetId(), 7);
        EXPECT_EQ(def->GetCharacterType(), RIr::CharacterDef::kCharacterVideo);
        EXPECT_EQ(def->frameCount, 300);
        EXPECT_EQ(def->width, 320);
        EXPECT_EQ(def->height, 240);
        EXPECT_EQ(def->deblocking, c.deblocking) << int(c.flags);
        EXPECT_EQ(def->smoothing, c.smoothing) << int(c.flags);
        EXPECT_EQ(def->codecId, 3);
        EXPECT_TRUE(harness.log->GetMessages().empty());
    }
}

TEST(VideoState, KeepsItsCharacterFactory) {
    VideoCharacterFactory* factory = createVideoCharacterFactory();
    ASSERT_NE(factory, nullptr);
    {
        Ptr<VideoState> state = AdoptRef(new VideoState(3, true, factory));
        EXPECT_EQ(state->getCharacterFactory(), factory);
        EXPECT_EQ(factory->GetRefCount(), 2);
        // Nothing to make without a definition and a script root.
        EXPECT_EQ(factory->createVideoObject(nullptr, Media::VideoObjectCreateInfo()), nullptr);
    }
    EXPECT_EQ(factory->GetRefCount(), 1);
    factory->Release();
}
