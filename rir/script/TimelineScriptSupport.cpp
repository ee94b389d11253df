// TimelineScriptSupport: movies whose script root only plays timelines: a root sprite at level 0,
// sprites that step their frames and place their children, shapes drawn through their meshes.
#include "rir/script/TimelineScriptSupport.h"

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeShape.h"
#include "render/math/Matrix2x4.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/display/DisplayList.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeBaseCharacterDef.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/MovieImplObjectLink.h"
#include "rir/text/StaticTextCharacter.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace RIr {

namespace {

const uint32_t kTimelineSupportLogType = 0x31000;

// Keeps the movie-view heap alive until the movie that lives in it is gone.
class TimelineMemoryContext : public MemoryContext {
public:
    explicit TimelineMemoryContext(Heap* heap) : heap_(heap) {
        if (heap_)
            heap_->AddRef();
    }
    ~TimelineMemoryContext() override {
        if (heap_)
            heap_->Release();
    }

private:
    Heap* heap_;
};

// A sprite that is its own script side: each advance steps the timeline, and placements make the
// child of the character the definition names.
class TimelineSprite final : public Sprite, private SpriteScriptInterface {
public:
    TimelineSprite(FrameTimeline* def, MovieDefImpl* bindingDef, InteractiveObjectMovie* movie,
                   DisplayObjContainer* parent, int32_t id, bool isLoadedRoot)
        : Sprite(def, bindingDef, movie, parent, id, isLoadedRoot) {
        SetSpriteScript(this);
        // There is no script object to wait for: frames run from the start.
        SetFlags(kFlagScriptObjectConstructed);
    }

    // A placed clip joins the play list behind its parent and shows its first frame at once, as
    // the level sprites do when the movie starts.
    bool OnEventLoad() override {
        bool result = Sprite::OnEventLoad();
        JoinPlayListBehindParent();
        ExecuteFirstFrame();
        return result;
    }

private:
    void AdvanceFrame(bool nextFrame, float framePosition) override {
        (void)framePosition;
        StepTimeline(nextFrame);
        AdvanceTimelineSounds(nextFrame);
    }
    // Ran frames keep the sprite advancing: it joins the optimized play list.
    void OnFrameTagsExecuted(uint32_t frame) override {
        (void)frame;
        if (IsInPlayList())
            AddToOptimizedPlayList();
        ClearFlags(kFlagFirstFramePending);
    }
    DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) override;
};

// A shape, a morph or an image shape: a display object that draws its definition's mesh.
class TimelineShape final : public DisplayObject {
public:
    TimelineShape(CharacterDef* def, MovieDefImpl* bindingDef, DisplayObjectMovie* movie,
                  DisplayObjectBase* parent, int32_t id)
        : DisplayObject(movie, parent, id), def_(def), bindingDef_(bindingDef) {}

    CharacterDef* GetCharacterDef() const override { return def_.Get(); }
    MovieDefImpl* GetResourceMovieDef() const override { return bindingDef_.Get(); }
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override {
        return m.EncloseTransform(def_->GetBounds());
    }
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override {
        return def_->DefPointTestLocal(point, (flags & 1) != 0);
    }
    Render::TreeNode* CreateRenderNode(Render::Context* context) override {
        return ShapeBaseCharacterDef::CreateRenderNode(def_.Get(), context, bindingDef_.Get());
    }

private:
    Ptr<CharacterDef> def_;
    Ptr<MovieDefImpl> bindingDef_;
};

// The script root: sets up the level-0 sprite and makes the characters; everything script
// would do answers nothing.
class TimelineMovieRoot final : public MovieRoot, private MovieImplCharacterFactory {
public:
    TimelineMovieRoot(MovieImpl* movie, Heap* heap) : movie_(movie) {
        memory_ = AdoptRef(new TimelineMemoryContext(heap));
        movie_->SetCharacterFactory(this);
    }
    ~TimelineMovieRoot() override = default;

    uint8_t GetAVMVersion() const override { return 2; }
    MemoryContext* GetMemoryContext() const override {
        if (memory_)
            memory_->AddRef();
        return memory_.Get();
    }
    Value::ObjectInterface* CreateObjectInterface() override { return nullptr; }

    bool SetRootMovie(MovieDef* def) override {
        auto* defImpl = dynamic_cast<MovieDefImpl*>(def);
        if (!defImpl || !defImpl->GetDataDef())
            return false;
        Ptr<TimelineSprite> root = AdoptRef(
            new TimelineSprite(defImpl->GetDataDef(), defImpl, movie_->GetObjectMovie(), nullptr, 0, true));
        if (!root)
            return false;
        return movie_->SetLevelMovie(0, root.Get(), def);
    }
    void AdvanceFrame(bool frameStepped) override { (void)frameStepped; }
    void BroadcastEnterFrame() override {}
    void FlushActions() override {}
    void ProcessLoadRequest(LoadQueueEntry* request, LoadStates* states) override {
        (void)request;
        (void)states;
        Log::LogMessage(movie_->GetLog(), &kTimelineSupportLogType,
                        "Load request ignored: this player runs no script");
    }
    void ShutdownMovieContent() override { movie_->ClearPlayList(); }
    void UnloadRootMovie() override {
        while (movie_->GetLevelCount() > 0)
            movie_->UnloadLevel(movie_->GetLevelNumberAt(movie_->GetLevelCount() - 1));
    }
    void ForceCollectGarbage(int32_t kind) override { (void)kind; }
    void SuspendGarbageCollection(bool suspend) override { (void)suspend; }
    void ScheduleGarbageCollection(int32_t kind) override { (void)kind; }

