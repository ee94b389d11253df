// The Box2D world behind the physics bridges: properties, the timed step, contact events and
// their queues, bodies and motor joints, ray casts, and the deferral of world changes asked for
// while the library delivers events.
#include "bridge/physics/Box2DPhysicsEngine.h"

#include <cmath>

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_motor_joint.h>

#include "app/game/GameLog.h"
#include "app/game/RaReroriAppBase.h"
#include "bridge/physics/Box2DPhysicsBody.h"
#include "bridge/physics/Box2DPhysicsJoint.h"
#include "bridge/physics/PhysicsJson.h"
#include "bridge/physics/RayCastCallback.h"

namespace Rediduduv {

// The clock is injectable; an empty one falls back to the total game time. Its readings are
// compared with stepIntervalMs_ in step(), so a replacement must count in the same unit.
Box2DPhysicsEngine::Box2DPhysicsEngine(Clock clock) : clock_(std::move(clock)) {
    if (!clock_)
        clock_ = []() { return uint64_t(RaReroriAppBase::GetGameTimeTotal()); };
}

Box2DPhysicsEngine::~Box2DPhysicsEngine() {
    // Objects that outlive the engine must not call back into it.
    for (Box2DPhysicsBody* body : liveBodies_) {
        body->invalidate();
        body->forgetEngine();
    }
    for (Box2DPhysicsJoint* joint : jointObjects_) {
        joint->invalidate();
        joint->forgetEngine();
    }
}

// Forcing lockDepth_ to 0 lets shutdown() run at once instead of being put off. The pending
// request is cleared only afterwards, so nothing deferred survives the reset.
void Box2DPhysicsEngine::setDefaults() {
    if (world_) {
        lockDepth_ = 0;
        shutdown();
    }
    running_ = false;
    worldPresent_ = false;
    inStep_ = false;
    lastStepTime_ = 0;
    gravity_.Set(0.0f, -9.8f);
    // One step simulates 1/30 s, about 33.3 ms, and the matching real-time gate below is the whole
    // number 33.
    stepSeconds_ = 1.0f / 30.0f;
    stepIntervalMs_ = 33;
    timescale_ = 1.0f;
    velocityIterations_ = 3;
    positionIterations_ = 2;
    allowSleep_ = false;
    continuousPhysics_ = true;
    pending_ = Pending::None;
    pendingDescription_ = Json::Value();
    noWorldLogged_ = 0;
}

// ---- Properties ------------------------------------------------------------------------------

void Box2DPhysicsEngine::readProperties(const Json::Value& description) {
    Physics::Point gravity;
    if (PhysicsJson::readPoint(description, "gravity", gravity))
        gravity_.Set(gravity.x, gravity.y);
    float hz = 0.0f;
    // At 60 Hz a step becomes 1/60 s. Zero, negative and NaN rates fail the first test; a tiny one
    // such as 1e-39 fails the second because its reciprocal overflows a float. A refused rate
    // leaves the previous step length in force.
    if (PhysicsJson::readFloat(description, "timestepInHz", hz)) {
        // A rate: each step simulates 1/Hz seconds.
        if (hz > 0.0f && std::isfinite(1.0f / hz))
            stepSeconds_ = 1.0f / hz;
        else
            GameLog::warning("[Physics] timestepInHz %g is not a rate above 0; the step stays %g s.\n",
                             double(hz), double(stepSeconds_));
    }
    PhysicsJson::readInt(description, "velocityIterations", velocityIterations_);
    PhysicsJson::readInt(description, "positionIterations", positionIterations_);
    PhysicsJson::readBool(description, "allowSleep", allowSleep_);
    PhysicsJson::readBool(description, "continuousPhysics", continuousPhysics_);
    PhysicsJson::readFloat(description, "timescale", timescale_);
}

// Needs an existing world. startup() calls it once, and step() calls it before every simulated
// step.
void Box2DPhysicsEngine::applyWorldProperties() {
    world_->SetGravity(gravity_);
    world_->SetAllowSleeping(allowSleep_);
    world_->SetContinuousPhysics(continuousPhysics_);
}

// Writes only the engine's members, so it works without a world and during a delivery. The library
// sees the new values when the next step applies them.
void Box2DPhysicsEngine::setProperties(const Json::Value& properties) {
    readProperties(properties);
}

// The rate is ignored: step() paces itself by clock_ and stepIntervalMs_.
void Box2DPhysicsEngine::setFrameRate(float frameRate) {
    (void)frameRate;
}

// ---- World lifetime --------------------------------------------------------------------------

void Box2DPhysicsEngine::startup(const Json::Value& description) {
    // A world cannot be replaced while its own call is still on the stack, so the description is
    // copied and leaveLibrary() starts the world later. There is one pending slot: a later startup
    // or shutdown request in the same delivery replaces this one.
    if (isLocked()) {
        GameLog::warning("[Physics] startup during a contact delivery: the world restarts after it.\n");
        pending_ = Pending::Startup;
        pendingDescription_ = description;
        return;
    }
    if (worldPresent_)
        shutdown();
    readProperties(description);
    // Leaves running_ alone, so after a restart, where shutdown() cleared it, the new world stands
    // still until resume() is called.
    lastStepTime_ = 0;
    world_ = std::make_unique<b2World>(gravity_);
    // Both listeners are engine-side objects the world merely points to, so they have to outlive
    // it.
    world_->SetContactListener(this);
    world_->SetDestructionListener(&goodbye_);
    applyWorldProperties();
    worldPresent_ = true;
    noWorldLogged_ = 0;
}

void Box2DPhysicsEngine::pause() {
    running_ = false;
}

void Box2DPhysicsEngine::resume() {
    // Restarting the interval here keeps paused time out of the simulation: the first step comes
    // at least stepIntervalMs_ after resuming.
    lastStepTime_ = clock_();
    running_ = true;
}

void Box2DPhysicsEngine::shutdown() {
    if (isLocked()) {
        GameLog::warning("[Physics] shutdown during a contact delivery: the world stops after it.\n");
        pending_ = Pending::Shutdown;
        pendingDescription_ = Json::Value();
        return;
    }
    // The objects stay with their bridges, without library objects to reach.
    for (Box2DPhysicsBody* body : liveBodies_)
        body->invalidate();
    // Handles are invalidated while the library objects still exist; resetting the world then
    // frees all of its bodies and joints together. The queues go too, since queued body pointers
    // would dangle and queued events belong to the old world.
    for (Box2DPhysicsJoint* joint : jointObjects_)
        joint->invalidate();
    liveJoints_.clear();
    world_.reset();
    worldPresent_ = false;
    running_ = false;
    postEventQueue_.clear();
    destroyQueue_.clear();
    bodies_.clear();
    joints_.clear();
}

// Pairs with enterLibrary(). Only the outermost exit runs a deferred request, and that may replace
// or remove world_, so callers must not rely on the world being the same after this returns.
void Box2DPhysicsEngine::leaveLibrary() {
    if (--lockDepth_ == 0 && pending_ != Pending::None)
        runPending();
}

void Box2DPhysicsEngine::runPending() {
    const Pending pending = pending_;
    // The slot is emptied before acting, so the request cannot run twice. Swapping takes the
    // description without copying it and leaves a null value behind.
    pending_ = Pending::None;
    Json::Value description;
    description.swap(pendingDescription_);
    if (pending == Pending::Startup)
        startup(description);
    else
        shutdown();
}

// Each operation owns one bit of noWorldLogged_, so a step() called every frame without a world
// warns once, not every frame. startup() and setDefaults() clear the bits.
bool Box2DPhysicsEngine::logNoWorld(NoWorldBit bit, const char* operation) {
    if (!(noWorldLogged_ & bit)) {
        noWorldLogged_ |= bit;
        GameLog::warning("[Physics] %s without a world: nothing done.\n", operation);
    }
    return false;
}

// ---- Frame work ------------------------------------------------------------------------------

void Box2DPhysicsEngine::step(float frameTime) {
    (void)frameTime;
    if (!running_)
        return;
    if (!world_) {
        logNoWorld(kNoWorldStep, "step");
        return;
    }
    if (isLocked())
        return; // never a step inside a step's own delivery
    const uint64_t now = clock_();
    // With frames 16 ms apart, the calls at 16 and 32 ms return and the one at 48 ms steps. The 15
    // ms left over are dropped, not carried forward, because lastStepTime_ becomes now.
    if (now - lastStepTime_ < stepIntervalMs_)
        return;
    applyWorldProperties();
    inStep_ = true;
    enterLibrary();
    // The simulated time is scaled, not the pace: a timescale of 0.5 at 30 Hz advances 1/60 s per
    // step. Contact callbacks run inside this call.
    world_->Step(timescale_ * stepSeconds_, velocityIterations_, positionIterations_);
    // Set before leaveLibrary(), because a deferred startup run there sets lastStepTime_ to 0 and
    // must not be overwritten.
    lastStepTime_ = now;
    inStep_ = false;
    leaveLibrary();
}

// Contact events go out before queued bodies are destroyed, so handlers run while those library
// bodies still exist.
void Box2DPhysicsEngine::processDeferred() {
    while (!postEventQueue_.empty()) {
        // Copied and popped before delivery, since a handler may call shutdown(), which clears
        // this queue.
        const Physics::PostContactEvent event = postEventQueue_.front();
        postEventQueue_.pop_front();
        postContact_.deliver(event);
    }
    // world_ is tested on every round: destroying a body can deliver end-contact events, and a
    // handler asking for shutdown there has it carried out as destroyLibraryBody() returns.
    while (!destroyQueue_.empty() && world_) {
        b2Body* body = destroyQueue_.front();
        destroyQueue_.pop_front();
        destroyLibraryBody(body);
    }
}

// ---- Contacts --------------------------------------------------------------------------------

Physics::PreContactEvent Box2DPhysicsEngine::makeContactEvent(b2Contact* contact) {
    Physics::PreContactEvent event;
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    event.bodyIdA = Box2DPhysicsBody::idOf(a->GetBody()->GetUserData().pointer);
    event.shapeIdA = Box2DPhysicsBody::idOf(a->GetUserData().pointer);
    event.childIndexA = contact->GetChildIndexA();
    event.bodyIdB = Box2DPhysicsBody::idOf(b->GetBody()->GetUserData().pointer);
    event.shapeIdB = Box2DPhysicsBody::idOf(b->GetUserData().pointer);
    event.childIndexB = contact->GetChildIndexB();
    const int32_t count = contact->GetManifold()->pointCount;
    // The event has room for two points, the most a Box2D manifold holds. With none, as when
    // shapes have just separated, the world manifold is not computed and the normal and points
    // keep their initial values.
    event.pointCount = count < 0 ? 0 : (count > 2 ? 2 : count);
    if (event.pointCount > 0) {
        b2WorldManifold world;
        contact->GetWorldManifold(&world);
        event.normal = {world.normal.x, world.normal.y};
        for (int32_t i = 0; i < event.pointCount; ++i)
            event.points[i] = {world.points[i].x, world.points[i].y};
    }
    return event;
}

void Box2DPhysicsEngine::BeginContact(b2Contact* contact) {
    beginContact_.deliver(makeContactEvent(contact));
}

void Box2DPhysicsEngine::EndContact(b2Contact* contact) {
    endContact_.deliver(makeContactEvent(contact));
}

// Delivered at once, unlike PostSolve, because the solver needs the answer now. Box2D enables the
// contact again on its next update, so a handler that wants it off must say so each time.
void Box2DPhysicsEngine::PreSolve(b2Contact* contact, const b2Manifold* oldManifold) {
    (void)oldManifold;
    const Physics::PreContactEvent event = makeContactEvent(contact);
    Physics::PreContactResult result;
    preContact_.deliver(event, result);
    contact->SetEnabled(result.enabled);
}

void Box2DPhysicsEngine::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) {
    Physics::PostContactEvent event;
    // Fills the shared base part of the event; the impulses are added below.
    static_cast<Physics::PreContactEvent&>(event) = makeContactEvent(contact);
    // Box2D gives impulse magnitudes along the normal, and these become vectors: normal (0, 1)
    // with 2.5 gives (0, 2.5). Friction impulses are not reported.
    for (int32_t i = 0; i < event.pointCount && i < impulse->count; ++i)
        event.impulses[i] = {event.normal.x * impulse->normalImpulses[i],
                             event.normal.y * impulse->normalImpulses[i]};
    // Queued by value, as the contact and impulse are the library's own and may be gone by the
    // time processDeferred() delivers.
    postEventQueue_.push_back(event);
}

