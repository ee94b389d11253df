// Sprite: construction and lifetime, the companions made on demand, the script-facing
// operations and the play-list rule. The timeline lives in SpriteTimeline.cpp, hit testing and
// input in SpriteHitTest.cpp.

#include "rir/display/Sprite.h"

#include <cstddef>
#include <vector>

#include "kernel/log/Log.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/SpriteMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

Sprite::Sprite(FrameTimeline* def, MovieDefImpl* bindingDef, InteractiveObjectMovie* movie,
               DisplayObjContainer* parent, int32_t id, bool isLoadedRoot)
    : DisplayObjContainer(bindingDef, movie, parent, id), def_(def) {
    if (def_)
        def_->AddHolder();
    spriteMovie_ = dynamic_cast<SpriteMovie*>(movie);
    if (def && (def->GetResourceTypeCode() & kResourceTypeKindMask) == kResourceTypeSpriteDef) {
        spriteFlags_ |= kSpriteDefinitionIsSprite;
        // Only a grid the definition has is applied: an all-zero grid would mark the object scaled.
        if (const SpriteDef* spriteDef = dynamic_cast<const SpriteDef*>(def)) {
            if (const Render::RectF* grid = spriteDef->GetScale9Grid())
                SetScale9Grid(*grid);
        }
    }
    SetFlags(kFlagSprite);
    spriteFlags_ &= uint8_t(~kSpriteHasLooped);
    if (spriteMovie_) {
        if (parent && !isLoadedRoot && parent->GetResourceMovieDef() != bindingDef)
            loadedDefEntry_ = spriteMovie_->BindLoadedMovieDef(bindingDef, true);
        else if (isLoadedRoot)
            loadedDefEntry_ = spriteMovie_->BindLoadedMovieDef(bindingDef, false);
    }
}

Sprite::~Sprite() {
    if (def_)
        def_->DropHolder();
    DestroySoundRecord();
    displayList_.Clear(this);
    if (hitArea_) {
        // The hit area must not keep pointing at a dead owner.
        if (Sprite* hitArea = GetHitAreaSprite(); hitArea && hitArea->hitAreaOwner_ == this)
            hitArea->hitAreaOwner_ = nullptr;
        hitArea_->Release();
        hitArea_ = nullptr;
    }
    if (drawing_) {
        DetachDrawingNode();
        drawing_->ReleaseDrawing();
        drawing_ = nullptr;
    }
    if (loadedDefEntry_ && spriteMovie_) {
        spriteMovie_->ReleaseLoadedMovieDef(loadedDefEntry_);
        loadedDefEntry_ = nullptr;
    }
}

void Sprite::SetSpriteScript(SpriteScriptInterface* script) {
    script_ = script;
    SetScriptInterfaceOffset(script);
}

// ---- Companions ----

void Sprite::SetSoundRecord(SpriteSoundRecord* record) {
    if (record == soundRecord_)
        return;
    DestroySoundRecord();
    soundRecord_ = record;
}

void Sprite::DestroySoundRecord() {
    SpriteSoundRecord* record = soundRecord_;
    soundRecord_ = nullptr;
    delete record;
}

bool Sprite::HasActiveSounds() const {
    return soundRecord_ && soundRecord_->HasActiveSounds();
}

void Sprite::StopStreamSound() {
    if (soundRecord_)
        soundRecord_->StopStreamSound();
}

namespace {

// Runs own on the sprite, then on every sprite below it through sprite children, parents before
// children and each list in order, on a stack kept between walks (a walk started within one
// works above its frames) rather than through a call per level.
template <class Own> void WalkSprites(Sprite* top, Own own) {
    struct Frame {
        Sprite* sprite;
        size_t next;
    };
    static thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    own(top);
    stack.push_back(Frame{top, 0});
    while (stack.size() > base) {
        Frame& f = stack.back();
        const DisplayList& list = f.sprite->GetDisplayList();
        if (f.next >= list.GetCount()) {
            stack.pop_back();
            continue;
        }
        DisplayObjectBase* child = list.GetAt(f.next++);
        if (!child->IsSprite())
            continue;
        auto* sprite = static_cast<Sprite*>(child);
        own(sprite);
        stack.push_back(Frame{sprite, 0});
    }
}

// Runs stop on a sprite's record. A sprite whose last sound was stopped applies its play-list
// rule again: nothing else would take it out of the list.
template <class Stop> void SpriteStopSounds(Sprite* sprite, SpriteSoundRecord* record, Stop stop) {
    if (record && record->HasActiveSounds()) {
        stop(record);
        // Not while it unloads: the play list lets go of it then anyway.
        if (!record->HasActiveSounds() && !sprite->IsUnloaded() && sprite->GetDepth() >= -1 &&
            !sprite->HasFlag(DisplayObjectBase::kFlagUnloadDelivered))
            sprite->UpdateOptimizedPlayList();
    }
}

} // namespace

