// The physics engine on an injected game clock: step cadence and length, properties, contact
// delivery (pre-solve decisions, deferred destruction, post-solve queue), ray casts, motor joints,
// the delegates across a restart, and what happens without a world or inside a delivery.
#include <gtest/gtest.h>

#include <box2d/b2_motor_joint.h>

#include <cmath>
#include <set>

#include "bridge/physics/Box2DPhysicsJoint.h"
#include "bridge/physics/PhysicsTestWorld.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Steps a free-falling body has taken: under gravity g without damping each step adds g * dt
// to its velocity.
int StepsTaken(IPhysicsBody* body, float gravity, float dt) {
    // The ratio is near a whole number but not exact, because the velocity is a sum of rounded
    // floats, so it is rounded rather than truncated. With g = -9.8 and dt = 1/30, a velocity of
    // -0.6533 divided by -0.3267 gives 2 steps. The gravity passed in must be the one the body
    // falls under, and not 0.
    return int(std::lround(body->getLinearVelocity().y / (gravity * dt)));
}

} // namespace

// Separates two things that are easy to confuse: how often a step happens, which follows the
// clock, and how much time a step simulates, which follows the properties.
TEST_F(PhysicsWorld, StepsWhenTheIntervalHasPassedAndSimulatesTimescaleTimesTheStep) {
    struct Case {
        uint64_t frameMs;
        const char* properties;
        // Simulated seconds per step: the timescale times one over the step rate.
        float dt;
        std::vector<int> stepsAfterFrame; // steps taken after frames 1, 2, ...
    };
    // With 16 ms frames, 32 ms is too short and 48 ms triggers a step at frame 3. The next comes
    // at frame 6, not 5, so the surplus 15 ms is not carried over. A 100 ms frame yields one step,
    // not three. At 60 Hz the step shrinks to 1/60 s, yet 17 ms frames still step at every second
    // frame.
    const Case cases[] = {
        {16, "{}", 1.0f / 30.0f, {0, 0, 1, 1, 1, 2, 2, 2, 3}},
        {17, "{}", 1.0f / 30.0f, {0, 1, 1, 2, 2, 3}},
        {100, "{\"timescale\": 0.5}", 0.5f / 30.0f, {1, 2, 3}},
        {17, "{\"timestepInHz\": 60}", 1.0f / 60.0f, {0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameMs);
        // The last case expects a timescale of 1 although the case before it set 0.5, so the
        // settings have to return to their defaults between cases.
        engine->setDefaults();
        // Drops the body objects of the previous case before startup runs again, as there is no
        // shutdown between cases.
        bodies.clear();
        engine->startup(ParseJson(c.properties));
        IPhysicsBody* body = Box(1, 2, 0, 0);
        engine->resume();
        for (size_t frame = 0; frame < c.stepsAfterFrame.size(); ++frame) {
            Frame(c.frameMs);
            EXPECT_EQ(StepsTaken(body, -9.8f, c.dt), c.stepsAfterFrame[frame]) << "frame " << frame + 1;
        }
    }
}

// Pins the exact threshold: 32 ms after resume is too early, 33 ms is enough. Frames before resume
// or after pause add no step, however much time they cover.
TEST_F(PhysicsWorld, StartupWithoutResumeNeverStepsAndResumeStepsFirst33MsLater) {
    engine->startup(ParseJson("{}"));
    IPhysicsBody* body = Box(1, 2, 0, 0);
    for (int i = 0; i < 10; ++i)
        Frame(50);
    // Exact comparison is right here: a body that was not stepped still has its initial velocity
    // of 0, with no rounding involved.
    EXPECT_EQ(body->getLinearVelocity().y, 0.0f);
    engine->resume();
    // The 500 ms that passed before resume must not count towards the interval, or this frame
    // would already step.
    Frame(32);
    EXPECT_EQ(body->getLinearVelocity().y, 0.0f);
    Frame(1);
    EXPECT_EQ(StepsTaken(body, -9.8f, 1.0f / 30.0f), 1);
    engine->pause();
    // Far more than one interval, so a step would surely show if pause did not hold.
    Frame(500);
    EXPECT_EQ(StepsTaken(body, -9.8f, 1.0f / 30.0f), 1);
}

// The engine's own getters show a new property at once, while the Box2D world takes it over at the
// start of the next step.
TEST_F(PhysicsWorld, PropertiesTakeEffectAtTheNextStep) {
    Start();
    IPhysicsBody* body = Box(1, 2, 0, 0);
    engine->setProperties(ParseJson("{\"gravity\": {\"x\": 0, \"y\": 10}}"));
    EXPECT_EQ(engine->getWorld()->GetGravity().y, -9.8f); // not yet
    Steps(1);
    // The new gravity has to reach the world before the step integrates, so that this very step
    // adds 10/30 = 0.333 and not -0.327.
    EXPECT_NEAR(body->getLinearVelocity().y, 10.0f / 30.0f, 1e-6);
    EXPECT_EQ(engine->getWorld()->GetGravity().y, 10.0f);

    // The step rate is a rate; what is not a rate above 0 leaves the step alone.
    struct Case {
        const char* properties;
        float stepSeconds;
    };
    // The rows build on one another, so their order matters. The first sets 1/60 and the next
    // three must leave it there. The fifth sets 1/30, which also shows that a real number is
    // accepted, and the last must leave that alone.
    const Case cases[] = {
        {"{\"timestepInHz\": 60}", 1.0f / 60.0f},   {"{\"timestepInHz\": 0}", 1.0f / 60.0f},
        {"{\"timestepInHz\": -30}", 1.0f / 60.0f},  {"{\"timestepInHz\": \"fast\"}", 1.0f / 60.0f},
        {"{\"timestepInHz\": 30.0}", 1.0f / 30.0f}, {"{\"gravity\": 3}", 1.0f / 30.0f},
    };
    // Output is captured just to keep the test log quiet; it is discarded without a check.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        engine->setProperties(ParseJson(c.properties));
        EXPECT_EQ(engine->getStepSeconds(), c.stepSeconds) << c.properties;
    }
    testing::internal::GetCapturedStdout();
    // The malformed gravity in the last row, a number instead of an object, must leave the earlier
    // value in place.
    EXPECT_EQ(engine->getGravity().y, 10.0f);

    // Covers conversions as well: 8.7 iterations are cut to 8, not rounded to 9, and the number 1
    // counts as true for allowSleep.
    engine->setProperties(
        ParseJson("{\"velocityIterations\": 8.7, \"positionIterations\": 5, \"allowSleep\": 1, "
                  "\"continuousPhysics\": false, \"timescale\": 2}"));
    EXPECT_EQ(engine->getVelocityIterations(), 8);
    EXPECT_EQ(engine->getPositionIterations(), 5);
    EXPECT_TRUE(engine->getAllowSleep());
    EXPECT_FALSE(engine->getContinuousPhysics());
    EXPECT_EQ(engine->getTimescale(), 2.0f);
    // One step hands the two flags to the world, where they are read back from Box2D itself.
    Steps(1);
    EXPECT_TRUE(engine->getWorld()->GetAllowSleeping());
    EXPECT_FALSE(engine->getWorld()->GetContinuousPhysics());
}

