// The Array methods other than the sorts.
#include <algorithm>
#include <cmath>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/array/ArrayElements.h"
#include "as3/vm/script/ScriptCallback.h"
#include "as3/vm/machine/VM.h"
#include "kernel/container/Array.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace AS3 {

namespace array_methods {

// Arrays being joined on this (the game) thread: an array met again inside its own join adds no
// text, so a cycle ends; the depth bound keeps deep nesting off the native stack's end.
constexpr size_t kMaxJoinDepth = 256;
// One stack serves every join, so nested joins started from script see the containers already
// entered.
Array<const void*>& JoinStack() {
    static Array<const void*> stack;
    return stack;
}

// Returns false so that a failed store operation can raise the error and report failure in one
// expression: ok || OutOfMemory(vm).
bool OutOfMemory(VM& vm) {
    vm.ThrowError(ErrorClass::kMemoryError, 1000);
    return false;
}

// A skipped array counts as success with no text added; false means that an element or the join
// stack failed.
bool JoinInto(VM& vm, ArrayInstance& a, const RIr::ASStringEntry* sep, StringBuilder& out) {
    ArrayOps::JoinEntry entry = ArrayOps::JoinEnter(vm, &a);
    if (entry != ArrayOps::JoinEntry::kEntered)
        return entry == ArrayOps::JoinEntry::kSkipped;
    // The array is held by a value for the whole loop, since turning an element into text can run
    // script.
    AS3Value keep(static_cast<GCObject*>(&a));
    ArrayElements elements(a);
    bool ok = true;
    // The length is read anew on each turn, because an element's own toString may change the
    // array.
    for (uint64_t i = 0; ok && i < a.GetStore().GetLength(); ++i) {
        QuitPoll::Check();
        // The separator goes before each element but the first, whether or not the element has
        // text: [1, null, 3] gives "1,,3".
        if (i > 0 && sep)
            out.AppendBuffer(sep->chars, ptrdiff_t(sep->size));
        AS3Value element;
        if (!elements.Get(i, element) && vm.IsExceptionPending())
            ok = false;
        else if (!element.IsNullOrUndefined())
            // A nested array joins through its own toString (whose join meets the cycle check).
            ok = element.AppendToStringBuffer(out) && !vm.IsExceptionPending();
    }
    // Failures end the loop through ok instead of returning, so this is reached after every
    // successful entry and the stack stays balanced.
    ArrayOps::JoinLeave();
    return ok;
}

// Rebuilds an array's elements from a store filled by one of the moving methods: indices the
// new store does not hold are holes; the length is set as given.
bool Replace(VM& vm, ArrayInstance& a, const ArrayElementStore& moved, uint64_t length) {
    // The store alone cannot show holes after its last element, so the length has to be set after
    // the copy.
    if (!a.GetStore().CopyFrom(moved) || !a.GetStore().SetLength(length))
        return OutOfMemory(vm);
    return true;
}

// Whether the fast store operations give the language's answer: no holes to read through the
// prototypes or to move as holes.
bool IsPacked(const ArrayInstance& a) {
    // An array of length 5 with three dense elements is not packed; an empty one is, as both
    // counts are 0.
    return a.GetStore().GetDenseSize() == a.GetStore().GetLength();
}

// Any object that is not null passes here, whatever its class.
bool IsCallable(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kThunk:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure:
        return true;
    case AS3Value::kObject:
        return v.AsObject() != nullptr;
    default:
        return false;
    }
}

// The low 32 bits of the length, widened to a signed 64-bit value so that a negative position can
// be added without overflow: -2 on a length of 5 gives 3.
int64_t Length32(const ArrayElementStore& s) {
    return int64_t(uint32_t(s.GetLength()));
}

} // namespace array_methods

