// Script-3 movies through the real path (loader, script support, movie root): the root clip
// "root1" and its children get script objects of their classes, frame scripts run in play-list
// order after the frame is constructed and trace reaches the movie's log, exceptions are
// reported and released, the glue's weak hold, collector scheduling and ABC blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayContainerOps.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/PlayerEventRecord.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/display/Sprite.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakePlaybackClock.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

struct ScriptMovieOptions {
    std::vector<std::vector<uint8_t>> abcBlocks; // DoABC tags of frame 1, unnamed
    std::vector<uint32_t> abcFlags;              // their flags (missing: 1, initialised lazily)
    std::vector<std::string> abcNames;           // their names (missing: none)
    std::string rootClass;                       // SymbolClass entry for the main timeline
    bool removeClipOnFrame3 = false;
};

// A square shape, a two-frame clip placed as "clip" and three main-timeline frames.
std::vector<uint8_t> BuildScriptMovie(const ScriptMovieOptions& o) {
    MovieWriter square;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(square, 1, 0);
    shapes.Change(square, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    ShapeWriter::Line(square, 2000, 0);
    ShapeWriter::Line(square, 0, 2000);
    ShapeWriter::Line(square, -2000, 0);
    ShapeWriter::Line(square, 0, -2000);
    ShapeWriter::EndShape(square);

    MovieWriter clip;
    PlaceSpec clipSquare;
    clipSquare.depth = 1;
    clipSquare.characterId = 1;
    WritePlaceObject2(clip, clipSquare);
    clip.ShowFrame().ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    tags.DefineSprite(2, 2, clip);
    for (size_t i = 0; i < o.abcBlocks.size(); ++i)
        tags.DoABC(i < o.abcFlags.size() ? o.abcFlags[i] : 1, i < o.abcNames.size() ? o.abcNames[i] : "",
                   o.abcBlocks[i]);
    if (!o.rootClass.empty())
        tags.SymbolClass({{0, o.rootClass}});
    PlaceSpec placeClip;
    placeClip.depth = 1;
    placeClip.characterId = 2;
    placeClip.name = "clip";
    WritePlaceObject2(tags, placeClip);
    tags.ShowFrame().ShowFrame();
    if (o.removeClipOnFrame3)
        WriteRemoveObject2(tags, 1);
    tags.ShowFrame().End();

    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

std::string LogText(const RecordingLog& log) {
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        text += m.text + (m.text.empty() || m.text.back() != '\n' ? "\n" : "");
    return text;
}

// The text of the messages of one type, joined.
std::string LogOfType(const RecordingLog& log, uint32_t type) {
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        if (m.type == type)
            text += m.text;
    return text;
}

std::vector<std::string> gCalls;

void TraceThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3DisplayObj* glue =
        self.IsObject() ? AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(self.AsObject())) : nullptr;
    std::string line = glue ? static_cast<RIr::DisplayObject*>(glue->GetDisplayObject())->GetName().ToCStr()
                            : std::string("?");
    auto* sprite = glue ? static_cast<RIr::Sprite*>(glue->GetDisplayObject()) : nullptr;
    line += " " + std::to_string(sprite ? sprite->GetCurrentFrame() : 99) + "\n";
    gCalls.push_back(line);
    vm.WriteOutput(0, line.data(), line.size());
    result.SetUndefined();
}

void ThrowThunk(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    vm.ThrowError(ErrorClass::kTypeError, 1009);
}

const NativeMethodDesc kTraceDesc = {TraceThunk, nullptr, "trace", nullptr, 0, nullptr};
const NativeMethodDesc kThrowDesc = {ThrowThunk, nullptr, "throw", nullptr, 0, nullptr};

// The stage, a shape, or a display object by its instance name.
std::string GlueName(AS3Object* object) {
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(object);
    if (!glue)
        return LoaderInfoInstance::FromObject(object) ? "loaderInfo" : "?";
    if (glue->GetKind() == AS3DisplayObj::kKindStage || glue->GetKind() == AS3DisplayObj::kKindShape)
        return glue->GetKind() == AS3DisplayObj::kKindStage ? "stage" : "shape";
    return static_cast<RIr::DisplayObject*>(glue->GetDisplayObject())->GetName().ToCStr();
}

// A listener: "<type> <current target's name>", with the event's class when it is not Event.
void RecordEvent(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    Event* e = argc ? Event::FromValue(argv[0]) : nullptr;
    if (!e) {
        gCalls.push_back("not an event\n");
        return;
    }
    std::string line = std::string(e->GetType().ToCStr()) + " " + GlueName(e->GetCurrentTarget());
    if (e->GetTarget() != e->GetCurrentTarget())
        line += " (" + GlueName(e->GetTarget()) + ")";
    const std::string eventClass = e->GetTraitsName().ToCStr();
    if (eventClass != "Event")
        line += " " + eventClass;
    gCalls.push_back(line + "\n");
}

const NativeMethodDesc kThrowingListenerDesc = {
    ThrowThunk,
    nullptr,
    "throwing",
    nullptr,
    PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount),
    nullptr};
const NativeMethodDesc kRecordDesc = {
    RecordEvent,
    nullptr,
    "record",
    nullptr,
    PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount),
    nullptr};

// A document class whose constructor listens to its LoaderInfo, as a movie's start does.
class ListeningRootTraits : public DisplayObjectInstanceTraits {
public:
    ListeningRootTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    void RunConstructor(AS3Object* object, uint32_t, AS3Value*) override {
        auto* display = DisplayObjectInstance::FromObject(object);
        EventDispatcher* info = display ? EventDispatcher::FromObject(display->FindLoaderInfo()) : nullptr;
        if (!info) {
            gCalls.push_back("no loaderInfo\n");
            return;
        }
        AS3Value listener;
        listener.SetThunk(&kRecordDesc);
        StringManager& strings = GetVM().GetStringManager();
        for (const char* type : {"init", "progress", "complete"})
            info->AddEventListener(strings.CreateFromCString(type), listener, false, 0, false);
        // The clip's own arrival on the stage comes after its constructor.
        for (const char* type : {"added", "addedToStage"})
            display->AddEventListener(strings.CreateFromCString(type), listener, false, 0, false);
    }
};

const NativeTypeDesc kMovieClipParentType = {
    NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "MovieClip", "flash.display", nullptr,
    kToplevelNoInterfaces};
const NativeTypeDesc kListeningRootType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                                           uint16_t(sizeof(DisplayObjectInstance)),
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           "ListeningRoot",
                                           "",
                                           &kMovieClipParentType,
                                           kToplevelNoInterfaces};