void Sprite::StopActiveSounds() {
    WalkSprites(this, [](Sprite* sprite) {
        SpriteStopSounds(sprite, sprite->soundRecord_,
                         [](SpriteSoundRecord* record) { record->StopActiveSounds(); });
    });
}

void Sprite::StopActiveSoundsByResource(Resource* resource) {
    WalkSprites(this, [resource](Sprite* sprite) {
        SpriteStopSounds(sprite, sprite->soundRecord_, [resource](SpriteSoundRecord* record) {
            record->StopActiveSoundsByResource(resource);
        });
    });
}

void Sprite::StopAllSounds() {
    WalkSprites(this, [](Sprite* sprite) {
        SpriteStopSounds(sprite, sprite->soundRecord_,
                         [](SpriteSoundRecord* record) { record->StopAllSounds(); });
    });
}

void Sprite::SetPause(bool pause) {
    // Other interactive children have no sounds to pause.
    WalkSprites(this, [pause](Sprite* sprite) {
        if (sprite->soundRecord_)
            sprite->soundRecord_->SetPause(pause);
    });
}

DrawingContext* Sprite::GetDrawingContext() {
    if (!drawing_) {
        if (!spriteMovie_)
            return nullptr;
        // A mask on the sprite is taken off while the drawing's node goes in, then set again.
        Ptr<DisplayObject> mask = GetMask();
        if (mask)
            SetMask(nullptr, true);
        drawing_ = spriteMovie_->CreateDrawing(this);
        if (drawing_)
            AttachDrawingNode();
        if (mask)
            SetMask(mask.Get(), true);
        if (!drawing_)
            return nullptr;
    }
    return drawing_->GetDrawingContext();
}

void Sprite::AttachDrawingNode() {
    Render::TreeContainer* drawingNode = drawing_->GetDrawingContainer();
    if (!drawingNode)
        return;
    // The sprite's node is wrapped so the drawing sits below a children node of its own: the
    // display list keeps its render indexes unshifted.
    auto* wrapper = static_cast<Render::TreeContainer*>(WrapRenderNode());
    if (!wrapper || !wrapper->Insert(0, drawingNode))
        Log::LogError(GetLog(), "Sprite: drawing of object %d not placed in the render tree\n", int(GetId()));
}

void Sprite::DetachDrawingNode() {
    Render::TreeContainer* drawingNode = drawing_->GetDrawingContainer();
    auto* node = static_cast<Render::TreeContainer*>(PeekRenderNode());
    if (drawingNode && node && node->GetChildCount() > 0 && node->GetChild(0) == drawingNode)
        node->Remove(0, 1);
}

Render::TreeContainer* Sprite::GetChildrenRenderContainer() {
    if (drawing_) {
        // With a drawing, the children live in the wrapper's second node.
        Render::TreeContainer* drawingNode = drawing_->GetDrawingContainer();
        auto* node = static_cast<Render::TreeContainer*>(PeekRenderNode());
        if (drawingNode && node && node->GetChildCount() > 1 && node->GetChild(0) == drawingNode)
            return static_cast<Render::TreeContainer*>(node->GetChild(1));
    }
    return DisplayObjContainer::GetChildrenRenderContainer();
}

// ---- Display object operations ----

CharacterDef* Sprite::GetCharacterDef() const {
    return def_.Get();
}

void Sprite::SetVisible(bool visible) {
    DisplayObjContainer::SetVisible(visible);
    InteractiveObjectMovie* movie = GetInteractiveMovie();
    const bool noAdvance = !visible && movie && (movie->GetFlags() & MovieImpl::kFlagNoInvisibleAdvance);
    if (noAdvance != HasInteractiveFlag(kNoAdvanceInherited)) {
        SetInteractiveFlags(noAdvance ? uint32_t(kNoAdvanceInherited) : 0u,
                            noAdvance ? 0u : uint32_t(kNoAdvanceInherited));
        UpdateOptimizedPlayList();
    }
    PropagateNoAdvance(kNoAdvanceInherited);
}

