// The display glue's answers and the container operations on a movie of nested clips: the kinds'
// classes and interfaces, paths, objects under a point, child removal, adding at an index,
// swapping, the play-list place of a child and the mouse-listener query.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "as3/classes/display/glue/AS3Button.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/MouseState.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// The shape records of a 100 px square in fill style 1.
MovieWriter SquareRecords() {
    MovieWriter square;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(square, 1, 0);
    shapes.Change(square, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    // Shape coordinates are twips, 20 to a pixel, so 2000 is the 100 px side. The four edges add
    // up to zero on both axes and close the square.
    ShapeWriter::Line(square, 2000, 0);
    ShapeWriter::Line(square, 0, 2000);
    ShapeWriter::Line(square, -2000, 0);
    ShapeWriter::Line(square, 0, -2000);
    ShapeWriter::EndShape(square);
    return square;
}

// Square 1 (100 px) and, unplaced, square 4 exported as "Square". Clip 3 holds a square; clip 2
// holds a square and clip 3 as "b" at x 50 px. The root places clip 2 as "a" at depth 1, clip 2
// as "c" at x 200 px at depth 2 and an unnamed square at y 200 px at depth 3.
std::vector<uint8_t> BuildNestedMovie() {
    MovieWriter square = SquareRecords();
    // Positions are in twips: 1000 is 50 px and 4000 is 200 px. A null name leaves the name out of
    // the place record, which is how the squares stay unnamed.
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

    MovieWriter inner;
    WritePlaceObject2(inner, placeAt(1, 1, nullptr, 0, 0));
    inner.ShowFrame().End();
    MovieWriter outer;
    WritePlaceObject2(outer, placeAt(1, 1, nullptr, 0, 0));
    WritePlaceObject2(outer, placeAt(2, 3, "b", 1000, 0));
    outer.ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    for (uint16_t id : {uint16_t(1), uint16_t(4)})
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    // Clip 3 is defined before clip 2, whose timeline places it, and both come before the root's
    // own placements.
    tags.DefineSprite(3, 1, inner);
    tags.DefineSprite(2, 1, outer);
    tags.SymbolClass({{4, "Square"}});
    WritePlaceObject2(tags, placeAt(1, 2, "a", 0, 0));
    WritePlaceObject2(tags, placeAt(2, 2, "c", 4000, 0));
    WritePlaceObject2(tags, placeAt(3, 1, nullptr, 0, 4000));
    // All placements are in the first frame; the second adds nothing, so advancing the movie
    // leaves the three root children in place.
    tags.ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    // The header keeps the frame rate in 8.8 fixed point: 30 << 8 is 7680, read as 30 frames a
    // second.
    options.frameRate = 30 << 8;
    options.frameCount = 2;
    return BuildMovieFile(options, tags);
}

// A timeline button whose up, over and down states show a clip (sprite 2 holding square 1) and
// whose hit state is the square itself.
std::vector<uint8_t> BuildStateClipButtonMovie() {
    MovieWriter square = SquareRecords();
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFF2020E0)}, {}, square));
    MovieWriter clip;
    PlaceSpec inner;
    inner.depth = 1;
    inner.characterId = 1;
    WritePlaceObject2(clip, inner);
    clip.ShowFrame().End();
    tags.DefineSprite(2, 1, clip);
    ButtonRecordSpec shown;
    // One bit for each state: up is 1, over is 2 and down is 4, which makes 0x07 for the three
    // that show the clip. The hit state is 8 and gets a record of its own below.
    shown.stateFlags = 0x07;
    shown.characterId = 2;
    ButtonRecordSpec hit;
    hit.stateFlags = 0x08;
    hit.characterId = 1;
    DefineButton2(tags, 3, false, {shown, hit});
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 3;
    WritePlaceObject2(tags, place);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

// Lines written by the recording listeners of the running test. SetUp empties it because it
// outlives a test, and Calls() takes the lines out.
std::vector<std::string> gGlueEvents;

// Turns a script object into the name used in the expected lines. The stage is tested first and
// gets the fixed word "stage"; an object without glue, or whose glue has no named display object,
// gives "?".
std::string NameOfObject(AS3Object* object) {
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(object);
    if (!glue)
        return "?";
    if (glue->IsStage())
        return "stage";
    auto* display = dynamic_cast<RIr::DisplayObject*>(glue->GetDisplayObject());
    return display ? display->GetName().ToCStr() : "?";
}

// "<type> <current target>" with "(<target>)" when the target differs.
void RecordGlueEvent(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    // A call without arguments, or with one that is not an event, leaves no line.
    Event* e = argc ? Event::FromValue(argv[0]) : nullptr;
    if (!e)
        return;
    std::string line = std::string(e->GetType().ToCStr()) + " " + NameOfObject(e->GetCurrentTarget());
    // A mouseDown on b that bubbles up to its parent a is written as "mouseDown a (b)"; on b
    // itself it is just "mouseDown b".
    if (e->GetTarget() != e->GetCurrentTarget())
        line += " (" + NameOfObject(e->GetTarget()) + ")";
    gGlueEvents.push_back(line);
}

// Records and cancels.
void CancelEvent(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RecordGlueEvent(vm, self, result, argc, argv);
    // The flag is how a listener refuses: with it set, the focus test gets false from
    // IsFocusChangeAllowed.
    if (Event* e = argc ? Event::FromValue(argv[0]) : nullptr)
        e->SetFlag(Event::kDefaultPrevented, true);
}

// Accepts zero or more arguments, so the callback itself checks argc before it reads argv[0].
const NativeMethodDesc kRecordGlueDesc = {
    RecordGlueEvent,
    nullptr,
    "record",
    nullptr,
    PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount),
    nullptr};
const NativeMethodDesc kCancelDesc = {
    CancelEvent,
    nullptr,
    "cancel",
    nullptr,
    PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount),
    nullptr};

