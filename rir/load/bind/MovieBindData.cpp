// MovieBindData: construction, the weak owner, the bind state and its waits, imports and the
// bound-shape cache.
#include "rir/load/bind/MovieBindData.h"

#include "kernel/thread/Mutex.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/http/URLBuilder.h"

namespace Rediduduv {
namespace RIr {

// Holds what binding adds to a movie's loaded data and lets other threads wait for it. The bind
// state is one word: its low four bits give the phase and higher bits flag progress. Setters
// change it under the sync object's mutex and notify, and the waits sleep on that same object. A
// separate lock guards the owner, the imports and the shapes. The owner is held uncounted, so it
// has to call DetachOwner before it goes.
MovieBindData::MovieBindData(Heap* heap, MovieDataDef* movieData, MovieDefImpl* owner, uint32_t loadFlags,
                             bool bindInPlace)
    : heap_(heap), movieData_(movieData), owner_(owner), loadFlags_(loadFlags), binding_(heap) {
    binding_.SetOwnerDef(owner);
    // Images named by an image protocol URL are made at once; nobody waits for them.
    bool protocolImage = movieData && movieData->GetDataKind() == MovieDataDef::kDataImage &&
                         IsImageProtocolUrl(movieData->GetURL().ToCStr(), nullptr, nullptr);
    if (!protocolImage)
        syncObject_ = AdoptRef(new ResourceSyncObject);
    if (bindInPlace && movieData) {
        boundFrames_.store(movieData->GetLoadingFrame());
        bytesBound_.store(movieData->GetHeader().fileLength);
    }
}

MovieBindData::~MovieBindData() {
    // The locker's scope ends before syncObject_ is cleared, so the mutex is not destroyed while
    // it is held.
    if (syncObject_) {
        MutexLocker locker(syncObject_->GetMutex());
        binding_.Destroy();
    } else {
        binding_.Destroy();
    }
    syncObject_.Clear();
    boundShapes_.Clear();
    importedMovies_.Clear();
    movieData_.Clear();
}

// The uncounted owner may already be in its destructor, waiting for lock_ in DetachOwner. Its
// count is zero then, AddRefNotZero refuses, and the caller gets null.
Ptr<MovieDefImpl> MovieBindData::GetOwner() const {
    ScopedLock lock(&lock_);
    if (owner_ && owner_->AddRefNotZero())
        return AdoptRef(owner_);
    return nullptr;
}

void MovieBindData::DetachOwner() {
    binding_.SetOwnerDef(nullptr);
    {
        ScopedLock lock(&lock_);
        owner_ = nullptr;
    }
    // Only an unfinished bind is asked to stop; a done, cancelled or failed one keeps its result.
    uint32_t low = GetBindState() & kBindStateMask;
    if (low == kBindNotStarted || low == kBinding)
        RequestCancel();
    // A bind process waiting for the next frame must see the request.
    ResourceSyncObject* movieSync =
        movieData_ && movieData_->GetContent() ? movieData_->GetContent()->GetSyncObject() : nullptr;
    // Notifying under the mutex closes the gap between the waiter's test of the cancel request and
    // its sleep, so the wake cannot be lost.
    if (movieSync) {
        MutexLocker locker(movieSync->GetMutex());
        movieSync->NotifyAll();
    }
}

// Only the phase bits are swapped: state 0x301 with low = 2 becomes 0x302, so both frame flags
// survive.
void MovieBindData::SetBindStateLow(uint32_t low) {
    if (!syncObject_) {
        bindState_.store((bindState_.load() & ~uint32_t(kBindStateMask)) | (low & kBindStateMask));
        return;
    }
    MutexLocker locker(syncObject_->GetMutex());
    bindState_.store((bindState_.load() & ~uint32_t(kBindStateMask)) | (low & kBindStateMask),
                     std::memory_order_release);
    syncObject_->NotifyAll();
}

void MovieBindData::AddBindFlags(uint32_t flags) {
    if (!syncObject_) {
        bindState_.fetch_or(flags);
        return;
    }
    MutexLocker locker(syncObject_->GetMutex());
    bindState_.fetch_or(flags, std::memory_order_release);
    syncObject_->NotifyAll();
}

// A cancelled or failed bind ends the wait without the flags, hence the second test for the
// result. kBindDone alone does not end it, so the bind process has to set its flags before it
// reports done.
bool MovieBindData::WaitForBindFlags(uint32_t flags) const {
    auto reached = [this, flags]() {
        uint32_t state = GetBindState();
        return (state & flags) == flags || (state & kBindStateMask) >= kBindCancelled;
    };
    if (syncObject_) {
        MutexLocker locker(syncObject_->GetMutex());
        while (!reached())
            syncObject_->Wait();
    }
    return (GetBindState() & flags) == flags;
}

void MovieBindData::SetBindFinished() {
    bindFinished_.store(true);
    if (syncObject_)
        syncObject_->SetFinished();
}

void MovieBindData::WaitForBindFinish() const {
    if (syncObject_)
        syncObject_->WaitFinished();
}

bool MovieBindData::AppendImportedMovie(MovieDefImpl* def) {
    ScopedLock lock(&lock_);
    return importedMovies_.PushBack(Ptr<MovieDefImpl>(def));
}

uint32_t MovieBindData::GetImportedMovieCount() const {
    ScopedLock lock(&lock_);
    return uint32_t(importedMovies_.GetSize());
}

Ptr<MovieDefImpl> MovieBindData::GetImportedMovie(uint32_t index, bool* inRange) const {
    ScopedLock lock(&lock_);
    bool in = index < importedMovies_.GetSize();
    if (inRange)
        *inRange = in;
    // A null entry and an index past the end both give null; only inRange tells them apart.
    return in ? importedMovies_[index] : Ptr<MovieDefImpl>();
}

// The counted copies let the caller work on the movies after lock_ is released.
void MovieBindData::CopyImportedMovies(Array<Ptr<MovieDefImpl>>* out, const MovieDefImpl* skip) const {
    ScopedLock lock(&lock_);
    for (const Ptr<MovieDefImpl>& def : importedMovies_) {
        if (def && def.Get() != skip)
            out->PushBack(def);
    }
}

bool MovieBindData::HasImport(const MovieDefImpl* def) const {
    ScopedLock lock(&lock_);
    for (const Ptr<MovieDefImpl>& entry : importedMovies_) {
        if (entry.Get() == def)
            return true;
    }
    return false;
}

void MovieBindData::SetBoundShape(const void* key, Render::ShapeMeshProvider* provider) {
    ScopedLock lock(&lock_);
    boundShapes_.Set(key, Ptr<Render::ShapeMeshProvider>(provider));
}

// Null means either no entry or a stored null. The returned reference is taken under the lock, so
// replacing the entry meanwhile cannot free the provider.
Ptr<Render::ShapeMeshProvider> MovieBindData::FindBoundShape(const void* key) const {
    ScopedLock lock(&lock_);
    const Ptr<Render::ShapeMeshProvider>* found = boundShapes_.Get(key);
    return found ? *found : Ptr<Render::ShapeMeshProvider>();
}

} // namespace RIr
} // namespace Rediduduv
