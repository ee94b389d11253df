// Bodies, shapes and trajectories of the physics engine: description keys at creation and later,
// the three shape kinds with their fixture keys, impulses, contacts, and the predicted flight
// under the world's gravity.
#include <gtest/gtest.h>

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>

#include "bridge/physics/PhysicsTestWorld.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Describes bodies and shapes in JSON, hands them to the bridge's IPhysicsBody and reads the
// results from the Box2D objects behind it. The tests call Start() before they make bodies with
// Body(), then add shapes, change properties or apply impulses. Simulated time passes only in
// Steps(), so the other checks see what the calls themselves left behind. This helper walks
// Box2D's linked list of fixtures, which puts the shape added last at index 0. Descriptions with
// unusable values are expected to be reported and skipped before they can trip an assertion in
// Box2D.
std::vector<b2Fixture*> Fixtures(IPhysicsBody* body) {
    std::vector<b2Fixture*> list;
    for (b2Fixture* f = body->getBody()->GetFixtureList(); f; f = f->GetNext())
        list.push_back(f);
    return list;
}

// One corner lies on the body's origin, so the centre of mass is at (0.5, 0.5). Area 1 at density
// 1 gives mass 1, the figure the mass checks build on.
const char* const kUnitSquare =
    "{\"shape\": \"polygon\", \"count\": 4, \"density\": 1, \"points\": [{\"x\": 0, "
    "\"y\": 0}, {\"x\": 1, \"y\": 0}, {\"x\": 1, \"y\": 1}, {\"x\": 0, \"y\": 1}]}";

} // namespace

TEST_F(PhysicsWorld, BodyDescriptionsAtCreation) {
    Start();
    // The numbers follow b2BodyType: 0 is static, 1 kinematic, 2 dynamic.
    IPhysicsBody* body = Body(1, "{\"type\": 2, \"position\": {\"x\": 1, \"y\": 2}}");
    b2Body* b = body->getBody();
    EXPECT_EQ(b->GetType(), b2_dynamicBody);
    EXPECT_EQ(b->GetPosition(), b2Vec2(1, 2));
    // Keys left out of the description keep the defaults of b2BodyDef: awake, allowed to sleep,
    // enabled, full gravity.
    EXPECT_TRUE(b->IsAwake());
    EXPECT_TRUE(b->IsSleepingAllowed());
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_EQ(b->GetGravityScale(), 1.0f);
    // The id is kept in the body's pointer-sized user data, and idOf() turns it back. The -7 below
    // shows that negative ids survive the trip.
    EXPECT_EQ(Box2DPhysicsBody::idOf(b->GetUserData().pointer), 1);
    EXPECT_TRUE(body->needsUpdate());

    // Mixed on purpose: a velocity without "y" keeps 0 there, the number 1 counts as true for
    // "fixedRotation", and "active" ends up as Box2D's enabled flag.
    IPhysicsBody* other =
        Body(-7, "{\"angle\": 0.5, \"angularDamping\": 0.25, \"linearVelocity\": {\"x\": 3}, "
                 "\"bullet\": true, \"fixedRotation\": 1, \"gravityScale\": -2, \"awake\": false, "
                 "\"allowSleep\": false, \"active\": false, \"type\": 1}");
    b = other->getBody();
    EXPECT_EQ(other->getId(), -7);
    EXPECT_EQ(Box2DPhysicsBody::idOf(b->GetUserData().pointer), -7);
    EXPECT_EQ(b->GetType(), b2_kinematicBody);
    EXPECT_EQ(b->GetAngle(), 0.5f);
    EXPECT_EQ(b->GetAngularDamping(), 0.25f);
    EXPECT_EQ(b->GetLinearVelocity(), b2Vec2(3, 0));
    EXPECT_TRUE(b->IsBullet());
    EXPECT_TRUE(b->IsFixedRotation());
    EXPECT_EQ(b->GetGravityScale(), -2.0f);
    EXPECT_FALSE(b->IsSleepingAllowed());
    EXPECT_FALSE(b->IsEnabled());

    // Values the library would refuse with an assertion, or that are not numbers, are left out.
    testing::internal::CaptureStdout();
    // Four values are refused, with one log line each: the negative damping, type 5, the text for
    // "x" and the null angle. The good "y" next to the bad "x" is still used, hence the position
    // (0, 4).
    IPhysicsBody* odd =
        Body(3, "{\"linearDamping\": -1, \"type\": 5, \"position\": {\"x\": \"a\", \"y\": 4}, "
                "\"angle\": null}");
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->getBody()->GetLinearDamping(), 0.0f);
    EXPECT_EQ(odd->getBody()->GetType(), b2_staticBody);
    EXPECT_EQ(odd->getBody()->GetPosition(), b2Vec2(0, 4));
    EXPECT_EQ(CountOf(log, "[Physics]"), 4u) << log;
}

