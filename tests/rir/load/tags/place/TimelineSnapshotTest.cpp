// Timeline snapshots: folding placements, moves, replaces and removes of a frame range into
// entries, and issuing them to the container.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "rir/load/data/FrameTimeline.h"
#include "rir/load/tags/place/TimelineSnapshot.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// A stored placement that decodes to a fixed info.
class FakePlace : public PlaceRecord {
public:
    // Only depth, type and flags are set here. Tests write the matrix, colour transform or
    // character id straight into info_ afterwards, and must do so before the snapshot uses the
    // record.
    FakePlace(int32_t depth, uint32_t placeType, uint16_t flags, bool placeObject1 = false)
        : placeObject1_(placeObject1) {
        info_.place.depth = depth;
        info_.place.flags = flags;
        info_.placeType = placeType;
    }
    // Hands out a copy of the whole info and cannot fail, so these tests do not reach the path of
    // a record that fails to decode.
    bool Unpack(PlaceRecordInfo* out) const override {
        *out = info_;
        return true;
    }
    uint16_t GetFlags() const override { return info_.place.flags; }
    // The snapshot does not inspect the tag's kind; the tag calls back the method that fits it.
    // The placeObject1 choice shows up later as kFromPlaceObject in the entry's flags.
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t frame) override {
        if (placeObject1_)
            snapshot->AddPlaceObjectRecord(this, frame);
        else
            snapshot->AddPlaceRecord(this, frame);
    }
    PlaceRecordInfo info_;

private:
    bool placeObject1_;
};

// A removal that carries nothing but a depth, so any character id passed on to the target comes
// from the snapshot, not from the tag.
class FakeRemove : public FrameTag {
public:
    explicit FakeRemove(int32_t depth) : depth_(depth) {}
    bool IsRemoveTag() const override { return true; }
    void AddToTimelineSnapshot(TimelineSnapshot* snapshot, uint32_t) override {
        snapshot->AddRemoveRecord(depth_);
    }

private:
    int32_t depth_;
};

// A timeline whose tags are set by hand through frames, one inner vector per frame. Only the frame
// count and the tag lists carry test data; the label and init-action queries answer that there is
// nothing.
class SnapshotTimeline : public FrameTimeline {
public:
    int32_t GetVersion() const override { return 10; }
    uint32_t GetFrameCount() const override { return uint32_t(frames.size()); }
    FrameTagList GetFrameTags(uint32_t frame) const override {
        if (frame >= frames.size())
            return {};
        // The list points into the vector's own storage, so frames must not be changed while a
        // list is in use. The cast is needed because frames is const in this method.
        return {const_cast<FrameTag**>(frames[frame].data()), uint32_t(frames[frame].size())};
    }
    bool GetInitActionTags(FrameTagList*, uint32_t) const override { return false; }
    bool FindLabeledFrame(const char*, uint32_t*, bool) const override { return false; }
    bool GetFrameLabel(uint32_t, String*, uint32_t*) const override { return false; }
    Array<String>* GetFrameLabels(uint32_t, Array<String>*) const override { return nullptr; }
    uint32_t GetLoadingFrame() const override { return GetFrameCount(); }
    uint32_t GetSwfFlags() const override { return 0; }
    int32_t GetCharacterType() const override { return kCharacterSprite; }

    std::vector<std::vector<FrameTag*>> frames;
};

// One call received by the target, kept in order of arrival. The frame is -1 for operations that
// are not given one, and a removal has a default info.
struct Call {
    std::string op;
    int32_t depth;
    int32_t frame;
    PlaceRecordInfo info;
};

class RecordingTarget : public TimelineSnapshotTarget {
public:
    void AddDisplayObject(const PlaceRecordInfo& info, int32_t frame, uint32_t flags) override {
        calls.push_back({"add", info.place.depth, frame, info});
        lastFlags = flags;
    }
    void MoveDisplayObject(const PlaceRecordInfo& info) override {
        calls.push_back({"move", info.place.depth, -1, info});
    }
    void ReplaceDisplayObject(const PlaceRecordInfo& info) override {
        calls.push_back({"replace", info.place.depth, -1, info});
    }
    void RemoveDisplayObject(int32_t depth, int32_t id) override {
        calls.push_back({"remove", depth, -1, {}});
        removeId = id;
    }
    std::vector<Call> calls;
    uint32_t lastFlags = 0;
    int32_t removeId = 0;
};

// In these tests 0x004 goes with a matrix, 0x008 with a colour transform, and 0x002 with the
// placements that bring in a character. An add made with these flags therefore has no colour
// transform of its own.
constexpr uint16_t kAddFlags = 0x001 | 0x002 | 0x004;