// ---- Bodies ----------------------------------------------------------------------------------

IPhysicsBody* Box2DPhysicsEngine::createBody(int32_t id, const Json::Value& description) {
    if (!world_) {
        logNoWorld(kNoWorldCreateBody, "createBody");
        return nullptr;
    }
    if (isLocked()) {
        GameLog::warning("[Physics] createBody(%d) during a contact delivery: refused.\n", id);
        return nullptr;
    }
    b2BodyDef definition;
    // The id travels in the library body's user data and is how contacts and ray casts name it.
    // The conversion goes through 32 unsigned bits, so -1 is stored as 0xFFFFFFFF and read back as
    // -1.
    definition.userData.pointer = Box2DPhysicsBody::wordOf(id);
    Box2DPhysicsBody::applyToDefinition(description, definition);
    b2Body* library = world_->CreateBody(&definition);
    if (!library)
        return nullptr;
    auto* body = new Box2DPhysicsBody(this, library, id);
    liveBodies_.insert(body);
    // A repeated id makes the newest body the one joints can find. The earlier body stays in the
    // world and in liveBodies_, so shutdown still invalidates it.
    bodies_[id] = body;
    return body;
}

// DestroyBody ends the body's contacts and says goodbye to its joints synchronously, so handlers
// can run inside it. The lock makes world changes they ask for wait or be refused.
void Box2DPhysicsEngine::destroyLibraryBody(b2Body* body) {
    enterLibrary();
    world_->DestroyBody(body);
    leaveLibrary();
}

