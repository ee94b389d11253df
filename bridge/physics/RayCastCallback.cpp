// The ray-cast callback's answers to the library: go on, clip at this hit, or stop.
#include "bridge/physics/RayCastCallback.h"

#include <box2d/b2_fixture.h>

namespace Rediduduv {

float RayCastCallback::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                     float fraction) {
    (void)normal;
    hit = true;
    const bool all = mode == "all";
    if (!all) {
        bodies.clear();
        fixtures.clear();
        points.clear();
    }
    bodies.push_back(fixture->GetBody());
    fixtures.push_back(fixture);
    points.push_back(point);
    if (all)
        return 1.0f;
    if (mode == "closest")
        return fraction;
    return 0.0f;
}

} // namespace Rediduduv
