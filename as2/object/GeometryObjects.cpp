// Points and rectangles: their stores and computed members.
#include "as2/object/GeometryObjects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/value/BuiltinNames.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace GeometryMembers {

// Stores points and rectangles as ordinary script members and computes the rest on access. A
// rectangle keeps only x, y, width and height: reading an edge, corner or size turns these into a
// Rect of edges through ReadRect, and writing one changes those edges and stores all four members
// again through SetFromRect. Corners and size are handed out as new points, so changing such a
// point does not move the rectangle until it is assigned back.
RIr::ASString Builtin(const StringContext& st, size_t index) {
    return RIr::ASString(st.global->GetBuiltinName(index));
}

// The result of the read is not tested: whatever v holds afterwards is converted to a number.
double NumberMember(Environment* env, Object* object, size_t nameIndex) {
    Value v;
    object->GetMemberRaw(env->GetStringContext(), Builtin(env->GetStringContext(), nameIndex), &v);
    return v.ToNumber(env);
}

void NewPointAt(Value* out, Environment* env, double x, double y) {
    PointObject* point = PointObject::Create(env);
    if (point)
        PointObject::SetXYNumbers(env, point, x, y);
    // Runs for a null point too, so out never keeps its earlier value.
    out->SetObject(point);
    // Create's count is given back only now that out refers to the point; released earlier, the
    // point could be destroyed before out had it.
    if (point)
        ReleaseObject(point);
}

// The switches below lean on this list: SetMember handles both corners and size in its default
// branch, GetMember only size. A new entry without its own case would be treated as a size there.
enum ComputedMember { kNone, kLeft, kTop, kRight, kBottom, kTopLeft, kBottomRight, kSize };

// Compared byte for byte, whatever the movie's version.
ComputedMember ComputedMemberOf(const RIr::ASString& name) {
    const char* text = name.GetEntry()->ToCStr();
    static const struct {
        const char* text;
        ComputedMember which;
    } kNames[] = {{"left", kLeft},     {"top", kTop},         {"right", kRight},
                  {"bottom", kBottom}, {"topLeft", kTopLeft}, {"bottomRight", kBottomRight},
                  {"size", kSize}};
    for (const auto& n : kNames) {
        if (std::strcmp(text, n.text) == 0)
            return n.which;
    }
    return kNone;
}

} // namespace GeometryMembers

// --- edges ---

bool Rect::HasNoNaN() const {
    // Infinite edges pass this test.
    return !std::isnan(left) && !std::isnan(top) && !std::isnan(right) && !std::isnan(bottom);
}

void Rect::ZeroNaNs() {
    // Goes through pointers so that the edges themselves are changed, each on its own: a NaN left
    // becomes 0 while right keeps its value.
    for (double* e : {&left, &right, &top, &bottom}) {
        if (std::isnan(*e))
            *e = 0.0;
    }
}

// --- points ---

PointObject* PointObject::Create(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    // Looked up before the allocation, so a missing class leaves nothing to release.
    Object* prototype = global->GetPrototype(BuiltinNames::kPoint);
    if (!prototype)
        return nullptr;
    auto* point = new (global->GetHeap()) PointObject(global->GetCollector());
    if (!point)
        return nullptr;
    point->SetPrototype(env->GetStringContext(), prototype);
    // Both members exist from the start, so a point whose coordinates are never set reads as (0,
    // 0).
    SetXY(env->GetStringContext(), point, Value::Integer(0), Value::Integer(0));
    return point;
}

void PointObject::SetXY(const StringContext& st, Object* point, const Value& x, const Value& y) {
    point->SetMemberRaw(st, GeometryMembers::Builtin(st, BuiltinNames::kX), x, 0);
    point->SetMemberRaw(st, GeometryMembers::Builtin(st, BuiltinNames::kY), y, 0);
}

void PointObject::SetXYNumbers(Environment* env, Object* point, double x, double y) {
    SetXY(env->GetStringContext(), point, Value(x), Value(y));
}

void PointObject::CreateFromRectTopLeft(Value* out, Environment* env, const Rect& r) {
    GeometryMembers::NewPointAt(out, env, r.left, r.top);
}

void PointObject::CreateFromRectBottomRight(Value* out, Environment* env, const Rect& r) {
    GeometryMembers::NewPointAt(out, env, r.right, r.bottom);
}

void PointObject::CreateFromRectSize(Value* out, Environment* env, const Rect& r) {
    GeometryMembers::NewPointAt(out, env, r.right - r.left, r.bottom - r.top);
}

