// A body of the Box2D world: description keys, shapes and fixtures, contacts, impulses and the
// trajectory prediction.
#include "bridge/physics/Box2DPhysicsBody.h"

#include <algorithm>
#include <cmath>

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include "app/game/GameLog.h"
#include "bridge/physics/Box2DPhysicsEngine.h"
#include "bridge/physics/PhysicsJson.h"

namespace Rediduduv {

namespace {

// Shapes beyond this size overflow the library's mass computation in single precision.
constexpr float kMaxShapeExtent = 1.0e5f;

// The limit itself is accepted. NaN fails both comparisons and infinity exceeds the limit, so
// neither passes.
bool WithinExtent(const b2Vec2& p) {
    return std::fabs(p.x) <= kMaxShapeExtent && std::fabs(p.y) <= kMaxShapeExtent;
}

// Whether the library can make a convex polygon of these points without tripping its own
// checks: points closer than its weld distance count once, the hull needs three corners and an
// area well above its epsilon. Monotone-chain hull over the welded points.
bool PolygonIsSound(const b2Vec2* points, int32_t count) {
    // The distance is compared squared below, which saves a square root per pair.
    const float weld = 0.5f * b2_linearSlop;
    std::vector<b2Vec2> unique;
    for (int32_t i = 0; i < count; ++i) {
        // One bad point rejects the whole polygon; it is not skipped, because that would silently
        // change the shape.
        if (!points[i].IsValid() || !WithinExtent(points[i]))
            return false;
        bool seen = false;
        for (const b2Vec2& u : unique)
            if (b2DistanceSquared(points[i], u) < weld * weld)
                seen = true;
        if (!seen)
            unique.push_back(points[i]);
    }
    if (unique.size() < 3)
        return false;
    // The chain needs the points from left to right, with ties in x ordered by y. Welding has
    // already removed equal points, so the order is unambiguous.
    std::sort(unique.begin(), unique.end(),
              [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Twice the signed area of triangle o, a, b: positive for a left turn, 0 for points on one
    // line. The products are formed in double, so small areas are not lost to float rounding.
    auto cross = [](const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
        return double(a.x - o.x) * double(b.y - o.y) - double(a.y - o.y) * double(b.x - o.x);
    };
    // Each point is pushed at most once per chain, so twice the number of points is enough room.
    std::vector<b2Vec2> hull(2 * unique.size());
    size_t k = 0;
    for (size_t i = 0; i < unique.size(); ++i) {
        // Drops the last corner while it makes a right turn or lies on a straight line. Popping at
        // 0 as well is what reduces collinear points to their two ends.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], unique[i]) <= 0.0)
            --k;
        hull[k++] = unique[i];
    }
    // Builds the upper chain from right to left. It starts at the second-last point, because the
    // last one already ends the lower chain, and the bound in lower keeps the popping from eating
    // into that finished chain.
    for (size_t i = unique.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], unique[i]) <= 0.0)
            --k;
        hull[k++] = unique[i];
    }
    // The upper chain ends by pushing the first point again, which is not a new corner. A unit
    // square ends with k = 5 and so 4 corners; the points (0,0), (1,0), (2,0) end with k = 3, so 2
    // corners, and are refused.
    const size_t corners = k - 1;
    if (corners < 3)
        return false;
    // Sums a fan of triangles from the first corner. The unit square gives 0 + 1 + 1 + 0 = 2, and
    // half of that is its area of 1.
    double area = 0.0;
    for (size_t i = 0; i < corners; ++i)
        area += cross(hull[0], hull[i], hull[(i + 1) % corners]);
    return 0.5 * area > 1.0e-5;
}

// A number that must not be negative (dampings, densities); false (logged) otherwise.
bool ReadNonNegative(const Json::Value& description, const char* key, float& out) {
    // Read into a local first, so that a rejected value leaves the caller's default untouched.
    float value = 0.0f;
    if (!PhysicsJson::readFloat(description, key, value))
        return false;
    if (value < 0.0f) {
        GameLog::warning("[Physics] \"%s\" %g is below 0; ignored.\n", key, double(value));
        return false;
    }
    out = value;
    return true;
}

// Accepts Box2D's numbering: 0 static, 1 kinematic, 2 dynamic. The range check must come before
// the cast, since the enum has no other values; on failure out keeps what it had.
bool ReadBodyType(const Json::Value& description, b2BodyType& out) {
    int32_t type = 0;
    if (!PhysicsJson::readInt(description, "type", type))
        return false;
    if (type < 0 || type > 2) {
        GameLog::warning("[Physics] Body type %d is none of 0, 1, 2; ignored.\n", type);
        return false;
    }
    out = b2BodyType(type);
    return true;
}

// The fixture keys that a later setProperties may change: density, friction, restitution and
// the three filter members.
void ApplyFixtureUpdates(const Json::Value& description, b2Fixture* fixture) {
    float value = 0.0f;
    if (ReadNonNegative(description, "density", value))
        fixture->SetDensity(value);
    if (PhysicsJson::readFloat(description, "friction", value))
        fixture->SetFriction(value);
    if (PhysicsJson::readFloat(description, "restitution", value))
        fixture->SetRestitution(value);
    // Starts from the fixture's current filter, so a description with only maskBits keeps the
    // category and group.
    b2Filter filter = fixture->GetFilterData();
    bool changed = false;
    int32_t bits = 0;
    if (PhysicsJson::readInt(description, "categoryBits", bits)) {
        // Keeps the low 16 bits: -1 becomes 65535, which is every category, and 65537 becomes 1.
        filter.categoryBits = uint16_t(bits);
        changed = true;
    }
    if (PhysicsJson::readInt(description, "maskBits", bits)) {
        filter.maskBits = uint16_t(bits);
        changed = true;
    }
    if (PhysicsJson::readInt(description, "groupIndex", bits)) {
        filter.groupIndex = int16_t(bits);
        changed = true;
    }
    // Set once after all three members, and only if one was given, because Box2D marks the
    // fixture's contacts for filtering again on each call.
    if (changed)
        fixture->SetFilterData(filter);
}

} // namespace

