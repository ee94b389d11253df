/*
 * Implements the script Vector classes over one packed array per vector, holding int, uint,
 * double, string or general values. A policy type per element kind supplies the default,
 * conversion and comparison, and TypedVector and the native members are templates over it. A
 * script call enters through the Members table, finds its typed receiver, converts its arguments
 * and works on the element array; errors are raised on the VM and signalled by false, null or an
 * early return. Traits carry the kind and element class, and the kind must match the template
 * constructed for it, since several casts rest on that.
 */
#include "as3/classes/vec/VectorClass.h"
#include "as3/classes/toplevel/NativeArgs.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/array/SortCore.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/ScriptCallback.h"
#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/thread/QuitPoll.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace vector_class {

constexpr uint32_t kStatVectorClassObject = 336;
// End position Slice uses when the script gives none; it is then cut down to the vector's length.
constexpr uint32_t kSliceDefaultEnd = 0xFFFFFF;

// Raises the error on the VM and returns false, so that a bool function can raise and fail in a
// single return statement.
bool ThrowAndFail(VM& vm, ErrorClass cls, int32_t number, std::initializer_list<ErrorArg> args = {}) {
    vm.ThrowError(cls, number, args);
    return false;
}

// TypeError 1034 for a value the element class (or a vector class) refuses.
bool CoercionFailed(VM& vm, const AS3Value& value, const Traits* type) {
    // The type may be null here: callers pass null when the vector has no element class to name.
    return ThrowAndFail(vm, ErrorClass::kTypeError, 1034, {vm.ErrorValueText(value), vm.ErrorTypeText(type)});
}

// RangeError 1125 for an index outside a vector of length n.
bool IndexOutOfRange(VM& vm, uint64_t index, uint64_t n) {
    return ThrowAndFail(vm, ErrorClass::kRangeError, 1125,
                        {ErrorArg::Number(int64_t(index)), ErrorArg::Number(int64_t(n))});
}

// Element policies: the stored type, its default, its value form and its conversion.
struct IntPolicy {
    using E = int32_t;
    // The kind ties a policy to its case in VectorInstanceTraits::MakeInstance and to the receiver
    // name used in error text. A policy paired with the wrong kind would break the static casts
    // made from traits.
    static constexpr VectorKind kKind = VectorKind::kInt;
    static E Default(VM&) { return 0; }
    static void ToValue(const E& e, AS3Value& out) { out.SetInt(e); }
    // Numeric policies ignore the class argument, since the target type is fixed. False means the
    // conversion failed, and the caller then raises TypeError 1034 unless an error is already
    // pending.
    static bool FromValue(VM&, ClassTraits*, const AS3Value& v, E& out) { return v.ToInt32(out); }
    static bool Equal(const E& a, const E& b) { return a == b; }
    // The value pop and shift give for an empty vector. It is separate from Default, which fills
    // new elements, because the two differ for Number, String and object vectors.
    static void Empty(VM&, AS3Value& out) { out.SetInt(0); }
};

struct UIntPolicy {
    using E = uint32_t;
    static constexpr VectorKind kKind = VectorKind::kUInt;
    static E Default(VM&) { return 0; }
    static void ToValue(const E& e, AS3Value& out) { out.SetUInt(e); }
    // ToUInt32 wraps modulo 2^32, so storing -1 in a uint vector gives 4294967295.
    static bool FromValue(VM&, ClassTraits*, const AS3Value& v, E& out) { return v.ToUInt32(out); }
    static bool Equal(const E& a, const E& b) { return a == b; }
    static void Empty(VM&, AS3Value& out) { out.SetUInt(0); }
};

struct DoublePolicy {
    using E = double;
    static constexpr VectorKind kKind = VectorKind::kDouble;
    static E Default(VM&) { return 0.0; }
    static void ToValue(const E& e, AS3Value& out) { out.SetNumber(e); }
    static bool FromValue(VM&, ClassTraits*, const AS3Value& v, E& out) { return v.ToNumber(out); }
    // Plain floating comparison: NaN equals nothing, itself included, so searching a Number vector
    // for NaN gives -1, while 0 and -0 match.
    static bool Equal(const E& a, const E& b) { return a == b; }
    // An empty Number vector pops NaN, although elements added by growing the vector start at 0.
    static void Empty(VM&, AS3Value& out) { out.SetNumber(std::numeric_limits<double>::quiet_NaN()); }
};

// A counted reference to an interned string node; empty only while moved from.
class StringElement {
public:
    StringElement() = default;
    // Takes its own reference on the string's node. There is no null test, so the string must have
    // an entry; the null string is also a real node in the pool.
    StringElement(const RIr::ASString& s) : e_(s.GetEntry()) { e_->AddRef(); }
    StringElement(const StringElement& o) : e_(o.e_) {
        if (e_)
            e_->AddRef();
    }
    // Moving hands the reference over without touching the count and leaves the source empty,
    // which is why the other members test for a null pointer.
    StringElement(StringElement&& o) noexcept : e_(std::exchange(o.e_, nullptr)) {}
    ~StringElement() {
        if (e_)
            e_->Release();
    }
    // The argument is taken by value, so it already holds its own reference. After the swap it
    // carries the old node and releases it on return, which also makes assigning an element to
    // itself harmless.
    StringElement& operator=(StringElement o) noexcept {
        std::swap(e_, o.e_);
        return *this;
    }
    RIr::ASStringEntry* GetEntry() const { return e_; }

private:
    RIr::ASStringEntry* e_ = nullptr;
};

} // namespace vector_class
} // namespace AS3

// One pointer that points at no part of itself: elements may move bytewise.
template <> struct ArrayRelocatable<AS3::vector_class::StringElement> : std::true_type {};

