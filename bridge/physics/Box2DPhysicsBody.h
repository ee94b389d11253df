// One body of the Box2D world: the body keys of a description applied at creation and later,
// shapes (circle, edge, polygon) with their fixture keys, contacts, impulses and the predicted
// flight after an impulse. Changes the locked world cannot take are refused with a log line.
// The library body belongs to the world; this object to its bridge. Game thread only.
#pragma once

#include <box2d/b2_body.h>

#include "bridge/physics/IPhysicsBody.h"

namespace Rediduduv {

class Box2DPhysicsEngine;

class Box2DPhysicsBody : public IPhysicsBody {
public:
    Box2DPhysicsBody(Box2DPhysicsEngine* engine, b2Body* body, int32_t id);
    ~Box2DPhysicsBody() override;
    Box2DPhysicsBody(const Box2DPhysicsBody&) = delete;
    Box2DPhysicsBody& operator=(const Box2DPhysicsBody&) = delete;

    // The body keys of a description on a library definition (creation).
    static void applyToDefinition(const Json::Value& description, b2BodyDef& definition);
    // The id a library user-data word holds.
    static int32_t idOf(uintptr_t word) { return int32_t(uint32_t(word)); }
    static uintptr_t wordOf(int32_t id) { return uintptr_t(uint32_t(id)); }

    int32_t getId() const override { return id_; }
    b2Body* getBody() const override { return body_; }
    void invalidate() override;
    bool needsUpdate() const override;
    void setType(int32_t type) override;
    void setActive(bool active) override;
    void setProperties(const Json::Value& properties) override;
    void addShape(const Json::Value& description) override;
    void removeShape(int32_t shapeId) override;
    Physics::Point getPosition() const override;
    float getAngle() const override;
    Physics::Point getLinearVelocity() const override;
    float getAngularVelocity() const override;
    float getMass() const override;
    std::vector<Physics::PreContactEvent> getContacts() const override;
    void applyTransform(Physics::Point position, float angle) override;
    void applyLinearImpulseToCenter(Physics::Point impulse) override;
    void applyLinearImpulseToPoint(Physics::Point impulse, Physics::Point point) override;
    std::vector<Physics::Point> getLinearImpulseTrajectory(Physics::Point start, Physics::Point impulse,
                                                           int32_t count) const override;

    // The longest trajectory handed out.
    static constexpr int32_t kMaxTrajectoryPoints = 4096;

    // The engine is going: nothing to tell it later.
    void forgetEngine() { engine_ = nullptr; }

private:
    // False (logged) while the world cannot take the change named.
    bool worldAccepts(const char* operation) const;

    Box2DPhysicsEngine* engine_;
    b2Body* body_;
    bool moving_;
    int32_t id_;
};

} // namespace Rediduduv
