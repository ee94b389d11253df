// The records of the flash.system, flash.ui and flash.media classes whose members are all on the
// class side: constants stored in the class object when the factory makes it, static variables,
// and the class methods and getters of each class's table.
#pragma once

#include <cstdint>

#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

enum class ConstantKind : uint8_t {
    kString,    // a read-only String
    kUInt,      // a read-only uint
    kInt,       // a read-only int (number holds its bits)
    kNull,      // a read-only object constant holding null
    kVariable,  // a script-writable Boolean variable, initially false
    kNumber,    // a read-only Number (number holds a whole value)
    kUndefined, // a read-only untyped constant left undefined
};

struct ClassConstant {
    const char* name;
    ConstantKind kind;
    const char* text; // kString
    uint32_t number;  // kUInt
};

struct StaticClassDecl {
    const char* name;
    const char* package;
    uint32_t flags; // NativeTypeDesc flags beyond kFlagPresent
    const ClassConstant* constants;
    uint32_t constantCount;
    const NativeMethodDesc* classMethods;
    uint32_t classMethodCount;
    const NativeMethodDesc* instanceMethods;
    uint32_t instanceMethodCount;
    // Null: Object. Another native parent is found by its name and package.
    const NativeTypeDesc* parent = nullptr;
    uint16_t instanceSize = 0; // 0: a plain instance
};

// One class built from a declaration. The records live as long as the program; the on-demand
// table takes &record.desc.
struct StaticClassRecord {
    NativeClassDesc desc; // first: the factory finds the record from it
    NativeTypeDesc type;
    NativeMemberDesc* members;
    const StaticClassDecl* decl;

    explicit StaticClassRecord(const StaticClassDecl& declaration);
    ~StaticClassRecord();
    StaticClassRecord(const StaticClassRecord&) = delete;
    StaticClassRecord& operator=(const StaticClassRecord&) = delete;

    // The byte offset of constant i in the class object.
    static int32_t ConstantOffset(uint32_t i);
};

// The slot type of a constant, and the constant's value written at offset into a class object.
uint32_t ClassConstantBinding(ConstantKind kind);
void StoreClassConstant(Class* klass, int32_t offset, const ClassConstant& constant);

// The class object of "package.Name" in the default domain, made on first use; null when absent.
Class* FindSystemClassObject(VM& vm, const char* qualifiedName);

// The shapes of the class-side entries.
inline constexpr uint32_t kStaticGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);
inline constexpr uint32_t kStaticSetter = PackMethod(NativeMethodDesc::kSetter, 1, 1);
inline constexpr uint32_t kStaticCall0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
inline constexpr uint32_t kStaticCall1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
inline constexpr uint32_t kStaticFinal = NativeTypeDesc::kFlagFinal;

constexpr ClassConstant StringConstant(const char* name, const char* text) {
    return {name, ConstantKind::kString, text, 0};
}
constexpr ClassConstant UIntConstant(const char* name, uint32_t number) {
    return {name, ConstantKind::kUInt, nullptr, number};
}
constexpr ClassConstant IntConstant(const char* name, int32_t number) {
    return {name, ConstantKind::kInt, nullptr, uint32_t(number)};
}
constexpr ClassConstant NumberConstant(const char* name, uint32_t whole) {
    return {name, ConstantKind::kNumber, nullptr, whole};
}
constexpr ClassConstant UndefinedConstant(const char* name) {
    return {name, ConstantKind::kUndefined, nullptr, 0};
}

#define RD_COUNT_OF(a) uint32_t(sizeof(a) / sizeof((a)[0]))

} // namespace AS3
} // namespace Rediduduv