namespace ArrayOps {

// Only kEntered has pushed the container, so only that answer may be followed by JoinLeave. With
// 256 containers on the stack the next one is skipped just like a repeated one.
JoinEntry JoinEnter(VM& vm, const void* container) {
    Array<const void*>& stack = array_methods::JoinStack();
    if (stack.GetSize() >= array_methods::kMaxJoinDepth || stack.IndexOf(container) >= 0)
        return JoinEntry::kSkipped;
    if (!stack.PushBack(container)) {
        array_methods::OutOfMemory(vm);
        return JoinEntry::kFailed;
    }
    return JoinEntry::kEntered;
}

// Drops whatever was pushed last, so nested entries have to be left in reverse order.
void JoinLeave() {
    array_methods::JoinStack().PopBack();
}

// The separator is turned into text before any element is read, and out is set only when the whole
// join succeeds.
bool Join(VM& vm, ArrayInstance& a, const AS3Value* separator, RIr::ASString& out) {
    StringManager& sm = vm.GetStringManager();
    RIr::ASString sep = sm.CreateFromCString(",");
    // An undefined separator is the comma, as a missing one.
    if (separator && !separator->IsUndefined()) {
        // A null that is typed as a String joins with the word "null"; other nulls go through the
        // general conversion below.
        if (separator->IsNull() && separator->IsString()) {
            sep = sm.CreateFromCString("null");
        } else {
            RIr::ASString text = sm.GetEmptyString();
            if (!separator->ToString(text))
                return false;
            sep = text;
        }
    }
    StringBuilder buffer;
    if (!array_methods::JoinInto(vm, a, sep.GetEntry(), buffer))
        return false;
    out = sm.CreateResult(buffer.GetData(), buffer.GetSize());
    return true;
}

bool ToLocaleString(VM& vm, ArrayInstance& a, RIr::ASString& out) {
    StringManager& sm = vm.GetStringManager();
    AS3Value keep(static_cast<GCObject*>(&a));
    StringBuilder buffer;
    Multiname mn =
        Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(sm.CreateFromCString("toLocaleString")));
    ArrayElements elements(a);
    bool ok = true;
    for (uint64_t i = 0; ok && i < a.GetStore().GetLength(); ++i) {
        if (i > 0)
            buffer.AppendChar(',');
        AS3Value element;
        if (!elements.Get(i, element) && vm.IsExceptionPending())
            break;
        if (element.IsNullOrUndefined())
            continue;
        PropRef ref;
        // The lookup starts from the element value itself, so the method can be found for
        // primitive elements as well as for objects.
        vm.FindPropertyBinding(element, mn, AS3Object::kModeCall, ref);
        AS3Value fn, result;
        if (ref.IsFound() && ref.GetValue(vm, fn, true) && !fn.IsNullOrUndefined()) {
            if (!vm.CallFunction(fn, element, result, 0, nullptr))
                break;
        } else {
            if (vm.IsExceptionPending())
                break;
            result = element; // no such method: the element's own text
        }
        ok = result.AppendToStringBuffer(buffer) && !vm.IsExceptionPending();
    }
    // The loop can end early by break with ok still true, so the result depends on the pending
    // exception and not on ok. The text gathered so far is handed out either way.
    out = sm.CreateResult(buffer.GetData(), buffer.GetSize());
    return !vm.IsExceptionPending();
}

bool Push(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, uint32_t& newLength) {
    if (!a.GetStore().AppendValues(argc, argv))
        return array_methods::OutOfMemory(vm);
    // Read back from the store, so holes count: pushing one value on an array of length 5 with two
    // elements set reports 6.
    newLength = uint32_t(a.GetStore().GetLength());
    return true;
}

void Pop(ArrayInstance& a, AS3Value& out) {
    ArrayElementStore& s = a.GetStore();
    if (s.GetLength() == 0) {
        out.SetUndefined();
        return;
    }
    uint64_t last = s.GetLength() - 1;
    AS3Value value;
    // The read goes through ArrayElements so that a hole at the end can give a prototype's value.
    // It comes before the erase because it may raise, and then the array must keep its length and
    // out stays as it was.
    ArrayElements(a).Get(last, value);
    if (a.GetVM().IsExceptionPending())
        return;
    a.GetStore().EraseAt(last, true);
    if (!a.GetStore().SetLength(last))
        array_methods::OutOfMemory(a.GetVM());
    out = std::move(value);
}