namespace AS3 {
namespace vector_class {

// Strings are held as counted nodes. This policy comes after the ArrayRelocatable specialization
// because a specialization must be declared before the first use that would instantiate the
// general template, here an array of StringElement.
struct StringPolicy {
    using E = StringElement;
    static constexpr VectorKind kKind = VectorKind::kString;
    // New string elements start as the null string, not the empty one.
    static E Default(VM& vm) { return vm.GetStringManager().GetNullString(); }
    static void ToValue(const E& e, AS3Value& out) {
        // A moved-from element has no node and reads as null.
        if (e.GetEntry())
            out.SetStringNode(e.GetEntry());
        else
            out.SetNull();
    }
    static bool FromValue(VM& vm, ClassTraits*, const AS3Value& v, E& out) {
        // Null and undefined become the null string. Without this branch they would go through
        // ToString and be stored as text.
        if (v.IsNullOrUndefined()) {
            out = vm.GetStringManager().GetNullString();
            return true;
        }
        // The conversion writes to a local string first, so a failing ToString leaves the caller's
        // element unchanged.
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        if (!v.ToString(text))
            return false;
        out = text;
        return true;
    }
    static bool Equal(const E& a, const E& b) {
        const RIr::ASStringEntry* x = a.GetEntry();
        const RIr::ASStringEntry* y = b.GetEntry();
        // The same node means equal text, or both null, and saves the byte comparison.
        if (x == y)
            return true;
        if (!x || !y)
            return false;
        // The null string is a node of its own, so it needs an explicit test: otherwise a
        // different node of the same size and bytes, such as the empty string could be, would
        // match it. The sizes are compared first so that memcmp stays within both.
        const RIr::ASStringEntry* null = x->pool->GetNullEntry();
        return x != null && y != null && x->size == y->size && memcmp(x->chars, y->chars, x->size) == 0;
    }
    static void Empty(VM& vm, AS3Value& out) { out.SetString(vm.GetStringManager().GetEmptyString()); }
};

struct ObjectPolicy {
    using E = AS3Value;
    static constexpr VectorKind kKind = VectorKind::kObject;
    // Object elements start as a null object reference, while reading from an empty vector gives
    // undefined.
    static E Default(VM&) { return AS3Value(static_cast<GCObject*>(nullptr)); }
    static void ToValue(const E& e, AS3Value& out) { out = e; }
    static bool FromValue(VM& vm, ClassTraits* elementClass, const AS3Value& v, E& out) {
        AS3Value coerced;
        // A missing element class counts as a refusal. If Coerce has already raised an error, that
        // one is kept; otherwise TypeError 1034 is raised here. Both paths yield false, because
        // CoercionFailed itself returns false.
        if (!elementClass || !elementClass->Coerce(v, coerced))
            return vm.IsExceptionPending()
                       ? false
                       : CoercionFailed(vm, v, elementClass ? elementClass->GetInstanceTraits() : nullptr);
        out = std::move(coerced);
        return true;
    }
    // Strict equality without coercion, so the number 1 does not match the string "1" in an object
    // vector.
    static bool Equal(const E& a, const E& b) { return StrictEquals(a, b); }
    static void Empty(VM&, AS3Value& out) { out.SetUndefined(); }
};

// The vector instance for one element policy. SetLength and the native members guard the fixed
// flag, while Append, AppendElement, RemoveAt and Resize do not test it, so a new caller of those
// four must call CheckNotFixed first where script may not change the length.
template <class P> class TypedVector final : public VectorInstance {
public:
    using E = typename P::E;

    explicit TypedVector(InstanceTraits* traits) : VectorInstance(traits) {}
    ~TypedVector() override { Release(); }

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override {
        VectorInstance::VisitChildren(collector, visitor);
        // Only object vectors hold values that can refer to other collected objects. Numbers have
        // no referents, and strings are kept alive by their reference counts.
        if constexpr (P::kKind == VectorKind::kObject) {
            for (AS3Value& v : elements_)
                v.VisitReferents(collector, visitor);
        }
    }

    uint32_t GetLength() const override { return uint32_t(elements_.GetSize()); }
    // There is no bounds check here; the index must be below GetLength(), and callers test it
    // first.
    void GetAt(uint32_t index, AS3Value& out) const override { P::ToValue(elements_[index], out); }
    // The loop's element reads and writes: one call, the element's own kind.
    bool GetIndexedElement(uint32_t index, AS3Value& out) override {
        // False only tells the caller that the index is outside the vector; no error is raised.
        // This does the same as the base method but reads the array directly, without the virtual
        // calls.
        if (index >= elements_.GetSize())
            return false;
        P::ToValue(elements_[index], out);
        return true;
    }
    bool SetIndexedElement(uint32_t index, const AS3Value& value) override {
        if (index >= elements_.GetSize())
            return false;
        // The result of SetAt is dropped: true means the index was in range, and a conversion
        // error shows only as the VM's pending exception.
        SetAt(index, value);
        return true;
    }

    bool SetLength(uint32_t n) override {
        // The fixed test lives here and not in Resize, so that the destructor can still empty a
        // fixed vector.
        if (!CheckNotFixed())
            return false;
        return Resize(n);
    }

    bool SetAt(uint32_t index, const AS3Value& value) override {
        VM& vm = GetVM();
        const uint32_t size = GetLength();
        // Writing at the index equal to the length appends, unless the vector is fixed. With
        // length 3, index 3 grows it to 4 and index 4 raises RangeError 1125; a fixed vector of
        // length 3 refuses index 3 as well.
        if ((fixed_ && index >= size) || index > size)
            return IndexOutOfRange(vm, index, size);
        if (index == size && !SetLength(size + 1))
            return false;
        // The value is converted into a local because conversion can run script, which may resize
        // this vector and move its storage; no reference into the array may be held across it.
        E e = P::Default(vm);
        if (!P::FromValue(vm, GetElementClass(), value, e))
            return CoerceFailed(vm, value);
        // The length is read again after the conversion. If script shortened the vector in the
        // meantime, the value is dropped and the call still returns true.
        if (index < GetLength())
            elements_[index] = std::move(e);
        return true;
    }

    bool RemoveAt(uint32_t index) override {
        if (index >= GetLength())
            return false;
        // Moved out first, so that when its last reference goes and a destructor runs, the array
        // is already closed up and consistent.
        E gone = std::move(elements_[index]);
        (void)gone; // released after the element left the block
        elements_.RemoveAt(index);
        return true;
    }

    bool Append(const AS3Value& value) override {
        VM& vm = GetVM();
        // Converts before touching the array, so a refused value leaves the vector as it was.
        E e = P::Default(vm);
        if (!P::FromValue(vm, GetElementClass(), value, e))
            return CoerceFailed(vm, value);
        return AppendElement(std::move(e));
    }

    // Adds an element already in stored form, with no conversion. Concat, Slice and Splice use it
    // when source and target have the same element type.
    bool AppendElement(E&& e) {
        if (!elements_.PushBack(std::move(e)))
            return ThrowAndFail(GetVM(), ErrorClass::kMemoryError, 1000);
        return true;
    }
    bool Resize(uint32_t n) {
        // Cut from the end one by one: releases may run destructors that look at this vector.
        while (elements_.GetSize() > n) {
            // The local lives until the end of the loop body, so the element is released after
            // PopBack has shortened the array. Cutting 5 to 3 drops index 4, then index 3.
            E gone = std::move(elements_.Back());
            (void)gone;
            elements_.PopBack();
        }
        // Growth fills the new places with the policy's default: 0 for numbers, null for strings
        // and objects.
        if (n > elements_.GetSize() && !elements_.Resize(n, P::Default(GetVM())))
            return ThrowAndFail(GetVM(), ErrorClass::kMemoryError, 1000);
        if (n == 0)
            elements_.Clear();
        return true;
    }
    // Called by the destructor; going through Resize gives the same one-by-one release from the
    // end.
    void Release() { Resize(0); }

    // Gives direct access to the storage, past the bounds, fixed and conversion checks. Members
    // that use it must do those checks themselves and re-read the size after running script.
    Array<E>& Elements() { return elements_; }

private:
    // The conversion raised already (a script error) or the class refused the value.
    bool CoerceFailed(VM& vm, const AS3Value& value) {
        // ObjectPolicy may have raised its own error by now, and a script conversion may have
        // thrown, so TypeError 1034 is added only when nothing is pending.
        if (!vm.IsExceptionPending()) {
            ClassTraits* element = GetElementClass();
            CoercionFailed(vm, value, element ? element->GetInstanceTraits() : nullptr);
        }
        return false;
    }

    Array<E> elements_;
};

// Turns the script's this value into the typed vector the member was built for. A null return
// means TypeError 1034 has been raised, so a member must return at once. A vector of another
// element kind is refused too: an int member called on a uint vector fails the cast.
template <class P> TypedVector<P>* Receiver(VM& vm, const AS3Value& self) {
    auto* o = self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
    auto* v = o ? dynamic_cast<TypedVector<P>*>(o) : nullptr;
    if (!v) {
        // The two arrays run in parallel; the entry with the same position as P's kind names the
        // expected class in the error.
        const char* const names[] = {"__AS3__.vec.Vector.<int>", "__AS3__.vec.Vector.<uint>",
                                     "__AS3__.vec.Vector.<Number>", "__AS3__.vec.Vector.<String>",
                                     "__AS3__.vec.Vector.<*>"};
        const VectorKind kinds[] = {VectorKind::kInt, VectorKind::kUInt, VectorKind::kDouble,
                                    VectorKind::kString, VectorKind::kObject};
        const char* name = names[4];
        for (size_t i = 0; i < 5; ++i)
            if (kinds[i] == P::kKind)
                name = names[i];
        vm.ThrowError(ErrorClass::kTypeError, 1034, {vm.ErrorValueText(self), name});
    }
    return v;
}

// A new empty vector of v's class into out.
template <class P> TypedVector<P>* NewLike(TypedVector<P>& v, AS3Value& out) {
    // The traits are shared with v, so the new vector has the same element class. They also make
    // the static cast right, since MakeInstance picks the template by the kind stored in them. The
    // new vector is empty and not fixed, even if v is fixed.
    VectorInstance* r = NewVector(static_cast<InstanceTraits*>(v.GetTraits()), out);
    auto* typed = static_cast<TypedVector<P>*>(r);
    if (!typed)
        v.GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
    return typed;
}

// Members ------------------------------------------------------------------------------------------

template <class P> void LengthGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (auto* v = Receiver<P>(vm, self))
        result.SetUInt(v->GetLength());
}

template <class P> void LengthSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    uint32_t n = 0;
    // The bool result is not needed: when the vector is fixed or memory runs out, the error is
    // already raised on the VM.
    if (v && NativeArgs::Get(argc, argv, 0).ToUInt32(n))
        v->SetLength(n);
}

template <class P> void FixedGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (auto* v = Receiver<P>(vm, self))
        result.SetBool(v->IsFixed());
}

