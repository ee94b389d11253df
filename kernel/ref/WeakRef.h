// Weak references for single-thread counted objects: a target hands out one small counted
// proxy that outlives it and tells whether it still exists. Game thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {

class WeakRefTarget;

// Counted record {count, target}; the target pointer is cleared when the target dies. Held
// by the target (one count) and by every WeakRef; freed through the global heap at zero.
class WeakProxy {
public:
    void AddRef() { ++refCount_; }
    void Release();

    WeakRefTarget* GetTarget() const { return target_; }
    bool IsAlive() const { return target_ != nullptr; }
    int32_t GetRefCount() const { return refCount_; }

private:
    friend class WeakRefTarget;
    explicit WeakProxy(WeakRefTarget* target) : target_(target) {}
    ~WeakProxy() = default;

    int32_t refCount_ = 1;
    WeakRefTarget* target_;
};

// A single-thread counted object that can be referred to weakly. Derive allocation with
// RefCountBaseStatImpl<WeakRefTarget, statId>.
class WeakRefTarget : public RefCountNTSImpl {
public:
    WeakRefTarget() = default;
    WeakRefTarget(const WeakRefTarget&) : RefCountNTSImpl() {}
    WeakRefTarget& operator=(const WeakRefTarget&) { return *this; }
    ~WeakRefTarget() override;

    // The proxy with one count added for the caller, made near this object on first use;
    // null when it cannot be allocated (no proxy is kept then).
    WeakProxy* GetWeakProxy();

private:
    WeakProxy* weakProxy_ = nullptr;
};

// Holds one proxy reference. T derives from WeakRefTarget.
template <class T> class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(T* target) { Set(target); }
    WeakRef(const WeakRef& other) : proxy_(other.proxy_) {
        if (proxy_)
            proxy_->AddRef();
    }
    WeakRef(WeakRef&& other) noexcept : proxy_(other.proxy_) { other.proxy_ = nullptr; }
    ~WeakRef() { Clear(); }

    WeakRef& operator=(const WeakRef& other) {
        if (other.proxy_)
            other.proxy_->AddRef();
        DropProxy(other.proxy_);
        return *this;
    }
    WeakRef& operator=(WeakRef&& other) noexcept {
        if (this != &other) {
            DropProxy(other.proxy_);
            other.proxy_ = nullptr;
        }
        return *this;
    }
    WeakRef& operator=(T* target) {
        Set(target);
        return *this;
    }

    void Set(T* target) {
        WeakProxy* proxy = target ? static_cast<WeakRefTarget*>(target)->GetWeakProxy() : nullptr;
        DropProxy(proxy);
    }

    void Clear() { DropProxy(nullptr); }

    // A counted reference to the target, or null once it is gone (the proxy is then dropped).
    // A target whose count already reached zero is being destroyed and also yields null.
    Ptr<T> Lock() {
        if (!proxy_)
            return nullptr;
        WeakRefTarget* target = proxy_->GetTarget();
        if (!target) {
            Clear();
            return nullptr;
        }
        if (target->GetRefCount() == 0)
            return nullptr;
        return Ptr<T>(static_cast<T*>(target));
    }

    // True while a proxy is held (the target may still have died since).
    bool HasProxy() const { return proxy_ != nullptr; }
    WeakProxy* GetProxy() const { return proxy_; }

private:
    void DropProxy(WeakProxy* replacement) {
        WeakProxy* old = proxy_;
        proxy_ = replacement;
        if (old)
            old->Release();
    }

    WeakProxy* proxy_ = nullptr;
};

} // namespace Rediduduv