void Shift(ArrayInstance& a, AS3Value& out) {
    VM& vm = a.GetVM();
    ArrayElements elements(a);
    const uint64_t length = a.GetStore().GetLength();
    if (array_methods::IsPacked(a) || length == 0) {
        AS3Value value;
        a.GetStore().Shift(value);
        out = std::move(value);
        return;
    }
    // Each element moves down by one; a hole moves as a hole.
    AS3Value first;
    // Index 0 may be a hole, which reads through the prototypes; an exception from that read is
    // caught by the first test of ok below.
    elements.Get(0, first);
    // The elements are gathered in a separate store, so a failure during the visit leaves the
    // array as it was. With elements at 0 and 3 and a length of 4, the visit starts at 1, the
    // element at 3 goes to 2, and the length becomes 3.
    ArrayElementStore moved;
    bool ok =
        !vm.IsExceptionPending() &&
        elements.VisitPresent(
            1, length,
            [&](uint64_t i, AS3Value& v) { return moved.Set(i - 1, v) || array_methods::OutOfMemory(vm); },
            true);
    if (!ok || !array_methods::Replace(vm, a, moved, length - 1))
        return;
    out = std::move(first);
}

bool Unshift(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, uint32_t& newLength) {
    const uint64_t length = a.GetStore().GetLength();
    if (array_methods::IsPacked(a)) {
        if (!a.GetStore().InsertAt(0, argc, argv))
            return array_methods::OutOfMemory(vm);
    } else {
        // The new values take 0 to argc - 1 and each old element moves up by argc. Two values put
        // before an array of length 4 with elements at 0 and 3 send those to 2 and 5, and the
        // length becomes 6.
        ArrayElementStore moved;
        bool ok = moved.AppendValues(argc, argv) || array_methods::OutOfMemory(vm);
        ok = ok && ArrayElements(a).VisitPresent(
                       0, length,
                       [&](uint64_t i, AS3Value& v) {
                           return moved.Set(i + argc, v) || array_methods::OutOfMemory(vm);
                       },
                       true);
        if (!ok || !array_methods::Replace(vm, a, moved, length + argc))
            return false;
    }
    newLength = uint32_t(a.GetStore().GetLength());
    return true;
}

void Reverse(ArrayInstance& a) {
    if (array_methods::IsPacked(a)) {
        a.GetStore().Reverse();
        return;
    }
    // Each present element goes to the mirrored index; an absent one leaves a hole there.
    VM& vm = a.GetVM();
    const uint64_t length = a.GetStore().GetLength();
    ArrayElementStore moved;
    // Stored in increasing index order (the last present element first), so a run from index 0
    // grows the new dense part.
    Array<uint64_t> order;
    Array<AS3Value> values;
    // The visit meets the elements from low to high, so their mirrored indices come out falling;
    // they are kept aside here to be stored in the opposite order.
    bool ok = ArrayElements(a).VisitPresent(0, length, [&](uint64_t i, AS3Value& v) {
        return (order.PushBack(length - 1 - i) && values.PushBack(v)) || array_methods::OutOfMemory(vm);
    });
    // With a length of 5 and elements at 0 and 3, order holds 4, 1, and this loop stores 1 first
    // and then 4. The test lowers k before the body uses it, so k runs from the last entry down to
    // 0.
    for (size_t k = order.GetSize(); ok && k-- > 0;)
        ok = moved.Set(order[k], values[k]) || array_methods::OutOfMemory(vm);
    if (ok)
        array_methods::Replace(vm, a, moved, length);
}

// A single argument that is an array adds its elements, while with several arguments each is added
// as one value, arrays included. [1].concat([2, 3]) holds 1, 2, 3, but [1].concat([2], [3]) holds
// 1 and two arrays. out is set only on success.
bool Concat(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out) {
    // The packed parts' elements all arrive: their count is the new array's room.
    ArrayInstance* other = argc == 1 ? ArrayInstance::FromValue(argv[0]) : nullptr;
    uint64_t room = 0;
    // When a part has holes its number of elements is not known in advance, so room stays 0 and
    // the new store grows as elements arrive.
    if (array_methods::IsPacked(a) && (!other || array_methods::IsPacked(*other)))
        room = a.GetStore().GetLength() + (other ? other->GetStore().GetLength() : argc);
    AS3Value result;
    ArrayInstance* r = NewArrayLike(vm, a, result, room);
    if (!r)
        return array_methods::OutOfMemory(vm);
    ArrayElementStore& rs = r->GetStore();
    // An array's present elements keep their places after what came before; its holes stay holes.
    auto append = [&](ArrayInstance& from) {
        if (array_methods::IsPacked(from))
            return rs.AppendRange(from.GetStore(), 0, from.GetStore().GetLength()) ||
                   array_methods::OutOfMemory(vm);
        // Taken before the first Set, because each stored element can move the length of rs. With
        // base 3 and a part of length 4 that has only index 1, the element goes to 4 and the
        // length ends at 7.
        const uint64_t base = rs.GetLength();
        const uint64_t n = from.GetStore().GetLength();
        bool ok = ArrayElements(from).VisitPresent(0, n, [&](uint64_t i, AS3Value& v) {
            return rs.Set(base + i, v) || array_methods::OutOfMemory(vm);
        });
        return ok && (rs.SetLength(base + n) || array_methods::OutOfMemory(vm));
    };
    if (!append(a))
        return false;
    bool ok = true;
    if (other) {
        ok = append(*other);
    } else {
        ok = rs.AppendValues(argc, argv) || array_methods::OutOfMemory(vm);
    }
    if (!ok)
        return false;
    out = std::move(result);
    return true;
}