ClassTraits* MakeListeningRoot(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, ListeningRootTraits>(vm, desc);
}
const NativeClassDesc kListeningRootDesc = {
    &kListeningRootType, MakeListeningRoot, nullptr, nullptr, nullptr, nullptr};

// Stands in for the ABC block that defines the document class.
bool DefineListeningRoot(MovieRoot& root, VMAbcFile&) {
    GCPtr<ClassTraits> traits;
    traits.Adopt(root.GetVM()->LoadNativeClass(kListeningRootDesc));
    return traits.Get() != nullptr;
}

int gRunnerCalls = 0;
bool CountingRunner(MovieRoot&, VMAbcFile&) {
    ++gRunnerCalls;
    return true;
}

class AS3MovieRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_as3root_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3Support>().Get());
        gCalls.clear();
        gRunnerCalls = 0;
    }
    void TearDown() override {
        MovieRoot::SetAbcScriptRunner(nullptr);
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Loads and instantiates the movie; the first advance runs the root movie's set-up.
    void Start(const ScriptMovieOptions& options, const RIr::MemoryParams& params = RIr::MemoryParams()) {
        std::string path = dir_ + "/movie.swf";
        std::vector<uint8_t> bytes = BuildScriptMovie(options);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
        def_ = loader_->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_) << LogText(*log_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(params, false, nullptr, nullptr));
        ASSERT_TRUE(movie_) << LogText(*log_);
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        Step();
    }
    void Step() { movie_->Advance(1.0f / def_->GetFrameRate(), 0, true); }
    AS3Sprite* RootClip() { return root_->GetRootClip(); }
    AS3Sprite* Clip() { return dynamic_cast<AS3Sprite*>(RootClip()->GetChildAtDepth(1)); }
    RIr::ASString Str(const char* text) { return root_->GetContext()->GetStrings().CreateFromCString(text); }
    EventDispatcher* DispatcherOf(AS3DisplayObj* glue) {
        return glue ? EventDispatcher::FromObject(glue->GetScriptObject()) : nullptr;
    }
    // Adds the recording listener from script's side of the object.
    void Listen(AS3DisplayObj* glue, const char* type, bool capture = false,
                const NativeMethodDesc* desc = &kRecordDesc) {
        EventDispatcher* d = DispatcherOf(glue);
        ASSERT_NE(d, nullptr);
        AS3Value listener;
        listener.SetThunk(desc);
        d->AddEventListener(Str(type), listener, capture, 0, false);
    }

    std::string dir_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    MovieRoot* root_ = nullptr;

private:
    std::vector<RIr::TagLoader> saved_;
};

TEST_F(AS3MovieRootTest, RootClipAndTimelineChildrenGetScriptObjectsOfTheirClasses) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    AS3Sprite* root = RootClip();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName().ToCStr(), "root1");
    EXPECT_EQ(root_->GetRootClip(), root);
    AS3Object* rootObject = root->GetGlue()->GetScriptObject();
    ASSERT_NE(rootObject, nullptr) << LogText(*log_);
    EXPECT_TRUE(root->GetGlue()->IsHeld());
    EXPECT_STREQ(rootObject->GetTraitsName().ToCStr(), "MovieClip");
    EXPECT_EQ(AS3DisplayObj::FromScriptObject(rootObject), root->GetGlue());
    // The stage's object is a Stage.
    ASSERT_NE(root_->GetStage(), nullptr);
    AS3Object* stageObject = root_->GetStage()->GetGlue()->GetScriptObject();
    ASSERT_NE(stageObject, nullptr);
    EXPECT_STREQ(stageObject->GetTraitsName().ToCStr(), "Stage");

    // The named child is a MovieClip bound to its parent's property of that name; its square is
    // a Shape.
    AS3Sprite* clip = Clip();
    ASSERT_NE(clip, nullptr);
    AS3Object* clipObject = clip->GetGlue()->GetScriptObject();
    ASSERT_NE(clipObject, nullptr);
    AS3Value bound;
    VM* vm = root_->GetVM();
    ASSERT_TRUE(rootObject->GetProperty(
        Multiname::FromValue(vm->GetPublicNamespace(),
                             AS3Value(vm->GetStringManager().CreateFromCString("clip"))),
        bound));
    ASSERT_TRUE(bound.IsObject());
    EXPECT_EQ(bound.AsObject(), clipObject);
    auto* square = dynamic_cast<AS3Shape*>(clip->GetChildAtDepth(1));
    ASSERT_NE(square, nullptr);
    ASSERT_NE(square->GetGlue()->GetScriptObject(), nullptr);
    EXPECT_STREQ(square->GetGlue()->GetScriptObject()->GetTraitsName().ToCStr(), "Shape");

    // The timelines play: the root loops over its three frames, the clip over its two (the
    // first advance already showed frame 1 of both).
    EXPECT_EQ(root->GetCurrentFrame(), 1u);
    EXPECT_EQ(clip->GetCurrentFrame(), 1u);
    const uint32_t rootFrames[] = {2, 0, 1, 2};
    const uint32_t clipFrames[] = {0, 1, 0, 1};
    for (size_t i = 0; i < 4; ++i) {
        Step();
        EXPECT_EQ(root->GetCurrentFrame(), rootFrames[i]) << i;
        EXPECT_EQ(clip->GetCurrentFrame(), clipFrames[i]) << i;
    }
    EXPECT_EQ(log_->GetMessageCount(), 0u) << LogText(*log_);
}