template <class P> void FixedSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (auto* v = Receiver<P>(vm, self))
        v->SetFixed(NativeArgs::Get(argc, argv, 0).ToBoolean());
}

template <class P> bool JoinWith(VM& vm, TypedVector<P>& v, const RIr::ASStringEntry* sep, AS3Value& result) {
    StringManager& sm = vm.GetStringManager();
    // A vector that holds itself, here or further in, ends its cycle as an array does.
    ArrayOps::JoinEntry entry = ArrayOps::JoinEnter(vm, &v);
    if (entry != ArrayOps::JoinEntry::kEntered) {
        if (entry == ArrayOps::JoinEntry::kSkipped)
            result.SetString(sm.GetEmptyString());
        return entry == ArrayOps::JoinEntry::kSkipped;
    }
    StringBuilder buffer;
    AS3Value keep(static_cast<GCObject*>(&v));
    bool ok = true;
    // The length is read on each round, because turning an element into text can run script that
    // changes this vector.
    for (uint32_t i = 0; ok && i < v.GetLength(); ++i) {
        QuitPoll::Check();
        // The separator goes before each element but the first, so there is none at the end. A
        // null sep leaves it out: 1, 2, 3 joins as 123.
        if (i > 0 && sep)
            buffer.AppendBuffer(sep->chars, ptrdiff_t(sep->size));
        AS3Value e;
        v.GetAt(i, e);
        // Null elements are written as the text null, so the values 1, null, 2 joined by a comma
        // give 1,null,2.
        if (e.IsNull()) {
            buffer.AppendBuffer("null", 4);
            continue;
        }
        // Text conversion may report failure by its result or by a pending exception, so both are
        // tested; either ends the loop.
        ok = e.AppendToStringBuffer(buffer) && !vm.IsExceptionPending();
    }
    ArrayOps::JoinLeave();
    if (ok)
        result.SetString(sm.CreateResult(buffer.GetData(), buffer.GetSize()));
    return ok;
}

template <class P> void ToStringThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (auto* v = Receiver<P>(vm, self)) {
        // Serves both toString and toLocaleString, which appear in the member table with this same
        // function.
        RIr::ASString comma = vm.GetStringManager().CreateFromCString(",");
        JoinWith(vm, *v, comma.GetEntry(), result);
    }
}

template <class P> void Join(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    if (!v)
        return;
    StringManager& sm = vm.GetStringManager();
    RIr::ASString sep = sm.CreateFromCString(",");
    if (argc > 0) {
        // A null separator (as the String argument it is converted to) joins without one.
        if (argv[0].IsNullOrUndefined()) {
            sep = sm.GetNullString();
        } else {
            RIr::ASString text = sm.GetEmptyString();
            if (!argv[0].ToString(text))
                return;
            sep = text;
        }
    }
    const RIr::ASStringEntry* e = sep.GetEntry();
    // The null string is recognised by its node in the pool, not by a null pointer, and is passed
    // on as a null separator. The local sep keeps the node alive during the join.
    JoinWith(vm, *v, e == e->pool->GetNullEntry() ? nullptr : e, result);
}

enum class Walk { kEvery, kSome, kForEach, kMap, kFilter };

// Function values, closures and objects may be called; other kinds raise TypeError 1034.
bool CheckCallback(VM& vm, const AS3Value& fn) {
    if (IsCallableValueKind(fn) || fn.IsObject())
        return true;
    return ThrowAndFail(vm, ErrorClass::kTypeError, 1034, {vm.ErrorValueText(fn), "Function"});
}

// One body for every, some, forEach, map and filter, chosen at compile time by kWalk. It calls the
// function with the element, its index and the vector, and builds the answer in out, which reaches
// result only if no exception is pending.
template <class P, Walk kWalk>
void WalkThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    if (!v)
        return;
    const AS3Value& fn = NativeArgs::Get(argc, argv, 0);
    const AS3Value& thisValue = NativeArgs::Get(argc, argv, 1);
    AS3Value out;
    TypedVector<P>* gathered = nullptr;
    // map and filter gather into a new vector of the same class, so what map's function returns is
    // converted to this vector's element type.
    if (kWalk == Walk::kMap || kWalk == Walk::kFilter) {
        gathered = NewLike(*v, out);
        if (!gathered)
            return;
    } else if (kWalk != Walk::kForEach) {
        out.SetBool(false);
    }
    // A null function is not an error: every and some then give false, and map and filter give an
    // empty vector. A value that cannot be called raises TypeError 1034 and leaves result alone.
    if (fn.IsNullOrUndefined() || !CheckCallback(vm, fn)) {
        if (!vm.IsExceptionPending())
            result = std::move(out);
        return;
    }
    // Without a receiver argument, the function value itself is passed as the receiver.
    const AS3Value& receiver = thisValue.IsNullOrUndefined() ? fn : thisValue;
    AS3Value vectorValue(static_cast<GCObject*>(v));
    const bool reread = kWalk == Walk::kMap || kWalk == Walk::kFilter;
    const uint32_t count = v->GetLength();
    bool completed = true;
    ScriptCallback call(vm, fn, receiver, 3);
    // map and filter follow the current length, so elements the function pushes are visited too.
    // The others stop at the count taken before the first call. With 3 elements and a function
    // that pushes once on its first call, map makes 4 calls and forEach 3.
    for (uint32_t i = 0; reread ? i < v->GetLength() : i < count; ++i) {
        if (i >= v->GetLength())
            break; // shortened by a call: nothing is read past the current length
        AS3Value element;
        v->GetAt(i, element);
        // An index that fits an int passes as one (the same number), as Array's iterations do.
        const AS3Value index = i <= uint32_t(INT32_MAX) ? AS3Value(int32_t(i)) : AS3Value(i);
        const AS3Value* args[3] = {&element, &index, &vectorValue};
        AS3Value r;
        if (!call.Call(args, r))
            return;
        // Only the Boolean true lets every go on. Another value, even a non-zero number, ends it
        // with false; an empty vector gives true.
        if (kWalk == Walk::kEvery && !(r.GetKind() == AS3Value::kBoolean && r.AsBool())) {
            completed = false;
            break;
        }
        // some goes on only past the Boolean false: true ends it with true, anything else with
        // false.
        if (kWalk == Walk::kSome && !(r.GetKind() == AS3Value::kBoolean && !r.AsBool())) {
            out.SetBool(r.GetKind() == AS3Value::kBoolean);
            break;
        }
        if (kWalk == Walk::kMap && !gathered->Append(r))
            return;
        // filter keeps an element only for the Boolean true, and reads it again after the call. If
        // the function replaced the element, the new value is kept; if it cut the vector below
        // this index, nothing is added.
        if (kWalk == Walk::kFilter && r.GetKind() == AS3Value::kBoolean && r.AsBool() && i < v->GetLength()) {
            AS3Value e;
            v->GetAt(i, e);
            if (!gathered->Append(e))
                return;
        }
    }
    // Set after the loop, so that every on a vector with no elements replaces the earlier false by
    // true.
    if (kWalk == Walk::kEvery)
        out.SetBool(completed);
    if (!vm.IsExceptionPending())
        result = std::move(out);
}

template <class P> void Push(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    if (!v || !v->CheckNotFixed())
        return;
    // Arguments are converted and appended one at a time, so those before a refused argument stay
    // in the vector.
    for (uint32_t i = 0; i < argc; ++i) {
        if (!v->Append(argv[i]))
            return;
    }
    result.SetUInt(v->GetLength());
}

