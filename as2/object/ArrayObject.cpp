// The script-2 Array's element buffer, its "length" and index members, enumeration and text.
#include "as2/object/ArrayObject.h"

#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/CycleCollector.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringEntry.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Bounds how often GetTextValue may be entered again on one array, as happens when the array
// contains itself.
constexpr int32_t kMaxJoinNesting = 255;

// Next multiple of four, with exact multiples kept: 5 gives 8, 8 stays 8, 0 stays 0.
size_t RoundElementCapacity(size_t n) {
    return (n + 3) & ~size_t(3);
}

} // namespace

ArrayObject::ArrayObject(CycleCollector* collector, Heap* heap) : Object(collector), heap_(heap) {}

ArrayObject::ArrayObject(Environment* env)
    : Object(env->GetGlobalContext()->GetCollector()), heap_(env->GetGlobalContext()->GetHeap()) {
    GlobalContext* global = env->GetGlobalContext();
    // Without an Array prototype the object falls back to Object's, and with neither it stays
    // without a prototype. GetPrototype may build the class here, on its first use.
    Object* proto = global->GetPrototype(BuiltinNames::kArray);
    if (!proto)
        proto = global->GetPrototype(BuiltinNames::kObject);
    if (proto)
        SetPrototype(env->GetStringContext(), proto);
}

ArrayObject::~ArrayObject() {
    // Objects, functions and properties were accounted for by the collector.
    for (size_t i = count_; i-- > 0;) {
        if (Value* v = elements_[i]) {
            // FreeValue won't do here: it calls Release, while this path must leave alone what the
            // collector has already handled.
            ReleaseUncollected(*v);
            Memory::Free(v);
        }
    }
    Memory::Free(elements_);
    elements_ = nullptr;
    count_ = capacity_ = 0;
}

// The elements sit outside the member table, so Object's visit alone would not reach them, and a
// cycle running through an element would go unseen by the collector.
void ArrayObject::VisitChildren(CycleCollector* collector, CollectableVisit mode) {
    for (size_t i = 0; i < count_; ++i) {
        if (Value* v = elements_[i])
            VisitStoredValue(collector, *v, mode);
    }
    Object::VisitChildren(collector, mode);
}

// --- the buffer ---

size_t ArrayObject::CapacityFor(size_t count, size_t capacity) {
    // Growth adds a quarter as spare room: count 9 with capacity 8 gives 9 + 2 = 11, rounded to
    // 12.
    if (count > capacity)
        return RoundElementCapacity(count + count / 4);
    // Shrinking waits until less than half is used, so lengths moving around one size do not
    // reallocate each time. With capacity 12, count 6 keeps the buffer and count 5 cuts it to 8.
    if (count < capacity / 2)
        return RoundElementCapacity(count);
    return capacity;
}

// Allocates the new buffer before freeing the old one, so a refusal changes nothing. It neither
// updates count_ nor clears the new slots: callers must fill a slot before count_ covers it.
// Capacity 0 leaves a null buffer.
bool ArrayObject::SetCapacity(size_t capacity) {
    if (capacity == capacity_)
        return true;
    Value** buffer = nullptr;
    if (capacity) {
        buffer = static_cast<Value**>(Memory::AllocInHeap(heap_, capacity * sizeof(Value*), kElementStatId));
        if (!buffer)
            return false;
        // The smaller of the two sizes is copied, which keeps the copy inside both buffers whether
        // it grows or shrinks.
        size_t kept = count_ < capacity ? count_ : capacity;
        if (kept)
            std::memcpy(buffer, elements_, kept * sizeof(Value*));
    }
    Memory::Free(elements_);
    elements_ = buffer;
    capacity_ = capacity;
    return true;
}

// Returns null when memory runs out. Several callers store that result straight into a slot, where
// it simply reads as a hole.
Value* ArrayObject::NewValue(Heap* heap, const Value& value) {
    void* block = Memory::AllocInHeap(heap, sizeof(Value), kElementStatId);
    return block ? new (block) Value(value) : nullptr;
}

