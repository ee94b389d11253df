// ShapeMeshProvider: the installed factory of shape mesh providers.
#include "render/tess/mesh/ShapeMeshProvider.h"

#include <atomic>

namespace Rediduduv {
namespace Render {

namespace {
// The slot does not own its factory: replacing or removing one deletes nothing.
std::atomic<ShapeMeshProvider::Factory*> ShapeMeshProviderFactoryInstalled{nullptr};
} // namespace

ShapeMeshProvider::Factory* ShapeMeshProvider::SetFactory(Factory* factory) {
    // Release publishes the factory's construction to threads that load the pointer with acquire;
    // the acquire half does the same for the returned one.
    return ShapeMeshProviderFactoryInstalled.exchange(factory, std::memory_order_acq_rel);
}

ShapeMeshProvider::Factory* ShapeMeshProvider::GetFactory() {
    return ShapeMeshProviderFactoryInstalled.load(std::memory_order_acquire);
}

ShapeMeshProvider* ShapeMeshProvider::Create(Heap* heap, RIr::ShapeData* shape, RIr::ShapeData* morphTarget) {
    // Loaded once, so the null test and the call use the same pointer even if SetFactory swaps it
    // in between.
    Factory* factory = GetFactory();
    return factory ? factory->Create(heap, shape, morphTarget) : nullptr;
}

bool ShapeMeshProvider::HitTestShapeFill(RIr::ShapeData* shape, const Matrix2x4& matrix, float x, float y) {
    Factory* factory = GetFactory();
    // A null shape gives false here, whereas Create hands it on to the factory.
    return factory && shape ? factory->HitTestShapeFill(shape, matrix, x, y) : false;
}

} // namespace Render
} // namespace Rediduduv
