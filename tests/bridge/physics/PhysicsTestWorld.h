// A physics engine on a game clock the test moves, with helpers to describe bodies and shapes in
// the JSON the bridges pass, and to count the engine's log lines.
#pragma once

#include <gtest/gtest.h>

#include <box2d/b2_fixture.h>
#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "app/game/GameLog.h"
#include "bridge/physics/Box2DPhysicsBody.h"
#include "bridge/physics/Box2DPhysicsEngine.h"

namespace Rediduduv {
namespace Test {

inline Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
    return value;
}

inline size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

class PhysicsWorld : public ::testing::Test {
protected:
    void SetUp() override {
        GameLog::getInstance().setEnabled(true);
        engine = std::make_unique<Box2DPhysicsEngine>([this]() { return now; });
        engine->setDefaults();
    }
    void TearDown() override {
        bodies.clear();
        engine.reset();
    }
    // Starts a world and lets it run from the current time.
    void Start(const char* description = "{}") {
        engine->startup(ParseJson(description));
        engine->resume();
    }
    // A body the fixture owns (deleted before the engine).
    IPhysicsBody* Body(int32_t id, const std::string& description) {
        IPhysicsBody* body = engine->createBody(id, ParseJson(description));
        if (body)
            bodies.emplace_back(body);
        return body;
    }
    // A 1 x 1 box (density 1) at (x, y) of the given type, its shape id shapeId.
    IPhysicsBody* Box(int32_t id, int32_t type, float x, float y, int32_t shapeId = 0) {
        IPhysicsBody* body =
            Body(id, "{\"type\": " + std::to_string(type) + ", \"position\": {\"x\": " + std::to_string(x) +
                         ", \"y\": " + std::to_string(y) + "}}");
        body->addShape(ParseJson(
            "{\"shape\": \"polygon\", \"count\": 4, \"density\": 1, \"id\": " + std::to_string(shapeId) +
            ", \"points\": [{\"x\": -0.5, \"y\": -0.5}, {\"x\": 0.5, \"y\": -0.5}, {\"x\": 0.5, \"y\": 0.5}, "
            "{\"x\": -0.5, \"y\": 0.5}]}"));
        return body;
    }
    // Moves the game clock by ms and runs the application's two per-frame calls.
    void Frame(uint64_t ms) {
        now += ms;
        engine->step(float(ms) / 1000.0f);
        engine->processDeferred();
    }
    // Frames of 34 ms: exactly one step each.
    void Steps(int count) {
        for (int i = 0; i < count; ++i)
            Frame(34);
    }
    int32_t WorldBodyCount() const { return engine->getWorld() ? engine->getWorld()->GetBodyCount() : -1; }

    uint64_t now = 1000;
    std::unique_ptr<Box2DPhysicsEngine> engine;
    std::vector<std::unique_ptr<IPhysicsBody>> bodies;
};

} // namespace Test
} // namespace Rediduduv