// Timeline children: frame 1 places clip 3 as "kid" (depth 1), as "hitArea" (depth 2), as "@mark"
// (depth 4) and, by class name only, the exported square "Square" (depth 3); frame 2 places clip
// 3 at depth 5 as "late"; frame 3 places clip 3 at depth 5 again under another name, "later".
std::vector<uint8_t> BuildTimelineMovie() {
    MovieWriter square = SquareRecords();
    // Only depth, character and name are written. Position, colour transform and blend mode are
    // left out, and the replay test depends on that: it expects omitted values to be reset when
    // frame 1 places the child again.
    auto named = [](uint16_t depth, const char* name) {
        PlaceSpec p;
        p.depth = depth;
        p.characterId = 3;
        p.name = name;
        return p;
    };
    MovieWriter inner;
    PlaceSpec innerSquare;
    innerSquare.depth = 1;
    innerSquare.characterId = 1;
    WritePlaceObject2(inner, innerSquare);
    inner.ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    for (uint16_t id : {uint16_t(1), uint16_t(4)})
        tags.Tag(TagCode::DefineShape3,
                 ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    tags.DefineSprite(3, 1, inner);
    tags.SymbolClass({{4, "Square"}});
    WritePlaceObject2(tags, named(1, "kid"));
    WritePlaceObject2(tags, named(2, "hitArea"));
    PlaceSpec byClass;
    byClass.depth = 3;
    byClass.className = "Square";
    // The class name needs the PlaceObject3 tag; PlaceObject2 has no field for it. No character id
    // is given, so the square has to be found through the symbol binding of "Square" to character
    // 4.
    WritePlaceObject3(tags, byClass);
    WritePlaceObject2(tags, named(4, "@mark"));
    tags.ShowFrame();
    WritePlaceObject2(tags, named(5, "late"));
    tags.ShowFrame();
    // No tag removes "late" first. Depth 5 is still taken when this placement arrives, so the
    // player has to decide between moving the old child and replacing it.
    WritePlaceObject2(tags, named(5, "later"));
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

// Joins the logged messages, one to a line, both to explain a failed check and to be searched for
// an expected message.
std::string GlueLogText(const RecordingLog& log) {
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        text += m.text + "\n";
    return text;
}

// Plays a small written movie from a temporary file through the normal loader and leaves it
// advanced by one step. A subclass changes the movie by overriding BuildMovie, and must override
// ExpectedChildren with it when the root holds another number of children, because SetUp checks
// that count before the test body runs.
class DisplayGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tag loader table is shared by the whole process. Every slot is saved before the full
        // set is installed, and TearDown writes them back, so tests that run later see the table
        // as it was.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        // Shapes need their mesh side for point tests.
        savedFactory_ = Render::ShapeMeshProvider::SetFactory(nullptr);
        // The earlier factory was handed back by the call above and is kept for TearDown.
        Render::ShapeMeshProviderFactory::Install();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/rd_glue_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        support_ = MakePtr<AS3Support>();
        // Input times come from clock_, which moves only when a test changes it. That makes the
        // double-click limits exact and independent of how fast the test runs.
        support_->SetInputClock([this] { return clock_; });
        loader_->SetState(RIr::kStateAS3Support, support_.Get());
        gGlueEvents.clear();

        const std::string path = dir_ + "/movie.swf";
        const std::vector<uint8_t> bytes = BuildMovie();
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closed before loading, so that all the bytes are in the file when the loader opens it.
        fclose(f);
        def_ = loader_->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_) << GlueLogText(*log_);
        // The load is over before an instance is made, so a test can ask the definition for any
        // character, including one that no frame places.
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
        ASSERT_TRUE(movie_);
        // Gives null if the movie was not set up as an ActionScript 3 one, which the check below
        // reports.
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        // One frame's time, 1/30 s at the header's rate. The root clip and its children are looked
        // up only after this step.
        movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
        ASSERT_NE(Root(), nullptr);
        // Stops here, with the log as explanation, if the movie was not built as planned; the
        // depth look-ups in the tests would otherwise work on missing children.
        ASSERT_EQ(Root()->GetChildCount(), ExpectedChildren()) << GlueLogText(*log_);
    }
    void TearDown() override {
        // Released from the user down to the used: instance, definition, then loader, with the
        // shared tables put back after them. root_ is a plain pointer obtained from movie_, so it
        // must not be used after this line.
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    virtual std::vector<uint8_t> BuildMovie() { return BuildNestedMovie(); }
    virtual size_t ExpectedChildren() const { return 3; }
    // Advances by one frame's time, the same step SetUp takes once.
    void Step() { movie_->Advance(1.0f / def_->GetFrameRate(), 0, true); }
    AS3Sprite* Root() { return root_->GetRootClip(); }
    // Found by depth, not by name or index, and the cast gives null if the depth is empty or holds
    // something else. A child that a script call has moved loses its timeline depth (AddChildAt
    // leaves it at -1), so fetch the pointer before such a call and keep it.
    AS3Sprite* A() { return dynamic_cast<AS3Sprite*>(Root()->GetChildAtDepth(1)); }
    AS3Sprite* C() { return dynamic_cast<AS3Sprite*>(Root()->GetChildAtDepth(2)); }
    // Depth 2 of clip 2 is the nested clip "b". Both a and c are made from clip 2, so each has a b
    // of its own and the caller says which one is meant.
    AS3Sprite* B(AS3Sprite* parent) { return dynamic_cast<AS3Sprite*>(parent->GetChildAtDepth(2)); }
    // Works for clip 2 and clip 3 alike, as both hold their square at depth 1.
    static AS3Shape* SquareOf(RIr::DisplayObjContainer* clip) {
        return dynamic_cast<AS3Shape*>(clip->GetChildAtDepth(1));
    }
    // A name for each object of the movie, for comparing lists.
    std::string NameOf(RIr::DisplayObjectBase* o) {
        // Sprites answer with their own name. Anything else is called after its parent, so the
        // square inside b is "b.square" and the root's own is "root1.square". The b in a and the b
        // in c share a name; tests tell them apart by the point they ask for.
        if (auto* sprite = dynamic_cast<RIr::Sprite*>(o))
            return sprite->GetName().ToCStr();
        std::string owner = o->GetParent() ? NameOf(o->GetParent()) : "?";
        return owner + ".square";
    }
    // Lists what lies under a point given in the glue's own space, in the order the glue reports
    // it. The call's return value goes to added, so a test can check that it agrees with the list.
    std::vector<std::string> Under(AS3DisplayObj* glue, float x, float y, bool* added = nullptr) {
        Array<Ptr<RIr::DisplayObjectBase>> found;
        const bool any = glue->CollectObjectsUnderPoint(&found, Render::PointF(x, y), true);
        if (added)
            *added = any;
        std::vector<std::string> names;
        for (const Ptr<RIr::DisplayObjectBase>& o : found)
            names.push_back(NameOf(o.Get()));
        return names;
    }
    // Names in child-list order, index 0 (the rearmost child) first.
    std::vector<std::string> Children(RIr::DisplayObjContainer* c) {
        std::vector<std::string> names;
        for (size_t i = 0; i < c->GetChildCount(); ++i)
            names.push_back(NameOf(c->GetChildAt(i)));
        return names;
    }

    // Input: a mouse at (x, y) twips with buttons held, processed at once.
    void Mouse(float x, float y, uint16_t buttons = 0) {
        RIr::InputEventQueue& queue = movie_->GetInputQueue();
        // The move is queued ahead of the buttons, so a press or release is handled with the mouse
        // already at the new point.
        queue.QueueMouseMove(0, Render::PointF(x, y));
        // Only differences from the buttons now held become events. With button 1 held and 2 asked
        // for, bit 0 queues a release and bit 1 a press; asking for the same buttons again queues
        // just the move. The state is read before the queue is processed, so it is the one left by
        // the previous call.
        const uint32_t held = movie_->GetMouseStateRecord(0)->buttons;
        for (uint32_t bit = 0; bit < 16; ++bit) {
            const uint16_t b = uint16_t(1u << bit);
            if ((buttons & b) && !(held & b))
                queue.QueueMouseButton(0, Render::PointF(x, y), b, 0);
            else if (!(buttons & b) && (held & b))
                queue.QueueMouseButton(0, Render::PointF(x, y), b, RIr::InputEventRecord::kMouseRelease);
        }
        // Handles the queued input without advancing the timeline, so the frame and the children
        // stay as they are.
        movie_->ProcessInput();
    }
    // Press and release are processed in two passes, the second one finding the button held by the
    // first. Both use the current value of clock_, so a click takes no time.
    void Click(float x, float y) {
        Mouse(x, y, 1);
        Mouse(x, y, 0);
    }
    RIr::ASString Str(const char* text) { return root_->GetContext()->GetStrings().CreateFromCString(text); }
    void Listen(AS3DisplayObj* glue, std::initializer_list<const char*> types,
                const NativeMethodDesc* desc = &kRecordGlueDesc) {
        // The glue needs a script object by now, since that is the dispatcher. A failed ASSERT
        // leaves only this helper, not the calling test.
        EventDispatcher* d = EventDispatcher::FromObject(glue->GetScriptObject());
        ASSERT_NE(d, nullptr);
        AS3Value listener;
        listener.SetThunk(desc);
        for (const char* type : types)
            d->AddEventListener(Str(type), listener, false, 0, false);
    }
    // Hands over the lines and empties the list, so each check sees only what happened since the
    // one before. Called without using the result, it throws earlier events away.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        out.swap(gGlueEvents);
        return out;
    }

    std::string dir_;
    Ptr<AS3Support> support_;
    // Milliseconds as the input code sees them. The start is well above zero, and tests add to it
    // by hand.
    uint64_t clock_ = 100000;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    MovieRoot* root_ = nullptr;

