// Shared pieces of the flash.geom classes: argument conversion, errors, result construction and
// the text form.
#include "as3/classes/geom/GeomClass.h"

#include <cmath>
#include <cstring>

#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/string/StringBuilder.h"

namespace Rediduduv {
namespace AS3 {

namespace {
constexpr int32_t kErrorNullObject = 1009;
constexpr int32_t kErrorWrongType = 1034;
} // namespace

// Arguments past fieldCount are ignored without being converted. Each value goes through the local
// d, so a conversion that raises leaves its own field at the value it had before.
void GeomArgs::ReadNumbers(double* const* fields, uint32_t fieldCount, uint32_t argc, AS3Value* argv) {
    for (uint32_t i = 0; i < argc && i < fieldCount; ++i) {
        double d = 0.0;
        if (!argv[i].ToNumber(d))
            return;
        *fields[i] = d;
    }
}

// def covers just an absent argument; an undefined that the script passed explicitly goes through
// ToNumber like other values.
bool GeomArgs::Number(uint32_t argc, AS3Value* argv, uint32_t i, double def, double& out) {
    if (i >= argc) {
        out = def;
        return true;
    }
    return argv[i].ToNumber(out);
}

void GeomArgs::ThrowNullObject(VM& vm) {
    vm.ThrowError(ErrorClass::kTypeError, kErrorNullObject);
}

void GeomArgs::ThrowWrongType(VM& vm) {
    vm.ThrowError(ErrorClass::kTypeError, kErrorWrongType);
}

// The returned pointer is the one in holder, so the caller keeps holder in scope while using it,
// or hands the object on first, as ConstructGeom does with result.
AS3Object* ConstructGeomObject(VM& vm, const char* className, const double* values, uint32_t count,
                               GCPtr<AS3Object>& holder) {
    AS3Value args[16];
    // args has room for 16 values, which is what a Matrix3D passes; a larger count is cut to that
    // instead of writing past the array.
    if (count > 16)
        count = 16;
    for (uint32_t i = 0; i < count; ++i)
        args[i].SetNumber(values[i]);
    if (!vm.ConstructByClassName(holder, className, count, args))
        return nullptr;
    return holder.Get();
}

void ConstructGeom(VM& vm, const char* className, const double* values, uint32_t count, AS3Value& result) {
    GCPtr<AS3Object> made;
    if (AS3Object* object = ConstructGeomObject(vm, className, values, count, made))
        result.SetObject(object);
    else
        result.SetNull();
}

void GeomText(VM& vm, const char* const* names, const double* values, uint32_t count, AS3Value& result) {
    StringManager& strings = vm.GetStringManager();
    StringBuilder text;
    text.AppendChar('(');
    for (uint32_t i = 0; i < count; ++i) {
        // The separator goes before each pair but the first, so an identity Matrix reads (a=1,
        // b=0, c=0, d=1, tx=0, ty=0).
        if (i)
            text.AppendBuffer(", ", 2);
        text.AppendBuffer(names[i], ptrdiff_t(strlen(names[i])));
        text.AppendChar('=');
        AS3Value v;
        v.SetNumber(values[i]);
        RIr::ASString s = strings.GetEmptyString();
        v.ToString(s); // Numbers always convert
        text.AppendBuffer(s.ToCStr(), ptrdiff_t(s.GetSize()));
    }
    text.AppendChar(')');
    result.SetString(strings.CreateFromChars(text.ToCStr(), text.GetSize()));
}

} // namespace AS3
} // namespace Rediduduv
