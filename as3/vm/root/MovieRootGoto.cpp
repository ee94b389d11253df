// MovieRoot's side of script timelines: the player sprites of script-made sprites, the queued
// actions a goto's frame change drops and the frame actions of the new frame run before the
// goto returns.
#include "as3/classes/display/DisplayClasses.h"
#include "as3/vm/root/AS3MovieRoot.h"
#include "as3/vm/root/ActionQueue.h"
#include "as3/vm/root/DisplayGlue.h"
#include "rir/display/Sprite.h"
#include "rir/load/MovieDataDef.h"
#include "rir/load/MovieDefImpl.h"
#include "rir/load/tags/SpriteDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

bool MovieRoot::MakeScriptSprite(AS3Object* object, bool movieClip) {
    auto* display = DisplayObjectInstance::FromObject(object);
    if (!display || display->GetDisplayObject() || !movie_ || !stage_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    if (!def)
        return false;
    if (!emptySpriteDef_) {
        // Without movie data: the timeline answers no version and no frame rate of its own.
        emptySpriteDef_ = AdoptRef(new RIr::SpriteDef(nullptr));
        if (!emptySpriteDef_)
            return false;
        emptySpriteDef_->InitEmpty();
    }
    Ptr<AS3Sprite> sprite = AdoptRef(new AS3Sprite(
        emptySpriteDef_.Get(), def, movie_->GetObjectMovie(), nullptr, RIr::MovieDataDef::kEmptySpriteId,
        false, this, movieClip ? AS3DisplayObj::kKindMovieClip : AS3DisplayObj::kKindSprite));
    if (!sprite)
        return false;
    AS3DisplayObj* glue = sprite->GetGlue();
    glue->Attach(object);
    // Held weakly until the sprite joins the display list: an orphan stays collectable.
    glue->ReleaseToPending();
    display->BindDisplayObject(sprite.Get());
    sprite->InitializeOnce();
    if (!sprite->IsInPlayList())
        sprite->AddToPlayList();
    return true;
}

void MovieRoot::RemoveQueuedActionsOf(RIr::DisplayObjectBase* object) {
    if (queue_)
        queue_->ClearPendingReferences(3, object);
}

void MovieRoot::RunGotoFrameActions(AS3DisplayObj* glue, RIr::Sprite* sprite) {
    if (!queue_ || !glue || !sprite)
        return;
    if (glue->HasFlag(AS3DisplayObj::kFlagFrameScriptPending)) {
        glue->ClearFlag(AS3DisplayObj::kFlagFrameScriptPending);
        glue->QueueFrameScript(sprite->GetCurrentFrame());
    }
    if (queue_->IsExecuting())
        return;
    queue_->ExecuteActionLevel(0);
    queue_->ExecuteActionLevel(1);
    queue_->ExecuteActionLevel(3);
}

} // namespace AS3
} // namespace Rediduduv
