// The fence object pool: prefill, take and give back, and release on clear.
#include "render/context/FenceObjectPool.h"

#include "kernel/log/Log.h"

namespace Rediduduv {
namespace Render {

FenceObjectPool::~FenceObjectPool() {
    // Create is gone with the derived class; only the pooled objects are left to release.
    while (FenceApiObject* o = first_) {
        Unlink(o);
        --liveCount_;
        o->Release();
    }
    active_ = 0;
}

void FenceObjectPool::Link(FenceApiObject* object) {
    object->poolPrev_ = nullptr;
    object->poolNext_ = first_;
    if (first_)
        first_->poolPrev_ = object;
    first_ = object;
    object->pooled_ = 1;
    ++pooledCount_;
}

void FenceObjectPool::Unlink(FenceApiObject* object) {
    if (!object->pooled_)
        return;
    if (object->poolPrev_)
        object->poolPrev_->poolNext_ = object->poolNext_;
    else
        first_ = object->poolNext_;
    if (object->poolNext_)
        object->poolNext_->poolPrev_ = object->poolPrev_;
    object->poolPrev_ = object->poolNext_ = nullptr;
    object->pooled_ = 0;
    --pooledCount_;
}

bool FenceObjectPool::Fill() {
    bool ok = true;
    for (uint32_t i = 0; i < prefillCount_; ++i) {
        FenceApiObject* o = Create();
        if (!o) {
            Log::LogMessageById(&kLogTypeError, "FenceObjectPool: cannot make fence object %u of %u\n", i,
                                prefillCount_);
            ok = false;
            break;
        }
        ++liveCount_;
        Link(o);
    }
    active_ = 1;
    return ok;
}

void FenceObjectPool::Clear() {
    while (FenceApiObject* o = first_) {
        Unlink(o);
        --liveCount_;
        o->Release();
    }
    active_ = 0;
}

FenceApiObject* FenceObjectPool::Take() {
    if (!active_)
        return nullptr;
    FenceApiObject* o = first_;
    if (o) {
        Unlink(o);
    } else {
        o = Create();
        if (!o)
            return nullptr;
        ++liveCount_;
    }
    o->AddRef();
    return o;
}

void FenceObjectPool::GiveBack(FenceApiObject* object) {
    if (!object || object->pooled_)
        return;
    // The pool's own reference keeps it alive past the caller's release.
    object->Release();
    if (object->GetRefCount() != 1)
        return; // someone else still holds it
    if (active_) {
        Link(object);
    } else {
        --liveCount_;
        object->Release();
    }
}

} // namespace Render
} // namespace Rediduduv
