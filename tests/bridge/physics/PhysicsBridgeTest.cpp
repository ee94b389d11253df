// The "Physics", "PhysicsBody" and "PhysicsJoint" bridges on script objects of a running movie,
// over an engine on a test clock: collision callbacks and their arguments, the pre-solve answer,
// per-frame reports, ray-cast, contact and trajectory results, deferred destruction, and natives
// given arguments of other kinds.
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <json/reader.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "bridge/NativeOverrideManager.h"
#include "bridge/ValueJson.h"
#include "bridge/physics/Box2DPhysicsEngine.h"
#include "bridge/physics/NativeOverridePhysicsBody.h"
#include "bridge/physics/NativeOverridePhysicsJoint.h"
#include "support/script/BridgeMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

// Plays the script's part against the physics bridges: Bound() ties a script object to its native
// override, tests call its natives with CallMember(), and callbacks coming back are recorded by
// ScriptSide. Frame() moves the clock, steps the engine, lets the bridges report and then runs the
// deferred work. Because one list takes the calls of all objects and a marker for the advance, the
// tests can check order as well as content. A world has to be started through "startupNative"
// before bodies are made, and tests that simulate motion also call "resumeNative".
struct ScriptCall {
    std::string name;
    std::vector<Value> args;
};

// Script functions installed on the bound objects: they record their calls (in one list shared
// by every object) and answer "onPreCollision" with a chosen value.
class ScriptSide : public RIr::FunctionHandler {
public:
    // The handler is a member of the fixture and lives as long as it does, so the movie's
    // reference counts must not delete it.
    void AddRef() override {}
    void Release() override {}
    void Call(const RIr::HostCallParams& p) override {
        // The user data is the callback's name, given to CreateFunction in Bound(); it is how one
        // handler serves all functions.
        ScriptCall call{static_cast<const char*>(p.userData), {}};
        for (uint32_t i = 0; i < p.argCount; ++i)
            call.args.push_back(p.args[i]);
        // Recorded before the hook runs, so calls that the hook sets off are listed after the one
        // that caused them.
        calls.push_back(call);
        if (call.name == "onPreCollision")
            *p.result = preAnswer;
        // Collision callbacks arrive during the engine's step, so a hook on them acts in the
        // middle of it.
        if (hook)
            hook(call);
    }
    // Returns copies, so a result stays usable after calls is cleared or grows.
    std::vector<ScriptCall> named(const std::string& name) const {
        std::vector<ScriptCall> out;
        for (const ScriptCall& c : calls)
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    std::vector<ScriptCall> calls;
    // Left as made it holds no Boolean, which counts as no answer and keeps the contact.
    Value preAnswer;
    std::function<void(const ScriptCall&)> hook;
};

class PhysicsBridges : public BridgeMovieFixture {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        // The engine reads its time from the fixture's counter, so results do not depend on how
        // fast the test runs.
        engine = std::make_unique<Box2DPhysicsEngine>([this]() { return now; });
        engine->setDefaults();
        manager->setPhysicsEngine(engine.get());
    }
    // The manager holds a bare pointer to the engine, so it goes first and the engine last, after
    // the movie with its script objects has been taken down.
    void TearDown() override {
        manager.reset();
        BridgeMovieFixture::TearDown();
        engine.reset();
    }
    Value Bound(const char* className, std::initializer_list<const char*> callbacks = {}) {
        Value o = NewObject();
        for (const char* c : callbacks) {
            Value fn;
            // The function keeps just the pointer to the name, so callers must pass strings that
            // outlive it; the tests use literals.
            movie_->CreateFunction(&fn, &script, const_cast<char*>(c));
            values_->SetMember(o.GetPayload(), c, fn);
        }
        manager->createOverride(Str(className), movie_.Get(), o);
        return o;
    }
    // Turns text into the script value a movie would pass, by way of ValueJson's converter. Text
    // that does not parse fails the test.
    Value Json(const char* text) {
        Value out;
        // Json here is still the library's namespace although the method has the same name, since
        // lookup before "::" passes over functions.
        Json::Value json;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        EXPECT_TRUE(reader->parse(text, text + std::strlen(text), &json, &errors)) << text;
        convertJsonToValue(&out, movie_.Get(), json, "");
        return out;
    }
    // A null shape leaves the body without fixtures. All bodies get "onUpdate", and its arguments
    // carry no id, so tests tell bodies apart by their position.
    Value Body(int32_t id, const char* description, const char* shape) {
        Value body = Bound("PhysicsBody", {"onUpdate"});
        CallMember(body, "ctorNative", {Value::Int(id), Json(description)});
        if (shape)
            CallMember(body, "addShapeNative", {Json(shape)});
        return body;
    }
    // One application frame: the step, the bridge updates, then (after the movie's advance) the
    // deferred work. A marker call separates what happened before the advance from after it.
    void Frame(uint64_t ms = 34) {
        // The clock has to move before the step, because the engine reads it there.
        now += ms;
        engine->step(float(ms) / 1000.0f);
        manager->update(double(ms) / 1000.0, movie_.Get());
        script.calls.push_back({"(advance)", {}});
        engine->processDeferred();
    }
    // Script values may carry a whole number as an integer, so both kinds are accepted where the
    // kind is not what is tested.
    double Num(const Value& v) {
        EXPECT_TRUE(v.GetType() == Value::kNumber || v.GetType() == Value::kInt) << v.GetType();
        return v.GetType() == Value::kInt ? double(v.GetInt()) : v.GetNumber();
    }
    uint32_t Size(const Value& array) { return values_->GetArraySize(array.GetPayload()); }
    Value At(const Value& array, uint32_t i) {
        Value out;
        values_->GetElement(array.GetPayload(), i, &out);
        return out;
    }
    // Milliseconds, moved on by Frame() or by a test that steps the engine itself.
    uint64_t now = 1000;
    std::unique_ptr<Box2DPhysicsEngine> engine;
    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
    ScriptSide script;
};

