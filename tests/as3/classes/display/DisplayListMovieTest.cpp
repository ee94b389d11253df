// The display classes on a movie whose timeline places named shapes and a clip, driven by the
// byte code of the corpus program display_list: its trace output is compared with the lines
// written by hand beside the program (timeline.txt); and the release of an orphan's player object
// when its script object dies inside a collection. Shape-exact hit tests need the renderer's
// shape tests and are left to the conformance movies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayContainerOps.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/script/CorpusAbcBlock.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// A closed polygon shape of one solid fill, from twips offsets.
std::vector<uint8_t> PolygonTag(uint16_t id, int32_t size,
                                const std::vector<std::pair<int32_t, int32_t>>& edges) {
    MovieWriter body;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(body, 1, 0);
    shapes.Change(body, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    for (const auto& e : edges)
        ShapeWriter::Line(body, e.first, e.second);
    ShapeWriter::EndShape(body);
    return ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(0xFF2060E0)}, {}, body, size);
}

void Place(MovieWriter& w, uint16_t depth, uint16_t id, const char* name, int32_t x, int32_t y) {
    PlaceSpec place;
    place.depth = depth;
    place.characterId = id;
    place.name = name;
    MatrixRecord m;
    m.translateX = x;
    m.translateY = y;
    place.matrix = m;
    WritePlaceObject2(w, place);
}

void Move(MovieWriter& w, uint16_t depth, int32_t x, int32_t y) {
    PlaceSpec place;
    place.depth = depth;
    place.move = true;
    MatrixRecord m;
    m.translateX = x;
    m.translateY = y;
    place.matrix = m;
    WritePlaceObject2(w, place);
}

// Shapes 1 (a 100-pixel square), 2 (a right triangle of 100-pixel legs), 3 (a 50-pixel square);
// clip 4 holds shape 3 as "inner". Frame 1 places a, tri, clip, b (touching a's right edge) and
// c; frame 2 moves a, b and c.
std::vector<uint8_t> BuildMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter clip;
    Place(clip, 1, 3, "inner", 0, 0);
    clip.ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(TagCode::DefineShape3, PolygonTag(1, 2000, {{2000, 0}, {0, 2000}, {-2000, 0}, {0, -2000}}));
    tags.Tag(TagCode::DefineShape3, PolygonTag(2, 2000, {{2000, 0}, {-2000, 2000}, {0, -2000}}));
    tags.Tag(TagCode::DefineShape3, PolygonTag(3, 1000, {{1000, 0}, {0, 1000}, {-1000, 0}, {0, -1000}}));
    tags.DefineSprite(4, 1, clip);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, rootClass}});
    Place(tags, 1, 1, "a", 0, 0);
    Place(tags, 2, 2, "tri", 4000, 0);
    Place(tags, 3, 4, "clip", 0, 4000);
    Place(tags, 4, 3, "b", 2000, 0);
    Place(tags, 5, 3, "c", 0, 6000);
    tags.ShowFrame();
    Move(tags, 1, 200, 0);
    Move(tags, 4, 2000, 400);
    Move(tags, 5, 1000, 6000);
    tags.ShowFrame().ShowFrame().End();

    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

using DisplayListMovieTest = WrittenProgramMovieTest;

