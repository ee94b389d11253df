// Loader: construction with its start-up states, and the two entry points the host uses.
#include "rir/load/Loader.h"

#include "render/resource/ResourceLib.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "text/field/TextClipboard.h"
#include "text/field/TextKeyMap.h"

namespace Rediduduv {
namespace RIr {

Loader::Loader(State* fileOpener, State* zlibSupport, uint32_t defaultLoadFlags)
    : defaultLoadFlags_(defaultLoadFlags) {
    bool debugHeap = (defaultLoadFlags & kLoadDebugHeap) != 0;
    resourceLib_ = AdoptRef(new ResourceLib(debugHeap));
    if (resourceLib_)
        impl_ = AdoptRef(new LoaderImpl(resourceLib_->GetWeakLib(), debugHeap));
    if (!impl_ || !impl_->GetStateBag())
        return;
    if (fileOpener)
        impl_->GetStateBag()->SetState(kStateFileOpener, fileOpener);
    if (zlibSupport)
        impl_->GetStateBag()->SetState(kStateZlibSupport, zlibSupport);
    // The text editor's clipboard and key map; an application may replace them.
    Ptr<TextClipboard> clipboard = AdoptRef(new TextClipboard);
    impl_->GetStateBag()->SetState(kStateTextClipboard, clipboard.Get());
    Ptr<TextKeyMap> keyMap = AdoptRef(new TextKeyMap);
    impl_->GetStateBag()->SetState(kStateTextKeyMap, keyMap->InitWindowsKeyMap());
}

Loader::~Loader() {
    // Load states keep the loader implementation alive, so running loads are told to stop here.
    if (impl_)
        impl_->AbandonTasks();
    impl_.Clear();
    resourceLib_.Clear();
}

StateSetImpl* Loader::GetImpl() const {
    return impl_ ? impl_->GetStateBag() : nullptr;
}

Ptr<MovieDefImpl> Loader::CreateMovie(const char* url, uint32_t loadFlags, size_t arena) {
    if (!url || !*url || !impl_)
        return nullptr;
    return CreateMovieFromLoader(impl_.Get(), url, loadFlags | defaultLoadFlags_, arena);
}

bool Loader::GetMovieInfo(const char* url, MovieInfo* info, bool countTags, uint32_t loadFlags) {
    if (!url || !*url || !info || !impl_)
        return false;
    return ReadMovieInfo(impl_.Get(), url, info, countTags, loadFlags | defaultLoadFlags_);
}

bool Loader::HasTagLoader(int32_t tagCode) const {
    if (!impl_)
        return false;
    bool known = (tagCode >= 0 && tagCode <= 91) || (tagCode >= 1000 && tagCode <= 1009);
    return known && TagLoaderTable::GetTagLoader(tagCode) != nullptr;
}

} // namespace RIr
} // namespace Rediduduv
