// Event queries: ended by a context, done once the GPU has finished the work before them (an
// OpenGL fence) and, when a test gives the device a query latency, enough later steps passed.
// The context that ends a query and the one that asks for its data share its atomics; the
// fence is made and read on the render thread.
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
    // The fence of the last end (render thread); replaces and frees an older one.
    void SetFence(uint64_t context, uintptr_t fence);
    uintptr_t Fence() const { return fence_; }
    void FenceDone();

private:
    explicit Query(const QueryDesc& desc) : desc_(desc) {}
    ~Query() override;
    uint64_t fenceContext_ = 0;
    uintptr_t fence_ = 0;
    QueryDesc desc_;
    std::atomic<bool> ended_{false};
    std::atomic<uint64_t> completeAt_{0};
};

} // namespace Rediduduv::Platform::Gpu
