// The physics engine over one Box2D world: world properties from JSON, a step at most every
// stepIntervalMs of game time, contact events for the delegates (begin, end and pre-solve inside
// the step, post-solve queued for processDeferred), bodies and motor joints, ray casts.
// World changes asked for while the library delivers contact events are deferred (body
// destruction, shutdown, startup) or refused with a log line, so none reaches the locked
// library. Game thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include "bridge/physics/IPhysicsEngine.h"

namespace Rediduduv {

class Box2DPhysicsBody;
class Box2DPhysicsJoint;

class Box2DPhysicsEngine : public b2ContactListener, public IPhysicsEngine {
public:
    // Game time in milliseconds.
    using Clock = std::function<uint64_t()>;

    // Without a clock the application's game time is read.
    explicit Box2DPhysicsEngine(Clock clock = nullptr);
    ~Box2DPhysicsEngine() override;
    Box2DPhysicsEngine(const Box2DPhysicsEngine&) = delete;
    Box2DPhysicsEngine& operator=(const Box2DPhysicsEngine&) = delete;

    // The application's start-up values: no world (an existing one is shut down), stopped,
    // gravity (0, -9.8), 1/30 s per step every 33 ms, timescale 1, iterations 3 and 2, no
    // sleep, continuous collision on.
    void setDefaults();

    void startup(const Json::Value& description) override;
    void pause() override;
    void resume() override;
    void shutdown() override;
    bool isRunning() const override { return running_; }
    void step(float frameTime) override;
    void setFrameRate(float frameRate) override;
    void processDeferred() override;
    void setProperties(const Json::Value& properties) override;
    IPhysicsBody* createBody(int32_t id, const Json::Value& description) override;
    void destroyBody(IPhysicsBody* body) override;
    IPhysicsJoint* createJoint(int32_t id, const Json::Value& description) override;
    void destroyJoint(IPhysicsJoint* joint) override;
    std::vector<Physics::RayCastHit> rayCast(Physics::Point from, Physics::Point to,
                                             const std::string& mode) override;

    // The library's contact listener.
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

    // The contact record of a library contact (events and contact lists).
    static Physics::PreContactEvent makeContactEvent(b2Contact* contact);

    // What the bodies read and do.
    bool worldPresent() const { return worldPresent_; }
    b2World* getWorld() const { return world_.get(); }
    bool inStep() const { return inStep_; }
    // True while a library call that may deliver contact events runs (the step, a body or shape
    // destruction, a type or activity change): the world must not change under it.
    bool isLocked() const { return lockDepth_ > 0; }
    // Brackets such a call; leaving the outermost one carries out a deferred shutdown or startup.
    void enterLibrary() { ++lockDepth_; }
    void leaveLibrary();
    b2Vec2 getGravity() const { return gravity_; }
    float getStepSeconds() const { return stepSeconds_; }
    float getTimescale() const { return timescale_; }
    int32_t getVelocityIterations() const { return velocityIterations_; }
    int32_t getPositionIterations() const { return positionIterations_; }
    bool getAllowSleep() const { return allowSleep_; }
    bool getContinuousPhysics() const { return continuousPhysics_; }
    uint64_t getStepIntervalMs() const { return stepIntervalMs_; }
    size_t getPostEventCount() const { return postEventQueue_.size(); }
    size_t getDestroyQueueCount() const { return destroyQueue_.size(); }
    // The registries (tests and diagnostics).
    const std::map<int32_t, IPhysicsBody*>& getBodies() const { return bodies_; }
    const std::map<int32_t, IPhysicsJoint*>& getJoints() const { return joints_; }

    // Told by the body and joint objects as they go.
    void forgetBody(Box2DPhysicsBody* body);
    void forgetJoint(Box2DPhysicsJoint* joint);

private:
    // Joints that go with a destroyed body leave their objects without a library joint.
    class JointGoodbye : public b2DestructionListener {
    public:
        explicit JointGoodbye(Box2DPhysicsEngine* engine) : engine_(engine) {}
        void SayGoodbye(b2Joint* joint) override;
        void SayGoodbye(b2Fixture* fixture) override { (void)fixture; }

    private:
        Box2DPhysicsEngine* engine_;
    };

    enum class Pending { None, Shutdown, Startup };
    // One bit per operation, so a missing world is logged once per operation until the next
    // startup.
    enum NoWorldBit : uint32_t {
        kNoWorldCreateBody = 1,
        kNoWorldCreateJoint = 2,
        kNoWorldDestroyJoint = 4,
        kNoWorldRayCast = 8,
        kNoWorldStep = 16,
    };

    void readProperties(const Json::Value& description);
    void applyWorldProperties();
    bool logNoWorld(NoWorldBit bit, const char* operation);
    void destroyLibraryBody(b2Body* body);
    void runPending();

    bool running_ = false;
    uint64_t lastStepTime_ = 0;
    bool inStep_ = false;
    b2Vec2 gravity_{0.0f, -9.8f};
    float stepSeconds_ = 1.0f / 30.0f;
    uint64_t stepIntervalMs_ = 33;
    float timescale_ = 1.0f;
    int32_t velocityIterations_ = 3;
    int32_t positionIterations_ = 2;
    bool allowSleep_ = false;
    bool continuousPhysics_ = true;
    bool worldPresent_ = false;
    std::unique_ptr<b2World> world_;
    std::deque<Physics::PostContactEvent> postEventQueue_;
    std::deque<b2Body*> destroyQueue_;
    std::map<int32_t, IPhysicsBody*> bodies_;
    std::map<int32_t, IPhysicsJoint*> joints_;

    Clock clock_;
    int32_t lockDepth_ = 0;
    Pending pending_ = Pending::None;
    Json::Value pendingDescription_;
    uint32_t noWorldLogged_ = 0;
    JointGoodbye goodbye_{this};
    // Every body and joint object made here that still lives, so a shutdown can invalidate them
    // all (registry entries can be replaced) and a body's destruction can invalidate its joints.
    std::unordered_set<Box2DPhysicsBody*> liveBodies_;
    std::unordered_map<b2Joint*, Box2DPhysicsJoint*> liveJoints_;
    std::unordered_set<Box2DPhysicsJoint*> jointObjects_;
};

} // namespace Rediduduv