template <class P>
void Unshift(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    if (!v || !v->CheckNotFixed())
        return;
    // Each argument is coerced to the element type, as push does (1 goes into a Vector.<uint>);
    // a value the type cannot take raises TypeError 1034.
    Array<typename P::E> items;
    // Conversion of the whole argument list comes before the first change to the vector. A refused
    // argument therefore leaves it untouched, unlike push.
    for (uint32_t i = 0; i < argc; ++i) {
        typename P::E e = P::Default(vm);
        if (!P::FromValue(vm, v->GetElementClass(), argv[i], e)) {
            if (!vm.IsExceptionPending()) {
                ClassTraits* element = v->GetElementClass();
                CoercionFailed(vm, argv[i], element ? element->GetInstanceTraits() : nullptr);
            }
            return;
        }
        if (!items.PushBack(std::move(e))) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return;
        }
    }
    Array<typename P::E>& el = v->Elements();
    Array<typename P::E> joined;
    // Sizes are read after the conversions, which can run script. Reserving the full space first
    // means the moves below need no further memory; a failure halfway would leave the vector with
    // moved-from elements.
    if (!joined.Reserve(items.GetSize() + el.GetSize())) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    for (auto& e : items)
        joined.PushBack(std::move(e));
    for (auto& e : el)
        joined.PushBack(std::move(e));
    // The swap installs the new order in one step, and the old block goes when joined is
    // destroyed. For a vector 3, 4 and arguments 1, 2, items holds 1, 2 and joined becomes 1, 2,
    // 3, 4.
    el.Swap(joined);
    result.SetUInt(v->GetLength());
}

template <class P>
void Concat(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    AS3Value out;
    TypedVector<P>* r = v ? NewLike(*v, out) : nullptr;
    if (!r)
        return;
    result = out; // the new vector is the result from here on
    // Copies elements in stored form, which needs no conversion because source and result share
    // one class. The copy is made first so that the source keeps its own element. Passing the
    // receiver as an argument works, since r is a separate vector.
    auto appendAll = [&](TypedVector<P>& from) {
        for (uint32_t i = 0; i < from.GetLength(); ++i) {
            typename P::E e = from.Elements()[i];
            if (!r->AppendElement(std::move(e)))
                return false;
        }
        return true;
    };
    if (!appendAll(*v))
        return;
    for (uint32_t i = 0; i < argc; ++i) {
        Traits* t = vm.GetValueInstanceTraits(argv[i]);
        // VectorInstanceTraits sets kFlagInherited on itself, so vectors pass this test; the
        // traits comparison below then decides which vector class it is.
        const bool arrayLike =
            argv[i].IsObject() && argv[i].AsObject() && t && (t->GetFlags() & Traits::kFlagInherited);
        // An array that passes the flag test gets Error 1001, while other unsuitable arguments get
        // the usual TypeError 1034.
        if (arrayLike && ArrayInstance::FromValue(argv[i])) {
            vm.ThrowError(ErrorClass::kError, 1001, {"__AS3__.vec::Vector/concat()"});
            return;
        }
        // The traits must be the very same object, which is what allows the static cast below. A
        // uint vector given to an int vector's concat is refused even though its values could be
        // converted.
        if (!arrayLike || t != v->GetTraits()) {
            CoercionFailed(vm, argv[i], v->GetTraits());
            return;
        }
        if (!appendAll(*static_cast<TypedVector<P>*>(argv[i].AsObject())))
            return;
    }
}

template <class P, bool kFront>
void PopOrShift(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    auto* v = Receiver<P>(vm, self);
    if (!v || !v->CheckNotFixed())
        return;
    if (v->GetLength() == 0) {
        // An empty vector is not an error; the result is the policy's Empty value, such as 0 for
        // int or undefined for objects.
        P::Empty(vm, result);
        return;
    }
    uint32_t at = kFront ? 0 : v->GetLength() - 1;
    AS3Value e;
    // The value is copied out before RemoveAt, which releases the stored element, and result is
    // set last, once the vector is already shorter.
    v->GetAt(at, e);
    v->RemoveAt(at);
    result = std::move(e);
}

template <class P> void Reverse(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    auto* v = Receiver<P>(vm, self);
    if (!v)
        return;
    auto& el = v->Elements();
    // Swaps in from both ends. With 5 elements it swaps 0 with 4 and 1 with 3, then stops at the
    // middle. The n > 0 test is needed because n - 1 is unsigned and would wrap for an empty
    // vector.
    for (size_t i = 0, n = el.GetSize(); n > 0 && i < n - 1 - i; ++i)
        std::swap(el[i], el[n - 1 - i]);
    result.SetObject(v);
}

template <class P> void Slice(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    AS3Value out;
    TypedVector<P>* r = v ? NewLike(*v, out) : nullptr;
    if (!r)
        return;
    result = out;
    int32_t start = 0, end = int32_t(kSliceDefaultEnd);
    if ((argc > 0 && !argv[0].ToInt32(start)) || (argc > 1 && !argv[1].ToInt32(end)))
        return;
    const int32_t length = int32_t(v->GetLength());
    // Negative positions count from the end, and a start before the first element becomes 0. With
    // length 5, slice(-2) copies indexes 3 and 4, and slice(1, -1) copies 1 to 3.
    if (start < 0)
        start = std::max(start + length, 0);
    if (end < 0)
        end += length;
    // If end is still negative after adding the length, or not above start, the loop does not run
    // and the result is an empty vector.
    end = std::min(end, length);
    for (int32_t i = start; i < end; ++i) {
        // The element is copied, not moved, because the source vector must stay as it was.
        typename P::E e = v->Elements()[size_t(i)];
        if (!r->AppendElement(std::move(e)))
            return;
    }
}

template <class P>
void Splice(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    if (!v || !v->CheckNotFixed())
        return;
    // Positions are kept in 64 bits, so that adding an unsigned count to start cannot overflow.
    const int64_t length = v->GetLength();
    int32_t start32 = 0;
    if (argc > 0 && !argv[0].ToInt32(start32))
        return;
    // A negative start counts from the end: -2 with length 5 becomes 3. It can remain negative,
    // and that case is handled further down.
    int64_t start = start32 < 0 ? start32 + length : start32;
    int64_t count;
    if (argc < 2) {
        // Without a count, the cut runs to the end. With no arguments at all, start is 0 and the
        // whole vector is moved out.
        count = length - start;
    } else {
        uint32_t c = 0;
        if (!argv[1].ToUInt32(c))
            return;
        count = c;
        // The end of the cut is checked in 32 bits. With length 5, start 3 and count 1 give 4 and
        // pass, while start 3 and count 4 give 7 and raise RangeError 1125. This happens before
        // anything is moved, so the vector stays whole.
        const int32_t sum = int32_t(uint32_t(start) + c);
        if (sum < 0 || uint32_t(sum) > uint32_t(length)) {
            IndexOutOfRange(vm, uint32_t(sum), uint64_t(length));
            return;
        }
    }
    AS3Value out;
    TypedVector<P>* r = NewLike(*v, out);
    if (!r)
        return;
    result = out;
    // A start outside the vector gives the empty result already set, and extra arguments are not
    // inserted.
    if (start > length || start < 0)
        return;
    auto& el = v->Elements();
    // The count can be larger than what is left, so the end is held to the length.
    const int64_t end = std::min(length, start + std::max<int64_t>(count, 0));
    for (int64_t i = start; i < end; ++i) {
        // Removed elements are moved into the result. The places left behind hold moved-from
        // elements until RemoveRange below drops them.
        typename P::E e = std::move(el[size_t(i)]);
        if (!r->AppendElement(std::move(e)))
            return;
    }
    if (end > start)
        el.RemoveRange(size_t(start), size_t(end - start));
    if (argc > 2) {
        size_t at = std::min<size_t>(size_t(start), el.GetSize());
        // The position advances with each insert, so the new elements keep their argument order.
        // For 1, 2, 3, 4, splice(1, 2, 8, 9) removes 2 and 3, then puts 8 at index 1 and 9 at
        // index 2, giving 1, 8, 9, 4. Arguments inserted before a refused one stay.
        for (uint32_t k = 2; k < argc; ++k, ++at) {
            typename P::E e = P::Default(vm);
            if (!P::FromValue(vm, v->GetElementClass(), argv[k], e)) {
                if (!vm.IsExceptionPending()) {
                    ClassTraits* element = v->GetElementClass();
                    CoercionFailed(vm, argv[k], element ? element->GetInstanceTraits() : nullptr);
                }
                return;
            }
            if (!el.InsertAt(at, e)) {
                vm.ThrowError(ErrorClass::kMemoryError, 1000);
                return;
            }
        }
    }
}