TEST_F(PhysicsWorld, APreSolveDecisionHoldsForThatStepOnly) {
    Start();
    Box(1, 0, 0, 0);
    IPhysicsBody* box = Box(2, 2, 0, 1.0f); // resting on the ground's top face
    // Captured by reference, so the test can switch the delegate's decision between steps without
    // registering another one.
    bool disable = false;
    int preSolves = 0;
    // The engine receives the address of this local object, so it has to be removed before the
    // scope ends.
    IPhysicsEngine::PreContactLambdaDelegate pre(
        [&](const Physics::PreContactEvent&, Physics::PreContactResult& result) {
            ++preSolves;
            // This also checks the step after the disabled one: the earlier decision must not have
            // stuck to the contact.
            EXPECT_TRUE(result.enabled); // every contact starts enabled
            if (disable)
                result.enabled = false;
        });
    IPhysicsEngine::Remover remove = engine->addPreContactDelegate(&pre);
    Steps(10);
    ASSERT_GT(preSolves, 0);
    EXPECT_NEAR(box->getLinearVelocity().y, 0.0f, 0.05f); // held up

    // With the contact disabled for one step, nothing opposes gravity, so the velocity goes from
    // about 0 to -9.8/30 = -0.327.
    disable = true;
    Steps(1);
    EXPECT_NEAR(box->getLinearVelocity().y, -9.8f / 30.0f, 1e-4); // fell freely through that step
    disable = false;
    Steps(1);
    // The box sank only about 0.327/30 = 0.011 during the free step, so the two boxes still
    // overlap and the contact can stop it.
    EXPECT_GT(box->getLinearVelocity().y, -0.05f); // stopped again
    remove();
    // Calling the remover does not empty it; it still converts to true afterwards.
    EXPECT_EQ(remove ? 1 : 0, 1);
}

