// MovieRoot's side of script timelines: the player sprites of script-made sprites (and the player
// fields of script-made text fields), the queued
// actions a goto's frame change drops and the frame actions of the new frame run before the
// goto returns.
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/Loader.h"
#include "as3/classes/display/glue/AS3Button.h"
#include "as3/classes/display/glue/ActionQueue.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/load/tags/text/EditTextDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The symbol of kind T that def exports for the object's class or its nearest script base
// class; the info's resource stays null when there is none.
template <class T> RIr::CharacterCreateInfo FindClassSymbol(AS3Object* object, RIr::MovieDefImpl* def) {
    RIr::CharacterCreateInfo info;
    for (Traits* t = object->GetTraits(); t && !static_cast<InstanceTraits*>(t)->GetClassDesc();
         t = t->GetParent()) {
        const RIr::ASString name = t->GetQualifiedName(true);
        RIr::ResourceBindData found;
        if (def->GetExportedResource(&found, name.ToCStr(), nullptr) && found.resource &&
            dynamic_cast<T*>(found.resource.Get())) {
            info.resource = found.resource.Get();
            info.characterDef = static_cast<RIr::CharacterDef*>(found.resource.Get());
            info.bindDef =
                found.binding ? static_cast<RIr::MovieDefImpl*>(found.binding->GetOwnerDef()) : def;
            break;
        }
    }
    return info;
}

} // namespace