template <class P, bool kLast>
void IndexOfThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* v = Receiver<P>(vm, self);
    if (!v)
        return;
    // The value arrives as the element type; an object vector's takes any value (compared
    // strictly, never coerced to the element class).
    typename P::E want = P::Default(vm);
    const AS3Value& value = NativeArgs::Get(argc, argv, 0);
    // The last-index search starts from the largest int, which is cut to the last element below.
    int32_t start = kLast ? 0x7FFFFFFF : 0;
    bool converted;
    if constexpr (P::kKind == VectorKind::kObject) {
        want = value;
        converted = true;
    } else {
        converted = P::FromValue(vm, v->GetElementClass(), value, want);
    }
    // A failed conversion returns without setting a result.
    if (!converted || (argc > 1 && !argv[1].ToInt32(start)))
        return;
    const int64_t length = v->GetLength();
    int64_t i = start;
    // A negative start counts from the end; indexOf from before the start searches it all.
    if (i < 0)
        i += length;
    if (!kLast && i < 0)
        i = 0;
    auto& el = v->Elements();
    int32_t found = -1;
    if (!kLast) {
        for (; i >= 0 && i < length; ++i) {
            if (P::Equal(el[size_t(i)], want)) {
                found = int32_t(i);
                break;
            }
        }
    } else {
        // The start is held to the last index. For an empty vector that is -1, so the loop ends at
        // once.
        for (i = std::min(i, length - 1); i >= 0; --i) {
            if (P::Equal(el[size_t(i)], want)) {
                found = int32_t(i);
                break;
            }
        }
    }
    result.SetInt(found);
}

// Sort --------------------------------------------------------------------------------------------

template <class P> void Sort(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Sorts a list of indexes over copied values and writes back only at the end. The argument is
    // either a compare function or a number of option flags. The result is the vector itself, a
    // new sorted vector when the indexed flag is set, or null when unique was asked for and two
    // elements compare equal.
    auto* v = Receiver<P>(vm, self);
    if (!v)
        return;
    if (argc < 1) {
        const RIr::ASString owner = v->GetTraits()->GetQualifiedName(false);
        String method(owner.ToCStr(), owner.GetSize());
        method += "/sort()";
        vm.ThrowError(ErrorClass::kArgumentError, 1063,
                      {method, ErrorArg::Number(1), ErrorArg::Number(argc)});
        return;
    }
    const AS3Value& arg = argv[0];
    // A function or a non-null object is used as the compare function, and the option flags then
    // stay 0. Anything else is read as the flags.
    const bool byFunction = IsCallableValueKind(arg) || (arg.IsObject() && arg.AsObject());
    int32_t options = 0;
    if (!byFunction && !arg.ToInt32(options)) {
        // The conversion's own error is cleared so that the script sees TypeError 1034 instead.
        vm.ClearException();
        vm.ThrowError(ErrorClass::kTypeError, 1034, {vm.ErrorValueText(arg), "Function"});
        result.SetNull();
        return;
    }
    AS3Value keep(static_cast<GCObject*>(v));
    // The elements are copied out first: a compare function that changes the vector cannot make
    // the sort read released values.
    const uint32_t n = v->GetLength();
    Array<AS3Value> values;
    Array<uint32_t> order;
    if (!values.Resize(n) || !order.Resize(n)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        v->GetAt(i, values[i]);
        order[i] = i;
    }
    // The sort permutes these indexes and leaves values in place. For 30, 10, 20 the order goes
    // from 0, 1, 2 to 1, 2, 0, and element k of the sorted sequence is values[r[k]].
    uint32_t* r = order.GetData();
    const bool descending = options & kSortDescending;
    bool unique = true;
    if (byFunction) {
        ScriptCompare cmp{vm, arg};
        if (n >= 2)
            QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return cmp(values[x], values[y]) < 0; });
    } else if (options & kSortNumeric) {
        // Keys are converted once before sorting, so script conversions run a single time per
        // element and the comparisons are plain number tests.
        Array<double> keys;
        if (!keys.Resize(n)) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!values[i].ToNumber(keys[i]))
                return; // the vector is left as it was
        }
        const double* key = keys.GetData();
        if (descending)
            QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return key[x] > key[y]; });
        else
            QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return key[x] < key[y]; });
        if (options & kSortUnique) {
            // After sorting, equal keys are neighbours, so comparing each pair of neighbours is
            // enough. NaN keys do not count as duplicates, since NaN is not equal to itself.
            for (uint32_t k = 1; unique && k < n; ++k)
                unique = !(key[r[k - 1]] == key[r[k]]);
        }
    } else {
        Array<RIr::ASString> keys;
        // The space is reserved up front, so the PushBack calls below need no further memory and
        // their results are not tested.
        if (!keys.Reserve(n)) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            RIr::ASString text = vm.GetStringManager().GetEmptyString();
            if (values[i].IsString())
                values[i].AsString(text);
            else if (!values[i].ToString(text))
                return;
            keys.PushBack(text);
        }
        const bool ci = options & kSortCaseInsensitive, locale = options & kSortLocale;
        auto cmp = [&](uint32_t x, uint32_t y) {
            // The descending flag is handled inside the comparison, so one sort call serves both
            // directions. The unique test reuses it, so with the case-insensitive flag two strings
            // that differ only in case count as equal.
            return StringSortCompare(descending, ci, locale, keys[x].GetEntry(), keys[y].GetEntry());
        };
        QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return cmp(x, y) < 0; });
        if (options & kSortUnique) {
            for (uint32_t k = 1; unique && k < n; ++k)
                unique = cmp(r[k - 1], r[k]) != 0;
        }
    }
    // The vector has not been written yet, so a failed unique test leaves its order unchanged.
    if (!unique) {
        result.SetNull();
        return;
    }
    if (options & kSortReturnIndexedArray) {
        // A new vector of this class holding the elements in sorted order; the vector stays.
        AS3Value out;
        TypedVector<P>* sorted = NewLike(*v, out);
        if (!sorted)
            return;
        for (uint32_t k = 0; k < n; ++k) {
            if (!sorted->Append(values[r[k]]))
                return;
        }
        result = std::move(out);
        return;
    }
    // Write back over the current length only: a compare function may have shortened it.
    auto& el = v->Elements();
    for (uint32_t k = 0; k < n && k < el.GetSize(); ++k) {
        typename P::E e = P::Default(vm);
        // The values came from this vector through GetAt and so already have the element's own
        // form; this puts them back into stored form.
        P::FromValue(vm, v->GetElementClass(), values[r[k]], e);
        el[k] = std::move(e);
    }
    result.SetObject(v);
}

// Elements are converted by each method to the vector's own type, so element arguments stay
// untyped here; the callbacks are Functions (some's excepted) and their receivers null when left out.
const NativeArgType* const kVecSigVoidOfBoolean[] = {nullptr, &kArgTypeBoolean};
// In these signatures the first entry is the result type and the rest are the arguments in order.
// A null entry sets no type, as for the search value in kVecSigIndexOf.
const NativeArgType* const kVecSigJoin[] = {&kArgTypeString, &kArgTypeString};
const NativeArgType* const kVecSigEvery[] = {&kArgTypeBoolean, &kArgTypeFunction, &kArgTypeObject};
const NativeArgType* const kVecSigSome[] = {&kArgTypeBoolean, nullptr, &kArgTypeObject};
const NativeArgType* const kVecSigForEach[] = {nullptr, &kArgTypeFunction, &kArgTypeObject};
const NativeArgType* const kVecSigAnyOfCallback[] = {nullptr, &kArgTypeFunction, &kArgTypeObject};
const NativeArgType* const kVecSigAny[] = {nullptr};
const NativeArgType* const kVecSigAnyOfAny[] = {nullptr, nullptr};
const NativeArgType* const kVecSigIndexOf[] = {&kArgTypeInt, nullptr, &kArgTypeInt};
const NativeArgDefault kVecJoinDefault[] = {{1, 0, 0.0, ","}};
const NativeArgDefault kVecCallbackDefault[] = {kDefaultNull};
const NativeArgDefault kVecIndexOfDefault[] = {kDefaultInt0};
// Makes lastIndexOf start from the end when the script gives no start; IndexOfThunk cuts the value
// down to the last index.
const NativeArgDefault kVecLastIndexOfDefault[] = {{3, 0x7FFFFFFF, 0.0, nullptr}};

