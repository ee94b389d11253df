// Button definitions read through the tag loop: record order and fields, actions messages,
// filters and blend modes, and DefineButtonSound with and without audio support.
#include <gtest/gtest.h>

#include "rir/sound/AudioState.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/ButtonSoundDef.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "support/LoadTestHarness.h"
#include "support/writer/MovieWriterButtons.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Button loaders for the test: 7 and 34 make the definition; 17 goes to the audio state's
// reader, or straight to the button when the test has no audio state.
class ButtonLoaders {
public:
    // The loader table is reached through static calls, so what one test installs stays for the
    // next. Each old loader is therefore saved before it is replaced, and the destructor puts it
    // back.
    ButtonLoaders() {
        for (int i = 0; i < 3; ++i) {
            saved_[i] = TagLoaderTable::GetTagLoader(kCodes[i]);
            TagLoaderTable::Install(kCodes[i], i == 2 ? &LoadSound : &LoadButton);
        }
    }
    ~ButtonLoaders() {
        for (int i = 0; i < 3; ++i)
            TagLoaderTable::Install(kCodes[i], saved_[i]);
    }

private:
    // The id is taken off the stream first, so Read starts at the byte after it. Reading the id
    // inside Read as well would shift each later field by two bytes.
    static void LoadButton(LoadProcess* process, const TagInfo* info) {
        uint16_t id = process->GetStream()->ReadU16();
        // The Ptr owns the reference that new creates and drops it when the function returns.
        Ptr<ButtonDef> def = AdoptRef(new (process->GetContent()->GetHeap()) ButtonDef);
        def->Read(process, *info);
        process->GetContent()->AddResource(id, def.Get());
    }
    // The audio state decides who handles the tag. The choice is made before anything is read,
    // because the sound reader gets the stream with the button id still on it.
    static void LoadSound(LoadProcess* process, const TagInfo* info) {
        AudioState* audio = AudioState::FromState(process->GetLoadStates()->GetAudioState());
        if (audio) {
            audio->GetSoundTagReader()->ReadButtonSound(process, info);
            return;
        }
        uint16_t id = process->GetStream()->ReadU16();
        ResourceHandle handle;
        // An id with no resource behind it is passed over without a message. The cast is
        // unchecked, so on this path a test may only name ids that belong to buttons.
        if (process->GetContent()->GetResourceHandle(id, &handle) && handle.GetResourcePtr())
            static_cast<ButtonDef*>(handle.GetResourcePtr())->Read(process, *info);
    }

    // The order matters: the constructor gives index 2 the sound loader and the others the button
    // loader, and saved_ uses the same indexes.
    static constexpr int32_t kCodes[3] = {7, 34, 17};
    TagLoader saved_[3];
};

class ButtonDefTest : public ::testing::Test {
protected:
    // Wraps the tags in a one-frame movie, loads it and looks up one id, giving null when the id
    // is not registered. A failed load is recorded but does not stop the lookup, so callers assert
    // on the pointer.
    ButtonDef* Load(const MovieWriter& tags, uint16_t id = 1, bool as3 = false) {
        MovieWriter all;
        if (as3)
            all.FileAttributes(kFileAttributeAS3);
        all.Append(tags).ShowFrame().End();
        EXPECT_TRUE(harness.Load(MovieHeaderOptions(), all));
        ResourceHandle handle;
        if (!harness.Content()->GetResourceHandle(id, &handle))
            return nullptr;
        // The local handle ends with this call, so a copy goes into the fixture for as long as the
        // test uses the raw pointer. A second Load replaces it.
        held = handle;
        return static_cast<ButtonDef*>(handle.GetResourcePtr());
    }

    // Members are built in this order and destroyed in reverse: the loaders are in place before
    // the harness exists, and the handle and harness are gone before the old loaders return.
    ButtonLoaders loaders;
    LoadHarness harness;
    ResourceHandle held;
};