TEST_F(AS3MovieRootTest, FrameScriptsRunAfterTheFrameInPlayListOrderAndTraceReachesTheLog) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    AS3Sprite* root = RootClip();
    AS3Sprite* clip = Clip();
    ASSERT_TRUE(root && clip);
    AS3Value trace, thrower;
    trace.SetThunk(&kTraceDesc);
    thrower.SetThunk(&kThrowDesc);
    // The first advance showed frame 1 of both.
    root->GetGlue()->SetFrameScript(2, trace);
    root->GetGlue()->SetFrameScript(0, thrower);
    clip->GetGlue()->SetFrameScript(0, trace);
    clip->GetGlue()->SetFrameScript(1, trace);

    Step(); // root frame 2, clip frame 0: both scripts, parent first, with their own frames
    ASSERT_EQ(gCalls, (std::vector<std::string>{"root1 2\n", "clip 0\n"}));
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogTrace), "root1 2\nclip 0\n");

    // Root frame 0 raises: reported once as a script error, marked, and the clip's script of
    // its frame 1 still runs.
    Step();
    EXPECT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls.back(), "clip 1\n");
    EXPECT_NE(LogOfType(*log_, MovieRoot::kLogScriptError).find("1009"), std::string::npos) << LogText(*log_);
    EXPECT_TRUE(root->GetGlue()->HasFlag(AS3DisplayObj::kFlagScriptError));
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());

    // A frame without a script, and a removed script, queue nothing.
    clip->GetGlue()->SetFrameScript(0, AS3Value());
    Step();
    EXPECT_EQ(gCalls.size(), 3u);

    // A stored number, string or boolean is no script: nothing queued, nothing raised.
    AS3Value number, text, flag;
    number.SetInt(5);
    text = AS3Value(root_->GetVM()->GetStringManager().CreateFromCString("string"));
    flag.SetBool(true);
    root->GetGlue()->SetFrameScript(0, AS3Value());
    root->GetGlue()->SetFrameScript(2, AS3Value());
    clip->GetGlue()->SetFrameScript(0, number);
    clip->GetGlue()->SetFrameScript(1, text);
    root->GetGlue()->SetFrameScript(1, flag);
    EXPECT_TRUE(clip->GetGlue()->HasFrameScript(1));
    EXPECT_FALSE(clip->GetGlue()->QueueFrameScript(0));
    EXPECT_FALSE(clip->GetGlue()->QueueFrameScript(1));
    EXPECT_FALSE(root->GetGlue()->QueueFrameScript(1));
    const std::string errors = LogOfType(*log_, MovieRoot::kLogScriptError);
    for (int i = 0; i < 3; ++i)
        Step(); // every frame of both timelines
    EXPECT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogScriptError), errors);

    // Output kinds beyond the four known ones are trace.
    root_->Output(7, "seven\n", 6);
    EXPECT_EQ(log_->GetMessages().back().type, MovieRoot::kLogTrace);
}

TEST_F(AS3MovieRootTest, AFrameRunsEnterFrameThenFrameConstructedFrameScriptsAndExitFrame) {
    ScriptMovieOptions options;
    options.removeClipOnFrame3 = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    Step();
    Step(); // frame 3 removed the clip, frame 1 placed a new one
    ASSERT_EQ(RootClip()->GetCurrentFrame(), 0u);
    AS3Sprite* root = RootClip();
    AS3Sprite* clip = Clip();
    ASSERT_TRUE(root && clip);
    // Listeners added on the script objects enter the root's broadcast lists, once per object;
    // the root clip's through its script method.
    VM* vm = root_->GetVM();
    AS3Object* rootObject = root->GetGlue()->GetScriptObject();
    for (const char* type : {"exitFrame", "frameConstructed", "enterFrame"}) {
        AS3Value args[2];
        args[0].SetString(Str(type));
        args[1].SetThunk(&kRecordDesc);
        AS3Value out;
        ASSERT_TRUE(rootObject->CallProperty(
            Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(Str("addEventListener"))), out, 2, args))
            << type;
        Listen(clip->GetGlue(), type);
        Listen(clip->GetGlue(), type);
    }
    for (uint32_t code :
         {MovieRoot::kEventExitFrame, MovieRoot::kEventFrameConstructed, MovieRoot::kEventEnterFrame})
        EXPECT_EQ(root_->GetBroadcastListenerCount(code), 2u);
    AS3Value trace;
    trace.SetThunk(&kTraceDesc);
    root->GetGlue()->SetFrameScript(1, trace);
    clip->GetGlue()->SetFrameScript(1, trace);

    Step();
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"enterFrame root1\n", "enterFrame clip\n", "frameConstructed root1\n",
                                        "frameConstructed clip\n", "root1 1\n", "clip 1\n",
                                        "exitFrame root1\n", "exitFrame clip\n"}));
    // Frame 3 removes the clip: it leaves every list, and later frames reach the root only.
    Step();
    EXPECT_EQ(RootClip()->GetChildAtDepth(1), nullptr);
    for (uint32_t code :
         {MovieRoot::kEventEnterFrame, MovieRoot::kEventFrameConstructed, MovieRoot::kEventExitFrame})
        EXPECT_EQ(root_->GetBroadcastListenerCount(code), 1u);
    gCalls.clear();
    Step();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enterFrame root1\n", "frameConstructed root1\n",
                                                "exitFrame root1\n"}));

    // A requested render reaches its listeners at the end of the next advance, stepped or not,
    // once.
    Listen(root->GetGlue(), "render");
    gCalls.clear();
    root_->RequestRender();
    root_->AdvanceFrame(false);
    root_->AdvanceFrame(false);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"render root1\n"}));
}

TEST_F(AS3MovieRootTest, TimelineChildrenSendAddedAndRemovedThroughTheDisplayChain) {
    ScriptMovieOptions options;
    options.removeClipOnFrame3 = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    AS3Sprite* root = RootClip();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetCurrentFrame(), 1u);
    AS3DisplayObj* stage = root_->GetStage()->GetGlue();
    // "added" and "removed" bubble to the parent; the stage events do not, so the stage sees
    // them in its capture phase, once per object of the subtree.
    Listen(root->GetGlue(), "added");
    Listen(root->GetGlue(), "removed");
    Listen(stage, "addedToStage", true);
    Listen(stage, "removedFromStage", true);
    Listen(stage, "removed"); // bubbles past the root clip to the stage
    Step();                   // frame 3 takes the clip and its square off
    EXPECT_EQ(gCalls, (std::vector<std::string>{"removed root1 (clip)\n", "removed stage (clip)\n",
                                                "removedFromStage stage (clip)\n",
                                                "removedFromStage stage (shape)\n"}));
    gCalls.clear();
    Step(); // frame 1 places a new clip, which places its square inside its constructor
    EXPECT_EQ(gCalls, (std::vector<std::string>{"added root1 (shape)\n", "addedToStage stage (shape)\n",
                                                "added root1 (clip)\n", "addedToStage stage (clip)\n"}));
    ASSERT_NE(Clip(), nullptr);
    EXPECT_TRUE(Clip()->GetGlue()->IsHeld());
    EXPECT_TRUE(Clip()->GetGlue()->IsOnStage());
}

