// The machine's three value stacks (registers, operands, scopes): chunks of at least 256 values
// from which each frame reserves a window. Chunks never move, so a pointer into a window stays
// valid while its frame lives; emptied chunks wait on a free list. Windows are given back in the
// reverse order of their reservation. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class ChunkedValueStack {
public:
    static constexpr uint32_t kMinChunkValues = 256;

    struct Chunk {
        uint32_t size; // in values
        Chunk* prev;
        Chunk* next;
        AS3Value* Values() { return reinterpret_cast<AS3Value*>(this + 1); }
        AS3Value* End() { return Values() + size; }
    };
    static_assert(sizeof(Chunk) % alignof(AS3Value) == 0);

    // The position after the last reserved value, and its chunk.
    struct Mark {
        AS3Value* position = nullptr;
        Chunk* chunk = nullptr;
    };

    ChunkedValueStack() = default;
    ~ChunkedValueStack();
    ChunkedValueStack(const ChunkedValueStack&) = delete;
    ChunkedValueStack& operator=(const ChunkedValueStack&) = delete;

    const Mark& GetMark() const { return mark_; }
    // Reserves count values after the mark (undefined when zeroFill; raw otherwise) and returns
    // the first; null when memory runs out. The caller keeps the previous mark for Restore.
    AS3Value* Reserve(uint32_t count, bool zeroFill);
    // Reserves count raw values in the current chunk; null (nothing reserved) when it has no
    // room, and the caller takes Reserve.
    // Reserves count raw values in the current chunk; null (nothing reserved) when it has no
    // room, and the caller takes Reserve. One bump and one test against the chunk's end.
    AS3Value* ReserveInChunk(uint32_t count) {
        AS3Value* first = mark_.position;
        if (size_t(limit_ - first) < count)
            return nullptr;
        mark_.position = first + count;
        return first;
    }
    // Reserves count values from first, a place inside the latest window that is no longer in
    // use (a caller's pushed arguments): the window may end before or after the mark. Null
    // (nothing reserved) when it would pass the chunk's end.
    AS3Value* ReserveOver(AS3Value* first, uint32_t count) {
        AS3Value* end = first + count;
        if (end > limit_)
            return nullptr;
        if (end > mark_.position)
            mark_.position = end;
        return first;
    }
    // Gives back the windows reserved since saved; the caller has released their values.
    void Restore(const Mark& saved) {
        if (mark_.chunk == saved.chunk) [[likely]] {
            mark_.position = saved.position;
            return;
        }
        RestoreToOtherChunk(saved);
    }

    size_t GetChunkCount() const { return chunkCount_; }

private:
    Chunk* TakeChunk(uint32_t count);
    void RestoreToOtherChunk(const Mark& saved);

    Mark mark_;
    AS3Value* limit_ = nullptr; // the current chunk's end (null without one)
    Chunk* free_ = nullptr;
    size_t chunkCount_ = 0;
};

// A stack of values allocated once with a fixed capacity (a captured scope chain, the argument
// copies of a queued call); top starts one value below the first.
struct FixedValueStack {
    AS3Value* first = nullptr;
    AS3Value* top = nullptr;
    uint32_t capacity = 0;
    bool owned = true;

    explicit FixedValueStack(uint32_t capacity);
    // A view of count values kept elsewhere: it neither releases nor frees them.
    FixedValueStack(AS3Value* values, uint32_t count)
        : first(values), top(values + count - 1), capacity(count), owned(false) {}
    ~FixedValueStack();
    FixedValueStack(const FixedValueStack&) = delete;
    FixedValueStack& operator=(const FixedValueStack&) = delete;

    uint32_t GetSize() const { return uint32_t(top + 1 - first); }
    // False when full.
    bool Push(const AS3Value& value);
};

} // namespace AS3
} // namespace Rediduduv