void Box2DPhysicsEngine::destroyBody(IPhysicsBody* body) {
    if (!body)
        return;
    auto entry = bodies_.find(body->getId());
    // Only this body's own entry: a later body may have taken the id.
    if (entry != bodies_.end() && entry->second == body)
        bodies_.erase(entry);
    // Taken before invalidate() cuts the object off from its library body. The bridge object is
    // not deleted here.
    b2Body* library = body->getBody();
    body->invalidate();
    if (!library || !world_)
        return;
    // The library destroys nothing while it steps or walks the contacts it is ending.
    if (isLocked())
        destroyQueue_.push_back(library);
    else
        destroyLibraryBody(library);
}

void Box2DPhysicsEngine::forgetBody(Box2DPhysicsBody* body) {
    liveBodies_.erase(body);
    // Searches by pointer rather than id, so a newer body registered under the same id keeps its
    // entry.
    std::erase_if(bodies_, [body](const auto& entry) { return entry.second == body; });
}

// ---- Joints ----------------------------------------------------------------------------------

IPhysicsJoint* Box2DPhysicsEngine::createJoint(int32_t id, const Json::Value& description) {
    std::string type;
    // An unsupported type returns null without a log line, even when there is no world.
    PhysicsJson::readString(description, "type", type);
    if (type != "motor")
        return nullptr;
    if (!world_) {
        logNoWorld(kNoWorldCreateJoint, "createJoint");
        return nullptr;
    }
    if (isLocked()) {
        GameLog::warning("[Physics] createJoint(%d) during a contact delivery: refused.\n", id);
        return nullptr;
    }
    int32_t idA = 0, idB = 0;
    PhysicsJson::readInt(description, "bodyIdA", idA);
    PhysicsJson::readInt(description, "bodyIdB", idB);
    auto a = bodies_.find(idA);
    auto b = bodies_.find(idB);
    b2Body* bodyA = a != bodies_.end() ? a->second->getBody() : nullptr;
    b2Body* bodyB = b != bodies_.end() ? b->second->getBody() : nullptr;
    if (!bodyA || !bodyB) {
        GameLog::warning("[Physics] createJoint(%d): body %d or %d is not registered; no joint.\n", id, idA,
                         idB);
        return nullptr;
    }
    // Box2D requires two different bodies for a joint and asserts on it.
    if (bodyA == bodyB) {
        GameLog::warning("[Physics] createJoint(%d): both ends are body %d; no joint.\n", id, idA);
        return nullptr;
    }
    int32_t describedId = id;
    if (PhysicsJson::readInt(description, "id", describedId) && describedId != id)
        GameLog::warning("[Physics] createJoint(%d): the description's id %d differs; %d is used.\n", id,
                         describedId, id);
    b2MotorJointDef definition;
    // Takes the target offset and angle from where the bodies are now, so the motor at first holds
    // their present relative pose.
    definition.Initialize(bodyA, bodyB);
    definition.collideConnected = false;
    definition.maxForce = 1.0f;
    definition.maxTorque = 1.0f;
    definition.correctionFactor = 0.3f;
    float limit = 0.0f;
    // A negative or NaN limit fails the comparison and leaves 1.0 in place; Box2D demands limits
    // of at least zero.
    if (PhysicsJson::readFloat(description, "maxForce", limit) && limit >= 0.0f)
        definition.maxForce = limit;
    if (PhysicsJson::readFloat(description, "maxTorque", limit) && limit >= 0.0f)
        definition.maxTorque = limit;
    definition.userData.pointer = Box2DPhysicsBody::wordOf(id);
    b2Joint* library = world_->CreateJoint(&definition);
    if (!library)
        return nullptr;
    auto* joint = new Box2DPhysicsJoint(this, library, description, id);
    // liveJoints_ maps library joints back to their objects for SayGoodbye(), jointObjects_ holds
    // the objects until they are forgotten, and joints_ finds them by id.
    liveJoints_[library] = joint;
    jointObjects_.insert(joint);
    joints_[id] = joint;
    return joint;
}

