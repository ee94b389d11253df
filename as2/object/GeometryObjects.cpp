// Computed members of points and rectangles.
#include "as2/object/GeometryObjects.h"

#include <cmath>
#include <cstring>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

double NumberMember(Environment* env, Object* object, size_t nameIndex) {
    Value v;
    RIr::ASString name(env->GetGlobalContext()->GetBuiltinName(nameIndex));
    object->GetMemberRaw(env->GetStringContext(), name, &v);
    return v.ToNumber(env);
}

// out = new Point(x, y) through the global object's "Point".
void NewPoint(Environment* env, double x, double y, Value* out) {
    GlobalContext* global = env->GetGlobalContext();
    if (!env->Push(Value(y))) {
        out->SetObject(nullptr);
        return;
    }
    if (!env->Push(Value(x))) {
        env->Drop(1);
        out->SetObject(nullptr);
        return;
    }
    RIr::ASString name(global->GetBuiltinName(BuiltinNames::kPoint));
    Object* point = env->ConstructObjectByName(global->GetGlobalObject(), name, 2, -1);
    env->Drop(2);
    out->SetObject(point);
    if (point)
        ReleaseObject(point);
}

} // namespace

bool PointObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    if (name.GetEntry() == env->GetGlobalContext()->GetBuiltinName(BuiltinNames::kLength)) {
        double x = NumberMember(env, this, BuiltinNames::kX);
        double y = NumberMember(env, this, BuiltinNames::kY);
        out->SetNumber(std::sqrt(x * x + y * y));
        return true;
    }
    return Object::GetMember(env, name, out);
}

namespace {

enum ComputedMember { kNone, kLeft, kTop, kRight, kBottom, kTopLeft, kBottomRight, kSize };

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

void StoreNumber(Environment* env, Object* object, size_t nameIndex, double n) {
    RIr::ASString name(env->GetGlobalContext()->GetBuiltinName(nameIndex));
    object->SetMemberRaw(env->GetStringContext(), name, Value(n), 0);
}

} // namespace

bool RectangleObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                                uint8_t flags) {
    if (flags & Value::kReadOnly)
        return false;
    ComputedMember which = ComputedMemberOf(name);
    if (which == kNone)
        return Object::SetMember(env, name, value, flags);
    double x = NumberMember(env, this, BuiltinNames::kX);
    double y = NumberMember(env, this, BuiltinNames::kY);
    double left = x, top = y;
    double right = x + NumberMember(env, this, BuiltinNames::kWidth);
    double bottom = y + NumberMember(env, this, BuiltinNames::kHeight);
    switch (which) {
    case kLeft:
        left = value.ToNumber(env);
        break;
    case kTop:
        top = value.ToNumber(env);
        break;
    case kRight:
        right = value.ToNumber(env);
        break;
    case kBottom:
        bottom = value.ToNumber(env);
        break;
    default:
        if (Object* point = value.ToObject(env)) {
            double px = NumberMember(env, point, BuiltinNames::kX);
            double py = NumberMember(env, point, BuiltinNames::kY);
            if (which == kTopLeft) {
                left = px;
                top = py;
            } else if (which == kBottomRight) {
                right = px;
                bottom = py;
            } else {
                right = left + px;
                bottom = top + py;
            }
        }
        break;
    }
    StoreNumber(env, this, BuiltinNames::kX, left);
    StoreNumber(env, this, BuiltinNames::kY, top);
    StoreNumber(env, this, BuiltinNames::kWidth, right - left);
    StoreNumber(env, this, BuiltinNames::kHeight, bottom - top);
    return true;
}

bool RectangleObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    ComputedMember which = ComputedMemberOf(name);
    if (which == kNone)
        return Object::GetMember(env, name, out);
    double x = NumberMember(env, this, BuiltinNames::kX);
    double y = NumberMember(env, this, BuiltinNames::kY);
    double w = NumberMember(env, this, BuiltinNames::kWidth);
    double h = NumberMember(env, this, BuiltinNames::kHeight);
    switch (which) {
    case kLeft:
        out->SetNumber(x);
        break;
    case kTop:
        out->SetNumber(y);
        break;
    case kRight:
        out->SetNumber(x + w);
        break;
    case kBottom:
        out->SetNumber(y + h);
        break;
    case kTopLeft:
        NewPoint(env, x, y, out);
        break;
    case kBottomRight:
        NewPoint(env, x + w, y + h, out);
        break;
    default:
        NewPoint(env, w, h, out);
        break;
    }
    return true;
}

} // namespace AS2
} // namespace Rediduduv
