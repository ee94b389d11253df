// Event queries: ended by a context, done once the device has "finished" the work before
// them. Work finishes at once unless a test gives the device a query latency.
// The context that ends a query and the one that asks for its data share its atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"

namespace Rediduduv::Platform::Gpu {

class Query : public Object {
public:
    static Result Create(const QueryDesc& desc, Query** out);
    void GetDesc(QueryDesc* out) const;

    // Set by the executing context when it ends the query: done once the device's progress
    // count reaches `completeAt`.
    void MarkEnded(uint64_t completeAt);
    // A deferred context recorded the end; the query waits for the command list to run.
    void MarkRecorded();
    bool IsEnded() const { return ended_.load(std::memory_order_acquire); }
    uint64_t CompleteAt() const { return completeAt_.load(std::memory_order_acquire); }

private:
    explicit Query(const QueryDesc& desc) : desc_(desc) {}
    QueryDesc desc_;
    std::atomic<bool> ended_{false};
    std::atomic<uint64_t> completeAt_{0};
};

} // namespace Rediduduv::Platform::Gpu