ButtonRecordSpec Rec(uint16_t character, uint16_t depth, uint8_t states = 0x01) {
    ButtonRecordSpec r;
    r.characterId = character;
    r.depth = depth;
    r.stateFlags = states;
    return r;
}

} // namespace

TEST_F(ButtonDefTest, RecordsAreSortedByDepthKeepingFileOrder) {
    MovieWriter w;
    // Depths arrive as 3, 1, 3, 2. Characters 10 and 12 share depth 3, so the sort must be stable
    // to leave 10 ahead of 12.
    DefineButton2(w, 1, false, {Rec(10, 3), Rec(11, 1), Rec(12, 3), Rec(13, 2)});
    ButtonDef* def = Load(w);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->GetRecordCount(), 4u);
    const uint16_t depths[] = {1, 2, 3, 3};
    const uint32_t ids[] = {11, 13, 10, 12};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(def->GetRecord(i).depth, depths[i]);
        EXPECT_EQ(def->GetRecord(i).characterId, ids[i]);
    }
    EXPECT_EQ(def->GetResourceTypeCode(), 0x8100u);
    EXPECT_EQ(def->GetCharacterType(), CharacterDef::kCharacterButton);
}

TEST_F(ButtonDefTest, StateFlagsMapToStateBits) {
    MovieWriter w;
    // The depths rise with the list, so sorting changes nothing and record i still matches entry i
    // of the expected states.
    DefineButton2(w, 1, true,
                  {Rec(1, 1, 0x01), Rec(1, 2, 0x08), Rec(1, 3, 0x02), Rec(1, 4, 0x04), Rec(1, 5, 0x0F)});
    ButtonDef* def = Load(w);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->GetRecordCount(), 5u);
    // The four low bits come out in reverse order: 0x01 becomes 0x08, 0x02 becomes 0x04, 0x04
    // becomes 0x02 and 0x08 becomes 0x01. With all four set, 0x0F stays 0x0F.
    const uint8_t states[] = {0x08, 0x01, 0x04, 0x02, 0x0F};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(def->GetRecord(i).states, states[i]) << i;
    EXPECT_TRUE(def->IsTrackAsMenu());
}

TEST_F(ButtonDefTest, DefineButtonReadsNoColourTransformAndReportsActions) {
    ButtonRecordSpec r = Rec(5, 1);
    r.matrix.translateX = 200;
    r.cxform.hasAdd = true; // not written for DefineButton
    MovieWriter w;
    // The action data is a single zero byte, which is already enough for the skip message checked
    // at the end.
    DefineButton(w, 1, {r, Rec(6, 2)}, {0});
    ButtonDef* def = Load(w);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->GetRecordCount(), 2u);
    EXPECT_TRUE(def->GetRecord(0).cxform.IsIdentity());
    EXPECT_FLOAT_EQ(def->GetRecord(0).matrix.Tx(), 200.0f);
    // A reader that looked for a colour transform in the first record would lose its place, and
    // this id would not be 6.
    EXPECT_EQ(def->GetRecord(1).characterId, 6u);
    EXPECT_TRUE(harness.HasMessage("AS2 support is not installed. Actions are skipped.", 0x31000));
}

TEST_F(ButtonDefTest, ActionMessagesFollowActionOffsetAndScriptGeneration) {
    struct Case {
        bool as3;
        std::vector<uint8_t> actions;
        const char* message; // null: no action message
    } cases[] = {
        {true, {}, nullptr},
        {true, {0, 0, 7, 0}, "AS3 Button shouldn't have AS2 actions. Skipped."},
        {false, {0, 0, 7, 0}, "AS2 support is not installed. Actions are skipped."},
    };
    // With no action bytes nothing is reported. With the same four bytes, the movie's AS3
    // attribute alone picks the message.
    for (const Case& c : cases) {
        // A new harness for each case starts the message count at zero, so the count of one below
        // belongs to this case only.
        LoadHarness h;
        MovieWriter w;
        if (c.as3)
            w.FileAttributes(kFileAttributeAS3);
        DefineButton2(w, 1, false, {Rec(1, 1)}, c.actions);
        w.ShowFrame().End();
        ASSERT_TRUE(h.Load(MovieHeaderOptions(), w));
        EXPECT_EQ(h.CountMessages("RIr_ButtonLoader"), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_TRUE(h.HasMessage(c.message, 0x31000));
        }
    }
}

