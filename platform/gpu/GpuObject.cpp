// Reference counting of device objects and the process-wide serial numbers they carry.
#include "platform/gpu/GpuObject.h"

namespace Rediduduv::Platform::Gpu {

namespace {
std::atomic<uint32_t> gpuObjectNextId{1};
}

Object::Object() : id_(gpuObjectNextId.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() = default;

uint32_t Object::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Object::Release() {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

} // namespace Rediduduv::Platform::Gpu
