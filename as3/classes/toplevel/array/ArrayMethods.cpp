// The Array methods other than the sorts.
#include <algorithm>

#include "as3/classes/toplevel/array/ArrayClass.h"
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
Array<const void*>& JoinStack() {
    static Array<const void*> stack;
    return stack;
}

bool OutOfMemory(VM& vm) {
    vm.ThrowError(ErrorClass::kMemoryError, 1000);
    return false;
}

bool JoinInto(VM& vm, ArrayInstance& a, const RIr::ASStringEntry* sep, StringBuilder& out) {
    ArrayOps::JoinEntry entry = ArrayOps::JoinEnter(vm, &a);
    if (entry != ArrayOps::JoinEntry::kEntered)
        return entry == ArrayOps::JoinEntry::kSkipped;
    AS3Value keep(static_cast<GCObject*>(&a));
    bool ok = true;
    for (uint64_t i = 0; ok && i < a.GetStore().GetLength(); ++i) {
        QuitPoll::Check();
        if (i > 0 && sep)
            out.AppendBuffer(sep->chars, ptrdiff_t(sep->size));
        AS3Value element(a.GetStore().At(i));
        if (element.IsNullOrUndefined())
            continue;
        // A nested array joins through its own toString (whose join meets the cycle check).
        ok = element.AppendToStringBuffer(out) && !vm.IsExceptionPending();
    }
    ArrayOps::JoinLeave();
    return ok;
}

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

int64_t Length32(const ArrayElementStore& s) {
    return int64_t(uint32_t(s.GetLength()));
}

} // namespace array_methods

