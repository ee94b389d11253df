/*
 * Implements the script Array: native thunks, the instance object, its traits and class, and the
 * makers other native code calls. A thunk obtains an ArrayInstance, either strictly or through
 * ArrayLikeReceiver, lets ArrayOps do the work, and for changing methods writes the copy back
 * before it sets a result. Elements live in the instance's store, and a name that reads as an
 * index goes there, while other names go to the inherited dynamic properties. An array is one
 * block with its elements or an ordinary instance, and a flag set at creation decides how it is
 * freed.
 */
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/array/ArrayLike.h"
#include "as3/classes/toplevel/object/FunctionClass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace array_class {

constexpr uint32_t kStatArrayClassObject = 336;

// The class constants follow the class object.
constexpr uint32_t kConstantsOffset = uint32_t(sizeof(Class));
// Copied one by one behind the class object by MakeArrayClass. The order has to match the offsets
// in kArrayConstants, so a new constant is added to both lists at the same place.
constexpr uint32_t kConstantValues[] = {kSortCaseInsensitive, kSortDescending, kSortUnique,
                                        kSortReturnIndexedArray, kSortNumeric};

// For the members that refuse other receivers: length, toString and toLocaleString. Null means the
// TypeError is pending, and the caller just returns.
ArrayInstance* ReceiverOrThrow(VM& vm, const AS3Value& self) {
    ArrayInstance* a = ArrayInstance::FromValue(self);
    if (!a)
        NativeArgs::ThrowCoercionFailed(vm, self, "Array");
    return a;
}

// A missing argument gives the fallback, but an undefined that was passed is converted like any
// other value and gives 0. An argument that is already an int skips the conversion. False means an
// exception is pending and out must not be used.
bool ArgInt(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, int32_t fallback, int32_t& out) {
    out = fallback;
    if (i >= argc)
        return true;
    if (argv[i].GetKind() == AS3Value::kInt) {
        out = argv[i].AsInt();
        return true;
    }
    return argv[i].ToInt32(out) && !vm.IsExceptionPending();
}

void ThunkLengthGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (ArrayInstance* a = ReceiverOrThrow(vm, self))
        result.SetUInt(uint32_t(a->GetStore().GetLength()));
}

void ThunkLengthSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ArrayInstance* a = ReceiverOrThrow(vm, self);
    uint32_t n = 0;
    // The new length is converted before the store is touched, so a failed conversion leaves the
    // array as it was.
    if (!a || (argc > 0 && !argv[0].ToUInt32(n)))
        return;
    if (!a->GetStore().SetLength(n))
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
}

// The methods take any object as their receiver: an array works on itself, another object as
// an array-like (its "length" and index-named properties), changed through a copy.
void ThunkJoin(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The receiver object owns whatever copy it had to load, so it must outlive the array pointer
    // taken from it. Joining changes nothing, hence no WriteBack. The null pointer for a left-out
    // separator differs from a pointer to an undefined value; Join tells them apart.
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (a && ArrayOps::Join(vm, *a, argc > 0 ? &argv[0] : nullptr, text))
        result.SetString(text);
}

void ThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ArrayInstance* a = ReceiverOrThrow(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // The null separator makes this the same as join() without arguments, but on real arrays
    // alone.
    if (a && ArrayOps::Join(vm, *a, nullptr, text))
        result.SetString(text);
}

void ThunkToLocaleString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ArrayInstance* a = ReceiverOrThrow(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (a && ArrayOps::ToLocaleString(vm, *a, text))
        result.SetString(text);
}

void ThunkPop(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ArrayLikeReceiver r;
    // The element is kept in a local until WriteBack has succeeded: for an array-like, storing the
    // changed copy can fail, and the result then stays unset.
    AS3Value out;
    if (ArrayInstance* a = r.Load(vm, self)) {
        ArrayOps::Pop(*a, out);
        if (r.WriteBack(vm))
            result = std::move(out);
    }
}

void ThunkPush(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    // Receives the new length, which the script gets once the write-back is done.
    uint32_t n = 0;
    if (a && ArrayOps::Push(vm, *a, argc, argv, n) && r.WriteBack(vm))
        result.SetUInt(n);
}

