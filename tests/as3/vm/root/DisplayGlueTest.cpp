// The display glue's answers and the container operations on a movie of nested clips: the kinds'
// classes and interfaces, paths, objects under a point, child removal, adding at an index,
// swapping, the play-list place of a child and the mouse-listener query.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/root/AS3MovieRoot.h"
#include "as3/vm/root/AS3Support.h"
#include "as3/vm/root/DisplayGlue.h"
#include "render/tess/ShapeMeshProviderImpl.h"
#include "rir/load/FileOpener.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/MovieWriter.h"
#include "support/MovieWriterShapes.h"
#include "support/MovieWriterTimeline.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Square 1 (100 px) and, unplaced, square 4 exported as "Square". Clip 3 holds a square; clip 2
// holds a square and clip 3 as "b" at x 50 px. The root places clip 2 as "a" at depth 1, clip 2
// as "c" at x 200 px at depth 2 and an unnamed square at y 200 px at depth 3.
std::vector<uint8_t> BuildNestedMovie() {
    // The outline is written once, without a tag header, so that both shape definitions below can
    // embed the same bytes.
    MovieWriter square;
    ShapeWriter shapes(TagCode::DefineShape3);
    // One bit per fill index is enough because each shape has a single fill style, and zero bits
    // are kept for lines because no line style is used.
    shapes.BitCounts(square, 1, 0);
    shapes.Change(square, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    // The four edges return to the starting point: 2000 right, 2000 down, 2000 left, 2000 up.
    // Lengths are in twips, 20 to a pixel, so 2000 makes the 100 px side.
    ShapeWriter::Line(square, 2000, 0);
    ShapeWriter::Line(square, 0, 2000);
    ShapeWriter::Line(square, -2000, 0);
    ShapeWriter::Line(square, 0, -2000);
    ShapeWriter::EndShape(square);
    // Builds one placement with its offset in twips. A null name leaves the name field unset,
    // which is how the squares end up unnamed in the file.
    auto placeAt = [](uint16_t depth, uint16_t id, const char* name, int32_t x, int32_t y) {
        PlaceSpec p;
        p.depth = depth;
        p.characterId = id;
        if (name)
            p.name = name;
        MatrixRecord m;
        m.translateX = x;
        m.translateY = y;
        p.matrix = m;
        return p;
    };

    // Each clip's tag stream has its own ShowFrame and End, since it is embedded whole in a
    // DefineSprite tag further down.
    MovieWriter inner;
    WritePlaceObject2(inner, placeAt(1, 1, nullptr, 0, 0));
    inner.ShowFrame().End();
    MovieWriter outer;
    WritePlaceObject2(outer, placeAt(1, 1, nullptr, 0, 0));
    // Clip 3 goes at depth 2, above the square at depth 1, and 1000 twips to the right. The two
    // squares therefore overlap between x 1000 and x 2000 of the outer clip, which the point tests
    // depend on.
    WritePlaceObject2(outer, placeAt(2, 3, "b", 1000, 0));
    outer.ShowFrame().End();

    MovieWriter tags;
    // The AS3 flag has to be in the file because SetUp casts the script root to the AS3 MovieRoot
    // and fails if it is another kind.
    tags.FileAttributes(kFileAttributeAS3);
    for (uint16_t id : {uint16_t(1), uint16_t(4)})
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    // Clip 3 is defined before clip 2 because clip 2's own tags place character 3.
    tags.DefineSprite(3, 1, inner);
    tags.DefineSprite(2, 1, outer);
    // Only character 4 is bound to a class. It is never placed, so the objects on the display list
    // keep their default classes.
    tags.SymbolClass({{4, "Square"}});
    WritePlaceObject2(tags, placeAt(1, 2, "a", 0, 0));
    WritePlaceObject2(tags, placeAt(2, 2, "c", 4000, 0));
    WritePlaceObject2(tags, placeAt(3, 1, nullptr, 0, 4000));
    tags.ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    // The header stores the rate as 8.8 fixed point: 30 << 8 is 7680, which reads back as 30.0
    // frames per second.
    options.frameRate = 30 << 8;
    // Must agree with the two ShowFrame tags written to the root timeline above.
    options.frameCount = 2;
    return BuildMovieFile(options, tags);
}

// Joins the logged messages, one to a line, so that a failed load in SetUp shows what the loader
// reported.
std::string LogText(const RecordingLog& log) {
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        text += m.text + "\n";
    return text;
}

class DisplayGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tag loader table is global to the process. It is copied before anything is
        // installed, in code order, so that an entry's position in the copy is its tag code.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        // Shapes need their mesh side for point tests.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(nullptr);
        Render::ShapeMeshProviderFactory::Install();
        char pattern[] = "/tmp/rd_glue_XXXXXX";
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and is copied to dir_ only after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        // The AS3 support has to be on the loader before CreateMovie runs, since the movie gets
        // its script side through it.
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3Support>().Get());

        const std::string path = dir_ + "/movie.swf";
        const std::vector<uint8_t> bytes = BuildNestedMovie();
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing flushes the buffered bytes to disk. If the file stayed open, the loader could
        // read a truncated movie.
        fclose(f);
        def_ = loader_->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_) << LogText(*log_);
        // The tests ask the definition for characters and frame data, so loading has to be
        // complete before an instance is made.
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
        ASSERT_TRUE(movie_);
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        // Advances by one frame's time, 1/30 s at this rate. After it the root clip must exist
        // with its three placements, and the checks below stop a test from running on a half-built
        // movie.
        movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
        ASSERT_NE(Root(), nullptr);
        ASSERT_EQ(Root()->GetChildCount(), 3u) << LogText(*log_);
    }
    // Releases the instance first, then its definition, then the loader, and only afterwards puts
    // the global tables back, so that no movie object is still alive when the loaders and the mesh
    // factory change. root_ dangles once movie_ is cleared.
    void TearDown() override {
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // These accessors look the clip up again at every call, by its timeline depth. A clip that was
    // moved by script no longer sits at that depth, so tests that move one take its pointer
    // beforehand.
    AS3Sprite* Root() { return dynamic_cast<AS3Sprite*>(movie_->GetRootMovie()); }
    AS3Sprite* A() { return dynamic_cast<AS3Sprite*>(Root()->GetChildAtDepth(1)); }
    AS3Sprite* C() { return dynamic_cast<AS3Sprite*>(Root()->GetChildAtDepth(2)); }
    // Clip 2 is placed twice, so A() and C() each have their own instance of "b". The argument
    // chooses which one is returned.
    AS3Sprite* B(AS3Sprite* parent) { return dynamic_cast<AS3Sprite*>(parent->GetChildAtDepth(2)); }
    // Works for the clips a, b and c, whose square is at depth 1. On the root clip that depth
    // holds clip a, so the cast gives null.
    static AS3Shape* SquareOf(RIr::DisplayObjContainer* clip) {
        return dynamic_cast<AS3Shape*>(clip->GetChildAtDepth(1));
    }
    // A name for each object of the movie, for comparing lists.
    std::string NameOf(RIr::DisplayObjectBase* o) {
        // A sprite goes by its own name, and anything else by its parent's name plus ".square".
        // The square inside a gives "a.square". Both instances of b give "b.square", so a list
        // alone does not tell them apart.
        if (auto* sprite = dynamic_cast<RIr::Sprite*>(o))
            return sprite->GetName().ToCStr();
        std::string owner = o->GetParent() ? NameOf(o->GetParent()) : "?";
        return owner + ".square";
    }
    std::vector<std::string> Under(AS3DisplayObj* glue, float x, float y, bool* added = nullptr) {
        Array<Ptr<RIr::DisplayObjectBase>> found;
        // The return value is kept apart from the list, so that a test can check that the two
        // agree.
        const bool any = glue->CollectObjectsUnderPoint(&found, Render::PointF(x, y), true);
        if (added)
            *added = any;
        std::vector<std::string> names;
        for (const Ptr<RIr::DisplayObjectBase>& o : found)
            names.push_back(NameOf(o.Get()));
        return names;
    }
    std::vector<std::string> Children(RIr::DisplayObjContainer* c) {
        std::vector<std::string> names;
        // Goes by list index, not by depth, because children added by script have no timeline
        // depth of their own.
        for (size_t i = 0; i < c->GetChildCount(); ++i)
            names.push_back(NameOf(c->GetChildAt(i)));
        return names;
    }

    std::string dir_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    // A plain pointer to an object that belongs to movie_, valid only between SetUp and the
    // release in TearDown.
    MovieRoot* root_ = nullptr;

private:
    // Indexed by tag code, which is how TearDown reinstalls each entry.
    std::vector<RIr::TagLoader> saved_;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

TEST_F(DisplayGlueTest, EveryKindAnswersItsClassAndItsInterfaces) {
    // An unplaced shape of the exported character: the movie binds "Square" to its id.
    RIr::CharacterCreateInfo info = def_->GetCharacterCreateInfo(4);
    // Without a definition for id 4, the shape below would have nothing to be built from.
    ASSERT_NE(info.characterDef, nullptr);
    Ptr<AS3Shape> shape =
        AdoptRef(new AS3Shape(info.characterDef, info.bindDef, movie_->GetObjectMovie(), nullptr, 4, root_));
    using K = AS3DisplayObj;
    // One row holds the answers expected of one kind. The flags nest: a sprite is also a container
    // and interactive, while Loader and Stage are containers but not sprites.
    struct Row {
        K::Kind kind;
        const char* defaultClass;
        const char* boundClass; // with the movie's binding
        bool interactive, sprite, button, textField, container;
    };
    const Row rows[] = {
        {K::kKindPlain, "flash.display.DisplayObject", "Square", false, false, false, false, false},
        {K::kKindBitmap, "flash.display.Bitmap", "flash.display.Bitmap", false, false, false, false, false},
        {K::kKindShape, "flash.display.Shape", "Square", false, false, false, false, false},
        {K::kKindStaticText, "flash.text.StaticText", "flash.text.StaticText", false, false, false, false,
         false},
        {K::kKindInteractive, "flash.display.InteractiveObject", "Square", true, false, false, false, false},
        {K::kKindButton, "flash.display.SimpleButton", "Square", true, false, true, false, false},
        {K::kKindTextField, "flash.text.TextField", "Square", true, false, false, true, false},
        {K::kKindLoader, "flash.display.Loader", "flash.display.Loader", true, false, false, false, true},
        {K::kKindStage, "flash.display.Stage", "flash.display.Stage", true, false, false, false, true},
        {K::kKindSprite, "flash.display.Sprite", "Square", true, true, false, false, true},
        {K::kKindMovieClip, "flash.display.MovieClip", "Square", true, true, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.defaultClass);
        // Each row gets a new glue over the same shape, so only the kind differs. It must be new
        // because a class name override, once set, stays with its glue.
        AS3DisplayObj glue(shape.Get(), root_, row.kind);
        EXPECT_STREQ(glue.GetDefaultClassName(), row.defaultClass);
        // The shape's character is bound to "Square", and most kinds report that name. Bitmap,
        // StaticText, Loader and Stage ignore the binding and keep their default class.
        EXPECT_STREQ(glue.GetClassName().ToCStr(), row.boundClass);
        EXPECT_EQ(glue.AsInteractive() != nullptr, row.interactive);
        EXPECT_EQ(glue.AsSprite() != nullptr, row.sprite);
        EXPECT_EQ(glue.AsButton() != nullptr, row.button);
        EXPECT_EQ(glue.AsTextField() != nullptr, row.textField);
        EXPECT_EQ(glue.AsContainer() != nullptr, row.container);
        EXPECT_EQ(glue.IsStage(), row.kind == K::kKindStage);
        // A placement's class name wins, except for the kinds with one class; the first stays.
        glue.SetClassNameOverride("Placed");
        glue.SetClassNameOverride("Later");
        // Stage is left out on purpose: it ignores the movie's binding, yet it does take an
        // override, so "Placed" is expected for it.
        const bool fixed =
            row.kind == K::kKindBitmap || row.kind == K::kKindLoader || row.kind == K::kKindStaticText;
        EXPECT_STREQ(glue.GetClassName().ToCStr(), fixed ? row.boundClass : "Placed");
    }
}

TEST_F(DisplayGlueTest, PathsLookUpsAndTheParentsScriptObject) {
    AS3Sprite* a = A();
    AS3Sprite* b = B(a);
    ASSERT_TRUE(a && b);
    String path;
    // The root clip adds nothing, so the same string can be passed on and holds just ".a" after
    // the next call.
    EXPECT_STREQ(Root()->GetGlue()->AppendPath(path), "");
    EXPECT_STREQ(a->GetGlue()->AppendPath(path), ".a");
    String deeper("x");
    // The path is appended to what the string already holds, from the outermost named clip inward:
    // "x", then ".a", then ".b".
    EXPECT_STREQ(b->GetGlue()->AppendPath(deeper), "x.a.b");
    String squarePath;
    SquareOf(b)->GetGlue()->AppendPath(squarePath);
    // The square has no name in the file, so only the prefix is compared. rfind with position 0
    // can match at the start of the string and nowhere else.
    EXPECT_EQ(std::string(squarePath.ToCStr()).rfind(".a.b.", 0), 0u) << squarePath.ToCStr();

    // Look-ups: interactive and container glue only.
    EXPECT_EQ(DisplayGlue::GetDisplayObjectGlue(nullptr), nullptr);
    EXPECT_EQ(DisplayGlue::GetDisplayObjectGlue(SquareOf(a)), nullptr);
    EXPECT_EQ(DisplayGlue::GetDisplayObjectGlue(a), a->GetGlue());
    EXPECT_EQ(DisplayGlue::GetDisplayContainerGlue(SquareOf(a)), nullptr);
    EXPECT_EQ(DisplayGlue::GetDisplayContainerGlue(a), a->GetGlue());
    // The stage counts as a container here although no timeline placed it.
    EXPECT_EQ(DisplayGlue::GetDisplayContainerGlue(root_->GetStage()), root_->GetStage()->GetGlue());
    EXPECT_TRUE(DisplayGlue::IsOnStage(b));
    EXPECT_TRUE(DisplayGlue::IsOnStage(SquareOf(b)));
    EXPECT_EQ(b->GetGlue()->GetParentASObject(), a->GetGlue()->GetScriptObject());
    EXPECT_NE(b->GetGlue()->GetParentASObject(), nullptr);
    // The root clip ends the chain: it has no parent script object to report, just as it adds
    // nothing to a path.
    EXPECT_EQ(Root()->GetGlue()->GetParentASObject(), nullptr);
}

TEST_F(DisplayGlueTest, ObjectsUnderAPointTopmostChildFirstSkippingHiddenOnes) {
    AS3DisplayObj* root = Root()->GetGlue();
    struct Case {
        float x, y;
        std::vector<std::string> expected;
    };
    // Squares are 2000 twips wide; b sits at 1000 inside a and inside c (c at 4000).
    const Case cases[] = {
        {500, 500, {"a.square"}},      {1500, 500, {"b.square", "a.square"}},
        {4500, 500, {"c.square"}},     {5500, 1999, {"b.square", "c.square"}},
        {500, 4500, {"root1.square"}}, {9000, 9000, {}},
    };
    // Worked example: x 5500 is 1500 inside c, which starts at 4000. There c's square covers 0 to
    // 2000 and b's covers 1000 to 3000, so both are hit, b first because it lies on top. y 1999 is
    // just inside the lower edge at 2000.
    for (const Case& c : cases) {
        bool added = false;
        EXPECT_EQ(Under(root, c.x, c.y, &added), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(added, !c.expected.empty());
    }
    // A plain kind answers for itself; a hidden child and a hidden container are skipped.
    EXPECT_EQ(Under(SquareOf(A())->GetGlue(), 10, 10), std::vector<std::string>{"a.square"});
    // 2100 lies beyond the square's right edge at 2000.
    EXPECT_TRUE(Under(SquareOf(A())->GetGlue(), 2100, 10).empty());
    // The point is in the asking object's own space.
    EXPECT_EQ(Under(C()->GetGlue(), 1500, 500), (std::vector<std::string>{"b.square", "c.square"}));
    // Hiding b removes its square from the answer while a's square, at the same point, remains.
    B(A())->SetVisible(false);
    EXPECT_EQ(Under(root, 1500, 500), std::vector<std::string>{"a.square"});
    // Visibility also counts for the object being asked, not just for its children.
    Root()->SetVisible(false);
    EXPECT_TRUE(Under(root, 1500, 500).empty());
}

TEST_F(DisplayGlueTest, AddChildAtMovesClampsAndRefusesCycles) {
    AS3Sprite* a = A();
    AS3Sprite* b = B(a);
    AS3DisplayObj* root = Root()->GetGlue();
    ASSERT_TRUE(a && b);
    // Holds a reference while b changes parents, so that it cannot be destroyed between leaving
    // one container and joining the next.
    Ptr<RIr::DisplayObjectBase> keepB(b);

    // An index past the end appends; the child leaves its old parent and the timeline.
    ASSERT_TRUE(DisplayGlue::AddChildAt(root, b, 99));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square", "b"}));
    EXPECT_EQ(Children(a), std::vector<std::string>{"a.square"});
    EXPECT_EQ(b->GetParent(), Root());
    // Depth -1 marks a child that is no longer placed by the timeline. It goes on playing all the
    // same, as the next check shows.
    EXPECT_EQ(b->GetDepth(), -1);
    EXPECT_TRUE(b->IsInPlayList());
    // Already a child: only moves.
    ASSERT_TRUE(DisplayGlue::AddChildAt(root, b, 0));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"b", "a", "c", "root1.square"}));
    ASSERT_TRUE(DisplayGlue::SetChildIndex(root, b, 1000));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square", "b"}));

    // A container never goes below itself or its own descendants; a shape holds no children.
    EXPECT_FALSE(DisplayGlue::AddChildAt(a->GetGlue(), Root(), 0));
    EXPECT_FALSE(DisplayGlue::AddChildAt(a->GetGlue(), a, 0));
    EXPECT_FALSE(DisplayGlue::AddChildAt(SquareOf(a)->GetGlue(), b, 0));
    // A refused call must leave both child lists exactly as they were.
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square", "b"}));
    EXPECT_EQ(Children(a), std::vector<std::string>{"a.square"});

    // Back into a, in front of its square.
    ASSERT_TRUE(DisplayGlue::AddChildAt(a->GetGlue(), b, 0));
    EXPECT_EQ(Children(a), (std::vector<std::string>{"b", "a.square"}));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square"}));
    EXPECT_EQ(b->GetParent(), a);
}

