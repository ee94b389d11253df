// flash.geom.PerspectiveProjection: field of view, focal length and projection centre, optionally
// bound to a display object (held counted through its script object) whose perspective it sets;
// once that object is gone it behaves as a free projection. Game thread only.
#pragma once

#include "as3/classes/geom/GeomClass.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS3 {

class PerspectiveProjectionInstance final : public Instance {
public:
    // 250 / tan(27.5 degrees).
    static constexpr double kDefaultFocalLength = 480.2455317427915;

    explicit PerspectiveProjectionInstance(InstanceTraits* traits) : Instance(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // fieldOfView and focalLength unless 0, the centre unless either coordinate is NaN.
    void Construct(uint32_t argc, AS3Value* argv);

    RIr::DisplayObjectBase* GetOwner() const;
    void SetOwner(AS3Object* displayObject) { owner_ = displayObject; }

    float centerX = 250.0f;
    float centerY = 250.0f;
    double focalLength = kDefaultFocalLength;
    double fieldOfView = 55.0;

    static PerspectiveProjectionInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<PerspectiveProjectionInstance*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }

private:
    GCPtr<> owner_;
};

// The focal length that gives a field of view (degrees) over a frame width (pixels), and back.
double FocalLengthFor(float width, double fieldOfView);
double FieldOfViewFor(float width, double focalLength);
// The width in pixels of the visible frame of the movie running vm's script (500 without one).
float ScriptFrameWidth(VM& vm);

extern const NativeClassDesc kPerspectiveProjectionClassDesc;

} // namespace AS3
} // namespace Rediduduv
