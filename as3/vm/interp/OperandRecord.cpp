// Filling and releasing operand records.
#include "as3/vm/interp/OperandRecord.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

// Moves the values bitwise, without touching reference counts, so ownership passes from the stack
// to this record. count_ is set last: if the allocation fails, the record is empty and top has not
// moved.
bool OperandArguments::Take(AS3Value*& top, uint32_t count) {
    Release();
    AS3Value* storage = InlineValues();
    if (count > kInline) {
        Heap* heap = GetGlobalHeap();
        storage = static_cast<AS3Value*>(Memory::Alloc(size_t(count) * sizeof(AS3Value)));
        if (!storage)
            return false;
        overflow_.buffer = storage;
        overflow_.size = overflow_.capacity = count;
        overflow_.heap = heap;
    }
    // top points at the last argument itself, not past it: with top at slot 9 and count 3, the
    // arguments are slots 7 to 9 and top ends at 6.
    AS3Value* first = top - count + 1;
    if (count)
        std::memcpy(static_cast<void*>(storage), static_cast<const void*>(first),
                    size_t(count) * sizeof(AS3Value));
    top -= count;
    count_ = count;
    return true;
}

void OperandArguments::Release() {
    // Fetched before count_ is cleared, because GetValues picks inline or overflow storage by
    // count_.
    AS3Value* values = GetValues();
    for (uint32_t i = 0; i < count_; ++i)
        values[i].~AS3Value();
    count_ = 0;
    if (overflow_.buffer) {
        Memory::Free(overflow_.buffer);
        overflow_.buffer = nullptr;
        overflow_.size = overflow_.capacity = 0;
    }
}

TracerArguments::~TracerArguments() {
    Memory::Free(overflow_.buffer);
}

bool TracerArguments::Reserve(uint32_t overflowCount) {
    if (overflowCount <= overflow_.capacity)
        return true;
    // Grows by a quarter plus one, so repeated appends do not reallocate each time: a request for
    // 5 gives 7.
    uint32_t capacity = overflowCount + overflowCount / 4 + 1;
    if (!heap_)
        heap_ = GetGlobalHeap();
    void* block = Memory::Realloc(overflow_.buffer, size_t(capacity) * sizeof(TraceValue*));
    if (!block)
        return false;
    // Stored only on success, so a failure leaves the list's buffer and capacity as they were.
    overflow_.buffer = static_cast<TraceValue**>(block);
    overflow_.capacity = capacity;
    return true;
}

bool TracerArguments::Append(TraceValue* value) {
    if (count_ < kInline) {
        inline_[count_++] = value;
        return true;
    }
    if (!Reserve(overflow_.size + 1))
        return false;
    overflow_.buffer[overflow_.size++] = value;
    ++count_;
    return true;
}

// Reserves before moving anything, so on failure the list is unchanged. With 3 earlier and 7 own
// values, own value 6 goes to index 9, which is overflow slot 1.
bool TracerArguments::Prepend(const TracerArguments& earlier) {
    uint32_t total = earlier.count_ + count_;
    if (total > kInline && !Reserve(total - kInline))
        return false;
    // Fill from the end so nothing is overwritten before it is read.
    for (uint32_t i = total; i-- > earlier.count_;) {
        TraceValue* v = Get(i - earlier.count_);
        if (i < kInline)
            inline_[i] = v;
        else
            overflow_.buffer[i - kInline] = v;
    }
    for (uint32_t i = 0; i < earlier.count_; ++i) {
        TraceValue* v = earlier.Get(i);
        if (i < kInline)
            inline_[i] = v;
        else
            overflow_.buffer[i - kInline] = v;
    }
    count_ = total;
    // Append writes at this index next, so it must stay equal to the count beyond kInline.
    overflow_.size = total > kInline ? total - kInline : 0;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
