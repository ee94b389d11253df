// What a call site needs to call a native method without the general native path: the argument
// counts it takes there, the kind each declared parameter wants and the values of left-out
// trailing parameters, all read once from the method's declaration, and the machine it runs on.
// Made by the machine when a site first remembers the method and kept as long as the machine
// lives. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/machine/VMStats.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

class VM;

struct NativeCallEntry {
    RD_HEAP_NEW_DELETE(kVMStatVM)

    // Declared parameters an entry describes; methods declaring more take the general path.
    static constexpr uint32_t kParams = 8;
    // What a parameter takes as it lies: any value, or a value of one primitive kind (numbers of
    // the other number kinds are converted in place, as the general coercion converts them).
    // kOther: a class the general path coerces to.
    enum ParamKind : uint8_t { kAny, kNumber, kInt, kUInt, kBoolean, kString, kOther };

    const NativeMethodDesc* method = nullptr;
    // The machine that made the entry: its interpreter runs the thunk on it without the host.
    VM* vm = nullptr;
    // Argument counts the entry calls with; others take the general path (and its count error).
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // The count the method sees when given fewer: the missing ones are taken from fill. 0 when
    // the method sees what it is given.
    uint32_t filled = 0;
    // Whether kinds apply (the method declares parameter types the general path coerces to).
    bool typed = false;
    uint8_t kinds[kParams] = {};
    // Scalars only: the empty value of the parameter's type or its declared default.
    AS3Value fill[kParams];
};

// A call site's word for a native method with an entry: the entry's address with this bit and
// kSiteNativeTag set.
inline constexpr uint64_t kSiteNativeEntryTag = 4;

// The entry a native site word names, or null when it names its method alone.
inline const NativeCallEntry* SiteNativeEntry(uint64_t word) {
    if (!(word & kSiteNativeEntryTag))
        return nullptr;
    return reinterpret_cast<const NativeCallEntry*>(uintptr_t(word & ~(kSiteNativeTag | kSiteNativeEntryTag)));
}

// The method a native site word calls, with or without an entry.
inline const NativeMethodDesc* SiteNativeMethod(uint64_t word) {
    if (const NativeCallEntry* entry = SiteNativeEntry(word))
        return entry->method;
    return reinterpret_cast<const NativeMethodDesc*>(uintptr_t(word & ~kSiteNativeTag));
}

// Converts v in place to what a parameter of kind wants, as the general coercion would; false
// (v unchanged) when the general path must decide.
inline bool TakeAsDeclared(AS3Value& v, uint8_t kind) {
    const AS3Value::Kind k = v.GetKind();
    switch (kind) {
    case NativeCallEntry::kAny:
        return true;
    case NativeCallEntry::kNumber:
        if (k == AS3Value::kNumber)
            return true;
        if (k == AS3Value::kInt)
            v.SetNumber(double(v.AsInt()));
        else if (k == AS3Value::kUInt)
            v.SetNumber(double(v.AsUInt()));
        else
            return false;
        return true;
    case NativeCallEntry::kInt:
    case NativeCallEntry::kUInt: {
        if (k != AS3Value::kInt && k != AS3Value::kUInt && k != AS3Value::kNumber)
            return false;
        if (kind == NativeCallEntry::kInt) {
            if (k == AS3Value::kInt)
                return true;
            int32_t i = 0;
            if (!v.ToInt32(i))
                return false;
            v.SetInt(i);
            return true;
        }
        if (k == AS3Value::kUInt)
            return true;
        uint32_t u = 0;
        if (!v.ToUInt32(u))
            return false;
        v.SetUInt(u);
        return true;
    }
    case NativeCallEntry::kBoolean:
        return k == AS3Value::kBoolean;
    case NativeCallEntry::kString:
        return k == AS3Value::kString && !v.IsNull();
    default:
        return false;
    }
}

} // namespace AS3
} // namespace Rediduduv
