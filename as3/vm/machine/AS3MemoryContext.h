// AS3MemoryContext: what a script-3 movie's objects live in (heap, string pool, collector), made by
// the support state with the movie and handed to its movie root. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/ref/Ptr.h"
#include "rir/MemoryParams.h"
#include "rir/script/MovieRoot.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
class Heap;
class LimitHandler;
class TextAllocator;

namespace AS3 {

// The memory of one movie's script side: the movie's heap, its string pool and the collector.
// The movie keeps it past its own destruction, so script objects never outlive their memory.
class AS3MemoryContext final : public RIr::MemoryContext {
public:
    // The request the heap-limit handler leaves on the collector when the footprint grows fast:
    // the next stepped advance collects.
    static constexpr uint32_t kRequestCollectNow = 10;

    // The collector takes the settings of params (-1: default; periods below 1: default).
    static AS3MemoryContext* Create(Heap* heap, const RIr::MemoryParams& params);
    ~AS3MemoryContext() override;

    Heap* GetHeap() const { return heap_; }
    StringManager& GetStrings() { return strings_; }
    RIr::ASStringPool* GetStringPool() const { return pool_.Get(); }
    GCCollector* GetCollector() const { return collector_.Get(); }
    // The movie's text allocator once something asked for it (MakeTextAllocator), else null.
    TextAllocator* GetTextAllocator() const { return textAllocator_.Get(); }
    // Made on first call over the context's heap; null only when memory ran out.
    TextAllocator* MakeTextAllocator();

private:
    AS3MemoryContext(Heap* heap, RIr::ASStringPool* pool);

    Heap* heap_; // counted
    LimitHandler* limitHandler_ = nullptr;
    Ptr<RIr::ASStringPool> pool_;
    StringManager strings_;
    Ptr<GCCollector> collector_;
    Ptr<TextAllocator> textAllocator_;
};

} // namespace AS3
} // namespace Rediduduv