// A child that listens for its own removal leaves after the queued removal event has run: until
// then it waits in its parent's list and its parent's property still names it.
TEST_F(AS3MovieRootTest, AChildListeningForItsRemovalLeavesWhenTheQueuedEventRuns) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    AS3Sprite* root = RootClip();
    Ptr<AS3Sprite> clip(Clip());
    ASSERT_TRUE(root && clip);
    Listen(clip->GetGlue(), "removed");
    Listen(clip->GetGlue(), "removedFromStage");
    VM* vm = root_->GetVM();
    AS3Object* rootObject = root->GetGlue()->GetScriptObject();
    auto bound = [&] {
        AS3Value value;
        EXPECT_TRUE(root_->GetNamedProperty(rootObject, "clip", value));
        return value.IsObject() ? value.AsObject() : nullptr;
    };
    ASSERT_EQ(bound(), clip->GetGlue()->GetScriptObject());
    root->RemoveDisplayObjectAtDepth(1, RIr::DisplayList::kAnyId);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_GE(root->GetDisplayList().FindIndexOf(clip.Get()), 0);
    EXPECT_EQ(bound(), clip->GetGlue()->GetScriptObject());
    root_->FlushActions();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"removed clip\n", "removedFromStage clip\n"}));
    EXPECT_LT(root->GetDisplayList().FindIndexOf(clip.Get()), 0);
    EXPECT_EQ(clip->GetParent(), nullptr);
    EXPECT_EQ(bound(), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
    // Its square left with it, without removal events of its own.
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(AS3MovieRootTest, TheStageHearsEnterFrameFromTheSecondFrameOn) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    Listen(root_->GetStage()->GetGlue(), "enterFrame");
    EXPECT_EQ(root_->GetBroadcastListenerCount(MovieRoot::kEventEnterFrame), 1u);
    // It is not in the play list: the first enterFrame that reaches it marks it.
    Step();
    EXPECT_TRUE(gCalls.empty());
    Step();
    Step();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enterFrame stage\n", "enterFrame stage\n"}));
}

TEST_F(AS3MovieRootTest, AListenerExceptionIsLoggedAndMarksItsObject) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    AS3Sprite* clip = Clip();
    ASSERT_NE(clip, nullptr);
    Listen(clip->GetGlue(), "exitFrame", false, &kThrowingListenerDesc);
    Listen(RootClip()->GetGlue(), "exitFrame");
    Step();
    // The root's listener still hears its event; the error is one script-error line.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"exitFrame root1\n"}));
    EXPECT_NE(LogOfType(*log_, MovieRoot::kLogScriptError).find("1009"), std::string::npos) << LogText(*log_);
    EXPECT_TRUE(clip->GetGlue()->HasFlag(AS3DisplayObj::kFlagScriptError));
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
}

TEST_F(AS3MovieRootTest, ScriptAddsFrameScriptsAndReadsFramesThroughMovieClip) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    VM* vm = root_->GetVM();
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    ASSERT_NE(rootObject, nullptr);
    auto name = [&](const char* text) {
        return Multiname::FromValue(vm->GetPublicNamespace(),
                                    AS3Value(vm->GetStringManager().CreateFromCString(text)));
    };
    // addFrameScript(2, f, 0, f): pairs of a 0-based frame and a function.
    AS3Value args[4];
    args[0].SetInt(2);
    args[1].SetThunk(&kTraceDesc);
    args[2].SetInt(0);
    args[3].SetThunk(&kTraceDesc);
    AS3Value result;
    ASSERT_TRUE(rootObject->CallProperty(name("addFrameScript"), result, 4, args)) << LogText(*log_);
    AS3Value frame;
    ASSERT_TRUE(rootObject->GetProperty(name("currentFrame"), frame));
    EXPECT_EQ(frame.AsInt(), 2); // script counts frames from 1
    ASSERT_TRUE(rootObject->GetProperty(name("totalFrames"), frame));
    EXPECT_EQ(frame.AsInt(), 3);
    Step();
    Step();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"root1 2\n", "root1 0\n"}));
    // stop() holds the frame; no script runs again.
    ASSERT_TRUE(rootObject->CallProperty(name("stop"), result, 0, nullptr));
    Step();
    Step();
    EXPECT_EQ(RootClip()->GetCurrentFrame(), 0u);
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(AS3MovieRootTest, AnExceptionLeftPendingIsReportedAndReleasedByTheFrameStep) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    VM* vm = root_->GetVM();
    vm->ThrowError(ErrorClass::kRangeError, 1125);
    root_->RunFrameActions(true);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_TRUE(vm->GetPendingException().IsUndefined());
    EXPECT_NE(LogOfType(*log_, MovieRoot::kLogScriptError).find("1125"), std::string::npos) << LogText(*log_);
    ASSERT_NE(root_->GetFrameActionRunner(), nullptr);
    EXPECT_TRUE(root_->GetFrameActionRunner()->HasScriptError());
    // Nothing pending: nothing reported.
    const size_t count = log_->GetMessageCount();
    root_->RunFrameActions(true);
    EXPECT_EQ(log_->GetMessageCount(), count);
}

TEST_F(AS3MovieRootTest, APendingScriptObjectIsWeakAndItsDeathClearsTheGlue) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    AS3DisplayObj* glue = Clip()->GetGlue();
    VM* vm = root_->GetVM();
    // Nothing else holds the clip's object but its parent's property: drop that first.
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    AS3Value none;
    none.SetNull();
    ASSERT_TRUE(rootObject->SetProperty(
        Multiname::FromValue(vm->GetPublicNamespace(),
                             AS3Value(vm->GetStringManager().CreateFromCString("clip"))),
        none));

    // Held elsewhere, a pending object stays reachable and can be held again.
    GCPtr<AS3Object> keep(glue->GetScriptObject());
    glue->ReleaseToPending();
    EXPECT_TRUE(glue->IsPending());
    EXPECT_FALSE(glue->IsHeld());
    EXPECT_EQ(glue->GetScriptObject(), keep.Get());
    glue->TakeStrongRef();
    EXPECT_TRUE(glue->IsHeld());
    EXPECT_EQ(glue->GetScriptObject(), keep.Get());

    // Held by nothing, the pending object dies and the glue no longer points at it.
    glue->ReleaseToPending();
    keep = nullptr;
    root_->ForceCollectGarbage(MovieRoot::kCollectFull);
    EXPECT_EQ(glue->GetScriptObject(), nullptr);
    EXPECT_FALSE(glue->IsPending());
    EXPECT_FALSE(glue->QueueFrameScript(0));
    glue->TakeStrongRef();
    EXPECT_EQ(glue->GetScriptObject(), nullptr);
    // The movie keeps playing.
    Step();
    Step();
}

