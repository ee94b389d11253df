// Movie instances made through the script support: the timeline-only support plays a writer-made
// movie (sprites and shapes placed, moved, removed), keeps the movie's heap alive while the movie
// lives, and a movie of a language without support gets no instance.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rir/script/TimelineScriptSupport.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/Sprite.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "tests/app/game/GameAppTestMovie.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Joins the logged messages one to a line, so a test can search them all at once and print them
// when it fails.
std::string TimelineSupportLogText(const RecordingLog& log) {
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        text += m.text + "\n";
    return text;
}

// Gives each test a loader, a recording log and a temporary directory. The tag loader table is
// static and outlives the test, so its contents are saved in SetUp and put back in TearDown.
class TimelineSupport : public ::testing::Test {
protected:
    void SetUp() override {
        // Saves the loaders before InstallAllTagLoaders replaces them; the position in the list is
        // the tag code.
        for (int32_t code = 0; code < TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(TagLoaderTable::GetTagLoader(code));
        InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_timeline_XXXXXX";
        // mkdtemp fills in the pattern in place, so the directory's name is copied only after the
        // call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new Loader(MakePtr<FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
    }
    void TearDown() override {
        // The loader goes first, while the tag loaders and the files it worked with are still
        // there.
        loader_.Clear();
        for (int32_t code = 0; code < TagLoaderTable::kCodeCount; ++code)
            TagLoaderTable::Install(code, saved_[size_t(code)]);
        // The movies written by Load are still in the directory, so it is removed with its
        // contents.
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Writes a test movie into the temporary directory and loads it to the end. Failures here are
    // not fatal, because the function returns a value; a null definition goes back to the caller,
    // which asserts on it.
    Ptr<MovieDefImpl> Load(const std::string& name, bool as3) {
        GameAppTestMovie movie(dir_ + "/" + name, as3);
        EXPECT_TRUE(movie.Written());
        Ptr<MovieDefImpl> def = loader_->CreateMovie(movie.Path().c_str(), kLoadWaitCompletion);
        if (def)
            def->WaitForLoadFinish(false);
        return def;
    }

    std::string dir_;
    Ptr<RecordingLog> log_;
    Ptr<Loader> loader_;

private:
    std::vector<TagLoader> saved_;
};

TEST_F(TimelineSupport, MovieWithoutScriptPlaysItsTimeline) {
    // The temporary pointer is gone after this statement, so the support lives on only through the
    // loader's state. It is set before the load.
    loader_->SetState(kStateAS3Support, MakePtr<TimelineScriptSupport>().Get());
    Ptr<MovieDefImpl> def = Load("play.swf", true);
    ASSERT_TRUE(def);
    Ptr<MovieImpl> movie = AdoptRef(def->CreateInstance(true));
    ASSERT_TRUE(movie) << TimelineSupportLogText(*log_);
    auto* root = dynamic_cast<Sprite*>(movie->GetRootMovie());
    ASSERT_NE(root, nullptr);
    // 2 is the virtual machine version that runs ActionScript 3.
    EXPECT_EQ(movie->GetScriptRoot()->GetAVMVersion(), 2);

    // Frame 1: the clip at depth 1, itself showing its square.
    ASSERT_EQ(root->GetChildCount(), 1u);
    auto* clip = dynamic_cast<Sprite*>(root->GetChildAtDepth(1));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetName().ToCStr(), "clip");
    ASSERT_EQ(clip->GetChildCount(), 1u);
    DisplayObjectBase* square = clip->GetChildAtDepth(1);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->GetCharacterDef()->GetCharacterType(), CharacterDef::kCharacterShape);
    EXPECT_NE(square->GetRenderNode(), nullptr);
    // The square's bounds are its 100 x 100 pixels.
    Render::RectF bounds = square->GetBounds(Render::Matrix2x4());
    // Bounds are in twips, 20 to a pixel, so 100 pixels make 2000.
    EXPECT_FLOAT_EQ(bounds.x2 - bounds.x1, 2000.0f);

    // The duration of one frame, so each Advance below moves the timeline by exactly one.
    const float frame = 1.0f / def->GetFrameRate();
    // Frames count from 0: the root runs 1, 2 and wraps to 0. The clip has its own two-frame loop,
    // with the square at 400 twips (20 pixels) on every other step. It reads 400 when the root
    // wraps, so the clip was kept and not started again.
    struct Step {
        uint32_t rootFrame;
        size_t rootChildren;
        float squareX; // twips, the clip's square moves right on the clip's second frame
    } steps[] = {{1, 2, 400.0f}, {2, 1, 0.0f}, {0, 1, 400.0f}, {1, 2, 0.0f}};
    for (const Step& step : steps) {
        movie->Advance(frame, 0, true);
        EXPECT_EQ(movie->GetCurrentFrame(), step.rootFrame);
        EXPECT_EQ(root->GetChildCount(), step.rootChildren) << step.rootFrame;
        // The clip pointer taken before the loop is used throughout, which holds because the same
        // clip stays on the root through the wrap.
        ASSERT_EQ(clip->GetChildCount(), 1u);
        EXPECT_FLOAT_EQ(clip->GetChildAtDepth(1)->GetMatrix().M[0][3], step.squareX) << step.rootFrame;
    }
    EXPECT_EQ(TimelineSupportLogText(*log_).find("unknown cid"), std::string::npos)
        << TimelineSupportLogText(*log_);
}

TEST_F(TimelineSupport, MovieOfALanguageWithoutSupportGetsNoInstance) {
    loader_->SetState(kStateAS3Support, MakePtr<TimelineScriptSupport>().Get());
    Ptr<MovieDefImpl> def = Load("as2.swf", false);
    ASSERT_TRUE(def);
    // Loading succeeds without support for the language; only making an instance fails, with null
    // and a message in the log.
    EXPECT_EQ(def->CreateInstance(false), nullptr);
    EXPECT_NE(TimelineSupportLogText(*log_).find("no support for its script"), std::string::npos)
        << TimelineSupportLogText(*log_);

    // Nor an ActionScript 3 movie while no support is installed.
    loader_->SetState(kStateAS3Support, nullptr);
    // The support is looked for when the instance is made, so this load still gives a definition.
    Ptr<MovieDefImpl> as3 = Load("as3.swf", true);
    ASSERT_TRUE(as3);
    EXPECT_EQ(as3->CreateInstance(false), nullptr);
}

TEST_F(TimelineSupport, MovieLivesInItsOwnHeapUntilReleased) {
    loader_->SetState(kStateAS3Support, MakePtr<TimelineScriptSupport>().Get());
    Ptr<MovieDefImpl> def = Load("heap.swf", true);
    ASSERT_TRUE(def);
    MemoryParams params;
    // This overload takes memory parameters, and the movie it makes gets a heap apart from the
    // global one.
    Ptr<MovieImpl> movie = AdoptRef(def->CreateInstance(params, false, nullptr, nullptr));
    ASSERT_TRUE(movie);
    Heap* heap = movie->GetHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_NE(heap, GetGlobalHeap());
    // The movie object itself lies in that heap, so the heap has to last until the movie's
    // destruction is over.
    EXPECT_EQ(Memory::HeapOfAddress(movie.Get()), heap);
    // The movie plays from its heap after the definition is gone, and releases cleanly.
    def.Clear();
    movie->Advance(0.1f, 0, true);
    // The heap pointer is borrowed and is not read after this.
    movie.Clear();
}

} // namespace