class TimelineSnapshotTest : public ::testing::Test {
protected:
    // The value tx goes into the matrix's x translation, which serves as a marker for the record a
    // matrix came from.
    FakePlace* Place(int32_t depth, uint32_t type, uint16_t flags, float tx = 0.0f, bool v1 = false) {
        FakePlace* p = &places.emplace_back(depth, type, flags, v1);
        p->info_.place.matrix.M[0][3] = tx;
        return p;
    }
    FrameTag* Remove(int32_t depth) { return &removes.emplace_back(depth); }

    // Deques keep earlier elements in place when emplace_back grows them, so the pointers handed
    // out by Place and Remove stay valid; a vector could move the elements.
    std::deque<FakePlace> places;
    std::deque<FakeRemove> removes;
    SnapshotTimeline timeline;
    RecordingTarget target;
};

} // namespace

TEST_F(TimelineSnapshotTest, MovesAndChangesFoldIntoOneAddEntry) {
    FakePlace* add = Place(5, PlaceRecordInfo::kPlaceAdd, kAddFlags, 1.0f);
    FakePlace* move1 = Place(5, PlaceRecordInfo::kPlaceMove, 0x001 | 0x004, 2.0f);
    FakePlace* move2 = Place(5, PlaceRecordInfo::kPlaceMove, 0x001 | 0x004, 3.0f);
    FakePlace* colour = Place(5, PlaceRecordInfo::kPlaceMove, 0x001 | 0x008);
    colour->info_.place.cxform.M[1][0] = 0.5f;
    // Frame 1 holds two moves of the same depth, so tag order within a frame counts as well as
    // frame order.
    timeline.frames = {{add}, {move1, move2}, {colour}};
    TimelineSnapshot snapshot(true);
    snapshot.Build(&timeline, 0, 2);
    ASSERT_EQ(snapshot.GetEntryCount(), 1u);
    TimelineSnapshot::Entry* e = snapshot.GetEntry(0);
    EXPECT_EQ(e->type, TimelineSnapshot::kAdd);
    // Moves do not touch the frame number: the object still counts as placed in frame 0, though
    // its last change is in frame 2.
    EXPECT_EQ(e->frame, 0);
    // Each property points to the last record that set it. The matrix goes from add (1.0) through
    // move1 (2.0) to move2 (3.0), and the later colour move leaves it alone as it lacks 0x004.
    // Because the entry holds pointers, the records must outlive the snapshot.
    EXPECT_EQ(e->sources[TimelineSnapshot::kSourceMatrix], move2);
    EXPECT_EQ(e->sources[TimelineSnapshot::kSourceCxform], colour);
    EXPECT_EQ(e->sources[TimelineSnapshot::kSourceBase], add);

    snapshot.Execute(&target);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].op, "add");
    EXPECT_FLOAT_EQ(target.calls[0].info.place.matrix.M[0][3], 3.0f);
    EXPECT_FLOAT_EQ(target.calls[0].info.place.cxform.M[1][0], 0.5f);
    // The flags are merged from the sources: 0x007 from the add and 0x008 from the colour move
    // give 0x00F.
    EXPECT_EQ(target.calls[0].info.place.flags & 0x00F, 0x00F);
    EXPECT_EQ(target.lastFlags, 4u);
}

TEST_F(TimelineSnapshotTest, AddThenRemoveLeavesNothing) {
    timeline.frames = {{Place(3, PlaceRecordInfo::kPlaceAdd, kAddFlags)}, {Remove(3)}};
    // The object appears and goes within the range, so the mode makes no difference: the two tags
    // cancel out.
    for (bool backward : {true, false}) {
        TimelineSnapshot snapshot(backward);
        snapshot.Build(&timeline, 0, 1);
        EXPECT_EQ(snapshot.GetEntryCount(), 0u);
    }
}

TEST_F(TimelineSnapshotTest, RemoveOfUnknownDepthDependsOnMode) {
    timeline.frames = {{Remove(7)}};
    TimelineSnapshot backward(true);
    // Both ends of the range are included, so 0 to 0 covers one frame. In backward mode a removal
    // with no matching entry is dropped.
    backward.Build(&timeline, 0, 0);
    EXPECT_EQ(backward.GetEntryCount(), 0u);

    TimelineSnapshot forward(false);
    forward.Build(&timeline, 0, 0);
    // Forward mode keeps the removal, since the depth may hold an object placed before the range
    // began.
    ASSERT_EQ(forward.GetEntryCount(), 1u);
    forward.Execute(&target);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].op, "remove");
    EXPECT_EQ(target.calls[0].depth, 7);
    EXPECT_EQ(target.removeId, 0x40000);
}