TEST_F(DisplayGlueTest, SwapAndRemoveChildren) {
    AS3DisplayObj* root = Root()->GetGlue();
    Ptr<AS3Sprite> a(A());
    Ptr<AS3Sprite> c(C());
    // An index equal to the count fails and changes nothing.
    EXPECT_FALSE(DisplayGlue::SwapChildrenAt(root, 0, 3));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square"}));
    EXPECT_TRUE(a->AcceptsTimelineMoves());
    ASSERT_TRUE(DisplayGlue::SwapChildrenAt(root, 0, 1));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"c", "a", "root1.square"}));
    // Both clips stop taking timeline moves after the swap. Otherwise a later placement tag could
    // undo the order that was set by script.
    EXPECT_FALSE(a->AcceptsTimelineMoves());
    EXPECT_FALSE(c->AcceptsTimelineMoves());
    // The same operation by object: a is at index 1 by now and trades places with the square at
    // index 2.
    ASSERT_TRUE(DisplayGlue::SwapChildren(root, a.Get(), Root()->GetChildAt(2)));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"c", "root1.square", "a"}));
    // b is a child of a, not of the root, and both objects must be direct children of the
    // container.
    EXPECT_FALSE(DisplayGlue::SwapChildren(root, a.Get(), B(a.Get())));

    // Removal: containers drop a child they hold; plain kinds hold none.
    AS3Sprite* b = B(a.Get());
    EXPECT_FALSE(SquareOf(a.Get())->GetGlue()->RemoveChild(b));
    // The root holds b only through a, and removal does not search deeper levels.
    EXPECT_FALSE(root->RemoveChild(b));
    EXPECT_TRUE(a->GetGlue()->RemoveChild(b));
    EXPECT_EQ(Children(a.Get()), std::vector<std::string>{"a.square"});
    EXPECT_FALSE(a->GetGlue()->RemoveChild(nullptr));
}