// Accepts null, so callers can pass a slot without checking for a hole.
void ArrayObject::FreeValue(Value* value) {
    if (!value)
        return;
    value->Release();
    Memory::Free(value);
}

bool ArrayObject::Resize(int32_t n) {
    if (n < 0)
        n = 0;
    if (n > kMaxLength)
        return false;
    size_t newCount = size_t(n);
    size_t capacity = CapacityFor(newCount, capacity_);
    if (newCount > count_) {
        // Room first, so that a refusal leaves the array as it was.
        if (!SetCapacity(capacity))
            return false;
        for (size_t i = count_; i < newCount; ++i)
            elements_[i] = nullptr;
        count_ = newCount;
        return true;
    }
    // The values go first: releasing one may run code that reads this array.
    while (count_ > newCount) {
        Value* v = elements_[count_ - 1];
        elements_[--count_] = nullptr;
        FreeValue(v);
    }
    // The capacity is worked out again from the present count_, as the releases above may have
    // altered the array.
    SetCapacity(CapacityFor(count_, capacity_)); // a refused shrink keeps the larger buffer
    return true;
}

bool ArrayObject::PushBack(const Value& value) {
    if (count_ >= size_t(kMaxLength))
        return false;
    // The copy is made before the buffer is touched, so either failure leaves the elements as they
    // were; the copy is freed if the buffer is refused.
    Value* v = NewValue(heap_, value);
    if (!v)
        return false;
    if (!SetCapacity(CapacityFor(count_ + 1, capacity_))) {
        FreeValue(v);
        return false;
    }
    elements_[count_++] = v;
    return true;
}

bool ArrayObject::PushBackHole() {
    if (count_ >= size_t(kMaxLength) || !SetCapacity(CapacityFor(count_ + 1, capacity_)))
        return false;
    elements_[count_++] = nullptr;
    return true;
}

void ArrayObject::SetElement(int32_t index, const Value& value) {
    if (index < 0 || size_t(index) >= count_)
        return;
    // Storing an element makes the length the element count again, ending the effect of an
    // explicitly set "length" (see GetMemberRaw).
    lengthSet_ = 0;
    if (!elements_[index]) {
        elements_[index] = NewValue(heap_, Value());
        if (!elements_[index])
            return;
    }
    elements_[index]->Assign(value);
}

void ArrayObject::RemoveElements(int32_t first, int32_t count) {
    if (first < 0 || count <= 0 || size_t(first) >= count_)
        return;
    size_t run = size_t(count);
    // Compared by subtraction, which cannot wrap since first is below count_. With 10 elements,
    // first 7 and count 100, the run becomes 3.
    if (run > count_ - size_t(first))
        run = count_ - size_t(first);
    size_t start = size_t(first);
    // Taken out of the buffer first, then freed: a release may reach this array again.
    Value* removed[16];
    Value** gone =
        run <= 16 ? removed
                  : static_cast<Value**>(Memory::AllocInHeap(heap_, run * sizeof(Value*), kElementStatId));
    if (!gone) {
        // No room to hold them aside: free in place, last first.
        for (size_t i = start + run; i-- > start;) {
            Value* v = elements_[i];
            elements_[i] = nullptr;
            FreeValue(v);
        }
    } else {
        std::memcpy(gone, elements_ + start, run * sizeof(Value*));
    }
    // With 10 elements, start 2 and run 3, the five pointers at 5..9 move to 2..6, then slots 7..9
    // are cleared. The moved pointers would otherwise appear twice in the buffer.
    std::memmove(elements_ + start, elements_ + start + run, (count_ - start - run) * sizeof(Value*));
    for (size_t i = count_ - run; i < count_; ++i)
        elements_[i] = nullptr;
    count_ -= run;
    // A refused shrink can be ignored: the larger buffer still holds the remaining elements.
    SetCapacity(CapacityFor(count_, capacity_));
    // By now the buffer and count_ are final, so a release that comes back to this array finds it
    // complete without the removed run.
    if (gone) {
        for (size_t i = run; i-- > 0;)
            FreeValue(gone[i]);
        if (gone != removed)
            Memory::Free(gone);
    }
}