TEST_F(PhysicsWorld, SetPropertiesChangesTheBodyAndItsFixturesButMovesNothing) {
    Start();
    IPhysicsBody* body = Body(1, "{\"type\": 2, \"position\": {\"x\": 1, \"y\": 2}}");
    // Two fixtures of different kinds, so that a change reaching just the first one would be
    // noticed.
    body->addShape(ParseJson(kUnitSquare));
    body->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 0.5, \"density\": 1}"));
    // Position and angle count at creation; later on setProperties() passes over them and
    // applyTransform() is the way to move a body.
    body->setProperties(ParseJson("{\"position\": {\"x\": 5, \"y\": 5}, \"angle\": 1}"));
    EXPECT_EQ(body->getPosition().x, 1.0f);
    EXPECT_EQ(body->getAngle(), 0.0f);
    body->applyTransform({5, 6}, 0.25f);
    EXPECT_EQ(body->getPosition().x, 5.0f);
    EXPECT_EQ(body->getPosition().y, 6.0f);
    EXPECT_EQ(body->getAngle(), 0.25f);

    // The damping belongs to the body, the other keys go to its fixtures. 65537 is 0x10001, so the
    // top bit is lost and the mask becomes 1.
    body->setProperties(ParseJson("{\"friction\": 0.9, \"linearDamping\": 0.5, \"restitution\": 0.25, "
                                  "\"categoryBits\": 4, \"maskBits\": 65537, \"groupIndex\": -3}"));
    EXPECT_EQ(body->getBody()->GetLinearDamping(), 0.5f);
    for (b2Fixture* f : Fixtures(body)) {
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.9f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.25f);
        EXPECT_EQ(f->GetFilterData().categoryBits, 4);
        EXPECT_EQ(f->GetFilterData().maskBits, 1); // the low 16 bits
        EXPECT_EQ(f->GetFilterData().groupIndex, -3);
    }
    // The moving flag has to follow a type changed through this path too, as it does through
    // setType().
    body->setProperties(ParseJson("{\"type\": 0}"));
    EXPECT_EQ(body->getBody()->GetType(), b2_staticBody);
    EXPECT_FALSE(body->needsUpdate());
}

TEST_F(PhysicsWorld, DensityCountsWhenTheLibraryNextRecomputesTheMass) {
    Start();
    IPhysicsBody* body = Body(1, "{\"type\": 2}");
    body->addShape(ParseJson(kUnitSquare)); // 1 x 1 at density 1
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    // Box2D stores a fixture's new density without touching the body's mass. Creating a fixture
    // with a density recomputes it from all fixtures, so the 3 takes effect with the next shape.
    body->setProperties(ParseJson("{\"density\": 3}"));
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    // Fewer than three points: the library's 2 x 2 box, at density 1; the square now weighs 3.
    body->addShape(ParseJson("{\"shape\": \"polygon\", \"count\": 2, \"density\": 1, \"points\": []}"));
    EXPECT_FLOAT_EQ(body->getMass(), 3.0f + 4.0f);
}

