// The tag loop: frames and their commit, the end of the tag stream, the guards against bad tag
// lengths and extra frames, cancellation, abandonment, binding and readers waiting for frames
// on other threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rir/state/TaskManagerState.h"
#include "rir/load/LoadProgressHandler.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/place/SetBackgroundColor.h"
#include "support/LoadTestHarness.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::MovieLoadData;

namespace {

// Sets only the frame count the header states. The number of ShowFrame tags is chosen separately
// by each test, so the two can be made to disagree.
MovieHeaderOptions Frames(uint16_t count) {
    MovieHeaderOptions options;
    options.frameCount = count;
    return options;
}

// Calls a function for each tag, before the tag's loader.
class CallbackProgress : public RIr::LoadProgressHandler {
public:
    // Takes any callable, usually a lambda capturing the test's locals by reference, so those
    // locals have to outlive the load.
    template <class F> explicit CallbackProgress(F f) : onTag(f) {}
    // The code is stored before the callback runs, so a tag whose callback cancels the load still
    // counts in codes. The cancel test relies on this when it expects three.
    void OnTag(const RIr::TagProgressInfo& info, int32_t reserved) override {
        EXPECT_EQ(reserved, 0);
        codes.push_back(info.tagType);
        onTag(info);
    }
    std::function<void(const RIr::TagProgressInfo&)> onTag;
    std::vector<int32_t> codes;
};

} // namespace

// Three frames with different contents: one tag, only a label, and two tags of the same kind whose
// order has to be kept.
TEST(TagLoop, CommitsEachFrameWithItsTagsAndBindRecord) {
    LoadHarness load;
    MovieWriter tags;
    tags.SetBackgroundColor(1, 2, 3).ShowFrame();
    tags.FrameLabel("second").ShowFrame();
    tags.SetBackgroundColor(4, 5, 6).SetBackgroundColor(7, 8, 9).ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(3), tags));

    MovieLoadData* content = load.Content();
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadDone);
    EXPECT_EQ(content->GetLoadedFrames(), 3u);
    // Every tag counts, including ShowFrame and End: two in the first frame, two in the second,
    // three in the third and the End make 8.
    EXPECT_EQ(content->GetTagsRead(), 8u);
    EXPECT_EQ(content->GetFrameTags(0).count, 1u);
    // A FrameLabel leaves no entry in the frame's tag list. It goes into the label table, which is
    // queried below.
    EXPECT_EQ(content->GetFrameTags(1).count, 0u);
    RIr::FrameTagList third = content->GetFrameTags(2);
    ASSERT_EQ(third.count, 2u);
    auto* color = dynamic_cast<RIr::SetBackgroundColor*>(third.tags[1]);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->GetColor(), Render::Color(7, 8, 9));
    uint32_t frame = 99;
    // The label was written in lower case, so finding it in capitals shows that the lookup ignores
    // case. The 99 set before makes an untouched output visible.
    EXPECT_TRUE(content->FindLabeledFrame("SECOND", &frame, false));
    EXPECT_EQ(frame, 1u);

    // The bind records form a linked list in frame order. bytesLoaded has to grow strictly, since
    // each frame ends at least one ShowFrame tag further into the file.
    uint32_t index = 0;
    uint32_t lastBytes = 0;
    for (RIr::FrameBindData* record = content->GetFirstFrameBindData(); record;
         record = record->next, ++index) {
        EXPECT_EQ(record->frameIndex, index);
        EXPECT_GT(record->bytesLoaded, lastBytes);
        lastBytes = record->bytesLoaded;
    }
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(load.CountType(kLogTypeError) + load.CountType(kLogTypeWarning), 0u);
}

