// The records the physics engine hands its delegates and callers: contact events (begin, end,
// pre-solve and contact lists), post-solve events with their impulses, the pre-solve result and
// ray-cast hits. Plain data; game thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace Physics {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

struct PreContactEvent {
    int32_t bodyIdA = 0;
    int32_t shapeIdA = 0;
    int32_t childIndexA = 0;
    int32_t bodyIdB = 0;
    int32_t shapeIdB = 0;
    int32_t childIndexB = 0;
    // (0, 0) when the contact has no points: the library computes no normal then.
    Point normal;
    int32_t pointCount = 0;
    Point points[2];
};

struct PostContactEvent : PreContactEvent {
    // Per point: the solver's normal impulse times the normal.
    Point impulses[2];
};

struct PreContactResult {
    bool enabled = true;
};

struct RayCastHit {
    int32_t bodyId = 0;
    int32_t shapeId = 0;
    Point point;
};

} // namespace Physics
} // namespace Rediduduv
