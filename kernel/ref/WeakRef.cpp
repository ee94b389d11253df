// Weak proxies: creation next to their target, release, and detachment when the target dies.
#include "kernel/ref/WeakRef.h"

#include <new>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

namespace {
constexpr uint32_t kWeakRefStatGeneral = 2;
}

void WeakProxy::Release() {
    // The block comes from Memory::AllocNear with placement new, so the destructor is called by
    // hand and the memory goes back through Memory::Free.
    if (--refCount_ == 0) {
        this->~WeakProxy();
        Memory::Free(this);
    }
}

WeakRefTarget::~WeakRefTarget() {
    if (weakProxy_) {
        // Cleared before the count drops, because a WeakRef may keep the proxy and must then see a
        // null target.
        weakProxy_->target_ = nullptr;
        weakProxy_->Release();
        weakProxy_ = nullptr;
    }
}

WeakProxy* WeakRefTarget::GetWeakProxy() {
    if (!weakProxy_) {
        void* block = Memory::AllocNear(this, sizeof(WeakProxy), kWeakRefStatGeneral);
        if (!block) {
            LogKernelError("WeakRefTarget: no memory for a weak proxy\n");
            return nullptr;
        }
        weakProxy_ = new (block) WeakProxy(this);
    }
    // First use leaves two counts: the target's own and the caller's.
    weakProxy_->AddRef();
    return weakProxy_;
}

} // namespace Rediduduv
