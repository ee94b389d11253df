// Reference-counted base of every device object, and Ref<T>, the holder that keeps one count.
// Counts are atomic: objects may be created and released on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace Rediduduv::Platform::Gpu {

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Both return the new count. Objects are born with a count of 1 owned by the creator.
    virtual uint32_t AddRef();
    virtual uint32_t Release();

    // Serial number, unique in the process; shown in call logs.
    uint32_t Id() const { return id_; }
    uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

protected:
    Object();
    virtual ~Object();

private:
    std::atomic<uint32_t> refs_{1};
    uint32_t id_;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes a new count on p.
    explicit Ref(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_)
            p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~Ref() { Reset(); }

    Ref& operator=(const Ref& o) {
        if (o.p_)
            o.p_->AddRef();
        Reset();
        p_ = o.p_;
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }

    // Adopts a count the caller already owns.
    static Ref Adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    void Set(T* p) {
        if (p)
            p->AddRef();
        Reset();
        p_ = p;
    }
    void Reset() {
        if (p_) {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    // For out parameters: releases what is held and hands out the slot.
    T** Put() {
        Reset();
        return &p_;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }
    bool operator==(const T* p) const { return p_ == p; }

private:
    T* p_ = nullptr;
};

// Stores p (with a new count) into an out slot, as getters do.
template <class T, class U> inline void HandOut(U* p, T** out) {
    if (!out)
        return;
    if (p)
        p->AddRef();
    *out = p;
}

} // namespace Rediduduv::Platform::Gpu