bool ArrayObject::CopyElements(Heap* heap, const ArrayObject& source) {
    if (!Resize(source.GetLength()))
        return false;
    for (size_t i = 0; i < source.count_; ++i) {
        // Resize keeps the values in slots that survive, so each old one must be freed before its
        // pointer is overwritten.
        FreeValue(elements_[i]);
        elements_[i] = source.elements_[i] ? NewValue(heap, *source.elements_[i]) : nullptr;
    }
    return true;
}

// Follows SetElementPointers: the shared pointers are replaced by copies and deliberately not
// freed, because the other array still owns those values. A copy that cannot be allocated leaves a
// hole.
void ArrayObject::CloneElementValues(Heap* heap) {
    for (size_t i = 0; i < count_; ++i) {
        if (elements_[i])
            elements_[i] = NewValue(heap, *elements_[i]);
    }
}

// Pointers already in this buffer are overwritten without being freed, so the caller must have
// settled who owns them beforehand.
bool ArrayObject::SetElementPointers(const ArrayObject& source) {
    if (!SetCapacity(CapacityFor(source.count_, capacity_)))
        return false;
    if (source.count_)
        std::memcpy(elements_, source.elements_, source.count_ * sizeof(Value*));
    count_ = source.count_;
    return true;
}

// Frees the pointer buffer but not the values, which stay with the array that shares them.
// Dropping count_ first means SetCapacity has nothing to copy.
void ArrayObject::ForgetElements() {
    count_ = 0;
    SetCapacity(0);
}

bool ArrayObject::InsertHoles(int32_t index, int32_t count) {
    if (count <= 0)
        return true;
    if (index < 0)
        index = 0;
    // An index at or past the end turns the insertion into an append.
    size_t at = size_t(index) < count_ ? size_t(index) : count_;
    if (count_ + size_t(count) > size_t(kMaxLength))
        return false;
    size_t newCount = count_ + size_t(count);
    if (!SetCapacity(CapacityFor(newCount, capacity_)))
        return false;
    // Inserting 2 holes at 1 into [a, b, c] moves b and c to slots 3 and 4. Slots 1 and 2 still
    // hold old pointers until the loop clears them; left there, a value could be freed twice.
    std::memmove(elements_ + at + count, elements_ + at, (count_ - at) * sizeof(Value*));
    for (size_t i = at; i < at + size_t(count); ++i)
        elements_[i] = nullptr;
    count_ = newCount;
    return true;
}

bool ArrayObject::AppendCopies(const ArrayObject& source) {
    // The count is taken before Resize, which would change source.count_ too when source is this
    // array.
    size_t n = source.count_;
    if (n == 0)
        return true;
    size_t first = count_;
    // The limit is tested on the size_t sum, so the cast to int32_t cannot overflow.
    if (first + n > size_t(kMaxLength) || !Resize(int32_t(first + n)))
        return false;
    // When source is this array, its first n elements are the ones copied.
    for (size_t i = 0; i < n; ++i) {
        // source.elements_ is read at each step and not saved before Resize, which may have
        // replaced the buffer if source is this array. A failed copy leaves a hole and the call
        // still succeeds.
        const Value* v = source.elements_[i];
        elements_[first + i] = v ? NewValue(heap_, *v) : nullptr;
    }
    return true;
}

void ArrayObject::ReverseElements() {
    // j is one past the right-hand element. Five elements swap 0 with 4 and 1 with 3, then stop at
    // the middle; writing the test as i + 1 < j also ends an empty array at once, before j - 1
    // could wrap.
    for (size_t i = 0, j = count_; i + 1 < j; ++i, --j) {
        Value* t = elements_[i];
        elements_[i] = elements_[j - 1];
        elements_[j - 1] = t;
    }
}

