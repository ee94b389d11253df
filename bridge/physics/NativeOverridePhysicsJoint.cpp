// The "PhysicsJoint" bridge's natives.
#include "bridge/physics/NativeOverridePhysicsJoint.h"

#include <cmath>

#include "bridge/NativeOverrideManager.h"
#include "bridge/physics/IPhysicsEngine.h"
#include "bridge/physics/NativeOverridePhysics.h"
#include "bridge/physics/PhysicsScriptValues.h"

namespace Rediduduv {

// Ties the script's ctorNative and destroyNative to one joint object that the bridge owns and the
// physics engine creates. destroyNative hands the object to the engine and then invalidates it,
// but the bridge still holds it until the next ctorNative or its own end. update passes the frame
// time on while an object is held. Without a manager there is no engine, and ctorNative then makes
// no joint.
NativeOverridePhysicsJoint::NativeOverridePhysicsJoint(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                       RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "PhysicsJoint"),
      engine_(manager ? manager->getPhysicsEngine() : nullptr) {
    storeScriptObject(scriptObject);
    installMethod("ctorNative", &NativeOverridePhysicsJoint::ctorNative);
    installMethod("destroyNative", &NativeOverridePhysicsJoint::destroyNative);
}

NativeOverridePhysicsJoint::~NativeOverridePhysicsJoint() {
    // The library joint stays with the world; only our object goes.
    joint_.reset();
    storeScriptObject(RIr::Value());
}

void NativeOverridePhysicsJoint::ctorNative(const RIr::HostCallParams& params) {
    double value = 0.0;
    if (!argNumber(params, 0, "ctorNative", value) || !std::isfinite(value))
        return;
    id_ = PhysicsScriptValues::int32Of(value);
    // The old object goes even when no engine can make a new one, so joint_ may be null from here
    // on. An id that is not a finite number returns earlier and leaves the old object in place.
    joint_.reset();
    if (engine_)
        joint_.reset(engine_->createJoint(id_, NativeOverridePhysics::descriptionArg(params, 1)));
}

void NativeOverridePhysicsJoint::destroyNative(const RIr::HostCallParams& params) {
    (void)params;
    if (!joint_ || !joint_->getJoint())
        return;
    if (engine_)
        engine_->destroyJoint(joint_.get());
    joint_->invalidate();
}

void NativeOverridePhysicsJoint::update(double dt) {
    if (joint_)
        joint_->update(dt);
}

} // namespace Rediduduv
