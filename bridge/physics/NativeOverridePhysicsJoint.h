// The "PhysicsJoint" bridge: one motor joint of the world, made by "ctorNative" and destroyed by
// "destroyNative". The bridge owns the joint object; the library joint stays with the world when
// the bridge goes. Game thread only.
#pragma once

#include <memory>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/physics/IPhysicsJoint.h"

namespace Rediduduv {

class IPhysicsEngine;

class NativeOverridePhysicsJoint : public AbstractNativeOverride {
public:
    NativeOverridePhysicsJoint(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                               const RIr::Value& scriptObject);
    ~NativeOverridePhysicsJoint() override;

    void ctorNative(const RIr::HostCallParams& params);
    void destroyNative(const RIr::HostCallParams& params);
    void update(double dt) override;

    IPhysicsJoint* getJoint() const { return joint_.get(); }

private:
    IPhysicsEngine* engine_;
    std::unique_ptr<IPhysicsJoint> joint_;
    int32_t id_ = 0;
};

} // namespace Rediduduv