// A clip that script took off the list and that only its own script object holds (through a
// property of its own): the collection that frees the script object hands the player object's
// release to the end of the collection, and the player object's glue then lets go of nothing
// that is freed.
TEST_F(DisplayListMovieTest, AnOrphanFreedInACollectionReleasesItsPlayerObjectAfterIt) {
    ASSERT_TRUE(Play("display_list.swf", BuildMovie, 4));
    auto* root = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
    ASSERT_NE(root, nullptr);
    AS3Sprite* rootClip = root->GetRootClip();
    ASSERT_NE(rootClip, nullptr);
    for (bool watched : {true, false}) {
        // The clip the timeline placed again on its fourth frame, then a fresh one at the next loop.
        RIr::DisplayObjectBase* clip = rootClip->GetChildAtDepth(3);
        ASSERT_NE(clip, nullptr) << watched;
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(clip);
        ASSERT_NE(glue, nullptr);
        AS3Object* object = glue->GetScriptObject();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(DisplayObjectInstance::FromObject(object)->GetDisplayObject(), clip);
        AS3Value self;
        self.SetObject(object);
        object->SetDynamicProperty(root->GetVM()->GetStringManager().CreateFromCString("self"), self, 0);
        self.SetUndefined();
        Ptr<RIr::DisplayObjectBase> watch(watched ? clip : nullptr);
        const int32_t at = rootClip->GetDisplayList().FindIndexOf(clip);
        ASSERT_GE(at, 0);
        DisplayContainerOps::RemoveChildAtInternal(rootClip, size_t(at));
        EXPECT_FALSE(glue->IsHeld());
        root->GetContext()->GetCollector()->ForceCollect(nullptr, GCCollector::kForceFull2);
        if (watched) {
            // Only this test's reference is left, and the glue's weak hold saw its object die.
            EXPECT_EQ(watch->GetRefCount(), 1);
            EXPECT_EQ(glue->GetScriptObject(), nullptr);
        }
        watch = nullptr;
        // Round the timeline once more: frame 1 places a new clip at the free depth.
        for (int i = 0; i < 3; ++i)
            movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
    }
}

TEST_F(DisplayListMovieTest, TimelineChildrenThroughTheDisplayClasses) {
    ASSERT_TRUE(Play("display_list.swf", BuildMovie, 4));

    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/display_list/timeline.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(TraceText(*log_), expected.str()) << AllText(*log_);
}

// The children of a timeline's first frame as its class's constructor sees them: placed by the
// Sprite constructor, so they are there once super() returns, for a class bound to a sprite
// symbol and for the main timeline's class (whose constructor runs the corpus program
// timelinekids's main).
// Shape 1, a 20-pixel square; sprite 2 holds it; the main timeline places sprite 2 as "kid",
// bound to the class Kid or not.
std::vector<uint8_t> BuildKidMovie(const std::vector<uint8_t>& abc, const std::string& rootClass,
                                   bool bindKid) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    ShapeWriter sw(2);
    MovieWriter records;
    sw.BitCounts(records, 1, 0);
    ShapeWriter::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    sw.Change(records, start);
    ShapeWriter::Line(records, 400, 0);
    ShapeWriter::Line(records, 0, 400);
    ShapeWriter::Line(records, -400, 0);
    ShapeWriter::Line(records, 0, -400);
    ShapeWriter::EndShape(records);
    tags.Tag(2, ShapeTagBody(2, 1, {FillStyleRecord()}, {}, records, 400));
    MovieWriter kid;
    WritePlaceAt(kid, 1, 1, 0, 0);
    kid.ShowFrame().End();
    tags.DefineSprite(2, 1, kid);
    tags.DoABC(1, "", abc);
    if (bindKid)
        tags.SymbolClass({{2, "Kid"}, {0, rootClass}});
    else
        tags.SymbolClass({{0, rootClass}});
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 2;
    place.name = "kid";
    WritePlaceObject2(tags, place);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

std::vector<uint8_t> BuildKidBound(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildKidMovie(abc, rootClass, true);
}

std::vector<uint8_t> BuildKidUnbound(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    return BuildKidMovie(abc, rootClass, false);
}

TEST_F(DisplayListMovieTest, ConstructorsSeeTheirFirstFrameChildrenAfterSuper) {
    const struct {
        const char* name;
        Build build;
        const char* trace;
    } cases[] = {
        // Kid's square is its child after super(), not before; Kid itself is the main timeline's
        // child when main runs.
        {"bound", BuildKidBound, "kid children 0 1 true true\nroot children 1 kid true\n"},
        // Unbound, the placed sprite is a plain MovieClip: main still sees it.
        {"unbound", BuildKidUnbound, "root children 1 kid false\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = AdoptRef(new RecordingLog);
        loader_->SetLog(log_.Get());
        movie_.Clear();
        def_.Clear();
        ASSERT_TRUE(Play("timelinekids.swf", c.build, 1));
        EXPECT_EQ(TraceText(*log_), c.trace);
    }
}

} // namespace
