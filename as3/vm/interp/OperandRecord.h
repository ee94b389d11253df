// The records in which an operation that takes several operands off the stack keeps them until
// it ends: the interpreter's forms own the values they moved and give each back exactly once
// (on the normal path or when unwinding); the tracer's forms only point at translation values.
// Game thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/object/Multiname.h"

namespace Rediduduv {
class Heap;

namespace AS3 {

class VMInterface;
class VMAbcFile;
struct TraceValue;
class TraceStack;

// Copies a value's bits (no reference change).
inline void MoveValueBits(AS3Value* dst, const AS3Value* src) {
    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(AS3Value));
}

// The arguments of a call, moved off the operand stack: up to 8 in place, more in a heap array
// sized for exactly the count.
class OperandArguments {
public:
    static constexpr uint32_t kInline = 8;

    OperandArguments() = default;
    ~OperandArguments() { Release(); }
    OperandArguments(const OperandArguments&) = delete;
    OperandArguments& operator=(const OperandArguments&) = delete;

    // Moves the top count values (the first argument the deepest) and lowers top by count. False
    // when the overflow array cannot be had; nothing is taken then.
    bool Take(AS3Value*& top, uint32_t count);
    // Releases the values, first to last, and frees the overflow array.
    void Release();

    uint32_t GetCount() const { return count_; }
    AS3Value* GetValues() { return count_ <= kInline ? InlineValues() : overflow_.buffer; }
    bool UsesOverflow() const { return overflow_.buffer != nullptr; }

private:
    AS3Value* InlineValues() { return reinterpret_cast<AS3Value*>(inline_); }

    uint32_t count_ = 0;
    alignas(AS3Value) unsigned char inline_[kInline * sizeof(AS3Value)];
    struct {
        AS3Value* buffer = nullptr;
        uint32_t size = 0;
        uint32_t capacity = 0;
        Heap* heap = nullptr;
    } overflow_;
};

// A value moved off the stack top; released when the record goes.
struct MovedValue {
    AS3Value value;
    void Take(AS3Value*& top) {
        value.Release();
        MoveValueBits(&value, top);
        --top;
    }
};

// The forms. Each begins with the address of the machine's operand-stack top pointer; the
// members are released in the reverse of their order.
struct OperandRecord {
    AS3Value** stackTop;
    explicit OperandRecord(AS3Value** top) : stackTop(top) {}
};
struct ArgumentsRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    OperandArguments args;
};
struct ArgumentsTargetRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    OperandArguments args;
    AS3Value* target = nullptr; // not owned
};
struct ArgumentsValueRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    OperandArguments args;
    MovedValue value;
    AS3Value* target = nullptr; // the function, for call
};
struct ArgumentsNameRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    OperandArguments args;
    Multiname name;
    AS3Value* target = nullptr;
};
struct ArgumentsNameValueRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    OperandArguments args;
    Multiname name;
    MovedValue value;
};
struct NameRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    Multiname name;
};
struct ValueRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    MovedValue value;
};
struct ValueNameRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    MovedValue value;
    Multiname name;
};
struct ValueNameValueRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    MovedValue value; // the value to store
    Multiname name;
    MovedValue object;
};
struct TwoValuesRecord : OperandRecord {
    using OperandRecord::OperandRecord;
    MovedValue value; // the value to store
    MovedValue object;
};

// The tracer's argument list: pointers to translation values, 8 in place, the rest appended
// to an overflow array. Nothing pointed at is owned.
class TracerArguments {
public:
    static constexpr uint32_t kInline = 8;

    TracerArguments() = default;
    ~TracerArguments();
    TracerArguments(const TracerArguments&) = delete;
    TracerArguments& operator=(const TracerArguments&) = delete;

    bool Append(TraceValue* value);
    // Puts the arguments of an earlier list before this list's.
    bool Prepend(const TracerArguments& earlier);
    uint32_t GetCount() const { return count_; }
    TraceValue* Get(uint32_t i) const { return i < kInline ? inline_[i] : overflow_.buffer[i - kInline]; }

private:
    bool Reserve(uint32_t overflowCount);

    uint32_t count_ = 0;
    struct {
        TraceValue** buffer = nullptr;
        uint32_t size = 0;
        uint32_t capacity = 0;
    } overflow_;
    Heap* heap_ = nullptr;
    TraceValue* inline_[kInline] = {};
};

struct TracerOperandRecord {
    VMInterface* vm;
    TraceStack* stack;
};
struct TracerArgumentsRecord : TracerOperandRecord {
    uint32_t taken = 0;
    TracerArguments args;
};
struct TracerArgumentsNameRecord : TracerArgumentsRecord {
    VMAbcFile* file = nullptr;
    Multiname name;
    TraceValue* runtimeName = nullptr;
    TraceValue* runtimeNamespace = nullptr;
    TraceValue* object = nullptr;
};
struct TracerNameRecord : TracerOperandRecord {
    uint32_t taken = 0;
    VMAbcFile* file = nullptr;
    Multiname name;
    TraceValue* runtimeName = nullptr;
    TraceValue* runtimeNamespace = nullptr;
    TraceValue* object = nullptr;
};
struct TracerValueNameRecord : TracerOperandRecord {
    uint32_t taken = 0;
    TraceValue* value = nullptr;
    VMAbcFile* file = nullptr;
    Multiname name;
    TraceValue* runtimeName = nullptr;
    TraceValue* runtimeNamespace = nullptr;
    TraceValue* object = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