bool PointObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    // Compares string entries, not bytes. A match never reaches the base class, so a stored member
    // of this name is not what a script reads.
    if (name.GetEntry() == env->GetGlobalContext()->GetBuiltinName(BuiltinNames::kLength)) {
        double x = GeometryMembers::NumberMember(env, this, BuiltinNames::kX);
        double y = GeometryMembers::NumberMember(env, this, BuiltinNames::kY);
        // For x = 3 and y = 4 this gives 5.
        out->SetNumber(std::sqrt(x * x + y * y));
        return true;
    }
    return Object::GetMember(env, name, out);
}

// --- rectangles ---

Rect RectangleObject::ReadRect(Environment* env, Object* rect) {
    Rect r;
    // Left and top come first because right and bottom build on them: x = 10 and width = 30 give
    // right = 40. A NaN x therefore makes right NaN as well.
    r.left = GeometryMembers::NumberMember(env, rect, BuiltinNames::kX);
    r.top = GeometryMembers::NumberMember(env, rect, BuiltinNames::kY);
    r.right = r.left + GeometryMembers::NumberMember(env, rect, BuiltinNames::kWidth);
    r.bottom = r.top + GeometryMembers::NumberMember(env, rect, BuiltinNames::kHeight);
    return r;
}

void RectangleObject::SetXYWidthHeight(const StringContext& st, Object* rect, const Value values[4]) {
    // Must keep the order of the values array, which SetFromRect fills by position.
    static const size_t kNames[4] = {BuiltinNames::kX, BuiltinNames::kY, BuiltinNames::kWidth,
                                     BuiltinNames::kHeight};
    for (int i = 0; i < 4; ++i)
        rect->SetMemberRaw(st, GeometryMembers::Builtin(st, kNames[i]), values[i], 0);
}

void RectangleObject::SetFromRect(Environment* env, Object* rect, const Rect& r) {
    // Nothing is clamped: left = 50 with right = 40 stores a width of -10.
    const Value values[4] = {Value(r.left), Value(r.top), Value(r.right - r.left), Value(r.bottom - r.top)};
    SetXYWidthHeight(env->GetStringContext(), rect, values);
}

bool RectangleObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                                uint8_t flags) {
    using namespace GeometryMembers;
    // Tested before the name, so a read-only store is refused for computed and ordinary members
    // alike.
    if (flags & Value::kReadOnly)
        return false;
    ComputedMember which = ComputedMemberOf(name);
    if (which == kNone)
        return Object::SetMember(env, name, value, flags);
    // Working on edges is what keeps the opposite side still: with x = 10 and width = 30, setting
    // left to 15 leaves right at 40, so the width stored is 25.
    Rect r = ReadRect(env, this);
    switch (which) {
    case kLeft:
        r.left = value.ToNumber(env);
        break;
    case kTop:
        r.top = value.ToNumber(env);
        break;
    case kRight:
        r.right = value.ToNumber(env);
        break;
    case kBottom:
        r.bottom = value.ToNumber(env);
        break;
    default:
        // Corners and size arrive as any object with x and y, not necessarily a point.
        if (Object* point = value.ToObject(env)) {
            double px = NumberMember(env, point, BuiltinNames::kX);
            double py = NumberMember(env, point, BuiltinNames::kY);
            if (which == kTopLeft) {
                r.left = px;
                r.top = py;
            } else if (which == kBottomRight) {
                r.right = px;
                r.bottom = py;
            } else {
                // Size is measured from the present top-left corner: left = 10 and a size x of 7
                // put right at 17.
                r.right = r.left + px;
                r.bottom = r.top + py;
            }
        }
        break;
    }
    // All four members are rewritten as numbers even if one edge moved or the value was no object,
    // so a member that held a string holds a number afterwards.
    SetFromRect(env, this, r);
    return true;
}

bool RectangleObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    using namespace GeometryMembers;
    ComputedMember which = ComputedMemberOf(name);
    if (which == kNone)
        return Object::GetMember(env, name, out);
    const Rect r = ReadRect(env, this);
    switch (which) {
    case kLeft:
        out->SetNumber(r.left);
        break;
    case kTop:
        out->SetNumber(r.top);
        break;
    case kRight:
        out->SetNumber(r.right);
        break;
    case kBottom:
        out->SetNumber(r.bottom);
        break;
    // The corner and size cases make a new point on each read, so two reads of the same corner
    // give different objects.
    case kTopLeft:
        PointObject::CreateFromRectTopLeft(out, env, r);
        break;
    case kBottomRight:
        PointObject::CreateFromRectBottomRight(out, env, r);
        break;
    default:
        PointObject::CreateFromRectSize(out, env, r);
        break;
    }
    return true;
}

} // namespace AS2
} // namespace Rediduduv
