// Ptr: a smart pointer holding one reference to an intrusively counted object (anything with
// AddRef and Release). Thread use follows the pointee's family.
#pragma once

#include <cstddef>
#include <utility>

namespace Rediduduv {

template <class T> class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // Adds a reference: the caller keeps its own.
    Ptr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    Ptr(const Ptr& other) : Ptr(other.p_) {}
    Ptr(Ptr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    template <class U> Ptr(const Ptr<U>& other) : Ptr(other.Get()) {}
    template <class U> Ptr(Ptr<U>&& other) noexcept : p_(other.Detach()) {}
    ~Ptr() {
        if (p_)
            p_->Release();
    }

    // The new pointee is counted before the old one goes, so self-assignment is safe.
    Ptr& operator=(const Ptr& other) {
        Assign(other.p_);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other)
            Adopt(other.Detach());
        return *this;
    }
    template <class U> Ptr& operator=(const Ptr<U>& other) {
        Assign(other.Get());
        return *this;
    }
    Ptr& operator=(T* p) {
        Assign(p);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        Clear();
        return *this;
    }

    void Assign(T* p) {
        if (p)
            p->AddRef();
        T* old = p_;
        p_ = p;
        if (old)
            old->Release();
    }

    // Takes over the caller's reference (a freshly created object, a getter's result).
    // The field holds the new pointer before the old pointee is released, so a destructor
    // that reaches this holder meanwhile sees a consistent value.
    void Adopt(T* p) {
        T* old = p_;
        p_ = p;
        if (old)
            old->Release();
    }

    // Hands the reference to the caller and leaves the holder empty.
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

    void Clear() { Adopt(nullptr); }

    T* Get() const { return p_; }
    T* GetPtr() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }

private:
    T* p_ = nullptr;
};

// Wraps an object whose reference the caller already owns (e.g. straight from new).
template <class T> inline Ptr<T> AdoptRef(T* p) {
    Ptr<T> ptr;
    ptr.Adopt(p);
    return ptr;
}

// Creates an object and holds its creation reference; null when the allocation failed.
template <class T, class... Args> inline Ptr<T> MakePtr(Args&&... args) {
    return AdoptRef(new T(std::forward<Args>(args)...));
}

} // namespace Rediduduv
