// One joint of the physics world as the engine and the joint bridge see it. Game thread only.
#pragma once

#include <cstdint>

class b2Joint;

namespace Rediduduv {

class IPhysicsJoint {
public:
    virtual ~IPhysicsJoint() = default;
    virtual void invalidate() = 0;
    virtual int32_t getId() const = 0;
    // Null once invalidated (destroyed, its bodies destroyed, or its world shut down).
    virtual b2Joint* getJoint() const = 0;
    virtual void update(double dt) = 0;
};

} // namespace Rediduduv