void ThunkReverse(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ArrayLikeReceiver r;
    if (ArrayInstance* a = r.Load(vm, self)) {
        ArrayOps::Reverse(*a);
        if (r.WriteBack(vm)) {
            // The loaded array is set as the result first; SetThisResult then puts the receiver in
            // its place where the two differ.
            result.SetObject(a);
            r.SetThisResult(result);
        }
    }
}

void ThunkConcat(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Concatenation makes a new array and leaves the receiver alone, so neither branch writes
    // back.
    if (ArrayInstance::FromValue(self)) {
        // An array, or a copy of one whose length reads otherwise.
        ArrayLikeReceiver r;
        if (ArrayInstance* a = r.Load(vm, self))
            ArrayOps::Concat(vm, *a, argc, argv, result);
        return;
    }
    // Only arrays are spread: any other receiver is the first element (15.4.4.4).
    AS3Value first;
    // The local value first holds the new array and keeps it alive while Concat reads from it.
    ArrayInstance* a = NewArrayFromValues(vm, 1, &self, first);
    if (!a)
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
    else
        ArrayOps::Concat(vm, *a, argc, argv, result);
}

void ThunkShift(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ArrayLikeReceiver r;
    AS3Value out;
    if (ArrayInstance* a = r.Load(vm, self)) {
        // Follows the same order as pop: take the element, write the copy back, then hand out the
        // value.
        ArrayOps::Shift(*a, out);
        if (r.WriteBack(vm))
            result = std::move(out);
    }
}

void ThunkSlice(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    int32_t start = 0, end = 16777215;
    // An Array itself is read in place (Load would give it back as it is); subclasses and other
    // receivers are loaded as array-likes.
    ArrayInstance* array = ArrayInstance::FromValue(self);
    // The traits must be exactly those of Array, because a subclass may define a length of its own
    // that the copy has to respect.
    if (array && array->GetTraits() == vm.GetBuiltinInstanceTraits(VM::kClassArray)) {
        // Left-out bounds become 0 and 16777215, so slice() copies from the start. The conversions
        // run left to right, and the first failure prevents the copy.
        if (ArgInt(vm, argc, argv, 0, 0, start) && ArgInt(vm, argc, argv, 1, 16777215, end))
            ArrayOps::Slice(vm, *array, start, end, result);
        return;
    }
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    if (a && ArgInt(vm, argc, argv, 0, 0, start) && ArgInt(vm, argc, argv, 1, 16777215, end))
        ArrayOps::Slice(vm, *a, start, end, result);
}

void ThunkUnshift(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    uint32_t n = 0;
    if (a && ArrayOps::Unshift(vm, *a, argc, argv, n) && r.WriteBack(vm))
        result.SetUInt(n);
}

void ThunkSplice(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    // Holds the removed elements; they reach the script only if the shortened or grown copy could
    // be written back.
    AS3Value out;
    if (ArrayInstance* a = r.Load(vm, self);
        a && ArrayOps::Splice(vm, *a, argc, argv, out) && r.WriteBack(vm))
        result = std::move(out);
}

void ThunkSort(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    AS3Value out;
    ArrayInstance* a = r.Load(vm, self);
    // If sorting fails, WriteBack is not reached, so an array-like receiver that was loaded as a
    // copy keeps its old order.
    if (!a || !ArrayOps::Sort(vm, *a, argc, argv, out) || !r.WriteBack(vm))
        return;
    // The sorted array itself stands for the receiver; an array of indices is a new array.
    if (ArrayInstance::FromValue(out) == a)
        r.SetThisResult(out);
    result = std::move(out);
}

void ThunkSortOn(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    AS3Value out;
    ArrayInstance* a = r.Load(vm, self);
    // Left-out field names or options are passed as undefined. The result rule is that of
    // ThunkSort.
    if (!a ||
        !ArrayOps::SortOn(vm, *a, NativeArgs::Get(argc, argv, 0), NativeArgs::Get(argc, argv, 1), out) ||
        !r.WriteBack(vm))
        return;
    if (ArrayInstance::FromValue(out) == a)
        r.SetThisResult(out);
    result = std::move(out);
}

void ThunkIndexOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    // The search starts at 0 unless a second argument says otherwise; a missing first argument
    // searches for undefined.
    int32_t from = 0;
    if (a && ArgInt(vm, argc, argv, 1, 0, from))
        result.SetInt(ArrayOps::IndexOf(*a, NativeArgs::Get(argc, argv, 0), from));
}

void ThunkLastIndexOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    // The largest int stands for a start at the last element, whatever the length.
    int32_t from = 0x7FFFFFFF;
    if (a && ArgInt(vm, argc, argv, 1, 0x7FFFFFFF, from))
        result.SetInt(ArrayOps::LastIndexOf(*a, NativeArgs::Get(argc, argv, 0), from));
}

// One thunk serves every, filter, forEach, map and some; the kind is fixed at compile time. The
// receiver is passed along with the array, since the array may be a copy of it. Nothing is written
// back, so the copy is discarded after the loop.
template <ArrayOps::CallbackKind kKind>
void ThunkCallback(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ArrayLikeReceiver r;
    ArrayInstance* a = r.Load(vm, self);
    AS3Value out;
    if (a && ArrayOps::CallbackLoop(vm, *a, kKind, NativeArgs::Get(argc, argv, 0),
                                    NativeArgs::Get(argc, argv, 1), out, &self))
        result = std::move(out);
}

// Without bounds, for the methods that take any number of arguments and count them themselves.
constexpr uint32_t kMethod = PackMethod(NativeMethodDesc::kMethod);

// slice's end, lastIndexOf's start and the callbacks' receiver when left out.
const NativeArgDefault kSliceDefaults[] = {{3, 16777215, 0.0, nullptr}};
const NativeArgDefault kLastIndexOfDefaults[] = {{3, 0x7FFFFFFF, 0.0, nullptr}};
const NativeArgDefault kCallbackDefaults[] = {{12, 0, 0.0, nullptr}};
// The first entry of a signature is the result type and the rest are the parameters; null means
// untyped. kSigIndexOf thus reads as a method taking any value and an int and returning an int.
const NativeArgType* const kSigArrayOfInt2[] = {&kArgTypeArray, &kArgTypeInt, &kArgTypeInt};
const NativeArgType* const kSigArray[] = {&kArgTypeArray};
const NativeArgType* const kSigAny[] = {nullptr};
const NativeArgType* const kSigSortOn[] = {nullptr, &kArgTypeObject, &kArgTypeObject};
const NativeArgType* const kSigIndexOf[] = {&kArgTypeInt, nullptr, &kArgTypeInt};
const NativeArgType* const kSigBooleanOfCallback[] = {&kArgTypeBoolean, &kArgTypeFunction, nullptr};
const NativeArgType* const kSigArrayOfCallback[] = {&kArgTypeArray, &kArgTypeFunction, nullptr};
const NativeArgType* const kSigVoidOfCallback[] = {nullptr, &kArgTypeFunction, nullptr};
// One required argument and at most two; the final 1 is the number of entries in the defaults
// list, which fills the last parameter.
constexpr uint32_t kCallbackPacked = PackMethod(NativeMethodDesc::kMethod, 1, 2, 1);

