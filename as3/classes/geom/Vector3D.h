// flash.geom.Vector3D: a 3D vector with a fourth component w, its public Number fields slots in
// alphabetical order (w, x, y, z); the class object holds the shared, mutable axis constants.
#pragma once

#include "as3/classes/geom/GeomClass.h"

namespace Rediduduv {
namespace AS3 {

class Vector3DInstance final : public GeomInstanceOf<4> {
public:
    explicit Vector3DInstance(InstanceTraits* traits) : GeomInstanceOf<4>(traits) {}
    double& W() { return Field(0); }
    double& X() { return Field(1); }
    double& Y() { return Field(2); }
    double& Z() { return Field(3); }
    // The script constructor: x, y, z, w.
    void Construct(uint32_t argc, AS3Value* argv);

    static Vector3DInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<Vector3DInstance*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    }
};

// A new flash.geom.Vector3D into result; null when it could not be made.
void MakeVector3D(VM& vm, double x, double y, double z, double w, AS3Value& result);

extern const NativeClassDesc kVector3DClassDesc;

} // namespace AS3
} // namespace Rediduduv
