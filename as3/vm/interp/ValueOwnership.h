// Ownership of values in the loop: the one release of a counted place, and the borrowed operand,
// a value placed without a count of its own, as a type the compiler keeps apart from counted
// places. Game thread only; include only from the interpreter's own sources.
#pragma once

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

// Releases what a place holds and leaves the place raw: it is re-made (placement new, a bit
// move) or forgotten. Scalars (kinds below String, never weak) pass on a tag test, a strong
// object's usual release is inline, the other counted kinds go out of line. A tagged object
// (garbage being destroyed) holds no count.
[[gnu::always_inline]] inline void ReleaseValue(AS3Value& v) {
    if (v.GetKind() < AS3Value::kString)
        return;
    if (v.GetFlags() == AS3Value::kObject) {
        GCObject* object = v.AsObject();
        if (object && !IsTaggedGCPointer(object))
            object->ReleaseInline();
        return;
    }
    v.ReleaseCounted();
}

// A strong object or bound method value: a register holding one keeps it alive for a call the
// register's frame makes, so the call's copy of it may go without a count.
[[gnu::always_inline]] inline bool IsBorrowedKind(const AS3Value& v) {
    return v.GetFlags() == AS3Value::kObject || v.GetFlags() == AS3Value::kVTableIndexClosure;
}

// A place on the operand stack that holds a value without a count of its own (pushed by
// BorrowInto: a register of the running frame or the global object keeps it alive for the call
// it was pushed for). No counted place comes from it but through a named choice: TakeCount (the
// place becomes an ordinary value, for the general paths that release what they are given) or
// Lend (the callee's frame holds it uncounted as well, its pop leaving it alone). It cannot be
// copied, released or stored, so it cannot outlive the call that reads it.
class BorrowedOperand {
public:
    explicit BorrowedOperand(AS3Value* place) : place_(place) {}
    BorrowedOperand(const BorrowedOperand&) = delete;
    BorrowedOperand& operator=(const BorrowedOperand&) = delete;

    const AS3Value& Peek() const { return *place_; }
    // Whether the place holds a value without a count (scalars and strings hold their own).
    bool IsUncounted() const { return IsBorrowedKind(*place_); }
    // The place gains the count it lacks and becomes a counted value.
    AS3Value& TakeCount() {
        if (IsBorrowedKind(*place_))
            place_->AddRef();
        return *place_;
    }
    // The place, for a frame that keeps it uncounted (its owner outlives the frame).
    AS3Value* Lend() { return place_; }

private:
    AS3Value* place_;
};

} // namespace AS3
} // namespace Rediduduv
