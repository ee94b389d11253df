// MovieBindData: what binding adds to a movie data for one bound definition: the resource
// binding, the imported definitions, the bound-shape cache and the bind state that waiters
// follow.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashFunctions.h"
#include "kernel/container/HashTable.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/Lock.h"
#include "render/resource/ResourceBinding.h"
#include "render/resource/ResourceSyncObject.h"

namespace Rediduduv {

class Heap;

namespace Render {
class ShapeMeshProvider;
} // namespace Render

namespace RIr {

class MovieDataDef;
class MovieDefImpl;

// Any thread. lock_ guards the owner pointer, the imported movies and the bound-shape cache;
// the bind state changes under the sync object's mutex and every change wakes its waiters.
// The binding entries are written by the one bind process through the binding's own lock.
class MovieBindData : public RefCountBase<MovieBindData, kStatMovieDef> {
public:
    enum BindState : uint32_t {
        kBindNotStarted = 0,
        kBinding = 1,
        kBindDone = 2,
        kBindCancelled = 3,
        kBindFailed = 4,
        kBindStateMask = 0xF,
        kFirstFrameBound = 0x100,
        kLastFrameBound = 0x200
    };

    // bindInPlace: the movie data is complete and counts as bound already.
    MovieBindData(Heap* heap, MovieDataDef* movieData, MovieDefImpl* owner, uint32_t loadFlags,
                  bool bindInPlace);
    ~MovieBindData() override;

    Heap* GetHeap() const { return heap_; }
    MovieDataDef* GetMovieData() const { return movieData_.Get(); }
    uint32_t GetLoadFlags() const { return loadFlags_; }
    ResourceBinding& GetBinding() { return binding_; }
    const ResourceBinding& GetBinding() const { return binding_; }
    // Entry index of the binding (empty past the count); the resource gains a reference.
    void GetResourceData(ResourceBindData* out, uint32_t index) const {
        binding_.GetResourceData(out, index);
    }

    // The owner with a reference, or null once it is gone or going.
    Ptr<MovieDefImpl> GetOwner() const;
    // The owner's destructor: clears the owner, asks an unfinished binding to stop and wakes a
    // bind process that waits for frames.
    void DetachOwner();

    // --- bind state ---
    uint32_t GetBindState() const { return bindState_.load(std::memory_order_acquire); }
    // Replaces the low four bits, keeping the flag bits.
    void SetBindStateLow(uint32_t low);
    void AddBindFlags(uint32_t flags);
    // Blocks until every bit of flags is set or binding reached a final state (3 or higher);
    // true when the flags are set at the end.
    bool WaitForBindFlags(uint32_t flags) const;
    // The bind process has gone (or will never run): wakes WaitForBindFinish.
    void SetBindFinished();
    void WaitForBindFinish() const;
    ResourceSyncObject* GetSyncObject() const { return syncObject_.Get(); }

    uint32_t GetBoundFrames() const { return boundFrames_.load(std::memory_order_acquire); }
    void SetBoundFrames(uint32_t frames) { boundFrames_.store(frames, std::memory_order_release); }
    uint32_t GetBytesBound() const { return bytesBound_.load(std::memory_order_relaxed); }
    void SetBytesBound(uint32_t bytes) { bytesBound_.store(bytes, std::memory_order_relaxed); }
    bool IsCancelRequested() const { return cancelRequest_.load(std::memory_order_acquire); }
    void RequestCancel() { cancelRequest_.store(true, std::memory_order_release); }

    // --- imported movies (one entry per bound import; null entries allowed) ---
    bool AppendImportedMovie(MovieDefImpl* def);
    uint32_t GetImportedMovieCount() const;
    // The entry at index with a reference; *inRange tells whether index was below the count.
    Ptr<MovieDefImpl> GetImportedMovie(uint32_t index, bool* inRange = nullptr) const;
    // Counted copies of the non-null entries, leaving out skip.
    void CopyImportedMovies(Array<Ptr<MovieDefImpl>>* out, const MovieDefImpl* skip = nullptr) const;
    bool HasImport(const MovieDefImpl* def) const;
    Lock* GetLock() const { return &lock_; }

    // --- bound-shape cache: a shape definition's own provider (by address) to the provider
    // made for this movie definition; a null entry is kept and asked again ---
    void SetBoundShape(const void* key, Render::ShapeMeshProvider* provider);
    Ptr<Render::ShapeMeshProvider> FindBoundShape(const void* key) const;

private:
    struct PointerHash {
        uint64_t operator()(const void* key) const { return HashInt64Key(uint64_t(uintptr_t(key))); }
    };

    Heap* heap_;
    Ptr<MovieDataDef> movieData_;
    MovieDefImpl* owner_;
    uint32_t loadFlags_;
    ResourceBinding binding_;
    Array<Ptr<MovieDefImpl>> importedMovies_;
    mutable Lock lock_;
    HashTable<const void*, Ptr<Render::ShapeMeshProvider>, PointerHash> boundShapes_;
    std::atomic<uint32_t> bindState_{0};
    Ptr<ResourceSyncObject> syncObject_;
    std::atomic<uint32_t> boundFrames_{0};
    std::atomic<uint32_t> bytesBound_{0};
    std::atomic<bool> cancelRequest_{false};
    // Without a sync object nobody can wait; the mark is kept for the record.
    std::atomic<bool> bindFinished_{false};
};

} // namespace RIr
} // namespace Rediduduv