TEST_F(TimelineSnapshotTest, ReplaceOfAddedDepthStaysAnAdd) {
    FakePlace* add = Place(2, PlaceRecordInfo::kPlaceAdd, kAddFlags, 1.0f);
    FakePlace* replace = Place(2, PlaceRecordInfo::kPlaceReplace, 0x001 | 0x002);
    replace->info_.place.characterId = 44;
    // The empty middle frame shows that folding carries across frames without tags.
    timeline.frames = {{add}, {}, {replace}};
    TimelineSnapshot snapshot(true);
    snapshot.Build(&timeline, 0, 2);
    ASSERT_EQ(snapshot.GetEntryCount(), 1u);
    EXPECT_EQ(snapshot.GetEntry(0)->type, TimelineSnapshot::kAdd);
    // Unlike a move, a replace brings in a new character, so the entry takes the frame of the
    // replace: 0 becomes 2.
    EXPECT_EQ(snapshot.GetEntry(0)->frame, 2);
    snapshot.Execute(&target);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].info.place.characterId, 44u);
    // The replace lacks 0x004, so the matrix still comes from the first add, while the character
    // id 44 comes from the replace.
    EXPECT_FLOAT_EQ(target.calls[0].info.place.matrix.M[0][3], 1.0f);
    EXPECT_EQ(target.calls[0].frame, 2);
}

TEST_F(TimelineSnapshotTest, MoveAndReplaceOfLiveObjectsInForwardMode) {
    // Neither depth is added within the range, so the tags act on objects already on display.
    // Depth 1 is moved in frame 0 and replaced in frame 2, which folds into one entry; with depth
    // 2, three tags give two entries.
    timeline.frames = {{Place(1, PlaceRecordInfo::kPlaceMove, 0x005)},
                       {Place(2, PlaceRecordInfo::kPlaceReplace, 0x003)},
                       {Place(1, PlaceRecordInfo::kPlaceReplace, 0x003)}};
    TimelineSnapshot snapshot(false);
    snapshot.Build(&timeline, 0, 2);
    ASSERT_EQ(snapshot.GetEntryCount(), 2u);
    EXPECT_EQ(snapshot.GetEntry(0)->type, TimelineSnapshot::kReplace); // move became replace
    snapshot.Execute(&target);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].op, "replace");
    // Depth 1 comes out first although its last tag is later than that of depth 2: calls follow
    // depth, not frame order.
    EXPECT_EQ(target.calls[0].depth, 1);
    EXPECT_EQ(target.calls[1].op, "replace");
    EXPECT_EQ(target.calls[1].depth, 2);
}

TEST_F(TimelineSnapshotTest, PlaceAfterRemoveGivesRemoveThenAdd) {
    timeline.frames = {{Remove(4)}, {Place(4, PlaceRecordInfo::kPlaceAdd, kAddFlags, 0.0f, true)}};
    TimelineSnapshot snapshot(false);
    snapshot.Build(&timeline, 0, 1);
    // The pair must not fold into one entry. The removal concerns an object from before the range
    // and has to reach the target ahead of the add, or the new object would meet the old one at
    // depth 4.
    ASSERT_EQ(snapshot.GetEntryCount(), 2u);
    EXPECT_EQ(snapshot.GetEntry(0)->type, TimelineSnapshot::kRemove);
    EXPECT_EQ(snapshot.GetEntry(1)->flags, TimelineSnapshot::kFromPlaceObject);
    snapshot.Execute(&target);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].op, "remove");
    EXPECT_EQ(target.calls[1].op, "add");
}

TEST_F(TimelineSnapshotTest, EntriesArePagedAndRecycled) {
    std::vector<FrameTag*> frame0, frame1, frame2;
    for (int32_t d = 1; d <= 60; ++d)
        frame0.push_back(Place(d, PlaceRecordInfo::kPlaceAdd, kAddFlags));
    for (int32_t d = 1; d <= 40; ++d)
        frame1.push_back(Remove(d));
    for (int32_t d = 100; d < 140; ++d)
        frame2.push_back(Place(d, PlaceRecordInfo::kPlaceAdd, kAddFlags));
    timeline.frames = {frame0, frame1, frame2};
    TimelineSnapshot snapshot(true);
    snapshot.Build(&timeline, 0, 0);
    EXPECT_EQ(snapshot.GetPageCount(), 2u);
    // A second Build goes on from the entries already there: 60 adds, less 40 removed, plus 40 new
    // ones gives 60. Removed entries are used again, so the page count does not grow.
    snapshot.Build(&timeline, 1, 2);
    EXPECT_EQ(snapshot.GetEntryCount(), 60u);
    EXPECT_EQ(snapshot.GetPageCount(), 2u);
    // Depths 41 to 60 come first, then 100 to 139. The strict comparison also rules out two
    // entries for one depth, which holds here because no removal is left over.
    for (uint32_t i = 1; i < snapshot.GetEntryCount(); ++i)
        EXPECT_LT(snapshot.GetEntry(i - 1)->depth, snapshot.GetEntry(i)->depth);
}