TEST_F(AS3MovieRootTest, CollectorSettingsAndScheduledCollections) {
    RIr::MemoryParams params;
    params.contextSettings[RIr::MemoryParams::kMaxCollectionRoots] = 0;
    params.contextSettings[3] = 0; // a period of 0 takes the default
    params.contextSettings[5] = 4;
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions(), params));
    GCCollector* collector = root_->GetContext()->GetCollector();
    EXPECT_EQ(collector->GetPolicy().baseThreshold, 0u); // 0 stays 0
    EXPECT_EQ(collector->GetPolicy().frameBudget, 0u);
    EXPECT_EQ(collector->GetPolicy().promotionPeriod, 5u);
    EXPECT_EQ(collector->GetPolicy().middlePeriod, 5u);
    EXPECT_EQ(collector->GetPolicy().fullPeriod, 4u);

    const struct {
        int32_t kind;
        uint32_t request;
    } schedules[] = {{0, 8}, {1, 0x18}, {2, 0x28}, {5, 8}};
    for (const auto& s : schedules) {
        root_->ScheduleGarbageCollection(s.kind);
        EXPECT_EQ(root_->GetPendingCollection(), s.request) << s.kind;
    }
    // An advance without a frame step leaves the request; a stepped one carries it out.
    root_->AdvanceFrame(false);
    EXPECT_EQ(root_->GetPendingCollection(), 8u);
    root_->AdvanceFrame(true);
    EXPECT_EQ(root_->GetPendingCollection(), 0u);

    // Suspended, an immediate collection waits as request 10, which the next advance turns into a
    // forced full collection that counts as a forced run.
    root_->SuspendGarbageCollection(true);
    root_->CollectGarbageNow();
    EXPECT_EQ(root_->GetPendingCollection(), MovieRoot::kRequestCollectNow);
    root_->SuspendGarbageCollection(false);
    const uint32_t runs = collector->GetPolicy().collectionCounter;
    root_->AdvanceFrame(true);
    EXPECT_EQ(root_->GetPendingCollection(), 0u);
    EXPECT_EQ(collector->GetPolicy().collectionCounter, runs + 1);
}

TEST_F(AS3MovieRootTest, AbcBlocksAreReadOnceAndABadBlockIsLogged) {
    AbcBuilder good;
    good.Script(good.Method().WithBody());
    ScriptMovieOptions options;
    options.abcBlocks.push_back(good.Finish());
    options.abcBlocks.push_back({0x10, 0x00, 0x2E, 0x00, 0x05}); // a header and a cut pool
    MovieRoot::SetAbcScriptRunner(CountingRunner);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    // The good block ran once; the frame's tags ran again after the set-up, but a block is not
    // run twice. The bad one is reported with the movie's URL.
    EXPECT_EQ(gRunnerCalls, 1);
    EXPECT_EQ(root_->GetVM()->GetAbcFileCount(), 1u);
    std::string errors = LogOfType(*log_, MovieRoot::kLogLoadError);
    EXPECT_NE(errors.find("Can't execute ABC from"), std::string::npos) << LogText(*log_);
    EXPECT_NE(errors.find("movie.swf"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Can't execute ABC from"), errors.rfind("Can't execute ABC from")) << errors;
    // The root loops back to frame 0: nothing runs again.
    const size_t messages = log_->GetMessageCount();
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(gRunnerCalls, 1);
    EXPECT_EQ(log_->GetMessageCount(), messages) << LogText(*log_);
}

TEST_F(AS3MovieRootTest, ARemovedNamedChildIsUnboundOnlyWhileItsParentStillNamesIt) {
    ScriptMovieOptions options;
    options.removeClipOnFrame3 = true;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    VM* vm = root_->GetVM();
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    ASSERT_NE(rootObject, nullptr);
    const Multiname clipName = Multiname::FromValue(
        vm->GetPublicNamespace(), AS3Value(vm->GetStringManager().CreateFromCString("clip")));
    auto read = [&] {
        AS3Value v;
        EXPECT_TRUE(rootObject->GetProperty(clipName, v));
        return v;
    };

    // Frame 3 removes the clip: the property that named it becomes null; the object itself lives
    // on while script holds it, and keeps the unloaded clip it stands for.
    GCPtr<AS3Object> first(Clip()->GetGlue()->GetScriptObject());
    ASSERT_TRUE(first);
    Step();
    EXPECT_EQ(RootClip()->GetChildAtDepth(1), nullptr);
    EXPECT_TRUE(read().IsNull());
    RIr::DisplayObjectBase* kept = DisplayObjectInstance::FromObject(first.Get())->GetDisplayObject();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsUnloaded());
    EXPECT_EQ(kept->GetParent(), nullptr);

    // Back on frame 1 a new clip is placed and bound.
    Step();
    ASSERT_NE(Clip(), nullptr);
    AS3Object* second = Clip()->GetGlue()->GetScriptObject();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.Get());
    AS3Value bound = read();
    ASSERT_TRUE(bound.IsObject());
    EXPECT_EQ(bound.AsObject(), second);

    // A property that script pointed elsewhere keeps its value when the clip goes.
    AS3Value other(vm->GetStringManager().CreateFromCString("other"));
    ASSERT_TRUE(rootObject->SetProperty(clipName, other));
    Step();
    Step();
    EXPECT_EQ(RootClip()->GetCurrentFrame(), 2u);
    AS3Value keptValue = read();
    ASSERT_TRUE(keptValue.IsString());
    EXPECT_STREQ(RIr::ASString(keptValue.AsStringNode()).ToCStr(), "other");
    EXPECT_EQ(log_->GetMessageCount(), 0u) << LogText(*log_);
}

TEST_F(AS3MovieRootTest, AnUnknownDocumentClassIsReportedAndTheMoviePlaysOn) {
    ScriptMovieOptions options;
    options.rootClass = "game.NoSuchMain";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    AS3Sprite* root = RootClip();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->GetGlue()->HasScriptObject());
    EXPECT_TRUE(root->GetGlue()->HasFlag(AS3DisplayObj::kFlagScriptError));
    EXPECT_NE(LogText(*log_).find("game.NoSuchMain"), std::string::npos) << LogText(*log_);
    EXPECT_NE(LogOfType(*log_, MovieRoot::kLogScriptError).find("1065"), std::string::npos) << LogText(*log_);
    Step();
    EXPECT_EQ(root->GetCurrentFrame(), 2u);
}