// The native body cannot go while Box2D is inside its step, so destruction has two stages: the
// registry entry and the object's pointer are cleared at once, and the native body waits in a
// queue for processDeferred.
TEST_F(PhysicsWorld, ABodyDestroyedInABeginDeliveryLeavesTheRegistryAtOnceAndTheWorldAfterTheAdvance) {
    Start();
    Box(1, 0, 0, 0);
    IPhysicsBody* box = Box(2, 2, 0, 3.0f);
    bool destroyed = false;
    // Starts as true so that the later check fails unless the delivery really saw the entry gone.
    bool registeredAfter = true;
    int32_t bodiesInWorld = 0;
    // Which body is A and which is B is up to Box2D, so both are compared. The flag keeps a later
    // contact from destroying the box again.
    IPhysicsEngine::BeginContactLambdaDelegate begin([&](const Physics::PreContactEvent& event) {
        if (destroyed || (event.bodyIdA != 2 && event.bodyIdB != 2))
            return;
        destroyed = true;
        engine->destroyBody(box);
        // Both values are recorded inside the delivery, because that moment is what matters; they
        // are judged after the step.
        registeredAfter = engine->getBodies().count(2) != 0;
        bodiesInWorld = WorldBodyCount();
    });
    IPhysicsEngine::Remover remove = engine->addBeginContactDelegate(&begin);
    // Calls step directly so that processDeferred stays under the test's control. Advancing 34 ms
    // passes the 33 ms interval on each turn. The box falls 2 units in about 19 steps, so 60 is a
    // generous limit that ends the loop if no contact comes.
    for (int i = 0; i < 60 && !destroyed; ++i) {
        now += 34;
        engine->step(0.034f);
    }
    ASSERT_TRUE(destroyed);
    EXPECT_FALSE(registeredAfter);
    EXPECT_EQ(bodiesInWorld, 2);
    EXPECT_EQ(box->getBody(), nullptr);
    // The native body is still counted after the step has returned, and goes when the queue of one
    // is processed.
    EXPECT_EQ(WorldBodyCount(), 2);
    EXPECT_EQ(engine->getDestroyQueueCount(), 1u);
    engine->processDeferred();
    EXPECT_EQ(WorldBodyCount(), 1);
    remove();
}