private:
    // Indexed by tag code, in the order SetUp read the table.
    std::vector<RIr::TagLoader> saved_;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

TEST_F(DisplayGlueTest, EveryKindAnswersItsClassAndItsInterfaces) {
    // An unplaced shape of the exported character: the movie binds "Square" to its id.
    RIr::CharacterCreateInfo info = def_->GetCharacterCreateInfo(4);
    ASSERT_NE(info.characterDef, nullptr);
    // Character 4 is used because the movie binds "Square" to it. Given id 4, the glue can find
    // that binding; the shape is in no child list.
    Ptr<AS3Shape> shape =
        AdoptRef(new AS3Shape(info.characterDef, info.bindDef, movie_->GetObjectMovie(), nullptr, 4, root_));
    using K = AS3DisplayObj;
    // What a glue of one kind must answer. Where boundClass equals defaultClass, the kind ignores
    // the movie's symbol binding: bitmap, static text, loader and stage do so, while the others
    // become "Square".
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
        // The same shape serves each row, so the differences in the answers come from the kind
        // passed here and not from the display object behind it.
        AS3DisplayObj glue(shape.Get(), root_, row.kind);
        EXPECT_STREQ(glue.GetDefaultClassName(), row.defaultClass);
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
        // The stage is not in this group. It ignores the symbol binding above, yet takes the
        // placement's name, so "Placed" is expected for it.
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
    EXPECT_STREQ(Root()->GetGlue()->AppendPath(path), "");
    EXPECT_STREQ(a->GetGlue()->AppendPath(path), ".a");
    // The path is added behind what the string already holds, and each level puts a dot before its
    // name: "x" becomes "x.a" and then "x.a.b". The root clip adds nothing, as the first check
    // shows.
    String deeper("x");
    EXPECT_STREQ(b->GetGlue()->AppendPath(deeper), "x.a.b");
    String squarePath;
    SquareOf(b)->GetGlue()->AppendPath(squarePath);
    // The square was placed without a name, so only the start of its path is fixed. rfind with
    // position 0 is a "starts with" test.
    EXPECT_EQ(std::string(squarePath.ToCStr()).rfind(".a.b.", 0), 0u) << squarePath.ToCStr();

    // Look-ups: interactive and container glue only.
    EXPECT_EQ(DisplayGlue::GetDisplayObjectGlue(nullptr), nullptr);
    // The shape does have a glue, but not an interactive one, so this look-up hides it.
    EXPECT_EQ(DisplayGlue::GetDisplayObjectGlue(SquareOf(a)), nullptr);
    EXPECT_EQ(DisplayGlue::GetDisplayObjectGlue(a), a->GetGlue());
    EXPECT_EQ(DisplayGlue::GetDisplayContainerGlue(SquareOf(a)), nullptr);
    EXPECT_EQ(DisplayGlue::GetDisplayContainerGlue(a), a->GetGlue());
    EXPECT_EQ(DisplayGlue::GetDisplayContainerGlue(root_->GetStage()), root_->GetStage()->GetGlue());
    EXPECT_TRUE(DisplayGlue::IsOnStage(b));
    EXPECT_TRUE(DisplayGlue::IsOnStage(SquareOf(b)));
    // Comparing alone would pass if both sides were null, so the next line rules that out.
    EXPECT_EQ(b->GetGlue()->GetParentASObject(), a->GetGlue()->GetScriptObject());
    EXPECT_NE(b->GetGlue()->GetParentASObject(), nullptr);
    // The root clip's parent is the stage, level 0.
    EXPECT_EQ(Root()->GetGlue()->GetParentASObject(), root_->GetStage()->GetGlue()->GetScriptObject());
    EXPECT_NE(Root()->GetGlue()->GetParentASObject(), nullptr);

    // The root movie's glue through the parent: the walk up ends at the stage, the top of the
    // root movie; the stage itself, without a parent, finds none.
    EXPECT_EQ(a->GetGlue()->GetRootMovieGlue(), root_->GetStage()->GetGlue());
    EXPECT_EQ(b->GetGlue()->GetRootMovieGlue(), root_->GetStage()->GetGlue());
    EXPECT_EQ(root_->GetStage()->GetGlue()->GetRootMovieGlue(), nullptr);
}

