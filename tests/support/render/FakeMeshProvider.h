// A mesh provider for render-tree tests: counted, with bounds the test sets.
#pragma once

#include <atomic>

#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
namespace Test {

class FakeMeshProvider : public Render::MeshProvider {
public:
    explicit FakeMeshProvider(const Render::RectF& bounds = Render::RectF()) : bounds_(bounds) {}
    ~FakeMeshProvider() override = default;

    void AddRef() override { refCount_.fetch_add(1); }
    // The test owns the object: reaching zero only counts.
    void Release() override { refCount_.fetch_sub(1); }
    Render::RectF GetIdentityBounds() override { return bounds_; }

    // References held by nodes (the test's own object starts at 0).
    int GetRefCount() const { return refCount_.load(); }
    void SetBounds(const Render::RectF& bounds) { bounds_ = bounds; }

private:
    Render::RectF bounds_;
    std::atomic<int> refCount_{0};
};

} // namespace Test
} // namespace Rediduduv
