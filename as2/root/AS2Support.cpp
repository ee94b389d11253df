// The script-2 support state: the movie heap and the movie with its script-2 root.
#include "as2/root/AS2Support.h"

#include "as2/root/AS2MovieRoot.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "rir/display/InteractiveObjectMovie.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {

AS2Support::AS2Support() : ScriptSupport(RIr::kStateAS2Support) {}

Heap* AS2Support::CreateMovieViewHeap(const char* name, const RIr::MemoryParams& params, bool debugHeap) {
    HeapDesc desc = params.desc;
    if (debugHeap)
        desc.flags |= HeapDesc::kExcludeFromTotals;
    return GetGlobalHeap()->CreateHeap(name ? name : "MovieView", desc);
}

RIr::MovieImpl* AS2Support::CreateMovie(Heap* heap, const RIr::MemoryParams& params,
                                        void* renderThreadObject) {
    (void)params; // the script-2 collector has no settings
    RIr::MovieImpl* movie = RIr::MovieImpl::Create(heap, renderThreadObject);
    if (!movie)
        return nullptr;
    // The root lives in the global heap; its memory context keeps the movie's heap.
    Ptr<MovieRoot> root = AdoptRef(new MovieRoot(movie, heap, this));
    if (!root || !root->GetMovieMemory()) {
        Log::LogError(GetGlobalLog(), "AS2Support: the movie's script root could not be made");
        movie->Release();
        return nullptr;
    }
    movie->AttachScriptRoot(root.Get());
    return movie;
}

RIr::DisplayObjectBase* AS2Support::CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                                    const RIr::CharacterCreateInfo& info,
                                                    RIr::DisplayObjContainer* parent, int32_t* id,
                                                    int32_t kind) {
    MovieRoot* root = movie ? MovieRoot::FromMovie(movie) : nullptr;
    if (!root)
        return nullptr;
    return root->CreateCharacter(movie, info, parent, id ? *id : 0, kind);
}

} // namespace AS2
} // namespace Rediduduv