TEST_F(PhysicsWorld, ShapesFromTheirDescriptions) {
    Start();
    struct Case {
        const char* description;
        int fixtures;           // fixtures added
        b2Shape::Type type;     // of the new fixture
        int vertices;           // polygon corners, or 0
        // Exactly 0 marks the circle described without a radius, whose radius is then checked to
        // be 0; a positive value is compared with the body's mass.
        float massAtDensityOne; // of a dynamic body holding only this shape; < 0: not checked
    };
    // Rows that expect no fixture are descriptions to be refused: an unknown shape name, no name
    // at all, a negative radius. The shape type they carry is a filler that the loop never
    // reaches.
    const Case cases[] = {
        {"{\"shape\": \"circle\"}", 1, b2Shape::e_circle, 0, 0.0f},
        {"{\"shape\": \"circle\", \"radius\": 2, \"density\": 1}", 1, b2Shape::e_circle, 0,
         float(M_PI * 4.0)},
        {kUnitSquare, 1, b2Shape::e_polygon, 4, 1.0f},
        // "count" beyond the points given uses what is there.
        {"{\"shape\": \"polygon\", \"count\": 9, \"density\": 1, \"points\": [{\"x\": 0, \"y\": 0}, {\"x\": "
         "1, "
         "\"y\": 0}, {\"x\": 1, \"y\": 1}, {\"x\": 0, \"y\": 1}]}",
         1, b2Shape::e_polygon, 4, 1.0f},
        // Points on one line: no area, the library's default box rather than its assertion.
        {"{\"shape\": \"polygon\", \"count\": 3, \"density\": 1, \"points\": [{\"x\": 0, \"y\": 0}, {\"x\": "
         "1, "
         "\"y\": 1}, {\"x\": 2, \"y\": 2}]}",
         1, b2Shape::e_polygon, 4, 4.0f},
        {"{\"shape\": \"polygon\", \"density\": 1}", 1, b2Shape::e_polygon, 4, 4.0f},
        {"{\"shape\": \"edge\", \"vertex1\": {\"x\": -1, \"y\": 0}, \"vertex2\": {\"x\": 1, \"y\": 0}}", 1,
         b2Shape::e_edge, 0, -1.0f},
        {"{\"shape\": \"square\", \"radius\": 1}", 0, b2Shape::e_circle, 0, -1.0f},
        {"{\"radius\": 1}", 0, b2Shape::e_circle, 0, -1.0f},
        {"{\"shape\": \"circle\", \"radius\": -1}", 0, b2Shape::e_circle, 0, -1.0f},
    };
    // Runs on past the loop, so that all bodies of this test, which share one world, have
    // different ids.
    int32_t id = 1;
    // Keeps messages about the refused rows out of the test's output; the captured text is dropped
    // after the loop.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        IPhysicsBody* body = Body(id++, "{\"type\": 2}");
        body->addShape(ParseJson(c.description));
        const std::vector<b2Fixture*> fixtures = Fixtures(body);
        // Fatal, because fixtures[0] is read below and would not exist after a wrong count.
        ASSERT_EQ(int(fixtures.size()), c.fixtures);
        if (!c.fixtures)
            continue;
        b2Fixture* f = fixtures[0];
        EXPECT_EQ(f->GetType(), c.type);
        if (c.type == b2Shape::e_circle && c.massAtDensityOne == 0.0f) {
            EXPECT_EQ(f->GetShape()->m_radius, 0.0f);
        }
        // Box2D gives polygons and edges a thin skin of twice its linear slop, 2 * 0.005. For a
        // circle the same field holds the real radius.
        if (c.type != b2Shape::e_circle) {
            EXPECT_FLOAT_EQ(f->GetShape()->m_radius, 0.01f); // the skin
        }
        // Corner counts appear in polygon rows alone, so the cast matches the shape.
        if (c.vertices) {
            EXPECT_EQ(static_cast<b2PolygonShape*>(f->GetShape())->m_count, c.vertices);
        }
        if (c.massAtDensityOne > 0.0f) {
            EXPECT_NEAR(body->getMass(), c.massAtDensityOne, 1e-4);
        }
        // The fixture defaults: collides with everything, no id.
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.2f);
        EXPECT_EQ(f->GetRestitution(), 0.0f);
        EXPECT_FALSE(f->IsSensor());
        EXPECT_EQ(f->GetFilterData().categoryBits, 1);
        EXPECT_EQ(f->GetFilterData().maskBits, 0xFFFF);
        EXPECT_EQ(f->GetFilterData().groupIndex, 0);
    }
    testing::internal::GetCapturedStdout();

    // At most eight corners: twelve points on a circle keep eight.
    Json::Value twelve = ParseJson("{\"shape\": \"polygon\", \"count\": 12}");
    for (int i = 0; i < 12; ++i) {
        twelve["points"][i]["x"] = std::cos(i * M_PI / 6);
        twelve["points"][i]["y"] = std::sin(i * M_PI / 6);
    }
    IPhysicsBody* round = Body(id++, "{}");
    round->addShape(twelve);
    EXPECT_EQ(static_cast<b2PolygonShape*>(Fixtures(round)[0]->GetShape())->m_count, 8);

    // Shape ids, sensors and filters from the description; removeShape by id.
    IPhysicsBody* body = Body(id++, "{}");
    // The group index is a signed 16-bit number, so 65535 wraps to -1; in Box2D fixtures sharing a
    // negative group never collide.
    body->addShape(
        ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 7, \"isSensor\": true, \"friction\": 0.5, "
                  "\"categoryBits\": 2, \"maskBits\": 6, \"groupIndex\": 65535}"));
    body->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 8}"));
    b2Fixture* seven = Fixtures(body)[1]; // the library lists the newest first
    EXPECT_EQ(Box2DPhysicsBody::idOf(seven->GetUserData().pointer), 7);
    EXPECT_TRUE(seven->IsSensor());
    EXPECT_FLOAT_EQ(seven->GetFriction(), 0.5f);
    EXPECT_EQ(seven->GetFilterData().categoryBits, 2);
    EXPECT_EQ(seven->GetFilterData().maskBits, 6);
    EXPECT_EQ(seven->GetFilterData().groupIndex, -1);
    // An id that no shape carries removes nothing and is no error.
    body->removeShape(99);
    EXPECT_EQ(Fixtures(body).size(), 2u);
    body->removeShape(7);
    ASSERT_EQ(Fixtures(body).size(), 1u);
    EXPECT_EQ(Box2DPhysicsBody::idOf(Fixtures(body)[0]->GetUserData().pointer), 8);
}

