// The script-3 support state: the tag loaders, the movie heap, the memory context and the movie
// with its script root.
#include "as3/movieroot/AS3Support.h"

#include <new>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/IMEManagerAS3.h"
#include "kernel/Timer.h"
#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "rir/load/tags/AbcTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "text/engine/TextAllocator.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Lets the player run script-3 movies: constructing the state registers a loader for each of three
// tag codes, and CreateMovie later assembles a movie from its parts. The order there is memory
// context, movie, script root over both, then attaching the root to the movie. A part that cannot
// be made ends the call with null.
constexpr int32_t kTagSymbolClass = 76;
constexpr int32_t kTagDoAbc = 82;
constexpr int32_t kTagDoAbcOld = 72;

} // namespace

// Support state --------------------------------------------------------------------------------

AS3Support::AS3Support() : ScriptSupport(RIr::kStateAS3Support) {
    RIr::SetTagLoader(kTagSymbolClass, RIr::SymbolClassLoader);
    RIr::SetTagLoader(kTagDoAbc, RIr::LoadDoABC);
    RIr::SetTagLoader(kTagDoAbcOld, RIr::LoadDoABC1);
}

Heap* AS3Support::CreateMovieViewHeap(const char* name, const RIr::MemoryParams& params, bool debugHeap) {
    // A copy, so the flags added and the id set below leave the caller's params unchanged.
    HeapDesc desc = params.desc;
    desc.flags |= HeapDesc::kSingleThreaded | HeapDesc::kFastTinyBlocks;
    if (debugHeap)
        desc.flags |= HeapDesc::kExcludeFromTotals;
    desc.heapId = 3;
    return GetGlobalHeap()->CreateHeap(name ? name : "MovieView", desc);
}

uint64_t AS3Support::HostMilliseconds() {
    // The fraction is dropped: 1999 microseconds give 1 millisecond.
    return uint64_t(Rediduduv::Timer::MicrosecondsNow() / 1000);
}

AS3MemoryContext* AS3Support::CreateMemoryContext(Heap* heap, const RIr::MemoryParams& params) {
    return AS3MemoryContext::Create(heap, params);
}

Ptr<IMEManagerAS3> AS3Support::CreateIMEManager() {
    return AdoptRef(new IMEManagerAS3());
}

RIr::MovieImpl* AS3Support::CreateMovie(Heap* heap, const RIr::MemoryParams& params,
                                        void* renderThreadObject) {
    // AdoptRef takes over the one reference CreateMemoryContext hands out, so this function's
    // share of the context ends with the Ptr on every return path.
    Ptr<AS3MemoryContext> context = AdoptRef(CreateMemoryContext(heap, params));
    if (!context) {
        Log::LogError(GetGlobalLog(), "AS3Support: the movie's memory context could not be made");
        return nullptr;
    }
    RIr::MovieImpl* movie = RIr::MovieImpl::Create(heap, renderThreadObject);
    if (!movie)
        return nullptr;
    Ptr<MovieRoot> root = AdoptRef(new MovieRoot(context.Get(), movie, this));
    if (!root) {
        // The movie is held by a raw pointer here, so its reference has to be given back by hand.
        movie->Release();
        return nullptr;
    }
    movie->AttachScriptRoot(root.Get());
    return movie;
}

} // namespace AS3
} // namespace Rediduduv
