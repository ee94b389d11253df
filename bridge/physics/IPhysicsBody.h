// One body of the physics world as the engine and the body bridge see it: its id, type and
// activity, properties and shapes from JSON descriptions, state, contacts, impulses and the
// predicted flight after an impulse. Game thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

#include "bridge/physics/PhysicsContact.h"

class b2Body;

namespace Rediduduv {

class IPhysicsBody {
public:
    virtual ~IPhysicsBody() = default;
    virtual int32_t getId() const = 0;
    // Null once invalidated (destroyed, or its world shut down).
    virtual b2Body* getBody() const = 0;
    virtual void invalidate() = 0;
    // A body that is not static, while the engine runs.
    virtual bool needsUpdate() const = 0;
    virtual void setType(int32_t type) = 0;
    virtual void setActive(bool active) = 0;
    virtual void setProperties(const Json::Value& properties) = 0;
    virtual void addShape(const Json::Value& description) = 0;
    virtual void removeShape(int32_t shapeId) = 0;
    virtual Physics::Point getPosition() const = 0;
    virtual float getAngle() const = 0;
    virtual Physics::Point getLinearVelocity() const = 0;
    virtual float getAngularVelocity() const = 0;
    virtual float getMass() const = 0;
    virtual std::vector<Physics::PreContactEvent> getContacts() const = 0;
    virtual void applyTransform(Physics::Point position, float angle) = 0;
    virtual void applyLinearImpulseToCenter(Physics::Point impulse) = 0;
    virtual void applyLinearImpulseToPoint(Physics::Point impulse, Physics::Point point) = 0;
    virtual std::vector<Physics::Point>
    getLinearImpulseTrajectory(Physics::Point start, Physics::Point impulse, int32_t count) const = 0;
};

} // namespace Rediduduv
