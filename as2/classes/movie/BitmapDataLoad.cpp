// BitmapData.loadBitmap: a new BitmapData over an image the movie exports (or a protocol image).
#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/movie/BitmapDataClass.h"
#include "render/resource/Resource.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

// Looks the id up through the movie of the current target and wraps the image found in a new
// script object. The result starts as null, so each early return leaves null behind. Script
// construction is not involved, so Init is called here, before SetImage.
void BitmapDataLoadBitmap(const FnCall& call) {
    call.result->SetNull();
    if (call.argCount < 1)
        return;
    Environment* env = call.env;
    RIr::ASString id = call.Arg(0)->ToString(env);
    RIr::DisplayObjectBase* target = env->GetTarget();
    RIr::MovieImpl* movie = target ? RIr::MovieImpl::FromObjectMovie(target->GetMovie()) : nullptr;
    RIr::MovieDefImpl* def = target ? target->GetResourceMovieDef() : nullptr;
    // Takes over the count returned by the lookup, so every return path releases the resource.
    Ptr<RIr::Resource> resource = movie ? AdoptRef(movie->GetImageResource(def, id.ToCStr())) : nullptr;
    if (!resource || !RIr::ImageResource::IsImageResource(resource.Get())) {
        env->LogScriptWarning("BitmapData::LoadBitmap: LoadMovieImageCallback failed to load image \"%s\"",
                              id.ToCStr());
        return;
    }
    if (!def)
        return;
    GlobalContext* global = env->GetGlobalContext();
    auto* bitmap = new (global->GetHeap()) BitmapDataObject(global->GetCollector());
    if (!bitmap)
        return;
    bitmap->Init(env);
    bitmap->SetImage(env, static_cast<RIr::ImageResource*>(resource.Get()), def);
    call.result->SetObject(bitmap);
    // Drops the creation count once the result refers to the object.
    ReleaseObject(bitmap);
}

} // namespace AS2
} // namespace Rediduduv