bool ArrayObject::ReorderElements(const uint32_t* order, size_t n) {
    if (n != count_)
        return false;
    if (n == 0)
        return true;
    // Each pointer must be taken exactly once, or a value would be freed twice.
    auto** sorted =
        static_cast<Value**>(Memory::AllocInHeap(heap_, n * (sizeof(Value*) + 1), kElementStatId));
    if (!sorted)
        return false;
    auto* taken = reinterpret_cast<uint8_t*>(sorted + n);
    std::memset(taken, 0, n);
    for (size_t k = 0; k < n; ++k) {
        // The order is checked while filling the side buffer, so elements_ is untouched on
        // refusal. Order {2, 0, 1} turns [a, b, c] into [c, a, b]; {0, 0, 1} is refused at its
        // second entry.
        if (order[k] >= n || taken[order[k]]) {
            Memory::Free(sorted);
            return false;
        }
        taken[order[k]] = 1;
        sorted[k] = elements_[order[k]];
    }
    std::memcpy(elements_, sorted, n * sizeof(Value*));
    Memory::Free(sorted);
    return true;
}

// --- members ---

int64_t ArrayObject::IndexOfName(const RIr::ASString& name) {
    const char* text = name.GetEntry()->ToCStr();
    int64_t index = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        // Accumulation stops once the limit is reached, so long digit strings cannot overflow, but
        // the scan goes on: a later non-digit still makes the name an ordinary one. "16777216"
        // equals the limit and gives -2.
        if (index < kMaxLength)
            index = index * 10 + (*p - '0');
    }
    return index < kMaxLength ? index : -2;
}

bool ArrayObject::IsLengthName(const StringContext& st, const RIr::ASString& name) const {
    return NamesMatch(name.GetEntry(), st.global->GetBuiltinName(BuiltinNames::kLength),
                      st.IsCaseSensitive());
}

bool ArrayObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) {
    const StringContext& st = env->GetStringContext();
    if (IsLengthName(st, name)) {
        int32_t n = value.ToInt32(env);
        if (n > kMaxLength) {
            env->LogScriptError("Error: Array length %d is past the limit of %d elements.\n", int(n),
                                int(kMaxLength));
            return false;
        }
        if (!Resize(n)) {
            env->LogScriptError("Error: out of memory for an Array of %d elements.\n", int(n));
            return false;
        }
        // The value is also stored as an ordinary member, unclamped, so that GetMemberRaw can
        // return it while the array is empty. Setting -5 empties the array, and "length" is then
        // looked up in that member rather than reported as 0.
        lengthSet_ = 1;
        return Object::SetMember(env, name, value, flags);
    }
    int64_t index = IndexOfName(name);
    if (index == -2) {
        env->LogScriptError("Error: Array index %s is past the limit of %d elements.\n",
                            name.GetEntry()->ToCStr(), int(kMaxLength));
        return false;
    }
    if (index < 0)
        return Object::SetMember(env, name, value, flags);
    // Writing past the end grows the array: index 5 on a length of 2 resizes to 6, leaving holes
    // at 2..4.
    if (size_t(index) >= count_ && !Resize(int32_t(index + 1))) {
        env->LogScriptError("Error: out of memory for an Array of %d elements.\n", int(index + 1));
        return false;
    }
    lengthSet_ = 0;
    // Taken only after Resize, which may replace the buffer. It is a reference so that a value
    // made for a hole lands in the buffer itself.
    Value*& slot = elements_[index];
    if (!slot) {
        slot = NewValue(heap_, Value());
        if (!slot)
            return false;
    }
    slot->Assign(value);
    return true;
}

bool ArrayObject::GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) {
    if (IsLengthName(st, name)) {
        // The stored member answers only for an empty array whose length was set explicitly.
        // Otherwise the element count does, and the flag is dropped so later reads use the count
        // as well.
        if (lengthSet_ && count_ == 0)
            return Object::GetMemberRaw(st, name, out);
        lengthSet_ = 0;
        out->SetInteger(int32_t(count_));
        return true;
    }
    int64_t index = IndexOfName(name);
    // This includes -2, so an index past the limit reads as undefined and never reaches the
    // ordinary members or prototypes.
    if (index != -1) {
        // Index names are answered here, past the end too.
        if (index >= 0 && size_t(index) < count_ && elements_[index])
            out->Assign(*elements_[index]);
        else
            out->SetUndefined();
        return true;
    }
    return Object::GetMemberRaw(st, name, out);
}