// A null body is allowed and counts as not moving. Kinematic bodies count as moving, like dynamic
// ones.
Box2DPhysicsBody::Box2DPhysicsBody(Box2DPhysicsEngine* engine, b2Body* body, int32_t id)
    : engine_(engine), body_(body), moving_(body && body->GetType() != b2_staticBody), id_(id) {}

// Takes this object off the engine's books before its fields are cleared, so the engine is not
// left with a pointer to it.
Box2DPhysicsBody::~Box2DPhysicsBody() {
    if (engine_)
        engine_->forgetBody(this);
    body_ = nullptr;
    moving_ = false;
}

// Fills the definition before the body exists, so no lock or contact handling is needed here,
// unlike in setProperties. A negative damping leaves the definition's own value in place.
void Box2DPhysicsBody::applyToDefinition(const Json::Value& description, b2BodyDef& definition) {
    PhysicsJson::readBool(description, "active", definition.enabled);
    PhysicsJson::readBool(description, "allowSleep", definition.allowSleep);
    PhysicsJson::readFloat(description, "angle", definition.angle);
    ReadNonNegative(description, "angularDamping", definition.angularDamping);
    PhysicsJson::readFloat(description, "angularVelocity", definition.angularVelocity);
    PhysicsJson::readBool(description, "awake", definition.awake);
    PhysicsJson::readBool(description, "bullet", definition.bullet);
    PhysicsJson::readBool(description, "fixedRotation", definition.fixedRotation);
    PhysicsJson::readFloat(description, "gravityScale", definition.gravityScale);
    ReadNonNegative(description, "linearDamping", definition.linearDamping);
    Physics::Point p;
    if (PhysicsJson::readPoint(description, "linearVelocity", p))
        definition.linearVelocity.Set(p.x, p.y);
    if (PhysicsJson::readPoint(description, "position", p))
        definition.position.Set(p.x, p.y);
    ReadBodyType(description, definition.type);
}

// Cuts the link to the Box2D body. Afterwards getters give zeros or empty results and setters
// return early. The engine pointer stays, so the destructor still signs off with the engine.
void Box2DPhysicsBody::invalidate() {
    body_ = nullptr;
    moving_ = false;
}

// A static body does not need its transform passed on, and neither does any body while the engine
// is not running.
bool Box2DPhysicsBody::needsUpdate() const {
    return moving_ && engine_ && engine_->isRunning();
}

// Guards changes that Box2D forbids while its world is locked. The engine's own lock is tested
// too, as it may hold when the world's does not. The operation name is used only for the log.
bool Box2DPhysicsBody::worldAccepts(const char* operation) const {
    if ((engine_ && engine_->isLocked()) || (body_ && body_->GetWorld()->IsLocked())) {
        GameLog::warning("[Physics] %s of body %d during a contact delivery: refused.\n", operation, id_);
        return false;
    }
    return true;
}