TEST_F(ButtonDefTest, Button2ColourTransformFiltersAndBlendModes) {
    // The five records differ in their optional parts, and their depths 1 to 5 keep them in file
    // order, so the checks below can use the list position as index.
    ButtonRecordSpec withAll = Rec(1, 1);
    withAll.cxform.hasAdd = true;
    withAll.cxform.add[0] = 64;
    FilterRecordSpec blur;
    withAll.filters = std::vector<FilterRecordSpec>{blur};
    withAll.blendMode = 5;
    ButtonRecordSpec blendZero = Rec(1, 2);
    blendZero.blendMode = 0;
    ButtonRecordSpec blendHigh = Rec(1, 3);
    blendHigh.blendMode = 15;
    ButtonRecordSpec onlyConvolution = Rec(1, 4);
    FilterRecordSpec conv;
    conv.id = 5;
    // The convolution filter is the only one in this list. The record is then expected to have no
    // filter set at all, not an empty one.
    onlyConvolution.filters = std::vector<FilterRecordSpec>{conv};
    MovieWriter w;
    DefineButton2(w, 1, false, {withAll, blendZero, blendHigh, onlyConvolution, Rec(1, 5)});
    ButtonDef* def = Load(w);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->GetRecordCount(), 5u);
    EXPECT_FALSE(def->GetRecord(0).cxform.IsIdentity());
    ASSERT_TRUE(def->GetRecord(0).filters);
    EXPECT_EQ(def->GetRecord(0).filters->GetFilterCount(), 1u);
    EXPECT_EQ(def->GetRecord(0).blendMode, 5);
    // A written mode of 0 or 15 is stored as 1, while 5 is stored unchanged. A record that carries
    // no blend mode keeps 0, as the last two records show.
    EXPECT_EQ(def->GetRecord(1).blendMode, 1);
    EXPECT_EQ(def->GetRecord(2).blendMode, 1);
    EXPECT_FALSE(def->GetRecord(3).filters);
    EXPECT_EQ(def->GetRecord(3).blendMode, 0);
    EXPECT_EQ(def->GetRecord(4).blendMode, 0);
}

TEST_F(ButtonDefTest, RecordListWithoutTerminatorStopsAtTagEnd) {
    MovieWriter body;
    // Button id 1, a zero flags byte and a zero action offset, followed by one complete record for
    // character 7 at depth 1.
    body.U16(1).U8(0).U16(0);
    body.U8(0x01).U16(7).U16(1).Matrix(MatrixRecord()).Cxform(CxformRecord(), true); // no zero byte
    MovieWriter w;
    w.Tag(TagCode::DefineButton2, body);
    // A second button follows to show that the unterminated list did not read into the next tag:
    // its character 9 must still be found.
    DefineButton2(w, 2, false, {Rec(9, 1)});
    ButtonDef* first = Load(w, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRecordCount(), 1u);
    ResourceHandle second;
    ASSERT_TRUE(harness.Content()->GetResourceHandle(2, &second));
    EXPECT_EQ(static_cast<ButtonDef*>(second.GetResourcePtr())->GetRecord(0).characterId, 9u);
}

