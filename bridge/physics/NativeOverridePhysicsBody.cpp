// The "PhysicsBody" bridge: body natives, contacts and trajectories as script values, and the
// per-frame "onUpdate".
#include "bridge/physics/NativeOverridePhysicsBody.h"

#include <cmath>

#include "bridge/NativeOverrideManager.h"
#include "bridge/physics/IPhysicsEngine.h"
#include "bridge/physics/NativeOverridePhysics.h"
#include "bridge/physics/PhysicsScriptValues.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

// Gives script control of one physics body and reports its motion back. ctorNative creates the
// body through the engine and this bridge owns it until destroyNative, another ctorNative or the
// destructor lets it go. Outside that span body_ is null, and the natives that work on a body
// return without effect. Most natives follow one path: check body_, read the arguments, forward
// them. In the other direction, update sends position and velocity to script's "onUpdate" while
// the body needs it.
NativeOverridePhysicsBody::NativeOverridePhysicsBody(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                     RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "PhysicsBody"),
      engine_(manager ? manager->getPhysicsEngine() : nullptr) {
    storeScriptObject(scriptObject);
    installMethod("ctorNative", &NativeOverridePhysicsBody::ctorNative);
    installMethod("destroyNative", &NativeOverridePhysicsBody::destroyNative);
    installMethod("setTypeNative", &NativeOverridePhysicsBody::setTypeNative);
    installMethod("setActiveNative", &NativeOverridePhysicsBody::setActiveNative);
    installMethod("setPropertiesNative", &NativeOverridePhysicsBody::setPropertiesNative);
    installMethod("addShapeNative", &NativeOverridePhysicsBody::addShapeNative);
    installMethod("removeShapeNative", &NativeOverridePhysicsBody::removeShapeNative);
    installMethod("getContactsNative", &NativeOverridePhysicsBody::getContactsNative);
    installMethod("applyTransformNative", &NativeOverridePhysicsBody::applyTransformNative);
    installMethod("applyLinearImpulseToCenterNative",
                  &NativeOverridePhysicsBody::applyLinearImpulseToCenterNative);
    installMethod("applyLinearImpulseToPointNative",
                  &NativeOverridePhysicsBody::applyLinearImpulseToPointNative);
    installMethod("getLinearImpulseTrajectoryNative",
                  &NativeOverridePhysicsBody::getLinearImpulseTrajectoryNative);
}

NativeOverridePhysicsBody::~NativeOverridePhysicsBody() {
    destroyBody();
}

// Moving the body into a local empties body_ before the engine is called. Destroying a body may
// deliver contact events, and script that comes back here from one finds nothing left to destroy.
// The object itself is deleted when the local goes out of scope, after both calls below.
void NativeOverridePhysicsBody::destroyBody() {
    if (!body_)
        return;
    std::unique_ptr<IPhysicsBody> body = std::move(body_);
    if (engine_)
        engine_->destroyBody(body.get());
    // Done with or without an engine, so the object has dropped its library body before it is
    // deleted.
    body->invalidate();
}

// Reads count consecutive arguments starting at first, narrowed to float. It stops at the first
// one that fails, leaving out partly filled, so callers use the array only when this returns true.
bool NativeOverridePhysicsBody::numbers(const RIr::HostCallParams& params, uint32_t first, uint32_t count,
                                        const char* method, float* out) {
    for (uint32_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (!argNumber(params, first + i, method, value))
            return false;
        out[i] = float(value);
    }
    return true;
}

bool NativeOverridePhysicsBody::intArg(const RIr::HostCallParams& params, uint32_t index, const char* method,
                                       int32_t& out) {
    double value = 0.0;
    if (!argNumber(params, index, method, value))
        return false;
    // Script numbers are doubles, and NaN or infinity has no integer value, so they are refused
    // before the conversion. On every failure out keeps its old value.
    if (!std::isfinite(value))
        return false;
    out = PhysicsScriptValues::int32Of(value);
    return true;
}

void NativeOverridePhysicsBody::ctorNative(const RIr::HostCallParams& params) {
    int32_t id = 0;
    // An unreadable id ends the call before the existing body is touched, so a failed second
    // construction keeps the first body.
    if (!intArg(params, 0, "ctorNative", id))
        return;
    id_ = id;
    // A second construction lets the first body go.
    destroyBody();
    // The old body has already been handed back, so the new one may reuse its id. The engine
    // returns null when it cannot make a body; body_ then stays empty and later natives do
    // nothing.
    if (engine_)
        body_.reset(engine_->createBody(id, NativeOverridePhysics::descriptionArg(params, 1)));
}

void NativeOverridePhysicsBody::destroyNative(const RIr::HostCallParams& params) {
    (void)params;
    // The script object is let go before the body, so this bridge no longer holds it while the
    // engine takes the body down.
    storeScriptObject(RIr::Value::Null());
    destroyBody();
}

void NativeOverridePhysicsBody::setTypeNative(const RIr::HostCallParams& params) {
    int32_t type = 0;
    // Testing body_ first means a call after destruction does not even read its argument. The
    // other body natives keep the same order.
    if (body_ && intArg(params, 0, "setTypeNative", type))
        body_->setType(type);
}

void NativeOverridePhysicsBody::setActiveNative(const RIr::HostCallParams& params) {
    bool active = false;
    if (body_ && argBool(params, 0, "setActiveNative", active))
        body_->setActive(active);
}

void NativeOverridePhysicsBody::setPropertiesNative(const RIr::HostCallParams& params) {
    if (body_)
        body_->setProperties(NativeOverridePhysics::descriptionArg(params, 0));
}