// A format for BoxShape(), with %d for the shape's id. The box is 1 x 1 and centred on its body,
// so two boxes stacked at rest have their centres 1 apart.
const char* const kBox =
    "{\"shape\": \"polygon\", \"count\": 4, \"density\": 1, \"id\": %d, \"points\": [{\"x\": "
    "-0.5, \"y\": -0.5}, {\"x\": 0.5, \"y\": -0.5}, {\"x\": 0.5, \"y\": 0.5}, {\"x\": -0.5, "
    "\"y\": 0.5}]}";

// Callers pass c_str() of the temporary returned here; it lives until the whole call to Body() is
// over.
std::string BoxShape(int id) {
    char text[512];
    std::snprintf(text, sizeof text, kBox, id);
    return text;
}

} // namespace

TEST_F(PhysicsBridges, CollisionsReachScriptInsideTheStepAndPostSolveAfterTheAdvance) {
    Value physics =
        Bound("Physics", {"onBeginCollision", "onEndCollision", "onPreCollision", "onPostCollision"});
    CallMember(physics, "ctorNative");
    CallMember(physics, "startupNative", {Json("{\"gravity\": {\"x\": 0, \"y\": -9.8}}")});
    CallMember(physics, "resumeNative");
    // Shape ids are ten times the body's id throughout, so a shape id alone tells which body it
    // should belong to.
    Value ground = Body(1, "{\"type\": 0}", BoxShape(10).c_str());
    Value box = Body(2, "{\"type\": 2, \"position\": {\"x\": 0, \"y\": 1.5}}", BoxShape(20).c_str());
    // The gap to the ground is 1.5 - 0.5 - 0.5 = 0.5, which takes about 0.32 s or ten frames to
    // fall. The limit of 30 ends the loop should no contact come.
    for (int i = 0; i < 30 && script.named("onBeginCollision").empty(); ++i)
        Frame();
    const std::vector<ScriptCall> begins = script.named("onBeginCollision");
    ASSERT_EQ(begins.size(), 1u);
    const std::vector<Value>& a = begins[0].args;
    ASSERT_EQ(a.size(), 7u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a[size_t(i)].GetType(), Value::kInt);
    // Box2D decides which shape comes first. The arguments are shape and body of the one, shape
    // and body of the other, the normal's x and y, then the points.
    const bool groundFirst = a[1].GetInt() == 1;
    EXPECT_EQ(a[0].GetInt(), groundFirst ? 10 : 20);
    EXPECT_EQ(a[2].GetInt(), groundFirst ? 20 : 10);
    EXPECT_EQ(a[3].GetInt(), groundFirst ? 2 : 1);
    EXPECT_EQ(a[4].GetType(), Value::kNumber);
    EXPECT_NEAR(a[5].GetNumber(), groundFirst ? 1.0 : -1.0, 1e-4); // from the first shape to the second
    EXPECT_EQ(a[6].GetType(), Value::kArray);
    // The points come as one flat list, x and y in turn, so index 1 is the first point's y.
    EXPECT_EQ(Size(a[6]) % 2, 0u);
    EXPECT_GT(Size(a[6]), 0u);
    EXPECT_NEAR(Num(At(a[6], 1)), 0.5, 0.02); // the contact points lie on the ground's top face

    // Within the frame: begin and pre-solve before the advance, post-solve after it.
    size_t beginAt = 0, advanceAt = 0, postAt = 0;
    for (size_t i = 0; i < script.calls.size(); ++i) {
        if (script.calls[i].name == "onBeginCollision")
            beginAt = i;
        if (beginAt && !advanceAt && script.calls[i].name == "(advance)")
            advanceAt = i;
        if (advanceAt && !postAt && script.calls[i].name == "onPostCollision")
            postAt = i;
    }
    EXPECT_EQ(script.calls[beginAt + 1].name, "onPreCollision");
    // Fails as well if no post-solve call was found, since postAt is then still 0.
    ASSERT_GT(postAt, advanceAt);
    const std::vector<Value>& post = script.calls[postAt].args;
    ASSERT_EQ(post.size(), 8u);
    // The impulses are paired with the points, x and y for each. The box fell straight down, so
    // nothing acts along x.
    EXPECT_EQ(Size(post[7]), Size(post[6]));
    EXPECT_NEAR(Num(At(post[7], 0)), 0.0, 1e-6);
    // The product is positive whichever shape is first, because the impulse and the normal change
    // sign together.
    EXPECT_GT(Num(At(post[7], 1)) * post[5].GetNumber(), 0.0); // along the normal

    // The box then reports every frame; the ground never does; nothing while paused.
    script.calls.clear();
    Frame();
    Frame();
    const std::vector<ScriptCall> updates = script.named("onUpdate");
    ASSERT_EQ(updates.size(), 2u);
    ASSERT_EQ(updates[1].args.size(), 4u);
    EXPECT_NEAR(updates[1].args[1].GetNumber(), 1.0, 0.05); // resting on the ground
    CallMember(physics, "pauseNative");
    script.calls.clear();
    Frame();
    EXPECT_TRUE(script.named("onUpdate").empty());
    // Made dynamic while paused, the ground starts to report once the engine resumes. One frame
    // then brings two updates: the ground's and the box's.
    CallMember(ground, "setTypeNative", {Value::Int(2)});
    CallMember(physics, "resumeNative");
    Frame();
    EXPECT_EQ(script.named("onUpdate").size(), 2u);
}

