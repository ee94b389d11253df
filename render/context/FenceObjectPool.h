// Recycles the API objects behind fences (the device's GPU queries): a fence takes one when it
// is inserted and gives it back when released, so steady frames create none. Render thread only.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {
namespace Render {

class FenceObjectPool;

// One API fence object; the pool holds a reference to every object it made while it lives.
class FenceApiObject : public RefCountBase<FenceApiObject, kStatRenderer> {
public:
    bool IsPooled() const { return pooled_ != 0; }

private:
    friend class FenceObjectPool;
    FenceApiObject* poolPrev_ = nullptr;
    FenceApiObject* poolNext_ = nullptr;
    uint8_t pooled_ = 0;
};

class FenceObjectPool {
public:
    explicit FenceObjectPool(uint32_t prefillCount = 0) : prefillCount_(prefillCount) {}
    FenceObjectPool(const FenceObjectPool&) = delete;
    FenceObjectPool& operator=(const FenceObjectPool&) = delete;
    // Releases the pooled objects; objects still taken are released by their last holder.
    virtual ~FenceObjectPool();

    // Makes the prefill count of objects and activates the pool. False when one cannot be made
    // (the pool is active with those it has).
    virtual bool Fill();
    // Releases every pooled object and deactivates the pool.
    virtual void Clear();

    // A pooled or new object with a reference for the caller; null while inactive or when the
    // device cannot make one.
    FenceApiObject* Take();
    // Drops the caller's reference; once only the pool holds it, it returns to the pool while
    // active, else goes. Every holder gives back through here.
    void GiveBack(FenceApiObject* object);

    bool IsActive() const { return active_ != 0; }
    uint32_t GetLiveCount() const { return liveCount_; }
    uint32_t GetPooledCount() const { return pooledCount_; }
    uint32_t GetPrefillCount() const { return prefillCount_; }
    void SetPrefillCount(uint32_t count) { prefillCount_ = count; }

protected:
    // Makes one API object with one reference (the pool's), or null.
    virtual FenceApiObject* Create() = 0;

private:
    void Link(FenceApiObject* object);
    void Unlink(FenceApiObject* object);

    FenceApiObject* first_ = nullptr;
    uint32_t prefillCount_;
    uint32_t liveCount_ = 0;
    uint32_t pooledCount_ = 0;
    uint8_t active_ = 0;
};

} // namespace Render
} // namespace Rediduduv
