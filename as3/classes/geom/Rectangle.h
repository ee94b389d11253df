// flash.geom.Rectangle: an axis-aligned rectangle in pixels; its fields are public Number slots
// stored height, width, x, y.
#pragma once

#include "as3/classes/geom/GeomClass.h"

namespace Rediduduv {
namespace AS3 {

class RectangleInstance final : public GeomInstanceOf<4> {
public:
    explicit RectangleInstance(InstanceTraits* traits) : GeomInstanceOf<4>(traits) {}
    double& Height() { return Field(0); }
    double& Width() { return Field(1); }
    double& X() { return Field(2); }
    double& Y() { return Field(3); }
    // The script constructor: x, y, width, height.
    void Construct(uint32_t argc, AS3Value* argv);

    static RectangleInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<RectangleInstance*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }
};

// A new flash.geom.Rectangle (x, y, width, height) into result; null when it could not be made.
void MakeRectangle(VM& vm, double x, double y, double width, double height, AS3Value& result);

extern const NativeClassDesc kRectangleClassDesc;

} // namespace AS3
} // namespace Rediduduv