TEST_F(PhysicsBridges, APreCollisionAnswerOfFalseLetsTheShapesPass) {
    Value physics = Bound("Physics", {"onPreCollision"});
    CallMember(physics, "ctorNative");
    CallMember(physics, "startupNative", {Json("{}")});
    CallMember(physics, "resumeNative");
    Body(1, "{}", BoxShape(10).c_str());
    Value box = Body(2, "{\"type\": 2, \"position\": {\"x\": 0, \"y\": 1.5}}", BoxShape(20).c_str());
    // Box2D disables a contact for the current step alone, so the handler is asked again and has
    // to refuse for as long as the boxes overlap.
    script.preAnswer = Value::Boolean(false);
    // 30 frames are about 1.02 s, a free fall of some 5.1 from 1.5, far below the limit of -1
    // checked here. A box held by the ground would stay at 1.
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_FALSE(script.named("onPreCollision").empty());
    const std::vector<ScriptCall> updates = script.named("onUpdate");
    ASSERT_FALSE(updates.empty());
    EXPECT_LT(updates.back().args[1].GetNumber(), -1.0); // fell through

    // A handler that answers nothing Boolean leaves the contact enabled.
    script.preAnswer = Value();
    script.calls.clear();
    // Placed at x = 5 because the first box is still falling at x = 0 and reports too; the loop
    // below picks by x.
    Value second = Body(3, "{\"type\": 2, \"position\": {\"x\": 5, \"y\": 1.5}}", BoxShape(30).c_str());
    Body(4, "{\"position\": {\"x\": 5, \"y\": 0}}", BoxShape(40).c_str());
    for (int i = 0; i < 30; ++i)
        Frame();
    // The last report wins. Should none match, 0 remains and fails the check against 1.
    double lastY = 0;
    for (const ScriptCall& c : script.named("onUpdate"))
        if (std::fabs(c.args[0].GetNumber() - 5.0) < 0.5)
            lastY = c.args[1].GetNumber();
    EXPECT_NEAR(lastY, 1.0, 0.05);
}

