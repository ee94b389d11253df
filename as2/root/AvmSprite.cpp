// Sprites of script-2 movies: timeline steps and placements.
#include "as2/root/AvmSprite.h"

#include <cstdio>

#include "kernel/log/Log.h"
#include "rir/display/DisplayList.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/InteractiveObjectMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {

namespace {

const uint32_t kSpriteLogType = 0x31000;

// A child at the placement's depth that the placement names again (same character, name and
// creation frame): a frame played a second time moves it instead of making another.
bool SpriteReusesChild(RIr::DisplayObjectBase* child, const RIr::PlaceObjectInfo& place,
                       const RIr::ASString& name, int32_t frame) {
    // The creation frame tells a replay from a new placement: a child of character 7 made on frame
    // 5 matches when frame 5 places 7 again, but not when frame 9 does.
    if (!child || child->GetDepth() < -1 || child->GetId() != int32_t(place.characterId) ||
        child->GetCreateFrame() != frame)
        return false;
    // Other kinds of children match on character and frame alone; their name is not compared.
    if (!child->IsInteractive() || !child->IsDisplayObject())
        return true;
    return static_cast<RIr::DisplayObject*>(child)->GetName() == name;
}

} // namespace

void AvmSprite::SetLevel(int32_t level) {
    SetLevelNumber(level);
    char text[24];
    // The longest int takes 11 characters, so prefix, number and terminator need at most 18 of the
    // 24 bytes.
    std::snprintf(text, sizeof(text), "_level%d", int(level));
    if (RIr::ASStringPool* pool = sprite_->GetStringPool())
        sprite_->SetName(pool->CreateStringRef(text));
}

AS2Sprite::AS2Sprite(RIr::FrameTimeline* def, RIr::MovieDefImpl* bindingDef,
                     RIr::InteractiveObjectMovie* movie, RIr::DisplayObjContainer* parent, int32_t id,
                     bool isLoadedRoot)
    : Sprite(def, bindingDef, movie, parent, id, isLoadedRoot), glue_(this) {
    // AdvanceFrame, OnFrameTagsExecuted and AddDisplayObject are private here; the Sprite base
    // reaches them through this pointer, which the destructor clears before the base part is torn
    // down.
    SetSpriteScript(this);
    // No script constructor to wait for: frames run from the start.
    SetFlags(kFlagScriptObjectConstructed);
}

AS2Sprite::~AS2Sprite() {
    SetSpriteScript(nullptr);
}

bool AS2Sprite::OnEventLoad() {
    const bool result = Sprite::OnEventLoad();
    // Joining comes before the first frame runs because OnFrameTagsExecuted adds the sprite to the
    // optimized list only if it is already in the play list.
    JoinPlayListBehindParent();
    ExecuteFirstFrame();
    return result;
}

void AS2Sprite::AdvanceFrame(bool nextFrame, float framePosition) {
    (void)framePosition;
    StepTimeline(nextFrame);
    AdvanceTimelineSounds(nextFrame);
}

void AS2Sprite::OnFrameTagsExecuted(uint32_t frame) {
    (void)frame;
    if (IsInPlayList())
        AddToOptimizedPlayList();
    // Cleared whether or not the sprite is in a play list.
    ClearFlags(kFlagFirstFramePending);
}

RIr::DisplayObjectBase* AS2Sprite::AddDisplayObject(const RIr::PlaceObjectInfo& place,
                                                    const RIr::ASString& name) {
    RIr::MovieDefImpl* def = GetResourceMovieDef();
    RIr::CharacterCreateInfo info;
    if (def)
        info = def->GetCharacterCreateInfo(int32_t(place.characterId));
    RIr::InteractiveObjectMovie* movie = GetInteractiveMovie();
    if (!info.characterDef || !movie) {
        // The message shows only the low 16 bits of the id, so 65538 prints as 2, while the lookup
        // used the full value.
        Log::LogMessage(GetLog(), &kSpriteLogType, "Sprite::AddDisplayObject(): unknown cid = %d",
                        int(place.characterId & 0xFFFF));
        return nullptr;
    }
    const int32_t frame = int32_t(GetCurrentFrame());
    // A reused child is moved and null is returned, as on failure: a non-null result means a new
    // child.
    if (SpriteReusesChild(displayList_.GetAtDepth(place.depth), place, name, frame)) {
        displayList_.MoveDisplayObject(this, place);
        return nullptr;
    }
    Ptr<RIr::DisplayObjectBase> object =
        AdoptRef(movie->CreateCharacterInstance(info, this, int32_t(place.characterId)));
    if (!object)
        return nullptr;
    if (!name.IsEmpty() && object->IsDisplayObject())
        static_cast<RIr::DisplayObject*>(object.Get())->SetName(name);
    // SpriteReusesChild compares this stamp when the frame plays again; without it the child would
    // not be recognised reliably.
    object->SetCreateFrame(frame);
    displayList_.AddDisplayObject(this, place, object.Get(), true);
    if (!name.IsEmpty() && object->IsInteractive())
        movie->OnNamedInteractiveChildAdded(static_cast<RIr::InteractiveObject*>(object.Get()));
    // The pointer carries no reference for the caller: the local Ptr drops its own on return.
    return object.Get();
}

} // namespace AS2
} // namespace Rediduduv