    void CreateString(Value* out, const char* text) override {
        (void)text;
        *out = Value();
    }
    void CreateStringW(Value* out, const char16_t* text) override {
        (void)text;
        *out = Value();
    }
    void CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount) override {
        (void)className;
        (void)args;
        (void)argCount;
        *out = Value();
    }
    void CreateArray(Value* out) override { *out = Value(); }
    void CreateFunction(Value* out, FunctionHandler* handler, void* userData) override {
        (void)handler;
        (void)userData;
        *out = Value();
    }
    bool SetVariable(const char* path, const Value& value, SetVarType mode) override {
        (void)path;
        (void)value;
        (void)mode;
        return false;
    }
    bool Invoke(const char* path, Value* result, const Value* args, uint32_t argCount) override {
        (void)path;
        (void)result;
        (void)args;
        (void)argCount;
        return false;
    }
    bool FindDisplayObjectByPath(Value* out, const char* path) override {
        (void)out;
        (void)path;
        return false;
    }

private:
    DisplayObjectBase* CreateCharacter(InteractiveObjectMovie* movie, const CharacterCreateInfo& info,
                                       DisplayObjContainer* parent, int32_t id) override {
        CharacterDef* def = info.characterDef;
        switch (def->GetCharacterType()) {
        case CharacterDef::kCharacterSprite:
            if (auto* timeline = dynamic_cast<FrameTimeline*>(def))
                return new TimelineSprite(timeline, info.bindDef, movie, parent, id, false);
            return nullptr;
        case CharacterDef::kCharacterShape:
            return new TimelineShape(def, info.bindDef, movie, parent, id);
        case CharacterDef::kCharacterEditText:
            if (auto* editDef = dynamic_cast<EditTextDef*>(def))
                return new Rediduduv::TextField(editDef, info.bindDef, movie, parent, id);
            return nullptr;
        case CharacterDef::kCharacterStaticText:
            if (auto* text = dynamic_cast<StaticTextDef*>(def))
                return new StaticTextCharacter(text, info.bindDef, movie, parent, id);
            return nullptr;
        default:
            return nullptr; // MovieImpl logs the kind it could not make
        }
    }

    MovieImpl* movie_;
    Ptr<MemoryContext> memory_;
};

// A timeline child at the placement's depth that the placement names again (same character, name
// and creation frame): a frame played a second time moves it instead of making another.
bool TimelineSpriteReuses(DisplayObjectBase* child, const PlaceObjectInfo& place, const ASString& name,
                          int32_t frame) {
    if (!child || child->GetDepth() < -1 || child->GetId() != int32_t(place.characterId) ||
        child->GetCreateFrame() != frame)
        return false;
    if (!child->IsInteractive() || !child->IsDisplayObject())
        return true;
    return static_cast<DisplayObject*>(child)->GetName() == name;
}

DisplayObjectBase* TimelineSprite::AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) {
    MovieDefImpl* def = GetResourceMovieDef();
    CharacterCreateInfo info;
    if (def)
        info = def->GetCharacterCreateInfo(int32_t(place.characterId));
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!info.characterDef || !movie) {
        Log::LogMessage(GetLog(), &kTimelineSupportLogType, "Sprite::AddDisplayObject(): unknown cid = %d",
                        int(place.characterId & 0xFFFF));
        return nullptr;
    }
    const int32_t frame = int32_t(GetCurrentFrame());
    DisplayObjectBase* present = displayList_.GetAtDepth(place.depth);
    if (TimelineSpriteReuses(present, place, name, frame)) {
        displayList_.MoveDisplayObject(this, place);
        return nullptr;
    }
    Ptr<DisplayObjectBase> object =
        AdoptRef(movie->CreateCharacterInstance(info, this, int32_t(place.characterId)));
    if (!object)
        return nullptr;
    if (!name.IsEmpty() && object->IsDisplayObject())
        static_cast<DisplayObject*>(object.Get())->SetName(name);
    object->SetCreateFrame(frame);
    // Whatever else stands at the depth gives way.
    displayList_.AddDisplayObject(this, place, object.Get(), true);
    if (!name.IsEmpty() && object->IsInteractive())
        movie->OnNamedInteractiveChildAdded(static_cast<InteractiveObject*>(object.Get()));
    // The display list holds it now.
    return object.Get();
}

} // namespace

Heap* TimelineScriptSupport::CreateMovieViewHeap(const char* name, const MemoryParams& params,
                                                 bool debugHeap) {
    HeapDesc desc = params.desc;
    if (debugHeap)
        desc.flags |= HeapDesc::kExcludeFromTotals;
    return GetGlobalHeap()->CreateHeap(name ? name : "MovieView", desc);
}

MovieImpl* TimelineScriptSupport::CreateMovie(Heap* heap, const MemoryParams& params,
                                              void* renderThreadObject) {
    (void)params; // no script memory context to configure
    MovieImpl* movie = MovieImpl::Create(heap, renderThreadObject);
    if (!movie)
        return nullptr;
    // The root lives in the global heap: it holds the context that keeps the movie's heap.
    Ptr<TimelineMovieRoot> root = AdoptRef(new TimelineMovieRoot(movie, heap));
    if (!root) {
        movie->Release();
        return nullptr;
    }
    movie->AttachScriptRoot(root.Get());
    return movie;
}

} // namespace RIr
} // namespace Rediduduv
