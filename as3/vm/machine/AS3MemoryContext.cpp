// AS3MemoryContext: the context's parts, its collector settings and the heap-limit handler.
#include "as3/vm/machine/AS3MemoryContext.h"

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "text/engine/TextAllocator.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// A heap without a limit setting starts at 128 KiB.
constexpr size_t kDefaultDynamicLimit = 0x20000;

// Settings that select the collector's parameters. The three periods take the slots after the
// heap's dynamic limit.
constexpr uint32_t kSettingPromotionPeriod = 3;
constexpr uint32_t kSettingMiddlePeriod = 4;
constexpr uint32_t kSettingFullPeriod = 5;

// Grows the movie heap's limit while the footprint grows slowly, collects when it grows fast.
class ScriptHeapLimit final : public LimitHandler {
public:
    ScriptHeapLimit(GCCollector* collector, size_t limit, size_t userLimit, float factor)
        : collector_(collector), limit_(limit), userLimit_(userLimit), factor_(factor) {}

    bool OnLimitExceeded(Heap* heap, size_t amount) override {
        const size_t footprint = heap->Footprint();
        const size_t growth = size_t(double(footprint) * double(factor_));
        const size_t candidate = limit_ + growth + amount;
        if (footprint < lastFootprint_ + growth && (userLimit_ == 0 || candidate <= userLimit_)) {
            limit_ = candidate;
            heap->SetLimit(limit_);
            return true;
        }
        // Allocations can come from anywhere, the collector's own work included: the collection
        // waits for the movie's next advance.
        collector_->GetPolicy().pendingForced = AS3MemoryContext::kRequestCollectNow;
        lastFootprint_ = footprint;
        if (userLimit_ != 0 && candidate > userLimit_) {
            limit_ += amount;
            heap->SetLimit(limit_);
        } else {
            limit_ = candidate;
            heap->SetLimit(limit_);
        }
        return true;
    }
    void OnSpaceReleased(Heap* heap, size_t amount) override {
        if (userLimit_ < limit_ && amount < limit_) {
            limit_ -= amount;
            heap->SetLimit(limit_);
        }
    }

private:
    GCCollector* collector_;
    size_t limit_;
    size_t userLimit_;
    size_t lastFootprint_ = 0;
    float factor_;
};

} // namespace

AS3MemoryContext::AS3MemoryContext(Heap* heap, RIr::ASStringPool* pool)
    : heap_(heap), pool_(pool), strings_(pool), collector_(AdoptRef(new GCCollector())) {
    heap_->AddRef();
}

AS3MemoryContext::~AS3MemoryContext() {
    // Its formats come from the heap released below.
    textAllocator_ = nullptr;
    if (limitHandler_) {
        heap_->SetLimitHandler(nullptr);
        delete limitHandler_;
    }
    // The collector's last objects hold strings of the pool: it goes first.
    collector_ = nullptr;
    strings_.Release();
    pool_ = nullptr;
    heap_->Release();
}

TextAllocator* AS3MemoryContext::MakeTextAllocator() {
    if (!textAllocator_)
        textAllocator_ = AdoptRef(new TextAllocator(heap_));
    return textAllocator_.Get();
}

AS3MemoryContext* AS3MemoryContext::Create(Heap* heap, const RIr::MemoryParams& params) {
    if (!heap)
        return nullptr;
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (heap) RIr::ASStringPool(heap));
    if (!pool)
        return nullptr;
    auto* context = new AS3MemoryContext(heap, pool.Get());
    if (!context)
        return nullptr;
    if (!context->collector_) {
        context->Release();
        return nullptr;
    }
    const int32_t* s = params.contextSettings;
    context->collector_->SetParams(s[RIr::MemoryParams::kFramesBetweenCollections],
                                   s[RIr::MemoryParams::kMaxCollectionRoots], s[kSettingPromotionPeriod],
                                   s[kSettingMiddlePeriod], s[kSettingFullPeriod]);
    const int32_t dynamic = s[RIr::MemoryParams::kInitialDynamicLimit];
    const size_t limit = dynamic == -1 ? kDefaultDynamicLimit : size_t(uint32_t(dynamic));
    context->limitHandler_ =
        new ScriptHeapLimit(context->collector_.Get(), limit, params.desc.limit, params.heapLimitMultiplier);
    if (context->limitHandler_) {
        heap->SetLimitHandler(context->limitHandler_);
        heap->SetLimit(limit);
    }
    return context;
}

} // namespace AS3
} // namespace Rediduduv
