// The tracer's working form of a static value type: the run-time kind a value is known to have
// (or any), an optional known constant, and the with mark of scope entries. Joins go through the
// type table (TraceTypeTable). Plain values; any thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace Rediduduv {
namespace AS3 {

class Traits;

// Ordered so that the scalar kinds (values that hold no counted reference) come first.
enum class TraceKind : uint8_t {
    kNothing, // no value seen yet (the bottom of the join)
    kUndefined,
    kNull, // the null object
    kBoolean,
    kInt,
    kUInt,
    kNumber,
    kString,    // a non-null String
    kNamespace, // a Namespace value
    kObject,    // an object value, possibly null
    kAny,
};

struct TraceType {
    TraceKind kind = TraceKind::kNothing;
    bool constant = false;
    bool with = false; // a scope entry pushed by pushwith
    uint64_t bits = 0; // the constant: int and uint in the low word, Number bits, Boolean, a pointer
    // An object value's instance traits when its class is known (the value is of that class, of a
    // subclass, or null); null when unknown.
    Traits* traits = nullptr;

    static TraceType Of(TraceKind k) {
        TraceType t;
        t.kind = k;
        return t;
    }
    static TraceType Constant(TraceKind k, uint64_t bits) {
        TraceType t;
        t.kind = k;
        t.constant = true;
        t.bits = bits;
        return t;
    }
    static TraceType OfClass(Traits* traits) {
        TraceType t = Of(TraceKind::kObject);
        t.traits = traits;
        return t;
    }
    static TraceType Int(int32_t v) { return Constant(TraceKind::kInt, uint32_t(v)); }
    static TraceType UInt(uint32_t v) { return Constant(TraceKind::kUInt, v); }
    static TraceType Bool(bool v) { return Constant(TraceKind::kBoolean, v ? 1 : 0); }
    static TraceType Number(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return Constant(TraceKind::kNumber, b);
    }

    int32_t AsInt() const { return int32_t(uint32_t(bits)); }
    uint32_t AsUInt() const { return uint32_t(bits); }
    double AsNumber() const {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Values of these kinds copy and drop without touching a reference count.
    bool IsScalar() const { return kind >= TraceKind::kUndefined && kind <= TraceKind::kNumber; }
    bool IsNumeric() const {
        return kind == TraceKind::kInt || kind == TraceKind::kUInt || kind == TraceKind::kNumber;
    }
    // The same type without its constant.
    TraceType Widened() const {
        TraceType t = Of(kind);
        t.with = with;
        t.traits = traits;
        return t;
    }

    bool operator==(const TraceType& o) const {
        return kind == o.kind && constant == o.constant && with == o.with && traits == o.traits &&
               (!constant || bits == o.bits);
    }
    bool operator!=(const TraceType& o) const { return !(*this == o); }
};

} // namespace AS3
} // namespace Rediduduv