void NativeOverridePhysicsBody::addShapeNative(const RIr::HostCallParams& params) {
    if (body_)
        body_->addShape(NativeOverridePhysics::descriptionArg(params, 0));
}

void NativeOverridePhysicsBody::removeShapeNative(const RIr::HostCallParams& params) {
    int32_t id = 0;
    if (body_ && intArg(params, 0, "removeShapeNative", id))
        body_->removeShape(id);
}

void NativeOverridePhysicsBody::getContactsNative(const RIr::HostCallParams& params) {
    if (!body_ || !movie_)
        return;
    // The contacts are returned by value, so the script objects below are built from a snapshot
    // and not from the engine's live contact list.
    const std::vector<Physics::PreContactEvent> contacts = body_->getContacts();
    RIr::Value list;
    movie_->CreateArray(&list);
    if (!isObjectKind(list))
        return;
    RIr::Value::ObjectInterface* values = list.GetObjectInterface();
    values->SetArraySize(list.GetPayload(), uint32_t(contacts.size()));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const Physics::PreContactEvent& c = contacts[i];
        RIr::Value contact, a, b, points;
        movie_->CreateObject(&contact);
        movie_->CreateObject(&a);
        movie_->CreateObject(&b);
        // Each side becomes its own object: shape 3 of body 5 on side A reads as
        // contact.bodyA.shape 3 and contact.bodyA.body 5.
        PhysicsScriptValues::setMember(a, "shape", RIr::Value::Int(c.shapeIdA));
        PhysicsScriptValues::setMember(a, "body", RIr::Value::Int(c.bodyIdA));
        PhysicsScriptValues::setMember(b, "shape", RIr::Value::Int(c.shapeIdB));
        PhysicsScriptValues::setMember(b, "body", RIr::Value::Int(c.bodyIdB));
        PhysicsScriptValues::setMember(contact, "bodyA", a);
        PhysicsScriptValues::setMember(contact, "bodyB", b);
        PhysicsScriptValues::setMember(contact, "contactNormal",
                                       PhysicsScriptValues::pointObject(movie_, c.normal));
        movie_->CreateArray(&points);
        if (isObjectKind(points)) {
            // Only the first pointCount entries of c.points are used; a contact without points
            // gets an empty array.
            points.GetObjectInterface()->SetArraySize(points.GetPayload(), uint32_t(c.pointCount));
            for (int32_t p = 0; p < c.pointCount; ++p)
                points.GetObjectInterface()->SetElement(
                    points.GetPayload(), uint32_t(p), PhysicsScriptValues::pointObject(movie_, c.points[p]));
        }
        PhysicsScriptValues::setMember(contact, "contactPoints", points);
        values->SetElement(list.GetPayload(), uint32_t(i), contact);
    }
    *params.result = list;
}

void NativeOverridePhysicsBody::applyTransformNative(const RIr::HostCallParams& params) {
    float v[3];
    // Arguments are x, y and angle. All three must be readable, so the body is never moved by half
    // a transform.
    if (body_ && numbers(params, 0, 3, "applyTransformNative", v))
        body_->applyTransform({v[0], v[1]}, v[2]);
}

void NativeOverridePhysicsBody::applyLinearImpulseToCenterNative(const RIr::HostCallParams& params) {
    float v[2];
    if (body_ && numbers(params, 0, 2, "applyLinearImpulseToCenterNative", v))
        body_->applyLinearImpulseToCenter({v[0], v[1]});
}

void NativeOverridePhysicsBody::applyLinearImpulseToPointNative(const RIr::HostCallParams& params) {
    float v[4];
    // The impulse comes first and the point second: arguments 1, 2, 3, 4 apply impulse (1, 2) at
    // point (3, 4).
    if (body_ && numbers(params, 0, 4, "applyLinearImpulseToPointNative", v))
        body_->applyLinearImpulseToPoint({v[0], v[1]}, {v[2], v[3]});
}

void NativeOverridePhysicsBody::getLinearImpulseTrajectoryNative(const RIr::HostCallParams& params) {
    float v[4];
    int32_t count = 0;
    if (!body_ || !movie_ || !numbers(params, 0, 4, "getLinearImpulseTrajectoryNative", v) ||
        !intArg(params, 4, "getLinearImpulseTrajectoryNative", count))
        return;
    // Here the position leads, unlike in applyLinearImpulseToPointNative: arguments 1, 2, 3, 4, 10
    // start at (1, 2) with impulse (3, 4) and ask for a count of 10.
    const std::vector<Physics::Point> points =
        body_->getLinearImpulseTrajectory({v[0], v[1]}, {v[2], v[3]}, count);
    RIr::Value list;
    // The array takes its length from the points actually returned, not from the count script
    // asked for.
    PhysicsScriptValues::pointArray(movie_, &list, points.data(), int32_t(points.size()));
    *params.result = list;
}

void NativeOverridePhysicsBody::update(double dt) {
    (void)dt;
    // Static bodies and a stopped engine end here, which spares script a call per frame for bodies
    // that do not move.
    if (!body_ || !body_->needsUpdate())
        return;
    const Physics::Point p = body_->getPosition();
    const Physics::Point v = body_->getLinearVelocity();
    const RIr::Value args[4] = {RIr::Value::Number(double(p.x)), RIr::Value::Number(double(p.y)),
                                RIr::Value::Number(double(v.x)), RIr::Value::Number(double(v.y))};
    // The values were copied out beforehand and body_ is not used after the call, so script may
    // destroy the body from inside "onUpdate".
    invokeCallback("onUpdate", args, 4);
}

} // namespace Rediduduv
