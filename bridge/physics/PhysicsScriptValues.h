// The script values the physics bridges read and make: points from script objects, point
// objects and flat Number arrays of points, members set on objects. Game thread only.
#pragma once

#include <cstdint>

#include "bridge/physics/PhysicsContact.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace PhysicsScriptValues {

// A number of any script number kind (Int, UInt, Number).
bool numberOf(const RIr::Value& value, double& out);
// A finite number as script's int() takes it: truncated, wrapped to 32 bits.
int32_t int32Of(double value);
// The "x" and "y" members of an object argument; false when the argument is not an object.
bool readPoint(const RIr::HostCallParams& params, uint32_t index, Physics::Point& out);
void setMember(const RIr::Value& object, const char* name, const RIr::Value& value);
// A new object {"x", "y"}.
RIr::Value pointObject(RIr::MovieImpl* movie, Physics::Point point);
// A new Array x0, y0, x1, y1, ... of count points.
void pointArray(RIr::MovieImpl* movie, RIr::Value* out, const Physics::Point* points, int32_t count);

} // namespace PhysicsScriptValues
} // namespace Rediduduv
