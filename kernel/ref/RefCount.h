// Intrusive reference-counted bases: the thread-safe family (atomic count) and the
// single-thread family (plain count), and the bases that add heap allocation with a stat id.
#pragma once

#include <cstdint>

#include "kernel/thread/Atomic.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {

// Interface plus count for the thread-safe family. An object starts with one reference, which
// belongs to its creator; copies start afresh with one and assignment leaves the count alone.
class RefCountImplCore {
public:
    RefCountImplCore() = default;
    RefCountImplCore(const RefCountImplCore&) {}
    RefCountImplCore& operator=(const RefCountImplCore&) { return *this; }
    virtual ~RefCountImplCore() = default;

    int32_t GetRefCount() const { return AtomicLoad(&refCount_); }

protected:
    mutable volatile int32_t refCount_ = 1;
};

// Interface plus count for the single-thread family.
class RefCountNTSImplCore {
public:
    RefCountNTSImplCore() = default;
    RefCountNTSImplCore(const RefCountNTSImplCore&) {}
    RefCountNTSImplCore& operator=(const RefCountNTSImplCore&) { return *this; }
    virtual ~RefCountNTSImplCore() = default;

    int32_t GetRefCount() const { return refCount_; }

protected:
    mutable int32_t refCount_ = 1;
};

// Shared between threads: the last release, on whichever thread, destroys the object.
class RefCountImpl : public RefCountImplCore {
public:
    void AddRef() const { AtomicExchangeAdd(&refCount_, 1); }
    void Release() const {
        if (AtomicExchangeAdd(&refCount_, -1) == 1)
            delete this;
    }
};

// Confined to one thread (the game thread, as a rule).
class RefCountNTSImpl : public RefCountNTSImplCore {
public:
    void AddRef() const { ++refCount_; }
    void Release() const {
        if (--refCount_ == 0)
            delete this;
    }
};

// Adds allocation through the heaps with a statistics id: `new T` in the global heap,
// `new (heap) T` in a given heap, `new (RdNear, owner) T` in the heap that owns `owner`.
// A failed allocation makes the new-expression yield null; deletion frees through the heaps.
template <class Base, uint32_t StatId> class RefCountBaseStatImpl : public Base {
public:
    RD_HEAP_NEW_DELETE(StatId)
};

// The thread-safe base of shared classes; C is the deriving class.
template <class C, uint32_t StatId> class RefCountBase : public RefCountBaseStatImpl<RefCountImpl, StatId> {};

// The single-thread base; C is the deriving class.
template <class C, uint32_t StatId>
class RefCountBaseNTS : public RefCountBaseStatImpl<RefCountNTSImpl, StatId> {};

} // namespace Rediduduv
