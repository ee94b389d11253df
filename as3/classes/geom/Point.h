// flash.geom.Point: a 2D point in pixels whose x and y are public Number slots.
#pragma once

#include "as3/classes/geom/GeomClass.h"

namespace Rediduduv {
namespace AS3 {

class PointInstance final : public GeomInstanceOf<2> {
public:
    explicit PointInstance(InstanceTraits* traits) : GeomInstanceOf<2>(traits) {}
    double& X() { return Field(0); }
    double& Y() { return Field(1); }
    // The script constructor: x, then y.
    void Construct(uint32_t argc, AS3Value* argv);

    static PointInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<PointInstance*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    }
};

// A new flash.geom.Point (x, y) into result; null when it could not be made.
void MakePoint(VM& vm, double x, double y, AS3Value& result);

extern const NativeClassDesc kPointClassDesc;

} // namespace AS3
} // namespace Rediduduv