void Box2DPhysicsBody::setType(int32_t type) {
    if (!body_)
        return;
    if (type < 0 || type > 2) {
        GameLog::warning("[Physics] setType(%d) of body %d: none of 0, 1, 2; ignored.\n", type, id_);
        return;
    }
    if (!worldAccepts("setType"))
        return;
    // Kept in a local so that enterLibrary and leaveLibrary are called on the same engine,
    // whatever happens to this object in between.
    Box2DPhysicsEngine* engine = engine_;
    if (engine)
        engine->enterLibrary();
    body_->SetType(b2BodyType(type)); // ends its contacts
    // Read before leaveLibrary, because body_ may be null after it.
    const bool moving = body_->GetType() != b2_staticBody;
    if (engine)
        engine->leaveLibrary(); // may shut the world down and invalidate this body
    // If the body was invalidated, moving_ is already false and must stay so; writing the saved
    // value would mark a body without a world as moving.
    if (body_)
        moving_ = moving;
}

// Disabling a body ends its contacts, so the change is bracketed like the one in setType. Nothing
// touches body_ after leaveLibrary, which may have cleared it.
void Box2DPhysicsBody::setActive(bool active) {
    if (!body_ || !worldAccepts("setActive"))
        return;
    Box2DPhysicsEngine* engine = engine_;
    if (engine)
        engine->enterLibrary();
    body_->SetEnabled(active);
    if (engine)
        engine->leaveLibrary();
}

// Changes only the properties that are present and readable. The two steps that can end contacts,
// active and type, go through their own setters, and body_ is tested again after each because
// either may invalidate this object.
void Box2DPhysicsBody::setProperties(const Json::Value& properties) {
    if (!body_)
        return;
    bool flag = false;
    float value = 0.0f;
    Physics::Point p;
    if (PhysicsJson::readBool(properties, "active", flag))
        setActive(flag);
    if (!body_)
        return;
    if (PhysicsJson::readBool(properties, "allowSleep", flag))
        body_->SetSleepingAllowed(flag);
    if (ReadNonNegative(properties, "angularDamping", value))
        body_->SetAngularDamping(value);
    if (PhysicsJson::readFloat(properties, "angularVelocity", value))
        body_->SetAngularVelocity(value);
    if (PhysicsJson::readBool(properties, "awake", flag))
        body_->SetAwake(flag);
    if (PhysicsJson::readBool(properties, "bullet", flag))
        body_->SetBullet(flag);
    if (PhysicsJson::readBool(properties, "fixedRotation", flag))
        body_->SetFixedRotation(flag);
    if (PhysicsJson::readFloat(properties, "gravityScale", value))
        body_->SetGravityScale(value);
    if (ReadNonNegative(properties, "linearDamping", value))
        body_->SetLinearDamping(value);
    if (PhysicsJson::readPoint(properties, "linearVelocity", p))
        body_->SetLinearVelocity(b2Vec2(p.x, p.y));
    // The initial value is never used: the type is applied only when ReadBodyType accepted one.
    b2BodyType type = b2_staticBody;
    if (ReadBodyType(properties, type))
        setType(int32_t(type));
    if (!body_)
        return;
    // The same values go to every fixture, so a body with several shapes cannot have them tuned
    // one by one through this call.
    for (b2Fixture* fixture = body_->GetFixtureList(); fixture; fixture = fixture->GetNext())
        ApplyFixtureUpdates(properties, fixture);
}

