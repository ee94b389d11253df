// The movie data and its content record: tag memory, the resource, export and label tables,
// frame-label look-ups, progress publication and the movie data's own heap.
#include <gtest/gtest.h>

#include <thread>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDataKey.h"
#include "rir/load/tags/sprite/CharacterDef.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// The key and the definition are built from the same URL text, so a test can make an equal key
// from that text again. AdoptRef hands the reference from Create to the returned Ptr, which lets a
// test release the definition by clearing it.
Ptr<MovieDataDef> MakeMovieData(const char* url = "dir\\sub/movie.swf",
                                int32_t kind = MovieDataDef::kDataMovie) {
    ResourceKey key = MovieDataKey::Create(String(url), 0, nullptr, nullptr);
    return AdoptRef(MovieDataDef::Create(key, kind, String(url), nullptr, false, 0));
}

MovieHeaderInfo HeaderWithFrames(int32_t frames) {
    MovieHeaderInfo header;
    header.version = 10;
    header.frameCount = frames;
    header.fileLength = 1000;
    return header;
}

// The smallest definition that can stand in a resource table. It serves as a built-in made by a
// creator and as a plain object whose address and reference count the tests compare.
class EmptyDef : public CharacterDef {
public:
    explicit EmptyDef(uint32_t typeCode = kResourceTypeButtonDef) : typeCode_(typeCode) {}
    uint32_t GetResourceTypeCode() const override { return typeCode_; }
    int32_t GetCharacterType() const override { return kCharacterButton; }

private:
    uint32_t typeCode_;
};

} // namespace

TEST(MovieDataDef, LivesInItsOwnHeapNamedAfterTheFile) {
    Ptr<MovieDataDef> def = MakeMovieData();
    ASSERT_TRUE(def);
    Heap* heap = def->GetHeap();
    ASSERT_NE(heap, nullptr);
    // The name is what follows the last separator, and both kinds count: "dir\sub/movie.swf" gives
    // "movie.swf".
    EXPECT_STREQ(heap->GetName(), "MovieData \"movie.swf\"");
    // The content record is allocated from the definition's heap too, so both belong to one heap.
    EXPECT_EQ(Memory::HeapOfAddress(def->GetContent()), heap);
    EXPECT_STREQ(def->GetReportName().ToCStr(), "movie.swf");
    EXPECT_EQ(def->GetResourceTypeCode(), uint32_t(kResourceTypeMovieData));
    EXPECT_EQ(def->GetCharacterType(), int32_t(CharacterDef::kCharacterMovieData));
    EXPECT_EQ(def->GetId(), CharacterDef::kNoCharacterId);
    // These are the values before a header has been read: version -1, one frame, and a load that
    // has not started.
    EXPECT_EQ(def->GetVersion(), -1);
    EXPECT_EQ(def->GetFrameCount(), 1u);
    EXPECT_EQ(def->GetLoadState(), MovieLoadData::kLoadNotStarted);
    EXPECT_NE(def->GetContent()->GetSyncObject(), nullptr);
    // Keys compare by value: this one is built from a separate String and still equals the
    // definition's.
    EXPECT_TRUE(def->GetResourceKey() ==
                MovieDataKey::Create(String("dir\\sub/movie.swf"), 0, nullptr, nullptr));
}

TEST(MovieDataDef, ImageProtocolImagesHaveNoSyncObject) {
    Ptr<MovieDataDef> def = MakeMovieData("imgps://logo", MovieDataDef::kDataImage);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetContent()->GetSyncObject(), nullptr);
    // Setting the load state has to work without a sync object as well.
    def->SetLoadState(1, MovieLoadData::kLoadDone);
    EXPECT_EQ(def->GetLoadingFrame(), 1u);
    def->GetContent()->WaitForFrame(5); // nothing to wait on: returns
    // The URL alone does not decide it: the same image URL with the movie kind does get a sync
    // object.
    EXPECT_NE(MakeMovieData("imgps://logo", MovieDataDef::kDataMovie)->GetContent()->GetSyncObject(),
              nullptr);
}

TEST(MovieDataDef, BuiltinDefinitionsComeFromTheRegisteredCreators) {
    // An id that is not one of the built-in ones is refused, and the return value says so.
    EXPECT_FALSE(MovieDataDef::SetEmptyDefCreator(0x10006, nullptr));
    ASSERT_TRUE(MovieDataDef::SetEmptyDefCreator(
        MovieDataDef::kEmptyButtonId, [](Heap* heap) -> CharacterDef* { return new (heap) EmptyDef; }));
    // The creator runs while the definition is being made. It is unregistered on the next line,
    // and the button is still found below.
    Ptr<MovieDataDef> def = MakeMovieData();
    // The registration is static and shared by all definitions, so leaving it set would give later
    // tests a button they did not ask for.
    MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyButtonId, nullptr);
    ResourceHandle handle;
    ASSERT_TRUE(def->GetResourceHandle(MovieDataDef::kEmptyButtonId, &handle));
    ASSERT_NE(handle.GetResourcePtr(), nullptr);
    // The creator allocates from the heap it is handed, which is the definition's own.
    EXPECT_EQ(Memory::HeapOfAddress(handle.GetResourcePtr()), def->GetHeap());
    // No creator was registered for the sprite id, so the look-up fails instead of giving an empty
    // handle.
    EXPECT_FALSE(def->GetResourceHandle(MovieDataDef::kEmptySpriteId, &handle));
}