void Box2DPhysicsEngine::destroyJoint(IPhysicsJoint* joint) {
    if (!joint)
        return;
    if (!world_) {
        logNoWorld(kNoWorldDestroyJoint, "destroyJoint");
        return;
    }
    // Unlike bodies, joints are not queued: a refused call changes nothing, and the caller has to
    // ask again later.
    if (isLocked()) {
        GameLog::warning("[Physics] destroyJoint(%d) during a contact delivery: refused.\n", joint->getId());
        return;
    }
    auto entry = joints_.find(joint->getId());
    if (entry != joints_.end() && entry->second == joint)
        joints_.erase(entry);
    // Null when the library joint is already gone, for example together with one of its bodies;
    // removing the id entry was then all that remained.
    b2Joint* library = joint->getJoint();
    if (!library)
        return;
    liveJoints_.erase(library);
    joint->invalidate();
    world_->DestroyJoint(library);
}

void Box2DPhysicsEngine::forgetJoint(Box2DPhysicsJoint* joint) {
    jointObjects_.erase(joint);
    if (joint->getJoint())
        liveJoints_.erase(joint->getJoint());
    std::erase_if(joints_, [joint](const auto& entry) { return entry.second == joint; });
}

// Box2D calls this for joints it destroys along with a body, not for those passed to DestroyJoint.
// The pointer is about to die, so the object is invalidated, yet it stays in jointObjects_ and
// joints_.
void Box2DPhysicsEngine::JointGoodbye::SayGoodbye(b2Joint* joint) {
    auto found = engine_->liveJoints_.find(joint);
    if (found == engine_->liveJoints_.end())
        return;
    found->second->invalidate();
    engine_->liveJoints_.erase(found);
}