// Post-solve events pile up in a queue during the steps and reach the delegates in
// processDeferred, in the order they arose, even if the engine has been paused meanwhile.
TEST_F(PhysicsWorld, PostSolveEventsArriveAtProcessDeferredOldestFirstAlsoWhenPaused) {
    Start();
    Box(1, 0, 0, 0, 10);
    Box(2, 2, 0, 1.0f, 20); // touching the ground from the first step: one event per step
    Box(3, 2, 0, 4.0f, 30); // lands on box 2 later
    auto involves = [](const Physics::PreContactEvent& e, int32_t id) {
        return e.bodyIdA == id || e.bodyIdB == id;
    };
    std::vector<Physics::PostContactEvent> delivered;
    IPhysicsEngine::PostContactLambdaDelegate post(
        [&](const Physics::PostContactEvent& event) { delivered.push_back(event); });
    // The begin delegate reads stepNumber by reference, so the loop below must count in this
    // variable and not in one of its own. A landingStep of 0 means box 3 has not landed yet.
    int landingStep = 0, stepNumber = 0;
    IPhysicsEngine::BeginContactLambdaDelegate begin([&](const Physics::PreContactEvent& event) {
        if (involves(event, 3) && !landingStep)
            landingStep = stepNumber;
    });
    IPhysicsEngine::Remover removePost = engine->addPostContactDelegate(&post);
    IPhysicsEngine::Remover removeBegin = engine->addBeginContactDelegate(&begin);
    for (stepNumber = 1; stepNumber <= 40; ++stepNumber) {
        now += 34;
        engine->step(0.034f); // no processDeferred: the events wait
    }
    EXPECT_TRUE(delivered.empty());
    // At least one step must come before the landing, or there would be no older events to test
    // the order with.
    ASSERT_GT(landingStep, 1);
    const size_t queued = engine->getPostEventCount();
    ASSERT_GT(queued, size_t(landingStep));
    engine->pause();
    engine->processDeferred();
    ASSERT_EQ(delivered.size(), queued);
    EXPECT_EQ(engine->getPostEventCount(), 0u);
    // Oldest first: the steps before the landing gave one event each, none of them box 3's.
    size_t firstOfThree = 0;
    while (firstOfThree < delivered.size() && !involves(delivered[firstOfThree], 3))
        ++firstOfThree;
    // If box 3 lands in step 19, steps 1 to 18 give indices 0 to 17. Step 19 adds the ground
    // contact and box 3's contact in either order, so box 3 first appears at index 18 or 19.
    EXPECT_GE(firstOfThree, size_t(landingStep - 1));
    EXPECT_LE(firstOfThree, size_t(landingStep));
    // The box resting on the ground is pushed up: its impulse is the normal times a positive
    // normal impulse, so it points along the normal.
    const Physics::PostContactEvent& first = delivered.front();
    ASSERT_GT(first.pointCount, 0);
    // A dot product above 0 means the impulse points along the normal, whichever of the two bodies
    // is A.
    EXPECT_GT(first.impulses[0].x * first.normal.x + first.impulses[0].y * first.normal.y, 0.0f);
    EXPECT_TRUE((first.shapeIdA == 10 && first.shapeIdB == 20) ||
                (first.shapeIdA == 20 && first.shapeIdB == 10));
    removePost();
    removeBegin();
}

// Three boxes stand on the ray with their centres at x = 2, 5 and 8. They are 1 wide, so the ray
// enters them at 1.5, 4.5 and 7.5.
TEST_F(PhysicsWorld, RayCastModesAllClosestAndFirst) {
    Start();
    Box(10, 0, 2, 0, 100);
    Box(11, 0, 5, 0, 101);
    Box(12, 0, 8, 0, 102);
    const std::vector<Physics::RayCastHit> all = engine->rayCast({0, 0}, {10, 0}, "all");
    ASSERT_EQ(all.size(), 3u);
    // Hits of "all" are not promised in order of distance, so the ids are compared as a set.
    std::set<int32_t> ids;
    for (const Physics::RayCastHit& h : all) {
        ids.insert(h.bodyId);
        // The shape ids were chosen as body id plus 90, which shows that a hit pairs a shape with
        // its own body.
        EXPECT_EQ(h.shapeId, h.bodyId + 90);
        EXPECT_NEAR(h.point.x, float(h.bodyId == 10 ? 1.5 : h.bodyId == 11 ? 4.5 : 7.5), 1e-4);
    }
    EXPECT_EQ(ids, (std::set<int32_t>{10, 11, 12}));

    const std::vector<Physics::RayCastHit> closest = engine->rayCast({0, 0}, {10, 0}, "closest");
    ASSERT_EQ(closest.size(), 1u);
    EXPECT_EQ(closest[0].bodyId, 10);
    EXPECT_NEAR(closest[0].point.x, 1.5f, 1e-4);

    // Any other mode stops at the first report, the one "all" lists first.
    const std::vector<Physics::RayCastHit> first = engine->rayCast({0, 0}, {10, 0}, "any");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bodyId, all[0].bodyId);

    // A proper ray that passes well above the boxes: an empty result without a complaint, unlike
    // the two below.
    EXPECT_TRUE(engine->rayCast({0, 5}, {10, 5}, "all").empty());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(engine->rayCast({1, 1}, {1, 1}, "all").empty()); // no length: the library would assert
    EXPECT_TRUE(engine->rayCast({NAN, 1}, {1, 1}, "all").empty());
    EXPECT_EQ(CountOf(testing::internal::GetCapturedStdout(), "not a ray"), 2u);
}