TEST_F(PhysicsWorld, ImpulsesMoveDynamicBodiesOnly) {
    Start();
    // 1 x 1 at density 2: mass 2, rotational inertia about the centre 2 * (1 + 1) / 12.
    IPhysicsBody* box = Body(1, "{\"type\": 2}");
    box->addShape(
        ParseJson("{\"shape\": \"polygon\", \"count\": 4, \"density\": 2, \"points\": [{\"x\": -0.5, "
                  "\"y\": -0.5}, {\"x\": 0.5, \"y\": -0.5}, {\"x\": 0.5, \"y\": 0.5}, {\"x\": -0.5, "
                  "\"y\": 0.5}]}"));
    // Box2D leaves a sleeping body alone unless an impulse is told to wake it, so the box is put
    // to sleep first to show that the bridge does.
    box->getBody()->SetAwake(false);
    box->applyLinearImpulseToCenter({4, 0});
    EXPECT_TRUE(box->getBody()->IsAwake());
    // Impulse over mass: 4 / 2. The second impulse below adds the same again and makes 4.
    EXPECT_FLOAT_EQ(box->getLinearVelocity().x, 2.0f);
    EXPECT_FLOAT_EQ(box->getAngularVelocity(), 0.0f);
    // At (0, 0.5): the angular velocity grows by cross((0, 0.5), (4, 0)) / inertia = -2 * 3.
    box->applyLinearImpulseToPoint({4, 0}, {0, 0.5f});
    EXPECT_FLOAT_EQ(box->getLinearVelocity().x, 4.0f);
    EXPECT_NEAR(box->getAngularVelocity(), -6.0f, 1e-4);

    // Static and kinematic bodies have no mass to push against, so neither way of applying an
    // impulse may change them.
    for (int32_t type : {0, 1}) {
        IPhysicsBody* still = Body(10 + type, "{\"type\": " + std::to_string(type) + "}");
        still->addShape(ParseJson(kUnitSquare));
        still->applyLinearImpulseToCenter({4, 4});
        still->applyLinearImpulseToPoint({4, 4}, {1, 1});
        EXPECT_EQ(still->getBody()->GetLinearVelocity(), b2Vec2(0, 0));
        EXPECT_EQ(still->getAngularVelocity(), 0.0f);
    }
}