namespace ArrayOps {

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

void JoinLeave() {
    array_methods::JoinStack().PopBack();
}

bool Join(VM& vm, ArrayInstance& a, const AS3Value* separator, RIr::ASString& out) {
    StringManager& sm = vm.GetStringManager();
    RIr::ASString sep = sm.CreateFromCString(",");
    if (separator) {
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
    out = sm.CreateFromChars(buffer.GetData(), buffer.GetSize());
    return true;
}

bool ToLocaleString(VM& vm, ArrayInstance& a, RIr::ASString& out) {
    StringManager& sm = vm.GetStringManager();
    AS3Value keep(static_cast<GCObject*>(&a));
    StringBuilder buffer;
    Multiname mn =
        Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(sm.CreateFromCString("toLocaleString")));
    bool ok = true;
    for (uint64_t i = 0; ok && i < a.GetStore().GetLength(); ++i) {
        if (i > 0)
            buffer.AppendChar(',');
        AS3Value element(a.GetStore().At(i));
        if (element.IsNullOrUndefined())
            continue;
        PropRef ref;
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
    out = sm.CreateFromChars(buffer.GetData(), buffer.GetSize());
    return !vm.IsExceptionPending();
}

bool Push(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, uint32_t& newLength) {
    if (!a.GetStore().AppendValues(argc, argv))
        return array_methods::OutOfMemory(vm);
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
    out = s.At(last);
    s.EraseAt(last, false);
}

void Shift(ArrayInstance& a, AS3Value& out) {
    AS3Value value;
    a.GetStore().Shift(value);
    out = std::move(value);
}

bool Unshift(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, uint32_t& newLength) {
    if (!a.GetStore().InsertAt(0, argc, argv))
        return array_methods::OutOfMemory(vm);
    newLength = uint32_t(a.GetStore().GetLength());
    return true;
}

void Reverse(ArrayInstance& a) {
    a.GetStore().Reverse();
}

bool Concat(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out) {
    AS3Value result;
    ArrayInstance* r = NewArrayLike(vm, a, result);
    if (!r || !r->GetStore().CopyFrom(a.GetStore()))
        return array_methods::OutOfMemory(vm);
    bool ok;
    if (argc == 1 && ArrayInstance::FromValue(argv[0])) {
        const ArrayElementStore& src = ArrayInstance::FromValue(argv[0])->GetStore();
        ok = r->GetStore().AppendRange(src, 0, src.GetLength());
    } else {
        ok = r->GetStore().AppendValues(argc, argv);
    }
    if (!ok)
        return array_methods::OutOfMemory(vm);
    out = std::move(result);
    return true;
}

bool Slice(VM& vm, ArrayInstance& a, int32_t startArg, int32_t endArg, AS3Value& out) {
    const ArrayElementStore& s = a.GetStore();
    const int64_t length = array_methods::Length32(s);
    int64_t start = startArg < 0 ? startArg + length : startArg;
    int64_t end = endArg < 0 ? endArg + length : endArg;
    start = std::max<int64_t>(start, 0);
    end = std::min(end, length);
    AS3Value result;
    ArrayInstance* r = NewArrayLike(vm, a, result);
    if (!r)
        return array_methods::OutOfMemory(vm);
    if (start < end && !r->GetStore().AppendRange(s, uint64_t(start), uint64_t(end - start)))
        return array_methods::OutOfMemory(vm);
    out = std::move(result);
    return true;
}

bool Splice(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out) {
    ArrayElementStore& s = a.GetStore();
    int64_t start = 0;
    if (argc > 0) {
        int32_t v = 0;
        if (!argv[0].ToInt32(v))
            return false;
        start = v;
    }
    const int64_t length = int64_t(s.GetLength());
    if (start < 0)
        start = std::max<int64_t>(start + length, 0);
    uint64_t count;
    if (argc == 0) {
        // No start and no count: nothing is removed.
        count = 0;
    } else if (argc < 2) {
        count = start < length ? uint64_t(length - start) : 0;
    } else {
        uint32_t c = 0;
        if (!argv[1].ToUInt32(c))
            return false;
        count = c;
    }
    AS3Value result;
    ArrayInstance* r = NewArrayLike(vm, a, result);
    if (!r || !s.RemoveRange(uint64_t(start), count, &r->GetStore()))
        return array_methods::OutOfMemory(vm);
    if (argc > 2) {
        uint64_t at = std::min<uint64_t>(s.GetLength(), uint64_t(start));
        if (!s.InsertAt(at, argc - 2, argv + 2))
            return array_methods::OutOfMemory(vm);
    }
    out = std::move(result);
    return true;
}

int32_t IndexOf(ArrayInstance& a, const AS3Value& value, int32_t fromIndex) {
    const ArrayElementStore& s = a.GetStore();
    // A start still before 0 after counting from the end searches the whole array.
    int64_t from = fromIndex < 0 ? std::max<int64_t>(fromIndex + array_methods::Length32(s), 0) : fromIndex;
    for (uint64_t i = uint64_t(from); i < s.GetLength(); ++i) {
        if (StrictEquals(s.At(i), value))
            return int32_t(i);
    }
    return -1;
}

int32_t LastIndexOf(ArrayInstance& a, const AS3Value& value, int32_t fromIndex) {
    const ArrayElementStore& s = a.GetStore();
    int64_t from = fromIndex < 0 ? fromIndex + array_methods::Length32(s) : fromIndex;
    if (from < 0 || s.GetLength() == 0)
        return -1;
    for (int64_t i = std::min<int64_t>(from, int64_t(s.GetLength()) - 1); i >= 0; --i) {
        if (StrictEquals(s.At(uint64_t(i)), value))
            return int32_t(i);
    }
    return -1;
}

bool CallbackLoop(VM& vm, ArrayInstance& a, CallbackKind kind, const AS3Value& callback,
                  const AS3Value& thisObject, AS3Value& out) {
    AS3Value result;
    ArrayInstance* gathered = nullptr;
    if (kind == CallbackKind::kMap || kind == CallbackKind::kFilter) {
        gathered = NewArrayLike(vm, a, result);
        if (!gathered)
            return array_methods::OutOfMemory(vm);
    } else if (kind != CallbackKind::kForEach) {
        result.SetBool(kind == CallbackKind::kEvery);
    }
    if (callback.IsNullOrUndefined()) {
        if (kind == CallbackKind::kEvery)
            result.SetBool(false);
        out = std::move(result);
        return true;
    }
    const AS3Value& receiver = thisObject.IsNullOrUndefined() ? callback : thisObject;
    AS3Value self(&a);
    ArrayElementStore& s = a.GetStore();
    for (uint64_t i = 0; i < s.GetLength(); ++i) {
        AS3Value args[3] = {s.At(i), AS3Value(uint32_t(i)), self};
        if (!array_methods::IsCallable(callback)) {
            if (kind == CallbackKind::kEvery || kind == CallbackKind::kSome)
                result.SetBool(false);
            break;
        }
        AS3Value r;
        if (!vm.CallFunction(callback, receiver, r, 3, args))
            return false; // map and filter keep what they gathered; nothing is stored
        bool stop = false;
        switch (kind) {
        case CallbackKind::kEvery:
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
            if (r.GetKind() == AS3Value::kBoolean && r.AsBool() && !gathered->GetStore().PushBack(s.At(i)))
                return array_methods::OutOfMemory(vm);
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