// Builds the shape in a local, checks it, and only then creates the fixture. Bad circles and edges
// add nothing, while a bad polygon is replaced by a box.
void Box2DPhysicsBody::addShape(const Json::Value& description) {
    if (!body_)
        return;
    std::string kind;
    PhysicsJson::readString(description, "shape", kind);
    // All three live on the stack and shape points at the one in use. That is enough because
    // CreateFixture clones the shape it is given.
    b2CircleShape circle;
    b2EdgeShape edge;
    b2PolygonShape polygon;
    b2Shape* shape = nullptr;
    if (kind == "circle") {
        float radius = 0.0f;
        PhysicsJson::readFloat(description, "radius", radius);
        // Written as a negated range so that NaN, which fails every comparison, is refused too. A
        // radius of 0 is accepted.
        if (!(radius >= 0.0f && radius <= kMaxShapeExtent)) {
            GameLog::warning("[Physics] Circle radius %g of body %d: no shape added.\n", double(radius), id_);
            return;
        }
        circle.m_radius = radius;
        shape = &circle;
    } else if (kind == "edge") {
        const Json::Value* v1 = PhysicsJson::member(description, "vertex1");
        const Json::Value* v2 = PhysicsJson::member(description, "vertex2");
        const Physics::Point a = v1 ? PhysicsJson::pointOf(*v1) : Physics::Point{};
        const Physics::Point b = v2 ? PhysicsJson::pointOf(*v2) : Physics::Point{};
        if (!WithinExtent(b2Vec2(a.x, a.y)) || !WithinExtent(b2Vec2(b.x, b.y))) {
            GameLog::warning("[Physics] Edge of body %d out of range: no shape added.\n", id_);
            return;
        }
        edge.SetTwoSided(b2Vec2(a.x, a.y), b2Vec2(b.x, b.y));
        shape = &edge;
    } else if (kind == "polygon") {
        int32_t count = 0;
        PhysicsJson::readInt(description, "count", count);
        const Json::Value* points = PhysicsJson::member(description, "points");
        const int32_t given = points && points->isArray() ? int32_t(points->size()) : 0;
        // Uses the smallest of the stated count, the array's length and the library's maximum, and
        // at least 0. A count of 5 with 4 points reads 4; a count of -1 reads none. This also
        // keeps the writes inside vertices.
        const int32_t used = std::clamp(std::min(count, given), 0, int32_t(b2_maxPolygonVertices));
        b2Vec2 vertices[b2_maxPolygonVertices];
        for (int32_t i = 0; i < used; ++i) {
            const Physics::Point p = PhysicsJson::pointOf((*points)[Json::ArrayIndex(i)]);
            vertices[i].Set(p.x, p.y);
        }
        if (used >= 3 && PolygonIsSound(vertices, used)) {
            polygon.Set(vertices, used);
        } else {
            if (used >= 3)
                GameLog::warning("[Physics] Polygon of body %d has no area: the default box is used.\n", id_);
            // SetAsBox takes half sizes, so this is a 2 by 2 box centred on the body's origin.
            // Fewer than three points lead here too, but without a log line.
            polygon.SetAsBox(1.0f, 1.0f);
        }
        shape = &polygon;
    } else {
        // An unknown or missing shape name is ignored without a log line.
        return;
    }
    // Box2D does not allow fixtures to be created while its world is locked. The new fixture's
    // contacts are only found in a later step, so no enterLibrary bracket is needed here.
    if (!worldAccepts("addShape"))
        return;
    b2FixtureDef fixture;
    fixture.shape = shape;
    // A negative density is logged and leaves the definition's default of 0, so the shape adds no
    // mass.
    ReadNonNegative(description, "density", fixture.density);
    PhysicsJson::readFloat(description, "friction", fixture.friction);
    PhysicsJson::readFloat(description, "restitution", fixture.restitution);
    PhysicsJson::readBool(description, "isSensor", fixture.isSensor);
    int32_t value = 0;
    // The script's id is packed into the fixture's user data word; removeShape unpacks it with
    // idOf to find the shape again.
    if (PhysicsJson::readInt(description, "id", value))
        fixture.userData.pointer = wordOf(value);
    if (PhysicsJson::readInt(description, "categoryBits", value))
        fixture.filter.categoryBits = uint16_t(value);
    if (PhysicsJson::readInt(description, "maskBits", value))
        fixture.filter.maskBits = uint16_t(value);
    if (PhysicsJson::readInt(description, "groupIndex", value))
        fixture.filter.groupIndex = int16_t(value);
    body_->CreateFixture(&fixture);
}

// Removes the first fixture whose id matches. Box2D puts new fixtures at the head of the list, so
// if two shapes share id 7, the one added last goes and the other stays.
void Box2DPhysicsBody::removeShape(int32_t shapeId) {
    if (!body_)
        return;
    for (b2Fixture* fixture = body_->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        if (idOf(fixture->GetUserData().pointer) != shapeId)
            continue;
        if (!worldAccepts("removeShape"))
            return;
        Box2DPhysicsEngine* engine = engine_;
        if (engine)
            engine->enterLibrary();
        body_->DestroyFixture(fixture); // ends its contacts
        if (engine)
            engine->leaveLibrary();
        // The loop must end here: the fixture is freed, so its next pointer is gone, and
        // leaveLibrary may have invalidated the body.
        return;
    }
}

Physics::Point Box2DPhysicsBody::getPosition() const {
    if (!body_)
        return {};
    const b2Vec2& p = body_->GetPosition();
    return {p.x, p.y};
}

float Box2DPhysicsBody::getAngle() const {
    return body_ ? body_->GetAngle() : 0.0f;
}

Physics::Point Box2DPhysicsBody::getLinearVelocity() const {
    if (!body_)
        return {};
    const b2Vec2& v = body_->GetLinearVelocity();
    return {v.x, v.y};
}