TEST_F(PhysicsWorld, SetTypeRenewsTheMovingFlag) {
    Start();
    IPhysicsBody* body = Body(1, "{\"type\": 0}");
    EXPECT_FALSE(body->needsUpdate());
    body->setType(2);
    EXPECT_TRUE(body->needsUpdate());
    // Pausing clears the flag of a dynamic body without a change of type, so nothing is reported
    // for it while the world stands still.
    engine->pause();
    EXPECT_FALSE(body->needsUpdate());
    engine->resume();
    body->setType(0);
    EXPECT_FALSE(body->needsUpdate());
    testing::internal::CaptureStdout();
    // One past the last b2BodyType; it is refused and the type set before stays.
    body->setType(3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(body->getBody()->GetType(), b2_staticBody);
}

TEST_F(PhysicsWorld, ContactsListOverlapsThatDoNotTouchWithoutPoints) {
    // Without gravity the bodies stay where they were put while the world is stepped.
    Start("{\"gravity\": {\"x\": 0, \"y\": 0}}");
    IPhysicsBody* a = Body(1, "{\"type\": 2}");
    a->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 11}"));
    // At x = 40 it is far from both others, so its own list must stay empty while theirs does not.
    IPhysicsBody* lonely = Body(3, "{\"type\": 2, \"position\": {\"x\": 40, \"y\": 0}}");
    lonely->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 31}"));
    // Distance 2.69: the bounding boxes overlap, the circles do not.
    IPhysicsBody* b = Body(2, "{\"type\": 0, \"position\": {\"x\": 1.9, \"y\": 1.9}}");
    b->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 21}"));
    // Box2D finds contacts while stepping, so the list is empty until the world has moved on once.
    Steps(1);
    // Box2D opens a contact when bounding boxes meet, here 1.9 < 1 + 1 on both axes, and settles
    // touching separately. Such a contact is listed with no points and a zero normal.
    std::vector<Physics::PreContactEvent> contacts = a->getContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].pointCount, 0);
    EXPECT_EQ(contacts[0].normal.x, 0.0f);
    EXPECT_EQ(contacts[0].normal.y, 0.0f);
    // Which of the two shapes becomes A is up to Box2D, so the checks are mirrored for either
    // order.
    const bool aFirst = contacts[0].bodyIdA == 1;
    EXPECT_EQ(aFirst ? contacts[0].shapeIdA : contacts[0].shapeIdB, 11);
    EXPECT_EQ(aFirst ? contacts[0].bodyIdB : contacts[0].bodyIdA, 2);
    EXPECT_EQ(aFirst ? contacts[0].shapeIdB : contacts[0].shapeIdA, 21);
    EXPECT_TRUE(lonely->getContacts().empty());

    // Moved to touch: one point, a unit normal from A's shape towards B's.
    b->applyTransform({1.5f, 0}, 0);
    Steps(1);
    contacts = a->getContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].pointCount, 1);
    const float sign = aFirst ? 1.0f : -1.0f;
    EXPECT_NEAR(contacts[0].normal.x * sign, 1.0f, 1e-4);
    EXPECT_NEAR(contacts[0].normal.y, 0.0f, 1e-4);
}

