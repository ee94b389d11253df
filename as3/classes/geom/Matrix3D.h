// flash.geom.Matrix3D: a 4x4 double matrix, row-major, translation in pixels. One read from a
// display object stays bound to it (the script display object held counted): every change is
// pushed to the player object, translation converted to twips there; once the object is unloaded
// the matrix behaves as a free one. Game thread only.
#pragma once

#include "as3/classes/geom/GeomClass.h"
#include "as3/classes/geom/Pose3D.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS3 {

class Matrix3DInstance final : public Instance {
public:
    explicit Matrix3DInstance(InstanceTraits* traits) : Instance(traits), m_(Mat4Ops::Identity()) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // The script constructor: 16 Numbers in storage order, or one Vector.<Number> read column-major.
    void Construct(uint32_t argc, AS3Value* argv);

    Mat4& Get() { return m_; }
    const Mat4& Get() const { return m_; }
    // The player object this matrix controls: null when free or the object is gone.
    RIr::DisplayObjectBase* GetOwner() const;
    void SetOwner(AS3Object* displayObject) { owner_ = displayObject; }
    // Sends the first three rows to the owner (translation in twips); nothing when free.
    void Push() const;

    static Matrix3DInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<Matrix3DInstance*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    }

private:
    Mat4 m_;
    GCPtr<> owner_;
};

// A new free flash.geom.Matrix3D holding m; null when it could not be made.
Matrix3DInstance* MakeMatrix3D(VM& vm, const Mat4& m, AS3Value& result);
// A player 3D matrix (translation in twips) as a Matrix3D in pixels.
Mat4 Matrix3DFromPlayer(const Render::Matrix3x4& m);

extern const NativeClassDesc kMatrix3DClassDesc;

} // namespace AS3
} // namespace Rediduduv