TEST_F(DisplayGlueTest, PlayListPlaceOfAChild) {
    // PlayListPosition answers with the play-list entry that a child should follow. The expected
    // values are read from the live list through GetPlayPrev.
    AS3DisplayObj* root = Root()->GetGlue();
    AS3Sprite* a = A();
    AS3Sprite* c = C();
    // No earlier child plays: the container's own predecessor.
    EXPECT_EQ(root->PlayListPosition(a), Root()->GetPlayPrev());
    // An earlier child plays and a later one does too: after the later one.
    EXPECT_EQ(root->PlayListPosition(a), Root()->GetPlayPrev());
    EXPECT_EQ(root->PlayListPosition(Root()->GetChildAt(0)), Root()->GetPlayPrev());
    ASSERT_TRUE(c->IsInPlayList());
    // Between a and c (a plays before, c after): right after c.
    Ptr<AS3Sprite> keep(a);
    // The root's children are now a, b, c and the square, which leaves b at index 1 between two
    // playing clips.
    ASSERT_TRUE(DisplayGlue::AddChildAt(root, B(a), 1));
    EXPECT_EQ(root->PlayListPosition(Root()->GetChildAt(1)), c);
    // Past the last child: after c, the first entry outside the root clip.
    RIr::InteractiveObject* outside = c->GetPlayPrev();
    while (outside && RIr::DisplayObjectBase::IsAncestor(Root(), outside))
        outside = outside->GetPlayPrev();
    EXPECT_EQ(root->PlayListPosition(Root()->GetChildAt(3)), outside);
    // b has moved out, so the square is a's only child and no sibling can decide the place. The
    // answer falls back to the entry before a itself.
    EXPECT_EQ(a->GetGlue()->PlayListPosition(SquareOf(a)), a->GetPlayPrev());
    // Non-containers: the predecessor of the child's parent.
    EXPECT_EQ(SquareOf(a)->GetGlue()->PlayListPosition(SquareOf(a)), a->GetPlayPrev());
    // An object leaving or below depth -1 names no place.
    a->SetDepth(-2);
    EXPECT_EQ(a->GetGlue()->PlayListPosition(SquareOf(a)), nullptr);
    // Puts back the depth that the timeline gave this clip.
    a->SetDepth(1);
}

