// Event query state.
#include "platform/gpu/Query.h"

#include "platform/gpu/gl/GlContext.h"

#include <new>

#include "platform/gpu/GpuLog.h"

namespace Rediduduv::Platform::Gpu {

// Creates event queries and tracks their end and their fence. MarkEnded publishes a completion
// count, MarkRecorded withdraws the ended state, and SetFence swaps in a new fence.
Result Query::Create(const QueryDesc& desc, Query** out) {
    if (desc.query != QueryType::Event) {
        Log("CreateQuery: only event queries are supported (asked %u)", static_cast<uint32_t>(desc.query));
        return Result::Unsupported;
    }
    if (!out)
        return Result::False;
    auto* query = new (std::nothrow) Query(desc);
    if (!query)
        return Result::OutOfMemory;
    *out = query;
    return Result::Ok;
}

void Query::GetDesc(QueryDesc* out) const {
    if (out)
        *out = desc_;
}

void Query::MarkEnded(uint64_t completeAt) {
    completeAt_.store(completeAt, std::memory_order_release);
    // Stored last, so a thread that sees IsEnded() true also sees this completeAt_ value.
    ended_.store(true, std::memory_order_release);
}

void Query::MarkRecorded() {
    ended_.store(false, std::memory_order_release);
}

Query::~Query() {
    FenceDone();
}

void Query::SetFence(uint64_t context, uintptr_t fence) {
    // Must come first, as it needs the old fence together with its old context.
    FenceDone();
    fenceContext_ = context;
    fence_ = fence;
}

void Query::FenceDone() {
    GlContext::DeleteLater(fenceContext_, GlContext::NameKind::Sync, fence_);
    fence_ = 0;
}

} // namespace Rediduduv::Platform::Gpu
