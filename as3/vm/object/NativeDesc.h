// Static, read-only description records of native classes: what traits construction reads of a
// class, its members and its methods. Tables may hold any number of entries.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class ClassTraits;
class VM;

struct NativeTypeDesc {
    enum Flags : uint32_t {
        kFlagPresent = 1,
        kFlagDynamic = 2,
        kFlagFinal = 8,
        kFlagInterface = 0x10,
    };

    uint32_t flags;
    uint16_t instanceSize;
    uint16_t classMethodCount;
    uint16_t classMemberCount;
    uint16_t instanceMethodCount;
    uint16_t instanceMemberCount;
    uint16_t reserved;
    const char* name;
    const char* package;
    const NativeTypeDesc* parent;
    // Null-terminated; never null itself.
    const NativeTypeDesc* const* interfaces;
};

// Packed word: bits 0-15 byte offset, 16-19 namespace kind, 20-24 slot value type, 25 read-only.
struct NativeMemberDesc {
    const char* name;
    const char* uri;
    uint32_t packed;

    uint32_t GetOffset() const { return packed & 0xFFFF; }
    int32_t GetNamespaceKind() const { return int32_t((packed >> 16) & 0xF); }
    uint32_t GetValueType() const { return (packed >> 20) & 0x1F; }
    bool IsReadOnly() const { return (packed >> 25) & 1; }
};

// The declared type of a native method's result or argument: a class by name and package
// (empty for the top level).
struct NativeArgType {
    const char* name;
    const char* package;
};

// The value a trailing parameter takes when the call leaves it out. kind is the constant kind
// of byte code: 1 String (text), 3 int, 4 uint (integer), 6 Number (number), 10 false, 11 true,
// 12 null; any other kind gives undefined.
struct NativeArgDefault {
    uint32_t kind;
    int64_t integer;
    double number;
    const char* text;
};

// The calling form of every native method: this value, the arguments and the result slot.
// A thunk that raises leaves the machine's exception pending.
using NativeThunk = void (*)(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);

// Packed word: bits 0-3 namespace kind, 4-5 method kind (0 method, 1 getter, 2 setter), 6-8
// minimum argument count, 9-20 maximum argument count (0xfff any), 21 rest list, 22 and up the
// number of trailing parameters with defaults.
// argTypes: null (nothing declared), else entry 0 the result type and entry i the type of
// argument i (null: untyped), maximum + 1 entries. defaults: one record per defaulted parameter.
struct NativeMethodDesc {
    enum MethodKind : uint32_t { kMethod = 0, kGetter = 1, kSetter = 2 };
    static constexpr uint32_t kAnyArgCount = 0xFFF;

    NativeThunk thunk;
    const NativeArgType* const* argTypes;
    const char* name;
    const char* uri;
    uint32_t packed;
    const NativeArgDefault* defaults;

    int32_t GetNamespaceKind() const { return int32_t(packed & 0xF); }
    MethodKind GetMethodKind() const { return MethodKind((packed >> 4) & 3); }
    uint32_t GetMinArgs() const { return (packed >> 6) & 7; }
    uint32_t GetMaxArgs() const { return (packed >> 9) & 0xFFF; }
    uint32_t GetDefaultCount() const { return packed >> 22; }
    const NativeArgType* GetArgType(uint32_t i) const { return argTypes ? argTypes[i + 1] : nullptr; }
    const NativeArgType* GetResultType() const { return argTypes ? argTypes[0] : nullptr; }
};

struct NativeClassDesc;
// Builds the class traits, instance traits and class object of a native class; the result
// carries one reference for the caller, null on failure.
using ClassFactory = ClassTraits* (*)(VM& vm, const NativeClassDesc& desc);

struct NativeClassDesc {
    const NativeTypeDesc* type;
    ClassFactory factory;
    const NativeMethodDesc* classMethods;
    const NativeMemberDesc* classMembers;
    const NativeMethodDesc* instanceMethods;
    const NativeMemberDesc* instanceMembers;
};

inline constexpr uint32_t PackMember(uint32_t offset, uint32_t valueType, bool readOnly = false,
                                     uint32_t nsKind = 0) {
    return (offset & 0xFFFF) | (nsKind & 0xF) << 16 | (valueType & 0x1F) << 20 | (readOnly ? 1u << 25 : 0);
}
inline constexpr uint32_t PackMethod(NativeMethodDesc::MethodKind kind, uint32_t minArgs = 0,
                                     uint32_t maxArgs = NativeMethodDesc::kAnyArgCount, uint32_t defaults = 0) {
    return uint32_t(kind) << 4 | (minArgs & 7) << 6 | (maxArgs & 0xFFF) << 9 | (defaults & 0x3FF) << 22;
}

} // namespace AS3
} // namespace Rediduduv