TEST_F(DisplayGlueTest, ObjectsUnderAPointTopmostChildFirstSkippingHiddenOnes) {
    AS3DisplayObj* root = Root()->GetGlue();
    // For x 5500 and y 1999: c's square covers 4000 to 6000 and the b inside c covers 5000 to
    // 7000, so both are hit, with b first because it lies in front. A y of 1999 is still inside
    // the 2000 twip side.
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
    for (const Case& c : cases) {
        bool added = false;
        EXPECT_EQ(Under(root, c.x, c.y, &added), c.expected) << c.x << "," << c.y;
        // The return value must be true exactly when something was listed.
        EXPECT_EQ(added, !c.expected.empty());
    }
    // A plain kind answers for itself; a hidden child and a hidden container are skipped.
    EXPECT_EQ(Under(SquareOf(A())->GetGlue(), 10, 10), std::vector<std::string>{"a.square"});
    // 2100 is past the square's right edge at 2000.
    EXPECT_TRUE(Under(SquareOf(A())->GetGlue(), 2100, 10).empty());
    // The point is in the asking object's own space.
    EXPECT_EQ(Under(C()->GetGlue(), 1500, 500), (std::vector<std::string>{"b.square", "c.square"}));
    // With b hidden, the point that gave two squares gives only the one behind it.
    B(A())->SetVisible(false);
    EXPECT_EQ(Under(root, 1500, 500), std::vector<std::string>{"a.square"});
    // Hiding the asking object itself empties the answer, though its children are still marked
    // visible.
    Root()->SetVisible(false);
    EXPECT_TRUE(Under(root, 1500, 500).empty());
}

TEST_F(DisplayGlueTest, AddChildAtMovesClampsAndRefusesCycles) {
    AS3Sprite* a = A();
    AS3Sprite* b = B(a);
    AS3DisplayObj* root = Root()->GetGlue();
    ASSERT_TRUE(a && b);
    // b leaves its parent's list several times below; this reference keeps it alive while no list
    // holds it.
    Ptr<RIr::DisplayObjectBase> keepB(b);

    // An index past the end appends; the child leaves its old parent and the timeline.
    ASSERT_TRUE(DisplayGlue::AddChildAt(root, b, 99));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square", "b"}));
    EXPECT_EQ(Children(a), std::vector<std::string>{"a.square"});
    EXPECT_EQ(b->GetParent(), Root());
    EXPECT_EQ(b->GetDepth(), -1);
    // Changing the parent must not take a clip out of the play list.
    EXPECT_TRUE(b->IsInPlayList());
    // Already a child: only moves.
    ASSERT_TRUE(DisplayGlue::AddChildAt(root, b, 0));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"b", "a", "c", "root1.square"}));
    // Clamped like the add: with four children, 1000 means the last index, 3.
    ASSERT_TRUE(DisplayGlue::SetChildIndex(root, b, 1000));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square", "b"}));

    // A container never goes below itself or its own descendants; a shape holds no children.
    EXPECT_FALSE(DisplayGlue::AddChildAt(a->GetGlue(), Root(), 0));
    EXPECT_FALSE(DisplayGlue::AddChildAt(a->GetGlue(), a, 0));
    EXPECT_FALSE(DisplayGlue::AddChildAt(SquareOf(a)->GetGlue(), b, 0));
    // The three refusals left both lists as they were; b in particular was not taken from the root
    // before the shape turned it down.
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square", "b"}));
    EXPECT_EQ(Children(a), std::vector<std::string>{"a.square"});

    // Back into a, in front of its square.
    ASSERT_TRUE(DisplayGlue::AddChildAt(a->GetGlue(), b, 0));
    EXPECT_EQ(Children(a), (std::vector<std::string>{"b", "a.square"}));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square"}));
    // The move back takes b out of the root's list as well, so it is never listed under two
    // parents.
    EXPECT_EQ(b->GetParent(), a);
}

TEST_F(DisplayGlueTest, SwapAndRemoveChildren) {
    AS3DisplayObj* root = Root()->GetGlue();
    Ptr<AS3Sprite> a(A());
    Ptr<AS3Sprite> c(C());
    // An index equal to the count fails and changes nothing.
    EXPECT_FALSE(DisplayGlue::SwapChildrenAt(root, 0, 3));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"a", "c", "root1.square"}));
    // The failed swap has not touched timeline control. A successful one ends it for both
    // children, as the checks after the next call show: from then on the frames' place tags no
    // longer move them.
    EXPECT_TRUE(a->AcceptsTimelineMoves());
    ASSERT_TRUE(DisplayGlue::SwapChildrenAt(root, 0, 1));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"c", "a", "root1.square"}));
    EXPECT_FALSE(a->AcceptsTimelineMoves());
    EXPECT_FALSE(c->AcceptsTimelineMoves());
    // The form that takes objects: a is now at index 1 and the unnamed square at 2, and they
    // change places.
    ASSERT_TRUE(DisplayGlue::SwapChildren(root, a.Get(), Root()->GetChildAt(2)));
    EXPECT_EQ(Children(Root()), (std::vector<std::string>{"c", "root1.square", "a"}));
    // b is a child of a, not of the root, so there is nothing to swap with.
    EXPECT_FALSE(DisplayGlue::SwapChildren(root, a.Get(), B(a.Get())));

    // Removal: containers drop a child they hold; plain kinds hold none.
    AS3Sprite* b = B(a.Get());
    EXPECT_FALSE(SquareOf(a.Get())->GetGlue()->RemoveChild(b));
    // The root looks only at its direct children; b is one level further down and is not removed.
    EXPECT_FALSE(root->RemoveChild(b));
    // b is a plain pointer and this call may drop the last reference to it, so it is not used
    // again below.
    EXPECT_TRUE(a->GetGlue()->RemoveChild(b));
    EXPECT_EQ(Children(a.Get()), std::vector<std::string>{"a.square"});
    EXPECT_FALSE(a->GetGlue()->RemoveChild(nullptr));
}