// Each header declares two frames, but the result follows the tags: leftover tags become a frame
// when the stream ends, while nothing left over adds none. The stream with only End loads 0 frames
// and is still done, not failed.
TEST(TagLoop, EndOfTagStreamDecidesTheLastFrame) {
    struct Case {
        const char* name;
        MovieWriter tags;
        uint32_t frames;
    };
    MovieWriter trailing; // tags after the last ShowFrame and no End: a frame of their own
    trailing.ShowFrame().SetBackgroundColor(1, 1, 1);
    MovieWriter showLast; // ShowFrame then the end of the file: no extra frame
    showLast.ShowFrame().ShowFrame();
    MovieWriter endOnly;
    endOnly.End();
    const Case cases[] = {
        {"trailing tags", trailing, 2}, {"show frame last", showLast, 2}, {"only End", endOnly, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadHarness load;
        ASSERT_TRUE(load.Load(Frames(2), c.tags));
        EXPECT_EQ(load.Content()->GetLoadState(), MovieLoadData::kLoadDone);
        EXPECT_EQ(load.Content()->GetLoadedFrames(), c.frames);
    }
}

// The End tag commits the open frame before stopping. Frame 0 comes from the first ShowFrame and
// frame 1 holds the single colour set before End, which gives 2 frames. The four tags behind it
// are never loaded.
TEST(TagLoop, EndTagInTheMiddleStopsWithWarning) {
    LoadHarness load;
    MovieWriter tags;
    tags.ShowFrame()
        .SetBackgroundColor(1, 2, 3)
        .End()
        .SetBackgroundColor(4, 5, 6)
        .ShowFrame()
        .ShowFrame()
        .End();
    ASSERT_TRUE(load.Load(Frames(3), tags));
    EXPECT_TRUE(load.HasMessage(
        "Loader - Stream-end tag hit, but not at the end of the file yet; stopping for safety",
        kLogTypeWarning));
    EXPECT_EQ(load.Content()->GetLoadState(), MovieLoadData::kLoadDone);
    EXPECT_EQ(load.Content()->GetLoadedFrames(), 2u);
    EXPECT_EQ(load.Content()->GetFrameTags(1).count, 1u);
}

// Extra frames still advance the loaded count, but their tags are not kept: five frames are
// loaded, and indexes 3 and 4 have empty lists. Messages number frames from 1, so index 3 is
// reported as frame #4.
TEST(TagLoop, FramesBeyondTheFrameCountAreDroppedWithErrors) {
    LoadHarness load;
    MovieWriter tags;
    for (int i = 0; i < 5; ++i)
        tags.SetBackgroundColor(uint8_t(i), 0, 0).ShowFrame();
    tags.End();
    ASSERT_TRUE(load.Load(Frames(3), tags));
    MovieLoadData* content = load.Content();
    EXPECT_EQ(content->GetLoadedFrames(), 5u);
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadDone);
    // Each extra frame is reported twice, once for its ordinary tags and once for its init
    // actions, even though no init action was written.
    for (const char* text :
         {"Invalid SWF file: failed to load frame #4 since total frames counter is 3",
          "Invalid SWF file: failed to load frame #5 since total frames counter is 3",
          "Invalid SWF file: failed to load init action frame #4 since total frames counter is 3",
          "Invalid SWF file: failed to load init action frame #5 since total frames counter is 3"})
        EXPECT_TRUE(load.HasMessage(text, kLogTypeError)) << text;
    EXPECT_EQ(content->GetFrameTags(2).count, 1u);
    EXPECT_EQ(content->GetFrameTags(3).count, 0u);
    EXPECT_EQ(content->GetFrameTags(4).count, 0u);
    RIr::FrameTagList list;
    // For init actions an index past the declared count is answered with false, where GetFrameTags
    // returns an empty list.
    EXPECT_FALSE(content->GetInitActionTags(&list, 3));
}