const NativeMethodDesc kArrayMethods[] = {
    {ThunkLengthGet, kSigUInt, "length", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkLengthSet, kSigVoidOfUInt, "length", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {ThunkJoin, nullptr, "join", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    {ThunkPop, kSigAny, "pop", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {ThunkPush, nullptr, "push", nullptr, kMethod, nullptr},
    {ThunkReverse, kSigArray, "reverse", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {ThunkConcat, nullptr, "concat", nullptr, kMethod, nullptr},
    {ThunkShift, kSigAny, "shift", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {ThunkSlice, kSigArrayOfInt2, "slice", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 2, 1),
     kSliceDefaults},
    {ThunkUnshift, nullptr, "unshift", nullptr, kMethod, nullptr},
    {ThunkSplice, nullptr, "splice", nullptr, kMethod, nullptr},
    {ThunkSort, nullptr, "sort", nullptr, kMethod, nullptr},
    {ThunkSortOn, kSigSortOn, "sortOn", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr},
    {ThunkIndexOf, kSigIndexOf, "indexOf", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr},
    {ThunkLastIndexOf, kSigIndexOf, "lastIndexOf", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2, 1),
     kLastIndexOfDefaults},
    {ThunkCallback<ArrayOps::CallbackKind::kEvery>, kSigBooleanOfCallback, "every", nullptr, kCallbackPacked,
     kCallbackDefaults},
    {ThunkCallback<ArrayOps::CallbackKind::kFilter>, kSigArrayOfCallback, "filter", nullptr, kCallbackPacked,
     kCallbackDefaults},
    {ThunkCallback<ArrayOps::CallbackKind::kForEach>, kSigVoidOfCallback, "forEach", nullptr, kCallbackPacked,
     kCallbackDefaults},
    {ThunkCallback<ArrayOps::CallbackKind::kMap>, kSigArrayOfCallback, "map", nullptr, kCallbackPacked,
     kCallbackDefaults},
    {ThunkCallback<ArrayOps::CallbackKind::kSome>, kSigBooleanOfCallback, "some", nullptr, kCallbackPacked,
     kCallbackDefaults},
};

// The offsets step by four bytes, the size of one value: NUMERIC, the fifth name, reads
// kConstantsOffset + 16, which is kConstantValues[4].
const NativeMemberDesc kArrayConstants[] = {
    {"CASEINSENSITIVE", nullptr, PackMember(kConstantsOffset + 0, kBindUInt, true)},
    {"DESCENDING", nullptr, PackMember(kConstantsOffset + 4, kBindUInt, true)},
    {"UNIQUESORT", nullptr, PackMember(kConstantsOffset + 8, kBindUInt, true)},
    {"RETURNINDEXEDARRAY", nullptr, PackMember(kConstantsOffset + 12, kBindUInt, true)},
    {"NUMERIC", nullptr, PackMember(kConstantsOffset + 16, kBindUInt, true)},
};

// The prototype's two functions; they refuse receivers that are not arrays.
const NativeMethodDesc kPrototypeToString = {ThunkToString, nullptr, "toString", nullptr, kMethod, nullptr};
// Kept out of kArrayMethods, like the toString record above it; InitPrototype puts both on the
// prototype by hand.
const NativeMethodDesc kPrototypeToLocaleString = {
    ThunkToLocaleString, nullptr, "toLocaleString", nullptr, kMethod, nullptr};

const NativeTypeDesc* const kNoInterfaces[] = {nullptr};

// Stands for Object: the machine finds a parent by its name and package.
const NativeTypeDesc kObjectParent = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                                      64,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      "Object",
                                      "",
                                      nullptr,
                                      kNoInterfaces};

// Dynamic, so that arrays can carry named properties next to their elements. The two counts follow
// the tables through sizeof, and the instance size is that of the C++ object.
const NativeTypeDesc kArrayType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
    uint16_t(sizeof(ArrayInstance)),
    0,
    uint16_t(sizeof kArrayConstants / sizeof kArrayConstants[0]),
    uint16_t(sizeof kArrayMethods / sizeof kArrayMethods[0]),
    0,
    0,
    "Array",
    "",
    &kObjectParent,
    kNoInterfaces,
};

} // namespace array_class

const NativeClassDesc kArrayClassDesc = {
    &array_class::kArrayType,   MakeArrayClass, nullptr, array_class::kArrayConstants,
    array_class::kArrayMethods, nullptr};
// Points at the getter by its position, so the length getter has to stay the first row of
// kArrayMethods.
const NativeMethodDesc* const kArrayLengthGetter = &array_class::kArrayMethods[0];

// ArrayInstance ---------------------------------------------------------------------------------

ArrayInstance::~ArrayInstance() {
    // The elements are released while their memory still exists: in a one-block array they lie in
    // the very block that is freed afterwards.
    store_.Clear();
}