TEST_F(DisplayGlueTest, PlayListPlaceOfAChild) {
    AS3DisplayObj* root = Root()->GetGlue();
    AS3Sprite* a = A();
    AS3Sprite* c = C();
    // No earlier child plays: the container's own predecessor.
    EXPECT_EQ(root->PlayListPosition(a), Root()->GetPlayPrev());
    // An earlier child plays and a later one does too: after the later one.
    EXPECT_EQ(root->PlayListPosition(a), Root()->GetPlayPrev());
    EXPECT_EQ(root->PlayListPosition(Root()->GetChildAt(0)), Root()->GetPlayPrev());
    // The answers that follow are places relative to c, which mean something only while c is in
    // the play list.
    ASSERT_TRUE(c->IsInPlayList());
    // Between a and c (a plays before, c after): right after c.
    Ptr<AS3Sprite> keep(a);
    // The root's children are now a, b, c and the square. Index 1 is b, with a playing before it
    // and c after it; index 3 is the square, with no playing child behind it.
    ASSERT_TRUE(DisplayGlue::AddChildAt(root, B(a), 1));
    EXPECT_EQ(root->PlayListPosition(Root()->GetChildAt(1)), c);
    // Past the last child: after c, the first entry outside the root clip.
    RIr::InteractiveObject* outside = c->GetPlayPrev();
    // Going back from c, the first entries can still belong to the root clip, such as c's own b.
    // They are passed over until an entry outside the root, or the end of the list, is reached.
    while (outside && RIr::DisplayObjectBase::IsAncestor(Root(), outside))
        outside = outside->GetPlayPrev();
    EXPECT_EQ(root->PlayListPosition(Root()->GetChildAt(3)), outside);
    // b has moved to the root, so a has no playing child left and answers with its own
    // predecessor.
    EXPECT_EQ(a->GetGlue()->PlayListPosition(SquareOf(a)), a->GetPlayPrev());
    // Non-containers: the predecessor of the child's parent.
    EXPECT_EQ(SquareOf(a)->GetGlue()->PlayListPosition(SquareOf(a)), a->GetPlayPrev());
    // An object leaving or below depth -1 names no place.
    a->SetDepth(-2);
    EXPECT_EQ(a->GetGlue()->PlayListPosition(SquareOf(a)), nullptr);
    // a is still placed at depth 1 in the movie, so the depth is put back.
    a->SetDepth(1);
}

TEST_F(DisplayGlueTest, MouseListenerQuery) {
    AS3Sprite* a = A();
    // Null is allowed and counts as not listening.
    EXPECT_FALSE(DisplayGlue::HasMouseListeners(nullptr));
    EXPECT_FALSE(DisplayGlue::HasMouseListeners(a->GetGlue()));
    EventDispatcher* d = EventDispatcher::FromObject(a->GetGlue()->GetScriptObject());
    ASSERT_NE(d, nullptr);
    AS3Value listener;
    listener.SetNull();
    VM* vm = root_->GetVM();
    AS3Value fn;
    // Borrows the object's toString method as a ready function value. No event is sent in this
    // test, so what the function does has no effect.
    ASSERT_TRUE(a->GetGlue()->GetScriptObject()->GetProperty(
        Multiname::FromValue(vm->GetPublicNamespace(),
                             AS3Value(vm->GetStringManager().CreateFromCString("toString"))),
        fn));
    d->AddEventListener(vm->GetStringManager().CreateFromCString("enterFrame"), fn, false, 0, false);
    // An enterFrame listener is not a mouse listener, so the answer stays false.
    EXPECT_FALSE(DisplayGlue::HasMouseListeners(a->GetGlue()));
    // The third argument is true, which registers for the capture phase; such a listener counts
    // too.
    d->AddEventListener(vm->GetStringManager().CreateFromCString("rollOver"), fn, true, 0, false);
    EXPECT_TRUE(DisplayGlue::HasMouseListeners(a->GetGlue()));
    // No script object yet: counted as listening.
    Ptr<AS3Shape> fresh = AdoptRef(new AS3Shape(SquareOf(a)->GetCharacterDef(), def_.Get(),
                                                movie_->GetObjectMovie(), nullptr, 1, root_));
    EXPECT_TRUE(DisplayGlue::HasMouseListeners(fresh->GetGlue()));
}

TEST_F(DisplayGlueTest, EachKindRoutesEachEventToItsLevelOrAtOnce) {
    ActionQueue* queue = root_->GetActionQueue();
    // A glue per kind over the square; the kinds without a class of their own yet play Sprites.
    RIr::CharacterCreateInfo info = def_->GetCharacterCreateInfo(1);
    Ptr<AS3Shape> owner =
        AdoptRef(new AS3Shape(info.characterDef, info.bindDef, movie_->GetObjectMovie(), nullptr, 1, root_));
    using K = AS3DisplayObj;
    // Matches no level number, so the loop below expects every level to be empty.
    const uint32_t kNone = 99;
    const uint32_t kEnter = 2, kMove = 8, kDown = 16, kRollOver = 0x2000, kPress = 0x400, kRender = 0x1000013,
                   kResize = 0x1000014, kConstructed = 0x1000015, kExit = 0x1000016, kPad = 0x1000023,
                   kClick = 0x100000C;
    // A true result with kNone is an event dealt with inside the call, such as a mouse move on an
    // interactive object. False with kNone means that the kind does not take the event. The queued
    // ones go to fixed levels: enter to 2, constructed and exit to 3, resize to 4 and render to 5.
    struct Row {
        K::Kind kind;
        uint32_t code;
        bool result;
        uint32_t level; // kNone: nothing queued
    };
    const Row rows[] = {
        {K::kKindShape, kEnter, true, 2},          {K::kKindShape, kRender, true, 5},
        {K::kKindShape, kConstructed, true, 3},    {K::kKindShape, kExit, true, 3},
        {K::kKindShape, kResize, false, kNone},    {K::kKindShape, kMove, false, kNone},
        {K::kKindInteractive, kMove, true, kNone}, {K::kKindInteractive, kResize, true, 4},
        {K::kKindInteractive, kEnter, true, 2},    {K::kKindInteractive, kPad, false, kNone},
        {K::kKindTextField, kDown, true, kNone},   {K::kKindTextField, kResize, false, kNone},
        {K::kKindTextField, kEnter, true, 2},      {K::kKindButton, kPress, true, kNone},
        {K::kKindButton, kRollOver, true, kNone},  {K::kKindStage, kPad, true, kNone},
        {K::kKindStage, kResize, true, 4},         {K::kKindSprite, kDown, true, kNone},
        {K::kKindSprite, kPress, false, kNone},    {K::kKindMovieClip, kClick, true, kNone},
        {K::kKindMovieClip, kRender, true, 5},     {K::kKindSprite, 0x12345, false, kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.code));
        // A new glue for each row, so flags and class names set for one kind do not reach the
        // next.
        AS3DisplayObj glue(owner.Get(), root_, row.kind);
        glue.SetClassNameOverride("flash.display.Sprite");
        ASSERT_TRUE(glue.CreateObjectNoConstruct()) << GlueLogText(*log_);
        // Without this mark the first enterFrame would only set it and queue nothing, as the end
        // of this test shows; the rows with kEnter expect level 2 at once.
        glue.SetFlag(AS3DisplayObj::kFlagTookPartInFrame);
        // Emptied so that the check below sees nothing but what this OnEvent call queues.
        queue->Clear();
        RIr::DisplayEvent event;
        event.id = row.code;
        event.controllerIndex = 0;
        EXPECT_EQ(glue.OnEvent(event), row.result);
        for (uint32_t level = 0; level < ActionQueue::kLevelCount; ++level)
            EXPECT_EQ(!queue->IsListEmpty(level), level == row.level) << level;
        // The glue lives for one row only, so its queued event is dropped before it goes.
        queue->Clear();
    }

    // Without a script object: the frame events are taken and dropped, resize still queues.
    AS3DisplayObj bare(owner.Get(), root_, K::kKindInteractive);
    for (uint32_t code : {kEnter, kRender, kConstructed}) {
        RIr::DisplayEvent event;
        event.id = code;
        EXPECT_TRUE(bare.OnEvent(event));
        for (uint32_t level = 0; level < ActionQueue::kLevelCount; ++level)
            EXPECT_TRUE(queue->IsListEmpty(level));
    }
    RIr::DisplayEvent resize;
    resize.id = kResize;
    EXPECT_TRUE(bare.OnEvent(resize));
    // Unlike the frame events, resize does not depend on a script object.
    EXPECT_FALSE(queue->IsListEmpty(4));
    queue->Clear();

    // The first enterFrame only marks the object; the next is queued.
    AS3DisplayObj fresh(owner.Get(), root_, K::kKindShape);
    ASSERT_TRUE(fresh.CreateObjectNoConstruct());
    RIr::DisplayEvent enter;
    enter.id = kEnter;
    EXPECT_TRUE(fresh.OnEvent(enter));
    EXPECT_TRUE(queue->IsListEmpty(2));
    EXPECT_TRUE(fresh.OnEvent(enter));
    EXPECT_FALSE(queue->IsListEmpty(2));
    queue->Clear();
}