bool MovieRoot::MakeScriptSprite(AS3Object* object, bool movieClip) {
    auto* display = DisplayObjectInstance::FromObject(object);
    if (!display || display->GetDisplayObject() || !movie_ || !stage_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    if (RIr::MovieDefImpl* running = GetRunningScriptMovieDef())
        def = running;
    if (!def)
        return false;
    const AS3DisplayObj::Kind kind = movieClip ? AS3DisplayObj::kKindMovieClip : AS3DisplayObj::kKindSprite;
    // The sprite joins its object; held weakly until it joins the display list, so an orphan stays
    // collectable.
    auto attach = [&](RIr::SpriteDef* timeline, RIr::MovieDefImpl* bindDef, int32_t id) -> Ptr<AS3Sprite> {
        Ptr<AS3Sprite> sprite = AdoptRef(
            new AS3Sprite(timeline, bindDef, movie_->GetObjectMovie(), nullptr, id, false, this, kind));
        if (!sprite)
            return nullptr;
        AS3DisplayObj* glue = sprite->GetGlue();
        glue->Attach(object);
        glue->ReleaseToPending();
        display->BindDisplayObject(sprite.Get());
        sprite->InitializeOnce();
        if (!sprite->IsInPlayList())
            sprite->AddToPlayList();
        return sprite;
    };
    // A class bound to a sprite symbol gets the symbol's timeline, its first frame's children
    // placed before the constructor goes on.
    RIr::CharacterCreateInfo symbol = FindClassSymbol<RIr::SpriteDef>(object, def);
    if (auto* timeline = static_cast<RIr::SpriteDef*>(symbol.characterDef)) {
        Ptr<AS3Sprite> sprite =
            attach(timeline, symbol.bindDef ? symbol.bindDef : def, int32_t(timeline->GetId()));
        if (!sprite)
            return false;
        sprite->ExecuteOwnFirstFrame();
        return true;
    }
    if (!emptySpriteDef_) {
        // Without movie data: the timeline answers no version and no frame rate of its own.
        emptySpriteDef_ = AdoptRef(new RIr::SpriteDef(nullptr));
        if (!emptySpriteDef_)
            return false;
        emptySpriteDef_->InitEmpty();
    }
    return attach(emptySpriteDef_.Get(), def, RIr::MovieDataDef::kEmptySpriteId) != nullptr;
}

bool MovieRoot::MakeLoaderSprite(LoaderInstance* loader) {
    if (!loader || loader->GetDisplayObject() || !movie_ || !stage_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    if (!def)
        return false;
    if (!emptySpriteDef_) {
        emptySpriteDef_ = AdoptRef(new RIr::SpriteDef(nullptr));
        if (!emptySpriteDef_)
            return false;
        emptySpriteDef_->InitEmpty();
    }
    Ptr<AS3Sprite> sprite =
        AdoptRef(new AS3Sprite(emptySpriteDef_.Get(), def, movie_->GetObjectMovie(), nullptr,
                               kLoaderCharacterId, false, this, AS3DisplayObj::kKindLoader));
    if (!sprite)
        return false;
    AS3DisplayObj* glue = sprite->GetGlue();
    glue->Attach(loader);
    glue->ReleaseToPending();
    loader->BindDisplayObject(sprite.Get());
    sprite->InitializeOnce();
    if (!sprite->IsInPlayList())
        sprite->AddToPlayList();
    return true;
}

bool MovieRoot::MakeScriptButton(AS3Object* object) {
    auto* display = DisplayObjectInstance::FromObject(object);
    if (!display || display->GetDisplayObject() || !movie_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    if (RIr::MovieDefImpl* running = GetRunningScriptMovieDef())
        def = running;
    if (!def)
        return false;
    // The symbol exported for the class or its nearest script base class, in that movie only.
    RIr::CharacterCreateInfo info = FindClassSymbol<RIr::ButtonDef>(object, def);
    if (!info.characterDef)
        info = def->GetCharacterCreateInfo(RIr::MovieDataDef::kEmptyButtonId);
    Ptr<RIr::CharacterDef> own;
    if (!info.characterDef) {
        own = AdoptRef<RIr::CharacterDef>(new RIr::ButtonDef());
        info.characterDef = own.Get();
    }
    if (!info.characterDef)
        return false;
    if (!info.bindDef)
        info.bindDef = def;
    Ptr<RIr::DisplayObjectBase> made =
        AdoptRef(CreateCharacter(movie_->GetObjectMovie(), info, nullptr, kLoaderCharacterId));
    auto* button = dynamic_cast<AS3Button*>(made.Get());
    if (!button)
        return false;
    AS3DisplayObj* glue = button->GetGlue();
    glue->Attach(object);
    glue->ReleaseToPending();
    display->BindDisplayObject(button);
    return true;
}

bool MovieRoot::MakeScriptTextField(AS3Object* object) {
    auto* display = DisplayObjectInstance::FromObject(object);
    if (!display || display->GetDisplayObject() || !movie_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    if (!def)
        return false;
    // The movie data's reserved empty field, through the character factory.
    RIr::CharacterCreateInfo info = def->GetCharacterCreateInfo(RIr::MovieDataDef::kEmptyEditTextId);
    // A movie data made before the text support was installed lacks it: the same default then.
    Ptr<RIr::CharacterDef> own;
    if (!info.characterDef) {
        own =
            AdoptRef<RIr::CharacterDef>(RIr::EditTextDef::CreateDefault(movie_->GetObjectMovie()->GetHeap()));
        info.characterDef = own.Get();
    }
    if (!info.characterDef)
        return false;
    if (!info.bindDef)
        info.bindDef = def;
    // A loaded movie's script makes fields of that movie.
    if (RIr::MovieDefImpl* scriptDef = GetRunningScriptMovieDef())
        info.bindDef = scriptDef;
    Ptr<RIr::DisplayObjectBase> made = AdoptRef(
        CreateCharacter(movie_->GetObjectMovie(), info, nullptr, RIr::MovieDataDef::kEmptyEditTextId));
    auto* field = made ? AS3TextField::FromDisplayObject(made.Get()) : nullptr;
    if (!field)
        return false;
    AS3DisplayObj* glue = field->GetGlue();
    glue->Attach(object);
    // Held weakly until the field joins the display list: an orphan stays collectable.
    glue->ReleaseToPending();
    display->BindDisplayObject(field);
    field->SetWidth(100.0);
    field->SetHeight(100.0);
    field->SetTextValue("", true, true);
    return true;
}

void MovieRoot::RemoveQueuedActionsOf(RIr::DisplayObjectBase* object) {
    if (queue_)
        queue_->ClearPendingReferences(3, object);
}

void MovieRoot::RunGotoFrameActions() {
    if (!queue_ || !movie_)
        return;
    // Movies before version 10 leave the new frame's scripts to the next frame phase.
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    if (!def || !def->GetDataDef() || def->GetDataDef()->GetVersion() < 10)
        return;
    // A goto from a handler of the phase's own broadcasts does not start the phase again (it
    // would recurse without end); the running walk still queues the due scripts.
    if (!gotoPhaseRunning_) {
        gotoPhaseRunning_ = true;
        RunFrameScriptStep();
        gotoPhaseRunning_ = false;
    }
    if (queue_->IsExecuting() || gotoActionsRunning_)
        return;
    gotoActionsRunning_ = true;
    queue_->ExecuteActionLevel(0);
    queue_->ExecuteActionLevel(1);
    queue_->ExecuteActionLevel(3);
    gotoActionsRunning_ = false;
}

} // namespace AS3
} // namespace Rediduduv