// The 23 members, in the order every vector class lists them.
template <class P> struct Members {
    // No argument limits are given here, so the members that use it, such as push and splice, read
    // argc themselves.
    static constexpr uint32_t kAny = PackMethod(NativeMethodDesc::kMethod);
    static constexpr uint32_t kOneOrTwo = PackMethod(NativeMethodDesc::kMethod, 1, 2);
    static constexpr uint32_t kOneOrTwoDefault = PackMethod(NativeMethodDesc::kMethod, 1, 2, 1);
    static constexpr uint32_t kNone = PackMethod(NativeMethodDesc::kMethod, 0, 0);
    // The length getter must stay first: IsVectorLengthGetter recognises it by the address of
    // entry 0.
    static constexpr NativeMethodDesc kTable[] = {
        {LengthGet<P>, kSigUInt, "length", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
        {LengthSet<P>, kSigVoidOfUInt, "length", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
        {FixedSet<P>, kVecSigVoidOfBoolean, "fixed", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
        {FixedGet<P>, kSigBoolean, "fixed", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
        {ToStringThunk<P>, kSigString, "toString", nullptr, kNone, nullptr},
        {ToStringThunk<P>, kSigString, "toLocaleString", nullptr, kNone, nullptr},
        {Join<P>, kVecSigJoin, "join", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1, 1), kVecJoinDefault},
        {WalkThunk<P, Walk::kEvery>, kVecSigEvery, "every", nullptr, kOneOrTwoDefault, kVecCallbackDefault},
        {WalkThunk<P, Walk::kForEach>, kVecSigForEach, "forEach", nullptr, kOneOrTwoDefault, kVecCallbackDefault},
        {WalkThunk<P, Walk::kMap>, kVecSigAnyOfCallback, "map", nullptr, kOneOrTwoDefault, kVecCallbackDefault},
        {Push<P>, nullptr, "push", nullptr, kAny, nullptr},
        {WalkThunk<P, Walk::kSome>, kVecSigSome, "some", nullptr, kOneOrTwoDefault, kVecCallbackDefault},
        {Unshift<P>, nullptr, "unshift", nullptr, kAny, nullptr},
        {Concat<P>, nullptr, "concat", nullptr, kAny, nullptr},
        {WalkThunk<P, Walk::kFilter>, kVecSigAnyOfCallback, "filter", nullptr, kOneOrTwoDefault, kVecCallbackDefault},
        {PopOrShift<P, false>, nullptr, "pop", nullptr, kNone, nullptr},
        {Reverse<P>, kVecSigAny, "reverse", nullptr, kNone, nullptr},
        {PopOrShift<P, true>, nullptr, "shift", nullptr, kNone, nullptr},
        {Slice<P>, nullptr, "slice", nullptr, kAny, nullptr},
        {Sort<P>, kVecSigAnyOfAny, "sort", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
        {Splice<P>, nullptr, "splice", nullptr, kAny, nullptr},
        {IndexOfThunk<P, false>, kVecSigIndexOf, "indexOf", nullptr, kOneOrTwoDefault, kVecIndexOfDefault},
        {IndexOfThunk<P, true>, kVecSigIndexOf, "lastIndexOf", nullptr, kOneOrTwoDefault, kVecLastIndexOfDefault},
    };
    static constexpr uint16_t kCount = uint16_t(sizeof kTable / sizeof kTable[0]);
};

const NativeTypeDesc* const kNoInterfaces[] = {nullptr};
constexpr uint32_t kDynamicFinal =
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic | NativeTypeDesc::kFlagFinal;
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

// The description records the size of the typed instance, because MakeInstance constructs a
// TypedVector<P> in the block allocated for it.
template <class P> constexpr NativeTypeDesc MakeType(const char* name) {
    return {kDynamicFinal,
            uint16_t(sizeof(TypedVector<P>)),
            0,
            0,
            Members<P>::kCount,
            0,
            0,
            name,
            "__AS3__.vec",
            &kObjectParent,
            kNoInterfaces};
}

const NativeTypeDesc kVectorIntType = MakeType<IntPolicy>("Vector$int");
const NativeTypeDesc kVectorUIntType = MakeType<UIntPolicy>("Vector$uint");
const NativeTypeDesc kVectorDoubleType = MakeType<DoublePolicy>("Vector$double");
const NativeTypeDesc kVectorStringType = MakeType<StringPolicy>("Vector$String");
const NativeTypeDesc kVectorObjectType = MakeType<ObjectPolicy>("Vector$object");
// Only supplies the member table for classes made by InstantiateVectorClass. It has no make
// function, and MakeVectorClass gives null for its type.
const NativeClassDesc kVectorObjectClassDesc = {
    &kVectorObjectType, nullptr, nullptr, nullptr, Members<ObjectPolicy>::kTable, nullptr};

// Allocates zeroed memory and constructs the class object on it for the given traits. Null means
// there was no memory. Callers only test the pointer and go on with the traits.
template <class C = VectorClass> C* MakeClassObject(ClassTraits* traits) {
    void* block = Memory::Alloc(sizeof(C), kStatVectorClassObject);
    if (!block)
        return nullptr;
    memset(block, 0, sizeof(C));
    return ::new (block) C(traits);
}

// The generic class: plain object instance traits (no element store, no type code).
ClassTraits* MakeGenericVectorClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClass(vm, desc,
                           [](ClassTraits* traits) { return MakeClassObject<GenericVectorClass>(traits) != nullptr; });
}

const NativeTypeDesc kVectorGenericType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic |
                                               NativeTypeDesc::kFlagFinal,
                                           64,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           "Vector",
                                           "__AS3__.vec",
                                           &kObjectParent,
                                           kNoInterfaces};

// Maps the storage kind to the type code kept in the traits. The default case covers object
// vectors.
uint32_t TypeCodeOf(VectorKind kind) {
    switch (kind) {
    case VectorKind::kInt:
        return kTypeVectorInt;
    case VectorKind::kUInt:
        return kTypeVectorUInt;
    case VectorKind::kDouble:
        return kTypeVectorDouble;
    case VectorKind::kString:
        return kTypeVectorString;
    default:
        return kTypeVectorObject;
    }
}

} // namespace vector_class

// Vector without a type argument. It has no members of its own, and constructing it raises an
// error; script gets a usable class through ApplyVectorTypeArgument.
const NativeClassDesc kVectorClassDesc = {
    &vector_class::kVectorGenericType, vector_class::MakeGenericVectorClass, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kVectorIntClassDesc = {&vector_class::kVectorIntType,
                                             MakeVectorClass,
                                             nullptr,
                                             nullptr,
                                             vector_class::Members<vector_class::IntPolicy>::kTable,
                                             nullptr};
const NativeClassDesc kVectorUIntClassDesc = {&vector_class::kVectorUIntType,
                                              MakeVectorClass,
                                              nullptr,
                                              nullptr,
                                              vector_class::Members<vector_class::UIntPolicy>::kTable,
                                              nullptr};
const NativeClassDesc kVectorDoubleClassDesc = {&vector_class::kVectorDoubleType,
                                                MakeVectorClass,
                                                nullptr,
                                                nullptr,
                                                vector_class::Members<vector_class::DoublePolicy>::kTable,
                                                nullptr};
const NativeClassDesc kVectorStringClassDesc = {&vector_class::kVectorStringType,
                                                MakeVectorClass,
                                                nullptr,
                                                nullptr,
                                                vector_class::Members<vector_class::StringPolicy>::kTable,
                                                nullptr};

bool IsVectorLengthGetter(const NativeMethodDesc* desc) {
    using namespace vector_class;
    // Compares addresses, not names, so each of the five policies has its own entry to test. A new
    // element policy must be added here as well.
    return desc == &Members<IntPolicy>::kTable[0] || desc == &Members<UIntPolicy>::kTable[0] ||
           desc == &Members<DoublePolicy>::kTable[0] || desc == &Members<StringPolicy>::kTable[0] ||
           desc == &Members<ObjectPolicy>::kTable[0];
}

// Traits ------------------------------------------------------------------------------------------

VectorInstanceTraits::VectorInstanceTraits(VM& vm, const NativeClassDesc& desc, VectorKind kind,
                                           ClassTraits* elementClass)
    : InstanceTraits(vm, desc), kind_(kind), elementClass_(elementClass) {
    SetTypeCode(vector_class::TypeCodeOf(kind));
    // Concat tests this flag when it checks its arguments, so a vector class without it would be
    // refused there.
    SetFlag(kFlagInherited, true);
}

VectorInstanceTraits::VectorInstanceTraits(VM& vm, const RIr::ASString& name, Namespace* ns, Traits* parent,
                                           ClassTraits* elementClass)
    : InstanceTraits(vm, name, ns, parent, true, true), kind_(VectorKind::kObject),
      elementClass_(elementClass) {
    SetTypeCode(kTypeVectorObject);
    SetFlag(kFlagInherited, true);
    // This constructor has no type description to take the size from, so it is set by hand. It
    // must be the size of the object-policy vector, which MakeInstance constructs for this kind.
    SetInstanceSize(uint32_t(sizeof(vector_class::TypedVector<vector_class::ObjectPolicy>)));
}

VectorInstanceTraits::~VectorInstanceTraits() {
    elementClass_.Reset();
}

void VectorInstanceTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    InstanceTraits::VisitChildren(collector, visitor);
    // The traits hold the element class, so the collector must be told of it in addition to what
    // the base class reports.
    elementClass_.Visit(collector, visitor);
}

// Constructs the TypedVector that belongs to kind_. Receiver checks its type by dynamic_cast, but
// NewLike casts without a check and relies on this switch. False means no memory, and no error is
// raised here; callers do that.
bool VectorInstanceTraits::MakeInstance(AS3Value& out) {
    void* block = AllocInstance();
    if (!block)
        return false;
    AS3Object* o = nullptr;
    switch (kind_) {
    case VectorKind::kInt:
        o = ::new (block) vector_class::TypedVector<vector_class::IntPolicy>(this);
        break;
    case VectorKind::kUInt:
        o = ::new (block) vector_class::TypedVector<vector_class::UIntPolicy>(this);
        break;
    case VectorKind::kDouble:
        o = ::new (block) vector_class::TypedVector<vector_class::DoublePolicy>(this);
        break;
    case VectorKind::kString:
        o = ::new (block) vector_class::TypedVector<vector_class::StringPolicy>(this);
        break;
    case VectorKind::kObject:
        o = ::new (block) vector_class::TypedVector<vector_class::ObjectPolicy>(this);
        break;
    }
    // The new object's first reference passes to out, so no further count is added.
    out.SetObjectNoAddRef(o);
    return true;
}

void VectorInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    auto* v = dynamic_cast<VectorInstance*>(object);
    if (!v || argc == 0)
        return;
    uint32_t length = 0;
    // The length is set before the fixed flag, because SetLength refuses a fixed vector. A call
    // with 3 and true gives three default elements and then fixes the length. If the length fails,
    // the flag is not touched.
    if (!argv[0].ToUInt32(length) || !v->SetLength(length))
        return;
    if (argc >= 2)
        v->SetFixed(argv[1].ToBoolean());
}

