// The motor joint object: what it keeps of its description, and its leave-taking from the engine.
#include "bridge/physics/Box2DPhysicsJoint.h"

#include "bridge/physics/Box2DPhysicsEngine.h"
#include "bridge/physics/PhysicsJson.h"

namespace Rediduduv {

Box2DPhysicsJoint::Box2DPhysicsJoint(Box2DPhysicsEngine* engine, b2Joint* joint,
                                     const Json::Value& description, int32_t id)
    : engine_(engine), joint_(joint), id_(id) {
    PhysicsJson::readString(description, "type", type_);
    PhysicsJson::readPoint(description, "linearOffsetRanges", linearOffsetRanges_);
    PhysicsJson::readPoint(description, "linearOffsetSpeeds", linearOffsetSpeeds_);
}

Box2DPhysicsJoint::~Box2DPhysicsJoint() {
    if (engine_)
        engine_->forgetJoint(this);
}

} // namespace Rediduduv