// ---- Ray casts -------------------------------------------------------------------------------

std::vector<Physics::RayCastHit> Box2DPhysicsEngine::rayCast(Physics::Point from, Physics::Point to,
                                                             const std::string& mode) {
    std::vector<Physics::RayCastHit> hits;
    if (!world_) {
        logNoWorld(kNoWorldRayCast, "rayCast");
        return hits;
    }
    const b2Vec2 p1(from.x, from.y), p2(to.x, to.y);
    // The library's tree refuses a ray of no length (and one that is not a number).
    if (!p1.IsValid() || !p2.IsValid() || !((p2 - p1).LengthSquared() > 0.0f)) {
        GameLog::warning("[Physics] rayCast from (%g, %g) to (%g, %g): not a ray; no hits.\n", double(from.x),
                         double(from.y), double(to.x), double(to.y));
        return hits;
    }
    RayCastCallback callback(mode);
    world_->RayCast(&callback, p1, p2);
    if (!callback.hit)
        return hits;
    hits.reserve(callback.fixtures.size());
    // The callback's fixtures, bodies and points are parallel arrays, one index per hit, and the
    // results keep the order in which it collected them.
    for (size_t i = 0; i < callback.fixtures.size(); ++i) {
        Physics::RayCastHit h;
        h.bodyId = Box2DPhysicsBody::idOf(callback.bodies[i]->GetUserData().pointer);
        h.shapeId = Box2DPhysicsBody::idOf(callback.fixtures[i]->GetUserData().pointer);
        h.point = {callback.points[i].x, callback.points[i].y};
        hits.push_back(h);
    }
    return hits;
}

} // namespace Rediduduv