// Follows joints from the description to the Box2D joint, through the refused descriptions, to
// both ways a joint can end: destroyed directly, or along with one of its bodies.
TEST_F(PhysicsWorld, MotorJointsFromTheirDescription) {
    Start();
    Body(1, "{\"type\": 2, \"position\": {\"x\": 1, \"y\": 2}}");
    Body(2, "{\"type\": 2, \"position\": {\"x\": 4, \"y\": 6}, \"angle\": 0.5}");
    // A type that is not supported gives null and leaves nothing behind in the world.
    EXPECT_EQ(engine->createJoint(5, ParseJson("{\"type\": \"weld\", \"bodyIdA\": 1, \"bodyIdB\": 2}")),
              nullptr);
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 0);

    // The caller owns the returned object; the registry entry and the Box2D joint have a separate
    // lifetime, as the checks after destroyJoint show.
    std::unique_ptr<IPhysicsJoint> joint(engine->createJoint(
        5, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 2, \"maxForce\": 7, \"id\": 5, "
                     "\"linearOffsetRanges\": {\"x\": 1, \"y\": 2}}")));
    ASSERT_NE(joint, nullptr);
    auto* motor = static_cast<b2MotorJoint*>(joint->getJoint());
    // Body 1 is not rotated, so the offset is the plain difference (4 - 1, 6 - 2) = (3, 4). These
    // small whole numbers are exact in a float.
    EXPECT_EQ(motor->GetLinearOffset(), b2Vec2(3, 4)); // B's position in A's frame
    EXPECT_FLOAT_EQ(motor->GetAngularOffset(), 0.5f);
    EXPECT_EQ(motor->GetMaxForce(), 7.0f);
    // The description gives no torque, correction factor or collision flag, so these three are
    // Box2D's own defaults.
    EXPECT_EQ(motor->GetMaxTorque(), 1.0f);
    EXPECT_FLOAT_EQ(motor->GetCorrectionFactor(), 0.3f);
    EXPECT_FALSE(motor->GetCollideConnected());
    // The joint's user data leads back to its id, which comes from the argument.
    EXPECT_EQ(Box2DPhysicsBody::idOf(motor->GetUserData().pointer), 5);
    EXPECT_EQ(static_cast<Box2DPhysicsJoint*>(joint.get())->getLinearOffsetRanges().y, 2.0f);
    EXPECT_EQ(engine->getJoints().count(5), 1u);

    // A description id that differs is told; the argument names the joint throughout.
    testing::internal::CaptureStdout();
    std::unique_ptr<IPhysicsJoint> second(engine->createJoint(
        6, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 2, \"bodyIdB\": 1, \"id\": 9}")));
    // Body 3 was not created, and the next call names one body for both ends, which Box2D would
    // reject with an assertion. Both must be refused before the library is reached.
    EXPECT_EQ(engine->createJoint(7, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 3}")),
              nullptr);
    EXPECT_EQ(engine->createJoint(8, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 1}")),
              nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    // Just the description with id 9 against argument 6 is reported: joint 5 had matching ids, and
    // a description without an id is no mismatch.
    EXPECT_EQ(CountOf(log, "differs"), 1u);
    EXPECT_EQ(CountOf(log, "not registered"), 1u);
    EXPECT_EQ(CountOf(log, "both ends"), 1u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getId(), 6);
    // Destroying joint 6 must leave joint 5 alone. The object itself survives in its unique_ptr,
    // with a null native joint.
    engine->destroyJoint(second.get());
    EXPECT_EQ(engine->getJoints().count(6), 0u);
    EXPECT_EQ(engine->getJoints().count(5), 1u);
    EXPECT_EQ(second->getJoint(), nullptr);
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 1);

    // A destroyed body takes its joints with it; the joint object is told.
    engine->destroyBody(bodies[0].get());
    EXPECT_EQ(joint->getJoint(), nullptr);
    engine->destroyJoint(joint.get()); // nothing left to destroy
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 0);
}