TEST(TagLoop, MalformedFilesEndTheLoadQuickly) {
    MovieWriter good;
    good.SetBackgroundColor(1, 2, 3).FrameLabel("a").ShowFrame().FrameLabel("b").ShowFrame().End();
    std::vector<uint8_t> goodFile = BuildMovieFile(Frames(2), good);

    // Added to a 32-bit position, this length steps back 16 bytes: from position 40 it would lead
    // to 24, and the loop could read the same tags forever. It has to be caught before the sum is
    // used.
    MovieWriter wrapping;
    wrapping.ShowFrame().TagWithDeclaredLength(77, 0xFFFFFFF0u, {1, 2, 3}).ShowFrame().End();
    MovieWriter oversized;
    oversized.ShowFrame().TagWithDeclaredLength(77, 1u << 20, {1, 2, 3}).ShowFrame().End();
    MovieHeaderOptions huge = Frames(2);
    huge.declaredLength = 0x7FFFFFF0u; // far more than the file holds
    MovieHeaderOptions tiny = Frames(2);
    tiny.declaredLength = 4; // shorter than the header itself

    // maxFrames is an upper bound and not an exact count, because a damaged file may end a frame
    // earlier. For the two bad lengths it is 1: the ShowFrame after the bad tag must not be
    // reached.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message; // expected in the log, or null
        uint32_t maxFrames;
    };
    const Case cases[] = {
        {"truncated in a tag", TruncateMovie(goodFile, goodFile.size() - 6), nullptr, 2},
        {"truncated in the header", TruncateMovie(goodFile, 12), nullptr, 2},
        {"wrapping length", BuildMovieFile(Frames(2), wrapping), "past the end of its file", 1},
        {"oversized length", BuildMovieFile(Frames(2), oversized), "past the end of its file", 1},
        {"declared length beyond the data", BuildMovieFile(huge, good), nullptr, 2},
        {"declared length inside the header", BuildMovieFile(tiny, good), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadHarness load;
        auto progress = MakePtr<CallbackProgress>([](const RIr::TagProgressInfo&) {});
        // The handler does nothing but collect codes. Their number measures the work done without
        // depending on the machine's speed.
        load.AddState(progress.Get());
        if (!load.Load(c.file))
            continue; // a header refused is a clean end too
        // The work is bounded by the bytes there are, whatever a length claims.
        EXPECT_LE(progress->codes.size(), c.file.size() / 2 + 1);
        // The comparison relies on the order of the load states: one below kLoadDone would mean
        // that the load returned without finishing.
        EXPECT_GE(load.Content()->GetLoadState(), MovieLoadData::kLoadDone);
        EXPECT_LE(load.Content()->GetLoadedFrames(), c.maxFrames);
        if (c.message) {
            EXPECT_TRUE(load.HasMessage(c.message, kLogTypeError));
        }
    }
}

// When the label's tag is announced, the first ShowFrame has already been committed, hence one
// loaded frame. The End tag is announced as well.
TEST(TagLoop, ProgressHandlerSeesEveryTagBeforeItsLoader) {
    LoadHarness load;
    size_t framesAtLabel = 99;
    auto progress = MakePtr<CallbackProgress>([&](const RIr::TagProgressInfo& info) {
        if (info.tagType == 43)
            framesAtLabel = load.Content()->GetLoadedFrames();
        // Short tags have a two-byte header that packs code and length together, so the data
        // starts two bytes after the tag.
        EXPECT_EQ(info.tagDataOffset - info.tagOffset, 2);
        EXPECT_STREQ(info.fileURL->ToCStr(), "movies/test.swf");
    });
    load.AddState(progress.Get());
    MovieWriter tags;
    tags.ShowFrame().FrameLabel("x").ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(2), tags));
    EXPECT_EQ(progress->codes, (std::vector<int32_t>{1, 43, 1, 0}));
    EXPECT_EQ(framesAtLabel, 1u);
}

TEST(TagLoop, CancelStopsAtTheNextTag) {
    for (bool releaseDefinition : {false, true}) {
        SCOPED_TRACE(releaseDefinition ? "movie data released" : "cancel requested");
        LoadHarness load;
        // A reference of the test's own, so the state can still be read after load.def is cleared.
        // That clearing has to cancel the load even though this reference remains.
        Ptr<MovieLoadData> content;
        int tagsSeen = 0;
        auto progress = MakePtr<CallbackProgress>([&](const RIr::TagProgressInfo&) {
            // The tags alternate between colour and ShowFrame, so the third is the colour of the
            // second frame. By then one frame is committed and bound, and the fourth tag must not
            // be opened.
            if (++tagsSeen != 3)
                return;
            if (releaseDefinition)
                load.def.Clear(); // the last holder goes while the file still loads
            else
                content->RequestCancel();
        });
        load.AddState(progress.Get());
        MovieWriter tags;
        for (int i = 0; i < 6; ++i)
            tags.SetBackgroundColor(1, 1, 1).ShowFrame();
        tags.End();
        ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(6), tags)));
        content = load.Content();
        auto bind = MakePtr<FakeBindProcess>(load.states.Get());
        load.process->SetBindProcess(bind.Get());
        // Execute runs the load on the calling thread, so the results can be checked as soon as it
        // returns.
        load.process->Execute();
        EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadCancelled);
        EXPECT_EQ(content->GetLoadedFrames(), 1u);
        EXPECT_EQ(progress->codes.size(), 3u);
        // The bind process has to be told of the cancellation, as it would otherwise go on
        // expecting frames. What it bound before stays bound.
        EXPECT_TRUE(bind->cancelled);
        EXPECT_EQ(bind->boundFrames, 1);
    }
}