TEST_F(PhysicsBridges, DestroyInsideABeginCollisionTakesTheBodyOutAfterTheAdvance) {
    Value physics = Bound("Physics", {"onBeginCollision"});
    CallMember(physics, "ctorNative");
    CallMember(physics, "startupNative", {Json("{}")});
    CallMember(physics, "resumeNative");
    Body(1, "{}", BoxShape(10).c_str());
    Value box = Body(2, "{\"type\": 2, \"position\": {\"x\": 0, \"y\": 3}}", BoxShape(20).c_str());
    int32_t inWorldAtCall = 0;
    // Box2D locks the world during a step and bodies cannot be destroyed then, so the native may
    // just note the wish while the callback runs.
    script.hook = [&](const ScriptCall& c) {
        if (c.name != "onBeginCollision")
            return;
        CallMember(box, "destroyNative");
        CallMember(box, "destroyNative"); // a second call does nothing more
        inWorldAtCall = engine->getWorld()->GetBodyCount();
    };
    // Steps the engine directly instead of using Frame(), so that no deferred work runs before the
    // checks. The gap of 2 takes about 0.64 s, or 19 frames.
    for (int i = 0; i < 40 && script.named("onBeginCollision").empty(); ++i) {
        now += 34;
        engine->step(0.034f);
    }
    ASSERT_EQ(script.named("onBeginCollision").size(), 1u);
    EXPECT_EQ(inWorldAtCall, 2);
    // The engine forgets the id at once, while the Box2D body stays in the world until the
    // deferred work is done.
    EXPECT_EQ(engine->getBodies().count(2), 0u);
    EXPECT_EQ(engine->getWorld()->GetBodyCount(), 2);
    engine->processDeferred();
    EXPECT_EQ(engine->getWorld()->GetBodyCount(), 1);
    // The bridge keeps nothing: its natives and updates do nothing now.
    script.hook = nullptr;
    script.calls.clear();
    CallMember(box, "applyLinearImpulseToCenterNative", {Value::Number(1), Value::Number(1)});
    EXPECT_TRUE(CallMember(box, "getContactsNative").IsUndefined());
    Frame();
    EXPECT_TRUE(script.named("onUpdate").empty());
}

