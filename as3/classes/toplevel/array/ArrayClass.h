// The script class Array: its instance object over an ArrayElementStore, its instance traits and
// class object, the native class record, and the methods as plain functions that the native
// thunks (and native callers) use. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/toplevel/array/ArrayElementStore.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// Sort option bits; also the class constants.
enum ArraySortOption : uint32_t {
    kSortCaseInsensitive = 1,
    kSortDescending = 2,
    kSortUnique = 4,
    kSortReturnIndexedArray = 8,
    kSortNumeric = 16,
    kSortLocale = 1024,
};

class ArrayInstance : public Instance {
public:
    explicit ArrayInstance(InstanceTraits* traits) : Instance(traits) {}
    ~ArrayInstance() override;

    // A new Array of the machine's class in one heap block with its elements (count values
    // taken over; each source is left undefined) and room for names dynamic properties: a match
    // array (room: at least that many elements' place). It is an ordinary Array to every path; storage that outgrows the block moves to
    // blocks of its own. Null when memory ran out.
    static ArrayInstance* MakeInOneBlock(VM& vm, uint32_t count, AS3Value* values, uint32_t names, AS3Value& out,
                                         uint32_t room = 0);
    // A block made in one goes back to the heap, not to the class's free list.
    void DeleteThis() override;

    // The array a value holds, or null (also for objects of other classes).
    static ArrayInstance* FromValue(const AS3Value& value);

    ArrayElementStore& GetStore() { return store_; }
    const ArrayElementStore& GetStore() const { return store_; }

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool GetDynamicValueAt(uint32_t position, AS3Value& out) override;
    // A stored element (a hole answers false: its read goes on through the prototypes).
    bool GetIndexedElement(uint32_t index, AS3Value& out) override;
    bool SetIndexedElement(uint32_t index, const AS3Value& value) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;
    bool DeleteProperty(const Multiname& mn) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;
    void FindDynamicProperty(const Multiname& mn, PropRef& ref) override;

    // new Array(...): a single numeric argument is the length (RangeError 1005 when it is not a
    // whole number >= 0); anything else becomes the elements.
    void AS3Constructor(uint32_t argc, AS3Value* argv);

private:
    // The element index a property name stands for.
    bool IndexOfName(const Multiname& mn, uint32_t& index) const;

    ArrayElementStore store_;
    bool oneBlock_ = false;
};

class ArrayInstanceTraits : public InstanceTraits {
public:
    ArrayInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

class ArrayClass : public Class {
public:
    explicit ArrayClass(ClassTraits* traits) : Class(traits) {}
    // Array(x) is new Array(x).
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // The prototype is an empty array holding "toString", "toLocaleString" and "constructor".
    void InitPrototype(AS3Object* prototype) override;
    AS3Object* MakePrototype() override;
};

// The native record of Array (the machine's builtin table loads it).
extern const NativeClassDesc kArrayClassDesc;
// Array's native length getter: a call site that finds it in a receiver's table reads the length
// in place.
extern const NativeMethodDesc* const kArrayLengthGetter;

// Whether o is an Array or an instance of a subclass of it (every such object is an
// ArrayInstance); the class objects share the type code and are not.
inline bool IsArrayObject(const AS3Object* o) {
    const Traits* t = o->GetTraits();
    return t->GetTypeCode() == kTypeArray && !t->IsClassTraits();
}

// o[index] of an Array's dense part, read in place: null for any other object, a hole or an
// index past the dense part (those ask the object).
inline const AS3Value* DenseArrayElement(AS3Object* o, uint32_t index) {
    if (!IsArrayObject(o))
        return nullptr;
    const ArrayElementStore& store = static_cast<ArrayInstance*>(o)->GetStore();
    return index < store.GetDenseSize() ? store.GetDenseData() + index : nullptr;
}
// The same element's place, written in place: what storing there does is all a write of it does.
inline AS3Value* DenseArrayPlace(AS3Object* o, uint32_t index) {
    if (!IsArrayObject(o))
        return nullptr;
    ArrayElementStore& store = static_cast<ArrayInstance*>(o)->GetStore();
    return index < store.GetDenseSize() ? store.GetDenseData() + index : nullptr;
}
ClassTraits* MakeArrayClass(VM& vm, const NativeClassDesc& desc);

// A new empty array of the machine's Array class into out; null when memory ran out.
ArrayInstance* NewArray(VM& vm, AS3Value& out);
// A new empty array of like's class (the machine's Array when like's traits make no array).
// room: the elements the caller is about to add; an array of the machine's class then takes
// their place in its own block.
ArrayInstance* NewArrayLike(VM& vm, const ArrayInstance& like, AS3Value& out, uint64_t room = 0);
// The array of an array literal: the top count values of a value stack, taken over and popped.
ArrayInstance* NewArrayFromStack(VM& vm, uint32_t count, AS3Value*& top, AS3Value& out);
// The rest array of a call: copies of count values.
ArrayInstance* NewArrayFromValues(VM& vm, uint32_t count, const AS3Value* values, AS3Value& out);

// The methods. Each answers false with a script exception pending when one was raised (or with
// MemoryError 1000 when memory ran out); results are stored only on success.
namespace ArrayOps {

// separator: null for ","; the null string joins without separators.
bool Join(VM& vm, ArrayInstance& a, const AS3Value* separator, RIr::ASString& out);
// The join path of the game thread, shared by arrays and vectors: a container met again inside
// its own join adds no text (so a cycle ends), and nesting past a bound adds none either (so the
// native stack holds). kEntered must be followed by JoinLeave; kFailed raised MemoryError 1000.
enum class JoinEntry { kEntered, kSkipped, kFailed };
JoinEntry JoinEnter(VM& vm, const void* container);
void JoinLeave();
bool ToLocaleString(VM& vm, ArrayInstance& a, RIr::ASString& out);
bool Push(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, uint32_t& newLength);
void Pop(ArrayInstance& a, AS3Value& out);
void Shift(ArrayInstance& a, AS3Value& out);
bool Unshift(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, uint32_t& newLength);
void Reverse(ArrayInstance& a);
bool Concat(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out);
// end < 0 has the length added; hasEnd false copies at most 16777215 elements.
bool Slice(VM& vm, ArrayInstance& a, int32_t start, int32_t end, AS3Value& out);
bool Splice(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out);
int32_t IndexOf(ArrayInstance& a, const AS3Value& value, int32_t fromIndex);
int32_t LastIndexOf(ArrayInstance& a, const AS3Value& value, int32_t fromIndex);

enum class CallbackKind { kEvery, kSome, kForEach, kMap, kFilter };
// out: a Boolean for every and some, undefined for forEach, the new array for map and filter.
// arrayArgument: what the callback gets as its third argument (a by default; the array-like
// object a copies).
bool CallbackLoop(VM& vm, ArrayInstance& a, CallbackKind kind, const AS3Value& callback,
                  const AS3Value& thisObject, AS3Value& out, const AS3Value* arrayArgument = nullptr);

// sort(compareFunction?, options?) with raw arguments; out is the array, a new array of
// indices, or null.
bool Sort(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out);
bool SortOn(VM& vm, ArrayInstance& a, const AS3Value& names, const AS3Value& options, AS3Value& out);

} // namespace ArrayOps

} // namespace AS3
} // namespace Rediduduv