// Binding covers the frame that is committed by the end of the stream as well, so two ShowFrames
// and a trailing colour give three bound frames.
TEST(TagLoop, BindProcessBindsEveryCommittedFrame) {
    LoadHarness load;
    MovieWriter tags;
    tags.ShowFrame().ShowFrame().SetBackgroundColor(1, 1, 1); // the last frame has no ShowFrame
    ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(3), tags)));
    auto bind = MakePtr<FakeBindProcess>(load.states.Get());
    load.process->SetBindProcess(bind.Get());
    // Releasing the old process before taking the new one would destroy or lose it when both are
    // the same object.
    load.process->SetBindProcess(bind.Get()); // handing over the held process keeps it
    load.process->Execute();
    EXPECT_EQ(bind->boundFrames, 3);
    EXPECT_FALSE(bind->cancelled);
    load.process->SetBindProcess(nullptr);
    // Only the test's own reference is left, so neither the repeated call nor the load has kept an
    // extra one.
    EXPECT_EQ(bind->GetRefCount(), 1);
}

TEST(TagLoop, RunsOnTaskThreadWhileReadersWaitForFrames) {
    LoadHarness load;
    MovieWriter tags;
    const int kFrames = 40;
    for (int i = 0; i < kFrames; ++i) {
        for (int j = 0; j < 20; ++j)
            tags.SetBackgroundColor(uint8_t(i), uint8_t(j), 0);
        tags.ShowFrame();
    }
    tags.End();
    ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(kFrames), tags)));
    // Taken before the process is handed over, since the readers and the final checks need the
    // data after load.process is cleared.
    Ptr<MovieLoadData> content = load.Content();

    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    // Frame 1000 never arrives, so its reader can return only because the end of the load wakes
    // it. The others cover the first, middle and last frames.
    for (uint32_t frame : {0u, 1u, 17u, uint32_t(kFrames - 1), 1000u}) {
        // The frame is captured by value because the loop variable changes while the threads run.
        // Everything else is captured by reference and outlives them, since they are joined before
        // the test ends.
        readers.emplace_back([&, frame] {
            content->WaitForFrame(frame);
            // A reader may return for two reasons: its frame is there, or the load is over.
            // Returning while still loading and without the frame is an error.
            if (content->GetLoadedFrames() <= frame && content->GetLoadState() <= MovieLoadData::kLoading)
                wrong.fetch_add(1);
            // A frame that counts as loaded must already show all of its 20 tags, so the list has
            // to be published before the count.
            if (frame < uint32_t(kFrames) && content->GetFrameTags(frame).count != 20)
                wrong.fetch_add(1);
        });
    }
    std::thread finisher([&] { content->WaitForLoadFinish(); });

    auto tasks = MakePtr<RIr::TaskManagerState>();
    ASSERT_TRUE(tasks->AddTask(load.process.Get()));
    load.process.Clear(); // the worker holds the last reference: its end sets the finished mark
    for (std::thread& t : readers)
        t.join();
    finisher.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadDone);
    EXPECT_EQ(content->GetLoadedFrames(), uint32_t(kFrames));
    EXPECT_TRUE(content->GetSyncObject()->IsFinished());
}

// Nothing else would wake these threads, as the load never starts. Each may begin waiting before
// or after Abandon runs, and both orders have to end, or the joins below hang.
TEST(TagLoop, AbandonBeforeStartReleasesEveryWaiter) {
    LoadHarness load;
    MovieWriter tags;
    tags.ShowFrame().ShowFrame().End();
    ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(2), tags)));
    Ptr<MovieLoadData> content = load.Content();
    auto bind = MakePtr<FakeBindProcess>(load.states.Get());
    load.process->SetBindProcess(bind.Get());

    std::thread frameWaiter([&] { content->WaitForFrame(0); });
    std::thread finishWaiter([&] { content->WaitForLoadFinish(); });
    load.process->Abandon(false);
    frameWaiter.join();
    finishWaiter.join();
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadCancelled);
    EXPECT_TRUE(bind->cancelled);

    // An abandoned process can still be in a queue and be executed later, so Execute has to leave
    // the movie and the bind process untouched.
    load.process->Execute(); // too late: nothing runs
    EXPECT_EQ(content->GetLoadedFrames(), 0u);
    EXPECT_EQ(bind->boundFrames, 0);
}

