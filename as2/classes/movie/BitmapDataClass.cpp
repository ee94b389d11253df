// BitmapData objects.
#include "as2/classes/movie/BitmapDataClass.h"

#include <cstring>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/GeometryObjects.h"
#include "as2/value/Value.h"
#include "render/image/Image.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/image/ImageResource.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Wraps an image resource in a script object that answers size questions from the image itself.
// The factory allocates a bare object, and Init then gives it its prototype and placeholder
// members. SetImage comes after that, attaching the image and storing a rectangle of its size.
// From then on, reads of the two size names go to the image instead of the stored members, while
// script assignments to them are dropped.
constexpr int32_t kBitmapDataClassId = 30;

// 1 for "width", 2 for "height" (byte for byte), else 0.
int SizeMember(const RIr::ASString& name) {
    const char* text = name.ToCStr();
    return std::strcmp(text, "width") == 0 ? 1 : std::strcmp(text, "height") == 0 ? 2 : 0;
}

// Does nothing without a this object or with one of another type, so the cast below only sees the
// right class.
void BitmapDataConstructor(const FnCall& call) {
    Object* self = call.thisObject ? Object::FromInterface(call.thisObject) : nullptr;
    if (self && self->GetObjectType() == ObjectType::kBitmapData)
        static_cast<BitmapDataObject*>(self)->Init(call.env);
}

Object* CreateBitmapData(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) BitmapDataObject(global->GetCollector());
}

const MethodEntry kBitmapDataStatics[] = {
    {"loadBitmap", BitmapDataLoadBitmap},
    {nullptr, nullptr},
};

FunctionRef BuildBitmapDataClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<Object>>(
        global, {kBitmapDataClassId, BitmapDataConstructor, CreateBitmapData, nullptr});
    // The methods go on the constructor function, not the prototype, so scripts call them on the
    // class and not on an instance.
    if (ctor.function)
        global->InstallMethods(ctor.function, kBitmapDataStatics, Value::kDontEnum);
    return ctor;
}

} // namespace

BitmapDataObject::~BitmapDataObject() = default;

void BitmapDataObject::Init(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    const StringContext& st = env->GetStringContext();
    if (Object* proto = global->GetPrototype(kBitmapDataClassId))
        SetPrototype(st, proto);
    // Stored raw because SetMember drops these two names. Until an image is attached, GetMember
    // falls through to these entries.
    SetMemberRaw(st, global->CreateConstString("width"), Value::Unset(), Value::kReadOnly);
    SetMemberRaw(st, global->CreateConstString("height"), Value::Unset(), Value::kReadOnly);
}

void BitmapDataObject::SetImage(Environment* env, RIr::ImageResource* image, RIr::MovieDefImpl* def) {
    // Held before anything that can fail, so width and height still work when no Rectangle can be
    // constructed.
    image_ = image;
    def_ = def;
    Render::Image* picture = image ? image->GetImage() : nullptr;
    if (!picture)
        return;
    const Render::ImageRect r = picture->GetRect();
    GlobalContext* global = env->GetGlobalContext();
    Object* rect =
        env->ConstructObjectByName(global->GetGlobalObject(), global->CreateConstString("Rectangle"), 0, -1);
    if (!rect)
        return;
    const StringContext& st = env->GetStringContext();
    // Through a 32-bit float, as the size is kept.
    const Value values[4] = {Value::Integer(0), Value::Integer(0), Value(double(float(int32_t(r.x2 - r.x1)))),
                             Value(double(float(int32_t(r.y2 - r.y1))))};
    RectangleObject::SetXYWidthHeight(st, rect, values);
    Value member;
    member.SetObject(rect);
    SetMemberRaw(st, global->CreateConstString("rectangle"), member, Value::kReadOnly);
    // Gives back the count that came with the construction; the stored member keeps the rectangle
    // from here on.
    ReleaseObject(rect);
}

bool BitmapDataObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    if (image_) {
        if (int which = SizeMember(name)) {
            Render::Image* picture = image_->GetImage();
            double size = 0;
            // An image resource without a picture reads as 0. With a rect from (0, 0) to (128,
            // 64), "width" gives 128 and "height" gives 64.
            if (picture) {
                const Render::ImageRect r = picture->GetRect();
                size = which == 1 ? double(r.x2 - r.x1) : double(r.y2 - r.y1);
            }
            out->SetNumber(size);
            return true;
        }
    }
    return Object::GetMember(env, name, out);
}

bool BitmapDataObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                                 uint8_t flags) {
    if (SizeMember(name))
        return true;
    return Object::SetMember(env, name, value, flags);
}

bool RegisterBitmapDataClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("BitmapData"), BuildBitmapDataClass);
}

} // namespace AS2
} // namespace Rediduduv