TEST_F(AS3MovieRootTest, TheRootClipArrivesOnStageAndItsLoaderInfoSendsInitProgressAndComplete) {
    AbcBuilder abc;
    abc.Script(abc.Method().WithBody());
    ScriptMovieOptions options;
    options.abcBlocks.push_back(abc.Finish());
    options.rootClass = "ListeningRoot";
    MovieRoot::SetAbcScriptRunner(DefineListeningRoot);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    // The first frame's children arrive (their "added" bubbles to the root; the clip's square
    // first, placed inside the clip's constructor), then the root clip is added to the stage;
    // the whole file was there at the start, so the info sends all three in the first advance,
    // at the info only.
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"added root1 (shape)\n", "added root1 (clip)\n", "added root1\n",
                                        "addedToStage root1\n", "init loaderInfo\n",
                                        "progress loaderInfo ProgressEvent\n", "complete loaderInfo\n"}))
        << LogText(*log_);
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    auto* info =
        LoaderInfoInstance::FromObject(DisplayObjectInstance::FromObject(rootObject)->GetOwnLoaderInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetContent(), rootObject);
    EXPECT_EQ(info->GetBytesTotal(), def_->GetDataDef()->GetHeader().fileLength);
    EXPECT_EQ(info->GetBytesLoaded(), info->GetBytesTotal());
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(gCalls.size(), 7u);

    // Script reads them: a child's loaderInfo is its root's; the info's content and counts.
    VM* vm = root_->GetVM();
    auto read = [&](AS3Object* object, const char* name) {
        AS3Value out;
        EXPECT_TRUE(object->GetProperty(
            Multiname::FromValue(vm->GetPublicNamespace(),
                                 AS3Value(vm->GetStringManager().CreateFromCString(name))),
            out))
            << name;
        return out;
    };
    AS3Value childInfo = read(Clip()->GetGlue()->GetScriptObject(), "loaderInfo");
    ASSERT_TRUE(childInfo.IsObject());
    EXPECT_EQ(childInfo.AsObject(), info);
    EXPECT_EQ(read(info, "content").AsObject(), rootObject);
    uint32_t total = 0;
    EXPECT_TRUE(read(info, "bytesTotal").ToUInt32(total));
    EXPECT_EQ(total, info->GetBytesTotal());
    // The stage has its own.
    auto* stage = DisplayObjectInstance::FromObject(root_->GetStage()->GetGlue()->GetScriptObject());
    ASSERT_NE(stage, nullptr);
    EXPECT_NE(stage->GetOwnLoaderInfo(), nullptr);
    EXPECT_NE(stage->GetOwnLoaderInfo(), info);
}

TEST_F(AS3MovieRootTest, TheMainTimelinesClassComesFromSymbolClass) {
    ScriptMovieOptions options;
    options.rootClass = "flash.display.Sprite";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    AS3Object* object = RootClip()->GetGlue()->GetScriptObject();
    ASSERT_NE(object, nullptr) << LogText(*log_);
    EXPECT_STREQ(object->GetTraitsName().ToCStr(), "Sprite");
    // Only the main timeline: the clip keeps its default class.
    ASSERT_NE(Clip()->GetGlue()->GetScriptObject(), nullptr);
    EXPECT_STREQ(Clip()->GetGlue()->GetScriptObject()->GetTraitsName().ToCStr(), "MovieClip");
}

// The document class defined by the movie's byte code below MovieClip: the root clip's object is
// a display object (its native methods take it) and its slots hold their declared values.
TEST_F(AS3MovieRootTest, AScriptDocumentClassMakesADisplayObjectWithItsSlotValues) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), clip = b.QName("flash.display", "MovieClip");
    uint32_t doc = b.QName("", "Doc"), lives = b.QName("", "lives"), frames = b.QName("", "totalFrames");
    uint32_t seen = b.QName("", "seen");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    init.Code().GetLocal0().GetLocal0().GetProperty(frames).SetProperty(seen).ReturnVoid();
    AbcMethod noStatic = b.Method().WithBody();
    AbcClass docClass = b.Class(doc, clip, init, noStatic);
    docClass.Instance().Slot(lives, b.QName("", "int"), 1, b.IntValue(3)).Slot(seen, 0, 2);
    AbcMethod main = b.Method();
    AbcCode& c = main.Code().GetLocal0().PushScope();
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(clip).PushScope().GetLex(clip);
    c.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);
    ScriptMovieOptions options;
    options.abcBlocks.push_back(b.Finish());
    options.rootClass = "Doc";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    ASSERT_NE(rootObject, nullptr) << LogText(*log_);
    EXPECT_STREQ(rootObject->GetTraitsName().ToCStr(), "Doc");
    EXPECT_NE(DisplayObjectInstance::FromObject(rootObject), nullptr);
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogScriptError), "");
    VM* vm = root_->GetVM();
    auto read = [&](const char* name) {
        AS3Value out;
        EXPECT_TRUE(rootObject->GetProperty(
            Multiname::FromValue(vm->GetPublicNamespace(),
                                 AS3Value(vm->GetStringManager().CreateFromCString(name))),
            out))
            << name;
        return out;
    };
    int32_t value = 0;
    EXPECT_TRUE(read("lives").ToInt32(value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(read("seen").ToInt32(value)) << "the constructor read totalFrames";
    EXPECT_EQ(value, 3);
}

// A block of two scripts: the document class Doc (below MovieClip) in the first, whose
// initialiser traces "init0" + tag, and a last script that traces "last" + tag.
std::vector<uint8_t> TwoScriptBlock(const char* tag) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), clip = b.QName("flash.display", "MovieClip");
    uint32_t doc = b.QName("", "Doc"), traceName = b.QName("", "trace");
    AbcMethod init = b.Method();
    init.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass docClass = b.Class(doc, clip, init, b.Method().WithBody());
    AbcMethod first = b.Method();
    AbcCode& c0 = first.Code().GetLocal0().PushScope();
    c0.FindPropStrict(traceName).PushString(std::string("init0") + tag).CallPropVoid(traceName, 1);
    c0.GetScopeObject(0).GetLex(object).PushScope().GetLex(clip).PushScope().GetLex(clip);
    c0.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(first).Traits().Class(doc, docClass);
    AbcMethod last = b.Method();
    AbcCode& c1 = last.Code().GetLocal0().PushScope();
    c1.FindPropStrict(traceName)
        .PushString(std::string("last") + tag)
        .CallPropVoid(traceName, 1)
        .ReturnVoid();
    b.Script(last);
    return b.Finish();
}