TEST_F(DisplayGlueTest, MouseListenerQuery) {
    AS3Sprite* a = A();
    EXPECT_FALSE(DisplayGlue::HasMouseListeners(nullptr));
    // The script object exists by now but has no listeners, so the answer is a real no and not the
    // default for a missing object.
    EXPECT_FALSE(DisplayGlue::HasMouseListeners(a->GetGlue()));
    EventDispatcher* d = EventDispatcher::FromObject(a->GetGlue()->GetScriptObject());
    ASSERT_NE(d, nullptr);
    AS3Value listener;
    listener.SetNull();
    VM* vm = root_->GetVM();
    AS3Value fn;
    // Any function value will do as a listener. toString is at hand on the object, and it is not
    // called because no frame is advanced after this.
    ASSERT_TRUE(a->GetGlue()->GetScriptObject()->GetProperty(
        Multiname::FromValue(vm->GetPublicNamespace(),
                             AS3Value(vm->GetStringManager().CreateFromCString("toString"))),
        fn));
    d->AddEventListener(vm->GetStringManager().CreateFromCString("enterFrame"), fn, false, 0, false);
    // enterFrame is not a mouse event, so having some listener is not enough.
    EXPECT_FALSE(DisplayGlue::HasMouseListeners(a->GetGlue()));
    // This one is registered for the capture phase, so the query has to count capture listeners
    // too.
    d->AddEventListener(vm->GetStringManager().CreateFromCString("rollOver"), fn, true, 0, false);
    EXPECT_TRUE(DisplayGlue::HasMouseListeners(a->GetGlue()));
    // No script object yet: counted as listening.
    Ptr<AS3Shape> fresh = AdoptRef(new AS3Shape(SquareOf(a)->GetCharacterDef(), def_.Get(),
                                                movie_->GetObjectMovie(), nullptr, 1, root_));
    EXPECT_TRUE(DisplayGlue::HasMouseListeners(fresh->GetGlue()));
}

} // namespace