float Box2DPhysicsBody::getAngularVelocity() const {
    return body_ ? body_->GetAngularVelocity() : 0.0f;
}

// Box2D reports 0 for static and kinematic bodies, the same value as for a missing body.
float Box2DPhysicsBody::getMass() const {
    return body_ ? body_->GetMass() : 0.0f;
}

std::vector<Physics::PreContactEvent> Box2DPhysicsBody::getContacts() const {
    std::vector<Physics::PreContactEvent> contacts;
    if (!body_)
        return contacts;
    // Box2D lists a contact as soon as the bounding boxes of two fixtures overlap, so an entry
    // does not by itself mean that the shapes touch.
    for (b2ContactEdge* edge = body_->GetContactList(); edge; edge = edge->next)
        contacts.push_back(Box2DPhysicsEngine::makeContactEvent(edge->contact));
    return contacts;
}

void Box2DPhysicsBody::applyTransform(Physics::Point position, float angle) {
    if (!body_)
        return;
    const b2Vec2 p(position.x, position.y);
    // The check precedes the lock test, so a bad transform is reported as such even during a
    // contact delivery.
    if (!p.IsValid() || !std::isfinite(angle)) {
        GameLog::warning("[Physics] applyTransform of body %d: not a finite transform; ignored.\n", id_);
        return;
    }
    if (!worldAccepts("applyTransform"))
        return;
    body_->SetTransform(p, angle);
}

// Only dynamic bodies react to impulses. There is no lock test because an impulse changes only the
// velocity, which Box2D permits during contact callbacks. The true wakes a sleeping body, which
// would otherwise not move.
void Box2DPhysicsBody::applyLinearImpulseToCenter(Physics::Point impulse) {
    if (!body_ || body_->GetType() != b2_dynamicBody)
        return;
    const b2Vec2 j(impulse.x, impulse.y);
    if (j.IsValid())
        body_->ApplyLinearImpulseToCenter(j, true);
}

// The point is in world coordinates. Away from the centre of mass, the impulse also changes the
// spin.
void Box2DPhysicsBody::applyLinearImpulseToPoint(Physics::Point impulse, Physics::Point point) {
    if (!body_ || body_->GetType() != b2_dynamicBody)
        return;
    const b2Vec2 j(impulse.x, impulse.y), p(point.x, point.y);
    if (j.IsValid() && p.IsValid())
        body_->ApplyLinearImpulse(j, p, true);
}

// Predicts the path as start + u t + g t² / 2, without changing the body. Damping, collisions and
// speed limits are not considered. With mass 2, at rest, impulse (4, 0), gravity (0, 10), start
// (0, 0) and a step of 0.1 s, the points are (0, 0), (0.2, 0.05) and (0.4, 0.2).
std::vector<Physics::Point> Box2DPhysicsBody::getLinearImpulseTrajectory(Physics::Point start,
                                                                         Physics::Point impulse,
                                                                         int32_t count) const {
    std::vector<Physics::Point> points;
    if (!body_ || count <= 0)
        return points;
    // Limits the memory and time a script can ask for; the caller must expect fewer points than
    // requested.
    if (count > kMaxTrajectoryPoints) {
        GameLog::warning("[Physics] Trajectory of %d points for body %d: %d are given.\n", count, id_,
                         kMaxTrajectoryPoints);
        count = kMaxTrajectoryPoints;
    }
    // A body that is not dynamic has no mass: impulse and gravity do not move it.
    b2Vec2 u = body_->GetLinearVelocity();
    b2Vec2 g(0.0f, 0.0f);
    const float mass = body_->GetMass();
    if (body_->GetType() == b2_dynamicBody && mass > 0.0f) {
        // An impulse divided by the mass is a change of velocity, added to the current one. The
        // mass test above prevents a division by 0.
        u += (1.0f / mass) * b2Vec2(impulse.x, impulse.y);
        if (engine_)
            g = body_->GetGravityScale() * engine_->getGravity();
    }
    // Points are one engine step apart, so they line up with simulated frames; without an engine,
    // 1/30 s is used.
    const float stepSeconds = engine_ ? engine_->getStepSeconds() : 1.0f / 30.0f;
    points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // Computed from the index and not summed up, so rounding errors do not grow along the
        // path. Index 0 gives the start point itself.
        const float t = float(i) * stepSeconds;
        points.push_back({u.x * t + 0.5f * g.x * t * t + start.x, u.y * t + 0.5f * g.y * t * t + start.y});
    }
    return points;
}

} // namespace Rediduduv