TEST(MovieLoadData, TagMemoryCarvesSmallRequestsAndGivesLargeOnesABlock) {
    Ptr<MovieDataDef> def = MakeMovieData();
    MovieLoadData* content = def->GetContent();
    // 4088 bytes is the largest request carved from the current block, and 4089 already gets a
    // block of its own. The carved ones lie end to end: first at 0, carved at 16, next at 16 +
    // 4088 = 4104.
    auto* first = static_cast<uint8_t*>(content->AllocTagData(16));
    auto* carved = static_cast<uint8_t*>(content->AllocTagData(4088));
    auto* own = static_cast<uint8_t*>(content->AllocTagData(4089));
    auto* next = static_cast<uint8_t*>(content->AllocTagData(8));
    ASSERT_TRUE(first && carved && own && next);
    EXPECT_EQ(carved, first + 16);
    EXPECT_EQ(next, carved + 4088); // the block of its own left the current block in use
    EXPECT_TRUE(own < first || own > next);
    // Sizes are rounded up to a multiple of 8, so odd requests in a row still give aligned
    // addresses.
    for (size_t size : {1u, 3u, 7u, 13u}) {
        void* p = content->AllocTagData(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    }
    // After rounding to 104 bytes each, these requests take 208000 bytes in total, and none of
    // them may fail.
    for (int i = 0; i < 2000; ++i)
        ASSERT_NE(content->AllocTagData(100), nullptr);
    // Rounding this size up to a multiple of 8 would wrap around to 0. The request has to be
    // refused, not answered with a tiny allocation.
    EXPECT_EQ(content->AllocTagData(~size_t(0) - 4), nullptr);
}

TEST(MovieLoadData, ShrinkLastGivesBackOnlyTheEndOfTheMostRecentAllocation) {
    Ptr<MovieDataDef> def = MakeMovieData();
    MovieLoadData* content = def->GetContent();
    // A fresh block with one allocation of 100 bytes: shrunk to 40, the next 30 bytes start
    // at p + 40 and the ones after at p + 40 + 32 (8-byte rounding).
    auto* p = static_cast<uint8_t*>(content->AllocTagData(100));
    ASSERT_NE(p, nullptr);
    // The 100 bytes take up 104 after rounding, so shrinking to 40 gives 64 bytes back to the
    // block for the requests that follow.
    content->ShrinkLast(p, 100, 40);
    auto* next = static_cast<uint8_t*>(content->AllocTagData(30));
    EXPECT_EQ(next, p + 40);
    EXPECT_EQ(content->AllocTagData(8), p + 72);

    struct Case {
        const char* what;
        uint32_t oldSize, newSize;
        bool shrinkEarlier; // shrink an allocation that is no longer the most recent
    } declines[] = {
        {"same size", 64, 64, false},
        {"larger", 64, 80, false},
        {"nothing freed after rounding", 64, 57, false},
        {"not the most recent", 64, 8, true},
    };
    // Each case must leave the block's end where it was. The old sizes are multiples of 8, so an
    // allocation ends exactly at its address plus its size. 57 rounds up to 64 again, which leaves
    // nothing to give back.
    for (const Case& c : declines) {
        SCOPED_TRACE(c.what);
        auto* a = static_cast<uint8_t*>(content->AllocTagData(c.oldSize));
        ASSERT_NE(a, nullptr);
        uint8_t* last = a;
        uint32_t lastSize = c.oldSize;
        // With a at 0 to 64 and last at 64 to 80, moving the end back to a + 8 would hand out the
        // bytes of last a second time.
        if (c.shrinkEarlier) {
            last = static_cast<uint8_t*>(content->AllocTagData(16));
            ASSERT_EQ(last, a + c.oldSize);
            lastSize = 16;
        }
        content->ShrinkLast(a, c.oldSize, c.newSize);
        // The next request shows where the block's end is: a + 64 in the plain cases, a + 80 when
        // a second allocation followed.
        EXPECT_EQ(content->AllocTagData(8), last + lastSize);
    }
    // A request with a block of its own is not the current block's: nothing moves.
    auto* before = static_cast<uint8_t*>(content->AllocTagData(8));
    // 5000 is above the 4088-byte limit for carving, so this request leaves the current block's
    // end at before + 8.
    auto* own = static_cast<uint8_t*>(content->AllocTagData(5000));
    ASSERT_NE(own, nullptr);
    content->ShrinkLast(own, 5000, 10);
    EXPECT_EQ(content->AllocTagData(8), before + 8);
    content->ShrinkLast(nullptr, 10, 2);
    // The check above took the 8 bytes at before + 8, so the end is now at before + 16, and the
    // null shrink has not moved it.
    EXPECT_EQ(content->AllocTagData(8), before + 16);
}

TEST(MovieLoadData, FindsFramesByLabelOrNumber) {
    Ptr<MovieDataDef> def = MakeMovieData();
    MovieLoadData* content = def->GetContent();
    // AddFrameLabel takes no frame: a label goes to the frame that is loading. "12" and "3a"
    // therefore land on frame 0, and "Intro" on frame 4 once SetLoadState has moved there.
    content->InitHeader(HeaderWithFrames(20));
    content->AddFrameLabel(String("12"), nullptr);
    content->AddFrameLabel(String("3a"), nullptr);
    content->SetLoadState(4, MovieLoadData::kLoading);
    content->AddFrameLabel(String("Intro"), nullptr);

    struct Case {
        const char* label;
        bool allowNumbers;
        bool found;
        uint32_t frame;
    };
    // When numbers are allowed they win over names: "12" gives frame 11 although a label "12" sits
    // on frame 0. With numbers off, the same text finds that label.
    const Case cases[] = {
        {"12", true, true, 11},    {"12", false, true, 0}, {"+3", true, true, 2},
        {" 7", true, true, 6},     {"3a", true, true, 0},  {"intro", true, true, 4},
        {"INTRO", false, true, 4}, {"0", true, false, 0},  {"-2", true, false, 0},
        {"7 ", true, false, 0},    {"", true, false, 0},   {"missing", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint32_t frame = 77;
        EXPECT_EQ(content->FindLabeledFrame(c.label, &frame, c.allowNumbers), c.found);
        if (c.found) {
            EXPECT_EQ(frame, c.frame);
        }
    }
    uint32_t frame = 0;
    // A null label is simply not found, even with numbers allowed.
    EXPECT_FALSE(content->FindLabeledFrame(nullptr, &frame, true));
}

TEST(MovieLoadData, LabelInEffectIsTheLastOneNotAfterTheFrame) {
    Ptr<MovieDataDef> def = MakeMovieData();
    MovieLoadData* content = def->GetContent();
    content->InitHeader(HeaderWithFrames(20));
    content->SetLoadState(3, MovieLoadData::kLoading);
    // Both labels land on frame 3. Which of them a single-label look-up returns is left open, so
    // the check below accepts either.
    content->AddFrameLabel(String("a"), nullptr);
    content->AddFrameLabel(String("a2"), nullptr);
    content->SetLoadState(8, MovieLoadData::kLoading);
    content->AddFrameLabel(String("b"), nullptr);

    String label;
    uint32_t labelFrame = 99;
    // Frame 2 comes before the first label, so the look-up fails and sets the output frame from 99
    // to 0.
    EXPECT_FALSE(content->GetFrameLabel(2, &label, &labelFrame));
    EXPECT_EQ(labelFrame, 0u);
    ASSERT_TRUE(content->GetFrameLabel(7, &label, &labelFrame));
    EXPECT_EQ(labelFrame, 3u);
    EXPECT_TRUE(label == "a" || label == "a2");
    // The frame may lie past the movie's 20 frames: the last label still holds there.
    ASSERT_TRUE(content->GetFrameLabel(100, &label, &labelFrame));
    EXPECT_EQ(label, "b");

    Array<String> labels;
    // Unlike GetFrameLabel, this collects only the labels that sit exactly on the frame. It
    // returns the caller's array if there are some and null if not, so frame 4 gives null although
    // a label from frame 3 is in effect.
    EXPECT_EQ(content->GetFrameLabels(3, &labels), &labels);
    EXPECT_EQ(labels.GetSize(), 2u);
    Array<String> none;
    EXPECT_EQ(content->GetFrameLabels(4, &none), nullptr);
}

TEST(MovieLoadData, ResourceAndExportTables) {
    Ptr<MovieDataDef> def = MakeMovieData();
    auto first = MakePtr<EmptyDef>();
    auto second = MakePtr<EmptyDef>();
    // Adding under an id that is taken replaces the entry, so id 5 ends up with the second object.
    def->AddResource(5, first.Get());
    def->AddResource(5, second.Get());
    ResourceHandle handle;
    ASSERT_TRUE(def->GetResourceHandle(5, &handle));
    EXPECT_EQ(handle.GetResourcePtr(), second.Get());
    // A count of 1 is the test's own Ptr: the table has released its reference.
    EXPECT_EQ(first->GetRefCount(), 1); // the replaced entry let go of it

    // Bind indexes are given out in order from 0 and do not depend on the ids: id 9 gets index 0
    // and id 10 gets index 1.
    ResourceHandle indexed0 = def->AddNewResourceHandle(9);
    ResourceHandle indexed1 = def->AddNewResourceHandle(10);
    EXPECT_TRUE(indexed0.IsIndexed());
    EXPECT_EQ(indexed0.GetBindIndex(), 0u);
    EXPECT_EQ(indexed1.GetBindIndex(), 1u);
    ASSERT_TRUE(def->GetResourceHandle(10, &handle));
    EXPECT_TRUE(handle == indexed1);

    MovieLoadData* content = def->GetContent();
    // Before an export is added, a look-up by name fails cleanly.
    EXPECT_FALSE(content->GetExportedResourceHandle("Hero", &handle));
    // Export names ignore case, so "HERO" replaces the target of "Hero" and does not make a second
    // entry. "hero" then finds the second object, not the indexed handle.
    def->AddExport(String("Hero"), 9, indexed0);
    def->AddExport(String("HERO"), 5, ResourceHandle(second.Get()));
    ASSERT_TRUE(content->GetExportedResourceHandle("hero", &handle));
    EXPECT_EQ(handle.GetResourcePtr(), second.Get());
    String name;
    // This look-up goes from id to name. Id 5 was exported as "HERO", yet it answers with the
    // spelling stored first.
    ASSERT_TRUE(content->GetExportName(5, &name));
    EXPECT_EQ(name, "Hero"); // the stored name keeps its first spelling
    EXPECT_FALSE(content->GetExportName(6, &name));

    // Once loading has ended the tables are read without locks and stay the same.
    def->SetLoadState(1, MovieLoadData::kLoadDone);
    // The handle added under id 9 still carries bind index 0 after the load has ended.
    ASSERT_TRUE(def->GetResourceHandle(9, &handle));
    EXPECT_EQ(handle.GetBindIndex(), 0u);
}

TEST(MovieLoadData, FrameCommitPublishesFramesAndFailures) {
    Ptr<MovieDataDef> def = MakeMovieData();
    MovieLoadData* content = def->GetContent();
    // The header starts the load, moving the state to loading. With two frames, the first commit
    // does not complete it.
    content->InitHeader(HeaderWithFrames(2));
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoading);

    // The waiter runs beside the commits and is joined after the failing one. A failed load that
    // did not wake its waiters would hang the test at the join.
    std::thread waiter([&] { content->WaitForFrame(1); });
    // The record comes from the content's tag memory, and the test does not free it.
    auto* record = content->NewTagData<FrameBindData>();
    // A commit both links the record and raises the count of loaded frames, here from 0 to 1.
    EXPECT_TRUE(content->CommitFrame(record, false));
    EXPECT_EQ(content->GetLoadedFrames(), 1u);
    EXPECT_FALSE(content->CommitFrame(nullptr, false)); // no bind record: the load fails
    waiter.join();
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadFailed);
    // The failure does not discard what was committed before it.
    EXPECT_EQ(content->GetFirstFrameBindData(), record);
    content->RequestCancel(); // too late to cancel a failed load
    EXPECT_FALSE(content->IsCancelRequested());
}