bool ArrayObject::HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) {
    if (IsLengthName(st, name))
        return true;
    int64_t index = IndexOfName(name);
    if (index != -1) {
        if (index < 0 || size_t(index) >= count_ || !elements_[index])
            return false;
        Value::Kind kind = elements_[index]->GetKind();
        // Stricter than a hole test: an element holding undefined or null also counts as absent.
        return kind != Value::kUndefined && kind != Value::kNull && kind != Value::kUnset;
    }
    return Object::HasMember(st, name, includePrototypes);
}

bool ArrayObject::DeleteMember(const StringContext& st, const RIr::ASString& name) {
    const char* text = name.GetEntry()->ToCStr();
    if (text[0] >= '0' && text[0] <= '9') {
        int64_t index = IndexOfName(name);
        if (index == -1)
            return false; // a digit followed by something else
        // The element becomes undefined; the count stays.
        if (index >= 0)
            SetElement(int32_t(index), Value());
        return true;
    }
    return Object::DeleteMember(st, name);
}

void ArrayObject::VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                               ObjectInterface* instance) {
    Object::VisitMembers(st, visitor, visitFlags, instance);
    // The visitor may change the array: the count is read again at every step.
    for (size_t i = 0; i < count_; ++i) {
        if (!elements_[i])
            continue;
        // A copy is passed because the visitor may free or replace the element while it is being
        // visited.
        Value value(*elements_[i]);
        // The first eight indices use names already in the pool, so no string has to be created
        // for them.
        if (i < 8) {
            visitor->Visit(RIr::ASString(st.global->GetBuiltinName(BuiltinNames::kDigit0 + i)), value, 0);
            continue;
        }
        // Indices stay below 1 << 24, at most eight digits, so 16 bytes are enough.
        char buffer[16];
        visitor->Visit(st.global->CreateString(RIr::IntToDecimal(int32_t(i), buffer, sizeof(buffer))), value,
                       0);
    }
}

const char* ArrayObject::GetTextValue(Environment* env) {
    // An array that contains itself can come back here through its element's ToString; the counter
    // ends that with an empty text.
    if (joinNesting_ >= kMaxJoinNesting) {
        env->LogScriptError("256 levels of recursion is reached\n");
        return "";
    }
    ++joinNesting_;
    // Built in a local buffer because a nested call on this same array assigns text_. The result
    // is copied there at the end, and the returned pointer stays good only until text_ changes or
    // the array goes.
    StringBuilder text(heap_);
    // The count is read again at every step: an element's toString may change the array.
    for (size_t i = 0; i < count_; ++i) {
        if (i)
            text.AppendChar(',');
        // Held as a copy, since the conversion may run a script that removes the element from the
        // array.
        Value element;
        if (elements_[i])
            element = *elements_[i];
        RIr::ASString piece = element.ToString(env);
        text.AppendBuffer(piece.GetEntry()->ToCStr(), ptrdiff_t(piece.GetEntry()->GetSize()));
    }
    --joinNesting_;
    text_.AssignCString(text.ToCStr());
    return text_.ToCStr();
}

// --- broadcasters ---

bool RemoveListener(Environment* env, ObjectInterface* broadcaster, ObjectInterface* listener) {
    if (!broadcaster || !listener)
        return false;
    const StringContext& st = env->GetStringContext();
    Value listeners;
    RIr::ASString name(st.global->GetBuiltinName(BuiltinNames::kListeners));
    if (!broadcaster->GetMemberRaw(st, name, &listeners))
        return false;
    Object* object = listeners.ToObject(env);
    // The type must be checked before the cast below: a script can store any object under this
    // name.
    if (!object || object->GetObjectType() != ObjectType::kArray)
        return false;
    // listeners holds the array for the look.
    auto* array = static_cast<ArrayObject*>(object);
    // Searching from the end, removing a from [a, b, a] leaves [a, b]. Returning right after the
    // removal means the shifted indices are not used again.
    for (int32_t i = array->GetLength(); i-- > 0;) {
        const Value* element = array->GetElement(i);
        if (element && element->ToObjectInterface(env) == listener) {
            array->RemoveElements(i, 1);
            return true;
        }
    }
    return false;
}

} // namespace AS2
} // namespace Rediduduv