void Sprite::ClearDisplayList() {
    displayList_.Clear(this);
    if (script_)
        script_->OnDisplayListCleared();
    RemoveFromPlayLists();
}

bool Sprite::OnEvent(const DisplayEvent& event) {
    return script_ ? script_->OnEvent(event) : false;
}

bool Sprite::OnUnloading() {
    if (!BeginUnloading())
        return false;
    return FinishUnloading(displayList_.UnloadAll(this));
}

bool Sprite::OnEventUnload() {
    StartEventUnload();
    displayList_.Clear(this);
    return FinishEventUnload();
}

bool Sprite::StartEventUnload() {
    SetFlags(kFlagUnloaded);
    DestroySoundRecord();
    if (hitArea_)
        SetHitArea(nullptr);
    return true;
}

bool Sprite::FinishEventUnload() {
    return DisplayObjContainer::OnEventUnload();
}

void Sprite::CopyPhysicalProperties(DisplayObjectBase* source) {
    // The base passes the source on to the script side itself.
    DisplayObjContainer::CopyPhysicalProperties(source);
}

// ---- Container operations ----

DisplayObjectBase* Sprite::AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) {
    DisplayObjectBase* placed = script_ ? script_->AddDisplayObject(place, name) : nullptr;
    // A timeline child belongs to the frame that placed it: a backward goto drops it by that frame.
    if (placed)
        placed->SetCreateFrame(int32_t(currentFrame_));
    return placed;
}

void Sprite::ReplaceDisplayObject(const PlaceObjectInfo& place, const ASString& name,
                                  DisplayObjectBase** out) {
    DisplayObjectBase* placed = nullptr;
    DisplayObjContainer::ReplaceDisplayObject(place, name, &placed);
    if (placed)
        placed->SetCreateFrame(int32_t(currentFrame_));
    if (out)
        *out = placed;
}

void Sprite::ExecuteDefinitionTags(CharacterDef* def) {
    // Imported definitions run their one-time tags on this sprite. Nested imports are bound
    // by the bind process; without a binding to follow, only the definition's own tags run.
    FrameTimeline* timeline = dynamic_cast<FrameTimeline*>(def);
    if (!timeline)
        return;
    const uint32_t loaded = timeline->GetLoadingFrame();
    for (uint32_t frame = 0; frame < loaded; ++frame) {
        FrameTagList tags;
        if (!timeline->GetInitActionTags(&tags, frame))
            continue;
        for (uint32_t i = 0; i < tags.count; ++i) {
            FrameTag* tag = tags.tags[i];
            if (tag && !tag->IsInitImportActionsTag())
                tag->ExecuteWithPriority(this);
        }
    }
}

void Sprite::SetName(const ASString& name) {
    DisplayObject::SetName(name);
    // The display list's name cache may now answer a stale object; counting a change drops it.
    displayList_.CountChange();
}

void Sprite::SetRootOfLoadedMovie(bool isRoot) {
    if (!isRoot || !spriteMovie_ || loadedDefEntry_)
        return;
    loadedDefEntry_ = spriteMovie_->BindLoadedMovieDef(GetResourceMovieDef(), false);
}

// ---- Advancing ----

int32_t Sprite::CheckAdvanceStatus(bool inList) {
    const bool canAdvance =
        !HasInteractiveFlag(kNoAdvanceLocal | kNoAdvanceInherited) && !HasFlag(kFlagMarkedForRemoval);
    if (canAdvance && (GetPlayState() == kPlaying || HasActiveSounds()))
        return inList ? 0 : 1;
    const bool scriptNeeds = script_ && script_->NeedsAdvance();
    if (inList)
        return (!canAdvance || !scriptNeeds) ? -1 : 0;
    return (canAdvance && scriptNeeds) ? 1 : 0;
}

size_t Sprite::NoAdvanceChildCount() const {
    return displayList_.GetCount();
}

DisplayObjectBase* Sprite::NoAdvanceChild(size_t index) const {
    return displayList_.GetAt(index);
}

} // namespace RIr
} // namespace Rediduduv