TEST_F(PhysicsBridges, RayCastsContactsAndTrajectoriesAsScriptValues) {
    Value physics = Bound("Physics");
    CallMember(physics, "ctorNative");
    CallMember(physics, "startupNative", {Json("{}")});
    CallMember(physics, "resumeNative");
    Body(1, "{\"position\": {\"x\": 2, \"y\": 0}}", BoxShape(10).c_str());
    Body(2, "{\"position\": {\"x\": 5, \"y\": 0}}", BoxShape(20).c_str());
    // The ray runs along y = 0 through both boxes, whose near faces are at x = 1.5 and 4.5.
    // "closest" keeps the first of them, "all" gives both.
    Value hits = CallMember(physics, "rayCastNative",
                            {Json("{\"x\": 0, \"y\": 0}"), Json("{\"x\": 10, \"y\": 0}"), Str("closest")});
    ASSERT_EQ(hits.GetType(), Value::kArray);
    ASSERT_EQ(Size(hits), 1u);
    Value hit = At(hits, 0);
    Value body = Member(hit, "body");
    EXPECT_EQ(Member(body, "body").GetInt(), 1);
    EXPECT_EQ(Member(body, "shape").GetInt(), 10);
    EXPECT_NEAR(Num(Member(Member(hit, "contactPoint"), "x")), 1.5, 1e-4);
    EXPECT_NEAR(Num(Member(Member(hit, "contactPoint"), "y")), 0.0, 1e-4);
    EXPECT_EQ(Size(CallMember(physics, "rayCastNative",
                              {Json("{\"x\": 0, \"y\": 0}"), Json("{\"x\": 10, \"y\": 0}"), Str("all")})),
              2u);
    EXPECT_EQ(Size(CallMember(physics, "rayCastNative",
                              {Json("{\"x\": 0, \"y\": 5}"), Json("{\"x\": 10, \"y\": 5}"), Str("all")})),
              0u);
    // Ints where numbers are expected are taken as numbers.
    Value dyn = Body(3, "{\"type\": 2, \"position\": {\"x\": 20, \"y\": 0}}", BoxShape(30).c_str());
    Value points =
        CallMember(dyn, "getLinearImpulseTrajectoryNative",
                   {Value::Int(0), Value::Int(0), Value::Number(0), Value::UInt(0), Value::Int(3)});
    ASSERT_EQ(points.GetType(), Value::kArray);
    // Three points make six numbers, x and y in turn; the first pair is the start itself.
    ASSERT_EQ(Size(points), 6u);
    const double t = 1.0 / 30.0;
    const double expected[6] = {0, 0, 0, -0.5 * 9.8 * t * t, 0, -0.5 * 9.8 * 4 * t * t};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(Num(At(points, i)), expected[i], 1e-7) << i;

    // Contacts: none yet; a box put over the first one overlaps it.
    Value contacts = CallMember(dyn, "getContactsNative");
    ASSERT_EQ(contacts.GetType(), Value::kArray);
    EXPECT_EQ(Size(contacts), 0u);
    // At 0.9 above the first box it overlaps it by 0.1, as their half heights add up to 1. The
    // contact is then face to face, with a vertical normal and two points.
    CallMember(dyn, "applyTransformNative", {Value::Number(2), Value::Number(0.9), Value::Int(0)});
    Frame();
    contacts = CallMember(dyn, "getContactsNative");
    ASSERT_EQ(Size(contacts), 1u);
    Value c = At(contacts, 0);
    const int32_t bodyA = Member(Member(c, "bodyA"), "body").GetInt();
    const int32_t bodyB = Member(Member(c, "bodyB"), "body").GetInt();
    // Either body may be A, so the pair is compared sorted, and the normal below without its sign.
    EXPECT_EQ(std::min(bodyA, bodyB), 1);
    EXPECT_EQ(std::max(bodyA, bodyB), 3);
    EXPECT_EQ(Member(Member(c, "bodyA"), "shape").GetInt(), bodyA * 10);
    Value normal = Member(c, "contactNormal");
    EXPECT_NEAR(std::fabs(Num(Member(normal, "y"))), 1.0, 1e-4);
    Value contactPoints = Member(c, "contactPoints");
    ASSERT_EQ(contactPoints.GetType(), Value::kArray);
    ASSERT_EQ(Size(contactPoints), 2u);
    // Here the points are objects, unlike the flat number list that collision callbacks get.
    EXPECT_EQ(At(contactPoints, 0).GetType(), Value::kObject);
}