ArrayInstance* ArrayInstance::MakeInOneBlock(VM& vm, uint32_t count, AS3Value* values, uint32_t names,
                                             AS3Value& out, uint32_t room) {
    // Null comes back with no object made and out untouched, either because the Array class is not
    // there yet or because memory ran out; NewArrayLike then tries the ordinary way.
    InstanceTraits* it = vm.GetBuiltinInstanceTraits(VM::kClassArray);
    if (!it)
        return nullptr;
    // The object, then the dynamic table, then the elements; each part 8-aligned.
    const size_t objectSize = (std::max<size_t>(it->GetInstanceSize(), sizeof(ArrayInstance)) + 7) & ~size_t(7);
    // The table size is a power of two: five names get eight places. Zero is handled apart because
    // bit_ceil(0) is 1 and would make a table nobody asked for.
    const uint32_t capacity = names ? std::bit_ceil(names) : 0;
    const size_t tableSize = capacity ? (DynAttrHash::BlockSize(capacity) + 7) & ~size_t(7) : 0;
    // Space for growth counts as well: three values with room for ten reserve ten places.
    const uint32_t place = std::max(count, room);
    void* block = Memory::Alloc(objectSize + tableSize + size_t(place) * sizeof(AS3Value), kVMStatVM);
    if (!block)
        return nullptr;
    // Only the object's part is cleared; the table and the elements are set up by the calls below.
    memset(block, 0, objectSize);
    auto* a = ::new (block) ArrayInstance(it);
    // DeleteThis goes by this flag: without it the block would be freed as if the object had been
    // made by its traits.
    a->oneBlock_ = true;
    // The value takes over the reference the object was created with, so none is added.
    out.SetObjectNoAddRef(a);
    char* at = static_cast<char*>(block) + objectSize;
    if (capacity) {
        // The table has to be placed before the elements, since the step past it yields their
        // address.
        a->dyn_ = DynAttrHash::CreatePlaced(at, capacity);
        at += tableSize;
    }
    if (place)
        a->store_.PlaceDense(at, place);
    if (count)
        a->store_.AppendMovedValues(count, values); // within the place: cannot fail
    return a;
}

void ArrayInstance::DeleteThis() {
    if (!oneBlock_) {
        Instance::DeleteThis();
        return;
    }
    // The destructor is called by hand because the object was placed into raw memory. Freeing the
    // block then also frees the table and the elements placed behind the object.
    this->~ArrayInstance();
    Memory::Free(this);
}

ArrayInstance* ArrayInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* o = static_cast<AS3Object*>(value.AsObject());
    // The type code rules out other objects before the costlier type checks. The dynamic_cast at
    // the end serves C++ classes derived from ArrayInstance and gives null for an object that
    // carries the code but is none.
    if (o->GetTraits()->GetTypeCode() != kTypeArray)
        return nullptr;
    // Arrays and instances of script subclasses of Array are ArrayInstance objects themselves.
    if (typeid(*o) == typeid(ArrayInstance))
        return static_cast<ArrayInstance*>(o);
    return dynamic_cast<ArrayInstance*>(o);
}

void ArrayInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    // Without this the collector would miss references held by elements, for example in an array
    // that contains itself.
    store_.VisitReferents(collector, visitor);
}

bool ArrayInstance::IndexOfName(const Multiname& mn, uint32_t& index) const {
    // An index has to be a public name: an attribute such as @0, or a name in another namespace,
    // is an ordinary property.
    if (mn.IsAttribute() || !mn.ContainsNamespace(GetVM().GetPublicNamespace()))
        return false;
    const AS3Value& name = mn.GetName();
    if (name.GetKind() == AS3Value::kNumber) {
        // A Number names an element only when it is a whole number in range.
        double d = name.AsNumber();
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. 3.0 gives index 3, while 1.5 and -1 stay ordinary names.
        if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d))
            return false;
        index = uint32_t(d);
        return true;
    }
    if (name.GetKind() == AS3Value::kInt) {
        if (name.AsInt() < 0)
            return false;
        index = uint32_t(name.AsInt());
        return true;
    }
    // Names of other kinds, such as the text "12", are left to the shared index parser.
    return AS3Value::GetArrayIndex(name, index);
}

// A hole is no property: its read goes on through the prototype chain.
bool ArrayInstance::GetProperty(const Multiname& mn, AS3Value& out) {
    uint32_t index;
    if (!IndexOfName(mn, index))
        return Instance::GetProperty(mn, out);
    if (store_.IsSet(index)) {
        out = store_.At(index);
        return true;
    }
    if (Instance::GetProperty(mn, out))
        return true;
    // The failed lookup has two meanings: an error in a getter must be passed on, while a plain
    // miss goes on to read as undefined.
    if (GetVM().IsExceptionPending())
        return false;
    // A missing element is not an error, so an index past the end answers true with undefined.
    out.SetUndefined();
    return true;
}