TEST_F(ButtonDefTest, ButtonSoundWithoutAudioIsSkippedWithWarning) {
    SoundInfoSpec info;
    info.inPoint = 10;
    info.envelope = std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {3, 4, 5}};
    MovieWriter w;
    DefineButton2(w, 1, false, {Rec(1, 1)});
    // No audio state was added to the harness, so LoadSound hands this tag to the button itself.
    // Two of the four slots name a sound, one of them with an envelope, so there is real data to
    // skip.
    DefineButtonSound(w, 1, {{0, {}}, {4, info}, {0, {}}, {5, {}}});
    DefineButton2(w, 2, false, {Rec(1, 1)});
    ButtonDef* def = Load(w);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetSoundDef(), nullptr);
    EXPECT_TRUE(harness.HasMessage("ButtonDef::Read - Audio library is not set. Skipping sound definitions.",
                                   0x24000));
    ResourceHandle second;
    // Button 2 comes after the sound tag, so finding it shows that loading went on past the
    // skipped data.
    EXPECT_TRUE(harness.Content()->GetResourceHandle(2, &second));
}

TEST_F(ButtonDefTest, ButtonSoundWithAudioKeepsFourRecords) {
    Ptr<SoundTagReader> reader = AdoptRef(new SoundTagReader);
    Ptr<AudioState> audio = AdoptRef(new AudioState(nullptr, reader.Get()));
    // The state must be added before Load, since LoadSound looks for it while the tag is being
    // read.
    harness.AddState(audio.Get());
    SoundInfoSpec info;
    info.syncNoMultiple = true;
    info.inPoint = 100;
    info.outPoint = 900;
    info.loopCount = 3;
    info.envelope = std::vector<std::array<uint32_t, 3>>{{44100, 32768, 16384}};
    MovieWriter w;
    DefineButton2(w, 1, false, {Rec(1, 1)});
    DefineButtonSound(w, 1, {{0, {}}, {7, info}, {0, {}}, {0, {}}});
    // No button 99 exists. The tag must give a message and leave the sounds of button 1 as they
    // are.
    DefineButtonSound(w, 99, {{0, {}}, {0, {}}, {0, {}}, {0, {}}});
    ButtonDef* def = Load(w);
    ASSERT_NE(def, nullptr);
    ButtonSoundDef* sound = def->GetSoundDef();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->records[0].characterId, 0);
    const SoundTagRecord& r = sound->records[1];
    // The sound id is kept even though no resource was found for it, so a null handle does not
    // mean an empty slot; slot 0 has id 0.
    EXPECT_EQ(r.characterId, 7);
    EXPECT_TRUE(r.handle.IsNull()); // sound 7 is not defined
    EXPECT_TRUE(r.playInfo.syncNoMultiple);
    EXPECT_FALSE(r.playInfo.syncStop);
    EXPECT_EQ(r.playInfo.inPoint, 100u);
    EXPECT_EQ(r.playInfo.outPoint, 900u);
    EXPECT_EQ(r.playInfo.loopCount, 3u);
    ASSERT_EQ(r.playInfo.envelope.GetSize(), 1u);
    EXPECT_EQ(r.playInfo.envelope[0].position, 44100u);
    EXPECT_EQ(r.playInfo.envelope[0].leftLevel, 32768u);
    EXPECT_EQ(r.playInfo.envelope[0].rightLevel, 16384u);
    EXPECT_TRUE(harness.HasMessage("ButtonDef 99 referenced in ButtonSound tag not found", 0x31000));
}

TEST(SoundPlayInfo, EnvelopeCountIsBoundedByTheTag) {
    MovieWriter body;
    // One point takes 4 + 2 + 2 = 8 bytes, so the whole body is 10 bytes, while 200 points would
    // need 1600.
    body.U8(0x08).U8(200).U32(1).U16(2).U16(3); // 200 points declared, one present
    MovieWriter file;
    file.Tag(TagCode::DefineButtonSound, body);
    SwfStream stream(file.GetBytes().data(), uint32_t(file.GetSize()), nullptr, nullptr, nullptr);
    TagInfo info;
    // The tag has to be opened before Read, because its end is what limits the number of points.
    ASSERT_EQ(stream.OpenTag(&info), TagCode::DefineButtonSound);
    SoundPlayInfo play;
    play.Read(&stream);
    ASSERT_EQ(play.envelope.GetSize(), 1u);
    EXPECT_EQ(play.envelope[0].position, 1u);
}
