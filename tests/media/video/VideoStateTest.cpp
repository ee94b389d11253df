// The video state: the engine started by the first state and stopped by the last, the sound
// system chosen by the renderer's capability, and DefineVideoStream read into a definition.
#include "media/video/VideoState.h"

#include <gtest/gtest.h>

#include "media/video/VideoCharacter.h"
#include "media/video/VideoStreamDef.h"
#include "media/video/VideoPlayer.h"
#include "media/video/VideoTimer.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "rir/load/stream/FileOpener.h"
#include "movie/engine/VadMvLibrary.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/writer/MovieWriterVideo.h"

using namespace Rediduduv;
using namespace Rediduduv::Media;

namespace {

// Reports whatever capability word the test hands it, so a table of words can drive the state's
// choice of sound system. The overrides shown here play nothing and ask for no time.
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

// Each AdoptRef'd Ptr here holds a state's only reference, so Clear destroys that state at once
// and the engine's user count moves at exactly that line.
TEST(VideoState, FirstStateStartsTheEngineAndTheLastStopsIt) {
    // The count and the engine belong to the whole process, not to one state. A state left over
    // from an earlier test would upset every number below, so the test stops here unless it starts
    // from nothing.
    ASSERT_EQ(VideoState::engineUsers(), 0);
    ASSERT_FALSE(VadMv::IsInitialized());
    Ptr<VideoState> a = AdoptRef(new VideoState(3, true));
    EXPECT_TRUE(VadMv::IsInitialized());
    EXPECT_EQ(VadMv::GetMaxHandles(), 8);
    Ptr<VideoState> b = AdoptRef(new VideoState(3, true));
    Ptr<VideoState> bystander = AdoptRef(new VideoState(3, false)); // not an engine user
    // Three states exist but the count is 2, because the one made with false is not counted.
    // Clearing a takes it to 1 and the engine stays up; clearing b takes it to 0 and the engine
    // stops.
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
    // With no renderer there are no capabilities to ask for, and the result is the same as for a
    // renderer that plays video sound itself: no system.
    Ptr<VideoState> state = AdoptRef(new VideoState(3, false));
    state->setSoundRenderer(nullptr);
    EXPECT_EQ(state->soundSystem(), nullptr);
    state->setReadingEnabled(false); // no reader yet: nothing happens
}

TEST(VideoState, DefineVideoStreamMakesADefinition) {
    // Payload: id, frames, width, height, flags, codec. Bits 7..3 of the flags are reserved,
    // 2..1 deblocking, 0 smoothing.
    const struct {
        // For example, 0x06 is 00000110: bits 2..1 are 11, giving deblocking 3, and bit 0 is
        // clear, giving smoothing 0. 0xF8 sets only reserved bits, so both fields must read 0.
        uint8_t flags;
        uint8_t deblocking, smoothing;
    } cases[] = {{0xFF, 3, 1}, {0x06, 3, 0}, {0x01, 0, 1}, {0xF8, 0, 0}, {0x04, 2, 0}, {0x02, 1, 0}};
    // Constructed before the loaders are installed and destroyed at the end of the test, after
    // every harness in the loop is gone. Keep it ahead of the install.
    Rediduduv::Test::SavedTagLoaders saved;
    RIr::InstallMediaTagLoaders();
    for (const auto& c : cases) {
        Rediduduv::Test::LoadHarness harness;
        // The temporary Ptr drops its reference at the end of this statement, so the state lives
        // on only through a reference the harness holds.
        harness.AddState(Ptr<VideoState>(AdoptRef(new VideoState(3, false))).Get());
        Rediduduv::Test::MovieWriter tags;
        // The 16-bit fields are little-endian: 0x2C 0x01 is 0x012C, or 300 frames, 0x40 0x01 is a
        // width of 320 and 0xF0 0x00 a height of 240. The id 7 is the key the resource is looked
        // up by below.
        tags.Tag(60, std::vector<uint8_t>{7, 0, 0x2C, 0x01, 0x40, 0x01, 0xF0, 0x00, c.flags, 3}).ShowFrame().End();
        ASSERT_TRUE(harness.Load(Rediduduv::Test::MovieHeaderOptions(), tags));
        RIr::ResourceHandle handle;
        ASSERT_TRUE(harness.Content()->GetResourceHandle(7, &handle)) << int(c.flags);
        RIr::Resource* resource = handle.GetResourcePtr();
        ASSERT_NE(resource, nullptr);
        // The static_cast that follows checks nothing at run time, so the type code is what shows
        // that the resource is a video definition.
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
        // Set reserved bits must pass without a message too, as in the 0xFF and 0xF8 rows.
        EXPECT_TRUE(harness.log->GetMessages().empty());
    }
}

// The writer's DefineVideoStream read back: fields as written, and a Video made of it spans the
// picture in twips. VideoFrame tags beside it have no loader and change nothing.
TEST(VideoState, AWrittenDefineVideoStreamSizesItsVideo) {
    namespace T = Rediduduv::Test;
    // A pixel is 20 twips, so 320 by 240 gives 6400 by 4800. The last row takes the largest 16-bit
    // height, 65535 * 20 = 1310700, which would not survive 16-bit arithmetic, along with a stream
    // of no frames.
    const struct {
        T::VideoStreamSpec spec;
        Render::RectF bounds;
    } cases[] = {
        {{9, 60, 320, 240, 0, false, 2}, Render::RectF(0, 0, 6400, 4800)},
        {{3, 1, 176, 144, 2, true, 3}, Render::RectF(0, 0, 3520, 2880)},
        {{4, 0, 1, 65535, 3, true, 5}, Render::RectF(0, 0, 20, 1310700)},
    };
    Rediduduv::Test::SavedTagLoaders saved;
    RIr::InstallMediaTagLoaders();
    T::FakeInteractiveMovie movie;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.id);
        T::LoadHarness harness;
        harness.AddState(Ptr<VideoState>(AdoptRef(new VideoState(3, false))).Get());
        T::MovieWriter tags;
        T::DefineVideoStream(tags, c.spec);
        T::VideoFrame(tags, c.spec.id, 0, {1, 2, 3, 4});
        tags.ShowFrame();
        T::VideoFrame(tags, c.spec.id, 1, {5, 6});
        tags.ShowFrame().End();
        T::MovieHeaderOptions header;
        // This counts the movie's own frames and matches the two ShowFrame tags. The stream's
        // frame count is separate: 60, 1 or 0 in the table, while the movie loads 2 each time.
        header.frameCount = 2;
        ASSERT_TRUE(harness.Load(header, tags));
        RIr::ResourceHandle handle;
        ASSERT_TRUE(harness.Content()->GetResourceHandle(c.spec.id, &handle));
        auto* def = static_cast<VideoStreamDef*>(handle.GetResourcePtr());
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->GetResourceTypeCode(), 0x8600u);
        EXPECT_EQ(def->frameCount, c.spec.frameCount);
        EXPECT_EQ(def->width, c.spec.width);
        EXPECT_EQ(def->height, c.spec.height);
        EXPECT_EQ(def->deblocking, c.spec.deblocking);
        EXPECT_EQ(def->smoothing, c.spec.smoothing ? 1 : 0);
        EXPECT_EQ(def->codecId, c.spec.codecId);
        EXPECT_EQ(harness.Content()->GetLoadedFrames(), 2u);
        Ptr<VideoCharacter> video = AdoptRef(new VideoCharacter(nullptr, &movie, nullptr, c.spec.id, def));
        EXPECT_EQ(video->bounds(), c.bounds);
    }
}