bool ArrayInstance::SetProperty(const Multiname& mn, const AS3Value& value) {
    uint32_t index;
    if (IndexOfName(mn, index)) {
        // Index names are stored as elements and do not reach the dynamic table. The store refuses
        // for want of memory alone, which is why no other error is thrown.
        if (!store_.Set(index, value)) {
            GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        return true;
    }
    return Instance::SetProperty(mn, value);
}

bool ArrayInstance::GetIndexedElement(uint32_t index, AS3Value& out) {
    // False means that nothing is stored there. Unlike GetProperty, this does not go on to the
    // prototype chain.
    if (!store_.IsSet(index))
        return false;
    out = store_.At(index);
    return true;
}

bool ArrayInstance::SetIndexedElement(uint32_t index, const AS3Value& value) {
    if (!store_.Set(index, value))
        GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
    return true;
}

bool ArrayInstance::GetDynamicValueAt(uint32_t position, AS3Value& out) {
    // The position is an element index in this class, whereas the inherited method reads the
    // dynamic table; code that wants the table has to name AS3Object explicitly.
    out = store_.At(position);
    return true;
}

bool ArrayInstance::HasProperty(const Multiname& mn, bool withPrototypes) {
    uint32_t index;
    // A hole is no property of the array: it counts as present only if the inherited lookup finds
    // the name, for example on the prototype.
    if (IndexOfName(mn, index) && store_.IsSet(index))
        return true;
    return Instance::HasProperty(mn, withPrototypes);
}

// Deleting an element that is not there (a hole, or at or past the length) succeeds.
bool ArrayInstance::DeleteProperty(const Multiname& mn) {
    uint32_t index;
    if (IndexOfName(mn, index)) {
        if (store_.IsSet(index))
            store_.EraseAt(index, true);
        return true;
    }
    return Instance::DeleteProperty(mn);
}

void ArrayInstance::FindDynamicProperty(const Multiname& mn, PropRef& ref) {
    uint32_t index;
    if (!IndexOfName(mn, index)) {
        Instance::FindDynamicProperty(mn, ref);
        return;
    }
    // Only stored elements have a place to point at; holes read through GetProperty.
    ref.Reset();
    if (store_.IsSet(index)) {
        // The reference holds the address of the stored value, with the tag in bits that alignment
        // leaves free. It is good only while the elements stay where they are; the holder keeps
        // the array alive but does not stop its store from moving.
        ref.word = reinterpret_cast<uintptr_t>(&store_.At(index)) | PropRef::kTagDynamic;
        ref.holder.SetObject(this);
    }
}

// Positions 1..length stand for the elements, later ones for the dynamic properties.
uint32_t ArrayInstance::GetNextPropertyIndex(uint32_t index) {
    // With length 3, a hole at index 1 and one dynamic property, the calls run 0 to 1, 1 to 3, 3
    // to 4 and 4 to 0. The hole's position 2 is skipped, and 0 ends the loop. The length is read
    // again at each call, so elements appended during the loop are reached as well.
    const uint64_t length = store_.GetLength();
    // Positions are 32-bit: elements past 2^32 - 2 cannot be reached by for-in.
    const uint64_t span = std::min<uint64_t>(length, 0xFFFFFFFEu);
    if (index <= span) {
        // Computed in 64 bits so that position 0 asks for the first element after -1 instead of
        // wrapping.
        int64_t next = store_.NextStoredIndex(int64_t(index) - 1);
        if (next >= 0 && uint64_t(next) < span)
            return uint32_t(next + 1);
        // No element is left, so the dynamic table is asked from its beginning and its position is
        // moved up by the span.
        uint32_t r = AS3Object::GetNextPropertyIndex(0);
        return r ? uint32_t(std::min<uint64_t>(r + span, 0xFFFFFFFFu)) : 0;
    }
    uint32_t r = AS3Object::GetNextPropertyIndex(uint32_t(index - span));
    // The sum is made in 64 bits and capped, so it cannot wrap round to 0, which would end the
    // loop.
    return r ? uint32_t(std::min<uint64_t>(r + span, 0xFFFFFFFFu)) : 0;
}

void ArrayInstance::GetNextPropertyName(AS3Value& out, uint32_t index) {
    // The span has to be computed as in GetNextPropertyIndex, or positions would be read as the
    // wrong kind. With a span of 3, position 1 names element 0 and position 5 is the table's
    // position 2.
    const uint64_t span = std::min<uint64_t>(store_.GetLength(), 0xFFFFFFFEu);
    if (index == 0)
        out.SetUndefined();
    else if (index <= span)
        out.SetUInt(index - 1);
    else
        AS3Object::GetNextPropertyName(out, uint32_t(index - span));
}

void ArrayInstance::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    // The table counts positions from 1 but its value reader from 0, hence the extra -1: with a
    // span of 3, position 4 reads entry 0.
    const uint64_t span = std::min<uint64_t>(store_.GetLength(), 0xFFFFFFFEu);
    if (index == 0)
        out.SetUndefined();
    else if (index <= span)
        out = store_.At(index - 1);
    else if (!AS3Object::GetDynamicValueAt(uint32_t(index - span) - 1, out))
        out.SetUndefined(); // this class's GetDynamicValueAt reads elements: the table directly
}

