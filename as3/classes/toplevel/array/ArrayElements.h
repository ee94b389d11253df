// The language's view of an array's elements for the Array methods: an index the array does not
// hold reads through its prototypes and is present when one of them holds it; an index none holds
// is absent, and the methods that move elements move it as a hole. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

class ArrayInstance;
class ArrayElementStore;

class ArrayElements {
public:
    explicit ArrayElements(ArrayInstance& a) : a_(a) {}

    // Whether index (below the length) is present: the array's own element, else a prototype's.
    // out gets the value read (undefined when absent). A getter that raised leaves the exception
    // pending and answers false.
    bool Get(uint64_t index, AS3Value& out);

    // Calls visit(index, value) for each present index in [begin, end), in increasing order; the
    // value is a copy, so visit may change the array. Stops when visit answers false (the answer).
    // ownOnly: the array's own elements alone (shift and unshift move a hole as a hole even where
    // a prototype holds the index).
    template <class F> bool VisitPresent(uint64_t begin, uint64_t end, F&& visit, bool ownOnly = false);

    // Whether a hole can read a prototype's element at all (the prototypes are looked at once).
    bool PrototypesHoldElements();

private:
    // The indices the prototypes hold below the array's length, sorted, without repeats.
    bool GatherPrototypeIndices();
    // The indices in [begin, end) at or past the dense part that are present: the sparse keys and
    // the prototypes' indices, sorted, without repeats.
    bool PresentPastDense(uint64_t begin, uint64_t end, bool ownOnly, Array<uint64_t>& out);
    // The read of a hole through the prototypes (index held by one of them).
    bool ReadThroughPrototypes(uint64_t index, AS3Value& out);
    const ArrayElementStore& Store() const;

    ArrayInstance& a_;
    Array<uint64_t> protoIndices_;
    bool gathered_ = false;
};

} // namespace AS3
} // namespace Rediduduv

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

template <class F> bool ArrayElements::VisitPresent(uint64_t begin, uint64_t end, F&& visit, bool ownOnly) {
    // The dense part holds every index below its size; copies are taken since visit may run script.
    for (uint64_t i = begin; i < end && i < Store().GetDenseSize(); ++i) {
        AS3Value v(Store().At(i));
        if (!visit(i, v))
            return false;
    }
    Array<uint64_t> rest;
    if (!PresentPastDense(std::max(begin, Store().GetDenseSize()), end, ownOnly, rest))
        return false;
    for (uint64_t i : rest) {
        AS3Value v;
        if (!Get(i, v)) {
            if (a_.GetVM().IsExceptionPending())
                return false;
            continue; // gone since it was listed
        }
        if (!visit(i, v))
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