ClassTraits* MakeVectorClass(VM& vm, const NativeClassDesc& desc) {
    VectorKind kind;
    VM::BuiltinClass element;
    // The four descriptions are told apart by the address of their type. Another type gives null,
    // since object vectors are built by InstantiateVectorClass.
    if (desc.type == &vector_class::kVectorIntType) {
        kind = VectorKind::kInt, element = VM::kClassInt;
    } else if (desc.type == &vector_class::kVectorUIntType) {
        kind = VectorKind::kUInt, element = VM::kClassUInt;
    } else if (desc.type == &vector_class::kVectorDoubleType) {
        kind = VectorKind::kDouble, element = VM::kClassNumber;
    } else if (desc.type == &vector_class::kVectorStringType) {
        kind = VectorKind::kString, element = VM::kClassString;
    } else {
        return nullptr;
    }
    auto* classTraits = new ClassTraits(vm, desc);
    if (!classTraits)
        return nullptr;
    auto* instanceTraits = new VectorInstanceTraits(vm, desc, kind, vm.GetBuiltinClassTraits(element));
    if (!instanceTraits) {
        classTraits->Release();
        return nullptr;
    }
    // From here on the instance traits belong to the class traits, so the failure path below
    // releases only the latter.
    classTraits->SetInstanceTraits(instanceTraits);
    if (!vector_class::MakeClassObject(classTraits)) {
        classTraits->Release();
        return nullptr;
    }
    return classTraits;
}

// Finds or builds the vector class for an element class that has no packed storage of its own.
// Null means failure, or an element class without instance traits.
ClassTraits* InstantiateVectorClass(VM& vm, ClassTraits* elementClass) {
    if (!elementClass || !elementClass->GetInstanceTraits())
        return nullptr;
    StringManager& sm = vm.GetStringManager();
    InstanceTraits* eit = elementClass->GetInstanceTraits();
    // The class is looked up by name: an element whose qualified name is Foo gives Vector$Foo.
    RIr::ASString name = sm.CreateFromCString("Vector$").Concat(eit->GetQualifiedName(false));
    GCPtr<Namespace> ns;
    ns.Adopt(vm.MakeInternedNamespace(0, sm.CreateFromCString("__AS3__.vec")));
    if (!ns)
        return nullptr;
    VMAppDomain* domain = vm.GetCurrentAppDomain();
    // Returning the existing class keeps one traits object per name in the domain. Concat and
    // VectorClass::Call compare traits by pointer, so a second copy would make two vectors of the
    // same type incompatible.
    if (ClassTraits* found = domain->FindClassTraitsByName(name.GetEntry(), ns.Get()))
        return found;
    ClassTraits* objectClass = vm.GetBuiltinClassTraits(VM::kClassObject);
    GCPtr<ClassTraits> classTraits;
    classTraits.Adopt(new ClassTraits(vm, objectClass));
    if (!classTraits)
        return nullptr;
    auto* it = new VectorInstanceTraits(vm, name, ns.Get(), vm.GetObjectInstanceTraits(), elementClass);
    if (!it)
        return nullptr;
    classTraits->SetInstanceTraits(it);
    // These members come from the object policy whatever the element class is; the class itself is
    // enforced later by ObjectPolicy::FromValue through the traits.
    for (const NativeMethodDesc& m : vector_class::Members<vector_class::ObjectPolicy>::kTable) {
        if (!it->AddNativeMethod(&vector_class::kVectorObjectClassDesc, m))
            return nullptr;
    }
    // Registration comes last, so a half-built class cannot be found by name. On an earlier
    // failure, classTraits drops the new class on return.
    if (!vector_class::MakeClassObject(classTraits.Get()) ||
        !domain->AddClassTraits(name, ns.Get(), classTraits.Get()))
        return nullptr;
    return classTraits.Get(); // the domain's table keeps it
}

ClassTraits* ApplyVectorTypeArgument(VM& vm, uint32_t argc, const AS3Value* argv) {
    if (argc != 1) {
        vm.ThrowError(ErrorClass::kTypeError, 1128,
                      {"__AS3__.vec::Vector", ErrorArg::Number(1), ErrorArg::Number(argc)});
        return nullptr;
    }
    const AS3Value& arg = argv[0];
    ClassTraits* element;
    // A null or undefined type argument stands for the untyped vector, whose element class is
    // Object.
    if (arg.IsNullOrUndefined()) {
        element = vm.GetBuiltinClassTraits(VM::kClassObject);
    } else if (arg.IsObject() && static_cast<AS3Object*>(arg.AsObject())->IsClassObject()) {
        element = static_cast<Class*>(arg.AsObject())->GetClassTraits();
    } else {
        // A value that is not a class object cannot name an element type and raises TypeError
        // 1107.
        vm.ThrowError(ErrorClass::kTypeError, 1107);
        return nullptr;
    }
    return VectorClassOfElement(vm, element);
}

ClassTraits* VectorClassOfElement(VM& vm, ClassTraits* element) {
    InstanceTraits* it = element ? element->GetInstanceTraits() : nullptr;
    // int, uint, Number and String have ready-made classes with packed storage. Other elements go
    // to InstantiateVectorClass, as does a null element, for which it returns null.
    switch (it ? it->GetTypeCode() : kTypeOther) {
    case kTypeInt:
        return vm.GetBuiltinClassTraits(VM::kClassVectorInt);
    case kTypeUInt:
        return vm.GetBuiltinClassTraits(VM::kClassVectorUInt);
    case kTypeNumber:
        return vm.GetBuiltinClassTraits(VM::kClassVectorDouble);
    case kTypeString:
        return vm.GetBuiltinClassTraits(VM::kClassVectorString);
    default:
        return InstantiateVectorClass(vm, element);
    }
}

