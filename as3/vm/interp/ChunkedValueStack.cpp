// Value-stack chunks: reserve, give back, reuse the first free chunk big enough.
#include "as3/vm/interp/ChunkedValueStack.h"

#include <new>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

// Hands out windows of values by moving a mark along a linked list of chunks, with emptied chunks
// kept on a free list. Reserve takes another chunk when the current one lacks room, and restoring
// an older mark gives later chunks back. limit_ must change with mark_.chunk, since the header's
// inline reservations test against it. FixedValueStack is separate: one block that Push fills.
ChunkedValueStack::~ChunkedValueStack() {
    // Walk back to the first chunk in use, then free everything.
    Chunk* c = mark_.chunk;
    while (c && c->prev)
        c = c->prev;
    while (c) {
        Chunk* next = c->next;
        Memory::Free(c);
        c = next;
    }
    while (free_) {
        Chunk* next = free_->next;
        Memory::Free(free_);
        free_ = next;
    }
}

ChunkedValueStack::Chunk* ChunkedValueStack::TakeChunk(uint32_t count) {
    // link points at the pointer leading to each chunk, so unlinking the head needs no special
    // case.
    for (Chunk** link = &free_; *link; link = &(*link)->next) {
        if ((*link)->size >= count) {
            Chunk* c = *link;
            *link = c->next;
            return c;
        }
    }
    // A count of 10 allocates 256 values, a count of 300 exactly 300.
    uint32_t size = count < kMinChunkValues ? kMinChunkValues : count;
    void* block = Memory::Alloc(sizeof(Chunk) + size_t(size) * sizeof(AS3Value));
    if (!block)
        return nullptr;
    ++chunkCount_;
    Chunk* c = static_cast<Chunk*>(block);
    c->size = size;
    return c;
}

AS3Value* ChunkedValueStack::Reserve(uint32_t count, bool zeroFill) {
    Chunk* chunk = mark_.chunk;
    AS3Value* first = mark_.position;
    // A window never spans chunks: with 56 values left, a request for 100 leaves those 56 unused.
    if (!chunk || size_t(chunk->End() - first) < count) {
        Chunk* fresh = TakeChunk(count);
        // The mark has not moved yet, so failure leaves the stack unchanged.
        if (!fresh)
            return nullptr;
        fresh->prev = chunk;
        fresh->next = nullptr;
        if (chunk)
            chunk->next = fresh;
        chunk = fresh;
        first = fresh->Values();
    }
    if (zeroFill) {
        for (uint32_t i = 0; i < count; ++i)
            new (first + i) AS3Value();
    }
    mark_.chunk = chunk;
    mark_.position = first + count;
    limit_ = chunk->End();
    return first;
}

void ChunkedValueStack::RestoreToOtherChunk(const Mark& saved) {
    // Every window after saved is given back, so the chunks taken since then are all empty:
    // they go to the free list.
    Chunk* chunk = mark_.chunk;
    // A mark saved before the first chunk has a null chunk, so every chunk is given back.
    while (chunk && chunk != saved.chunk) {
        Chunk* prev = chunk->prev;
        if (prev)
            prev->next = nullptr;
        chunk->prev = nullptr;
        chunk->next = free_;
        free_ = chunk;
        chunk = prev;
    }
    mark_ = saved;
    limit_ = saved.chunk ? saved.chunk->End() : nullptr;
}

FixedValueStack::FixedValueStack(uint32_t cap) : capacity(cap) {
    first = cap ? static_cast<AS3Value*>(Memory::Alloc(size_t(cap) * sizeof(AS3Value))) : nullptr;
    // With capacity 0, Push refuses every value.
    if (!first)
        capacity = 0;
    top = first - 1;
}

FixedValueStack::~FixedValueStack() {
    if (first && owned) {
        ValueStack::PopN(top, GetSize());
        Memory::Free(first);
    }
}

bool FixedValueStack::Push(const AS3Value& value) {
    if (GetSize() >= capacity)
        return false;
    new (++top) AS3Value(value);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