// A lazily initialised block runs no script when it is read: the document class, looked up by
// name, runs the script that defines it. Without the flag the last script runs at once.
TEST_F(AS3MovieRootTest, ALazyBlockRunsTheDocumentClassScriptWhenTheClassIsLookedUp) {
    ScriptMovieOptions options;
    options.abcBlocks.push_back(TwoScriptBlock(""));
    options.abcFlags.push_back(1);
    options.rootClass = "Doc";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogTrace), "init0\n");
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    ASSERT_NE(rootObject, nullptr) << LogText(*log_);
    EXPECT_STREQ(rootObject->GetTraitsName().ToCStr(), "Doc");
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogScriptError), "");
}

TEST_F(AS3MovieRootTest, ABlockWithoutTheLazyFlagRunsItsLastScriptAtOnce) {
    ScriptMovieOptions options;
    options.abcBlocks.push_back(TwoScriptBlock(""));
    options.abcFlags.push_back(0);
    options.rootClass = "Doc";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogTrace), "last\ninit0\n");
    AS3Object* rootObject = RootClip()->GetGlue()->GetScriptObject();
    ASSERT_NE(rootObject, nullptr) << LogText(*log_);
    EXPECT_STREQ(rootObject->GetTraitsName().ToCStr(), "Doc");
}

// Two blocks under one name are two blocks: the second is read and runs too.
TEST_F(AS3MovieRootTest, TwoBlocksWithOneNameAreBothRun) {
    AbcBuilder first;
    uint32_t traceName = first.QName("", "trace");
    AbcMethod m = first.Method();
    m.Code().FindPropStrict(traceName).PushString("one").CallPropVoid(traceName, 1).ReturnVoid();
    first.Script(m);
    AbcBuilder second;
    traceName = second.QName("", "trace");
    AbcMethod n = second.Method();
    n.Code().FindPropStrict(traceName).PushString("two").CallPropVoid(traceName, 1).ReturnVoid();
    second.Script(n);
    ScriptMovieOptions options;
    options.abcBlocks = {first.Finish(), second.Finish()};
    options.abcFlags = {0, 0};
    options.abcNames = {"same", "same"};
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_EQ(root_->GetVM()->GetAbcFileCount(), 2u);
    // The frame runs again when the root loops: neither block runs a second time.
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(LogOfType(*log_, MovieRoot::kLogTrace), "one\ntwo\n");
}

} // namespace
namespace {

void TraceArgsThunk(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    std::string line = "call";
    for (uint32_t i = 0; i < argc; ++i)
        line += std::string(" ") + ValueToString(vm.GetStringManager(), argv[i]).ToCStr();
    gCalls.push_back(line);
    result.SetUndefined();
}
const NativeMethodDesc kTraceArgsDesc = {
    TraceArgsThunk, nullptr, "traceArgs", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

} // namespace

// setTimeout and setInterval put their timers in the movie's interval timers: they run in the
// advance that brings the movie clock to them, in the order they were made, before the frame.
TEST_F(AS3MovieRootTest, ScriptTimersRunOnTheMovieClock) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    VM* vm = root_->GetVM();
    GCPtr<Namespace> utils;
    utils.Adopt(vm->MakeInternedNamespace(kNamespacePublic, Str("flash.utils")));
    auto call = [&](const char* name, std::vector<AS3Value> args) {
        AS3Value result;
        EXPECT_TRUE(
            vm->GetGlobalObject()->CallProperty(Multiname::FromValue(utils.Get(), AS3Value(Str(name))),
                                                result, uint32_t(args.size()), args.data()))
            << name;
        return result.AsUInt();
    };
    AS3Value fn, bad;
    fn.SetThunk(&kTraceArgsDesc);
    bad.SetThunk(&kThrowDesc);
    auto I = [](int32_t i) { return AS3Value(i); };
    auto S = [&](const char* text) { return AS3Value(Str(text)); };
    const size_t before = movie_->GetIntervalTimerCount();
    const uint32_t every30 = call("setInterval", {fn, I(30), S("i")});
    const uint32_t t20 = call("setTimeout", {fn, I(20), S("t20")});
    call("setTimeout", {fn, I(0), S("t0"), I(2)});
    const uint32_t never = call("setTimeout", {fn, I(10), S("never")});
    call("setTimeout", {bad, I(5)});
    EXPECT_NE(every30, 0u);
    EXPECT_EQ(t20, every30 + 1); // the movie's ids, one after another
    call("clearTimeout", {AS3Value(never)});
    EXPECT_EQ(movie_->GetIntervalTimerCount(), before + 5);

    // 25 ms later (the advance's float time, 25,000 us) the due ones run in the order they were
    // made, not by due time.
    gCalls.clear();
    movie_->Advance(0.025f, 0, false);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"call t20", "call t0 2"})) << LogText(*log_);
    EXPECT_NE(LogText(*log_).find("Error #1009"), std::string::npos) << LogText(*log_);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(movie_->GetIntervalTimerCount(), before + 1); // the ended ones are dropped
    gCalls.clear();
    movie_->Advance(0.01f, 0, false);  // +35 ms: the interval's first call (due at +30), next at +60
    movie_->Advance(0.05f, 0, false);  // +85 ms: one call for the missed +60, the next at +90
    movie_->Advance(0.004f, 0, false); // +89 ms
    EXPECT_EQ(gCalls.size(), 2u);
    movie_->Advance(0.002f, 0, false); // +91 ms
    EXPECT_EQ(gCalls, (std::vector<std::string>{"call i", "call i", "call i"}));
    call("clearInterval", {AS3Value(every30)});
    movie_->Advance(0.1f, 0, false);
    EXPECT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(movie_->GetIntervalTimerCount(), before);

    // A timeout of 0 made by the frame's script runs in the next advance, before its frame.
    gCalls.clear();
    call("setTimeout", {fn, I(0), S("next")});
    EXPECT_TRUE(gCalls.empty());
    movie_->Advance(0.0f, 0, false);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"call next"}));
}

// getTimer is the movie's timer: the host's milliseconds since the movie started, or what a
// playback state recorded.
TEST_F(AS3MovieRootTest, GetTimerReadsTheMoviesTimer) {
    uint64_t recordedMs = 1234;
    loader_->SetState(RIr::kStateRecordPlayback,
                      MakePtr<FakePlaybackClock>([&recordedMs] { return recordedMs; }).Get());
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    VM* vm = root_->GetVM();
    GCPtr<Namespace> utils;
    utils.Adopt(vm->MakeInternedNamespace(kNamespacePublic, Str("flash.utils")));
    auto getTimer = [&] {
        AS3Value result;
        EXPECT_TRUE(vm->GetGlobalObject()->CallProperty(
            Multiname::FromValue(utils.Get(), AS3Value(Str("getTimer"))), result, 0, nullptr));
        return result;
    };
    EXPECT_EQ(getTimer().AsInt(), 1234);
    recordedMs = 5000;
    EXPECT_EQ(getTimer().AsInt(), 5000);
    // An int: the milliseconds past 2^31 wrap.
    recordedMs = 0x80000005ull;
    EXPECT_EQ(getTimer().AsInt(), INT32_MIN + 5);
}

