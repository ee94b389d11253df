/*
 * Loads small movies that hold one sprite and checks the definition that comes out: its frames and
 * their tag lists, its labels, and how damaged or nested sprite tags are handled. The fixture
 * swaps in the display list loaders for each test and puts the old ones back afterwards. Most
 * tests build a sprite body, pass it to LoadSprite, which wraps it as character 20 in a one-frame
 * movie, and then check the definition and the messages in the shared harness. Messages add up in
 * that harness, so a test that loads several movies must swap in a fresh one first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rir/load/tags/DisplayListTagLoaders.h"
#include "rir/load/tags/place/PlaceObject2.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "support/LoadTestHarness.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// SetUp and TearDown both walk this list, so saved_[i] belongs to entry i. A loader changed by a
// test but not listed here would not be put back.
constexpr int32_t kSpriteTestCodes[] = {4, 5, 26, 28, 39, 70};

class SpriteDefs : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t code : kSpriteTestCodes)
            saved_.push_back(TagLoaderTable::GetTagLoader(code));
        InstallDisplayListTagLoaders();
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i)
            TagLoaderTable::Install(kSpriteTestCodes[i], saved_[i]);
    }

    // Loads a one-frame movie holding sprite 20 with body; the sprite definition or null.
    SpriteDef* LoadSprite(uint16_t frameCount, const MovieWriter& body) {
        MovieWriter tags;
        tags.FileAttributes(kFileAttributeAS3);
        tags.DefineSprite(20, frameCount, body);
        tags.ShowFrame().End();
        EXPECT_TRUE(load.Load(MovieHeaderOptions(), tags));
        ResourceHandle handle;
        if (!load.Content()->GetResourceHandle(20, &handle))
            return nullptr;
        // The result is null for a missing id and also when id 20 holds something other than a
        // sprite. The pointer is meant for use while the current harness is in place.
        return dynamic_cast<SpriteDef*>(handle.GetResourcePtr());
    }

    LoadHarness load;

private:
    std::vector<TagLoader> saved_;
};

PlaceSpec SpriteTestPlace(uint16_t depth) {
    PlaceSpec s;
    s.depth = depth;
    s.characterId = 1;
    return s;
}

} // namespace

TEST_F(SpriteDefs, ReadsFramesWithTheirTagsAndRegistersUnderItsId) {
    // Frame 0 gets one tag, frame 1 none, and frame 2 a place followed by a remove. The tags keep
    // their file order inside a frame.
    MovieWriter body;
    WritePlaceObject2(body, SpriteTestPlace(1));
    body.ShowFrame();
    body.ShowFrame();
    WritePlaceObject2(body, SpriteTestPlace(2));
    WriteRemoveObject2(body, 1);
    body.ShowFrame().End();
    SpriteDef* def = LoadSprite(3, body);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetId(), 20);
    EXPECT_EQ(def->GetCharacterType(), CharacterDef::kCharacterSprite);
    EXPECT_EQ(def->GetResourceTypeCode(), 0x8400u);
    EXPECT_EQ(def->GetFrameCount(), 3u);
    EXPECT_EQ(def->GetLoadingFrame(), 3u);
    EXPECT_EQ(def->GetFrameTags(0).count, 1u);
    EXPECT_EQ(def->GetFrameTags(1).count, 0u);
    FrameTagList third = def->GetFrameTags(2);
    ASSERT_EQ(third.count, 2u);
    EXPECT_NE(dynamic_cast<PlaceObject2*>(third.tags[0]), nullptr);
    EXPECT_TRUE(third.tags[1]->IsRemoveTag());
    // Index 3 is one past the last frame and gives an empty list.
    EXPECT_EQ(def->GetFrameTags(3).count, 0u);
    EXPECT_EQ(def->GetVersion(), 10);
    // The movie's own frame is untouched by the sprite's tags.
    EXPECT_EQ(load.Content()->GetFrameTags(0).count, 0u);
    // The extra-frame message in the next test has this type, so a sprite whose frames match its
    // count must produce none.
    EXPECT_EQ(load.CountType(0x31000), 0u);
}

TEST_F(SpriteDefs, FrameCountsAndExtraFrames) {
    struct Case {
        const char* what;
        uint16_t declared;
        int showFrames;
        bool trailingTags;
        uint32_t frameCount, loaded;
        size_t errors;
    } cases[] = {
        {"count 0 is one frame", 0, 1, false, 1, 1, 0},
        {"one extra ShowFrame", 2, 3, false, 2, 3, 1},
        {"tags after the last ShowFrame", 2, 1, true, 2, 2, 0},
        {"trailing tags past the count", 1, 1, true, 1, 2, 1},
        {"body ending on ShowFrame", 2, 2, false, 2, 2, 0},
    };
    // Tags left after the last ShowFrame form a frame of their own: with 2 declared, one ShowFrame
    // and a trailing tag load 2 frames. With 1 declared, the same body loads 2 and reports an
    // extra frame. A body that ends on ShowFrame adds no empty frame.
    for (const Case& c : cases) {
        LoadHarness fresh;
        // The swap leaves the used harness in the local variable, which dies at the end of the
        // pass. Without it the message counts of earlier cases would be included.
        std::swap(load, fresh);
        MovieWriter body;
        for (int i = 0; i < c.showFrames; ++i) {
            WritePlaceObject2(body, SpriteTestPlace(uint16_t(i + 1)));
            body.ShowFrame();
        }
        if (c.trailingTags)
            WritePlaceObject2(body, SpriteTestPlace(9));
        SpriteDef* def = LoadSprite(c.declared, body);
        ASSERT_NE(def, nullptr) << c.what;
        EXPECT_EQ(def->GetFrameCount(), c.frameCount) << c.what;
        EXPECT_EQ(def->GetLoadingFrame(), c.loaded) << c.what;
        EXPECT_EQ(load.CountMessages("An extra frame is found for sprite id = 20"), c.errors) << c.what;
        if (c.trailingTags) {
            // The last loaded frame holds just the trailing place tag. This is so even for the
            // case that declares 1 frame, where index 1 lies past the declared count.
            EXPECT_EQ(def->GetFrameTags(c.loaded - 1).count, 1u) << c.what;
        }
    }
    LoadHarness fresh;
    std::swap(load, fresh);
    MovieWriter body;
    body.ShowFrame().ShowFrame().ShowFrame();
    ASSERT_NE(LoadSprite(2, body), nullptr);
    EXPECT_TRUE(load.HasMessage("framecnt = 2, actual frames = 3", 0x31000));
}

TEST_F(SpriteDefs, LabelsFollowTheirRules) {
    MovieWriter body;
    body.FrameLabel("_over")
        .FrameLabel("_Over")
        .FrameLabel("_overlay")
        .FrameLabel("Intro")
        .FrameLabel("again");
    body.ShowFrame();
    body.ShowFrame();
    // "again" was given to frame 0 and now moves to frame 2. That leaves four labels on frame 0
    // and two here.
    body.FrameLabel("intro").FrameLabel("again").ShowFrame();
    // This label falls in frame index 3, while a count of 3 allows indexes 0 to 2, so it is
    // refused and cannot be found later.
    body.FrameLabel("late").ShowFrame();
    SpriteDef* def = LoadSprite(3, body);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetButtonLabelFlags(), SpriteDef::kLabelOver);
    uint32_t frame = 99;
    ASSERT_TRUE(def->FindLabeledFrame("again", &frame, false));
    EXPECT_EQ(frame, 2u);
    EXPECT_EQ(load.CountMessages("frame name already assigned to frame 0; overriding"), 1u);
    // Intro and intro are two entries and no error.
    Array<String> labels0, labels2;
    ASSERT_NE(def->GetFrameLabels(0, &labels0), nullptr);
    ASSERT_NE(def->GetFrameLabels(2, &labels2), nullptr);
    EXPECT_EQ(labels0.GetSize(), 4u); // _over _Over _overlay Intro
    EXPECT_EQ(labels2.GetSize(), 2u); // intro again
    // The lookup ignores case, so both "Intro" and "intro" match. Which one wins is left open, and
    // the check accepts either frame.
    ASSERT_TRUE(def->FindLabeledFrame("INTRO", &frame, false));
    EXPECT_TRUE(frame == 0u || frame == 2u);
    EXPECT_FALSE(def->FindLabeledFrame("late", &frame, false));
    EXPECT_TRUE(
        load.HasMessage("AddFrameName(3, 'late') -- frame is out of range (frameCount = 3; skipping"));
    // With the last argument true, the text may be a frame number. Leading spaces are skipped and
    // numbers start at 1, so "  3" gives index 2.
    ASSERT_TRUE(def->FindLabeledFrame("  3", &frame, true));
    EXPECT_EQ(frame, 2u);
    String label;
    uint32_t labelFrame = 0;
    // Frame 1 has no label, so the search goes back to the nearest earlier labelled frame, which
    // is 0.
    ASSERT_TRUE(def->GetFrameLabel(1, &label, &labelFrame));
    EXPECT_EQ(labelFrame, 0u);
}

TEST_F(SpriteDefs, NestedDefineSpriteIsRefused) {
    MovieWriter inner;
    WritePlaceObject2(inner, SpriteTestPlace(1));
    inner.ShowFrame();
    MovieWriter body;
    body.DefineSprite(21, 1, inner);
    WritePlaceObject2(body, SpriteTestPlace(2));
    body.ShowFrame();
    SpriteDef* def = LoadSprite(1, body);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetLoadingFrame(), 1u);
    // The one tag is the outer place at depth 2. If the inner body were read as part of this
    // sprite, its place tag and ShowFrame would change both counts.
    EXPECT_EQ(def->GetFrameTags(0).count, 1u);
    ResourceHandle handle;
    EXPECT_FALSE(load.Content()->GetResourceHandle(21, &handle));
    EXPECT_TRUE(load.HasMessage("inside another DefineSprite"));
}

TEST_F(SpriteDefs, TagRunningPastTheSpriteEndsItsBody) {
    MovieWriter body;
    WritePlaceObject2(body, SpriteTestPlace(1));
    body.ShowFrame();
    body.TagHeader(TagCode::PlaceObject2, 200, true); // declares more than the sprite holds
    // Only three bytes follow a header that declares 200. The frame begun here is never completed,
    // so the loaded count stays at 1 although 2 frames are declared.
    body.U8(0).U16(1);
    SpriteDef* def = LoadSprite(2, body);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetLoadingFrame(), 1u);
    EXPECT_TRUE(load.HasMessage("past the end of its"));
    // The movie's own tags after the sprite are still read.
    EXPECT_EQ(load.Content()->GetLoadedFrames(), 1u);
}

TEST_F(SpriteDefs, SpriteTagWithoutIdIsSkipped) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    // One byte cannot hold the 16-bit id, so there is nothing to register the sprite under. The
    // load still succeeds and the movie's own frame is read.
    tags.Tag(TagCode::DefineSprite, std::vector<uint8_t>{7});
    tags.ShowFrame().End();
    ASSERT_TRUE(load.Load(MovieHeaderOptions(), tags));
    EXPECT_TRUE(load.HasMessage("RIr_DefineSpriteLoader"));
    EXPECT_EQ(load.Content()->GetLoadedFrames(), 1u);
}