TEST_F(PhysicsWorld, TrajectoriesFollowTheWorldsGravity) {
    Start();
    // Compares with p = start + u * t + g * t * t / 2, the point at index i having t = i * step.
    // The start (1, 2) is built in, so callers must ask for that one.
    auto expect = [](const std::vector<Physics::Point>& points, double ux, double uy, double gx, double gy,
                     double step) {
        for (size_t i = 0; i < points.size(); ++i) {
            const double t = double(i) * step;
            EXPECT_NEAR(points[i].x, 1.0 + ux * t + 0.5 * gx * t * t, 1e-5) << i;
            EXPECT_NEAR(points[i].y, 2.0 + uy * t + 0.5 * gy * t * t, 1e-5) << i;
        }
    };
    // The world's default step is a thirtieth of a second, and the points are spaced by it.
    const double step = 1.0 / 30.0;
    IPhysicsBody* body = Body(1, "{\"type\": 2}");
    body->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"density\": 1}"));
    // Radius 1 at density 1: the area is the mass.
    const double mass = M_PI;
    std::vector<Physics::Point> points = body->getLinearImpulseTrajectory({1, 2}, {0, 0}, 3);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].x, 1.0f);
    EXPECT_EQ(points[0].y, 2.0f);
    // With no impulse the body simply falls: after one step by 0.5 * 9.8 / 900, about 0.0054.
    EXPECT_NEAR(points[1].y, 2.0 - 0.5 * 9.8 * step * step, 1e-6);
    EXPECT_NEAR(points[2].y, 2.0 - 0.5 * 9.8 * (2 * step) * (2 * step), 1e-6);

    points = body->getLinearImpulseTrajectory({1, 2}, {3, 6}, 10);
    ASSERT_EQ(points.size(), 10u);
    // The impulse becomes a starting velocity through the mass: 3 / pi is about 0.95 and 6 / pi
    // about 1.91.
    expect(points, 3 / mass, 6 / mass, 0, -9.8, step);

    engine->setProperties(ParseJson("{\"gravity\": {\"x\": 2, \"y\": 10}, \"timestepInHz\": 60}"));
    body->setProperties(ParseJson("{\"gravityScale\": 0.5}"));
    // Half of the gravity (2, 10) acts on this body, giving (1, 5). The new rate of 60 Hz halves
    // the spacing of the points, so both settings are read when the trajectory is asked for.
    expect(body->getLinearImpulseTrajectory({1, 2}, {3, 6}, 10), 3 / mass, 6 / mass, 1, 5, 1.0 / 60.0);

    // Without mass, neither the impulse nor gravity moves the points; the velocity does.
    IPhysicsBody* still = Body(2, "{\"type\": 1, \"linearVelocity\": {\"x\": 1, \"y\": -1}}");
    still->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"density\": 1}"));
    points = still->getLinearImpulseTrajectory({1, 2}, {3, 6}, 4);
    ASSERT_EQ(points.size(), 4u);
    expect(points, 1, -1, 0, 0, 1.0 / 60.0);
    IPhysicsBody* ground = Body(3, "{}");
    for (const Physics::Point& p : ground->getLinearImpulseTrajectory({1, 2}, {3, 6}, 5)) {
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 2.0f);
    }
    // A count of zero or less gives an empty list; a negative one taken as a size would turn into
    // a huge number.
    EXPECT_TRUE(body->getLinearImpulseTrajectory({0, 0}, {0, 0}, 0).empty());
    EXPECT_TRUE(body->getLinearImpulseTrajectory({0, 0}, {0, 0}, -4).empty());
}