TEST(MovieLoadData, ReleasingTheDefinitionWhileLoadingRequestsCancel) {
    Ptr<MovieDataDef> def = MakeMovieData();
    // This second Ptr keeps the content alive once the definition is gone, so its cancel flag can
    // still be read.
    Ptr<MovieLoadData> content = def->GetContent();
    content->InitHeader(HeaderWithFrames(2));
    // The header has put the load in progress, and this drops the test's only reference to the
    // definition. Letting go of it is what asks the loader to stop.
    def.Clear();
    EXPECT_TRUE(content->IsCancelRequested());
}

TEST(MovieLoadData, ScenesKeepTheirOrder) {
    Ptr<MovieDataDef> def = MakeMovieData();
    ASSERT_NE(def->AddScene(String("one"), 0), nullptr);
    ASSERT_NE(def->AddScene(String("two"), 5), nullptr);
    uint32_t count = 0;
    // The scenes come back as an array in the order they were added, with their number written to
    // count.
    SceneRecord* scenes = def->GetScenes(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(scenes[1].name, "two");
    EXPECT_EQ(def->GetScene(1)->offset, 5u);
    // An index one past the last scene gives null.
    EXPECT_EQ(def->GetScene(2), nullptr);
    EXPECT_NE(def->GetImagesHeap(), nullptr);
    // Repeated calls give the same heap, not a new one each time.
    EXPECT_EQ(def->GetImagesHeap(), def->GetImagesHeap());
}