TEST_F(DisplayGlueTest, ABroadcastListWhoseOnlyEntryDiedGoesAndNewListenersAreReached) {
    RIr::CharacterCreateInfo info = def_->GetCharacterCreateInfo(1);
    Ptr<AS3Shape> doomed =
        AdoptRef(new AS3Shape(info.characterDef, info.bindDef, movie_->GetObjectMovie(), nullptr, 1, root_));
    const uint32_t code = MovieRoot::kEventRender;
    root_->AddBroadcastListener(code, doomed.Get());
    root_->AddBroadcastListener(code, doomed.Get());
    // The second add of the same object makes no second entry, or render would be sent to it
    // twice.
    EXPECT_EQ(root_->GetBroadcastListenerCount(code), 1u);
    // This was the last reference: the broadcast list does not keep its objects alive, and the
    // dead entry no longer counts.
    doomed.Clear();
    EXPECT_EQ(root_->GetBroadcastListenerCount(code), 0u);
    // A live one, walked now: its render listener hears it at once.
    Listen(A()->GetGlue(), {"render"});
    root_->AddBroadcastListener(code, A());
    root_->BroadcastEventNow(code);
    EXPECT_EQ(Calls(), std::vector<std::string>{"render a"});
    // Queued: at level 5, through the glue.
    root_->BroadcastEvent(code);
    // BroadcastEvent only queues. The listener is reached when FlushActions runs the waiting
    // levels.
    EXPECT_FALSE(root_->GetActionQueue()->IsListEmpty(5));
    root_->FlushActions();
    EXPECT_EQ(Calls(), std::vector<std::string>{"render a"});
}

TEST_F(DisplayGlueTest, MouseRollsFromChildToParentClicksAndDoubleClicks) {
    AS3Sprite* a = A();
    AS3Sprite* b = B(a);
    // Listeners on all three levels show the difference between the pairs: rollOver is sent to
    // each entered object as its own target, so no name follows in brackets, while mouseOver goes
    // to b and bubbles up, giving "mouseOver a (b)".
    for (AS3DisplayObj* glue : {Root()->GetGlue(), a->GetGlue(), b->GetGlue()})
        Listen(glue, {"rollOver", "rollOut", "mouseOver", "mouseOut", "mouseDown", "mouseUp", "click",
                      "doubleClick"});
    Mouse(1500, 500); // over b (inside a)
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rollOver b", "rollOver a", "rollOver root1", "mouseOver b",
                                                 "mouseOver a (b)", "mouseOver root1 (b)"}));
    Mouse(500, 500); // from b to its parent a
    // The mouse never left a or the root, so only b gets a rollOut and no rollOver follows.
    // mouseOut and mouseOver do name the change of target, and both bubble.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"rollOut b", "mouseOut b", "mouseOut a (b)", "mouseOut root1 (b)",
                                        "mouseOver a", "mouseOver root1 (a)"}));
    // The mouse is already at this point, so the move adds no over or out events.
    Click(500, 500);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"mouseDown a", "mouseDown root1 (a)", "mouseUp a",
                                                 "mouseUp root1 (a)", "click a", "click root1 (a)"}));

    // Double clicks: 300 ms and the same pixel (119 twips is still pixel 5, 120 is pixel 6).
    Listen(a->GetGlue(), {});
    a->GetGlue()->SetDoubleClickEnabled(true);
    // Keeps only the lines where a is the target. Bubbled ones such as "click root1 (a)" are
    // dropped, and so are the press and release lines.
    auto clicks = [&] {
        std::vector<std::string> kinds;
        for (const std::string& call : Calls())
            if (call == "click a" || call == "doubleClick a")
                kinds.push_back(call);
        return kinds;
    };
    // Far more than 300 ms after the click above, so that click cannot be the first half of a
    // pair.
    clock_ += 5000;
    Click(100, 500);
    EXPECT_EQ(clicks(), std::vector<std::string>{"click a"});
    // Exactly 300 ms still counts; 301 further down does not.
    clock_ += 300;
    Click(119, 500);
    EXPECT_EQ(clicks(), std::vector<std::string>{"doubleClick a"}) << GlueLogText(*log_);
    // A long pause makes the next click a first one again, and it is repeated before each new
    // pair.
    clock_ += 1000;
    Click(100, 500);
    clock_ += 301;
    Click(100, 500);
    EXPECT_EQ(clicks(), (std::vector<std::string>{"click a", "click a"}));
    clock_ += 1000;
    Click(119, 500);
    clock_ += 10;
    // Only 10 ms later and one twip away, but 120 / 20 is 6 where 119 / 20 gives 5, so these are
    // two single clicks.
    Click(120, 500); // pixel 6 against 5
    EXPECT_EQ(clicks(), (std::vector<std::string>{"click a", "click a"}));
    // A clock that wraps between the two clicks still measures 100 ms.
    clock_ = 0x100000000ull - 50;
    // Held in 32 bits, the two times are 4294967246 and 50. An unsigned difference still gives
    // 100, which is under the limit.
    Click(500, 500);
    clock_ += 100;
    Click(500, 500);
    EXPECT_EQ(clicks(), (std::vector<std::string>{"click a", "doubleClick a"}));
}

