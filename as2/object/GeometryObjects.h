// The point and rectangle objects: their stored members ("x", "y", "width", "height"), the
// stores every geometry method writes its results with, and the computed members: a point's
// "length", a rectangle's edges, corners and size.
#pragma once

#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

// The edges of a rectangle: left = x, top = y, right = x + width, bottom = y + height.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool HasNoNaN() const;
    // Every NaN coordinate becomes +0; infinities stay.
    void ZeroNaNs();
};

class PointObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kPoint; }
    // "length" (by identity, every version): the distance from the origin.
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;

    // A new point of the Point class (one count for the caller) holding the integers 0; null
    // when none can be made (no Point class registered, or no memory).
    static PointObject* Create(Environment* env);
    // "x" then "y" as given.
    static void SetXY(const StringContext& st, Object* point, const Value& x, const Value& y);
    // "x" then "y" as numbers.
    static void SetXYNumbers(Environment* env, Object* point, double x, double y);
    // out = a new point at the rectangle's top-left corner, its bottom-right corner or holding
    // its size (right - left, bottom - top); an object value without object when no point can
    // be made. Made directly, whatever a script stored under the global "Point".
    static void CreateFromRectTopLeft(Value* out, Environment* env, const Rect& r);
    static void CreateFromRectBottomRight(Value* out, Environment* env, const Rect& r);
    static void CreateFromRectSize(Value* out, Environment* env, const Rect& r);
};

class RectangleObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kRectangle; }
    // "left", "top", "right", "bottom" as numbers; "topLeft", "bottomRight", "size" as new
    // points (an object value without object when no point can be made).
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    // Assignments to the same computed names become new x, y, width and height (the named edge
    // or corner moves, the opposite one stays; size keeps the top-left corner); a value that is
    // no object changes no corner. No member of a computed name is ever stored.
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;

    // The edges from "x", "y", "width" and "height" of any object, each read as a number.
    static Rect ReadRect(Environment* env, Object* rect);
    // "x", "y", "width", "height" as given, in that order.
    static void SetXYWidthHeight(const StringContext& st, Object* rect, const Value values[4]);
    // x = left, y = top, width = right - left, height = bottom - top, as numbers.
    static void SetFromRect(Environment* env, Object* rect, const Rect& r);
};

} // namespace AS2
} // namespace Rediduduv