namespace {

// Dispatchers off the display list by name, and what their listeners do besides recording.
std::vector<std::pair<const GCObject*, std::string>> gDispatcherNames;
std::function<void()> gOnBroadcast;

void RecordDispatcher(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    Event* e = argc ? Event::FromValue(argv[0]) : nullptr;
    std::string name = "?";
    for (const auto& entry : gDispatcherNames)
        if (e && entry.first == static_cast<const GCObject*>(e->GetCurrentTarget()))
            name = entry.second;
    gCalls.push_back(std::string(e ? e->GetType().ToCStr() : "not an event") + " " + name + "\n");
    if (gOnBroadcast) {
        std::function<void()> once = std::move(gOnBroadcast);
        gOnBroadcast = nullptr;
        once();
    }
}

const NativeMethodDesc kRecordDispatcherDesc = {
    RecordDispatcher,
    nullptr,
    "recordDispatcher",
    nullptr,
    PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount),
    nullptr};

} // namespace

// A player event sent to every dispatcher: the dispatchers that listen for it off the display
// list are listed once each by addEventListener and hear it from the last listed to the first;
// one that leaves during the walk is not reached, one listed during it is reached next time, and
// entries of dispatchers that left or were collected are removed by the walk.
TEST_F(AS3MovieRootTest, PlayerEventsReachListedDispatchersFromTheLastToTheFirst) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    ClassTraits* dispatcherClass = root_->FindClassByName(Str("flash.events.EventDispatcher"), nullptr);
    ASSERT_NE(dispatcherClass, nullptr);
    AS3Value made[4];
    EventDispatcher* d[4];
    gDispatcherNames.clear();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(dispatcherClass->GetInstanceTraits()->MakeInstance(made[i]));
        d[i] = EventDispatcher::FromObject(made[i].AsObject());
        ASSERT_NE(d[i], nullptr);
        gDispatcherNames.emplace_back(made[i].AsObject(), "d" + std::to_string(i));
    }
    AS3Value listener;
    listener.SetThunk(&kRecordDispatcherDesc);
    for (int i = 0; i < 3; ++i)
        d[i]->AddEventListener(Str("activate"), listener, false, 0, false);
    d[0]->AddEventListener(Str("deactivate"), listener, false, 0, false); // listed once still
    d[0]->AddEventListener(Str("enterFrame"), listener, false, 0, false); // not such an event
    EXPECT_EQ(root_->GetBroadcastDispatcherEntryCount(), 3u);

    PlayerEventRecord activate;
    activate.eventCode = 0x1000011;
    // The first listener reached (d2's) takes d1 off the list and lists d3.
    gOnBroadcast = [&] {
        root_->RemoveBroadcastDispatcher(d[1]);
        root_->AddBroadcastDispatcher(d[3]);
    };
    root_->BroadcastToDispatchers(activate);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"activate d2\n", "activate d0\n"}));
    EXPECT_EQ(root_->GetBroadcastDispatcherEntryCount(), 3u); // d1's entry went, d3's came

    // d3 has no activate listener and hears nothing; d0 is collected.
    gCalls.clear();
    made[0].SetUndefined();
    root_->ForceCollectGarbage(MovieRoot::kCollectFull);
    PlayerEventRecord deactivate;
    deactivate.eventCode = 0x1000012;
    d[2]->AddEventListener(Str("deactivate"), listener, false, 0, false);
    root_->BroadcastToDispatchers(deactivate);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"deactivate d2\n"}));
    EXPECT_EQ(root_->GetBroadcastDispatcherEntryCount(), 2u);

    // Every entry gone: the walk leaves an empty list.
    root_->RemoveBroadcastDispatcher(d[2]);
    root_->RemoveBroadcastDispatcher(d[3]);
    root_->BroadcastToDispatchers(activate);
    EXPECT_EQ(root_->GetBroadcastDispatcherEntryCount(), 0u);
    EXPECT_EQ(gCalls.size(), 1u);
}

// Clearing the stage unloads and removes everything in its list, the root clip first among them:
// the clip's own list is emptied and the stage forgets it; a focus held among them is dropped.
TEST_F(AS3MovieRootTest, ClearingTheStageRemovesItsChildrenTheRootClipAndTheirFocus) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptMovieOptions()));
    AS3Stage* stage = root_->GetStage();
    ASSERT_NE(stage, nullptr);
    Ptr<AS3Sprite> rootClip(RootClip());
    Ptr<AS3Sprite> clip(Clip());
    ASSERT_TRUE(rootClip);
    ASSERT_TRUE(clip);
    ASSERT_EQ(stage->GetChildCount(), 1u);
    ASSERT_EQ(stage->GetChildAt(0), rootClip.Get());
    // The clip's square goes to the stage beside the root clip; the clip stays in the root clip.
    ASSERT_GT(clip->GetChildCount(), 0u);
    Ptr<RIr::DisplayObjectBase> square(clip->GetChildAt(0));
    DisplayContainerOps::AddChildInternal(stage, square.Get());
    ASSERT_EQ(stage->GetChildCount(), 2u);
    ASSERT_EQ(square->GetParent(), stage);
    ASSERT_EQ(clip->GetParent(), rootClip.Get());
    movie_->SetFocusTo(clip.Get(), 0, RIr::kFocusByScript);
    ASSERT_EQ(movie_->GetFocusedObject(0).Get(), clip.Get());
    gCalls.clear();

    root_->ClearStage();
    EXPECT_EQ(stage->GetChildCount(), 0u);
    EXPECT_EQ(square->GetParent(), nullptr);
    EXPECT_TRUE(square->IsUnloaded());
    EXPECT_EQ(clip->GetParent(), nullptr);
    EXPECT_TRUE(clip->IsUnloaded());
    EXPECT_EQ(rootClip->GetParent(), nullptr);
    EXPECT_EQ(rootClip->GetChildCount(), 0u);
    EXPECT_EQ(movie_->GetFocusedObject(0).Get(), nullptr);
    EXPECT_EQ(root_->GetRootClip(), nullptr);
    // The movie plays on without the cleared objects.
    Step();
    Step();
    EXPECT_EQ(stage->GetChildCount(), 0u);
}
