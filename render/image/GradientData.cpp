// GradientData: creation with its stop block in the gradient's own heap.
#include "render/image/GradientData.h"

#include <cstring>

#include "kernel/Memory.h"

namespace Rediduduv {
namespace Render {

GradientData* GradientData::Create(Heap* heap, int32_t type, uint16_t stopCount, int32_t interpolation,
                                   int32_t spread) {
    GradientStop* stops = nullptr;
    // With no stops the pointer stays null, and a null stops_ is what the gradient then holds.
    if (stopCount > 0) {
        size_t size = sizeof(GradientStop) * stopCount;
        // The stops come from the same heap as the gradient object below, or from the global one
        // when heap is null.
        stops = static_cast<GradientStop*>(heap ? Memory::AllocInHeap(heap, size, kStatRenderer)
                                                : Memory::Alloc(size, kStatRenderer));
        if (!stops)
            return nullptr;
        for (uint32_t i = 0; i < stopCount; ++i)
            stops[i] = GradientStop();
    }
    GradientData* gradient = heap ? new (heap) GradientData(type, stopCount, interpolation, spread, stops)
                                  : new GradientData(type, stopCount, interpolation, spread, stops);
    // No gradient exists to own the block, so it is freed here. Once construction succeeds, the
    // destructor frees it instead.
    if (!gradient)
        Memory::Free(stops);
    return gradient;
}

GradientData::GradientData(int32_t type, uint16_t stopCount, int32_t interpolation, int32_t spread,
                           GradientStop* stops)
    : type_(type), interpolation_(interpolation), spread_(spread), stopCount_(stopCount), stops_(stops) {}

GradientData::~GradientData() {
    Memory::Free(stops_);
}

bool GradientData::operator==(const GradientData& other) const {
    // Interpolation values count as equal when both or neither are linear RGB. Matching stop
    // counts let the loop below index both arrays with one bound.
    if (type_ != other.type_ || stopCount_ != other.stopCount_ || focalPoint_ != other.focalPoint_ ||
        IsLinearRGB() != other.IsLinearRGB())
        return false;
    for (uint32_t i = 0; i < stopCount_; ++i) {
        // Stops are compared by position and exactly, so the same stops in another order make the
        // gradients unequal.
        if (stops_[i].ratio != other.stops_[i].ratio || stops_[i].colour != other.stops_[i].colour)
            return false;
    }
    return true;
}

} // namespace Render
} // namespace Rediduduv
