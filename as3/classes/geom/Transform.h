// flash.geom.Transform: the script view of one player display object's matrix, colour transform
// and bounds. It holds the script display object counted (which holds the player object), so it
// never points at a freed object; once the object is unloaded the Transform answers as one
// without a display object. Game thread only.
#pragma once

#include "as3/classes/geom/GeomClass.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS3 {

class TransformInstance final : public Instance {
public:
    explicit TransformInstance(InstanceTraits* traits) : Instance(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // The script constructor takes no arguments and binds nothing.
    void Construct(uint32_t, AS3Value*) {}

    // Null when none was bound, or the object has no player object or was unloaded.
    RIr::DisplayObjectBase* GetTarget() const;
    // The display object whose player object this Transform reads and writes.
    void SetTarget(AS3Object* displayObject) { display_ = displayObject; }
    // The script display object bound (null when none).
    AS3Object* GetDisplay() const { return static_cast<AS3Object*>(display_.Get()); }

    static TransformInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<TransformInstance*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }

private:
    // The script display object, whose counted hold keeps the player object.
    GCPtr<> display_;
};

// Copies the matrix into the object and rewrites its script geometry (position, rotation, scales)
// from it; the timeline stops moving the object.
void ApplyScriptMatrix(RIr::DisplayObjectBase* object, const Render::Matrix2x4& m);

extern const NativeClassDesc kTransformClassDesc;

} // namespace AS3
} // namespace Rediduduv