TEST(VideoState, KeepsItsCharacterFactory) {
    VideoCharacterFactory* factory = createVideoCharacterFactory();
    ASSERT_NE(factory, nullptr);
    {
        Ptr<VideoState> state = AdoptRef(new VideoState(3, true, factory));
        EXPECT_EQ(state->getCharacterFactory(), factory);
        // One reference is the test's, from creation, and the other is the state's. The inner
        // scope destroys the state, which brings the count back to 1, and the raw pointer then has
        // to be released by hand.
        EXPECT_EQ(factory->GetRefCount(), 2);
        // Nothing to make without a definition and a script root.
        EXPECT_EQ(factory->createVideoObject(nullptr, Media::VideoObjectCreateInfo()), nullptr);
    }
    EXPECT_EQ(factory->GetRefCount(), 1);
    factory->Release();
}

namespace {

// The tests move time by assigning this. At the rate of 48000 given below, 4800 counts are a tenth
// of a second.
int64_t gHeadlessCount = 0;
int64_t HeadlessCount(void*) {
    return gHeadlessCount;
}
int64_t HeadlessRate(void*) {
    return 48000;
}

} // namespace

// A headless runner's settings: none by default (players keep their own stopwatch and threads);
// each stopwatch made on the given counter runs from its own start; synchronous players share
// no thread of the state's.
TEST(VideoState, HeadlessRunsGiveTheClockTexturesAndSynchronousPlayers) {
    Ptr<VideoState> state = AdoptRef(new VideoState(3, true));
    EXPECT_FALSE(state->isSynchronous());
    EXPECT_EQ(state->getTextureManager(), nullptr);
    EXPECT_EQ(state->createPlayerTimer(), nullptr);

    Render::MemoryTextureManager textures;
    state->setTextureManager(&textures);
    EXPECT_EQ(state->getTextureManager(), &textures);
    // Starting from a count other than zero tells elapsed time from the raw counter. The first
    // timer starts at 4800 and the second at 9600, so at 14400 they must read 9600 and 4800.
    gHeadlessCount = 4800;
    state->setPlayerClock(&HeadlessCount, &HeadlessRate, nullptr);
    Ptr<VideoTimerBase> first = AdoptRef(state->createPlayerTimer());
    Ptr<VideoTimerBase> second = AdoptRef(state->createPlayerTimer());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    first->start();
    gHeadlessCount = 9600;
    second->start();
    gHeadlessCount = 14400;
    uint64_t count = 0, unit = 0;
    first->getTime(&count, &unit);
    EXPECT_EQ(count, 9600u);
    EXPECT_EQ(unit, 48000u);
    second->getTime(&count, &unit);
    EXPECT_EQ(count, 4800u);

    // The mode counts when a player is created, so it is set before createPlayer.
    state->setSynchronous(true);
    Ptr<RIr::FileOpener> opener = AdoptRef(new RIr::FileOpener);
    Ptr<VideoPlayer> player = AdoptRef(state->createPlayer(opener.Get(), nullptr));
    ASSERT_TRUE(player && player->engine());
    EXPECT_EQ(state->currentDecoderThread(), nullptr);
    EXPECT_EQ(state->readerThread(), nullptr);
    // A synchronous player still has a decode manager, though the state has started neither a
    // decoder nor a reader thread.
    ASSERT_NE(player->decodeManager(), nullptr);
    player.Clear();
    // Threaded again for the next player.
    state->setSynchronous(false);
    player = AdoptRef(state->createPlayer(opener.Get(), nullptr));
    ASSERT_TRUE(player);
    EXPECT_NE(state->currentDecoderThread(), nullptr);
    // In threaded mode the state's decoder thread is itself the player's decode manager. The cast
    // makes both sides the same pointer type before they are compared.
    EXPECT_EQ(player->decodeManager(), static_cast<VideoDecodeManager*>(state->currentDecoderThread()));
}
