// The computed members of the point and rectangle objects: a point's "length", a rectangle's
// edges, corners and size. The stored members are "x", "y", "width" and "height".
#pragma once

#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

class PointObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kPoint; }
    // "length" (by identity, every version): the distance from the origin.
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
};

class RectangleObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kRectangle; }
    // "left", "top", "right", "bottom" as numbers; "topLeft", "bottomRight", "size" as new
    // points (an object value without object when Point cannot be constructed).
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    // Assignments to the same computed names become new x, y, width and height (the named edge
    // or corner moves, the opposite one stays; size keeps the top-left corner); a value that is
    // no object changes no corner. No member of a computed name is ever stored.
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;
};

} // namespace AS2
} // namespace Rediduduv
