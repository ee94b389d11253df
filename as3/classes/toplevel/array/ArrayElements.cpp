/*
 * Resolves element reads and ordered walks for array methods, letting holes fall back to the
 * prototypes. The first lookup that needs the prototypes collects their index-like names into one
 * sorted list, which later calls reuse. Get tries the store before that list, while
 * PresentPastDense merges the list with the sparse keys so VisitPresent can go on past the dense
 * part.
 */
#include "as3/classes/toplevel/array/ArrayElements.h"

#include <algorithm>

#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

const ArrayElementStore& ArrayElements::Store() const {
    return a_.GetStore();
}

bool ArrayElements::GatherPrototypeIndices() {
    if (gathered_)
        return true;
    gathered_ = true;
    const uint64_t length = Store().GetLength();
    for (Traits* t = a_.GetTraits(); t; t = t->GetParent()) {
        Class* k = GetClassOf(t);
        AS3Object* p = k ? k->GetPrototype() : nullptr;
        // When the array is itself one of these prototypes, its own elements must not be listed as
        // inherited.
        if (!p || p == &a_)
            continue;
        for (uint32_t i = p->GetNextPropertyIndex(0); i; i = p->GetNextPropertyIndex(i)) {
            AS3Value name;
            p->GetNextPropertyName(name, i);
            uint32_t index = 0;
            const bool isIndex = name.IsString() ? AS3Value::GetArrayIndex(name, index)
                                                 : AS3Value::IsArrayIndexValue(name, index);
            if (isIndex && index < length && !protoIndices_.PushBack(index)) {
                a_.GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
                return false;
            }
        }
    }
    // ReadThroughPrototypes does a binary search on this list, so it must stay sorted; 7, 3, 3
    // from two prototypes becomes 3, 7.
    std::sort(protoIndices_.begin(), protoIndices_.end());
    protoIndices_.Resize(
        size_t(std::unique(protoIndices_.begin(), protoIndices_.end()) - protoIndices_.begin()));
    return true;
}

bool ArrayElements::PrototypesHoldElements() {
    return GatherPrototypeIndices() && !protoIndices_.IsEmpty();
}

bool ArrayElements::ReadThroughPrototypes(uint64_t index, AS3Value& out) {
    if (!std::binary_search(protoIndices_.begin(), protoIndices_.end(), index))
        return false;
    VM& vm = a_.GetVM();
    AS3Value name;
    if (index <= 0xFFFFFFFFu)
        name.SetUInt(uint32_t(index));
    else
        name.SetNumber(double(index));
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), name);
    AS3Value v;
    // The list is a snapshot, so a listed index may have been deleted since; the property is
    // looked up again before the read.
    if (!a_.HasProperty(mn, true))
        return false;
    if (!a_.GetProperty(mn, v) || vm.IsExceptionPending())
        return false;
    out = std::move(v);
    return true;
}

bool ArrayElements::Get(uint64_t index, AS3Value& out) {
    const ArrayElementStore& s = Store();
    if (s.IsSet(index)) {
        out = s.At(index);
        return true;
    }
    // Cleared first so that a failed prototype read still leaves out undefined.
    out.SetUndefined();
    if (!GatherPrototypeIndices() || protoIndices_.IsEmpty())
        return false;
    return ReadThroughPrototypes(index, out);
}

bool ArrayElements::PresentPastDense(uint64_t begin, uint64_t end, bool ownOnly, Array<uint64_t>& out) {
    if (begin >= end)
        return true;
    const ArrayElementStore& s = Store();
    bool ok = ownOnly || GatherPrototypeIndices();
    if (ok && s.GetSparseCount() > 0) {
        // Indices outside the range answer true to keep the walk going, so a false result can only
        // mean that PushBack failed.
        ok = s.VisitStored(
            [&](uint64_t i, const AS3Value&) { return i < begin || i >= end || out.PushBack(i); });
        if (!ok)
            a_.GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
    }
    const size_t stored = out.GetSize();
    for (size_t k = 0; ok && !ownOnly && k < protoIndices_.GetSize(); ++k) {
        const uint64_t i = protoIndices_[k];
        if (i >= begin && i < end && !out.PushBack(i)) {
            a_.GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
            ok = false;
        }
    }
    if (!ok)
        return false;
    // Table order is arbitrary, and an index may be both sparse and inherited: sparse 9, 5 with
    // prototype 5, 7 gives 9, 5, 5, 7, then 5, 7, 9. A lone sparse key needs no sorting.
    if (stored != out.GetSize() || stored > 1) {
        std::sort(out.begin(), out.end());
        out.Resize(size_t(std::unique(out.begin(), out.end()) - out.begin()));
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
