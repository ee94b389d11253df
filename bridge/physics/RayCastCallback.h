// Collects the fixtures a ray crosses: every one for "all", the nearest for "closest", the first
// reported for any other mode. Game thread only.
#pragma once

#include <deque>
#include <string>

#include <box2d/b2_world_callbacks.h>

namespace Rediduduv {

class RayCastCallback : public b2RayCastCallback {
public:
    explicit RayCastCallback(std::string mode) : mode(std::move(mode)) {}
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override;

    bool hit = false;
    std::string mode;
    std::deque<b2Body*> bodies;
    std::deque<b2Fixture*> fixtures;
    std::deque<b2Vec2> points;
};

} // namespace Rediduduv
