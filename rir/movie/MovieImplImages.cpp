// MovieImpl images: exported and protocol images as resources, and image data wrapped as a
// one-frame movie definition.
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "rir/load/LoadStates.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDataKey.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/image/ImageLoadTask.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace RIr {

// Finds the image a movie exposes by name, or turns an existing image into a complete movie
// definition. A lookup splits on the name: protocol URLs go to the ImageCreatorState, with the
// file opener and handlers taken from the movie's states, and other names go through the
// definition's exports. Building runs from Render::Image to ImageResource to MovieDataDef to
// MovieDefImpl. Both methods return null on failure and otherwise hand the caller a reference it
// must release.
Resource* MovieImpl::GetImageResource(MovieDef* def, const char* name) {
    if (!def || !name)
        return nullptr;
    if (IsImageProtocolUrl(name, nullptr, nullptr)) {
        Ptr<ImageCreatorState> creator = GetStateAs<ImageCreatorState>();
        if (!creator)
            return nullptr;
        Ptr<State> handlers = AdoptRef(GetState(kStateImageFileHandlerRegistry));
        Ptr<State> opener = AdoptRef(GetState(kStateFileOpener));
        ImageLoadParams params;
        params.kind = 1;
        params.heap = heap_;
        params.use = 1;
        params.log = GetLog();
        params.fileOpener = opener.Get();
        params.imageFileHandlers = handlers.Get();
        Ptr<Render::Image> image = AdoptRef(creator->LoadProtocolImage(params, String(name)));
        if (!image)
            return nullptr;
        return new (heap_) ImageResource(image.Get(), ImageResource::kUsageBitmap);
    }
    Ptr<Resource> found;
    // An export of another resource type counts as not found; found drops its reference on the way
    // out.
    if (!FindExportedResource(def, name, &found) || !ImageResource::IsImageResource(found.Get()))
        return nullptr;
    return found.Detach();
}

MovieDef* MovieImpl::CreateImageResource(Render::Image* imageData, uint32_t useFlags, const char* url,
                                         LoadStates* states, bool smoothing) {
    Ptr<LoadStates> made;
    // The local made keeps load states created here alive until return, since states is only a
    // borrowed pointer.
    if (!states) {
        made = MakeLoadStates();
        states = made.Get();
    }
    if (!imageData || !states)
        return nullptr;
    Log* log = states->GetLog();
    if (!log)
        log = GetGlobalLog();

    Ptr<ImageCreatorState> creator = GetStateAs<ImageCreatorState>();
    if (!creator) {
        Log::LogError(log, "MovieImpl: no image creator to make an image for '%s'", url ? url : "");
        return nullptr;
    }
    String path(url ? url : "");
    // The creator is part of the key beside the path; a null url has become an empty path by now.
    ResourceKey key = MovieDataKey::Create(path, 0, nullptr, creator.Get());
    Ptr<MovieDataDef> movieData =
        AdoptRef(MovieDataDef::Create(key, MovieDataDef::kDataImage, path, heap_, false, 0));
    if (!movieData)
        return nullptr;

    Render::ImageCreateParams params;
    // Prefers the data definition's own image heap. The ImageResource below is allocated from
    // params.heap too, so image and resource share one heap.
    params.heap = movieData->GetImagesHeap() ? movieData->GetImagesHeap() : heap_;
    params.use = int32_t(useFlags);
    params.log = log;
    Ptr<Render::Image> image = AdoptRef(creator->CreateImage(params, imageData));
    if (!image) {
        Log::LogError(log, "MovieImpl: the image for '%s' could not be made", path.ToCStr());
        return nullptr;
    }
    Ptr<ImageResource> resource =
        AdoptRef(new (params.heap) ImageResource(image.Get(), ImageResource::kUsageBitmap));
    // The movie data must hold its image before a definition is built on it, so a failure here
    // ends the call.
    if (!resource || !movieData->InitFromImage(0, resource.Get(), creator.Get(), log, smoothing))
        return nullptr;

    // A movie's own image is not shared through the library: a fresh definition binds it.
    Ptr<LoaderImpl> loader = LoaderImpl::FromLoadStates(states);
    Ptr<MovieDefImpl> def =
        AdoptRef(new MovieDefImpl(movieData.Get(), states->GetBindStates(), loader.Get(), 0,
                                  loader ? loader->GetStateBag() : nullptr, GetGlobalHeap(), false, 0));
    if (!def)
        return nullptr;
    // Publishing works on the new definition, so it comes after construction and before the
    // reference passes to the caller.
    ImageLoadTask::PublishImageBinding(def.Get());
    return def.Detach();
}

} // namespace RIr
} // namespace Rediduduv