TEST_F(DisplayGlueTest, AShapeUsedAsAMaskIsNeverUnderTheMouse) {
    // c's square (4000..6000) masks b (5000..7000): only their overlap shows b.
    AS3Sprite* c = C();
    AS3Sprite* b = B(c);
    // From here on c's square only limits where b shows; it is no longer drawn or hit as a child
    // of c.
    b->SetMask(SquareOf(c), true);
    for (AS3DisplayObj* glue : {Root()->GetGlue(), c->GetGlue(), b->GetGlue()})
        Listen(glue, {"mouseDown"});
    // x is in the root's twips. At 4500 neither c nor the root gets the press, because they are
    // hit only through their children and the mask does not count as one.
    struct Case {
        float x;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {4500, {}}, // the mask alone: nothing of the movie is hit
        {5500, {"mouseDown b", "mouseDown c (b)", "mouseDown root1 (b)"}},
        {6500, {}}, // b outside its mask
    };
    for (const Case& k : cases) {
        Click(k.x, 500);
        std::vector<std::string> downs;
        for (const std::string& call : Calls())
            if (call.rfind("mouseDown", 0) == 0)
                downs.push_back(call);
        EXPECT_EQ(downs, k.expected) << k.x;
    }
}

TEST_F(DisplayGlueTest, ObjectsUnderAPointLeaveOutAMaskAndWhatItHides) {
    // c's square (4000..6000) masks b (5000..7000): the mask is never listed, b only inside it.
    AS3Sprite* c = C();
    AS3Sprite* b = B(c);
    // The point used below gives both squares before the mask is set, so the shorter list
    // afterwards is the mask's doing.
    EXPECT_EQ(Under(Root()->GetGlue(), 5500, 500), (std::vector<std::string>{"b.square", "c.square"}));
    b->SetMask(SquareOf(c), true);
    const struct {
        float x;
        std::vector<std::string> expected;
    } cases[] = {
        {4500, {}},           // the mask alone
        {5500, {"b.square"}}, // b inside its mask; the mask left out
        {6500, {}},           // b outside its mask
    };
    for (const auto& k : cases) {
        EXPECT_EQ(Under(Root()->GetGlue(), k.x, 500), k.expected) << k.x;
        // The same point in c's own space: 5500 becomes 1500. The answer must not depend on which
        // container above the mask is asked.
        EXPECT_EQ(Under(c->GetGlue(), k.x - 4000, 500), k.expected) << k.x;
    }
}

TEST_F(DisplayGlueTest, OtherButtonsOnlyWithTheExtensions) {
    Listen(A()->GetGlue(), {"mouseDown", "mouseUp", "click", "rightMouseDown", "middleMouseDown"});
    Mouse(500, 500);
    Calls();
    // The second button's bit. Without the extensions its press and release must not turn into
    // plain mouseDown or click events either.
    Mouse(500, 500, 2);
    Mouse(500, 500, 0);
    EXPECT_TRUE(Calls().empty());
    // A setting of the movie root, so it holds for the whole movie; the listeners stay the same.
    root_->SetExtensionsEnabled(true);
    Mouse(500, 500, 2);
    Mouse(500, 500, 0);
    EXPECT_FALSE(Calls().empty());
}

TEST_F(DisplayGlueTest, KeysGoToTheStageWithoutFocusAndAFocusChangeCanBeCancelled) {
    Listen(root_->GetStage()->GetGlue(), {"keyDown", "keyUp"});
    RIr::DisplayEvent key;
    // Ids 64 and 128 are the key down and key up events. The same record is reused, with only the
    // id changed.
    key.id = 64;
    key.keyCode = 65;
    key.controllerIndex = 0;
    root_->OnKeyDown(nullptr, key, nullptr);
    key.id = 128;
    root_->OnKeyUp(nullptr, key, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"keyDown stage", "keyUp stage"}));

    AS3Sprite* a = A();
    AS3Sprite* c = C();
    Listen(a->GetGlue(), {"keyFocusChange"}, &kCancelDesc);
    Listen(c->GetGlue(), {"mouseFocusChange"});
    // The object losing focus is asked, here a, whose listener cancels. The cause picks the event:
    // the keyboard sends keyFocusChange and the mouse mouseFocusChange.
    EXPECT_FALSE(root_->IsFocusChangeAllowed(a, c, 0, RIr::kFocusByKeyboard, nullptr));
    EXPECT_EQ(Calls(), std::vector<std::string>{"keyFocusChange a"});
    // c's listener records the event but does not cancel it, so the change is allowed.
    EXPECT_TRUE(root_->IsFocusChangeAllowed(c, a, 0, RIr::kFocusByMouse, nullptr));
    EXPECT_EQ(Calls(), std::vector<std::string>{"mouseFocusChange c"});
    // Nothing losing focus: the stage is asked (no listener there: allowed).
    EXPECT_TRUE(root_->IsFocusChangeAllowed(nullptr, a, 0, RIr::kFocusByKeyboard, nullptr));
}

// The shared checks on a three-frame movie whose root has named children. Property reads a child
// as a script would, by name, and ObjectAt fetches it by depth, so a test can compare the two.
class TimelineChildrenTest : public DisplayGlueTest {
protected:
    std::vector<uint8_t> BuildMovie() override { return BuildTimelineMovie(); }
    // The first advance showed frame 2 already.
    size_t ExpectedChildren() const override { return 5; }
    // A missing name fails the test but does not stop it: the value is returned undefined.
    AS3Value Property(AS3Sprite* owner, const char* name) {
        AS3Value out;
        EXPECT_TRUE(root_->GetNamedProperty(owner->GetGlue()->GetScriptObject(), name, out));
        return out;
    }
    AS3Object* ObjectAt(int32_t depth) {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(Root()->GetChildAtDepth(depth));
        return glue ? glue->GetScriptObject() : nullptr;
    }
};

