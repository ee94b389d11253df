// One motor joint of the Box2D world, with its description's type and the offset ranges and
// speeds it carries. The library joint belongs to the world; this object to its bridge. Game
// thread only.
#pragma once

#include <string>

#include <json/value.h>

#include "bridge/physics/IPhysicsJoint.h"
#include "bridge/physics/PhysicsContact.h"

namespace Rediduduv {

class Box2DPhysicsEngine;

class Box2DPhysicsJoint : public IPhysicsJoint {
public:
    Box2DPhysicsJoint(Box2DPhysicsEngine* engine, b2Joint* joint, const Json::Value& description, int32_t id);
    ~Box2DPhysicsJoint() override;
    Box2DPhysicsJoint(const Box2DPhysicsJoint&) = delete;
    Box2DPhysicsJoint& operator=(const Box2DPhysicsJoint&) = delete;

    void invalidate() override { joint_ = nullptr; }
    int32_t getId() const override { return id_; }
    b2Joint* getJoint() const override { return joint_; }
    void update(double dt) override { (void)dt; }

    const std::string& getType() const { return type_; }
    Physics::Point getLinearOffsetRanges() const { return linearOffsetRanges_; }
    Physics::Point getLinearOffsetSpeeds() const { return linearOffsetSpeeds_; }
    void forgetEngine() { engine_ = nullptr; }

private:
    Box2DPhysicsEngine* engine_;
    b2Joint* joint_;
    std::string type_;
    Physics::Point linearOffsetRanges_;
    Physics::Point linearOffsetSpeeds_;
    int32_t id_;
};

} // namespace Rediduduv