void ArrayInstance::AS3Constructor(uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    // A single number is a length, anything else is a list of elements: new Array(3) has three
    // holes, new Array("3") one string, new Array(3, 4) two numbers.
    if (argc == 1 && argv[0].IsNumeric()) {
        double d = NumberOfNumeric(argv[0]);
        // Refuses 1.5, NaN and -1. Infinity passes, being equal to its own floor, and then counts
        // as 0 because it lies above 9.2e18, a bound just under 2^63 that keeps the cast to
        // int64_t defined.
        if (d != std::floor(d) || std::isnan(d) || d < 0) {
            vm.ThrowError(ErrorClass::kRangeError, 1005, {vm.ErrorValueText(argv[0])});
            return;
        }
        // Truncated to 64 bits, then its low 32 bits (2^32 gives 0).
        uint64_t n = d >= 9.2e18 ? 0 : uint64_t(int64_t(d));
        if (!store_.SetLength(uint32_t(n)))
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    if (!store_.AppendValues(argc, argv))
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
}

// Traits and class --------------------------------------------------------------------------------

bool ArrayInstanceTraits::MakeInstance(AS3Value& out) {
    // Raised before the allocation, because the C++ object is built in that block and would not
    // fit into a smaller one.
    if (GetInstanceSize() < sizeof(ArrayInstance))
        SetInstanceSize(uint32_t(sizeof(ArrayInstance)));
    void* block = AllocInstance();
    if (!block)
        return false;
    out.SetObjectNoAddRef(::new (block) ArrayInstance(this));
    return true;
}

// The layout is that of the script subclass, so its own slots fit, while the object built is still
// an ArrayInstance and FromValue accepts it.
bool ArrayInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    return MakeNativeSubclassInstance<ArrayInstance>(layout, out);
}

void ArrayInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    // An object that is not an array is passed over without an error.
    if (ArrayInstance* a = dynamic_cast<ArrayInstance*>(object))
        a->AS3Constructor(argc, argv);
}

// Array(3) without new does the same as new Array(3); the receiver plays no part.
bool ArrayClass::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    return Construct(result, argc, argv);
}

AS3Object* ArrayClass::MakePrototype() {
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    AS3Value v;
    // The constructor is not run, so the prototype starts as an empty array.
    if (!it || !it->MakeInstance(v))
        return nullptr;
    auto* o = static_cast<AS3Object*>(v.AsObject());
    o->AddRef(); // v's reference goes; the caller gets its own
    return o;
}

void ArrayClass::InitPrototype(AS3Object* prototype) {
    // The order decides which entry stays: the parent's go in first, then the array's methods,
    // then its toString and toLocaleString over those of Object.
    if (Class* parent = GetParentClass())
        parent->InitPrototype(prototype);
    // The methods as functions of the receiver call and apply give (the prototype is itself an
    // array: a read there finds these before its own methods).
    FunctionClass* functions = FunctionClass::Get(GetVM());
    if (functions)
        functions->AddThunkMethods(*this, prototype, false);
    // toString and toLocaleString are function objects too: every read gives the same one.
    StringManager& sm = GetVM().GetStringManager();
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    for (const NativeMethodDesc* method :
         {&array_class::kPrototypeToString, &array_class::kPrototypeToLocaleString}) {
        AS3Value fn;
        // Holds the reference the maker returned; the value takes its own, and this one goes at
        // the end of the round. If no function object can be made, the bare method record is
        // stored so that the name still works.
        GCPtr<> made;
        if (functions)
            made.Adopt(functions->MakeThunkFunction(method, it));
        if (made)
            fn.SetObject(made.Get());
        else
            fn.SetThunk(method);
        // Not enumerable, or a for-in loop over any array would list the two names.
        prototype->SetDynamicProperty(sm.CreateFromCString(method->name), fn, kAttributeNotEnumerable);
    }
    SetPrototypeConstructor(prototype);
}

