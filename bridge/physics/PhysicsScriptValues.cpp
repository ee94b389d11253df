// Script values of the physics bridges.
#include "bridge/physics/PhysicsScriptValues.h"

#include <cmath>

#include "bridge/AbstractNativeOverride.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace PhysicsScriptValues {

// Moves numbers and points between script values and native types. Reading accepts the three
// script number kinds and refuses everything else, numeric strings included, leaving out as it
// was. Building goes through the movie, which creates the object or array, and then through the
// value's object interface, which fills it; a value that is not an object is left unfilled.
bool numberOf(const RIr::Value& value, double& out) {
    switch (value.GetType()) {
    case RIr::Value::kInt:
        out = double(value.GetInt());
        return true;
    case RIr::Value::kUInt:
        out = double(value.GetUInt());
        return true;
    case RIr::Value::kNumber:
        out = value.GetNumber();
        return true;
    default:
        return false;
    }
}

int32_t int32Of(double value) {
    // fmod brings the value within 32 bits either side of zero, so the int64_t cast is in range;
    // the unsigned step then wraps it. 4294967301 gives 5, 3000000000 gives -1294967296 and -1.5
    // gives -1. The input must be finite, since NaN has no integer value to cast to.
    return int32_t(uint32_t(int64_t(std::fmod(std::trunc(value), 4294967296.0))));
}

bool readPoint(const RIr::HostCallParams& params, uint32_t index, Physics::Point& out) {
    if (index >= params.argCount || !params.args || !AbstractNativeOverride::isObjectKind(params.args[index]))
        return false;
    const RIr::Value& object = params.args[index];
    RIr::Value member;
    double number = 0.0;
    // Cleared only once the argument is known to be an object. A missing or non-numeric member
    // then stays 0, and the call still returns true.
    out = {};
    if (object.GetObjectInterface()->GetMember(object.GetPayload(), "x", &member) && numberOf(member, number))
        out.x = float(number);
    member.Reset();
    if (object.GetObjectInterface()->GetMember(object.GetPayload(), "y", &member) && numberOf(member, number))
        out.y = float(number);
    return true;
}

void setMember(const RIr::Value& object, const char* name, const RIr::Value& value) {
    if (AbstractNativeOverride::isObjectKind(object))
        object.GetObjectInterface()->SetMember(object.GetPayload(), name, value);
}

RIr::Value pointObject(RIr::MovieImpl* movie, Physics::Point point) {
    RIr::Value object;
    movie->CreateObject(&object);
    setMember(object, "x", RIr::Value::Number(double(point.x)));
    setMember(object, "y", RIr::Value::Number(double(point.y)));
    return object;
}

void pointArray(RIr::MovieImpl* movie, RIr::Value* out, const Physics::Point* points, int32_t count) {
    movie->CreateArray(out);
    if (!AbstractNativeOverride::isObjectKind(*out))
        return;
    RIr::Value::ObjectInterface* values = out->GetObjectInterface();
    const uint64_t array = out->GetPayload();
    // Two elements for each point: a count of 2 sizes the array to 4, and the second point fills
    // elements 2 and 3.
    values->SetArraySize(array, uint32_t(2 * count));
    for (int32_t i = 0; i < count; ++i) {
        values->SetElement(array, uint32_t(2 * i), RIr::Value::Number(double(points[i].x)));
        values->SetElement(array, uint32_t(2 * i + 1), RIr::Value::Number(double(points[i].y)));
    }
}

} // namespace PhysicsScriptValues
} // namespace Rediduduv