// Delegates belong to the engine and outlive a world; bodies and joints belong to one world, and
// their objects must be left with null pointers when it goes.
TEST_F(PhysicsWorld, ShutdownThenStartupKeepsTheDelegatesAndInvalidatesEveryObject) {
    int begins = 0;
    IPhysicsEngine::BeginContactLambdaDelegate begin([&](const Physics::PreContactEvent&) { ++begins; });
    // Registered once, before there is any world, and expected to work in both rounds.
    IPhysicsEngine::Remover remove = engine->addBeginContactDelegate(&begin);
    for (int round = 1; round <= 2; ++round) {
        Start();
        Box(1, 0, 0, 0);
        IPhysicsBody* box = Box(2, 2, 0, 2.0f);
        // The replaced object is no longer in the registry but its body still falls onto the
        // ground. This second box is at x = 5, misses the ground, and so adds no begin event.
        Box(2, 2, 5, 2.0f); // replaces the registry entry of id 2
        Body(3, "{\"type\": 2}");
        std::unique_ptr<IPhysicsJoint> joint(
            engine->createJoint(4, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 3}")));
        ASSERT_NE(joint, nullptr);
        Steps(30);
        // One more begin per round: the delegate was neither lost nor registered twice by the
        // restart.
        EXPECT_EQ(begins, round);
        engine->shutdown();
        EXPECT_FALSE(engine->worldPresent());
        EXPECT_FALSE(engine->isRunning());
        EXPECT_TRUE(engine->getBodies().empty());
        // Includes the first box with id 2, so shutdown must reach bodies that the registry no
        // longer lists.
        for (const auto& body : bodies)
            EXPECT_EQ(body->getBody(), nullptr);
        EXPECT_EQ(joint->getJoint(), nullptr);
        // Natives on them afterwards do nothing.
        box->applyLinearImpulseToCenter({1, 1});
        box->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1}"));
        engine->destroyBody(box);
        testing::internal::CaptureStdout();
        engine->destroyJoint(joint.get());
        testing::internal::GetCapturedStdout();
        bodies.clear();
    }
    remove();
}

// Runs everything twice to show that the message is given once per operation and not once per
// call.
TEST_F(PhysicsWorld, OperationsWithoutAWorldDoNothingAndSayItOnce) {
    testing::internal::CaptureStdout();
    engine->resume(); // running, but there is no world
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(engine->createBody(1, ParseJson("{\"type\": 2}")), nullptr);
        EXPECT_EQ(engine->createJoint(2, ParseJson("{\"type\": \"motor\"}")), nullptr);
        // A joint object without a native joint, needed because createJoint returns null here and
        // destroyJoint wants an object.
        Box2DPhysicsJoint stray(engine.get(), nullptr, Json::Value(), 2);
        engine->destroyJoint(&stray);
        EXPECT_TRUE(engine->rayCast({0, 0}, {1, 1}, "all").empty());
        // Longer than the 33 ms interval, so a step is due and has to notice the missing world.
        Frame(50);
        engine->destroyBody(nullptr);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    for (const char* operation : {"createBody", "createJoint", "destroyJoint", "rayCast", "step"})
        EXPECT_EQ(CountOf(log, std::string("[Physics] ") + operation + " without a world"), 1u) << operation;
}

// Box2D is locked while it reports contacts, and changing it then would trip its assertions. The
// engine, body and joint calls must each refuse, except shutdown, which is put off until the step
// has finished.
TEST_F(PhysicsWorld, ChangesAskedForInsideADeliveryNeverReachTheLockedLibrary) {
    Start();
    IPhysicsBody* ground = Box(1, 0, 0, 0, 10);
    IPhysicsBody* box = Box(2, 2, 0, 3.0f, 20);
    Body(3, "{\"type\": 2, \"position\": {\"x\": 20, \"y\": 0}}");
    std::unique_ptr<IPhysicsJoint> joint(
        engine->createJoint(4, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 3}")));
    ASSERT_NE(joint, nullptr);
    bool asked = false;
    std::unique_ptr<IPhysicsBody> made;
    std::unique_ptr<IPhysicsJoint> madeJoint;
    IPhysicsEngine::BeginContactLambdaDelegate begin([&](const Physics::PreContactEvent&) {
        if (asked)
            return;
        // Set before the calls so that a further contact cannot repeat them, which would upset the
        // count of messages below.
        asked = true;
        made.reset(engine->createBody(9, ParseJson("{}")));
        madeJoint.reset(
            engine->createJoint(8, ParseJson("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 2}")));
        engine->destroyJoint(joint.get());
        box->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 21}"));
        ground->removeShape(10);
        box->setType(0);
        box->setActive(false);
        box->applyTransform({50, 50}, 0);
        engine->shutdown(); // deferred to the end of the step
    });
    IPhysicsEngine::Remover remove = engine->addBeginContactDelegate(&begin);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 60 && !asked; ++i) {
        now += 34;
        engine->step(0.034f);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(asked);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(madeJoint, nullptr);
    // Nine calls, nine messages: two creations, one joint destruction, five changes to the bodies
    // and the shutdown.
    EXPECT_EQ(CountOf(log, "during a contact delivery"), 9u) << log;
    // The deferred shutdown ran once the step had returned.
    EXPECT_FALSE(engine->worldPresent());
    EXPECT_EQ(box->getBody(), nullptr);
    remove();
}

