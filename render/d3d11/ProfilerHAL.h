// The profiling form of a HAL: the HAL itself plus the profile record the render thread sets
// when the view configuration is refreshed. The Direct3D 11 HAL is always made in this form.
// Render thread only.
#pragma once

#include <cstdint>

#include "render/d3d11/HAL.h"

namespace Rediduduv {
namespace Render {

template <class BaseHAL> class ProfilerHAL : public BaseHAL {
public:
    using BaseHAL::BaseHAL;

    void SetProfileValue(uint32_t value) {
        profileValue_ = value;
        profileValueSet_ = true;
    }
    uint32_t GetProfileValue() const { return profileValue_; }
    bool IsProfileValueSet() const { return profileValueSet_; }

private:
    uint32_t profileValue_ = 0;
    bool profileValueSet_ = false;
};

namespace D3D1x {

class ProfilerHAL : public Render::ProfilerHAL<HAL> {
public:
    explicit ProfilerHAL(ThreadCommandQueue* queue = nullptr) : Render::ProfilerHAL<HAL>(queue) {}
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
