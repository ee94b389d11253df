// HostValueConverter: the two conversions between script values and host values (with the
// host's conversion requests), the counting of managed host values by type, and the kind of a
// script object as the host sees it. The movie root and the external-interface host use it.
// Game thread only; the conversions may run script (valueOf, toString).
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "rir/script/Value.h"

namespace Rediduduv {
class Heap;

namespace AS3 {

class GCObject;
class MovieRoot;
class VM;

class HostValueConverter {
public:
    // values counts the managed values made; heap holds wide strings (the global heap when
    // null); root reports exceptions the conversions meet (the machine's log when null).
    HostValueConverter(VM& vm, RIr::Value::ObjectInterface* values, Heap* heap, MovieRoot* root)
        : vm_(vm), values_(values), heap_(heap), root_(root) {}

    // Fills out (a managed out is released first). A conversion request on out chooses the type.
    void ToRIrValue(const AS3Value& value, RIr::Value& out) const;
    // Fills out; a value whose type word still carries the request, or an unknown type, leaves
    // out unchanged. An object of another movie's interface gives undefined.
    void ToAS3Value(const RIr::Value& value, AS3Value& out) const;

    // The host type of a script object: display object, array or object (class objects too).
    static uint32_t ClassifyObject(const GCObject* object);
    // Counting by the masked type word: string entries, wide-string holders, script objects.
    static void AddRefPayload(uint32_t typeWord, uint64_t payload);
    static void ReleasePayload(uint32_t typeWord, uint64_t payload);

    // The quiet NaN a failed numeric conversion leaves in the payload.
    static constexpr uint64_t kFailedNumberBits = 0xFFF8000000000000ull;
    // Bit 1 of a closure's payload: a method-table closure.
    static constexpr uint64_t kVTableClosureBit = 2;

private:
    void ReportException() const;

    VM& vm_;
    RIr::Value::ObjectInterface* values_;
    Heap* heap_;
    MovieRoot* root_;
};

} // namespace AS3
} // namespace Rediduduv
