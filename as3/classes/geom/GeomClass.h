// The machinery the flash.geom classes share: instances whose public Number fields are slots in
// alphabetical order after the object, their factory, the argument checks of their methods, result
// objects made through the class by name, and the "(name=value, ...)" texts. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/script/NativeClass.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// Byte offset of a geometry instance's first Number field (fields follow the object, 8 bytes each).
inline constexpr uint32_t kGeomFieldBase = 64;
static_assert(sizeof(Instance) == kGeomFieldBase, "geometry fields follow a plain instance");

inline constexpr uint32_t GeomFieldOffset(uint32_t index) {
    return kGeomFieldBase + 8 * index;
}

// A plain instance with N Number fields, read and written by script through their slots.
template <uint32_t N> class GeomInstanceOf : public Instance {
public:
    static constexpr uint32_t kFieldCount = N;
    explicit GeomInstanceOf(InstanceTraits* traits) : Instance(traits) {
        for (double& f : fields_)
            f = 0.0;
    }
    double& Field(uint32_t i) { return fields_[i]; }
    double Field(uint32_t i) const { return fields_[i]; }

private:
    double fields_[N];
};

// Instance traits of a geometry class T: T made for new and for script subclasses, the script
// constructor hook T::Construct (argument count and values).
template <class T> using GeomInstanceTraits = NativeInstanceTraits<T, NativeConstructor::kArgs>;

template <class T> ClassTraits* MakeGeomClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, GeomInstanceTraits<T>>(vm, desc);
}

struct GeomArgs {
    // Converts argv[0..argc) into fields first..first+argc of object, in order, stopping at the
    // first conversion that raises (the later fields keep their values).
    static void ReadNumbers(double* const* fields, uint32_t fieldCount, uint32_t argc, AS3Value* argv);
    // argv[i] as a Number: undefined past the count gives def; false with an exception pending.
    static bool Number(uint32_t argc, AS3Value* argv, uint32_t i, double def, double& out);

    // The receiver as T; TypeError 1034 otherwise.
    template <class T> static T* Self(VM& vm, const AS3Value& self) {
        T* t = self.IsObject() ? dynamic_cast<T*>(static_cast<AS3Object*>(self.AsObject())) : nullptr;
        if (!t)
            ThrowWrongType(vm);
        return t;
    }
    // An argument of class T: null or undefined raise TypeError 1009, another class TypeError 1034.
    template <class T> static T* Object(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i) {
        const AS3Value& v = i < argc ? argv[i] : AS3Value::GetUndefined();
        if (v.IsNullOrUndefined()) {
            ThrowNullObject(vm);
            return nullptr;
        }
        T* t = v.IsObject() ? dynamic_cast<T*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
        if (!t)
            ThrowWrongType(vm);
        return t;
    }
    static void ThrowNullObject(VM& vm);
    static void ThrowWrongType(VM& vm);
};

// A new object of the class of that full name ("flash.geom.Point") constructed with Number
// arguments into result; result stays null when the construction fails.
void ConstructGeom(VM& vm, const char* className, const double* values, uint32_t count, AS3Value& result);
// The same, answering the object (null on failure).
AS3Object* ConstructGeomObject(VM& vm, const char* className, const double* values, uint32_t count,
                               GCPtr<AS3Object>& holder);

// "(n0=v0, n1=v1, ...)" with each value in the machine's Number-to-String form.
void GeomText(VM& vm, const char* const* names, const double* values, uint32_t count, AS3Value& result);

} // namespace AS3
} // namespace Rediduduv