TEST_F(TimelineChildrenTest, NamedChildrenBindAndReplayedFramesMoveThem) {
    AS3Sprite* kid = dynamic_cast<AS3Sprite*>(Root()->GetChildAtDepth(1));
    ASSERT_NE(kid, nullptr);
    // The steps below go through the timeline again; holding kid makes the later comparison of
    // pointers meaningful even if the child were replaced.
    Ptr<AS3Sprite> keep(kid);
    // Bound by name, "@mark" as the attribute mark (a name no display class declares), and "hitArea" is the
    // root's hit area.
    AS3Value bound = Property(Root(), "kid");
    ASSERT_TRUE(bound.IsObject());
    EXPECT_EQ(bound.AsObject(), kid->GetGlue()->GetScriptObject());
    AS3Value attribute = Property(Root(), "@mark");
    ASSERT_TRUE(attribute.IsObject());
    EXPECT_EQ(attribute.AsObject(), ObjectAt(4));
    EXPECT_EQ(Root()->GetHitAreaSprite(), Root()->GetChildAtDepth(2));
    // The placement by class name made the exported square with that class's name.
    auto* byClass = dynamic_cast<AS3Shape*>(Root()->GetChildAtDepth(3));
    ASSERT_NE(byClass, nullptr) << GlueLogText(*log_);
    EXPECT_EQ(byClass->GetCharacterDef(), def_->GetCharacterCreateInfo(4).characterDef);
    EXPECT_STREQ(byClass->GetGlue()->GetClassName().ToCStr(), "Square");
    // The movie defines no such class: logged, the child stays without a script object.
    EXPECT_NE(GlueLogText(*log_).find("No class 'Square'"), std::string::npos);
    EXPECT_FALSE(byClass->GetGlue()->HasScriptObject());

    // Frames 2 and 3 place at depth 5 under two names: the second replaces the first.
    Ptr<RIr::DisplayObjectBase> late(Root()->GetChildAtDepth(5));
    ASSERT_NE(late, nullptr);
    // From frame 2 to frame 3, where depth 5 is placed again under the name "later".
    Step();
    RIr::DisplayObjectBase* later = Root()->GetChildAtDepth(5);
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later, late.Get());
    EXPECT_STREQ(static_cast<RIr::DisplayObject*>(later)->GetName().ToCStr(), "later");
    // Can still be read because the test's own pointer keeps the replaced clip alive.
    EXPECT_TRUE(late->IsUnloaded());

    // Back at frame 1 the same placement moves the child it made, resetting what it omits.
    kid->SetBlendMode(3);
    Render::Cxform faded;
    faded.M[0][3] = 0.5f;
    kid->SetCxform(faded);
    // From the last frame the timeline wraps to the first, index 0. Nothing is placed at depth 5
    // there, so "later" goes, while the children that frame 1 places stay the same objects.
    Step();
    ASSERT_EQ(Root()->GetCurrentFrame(), 0u);
    EXPECT_EQ(Root()->GetChildAtDepth(5), nullptr);
    EXPECT_EQ(Root()->GetChildAtDepth(1), kid);
    EXPECT_EQ(kid->GetStoredBlendMode(), 0);
    EXPECT_TRUE(kid->GetCxform() == Render::Cxform());
    // The root's property still leads to the same script object after the loop.
    EXPECT_EQ(Property(Root(), "kid").AsObject(), kid->GetGlue()->GetScriptObject());
}

TEST_F(TimelineChildrenTest, ADepthTakenOverByScriptIsLeftAlone) {
    AS3Sprite* kid = dynamic_cast<AS3Sprite*>(Root()->GetChildAtDepth(1));
    ASSERT_NE(kid, nullptr);
    Ptr<AS3Sprite> keep(kid);
    // The state a script swap leaves behind: the child keeps its depth, but place tags no longer
    // act on it.
    kid->SetAcceptTimelineMoves(false);
    kid->SetBlendMode(3);
    // Two steps, from frame 2 through 3 and round to frame 1. In the test above the same loop sets
    // the blend mode back to 0; here the 3 must survive.
    Step();
    Step();
    ASSERT_EQ(Root()->GetCurrentFrame(), 0u);
    EXPECT_EQ(Root()->GetChildAtDepth(1), kid);
    EXPECT_EQ(kid->GetStoredBlendMode(), 3);
}

TEST_F(TimelineChildrenTest, AnUnknownCharacterIsLoggedAndNothingIsPlaced) {
    RIr::PlaceObjectInfo place;
    place.depth = 9;
    // 0x1234 is 4660, the number the log line shows. No character of this movie has that id.
    place.characterId = 0x1234;
    const size_t before = Root()->GetChildCount();
    EXPECT_EQ(static_cast<RIr::Sprite*>(Root())->AddDisplayObject(place, Str("ghost")), nullptr);
    // The failed placement must leave the child list as it was.
    EXPECT_EQ(Root()->GetChildCount(), before);
    EXPECT_NE(GlueLogText(*log_).find("Sprite::AddDisplayObject(): unknown cid = 4660"), std::string::npos);
}

} // namespace

// The shared set-up on a movie whose single root child is the button.
class ButtonStateClipTest : public DisplayGlueTest {
protected:
    std::vector<uint8_t> BuildMovie() override { return BuildStateClipButtonMovie(); }
    size_t ExpectedChildren() const override { return 1; }
};

TEST_F(ButtonStateClipTest, AStateClipPlacesItsFirstFrame) {
    auto* button = dynamic_cast<AS3Button*>(Root()->GetChildAt(0));
    ASSERT_NE(button, nullptr);
    // The hit state is left out: its record holds the square itself and not a clip.
    for (int32_t state : {RIr::Button::kRecordUp, RIr::Button::kRecordOver, RIr::Button::kRecordDown}) {
        const RIr::ButtonStateRecord& record = button->GetStateRecord(state);
        ASSERT_EQ(record.characters.GetSize(), 1u) << state;
        auto* clip = dynamic_cast<AS3Sprite*>(record.characters[0].object.Get());
        ASSERT_NE(clip, nullptr) << state;
        // The square is there only if the clip's first frame has been carried out. The check is
        // made for each state, as each record holds its own character list.
        ASSERT_EQ(clip->GetChildCount(), 1u) << state;
        EXPECT_NE(dynamic_cast<AS3Shape*>(clip->GetChildAt(0)), nullptr) << state;
    }
    // The clip's square is what the button's bounds measure: 100 pixels.
    const Render::RectF bounds = button->GetBounds(Render::Matrix2x4::Identity);
    // In twips, 100 px times 20. A clip still without its first frame would have nothing to
    // measure.
    EXPECT_FLOAT_EQ(bounds.x2 - bounds.x1, 2000.0f);
}