bool Slice(VM& vm, ArrayInstance& a, int32_t startArg, int32_t endArg, AS3Value& out) {
    const int64_t length = array_methods::Length32(a.GetStore());
    // Negative arguments count from the end, in 64 bits so that the lowest int cannot overflow. On
    // a length of 5, -3 and -1 become 2 and 4, which takes the elements at 2 and 3.
    int64_t start = startArg < 0 ? startArg + length : startArg;
    int64_t end = endArg < 0 ? endArg + length : endArg;
    // Only one side of each bound is held: a start past the end, or an end still below 0, fails
    // start < end and gives an empty array.
    start = std::max<int64_t>(start, 0);
    end = std::min(end, length);
    const bool packed = array_methods::IsPacked(a);
    AS3Value result;
    ArrayInstance* r = NewArrayLike(vm, a, result, packed && start < end ? uint64_t(end - start) : 0);
    if (!r)
        return array_methods::OutOfMemory(vm);
    if (start < end && packed) {
        if (!r->GetStore().AppendRange(a.GetStore(), uint64_t(start), uint64_t(end - start)))
            return array_methods::OutOfMemory(vm);
    } else if (start < end) {
        ArrayElementStore& rs = r->GetStore();
        bool ok = ArrayElements(a).VisitPresent(uint64_t(start), uint64_t(end), [&](uint64_t i, AS3Value& v) {
            return rs.Set(i - uint64_t(start), v) || array_methods::OutOfMemory(vm);
        });
        // ok tells two failures apart: when the visit failed its exception is already pending, so
        // the memory error is raised only for a failed SetLength.
        if (!ok || !rs.SetLength(uint64_t(end - start)))
            return ok ? array_methods::OutOfMemory(vm) : false;
    }
    out = std::move(result);
    return true;
}