TEST_F(PhysicsBridges, NativesGivenOtherKindsDoNothingAndDescriptionsThatAreNotObjectsAreEmpty) {
    Value physics = Bound("Physics");
    CallMember(physics, "startupNative", {Value::Int(4)}); // an empty description
    EXPECT_TRUE(engine->worldPresent());
    testing::internal::CaptureStdout();
    Value noId = Bound("PhysicsBody");
    // Text is not taken as an id, even when it looks like a number, so no body is made.
    CallMember(noId, "ctorNative", {Str("7"), Json("{\"type\": 2}")});
    EXPECT_TRUE(engine->getBodies().empty());
    Value plain = Bound("PhysicsBody");
    // A whole number given as a floating value is accepted as an id. The description is text and
    // not an object, so its type goes unread and the body is static.
    CallMember(plain, "ctorNative", {Value::Number(7.0), Str("{\"type\": 2}")});
    ASSERT_EQ(engine->getBodies().count(7), 1u);
    IPhysicsBody* body = engine->getBodies().at(7);
    EXPECT_EQ(body->getBody()->GetType(), b2_staticBody);
    CallMember(plain, "setTypeNative", {Str("2")});
    CallMember(plain, "setActiveNative", {Value::Int(0)});
    // One argument of the wrong kind drops the whole call: x would have become 1 if the good ones
    // were applied.
    CallMember(plain, "applyTransformNative", {Value::Number(1), Value::Boolean(true), Value::Number(0)});
    EXPECT_EQ(body->getBody()->GetType(), b2_staticBody);
    EXPECT_TRUE(body->getBody()->IsEnabled());
    EXPECT_EQ(body->getBody()->GetPosition(), b2Vec2(0, 0));
    // An unsigned integer does count as an integer, so this call gets through.
    CallMember(plain, "setTypeNative", {Value::UInt(1)});
    EXPECT_EQ(body->getBody()->GetType(), b2_kinematicBody);
    // A ray whose ends are not objects casts nothing.
    EXPECT_TRUE(
        CallMember(physics, "rayCastNative", {Value::Int(0), Value::Int(1), Str("all")}).IsUndefined());
    testing::internal::GetCapturedStdout();
}

TEST_F(PhysicsBridges, JointBridgesMakeAndDestroyMotorJoints) {
    Value physics = Bound("Physics");
    CallMember(physics, "startupNative", {Json("{}")});
    // No shapes: a joint needs just the two bodies to be present.
    Body(1, "{\"type\": 2}", nullptr);
    Body(2, "{\"type\": 2, \"position\": {\"x\": 3, \"y\": 0}}", nullptr);
    Value joint = Bound("PhysicsJoint");
    CallMember(joint, "ctorNative",
               {Value::Int(5), Json("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 2, \"id\": 5}")});
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 1);
    EXPECT_EQ(engine->getJoints().count(5), 1u);
    CallMember(joint, "destroyNative");
    // The first call took the joint out of the world and out of the engine's list; the second
    // finds nothing and is harmless.
    CallMember(joint, "destroyNative");
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 0);
    EXPECT_TRUE(engine->getJoints().empty());

    Value other = Bound("PhysicsJoint");
    // A joint type other than "motor" that makes no joint; the destroy after it must cope with
    // having none.
    CallMember(other, "ctorNative",
               {Value::Int(6), Json("{\"type\": \"rope\", \"bodyIdA\": 1, \"bodyIdB\": 2}")});
    CallMember(other, "destroyNative");
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 0);

    // A world shut down under a living joint bridge: its natives find nothing to do.
    Value kept = Bound("PhysicsJoint");
    CallMember(kept, "ctorNative",
               {Value::Int(7), Json("{\"type\": \"motor\", \"bodyIdA\": 1, \"bodyIdB\": 2}")});
    EXPECT_EQ(engine->getWorld()->GetJointCount(), 1);
    CallMember(physics, "shutdownNative");
    // A b2World frees its joints when it is destroyed, so this call must not reach for joint 7 any
    // more.
    CallMember(kept, "destroyNative");
    EXPECT_FALSE(engine->worldPresent());
}

TEST_F(PhysicsBridges, ASecondCtorReplacesTheDelegatesAndEveryPhysicsBridgeHearsEachEvent) {
    Value first = Bound("Physics", {"onBeginCollision"});
    Value second = Bound("Physics", {"onBeginCollision"});
    CallMember(first, "ctorNative");
    CallMember(first, "ctorNative"); // replaces, so this bridge still hears each event once
    CallMember(second, "ctorNative");
    // Both bridges share one engine, so starting and resuming through the first serves the second
    // too.
    CallMember(first, "startupNative", {Json("{}")});
    CallMember(first, "resumeNative");
    Body(1, "{}", BoxShape(10).c_str());
    Body(2, "{\"type\": 2, \"position\": {\"x\": 0, \"y\": 1.5}}", BoxShape(20).c_str());
    for (int i = 0; i < 30; ++i)
        Frame();
    // One landing heard by two bridges gives 2. Had the repeated constructor call added delegates
    // instead of replacing them, it would be 3.
    EXPECT_EQ(script.named("onBeginCollision").size(), 2u);
}