// The same kind of requests without a shutdown, so the world can be inspected afterwards. It shows
// that they are dropped, not saved up and carried out later.
TEST_F(PhysicsWorld, ChangesInsideADeliveryWithTheWorldStillRunningKeepTheWorldAsItWas) {
    Start();
    IPhysicsBody* ground = Box(1, 0, 0, 0, 10);
    IPhysicsBody* box = Box(2, 2, 0, 3.0f, 20);
    bool asked = false;
    b2Vec2 before;
    IPhysicsEngine::BeginContactLambdaDelegate begin([&](const Physics::PreContactEvent&) {
        if (asked)
            return;
        asked = true;
        // Taken inside the delivery, as the reference for telling the box's normal motion from the
        // refused jump to x = 50.
        before = box->getBody()->GetPosition();
        box->addShape(ParseJson("{\"shape\": \"circle\", \"radius\": 1, \"id\": 21}"));
        ground->removeShape(10);
        box->setType(0);
        box->applyTransform({50, 50}, 0);
    });
    IPhysicsEngine::Remover remove = engine->addBeginContactDelegate(&begin);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 60 && !asked; ++i)
        Steps(1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(asked);
    EXPECT_EQ(box->getBody()->GetType(), b2_dynamicBody);
    EXPECT_TRUE(box->needsUpdate());
    int fixtures = 0;
    for (b2Fixture* f = box->getBody()->GetFixtureList(); f; f = f->GetNext())
        ++fixtures;
    // The box keeps its one original fixture, so the circle was not added, and the ground below
    // keeps its shape.
    EXPECT_EQ(fixtures, 1);
    EXPECT_NE(ground->getBody()->GetFixtureList(), nullptr);
    EXPECT_LT(std::fabs(box->getPosition().x - before.x), 1.0f);
    remove();
}

// The first delegate removes and frees the second in the middle of the same delivery. The engine
// must not go on to the second, whose memory is already gone.
TEST_F(PhysicsWorld, ADelegateRemovedDuringADeliveryIsNotCalledAfterwards) {
    Start();
    Box(1, 0, 0, 0);
    Box(2, 2, 0, 1.0f);
    int firstCalls = 0, secondCalls = 0;
    // Declared before the lambda that captures it by reference, and filled in further down, once
    // the second delegate is registered.
    IPhysicsEngine::Remover removeSecond;
    auto second = std::make_unique<IPhysicsEngine::BeginContactLambdaDelegate>(
        [&](const Physics::PreContactEvent&) { ++secondCalls; });
    IPhysicsEngine::BeginContactLambdaDelegate first([&](const Physics::PreContactEvent&) {
        ++firstCalls;
        // The order matters: the engine has to forget the pointer before the object behind it is
        // freed.
        removeSecond();
        second.reset(); // its owner lets it go at once
    });
    // Registered ahead of the second, so that it is called while the second is still waiting for
    // its turn.
    IPhysicsEngine::Remover removeFirst = engine->addBeginContactDelegate(&first);
    removeSecond = engine->addBeginContactDelegate(second.get());
    // The boxes touch from the start and stay in contact, so two steps bring a single begin event.
    Steps(2);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    removeFirst();
}
