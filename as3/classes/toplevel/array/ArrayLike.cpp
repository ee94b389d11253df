/*
 * Lets code written for real arrays run on a receiver of another kind, by copying it into an array
 * and later storing the differences back. Load either returns the receiver's own array or gathers
 * its index-named properties below "length" into a copy, remembering each value it read. WriteBack
 * compares the copy with those remembered values, so it has to run after Load and after the work
 * on the copy. When Load returned the receiver's own array, like_ stays null, and that tells
 * WriteBack and SetThisResult to store nothing.
 */
#include "as3/classes/toplevel/array/ArrayLike.h"

#include <algorithm>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace array_like {

// An index above 4294967295 does not fit a uint, so its name is made from a Number instead.
Multiname IndexName(VM& vm, uint64_t index) {
    AS3Value name;
    if (index <= 0xFFFFFFFFu)
        name.SetUInt(uint32_t(index));
    else
        name.SetNumber(double(index));
    return Multiname::FromValue(vm.GetPublicNamespace(), name);
}

// The index-named enumerable properties of object below length.
bool GatherIndices(AS3Object* object, uint64_t length, Array<uint64_t>& out) {
    // Property index 0 is both the start and the end mark: passing it asks for the first property,
    // and getting it back ends the loop.
    for (uint32_t i = object->GetNextPropertyIndex(0); i; i = object->GetNextPropertyIndex(i)) {
        AS3Value name;
        object->GetNextPropertyName(name, i);
        uint32_t index = 0;
        const bool isIndex =
            name.IsString() ? AS3Value::GetArrayIndex(name, index) : AS3Value::IsArrayIndexValue(name, index);
        // False means only that out could not grow; a name that is no index, or an index at or
        // past length, is passed over.
        if (isIndex && index < length && !out.PushBack(index))
            return false;
    }
    return true;
}

} // namespace array_like

ArrayInstance* ArrayLikeReceiver::Load(VM& vm, const AS3Value& self) {
    ArrayInstance* array = ArrayInstance::FromValue(self);
    // Only the built-in Array traits take this short way; a subclass may answer "length" with its
    // own getter, so it is tested further down.
    if (array && array->GetTraits() == vm.GetBuiltinInstanceTraits(VM::kClassArray))
        return array;
    AS3Object* o = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    if (!o) {
        NativeArgs::ThrowCoercionFailed(vm, self, "Array");
        return nullptr;
    }
    AS3Value lengthValue;
    uint32_t length = 0;
    Multiname lengthName = Multiname::FromValue(vm.GetPublicNamespace(),
                                                AS3Value(vm.GetStringManager().GetBuiltin(kBuiltinLength)));
    // A receiver without "length" is no error: the conversion is skipped and length stays 0.
    if ((o->GetProperty(lengthName, lengthValue) && !lengthValue.ToUInt32(length)) || vm.IsExceptionPending())
        return nullptr;
    // A subclass of Array whose length reads as its elements' is worked on in place; one that
    // answers another length (an override of the getter) is an array-like like any object.
    if (array && length == uint32_t(array->GetStore().GetLength()))
        return array;
    like_ = o;
    likeHolder_ = self;
    length_ = length;
    copy_ = NewArray(vm, copyHolder_);
    // Its own indices and those its prototypes hold; a read goes through the prototypes.
    Array<uint64_t> indices;
    bool ok = copy_ && array_like::GatherIndices(o, length_, indices);
    // Each class up the inheritance chain can add the indices its prototype holds; p != o avoids
    // gathering the receiver twice when it is itself one of those prototypes.
    for (Traits* t = o->GetTraits(); ok && t; t = t->GetParent()) {
        Class* k = GetClassOf(t);
        AS3Object* p = k ? k->GetPrototype() : nullptr;
        if (p && p != o)
            ok = array_like::GatherIndices(p, length_, indices);
    }
    if (!ok) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return nullptr;
    }
    // The receiver and its prototypes can name the same index, so 0, 2 and 2, 5 become 0, 2, 5.
    // The ascending order also carries over to loaded_, which WriteBack searches by halves.
    std::sort(indices.begin(), indices.end());
    indices.Resize(size_t(std::unique(indices.begin(), indices.end()) - indices.begin()));
    for (uint64_t i : indices) {
        AS3Value v;
        // An index that no longer resolves, with nothing raised, is left as a hole in the copy.
        if (!o->GetProperty(array_like::IndexName(vm, i), v) || vm.IsExceptionPending()) {
            if (vm.IsExceptionPending())
                return nullptr;
            continue;
        }
        if (!copy_->GetStore().Set(i, v) || !loaded_.PushBack(Loaded{i, v})) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return nullptr;
        }
    }
    // Holes at the end only count through this: elements at 0 and 1 with a "length" of 5 need a
    // copy of length 5.
    if (!copy_->GetStore().SetLength(length_)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return nullptr;
    }
    return copy_;
}

bool ArrayLikeReceiver::WriteBack(VM& vm) {
    // With an exception already pending nothing is stored, so a method that failed half way leaves
    // the array-like as it was.
    if (!like_ || !copy_ || vm.IsExceptionPending())
        return !vm.IsExceptionPending();
    const ArrayElementStore& s = copy_->GetStore();
    // Every index the copy holds now, then those it held before and no longer does.
    bool ok = s.VisitStored([&](uint64_t i, const AS3Value& v) {
        auto at = std::lower_bound(loaded_.begin(), loaded_.end(), i,
                                   [](const Loaded& l, uint64_t key) { return l.index < key; });
        // Skipping equal values keeps setters from running needlessly, and keeps a value read from
        // a prototype from becoming the object's own property.
        if (at != loaded_.end() && at->index == i && StrictEquals(at->value, v))
            return true; // unchanged
        AS3Value value(v);
        return like_->SetProperty(array_like::IndexName(vm, i), value) && !vm.IsExceptionPending();
    });
    // After a pop on an array-like of length 3, index 2 is in loaded_ but no longer set in the
    // copy, so it is deleted here.
    for (size_t k = 0; ok && k < loaded_.GetSize(); ++k) {
        if (!s.IsSet(loaded_[k].index)) {
            like_->DeleteProperty(array_like::IndexName(vm, loaded_[k].index));
            ok = !vm.IsExceptionPending();
        }
    }
    if (!ok)
        return false;
    Multiname lengthName = Multiname::FromValue(vm.GetPublicNamespace(),
                                                AS3Value(vm.GetStringManager().GetBuiltin(kBuiltinLength)));
    AS3Value length(uint32_t(s.GetLength()));
    return like_->SetProperty(lengthName, length) && !vm.IsExceptionPending();
}

// For a real array out is left untouched, so the caller has to fill it in that case.
void ArrayLikeReceiver::SetThisResult(AS3Value& out) const {
    if (like_)
        out = likeHolder_;
}

} // namespace AS3
} // namespace Rediduduv