bool Splice(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out) {
    int64_t start = 0;
    if (argc > 0) {
        int32_t v = 0;
        if (!argv[0].ToInt32(v))
            return false;
        start = v;
    }
    const int64_t length = int64_t(a.GetStore().GetLength());
    // On a length of 5, a start of -2 becomes 3, -9 becomes 0 and 8 becomes 5, so start always
    // lands between 0 and length.
    if (start < 0)
        start = std::max<int64_t>(start + length, 0);
    start = std::min(start, length);
    uint64_t count;
    if (argc == 0) {
        // No start and no count: nothing is removed.
        count = 0;
    } else if (argc < 2) {
        // A start without a count removes everything from there on: 3 elements for a length of 5
        // and a start of 2.
        count = uint64_t(length - start);
    } else {
        // The integer of the Number, held between 0 and what follows start.
        double c = 0;
        if (!argv[1].ToNumber(c))
            return false;
        // NaN has to become 0 first, as it would fail both comparisons below and reach the integer
        // cast.
        c = std::isnan(c) ? 0 : std::trunc(c);
        // The limits are compared as doubles before the cast, so a huge or infinite count never
        // gets converted. With 3 elements after start, 2.9 gives 2, -1 gives 0 and Infinity gives
        // 3.
        count = c <= 0 ? 0 : c >= double(length - start) ? uint64_t(length - start) : uint64_t(c);
    }
    const uint32_t items = argc > 2 ? argc - 2 : 0;
    AS3Value result;
    ArrayInstance* r = NewArrayLike(vm, a, result);
    if (!r)
        return array_methods::OutOfMemory(vm);
    ArrayElementStore& removed = r->GetStore();
    // The half-open range from s0 to s1 is what gets removed; s1 is the first index kept after it.
    const uint64_t s0 = uint64_t(start), s1 = uint64_t(start) + count;
    if (array_methods::IsPacked(a)) {
        // The removal has to come first, as both steps work at s0. Splicing 1, 2, 9 into [0, 1, 2,
        // 3, 4] moves 1 and 2 to the result and then inserts 9, leaving [0, 9, 3, 4].
        if (!a.GetStore().RemoveRange(s0, count, &removed) ||
            (items && !a.GetStore().InsertAt(s0, items, argv + 2)))
            return array_methods::OutOfMemory(vm);
        out = std::move(result);
        return true;
    }
    // The removed elements keep their offsets in the result, holes included; later elements move
    // to follow the inserted items, holes as holes.
    ArrayElementStore moved;
    bool ok = ArrayElements(a).VisitPresent(0, uint64_t(length), [&](uint64_t i, AS3Value& v) {
        // With a length of 5, s0 of 1, a count of 2 and one item, index 0 stays, 1 and 2 go to 0
        // and 1 of the result, and 3 and 4 go to 2 and 3. In the last case i is at least s1, which
        // is at least count, so the unsigned subtraction cannot wrap.
        bool stored = i < s0   ? moved.Set(i, v)
                      : i < s1 ? removed.Set(i - s0, v)
                               : moved.Set(i - count + items, v);
        return stored || array_methods::OutOfMemory(vm);
    });
    // The visit left the indices from s0 to s0 + items - 1 free for these values.
    for (uint32_t k = 0; ok && k < items; ++k)
        ok = moved.Set(s0 + k, argv[2 + k]) || array_methods::OutOfMemory(vm);
    // Both lengths are set explicitly, so holes at the end of the removed range or of the array
    // still count.
    if (!ok || !removed.SetLength(count) ||
        !array_methods::Replace(vm, a, moved, uint64_t(length) - count + items))
        return ok ? array_methods::OutOfMemory(vm) : false;
    out = std::move(result);
    return true;
}

// Besides "not found", -1 is returned when reading a hole raised an exception, so the caller has
// to test for a pending one.
int32_t IndexOf(ArrayInstance& a, const AS3Value& value, int32_t fromIndex) {
    const ArrayElementStore& s = a.GetStore();
    // A start still before 0 after counting from the end searches the whole array.
    int64_t from = fromIndex < 0 ? std::max<int64_t>(fromIndex + array_methods::Length32(s), 0) : fromIndex;
    if (array_methods::IsPacked(a)) {
        // A start past the end never enters the loop and gives -1. Without holes there is nothing
        // to read through the prototypes, so the store is read directly and no script can run.
        for (uint64_t i = uint64_t(from); i < s.GetLength(); ++i) {
            if (StrictEquals(s.At(i), value))
                return int32_t(i);
        }
        return -1;
    }
    // Every index is compared: a hole reads what the prototypes hold there, else undefined.
    ArrayElements elements(a);
    for (uint64_t i = uint64_t(from); i < s.GetLength(); ++i) {
        AS3Value v;
        elements.Get(i, v);
        if (a.GetVM().IsExceptionPending())
            return -1;
        if (StrictEquals(v, value))
            return int32_t(i);
    }
    return -1;
}

int32_t LastIndexOf(ArrayInstance& a, const AS3Value& value, int32_t fromIndex) {
    const ArrayElementStore& s = a.GetStore();
    // A start still below 0 after counting from the end finds nothing here, where IndexOf would
    // search the whole array: -9 on a length of 5 gives -4 and so -1.
    int64_t from = fromIndex < 0 ? fromIndex + array_methods::Length32(s) : fromIndex;
    if (from < 0 || s.GetLength() == 0)
        return -1;
    // A start past the end is drawn back to the last index: 100 on a length of 5 starts at 4.
    const uint64_t top = uint64_t(std::min<int64_t>(from, int64_t(s.GetLength()) - 1));
    if (array_methods::IsPacked(a)) {
        // The counter is signed so that it can step below 0 and end the loop; an unsigned one
        // would wrap around.
        for (int64_t i = int64_t(top); i >= 0; --i) {
            if (StrictEquals(s.At(uint64_t(i)), value))
                return int32_t(i);
        }
        return -1;
    }
    ArrayElements elements(a);
    for (int64_t i = int64_t(top); i >= 0; --i) {
        AS3Value v;
        elements.Get(uint64_t(i), v);
        if (a.GetVM().IsExceptionPending())
            return -1;
        if (StrictEquals(v, value))
            return int32_t(i);
    }
    return -1;
}