ClassTraits* MakeArrayClass(VM& vm, const NativeClassDesc& desc) {
    auto* classTraits = new ClassTraits(vm, desc);
    if (!classTraits)
        return nullptr;
    auto* instanceTraits = new ArrayInstanceTraits(vm, desc);
    if (!instanceTraits) {
        classTraits->Release();
        return nullptr;
    }
    // FromValue tests this code first, so without it no array would be recognised as a receiver.
    instanceTraits->SetTypeCode(kTypeArray);
    // From here the class traits own the instance traits, so one Release is enough if the class
    // object cannot be allocated.
    classTraits->SetInstanceTraits(instanceTraits);
    // The constants begin directly behind a plain Class, five values in 20 bytes, so ArrayClass
    // must not add fields of its own: they would share that memory.
    const size_t size = array_class::kConstantsOffset + sizeof array_class::kConstantValues;
    void* block = Memory::Alloc(size, array_class::kStatArrayClassObject);
    if (!block) {
        classTraits->Release();
        return nullptr;
    }
    memset(block, 0, size);
    auto* klass = ::new (block) ArrayClass(classTraits);
    for (size_t i = 0; i < sizeof array_class::kConstantValues / sizeof array_class::kConstantValues[0]; ++i)
        klass->SlotAt<uint32_t>(int32_t(array_class::kConstantsOffset + 4 * i)) =
            array_class::kConstantValues[i];
    return classTraits;
}

// Array makers ------------------------------------------------------------------------------------

ArrayInstance* NewArray(VM& vm, AS3Value& out) {
    InstanceTraits* it = vm.GetBuiltinInstanceTraits(VM::kClassArray);
    AS3Value v;
    // On failure out keeps its old value. No exception is thrown here; that is left to the
    // callers.
    if (!it || !it->MakeInstance(v))
        return nullptr;
    ArrayInstance* a = ArrayInstance::FromValue(v);
    if (a)
        out = std::move(v);
    return a;
}

ArrayInstance* NewArrayLike(VM& vm, const ArrayInstance& like, AS3Value& out, uint64_t room) {
    // The new array has the class of the given one, so a copy of a subclass instance is of that
    // subclass too.
    auto* it = static_cast<InstanceTraits*>(like.GetTraits());
    // A copy's elements lie in the array's own block: one allocation instead of two.
    if (room && room <= UINT32_MAX && it == vm.GetBuiltinInstanceTraits(VM::kClassArray)) {
        if (ArrayInstance* a = ArrayInstance::MakeInOneBlock(vm, 0, nullptr, 0, out, uint32_t(room)))
            return a;
    }
    AS3Value v;
    if (it->MakeInstance(v)) {
        if (ArrayInstance* a = ArrayInstance::FromValue(v)) {
            out = std::move(v);
            return a;
        }
    }
    // Reached when the class cannot give an array object; a plain Array is made instead.
    return NewArray(vm, out);
}

ArrayInstance* NewArrayFromStack(VM& vm, uint32_t count, AS3Value*& top, AS3Value& out) {
    ArrayInstance* a = NewArray(vm, out);
    if (!a) {
        // The values are taken off the stack even when there is no array for them, so the caller
        // finds top in the same place as after a success.
        ValueStack::PopN(top, count);
        return nullptr;
    }
    if (!a->GetStore().AppendFromStack(count, top))
        return nullptr;
    return a;
}

ArrayInstance* NewArrayFromValues(VM& vm, uint32_t count, const AS3Value* values, AS3Value& out) {
    ArrayInstance* a = NewArray(vm, out);
    // The array is already in out when storing the values fails, so callers have to go by the
    // returned pointer.
    if (a && !a->GetStore().AppendValues(count, values))
        return nullptr;
    return a;
}

} // namespace AS3
} // namespace Rediduduv
