// The tracer's interned type records: a descriptor word (with flag, nullness, category), the
// static class and, for constants, the constant; the table that interns them with its fixed
// records; and the join of two types with its rules. Type equality is pointer equality. One
// table per translation; game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

struct SlotInfo;
class Traits;
class VM;

enum TraceCategory : uint32_t {
    kTraceVoid = 0,
    kTraceUndefined = 1,
    kTraceNothing = 2,
    kTraceBooleanConstant = 4,
    kTraceNumberConstant = 5,
    kTraceIntConstant = 6,
    kTraceUIntConstant = 7,
    kTraceStringConstant = 8,
    kTraceObjectConstant = 9,
    kTraceClass = 10,
};

enum TraceNullness : uint32_t {
    kTraceMayBeNull = 0,
    kTraceIsNull = 1,
    kTraceNeverNull = 2,
};

struct TraceTypeRecord {
    uint32_t word = 0;        // bit 0 with, bits 1-2 nullness, bits 3-6 category
    Traits* traits = nullptr; // instance traits (class traits for class objects), or none
    uint64_t payload = 0;     // the constant of categories 4 to 9
    TraceTypeRecord* next = nullptr; // the intern table's chain

    uint32_t GetCategory() const { return (word >> 3) & 0xF; }
    TraceNullness GetNullness() const { return TraceNullness((word >> 1) & 3); }
    bool IsWith() const { return (word & 1) != 0; }
    bool IsConstant() const { return GetCategory() >= kTraceBooleanConstant && GetCategory() <= kTraceObjectConstant; }
    // Category 10 with nullness 1.
    bool IsNullValue() const { return GetCategory() == kTraceClass && GetNullness() == kTraceIsNull; }
    bool IsNothing() const { return GetCategory() == kTraceNothing; }
    double AsNumber() const;
};

class TraceTypeTable {
public:
    explicit TraceTypeTable(VM& vm);
    ~TraceTypeTable();
    TraceTypeTable(const TraceTypeTable&) = delete;
    TraceTypeTable& operator=(const TraceTypeTable&) = delete;

    static uint32_t MakeWord(uint32_t category, TraceNullness nullness, bool with) {
        return category << 3 | uint32_t(nullness) << 1 | (with ? 1u : 0u);
    }

    // Constructors: interned records (null only when memory ran out).
    const TraceTypeRecord* ClassType(Traits* traits, TraceNullness nullness, bool with);
    // Never null for int, uint, Number and Boolean; the any type without traits.
    const TraceTypeRecord* ClassTypeOf(Traits* traits, bool with = false);
    const TraceTypeRecord* TypeOfValue(const AS3Value& value);
    const TraceTypeRecord* NullOf(Traits* traits) { return ClassType(traits, kTraceIsNull, false); }
    const TraceTypeRecord* AsWith(const TraceTypeRecord* type, bool with);
    const TraceTypeRecord* Constant(uint32_t category, Traits* traits, uint64_t payload);
    // The constant of a constant type as a script value (undefined for other types).
    void ConstantValue(const TraceTypeRecord* type, AS3Value& out) const;
    // The static type of a binding found by name: a data slot's declared class, Function for a
    // method, the any type otherwise.
    const TraceTypeRecord* DeclaredType(Traits* traits, SlotInfo& binding);
    // The class of a constant value: void for undefined, the any marker replaced by Object.
    ClassTraits* ClassOfValue(const AS3Value& value);

    // The fixed records.
    const TraceTypeRecord* GetNull() const { return null_; }
    const TraceTypeRecord* GetVoid() const { return void_; }
    const TraceTypeRecord* GetUndefined() const { return undefined_; }
    const TraceTypeRecord* GetNothing() const { return nothing_; }
    const TraceTypeRecord* GetTrue() const { return true_; }
    const TraceTypeRecord* GetFalse() const { return false_; }
    const TraceTypeRecord* GetAny() const { return any_; }
    const TraceTypeRecord* GetNotNull(uint32_t builtin) const;

    // Predicates on a type's traits.
    bool IsValueClass(const TraceTypeRecord* t) const;
    bool IsNumeric(const TraceTypeRecord* t) const;
    bool IsPrimitive(const TraceTypeRecord* t) const;
    bool IsAny(const TraceTypeRecord* t) const { return t && t->traits == anyTraits_; }
    Traits* GetAnyTraits() const { return anyTraits_; }

    // The join of a current type with an incoming one at a block entry; null with VerifyError
    // 1068 pending when a with entry meets a plain one.
    const TraceTypeRecord* JoinTypes(const TraceTypeRecord* current, const TraceTypeRecord* incoming, bool exact);
    // What an edge into a loop head brings before all its edges are known: the class type of its
    // traits (constants lose their value, value classes stay never null, the with flag stays).
    const TraceTypeRecord* WidenForLoopHead(const TraceTypeRecord* type);

    size_t GetCount() const { return count_; }

private:
    const TraceTypeRecord* Intern(uint32_t word, Traits* traits, uint64_t payload);
    static bool SameType(const TraceTypeRecord& a, uint32_t word, Traits* traits, uint64_t payload);
    static uint32_t HashOf(uint32_t word, const Traits* traits, uint64_t payload);
    Traits* Builtin(uint32_t which) const;
    bool Grow();

    VM& vm_;
    Array<TraceTypeRecord*> buckets_;
    Array<TraceTypeRecord*> records_; // owned
    Array<AS3Value> held_;            // strings and objects constants refer to
    size_t count_ = 0;
    Traits* anyTraits_ = nullptr;
    const TraceTypeRecord* null_ = nullptr;
    const TraceTypeRecord* void_ = nullptr;
    const TraceTypeRecord* undefined_ = nullptr;
    const TraceTypeRecord* nothing_ = nullptr;
    const TraceTypeRecord* true_ = nullptr;
    const TraceTypeRecord* false_ = nullptr;
    const TraceTypeRecord* any_ = nullptr;
    const TraceTypeRecord* notNull_[5] = {}; // Boolean, Number, int, uint, Function
};

} // namespace AS3
} // namespace Rediduduv