VectorInstance* NewVector(InstanceTraits* traits, AS3Value& out) {
    // Traits that do not belong to a vector class, or are null, fail the cast and give null. No
    // error is raised here, and out is written only on success.
    auto* vt = dynamic_cast<VectorInstanceTraits*>(traits);
    AS3Value v;
    if (!vt || !vt->MakeInstance(v))
        return nullptr;
    out = std::move(v);
    // The returned pointer carries no reference of its own; the one in out keeps the vector alive.
    return static_cast<VectorInstance*>(static_cast<AS3Object*>(out.AsObject()));
}

// Instances ---------------------------------------------------------------------------------------

VectorInstance* VectorInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<VectorInstance*>(static_cast<AS3Object*>(value.AsObject()));
}

// Call this before changing the length on behalf of script. It raises RangeError 1126 for a fixed
// vector, so the caller only has to return.
bool VectorInstance::CheckNotFixed() {
    if (!fixed_)
        return true;
    return vector_class::ThrowAndFail(GetVM(), ErrorClass::kRangeError, 1126);
}

// Decides whether a property name is an element index. False sends the name to the ordinary
// property lookup, so a negative or fractional number is treated as a property name and not as an
// index out of range.
bool VectorInstance::IndexOfName(const Multiname& mn, uint32_t& index) const {
    if (mn.IsAttribute() || !mn.ContainsNamespace(GetVM().GetPublicNamespace()))
        return false;
    const AS3Value& name = mn.GetName();
    switch (name.GetKind()) {
    case AS3Value::kInt:
        if (name.AsInt() < 0)
            return false;
        index = uint32_t(name.AsInt());
        return true;
    case AS3Value::kUInt:
        index = name.AsUInt();
        return true;
    case AS3Value::kNumber: {
        double d = name.AsNumber();
        // Written as a negated range test so that NaN fails it too. 3.0 gives index 3, while 2.5
        // and -1 are refused.
        if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d))
            return false;
        index = uint32_t(d);
        return true;
    }
    case AS3Value::kString:
        return AS3Value::GetArrayIndex(name, index);
    default:
        return false;
    }
}

bool VectorInstance::GetValueAt(uint64_t index, AS3Value& out) {
    // An index that is negative as a signed number succeeds without writing out. The callers here
    // pass 32-bit values, which never reach this case.
    if (int64_t(index) < 0)
        return true;
    if (index < GetLength()) {
        GetAt(uint32_t(index), out);
        return true;
    }
    // Reading past the end raises RangeError 1125, unlike HasProperty, which just answers false.
    return vector_class::IndexOutOfRange(GetVM(), index, GetLength());
}

bool VectorInstance::GetProperty(const Multiname& mn, AS3Value& out) {
    uint32_t index;
    if (IndexOfName(mn, index))
        return GetValueAt(index, out);
    return Instance::GetProperty(mn, out);
}

bool VectorInstance::SetProperty(const Multiname& mn, const AS3Value& value) {
    uint32_t index;
    if (IndexOfName(mn, index))
        return SetAt(index, value);
    // Object vectors do their own lookup here, while the other kinds leave a name that is not an
    // index to the base class.
    if (GetVectorKind() == VectorKind::kObject) {
        // Only methods and accessors are found here; no dynamic property is written.
        PropRef ref;
        GetVM().FindPropertyBinding(AS3Value(static_cast<GCObject*>(this)), mn, kModeSet, ref);
        if (ref.IsFound() && ref.GetTag() == PropRef::kTagSlot)
            return ref.SetValue(GetVM(), value);
        return vector_class::ThrowAndFail(
            GetVM(), ErrorClass::kReferenceError, 1056,
            {GetVM().ErrorNameText(mn), GetVM().ErrorHolderText(AS3Value(static_cast<GCObject*>(this)))});
    }
    return Instance::SetProperty(mn, value);
}

bool VectorInstance::GetIndexedElement(uint32_t index, AS3Value& out) {
    if (index >= GetLength())
        return false;
    GetAt(index, out);
    return true;
}

bool VectorInstance::SetIndexedElement(uint32_t index, const AS3Value& value) {
    if (index >= GetLength())
        return false;
    SetAt(index, value);
    return true;
}

bool VectorInstance::GetDynamicValueAt(uint32_t position, AS3Value& out) {
    return GetValueAt(position, out);
}

bool VectorInstance::HasProperty(const Multiname& mn, bool withPrototypes) {
    uint32_t index;
    if (IndexOfName(mn, index))
        return index < GetLength();
    return Instance::HasProperty(mn, withPrototypes);
}

bool VectorInstance::DeleteProperty(const Multiname& mn) {
    uint32_t index;
    // Deleting an index takes the element out and moves the later ones down. An index outside the
    // vector gives false with no error.
    if (IndexOfName(mn, index))
        return RemoveAt(index);
    return Instance::DeleteProperty(mn);
}

// Positions in an enumeration are one-based, because 0 means both the start and the end. For
// length 2 the sequence is 0, 1, 2, 0, and an empty vector gives 0 at once. The name and value
// methods subtract 1 to get the element index.
uint32_t VectorInstance::GetNextPropertyIndex(uint32_t index) {
    if (index == 0)
        return GetLength() > 0 ? 1 : 0;
    return index < GetLength() ? index + 1 : 0;
}

void VectorInstance::GetNextPropertyName(AS3Value& out, uint32_t index) {
    if (index == 0)
        out.SetUndefined();
    else
        out.SetUInt(index - 1);
}

void VectorInstance::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    if (index == 0)
        out.SetUndefined();
    else
        GetValueAt(index - 1, out);
}

// Cursor ------------------------------------------------------------------------------------------

uint32_t VectorUIntCursor::Read() {
    uint32_t value = 0;
    if (target_ && position_ < target_->GetLength()) {
        AS3Value e;
        target_->GetAt(position_, e);
        e.ToUInt32(value);
    }
    // The position advances even without a target or past the end, where the value read is 0.
    ++position_;
    return value;
}

bool VectorUIntCursor::Write(uint32_t value) {
    // The position advances whether or not the write succeeds, but not when there is no target.
    // SetAt appends at the length, so writing on from the last element grows a vector that is not
    // fixed.
    return target_ && target_->SetAt(position_++, AS3Value(value));
}

bool GenericVectorClass::Construct(AS3Value&, uint32_t, AS3Value*) {
    return vector_class::ThrowAndFail(GetVM(), ErrorClass::kTypeError, 1007);
}

// Class called as a function ------------------------------------------------------------------------

bool VectorClass::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    if (argc != 1)
        return vector_class::ThrowAndFail(vm, ErrorClass::kRangeError, 1112, {ErrorArg::Number(argc)});
    const AS3Value& x = argv[0];
    InstanceTraits* it = GetClassTraits()->GetInstanceTraits();
    // Null, undefined and a vector that already has this class come back as they are, without a
    // copy, so the caller may get the same object it passed in.
    if (x.IsNullOrUndefined() || (x.IsObject() && static_cast<AS3Object*>(x.AsObject())->GetTraits() == it)) {
        result = x;
        return true;
    }
    ArrayInstance* array = ArrayInstance::FromValue(x);
    VectorInstance* vector = VectorInstance::FromValue(x);
    // Only arrays and vectors can be converted; a number or a plain object raises TypeError 1034.
    if (!array && !vector)
        return vector_class::CoercionFailed(vm, x, it);
    AS3Value out;
    VectorInstance* r = NewVector(it, out);
    if (!r)
        return vector_class::ThrowAndFail(vm, ErrorClass::kMemoryError, 1000);
    if (array) {
        const ArrayElementStore& s = array->GetStore();
        for (uint64_t i = 0; i < s.GetLength(); ++i) {
            // Append converts each element to the target type, so an array of 1.9 and "2" gives an
            // int vector of 1 and 2. The first element that cannot be converted ends the call, and
            // the partly filled vector is dropped.
            AS3Value e(s.At(i));
            if (!r->Append(e))
                return false;
        }
    } else {
        // The source may be a vector of another kind, so elements pass through the general value
        // form. The length is read on each round because a conversion can run script.
        for (uint32_t i = 0; i < vector->GetLength(); ++i) {
            AS3Value e;
            vector->GetAt(i, e);
            if (!r->Append(e))
                return false;
        }
    }
    result = std::move(out);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