TEST(TagLoop, NestedDefineSpriteIsRefused) {
    // Declared before the harness so that it is there for the whole load. It collects one timeline
    // for each DefineSprite whose loader runs.
    TestSpriteLoader sprites;
    LoadHarness load;
    MovieWriter inner;
    inner.FrameLabel("inner").ShowFrame().End();
    MovieWriter outer;
    outer.SetBackgroundColor(1, 1, 1)
        .ShowFrame()
        .DefineSprite(8, 1, inner)
        .FrameLabel("after")
        .ShowFrame()
        .End();
    MovieWriter tags;
    tags.DefineSprite(7, 2, outer).FrameLabel("top").ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(1), tags));

    // Only the inner sprite is lost. The outer one carries on after it, reads the label and its
    // second ShowFrame, and ends with two frames.
    EXPECT_TRUE(load.HasMessage("inside another DefineSprite", kLogTypeError));
    ASSERT_EQ(sprites.sprites.size(), 1u); // the nested one was refused before its loader ran
    const FakeSpriteTimeline& sprite = sprites.sprites.front();
    EXPECT_EQ(sprite.frames.size(), 2u);
    // The label inner belongs to the refused sprite and must not end up in the outer one.
    EXPECT_EQ(sprite.labels, std::vector<std::string>{"after"});
    EXPECT_EQ(sprite.frames[0].count, 1u);
    uint32_t frame = 9;
    // Labels and frames inside a sprite stay with its timeline: the movie's own first frame gets
    // top, and its count is 1 despite the sprite's two frames.
    EXPECT_TRUE(load.Content()->FindLabeledFrame("top", &frame, false));
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(load.Content()->GetLoadedFrames(), 1u);
}

// Begin prepares the process without running it, so the sprite calls can be tried directly. A
// refused EnterSprite changes nothing, and a single LeaveSprite is therefore enough to return to
// the movie.
TEST(TagLoop, EnterSpriteRefusesASecondLevel) {
    LoadHarness load;
    MovieWriter tags;
    tags.ShowFrame();
    ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(1), tags)));
    FakeSpriteTimeline a, b;
    EXPECT_TRUE(load.process->EnterSprite(&a));
    EXPECT_EQ(load.process->GetLoadingTimeline(), &a);
    EXPECT_FALSE(load.process->EnterSprite(&b));
    EXPECT_EQ(load.process->GetLoadingTimeline(), &a);
    load.process->LeaveSprite();
    EXPECT_EQ(load.process->GetLoadingTimeline(), load.Content());
}

// A compressed movie declaring one frame and the largest length, inflating to 70,000 ShowFrames:
// frames past the header's count load as before, but none past the most a header can declare.
TEST(TagLoop, StopsAtTheMostFramesAHeaderCanDeclare) {
    MovieWriter tags;
    for (int i = 0; i < 70000; ++i)
        tags.ShowFrame();
    MovieHeaderOptions options = Frames(1);
    options.signature = MovieSignature::CWS;
    options.declaredLength = 0xFFFFFFFFu;
    LoadHarness load;
    // The zlib state has to be added before Load, which needs it to inflate the CWS body. The
    // temporary Ptr ends with this statement, so the harness has to hold its own reference.
    load.AddState(AdoptRef(new RIr::ZlibSupport).Get());
    ASSERT_TRUE(load.Load(BuildMovieFile(options, tags)));
    MovieLoadData* content = load.Content();
    EXPECT_EQ(content->GetLoadedFrames(), RIr::LoadProcess::kMaxFrames);
    EXPECT_EQ(content->GetLoadState(), MovieLoadData::kLoadDone);
    // Reported once for the whole remainder and not for each of the 4465 ShowFrames left over.
    EXPECT_EQ(load.CountMessages("more than 65535 frames; the rest of the file is ignored"), 1u);
    // Frame 1 is within the declared count. Each later one up to the limit logs two errors, one
    // for tags and one for init actions: with 65535 frames that is 2 * 65534 = 131068.
    EXPECT_EQ(load.CountMessages("since total frames counter is 1"), 2u * (RIr::LoadProcess::kMaxFrames - 1));
}
