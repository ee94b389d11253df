// The first frame of a timeline bound to a class is placed by the time the class's constructor
// returns from super(): the main timeline's class and a clip's class (the corpus program
// ctor_children) read their named children, a text field and a clip, as their own properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/state/Task.h"
#include "rir/state/TaskManagerState.h"
#include "support/script/ScriptCalls.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// A DefineEditText body without font, text or layout.
MovieWriter PlainEditText(uint16_t id) {
    MovieWriter w;
    w.U16(id).Rect(0, 2000, 0, 400);
    for (int i = 0; i < 16; ++i)
        w.Bit(false);
    w.String("");
    return w;
}

void PlaceNamed(MovieWriter& w, uint16_t depth, uint16_t id, const char* name) {
    PlaceSpec place;
    place.depth = depth;
    place.characterId = id;
    place.name = name;
    WritePlaceObject2(w, place);
}

// Field 1; clip 2 (class Box) holds field 1 as "inner"; the main timeline (class Root) places
// field 1 as "label" and clip 2 as "box" on its first frame.
std::vector<uint8_t> BuildMovie(const std::vector<uint8_t>& abc, const std::string&) {
    MovieWriter clip;
    PlaceNamed(clip, 1, 1, "inner");
    clip.ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(37, PlainEditText(1));
    tags.DefineSprite(2, 1, clip);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, "Root"}, {2, "Box"}});
    PlaceNamed(tags, 1, 1, "label");
    PlaceNamed(tags, 2, 2, "box");
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

// Runs the loads it is given on the test's thread, when the test says.
class ChildrenTestTaskManager final : public RIr::TaskManagerState {
public:
    bool AddTask(RIr::Task* task) override {
        if (!task)
            return false;
        tasks.push_back(Ptr<RIr::Task>(task));
        return true;
    }
    void RunAll() {
        std::vector<Ptr<RIr::Task>> now;
        now.swap(tasks);
        for (const Ptr<RIr::Task>& task : now)
            task->Execute();
    }
    std::vector<Ptr<RIr::Task>> tasks;
};

// Text tags need the font support.
class ConstructorChildrenTest : public WrittenProgramMovieTest, protected ScriptCalls {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        RIr::InstallFontSupport();
    }
    void TearDown() override {
        held_.clear();
        WrittenProgramMovieTest::TearDown();
        RIr::SetFontTagSupport(nullptr);
    }
};

TEST_F(ConstructorChildrenTest, NamedChildrenAreBoundWhenSuperReturns) {
    ASSERT_TRUE(Play("ctor_children.swf", BuildMovie, 1));
    // The box is made while the root's first frame is placed, inside the root's super(): its
    // own line comes first.
    EXPECT_EQ(TraceText(*log_), "box sees inner of 1\n"
                                "root has 2\n"
                                "label label\n"
                                "box box\n")
        << AllText(*log_);
}

// The same movie loaded by a Loader: its root clip's constructor sees its first frame too.
TEST_F(ConstructorChildrenTest, ALoadedRootReadsItsChildrenWhenSuperReturns) {
    Ptr<ChildrenTestTaskManager> tasks = AdoptRef(new ChildrenTestTaskManager);
    loader_->SetState(RIr::kStateTaskManager, tasks.Get());
    ASSERT_TRUE(Play("ctor_children.swf", BuildMovie, 1));
    const std::string own = TraceText(*log_);
    auto* root = static_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
    ASSERT_TRUE(root && root->GetVM());
    vm_ = root->GetVM();
    vm_->SetScriptFileRoots(String(dir_.c_str()), String());
    AS3::AS3Value loader = New("flash.display.Loader");
    AS3::AS3Value request = New("flash.net.URLRequest");
    Set(request, "url", AS3::AS3Value(Str("movie.swf")));
    Call(loader, "load", {request});
    for (int i = 0; i < 4; ++i) {
        tasks->RunAll();
        movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
    }
    EXPECT_EQ(TraceText(*log_), own + own) << AllText(*log_);
}

} // namespace
