/*
 * Exercises the tags that place, move, replace and remove objects on a timeline. The basic path
 * builds a tag body, wraps it in a one-frame movie, loads it through the installed tag loaders and
 * unpacks the record that comes out. Two tests go on to execute records against a container backed
 * by a fake movie, and two others call the body functions directly on hand-written bytes. The tag
 * loader table is shared state, so the fixture saves its entries before each test and puts them
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/context/filter/FilterSet.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/tags/DisplayListTagLoaders.h"
#include "rir/load/tags/place/PlaceObject.h"
#include "rir/load/tags/place/PlaceObject2.h"
#include "rir/load/tags/place/PlaceObject3.h"
#include "rir/load/tags/place/PlaceRecord.h"
#include "rir/load/tags/place/RemoveRecord.h"
#include "support/LoadTestHarness.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// TearDown pairs entry i of this list with saved_[i], so both must keep the same order. A code
// that InstallDisplayListTagLoaders sets but that is absent here would stay changed for later
// tests.
constexpr int32_t kTimelineCodes[] = {4, 5, 26, 28, 39, 70};

// Loads one frame of display-list tags and hands out its records.
class TimelineTags : public ::testing::Test {
protected:
    void SetUp() override {
        // The old loaders must be read before the install below, or TearDown would put the new
        // ones back.
        for (int32_t code : kTimelineCodes)
            saved_.push_back(TagLoaderTable::GetTagLoader(code));
        InstallDisplayListTagLoaders();
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i)
            TagLoaderTable::Install(kTimelineCodes[i], saved_[i]);
    }

    // Everything written before ShowFrame lands in frame 0, the one returned. With as3 false the
    // attribute flag is left out, which makes the loaders turn away clip actions and removes.
    FrameTagList Load(const MovieWriter& tags, bool as3 = true, uint8_t version = 10) {
        MovieWriter all;
        all.FileAttributes(as3 ? kFileAttributeAS3 : 0);
        all.Append(tags).ShowFrame().End();
        MovieHeaderOptions options;
        options.version = version;
        EXPECT_TRUE(load.Load(options, all));
        return load.Content()->GetFrameTags(0);
    }
    // Gives null when the loader skipped the tag, since the frame then holds no record, and also
    // when the record is of another kind; callers check for null before they go on.
    PlaceRecord* LoadPlace(uint16_t code, const std::vector<uint8_t>& body) {
        MovieWriter tags;
        tags.Tag(code, body);
        FrameTagList frame = Load(tags);
        return frame.count == 1 ? dynamic_cast<PlaceRecord*>(frame.tags[0]) : nullptr;
    }

    LoadHarness load;

private:
    std::vector<TagLoader> saved_;
};

// A container whose timeline placements make plain list children and record the names given.
class TimelineContainer : public DisplayObjContainer {
public:
    explicit TimelineContainer(FakeInteractiveMovie* movie)
        : DisplayObjContainer(nullptr, movie, nullptr, 1), movie_(movie) {}

    // Reached when an executed record adds a character. The local Ptr lets go on return, so the
    // pointer handed back lives on through the display list's reference. An empty name is logged
    // too, as "add ".
    DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) override {
        Ptr<FakeListChild> child = AdoptRef(new FakeListChild(movie_, this, int32_t(place.characterId)));
        child->SetName(name);
        displayList_.AddDisplayObject(this, place, child, false);
        log.push_back("add " + std::string(name.ToCStr()));
        return child;
    }
    // Unlike the add path, this only logs the name and does not set it on the new child.
    void ReplaceDisplayObject(const PlaceObjectInfo& place, const ASString& name,
                              DisplayObjectBase** out) override {
        Ptr<FakeListChild> child = AdoptRef(new FakeListChild(movie_, this, int32_t(place.characterId)));
        displayList_.ReplaceDisplayObject(this, place, child);
        log.push_back("replace " + std::string(name.ToCStr()));
        if (out)
            *out = child;
    }

    std::vector<std::string> log;

private:
    // Not owned: the movie has to outlive the container, so tests declare it first.
    FakeInteractiveMovie* movie_;
};

MatrixRecord Translate(int32_t x, int32_t y) {
    MatrixRecord m;
    m.translateX = x;
    m.translateY = y;
    return m;
}

} // namespace

TEST_F(TimelineTags, PlaceObjectDecodesIdDepthMatrixAndOptionalCxform) {
    CxformRecord c;
    c.hasAdd = true;
    c.add[0] = 10;
    PlaceRecord* withCx = LoadPlace(TagCode::PlaceObject, PlaceObjectBody(7, 3, Translate(40, 60), c));
    ASSERT_NE(withCx, nullptr);
    EXPECT_EQ(withCx->GetFlags(), 0x0F);
    PlaceRecordInfo info;
    ASSERT_TRUE(withCx->Unpack(&info));
    EXPECT_EQ(info.place.characterId, 7u);
    EXPECT_EQ(info.place.depth, 3);
    EXPECT_FLOAT_EQ(info.place.matrix.M[0][3], 40.0f);
    EXPECT_FLOAT_EQ(info.place.matrix.M[1][3], 60.0f);
    EXPECT_EQ(info.place.flags, 0x0F);
    EXPECT_EQ(info.placeType, PlaceRecordInfo::kPlaceAdd);

    // One byte after a matrix that ends on a byte boundary is padding, not a colour transform.
    MatrixRecord whole = Translate(40, 60);
    whole.hasScale = true; // 12 + 2 x 18 + 2 x 8 bits: eight whole bytes
    whole.translateBits = 8;
    std::vector<uint8_t> body = PlaceObjectBody(7, 3, whole);
    // Two bytes of id, two of depth and eight of matrix, with no bits left over, so the byte
    // pushed next lies wholly outside the matrix.
    ASSERT_EQ(body.size(), 12u);
    body.push_back(0);
    PlaceRecord* plain = LoadPlace(TagCode::PlaceObject, body);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetFlags(), 0x07);
}

TEST_F(TimelineTags, PlaceObject2DecodesEveryField) {
    PlaceSpec s;
    s.depth = 9;
    s.characterId = 12;
    s.matrix = Translate(-20, 100);
    CxformRecord c;
    c.hasMul = true;
    // Multipliers are fixed point with 256 as one, so 128 unpacks as 128 / 256 = 0.5.
    c.mul[3] = 128;
    s.cxform = c;
    s.ratio = 65535;
    s.name = "hero";
    s.clipDepth = 14;
    PlaceRecord* record = LoadPlace(TagCode::PlaceObject2, PlaceObject2Body(s));
    ASSERT_NE(record, nullptr);
    PlaceRecordInfo info;
    ASSERT_TRUE(record->Unpack(&info));
    EXPECT_EQ(info.place.depth, 9);
    EXPECT_EQ(info.place.characterId, 12u);
    EXPECT_FLOAT_EQ(info.place.matrix.M[0][3], -20.0f);
    EXPECT_FLOAT_EQ(info.place.cxform.M[0][3], 0.5f);
    EXPECT_FLOAT_EQ(info.place.ratio, 1.0f);
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, "hero");
    EXPECT_EQ(info.place.clipDepth, 14);
    // 0x02 character, 0x04 matrix, 0x08 colour transform, 0x10 ratio and 0x40 clip depth add up to
    // 0x5E. The name's bit in the tag, 0x20, is not carried over; info.name tells whether there is
    // one.
    EXPECT_EQ(info.place.flags, 0x5E);
    EXPECT_EQ(record->GetFlags(), 0x5E);
    EXPECT_EQ(info.placeType, PlaceRecordInfo::kPlaceAdd);
}

// The move bit and the presence of a character id choose the type together: move alone changes
// what is at the depth, move with an id replaces it, and no move means add, even without an id.
TEST_F(TimelineTags, PlaceObject2PlaceTypeFollowsMoveAndCharacter) {
    struct Case {
        bool move;
        bool character;
        uint32_t type;
    } cases[] = {{false, false, PlaceRecordInfo::kPlaceAdd},
                 {true, false, PlaceRecordInfo::kPlaceMove},
                 {true, true, PlaceRecordInfo::kPlaceReplace},
                 {false, true, PlaceRecordInfo::kPlaceAdd}};
    for (const Case& c : cases) {
        PlaceSpec s;
        s.move = c.move;
        if (c.character)
            s.characterId = 5;
        LoadHarness fresh;
        std::swap(load.log, fresh.log);
        PlaceRecord* record = LoadPlace(TagCode::PlaceObject2, PlaceObject2Body(s));
        ASSERT_NE(record, nullptr);
        PlaceRecordInfo info;
        ASSERT_TRUE(record->Unpack(&info));
        EXPECT_EQ(info.placeType, c.type) << c.move << c.character;
        EXPECT_EQ(info.place.characterId, c.character ? 5u : uint32_t(CharacterDef::kNoCharacterId));
    }
}

// The matrix takes 15 bits, so one padding bit is left before the ratio bytes 00 80. A reader that
// carried on from that bit, taken as zero, would see 0x4000 and give about 0.25 instead of about
// 0.5.
TEST_F(TimelineTags, RatioAfterMidByteMatrixStartsOnNextByte) {
    PlaceSpec s;
    MatrixRecord m = Translate(3, 5); // 1+1+5+2*4 bits: ends inside a byte
    s.matrix = m;
    s.ratio = 0x8000;
    PlaceRecord* record = LoadPlace(TagCode::PlaceObject2, PlaceObject2Body(s));
    ASSERT_NE(record, nullptr);
    PlaceRecordInfo info;
    ASSERT_TRUE(record->Unpack(&info));
    EXPECT_NEAR(info.place.ratio, 0x8000 / 65535.0f, 1e-6);
}

// Loading puts eight zero bytes after the flag byte of a body with clip actions, and decoding has
// to step over them. The rest follows unchanged, so stored[9] matches body[1].
TEST_F(TimelineTags, ClipActionFormKeepsSlotAndDecodesTheSame) {
    PlaceSpec s;
    s.characterId = 4;
    s.name = "a";
    s.clipActions = true;
    s.clipActionBytes = {0, 0, 0, 0, 0, 0}; // the clip-action list itself, never read
    std::vector<uint8_t> body = PlaceObject2Body(s);
    PlaceRecord* record = LoadPlace(TagCode::PlaceObject2, body);
    ASSERT_NE(record, nullptr);
    auto* po2 = dynamic_cast<PlaceObject2*>(record);
    ASSERT_NE(po2, nullptr);
    ASSERT_EQ(po2->GetBodyLength(), body.size() + 8);
    const uint8_t* stored = po2->GetBody();
    EXPECT_EQ(stored[0], body[0]);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(stored[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(stored + 9, stored + po2->GetBodyLength()),
              std::vector<uint8_t>(body.begin() + 1, body.end()));
    PlaceRecordInfo info;
    ASSERT_TRUE(record->Unpack(&info));
    EXPECT_EQ(info.place.characterId, 4u);
    EXPECT_STREQ(info.name, "a");
    EXPECT_EQ(record->GetClipActions(), nullptr);
    EXPECT_EQ(info.clipActions, nullptr);
}

// The same bytes give record version 3 in a version 5 movie and 6 in a version 6 movie.
TEST_F(TimelineTags, PlaceObject2RecordKindFollowsFileVersion) {
    PlaceSpec s;
    MovieWriter tags;
    WritePlaceObject2(tags, s);
    FrameTagList v5 = Load(tags, true, 5);
    ASSERT_EQ(v5.count, 1u);
    EXPECT_EQ(static_cast<PlaceObject2*>(v5.tags[0])->GetRecordVersion(), 3);
    LoadHarness second;
    std::swap(load, second);
    FrameTagList v6 = Load(tags, true, 6);
    ASSERT_EQ(v6.count, 1u);
    EXPECT_EQ(static_cast<PlaceObject2*>(v6.tags[0])->GetRecordVersion(), 6);
}

TEST_F(TimelineTags, PlaceObject3ClassNameBlendCacheVisibleAndFilters) {
    PlaceSpec s;
    s.depth = 2;
    s.className = "game.Hero";
    s.characterId = 3;
    s.filterList = BlurFilterList(4.0, 4.0, 1);
    s.blendMode = 14;
    s.cacheAsBitmap = 1;
    s.visible = 0;
    PlaceRecord* record = LoadPlace(TagCode::PlaceObject3, PlaceObject3Body(s));
    ASSERT_NE(record, nullptr);
    PlaceRecordInfo info;
    ASSERT_TRUE(record->Unpack(&info));
    EXPECT_STREQ(info.className, "game.Hero");
    EXPECT_EQ(info.place.characterId, 3u);
    EXPECT_EQ(info.place.blendMode, 14);
    EXPECT_EQ(info.place.visible, 0);
    ASSERT_NE(info.filters, nullptr);
    EXPECT_EQ(info.place.filters, info.filters.Get());
    EXPECT_TRUE(info.filters->GetCacheAsBitmap());
    EXPECT_GE(info.filters->GetFilterCount(), 1u);
    // Here 0x020 stands for the filter list, 0x080 for the blend mode, 0x100 for bitmap caching
    // and 0x200 for visibility. The class name adds no bit.
    EXPECT_EQ(info.place.flags, 0x002 | 0x020 | 0x080 | 0x100 | 0x200);
}

// Blend modes 0 and 15 both fall back to 1, while 3 and 14 pass through. Caching without a filter
// list still yields a filter set, because the set carries the cache flag, yet the filter bit 0x020
// stays clear.
TEST_F(TimelineTags, PlaceObject3CacheAsBitmapAloneAndBlendModeRange) {
    struct Case {
        uint8_t mode;
        uint8_t expected;
    } cases[] = {{0, 1}, {15, 1}, {14, 14}, {3, 3}};
    for (const Case& c : cases) {
        PlaceSpec s;
        s.blendMode = c.mode;
        s.cacheAsBitmap = 1;
        LoadHarness fresh;
        std::swap(load, fresh);
        PlaceRecord* record = LoadPlace(TagCode::PlaceObject3, PlaceObject3Body(s));
        ASSERT_NE(record, nullptr);
        PlaceRecordInfo info;
        ASSERT_TRUE(record->Unpack(&info));
        EXPECT_EQ(info.place.blendMode, c.expected) << int(c.mode);
        ASSERT_NE(info.filters, nullptr);
        EXPECT_TRUE(info.filters->GetCacheAsBitmap());
        EXPECT_EQ(info.place.flags & 0x020, 0);
    }
}

TEST_F(TimelineTags, FlagWordsSummariseTheRecord) {
    PlaceSpec s;
    s.flagsOverride = 0xFF;
    std::vector<uint8_t> body = {0xFF, 1, 0}; // decoding would run short; the flag word does not
    // 0xFF loses 0x20, the name bit, and 0x80, the clip action bit, which leaves 0x5F.
    EXPECT_EQ(GetPlaceObjectBodyFlags(body.data(), uint32_t(body.size()), false), 0x5F);
    std::vector<uint8_t> body3 = {0x26, 0x23, 1, 0};
    // The first byte, 0x26, loses the name bit and leaves 0x06. From the second, 0x01 becomes
    // 0x020 for filters, 0x02 becomes 0x080 for the blend mode and 0x20 becomes 0x200 for
    // visibility, which together give 0x2A6.
    EXPECT_EQ(GetPlaceObjectBodyFlags(body3.data(), uint32_t(body3.size()), true), 0x2A6);
}

// Each body ends before a field its flags announce is complete, and decoding must return false. In
// the matrix case 0xFF asks for 31-bit scale values but leaves only two bits; in the filter case a
// count of 3 is followed by a single byte. The third member selects the form with two flag bytes.
TEST_F(TimelineTags, MalformedPlacementsStayInsideTheirBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool third;
    } cases[] = {
        {"character announced, missing", {0x02, 1, 0}, false},
        {"name without terminator", {0x20, 1, 0, 'a', 'b'}, false},
        {"matrix cut short", {0x04, 1, 0, 0xFF}, false},
        {"class name without terminator", {0x00, 0x08, 1, 0, 'x'}, true},
        {"filter list past the end", {0x00, 0x01, 1, 0, 3, 0}, true},
        {"visible missing", {0x00, 0x20, 1, 0}, true},
    };
    for (const Case& c : cases) {
        PlaceRecordInfo info;
        EXPECT_FALSE(DecodePlaceObjectBody(c.body.data(), uint32_t(c.body.size()), c.third, &info)) << c.what;
    }
}

// Each body stops halfway through its 16-bit depth. That is caught at load time, so no record is
// made, but the movie itself still loads. Damage after the depth shows up later, as in
// MalformedRecordIsLoggedNotExecuted.
TEST_F(TimelineTags, ShortTagsAreSkippedWithALogLine) {
    MovieWriter tags;
    tags.Tag(TagCode::PlaceObject, std::vector<uint8_t>{1, 0, 1});
    tags.Tag(TagCode::PlaceObject2, std::vector<uint8_t>{0x02, 1});
    tags.Tag(TagCode::PlaceObject3, std::vector<uint8_t>{0, 0, 1});
    tags.Tag(TagCode::RemoveObject, std::vector<uint8_t>{1, 0, 1});
    tags.Tag(TagCode::RemoveObject2, std::vector<uint8_t>{1});
    FrameTagList frame = Load(tags);
    EXPECT_EQ(frame.count, 0u);
    EXPECT_EQ(load.CountMessages("tag is skipped"), 5u);
}

// Without the AS3 attribute only the plain placement survives; the two with clip actions and both
// removes are skipped.
TEST_F(TimelineTags, SecondGenerationMoviesSkipClipActionsAndRemoves) {
    MovieWriter tags;
    PlaceSpec plain;
    WritePlaceObject2(tags, plain);
    PlaceSpec withClip;
    withClip.clipActions = true;
    WritePlaceObject2(tags, withClip);
    WritePlaceObject3(tags, withClip);
    WriteRemoveObject(tags, 1, 1);
    WriteRemoveObject2(tags, 1);
    FrameTagList frame = Load(tags, false);
    ASSERT_EQ(frame.count, 1u);
    EXPECT_NE(dynamic_cast<PlaceObject2*>(frame.tags[0]), nullptr);
    EXPECT_TRUE(load.HasMessage("RIr_PlaceObject2Loader - AS2 support is not installed. Tag is skipped."));
    EXPECT_TRUE(load.HasMessage("RIr_PlaceObject3Loader - AS2 support is not installed. Tag is skipped."));
    EXPECT_TRUE(load.HasMessage("RIr_RemoveObjectLoader - AS2 support is not installed. Tag is skipped."));
    EXPECT_TRUE(load.HasMessage("RIr_RemoveObject2Loader"));
}

// Depth 1 gets character 5, is moved and then cleared; depth 2 gets character 6, is replaced by 8
// and then cleared. The records run in file order because the later ones act on what the two
// placements left behind.
TEST_F(TimelineTags, RecordsExecuteAgainstADisplayList) {
    MovieWriter frame0;
    WritePlaceObject(frame0, 5, 1, Translate(100, 0));
    PlaceSpec named;
    named.depth = 2;
    named.characterId = 6;
    named.name = "door";
    named.clipDepth = 3;
    WritePlaceObject2(frame0, named);
    PlaceSpec move;
    move.depth = 1;
    move.move = true;
    move.matrix = Translate(300, 40);
    WritePlaceObject2(frame0, move);
    PlaceSpec replace;
    replace.depth = 2;
    replace.move = true;
    replace.characterId = 8;
    WritePlaceObject3(frame0, replace);
    WriteRemoveObject(frame0, 5, 1);
    WriteRemoveObject2(frame0, 2);
    FrameTagList tags = Load(frame0);
    ASSERT_EQ(tags.count, 6u);
    EXPECT_TRUE(tags.tags[4]->IsRemoveTag());
    EXPECT_FALSE(tags.tags[0]->IsRemoveTag());

    FakeInteractiveMovie movie;
    Ptr<TimelineContainer> c = AdoptRef(new TimelineContainer(&movie));
    tags.tags[0]->Execute(c);
    tags.tags[1]->Execute(c);
    ASSERT_EQ(c->GetChildCount(), 2u);
    DisplayObjectBase* first = c->GetChildAtDepth(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), 5);
    EXPECT_FLOAT_EQ(first->GetMatrix().M[0][3], 100.0f);
    DisplayObjectBase* second = c->GetChildAtDepth(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetClipDepth(), 3);
    EXPECT_EQ(c->log, (std::vector<std::string>{"add ", "add door"}));

    tags.tags[2]->Execute(c); // move
    EXPECT_FLOAT_EQ(c->GetChildAtDepth(1)->GetMatrix().M[0][3], 300.0f);
    tags.tags[3]->Execute(c); // replace
    EXPECT_EQ(c->GetChildAtDepth(2)->GetId(), 8);
    EXPECT_EQ(c->log.back(), "replace ");
    tags.tags[4]->Execute(c); // remove id 5 at 1
    EXPECT_EQ(c->GetChildAtDepth(1), nullptr);
    tags.tags[5]->Execute(c); // remove whatever is at 2
    EXPECT_EQ(c->GetChildCount(), 0u);
}

TEST_F(TimelineTags, MalformedRecordIsLoggedNotExecuted) {
    // Flags 0x22 announce an id and a name; depth 1 and id 5 are complete, but the name has no
    // terminator. Loading accepts the record, and the damage is reported only when it is executed.
    PlaceRecord* record = LoadPlace(TagCode::PlaceObject2, std::vector<uint8_t>{0x22, 1, 0, 5, 0, 'x'});
    ASSERT_NE(record, nullptr);
    FakeInteractiveMovie movie;
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    movie.log = log.Get();
    Ptr<TimelineContainer> c = AdoptRef(new TimelineContainer(&movie));
    record->Execute(c);
    EXPECT_EQ(c->GetChildCount(), 0u);
    ASSERT_EQ(log->GetMessages().size(), 1u);
    EXPECT_NE(log->GetMessages()[0].text.find("malformed"), std::string::npos);
}