bool CallbackLoop(VM& vm, ArrayInstance& a, CallbackKind kind, const AS3Value& callback,
                  const AS3Value& thisObject, AS3Value& out, const AS3Value* arrayArgument) {
    AS3Value result;
    ArrayInstance* gathered = nullptr;
    if (kind == CallbackKind::kMap || kind == CallbackKind::kFilter) {
        gathered = NewArrayLike(vm, a, result);
        if (!gathered)
            return array_methods::OutOfMemory(vm);
    } else if (kind != CallbackKind::kForEach) {
        // The starting result is the answer for an array with no elements: true for every, false
        // for some, a new array for map and filter, and undefined for forEach.
        result.SetBool(kind == CallbackKind::kEvery);
    }
    // A missing callback raises nothing: every answers false even for an empty array, some false,
    // and map and filter an empty array.
    if (callback.IsNullOrUndefined()) {
        if (kind == CallbackKind::kEvery)
            result.SetBool(false);
        out = std::move(result);
        return true;
    }
    // Without an object to run on, the callback value itself is passed as the receiver.
    const AS3Value& receiver = thisObject.IsNullOrUndefined() ? callback : thisObject;
    AS3Value keep(&a);
    // When arrayArgument is given, the callback sees that value as its third argument in place of
    // the array being walked.
    const AS3Value& self = arrayArgument ? *arrayArgument : keep;
    ArrayElementStore& s = a.GetStore();
    ArrayElements elements(a);
    ScriptCallback call(vm, callback, receiver, 3);
    // s is the live store and its length is read on each turn, so elements the callback appends
    // are visited too, and those it cuts off are not.
    for (uint64_t i = 0; i < s.GetLength(); ++i) {
        AS3Value element;
        // A hole is not skipped: the callback gets what the prototypes hold there, or undefined.
        if (!elements.Get(i, element) && vm.IsExceptionPending())
            return false;
        // An index that fits an int passes as one (the same number), which the callbacks' int
        // parameters take as they are.
        const AS3Value index = i <= uint64_t(INT32_MAX) ? AS3Value(int32_t(i)) : AS3Value(uint32_t(i));
        const AS3Value* args[3] = {&element, &index, &self};
        // The test is inside the loop, so a value that cannot be called matters only once there is
        // an element: every then turns false, while on an empty array it stays true.
        if (!array_methods::IsCallable(callback)) {
            if (kind == CallbackKind::kEvery || kind == CallbackKind::kSome)
                result.SetBool(false);
            break;
        }
        AS3Value r;
        if (!call.Call(args, r))
            return false; // map and filter keep what they gathered; nothing is stored
        bool stop = false;
        switch (kind) {
        case CallbackKind::kEvery:
            // Only the Boolean true lets the walk go on; a returned 1 or undefined ends it with
            // false.
            if (!(r.GetKind() == AS3Value::kBoolean && r.AsBool())) {
                result.SetBool(false);
                stop = true;
            }
            break;
        case CallbackKind::kSome:
            // Anything but the Boolean false ends the search.
            if (!(r.GetKind() == AS3Value::kBoolean && !r.AsBool())) {
                result.SetBool(true);
                stop = true;
            }
            break;
        case CallbackKind::kForEach:
            break;
        case CallbackKind::kMap:
            if (!gathered->GetStore().PushBack(r))
                return array_methods::OutOfMemory(vm);
            break;
        case CallbackKind::kFilter:
            if (r.GetKind() == AS3Value::kBoolean && r.AsBool()) {
                AS3Value now;
                // The element is read again after the call, so filter keeps the value the callback
                // may have stored at this index.
                if (!elements.Get(i, now) && vm.IsExceptionPending())
                    return false;
                if (!gathered->GetStore().PushBack(now))
                    return array_methods::OutOfMemory(vm);
            }
            break;
        }
        if (stop)
            break;
    }
    out = std::move(result);
    return true;
}

} // namespace ArrayOps

} // namespace AS3
} // namespace Rediduduv
