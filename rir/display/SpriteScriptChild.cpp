// Children scripts of version-1 movies make in a sprite.
#include "rir/display/SpriteScriptChild.h"

#include "rir/display/InteractiveObjectMovie.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"

namespace Rediduduv {
namespace RIr {

// Makes a child for a script in three stages: pick the character description, have the movie
// create the instance, then put it in the sprite's display list. A missing sprite, movie,
// definition or instance ends in null before the list is touched.
DisplayObjectBase* CreateScriptChild(Sprite* sprite, const PlaceObjectInfo& place, const ASString& name,
                                     const CharacterCreateInfo* info, int32_t createFrame) {
    InteractiveObjectMovie* movie = sprite ? sprite->GetInteractiveMovie() : nullptr;
    if (!movie)
        return nullptr;
    CharacterCreateInfo found;
    if (info)
        found = *info;
    else if (MovieDefImpl* def = sprite->GetResourceMovieDef())
        found = def->GetCharacterCreateInfo(int32_t(place.characterId));
    if (!found.characterDef)
        return nullptr;
    found.byScript = true;
    Ptr<DisplayObjectBase> object =
        AdoptRef(movie->CreateCharacterInstance(found, sprite, int32_t(place.characterId)));
    if (!object)
        return nullptr;
    // Name and creation frame are set before the child enters the display list, so whatever the
    // insertion triggers already finds them in place.
    if (!name.IsEmpty() && object->IsDisplayObject())
        static_cast<DisplayObject*>(object.Get())->SetName(name);
    object->SetCreateFrame(createFrame);
    sprite->GetDisplayList().AddDisplayObject(sprite, place, object.Get(), true);
    if (!name.IsEmpty() && object->IsInteractive())
        movie->OnNamedInteractiveChildAdded(static_cast<InteractiveObject*>(object.Get()));
    // The local reference ends here, so the returned pointer relies on the display list's hold.
    return object.Get();
}

} // namespace RIr
} // namespace Rediduduv
